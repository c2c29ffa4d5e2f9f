#include "UXUrl.h"

#include <algorithm>

#include "win/registry.h"
#include "win/shellapi.h"

namespace UXStyle {

namespace {

// The default value of HKEY_CLASSES_ROOT\<path> as text of at most 259
// characters; empty when the key or a text value is not there.
CString ReadClassText(const CString& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
  WCHAR buffer[MAX_PATH] = {};
  DWORD size = sizeof(buffer) - sizeof(WCHAR);  // room kept for the zero
  DWORD type = 0;
  const LONG rc = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  buffer[std::min<DWORD>(size / sizeof(WCHAR), MAX_PATH - 1)] = 0;
  return CString(buffer);
}

}  // namespace

bool UXBrowserCommand(const CString& command, const CString& url, CString* program, CString* parameters) {
  if (url.Find(u'"') >= 0 || url.IsEmpty()) return false;
  // Everything from the placeholder on is dropped (a quoted one with its quote).
  CString line = command;
  int cut = line.Find(u"\"%1");
  if (cut < 0) cut = line.Find(u"%1");
  if (cut >= 0) line = line.Left(cut);
  line.Trim();
  CString rest;
  if (!line.IsEmpty() && line[0] == u'"') {
    const int close = line.Find(u'"', 1);
    if (close < 0) return false;
    *program = line.Mid(1, close - 1);
    rest = line.Mid(close + 1);
  } else {
    const int space = line.Find(u' ');
    *program = space < 0 ? line : line.Left(space);
    rest = space < 0 ? CString() : line.Mid(space + 1);
  }
  rest.Trim();
  if (program->IsEmpty()) return false;
  *parameters = rest.IsEmpty() ? CString() : rest + u" ";
  *parameters += u"\"" + url + u"\"";
  return true;
}

int UXOpenUrl(const CString& url) {
  const auto shell = static_cast<int>(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, u"open", url, nullptr, nullptr, SW_SHOW)));
  if (shell > 32) return shell;
  const CString type = ReadClassText(u".htm");
  if (type.IsEmpty()) return shell;
  const CString command = ReadClassText(type + u"\\shell\\open\\command");
  CString program, parameters;
  if (command.IsEmpty() || !UXBrowserCommand(command, url, &program, &parameters)) return shell;
  return static_cast<int>(
      reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, u"open", program, parameters, nullptr, SW_SHOW)));
}

}  // namespace UXStyle
