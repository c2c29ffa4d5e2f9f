// The finish page's "Print Test Page" link with the driver install library
// loaded as the package loads it: the page reaches that library, which
// prints on the network printer's queue it made, by LPR to the printer
// simulator.
#include "dialogs_host.h"
#include "install_host.h"
#include "lpr_printer.h"
#include "qvinst/DialogRecords.h"

namespace qvdlgtest {
namespace {

namespace fs = std::filesystem;
using namespace qvlinsttest;

class FinishTestPage : public InstallHost {};

TEST_F(FinishTestPage, TheLinkPrintsTheTestPageOfTheQueueMadeByLpr) {
  LprPrinter printer(44);
  ASSERT_TRUE(printer.started()) << printer.why();
  const std::string ini = LayOutMedia(false, {"x643"}, /*builtModules=*/true);
  Linst linst;
  ASSERT_EQ(Install(linst, {printer.Found()}, {Queue("P7410 by LPR", 0)}, ini), std::vector<int>{0});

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
  const qvinst::SdFinishInfo info = FinishRecord(1, 1, 1);
  ModalSteps steps;
  bool linkShown = false;
  steps.OnPage(3150, [&](HWND page) {
    HWND link = GetDlgItem(page, 3150);
    linkShown = IsWindowVisible(link) != FALSE;
    // Sent, not posted: the page prints while the click is handled, and the
    // next step waits for it however long the driver takes.
    SendClick(link);
  });
  steps.OnPage(3058, [](HWND page) { PostClick(GetDlgItem(page, 3058)); });
  int32_t out = 0;
  EXPECT_EQ(finish(&info, &out), qvinst::kPageForward);
  EXPECT_FALSE(steps.timedOut);
  EXPECT_TRUE(linkShown);
  FreeLibrary(dialogs);

  printer.ExpectOneTestPageByLpr();
}

}  // namespace
}  // namespace qvdlgtest
