/*
 * Adapts the general edit boxes, combo boxes and buttons to features whose display or accepted
 * value depends on other settings. The controls do not call one another: they read and write the
 * shared settings by feature name through the data manager, so a copies box can see the job type
 * and a user id box can clear the passcode. Most of the work sits in overridden steps of the base
 * classes, such as IsInvalidText, Validate, OnUpdate and Refresh, which fall back to the base when
 * the special case does not apply. Where a change affects what other controls show, the handler
 * posts a refresh. Text limits here are often bytes in the description's code page, not
 * characters.
 */
#include "FeatureControls.h"

#include <algorithm>
#include <cstdlib>

#include "CstDialogMessages.h"
#include "CtrCreator.h"
#include "CustomizeRecords.h"
#include "DataMgr.h"
#include "JclText.h"
#include "KzText.h"
#include "Menu.h"
#include "PreConfigInfo.h"
#include "ProcessState.h"
#include "ValueConversions.h"

namespace Kzpf {
namespace {

// A failed read gives the empty string, so callers that compare with a fixed option simply take
// their ordinary path.
std::string Value(IDataMgr& data, const char* feature) {
  std::string value;
  if (FAILED(data.GetValue(std::string(feature), value))) value.clear();
  return value;
}

std::u16string StringLibraries(IDataMgr& data) {
  std::u16string libraries;
  data.GetResourceDllName("String", libraries);
  return libraries;
}

// The dialog items of a layout entry's "Resource" and "Title", null when the
// entry or its item is not there.
HWND LayoutItem(IDataMgr& data, HWND dialog, const std::string& entry, const char* key) {
  std::u16string library;
  DWORD id = 0;
  if (dialog == nullptr || !data.GetLayoutResource(entry, key, library, id)) return nullptr;
  return GetDlgItem(dialog, static_cast<int>(id));
}

// The bytes of a text in the description's code page, without a terminator.
int32_t CodePageBytes(IDataMgr& data, const std::u16string& text) {
  if (text.empty()) return 0;
  const UINT codePage = GetDxdCodePage(data.GetDeviceModelMgr());
  // Called without an output buffer, it only counts: three double-byte characters make 6 bytes,
  // although size() is 3.
  const int bytes = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                        nullptr, nullptr);
  // If the conversion fails, the number of UTF-16 units stands in for the byte count.
  return bytes > 0 ? bytes : static_cast<int32_t>(text.size());
}

// A window text cut to the binding's maximum bytes; true when it was cut.
bool CutWindowText(CEditBoxMBCS* box, HWND window, IDataMgr& data, int32_t maxBytes) {
  if (window == nullptr) return false;
  WCHAR buffer[1024] = {};
  GetWindowTextW(window, buffer, 1024);
  std::u16string text = buffer;
  if (!TruncateToByteLength(&text, GetDxdCodePage(data.GetDeviceModelMgr()),
                            static_cast<DWORD>(std::max(0, maxBytes)))) {
    return false;
  }
  if (text == buffer) return false;
  // SetText of the box also moves the caret to the end; without a box only the window text is
  // replaced.
  if (box != nullptr) box->SetText(text);
  else SetWindowTextW(window, text.c_str());
  return true;
}

}  // namespace

// ---- Summary boxes ----------------------------------------------------------------

CEditBox_Summary::~CEditBox_Summary() { RestoreEditProc(); }

// subclass_ is attached before Update installs the edit procedure on top of it. The destructor
// takes them off in reverse, as its body calls RestoreEditProc before the subclass_ member is
// destroyed.
LRESULT CEditBox_Summary::InitControl(CMsgInfo& msg) {
  if (GetControlWindow() != nullptr && subclass_.GetWindow() == nullptr) subclass_.SubClassWindow(GetControlWindow());
  applied_ = false;
  return Update(msg);
}

LRESULT CEditBox_Summary::OnCommand(CMsgInfo& msg) {
  if (msg.message != WM_COMMAND) return 0;
  // The text is a summary of other settings, never a value of the feature:
  // what the box shows is not stored when it changes or loses the focus.
  if (HIWORD(msg.wParam) == EN_UPDATE || HIWORD(msg.wParam) == EN_KILLFOCUS) return 1;
  if (HIWORD(msg.wParam) != EN_SETFOCUS) return CEditBox::OnCommand(msg);
  // The box never keeps the focus: the next item of the display takes it.
  if (GetDialogWindow() != nullptr) {
    // GetNextDlgTabItem can return the box itself when nothing else takes the focus, hence the
    // comparison.
    const HWND next = GetNextDlgTabItem(GetDialogWindow(), GetControlWindow(), FALSE);
    if (next != nullptr && next != GetControlWindow()) SetFocus(next);
  }
  if (OpenSummaryMenu(GetSummaryMenuName())) msg.PostRefresh();
  return 1;
}

// Windows asks for static colours when an edit box is disabled or read-only; the answer makes it
// look like an ordinary input field. The brush belongs to the system and must not be deleted.
LRESULT CEditBox_Summary::OnCtlColorStatic(CMsgInfo& msg) {
  const auto dc = reinterpret_cast<HDC>(msg.wParam);
  if (dc != nullptr) {
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  }
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
}

// True means that the menu was shown, not that something was chosen. The entry is owned here, so
// the menu object lives only until DropDown returns.
bool CEditBox_Summary::OpenSummaryMenu(const std::string& menuName) {
  if (menuName.empty()) return false;
  CCtrCreator creator(GetUIInfo(), GetDataMgr());
  std::unique_ptr<CMenuEntry> entry = creator.CreateMenuEntry(GetDialogWindow(), kLayoutMenu, menuName, 1);
  auto* menu = dynamic_cast<CMenu*>(entry.get());
  if (menu == nullptr) return false;
  menu->DropDown(GetControlWindow());
  return true;
}

void CEditBox_Summary::ShowSummary(const std::u16string& text) {
  const HWND window = GetControlWindow();
  if (window == nullptr) return;
  WCHAR current[1024] = {};
  GetWindowTextW(window, current, 1024);
  // An unchanged text is not set again, which spares the window a repaint on each update.
  if (text != current) SetWindowTextW(window, text.c_str());
}

// Fills the box from other settings in place of the base class's update, which would show the
// binding's own text. It can also change a setting: while a watermark name is held,
// UniversalEmphasisPrint is switched to "None".
LRESULT CEditBox_WatermarkSummary::Update(CMsgInfo&) {
  OnBindingChanged(GetChangeFlags(), false);
  IDataMgr& data = GetDataMgr();
  std::u16string text;
  data.GetValue(std::string("wmName"), text);
  if (!text.empty()) {
    std::string emphasis;
    if (SUCCEEDED(data.GetValue(std::string("UniversalEmphasisPrint"), emphasis)) && emphasis != "None") {
      data.SetValue(std::string("UniversalEmphasisPrint"), std::string("None"));
    }
  } else {
    StringVector defaults;
    // Without a name the box shows the display name of the Watermark feature's default option, or
    // stays empty if that cannot be read.
    if (SUCCEEDED(data.GetFeatureAttribute(std::string("Watermark"), std::string("*DefaultOption:"), defaults)) &&
        !defaults.empty()) {
      data.GetOptionDisplayName(std::string("Watermark"), defaults.front(), text);
    }
  }
  ShowSummary(text);
  SubclassEdit();
  Refresh();
  return 0;
}

std::string CEditBox_WatermarkSummary::GetSummaryMenuName() {
  const HWND button = LayoutItem(GetDataMgr(), GetDialogWindow(), "BTN_T006_Watermark", "Resource");
  std::u16string library;
  DWORD id = 0;
  const bool listed = GetDataMgr().GetLayoutResource("BTN_T006_Watermark", "Resource", library, id);
  // The menu is withheld only if the layout lists the button and it is disabled; a display without
  // the button still opens it.
  if (listed && button != nullptr && !IsWindowEnabled(button)) return {};
  return "MN_SelectWatermark";
}

// Goes by the "DefaultOption" attribute of Units, where GetUnit reads the current value. The
// answer is a number because FormatValue adds it to the count of decimals.
int CEditBox_ImageShiftSummary::IsInchUnits() {
  StringVector values;
  return SUCCEEDED(GetDataMgr().GetFeatureAttribute(std::string("Units"), std::string("DefaultOption"), values)) &&
                 !values.empty() && values.front() == "Inches"
             ? 1
             : 0;
}

int32_t CEditBox_ImageShiftSummary::ToDisplayUnits(int32_t value) {
  if (IsInchUnits() == 0) return value;
  // Converts to hundredths of an inch, working one digit finer to round: 254 gives 1000, plus 5,
  // divided by 10, so 100, or 1.00 inch; 100 gives 393, then 39. Using the magnitude rounds
  // negative values the same way as positive ones.
  const int64_t magnitude = (std::llabs(static_cast<int64_t>(value)) * 1000 / 254 + 5) / 10;
  return static_cast<int32_t>(value < 0 ? -magnitude : magnitude);
}

std::u16string CEditBox_ImageShiftSummary::FormatValue(int32_t value) {
  // Inches get one decimal more than millimetres, but never more than two or fewer than one.
  const int digits = std::clamp(static_cast<int>(digits_) + IsInchUnits(), 1, 2);
  const int64_t divisor = digits == 1 ? 10 : 100;
  const int64_t magnitude = std::llabs(static_cast<int64_t>(value));
  std::string fraction = std::to_string(magnitude % divisor);
  // The remainder loses its leading zeros as a number: 105 with two decimals leaves 5, which must
  // become "05" to read 1.05 and not 1.5.
  if (static_cast<int>(fraction.size()) < digits) fraction.insert(0, static_cast<size_t>(digits) - fraction.size(), '0');
  // The sign is written separately, since the whole part of a small negative value is 0: -5 with
  // one decimal gives "-0.5".
  return Utf8ToWide((value < 0 ? "-" : "") + std::to_string(magnitude / divisor) + "." + fraction);
}

// Joins up to two lines: the print position option, when it can be read, and the two shifts, which
// are listed only while PrintPosition is "Adjust".
std::u16string CEditBox_ImageShiftSummary::BuildSummary() {
  IDataMgr& data = GetDataMgr();
  std::u16string text;
  std::string specify;
  if (SUCCEEDED(data.GetValue(std::string("SpecifyPrintPosition"), specify))) {
    std::u16string title;
    std::u16string option;
    data.GetFeatureDisplayName(std::string("PrintPositionTitle"), title);
    data.GetOptionDisplayName(std::string("SpecifyPrintPosition"), specify, option);
    text += RemoveMnemonics(title) + u": " + option + u"\r\n";
  }
  if (Value(data, "PrintPosition") == "Adjust") {
    const std::u16string unit = IsInchUnits() == 1 ? u"\"" : u"mm";
    std::u16string title;
    data.GetFeatureDisplayName(std::string("AdjustPrintPosition"), title);
    int x = 0;
    int y = 0;
    data.GetValue(std::string("LeftRightShift"), x);
    data.GetValue(std::string("UpDownShift"), y);
    text += title + u": X:" + FormatValue(ToDisplayUnits(x)) + unit + u", Y:" + FormatValue(ToDisplayUnits(y)) + unit;
  }
  return text;
}

LRESULT CEditBox_ImageShiftSummary::Update(CMsgInfo&) {
  OnBindingChanged(GetChangeFlags(), false);
  if (GetControlWindow() != nullptr) SetWindowTextW(GetControlWindow(), BuildSummary().c_str());
  SubclassEdit();
  Refresh();
  return 1;
}

// ---- Text boxes -------------------------------------------------------------------

void CEditBoxMBCS_UserID::ShowTextError() {
  // "MF" devices keep the general message; for the others the message is given the feature name
  // before it is shown.
  if (Value(GetDataMgr(), "pfsst_DeviceType") == "MF") {
    CEditBoxMBCS::ShowTextError();
    return;
  }
  CCstMessage_05 message(&GetDataMgr(), StringLibraries(GetDataMgr()), GetDialogWindow());
  message.feature = GetFeatureName();
  message.ShowFor(RemoveMnemonics(SelectTextVariant(GetFeatureDisplayName())));
}

// Stores the text, cuts it to the byte limit, then lets the passcode follow. If it is cut, setting
// the shorter text raises EN_UPDATE again, and that pass stores the cut version.
LRESULT CEditBox_SecurePrintUserID::OnUpdate(CMsgInfo& msg) {
  CEditBox::OnUpdate(msg);
  IDataMgr& data = GetDataMgr();
  const HWND passcode = LayoutItem(data, GetDialogWindow(), "EDT_D002_SecurePrintPasscode", "Resource");
  const HWND title = LayoutItem(data, GetDialogWindow(), "EDT_D002_SecurePrintPasscode", "Title");
  if (GetDspInfo() != nullptr) CutWindowText(this, GetControlWindow(), data, GetDspInfo()->GetMaxLength());
  // Read only after the cut, so the passcode depends on the text that remains.
  const bool empty = GetText().empty();
  if (empty) {
    // No user id, no passcode: it is cleared as it stands, no rule asked.
    data.SetValue(std::string("SecurePrintPasscode"), std::string());
    if (passcode != nullptr) SetWindowTextW(passcode, u"");
  }
  if (passcode != nullptr && title != nullptr) {
    EnableWindow(passcode, !empty);
    EnableWindow(title, !empty);
  }
  return 1;
}

// The minimum counts characters and is not asked of an empty text, while the maximum counts code
// page bytes: five double-byte characters make 10 bytes and fail a maximum of 8. Text of white
// space is refused first.
bool CEditBox_SecurePrintUserID::IsLengthValid(const std::u16string& text) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr) return true;
  if (IsAllWhiteSpace(text)) return false;
  const bool longEnough = text.empty() || static_cast<int32_t>(text.size()) >= binding->GetMinLength();
  return longEnough && CodePageBytes(GetDataMgr(), text) <= binding->GetMaxLength() && CheckText(text);
}

// Accepts one or two digits up to 12 and answers 0, no minimum, for the rest: "4" gives 4, while
// "13", "4a" and an empty value give 0.
int GetMinDigitPasscode(IDataMgr& data) {
  const std::string text = Value(data, "MinDigitPasscode");
  if (text.empty() || text.size() > 2 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  const int digits = std::atoi(text.c_str());
  return digits <= 12 ? digits : 0;
}

// Cuts before the base class reads the box, so the binding receives the shortened text.
LRESULT CEditBox_SecurePrintPasscode::OnUpdate(CMsgInfo& msg) {
  if (GetDspInfo() != nullptr) CutWindowText(nullptr, GetControlWindow(), GetDataMgr(), GetDspInfo()->GetMaxLength());
  return CEditBox::OnUpdate(msg);
}

// Adds the device's minimum number of digits to the feature's own limits. Nothing is stored here,
// as OnUpdate already keeps the binding in step with the typing.
bool CEditBox_SecurePrintPasscode::Validate(CMsgInfo&) {
  if (GetDspInfo() == nullptr || !IsEditable()) return true;
  const std::u16string text = GetText();
  if (IsLengthValid(text) && static_cast<int>(text.size()) >= GetMinDigitPasscode(GetDataMgr())) return true;
  RefuseText();
  return false;
}

void CEditBox_SecurePrintPasscode::ShowTextError() {
  // The least length the box asks for, which may be the feature's own.
  const int32_t least = std::max<int32_t>(GetMinDigitPasscode(GetDataMgr()),
                                          GetDspInfo() != nullptr ? GetDspInfo()->GetMinLength() : 0);
  CCstMessage_55 message(&GetDataMgr(), StringLibraries(GetDataMgr()), GetDialogWindow());
  message.ShowFor(GetFeatureName(), least);
}

// ---- Job type and copies ----------------------------------------------------------

LRESULT CComboBox_JobType::OnSelChange(CMsgInfo& msg) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr || GetDialogWindow() == nullptr) return CComboBox::OnSelChange(msg);
  // The list numbers only visible rows, so the position must be translated: if option 0 is hidden,
  // row 0 is option 1.
  const int position = static_cast<int>(SendDlgItemMessageW(GetDialogWindow(), GetControlID(), CB_GETCURSEL, 0, 0));
  const int option = binding->VisibleIndexToIndex(position);
  if (option == kNoSelection || binding->GetOptionName(option) != "SamplePrint" ||
      Value(GetDataMgr(), "Copies") != "1") {
    return CComboBox::OnSelChange(msg);
  }
  // One copy cannot be a sample: the row shows the choice until the refresh
  // puts the job type back, the feature stays.
  binding->SetSelectedIndex(option);
  CCstMessage_106 message(&GetDataMgr(), StringLibraries(GetDataMgr()), GetDialogWindow());
  message.Show();
  msg.PostRefresh();
  return 1;
}

// True when "SamplePrint" or "SecurePrint" is the current job type by way of a customized default
// or, failing that, of the pre-configuration file. Without such a file only the first source
// counts.
bool CButton_JobType::UsesJobTypeCommand() {
  IDataMgr& data = GetDataMgr();
  CCustomizeInfo customized(data.GetDeviceModelMgr());
  for (const char* type : {"SamplePrint", "SecurePrint"}) {
    if (customized.IsCurrentCustomizedDefault("JobType", type)) return true;
  }
  const std::u16string file = GetCustomizationFilePath();
  if (file.empty()) return false;
  CPreConfigInfo preConfig(GetUIInfo().GetPrinterHandle(), file.c_str());
  for (const char* type : {"SamplePrint", "SecurePrint"}) {
    if (IsPreConfigDefaultCurrent(preConfig, "JobType", type, &data)) return true;
  }
  return false;
}

void CButton_JobType::OpenDialogAction(const std::string& dialogName) {
  IDisplayServices* services = Services();
  StringVector action;
  if (services == nullptr ||
      FAILED(GetDataMgr().GetFeatureAttribute(GetFeatureName(), std::string("*Action:"), action))) {
    return;
  }
  // Asked before the dialog opens, while the settings are still those the button was pressed with.
  const bool jobTypeCommand = UsesJobTypeCommand();
  // The services save the settings first and put them back on Cancel.
  const INT_PTR result = services->OpenDialog(GetDataMgr(), dialogName, GetDialogWindow(), GetControlWindow());
  // Only a cancelled dialog under a preset job type needs the correction below; otherwise the
  // settings stay as the dialog left them.
  if (!jobTypeCommand || result != IDCANCEL) return;
  // A job type whose entry is still empty cannot print as that type.
  const char* entry = dialogName == "DLG_D047_CreateBackgroundForm" ? "FormName"
                      : dialogName == "DLG_D002_SecurePrint" || dialogName == "DLG_D003_SamplePrint"
                          ? "SecurePrintUserID"
                          : nullptr;
  std::u16string text;
  if (entry != nullptr) GetDataMgr().GetValue(std::string(entry), text);
  // A dialog without a known entry also sends the job type back to "NormalPrint"; one whose entry
  // is already filled keeps it.
  if (entry == nullptr || text.empty()) GetDataMgr().SetValue(std::string("JobType"), std::string("NormalPrint"));
}

// Looks at the text in the box, not the held value, so the conflict is found before a 1 is stored.
bool CSpinEditBox_Copies::IsSampleSingleCopy() {
  return GetText() == u"1" && Value(GetDataMgr(), "JobType") == "SamplePrint";
}

// Treating the single copy as invalid text makes the base class refuse it wherever it checks: on
// losing the focus, in Validate and as the starting value of an arrow step.
bool CSpinEditBox_Copies::IsInvalidText(std::u16string& text) {
  return IsSampleSingleCopy() || CSpinEditBox::IsInvalidText(text);
}

void CSpinEditBox_Copies::ShowSampleConflict() {
  CCstMessage_07 message(&GetDataMgr(), StringLibraries(GetDataMgr()), GetDialogWindow());
  message.ConfirmConflict("Copies", "1", {{"JobType", "SamplePrint"}});
}

// Has to test the same condition as IsInvalidText, or a 1 within the range would be answered with
// a message about the range.
void CSpinEditBox_Copies::ShowRangeError() {
  if (IsSampleSingleCopy()) {
    ShowSampleConflict();
    return;
  }
  CSpinEditBox::ShowRangeError();
}

// Stops an arrow step that would end below 2 while the job is a sample: from 2 a step of -1 gives
// 1 and shows the conflict, while a step of 1 gives 3 and goes to the base class.
LRESULT CSpinEditBox_Copies::OnDeltaPos(CMsgInfo& msg) {
  const auto* change = reinterpret_cast<const NMUPDOWN*>(msg.lParam);
  if (change == nullptr || Value(GetDataMgr(), "JobType") != "SamplePrint" ||
      static_cast<int64_t>(change->iPos) + change->iDelta >= 2) {
    return CSpinEditBox::OnDeltaPos(msg);
  }
  // The box may already show the refused number, so the held value is put back before the message
  // appears.
  if (change->iPos < 2 && GetDspInfo() != nullptr) SetValueText(ToDisplay(GetDspInfo()->GetValue()));
  ShowSampleConflict();
  msg.PostRefresh();
  return 1;
}

// ---- Graphics tab -----------------------------------------------------------------

namespace {

// The shared toner-save label follows the control its layout feature names.
void ApplyTonerSaveTitle(CCtrlBase& control, const char* titleFeature) {
  IDataMgr& data = control.GetDataMgr();
  std::string feature;
  // Both toner-save controls call this, and only the one whose title feature the layout names may
  // touch the label; otherwise each would overwrite the other's state.
  if (!data.GetLayoutFeature("TXT_T005_TonerSave", feature) || feature != titleFeature) return;
  const HWND label = LayoutItem(data, control.GetDialogWindow(), "TXT_T005_TonerSave", "Resource");
  if (label != nullptr) control.SetDisplayState(control.GetState(control.GetControlWindow()), label);
}

}  // namespace

void CCheckBox_TonerSave::Refresh() {
  ApplyTonerSaveTitle(*this, "TonerSaveTitle");
  CCheckBox::Refresh();
}

void CComboBox_TonerSave::Refresh() {
  ApplyTonerSaveTitle(*this, "TonerSaveTitleComboBox");
  CComboBox::Refresh();
}

// The value is checked only while the current display includes the Graphics tab; elsewhere it
// passes unchecked.
bool CEditBox_AppZoomValue::Validate(CMsgInfo& msg) {
  if (Value(GetDataMgr(), "CurrentDisplay").find("TAB_T005_Graphics") == std::string::npos) return true;
  return CEditBox_Value::Validate(msg);
}

// Only "PS" and "PCL" take the special default action; any other language, or none, uses the
// ordinary one.
bool CButton_DefaultLayoutWatermark::ExecuteDefault() {
  const std::string language = Value(GetDataMgr(), "PDLKind");
  if (language == "PS" || language == "PCL") return ExecuteDefaultFuncID1646();
  return CButton::ExecuteDefault();
}

// ---- Favourite names --------------------------------------------------------------

CEditComboBox_Favorite::~CEditComboBox_Favorite() = default;

// Tracks whether the drop-down list closed with a choice. CBN_SELENDOK sets selectionEnded_,
// CBN_CLOSEUP reads and then clears it, and typing or cancelling clears it too, so an old choice
// cannot affect a later closing.
LRESULT CEditComboBox_Favorite::OnCommand(CMsgInfo& msg) {
  const UINT code = msg.message == WM_COMMAND ? HIWORD(msg.wParam) : 0;
  switch (code) {
    case CBN_EDITUPDATE:
      selectionEnded_ = false;
      return OnEditUpdate(msg);
    case CBN_CLOSEUP: {
      const LRESULT result = OnCloseUp(msg);
      selectionEnded_ = false;
      return result;
    }
    case CBN_SELENDOK: {
      const LRESULT result = OnSelChange(msg);
      // Set only after OnSelChange, so an edit notification raised during that call cannot clear
      // it.
      selectionEnded_ = true;
      return result;
    }
    case CBN_SELENDCANCEL:
      selectionEnded_ = false;
      return 0;
    default:
      return CEditComboBox::OnCommand(msg);
  }
}

LRESULT CEditComboBox_Favorite::OnCloseUp(CMsgInfo& msg) {
  // Closed without a choice (Escape): the field holds what was typed.
  return selectionEnded_ ? Update(msg) : OnEditUpdate(msg);
}

// Until SetupInputLimits has made the checker, only the byte length is tested.
bool CEditComboBox_Favorite::IsTextAcceptable(const std::u16string& text) {
  if (checker_ != nullptr && !checker_->CheckString(text, false)) return false;
  return CodePageBytes(GetDataMgr(), text) <= GetMaxLength();
}

// The length is bounded twice: in bytes by IsTextAcceptable and in characters here, where the
// minimum applies as well. Blank names are refused only if the caller asks for it.
bool CEditComboBox_Favorite::IsValidName(const std::u16string& text, bool rejectBlank) {
  const auto length = static_cast<int32_t>(text.size());
  if (!IsTextAcceptable(text) || length < GetMinLength() || length > GetMaxLength()) return false;
  return !(rejectBlank && IsAllWhiteSpace(text));
}

void CEditComboBox_Favorite::SetupInputLimits(const std::string& feature) {
  SetTitleText();
  if (GetControlWindow() != nullptr) {
    // This limit counts characters, so double-byte text can still exceed the byte maximum and
    // needs IsTextAcceptable. A negative maximum is raised to 0, as the cast would turn it into a
    // huge limit.
    SendMessageW(GetControlWindow(), CB_LIMITTEXT, static_cast<WPARAM>(std::max(0, GetMaxLength())), 0);
  }
  checker_ = std::make_unique<CCheckStringCode>(GetDataMgr().GetDeviceModelMgr(), feature);
}

// Works on a copy, so the caller's text stays whole and can be compared with the result.
std::u16string CEditComboBox_Favorite::TruncateToMaxBytes(const std::u16string& text) {
  std::u16string cut = text;
  TruncateToByteLength(&cut, GetDxdCodePage(GetDataMgr().GetDeviceModelMgr()),
                       static_cast<DWORD>(std::max(0, GetMaxLength())));
  return cut;
}

}  // namespace Kzpf
