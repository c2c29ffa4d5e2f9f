// The UI session: for which printer and in which situation the driver UI runs
// (a device property sheet, printing preferences from the printers folder, an
// application's document settings, or print time without a sheet), worked
// out once per session; and the temporary document-property files that an
// application's document settings get, one per owner window, registered
// under the driver's per-user key "TempFile" and deleted once their window
// is gone and they are old.
#pragma once

#include <map>
#include <string>
#include <utility>

#include <windows.h>

#include "win/compstui.h"
#include "win/printoemui.h"

namespace Kzpf {

// Invocation sources; they double as settings kinds of the loads and saves.
inline constexpr int kInvokedDeviceProperties = 0;
inline constexpr int kInvokedPrintingPreferences = 1;  // a printers-folder title recognised
inline constexpr int kInvokedUserDefaults = 2;         // DM_USER_DEFAULT from another window
inline constexpr int kInvokedDocumentSettings = 3;     // an application's document settings
inline constexpr int kInvokedWithoutSheet = 4;         // print time
inline constexpr int kInvocationNotKnown = 10;

// The session kinds of the sheets.
inline constexpr int kSessionDocumentProperties = 1;
inline constexpr int kSessionDeviceProperties = 2;

// The sheet parameter block's flags that withhold the right to change.
inline constexpr DWORD kDocumentNoPermission = 0x20;  // DM_NOPERMISSION
inline constexpr DWORD kDeviceNoPermission = 0x1;     // DPS_NOPERMISSION
inline constexpr DWORD kUserDefaultFlag = 0x40;       // DM_USER_DEFAULT

class CSystemUIInfo {
 public:
  // `param` is borrowed; null for a session without a sheet.
  CSystemUIInfo(HANDLE comPropSheet, OEMUIPSPARAM* param, PFNCOMPROPSHEET comPropSheetFunction, int sessionKind);
  CSystemUIInfo(const CSystemUIInfo&) = delete;
  CSystemUIInfo& operator=(const CSystemUIInfo&) = delete;
  // A printing session is kept and ended through this class.
  virtual ~CSystemUIInfo() = default;

  // The first ".chm" dependent file of the printer's driver.
  virtual bool GetHelpFilePath(std::u16string* path);

  // Worked out at the first call (from `window`) and answered from then on,
  // whatever window later calls name. `detail` (may be null): 3 the printer
  // UI's title matched, 2 a default-settings title, 1 none, 0 not asked.
  int GetInvocationSource(HWND window, int* detail = nullptr);

  HANDLE Printer() const { return printer_; }
  HWND Owner() const { return owner_; }
  void SetOwner(HWND owner) { owner_ = owner; }
  const std::u16string& PrinterName() const { return printerName_; }
  bool MayChange() const { return permission_; }
  // Session start takes the right away when the settings cannot stand.
  void SetMayChange(bool allowed) { permission_ = allowed; }
  int SessionKind() const { return sessionKind_; }
  HANDLE ComPropSheet() const { return comPropSheet_; }
  OEMUIPSPARAM* SheetParam() const { return param_; }
  PFNCOMPROPSHEET ComPropSheetFunction() const { return comPropSheetFunction_; }
  bool MadeForSheet() const { return sheetMade_; }

 protected:
  HANDLE printer_ = nullptr;
  HWND owner_ = nullptr;
  std::u16string printerName_;
  bool permission_ = false;
  int invocation_ = kInvocationNotKnown;
  int invocationDetail_ = 0;
  int sessionKind_;
  HANDLE comPropSheet_;
  OEMUIPSPARAM* param_;
  PFNCOMPROPSHEET comPropSheetFunction_;
  bool sheetMade_ = false;
};

// A session of an open printer alone (print time): document kind, the
// printer's name from its level-4 information, the right to change.
class CPrintingUIInfo : public CSystemUIInfo {
 public:
  explicit CPrintingUIInfo(HANDLE printer);
};

// The temporary document-property files of one printer's per-user key.
class CDocPropFile {
 public:
  explicit CDocPropFile(HANDLE printer);
  virtual ~CDocPropFile() = default;
  CDocPropFile(const CDocPropFile&) = delete;
  CDocPropFile& operator=(const CDocPropFile&) = delete;

  // A new file "kz<n>.tmp" in the user's temporary folder, registered with
  // the top-level window of `window`; empty when either fails (a file whose
  // registration failed is deleted again).
  virtual void CreateTempFile(std::u16string* path, HWND window);
  // Deletes the registered files whose owner window is gone (or now belongs
  // to another module instance) and that were last written more than about
  // 119 hours ago, with their values; a value whose file is gone goes too.
  // Only the plug-in's own files are ever deleted: a value that names
  // anything but a regular "kz*.tmp" file directly inside the user's
  // temporary folder loses its value and the file stays.
  virtual void Cleanup();

  const std::u16string& KeyPath() const { return keyPath_; }

 private:
  struct Owner {
    HWND window;
    HINSTANCE instance;
  };
  bool Register(const std::u16string& path, HWND window);
  bool Unregister(const std::u16string& path);
  bool LoadRegistered(std::map<std::u16string, Owner>* files);

  std::u16string keyPath_;
};

// Whether `path` is one of the plug-in's own temporary files: a regular file
// "kz*.tmp" directly inside the user's temporary folder (no link).
bool IsOwnTempFile(const std::u16string& path);

}  // namespace Kzpf
