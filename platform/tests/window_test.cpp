// Window records and the queries about them.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "fresh_machine.h"
#include "win/sync.h"
#include "win/window.h"

namespace {

class WindowTest : public qvtest::FreshMachine {
 protected:
  void TearDown() override {
    for (HWND w : made_) DestroyWindow(w);
    qvtest::FreshMachine::TearDown();
  }
  HWND Make(const char16_t* cls, const char16_t* title, HWND parent = nullptr, HINSTANCE instance = nullptr) {
    HWND w = qvplat::CreateWindowRecord(cls, title, parent, instance);
    EXPECT_NE(w, nullptr);
    if (w && !parent) made_.push_back(w);
    return w;
  }
  std::vector<HWND> made_;
};

std::u16string Title(HWND w, int capacity = 260) {
  std::u16string buffer(static_cast<size_t>(capacity > 0 ? capacity : 1), u'#');
  int n = GetWindowTextW(w, buffer.data(), capacity);
  return buffer.substr(0, static_cast<size_t>(n));
}

TEST_F(WindowTest, QueriesAnswerFromTheRecord) {
  auto* module = reinterpret_cast<HINSTANCE>(0x1234);
  HWND top = Make(u"#32770", u"Printing Preferences", nullptr, module);
  HWND child = Make(u"Button", u"OK", top);
  ASSERT_TRUE(top && child);
  EXPECT_TRUE(IsWindow(top));
  EXPECT_EQ(GetParent(child), top);
  SetLastError(0);
  EXPECT_EQ(GetParent(top), nullptr);
  EXPECT_EQ(GetLastError(), 0u);  // a top-level window is no error
  EXPECT_EQ(GetAncestor(child, GA_ROOT), top);
  EXPECT_EQ(GetAncestor(top, GA_ROOT), top);
  EXPECT_EQ(GetAncestor(child, GA_PARENT), top);

  EXPECT_EQ(Title(top), u"Printing Preferences");
  EXPECT_EQ(GetWindowTextLengthW(top), 20);
  EXPECT_EQ(Title(top, 9), u"Printing");  // cut to capacity - 1, terminated
  std::u16string buffer(4, u'#');
  EXPECT_EQ(GetWindowTextW(top, buffer.data(), 0), 0);
  EXPECT_EQ(buffer, u"####");
  ASSERT_TRUE(SetWindowTextW(top, u"Printing Defaults"));
  EXPECT_EQ(Title(top), u"Printing Defaults");

  char16_t cls[8] = {};
  EXPECT_EQ(GetClassNameW(top, cls, 8), 6);
  EXPECT_EQ(std::u16string(cls), u"#32770");
  EXPECT_EQ(GetClassNameW(child, cls, 4), 3);
  EXPECT_EQ(std::u16string(cls), u"But");

  EXPECT_EQ(GetWindowLongPtrW(top, GWLP_HINSTANCE), reinterpret_cast<LONG_PTR>(module));
  EXPECT_EQ(GetWindowLongPtrW(child, GWL_STYLE) & WS_CHILD, WS_CHILD);
  EXPECT_EQ(GetWindowLongPtrW(child, GWLP_HWNDPARENT), reinterpret_cast<LONG_PTR>(top));
  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtrW(top, 12345), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));

  DWORD process = 0, thread = GetWindowThreadProcessId(top, &process);
  EXPECT_NE(thread, 0u);
  EXPECT_EQ(process, GetCurrentProcessId());
  DWORD other = 0;
  std::thread([&] {
    HWND w = qvplat::CreateWindowRecord(u"Static", u"", nullptr, nullptr);
    other = GetWindowThreadProcessId(w, nullptr);
    DestroyWindow(w);
  }).join();
  EXPECT_NE(other, thread);
}

// A handle that names no window: a null one, a destroyed one, a made-up one
// and a kernel object that is not a window.
TEST_F(WindowTest, HandlesThatAreNoWindowsAreRefusedAsWindowsDoes) {
  HWND top = qvplat::CreateWindowRecord(u"Frame", u"Title", nullptr, nullptr);
  HWND child = qvplat::CreateWindowRecord(u"Edit", u"text", top, nullptr);
  ASSERT_TRUE(DestroyWindow(top));
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  const HWND bad[] = {nullptr, top, child, reinterpret_cast<HWND>(0x7777), reinterpret_cast<HWND>(event)};
  for (HWND w : bad) {
    SCOPED_TRACE(reinterpret_cast<uintptr_t>(w));
    EXPECT_FALSE(IsWindow(w));
    auto expectError = [](auto value, auto none) {
      SetLastError(0);
      EXPECT_EQ(value(), none);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    };
    expectError([&] { return GetParent(w); }, nullptr);
    expectError([&] { return GetAncestor(w, GA_ROOT); }, nullptr);
    expectError([&] { return GetWindowTextLengthW(w); }, 0);
    char16_t text[8] = u"xxxxxxx";
    expectError([&] { return GetWindowTextW(w, text, 8); }, 0);
    EXPECT_EQ(text[0], 0);  // the buffer comes back empty
    expectError([&] { return GetClassNameW(w, text, 8); }, 0);
    DWORD process = 99;
    expectError([&] { return GetWindowThreadProcessId(w, &process); }, 0u);
    expectError([&] { return GetWindowLongPtrW(w, GWLP_HINSTANCE); }, 0);
    expectError([&] { return SetWindowTextW(w, u"x"); }, FALSE);
    expectError([&] { return DestroyWindow(w); }, FALSE);
  }
  CloseHandle(event);
  // A child of something that is not a window is not made.
  SetLastError(0);
  EXPECT_EQ(qvplat::CreateWindowRecord(u"Edit", u"", top, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(qvplat::CreateWindowRecord(u"", u"", nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
