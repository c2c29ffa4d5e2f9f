// The privileges a process enables and the shut-downs it asks for
// (win/securitybase.h, win/sysinfo.h). A shut-down of this computer is
// recorded in the machine's folder, never carried out: the machine is the
// tests' and the host's. One of another computer is that computer's to
// carry out: its remote registry is asked (qvplat/remote_pc.h).
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kernel/computer_name.h"
#include "kernel/tokens.h"
#include "net/remote.h"
#include "qvplat/machine.h"
#include "qvplat/remote_pc.h"
#include "qvplat/text.h"
#include "win/securitybase.h"
#include "win/sysinfo.h"

namespace qvplat {
namespace {

// The privileges there are, by their LUID's low part.
struct Privilege {
  const char16_t* name;
  // The low half of the LUID; AdjustTokenPrivileges matches it only when the high half is 0.
  DWORD luid;
};
// The number 19 is written out again in InitiateSystemShutdownExW, so a change to the first entry
// has to be made there too.
constexpr Privilege kPrivileges[] = {
    {u"SeShutdownPrivilege", 19}, {u"SeDebugPrivilege", 20}, {u"SeRemoteShutdownPrivilege", 24}};

// Guards g_enabled and, within this process, the reading and appending of the record file.
std::mutex g_lock;
// Kept per process, not per token: enabling a privilege through one token handle enables it for
// every later shut-down request here.
std::set<DWORD> g_enabled;  // this process's

std::filesystem::path RecordFile() { return MachineRoot() / "shutdown-requests"; }

}  // namespace

// Returns one string per request, oldest first. A record file that does not exist yet gives an
// empty list, since the first getline fails.
std::vector<std::string> RecordedShutdowns() {
  std::lock_guard guard(g_lock);
  std::vector<std::string> lines;
  std::ifstream in(RecordFile());
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace qvplat

using namespace qvplat;

extern "C" {

BOOL WINAPI LookupPrivilegeValueW(LPCWSTR system, LPCWSTR name, PLUID luid) {
  if (!name || !luid) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A null or empty system name means this computer, as does its own NetBIOS name in either case
  // of letters.
  if (system && *system && !EqualNoCase(system, NetBiosComputerName())) {
    SetLastError(ERROR_BAD_NETPATH);
    return FALSE;
  }
  // The name matches without regard to case: "sedebugprivilege" gives LowPart 20 and HighPart 0.
  for (const Privilege& p : kPrivileges)
    if (EqualNoCase(name, p.name)) {
      luid->LowPart = p.luid;
      luid->HighPart = 0;
      return TRUE;
    }
  SetLastError(ERROR_NO_SUCH_PRIVILEGE);
  return FALSE;
}

BOOL WINAPI LookupPrivilegeValueA(LPCSTR system, LPCSTR name, PLUID luid) {
  // The name is converted before the wide version could check it, so null has to be caught here; a
  // null luid is left for the wide version to refuse.
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string wideSystem = system ? FromAnsi(system) : u"";
  return LookupPrivilegeValueW(system ? wideSystem.c_str() : nullptr, FromAnsi(name).c_str(), luid);
}

BOOL WINAPI AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES state, DWORD, PTOKEN_PRIVILEGES previous,
                                  PDWORD returnLength) {
  if (!IsTokenHandle(token)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!disableAll && !state) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard guard(g_lock);
  if (previous) previous->PrivilegeCount = 0;
  if (returnLength) *returnLength = sizeof(DWORD);
  if (disableAll) {
    g_enabled.clear();
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  bool all = true;
  // Entries apply in order and an unknown one does not undo the rest: for LUIDs 19 and 99, both
  // marked enabled, 19 is enabled and the call returns TRUE with ERROR_NOT_ALL_ASSIGNED.
  for (DWORD i = 0; i < state->PrivilegeCount; ++i) {
    const LUID_AND_ATTRIBUTES& p = state->Privileges[i];
    bool known = false;
    for (const Privilege& k : kPrivileges) known = known || (p.Luid.HighPart == 0 && p.Luid.LowPart == k.luid);
    if (!known) {
      all = false;
      continue;
    }
    // An entry without the enabled bit turns its privilege off, so attributes of 0 disable it.
    if (p.Attributes & SE_PRIVILEGE_ENABLED) g_enabled.insert(p.Luid.LowPart);
    else g_enabled.erase(p.Luid.LowPart);
  }
  // Success, with ERROR_NOT_ALL_ASSIGNED when one was no privilege of the token.
  SetLastError(all ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
  return TRUE;
}

BOOL WINAPI InitiateSystemShutdownExW(LPWSTR machine, LPWSTR message, DWORD timeout, BOOL force, BOOL reboot,
                                      DWORD reason) {
  // Handled before g_lock is taken, so a slow remote call holds up no other thread, and this
  // process's own enabled set is not consulted.
  if (net::IsOtherComputer(machine)) {
    // The other computer checks the caller's right to shut it down.
    if (DWORD error = RemoteShutdown(machine, message, timeout, force, reboot, reason)) {
      SetLastError(error);
      return FALSE;
    }
    return TRUE;
  }
  std::lock_guard guard(g_lock);
  // LUID 19 is SeShutdownPrivilege. The set starts empty, so a process must enable it with
  // AdjustTokenPrivileges first.
  if (!g_enabled.count(19)) {
    SetLastError(ERROR_PRIVILEGE_NOT_HELD);
    return FALSE;
  }
  std::string text = message ? ToUtf8(message) : "";
  // RecordedShutdowns reads one request per line, so a line break inside the message would split
  // it in two.
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  // The longest prefix, with a ten-digit timeout, is 63 characters and fits; the message has no
  // bound and is therefore written separately.
  char line[96];
  std::snprintf(line, sizeof line, "restart=%d force=%d timeout=%u reason=0x%08x message=", reboot ? 1 : 0,
                force ? 1 : 0, static_cast<unsigned>(timeout), static_cast<unsigned>(reason));
  // Declared after the guard, so it is destroyed first: the line is flushed and the file closed
  // while the lock is still held.
  std::ofstream out(RecordFile(), std::ios::app);
  out << line << text << "\n";
  if (!out) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI InitiateSystemShutdownExA(LPSTR machine, LPSTR message, DWORD timeout, BOOL force, BOOL reboot,
                                      DWORD reason) {
  std::u16string wideMachine = machine ? FromAnsi(machine) : u"";
  std::u16string wideMessage = message ? FromAnsi(message) : u"";
  // Null stays null instead of becoming an empty string, and the two local strings keep the
  // buffers alive during the call.
  return InitiateSystemShutdownExW(machine ? wideMachine.data() : nullptr, message ? wideMessage.data() : nullptr,
                                   timeout, force, reboot, reason);
}

BOOL WINAPI InitiateSystemShutdownW(LPWSTR machine, LPWSTR message, DWORD timeout, BOOL force, BOOL reboot) {
  return InitiateSystemShutdownExW(machine, message, timeout, force, reboot, 0);
}

BOOL WINAPI InitiateSystemShutdownA(LPSTR machine, LPSTR message, DWORD timeout, BOOL force, BOOL reboot) {
  return InitiateSystemShutdownExA(machine, message, timeout, force, reboot, 0);
}

}  // extern "C"
