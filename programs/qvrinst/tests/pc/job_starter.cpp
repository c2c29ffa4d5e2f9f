// The test PCs' starter of the helper: a service of the PC that watches the
// "CreateProcess" value the remote installer writes and, once the program it
// names and the job INI beside it have arrived and stopped growing, runs
// that program, as the component outside the installer does on a real
// network. It leaves the value to the helper, which consumes it; a value it
// has started is not started again until the value changes. The helper's
// exit code is left as "LastExitCode" under HKLM "SOFTWARE\QvTest\Job Starter".
#include <windows.h>

#include <string>

namespace {

const char kJobKey[] = "Software\\Quorvel\\Quorvel Printer Driver";

SERVICE_STATUS_HANDLE g_status = nullptr;
HANDLE g_stop = nullptr;

void Report(DWORD state, DWORD accepted) {
  SERVICE_STATUS st{SERVICE_WIN32_OWN_PROCESS, state, accepted, NO_ERROR, 0, 0, 0};
  SetServiceStatus(g_status, &st);
}

DWORD WINAPI Control(DWORD control, DWORD, LPVOID, LPVOID) {
  if (control != SERVICE_CONTROL_STOP) return ERROR_CALL_NOT_IMPLEMENTED;
  Report(SERVICE_STOP_PENDING, 0);
  SetEvent(g_stop);
  return NO_ERROR;
}

std::string ReadValue() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kJobKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
    return {};
  char value[600] = {};
  DWORD size = sizeof value - 1, type = 0;
  const LONG read = RegQueryValueExA(key, "CreateProcess", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  return read == ERROR_SUCCESS && type == REG_SZ ? std::string(value) : std::string();
}

// The size of a file, or -1 when it is not there.
long long SizeOf(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  DWORD high = 0;
  const DWORD low = GetFileSize(file, &high);
  CloseHandle(file);
  return (static_cast<long long>(high) << 32) | low;
}

void Watch() {
  std::string started, seen;
  long long lastSize = -2;
  while (WaitForSingleObject(g_stop, 100) == WAIT_TIMEOUT) {
    const std::string value = ReadValue();
    if (value != seen) started.clear();
    seen = value;
    if (value.empty() || value == started) continue;
    std::string program = value[0] == '"' ? value.substr(1, value.find('"', 1) - 1) : value;
    const size_t slash = program.rfind('\\');
    if (slash == std::string::npos) continue;
    const long long size = SizeOf(program.substr(0, slash) + "\\qvriinf.ini");
    const bool ready = SizeOf(program) > 0 && size > 0 && size == lastSize;
    lastSize = size;
    if (!ready) continue;
    STARTUPINFOA start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION process{};
    std::string line = value;
    if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &start,
                       &process)) {
      WaitForSingleObject(process.hProcess, INFINITE);
      // The helper's exit code is its report: kept for the tests to read.
      DWORD code = 0;
      HKEY log = nullptr;
      if (GetExitCodeProcess(process.hProcess, &code) &&
          RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\QvTest\\Job Starter", 0, nullptr, 0,
                          KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &log, nullptr) == ERROR_SUCCESS) {
        RegSetValueExA(log, "LastExitCode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&code), sizeof code);
        RegCloseKey(log);
      }
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
    started = value;
  }
}

void WINAPI ServiceMain(DWORD, LPWSTR* argv) {
  g_status = RegisterServiceCtrlHandlerExW(argv[0], Control, nullptr);
  if (!g_status) return;
  Report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP);
  Watch();
  Report(SERVICE_STOPPED, 0);
}

}  // namespace

int main() {
  g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(u"QvJobStarter"), ServiceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(table) ? 0 : static_cast<int>(GetLastError());
}
