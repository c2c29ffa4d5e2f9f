// The UI session as the displays of one property sheet (or one print-time
// dialog) share it: the system side (printer, owner window, invocation
// source, the common property-sheet function; CSystemUIInfo) and what the
// controls know of it (CControlUIState), with the display framework's
// services to the controls (opening a named dialog, resetting defaults).
//
// What the reset commands collect once per session (the tab names of both
// sheets) is kept here, not for the whole process: a second sheet, on
// another thread or of another driver, has a session of its own.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <windows.h>

#include "ControlUIState.h"
#include "DataMgr.h"
#include "SystemUIInfo.h"

namespace Kzpf {

class CDspSession : public CControlUIState, public IDisplayServices {
 public:
  // `system` is borrowed and outlives the session.
  explicit CDspSession(CSystemUIInfo& system);
  CDspSession(const CDspSession&) = delete;
  CDspSession& operator=(const CDspSession&) = delete;
  ~CDspSession() override = default;

  CSystemUIInfo& System() const { return system_; }
  // Clears the right to change on both sides (a session start that finds
  // the settings cannot stand makes the sheet read-only).
  void WithdrawChangePermission();
  bool GetHelpFilePath(std::u16string& path) const override;

  // The tab names of "DOCPROP" and then "DEVPROP", collected on the first
  // call of the session.
  const StringList& SheetTabs(IDataMgr& data);

  // IDisplayServices
  INT_PTR OpenDialog(IDataMgr& data, const std::string& dialogName, HWND parent, HWND controlWindow) override;
  bool ResetDefaults(IDataMgr& data, DefaultsScope scope, const std::string& displayName) override;
  std::unique_ptr<CCtrlBase> MakeNamedControl(IDataMgr& data, HWND dialog, const std::string& name,
                                              const std::string& displayName, void* context) override;
  std::unique_ptr<CMenuEntry> MakeNamedMenuEntry(IDataMgr& data, HWND owner, DWORD layoutType,
                                                 const std::string& name, WORD firstCommandId) override;

 private:
  CSystemUIInfo& system_;
  std::optional<StringList> sheetTabs_;
};

}  // namespace Kzpf
