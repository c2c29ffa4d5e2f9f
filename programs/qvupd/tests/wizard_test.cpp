// The updater's wizard driven as a user drives it, on the machine of
// update_machine.h: the routes (the description over HTTP and FTP, the
// listing over HTML links and FTP) from the welcome page to the result
// page, every page and the settings dialog in English, German and
// Japanese (screenshots when asked for), the settings dialog's choices, and
// the program's start.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "qvplat/accounts.h"
#include "qvplat/msgbox.h"
#include "test_window.h"
#include "ui/Controls.h"
#include "ui/Wizard.h"
#include "ui_driver.h"
#include "update_machine.h"
#include "win/commctrl.h"
#include "win/shellapi.h"

namespace wizard_test {

using namespace update_test;
using Clock = std::chrono::steady_clock;

// Steps run one after another from a timer of the thread, each once its
// condition holds; a step that opens a modal window leaves the next steps
// to the ticks of that window's loop.
struct Script {
  struct Step {
    std::function<bool()> ready;
    std::function<void()> act;
  };
  std::vector<Step> steps;
  size_t next = 0;
  Clock::time_point deadline;
  std::function<void()> abort;
  UINT_PTR timer = 0;
};
Script* g_script = nullptr;

void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
  Script* s = g_script;
  if (!s || s->next >= s->steps.size()) return;
  if (Clock::now() > s->deadline) {
    ADD_FAILURE() << "the script stopped at step " << s->next;
    s->next = s->steps.size();
    if (s->abort) s->abort();
    return;
  }
  Script::Step& step = s->steps[s->next];
  if (!step.ready()) return;
  ++s->next;
  step.act();
}

// A top-level window of the thread that holds the control.
HWND WindowWith(int controlId) {
  struct Find {
    int id;
    HWND found;
  } find{controlId, nullptr};
  EnumWindows(
      [](HWND hwnd, LPARAM lp) -> BOOL {
        auto* f = reinterpret_cast<Find*>(lp);
        if (IsWindowVisible(hwnd) && GetDlgItem(hwnd, f->id)) {
          f->found = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&find));
  return find.found;
}

void Shot(HWND hwnd, const std::string& name) {
  qvtest::ui::Pump();
  qvtest::Screenshot(hwnd, name);
}

// Clicks row `row` of a list view (its label).
void ClickRow(HWND list, int row) {
  RECT r{};
  r.left = LVIR_LABEL;
  SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
  qvtest::ui::ClickAt(list, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

class WizardTest : public UpdateMachine {
 protected:
  void SetUp() override {
    UpdateMachine::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    CRsrcEx::ResetCachedLanguage();
  }
  void TearDown() override {
    g_script = nullptr;
    CRsrcEx::ResetCachedLanguage();
    UpdateMachine::TearDown();
  }

  // Runs the wizard modally with the script; false when it could not open.
  bool RunWizard(CUpdaterDlg& frame, Script& script, std::chrono::seconds limit = std::chrono::seconds(120)) {
    LPCDLGTEMPLATE tmpl = CRsrcEx().LoadDialogTemplate(IDD_UPDATER);
    if (!tmpl || !RegisterMainWindowClass() || !frame.InitModalIndirect(tmpl)) return false;
    script.deadline = Clock::now() + limit;
    script.abort = [&frame] {
      frame.ProgressPage().Stop();
      if (HWND settings = WindowWith(IDC_PRODUCT_TABS)) PostMessageW(settings, WM_COMMAND, IDCANCEL, 0);
      frame.PostMessage(WM_UPD_QUIT);
    };
    g_script = &script;
    script.timer = SetTimer(nullptr, 0, 20, &Tick);
    frame.DoModal();
    KillTimer(nullptr, script.timer);
    g_script = nullptr;
    return true;
  }

  static bool OnPage(CUpdaterDlg& frame, UINT page) {
    return frame.PageId() == page && frame.PageWindow() && IsWindowVisible(frame.PageWindow()) &&
           !WindowWith(IDC_PRODUCT_TABS);
  }
  static std::u16string ResultText(CUpdaterDlg& frame) {
    return qvtest::ui::TextOf(GetDlgItem(frame.PageWindow(), IDC_RESULT));
  }
};

// ---- The routes, from the welcome page to the result page

struct RouteCase {
  Route route;
  const char16_t* port;
  const char* name;
};

class RouteTest : public WizardTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(RouteTest, TheDriverAndTheFirmwareAreUpdatedAndTheResultPageSaysSo) {
  const RouteCase c = GetParam();
  PreparePrinter(c.port);
  if (HasFatalFailure()) return;
  OfferUpdates(c.route);
  if (HasFatalFailure()) return;
  StoreChoices(kModel, 1, 1);
  // Started for the printer, as "/P:P7410" starts it.
  const StartupOptions options = ParseCommandLine(u"/p:P7410");
  std::u16string model;
  ASSERT_TRUE(ModelOfPrinter(options.printer, &model));
  EXPECT_EQ(model, kModel);
  qvplat::ScriptedMessageBoxes boxes;  // the confirmation: Yes
  CUpdaterDlg frame;
  frame.m_startPrinter = options.printer;
  frame.m_startModel = model;
  std::u16string finished;
  Script script;
  script.steps = {
      {[&] { return OnPage(frame, IDD_WELCOME); }, [&] { qvtest::ui::Click(GetDlgItem(frame, IDC_NEXT)); }},
      {[&] { return OnPage(frame, IDD_FINISH); },
       [&] {
         finished = ResultText(frame);
         qvtest::ui::Click(GetDlgItem(frame, IDC_NEXT));  // Finish
       }},
  };
  ASSERT_TRUE(RunWizard(frame, script));
  EXPECT_EQ(script.next, script.steps.size());
  ASSERT_FALSE(boxes.Shown().empty());
  EXPECT_EQ(boxes.Shown()[0].text, Text(IDS_CONFIRM));
  const CUpdateInfoData& data = frame.Data();
  EXPECT_EQ(data.descriptionRoute, c.route == Route::kDescriptionHttp || c.route == Route::kDescriptionFtp);
  ExpectUpdated(data, c.port);
  const std::u16string done = Text(IDS_RESULT_DONE);
  EXPECT_EQ(finished, u"Printer Driver:  " + done + u"\r\n    Quorvel Printer P7410 PCL6\r\n        6.7.2.1 -> " +
                          Utf16(P7410_VERSION_TEXT) + u"\r\nFirmware:  " + done +
                          u"\r\n    Firmware Version\r\n        201402010000 -> 201405010000\r\n"
                          u"    Engine Version\r\n        1.0.5 -> 1.0.6\r\n");
  EXPECT_TRUE(qvplat::RecordedShutdowns().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Routes, RouteTest,
    ::testing::Values(RouteCase{Route::kDescriptionHttp, u"IP_127.0.0.1", "DescriptionHttpTcp"},
                      RouteCase{Route::kDescriptionFtp, u"USB001", "DescriptionFtpUsb"},
                      RouteCase{Route::kListingHttp, u"USB001", "ListingHttpUsb"},
                      RouteCase{Route::kListingFtp, u"IP_127.0.0.1", "ListingFtpTcp"}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

// The computer suspending during the download: the suspend asked first is
// refused, the suspend itself stops the run, and what the user chose ends
// cancelled, marked by the run's own thread.
TEST_F(WizardTest, ASuspendDuringTheDownloadCancelsTheChosenProducts) {
  PreparePrinter(u"IP_127.0.0.1");
  if (HasFatalFailure()) return;
  StartHttp({"--rate", "200000"});
  const std::string big = qvpkg::Sign(qvpkg::MakePackage({{"pad.bin", std::string(4 << 20, 'x')}}), signer_);
  Serve("P7410_DRV.exe", big);
  Describe(Route::kDescriptionHttp, {Module("drv", "P7410_DRV.exe", big, Route::kDescriptionHttp)});
  StoreChoices(kModel, 1, 1);
  qvplat::ScriptedMessageBoxes boxes;
  CUpdaterDlg frame;
  frame.m_startPrinter = lmtest::kPrinter;
  frame.m_startModel = kModel;
  LRESULT query = 0;
  std::u16string finished;
  Script script;
  script.steps = {
      {[&] { return OnPage(frame, IDD_WELCOME); }, [&] { qvtest::ui::Click(GetDlgItem(frame, IDC_NEXT)); }},
      {[&] {
         return frame.PageId() == IDD_PROGRESS &&
                qvtest::ui::TextOf(GetDlgItem(frame.PageWindow(), IDC_STATUS)) == Text(IDS_UPDATING);
       },
       [&] {
         query = SendMessageW(frame, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0);
         SendMessageW(frame, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
       }},
      {[&] { return OnPage(frame, IDD_FINISH); },
       [&] {
         finished = ResultText(frame);
         qvtest::ui::Click(GetDlgItem(frame, IDC_NEXT));
       }},
  };
  ASSERT_TRUE(RunWizard(frame, script));
  EXPECT_EQ(script.next, script.steps.size());
  EXPECT_EQ(query, BROADCAST_QUERY_DENY);
  const std::u16string cancelled = Text(IDS_RESULT_CANCELLED);
  EXPECT_EQ(finished, u"Printer Driver:  " + cancelled + u"\r\nFirmware:  " + cancelled + u"\r\n");
  EXPECT_EQ(InstalledVersion(), (Version4{{6, 7, 2, 1}}));
  EXPECT_EQ(WorkFolders(), 0);
}

// Cancel, confirmed while the server has accepted the connection and sends
// nothing, ends the run at once: the result page says cancelled within two
// seconds of the click, long before any receive time-out.
TEST_F(WizardTest, ACancelWhileTheServerSendsNoHeadEndsTheRunAtOnce) {
  PreparePrinter(u"IP_127.0.0.1");
  if (HasFatalFailure()) return;
  const fs::path log = root() / "requests.log";
  StartHttp({"--log", log.string()});
  SetXData(0, "FWUpdater.xml");
  SetXData(1, base_ + "silent");
  StoreChoices(kModel, 1, 1);
  qvplat::ScriptedMessageBoxes boxes;  // Yes to the confirmation, OK to Cancel's question
  CUpdaterDlg frame;
  frame.m_startPrinter = lmtest::kPrinter;
  frame.m_startModel = kModel;
  Clock::time_point clicked;
  std::chrono::milliseconds took{0};
  std::u16string finished;
  Script script;
  script.steps = {
      {[&] { return OnPage(frame, IDD_WELCOME); }, [&] { qvtest::ui::Click(GetDlgItem(frame, IDC_NEXT)); }},
      {[&] { return OnPage(frame, IDD_PROGRESS) && fs::exists(log) && qvpkg::ReadFile(log).find("/silent") != std::string::npos; },
       [&] {
         clicked = Clock::now();
         qvtest::ui::Click(GetDlgItem(frame, IDC_CANCEL));
       }},
      {[&] { return OnPage(frame, IDD_FINISH); },
       [&] {
         took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - clicked);
         finished = ResultText(frame);
         qvtest::ui::Click(GetDlgItem(frame, IDC_NEXT));
       }},
  };
  ASSERT_TRUE(RunWizard(frame, script));
  EXPECT_EQ(script.next, script.steps.size());
  EXPECT_LT(took, std::chrono::seconds(2));
  const std::u16string cancelled = Text(IDS_RESULT_CANCELLED);
  EXPECT_EQ(finished, u"Printer Driver:  " + cancelled + u"\r\nFirmware:  " + cancelled + u"\r\n");
  EXPECT_EQ(WorkFolders(), 0);
}

// The run's end posted while its thread still works (here held paused):
// the done handler waits only its bound and the wizard moves on; what ends
// the wizard then stops that thread and waits for it.
TEST_F(WizardTest, TheDoneHandlerWaitsForTheRunsThreadOnlyWithinItsBound) {
  PreparePrinter(u"IP_127.0.0.1");
  if (HasFatalFailure()) return;
  OfferUpdates(Route::kDescriptionHttp);
  if (HasFatalFailure()) return;
  StoreChoices(kModel, 1, 1);
  qvplat::ScriptedMessageBoxes boxes;
  CUpdaterDlg frame;
  frame.m_startPrinter = lmtest::kPrinter;
  frame.m_startModel = kModel;
  std::atomic<bool> finishSeen{false};
  bool runningAtFinish = false;
  std::thread watchdog, pauser;
  Script script;
  script.steps = {
      {[&] { return OnPage(frame, IDD_WELCOME); },
       [&] {
         // The progress page's run starts as the page shows, during the
         // click or a message it posts, and the window's thread may take the
         // run's reports before this step ends: a thread of its own pauses
         // the run the moment it has started, before the run's first report
         // comes back to it, or a fast run installs before any later pause.
         pauser = std::thread([&] {
           for (auto end = Clock::now() + std::chrono::seconds(60); Clock::now() < end; std::this_thread::yield()) {
             if (frame.ProgressPage().Running()) {
               frame.ProgressPage().Pause(true);
               return;
             }
           }
         });
         qvtest::ui::Click(GetDlgItem(frame, IDC_NEXT));
       }},
      {[&] {
         if (!OnPage(frame, IDD_PROGRESS)) return false;
         return !qvtest::ui::TextOf(GetDlgItem(frame.PageWindow(), IDC_STATUS)).empty();
       },
       [&] {
         PostMessageW(frame.PageWindow(), WM_PROGRESS_DONE, 0, 0);
         // Without a bound the window's thread waits for good (the run's
         // thread, let go, would send to it): the test ends and says so.
         watchdog = std::thread([&] {
           for (auto end = Clock::now() + std::chrono::seconds(20); !finishSeen && Clock::now() < end;) Sleep(20);
           if (finishSeen) return;
           std::fprintf(stderr, "the done handler waited for the run's thread without a bound\n");
           std::_Exit(1);
         });
       }},
      {[&] { return OnPage(frame, IDD_FINISH); },
       [&] {
         runningAtFinish = frame.ProgressPage().Running();
         finishSeen = true;
         qvtest::ui::Click(GetDlgItem(frame, IDC_NEXT));
       }},
  };
  ASSERT_TRUE(RunWizard(frame, script));
  if (watchdog.joinable()) watchdog.join();
  if (pauser.joinable()) pauser.join();
  EXPECT_EQ(script.next, script.steps.size());
  EXPECT_TRUE(runningAtFinish) << "the done handler waited for the run to end";
  EXPECT_FALSE(frame.ProgressPage().Running());
  EXPECT_EQ(InstalledVersion(), (Version4{{6, 7, 2, 1}}));
  EXPECT_EQ(WorkFolders(), 0);
}

// Is `a` above `b` among the top-level windows?
bool Above(HWND a, HWND b) {
  for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
    if (w == a) return true;
    if (w == b) return false;
  }
  return false;
}

// An old sending tool is interactive: the user is told, the frame makes way
// for the tool, and comes back in front of what opened meanwhile. The
// driver asked for a restart: the result page offers it, later by default,
// and the Update button waits for it.
TEST_F(WizardTest, AfterAnOldSendingToolTheFrameIsBackInFrontAndARestartIsOffered) {
  PreparePrinter(u"IP_127.0.0.1");
  if (HasFatalFailure()) return;
  StartHttp();
  qvpkg::FirmwarePackageOptions options;
  options.firmware = qvsim::FirmwareJob(std::string(60000, 'F'), kNewFirmware, kNewEngine);
  const uint16_t old[4] = {1, 0, 61, 211};
  std::copy(std::begin(old), std::end(old), options.toolVersion);
  const std::string firmware = qvpkg::FirmwarePackage(options, signer_, qvplat::ModuleOutputDir() / "qvfwsend");
  const std::string driver = DriverPackage(0, 1);
  Serve("P7410_DRV.exe", driver);
  Serve("P7410_FW.exe", firmware);
  Describe(Route::kDescriptionHttp, {Module("drv", "P7410_DRV.exe", driver, Route::kDescriptionHttp),
                                     Module("fw", "P7410_FW.exe", firmware, Route::kDescriptionHttp)});
  StoreChoices(kModel, 1, 1);
  HWND other = nullptr;
  CUpdaterDlg frame;
  qvplat::ScriptedMessageBoxes boxes;
  boxes.SetAnswerer([&](const qvplat::MessageBoxShown& box) {
    if (box.text == Text(IDS_FIRMWARE_INTERACTIVE) && !other) {
      // What the user opens while the tool runs lies above the frame.
      other = qvtest::MakeWindow(u"QvUpdTestOther", u"Other");
      ShowWindow(other, SW_SHOW);
      SetForegroundWindow(other);
    }
    return qvplat::MessageBoxPress{};
  });
  frame.m_startPrinter = lmtest::kPrinter;
  frame.m_startModel = kModel;
  bool inFront = false, foreground = false, visible = false, later = false, now = true, update = true, clear = false;
  std::u16string finished;
  Script script;
  script.steps = {
      {[&] { return OnPage(frame, IDD_WELCOME); }, [&] { qvtest::ui::Click(GetDlgItem(frame, IDC_NEXT)); }},
      {[&] { return OnPage(frame, IDD_FINISH); },
       [&] {
         visible = IsWindowVisible(frame) != FALSE;
         inFront = other && Above(frame, other);
         foreground = GetForegroundWindow() == frame.m_hWnd;
         HWND page = frame.PageWindow();
         later = IsDlgButtonChecked(page, IDC_REBOOT_LATER) == BST_CHECKED && IsWindowVisible(GetDlgItem(page, IDC_REBOOT_LATER));
         now = IsDlgButtonChecked(page, IDC_REBOOT_NOW) == BST_CHECKED;
         update = IsWindowEnabled(GetDlgItem(frame, IDC_BACK)) != FALSE;
         // The choice is not covered by the text above it.
         RECT text{}, first{}, both{};
         GetWindowRect(GetDlgItem(page, IDC_REBOOT_TEXT), &text);
         GetWindowRect(GetDlgItem(page, IDC_REBOOT_NOW), &first);
         clear = !IntersectRect(&both, &text, &first);
         finished = ResultText(frame);
         Shot(frame, "updater_restart_finish.png");
         qvtest::ui::Click(GetDlgItem(frame, IDC_NEXT));
       }},
  };
  ASSERT_TRUE(RunWizard(frame, script));
  EXPECT_EQ(script.next, script.steps.size());
  ASSERT_NE(other, nullptr) << "the user was not told of the interactive tool";
  EXPECT_TRUE(visible);
  EXPECT_TRUE(inFront);
  EXPECT_TRUE(foreground);
  DestroyWindow(other);
  EXPECT_TRUE(later);
  EXPECT_FALSE(now);
  EXPECT_FALSE(update);
  EXPECT_TRUE(clear);
  // The old tool sent nothing: the printer kept its firmware.
  EXPECT_EQ(frame.Data().resultFirmware, kResultFailed);
  EXPECT_EQ(printer().FirmwareUpdates(), 0);
  EXPECT_EQ(finished.rfind(u"Printer Driver:  " + Text(IDS_RESULT_DONE) + u"\r\n    Quorvel Printer P7410 PCL6\r\n", 0), 0u)
      << qvplat::ToUtf8(finished);
  EXPECT_NE(finished.find(u"Firmware:  " + Text(IDS_RESULT_FAILED) + u"\r\n"), std::u16string::npos);
  EXPECT_TRUE(qvplat::RecordedShutdowns().empty());  // later, as chosen
}

// ---- Every page and the settings dialog, in three languages

struct LanguageCase {
  LANGID language;
  const char* name;
};

class PagesTest : public WizardTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(PagesTest, AFirstRunShowsTheSettingsThenEveryPageInTheLanguage) {
  const LanguageCase c = GetParam();
  SetDword(HKEY_LOCAL_MACHINE, kUpdaterKey, u"LangID", c.language);
  CRsrcEx::ResetCachedLanguage();
  PreparePrinter(u"IP_127.0.0.1");
  if (HasFatalFailure()) return;
  OfferUpdates(Route::kDescriptionHttp);
  if (HasFatalFailure()) return;
  // A second model, and a second queue of the P7410: the model and the
  // printer pages both show.
  const std::u16string other = std::u16string(kPrintersKey) + u"\\Quorvel Printer P5000";
  SetString(HKEY_LOCAL_MACHINE, other, u"PrinterModel", u"Quorvel P5000");
  SetString(HKEY_LOCAL_MACHINE, other, u"ModelNumber", u"P5000");
  std::u16string copy = u"P7410 Office", port = u"IP_127.0.0.1", driver = qvdrvinst::kDriverName,
                 processor = u"winprint", datatype = u"RAW";
  PRINTER_INFO_2W second{};
  second.pPrinterName = copy.data();
  second.pPortName = port.data();
  second.pDriverName = driver.data();
  second.pPrintProcessor = processor.data();
  second.pDatatype = datatype.data();
  HANDLE added = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&second));
  ASSERT_NE(added, nullptr) << GetLastError();
  ClosePrinter(added);

  // The P7410's driver chosen before; no check settings yet: a first run.
  SetDword(HKEY_CURRENT_USER, std::u16string(kChoiceKey) + u"\\" + kModel, u"DRV", 1);
  qvplat::ScriptedMessageBoxes boxes;
  CUpdaterDlg frame;
  const std::string tag = std::string("updater_") + c.name + "_";
  bool settingsShown = false, intervalEnabled = false;
  int modelRows = 0, printerRows = 0, firstLine = -1;
  std::u16string finished, status, cutButtons;
  LONG frameStyle = 0;
  Script script;
  script.steps = {
      // The first run opens the settings by itself, once.
      {[&] { return WindowWith(IDC_PRODUCT_TABS) != nullptr; },
       [&] {
         HWND settings = WindowWith(IDC_PRODUCT_TABS);
         settingsShown = true;
         intervalEnabled = IsWindowEnabled(GetDlgItem(settings, IDC_INTERVAL)) != FALSE;
         Shot(settings, tag + "settings.png");
         PostMessageW(settings, WM_COMMAND, IDCANCEL, 0);
       }},
      {[&] { return OnPage(frame, IDD_WELCOME); },
       [&] {
         Shot(frame, tag + "welcome.png");
         qvtest::ui::Click(GetDlgItem(frame, IDC_NEXT));
       }},
      {[&] { return OnPage(frame, IDD_MODEL); },
       [&] {
         HWND list = GetDlgItem(frame.PageWindow(), IDC_MODEL_LIST);
         modelRows = ListView_GetItemCount(list);
         for (int i = 0; i < modelRows; ++i)
           if (ui::RowText(list, i) == kModel) ClickRow(list, i);
         Shot(frame, tag + "model.png");
         qvtest::ui::Click(GetDlgItem(frame, IDC_NEXT));
       }},
      {[&] { return OnPage(frame, IDD_PRINTER); },
       [&] {
         HWND list = GetDlgItem(frame.PageWindow(), IDC_PRINTER_LIST);
         printerRows = ListView_GetItemCount(list);
         for (int i = 0; i < printerRows; ++i)
           if (ui::RowText(list, i) == lmtest::kPrinter) ClickRow(list, i);
         Shot(frame, tag + "printer.png");
         qvtest::ui::Click(GetDlgItem(frame, IDC_NEXT));
       }},
      // The run waits while paused: the page is taken as it works.
      {[&] {
         if (!OnPage(frame, IDD_PROGRESS)) return false;
         frame.ProgressPage().Pause(true);
         return !qvtest::ui::TextOf(GetDlgItem(frame.PageWindow(), IDC_STATUS)).empty();
       },
       [&] {
         Sleep(450);  // the animation's next picture
         qvtest::ui::Pump();
         status = qvtest::ui::TextOf(GetDlgItem(frame.PageWindow(), IDC_STATUS));
         Shot(frame, tag + "progress.png");
         frame.ProgressPage().Pause(false);
       }},
      {[&] { return OnPage(frame, IDD_FINISH); },
       [&] {
         finished = ResultText(frame);
         firstLine = static_cast<int>(SendDlgItemMessageW(frame.PageWindow(), IDC_RESULT, EM_GETFIRSTVISIBLELINE, 0, 0));
         frameStyle = GetWindowLongW(frame, GWL_STYLE);
         // Each of the frame's buttons holds its whole text ("Update" now).
         for (int id : {IDC_BACK, IDC_NEXT, IDC_CANCEL}) {
           HWND button = GetDlgItem(frame, id);
           const std::u16string text = qvtest::ui::TextOf(button);
           HDC dc = GetDC(button);
           HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(button, WM_GETFONT, 0, 0)));
           RECT need{0, 0, 0, 0}, have{};
           DrawTextW(dc, text.c_str(), -1, &need, DT_CALCRECT | DT_SINGLELINE);
           SelectObject(dc, old);
           ReleaseDC(button, dc);
           GetClientRect(button, &have);
           if (need.right + 8 > have.right) cutButtons += text + u" ";
         }
         Shot(frame, tag + "finish.png");
         qvtest::ui::Click(GetDlgItem(frame, IDC_NEXT));
       }},
  };
  ASSERT_TRUE(RunWizard(frame, script));
  EXPECT_EQ(script.next, script.steps.size());
  EXPECT_TRUE(settingsShown);
  EXPECT_TRUE(intervalEnabled);
  EXPECT_EQ(modelRows, 2);
  EXPECT_EQ(printerRows, 2);
  EXPECT_FALSE(status.empty());
  EXPECT_EQ(firstLine, 0);  // the result shows from its first line
  // The frame is a dialog of caption and system menu, no boxes to size it.
  EXPECT_EQ(frameStyle & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);
  EXPECT_TRUE(cutButtons.empty()) << "cut: " << qvplat::ToUtf8(cutButtons);
  EXPECT_EQ(frame.Data().printer, lmtest::kPrinter);
  EXPECT_EQ(DriverStatus(frame.Data()), kResultUpdated);
  EXPECT_EQ(frame.Data().resultFirmware, kResultUpdated);
  // The result page in the language: its status lines are the language's.
  EXPECT_EQ(finished.rfind(Text(IDS_LABEL_DRIVER) + u"  " + Text(IDS_RESULT_DONE), 0), 0u) << qvplat::ToUtf8(finished);
  EXPECT_NE(finished.find(Text(IDS_LABEL_FIRMWARE) + u"  " + Text(IDS_RESULT_DONE)), std::u16string::npos);
  // Opening the settings stored the check values for the user.
  CReg user;
  DWORD day = 0;
  ASSERT_EQ(user.Open(HKEY_CURRENT_USER, kUpdaterKey, KEY_READ), ERROR_SUCCESS);
  EXPECT_EQ(user.QueryDWordValue(&day, u"DAY"), ERROR_SUCCESS);
  EXPECT_EQ(day, 30u);
}

INSTANTIATE_TEST_SUITE_P(Languages, PagesTest,
                         ::testing::Values(LanguageCase{1033, "en"}, LanguageCase{1031, "de"},
                                           LanguageCase{1041, "ja"}),
                         [](const ::testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.name); });

// ---- The settings dialog

class SettingsTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    CRsrcEx::ResetCachedLanguage();
  }
  // Runs the dialog on the data with `user` acting on it.
  INT_PTR RunSettings(CUpdateInfoData* data, const std::function<void(HWND)>& user) {
    CSettingDlg dialog(data);
    LPCDLGTEMPLATE tmpl = CRsrcEx().LoadDialogTemplate(IDD_SETTING);
    if (!tmpl || !dialog.InitModalIndirect(tmpl)) return -2;
    Script script;
    script.deadline = Clock::now() + std::chrono::seconds(30);
    script.steps = {{[] { return WindowWith(IDC_PRODUCT_TABS) != nullptr; },
                     [&] { user(WindowWith(IDC_PRODUCT_TABS)); }}};
    script.abort = [&dialog] { dialog.EndDialog(IDABORT); };
    g_script = &script;
    script.timer = SetTimer(nullptr, 0, 20, &Tick);
    const INT_PTR r = dialog.DoModal();
    KillTimer(nullptr, script.timer);
    g_script = nullptr;
    return r;
  }
};

TEST_F(SettingsTest, OpeningStoresTheValuesAndOkStoresTheChoices) {
  CUpdateInfoData data;
  data.checkUpdate = 1;
  data.checkDays = 45;  // not one of the three: the first is shown
  data.choicesFw = {{u"Quorvel P7410", 1}, {u"Quorvel P5000", 2}};
  int shownDays = 0;
  bool greyed = false;
  EXPECT_EQ(RunSettings(&data,
                        [&](HWND dialog) {
                          HWND combo = GetDlgItem(dialog, IDC_INTERVAL);
                          shownDays = static_cast<int>(
                              SendMessageW(combo, CB_GETITEMDATA, SendMessageW(combo, CB_GETCURSEL, 0, 0), 0));
                          qvtest::ui::Click(GetDlgItem(dialog, IDC_CHECK_NEVER));
                          greyed = !IsWindowEnabled(combo);
                          HWND list = GetDlgItem(dialog, IDC_PRODUCT_LIST);
                          ASSERT_EQ(ListView_GetItemCount(list), 2);
                          ui::SetChecked(list, 1, true);
                          ui::SetChecked(list, 0, false);
                          qvtest::ui::Click(GetDlgItem(dialog, IDOK));
                        }),
            IDOK);
  EXPECT_EQ(shownDays, 30);
  EXPECT_TRUE(greyed);
  EXPECT_EQ(data.checkUpdate, 0);
  EXPECT_EQ(data.checkDays, 30);
  EXPECT_EQ(IsProductSelected(data.choicesFw, u"Quorvel P5000"), 1);
  EXPECT_EQ(IsProductSelected(data.choicesFw, u"Quorvel P7410"), 0);
  const std::u16string p5000 = std::u16string(kChoiceKey) + u"\\Quorvel P5000";
  EXPECT_EQ(StoredDword(HKEY_CURRENT_USER, p5000, u"FW"), 1u);

  // Cancel keeps what opening wrote: the check values and the lists as
  // the dialog got them.
  CUpdateInfoData again;
  again.checkUpdate = 1;
  again.checkDays = 180;
  again.choicesFw = {{u"Quorvel P5000", 2}};
  again.choicesDrv = {{u"Quorvel P5000", 1}};
  EXPECT_EQ(RunSettings(&again,
                        [](HWND dialog) {
                          ui::SetChecked(GetDlgItem(dialog, IDC_PRODUCT_LIST), 0, true);
                          qvtest::ui::Click(GetDlgItem(dialog, IDCANCEL));
                        }),
            IDCANCEL);
  EXPECT_EQ(StoredDword(HKEY_CURRENT_USER, kUpdaterKey, u"DAY"), 180u);
  EXPECT_EQ(StoredDword(HKEY_CURRENT_USER, p5000, u"FW"), 2u);
  EXPECT_EQ(StoredDword(HKEY_CURRENT_USER, p5000, u"DRV"), 1u);
}

// The printer driver is chosen on its own tab: the dialog opens on the
// firmware, a click on "Printer Driver" lists the driver choices, and the
// model ticked there is stored as the driver's choice, the firmware's kept.
TEST_F(SettingsTest, TheDriverTabChoosesTheDriverUpdate) {
  CUpdateInfoData data;
  data.choicesFw = {{u"Quorvel P7410", 1}};
  data.choicesDrv = {{u"Quorvel P7410", 2}};
  std::vector<std::u16string> tabs;
  std::u16string shownFirst;
  bool driverUnticked = false;
  EXPECT_EQ(RunSettings(&data,
                        [&](HWND dialog) {
                          HWND tab = GetDlgItem(dialog, IDC_PRODUCT_TABS);
                          for (int i = 0; i < TabCtrl_GetItemCount(tab); ++i)
                            tabs.push_back(qvtest::ui::TabText(tab, i));
                          shownFirst = tabs.empty() ? u"" : tabs[static_cast<size_t>(TabCtrl_GetCurSel(tab))];
                          qvtest::ui::PickTab(tab, 0);
                          HWND list = GetDlgItem(dialog, IDC_PRODUCT_LIST);
                          driverUnticked = ListView_GetItemCount(list) == 1 && !ui::IsRowChecked(list, 0);
                          ui::SetChecked(list, 0, true);
                          qvtest::ui::Click(GetDlgItem(dialog, IDOK));
                        }),
            IDOK);
  EXPECT_EQ(tabs, (std::vector<std::u16string>{Text(IDS_TAB_DRIVER), Text(IDS_TAB_FIRMWARE)}));
  EXPECT_EQ(shownFirst, Text(IDS_TAB_FIRMWARE));
  EXPECT_TRUE(driverUnticked);
  EXPECT_EQ(IsProductSelected(data.choicesDrv, u"Quorvel P7410"), 1);
  EXPECT_EQ(IsProductSelected(data.choicesFw, u"Quorvel P7410"), 1);
  EXPECT_EQ(StoredDword(HKEY_CURRENT_USER, std::u16string(kChoiceKey) + u"\\Quorvel P7410", u"DRV"), 1u);
}

TEST_F(SettingsTest, TheLogButtonOpensTheLogAndNothingElse) {
  qvplat::ClearRecordedShellCalls();
  CSettingDlg::ShowLog();  // no path: nothing
  EXPECT_TRUE(qvplat::RecordedShellCalls().empty());
  std::filesystem::create_directories(root() / "c" / "log");
  SetString(HKEY_LOCAL_MACHINE, kUpdaterKey, u"UpdaterLogPath", u"C:\\log\\calc.exe");
  CSettingDlg::ShowLog();
  EXPECT_TRUE(qvplat::RecordedShellCalls().empty());
  EXPECT_FALSE(std::filesystem::exists(root() / "c" / "log" / "calc.exe"));
  SetString(HKEY_LOCAL_MACHINE, kUpdaterKey, u"UpdaterLogPath", u"C:\\log\\updater.log");
  CSettingDlg::ShowLog();
  const auto calls = qvplat::RecordedShellCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].call, u"ShellExecuteW");
  EXPECT_NE(std::find(calls[0].args.begin(), calls[0].args.end(), u"C:\\log\\updater.log"), calls[0].args.end());
  // Made with its byte-order mark.
  EXPECT_EQ(qvpkg::ReadFile(root() / "c" / "log" / "updater.log"), "\xFF\xFE");
}

// ---- The program's start

TEST(StartTest, TheCommandLineIsReadWithoutRegardToCase) {
  EXPECT_TRUE(ParseCommandLine(u"/r").handOver);
  EXPECT_TRUE(ParseCommandLine(u"/M:Quorvel P7410 /R").handOver);
  EXPECT_FALSE(ParseCommandLine(u"/R ").handOver);
  const StartupOptions printer = ParseCommandLine(u"/p:My Printer  ");
  EXPECT_EQ(printer.printer, u"My Printer  ");
  EXPECT_TRUE(printer.model.empty());
  EXPECT_EQ(ParseCommandLine(u"/m:Quorvel P7410").model, u"Quorvel P7410");
  EXPECT_TRUE(ParseCommandLine(u"/x").printer.empty());
  EXPECT_TRUE(ParseCommandLine(u"/M:" + std::u16string(300, u'x')).model.empty());  // longer than its room
}

class StartMachineTest : public qvtest::FreshMachine {};

TEST_F(StartMachineTest, AdministratorsOnlyOneUpdaterAndThePrinterOfNoModel) {
  EXPECT_TRUE(IsAdministrator());
  {
    qvplat::RunAs user(u"someone");
    EXPECT_FALSE(IsAdministrator());
  }
  HANDLE first = TakeInstance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(TakeInstance(), nullptr);
  CloseHandle(first);
  HANDLE again = TakeInstance();
  EXPECT_NE(again, nullptr);
  CloseHandle(again);
  std::u16string model = u"unchanged";
  EXPECT_FALSE(ModelOfPrinter(u"No such printer", &model));
  EXPECT_EQ(model, u"unchanged");
  EXPECT_TRUE(qvplat::RecordedShutdowns().empty());
  CUpdaterDlg::RestartSystem();
  EXPECT_EQ(qvplat::RecordedShutdowns().size(), 1u);
}

// The program as the machine starts it: refused before it runs for a user
// who is no administrator; for an administrator "/R" hands over to the
// resident checker beside it and ends at once.
TEST_F(StartMachineTest, TheProgramStartsForAdministratorsAndHandsOverOnR) {
  const std::u16string updater = u"C:\\Program Files\\Quorvel\\Updater\\qvupd.exe";
  ASSERT_TRUE(qvplat::InstallProgram(updater.c_str(), "qvupd"));
  ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Program Files\\Quorvel\\Updater\\qvupdr.exe", "qvstatprov_recorder"));
  qvplat::SetMachineSetting("user", "Clerk");
  qvplat::SetMachineSetting("administrators", "Admin");
  auto start = [&](const std::u16string& tail, DWORD* code) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::u16string line = u"\"" + updater + u"\" " + tail;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
      return false;
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
    GetExitCodeProcess(process.hProcess, code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
  };
  DWORD code = 0;
  EXPECT_FALSE(start(u"/R", &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ELEVATION_REQUIRED));

  qvplat::SetMachineSetting("administrators", "Admin, clerk");
  // A file where an unquoted line's first word would find a program.
  HANDLE planted = CreateFileW(u"C:\\Program.exe", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(planted, INVALID_HANDLE_VALUE);
  CloseHandle(planted);
  ASSERT_TRUE(start(u"/R", &code)) << GetLastError();
  // The checker was started, not waited for.
  char16_t text[512] = {};
  LSTATUS read = ERROR_FILE_NOT_FOUND;
  for (auto end = Clock::now() + std::chrono::seconds(20); read != ERROR_SUCCESS && Clock::now() < end; Sleep(50)) {
    DWORD size = sizeof(text) - 2;
    read = RegGetValueW(HKEY_CURRENT_USER, u"Software\\QvTest\\Started", u"1", RRF_RT_REG_SZ, nullptr, text, &size);
  }
  ASSERT_EQ(read, ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(text), u"\"C:\\Program Files\\Quorvel\\Updater\\qvupdr.exe\" /I");
}

}  // namespace wizard_test
