// The start-up tool core's exported helper functions: the running Windows as
// the tool classifies it (the OS kind), the process-wide values it shares
// with its host program, messages, path and INI texts, registry values and
// the spooler's printer and driver keys, the administrator question, the
// version-up program, and the libraries bound by name at run time.
//
// Texts are ANSI strings of the system code page; path scans step over
// double-byte characters (lead bytes 0x81-0x9F and 0xE0-0xFC). Buffers are
// MAX_PATH (260) characters unless a size is passed. True and false are the
// int results 1 and 0; nothing is thrown.
#pragma once

#include "windows.h"

// ---- OS kind and process-wide values -----------------------------------------------------
// The running Windows as the tool classifies it. The numbers are stored
// (QVSETUP.INI's OS value maps to them) and are compared as ints.
enum KZEzOsKind : int {
  kKzEzOsOther = -1,
  kKzEzOs95 = 0,
  kKzEzOs98 = 1,   // Windows 98 and Me
  kKzEzOsNt4 = 2,  // NT 4.0
  kKzEzOsNt5 = 3,  // Windows 2000 and every later NT 5.0-5.2 and 6.x version
};
inline bool KZEz_Is9xKind(int os) { return os == kKzEzOs95 || os == kKzEzOs98; }
inline bool KZEz_IsNtKind(int os) { return os == kKzEzOsNt4 || os == kKzEzOsNt5; }
// The kinds whose system keeps colour profiles (ICM): 98 and Me, 2000 and later.
inline bool KZEz_HasColorProfiles(int os) { return os == kKzEzOs98 || os == kKzEzOsNt5; }
int KZEz_GetOS();  // a KZEzOsKind
void KZEz_SetExitCode(int code);
int KZEz_GetExitCode();
void KZEz_SetRebootFlag(int flag);
int KZEz_GetRebootFlag();
void KZEz_SetAppName(const char* name);
const char* KZEz_GetAppName();
void KZEz_SetHelpFilePath(const char* path);
const char* KZEz_GetHelpFilePath();
// The option string is read word by word from a cursor that is never reset.
void KZEz_SetOptionParam(const char* options);
// The next word (a double-quoted word without its quotes) into `word`
// (MAX_PATH); true when it is not empty.
int KZEz_GetOptionParam(char* word);
int KZEz_GetVersionInfo(const char* unused, char* title, char* version, char* notice);

// ---- Messages ------------------------------------------------------------------------------
// The last error's system text in an error box captioned with the
// application name; returns the error code.
unsigned long KZEz_LastErrorMessageBox(HWND owner);
// A box captioned with the application name, owned by `owner` or the active window.
int KZEz_MessageBox(HWND owner, const char* text, UINT icon);

// ---- Texts and paths ------------------------------------------------------------------------
const char* KZEz_Strrchr(const char* text, int character);
// folder + '\' + name, a leading '\' and ".\" of the name skipped and each
// leading "..\" climbing one folder (the plain inputs joined when the
// folder runs out). `out` (MAX_PATH) may be the folder's buffer. False, with
// `out` empty, when the result does not fit.
int KZEz_PathCat(const char* folder, const char* name, char* out);
void KZEz_SplitFullPath(const char* path, char* folder, char* name);
int KZEz_GetProgramDir(char* out);
// "setup.exe" -> "setup.ex_", in a buffer valid until the next call.
const char* KZEz_GetCompressedName(const char* name);
// One INI value cleaned in place: comment, blanks, one pair of quotes and a
// trailing ",,,xx" dropped.
void KZEz_TrimString(char* text);
// The text without its enclosing double quotes (MAX_PATH output).
void KZEz_DeleteDouble(const char* text, char* out);

// ---- INI reading ------------------------------------------------------------------------------
unsigned long KZEz_GetPrivateProfileString(const char* section, const char* key, const char* fallback, char* out,
                                           unsigned long size, const char* file);
// The values of every line of the section whose key is `key` (every line
// when null), joined by commas; 0 with `out` untouched for an empty or
// missing section. The list ends before the first value that would not fit
// in `size` with its terminator.
unsigned long KZEz_GetPrivateProfileStringMultiKey(const char* section, const char* key, char* out,
                                                   unsigned long size, const char* file);

// ---- Registry values -------------------------------------------------------------------------
int KZEz_IsExistReg(HKEY root, const char* subkey);
int KZEz_IsExistRegKey(HKEY root, const char* subkey);
int KZEz_IsExistRegValue(HKEY root, const char* subkey, const char* valueName);
// A text value (REG_SZ or REG_EXPAND_SZ) that fits with its terminator in
// `size` bytes; false for any other type or a longer text.
int KZEz_GetRegString(HKEY root, const char* subkey, const char* valueName, char* out, unsigned long size);
int KZEz_GetRegDword(HKEY root, const char* subkey, const char* valueName, unsigned long* value);
int KZEz_SetRegData(HKEY root, const char* subkey, const char* valueName, const void* bytes, unsigned long length);
int KZEz_SetRegString(HKEY root, const char* subkey, const char* valueName, const char* text);
int KZEz_SetRegDword(HKEY root, const char* subkey, const char* valueName, unsigned long value);
int KZEz_DelRegValue(HKEY root, const char* subkey, const char* valueName);
int KZEz_DelRegKey(HKEY root, const char* subkey);

// ---- Printer and driver keys (full access; the caller closes the key) -------------------------
int KZEz_OpenRegDriver(const char* driverName, HKEY* key, int unused);
int KZEz_OpenRegCurrentPrinter(HKEY* key);
int KZEz_OpenRegKZDriver(HKEY root, const char* name, HKEY* key);
int KZEz_OpenRegQTL2Driver(const char* driverName, HKEY* key);
int KZEz_OpenRegUser_iDPF(HKEY* key);
int KZEz_OpenRegPrinter(const char* printerName, HKEY* key);
int KZEz_OpenRegPrinterDriverData(const char* printerName, HKEY* key);
// The printer's "PrnID" as upper-case hexadecimal (MAX_PATH output); the
// empty text and true when the printer has none.
int KZEz_GetPrnID(const char* printerName, char* out);
int KZEz_GetPrnIDReg(const char* printerName, char* out);
// True with a null key when the printer keeps no per-user data.
int KZEz_OpenRegPrnID(const char* printerName, HKEY* key);
int KZEz_OpenRegPrnID_iDPF(const char* printerName, HKEY* key);

// ---- System ---------------------------------------------------------------------------------
// On the NT kinds: the process token is a member of the Administrators group.
int KZEz_IsUserAdministrator();
// Whether the machine can browse the network's print shares: the whole
// network's enumeration for print resources opens (and is closed at once).
int KZEz_CheckNetworkAvailable();
// Enables the shut-down privilege and restarts Windows.
void KZEz_RebootWindow();

// ---- Version upgrade ---------------------------------------------------------------------------
// Runs the program folder's version-up program with the kind's option.
int KZEz_VersionUp(int silent, int driverKind);
// The kind's command-line option ("/p"), null outside -1..41.
const char* KZEz_VersionUpOption(int driverKind);

// ---- Libraries bound by name at run time -------------------------------------------------------
// System libraries come from the system folder only, the driver-recovery
// library from the program folder only; a missing library or entry point
// makes that call fail, never a call through null.
class CDll {
 public:
  CDll() = default;
  virtual ~CDll();
  CDll(const CDll&) = delete;
  CDll& operator=(const CDll&) = delete;
  // Loads the file by its full path.
  bool Load(const char* path);
  bool IsLoaded() const { return module_ != nullptr; }
  FARPROC Entry(const char* name) const;
  void Free();
  const char* FileName() const { return name_; }

 protected:
  // A system library: the system folder's file of that name.
  bool LoadSystem(const char* fileName);

 private:
  char name_[MAX_PATH] = {};
  HMODULE module_ = nullptr;
};

class CDllCms : public CDll {
 public:
  CDllCms();
  BOOL GetColorDirectoryA(const char* machine, char* buffer, DWORD* size);
  BOOL InstallColorProfileA(const char* machine, const char* profile);
  BOOL UninstallColorProfileA(const char* machine, const char* profile, BOOL deleteFile);
  BOOL AssociateColorProfileWithDeviceA(const char* machine, const char* profile, const char* device);
  BOOL DisassociateColorProfileFromDeviceA(const char* machine, const char* profile, const char* device);

 private:
  FARPROC entries_[5] = {};
};

class CDllPdr : public CDll {
 public:
  CDllPdr();
  bool DeleteBackupReg(WORD a, UINT_PTR b, UINT_PTR c, WORD key);
  bool CopyToBackupReg(WORD a, UINT_PTR b, UINT_PTR c, WORD* key, const char* printer);
  bool CheckAndRecover(WORD a, UINT_PTR b, UINT_PTR c, WORD key, const char* printer);

 private:
  FARPROC entries_[3] = {};
};

class CDllSpool : public CDll {
 public:
  CDllSpool();
  BOOL DeletePrinterDriverExA(char* server, char* environment, char* driver, DWORD flags, DWORD version);

 private:
  FARPROC entry_ = nullptr;
};

class CDllSvrApi : public CDll {
 public:
  CDllSvrApi();
  unsigned NetShareDel(const char* server, const char* share, unsigned short reserved);

 private:
  FARPROC entry_ = nullptr;
};

// ---- Files ------------------------------------------------------------------------------------
// A file (not a folder) under exactly this name: no wildcard or short-name match.
int KZEz_IsExistFile(const char* path);
unsigned long KZEz_GetPathAttributes(const char* path);
int KZEz_IsWritableFile(const char* path);
int KZEz_RmFile(const char* path);
// Read (neither flag), created anew (overwrite) or opened for appending at
// its end (append); null on failure.
HANDLE KZEz_OpenFile(const char* path, int overwrite, int append);
int KZEz_WriteFile(HANDLE file, const void* bytes, unsigned long count);
// `count` bytes from the file's start; false unless the file holds them
// all and every one was read.
int KZEz_ReadFile(HANDLE file, void* buffer, unsigned long count);
int KZEz_CloseFile(HANDLE file);
// Size in KB, a started kilobyte counting whole.
int KZEz_GetFileSize(const char* path, unsigned long* kilobytes);
// Copies, expanding a compressed file; a missing source is taken under its
// compressed name. Silent: exit code 2 (no source) or 6 (copy failed).
int KZEz_CopyFile(const char* source, const char* target, int silent);
int KZEz_GetExpandFileSize(const char* path, unsigned long* kilobytes);

// ---- Folders, drives and media -------------------------------------------------------------------
int KZEz_IsValidDir(const char* path);
int KZEz_IsExistDir(const char* path);
int KZEz_MkDir(const char* path);
int KZEz_RmDir(const char* path);
int KZEz_IsDriveReady(const char* path);
int KZEz_CheckMedia(const char* path);  // a KZEZ_DRIVETYPE
int KZEz_GetDiskFreeSpace(const char* path, unsigned long* kilobytes);
int KZEz_GetDiskTotalSpace(const char* path, unsigned long* kilobytes);
// A new empty folder in the temporary folder ("KZZ..." when the program runs
// from a floppy disk, "KZE..." otherwise), without a trailing backslash.
int KZEz_GetTempDir(char* out);

// ---- At the next restart ---------------------------------------------------------------------------
int KZEz_RmFileOnReboot(const char* path);
// The target replaced by a copy of the source at the next restart: through
// WININIT.INI on the 9x kinds, the delayed moves on the NT kinds.
int KZEz_MoveFileOnReboot(const char* source, const char* target);
