// The PLI and QTL2 families' own data files: the PLI font substitution list,
// private environment, fax data and user information, the QTL2 stamps and the
// files of one QTL2 user setting.
//
// Loads take whole records only: a file that is not a whole number of
// records, or ends inside a text, is refused rather than written in part.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "convert.h"
#include "datafiles.h"
#include "internal.h"
#include "qvez/helpers.h"
#include "qvez/inst.h"
#include "windows.h"

namespace {

struct QpKey {
  HKEY key = nullptr;
  ~QpKey() {
    if (key) RegCloseKey(key);
  }
};

bool QpSetText(HKEY key, const char* name, const std::string& text) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

// The texts of a run of NUL-terminated texts; false when the last lacks its NUL.
bool QpTexts(const std::vector<BYTE>& bytes, size_t from, std::vector<std::string>* texts, size_t* end = nullptr) {
  size_t at = from;
  while (at < bytes.size()) {
    const void* nul = std::memchr(bytes.data() + at, 0, bytes.size() - at);
    if (!nul) return false;
    const size_t stop = static_cast<const BYTE*>(nul) - bytes.data();
    texts->emplace_back(reinterpret_cast<const char*>(bytes.data() + at), stop - at);
    at = stop + 1;
    if (end && texts->size() == 2) break;
  }
  if (end) *end = at;
  return true;
}

void QpAppend(std::vector<BYTE>* file, const std::vector<BYTE>& value) {
  // A text value with one terminator, whatever the value held.
  const std::string text(reinterpret_cast<const char*>(value.data()), value.size());
  const char* c = text.c_str();
  file->insert(file->end(), c, c + std::strlen(c) + 1);
}

}  // namespace

// ---- PLI, Windows 9x -----------------------------------------------------------------------------------

int CKZEzInst::SaveSubPLI_95(const char* printer, const char* folder) {
  QpKey key, sub;
  if (!KZEz_OpenRegPrinterDriverData(printer, &key.key)) return 0;
  KZEzStringList names;
  EnumValues(key.key, "sub", names);
  if (RegOpenKeyExA(key.key, "sub", 0, KEY_READ, &sub.key) != ERROR_SUCCESS) return 1;
  std::vector<BYTE> file;
  for (const std::string& name : names) {
    std::vector<BYTE> value;
    if (!qvez::ReadRegValue(sub.key, name.c_str(), &value) || value.empty()) return 0;
    file.insert(file.end(), name.begin(), name.end());
    file.push_back(0);
    QpAppend(&file, value);
  }
  if (file.empty()) return 1;
  return WriteDataFile(qvez::kFont, folder, file.data(), file.size());
}

int CKZEzInst::LoadSubPLI_95(const char* printer, const char* folder) {
  std::vector<BYTE> file;
  bool none = false;
  if (!ReadDataFile(qvez::kFont, folder, &file, &none)) return 0;
  if (none) return 1;
  QpKey key, sub;
  if (!KZEz_OpenRegPrinterDriverData(printer, &key.key)) return 0;
  std::vector<std::string> texts;
  if (!QpTexts(file, 0, &texts) || texts.size() % 2 != 0 ||
      RegCreateKeyExA(key.key, "sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub.key, nullptr) != ERROR_SUCCESS) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  for (size_t i = 0; i < texts.size(); i += 2)
    if (texts[i].size() > 255 || texts[i + 1].size() > 255 || !QpSetText(sub.key, texts[i].c_str(), texts[i + 1])) {
      SilentMessageBox(-1, nullptr);
      return 0;
    }
  return 1;
}

int CKZEzInst::SavePrivateEnvPLI_95(const char* printer, const char* folder, uint16_t version) {
  if (!folder && version < 460) return 1;
  QpKey key;
  if (!KZEz_OpenRegPrinterDriverData(printer, &key.key)) return 0;
  std::vector<BYTE> bytes;
  if (folder || version >= 500) {
    if (!qvez::ReadRegValue(key.key, "PrivateEnv", &bytes) || bytes.empty()) return 1;
  } else {
    DWORD fix = 0;
    qvez::ReadDword(key.key, "FAX_FIX", &fix);
    bytes.assign(38, 0);
    bytes[0] = fix ? 1 : 0;
  }
  return WriteDataFile(qvez::kPrivateEnv, folder, bytes.data(), bytes.size());
}

int CKZEzInst::LoadPrivateEnvPLI_95(const char* printer, const char* folder, uint16_t version) {
  std::vector<BYTE> bytes;
  bool none = false;
  if (!ReadDataFile(qvez::kPrivateEnv, folder, &bytes, &none)) return 0;
  if (none) return 1;
  if (!folder && version < 500) {
    if (bytes.size() < 18) {
      SilentMessageBox(-1, nullptr);
      return 0;
    }
    bytes[2] = bytes[3] = 0xFF;
    const bool early = (modelNo_ >= 1 && modelNo_ <= 8) || modelNo_ == 12;
    bytes[4] = early ? 0 : 1;
    bytes[5] = 0;
    std::memcpy(bytes.data() + 6, "UnknownUser", 12);
  }
  QpKey key;
  if (!KZEz_OpenRegPrinterDriverData(printer, &key.key) ||
      !qvez::WriteBinary(key.key, "PrivateEnv", bytes.data(), bytes.size())) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return 1;
}

int CKZEzInst::SaveFaxInfoPLI_95(const char* printer, const char* folder) {
  QpKey key;
  if (!KZEz_OpenRegPrinterDriverData(printer, &key.key)) return 0;
  std::vector<BYTE> bytes;
  if (!qvez::ReadRegValue(key.key, "FAX", &bytes) || bytes.empty()) return 1;
  return WriteDataFile(qvez::kFax, folder, bytes.data(), bytes.size());
}

int CKZEzInst::LoadFaxInfoPLI_95(const char* printer, const char* folder, uint16_t version) {
  if (!folder && version < 210) return 1;
  std::vector<BYTE> bytes;
  bool none = false;
  if (!ReadDataFile(qvez::kFax, folder, &bytes, &none)) return 0;
  if (none) return 1;
  if (!folder && version <= 215) {
    // The fax record of drivers 2.10 to 2.15 in the current layout.
    std::vector<BYTE> current(1655);
    qvez::CDevModeConverter::ConvertFaxInfo(bytes, qvez::CDevModeConverter::FaxLayout::kOldFax, current.data());
    bytes.swap(current);
  }
  QpKey key;
  if (!KZEz_OpenRegPrinterDriverData(printer, &key.key) ||
      !qvez::WriteBinary(key.key, "FAX", bytes.data(), bytes.size())) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return 1;
}

int CKZEzInst::SaveUserInfoPLI_95(const char* printer, const char* folder) {
  QpKey key;
  if (!KZEz_OpenRegPrinterDriverData(printer, &key.key)) return 0;
  DWORD count = 0;
  if (!qvez::ReadDword(key.key, "USERINFO_NUM", &count) || count == 0) return 1;
  std::vector<BYTE> bytes;
  if (!qvez::ReadRegValue(key.key, "USERINFO", &bytes) || bytes.size() != static_cast<size_t>(count) * 300) return 0;
  return WriteDataFile(qvez::kUserInfo, folder, bytes.data(), bytes.size());
}

int CKZEzInst::LoadUserInfoPLI_95(const char* printer, const char* folder) {
  std::vector<BYTE> bytes;
  bool none = false;
  if (!ReadDataFile(qvez::kUserInfo, folder, &bytes, &none)) return 0;
  if (none) return 1;
  QpKey key;
  if (bytes.size() % 300 != 0 || !KZEz_OpenRegPrinterDriverData(printer, &key.key) ||
      !qvez::WriteBinary(key.key, "USERINFO", bytes.data(), bytes.size()) ||
      !qvez::WriteDword(key.key, "USERINFO_NUM", static_cast<DWORD>(bytes.size() / 300))) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return 1;
}

// ---- PLI, NT family ------------------------------------------------------------------------------------

int CKZEzInst::SaveUserInfoPLI_NT(const char* printer, const char* folder, uint16_t version) {
  const std::string driver = GetDriverName(printer);
  if (driver.empty()) return 0;
  const HKEY root = !folder && version <= 223 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  QpKey key;
  if (RegOpenKeyExA(root, ("Software\\Quorvel\\" + driver).c_str(), 0, KEY_READ, &key.key) != ERROR_SUCCESS) return 1;
  DWORD size = 0;
  if (qvez::ReadDword(key.key, "TxsenderDataSize", &size)) {
    std::vector<BYTE> bytes;
    if (!qvez::ReadRegValue(key.key, "TxsenderData", &bytes) || bytes.size() != size) return 0;
    if (!WriteDataFile(qvez::kUserInfo, folder, bytes.data(), bytes.size())) return 0;
  }
  std::vector<BYTE> path, ver;
  if (!qvez::ReadRegValue(key.key, "FaxBookPath", &path) || path.size() > 260) return 1;
  std::vector<BYTE> file;
  QpAppend(&file, path);
  if (qvez::ReadRegValue(key.key, "Version", &ver) && ver.size() <= 64) QpAppend(&file, ver);
  return WriteDataFile(qvez::kUserInfo2, folder, file.data(), file.size());
}

int CKZEzInst::LoadUserInfoPLI_NT(const char* printer, const char* folder, const char* /*unused*/) {
  // Nothing kept is nothing to write, whatever the printer's driver.
  std::vector<BYTE> bytes;
  bool none = false;
  if (!ReadDataFile(qvez::kUserInfo, folder, &bytes, &none)) return 0;
  if (none) return 1;
  const std::string driver = GetDriverName(printer);
  if (driver.empty()) return 0;
  QpKey key;
  if (!KZEz_OpenRegKZDriver(HKEY_CURRENT_USER, driver.c_str(), &key.key) || !key.key ||
      !qvez::WriteBinary(key.key, "TxsenderData", bytes.data(), bytes.size()) ||
      !qvez::WriteDword(key.key, "TxsenderDataSize", static_cast<DWORD>(bytes.size()))) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return 1;
}

int CKZEzInst::LoadUserInfo2PLI_NT(const char* printer, const char* folder, const char* newVersion) {
  // Nothing kept is nothing to write, whatever the printer's driver.
  std::vector<BYTE> bytes;
  bool none = false;
  if (!ReadDataFile(qvez::kUserInfo2, folder, &bytes, &none)) return 0;
  if (none) return 1;
  const std::string driver = GetDriverName(printer);
  if (driver.empty()) return 0;
  std::vector<std::string> texts;
  QpKey key;
  if (!QpTexts(bytes, 0, &texts) || texts.empty() || texts.size() > 2 ||
      !KZEz_OpenRegKZDriver(HKEY_CURRENT_USER, driver.c_str(), &key.key) || !key.key ||
      !QpSetText(key.key, "FaxBookPath", texts[0])) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  const std::string version = folder ? (texts.size() > 1 ? texts[1] : "") : qvez::Text(newVersion);
  if ((folder ? texts.size() > 1 : newVersion != nullptr) && !QpSetText(key.key, "Version", version)) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return 1;
}

// ---- QTL2 stamps ---------------------------------------------------------------------------------------

int CKZEzInst::SaveStampsQTL2(const char* folder) {
  if (!folder) return 1;
  QpKey model, stamps;
  if (!KZEz_OpenRegQTL2Driver(modelName_, &model.key) || !model.key || !KZEz_IsExistRegKey(model.key, "Stamps"))
    return 1;
  if (RegOpenKeyExA(model.key, "Stamps", 0, KEY_READ, &stamps.key) != ERROR_SUCCESS) return 1;
  DWORD count = 0;
  if (!qvez::ReadDword(stamps.key, "RegStampNum", &count) || count == 0) return 1;
  std::vector<BYTE> first;
  if (!qvez::ReadRegValue(stamps.key, "RegStamp01", &first) || first.empty()) return 0;
  const uint32_t length = static_cast<uint32_t>(first.size());
  std::vector<BYTE> file(reinterpret_cast<const BYTE*>(&length), reinterpret_cast<const BYTE*>(&length) + 4);
  for (DWORD i = 1; i <= count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "RegStamp%02u", static_cast<unsigned>(i));
    std::vector<BYTE> value;
    // Each stamp is read back as one record length long.
    if (!qvez::ReadRegValue(stamps.key, name, &value) || value.size() != length) return 0;
    file.insert(file.end(), value.begin(), value.end());
  }
  return WriteDataFile(qvez::kStamps, folder, file.data(), file.size());
}

int CKZEzInst::LoadStampsQTL2(const char* folder) {
  std::vector<BYTE> file;
  bool none = false;
  if (!ReadDataFile(qvez::kStamps, folder, &file, &none)) return 0;
  if (none) return 1;
  uint32_t length = 0;
  if (file.size() >= 4) std::memcpy(&length, file.data(), 4);
  // The stamps after the length word: a length of 0, or a rest that is not
  // whole stamps, is refused.
  if (file.size() < 4 || length == 0 || (file.size() - 4) % length != 0) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  QpKey stamps;
  const std::string path = std::string(modelName_) + "\\Stamps";
  if (!KZEz_OpenRegQTL2Driver(path.c_str(), &stamps.key) || !stamps.key) return 0;
  if (!qvez::WriteDword(stamps.key, "RegStampNum", static_cast<DWORD>((file.size() - 4) / length))) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  unsigned n = 1;
  for (size_t at = 4; at < file.size(); at += length, ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "RegStamp%02u", n);
    if (!qvez::WriteBinary(stamps.key, name, file.data() + at, length)) {
      SilentMessageBox(-1, nullptr);
      return 0;
    }
  }
  return 1;
}

// ---- One QTL2 user setting's files -------------------------------------------------------------------

int CKZEzInst::SaveUserSettingQTL2(HKEY setting, int index, const char* folder) {
  std::vector<BYTE> file, value;
  for (const char* name : {"PrintName", "Comment"}) {
    if (!qvez::ReadRegValue(setting, name, &value)) return 0;
    QpAppend(&file, value);
  }
  DWORD readOnly = 0;
  if (!qvez::ReadDword(setting, "ReadOnly", &readOnly)) return 0;
  file.insert(file.end(), reinterpret_cast<const BYTE*>(&readOnly), reinterpret_cast<const BYTE*>(&readOnly) + 4);
  if (!qvez::WriteNamedFile(folder, "USERSETTING_%02d", index, file)) return 0;
  fileSizes_[28] = static_cast<uint32_t>(file.size());
  return 1;
}

int CKZEzInst::LoadUserSettingQTL2(HKEY setting, int index, const char* folder) {
  if (!fileSizes_[28]) return 1;
  std::vector<BYTE> file;
  std::vector<std::string> texts;
  size_t end = 0;
  if (!qvez::ReadNamedFile(folder, "USERSETTING_%02d", index, fileSizes_[28], &file) ||
      !QpTexts(file, 0, &texts, &end) || texts.size() != 2 || file.size() - end != 4) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  DWORD readOnly = 0;
  std::memcpy(&readOnly, file.data() + end, 4);
  if (!QpSetText(setting, "PrintName", texts[0]) || !QpSetText(setting, "Comment", texts[1]) ||
      !qvez::WriteDword(setting, "ReadOnly", readOnly)) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return 1;
}

int CKZEzInst::SaveUserValueQTL2(HKEY setting, int index, const char* folder, const char* value, const char* pattern,
                                 int slot) {
  std::vector<BYTE> bytes;
  if (!qvez::ReadRegValue(setting, value, &bytes) || bytes.empty()) return 1;
  if (!qvez::WriteNamedFile(folder, pattern, index, bytes)) return 0;
  fileSizes_[slot] = static_cast<uint32_t>(bytes.size());
  return 1;
}

int CKZEzInst::LoadUserValueQTL2(HKEY setting, int index, const char* folder, const char* value, const char* pattern,
                                 int slot) {
  if (!fileSizes_[slot]) return 1;
  std::vector<BYTE> bytes;
  if (!qvez::ReadNamedFile(folder, pattern, index, fileSizes_[slot], &bytes) ||
      !qvez::WriteBinary(setting, value, bytes.data(), bytes.size())) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return 1;
}

int CKZEzInst::SaveUserDefaultDevModeQTL2(HKEY s, int i, const char* f) {
  return SaveUserValueQTL2(s, i, f, "DevMode", "DEVMODE_%02d", 29);
}
int CKZEzInst::LoadUserDefaultDevModeQTL2(HKEY s, int i, const char* f) {
  return LoadUserValueQTL2(s, i, f, "DevMode", "DEVMODE_%02d", 29);
}
int CKZEzInst::SaveUserPrinterDataQTL2_NT(HKEY s, int i, const char* f) {
  return SaveUserValueQTL2(s, i, f, "PrinterData", "PRINTERDATA_%02d", 30);
}
int CKZEzInst::LoadUserPrinterDataQTL2_NT(HKEY s, int i, const char* f) {
  return LoadUserValueQTL2(s, i, f, "PrinterData", "PRINTERDATA_%02d", 30);
}

int CKZEzInst::SaveUserFontSubTableQTL2_95(HKEY setting, int index, const char* folder) {
  DWORD size = 0;
  if (!qvez::ReadDword(setting, "FontSubstTableNum", &size) || size == 0) return 1;
  std::vector<BYTE> bytes;
  if (!qvez::ReadRegValue(setting, "FontSubstTable", &bytes) || bytes.size() != size) return 0;
  if (!qvez::WriteNamedFile(folder, "FONT_%02d", index, bytes)) return 0;
  fileSizes_[31] = size;
  return 1;
}

int CKZEzInst::LoadUserFontSubTableQTL2_95(HKEY setting, int index, const char* folder) {
  if (!fileSizes_[31]) return 1;
  std::vector<BYTE> bytes;
  if (!qvez::ReadNamedFile(folder, "FONT_%02d", index, fileSizes_[31], &bytes) ||
      !qvez::WriteBinary(setting, "FontSubstTable", bytes.data(), bytes.size()) ||
      !qvez::WriteDword(setting, "FontSubstTableNum", fileSizes_[31])) {
    SilentMessageBox(-1, nullptr);
    return 0;
  }
  return 1;
}
