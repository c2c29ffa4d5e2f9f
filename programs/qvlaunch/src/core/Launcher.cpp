#include "Launcher.h"

#include <algorithm>

namespace qvlaunch {

qvplat::Pace& LauncherPace() {
  static qvplat::Pace pace(u"Software\\Quorvel\\Launcher");
  return pace;
}

ToolTable DefaultToolTable() {
  return {{
      {1026, 57389, 57379, 57406, 57421, 1, 0, {192, 190, 191, 209}},
      {1028, 57390, 57380, 57407, 57422, 1, 0, {195, 193, 194, 210}},
      {1030, 57391, 57381, 57408, 57423, 1, 0, {198, 196, 197, 211}},
      {1032, 57392, 57382, 57409, 57424, 1, 0, {201, 199, 200, 212}},
      {1034, 57393, 57398, 57410, 57425, 1, 1, {216, 217, 218, 219}},
      {1035, 57394, 57399, 57411, 57426, 1, 1, {220, 221, 222, 223}},
      {1036, 57395, 57400, 57412, 57427, 1, 1, {224, 225, 226, 227}},
  }};
}

int ToolRowOf(const ToolTable& tools, int command) {
  for (int i = 0; i < kToolCount; ++i)
    if (tools[i].command == command) return i;
  return -1;
}

std::vector<std::u16string> SubkeyNames(HKEY root, const std::u16string& path, REGSAM view) {
  std::vector<std::u16string> names;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return names;
  for (DWORD i = 0;; ++i) {
    char16_t name[261] = {};
    DWORD length = 261;
    if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  RegCloseKey(key);
  return names;
}

bool ReadText(HKEY root, const std::u16string& path, const std::u16string& name, std::u16string& value,
              DWORD maxBytes, REGSAM view) {
  value.clear();
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
  std::vector<BYTE> data(maxBytes + sizeof(char16_t), 0);
  DWORD size = maxBytes;
  const LONG rc = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, data.data(), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return false;
  const auto* text = reinterpret_cast<const char16_t*>(data.data());
  size_t n = 0;
  while (n < size / sizeof(char16_t) && text[n]) ++n;
  value.assign(text, n);
  return true;
}

bool HasValue(HKEY root, const std::u16string& path, const std::u16string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  const bool found = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return found;
}

bool FileExists(const std::u16string& path) {
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool Contains(const std::vector<std::u16string>& list, const std::u16string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

std::u16string AppendPath(const std::u16string& folder, const std::u16string& name) {
  if (folder.empty()) return name;
  return folder.back() == u'\\' ? folder + name : folder + u"\\" + name;
}

bool ScanInstalledTools(ToolTable& tools) {
  bool found[kToolCount] = {};
  const std::vector<std::u16string> printers = SubkeyNames(HKEY_LOCAL_MACHINE, kPrintersKey);
  std::vector<std::u16string> models;
  std::u16string value;
  for (const auto& p : printers)
    if (ReadText(HKEY_LOCAL_MACHINE, kPrintersKey + p, u"PrinterModel", value) && !Contains(models, value))
      models.push_back(value);
  for (const auto& s : SubkeyNames(HKEY_LOCAL_MACHINE, kStatusPrintersKey)) {
    if (found[0] && found[1]) break;
    if (!Contains(printers, s)) continue;
    found[0] = found[0] || HasValue(HKEY_LOCAL_MACHINE, kStatusPrintersKey + s, u"PSW");
    found[1] = found[1] || HasValue(HKEY_LOCAL_MACHINE, kStatusPrintersKey + s, u"TOOLPATH");
  }
  for (const auto& u : SubkeyNames(HKEY_LOCAL_MACHINE, kUpdaterPrintersKey))
    if (Contains(printers, u)) found[2] = true;
  for (const auto& model : models) {
    const std::u16string key = AppendPath(kGuideKey, model);
    if ((ReadText(HKEY_LOCAL_MACHINE, key, u"GUIDEPATH", value, 1040) ||
         ReadText(HKEY_LOCAL_MACHINE, key, u"TROUBLESHOOTING_PATH", value, 1040)) &&
        FileExists(value)) {
      found[3] = true;
      break;
    }
  }
  for (const auto& p : printers) {
    if (found[4] && found[5]) break;
    std::u16string aio;
    if (!ReadText(HKEY_LOCAL_MACHINE, kPrintersKey + p, u"AIONAME", aio)) continue;
    const std::u16string key = AppendPath(kAioKey, aio);
    if (!found[4] && ReadText(HKEY_LOCAL_MACHINE, key, u"VQANAME", value, 1024, KEY_WOW64_32KEY))
      found[4] = FileExists(value);
    if (!found[5] && ReadText(HKEY_LOCAL_MACHINE, key, u"ZHLNAME", value, 1024, KEY_WOW64_32KEY))
      found[5] = FileExists(value);
  }
  if (ReadText(HKEY_LOCAL_MACHINE, kPaperPortKey, u"MaxProgram", value, 520, KEY_WOW64_32KEY))
    found[6] = FileExists(AppendPath(value, u"ppscandr.exe"));
  bool any = false;
  for (int i = 0; i < kToolCount; ++i) {
    if (!found[i]) tools[i].state = -1;
    any = any || found[i];
  }
  return any;
}

void ApplyToolMask(ToolTable& tools, DWORD mask) {
  for (int i = 0; i < kToolCount; ++i)
    if (tools[i].state != -1) tools[i].state = (mask & (1u << i)) ? 1 : 0;
}

DWORD ToolMaskToSave(const ToolTable& tools) {
  DWORD mask = 0;
  for (int i = 0; i < kToolCount; ++i)
    if (tools[i].state == 1 || tools[i].state == -1) mask |= 1u << i;
  return mask;
}

namespace {

bool ReadDword(HKEY root, const char16_t* path, const char16_t* name, DWORD& value) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD data = 0, size = sizeof data;
  const LONG rc = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return false;
  value = data;
  return true;
}

}  // namespace

UserSettings ReadUserSettings() {
  UserSettings s;
  ReadDword(HKEY_CURRENT_USER, kUserKey, u"LDlgSet", s.windowFlags);
  ReadDword(HKEY_CURRENT_USER, kUserKey, u"LMenuSet", s.toolMask);
  DWORD x = 0, y = 0;
  if (ReadDword(HKEY_CURRENT_USER, kUserKey, u"LPosX", x) && ReadDword(HKEY_CURRENT_USER, kUserKey, u"LPosY", y)) {
    s.hasPosition = true;
    s.x = static_cast<LONG>(x);
    s.y = static_cast<LONG>(y);
  }
  return s;
}

bool SaveWindowSettings(const RECT& window, DWORD windowFlags, DWORD toolMask) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kUserKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  const DWORD values[4] = {static_cast<DWORD>(std::max<LONG>(window.left, 0)),
                           static_cast<DWORD>(std::max<LONG>(window.top, 0)), toolMask, windowFlags};
  const char16_t* names[4] = {u"LPosX", u"LPosY", u"LMenuSet", u"LDlgSet"};
  bool ok = true;
  for (int i = 0; i < 4; ++i)
    ok = RegSetValueExW(key, names[i], 0, REG_DWORD, reinterpret_cast<const BYTE*>(&values[i]), sizeof(DWORD)) ==
             ERROR_SUCCESS &&
         ok;
  RegCloseKey(key);
  return ok;
}

StartMode ParseLauncherCommandLine(std::u16string_view line) {
  const std::u16string_view first = line.substr(0, 2);
  if (first == u"/s" || first == u"/S") {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kUserKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return StartMode::Normal;
    RegCloseKey(key);
    return StartMode::StartUp;
  }
  if (first == u"/i" || first == u"/I") return StartMode::Installer;
  if (first == u"/L") return StartMode::Tray;
  return StartMode::Normal;
}

LANGID GetLauncherLanguage() {
  DWORD value = 0;
  if (!ReadDword(HKEY_LOCAL_MACHINE, kUserKey, u"LangID", value)) return 1033;
  for (LANGID l : kResourceLanguages)
    if (l == value) return l;
  return 1033;
}

std::u16string LoadLanguageString(HMODULE module, UINT id) {
  HRSRC found = FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), GetLauncherLanguage());
  // A language whose tables the program does not carry reads the English one.
  if (!found) found = FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), 1033);
  if (!found) return {};
  const auto* p = static_cast<const char16_t*>(LockResource(LoadResource(module, found)));
  const char16_t* end = p + SizeofResource(module, found) / sizeof(char16_t);
  if (!p) return {};
  for (UINT i = 0; i < id % 16; ++i) {
    if (p >= end) return {};
    p += 1 + *p;
  }
  if (p >= end || p + 1 + *p > end) return {};
  return std::u16string(p + 1, std::min<size_t>(*p, 260));
}

DWORD ReadCopyrightYear() {
  DWORD year = 0;
  ReadDword(HKEY_LOCAL_MACHINE, kUserKey, u"Copyright", year);
  return year;
}

}  // namespace qvlaunch
