/*
 * Keeps at most one device model per kind in a map that owns them, and decides for each call
 * whether to build a model or rebind the one already there. IsEmpty is the shared test: the Create
 * calls and SetModel fill a kind only when it answers true, and the Update calls use it to choose
 * between building and rebinding. The Unidrv flag changes only when a core model is actually
 * built.
 */
#include "DeviceModelContainer.h"

#include "DeviceModel.h"
#include "DeviceModelGpdPpd.h"
#include "DeviceModelPlugIn.h"
#include "DeviceModelPublic.h"

namespace Kzpf {

CDeviceModelContainer::~CDeviceModelContainer() { ClearModels(); }

void CDeviceModelContainer::ClearModels() { models_.clear(); }

// A null entry counts as empty just like a missing one, so a later Create call may still fill it.
bool CDeviceModelContainer::IsEmpty(int kind) const {
  const auto it = models_.find(kind);
  return it == models_.end() || it->second == nullptr;
}

void CDeviceModelContainer::CreateGpdModel(IPrintCoreHelperUni* helper) {
  if (!IsEmpty(kModelKindCore)) return;
  models_[kModelKindCore] = std::make_unique<CDeviceModel_Gpd>(helper);
  unidrvCore_ = true;
}

void CDeviceModelContainer::CreatePpdModel(IPrintCoreHelperPS* helper) {
  if (!IsEmpty(kModelKindCore)) return;
  models_[kModelKindCore] = std::make_unique<CDeviceModel_Ppd>(helper);
  unidrvCore_ = false;
}

void CDeviceModelContainer::CreatePlugInModel(CDeviceDescription_PlugIn_bin* description, void* privateDevmode,
                                              HANDLE printer) {
  if (IsEmpty(kModelKindPlugIn))
    models_[kModelKindPlugIn] = std::make_unique<CDeviceModel_PlugIn>(description, privateDevmode, printer);
  // Runs for a new model too, so one built by this call gets the same devmode part twice: in its
  // constructor and here.
  models_[kModelKindPlugIn]->SetPrivateDevmode(privateDevmode);
}

void CDeviceModelContainer::CreatePublicModel(DEVMODEW* devmode) {
  if (!IsEmpty(kModelKindPublic)) return;
  models_[kModelKindPublic] = std::make_unique<CDeviceModel_public>(devmode);
}

CDeviceModel* CDeviceModelContainer::GetModel(int kind) {
  const auto it = models_.find(kind);
  return it == models_.end() ? nullptr : it->second.get();
}

std::unique_ptr<CDeviceModel> CDeviceModelContainer::SetModel(int kind, std::unique_ptr<CDeviceModel> model) {
  // Handing the model back keeps it alive for the caller; otherwise the by-value parameter would
  // delete it on return.
  if (!IsEmpty(kind)) return model;
  models_[kind] = std::move(model);
  return nullptr;
}

bool CDeviceModelContainer::IsUnidrvCore() { return unidrvCore_; }

void CDeviceModelContainer::UpdatePublicDevmode(DEVMODEW* devmode) {
  if (IsEmpty(kModelKindPublic)) {
    CreatePublicModel(devmode);
  } else {
    models_[kModelKindPublic]->SetPublicDevmode(devmode);
  }
}

void CDeviceModelContainer::UpdatePrivateDevmode(void* privateDevmode) {
  if (!IsEmpty(kModelKindPlugIn)) models_[kModelKindPlugIn]->SetPrivateDevmode(privateDevmode);
}

void CDeviceModelContainer::UpdateCoreHelperPS(IPrintCoreHelperPS* helper) {
  if (IsEmpty(kModelKindCore)) {
    CreatePpdModel(helper);
  } else {
    models_[kModelKindCore]->SetCoreHelperPS(helper);
  }
}

void CDeviceModelContainer::UpdateCoreHelperUni(IPrintCoreHelperUni* helper) {
  if (IsEmpty(kModelKindCore)) {
    CreateGpdModel(helper);
  } else {
    models_[kModelKindCore]->SetCoreHelperUni(helper);
  }
}

}  // namespace Kzpf
