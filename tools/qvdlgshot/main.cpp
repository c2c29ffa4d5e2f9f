// qvdlgshot: loads a resource module, shows one of its dialog templates (or
// all of them) as a host would and writes each as a PNG screenshot.
//
//   qvdlgshot <module> [--dialog <id or name>]... [--out <folder>] [--lang <langid>]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qvplat/machine.h"
#include "qvplat/windows.h"
#include "ui_driver.h"
#include "windows.h"

namespace {

std::string NameOf(LPCWSTR name) {
  if (IS_INTRESOURCE(name)) return std::to_string(reinterpret_cast<uintptr_t>(name));
  return qvplat::ToUtf8(name);
}

BOOL CALLBACK Collect(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR out) {
  auto* names = reinterpret_cast<std::vector<std::u16string>*>(out);
  names->push_back(IS_INTRESOURCE(name) ? u"#" + qvplat::FromUtf8(std::to_string(reinterpret_cast<uintptr_t>(name)))
                                        : std::u16string(name));
  return TRUE;
}

int Usage() {
  std::fprintf(stderr, "usage: qvdlgshot <module> [--dialog <id or name>]... [--out <folder>] [--lang <langid>]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string module = argv[1];
  std::vector<std::u16string> names;
  std::filesystem::path out = ".";
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--dialog" && i + 1 < argc) {
      std::string n = argv[++i];
      names.push_back(!n.empty() && n.find_first_not_of("0123456789") == std::string::npos ? u"#" + qvplat::FromUtf8(n)
                                                                                            : qvplat::FromUtf8(n));
    } else if (a == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (a == "--lang" && i + 1 < argc) {
      SetThreadUILanguage(static_cast<LANGID>(std::strtoul(argv[++i], nullptr, 0)));
    } else {
      return Usage();
    }
  }
  // A machine of its own unless the caller names one.
  std::filesystem::path fresh;
  if (!std::getenv("QV_MACHINE")) fresh = qvplat::CreateFreshMachine("qvdlgshot");
  std::u16string path = qvplat::FromUtf8(std::filesystem::absolute(module).string());
  HMODULE lib = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  int rc = 0;
  if (!lib) {
    std::fprintf(stderr, "qvdlgshot: cannot load %s (error %u)\n", module.c_str(), GetLastError());
    rc = 1;
  } else {
    if (names.empty()) EnumResourceNamesW(lib, RT_DIALOG, Collect, reinterpret_cast<LONG_PTR>(&names));
    std::filesystem::create_directories(out);
    for (const std::u16string& n : names) {
      LPCWSTR name = n.c_str();
      HWND dialog = nullptr;
      HWND top = qvtest::ui::ShowDialogTemplate(lib, name, &dialog);
      const std::string base = n[0] == u'#' ? qvplat::ToUtf8(n.substr(1)) : NameOf(name);
      if (!top) {
        std::fprintf(stderr, "qvdlgshot: dialog %s: error %u\n", base.c_str(), GetLastError());
        rc = 1;
        continue;
      }
      const std::string file = (out / ("dialog-" + base + ".png")).string();
      if (!qvplat::WriteWindowPng(top, file)) {
        std::fprintf(stderr, "qvdlgshot: cannot write %s (error %u)\n", file.c_str(), GetLastError());
        rc = 1;
      } else {
        std::printf("%s\n", file.c_str());
      }
      DestroyWindow(top);
    }
    FreeLibrary(lib);
  }
  if (!fresh.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(fresh, ec);
  }
  return rc;
}
