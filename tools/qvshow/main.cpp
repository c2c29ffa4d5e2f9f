// qvshow: shows a dialog template of a resource module on the X display, as
// a host would, for a person to use; it runs until the dialog is closed
// (OK, Cancel or the close box) and says how it was closed.
//
//   qvshow <module> [--dialog <id or name>] [--lang <langid>]
#include <algorithm>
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

// Loads a module as data, shows one of its dialog templates and pumps messages until the window is
// gone. main goes through arguments, display, module and template in turn, with exit code 2 for
// bad arguments and 1 for a later failure. It then puts Closing over the top window's procedure,
// and PageClosing over the dialog's when that is another window. They note the choice in
// g_closedBy and destroy the top window, whose WM_DESTROY ends the message loop.
void Usage(std::FILE* out) {
  std::fprintf(out,
               "usage: qvshow <module> [--dialog <id or name>] [--lang <langid>]\n"
               "\n"
               "Shows a dialog template of a resource module (the first one unless --dialog names one) on\n"
               "the X display and runs it until it is closed: the machine setting xdisplay names the display,\n"
               "else DISPLAY. --lang picks the templates of a language (0x407: German).\n");
}

// Line ends are cut off the system's text; an error without a text gives its number, as in "error
// 1234".
std::string ErrorText(DWORD error) {
  char16_t text[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, 512,
                           nullptr);
  while (n > 0 && (text[n - 1] == u'\n' || text[n - 1] == u'\r')) --n;
  return n > 0 ? qvplat::ToUtf8(std::u16string(text, n)) : "error " + std::to_string(error);
}

// An id is turned into a text such as "#101", a form the resource functions accept as a name.
// FALSE stops the enumeration at the first template.
BOOL CALLBACK First(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR out) {
  auto* first = reinterpret_cast<std::u16string*>(out);
  *first = IS_INTRESOURCE(name) ? u"#" + qvplat::FromUtf8(std::to_string(reinterpret_cast<uintptr_t>(name)))
                                : std::u16string(name);
  return FALSE;
}

// How the person closed the dialog, from the window that holds it.
WNDPROC g_hostProc = nullptr;
// Stays null when the window goes in some other way, which main then reports as "the window gone".
const char* g_closedBy = nullptr;

LRESULT CALLBACK Closing(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) && HIWORD(wp) == BN_CLICKED) {
    g_closedBy = LOWORD(wp) == IDOK ? "OK" : "Cancel";
    // DestroyWindow sends WM_DESTROY through this same procedure before it returns, so the choice
    // has to be noted first.
    DestroyWindow(hwnd);
    return 0;
  }
  if (msg == WM_CLOSE) {
    g_closedBy = "the close box";
    DestroyWindow(hwnd);
    return 0;
  }
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return CallWindowProcW(g_hostProc, hwnd, msg, wp, lp);
}

// A page's buttons tell the page, not its frame: the page passes them on.
WNDPROC g_pageProc = nullptr;
LRESULT CALLBACK PageClosing(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL))
    return SendMessageW(GetAncestor(hwnd, GA_ROOT), msg, wp, lp);
  return CallWindowProcW(g_pageProc, hwnd, msg, wp, lp);
}

}  // namespace

int main(int argc, char** argv) {
  std::string module;
  std::u16string name;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    }
    const bool takesValue = a == "--dialog" || a == "--lang";
    if (takesValue && (i + 1 >= argc || argv[i + 1][0] == '\0')) {
      std::fprintf(stderr, "qvshow: %s needs a value\n", a.c_str());
      return 2;
    }
    if (a == "--dialog") {
      name = qvtest::ui::DialogNameArgument(argv[++i]);
    } else if (a == "--lang") {
      const std::string text = argv[++i];
      if (!qvtest::ui::SetUiLanguageArgument(text)) {
        std::fprintf(stderr, "qvshow: --lang takes a language id such as 0x407, not %s\n", text.c_str());
        return 2;
      }
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "qvshow: unknown option %s (--help shows the arguments)\n", a.c_str());
      return 2;
    } else if (module.empty()) {
      module = a;
    } else {
      std::fprintf(stderr, "qvshow: one module at a time (%s and %s)\n", module.c_str(), a.c_str());
      return 2;
    }
  }
  if (module.empty()) {
    Usage(stderr);
    return 2;
  }
  // A machine of its own unless the caller names one.
  std::filesystem::path fresh;
  // The folder's path stays empty when QV_MACHINE is set, so the cleanup below never removes the
  // caller's machine.
  if (!std::getenv("QV_MACHINE")) fresh = qvplat::CreateFreshMachine("qvshow");
  struct Removed {
    const std::filesystem::path& folder;
    ~Removed() {
      // The form with an error code does not throw for a file it cannot remove, as a destructor
      // must not.
      std::error_code ec;
      if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }
  } removed{fresh};
  std::string why;
  if (qvplat::DisplayInUse(&why).empty()) {
    std::fprintf(stderr, "qvshow: no X display to show the dialog on: %s\n",
                 why.empty() ? "neither the machine setting xdisplay nor DISPLAY names one" : why.c_str());
    return 1;
  }
  const std::u16string path = qvplat::FromUtf8(std::filesystem::absolute(module).string());
  HMODULE lib = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!lib) {
    std::fprintf(stderr, "qvshow: cannot load %s: %s\n", module.c_str(), ErrorText(GetLastError()).c_str());
    return 1;
  }
  // The call's own result says nothing here, because First stops it early; an empty name means no
  // template was found.
  if (name.empty()) EnumResourceNamesW(lib, RT_DIALOG, First, reinterpret_cast<LONG_PTR>(&name));
  if (name.empty()) {
    std::fprintf(stderr, "qvshow: %s has no dialog templates\n", module.c_str());
    FreeLibrary(lib);
    return 1;
  }
  HWND dialog = nullptr;
  HWND top = qvtest::ui::ShowDialogTemplate(lib, name.c_str(), &dialog);
  if (!top) {
    std::fprintf(stderr, "qvshow: dialog %s: %s\n", qvplat::ToUtf8(name).c_str(), ErrorText(GetLastError()).c_str());
    FreeLibrary(lib);
    return 1;
  }
  // In the middle of the screen, whatever place the template asks: all of it for the person to see.
  RECT r;
  GetWindowRect(top, &r);
  // A dialog wider or higher than the screen is put at 0, so its top left corner stays in view. On
  // 1024 across, one of 400 goes to 312.
  const int x = std::max(0, (GetSystemMetrics(SM_CXSCREEN) - static_cast<int>(r.right - r.left)) / 2),
            y = std::max(0, (GetSystemMetrics(SM_CYSCREEN) - static_cast<int>(r.bottom - r.top)) / 2);
  SetWindowPos(top, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  // The procedure replaced is kept, since Closing passes on to it whatever it does not handle
  // itself.
  g_hostProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Closing)));
  if (dialog != top)
    g_pageProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PageClosing)));
  MSG m;
  // GetMessageW returns 0 for WM_QUIT and -1 for an error; both end the loop.
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    // IsDialogMessageW gives the dialog its Tab, Enter and Esc keys. The window is tested first
    // because messages can still come after it is destroyed.
    if (IsWindow(dialog) && IsDialogMessageW(dialog, &m)) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  std::printf("closed with %s\n", g_closedBy ? g_closedBy : "the window gone");
  FreeLibrary(lib);
  return 0;
}
