// ScrollWindow over a whole client area takes the child windows along.
#include <gtest/gtest.h>
#include <windows.h>

#include "fresh_machine.h"
#include "test_window.h"

namespace {

class ScrollWindowTest : public qvtest::FreshMachine {};

TEST_F(ScrollWindowTest, ChildWindowsMoveByTheAmount) {
  HWND parent = qvtest::MakeWindow(u"QvScrollParent", u"Scroll");
  HWND child = qvtest::MakeWindow(u"QvScrollChild", u"", parent);
  ASSERT_TRUE(SetWindowPos(child, nullptr, 10, 40, 50, 20, SWP_NOZORDER));
  ASSERT_TRUE(ScrollWindow(parent, 0, -15, nullptr, nullptr));
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 25);
  EXPECT_EQ(r.bottom - r.top, 20);
  // A rectangle of its own scrolls only what it names: the child stays.
  RECT area{0, 0, 5, 5};
  ASSERT_TRUE(ScrollWindow(parent, 0, 10, &area, nullptr));
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.top, 25);
  DestroyWindow(parent);
}

}  // namespace
