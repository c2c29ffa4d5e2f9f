// The test machine's web browser (tools/qvbrowser) installed and registered
// as the machine's http handler, both where the user's choice points
// (HKCU ...\UrlAssociations\http\UserChoice "Progid") and as HKCR "http":
// what a program asks a browser to open, through either, is then recorded
// by the browser itself, and its window can be looked for and raised.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "win/shellapi.h"

namespace qvtest {

inline constexpr char16_t kBrowserPath[] = u"C:\\Program Files\\QvBrowser\\qvbrowser.exe";
inline constexpr char16_t kBrowserClass[] = u"QvBrowserWindow";

inline bool SetRegistryText(HKEY root, const std::u16string& path, const char16_t* name, const std::u16string& text) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const bool ok = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * 2)) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

// `command` is the open command registered; "%1" stands for the address.
inline bool InstallBrowser(const std::u16string& command = std::u16string(u"\"") + kBrowserPath + u"\" \"%1\"") {
  if (!qvplat::InstallProgram(kBrowserPath, "qvbrowser")) return false;
  return SetRegistryText(HKEY_CLASSES_ROOT, u"QvBrowserURL\\shell\\open\\command", nullptr, command) &&
         SetRegistryText(HKEY_CLASSES_ROOT, u"http\\shell\\open\\command", nullptr, command) &&
         SetRegistryText(HKEY_CURRENT_USER,
                         u"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice",
                         u"Progid", u"QvBrowserURL");
}

// Every command line the browser was started with, in order.
inline std::vector<std::u16string> BrowserCommandLines() {
  std::vector<std::u16string> out;
  for (int i = 1;; ++i) {
    char16_t text[4200] = {};
    DWORD size = sizeof text - 2;
    const std::string name = std::to_string(i);
    if (RegGetValueW(HKEY_CURRENT_USER, u"Software\\QvBrowser\\Opened", std::u16string(name.begin(), name.end()).c_str(),
                     RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
      return out;
    out.push_back(text);
  }
}

// The arguments of a recorded command line, the program's own first.
inline std::vector<std::u16string> BrowserArguments(const std::u16string& commandLine) {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(commandLine.c_str(), &count);
  std::vector<std::u16string> out;
  for (int i = 0; argv && i < count; ++i) out.emplace_back(argv[i]);
  if (argv) LocalFree(argv);
  return out;
}

// The addresses the browser was given (each start's last argument).
inline std::vector<std::u16string> BrowserAddresses() {
  std::vector<std::u16string> out;
  for (const std::u16string& line : BrowserCommandLines()) {
    std::vector<std::u16string> args = BrowserArguments(line);
    out.push_back(args.size() > 1 ? args.back() : u"");
  }
  return out;
}

inline HWND BrowserWindow() { return FindWindowW(kBrowserClass, nullptr); }

// How often the browser's window was brought to the front while its page
// showed (the window gives up the front as each page loads).
inline DWORD BrowserFronted() {
  DWORD value = 0, size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, u"Software\\QvBrowser", u"Fronted", RRF_RT_REG_DWORD, nullptr, &value, &size) !=
      ERROR_SUCCESS)
    return 0;
  return value;
}

// Closes the browser's window and waits (up to 10 s) until it has gone, so
// that its process ends with the test.
inline void CloseBrowser() {
  HWND w = BrowserWindow();
  if (!w) return;
  PostMessageW(w, WM_CLOSE, 0, 0);
  for (int i = 0; i < 1000 && IsWindow(w); ++i) Sleep(10);
}

}  // namespace qvtest
