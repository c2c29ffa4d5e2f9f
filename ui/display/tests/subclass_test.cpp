// The tree tabs' window subclasses on real windows: a window's own
// procedure still sees WM_DESTROY, one subclass object over several windows
// gives each its own procedure back, and the push button takes its caption
// and width.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "TreeTabSubClass.h"
#include "fresh_machine.h"
#include "test_window.h"

namespace Kzpf {
namespace {

std::vector<UINT>* g_first = nullptr;
std::vector<UINT>* g_second = nullptr;

LRESULT CALLBACK FirstProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (g_first != nullptr) g_first->push_back(m);
  return DefWindowProcW(w, m, wp, lp);
}
LRESULT CALLBACK SecondProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (g_second != nullptr) g_second->push_back(m);
  return DefWindowProcW(w, m, wp, lp);
}

bool Saw(const std::vector<UINT>& log, UINT message) {
  for (UINT m : log) {
    if (m == message) return true;
  }
  return false;
}

class SubClassTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    g_first = &first_;
    g_second = &second_;
    for (auto [name, proc] : {std::pair{u"KzSubFirst", &FirstProc}, std::pair{u"KzSubSecond", &SecondProc}}) {
      WNDCLASSW wc{};
      wc.lpfnWndProc = proc;
      wc.lpszClassName = reinterpret_cast<LPCWSTR>(name);
      RegisterClassW(&wc);
    }
  }
  void TearDown() override {
    g_first = g_second = nullptr;
    qvtest::FreshMachine::TearDown();
  }
  static HWND Make(const char16_t* className) {
    return CreateWindowExW(0, reinterpret_cast<LPCWSTR>(className), reinterpret_cast<LPCWSTR>(u"w"),
                           WS_OVERLAPPEDWINDOW, 0, 0, 60, 20, nullptr, nullptr, nullptr, nullptr);
  }
  static WNDPROC ProcOf(HWND w) { return reinterpret_cast<WNDPROC>(GetWindowLongPtrW(w, GWLP_WNDPROC)); }

  std::vector<UINT> first_, second_;
};

TEST_F(SubClassTest, TheTreeViewsOwnProcedureStillSeesItsDestructionAndNoRightClick) {
  const HWND tree = Make(u"KzSubFirst");
  ASSERT_NE(tree, nullptr);
  CTreeViewSubClass subclass;
  ASSERT_TRUE(subclass.SubClassWindow(tree));
  first_.clear();
  SendMessageW(tree, WM_RBUTTONDOWN, 0, 0);
  EXPECT_FALSE(Saw(first_, WM_RBUTTONDOWN)) << "a right click does not select";
  SendMessageW(tree, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_TRUE(Saw(first_, WM_KEYDOWN));
  DestroyWindow(tree);
  EXPECT_TRUE(Saw(first_, WM_DESTROY)) << "the tree view frees its items on WM_DESTROY";
  EXPECT_TRUE(Saw(first_, WM_NCDESTROY));
  EXPECT_FALSE(subclass.HasContextMenu());
  EXPECT_EQ(subclass.GetWindow(), nullptr);
}

// One subclass object over two windows of different procedures, and a
// window already subclassed by another object.
TEST_F(SubClassTest, EachWindowGetsItsOwnProcedureBack) {
  const HWND one = Make(u"KzSubFirst");
  const HWND two = Make(u"KzSubSecond");
  const HWND three = Make(u"KzSubSecond");
  {
    CButtonSubClass buttons;
    ASSERT_TRUE(buttons.SubClassWindow(one));
    ASSERT_TRUE(buttons.SubClassWindow(two));
    ASSERT_TRUE(buttons.SubClassWindow(three));
    first_.clear();
    second_.clear();
    SendMessageW(one, WM_USER + 1, 0, 0);
    SendMessageW(two, WM_USER + 2, 0, 0);
    EXPECT_TRUE(Saw(first_, WM_USER + 1));
    EXPECT_FALSE(Saw(second_, WM_USER + 1));
    EXPECT_TRUE(Saw(second_, WM_USER + 2));
    // A window that goes first takes its procedure with it; the others keep
    // theirs.
    DestroyWindow(three);
    SendMessageW(two, WM_USER + 3, 0, 0);
    EXPECT_TRUE(Saw(second_, WM_USER + 3));
  }
  EXPECT_EQ(ProcOf(one), &FirstProc);
  EXPECT_EQ(ProcOf(two), &SecondProc);

  // Another object takes over a subclassed window: messages still end in
  // the window's own procedure, and the first object's going leaves the
  // second's subclass in place.
  auto first = std::make_unique<CButtonSubClass>();
  CTreeViewSubClass second;
  ASSERT_TRUE(first->SubClassWindow(one));
  ASSERT_TRUE(second.SubClassWindow(one));
  first.reset();
  first_.clear();
  SendMessageW(one, WM_RBUTTONDOWN, 0, 0);
  EXPECT_FALSE(Saw(first_, WM_RBUTTONDOWN)) << "the tree-view subclass still answers";
  SendMessageW(one, WM_USER + 4, 0, 0);
  EXPECT_TRUE(Saw(first_, WM_USER + 4));
  DestroyWindow(one);
  DestroyWindow(two);
}

TEST_F(SubClassTest, TheButtonTakesItsCaptionAndIsWidenedToShowIt) {
  const HWND frame = qvtest::MakeWindow(u"KzSubFrame", u"Frame");
  const HWND button = CreateWindowExW(0, reinterpret_cast<LPCWSTR>(u"Button"), reinterpret_cast<LPCWSTR>(u"OK"),
                                      WS_CHILD | BS_PUSHBUTTON, 10, 10, 20, 20, frame, nullptr, nullptr, nullptr);
  ASSERT_NE(button, nullptr);
  CButtonSubClass subclass;
  ASSERT_TRUE(subclass.SubClassWindow(button));
  subclass.SetCaption(u"Printer Web Page...");
  SetWindowTextW(button, reinterpret_cast<LPCWSTR>(u"Web"));
  WCHAR text[64] = {};
  GetWindowTextW(button, text, 64);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text)), u"Printer Web Page...");
  ShowWindow(button, SW_SHOW);
  RECT rect{};
  GetWindowRect(button, &rect);
  EXPECT_GT(rect.right - rect.left, 60) << "widened to its caption";
  EXPECT_EQ(rect.bottom - rect.top, 20) << "its height kept";
  DestroyWindow(button);
  EXPECT_TRUE(subclass.GetCaption().empty());
  DestroyWindow(frame);
}

}  // namespace
}  // namespace Kzpf
