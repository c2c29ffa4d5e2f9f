// The machine's system kind and WOW64. The machine settings say which Windows
// it is: "winver" (major.minor.build), "platform" ("nt", or "9x" for the
// Windows 95 family), "processor" ("x64", default, or "x86"), "producttype"
// (1 workstation, default; 2 domain controller; 3 server) and "suitemask" (the
// suite bits, decimal or 0x hex; default 0x100, a single-user system).
//
// A program the machine marks 32-bit (InstallProgram32) runs, on an x64
// machine, as a 32-bit process under WOW64: IsWow64Process answers TRUE, its
// threads see C:\Windows\System32 as C:\Windows\SysWOW64 (except the folders
// Windows keeps shared: catroot, catroot2, driverstore, drivers\etc, logfiles,
// spool) until they turn the redirection off, and HKLM\SOFTWARE is its 32-bit
// view (HKLM\SOFTWARE\Wow6432Node, except the keys Windows shares) unless a
// call asks for KEY_WOW64_64KEY.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvplat {

// Whether this process is a 32-bit one on an x64 machine.
bool IsWow64Self();
// Whether the machine's processor is x86 (every process is then 32-bit,
// none under WOW64).
bool IsX86Machine();
// Tests: this process runs as a program marked 32-bit (true) or as a
// 64-bit one (false), as if it had been started so.
void SetWow64Self(bool wow64);

// Windows serves a 32-bit program's printer DCs and driver calls in its
// 64-bit print host (splwow64), since an x64 queue's driver cannot load into
// a 32-bit process. Here the host is the calling thread itself: while a
// PrintHostScope lives, the thread runs as that 64-bit host does (not under
// WOW64: no System32 redirection, the 64-bit registry view, the spooler's
// own environment, x64, for calls naming none), and the process's own code
// runs as 32-bit again once it ends. GDI's printer DC calls and the
// spooler's driver UI calls (document events, properties, capabilities)
// hold one; scopes nest.
class PrintHostScope {
 public:
  PrintHostScope();
  ~PrintHostScope();
  PrintHostScope(const PrintHostScope&) = delete;
  PrintHostScope& operator=(const PrintHostScope&) = delete;
};

// The Windows path the calling thread reaches for `path` (absolute, in
// backslash form, without "." or ".." parts): System32 becomes SysWOW64
// under WOW64 while the thread's redirection is on. Only the parts after the
// drive are given; true when they were changed.
bool RedirectSystemFolder(std::vector<std::u16string_view>& parts);

// The registry path a WOW64 process reaches below HKEY_LOCAL_MACHINE for
// `path` (its key names) without KEY_WOW64_64KEY; unchanged for a 64-bit
// process, for a path outside SOFTWARE and for the keys Windows shares. A
// 64-bit process on an x64 machine reaches it by asking KEY_WOW64_32KEY
// (`ask32`).
std::vector<std::u16string> Registry32View(std::vector<std::u16string> path, bool ask64, bool ask32 = false);

}  // namespace qvplat
