// wsdrun.exe /uuid"<device uuid>" /wait"<ms>": installs the WSD device by
// wsdfind.dll from the program's own folder, as the set-up's install program
// does for a 32-bit discovery library on 64-bit Windows. Each start writes
// its arguments as one line of wsdrun.log beside it; a line it cannot read
// is refused (exit code 2) without installing anything.
#include <windows.h>

#include <string>

#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "standin_log.h"

namespace {

// "/name<value>": the value, the quotes that marked it gone.
bool Option(const std::u16string& argument, const std::u16string& name, std::u16string* value) {
  if (argument.size() <= name.size() + 1 || argument[0] != u'/' || argument.compare(1, name.size(), name) != 0)
    return false;
  *value = argument.substr(name.size() + 1);
  return true;
}

}  // namespace

int main() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::u16string uuid, wait;
  bool bad = argv == nullptr || count != 3;
  for (int i = 1; !bad && i < count; ++i)
    bad = !Option(argv[i], u"uuid", &uuid) && !Option(argv[i], u"wait", &wait);
  std::string line = "wsdrun";
  for (int i = 1; argv && i < count; ++i) line += " " + qvplat::ToUtf8(argv[i]);
  if (argv) LocalFree(argv);
  qvtest::AppendStandInLine(u"wsdrun.log", line);
  if (bad || uuid.empty() || wait.empty()) return 2;
  WCHAR self[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::u16string folder(self, length < MAX_PATH ? length : 0);
  folder = folder.substr(0, folder.find_last_of(u'\\') + 1);
  HMODULE library = LoadLibraryW((folder + u"wsdfind.dll").c_str());
  if (!library) return 1;
  using InstallFn = void(WINAPI*)(const char16_t*, int);
  auto install = reinterpret_cast<InstallFn>(GetProcAddress(library, "InstallWSDPrinter"));
  if (install) install(uuid.c_str(), std::stoi(qvplat::ToUtf8(wait)));
  FreeLibrary(library);
  return install ? 0 : 1;
}
