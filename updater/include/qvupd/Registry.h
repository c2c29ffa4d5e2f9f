// The updater's three small helpers: CReg holds one open registry key, CStr
// one text in narrow and wide form with the code page between them, and
// CRsrcEx the user-interface language of the run with the loaders of the
// program's own strings and dialog templates in it. The resident checker is
// built with the same classes.
#pragma once

#include <windows.h>

#include <string>

namespace qvupd {

// The user-interface languages, searched in this order, with the code page
// of their narrow texts.
struct UiLanguage {
  LANGID langId;
  UINT codePage;
};
inline constexpr UiLanguage UpdaterLanguageTable[] = {
    {1041, 932},  {1033, 1252}, {1036, 1252}, {1040, 1252}, {1031, 1252}, {3082, 1252},
    {1030, 1252}, {1043, 1252}, {1035, 1252}, {1044, 1252}, {1045, 1250}, {2070, 1252},
    {1053, 1252}, {1049, 1251}, {2052, 936},  {1055, 1254}, {1046, 1252}};
// The code page of a listed language; 0 when it is not listed.
UINT UiCodePage(LANGID language);

inline constexpr const char16_t* kUpdaterKey = u"Software\\Quorvel\\Updater";

class CReg {
 public:
  CReg() = default;
  virtual ~CReg() { Close(); }
  CReg(const CReg&) = delete;
  CReg& operator=(const CReg&) = delete;

  // Every call answers the Win32 status of the registry call it makes. Open
  // and Create close the key held first; a failed open leaves none.
  LONG Open(HKEY root, const char16_t* subKey, REGSAM access);
  LONG Open(HKEY root, const char* subKey, REGSAM access);
  LONG Create(HKEY root, const char16_t* subKey, const char16_t* className, DWORD options, REGSAM access,
              LPSECURITY_ATTRIBUTES security = nullptr, DWORD* disposition = nullptr);
  LONG Close();
  HKEY GetKey() const { return key_; }

  // Any type; *size is the buffer's bytes on entry and the value's on return.
  LONG QueryValue(void* data, const char16_t* name, DWORD* size);
  LONG QueryValue(void* data, const char* name, DWORD* size);
  LONG QueryDWordValue(DWORD* data, const char16_t* name);
  LONG QueryDWordValue(DWORD* data, const char* name);
  // A REG_SZ value read whole (at most `maxChars` characters with its NUL):
  // ERROR_MORE_DATA for a longer one, ERROR_INVALID_DATA for another type.
  LONG QueryString(const char16_t* name, std::u16string* text, DWORD maxChars = 260);
  LONG SetDWordValue(DWORD value, const char16_t* name);
  LONG SetStringValue(const char16_t* text, const char16_t* name);
  LONG SetBinaryValue(const void* data, const char16_t* name, DWORD size);
  LONG EnumKey(DWORD index, char16_t* name, DWORD* nameLength, char16_t* className = nullptr,
               DWORD* classLength = nullptr, FILETIME* lastWrite = nullptr);
  LONG EnumValue(DWORD index, char16_t* name, DWORD* nameLength, DWORD* type, BYTE* data, DWORD* dataSize);
  LONG DeleteValue(const char16_t* name);
  LONG DeleteKey(const char16_t* subKey);
  LONG QueryInfoKey(char16_t* className, DWORD* classLength, DWORD* subKeys, DWORD* maxSubKeyLength,
                    DWORD* maxClassLength, DWORD* values, DWORD* maxValueNameLength, DWORD* maxValueLength,
                    DWORD* securityDescriptor, FILETIME* lastWrite);

 private:
  HKEY key_ = nullptr;
};

class CStr {
 public:
  CStr() = default;
  explicit CStr(const char* narrow);
  explicit CStr(const char16_t* wide);
  CStr(const CStr& other);
  CStr& operator=(const CStr& other);
  virtual ~CStr() = default;

  void SetNarrow(const char* text);
  void SetWide(const char16_t* text);
  // The form asked for, made from the other with the code page on first
  // request and kept; null when there is no text or it does not convert.
  const char* GetNarrow();
  const char16_t* GetWide();
  UINT GetCodePage() const { return codePage_; }
  UINT SetCodePage(UINT codePage);

 private:
  bool hasNarrow_ = false, hasWide_ = false;
  std::string narrow_;
  std::u16string wide_;
  UINT codePage_ = CP_ACP;
};

class CRsrcEx {
 public:
  CRsrcEx();
  virtual ~CRsrcEx() = default;

  // The language of the process, chosen once: HKLM "LangID" when listed,
  // else the system default when listed, else English.
  void SelectLanguage();
  LANGID GetLangID() const { return language_; }
  const OSVERSIONINFOW& OsVersion() const { return os_; }

  // The string of the program's own module in the language into `buffer`
  // (`bytes` long): 0 done (an empty text when there is no such string or no
  // buffer), -1 when the buffer is too small (it stays zeroed).
  int LoadStringW(UINT id, char16_t* buffer, int bytes) const;
  int GetString(UINT id, char16_t* buffer, int bytes) const { return LoadStringW(id, buffer, bytes); }
  // The string in the language's code page, cut to the buffer and always
  // terminated; its length in bytes, 0 when there is none.
  int LoadStringA(UINT id, char* buffer, int bytes) const;
  // The text itself; empty when there is none.
  std::u16string String(UINT id) const;
  // The template in the language, else the English one (a language the
  // program ships no resources for); null when neither exists.
  LPCDLGTEMPLATE LoadDialogTemplate(UINT id) const;

  // The cached language of the process: 0 before the first choice. The
  // application object clears it at its start; tests choose anew with it.
  static void ResetCachedLanguage();

 private:
  bool FindString(UINT id, std::u16string* text) const;
  LANGID language_ = 1033;
  OSVERSIONINFOW os_{};
};

}  // namespace qvupd
