// Another process's controls, as a test driver or an accessibility tool
// reaches them on Windows: a dialog of a child process found by its title,
// its controls enumerated and looked up by id, class, parent and state, and
// driven by the messages Windows carries between processes (values, and
// text carried both ways); one with a pointer Windows does not carry stays
// refused.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "windows.h"
#include "xproc_child/xproc_child_ids.h"

namespace {

constexpr char16_t kChild[] = u"C:\\Program Files\\Quorvel\\driven.exe";
constexpr char16_t kReport[] = u"C:\\driven-report.txt";

class ForeignControlsTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    ASSERT_TRUE(qvplat::InstallProgram(kChild, "qvplat_xproc_child"));
    std::u16string line = u"\"" + std::u16string(kChild) + u"\" " + kReport;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_));
  }
  void TearDown() override {
    if (pi_.hProcess) {
      if (WaitForSingleObject(pi_.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi_.hProcess, 9);
      WaitForSingleObject(pi_.hProcess, 20000);
      CloseHandle(pi_.hThread);
      CloseHandle(pi_.hProcess);
    }
    FreshMachine::TearDown();
  }

  // The child's dialog, once it shows (a loaded machine is slow).
  HWND WaitForDialog() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      HWND dlg = FindWindowW(nullptr, u"Driven settings");
      if (dlg && IsWindowVisible(dlg)) return dlg;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
  }

  static std::u16string Text(HWND h, UINT msg = WM_GETTEXT, WPARAM wp = 256) {
    char16_t buffer[256] = {u'#'};
    const LRESULT n = SendMessageW(h, msg, wp, reinterpret_cast<LPARAM>(buffer));
    return n < 0 ? u"<error>" : std::u16string(buffer);
  }

  PROCESS_INFORMATION pi_{};
};

BOOL CALLBACK Collect(HWND h, LPARAM lp) {
  reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
  return TRUE;
}

TEST_F(ForeignControlsTest, ControlsAreFoundReadSetAndClickedAcrossProcesses) {
  HWND dlg = WaitForDialog();
  ASSERT_NE(dlg, nullptr);
  DWORD pid = 0;
  GetWindowThreadProcessId(dlg, &pid);
  EXPECT_EQ(pid, pi_.dwProcessId);

  // Found: by id, by class and text under the dialog, in the dialog's order.
  HWND owner = GetDlgItem(dlg, IDC_OWNER);
  HWND duplex = GetDlgItem(dlg, IDC_DUPLEX);
  HWND tray = GetDlgItem(dlg, IDC_TRAY);
  HWND save = GetDlgItem(dlg, IDC_SAVE);
  ASSERT_TRUE(owner && duplex && tray && save);
  EXPECT_EQ(GetDlgItem(dlg, 999), nullptr);
  EXPECT_EQ(FindWindowExW(dlg, nullptr, u"Button", u"&Save"), save);
  EXPECT_EQ(FindWindowExW(dlg, duplex, u"Button", nullptr), save);
  std::vector<HWND> all;
  EXPECT_TRUE(EnumChildWindows(dlg, Collect, reinterpret_cast<LPARAM>(&all)));
  ASSERT_GE(all.size(), 7u);
  EXPECT_EQ(GetDlgCtrlID(all[0]), IDC_OWNER_LABEL);
  EXPECT_EQ(GetWindow(dlg, GW_CHILD), all[0]);
  EXPECT_EQ(GetWindow(all[0], GW_HWNDNEXT), owner);
  EXPECT_EQ(GetWindow(owner, GW_HWNDPREV), all[0]);

  // What the table tells of each.
  char16_t cls[64];
  ASSERT_GT(GetClassNameW(owner, cls, 64), 0);
  EXPECT_EQ(std::u16string(cls), u"Edit");
  ASSERT_GT(GetClassNameW(tray, cls, 64), 0);
  EXPECT_EQ(std::u16string(cls), u"ComboBox");
  EXPECT_EQ(GetDlgCtrlID(save), IDC_SAVE);
  EXPECT_EQ(GetWindowLongPtrW(save, GWLP_ID), IDC_SAVE);
  EXPECT_EQ(GetParent(save), dlg);
  EXPECT_EQ(GetAncestor(save, GA_PARENT), dlg);
  EXPECT_EQ(GetAncestor(save, GA_ROOT), dlg);
  EXPECT_TRUE(IsChild(dlg, save));
  EXPECT_TRUE(IsWindow(save));
  EXPECT_TRUE(IsWindowVisible(save));
  EXPECT_TRUE(IsWindowEnabled(save));
  char16_t caption[64];
  EXPECT_EQ(GetWindowTextW(save, caption, 64), 5);
  EXPECT_EQ(std::u16string(caption), u"&Save");
  RECT dr, sr;
  ASSERT_TRUE(GetWindowRect(dlg, &dr));
  ASSERT_TRUE(GetWindowRect(save, &sr));
  EXPECT_TRUE(sr.left > dr.left && sr.right < dr.right && sr.top > dr.top && sr.bottom < dr.bottom);

  // Text carried both ways.
  EXPECT_EQ(Text(owner), u"Ada");
  EXPECT_EQ(SendMessageW(owner, WM_GETTEXTLENGTH, 0, 0), 3);
  EXPECT_TRUE(SendMessageW(owner, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"Grace Hopper")));
  EXPECT_EQ(Text(owner), u"Grace Hopper");
  EXPECT_EQ(Text(owner, WM_GETTEXT, 4), u"Gra");  // the caller's buffer holds what it can
  char16_t text[64];
  EXPECT_EQ(GetDlgItemTextW(dlg, IDC_OWNER, text, 64), 12u);

  // Values: the check box and the drop-down list.
  EXPECT_EQ(SendMessageW(duplex, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  SendMessageW(duplex, BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_DUPLEX), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(SendMessageW(tray, CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessageW(tray, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(SendMessageW(tray, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"Manual")), 2);
  EXPECT_EQ(SendMessageW(tray, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"Low")), 1);
  EXPECT_EQ(SendMessageW(tray, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(Text(tray, CB_GETLBTEXT, 1), u"Lower");
  EXPECT_EQ(SendMessageW(tray, CB_GETLBTEXT, 7, reinterpret_cast<LPARAM>(text)), CB_ERR);

  // A pointer Windows does not carry: refused, the window untouched.
  RECT r{};
  SetLastError(0);
  EXPECT_EQ(SendMessageW(owner, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r)), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  MINMAXINFO mmi{};
  DWORD_PTR result = 0;
  EXPECT_EQ(SendMessageTimeoutW(dlg, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi), SMTO_NORMAL, 5000, &result), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  // Clicked: the dialog ends with the button's id, with what was set.
  SendMessageW(save, BM_CLICK, 0, 0);
  ASSERT_EQ(WaitForSingleObject(pi_.hProcess, 30000), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(pi_.hProcess, &code));
  EXPECT_EQ(code, static_cast<DWORD>(IDC_SAVE));
  std::ifstream in(qvplat::ToHostPath(kReport));
  std::stringstream seen;
  seen << in.rdbuf();
  EXPECT_EQ(seen.str(), "Grace Hopper\n1\nLower\n");
  EXPECT_FALSE(IsWindow(save));
}

}  // namespace
