/*
 * Edits the margins stored for each paper size and ties a change of paper size to a reset of its
 * margins. The list picks an entry, the combo box sets that entry's paper size, and the spin boxes
 * edit its sides. Margins are stored for portrait paper, so in any other orientation a box works
 * on another side's feature: CDspInfo_Margins redirects the binding, and ControlsOf names the
 * matching controls for the pair check. The controls share their state through data manager
 * features, chiefly Orientation, SpecifyMargins, Units and MarginsEntryList.
 */
#include "MarginsDialog.h"

#include <algorithm>

#include "CstDialogMessages.h"
#include "CstRecords.h"
#include "CtrCreator.h"
#include "DataMgr.h"
#include "MailboxControls.h"
#include "Margins.h"
#include "PaperInfo.h"
#include "ToolTip.h"

namespace Kzpf {
namespace {

// The array is sized by kMarginsEntryCount, so raising that count without adding names here would
// leave null pointers for the loops below to compare with.
constexpr const char* kWatchedPaperSizes[kMarginsEntryCount] = {
    "MarginsEntry1_PaperSize", "MarginsEntry2_PaperSize", "MarginsEntry3_PaperSize",
    "MarginsEntry4_PaperSize", "MarginsEntry5_PaperSize", "MarginsEntry6_PaperSize"};
constexpr const char* kOtherSizesRow = "MarginsEntry_OtherSize";
// Set on the dialog window while message 50 from a focus loss is up: the
// box's own focus changes are not checked again. Each dialog has its own.
constexpr const char16_t* kMarginsMessageProp = u"KzMarginsMessage";

// The length test has to come first: with a tail longer than the text the subtraction would wrap
// round and compare would throw.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

int32_t MarginsReadInt(IDataMgr& data, const std::string& feature) {
  int value = 0;
  return SUCCEEDED(data.GetValue(feature, value)) ? value : 0;
}

std::string MarginsLayoutFeature(IDataMgr& data, const std::string& control) {
  std::string feature;
  data.GetLayoutFeature(control, feature);
  return feature;
}

// Converts tenths of a millimetre, rounding halves away from zero. The division first keeps one
// extra decimal digit: 42 gives 42000 / 254 = 165, then (165 + 5) / 10 = 17, that is 0.17 inch.
// Working on the 64-bit magnitude makes negative values round like positive ones and keeps the
// smallest int32 from overflowing.
int32_t ToHundredthsInch(int32_t v) {
  const int64_t magnitude = (static_cast<int64_t>(v < 0 ? -static_cast<int64_t>(v) : v) * 1000 / 254 + 5) / 10;
  return static_cast<int32_t>(v < 0 ? -magnitude : magnitude);
}

}  // namespace

// "MarginsEntry3_PaperSize" gives "MarginsEntry3". Any feature outside the watched list gives an
// empty string, which the handler takes to mean that no margins depend on it.
std::string MarginsEntryPrefix(const std::string& feature) {
  for (const char* watched : kWatchedPaperSizes) {
    if (feature == watched) return feature.substr(0, feature.size() - std::string("_PaperSize").size());
  }
  return {};
}

// Maps a side as the user sees it to the side stored for portrait paper. "MarginsEntry2_Left"
// becomes "MarginsEntry2_Bottom" when the orientation is not "Portrait"; an orientation that could
// not be read counts as turned too. A feature without a side ending comes back unchanged.
std::string MarginFeatureForOrientation(const std::string& feature, const std::string& orientation) {
  if (orientation == "Portrait") return feature;
  static const std::pair<const char*, const char*> kTurned[] = {
      {"_Left", "_Bottom"}, {"_Right", "_Top"}, {"_Top", "_Left"}, {"_Bottom", "_Right"}};
  for (const auto& [from, to] : kTurned) {
    if (EndsWith(feature, from)) return feature.substr(0, feature.size() - std::string(from).size()) + to;
  }
  return feature;
}

// ---- The binding -------------------------------------------------------------------

bool CDspInfo_Margins::SetFeature(const std::string& keyword) {
  // requested_ keeps the keyword before it is turned, while the base class gets the turned one.
  // The cached name belongs to the requested keyword, so it is dropped only when that changes.
  if (keyword != requested_) displayName_.clear();
  requested_ = keyword;
  return CDspInfo_Value::SetFeature(MarginFeatureForOrientation(keyword, ReadValue(GetDataMgr(), "Orientation")));
}

const std::u16string& CDspInfo_Margins::GetDisplayName() const {
  // Looked up on first use and under the requested keyword, so the left box is still called left
  // while its value comes from another side. A failed lookup leaves the cache empty and is tried
  // again on the next call.
  if (displayName_.empty() && !requested_.empty()) {
    if (!GetDataMgr().GetFeatureDisplayName(requested_, displayName_)) displayName_.clear();
  }
  return displayName_;
}

// ---- The paper-size handler ----------------------------------------------------------

bool CCstHandler_PrintMarginsPaperSize::IsChanging(const std::string& feature, const std::string& option) {
  std::string current;
  // A current value that cannot be read counts as a change.
  return FAILED(data_->GetValue(feature, current)) || current != option;
}

bool CCstHandler_PrintMarginsPaperSize::GetConstrainedOptions(const DEVMODEW* devmode, DWORD devmodeSize,
                                                              const std::string& feature, CCstOptionsInfo& options) {
  if (!CCstHandler_Override::GetConstrainedOptions(devmode, devmodeSize, feature, options)) return false;
  // Adds the sizes the other entries hold to the constrained options. If entry 1 holds A4 and
  // entry 2 Letter, entry 1 gets Letter added but not its own A4. "NotDefined" is left out, so
  // several entries can stay undefined at once.
  for (const char* watched : kWatchedPaperSizes) {
    if (feature == watched) continue;
    std::string value;
    if (FAILED(data_->GetValue(std::string(watched), value)) || value.empty() || value == "NotDefined") continue;
    options.Add(value, 10, "");
  }
  return true;
}

bool CCstHandler_PrintMarginsPaperSize::CheckChange(const DEVMODEW* devmode, DWORD devmodeSize,
                                                    const std::string& feature, const std::string& option,
                                                    CWhyCstInfo& why, bool clear) {
  if (!CCstHandler_Override::CheckChange(devmode, devmodeSize, feature, option, why, clear)) return false;
  // Choosing the size already stored gives no reason, as no margins would be reset.
  if (!MarginsEntryPrefix(feature).empty() && IsChanging(feature, option)) {
    why.SetKind(kCstSilentChange);
    why.AddReason(feature, option, 0);
  }
  return true;
}

// Adds the default margins of the new size's entry to the solutions, and writes nothing itself.
// Once the new size is stored, IsChanging is false and no margins are added, so this has to be
// asked before the size is set.
bool CCstHandler_PrintMarginsPaperSize::ResolveChange(const DEVMODEW* devmode, DWORD devmodeSize,
                                                      const std::string& feature, const std::string& option,
                                                      CFinalSolutionsInfo& solutions) {
  if (!CCstHandler_Override::ResolveChange(devmode, devmodeSize, feature, option, solutions)) return false;
  const std::string prefix = MarginsEntryPrefix(feature);
  if (prefix.empty() || !IsChanging(feature, option)) return true;
  for (const char* side : {"_Left", "_Right", "_Top", "_Bottom"}) {
    StringVector defaults;
    // A side whose default cannot be read keeps its margin: no empty value
    // is written in its place.
    if (FAILED(data_->GetFeatureAttribute(prefix + side, "*DefaultOption:", defaults)) || defaults.empty()) continue;
    solutions.SetSolution(prefix + side, defaults.front());
  }
  return true;
}

// ---- The paper-size combo box --------------------------------------------------------

bool CComboBox_MarginsPaperSize::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  if (!CComboBox::Init(toolTip)) return false;
  IDataMgr& data = GetDataMgr();
  // The handler is made first because the binding gets a bare pointer to it; handler_ must live as
  // long as that binding is in use.
  handler_ = std::make_unique<CCstHandler_PrintMarginsPaperSize>(data.GetCstHandler(), &data);
  SetDspInfo(CreateDspInfo(data, MarginsLayoutFeature(data, GetName()), handler_.get()));
  FillList();
  return true;
}

LRESULT CComboBox_MarginsPaperSize::OnSelChange(CMsgInfo& msg) {
  CDspInfo* binding = GetDspInfo();
  if (binding != nullptr && handler_ != nullptr && GetDialogWindow() != nullptr) {
    const int before = binding->GetSelectedIndex();
    // An entry that had no paper size until now skips the margin reset.
    if (before != kNoSelection && binding->GetOptionName(before) != "NotDefined") {
      const int position = static_cast<int>(SendDlgItemMessageW(GetDialogWindow(), GetControlID(), CB_GETCURSEL, 0, 0));
      // The combo box reports a position among the visible options, which need not be the option's
      // index in the binding.
      const int option = binding->VisibleIndexToIndex(position);
      if (option != kNoSelection) {
        CFinalSolutionsInfo solutions;
        if (handler_->ResolveChange(nullptr, 0, GetFeatureName(), binding->GetOptionName(option), solutions)) {
          for (const CstFeatureOption& pair : solutions.GetSolutions()) {
            GetDataMgr().SetValue(pair.feature, pair.option);
          }
        }
      }
    }
  }
  // Comes last: the code above needs the old paper size still in the settings to see a change.
  return CComboBox::OnSelChange(msg);
}

// ---- The entry list ------------------------------------------------------------------

LRESULT CListBox_MarginsEntry::Update(CMsgInfo& msg) {
  const LRESULT result = CListBox::Update(msg);
  // OnDrawItem takes the row text from the current settings, so a row can need repainting even
  // when the list's own options are the same.
  if (GetControlWindow() != nullptr) InvalidateRect(GetControlWindow(), nullptr, TRUE);
  return result;
}

// A row's option name is itself a feature name: the row "MarginsEntry2_PaperSize" is read as a
// setting, and its value is the paper to show. The row for other sizes has no such value and takes
// a fixed string. A paper without a display name shows its keyword, and an undefined entry shows
// the text for "NotDefined".
std::u16string CListBox_MarginsEntry::RowText(const std::string& option) {
  IDataMgr& data = GetDataMgr();
  std::u16string text;
  if (option == kOtherSizesRow) {
    data.LoadString(35407, text);
    return text;
  }
  std::string paper;
  if (SUCCEEDED(data.GetValue(option, paper)) && !paper.empty() && paper != "NotDefined") {
    StringVector names;
    std::u16string display;
    if (data.GetOptionDisplayName(std::string("PaperSize"), paper, display)) return display;
    return std::u16string(paper.begin(), paper.end());
  }
  data.GetOptionDisplayName(option, std::string("NotDefined"), text);
  return text;
}

LRESULT CListBox_MarginsEntry::OnDrawItem(DRAWITEMSTRUCT* item) {
  CDspInfo* binding = GetDspInfo();
  // Windows sends item -1 when an empty list box has the focus; there is no row to look up then.
  if (item == nullptr || binding == nullptr || item->itemID == static_cast<UINT>(-1)) return CListBox::OnDrawItem(item);
  const int option = binding->VisibleIndexToIndex(static_cast<int>(item->itemID));
  if (option == kNoSelection) return CListBox::OnDrawItem(item);
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  FillRect(item->hDC, &item->rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  SetTextColor(item->hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  SetBkMode(item->hDC, TRANSPARENT);
  RECT text = item->rcItem;
  text.left += GetSystemMetrics(SM_CXSMICON) + 1;
  const std::u16string row = RowText(binding->GetOptionName(option));
  DrawTextW(item->hDC, row.c_str(), static_cast<int>(row.size()), &text, DT_SINGLELINE | DT_VCENTER);
  return 1;
}

// ---- The margin edits ----------------------------------------------------------------

namespace {

struct SideControls {
  const char* ownSame;
  const char* ownTurned;
  const char* oppositeSame;
  const char* oppositeTurned;
};

// "Same" is used when the Orientation setting equals the box's orientationWord_, "turned"
// otherwise. For top and bottom the same pair names the left and right controls, and the turned
// pair names top and bottom.
SideControls ControlsOf(MarginSide side) {
  switch (side) {
    case MarginSide::kLeft:
      return {"SPN_D071_MarginsEntry_Left", "SPN_D071_MarginsEntry_Bottom", "SPN_D071_MarginsEntry_Right",
              "SPN_D071_MarginsEntry_Top"};
    case MarginSide::kRight:
      return {"SPN_D071_MarginsEntry_Right", "SPN_D071_MarginsEntry_Top", "SPN_D071_MarginsEntry_Left",
              "SPN_D071_MarginsEntry_Bottom"};
    case MarginSide::kTop:
      return {"SPN_D071_MarginsEntry_Left", "SPN_D071_MarginsEntry_Top", "SPN_D071_MarginsEntry_Right",
              "SPN_D071_MarginsEntry_Bottom"};
    case MarginSide::kBottom:
    default:
      return {"SPN_D071_MarginsEntry_Right", "SPN_D071_MarginsEntry_Bottom", "SPN_D071_MarginsEntry_Left",
              "SPN_D071_MarginsEntry_Top"};
  }
}

}  // namespace

bool CSpinEditBox_PrintMargins::Landscape() const { return ReadValue(GetDataMgr(), "Orientation") != "Portrait"; }

bool CSpinEditBox_PrintMargins::OrientationMatches() {
  return ReadValue(GetDataMgr(), "Orientation") == orientationWord_;
}

// Creates its own CDspInfo_Margins in place of the base class's Init, so the tool tip has to be
// added here as well. False means the box is not available, though its binding stays set.
bool CSpinEditBox_PrintMargins::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  IDataMgr& data = GetDataMgr();
  auto binding = std::make_unique<CDspInfo_Margins>(data, nullptr);
  binding->Reload(MarginsLayoutFeature(data, GetName()));
  SetDspInfo(std::move(binding));
  if (toolTip != nullptr && GetControlWindow() != nullptr) toolTip->AddTool(GetControlWindow());
  if (!IsAvailable()) {
    Refresh();
    return false;
  }
  return true;
}

void CSpinEditBox_PrintMargins::Refresh() {
  CSpinEditBox_Decimal::Refresh();
  // With margins not specified the box, its title and its arrows stay visible but cannot be used,
  // whatever the base class made of them.
  if (ReadValue(GetDataMgr(), "SpecifyMargins") == "Off") {
    for (HWND window : {GetControlWindow(), GetTitleWindow(), SpinWindow()}) {
      if (window == nullptr) continue;
      ShowWindow(window, SW_SHOW);
      EnableWindow(window, FALSE);
    }
  }
}

void CSpinEditBox_PrintMargins::SetValueText(int32_t shown) {
  IDataMgr& data = GetDataMgr();
  if (ReadValue(data, "SpecifyMargins") == "Off") {
    shown = ReadValue(data, "Margins") == "None" ? 0 : GetHardwareMargin();
    // The hardware margin is already in the shown unit's integer form.
    SetText(FormatValue(shown));
    return;
  }
  CSpinEditBox_Decimal::SetValueText(shown);
  if (GetControlWindow() != nullptr) {
    const WPARAM end = static_cast<WPARAM>(GetWindowTextLengthW(GetControlWindow()));
    // Puts the caret behind the last character, with nothing selected.
    SendMessageW(GetControlWindow(), EM_SETSEL, end, static_cast<LPARAM>(end));
  }
}

// Follows two settings: MarginsEntryList names the chosen row, and that row, read as a feature,
// names the paper. Null means there is no single paper to measure against, so GetHardwareMargin
// keeps the stored margin and the pair check passes.
std::unique_ptr<CPaperInfo> CSpinEditBox_PrintMargins::GetEntryPaperInfo() {
  IDataMgr& data = GetDataMgr();
  const std::string row = ReadValue(data, "MarginsEntryList");
  if (row.empty() || row == kOtherSizesRow) return nullptr;
  std::string paper;
  if (FAILED(data.GetValue(row, paper)) || paper.empty() || paper == "NotDefined") return nullptr;
  return CPaperInfo::Create(data.GetDeviceModelMgr(), paper);
}

int32_t CSpinEditBox_PrintMargins::StoredOf(const char* control) {
  return MarginsReadInt(GetDataMgr(), MarginsLayoutFeature(GetDataMgr(), control));
}

int32_t CSpinEditBox_PrintMargins::GetStoredMargin() {
  const SideControls controls = ControlsOf(side_);
  return StoredOf(OrientationMatches() ? controls.ownSame : controls.ownTurned);
}

int32_t CSpinEditBox_PrintMargins::GetHardwareMargin() {
  int32_t margin = GetStoredMargin();
  if (std::unique_ptr<CPaperInfo> paper = GetEntryPaperInfo()) {
    int32_t thousandths = 0;
    switch (side_) {
      case MarginSide::kLeft: thousandths = paper->LeftMargin(); break;
      case MarginSide::kRight: thousandths = paper->RightMargin(); break;
      case MarginSide::kTop: thousandths = paper->TopMargin(); break;
      case MarginSide::kBottom: thousandths = paper->BottomMargin(); break;
    }
    // CPaperInfo counts in thousandths of a millimetre: 4230 becomes 42, and with Units at
    // "Inches" the line below turns that into 17.
    margin = ToTenthMillimetres(thousandths);
  }
  if (ReadValue(GetDataMgr(), "Units") == "Inches") margin = ToHundredthsInch(margin);
  return margin;
}

// Adds the value now in this box, converted to stored units, to the stored value of the opposite
// side. The 64-bit sum is clamped so that a huge entry cannot wrap round to a small or negative
// total.
int32_t CSpinEditBox_PrintMargins::GetMarginPairSum() {
  const SideControls controls = ControlsOf(side_);
  const int64_t sum = static_cast<int64_t>(ToStored(CurrentValue())) +
                      StoredOf(OrientationMatches() ? controls.oppositeSame : controls.oppositeTurned);
  return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

int32_t CSpinEditBox_PrintMargins::GetPaperExtent(const CPaperInfo& paper) {
  return ToTenthMillimetres(OrientationMatches() ? paper.PaperWidth() : paper.PaperLength());
}

// Equality is refused too, since it would leave no printable width. A paper 210000 thousandths
// wide gives an extent of 2100, so a sum of 2099 passes and 2100 does not.
bool CSpinEditBox_PrintMargins::IsMarginPairTooLarge() {
  std::unique_ptr<CPaperInfo> paper = GetEntryPaperInfo();
  return paper != nullptr && GetMarginPairSum() >= GetPaperExtent(*paper);
}

void CSpinEditBox_PrintMargins::ShowTooLarge() {
  CCstMessage_50 message(&GetDataMgr(), StringDlls(GetDataMgr()), GetDialogWindow());
  message.Show();
}

bool CSpinEditBox_PrintMargins::Validate(CMsgInfo& msg) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr) return true;
  const int state = binding->GetState();
  if (state == kStateNormal || state == kStateDisabled || state == kStateHidden) {
    std::u16string text = GetText();
    const bool invalid = IsInvalidText(text);
    // The pair is checked only for valid text, so one mistake brings up one message.
    const bool tooLarge = !invalid && IsMarginPairTooLarge();
    if (invalid || tooLarge) {
      ShowStoredText();
      if (GetControlWindow() != nullptr) SetFocus(GetControlWindow());
      busy_ = true;
      if (tooLarge) {
        ShowTooLarge();
      } else {
        ShowRangeError();
      }
      busy_ = false;
      return false;
    }
    binding->SetValue(AcceptedValue(text));
  }
  // The accepted value is applied only while margins are specified; in other states of
  // SpecifyMargins it stays in the binding.
  if (ReadValue(GetDataMgr(), "SpecifyMargins") == "On") binding->ApplySelection();
  (void)msg;
  return true;
}

LRESULT CSpinEditBox_PrintMargins::OnKillFocus(CMsgInfo& msg) {
  const HWND dialog = GetDialogWindow();
  // The message box itself takes the focus away. The mark sits on the dialog window, so the other
  // margin boxes see it as well and do not bring up a second message.
  if (dialog != nullptr && GetPropW(dialog, kMarginsMessageProp) != nullptr) return 1;
  if (ReadValue(GetDataMgr(), "SpecifyMargins") == "Off") return 0;
  std::u16string text = GetText();
  if (IsInvalidText(text)) {
    if (ShouldShowError(&msg)) {
      ShowRangeError();
      ShowStoredText();
      if (GetControlWindow() != nullptr) SetFocus(GetControlWindow());
    }
  } else if (IsMarginPairTooLarge() && ShouldShowError(&msg)) {
    SendMessageW(GetControlWindow(), EM_UNDO, 0, 0);
    text = GetText();
    IsInvalidText(text);
    if (dialog != nullptr) SetPropW(dialog, kMarginsMessageProp, reinterpret_cast<HANDLE>(1));
    ShowTooLarge();
    if (dialog != nullptr) RemovePropW(dialog, kMarginsMessageProp);
    if (GetControlWindow() != nullptr) SetFocus(GetControlWindow());
  }
  return CSpinEditBox_Decimal::OnKillFocus(msg);
}

LRESULT CSpinEditBox_PrintMargins::OnDeltaPos(CMsgInfo& msg) {
  const LRESULT handled = CSpinEditBox_Decimal::OnDeltaPos(msg);
  // The sum is checked after the base class has handled the step, so that it counts the box's
  // value as it stands then.
  if (handled != 0 && IsMarginPairTooLarge()) {
    busy_ = true;
    ShowTooLarge();
    busy_ = false;
  }
  return handled;
}

// ---- Registration --------------------------------------------------------------------

namespace {

// These classes take no text kind, number format or display name, so the makers pass on only the
// four common arguments.
template <typename T>
std::unique_ptr<CCtrlBase> MakeMarginsControl(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name);
}

}  // namespace

void RegisterMarginsDialogClasses() {
  RegisterControlClass("CListBox_MarginsEntry", MakeMarginsControl<CListBox_MarginsEntry>);
  RegisterControlClass("CComboBox_MarginsPaperSize", MakeMarginsControl<CComboBox_MarginsPaperSize>);
  RegisterControlClass("CSpinEditBox_MarginLeft", MakeMarginsControl<CSpinEditBox_MarginLeft>);
  RegisterControlClass("CSpinEditBox_MarginRight", MakeMarginsControl<CSpinEditBox_MarginRight>);
  RegisterControlClass("CSpinEditBox_MarginTop", MakeMarginsControl<CSpinEditBox_MarginTop>);
  RegisterControlClass("CSpinEditBox_MarginBottom", MakeMarginsControl<CSpinEditBox_MarginBottom>);
}

}  // namespace Kzpf
