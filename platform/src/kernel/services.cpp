// The service control manager: services kept in the machine's registry,
// their states changed by the layer itself.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "computer_name.h"
#include "internal/kobject.h"
#include "internal/service_stops.h"
#include "qvplat/machine.h"
#include "net/remote_calls.h"
#include "qvplat/accounts.h"
#include "qvplat/text.h"
#include "registry/regkey.h"
#include "win/files.h"
#include "win/processes.h"
#include "win/sync.h"
#include "win/winsvc.h"

namespace {

using qvplat::regkey::Key;

constexpr char16_t kServicesKey[] = u"SYSTEM\\CurrentControlSet\\Services";
constexpr char16_t kStateValue[] = u"QvCurrentState";
constexpr char16_t kDeleteValue[] = u"QvDeletePending";
// A service that runs as a program: the program's process, the status it last
// reported (a SERVICE_STATUS), the arguments it was started with and the
// control waiting for it.
constexpr char16_t kProcessValue[] = u"QvProcessId";
constexpr char16_t kStatusValue[] = u"QvStatus";
constexpr char16_t kArgsValue[] = u"QvStartArgs";
constexpr char16_t kControlValue[] = u"QvControl";
constexpr size_t kMaxServiceName = 256;

// What an account that is not an administrator may have.
constexpr DWORD kUserManagerRights = SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS |
                                     READ_CONTROL;
constexpr DWORD kUserServiceRights = SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS |
                                     SERVICE_INTERROGATE | SERVICE_USER_DEFINED_CONTROL | READ_CONTROL;

DWORD MapManagerRights(DWORD access) {
  if (access & (GENERIC_ALL | MAXIMUM_ALLOWED)) access |= SC_MANAGER_ALL_ACCESS;
  if (access & GENERIC_READ) access |= READ_CONTROL | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS;
  if (access & GENERIC_WRITE) access |= SC_MANAGER_CREATE_SERVICE | SC_MANAGER_MODIFY_BOOT_CONFIG;
  if (access & GENERIC_EXECUTE) access |= SC_MANAGER_CONNECT | SC_MANAGER_LOCK;
  return (access & SC_MANAGER_ALL_ACCESS) | SC_MANAGER_CONNECT;
}

DWORD MapServiceRights(DWORD access) {
  if (access & (GENERIC_ALL | MAXIMUM_ALLOWED)) access |= SERVICE_ALL_ACCESS;
  if (access & GENERIC_READ)
    access |= READ_CONTROL | SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_INTERROGATE |
              SERVICE_ENUMERATE_DEPENDENTS;
  if (access & GENERIC_WRITE) access |= SERVICE_CHANGE_CONFIG;
  if (access & GENERIC_EXECUTE) access |= SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE |
                                           SERVICE_USER_DEFINED_CONTROL;
  return access & SERVICE_ALL_ACCESS;
}

class ManagerObject : public qvplat::KernelObject {
 public:
  explicit ManagerObject(DWORD access) : access(access) {}
  const DWORD access;
};

class ServiceObject : public qvplat::KernelObject {
 public:
  ServiceObject(std::u16string name, DWORD access) : name(std::move(name)), access(access) {}
  const std::u16string name;  // as the registry spells it
  const DWORD access;
};

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

std::u16string KeyPath(std::u16string_view name) { return qvplat::regkey::Join(kServicesKey, name); }

// The spooler belongs to every machine, running from the start.
void EnsureSpooler() {
  bool created = false;
  Key key = Key::Create(HKEY_LOCAL_MACHINE, KeyPath(u"Spooler"), &created);
  if (!key || !created) return;
  key.SetDword(u"Type", SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS);
  key.SetDword(u"Start", SERVICE_AUTO_START);
  key.SetDword(u"ErrorControl", SERVICE_ERROR_NORMAL);
  key.SetString(u"ImagePath", u"C:\\Windows\\System32\\spoolsv.exe");
  key.SetString(u"DisplayName", u"Print Spooler");
  key.SetString(u"ObjectName", u"LocalSystem");
  key.SetDword(kStateValue, SERVICE_RUNNING);
}

bool AllowedFor(DWORD wanted, DWORD userRights) {
  return qvplat::IsAdministrator(qvplat::CurrentAccount()) || (wanted & ~userRights) == 0;
}

std::shared_ptr<ServiceObject> ResolveService(SC_HANDLE h, DWORD need) {
  auto s = std::dynamic_pointer_cast<ServiceObject>(qvplat::ResolveHandle(h));
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if ((s->access & need) != need) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return s;
}

std::shared_ptr<ManagerObject> ResolveManager(SC_HANDLE h, DWORD need) {
  auto m = std::dynamic_pointer_cast<ManagerObject>(qvplat::ResolveHandle(h));
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if ((m->access & need) != need) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return m;
}

// The service's key, or an empty key with ERROR_SERVICE_DOES_NOT_EXIST.
Key ServiceKey(std::u16string_view name, REGSAM access = KEY_READ) {
  Key key = Key::Open(HKEY_LOCAL_MACHINE, KeyPath(name), access);
  if (!key) SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
  return key;
}

struct ServiceInfo {
  std::u16string name, display, imagePath;
  DWORD type = SERVICE_WIN32_OWN_PROCESS, start = SERVICE_DEMAND_START, state = SERVICE_STOPPED;
  std::vector<std::u16string> dependsOn;
  bool deletePending = false;
  DWORD pid = 0;                        // the program's process, while one runs for it
  std::optional<SERVICE_STATUS> status;  // what the program last reported
};

bool ProcessRuns(DWORD pid) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!h) return false;
  const bool runs = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return runs;
}

void WriteStatus(const Key& key, const SERVICE_STATUS& st) {
  key.SetBinary(kStatusValue, &st, sizeof st);
  key.SetDword(kStateValue, st.dwCurrentState);
}

bool ReadService(std::u16string_view name, ServiceInfo* out) {
  qvplat::regkey::ValueSet values;
  if (!values.Read(HKEY_LOCAL_MACHINE, KeyPath(name))) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return false;
  }
  out->name = values.KeyName();
  out->display = values.StringOr(u"DisplayName", out->name);
  out->type = values.DwordOr(u"Type", SERVICE_WIN32_OWN_PROCESS);
  out->start = values.DwordOr(u"Start", SERVICE_DEMAND_START);
  out->state = values.DwordOr(kStateValue, SERVICE_STOPPED);
  out->dependsOn = values.MultiSz(u"DependOnService");
  out->deletePending = values.DwordOr(kDeleteValue, 0) != 0;
  out->imagePath = values.StringOr(u"ImagePath");
  out->pid = values.DwordOr(kProcessValue, 0);
  out->status.reset();
  if (auto bytes = values.Binary(kStatusValue); bytes && bytes->size() == sizeof(SERVICE_STATUS)) {
    SERVICE_STATUS st;
    std::memcpy(&st, bytes->data(), sizeof st);
    out->status = st;
  }
  // A program that ended without reporting SERVICE_STOPPED leaves its
  // service stopped, as the manager finds when its process goes.
  if (out->pid && out->state != SERVICE_STOPPED && !ProcessRuns(out->pid)) {
    SERVICE_STATUS st = out->status.value_or(SERVICE_STATUS{out->type, 0, 0, 0, 0, 0, 0});
    st.dwCurrentState = SERVICE_STOPPED;
    st.dwControlsAccepted = 0;
    st.dwWin32ExitCode = ERROR_PROCESS_ABORTED;
    st.dwCheckPoint = st.dwWaitHint = 0;
    out->state = SERVICE_STOPPED;
    out->status = st;
    out->pid = 0;
    if (Key key = Key::Open(HKEY_LOCAL_MACHINE, KeyPath(out->name), KEY_SET_VALUE)) {
      WriteStatus(key, st);
      key.SetDword(kProcessValue, 0);
    }
    if (out->deletePending) RegDeleteTreeW(HKEY_LOCAL_MACHINE, KeyPath(out->name).c_str());
  }
  return true;
}

// The program file that the image path's first word names, when it is a file
// of the machine; the service then runs as that program.
bool ProgramOf(const std::u16string& imagePath, std::u16string* program) {
  std::u16string path;
  if (!imagePath.empty() && imagePath[0] == u'"') {
    const size_t end = imagePath.find(u'"', 1);
    if (end == std::u16string::npos) return false;
    path = imagePath.substr(1, end - 1);
  } else {
    path = imagePath.substr(0, imagePath.find(u' '));
  }
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  *program = path;
  return true;
}

std::u16string ControlEventName(std::u16string_view name) {
  return u"Global\\QvServiceControl:" + qvplat::ToUpper(name);
}

std::vector<ServiceInfo> AllServices() {
  std::vector<ServiceInfo> all;
  Key root = Key::Open(HKEY_LOCAL_MACHINE, kServicesKey);
  if (!root) return all;
  for (auto& name : root.SubkeyNames()) {
    ServiceInfo info;
    if (ReadService(name, &info)) all.push_back(std::move(info));
  }
  return all;
}

SERVICE_STATUS StatusOf(const ServiceInfo& s) {
  if (s.status) {
    SERVICE_STATUS st = *s.status;
    st.dwCurrentState = s.state;
    return st;
  }
  SERVICE_STATUS st{};
  st.dwServiceType = s.type;
  st.dwCurrentState = s.state;
  st.dwControlsAccepted = s.state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  return st;
}

bool SetState(std::u16string_view name, DWORD state) {
  Key key = ServiceKey(name, KEY_SET_VALUE);
  return key && key.SetDword(kStateValue, state) == ERROR_SUCCESS;
}

// The services that depend on `name`, directly or not, in the order to stop
// them in: each before every service it depends on.
std::vector<ServiceInfo> Dependents(std::u16string_view name, DWORD states) {
  const auto all = AllServices();
  std::vector<ServiceInfo> found;
  std::set<std::u16string> seen{qvplat::ToUpper(name)};
  std::vector<std::u16string> frontier{std::u16string(name)};
  while (!frontier.empty()) {
    std::vector<std::u16string> next;
    for (auto& target : frontier)
      for (auto& s : all)
        for (auto& d : s.dependsOn)
          if (qvplat::EqualNoCase(d, target) && seen.insert(qvplat::ToUpper(s.name)).second) {
            found.push_back(s);
            next.push_back(s.name);
          }
    frontier = std::move(next);
  }
  // Repeatedly take a service that none of the rest depends on.
  std::vector<ServiceInfo> ordered;
  while (!found.empty()) {
    size_t pick = 0;
    for (size_t i = 0; i < found.size(); ++i) {
      bool needed = false;
      for (size_t j = 0; j < found.size() && !needed; ++j)
        for (auto& d : found[j].dependsOn)
          if (j != i && qvplat::EqualNoCase(d, found[i].name)) needed = true;
      if (!needed) {
        pick = i;
        break;
      }
    }
    ordered.push_back(found[pick]);
    found.erase(found.begin() + static_cast<std::ptrdiff_t>(pick));
  }
  std::vector<ServiceInfo> out;
  for (auto& s : ordered) {
    const bool active = s.state != SERVICE_STOPPED;
    if ((active && (states & SERVICE_ACTIVE)) || (!active && (states & SERVICE_INACTIVE))) out.push_back(s);
  }
  return out;
}

DWORD DeleteNow(std::u16string_view name) {
  return RegDeleteTreeW(HKEY_LOCAL_MACHINE, KeyPath(name).c_str());
}

void ClearStopNotice(std::u16string_view name);

// Runs the service's program with the service START_PENDING until the
// program reports; an error number or 0.
DWORD RunProgram(const ServiceInfo& s, const std::vector<std::u16string>& args) {
  Key key = ServiceKey(s.name, KEY_SET_VALUE);
  if (!key) return GetLastError();
  // The state goes first: the program may report before CreateProcessW returns.
  const SERVICE_STATUS pending{s.type, SERVICE_START_PENDING, 0, NO_ERROR, 0, 0, 2000};
  WriteStatus(key, pending);
  key.SetMultiSz(kArgsValue, args);
  key.SetDword(kControlValue, 0);
  std::u16string line = s.imagePath;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // As the system runs them, services have no console of whoever started them.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &si, &pi)) {
    const DWORD error = GetLastError();
    WriteStatus(key, SERVICE_STATUS{s.type, SERVICE_STOPPED, 0, error, 0, 0, 0});
    return error;
  }
  key.SetDword(kProcessValue, pi.dwProcessId);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return 0;
}

// Starts `name` after what it depends on; an error number or 0.
DWORD Start(std::u16string_view name, std::set<std::u16string>& path, bool asDependency,
            const std::vector<std::u16string>& args = {}) {
  ServiceInfo s;
  if (!ReadService(name, &s)) return asDependency ? ERROR_SERVICE_DEPENDENCY_FAIL : ERROR_SERVICE_DOES_NOT_EXIST;
  if (s.deletePending) return ERROR_SERVICE_MARKED_FOR_DELETE;
  if (s.state != SERVICE_STOPPED) return asDependency ? 0 : ERROR_SERVICE_ALREADY_RUNNING;
  if (s.start == SERVICE_DISABLED) return asDependency ? ERROR_SERVICE_DEPENDENCY_FAIL : ERROR_SERVICE_DISABLED;
  if (!path.insert(qvplat::ToUpper(s.name)).second) return ERROR_CIRCULAR_DEPENDENCY;
  for (auto& d : s.dependsOn)
    if (DWORD e = Start(d, path, true)) return e == ERROR_CIRCULAR_DEPENDENCY ? e : ERROR_SERVICE_DEPENDENCY_FAIL;
  path.erase(qvplat::ToUpper(s.name));
  std::u16string program;
  if (ProgramOf(s.imagePath, &program)) return RunProgram(s, args);
  if (!SetState(s.name, SERVICE_RUNNING)) return GetLastError();
  ClearStopNotice(s.name);
  return 0;
}

template <class Record, class Char>
BOOL PackDependents(const std::vector<ServiceInfo>& services, Record* out, DWORD size, LPDWORD needed,
                    LPDWORD returned, std::basic_string<Char> (*convert)(const std::u16string&)) {
  if (!needed || !returned) return Fail(ERROR_INVALID_PARAMETER);
  std::vector<std::basic_string<Char>> names, displays;
  size_t total = services.size() * sizeof(Record);
  for (auto& s : services) {
    names.push_back(convert(s.name));
    displays.push_back(convert(s.display));
    total += (names.back().size() + 1 + displays.back().size() + 1) * sizeof(Char);
  }
  *needed = static_cast<DWORD>(total);
  *returned = 0;
  if (!out || size < total) return Fail(ERROR_MORE_DATA);
  auto* strings = reinterpret_cast<Char*>(reinterpret_cast<BYTE*>(out) + services.size() * sizeof(Record));
  for (size_t i = 0; i < services.size(); ++i) {
    Record& r = out[i];
    std::memcpy(strings, names[i].c_str(), (names[i].size() + 1) * sizeof(Char));
    r.lpServiceName = strings;
    strings += names[i].size() + 1;
    std::memcpy(strings, displays[i].c_str(), (displays[i].size() + 1) * sizeof(Char));
    r.lpDisplayName = strings;
    strings += displays[i].size() + 1;
    r.ServiceStatus = StatusOf(services[i]);
  }
  *returned = static_cast<DWORD>(services.size());
  return TRUE;
}

std::u16string Same(const std::u16string& s) { return s; }
std::string Ansi(const std::u16string& s) { return qvplat::ToAnsi(s); }
std::u16string Wide(LPCSTR s) { return s ? qvplat::FromAnsi(s) : std::u16string(); }

// The dependants of a service of this computer or another, in the states asked for.
bool DependentsOf(SC_HANDLE service, DWORD states, std::vector<ServiceInfo>* out) {
  if (qvplat::net::IsRemoteService(service)) {
    if (states == 0 || (states & ~SERVICE_STATE_ALL)) return Fail(ERROR_INVALID_PARAMETER);
    std::vector<qvplat::net::RemoteDependent> remote;
    if (!qvplat::net::RemoteDependents(service, states, &remote)) return false;
    for (auto& d : remote) {
      ServiceInfo info;
      info.name = std::move(d.name);
      info.display = std::move(d.display);
      info.state = d.status.dwCurrentState;
      info.status = d.status;
      out->push_back(std::move(info));
    }
    return true;
  }
  auto s = ResolveService(service, SERVICE_ENUMERATE_DEPENDENTS);
  if (!s) return false;
  if (states == 0 || (states & ~SERVICE_STATE_ALL)) return Fail(ERROR_INVALID_PARAMETER);
  *out = Dependents(s->name, states);
  return true;
}

std::mutex g_stopHandlersLock;
std::vector<std::pair<std::u16string, qvplat::ServiceStopHandler>>& StopHandlers() {
  static auto* handlers = new std::vector<std::pair<std::u16string, qvplat::ServiceStopHandler>>;
  return *handlers;
}

qvplat::ServiceStopHandler HandlerOf(std::u16string_view name) {
  std::lock_guard guard(g_stopHandlersLock);
  for (auto& [service, h] : StopHandlers())
    if (qvplat::EqualNoCase(service, name)) return h;
  return nullptr;
}

// Other processes learn of the stop through a manual-reset event that each
// process watching the service holds; the start resets it.
std::u16string StopNoticeName(std::u16string_view name) { return u"Global\\QvServiceStopped:" + qvplat::ToUpper(name); }

// A process's watch of one service on one machine, while it waits.
struct StopWatch {
  std::string machine;
  std::u16string service;
  std::atomic<bool> ownStop{false};  // this process stopped it and has run the handler already
  HANDLE quit = nullptr;              // ends the watch without a stop
};
std::mutex g_watchesLock;
std::vector<std::shared_ptr<StopWatch>>& Watches() {
  static auto* watches = new std::vector<std::shared_ptr<StopWatch>>;
  return *watches;
}

void ClearStopNotice(std::u16string_view name) {
  if (HANDLE notice = OpenEventW(EVENT_MODIFY_STATE, FALSE, StopNoticeName(name).c_str())) {
    ResetEvent(notice);
    CloseHandle(notice);
  }
}

// Runs the service's handler here and tells the processes that watch it.
void RunStopHandler(std::u16string_view name) {
  {
    std::lock_guard guard(g_watchesLock);
    const std::string machine = qvplat::MachineRoot().string();
    auto& watches = Watches();
    for (auto it = watches.begin(); it != watches.end();)
      if ((*it)->machine == machine && qvplat::EqualNoCase((*it)->service, name)) {
        (*it)->ownStop = true;
        it = watches.erase(it);
      } else {
        ++it;
      }
  }
  if (auto handler = HandlerOf(name)) handler();  // without a lock: the handler may use the service manager
  if (HANDLE notice = OpenEventW(EVENT_MODIFY_STATE, FALSE, StopNoticeName(name).c_str())) {
    SetEvent(notice);
    CloseHandle(notice);
  }
}

bool IsLocalMachine(LPCWSTR machine) {
  if (!machine || !*machine) return true;
  std::u16string_view m(machine);
  while (!m.empty() && m.front() == u'\\') m.remove_prefix(1);
  return qvplat::EqualNoCase(m, qvplat::NetBiosComputerName()) || m == u"." || qvplat::EqualNoCase(m, u"localhost");
}

}  // namespace

extern "C" {

SC_HANDLE WINAPI OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD dwDesiredAccess) {
  if (!IsLocalMachine(lpMachineName)) return qvplat::net::RemoteOpenManager(lpMachineName, lpDatabaseName, dwDesiredAccess);
  if (lpDatabaseName && !qvplat::EqualNoCase(lpDatabaseName, SERVICES_ACTIVE_DATABASEW)) {
    SetLastError(ERROR_DATABASE_DOES_NOT_EXIST);
    return nullptr;
  }
  const DWORD access = MapManagerRights(dwDesiredAccess);
  if (!AllowedFor(access, kUserManagerRights)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  EnsureSpooler();
  return reinterpret_cast<SC_HANDLE>(qvplat::RegisterHandle(std::make_shared<ManagerObject>(access)));
}

SC_HANDLE WINAPI OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName, DWORD dwDesiredAccess) {
  std::u16string machine = Wide(lpMachineName), database = Wide(lpDatabaseName);
  return OpenSCManagerW(lpMachineName ? machine.c_str() : nullptr, lpDatabaseName ? database.c_str() : nullptr,
                        dwDesiredAccess);
}

SC_HANDLE WINAPI OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess) {
  if (qvplat::net::IsRemoteService(hSCManager))
    return qvplat::net::RemoteOpenService(hSCManager, lpServiceName, dwDesiredAccess);
  if (!ResolveManager(hSCManager, SC_MANAGER_CONNECT)) return nullptr;
  if (!lpServiceName || !*lpServiceName || qvplat::WLen(lpServiceName) > kMaxServiceName ||
      std::u16string_view(lpServiceName).find_first_of(u"\\/") != std::u16string_view::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  ServiceInfo info;
  if (!ReadService(lpServiceName, &info)) return nullptr;
  const DWORD access = MapServiceRights(dwDesiredAccess);
  if (!AllowedFor(access, kUserServiceRights)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return reinterpret_cast<SC_HANDLE>(qvplat::RegisterHandle(std::make_shared<ServiceObject>(info.name, access)));
}

SC_HANDLE WINAPI OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, DWORD dwDesiredAccess) {
  std::u16string name = Wide(lpServiceName);
  return OpenServiceW(hSCManager, lpServiceName ? name.c_str() : nullptr, dwDesiredAccess);
}

BOOL WINAPI CloseServiceHandle(SC_HANDLE hSCObject) {
  if (qvplat::net::IsRemoteService(hSCObject)) return qvplat::net::RemoteCloseService(hSCObject);
  auto object = qvplat::ResolveHandle(hSCObject);
  if (!std::dynamic_pointer_cast<ManagerObject>(object) && !std::dynamic_pointer_cast<ServiceObject>(object))
    return Fail(ERROR_INVALID_HANDLE);
  qvplat::UnregisterHandle(hSCObject);
  return TRUE;
}

BOOL WINAPI QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus) {
  if (qvplat::net::IsRemoteService(hService)) return qvplat::net::RemoteQueryStatus(hService, lpServiceStatus);
  auto s = ResolveService(hService, SERVICE_QUERY_STATUS);
  if (!s) return FALSE;
  if (!lpServiceStatus) return Fail(ERROR_INVALID_PARAMETER);
  ServiceInfo info;
  if (!ReadService(s->name, &info)) return FALSE;
  *lpServiceStatus = StatusOf(info);
  return TRUE;
}

BOOL WINAPI QueryServiceStatusEx(SC_HANDLE hService, SC_STATUS_TYPE InfoLevel, LPBYTE lpBuffer, DWORD cbBufSize,
                                 LPDWORD pcbBytesNeeded) {
  auto s = ResolveService(hService, SERVICE_QUERY_STATUS);
  if (!s) return FALSE;
  if (InfoLevel != SC_STATUS_PROCESS_INFO) return Fail(ERROR_INVALID_LEVEL);
  if (!pcbBytesNeeded) return Fail(ERROR_INVALID_PARAMETER);
  *pcbBytesNeeded = sizeof(SERVICE_STATUS_PROCESS);
  if (!lpBuffer || cbBufSize < sizeof(SERVICE_STATUS_PROCESS)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  ServiceInfo info;
  if (!ReadService(s->name, &info)) return FALSE;
  SERVICE_STATUS st = StatusOf(info);
  SERVICE_STATUS_PROCESS p{};
  std::memcpy(&p, &st, sizeof st);
  p.dwProcessId = info.state == SERVICE_STOPPED ? 0 : info.pid;  // 0 for a service the layer runs
  std::memcpy(lpBuffer, &p, sizeof p);
  return TRUE;
}

BOOL WINAPI StartServiceW(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCWSTR* lpServiceArgVectors) {
  // Another computer's services start without arguments.
  if (qvplat::net::IsRemoteService(hService))
    return dwNumServiceArgs ? Fail(ERROR_INVALID_PARAMETER) : qvplat::net::RemoteStart(hService);
  auto s = ResolveService(hService, SERVICE_START);
  if (!s) return FALSE;
  if (dwNumServiceArgs && !lpServiceArgVectors) return Fail(ERROR_INVALID_PARAMETER);
  std::vector<std::u16string> args;
  for (DWORD i = 0; i < dwNumServiceArgs; ++i) {
    if (!lpServiceArgVectors[i]) return Fail(ERROR_INVALID_PARAMETER);
    args.emplace_back(lpServiceArgVectors[i]);
  }
  std::set<std::u16string> path;
  if (DWORD e = Start(s->name, path, false, args)) return Fail(e);
  return TRUE;
}

BOOL WINAPI StartServiceA(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCSTR* lpServiceArgVectors) {
  if (dwNumServiceArgs && !lpServiceArgVectors) return Fail(ERROR_INVALID_PARAMETER);
  std::vector<std::u16string> wide;
  for (DWORD i = 0; i < dwNumServiceArgs; ++i) {
    if (!lpServiceArgVectors[i]) return Fail(ERROR_INVALID_PARAMETER);
    wide.push_back(Wide(lpServiceArgVectors[i]));
  }
  std::vector<LPCWSTR> pointers;
  for (auto& w : wide) pointers.push_back(w.c_str());
  return StartServiceW(hService, dwNumServiceArgs, pointers.empty() ? nullptr : pointers.data());
}

BOOL WINAPI ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) {
  const DWORD need = dwControl == SERVICE_CONTROL_STOP          ? SERVICE_STOP
                     : dwControl == SERVICE_CONTROL_INTERROGATE ? SERVICE_INTERROGATE
                     : dwControl >= 128                         ? SERVICE_USER_DEFINED_CONTROL
                                                                : SERVICE_PAUSE_CONTINUE;
  if (qvplat::net::IsRemoteService(hService))
    return qvplat::net::RemoteControl(hService, dwControl, lpServiceStatus);
  auto s = ResolveService(hService, need);
  if (!s) return FALSE;
  if (!lpServiceStatus) return Fail(ERROR_INVALID_PARAMETER);
  ServiceInfo info;
  if (!ReadService(s->name, &info)) return FALSE;
  *lpServiceStatus = StatusOf(info);
  if (info.state == SERVICE_STOPPED) return Fail(ERROR_SERVICE_NOT_ACTIVE);
  if (dwControl == SERVICE_CONTROL_INTERROGATE) return TRUE;
  if (info.pid) {
    // The program decides: the control is handed to it, and the caller
    // watches the state it reports.
    const DWORD accepted = lpServiceStatus->dwControlsAccepted;
    const bool known = dwControl >= 128 || dwControl == SERVICE_CONTROL_STOP ||
                       dwControl == SERVICE_CONTROL_PAUSE || dwControl == SERVICE_CONTROL_CONTINUE;
    if (!known || dwControl > 255) return Fail(ERROR_INVALID_SERVICE_CONTROL);
    if ((dwControl == SERVICE_CONTROL_STOP && !(accepted & SERVICE_ACCEPT_STOP)) ||
        ((dwControl == SERVICE_CONTROL_PAUSE || dwControl == SERVICE_CONTROL_CONTINUE) &&
         !(accepted & SERVICE_ACCEPT_PAUSE_CONTINUE)) ||
        info.state == SERVICE_START_PENDING || info.state == SERVICE_STOP_PENDING)
      return Fail(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    if (dwControl == SERVICE_CONTROL_STOP && !Dependents(info.name, SERVICE_ACTIVE).empty())
      return Fail(ERROR_DEPENDENT_SERVICES_RUNNING);
    Key key = ServiceKey(info.name, KEY_SET_VALUE);
    if (!key) return FALSE;
    key.SetDword(kControlValue, dwControl);
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, ControlEventName(info.name).c_str());
    if (!event) return FALSE;
    SetEvent(event);
    CloseHandle(event);
    return TRUE;
  }
  if (dwControl != SERVICE_CONTROL_STOP) return Fail(ERROR_INVALID_SERVICE_CONTROL);
  if (!Dependents(info.name, SERVICE_ACTIVE).empty()) return Fail(ERROR_DEPENDENT_SERVICES_RUNNING);
  if (info.deletePending) {
    DeleteNow(info.name);
  } else if (!SetState(info.name, SERVICE_STOPPED)) {
    return FALSE;
  }
  RunStopHandler(info.name);
  info.state = SERVICE_STOPPED;
  *lpServiceStatus = StatusOf(info);
  return TRUE;
}

BOOL WINAPI EnumDependentServicesW(SC_HANDLE hService, DWORD dwServiceState, LPENUM_SERVICE_STATUSW lpServices,
                                   DWORD cbBufSize, LPDWORD pcbBytesNeeded, LPDWORD lpServicesReturned) {
  std::vector<ServiceInfo> found;
  if (!DependentsOf(hService, dwServiceState, &found)) return FALSE;
  return PackDependents<ENUM_SERVICE_STATUSW, char16_t>(found, lpServices, cbBufSize, pcbBytesNeeded,
                                                        lpServicesReturned, Same);
}

BOOL WINAPI EnumDependentServicesA(SC_HANDLE hService, DWORD dwServiceState, LPENUM_SERVICE_STATUSA lpServices,
                                   DWORD cbBufSize, LPDWORD pcbBytesNeeded, LPDWORD lpServicesReturned) {
  std::vector<ServiceInfo> found;
  if (!DependentsOf(hService, dwServiceState, &found)) return FALSE;
  return PackDependents<ENUM_SERVICE_STATUSA, char>(found, lpServices, cbBufSize, pcbBytesNeeded, lpServicesReturned,
                                                    Ansi);
}

}  // extern "C"

namespace {

// Reads a MULTI_SZ of service names; false for a group ("+name").
bool ReadDependencies(LPCWSTR list, std::vector<std::u16string>* out) {
  out->clear();
  for (const char16_t* p = list; p && *p; p += qvplat::WLen(p) + 1) {
    if (*p == u'+') return false;
    out->emplace_back(p);
  }
  return true;
}

}  // namespace

extern "C" {

SC_HANDLE WINAPI CreateServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, LPCWSTR lpDisplayName,
                                DWORD dwDesiredAccess, DWORD dwServiceType, DWORD dwStartType, DWORD dwErrorControl,
                                LPCWSTR lpBinaryPathName, LPCWSTR, LPDWORD lpdwTagId, LPCWSTR lpDependencies,
                                LPCWSTR lpServiceStartName, LPCWSTR) {
  if (!ResolveManager(hSCManager, SC_MANAGER_CREATE_SERVICE)) return nullptr;
  std::vector<std::u16string> deps;
  if (!lpServiceName || !*lpServiceName || qvplat::WLen(lpServiceName) > kMaxServiceName ||
      std::u16string_view(lpServiceName).find_first_of(u"\\/") != std::u16string_view::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  if (!lpBinaryPathName || !*lpBinaryPathName || dwStartType > SERVICE_DISABLED || lpdwTagId ||
      !ReadDependencies(lpDependencies, &deps)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool created = false;
  Key key = Key::Create(HKEY_LOCAL_MACHINE, KeyPath(lpServiceName), &created);
  if (!key) return nullptr;
  if (!created) {
    SetLastError(ERROR_SERVICE_EXISTS);
    return nullptr;
  }
  key.SetDword(u"Type", dwServiceType);
  key.SetDword(u"Start", dwStartType);
  key.SetDword(u"ErrorControl", dwErrorControl);
  key.SetString(u"ImagePath", lpBinaryPathName);
  key.SetString(u"DisplayName", lpDisplayName && *lpDisplayName ? lpDisplayName : lpServiceName);
  key.SetString(u"ObjectName", lpServiceStartName && *lpServiceStartName ? lpServiceStartName : u"LocalSystem");
  if (!deps.empty()) key.SetMultiSz(u"DependOnService", deps);
  key.SetDword(kStateValue, SERVICE_STOPPED);
  return OpenServiceW(hSCManager, lpServiceName, dwDesiredAccess);
}

BOOL WINAPI DeleteService(SC_HANDLE hService) {
  auto s = ResolveService(hService, DELETE);
  if (!s) return FALSE;
  ServiceInfo info;
  if (!ReadService(s->name, &info)) return FALSE;
  if (info.deletePending) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
  if (info.state == SERVICE_STOPPED) {
    DWORD rc = DeleteNow(info.name);
    return rc == ERROR_SUCCESS ? TRUE : Fail(rc);
  }
  Key key = ServiceKey(info.name, KEY_SET_VALUE);
  return key && key.SetDword(kDeleteValue, 1) == ERROR_SUCCESS;
}

BOOL WINAPI ChangeServiceConfigW(SC_HANDLE hService, DWORD dwServiceType, DWORD dwStartType, DWORD dwErrorControl,
                                 LPCWSTR lpBinaryPathName, LPCWSTR, LPDWORD lpdwTagId, LPCWSTR lpDependencies,
                                 LPCWSTR lpServiceStartName, LPCWSTR, LPCWSTR lpDisplayName) {
  auto s = ResolveService(hService, SERVICE_CHANGE_CONFIG);
  if (!s) return FALSE;
  std::vector<std::u16string> deps;
  if ((dwStartType != SERVICE_NO_CHANGE && dwStartType > SERVICE_DISABLED) || lpdwTagId ||
      !ReadDependencies(lpDependencies, &deps))
    return Fail(ERROR_INVALID_PARAMETER);
  ServiceInfo info;
  if (!ReadService(s->name, &info)) return FALSE;
  if (info.deletePending) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
  Key key = ServiceKey(s->name, KEY_SET_VALUE);
  if (!key) return FALSE;
  if (dwServiceType != SERVICE_NO_CHANGE) key.SetDword(u"Type", dwServiceType);
  if (dwStartType != SERVICE_NO_CHANGE) key.SetDword(u"Start", dwStartType);
  if (dwErrorControl != SERVICE_NO_CHANGE) key.SetDword(u"ErrorControl", dwErrorControl);
  if (lpBinaryPathName) key.SetString(u"ImagePath", lpBinaryPathName);
  if (lpServiceStartName) key.SetString(u"ObjectName", lpServiceStartName);
  if (lpDisplayName) key.SetString(u"DisplayName", lpDisplayName);
  if (lpDependencies) key.SetMultiSz(u"DependOnService", deps);
  return TRUE;
}

}  // extern "C"

// ---- The service program's side: the dispatcher, the control handler and
// the status it reports, all through the service's key and its control event.
namespace {

struct Dispatch {
  std::mutex lock;
  std::u16string name;  // the service this process runs; empty before the dispatcher found it
  LPHANDLER_FUNCTION_EX handlerEx = nullptr;
  LPHANDLER_FUNCTION handler = nullptr;
  LPVOID context = nullptr;
};

Dispatch& Me() {
  static auto* d = new Dispatch;  // the ServiceMain thread may outlive static destructors
  return *d;
}

SERVICE_STATUS_HANDLE StatusHandle() { return reinterpret_cast<SERVICE_STATUS_HANDLE>(&Me()); }

// The service the manager started this process for.
bool FindOwnService(ServiceInfo* out) {
  const DWORD self = GetCurrentProcessId();
  // The manager records the process once it has started it: while a service
  // is starting without its process yet, this may be that process.
  for (int attempt = 0; attempt < 100; ++attempt) {
    bool starting = false;
    for (auto& s : AllServices()) {
      if (s.pid == self && s.state != SERVICE_STOPPED) {
        *out = s;
        return true;
      }
      if (s.state == SERVICE_START_PENDING && s.pid == 0) starting = true;
    }
    if (!starting) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void Deliver(DWORD control) {
  LPHANDLER_FUNCTION_EX handlerEx;
  LPHANDLER_FUNCTION handler;
  LPVOID context;
  {
    std::lock_guard guard(Me().lock);
    handlerEx = Me().handlerEx;
    handler = Me().handler;
    context = Me().context;
  }
  if (handlerEx) handlerEx(control, 0, nullptr, context);
  else if (handler) handler(control);
}

}  // namespace

extern "C" {

BOOL WINAPI StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* table) {
  if (!table || !table[0].lpServiceName || !table[0].lpServiceProc) return Fail(ERROR_INVALID_PARAMETER);
  ServiceInfo service;
  if (!FindOwnService(&service)) return Fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  size_t entries = 0;
  while (table[entries].lpServiceName) ++entries;
  const SERVICE_TABLE_ENTRYW* entry = nullptr;
  for (size_t i = 0; i < entries && !entry; ++i)
    if (qvplat::EqualNoCase(table[i].lpServiceName, service.name)) entry = &table[i];
  // A program of one service may name it as it likes, as Windows lets it.
  if (!entry && entries == 1 && (service.type & SERVICE_WIN32_OWN_PROCESS)) entry = &table[0];
  if (!entry || !entry->lpServiceProc) return Fail(ERROR_SERVICE_NOT_IN_EXE);
  {
    std::lock_guard guard(Me().lock);
    Me().name = service.name;
  }
  Key key = ServiceKey(service.name);
  auto args = std::make_shared<std::vector<std::u16string>>();
  args->push_back(service.name);
  for (auto& a : key ? key.MultiSz(kArgsValue) : std::vector<std::u16string>{}) args->push_back(a);
  HANDLE control = CreateEventW(nullptr, FALSE, FALSE, ControlEventName(service.name).c_str());
  if (!control) return FALSE;
  LPSERVICE_MAIN_FUNCTIONW main = entry->lpServiceProc;
  auto mainEnded = std::make_shared<std::atomic<bool>>(false);
  std::thread mainThread([main, args, mainEnded] {
    std::vector<LPWSTR> argv;
    for (auto& a : *args) argv.push_back(a.data());
    main(static_cast<DWORD>(argv.size()), argv.data());
    mainEnded->store(true);
  });
  // Controls are delivered on this thread until the service has stopped.
  for (;;) {
    const DWORD wait = WaitForSingleObject(control, 100);
    ServiceInfo now;
    if (!ReadService(service.name, &now)) break;  // deleted under it
    if (wait == WAIT_OBJECT_0) {
      Key writable = ServiceKey(service.name, KEY_QUERY_VALUE | KEY_SET_VALUE);
      const DWORD code = writable ? writable.DwordOr(kControlValue, 0) : 0;
      if (writable) writable.SetDword(kControlValue, 0);
      if (code) Deliver(code);
      continue;
    }
    if (now.state == SERVICE_STOPPED) break;
  }
  CloseHandle(control);
  // ServiceMain returns once it has reported the stop; the program ends when
  // this returns, so its thread is given a few seconds to leave first.
  for (int i = 0; i < 100 && !mainEnded->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (mainEnded->load()) mainThread.join();
  else mainThread.detach();
  return TRUE;
}

SERVICE_STATUS_HANDLE WINAPI RegisterServiceCtrlHandlerExW(LPCWSTR name, LPHANDLER_FUNCTION_EX proc, LPVOID context) {
  std::lock_guard guard(Me().lock);
  if (!name || Me().name.empty() || !qvplat::EqualNoCase(name, Me().name)) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return nullptr;
  }
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Me().handlerEx = proc;
  Me().handler = nullptr;
  Me().context = context;
  return StatusHandle();
}

SERVICE_STATUS_HANDLE WINAPI RegisterServiceCtrlHandlerW(LPCWSTR name, LPHANDLER_FUNCTION proc) {
  std::lock_guard guard(Me().lock);
  if (!name || Me().name.empty() || !qvplat::EqualNoCase(name, Me().name)) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return nullptr;
  }
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Me().handler = proc;
  Me().handlerEx = nullptr;
  return StatusHandle();
}

BOOL WINAPI SetServiceStatus(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status) {
  std::u16string name;
  {
    std::lock_guard guard(Me().lock);
    name = Me().name;
  }
  if (handle != StatusHandle() || name.empty()) return Fail(ERROR_INVALID_HANDLE);
  if (!status || status->dwCurrentState < SERVICE_STOPPED || status->dwCurrentState > SERVICE_PAUSED)
    return Fail(ERROR_INVALID_DATA);
  Key key = ServiceKey(name, KEY_QUERY_VALUE | KEY_SET_VALUE);
  if (!key) return FALSE;
  WriteStatus(key, *status);
  if (status->dwCurrentState == SERVICE_STOPPED) {
    key.SetDword(kProcessValue, 0);
    if (key.DwordOr(kDeleteValue, 0)) DeleteNow(name);
  }
  return TRUE;
}

}  // extern "C"

namespace qvplat {

void SetServiceStopHandler(std::u16string_view service, ServiceStopHandler handler) {
  std::lock_guard guard(g_stopHandlersLock);
  for (auto& [name, h] : StopHandlers())
    if (EqualNoCase(name, service)) {
      h = handler;
      return;
    }
  StopHandlers().emplace_back(service, handler);
}

bool LayerServiceRunning(std::u16string_view service) {
  Key key = Key::Open(HKEY_LOCAL_MACHINE, KeyPath(service));
  // A machine whose service manager never ran the spooler has it running.
  if (EqualNoCase(service, u"Spooler")) return !key || key.DwordOr(kStateValue, SERVICE_RUNNING) == SERVICE_RUNNING;
  if (!key) return false;
  ServiceInfo info;
  return ReadService(service, &info) && info.state == SERVICE_RUNNING;
}

void WatchServiceStop(std::u16string_view service) {
  auto watch = std::make_shared<StopWatch>();
  watch->machine = MachineRoot().string();
  watch->service = std::u16string(service);
  {
    std::lock_guard guard(g_watchesLock);
    for (auto& w : Watches())
      if (w->machine == watch->machine && EqualNoCase(w->service, service)) return;
  }
  HANDLE notice = CreateEventW(nullptr, TRUE, FALSE, StopNoticeName(service).c_str());
  watch->quit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!notice || !watch->quit) {
    if (notice) CloseHandle(notice);
    if (watch->quit) CloseHandle(watch->quit);
    return;
  }
  {
    std::lock_guard guard(g_watchesLock);
    Watches().push_back(watch);
  }
  std::thread([watch, notice] {
    const HANDLE both[] = {notice, watch->quit};
    const DWORD woke = WaitForMultipleObjects(2, both, FALSE, INFINITE);
    CloseHandle(notice);
    {
      std::lock_guard guard(g_watchesLock);
      auto& watches = Watches();
      watches.erase(std::remove(watches.begin(), watches.end(), watch), watches.end());
    }
    // Another process stopped it: the handler runs here unless this process
    // ran it itself, the service runs again already or the machine is another.
    if (woke == WAIT_OBJECT_0 && !watch->ownStop && MachineRoot().string() == watch->machine &&
        !LayerServiceRunning(watch->service))
      if (auto handler = HandlerOf(watch->service)) handler();
    CloseHandle(watch->quit);
  }).detach();
}

void UnwatchServiceStop(std::u16string_view service) {
  std::lock_guard guard(g_watchesLock);
  const std::string machine = MachineRoot().string();
  for (auto& w : Watches())
    if (w->machine == machine && EqualNoCase(w->service, service)) SetEvent(w->quit);
}

}  // namespace qvplat
