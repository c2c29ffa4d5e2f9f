#include "MediaPrepApp.h"

#include <cstring>
#include <string>
#include <vector>

#include "EzUiModule.h"
#include "qvez/helpers.h"
#include "qvplat/text.h"

namespace mediaprep {

namespace {

constexpr char kMutexName[] = "Local\\Quorvel.MediaPrep.Instance";
constexpr char kSystems[] = "Windows(R)95/98/Me\rWindows(R)NT4.0\rWindows(R)2000/XP\rWindows Vista(R)\rWindows(R)7";

void ShowMessage(HINSTANCE resources, int id, const std::string& argument) {
  WCHAR text[1024] = {};
  LoadStringW(resources, static_cast<UINT>(id), text, 1024);
  std::u16string shown = reinterpret_cast<const char16_t*>(text);
  const size_t at = shown.find(u"%s");
  if (at != std::u16string::npos) shown.replace(at, 2, qvplat::FromAnsi(argument));
  const std::u16string caption = qvplat::FromAnsi(kAppName);
  MessageBoxW(nullptr, reinterpret_cast<LPCWSTR>(shown.c_str()), reinterpret_cast<LPCWSTR>(caption.c_str()),
              MB_OK | MB_ICONERROR);
}

// The one instance: a named mutex held for the program's life. The window
// search alone let two instances started together both run.
class Instance {
 public:
  Instance() {
    mutex_ = CreateMutexA(nullptr, FALSE, kMutexName);
    first_ = mutex_ && GetLastError() != ERROR_ALREADY_EXISTS;
  }
  ~Instance() {
    if (mutex_) CloseHandle(mutex_);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;
  bool First() const { return first_; }

 private:
  HANDLE mutex_ = nullptr;
  bool first_ = false;
};

// The caption the set-up disk dialogs give their main dialog, as the
// library's template holds it (it is not the application name): a second
// start finds the running instance's dialog by it. Empty when the library
// or its template cannot be read.
std::u16string MainDialogCaption() {
  constexpr WORD kMainDialog = 129;
  HMODULE module = LoadLibraryA("qvezui.dll");
  if (!module) return {};
  std::u16string caption;
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(kMainDialog), RT_DIALOG);
  const auto* bytes = found ? static_cast<const BYTE*>(LockResource(LoadResource(module, found))) : nullptr;
  const size_t size = found ? SizeofResource(module, found) : 0;
  // A DLGTEMPLATEEX: 26 bytes of header, then the menu and the class (each
  // none, an ordinal or a string), then the caption.
  auto word = [&](size_t at) -> int {
    if (at + 2 > size) return -1;
    return bytes[at] | (bytes[at + 1] << 8);
  };
  size_t at = 26;
  bool ok = bytes && word(0) == 1 && word(2) == 0xFFFF;
  for (int field = 0; ok && field < 2; ++field) {
    const int first = word(at);
    if (first == 0) at += 2;
    else if (first == 0xFFFF) at += 4;
    else {
      while (ok && word(at) > 0) at += 2;
      ok = word(at) == 0;
      at += 2;
    }
    ok = ok && first >= 0;
  }
  for (int c; ok && (c = word(at)) > 0; at += 2) caption += static_cast<char16_t>(c);
  FreeLibrary(module);
  return caption;
}

}  // namespace

Outcome Run(HINSTANCE resources, const Startup& startup, int* message) {
  *message = 0;
  auto fail = [&](int id, const std::string& argument = "") {
    *message = id;
    ShowMessage(resources, id, argument);
    return Outcome::kMessage;
  };
  // 1. One instance: the running one's main dialog is brought forward.
  Instance instance;
  if (!instance.First()) {
    for (const std::u16string& caption : {MainDialogCaption(), qvplat::FromAnsi(kAppName)}) {
      HWND running = caption.empty() ? nullptr
                                     : FindWindowW(reinterpret_cast<LPCWSTR>(u"#32770"),
                                                   reinterpret_cast<LPCWSTR>(caption.c_str()));
      if (running) {
        SetForegroundWindow(running);
        break;
      }
    }
    return Outcome::kAlreadyRunning;
  }
  // 2, 3. The application name; the program folder.
  KZEz_SetAppName(kAppName);
  std::string folder = startup.programFolder;
  if (folder.empty()) {
    char dir[1024] = {};
    if (!KZEz_GetProgramDir(dir)) return fail(1);
    folder = dir;
  }
  if (folder.size() > 220) return fail(10);
  // 4, 5. The help file; the version texts.
  char help[MAX_PATH] = {};
  if (KZEz_PathCat(folder.c_str(), "KZEZHELP.HLP", help)) KZEz_SetHelpFilePath(help);
  char product[MAX_PATH] = {}, version[MAX_PATH] = {}, copyright[MAX_PATH] = {};
  if (!KZEz_GetVersionInfo(nullptr, product, version, copyright)) return fail(1);
  // 6, 7. The administrator; the spooler.
  if (!KZEz_IsUserAdministrator()) return fail(9);
  CKZEzInst inst;
  CKZEzIni ini;
  CKZEzModel model;
  if (!inst.InitSpooler()) return Outcome::kReported;
  // 9. The model tables.
  for (int kind = 0; kind < 42; ++kind) {
    KZEzStringList* list = nullptr;
    if (model.GetInfModelList(kind, &list) == 0 && list) inst.SetSupportModelList(kind, list);
  }
  KZEzStringList* fax = nullptr;
  model.GetFaxModelList(&fax);
  inst.SetSupportFAXModelList(fax);
  // 10. The installation source.
  if (KZEz_CheckMedia(folder.c_str()) == 1) return fail(7);
  int usedPathFile = 0;
  if (!inst.SetDriverPathIn(folder.c_str(), 0, &usedPathFile)) return Outcome::kReported;
  const KZEzStringList* names = inst.GetModelNameList();
  auto supported = [&](const std::string& name) {
    int modelNo = 0;
    return model.GetModelNoByInfModel(name.c_str(), &modelNo) == 0;
  };
  bool source = false;
  std::vector<std::string> media;
  if (names)
    for (const std::string& name : *names) {
      media.push_back(name);
      source = source || supported(name);
    }
  if (!source) return usedPathFile ? fail(3) : fail(2, folder);
  // 11. An installed printer of a supported model.
  KZEzStringList* printers = nullptr;
  KZEzStringList* drivers = nullptr;
  if (!inst.GetPrinterList(&printers, &drivers, 0)) return Outcome::kReported;
  bool installed = false;
  if (drivers)
    for (const std::string& driver : *drivers)
      for (const std::string& name : media) installed = installed || (driver == name && supported(name));
  if (!installed) return fail(5);
  // 12. The set-up disk dialogs.
  if (startup.openDialogs) {
    startup.openDialogs(inst, ini, model);
    return Outcome::kDialogs;
  }
  EzUiModule ui;
  if (!ui.Loaded()) return fail(1);
  ui.SetLibClasses(&inst, &ini, &model);
  ui.SetVersionInfo(version, kSystems, copyright);
  if (ui.CreateMediaPrepDlg()) ui.OpenMediaPrepDlg();
  return Outcome::kDialogs;
}

}  // namespace mediaprep
