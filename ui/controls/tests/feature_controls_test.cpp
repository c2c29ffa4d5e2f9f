// The controls of particular features on the model's own templates: the
// watermark summary of the layout tab, the secure-print user id and
// passcode, the job type and copies of the basic tab (no sample print of one
// copy); the print-position summary's numbers and the favourite-name box's
// drop-down bookkeeping.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "FeatureControls.h"
#include "KzText.h"
#include "Menu.h"
#include "ProfileCheck.h"
#include "controls_fixture.h"
#include "qvplat/msgbox.h"
#include "qvplat/windows.h"
#include "ui_driver.h"

namespace Kzpf {
namespace {

using kzctltest::ControlsOnP7410;

void Shot(HWND window, const char* name) {
  const std::filesystem::path shot = std::filesystem::path(::testing::TempDir()) / name;
  EXPECT_TRUE(qvplat::WriteWindowPng(window, shot.string()));
}

TEST_F(ControlsOnP7410, TheWatermarkSummaryShowsTheNameAndPassesTheFocusOn) {
  ASSERT_EQ(data().SetValue(std::string("wmName"), std::u16string(u"CONFIDENTIAL")), S_OK);
  ASSERT_NO_FATAL_FAILURE(OpenDisplay("TAB_T006_LayoutWatermark"));
  auto* summary = dynamic_cast<CEditBox_Summary*>(Control("EDT_T006_Watermark"));
  ASSERT_NE(summary, nullptr);
  const HWND box = summary->GetControlWindow();
  EXPECT_EQ(qvtest::ui::TextOf(box), u"CONFIDENTIAL");
  // The layout has no watermark button, so the box opens its menu.
  EXPECT_EQ(summary->GetSummaryMenuName(), "MN_SelectWatermark");

  // Getting the focus hands it to the next item and drops the menu, which
  // the posted Escape closes.
  PostMessageW(dialog(), WM_KEYDOWN, VK_ESCAPE, 0);
  SetFocus(box);
  qvtest::ui::Pump();
  EXPECT_NE(GetFocus(), box);
  EXPECT_EQ(GetFocus(), Control("CMB_T006_MultipleUp")->GetControlWindow());

  // The read-only box is drawn in the window colours.
  const HDC dc = GetDC(box);
  CMsgInfo color(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(box), dialog());
  EXPECT_EQ(summary->OnCtlColorStatic(color), reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW)));
  EXPECT_EQ(GetBkColor(dc), GetSysColor(COLOR_WINDOW));
  ReleaseDC(box, dc);

  // What the box shows is never stored as the watermark's name.
  SetWindowTextW(box, u"Summary text");
  CMsgInfo leave(WM_COMMAND, MAKEWPARAM(summary->GetControlID(), EN_KILLFOCUS), reinterpret_cast<LPARAM>(box),
                 dialog());
  summary->OnCommand(leave);
  std::u16string name;
  data().GetValue(std::string("wmName"), name);
  EXPECT_EQ(name, u"CONFIDENTIAL");

  // A new name shows after the refresh.
  ASSERT_EQ(data().SetValue(std::string("wmName"), std::u16string(u"DRAFT")), S_OK);
  SendMessageW(dialog(), WM_APP_REFRESH, 0, 0);
  EXPECT_EQ(qvtest::ui::TextOf(box), u"DRAFT");
  Shot(GetParent(dialog()), "kzui_controls_layout_tab.png");
}

TEST_F(ControlsOnP7410, ASummaryBoxLeavesItsWindowAsItFoundIt) {
  const HWND frame = qvtest::MakeWindow(u"KzctlFrame", u"Summary", nullptr);
  std::u16string library;
  DWORD id = 0;
  ASSERT_TRUE(data().GetLayoutResource("EDT_T006_Watermark", "Resource", library, id));
  const HWND edit = CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE | ES_READONLY, 10, 10, 120, 20, frame,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  ASSERT_NE(edit, nullptr);
  const LONG_PTR own = GetWindowLongPtrW(edit, GWLP_WNDPROC);
  {
    CEditBox_WatermarkSummary summary(ui(), data(), frame, "EDT_T006_Watermark");
    ASSERT_TRUE(summary.Init(nullptr));
    CMsgInfo init(WM_INITDIALOG, 0, 0, frame);
    summary.InitControl(init);
    EXPECT_NE(GetWindowLongPtrW(edit, GWLP_WNDPROC), own);
  }
  // Both subclasses are gone: the edit control's own procedure again.
  EXPECT_EQ(GetWindowLongPtrW(edit, GWLP_WNDPROC), own);
  SetWindowTextW(edit, u"abc");
  EXPECT_EQ(SendMessageW(edit, EM_LINELENGTH, 0, 0), 3);
  DestroyWindow(frame);
}

TEST_F(ControlsOnP7410, EmptyingTheUserIdEmptiesAndDisablesThePasscode) {
  ASSERT_NO_FATAL_FAILURE(OpenDisplay("DLG_D002_SecurePrint"));
  CCtrlBase* user = Control("EDT_D002_SecurePrintUserID");
  CCtrlBase* passcode = Control("EDT_D002_SecurePrintPasscode");
  ASSERT_NE(user, nullptr);
  ASSERT_NE(passcode, nullptr);
  const HWND passcodeTitle = Item(passcode->GetTitleID());
  ASSERT_NE(passcodeTitle, nullptr);

  SetWindowTextW(user->GetControlWindow(), u"alice");  // EN_UPDATE reaches the box
  qvtest::ui::Pump();
  SetWindowTextW(passcode->GetControlWindow(), u"4711");
  qvtest::ui::Pump();
  EXPECT_TRUE(IsWindowEnabled(passcode->GetControlWindow()));
  Shot(dialog(), "kzui_controls_secure_print.png");

  ASSERT_EQ(data().SetValue(std::string("SecurePrintPasscode"), std::u16string(u"4711")), S_OK);
  SetWindowTextW(user->GetControlWindow(), u"");
  qvtest::ui::Pump();
  EXPECT_FALSE(IsWindowEnabled(passcode->GetControlWindow()));
  EXPECT_FALSE(IsWindowEnabled(passcodeTitle));
  EXPECT_EQ(qvtest::ui::TextOf(passcode->GetControlWindow()), u"");
  EXPECT_EQ(Value("SecurePrintPasscode"), "");

  SetWindowTextW(user->GetControlWindow(), u"b");
  qvtest::ui::Pump();
  EXPECT_TRUE(IsWindowEnabled(passcode->GetControlWindow()));
  EXPECT_TRUE(IsWindowEnabled(passcodeTitle));
}

TEST_F(ControlsOnP7410, UserIdsAndPasscodesKeepTheirLengthRules) {
  ASSERT_NO_FATAL_FAILURE(OpenDisplay("DLG_D002_SecurePrint"));
  auto* user = dynamic_cast<CEditBox_SecurePrintUserID*>(Control("EDT_D002_SecurePrintUserID"));
  auto* passcode = dynamic_cast<CEditBox_SecurePrintPasscode*>(Control("EDT_D002_SecurePrintPasscode"));
  ASSERT_NE(user, nullptr);
  ASSERT_NE(passcode, nullptr);
  // The user id: empty passes (OK of the dialog asks for one), blanks do not,
  // at most 16 bytes.
  const struct {
    const char16_t* text;
    bool valid;
  } ids[] = {{u"", true}, {u"   ", false}, {u"alice", true}, {u"abcdefghijklmnop", true},
             {u"abcdefghijklmnopq", false}};
  for (const auto& c : ids) EXPECT_EQ(user->IsLengthValid(c.text), c.valid) << qvplat::ToUtf8(c.text);

  // The passcode: 4 to 12 characters; a short one keeps the dialog with
  // the passcode message and the last good text.
  qvplat::ScriptedMessageBoxes boxes;
  CMsgInfo ok(WM_COMMAND, IDOK, 0, dialog());
  SetWindowTextW(passcode->GetControlWindow(), u"12");
  EXPECT_FALSE(passcode->Validate(ok));
  ASSERT_EQ(boxes.Shown().size(), 1u);
  // It names the least and the most characters: the feature's 4 to 12.
  const std::u16string text = boxes.Shown().back().text;
  EXPECT_NE(text.find(u"4 to 12"), std::u16string::npos) << qvplat::ToUtf8(text);
  EXPECT_EQ(qvtest::ui::TextOf(passcode->GetControlWindow()), u"");
  SetWindowTextW(passcode->GetControlWindow(), u"123456");
  EXPECT_TRUE(passcode->Validate(ok));
  EXPECT_EQ(boxes.Shown().size(), 1u);
}

TEST_F(ControlsOnP7410, OneCopyIsNoSamplePrintAndASampleHasTwoCopiesAtLeast) {
  ASSERT_NO_FATAL_FAILURE(OpenDisplay("TAB_T013_Basic"));
  CCtrlBase* jobType = Control("CMB_T013_JobType");
  auto* copies = dynamic_cast<CSpinEditBox_Copies*>(Control("SPN_T013_Copies"));
  ASSERT_NE(jobType, nullptr);
  ASSERT_NE(copies, nullptr);
  CDspInfo* binding = jobType->GetDspInfo();
  ASSERT_NE(binding, nullptr);
  int sample = kNoSelection;
  for (int i = 0; i < binding->GetOptionCount(); ++i) {
    if (binding->GetOptionName(i) == "SamplePrint") sample = i;
  }
  ASSERT_NE(sample, kNoSelection);
  qvplat::ScriptedMessageBoxes boxes;

  // One copy: the sample is refused with its message, the job type stays.
  ASSERT_EQ(Value("Copies"), "1");
  ASSERT_TRUE(qvtest::ui::PickItem(jobType->GetControlWindow(), binding->CountVisibleBefore(sample)));
  qvtest::ui::Pump();
  EXPECT_EQ(Value("JobType"), "NormalPrint");
  ASSERT_EQ(boxes.Shown().size(), 1u);
  // The refresh puts the row back on the job type the feature keeps.
  EXPECT_EQ(qvtest::ui::SelectedIndex(jobType->GetControlWindow()),
            binding->CountVisibleBefore(binding->GetSelectedIndex()));
  EXPECT_EQ(binding->GetOptionName(binding->GetSelectedIndex()), "NormalPrint");

  // Three copies: the sample is taken ...
  ASSERT_EQ(data().SetValue(std::string("Copies"), 3), S_OK);
  SendMessageW(dialog(), WM_APP_REFRESH, 0, 0);
  ASSERT_TRUE(qvtest::ui::PickItem(jobType->GetControlWindow(), binding->CountVisibleBefore(sample)));
  qvtest::ui::Pump();
  EXPECT_EQ(Value("JobType"), "SamplePrint");
  const size_t before = boxes.Shown().size();

  // ... and the copies do not go below 2, by the spin button or by typing.
  SetFocus(copies->GetControlWindow());
  qvtest::ui::Pump();
  SetWindowTextW(copies->GetControlWindow(), u"2");
  NMUPDOWN change{};
  change.hdr.hwndFrom = Item(copies->GetSpinID());
  change.hdr.idFrom = static_cast<UINT_PTR>(copies->GetSpinID());
  change.hdr.code = UDN_DELTAPOS;
  change.iPos = 2;
  change.iDelta = -1;
  CMsgInfo down(WM_NOTIFY, change.hdr.idFrom, reinterpret_cast<LPARAM>(&change), dialog());
  EXPECT_EQ(copies->OnDeltaPos(down), 1);
  EXPECT_TRUE(down.refreshPosted);
  EXPECT_EQ(boxes.Shown().size(), before + 1);
  EXPECT_NE(Value("Copies"), "1");

  SetWindowTextW(copies->GetControlWindow(), u"1");
  std::u16string typed = u"1";
  EXPECT_TRUE(copies->IsInvalidText(typed));
  SetWindowTextW(copies->GetControlWindow(), u"4");
  typed = u"4";
  EXPECT_FALSE(copies->IsInvalidText(typed));
  Shot(GetParent(dialog()), "kzui_controls_basic_tab_sample.png");
}

TEST_F(ControlsOnP7410, TitleAndGroupTextsAreBoldAndPlainLabelsKeepTheirFont) {
  ASSERT_NO_FATAL_FAILURE(OpenDisplay("TAB_T013_Basic"));
  // Three labels over the template's static items of the basic tab.
  const struct {
    std::unique_ptr<CStaticText> text;
    bool bold;
  } cases[] = {
      {std::make_unique<CStaticTextTitle>(ui(), data(), dialog(), "CMB_T013_PaperSize", "TAB_T013_Basic", 3), true},
      {std::make_unique<CStaticTextWithGroup>(ui(), data(), dialog(), "CMB_T013_OutputPaperSize", "TAB_T013_Basic",
                                              0),
       true},
      {std::make_unique<CStaticText>(ui(), data(), dialog(), "CMB_T013_JobType", "TAB_T013_Basic", 0), false},
  };
  for (const auto& c : cases) {
    const HWND window = c.text->GetControlWindow();
    ASSERT_NE(window, nullptr) << c.text->GetName();
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    c.text->ApplyFont();
    LOGFONTW font{};
    ASSERT_NE(GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)), sizeof font, &font), 0);
    EXPECT_EQ(font.lfWeight >= FW_BOLD, c.bold) << c.text->GetName();
  }
}

// The display framework's side as the buttons see it: what they asked.
class RecordingServices : public IDisplayServices {
 public:
  INT_PTR OpenDialog(IDataMgr&, const std::string& dialogName, HWND, HWND) override {
    opened.push_back(dialogName);
    return IDCANCEL;
  }
  bool ResetDefaults(IDataMgr&, DefaultsScope scope, const std::string& displayName) override {
    resets.emplace_back(scope, displayName);
    return true;
  }
  std::unique_ptr<CCtrlBase> MakeNamedControl(IDataMgr&, HWND, const std::string&, const std::string&,
                                              void*) override {
    return nullptr;
  }
  std::unique_ptr<CMenuEntry> MakeNamedMenuEntry(IDataMgr&, HWND, DWORD, const std::string&, WORD) override {
    return nullptr;
  }
  std::vector<std::string> opened;
  std::vector<std::pair<DefaultsScope, std::string>> resets;
};

TEST_F(ControlsOnP7410, TheJobTypeButtonAndTheLayoutDefaultsGoThroughTheFramework) {
  RecordingServices services;
  ui().SetServices(&services);
  ASSERT_NO_FATAL_FAILURE(OpenDisplay("TAB_T013_Basic"));
  CCtrlBase* setup = Control("BTN_T013_JobTypeSetup");
  ASSERT_NE(setup, nullptr);
  // Secure print without a user id, cancelled: the job type is the
  // customised default of no one here, so it stays as the user set it.
  ASSERT_EQ(data().SetValue(std::string("JobType"), std::string("SecurePrint")), S_OK);
  CMsgInfo click(WM_COMMAND, MAKEWPARAM(setup->GetControlID(), BN_CLICKED),
                 reinterpret_cast<LPARAM>(setup->GetControlWindow()), dialog());
  setup->OnCommand(click);
  EXPECT_EQ(services.opened, std::vector<std::string>{"DLG_D002_SecurePrint"});
  EXPECT_EQ(Value("JobType"), "SecurePrint");
  // For a sample print the same button opens the sample print dialog.
  ASSERT_EQ(data().SetValue(std::string("JobType"), std::string("SamplePrint")), S_OK);
  setup->Update(click);
  setup->OnCommand(click);
  EXPECT_EQ(services.opened, (std::vector<std::string>{"DLG_D002_SecurePrint", "DLG_D003_SamplePrint"}));

  // The layout tab's Defaults: a PCL driver resets the way the advanced tab
  // collects its features.
  CButton_DefaultLayoutWatermark defaults(ui(), data(), dialog(), "BTN_T006_Defaults", "TAB_T006_LayoutWatermark");
  ASSERT_EQ(Value("PDLKind"), "PCL");
  EXPECT_TRUE(defaults.ExecuteDefault());
  ASSERT_EQ(services.resets.size(), 1u);
  EXPECT_EQ(services.resets.front().first, DefaultsScope::kDisplayFunc1646);
  EXPECT_EQ(services.resets.front().second, "TAB_T006_LayoutWatermark");
  CloseDisplay();
  ui().SetServices(nullptr);
}

TEST_F(ControlsOnP7410, ThePrintPositionSummaryWritesEachShiftWithOneSign) {
  CEditBox_ImageShiftSummary summary(ui(), data(), nullptr, "EDT_T005_ImageShiftSummary", 1);
  // Tenths of a millimetre, shown in millimetres or, when the unit default
  // is inches (as it is for a machine in the United States), in hundredths
  // of an inch.
  const struct {
    int32_t value;
    const char16_t* millimetres;
    const char16_t* inches;
  } cases[] = {{25, u"2.5", u"0.10"}, {-30, u"-3.0", u"-0.12"}, {-4, u"-0.4", u"-0.02"}, {0, u"0.0", u"0.00"},
               {1234, u"123.4", u"4.86"}};
  const bool inches = summary.IsInchUnits() == 1;
  for (const auto& c : cases) {
    EXPECT_EQ(summary.FormatValue(summary.ToDisplayUnits(c.value)), inches ? c.inches : c.millimetres) << c.value;
  }
}

// A favourite-name box as the favourites dialogs make one: the limits are
// theirs; what each notification runs is recorded.
class TestFavoriteBox : public CEditComboBox_Favorite {
 public:
  using CEditComboBox_Favorite::CEditComboBox_Favorite;
  int32_t GetMaxLength() override { return 8; }
  int32_t GetMinLength() override { return 1; }
  LRESULT OnEditUpdate(CMsgInfo&) override {
    ran.push_back("typed");
    return 1;
  }
  LRESULT Update(CMsgInfo&) override {
    ran.push_back("update");
    return 1;
  }
  LRESULT OnSelChange(CMsgInfo&) override {
    ran.push_back("chosen");
    return 1;
  }
  std::vector<std::string> ran;
};

TEST_F(ControlsOnP7410, AFavouriteNameBoxTellsAChoiceFromAnEscapeAndChecksTheName) {
  TestFavoriteBox box(ui(), data(), nullptr, "CMB_D018_SaveSettingName");
  auto send = [&](UINT code) {
    CMsgInfo msg(WM_COMMAND, MAKEWPARAM(0, code), 0, nullptr);
    box.OnCommand(msg);
  };
  const struct {
    std::vector<UINT> codes;
    std::vector<std::string> ran;
  } cases[] = {
      {{CBN_SELENDOK, CBN_CLOSEUP}, {"chosen", "update"}},
      {{CBN_SELENDCANCEL, CBN_CLOSEUP}, {"typed"}},
      {{CBN_EDITUPDATE}, {"typed"}},
  };
  for (const auto& c : cases) {
    box.ran.clear();
    for (UINT code : c.codes) send(code);
    EXPECT_EQ(box.ran, c.ran) << c.codes.front();
    EXPECT_FALSE(box.SelectionEnded());
  }

  box.SetupInputLimits("SecurePrintUserID");
  const struct {
    const char16_t* name;
    bool rejectBlank;
    bool valid;
  } names[] = {{u"Office", true, true}, {u"", false, false}, {u"   ", true, false}, {u"   ", false, true},
               {u"123456789", true, false}};
  for (const auto& c : names) EXPECT_EQ(box.IsValidName(c.name, c.rejectBlank), c.valid) << qvplat::ToUtf8(c.name);
  EXPECT_EQ(box.TruncateToMaxBytes(u"Accounting"), u"Accounti");
}

// A colour profile: its 132 header bytes with the four fields the check
// reads, then `size` bytes in all.
std::string Profile(const char* deviceClass, const char* space, const char* connection, const char* signature,
                    size_t size = 200) {
  std::string bytes(size, '\0');
  auto put = [&](size_t at, const char* tag) {
    if (at + 4 <= bytes.size()) bytes.replace(at, 4, tag, 4);
  };
  put(12, deviceClass);
  put(16, space);
  put(20, connection);
  put(36, signature);
  return bytes;
}

TEST_F(ControlsOnP7410, AColourProfileIsAnRgbMonitorOrScannerProfileWithAUsablePath) {
  WCHAR folder[MAX_PATH] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
  auto write = [&](const std::u16string& path, const std::string& bytes) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
  };
  const std::u16string path = std::u16string(folder) + u"p.icc";
  const struct {
    std::string bytes;
    bool accepted;
    int32_t code;
  } cases[] = {
      {Profile("mntr", "RGB ", "XYZ ", "acsp"), true, kProfileAcsp},
      {Profile("scnr", "RGB ", "Lab ", "nicc"), true, kProfileNicc},
      {Profile("prtr", "RGB ", "XYZ ", "acsp"), false, kProfileNotRgbDevice},
      {Profile("mntr", "CMYK", "XYZ ", "acsp"), false, kProfileNotRgbDevice},
      {Profile("mntr", "RGB ", "Luv ", "acsp"), false, kProfileBadConnection},
      {Profile("mntr", "RGB ", "XYZ ", "abcd"), false, kProfileNoSignature},
      {Profile("mntr", "RGB ", "XYZ ", "acsp", 100), false, kProfileTooShort},
      {Profile("mntr", "RGB ", "XYZ ", "acsp", 132), true, kProfileAcsp},
  };
  IDeviceModelMgr* manager = data().GetDeviceModelMgr();
  for (const auto& c : cases) {
    write(path, c.bytes);
    CCommCheckICCProFile check("wmName", path, manager);  // "*MaxLength:" 64
    EXPECT_EQ(check.CheckProfileFile(), c.accepted) << c.code;
    EXPECT_EQ(check.GetResult(), c.code);
  }
  // The path: none, one that names nothing, and the length limit counted
  // in UTF-8 bytes (a "é" is two).
  const std::u16string root = folder;
  ASSERT_LT(root.size(), 50u);
  const std::u16string exact = root + std::u16string(64 - root.size() - 6, u'x') + u"é.icc";
  ASSERT_EQ(WideToUtf8(exact).size(), 64u);
  write(exact, Profile("mntr", "RGB ", "XYZ ", "acsp"));
  const struct {
    std::u16string path;
    int32_t code;
  } paths[] = {{u"", kProfileBadPath}, {root + u"none.icc", kProfileCannotOpen}, {exact, kProfileAcsp},
               {root + u"y" + exact.substr(root.size()), kProfileBadPath}};
  for (const auto& c : paths) {
    CCommCheckICCProFile check("wmName", c.path, manager);
    check.CheckProfileFile();
    EXPECT_EQ(check.GetResult(), c.code) << WideToUtf8(c.path);
  }
  // A feature without "*MaxLength:" takes no path.
  CCommCheckICCProFile unlimited("Orientation", path, manager);
  EXPECT_FALSE(unlimited.CheckProfileFile());
  EXPECT_EQ(unlimited.GetResult(), kProfileBadPath);
}

}  // namespace
}  // namespace Kzpf
