// qvdlgshot: loads a resource module, shows one of its dialog templates (or
// all of them) as a host would and writes each as a PNG screenshot.
//
//   qvdlgshot <module> [--dialog <id or name>]... [--out <folder>] [--lang <langid>]
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

void Usage(std::FILE* out) {
  std::fprintf(out,
               "usage: qvdlgshot <module> [--dialog <id or name>]... [--out <folder>] [--lang <langid>]\n"
               "\n"
               "Shows the dialog templates of a resource module (every one, or those named) as a host\n"
               "would and writes each as <folder>/dialog-<id>.png (the folder is made; default: the\n"
               "current folder). --lang picks the templates of a language (0x407: German).\n");
}

// A Windows error as its text ("Access is denied."), else its number.
std::string ErrorText(DWORD error) {
  char16_t text[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, 512,
                           nullptr);
  while (n > 0 && (text[n - 1] == u'\n' || text[n - 1] == u'\r')) --n;
  return n > 0 ? qvplat::ToUtf8(std::u16string(text, n)) : "error " + std::to_string(error);
}

// Says when the dialog has no template in the thread's language and which
// language the shown one is in, so that a screenshot is never taken for a
// translation it is not.
void ReportFallback(HMODULE lib, LPCWSTR name) {
  const LANGID want = GetThreadUILanguage();
  if (FindResourceExW(lib, RT_DIALOG, name, want)) return;
  // The template the loader takes, matched against the languages it tries
  // after the thread's (language 0 cannot be asked for: it means "choose").
  HRSRC taken = FindResourceW(lib, name, RT_DIALOG);
  const void* takenData = taken ? LockResource(LoadResource(lib, taken)) : nullptr;
  std::string shown = "the neutral language or the first the dialog has";
  for (LANGID l : {static_cast<LANGID>(MAKELANGID(PRIMARYLANGID(want), SUBLANG_NEUTRAL)), static_cast<LANGID>(0x0409)}) {
    HRSRC r = l ? FindResourceExW(lib, RT_DIALOG, name, l) : nullptr;
    if (r && takenData && LockResource(LoadResource(lib, r)) == takenData) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%04x", l);
      shown = hex;
      break;
    }
  }
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, "0x%04x", want);
  std::string shownName = NameOf(name);
  if (!shownName.empty() && shownName[0] == '#') shownName.erase(0, 1);
  std::fprintf(stderr, "qvdlgshot: dialog %s has no template in %s; shown in %s\n", shownName.c_str(), wanted,
               shown.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::string module;
  std::vector<std::u16string> names;
  std::filesystem::path out = ".";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    }
    const bool takesValue = a == "--dialog" || a == "--out" || a == "--lang";
    if (takesValue && (i + 1 >= argc || argv[i + 1][0] == '\0')) {
      std::fprintf(stderr, "qvdlgshot: %s needs a value\n", a.c_str());
      return 2;
    }
    if (a == "--dialog") {
      names.push_back(qvtest::ui::DialogNameArgument(argv[++i]));
    } else if (a == "--out") {
      out = argv[++i];
    } else if (a == "--lang") {
      const std::string text = argv[++i];
      if (!qvtest::ui::SetUiLanguageArgument(text)) {
        std::fprintf(stderr, "qvdlgshot: --lang takes a language id such as 0x407, not %s\n", text.c_str());
        return 2;
      }
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "qvdlgshot: unknown option %s (--help shows the arguments)\n", a.c_str());
      return 2;
    } else if (module.empty()) {
      module = a;
    } else {
      std::fprintf(stderr, "qvdlgshot: one module at a time (%s and %s)\n", module.c_str(), a.c_str());
      return 2;
    }
  }
  if (module.empty()) {
    Usage(stderr);
    return 2;
  }
  std::error_code madeError;
  std::filesystem::create_directories(out, madeError);
  if (!std::filesystem::is_directory(out, madeError)) {
    std::fprintf(stderr, "qvdlgshot: %s: no folder for the screenshots%s%s\n", out.string().c_str(),
                 madeError ? ": " : " (it is a file)", madeError ? madeError.message().c_str() : "");
    return 2;
  }
  // A machine of its own unless the caller names one.
  std::filesystem::path fresh;
  if (!std::getenv("QV_MACHINE")) fresh = qvplat::CreateFreshMachine("qvdlgshot");
  std::u16string path = qvplat::FromUtf8(std::filesystem::absolute(module).string());
  HMODULE lib = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  int rc = 0;
  if (!lib) {
    std::fprintf(stderr, "qvdlgshot: cannot load %s: %s\n", module.c_str(), ErrorText(GetLastError()).c_str());
    rc = 1;
  } else {
    if (names.empty()) EnumResourceNamesW(lib, RT_DIALOG, Collect, reinterpret_cast<LONG_PTR>(&names));
    for (const std::u16string& n : names) {
      LPCWSTR name = n.c_str();
      ReportFallback(lib, name);
      HWND dialog = nullptr;
      HWND top = qvtest::ui::ShowDialogTemplate(lib, name, &dialog);
      const std::string base = n[0] == u'#' ? qvplat::ToUtf8(n.substr(1)) : NameOf(name);
      if (!top) {
        std::fprintf(stderr, "qvdlgshot: dialog %s: %s\n", base.c_str(), ErrorText(GetLastError()).c_str());
        rc = 1;
        continue;
      }
      const std::string file = (out / ("dialog-" + base + ".png")).string();
      SetLastError(0);
      errno = 0;
      if (!qvplat::WriteWindowPng(top, file)) {
        // The picture's writer fails with the file's errno, the window part with a Windows error.
        const DWORD error = GetLastError();
        const std::string why = error != 0 ? ErrorText(error) : errno != 0 ? std::strerror(errno) : "not written";
        std::fprintf(stderr, "qvdlgshot: cannot write %s: %s\n", file.c_str(), why.c_str());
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
