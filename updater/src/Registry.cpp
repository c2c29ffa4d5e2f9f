// The updater's registry, text and language-resource helpers.
#include "qvupd/Registry.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "qvplat/text.h"

namespace qvupd {

namespace {

// The language of the process, 0 until the first CRsrcEx chose it.
std::atomic<LANGID> g_cachedLanguage{0};

// Zero is the "not found" answer of UiCodePage, so a table row with code page 0 would make its
// language count as unlisted.
bool Listed(LANGID language) { return UiCodePage(language) != 0; }

}  // namespace

UINT UiCodePage(LANGID language) {
  for (const UiLanguage& row : UpdaterLanguageTable)
    if (row.langId == language) return row.codePage;
  return 0;
}

// ---- CReg ----------------------------------------------------------------------

LONG CReg::Open(HKEY root, const char16_t* subKey, REGSAM access) {
  // The object holds one key at a time, so the old one is closed first. If that fails, its error
  // is returned and the new key is not opened.
  if (LONG rc = Close()) return rc;
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExW(root, subKey, 0, access, &key);
  if (rc == ERROR_SUCCESS) key_ = key;
  return rc;
}

LONG CReg::Open(HKEY root, const char* subKey, REGSAM access) {
  if (LONG rc = Close()) return rc;
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExA(root, subKey, 0, access, &key);
  if (rc == ERROR_SUCCESS) key_ = key;
  return rc;
}

LONG CReg::Create(HKEY root, const char16_t* subKey, const char16_t* className, DWORD options, REGSAM access,
                  LPSECURITY_ATTRIBUTES security, DWORD* disposition) {
  if (LONG rc = Close()) return rc;
  HKEY key = nullptr;
  DWORD reported = 0;
  LONG rc = RegCreateKeyExW(root, subKey, 0, const_cast<LPWSTR>(className), options, access, security, &key,
                            &reported);
  // The caller may pass null. The value starts at 0, which is neither REG_CREATED_NEW_KEY (1) nor
  // REG_OPENED_EXISTING_KEY (2).
  if (disposition) *disposition = reported;
  if (rc == ERROR_SUCCESS) key_ = key;
  return rc;
}

LONG CReg::Close() {
  if (!key_) return ERROR_SUCCESS;
  LONG rc = RegCloseKey(key_);
  // Cleared even when RegCloseKey fails, so the same handle is not closed twice and the next Open
  // can go ahead.
  key_ = nullptr;
  return rc;
}

// The size is in bytes: the room in data on entry, the value's length on return. The value's type
// is not passed back; QueryString checks it for strings.
LONG CReg::QueryValue(void* data, const char16_t* name, DWORD* size) {
  return RegQueryValueExW(key_, name, nullptr, nullptr, static_cast<BYTE*>(data), size);
}

LONG CReg::QueryValue(void* data, const char* name, DWORD* size) {
  return RegQueryValueExA(key_, name, nullptr, nullptr, static_cast<BYTE*>(data), size);
}

LONG CReg::QueryDWordValue(DWORD* data, const char16_t* name) {
  // Only four bytes are offered, so a longer value, such as an eight-byte REG_QWORD, fails with
  // ERROR_MORE_DATA instead of running past data.
  DWORD size = sizeof(DWORD);
  return QueryValue(data, name, &size);
}

LONG CReg::QueryDWordValue(DWORD* data, const char* name) {
  DWORD size = sizeof(DWORD);
  return QueryValue(data, name, &size);
}

// Changes *text only on success. The registry may hold a string with no, one or several trailing
// zeros, so they are trimmed here. With maxChars 4, "abc" and its zero fill 8 bytes, trim to 3
// characters and pass; "abcd" without a zero also fills 8 bytes, stays at 4 and gives
// ERROR_MORE_DATA.
LONG CReg::QueryString(const char16_t* name, std::u16string* text, DWORD maxChars) {
  std::vector<char16_t> buffer(maxChars, 0);
  DWORD size = maxChars * 2, type = 0;
  LONG rc = RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
  if (rc != ERROR_SUCCESS) return rc;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
  size_t chars = size / 2;
  while (chars && buffer[chars - 1] == 0) --chars;
  if (chars >= maxChars) return ERROR_MORE_DATA;  // no room left for its end
  text->assign(buffer.data(), chars);
  return ERROR_SUCCESS;
}

LONG CReg::SetDWordValue(DWORD value, const char16_t* name) {
  return RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

LONG CReg::SetStringValue(const char16_t* text, const char16_t* name) {
  // A null text is stored as an empty string. The size counts the terminator: "abc" gives (3 + 1)
  // * 2 = 8 bytes, null gives the 2 bytes of the static zero.
  const size_t length = text ? qvplat::WLen(text) : 0;
  static const char16_t empty = 0;
  return RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text ? text : &empty),
                        static_cast<DWORD>((length + 1) * 2));
}

LONG CReg::SetBinaryValue(const void* data, const char16_t* name, DWORD size) {
  return RegSetValueExW(key_, name, 0, REG_BINARY, static_cast<const BYTE*>(data), size);
}

// Callers count index up from 0 until ERROR_NO_MORE_ITEMS. Both lengths are in characters and have
// to be set again before each call, because the call overwrites them.
LONG CReg::EnumKey(DWORD index, char16_t* name, DWORD* nameLength, char16_t* className, DWORD* classLength,
                   FILETIME* lastWrite) {
  return RegEnumKeyExW(key_, index, name, nameLength, nullptr, className, classLength, lastWrite);
}

LONG CReg::EnumValue(DWORD index, char16_t* name, DWORD* nameLength, DWORD* type, BYTE* data, DWORD* dataSize) {
  return RegEnumValueW(key_, index, name, nameLength, nullptr, type, data, dataSize);
}

LONG CReg::DeleteValue(const char16_t* name) { return RegDeleteValueW(key_, name); }
LONG CReg::DeleteKey(const char16_t* subKey) { return RegDeleteKeyW(key_, subKey); }

LONG CReg::QueryInfoKey(char16_t* className, DWORD* classLength, DWORD* subKeys, DWORD* maxSubKeyLength,
                        DWORD* maxClassLength, DWORD* values, DWORD* maxValueNameLength, DWORD* maxValueLength,
                        DWORD* securityDescriptor, FILETIME* lastWrite) {
  return RegQueryInfoKeyW(key_, className, classLength, nullptr, subKeys, maxSubKeyLength, maxClassLength, values,
                          maxValueNameLength, maxValueLength, securityDescriptor, lastWrite);
}

// ---- CStr ----------------------------------------------------------------------

CStr::CStr(const char* narrow) { SetNarrow(narrow); }
CStr::CStr(const char16_t* wide) { SetWide(wide); }

CStr::CStr(const CStr& other)
    : hasNarrow_(other.hasNarrow_),
      hasWide_(other.hasWide_),
      narrow_(other.narrow_),
      wide_(other.wide_),
      codePage_(other.codePage_) {}

CStr& CStr::operator=(const CStr& other) {
  if (this != &other) {
    hasNarrow_ = other.hasNarrow_;
    hasWide_ = other.hasWide_;
    narrow_ = other.narrow_;
    wide_ = other.wide_;
  }
  return *this;
}

// The wide form is dropped so that GetWide converts the new text instead of returning the old one.
// After null both getters return null, while "" stays a real, empty string.
void CStr::SetNarrow(const char* text) {
  hasWide_ = false;
  wide_.clear();
  hasNarrow_ = text != nullptr;
  narrow_ = text ? text : "";
}

void CStr::SetWide(const char16_t* text) {
  hasNarrow_ = false;
  narrow_.clear();
  hasWide_ = text != nullptr;
  wide_ = text ? text : u"";
}

// Converts the wide form on the first call and keeps the result for later ones. Null means that no
// text is set or the conversion failed; a failure is not remembered, so the next call tries again.
// The pointer belongs to the object and must not be used after the text is set anew.
const char* CStr::GetNarrow() {
  if (hasNarrow_) return narrow_.c_str();
  if (!hasWide_) return nullptr;
  bool ok = false;
  std::string converted = qvplat::Encode(codePage_, wide_, &ok);
  if (!ok) return nullptr;
  narrow_ = std::move(converted);
  hasNarrow_ = true;
  return narrow_.c_str();
}

const char16_t* CStr::GetWide() {
  if (hasWide_) return wide_.c_str();
  if (!hasNarrow_) return nullptr;
  bool ok = false;
  std::u16string converted = qvplat::Decode(codePage_, narrow_, &ok);
  if (!ok) return nullptr;
  wide_ = std::move(converted);
  hasWide_ = true;
  return wide_.c_str();
}

// Acts on later conversions only: a form that GetNarrow or GetWide has already made stays as it
// is, so choose the page before calling them. The old page is returned so that the caller can
// restore it.
UINT CStr::SetCodePage(UINT codePage) {
  UINT previous = codePage_;
  codePage_ = codePage;
  return previous;
}

// ---- CRsrcEx -------------------------------------------------------------------

CRsrcEx::CRsrcEx() {
  // GetVersionExW reads this size to learn which structure it was given, so it must be set before
  // the call.
  os_.dwOSVersionInfoSize = sizeof os_;
  GetVersionExW(&os_);
  SelectLanguage();
}

void CRsrcEx::ResetCachedLanguage() { g_cachedLanguage.store(0); }

// The cached language comes first, then a listed LangID from the registry, then a listed system
// language, then 1033. A stored 0x00010407 is masked to 0x0407 (1031) and counts only if the table
// has it. Since the choice is cached for the process, a changed registry value has no effect until
// ResetCachedLanguage is called.
void CRsrcEx::SelectLanguage() {
  if (LANGID cached = g_cachedLanguage.load()) {
    language_ = cached;
    return;
  }
  const LANGID system = GetSystemDefaultLangID();
  LANGID chosen = Listed(system) ? system : 1033;
  CReg key;
  DWORD stored = 0;
  if (key.Open(HKEY_LOCAL_MACHINE, kUpdaterKey, KEY_READ) == ERROR_SUCCESS &&
      key.QueryDWordValue(&stored, u"LangID") == ERROR_SUCCESS) {
    const LANGID asked = static_cast<LANGID>(stored & 0xFFFF);
    if (asked && Listed(asked)) chosen = asked;
  }
  language_ = chosen;
  g_cachedLanguage.store(chosen);
}

// String resources lie in blocks of 16, numbered from 1. Id 1000 is in block 1000 / 16 + 1 = 63 at
// place 1000 % 16 = 8, so eight entries are skipped. The fallback to 1033 is made for a whole
// missing block, not for an empty entry, which returns true with empty text.
bool CRsrcEx::FindString(UINT id, std::u16string* text) const {
  text->clear();
  HMODULE self = GetModuleHandleW(nullptr);
  auto block = [&](LANGID language) -> HRSRC {
    return FindResourceExW(self, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), language);
  };
  HRSRC found = block(language_);
  if (!found && language_ != 1033) found = block(1033);
  if (!found) return false;
  HGLOBAL loaded = LoadResource(self, found);
  const auto* p = static_cast<const char16_t*>(LockResource(loaded));
  const DWORD bytes = SizeofResource(self, found);
  if (!p) return false;
  const char16_t* end = p + bytes / 2;
  for (UINT i = 0; i < id % 16; ++i) {
    if (p >= end) return false;
    p += 1 + *p;  // each entry: its length, then its characters
  }
  // The length word and all the characters it announces must lie inside the resource; the entry
  // has no terminator to stop at.
  if (p >= end || p + 1 + *p > end) return false;
  text->assign(p + 1, *p);
  return true;
}

// The room is given in bytes, and the result is a status, not a length: -1 means too little room.
// Five characters need (5 + 1) * 2 = 12 bytes. An id that is not found is treated as an empty
// string.
int CRsrcEx::LoadStringW(UINT id, char16_t* buffer, int bytes) const {
  if (!buffer) return 0;
  if (bytes > 0) std::memset(buffer, 0, static_cast<size_t>(bytes));
  std::u16string text;
  FindString(id, &text);
  if (bytes < 0 || static_cast<size_t>(bytes) < (text.size() + 1) * 2) return -1;
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * 2);
  return 0;
}

// Unlike LoadStringW, this returns the number of bytes written without the terminator, and
// shortens a long text instead of refusing it.
int CRsrcEx::LoadStringA(UINT id, char* buffer, int bytes) const {
  if (!buffer || bytes <= 0) return 0;
  buffer[0] = 0;
  std::u16string text;
  if (!FindString(id, &text)) return 0;
  UINT codePage = UiCodePage(language_);
  std::string narrow = qvplat::Encode(codePage ? codePage : CP_ACP, text);
  // Cut at a whole character of the code page (a double-byte one never split).
  size_t room = static_cast<size_t>(bytes) - 1;
  if (narrow.size() > room) {
    size_t cut = 0;
    // Encodes ever longer prefixes and keeps the last size that fits. With bytes 4 the room is 3:
    // two double-byte characters give sizes 2 and 4, so the cut is 2.
    for (size_t i = 0; i < text.size(); ++i) {
      size_t next = qvplat::Encode(codePage ? codePage : CP_ACP, std::u16string_view(text).substr(0, i + 1)).size();
      if (next > room) break;
      cut = next;
    }
    narrow.resize(cut);
  }
  std::memcpy(buffer, narrow.data(), narrow.size());
  buffer[narrow.size()] = 0;
  return static_cast<int>(narrow.size());
}

std::u16string CRsrcEx::String(UINT id) const {
  std::u16string text;
  FindString(id, &text);
  return text;
}

// The pointer leads into the module's own resource data, so the caller must not free it.
LPCDLGTEMPLATE CRsrcEx::LoadDialogTemplate(UINT id) const {
  HMODULE self = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceExW(self, RT_DIALOG, MAKEINTRESOURCEW(id), language_);
  if (!found && language_ != 1033) found = FindResourceExW(self, RT_DIALOG, MAKEINTRESOURCEW(id), 1033);
  if (!found) return nullptr;
  return static_cast<LPCDLGTEMPLATE>(LockResource(LoadResource(self, found)));
}

}  // namespace qvupd
