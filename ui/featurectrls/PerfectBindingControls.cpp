/*
 * Drives the perfect binding settings: cut method, paper and finishing sizes, their pictures, the
 * summary list and two dialogs. The controls do not call each other but meet in the data manager,
 * where "CenterPaperSize" records the size last worked on and "FinishingSize" turns to
 * "SpecifySize" once the user enters a size by hand. A constraint handler wrapped around the data
 * manager's own adds the default of each shift and adjustment to a change of the cut method. The
 * body finishing page checks the paper sizes when it opens and again before it lets an apply
 * through.
 */
#include "PerfectBindingControls.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>

#include "CstMessageBox.h"
#include "CstRecords.h"
#include "DataMgr.h"
#include "FeatureState.h"
#include "KzText.h"
#include "LengthUnits.h"
#include "MailboxControls.h"
#include "PageFeatureControls.h"
#include "PaperInfo.h"

namespace Kzpf {
namespace {

// The features ResolveChange takes back to their defaults when the cut method changes. A new shift
// or adjustment has to be added here, or it keeps its value across such a change.
constexpr const char* kAdjustments[] = {
    "EnableFinishingSizeShift", "FinishingSizeShift_HeadTail", "FinishingSizeShift_Fore", "EnableImagePositionShift",
    "ImagePositionShift_Height", "ImagePositionShift_Width", "EnableTrimAngleShift_HeadTail",
    "EnableTrimAngleShift_Fore", "TrimAngleShift_Head", "TrimAngleShift_Tail", "TrimAngleShift_Fore",
    "EnableTrimPositionShift", "TrimPositionShift_HeadTail", "EnableCoverPositionShift",
    "CoverPositionShift_Vertical", "CoverPositionShift_Horizontal"};

// Both picture tables are indexed by binding position first (left, top, right) and by cut index
// second.
constexpr int32_t kCutPictures[3][3] = {{28469, 28480, 28481}, {28482, 28483, 28484}, {28485, 28486, 28487}};
constexpr int32_t kShiftPictures[3][3] = {{28566, 28567, 28568}, {28569, 28570, 28571}, {28572, 28573, 28574}};
// The sizes the body finishing page tests, both on opening and on applying.
constexpr const char* kPaperFeatures[] = {"FinishingSize", "BodyPaperSize", "CoverPaperSize"};
constexpr UINT kConstrainedCaption = 4168, kConstrainedText = 4169;

// CutPictureId(1, 2), top binding with three cut edges, gives 28484. An index out of range gives
// the table's first picture, so there is always an id to draw.
int32_t PictureOf(const int32_t (&table)[3][3], int position, int cut) {
  if (position < 0 || position > 2 || cut < 0 || cut > 2) return table[0][0];
  return table[position][cut];
}

// The sizes of the current option of a paper feature in tenths of a
// millimetre, smaller first; false without "PaperDimension".
bool PaperSizeOf(IDataMgr& data, const char* feature, std::pair<int, int>& size) {
  const std::string option = ReadValue(data, feature);
  StringVector values;
  if (option.empty() || FAILED(data.GetOptionAttribute(feature, option, "PaperDimension", values)) ||
      values.size() < 2) {
    return false;
  }
  // The attribute holds thousandths of a millimetre: "210000" and "297000" become 2100 and 2970.
  // Ordering the sides lets two papers be compared whichever way round each is described.
  const int a = std::atoi(values[0].c_str()) / 100, b = std::atoi(values[1].c_str()) / 100;
  size = {std::min(a, b), std::max(a, b)};
  return true;
}

}  // namespace

// Takes the keywords of two vocabularies to one index. "Auto" is not among them, so it ends up as
// 0 unless ReadIndices has replaced it first.
int CutIndexOf(const std::string& cutMethod) {
  if (cutMethod == "FACE" || cutMethod == "CutMinForeEdge") return 1;
  if (cutMethod == "FULLBLEED" || cutMethod == "CutMinThreeEdges") return 2;
  return 0;
}

int32_t CutPictureId(int position, int cut) { return PictureOf(kCutPictures, position, cut); }
int32_t FinishingShiftPictureId(int position, int cut) { return PictureOf(kShiftPictures, position, cut); }

// ---- The cut-method rule ------------------------------------------------------------

bool CCstHandler_CutMethod::IsCutMethodChange(const std::string& feature, const std::string& option) {
  // Compares with the value now stored, so it answers correctly only before the new option is
  // written. Without a data manager no change is recognised.
  return feature == "CutMethod" && data_ != nullptr && ReadValue(*data_, "CutMethod") != option;
}

bool CCstHandler_CutMethod::CheckChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                                        const std::string& option, CWhyCstInfo& why, bool clear) {
  // The wrapped rules decide first; what they refuse stays refused and gains nothing here.
  if (!CCstHandler_Override::CheckChange(devmode, devmodeSize, feature, option, why, clear)) return false;
  if (IsCutMethodChange(feature, option)) {
    // The kind is only ever raised to 1, so a higher one found by the wrapped rules survives.
    if (why.GetKind() < 1) why.SetKind(1);
    const CstFeatureOptionList& listed = why.GetSolutions();
    const bool known = std::any_of(listed.begin(), listed.end(),
                                   [](const CstFeatureOption& pair) { return pair.feature == "CutMethod"; });
    // "CutMethod" is added only when the solutions do not name it yet, so it is not listed twice.
    if (!known) why.AddSolution("CutMethod", option, 0);
  }
  return true;
}

bool CCstHandler_CutMethod::ResolveChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                                          const std::string& option, CFinalSolutionsInfo& solutions) {
  if (!CCstHandler_Override::ResolveChange(devmode, devmodeSize, feature, option, solutions)) return false;
  // The cut method can change because it was asked for or because the wrapped rules changed it to
  // satisfy another feature; both must reset the adjustments. The solutions are therefore searched
  // after the base class has filled them.
  bool cutChanges = IsCutMethodChange(feature, option);
  for (const CstFeatureOption& pair : solutions.GetSolutions()) cutChanges = cutChanges || IsCutMethodChange(pair.feature, pair.option);
  if (!cutChanges || data_ == nullptr) return true;
  for (const char* adjustment : kAdjustments) {
    StringVector defaults;
    // An adjustment without a declared default is left out of the solutions and keeps its value.
    if (SUCCEEDED(data_->GetFeatureAttribute(adjustment, "*DefaultOption:", defaults)) && !defaults.empty()) {
      solutions.SetSolution(adjustment, defaults.front());
    }
  }
  return true;
}

bool CComboBox_CutMethod::Init(CToolTip* toolTip) {
  // An initialised control is left as it is, so the rule is not wrapped around the handler a
  // second time.
  if (HasDspInfo()) return true;
  if (!CComboBox::Init(toolTip)) return false;
  IDataMgr& data = GetDataMgr();
  // The new rule wraps the data manager's handler and is owned by this control, while the binding
  // gets only a raw pointer. The handler must therefore live as long as the binding uses it.
  handler_ = std::make_unique<CCstHandler_CutMethod>(data.GetCstHandler(), &data);
  BindWithHandler(*this, handler_.get());
  return true;
}

LRESULT CComboBox_PerfectBindingPaperSize::OnSelChange(CMsgInfo& msg) {
  // Stored before the base class handles the choice, and so kept whatever comes of it. The
  // control's own feature name is the value, which lets one class serve several size lists.
  GetDataMgr().SetValue(std::string("CenterPaperSize"), GetFeatureName());
  return CComboBox_CutMethod::OnSelChange(msg);
}

// ---- Lengths ------------------------------------------------------------------------

int CSpinEditBox_PerfectBinding::GetUnit() { return ReadValue(GetDataMgr(), "PerfectBindingUnits") == "Inches" ? 1 : 0; }

// Needed because CSpinEditBox_FinishingSize::Update copies the dimension of a chosen size into the
// width and length. If a named size stayed selected, the next Update would write over the value
// the user entered.
void MarkFinishingSizeSpecified(IDataMgr& data) {
  if (ReadValue(data, "FinishingSize") != "SpecifySize") {
    data.SetValue(std::string("FinishingSize"), std::string("SpecifySize"));
  }
  data.SetValue(std::string("CenterPaperSize"), std::string("FinishingSize"));
}

LRESULT CSpinEditBox_FinishingSize::Update(CMsgInfo& msg) {
  IDataMgr& data = GetDataMgr();
  const std::string size = ReadValue(data, "FinishingSize");
  StringVector values;
  // The dimension in the order the description gives it: width, length.
  if (!size.empty() && SUCCEEDED(data.GetOptionAttribute("FinishingSize", size, "PaperDimension", values)) &&
      values.size() >= 2) {
    // A size of the user's own has no dimension (or an empty one).
    const int value = std::atoi(values[length_ ? 1 : 0].c_str()) / 100;
    if (value > 0) data.SetValue(std::string(length_ ? "FinishingSizeLength" : "FinishingSizeWidth"), value);
  }
  return CSpinEditBox_PerfectBinding::Update(msg);
}

LRESULT CSpinEditBox_FinishingSize::OnKillFocus(CMsgInfo& msg) {
  std::u16string text = GetText();
  // The check is given a copy, so whatever it does to its argument cannot alter the text compared
  // below.
  std::u16string checked = text;
  if (!IsInvalidText(checked)) {
    const size_t first = text.find_first_not_of(u' ');
    const size_t last = text.find_last_not_of(u' ');
    text = first == std::u16string::npos ? std::u16string() : text.substr(first, last - first + 1);
    int stored = 0;
    if (FAILED(GetDataMgr().GetValue(GetFeatureName(), stored))) stored = 0;
    // Typing the value the box shows already keeps the chosen size.
    if (text != FormatValue(ToDisplay(stored))) MarkFinishingSizeSpecified(GetDataMgr());
  }
  return CSpinEditBox_PerfectBinding::OnKillFocus(msg);
}

// The stored value is read on both sides of the step, so a step that changes nothing, for example
// one stopped at a limit, leaves the chosen size selected.
LRESULT CSpinEditBox_FinishingSize::OnDeltaPos(CMsgInfo& msg) {
  int before = 0, after = 0;
  GetDataMgr().GetValue(GetFeatureName(), before);
  const LRESULT result = CSpinEditBox_PerfectBinding::OnDeltaPos(msg);
  GetDataMgr().GetValue(GetFeatureName(), after);
  if (after != before) MarkFinishingSizeSpecified(GetDataMgr());
  return result;
}

// ---- Pictures -----------------------------------------------------------------------

void CBitmapCtrl_CutMethod::ReadIndices(int& position, int& cut) {
  IDataMgr& data = GetDataMgr();
  const std::string binding = ReadValue(data, "BindingPosition");
  // A binding position other than "TopBind" and "RightBind", a missing one included, is drawn as
  // left binding.
  position = binding == "TopBind" ? 1 : binding == "RightBind" ? 2 : 0;
  std::string method = ReadValue(data, "CutMethod");
  // "Auto" names no cut, so the picture is worked out from the sizes, in tenths of a millimetre.
  // With a body of 2100 x 2970, a finishing size of 2100 x 2970 means no cut, 2000 x 2970 the fore
  // edge only and 2000 x 2900 three edges. Any other relation, or a size that cannot be read,
  // leaves "Auto" standing, which CutIndexOf turns into 0.
  if (method == "Auto") {
    std::pair<int, int> body, finishing;
    if (PaperSizeOf(data, "BodyPaperSize", body) && PaperSizeOf(data, "FinishingSize", finishing)) {
      if (body == finishing) {
        method = "OFF";
      } else if (finishing.second == body.second && finishing.first < body.first) {
        method = "FACE";
      } else if (finishing.first < body.first && finishing.second < body.second) {
        method = "FULLBLEED";
      }
    }
  }
  cut = CutIndexOf(method);
}

int32_t CBitmapCtrl_CutMethod::GetBitmapID() {
  int position = 0, cut = 0;
  ReadIndices(position, cut);
  return CutPictureId(position, cut);
}

int32_t CBitmapCtrl_FinishingSizeShift::GetBitmapID() {
  int position = 0, cut = 0;
  ReadIndices(position, cut);
  return FinishingShiftPictureId(position, cut);
}

// ---- Summary list ---------------------------------------------------------------------

std::u16string FormatPBLength(const std::string& value, int digits, const std::string& units,
                              const std::u16string& millimetreLabel, const std::u16string& inchLabel) {
  // The prefix chooses the base: "0x64" and "100" both give 100 tenths, that is 10 millimetres.
  // The sign is taken off here and put back in front at the end, so only the absolute value is
  // converted.
  const long long parsed = std::strtoll(value.c_str(), nullptr, value.rfind("0x", 0) == 0 ? 16 : 10);
  const bool negative = parsed < 0;
  const long long tenths = negative ? -parsed : parsed;
  LengthValue length;
  length.micrometres = static_cast<int32_t>(std::min<long long>(tenths * 100, INT32_MAX));
  // Inch units are hundred-thousandths of an inch: 254000 micrometres, ten inches, give 1000000.
  // The product is formed in 64 bits, since for that same length it already passes the 32-bit
  // range.
  length.inchUnits = static_cast<int32_t>(static_cast<long long>(length.micrometres) * 1000000 / 254000);
  char text[64] = {};
  std::u16string label;
  if (units == "Millimeter") {
    FormatLength(length, text, digits, kLengthMillimetre);
    label = millimetreLabel;
  } else if (units == "Inches") {
    // Inches get one digit more because a tenth of an inch is far coarser than a tenth of a
    // millimetre.
    FormatLength(length, text, digits + 1, kLengthInch);
    label = inchLabel;
  }
  const std::string number = text;
  return std::u16string(negative ? u"-" : u"") + std::u16string(number.begin(), number.end()) + u" " + label;
}

namespace {

// Settings whose value RowText formats as a length. A length missing here would be looked up as an
// option name instead.
constexpr const char* kLengthRows[] = {
    "FinishingSizeWidth", "FinishingSizeLength", "FinishingSizeShift_HeadTail", "FinishingSizeShift_Fore",
    "ImagePositionShift_Height", "ImagePositionShift_Width", "TrimAngleShift_Head", "TrimAngleShift_Tail",
    "TrimAngleShift_Fore", "TrimPositionShift_HeadTail", "CoverPositionShift_Vertical",
    "CoverPositionShift_Horizontal"};

// Drops the marker and all that follows it, since RowText appends the value itself.
std::u16string CutAtMarker(std::u16string text) {
  const size_t marker = text.find(u"%s");
  if (marker != std::u16string::npos) text.erase(marker);
  return text;
}

}  // namespace

CListBox_PB_Summary::~CListBox_PB_Summary() = default;

std::u16string CListBox_PB_Summary::RowText(const std::string& option) {
  IDataMgr& data = GetDataMgr();
  std::u16string name;
  if (!data.GetOptionDisplayName(GetFeatureName(), option, name)) name.clear();
  // Cut first: the marker must not be taken for an accelerator mark.
  name = RemoveMnemonics(CutAtMarker(name));
  std::string value;
  // A setting that cannot be read still gets its row, with the name alone and no colon.
  if (FAILED(data.GetValue(option, value))) return name;
  std::u16string shown;
  // Lengths are numbers without a display name, so they are formatted in the user's unit; the
  // other settings show the name of their current option.
  if (std::find(std::begin(kLengthRows), std::end(kLengthRows), option) != std::end(kLengthRows)) {
    std::u16string mm, inch;
    data.LoadString(13093, mm);
    data.LoadString(13094, inch);
    shown = FormatPBLength(value, 1, ReadValue(data, "PerfectBindingUnits"), mm, inch);
  } else if (data.GetOptionDisplayName(option, value, shown)) {
    shown = RemoveMnemonics(shown);
  }
  return name + u": " + shown;
}

// With a small icon 16 pixels wide, rank 1 is indented by 17 and rank 2 by 33. One icon width is
// thus kept free in front of the text for the conflict icon. A missing or other rank gives 0.
int CListBox_PB_Summary::IndentOf(const std::string& option) {
  StringVector rank;
  if (FAILED(GetDataMgr().GetOptionAttribute(GetFeatureName(), option, "*Rank:", rank)) || rank.empty()) return 0;
  const int icon = GetSystemMetrics(SM_CXSMICON);
  if (rank.front() == "1") return icon + 1;
  if (rank.front() == "2") return 2 * icon + 1;
  return 0;
}

std::string CListBox_PB_Summary::RowOption(const DRAWITEMSTRUCT* item) {
  CDspInfo* binding = GetDspInfo();
  // An owner-drawn list box sends item -1 when it is empty but has the focus. The drawing methods
  // take the empty name returned here as nothing to draw.
  if (binding == nullptr || static_cast<int>(item->itemID) < 0) return {};
  return binding->GetOptionName(binding->VisibleIndexToIndex(static_cast<int>(item->itemID)));
}

COLORREF CListBox_PB_Summary::SetItemTextColor(DRAWITEMSTRUCT* item) {
  // The base class sets the normal colour first and its result is returned unchanged, so the grey
  // set below does not alter the colour the caller receives.
  const COLORREF saved = CListBox::SetItemTextColor(item);
  const std::string option = RowOption(item);
  if (!option.empty() && GetDataMgr().GetConstraintLevel(option) == 9) {
    SetTextColor(item->hDC, GetSysColor(COLOR_GRAYTEXT));
  }
  return saved;
}

void CListBox_PB_Summary::DrawItemIcon(DRAWITEMSTRUCT* item) {
  const std::string option = RowOption(item);
  if (option.empty()) return;
  const std::string value = ReadValue(GetDataMgr(), option.c_str());
  // A setting without a value, or with one the rules allow, gets no icon.
  if (value.empty() || !IsOptionInConstrainedList(&GetDataMgr(), option, value)) return;
  const bool warning = IsWarningDisplayShown(GetDataMgr().GetDeviceModelMgr());
  HICON icon = LoadIconW(nullptr, warning ? IDI_WARNING : IDI_INFORMATION);
  if (icon == nullptr) return;
  int side = GetSystemMetrics(SM_CXSMICON);
  // Limited to the row's height, so in low rows the icon shrinks and stays square instead of
  // reaching into the next row.
  side = std::min<int>(side, item->rcItem.bottom - item->rcItem.top);
  DrawIconEx(item->hDC, item->rcItem.left + 1, item->rcItem.top, icon, side, side, 0, nullptr, DI_NORMAL);
}

void CListBox_PB_Summary::DrawItemText(DRAWITEMSTRUCT* item) {
  const std::string option = RowOption(item);
  if (option.empty()) return;
  const std::u16string text = RowText(option);
  SetBkMode(item->hDC, TRANSPARENT);
  RECT rect = item->rcItem;
  rect.left = 1 + IndentOf(option);
  SIZE size{};
  GetTextExtentPoint32W(item->hDC, text.c_str(), static_cast<int>(text.size()), &size);
  // The rectangle is at least as wide as the text, so a long row is drawn in full for horizontal
  // scrolling instead of being shortened.
  rect.right = std::max<LONG>(rect.left + size.cx, firstClientWidth_);
  // RowText has already removed the accelerator marks, so an ampersand still in the text belongs
  // to it and must be drawn as such.
  DrawTextW(item->hDC, text.c_str(), -1, &rect, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
}

void CListBox_PB_Summary::UpdateDisplay(uint32_t flags, bool selectionChanged) {
  CListBox::UpdateDisplay(flags, selectionChanged);
  const HWND window = GetControlWindow();
  CDspInfo* binding = GetDspInfo();
  if (window == nullptr || binding == nullptr) return;
  InvalidateRect(window, nullptr, TRUE);
  // The width is taken once, at the first update that reports a change, and then kept; a value of
  // 0 means it has not been measured yet.
  if ((flags != 0 || selectionChanged) && firstClientWidth_ == 0) {
    RECT client{};
    GetClientRect(window, &client);
    firstClientWidth_ = client.right;
  }
  HDC dc = GetDC(window);
  if (dc == nullptr) return;
  // A fresh device context has the system font, so the list's own font must be selected or the
  // widths would not match the drawn rows. The old font goes back before the context is released.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)));
  // Measured anew each time, so the scroll range can shrink as well as grow when values or units
  // change.
  widest_ = 0;
  for (int i = 0; i < binding->GetOptionCount(); ++i) {
    const std::u16string text = RowText(binding->GetOptionName(i));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    widest_ = std::max<int>(widest_, size.cx + GetSystemMetrics(SM_CXSMICON) + 2);
  }
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  SendMessageW(window, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest_), 0);
}

// ---- Tray selection and body finishing ----------------------------------------------------

CDlgAdvancedTraySelection::~CDlgAdvancedTraySelection() {
  if (GetDataMgr() != nullptr) GetDataMgr()->SetValue(std::string("IsOpenAdvancedTraySelection"), std::string("False"));
}

INT_PTR CDlgAdvancedTraySelection::OnInitDialog(CMsgInfo& msg) {
  // Set before the base class initialises the dialog, so the flag is already "True" while that
  // runs.
  GetDataMgr()->SetValue(std::string("IsOpenAdvancedTraySelection"), std::string("True"));
  return CDspDlg::OnInitDialog(msg);
}

// The settings are kept only if each of the three sizes is both listed and free of constraints.
// One failing size resets every entry of the perfect binding tab, not just that size. If the tab's
// entries cannot be fetched, nothing is reset.
void CDlgBodyFinishingSettings::PrepareSettings() {
  IDataMgr* data = GetDataMgr();
  data->SetValue(std::string("CenterPaperSize"), std::string("BodyPaperSize"));
  const bool sound = std::all_of(std::begin(kPaperFeatures), std::end(kPaperFeatures), [&](const char* feature) {
    return IsCurrentOptionListed(data, feature) && !IsCurrentOptionConstrained(data, feature);
  });
  if (sound) return;
  StringList entries;
  if (!data->GetLayoutEntries("TAB_T018_PerfectBinding", entries, false)) return;
  for (const std::string& entry : entries) ResetGroupToDefaults(data, entry);
}

bool CDlgBodyFinishingSettings::FinishSettings(HWND owner) {
  IDataMgr* data = GetDataMgr();
  const bool constrained = std::any_of(std::begin(kPaperFeatures), std::end(kPaperFeatures),
                                       [&](const char* feature) { return IsCurrentOptionConstrained(data, feature); });
  // The refusal does not depend on the message: without the string library nothing is shown, but
  // the result is still false.
  if (constrained) {
    std::u16string libraries;
    if (data->GetResourceDllName("String", libraries)) {
      CMessage message(data, libraries, owner, kCstStyleOk);
      message.LoadCaption(kConstrainedCaption);
      message.AddTextById(kConstrainedText, {});
      message.Show();
    }
    return false;
  }
  // A length of 2100 with a width of 2970 is stored as 2970 by 2100. Equal sides stay as they are,
  // and so do both values when either cannot be read.
  int length = 0, width = 0;
  if (SUCCEEDED(data->GetValue(std::string("FinishingSizeLength"), length)) &&
      SUCCEEDED(data->GetValue(std::string("FinishingSizeWidth"), width)) && length < width) {
    data->SetValue(std::string("FinishingSizeLength"), width);
    data->SetValue(std::string("FinishingSizeWidth"), length);
  }
  return true;
}

INT_PTR CDlgBodyFinishingSettings::OnInitDialog(CMsgInfo& msg) {
  // Runs before the base class, so any defaults it restores are already in the settings when the
  // page is initialised.
  PrepareSettings();
  return CDspPropPage::OnInitDialog(msg);
}

INT_PTR CDlgBodyFinishingSettings::OnApply(CMsgInfo& msg) {
  if (!FinishSettings(GetHwnd())) {
    // A dialog procedure passes a notification's result through DWLP_MSGRESULT and returns nonzero
    // to say so. This result makes the property sheet stay open on the page, and the base class's
    // apply is skipped.
    if (GetHwnd() != nullptr) SetWindowLongPtrW(GetHwnd(), DWLP_MSGRESULT, PSNRET_INVALID_NOCHANGEPAGE);
    return 1;
  }
  return CDspPropPage::OnApply(msg);
}

}  // namespace Kzpf
