// Windows on an X display: an Xvfb server of the test program's own (a free
// display number it picks itself), input through XTest as a person gives it,
// and what the server shows read back with GetImage.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "user/display.h"
#include "windows.h"
#if QV_X11_BUILT
#include "x11/keymap.h"
#endif

#if QV_X11_TESTS
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "dlgfix_ids.h"
#include "win/commctrl.h"
#include "ui_driver.h"
#include "xvfb_server.h"
#endif

namespace {

#if QV_X11_BUILT
using qvplat::x11::MeaningOfKey;

// The keyboard map's keysyms into key messages: letters, Shift and Caps Lock,
// a layout whose keys type other characters than their place's US ones, the
// third level (AltGr), the keypad with and without NumLock, named keys with
// their extended bit and scan code, and Unicode keysyms.
TEST(X11Keymap, KeysymsBecomeVirtualKeysScanCodesAndText) {
  constexpr uint16_t kShift = qvplat::x11::kShiftMask, kLock = qvplat::x11::kLockMask,
                     kNum = qvplat::x11::kNumLockMask, kLevel3 = qvplat::x11::kLevel3Mask;
  struct Case {
    const char* what;
    uint8_t keycode;
    std::vector<uint32_t> syms;
    uint16_t state;
    int vk, scan;
    bool extended;
    std::u16string text;
  } cases[] = {
      {"a", 38, {'a', 'A'}, 0, 'A', 30, false, u"a"},
      {"Shift+a", 38, {'a', 'A'}, kShift, 'A', 30, false, u"A"},
      {"Caps Lock a", 38, {'a', 'A'}, kLock, 'A', 30, false, u"A"},
      {"Caps Lock Shift+a", 38, {'a', 'A'}, kLock | kShift, 'A', 30, false, u"a"},
      {"a letter with no shifted keysym", 38, {'a', 0}, kShift, 'A', 30, false, u"A"},
      {"Caps Lock leaves digits", 11, {'2', '@'}, kLock, '2', 3, false, u"2"},
      {"French 2 key", 11, {0xE9, '2'}, 0, '2', 3, false, u"\u00E9"},
      {"German z (the US y place)", 29, {'z', 'Z'}, 0, 'Z', 21, false, u"z"},
      {"German AltGr+q", 24, {'q', 'Q', 'q', 'Q', '@', 0}, kLevel3, 'Q', 16, false, u"@"},
      {"German umlaut key", 47, {0xF6, 0xD6}, kShift, VK_OEM_1, 39, false, u"\u00D6"},
      {"US semicolon", 47, {';', ':'}, kShift, VK_OEM_1, 39, false, u":"},
      {"keypad 1 with NumLock", 87, {0xFF9C, 0xFFB1}, kNum, VK_NUMPAD0 + 1, 79, false, u"1"},
      {"keypad 1 without NumLock", 87, {0xFF9C, 0xFFB1}, 0, VK_END, 79, false, u""},
      {"keypad 1 with NumLock and Shift", 87, {0xFF9C, 0xFFB1}, kNum | kShift, VK_END, 79, false, u""},
      {"Right arrow", 114, {0xFF53}, 0, VK_RIGHT, 0x4D, true, u""},
      {"Delete", 119, {0xFFFF}, 0, VK_DELETE, 0x53, true, u""},
      {"Return", 36, {0xFF0D}, 0, VK_RETURN, 28, false, u"\r"},
      {"keypad Enter", 104, {0xFF8D}, 0, VK_RETURN, 0x1C, true, u"\r"},
      {"Backspace", 22, {0xFF08}, 0, VK_BACK, 14, false, u"\b"},
      {"Shift+Tab", 23, {0xFF09, 0xFE20}, kShift, VK_TAB, 15, false, u"\t"},
      {"F5", 71, {0xFFC2}, 0, VK_F5, 63, false, u""},
      {"left Shift", 50, {0xFFE1}, 0, VK_SHIFT, 42, false, u""},
      {"right Alt", 108, {0xFFEA}, 0, VK_MENU, 0x38, true, u""},
      {"a Unicode keysym on the US q place", 24, {0x10020AC}, 0, 'Q', 16, false, u"\u20AC"},
      {"a keysym beyond the BMP", 24, {0x101F600}, 0, 'Q', 16, false, u"\U0001F600"},
      {"a key of no US place", 191, {0x1002603}, 0, 0, 0, false, u"\u2603"},
  };
  for (const Case& c : cases) {
    const qvplat::x11::KeyMeaning m = MeaningOfKey(c.keycode, c.syms, c.state);
    EXPECT_EQ(m.vk, c.vk) << c.what;
    EXPECT_EQ(m.scan, c.scan) << c.what;
    EXPECT_EQ(m.extended, c.extended) << c.what;
    EXPECT_EQ(m.text, c.text) << c.what;
  }
}

#endif

#if !QV_X11_TESTS

TEST(X11Display, Skipped) {
  GTEST_SKIP() << "built without the X display: libxcb, libxcb-keysyms, libxcb-icccm or libxcb-xtest was not found "
                  "at configure time (scripts/setup.sh installs them)";
}

#else

namespace ui = qvtest::ui;
using Clock = std::chrono::steady_clock;

using Xvfb = qvtest::XvfbServer;
const auto* const kXvfb = ::testing::AddGlobalTestEnvironment(new Xvfb);

// The test's own connection to the server: the person at the display.
class Person {
 public:
  explicit Person(const std::string& display) {
    c_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    syms_ = xcb_key_symbols_alloc(c_);
  }
  ~Person() {
    if (syms_) xcb_key_symbols_free(syms_);
    xcb_disconnect(c_);
  }
  bool ok() const { return !xcb_connection_has_error(c_); }
  xcb_connection_t* c() const { return c_; }
  xcb_window_t root() const { return root_; }

  // The top-level X window of that title once it is on the screen, else 0.
  xcb_window_t WindowTitled(const std::string& title) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
    if (!tree) return 0;
    xcb_window_t found = 0;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
      xcb_get_property_reply_t* p = xcb_get_property_reply(
          c_, xcb_get_property(c_, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
      if (p && std::string(static_cast<const char*>(xcb_get_property_value(p)), xcb_get_property_value_length(p)) == title &&
          Viewable(children[i]))
        found = children[i];
      std::free(p);
    }
    std::free(tree);
    return found;
  }
  bool Viewable(xcb_window_t w) {
    xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
    const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    return viewable;
  }
  bool Exists(xcb_window_t w) {
    xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
    std::free(a);
    return a != nullptr;
  }
  POINT Origin(xcb_window_t w) {
    xcb_translate_coordinates_reply_t* r =
        xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 0, 0), nullptr);
    POINT p{r ? r->dst_x : 0, r ? r->dst_y : 0};
    std::free(r);
    return p;
  }
  // The window's pixels as the server shows them (0x00RRGGBB).
  std::vector<uint32_t> Image(xcb_window_t w, int width, int height) {
    xcb_get_image_reply_t* r = xcb_get_image_reply(
        c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, static_cast<uint16_t>(width), static_cast<uint16_t>(height), ~0u),
        nullptr);
    std::vector<uint32_t> pixels;
    if (r && xcb_get_image_data_length(r) == width * height * 4) {
      pixels.resize(static_cast<size_t>(width) * height);
      std::memcpy(pixels.data(), xcb_get_image_data(r), pixels.size() * 4);
      for (uint32_t& p : pixels) p &= 0xFFFFFF;
    }
    std::free(r);
    return pixels;
  }

  void MoveTo(int x, int y) { Fake(XCB_MOTION_NOTIFY, 0, x, y); }
  void Click(int x, int y) {
    MoveTo(x, y);
    Fake(XCB_BUTTON_PRESS, 1);
    Fake(XCB_BUTTON_RELEASE, 1);
  }
  void Type(const std::string& text) {
    const xcb_keycode_t shift = Keycode(0xFFE1);
    for (char ch : text) {
      const bool upper = ch >= 'A' && ch <= 'Z';
      const xcb_keycode_t key = Keycode(upper ? static_cast<uint32_t>(ch - 'A' + 'a') : static_cast<uint32_t>(ch));
      if (upper) Fake(XCB_KEY_PRESS, shift);
      Fake(XCB_KEY_PRESS, key);
      Fake(XCB_KEY_RELEASE, key);
      if (upper) Fake(XCB_KEY_RELEASE, shift);
    }
  }
  void Key(uint32_t keysym, bool press) { Fake(press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, Keycode(keysym)); }
  void Button(uint8_t button) {
    Fake(XCB_BUTTON_PRESS, button);
    Fake(XCB_BUTTON_RELEASE, button);
  }
  void Sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

 private:
  xcb_keycode_t Keycode(uint32_t keysym) {
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms_, keysym);
    const xcb_keycode_t code = codes ? codes[0] : 0;
    std::free(codes);
    return code;
  }
  void Fake(uint8_t type, uint8_t detail, int x = 0, int y = 0) {
    xcb_test_fake_input(c_, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? root_ : XCB_NONE,
                        static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
    xcb_flush(c_);
  }

  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_key_symbols_t* syms_ = nullptr;
};

// Pumps the thread's windows until `done` holds or the time is up.
bool PumpUntil(const std::function<bool()>& done, int ms = 5000) {
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    ui::Pump();
    if (done()) return true;
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The headless rendering of a top-level window: its surface, read through its window DC.
std::vector<uint32_t> Headless(HWND hwnd, int* width, int* height) {
  RECT r;
  GetWindowRect(hwnd, &r);
  *width = r.right - r.left;
  *height = r.bottom - r.top;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = *width;
  bi.bmiHeader.biHeight = -*height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC screen = GetWindowDC(hwnd);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP dib = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, dib);
  BitBlt(mem, 0, 0, *width, *height, screen, 0, 0, SRCCOPY);
  std::vector<uint32_t> pixels(static_cast<const uint32_t*>(bits), static_cast<const uint32_t*>(bits) + *width * *height);
  for (uint32_t& p : pixels) p &= 0xFFFFFF;
  SelectObject(mem, old);
  DeleteObject(dib);
  DeleteDC(mem);
  ReleaseDC(hwnd, screen);
  return pixels;
}

class X11Display : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    if (Xvfb::Name().empty()) GTEST_SKIP() << "Xvfb is not installed or did not start (scripts/setup.sh installs it)";
    // The display is chosen once per process, when the first window is shown.
    qvplat::SetMachineSetting("xdisplay", Xvfb::Name());
    person_ = std::make_unique<Person>(Xvfb::Name());
    ASSERT_TRUE(person_->ok()) << Xvfb::Name();
    module_ = LoadLibraryW(u"qvdlgfix.dll");
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
    person_.reset();
    FreshMachine::TearDown();
  }
  std::unique_ptr<Person> person_;
  HMODULE module_ = nullptr;
};

// ---- A modal dialog a person uses through the display

struct Session {
  std::unique_ptr<Person>* person = nullptr;
  POINT name{}, collate{}, ok{};  // control centres from the dialog's top-left corner
  std::thread hands;
  std::atomic<bool> sawWindow{false}, ended{false};
  std::vector<std::pair<UINT, WPARAM>> edit;  // input messages the name field received
  std::vector<std::pair<int, int>> commands;  // (id, code) of the dialog's WM_COMMAND
  std::u16string typed;
  bool collated = false;
  WNDPROC editProc = nullptr;
};
Session* g_session = nullptr;

LRESULT CALLBACK EditSpy(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
      g_session->edit.emplace_back(msg, wp);
      break;
    default:
      break;
  }
  return CallWindowProcW(g_session->editProc, hwnd, msg, wp, lp);
}

POINT CentreIn(HWND dlg, int id) {
  RECT d, c;
  GetWindowRect(dlg, &d);
  GetWindowRect(GetDlgItem(dlg, id), &c);
  return {(c.left + c.right) / 2 - d.left, (c.top + c.bottom) / 2 - d.top};
}

INT_PTR CALLBACK OrderProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  Session& s = *g_session;
  if (msg == WM_INITDIALOG) {
    HWND name = GetDlgItem(dlg, IDC_NAME);
    s.editProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(name, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(EditSpy)));
    s.name = CentreIn(dlg, IDC_NAME);
    s.collate = CentreIn(dlg, IDC_COLLATE);
    s.ok = CentreIn(dlg, IDOK);
    // The person's hands: a thread of their own, as the program waits in its dialog.
    s.hands = std::thread([&s, dlg] {
      Person& p = **s.person;
      xcb_window_t w = 0;
      for (auto until = Clock::now() + std::chrono::seconds(5); !w && Clock::now() < until;) {
        w = p.WindowTitled("Order");
        if (!w) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (w) {
        s.sawWindow = true;
        const POINT o = p.Origin(w);
        p.Click(o.x + s.name.x, o.y + s.name.y);
        p.Type("Ada 7");
        p.Click(o.x + s.collate.x, o.y + s.collate.y);
        p.Click(o.x + s.ok.x, o.y + s.ok.y);
        p.Sync();
      }
      // Whatever happened, the dialog ends (a cancel once the OK had its time).
      for (auto until = Clock::now() + std::chrono::seconds(w ? 5 : 0); !s.ended && Clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!s.ended) PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    return TRUE;
  }
  if (msg == WM_COMMAND) {
    s.commands.emplace_back(LOWORD(wp), HIWORD(wp));
    if (LOWORD(wp) == IDOK) {
      char16_t text[64] = {};
      GetDlgItemTextW(dlg, IDC_NAME, text, 64);
      s.typed = text;
      s.collated = IsDlgButtonChecked(dlg, IDC_COLLATE) == BST_CHECKED;
      s.ended = true;
      EndDialog(dlg, IDOK);
    } else if (LOWORD(wp) == IDCANCEL) {
      s.ended = true;
      EndDialog(dlg, IDCANCEL);
    }
    return TRUE;
  }
  return FALSE;
}

TEST_F(X11Display, ADialogTakesAClickAndTypedTextThroughTheDisplayAndCloses) {
  Session s;
  s.person = &person_;
  g_session = &s;
  const INT_PTR result = DialogBoxParamW(module_, MAKEINTRESOURCEW(IDD_ORDER), nullptr, OrderProc, 0);
  if (s.hands.joinable()) s.hands.join();
  g_session = nullptr;
  ASSERT_TRUE(s.sawWindow) << "the dialog never showed on " << Xvfb::Name();
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(s.typed, u"Ada 7");
  EXPECT_TRUE(s.collated);
  // The keys reached the field as Windows delivers them: the key, its
  // character from the keyboard map, the key going up; Shift around the capital.
  const std::vector<std::pair<UINT, WPARAM>> want = {
      {WM_LBUTTONDOWN, MK_LBUTTON}, {WM_LBUTTONUP, 0},
      {WM_KEYDOWN, VK_SHIFT},  {WM_KEYDOWN, 'A'}, {WM_CHAR, 'A'}, {WM_KEYUP, 'A'}, {WM_KEYUP, VK_SHIFT},
      {WM_KEYDOWN, 'D'},       {WM_CHAR, 'd'},    {WM_KEYUP, 'D'},
      {WM_KEYDOWN, 'A'},       {WM_CHAR, 'a'},    {WM_KEYUP, 'A'},
      {WM_KEYDOWN, VK_SPACE},  {WM_CHAR, ' '},    {WM_KEYUP, VK_SPACE},
      {WM_KEYDOWN, '7'},       {WM_CHAR, '7'},    {WM_KEYUP, '7'},
  };
  EXPECT_EQ(s.edit, want);
  // The check box clicked, then OK.
  const std::vector<std::pair<int, int>> tail(s.commands.end() - std::min<size_t>(2, s.commands.size()), s.commands.end());
  EXPECT_EQ(tail, (std::vector<std::pair<int, int>>{{IDC_COLLATE, BN_CLICKED}, {IDOK, BN_CLICKED}}));
}

// ---- What the display shows

TEST_F(X11Display, TheDisplayShowsTheHeadlessRenderingAndFollowsPaintingAndExposure) {
  HWND dlg = CreateDialogParamW(module_, MAKEINTRESOURCEW(IDD_ORDER), nullptr,
                                [](HWND, UINT msg, WPARAM, LPARAM) -> INT_PTR { return msg == WM_INITDIALOG; }, 0);
  ASSERT_NE(dlg, nullptr);
  // All of it on the screen: the server has no pixels of what is off it.
  SetWindowPos(dlg, nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ShowWindow(dlg, SW_SHOWNORMAL);
  Person& p = *person_;
  xcb_window_t w = 0;
  ASSERT_TRUE(PumpUntil([&] { return (w = p.WindowTitled("Order")) != 0; })) << "not shown on " << Xvfb::Name();
  {
    const POINT at = p.Origin(w);  // where the program put it
    EXPECT_EQ(at.x, 100);
    EXPECT_EQ(at.y, 100);
  }
  int width = 0, height = 0;
  auto same = [&] {
    const std::vector<uint32_t> headless = Headless(dlg, &width, &height);
    return p.Image(w, width, height) == headless;
  };
  EXPECT_TRUE(PumpUntil(same)) << "the X window differs from the headless rendering";
  {
    // Not a blank: the dialog's face, its field and its text are there.
    const std::vector<uint32_t> shown = p.Image(w, width, height);
    std::vector<uint32_t> colours(shown);
    std::sort(colours.begin(), colours.end());
    EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 3);
  }

  // A change the program paints shows on the display.
  const std::vector<uint32_t> before = p.Image(w, width, height);
  SetDlgItemTextW(dlg, IDC_NAME, u"Changed on the display");
  EXPECT_TRUE(PumpUntil(same)) << "a repaint did not reach the X window";
  EXPECT_NE(p.Image(w, width, height), before);

  // Uncovered, the window shows itself again from its surface.
  xcb_connection_t* c = p.c();
  const xcb_window_t cover = xcb_generate_id(c);
  const POINT o = p.Origin(w);
  const uint32_t values[] = {0x000000, 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, cover, p.root(), static_cast<int16_t>(o.x), static_cast<int16_t>(o.y),
                    static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, cover);
  p.Sync();
  xcb_unmap_window(c, cover);
  xcb_destroy_window(c, cover);
  p.Sync();
  EXPECT_TRUE(PumpUntil(same)) << "an exposed X window was not shown again";
  DestroyWindow(dlg);
}

// ---- A box over a window

// A window under a message box keeps what it showed, and shows what it was
// given while covered, once the box closes (the tool box's progress dialog
// lost its text so).
TEST_F(X11Display, AWindowUnderAClosedBoxShowsItsPaintingAgain) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS};
  ASSERT_TRUE(InitCommonControlsEx(&icc));
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hbrBackground = GetSysColorBrush(COLOR_3DFACE);
  wc.lpszClassName = u"QvX11Progress";
  RegisterClassExW(&wc);
  HWND progress = CreateWindowExW(WS_EX_DLGMODALFRAME, u"QvX11Progress", u"Progress", WS_POPUP | WS_CAPTION, 200, 200,
                                  360, 120, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(progress, nullptr);
  HWND text = CreateWindowExW(0, u"STATIC", u"Communication to printer.", WS_CHILD | WS_VISIBLE | SS_CENTER, 10, 14, 330,
                              18, progress, reinterpret_cast<HMENU>(10), nullptr, nullptr);
  HWND bar = CreateWindowExW(0, u"msctls_progress32", u"", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 44, 330, 20, progress,
                             reinterpret_cast<HMENU>(11), nullptr, nullptr);
  ASSERT_TRUE(text && bar);
  SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  SendMessageW(bar, PBM_SETPOS, 30, 0);
  ShowWindow(progress, SW_SHOWNORMAL);
  Person& p = *person_;
  xcb_window_t w = 0;
  ASSERT_TRUE(PumpUntil([&] { return (w = p.WindowTitled("Progress")) != 0; }));
  int width = 0, height = 0;
  auto same = [&] { return p.Image(w, width, height) == Headless(progress, &width, &height); };
  ASSERT_TRUE(PumpUntil(same));
  // The text's dark pixels as the server shows them.
  auto inked = [&] {
    RECT r;
    GetWindowRect(text, &r);
    RECT o;
    GetWindowRect(progress, &o);
    const std::vector<uint32_t> shown = p.Image(w, width, height);
    int dark = 0;
    for (int y = r.top - o.top; y < r.bottom - o.top; ++y)
      for (int x = r.left - o.left; x < r.right - o.left; ++x)
        if (!shown.empty() && (shown[static_cast<size_t>(y) * width + x] & 0xFF) < 0x40) ++dark;
    return dark;
  };
  const int before = inked();
  EXPECT_GT(before, 20) << "the text is not on the display";

  // The person answers the box with Return once it shows; meanwhile the
  // program's other thread moves the progress on, as an exchange does.
  std::atomic<bool> answered{false};
  std::thread hands([&] {
    xcb_window_t box = 0;
    for (auto until = Clock::now() + std::chrono::seconds(5); !box && Clock::now() < until;) {
      box = p.WindowTitled("Question");
      if (!box) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    SetWindowTextW(text, u"Printer settings are being written.");
    SendMessageW(bar, PBM_SETPOS, 80, 0);
    if (box) {
      xcb_set_input_focus(p.c(), XCB_INPUT_FOCUS_POINTER_ROOT, box, XCB_CURRENT_TIME);
      p.Key(0xFF0D, true);
      p.Key(0xFF0D, false);
      p.Sync();
    }
    answered = true;
  });
  const int answer = MessageBoxW(progress, u"Do you want to restart the printer now?", u"Question", MB_YESNO);
  hands.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(answer, IDYES);
  EXPECT_TRUE(PumpUntil(same)) << "the window under the box is not shown as it paints itself";
  EXPECT_GT(inked(), 20) << "the text under the box was lost";
  DestroyWindow(progress);
  UnregisterClassW(u"QvX11Progress", nullptr);
}

// A modal dialog that closes gives the activation and the keys back to its
// owner, on the display too: the owner's caption is drawn active and the
// person's next key reaches it (the tool box after its progress dialog).
struct ModalEnd {
  Person* person = nullptr;
  bool mapped = false;
};
ModalEnd* g_modalEnd = nullptr;

INT_PTR CALLBACK EndsOnceShown(HWND dlg, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_INITDIALOG) {
    SetTimer(dlg, 1, 10, nullptr);
    return TRUE;
  }
  if (msg == WM_TIMER) {
    xcb_window_t w = g_modalEnd->person->WindowTitled("Classic");
    if (!w || !g_modalEnd->person->Viewable(w)) return TRUE;
    g_modalEnd->mapped = true;
    KillTimer(dlg, 1);
    EndDialog(dlg, IDOK);
    return TRUE;
  }
  return FALSE;
}

std::vector<UINT>* g_ownerCommands = nullptr;
INT_PTR CALLBACK OwnerProc(HWND, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_COMMAND && g_ownerCommands && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL))
    g_ownerCommands->push_back(LOWORD(wp));
  return msg == WM_INITDIALOG;
}

TEST_F(X11Display, AClosedModalDialogGivesTheActivationAndTheKeysBackToItsOwner) {
  std::vector<UINT> commands;
  g_ownerCommands = &commands;
  HWND owner = CreateDialogParamW(module_, MAKEINTRESOURCEW(IDD_ORDER), nullptr, OwnerProc, 0);
  ASSERT_NE(owner, nullptr);
  SetWindowPos(owner, nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);  // all of it on the screen
  ShowWindow(owner, SW_SHOWNORMAL);
  Person& p = *person_;
  xcb_window_t w = 0;
  ASSERT_TRUE(PumpUntil([&] { return (w = p.WindowTitled("Order")) != 0 && p.Viewable(w); }));
  ModalEnd end{&p};
  g_modalEnd = &end;
  EXPECT_EQ(DialogBoxParamW(module_, MAKEINTRESOURCEW(IDD_CLASSIC), owner, EndsOnceShown, 0), IDOK);
  g_modalEnd = nullptr;
  ASSERT_TRUE(end.mapped);
  // Whatever the display says of the closed window's focus, the owner stays active.
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(GetActiveWindow(), owner);
  int width = 0, height = 0;
  EXPECT_TRUE(PumpUntil([&] {
    const std::vector<uint32_t> drawn = Headless(owner, &width, &height);
    return p.Image(w, width, height) == drawn;
  })) << "the owner's caption is not shown as it draws it";
  p.Key(0xFF1B, true);  // Escape
  p.Key(0xFF1B, false);
  p.Sync();
  EXPECT_TRUE(PumpUntil([&] { return !commands.empty(); })) << "the key did not reach the owner";
  EXPECT_EQ(commands, std::vector<UINT>{IDCANCEL});
  g_ownerCommands = nullptr;
  DestroyWindow(owner);
}

// ---- What the desktop does to a window

struct Heard {
  UINT msg;
  WPARAM wp;
  LPARAM lp;
};
std::vector<std::pair<HWND, Heard>>* g_heard = nullptr;

LRESULT CALLBACK Listener(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED:
    case WM_SIZE:
    case WM_MOVE:
    case WM_ACTIVATE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_SYSCOMMAND:
    case WM_CLOSE:
    case WM_DESTROY:
    case WM_MOUSEWHEEL:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_SYSKEYDOWN:
    case WM_MOUSELEAVE:
      if (g_heard) g_heard->push_back({hwnd, {msg, wp, lp}});
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

std::vector<UINT> MessagesOf(const std::vector<std::pair<HWND, Heard>>& heard, HWND hwnd) {
  std::vector<UINT> out;
  for (const auto& [h, m] : heard)
    if (h == hwnd) out.push_back(m.msg);
  return out;
}

TEST_F(X11Display, ResizeFocusAndCloseFromTheDesktopBecomeWindowMessages) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Listener;
  wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
  wc.lpszClassName = u"QvX11Listener";
  RegisterClassExW(&wc);
  HWND a = CreateWindowExW(0, u"QvX11Listener", u"Window A", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 300, 200, nullptr,
                           nullptr, nullptr, nullptr);
  HWND b = CreateWindowExW(0, u"QvX11Listener", u"Window B", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 400, 40, 300, 200, nullptr,
                           nullptr, nullptr, nullptr);
  ASSERT_TRUE(a && b);
  // The screen is the display's.
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
  Person& p = *person_;
  xcb_window_t xa = 0, xb = 0;
  ASSERT_TRUE(PumpUntil([&] { return (xa = p.WindowTitled("Window A")) && (xb = p.WindowTitled("Window B")); }));
  ASSERT_EQ(GetActiveWindow(), b);
  std::vector<std::pair<HWND, Heard>> heard;
  g_heard = &heard;

  // Moved and resized by the desktop: the window's own place follows, in Windows' order.
  const uint32_t place[] = {60, 70, 320, 240};
  xcb_configure_window(p.c(), xa, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                       place);
  p.Sync();
  EXPECT_TRUE(PumpUntil([&] {
    RECT r;
    GetWindowRect(a, &r);
    return r.left == 60 && r.top == 70 && r.right == 380 && r.bottom == 310;
  }));
  EXPECT_EQ(MessagesOf(heard, a), (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_SIZE, WM_MOVE}));
  RECT client;
  GetClientRect(a, &client);
  for (const auto& [h, m] : heard)
    if (h == a && m.msg == WM_SIZE) {
      EXPECT_EQ(m.lp, MAKELPARAM(client.right, client.bottom));
    }

  // The person gives the keys to A: B goes inactive, then A active with the focus.
  heard.clear();
  xcb_set_input_focus(p.c(), XCB_INPUT_FOCUS_POINTER_ROOT, xa, XCB_CURRENT_TIME);
  p.Sync();
  EXPECT_TRUE(PumpUntil([&] { return GetActiveWindow() == a && GetFocus() == a; }));
  ASSERT_GE(heard.size(), 3u);
  EXPECT_EQ(heard[0].first, b);
  EXPECT_EQ(heard[0].second.msg, static_cast<UINT>(WM_ACTIVATE));
  EXPECT_EQ(LOWORD(heard[0].second.wp), WA_INACTIVE);
  EXPECT_EQ(heard[1].first, a);
  EXPECT_EQ(heard[1].second.msg, static_cast<UINT>(WM_ACTIVATE));
  EXPECT_EQ(LOWORD(heard[1].second.wp), WA_ACTIVE);

  // The wheel turns for the focus window; a right click lands in the client area under the pointer.
  heard.clear();
  POINT inside{(client.left + client.right) / 2, (client.top + client.bottom) / 2};
  ClientToScreen(a, &inside);
  p.MoveTo(inside.x, inside.y);
  p.Button(4);
  p.Button(5);
  p.Button(3);
  p.Sync();
  EXPECT_TRUE(PumpUntil([&] { return MessagesOf(heard, a).size() >= 4; }));
  ASSERT_EQ(MessagesOf(heard, a), (std::vector<UINT>{WM_MOUSEWHEEL, WM_MOUSEWHEEL, WM_RBUTTONDOWN, WM_RBUTTONUP}));
  EXPECT_EQ(static_cast<short>(HIWORD(heard[0].second.wp)), WHEEL_DELTA);
  EXPECT_EQ(static_cast<short>(HIWORD(heard[1].second.wp)), -WHEEL_DELTA);
  EXPECT_EQ(heard[0].second.lp, MAKELPARAM(inside.x, inside.y));  // the wheel's point is on the screen
  EXPECT_EQ(heard[2].second.wp, static_cast<WPARAM>(MK_RBUTTON));
  EXPECT_EQ(heard[2].second.lp, MAKELPARAM((client.left + client.right) / 2, (client.top + client.bottom) / 2));

  // A window tracking the pointer hears it leave for the desktop.
  heard.clear();
  TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, a, 0};
  ASSERT_TRUE(TrackMouseEvent(&track));
  p.MoveTo(1000, 740);  // no window there
  p.Sync();
  EXPECT_TRUE(PumpUntil([&] { return MessagesOf(heard, a) == std::vector<UINT>{WM_MOUSELEAVE}; }));

  // The desktop's close button: SC_CLOSE, WM_CLOSE, and the window and its X window go.
  heard.clear();
  xcb_client_message_event_t close{};
  close.response_type = XCB_CLIENT_MESSAGE;
  close.format = 32;
  close.window = xa;
  auto atom = [&](const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(p.c(), xcb_intern_atom(p.c(), 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    const xcb_atom_t v = r ? r->atom : 0;
    std::free(r);
    return v;
  };
  close.type = atom("WM_PROTOCOLS");
  close.data.data32[0] = atom("WM_DELETE_WINDOW");
  close.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(p.c(), 0, xa, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&close));
  p.Sync();
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(a); }));
  const std::vector<UINT> closing = MessagesOf(heard, a);
  ASSERT_GE(closing.size(), 3u);
  EXPECT_EQ(closing[0], static_cast<UINT>(WM_SYSCOMMAND));
  EXPECT_EQ(closing[1], static_cast<UINT>(WM_CLOSE));
  EXPECT_NE(std::find(closing.begin(), closing.end(), static_cast<UINT>(WM_DESTROY)), closing.end());
  EXPECT_TRUE(PumpUntil([&] { return !p.Exists(xa); })) << "the X window outlived its window";

  // What the program does to B shows: its new title, hidden and shown again.
  SetWindowTextW(b, u"Window B renamed");
  EXPECT_TRUE(PumpUntil([&] { return p.WindowTitled("Window B renamed") == xb; }));
  ShowWindow(b, SW_HIDE);
  EXPECT_TRUE(PumpUntil([&] { return !p.Viewable(xb); }));
  ShowWindow(b, SW_SHOW);
  EXPECT_TRUE(PumpUntil([&] { return p.Viewable(xb); }));

  // Alt+F4 in B: system keys, and the window menu's Close.
  heard.clear();
  xcb_set_input_focus(p.c(), XCB_INPUT_FOCUS_POINTER_ROOT, xb, XCB_CURRENT_TIME);
  p.Sync();
  ASSERT_TRUE(PumpUntil([&] { return GetActiveWindow() == b; }));
  p.Key(0xFFE9, true);  // Alt_L
  p.Key(0xFFC1, true);  // F4
  p.Key(0xFFC1, false);
  p.Key(0xFFE9, false);
  p.Sync();
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(b); }));
  std::vector<std::pair<UINT, WPARAM>> keys;
  for (const auto& [h, m] : heard)
    if (h == b && m.msg != WM_ACTIVATE && m.msg != WM_SETFOCUS && m.msg != WM_KILLFOCUS && m.msg != WM_WINDOWPOSCHANGING &&
        m.msg != WM_WINDOWPOSCHANGED)
      keys.emplace_back(m.msg, m.msg == WM_SYSCOMMAND ? (m.wp & 0xFFF0) : m.wp);
  ASSERT_GE(keys.size(), 4u);
  EXPECT_EQ(std::vector(keys.begin(), keys.begin() + 4),
            (std::vector<std::pair<UINT, WPARAM>>{{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, VK_F4}, {WM_SYSCOMMAND, SC_CLOSE},
                                                   {WM_CLOSE, 0}}));
  g_heard = nullptr;
  if (IsWindow(b)) DestroyWindow(b);
}

TEST(X11DisplayOpen, ADisplayNobodyServesIsRefusedWithItsReason) {
  std::string why;
  EXPECT_EQ(qvplat::user::OpenDisplay(":4999", &why), nullptr);
  EXPECT_EQ(why, "no X server answers there");
  EXPECT_EQ(qvplat::user::OpenDisplay("not a display", &why), nullptr);
  EXPECT_FALSE(why.empty());
}

#endif

}  // namespace
