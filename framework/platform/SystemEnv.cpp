// System environment queries: invocation source of the property sheets,
// Windows version tests and the protected-mode test.
#include "SystemEnv.h"

#include <cstring>
#include <vector>

namespace Kzpf {

namespace {

// Titles of the printers folder's printing-defaults dialog, in the order
// they are tried: the Japanese title, then the English one.
constexpr const char16_t* kPrintingDefaultsTitles[] = {u"\u6A19\u6E96\u306E\u8A2D\u5B9A", u"Printing Defaults"};

// The longest title (in characters, without the terminator) and the
// longest resource path that the lookups take.
constexpr size_t kMaxTitleChars = MAX_PATH - 1;
// Works out to 519 characters, so a path of 519 still passes the size test in
// GetPrintUiPreferencesTitle and one of 520 is refused.
constexpr size_t kMaxResourcePathChars = 2 * MAX_PATH - 1;

constexpr const char16_t kPrintUiFile[] = u"printui.dll";

// A window's whole title, however long.
std::u16string WindowTitle(HWND window) {
  int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  // One extra element takes the terminator that GetWindowTextW writes. The resize below drops it
  // again and also handles a title that became shorter, or could not be read, after its length was
  // asked.
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  int copied = GetWindowTextW(window, text.data(), length + 1);
  text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
  return text;
}

std::u16string WindowsFolder() {
  WCHAR buffer[MAX_PATH] = {};
  UINT n = GetWindowsDirectoryW(buffer, MAX_PATH);
  // When the buffer is too small the call returns the size it needs instead of the length written,
  // so a result of MAX_PATH or more means the buffer holds no usable path. SystemFolder tests its
  // result for the same reason.
  if (n == 0 || n >= MAX_PATH) return {};
  return std::u16string(buffer, n);
}

std::u16string SystemFolder() {
  WCHAR buffer[MAX_PATH] = {};
  UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  return std::u16string(buffer, n);
}

// The value "MultiUILanguageID" of HKCU "Control Panel\Desktop" as a
// language id (hexadecimal text); false when missing, longer than 520 bytes
// or not hexadecimal.
bool ReadMultiUiLanguageId(DWORD* languageId) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Control Panel\\Desktop", 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  WCHAR buffer[260] = {};
  DWORD bytes = sizeof(buffer);
  DWORD type = 0;
  LSTATUS status = RegQueryValueExW(key, u"MultiUILanguageID", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  size_t chars = bytes / sizeof(WCHAR);
  // Registry text may be stored without a terminator, so one is added. A value filling all 520
  // bytes gives 260 characters, and the clamp to 259 keeps that write inside the array at the cost
  // of the last character.
  if (chars >= 260) chars = 259;
  buffer[chars] = u'\0';
  DWORD value = 0;
  size_t digits = 0;
  for (const WCHAR* p = buffer; *p; ++p, ++digits) {
    WCHAR c = *p;
    DWORD d;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
    else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
    else return false;
    // Eight hexadecimal digits fill a DWORD; a ninth would push the first ones out. For example
    // "0411" accumulates 0, 4, 0x41 and 0x411, while a nine-digit text is refused even when it
    // starts with zeros.
    if (digits >= 8) return false;
    value = value * 16 + d;
  }
  // An empty text passes the loop without a turn and would otherwise be reported as language 0.
  if (digits == 0) return false;
  *languageId = value;
  return true;
}

using GetUserPreferredUILanguagesProc = BOOL(WINAPI*)(DWORD flags, ULONG* count, WCHAR* buffer, ULONG* size);
constexpr DWORD kMuiLanguageName = 0x8;

// The first of the user's preferred UI language names ("en-US"); false when
// Kernel32 does not offer the query or it answers nothing.
bool FirstPreferredUiLanguage(std::u16string* language) {
  HMODULE kernel = LoadLibraryW(u"Kernel32.dll");
  if (!kernel) return false;
  bool ok = false;
  auto query = reinterpret_cast<GetUserPreferredUILanguagesProc>(GetProcAddress(kernel, "GetUserPreferredUILanguages"));
  if (query) {
    ULONG count = 0, size = 0;
    // The first call has no buffer and only asks for the needed size in characters; the second
    // fills a buffer of that size. The upper bound limits what is allocated on the strength of the
    // answer.
    if (query(kMuiLanguageName, &count, nullptr, &size) && size > 0 && size < 0x10000) {
      std::vector<WCHAR> names(size, u'\0');
      if (query(kMuiLanguageName, &count, names.data(), &size) && names[0] != u'\0') {
        // The names come one after another, each with its own NUL, so assigning from the start of
        // the buffer takes just the first. Forcing the last element to NUL guarantees that this
        // read ends inside the vector.
        names.back() = u'\0';
        *language = names.data();
        ok = true;
      }
    }
  }
  FreeLibrary(kernel);
  return ok;
}

// String `id` of the library at `path`, refused when it does not fit
// kMaxTitleChars.
bool LoadResourceString(const std::u16string& path, UINT id, std::u16string* text) {
  HMODULE library = LoadLibraryW(path.c_str());
  if (!library) return false;
  bool ok = false;
  const WCHAR* direct = nullptr;
  // With a buffer size of 0, LoadStringW stores a pointer to the resource text itself and returns
  // its full length. That allows an overlong string to be refused here, whereas the copying call
  // below would silently cut it. The pointer is valid only while the library is loaded and is not
  // read.
  int length = LoadStringW(library, id, reinterpret_cast<LPWSTR>(&direct), 0);
  if (length > 0 && static_cast<size_t>(length) <= kMaxTitleChars) {
    WCHAR buffer[MAX_PATH] = {};
    int copied = LoadStringW(library, id, buffer, MAX_PATH);
    if (copied > 0) {
      *text = std::u16string(buffer, static_cast<size_t>(copied));
      ok = true;
    }
  }
  FreeLibrary(library);
  return ok;
}

// Whether Windows is at least 5.1 and at least 10.0, each worked out once.
bool IsXPOrLater() {
  static const bool value = IsOSVersionAtLeast(5, 1);
  return value;
}

bool IsWindows10OrLater() {
  static const bool value = IsOSVersionAtLeast(10, 0);
  return value;
}

// The first match of any accepted occurrence of `pattern` in `text`.
bool ContainsOutsideDriverName(std::u16string_view text, std::u16string_view pattern, const WCHAR* driverName) {
  // Searching for an empty pattern succeeds at position 0, which would make every title match.
  if (pattern.empty()) return false;
  size_t position = text.find(pattern);
  return position != std::u16string_view::npos && TitleMatchOutsideDriverName(text, pattern, driverName, position);
}

}  // namespace

int DetermineInvocationSource(HWND owner, const WCHAR* driverName, int kind, int* detail) {
  int localDetail = kDetailNone;
  // Redirecting a null pointer to a local lets the code below, and FindPrintersFolderTitle, store
  // the detail without further tests.
  if (!detail) detail = &localDetail;
  *detail = kDetailNone;
  if (!IsXPOrLater()) {
    // This runs before the switch because it changes which case is taken. On Windows 5.0, kind 1
    // with an owner outside the shell becomes 2 and answers 3, with no title search; kind 2 with a
    // shell owner becomes 1 and is decided by the titles.
    if (!IsShellOwnerWindow(owner)) kind = 2;
    else if (kind == 2) kind = 1;
  }
  switch (kind) {
    case 0:
      return 0;
    case 1:
      // The search answers true when no dialog title was found, so true selects the application.
      // The detail is then kDetailNoTitle, not kDetailNone.
      return FindPrintersFolderTitle(owner, driverName, detail) ? kInvokedFromApplication : kInvokedFromPrintersFolder;
    case 2:
      return 3;
    case 3:
      return 4;
    case 4:
      return 5;
    default:
      return kInvokedUnknown;
  }
}

bool IsShellOwnerWindow(HWND window) {
  if (!window) return false;
  HWND top = window;
  // GetParent answers the owner for an owned top-level window, so the walk also passes from a
  // dialog to the window that opened it.
  for (HWND up = GetParent(top); up; up = GetParent(top)) top = up;
  auto instance = reinterpret_cast<HMODULE>(GetWindowLongPtrW(top, GWLP_HINSTANCE));
  WCHAR path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(instance, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;  // a cut name is not the shell's
  std::u16string_view name(path, n);
  size_t slash = name.find_last_of(u"\\/");
  if (slash != std::u16string_view::npos) name.remove_prefix(slash + 1);
  size_t dot = name.find_last_of(u'.');
  if (dot != std::u16string_view::npos) name = name.substr(0, dot);
  return name == u"SHELL32";
}

bool FindPrintersFolderTitle(HWND owner, const WCHAR* driverName, int* detail) {
  int localDetail = kDetailNone;
  if (!detail) detail = &localDetail;
  std::u16string kept;
  // Each turn overwrites the kept title, and the loop stops before reading the topmost window. For
  // a chain A, B, C with C at the top, the title of B remains. A null owner, or one without a
  // parent, leaves the text empty, so nothing matches and the result is true.
  for (HWND window = owner; window;) {
    HWND parent = GetParent(window);
    if (!parent) break;
    kept = WindowTitle(window);
    window = parent;
  }
  std::u16string preferences;
  if (GetPrintUiPreferencesTitle(&preferences) && ContainsOutsideDriverName(kept, preferences, driverName)) {
    *detail = kDetailPrintingPreferences;
    return false;
  }
  for (const char16_t* title : kPrintingDefaultsTitles) {
    if (ContainsOutsideDriverName(kept, title, driverName)) {
      *detail = kDetailPrintingDefaults;
      return false;
    }
  }
  *detail = kDetailNoTitle;
  return true;
}

bool GetPrintUiPreferencesTitle(std::u16string* title) {
  if (!title) return false;
  title->clear();
  std::u16string folder, file;
  UINT id = kPrintUiTitleId;
  DWORD languageId = 0;
  if (ReadMultiUiLanguageId(&languageId)) {
    std::u16string windows = WindowsFolder();
    if (windows.empty()) return false;
    WCHAR language[16] = {};
    // Masking to 16 bits keeps the folder name at four digits: 0x411 becomes "0411".
    wsprintfW(language, u"%04x", static_cast<unsigned>(languageId & 0xFFFF));
    folder = windows + u"\\MUI\\Fallback\\" + language + u"\\";
    file = std::u16string(kPrintUiFile) + u".mui";
  } else {
    int kind = GetWindowsVersionKind();
    if (kind == 0) return false;
    std::u16string system = SystemFolder();
    if (system.empty()) return false;
    // Kinds 1 to 3 read the title from the library in the system folder. Kinds 4 and 5 read it
    // from the language's own .mui file, where the other string id applies and the placeholder has
    // to be removed below.
    if (kind <= 3) {
      folder = system + u"\\";
      file = kPrintUiFile;
    } else {
      std::u16string language;
      if (!FirstPreferredUiLanguage(&language)) return false;
      folder = system + u"\\" + language + u"\\";
      file = std::u16string(kPrintUiFile) + u".mui";
      id = kPrintUiTitleFormatId;
    }
  }
  std::u16string path = folder + file;
  if (path.size() > kMaxResourcePathChars) return false;
  std::u16string text;
  if (!LoadResourceString(path, id, &text)) return false;
  if (id == kPrintUiTitleFormatId) {
    // The format holds the title and a placeholder: "%1 ..." or "... %1".
    if (text.size() <= 3) return false;
    // Three characters go in either form, the two of the placeholder and the one beside it: "%1
    // Preferences" and "Preferences %1" both give "Preferences".
    text = text[0] == u'%' ? text.substr(3) : text.substr(0, text.size() - 3);
  }
  // An empty title would match every window title.
  if (text.empty()) return false;
  *title = std::move(text);
  return true;
}

bool TitleMatchOutsideDriverName(std::u16string_view text, std::u16string_view pattern, const WCHAR* driverName,
                                 size_t position) {
  if (!driverName) return true;
  std::u16string_view driver(driverName);
  if (driver.find(pattern) == std::u16string_view::npos) return true;
  // The first match may be nothing but the driver name shown in the title. With driver "Printing
  // Defaults X", the title "Printing Defaults X" has its match at 0, and nothing follows from 17
  // on, so it is refused; "Printing Defaults X Printing Defaults" matches again at 20 and counts.
  size_t after = position + pattern.size();
  if (after > text.size()) return false;
  return text.find(pattern, after) != std::u16string_view::npos;
}

// At least major.minor: (major, minor) compared as one version.
bool IsOSVersionAtLeast(DWORD major, DWORD minor) {
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  info.dwMajorVersion = major;
  info.dwMinorVersion = minor;
  const ULONGLONG conditions =
      VerSetConditionMask(VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL), VER_MINORVERSION,
                          VER_GREATER_EQUAL);
  // The minor number is weighed only when the major numbers are equal, so 10.0 satisfies a request
  // for 6.1 although its minor number is lower.
  return VerifyVersionInfoW(&info, VER_MAJORVERSION | VER_MINORVERSION, conditions) != FALSE;
}

bool IsVistaOrLater() {
  static const bool value = IsOSVersionAtLeast(6, 0);
  return value;
}

bool HasVisibleDesktop() {
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  HWINSTA station = GetProcessWindowStation();
  // The handle from GetProcessWindowStation belongs to the process and must not be closed. A
  // failed query counts as no visible desktop.
  if (station == nullptr || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof(flags), &needed))
    return false;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

int GetWindowsVersionKind() {
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  if (!GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&info))) return 0;
  if (info.dwMajorVersion < 5) return 0;
  if (info.dwMajorVersion == 5) {
    switch (info.dwMinorVersion) {
      case 0:
        return 1;
      case 1:
        return 2;
      case 2:
        return 3;
      default:
        return 0;
    }
  }
  if (info.dwMajorVersion == 6) return 4;
  // Major versions 7 to 9 end here as 0, which makes GetPrintUiPreferencesTitle give up unless the
  // registry named a language.
  return IsWindows10OrLater() ? 5 : 0;
}

bool IsProtectedModeProcess() {
  HMODULE library = LoadLibraryExW(u"ieframe.dll", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!library) return false;
  using Proc = HRESULT(WINAPI*)(BOOL*);
  auto query = reinterpret_cast<Proc>(GetProcAddress(library, "IEIsProtectedModeProcess"));
  // Preset so that a library without the function answers false.
  BOOL protectedMode = FALSE;
  if (query) query(&protectedMode);
  FreeLibrary(library);
  return protectedMode != FALSE;
}

}  // namespace Kzpf
