// The NT 4.0 kernel-mode driver (variant "x862") updated by
// copying its files: newer files copied with the spooler stopped, a file in
// use replaced at the next restart, the driver registered at version 2.
#include <cstring>

#include "DriverUpdate.h"
#include "qvinst/ChildProcess.h"
#include "qvinst/InfFiles.h"
#include "qvinst/Services.h"
#include "qvinst/SystemKind.h"
#include "qvplat/pace.h"
#include "win/winspool.h"

namespace qvdrvupd {
namespace {

struct FileTarget {
  std::string name, folder;
};

std::string Trimmed(std::string s) {
  if (const size_t semi = s.find(';'); semi != std::string::npos) s.resize(semi);
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  s = s.substr(first, s.find_last_not_of(" \t") - first + 1);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

// A text split at its commas, every field kept (empty ones too) and trimmed.
std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    fields.push_back(Trimmed(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

// The driver's entry as the NT 4.0 route reads it. The data section is the
// install section's DataSection, else the third field of its
// CoreDriverSections, which is read from the Windows INF folder's
// ntprint.inf; an Include makes that folder's INF of that name the one to
// read it from. A LanguageMonitor value of a whole %name% is looked up in
// [Strings]; its fields are the monitor's name and file, a third field
// replacing the file. Without a data section the four values take their
// defaults. False when the INF names an INF to include that is no file name.
bool ReadNt4DriverInfo(const std::string& infPath, const std::string& install, const std::string& infFolder,
                       qvinst::DriverSetupInfo* info) {
  qvinst::DriverSetupInfo d;
  d.dataFile = qvinst::ReadInfValue(infPath, install, "DataFile", install);
  const std::string monitor =
      qvinst::ResolveInfString(qvinst::ReadInfValue(infPath, install, "LanguageMonitor"), infPath);
  if (!monitor.empty()) {
    const std::vector<std::string> parts = Fields(monitor);
    d.monitorName = parts[0];
    if (parts.size() >= 2) d.monitorFile = parts[1];
    if (parts.size() >= 3) d.monitorFile = parts[2];
  }
  std::string dataInf = infPath;
  std::string dataSection = qvinst::ReadInfValue(infPath, install, "DataSection");
  if (dataSection.empty()) {
    const std::string core = qvinst::ReadInfValue(infPath, install, "CoreDriverSections");
    if (!core.empty()) {
      const std::vector<std::string> fields = Fields(core);
      if (fields.size() >= 3) dataSection = fields[2];
      dataInf = infFolder + "\\ntprint.inf";
    }
  }
  const std::string include = qvinst::ReadInfValue(infPath, install, "Include");
  (void)qvinst::ReadInfValue(infPath, install, "Needs");
  if (!include.empty()) {
    const std::string first = Fields(include)[0];
    if (!qvinst::IsPlainFileName(first)) return false;
    dataInf = infFolder + "\\" + first;
  }
  // Without a data section the values are looked up in a section of no
  // name: they take their defaults.
  d.driverFile = qvinst::ReadInfValue(dataInf, dataSection, "DriverFile", install);
  d.helpFile = qvinst::ReadInfValue(dataInf, dataSection, "HelpFile");
  d.configFile = qvinst::ReadInfValue(dataInf, dataSection, "ConfigFile", d.driverFile);
  d.defaultDataType = qvinst::ReadInfValue(dataInf, dataSection, "DefaultDataType", "RAW");
  if (dataSection.empty()) {
    d.driverFile = install;
    d.helpFile.clear();
    d.configFile = install;
    d.defaultDataType = "RAW";
  }
  *info = d;
  return true;
}

qvinst::ServiceTimings Timings() {
  static qvplat::Pace pace(u"SOFTWARE\\Quorvel\\Driver Update");
  qvinst::ServiceTimings t;
  t.pace = &pace;
  t.startAttempts = 15;
  return t;
}

}  // namespace

int CDriverSetup::UpdateByFileCopy() {
  const qvinst::Expander expander = qvinst::Expander::kExpandTool;
  // Step 1: the folders and the INF.
  char folder[MAX_PATH] = {};
  DWORD needed = 0;
  char environment[] = "Windows NT x86";
  if (!GetPrinterDriverDirectoryA(nullptr, environment, 1, reinterpret_cast<LPBYTE>(folder), sizeof folder, &needed))
    return -3;
  const std::string driverFolder = folder, colourFolder = folder;
  char system[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryA(system, sizeof system);
  if (n == 0 || n >= sizeof system) return -3;
  const std::string systemFolder = system;
  if (!LocateInf(kVariant2)) return kNoInf;
  std::string sourceFolder;
  qvinst::SplitPath(infPath_, &sourceFolder, nullptr);

  // Step 2: the driver's entry.
  const std::vector<std::string> makers = qvinst::ReadInfKeys(infPath_, "Manufacturer");
  if (makers.empty()) return -3;
  const auto pieces = qvinst::SplitList(qvinst::ReadInfValue(infPath_, "Manufacturer", makers.front()), true);
  if (pieces.empty()) return -3;
  const std::string models = pieces.front();
  const std::string install = qvinst::GetInstallSection(infPath_, models, ini_.driverName);
  char windows[MAX_PATH] = {};
  const UINT w = GetWindowsDirectoryA(windows, sizeof windows);
  if (w == 0 || w >= sizeof windows) return -17;
  const std::string infFolder = std::string(windows) + "\\INF";
  qvinst::DriverSetupInfo info;
  if (install.empty() || !ReadNt4DriverInfo(infPath_, install, infFolder, &info)) return -3;

  // Step 3: the files and where each goes.
  const std::string copyFiles = qvinst::ReadInfValue(infPath_, install, "CopyFiles");
  if (copyFiles.empty()) return -5;
  std::vector<FileTarget> files;
  auto targetOf = [&](const std::string& name, const std::string& sectionFolder) {
    return SameName(name, info.monitorFile) ? systemFolder : sectionFolder;
  };
  for (const std::string& piece : qvinst::SplitList(copyFiles, true)) {
    if (piece.empty() || SameName(piece, "MONITOR")) continue;
    if (piece.front() == '@') {
      const std::string name = Trimmed(piece.substr(1));
      if (!qvinst::IsPlainFileName(name)) return -5;
      files.push_back({name, targetOf(name, driverFolder)});
      continue;
    }
    const UINT dirId = GetPrivateProfileIntA("DestinationDirs", piece.c_str(), 0, infPath_.c_str());
    const std::string sectionFolder = dirId == 11 ? systemFolder : dirId == 23 || dirId == 66003 ? colourFolder : driverFolder;
    char lines[1024] = {};
    GetPrivateProfileSectionA(piece.c_str(), lines, sizeof lines, infPath_.c_str());
    for (const char* p = lines; *p; p += std::strlen(p) + 1) {
      const std::string name = Trimmed(p);
      if (name.empty()) continue;
      if (!qvinst::IsPlainFileName(name)) return -5;
      files.push_back({name, targetOf(name, sectionFolder)});
    }
  }

  // Step 4: the spooler and its running dependents stop; whatever happens
  // next, they are started again (the route never leaves them stopped).
  std::vector<std::string> stopped;
  if (!qvinst::StopServices(qvinst::SpoolerAndDependents(), Timings(), &stopped)) return -7;
  int result = 0;
  auto finish = [&](int code) {
    const bool started = qvinst::StartServices(stopped, Timings());
    return code < 0 ? code : started ? code : -13;
  };

  // Step 5: what is to be copied now, and what is replaced at restart.
  NoteRenamesBefore();
  std::vector<FileTarget> now;
  for (const FileTarget& file : files) {
    bool copy = false;
    if (!qvinst::IsSourceNewer(sourceFolder, file.folder, file.name, false, info, qvinst::kEnvNt4, expander, &copy))
      return finish(-8);
    const std::string versionFolder = SameName(file.name, info.monitorFile) ? file.folder : file.folder + "\\2";
    const bool inTarget = qvinst::FileExists(file.folder + "\\" + file.name);
    if (inTarget && !copy) continue;
    if (copy && qvinst::FileExists(versionFolder + "\\" + file.name) &&
        !qvinst::IsFileWritable(versionFolder + "\\" + file.name)) {
      if (!qvinst::ReplaceAtRestartNt(sourceFolder, versionFolder, file.name, expander)) return finish(-8);
      result = kRestartPending;
      continue;
    }
    now.push_back(file);
  }
  // Step 6: the copies, expanded by EXPAND.
  for (const FileTarget& file : now)
    if (!qvinst::CopyCompressedFile(sourceFolder + "\\" + file.name, file.folder + "\\" + file.name, expander))
      return finish(-9);
  // Step 7: the data file once more, into the version folder.
  for (const FileTarget& file : now) {
    if (!SameName(file.name, info.dataFile)) continue;
    const std::string versionFolder = file.folder + "\\2";
    if (!qvinst::FolderExists(versionFolder)) break;
    bool copy = false;
    if (!qvinst::IsSourceNewer(sourceFolder, file.folder, file.name, false, info, qvinst::kEnvNt4, expander, &copy))
      return finish(-10);
    if (copy && !qvinst::CopyCompressedFile(sourceFolder + "\\" + file.name, versionFolder + "\\" + file.name, expander))
      return finish(-11);
    const std::string& data = info.dataFile;
    if (data.size() > 4 && SameName(data.substr(data.size() - 4), ".xpd")) {
      const std::string bxa = versionFolder + "\\" + data.substr(0, data.size() - 4) + ".bxa";
      if (qvinst::FileExists(bxa) && !DeleteFileA(bxa.c_str())) return finish(-12);
    }
    break;
  }
  // Step 8: the services again.
  if (finish(0) < 0) return -13;
  stopped.clear();

  // Step 9: the dependent files, as the INF names them.
  std::string dependents;
  for (const FileTarget& file : files)
    if (!SameName(file.folder, systemFolder)) dependents += file.name + '\0';
  dependents += '\0';
  if (dependents.size() > 2048) return -15;

  // Step 10: the language monitor when it is missing.
  if (!info.monitorName.empty()) {
    HKEY key = nullptr;
    const std::string path = "System\\CurrentControlSet\\Control\\Print\\Monitors\\" + info.monitorName;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
      RegCloseKey(key);
    } else {
      std::string name = info.monitorName, env = "Windows NT x86", file = info.monitorFile;
      MONITOR_INFO_2A monitor{name.data(), env.data(), file.data()};
      if (!AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&monitor))) return -14;
    }
  }

  // Step 11: the driver at version 2, tried twice.
  std::string name = ini_.driverName, env = "Windows NT x86", driver = info.driverFile, data = info.dataFile,
              config = info.configFile, help = info.helpFile, monitor = info.monitorName, datatype = info.defaultDataType;
  DRIVER_INFO_3A d{};
  d.cVersion = 2;
  d.pName = name.data();
  d.pEnvironment = env.data();
  d.pDriverPath = driver.data();
  d.pDataFile = data.data();
  d.pConfigFile = config.data();
  d.pHelpFile = help.empty() ? nullptr : help.data();
  d.pDependentFiles = dependents.data();
  d.pMonitorName = monitor.empty() ? nullptr : monitor.data();
  d.pDefaultDataType = datatype.data();
  if (!AddPrinterDriverA(nullptr, 3, reinterpret_cast<LPBYTE>(&d)) &&
      !AddPrinterDriverA(nullptr, 3, reinterpret_cast<LPBYTE>(&d)))
    return -15;

  // Step 12: the manufacturer and its web address.
  std::string maker = makers.front();
  if (maker.size() > 2 && maker.front() == '%' && maker.back() == '%') maker = qvinst::ResolveInfString(maker, infPath_);
  const std::string url = qvinst::ReadOemUrl(maker, infPath_);
  if (!maker.empty() && !url.empty() && !qvinst::WriteDriverVendorValues(qvinst::kEnvNt4, ini_.driverName, maker, url))
    result = -16;

  // Step 13: the INF into the Windows INF folder.
  std::string infName;
  qvinst::SplitPath(infPath_, nullptr, &infName);
  if (!qvinst::CopyCompressedFile(infPath_, infFolder + "\\" + infName, expander)) return -18;
  if (result == 0) result = RestartCheck();
  return result;
}

}  // namespace qvdrvupd
