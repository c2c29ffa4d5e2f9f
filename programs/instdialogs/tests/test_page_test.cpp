// The finish page's "Print Test Page" link with the driver install library
// loaded as the package loads it: the page reaches that library, which
// prints on the network printer's queue it made, by LPR to the printer
// simulator.
#include "dialogs_host.h"
#include "install_host.h"
#include "PrinterSim.h"
#include "qvinst/DialogRecords.h"
#include "win/winspool_print.h"

namespace qvdlgtest {
namespace {

namespace fs = std::filesystem;
using namespace qvlinsttest;

class FinishTestPage : public InstallHost {};

TEST_F(FinishTestPage, TheLinkPrintsTheTestPageOfTheQueueMadeByLpr) {
  qvsim::SimulatorOptions options;
  options.address = "127.0.44." + std::to_string(1 + ::getpid() % 250);
  options.rawPort = 0;
  options.snmpPort = 0;
  options.lpdPort = 515;
  qvsim::PrinterSimulator printer(options);
  std::string why;
  ASSERT_TRUE(printer.Start(&why)) << why;
  const std::string ini = LayOutMedia(false, {"x643"}, /*builtModules=*/true);
  Linst linst;
  ASSERT_EQ(Install(linst, {Found("P7410 by LPR", "IP_" + options.address, qvinst::kSourceTcpIp, options.address)},
                    {Queue("P7410 by LPR", 0)}, ini),
            std::vector<int>{0});

  // The dialog library from the set-up's folder, as the package has it.
  bool ok = false;
  const fs::path copy = qvplat::ToHostPathForWriting(kModulePath, &ok);
  ASSERT_TRUE(ok);
  fs::create_directories(copy.parent_path());
  fs::copy_file(qvplat::ModuleOutputDir() / "instdialogs.so", copy, fs::copy_options::overwrite_existing);
  HMODULE dialogs = LoadLibraryW(kModulePath);
  ASSERT_NE(dialogs, nullptr) << GetLastError();
  auto finish = reinterpret_cast<qvinst::SdFinishFn>(GetProcAddress(dialogs, "drvinstSdFinish"));
  ASSERT_NE(finish, nullptr);
  qvinst::SdFinishInfo info{};
  Put(info.text[0], T("title"));
  Put(info.text[1], T("ready"));
  Put(info.text[2], T("finish"));
  Put(info.text[3], T("testpage"));
  Put(info.text[4], T("installed"));
  info.picture = 1;
  info.pictureVisible = 1;
  info.testPage = 1;
  ModalSteps steps;
  bool linkShown = false;
  steps.OnPage(3150, [&](HWND page) {
    HWND link = GetDlgItem(page, 3150);
    linkShown = IsWindowVisible(link) != FALSE;
    // Sent, not posted: the page prints while the click is handled, and the
    // next step waits for it however long the driver takes.
    RECT r{};
    GetClientRect(link, &r);
    const LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
    SendMessageW(link, WM_MOUSEMOVE, 0, at);
    SendMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(link, WM_LBUTTONUP, 0, at);
  });
  steps.OnPage(3058, [](HWND page) { PostClick(GetDlgItem(page, 3058)); });
  int32_t out = 0;
  EXPECT_EQ(finish(&info, &out), qvinst::kPageForward);
  EXPECT_FALSE(steps.timedOut);
  EXPECT_TRUE(linkShown);
  FreeLibrary(dialogs);

  // printui's process sends its page before it ends: the printer has it, once.
  ASSERT_TRUE(printer.WaitForPrinted(1, std::chrono::seconds(60)));
  const std::vector<qvsim::ReceivedJob> jobs = printer.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].channel, "lpd");
  EXPECT_EQ(jobs[0].pages, 1);
  qvplat::ShutdownSpoolerMonitors();
}

}  // namespace
}  // namespace qvdlgtest
