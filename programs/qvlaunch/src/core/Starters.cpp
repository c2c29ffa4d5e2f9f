#include "Starters.h"

#include <algorithm>

#include "qvsrm.h"
#include "win/winspool_print.h"

namespace qvlaunch {

CSRMImpl::~CSRMImpl() {
  if (handle_ && close_) reinterpret_cast<PFN_CloseManager>(close_)(handle_);
  if (library_) FreeLibrary(library_);
}

int CSRMImpl::Bind() {
  // Only the system's copy: a QVSRM.DLL beside the program or in the
  // current folder is never loaded.
  library_ = LoadLibraryExW(u"QVSRM.DLL", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!library_) return -1;
  open_ = GetProcAddress(library_, "OpenManagerExW");
  close_ = GetProcAddress(library_, "CloseManager");
  get_ = GetProcAddress(library_, "GetPrinterStatusW");
  if (open_ && close_ && get_) return 0;
  FreeLibrary(library_);
  library_ = nullptr;
  open_ = close_ = get_ = nullptr;
  return -1;
}

bool CSRMImpl::Open(const std::u16string& printer) {
  if (!open_ || printer.empty()) return false;
  reinterpret_cast<PFN_OpenManagerExW>(open_)(printer.c_str(), nullptr, QVSRM_CLIENT_SELECTION_LIST, &handle_);
  return handle_ != 0;
}

DWORD CSRMImpl::Read(const char16_t* variable) {
  DWORD value = 0, size = sizeof value;
  if (handle_ && get_)
    reinterpret_cast<PFN_GetPrinterStatusW>(get_)(handle_, variable, &value, sizeof value, &size);
  return value;
}

namespace {

struct LocalPrinter {
  std::u16string name, driver, port;
};

std::vector<LocalPrinter> LocalPrinters() {
  std::vector<LocalPrinter> printers;
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  if (!needed) return printers;
  std::vector<BYTE> buffer(needed);
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count)) return printers;
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    printers.push_back({info[i].pPrinterName ? info[i].pPrinterName : u"",
                        info[i].pDriverName ? info[i].pDriverName : u"", info[i].pPortName ? info[i].pPortName : u""});
  return printers;
}


}  // namespace

std::vector<std::u16string> PrinterCandidates(int command) {
  std::vector<std::u16string> candidates;
  const char16_t* value = command == 1026 ? u"PSW" : command == 1028 ? u"TOOLPATH" : nullptr;
  if (!value) return candidates;
  const std::vector<std::u16string> keys = SubkeyNames(HKEY_LOCAL_MACHINE, kPrintersKey);
  for (const auto& p : LocalPrinters())
    if (Contains(keys, p.driver) && HasValue(HKEY_LOCAL_MACHINE, kStatusPrintersKey + p.driver, value))
      candidates.push_back(p.name);
  return candidates;
}

namespace {

bool ModelQualifies(int command, const std::u16string& key) {
  std::u16string value, path;
  if (command == 1032) {
    std::u16string model;
    if (!ReadText(HKEY_LOCAL_MACHINE, kPrintersKey + key, u"PrinterModel", model)) return false;
    const std::u16string guide = AppendPath(kGuideKey, model);
    return (ReadText(HKEY_LOCAL_MACHINE, guide, u"GUIDEPATH", path, 1040) ||
            ReadText(HKEY_LOCAL_MACHINE, guide, u"TROUBLESHOOTING_PATH", path, 1040)) &&
           FileExists(path);
  }
  std::u16string aio;
  if (!ReadText(HKEY_LOCAL_MACHINE, kPrintersKey + key, u"AIONAME", aio)) return false;
  return ReadText(HKEY_LOCAL_MACHINE, AppendPath(kAioKey, aio), command == 1034 ? u"VQANAME" : u"ZHLNAME", path, 1024,
                  KEY_WOW64_32KEY) &&
         FileExists(path);
}

}  // namespace

std::vector<std::u16string> ModelCandidates(int command) {
  std::vector<std::u16string> models;
  for (const auto& key : SubkeyNames(HKEY_LOCAL_MACHINE, kPrintersKey)) {
    std::u16string model;
    if (ModelQualifies(command, key) && ReadText(HKEY_LOCAL_MACHINE, kPrintersKey + key, u"PrinterModel", model) &&
        !Contains(models, model))
      models.push_back(model);
  }
  return models;
}

std::optional<std::u16string> FindLauncherPrinterKey(const std::u16string& model) {
  std::u16string value;
  for (const auto& key : SubkeyNames(HKEY_LOCAL_MACHINE, kPrintersKey))
    if (ReadText(HKEY_LOCAL_MACHINE, kPrintersKey + key, u"PrinterModel", value) && value == model) return key;
  return std::nullopt;
}

std::u16string Quoted(const std::u16string& path) {
  return !path.empty() && path[0] == u'"' ? path : u"\"" + path + u"\"";
}

namespace {

std::u16string Unquoted(const std::u16string& path) {
  if (path.size() >= 2 && path.front() == u'"' && path.back() == u'"') return path.substr(1, path.size() - 2);
  return path;
}

}  // namespace

std::optional<Start> StatusWindowStart(const std::u16string& printer) {
  std::u16string program;
  if (!ReadText(HKEY_LOCAL_MACHINE, kStatusKey, u"QVSTATPROV", program, 1040) || program.empty()) return std::nullopt;
  return Start{Unquoted(program), Quoted(program) + u" /P:" + printer};
}

std::optional<Start> ToolBoxStart(const std::u16string& printer) {
  for (const auto& p : LocalPrinters()) {
    if (p.name != printer) continue;
    std::u16string program;
    if (!ReadText(HKEY_LOCAL_MACHINE, kStatusPrintersKey + p.driver, u"TOOLPATH", program, 1040) || program.empty())
      return std::nullopt;
    return Start{Unquoted(program), Quoted(program) + u" /P:" + printer};
  }
  return std::nullopt;
}

std::optional<std::u16string> UpdaterPath() {
  std::u16string folder;
  if (!ReadText(HKEY_LOCAL_MACHINE, kStatusKey, u"DIRPATH", folder) || folder.empty()) return std::nullopt;
  // The status programs' folder, with or without its closing backslash; the
  // updater's folder is its sibling.
  while (!folder.empty() && folder.back() == u'\\') folder.pop_back();
  const size_t slash = folder.rfind(u'\\');
  if (slash == std::u16string::npos) return std::nullopt;
  return folder.substr(0, slash + 1) + u"Updater\\QVUPD.exe";
}

std::optional<std::u16string> TroubleshootingTarget(const std::u16string& model, bool* isTopic) {
  const std::u16string key = AppendPath(kGuideKey, model);
  HKEY open = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &open) != ERROR_SUCCESS) return std::nullopt;
  RegCloseKey(open);
  std::u16string path;
  if (ReadText(HKEY_LOCAL_MACHINE, key, u"GUIDEPATH", path, 1040)) {
    *isTopic = true;
    return path + u"::/ug_trbl_bsc.htm";
  }
  if (ReadText(HKEY_LOCAL_MACHINE, key, u"TROUBLESHOOTING_PATH", path, 1040)) {
    *isTopic = false;
    return path;
  }
  return std::nullopt;
}

std::optional<Start> AioToolStart(int command, const std::u16string& launcherKey) {
  std::u16string aio, program;
  if (!ReadText(HKEY_LOCAL_MACHINE, kPrintersKey + launcherKey, u"AIONAME", aio)) return std::nullopt;
  if (!ReadText(HKEY_LOCAL_MACHINE, AppendPath(kAioKey, aio), command == 1034 ? u"VQANAME" : u"ZHLNAME", program, 1024,
                KEY_WOW64_32KEY) ||
      program.empty())
    return std::nullopt;
  return Start{Unquoted(program), Quoted(program)};
}

std::optional<Start> ScanProgramStart() {
  std::u16string folder;
  if (!ReadText(HKEY_LOCAL_MACHINE, kPaperPortKey, u"MaxProgram", folder, 520, KEY_WOW64_32KEY)) return std::nullopt;
  const std::u16string program = AppendPath(folder, u"ppscandr.exe");
  if (!FileExists(program)) return std::nullopt;
  return Start{program, Quoted(program)};
}

bool StartProgram(const Start& start) {
  std::u16string line = start.commandLine;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(start.application.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

bool StatusConsoleRuns() { return FindWindowW(u"QVSTATPROVWndClass", u"Status Monitor Console") != nullptr; }

}  // namespace qvlaunch
