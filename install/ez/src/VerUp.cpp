// Whether the media's driver is newer than the installed one for the models
// of a driver kind, and a printer's settings kept in temporary files across
// the replacement of its driver.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "internal.h"
#include "qvez/helpers.h"
#include "qvez/inst.h"
#include "windows.h"

using qvez::Text;

namespace {

struct VerUpState {
  std::vector<std::unique_ptr<KZEzVersionUpRecord>> records;
  std::vector<std::string> printers;
  std::vector<std::string> installed;
};
VerUpState& State() {
  static VerUpState state;
  return state;
}

std::string VuJoin(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  char joined[MAX_PATH];
  return KZEz_PathCat(folder.c_str(), name.c_str(), joined) ? joined : "";
}

bool Contains(const KZEzStringList& list, const std::string& name) {
  for (const std::string& s : list)
    if (s == name) return true;
  return false;
}

// The installed drivers at level 2.
bool Drivers2(std::vector<BYTE>* buffer, DWORD* count) {
  DWORD needed = 0;
  *count = 0;
  EnumPrinterDriversA(nullptr, nullptr, 2, nullptr, 0, &needed, count);
  if (needed == 0) return false;
  buffer->assign(needed, 0);
  return EnumPrinterDriversA(nullptr, nullptr, 2, buffer->data(), needed, &needed, count) != FALSE;
}

// 1 media newer, 2 the same, 3 installed newer.
int Judge(const char* media, const char* installed) {
  if (lstrcmpiA(media, installed) == 0) return 2;
  const int c = CKZEzInst::CompareFileVersion(media, installed);
  return c > 0 ? 1 : c < 0 ? 3 : 2;
}

}  // namespace

int CKZEzInst::GetSourceDriverVersion(char* out) {
  if (!infPath_[0]) return 0;
  out[0] = '\0';
  std::string path;
  if (IsiDPFDriver(drvKind_)) {
    char name[MAX_PATH] = {};
    if (!GetSourceDriverFileName_iDPF(infPath_, modelName_, name)) return 0;
    path = VuJoin(infFolder_, name);
  } else {
    _KZPRTINS_INFO info;
    if (!GetDataSection(infPath_, modelName_, &info)) return 0;
    char sub[MAX_PATH] = {};
    GetSourceDisksSubPath(info.DriverFile.c_str(), infFolder_, sub);
    path = VuJoin(VuJoin(infFolder_, sub), info.DriverFile);
  }
  int has = 0;
  if (!CanIGetDriverVersion(path.c_str(), &has)) return 0;
  if (!has) return 1;
  return GetDriverVersion(path.c_str(), out);
}

std::string CKZEzInst::InstalledDriverFile(const DRIVER_INFO_2A& driver) {
  const std::string path = Text(driver.pDriverPath);
  if (!IsiDPFDriver(drvKind_)) return path;
  char name[MAX_PATH] = {};
  if (!GetInstallDriverFileName_iDPF(infPath_, modelName_, name)) return {};
  return VuJoin(path.substr(0, path.find_last_of('\\') == std::string::npos ? 0 : path.find_last_of('\\')), name);
}

int CKZEzInst::GetTargetDriverVersion(char* out) {
  if (!infPath_[0]) return 0;
  out[0] = '\0';
  std::vector<BYTE> buffer;
  DWORD count = 0;
  if (!Drivers2(&buffer, &count)) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  const auto* drivers = reinterpret_cast<const DRIVER_INFO_2A*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    if (std::strcmp(Text(drivers[i].pName).c_str(), modelName_) != 0 || !IsDriverInfoForThisOS(drivers[i].cVersion))
      continue;
    const std::string file = InstalledDriverFile(drivers[i]);
    int has = 0;
    if (file.empty() || !CanIGetDriverVersion(file.c_str(), &has)) return 0;
    char version[MAX_PATH] = {};
    if (has && GetDriverVersion(file.c_str(), version) && CompareFileVersion(out, version) < 0) std::strcpy(out, version);
  }
  return 1;
}

int CKZEzInst::GetDriverVersionForVerUp(char* media, char* installed) {
  if (!infPath_[0] || !GetSourceDriverVersion(media)) return 0;
  installed[0] = '\0';
  std::vector<BYTE> buffer;
  DWORD count = 0;
  if (!Drivers2(&buffer, &count)) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  KZEzStringList models;
  GetSupportModelList(drvKind_, models);
  char thisOs[MAX_PATH] = {}, otherOs[MAX_PATH] = {};
  bool lastRead = true;
  const auto* drivers = reinterpret_cast<const DRIVER_INFO_2A*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    if (!Contains(models, Text(drivers[i].pName))) continue;
    const std::string file = InstalledDriverFile(drivers[i]);
    int has = 0;
    if (file.empty() || !CanIGetDriverVersion(file.c_str(), &has)) return 0;
    if (!has) continue;
    char version[MAX_PATH] = {};
    lastRead = GetDriverVersion(file.c_str(), version);
    if (!version[0]) continue;
    char* best = IsDriverInfoForThisOS(drivers[i].cVersion) ? thisOs : otherOs;
    if (CompareFileVersion(best, version) < 0) std::strcpy(best, version);
  }
  std::strcpy(installed, thisOs[0] ? thisOs : otherOs);
  return lastRead;
}

int CKZEzInst::VerUpCandidates(int kind, const char* model, KZEzStringList* candidates, bool* usable) {
  *usable = true;
  candidates->clear();
  auto& installed = State().installed;
  installed.clear();
  DWORD needed = 0, count = 0;
  const BOOL none = EnumPrinterDriversA(nullptr, nullptr, 1, nullptr, 0, &needed, &count);
  if (needed) {
    std::vector<BYTE> buffer(needed);
    if (!EnumPrinterDriversA(nullptr, nullptr, 1, buffer.data(), needed, &needed, &count)) {
      SilentMessageBox(-1, nullptr);
      return 0;
    }
    const auto* d = reinterpret_cast<const DRIVER_INFO_1A*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) installed.emplace_back(Text(d[i].pName));
  } else if (!none) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  if (installed.empty()) return 1;
  KZEzStringList supported;
  GetSupportModelList(kind, supported);
  if (supported.empty()) return 1;
  if (!Contains(*GetModelNameList(), supported.front())) {
    *usable = false;
    return 1;
  }
  if (IsiDPFDriver(kind) && model) {
    if (Contains(installed, model) && Contains(supported, model)) candidates->emplace_back(model);
    return 1;
  }
  for (const std::string& name : installed)
    if (Contains(supported, name)) candidates->push_back(name);
  return 1;
}

int CKZEzInst::CheckVerUp(int kind, int* result, const char* model) {
  *result = 2;
  KZEzStringList candidates;
  bool usable = true;
  if (!VerUpCandidates(kind, model, &candidates, &usable)) return 0;
  if (!usable) return *result = 4, 1;
  char media[MAX_PATH] = {};
  KZEzStringList looked;
  bool newer = false;
  for (const std::string& candidate : candidates) {
    SelectModelName(candidate.c_str());
    if (!media[0] && !GetSourceDriverVersion(media)) return *result = 4, 1;
    char installed[MAX_PATH] = {};
    if (!GetTargetDriverVersion(installed)) return 0;
    const int judged = Judge(media, installed);
    // A newer media driver for any installed model is an update, whatever
    // the later candidates say.
    newer = newer || judged == 1;
    *result = newer ? 1 : judged;
    if (judged == 3) continue;
    KZEzStringList sources, folders, targets;
    if (!GetCopyFiles(infPath_, modelName_, sources, folders, targets)) return 0;
    for (const std::string& source : sources) {
      if (Contains(looked, source)) continue;
      looked.push_back(source);
      char sub[MAX_PATH] = {};
      GetSourceDisksSubPath(source.c_str(), infFolder_, sub);
      const std::string folder = VuJoin(infFolder_, sub);
      if (!KZEz_IsExistFile(VuJoin(folder, source).c_str()) &&
          !KZEz_IsExistFile(VuJoin(folder, KZEz_GetCompressedName(source.c_str())).c_str()))
        return *result = 4, 1;
    }
  }
  return 1;
}

int CKZEzInst::GetVerupModels(int kind, KZEzStringList* out) {
  KZEzStringList candidates;
  bool usable = true;
  if (!VerUpCandidates(kind, nullptr, &candidates, &usable)) return 0;
  if (!usable) return 1;
  char media[MAX_PATH] = {};
  for (const std::string& candidate : candidates) {
    SelectModelName(candidate.c_str());
    if (!media[0] && !GetSourceDriverVersion(media)) return 1;
    char installed[MAX_PATH] = {};
    if (!GetTargetDriverVersion(installed)) return 0;
    if (Judge(media, installed) == 1) out->push_back(candidate);
  }
  return 1;
}

int CKZEzInst::SavePropertiesForVerUp(const char* printer, const char* installedVersion, const char* /*unused*/) {
  std::memset(fileSizes_, 0, sizeof(_KZEZ_FILESIZE_INFO));
  auto record = std::make_unique<KZEzVersionUpRecord>();
  KZEzCurrentRecord() = record.get();
  const uint16_t word = VersionWord(Text(installedVersion).c_str());
  bool any = SaveDefaultDevMode(printer, nullptr) == 1;
  if (KZEz_IsNtKind(osKind_)) {
    any = (SavePrinterData(printer, nullptr) == 1) | any;
    any = (SaveFontSubTable_NT(printer, nullptr) == 1) | any;
    if (osKind_ == kKzEzOsNt5) any = (SaveDevModeUser(printer, nullptr) == 1) | any;
    any = (SaveUserInfoPLI_NT(printer, nullptr, word) == 1) | any;
  } else {
    any = (SaveSubPLI_95(printer, nullptr) == 1) | any;
    any = (SavePrivateEnvPLI_95(printer, nullptr, word) == 1) | any;
    any = (SaveFaxInfoPLI_95(printer, nullptr) == 1) | any;
    any = (SaveUserInfoPLI_95(printer, nullptr) == 1) | any;
  }
  // A record that keeps no file is none: nothing would come back.
  bool kept = false;
  for (int i = 0; i < 25; ++i) kept = kept || fileSizes_[i] != 0;
  if (!any || !kept) {
    KZEzCurrentRecord() = nullptr;
    return 0;
  }
  std::memcpy(record->sizes, fileSizes_, sizeof record->sizes);
  State().printers.emplace_back(Text(printer));
  State().records.push_back(std::move(record));
  return 1;
}

int CKZEzInst::LoadPropertiesForVerUp(const char* printer, const char* oldVersion, const char* newVersion) {
  KZEzCurrentRecord() = nullptr;
  auto& s = State();
  for (size_t i = 0; i < s.printers.size(); ++i)
    if (s.printers[i] == Text(printer)) {
      KZEzCurrentRecord() = s.records[i].get();
      break;
    }
  // Nothing kept for this printer: nothing to write back.
  if (!KZEzCurrentRecord()) return 0;
  if (!LoadDefaultDevMode(printer, nullptr, oldVersion, newVersion)) return 0;
  if (KZEz_IsNtKind(osKind_)) {
    if (osKind_ == kKzEzOsNt5 && !LoadDevModeUser(printer, nullptr, oldVersion, newVersion)) return 0;
    if (!LoadPrinterData(printer, nullptr, oldVersion, newVersion) || !LoadFontSubTable_NT(printer, nullptr) ||
        !LoadUserInfoPLI_NT(printer, nullptr, newVersion) || !LoadUserInfo2PLI_NT(printer, nullptr, newVersion))
      return 0;
  } else {
    const uint16_t word = VersionWord(Text(oldVersion).c_str());
    if (!LoadSubPLI_95(printer, nullptr) || !LoadPrivateEnvPLI_95(printer, nullptr, word) ||
        !LoadFaxInfoPLI_95(printer, nullptr, word) || !LoadUserInfoPLI_95(printer, nullptr))
      return 0;
  }
  return 1;
}

void CKZEzInst::DeleteTmpInfoForVerUp() {
  auto& s = State();
  for (const auto& record : s.records)
    for (const std::string& file : record->files)
      if (!file.empty()) DeleteFileA(file.c_str());
  s.records.clear();
  s.printers.clear();
  KZEzCurrentRecord() = nullptr;
}
