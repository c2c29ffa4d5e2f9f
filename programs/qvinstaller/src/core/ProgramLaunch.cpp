#include "ProgramLaunch.h"

#include <algorithm>
#include <utility>

#include "InstallerCore.h"
#include "SystemServices.h"
#include "win/shellapi.h"
#include "win/shlwapi.h"
#include "windows.h"

namespace qvinst {

namespace {

bool IsAbsolute(const std::u16string& path) {
  return (path.size() >= 3 && path[1] == u':' && (path[2] == u'\\' || path[2] == u'/')) ||
         path.rfind(u"\\\\", 0) == 0;
}

bool IsHexMac(const std::u16string& mac) {
  if (mac.size() != 12) return false;
  for (char16_t c : mac)
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) return false;
  return true;
}

// Whether position `at` of `text` lies inside a quoted stretch, by the
// command line's rules (a quote after an odd run of backslashes is none).
bool InsideQuotes(const std::u16string& text, size_t at) {
  bool inside = false;
  size_t backslashes = 0;
  for (size_t i = 0; i < at; ++i) {
    if (text[i] == u'\\') {
      ++backslashes;
      continue;
    }
    if (text[i] == u'"' && backslashes % 2 == 0) inside = !inside;
    backslashes = 0;
  }
  return inside;
}

// The value as CommandLineToArgvW gives it back whole: inside the
// template's own quotes its quotes escaped (and the backslashes before
// them, or before the closing quote, doubled); outside quotes, put in
// quotes of its own when it holds a blank, a tab or a quote.
std::u16string Argument(const std::u16string& value, bool insideQuotes, bool quoteFollows) {
  const bool needsQuotes = !insideQuotes && value.find_first_of(u" \t\"") != std::u16string::npos;
  const bool quoted = insideQuotes || needsQuotes;
  if (!quoted) return value;
  std::u16string out;
  size_t backslashes = 0;
  for (char16_t c : value) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      out.append(backslashes * 2 + 1, u'\\');
      out += u'"';
    } else {
      out.append(backslashes, u'\\');
      out += c;
    }
    backslashes = 0;
  }
  // Before the closing quote (our own, or the template's right after the
  // placeholder) trailing backslashes are doubled.
  out.append((needsQuotes || quoteFollows) ? backslashes * 2 : backslashes, u'\\');
  return needsQuotes ? u"\"" + out + u"\"" : out;
}

std::u16string FormatNumber(int n, const char16_t* format = u"%d") {
  char16_t digits[24];
  wsprintfW(digits, format, n);
  return digits;
}

// Starts the command line shown, not waited for; false when it does not start.
bool StartShown(std::u16string line) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_SHOW;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr, &si,
                      &pi))
    return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

void StartDirectly(const std::u16string& program, const std::u16string& parameters) {
  std::u16string line = u"\"" + program + u"\"";
  if (!parameters.empty()) line += u" " + parameters;
  StartShown(std::move(line));
}

}  // namespace

std::u16string GetModuleFolder() { return InstallerFolder(); }

std::u16string InInstallerFolder(const std::u16string& path) {
  if (path.empty() || IsAbsolute(path)) return path;
  std::u16string relative = path;
  if (relative.rfind(u".\\", 0) == 0) relative.erase(0, 2);
  const std::u16string folder = GetModuleFolder();
  // In a host folder the settings' Windows separators become the host's.
  if (!folder.empty() && folder[0] == u'/') std::replace(relative.begin(), relative.end(), u'\\', u'/');
  return folder + relative;
}

std::u16string EncodeSsid(const std::u16string& text) {
  std::u16string out;
  for (char16_t unit : text) {
    char16_t group[8];
    wsprintfW(group, u"%s%x", u"#", static_cast<unsigned>(unit));
    out += group;
  }
  return out;
}

int ConvertedLangID(int language) {
  static const int kTable[][2] = {{1033, 9},     {1036, 12},    {1040, 16},    {1031, 7},   {3082, 1034},
                                  {1030, 6},     {1043, 19},    {1044, 20},    {1053, 29},  {2052, 2052},
                                  {1028, 1028},  {1042, 1042},  {1041, 17},    {0, 0}};
  for (int i = 0; kTable[i][0] != 0; ++i)
    if (kTable[i][0] == language) return kTable[i][1];
  return kTable[0][1];
}

std::u16string FillPlaceholders(const std::u16string& parameters) {
  const InstallState& s = g_InstallState;
  const struct {
    const char16_t* name;
    std::u16string value;
    bool keep;  // the placeholder stays as it is
  } fields[] = {
      {u"%LangID%", FormatNumber(s.LangID), false},
      {u"%Mode%", s.Mode, false},
      {u"%CvnLangID%", FormatNumber(ConvertedLangID(s.LangID), u"0x%04x"), false},
      {u"%SSID%", EncodeSsid(s.SSID), s.SSID.empty()},
      {u"%PrinterName%", s.PrinterName, false},
      {u"%MacAddress%", IsHexMac(s.MacAddress) ? s.MacAddress : std::u16string(), false},
  };
  // One pass, so that a value holding a placeholder's name stays a value.
  std::u16string out;
  for (size_t i = 0; i < parameters.size();) {
    bool replaced = false;
    for (const auto& f : fields) {
      const std::u16string name = f.name;
      if (parameters.compare(i, name.size(), name) != 0) continue;
      if (f.keep) {
        out += name;
      } else {
        const bool quoteFollows = i + name.size() < parameters.size() && parameters[i + name.size()] == u'"';
        out += Argument(f.value, InsideQuotes(parameters, i), quoteFollows);
      }
      i += name.size();
      replaced = true;
      break;
    }
    if (!replaced) out += parameters[i++];
  }
  return out;
}

void LaunchConfiguredProgram(const std::u16string& program, const std::u16string& parameters) {
  if (program.empty()) return;
  const std::u16string filled = parameters.empty() ? std::u16string() : FillPlaceholders(parameters);
  const std::u16string path = InInstallerFolder(program);
  const HINSTANCE r = ShellExecuteW(nullptr, u"open", path.c_str(), filled.empty() ? nullptr : filled.c_str(),
                                    nullptr, SW_SHOWDEFAULT);
  if (reinterpret_cast<INT_PTR>(r) <= 32) StartDirectly(path, filled);
}

void OpenDocument(const std::u16string& document) {
  if (document.empty()) return;
  const std::u16string path = InInstallerFolder(document);
  const bool file = PathFileExistsW(path.c_str()) && !PathIsDirectoryW(path.c_str());
  const bool folder = PathIsDirectoryW(path.c_str()) != FALSE;
  if (!file && !folder) return;
  if (GetOsCode() == 17) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.lpFile = path.c_str();
    info.nShow = SW_SHOWNORMAL;
    ShellExecuteExW(&info);
    return;
  }
  char16_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  if (StartShown(u"\"" + std::u16string(windows) + u"\\Explorer.exe\" \"" + path + u"\"")) return;
  ShellExecuteW(nullptr, file ? nullptr : u"open", path.c_str(), nullptr, nullptr, SW_SHOWDEFAULT);
}

}  // namespace qvinst
