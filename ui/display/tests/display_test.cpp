// The display framework over the installed P7410 queue: the display
// creator's names, the UI commands (dialogs undone on Cancel, resets), the
// job-type input check, and the printer sheet's protocol and its result.
#include <gtest/gtest.h>

#include <thread>

#include <filesystem>

#include <memory>
#include <string>

#include <windows.h>

#include "CstHandler.h"
#include "CstRecords.h"
#include "DevCaps.h"
#include "DevCapsCache.h"
#include "DevmodeHandler.h"
#include "DspCreator.h"
#include "DspSession.h"
#include "ActionControls.h"
#include "DxdSingleton.h"
#include "NamedDisplays.h"
#include "UserRegistry.h"
#include "win/shellapi.h"
#include "PaperSummaries.h"
#include "PrinterSim.h"
#include "qvplat/machine.h"
#include "KzText.h"
#include "JobTypeCheck.h"
#include "PropSheet.h"
#include "SettingsSession.h"
#include "UICommand.h"
#include "installed_p7410.h"
#include "ui_session_fixture.h"
#include "qvplat/msgbox.h"
#include "ui_driver.h"
#include "win/com.h"
#include "win/commctrl.h"
#include "win/msxml6.h"

namespace ui = qvtest::ui;

namespace {

class DisplaysOnP7410 : public kzuitest::UiSessionOn<> {
 protected:
  using UiSession = kzuitest::UiSessionOn<>;
  void SetUp() override {
    UiSession::SetUp();
    if (HasFatalFailure()) return;
    MakeSession(Kzpf::kSessionDocumentProperties);
  }
  void TearDown() override {
    display_.reset();
    system_.reset();
    UiSession::TearDown();
  }

  void MakeSession(int kind) {
    display_.reset();
    system_ = std::make_unique<Kzpf::CSystemUIInfo>(nullptr, &param_, nullptr, kind);
    display_ = std::make_unique<Kzpf::CDspSession>(*system_);
  }

  Kzpf::CDspSession& session() { return *display_; }
  std::string Value(const char* feature) {
    std::string value;
    data().GetValue(std::string(feature), value);
    return value;
  }
  void Set(const char* feature, const char* option) {
    ASSERT_EQ(data().SetValue(std::string(feature), std::string(option)), S_OK) << feature << "=" << option;
  }

  // Runs `user` on the first dialog that shows while `run` runs.
  template <class Run>
  auto WithUser(std::function<void(HWND)> user, Run&& run) {
    user_ = std::move(user);
    current_ = this;
    SetTimer(nullptr, 0, 10, &DisplaysOnP7410::Tick);
    return run();
  }
  static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
    HWND dialog = GetActiveWindow();
    if (dialog == nullptr || !IsWindowVisible(dialog)) return;
    KillTimer(nullptr, id);
    ui::Pump();
    auto user = std::move(current_->user_);
    if (user) user(dialog);
  }

  static DisplaysOnP7410* current_;
  std::unique_ptr<Kzpf::CSystemUIInfo> system_;
  std::unique_ptr<Kzpf::CDspSession> display_;
  std::function<void(HWND)> user_;
};

DisplaysOnP7410* DisplaysOnP7410::current_ = nullptr;

// Which object each creator makes of a name: its own type's class, or none,
// and never an error for a name the layout lacks.
TEST_F(DisplaysOnP7410, TheCreatorMakesEachLayoutTypeItsDisplayAndNoneOfOtherNames) {
  struct Row {
    const char* name;
    bool tab, dialog, page;
  } rows[] = {
      {"TAB_T013_Basic", true, false, false},
      {"TAB_T001_Configuration", true, false, false},
      {"DLG_D002_SecurePrint", false, true, false},
      {"tab_t013_basic", false, false, false},  // names are matched as they are written
      {"TAB_T999_NotInTheLayout", false, false, false},
      {"DLG_D005_SaveToMailbox", false, false, false},
      {"CMB_T013_PaperSize", false, false, false},
      {"", false, false, false},
  };
  Kzpf::CDspCreator creator;
  for (const Row& row : rows) {
    EXPECT_EQ(creator.CreateTab(session(), data(), true, row.name) != nullptr, row.tab) << row.name;
    EXPECT_EQ(creator.CreateDlg(session(), data(), true, row.name) != nullptr, row.dialog) << row.name;
    EXPECT_EQ(creator.CreateChildTab(session(), data(), true, row.name) != nullptr, row.page) << row.name;
  }
  std::unique_ptr<Kzpf::CDspTab> basic = creator.CreateTab(session(), data(), true, "TAB_T013_Basic");
  ASSERT_NE(basic, nullptr);
  EXPECT_EQ(basic->GetTitle(), u"Basic");
  EXPECT_EQ(basic->GetResourceID(), 1013u);
  EXPECT_EQ(basic->CreatePage(), 0) << "no sheet function, no page";
}

// A dialog opened as a UI command: Cancel puts every setting back, OK keeps
// them; a secure print cancelled without a user ID prints normally.
TEST_F(DisplaysOnP7410, ADialogsCancelUndoesItsChangesAndASecureJobWithoutUserFallsBack) {
  Set("JobType", "SecurePrint");
  auto typeUserId = [](const std::u16string& text, int button) {
    return [text, button](HWND dialog) {
      HWND edit = GetDlgItem(dialog, 2101);
      ASSERT_NE(edit, nullptr);
      EXPECT_EQ(GetFocus(), edit) << "the user ID has the focus";
      SendMessageW(edit, EM_SETSEL, 0, -1);
      ui::Type(text);
      // A secure job takes a passcode of the feature's least length too.
      SetFocus(GetDlgItem(dialog, 2103));
      ui::Type(u"1234");
      ui::Pump();
      ui::Click(GetDlgItem(dialog, button));
    };
  };
  auto open = [&] {
    Kzpf::CDspCreator creator;
    std::unique_ptr<Kzpf::CDspDlg> dialog = creator.CreateDlg(session(), data(), true, "DLG_D002_SecurePrint");
    dialog->SetFocusControl("EDT_D002_SecurePrintUserID");
    Kzpf::CUICmd_OpenDlg_JobType command(dialog.get(), data(), "DLG_D002_SecurePrint");
    return command.Execute();
  };
  EXPECT_EQ(WithUser(typeUserId(u"alice", IDCANCEL), open), IDCANCEL);
  EXPECT_EQ(Value("SecurePrintUserID"), "");
  EXPECT_EQ(Value("JobType"), "NormalPrint") << "cancelled without a user ID";

  Set("JobType", "SecurePrint");
  EXPECT_EQ(WithUser(typeUserId(u"alice", IDOK), open), IDOK);
  EXPECT_EQ(Value("SecurePrintUserID"), "alice");
  EXPECT_EQ(Value("JobType"), "SecurePrint");
}

// The job-type check leads the user to the field that is missing.
TEST_F(DisplaysOnP7410, TheJobTypeCheckOpensTheDialogOfTheMissingInput) {
  qvplat::ScriptedMessageBoxes boxes;
  Set("JobType", "SecurePrint");
  HWND focused = nullptr;
  const bool passed = WithUser(
      [&](HWND dialog) {
        focused = GetFocus();
        EXPECT_EQ(GetDlgCtrlID(focused), 2101);
        ui::Click(GetDlgItem(dialog, IDCANCEL));
      },
      [&] { return Kzpf::CheckJobTypeInputs(data(), session(), nullptr); });
  EXPECT_FALSE(passed);
  EXPECT_EQ(boxes.Shown().size(), 1u) << "the user was told";
  EXPECT_NE(focused, nullptr);

  Set("JobType", "NormalPrint");
  EXPECT_TRUE(Kzpf::CheckJobTypeInputs(data(), session(), nullptr));
  EXPECT_EQ(boxes.Shown().size(), 1u) << "a normal job needs nothing";
}

// A tab's reset takes its own features (and what it opens) back to their
// defaults and leaves the rest; the sheet's reset takes every feature of
// its own sheet, never the other sheet's.
TEST_F(DisplaysOnP7410, ResetsTakeTheirOwnFeaturesBackToTheDefaults) {
  Set("Orientation", "Landscape");
  Set("TonerSave", "On");
  Set("TrayComposition", "3Tray");
  EXPECT_TRUE(session().ResetDefaults(data(), Kzpf::DefaultsScope::kDisplay, "TAB_T013_Basic"));
  EXPECT_EQ(Value("Orientation"), "Portrait");
  EXPECT_EQ(Value("TonerSave"), "On") << "another tab's";

  EXPECT_TRUE(session().ResetDefaults(data(), Kzpf::DefaultsScope::kAll, ""));
  EXPECT_EQ(Value("TonerSave"), "Off");
  EXPECT_EQ(Value("TrayComposition"), "3Tray") << "the printer's own, not the document's";

  MakeSession(Kzpf::kSessionDeviceProperties);
  Set("TonerSave", "On");
  EXPECT_TRUE(session().ResetDefaults(data(), Kzpf::DefaultsScope::kAll, ""));
  EXPECT_EQ(Value("TrayComposition"), "2Tray");
  EXPECT_EQ(Value("TonerSave"), "On");
}

// The result's output-bin check: where the rules offer more than one bin,
// the first is taken and the user's OK still stands.
TEST_F(DisplaysOnP7410, SeveralOutputBinSolutionsTakeTheFirst) {
  Kzpf::CFinalSolutionsInfo solutions;
  solutions.SetSolution("OutputBin", "RearTray");
  solutions.SetSolution("OutputBin2", "TopTray");
  EXPECT_EQ(Kzpf::ApplyOutputBinSolutions(data(), solutions), 2u);
  EXPECT_EQ(Value("OutputBin"), "RearTray");
  EXPECT_EQ(Kzpf::ApplyOutputBinSolutions(data(), Kzpf::CFinalSolutionsInfo()), 0u);
}

// The sheet protocol: records of another version are refused; COM is given
// back once, only what the sheet took.
TEST_F(DisplaysOnP7410, TheSheetAnswersItsProtocolAndGivesBackOnlyItsOwnCom) {
  Kzpf::CDocumentPropSheet sheet(nullptr, &param_, nullptr, &data());
  PROPSHEETUI_INFO info{};
  info.cbSize = sizeof(info);
  info.Version = 0x0101;
  info.Reason = PROPSHEETUI_REASON_INIT;
  SetLastError(0);
  EXPECT_EQ(sheet.Callback(&info, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(sheet.Callback(nullptr, 0), 0);

  info.Version = PROPSHEETUI_INFO_VERSION;
  info.Reason = PROPSHEETUI_REASON_GET_INFO_HEADER;
  PROPSHEETUI_INFO_HEADER header{};
  header.cbSize = sizeof(header);
  EXPECT_EQ(sheet.Callback(&info, reinterpret_cast<LPARAM>(&header)), 0);
  EXPECT_EQ(std::u16string(header.pTitle), u"OEM UI Page");

  // The thread's own COM outlives the sheet, however often it is told to go;
  // the count of open driver UIs goes up by one and back by exactly one.
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  const DWORD before = Kzpf::CUiReferenceCount::Read(printer());
  info.Reason = PROPSHEETUI_REASON_INIT;
  EXPECT_EQ(sheet.Callback(&info, 0), 0);
  EXPECT_EQ(Kzpf::CUiReferenceCount::Read(printer()), before + 1);
  info.Reason = PROPSHEETUI_REASON_DESTROY;
  EXPECT_EQ(sheet.Callback(&info, 0), 0);
  EXPECT_EQ(sheet.Callback(&info, 0), 0);
  EXPECT_EQ(Kzpf::CUiReferenceCount::Read(printer()), before);
  // Driver UIs opening and closing at once lose no count.
  {
    std::vector<std::thread> uis;
    for (int i = 0; i < 6; ++i)
      uis.emplace_back([this] {
        for (int j = 0; j < 10; ++j) Kzpf::CUiReferenceCount open(printer());
      });
    std::vector<std::unique_ptr<Kzpf::CUiReferenceCount>> held;
    for (int i = 0; i < 10; ++i) held.push_back(std::make_unique<Kzpf::CUiReferenceCount>(printer()));
    for (std::thread& ui : uis) ui.join();
    EXPECT_EQ(Kzpf::CUiReferenceCount::Read(printer()), before + 10);
  }
  EXPECT_EQ(Kzpf::CUiReferenceCount::Read(printer()), before);
  IClassFactory* factory = nullptr;
  EXPECT_EQ(CoGetClassObject(CLSID_DOMDocument, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  if (factory != nullptr) factory->Release();
  CoUninitialize();
}

// A stored result refreshes the capability answers the way its source
// wants: an application's document settings none, the user's defaults the
// user's copies, the printer's properties the printer's entries (stale
// here: the forms changed since they were made).
TEST_F(DisplaysOnP7410, TheResultRefreshesTheCapabilityAnswersOfItsSource) {
  std::u16string key;
  ASSERT_TRUE(Kzpf::GetPrinterRegKeyPath(printer(), Kzpf::GetDriverRegKeyPath(printer()), &key));
  ASSERT_TRUE(Kzpf::EnsureUserPrinterKey(printer(), Kzpf::GetDriverRegKeyPath(printer()), key));
  FORM_INFO_1W form{FORM_USER, const_cast<LPWSTR>(u"Bench card"), {100000, 150000}, {0, 0, 100000, 150000}};
  ASSERT_TRUE(AddFormW(printer(), 1, reinterpret_cast<LPBYTE>(&form))) << GetLastError();
  Sleep(20);  // a forms database written this very moment is not trusted
  auto userCopy = [&] {
    DWORD count = 0;
    return Kzpf::CDevCapsCache(printer(), false).ReadUserEntry(u"DC_PAPERS_LONGTIME", nullptr, &count) && count > 0;
  };
  auto printerEntry = [&] {
    DWORD count = 0;
    return Kzpf::CDevCapsCache(printer(), false).ReadPrinterEntry(u"DC_PAPERS_LONGTIME", nullptr, &count) &&
           Kzpf::CDevCapsCache(printer(), false).IsPrinterFormDBCurrent() && count > 0;
  };
  const struct {
    const char* what;
    int kind;
    DWORD flags;
    bool user, printer;
  } rows[] = {
      {"an application's document settings", Kzpf::kSessionDocumentProperties, 0, false, false},
      {"the user's defaults", Kzpf::kSessionDocumentProperties, Kzpf::kUserDefaultFlag, true, false},
      {"the printer's properties without the right to change", Kzpf::kSessionDeviceProperties,
       Kzpf::kDeviceNoPermission, true, false},
      {"the printer's properties", Kzpf::kSessionDeviceProperties, 0, true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    param_.dwFlags = row.flags;
    std::unique_ptr<Kzpf::CPropSheet> sheet;
    if (row.kind == Kzpf::kSessionDocumentProperties)
      sheet = std::make_unique<Kzpf::CDocumentPropSheet>(nullptr, &param_, nullptr, &data());
    else
      sheet = std::make_unique<Kzpf::CDevicePropSheet>(nullptr, &param_, nullptr, &data());
    PROPSHEETUI_INFO info{};
    info.cbSize = sizeof(info);
    info.Version = PROPSHEETUI_INFO_VERSION;
    info.Reason = PROPSHEETUI_REASON_SET_RESULT;
    SETRESULT_INFO result{};
    EXPECT_EQ(sheet->Callback(&info, reinterpret_cast<LPARAM>(&result)), 0);
    EXPECT_EQ(userCopy(), row.user);
    EXPECT_EQ(printerEntry(), row.printer);
  }
  param_.dwFlags = 0;
}

// The plug-in's own sheet over entries that make no page: it starts on its
// first page whatever name is asked for, and still runs.
TEST_F(DisplaysOnP7410, ASheetWithoutPagesStartsAtItsFirstPage) {
  Kzpf::CDspPropSheet sheet(&session(), &data(), "DLG_D002_SecurePrint", true);
  sheet.CreatePages();
  EXPECT_TRUE(sheet.Pages().empty()) << "its entries are controls, not pages";
  sheet.SelectStartPage("EDT_D002_SecurePrintUserID");
  EXPECT_EQ(sheet.StartPage(), 0u);
  sheet.SelectStartPage("CTAB_C999_NotThere");
  EXPECT_EQ(sheet.StartPage(), 0u);
  EXPECT_EQ(WithUser([](HWND shown) { ui::Click(GetDlgItem(shown, IDCANCEL)); }, [&] { return sheet.Open(); }),
            IDCANCEL);
}

// The watermark editing dialog is marked open from its making until it goes,
// whether it ended with Cancel or could not show at all (the model has no
// template of its own for it: the secure-print template stands in).
TEST_F(DisplaysOnP7410, TheWatermarkDialogsOpenFlagGoesWithTheDialogHoweverItCloses) {
  Set("IsOpenWatermarkDialog", "False");
  {
    Kzpf::CDlgEditWatermark dialog(&session(), &data(), "DLG_D002_SecurePrint", true);
    EXPECT_EQ(Value("IsOpenWatermarkDialog"), "True");
    EXPECT_EQ(WithUser([](HWND shown) { ui::Click(GetDlgItem(shown, IDCANCEL)); }, [&] { return dialog.Open(); }),
              IDCANCEL);
    EXPECT_EQ(Value("IsOpenWatermarkDialog"), "True") << "closed, but the object still there";
  }
  EXPECT_EQ(Value("IsOpenWatermarkDialog"), "False");
  {
    // The Watermark tab's editor of the shipped layout: shown and cancelled.
    Kzpf::CDlgEditWatermark dialog(&session(), &data(), "DLG_D026_EditWatermark", true);
    EXPECT_EQ(WithUser([](HWND shown) { ui::Click(GetDlgItem(shown, IDCANCEL)); }, [&] { return dialog.Open(); }),
              IDCANCEL);
  }
  EXPECT_EQ(Value("IsOpenWatermarkDialog"), "False");
  // The creator makes the named classes.
  Kzpf::CDspCreator creator;
  std::unique_ptr<Kzpf::CDspTab> configuration = creator.CreateTab(session(), data(), true, "TAB_T001_Configuration");
  EXPECT_NE(dynamic_cast<Kzpf::CTabConfiguration*>(configuration.get()), nullptr);
  std::unique_ptr<Kzpf::CDspTab> basic = creator.CreateTab(session(), data(), true, "TAB_T013_Basic");
  ASSERT_NE(basic, nullptr);
  EXPECT_TRUE(basic->IsToolTipEnabled());
}

// The session keeps the decimal separator of the user's locale, which the
// boxes of every dialog read (a German user's custom paper is 210,0 mm
// wide, not 210.0).
TEST_F(DisplaysOnP7410, TheSessionKeepsTheDecimalSeparatorOfTheUsersLocale) {
  const struct {
    const char* locale;
    const char16_t* separator;
  } cases[] = {{"de-DE", u","}, {"en-US", u"."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    qvplat::SetMachineSetting("locale", c.locale);
    std::unique_ptr<Kzpf::CDspTab> basic = Kzpf::CDspCreator().CreateTab(session(), data(), true, "TAB_T013_Basic");
    ASSERT_NE(basic, nullptr);
    qvplat::ScriptedMessageBoxes boxes;
    basic->SetupSession(false, nullptr);
    std::u16string separator;
    data().GetValue(std::string("DecimalComma"), separator);
    EXPECT_EQ(separator, c.separator);
  }
}

// The summaries of the model's settings: the paper size, then the tray;
// the finishing summary names the collation. A tray position before the
// first tray has no number (it wrapped to the largest before).
TEST_F(DisplaysOnP7410, TheSummariesShowTheCurrentPaperAndFinishing) {
  Set("InputBin", "Tray1");
  Kzpf::CEditBox_PaperSummary paper(session(), data(), nullptr, "EDT_T003_PaperSummary");
  std::u16string size, sizeName, tray, trayName;
  ASSERT_TRUE(data().GetFeatureDisplayName("PaperSize", size));
  ASSERT_TRUE(data().GetOptionDisplayName("PaperSize", Value("PaperSize"), sizeName));
  ASSERT_TRUE(data().GetOptionDisplayName("InputBin", "Tray1", trayName));
  const std::u16string text = paper.BuildText();
  EXPECT_EQ(text.substr(0, text.find(u"\r\n")), Kzpf::RemoveMnemonics(size) + u": " + sizeName);
  EXPECT_NE(text.find(trayName), std::u16string::npos);
  Set("JobType", "NormalPrint");
  Kzpf::CEditBox_FinishingSummary finishing(session(), data(), nullptr, "EDT_T003_FinishingSummary");
  std::u16string collate;
  ASSERT_TRUE(data().GetOptionDisplayName("Collate", Value("Collate"), collate));
  EXPECT_EQ(finishing.BuildText(), collate);

  EXPECT_FALSE(Kzpf::TrayNumberOfPosition(data(), -1).has_value());
  EXPECT_FALSE(Kzpf::TrayNumberOfPosition(data(), 0).has_value());
  ASSERT_TRUE(Kzpf::TrayNumberOfPosition(data(), 1).has_value());
  EXPECT_LT(*Kzpf::TrayNumberOfPosition(data(), 1), 100u);
}

// The printer's web page opens only at an http address of a plain host;
// anything else the device might report goes nowhere near the shell.
TEST(PrinterWebPage, OnlyAPlainHostBecomesAnAddress) {
  const struct {
    const char16_t* host;
    const char16_t* address;  // null: refused
  } cases[] = {
      {u"192.168.0.10", u"http://192.168.0.10/"},
      {u"printer-7.office.example", u"http://printer-7.office.example/"},
      {u"fe80::1", u"http://[fe80::1]/"},
      {u"[2001:db8::8]", u"http://[2001:db8::8]/"},
      {u"::ffff:10.0.0.1", u"http://[::ffff:10.0.0.1]/"},
      {u"", nullptr},
      {u"evil.example/x", nullptr},
      {u"http://evil.example", nullptr},
      {u"host:8080", nullptr},
      {u"user@host", nullptr},
      {u"a b", nullptr},
      {u"a;calc.exe", nullptr},
      {u"-lead.example", nullptr},
      {u"fe80::1%eth0", nullptr},
      {u"[evil.example]", nullptr},
      {u"1:2:3:4:5:6:7:8:9", nullptr},
      {u"host\nname", nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<std::u16string> address = Kzpf::PrinterWebPageAddress(c.host);
    if (c.address == nullptr) {
      EXPECT_FALSE(address.has_value()) << "case " << (&c - cases);
    } else {
      ASSERT_TRUE(address.has_value()) << "case " << (&c - cases);
      EXPECT_EQ(*address, c.address);
    }
  }
}

class ReportedAddress : public Kzpf::CButton_PrinterStatus {
 public:
  ReportedAddress(Kzpf::CControlUIState& ui, Kzpf::IDataMgr& data, std::u16string host)
      : CButton_PrinterStatus(ui, data, nullptr, "BTN_T003_InvokeEWS", "TAB_T003_PaperOutput"), host_(std::move(host)) {}
  bool GetDeviceAddress(std::u16string& host) override {
    host = host_;
    return true;
  }
  std::u16string host_;
};

TEST_F(DisplaysOnP7410, ThePrinterStatusButtonOpensTheWebPageOfAPlainHostOnly) {
  qvplat::ClearRecordedShellCalls();
  ReportedAddress plain(session(), data(), u"10.1.2.3");
  EXPECT_TRUE(plain.OpenPrinterWebPage());
  ReportedAddress hostile(session(), data(), u"10.1.2.3 & calc");
  EXPECT_FALSE(hostile.OpenPrinterWebPage());
  const auto calls = qvplat::RecordedShellCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].call, u"ShellExecuteW");
  ASSERT_GE(calls[0].args.size(), 2u);
  EXPECT_EQ(calls[0].args[0], u"open");
  EXPECT_EQ(calls[0].args[1], u"http://10.1.2.3/");
}

// The button asks the device-configuration library (installed among the
// driver's files, as the driver's set-up puts it) for the address of the
// printer at the queue's port ("IP_127.0.0.1": the simulated printer's agent
// of a network of the test's own); a printer that does not answer opens
// nothing.
TEST_F(DisplaysOnP7410, ThePrinterStatusButtonOpensTheAddressTheDeviceReports) {
  std::string why;
  if (!qvsim::EnterPrivateNetwork(&why)) GTEST_SKIP() << why;
  ASSERT_NO_FATAL_FAILURE(kzfwtest::InstallDriverModule("kzzadc.so", u"kzzadc.dll"));
  qvsim::SimulatorOptions options;
  options.rawPort = 0;
  options.v3User = false;
  auto device = std::make_unique<qvsim::PrinterSimulator>(options);
  ASSERT_TRUE(device->Start(&why)) << why;

  Kzpf::CButton_PrinterStatus button(session(), data(), nullptr, "BTN_T003_InvokeEWS", "TAB_T003_PaperOutput");
  qvplat::ClearRecordedShellCalls();
  EXPECT_TRUE(button.OpenPrinterWebPage());
  auto calls = qvplat::RecordedShellCalls();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_GE(calls[0].args.size(), 2u);
  EXPECT_EQ(calls[0].args[1], u"http://127.0.0.1/");

  device.reset();
  qvplat::ClearRecordedShellCalls();
  EXPECT_FALSE(button.OpenPrinterWebPage());
  EXPECT_TRUE(qvplat::RecordedShellCalls().empty());
}

// The link picture's poll changes something only when "BidiLink" did.
TEST_F(DisplaysOnP7410, TheLinkPicturesPollSeesOnlyAChangedLink) {
  Kzpf::CActionBitmap_BidiLink link(session(), data(), nullptr, "BMP_T003_BidiLink");
  EXPECT_FALSE(link.IsPolling()) << "the model has no bidirectional communication";
  const std::u16string driverKey = Kzpf::GetDriverRegKeyPath(printer());
  EXPECT_FALSE(link.PollLinkState()) << "no link stored: the state it had";
  ASSERT_TRUE(Kzpf::WriteUserPrinterDword(printer(), driverKey, u"Printer Bidi", u"BidiLink", 1));
  EXPECT_TRUE(link.PollLinkState());
  EXPECT_EQ(link.LinkState(), 1u);
  EXPECT_FALSE(link.PollLinkState()) << "unchanged: nothing to redraw";
  ASSERT_TRUE(Kzpf::WriteUserPrinterDword(printer(), driverKey, u"Printer Bidi", u"BidiLink", 2));
  EXPECT_TRUE(link.PollLinkState());
  EXPECT_EQ(link.LinkState(), 2u);
}

}  // namespace
