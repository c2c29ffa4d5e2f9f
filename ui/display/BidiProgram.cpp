#include "BidiProgram.h"

#include <vector>

#include "DeviceDescription.h"
#include "DeviceModelMgr.h"
#include "DriverInfo.h"
#include "DxdSingleton.h"
#include "KzText.h"
#include "UserRegistry.h"
#include "win/shellapi.h"
#include "win/winspool.h"

namespace Kzpf {
namespace {

constexpr DWORD kBidiPollingSeconds = 10;
// The status monitor's path as its installation records it, at most.
constexpr DWORD kProgramPathChars = MAX_PATH;

std::string Global(IDeviceModelMgr& manager, const char* key) {
  std::string value;
  if (FAILED(manager.GetGlobalAttribute(std::string(key), value))) value.clear();
  return value;
}

// A printer record of `level` (the two-call size protocol).
std::vector<BYTE> PrinterRecord(HANDLE printer, DWORD level) {
  DWORD needed = 0;
  GetPrinterW(printer, level, nullptr, 0, &needed);
  std::vector<BYTE> record(needed);
  if (needed == 0 || !GetPrinterW(printer, level, record.data(), needed, &needed)) record.clear();
  return record;
}

std::u16string Text(const WCHAR* text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

bool IsBareFileName(std::u16string_view name) {
  return !name.empty() && name.find_first_of(u"\\/:") == std::u16string_view::npos && name != u"." && name != u"..";
}

bool WriteText(HANDLE printer, const std::u16string& driverKey, const WCHAR* name, const std::string& utf8) {
  return WriteUserPrinterString(printer, driverKey, kPrinterBidiKey, name, Utf8ToWide(utf8));
}

// A text value of at most `maxChars` characters; a longer one is refused,
// never cut.
bool ReadBoundedText(HKEY key, const WCHAR* name, DWORD maxChars, std::u16string* out) {
  DWORD type = 0, bytes = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ || bytes == 0 ||
      bytes > maxChars * sizeof(WCHAR))
    return false;
  std::vector<WCHAR> text(bytes / sizeof(WCHAR) + 1, 0);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) != ERROR_SUCCESS)
    return false;
  text.back() = 0;
  out->assign(text.data());
  return !out->empty();
}

}  // namespace

std::u16string QuoteProgramArgument(std::u16string_view argument) {
  std::u16string quoted = u"\"";
  size_t backslashes = 0;
  for (const char16_t c : argument) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and the quote escaped; others
    // stand as they are.
    quoted.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, u'\\');
  return quoted + u"\"";
}

// ---- The Bidi program ------------------------------------------------------------

bool CBidiExe::Initialize(IDeviceModelMgr& manager) {
  printer_ = manager.GetPrinterHandle();
  if (printer_ == nullptr) return false;
  const std::vector<BYTE> record = PrinterRecord(printer_, 4);
  if (record.empty()) return false;
  printerName_ = Text(reinterpret_cast<const PRINTER_INFO_4W*>(record.data())->pPrinterName);
  if (printerName_.empty()) return false;
  std::u16string folder;
  try {
    CDeviceDescription_PlugIn_bin* description = CDXDSingleton::GetInstance()->GetDeviceDescription(printer_);
    if (description == nullptr) return false;
    folder = description->GetSourcePath();
  } catch (...) {
    return false;
  }
  // The program lies beside the description: a name with a folder of its
  // own would start something else.
  const std::u16string name = Utf8ToWide(Global(manager, "*BidiEXE:"));
  if (folder.empty() || !IsBareFileName(name)) return false;
  program_ = folder + name;
  return true;
}

std::u16string CBidiExe::Parameters(bool update) const {
  return QuoteProgramArgument(printerName_) + (update ? u" -u" : u"");
}

bool CBidiExe::Execute(bool update) {
  if (program_.empty()) return false;
  const std::u16string parameters = Parameters(update);
  const HINSTANCE result = ShellExecuteW(nullptr, nullptr, program_.c_str(), parameters.c_str(), nullptr, SW_SHOW);
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(result)) > 32;
}

bool WriteBidiSettings(HANDLE printer, IDeviceModelMgr& manager, DWORD pollingInterval) {
  if (printer == nullptr) return false;
  const std::u16string driverKey = GetDriverRegKeyPath(printer);
  if (driverKey.empty()) return false;
  struct Source {
    const WCHAR* name;
    const char* key;
    bool global;
  };
  static constexpr Source kTexts[] = {{u"DeviceAddress", "NetworkAddress", false},
                                      {u"SNMPCNString", "CommunityName", false},
                                      {u"DataFileName", "*BidiDAT:", true},
                                      {u"VantorFileName", "*DeviceDLL:", true}};
  for (const Source& source : kTexts) {
    std::string value;
    const HRESULT read = source.global ? manager.GetGlobalAttribute(std::string(source.key), value)
                                       : manager.GetValue(std::string(source.key), value);
    if (FAILED(read) || !WriteText(printer, driverKey, source.name, value)) return false;
  }
  const std::u16string help = FindDependentFile(printer, u".chm");
  const size_t slash = help.rfind(u'\\');
  if (help.empty() || slash == std::u16string::npos) return false;
  if (!WriteUserPrinterString(printer, driverKey, kPrinterBidiKey, u"HelpFileID", help.substr(slash + 1) + u",11250"))
    return false;
  return WriteUserPrinterDword(printer, driverKey, kPrinterBidiKey, u"PollingInterval", pollingInterval);
}

bool LaunchBidiProgram(IDeviceModelMgr& manager) {
  WriteBidiSettings(manager.GetPrinterHandle(), manager, kBidiPollingSeconds);
  CBidiExe program;
  return program.Initialize(manager) && program.Execute(false);
}

// ---- The local status monitor -------------------------------------------------------

bool IsFullDrivePath(std::u16string_view path) {
  const bool drive = path.size() > 3 && ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')) &&
                     path[1] == u':' && path[2] == u'\\';
  return drive && path.find(u"\\..\\") == std::u16string_view::npos && path.find_first_of(u"/\"") == std::u16string_view::npos;
}

bool LaunchLocalStatusMonitor(IDeviceModelMgr& manager) {
  const std::u16string key = Utf8ToWide(Global(manager, "*QAMRMonitorRegKey:"));
  const std::u16string printerPart = Utf8ToWide(Global(manager, "*QAMRMonitorRegPrn:"));
  const std::u16string valueName = Utf8ToWide(Global(manager, "*QAMRMonitorRegVal:"));
  if (key.empty() || valueName.empty()) return false;
  const std::vector<BYTE> record = PrinterRecord(manager.GetPrinterHandle(), 2);
  if (record.empty()) return false;
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(record.data());
  const std::u16string driver = Text(info->pDriverName), printer = Text(info->pPrinterName);
  if (driver.empty() || printer.empty()) return false;

  // The monitor knows the model: its key for the driver must be there.
  HKEY model = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (key + printerPart + driver).c_str(), 0, KEY_READ, &model) != ERROR_SUCCESS)
    return false;
  RegCloseKey(model);
  HKEY monitor = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &monitor) != ERROR_SUCCESS) return false;
  std::u16string program;
  const bool found = ReadBoundedText(monitor, valueName.c_str(), kProgramPathChars, &program);
  RegCloseKey(monitor);
  if (!found || !IsFullDrivePath(program)) return false;

  // The monitor takes the rest of its line after "/L:" as the printer's
  // name, spaces and all.
  std::u16string line = u"\"" + program + u"\" /L:" + printer;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOW;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace Kzpf
