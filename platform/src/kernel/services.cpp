// The service control manager: services kept in the machine's registry,
// their states changed by the layer itself.
#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "computer_name.h"
#include "internal/kobject.h"
#include "qvplat/accounts.h"
#include "qvplat/text.h"
#include "registry/regkey.h"
#include "win/winsvc.h"

namespace {

using qvplat::regkey::Key;

constexpr char16_t kServicesKey[] = u"SYSTEM\\CurrentControlSet\\Services";
constexpr char16_t kStateValue[] = u"QvCurrentState";
constexpr char16_t kDeleteValue[] = u"QvDeletePending";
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
  std::u16string name, display;
  DWORD type = SERVICE_WIN32_OWN_PROCESS, start = SERVICE_DEMAND_START, state = SERVICE_STOPPED;
  std::vector<std::u16string> dependsOn;
  bool deletePending = false;
};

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
  return true;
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

// Starts `name` after what it depends on; an error number or 0.
DWORD Start(std::u16string_view name, std::set<std::u16string>& path, bool asDependency) {
  ServiceInfo s;
  if (!ReadService(name, &s)) return asDependency ? ERROR_SERVICE_DEPENDENCY_FAIL : ERROR_SERVICE_DOES_NOT_EXIST;
  if (s.deletePending) return ERROR_SERVICE_MARKED_FOR_DELETE;
  if (s.state == SERVICE_RUNNING) return asDependency ? 0 : ERROR_SERVICE_ALREADY_RUNNING;
  if (s.start == SERVICE_DISABLED) return asDependency ? ERROR_SERVICE_DEPENDENCY_FAIL : ERROR_SERVICE_DISABLED;
  if (!path.insert(qvplat::ToUpper(s.name)).second) return ERROR_CIRCULAR_DEPENDENCY;
  for (auto& d : s.dependsOn)
    if (DWORD e = Start(d, path, true)) return e == ERROR_CIRCULAR_DEPENDENCY ? e : ERROR_SERVICE_DEPENDENCY_FAIL;
  path.erase(qvplat::ToUpper(s.name));
  return SetState(s.name, SERVICE_RUNNING) ? 0 : GetLastError();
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

bool IsLocalMachine(LPCWSTR machine) {
  if (!machine || !*machine) return true;
  std::u16string_view m(machine);
  while (!m.empty() && m.front() == u'\\') m.remove_prefix(1);
  return qvplat::EqualNoCase(m, qvplat::NetBiosComputerName()) || m == u"." || qvplat::EqualNoCase(m, u"localhost");
}

}  // namespace

extern "C" {

SC_HANDLE WINAPI OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD dwDesiredAccess) {
  if (!IsLocalMachine(lpMachineName)) {
    SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return nullptr;
  }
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
  auto object = qvplat::ResolveHandle(hSCObject);
  if (!std::dynamic_pointer_cast<ManagerObject>(object) && !std::dynamic_pointer_cast<ServiceObject>(object))
    return Fail(ERROR_INVALID_HANDLE);
  qvplat::UnregisterHandle(hSCObject);
  return TRUE;
}

BOOL WINAPI QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus) {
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
  p.dwProcessId = 0;  // no program runs for it
  std::memcpy(lpBuffer, &p, sizeof p);
  return TRUE;
}

BOOL WINAPI StartServiceW(SC_HANDLE hService, DWORD, LPCWSTR*) {
  auto s = ResolveService(hService, SERVICE_START);
  if (!s) return FALSE;
  std::set<std::u16string> path;
  if (DWORD e = Start(s->name, path, false)) return Fail(e);
  return TRUE;
}

BOOL WINAPI StartServiceA(SC_HANDLE hService, DWORD, LPCSTR*) { return StartServiceW(hService, 0, nullptr); }

BOOL WINAPI ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) {
  const DWORD need = dwControl == SERVICE_CONTROL_STOP          ? SERVICE_STOP
                     : dwControl == SERVICE_CONTROL_INTERROGATE ? SERVICE_INTERROGATE
                     : dwControl >= 128                         ? SERVICE_USER_DEFINED_CONTROL
                                                                : SERVICE_PAUSE_CONTINUE;
  auto s = ResolveService(hService, need);
  if (!s) return FALSE;
  if (!lpServiceStatus) return Fail(ERROR_INVALID_PARAMETER);
  ServiceInfo info;
  if (!ReadService(s->name, &info)) return FALSE;
  *lpServiceStatus = StatusOf(info);
  if (info.state == SERVICE_STOPPED) return Fail(ERROR_SERVICE_NOT_ACTIVE);
  if (dwControl == SERVICE_CONTROL_INTERROGATE) return TRUE;
  if (dwControl != SERVICE_CONTROL_STOP) return Fail(ERROR_INVALID_SERVICE_CONTROL);
  if (!Dependents(info.name, SERVICE_ACTIVE).empty()) return Fail(ERROR_DEPENDENT_SERVICES_RUNNING);
  if (info.deletePending) {
    DeleteNow(info.name);
  } else if (!SetState(info.name, SERVICE_STOPPED)) {
    return FALSE;
  }
  info.state = SERVICE_STOPPED;
  *lpServiceStatus = StatusOf(info);
  return TRUE;
}

BOOL WINAPI EnumDependentServicesW(SC_HANDLE hService, DWORD dwServiceState, LPENUM_SERVICE_STATUSW lpServices,
                                   DWORD cbBufSize, LPDWORD pcbBytesNeeded, LPDWORD lpServicesReturned) {
  auto s = ResolveService(hService, SERVICE_ENUMERATE_DEPENDENTS);
  if (!s) return FALSE;
  if (dwServiceState == 0 || (dwServiceState & ~SERVICE_STATE_ALL)) return Fail(ERROR_INVALID_PARAMETER);
  auto found = Dependents(s->name, dwServiceState);
  return PackDependents<ENUM_SERVICE_STATUSW, char16_t>(found, lpServices, cbBufSize, pcbBytesNeeded,
                                                        lpServicesReturned, Same);
}

BOOL WINAPI EnumDependentServicesA(SC_HANDLE hService, DWORD dwServiceState, LPENUM_SERVICE_STATUSA lpServices,
                                   DWORD cbBufSize, LPDWORD pcbBytesNeeded, LPDWORD lpServicesReturned) {
  auto s = ResolveService(hService, SERVICE_ENUMERATE_DEPENDENTS);
  if (!s) return FALSE;
  if (dwServiceState == 0 || (dwServiceState & ~SERVICE_STATE_ALL)) return Fail(ERROR_INVALID_PARAMETER);
  auto found = Dependents(s->name, dwServiceState);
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
