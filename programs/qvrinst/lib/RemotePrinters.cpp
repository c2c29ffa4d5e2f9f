// The printer queues on a remote PC: free names for each chosen queue, the
// queue added through the PC's spooler by server name and shared, its
// colour profiles and plug-and-play data, the users' default printer, its
// default duplex and the colour models' data; the existing queues of an
// upgraded driver brought up to date.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "ColorModelData.h"
#include "HostNames.h"
#include "PathText.h"
#include "RemoteAccess.h"
#include "RemotePorts.h"
#include "win/devmode.h"

namespace qvrinst {
namespace {

const char kPrintersKey[] = "SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\";
const char kProfileUseKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM\\prtr";
const char kUserDevices[] = "\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Devices";
const char kUserWindows[] = "\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows";
constexpr size_t kPrinterLimit = 61, kShareLimit = 13;

bool SameName(const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

std::string Profile(const std::string& ini, const std::string& section, const std::string& key) {
  char value[260] = {};
  GetPrivateProfileStringA(section.c_str(), key.c_str(), "", value, sizeof value, ini.c_str());
  return value;
}

void Rename(char* field, size_t size, const std::string& chosen) {
  if (!SameName(field, chosen)) lstrcpynA(field, chosen.c_str(), static_cast<int>(size));
}

std::string MultiString(const std::vector<ColorProfileInfo>& profiles) {
  std::string list;
  for (const ColorProfileInfo& c : profiles) list += c.fileName + '\0';
  return list + '\0';
}

}  // namespace

int EditRemoteDevmode(const std::string& pc, const std::string& printer, bool printerLevel,
                      const std::function<bool(std::vector<BYTE>*)>& edit) {
  // The wide name the PC's spooler knows the printer by.
  const std::string full = pc + "\\" + printer;
  std::u16string wide(full.size() + 1, u'\0');
  const int n = MultiByteToWideChar(CP_OEMCP, 0, full.c_str(), -1, reinterpret_cast<LPWSTR>(wide.data()),
                                    static_cast<int>(wide.size()));
  if (n <= 0) return 0;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  if (!OpenPrinterW(reinterpret_cast<LPWSTR>(wide.data()), &h, &defaults)) return 0;
  const DWORD level = printerLevel ? 2 : 8;
  DWORD needed = 0;
  GetPrinterW(h, level, nullptr, 0, &needed);
  std::vector<BYTE> record(needed ? needed : 1);
  if (!needed || !GetPrinterW(h, level, record.data(), needed, &needed)) {
    ClosePrinter(h);
    return 0;
  }
  LPDEVMODEW given = printerLevel ? reinterpret_cast<PRINTER_INFO_2W*>(record.data())->pDevMode
                                  : reinterpret_cast<PRINTER_INFO_8W*>(record.data())->pDevMode;
  std::vector<BYTE> devmode;
  if (given) {
    devmode.assign(reinterpret_cast<const BYTE*>(given),
                   reinterpret_cast<const BYTE*>(given) + given->dmSize + given->dmDriverExtra);
  } else {
    // A queue whose driver gave it no settings yet: its public part alone.
    devmode.assign(sizeof(DEVMODEW), 0);
    auto* dm = reinterpret_cast<DEVMODEW*>(devmode.data());
    dm->dmSpecVersion = DM_SPECVERSION;
    dm->dmSize = sizeof(DEVMODEW);
    std::memcpy(dm->dmDeviceName, wide.data() + pc.size() + 1,
                std::min<size_t>(printer.size(), CCHDEVICENAME - 1) * sizeof(WCHAR));
  }
  if (!edit(&devmode)) {
    ClosePrinter(h);
    return 0;
  }
  BOOL written = FALSE;
  if (printerLevel) {
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(record.data());
    info->pDevMode = reinterpret_cast<LPDEVMODEW>(devmode.data());
    info->pSecurityDescriptor = nullptr;
    written = SetPrinterW(h, 2, record.data(), 0);
  } else {
    PRINTER_INFO_8W info{reinterpret_cast<LPDEVMODEW>(devmode.data())};
    written = SetPrinterW(h, 8, reinterpret_cast<LPBYTE>(&info), 0);
  }
  ClosePrinter(h);
  return written ? 1 : 0;
}

bool CRemotePrinterSetup::IsPrinterConfigured(int platformClass, int processorKind,
                                              const qvinst::LogicalPrinterInfo& record,
                                              const std::string& setupIniPath) {
  const std::string listed = Profile(setupIniPath, "Setting", "Printer");
  if (listed.empty()) return false;
  const std::string section = Profile(setupIniPath, "Setting", listed.substr(0, listed.find(',')));
  if (section.empty()) return false;
  const std::string pdl = Profile(setupIniPath, section, "PDL");
  if (pdl.empty()) return false;
  const char* cpu = processorKind == 1 ? "x86" : processorKind == 2 ? "x64" : nullptr;
  if (!cpu) return false;
  const int digit = platformClass == 4 ? 1 : platformClass;
  for (const std::string& key : SplitAtCommas(pdl)) {
    const std::string driver = Profile(setupIniPath, section, key);
    if (driver.empty()) return false;
    if (SameName(driver, record.driverName) &&
        !Profile(setupIniPath, section, key + cpu + std::to_string(digit)).empty())
      return true;
  }
  return false;
}

bool CRemotePrinterSetup::DriverHasLanguageMonitor(const std::string& pc, int platformClass, int processorKind,
                                                   const std::string& driver) {
  const char* base = "SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\";
  std::string key;
  if (platformClass == 2) key = std::string(base) + "Windows NT x86\\Drivers\\Version-2\\";
  else if (platformClass >= 3 && processorKind == 1) key = std::string(base) + "Windows NT x86\\Drivers\\Version-3\\";
  else if (platformClass >= 3 && processorKind == 2) key = std::string(base) + "Windows x64\\Drivers\\Version-3\\";
  else return false;
  char monitor[260] = {};
  CRemoteRegistry registry;
  return registry.GetValue(pc, kHiveLocalMachine, key + driver, "Monitor", monitor, sizeof monitor - 1, kTypeAny,
                           0) == 1 &&
         monitor[0];
}

int CRemotePrinterSetup::SetDefaultPrinterForUsers(const std::string& pc, const std::string& printer) {
  CRemoteRegistry registry;
  std::vector<std::string> users;
  if (!registry.ListSubkeys(pc, kHiveUsers, "", &users)) return -1;
  int count = 0;
  for (const std::string& user : users) {
    char devices[260] = {};
    const int read =
        registry.GetValue(pc, kHiveUsers, user + kUserDevices, printer, devices, sizeof devices - 1, kTypeAny, 0);
    if (read < 0) return -1;
    if (read == 0) continue;
    const std::string device = printer + "," + devices;
    if (registry.SetValue(pc, kHiveUsers, user + kUserWindows, "Device", kTypeSz, device.c_str(),
                          static_cast<DWORD>(device.size() + 1)) == 1)
      ++count;
  }
  return count;
}

int CRemotePrinterSetup::UpdatePnPData(const std::string& pc, const std::string& printer,
                                       const DriverPackage& package) {
  CRemoteRegistry registry;
  const std::string key = kPrintersKey + printer + "\\PnPData";
  for (auto [name, text] : {std::pair<const char*, const std::string*>{"HardwareID", &package.hardwareId},
                            {"Manufacturer", &package.manufacturer}, {"OEM URL", &package.oemUrl}}) {
    if (text->empty()) continue;
    char value[260] = {};
    const int read = registry.GetValue(pc, kHiveLocalMachine, key, name, value, sizeof value - 1, kTypeAny, 0);
    if (read < 0) return 0;
    if (read == 1 && SameName(value, *text)) continue;
    if (registry.SetValue(pc, kHiveLocalMachine, key, name, kTypeSz, text->c_str(),
                          static_cast<DWORD>(text->size() + 1)) != 1)
      return 0;
  }
  return 1;
}

int CRemotePrinterSetup::AddColorProfileUse(const std::string& pc, const std::vector<ColorProfileInfo>& profiles) {
  CRemoteRegistry registry;
  for (const ColorProfileInfo& c : profiles) {
    BYTE value[12] = {};
    const int read = registry.GetValue(pc, kHiveLocalMachine, kProfileUseKey, c.fileName, value, sizeof value, kTypeBinary,
                                       sizeof value);
    if (read < 0) return 0;
    if (read == 1) {
      ++value[0];
    } else {
      std::memcpy(value, c.values, sizeof value);
      value[0] = 1;
    }
    if (registry.SetValue(pc, kHiveLocalMachine, kProfileUseKey, c.fileName, kTypeBinary, value, sizeof value) != 1) return 0;
  }
  return 1;
}

int CRemotePrinterSetup::AssociateColorProfiles(const std::string& pc, int platformClass, int versionClass,
                                                const std::string& printer,
                                                const std::vector<ColorProfileInfo>& profiles) {
  if (platformClass < 3) return 0;
  if (!(versionClass == 4 && GetLocalOsKind() >= kLocalOsNt6) && !AddColorProfileUse(pc, profiles)) return 0;
  CRemoteRegistry registry;
  const std::string key = kPrintersKey + printer + "\\CopyFiles\\ICM";
  const std::string files = MultiString(profiles);
  if (registry.SetValue(pc, kHiveLocalMachine, key, "Directory", kTypeSz, "COLOR", 6) != 1 ||
      registry.SetValue(pc, kHiveLocalMachine, key, "Files", kTypeMultiSz, files.data(),
                        static_cast<DWORD>(files.size())) != 1 ||
      registry.SetValue(pc, kHiveLocalMachine, key, "Module", kTypeSz, "mscms.dll", 10) != 1)
    return 0;
  return SetIcmDefaults(pc, printer);
}

int CRemotePrinterSetup::SetIcmDefaults(const std::string& pc, const std::string& printer) {
  return EditRemoteDevmode(pc, printer, GetLocalOsKind() == kLocalOsNt4, [](std::vector<BYTE>* devmode) {
    auto* dm = reinterpret_cast<DEVMODEW*>(devmode->data());
    dm->dmICMMethod = 2;  // handled by the system
    dm->dmICMIntent = 1;  // saturation
    dm->dmFields |= DM_ICMMETHOD | DM_ICMINTENT;
    return true;
  });
}

int CRemotePrinterSetup::SetDuplexDefault(const std::string& pc, const std::string& printer, int duplexMode) {
  if (duplexMode == 0) return 1;
  const short duplex = duplexMode == 1 ? DMDUP_SIMPLEX : duplexMode == 3 ? DMDUP_HORIZONTAL : DMDUP_VERTICAL;
  return EditRemoteDevmode(pc, printer, GetLocalOsKind() == kLocalOsNt4, [duplex](std::vector<BYTE>* devmode) {
    auto* dm = reinterpret_cast<DEVMODEW*>(devmode->data());
    dm->dmDuplex = duplex;
    dm->dmFields |= DM_DUPLEX;
    return true;
  });
}

int CRemotePrinterSetup::RefreshPrintersOfDriver(const std::string& pc, int platformClass, int versionClass,
                                                 const DriverPackage& package) {
  CRemoteRegistry registry;
  std::vector<std::string> printers;
  if (!registry.ListSubkeys(pc, kHiveLocalMachine, kPrintersKey, &printers)) return 0;
  for (const std::string& p : printers) {
    char driver[260] = {};
    const int read = registry.GetValue(pc, kHiveLocalMachine, kPrintersKey + p, "Printer Driver", driver,
                                       sizeof driver - 1, kTypeAny, 0);
    if (read < 0) return 0;
    if (read == 0 || !SameName(driver, package.driverName)) continue;
    if (!UpdatePnPData(pc, p, package)) return 0;
    if (package.profiles.empty()) continue;
    const int icm = registry.KeyExists(pc, kHiveLocalMachine, kPrintersKey + p + "\\CopyFiles\\ICM");
    if (icm < 0) return 0;
    if (icm == 0 && !AssociateColorProfiles(pc, platformClass, versionClass, p, package.profiles)) return 0;
  }
  return 1;
}

int CRemotePrinterSetup::CreatePrinters(const std::string& pc, int processorKind, int platformClass,
                                        int versionClass, CRemotePrintInventory* inventory,
                                        const std::vector<DriverPackage>& drivers,
                                        std::vector<qvinst::LogicalPrinterInfo>* printers,
                                        const std::vector<qvinst::DiscoveredPrinterInfo>& models,
                                        const std::string& sourceFolder, const std::string& setupIniName,
                                        int duplexMode) {
  std::string ini = sourceFolder;
  AddTrailingBackslash(ini);
  ini += setupIniName;
  for (qvinst::LogicalPrinterInfo& record : *printers) {
    if (!record.install) continue;
    if (!IsPrinterConfigured(platformClass, processorKind, record, ini)) continue;
    if (record.foundIndex < 0 || static_cast<size_t>(record.foundIndex) >= models.size()) return 0;
    const qvinst::DiscoveredPrinterInfo& model = models[static_cast<size_t>(record.foundIndex)];
    const bool hadPrinters = !inventory->printers.empty();

    std::string name = MakeLimitedName(record.queueName, kPrinterLimit, 0, "", "", false);
    for (int number = 2; IsNameInList(name, inventory->printers) || IsNameInList(name, inventory->printShares);)
      name = MakeLimitedName(record.queueName, kPrinterLimit, number++, " (", ")", false);
    std::string share;
    if (record.share) {
      share = MakeLimitedName(record.shareName, kShareLimit, 0, "", "", false);
      for (int number = 2; IsNameInList(share, inventory->printers) || IsNameInList(share, inventory->shares);)
        share = MakeLimitedName(record.shareName, kShareLimit, number++, "(", ")", false);
    }
    Rename(record.queueName, sizeof record.queueName, name);
    if (record.share) Rename(record.shareName, sizeof record.shareName, share);

    std::string server = pc, port = model.portName, driver = record.driverName, processor = "WinPrint",
                type = "RAW";
    PRINTER_INFO_2A info{};
    info.pPrinterName = name.data();
    info.pPortName = port.data();
    info.pDriverName = driver.data();
    info.pPrintProcessor = processor.data();
    info.pDatatype = type.data();
    info.Priority = 1;
    info.Attributes = PRINTER_ATTRIBUTE_DO_COMPLETE_FIRST;
    if (DriverHasLanguageMonitor(pc, platformClass, processorKind, driver))
      info.Attributes |= PRINTER_ATTRIBUTE_ENABLE_BIDI;
    HANDLE h = AddPrinterA(server.data(), 2, reinterpret_cast<LPBYTE>(&info));
    if (!h) return 0;
    if (record.share) {
      info.Attributes |= PRINTER_ATTRIBUTE_SHARED;
      info.pShareName = share.data();
      if (!SetPrinterA(h, 2, reinterpret_cast<LPBYTE>(&info), 0)) {
        ClosePrinter(h);
        return 0;
      }
    }
    ClosePrinter(h);
    inventory->printers.push_back(name);
    if (record.share) {
      inventory->printShares.push_back(share);
      inventory->shares.push_back(share);
    }

    if (platformClass >= 3)
      for (const DriverPackage& p : drivers) {
        if (!SameName(p.driverName, driver) || p.osClass != platformClass || p.architecture != processorKind)
          continue;
        if (!p.profiles.empty() && !AssociateColorProfiles(pc, platformClass, versionClass, name, p.profiles))
          return 0;
        if (!UpdatePnPData(pc, name, p)) return 0;
      }
    if ((record.isDefault == 1 || !hadPrinters) && SetDefaultPrinterForUsers(pc, name) < 0) return 0;
    // The installation's default duplex, as the local installation gives its queues.
    if (record.driverKind != qvinst::kDriverFax && !SetDuplexDefault(pc, name, duplexMode)) return 0;
    if (record.driverKind == qvinst::kDriverMain || record.driverKind == qvinst::kDriverFax ||
        record.driverKind == qvinst::kDriverHostBased) {
      if (!ApplyModelOptions(pc, name, model.optionBits, model.modelName)) return 0;
      // Colour access belongs to the colour models of the table: a model
      // without a row (the suite's own) has none to switch on, whatever
      // mode its record asks, and its queue stays as its driver made it.
      if (record.colourMode != 1 && ColorModelTable::Built().RowOf(model.modelName) > 0 &&
          !ApplyColorAccess(pc, name, record, model.modelName))
        return 0;
    }
  }
  return 1;
}

}  // namespace qvrinst
