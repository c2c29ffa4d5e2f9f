// qvdrvsetup: the driver installer a driver package carries, as the updater
// starts it ("/s /oscode:<hex>", bit 8 the x64 environment, 4 the x86
// one). It installs the newer P7410 driver through the spooler for every
// queue of the driver, each keeping its name, port and settings, and writes
// its result files into its current folder: setup.log ([ResponseResult]
// ResultCode) and update.log ([Update] Reboot). qvdrvsetup.ini beside it
// ([Setup] ResultCode, Reboot, Install) chooses a failure, a restart or a
// success reported without installing.
#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "qvdrvinst/DriverInstall.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/environment.h"
#include "win/files.h"
#include "win/ini.h"
#include "win/shellapi.h"
#include "win/winspool.h"

namespace {

struct Queue {
  std::u16string name, port;
};

std::vector<Queue> QueuesOf(const std::u16string& driver) {
  std::vector<Queue> queues;
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  if (!needed) return queues;
  std::vector<BYTE> list(needed);
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, list.data(), needed, &needed, &count)) return queues;
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(list.data());
  for (DWORD i = 0; i < count; ++i)
    if (info[i].pDriverName && driver == info[i].pDriverName) queues.push_back({info[i].pPrinterName, info[i].pPortName});
  return queues;
}

std::u16string MonitorOf(const std::u16string& driver) {
  DWORD needed = 0, count = 0;
  EnumPrinterDriversW(nullptr, nullptr, 3, nullptr, 0, &needed, &count);
  std::vector<BYTE> list(needed ? needed : 1);
  if (!needed || !EnumPrinterDriversW(nullptr, nullptr, 3, list.data(), needed, &needed, &count)) return {};
  auto* info = reinterpret_cast<DRIVER_INFO_3W*>(list.data());
  for (DWORD i = 0; i < count; ++i)
    if (info[i].pName && driver == info[i].pName && info[i].pMonitorName) return info[i].pMonitorName;
  return {};
}

}  // namespace

int main() {
  char16_t here[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, here);
  const std::u16string folder = here;
  const std::u16string ini = folder + u"\\qvdrvsetup.ini";
  int result = static_cast<int>(GetPrivateProfileIntW(u"Setup", u"ResultCode", 0, ini.c_str()));
  const int reboot = static_cast<int>(GetPrivateProfileIntW(u"Setup", u"Reboot", 0, ini.c_str()));
  const bool install = GetPrivateProfileIntW(u"Setup", u"Install", 1, ini.c_str()) != 0;
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  unsigned environments = 0;
  bool silent = false;
  for (int i = 1; argv && i < argc; ++i) {
    const std::u16string a = argv[i];
    if (a == u"/s") silent = true;
    if (a.rfind(u"/oscode:", 0) == 0) environments = std::stoul(qvplat::ToUtf8(a.substr(8)), nullptr, 16);
  }
  if (argv) LocalFree(argv);
  if (!silent || !(environments & 8)) result = result ? result : 1;  // the P7410 driver is a 64-bit driver
  if (result == 0 && install) {
    try {
      std::error_code ec;
      const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
      const std::u16string driver = qvdrvinst::kDriverName;
      const std::u16string monitor = MonitorOf(driver);
      std::vector<Queue> queues = QueuesOf(driver);
      if (queues.empty()) queues.push_back({u"P7410", u"IP_127.0.0.1"});
      for (const Queue& q : queues) {
        qvdrvinst::InstallOptions options;
        options.dataDir = qvdrvinst::FindShippedData(self.parent_path());
        options.modules = qvdrvinst::BuiltDriverModules();
        options.modules.push_back(qvplat::ModuleOutputDir() / "qvdrvlang.so");
        options.printerName = q.name;
        options.portName = q.port;
        options.monitorName = monitor;
        qvdrvinst::InstallP7410(options);
      }
    } catch (const std::exception&) {
      result = 2;
    }
  }
  WritePrivateProfileStringW(u"ResponseResult", u"ResultCode", qvplat::FromUtf8(std::to_string(result)).c_str(),
                             (folder + u"\\setup.log").c_str());
  WritePrivateProfileStringW(u"Update", u"Reboot", qvplat::FromUtf8(std::to_string(reboot)).c_str(),
                             (folder + u"\\update.log").c_str());
  return result;
}
