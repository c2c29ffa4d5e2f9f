// A stand-in for the system's route program in the configuration tool's
// tests: it changes no route, it writes its command line to
// C:\standin\route.txt, one line per start.
#include <string>

#include "qvplat/machine.h"
#include "windows.h"

int main() {
  ::CreateDirectoryW(u"C:\\standin", nullptr);
  HANDLE f = ::CreateFileW(u"C:\\standin\\route.txt", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 1;
  const std::string line = qvplat::ToUtf8(::GetCommandLineW()) + "\n";
  DWORD written = 0;
  ::WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  ::CloseHandle(f);
  return 0;
}
