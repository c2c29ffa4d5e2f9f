// The generic controls on real windows of the model's own dialog templates:
// what the factory makes of each layout entry, how the combo boxes, check
// boxes, spin boxes and buttons show their features and change them, the
// display states; and the command rules where a hidden option stands before
// the chosen one.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <memory>
#include <string>
#include <typeinfo>

#include <windows.h>

#include "ControlNames.h"
#include "Controls.h"
#include "FeatureControls.h"
#include "KzText.h"
#include "Menu.h"
#include "PaperInDeviceMenu.h"
#include "controls_fixture.h"
#include "qvplat/msgbox.h"
#include "qvplat/windows.h"
#include "ui_driver.h"

namespace Kzpf {
namespace {

using kzctltest::ControlsOnP7410;

TEST_F(ControlsOnP7410, TheFactoryMakesEachEntryByItsNameOrLayoutType) {
  const HWND frame = qvtest::MakeWindow(u"KzctlFrame", u"Factory", nullptr);
  CCtrCreator creator(ui(), data());
  int context = 0;
  const struct {
    const char* name;
    const std::type_info* made;  // null: nothing is made
    const char* refusal;         // what the refusal names; null: none
    void* context = nullptr;
  } cases[] = {
      // The name table's classes ...
      {"CMB_T013_PaperSize", &typeid(CComboBox_PaperSizeKOVA), nullptr},
      {"SPN_T013_Copies", &typeid(CSpinEditBox_Copies), nullptr},
      {"CMB_T013_JobType", &typeid(CComboBox_JobType), nullptr},
      {"BTN_T013_JobTypeSetup", &typeid(CButton_JobType), nullptr},
      {"CHK_T005_TonerSave", &typeid(CCheckBox_TonerSave), nullptr},
      {"EDT_T006_Watermark", &typeid(CEditBox_WatermarkSummary), nullptr},
      {"EDT_D002_SecurePrintUserID", &typeid(CEditBox_SecurePrintUserID), nullptr},
      {"EDT_D002_SecurePrintPasscode", &typeid(CEditBox_SecurePrintPasscode), nullptr},
      // ... and, for names the table does not list, the layout type's.
      {"ICB_T013_Orientation", &typeid(CIconicComboBox), nullptr},
      {"CHK_T013_Collate", &typeid(CCheckBox), nullptr},
      {"CMB_T003_InputBin", &typeid(CComboBox), nullptr},
      // Dialog-level entries and names nobody declares make no control and
      // are no fault; nor is a listed name in another letter case.
      {"TAB_T013_Basic", nullptr, nullptr},
      {"DLG_D002_SecurePrint", nullptr, nullptr},
      {"CMB_T013_NoSuchEntry", nullptr, nullptr},
      {"cmb_t013_jobtype", nullptr, nullptr},
      // A class of the table that this driver does not have is refused by
      // name, not stood in for.
      {"CMB_T013_Booklet", nullptr, "class CComboBox_Booklet is not part"},
      {"BTN_T005_Defaults", nullptr, "class CButton_PrintPosition_Default"},
      // The mixed-size picture's class follows the model's values.
      {"BMP_D010_MixBitmap", nullptr, "class CBitmapCtrl_MixBitmap is not"},
      // The favourites entries build nothing without their dialog's context
      // (and the layout type decides); with one, their class is asked for.
      {"CMB_D018_SaveSettingName", nullptr, nullptr},
      {"CMB_D018_SaveSettingName", nullptr, "class CEditComboBox_Favorite_PS", &context},
  };
  for (const auto& c : cases) {
    const std::unique_ptr<CCtrlBase> made = creator.CreateControl(c.name, frame, "TAB_T013_Basic", c.context);
    if (c.made == nullptr) {
      EXPECT_EQ(made, nullptr) << c.name;
    } else {
      ASSERT_NE(made, nullptr) << c.name << ": " << creator.GetRefusal();
      EXPECT_EQ(typeid(*made), *c.made) << c.name;
    }
    if (c.refusal == nullptr) {
      EXPECT_EQ(creator.GetRefusal(), "") << c.name;
    } else {
      EXPECT_NE(creator.GetRefusal().find(std::string("control ") + c.name + ": "), std::string::npos)
          << creator.GetRefusal();
      EXPECT_NE(creator.GetRefusal().find(c.refusal), std::string::npos) << creator.GetRefusal();
    }
  }
  // Menus: the named menu items are classes of their own, made only where
  // registered; a menu is a plain menu.
  EXPECT_EQ(creator.CreateMenuEntry(frame, kLayoutMenuItem, "MI_Watermark", 1), nullptr);
  EXPECT_NE(creator.GetRefusal().find("control MI_Watermark: class CMenuItems_Watermark"), std::string::npos)
      << creator.GetRefusal();
  const std::unique_ptr<CMenuEntry> plain = creator.CreateMenuEntry(frame, kLayoutMenu, "MN_SelectWatermark", 1);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(typeid(*plain), typeid(CMenu));
  EXPECT_EQ(creator.GetRefusal(), "");
  DestroyWindow(frame);
}

// Every entry of the model's basic layouts (the sheets' tabs and the secure
// print dialog, whose controls are all this library's): each control is made
// (by the name table when it lists the name, as the class it names), nothing
// is refused. The job dialogs' and tree tabs' own classes live in the
// libraries above this one and are made by their own tests.
TEST_F(ControlsOnP7410, EveryControlOfTheModelsLayoutsIsMadeAsItsNameSays) {
  const HWND frame = qvtest::MakeWindow(u"KzctlFrame", u"Layouts", nullptr);
  CCtrCreator creator(ui(), data());
  std::set<std::string> seen;
  int made = 0;
  std::function<void(const std::string&)> walk = [&](const std::string& display) {
    StringList names;
    data().EnumLayout(display, names, true);
    for (const std::string& name : names) {
      if (!seen.insert(display + "/" + name).second) continue;
      if (name == "CMB_T013_SelectFavoriteName") continue;  // the favorites library's selector
      if (name == "BTN_T003_InvokeEWS") continue;           // the display framework's printer status
      const DWORD type = data().GetLayoutTypeID(name);
      if (type >= kLayoutTab && type <= kLayoutPropPage) {
        walk(name);
        continue;
      }
      const std::unique_ptr<CCtrlBase> control = creator.CreateControl(name, frame, display, nullptr);
      ASSERT_NE(control, nullptr) << display << " " << name << ": " << creator.GetRefusal();
      ++made;
      if (const ControlName* entry = FindControlName(name)) {
        EXPECT_NE(std::string(typeid(*control).name()).find(entry->className), std::string::npos)
            << name << " is " << typeid(*control).name() << ", not " << entry->className;
      }
    }
  };
  for (const char* name : {"TAB_T013_Basic", "TAB_T003_PaperOutput", "TAB_T006_LayoutWatermark", "TAB_T005_Graphics",
                           "TAB_T001_Configuration", "DLG_D002_SecurePrint"}) {
    seen.insert(name);
    walk(name);
  }
  EXPECT_GE(made, 20);
  DestroyWindow(frame);
}

TEST_F(ControlsOnP7410, AComboBoxListsTheOptionsAndTheUsersChoiceChangesTheFeature) {
  ASSERT_NO_FATAL_FAILURE(OpenDisplay("TAB_T013_Basic"));
  CCtrlBase* paper = Control("CMB_T013_PaperSize");
  ASSERT_NE(paper, nullptr);
  CDspInfo* binding = paper->GetDspInfo();
  ASSERT_NE(binding, nullptr);
  const HWND combo = paper->GetControlWindow();
  ASSERT_NE(combo, nullptr);
  int visible = 0;
  for (int i = 0; i < binding->GetOptionCount(); ++i) visible += binding->GetOptionState(i) != kOptionHidden;
  ASSERT_GT(visible, 2);
  EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), visible);
  const int current = binding->GetSelectedIndex();
  ASSERT_NE(current, kNoSelection);
  EXPECT_EQ(binding->GetOptionName(current), Value("PaperSize"));
  EXPECT_EQ(qvtest::ui::SelectedIndex(combo), binding->CountVisibleBefore(current));
  // The label shows the feature's name with the colon string.
  EXPECT_FALSE(qvtest::ui::TextOf(Item(1102)).empty());

  const int other = binding->VisibleIndexToIndex(binding->CountVisibleBefore(current) == 0 ? 1 : 0);
  ASSERT_NE(other, kNoSelection);
  ASSERT_TRUE(qvtest::ui::PickItem(combo, binding->CountVisibleBefore(other)));
  qvtest::ui::Pump();
  EXPECT_EQ(Value("PaperSize"), binding->GetOptionName(other));
  EXPECT_EQ(binding->GetSelectedIndex(), other);
  EXPECT_EQ(refreshes(), 1) << "one refresh per handled message";

  const std::filesystem::path shot = std::filesystem::path(::testing::TempDir()) / "kzui_controls_basic_tab.png";
  EXPECT_TRUE(qvplat::WriteWindowPng(GetParent(dialog()), shot.string()));
}

TEST_F(ControlsOnP7410, ACheckBoxShowsAndChangesItsTwoOptions) {
  ASSERT_NO_FATAL_FAILURE(OpenDisplay("TAB_T005_Graphics"));
  CCtrlBase* toner = Control("CHK_T005_TonerSave");
  ASSERT_NE(toner, nullptr);
  const HWND box = toner->GetControlWindow();
  const bool wasOn = Value("TonerSave") == "On";
  EXPECT_EQ(qvtest::ui::IsChecked(box), wasOn);
  qvtest::ui::Click(box);
  qvtest::ui::Pump();
  EXPECT_EQ(Value("TonerSave"), wasOn ? "Off" : "On");
  EXPECT_EQ(qvtest::ui::IsChecked(box), !wasOn);
  qvtest::ui::Click(box);
  qvtest::ui::Pump();
  EXPECT_EQ(Value("TonerSave"), wasOn ? "On" : "Off");
}

TEST_F(ControlsOnP7410, AnIntegerBoxTakesNumbersInItsRangeAndNamesTheRangeOtherwise) {
  ASSERT_NO_FATAL_FAILURE(OpenDisplay("TAB_T013_Basic"));
  auto* copies = dynamic_cast<CSpinEditBox*>(Control("SPN_T013_Copies"));
  ASSERT_NE(copies, nullptr);
  CMsgInfo killFocus(WM_COMMAND, MAKEWPARAM(copies->GetControlID(), EN_KILLFOCUS),
                     reinterpret_cast<LPARAM>(copies->GetControlWindow()), dialog());
  qvplat::ScriptedMessageBoxes boxes;
  const struct {
    const char16_t* typed;
    const char* stored;      // the feature afterwards
    const char16_t* shown;   // the box afterwards
    bool message;            // the range message came
  } cases[] = {
      {u"007", "7", u"7", false},
      {u"999", "999", u"999", false},
      {u"0", "999", u"999", true},
      {u"1000", "999", u"999", true},
      {u"-", "999", u"999", true},
      {u"12a", "999", u"999", true},
      {u"1", "1", u"1", false},
  };
  for (const auto& c : cases) {
    const size_t before = boxes.Shown().size();
    SetWindowTextW(copies->GetControlWindow(), c.typed);
    copies->OnKillFocus(killFocus);
    EXPECT_EQ(Value("Copies"), c.stored) << qvplat::ToUtf8(c.typed);
    EXPECT_EQ(qvtest::ui::TextOf(copies->GetControlWindow()), c.shown) << qvplat::ToUtf8(c.typed);
    EXPECT_EQ(boxes.Shown().size() - before, c.message ? 1u : 0u) << qvplat::ToUtf8(c.typed);
  }
  ASSERT_FALSE(boxes.Shown().empty());
  const std::u16string text = boxes.Shown().back().text;
  EXPECT_NE(text.find(u"1"), std::u16string::npos) << qvplat::ToUtf8(text) << " / " << qvplat::ToUtf8(boxes.Shown().back().caption);
  EXPECT_NE(text.find(u"999"), std::u16string::npos);
  // The text is limited to the longer limit's length.
  EXPECT_EQ(SendMessageW(copies->GetControlWindow(), EM_GETLIMITTEXT, 0, 0), 3);
}

TEST_F(ControlsOnP7410, TheSpinButtonStepsTheNumberWithinItsRangeWhileTheBoxHasTheFocus) {
  ASSERT_NO_FATAL_FAILURE(OpenDisplay("TAB_T013_Basic"));
  auto* copies = dynamic_cast<CSpinEditBox*>(Control("SPN_T013_Copies"));
  ASSERT_NE(copies, nullptr);
  ASSERT_NE(copies->GetSpinID(), 0);
  const HWND spin = Item(copies->GetSpinID());
  ASSERT_NE(spin, nullptr);
  EXPECT_TRUE(copies->IsControlWindow(spin));
  const struct {
    const char16_t* typed;
    int delta;
    bool focused;
    LRESULT answer;
    const char* stored;
    bool refresh;
  } cases[] = {
      {u"997", 1, true, 1, "998", true},
      {u"999", 1, true, 1, "999", true},
      {u"999", 1, true, 1, "999", false},  // at the maximum: nothing changes, no refresh
      {u"2", -5, true, 1, "1", true},
      {u"5", 1, false, 0, "1", false},     // the focus is elsewhere: ignored
      {u"x", 1, true, 1, "2", true},       // a refused text starts from the stored value
  };
  for (const auto& c : cases) {
    // The focus first: leaving the box stores what it holds.
    SetFocus(c.focused ? copies->GetControlWindow() : Control("CMB_T013_PaperSize")->GetControlWindow());
    qvtest::ui::Pump();
    SetWindowTextW(copies->GetControlWindow(), c.typed);
    NMUPDOWN change{};
    change.hdr.hwndFrom = spin;
    change.hdr.idFrom = static_cast<UINT_PTR>(copies->GetSpinID());
    change.hdr.code = UDN_DELTAPOS;
    change.iDelta = c.delta;
    CMsgInfo msg(WM_NOTIFY, change.hdr.idFrom, reinterpret_cast<LPARAM>(&change), dialog());
    EXPECT_EQ(copies->OnDeltaPos(msg), c.answer) << qvplat::ToUtf8(c.typed);
    EXPECT_EQ(Value("Copies"), c.stored) << qvplat::ToUtf8(c.typed);
    EXPECT_EQ(msg.refreshPosted, c.refresh) << qvplat::ToUtf8(c.typed);
    qvtest::ui::Pump();
  }
}

TEST_F(ControlsOnP7410, AnIntegerBoxValidatesWhatTheUserSeesAndMayChangeOnly) {
  ASSERT_NO_FATAL_FAILURE(OpenDisplay("TAB_T013_Basic"));
  CCtrlBase* copies = Control("SPN_T013_Copies");
  ASSERT_NE(copies, nullptr);
  // A decimal spin box over the same window and feature follows the same rule.
  CSpinEditBox_Decimal decimal(ui(), data(), dialog(), "SPN_T013_Copies", 0, 1, false);
  ASSERT_TRUE(decimal.Init(nullptr));
  CMsgInfo apply(WM_NOTIFY, 0, 0, dialog());
  qvplat::ScriptedMessageBoxes boxes;
  // A binding whose state the test sets, on the same feature.
  class StateBinding : public CDspInfo_Value {
   public:
    using CDspInfo_Value::CDspInfo_Value;
    int state = kStateNormal;
    int GetState() const override { return state; }
  };
  for (CCtrlBase* box : {copies, static_cast<CCtrlBase*>(&decimal)}) {
    auto binding = std::make_unique<StateBinding>(data(), nullptr);
    binding->SetFeature("Copies");
    StateBinding* held = binding.get();
    box->SetDspInfo(std::move(binding));
    const struct {
      int state;
      bool refused;
    } cases[] = {{kStateNormal, true}, {kStateWarning, true}, {kStateDisabled, false}, {kStateHidden, false}};
    for (const auto& c : cases) {
      held->state = c.state;
      SetWindowTextW(box->GetControlWindow(), u"0");
      EXPECT_EQ(box->Validate(apply), !c.refused) << typeid(*box).name() << " state " << c.state;
    }
  }
}

TEST_F(ControlsOnP7410, DisplayStatesShowEnableAndHideTheControlAndItsLabel) {
  ASSERT_NO_FATAL_FAILURE(OpenDisplay("TAB_T013_Basic"));
  CCtrlBase* paper = Control("CMB_T013_PaperSize");
  ASSERT_NE(paper, nullptr);
  const struct {
    int state;
    bool visible, enabled;
  } cases[] = {{kStateNormal, true, true}, {kStateWarning, true, true}, {kStateDisabled, true, false},
               {kStateHidden, false, false}};
  for (const auto& c : cases) {
    paper->SetDisplayState(c.state);
    for (HWND w : {paper->GetControlWindow(), paper->GetTitleWindow()}) {
      EXPECT_EQ(IsWindowVisible(w) != FALSE, c.visible) << c.state;
      EXPECT_EQ(IsWindowEnabled(w) != FALSE, c.enabled) << c.state;
    }
  }
  // Without permission to change, a document sheet disables what it shows.
  ui().SetChangePermission(false);
  paper->Refresh();
  EXPECT_FALSE(IsWindowEnabled(paper->GetControlWindow()));
  EXPECT_TRUE(IsWindowVisible(paper->GetControlWindow()));
}

// ---- Command rules with a hidden option first --------------------------------

// An option list whose options the test names; it records the visible
// positions it is asked to select.
class RecordingBinding : public CDspInfo_Select {
 public:
  RecordingBinding(IDataMgr& data, std::initializer_list<std::pair<const char*, int>> options)
      : CDspInfo_Select(data, nullptr) {
    for (const auto& [name, state] : options) AddOption(name, Utf8ToWide(name), state);
  }
  bool SelectItem(HWND, int visiblePosition) override {
    asked.push_back(visiblePosition);
    return true;
  }
  std::vector<int> asked;
};

TEST_F(ControlsOnP7410, ACheckBoxSelectsTheVisiblePositionOfItsOption) {
  ASSERT_NO_FATAL_FAILURE(OpenDisplay("TAB_T005_Graphics"));
  CCtrlBase* toner = Control("CHK_T005_TonerSave");
  ASSERT_NE(toner, nullptr);
  const struct {
    std::initializer_list<std::pair<const char*, int>> options;
    bool checked;
    std::vector<int> asked;
  } cases[] = {
      {{{"Hidden", kOptionHidden}, {"Off", 0}, {"On", 0}}, true, {1}},
      {{{"Hidden", kOptionHidden}, {"Off", 0}, {"On", 0}}, false, {0}},
      {{{"False", 0}, {"True", 0}}, true, {1}},
      // No option of that state: nothing is selected, not option 0.
      {{{"Low", 0}, {"High", 0}}, true, {}},
  };
  for (const auto& c : cases) {
    auto binding = std::make_unique<RecordingBinding>(data(), c.options);
    RecordingBinding* held = binding.get();
    toner->SetDspInfo(std::move(binding));
    CheckDlgButton(dialog(), toner->GetControlID(), c.checked ? BST_CHECKED : BST_UNCHECKED);
    CMsgInfo click(WM_COMMAND, MAKEWPARAM(toner->GetControlID(), BN_CLICKED),
                   reinterpret_cast<LPARAM>(toner->GetControlWindow()), dialog());
    EXPECT_EQ(toner->OnCommand(click), 1);
    EXPECT_EQ(held->asked, c.asked);
  }
}

TEST_F(ControlsOnP7410, ComboRowsShowTheOptionStatesAndTheSystemIconsOutliveTheControl) {
  ASSERT_NO_FATAL_FAILURE(OpenDisplay("TAB_T013_Basic"));
  auto* orientation = dynamic_cast<CIconicComboBox*>(Control("ICB_T013_Orientation"));
  ASSERT_NE(orientation, nullptr);
  orientation->SetDspInfo(std::make_unique<RecordingBinding>(
      data(), std::initializer_list<std::pair<const char*, int>>{
                  {"Warned", 4}, {"Greyed", kOptionDisabled}, {"Hidden", kOptionHidden}, {"Informed", 2}}));
  orientation->GetDspInfo()->SetSelectedIndex(3);
  orientation->UpdateDisplay(kChangedOptions, true);
  const HWND combo = orientation->GetControlWindow();
  EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(qvtest::ui::SelectedIndex(combo), 2) << "the selected option's visible position";
  const HICON shared = LoadIconW(nullptr, IDI_WARNING);
  ASSERT_NE(shared, nullptr);
  SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
  qvtest::ui::Pump();
  const std::filesystem::path shot = std::filesystem::path(::testing::TempDir()) / "kzui_controls_state_rows.png";
  EXPECT_TRUE(qvplat::WriteWindowPng(GetParent(dialog()), shot.string()));
  SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
  CloseDisplay();
  // The control destroyed only the icons it made for itself.
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP canvas = CreateCompatibleBitmap(screen, 32, 32);
  const HGDIOBJ old = SelectObject(memory, canvas);
  EXPECT_TRUE(DrawIconEx(memory, 0, 0, shared, 16, 16, 0, nullptr, DI_NORMAL));
  SelectObject(memory, old);
  DeleteObject(canvas);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

// A radio group over buttons the test adds to the dialog.
class TestRadios : public CRadioButtons {
 public:
  TestRadios(CControlUIState& ui, IDataMgr& data, HWND dialog, std::vector<HWND> windows)
      : CRadioButtons(ui, data, dialog, "RBN_T999_Test", kTextKindColon), windows_(std::move(windows)) {}
  void LoadButtons() override {
    MutableButtons().clear();
    for (HWND w : windows_) MutableButtons().push_back({w, GetDlgCtrlID(w), {}});
  }
  // Its feature stands for one of the model's.
  bool IsAvailable() override { return true; }

 private:
  std::vector<HWND> windows_;
};

TEST_F(ControlsOnP7410, ARadioGroupSelectsTheVisiblePositionAndNothingWhenNoneIsChecked) {
  ASSERT_NO_FATAL_FAILURE(OpenDisplay("TAB_T005_Graphics"));
  std::vector<HWND> radios;
  for (int i = 0; i < 3; ++i) {
    radios.push_back(CreateWindowExW(0, u"BUTTON", u"", WS_CHILD | WS_VISIBLE | BS_RADIOBUTTON, 10, 120 + 16 * i, 80,
                                     14, dialog(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(9001 + i)), nullptr,
                                     nullptr));
    ASSERT_NE(radios.back(), nullptr);
  }
  TestRadios group(ui(), data(), dialog(), radios);
  const struct {
    int checked;  // -1: none
    std::vector<int> asked;
  } cases[] = {{2, {1}}, {0, {0}}, {-1, {}}};
  for (const auto& c : cases) {
    auto binding = std::make_unique<RecordingBinding>(
        data(), std::initializer_list<std::pair<const char*, int>>{{"A", 0}, {"B", kOptionHidden}, {"C", 0}});
    RecordingBinding* held = binding.get();
    group.SetDspInfo(std::move(binding));
    group.OnBindingChanged(kChangedFeature, false);
    for (int i = 0; i < 3; ++i) CheckDlgButton(dialog(), 9001 + i, i == c.checked ? BST_CHECKED : BST_UNCHECKED);
    CMsgInfo click(WM_COMMAND, MAKEWPARAM(9001, BN_CLICKED), reinterpret_cast<LPARAM>(radios[0]), dialog());
    group.OnCommand(click);
    EXPECT_EQ(held->asked, c.asked) << "checked " << c.checked;
  }
  // The hidden option's button is hidden, the others shown.
  group.Refresh();
  EXPECT_TRUE(IsWindowVisible(radios[0]));
  EXPECT_FALSE(IsWindowVisible(radios[1]));
  EXPECT_TRUE(IsWindowVisible(radios[2]));

  // A button's tip is its option's text without marks or leading blanks,
  // cut to the record's own buffer and terminated.
  auto binding = std::make_unique<RecordingBinding>(data(), std::initializer_list<std::pair<const char*, int>>{});
  binding->AddOption("Long", u"  &" + std::u16string(200, u'x'), 0);
  binding->AddOption("Short", u" S&hort", 0);
  group.SetDspInfo(std::move(binding));
  NMTTDISPINFOW info{};
  info.hdr.code = TTN_GETDISPINFOW;
  for (const auto& [button, expected] :
       {std::pair{0, std::u16string(79, u'x')}, std::pair{1, std::u16string(u"Short")}}) {
    info.hdr.idFrom = reinterpret_cast<UINT_PTR>(radios[button]);
    CMsgInfo tip(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info), dialog());
    group.GetToolTipText(tip);
    ASSERT_NE(info.lpszText, nullptr);
    EXPECT_EQ(std::u16string(info.lpszText), expected);
  }
}

}  // namespace
// The paper-in-device menu: the trays counted as the tray list gives them
// ("Bypass" takes a number and no item), one item per distinct paper, the
// job's own paper checked; nothing at all without the device's tray
// information.
class ScriptedTrays : public CMenuItems_PaperInDevice {
 public:
  using CMenuItems_PaperInDevice::CMenuItems_PaperInDevice;
  bool IsDeviceTrayInfoAvailable() override { return available; }
  bool ReadTrayPaper(uint32_t tray, TrayPaperEntry& entry) override {
    asked.push_back(tray);
    entry.sizeOption = tray == 1 ? "A5" : "A4";
    entry.typeOption = "Plain";
    entry.colourOption = "White";
    entry.text = Utf8ToWide(entry.sizeOption) + u", Plain";
    return true;
  }
  bool available = true;
  std::vector<uint32_t> asked;
};

TEST_F(ControlsOnP7410, ThePaperInDeviceMenuListsEachTrayPaperOnce) {
  const HWND frame = qvtest::MakeWindow(u"KzctlFrame", u"Menu", nullptr);
  CCtrCreator creator(ui(), data());
  std::unique_ptr<CMenuEntry> made = creator.CreateMenuEntry(frame, kLayoutMenuItem, "MI_PaperInDevice", 1);
  ASSERT_NE(made, nullptr) << creator.GetRefusal();
  EXPECT_NE(dynamic_cast<CMenuItems_PaperInDevice*>(made.get()), nullptr);
  EXPECT_FALSE(made->HasItems()) << "the P7410 reports no tray papers";

  ASSERT_EQ(data().SetValue(std::string("PaperSize"), std::string("A4")), S_OK);
  ASSERT_EQ(data().SetValue(std::string("PaperType"), std::string("Plain")), S_OK);
  ASSERT_EQ(data().SetValue(std::string("PaperColor"), std::string("White")), S_OK);
  ScriptedTrays menu(ui(), data(), frame, "MI_PaperInDevice", 1);
  menu.Build();
  ASSERT_GE(menu.asked.size(), 2u) << "every tray but the automatic choice and the bypass";
  EXPECT_EQ(menu.asked[0], 1u);
  ASSERT_EQ(menu.Entries().size(), 2u) << "two trays of A4 give one item";
  EXPECT_EQ(menu.Entries()[0].text, u"A5, Plain");
  ASSERT_EQ(menu.Items().size(), 2u);
  EXPECT_EQ(menu.Items()[0].fState & MFS_CHECKED, 0u);
  EXPECT_NE(menu.Items()[1].fState & MFS_CHECKED, 0u) << "the job's own paper";
  EXPECT_FALSE(menu.OnMenuCommand(3)) << "outside its ids";

  ScriptedTrays none(ui(), data(), frame, "MI_PaperInDevice", 1);
  none.available = false;
  none.Build();
  EXPECT_TRUE(none.asked.empty());
  EXPECT_FALSE(none.HasItems());
  DestroyWindow(frame);
}

}  // namespace Kzpf
