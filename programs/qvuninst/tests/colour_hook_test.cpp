// The dialog colour hook on a window of the package: white behind black
// static texts, control 50 white on a transparent background, one window
// hooked at a time and each given its own procedure back.
#include <gtest/gtest.h>

#include "Uninst.h"
#include "fresh_machine.h"
#include "test_window.h"
#include "win/dialog.h"
#include "win/gdi.h"

namespace {

class ColourHook : public qvtest::FreshMachine {
 protected:
  void TearDown() override {
    qvuninst::UIUnhook();
    for (HWND w : windows_) DestroyWindow(w);
    FreshMachine::TearDown();
  }
  HWND Window(const char16_t* title) {
    HWND w = qvtest::MakeWindow(u"QvUninstHookTest", title);
    windows_.push_back(w);
    return w;
  }
  HWND Static(HWND parent, int id, const char16_t* text, int y) {
    return CreateWindowExW(0, u"STATIC", text, WS_CHILD | WS_VISIBLE, 10, y, 180, 20, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  }
  // A modeless dialog of the package: two static texts, the second with the
  // identifier 50.
  HWND Dialog() {
    std::vector<WORD> t;
    auto dword = [&](DWORD v) {
      t.push_back(static_cast<WORD>(v & 0xFFFF));
      t.push_back(static_cast<WORD>(v >> 16));
    };
    auto text = [&](const char16_t* s) {
      for (; *s; ++s) t.push_back(static_cast<WORD>(*s));
      t.push_back(0);
    };
    dword(WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_SETFONT);
    dword(0);
    t.push_back(2);  // items
    for (short v : {0, 0, 160, 60}) t.push_back(static_cast<WORD>(v));
    t.push_back(0);  // no menu
    t.push_back(0);  // the dialog class
    text(u"Uninstall");
    t.push_back(8);
    text(u"MS Shell Dlg");
    struct Item {
      int id;
      short y;
      const char16_t* caption;
    } items[] = {{51, 10, u"Removing the printer software ..."}, {50, 32, u"Quorvel P7410"}};
    for (const Item& item : items) {
      if (t.size() % 2) t.push_back(0);  // each item on a DWORD boundary
      dword(WS_CHILD | WS_VISIBLE);
      dword(0);
      for (short v : {short(10), item.y, short(140), short(14)}) t.push_back(static_cast<WORD>(v));
      t.push_back(static_cast<WORD>(item.id));
      t.push_back(0xFFFF);
      t.push_back(0x0082);  // STATIC
      text(item.caption);
      t.push_back(0);
    }
    templates_.push_back(t);
    HWND dialog = CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(templates_.back().data()),
                                             nullptr, nullptr, 0);
    if (dialog) windows_.push_back(dialog);
    return dialog;
  }
  std::vector<HWND> windows_;
  std::vector<std::vector<WORD>> templates_;
};

TEST_F(ColourHook, StaticsAreBlackOnWhiteAndControl50WhiteOnTransparent) {
  HWND dialog = Dialog();
  ASSERT_NE(dialog, nullptr) << GetLastError();
  HWND text = GetDlgItem(dialog, 51), banner = GetDlgItem(dialog, 50);
  ASSERT_TRUE(text && banner);
  ASSERT_EQ(qvuninst::UIHook(dialog), 1);
  HDC dc = GetDC(text);
  auto brush = reinterpret_cast<HBRUSH>(SendMessageW(dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                                     reinterpret_cast<LPARAM>(text)));
  EXPECT_EQ(brush, GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
  EXPECT_EQ(GetBkColor(dc), RGB(255, 255, 255));
  ReleaseDC(text, dc);
  dc = GetDC(banner);
  brush = reinterpret_cast<HBRUSH>(SendMessageW(dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                                reinterpret_cast<LPARAM>(banner)));
  EXPECT_EQ(brush, GetStockObject(NULL_BRUSH));
  EXPECT_EQ(GetTextColor(dc), RGB(255, 255, 255));
  EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
  ReleaseDC(banner, dc);
  EXPECT_EQ(SendMessageW(dialog, WM_CTLCOLORDLG, 0, 0), reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH)));
  // Every other message reaches the window's own procedure.
  SetWindowTextW(dialog, u"Uninstall - Quorvel");
  WCHAR title[64] = {};
  GetWindowTextW(dialog, title, 64);
  EXPECT_EQ(std::u16string(title), u"Uninstall - Quorvel");
  InvalidateRect(dialog, nullptr, TRUE);
  UpdateWindow(dialog);
  qvtest::Screenshot(dialog, "uninstall-colour-hook.png");
}

TEST_F(ColourHook, OneWindowAtATimeEachGivenItsProcedureBack) {
  EXPECT_EQ(qvuninst::UIUnhook(), 1) << "nothing hooked: nothing to do";
  HWND first = Window(u"first"), second = Window(u"second");
  const LONG_PTR own = GetWindowLongPtrW(first, GWLP_WNDPROC);
  ASSERT_EQ(qvuninst::UIHook(first), 1);
  EXPECT_NE(GetWindowLongPtrW(first, GWLP_WNDPROC), own);
  ASSERT_EQ(qvuninst::UIHook(second), 1);
  EXPECT_EQ(GetWindowLongPtrW(first, GWLP_WNDPROC), own) << "the hook moved to the second window";
  EXPECT_NE(GetWindowLongPtrW(second, GWLP_WNDPROC), own);
  EXPECT_EQ(qvuninst::UIHook(nullptr), 0);
  EXPECT_EQ(GetWindowLongPtrW(second, GWLP_WNDPROC), own) << "a null window ends the earlier hook";
  EXPECT_EQ(SendMessageW(second, WM_CTLCOLORDLG, 0, 0), DefWindowProcW(second, WM_CTLCOLORDLG, 0, 0));
}

}  // namespace
