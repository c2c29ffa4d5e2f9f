// The OS kind, the values the library shares with its host program,
// messages, and the path, option and INI texts.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "internal.h"
#include "qvez/helpers.h"
#include "qvplat/text.h"
#include "windows.h"
#include "win/msgbox.h"

namespace {

// One set per loaded library, zero or empty at load; nothing resets it.
int g_exitCode = 0;
int g_rebootFlag = 0;
char g_appName[MAX_PATH] = {};
char g_helpFile[MAX_PATH] = {};
char g_options[MAX_PATH] = {};
size_t g_optionCursor = 0;
char g_compressedName[MAX_PATH] = {};

void CopyBounded(char* to, const char* from) {
  if (!from) from = "";
  std::snprintf(to, MAX_PATH, "%s", from);
}

}  // namespace

namespace qvez {
// Code page 932's lead bytes, fixed in the library rather than asked of the system.
bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
}  // namespace qvez

int KZEz_GetOS() {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  static_assert(sizeof(OSVERSIONINFOA) == 148);
  if (!GetVersionExA(&info)) return -1;
  if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) return HIWORD(info.dwBuildNumber) >= 0x040A ? 1 : 0;
  if (info.dwPlatformId != VER_PLATFORM_WIN32_NT) return -1;
  if (info.dwMajorVersion == 4 && info.dwMinorVersion == 0) return 2;
  if (info.dwMajorVersion == 5 && info.dwMinorVersion <= 2) return 3;
  if (info.dwMajorVersion == 6) return 3;
  return -1;
}

void KZEz_SetExitCode(int code) { g_exitCode = code; }
int KZEz_GetExitCode() { return g_exitCode; }
void KZEz_SetRebootFlag(int flag) { g_rebootFlag = flag; }
int KZEz_GetRebootFlag() { return g_rebootFlag; }
void KZEz_SetAppName(const char* name) { CopyBounded(g_appName, name); }
const char* KZEz_GetAppName() { return g_appName; }
void KZEz_SetHelpFilePath(const char* path) { CopyBounded(g_helpFile, path); }
const char* KZEz_GetHelpFilePath() { return g_helpFile; }
void KZEz_SetOptionParam(const char* options) { CopyBounded(g_options, options); }

int KZEz_GetOptionParam(char* word) {
  const size_t length = std::strlen(g_options);
  size_t at = g_optionCursor;
  if (at >= length) return 0;
  while (at < length && g_options[at] == ' ') ++at;
  size_t begin = at, end = at;
  if (at < length && g_options[at] == '"') {
    // A quote closes the word only when a blank or the end follows it.
    begin = ++at;
    while (at < length && !(g_options[at] == '"' && (at + 1 == length || g_options[at + 1] == ' '))) ++at;
    end = at;
    if (at < length) ++at;
  } else {
    while (at < length && g_options[at] != ' ') ++at;
    end = at;
  }
  std::memcpy(word, g_options + begin, end - begin);
  word[end - begin] = '\0';
  if (at < length && g_options[at] == ' ') ++at;
  g_optionCursor = at;
  return end > begin ? 1 : 0;
}

int KZEz_GetVersionInfo(const char*, char* title, char* version, char* notice) {
  CopyBounded(title, "Quorvel Driver Start-up Tool");
  CopyBounded(version, "Version 1.13.0");
  CopyBounded(notice, "Copyright (C) Quorvel. All rights reserved.");
  return 1;
}

int KZEz_MessageBox(HWND owner, const char* text, UINT icon) {
  if (!owner) owner = GetActiveWindow();
  return MessageBoxW(owner, qvplat::FromAnsi(text ? text : "").c_str(), qvplat::FromAnsi(g_appName).c_str(),
                     MB_OK | icon);
}

unsigned long KZEz_LastErrorMessageBox(HWND owner) {
  const DWORD error = GetLastError();
  char* text = nullptr;
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, error,
                                      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0,
                                      nullptr);
  if (length && text) KZEz_MessageBox(owner, text, MB_ICONERROR);
  if (text) LocalFree(text);
  return error;
}

const char* KZEz_Strrchr(const char* text, int character) {
  if (!text) return nullptr;
  const char* last = nullptr;
  for (const char* p = text; *p; ++p) {
    if (qvez::IsLeadByte(static_cast<unsigned char>(*p))) {
      if (!p[1]) break;
      ++p;
      continue;
    }
    if (*p == static_cast<char>(character)) last = p;
  }
  return last;
}

int KZEz_PathCat(const char* folder, const char* name, char* out) {
  std::string base = folder ? folder : "";
  const std::string whole = name ? name : "";
  // Dropping the trailing backslash looks at the last character alone: a
  // trail byte that happens to be 0x5C belongs to its character.
  if (!base.empty() && KZEz_Strrchr(base.c_str(), '\\') == base.c_str() + base.size() - 1) base.pop_back();
  const std::string plain = base;
  std::string rest = whole;
  if (!rest.empty() && rest[0] == '\\') rest.erase(0, 1);
  if (rest.compare(0, 2, ".\\") == 0) rest.erase(0, 2);
  // Only "..\" climbs; "..x" is a name.
  while (rest.compare(0, 3, "..\\") == 0) {
    const char* slash = KZEz_Strrchr(base.c_str(), '\\');
    if (!slash) {
      base = plain;
      rest = whole;
      break;
    }
    base.resize(slash - base.c_str());
    rest.erase(0, 3);
  }
  const std::string joined = base + "\\" + rest;
  if (joined.size() >= MAX_PATH) {
    out[0] = '\0';
    return 0;
  }
  std::memcpy(out, joined.c_str(), joined.size() + 1);
  return 1;
}

void KZEz_SplitFullPath(const char* path, char* folder, char* name) {
  const std::string text = path ? path : "";
  const char* slash = KZEz_Strrchr(text.c_str(), '\\');
  const char* colon = KZEz_Strrchr(text.c_str(), ':');
  const char* cut = slash ? slash : colon;
  // The folder is the drive and directory without the directory's own last
  // character (its backslash); a bare drive keeps its colon.
  if (folder) {
    std::string f = cut ? text.substr(0, cut - text.c_str() + 1) : std::string();
    if (slash) f.pop_back();
    CopyBounded(folder, f.c_str());
  }
  if (name) CopyBounded(name, cut ? cut + 1 : text.c_str());
}

int KZEz_GetProgramDir(char* out) {
  char16_t module[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, reinterpret_cast<LPWSTR>(module), MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 0;
  std::string path = qvplat::ToAnsi(std::u16string_view(module, length));
  const char* slash = KZEz_Strrchr(path.c_str(), '\\');
  if (!slash) return 0;
  path.resize(slash - path.c_str());
  if (path.size() == 2 && path[1] == ':') path += '\\';
  CopyBounded(out, path.c_str());
  return 1;
}

const char* KZEz_GetCompressedName(const char* name) {
  CopyBounded(g_compressedName, name);
  const size_t length = std::strlen(g_compressedName);
  if (length) g_compressedName[length - 1] = '_';
  return g_compressedName;
}

void KZEz_TrimString(char* text) {
  if (!text) return;
  // Worked in place: the value only shrinks, so no length overflows it.
  if (char* semicolon = std::strchr(text, ';')) *semicolon = '\0';
  size_t length = std::strlen(text);
  size_t begin = 0;
  while (begin < length && text[begin] == ' ') ++begin;
  while (length > begin && text[length - 1] == ' ') --length;
  std::memmove(text, text + begin, length - begin);
  length -= begin;
  text[length] = '\0';
  if (!length) return;
  if (text[0] == '"') {
    std::memmove(text, text + 1, length);  // with the terminator
    --length;
    if (length && text[length - 1] == '"') text[--length] = '\0';
  }
  if (length >= 5 && text[length - 5] == ',' && text[length - 4] == ',' && text[length - 3] == ',')
    text[length - 5] = '\0';
}

void KZEz_DeleteDouble(const char* text, char* out) {
  std::string value = text ? text : "";
  if (!value.empty() && value[0] == '"') {
    value.erase(0, 1);
    if (!value.empty() && value.back() == '"') value.pop_back();
  }
  CopyBounded(out, value.c_str());
}

unsigned long KZEz_GetPrivateProfileString(const char* section, const char* key, const char* fallback, char* out,
                                           unsigned long size, const char* file) {
  const DWORD got = GetPrivateProfileStringA(section, key, fallback, out, size, file);
  if (got == 0 || key == nullptr) return got;
  KZEz_TrimString(out);
  return static_cast<unsigned long>(std::strlen(out));
}

unsigned long KZEz_GetPrivateProfileStringMultiKey(const char* section, const char* key, char* out,
                                                   unsigned long size, const char* file) {
  if (!out || size == 0) return 0;
  // The whole section, however long: the work buffer grows until it fits.
  std::vector<char> work(4096);
  DWORD got = 0;
  for (;;) {
    got = GetPrivateProfileSectionA(section, work.data(), static_cast<DWORD>(work.size()), file);
    if (got + 2 < work.size() || work.size() >= (1u << 24)) break;
    work.resize(work.size() * 2);
  }
  if (got == 0) return 0;
  std::string joined;
  for (const char* line = work.data(); *line; line += std::strlen(line) + 1) {
    const char* equals = std::strchr(line, '=');
    if (!equals) continue;
    const std::string lineKey(line, equals - line);
    if (key && lstrcmpiA(lineKey.c_str(), key) != 0) continue;
    const std::string value = equals + 1;
    const size_t grown = joined.size() + (joined.empty() ? 0 : 1) + value.size();
    // The values that fit with the terminator, in order; the first that does
    // not fit ends the list rather than running past the caller's buffer.
    if (grown + 1 > size) break;
    if (!joined.empty()) joined += ',';
    joined += value;
  }
  std::memset(out, 0, size);
  std::memcpy(out, joined.c_str(), joined.size());
  return static_cast<unsigned long>(joined.size());
}
