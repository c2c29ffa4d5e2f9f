/*
 * Builds and paints a combo box whose rows show the paper in each tray. Init works out the valid
 * trays and keeps them through the "ValidTray" value. UpdateDisplay then gathers the texts per
 * option in trayInfo_ and measures the column widths; DrawItemText and the tool-tip text use these
 * stored results, so they show the state of the last update. A row reaches its paper data in two
 * steps: GetTrayNumber turns it into a tray position, and TrayNumberOfPosition turns that into the
 * number that ends feature names such as "PaperSize_Tray".
 */
#include "TrayPaperCombo.h"

#include <algorithm>
#include <climits>

#include "CstHandler.h"
#include "DataMgr.h"
#include "FinishingCodes.h"
#include "KzText.h"
#include "PaperTexts.h"

namespace Kzpf {
namespace {

// A failed read and an empty value look the same to the callers, which treat both as nothing to
// show.
std::string ReadValue(IDataMgr& data, const std::string& feature) {
  std::string value;
  if (FAILED(data.GetValue(feature, value))) value.clear();
  return value;
}

// Converts horizontal dialog units to pixels by the dialog's font. Without a dialog the units come
// back unchanged.
int DialogUnitsX(HWND dialog, int units) {
  RECT rect{0, 0, units, 0};
  if (dialog != nullptr) MapDialogRect(dialog, &rect);
  return rect.right;
}

}  // namespace

CComboBox_InputBinAndPaperInfo::CComboBox_InputBinAndPaperInfo(CControlUIState& ui, IDataMgr& data, HWND dialog,
                                                               const std::string& name, bool showAutoPaper)
    : CComboBox(ui, data, dialog, name), showAutoPaper_(showAutoPaper) {}

bool CComboBox_InputBinAndPaperInfo::Init(CToolTip*) {
  // The base gets the box's own tip in place of the caller's; SetToolTip recognises it by its
  // address.
  const bool ok = CComboBox::Init(&ownToolTip_);
  StoreValidTrays();
  LoadValidTrays();
  return ok;
}

void CComboBox_InputBinAndPaperInfo::SetToolTip(CToolTip* toolTip) {
  // The tip needs the box's window as its owner, so it is made only once that window exists.
  // INT_MAX keeps the padded columns on one line.
  if (toolTip == &ownToolTip_ && GetControlWindow() != nullptr) ownToolTip_.Create(GetControlWindow(), INT_MAX);
  CComboBox::SetToolTip(toolTip);
}

// Writes the trays in the device's order, each followed by '#', for example "T1#T3#". If the macro
// fails the value is empty, and then no row has a tray number.
void CComboBox_InputBinAndPaperInfo::StoreValidTrays() {
  IDataMgr& data = GetDataMgr();
  CCstOptionsInfo constrained;
  if (ICstHandler* handler = data.GetCstHandler()) handler->GetConstrainedOptions(nullptr, 0, "InputBin", constrained);
  StringVector sequence;
  if (!data.EvaluateMacro("@CM_InputBin_ADCSequence", "InputBin", sequence)) sequence.clear();
  std::u16string value;
  for (const std::string& tray : sequence) {
    // Only a constraint of level 10 takes a tray out; one constrained at another level stays
    // valid.
    const bool hidden = std::any_of(constrained.GetList().begin(), constrained.GetList().end(),
                                    [&](const CstOptionLevel& e) { return e.option == tray && e.level == 10; });
    if (!hidden) value += Utf8ToWide(tray) + u"#";
  }
  data.SetValue(std::string("ValidTray"), value);
}

void CComboBox_InputBinAndPaperInfo::LoadValidTrays() {
  validTrays_.clear();
  const std::string value = ReadValue(GetDataMgr(), "ValidTray");
  size_t at = 0;
  // Each name ends at its '#', so text after the last one is dropped. "T1#T3#" gives T1 with the
  // '#' at 2, then T3 from 3 to the '#' at 5.
  for (size_t hash = value.find('#'); hash != std::string::npos; hash = value.find('#', at)) {
    validTrays_.push_back(value.substr(at, hash - at));
    at = hash + 1;
  }
}

int CComboBox_InputBinAndPaperInfo::TrayNumberIn(const std::vector<std::string>& listed,
                                                 const std::vector<std::string>& validTrays, const std::string& option) {
  const auto bypassAt = std::find(listed.begin(), listed.end(), "Bypass");
  const int bypass = bypassAt == listed.end() ? -1 : static_cast<int>(bypassAt - listed.begin()) + 1;
  const auto found = std::find(validTrays.begin(), validTrays.end(), option);
  if (found == validTrays.end()) return -1;
  const int place = static_cast<int>(found - validTrays.begin()) + 1;
  // With T1, Bypass, T2 listed and T1, T2 valid, bypass is 2: T1 at place 1 stays 1, while T2 at
  // place 2 becomes 3. Without Bypass the comparison is with -1, so T1 becomes 2.
  return place < bypass ? place : place + 1;
}

int CComboBox_InputBinAndPaperInfo::FeedDirectionIconId(const std::string& direction, bool frontToBack) {
  if (direction != "SEF" && direction != "LEF") return 0;
  // SEF gives 22721 when feeding front to back and 22720 otherwise; LEF gives the opposite.
  return (direction == "SEF") == frontToBack ? 22721 : 22720;
}

int CComboBox_InputBinAndPaperInfo::GetTrayNumber(int row) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr) return -1;
  std::vector<std::string> listed;
  for (int i = 0; i < binding->GetOptionCount(); ++i) {
    const std::string option = binding->GetOptionName(i);
    // Hidden and automatic options must not count here, as they would push the place of "Bypass"
    // back and change the numbers of the trays around it.
    if (option == "Auto" || option == "Auto_Type_Color" || binding->GetOptionState(i) == kOptionHidden) continue;
    listed.push_back(option);
  }
  // A row counts visible options, while the binding's index counts hidden ones too: with the
  // second of three options hidden, row 1 is index 2.
  const int option = binding->VisibleIndexToIndex(row);
  if (option == kNoSelection) return -1;
  return TrayNumberIn(listed, validTrays_, binding->GetOptionName(option));
}

std::u16string CComboBox_InputBinAndPaperInfo::PaperTypeName(const std::string& feature, const std::string& value) {
  IDataMgr& data = GetDataMgr();
  std::u16string name;
  if (value == "OHP") {
    if (!data.GetFeatureDisplayName(std::string("OHPPaperTypeDisplayName"), name)) name.clear();
    return name;
  }
  // A custom type with no name of its own falls through to the ordinary display name below.
  if (value.rfind("Custom", 0) == 0 && GetCustomPaperName(data, value, name)) return name;
  // The name "unknown" counts as no name, so the column stays blank and the word is not shown.
  if (!data.GetOptionDisplayName(feature, value, name) || name == u"unknown") return {};
  return StripBracketedPart(data, name, 35092);
}

std::u16string CComboBox_InputBinAndPaperInfo::ColourName(const std::string& value) {
  std::u16string name;
  if (value.empty()) return {};
  // Falls back in the same way as PaperTypeName, but the display name is used whole.
  if (value.rfind("Custom", 0) == 0 && GetCustomPaperName(GetDataMgr(), value, name)) return name;
  if (!GetDataMgr().GetOptionDisplayName(std::string("PaperColor"), value, name) || name == u"unknown") return {};
  return name;
}

std::u16string CComboBox_InputBinAndPaperInfo::TraySizeText(uint32_t n) {
  IDataMgr& data = GetDataMgr();
  const std::string value = ReadValue(data, "PaperSize_Tray" + std::to_string(n));
  if (value.empty()) return {};
  std::u16string size;
  // A custom size carries its measures in the value and is formatted from it in the current unit.
  // Other sizes are looked up as options. If either lookup fails, the size stays empty and so does
  // the whole text, direction included.
  if (value.rfind("*Size:", 0) == 0) {
    StringVector units;
    if (SUCCEEDED(data.GetFeatureAttribute(std::string("Units"), "DefaultOption", units)) && !units.empty()) {
      size = FormatCustomSize(value, units.front() == "Inches");
    }
  } else {
    StringVector base;
    if (SUCCEEDED(data.GetOptionAttribute(std::string("PaperSize"), value, "DisplayNameBase", base)) && !base.empty() &&
        base.front() != "unknown") {
      const std::u16string full = Utf8ToWide(base.front());
      const std::u16string shortName = StripBracketedPart(data, full, 35091);
      // The short name is used unless multiTray_ lists it; then the full name tells the trays
      // apart. The bars on both sides force a whole match: in "|A4|A3|" the name A4 is found, but
      // A is not.
      size = multiTray_.find(u"|" + shortName + u"|") != std::u16string::npos ? full : shortName;
    }
  }
  if (size.empty()) return {};
  const std::string direction = ReadValue(data, "PaperDirection_Tray" + std::to_string(n));
  std::u16string directionText;
  if (direction == "LEF" || direction == "SEF") {
    const bool frontToBack = ReadValue(data, "pfsst_FeedDirection") == "FB";
    // LEF gives 35089 on a device that does not feed front to back and 35090 on one that does; SEF
    // is the reverse.
    const UINT id = (direction == "LEF") != frontToBack ? 35089 : 35090;
    std::u16string libraries;
    data.GetResourceDllName("String", libraries);
    if (!data.LoadString(libraries, id, directionText)) directionText.clear();
  }
  return size + u" " + directionText;
}

std::u16string CComboBox_InputBinAndPaperInfo::TrayTypeText(uint32_t n) {
  return PaperTypeName("PaperType", ReadValue(GetDataMgr(), "PaperType_Tray" + std::to_string(n)));
}

std::u16string CComboBox_InputBinAndPaperInfo::TrayColourText(uint32_t n) {
  return ColourName(ReadValue(GetDataMgr(), "PaperColor_Tray" + std::to_string(n)));
}

// Collects the texts of each visible option and takes the widest text of each column as its width.
// The list and multiTray_ must be current before this runs.
void CComboBox_InputBinAndPaperInfo::ComputeColumns() {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr) return;
  IDataMgr& data = GetDataMgr();
  int name = 0, size = 0, type = 0, colour = 0;
  for (int i = 0; i < binding->GetOptionCount(); ++i) {
    if (binding->GetOptionState(i) == kOptionHidden) continue;
    const std::string option = binding->GetOptionName(i);
    // GetTrayNumber expects a visible row, not the option index i.
    const int row = binding->CountVisibleBefore(i);
    TrayTexts texts;
    if (option == "Auto") {
      if (showAutoPaper_) {
        const std::string job = ReadValue(data, "PaperType");
        if (job != "None") texts.type = PaperTypeName("PaperType", job);
        texts.colour = ColourName(ReadValue(data, "PaperColor"));
      }
    } else if (option == "Bypass") {
      if (!ReadValue(data, "PDLKind").empty()) {
        std::string feature = "BypassPaperType";
        // In this control under PS the bypass type comes from "PaperType" if the bypass is the
        // selected source, otherwise from "OHPPaperType".
        if (GetName() == "CMB_D009_OHPPaperTray" && ReadValue(data, "PDLKind") == "PS") {
          feature = ReadValue(data, "InputBin") == "Bypass" ? "PaperType" : "OHPPaperType";
        }
        texts.type = PaperTypeName(feature, ReadValue(data, feature));
      }
    } else if (option != "Interposer") {
      const int tray = GetTrayNumber(row);
      if (tray < 0) continue;
      const std::optional<uint32_t> n = TrayNumberOfPosition(data, tray);
      if (!n) continue;
      texts.size = TraySizeText(*n);
      texts.type = TrayTypeText(*n);
      texts.colour = TrayColourText(*n);
    }
    name = std::max(name, MeasureTextWidth(SelectTextVariant(binding->GetOptionDisplayName(i))));
    size = std::max(size, MeasureTextWidth(texts.size));
    type = std::max(type, MeasureTextWidth(texts.type));
    colour = std::max(colour, MeasureTextWidth(texts.colour));
    // Moved last, since the measuring above still reads the texts.
    trayInfo_[option] = std::move(texts);
  }
  const int pad = DialogUnitsX(GetDialogWindow(), 8);
  nameWidth_ = name + pad;
  sizeWidth_ = size + pad;
  typeWidth_ = type + pad;
  colourWidth_ = colour + pad;
  HDC screen = GetDC(nullptr);
  // Room for the direction icon, 14 pixels at 96 dpi and scaled with the screen: 21 at 144 dpi.
  const int iconSpace = MulDiv(14, GetDeviceCaps(screen, LOGPIXELSX), 96);
  ReleaseDC(nullptr, screen);
  // DrawItemText adds up the same parts to place its columns and ends the last one at this total,
  // so a change here has to be made there too.
  totalWidth_ = GetSystemMetrics(SM_CXSMICON) + colourWidth_ + typeWidth_ + nameWidth_ + sizeWidth_ + iconSpace + 4;
}

void CComboBox_InputBinAndPaperInfo::UpdateDisplay(uint32_t flags, bool selectionChanged) {
  if (flags & (kChangedFeature | kChangedOptions)) FillList();
  // Has to come before ComputeColumns, where TraySizeText checks this list to choose between short
  // and full size names.
  multiTray_ = GetPaperSizesInMultipleTrays(GetDataMgr());
  ComputeColumns();
  if (ValueIsOn("pfsst_UseComboBoxExtension") && GetControlWindow() != nullptr) {
    COMBOBOXINFO info{};
    // GetComboBoxInfo fails unless the size is set first.
    info.cbSize = sizeof info;
    GetComboBoxInfo(GetControlWindow(), &info);
    const int boxWidth = info.rcButton.right - info.rcItem.left;
    // The list is at least as wide as the box: a box of 200 with columns of 320 drops 320 wide,
    // while a box of 400 keeps 400. The second argument tells whether it had to be widened.
    SetDroppedWidth(boxWidth < totalWidth_ ? totalWidth_ : boxWidth, boxWidth < totalWidth_);
  }
  CDspInfo* binding = GetDspInfo();
  if (GetControlWindow() != nullptr && binding != nullptr) {
    const int selected = binding->GetSelectedIndex();
    const bool listed = selected != kNoSelection && binding->GetOptionState(selected) != kOptionHidden;
    // The box counts rows, so the option index is converted: index 3 with one hidden option before
    // it is row 2. A hidden or absent selection sends -1, which clears the box. The message raises
    // no CBN_SELCHANGE, so this does not look like a user's choice.
    SendMessageW(GetControlWindow(), CB_SETCURSEL, listed ? binding->CountVisibleBefore(selected) : -1, 0);
  }
  // Calls CCtrlBase directly and so passes over any CComboBox version; the list and selection were
  // handled above. The tool tip follows last because its text needs the new widths.
  CCtrlBase::UpdateDisplay(flags, selectionChanged);
  UpdateToolTip();
}

LRESULT CComboBox_InputBinAndPaperInfo::Update(CMsgInfo& msg) {
  CCtrlBase::Update(msg);
  if (GetControlWindow() != nullptr) {
    InvalidateRect(GetControlWindow(), nullptr, TRUE);
    // InvalidateRect only marks the box as stale; UpdateWindow paints it at once.
    UpdateWindow(GetControlWindow());
  }
  return 0;
}

void CComboBox_InputBinAndPaperInfo::DrawItemContent(DRAWITEMSTRUCT* item) {
  DrawStateIcon(item);
  const int tray = GetTrayNumber(static_cast<int>(item->itemID));
  // Rows without a tray end here with just the state icon. So does an empty box, which is drawn
  // with item -1.
  if (tray < 0) return;
  const std::optional<uint32_t> n = TrayNumberOfPosition(GetDataMgr(), tray);
  if (!n) return;
  const HICON icon = LoadFeedDirectionIcon(ReadValue(GetDataMgr(), "PaperDirection_Tray" + std::to_string(*n)));
  if (icon == nullptr) return;
  // The icon stands between the name and the size; DrawItemText starts the size one icon space
  // further right in both layouts.
  const int x = ValueIsOn("pfsst_UseComboBoxExtension") ? GetSystemMetrics(SM_CXSMICON) + nameWidth_ + 4
                                                        : DialogUnitsX(GetDialogWindow(), 71);
  DrawIcon(item->hDC, x, item->rcItem.top, icon);
}

HICON CComboBox_InputBinAndPaperInfo::LoadFeedDirectionIcon(const std::string& direction) {
  IDataMgr& data = GetDataMgr();
  const int id = FeedDirectionIconId(direction, ReadValue(data, "pfsst_FeedDirection") == "FB");
  if (id == 0) return nullptr;
  std::u16string libraries;
  data.GetResourceDllName("Layout", libraries);
  const HMODULE module = data.LoadModule(libraries, static_cast<DWORD>(id), RT_GROUP_ICON, 0);
  if (module == nullptr) return nullptr;
  // Zero sizes without LR_DEFAULTSIZE load the icon at its own size. LR_SHARED lets the system
  // keep one copy across repaints.
  return static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, 0, 0, LR_SHARED));
}

void CComboBox_InputBinAndPaperInfo::DrawItemText(DRAWITEMSTRUCT* item) {
  CComboBox::DrawItemText(item);
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr) return;
  const int option = binding->VisibleIndexToIndex(static_cast<int>(item->itemID));
  if (option == kNoSelection) return;
  const std::string keyword = binding->GetOptionName(option);
  const auto found = trayInfo_.find(keyword);
  // An option without stored texts shows just what the base class has drawn.
  if (found == trayInfo_.end()) return;
  HDC screen = GetDC(nullptr);
  const int iconSpace = MulDiv(14, GetDeviceCaps(screen, LOGPIXELSX), 96);
  ReleaseDC(nullptr, screen);
  int sizeStart, sizeEnd, typeEnd, colourEnd;
  // With the extension the columns follow the measured widths; without it they stand at fixed
  // dialog units.
  if (ValueIsOn("pfsst_UseComboBoxExtension")) {
    sizeStart = GetSystemMetrics(SM_CXSMICON) + nameWidth_ + iconSpace + 4;
    sizeEnd = sizeStart + sizeWidth_;
    typeEnd = sizeEnd + typeWidth_;
    colourEnd = totalWidth_;
  } else {
    sizeStart = DialogUnitsX(GetDialogWindow(), 71) + iconSpace;
    sizeEnd = DialogUnitsX(GetDialogWindow(), 123);
    // A row without a colour lets its type run on to the right edge.
    typeEnd = found->second.colour.empty() ? item->rcItem.right : DialogUnitsX(GetDialogWindow(), 164);
    colourEnd = item->rcItem.right;
  }
  // Draws one cell, cut with an ellipsis if too long. Empty texts and columns without room are
  // skipped.
  auto column = [&](const std::u16string& text, int from, int to) {
    if (text.empty() || to <= from) return;
    SetBkMode(item->hDC, TRANSPARENT);
    RECT rect{from, item->rcItem.top, to, item->rcItem.bottom};
    DrawTextW(item->hDC, text.c_str(), -1, &rect, DT_SINGLELINE | DT_VCENTER | DT_WORD_ELLIPSIS);
  };
  const TrayTexts& texts = found->second;
  if (keyword == "Auto") {
    if (!showAutoPaper_) return;
    // The automatic row has no size, but starts at sizeEnd so that its type lines up with the tray
    // rows.
    column(texts.type, sizeEnd, typeEnd);
    column(texts.colour, typeEnd, colourEnd);
  } else if (keyword == "Bypass") {
    // The bypass row has no colour, so its type takes both columns.
    column(texts.type, sizeEnd, colourEnd);
  } else {
    column(texts.size, sizeStart, sizeEnd);
    column(texts.type, sizeEnd, typeEnd);
    column(texts.colour, typeEnd, colourEnd);
  }
}

std::u16string CComboBox_InputBinAndPaperInfo::Padding(int width, int textWidth) {
  const int blank = MeasureTextWidth(u" ");
  // A font whose blank measures nothing pads nothing (it divided by zero).
  if (blank <= 0 || width <= textWidth) return {};
  // Adding half a blank rounds to the nearest count: a width of 50, a text of 20 and a blank of 4
  // give (30 + 2) / 4 = 8 blanks.
  return std::u16string(static_cast<size_t>((width - textWidth + blank / 2) / blank), u' ');
}

std::u16string CComboBox_InputBinAndPaperInfo::GetSelectionToolTipText() {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr || binding->GetSelectedIndex() == kNoSelection) return {};
  const int selected = binding->GetSelectedIndex();
  const std::u16string name = SelectTextVariant(binding->GetOptionDisplayName(selected));
  std::u16string text = name + Padding(nameWidth_, MeasureTextWidth(name));
  const auto found = trayInfo_.find(binding->GetOptionName(selected));
  if (found == trayInfo_.end()) return text;
  // Uses the order of the drawn columns. An empty part still gets its full padding, so the parts
  // after it stay in line.
  for (const auto& [part, width] : {std::pair<const std::u16string&, int>{found->second.size, sizeWidth_},
                                    {found->second.type, typeWidth_},
                                    {found->second.colour, colourWidth_}}) {
    text += part + Padding(width, MeasureTextWidth(part));
  }
  return text;
}

}  // namespace Kzpf
