/*
 * Shows the two pages that frame an uninstallation, the question before it and the result after
 * it, and takes a picture of each. Both run through one routine that builds a dialog with its
 * controls, lends it to qvuninst.dll for its look, shows it, pictures it and destroys it. Nothing
 * here reads a button, so the caller goes on whatever the page asks. The DLL is loaded once for
 * the object's life; without it the pages still appear, and the life's output says so.
 */
#include "UninstallDialog.h"

#include "windows.h"
#include "win/gdi.h"
#include "win/user.h"

namespace qvlife {

namespace {

constexpr char16_t kCaption[] = u"Quorvel P7410 Printer Software";
constexpr int kBannerTitle = 50;  // the package's banner title, which the hook draws white
constexpr int kText = 51;

HWND Child(HWND parent, const char16_t* kind, const std::u16string& text, DWORD style, int id, int x, int y, int w,
           int h) {
  // For a child window the menu parameter carries the control's identifier, hence the cast of id.
  HWND c = CreateWindowExW(0, kind, text.c_str(), WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  // The stock font belongs to the system, so nobody has to delete it.
  if (c) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
  return c;
}

}  // namespace

UninstallDialog::UninstallDialog(Life& life, std::string pc) : life_(life), pc_(std::move(pc)) {
  uninstaller_ = LoadLibraryW(u"qvuninst.dll");
}

UninstallDialog::~UninstallDialog() {
  if (uninstaller_) FreeLibrary(static_cast<HMODULE>(uninstaller_));
}

void UninstallDialog::Show(const std::u16string& text, bool question, const std::string& picture) {
  HWND dialog = CreateWindowExW(WS_EX_DLGMODALFRAME, u"#32770", kCaption, WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0,
                                480, 300, nullptr, nullptr, nullptr, nullptr);
  if (!dialog) return;
  // The package's banner: a dark band with its title over it.
  HWND band = Child(dialog, u"STATIC", u"", SS_BLACKRECT, -1, 0, 0, 480, 56);
  HWND title = Child(dialog, u"STATIC", u"Remove the Quorvel P7410 printer software", SS_LEFT, kBannerTitle, 16, 20, 440, 18);
  SetWindowPos(title, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // The title (y 20 to 38) lies inside the band (y 0 to 56), so the stacking order decides which
  // one is seen. The flags keep position and size, and the zeros are ignored.
  SetWindowPos(band, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  Child(dialog, u"STATIC", text, SS_LEFT, kText, 16, 80, 440, 100);
  if (question) {
    Child(dialog, u"BUTTON", u"&Yes", BS_DEFPUSHBUTTON, IDYES, 280, 220, 80, 24);
    Child(dialog, u"BUTTON", u"&No", BS_PUSHBUTTON, IDNO, 370, 220, 80, 24);
  } else {
    Child(dialog, u"BUTTON", u"&Finish", BS_DEFPUSHBUTTON, IDOK, 370, 220, 80, 24);
  }
  // The package hands its dialog to the uninstaller for its look, as long
  // as the dialog shows.
  using HookFn = int(WINAPI*)(HWND);
  using UnhookFn = int(WINAPI*)();
  const auto hook =
      uninstaller_ ? reinterpret_cast<HookFn>(GetProcAddress(static_cast<HMODULE>(uninstaller_), "UIHook")) : nullptr;
  const auto unhook =
      uninstaller_ ? reinterpret_cast<UnhookFn>(GetProcAddress(static_cast<HMODULE>(uninstaller_), "UIUnhook")) : nullptr;
  // Only a return of 1 counts as taken; a missing DLL, a missing export or another result leaves
  // hooked false, and UIUnhook is then not called.
  const bool hooked = hook && hook(dialog) == 1;
  ShowWindow(dialog, SW_SHOW);
  // With pc_ "pc" and picture "question" the name is "pc-uninstall-question".
  life_.Shot(dialog, pc_ + "-uninstall-" + picture);
  if (!hooked) life_.Say("   the uninstaller did not take the package's dialog (UIHook)");
  // The user's answer (Yes, Finish) closes it.
  if (hooked && unhook) unhook();
  // Comes after the unhook, so the DLL lets go while the window still exists; the child controls
  // go with their parent.
  DestroyWindow(dialog);
}

void UninstallDialog::Ask() {
  Show(u"Do you want to completely remove the Quorvel P7410 printer driver, its printers and the printer's programs "
       u"from this computer?",
       true, "question");
}

void UninstallDialog::Complete(bool removed) {
  Show(removed ? u"The Quorvel P7410 printer driver, its printers and the printer's programs have been removed from "
                 u"this computer.\n\nClick Finish to close."
               : u"The uninstallation did not finish. Some of the Quorvel P7410 printer software is still on this "
                 u"computer.",
       false, "complete");
}

}  // namespace qvlife
