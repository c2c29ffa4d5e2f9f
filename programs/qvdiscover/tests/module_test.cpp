// The discovery module driven as the installation package drives it: loaded
// by name, its exports bound by plain name, its dialogs used as a user
// would, and its records read as the driver install reads them.
#include <gtest/gtest.h>

#include <windows.h>

#include "module_driver.h"
#include "qvplat/devices.h"
#include "win/devio.h"

namespace {

using qvdisctest::DiscoveryDriver;
using qvdisctest::ModuleHost;

// A text field of a record, up to its NUL.
template <size_t N>
std::string Field(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

class Module : public qvdisctest::DiscoveryMachine {
 protected:
  void SetUp() override {
    DiscoveryMachine::SetUp();
    if (HasFatalFailure()) return;
    std::string why;
    ASSERT_TRUE(host_.Load(&why)) << why;
  }
  void TearDown() override {
    host_.Unload();
    DiscoveryMachine::TearDown();
  }
  std::u16string Text(UINT id, LANGID language = 1033) const {
    return qvdisctest::ModuleText(host_.module(), language, id);
  }

  ModuleHost host_;
  DiscoveryDriver ui_{host_};
};

TEST_F(Module, ThePackagesThirtyNamesAreItsPlainExports) {
  std::set<std::string> want(qvdisctest::ExportNames().begin(), qvdisctest::ExportNames().end());
  ASSERT_EQ(want.size(), 30u);
  // The loader's entry point is this platform's, not the package's.
  want.insert("DllMain");
  EXPECT_EQ(qvdisctest::PlainExportedFunctions(host_.file()), want);
  for (const std::string& name : qvdisctest::ExportNames())
    EXPECT_NE(GetProcAddress(host_.module(), name.c_str()), nullptr) << name;
}

TEST_F(Module, ItsThreadRunsOncePerLoadAndEndsWithNothingLeftBehind) {
  // The window system's own listener runs from the first window on.
  DestroyWindow(qvtest::MakeWindow(u"QvDiscoveryTest", u"first"));
  const size_t before = qvdisctest::ThreadCount();
  // Without the thread the thread-bound exports do nothing.
  auto unbound = [this] {
    EXPECT_EQ(host_.Call("GetSetupMode"), 0);
    EXPECT_EQ(host_.Call("GetInstallPrinterNumber"), 0);
    EXPECT_EQ(host_.Call("IsAdobePSDriver"), 0);
    EXPECT_EQ(host_.Call("GetPnPInstallMode"), 0);
    int* found = nullptr;
    int* queues = nullptr;
    EXPECT_EQ(host_.Call("GetDiscoveryPrinterInfo", &found, &queues), 0);
    EXPECT_EQ(found, nullptr);
  };
  unbound();
  EXPECT_EQ(host_.Init(1033), -100);
  EXPECT_EQ(host_.Call("InitDiscoveryDlg", 1033), -200) << "a second thread in one load";
  host_.Call<void>("SetDiscoveryDlgInfo", qvdisctest::kModelIni);
  EXPECT_EQ(host_.Call("GetPnPInstallMode"), 1);
  EXPECT_EQ(host_.Exit(), 1);
  // Ended: the exports act as without a thread, and none is left.
  unbound();
  host_.Call<void>("ShowDiscoveryDlg", 1);
  host_.Call<void>("SetDiscoveryDlg", 0, 1, 1, 0);
  EXPECT_EQ(qvdisctest::ThreadCount(), before);
}

}  // namespace

// ---- The pages as a user goes through them

namespace {

using qvdisctest::ReadHandedRecords;

constexpr int kListPage = 0, kAddPage = 1, kSettingsPage = 2, kUsbPage = 3;

class Pages : public Module {
 protected:
  // The list page after its first search: the notice before it answered.
  void StartAtList(LANGID language = 1033) {
    ASSERT_TRUE(ui_.Start(language, kListPage, 1));
    EXPECT_EQ(ui_.AnswerMessageBox(IDOK), Text(23, language));
    ASSERT_TRUE(ui_.WaitForPage(kListPage));
  }
  // The link run of the list page's add-printer text, as its click posts it.
  void FollowAddLink() {
    host_.OnUi([] { PostMessageW(ModuleHost::ShownPage(), WM_NULL, 1134, 0); });
    ASSERT_TRUE(ui_.WaitForPage(kAddPage));
  }
  void AddByAddress(const std::u16string& port, const std::u16string& address) {
    FollowAddLink();
    ui_.SetText(1008, port);
    ui_.SetText(1009, address);
    ui_.Click(IDOK);
    ASSERT_TRUE(ui_.WaitForPage(kListPage));
  }
};

TEST_F(Pages, APrinterAddedByItsAddressReachesThePackageWithItsQueuesAndColourPassword) {
  StartAtList();
  EXPECT_TRUE(ui_.Rows(1).empty()) << "nothing answers on this machine's network";
  ui_.Click(IDOK);
  EXPECT_EQ(ui_.AnswerMessageBox(IDOK), Text(14));
  AddByAddress(u"IP_10.0.0.9", u"10.0.0.9");
  EXPECT_EQ(ui_.Rows(1), std::vector<std::u16string>{u"Quorvel P7410 (0)"});
  EXPECT_EQ(ui_.Rows(2), std::vector<std::u16string>{u"10.0.0.9"});
  ui_.Click(IDOK);
  ASSERT_TRUE(ui_.WaitForPage(kSettingsPage));
  EXPECT_EQ(ui_.Rows(1), std::vector<std::u16string>{u"Quorvel P7410 (0)"});
  // Advanced, the mode with a password, and the password typed.
  ui_.Click(1142);
  ASSERT_TRUE(ui_.Pick(1034, Text(212)));
  ui_.SetText(1026, u"Hue-12");
  host_.OnUi([] {
    HWND password = GetDlgItem(ModuleHost::ShownPage(), 1026);
    // Shown masked, kept by the edit itself.
    EXPECT_NE(SendMessageW(password, EM_GETPASSWORDCHAR, 0, 0), 0);
    EXPECT_EQ(qvtest::ui::TextOf(password), u"Hue-12");
  });
  ui_.StartWaiting();
  ui_.Click(IDOK);
  ASSERT_EQ(ui_.WaitResult(), 1);

  const auto handed = ReadHandedRecords(host_);
  ASSERT_EQ(handed.found.size(), 1u);
  const qvinst::DiscoveredPrinterInfo& found = handed.found[0];
  EXPECT_EQ(Field(found.displayName), "Quorvel P7410 (0)");
  EXPECT_EQ(Field(found.modelName), "Quorvel P7410");
  EXPECT_EQ(Field(found.portName), "IP_10.0.0.9");
  EXPECT_EQ(Field(found.ipAddress), "10.0.0.9");
  EXPECT_EQ(Field(found.hostName), "");
  EXPECT_EQ(Field(found.macText), "-00000");
  EXPECT_EQ(found.source, qvinst::kSourceTcpIp);
  EXPECT_EQ(found.selected, 1u);
  EXPECT_EQ(found.addedByUser, 1u);
  struct Want {
    const char* name;
    uint32_t kind;
    uint32_t install;
  } want[] = {{"Quorvel P7410 (0)", qvinst::kDriverMain, 1},
              // A colour mode other than colour and mono leaves PostScript out.
              {"Quorvel P7410 (0)-PS", qvinst::kDriverPostScript, 0},
              {"Quorvel P7410 (0)FAX", qvinst::kDriverFax, 1}};
  ASSERT_EQ(handed.queues.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const qvinst::LogicalPrinterInfo& q = handed.queues[i];
    EXPECT_EQ(Field(q.queueName), want[i].name);
    EXPECT_EQ(q.driverKind, want[i].kind) << want[i].name;
    EXPECT_EQ(q.install, want[i].install) << want[i].name;
    EXPECT_EQ(q.foundIndex, 0u);
  }
  EXPECT_EQ(handed.queues[0].isDefault, 1u);
  for (size_t i : {0u, 2u}) {
    EXPECT_EQ(handed.queues[i].colourMode, qvinst::kColourWithPassword);
    EXPECT_EQ(Field(handed.queues[i].colourPassword), "Hue-12");
  }
  EXPECT_EQ(host_.Call("GetInstallPrinterNumber"), 2);
  EXPECT_EQ(host_.Call("IsAdobePSDriver"), 0);
  EXPECT_EQ(host_.Call("GetSetupMode"), 0);
}

}  // namespace
