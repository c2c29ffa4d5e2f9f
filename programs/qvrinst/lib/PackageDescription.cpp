// The driver and port-monitor packages completed from the media: the INF's
// file lists and driver data, and each file's uncompressed size, version
// and time, measured once per master procedure.
#include <windows.h>

#include <cstdlib>

#include "PathText.h"
#include "PrinterInf.h"
#include "RemoteFiles.h"
#include "RemoteSetupData.h"
#include "win/setupapi_inf.h"

namespace qvrinst {
namespace {

bool IsProfileName(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && lstrcmpiA(name.substr(dot).c_str(), ".ICM") == 0;
}

std::string Folder(const std::string& path) {
  std::string f = path;
  return AddTrailingBackslash(f);
}

}  // namespace

bool CRemoteSetupData::ReadDriverInfs(const std::string& setupFolder) {
  CPrinterInf inf;
  for (DriverPackage& package : drivers) {
    inf.Clear();
    std::string folder;
    if (!MediaFolder(setupFolder, package.driverFolder, &folder)) return false;
    const std::string infPath = Folder(folder) + package.infName;
    if (!IsPlainFile(infPath)) return false;
    if (inf.Load(infPath, package.architecture) != 1 || inf.IsUsable() != 1 || inf.infClass != "Printer") return false;
    const InfModelEntry* model = nullptr;
    for (const InfModelEntry& m : inf.models)
      if (lstrcmpiA(m.modelName.c_str(), package.driverName.c_str()) == 0) {
        model = &m;
        break;
      }
    if (!model) return false;
    package.files.clear();
    for (size_t i = 0; i < model->sourceNames.size() && i < model->targetNames.size(); ++i) {
      PackageFile file;
      if (!inf.GetSourceSubfolder(model->sourceNames[i], &file.sourcePath)) return false;
      file.sourceName = model->sourceNames[i];
      file.targetName = model->targetNames[i];
      package.files.push_back(std::move(file));
    }
    if (!package.remoteInfName.empty()) {
      PackageFile file;
      file.sourceName = file.targetName = package.infName;
      package.files.push_back(std::move(file));
    }
    package.driverName = model->modelName;
    package.driverFile = model->driverFile;
    package.configFile = model->configFile.empty() ? model->driverFile : model->configFile;
    package.dataFile = model->dataFile.empty() ? model->driverFile : model->dataFile;
    package.helpFile = model->helpFile;
    package.monitorName = model->languageMonitorName;
    package.monitorFile = model->languageMonitorFile;
    package.hardwareId = model->hardwareId;
    package.oemUrl = model->oemUrl;
    package.manufacturer = inf.manufacturer;
    package.provider = inf.provider;
    package.driverDate = FILETIME{};
    package.driverVersion = 0;
    if (!inf.driverVersion.empty()) ParseDriverVer(inf.driverVersion, &package.driverDate, &package.driverVersion);
    inf.Clear();
  }
  return true;
}

bool CRemoteSetupData::CollectPortMonitorFiles(const std::string& setupFolder, const std::string& tempFolder) {
  for (PortMonitorPackage& package : portMonitors)
    for (PackageFile& file : package.files) {
      std::string folder;
      if (!MediaFolder(setupFolder, file.sourcePath, &folder)) return false;
      const std::string name = file.targetName;
      if (!MeasureFile(Folder(folder), tempFolder, name, name, &file, nullptr)) return false;
    }
  return true;
}

bool CRemoteSetupData::CollectDriverFiles(const std::string& setupFolder, const std::string& tempFolder) {
  for (DriverPackage& package : drivers) {
    std::string driverFolder;
    if (!MediaFolder(setupFolder, package.driverFolder, &driverFolder)) return false;
    for (PackageFile& file : package.files) {
      std::string folder = Folder(driverFolder) + file.sourcePath;
      ColorProfileInfo profile;
      const std::string source = file.sourceName, target = file.targetName;
      if (!MeasureFile(Folder(folder), tempFolder, source, target, &file, &profile)) return false;
      if (IsProfileName(target)) package.profiles.push_back(profile);
    }
  }
  return true;
}

bool CRemoteSetupData::MeasureFile(const std::string& sourceFolder, const std::string& tempFolder,
                                   const std::string& sourceName, const std::string& targetName, PackageFile* file,
                                   ColorProfileInfo* profile) {
  const std::string found = FindSourceFile(sourceFolder + sourceName);
  if (found.empty()) return false;
  const std::string copy = Folder(tempFolder) + targetName;
  UINT kind = 0;
  if (SetupDecompressOrCopyFileA(found.c_str(), copy.c_str(), &kind) != NO_ERROR) return false;
  file->sourcePath = found;
  file->targetName = targetName;
  FileVersion version;
  GetFileVersionNumbers(copy, &version);
  file->versionHigh = version.high;
  file->versionLow = version.low;
  FILETIME written{};
  GetLastWriteFileTime(copy, &written);
  file->timeHigh = written.dwHighDateTime;
  file->timeLow = written.dwLowDateTime;
  file->size = GetFileSize(copy);
  if (profile && IsProfileName(targetName)) {
    if (!ReadIccDeviceIds(copy, profile->values)) return false;
    profile->fileName = targetName;
  }
  ForceDeleteFile(copy);
  return true;
}

std::string CRemoteSetupData::FindSourceFile(const std::string& path) {
  if (path.empty()) return {};
  if (IsPlainFile(path)) return path;
  std::string compressed = path;
  compressed.back() = '_';
  return IsPlainFile(compressed) ? compressed : std::string();
}

void CRemoteSetupData::ParseDriverVer(const std::string& text, FILETIME* date, uint64_t* version) {
  const std::string day = text.substr(0, text.find(','));
  SYSTEMTIME st{};
  st.wMonth = static_cast<WORD>(std::atoi(day.c_str()));
  const size_t first = day.find('/'), last = day.rfind('/');
  if (first != std::string::npos) st.wDay = static_cast<WORD>(std::atoi(day.c_str() + first + 1));
  if (last != std::string::npos) st.wYear = static_cast<WORD>(std::atoi(day.c_str() + last + 1));
  *date = FILETIME{};
  SystemTimeToFileTime(&st, date);
  const size_t comma = text.rfind(',');
  const std::string v = comma == std::string::npos ? std::string() : text.substr(comma + 1);
  uint32_t parts[4] = {0, 0, 0, 0};
  size_t at = 0;
  for (int i = 0; i < 4 && at <= v.size(); ++i) {
    parts[i] = static_cast<uint32_t>(std::atoi(v.c_str() + at));
    const size_t dot = v.find('.', at);
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  const uint64_t high = (parts[0] << 16) | (parts[1] & 0xFFFF);
  const uint64_t low = (parts[2] << 16) | (parts[3] & 0xFFFF);
  *version = high << 32 | low;
}

bool CRemoteSetupData::ReadIccDeviceIds(const std::string& path, uint32_t values[3]) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  values[0] = values[1] = values[2] = 0;
  SetFilePointer(h, 48, nullptr, FILE_BEGIN);
  DWORD got = 0;
  ReadFile(h, &values[1], 8, &got, nullptr);
  CloseHandle(h);
  return true;
}

uint32_t CRemoteSetupData::GetFileSize(const std::string& path) {
  WIN32_FIND_DATAA data{};
  HANDLE find = FindFirstFileA(path.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  FindClose(find);
  return data.nFileSizeLow;
}

}  // namespace qvrinst
