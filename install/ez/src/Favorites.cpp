// The favourites of a KOVA printer and the user settings of a QTL2 driver:
// counted, listed for the set-up disk, saved and restored; and a printer
// made again from its own settings.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "internal.h"
#include "qvez/helpers.h"
#include "qvez/inst.h"
#include "windows.h"

using qvez::Text;

namespace {

struct FavoriteLists {
  KZEzStringList files, userSettings;
  KZEzUIntArray sizes;
};
FavoriteLists& FavLists() {
  static FavoriteLists lists;
  return lists;
}

std::string FaJoin(const std::string& folder, const std::string& name) {
  char joined[MAX_PATH];
  return KZEz_PathCat(folder.c_str(), name.c_str(), joined) ? joined : "";
}

}  // namespace

int CKZEzInst::GetFavoriteNum(const char* printer, int* count) {
  FavLists().files.clear();
  FavLists().sizes.clear();
  *count = 0;
  if (!IsPFDriver(drvKind_)) return 1;
  HKEY key = nullptr;
  if (!KZEz_OpenRegPrnID(printer, &key) || !key) return 1;
  for (int n = 1;; ++n) {
    char sub[32];
    std::snprintf(sub, sizeof sub, "Favorite\\UserSel%02d", n);
    if (!KZEz_IsExistRegKey(key, sub)) {
      *count = n - 1;
      break;
    }
  }
  RegCloseKey(key);
  return 1;
}

int CKZEzInst::SaveFavorite(const char* printer, int index, const char* folder, KZEZ_FAVORITE_INFO* record) {
  std::memset(fileSizes_ + 25, 0, 3 * sizeof(uint32_t));
  // Nothing saved is nothing recorded: the record the caller stores says so.
  if (record) *record = KZEZ_FAVORITE_INFO{};
  HKEY key = nullptr;
  if (!KZEz_OpenRegPrnID(printer, &key) || !key) return 1;
  char sub[32];
  std::snprintf(sub, sizeof sub, "Favorite\\UserSel%02d", index + 1);
  HKEY favorite = nullptr;
  const bool exists = RegOpenKeyExA(key, sub, 0, KEY_ALL_ACCESS, &favorite) == ERROR_SUCCESS;
  RegCloseKey(key);
  if (!exists) return 1;
  const bool ok = SaveFavoriteSettingKOVA(favorite, index, folder) && SaveFavoriteDevModeKOVA(favorite, index, folder) &&
                  SaveFavoritePaperMarginKOVA(favorite, index, folder);
  RegCloseKey(favorite);
  if (!ok) return 0;
  if (record) std::memcpy(record, fileSizes_ + 25, sizeof *record);
  SetFavoriteFilesInfo(index);
  return 1;
}

int CKZEzInst::LoadFavorite(const char* printer, int index, const char* folder, const KZEZ_FAVORITE_INFO* record) {
  if (record) std::memcpy(fileSizes_ + 25, record, sizeof *record);
  HKEY key = nullptr;
  if (!KZEz_OpenRegPrnID(printer, &key) || !key) return 0;
  char sub[32];
  std::snprintf(sub, sizeof sub, "Favorite\\UserSel%02d", index + 1);
  HKEY favorite = nullptr;
  const bool opened =
      RegCreateKeyExA(key, sub, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &favorite, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  if (!opened) return 0;
  const bool ok = LoadFavoriteSettingKOVA(favorite, index, folder) && LoadFavoriteDevModeKOVA(favorite, index, folder) &&
                  LoadFavoritePaperMarginKOVA(favorite, index, folder);
  RegCloseKey(favorite);
  return ok ? 1 : 0;
}

void CKZEzInst::SetFavoriteFilesInfo(int index) {
  const char* patterns[] = {"FAVORITE_%02d", "DEVMODE_%02d", "PAPERMARGIN_%02d"};
  for (int i = 0; i < 3; ++i) {
    const uint32_t size = fileSizes_[25 + i];
    if (!size) continue;
    char name[32];
    std::snprintf(name, sizeof name, patterns[i], index + 1);
    FavLists().files.emplace_back(name);
    FavLists().sizes.push_back(static_cast<unsigned>(ByteToKiro(size)));
  }
}

void CKZEzInst::GetFavoriteFilesInfo(KZEzStringList** names, KZEzUIntArray** sizes) const {
  *names = &FavLists().files;
  *sizes = &FavLists().sizes;
}

int CKZEzInst::UserSettingVersion(bool fromMedia, char* version) {
  _KZPRTINS_INFO info;
  if (!GetDataSection(infPath_, modelName_, &info)) return 0;
  if (fromMedia) {
    std::string path = FaJoin(infFolder_, info.DriverFile), temp;
    if (!KZEz_IsExistFile(path.c_str())) {
      temp = CopyFiles(infFolder_, "", info.DriverFile.c_str(), nullptr);
      if (temp.empty()) return 0;
      path = temp;
    }
    const int ok = GetDriverVersion(path.c_str(), version);
    if (!temp.empty()) DeleteExistFile(temp.c_str());
    return ok;
  }
  char folder[MAX_PATH] = {};
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(folder), sizeof folder, &needed))
    return 0;
  std::string dir = folder;
  const size_t slash = dir.find_last_of('\\');
  const std::string last = slash == std::string::npos ? dir : dir.substr(slash + 1);
  if (osKind_ == kKzEzOsNt4) dir = FaJoin(dir, "2");
  else if (osKind_ == kKzEzOsNt5 && lstrcmpiA(last.c_str(), "color") != 0) dir = FaJoin(dir, "3");
  return GetDriverVersion(FaJoin(dir, info.DriverFile).c_str(), version);
}

int CKZEzInst::GetUserSettingNum(int* count) {
  *count = 0;
  FavLists().userSettings.clear();
  qvez::Lists().userFiles.clear();
  qvez::Lists().userSizes.clear();
  if (!IsQTL2Driver(drvKind_)) return 1;
  char version[MAX_PATH] = {};
  if (!UserSettingVersion(false, version)) return 0;
  const std::string path = std::string(modelName_) + "\\UserSetting\\" + version;
  HKEY key = nullptr;
  if (path.size() >= MAX_PATH || !KZEz_OpenRegQTL2Driver(path.c_str(), &key) || !key) return 0;
  for (DWORD i = 0;; ++i) {
    char name[MAX_PATH] = {};
    DWORD length = sizeof name - 1;
    if (RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    FavLists().userSettings.emplace_back(name);
  }
  RegCloseKey(key);
  SortStringList(FavLists().userSettings);
  *count = static_cast<int>(FavLists().userSettings.size());
  return 1;
}

int CKZEzInst::SaveUserSetting(int index, const char* folder, KZEZ_USERSETTING_INFO* record) {
  std::memset(fileSizes_ + 28, 0, 4 * sizeof(uint32_t));
  if (record) *record = KZEZ_USERSETTING_INFO{};
  char version[MAX_PATH] = {};
  if (!UserSettingVersion(false, version)) return 0;
  // An index the last count did not give names no user setting.
  if (index < 0 || static_cast<size_t>(index) >= FavLists().userSettings.size()) return 0;
  const std::string path = std::string(modelName_) + "\\UserSetting\\" + version + "\\" + FavLists().userSettings[index];
  HKEY key = nullptr;
  if (path.size() >= MAX_PATH || !KZEz_OpenRegQTL2Driver(path.c_str(), &key) || !key) return 1;
  const bool nt = KZEz_IsNtKind(osKind_);
  const bool ok = SaveUserSettingQTL2(key, index, folder) && SaveUserDefaultDevModeQTL2(key, index, folder) &&
                  (nt ? SaveUserPrinterDataQTL2_NT(key, index, folder) : SaveUserFontSubTableQTL2_95(key, index, folder));
  RegCloseKey(key);
  if (!ok) return 0;
  if (record) std::memcpy(record, fileSizes_ + 28, sizeof *record);
  SetUserFilesInfo(index);
  return 1;
}

int CKZEzInst::LoadUserSetting(int index, const char* folder, const KZEZ_USERSETTING_INFO* record) {
  if (record) std::memcpy(fileSizes_ + 28, record, sizeof *record);
  char version[MAX_PATH] = {};
  if (!UserSettingVersion(true, version)) return 0;
  char flag[16];
  std::snprintf(flag, sizeof flag, "flag%02d", index + 1);
  const std::string path = std::string(modelName_) + "\\UserSetting\\" + version + "\\" + flag;
  HKEY key = nullptr;
  if (path.size() >= MAX_PATH || !KZEz_OpenRegQTL2Driver(path.c_str(), &key) || !key) return 0;
  const bool nt = KZEz_IsNtKind(osKind_);
  const bool ok = LoadUserSettingQTL2(key, index, folder) && LoadUserDefaultDevModeQTL2(key, index, folder) &&
                  (nt ? LoadUserPrinterDataQTL2_NT(key, index, folder) : LoadUserFontSubTableQTL2_95(key, index, folder));
  RegCloseKey(key);
  return ok ? 1 : 0;
}

int CKZEzInst::RemakePrinter(const char* printer) {
  HANDLE handle = nullptr;
  PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterA(const_cast<char*>(printer), &handle, &all)) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  DWORD needed = 0;
  GetPrinterA(handle, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed ? needed : 1);
  if (!needed || !GetPrinterA(handle, 2, info.data(), needed, &needed)) {
    SilentMessageBox(-1, nullptr);
    ClosePrinter(handle);
    return 0;
  }
  char device[MAX_PATH] = {};
  GetProfileStringA("windows", "device", ",,,", device, sizeof device);
  if (char* comma = std::strchr(device, ',')) *comma = '\0';
  // The queue's settings are made a queue again under a stand-in name
  // first: when the spooler refuses them, the printer is still there.
  auto* i2 = reinterpret_cast<PRINTER_INFO_2A*>(info.data());
  const std::string name = Text(i2->pPrinterName);
  std::string stand = name + " (KZ$)";
  i2->pPrinterName = stand.data();
  std::string share = i2->pShareName ? i2->pShareName : "";
  const DWORD attributes = i2->Attributes;
  i2->Attributes &= ~static_cast<DWORD>(PRINTER_ATTRIBUTE_SHARED);
  HANDLE trial = AddPrinterA(nullptr, 2, info.data());
  if (!trial) {
    if (silent_) KZEz_SetExitCode(5);
    else KZEz_LastErrorMessageBox(nullptr);
    ClosePrinter(handle);
    return 0;
  }
  DeletePrinter(trial);
  ClosePrinter(trial);
  if (!DeletePrinter(handle)) {
    SilentMessageBox(-1, nullptr);
    ClosePrinter(handle);
    return 0;
  }
  ClosePrinter(handle);
  std::string original = name;
  i2->pPrinterName = original.data();
  i2->Attributes = attributes;
  i2->pShareName = share.empty() ? nullptr : share.data();
  HANDLE remade = AddPrinterA(nullptr, 2, info.data());
  if (!remade) {
    if (silent_) KZEz_SetExitCode(5);
    else KZEz_LastErrorMessageBox(nullptr);
    return 0;
  }
  ClosePrinter(remade);
  if (std::strcmp(device, Text(printer).c_str()) == 0) return SetDefaultPrinterKZ(printer) == 1;
  return 1;
}
