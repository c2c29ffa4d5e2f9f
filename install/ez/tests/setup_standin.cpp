// A set-up disk's installer standing in for the real one: from the disk it
// runs on (its own folder), it reads QVSETUP.INI through the core, installs
// the disk's driver, makes the port and the printer the INI names, makes it
// the default when the INI says so, and writes the saved properties back
// with LoadProperties, its records read in the sizes of the system that
// saved them (the INI's OS value). Exit codes: 0 done, 2 no INI, 3 the
// driver, 4 the port, 5 the printer, 6 the properties.
//
// The test disks carry stand-in driver files, which cannot give the new
// queue the per-user entry the P7410's own driver gives it when the spooler
// first tells it of the queue; with "--driver-entry" this host gives it in
// their place ("UserEntrySubPath", as the driver names it), where the queue
// has none.
#include <cstdio>
#include <cstring>
#include <string>

#include "qvez/helpers.h"
#include "qvez/ini.h"
#include "qvez/inst.h"
#include "qvez/model.h"
#include "qvplat/text.h"
#include "windows.h"

namespace {

std::string OwnFolder() {
  const std::u16string line = reinterpret_cast<const char16_t*>(GetCommandLineW());
  std::u16string self;
  if (!line.empty() && line[0] == u'"') self = line.substr(1, line.find(u'"', 1) - 1);
  else self = line.substr(0, line.find(u' '));
  const size_t slash = self.rfind(u'\\');
  return qvplat::ToAnsi(slash == std::u16string::npos ? u"." : self.substr(0, slash));
}

void GiveDriverEntry(const std::string& printer) {
  char entry[MAX_PATH] = {};
  if (KZEz_GetPrnIDReg(printer.c_str(), entry) && entry[0]) return;
  HANDLE h = nullptr;
  PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterA(const_cast<char*>(printer.c_str()), &h, &all)) return;
  const std::string path = "Software\\Quorvel\\Quorvel Print Driver Data\\" + printer + "\\entry";
  SetPrinterDataExA(h, "PrinterDriverData", "UserEntrySubPath", REG_SZ,
                    reinterpret_cast<BYTE*>(const_cast<char*>(path.c_str())), static_cast<DWORD>(path.size() + 1));
  ClosePrinter(h);
}

}  // namespace

// Says which step failed, on the standard error, and gives its code.
int Fail(int code, const char* step) {
  std::fprintf(stderr, "setup: %s failed (%d)\n", step, code);
  return code;
}

int main(int argc, char** argv) {
  const bool driverEntry = argc > 1 && std::strcmp(argv[1], "--driver-entry") == 0;
  const std::string disk = OwnFolder();
  KZEz_SetAppName("Setup");
  CKZEzIni ini;
  if (!ini.SetDriverPath(disk.c_str()) || !ini.IsExistIniFile()) return Fail(2, "QVSETUP.INI");
  const char* text = nullptr;
  auto read = [&](int (CKZEzIni::*get)(const char**)) {
    text = nullptr;
    return (ini.*get)(&text) && text ? std::string(text) : std::string();
  };
  const std::string driver = read(&CKZEzIni::GetDriver), printer = read(&CKZEzIni::GetPrinterName),
                    port = read(&CKZEzIni::GetPort), monitor = read(&CKZEzIni::GetPortMonitor),
                    comment = read(&CKZEzIni::GetComment);
  int choice = 0;
  ini.GetDefaultPrinterKZ(&choice);
  _KZEZ_FILESIZE_INFO sizes{};
  ini.GetFileSizeInfo(&sizes);

  CKZEzModel model;
  int modelNo = -1, kind = -1;
  if (model.GetModelNoByInfModel(driver.c_str(), &modelNo) != 0 || model.SetModel(modelNo) != 0 ||
      model.SetDriverType(0) != 0 ||
      model.GetDrvKind(&kind) != 0)
    return Fail(3, "the model");
  CKZEzInst inst;
  inst.SetSilentMode(1);
  // The records are read in the sizes of the system that saved them.
  int saver = -1;
  ini.GetSourceOsKind(&saver);
  inst.SetSourceOsKind(saver);
  const KZEzStringList models{driver};
  inst.SetSupportModelList(kind, &models);
  if (!inst.SetDriverPathIn(disk.c_str(), 1, nullptr)) return Fail(3, "the disk's driver");
  inst.GetModelNameList();
  if (!inst.SelectModelName(driver.c_str())) return Fail(3, "the disk's model");
  inst.SetDrvKind(kind);
  if (!inst.InstallDriver()) return Fail(3, "the driver's installation");
  // The port of the INI's monitor, a network port with the INI's TCP/IP settings.
  _KZEZ_TCPIP_INFO tcpip{};
  const bool network = ini.GetTcpipInfo(&tcpip, CKZEzInst::IsDPUMonitor(monitor.c_str()) != 0) != 0;
  if (!inst.IsExistPort(port.c_str()) &&
      !inst.AddPrinterPortAutomatic(nullptr, monitor.c_str(), port.c_str(), network ? &tcpip : nullptr))
    return Fail(4, "the port");
  if (!inst.CreatePrinter(printer.c_str(), port.c_str(), comment.c_str())) return Fail(5, "the printer");
  if (choice) inst.SetDefaultPrinterKZ(printer.c_str());
  if (driverEntry) GiveDriverEntry(printer);
  if (!inst.LoadProperties(printer.c_str(), disk.c_str(), &sizes)) return Fail(6, "the properties");
  return 0;
}
