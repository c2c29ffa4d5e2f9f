// The tool box as its own process on a machine with the printer's queue:
// one tool box per printer, and the queue's bidirectional support, which
// the running tool box has switched off, back after the tool box was
// killed.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <vector>

#include "core/Queues.h"
#include "qvdrvinst/DriverInstall.h"
#include "qvplat/text.h"
#include "toolbox_machine.h"

namespace qvtb {
namespace {

constexpr char16_t kProgram[] = u"C:\\Program Files\\Quorvel\\Tool Box\\qvtoolbox.exe";

class ToolBoxProcessTest : public testing::ToolBoxMachine {
 protected:
  static bool Bidi() {
    HANDLE h = nullptr;
    std::u16string name = u"P7410";
    if (!OpenPrinterW(name.data(), &h, nullptr)) return false;
    DWORD needed = 0;
    GetPrinterW(h, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    GetPrinterW(h, 2, info.data(), needed, &needed);
    ClosePrinter(h);
    return reinterpret_cast<PRINTER_INFO_2W*>(info.data())->Attributes & PRINTER_ATTRIBUTE_ENABLE_BIDI;
  }
  static PROCESS_INFORMATION Start(const std::u16string& arguments) {
    std::u16string line = u"\"" + std::u16string(kProgram) + u"\" " + arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    return pi;
  }
  static bool Running(HANDLE process) {
    DWORD code = 0;
    return GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  }
  static bool WaitFor(const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      Sleep(50);
    }
    return true;
  }
};

TEST_F(ToolBoxProcessTest, OneToolBoxPerPrinterAndTheQueueGetsItsSupportBackAfterAKill) {
  StartPrinter();
  ASSERT_TRUE(qvplat::InstallProgram(kProgram, "qvtoolbox"));
  qvdrvinst::InstallOptions options;
  options.dataDir = qvdrvinst::FindShippedData({});
  options.printerName = u"P7410";
  qvdrvinst::InstallP7410(options);
  {
    HANDLE h = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    std::u16string name = u"P7410";
    ASSERT_TRUE(OpenPrinterW(name.data(), &h, &all));
    DWORD needed = 0;
    GetPrinterW(h, 4, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(GetPrinterW(h, 4, buffer.data(), needed, &needed));
    auto* p4 = reinterpret_cast<PRINTER_INFO_4W*>(buffer.data());
    p4->Attributes |= PRINTER_ATTRIBUTE_ENABLE_BIDI;
    ASSERT_TRUE(SetPrinterW(h, 4, buffer.data(), 0));
    ClosePrinter(h);
  }
  ASSERT_TRUE(Bidi());
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kToolBoxKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  DWORD pace = 3;
  RegSetValueExW(key, u"PacePercent", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&pace), sizeof pace);
  RegCloseKey(key);

  // The queue named in any letter case; while the tool box runs, its
  // queue has no bidirectional support.
  PROCESS_INFORMATION first = Start(u"/P:p7410");
  ASSERT_TRUE(WaitFor([] { return !Bidi(); }, 20000));
  EXPECT_TRUE(Running(first.hProcess));

  // Its window answers, from its process, whether it serves a printer of
  // that title (in any letter case).
  HWND window = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (window = FindWindowW(u"QVToolBoxWndClass", nullptr)) && IsWindowVisible(window); },
                      20000));
  char16_t title[261] = {};
  ASSERT_GT(GetWindowTextW(window, title, 261), 0);
  const std::u16string lower = qvplat::ToLower(title);
  for (auto [asked, same] : {std::pair{std::u16string(title), 1}, std::pair{lower, 1},
                             std::pair{std::u16string(title) + u"0", 0}}) {
    ATOM atom = GlobalAddAtomW(asked.c_str());
    EXPECT_EQ(SendMessageW(window, 1327, atom, 0), same) << qvplat::ToUtf8(asked);
    GlobalDeleteAtom(atom);
  }

  // A second tool box for the same printer ends at once; the first runs on.
  PROCESS_INFORMATION second = Start(u"/P:P7410");
  EXPECT_EQ(WaitForSingleObject(second.hProcess, 20000), WAIT_OBJECT_0);
  EXPECT_TRUE(Running(first.hProcess));
  EXPECT_FALSE(Bidi());

  // Killed, it cannot give the support back; the next tool box to start does.
  ASSERT_TRUE(TerminateProcess(first.hProcess, 9));
  WaitForSingleObject(first.hProcess, 10000);
  EXPECT_FALSE(Bidi());
  BidiSuspender::RestoreLeftOver();
  EXPECT_TRUE(Bidi());

  // When Windows ends, the running tool box gives the support back at once.
  PROCESS_INFORMATION ending = Start(u"/P:P7410");
  ASSERT_TRUE(WaitFor([] { return !Bidi(); }, 20000));
  // The support goes before the window is made: the broadcast reaches only
  // windows that are there.
  ASSERT_TRUE(WaitFor([] {
    HWND w = FindWindowW(u"QVToolBoxWndClass", nullptr);
    return w && IsWindowVisible(w);
  }, 20000));
  DWORD recipients = BSM_APPLICATIONS;
  BroadcastSystemMessageW(BSF_IGNORECURRENTTASK, &recipients, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_TRUE(WaitFor([] { return Bidi(); }, 20000));
  TerminateProcess(ending.hProcess, 9);
  WaitForSingleObject(ending.hProcess, 10000);
  CloseHandle(ending.hProcess);
  CloseHandle(ending.hThread);

  // Without a printer named: one selection dialog at a time; a second tool
  // box finds the first one's dialog by its title and ends.
  PROCESS_INFORMATION choosing = Start(u"");
  ASSERT_TRUE(WaitFor(
      [] {
        HWND h = FindWindowW(u"QVToolBox_SelectPrinter_P7410_WndClass", u"Tool Box - Quorvel Smart Printer | P7410");
        return h && IsWindowVisible(h);
      },
      20000));
  PROCESS_INFORMATION another = Start(u"");
  EXPECT_EQ(WaitForSingleObject(another.hProcess, 20000), WAIT_OBJECT_0);
  EXPECT_TRUE(Running(choosing.hProcess));
  TerminateProcess(choosing.hProcess, 9);
  WaitForSingleObject(choosing.hProcess, 10000);
  for (HANDLE h : {first.hProcess, first.hThread, second.hProcess, second.hThread, choosing.hProcess, choosing.hThread,
                   another.hProcess, another.hThread})
    CloseHandle(h);
}

}  // namespace
}  // namespace qvtb
