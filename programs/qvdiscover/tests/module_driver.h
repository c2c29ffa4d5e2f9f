// What a user does on the discovery module's windows, for tests that run it
// through ModuleHost: the steps run on its user-interface thread, and the
// input they make is posted for the thread's own loops to take (the
// ui_driver's pump would take it past the windows' PreTranslateMessage and
// the thread's messages past the thread).
#pragma once

#include <future>

#include "module_host.h"
#include "win/commctrl.h"
#include "win/listview.h"

namespace qvdisctest {

// A click at a point of a window's client area, posted as the window
// manager posts it.
inline void PostClickAt(HWND target, POINT client) {
  POINT screen = client;
  ClientToScreen(target, &screen);
  HWND h = WindowFromPoint(screen);
  POINT at = screen;
  if (h) ScreenToClient(h, &at);
  else h = target, at = client;
  const LPARAM lp = MAKELPARAM(at.x, at.y);
  SetCursorPos(screen.x, screen.y);
  PostMessageW(h, WM_MOUSEMOVE, 0, lp);
  PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, lp);
  PostMessageW(h, WM_LBUTTONUP, 0, lp);
}
inline void PostClick(HWND target) {
  RECT r{};
  GetClientRect(target, &r);
  PostClickAt(target, POINT{r.right / 2, r.bottom / 2});
}
inline void PostKey(int vk) {
  HWND focus = GetFocus() ? GetFocus() : GetActiveWindow();
  PostMessageW(focus, WM_KEYDOWN, static_cast<WPARAM>(vk), 1 | (static_cast<LPARAM>(vk & 0xFF) << 16));
  PostMessageW(focus, WM_KEYUP, static_cast<WPARAM>(vk), 1 | (static_cast<LPARAM>(vk & 0xFF) << 16) | (3LL << 30));
}

class DiscoveryDriver {
 public:
  explicit DiscoveryDriver(ModuleHost& host) : host_(host) {}

  // InitDiscoveryDlg in `language`, the model settings, the dialog kind and
  // its start page, then the dialog shown; false unless the page shows.
  bool Start(int language, int page, int kind, int backAllowed = 1) {
    EXPECT_EQ(host_.Init(language), -100);
    host_.Call<void>("SetDiscoveryDlgInfo", kModelIni);
    host_.Call<void>("SetDiscoveryDlg", page, kind, backAllowed, 0);
    host_.Call<void>("ShowDiscoveryDlg", 1);
    return WaitForPage(page);
  }
  // The package's wait, on a thread of its own.
  void StartWaiting() {
    waiting_ = std::async(std::launch::async, [this] { return host_.Call("WaitDiscoveryDlg"); });
  }
  // Its result; -1 when it has not ended within the limit.
  int WaitResult(std::chrono::seconds limit = std::chrono::seconds(60)) {
    if (!waiting_.valid() || waiting_.wait_for(limit) != std::future_status::ready) return -1;
    return waiting_.get();
  }

  // Waits until page `index` shows and no wait dialog is up.
  bool WaitForPage(int index) { return host_.WaitForPage(index, std::chrono::seconds(10)); }
  HWND Page() {
    HWND page = nullptr;
    host_.OnUi([&] { page = ModuleHost::ShownPage(); });
    return page;
  }

  // Clicks control `id` of the shown page, which a user sees.
  void Click(int id) {
    host_.OnUi([id] {
      HWND control = GetDlgItem(ModuleHost::ShownPage(), id);
      if (!control || !IsWindowVisible(control)) ADD_FAILURE() << "control " << id << " does not show";
      else PostClick(control);
    });
  }
  void SetText(int id, const std::u16string& text) {
    host_.OnUi([&] { SetDlgItemTextW(ModuleHost::ShownPage(), id, text.c_str()); });
  }
  // Picks the item of combo box `comboId` as its drop-down list does.
  bool Pick(int comboId, const std::u16string& text) {
    bool picked = false;
    host_.OnUi([&] {
      HWND page = ModuleHost::ShownPage();
      HWND combo = GetDlgItem(page, comboId);
      const LRESULT at = SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str()));
      if (at < 0) return;
      SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
      PostMessageW(page, WM_COMMAND, MAKEWPARAM(comboId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
      picked = true;
    });
    return picked;
  }
  // The items of combo box `comboId`.
  std::vector<std::u16string> Items(int comboId) {
    std::vector<std::u16string> items;
    host_.OnUi([&] {
      HWND combo = GetDlgItem(ModuleHost::ShownPage(), comboId);
      const int n = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
      for (int i = 0; i < n; ++i) {
        WCHAR text[300] = {};
        SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        items.emplace_back(text);
      }
    });
    return items;
  }
  // The page's list (within the frame of its skinned scroll bars).
  static HWND ListOf(HWND page) { return qvtest::ui::FindByClass(page, u"SysListView32"); }
  // The rows of the shown page's list, column `column`.
  std::vector<std::u16string> Rows(int column) {
    std::vector<std::u16string> rows;
    host_.OnUi([&] {
      HWND list = ListOf(ModuleHost::ShownPage());
      const int n = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
      for (int i = 0; i < n; ++i) {
        WCHAR text[300] = {};
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = text;
        item.cchTextMax = 300;
        SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        rows.emplace_back(text);
      }
    });
    return rows;
  }
  // A click on row `row` of the shown page's list, `x` pixels into it (11:
  // its check box).
  void ClickRow(int row, int x) {
    host_.OnUi([&] {
      HWND list = ListOf(ModuleHost::ShownPage());
      RECT r{};
      r.left = LVIR_BOUNDS;
      SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
      PostClickAt(list, POINT{r.left + x, (r.top + r.bottom) / 2});
    });
  }
  // A click on the check box of row `row` of the shown page's list.
  void TickRow(int row) {
    host_.OnUi([&] {
      HWND list = ListOf(ModuleHost::ShownPage());
      RECT r{};
      r.left = LVIR_BOUNDS;
      SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
      PostClickAt(list, POINT{r.left + 11, (r.top + r.bottom) / 2});
    });
  }

  // The message box that shows: its text, once answered with `button`
  // (IDOK, IDCANCEL) or with Escape (0). Empty when none shows.
  std::u16string AnswerMessageBox(int button) {
    std::u16string text;
    if (!host_.UiWait([] { return ModuleHost::ShownMessageBox() != nullptr; })) return text;
    host_.OnUi([&] {
      HWND box = ModuleHost::ShownMessageBox();
      text = ModuleHost::Text(box, 2002);
      if (button) PostClick(GetDlgItem(box, button));
      else PostKey(VK_ESCAPE);
    });
    host_.UiWait([] { return ModuleHost::ShownMessageBox() == nullptr; });
    return text;
  }

  // Writes the window that `which` finds on the thread (the page when
  // none) as a PNG.
  void Screenshot(const std::string& name, HWND (*which)() = nullptr) {
    host_.OnUi([&] {
      HWND w = which ? which() : ModuleHost::ShownPage();
      if (!w) return;
      RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
      qvtest::Screenshot(w, name);
    });
  }

 private:
  ModuleHost& host_;
  std::future<int> waiting_;
};

// A text of the module's own, as its pages load it.
inline std::u16string ModuleText(HMODULE module, LANGID language, UINT id) {
  HRSRC found = FindResourceExW(module, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(id / 16 + 1), language);
  if (!found) return {};
  auto* p = static_cast<const char16_t*>(LockResource(LoadResource(module, found)));
  for (UINT i = 0; i < id % 16; ++i) p += 1 + *p;
  return std::u16string(p + 1, *p);
}

}  // namespace qvdisctest
