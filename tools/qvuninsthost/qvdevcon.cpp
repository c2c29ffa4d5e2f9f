// qvdevcon.exe / qvdevc64.exe: the device-console program that comes with
// the printer software from outside the suite; this program stands in for
// both on the machine. "remove <ID>" removes the device nodes of that
// device or instance ID (every instance below it) and the enumerator keys
// left empty; every call is recorded ("qvdevcon <arguments>",
// qvplat/recorded_calls.h). Exit code 0 when nothing of the ID is left, 1
// when the removal failed, 2 for another command.
#include <string>
#include <vector>

#include "qvplat/devices.h"
#include "qvplat/machine.h"
#include "qvplat/recorded_calls.h"
#include "windows.h"
#include "win/environment.h"

constexpr const char16_t* kEnum = u"SYSTEM\\CurrentControlSet\\Enum\\";

int main() {
  int count = 0;
  std::vector<std::u16string> args;
  if (LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) args.emplace_back(list[i]);
    LocalFree(list);
  }
  std::string recorded;
  for (const auto& a : args) recorded += (recorded.empty() ? "" : " ") + qvplat::ToUtf8(a);
  qvplat::RecordCall("qvdevcon", recorded);
  if (args.size() != 2 || args[0] != u"remove" || args[1].empty()) return 2;
  if (!qvplat::RemoveDevice(args[1])) return 1;
  // The enumerator's keys above it that hold nothing more.
  std::u16string id = args[1];
  for (size_t slash = id.rfind(u'\\'); slash != std::u16string::npos; slash = id.rfind(u'\\')) {
    id.resize(slash);
    const std::u16string key = kEnum + id;
    HKEY open = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &open) != ERROR_SUCCESS) continue;
    WCHAR name[256] = {};
    DWORD size = 256;
    const bool empty = RegEnumKeyExW(open, 0, name, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_NO_MORE_ITEMS;
    size = 256;
    const bool noValues = RegEnumValueW(open, 0, name, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_NO_MORE_ITEMS;
    RegCloseKey(open);
    if (!empty || !noValues) break;
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
  }
  return 0;
}
