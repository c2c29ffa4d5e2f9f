// What the controls of one open property sheet or dialog know of its UI
// session, handed to every control of its displays: the printer of the call,
// whether the user may change the settings, which sheet it is and who opened
// it, and the help file. The display framework fills one from its session
// (the session itself lies above the controls).
//
// The control library stands below the display framework, so what a control
// needs of the framework above it (opening a named dialog, resetting a
// display's settings, the framework's own control classes by name) is asked
// through the services the framework hands the UI state (IDisplayServices).
// Without them no dialog opens, nothing is reset and only the library's own
// classes are made.
#pragma once

#include <memory>
#include <string>

#include <windows.h>

namespace Kzpf {

class CCtrlBase;
class CMenuEntry;
class IDataMgr;

// Sheet kinds.
inline constexpr int kSheetDocumentProperties = 1;
inline constexpr int kSheetPrinterProperties = 2;

// Which settings a reset covers.
enum class DefaultsScope {
  kDisplay,            // the features of one display (a "Default" action)
  kDisplayFunc1646,    // the same, collected the way the advanced tab collects them
  kAll,                // every feature of the sheet ("DefaultAll")
};

// What the display framework offers the controls; the framework implements
// it and hands it to the UI state before the first control is made.
class IDisplayServices {
 public:
  virtual ~IDisplayServices() = default;
  // Opens the dialog of the layout name over `parent` as a modal UI command
  // (saving the settings first, restoring them on Cancel); `controlWindow`
  // is the window of the control that asked. The dialog's result (IDOK,
  // IDCANCEL), 0 when no dialog of that name exists.
  virtual INT_PTR OpenDialog(IDataMgr& data, const std::string& dialogName, HWND parent, HWND controlWindow) = 0;
  // Resets the settings of the scope to their defaults; true when done.
  virtual bool ResetDefaults(IDataMgr& data, DefaultsScope scope, const std::string& displayName) = 0;
  // A control of the framework's own classes for a control name of its table
  // (the paper summary, the favourites selector ...), null for a name it does
  // not make; asked before the library's own name table.
  virtual std::unique_ptr<CCtrlBase> MakeNamedControl(IDataMgr& data, HWND dialog, const std::string& name,
                                                      const std::string& displayName, void* context) = 0;
  // The same for menus and menu items (layout types 26 to 28); the entry is
  // not built yet.
  virtual std::unique_ptr<CMenuEntry> MakeNamedMenuEntry(IDataMgr& data, HWND owner, DWORD layoutType,
                                                         const std::string& name, WORD firstCommandId) = 0;
};

class CControlUIState {
 public:
  CControlUIState() = default;
  CControlUIState(HANDLE printer, bool changePermission, int sheetKind)
      : printer_(printer), changePermission_(changePermission), sheetKind_(sheetKind) {}
  CControlUIState(const CControlUIState&) = delete;
  CControlUIState& operator=(const CControlUIState&) = delete;
  virtual ~CControlUIState() = default;

  // The driver's help file: the first of the driver's dependent files that
  // ends ".chm"; false (path empty) when there is none or no printer.
  virtual bool GetHelpFilePath(std::u16string& path) const;

  HANDLE GetPrinterHandle() const { return printer_; }
  void SetPrinterHandle(HANDLE printer) { printer_ = printer; }
  // True when the user may change the settings (document properties without
  // DM_NOPERMISSION, printer properties without DPS_NOPERMISSION).
  bool HasChangePermission() const { return changePermission_; }
  void SetChangePermission(bool allowed) { changePermission_ = allowed; }
  // kSheetDocumentProperties or kSheetPrinterProperties (0 for a dialog of
  // its own, such as a print-time prompt).
  int GetSheetKind() const { return sheetKind_; }
  void SetSheetKind(int kind) { sheetKind_ = kind; }
  // The invocation-source code (10 while not yet known).
  DWORD GetInvocationSource() const { return invocationSource_; }
  void SetInvocationSource(DWORD code) { invocationSource_ = code; }

  // The framework's services; null until it sets them. Not owned.
  IDisplayServices* GetServices() const { return services_; }
  void SetServices(IDisplayServices* services) { services_ = services; }

 private:
  HANDLE printer_ = nullptr;  // not owned
  bool changePermission_ = true;
  int sheetKind_ = 0;
  DWORD invocationSource_ = 10;
  IDisplayServices* services_ = nullptr;
};

}  // namespace Kzpf
