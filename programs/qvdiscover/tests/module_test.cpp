// The discovery module driven as the installation package drives it: loaded
// by name, its exports bound by plain name, its dialogs used as a user
// would, and its records read as the driver install reads them.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "module_driver.h"
#include "PrinterSim.h"
#include "qvplat/devices.h"
#include "win/devio.h"
#include "win/setupapi.h"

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
  const size_t before = qvdisctest::ThreadCountWithTheSpoolerUp();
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
  EXPECT_TRUE(qvdisctest::ThreadsBackTo(before)) << qvdisctest::ThreadNames();
}


// A user-interface thread that hangs does not hang the package: the exit
// gives up after its ten polls, and the library the package then frees stays
// loaded under the thread, which runs on in it and ends in order once it
// can.
TEST_F(Module, ExitGivesUpOnAHungThreadAndTheLibraryOutlivesItsUnload) {
  DestroyWindow(qvtest::MakeWindow(u"QvDiscoveryTest", u"first"));
  const size_t before = qvdisctest::ThreadCountWithTheSpoolerUp();
  ASSERT_EQ(host_.Init(1033), -100);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(release, nullptr);
  host_.PostUi([release] { WaitForSingleObject(release, 30000); });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(host_.Exit(), 1);
  // Ten polls a (paced) second apart.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  host_.Unload();
  SetEvent(release);
  EXPECT_TRUE(qvdisctest::ThreadsBackTo(before, std::chrono::seconds(30))) << qvdisctest::ThreadNames();
  CloseHandle(release);
}

// The package's own dialog takes the library's white look while hooked; a
// second hook moves it, and the library's unload gives the window its own
// procedure back (ours leaves with the module).
TEST_F(Module, TheHookMovesBetweenWindowsAndLeavesWithTheLibrary) {
  HWND first = qvtest::MakeWindow(u"QvDiscoveryHookTest", u"first");
  HWND second = qvtest::MakeWindow(u"QvDiscoveryHookTest", u"second");
  const LONG_PTR own = GetWindowLongPtrW(first, GWLP_WNDPROC);
  const auto white = reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(host_.Call("UIUnhook"), 1) << "nothing hooked";
  EXPECT_EQ(host_.Call("UIHook", nullptr), 0);
  ASSERT_EQ(host_.Call("UIHook", first), 1);
  EXPECT_EQ(SendMessageW(first, WM_CTLCOLORDLG, 0, 0), white);
  ASSERT_EQ(host_.Call("UIHook", second), 1);
  EXPECT_EQ(GetWindowLongPtrW(first, GWLP_WNDPROC), own);
  EXPECT_NE(SendMessageW(first, WM_CTLCOLORDLG, 0, 0), white);
  host_.Unload();
  EXPECT_EQ(GetWindowLongPtrW(second, GWLP_WNDPROC), own);
  EXPECT_NE(SendMessageW(second, WM_CTLCOLORDLG, 0, 0), white);
  DestroyWindow(first);
  DestroyWindow(second);
}

// The combo box's drop list skin is a sheet of 9 x 3 square tiles, as the
// skinned scroll bars read theirs.
TEST_F(Module, TheDropListsScrollBarSkinIsANineByThreeSheet) {
  HBITMAP sheet = LoadBitmapW(host_.module(), MAKEINTRESOURCEW(190));
  ASSERT_NE(sheet, nullptr);
  BITMAP b{};
  ASSERT_TRUE(GetObjectW(sheet, sizeof b, &b));
  EXPECT_EQ(b.bmWidth % 9, 0);
  EXPECT_EQ(b.bmHeight % 3, 0);
  EXPECT_EQ(b.bmWidth / 9, b.bmHeight / 3);
  DeleteObject(sheet);
}

}  // namespace

// ---- The pages as a user goes through them

namespace {

using qvdisctest::PostClick;
using qvdisctest::PostKey;
using qvdisctest::ReadHandedRecords;

constexpr int kListPage = 0, kAddPage = 1, kSettingsPage = 2, kUsbPage = 3;

// On the user-interface thread: the network destination selector that shows.
HWND Selector() { return ModuleHost::ShownWithClass(u"SysTreeView32"); }
// On the user-interface thread: whether a click at the middle of the
// selector's button reaches it. The selector's tree is filled while it
// initialises, before it shows: a click posted then lands on the window
// below it, and the selector never hears of it.
bool SelectorButtonUnderPointer(int id) {
  HWND button = Selector() ? GetDlgItem(Selector(), id) : nullptr;
  if (!button || !IsWindowVisible(Selector())) return false;
  RECT r{};
  GetClientRect(button, &r);
  POINT middle{r.right / 2, r.bottom / 2};
  ClientToScreen(button, &middle);
  return WindowFromPoint(middle) == button;
}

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
  // The add page's Browse link, which Windows 6.2 (what a program without
  // a manifest sees of Windows 8 and later) does not show.
  void OpenSelector() {
    host_.OnUi([] { EXPECT_FALSE(IsWindowVisible(GetDlgItem(ModuleHost::ShownPage(), 1149))); });
    qvplat::SetMachineSetting("winver", "6.1.7601");
    ASSERT_TRUE(ui_.Pick(1007, Text(200)));
    ASSERT_TRUE(ui_.Pick(1007, Text(201)));
    ui_.Click(1149);
    ASSERT_TRUE(host_.UiWait([] { return Selector() != nullptr; }));
  }
  void AddByAddress(const std::u16string& port, const std::u16string& address) {
    FollowAddLink();
    ui_.SetText(1008, port);
    ui_.SetText(1009, address);
    ui_.Click(IDOK);
    ASSERT_TRUE(ui_.WaitForPage(kListPage));
  }
};

// The package may end the library while the list page searches: the wait
// dialog's worker ends with the thread, nothing waits on the other.
TEST_F(Pages, ExitDuringTheSearchEndsTheThreadAndItsWorker) {
  DestroyWindow(qvtest::MakeWindow(u"QvDiscoveryTest", u"first"));
  const size_t threads = qvdisctest::ThreadCountWithTheSpoolerUp();
  ASSERT_TRUE(ui_.Start(1033, kListPage, 1));
  EXPECT_EQ(ui_.AnswerMessageBox(IDOK), Text(23, 1033));
  EXPECT_TRUE(host_.UiWait([] { return ModuleHost::ShownWith(1039) != nullptr; }, std::chrono::seconds(5)));
  EXPECT_EQ(host_.Exit(), 1);
  EXPECT_TRUE(qvdisctest::ThreadsBackTo(threads)) << qvdisctest::ThreadNames();
}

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
    // Its UTF-16LE text complemented, as the driver install reads it.
    EXPECT_EQ(handed.queues[i].complementedPassword[0], static_cast<uint8_t>(~'H'));
    EXPECT_EQ(handed.queues[i].complementedPassword[1], 0xFF);
    EXPECT_EQ(handed.queues[i].complementedPassword[26], 0);
  }
  EXPECT_EQ(host_.Call("GetInstallPrinterNumber"), 2);
  EXPECT_EQ(host_.Call("IsAdobePSDriver"), 0);
  EXPECT_EQ(host_.Call("GetSetupMode"), 0);
}

}  // namespace

namespace {

TEST_F(Pages, TheAddPageRefusesWhatNoPortCanBeMadeOfAndNamesTheCause) {
  ASSERT_TRUE(ui_.Start(1033, kAddPage, 1));
  EXPECT_EQ(ui_.Items(1007), (std::vector<std::u16string>{Text(200), Text(201)}));
  const struct {
    const char16_t* type;
    const char16_t* port;
    const char16_t* address;
    UINT text;
  } cases[] = {
      {u"TCP/IP", u"", u"10.0.0.9", 2},
      {u"TCP/IP", u"IP\\10", u"10.0.0.9", 2},
      {u"TCP/IP", u"IP_10.0.0.9_and_a_name_past_forty_characters", u"10.0.0.9", 2},
      // One name the start of the other clashes: the machine has LPT1:.
      {u"TCP/IP", u"LPT", u"10.0.0.9", 5},
      {u"TCP/IP", u"IP_X", u"", 4},
      {u"TCP/IP", u"IP_X", u"0.0.0.0", 4},
      {u"TCP/IP", u"IP_X", u"255.255.255.255", 4},
      {u"TCP/IP", u"IP_X", u"256.1.1.1", 4},
      // Leading zeros are no octal: refused, and digits and dots are never
      // taken for a host name.
      {u"TCP/IP", u"IP_X", u"192.168.001.010", 4},
      {u"TCP/IP", u"IP_X", u"10.0.9", 4},
      {u"TCP/IP", u"IP_X", u"printer 7410", 4},
      {u"UNC", u"\\\\server", nullptr, 3},
      {u"UNC", u"server\\share", nullptr, 3},
      {u"UNC", u"\\\\server\\", nullptr, 3},
      {u"UNC", u"\\\\\\share", nullptr, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(qvplat::ToUtf8(std::u16string(c.port) + u" " + (c.address ? c.address : u"")));
    ASSERT_TRUE(ui_.Pick(1007, c.type));
    ui_.SetText(1008, c.port);
    if (c.address) ui_.SetText(1009, c.address);
    ui_.Click(IDOK);
    EXPECT_EQ(ui_.AnswerMessageBox(IDOK), Text(c.text));
    EXPECT_TRUE(ui_.WaitForPage(kAddPage));
  }
  // A host name is taken: the page goes back to where it came from (here:
  // the package's page before the discovery).
  ui_.StartWaiting();
  ASSERT_TRUE(ui_.Pick(1007, u"TCP/IP"));
  ui_.SetText(1008, u"IP_HOST");
  ui_.SetText(1009, u"printer-7410.example");
  ui_.Click(IDOK);
  EXPECT_EQ(ui_.WaitResult(), 12);
}

// A printer that can be given no free name is refused with the cause named,
// and the page keeps what was typed. (A format whose number falls past what
// the record keeps; double-byte characters keep the name one the system
// takes.)
TEST_F(Pages, AnAddedPrinterThatCanBeGivenNoFreeNameIsRefusedWithTheCause) {
  qvplat::SetMachineSetting("acp", "932");
  std::string printer;
  for (int i = 0; i < 110; ++i) printer += "\x83\x76";
  std::string text = qvdisctest::ModelIniText();
  const std::string format = "PRINTERNAME_ADD=Quorvel P7410 (%d)";
  text.replace(text.find(format), format.size(), "PRINTERNAME_ADD=" + printer + "%0300d");
  qvdisctest::WriteMachineFile(u"C:\\Setup\\Model.ini", text);
  AddQueue(qvplat::ToUtf8(qvplat::FromAnsi(printer + std::string(39, '0'))), "LPT2:");
  ASSERT_TRUE(ui_.Start(1033, kAddPage, 1));
  ASSERT_TRUE(ui_.Pick(1007, u"TCP/IP"));
  ui_.SetText(1008, u"IP_10.0.0.9");
  ui_.SetText(1009, u"10.0.0.9");
  ui_.Click(IDOK);
  EXPECT_EQ(ui_.AnswerMessageBox(IDOK), Text(25));
  EXPECT_TRUE(ui_.WaitForPage(kAddPage));
  host_.OnUi([] { EXPECT_EQ(qvtest::ui::TextOf(GetDlgItem(ModuleHost::ShownPage(), 1008)), u"IP_10.0.0.9"); });
}

TEST_F(Pages, DialogKindThreeOffersTheParallelPortsAndHandsOverThePrinterOnOne) {
  ASSERT_TRUE(ui_.Start(1033, kAddPage, 3));
  EXPECT_EQ(ui_.Items(1007), (std::vector<std::u16string>{Text(200), Text(201), Text(202)}));
  EXPECT_EQ(ui_.Items(1028), (std::vector<std::u16string>{u"LPT1:", u"LPT2:", u"LPT3:"}));
  ui_.Screenshot("1033_add_parallel.png");
  ui_.StartWaiting();
  ui_.Click(IDOK);
  ASSERT_EQ(ui_.WaitResult(), 1);
  const auto handed = ReadHandedRecords(host_);
  ASSERT_EQ(handed.found.size(), 1u);
  EXPECT_EQ(Field(handed.found[0].portName), "LPT1:");
  EXPECT_EQ(handed.found[0].source, qvinst::kSourceParallel);
  EXPECT_EQ(handed.found[0].hasPort, 1u);
  ASSERT_FALSE(handed.queues.empty());
  EXPECT_EQ(Field(handed.queues[0].queueName), "Quorvel P7410 (0)");
}

// Back from the first page starts the installer program beside the
// library (asked to show its connect-to-network step), never one the
// working folder or the path offers.
TEST_F(Pages, BackFromTheFirstPageStartsTheInstallerBesideTheLibrary) {
  ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Setup\\qvinstaller.exe", "qvactool_standin_route"));
  StartAtList();
  ui_.Click(12);
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (line.empty() && std::chrono::steady_clock::now() < deadline) {
    bool ok = false;
    std::ifstream in(qvplat::ToHostPathForWriting(u"C:\\standin\\route.txt", &ok));
    std::getline(in, line);
    if (line.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(line.find("C:\\Setup\\qvinstaller.exe"), std::string::npos) << line;
  EXPECT_NE(line.find("/show_connect_to_network"), std::string::npos) << line;
}

// The add-printer sentence under the list: one run of it is a link that
// shows the system's hand (the library carries no cursor of its own for it)
// and, clicked, opens the add page. In Dutch and Danish the sentence begins
// with the link: its text starts with an empty run.
struct AddLinkCase {
  LANGID language;
  UINT link, plain;  // the texts of the link run and of the plain run
};

class AddLink : public Pages, public ::testing::WithParamInterface<AddLinkCase> {};

TEST_P(AddLink, ShowsTheSystemsHandAndOpensTheAddPage) {
  const AddLinkCase c = GetParam();
  StartAtList(c.language);
  HWND link = nullptr;
  host_.OnUi([&] {
    struct Search {
      std::u16string link, plain;
      HWND foundLink = nullptr, foundPlain = nullptr;
    } search{Text(c.link, c.language), Text(c.plain, c.language)};
    EnumChildWindows(
        ModuleHost::ShownPage(),
        [](HWND w, LPARAM p) -> BOOL {
          auto* s = reinterpret_cast<Search*>(p);
          if (!IsWindowVisible(w)) return TRUE;
          if (qvtest::ui::TextOf(w) == s->link) s->foundLink = w;
          if (qvtest::ui::TextOf(w) == s->plain) s->foundPlain = w;
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    ASSERT_NE(search.foundLink, nullptr) << qvplat::ToUtf8(search.link);
    EXPECT_NE(search.foundPlain, nullptr) << qvplat::ToUtf8(search.plain);
    EXPECT_EQ(qvtest::ui::TextOf(GetDlgItem(ModuleHost::ShownPage(), 1134)).find(u';'), std::u16string::npos)
        << "the separators are no part of what the sentence shows";
    SendMessageW(search.foundLink, WM_SETCURSOR, reinterpret_cast<WPARAM>(search.foundLink),
                 MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));
    link = search.foundLink;
  });
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(FindResourceW(host_.module(), MAKEINTRESOURCEW(2027), RT_GROUP_CURSOR), nullptr);
  host_.OnUi([link] { PostClick(link); });
  EXPECT_TRUE(ui_.WaitForPage(kAddPage));
}

INSTANTIATE_TEST_SUITE_P(Languages, AddLink,
                         ::testing::Values(AddLinkCase{1033, 275, 278}, AddLinkCase{1043, 278, 275},
                                           AddLinkCase{1030, 278, 275}),
                         [](const auto& info) { return std::to_string(info.param.language); });

TEST_F(Pages, ANetworkPathIsPickedInTheSelectorFromTheMachinesUncFolders) {
  std::filesystem::create_directories(root() / "unc" / "printsrv" / "P7410");
  DestroyWindow(qvtest::MakeWindow(u"QvDiscoveryTest", u"first"));
  const size_t threads = qvdisctest::ThreadCountWithTheSpoolerUp();
  ASSERT_TRUE(ui_.Start(1033, kAddPage, 1));
  ASSERT_TRUE(ui_.Pick(1007, u"UNC"));
  OpenSelector();
  // Down the tree: each level is listed by a job of its own.
  ASSERT_TRUE(host_.UiWait([] {
    return TreeView_GetRoot(qvtest::ui::FindByClass(Selector(), u"SysTreeView32")) != nullptr;
  }));
  HTREEITEM item = nullptr;
  for (const char16_t* name : {u"Network", u"PRINTSRV", u"P7410"}) {
    SCOPED_TRACE(qvplat::ToUtf8(name));
    ASSERT_TRUE(host_.UiWait([&] {
      HWND tree = qvtest::ui::FindByClass(Selector(), u"SysTreeView32");
      // A user sees the children of an item once it shows open.
      const bool open = !item || (TreeView_GetItemState(tree, item, TVIS_EXPANDED) & TVIS_EXPANDED);
      HTREEITEM child = !open ? nullptr : item ? TreeView_GetChild(tree, item) : TreeView_GetRoot(tree);
      for (; child; child = TreeView_GetNextSibling(tree, child)) {
        WCHAR text[MAX_PATH] = {};
        TVITEMW tv{};
        tv.mask = TVIF_TEXT;
        tv.hItem = child;
        tv.pszText = text;
        tv.cchTextMax = MAX_PATH;
        TreeView_GetItem(tree, &tv);
        if (qvplat::EqualNoCase(text, name)) break;
      }
      // Chosen, and opened with the Right key as a user opens it; the key
      // again while the item shows no children yet (the first key after a
      // listing only shows what was listed).
      SetFocus(tree);
      if (!child) {
        if (item) PostKey(VK_RIGHT);
        return false;
      }
      item = child;
      TreeView_SelectItem(tree, child);
      PostKey(VK_RIGHT);
      return true;
    }));
  }
  ui_.Screenshot("1033_selector.png", Selector);
  ASSERT_TRUE(host_.UiWait([] { return SelectorButtonUnderPointer(IDOK); }));
  host_.OnUi([] { PostClick(GetDlgItem(Selector(), IDOK)); });
  ASSERT_TRUE(host_.UiWait([] { return Selector() == nullptr; }));
  EXPECT_EQ(ModuleHost::Text(ui_.Page(), 1008), u"\\\\PRINTSRV\\P7410");
  // The tree's listing jobs are joined with the thread.
  host_.Exit();
  EXPECT_TRUE(qvdisctest::ThreadsBackTo(threads)) << qvdisctest::ThreadNames();
}

}  // namespace

// ---- USB

namespace {

class Usb : public Pages {
 protected:
  void SetUp() override {
    Pages::SetUp();
    if (HasFatalFailure()) return;
    qvsim::SimulatorOptions options;
    options.rawPort = 0;
    options.snmpPort = 0;
    options.usbDevice = "@qv-discover-usb-" + std::to_string(GetCurrentProcessId()) + "-" +
                        std::to_string(reinterpret_cast<uintptr_t>(this));
    printer_ = std::make_unique<qvsim::PrinterSimulator>(options);
    std::string why;
    ASSERT_TRUE(printer_->Start(&why)) << why;
    device_ = qvplat::FromUtf8(options.usbDevice);
  }
  void TearDown() override {
    Pages::TearDown();
    printer_.reset();
  }
  // The printer on USB001, as the class driver presents it: the system
  // installs its printer function ("QuorvelP7410", which the media's INF
  // names) from the driver store once it enumerates the device again.
  void PlugIn() {
    ASSERT_TRUE(qvplat::AddUsbPrinter(
        {u"USB\\VID_2A7B&PID_7410\\QV7410S0001", 1, device_, u"USB001", u"Printer P7410", u"usbprint", u"QuorvelP7410"}));
  }
  std::unique_ptr<qvsim::PrinterSimulator> printer_;
  std::u16string device_;
};

TEST_F(Usb, TheInstallModeCountsTheModelsUsbPrintersAndThosePlugAndPlayGaveItsDriver) {
  ASSERT_EQ(host_.Init(1033), -100);
  host_.Call<void>("SetDiscoveryDlgInfo", qvdisctest::kModelIni);
  EXPECT_EQ(host_.Call("GetPnPInstallMode"), 1) << "no USB printer of the model";
  PlugIn();
  EXPECT_EQ(host_.Call("GetPnPInstallMode"), 2) << "plugged in, no printer device with the driver yet";
  // The library's own plug-and-play pass has the system install it.
  host_.Call("PnPDevice");
  EXPECT_EQ(host_.Call("GetPnPInstallMode"), 3);
}

TEST_F(Usb, TheUsbPageEndsTheDialogOnceTheQueueAppearsAfterInstall) {
  PlugIn();
  ASSERT_TRUE(ui_.Start(1033, kUsbPage, 4));
  ui_.Screenshot("1033_usb.png");
  // The wait is under way once its thread and the queue watcher's run.
  const size_t before = qvdisctest::ThreadCount();
  ui_.StartWaiting();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (qvdisctest::ThreadCount() < before + 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Install has the system look at its devices again: Plug and Play makes
  // the printer's queue on USB001 from the driver store's INF.
  ui_.Click(1032);
  ASSERT_EQ(ui_.WaitResult(), 1);
  const auto handed = ReadHandedRecords(host_);
  bool usbQueue = false;
  for (const auto& q : handed.queues) usbQueue = usbQueue || Field(q.queueName) == qvdisctest::kMainDriver;
  EXPECT_TRUE(usbQueue);
  bool usbPort = false;
  for (const auto& f : handed.found) usbPort = usbPort || Field(f.portName) == "USB001";
  EXPECT_TRUE(usbPort);
}

}  // namespace

// ---- The settings page

namespace {

TEST_F(Pages, TheSettingsPageKeepsUnsavedEditsAndItsBackQuestionAnswersNoToEscape) {
  StartAtList();
  AddByAddress(u"IP_10.0.0.9", u"10.0.0.9");
  ui_.Click(IDOK);
  ASSERT_TRUE(ui_.WaitForPage(kSettingsPage));
  // Advanced on and off again keeps what was typed and not yet applied.
  ui_.SetText(1022, u"Edited name");
  ui_.Click(1142);
  host_.OnUi([] { EXPECT_EQ(ModuleHost::Text(ModuleHost::ShownPage(), 1022), u"Edited name"); });
  ui_.Click(1142);
  host_.OnUi([] { EXPECT_EQ(ModuleHost::Text(ModuleHost::ShownPage(), 1022), u"Edited name"); });
  // A message of the library's own texts by its id; no pointer is read.
  host_.PostUi([] { SendMessageW(ModuleHost::ShownPage(), 1035, 9, 0); });
  EXPECT_EQ(ui_.AnswerMessageBox(IDOK), Text(9));
  host_.PostUi([] { SendMessageW(ModuleHost::ShownPage(), 1035, 60000, 0); });
  host_.OnUi([] { EXPECT_EQ(ModuleHost::ShownMessageBox(), nullptr) << "no text of that id: nothing to show"; });
  // Applied settings (a click on the printer's row applies them) make Back
  // ask first; Escape is No: the page stays.
  ui_.ClickRow(0, 60);
  ui_.Click(12);
  EXPECT_EQ(ui_.AnswerMessageBox(0), Text(12));
  EXPECT_TRUE(ui_.WaitForPage(kSettingsPage));
  ui_.Click(12);
  EXPECT_EQ(ui_.AnswerMessageBox(IDOK), Text(12));
  EXPECT_TRUE(ui_.WaitForPage(kListPage));
}

// A fax driver without an INF for this system leaves its queue unticked,
// not out of reach: the fax box is shown and may be ticked.
TEST_F(Pages, TheFaxBoxFollowsTheFaxDriverAndStartsUntickedWithoutItsInf) {
  std::string text = qvdisctest::ModelIniText();
  const std::string inf = "FAXx863INF=qvfax.inf,x86\r\n";
  text.erase(text.find(inf), inf.size());
  qvdisctest::WriteMachineFile(u"C:\\Setup\\Model.ini", text);
  StartAtList();
  AddByAddress(u"IP_10.0.0.9", u"10.0.0.9");
  ui_.Click(IDOK);
  ASSERT_TRUE(ui_.WaitForPage(kSettingsPage));
  host_.OnUi([] {
    HWND fax = GetDlgItem(ModuleHost::ShownPage(), 1117);
    EXPECT_TRUE(IsWindowVisible(fax));
    EXPECT_EQ(SendMessageW(fax, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  });
  ui_.Click(1117);
  ui_.StartWaiting();
  ui_.Click(IDOK);
  ASSERT_EQ(ui_.WaitResult(), 1);
  const auto handed = ReadHandedRecords(host_);
  ASSERT_EQ(handed.queues.size(), 3u);
  EXPECT_EQ(handed.queues[2].driverKind, qvinst::kDriverFax);
  EXPECT_EQ(handed.queues[2].install, 1u);
}

// The colour mode's texts are read whole in the mode list's field, in the
// languages whose texts are the longest as in the short ones: no text is
// wider than the field leaves for it (inside its frame, its arrow and the
// focus mark).
class ModeTexts : public Pages, public ::testing::WithParamInterface<LANGID> {};

TEST_P(ModeTexts, FitTheModeListsField) {
  const LANGID language = GetParam();
  ASSERT_TRUE(ui_.Start(language, kListPage, 1));
  EXPECT_EQ(ui_.AnswerMessageBox(IDOK), Text(23, language));
  ASSERT_TRUE(ui_.WaitForPage(kListPage));
  FollowAddLink();
  ASSERT_TRUE(ui_.Pick(1007, Text(200, language)));
  ui_.SetText(1008, u"IP_10.0.0.9");
  ui_.SetText(1009, u"10.0.0.9");
  ui_.Click(IDOK);
  ASSERT_TRUE(ui_.WaitForPage(kListPage));
  ui_.Click(IDOK);
  ASSERT_TRUE(ui_.WaitForPage(kSettingsPage));
  ui_.Click(1142);
  ui_.Screenshot(std::to_string(language) + "_settings_mode.png");
  host_.OnUi([] {
    HWND mode = GetDlgItem(ModuleHost::ShownPage(), 1034);
    ASSERT_NE(mode, nullptr);
    RECT client{};
    GetClientRect(mode, &client);
    const int room = client.right - 18 - 3 - 3 - 2;
    HDC dc = GetDC(mode);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(mode, WM_GETFONT, 0, 0)));
    const int count = static_cast<int>(SendMessageW(mode, CB_GETCOUNT, 0, 0));
    EXPECT_EQ(count, 3);
    for (int i = 0; i < count; ++i) {
      WCHAR text[128] = {};
      SendMessageW(mode, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      SIZE size{};
      GetTextExtentPoint32W(dc, text, static_cast<int>(qvplat::WLen(text)), &size);
      EXPECT_LE(size.cx, room) << qvplat::ToUtf8(text);
    }
    SelectObject(dc, old);
    ReleaseDC(mode, dc);
  });
}

INSTANTIATE_TEST_SUITE_P(Languages, ModeTexts, ::testing::Values(1033, 1031, 1040, 1041));

}  // namespace

// ---- What a user sees, in three of the languages

namespace {

class Renders : public Pages, public ::testing::WithParamInterface<LANGID> {
 protected:
  std::string Name(const char* what) const { return std::to_string(GetParam()) + "_" + what + ".png"; }
};

TEST_P(Renders, TheListAddAndSettingsPagesAndTheMessageBox) {
  const LANGID language = GetParam();
  ASSERT_TRUE(ui_.Start(language, kListPage, 1));
  ASSERT_TRUE(host_.UiWait([] { return ModuleHost::ShownMessageBox() != nullptr; }));
  ui_.Screenshot(Name("notice"), ModuleHost::ShownMessageBox);
  EXPECT_EQ(ui_.AnswerMessageBox(IDOK), Text(23, language));
  // The search's wait dialog, when it is caught showing.
  if (host_.UiWait([] { return ModuleHost::ShownWith(1039) != nullptr; }, std::chrono::seconds(2)))
    ui_.Screenshot(Name("wait"), [] { return ModuleHost::ShownWith(1039); });
  ASSERT_TRUE(ui_.WaitForPage(kListPage));
  ui_.Screenshot(Name("list"));
  ui_.Click(IDOK);
  ASSERT_TRUE(host_.UiWait([] { return ModuleHost::ShownMessageBox() != nullptr; }));
  ui_.Screenshot(Name("no_printer"), ModuleHost::ShownMessageBox);
  EXPECT_EQ(ui_.AnswerMessageBox(IDOK), Text(14, language));
  FollowAddLink();
  ui_.Screenshot(Name("add"));
  ASSERT_TRUE(ui_.Pick(1007, Text(201, language)));
  ui_.Screenshot(Name("add_unc"));
  ASSERT_TRUE(ui_.Pick(1007, Text(200, language)));
  ui_.SetText(1008, u"IP_10.0.0.9");
  ui_.SetText(1009, u"10.0.0.9");
  ui_.Click(IDOK);
  ASSERT_TRUE(ui_.WaitForPage(kListPage));
  ui_.Screenshot(Name("list_added"));
  ui_.Click(IDOK);
  ASSERT_TRUE(ui_.WaitForPage(kSettingsPage));
  ui_.Screenshot(Name("settings"));
  ui_.Click(1142);
  ui_.Screenshot(Name("settings_advanced"));
  // The longest texts a page shows: a printer left without a port name, and
  // one that can be given no free name.
  for (const UINT id : {24u, 25u}) {
    host_.PostUi([id] { SendMessageW(ModuleHost::ShownPage(), 1035, id, 0); });
    ASSERT_TRUE(host_.UiWait([] { return ModuleHost::ShownMessageBox() != nullptr; }));
    ui_.Screenshot(Name(id == 24 ? "no_port_name" : "no_free_name"), ModuleHost::ShownMessageBox);
    EXPECT_EQ(ui_.AnswerMessageBox(IDOK), Text(id, language));
  }
}

TEST_P(Renders, TheUsbPageAndTheSelector) {
  const LANGID language = GetParam();
  ASSERT_TRUE(ui_.Start(language, kUsbPage, 4));
  ui_.Screenshot(Name("usb"));
  host_.Call<void>("SetDiscoveryDlg", kAddPage, 1, 1, 0);
  ASSERT_TRUE(ui_.WaitForPage(kAddPage));
  ASSERT_TRUE(ui_.Pick(1007, Text(201, language)));
  OpenSelector();
  ASSERT_TRUE(host_.UiWait([] {
    HWND tree = qvtest::ui::FindByClass(Selector(), u"SysTreeView32");
    return tree && TreeView_GetRoot(tree);
  }));
  ui_.Screenshot(Name("selector"), Selector);
  ASSERT_TRUE(host_.UiWait([] { return SelectorButtonUnderPointer(IDCANCEL); }));
  host_.OnUi([] { PostClick(GetDlgItem(Selector(), IDCANCEL)); });
  // The selector ends its work before it closes, which a loaded machine
  // makes slow.
  EXPECT_TRUE(host_.UiWait([] { return Selector() == nullptr; }, std::chrono::seconds(30)));
}

INSTANTIATE_TEST_SUITE_P(Languages, Renders, ::testing::Values(1033, 1041, 2052));

}  // namespace
