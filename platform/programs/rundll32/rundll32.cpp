// rundll32.exe: "rundll32.exe <module>,<entry> <arguments>" loads the module
// and calls its entry as Windows does (window, module, argument text, show
// state), the wide entry "<entry>W" when the module has one. The exit code is
// 0 when the entry left no error, else 1 with the error written to stderr.
#include <cstdio>
#include <string>

#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "windows.h"

namespace {

using WideEntry = void(WINAPI*)(HWND, HINSTANCE, LPCWSTR, int);
using AnsiEntry = void(WINAPI*)(HWND, HINSTANCE, LPCSTR, int);

// The command line after the program's own name.
std::u16string Tail() {
  std::u16string line = GetCommandLineW();
  size_t i = 0;
  while (i < line.size() && line[i] == u' ') ++i;
  if (i < line.size() && line[i] == u'"') {
    size_t close = line.find(u'"', i + 1);
    i = close == std::u16string::npos ? line.size() : close + 1;
  } else {
    while (i < line.size() && line[i] != u' ') ++i;
  }
  while (i < line.size() && line[i] == u' ') ++i;
  return line.substr(i);
}

}  // namespace

int main() {
  const std::u16string tail = Tail();
  size_t end = tail.find(u' ');
  const std::u16string target = tail.substr(0, end);
  const std::u16string args = end == std::u16string::npos ? std::u16string() : tail.substr(end + 1);
  const size_t comma = target.find(u',');
  if (comma == std::u16string::npos || comma == 0 || comma + 1 == target.size()) {
    std::fprintf(stderr, "rundll32: usage: rundll32.exe <module>,<entry> [arguments]\n");
    return 1;
  }
  const std::u16string module = target.substr(0, comma);
  const std::string entry = qvplat::ToAnsi(target.substr(comma + 1));
  HMODULE h = LoadLibraryW(module.c_str());
  if (!h) {
    DWORD error = GetLastError();
    std::fprintf(stderr, "rundll32: cannot load %s (error %lu)\n", qvplat::ToUtf8(module).c_str(),
                 static_cast<unsigned long>(error));
    return 1;
  }
  SetLastError(0);
  if (auto wide = reinterpret_cast<WideEntry>(GetProcAddress(h, (entry + "W").c_str()))) {
    wide(nullptr, h, args.c_str(), SW_SHOWNORMAL);
  } else if (auto ansi = reinterpret_cast<AnsiEntry>(GetProcAddress(h, entry.c_str()))) {
    const std::string text = qvplat::ToAnsi(args);
    ansi(nullptr, h, text.c_str(), SW_SHOWNORMAL);
  } else {
    std::fprintf(stderr, "rundll32: %s has no entry %s\n", qvplat::ToUtf8(module).c_str(), entry.c_str());
    FreeLibrary(h);
    return 1;
  }
  const DWORD result = GetLastError();
  FreeLibrary(h);
  if (result == ERROR_SUCCESS) return 0;
  std::fprintf(stderr, "rundll32: %s,%s failed (error %lu)\n", qvplat::ToUtf8(module).c_str(), entry.c_str(),
               static_cast<unsigned long>(result));
  return 1;
}
