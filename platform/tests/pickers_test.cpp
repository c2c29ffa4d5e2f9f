// The date-time picker and the IP address control: their messages, the
// DTN_DATETIMECHANGE and IPN_FIELDCHANGED notifications a scripted user's
// keys bring, and their screenshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "qvplat/windows.h"
#include "ui_driver.h"
#include "win/commctrl.h"
#include "windows.h"

namespace ui = qvtest::ui;

namespace {

void Screenshot(HWND hwnd, const std::string& name) {
  if (const char* out = std::getenv("QV_SCREENSHOT_DIR")) qvplat::WriteWindowPng(hwnd, std::string(out) + "/" + name);
}

std::vector<std::string>* g_heard = nullptr;
int g_replaceField = -1;  // IPN_FIELDCHANGED of this field answers 7

LRESULT CALLBACK Parent(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NOTIFY && g_heard) {
    auto* nm = reinterpret_cast<NMHDR*>(lp);
    if (nm->code == DTN_DATETIMECHANGE) {
      auto* d = reinterpret_cast<NMDATETIMECHANGE*>(lp);
      g_heard->push_back(d->dwFlags == GDT_NONE ? "DATE none"
                                                : "DATE " + std::to_string(d->st.wYear) + "-" +
                                                      std::to_string(d->st.wMonth) + "-" + std::to_string(d->st.wDay) +
                                                      " " + std::to_string(d->st.wHour) + ":" +
                                                      std::to_string(d->st.wMinute));
    } else if (nm->code == IPN_FIELDCHANGED) {
      auto* ip = reinterpret_cast<NMIPADDRESS*>(lp);
      g_heard->push_back("FIELD " + std::to_string(ip->iField) + "=" + std::to_string(ip->iValue));
      if (ip->iField == g_replaceField) ip->iValue = 7;
    }
    return 0;
  }
  if (msg == WM_COMMAND && g_heard && HIWORD(wp) == EN_CHANGE) g_heard->push_back("EN_CHANGE");
  return DefWindowProcW(hwnd, msg, wp, lp);
}

class PickersTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_DATE_CLASSES | ICC_INTERNET_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Parent;
    wc.lpszClassName = u"PickersParent";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<LONG_PTR>(COLOR_3DFACE + 1));
    RegisterClassExW(&wc);
    parent_ = CreateWindowExW(0, u"PickersParent", u"Device", WS_POPUP | WS_CAPTION | WS_VISIBLE, 10, 10, 260, 130,
                              nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
  }
  void TearDown() override {
    g_heard = nullptr;
    g_replaceField = -1;
    DestroyWindow(parent_);
    UnregisterClassW(u"PickersParent", nullptr);
    FreshMachine::TearDown();
  }
  HWND Child(const char16_t* cls, DWORD style, int y, int id) {
    HWND h = CreateWindowExW(WS_EX_CLIENTEDGE, cls, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 10, y, 230, 23,
                             parent_, reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
    return h;
  }
  HWND parent_ = nullptr;
};

std::u16string TextOf(HWND h) {
  char16_t buffer[64] = {};
  GetWindowTextW(h, buffer, 64);
  return buffer;
}

TEST_F(PickersTest, DateTimePickerShowsItsFormatAndTellsTheUsersSteps) {
  HWND pick = Child(DATETIMEPICK_CLASSW, DTS_SHOWNONE, 10, 1);
  ASSERT_NE(pick, nullptr) << GetLastError();
  SYSTEMTIME t{2026, 2, 0, 28, 23, 59, 30, 0};
  ASSERT_TRUE(DateTime_SetSystemtime(pick, GDT_VALID, &t));
  EXPECT_EQ(TextOf(pick), u"2/28/2026") << "the short date";
  const struct {
    const char16_t* format;
    const char16_t* shown;
  } formats[] = {{u"yyyy'/'MM'/'dd HH:mm", u"2026/02/28 23:59"},
                 {u"dddd, MMMM d, yyyy", u"Saturday, February 28, 2026"},
                 {u"h:mm tt", u"11:59 PM"},
                 {u"'Day' d 'of' MMM", u"Day 28 of Feb"}};
  for (const auto& f : formats) {
    ASSERT_TRUE(DateTime_SetFormat(pick, f.format));
    EXPECT_EQ(TextOf(pick), f.shown) << qvplat::ToUtf8(f.format);
  }
  SYSTEMTIME bad = t;
  bad.wDay = 30;
  EXPECT_FALSE(DateTime_SetSystemtime(pick, GDT_VALID, &bad)) << "there is no 30 February";
  // The user: Right chooses the next field, Up steps it (a day wraps within its month).
  DateTime_SetFormat(pick, u"yyyy'-'MM'-'dd HH:mm");
  std::vector<std::string> heard;
  g_heard = &heard;
  SetFocus(pick);
  ui::Key(VK_RIGHT);
  ui::Key(VK_RIGHT);
  ui::Key(VK_UP);
  ui::Key(VK_RIGHT);
  ui::Type(u"7");
  ui::Type(u"5");
  EXPECT_EQ(heard, (std::vector<std::string>{"DATE 2026-2-1 23:59", "DATE 2026-2-1 7:59", "DATE 2026-2-1 23:59"}))
      << "two digits make 75, past the hours' end: 23";
  SYSTEMTIME got{};
  EXPECT_EQ(DateTime_GetSystemtime(pick, &got), static_cast<DWORD>(GDT_VALID));
  EXPECT_EQ(got.wDay, 1);
  EXPECT_EQ(got.wDayOfWeek, 0) << "1 February 2026 is a Sunday";
  // A range holds the value inside it.
  SYSTEMTIME range[2] = {{2026, 3, 0, 1, 0, 0, 0, 0}, {2026, 12, 0, 31, 0, 0, 0, 0}};
  ASSERT_TRUE(DateTime_SetRange(pick, GDTR_MIN | GDTR_MAX, range));
  DateTime_GetSystemtime(pick, &got);
  EXPECT_EQ(got.wMonth, 3);
  ui::Pump();
  Screenshot(parent_, "datetime.png");
  // The check box of DTS_SHOWNONE: cleared, there is no value.
  heard.clear();
  ui::Type(u" ");
  EXPECT_EQ(DateTime_GetSystemtime(pick, &got), static_cast<DWORD>(GDT_NONE));
  EXPECT_EQ(heard, std::vector<std::string>{"DATE none"});
  EXPECT_TRUE(DateTime_SetSystemtime(pick, GDT_NONE, nullptr));
  HWND plain = Child(DATETIMEPICK_CLASSW, DTS_TIMEFORMAT | DTS_UPDOWN, 40, 2);
  EXPECT_FALSE(DateTime_SetSystemtime(plain, GDT_NONE, nullptr)) << "no value only with DTS_SHOWNONE";
}

TEST_F(PickersTest, IpAddressFieldsTakeDigitsDotsAndRanges) {
  HWND ip = Child(WC_IPADDRESSW, 0, 70, 3);
  ASSERT_NE(ip, nullptr) << GetLastError();
  EXPECT_TRUE(SendMessageW(ip, IPM_ISBLANK, 0, 0));
  SendMessageW(ip, IPM_SETADDRESS, 0, MAKEIPADDRESS(192, 168, 0, 42));
  DWORD a = 0;
  EXPECT_EQ(SendMessageW(ip, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&a)), 4);
  EXPECT_EQ(a, static_cast<DWORD>(MAKEIPADDRESS(192, 168, 0, 42)));
  SendMessageW(ip, IPM_CLEARADDRESS, 0, 0);
  EXPECT_EQ(SendMessageW(ip, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&a)), 0);
  EXPECT_TRUE(SendMessageW(ip, IPM_SETRANGE, 3, MAKEIPRANGE(1, 254)));
  EXPECT_FALSE(SendMessageW(ip, IPM_SETRANGE, 4, MAKEIPRANGE(1, 254)));
  // Typed: a third digit and a dot move on; a number past the range is set to its end.
  std::vector<std::string> heard;
  g_heard = &heard;
  g_replaceField = 2;
  SetFocus(ip);
  ui::Type(u"10.0.300");
  ui::Type(u"255");
  SetFocus(parent_);
  EXPECT_EQ(SendMessageW(ip, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&a)), 4);
  EXPECT_EQ(a, static_cast<DWORD>(MAKEIPADDRESS(10, 0, 7, 254)))
      << "300 became 255, and the parent made it 7; 255 is past the last field's range";
  const std::vector<std::string> fields{"FIELD 0=10", "FIELD 1=0", "FIELD 2=255", "FIELD 3=254"};
  std::vector<std::string> told;
  for (const std::string& e : heard)
    if (e != "EN_CHANGE") told.push_back(e);
  EXPECT_EQ(told, fields);
  EXPECT_NE(std::find(heard.begin(), heard.end(), "EN_CHANGE"), heard.end()) << "edits speak as one edit control";
  ui::Pump();
  Screenshot(parent_, "ipaddress.png");
}

}  // namespace
