// The date-time picker, the IP address control and rich edit: their messages, the
// DTN_DATETIMECHANGE and IPN_FIELDCHANGED notifications a scripted user's
// keys bring, and their screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "qvplat/windows.h"
#include "ui_driver.h"
#include "win/commctrl.h"
#include "win/richedit.h"
#include "windows.h"
#include "test_window.h"

namespace ui = qvtest::ui;

namespace {

using qvtest::Screenshot;

// Points to a vector local to the running test; null means nobody listens and the parent leaves
// everything to the default procedure.
std::vector<std::string>* g_heard = nullptr;
int g_replaceField = -1;  // IPN_FIELDCHANGED of this field answers 7

// Writes the notifications down as short texts that a test can compare as a list, such as "DATE
// 2026-2-1 7:59" or "FIELD 0=10". It also plays the application that overrules an address field.
LRESULT CALLBACK Parent(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NOTIFY && g_heard) {
    auto* nm = reinterpret_cast<NMHDR*>(lp);
    if (nm->code == DTN_DATETIMECHANGE) {
      // The notification structures begin with an NMHDR, so the code is read through that first
      // and the same pointer is then taken as the fuller type.
      auto* d = reinterpret_cast<NMDATETIMECHANGE*>(lp);
      // With GDT_NONE there is no date to read, so the time is left alone. The numbers are not
      // padded: February is 2, not 02.
      g_heard->push_back(d->dwFlags == GDT_NONE ? "DATE none"
                                                : "DATE " + std::to_string(d->st.wYear) + "-" +
                                                      std::to_string(d->st.wMonth) + "-" + std::to_string(d->st.wDay) +
                                                      " " + std::to_string(d->st.wHour) + ":" +
                                                      std::to_string(d->st.wMinute));
    } else if (nm->code == IPN_FIELDCHANGED) {
      auto* ip = reinterpret_cast<NMIPADDRESS*>(lp);
      // Noted before the value is replaced, so the list shows what the control offered, 255, while
      // the control goes on with 7.
      g_heard->push_back("FIELD " + std::to_string(ip->iField) + "=" + std::to_string(ip->iValue));
      if (ip->iField == g_replaceField) ip->iValue = 7;
    }
    return 0;
  }
  // The notification code sits in the high word of wp. The message is noted and still goes on to
  // the default procedure.
  if (msg == WM_COMMAND && g_heard && HIWORD(wp) == EN_CHANGE) g_heard->push_back("EN_CHANGE");
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Each test gets a fresh parent window whose procedure is Parent, and puts its controls into it
// with Child.
class PickersTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    // The window classes of the picker and the address control must be registered before a test
    // can create them.
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_DATE_CLASSES | ICC_INTERNET_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Parent;
    wc.lpszClassName = u"PickersParent";
    // A class background may be a system colour index plus one, cast to a brush, instead of a real
    // brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<LONG_PTR>(COLOR_3DFACE + 1));
    RegisterClassExW(&wc);
    parent_ = CreateWindowExW(0, u"PickersParent", u"Device", WS_POPUP | WS_CAPTION | WS_VISIBLE, 10, 10, 260, 130,
                              nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
  }
  void TearDown() override {
    // The listener goes first: its vector died with the test body, and destroying the windows may
    // still send notifications. The class can be unregistered only once its window is gone.
    g_heard = nullptr;
    g_replaceField = -1;
    DestroyWindow(parent_);
    UnregisterClassW(u"PickersParent", nullptr);
    FreshMachine::TearDown();
  }
  // Position and size are fixed but for y, so a test stacks its controls by height. For a child
  // window the menu argument carries the control's number. The handle is returned unchecked.
  HWND Child(const char16_t* cls, DWORD style, int y, int id) {
    HWND h = CreateWindowExW(WS_EX_CLIENTEDGE, cls, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 10, y, 230, 23,
                             parent_, reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
    return h;
  }
  HWND parent_ = nullptr;
};

// Gives at most 63 characters, as the buffer also holds the ending null; longer text is cut. If
// the call fails, the zeroed buffer gives an empty string.
std::u16string TextOf(HWND h) {
  char16_t buffer[64] = {};
  GetWindowTextW(h, buffer, 64);
  return buffer;
}

TEST_F(PickersTest, DateTimePickerShowsItsFormatAndTellsTheUsersSteps) {
  HWND pick = Child(DATETIMEPICK_CLASSW, DTS_SHOWNONE, 10, 1);
  ASSERT_NE(pick, nullptr) << GetLastError();
  // The third member is the day of the week, left at 0. The long format below must still say
  // Saturday, so the control has to work it out from the date.
  SYSTEMTIME t{2026, 2, 0, 28, 23, 59, 30, 0};
  ASSERT_TRUE(DateTime_SetSystemtime(pick, GDT_VALID, &t));
  EXPECT_EQ(TextOf(pick), u"2/28/2026") << "the short date";
  // Text in single quotes is taken literally. HH counts to 23 and h to 12, so the same time reads
  // 23:59 in one format and 11:59 PM in another.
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
  // Keys go to the window with the focus, so the picker needs it before the script begins.
  SetFocus(pick);
  // Two steps right lead from the year to the day. Up turns 28 into 1, with the month still 2. One
  // more step leads to the hour, where 7 gives 7:59 and the 5 after it makes 75, held at 23.
  ui::Key(VK_RIGHT);
  ui::Key(VK_RIGHT);
  ui::Key(VK_UP);
  ui::Key(VK_RIGHT);
  ui::Type(u"7");
  ui::Type(u"5");
  // Six inputs bring three notices: moving between fields changes no value and so says nothing.
  EXPECT_EQ(heard, (std::vector<std::string>{"DATE 2026-2-1 23:59", "DATE 2026-2-1 7:59", "DATE 2026-2-1 23:59"}))
      << "two digits make 75, past the hours' end: 23";
  SYSTEMTIME got{};
  EXPECT_EQ(DateTime_GetSystemtime(pick, &got), static_cast<DWORD>(GDT_VALID));
  EXPECT_EQ(got.wDay, 1);
  EXPECT_EQ(got.wDayOfWeek, 0) << "1 February 2026 is a Sunday";
  // A range holds the value inside it.
  SYSTEMTIME range[2] = {{2026, 3, 0, 1, 0, 0, 0, 0}, {2026, 12, 0, 31, 0, 0, 0, 0}};
  // The value, 1 February, lies before the new minimum of 1 March, so setting the range moves it
  // and the month reads 3.
  ASSERT_TRUE(DateTime_SetRange(pick, GDTR_MIN | GDTR_MAX, range));
  DateTime_GetSystemtime(pick, &got);
  EXPECT_EQ(got.wMonth, 3);
  ui::Pump();
  Screenshot(parent_, "datetime.png");
  // The check box of DTS_SHOWNONE: cleared, there is no value.
  heard.clear();
  // A space toggles the check box while the picker has the focus. The list was emptied first, so
  // what it holds afterwards comes from this key.
  ui::Type(u" ");
  EXPECT_EQ(DateTime_GetSystemtime(pick, &got), static_cast<DWORD>(GDT_NONE));
  EXPECT_EQ(heard, std::vector<std::string>{"DATE none"});
  // Allowed by the style, even though the picker is already without a value.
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
  // The return value counts the fields that are filled in: 4 here, and 0 once the address is
  // cleared.
  EXPECT_EQ(SendMessageW(ip, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&a)), 4);
  EXPECT_EQ(a, static_cast<DWORD>(MAKEIPADDRESS(192, 168, 0, 42)));
  SendMessageW(ip, IPM_CLEARADDRESS, 0, 0);
  EXPECT_EQ(SendMessageW(ip, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&a)), 0);
  // Fields are numbered from 0, so 3 is the last one and 4 is refused.
  EXPECT_TRUE(SendMessageW(ip, IPM_SETRANGE, 3, MAKEIPRANGE(1, 254)));
  EXPECT_FALSE(SendMessageW(ip, IPM_SETRANGE, 4, MAKEIPRANGE(1, 254)));
  // Typed: a third digit and a dot move on; a number past the range is set to its end.
  std::vector<std::string> heard;
  g_heard = &heard;
  // Field 2 is the third one, the field that 300 is typed into.
  g_replaceField = 2;
  SetFocus(ip);
  // The dots end 10 and 0. 300 ends its field by its third digit and is cut to 255 before the
  // parent is told. The next 255 lands in the last field, whose range ends at 254.
  ui::Type(u"10.0.300");
  ui::Type(u"255");
  // The last field has no next one to move on to, so the focus is taken away to finish the entry
  // before it is read.
  SetFocus(parent_);
  EXPECT_EQ(SendMessageW(ip, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&a)), 4);
  EXPECT_EQ(a, static_cast<DWORD>(MAKEIPADDRESS(10, 0, 7, 254)))
      << "300 became 255, and the parent made it 7; 255 is past the last field's range";
  const std::vector<std::string> fields{"FIELD 0=10", "FIELD 1=0", "FIELD 2=255", "FIELD 3=254"};
  std::vector<std::string> told;
  // How many EN_CHANGE messages come between the fields is not at issue, so they are dropped
  // before the exact comparison; below it is enough that one came.
  for (const std::string& e : heard)
    if (e != "EN_CHANGE") told.push_back(e);
  EXPECT_EQ(told, fields);
  EXPECT_NE(std::find(heard.begin(), heard.end(), "EN_CHANGE"), heard.end()) << "edits speak as one edit control";
  ui::Pump();
  Screenshot(parent_, "ipaddress.png");
}

}  // namespace

namespace {

// Rich edit: loaded by its module's name; one character format over the
// text (the control's font follows it); RTF streamed in gives its text.
struct Chunks {
  std::string data;
  // How many bytes were already handed out; it moves with every call, so a new reading needs a new
  // Chunks.
  size_t at = 0;
};
// The control calls this until it gets no bytes. The count is the least of the space offered, what
// is left and 7: with 3 bytes left it gives 3, and the call after that gives 0, which ends the
// stream. Returning 0 means no error.
DWORD CALLBACK ReadChunks(DWORD_PTR cookie, LPBYTE buffer, LONG cb, LONG* got) {
  auto* c = reinterpret_cast<Chunks*>(cookie);
  // Seven bytes at a time: a control word may be cut anywhere.
  const size_t n = std::min<size_t>({static_cast<size_t>(cb), c->data.size() - c->at, 7});
  std::memcpy(buffer, c->data.data() + c->at, n);
  c->at += n;
  *got = static_cast<LONG>(n);
  return 0;
}
// The counterpart for streaming out: the cookie is the string to append to, and reporting all of
// cb as done tells the control that nothing needs sending again.
DWORD CALLBACK WriteChunks(DWORD_PTR cookie, LPBYTE buffer, LONG cb, LONG* done) {
  reinterpret_cast<std::string*>(cookie)->append(reinterpret_cast<char*>(buffer), static_cast<size_t>(cb));
  *done = cb;
  return 0;
}

TEST_F(PickersTest, RichEditTakesACharacterFormatAndStreams) {
  // Loading the module registers the rich edit window class, so it comes before the window is
  // created.
  HMODULE module = LoadLibraryW(u"riched20.dll");
  ASSERT_NE(module, nullptr);
  HWND rich = CreateWindowExW(WS_EX_CLIENTEDGE, RICHEDIT_CLASSW, u"", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 10, 10,
                              230, 80, parent_, reinterpret_cast<HMENU>(4), nullptr, nullptr);
  ASSERT_NE(rich, nullptr) << GetLastError();
  CHARFORMAT2W cf{};
  cf.cbSize = sizeof cf;
  // The mask says which members count; a member whose bit is missing is ignored, whatever it
  // holds.
  cf.dwMask = CFM_BOLD | CFM_SIZE | CFM_FACE | CFM_COLOR;
  cf.dwEffects = CFE_BOLD;
  // Heights are in twentieths of a point: 12 x 20 = 240.
  cf.yHeight = 240;  // 12 points
  cf.crTextColor = RGB(0, 0, 128);
  const char16_t face[] = u"Arial";
  // The end of the array lies past its null character, so the copy is terminated.
  std::copy(std::begin(face), std::end(face), cf.szFaceName);
  ASSERT_TRUE(SendMessageW(rich, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&cf)));
  CHARFORMATW back{};
  back.cbSize = sizeof back;
  EXPECT_TRUE(SendMessageW(rich, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&back)) & CFM_FACE);
  EXPECT_EQ(std::u16string(back.szFaceName), u"Arial");
  EXPECT_EQ(back.yHeight, 240);
  EXPECT_EQ(back.crTextColor, RGB(0, 0, 128));
  EXPECT_TRUE(back.dwEffects & CFE_BOLD);
  LOGFONTW lf{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(rich, WM_GETFONT, 0, 0)), sizeof lf, &lf);
  // 12 points x 96 / 72 = 16 pixels. The minus sign marks a character height rather than a cell
  // height.
  EXPECT_EQ(lf.lfHeight, -16) << "12 points at 96 dots an inch";
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  CHARFORMATW small{};
  // The size tells the control which version of the structure it was given; 12 bytes match none,
  // so the message must fail.
  small.cbSize = 12;
  EXPECT_FALSE(SendMessageW(rich, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&small)));
  // RTF in: the text, with its paragraphs, escapes and Unicode; the tables are not text.
  Chunks in{"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0\\green0\\blue0;}"
            "\\f0\\b Toner\\b0  low\\par Caf\\'e9 \\{50%\\} \\u8364?\\tab end\\par}"};
  EDITSTREAM es{reinterpret_cast<DWORD_PTR>(&in), 0, ReadChunks};
  EXPECT_EQ(SendMessageW(rich, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&es)), 27);
  EXPECT_EQ(TextOf(rich), u"Toner low\r\nCaf\u00e9 {50%} \u20ac\tend");
  // Ranges and the extended selection.
  char16_t part[8] = {};
  // The end of a range is exclusive: 0 to 5 is five characters, and the buffer of 8 has room for
  // the null after them.
  TEXTRANGEW tr{{0, 5}, part};
  EXPECT_EQ(SendMessageW(rich, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&tr)), 5);
  EXPECT_EQ(std::u16string(part), u"Toner");
  CHARRANGE sel{6, 9};
  SendMessageW(rich, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&sel));
  CHARRANGE got{};
  SendMessageW(rich, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&got));
  EXPECT_EQ(got.cpMin, 6);
  EXPECT_EQ(got.cpMax, 9);
  SendMessageW(rich, EM_SETREADONLY, TRUE, 0);
  EXPECT_TRUE(GetWindowLongW(rich, GWL_STYLE) & ES_READONLY);
  // It paints in its own colours, read-only too, asking no parent: the
  // format's text colour on the window's colour, or on its own background.
  auto painted = [&] {
    // Redraws at once, then reads two things from the screen: the colour near the bottom right
    // corner, which the short text does not reach, and whether any pixel has the exact text
    // colour.
    RedrawWindow(rich, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    RECT r;
    GetClientRect(rich, &r);
    HDC dc = GetDC(rich);
    std::pair<COLORREF, bool> seen{GetPixel(dc, r.right - 3, r.bottom - 3), false};
    // Both loops stop at the first match, so the slow reading of pixels ends early when the text
    // is there.
    for (int y = 0; y < r.bottom && !seen.second; ++y)
      for (int x = 0; x < r.right && !seen.second; ++x) seen.second = GetPixel(dc, x, y) == RGB(0, 0, 128);
    ReleaseDC(rich, dc);
    return seen;
  };
  EXPECT_EQ(painted(), std::make_pair(GetSysColor(COLOR_WINDOW), true));
  SendMessageW(rich, EM_SETBKGNDCOLOR, 0, RGB(250, 240, 200));
  EXPECT_EQ(painted(), std::make_pair(COLORREF{RGB(250, 240, 200)}, true));
  // With 1 as the first argument the control returns to the system's window colour and ignores the
  // second.
  SendMessageW(rich, EM_SETBKGNDCOLOR, 1, 0);
  // Out as RTF, and back in: the same text.
  std::string rtf;
  EDITSTREAM out{reinterpret_cast<DWORD_PTR>(&rtf), 0, WriteChunks};
  SendMessageW(rich, EM_STREAMOUT, SF_RTF, reinterpret_cast<LPARAM>(&out));
  // Searching backwards from position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
  Chunks again{rtf};
  EDITSTREAM es2{reinterpret_cast<DWORD_PTR>(&again), 0, ReadChunks};
  // Taken before streaming in, which replaces the whole text.
  const std::u16string before = TextOf(rich);
  SendMessageW(rich, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&es2));
  EXPECT_EQ(TextOf(rich), before);
  ui::Pump();
  Screenshot(parent_, "richedit.png");
  // The window goes before the module, whose code still serves it.
  DestroyWindow(rich);
  FreeLibrary(module);
}

// A rich edit's vertical bar is there only while its lines do not fit (kept,
// greyed, with ES_DISABLENOSCROLL), and tells which lines show.
TEST_F(PickersTest, RichEditShowsItsBarOnlyWhileItsLinesDoNotFit) {
  HMODULE module = LoadLibraryW(u"riched20.dll");
  ASSERT_NE(module, nullptr);
  // Without the style the bar must come and go; with it the bar must stay throughout. So in both
  // rounds "keep != 0" is the expected state whenever the text fits.
  for (const DWORD keep : {DWORD{0}, DWORD{ES_DISABLENOSCROLL}}) {
    SCOPED_TRACE(keep ? "ES_DISABLENOSCROLL" : "plain");
    HWND rich = CreateWindowExW(0, RICHEDIT_CLASSW, u"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_READONLY |
                                    WS_VSCROLL | keep, 10, 10, 230, 100, parent_, reinterpret_cast<HMENU>(4), nullptr,
                                nullptr);
    ASSERT_NE(rich, nullptr);
    // Presence is read from the style bit, which the control is expected to clear when it hides
    // the bar.
    auto bar = [&] { return (GetWindowLongW(rich, GWL_STYLE) & WS_VSCROLL) != 0; };
    SetWindowTextW(rich, u"IP Mode: IPv4\r\nType: Fixed IP");
    EXPECT_EQ(bar(), keep != 0) << "two lines fit";
    std::u16string many;
    for (int i = 0; i < 30; ++i) many += u"Line " + qvplat::FromUtf8(std::to_string(i)) + u"\r\n";
    // Selecting from 0 to -1 takes the whole text, so the new lines replace the two old ones.
    // Read-only stops the user's typing, not this message.
    SendMessageW(rich, EM_SETSEL, 0, -1);
    SendMessageW(rich, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(many.c_str()));
    EXPECT_TRUE(bar()) << "thirty lines do not";
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(rich, SB_VERT, &si));
    // The bar counts in lines, the first being 0, so its highest position is one less than the
    // line count.
    EXPECT_EQ(si.nMax, static_cast<int>(SendMessageW(rich, EM_GETLINECOUNT, 0, 0)) - 1);
    // A page is the number of lines that show at once: more than the two that fitted, fewer than
    // the thirty that did not.
    EXPECT_GT(si.nPage, 2u);
    EXPECT_LT(si.nPage, 30u);
    SetWindowTextW(rich, u"");
    EXPECT_EQ(bar(), keep != 0) << "emptied";
    DestroyWindow(rich);
  }
  FreeLibrary(module);
}

}  // namespace
