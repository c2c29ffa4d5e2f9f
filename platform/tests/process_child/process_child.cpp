// A program of the test machines, started through CreateProcessW. Its first
// argument after the program names what it does:
//   exit <n>            ends with ExitProcess(n) (n may need 32 bits)
//   exit-from-thread <n>  ends with ExitProcess(n) called on a second thread
//                       while the main thread goes on using a static object
//   return <n>          returns n from main
//   wow64               exit code 32 when IsWow64Process says so, else 64
//   report <file>       writes what it was handed, one item a line: the command
//                       line, each argument of the host's argv, the variable
//                       QVTEST, the current folder, the account and its program
//   sleep               sleeps until it is ended
//   idle                takes messages; ends when WM_QUIT comes a little later
//   pipe-client <name> <text>  sends <text> as one message through CallNamedPipeW;
//                       exit code 0 when the answer is "echo:<text>", else the error
//   pipe-open <name>    opens the pipe for reading and writing; exit code the
//                       error (0 when it opened)
//   set-event <name>    opens the named event for SYNCHRONIZE | EVENT_MODIFY_STATE
//                       and sets it; exit code the error (0 when it was set)
//   atom <n> <name>     reads global atom n and deletes it; exit code 0 when it
//                       was named <name>, else the error
//   reg-set <key> <value>  writes the DWORD value 1 named <value> in HKCU\<key>;
//                       exit code the error
//   printer-data <printer> <value>  sets the printer's DWORD data <value> to 1;
//                       exit code the error
//   port-listed <port>  exit code 0 when the spooler lists the port, 1 when it
//                       does not, else the error
//   listen <ready> <msg> <wp> <text>  makes a top-level window, sets the named
//                       event <ready> and waits (10 s at most) for message <msg>;
//                       exit code 0 when it came with <wp> and, unless <text>
//                       is "-", with lParam the text <text>; 50 when it came
//                       otherwise, 60 when it did not come
//   service             a service program: reports SERVICE_RUNNING, sets the
//                       named event its start argument names and stops when
//                       told to; "service crash" reports SERVICE_RUNNING and
//                       ends without stopping
//   hold-monitor <monitor> <ready>  adds a port through the monitor (which the
//                       spooler of this process loads), sets the named event
//                       <ready> and waits (10 s at most) until another
//                       process's stop of the spooler has unloaded it; exit
//                       code 0 then, 60 when it stayed, else the error
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "qvplat/accounts.h"
#include "qvplat/machine.h"
#include "windows.h"
#include "win/processes.h"
#include "win/securitybase.h"
#include "win/pipes.h"
#include "win/winspool.h"

namespace {

std::u16string Wide(const char* s) { return qvplat::FromUtf8(s); }

int Report(int argc, char** argv, const char* file) {
  std::ofstream out(qvplat::ToHostPath(Wide(file)));
  out << qvplat::ToUtf8(GetCommandLineW()) << "\n";
  for (int i = 1; i < argc; ++i) out << "arg:" << argv[i] << "\n";
  char16_t value[256];
  DWORD n = GetEnvironmentVariableW(u"QVTEST", value, 256);
  out << "QVTEST=" << (n && n < 256 ? qvplat::ToUtf8(std::u16string(value, n)) : "<unset>") << "\n";
  n = GetCurrentDirectoryW(256, value);
  out << "cwd=" << qvplat::ToUtf8(std::u16string(value, n)) << "\n";
  out << "account=" << qvplat::ToUtf8(qvplat::CurrentAccount()) << "\n";
  n = GetModuleFileNameW(nullptr, value, 256);
  out << "program=" << qvplat::ToUtf8(std::u16string(value, n)) << "\n";
  return out ? 0 : 3;
}

DWORD WINAPI QuitLater(LPVOID main) {
  Sleep(100);
  PostThreadMessageW(static_cast<DWORD>(reinterpret_cast<uintptr_t>(main)), WM_QUIT, 0, 0);
  return 0;
}

struct Listening {
  UINT msg = 0;
  WPARAM wp = 0;
  std::u16string text;
  bool withText = false;
} g_listen;

LRESULT CALLBACK ListenProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == g_listen.msg) {
    bool ok = wp == g_listen.wp;
    if (g_listen.withText) ok = ok && lp && std::u16string(reinterpret_cast<LPCWSTR>(lp)) == g_listen.text;
    PostQuitMessage(ok ? 0 : 50);
    return 0;
  }
  if (msg == WM_TIMER) {
    PostQuitMessage(60);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

int Listen(const char* ready, const char* msg, const char* wp, const char* text) {
  g_listen.msg = static_cast<UINT>(std::stoul(msg, nullptr, 0));
  g_listen.wp = static_cast<WPARAM>(std::stoull(wp, nullptr, 0));
  g_listen.withText = std::string(text) != "-";
  g_listen.text = Wide(text);
  WNDCLASSW wc{};
  wc.lpfnWndProc = ListenProc;
  wc.lpszClassName = u"QvListener";
  RegisterClassW(&wc);
  HWND w = CreateWindowExW(0, u"QvListener", u"listener", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                           nullptr, nullptr);
  if (!w) return static_cast<int>(GetLastError());
  SetTimer(w, 1, 10000, nullptr);
  HANDLE e = OpenEventW(EVENT_MODIFY_STATE, FALSE, Wide(ready).c_str());
  if (!e || !SetEvent(e)) return static_cast<int>(GetLastError());
  CloseHandle(e);
  MSG m;
  int code = 60;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  if (m.message == WM_QUIT) code = static_cast<int>(m.wParam);
  DestroyWindow(w);
  return code;
}

SERVICE_STATUS_HANDLE g_serviceStatus = nullptr;
HANDLE g_serviceStop = nullptr;
bool g_serviceCrash = false;

void Report(DWORD state, DWORD accepted) {
  SERVICE_STATUS st{SERVICE_WIN32_OWN_PROCESS, state, accepted, NO_ERROR, 0, 0, 0};
  SetServiceStatus(g_serviceStatus, &st);
}

DWORD WINAPI ServiceControl(DWORD control, DWORD, LPVOID, LPVOID) {
  if (control != SERVICE_CONTROL_STOP) return ERROR_CALL_NOT_IMPLEMENTED;
  Report(SERVICE_STOP_PENDING, 0);
  SetEvent(g_serviceStop);
  return NO_ERROR;
}

void WINAPI ServiceMain(DWORD argc, LPWSTR* argv) {
  g_serviceStatus = RegisterServiceCtrlHandlerExW(argv[0], ServiceControl, nullptr);
  if (!g_serviceStatus) return;
  Report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP);
  if (argc > 1) {
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, argv[1]);
    SetEvent(ready);
    CloseHandle(ready);
  }
  if (g_serviceCrash) ExitProcess(3);
  WaitForSingleObject(g_serviceStop, INFINITE);
  Report(SERVICE_STOPPED, 0);
}

int RunService(bool crash) {
  g_serviceCrash = crash;
  g_serviceStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(u"QvChild"), ServiceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(table) ? 0 : static_cast<int>(GetLastError());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  std::string command = argv[1];
  if (command == "exit" && argc == 3) ExitProcess(static_cast<UINT>(std::stoul(argv[2])));
  if (command == "return" && argc == 3) return std::stoi(argv[2]);
  if (command == "wow64") {
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) ? (wow64 ? 32 : 64) : 1;
  }
  if (command == "report" && argc >= 3) return Report(argc, argv, argv[2]);
  if (command == "print" && argc == 3) {
    std::printf("%s\n", argv[2]);
    std::fprintf(stderr, "%s\n", argv[2]);
    return 0;
  }
  if (command == "sleep") {
    for (;;) Sleep(1000);
  }
  if (command == "idle") {
    MSG m;
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
    HANDLE t = CreateThread(nullptr, 0, QuitLater,
                            reinterpret_cast<LPVOID>(static_cast<uintptr_t>(GetCurrentThreadId())), 0, nullptr);
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    return 7;
  }
  if (command == "pipe-client" && argc == 4) {
    std::u16string name = Wide(argv[2]), text = Wide(argv[3]);
    char16_t answer[256];
    DWORD got = 0;
    if (!CallNamedPipeW(name.c_str(), text.data(), static_cast<DWORD>(text.size() * 2), answer, sizeof answer, &got,
                        2000))
      return static_cast<int>(GetLastError());
    return std::u16string(answer, got / 2) == u"echo:" + text ? 0 : 50;
  }
  if (command == "pipe-open" && argc == 3) {
    HANDLE h = CreateFileW(Wide(argv[2]).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
    CloseHandle(h);
    return 0;
  }
  if (command == "hold-monitor" && argc == 4) {
    std::u16string monitor = Wide(argv[2]);
    if (!AddPortW(nullptr, reinterpret_cast<HWND>(0x99), monitor.data())) return static_cast<int>(GetLastError());
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, Wide(argv[3]).c_str());
    if (!ready || !SetEvent(ready)) return static_cast<int>(GetLastError());
    CloseHandle(ready);
    for (int i = 0; i < 1000 && GetModuleHandleW(u"qvfixmon.dll"); ++i) Sleep(10);
    return GetModuleHandleW(u"qvfixmon.dll") ? 60 : 0;
  }
  if (command == "set-event" && argc == 3) {
    HANDLE e = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, Wide(argv[2]).c_str());
    if (!e) return static_cast<int>(GetLastError());
    return SetEvent(e) ? 0 : static_cast<int>(GetLastError());
  }
  if (command == "atom" && argc == 4) {
    const ATOM atom = static_cast<ATOM>(std::stoul(argv[2]));
    char16_t name[256];
    const UINT n = GlobalGetAtomNameW(atom, name, 256);
    if (n == 0) return static_cast<int>(GetLastError());
    if (std::u16string(name, n) != Wide(argv[3])) return 50;
    return GlobalDeleteAtom(atom) == 0 ? 0 : static_cast<int>(GetLastError());
  }
  if (command == "reg-set" && argc == 4) {
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, Wide(argv[2]).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                              nullptr);
    if (rc) return static_cast<int>(rc);
    const DWORD one = 1;
    rc = RegSetValueExW(key, Wide(argv[3]).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    RegCloseKey(key);
    return static_cast<int>(rc);
  }
  if (command == "port-listed" && argc == 3) {
    const std::u16string wanted = Wide(argv[2]);
    DWORD needed = 0, count = 0;
    EnumPortsW(nullptr, 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed + 1);
    if (!EnumPortsW(nullptr, 1, buffer.data(), needed, &needed, &count)) return static_cast<int>(GetLastError());
    for (DWORD i = 0; i < count; ++i)
      if (reinterpret_cast<PORT_INFO_1W*>(buffer.data())[i].pName == wanted) return 0;
    return 1;
  }
  if (command == "printer-data" && argc == 4) {
    std::u16string name = Wide(argv[2]);
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, &defaults)) return static_cast<int>(GetLastError());
    std::u16string value = Wide(argv[3]);
    DWORD one = 1;
    const DWORD rc = SetPrinterDataW(printer, value.data(), REG_DWORD, reinterpret_cast<BYTE*>(&one), sizeof one);
    ClosePrinter(printer);
    return static_cast<int>(rc);
  }
  if (command == "exit-from-thread" && argc == 3) {
    static const std::string kept(64, 'k');  // destroyed at exit, read all the while
    const UINT code = static_cast<UINT>(std::stoul(argv[2]));
    std::thread([code] {
      Sleep(20);
      ExitProcess(code);
    }).detach();
    for (volatile size_t total = 0;;) total = total + std::string(kept).size();
  }
  if (command == "service") return RunService(argc == 3 && std::string(argv[2]) == "crash");
  if (command == "listen" && argc == 6) return Listen(argv[2], argv[3], argv[4], argv[5]);
  return 100;
}
