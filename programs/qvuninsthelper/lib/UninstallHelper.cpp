// The registered uninstall command started by CreateProcessW itself: the
// text is the command line as the installation wrote it, its "%name%" parts
// expanded, so no interpreter reads its quotes, ampersands or redirections a
// second time.
#include "UninstallHelper.h"

#include <vector>

#include "qvplat/text.h"
#include "win/processes.h"
#include "win/registry.h"

namespace qvuninsthelper {

HelperResult StartRegisteredUninstall(const std::u16string& productCode, PROCESS_INFORMATION* process) {
  const std::u16string path = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + productCode;
  HKEY key = nullptr;
  if (productCode.empty() || RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return kNoUninstallKey;
  WCHAR text[1000] = {};
  DWORD size = sizeof text - sizeof(WCHAR), type = 0;
  const LONG rc = RegQueryValueExW(key, u"UninstallString", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return kNoUninstallString;
  std::vector<WCHAR> line(text, text + size / sizeof(WCHAR));
  while (!line.empty() && line.back() == 0) line.pop_back();
  // At most 999 bytes in the system's code page, as the installation writes it.
  if (line.empty() || qvplat::ToAnsi(std::u16string_view(line.data(), line.size())).size() > 999)
    return kNoUninstallString;
  line.push_back(0);
  // The installation's command was read by the command interpreter, which
  // put the environment's values in place of "%name%", of either type.
  if (const DWORD needed = ExpandEnvironmentStringsW(line.data(), nullptr, 0); needed > 0) {
    std::vector<WCHAR> expanded(needed, 0);
    if (ExpandEnvironmentStringsW(line.data(), expanded.data(), needed) == needed) line = std::move(expanded);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr, &startup,
                      &started))
    return kStartFailed;
  if (process) {
    *process = started;
  } else {
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
  }
  return kStarted;
}

}  // namespace qvuninsthelper
