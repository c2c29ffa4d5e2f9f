// The shell's calls: ShellExecuteW/ExW start the machine's programs and
// record every request; the tray stand-in keeps icons, tips and balloons and
// clicks them; the help viewers are recorded and open their window.
#include <gtest/gtest.h>

#include <fstream>

#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "win/processes.h"
#include "win/shellapi.h"
#include "windows.h"

namespace {

using qvplat::RecordedShellCalls;

class ShellCallsTest : public qvtest::FreshMachine {};

TEST_F(ShellCallsTest, ShellExecuteRecordsAndStartsProgramsOfTheMachine) {
  ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Tools\\child.exe", "qvplat_process_child"));
  CreateDirectoryW(u"C:\\Users\\Public\\Documents", nullptr);
  std::ofstream(qvplat::ToHostPath(u"C:\\Users\\Public\\Documents\\manual.pdf")) << "%PDF-1.4\n";
  std::ofstream(qvplat::ToHostPath(u"C:\\Users\\Public\\Documents\\README")) << "notes\n";
  struct Case {
    const char16_t* verb;
    const char16_t* file;
    const char16_t* dir;
    INT_PTR result;  // > 32: done
  } cases[] = {
      {u"open", u"https://www.example.com/support", nullptr, 42},
      {nullptr, u"manual.pdf", u"C:\\Users\\Public\\Documents", 42},
      {u"open", u"C:\\missing.pdf", nullptr, SE_ERR_FNF},
      {u"frobnicate", u"C:\\Users\\Public\\Documents\\manual.pdf", nullptr, SE_ERR_NOASSOC},
      // Nothing is associated with a document without an extension; a folder opens.
      {u"open", u"C:\\Users\\Public\\Documents\\README", nullptr, SE_ERR_NOASSOC},
      {u"open", u"C:\\Users\\Public\\Documents", nullptr, 42},
  };
  for (const Case& c : cases) {
    INT_PTR r = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, c.verb, c.file, nullptr, c.dir, SW_SHOW));
    EXPECT_EQ(r > 32 ? 42 : r, c.result) << qvplat::ToUtf8(c.file);
  }
  auto calls = RecordedShellCalls();
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0].call, u"ShellExecuteW");
  EXPECT_EQ(calls[0].args, (std::vector<std::u16string>{u"open", u"https://www.example.com/support", u"", u"", u"5"}));

  // A program of the machine runs, with its parameters.
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = u"open";
  info.lpFile = u"C:\\Tools\\child.exe";
  info.lpParameters = u"return 9";
  info.nShow = SW_SHOW;
  ASSERT_TRUE(ShellExecuteExW(&info));
  ASSERT_NE(info.hProcess, nullptr);
  ASSERT_EQ(WaitForSingleObject(info.hProcess, 15000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  EXPECT_EQ(code, 9u);
  CloseHandle(info.hProcess);
  info.cbSize = 60;
  EXPECT_FALSE(ShellExecuteExW(&info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

int g_taskbarCreated = 0;

LRESULT CALLBACK TrayProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == RegisterWindowMessageW(u"TaskbarCreated")) ++g_taskbarCreated;
  return DefWindowProcW(w, m, wp, lp);
}

TEST_F(ShellCallsTest, TrayKeepsIconsTipsAndBalloonsAndClicksThem) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = TrayProc;
  wc.lpszClassName = u"QvTrayTest";
  RegisterClassExW(&wc);
  HWND w = CreateWindowExW(0, u"QvTrayTest", u"tray", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = w;
  nid.uID = 7;
  nid.uFlags = NIF_MESSAGE | NIF_TIP;
  nid.uCallbackMessage = WM_APP + 5;
  std::char_traits<char16_t>::copy(nid.szTip, u"Status Monitor", 15);
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &nid));
  EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &nid));  // it is there already
  nid.uFlags = NIF_INFO;
  std::char_traits<char16_t>::copy(nid.szInfo, u"Toner low", 10);
  std::char_traits<char16_t>::copy(nid.szInfoTitle, u"P7410", 6);
  nid.dwInfoFlags = NIIF_WARNING;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &nid));
  auto icons = qvplat::TrayIcons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].tip, u"Status Monitor");
  EXPECT_EQ(icons[0].balloonTitle, u"P7410");
  EXPECT_EQ(icons[0].balloonText, u"Toner low");

  ASSERT_TRUE(qvplat::ClickTrayIcon(w, 7, WM_LBUTTONUP));
  MSG m{};
  ASSERT_TRUE(PeekMessageW(&m, w, WM_APP + 5, WM_APP + 5, PM_REMOVE));
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_EQ(m.lParam, static_cast<LPARAM>(WM_LBUTTONUP));
  EXPECT_FALSE(qvplat::ClickTrayIcon(w, 8, WM_LBUTTONUP));

  // The shell restarting forgets the icons; the program hears "TaskbarCreated".
  qvplat::RestartTaskbar();
  EXPECT_TRUE(qvplat::TrayIcons().empty());
  EXPECT_EQ(g_taskbarCreated, 1);
  nid.cbSize = 100;  // no size of the record's forms
  EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &nid));
  nid.cbSize = sizeof nid;
  EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &nid));  // gone with the restart
  DestroyWindow(w);
}

TEST_F(ShellCallsTest, HelpCallsAreRecordedAndOpenTheViewer) {
  CreateDirectoryW(u"C:\\Windows\\Help", nullptr);
  std::ofstream(qvplat::ToHostPath(u"C:\\Windows\\Help\\p7410.chm")) << "ITSF";
  HWND viewer = HtmlHelpW(nullptr, u"C:\\Windows\\Help\\p7410.chm::/paper.htm", HH_DISPLAY_TOPIC, 0);
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(HtmlHelpW(nullptr, nullptr, HH_GET_WIN_HANDLE, reinterpret_cast<DWORD_PTR>(u"main")), viewer);
  EXPECT_EQ(HtmlHelpW(nullptr, u"C:\\Windows\\Help\\none.chm", HH_DISPLAY_TOPIC, 0), nullptr);
  HtmlHelpW(nullptr, nullptr, HH_CLOSE_ALL, 0);
  EXPECT_EQ(HtmlHelpW(nullptr, nullptr, HH_GET_WIN_HANDLE, reinterpret_cast<DWORD_PTR>(u"main")), nullptr);
  EXPECT_TRUE(WinHelpW(nullptr, u"C:\\Windows\\Help\\p7410.chm", HELP_CONTEXT, 1001));
  EXPECT_FALSE(WinHelpW(nullptr, u"C:\\Windows\\Help\\old.hlp", HELP_CONTEXT, 1));
  OpenAs_RunDLLW(nullptr, nullptr, u"C:\\Windows\\Help\\TROUBLE", SW_SHOWNORMAL);
  auto calls = RecordedShellCalls();
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls[0].call, u"HtmlHelpW");
  EXPECT_EQ(calls[0].args[0], u"C:\\Windows\\Help\\p7410.chm::/paper.htm");
  EXPECT_EQ(calls[5].call, u"WinHelpW");
  EXPECT_EQ(calls[5].args, (std::vector<std::u16string>{u"C:\\Windows\\Help\\p7410.chm", u"1", u"1001"}));
  EXPECT_EQ(calls[7].call, u"OpenAs_RunDLLW");
  EXPECT_EQ(calls[7].args, (std::vector<std::u16string>{u"C:\\Windows\\Help\\TROUBLE", u"1"}));
}

}  // namespace
