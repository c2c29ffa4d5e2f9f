/*
 * Shows and changes the header and footer settings, with the data manager as the store that the
 * controls read from and write to. Rows and combo entries arrive as visible positions, which a
 * CDspInfo binding turns into option indexes before a keyword or value is used. A double click on
 * a printed item runs from OnCommand through OnItemAction to StepToNextOption, which changes the
 * item's print feature, and the list then repaints. A typed font size passes through
 * NormaliseFontSize both on leaving the box and in Validate, against limits that OnBindingChanged
 * must have loaded first.
 */
#include "HeaderFooterControls.h"

#include <algorithm>
#include <array>
#include <memory>

#include "CstDialogMessages.h"
#include "DataMgr.h"
#include "FontSubstitute.h"
#include "KzText.h"
#include "MailboxControls.h"
#include "qvplat/text.h"

namespace Kzpf {
namespace {

struct Place {
  const char* keyword;
  UINT text;
};
constexpr std::array<Place, 6> kPlaces = {{{"LeftTop", 20521},
                                           {"Top", 20522},
                                           {"RightTop", 20523},
                                           {"LeftBottom", 20524},
                                           {"Bottom", 20525},
                                           {"RightBottom", 20526}}};

constexpr UINT kDefaultFontText = 20540;
constexpr UINT kCaptionFaceText = 20555;

// Builds the name of a per-item feature: item keyword "X" with "Position" gives "HFXPosition".
std::string ItemFeature(const std::string& item, const char* what) { return "HF" + item + what; }

// The option keyword of the list row `row` (a visible position).
std::string RowKeyword(CCtrlBase& control, int row) {
  CDspInfo* binding = control.GetDspInfo();
  if (binding == nullptr) return {};
  return binding->GetOptionName(binding->VisibleIndexToIndex(row));
}

void DrawColumn(HDC dc, const std::u16string& text, RECT rect) {
  DrawTextW(dc, text.c_str(), -1, &rect, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
}

}  // namespace

UINT HeaderFooterPositionString(const std::string& position) {
  for (const Place& place : kPlaces) {
    if (position == place.keyword) return place.text;
  }
  return 0;
}

COLORREF HeaderFooterSwatch(const std::string& option) {
  struct Swatch {
    const char* option;
    COLORREF colour;
  };
  static constexpr Swatch kSwatches[] = {{"Black", RGB(0, 0, 0)},       {"Red", RGB(255, 51, 0)},
                                         {"Orange", RGB(255, 153, 51)}, {"Yellow", RGB(255, 204, 0)},
                                         {"Green", RGB(99, 137, 101)},  {"Blue", RGB(51, 102, 204)},
                                         {"Purple", RGB(141, 81, 147)}};
  for (const Swatch& swatch : kSwatches) {
    if (option == swatch.option) return swatch.colour;
  }
  return RGB(0, 0, 0);
}

// Works through a temporary binding, so the feature stepped need not be the one the control is
// bound to. Reload and SyncSelection come first so that the state and the next index are judged on
// current data.
bool StepToNextOption(CCtrlBase& control, const std::string& feature, bool onlyNormalState) {
  if (!control.GetUIInfo().HasChangePermission() || feature.empty()) return false;
  std::unique_ptr<CDspInfo> binding = CreateDspInfo(control.GetDataMgr(), feature);
  if (binding == nullptr) return false;
  binding->Reload(feature);
  binding->SyncSelection();
  const int state = binding->GetState();
  // With onlyNormalState set, any state but normal refuses the step. Without it only a disabled
  // feature does, which is how the printed items call it.
  if (onlyNormalState ? state != kStateNormal : state == kStateDisabled) return false;
  const int next = binding->NextSelectableIndex();
  // A feature with one selectable option wraps round to itself; that counts as no change, so
  // callers do not refresh for nothing.
  if (next == kNoSelection || next == binding->GetSelectedIndex()) return false;
  // SelectItem expects a visible position while next is an option index, hence the conversion.
  return binding->SelectItem(control.GetDialogWindow(), binding->CountVisibleBefore(next));
}

// ---- Printed items ------------------------------------------------------------

LRESULT CListBox_HFPrintedItems::Update(CMsgInfo& msg) {
  const LRESULT result = CListBox::Update(msg);
  // The second and third columns are read from other features while drawing, so the rows may be
  // out of date even when the list's own options did not change.
  if (GetControlWindow() != nullptr) InvalidateRect(GetControlWindow(), nullptr, TRUE);
  return result;
}

LRESULT CListBox_HFPrintedItems::OnCommand(CMsgInfo& msg) {
  if (HIWORD(msg.wParam) == LBN_DBLCLK) return OnItemAction(msg);
  return CListBox::OnCommand(msg);
}

std::vector<std::u16string> CListBox_HFPrintedItems::RowTexts(const std::string& item) {
  IDataMgr& data = GetDataMgr();
  std::vector<std::u16string> texts(3);
  if (!data.GetOptionDisplayName(GetFeatureName(), item, texts[0])) texts[0].clear();
  const std::string toPrint = ItemFeature(item, "ToPrint");
  std::string printed;
  if (FAILED(data.GetValue(toPrint, printed))) printed.clear();
  if (!data.GetOptionDisplayName(toPrint, printed, texts[1])) texts[1].clear();
  // An item that is not printed has no place to show; the third column stays blank.
  if (printed == "Off") return texts;
  std::string position;
  if (FAILED(data.GetValue(ItemFeature(item, "Position"), position))) position.clear();
  const UINT id = HeaderFooterPositionString(position);
  if (id != 0 && data.LoadString(id, texts[2])) {
    texts[2] = SelectTextVariant(texts[2]);
  } else {
    texts[2].clear();
  }
  return texts;
}

void CListBox_HFPrintedItems::DrawItemText(DRAWITEMSTRUCT* item) {
  const std::string keyword = RowKeyword(*this, static_cast<int>(item->itemID));
  if (keyword.empty()) return;
  const std::vector<std::u16string> texts = RowTexts(keyword);
  const LONG right = item->rcItem.right;
  SetBkMode(item->hDC, TRANSPARENT);
  // The row is split at one half and two thirds of its right edge. With right = 300 the columns
  // run 1 to 150, 151 to 200 and 201 to 300; top and bottom stay those of the row.
  RECT column = item->rcItem;
  column.left = 1;
  column.right = right / 2;
  DrawColumn(item->hDC, texts[0], column);
  column.left = right / 2 + 1;
  column.right = 2 * right / 3;
  DrawColumn(item->hDC, texts[1], column);
  column.left = 2 * right / 3 + 1;
  column.right = right;
  DrawColumn(item->hDC, texts[2], column);
}

LRESULT CListBox_HFPrintedItems::OnItemAction(CMsgInfo& msg) {
  if (!GetUIInfo().HasChangePermission() || GetControlWindow() == nullptr) return 1;
  const int row = static_cast<int>(SendMessageW(GetControlWindow(), LB_GETCURSEL, 0, 0));
  const std::string keyword = RowKeyword(*this, row);
  if (keyword.empty()) return 0;
  const bool changed = StepToNextOption(*this, ItemFeature(keyword, "ToPrint"), false);
  if (changed) {
    msg.PostRefresh();
    InvalidateRect(GetControlWindow(), nullptr, TRUE);
  }
  return changed ? 1 : 0;
}

// ---- Font ---------------------------------------------------------------------

bool CDspInfo_HFFont::SetFeature(const std::string& keyword) {
  const bool changed = CDspInfo::SetFeature(keyword);
  if (changed) {
    // Without clearing, the new names would be added behind those of the feature before.
    ClearOptions();
    FillFontList();
  }
  return changed;
}

void CDspInfo_HFFont::FillFontList() {
  // The printer's device fonts (the table's targets less its "do not
  // substitute"), then the system's TrueType fonts, as the font
  // substitution table knows them.
  std::vector<std::u16string> names;
  if (std::unique_ptr<CFontSubstitute> table = CFontSubstitute::Create(GetDataMgr(), GetDataMgr().GetPrinterHandle())) {
    if (SUCCEEDED(table->GetDeviceFontChoices(names)) && !names.empty()) names.erase(names.begin());
    std::vector<std::u16string> trueType;
    if (SUCCEEDED(table->GetTrueTypeFonts(trueType))) names.insert(names.end(), trueType.begin(), trueType.end());
  }
  for (const std::u16string& name : names) AddOption(std::string(), name, kOptionNormal);
  // Called only for its side effect: a feature without a font name gets the default one stored
  // now.
  CurrentFont();
}

std::u16string CDspInfo_HFFont::CurrentFont() {
  std::u16string name;
  if (FAILED(GetDataMgr().GetValue(GetFeatureName(), name))) name.clear();
  if (name.empty() && GetDataMgr().LoadString(kDefaultFontText, name) && !name.empty()) {
    GetDataMgr().SetValue(GetFeatureName(), name);
  }
  return name;
}

bool CDspInfo_HFFont::SyncSelection() {
  const std::u16string name = CurrentFont();
  // A stored name that is not in the list selects the first entry, without writing that entry
  // back; an empty list has no selection.
  int found = GetOptionCount() > 0 ? 0 : kNoSelection;
  for (int i = 0; i < GetOptionCount(); ++i) {
    if (GetOptionDisplayName(i) == name) {
      found = i;
      break;
    }
  }
  if (found == GetSelectedIndex()) return false;
  SetSelected(found);
  return true;
}

bool CDspInfo_HFFont::SelectItem(HWND, int visiblePosition) {
  const int index = VisibleIndexToIndex(visiblePosition);
  if (index == kNoSelection || index == GetSelectedIndex()) return false;
  SetSelected(index);
  GetDataMgr().SetValue(GetFeatureName(), GetOptionDisplayName(index));
  return true;
}

bool CComboBox_HFFont::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  SetDspInfo(std::make_unique<CDspInfo_HFFont>(GetDataMgr(), nullptr));
  SetToolTip(toolTip);
  if (!IsAvailable()) {
    Refresh();
    return false;
  }
  return true;
}

std::u16string CComboBox_HFFont::GetSelectionToolTipText() {
  CDspInfo* binding = GetDspInfo();
  return binding != nullptr ? binding->GetOptionDisplayName(binding->GetSelectedIndex()) : std::u16string();
}

// ---- Bold and italic ------------------------------------------------------------

CCheckBox_HFFontBoldItalic::~CCheckBox_HFFontBoldItalic() {
  // WM_SETFONT does not hand the font over to the check box, so it has to be freed here.
  if (font_ != nullptr) DeleteObject(font_);
}

LRESULT CCheckBox_HFFontBoldItalic::InitControl(CMsgInfo& msg) {
  const bool italic = GetFeatureName() == "HFFontItalic";
  if (font_ == nullptr) {
    if (HDC dc = GetDC(GetDialogWindow())) {
      // Ten points in pixels at the screen's resolution: at 96 dpi MulDiv(96, 10, 72) gives 13.
      // The negative lfHeight below asks for that character height without internal leading.
      const int height = MulDiv(GetDeviceCaps(dc, LOGPIXELSY), 10, 72);
      ReleaseDC(GetDialogWindow(), dc);
      std::u16string face;
      if (!GetDataMgr().LoadString(kCaptionFaceText, face)) face.clear();
      LOGFONTW font{};
      font.lfHeight = -height;
      font.lfWeight = FW_BOLD;
      font.lfItalic = italic ? 1 : 0;
      font.lfCharSet = 0;
      const size_t length = std::min(face.size(), static_cast<size_t>(LF_FACESIZE - 1));
      std::copy_n(face.begin(), length, font.lfFaceName);
      font_ = CreateFontIndirectW(&font);
    }
  }
  if (font_ != nullptr && GetControlWindow() != nullptr) {
    SendMessageW(GetControlWindow(), WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  }
  return CCheckBox::InitControl(msg);
}

// ---- Colour ---------------------------------------------------------------------

void CComboBox_HFFontColor::DrawStateIcon(DRAWITEMSTRUCT* item) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr || static_cast<int>(item->itemID) < 0) return;
  const std::string option = binding->GetOptionName(binding->VisibleIndexToIndex(static_cast<int>(item->itemID)));
  TEXTMETRICW metrics{};
  GetTextMetricsW(item->hDC, &metrics);
  const int side = metrics.tmHeight;
  // The square is as high as the text and centred in the row: a row from 10 to 30 with text height
  // 16 gives top 12 and bottom 28.
  const int top = (item->rcItem.bottom - item->rcItem.top - side) / 2 + item->rcItem.top;
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  HBRUSH brush = CreateSolidBrush(HeaderFooterSwatch(option));
  HGDIOBJ oldPen = SelectObject(item->hDC, pen);
  HGDIOBJ oldBrush = SelectObject(item->hDC, brush);
  Rectangle(item->hDC, item->rcItem.left, top, item->rcItem.left + side, top + side);
  // A pen or brush still selected into a device context cannot be deleted, so the old ones go back
  // first.
  SelectObject(item->hDC, oldPen);
  SelectObject(item->hDC, oldBrush);
  DeleteObject(pen);
  DeleteObject(brush);
}

// ---- Font size boxes ------------------------------------------------------------

std::optional<std::u16string> NormaliseFontSize(const std::u16string& text, const std::u16string& separator,
                                                int32_t minimum, int32_t maximum, int32_t minLength,
                                                int32_t maxLength) {
  const int32_t length = static_cast<int32_t>(text.size());
  // The length counts the separator too. An empty text is refused even when minLength is 0.
  if (length < minLength || length > maxLength || text.empty()) return std::nullopt;
  int64_t whole = 0, tenths = 0;
  bool inFraction = false;
  int fractionDigits = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // Only the first separator is accepted; a second one fails the digit test below. A longer
    // separator is skipped whole, its last unit by the loop's own increment. With "." as
    // separator, "12." is read as 12.0.
    if (!separator.empty() && text.compare(i, separator.size(), separator) == 0 && !inFraction) {
      inFraction = true;
      i += separator.size() - 1;
      continue;
    }
    if (c < u'0' || c > u'9') return std::nullopt;
    if (inFraction) {
      if (++fractionDigits > 1) return std::nullopt;
      tenths = c - u'0';
    } else if ((whole = whole * 10 + (c - u'0')) > 100000) {
      // Stopping above 100000 at each digit keeps a long row of digits from overflowing whole.
      return std::nullopt;
    }
  }
  auto ascii = [](int64_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
  };
  if (separator.empty()) {
    if (whole < minimum || whole > maximum) return std::nullopt;
    return ascii(whole);
  }
  // Counted in tenths of a point, and checked against the range before rounding. "10.7" gives 107,
  // then 107 - 2 = 105 and so "10.5"; with a maximum of 72, "72.4" is 724 against 720 and is
  // refused rather than rounded to 72.0.
  const int64_t value = whole * 10 + tenths;
  if (value < int64_t{minimum} * 10 || value > int64_t{maximum} * 10) return std::nullopt;
  // Always down to the half point below.
  const int64_t halves = value - value % 5;
  return ascii(halves / 10) + separator + ascii(halves % 10);
}

bool CEditComboBox_HFFontSize::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  IDataMgr& data = GetDataMgr();
  std::string feature;
  if (!data.GetLayoutFeature(GetName(), feature)) feature.clear();
  StringVector options;
  const bool listed = !feature.empty() && SUCCEEDED(data.GetOptionList(feature, options, 0)) && !options.empty();
  if (listed) {
    SetDspInfo(std::make_unique<CDspInfo_SelectText>(data, nullptr));
  } else {
    SetDspInfo(std::make_unique<CDspInfo_Text>(data, nullptr));
  }
  SetToolTip(toolTip);
  if (!IsAvailable()) {
    Refresh();
    return false;
  }
  return true;
}

void CEditComboBox_HFFontSize::OnBindingChanged(uint32_t flags, bool selectionChanged) {
  CEditComboBox::OnBindingChanged(flags, selectionChanged);
  if (GetDspInfo() != nullptr && GetControlWindow() != nullptr) {
    SendMessageW(GetControlWindow(), CB_LIMITTEXT, static_cast<WPARAM>(GetDspInfo()->GetMaxLength()), 0);
  }
  // Takes the first value of the attribute; a missing or non-numeric one gives 0.
  auto limit = [&](const char* key) {
    StringVector values;
    if (FAILED(GetDataMgr().GetFeatureAttribute(GetFeatureName(), key, values)) || values.empty()) return 0;
    return std::atoi(values.front().c_str());
  };
  // Kept for IsValidSize, OnEditKillFocus and the range message, which do not read the attributes
  // again.
  minimum_ = limit("*MinValue:");
  maximum_ = limit("*MaxValue:");
}

void CEditComboBox_FontSize::OnBindingChanged(uint32_t flags, bool selectionChanged) {
  CEditComboBox_HFFontSize::OnBindingChanged(flags, selectionChanged);
  // The value is used as the separator itself. When it cannot be read, Separator() falls back to a
  // point, so this box still works in half points.
  if (FAILED(GetDataMgr().GetValue(std::string("DecimalComma"), separator_))) separator_.clear();
}

bool CEditComboBox_HFFontSize::IsValidSize(const std::u16string& text) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr) return false;
  return NormaliseFontSize(text, Separator(), minimum_, maximum_, binding->GetMinLength(), binding->GetMaxLength())
      .has_value();
}

void CEditComboBox_HFFontSize::ShowSizeRangeMessage() {
  auto ascii = [](int32_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
  };
  CCstMessage_01 message(&GetDataMgr(), StringDlls(GetDataMgr()), GetDialogWindow());
  message.ShowFor(RemoveMnemonics(GetFeatureDisplayName()), ascii(minimum_), ascii(maximum_));
}

LRESULT CEditComboBox_HFFontSize::OnEditKillFocus(CMsgInfo& msg) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr) return 1;
  const std::optional<std::u16string> size = NormaliseFontSize(GetEditText(), Separator(), minimum_, maximum_,
                                                               binding->GetMinLength(), binding->GetMaxLength());
  if (size) {
    binding->SetText(*size);
    SetEditText(*size);
    // Read before ApplySelection, which may overwrite it: "10.7" typed over a stored "10.5"
    // normalises to the same text, so no refresh is posted.
    std::u16string stored;
    if (FAILED(GetDataMgr().GetValue(GetFeatureName(), stored))) stored.clear();
    if (binding->ApplySelection() && stored != *size) msg.PostRefresh();
    return 1;
  }
  const HWND focus = GetFocus();
  // When the focus has gone to one of the cancel items, a wrong size is left alone, so the user
  // can get out without the range message.
  for (int id : kCancelItemIds) {
    if (focus != nullptr && GetDialogWindow() != nullptr && focus == GetDlgItem(GetDialogWindow(), id)) return 1;
  }
  // Validate is showing the message already; its window takes the focus from this box, and without
  // this test a second message would follow.
  if ((validation_ & kMessageShown) != 0) return 1;
  ShowSizeRangeMessage();
  SetEditText(binding->GetText());
  if (GetControlWindow() != nullptr) SetFocus(GetControlWindow());
  return 1;
}

bool CEditComboBox_HFFontSize::Validate(CMsgInfo&) {
  // A size in any state but normal is not checked and does not hold up the dialog.
  if (GetBindingState() != kStateNormal) return true;
  if (IsValidSize(GetEditText())) return true;
  // Has to be set before the message opens and cleared only after the focus is back, because
  // OnEditKillFocus reads it in between.
  validation_ |= kMessageShown;
  if (GetDspInfo() != nullptr) SetEditText(GetDspInfo()->GetText());
  ShowSizeRangeMessage();
  if (GetControlWindow() != nullptr) SetFocus(GetControlWindow());
  validation_ &= static_cast<uint8_t>(~kMessageShown);
  return false;
}

}  // namespace Kzpf
