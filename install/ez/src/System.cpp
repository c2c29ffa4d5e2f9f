// The administrator question, the version-up program and the libraries
// bound by name at run time.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "internal.h"
#include "qvez/helpers.h"
#include "qvinst/ChildProcess.h"
#include "windows.h"
#include "win/msgbox.h"
#include "win/securitybase.h"
#include "win/winnetwk.h"

// Systems outside the NT kind have no administrator accounts, so there everyone passes. On the
// others a failure on the way to the answer counts as no.
int KZEz_IsUserAdministrator() {
  const int os = KZEz_GetOS();
  if (!KZEz_IsNtKind(os)) return 1;
  // The token's groups answer, not whether one key happens to be writable:
  // a key's access can be granted to anyone, the group cannot.
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  // Builds the id of the built-in Administrators group, which is the same on each machine and in
  // each language, unlike the group's name.
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                &administrators))
    return 0;
  BOOL member = FALSE;
  // The null token stands for the caller's own. The group must be enabled in it, so under User
  // Account Control an administrator running without elevation gets 0.
  if (!CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
  FreeSid(administrators);
  return member ? 1 : 0;
}

// Opening the list of network print resources is the whole test; nothing is read from it. The
// handle is closed at once.
int KZEz_CheckNetworkAvailable() {
  HANDLE list = nullptr;
  if (WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_PRINT, 0, nullptr, &list) != NO_ERROR) return 0;
  WNetCloseEnum(list);
  return 1;
}

void KZEz_RebootWindow() {
  HANDLE token = nullptr;
  // On NT systems a process must enable the shutdown privilege before ExitWindowsEx will restart
  // the machine. Where no token can be opened, as on 9x, the block is skipped and the restart is
  // asked for directly.
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid);
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    CloseHandle(token);
  }
  // Without a force flag, running programs are asked to close and can refuse. The call returns
  // before the restart happens, so the caller goes on running for a while.
  ExitWindowsEx(EWX_REBOOT, 0);
}

namespace {

// One option per driver kind, -1 to 41.
constexpr const char* kVersionUpOptions[] = {
    "/a",  "/c",  "/p",  "/n",  "/i",  "/h",  "/o",  "/l",   "/s",   "/g",   "/e",   "/m",   "/d",   "/t",  "/r",
    "/k",  "/f",  "/b",  "/u",  "/z",  "/y",  "/x",  "/z2",  "/y2",  "/x2",  "/gb",  "/wa",  "/mi",  "/mf", "/zi",
    "/sh", "/tb", "/mg", "/ka", "/kc", "/kja", "/kjs", "/mgk", "/ms", "/ksa", "/kss", "/zka", "/zks"};
// Kinds -1 to 41 make 43 entries. The array takes its size from the list, so a dropped or doubled
// option fails here instead of shifting the options of later kinds.
static_assert(std::size(kVersionUpOptions) == 43);

// The same choice as CKZEzInst::Report, for code that has no such object: a code for silent runs,
// a message otherwise.
void SilentOrShow(int silent, int code, const char* text, UINT icon) {
  if (silent)
    KZEz_SetExitCode(code);
  else
    KZEz_MessageBox(nullptr, text, icon);
}

// Handles what is waiting and returns without blocking when the queue is empty. It must drain the
// queue, because MsgWaitForMultipleObjects wakes for new input and not for messages that were
// already seen and left.
void PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace

// The table starts at kind -1, so the index is the kind plus one: -1 gives "/a", 12 gives "/t" and
// 41 gives "/zks". Kinds outside the range give null, which VersionUpFrom treats as an error.
const char* KZEz_VersionUpOption(int driverKind) {
  if (driverKind < -1 || driverKind > 41) return nullptr;
  return kVersionUpOptions[driverKind + 1];
}

// Runs the upgrade program from this program's own folder. Returns 1 when it ended with code 0,
// otherwise 0.
int KZEz_VersionUp(int silent, int driverKind) {
  char folder[MAX_PATH];
  if (!KZEz_GetProgramDir(folder)) {
    SilentOrShow(silent, 7, "An error has occurred during version upgrading process.", MB_ICONERROR);
    return 0;
  }
  return qvez::VersionUpFrom(folder, silent, driverKind);
}

namespace qvez {

// Starts the program, waits for its end while keeping the caller's windows alive, and turns its
// exit code into a message or, in a silent run, this tool's exit code. Failures before the start
// and a lost watch share code 7.
int VersionUpFrom(const char* programFolder, int silent, int driverKind) {
  const char* option = KZEz_VersionUpOption(driverKind);
  // The program folder's own VerUp.exe, named whole as the application: the
  // system's search order would also take a same-named program from the
  // current folder or the path. A folder holding a quote is refused.
  std::string application, line;
  char path[MAX_PATH];
  // The option is tested first, so an unknown kind ends in the common error branch without a path
  // being built.
  const bool named = option && KZEz_PathCat(programFolder, "VerUp.exe", path);
  if (named) application = path;
  if (!named || !qvinst::FormatCommandLine(&line, MAX_PATH - 1, "\"%s\" %s", application.c_str(), option)) {
    SilentOrShow(silent, 7, "An error has occurred during version upgrading process.", MB_ICONERROR);
    return 0;
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcess takes the command line as a writable buffer, so the text is copied and given its
  // own terminating zero.
  std::vector<char> commandLine(line.begin(), line.end());
  commandLine.push_back('\0');
  if (!CreateProcessA(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                      CREATE_DEFAULT_ERROR_MODE | NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup, &process)) {
    if (silent)
      KZEz_SetExitCode(7);
    else
      KZEz_LastErrorMessageBox(nullptr);
    return 0;
  }
  // The first thread's handle is not needed. The process handle stays open until the exit code has
  // been read.
  CloseHandle(process.hThread);
  const HCURSOR before = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  DWORD code = STILL_ACTIVE;
  bool watched = true;
  for (;;) {
    // The exit code is asked for before each wait, so a program that has already ended is noticed
    // without waiting.
    if (!GetExitCodeProcess(process.hProcess, &code)) {
      watched = false;
      break;
    }
    if (code != STILL_ACTIVE) break;
    // The host's windows keep working while the program runs.
    MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, INFINITE, QS_ALLINPUT);
    PumpMessages();
    // Windows that handled messages in the meantime may have set their own cursor, so the wait
    // cursor is put back after each round.
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  }
  CloseHandle(process.hProcess);
  SetCursor(before);
  if (!watched) {
    SilentOrShow(silent, 7, "An error has occurred during version upgrading process.", MB_ICONERROR);
    return 0;
  }
  if (silent) {
    // Codes 0 and 4 are passed on, and others become 7. A missing driver, code 2, thus has its own
    // message in the dialog mode below but ends as 7 in a silent run. The return value is 1 for
    // code 0 alone.
    KZEz_SetExitCode(code == 0 || code == 4 ? static_cast<int>(code) : 7);
    return code == 0;
  }
  const int os = KZEz_GetOS();
  switch (code) {
    case 0:
      KZEz_MessageBox(nullptr, "The driver version has been upgraded.", MB_ICONINFORMATION);
      break;
    case 2:
      KZEz_MessageBox(nullptr, "That driver does not exist.", MB_ICONERROR);
      break;
    case 4:
      KZEz_MessageBox(nullptr,
                      KZEz_IsNtKind(os) ? "Unable to overwrite driver.\nRestart your computer and try again."
                                         : "The file that is required by this printer is currently being used by "
                                           "other programs.\nClose all applications and try again.",
                      MB_ICONERROR);
      break;
    default:
      KZEz_MessageBox(nullptr, "An error has occurred during version upgrading process.", MB_ICONERROR);
  }
  return code == 0;
}

}  // namespace qvez

// ---- Bound libraries ---------------------------------------------------------------------------

CDll::~CDll() { Free(); }

// Lets go of a library loaded earlier, then loads the new one. A null or empty path loads nothing
// and returns false, and Entry then answers null.
bool CDll::Load(const char* path) {
  Free();
  std::snprintf(name_, sizeof name_, "%s", path ? path : "");
  module_ = name_[0] ? LoadLibraryA(name_) : nullptr;
  return module_ != nullptr;
}

// Loads by full path, so the search order of LoadLibrary does not come into play. A path that does
// not fit MAX_PATH is refused rather than cut short.
bool CDll::LoadSystem(const char* fileName) {
  const std::string path = qvinst::SystemProgram(fileName);
  if (path.empty() || path.size() >= MAX_PATH) return false;
  return Load(path.c_str());
}

FARPROC CDll::Entry(const char* name) const { return module_ ? GetProcAddress(module_, name) : nullptr; }

void CDll::Free() {
  if (module_) FreeLibrary(module_);
  // Cleared so that a second call, such as the destructor's after Load, does not release the
  // library twice.
  module_ = nullptr;
}

namespace {

// The cast checks nothing. The type given must match the exported function in parameters and in
// WINAPI, since a wrong calling convention upsets the stack on 32-bit systems.
template <typename F>
F As(FARPROC p) {
  return reinterpret_cast<F>(p);
}

}  // namespace

// The order of the names is the order of entries_ that the methods below use by number, 0 to 4;
// change them together. If the library is missing, the entries are null and the methods return
// FALSE. The pointers are valid while this object keeps the library loaded.
CDllCms::CDllCms() {
  LoadSystem("MSCMS.DLL");
  const char* names[] = {"GetColorDirectoryA", "InstallColorProfileA", "UninstallColorProfileA",
                         "AssociateColorProfileWithDeviceA", "DisassociateColorProfileFromDeviceA"};
  for (size_t i = 0; i < std::size(names); ++i) entries_[i] = Entry(names[i]);
}

BOOL CDllCms::GetColorDirectoryA(const char* machine, char* buffer, DWORD* size) {
  auto f = As<BOOL(WINAPI*)(const char*, char*, DWORD*)>(entries_[0]);
  return f ? f(machine, buffer, size) : FALSE;
}

BOOL CDllCms::InstallColorProfileA(const char* machine, const char* profile) {
  auto f = As<BOOL(WINAPI*)(const char*, const char*)>(entries_[1]);
  return f ? f(machine, profile) : FALSE;
}

BOOL CDllCms::UninstallColorProfileA(const char* machine, const char* profile, BOOL deleteFile) {
  auto f = As<BOOL(WINAPI*)(const char*, const char*, BOOL)>(entries_[2]);
  return f ? f(machine, profile, deleteFile) : FALSE;
}

BOOL CDllCms::AssociateColorProfileWithDeviceA(const char* machine, const char* profile, const char* device) {
  auto f = As<BOOL(WINAPI*)(const char*, const char*, const char*)>(entries_[3]);
  return f ? f(machine, profile, device) : FALSE;
}

BOOL CDllCms::DisassociateColorProfileFromDeviceA(const char* machine, const char* profile, const char* device) {
  auto f = As<BOOL(WINAPI*)(const char*, const char*, const char*)>(entries_[4]);
  return f ? f(machine, profile, device) : FALSE;
}

CDllPdr::CDllPdr() {
  // The driver-recovery library ships beside the program; a same-named file
  // elsewhere on the search path is never taken.
  char folder[MAX_PATH], path[MAX_PATH];
  // If the folder or path cannot be had, nothing is loaded, the entries stay null and the methods
  // below return false.
  if (KZEz_GetProgramDir(folder) && KZEz_PathCat(folder, "KZZPDR32.dll", path)) Load(path);
  const char* names[] = {"PDRecover_DeleteBackupReg", "PDRecover_CopyToBackupReg", "PDRecover_CheckAndRecover"};
  for (size_t i = 0; i < std::size(names); ++i) entries_[i] = Entry(names[i]);
}

bool CDllPdr::DeleteBackupReg(WORD a, UINT_PTR b, UINT_PTR c, WORD key) {
  auto f = As<int(WINAPI*)(WORD, UINT_PTR, UINT_PTR, WORD)>(entries_[0]);
  // The library's answer is success for exactly 1. Other values, like a missing entry, give false.
  return f && f(a, b, c, key) == 1;
}

bool CDllPdr::CopyToBackupReg(WORD a, UINT_PTR b, UINT_PTR c, WORD* key, const char* printer) {
  auto f = As<int(WINAPI*)(WORD, UINT_PTR, UINT_PTR, WORD*, const char*)>(entries_[1]);
  return f && f(a, b, c, key, printer) == 1;
}

bool CDllPdr::CheckAndRecover(WORD a, UINT_PTR b, UINT_PTR c, WORD key, const char* printer) {
  auto f = As<int(WINAPI*)(WORD, UINT_PTR, UINT_PTR, WORD, const char*)>(entries_[2]);
  return f && f(a, b, c, key, printer) == 1;
}

// Bound at run time so that the program still starts on systems whose WINSPOOL.DRV lacks this
// export. DelDriver calls it on kKzEzOsNt5 only.
CDllSpool::CDllSpool() {
  LoadSystem("WINSPOOL.DRV");
  entry_ = Entry("DeletePrinterDriverExA");
}

BOOL CDllSpool::DeletePrinterDriverExA(char* server, char* environment, char* driver, DWORD flags, DWORD version) {
  auto f = As<BOOL(WINAPI*)(char*, char*, char*, DWORD, DWORD)>(entry_);
  return f ? f(server, environment, driver, flags, version) : FALSE;
}

CDllSvrApi::CDllSvrApi() {
  LoadSystem("SVRAPI.DLL");
  entry_ = Entry("NetShareDel");
}

unsigned CDllSvrApi::NetShareDel(const char* server, const char* share, unsigned short reserved) {
  auto f = As<unsigned(WINAPI*)(const char*, const char*, unsigned short)>(entry_);
  // Returns an error code, where 0 is success, unlike the BOOL wrappers above. A missing entry
  // therefore needs a non-zero value.
  return f ? f(server, share, reserved) : ERROR_PROC_NOT_FOUND;
}
