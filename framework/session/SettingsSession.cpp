/*
 * Hands the borrowed parts to a device-model manager, initialises it and loads the settings of one
 * kind. The free functions do this for a manager the caller owns; the session does it for its own
 * manager and ties the layout, rules and resources to its data manager first. Wiring has to
 * succeed before any settings are loaded.
 */
#include "SettingsSession.h"

#include <string>

#include "CstHandler.h"
#include "DeviceDescription.h"
#include "ResourceHandler.h"

namespace Kzpf {

HRESULT WireSettings(CDeviceModelMgr& manager, const SettingsParts& parts) {
  manager.SetPrinterHandle(parts.printer);
  manager.SetDeviceDescription(parts.description);
  manager.SetCoreHelperPS(parts.corePS);
  manager.SetCoreHelperUni(parts.coreUni);
  manager.SetPublicDevmode(parts.publicDevmode);
  manager.SetPrivateDevmode(parts.privateDevmode);
  // Initialize comes last, once every part is set, and its result is the only failure reported.
  return manager.Initialize(parts.initializeMode, 0, 0);
}

HRESULT OpenSettings(CDeviceModelMgr& manager, const SettingsParts& parts, SettingsKind kind, LoadMark mark) {
  const HRESULT hr = WireSettings(manager, parts);
  if (FAILED(hr)) return hr;
  LoadSettingsOf(manager, parts.printer, kind, mark);
  return hr;
}

void LoadSettingsOf(IDeviceModelMgr& manager, HANDLE printer, SettingsKind kind, LoadMark mark) {
  manager.LoadSettings(printer, static_cast<DWORD>(kind), mark == LoadMark::kMarkLoaded, /*reset=*/false);
}

// Defined here because the header only forward-declares the handlers, and unique_ptr needs their
// full types to delete them.
CSettingsSession::~CSettingsSession() = default;

HRESULT CSettingsSession::Wire(const SettingsParts& parts, IPrintCoreUI2* coreUI, POEMUIOBJ coreUIObject) {
  // Both handlers are made once and kept by later calls, even when the parts name another
  // description.
  if (resources_ == nullptr && parts.description != nullptr)
    resources_ = std::make_unique<CResourceHandler>(parts.description->GetSourcePath());
  if (constraints_ == nullptr) constraints_ = CCstHandler::Create(parts.description, &manager_);
  data_.SetDeviceModelMgr(&manager_);
  data_.SetLayoutHandler(&layout_);
  data_.SetCstHandler(constraints_.get());
  data_.SetResourceHandler(resources_.get());
  data_.SetCoreUI(coreUI, coreUIObject);
  return WireSettings(manager_, parts);
}

bool CSettingsSession::Open(const SettingsParts& parts, IPrintCoreUI2* coreUI, POEMUIOBJ coreUIObject,
                            SettingsKind kind, std::string* error) {
  if (FAILED(Wire(parts, coreUI, coreUIObject))) {
    if (error != nullptr) *error = "the device-model manager did not initialise";
    return false;
  }
  // The flag is set only after a successful read, so a failed layout is tried again by the next
  // Open, while a loaded one is not read twice.
  if (!layoutRead_) {
    if (!layout_.Initialize(parts.description, &manager_)) {
      if (error != nullptr) *error = "the layout description did not load";
      return false;
    }
    layoutRead_ = true;
  }
  // Loads through the data manager, with the same flags OpenSettings passes by default.
  data_.LoadSettings(parts.printer, static_cast<DWORD>(kind), true, false);
  return true;
}

}  // namespace Kzpf
