// Menus and accelerators: menus built by code and read from MENU and MENUEX
// resources, a pop-up menu tracked by a scripted user (keys and a click), a
// window's menu bar, and accelerator tables turning keys into commands.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fresh_machine.h"
#include "qvplat/windows.h"
#include "resources_fixture/resfix_ids.h"
#include "ui_driver.h"
#include "windows.h"
#include "test_window.h"

namespace ui = qvtest::ui;

namespace {

using qvtest::Screenshot;

std::vector<std::string>* g_heard = nullptr;
std::string g_picture;
RECT g_composed{};

LRESULT CALLBACK Owner(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (g_heard) {
    switch (msg) {
      case WM_ENTERMENULOOP: g_heard->push_back("ENTERMENULOOP"); break;
      case WM_INITMENUPOPUP: g_heard->push_back("INITMENUPOPUP"); break;
      case WM_MENUSELECT:
        if (HIWORD(wp) != 0xFFFF) g_heard->push_back("MENUSELECT " + std::to_string(LOWORD(wp)));
        break;
      case WM_EXITMENULOOP: g_heard->push_back("EXITMENULOOP"); break;
      case WM_COMMAND: g_heard->push_back("COMMAND " + std::to_string(LOWORD(wp))); break;
      default: break;
    }
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

class MenuTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    module_ = LoadLibraryW(u"qvresfix.dll");
    ASSERT_NE(module_, nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Owner;
    wc.lpszClassName = u"MenuOwner";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<LONG_PTR>(COLOR_3DFACE + 1));
    RegisterClassExW(&wc);
    owner_ = CreateWindowExW(0, u"MenuOwner", u"Status", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 20, 20, 300,
                             160, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner_, nullptr);
  }
  void TearDown() override {
    g_heard = nullptr;
    DestroyWindow(owner_);
    UnregisterClassW(u"MenuOwner", nullptr);
    if (module_) FreeLibrary(module_);
    FreshMachine::TearDown();
  }
  HMODULE module_ = nullptr;
  HWND owner_ = nullptr;
};

std::u16string Text(HMENU m, UINT item, UINT flags) {
  char16_t buffer[64] = {};
  GetMenuStringW(m, item, buffer, 64, flags);
  return buffer;
}

TEST_F(MenuTest, MenusAnswerTheirQueriesAndChanges) {
  HMENU bar = CreateMenu(), file = CreatePopupMenu();
  ASSERT_TRUE(AppendMenuW(file, MF_STRING, 11, u"&Open...\tCtrl+O"));
  ASSERT_TRUE(AppendMenuW(file, MF_SEPARATOR, 0, nullptr));
  ASSERT_TRUE(AppendMenuW(file, MF_STRING | MF_GRAYED, 12, u"E&xit"));
  ASSERT_TRUE(AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File"));
  MENUITEMINFOW mi{};
  mi.cbSize = sizeof mi;
  mi.fMask = MIIM_ID | MIIM_STRING | MIIM_STATE;
  mi.wID = 10;
  mi.fState = MFS_CHECKED;
  mi.dwTypeData = const_cast<LPWSTR>(u"&New");
  ASSERT_TRUE(InsertMenuItemW(file, 0, TRUE, &mi));
  EXPECT_EQ(GetMenuItemCount(file), 4);
  EXPECT_EQ(GetMenuItemID(file, 0), 10u);
  EXPECT_EQ(GetMenuItemID(bar, 0), static_cast<UINT>(-1)) << "a submenu has no command";
  EXPECT_EQ(GetSubMenu(bar, 0), file);
  // By command, the submenus are searched too.
  EXPECT_EQ(Text(bar, 11, MF_BYCOMMAND), u"&Open...\tCtrl+O");
  EXPECT_EQ(Text(file, 3, MF_BYPOSITION), u"E&xit");
  const struct {
    const char* what;
    UINT got, want;
  } states[] = {
      {"checked", GetMenuState(file, 10, MF_BYCOMMAND), static_cast<UINT>(MF_CHECKED)},
      {"greyed", GetMenuState(file, 12, MF_BYCOMMAND), static_cast<UINT>(MFS_GRAYED)},
      {"separator", GetMenuState(file, 2, MF_BYPOSITION), static_cast<UINT>(MF_SEPARATOR)},
      {"a popup with its item count", GetMenuState(bar, 0, MF_BYPOSITION), static_cast<UINT>(MF_POPUP | (4 << 8))},
      {"no such item", GetMenuState(file, 99, MF_BYCOMMAND), static_cast<UINT>(-1)},
  };
  for (const auto& s : states) EXPECT_EQ(s.got, s.want) << s.what;
  EXPECT_EQ(CheckMenuItem(bar, 10, MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED)) << "answers the old state";
  EXPECT_EQ(EnableMenuItem(file, 12, MF_ENABLED), static_cast<BOOL>(MFS_GRAYED));
  EXPECT_EQ(GetMenuState(file, 12, MF_BYCOMMAND), 0u);
  // Radio marks: one of the range, the others cleared.
  ASSERT_TRUE(CheckMenuRadioItem(file, 10, 12, 11, MF_BYCOMMAND));
  mi = {};
  mi.cbSize = sizeof mi;
  mi.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
  char16_t text[8] = {};
  mi.dwTypeData = text;
  mi.cch = 8;
  ASSERT_TRUE(GetMenuItemInfoW(file, 11, FALSE, &mi));
  EXPECT_TRUE(mi.fType & MFT_RADIOCHECK);
  EXPECT_TRUE(mi.fState & MFS_CHECKED);
  EXPECT_EQ(mi.cch, 15u) << "the whole text's length";
  EXPECT_EQ(std::u16string(text), u"&Open..") << "cut to the buffer";
  EXPECT_FALSE(GetMenuState(file, 10, MF_BYCOMMAND) & MF_CHECKED);
  // Removing keeps a submenu, deleting destroys it.
  ASSERT_TRUE(RemoveMenu(bar, 0, MF_BYPOSITION));
  EXPECT_TRUE(IsMenu(file));
  ASSERT_TRUE(AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File"));
  ASSERT_TRUE(DeleteMenu(bar, 0, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(file));
  EXPECT_TRUE(DestroyMenu(bar));
  SetLastError(0);
  EXPECT_FALSE(DestroyMenu(bar));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
  EXPECT_EQ(GetMenuItemCount(bar), -1);
}

TEST_F(MenuTest, MenusAreReadFromMenuAndMenuExResources) {
  HMENU m = LoadMenuW(module_, MAKEINTRESOURCEW(IDM_MAIN));
  ASSERT_NE(m, nullptr) << GetLastError();
  EXPECT_EQ(GetMenuItemCount(m), 2);
  HMENU file = GetSubMenu(m, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(Text(m, 0, MF_BYPOSITION), u"&File");
  EXPECT_EQ(GetMenuItemCount(file), 3);
  EXPECT_EQ(GetMenuItemID(file, 0), static_cast<UINT>(IDM_OPEN));
  EXPECT_EQ(GetMenuState(file, 1, MF_BYPOSITION), static_cast<UINT>(MF_SEPARATOR));
  EXPECT_EQ(GetMenuState(file, IDM_EXIT, MF_BYCOMMAND), static_cast<UINT>(MFS_GRAYED | MF_CHECKED));
  EXPECT_EQ(GetMenuItemID(m, 1), 9u);
  DestroyMenu(m);
  HMENU ex = LoadMenuW(module_, MAKEINTRESOURCEW(IDM_MAINEX));
  ASSERT_NE(ex, nullptr) << GetLastError();
  HMENU exFile = GetSubMenu(ex, 0);
  EXPECT_EQ(GetMenuItemCount(exFile), 3);
  EXPECT_EQ(GetMenuDefaultItem(exFile, FALSE, 0), static_cast<UINT>(IDM_SAVE));
  MENUITEMINFOW mi{};
  mi.cbSize = sizeof mi;
  mi.fMask = MIIM_ID | MIIM_SUBMENU;
  ASSERT_TRUE(GetMenuItemInfoW(ex, 0, TRUE, &mi));
  EXPECT_EQ(mi.wID, 100u) << "a MENUEX popup keeps its id";
  EXPECT_EQ(mi.hSubMenu, exFile);
  DestroyMenu(ex);
  // A template of a version this reader does not know is refused.
  const uint8_t unknown[] = {2, 0, 0, 0, 0x80, 0, 0, 0, 0, 0};
  EXPECT_EQ(LoadMenuIndirectW(unknown), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_EQ(LoadMenuW(module_, MAKEINTRESOURCEW(4242)), nullptr);
}

// The pop-up menu of a resource tracked by a scripted user. With
// TPM_RETURNCMD the choice is the answer; without it the owner is told
// WM_COMMAND. Arrow keys pass over separators and greyed items are not chosen.
TEST_F(MenuTest, PopupMenuFromAResourceReturnsTheUsersChoice) {
  HMENU m = LoadMenuW(module_, MAKEINTRESOURCEW(IDM_MAINEX));
  HMENU file = GetSubMenu(m, 0);
  std::vector<std::string> heard;
  g_heard = &heard;
  for (int vk : {VK_DOWN, VK_DOWN, VK_RETURN}) PostMessageW(owner_, WM_KEYDOWN, vk, 1);
  EXPECT_EQ(TrackPopupMenu(file, TPM_RETURNCMD | TPM_RIGHTBUTTON, 40, 60, 0, owner_, nullptr), IDM_EXIT);
  EXPECT_EQ(heard, (std::vector<std::string>{"ENTERMENULOOP", "INITMENUPOPUP", "MENUSELECT " + std::to_string(IDM_SAVE),
                                             "MENUSELECT " + std::to_string(IDM_EXIT), "EXITMENULOOP"}));
  EXPECT_EQ(FindWindowW(u"#32768", nullptr), nullptr) << "the menu is gone";
  // Escape: no choice.
  PostMessageW(owner_, WM_KEYDOWN, VK_ESCAPE, 1);
  EXPECT_EQ(TrackPopupMenu(file, TPM_RETURNCMD, 40, 60, 0, owner_, nullptr), 0);
  // A click: the mnemonic letter of the greyed item does nothing, the click on "Save" chooses.
  HMENU main = LoadMenuW(module_, MAKEINTRESOURCEW(IDM_MAIN));
  heard.clear();
  SetTimer(nullptr, 0, 30, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    HWND popup = FindWindowW(u"#32768", nullptr);
    if (!popup) return;
    Screenshot(popup, "popup_menu.png");
    // The owner's picture shows the open menu over it, as the desktop does.
    HWND owner = GetWindow(popup, GW_OWNER);
    RECT a{}, b{};
    GetWindowRect(owner, &a);
    GetWindowRect(popup, &b);
    UnionRect(&g_composed, &a, &b);
    qvplat::WriteWindowPng(owner, g_picture);
    Screenshot(owner, "popup_menu_over_owner.png");
    RECT r{};
    GetClientRect(popup, &r);
    ui::ClickAt(popup, {r.right / 2, 10});  // the first row: "&Open"
  });
  PostMessageW(owner_, WM_CHAR, u'x', 1);
  char picture[] = "/tmp/qv-menu-XXXXXX";
  const int fd = mkstemp(picture);
  ASSERT_GE(fd, 0);
  close(fd);
  g_picture = picture;
  // Shown across the owner's right edge.
  EXPECT_TRUE(TrackPopupMenu(GetSubMenu(main, 0), TPM_LEFTALIGN, 290, 60, 0, owner_, nullptr));
  ui::Pump();
  EXPECT_EQ(heard.back(), "COMMAND " + std::to_string(IDM_OPEN));
  std::ifstream png(picture, std::ios::binary);
  unsigned char head[24] = {};
  png.read(reinterpret_cast<char*>(head), 24);
  const int width = (head[16] << 24) | (head[17] << 16) | (head[18] << 8) | head[19];
  const int height = (head[20] << 24) | (head[21] << 16) | (head[22] << 8) | head[23];
  EXPECT_EQ(width, g_composed.right - g_composed.left);
  EXPECT_EQ(height, g_composed.bottom - g_composed.top);
  EXPECT_GT(width, 300) << "the menu reaches past the owner";
  std::remove(picture);
  DestroyMenu(main);
  DestroyMenu(m);
}

TEST_F(MenuTest, AWindowsMenuBarTakesItsPlaceAndOpensItsMenus) {
  RECT before{};
  GetClientRect(owner_, &before);
  HMENU m = LoadMenuW(module_, MAKEINTRESOURCEW(IDM_MAIN));
  ASSERT_TRUE(SetMenu(owner_, m));
  EXPECT_EQ(GetMenu(owner_), m);
  RECT after{};
  GetClientRect(owner_, &after);
  EXPECT_EQ(before.bottom - after.bottom, GetSystemMetrics(SM_CYMENU)) << "the client area gives up the bar";
  ui::Pump();
  Screenshot(owner_, "menu_bar.png");
  // A click on "File" opens it; Down and Enter choose its first item.
  std::vector<std::string> heard;
  g_heard = &heard;
  POINT client{0, 0};
  ClientToScreen(owner_, &client);
  const POINT onFile{client.x + 12, client.y - GetSystemMetrics(SM_CYMENU) / 2};
  EXPECT_EQ(SendMessageW(owner_, WM_NCHITTEST, 0, MAKELPARAM(onFile.x, onFile.y)), HTMENU);
  PostMessageW(owner_, WM_NCLBUTTONDOWN, HTMENU, MAKELPARAM(onFile.x, onFile.y));
  PostMessageW(owner_, WM_KEYDOWN, VK_DOWN, 1);
  PostMessageW(owner_, WM_KEYDOWN, VK_RETURN, 1);
  ui::Pump();
  ui::Pump();
  EXPECT_EQ(heard.back(), "COMMAND " + std::to_string(IDM_OPEN));
  // The menu goes with its window; a child window has no menu bar.
  HWND child = CreateWindowExW(0, u"MenuOwner", u"", WS_CHILD, 0, 0, 10, 10, owner_, nullptr, nullptr, nullptr);
  HMENU other = CreateMenu();
  EXPECT_FALSE(SetMenu(child, other));
  DestroyMenu(other);
  DestroyWindow(owner_);
  owner_ = nullptr;
  EXPECT_FALSE(IsMenu(m));
}

TEST_F(MenuTest, AcceleratorsTurnKeysIntoCommands) {
  HACCEL table = LoadAcceleratorsW(module_, MAKEINTRESOURCEW(IDA_MAIN));
  ASSERT_NE(table, nullptr) << GetLastError();
  ACCEL entries[4] = {};
  EXPECT_EQ(CopyAcceleratorTableW(table, nullptr, 0), 3);
  ASSERT_EQ(CopyAcceleratorTableW(table, entries, 4), 3);
  EXPECT_EQ(entries[0].fVirt, FVIRTKEY | FCONTROL);
  EXPECT_EQ(entries[0].key, 'O');
  std::vector<std::string> heard;
  g_heard = &heard;
  // Keys as a program's loop takes them: what the table knows becomes WM_COMMAND.
  auto type = [&](std::vector<std::pair<UINT, WPARAM>> keys) {
    for (auto& [msg, key] : keys) PostMessageW(owner_, msg, key, 1);
    MSG m;
    std::vector<bool> translated;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message != WM_KEYDOWN && m.message != WM_KEYUP && m.message != WM_SYSCHAR && m.message != WM_CHAR) {
        DispatchMessageW(&m);
        continue;
      }
      translated.push_back(TranslateAcceleratorW(owner_, table, &m) != 0);
    }
    return translated;
  };
  EXPECT_EQ(type({{WM_KEYDOWN, VK_CONTROL}, {WM_KEYDOWN, 'O'}, {WM_KEYUP, VK_CONTROL}}),
            (std::vector<bool>{false, true, false}));
  EXPECT_EQ(type({{WM_KEYDOWN, 'O'}, {WM_KEYDOWN, 0x74}, {WM_SYSCHAR, 'x'}, {WM_CHAR, 'x'}}),
            (std::vector<bool>{false, true, true, false}))
      << "O without Ctrl is no accelerator; x needs Alt";
  EXPECT_EQ(heard, (std::vector<std::string>{"COMMAND " + std::to_string(IDM_OPEN), "COMMAND " + std::to_string(IDM_SAVE),
                                             "COMMAND " + std::to_string(IDM_EXIT)}));
  EXPECT_TRUE(DestroyAcceleratorTable(table));
  EXPECT_FALSE(DestroyAcceleratorTable(table));
  ACCEL made[] = {{FVIRTKEY, VK_F1, 77}};
  HACCEL mine = CreateAcceleratorTableW(made, 1);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(CopyAcceleratorTableW(mine, nullptr, 0), 1);
  DestroyAcceleratorTable(mine);
  EXPECT_EQ(CreateAcceleratorTableW(made, 0), nullptr);
}

}  // namespace
