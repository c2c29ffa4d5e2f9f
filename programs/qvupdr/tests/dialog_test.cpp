// The offer dialog as the user meets it, in English, German and Japanese:
// the offer in its list, the banner across the top, the dialog at the
// bottom-right of the work area; Enter is Yes, the close box is No, Esc
// does nothing. With QV_SCREENSHOT_DIR=<folder> it writes a PNG of each.
#include <gtest/gtest.h>

#include <functional>

#include "fresh_machine.h"
#include "resource.h"
#include "test_window.h"
#include "ui/Resident.h"
#include "ui_driver.h"
#include "win/commctrl.h"

namespace dialog_test {

using namespace qvupdr;
namespace ui = qvtest::ui;

std::function<void()> g_onTimer;

void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
  if (g_onTimer) g_onTimer();
}

HWND ShownDialog() {
  HWND found = nullptr;
  EnumWindows(
      [](HWND hwnd, LPARAM lp) -> BOOL {
        if (IsWindowVisible(hwnd) && GetDlgItem(hwnd, IDC_OFFER_LIST)) {
          *reinterpret_cast<HWND*>(lp) = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

class OfferDialogTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
  }
};

TEST_F(OfferDialogTest, TheOfferInEachLanguageAndHowItIsAnswered) {
  std::u16string offer;
  for (const char16_t* model : {u"Quorvel P7410", u"Quorvel P7410 Office", u"Quorvel P5000", u"Quorvel P3000"})
    offer += u"[" + std::u16string(model) + u"]\r\n Firmware\r\n Printer Driver\r\n\r\n";
  struct Case {
    LANGID language;
    const char16_t* caption;
    const char* png;
    int key;  // VK_RETURN or 0 for the close box
    int answer;
  } cases[] = {
      {1033, u"Quorvel Printer - Update Confirmation", "offer_1033.png", VK_RETURN, IDYES},
      {1031, u"Quorvel-Drucker - Aktualisierung bestätigen", "offer_1031.png", 0, IDNO},
      {1041, u"Quorvel プリンタ - アップデートの確認", "offer_1041.png", VK_RETURN, IDYES},
      {1036, u"Quorvel Printer - Update Confirmation", "offer_1036_english.png", 0, IDNO},  // not translated here
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.png);
    int ticks = 0;
    bool seen = false;
    g_onTimer = [&] {
      HWND dialog = ShownDialog();
      if (!dialog) {
        if (++ticks > 200) EndDialog(GetActiveWindow(), 0);
        return;
      }
      if (seen) return;
      seen = true;
      EXPECT_EQ(ui::TextOf(dialog), c.caption);
      EXPECT_EQ(ui::TextOf(GetDlgItem(dialog, IDC_OFFER_LIST)), offer);
      // The banner's stripe spans the client width; its end touches the
      // right edge.
      RECT client{}, fill{}, end{};
      GetClientRect(dialog, &client);
      GetWindowRect(GetDlgItem(dialog, IDC_BANNER_FILL), &fill);
      GetWindowRect(GetDlgItem(dialog, IDC_BANNER_END), &end);
      POINT endRight{end.right, end.top};
      ScreenToClient(dialog, &endRight);
      EXPECT_EQ(fill.right - fill.left, client.right);
      EXPECT_EQ(endRight.x, client.right);
      RECT box{};
      GetWindowRect(dialog, &box);
      EXPECT_EQ(box.right, GetSystemMetrics(SM_CXSCREEN));
      EXPECT_EQ(box.bottom, GetSystemMetrics(SM_CYSCREEN));
      ui::Pump();
      qvtest::Screenshot(dialog, c.png);
      // Esc is not an answer.
      ui::Key(VK_ESCAPE);
      ui::Pump();
      EXPECT_TRUE(IsWindowVisible(dialog));
      if (c.key) ui::Key(c.key);
      else PostMessageW(dialog, WM_CLOSE, 0, 0);
    };
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, Tick);
    const int answer = ShowOfferDialog(offer, c.language, nullptr);
    KillTimer(nullptr, timer);
    g_onTimer = nullptr;
    EXPECT_TRUE(seen);
    EXPECT_EQ(answer, c.answer);
  }
}

}  // namespace dialog_test
