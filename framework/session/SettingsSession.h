// A printer's settings, opened for one settings kind. The managers need their
// parts handed over (printer, description, the core driver's helper, both
// parts of the DEVMODE), an Initialize and a load of the kind asked for;
// OpenSettings does that in one call, so no caller wires a manager by hand.
#pragma once

#include <memory>

#include <windows.h>

#include "DataMgr.h"
#include "DeviceModelMgr.h"
#include "LayoutHandler.h"
#include "win/printcore.h"

namespace Kzpf {

class CDeviceDescription_PlugIn_bin;
class CResourceHandler;
class ICstHandler;

// What a load or save of the settings is made for; each storage takes its
// load target from it.
enum class SettingsKind : DWORD {
  kDefault = 0,             // the driver's defaults (a new DEVMODE)
  kGlobal = 1,              // the printer's defaults for everyone (printer level 8)
  kUser = 2,                // the user's printing defaults (printer level 2)
  kPrintTime = 4,           // printing, without a property sheet
  kFavorite = 5,            // a favourite's settings
  kDocumentProperties = 6,  // the document-property file
  kPrinterInitialisation = 7,
  kDriverUpgrade = 8,
};

// Whether the load marks the manager's settings as loaded (a later load of
// the same storages reads them again otherwise).
enum class LoadMark : bool { kLeaveUnmarked = false, kMarkLoaded = true };

// The parts a session is wired from, all borrowed: each must outlive the
// manager's use of it. The core driver's helper of its kind is set, the
// other stays null; the plug-ins' DEVMODE block is null until one exists.
struct SettingsParts {
  HANDLE printer = nullptr;
  CDeviceDescription_PlugIn_bin* description = nullptr;
  IPrintCoreHelperUni* coreUni = nullptr;
  IPrintCoreHelperPS* corePS = nullptr;
  DEVMODEW* publicDevmode = nullptr;
  void* privateDevmode = nullptr;
  BYTE initializeMode = 0;
};

// Hands `manager` its parts and initialises it; the manager's failure, else
// S_OK. For a manager whose parts changed (a new DEVMODE, a new helper).
HRESULT WireSettings(CDeviceModelMgr& manager, const SettingsParts& parts);
// WireSettings, then the settings of `kind` loaded for the parts' printer.
HRESULT OpenSettings(CDeviceModelMgr& manager, const SettingsParts& parts, SettingsKind kind,
                     LoadMark mark = LoadMark::kMarkLoaded);
// The settings of `kind` loaded again into a wired manager.
void LoadSettingsOf(IDeviceModelMgr& manager, HANDLE printer, SettingsKind kind,
                    LoadMark mark = LoadMark::kMarkLoaded);

// A data manager over its own device-model manager, layout, rules and
// resource libraries, as the UI plug-in holds one per sheet: what the main
// job shows and changes. Open may be called again with new parts (the
// DEVMODE block made after a first open), which rewires and reinitialises.
class CSettingsSession {
 public:
  CSettingsSession() = default;
  CSettingsSession(const CSettingsSession&) = delete;
  CSettingsSession& operator=(const CSettingsSession&) = delete;
  ~CSettingsSession();

  // Wires the managers without loading (no layout yet); for a DEVMODE that
  // is still to be made through the manager.
  HRESULT Wire(const SettingsParts& parts, IPrintCoreUI2* coreUI, POEMUIOBJ coreUIObject);
  // Wires, reads the layout and loads the settings of `kind`. False with
  // the reason in `error` when the manager refuses its parts or the layout
  // does not load.
  bool Open(const SettingsParts& parts, IPrintCoreUI2* coreUI, POEMUIOBJ coreUIObject, SettingsKind kind,
            std::string* error);

  IDataMgr& Data() { return data_; }
  CDeviceModelMgr& Manager() { return manager_; }
  CLayoutHandler& Layout() { return layout_; }
  // Null before the first Wire or Open.
  CResourceHandler* Resources() { return resources_.get(); }

 private:
  // Made before the data manager, which borrows them, and destroyed after.
  CDeviceModelMgr manager_;
  CLayoutHandler layout_;
  std::unique_ptr<CResourceHandler> resources_;
  std::unique_ptr<ICstHandler> constraints_;
  CDataMgr data_;
  bool layoutRead_ = false;
};

}  // namespace Kzpf
