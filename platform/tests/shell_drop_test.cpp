// Dropped files: the HDROP block read as Windows lays it out (count, name
// lengths, a short buffer, the point, an ANSI list), and a drop reaching
// the window under the point that accepts files, or its ancestor that does.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fresh_machine.h"
#include "ui_driver.h"
#include "win/shellapi.h"
#include "windows.h"

namespace ui = qvtest::ui;

namespace {

// A block as a drop source builds it: the record, then the names.
HDROP MakeDrop(POINT pt, BOOL nc, BOOL wide, const std::vector<std::string>& names) {
  std::vector<unsigned char> list;
  for (const auto& n : names) {
    for (char c : n) {
      list.push_back(static_cast<unsigned char>(c));
      if (wide) list.push_back(0);
    }
    list.insert(list.end(), wide ? 2 : 1, 0);
  }
  list.insert(list.end(), wide ? 2 : 1, 0);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof(DROPFILES) + list.size());
  auto* base = static_cast<unsigned char*>(GlobalLock(block));
  const DROPFILES header{sizeof(DROPFILES), pt, nc, wide};
  std::memcpy(base, &header, sizeof header);
  std::memcpy(base + sizeof header, list.data(), list.size());
  GlobalUnlock(block);
  return reinterpret_cast<HDROP>(block);
}

TEST(ShellDrop, TheBlockAnswersCountLengthsCopiesAndPoint) {
  for (BOOL wide : {TRUE, FALSE}) {
    SCOPED_TRACE(wide ? "UTF-16 list" : "ANSI list");
    HDROP drop = MakeDrop(POINT{12, 34}, FALSE, wide, {"C:\\a.txt", "C:\\Long folder\\b c.doc"});
    char16_t buffer[64];
    const struct {
      UINT file;
      bool withBuffer;
      UINT size;
      UINT result;
      const char16_t* text;  // what the buffer holds after the call
    } cases[] = {
        {0xFFFFFFFFu, false, 0, 2, nullptr},
        {0, false, 0, 8, nullptr},
        {1, false, 0, 22, nullptr},
        {2, false, 0, 0, nullptr},
        {1, true, 64, 22, u"C:\\Long folder\\b c.doc"},
        {1, true, 5, 4, u"C:\\L"},  // cut to the buffer, NUL included
        {0, true, 1, 0, u""},
        {2, true, 64, 0, nullptr},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << "file " << c.file << " buffer " << c.size);
      std::fill(std::begin(buffer), std::end(buffer), u'#');
      EXPECT_EQ(DragQueryFileW(drop, c.file, c.withBuffer ? buffer : nullptr, c.size), c.result);
      if (c.text) {
        EXPECT_EQ(std::u16string(buffer), c.text);
      }
    }
    POINT pt{};
    EXPECT_TRUE(DragQueryPoint(drop, &pt));
    EXPECT_EQ(pt.x, 12);
    EXPECT_EQ(pt.y, 34);
    DragFinish(drop);
  }
  HDROP outside = MakeDrop(POINT{-3, 5}, TRUE, TRUE, {"C:\\x"});
  POINT pt{};
  EXPECT_FALSE(DragQueryPoint(outside, &pt)) << "outside the client area";
  DragFinish(outside);
  // A block too small for the record is no drop.
  HGLOBAL tiny = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 8);
  EXPECT_EQ(DragQueryFileW(reinterpret_cast<HDROP>(tiny), 0xFFFFFFFFu, nullptr, 0), 0u);
  GlobalFree(tiny);
}

struct Received {
  HWND window = nullptr;
  std::vector<std::u16string> names;
  POINT pt{};
  BOOL client = FALSE;
};
Received g_received;

LRESULT CALLBACK DropTarget(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  if (message != WM_DROPFILES) return DefWindowProcW(window, message, wp, lp);
  HDROP drop = reinterpret_cast<HDROP>(wp);
  g_received.window = window;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    std::u16string name(DragQueryFileW(drop, i, nullptr, 0), u'\0');
    DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size() + 1));
    g_received.names.push_back(name);
  }
  g_received.client = DragQueryPoint(drop, &g_received.pt);
  DragFinish(drop);
  return 0;
}

class ShellDropWindows : public qvtest::FreshMachine {};

TEST_F(ShellDropWindows, ADropReachesTheNearestWindowThatAcceptsFiles) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DropTarget;
  wc.lpszClassName = u"DropHost";
  RegisterClassExW(&wc);
  HWND host = CreateWindowExW(0, u"DropHost", u"Drop", WS_POPUP | WS_VISIBLE, 100, 100, 200, 100, nullptr, nullptr,
                              nullptr, nullptr);
  HWND child = CreateWindowExW(0, u"DropHost", u"", WS_CHILD | WS_VISIBLE, 50, 20, 60, 40, host, nullptr, nullptr,
                               nullptr);
  ASSERT_TRUE(host && child);
  ui::Pump();
  const POINT onChild{100 + 60, 100 + 30};
  const std::vector<std::u16string> files{u"C:\\Users\\Public\\one.txt", u"C:\\two.pdf"};

  EXPECT_EQ(qvplat::DropFiles(onChild, files), nullptr) << "no window accepts files yet";
  EXPECT_EQ(g_received.window, nullptr);

  DragAcceptFiles(host, TRUE);
  EXPECT_TRUE(GetWindowLongPtrW(host, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
  EXPECT_EQ(qvplat::DropFiles(onChild, files), host) << "the child's ancestor takes it";
  EXPECT_EQ(g_received.window, host);
  EXPECT_EQ(g_received.names, files);
  EXPECT_TRUE(g_received.client);
  EXPECT_EQ(g_received.pt.x, 60);
  EXPECT_EQ(g_received.pt.y, 30);

  g_received = {};
  DragAcceptFiles(child, TRUE);
  EXPECT_EQ(qvplat::DropFiles(onChild, files), child);
  EXPECT_EQ(g_received.pt.x, 10) << "in the child's own client coordinates";
  EXPECT_EQ(g_received.pt.y, 10);

  DragAcceptFiles(child, FALSE);
  DragAcceptFiles(host, FALSE);
  EXPECT_FALSE(GetWindowLongPtrW(host, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
  g_received = {};
  EXPECT_EQ(qvplat::DropFiles(onChild, files), nullptr);
  EXPECT_EQ(g_received.window, nullptr);
  DestroyWindow(host);
}

}  // namespace
