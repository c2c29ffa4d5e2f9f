// The help tip: where it goes on the screen (a table of directions), its
// records, and the way it follows relayed mouse and key messages.
#include <gtest/gtest.h>

#include <cstdlib>

#include "UXToolTip.h"
#include "akapp.h"
#include "akctrl.h"
#include "UXState.h"
#include "fresh_machine.h"
#include "qvplat/windows.h"
#include "ui_driver.h"

namespace {

using namespace UXStyle;

// Each case asks for a direction and checks the one chosen, with the anchor measured inside the
// tip, so the window's corner is the cursor less the anchor. Near the right edge, 1000 - 176 = 824
// and 824 + 200 = 1024, just inside the screen. Near the bottom, 740 + 76 = 816 would pass 768, so
// direction 0 becomes 16 and the tip spans 664 to 740.
TEST(TipPlacement, TheTipTurnsAndSlidesToStayOnTheScreen) {
  const RECT screen{0, 0, 1024, 768};
  struct Case {
    const char* name;
    int direction;
    POINT cursor;
    int expectedDirection;
    POINT anchor;
    int width, height;
  } cases[] = {
      {"fits below the point", 0, {100, 100}, 0, {26, 0}, 200, 76},
      {"near the right edge the anchor goes to the right end", 0, {1000, 100}, 1, {176, 0}, 200, 76},
      {"near the bottom it flips above the point", 0, {100, 740}, 16, {26, 76}, 200, 76},
      {"near the top a tip above flips below", 16, {100, 20}, 0, {26, 0}, 200, 76},
      {"centred near the left edge takes the left end", 2, {10, 100}, 0, {10, 0}, 200, 76},
      {"centred in the open", 18, {500, 400}, 18, {100, 76}, 200, 76},
      {"right of the point near the right edge turns left of it", 32, {950, 300}, 48, {216, 26}, 216, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The 60-high body gains 16 in height when the tip lies above or below the point (76). The
    // 200-wide body gains 16 in width when it lies beside the point (216).
    const UXTipPlacement p = UXPlaceTip(SIZE{200, 60}, c.direction, c.cursor, screen, 16, 16, 26);
    EXPECT_EQ(p.direction, c.expectedDirection);
    EXPECT_EQ(p.anchor.x, c.anchor.x);
    EXPECT_EQ(p.anchor.y, c.anchor.y);
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
  }
}

// Points at a vector local to the running test; null means that notifications are not recorded.
std::vector<UINT>* g_notified = nullptr;
// The idle value is -1 because 0 is itself a case to test, the opaque tip. While this is set,
// HostProc returns before it reaches g_notified.
int g_transparency = -1;  // >= 0: the page gives the showing record this transparency
LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NOTIFY && g_transparency >= 0) {
    auto* nm = reinterpret_cast<UXToolTipNotify*>(lp);
    // OR-ing keeps the bits the record already has in its mask.
    nm->info->mask |= 32;
    nm->info->transparency = static_cast<BYTE>(g_transparency);
    return 0;
  }
  if (msg == WM_NOTIFY && g_notified) {
    auto* nm = reinterpret_cast<UXToolTipNotify*>(lp);
    g_notified->push_back(nm->hdr.code);
    // The page answers by editing the record in place, before the tip is shown; this is how an
    // empty record gets a text.
    if (nm->hdr.code == kUXTipShowing) nm->info->text = u"<b>Changed</b> by the page";
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Gives each test a host window, a button in it and a tip. The host is a popup without a border at
// (100, 200) and the button starts at (20, 20) in it, so point (50, 15) of the button is (170,
// 235) on the screen.
class ToolTipTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = u"QvTipHost";
    RegisterClassExW(&wc);
    host_ = CreateWindowExW(0, u"QvTipHost", u"Page", WS_POPUP | WS_VISIBLE, 100, 200, 400, 200, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(host_, nullptr);
    ASSERT_TRUE(button_.Create(u"?", WS_CHILD | WS_VISIBLE, CRect(20, 20, 120, 50), CWnd::FromHandle(host_), 7));
    ASSERT_TRUE(tip_.Create(CWnd::FromHandle(host_), true));
  }
  void TearDown() override {
    // The vector was a local of the test body and is gone by now, so the pointer is cleared before
    // destroying the windows can send anything more to HostProc.
    g_notified = nullptr;
    g_transparency = -1;
    tip_.DestroyWindow();
    // The button goes with it, being a child window.
    DestroyWindow(host_);
    // CWnd::FromHandle made temporary wrappers for the host; they are dropped here, once the
    // window they wrap is gone.
    AfxDeleteTempObjects();
    FreshMachine::TearDown();
  }
  // The cursor moves to a point of `target` and the move is relayed.
  void MoveTo(HWND target, POINT client) {
    POINT screen = client;
    ClientToScreen(target, &screen);
    // The real cursor moves too, so that the cursor position and the relayed message name the same
    // point whichever of them is read.
    SetCursorPos(screen.x, screen.y);
    // The lParam holds client coordinates of the target, while the last member of MSG holds screen
    // coordinates.
    MSG m{target, WM_MOUSEMOVE, 0, MAKELPARAM(client.x, client.y), GetTickCount(), screen};
    tip_.RelayEvent(&m);
  }
  // Relays a message to the host at the cursor's present place. Both parameters are zero, so a key
  // message names no particular key.
  void Relay(UINT message) {
    POINT p{};
    GetCursorPos(&p);
    MSG m{host_, message, 0, 0, GetTickCount(), p};
    tip_.RelayEvent(&m);
  }
  // Pumps for up to `ms`; true once the tip is visible.
  bool ShownWithin(int ms) {
    // Pumping on each turn lets posted messages and timers reach the tip. Only the sleeps are
    // counted, so the real wait can be longer than `ms`. An EXPECT_FALSE on the result always
    // costs the full wait.
    for (int waited = 0; waited < ms; waited += 10) {
      qvtest::ui::Pump();
      if (tip_.IsWindowVisible()) return true;
      Sleep(10);
    }
    return tip_.IsWindowVisible();
  }
  HWND host_ = nullptr;
  CButton button_;
  CUXToolTip tip_;
};

TEST_F(ToolTipTest, ARecordPerRectangleTheLaterTextReplacingTheEarlier) {
  tip_.AddTool(&button_, u"first");
  tip_.AddTool(&button_, u"second");
  // Both calls covered the whole button, so they share one record, which holds the later text.
  ASSERT_NE(tip_.ToolsOf(button_.m_hWnd), nullptr);
  ASSERT_EQ(tip_.ToolsOf(button_.m_hWnd)->size(), 1u);
  EXPECT_EQ(tip_.ToolsOf(button_.m_hWnd)->front().text, CString(u"second"));
  // A rectangle of its own makes a second record behind the first; the same rectangle again
  // replaces only that one's text.
  const RECT half{0, 0, 50, 30};
  tip_.AddTool(&button_, u"left half", &half);
  tip_.AddTool(&button_, u"left half again", &half);
  ASSERT_EQ(tip_.ToolsOf(button_.m_hWnd)->size(), 2u);
  EXPECT_EQ(tip_.ToolsOf(button_.m_hWnd)->back().text, CString(u"left half again"));
}

TEST_F(ToolTipTest, ATipShowsAfterARestHidesOnAKeyAndComesBackOnlyAfterTheCursorLeft) {
  tip_.EnableWrap(1);
  tip_.SetMaxWidth(323);
  tip_.SetBorder(RGB(233, 233, 233), 1, 1);
  tip_.AddTool(&button_, u"<left><h2>Address</h2><br><hr color=#E9E9E9></left><br>The printer's address on the network.</span><br>");
  MoveTo(button_.m_hWnd, POINT{50, 15});
  ASSERT_TRUE(ShownWithin(1000));
  EXPECT_EQ(tip_.State(), 1);
  CRect r;
  tip_.GetWindowRect(&r);
  POINT cursor{};
  GetCursorPos(&cursor);
  EXPECT_EQ(r.Width(), 323) << "the body is as wide as the maximum width";
  // The cursor is at y = 235 on the screen, so the tip's lower edge has to be there as well.
  EXPECT_EQ(r.bottom, cursor.y) << "above the point, the anchor's tip on the cursor";
  // The mask keeps the upper four bits, so 16 and 18 both pass: the tip must be above the point,
  // and its place along the horizontal is left open.
  EXPECT_EQ(tip_.ChosenDirection() & 0xF0, 16);
  if (const char* out = std::getenv("QV_SCREENSHOT_DIR"))
    qvplat::WriteWindowPng(tip_.m_hWnd, std::string(out) + "/skin_tooltip.png");

  Relay(WM_KEYDOWN);
  EXPECT_FALSE(tip_.IsWindowVisible()) << "a key hides it at once";
  // Still inside the button, only ten pixels further on, so this move does not count as a new
  // visit.
  MoveTo(button_.m_hWnd, POINT{60, 16});
  EXPECT_FALSE(ShownWithin(300)) << "not again while the cursor stays in the tool";
  // This point is outside the button's rectangle (20 to 120 by 20 to 50), and the host itself has
  // no tool in this test.
  MoveTo(host_, POINT{300, 150});
  MoveTo(button_.m_hWnd, POINT{55, 15});
  ASSERT_TRUE(ShownWithin(1000)) << "back after leaving the tool";
  Relay(WM_LBUTTONDOWN);
  EXPECT_FALSE(tip_.IsWindowVisible()) << "a click hides it at once";
}

TEST_F(ToolTipTest, AnEmptyTextShowsNothingAndThePageMayChangeTheRecord) {
  tip_.AddTool(&button_, u"");
  MoveTo(button_.m_hWnd, POINT{50, 15});
  EXPECT_FALSE(ShownWithin(300));

  std::vector<UINT> notified;
  g_notified = &notified;
  tip_.SetNotify(true);
  // Leaves the button and enters it again, so that the second attempt starts as a fresh visit.
  MoveTo(host_, POINT{300, 150});
  MoveTo(button_.m_hWnd, POINT{52, 15});
  ASSERT_TRUE(ShownWithin(1000)) << "the page gave the empty record a text";
  // One showing sends exactly one notification up to the moment the tip is visible.
  EXPECT_EQ(notified, std::vector<UINT>{kUXTipShowing});
}

TEST_F(ToolTipTest, TheTipsTextTakesTheFaceOfTheLanguage) {
  struct Case {
    LANGID language;
    const char16_t* text;
    const char16_t* face;  // of the body style
  } cases[] = {
      {1033, u"<h2>Address</h2><br>The printer's address on the network.", u"quorvel sans"},
      {1041, u"<h2>\u30a2\u30c9\u30ec\u30b9</h2><br>\u30cd\u30c3\u30c8\u30ef\u30fc\u30af\u4e0a\u306e\u30d7\u30ea\u30f3\u30bf\u306e\u30a2\u30c9\u30ec\u30b9\u3002",
       u"quorvel sans"},
      {2052, u"<h2>\u5730\u5740</h2><br>\u6253\u5370\u673a\u5728\u7f51\u7edc\u4e0a\u7684\u5730\u5740\u3002",
       u"microsoft sans serif"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    // Has to be set before the tip is constructed; the fixture's own tip_ was made earlier, so it
    // cannot serve here.
    UXGetFontState().language = c.language;
    CUXToolTip tip;  // its style sheet follows the language it is made in
    ASSERT_TRUE(tip.Create(CWnd::FromHandle(host_), true));
    UXMarkupStyle body;
    tip.Renderer().ApplyRule(u"body", body);
    EXPECT_EQ(body.face, c.face);
    tip.EnableWrap(1);
    tip.SetMaxWidth(341);
    // With a first delay of zero the single Pump below is enough, and no polling is needed.
    tip.SetDelays(0, 5000);
    tip.AddTool(&button_, c.text);
    // MoveTo relays to the fixture's tip_, so the same steps are written out here for the local
    // tip.
    POINT at{50, 15};
    ClientToScreen(button_.m_hWnd, &at);
    SetCursorPos(at.x, at.y);
    MSG m{button_.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(50, 15), GetTickCount(), at};
    tip.RelayEvent(&m);
    qvtest::ui::Pump();
    EXPECT_TRUE(tip.IsWindowVisible());
    if (const char* out = std::getenv("QV_SCREENSHOT_DIR"))
      qvplat::WriteWindowPng(tip.m_hWnd, std::string(out) + "/skin_tooltip_" + std::to_string(c.language) + ".png");
    tip.DestroyWindow();
  }
  // The font state outlives the test, so the language is put back for those that follow.
  UXGetFontState().language = 1033;
}

TEST_F(ToolTipTest, ATransparentTipIsBlendedOverWhatIsBeneathIt) {
  // The page under the tip is red, the tip's body white: a half-transparent
  // tip shows pink, an opaque one white.
  struct Case {
    int transparency;
    // Half of white over red is 255 in the red channel and 127.5, rounded to 128, in green and
    // blue.
    COLORREF body;
  } cases[] = {{0, RGB(255, 255, 255)}, {50, RGB(255, 128, 128)}};
  const CRect page(0, 0, 400, 200);
  tip_.SetNotify(true);
  tip_.SetDelays(0, 5000);
  tip_.AddTool(CWnd::FromHandle(host_), u"The printer's address on the network.");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.transparency);
    g_transparency = c.transparency;
    // The red must be on the page before the tip appears, since the blend takes its colour from
    // what lies beneath.
    HDC dc = GetDC(host_);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &page, red);
    DeleteObject(red);
    ReleaseDC(host_, dc);
    MoveTo(button_.m_hWnd, POINT{5, 5});  // out of the tool, so that it shows again
    MoveTo(host_, POINT{150, 150});
    ASSERT_TRUE(ShownWithin(1000));
    CRect place;
    tip_.GetWindowRect(&place);
    CRect hostPlace;
    GetWindowRect(host_, &hostPlace);
    // PtInRect leaves out the right and bottom edges, so the tip's last pixel is its bottom right
    // corner less one each way.
    ASSERT_TRUE(hostPlace.PtInRect(place.TopLeft()) && hostPlace.PtInRect(place.BottomRight() - CSize(1, 1)))
        << "the tip lies over the page";
    // Paints at once, so that GetPixel reads a finished tip.
    tip_.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HDC tipDc = GetDC(tip_.m_hWnd);
    const COLORREF got = GetPixel(tipDc, tip_.BodyRect().left + 5, tip_.BodyRect().top + 5);
    ReleaseDC(tip_.m_hWnd, tipDc);
    EXPECT_EQ(GetRValue(got), GetRValue(c.body));
    // The tolerance of 2 allows for rounding in the blend, such as 127 in place of 128.
    EXPECT_NEAR(GetGValue(got), GetGValue(c.body), 2);
    EXPECT_NEAR(GetBValue(got), GetBValue(c.body), 2);
    if (const char* out = std::getenv("QV_SCREENSHOT_DIR"))
      qvplat::WriteWindowPng(tip_.m_hWnd, std::string(out) + "/skin_tooltip_transparent_" + std::to_string(c.transparency) + ".png");
    // Hides the tip before the next case; otherwise ShownWithin would at once find the old one
    // still visible.
    Relay(WM_KEYDOWN);
  }
}

TEST_F(ToolTipTest, TheEditOfADropDownComboBoxFindsTheComboBoxsTool) {
  CComboBox combo;
  ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, CRect(150, 20, 300, 200), CWnd::FromHandle(host_), 8));
  tip_.AddTool(&combo, u"Choose a printer");
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetComboBoxInfo(combo.m_hWnd, &info));
  // Makes sure the edit is a window of its own. If it were the combo box itself, the move below
  // would hit the registered window directly and prove nothing about the lookup.
  ASSERT_NE(info.hwndItem, combo.m_hWnd);
  MoveTo(info.hwndItem, POINT{5, 5});
  EXPECT_TRUE(ShownWithin(1000));
}

}  // namespace
