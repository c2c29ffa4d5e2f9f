// What the installation package lays out for the status programs and the
// supplies program, played as the package does it: files into their
// folders, the set-up's values into the registry trees the Parts give the
// set-up (12.110 for the status monitor, 28.103 for the reorder program),
// the console registered to start at log-on through its own option, the
// outside services' stand-ins. And what its uninstall takes away.
#include <filesystem>
#include <fstream>

#include "Scramble.h"
#include "StatusMonitorTree.h"
#include "StepStatus.h"
#include "StepTools.h"
#include "browser_standin.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/processes.h"
#include "win/registry.h"

namespace qvlife {

namespace fs = std::filesystem;

namespace {

constexpr char16_t kRunKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char16_t kStandIn[] = u"C:\\Program Files\\Quorvel\\Status Monitor\\qvstandin.exe";
constexpr char16_t kServiceTagBitmap[] = u"servicetag.bmp";

bool PutText(const std::u16string& key, const char16_t* name, const std::u16string& value) {
  HKEY k = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) != ERROR_SUCCESS)
    return false;
  const bool ok = !name || RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                          static_cast<DWORD>((value.size() + 1) * 2)) == ERROR_SUCCESS;
  RegCloseKey(k);
  return ok;
}

bool PutBytes(const std::u16string& key, const char16_t* name, DWORD type, const void* data, DWORD size) {
  HKEY k = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) != ERROR_SUCCESS)
    return false;
  const bool ok = RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
  RegCloseKey(k);
  return ok;
}

bool PutNumber(const std::u16string& key, const char16_t* name, DWORD value) {
  return PutBytes(key, name, REG_DWORD, &value, sizeof value);
}

// A file of the build (a module, a picture) copied to its place on the PC.
bool CopyIn(const fs::path& from, const std::u16string& to) {
  bool ok = false;
  const fs::path host = qvplat::ToHostPathForWriting(to, &ok);
  if (!ok) return false;
  std::error_code ec;
  fs::create_directories(host.parent_path(), ec);
  fs::copy_file(from, host, fs::copy_options::overwrite_existing, ec);
  return !ec;
}

void RemoveFolder(const std::u16string& folder) {
  bool ok = false;
  const fs::path host = qvplat::ToHostPathForWriting(folder, &ok);
  std::error_code ec;
  if (ok) fs::remove_all(host, ec);
}

// Runs a program of the PC to its end; its exit code (-1 when it did not start).
long RunOnPc(const std::u16string& commandLine) {
  std::u16string line = commandLine;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
  WaitForSingleObject(pi.hProcess, 60000);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<long>(code);
}

bool StartService(SC_HANDLE manager, const char16_t* name) {
  SC_HANDLE service = OpenServiceW(manager, name, SERVICE_START | SERVICE_QUERY_STATUS);
  if (!service) return false;
  SERVICE_STATUS status{};
  bool ok = QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_RUNNING;
  if (!ok) ok = StartServiceW(service, 0, nullptr) || GetLastError() == ERROR_SERVICE_ALREADY_RUNNING;
  CloseServiceHandle(service);
  return ok;
}

}  // namespace

bool LayOutStatusMonitor(Life& life, std::string* why) {
  const std::u16string folder = kStatusFolder, reorder = kReorderFolder;
  const fs::path built = life.paths().build;
  // The status monitor's folder.
  for (const auto& [file, program] : {std::pair{u"QVSTATPROV.EXE", "qvstatprov"}, {u"QVPRNLIST.EXE", "qvprnlist"}})
    if (!qvplat::InstallProgram((folder + file).c_str(), program)) {
      *why = "cannot install " + std::string(program) + " into the status monitor's folder";
      return false;
    }
  if (!CopyIn(built / "qvstatwin.so", folder + u"qvstatwin.dll")) {
    *why = "cannot copy the status window's library into the status monitor's folder";
    return false;
  }
  // Its tree: the folder, the console, the model with status support.
  const std::u16string model = std::u16string(qvstatus::kPrintersKey) + u"\\" + kDriver;
  bool ok = PutText(qvstatus::kTreeKey, u"DIRPATH", folder) &&
            PutText(qvstatus::kTreeKey, u"QVSTATPROV", folder + u"QVSTATPROV.EXE") &&
            PutText(model, u"DeviceName", u"Quorvel P7410") && PutText(model, u"PrinterModel", u"P7410") &&
            PutText(model, u"PSW", folder + u"qvstatwin.dll") && PutNumber(model, u"ADDFUNC", 0) &&
            PutText(model + u"\\" + qvstatus::kStatusVariablesKey, nullptr, u"");
  // The console at every log-on (the set-up's Run value).
  ok = ok && PutText(kRunKey, u"QVSTATPROV", u"\"" + folder + u"QVSTATPROV.EXE\"");
  // The maker's SNMP engine beside the driver, which the language monitor
  // reads a network printer's status with.
  ok = ok && CopyIn(built / "qvsnmpeng64.so", qvplat::SpoolDriversDir() + u"\\qvsnmpeng64.dll");
  // The supplies program's folder and its tree.
  ok = ok && qvplat::InstallProgram((reorder + u"QVSUPPLIES.EXE").c_str(), "qvsupplies") &&
       CopyIn(built / "qvsrres.so", reorder + u"qvsrres.dll") &&
       CopyIn(fs::path(QVLIFE_SUPPLIES_PICTURES) / "servicetag_p7410.bmp",
              reorder + kServiceTagBitmap);
  const std::u16string root = qvstatus::kReorderKey;
  ok = ok && PutText(root, u"EXE", reorder + u"QVSUPPLIES.EXE") && PutText(root, u"SetupDir", reorder) &&
       PutText(root, u"ResourceDLLName", u"qvsrres.dll") && PutText(root, u"CommonDir", reorder + u"PhoneList") &&
       PutText(root, u"PhoneNumberXmlFileName", u"quorvel_printers_supplies_phonelist.xml") &&
       PutText(root, u"URL01", kOrderSite) && PutNumber(root, u"URL01param", 1) && PutText(root, u"SelectedURL", u"URL01") &&
       PutNumber(root, u"WaitBrowserTime", 20000) && PutNumber(root, u"WaitBrowserTimeEndPage", 10000) &&
       PutNumber(root + u"\\LC", u"default", 0x409) && PutNumber(root + u"\\UILanguage", u"default", 1033) &&
       PutText(root + u"\\MD\\P7410", u"ModelNumber", u"7410") && PutText(root + u"\\MD\\P7410", u"ModelName", u"P7410") &&
       PutText(root + u"\\MD\\P7410", u"DriverName01", kDriver) &&
       PutText(root + u"\\MD\\P7410", u"ServiceTagBitmap", reorder + kServiceTagBitmap);
  // The phone list's download settings, scrambled as the package ships them
  // (the maker's servers, which the life's PC does not reach).
  const qvsupplies::ScrambleKeys keys;
  const std::string plain[] = {"http://support.quorvel.example/", "ftp.quorvel.example", "lists", "reorder", ""};
  for (int i = 0; ok && i < 5; ++i) {
    std::vector<uint8_t> block(260, 0);
    std::copy(plain[i].begin(), plain[i].end(), block.begin());
    const std::vector<uint8_t> scrambled = qvsupplies::ScrambleXData(block.data(), block.size(), i, keys);
    const std::u16string name = u"XDATA" + std::u16string(1, static_cast<char16_t>(u'0' + i));
    ok = PutBytes(root, name.c_str(), REG_BINARY, scrambled.data(), static_cast<DWORD>(scrambled.size()));
  }
  if (!ok) {
    *why = "cannot lay out the supplies program or write the set-up's values";
    return false;
  }
  // The two outside services the console waits on, started as the system
  // starts them at boot.
  if (!qvplat::InstallProgram(kStandIn, "qvstandin") || RunOnPc(std::u16string(u"\"") + kStandIn + u"\" install") != 0) {
    *why = "the status services' stand-ins do not register";
    return false;
  }
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  const bool started = manager && StartService(manager, u"QVSDB") && StartService(manager, u"QVPWD");
  if (manager) CloseServiceHandle(manager);
  if (!started) {
    *why = "the status services' stand-ins do not start";
    return false;
  }
  // The PC owner's web browser.
  if (!qvtest::InstallBrowser()) {
    *why = "the PC's web browser cannot be installed";
    return false;
  }
  life.Say("   the package laid out " + qvplat::ToUtf8(folder) + " and " + qvplat::ToUtf8(reorder) +
           " with their trees and started the status services");
  return true;
}

// Takes away the keys of `path` below `top` (a part of it) that hold
// nothing, deepest first, as the PC had none of them before.
void RemoveEmptyKeys(HKEY root, std::u16string path, const std::u16string& top) {
  while (path.size() > top.size()) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
      DWORD subkeys = 0, values = 0;
      const bool empty = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                                          nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                         subkeys == 0 && values == 0;
      RegCloseKey(key);
      if (!empty || RegDeleteKeyW(root, path.c_str()) != ERROR_SUCCESS) return;
    }
    path.resize(path.rfind(u'\\'));
  }
}

void TakeAwayStatusStore() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\QVSRM"); }

void TakeAwayStatusMonitor(Life& life) {
  // The language monitor reads a network printer's job table with the SNMP
  // engine the package put beside the driver, opening it at each look: the
  // package's uninstall waits for the owner's documents to leave the queues
  // first, or their ends would never be read and the jobs stay for good.
  if (!WaitUntil([] { return JobsLeft().empty(); }, std::chrono::seconds(90)))
    life.Say("   the queues still hold jobs as the status programs go: " + JobsLeft());
  if (SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT)) {
    for (const char16_t* name : {u"QVPWD", u"QVSDB"}) {
      SC_HANDLE service = OpenServiceW(manager, name, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE);
      if (!service) continue;
      SERVICE_STATUS status{};
      ControlService(service, SERVICE_CONTROL_STOP, &status);
      for (int i = 0; i < 200 && QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED; ++i)
        Sleep(50);
      DeleteService(service);
      CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
  }
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, qvstatus::kTreeKey);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, qvstatus::kReorderKey);
  // What the status manager kept of the printers' status.
  TakeAwayStatusStore();
  RegDeleteTreeW(HKEY_CURRENT_USER, qvstatus::kTreeKey);
  RegDeleteTreeW(HKEY_CURRENT_USER, qvstatus::kReorderKey);
  HKEY run = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_ALL_ACCESS, &run) == ERROR_SUCCESS) {
    RegDeleteValueW(run, u"QVSTATPROV");
    RegCloseKey(run);
  }
  bool mapped = false;
  const fs::path engine = qvplat::ToHostPathForWriting(qvplat::SpoolDriversDir() + u"\\qvsnmpeng64.dll", &mapped);
  std::error_code ec;
  if (mapped) fs::remove(engine, ec);
  RemoveFolder(kStatusFolder);
  RemoveFolder(kReorderFolder);
  // The browser the step brought, and what it wrote down.
  RemoveFolder(u"C:\\Program Files\\QvBrowser\\");
  RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\QvBrowser");
  RegDeleteTreeW(HKEY_CLASSES_ROOT, u"QvBrowserURL");
  RegDeleteTreeW(HKEY_CLASSES_ROOT, u"http");
  RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http");
  RemoveEmptyKeys(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations",
                  u"Software");
  RemoveEmptyKeys(HKEY_LOCAL_MACHINE, std::u16string(u"SOFTWARE\\") + (kRunKey + 9), u"SOFTWARE\\Microsoft");
}

}  // namespace qvlife
