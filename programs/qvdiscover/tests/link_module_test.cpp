// The discovery module on a link of network namespaces (root only), driven
// as a user drives it: the list page's search finds the simulated P7410s
// over both families and not another model's agent, the ticked printer
// reaches the package with its queues, and auto-IP printers take the
// addresses typed into the list with the mask and gateway the page asks
// for, the one that refuses named by the page.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "SnmpClient.h"
#include "SnmpSearch.h"
#include "WsdLibrary.h"
#include "link_machine.h"
#include "module_driver.h"
#include "qvplat/msgbox.h"

namespace linkmodule {
namespace {

using qvdisctest::DiscoveryDriver;
using qvdisctest::ModuleHost;
using qvdisctest::ReadHandedRecords;
using qvsimtest::LinkPrinter;

constexpr int kListPage = 0, kSettingsPage = 2;
constexpr char kOtherModel[] = "1.3.6.1.4.1.32473.2.10898.2.100.10.51.99";

template <size_t N>
std::string Text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

class LinkModule : public qvdisctest::LinkMachine {
 protected:
  void SetUp() override {
    LinkMachine::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string why;
    ASSERT_TRUE(host_.Load(&why)) << why;
    // The set-up's address library beside the module.
    ASSERT_NO_FATAL_FAILURE(qvdisctest::PlaceModule("netaddrlib.so", u"C:\\Setup\\netaddrlib.dll"));
  }
  void TearDown() override {
    host_.Unload();
    LinkMachine::TearDown();
  }

  std::u16string ModuleText(UINT id) const { return qvdisctest::ModuleText(host_.module(), 1033, id); }

  // The list page after its first search, the notice before it answered.
  void StartAtList() {
    ASSERT_TRUE(ui_.Start(1033, kListPage, 1));
    EXPECT_EQ(ui_.AnswerMessageBox(IDOK), ModuleText(23));
    ASSERT_TRUE(host_.UiWait(
        [] {
          int shown = -1;
          return ModuleHost::ShownPage(&shown) && shown == kListPage && !ModuleHost::ShownWith(1039);
        },
        std::chrono::seconds(60)))
        << link_.Log();
  }
  // Whether row `row` of the list shows ticked.
  bool Ticked(int row) {
    bool ticked = false;
    host_.OnUi([&] {
      HWND list = DiscoveryDriver::ListOf(ModuleHost::ShownPage());
      ticked = (ListView_GetItemState(list, row, LVIS_STATEIMAGEMASK) >> 12) == 2;
    });
    return ticked;
  }
  // Types `text` into the address cell of row `row` as a user does: a
  // click on the cell, the text, and Enter; the editor goes unless the
  // text is refused.
  void TypeAddress(int row, const std::u16string& text, bool refused = false) {
    int x = 0;
    host_.OnUi([&] {
      HWND list = DiscoveryDriver::ListOf(ModuleHost::ShownPage());
      x = ListView_GetColumnWidth(list, 0) + ListView_GetColumnWidth(list, 1) + 10;
    });
    ui_.ClickRow(row, x);
    HWND editor = nullptr;
    ASSERT_TRUE(host_.UiWait([&] {
      editor = qvtest::ui::FindByClass(DiscoveryDriver::ListOf(ModuleHost::ShownPage()), u"Edit");
      return editor != nullptr && GetFocus() == editor;
    })) << "the address cell's editor";
    host_.OnUi([&] {
      SetWindowTextW(editor, text.c_str());
      qvdisctest::PostKey(VK_RETURN);
    });
    if (!refused) {
      ASSERT_TRUE(host_.UiWait([&] { return !IsWindow(editor); }));
    }
  }

  ModuleHost host_;
  DiscoveryDriver ui_{host_};
};

TEST_F(LinkModule, TheListShowsTheModelsPrintersOverBothFamiliesAndTheTickedOneReachesThePackage) {
  Add(P7410(2));
  Add(P7410(3));
  std::string why;
  ASSERT_TRUE(link_.StartForeignAgent(4, kOtherModel, &why)) << why;
  // The window system's own listener runs from the first window on.
  DestroyWindow(qvtest::MakeWindow(u"QvLinkModuleTest", u"first"));
  const size_t threads = qvdisctest::ThreadCountWithTheSpoolerUp();
  StartAtList();
  EXPECT_EQ(ui_.Rows(1), (std::vector<std::u16string>{u"Quorvel P7410 741002-IPv4", u"Quorvel P7410 741003-IPv4",
                                                       u"Quorvel P7410 741002-IPv6", u"Quorvel P7410 741003-IPv6"}))
      << "the other model's agent is not listed";
  EXPECT_EQ(ui_.Rows(2),
            (std::vector<std::u16string>{u"10.78.0.2", u"10.78.0.3", u"fe80::78:2", u"fe80::78:3"}));
  EXPECT_EQ(ui_.Rows(3),
            (std::vector<std::u16string>{u"NtwkPort00", u"NtwkPort01", u"NtwkPort02", u"NtwkPort03"}));
  // Each printer is ticked once, by its first address.
  EXPECT_TRUE(Ticked(0));
  EXPECT_TRUE(Ticked(1));
  EXPECT_FALSE(Ticked(2));
  EXPECT_FALSE(Ticked(3));
  ui_.Screenshot("1033_link_list.png");
  // The first printer unticked: the second one alone goes on.
  ui_.TickRow(0);
  ASSERT_TRUE(host_.UiWait([&] {
    HWND list = DiscoveryDriver::ListOf(ModuleHost::ShownPage());
    return (ListView_GetItemState(list, 0, LVIS_STATEIMAGEMASK) >> 12) == 1;
  }));
  ui_.Click(IDOK);
  ASSERT_TRUE(ui_.WaitForPage(kSettingsPage));
  EXPECT_EQ(ui_.Rows(1), std::vector<std::u16string>{u"Quorvel P7410 741003-IPv4"});
  EXPECT_EQ(ui_.Rows(2), std::vector<std::u16string>{u"NtwkPort01"});
  // Named, shared, and printing colour only with a password.
  ui_.SetText(1022, u"Office P7410");
  ui_.Click(1142);
  ui_.Click(1020);
  ui_.SetText(1024, u"OFFICE7410");
  ASSERT_TRUE(ui_.Pick(1034, ModuleText(212)));
  ui_.SetText(1026, u"Hue-12");
  ui_.Screenshot("1033_link_settings.png");
  ui_.StartWaiting();
  ui_.Click(IDOK);
  ASSERT_EQ(ui_.WaitResult(), 1);

  const auto handed = ReadHandedRecords(host_);
  ASSERT_EQ(handed.found.size(), 4u) << "the package gets every found printer, ticked or not";
  const qvinst::DiscoveredPrinterInfo& chosen = handed.found[1];
  EXPECT_EQ(Text(chosen.displayName), "Quorvel P7410 741003-IPv4");
  EXPECT_EQ(Text(chosen.modelName), "Quorvel P7410");
  EXPECT_EQ(Text(chosen.ipAddress), "10.78.0.3");
  EXPECT_EQ(Text(chosen.macText), "008092741003");
  EXPECT_EQ(Text(chosen.portName), "NtwkPort01");
  EXPECT_EQ(chosen.source, qvinst::kSourceTcpIp);
  EXPECT_EQ(chosen.selected, 1u);
  EXPECT_EQ(chosen.addedByUser, 0u);
  for (size_t i : {0u, 2u, 3u}) EXPECT_EQ(handed.found[i].selected, 0u) << i;
  struct Want {
    const char* name;
    const char* share;
    uint32_t kind;
    uint32_t install;
  } want[] = {{"Office P7410", "OFFICE7410", qvinst::kDriverMain, 1},
              // A colour mode other than colour and mono leaves PostScript
              // out, its record as the list page built it.
              {"Quorvel P7410 741003-IPv4-PS", "P7410_74v4PS", qvinst::kDriverPostScript, 0},
              {"Office P7410FAX", "OFFICE7410F", qvinst::kDriverFax, 1}};
  ASSERT_EQ(handed.queues.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const qvinst::LogicalPrinterInfo& q = handed.queues[i];
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(Text(q.queueName), want[i].name);
    EXPECT_EQ(Text(q.shareName), want[i].share);
    EXPECT_EQ(q.driverKind, want[i].kind);
    EXPECT_EQ(q.install, want[i].install);
    EXPECT_EQ(q.foundIndex, 1u);
  }
  EXPECT_EQ(handed.queues[0].isDefault, 1u);
  for (size_t i : {0u, 2u}) {
    EXPECT_EQ(handed.queues[i].share, 1u);
    EXPECT_EQ(handed.queues[i].colourMode, qvinst::kColourWithPassword);
    EXPECT_EQ(Text(handed.queues[i].colourPassword), "Hue-12");
  }
  EXPECT_EQ(host_.Call("GetInstallPrinterNumber"), 2);
  EXPECT_EQ(host_.Exit(), 1);
  EXPECT_TRUE(qvdisctest::ThreadsBackTo(threads)) << qvdisctest::ThreadNames();
}

// The package's silent road: SelectPrinterMacAddress searches on a worker
// of its own (this workstation's system by WSD alone), ticks the printer of
// that MAC alone, installs it and builds its queues; the workers are joined,
// and nothing runs after ExitDiscoveryDlg.
// A printer found while NtwkPort00 to NtwkPort99 all exist is left out, and
// the page says why instead of showing an empty list without a word.
TEST_F(LinkModule, APrinterLeftWithoutANetworkPortNameIsNamedAfterTheSearch) {
  for (int i = 0; i <= 99; ++i) {
    char key[160];
    std::snprintf(key, sizeof key,
                  "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\NtwkPort%.2d", i);
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    const std::string host = "192.0.2." + std::to_string(i + 1);
    RegSetValueExA(h, "HostName", 0, REG_SZ, reinterpret_cast<const BYTE*>(host.c_str()),
                   static_cast<DWORD>(host.size() + 1));
    RegCloseKey(h);
  }
  qvsimtest::LinkPrinter printer = P7410(2);
  printer.ipv6 = false;
  Add(printer);
  StartAtList();
  EXPECT_EQ(ui_.AnswerMessageBox(IDOK), ModuleText(24)) << link_.Log();
  EXPECT_TRUE(ui_.Rows(1).empty());
  host_.Exit();
}

TEST_F(LinkModule, SelectPrinterMacAddressTicksThatPrinterAloneAndLeavesNoThread) {
  LinkPrinter first = P7410(2), second = P7410(3);
  first.wsdUuid = "6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e12";
  second.wsdUuid = "6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e13";
  Add(first);
  Add(second);
  ASSERT_NO_FATAL_FAILURE(qvdisctest::PlaceModule("wsdfind.so", u"C:\\Setup\\bin\\wsdfind.dll"));
  ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Setup\\bin\\wsdrun.exe", "wsdrun"));
  DestroyWindow(qvtest::MakeWindow(u"QvLinkModuleTest", u"first"));
  const size_t threads = qvdisctest::ThreadCountWithTheSpoolerUp();
  ASSERT_EQ(host_.Init(1033), -100);
  host_.Call<void>("SetDiscoveryDlgInfo", qvdisctest::kModelIni);
  char address[260] = {};
  EXPECT_EQ(host_.Call("SelectPrinterMacAddress", "0080927410ff", address), 0) << "no printer has that MAC";
  ASSERT_EQ(host_.Call("SelectPrinterMacAddress", "008092741003", address), 1)
      << link_.Log();
  EXPECT_STREQ(address, "10.78.0.3");
  const auto handed = ReadHandedRecords(host_);
  ASSERT_FALSE(handed.queues.empty());
  const qvinst::DiscoveredPrinterInfo& chosen = handed.found.at(handed.queues[0].foundIndex);
  EXPECT_EQ(Text(chosen.portName), "WSD-" + second.wsdUuid + ".0036");
  for (const qvinst::LogicalPrinterInfo& q : handed.queues) EXPECT_EQ(q.foundIndex, handed.queues[0].foundIndex);
  std::string port;
  EXPECT_FALSE(qvdisc::FindPnpxPort("urn:uuid:" + first.wsdUuid, &port)) << "the other printer is not installed";
  host_.Exit();
  EXPECT_TRUE(qvdisctest::ThreadsBackTo(threads)) << qvdisctest::ThreadNames();
}

TEST_F(LinkModule, AutoIpPrintersTakeTheAddressesTypedInTheListWithTheMaskAndGatewayAskedFor) {
  AddAutoIpPair();
  StartAtList();
  ASSERT_EQ(ui_.Rows(2), (std::vector<std::u16string>{u"0.0.0.0", u"0.0.0.0"})) << "no address of their own";
  // Neither can go on without an address: Next names the cause.
  ui_.Click(IDOK);
  EXPECT_EQ(ui_.AnswerMessageBox(IDOK), ModuleText(4));
  ASSERT_TRUE(ui_.WaitForPage(kListPage));
  // An address that is none is refused in the cell.
  TypeAddress(0, u"10.78.0.300", true);
  EXPECT_EQ(ui_.AnswerMessageBox(IDOK), ModuleText(4));
  host_.OnUi([] {
    HWND editor = qvtest::ui::FindByClass(DiscoveryDriver::ListOf(ModuleHost::ShownPage()), u"Edit");
    if (editor) {
      SetWindowTextW(editor, u"10.78.0.40");
      qvdisctest::PostKey(VK_RETURN);
    }
  });
  ASSERT_TRUE(host_.UiWait([] {
    return !qvtest::ui::FindByClass(DiscoveryDriver::ListOf(ModuleHost::ShownPage()), u"Edit");
  }));
  TypeAddress(1, u"10.78.0.41");
  EXPECT_EQ(ui_.Rows(2), (std::vector<std::u16string>{u"10.78.0.40", u"10.78.0.41"}));
  ui_.Screenshot("1033_link_autoip.png");
  // On a computer whose adapters tell no mask and gateway the page asks
  // for them; cancelled, nothing is sent.
  ASSERT_NO_FATAL_FAILURE(qvdisctest::PlaceModule("qvdisctest_no_adapters.so", u"C:\\Windows\\System32\\Iphlpapi.dll"));
  auto settingsDialog = [] { return ModuleHost::ShownWith(1040); };
  ui_.Click(IDOK);
  ASSERT_TRUE(host_.UiWait([&] { return settingsDialog() != nullptr; })) << "the subnet and gateway dialog";
  host_.OnUi([&] {
    HWND dialog = settingsDialog();
    EXPECT_EQ(ModuleHost::Text(dialog, 1044), ModuleText(300));
    qvdisctest::PostClick(GetDlgItem(dialog, IDCANCEL));
  });
  EXPECT_EQ(ui_.AnswerMessageBox(IDOK), ModuleText(16));
  // Given: the refusing printer is named, the next one is still sent.
  ui_.Click(IDOK);
  ASSERT_TRUE(host_.UiWait([&] { return settingsDialog() != nullptr; }));
  ui_.Screenshot("1033_link_subnet.png", [] { return ModuleHost::ShownWith(1040); });
  {
    // A gateway outside the typed addresses' subnet is refused by name; the
    // dialog stays.
    qvplat::ScriptedMessageBoxes boxes;
    host_.OnUi([&] {
      HWND dialog = settingsDialog();
      SetDlgItemTextW(dialog, 1040, u"255.255.255.0");
      SetDlgItemTextW(dialog, 1041, u"10.78.1.1");
      qvdisctest::PostClick(GetDlgItem(dialog, IDOK));
    });
    ASSERT_TRUE(host_.UiWait([&] { return !boxes.Shown().empty(); }));
    EXPECT_EQ(boxes.Shown()[0].text, ModuleText(18));
    host_.OnUi([&] { EXPECT_NE(settingsDialog(), nullptr); });
  }
  host_.OnUi([&] {
    HWND dialog = settingsDialog();
    SetDlgItemTextW(dialog, 1040, u"255.255.0.0");
    SetDlgItemTextW(dialog, 1041, u"10.78.0.1");
    qvdisctest::PostClick(GetDlgItem(dialog, IDOK));
  });
  EXPECT_EQ(ui_.AnswerMessageBox(IDOK), ModuleText(16));
  host_.OnUi([&] { EXPECT_EQ(settingsDialog(), nullptr); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool moved = false;
  while (!moved && std::chrono::steady_clock::now() < deadline) {
    qvdisc::CSnmpClient ask;
    ask.SetRequest("10.78.0.41", "1.3.6.1.2.1.2.2.1.6.1", qvdisc::kTagOctets);
    moved = ask.Run() && qvdisc::MacText(ask.replies().front().value) == "00809274100B";
  }
  EXPECT_TRUE(moved) << link_.Log();
}

}  // namespace
}  // namespace linkmodule
