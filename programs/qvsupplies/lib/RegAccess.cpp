#include "RegAccess.h"

#include "qvplat/text.h"
#include "qvsrm.h"

namespace qvsupplies {

namespace {

constexpr DWORD kNameChars = 260;
constexpr DWORD kStringBytes = 520;
constexpr size_t kManagerBytes = 255;

// The status manager takes key and value names as single-byte texts of at
// most 255 bytes.
bool ToManagerText(const std::u16string& text, std::string* out) {
  bool ok = true;
  *out = qvplat::Encode(CP_ACP, text, &ok);
  return ok && out->size() <= kManagerBytes && out->find('\0') == std::string::npos;
}

}  // namespace

bool RegAccess::Open(REGSAM access) {
  if (key_ && access_ == access) return true;
  Close();
  HKEY key = nullptr;
  LONG rc = access == KEY_WRITE
                ? RegCreateKeyExW(root_, subkey_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key,
                                  nullptr)
                : RegOpenKeyExW(root_, subkey_.c_str(), 0, access, &key);
  if (rc != ERROR_SUCCESS || !key) return false;
  key_ = key;
  access_ = access;
  return true;
}

void RegAccess::Close() {
  if (key_) RegCloseKey(key_);
  key_ = nullptr;
  access_ = 0;
}

bool RegAccess::ReadDword(const std::u16string& name, uint32_t* out) {
  *out = 0;
  if (!Open(KEY_READ)) return false;
  DWORD value = 0, size = sizeof value;
  if (RegQueryValueExW(key_, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
    return false;
  *out = value;
  return true;
}

bool RegAccess::ReadString(const std::u16string& name, std::u16string* out) {
  out->clear();
  if (!Open(KEY_READ)) return false;
  DWORD size = 0;
  if (RegQueryValueExW(key_, name.c_str(), nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return false;
  // Two characters more than the data, so an odd or unterminated value
  // still ends in a terminator.
  std::u16string buffer(size / 2 + 2, u'\0');
  DWORD got = size;
  if (RegQueryValueExW(key_, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &got) !=
      ERROR_SUCCESS)
    return false;
  *out = buffer.c_str();
  return true;
}

bool RegAccess::ReadBinary(const std::u16string& name, std::vector<uint8_t>* out) {
  out->clear();
  if (!Open(KEY_READ)) return false;
  DWORD size = 0;
  if (RegQueryValueExW(key_, name.c_str(), nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS || size == 0)
    return false;
  std::vector<uint8_t> data(size, 0);
  if (RegQueryValueExW(key_, name.c_str(), nullptr, nullptr, data.data(), &size) != ERROR_SUCCESS) return false;
  data.resize(size);
  *out = std::move(data);
  return true;
}

bool RegAccess::EnumSubKeys(std::vector<std::u16string>* out) {
  out->clear();
  if (!Open(KEY_READ)) return false;
  for (DWORD i = 0;; ++i) {
    char16_t name[kNameChars];
    DWORD length = kNameChars;
    LONG rc = RegEnumKeyExW(key_, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) return true;
    if (rc != ERROR_SUCCESS) return false;
    out->emplace_back(name, length);
  }
}

bool RegAccess::EnumStringValues(std::map<std::u16string, std::u16string>* out) {
  out->clear();
  if (!Open(KEY_READ)) return false;
  for (DWORD i = 0;; ++i) {
    char16_t name[kNameChars];
    DWORD length = kNameChars, type = 0;
    char16_t data[kStringBytes / 2 + 1] = {};
    DWORD size = kStringBytes;
    LONG rc = RegEnumValueW(key_, i, name, &length, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    if (rc == ERROR_NO_MORE_ITEMS) return true;
    if (rc == ERROR_SUCCESS && type == REG_SZ) (*out)[std::u16string(name, length)] = data;
  }
}

bool RegAccess::EnumDwordValues(std::map<std::u16string, uint32_t>* out) {
  out->clear();
  if (!Open(KEY_READ)) return false;
  for (DWORD i = 0;; ++i) {
    char16_t name[kNameChars];
    DWORD length = kNameChars, type = 0, value = 0, size = sizeof value;
    LONG rc = RegEnumValueW(key_, i, name, &length, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    if (rc == ERROR_NO_MORE_ITEMS) return true;
    if (rc == ERROR_MORE_DATA) {
      // The data did not fit: enumerate the name alone and read it as a number.
      length = kNameChars;
      if (RegEnumValueW(key_, i, name, &length, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS ||
          type != REG_DWORD)
        continue;
      uint32_t number = 0;
      std::u16string n(name, length);
      if (ReadDword(n, &number)) (*out)[n] = number;
      continue;
    }
    if (rc == ERROR_SUCCESS && type == REG_DWORD) (*out)[std::u16string(name, length)] = value;
  }
}

bool RegAccess::EnumBinaryValues(std::map<std::u16string, std::vector<uint8_t>>* out) {
  out->clear();
  if (!Open(KEY_READ)) return false;
  for (DWORD i = 0;; ++i) {
    char16_t name[kNameChars];
    DWORD length = kNameChars, type = 0;
    LONG rc = RegEnumValueW(key_, i, name, &length, nullptr, &type, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) return true;
    if (rc != ERROR_SUCCESS || type != REG_BINARY) continue;
    std::u16string n(name, length);
    std::vector<uint8_t> data;
    if (ReadBinary(n, &data)) (*out)[n] = std::move(data);
  }
}

bool RegAccess::WriteThroughManager(const std::u16string& name, DWORD type, const std::u16string* text,
                                    uint32_t number) {
  std::string key, value;
  if (!ToManagerText(subkey_, &key) || !ToManagerText(name, &value)) return false;
  // The manager keeps string data as it is given, so it gets the registry's
  // own UTF-16 text; no more than its 255 characters, never cut.
  if (text && (text->size() > kManagerBytes || text->find(u'\0') != std::u16string::npos)) return false;
  // Only the system's copy: one beside the program or in the current folder
  // would write machine settings for whoever placed it there.
  HMODULE manager = LoadLibraryExW(u"QVSRM.DLL", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!manager) return false;
  auto write = reinterpret_cast<PFN_RegSetValueHKLM>(GetProcAddress(manager, "RegSetValueHKLM"));
  int rc = -1;
  if (write) {
    const void* data = text ? static_cast<const void*>(text->c_str()) : &number;
    DWORD size = text ? static_cast<DWORD>((text->size() + 1) * 2) : sizeof number;
    rc = write(key.c_str(), value.c_str(), type, data, size);
  }
  FreeLibrary(manager);
  return write && rc == 0;
}

bool RegAccess::WriteString(const std::u16string& name, const std::u16string& text) {
  if (root_ == HKEY_LOCAL_MACHINE) return WriteThroughManager(name, REG_SZ, &text, 0);
  if (!Open(KEY_WRITE)) return false;
  return RegSetValueExW(key_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * 2)) == ERROR_SUCCESS;
}

bool RegAccess::WriteDword(const std::u16string& name, uint32_t value) {
  if (root_ == HKEY_LOCAL_MACHINE) return WriteThroughManager(name, REG_DWORD, nullptr, value);
  if (!Open(KEY_WRITE)) return false;
  DWORD v = value;
  return RegSetValueExW(key_, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v) ==
         ERROR_SUCCESS;
}

bool RegAccess::CreateKey() {
  bool ok = Open(KEY_WRITE);
  Close();
  return ok;
}

}  // namespace qvsupplies
