// The running Windows as the driver install and update libraries classify
// it: one code per generation, edition and bitness, and the spooler
// environment whose drivers it uses natively, with the tables that hang on
// them (environment names and keys, the driver store's folders of foreign
// environments, the model INI's key suffixes) and the choice of an INF's
// decorated models section.
//
// These libraries are built for this platform's 64-bit calling convention:
// a 64-bit build running natively on an x64 Windows counts as the 32-bit
// library counts itself under WOW64 (both see a 64-bit system).
#pragma once

#include <string>
#include <vector>

#include "windows.h"

namespace qvinst {

// The classification's codes (OsCode); 0 for a system it does not know.
enum OsCode : int {
  kOsUnknown = 0,
  kOsWin95 = 1, kOsWin98 = 2, kOsWinMe = 3,
  kOsNt351 = 11, kOsNt4 = 12,
  kOsWin2000 = 13, kOsWin2000Server = 14,
  kOsXpHome = 15, kOsXpPro = 16, kOsServer2003 = 17,
  kOsServer2008 = 18, kOsVista = 19, kOsWin7 = 20, kOsWin7Server = 21, kOsWin8 = 22,
  kOs52x64Personal = 101, kOsXpX64 = 102, kOsServer2003x64 = 103,
  kOsVistaX64 = 107, kOsServer2008x64 = 108, kOsWin7x64 = 111, kOsServer2008R2 = 112,
  kOsWin8x64 = 115, kOsWin8ServerX64 = 116,
};

// The environment kinds: 0 Windows 9x ("Windows 4.0"), 2 NT 4.0 ("Windows NT
// x86" version 2), 3 32-bit ("Windows NT x86" version 3), 6 64-bit ("Windows
// x64"), 7 a 64-bit kind without a name, 128 none.
enum EnvironmentKind : int { kEnv9x = 0, kEnvNt4 = 2, kEnvX86 = 3, kEnvX64 = 6, kEnvUnnamed64 = 7, kEnvNone = 128 };

// Whether the system is a 64-bit one seen from this library: the process runs
// under WOW64 (IsWow64Process, bound by name from kernel32), or it is a
// 64-bit process on an x64 machine.
bool IsWow64();
// The code of the running system.
int GetOsCode();
int GetEnvironmentKind(int osCode);
// The spooler's environment name ("Windows x64"), or null for kinds 7 and 128.
const char* EnvironmentName(int environmentKind);
// The driver version of the kind's drivers (2 or 3), 0 without an environment.
int DriverVersionOf(int environmentKind);
// The model INI's key suffix ("x643"), or null.
const char* ModelIniSuffix(int environmentKind);
// The key of the kind's drivers below "System\CurrentControlSet\control\Print\Environments".
const char* EnvironmentDriversKey(int environmentKind);
// The codes of Windows Vista and later (the driver packages' systems).
bool UsesDriverPackages(int osCode);

// Opens, with full access, the key of one installed driver of the kind;
// false with a null key when the kind has none or a key is missing.
bool OpenEnvironmentDriverKey(int environmentKind, const std::string& driverName, HKEY* key);
// "Manufacturer" and "OEM URL" of an installed driver; true when both were written.
bool WriteDriverVendorValues(int environmentKind, const std::string& driverName, const std::string& manufacturer,
                             const std::string& url);

// The driver store's folder of a (foreign) environment kind, from the
// spooler's native printer-driver folder: "..\WIN40" for kind 0; "\2" and
// "\3" on a 32-bit host, "..\W32X86" and "..\W32X86\3" on a 64-bit one; the
// native folder itself for kind 6. Empty for a kind without a folder.
std::string ForeignDriverFolder(const std::string& nativeFolder, int environmentKind, bool hostIs64Bit);
// Makes sure that folder exists before an additional driver is installed
// (created on a 32-bit host; nothing is created on a 64-bit one).
bool EnsureForeignDriverFolder(const std::string& nativeFolder, int environmentKind, bool hostIs64Bit);

// The models section of an INF for the system: `entries` is the manufacturer
// line's list (the base name first, then base + "." + each decoration).
// "NULL" when none fits; empty when the list is empty.
std::string SelectModelsSection(const std::vector<std::string>& entries, int osCode, int environmentKind);

// The spooler's native printer-driver folder (level 1, local, native
// environment) and colour folder; empty when the spooler does not answer.
// Kind 2 and the code of Windows 95 use the driver folder for colour.
std::string PrinterDriverFolder();
std::string ColourFolder(int osCode, int environmentKind);

}  // namespace qvinst
