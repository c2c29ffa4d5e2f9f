// A stand-in for the installation programs the installer starts: it writes
// down its command line and the arguments the command line's rules give,
// each run as a block of C:\standin\argv.txt:
//   run <program image>
//   line <command line>
//   arg <argument>        (one line each, argument 0 the program)
//   end
#include <string>

#include "qvplat/machine.h"
#include "windows.h"

int main() {
  CreateDirectoryW(u"C:\\standin", nullptr);
  std::string block;
  char16_t image[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, image, MAX_PATH);
  block += "run " + qvplat::ToUtf8(image) + "\n";
  block += "line " + qvplat::ToUtf8(GetCommandLineW()) + "\n";
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 0; args && i < count; ++i) block += "arg " + qvplat::ToUtf8(args[i]) + "\n";
  if (args) LocalFree(args);
  block += "end\n";
  HANDLE f = CreateFileW(u"C:\\standin\\argv.txt", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(f, block.data(), static_cast<DWORD>(block.size()), &written, nullptr);
  CloseHandle(f);
  return 0;
}
