// The ANSI forms of the registry calls: names and string data go through the
// system code page to and from the wide forms, which hold the rules.
#include <cstring>
#include <string>
#include <vector>

#include "qvplat/text.h"
#include "win/registry.h"

namespace {

// Counted in UTF-16 units without the terminating zero, so the enumeration buffers below add one.
constexpr DWORD kMaxKeyNameLen = 255;
constexpr DWORD kMaxValueNameLen = 16383;

// A name that may be null stays null.
struct WideName {
  // The members are initialised in declaration order, present before text. Null gives an empty
  // text as well, so the flag is what tells a null name from an empty one.
  explicit WideName(LPCSTR name) : present(name != nullptr), text(name ? qvplat::FromAnsi(name) : u"") {}
  // The pointer lives as long as this object. A temporary in a call's argument list lasts until
  // the whole call expression ends, which covers the wide call it is passed to.
  LPCWSTR get() const { return present ? text.c_str() : nullptr; }
  bool present;
  std::u16string text;
};

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Stored wide text as the ANSI bytes a caller sees; its zeros (terminator,
// multi-string separators) come through one for one.
std::vector<BYTE> TextToAnsi(const std::vector<BYTE>& wide) {
  // The division drops an odd trailing byte: 5 stored bytes give 2 units.
  std::u16string text(wide.size() / sizeof(char16_t), u'\0');
  if (!text.empty()) std::memcpy(text.data(), wide.data(), text.size() * sizeof(char16_t));
  std::string bytes = qvplat::ToAnsi(text);
  return std::vector<BYTE>(bytes.begin(), bytes.end());
}

// Hands out `data` by the two-call rule: no buffer, only the size; a small
// buffer, ERROR_MORE_DATA with the size needed.
LSTATUS CopyOut(const std::vector<BYTE>& data, LPBYTE out, LPDWORD size) {
  // Without a size pointer nothing can be measured or copied: asking for neither succeeds, while a
  // buffer of unknown length is refused.
  if (!size) return out ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  const DWORD need = static_cast<DWORD>(data.size());
  if (out && *size < need) {
    *size = need;
    return ERROR_MORE_DATA;
  }
  // Empty data skips the copy, as an empty vector's pointer may be null.
  if (out && need) std::memcpy(out, data.data(), need);
  *size = need;
  return ERROR_SUCCESS;
}

// A value read whole through the wide form.
LSTATUS ReadWide(HKEY key, LPCWSTR name, DWORD* type, std::vector<BYTE>* data) {
  // Starting with an empty vector, the first pass asks for the size alone and the next one reads.
  // For 10 bytes: size becomes 10, the vector grows to 10, the second call fills it. A value that
  // grew in between yields ERROR_MORE_DATA and another pass; an empty value ends on the first.
  for (;;) {
    DWORD size = static_cast<DWORD>(data->size());
    LSTATUS rc = RegQueryValueExW(key, name, nullptr, type, data->empty() ? nullptr : data->data(), &size);
    if (rc == ERROR_MORE_DATA || (rc == ERROR_SUCCESS && data->empty() && size > 0)) {
      data->resize(size);
      continue;
    }
    // Trims the vector when the value shrank between the two passes.
    if (rc == ERROR_SUCCESS) data->resize(size);
    return rc;
  }
}

// A name given back through a character count that includes the zero on
// entry and excludes it on success.
LSTATUS NameOut(const std::u16string& name, LPSTR out, LPDWORD count) {
  const std::string bytes = qvplat::ToAnsi(name);
  if (!out || !count) return ERROR_INVALID_PARAMETER;
  // "abc" needs a count of at least 4 and comes back as 3. When the buffer is too small, the count
  // and the buffer stay as they were.
  if (*count < bytes.size() + 1) return ERROR_MORE_DATA;
  std::memcpy(out, bytes.c_str(), bytes.size() + 1);
  *count = static_cast<DWORD>(bytes.size());
  return ERROR_SUCCESS;
}

}  // namespace

extern "C" {

LSTATUS WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR subKey, DWORD options, REGSAM sam, PHKEY result) {
  return RegOpenKeyExW(hKey, WideName(subKey).get(), options, sam, result);
}

LSTATUS WINAPI RegConnectRegistryA(LPCSTR machine, HKEY hKey, PHKEY result) {
  return RegConnectRegistryW(WideName(machine).get(), hKey, result);
}

LSTATUS WINAPI RegOpenKeyA(HKEY hKey, LPCSTR subKey, PHKEY result) {
  return RegOpenKeyW(hKey, WideName(subKey).get(), result);
}

LSTATUS WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR subKey, DWORD reserved, LPSTR cls, DWORD options, REGSAM sam,
                               const LPSECURITY_ATTRIBUTES sa, PHKEY result, LPDWORD disposition) {
  WideName wideClass(cls);
  return RegCreateKeyExW(hKey, WideName(subKey).get(), reserved, const_cast<LPWSTR>(wideClass.get()), options, sam,
                         sa, result, disposition);
}

LSTATUS WINAPI RegCreateKeyA(HKEY hKey, LPCSTR subKey, PHKEY result) {
  return RegCreateKeyW(hKey, WideName(subKey).get(), result);
}

LSTATUS WINAPI RegQueryValueExA(HKEY hKey, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                LPDWORD size) {
  if (reserved || (data && !size)) return ERROR_INVALID_PARAMETER;
  DWORD kind = REG_NONE;
  std::vector<BYTE> wide;
  // The whole value is read first because the ANSI size is known only after conversion; the
  // caller's buffer size never reaches the wide call.
  LSTATUS rc = ReadWide(hKey, WideName(name).get(), &kind, &wide);
  if (rc != ERROR_SUCCESS) return rc;
  if (type) *type = kind;
  // The size reported is that of the converted bytes: "AB" with its zero is 6 bytes stored and 3
  // handed out. The type is already set even if this returns ERROR_MORE_DATA.
  return CopyOut(IsText(kind) ? TextToAnsi(wide) : wide, data, size);
}

LSTATUS WINAPI RegSetValueExA(HKEY hKey, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
  if (!IsText(type) || !data) return RegSetValueExW(hKey, WideName(name).get(), reserved, type, data, size);
  // The explicit length keeps the zeros inside a multi-string, and no terminator is added here.
  const std::u16string text = qvplat::FromAnsi(std::string_view(reinterpret_cast<const char*>(data), size));
  // The size is counted again in bytes of wide text: 3 ANSI bytes of "AB" and its zero become 3
  // units, 6 bytes.
  return RegSetValueExW(hKey, WideName(name).get(), reserved, type, reinterpret_cast<const BYTE*>(text.data()),
                        static_cast<DWORD>(text.size() * sizeof(char16_t)));
}

LSTATUS WINAPI RegQueryValueA(HKEY hKey, LPCSTR subKey, LPSTR data, PLONG size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  LONG wideSize = 0;
  WideName sub(subKey);
  LSTATUS rc = RegQueryValueW(hKey, sub.get(), nullptr, &wideSize);
  if (rc != ERROR_SUCCESS) return rc;
  std::vector<BYTE> wide(static_cast<size_t>(wideSize));
  rc = RegQueryValueW(hKey, sub.get(), reinterpret_cast<LPWSTR>(wide.data()), &wideSize);
  if (rc != ERROR_SUCCESS) return rc;
  wide.resize(static_cast<size_t>(wideSize));
  DWORD bytes = size ? static_cast<DWORD>(*size) : 0;
  rc = CopyOut(TextToAnsi(wide), reinterpret_cast<LPBYTE>(data), size ? &bytes : nullptr);
  // Written back on ERROR_MORE_DATA too, so the caller learns the size needed.
  if (size) *size = static_cast<LONG>(bytes);
  return rc;
}

LSTATUS WINAPI RegDeleteValueA(HKEY hKey, LPCSTR name) { return RegDeleteValueW(hKey, WideName(name).get()); }

LSTATUS WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR subKey) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  return RegDeleteKeyW(hKey, WideName(subKey).get());
}

LSTATUS WINAPI RegEnumKeyExA(HKEY hKey, DWORD index, LPSTR name, LPDWORD nameCount, LPDWORD reserved, LPSTR cls,
                             LPDWORD classCount, PFILETIME lastWrite) {
  if (reserved || !name || !nameCount) return ERROR_INVALID_PARAMETER;
  char16_t wideName[kMaxKeyNameLen + 1];
  DWORD count = kMaxKeyNameLen + 1;
  LSTATUS rc = RegEnumKeyExW(hKey, index, wideName, &count, nullptr, nullptr, nullptr, lastWrite);
  if (rc != ERROR_SUCCESS) return rc;
  rc = NameOut(std::u16string(wideName, count), name, nameCount);
  // A class buffer receives just the terminating zero and a count of 0, so it needs room for one
  // character.
  if (rc == ERROR_SUCCESS && cls && classCount) rc = NameOut(u"", cls, classCount);  // keys carry no class
  return rc;
}

LSTATUS WINAPI RegEnumValueA(HKEY hKey, DWORD index, LPSTR name, LPDWORD nameCount, LPDWORD reserved, LPDWORD type,
                             LPBYTE data, LPDWORD size) {
  if (reserved || !name || !nameCount || (data && !size)) return ERROR_INVALID_PARAMETER;
  // 16384 units take 32 KB, so this buffer is on the heap, unlike the one for key names.
  std::u16string wideName(kMaxValueNameLen + 1, u'\0');
  DWORD count = kMaxValueNameLen + 1;
  // Fetches the name alone; the data is then read by that name, so that ReadWide can size its
  // buffer and retry.
  LSTATUS rc = RegEnumValueW(hKey, index, wideName.data(), &count, nullptr, nullptr, nullptr, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  wideName.resize(count);
  DWORD kind = REG_NONE;
  std::vector<BYTE> wide;
  rc = ReadWide(hKey, wideName.c_str(), &kind, &wide);
  if (rc != ERROR_SUCCESS) return rc;
  // The name goes out before type and data, so a name buffer that is too small leaves those
  // untouched. If the data then does not fit, the name count has already been replaced by the
  // name's length.
  rc = NameOut(wideName, name, nameCount);
  if (rc != ERROR_SUCCESS) return rc;
  if (type) *type = kind;
  return CopyOut(IsText(kind) ? TextToAnsi(wide) : wide, data, size);
}

}  // extern "C"
