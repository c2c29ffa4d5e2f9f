#include "UserRegistry.h"

#include <cstring>
#include <set>

#include "DriverInfo.h"
#include "KzText.h"

namespace Kzpf {
namespace {

constexpr DWORD kKeyNameChars = 255;        // subkey names, terminator included
constexpr DWORD kPrinterKeyNameChars = 260;  // printer keys below the driver key
constexpr DWORD kValueNameChars = 260;
constexpr DWORD kValueDataBytes = 33160;
constexpr DWORD kLocalPrinterBit = 0x40;  // PRINTER_ATTRIBUTE_LOCAL

// An open key of HKEY_CURRENT_USER for one scope.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  bool Open(const std::u16string& path, REGSAM access) {
    if (path.empty()) return false;  // never the root of HKEY_CURRENT_USER itself
    return RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, access, &key_) == ERROR_SUCCESS;
  }
  bool Create(const std::u16string& path) {
    if (path.empty()) return false;
    return RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                           nullptr, &key_, nullptr) == ERROR_SUCCESS;
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// Type and bytes of a value; a value that grows between the size query and
// the read is asked for again.
bool ReadValue(HKEY key, const WCHAR* name, DWORD* type, std::vector<BYTE>* data) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, type, nullptr, &size) != ERROR_SUCCESS) return false;
    data->assign(size, 0);
    if (size == 0) return true;
    LSTATUS rc = RegQueryValueExW(key, name, nullptr, type, data->data(), &size);
    if (rc == ERROR_SUCCESS) {
      data->resize(size);
      return true;
    }
    if (rc != ERROR_MORE_DATA) return false;
  }
  return false;
}

std::u16string TextOf(const BYTE* data, size_t bytes) {
  std::u16string text(bytes / sizeof(char16_t), u'\0');
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * sizeof(char16_t));
  size_t nul = text.find(u'\0');
  if (nul != std::u16string::npos) text.resize(nul);
  return text;
}

bool Write(const std::u16string& path, const WCHAR* name, DWORD type, const void* data, DWORD size) {
  Key key;
  if (!key.Create(path)) return false;
  static const BYTE empty = 0;
  const BYTE* bytes = data != nullptr ? static_cast<const BYTE*>(data) : &empty;
  return RegSetValueExW(key.get(), name, 0, type, bytes, size) == ERROR_SUCCESS;
}

// The subkey names of an open key, each fitting `chars` (terminator included).
void AppendSubkeys(HKEY key, DWORD chars, WideList* out) {
  std::u16string name(chars, u'\0');
  for (DWORD i = 0;; ++i) {
    DWORD length = chars;
    if (RegEnumKeyExW(key, i, name.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out->emplace_back(name.data(), length);
  }
}

// printer key + "\" + subkey, or the printer key for an empty subkey.
bool PrinterSubkeyPath(HANDLE printer, const std::u16string& driverKey, const WCHAR* subkey, std::u16string* path,
                       std::u16string* printerKey) {
  if (!GetPrinterRegKeyPath(printer, driverKey, printerKey)) return false;
  *path = *printerKey;
  if (subkey != nullptr && *subkey != u'\0') path->append(u"\\").append(subkey);
  return true;
}

// The path of printer key + subkey, for a read.
bool ForReading(HANDLE printer, const std::u16string& driverKey, const WCHAR* subkey, std::u16string* path) {
  std::u16string printerKey;
  return PrinterSubkeyPath(printer, driverKey, subkey, path, &printerKey);
}

// The same for a write, with the printer key made first.
bool ForWriting(HANDLE printer, const std::u16string& driverKey, const WCHAR* subkey, std::u16string* path) {
  std::u16string printerKey;
  return PrinterSubkeyPath(printer, driverKey, subkey, path, &printerKey) &&
         EnsureUserPrinterKey(printer, driverKey, printerKey);
}

// A name that addresses exactly one subkey. The enumerations give no others,
// but an identity is printer data that other programs may have written.
bool IsSingleKeyName(const std::u16string& name) {
  return !name.empty() && name.find(u'\\') == std::u16string::npos;
}

// The identities of every local printer, read without making any. False
// when a printer cannot be listed, opened or read: then nobody can tell
// which keys are orphans.
bool CollectLocalPrinterIds(std::set<std::u16string>* ids) {
  std::unique_ptr<BYTE[]> buffer;
  DWORD count = 0;
  for (int attempt = 0;; ++attempt) {
    if (attempt == 4) return false;
    DWORD needed = 0;
    count = 0;
    if (EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, nullptr, 0, &needed, &count)) {
      if (count != 0) return false;  // records claimed without a buffer to hold them
      break;                         // no printer at all
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) return false;
    buffer = std::make_unique<BYTE[]>(needed);
    if (EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, buffer.get(), needed, &needed, &count)) break;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
  }
  const auto* records = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.get());
  for (DWORD i = 0; i < count; ++i) {
    HANDLE handle = nullptr;
    if (records[i].pPrinterName == nullptr || !OpenPrinterW(records[i].pPrinterName, &handle, nullptr)) return false;
    std::u16string id;
    const DWORD rc = QueryStoredPrinterId(handle, &id);
    ClosePrinter(handle);
    if (rc == ERROR_SUCCESS) ids->insert(id);
    else if (rc != ERROR_FILE_NOT_FOUND) return false;
  }
  return true;
}

}  // namespace

// ---- CCurrentUserRegAccess -----------------------------------------------------------------

bool CCurrentUserRegAccess::WriteMultiSz(const WCHAR* name, const WideList& entries) {
  std::u16string block;
  for (const std::u16string& entry : entries) block.append(entry).push_back(u'\0');
  block.push_back(u'\0');
  return Write(keyPath_, name, REG_MULTI_SZ, block.data(), static_cast<DWORD>(block.size() * sizeof(char16_t)));
}

bool CCurrentUserRegAccess::WriteDword(const WCHAR* name, DWORD value) {
  return Write(keyPath_, name, REG_DWORD, &value, sizeof(value));
}

bool CCurrentUserRegAccess::WriteBinary(const WCHAR* name, const void* buffer, DWORD size) {
  if (buffer == nullptr && size != 0) return false;
  return Write(keyPath_, name, REG_BINARY, buffer, size);
}

bool CCurrentUserRegAccess::WriteString(const WCHAR* name, const std::u16string& text) {
  return Write(keyPath_, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

bool CCurrentUserRegAccess::ReadMultiSz(const WCHAR* name, WideList* out) {
  if (out == nullptr) return false;
  out->clear();
  Key key;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  if (!key.Open(keyPath_, KEY_READ) || !ReadValue(key.get(), name, &type, &data)) return false;
  if (type != REG_MULTI_SZ || data.empty()) return false;
  std::u16string all(data.size() / sizeof(char16_t), u'\0');
  if (!all.empty()) std::memcpy(all.data(), data.data(), all.size() * sizeof(char16_t));
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find(u'\0', start);
    if (end == std::u16string::npos) end = all.size();
    if (end == start) break;
    out->push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

bool CCurrentUserRegAccess::ReadDword(const WCHAR* name, DWORD* out) {
  if (out == nullptr) return false;
  Key key;
  if (!key.Open(keyPath_, KEY_READ)) return false;
  DWORD value = 0, size = sizeof(value);
  if (RegQueryValueExW(key.get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
    return false;
  *out = value;
  return true;
}

bool CCurrentUserRegAccess::ReadBinary(const WCHAR* name, void* buffer, DWORD* size) {
  if (size == nullptr) return false;
  Key key;
  if (!key.Open(keyPath_, KEY_READ)) return false;
  DWORD type = REG_NONE, needed = 0;
  if (RegQueryValueExW(key.get(), name, nullptr, &type, nullptr, &needed) != ERROR_SUCCESS || type != REG_BINARY)
    return false;
  if (buffer == nullptr || needed == 0) {
    *size = needed;
    return true;
  }
  if (needed > *size) {
    *size = needed;
    return false;
  }
  DWORD read = *size;
  if (RegQueryValueExW(key.get(), name, nullptr, &type, static_cast<BYTE*>(buffer), &read) != ERROR_SUCCESS ||
      type != REG_BINARY)
    return false;
  *size = read;
  return true;
}

bool CCurrentUserRegAccess::ReadString(const WCHAR* name, std::u16string* out) {
  if (out == nullptr) return false;
  Key key;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  if (!key.Open(keyPath_, KEY_READ) || !ReadValue(key.get(), name, &type, &data) || type != REG_SZ) return false;
  *out = TextOf(data.data(), data.size());
  return true;
}

bool CCurrentUserRegAccess::DeleteKey(const WCHAR* subkey) {
  if (subkey == nullptr || *subkey == u'\0') return false;  // never this key itself
  Key key;
  return key.Open(keyPath_, KEY_ALL_ACCESS) && RegDeleteKeyW(key.get(), subkey) == ERROR_SUCCESS;
}

bool CCurrentUserRegAccess::DeleteValue(const WCHAR* name) {
  Key key;
  return key.Open(keyPath_, KEY_ALL_ACCESS) && RegDeleteValueW(key.get(), name) == ERROR_SUCCESS;
}

bool CCurrentUserRegAccess::EnumKeys(WideList* out) {
  if (out == nullptr) return false;
  out->clear();
  Key key;
  if (!key.Open(keyPath_, KEY_READ)) return false;
  AppendSubkeys(key.get(), kKeyNameChars, out);
  return true;
}

bool CCurrentUserRegAccess::EnumValues(std::map<std::u16string, std::u16string>* out) {
  if (out == nullptr) return false;
  out->clear();
  Key key;
  if (!key.Open(keyPath_, KEY_READ)) return false;
  std::u16string name(kValueNameChars, u'\0');
  std::vector<BYTE> data(kValueDataBytes);
  for (DWORD i = 0;; ++i) {
    DWORD length = kValueNameChars, bytes = kValueDataBytes, type = REG_NONE;
    if (RegEnumValueW(key.get(), i, name.data(), &length, nullptr, &type, data.data(), &bytes) != ERROR_SUCCESS) break;
    if (length == 0) continue;  // the unnamed default value
    (*out)[std::u16string(name.data(), length)] = TextOf(data.data(), bytes);
  }
  return true;
}

bool CCurrentUserRegAccess::EnumValueNames(WideList* out) {
  if (out == nullptr) return false;
  out->clear();
  Key key;
  if (!key.Open(keyPath_, KEY_READ)) return false;
  std::u16string name(kValueNameChars, u'\0');
  for (DWORD i = 0;; ++i) {
    DWORD length = kValueNameChars;
    if (RegEnumValueW(key.get(), i, name.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out->emplace_back(name.data(), length);
  }
  return true;
}

bool CCurrentUserRegAccess::KeyExists() {
  Key key;
  return key.Open(keyPath_, KEY_READ);
}

// ---- Key paths ----------------------------------------------------------------------------

bool GetPrinterRegKeyPath(HANDLE printer, const std::u16string& driverKey, std::u16string* out) {
  if (out == nullptr) return false;
  std::u16string id;
  if (driverKey.empty() || !GetPrinterId(printer, &id) || id.empty()) return false;
  *out = driverKey + u"\\" + id;
  return true;
}

// ---- Per-printer values -----------------------------------------------------------------

bool ReadUserPrinterString(HANDLE printer, const std::u16string& driverKey, const WCHAR* subkey, const WCHAR* name, std::u16string* out) {
  std::u16string path;
  return ForReading(printer, driverKey, subkey, &path) && CCurrentUserRegAccess(path).ReadString(name, out);
}

bool ReadUserPrinterDword(HANDLE printer, const std::u16string& driverKey, const WCHAR* subkey, const WCHAR* name, DWORD* out) {
  std::u16string path;
  return ForReading(printer, driverKey, subkey, &path) && CCurrentUserRegAccess(path).ReadDword(name, out);
}

bool ReadUserPrinterBinary(HANDLE printer, const std::u16string& driverKey, const WCHAR* subkey, const WCHAR* name, std::vector<BYTE>* out) {
  if (out == nullptr) return false;
  std::u16string path;
  if (!ForReading(printer, driverKey, subkey, &path)) return false;
  CCurrentUserRegAccess access(path);
  DWORD size = 0;
  if (!access.ReadBinary(name, nullptr, &size)) return false;
  std::vector<BYTE> data(size);
  if (size > 0 && !access.ReadBinary(name, data.data(), &size)) return false;
  data.resize(size);
  *out = std::move(data);
  return true;
}

std::unique_ptr<BYTE[]> ReadUserPrinterBinaryAlloc(HANDLE printer, const std::u16string& driverKey, const WCHAR* subkey, const WCHAR* name,
                                                   DWORD* size) {
  if (size == nullptr) return nullptr;
  std::u16string path;
  if (!ForReading(printer, driverKey, subkey, &path)) return nullptr;
  CCurrentUserRegAccess access(path);
  DWORD needed = 0;
  if (!access.ReadBinary(name, nullptr, &needed) || needed == 0) return nullptr;
  auto buffer = std::make_unique<BYTE[]>(needed);
  if (!access.ReadBinary(name, buffer.get(), &needed)) return nullptr;
  *size = needed;
  return buffer;
}

bool ReadUserPrinterMultiSz(HANDLE printer, const std::u16string& driverKey, const WCHAR* subkey, const WCHAR* name, WideList* out) {
  std::u16string path;
  if (out != nullptr) out->clear();
  return ForReading(printer, driverKey, subkey, &path) && CCurrentUserRegAccess(path).ReadMultiSz(name, out);
}

bool WriteUserPrinterString(HANDLE printer, const std::u16string& driverKey, const WCHAR* subkey, const WCHAR* name, const std::u16string& text) {
  std::u16string path;
  return ForWriting(printer, driverKey, subkey, &path) && CCurrentUserRegAccess(path).WriteString(name, text);
}

bool WriteUserPrinterDword(HANDLE printer, const std::u16string& driverKey, const WCHAR* subkey, const WCHAR* name, DWORD value) {
  std::u16string path;
  return ForWriting(printer, driverKey, subkey, &path) && CCurrentUserRegAccess(path).WriteDword(name, value);
}

bool WriteUserPrinterBinary(HANDLE printer, const std::u16string& driverKey, const WCHAR* subkey, const WCHAR* name, std::vector<BYTE>&& bytes) {
  std::vector<BYTE> taken = std::move(bytes);
  bytes.clear();
  std::u16string path;
  return ForWriting(printer, driverKey, subkey, &path) &&
         CCurrentUserRegAccess(path).WriteBinary(name, taken.data(), static_cast<DWORD>(taken.size()));
}

bool WriteUserPrinterData(HANDLE printer, const std::u16string& driverKey, const WCHAR* subkey, const WCHAR* name, const void* buffer, DWORD size) {
  std::u16string path;
  return ForWriting(printer, driverKey, subkey, &path) && CCurrentUserRegAccess(path).WriteBinary(name, buffer, size);
}

bool WriteUserPrinterMultiSz(HANDLE printer, const std::u16string& driverKey, const WCHAR* subkey, const WCHAR* name, const WideList& entries) {
  std::u16string path;
  return ForWriting(printer, driverKey, subkey, &path) && CCurrentUserRegAccess(path).WriteMultiSz(name, entries);
}

bool DeleteUserPrinterValue(HANDLE printer, const std::u16string& driverKey, const WCHAR* subkey, const WCHAR* name) {
  std::u16string path;
  return ForReading(printer, driverKey, subkey, &path) && CCurrentUserRegAccess(path).DeleteValue(name);
}

// ---- Printer keys and their clean-up --------------------------------------------------

bool EnsureUserPrinterKey(HANDLE printer, const std::u16string& driverKey, const std::u16string& printerKeyPath) {
  {
    Key existing;
    if (existing.Open(printerKeyPath, KEY_WRITE)) return true;
  }
  DeleteOrphanPrinterKeys(driverKey);
  Key key;
  if (!key.Create(printerKeyPath)) return false;
  PrinterInfoBuffer info(printer);
  if (!info.Load() || info.Info5() == nullptr) return false;  // the key stays, without the value
  const DWORD attributes = info.Info5()->Attributes;
  const BYTE bytes[4] = {static_cast<BYTE>(attributes), static_cast<BYTE>(attributes >> 8),
                         static_cast<BYTE>(attributes >> 16), static_cast<BYTE>(attributes >> 24)};
  return RegSetValueExW(key.get(), nullptr, 0, REG_BINARY, bytes, sizeof(bytes)) == ERROR_SUCCESS;
}

WideList EnumUserPrinterKeys(const std::u16string& driverKey) {
  WideList names;
  Key key;
  if (key.Open(driverKey, KEY_READ)) AppendSubkeys(key.get(), kPrinterKeyNameChars, &names);
  return names;
}

bool DeleteLocalPrinterKeys(const std::u16string& driverKey, const WideList& names) {
  if (driverKey.empty()) return false;
  Key key;
  if (!key.Open(driverKey, KEY_ALL_ACCESS)) return true;
  bool result = true;
  for (const std::u16string& name : names) {
    if (!IsSingleKeyName(name)) continue;
    DWORD attributes = 0;
    {
      HKEY printerKey = nullptr;
      if (RegOpenKeyExW(key.get(), name.c_str(), 0, KEY_QUERY_VALUE, &printerKey) != ERROR_SUCCESS) continue;
      BYTE bytes[4] = {};
      DWORD size = sizeof(bytes);
      LSTATUS rc = RegQueryValueExW(printerKey, nullptr, nullptr, nullptr, bytes, &size);
      RegCloseKey(printerKey);
      if (rc != ERROR_SUCCESS) continue;  // not a printer key, or one made without its value
      attributes = static_cast<DWORD>(bytes[0]) | static_cast<DWORD>(bytes[1]) << 8 |
                   static_cast<DWORD>(bytes[2]) << 16 | static_cast<DWORD>(bytes[3]) << 24;
    }
    if (attributes & kLocalPrinterBit) {
      SHDeleteKeyW(key.get(), name.c_str());
    } else {
      result = false;  // a printer connection's key stays
    }
  }
  return result;
}

bool DeleteOrphanPrinterKeys(const std::u16string& driverKey) {
  // The keys are listed before the printers: a key that is listed existed
  // before the printer list was read, and a printer's identity is stored
  // before its key is made, so a printer that gets its key while this runs
  // cannot be taken for gone.
  WideList names = EnumUserPrinterKeys(driverKey);
  if (names.empty()) return true;
  std::set<std::u16string> ids;
  if (!CollectLocalPrinterIds(&ids)) return false;
  // The caller's own printer has its identity by now, so an empty list is a
  // passing answer of the spooler; taken at its word it would delete the
  // settings of every printer of the user.
  if (ids.empty()) return false;
  names.remove_if([&](const std::u16string& name) { return ids.count(name) != 0; });
  if (!names.empty()) DeleteLocalPrinterKeys(driverKey, names);
  return true;
}

bool ResetDontShowAgainState(HANDLE printer, const std::u16string& driverKey) {
  std::u16string id;
  if (QueryStoredPrinterId(printer, &id) != ERROR_SUCCESS || id.empty()) return false;
  if (DeleteLocalPrinterKeys(driverKey, WideList{id})) {
    Key key;
    if (key.Open(kDontShowAgainKey, KEY_ALL_ACCESS)) {
      RegDeleteValueW(key.get(), id.c_str());
      RegDeleteValueW(key.get(), (id + u"IsInitialized").c_str());
    }
  }
  return true;
}

namespace {

bool DeleteDriverSubtree(const std::u16string& driverKey, const char16_t* name) {
  Key key;
  return key.Open(driverKey, KEY_ALL_ACCESS) && SHDeleteKeyW(key.get(), name) == ERROR_SUCCESS;
}

}  // namespace

bool DeleteUserWatermarkKey(const std::u16string& driverKey) { return DeleteDriverSubtree(driverKey, u"WaterMark"); }
bool DeleteUserCustomFormsKey(const std::u16string& driverKey) {
  return DeleteDriverSubtree(driverKey, u"CustomForms");
}

bool WriteHkcuDword(const std::u16string& keyPath, const WCHAR* name, DWORD value) {
  return CCurrentUserRegAccess(keyPath).WriteDword(name, value);
}

bool ReadHkcuDword(const std::u16string& keyPath, const WCHAR* name, DWORD* out) {
  return CCurrentUserRegAccess(keyPath).ReadDword(name, out);
}

// ---- Favorites ------------------------------------------------------------------------------

std::u16string GetFavoriteSubKey(const std::u16string& favoriteName) {
  return u"Favorite\\" + WideToHex(favoriteName);
}

std::u16string GetFavoriteRegKeyPath(HANDLE printer, const std::u16string& driverKey) {
  std::u16string printerKey;
  if (!GetPrinterRegKeyPath(printer, driverKey, &printerKey)) return {};
  return printerKey + u"\\Favorite";
}

WideList EnumFavoriteKeyNames(const CFavoriteRegInfo& info) {
  WideList hexNames, names;
  Key key;
  if (!key.Open(info.KeyPath(), KEY_READ)) return names;
  AppendSubkeys(key.get(), kKeyNameChars, &hexNames);
  for (const std::u16string& hex : hexNames) names.push_back(HexToWide(hex));
  return names;
}

CFavoriteRegInfo::CFavoriteRegInfo(HANDLE printer, const std::u16string& driverKey)
    : keyPath_(GetFavoriteRegKeyPath(printer, driverKey)) {
  names_ = EnumFavoriteKeyNames(*this);
}

bool CFavoriteRegInfo::FindIndex(const std::u16string& name, size_t* index) const {
  size_t i = 0;
  for (const std::u16string& entry : names_) {
    if (entry == name) {
      if (index != nullptr) *index = i;
      return true;
    }
    ++i;
  }
  return false;
}

size_t CFavoriteRegInfo::GetCount() const { return names_.size(); }

bool CFavoriteRegInfo::Delete(const std::u16string& name) {
  {
    Key key;
    if (!key.Open(keyPath_, KEY_ALL_ACCESS)) return false;
    const std::u16string hex = WideToHex(name);
    if (!hex.empty()) RegDeleteKeyW(key.get(), hex.c_str());
  }
  names_ = EnumFavoriteKeyNames(*this);
  return true;
}

}  // namespace Kzpf
