// The spooler's stop and start (qvinst/Services.h).
#include "qvinst/Services.h"

#include <algorithm>
#include <cstring>

#include "win/winspool.h"
#include "win/winsvc.h"

namespace qvinst {
namespace {

DWORD Wait(const ServiceTimings& t, DWORD ms) { return t.pace ? t.pace->Paced(ms) : ms; }

DWORD Hint(const ServiceTimings& t, DWORD hint) {
  if (hint == 0) return t.zeroHintMs;
  return std::min(hint, t.longestHintMs);
}

class Manager {
 public:
  Manager() : handle_(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)) {}
  ~Manager() {
    if (handle_) CloseServiceHandle(handle_);
  }
  SC_HANDLE get() const { return handle_; }

 private:
  SC_HANDLE handle_;
};

class Service {
 public:
  Service(SC_HANDLE manager, const std::string& name)
      : handle_(manager ? OpenServiceA(manager, name.c_str(), SERVICE_ALL_ACCESS) : nullptr) {}
  ~Service() {
    if (handle_) CloseServiceHandle(handle_);
  }
  SC_HANDLE get() const { return handle_; }

 private:
  SC_HANDLE handle_;
};

bool StopOne(SC_HANDLE manager, const std::string& name, const ServiceTimings& t) {
  Service service(manager, name);
  SERVICE_STATUS status{};
  if (!service.get() || !ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) return false;
  const DWORD start = GetTickCount();
  for (;;) {
    Sleep(Wait(t, Hint(t, status.dwWaitHint)));
    if (!QueryServiceStatus(service.get(), &status)) return false;
    if (status.dwCurrentState == SERVICE_STOPPED) return true;
    if (status.dwCurrentState != SERVICE_STOP_PENDING || GetTickCount() - start >= Wait(t, t.stopLimitMs)) return false;
  }
}

bool StartOne(SC_HANDLE manager, const std::string& name, const ServiceTimings& t) {
  Service service(manager, name);
  SERVICE_STATUS status{};
  if (!service.get() || !QueryServiceStatus(service.get(), &status)) return false;
  if (status.dwCurrentState == SERVICE_RUNNING) return true;
  if (!StartServiceA(service.get(), 0, nullptr)) return false;
  const DWORD start = GetTickCount();
  Sleep(Wait(t, t.settleMs));
  for (;;) {
    if (!QueryServiceStatus(service.get(), &status)) return false;
    if (status.dwCurrentState == SERVICE_RUNNING) return true;
    if (status.dwCurrentState != SERVICE_START_PENDING || GetTickCount() - start > Wait(t, t.startLimitMs)) return false;
    Sleep(Wait(t, Hint(t, status.dwWaitHint)));
  }
}

}  // namespace

std::vector<std::string> SpoolerAndDependents() {
  std::vector<std::string> list;
  Manager manager;
  Service spooler(manager.get(), "Spooler");
  if (spooler.get()) {
    DWORD needed = 0, count = 0;
    EnumDependentServicesA(spooler.get(), SERVICE_STATE_ALL, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed ? needed : 1);
    if (needed && EnumDependentServicesA(spooler.get(), SERVICE_STATE_ALL,
                                         reinterpret_cast<LPENUM_SERVICE_STATUSA>(buffer.data()), needed, &needed,
                                         &count)) {
      const auto* services = reinterpret_cast<const ENUM_SERVICE_STATUSA*>(buffer.data());
      for (DWORD i = 0; i < count; ++i)
        if (services[i].ServiceStatus.dwCurrentState != SERVICE_STOPPED) list.emplace_back(services[i].lpServiceName);
    }
  }
  list.emplace_back("Spooler");
  return list;
}

bool StopServices(const std::vector<std::string>& services, const ServiceTimings& timings,
                  std::vector<std::string>* stopped) {
  stopped->clear();
  Manager manager;
  for (const std::string& name : services) {
    if (!StopOne(manager.get(), name, timings)) {
      // Nothing stays stopped for a half-done stop: the print system of
      // every user of the machine depends on it.
      StartServices(*stopped, timings);
      stopped->clear();
      return false;
    }
    stopped->push_back(name);
  }
  return true;
}

bool StartServices(const std::vector<std::string>& services, const ServiceTimings& timings) {
  Manager manager;
  bool all = true;
  for (auto it = services.rbegin(); it != services.rend(); ++it) {
    bool started = false;
    for (int attempt = 0; attempt < std::max(1, timings.startAttempts) && !started; ++attempt)
      started = StartOne(manager.get(), *it, timings);
    all = all && started;
  }
  return all;
}

bool RestartSpooler(const ServiceTimings& timings) {
  return WithSpoolerStopped(timings, [] { return true; });
}

bool DriverListed(const std::string& driverName, const char* environment) {
  std::vector<char> env(environment, environment + std::strlen(environment) + 1);
  DWORD needed = 0, count = 0;
  EnumPrinterDriversA(nullptr, env.data(), 2, nullptr, 0, &needed, &count);
  if (!needed) return false;
  std::vector<BYTE> buffer(needed);
  if (!EnumPrinterDriversA(nullptr, env.data(), 2, buffer.data(), needed, &needed, &count)) return false;
  const auto* drivers = reinterpret_cast<const DRIVER_INFO_2A*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    if (drivers[i].pName && driverName == drivers[i].pName) return true;
  return false;
}

}  // namespace qvinst
