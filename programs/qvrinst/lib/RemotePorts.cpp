#include "RemotePorts.h"

#include <windows.h>

#include <climits>
#include <cstring>

#include "HostNames.h"
#include "RemoteAccess.h"
#include "RemoteTcpIpPorts.h"

namespace qvrinst {
namespace {

const char kLocalPortsKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports";
const char kMonitorsKey[] = "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\";
constexpr size_t kPortLimit = 41;

// The longest start of `text` of whole characters within `bytes`.
size_t WholeCharacters(const std::string& text, size_t bytes) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t step = IsDBCSLeadByte(static_cast<BYTE>(text[i])) && i + 1 < text.size() ? 2 : 1;
    if (i + step > bytes) break;
    i += step;
  }
  return i;
}

// Whether one name starts the other, over the shorter length.
bool OneStartsTheOther(const std::string& a, const std::string& b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  return lstrcmpiA(a.substr(0, n).c_str(), b.substr(0, n).c_str()) == 0;
}

void Rename(qvinst::DiscoveredPrinterInfo* record, const std::string& name) {
  if (name != record->portName) lstrcpynA(record->portName, name.c_str(), sizeof record->portName);
}

}  // namespace

bool IsNameInList(const std::string& name, const std::vector<std::string>& list) {
  for (const std::string& entry : list)
    if (lstrcmpiA(entry.c_str(), name.c_str()) == 0) return true;
  return false;
}

std::string MakeLimitedName(const std::string& base, size_t limit, int number, const std::string& prefix,
                            const std::string& suffix, bool front) {
  const std::string decoration = number ? prefix + std::to_string(number) + suffix : std::string();
  std::string kept = base;
  if (base.size() + decoration.size() >= limit) {
    const size_t room = limit > decoration.size() + 1 ? limit - 1 - decoration.size() : 0;
    kept = base.substr(0, WholeCharacters(base, room));
  }
  return front ? decoration + kept : kept + decoration;
}

int StripZoneSuffix(char* address) {
  if (!address) return 0;
  if (char* zone = std::strchr(address, '%')) *zone = '\0';
  return 1;
}

int CDpuPorts::AddDpuPort(const std::string& pc, const std::string& monitor,
                          const qvinst::DiscoveredPrinterInfo& block, const std::string& port) {
  std::string key = kMonitorsKey + monitor;
  if (key.back() != '\\') key += '\\';
  key += "Ports";
  const char* target = block.hostName[0] ? block.hostName : block.ipAddress;
  CRemoteRegistry registry;
  if (!registry.SetValue(pc, kHiveLocalMachine, key, port, kTypeSz, target, static_cast<DWORD>(strlen(target) + 1)))
    return 0;
  const std::string settings = key + "\\" + port;
  const DWORD protocol = 3, serverPort = 9100;
  return registry.SetValue(pc, kHiveLocalMachine, settings, "Protocol", kTypeDword, &protocol, sizeof protocol) &&
                 registry.SetValue(pc, kHiveLocalMachine, settings, "PrtQName", kTypeSz, "", 1) &&
                 registry.SetValue(pc, kHiveLocalMachine, settings, "SvrPort", kTypeDword, &serverPort,
                                   sizeof serverPort)
             ? 1
             : 0;
}

int CRemotePrinterSetup::EnsureMonitorKeys(const std::string& pc, const std::string& monitor) {
  CRemoteRegistry registry;
  for (const char* sub : {"Config", "Ports"}) {
    const std::string key = kMonitorsKey + monitor + "\\" + sub;
    const int there = registry.KeyExists(pc, kHiveLocalMachine, key);
    if (there < 0) return 0;
    if (!there && !registry.SetValue(pc, kHiveLocalMachine, key, "", kTypeSz, nullptr, 0)) return 0;
  }
  return 1;
}

int CRemotePrinterSetup::InstallPortMonitor(const std::string& pc, int processorKind, const std::string& monitor,
                                            const std::string& module, const std::vector<std::string>& installed,
                                            bool monitorStep) {
  if (monitorStep && IsNameInList(monitor, installed)) return EnsureMonitorKeys(pc, monitor) ? 0 : -1;
  CRemoteRegistry registry;
  const std::string key = kMonitorsKey + monitor;
  if (!monitorStep && processorKind == 1) {
    const int there = registry.KeyExists(pc, kHiveLocalMachine, key);
    if (there < 0) return -1;
    if (there) {
      char driver[260] = {};
      if (registry.GetValue(pc, kHiveLocalMachine, key, "Driver", driver, sizeof driver - 1, kTypeAny, 0) != 1)
        return -1;
      if (lstrcmpiA(driver, module.c_str()) == 0) return 0;
      // The spooler reads a monitor's module when it starts: the value is
      // written with it stopped, and put back when it cannot start with the
      // new one; whatever was stopped is started again.
      CRemoteServices services;
      if (!services.StopAll(pc) || !registry.SetValue(pc, kHiveLocalMachine, key, "Driver", kTypeSz, module.c_str(),
                                                      static_cast<DWORD>(module.size() + 1))) {
        services.RestartStopped(pc);
        return -1;
      }
      if (services.RestartStopped(pc)) return 0;
      registry.SetValue(pc, kHiveLocalMachine, key, "Driver", kTypeSz, driver, 0);
      services.RestartStopped(pc);
      return -1;
    }
  }
  std::string server = pc, name = monitor, dll = module;
  std::string environment = processorKind == 2                         ? "Windows x64"
                            : processorKind == 1 && IsRunningUnderWow64() ? "Windows NT x86"
                                                                          : "";
  MONITOR_INFO_2A info{};
  info.pName = name.data();
  info.pEnvironment = environment.empty() ? nullptr : environment.data();
  info.pDLLName = dll.data();
  if (!AddMonitorA(server.data(), 2, reinterpret_cast<BYTE*>(&info)) && GetLastError() != 3006) return -1;
  if (monitorStep && !EnsureMonitorKeys(pc, monitor)) return -1;
  return 1;
}

int CRemotePrinterSetup::InstallPortMonitors(const std::string& pc, int processorKind, int platformClass,
                                             const std::vector<PortMonitorPackage>& monitors,
                                             std::vector<std::string>* installed) {
  for (const PortMonitorPackage& m : monitors) {
    if (m.osClass != platformClass || m.architecture != processorKind) continue;
    const int r = InstallPortMonitor(pc, processorKind, m.monitorName, m.monitorFile, *installed, true);
    if (r == -1) return 0;
    if (r == 1) installed->push_back(m.monitorName);
  }
  return 1;
}

int CRemotePrinterSetup::CreatePorts(const std::string& pc, int processorKind, int platformClass, int versionClass,
                                     std::vector<std::string>* ports,
                                     std::vector<qvinst::DiscoveredPrinterInfo>* models,
                                     const std::vector<PortMonitorPackage>& monitors) {
  const PortMonitorPackage* monitor = nullptr;
  for (const PortMonitorPackage& m : monitors)
    if (m.osClass == platformClass && m.architecture == processorKind) {
      monitor = &m;
      break;
    }
  CDpuPorts dpu;
  CRemoteTcpIpPorts tcpip;
  CRemoteRegistry registry;
  int count = 0;
  for (qvinst::DiscoveredPrinterInfo& record : *models) {
    if (!record.portName[0]) return -1;
    if (!record.selected) continue;
    const std::string port = record.portName;
    if (record.source == 2) {
      if (IsNameInList(port, *ports)) continue;
      if (!registry.SetValue(pc, kHiveLocalMachine, kLocalPortsKey, port, kTypeSz, "", 1)) return -1;
      ports->push_back(port);
      ++count;
    } else if (record.source == 1 && monitor) {
      // The monitor takes a port whose name starts another's for that one.
      std::string name = MakeLimitedName(port, kPortLimit, 0, "", "", true);
      for (int number = 2;;) {
        bool clash = false;
        for (const std::string& existing : *ports)
          if (!existing.empty() && OneStartsTheOther(name, existing)) {
            clash = true;
            break;
          }
        if (!clash) break;
        if (number == INT_MAX) return -1;
        name = MakeLimitedName(port, kPortLimit, number++, "(", ") ", true);
      }
      if (!dpu.AddDpuPort(pc, monitor->monitorName, record, name)) return -1;
      ports->push_back(name);
      Rename(&record, name);
      ++count;
    } else if (record.source == 1) {
      if (tcpip.Load(pc, versionClass) < 0) return -1;
      if (!record.addedByUser) StripZoneSuffix(record.ipAddress);
      std::string existing;
      if (tcpip.FindPort(record, &existing)) {
        Rename(&record, existing);
        continue;
      }
      std::string name = port;
      for (int number = 2; IsNameInList(name, *ports); ++number)
        name = MakeLimitedName(port, kPortLimit, number, "(", ") ", true);
      if (!tcpip.CreateLprPort(pc, versionClass, record, name)) return -1;
      ports->push_back(name);
      Rename(&record, name);
      ++count;
    }
  }
  return count;
}

}  // namespace qvrinst
