// The wizard driven as a user drives it, against the printer simulator on a
// loopback address of its own: one table of user tasks, each a script of
// clicks and typing through the pages and the PJL the printer received; the
// frame's page history; and every page rendered for a look.
#include <gtest/gtest.h>

#include <chrono>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <random>

#include "PrinterSim.h"
#include "Pages.h"
#include "akapp.h"
#include "Queues.h"
#include "DesktopInput.h"
#include "Queues.h"
#include "fresh_machine.h"
#include "queue_machine.h"
#include "wizard_machine.h"
#include "qvplat/commdlg.h"
#include "qvplat/devices.h"
#include "qvplat/text.h"
#include "qvplat/windows.h"
#include "UXSkinScroll.h"
#include "res/uxstyle_ids.h"
#include "ui_driver.h"
#include "win/commctrl.h"
#include "win/hooks.h"

namespace {

using namespace qvactool;
namespace ui = qvtest::ui;

std::string WizardLoopback() {
  static std::mt19937 random{std::random_device{}()};
  return "127." + std::to_string(20 + random() % 200) + "." + std::to_string(random() % 250) + "." +
         std::to_string(1 + random() % 250);
}

// The thread's visible top-level windows, and whether one of them is
// disabled (under a modal window).
std::vector<HWND> ShownWindows(bool* disabledOne = nullptr) {
  struct Found {
    std::vector<HWND> shown;
    bool disabled = false;
  } found;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND w, LPARAM p) -> BOOL {
        auto* f = reinterpret_cast<Found*>(p);
        if (!IsWindowVisible(w)) return TRUE;
        f->shown.push_back(w);
        f->disabled = f->disabled || !IsWindowEnabled(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  if (disabledOne) *disabledOne = found.disabled;
  return found.shown;
}

// Answers the modal windows a step opens: run from a timer inside their
// message loop. A click is a press and a release taken one after the other,
// as a person's are, so the timer may come due between the two, before the
// click opened anything: an answer waits until a window is disabled under a
// modal one, or a window that was not up when the answer was asked for is
// up and active (a message box of a frame that is not the thread's main
// window has no owner to disable).
struct PendingAnswer {
  std::function<void()> run;
  std::vector<HWND> shownBefore;
  std::function<bool()> ready;  // besides: what the answer needs is up
};
std::vector<PendingAnswer> g_answers;
void CALLBACK AnswerNext(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  if (g_answers.empty()) return;
  bool modal = false;
  ShownWindows(&modal);
  const std::vector<HWND>& before = g_answers.front().shownBefore;
  HWND active = GetActiveWindow();
  const bool newlyActive = active && IsWindowVisible(active) && std::find(before.begin(), before.end(), active) == before.end();
  if ((!modal && !newlyActive) || (g_answers.front().ready && !g_answers.front().ready())) {
    SetTimer(nullptr, 0, 20, &AnswerNext);
    return;
  }
  auto answer = std::move(g_answers.front().run);
  g_answers.erase(g_answers.begin());
  answer();
}
// Whether the wizard behind a message shows dimmed once, alike all over:
// the page's empty white right of its controls and the frame's own white
// strip above the page, as the display shows them now.
testing::AssertionResult DimmedOnce(HWND frame) {
  ui::Pump();
  std::vector<uint32_t> shown;
  int width = 0, height = 0;
  if (!qvplat::WindowPixels(frame, &shown, &width, &height) || width < 1010 || height < 530)
    return testing::AssertionFailure() << "no picture of the frame";
  const auto at = [&](int x, int y) { return shown[static_cast<size_t>(y) * static_cast<size_t>(width) + x] & 0xFFFFFFu; };
  if (at(500, 8) == 0xFFFFFFu) return testing::AssertionFailure() << "the frame is not dimmed";
  if (at(1000, 520) != at(500, 8))
    return testing::AssertionFailure() << std::hex << "the page shows " << at(1000, 520) << ", the frame " << at(500, 8);
  return testing::AssertionSuccess();
}

void WhenModal(std::function<void()> answer, std::function<bool()> ready = {}) {
  g_answers.push_back({std::move(answer), ShownWindows(), std::move(ready)});
  SetTimer(nullptr, 0, 20, &AnswerNext);
}

std::u16string DetailOf(HWND box) { return ui::TextOf(GetDlgItem(box, IDC_UX_DETAIL)); }

// The dialogs the test's thread makes while this lives, each with whether
// the desktop's input was held as it was made: a search's wait box is one.
class DialogsMade {
 public:
  struct Made {
    HWND hwnd;
    bool inputHeld;
  };
  DialogsMade() {
    s_self = this;
    m_hook = SetWindowsHookExW(WH_CBT, &Proc, nullptr, GetCurrentThreadId());
  }
  ~DialogsMade() {
    UnhookWindowsHookEx(m_hook);
    s_self = nullptr;
  }
  std::vector<Made> made;

 private:
  static LRESULT CALLBACK Proc(int code, WPARAM wParam, LPARAM lParam) {
    char16_t name[32] = {};
    if (code == HCBT_CREATEWND && s_self && GetClassNameW(reinterpret_cast<HWND>(wParam), name, 32) &&
        std::u16string(name) == u"#32770" && !(reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs->style & WS_CHILD))
      s_self->made.push_back({reinterpret_cast<HWND>(wParam), DesktopInputBlocked()});
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  static inline DialogsMade* s_self = nullptr;
  HHOOK m_hook = nullptr;
};

// The printer search's threads held until `Release` (so that the wait box
// can be looked at while it is up), or refused.
class HeldSearches {
 public:
  explicit HeldSearches(WizardContext& context) {
    context.createSearchThread = [this](LPTHREAD_START_ROUTINE run, LPVOID arg) -> HANDLE {
      if (refuse) return nullptr;
      return CreateThread(nullptr, 0, &Held, new Job{run, arg, m_go}, 0, nullptr);
    };
  }
  ~HeldSearches() {
    Release();
    CloseHandle(m_go);
  }
  void Release() { SetEvent(m_go); }
  bool refuse = false;

 private:
  struct Job {
    LPTHREAD_START_ROUTINE run;
    LPVOID arg;
    HANDLE go;
  };
  static DWORD WINAPI Held(LPVOID p) {
    std::unique_ptr<Job> job(static_cast<Job*>(p));
    WaitForSingleObject(job->go, 10000);
    return job->run(job->arg);
  }
  HANDLE m_go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

class WizardRun : public qvactool_test::WizardMachine {
 public:
  void SetUp() override {
    WizardMachine::SetUp();
    ResetContext();
  }
  // A new run of the tool: its settings and start choices afresh.
  void ResetContext() {
    frame_.reset();
    ctx_ = std::make_unique<WizardContext>();
    auto& s = ctx_->settings;
    s.supportedFunctions = kFunctionIp | kFunctionWireless | kFunctionFax | kFunctionPanel;
    s.connectionTypes = kConnectNet;
    s.printerRestartWait = 0;
    s.checkIpWaitRestart = 0;
    s.checkIpTimeout = 3000;
    s.panelLanguages = {1033, 1031, 1041};
    s.faxCountries = {244, 242};
    s.faxLineTypes = {1, 2};
    s.faxTonePulse = {1, 2, 3};
    s.faxReceiveModes = {1, 2, 3, 4, 5};
    s.faxDrpdPatterns = {1, 2, 3, 4, 5, 6, 7};
    s.faxDefaults.country = 244;
    ctx_->connectKind = kConnectKindNetwork;
    ctx_->options.run = 0;
    ctx_->backButton = 1;
    if (printer_) PointAtPrinter();
  }
  void TearDown() override {
    frame_.reset();
    printer_.reset();
    ctx_.reset();
    g_answers.clear();
    AfxDeleteTempObjects();
    FreshMachine::TearDown();
  }
  void StartPrinter(qvsim::SimulatorOptions options = {}) {
    static std::mt19937 random{std::random_device{}()};
    options.address = WizardLoopback();
    options.snmpPort = static_cast<uint16_t>(20000 + random() % 20000);
    options.v3User = false;
    options.objectId = "1.3.6.1.4.1.52031.1.7410";
    options.macAddress = "00:80:92:1a:2b:3c";
    options.rebootTime = std::chrono::milliseconds(50);
    printer_ = std::make_unique<qvsim::PrinterSimulator>(options);
    std::string why;
    ASSERT_TRUE(printer_->Start(&why)) << why;
    address_ = qvplat::FromUtf8(options.address);
    PointAtPrinter();
  }
  void PointAtPrinter() {
    ctx_->settings.sysObjectIds = {u"1.3.6.1.4.1.52031.1.7410"};
    ctx_->service.snmpPort = printer_->options().snmpPort;
    // The search asks the one printer of the test: nothing leaves the
    // loopback.
    ctx_->service.searchTarget = printer_->options().address;
    ctx_->service.searchTarget6.clear();
  }
  void Open(int first, bool search = true) {
    frame_ = std::make_unique<CWizardDlg>(ctx_.get());
    frame_->searchOnShow = search ? 1 : 0;
    frame_->SetCurrent(first);
    ASSERT_TRUE(frame_->Create(30001));
    frame_->ShowWindow(SW_SHOW);
    ui::Pump();
  }
  HWND Page() const { return frame_->GetCurrentPage() ? frame_->GetCurrentPage()->m_hWnd : nullptr; }
  HWND Item(int id) const { return GetDlgItem(Page(), id); }
  // A list of the page: inside the frame of its skinned scroll bars, which has its id.
  HWND List(UINT id) const {
    auto* list = frame_->GetCurrentPage()->Item<UXStyle::CUXListCtrl>(id);
    return list ? list->m_hWnd : nullptr;
  }
  void Click(int id) {
    ASSERT_NE(Item(id), nullptr) << "control " << id << " on page " << frame_->CurrentIndex();
    ui::Click(Item(id));
    ui::Pump();
  }
  void TypeInto(int id, const std::u16string& text) {
    SetFocus(Item(id));
    SendMessageW(Item(id), EM_SETSEL, 0, -1);
    ui::Type(text);
    ui::Pump();
  }
  void Pick(int combo, const std::u16string& text) {
    ASSERT_TRUE(ui::PickItem(Item(combo), text)) << "combo " << combo << " has no " << qvplat::ToUtf8(text);
    ui::Pump();
  }
  // The typed address taken by the printer list's dialog.
  void EnterAddress(const std::u16string& address) {
    WhenModal([address] {
      HWND dialog = GetActiveWindow();
      SetFocus(GetDlgItem(dialog, 1051));
      ui::Type(address);
      ui::Click(GetDlgItem(dialog, IDOK));
    });
    Click(1050);
  }
  // Waits for a worker's page change.
  void WaitForPage(int index) {
    for (int i = 0; i < 400 && frame_->CurrentIndex() != index && !frame_->Ended(); ++i) {
      ui::Pump();
      Sleep(10);
    }
  }
  // The PJL lines from the settings check on: what the setting exchange
  // carried.
  std::vector<std::string> SettingLines() const {
    const auto all = printer_->PjlLines();
    std::vector<std::string> out;
    bool on = false;
    for (size_t i = linesBefore_; i < all.size(); ++i) {
      const std::string& line = all[i];
      if (line == "@PJL INFO IWASETUP") on = true;
      if (on && !line.empty() && line.find("@PJL") == 0) out.push_back(line);
    }
    return out;
  }

  std::unique_ptr<WizardContext> ctx_;
  std::unique_ptr<CWizardDlg> frame_;
  std::unique_ptr<qvsim::PrinterSimulator> printer_;
  std::u16string address_;
  size_t linesBefore_ = 0;
};

// One user task: what the tool is asked to configure, the script through
// the pages, the messages the user met, and what reached the printer.
struct UserTask {
  const char* name;
  unsigned features;
  int run;  // 0 through the confirmation page, 1 a driven flow run
  std::function<void(WizardRun*, std::vector<std::u16string>* messages)> script;
  std::vector<std::string> sent;  // the setting exchange's PJL lines; empty: nothing sent
  bool completed;
};

class WizardTasks : public WizardRun {
 public:
  // The first task types the printer's address into the list's dialog;
  // the others find it listed.
  void Run(const UserTask& task, bool typeAddress) {
    ctx_->features = task.features;
    ctx_->options.run = task.run;
    if (!printer_) StartPrinter();
    linesBefore_ = printer_->PjlLines().size();
    Open(kPagePrinters, !typeAddress);
    std::vector<std::u16string> messages;
    if (typeAddress) EnterAddress(address_);
    // The search answers within a few seconds; a loaded machine may need more.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         ctx_->service.printers.empty() && std::chrono::steady_clock::now() < end;) {
      ui::Pump();
      Sleep(10);
    }
    ASSERT_EQ(ctx_->service.printers.size(), 1u);
    EXPECT_EQ(ctx_->service.printers[0].macAddress, u"0080921A2B3C");
    // A typed printer is taken at once; a listed one by Next.
    if (!typeAddress) Click(2);
    task.script(this, &messages);
    WaitForPage(-2);
    EXPECT_EQ(SettingLines(), task.sent);
    EXPECT_EQ(ctx_->completed, task.completed ? 1 : 0);
    taskMessages = messages;
  }
  // A message box answered with OK, its text kept.
  // Answers the next message box: asked for over a modal dialog, whose owner
  // is disabled already, it waits for the box itself.
  static void Answer(std::vector<std::u16string>* messages) {
    WhenModal(
        [messages] {
          HWND box = GetActiveWindow();
          messages->push_back(DetailOf(box));
          ui::Click(GetDlgItem(box, IDOK));
        },
        [] { return GetDlgItem(GetActiveWindow(), IDC_UX_DETAIL) != nullptr; });
  }
  void ApplyAndFinish() {
    ASSERT_EQ(frame_->CurrentIndex(), kPageConfirm);
    Click(2);
    WaitForPage(kPageComplete);
    ASSERT_EQ(frame_->CurrentIndex(), kPageComplete);
    Click(2);
  }
  std::vector<std::u16string> taskMessages;
};

const std::vector<std::string> kDhcpLines = {"@PJL INFO IWASETUP", "@PJL IWASETTCPIP VSSTACKMODE=IPV4",
                                             "@PJL IWASETTCPIP IPMODE=DHCP", "@PJL REBOOT"};

const std::vector<UserTask>& UserTasks() {
  static const std::vector<UserTask> tasks = {
      {"default IP settings over the network", kFeatureIp, 0,
       [](WizardRun* w, auto*) {
         auto* t = static_cast<WizardTasks*>(w);
         ASSERT_EQ(t->frame_->CurrentIndex(), kPageDefaultIp);
         t->Click(2);
         t->ApplyAndFinish();
       },
       kDhcpLines, true},
      {"a fixed address through the advanced page", kFeatureIp, 0,
       [](WizardRun* w, auto*) {
         auto* t = static_cast<WizardTasks*>(w);
         t->Click(1167);
         ASSERT_EQ(t->frame_->CurrentIndex(), kPageIp);
         t->Pick(1018, u"Fixed IP");
         t->TypeInto(1020, u"192.168.0.10");
         t->TypeInto(1022, u"255.255.255.0");
         t->TypeInto(1024, u"192.168.0.1");
         t->Click(2);
         t->ApplyAndFinish();
       },
       {"@PJL INFO IWASETUP", "@PJL IWASETTCPIP VSSTACKMODE=IPV4", "@PJL IWASETTCPIP IPMODE=MANUAL",
        "@PJL IWASETTCPIP IPADDRESS=C0A8000A", "@PJL IWASETTCPIP SNMADDRESS=FFFFFF00",
        "@PJL IWASETTCPIP GTWADDRESS=C0A80001", "@PJL REBOOT"},
       true},
      {"a broadcast address, a gateway outside the subnet, a loopback address: refused, then cancelled", kFeatureIp,
       0,
       [](WizardRun* w, std::vector<std::u16string>* messages) {
         auto* t = static_cast<WizardTasks*>(w);
         t->Click(1167);
         t->Pick(1018, u"Fixed IP");
         const struct {
           const char16_t *address, *gateway;
         } bad[] = {{u"192.168.0.255", u"192.168.0.1"}, {u"192.168.0.10", u"10.0.0.1"}, {u"127.0.0.5", u"127.0.0.1"}};
         for (const auto& b : bad) {
           t->TypeInto(1020, b.address);
           t->TypeInto(1022, u"255.255.255.0");
           t->TypeInto(1024, b.gateway);
           WizardTasks::Answer(messages);
           t->Click(2);
           EXPECT_EQ(t->frame_->CurrentIndex(), kPageIp) << qvplat::ToUtf8(b.address);
         }
         EXPECT_EQ(*messages, (std::vector<std::u16string>{u"Incorrect IP Address.", u"Incorrect Gateway Address.",
                                                          u"Incorrect IP Address."}));
         // Leaving asks first: Escape on the question stays (a second
         // Escape is no way out), Exit ends the wizard. The key goes through
         // the box's own message loop, as a person's does.
         WhenModal([] {
           PostMessageW(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 1);
           PostMessageW(GetFocus(), WM_KEYUP, VK_ESCAPE, 1);
         });
         ui::Key(VK_ESCAPE);
         ui::Pump();
         EXPECT_FALSE(t->frame_->Ended());
         EXPECT_EQ(t->frame_->CurrentIndex(), kPageIp);
         WhenModal([] { ui::Click(GetDlgItem(GetActiveWindow(), IDCANCEL)); });
         ui::Key(VK_ESCAPE);
         ui::Pump();
         EXPECT_TRUE(t->frame_->Ended());
       },
       {}, false},
      {"a driven flow run sends from the IP page at once", kFeatureIp, 1,
       [](WizardRun* w, auto*) {
         auto* t = static_cast<WizardTasks*>(w);
         t->Click(2);  // the default IP page; the progress dialog closes by itself
         EXPECT_TRUE(t->frame_->Ended());
       },
       kDhcpLines, true},
      {"wireless with a passphrase", kFeatureWireless, 0,
       [](WizardRun* w, auto*) {
         auto* t = static_cast<WizardTasks*>(w);
         ASSERT_EQ(t->frame_->CurrentIndex(), kPageWireless);
         t->TypeInto(1076, u"Office");
         t->Pick(1084, u"WPA-PSK-AES / WPA2-PSK-AES");
         t->TypeInto(1088, u"correct horse battery");
         t->Click(2);
         ASSERT_EQ(t->frame_->CurrentIndex(), kPageDefaultIp);
         t->Click(2);
         t->ApplyAndFinish();
       },
       {"@PJL INFO IWASETUP", "@PJL DEFAULT IWAWIRELESS=ON", "@PJL SETWLPARAMS SSID=\"Office\"",
        "@PJL SETWLPARAMS NETWORKTYPE=INFRASTRUCTURE",
        "@PJL SETWLPARAMS SECURITY=WPAPSKAES PASSPHRASE=\"correct horse battery\"",
        "@PJL SETWLPARAMS VSSTACKMODE=IPV4", "@PJL SETWLPARAMS IPMODE=DHCP", "@PJL REBOOT"},
       true},
      {"a hostile network name is refused and nothing is sent", kFeatureWireless, 0,
       [](WizardRun* w, std::vector<std::u16string>* messages) {
         auto* t = static_cast<WizardTasks*>(w);
         t->TypeInto(1076, u"Office\" SECURITY=NOSECURITY");
         t->Pick(1084, u"No Security");
         WizardTasks::Answer(messages);
         t->Click(2);
         EXPECT_EQ(t->frame_->CurrentIndex(), kPageWireless);
         EXPECT_EQ(*messages, std::vector<std::u16string>{u"Cannot configure settings. Information is incorrect."});
         t->frame_->confirmCancel = 0;
         t->frame_->OnCancel();
       },
       {}, false},
      {"fax settings, a hostile header name refused first", kFeatureFax, 0,
       [](WizardRun* w, std::vector<std::u16string>* messages) {
         auto* t = static_cast<WizardTasks*>(w);
         ASSERT_EQ(t->frame_->CurrentIndex(), kPageFax);
         EXPECT_EQ(ui::TextOf(t->Item(1055)), u"United Kingdom") << "the printer's own values";
         EXPECT_EQ(ui::TextOf(t->Item(1070)), u"Office");
         t->Pick(1058, u"PBX");
         t->Pick(1064, u"Telephone/Fax");
         t->TypeInto(1070, u"Sales\"");
         t->TypeInto(1072, u"+44 20 7946 0000");
         WizardTasks::Answer(messages);
         t->Click(2);
         EXPECT_EQ(*messages, std::vector<std::u16string>{u"Incorrect Fax Header Name."});
         EXPECT_EQ(GetFocus(), t->Item(1070)) << "the refused entry has the focus back";
         t->TypeInto(1070, u"Sales");
         t->Click(2);
         t->ApplyAndFinish();
       },
       // The country is the printer's own, read before the page showed.
       {"@PJL INFO IWASETUP", "@PJL DEFAULT IWAFAXFUNCSAVE=ON", "@PJL DEFAULT FAX_SET_COUNTRY_SAVE=UNITEDKINGDOM",
        "@PJL DEFAULT FAX_SET_LINE_TYPE_SAVE=PBX", "@PJL DEFAULT FAX_SET_DIAL_TYPE_SAVE=PB",
        "@PJL DEFAULT FAX_SET_RCV_MODE_SAVE=TELFAX", "@PJL DEFAULT FAX_SET_DRPD_SAVE=PAT4",
        "@PJL DEFAULT FAX_SET_SD_HEAD_NAME_SAVE=\"Sales\"", "@PJL DEFAULT FAX_SET_G3ID_SAVE=\"+44 20 7946 0000\"",
        "@PJL NVMINIT FAXSAVE", "@PJL REBOOT"},
       true},
      {"a driven fax run over the network: the printer's values summed up and sent back", kFeatureFax, 1,
       [](WizardRun* w, auto*) {
         auto* t = static_cast<WizardTasks*>(w);
         ASSERT_EQ(t->frame_->CurrentIndex(), kPageFaxCheck);
         EXPECT_EQ(ui::TextOf(t->Item(1070)), u"Office") << "without the printer's quotes";
         t->Click(2);
         ASSERT_EQ(t->frame_->CurrentIndex(), kPageConfirm);
         const std::u16string summary = static_cast<CConfirmConfigDlg*>(t->frame_->GetCurrentPage())->BuildSummary();
         for (const char16_t* shown : {u"Country: United Kingdom", u"Fax Header Name: Office", u"Fax Number: 0123456789"})
           EXPECT_NE(summary.find(shown), std::u16string::npos) << qvplat::ToUtf8(shown) << " in " << qvplat::ToUtf8(summary);
         // The summary's own scroll bars are hidden in a skin frame that
         // draws none.
         EXPECT_EQ(ui::TextOf(t->Item(1091)), u"CUXSkinScrollWnd");
         t->ApplyAndFinish();
       },
       {"@PJL INFO IWASETUP", "@PJL DEFAULT IWAFAXFUNCSAVE=ON", "@PJL DEFAULT FAX_SET_COUNTRY_SAVE=UNITEDKINGDOM",
        "@PJL DEFAULT FAX_SET_LINE_TYPE_SAVE=PSTN", "@PJL DEFAULT FAX_SET_DIAL_TYPE_SAVE=PB",
        "@PJL DEFAULT FAX_SET_RCV_MODE_SAVE=FAX", "@PJL DEFAULT FAX_SET_DRPD_SAVE=PAT4",
        "@PJL DEFAULT FAX_SET_SD_HEAD_NAME_SAVE=\"Office\"", "@PJL DEFAULT FAX_SET_G3ID_SAVE=\"0123456789\"",
        "@PJL NVMINIT FAXSAVE", "@PJL REBOOT"},
       true},
      {"the panel language chosen on the confirmation page", kFeatureIp | kFeaturePanel, 0,
       [](WizardRun* w, auto*) {
         auto* t = static_cast<WizardTasks*>(w);
         t->Click(2);
         t->Pick(1099, u"German");
         t->ApplyAndFinish();
       },
       {"@PJL INFO IWASETUP", "@PJL IWASETTCPIP VSSTACKMODE=IPV4", "@PJL IWASETTCPIP IPMODE=DHCP",
        "@PJL DEFAULT LANG=GERMAN", "@PJL REBOOT"},
       true},
      {"file mode: the job shown with its key masked and written only where the user chose", kFeatureWireless, 0,
       [](WizardRun* w, auto*) {
         auto* t = static_cast<WizardTasks*>(w);
         t->ctx_->options.fileMode = 1;
         t->TypeInto(1076, u"Office");
         t->Pick(1084, u"WPA-PSK-AES / WPA2-PSK-AES");
         t->TypeInto(1088, u"correct horse battery");
         t->Click(2);
         t->Click(2);
         ASSERT_TRUE(CreateDirectoryW(u"C:\\Jobs", nullptr));
         qvplat::ScriptedCommonDialogs dialogs;
         dialogs.Choose(u"C:\\Jobs\\wireless.prn");
         std::u16string shown;
         // Answered once the job's own box is up: on a loaded machine the
         // timer can come due while the frame is already disabled for it.
         WhenModal(
             [&shown] {
               HWND box = GetActiveWindow();
               shown = ui::TextOf(GetDlgItem(box, IDC_UX_MESSAGE));
               ui::Click(GetDlgItem(box, IDOK));
             },
             [] {
               HWND box = GetActiveWindow();
               return box && ui::TextOf(GetDlgItem(box, IDC_UX_MESSAGE)).find(u"@PJL") != std::u16string::npos;
             });
         t->ApplyAndFinish();
         EXPECT_NE(shown.find(u"PASSPHRASE=\"*********************\""), std::u16string::npos) << qvplat::ToUtf8(shown);
         EXPECT_EQ(shown.find(u"correct horse"), std::u16string::npos);
         ASSERT_EQ(dialogs.Shown().size(), 1u);
         EXPECT_EQ(dialogs.Shown()[0].fileName, u"qvactool.prn");
         HANDLE file = CreateFileW(u"C:\\Jobs\\wireless.prn", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
         ASSERT_NE(file, INVALID_HANDLE_VALUE);
         char bytes[4096];
         DWORD got = 0;
         ReadFile(file, bytes, sizeof bytes, &got, nullptr);
         CloseHandle(file);
         std::u16string text;
         for (DWORD i = 0; i + 1 < got; i += 2)
           text += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
         EXPECT_EQ(text.rfind(u"\x1b%-12345X@PJL DEFAULT IWAWIRELESS=ON\r\n", 0), 0u);
         EXPECT_NE(text.find(u"PASSPHRASE=\"correct horse battery\""), std::u16string::npos);
       },
       {"@PJL INFO IWASETUP"}, true},
  };
  return tasks;
}

// A task's name as a test's: its words capitalized and run together.
std::string TestName(const char* name) {
  std::string out;
  bool start = true;
  for (const char* c = name; *c; ++c) {
    if (*c == '\'') continue;  // "printer's" stays one word
    const bool word = std::isalnum(static_cast<unsigned char>(*c)) != 0;
    if (word) out += start ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
    start = !word;
  }
  return out;
}

// Each task a test of its own, on a machine and a printer of its own.
class WizardUserTask : public WizardTasks, public testing::WithParamInterface<size_t> {};

TEST_P(WizardUserTask, ReachesThePrinterOrIsRefusedBeforeAnythingIsSent) {
  const UserTask& task = UserTasks()[GetParam()];
  SCOPED_TRACE(task.name);
  Run(task, GetParam() == 0);
}

INSTANTIATE_TEST_SUITE_P(UserTasks, WizardUserTask, testing::Range(size_t{0}, UserTasks().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                           return TestName(UserTasks()[info.param].name);
                         });

// The rows of a list of the current page.
std::vector<std::u16string> RowsOf(HWND combo) {
  std::vector<std::u16string> rows;
  const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    WCHAR text[128] = {};
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    rows.push_back(reinterpret_cast<const char16_t*>(text));
  }
  return rows;
}

// The network type decides what the lists offer: no WPA and no "Auto" key
// index in an ad hoc network, a WPA choice going back to "[Choose an
// option]"; Next waits for the network name's first character.
TEST_F(WizardTasks, TheWirelessListsFollowTheNetworkTypeAndNextWaitsForAName) {
  ctx_->features = kFeatureWireless;
  ctx_->service.AddNetworkPrinter(u"192.0.2.9", u"0011223344AA", 0);
  ctx_->service.SelectPrinter(0, 1);
  Open(kPageWireless, false);
  EXPECT_FALSE(IsWindowEnabled(Item(2))) << "no name yet";
  TypeInto(1076, u"O");
  EXPECT_TRUE(IsWindowEnabled(Item(2))) << "the first character";
  const std::vector<std::u16string> all = {u"[Choose an option]", u"No Security", u"WEP", u"WPA-PSK-AES / WPA2-PSK-AES",
                                           u"WPA/WPA2 mixed TKIP/AES"};
  EXPECT_EQ(RowsOf(Item(1084)), all);
  Pick(1084, u"WPA/WPA2 mixed TKIP/AES");
  Click(1080);
  EXPECT_EQ(RowsOf(Item(1084)), (std::vector<std::u16string>{all[0], all[1], all[2]}));
  EXPECT_EQ(ui::TextOf(Item(1084)), u"[Choose an option]") << "the WPA choice is gone";
  Pick(1084, u"WEP");
  EXPECT_EQ(RowsOf(Item(1085)), (std::vector<std::u16string>{u"1", u"2", u"3", u"4"}));
  EXPECT_EQ(ui::TextOf(Item(1085)), u"1");
  Click(1079);
  EXPECT_EQ(RowsOf(Item(1085)), (std::vector<std::u16string>{u"Auto", u"1", u"2", u"3", u"4"}));
  EXPECT_EQ(ui::TextOf(Item(1084)), u"WEP") << "kept where it is offered";
  SendMessageW(Item(1076), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
  SendMessageW(Page(), WM_COMMAND, MAKEWPARAM(1076, EN_CHANGE), reinterpret_cast<LPARAM>(Item(1076)));
  ui::Pump();
  EXPECT_FALSE(IsWindowEnabled(Item(2))) << "the last character deleted";
}

// The fax page: the DRPD row only for the DRPD receive mode, and an empty
// header name and fax number pass.
TEST_F(WizardTasks, TheFaxPageTiesTheDrpdRowToItsModeAndTakesEmptyTexts) {
  ctx_->features = kFeatureFax;
  StartPrinter();
  ctx_->service.AddNetworkPrinter(address_, u"0080921A2B3C", 0);
  ctx_->service.SelectPrinter(0, 1);
  Open(kPageFax, false);
  EXPECT_FALSE(IsWindowEnabled(Item(1067))) << "the printer's receive mode is fax";
  Pick(1064, u"DRPD");
  EXPECT_TRUE(IsWindowEnabled(Item(1067)));
  Pick(1064, u"Telephone/Fax");
  EXPECT_FALSE(IsWindowEnabled(Item(1067)));
  TypeInto(1070, u"");
  SendMessageW(Item(1070), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
  SendMessageW(Item(1072), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
  Click(2);
  EXPECT_EQ(frame_->CurrentIndex(), kPageConfirm) << "no message stopped Next";
  EXPECT_EQ(ctx_->service.printers[0].fax.headerName, u"");
  EXPECT_EQ(ctx_->service.printers[0].fax.function, 1);
}

// A printer that takes its time over the settings check and the send: the
// window goes on answering (its timer messages come) while each runs.
class SlowLink : public PrinterLink {
 public:
  bool Query(const PrnInfoData&, const std::u16string&, std::vector<std::u16string>* lines) override {
    Sleep(600);
    lines->push_back(u"SETUP=ENABLE");
    return true;
  }
  bool SendJob(const PrnInfoData&, const std::u16string&) override {
    Sleep(600);
    return true;
  }
  bool QueryMap(const PrnInfoData&, const std::u16string&, PjlReplyMap*) override { return false; }
};
std::atomic<int> g_ticks{0};
void CALLBACK CountTick(HWND, UINT, UINT_PTR, DWORD) { ++g_ticks; }

TEST_F(WizardTasks, TheSettingsCheckAndTheSendLeaveTheWindowAnswering) {
  ctx_->features = kFeatureIp;
  ctx_->service.netLink = std::make_shared<SlowLink>();
  ctx_->service.AddNetworkPrinter(u"192.0.2.9", u"0011223344AA", 0);
  ctx_->service.SelectPrinter(0, 1);
  Open(kPageDefaultIp, false);
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, &CountTick);
  g_ticks = 0;
  EXPECT_EQ(frame_->CheckPrinterBeforeSend(), 1);
  EXPECT_GE(g_ticks.load(), 3) << "the window's messages waited for the printer";
  g_ticks = 0;
  EXPECT_EQ(frame_->SendWithRetry(), 1);
  EXPECT_GE(g_ticks.load(), 3) << "the window's messages waited for the printer";
  KillTimer(nullptr, timer);
  EXPECT_TRUE(IsWindowEnabled(frame_->m_hWnd)) << "the frame takes input again";
}

// The address dialog is a band across the middle of the wizard; a printer
// that answers as another model, or none that answers, is no supported
// printer, and only a text that is no address is an incorrect address.
TEST_F(WizardTasks, TheAddressDialogIsABandAndSaysWhyAnAddressIsRefused) {
  ctx_->features = kFeatureIp;
  StartPrinter();
  Open(kPagePrinters, false);
  const struct {
    const char* name;
    std::u16string address;
    std::vector<std::u16string> models;
    std::u16string message;
  } cases[] = {
      {"a printer of another model", address_, {u"1.3.6.1.4.1.52031.1.9999"}, u"This is not a supported printer."},
      {"nobody answers there", qvplat::FromUtf8(WizardLoopback()), {u"1.3.6.1.4.1.52031.1.7410"},
       u"This is not a supported printer."},
      {"no address", u"0.0.0.0", {u"1.3.6.1.4.1.52031.1.7410"}, u"Incorrect IP Address."},
  };
  RECT frame{};
  ::GetWindowRect(frame_->m_hWnd, &frame);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ctx_->settings.sysObjectIds = c.models;
    std::vector<std::u16string> messages;
    RECT band{};
    WhenModal([&] {
      HWND dialog = GetActiveWindow();
      ::GetWindowRect(dialog, &band);
      SetFocus(GetDlgItem(dialog, 1051));
      ui::Type(c.address);
      Answer(&messages);
      ui::Click(GetDlgItem(dialog, IDOK));
      ui::Click(GetDlgItem(dialog, IDCANCEL));
    });
    Click(1050);
    EXPECT_EQ(messages, std::vector<std::u16string>{c.message});
    EXPECT_EQ(band.bottom - band.top, 300);
    EXPECT_EQ(band.right - band.left, frame.right - frame.left);
    EXPECT_EQ(band.top, frame.top + 150);
    EXPECT_TRUE(ctx_->service.printers.empty());
  }
}

// The scan's row of the network the start named comes up chosen. A refresh
// the printer no longer answers shows none of the networks the scan before
// it found: the list is empty and the page says so.
TEST_F(WizardTasks, ARefreshThePrinterDoesNotAnswerKeepsNoNetworkOfTheScanBefore) {
  qvsim::SimulatorOptions options;
  options.accessPoints = {{"\"Office\"", "3", "1"}, {"Guests", "0", "2"}};
  StartPrinter(options);
  ctx_->features = kFeatureWireless;
  ctx_->options.ssid = u"Guests";
  ctx_->service.AddNetworkPrinter(address_, u"0080921A2B3C", 0);
  ctx_->service.SelectPrinter(0, 0);
  Open(kPageAccessPoints, false);
  HWND list = List(1114);
  for (int wait = 0; wait < 300 && ListView_GetItemCount(list) < 2; ++wait) {
    ui::Pump();
    Sleep(10);
  }
  ASSERT_EQ(ListView_GetItemCount(list), 2);
  EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 1);
  printer_.reset();
  std::vector<std::u16string> messages;
  Answer(&messages);
  SendMessageW(Page(), WM_COMMAND, MAKEWPARAM(1115, BN_CLICKED), reinterpret_cast<LPARAM>(Item(1115)));
  for (int wait = 0; wait < 300 && messages.empty(); ++wait) {
    ui::Pump();
    Sleep(10);
  }
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind(u"No Access Point found. Please check the printer status", 0), 0u)
      << qvplat::ToUtf8(messages[0]);
  EXPECT_EQ(ListView_GetItemCount(list), 0);
}

// Refresh on the printer list: the wait box stays up, whatever the user
// presses, until the search is done; it leaves the printers found with the
// first chosen. A search whose thread cannot be made shows no box and
// leaves the list as it was.
TEST_F(WizardTasks, ThePrinterSearchRunsBehindAWaitBoxTheUserCannotClose) {
  const struct {
    const char* name;
    bool refuse;
    const char16_t* mac;  // the one printer listed after the refresh
  } cases[] = {
      {"the search finds the printer", false, u"0080921A2B3C"},
      {"no thread for the search", true, u"0011223344AA"},
  };
  StartPrinter();
  const char* out = std::getenv("QV_SCREENSHOT_DIR");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetContext();
    HeldSearches searches(*ctx_);
    searches.refuse = c.refuse;
    ctx_->service.AddNetworkPrinter(u"192.0.2.7", u"0011223344AA", 0);
    Open(kPagePrinters, false);
    HWND list = List(1048);
    ASSERT_EQ(ListView_GetItemCount(list), 1);
    DialogsMade dialogs;
    struct Seen {
      bool up = false, active = false, afterKeys = false;
      std::u16string text;
      RECT rect{};
    } seen;
    WhenModal([&] {
      if (dialogs.made.empty()) return;
      HWND box = dialogs.made.front().hwnd;
      seen.up = IsWindowVisible(box) && IsWindowEnabled(box) && !IsWindowEnabled(Page());
      seen.active = GetActiveWindow() == box;
      seen.text = ui::TextOf(GetDlgItem(box, 1103));
      GetWindowRect(box, &seen.rect);
      if (out) {
        qvplat::WriteWindowPng(frame_->m_hWnd, std::string(out) + "/actool_wait_page.png");
        qvplat::WriteWindowPng(box, std::string(out) + "/actool_wait_box.png");
      }
      // Esc, Alt+F4, Enter and the close command, through the box's own
      // message loop as the user's keys go.
      constexpr LPARAM kAlt = 1 | (1 << 29);
      PostMessageW(box, WM_KEYDOWN, VK_ESCAPE, 1);
      PostMessageW(box, WM_KEYUP, VK_ESCAPE, 1);
      PostMessageW(box, WM_SYSKEYDOWN, VK_MENU, kAlt);
      PostMessageW(box, WM_SYSKEYDOWN, VK_F4, kAlt);
      PostMessageW(box, WM_KEYDOWN, VK_RETURN, 1);
      PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
      // Run once they were taken: a box they closed is gone by then.
      WhenModal([&, box] {
        seen.afterKeys = IsWindow(box) && IsWindowVisible(box);
        searches.Release();
      });
    });
    Click(1049);
    if (c.refuse) {
      EXPECT_TRUE(dialogs.made.empty());
      g_answers.clear();
    } else {
      ASSERT_EQ(dialogs.made.size(), 1u);
      EXPECT_TRUE(seen.up);
      EXPECT_TRUE(seen.active) << "the keys went to the box";
      EXPECT_EQ(seen.text, u"Searching for printer. Please wait.");
      EXPECT_EQ(seen.rect.right - seen.rect.left, 828);
      EXPECT_EQ(seen.rect.bottom - seen.rect.top, 105);
      EXPECT_TRUE(seen.afterKeys) << "Esc, Alt+F4, Enter and the close command leave the box up";
      EXPECT_FALSE(IsWindow(dialogs.made.front().hwnd));
      EXPECT_TRUE(IsWindowEnabled(frame_->m_hWnd));
    }
    ASSERT_EQ(ctx_->service.printers.size(), 1u);
    EXPECT_EQ(ctx_->service.printers[0].macAddress, c.mac);
    ASSERT_EQ(ListView_GetItemCount(list), 1);
    EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 0);
  }
}

// The IPv6 box can be chosen only for a printer of both addresses, and its
// state becomes the printer's on Next; a search, even one that cannot run,
// takes the choice away until a row is chosen again.
TEST_F(WizardTasks, TheIpv6BoxIsOfferedOnlyForAPrinterWithBothAddresses) {
  const struct {
    const char* name;
    const char16_t *ipv4, *ipv6;
    bool offered;
    bool tick;      // the user ticks the box before Next
    int16_t before, after;  // the record's IPv6-addressed flag
  } cases[] = {
      {"both addresses, ticked", u"192.0.2.7", u"2001:db8::7", true, true, 0, 1},
      {"both addresses, left clear", u"192.0.2.7", u"2001:db8::7", true, false, 1, 0},
      {"IPv4 only", u"192.0.2.7", u"", false, false, 0, 0},
      {"IPv6 only", u"", u"2001:db8::7", false, false, 1, 1},
  };
  const char* out = std::getenv("QV_SCREENSHOT_DIR");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetContext();
    ctx_->features = kFeatureIp;
    ctx_->service.AddNetworkPrinter(u"192.0.2.9", u"0011223344AA", 0);
    auto& record = ctx_->service.printers[0];
    record.ipv4Address = c.ipv4;
    record.ipv6Address = c.ipv6;
    record.ipv6Addressed = c.before;
    Open(kPagePrinters, false);
    EXPECT_EQ(IsWindowEnabled(Item(1105)) != FALSE, c.offered);
    EXPECT_EQ(GetFocus(), Item(2)) << "printers listed: the focus is on Next";
    EXPECT_EQ(frame_->FocusControl(), 2u);
    EXPECT_EQ(frame_->focusRequest, 0);
    if (c.tick) Click(1105);
    if (out && c.offered && c.tick)
      qvplat::WriteWindowPng(frame_->m_hWnd, std::string(out) + "/actool_printers_ipv6.png");
    if (c.offered) {
      // A search that cannot run leaves the row but not the choice.
      HeldSearches searches(*ctx_);
      searches.refuse = true;
      Click(1049);
      EXPECT_FALSE(IsWindowEnabled(Item(1105)));
      ListView_SetItemState(List(1048), 0, 0, LVIS_SELECTED | LVIS_FOCUSED);
      ListView_SetItemState(List(1048), 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      EXPECT_TRUE(IsWindowEnabled(Item(1105))) << "choosing the row again offers it";
    }
    Click(2);
    ASSERT_EQ(frame_->CurrentIndex(), kPageDefaultIp);
    EXPECT_EQ(ctx_->service.printers[0].ipv6Addressed, c.after);
    EXPECT_EQ(ctx_->service.printers[0].selected, 1);
  }
}

// Next with nothing to take: an empty list tells the user to search again
// or type the address, a list without a chosen row asks for one; the page
// stays, dimmed while the message is up, and the focus goes to Refresh.
TEST_F(WizardTasks, NextWithoutAPrinterSaysWhatIsMissingAndPointsAtRefresh) {
  const struct {
    const char* name;
    bool listed;
    UINT shownFocus;  // where the showing put the focus
    const char16_t* message;
  } cases[] = {
      {"no printer found", false, 1050,
       u"Check the printer connection status and click the Refresh button. \nIf the connection spans a subnet, click "
       u"\"Enter IP Address\" link to add the IP address of the printer."},
      {"no row chosen", true, 2, u"Select the printer."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetContext();
    ctx_->features = kFeatureIp;
    if (c.listed) ctx_->service.AddNetworkPrinter(u"192.0.2.9", u"0011223344AA", 0);
    Open(kPagePrinters, false);
    EXPECT_EQ(GetFocus(), Item(static_cast<int>(c.shownFocus)));
    EXPECT_EQ(frame_->FocusControl(), c.shownFocus);
    EXPECT_FALSE(IsWindowEnabled(Item(1105)) && !c.listed);
    if (c.listed) ListView_SetItemState(List(1048), 0, 0, LVIS_SELECTED);
    std::vector<std::u16string> messages;
    bool dimmed = false;
    testing::AssertionResult once = testing::AssertionFailure() << "no message";
    WhenModal([&] {
      dimmed = frame_->GetCurrentPage()->OverlayShown() && frame_->OverlayShown();
      HWND box = GetActiveWindow();
      once = DimmedOnce(frame_->m_hWnd);
      messages.push_back(DetailOf(box));
      ui::Click(GetDlgItem(box, IDOK));
    });
    Click(2);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], c.message);
    EXPECT_TRUE(dimmed);
    EXPECT_TRUE(once);
    EXPECT_FALSE(frame_->OverlayShown());
    EXPECT_EQ(frame_->CurrentIndex(), kPagePrinters);
    EXPECT_EQ(GetFocus(), Item(1049));
    EXPECT_EQ(frame_->focusRequest, 1) << "Next asked the next page to place its focus";
    for (const auto& p : ctx_->service.printers) EXPECT_EQ(p.selected, 0);
  }
  // The cancel question answered with Return: the focus goes back to the
  // control the page named.
  WhenModal([] { ui::Click(GetDlgItem(GetActiveWindow(), IDOK)); });
  frame_->OnCancel();
  EXPECT_FALSE(frame_->Ended());
  EXPECT_EQ(GetFocus(), Item(2));
}

// The connection-method page names the flow by the one function set up,
// or as a whole for several, and starts afresh at "Yes" when the welcome
// page's choice changed since it was last shown.
TEST_F(WizardRun, TheMethodPageNamesTheFlowAndStartsAgainForAnotherChoice) {
  const struct {
    unsigned features;
    const char16_t* title;
  } cases[] = {
      {kFeatureIp | kFeaturePanel, u"Change IP Configuration"},
      {kFeatureWireless, u"Change Wi-Fi Configuration"},
      {kFeatureFax, u"Change Fax Configuration"},
      {kFeatureIp | kFeatureFax, u"Configure Printer"},
      {kFeaturePanel, u"Configure Printer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(qvplat::ToUtf8(c.title));
    ResetContext();
    ctx_->features = c.features;
    ctx_->raiseOnShow = 1;
    Open(kPageMethod, false);
    EXPECT_EQ(ui::TextOf(Item(1004)), c.title);
    EXPECT_EQ(GetFocus(), Item(1042));
  }
  // "No" stays chosen across a return with the same choice, not another.
  CTemplateDlg* page = frame_->GetCurrentPage();
  page->SetChecked(1042, false);
  page->SetChecked(1043, true);
  ASSERT_NE(frame_->ShowPage(kPageWelcome), -1);
  ASSERT_NE(frame_->ShowPage(kPageMethod), -1);
  EXPECT_TRUE(page->Checked(1043));
  EXPECT_EQ(GetFocus(), Item(1043));
  frame_->welcomeChoice = 2;
  ASSERT_NE(frame_->ShowPage(kPageWelcome), -1);
  ASSERT_NE(frame_->ShowPage(kPageMethod), -1);
  EXPECT_TRUE(page->Checked(1042));
  EXPECT_FALSE(page->Checked(1043));
  // Tab goes round the radio button last left, Next and Back; the space key
  // chooses no radio button.
  auto key = [&](UINT message, WPARAM vk) {
    MSG m{GetFocus(), message, vk, 1, 0, {}};
    return page->PreTranslateMessage(&m);
  };
  Click(1043);
  EXPECT_TRUE(key(WM_KEYDOWN, VK_SPACE));
  EXPECT_TRUE(key(WM_CHAR, u' '));
  std::vector<HWND> round;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(key(WM_KEYDOWN, VK_TAB));
    round.push_back(GetFocus());
  }
  EXPECT_EQ(round, (std::vector<HWND>{Item(2), Item(1), Item(1043)}));
  Click(1042);
  EXPECT_EQ(ctx_->raiseOnShow, 1);
  Click(2);
  EXPECT_EQ(ctx_->raiseOnShow, 0);
  EXPECT_EQ(frame_->CurrentIndex(), kPagePrinters);
}

// Input as the tool's message loop delivers it: the windows' pre-translation
// first, then the window procedure.
void Deliver(HWND target, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG m{target, message, wParam, lParam, 0, {}};
  if (!CWnd::WalkPreTranslateTree(nullptr, &m)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  ui::Pump();
}

// The control a click or Tab left with the focus has it again when the
// wizard comes back: after another window was active, after a minimise by
// the system menu or by the caption button. A control the page does not
// have leaves the focus where the page keeps it.
TEST_F(WizardRun, TheWizardGivesTheFocusBackToTheControlLastClickedOrTabbedTo) {
  enum Back { kActivate, kSystemMinimise, kCaptionMinimise };
  const struct {
    const char* name;
    int page;
    bool tab;     // Tab from the control, else a click on it
    int control;  // clicked, or where the Tab starts
    int moved;    // where the page's own code then puts the focus
    Back back;
    UINT saved;   // 0: the id the click or Tab recorded
  } cases[] = {
      {"click, other window", kPageMethod, false, 1043, 2, kActivate, 0},
      {"click, system minimise", kPageMethod, false, 1042, 1, kSystemMinimise, 0},
      {"click, caption minimise", kPageMethod, false, 1043, 2, kCaptionMinimise, 0},
      {"the page's own Tab, other window", kPageMethod, true, 1043, 1043, kActivate, 0},
      {"dialog Tab, system minimise", kPageIp, true, 1020, 1020, kSystemMinimise, 0},
      {"dialog Tab, caption minimise", kPageIp, true, 1022, 1022, kCaptionMinimise, 0},
      {"an id the page lacks", kPageMethod, false, 1043, 2, kActivate, 9999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetContext();
    ctx_->features = kFeatureIp;
    Open(c.page, false);
    ASSERT_EQ(GetActiveWindow(), frame_->m_hWnd);
    HWND control = Item(c.control);
    ASSERT_NE(control, nullptr);
    if (c.tab) {
      SetFocus(control);
      Deliver(control, WM_KEYDOWN, VK_TAB, 1);
      Deliver(GetFocus(), WM_KEYUP, VK_TAB, 0xC0000001);
      ASSERT_NE(GetFocus(), control) << "the Tab moved the focus";
    } else {
      RECT r{};
      GetClientRect(control, &r);
      const LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
      Deliver(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
      Deliver(control, WM_LBUTTONUP, 0, at);
      ASSERT_EQ(GetFocus(), control);
    }
    HWND recorded = GetFocus();
    EXPECT_EQ(frame_->FocusControl(), static_cast<UINT>(GetDlgCtrlID(recorded)));
    if (c.saved) frame_->SetFocusControl(c.saved);
    SetFocus(Item(c.moved));
    if (c.back == kActivate) {
      SetActiveWindow(nullptr);
      SetActiveWindow(frame_->m_hWnd);
    } else {
      if (c.back == kSystemMinimise) frame_->SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
      else ui::Click(GetDlgItem(frame_->m_hWnd, static_cast<int>(UXStyle::kMinimizeButtonId)));
      EXPECT_TRUE(IsIconic(frame_->m_hWnd));
      EXPECT_TRUE(frame_->Minimised());
      EXPECT_NE(GetActiveWindow(), frame_->m_hWnd);
      frame_->ShowWindow(SW_RESTORE);
      EXPECT_FALSE(frame_->Minimised());
    }
    ui::Pump();
    EXPECT_EQ(GetActiveWindow(), frame_->m_hWnd);
    EXPECT_EQ(GetFocus(), c.saved ? Item(c.moved) : recorded);
  }
}

// A list page records no click (its clicks go to the list) and takes the
// focus back on its first input after the frame's activation, once.
TEST_F(WizardRun, AListPageTakesItsFocusBackOnTheFirstInputAfterTheFrameIsActivated) {
  ctx_->features = kFeatureIp;
  ctx_->service.AddNetworkPrinter(u"192.0.2.9", u"0011223344AA", 0);
  Open(kPagePrinters, false);
  SetActiveWindow(Page());
  Deliver(GetFocus(), WM_KEYDOWN, VK_TAB, 1);
  Deliver(GetFocus(), WM_KEYUP, VK_TAB, 0xC0000001);
  HWND recorded = GetFocus();
  ASSERT_NE(recorded, nullptr);
  const UINT id = frame_->FocusControl();
  EXPECT_EQ(Item(static_cast<int>(id)), recorded);
  HWND list = List(1048);
  RECT r{};
  GetClientRect(list, &r);
  const LPARAM at = MAKELPARAM(r.right / 2, 5);
  Deliver(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
  Deliver(list, WM_LBUTTONUP, 0, at);
  ASSERT_EQ(GetFocus(), list);
  EXPECT_EQ(frame_->FocusControl(), id) << "a click on a list page is not recorded";
  SetActiveWindow(frame_->m_hWnd);
  EXPECT_EQ(GetFocus(), list) << "nothing moves on the activation itself";
  Deliver(list, WM_MOUSEMOVE, 0, at);
  EXPECT_EQ(GetFocus(), recorded);
  SetFocus(list);
  Deliver(list, WM_MOUSEMOVE, 0, at);
  EXPECT_EQ(GetFocus(), list) << "only the first input after the activation";
}

// The completion page's texts by how the printer is reached and the one
// function set up (the panel language aside); another printer is offered
// for a network printer only.
TEST_F(WizardRun, TheCompletionPageSaysWhatToDoNextForTheConnectionAndFunction) {
  const std::u16string done = u"Quorvel has finished configuring your printer.",
                       report = done + u"\r\n\r\n\r\n\r\nPrint \"Printer Setting Report\" a few minutes after your "
                                       u"printer restarts.",
                       wifi = u"The Wi-Fi setting is configured successfully when Wi-Fi Status is shown on the printer.";
  const struct {
    const char* name;
    int connectKind;
    unsigned features;
    int raised;
    std::u16string first, second;
    bool another;
  } cases[] = {
      {"USB fax", kConnectKindUsb, kFeatureFax, 0, done, u"", false},
      {"USB IP", kConnectKindUsb, kFeatureIp | kFeaturePanel, 0, report,
       u"\r\n\r\n\r\nYou may disconnect the USB cable used for printer configuration.", false},
      {"USB wireless", kConnectKindUsb, kFeatureWireless, 0, report, wifi, false},
      {"network fax", kConnectKindNetwork, kFeatureFax, 0, done, u"", true},
      {"network IP", kConnectKindNetwork, kFeatureIp | kFeaturePanel, 0, report, u"", true},
      {"network wireless", kConnectKindNetwork, kFeatureWireless, 0, report,
       wifi + u"\r\n\r\n\r\nIf you are done with the wireless configuration, disconnect the Ethernet cable from the "
              u"printer and restart the printer now.",
       true},
      {"network IP and fax", kConnectKindNetwork, kFeatureIp | kFeatureFax, 0, done, u"", false},
      {"brought to the front by the installer", kConnectKindNetwork, kFeatureIp, 1, report, wifi, false},
  };
  const char* out = std::getenv("QV_SCREENSHOT_DIR");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetContext();
    ctx_->connectKind = c.connectKind;
    ctx_->features = c.features;
    ctx_->raiseOnShow = c.raised;
    Open(kPageComplete, false);
    EXPECT_EQ(ui::TextOf(Item(1092)), c.first);
    EXPECT_EQ(ui::TextOf(Item(1102)), c.second);
    EXPECT_EQ(IsWindowVisible(Item(1093)) != FALSE, c.another);
    EXPECT_FALSE(IsWindowVisible(Item(1094)));
    EXPECT_EQ(GetFocus(), Item(2));
    EXPECT_EQ(frame_->confirmCancel, 0) << "Cancel ends the tool without asking";
    EXPECT_EQ(ctx_->features, c.features) << "the panel language is put back";
    if (out && c.connectKind == kConnectKindNetwork && c.features == kFeatureWireless)
      qvplat::WriteWindowPng(frame_->m_hWnd, std::string(out) + "/actool_complete_wireless.png");
  }
}

// A printer typed into the address dialog goes straight to its settings
// and is never listed: left with Back, it is gone from the records.
TEST_F(WizardTasks, ATypedPrinterLeftWithBackIsGoneFromTheList) {
  StartPrinter();
  ctx_->features = kFeatureIp;
  ctx_->backButton = 0;
  Open(kPagePrinters, false);
  EXPECT_TRUE(IsWindowVisible(Item(1))) << "Back leads to the installer";
  bool dimmed = false;
  WhenModal([&] {
    dimmed = frame_->PageAt(kPagePrinters)->OverlayShown() && frame_->OverlayShown();
    HWND dialog = GetActiveWindow();
    SetFocus(GetDlgItem(dialog, 1051));
    ui::Type(address_);
    ui::Click(GetDlgItem(dialog, IDOK));
  });
  Click(1050);
  EXPECT_TRUE(dimmed) << "the page and the frame behind the dialog";
  EXPECT_FALSE(frame_->OverlayShown());
  ASSERT_EQ(frame_->CurrentIndex(), kPageDefaultIp);
  ASSERT_EQ(ctx_->service.printers.size(), 1u);
  EXPECT_EQ(ctx_->service.printers[0].selected, 1);
  ASSERT_GE(frame_->Back(), 0);
  ui::Pump();
  ASSERT_EQ(frame_->CurrentIndex(), kPagePrinters);
  EXPECT_TRUE(ctx_->service.printers.empty());
  EXPECT_EQ(ListView_GetItemCount(List(1048)), 0);
}

// Configuring another printer takes the one just configured out of the
// list for the rest of the run: the list comes back without a search, and
// a search that finds that printer again (its MAC in another case) leaves
// it out.
TEST_F(WizardTasks, APrinterConfiguredInTheRunIsNotListedAgain) {
  StartPrinter();
  ctx_->features = kFeatureIp;
  ctx_->service.AddNetworkPrinter(address_, u"0080921A2B3C", 0);
  ctx_->service.AddNetworkPrinter(u"192.0.2.9", u"0011223344AA", 0);
  ctx_->service.SelectPrinter(0, 0);
  ctx_->service.printers[0].ip.mask = 0xFFFFFF00;
  Open(kPageComplete, false);
  int searches = 0;
  const auto makeThread = ctx_->createSearchThread;
  ctx_->createSearchThread = [&](LPTHREAD_START_ROUTINE, LPVOID) -> HANDLE { return ++searches, nullptr; };
  Click(1093);
  ASSERT_EQ(frame_->CurrentIndex(), kPagePrinters);
  EXPECT_EQ(searches, 0) << "refilled from the records, no search";
  ASSERT_EQ(ctx_->service.printers.size(), 1u);
  EXPECT_EQ(ctx_->service.printers[0].macAddress, u"0011223344AA");
  EXPECT_EQ(ListView_GetItemCount(List(1048)), 1);
  EXPECT_EQ(ctx_->pageTexts, std::vector<std::u16string>{u"0080921A2B3C"});
  EXPECT_EQ(ctx_->service.working.ip.mask, 0xFFFFFF00u) << "the next printer starts from the settings sent";
  EXPECT_EQ(ctx_->backButton, 0);
  // Back on the completion page without a new send removes nothing more.
  ASSERT_EQ(frame_->ShowPage(kPageComplete), kPagePrinters);
  Click(1093);
  EXPECT_EQ(ctx_->service.printers.size(), 1u);
  EXPECT_EQ(ctx_->pageTexts.size(), 1u);
  // The next printer takes those settings with it.
  Click(2);
  ASSERT_EQ(frame_->CurrentIndex(), kPageDefaultIp);
  EXPECT_EQ(ctx_->service.printers[0].ip.mask, 0xFFFFFF00u);
  ASSERT_NE(frame_->ShowPage(kPagePrinters), -1);
  ctx_->pageTexts = {u"0080921a2b3c"};
  ctx_->createSearchThread = makeThread;
  Click(1049);
  EXPECT_TRUE(ctx_->service.printers.empty()) << "the simulator answered and was left out";
  EXPECT_EQ(ListView_GetItemCount(List(1048)), 0);
  EXPECT_FALSE(IsWindowEnabled(Item(1105)));
}

// Each showing of the access-point page scans anew, behind the wait box and
// with the desktop's input held until the result is in.
TEST_F(WizardTasks, TheAccessPointPageScansEachTimeItIsShown) {
  qvsim::SimulatorOptions options;
  options.accessPoints = {{"\"Office\"", "3", "1"}, {"Guests", "0", "2"}};
  StartPrinter(options);
  ctx_->features = kFeatureWireless;
  ctx_->service.AddNetworkPrinter(address_, u"0080921A2B3C", 0);
  ctx_->service.SelectPrinter(0, 0);
  auto scans = [this] {
    int n = 0;
    for (const auto& line : printer_->PjlLines()) n += line == "@PJL IWAWLSERCHRESULTGET";
    return n;
  };
  DialogsMade dialogs;
  Open(kPageAccessPoints, false);
  ASSERT_EQ(frame_->ShowPage(kPageWireless), kPageAccessPoints);
  ui::Pump();
  ASSERT_GE(frame_->Back(), 0);
  ui::Pump();
  ASSERT_EQ(frame_->CurrentIndex(), kPageAccessPoints);
  EXPECT_EQ(scans(), 2);
  // The pages live as long as the frame; the boxes were made and have gone.
  std::vector<DialogsMade::Made> boxes;
  for (const auto& made : dialogs.made)
    if (!IsWindow(made.hwnd)) boxes.push_back(made);
  ASSERT_EQ(boxes.size(), 2u);
  for (const auto& box : boxes) EXPECT_TRUE(box.inputHeld);
  EXPECT_FALSE(DesktopInputBlocked());
  EXPECT_EQ(ListView_GetItemCount(List(1114)), 2);
}

TEST_F(WizardRun, ThePageHistorySkipsTransitPagesAndRefusesPagesOutsideTheTable) {
  ctx_->features = kFeatureIp;
  Open(kPageMethod, false);
  EXPECT_EQ(frame_->ShowPage(kPageCount), -1);
  EXPECT_EQ(frame_->CurrentIndex(), kPageMethod);
  EXPECT_EQ(frame_->ShowPage(kPageConnectUsb), kPageMethod);
  EXPECT_EQ(frame_->ShowPage(kPageDefaultIp), kPageConnectUsb);
  EXPECT_EQ(frame_->ShowPage(kPageDefaultIp), kPageDefaultIp) << "showing again";
  EXPECT_EQ(frame_->History(), (std::vector<int>{kPageMethod, kPageConnectUsb}));
  EXPECT_EQ(frame_->Back(), kPageMethod) << "the cable page is passed over";
  EXPECT_EQ(frame_->Back(), -1);
  EXPECT_TRUE(IsWindowVisible(Page()));
}

// What a person would see cut or covered on a page: a label whose wrapped
// text needs more height than it has, a radio button or check box whose
// caption runs past its box, and controls that lie over one another.
std::vector<std::string> CutOrCovered(HWND page) {
  std::vector<std::string> found;
  struct Shown {
    HWND hwnd;
    RECT rect;     // what it shows: a label's text, another control's box
    RECT painted;  // what it paints over: a skinned label fills its whole box
  };
  std::vector<Shown> shown;
  for (HWND c = GetWindow(page, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!IsWindowVisible(c)) continue;
    const std::u16string text = ui::TextOf(c);
    RECT r{};
    GetWindowRect(c, &r);
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
    const std::string name = std::to_string(GetDlgCtrlID(c)) + " \"" + qvplat::ToUtf8(text) + "\"";
    char16_t kind[32] = {};
    GetClassNameW(c, kind, 32);
    if (qvplat::EqualNoCase(kind, u"Button") && (GetWindowLongW(c, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX) continue;
    if (qvplat::EqualNoCase(kind, u"ComboBox")) {
      // Every choice fits the closed box's field, left of its arrow.
      HDC dc = GetDC(c);
      HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(c, WM_GETFONT, 0, 0)));
      RECT client{};
      GetClientRect(c, &client);
      const int count = static_cast<int>(SendMessageW(c, CB_GETCOUNT, 0, 0));
      for (int item = 0; item < count; ++item) {
        char16_t choice[256] = {};
        if (SendMessageW(c, CB_GETLBTEXTLEN, item, 0) >= 255) continue;
        SendMessageW(c, CB_GETLBTEXT, item, reinterpret_cast<LPARAM>(choice));
        SIZE size{};
        GetTextExtentPoint32W(dc, choice, static_cast<int>(std::u16string(choice).size()), &size);
        if (size.cx > client.right - 24)
          found.push_back(std::to_string(GetDlgCtrlID(c)) + " choice \"" + qvplat::ToUtf8(choice) + "\" needs " +
                          std::to_string(size.cx) + ", has " + std::to_string(client.right - 24));
      }
      SelectObject(dc, old);
      ReleaseDC(c, dc);
    }
    if (text.empty()) {
      shown.push_back({c, r, r});
      continue;
    }
    const RECT box = r;
    auto* label = dynamic_cast<UXStyle::CUXStaticText*>(CWnd::FromHandlePermanent(c));
    HFONT made = label ? CreateFontIndirectW(&label->LogFont()) : nullptr;
    HFONT font = made ? made : reinterpret_cast<HFONT>(SendMessageW(c, WM_GETFONT, 0, 0));
    HDC dc = GetDC(c);
    HGDIOBJ old = SelectObject(dc, font);
    RECT client{};
    GetClientRect(c, &client);
    if (label) {
      std::u16string plain = text;
      plain.erase(std::remove(plain.begin(), plain.end(), u'&'), plain.end());
      RECT need{0, 0, client.right, 0};
      DrawTextW(dc, plain.c_str(), -1, &need, DT_CALCRECT | DT_WORDBREAK);
      if (need.bottom > client.bottom + 2 || need.right > client.right)
        found.push_back(name + " needs " + std::to_string(need.right) + "x" + std::to_string(need.bottom) + ", has " +
                        std::to_string(client.right) + "x" + std::to_string(client.bottom));
      // A label covers what its text takes, not its whole box.
      r.right = std::min(r.right, r.left + need.right);
      r.bottom = std::min(r.bottom, r.top + need.bottom);
    }
    shown.push_back({c, r, box});
    SelectObject(dc, old);
    ReleaseDC(c, dc);
    if (made) DeleteObject(made);
  }
  for (size_t a = 0; a < shown.size(); ++a)
    for (size_t b = a + 1; b < shown.size(); ++b) {
      RECT both{};
      if (!IntersectRect(&both, &shown[a].rect, &shown[b].rect) &&
          !IntersectRect(&both, &shown[a].rect, &shown[b].painted) &&
          !IntersectRect(&both, &shown[a].painted, &shown[b].rect))
        continue;
      found.push_back(std::to_string(GetDlgCtrlID(shown[a].hwnd)) + " and " + std::to_string(GetDlgCtrlID(shown[b].hwnd)) +
                      " overlap");
    }
  return found;
}

// Every page in the frame, with a printer chosen so that the pages have
// something to show.
TEST_F(WizardRun, EveryPageRenders) {
  qvsim::SimulatorOptions options;
  options.accessPoints = {{"\"Office\"", "3", "1"}, {"Guests", "0", "2"}, {"Lab", "1", "3"}};
  // More than the list shows at once, so that it scrolls.
  for (const char* name : {"Hall", "Stairs", "Roof", "Cellar", "Annex", "Garden"})
    options.accessPoints.push_back({name, "6", std::to_string(options.accessPoints.size() % 3 + 1)});
  StartPrinter(options);
  ctx_->features = kFeatureIp | kFeatureWireless | kFeatureFax | kFeaturePanel;
  ctx_->service.AddNetworkPrinter(address_, u"0080921A2B3C", 0);
  ctx_->service.snmpPort = 0;
  ctx_->service.SelectPrinter(0, 0);
  ctx_->service.printers[0].wireless.ssid = u"Office";
  ctx_->service.printers[0].wireless.security = 3;
  ctx_->service.printers[0].wireless.passphrase = u"secret passphrase";
  ctx_->service.printers[0].fax.country = 244;
  Open(kPageWelcome, false);
  const char* out = std::getenv("QV_SCREENSHOT_DIR");
  for (int i = 0; i < kPageCount; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(frame_->ShowPage(i), -1);
    // The checking pages' workers would move on: they are looked at as they
    // come up.
    if (i != kPageCheckWireless && i != kPageCheckIp) ui::Pump();
    CTemplateDlg* page = frame_->GetCurrentPage();
    if (i == kPageAccessPoints) {
      // The scan's networks with their signals' pictures: good, acceptable, low.
      HWND list = List(1114);
      EXPECT_NE(UXStyle::CUXSkinScrollWnd::FrameOf(list), nullptr) << "its scroll bars are the skin's";
      for (int wait = 0; wait < 300 && ListView_GetItemCount(list) < 9; ++wait) {
        ui::Pump();
        Sleep(10);
      }
      ASSERT_EQ(ListView_GetItemCount(list), 9);
      for (int row = 0; row < 9; ++row) {
        LVITEMW item{};
        item.mask = LVIF_IMAGE;
        item.iItem = row;
        item.iSubItem = 2;
        ASSERT_TRUE(ListView_GetItem(list, &item));
        EXPECT_EQ(item.iImage, row % 3);
      }
      ui::Pump();  // the skinned bar follows the list's rows
    }
    EXPECT_EQ(ui::TextOf(GetDlgItem(page->m_hWnd, 1005)), u"P7410 Printer Setting Utility");
    RECT r{};
    GetWindowRect(page->m_hWnd, &r);
    EXPECT_EQ(r.right - r.left, 1024);
    // The cable and line pages show their picture where the layout puts it.
    static const struct {
      int page;
      int control, x, y;
    } pictures[] = {{kPageConnectUsb, 1173, 316, 247}, {kPageDisconnect, 1172, 322, 238}, {kPageConnectLan, 1171, 322, 238},
                    {kPagePullOutUsb, 1161, 322, 238}, {kPageTelephone, 1171, 317, 240}};
    for (const auto& picture : pictures) {
      if (picture.page != i) continue;
      HWND control = GetDlgItem(page->m_hWnd, picture.control);
      ASSERT_NE(control, nullptr);
      EXPECT_TRUE(IsWindowVisible(control));
      RECT at{};
      GetWindowRect(control, &at);
      MapWindowPoints(nullptr, page->m_hWnd, reinterpret_cast<POINT*>(&at), 2);
      EXPECT_EQ((std::vector<LONG>{at.left, at.top, at.right - at.left, at.bottom - at.top}),
                (std::vector<LONG>{picture.x, picture.y, 360, 248}));
      BITMAP bm{};
      auto bitmap = reinterpret_cast<HGDIOBJ>(SendMessageW(control, STM_GETIMAGE, IMAGE_BITMAP, 0));
      ASSERT_EQ(GetObjectW(bitmap, sizeof bm, &bm), static_cast<int>(sizeof bm));
      EXPECT_EQ(bm.bmWidth, 360);
      EXPECT_EQ(bm.bmHeight, 248);
    }
    for (const std::string& problem : CutOrCovered(page->m_hWnd)) ADD_FAILURE() << "page " << i << ": " << problem;
    // A link looks like one before the pointer ever rests on it.
    for (HWND child = GetWindow(page->m_hWnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      const UINT id = static_cast<UINT>(GetDlgCtrlID(child));
      if (auto* link = page->Item<UXStyle::CUXHyperLink>(id); link && IsWindowVisible(child)) {
        EXPECT_EQ(link->TextColour(), RGB(42, 172, 233)) << "link " << id;
      }
    }
    // The network cable page has no words of its own, none of a wireless run.
    if (i == kPageConnectLan) { EXPECT_EQ(ui::TextOf(GetDlgItem(page->m_hWnd, 1003)), u""); }
    // Shown after the page before, it shows what drawing it afresh shows.
    if (i != kPageCheckWireless && i != kPageCheckIp && (page->GetStyle() & WS_CHILD)) {
      EXPECT_EQ(ui::PixelsUnlikeRedrawn(frame_->m_hWnd), 0) << "page " << i;
    }
    if (out) {
      const bool popup = !(page->GetStyle() & WS_CHILD);
      qvplat::WriteWindowPng(popup ? page->m_hWnd : frame_->m_hWnd,
                             std::string(out) + "/actool_page_" + std::to_string(i) + ".png");
    }
  }
  // The help buttons of the wireless and fax pages each carry a guide.
  for (const auto& [index, buttons] : std::vector<std::pair<int, std::vector<UINT>>>{
           {kPageWireless, {1077, 1081, 1089}},
           {kPageFixedSsid, {1081, 1089}},
           {kPageFax, {1056, 1059, 1062, 1065, 1068, 1071, 1074}}}) {
    CTemplateDlg* page = frame_->PageAt(index);
    ASSERT_NE(page, nullptr);
    for (UINT b : buttons) {
      SCOPED_TRACE(b);
      UXStyle::CUXToolTip* tip = page->HelpTipOf(b);
      ASSERT_NE(tip, nullptr);
      const auto* tools = tip->ToolsOf(GetDlgItem(page->m_hWnd, static_cast<int>(b)));
      ASSERT_NE(tools, nullptr);
      EXPECT_NE(std::u16string(tools->front().text.GetString()).find(u"Did you know..."), std::u16string::npos);
    }
  }
  EXPECT_EQ(frame_->PageAt(kPageFixedSsid)->HelpTipOf(1077), nullptr) << "a given network name has no help";
  // Every page in German and Japanese too, each in its own face and texts.
  for (const LANGID language : {LANGID{1031}, LANGID{1041}}) {
    SCOPED_TRACE(language);
    frame_.reset();
    ctx_->uiLanguage = language;
    Open(kPageWelcome, false);
    EXPECT_EQ(frame_->Language(), language);
    for (int i = 0; i < kPageCount; ++i) {
      ASSERT_NE(frame_->ShowPage(i), -1);
      if (i != kPageCheckWireless && i != kPageCheckIp) ui::Pump();
      CTemplateDlg* page = frame_->GetCurrentPage();
      EXPECT_NE(ui::TextOf(GetDlgItem(page->m_hWnd, 1005)), u"") << "page " << i;
      for (const std::string& problem : CutOrCovered(page->m_hWnd)) ADD_FAILURE() << "page " << i << ": " << problem;
      // The fax page's choices are the language's words too.
      if (i == kPageFax) {
        const std::vector<std::u16string> patterns = RowsOf(GetDlgItem(page->m_hWnd, 1067));
        ASSERT_FALSE(patterns.empty());
        EXPECT_EQ(patterns.front(), language == 1031 ? u"Muster1" : u"パターン1");
      }
      if (out) {
        const bool popup = !(page->GetStyle() & WS_CHILD);
        qvplat::WriteWindowPng(popup ? page->m_hWnd : frame_->m_hWnd, std::string(out) + "/actool_page_" +
                                                                          std::to_string(i) + "_" +
                                                                          std::to_string(language) + ".png");
      }
    }
  }
  // The summary shows no key.
  auto* confirm = static_cast<CConfirmConfigDlg*>(frame_->PageAt(kPageConfirm));
  const std::u16string summary = confirm->BuildSummary();
  EXPECT_NE(summary.find(u"Office"), std::u16string::npos);
  EXPECT_EQ(summary.find(u"secret"), std::u16string::npos);
}

// The IP page's help buttons: each a tip of its guide under the title,
// wrapped at its width; resting on the mode's button shows its tip with a
// body that wide.
TEST_F(WizardRun, TheIpPagesHelpButtonsShowTheirGuides) {
  ctx_->features = kFeatureIp;
  Open(kPageIp, false);
  auto* page = frame_->GetCurrentPage();
  const struct {
    UINT button, text;
    int width;
  } helps[] = {{1014, 384, 490}, {1016, 386, 323}, {1034, 388, 323}};
  for (const auto& h : helps) {
    SCOPED_TRACE(h.button);
    UXStyle::CUXToolTip* tip = page->HelpTipOf(h.button);
    ASSERT_NE(tip, nullptr);
    const auto* tools = tip->ToolsOf(Item(static_cast<int>(h.button)));
    ASSERT_NE(tools, nullptr);
    ASSERT_EQ(tools->size(), 1u);
    EXPECT_EQ(std::u16string(tools->front().text.GetString()),
              u"<left><h2>Did you know...</h2><br><hr color=#E5E5E5></left><br>" + page->Text(h.text) + u"</span>");
    EXPECT_FALSE(page->Text(h.text).empty());
    EXPECT_EQ(tip->Renderer().GetMaxWidth(), h.width);
  }
  UXStyle::CUXToolTip* mode = page->HelpTipOf(1014);
  HWND button = Item(1014);
  POINT at{11, 11};
  ClientToScreen(button, &at);
  SetCursorPos(at.x, at.y);
  MSG m{button, WM_MOUSEMOVE, 0, MAKELPARAM(11, 11), GetTickCount(), at};
  page->PreTranslateMessage(&m);
  for (int i = 0; i < 100 && !mode->IsWindowVisible(); ++i) {
    ui::Pump();
    Sleep(10);
  }
  ASSERT_TRUE(mode->IsWindowVisible());
  EXPECT_EQ(mode->BodyRect().Width(), 490);
  if (const char* out = std::getenv("QV_SCREENSHOT_DIR")) {
    qvplat::WriteWindowPng(frame_->m_hWnd, std::string(out) + "/actool_ip_help.png");
    qvplat::WriteWindowPng(mode->m_hWnd, std::string(out) + "/actool_ip_help_tip.png");
  }
}

// A page's second exchange cancels and waits for the first: only the last
// one's result reaches the page.
TEST_F(WizardRun, AWorkerStartedAgainEndsTheOneBeforeAndOnlyTheLastAnswers) {
  Open(kPageMethod, false);
  std::atomic<int> cancelledSeen{0};
  PageWorker worker;
  worker.Start(Page(), [&](const std::atomic<bool>& cancel) -> WPARAM {
    while (!cancel) Sleep(5);
    ++cancelledSeen;
    return 1;
  });
  worker.Start(Page(), [](const std::atomic<bool>&) -> WPARAM { return 2; });
  EXPECT_EQ(cancelledSeen, 1) << "the first was stopped and joined before the second began";
  MSG m;
  std::vector<WPARAM> results;
  for (int i = 0; i < 200 && results.empty(); ++i, Sleep(10))
    while (PeekMessageW(&m, Page(), kMsgWorkerDone, kMsgWorkerDone, PM_REMOVE)) results.push_back(m.wParam);
  worker.Stop();
  EXPECT_EQ(results, std::vector<WPARAM>{2});
}

// The wireless choice goes to the installer when it is there; when it does
// not start, the tool shows itself again and goes on.
TEST_F(WizardRun, AnInstallerThatDoesNotStartBringsTheToolBack) {
  ctx_->features = kFeatureSelect;
  ctx_->settings.connectionTypes = kConnectUsb | kConnectNet;
  int starts = 0;
  ctx_->installerAvailable = [] { return true; };
  ctx_->runInstaller = [&] { return ++starts, false; };
  Open(kPageWelcome, false);
  ui::Click(Item(1038));
  ui::Pump();
  Click(2);
  EXPECT_EQ(starts, 1);
  EXPECT_TRUE(IsWindowVisible(frame_->m_hWnd));
  EXPECT_EQ(ui::TextOf(frame_->m_hWnd), u"P7410 Printer Setting Utility") << "its own title back";
  EXPECT_EQ(frame_->CurrentIndex(), kPageMethod);
  EXPECT_EQ(ctx_->features, unsigned{kFeatureWireless | kFeaturePanel});
}

// Back on the printer list with nothing before it, and the welcome page's
// return button of a start from the installer's flow, hand the user to the
// installer and end the tool with exit code 1, the queues' bidirectional
// support on again first.
TEST_F(WizardRun, BackToTheInstallerEndsTheToolWithExitCodeOneAndTheQueuesBack) {
  qvactool_test::AddTestDriver();
  qvactool_test::AddQueue(u"P7410", u"LPT1:");
  const struct {
    const char* name;
    int page;
  } cases[] = {{"Back on the first printer list", kPagePrinters}, {"the welcome page's return button", kPageWelcome}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CBidiQueues bidi;
    ASSERT_EQ(bidi.SuspendForPort(u"LPT1:"), 1);
    ASSERT_FALSE(qvactool_test::BidiOn(u"P7410"));
    ctx_->bidi = &bidi;
    ctx_->features = kFeatureIp | kFeatureSelect;
    ctx_->options.from3Click = 1;
    int exitCode = -1;
    ctx_->endProcess = [&](int code) { exitCode = code; };
    Open(c.page, false);
    Click(1);
    EXPECT_EQ(exitCode, 1);
    EXPECT_TRUE(qvactool_test::BidiOn(u"P7410"));
    ResetContext();
  }
}

}  // namespace

namespace {

// The same tasks for a printer on USB: the first page comes from the USB
// search, which finds the simulator's device by its model and selects it;
// after the send the user is asked to pull the cable out.
class WizardUsbTasks : public WizardTasks {
 public:
  void RunUsb(const UserTask& task) {
    ctx_->features = task.features;
    ctx_->options.run = task.run;
    ctx_->settings.connectionTypes = kConnectUsb;
    ctx_->settings.usbIds = {u"\"Quorvel Printer P7410\""};
    ctx_->connectKind = kConnectKindUsb;
    if (!printer_) StartUsbPrinter({});
    linesBefore_ = printer_->PjlLines().size();
    frame_ = std::make_unique<CWizardDlg>(ctx_.get());
    frame_->searchOnShow = 0;
    frame_->SetCurrent(GetFirstPage(*frame_, *ctx_));
    ASSERT_EQ(ctx_->service.printers.size(), 1u);
    EXPECT_EQ(ctx_->service.printers[0].connectKind, 1);
    ASSERT_TRUE(frame_->Create(30001));
    frame_->ShowWindow(SW_SHOW);
    ui::Pump();
    std::vector<std::u16string> messages;
    task.script(this, &messages);
    EXPECT_EQ(SettingLines(), task.sent);
    EXPECT_EQ(ctx_->completed, task.completed ? 1 : 0) << "ended on page " << usbEndPage;
  }
  void StartUsbPrinter(qvsim::SimulatorOptions options) {
    options.usbDevice =
        "@qv-actool-wizard-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(std::random_device{}());
    StartPrinter(options);
    ASSERT_TRUE(qvplat::AddUsbPrinter({u"USB\\VID_2A7B&PID_7410\\QV7410S0001", 1,
                                       qvplat::FromUtf8(options.usbDevice), u"USB001", u"Printer P7410"}));
  }
  int usbEndPage = -1;
};

TEST_F(WizardUsbTasks, UserTasksOverUsbReachThePrinterThroughTheDevice) {
  const UserTask tasks[] = {
      {"default IP settings over USB through the confirmation page", kFeatureIp, 0,
       [](WizardRun* w, auto*) {
         auto* t = static_cast<WizardUsbTasks*>(w);
         ASSERT_EQ(t->frame_->CurrentIndex(), kPageDefaultIp);
         t->Click(2);
         t->ApplyAndFinish();
         t->WaitForPage(-2);
         t->usbEndPage = t->frame_->CurrentIndex();
       },
       kDhcpLines, true},
      {"a driven flow run over USB sends from the IP page at once", kFeatureIp, 1,
       [](WizardRun* w, auto*) {
         auto* t = static_cast<WizardUsbTasks*>(w);
         ASSERT_EQ(t->frame_->CurrentIndex(), kPageDefaultIp);
         t->Click(2);
         // Without the installer's CD the user is asked to pull the cable
         // out; Next there ends the run and hands over to the installer
         // command of the settings, its placeholders filled.
         t->WaitForPage(kPagePullOutUsb);
         ASSERT_EQ(t->frame_->CurrentIndex(), kPagePullOutUsb);
         std::vector<std::u16string> started;
         t->ctx_->settings.executeInstaller = true;
         t->ctx_->settings.installerCommand = u"C:\\Setup\\setup.exe /mac:$MACAddress$ /lang:$InstallerLang$ /$inst_mode$";
         t->ctx_->settings.printerRestartWait = 0;
         t->ctx_->startCommand = [&started](const std::u16string& line) {
           started.push_back(line);
           return true;
         };
         t->Click(2);
         EXPECT_TRUE(t->frame_->Ended());
         EXPECT_EQ(started, std::vector<std::u16string>{
                                u"C:\\Setup\\setup.exe /mac:000000000000 /lang:0x0009 /lot4_off"});
         t->usbEndPage = t->frame_->CurrentIndex();
       },
       kDhcpLines, true},
      {"a driven fax run over USB shows the printer's values and sends them back", kFeatureFax, 1,
       [](WizardRun* w, auto*) {
         auto* t = static_cast<WizardUsbTasks*>(w);
         ASSERT_EQ(t->frame_->CurrentIndex(), kPageFaxCheck);
         // The printer's values in the fax controls: the country by its
         // name, the texts without the printer's quotes.
         EXPECT_EQ(ui::TextOf(t->Item(1055)), u"United Kingdom");
         EXPECT_EQ(ui::TextOf(t->Item(1070)), u"Office");
         EXPECT_EQ(ui::TextOf(t->Item(1072)), u"0123456789");
         EXPECT_TRUE(IsWindowEnabled(t->Item(1055))) << "the printer's fax function is on";
         EXPECT_FALSE(IsWindowEnabled(t->Item(1067))) << "no DRPD pattern for the fax receive mode";
         t->Click(2);
         ASSERT_EQ(t->frame_->CurrentIndex(), kPageConfirm);
         const std::u16string summary = static_cast<CConfirmConfigDlg*>(t->frame_->GetCurrentPage())->BuildSummary();
         EXPECT_NE(summary.find(u"Office"), std::u16string::npos) << qvplat::ToUtf8(summary);
         EXPECT_NE(summary.find(u"United Kingdom"), std::u16string::npos) << qvplat::ToUtf8(summary);
         t->ApplyAndFinish();
         t->WaitForPage(-2);
       },
       {"@PJL INFO IWASETUP", "@PJL DEFAULT IWAFAXFUNCSAVE=ON", "@PJL DEFAULT FAX_SET_COUNTRY_SAVE=UNITEDKINGDOM",
        "@PJL DEFAULT FAX_SET_LINE_TYPE_SAVE=PSTN", "@PJL DEFAULT FAX_SET_DIAL_TYPE_SAVE=PB",
        "@PJL DEFAULT FAX_SET_RCV_MODE_SAVE=FAX", "@PJL DEFAULT FAX_SET_DRPD_SAVE=PAT4",
        "@PJL DEFAULT FAX_SET_SD_HEAD_NAME_SAVE=\"Office\"", "@PJL DEFAULT FAX_SET_G3ID_SAVE=\"0123456789\"",
        "@PJL NVMINIT FAXSAVE", "@PJL REBOOT"},
       true},
  };
  for (const auto& task : tasks) {
    SCOPED_TRACE(task.name);
    RunUsb(task);
    g_answers.clear();
    ResetContext();
  }
}

// A driven fax run whose printer has its fax function off passes over the
// fax settings and the confirmation: the panel language asked for as well
// goes out alone, in the tool's language.
TEST_F(WizardUsbTasks, AFaxRunWithThePrintersFaxOffSendsThePanelLanguageAlone) {
  StartUsbPrinter({});
  printer_->SetSetting("IWAFAXFUNC", "OFF");
  RunUsb({"fax off, panel language asked for", kFeatureFax | kFeaturePanel, 1,
          [](WizardRun* w, auto*) {
            auto* t = static_cast<WizardUsbTasks*>(w);
            ASSERT_EQ(t->frame_->CurrentIndex(), kPageFaxCheck);
            t->Click(2);
            EXPECT_EQ(t->frame_->CurrentIndex(), kPageComplete);
            const auto all = t->printer_->PjlLines();
            const std::vector<std::string> lines(all.begin() + static_cast<long>(t->linesBefore_), all.end());
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "@PJL DEFAULT LANG=ENGLISH"), 1)
                << ::testing::PrintToString(lines);
            EXPECT_EQ(t->ctx_->features & kFeaturePanel, kFeaturePanel) << "the run's functions are kept";
          },
          {}, false});
}

// The panel alone over USB needs no page: the one printer is sent the
// tool's language for its panel at the start, and the run is done.
TEST_F(WizardUsbTasks, ThePanelAloneIsSentAtTheStartWithoutAPage) {
  ctx_->features = kFeaturePanel;
  ctx_->settings.connectionTypes = kConnectUsb;
  ctx_->settings.usbIds = {u"\"Quorvel Printer P7410\""};
  ctx_->settings.panelLanguages = {1033, 1031};
  ctx_->connectKind = kConnectKindUsb;
  ctx_->uiLanguage = 1031;
  StartUsbPrinter({});
  linesBefore_ = printer_->PjlLines().size();
  frame_ = std::make_unique<CWizardDlg>(ctx_.get());
  EXPECT_EQ(GetFirstPage(*frame_, *ctx_), -1);
  EXPECT_EQ(ctx_->completed, 1);
  const auto all = printer_->PjlLines();
  const std::vector<std::string> lines(all.begin() + static_cast<long>(linesBefore_), all.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "@PJL DEFAULT LANG=GERMAN"), lines.end())
      << ::testing::PrintToString(lines);
}

// A driven run without the installer's CD sets the wired IP over USB and
// reads it back after the restart: the first read finds no DHCP address
// yet, the next one the address, and the run ends done.
TEST_F(WizardUsbTasks, ADrivenRunReadsTheSettingsBackOverTheDeviceAfterTheRestart) {
  ctx_->options.noCd = 1;
  ctx_->settings.ipCompare = kCompareLusbLanIp;
  // Past the simulator's restart, so that each read is answered.
  ctx_->settings.checkIpWaitRestart = 300;
  std::vector<std::string> sent = kDhcpLines;
  sent.insert(sent.end(), {"@PJL INFO IWATCPIP", "@PJL INFO IWATCPIP"});
  RunUsb({"the read-back over USB", kFeatureIp, 1,
          [](WizardRun* w, auto*) {
            auto* t = static_cast<WizardUsbTasks*>(w);
            ASSERT_EQ(t->frame_->CurrentIndex(), kPageConnectLan);
            t->Click(2);
            ASSERT_EQ(t->frame_->CurrentIndex(), kPageDefaultIp);
            t->Click(2);
            t->WaitForPage(-2);
            EXPECT_TRUE(t->frame_->Ended()) << "on page " << t->frame_->CurrentIndex();
          },
          sent, true});
}

// A printer that never reports an address after the restart: the bar moves
// with the check's time, the check ends on the incorrect-IP page with its
// guide, and with /ocec its code shows too (never without).
TEST_F(WizardUsbTasks, AReadBackThatNeverFindsAnAddressEndsOnTheIncorrectIpPageWithItsCode) {
  for (const int ocec : {1, 0}) {
    SCOPED_TRACE(ocec ? "/ocec" : "without /ocec");
    ctx_->options.noCd = 1;
    ctx_->options.ocec = ocec;
    ctx_->settings.ipCompare = kCompareLusbLanIp;
    ctx_->settings.checkIpWaitRestart = 100;
    ctx_->settings.checkIpTimeout = 4000;
    qvsim::SimulatorOptions options;
    options.dhcpAddress = "00000000";
    printer_.reset();
    StartUsbPrinter(options);
    ctx_->features = kFeatureIp;
    ctx_->options.run = 1;
    ctx_->settings.connectionTypes = kConnectUsb;
    ctx_->settings.usbIds = {u"\"Quorvel Printer P7410\""};
    ctx_->connectKind = kConnectKindUsb;
    linesBefore_ = printer_->PjlLines().size();
    frame_ = std::make_unique<CWizardDlg>(ctx_.get());
    frame_->searchOnShow = 0;
    frame_->SetCurrent(GetFirstPage(*frame_, *ctx_));
    ASSERT_TRUE(frame_->Create(30001));
    frame_->ShowWindow(SW_SHOW);
    ui::Pump();
    ASSERT_EQ(frame_->CurrentIndex(), kPageConnectLan);
    Click(2);
    Click(2);
    ASSERT_EQ(frame_->CurrentIndex(), kPageCheckIp);
    LRESULT position = 0;
    for (int i = 0; i < 400 && position == 0 && frame_->CurrentIndex() == kPageCheckIp; ++i) {
      ui::Pump();
      Sleep(10);
      if (frame_->CurrentIndex() == kPageCheckIp) position = SendMessageW(Item(1147), PBM_GETPOS, 0, 0);
    }
    EXPECT_GT(position, 0) << "the bar moves";
    WaitForPage(kPageIncorrectIp);
    ASSERT_EQ(frame_->CurrentIndex(), kPageIncorrectIp);
    EXPECT_EQ(ui::TextOf(Item(1153)), u"IP Address settings are incorrect. Click the [Back] button to try again.");
    EXPECT_EQ(IsWindowVisible(Item(1160)) != FALSE, ocec == 1);
    if (ocec) {
      EXPECT_EQ(ui::TextOf(Item(1160)), u"12000000");
    }
    const std::vector<std::string> sent = SettingLines();
    ASSERT_GE(sent.size(), kDhcpLines.size() + 1);
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 4), kDhcpLines);
    EXPECT_EQ(sent.back(), "@PJL INFO IWATCPIP");
    frame_->confirmCancel = 0;
    frame_->OnCancel();
    ResetContext();
    printer_.reset();
  }
}

// The access points the printer scans for over USB, with the desktop's
// input held while it scans, then the pre-setting join's end: joined goes
// on to the IP settings, a failed join to its page.
TEST_F(WizardUsbTasks, TheAccessPointScanAndTheJoinStatesOverTheDevice) {
  const struct {
    const char* name;
    int connect, error;
    int page;
    const char16_t* code;  // shown with /ocec
  } cases[] = {
      {"joined", 4, 0, kPageDefaultIp, u""},
      {"an error while scanning", 1, 2, kPageWirelessFailed, u"40-00-01-02"},
      {"a status the join does not know", 3, 0, kPageWirelessFailed, u"40-00-03-00"},
      {"still connecting past its limit", 2, 0, kPageWirelessFailed, u"40-00-02-00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qvsim::SimulatorOptions options;
    options.accessPoints = {{"\"Office\"", "3", "1"}, {"\"Guests\"", "0", "2"}};
    options.preWirelessConnect = c.connect;
    options.preWirelessError = c.error;
    StartUsbPrinter(options);
    ctx_->settings.apUsbDiscovery = true;
    ctx_->settings.checkWirelessSetting = true;
    ctx_->settings.wlStatusPollWait = 50;
    ctx_->settings.wlTimeoutTotal = 5000;
    ctx_->settings.wlTimeoutInitial = 300;
    ctx_->settings.wlTimeoutScanning = 300;
    ctx_->settings.wlTimeoutConnecting = 300;
    ctx_->options.ocec = 1;
    const int want = c.page;
    const std::u16string code = c.code;
    const bool first = &c == &cases[0];
    RunUsb({c.name, kFeatureWireless, 0,
            [want, first, code](WizardRun* w, auto* messages) {
              auto* t = static_cast<WizardUsbTasks*>(w);
              ASSERT_EQ(t->frame_->CurrentIndex(), kPageAccessPoints);
              HWND list = t->List(1114);
              // Refresh scans again behind the wait box, the input held
              // until the list is back.
              {
                DialogsMade dialogs;
                SendMessageW(t->Page(), WM_COMMAND, MAKEWPARAM(1115, BN_CLICKED),
                             reinterpret_cast<LPARAM>(t->Item(1115)));
                ASSERT_EQ(dialogs.made.size(), 1u);
                EXPECT_TRUE(dialogs.made[0].inputHeld);
                EXPECT_FALSE(IsWindow(dialogs.made[0].hwnd));
              }
              EXPECT_FALSE(DesktopInputBlocked());
              ASSERT_EQ(ListView_GetItemCount(list), 2);
              if (first) {  // Next with no row chosen asks for one and stays.
                ListView_SetItemState(list, 0, 0, LVIS_SELECTED | LVIS_FOCUSED);
                WizardTasks::Answer(messages);
                t->Click(2);
                EXPECT_EQ(t->frame_->CurrentIndex(), kPageAccessPoints);
                ASSERT_EQ(messages->size(), 1u);
                EXPECT_EQ(messages->back().rfind(u"From the list, select the Access Point you wish to use", 0), 0u)
                    << qvplat::ToUtf8(messages->back());
                ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
              }
              t->Click(2);  // the first row, "Office", is chosen
              ASSERT_EQ(t->frame_->CurrentIndex(), kPageApKey);
              EXPECT_EQ(ui::TextOf(t->Item(1168)).rfind(u"The Passphrase is used to encrypt data", 0), 0u)
                  << "the key page's guide for a passphrase";
              t->TypeInto(1137, u"correct horse battery");
              EXPECT_TRUE(IsWindowVisible(GetDlgItem(t->Item(1137), UXStyle::kClearButtonId)))
                  << "a typed key can be cleared at once";
              t->Click(2);
              t->WaitForPage(want);
              EXPECT_EQ(t->frame_->CurrentIndex(), want);
              if (want == kPageWirelessFailed) {
                EXPECT_EQ(ui::TextOf(t->Item(1159)), code);
                // "Start Again." goes back to the access points, past the
                // key page and the check.
                auto* retry = t->frame_->GetCurrentPage()->Label(1158);
                ASSERT_NE(retry, nullptr);
                ASSERT_NE(retry->NextRun(), nullptr) << "the retry line has its link run";
                EXPECT_EQ(retry->NextRun()->GetText(), u"Start Again.");
                SendMessageW(t->Page(), WM_NULL, 1158, 0);
                ui::Pump();
                EXPECT_EQ(t->frame_->CurrentIndex(), kPageAccessPoints);
              }
              WhenModal([] { ui::Click(GetDlgItem(GetActiveWindow(), IDCANCEL)); });
              ui::Key(VK_ESCAPE);
              ui::Pump();
            },
            {}, false});
    // The join itself: its parameters, its start, the polls and the clear.
    std::vector<std::string> join;
    for (const auto& line : printer_->PjlLines())
      if (line.rfind("@PJL SETPREWLPARAMS", 0) == 0 || line.rfind("@PJL PREWLPARAMSSTATUS", 0) == 0) join.push_back(line);
    std::string all;
    for (const auto& l : join) all += l + "\n";
    ASSERT_GE(join.size(), 4u) << all;
    EXPECT_NE(join.front().find("SSID=\"Office\""), std::string::npos) << join.front();
    EXPECT_EQ(join.back(), "@PJL PREWLPARAMSSTATUSCLEAR");
    g_answers.clear();
    printer_.reset();
    ResetContext();
  }
}

// The cable page waits for the printer: it searches the USB printers once a
// second and moves on when the printer is plugged in; a second printer on
// the cable moves to the one-printer-only page.
TEST_F(WizardUsbTasks, TheCablePageMovesOnWhenThePrinterIsPluggedIn) {
  qvsim::SimulatorOptions options;
  options.usbDevice =
      "@qv-actool-cable-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(std::random_device{}());
  StartPrinter(options);
  ctx_->features = kFeatureIp;
  ctx_->settings.connectionTypes = kConnectUsb;
  ctx_->settings.usbIds = {u"\"Quorvel Printer P7410\""};
  ctx_->connectKind = kConnectKindUsb;
  frame_ = std::make_unique<CWizardDlg>(ctx_.get());
  frame_->searchOnShow = 0;
  frame_->SetCurrent(GetFirstPage(*frame_, *ctx_));
  ASSERT_EQ(frame_->CurrentIndex(), kPageConnectUsb);
  ASSERT_TRUE(frame_->Create(30001));
  frame_->ShowWindow(SW_SHOW);
  ui::Pump();
  ASSERT_TRUE(qvplat::AddUsbPrinter({u"USB\\VID_2A7B&PID_7410\\QV7410S0001", 1, qvplat::FromUtf8(options.usbDevice),
                                     u"USB001", u"Printer P7410"}));
  WaitForPage(kPageDefaultIp);
  ASSERT_EQ(frame_->CurrentIndex(), kPageDefaultIp);
  ASSERT_EQ(ctx_->service.printers.size(), 1u);
  EXPECT_EQ(ctx_->service.printers[0].selected, 1);
  // A second printer of the model on the cable: the cable page shown
  // again reports what it finds afresh.
  ASSERT_TRUE(qvplat::AddUsbPrinter({u"USB\\VID_2A7B&PID_7410\\QV7410S0002", 2, qvplat::FromUtf8(options.usbDevice),
                                     u"USB002", u"Printer P7410"}));
  ASSERT_NE(frame_->ShowPage(kPageConnectUsb), -1);
  WaitForPage(kPageDisconnect);
  EXPECT_EQ(frame_->CurrentIndex(), kPageDisconnect);
  EXPECT_EQ(ctx_->service.printers.size(), 2u);
}

// A page's message has no owner of its own: it stands as a band over the
// wizard, the tool's main window, and the wizard waits behind it. Its own
// suite, run last: the thread object it makes changes how the next frames
// are activated.
using WizardMainWindow = WizardRun;

TEST_F(WizardMainWindow, APagesMessageStandsOverTheWizard) {
  CWinThread thread;  // the tool's thread, as the program has it
  Open(kPageFax, false);
  EXPECT_EQ(AfxGetMainWnd(), frame_.get());
  TypeInto(1070, u"Sales\"");
  RECT box{};
  HWND owner = nullptr;
  BOOL wizardEnabled = TRUE;
  WhenModal([&] {
    HWND b = GetActiveWindow();
    GetWindowRect(b, &box);
    owner = GetWindow(b, GW_OWNER);
    wizardEnabled = IsWindowEnabled(frame_->m_hWnd);
    ui::Click(GetDlgItem(b, IDOK));
  });
  Click(2);
  EXPECT_EQ(owner, frame_->m_hWnd);
  EXPECT_FALSE(wizardEnabled);
  RECT client{};
  GetClientRect(frame_->m_hWnd, &client);
  MapWindowPoints(frame_->m_hWnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
  EXPECT_EQ((std::vector<LONG>{box.left, box.top, box.right, box.bottom}),
            (std::vector<LONG>{client.left, client.top + 150, client.right, client.top + 450}));
  EXPECT_EQ(GetFocus(), Item(1070));
  frame_.reset();
}

}  // namespace
