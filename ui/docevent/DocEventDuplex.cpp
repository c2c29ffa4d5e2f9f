// The manual-duplex prompt: a printer that cannot turn its sheets prints
// the first sides, and the description's prompt program tells the user when
// and how to put the stack back. It learns the job, the language, the tray,
// the printer and the duplex mode from its command line.
#include <memory>
#include <string>
#include <vector>

#include "DataMgr.h"
#include "DocEvent.h"
#include "KzText.h"
#include "SettingsSession.h"
#include "ValueConversions.h"
#include "win/processes.h"
#include "win/winspool.h"

namespace Kzpf {

namespace {

// The drive and folder of the driver's first dependent file ("C:\...\3\").
std::string DependentFileFolder(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterDriverA(printer, nullptr, 3, nullptr, 0, &needed);
  if (needed == 0) return {};
  std::vector<BYTE> buffer(needed);
  if (!GetPrinterDriverA(printer, nullptr, 3, buffer.data(), needed, &needed)) return {};
  const auto* info = reinterpret_cast<const DRIVER_INFO_3A*>(buffer.data());
  if (info->pDependentFiles == nullptr) return {};
  const std::string first = info->pDependentFiles;
  const size_t slash = first.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : first.substr(0, slash + 1);
}

std::string PrinterName(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (needed == 0) return {};
  std::vector<BYTE> buffer(needed);
  if (!GetPrinterA(printer, 2, buffer.data(), needed, &needed)) return {};
  const auto* info = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
  return info->pPrinterName != nullptr ? std::string(info->pPrinterName) : std::string();
}

}  // namespace

BYTE CDocEvent::LaunchManualDuplexPrompt() {
  if (session_ == nullptr) return 255;
  IDeviceModelMgr& manager = session_->Manager();
  IDataMgr& data = session_->Data();
  std::string program = DependentFileFolder(printer_);
  std::string name;
  if (program.empty() || FAILED(manager.GetGlobalAttribute(std::string("*MDupPopupEXE:"), name)) || name.empty())
    return 255;
  program += name;

  std::string line = " /ID:" + IntToString(static_cast<int32_t>(jobId_));
  std::u16string libraries, locale;
  data.GetResourceDllName("String", libraries);
  data.LoadString(libraries, 8308, locale);
  line += " /LOCALE:" + WideToAnsi(locale);
  std::string bin, duplex, trays;
  manager.GetValue(std::string("InputBin"), bin);
  manager.GetValue(std::string("PrivateDuplex"), duplex);
  manager.GetValue(std::string("TrayComposition"), trays);
  line += bin == "Tray2" ? " /TRAY:3" : bin == "Bypass" ? " /TRAY:4" : " /TRAY:1";
  // The name goes as it is: the program takes the rest of the line as the
  // printer's name.
  const std::string printer = PrinterName(printer_);
  if (!printer.empty()) line += " /PNAME:" + printer;
  line += duplex == "DuplexLongEdgeManual" ? " /DUPLEX:2" : duplex == "DuplexShortEdgeManual" ? " /DUPLEX:3" : " /DUPLEX:1";
  line += trays == "2Tray" ? " /TRAYOPTION:1" : " /TRAYOPTION:0";

  const std::string quoted = program.find(' ') != std::string::npos ? "\"" + program + "\"" : program;
  std::unique_ptr<WCHAR[]> wide;
  if (MultiByteToWideAlloc((quoted + line).c_str(), GetDxdCodePage(&manager), &wide) == 0) return 255;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // The prompt runs on its own; the job does not wait for it, and a program
  // that does not start leaves the job as it is.
  if (CreateProcessW(nullptr, wide.get(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  return 1;
}

}  // namespace Kzpf
