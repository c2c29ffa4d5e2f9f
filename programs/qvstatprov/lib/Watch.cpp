#include "Watch.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "StatusMonitorTree.h"
#include "qvplat/text.h"
#include "win/psapi.h"
#include "win/sddl.h"
#include "win/wtsapi32.h"

namespace qvstatprov {

namespace {

constexpr const char16_t* kWatchStop = u"QVPwdNT2Stop";
constexpr const char16_t* kAddDeletePrinter = u"QVPWD:ADD_DEL_PRN_TSE";
constexpr const char16_t* kStopEvent = u"QVSTATPROV_STOP";
constexpr const char16_t* kNetworkPortPipe = u"\\\\.\\pipe\\DNET";
// The longest a pipe client may take to send its request.
constexpr DWORD kPipeReadWait = 2000;

HANDLE g_watchThread = nullptr;
HWND g_console = nullptr;
// Set when the console ends: the threads that would otherwise live as long
// as the process (the pipes, the stop event) end with it.
HANDLE g_end = nullptr;
std::vector<HANDLE> g_threads;

HANDLE EndEvent() {
  if (!g_end) g_end = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE copy = nullptr;
  if (g_end) DuplicateHandle(GetCurrentProcess(), g_end, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
  return copy;
}

// A thread that ends with the console; it owns `end`.
void StartEnding(LPTHREAD_START_ROUTINE routine, void* param, DWORD stack = 0) {
  HANDLE t = CreateThread(nullptr, stack, routine, param, 0, nullptr);
  if (t) g_threads.push_back(t);
}

DWORD StackSize() {
  DWORD value = 16384, size = 4;
  RegGetValueW(HKEY_LOCAL_MACHINE, qvstatus::kPwdKey, u"Stack Size", RRF_RT_REG_DWORD, nullptr, &value, &size);
  // A stack too small for the threads' own frames is not taken.
  return value < 16384 ? 16384 : value;
}

// Reads exactly `size` bytes within `wait` ms; false otherwise (the read
// is then called off).
bool ReadWithin(HANDLE pipe, void* buffer, DWORD size, DWORD wait) {
  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!ov.hEvent) return false;
  DWORD read = 0;
  BOOL ok = ReadFile(pipe, buffer, size, &read, &ov);
  if (!ok && GetLastError() == ERROR_IO_PENDING) {
    if (WaitForSingleObject(ov.hEvent, wait) != WAIT_OBJECT_0) {
      CancelIo(pipe);
      GetOverlappedResult(pipe, &ov, &read, TRUE);
      CloseHandle(ov.hEvent);
      return false;
    }
    ok = GetOverlappedResult(pipe, &ov, &read, FALSE);
  }
  CloseHandle(ov.hEvent);
  return ok && read == size;
}

// Waits for a client within `wait` ms (INFINITE: without end), or until
// `end` is set.
bool ConnectWithin(HANDLE pipe, DWORD wait, HANDLE end = nullptr) {
  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!ov.hEvent) return false;
  bool connected = false;
  if (ConnectNamedPipe(pipe, &ov)) {
    connected = true;
  } else if (GetLastError() == ERROR_PIPE_CONNECTED) {
    connected = true;
  } else if (GetLastError() == ERROR_IO_PENDING) {
    HANDLE waits[2] = {ov.hEvent, end};
    if (WaitForMultipleObjects(end ? 2 : 1, waits, FALSE, wait) == WAIT_OBJECT_0) {
      DWORD ignored = 0;
      connected = GetOverlappedResult(pipe, &ov, &ignored, FALSE) != FALSE;
    } else {
      CancelIo(pipe);
      DWORD ignored = 0;
      GetOverlappedResult(pipe, &ov, &ignored, TRUE);
    }
  }
  CloseHandle(ov.hEvent);
  return connected;
}

// After its answer the server waits (briefly) for the client to let go,
// so that a disconnect never takes the answer away unread.
void AwaitClientClose(HANDLE pipe) {
  BYTE extra = 0;
  ReadWithin(pipe, &extra, 1, 2000);
}

DWORD WINAPI PipeThread(LPVOID param) {
  HANDLE end = static_cast<HANDLE>(param);
  // Only this user and SYSTEM may ask, and only from this machine.
  std::u16string sddl = u"D:P(A;;GA;;;SY)(A;;GA;;;" + OwnSid() + u")";
  PSECURITY_DESCRIPTOR sd = nullptr;
  ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr);
  SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
  HANDLE pipe = CreateNamedPipeW(kNetworkPortPipe, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 10, 0,
                                 0, 1000, sd ? &sa : nullptr);
  if (sd) LocalFree(sd);
  if (pipe == INVALID_HANDLE_VALUE) {
    CloseHandle(end);
    return 0;
  }
  while (WaitForSingleObject(end, 0) != WAIT_OBJECT_0) {
    if (!ConnectWithin(pipe, INFINITE, end)) {
      if (WaitForSingleObject(end, 100) == WAIT_OBJECT_0) break;
      continue;
    }
    BYTE request[4] = {};
    if (ReadWithin(pipe, request, 4, kPipeReadWait)) {
      std::string answer = NetworkPortAnswer(static_cast<char16_t>(request[0] | (request[1] << 8)));
      DWORD written = 0;
      OVERLAPPED ov{};
      ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      if (!WriteFile(pipe, answer.data(), static_cast<DWORD>(answer.size()), &written, &ov) &&
          GetLastError() == ERROR_IO_PENDING)
        GetOverlappedResult(pipe, &ov, &written, TRUE);
      if (ov.hEvent) CloseHandle(ov.hEvent);
      FlushFileBuffers(pipe);
      AwaitClientClose(pipe);
    }
    DisconnectNamedPipe(pipe);
  }
  CloseHandle(pipe);
  CloseHandle(end);
  return 0;
}

DWORD WINAPI SettingsWatcher(LPVOID param) {
  HANDLE watchEnd = static_cast<HANDLE>(param);
  HANDLE settings = CreateEventW(nullptr, TRUE, FALSE, qvstatus::kSettingUpdateEvent);
  ObjectSecurity security(true);
  HANDLE printers = CreateEventW(security.get(), TRUE, FALSE, GlobalName(kAddDeletePrinter).c_str());
  HANDLE waits[3] = {watchEnd, settings, printers};
  DWORD count = printers ? 3 : 2;
  int failures = 0;
  for (;;) {
    DWORD w = WaitForMultipleObjects(count, waits, FALSE, INFINITE);
    if (w == WAIT_OBJECT_0) break;
    if (w == WAIT_OBJECT_0 + 2) {
      ResetEvent(printers);
      PostMessageW(g_console, kPrintersChangedMessage, 0, 0);
    } else if (w == WAIT_OBJECT_0 + 1) {
      ResetEvent(settings);
      PostMessageW(g_console, WM_TIMER, 2, 0);
    } else if (++failures > 50) {
      break;  // a wait that keeps failing would only spin
    } else {
      Sleep(100);
    }
  }
  if (settings) CloseHandle(settings);
  if (printers) CloseHandle(printers);
  return 0;
}

DWORD WINAPI WatchThread(LPVOID param) {
  HANDLE started = static_cast<HANDLE>(param);
  DWORD stack = StackSize();
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, kWatchStop);
  if (!stop) {
    SetEvent(started);
    CloseHandle(started);
    return 0;
  }
  HANDLE watchEnd = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE watcher = watchEnd ? CreateThread(nullptr, stack, SettingsWatcher, watchEnd, 0, nullptr) : nullptr;
  HANDLE pipeEnd = EndEvent();
  HANDLE pipe = pipeEnd ? CreateThread(nullptr, stack, PipeThread, pipeEnd, 0, nullptr) : nullptr;
  if (!pipe && pipeEnd) CloseHandle(pipeEnd);
  if (watcher && pipe) {
    SetEvent(started);
    WaitForSingleObject(stop, INFINITE);
  }
  if (pipe) {
    WaitForSingleObject(pipe, 5000);
    CloseHandle(pipe);
  }
  CloseHandle(stop);
  if (watchEnd) SetEvent(watchEnd);
  if (watcher) {
    WaitForSingleObject(watcher, 5000);
    CloseHandle(watcher);
  }
  if (watchEnd) CloseHandle(watchEnd);
  SetEvent(started);
  CloseHandle(started);
  return 0;
}

struct ThreadParam {
  HWND console;
  HANDLE end;
};

DWORD WINAPI StopEventThread(LPVOID param) {
  std::unique_ptr<ThreadParam> p(static_cast<ThreadParam*>(param));
  ObjectSecurity security(true);
  HANDLE stop = CreateEventW(security.get(), TRUE, FALSE, GlobalName(kStopEvent).c_str());
  // Another user's console made it: this one may still wait on it.
  if (!stop) stop = OpenEventW(SYNCHRONIZE, FALSE, GlobalName(kStopEvent).c_str());
  if (stop) {
    HANDLE waits[2] = {stop, p->end};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0)
      PostMessageW(p->console, kQuitMessage, 0, 0);
    CloseHandle(stop);
  }
  CloseHandle(p->end);
  return 0;
}

// Whether the process at the other end of the pipe is this very program,
// running in this session.
bool OwnProgramInSession(ULONG pid) {
  DWORD ownSession = 0, theirSession = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &ownSession) || !ProcessIdToSessionId(pid, &theirSession) ||
      ownSession != theirSession)
    return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return false;
  WCHAR theirs[MAX_PATH + 1] = {}, ours[MAX_PATH + 1] = {};
  DWORD size = MAX_PATH;
  bool named = QueryFullProcessImageNameW(process, 0, theirs, &size) != FALSE;
  CloseHandle(process);
  size = MAX_PATH;
  if (!named || !QueryFullProcessImageNameW(GetCurrentProcess(), 0, ours, &size)) return false;
  return qvplat::EqualNoCase(theirs, ours);
}

DWORD WINAPI CommandPipeClient(LPVOID param) {
  std::unique_ptr<ThreadParam> p(static_cast<ThreadParam*>(param));
  HWND console = p->console;
  ObjectSecurity security(false);
  HANDLE ready = CreateEventW(security.get(), FALSE, FALSE, GlobalName(CommandEventName(console)).c_str());
  if (!ready) {
    CloseHandle(p->end);
    return 0;
  }
  std::u16string name = CommandPipeName(console);
  for (;;) {
    HANDLE waits[2] = {ready, p->end};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) break;
    if (!WaitNamedPipeW(name.c_str(), NMPWAIT_USE_DEFAULT_WAIT)) continue;
    HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) continue;
    ULONG server = 0;
    WORD atom = 0;
    // An atom is taken only from another run of this program in this
    // session: the pipe's name can be made by anybody.
    if (GetNamedPipeServerProcessId(pipe, &server) && OwnProgramInSession(server) &&
        ReadWithin(pipe, &atom, 2, kPipeReadWait) && atom)
      PostMessageW(console, kCommandLineMessage, atom, 0);
    CloseHandle(pipe);
  }
  CloseHandle(ready);
  CloseHandle(p->end);
  return 0;
}

}  // namespace

std::u16string GlobalName(const std::u16string& name) { return u"Global\\" + name; }

std::string NetworkPortAnswer(char16_t digit) {
  // The digit replaces the "1" of "LPT1" (the device's name without its colon).
  char16_t device[] = u"LPT1";
  device[3] = digit;
  WCHAR remote[32] = {};
  DWORD length = 32;
  if (!digit || WNetGetConnectionW(device, remote, &length) != NO_ERROR) return "NO";
  remote[31] = 0;
  std::string answer = qvplat::ToAnsi(remote);
  if (answer.empty()) return "NO";
  return answer.substr(0, 31);
}

void StartWatch(HWND console) {
  g_console = console;
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!started) return;
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), started, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
  CloseHandle(started);
  if (!copy) return;
  g_watchThread = CreateThread(nullptr, StackSize(), WatchThread, copy, 0, nullptr);
  if (!g_watchThread) CloseHandle(copy);
}

void StopWatch() {
  if (g_end) SetEvent(g_end);
  HANDLE stop = OpenEventW(EVENT_MODIFY_STATE, FALSE, kWatchStop);
  if (stop) {
    SetEvent(stop);
    if (g_watchThread) WaitForSingleObject(g_watchThread, 5000);
    CloseHandle(stop);
  }
  if (g_watchThread) CloseHandle(g_watchThread);
  g_watchThread = nullptr;
  for (HANDLE t : g_threads) {
    WaitForSingleObject(t, 5000);
    CloseHandle(t);
  }
  g_threads.clear();
  if (g_end) CloseHandle(g_end);
  g_end = nullptr;
}

void StartStopEventThread(HWND console) {
  HANDLE end = EndEvent();
  if (!end) return;
  StartEnding(StopEventThread, new ThreadParam{console, end}, StackSize());
}

std::u16string CommandPipeName(HWND console) {
  return qvplat::Format(u"\\\\.\\pipe\\QVSTATPROVCMDPIPE%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(console)));
}

std::u16string CommandEventName(HWND console) {
  // Both sides have always named it by the first character of the
  // window's number only; a running console of an older set-up still does.
  std::u16string hex = qvplat::Format(u"%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(console)));
  return u"QVSTATPROVCMDEvent" + hex.substr(0, 1);
}

void StartCommandPipeClient(HWND console) {
  HANDLE end = EndEvent();
  if (!end) return;
  StartEnding(CommandPipeClient, new ThreadParam{console, end});
}

bool OfferCommand(HWND console, ATOM atom, DWORD connectWait) {
  ObjectSecurity security(false);
  HANDLE ready = CreateEventW(security.get(), FALSE, FALSE, GlobalName(CommandEventName(console)).c_str());
  if (!ready) return false;
  std::u16string sddl = u"D:P(A;;GA;;;SY)(A;;GA;;;" + OwnSid() + u")";
  PSECURITY_DESCRIPTOR sd = nullptr;
  ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr);
  SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
  HANDLE pipe = CreateNamedPipeW(CommandPipeName(console).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 10, 0,
                                 0, 1000, sd ? &sa : nullptr);
  if (sd) LocalFree(sd);
  if (pipe == INVALID_HANDLE_VALUE) {
    CloseHandle(ready);
    return false;
  }
  SetEvent(ready);
  bool handed = false;
  // The console may be gone: the wait for it has an end.
  if (ConnectWithin(pipe, connectWait)) {
    DWORD written = 0;
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    BOOL ok = WriteFile(pipe, &atom, 2, &written, &ov);
    if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(pipe, &ov, &written, TRUE);
    if (ov.hEvent) CloseHandle(ov.hEvent);
    FlushFileBuffers(pipe);
    handed = ok && written == 2;
    if (handed) AwaitClientClose(pipe);
    DisconnectNamedPipe(pipe);
  }
  CloseHandle(pipe);
  CloseHandle(ready);
  return handed;
}

}  // namespace qvstatprov
