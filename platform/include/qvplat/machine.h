// The simulated Windows machine. One host folder stands for the whole
// machine: its drives, its registry database and its settings. Every process
// that names the same folder (QV_MACHINE) sees the same machine.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qvplat {

// The machine's folder: the one set by UseMachine, else $QV_MACHINE, else
// ~/.p7410-machine. The well-known folders are created on first use.
std::filesystem::path MachineRoot();

// Makes `root` this process's machine (and, through QV_MACHINE, that of the
// processes it starts) and creates its well-known folders.
void UseMachine(const std::filesystem::path& root);

// A fresh, empty machine in a new folder below the host's temp folder.
std::filesystem::path CreateFreshMachine(std::string_view hint = "machine");

// Machine settings (root/machine.conf, "key=value" lines): "user",
// "computername", "acp" (ANSI code page), "locale" (LCID, decimal).
std::string MachineSetting(std::string_view key, std::string_view fallback = {});
void SetMachineSetting(std::string_view key, std::string_view value);
// The settings are kept as last read: SetMachineSetting's own write takes
// effect at once, another process's within half a second. Code of this process
// that writes machine.conf itself calls this, and the next read sees it.
void MachineSettingsWritten();

// The user the current process runs as (setting "user", default "User").
std::u16string CurrentUserName();

// Maps a Windows path to the host path inside the machine. Drive letters
// become folders ("C:\x" -> root/c/x); existing names are found without
// regard to case; "\\server\share\x" maps to root/unc/server/share/x; a path
// that begins with '/' is already a host path and is returned unchanged;
// a relative path is taken from the process's current Windows directory.
// `ok` is false for a path that cannot be mapped (empty, bad drive).
std::string ToHostPath(std::u16string_view winPath, bool* ok = nullptr);

// Whether a host path, with every symbolic link on the way followed (a
// dangling one too), stays inside the machine's folder. The layer writes
// through a Windows path only where this holds, so a link planted inside
// the machine never leads a write out of it.
bool StaysInsideMachine(const std::filesystem::path& hostPath);

// ToHostPath for a file about to be written, made, moved or removed: `ok` is
// also false when the mapped path leads out of the machine (StaysInsideMachine);
// a host path ('/...') is taken as it is.
std::string ToHostPathForWriting(std::u16string_view winPath, bool* ok);

// The Windows form of a host path inside the machine ("C:\..."); a path
// outside the machine is returned as it is, with '/' separators.
std::u16string ToWindowsPath(const std::filesystem::path& hostPath);

// The current directory in Windows form (default "C:\").
std::u16string CurrentWindowsDirectory();
void SetCurrentWindowsDirectory(std::u16string_view dir);

// The build's output folder, where "name.dll" is found as name.so when the
// machine has no such file ($QV_MODULE_PATH, else the running program's folder).
std::filesystem::path ModuleOutputDir();

// Well-known folders, in Windows form, without a trailing backslash.
std::u16string WindowsDir();          // C:\Windows
std::u16string SystemDir();           // C:\Windows\System32
std::u16string SpoolDriversDir();     // C:\Windows\System32\spool\drivers\x64\3
std::u16string TempDir();             // C:\Users\<user>\AppData\Local\Temp
std::u16string UserProfileDir();      // C:\Users\<user>
std::u16string CommonDocumentsDir();  // C:\Users\Public\Documents

// Why the machine's registry database cannot be used, naming its file and
// SQLite's reason ("<root>/c/Windows/System32/config/registry.db: file is not
// a database"); empty while it can. A damaged database is left untouched.
std::string RegistryProblem();

// The shut-downs and restarts programs asked for (InitiateSystemShutdownEx),
// oldest first, one line each: "restart=1 force=0 timeout=0
// reason=0x80040002 message=<text>". The machine itself goes on running.
std::vector<std::string> RecordedShutdowns();

// UTF-8 <-> UTF-16 without going through a code page (used by the layer itself).
std::string ToUtf8(std::u16string_view s);
std::u16string FromUtf8(std::string_view s);

}  // namespace qvplat
