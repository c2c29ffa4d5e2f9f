/*
 * Produces the item texts, separator and check marks of the paper selection menu. A tray entry
 * maps its place in the list to a printer tray number, then joins the size, direction, type and
 * colour texts, each of which is empty when there is nothing to show. The paper size entry may
 * place one separator, which uses up a command ID, so IndexOfCommand has to correct the IDs after
 * it before OnMenuCommand can find the option. MakePaperMenuEntry chooses the class by item name.
 */
#include "PaperMenus.h"

#include <algorithm>

#include "Controls.h"
#include "DataMgr.h"
#include "KzText.h"
#include "PaperTexts.h"

namespace Kzpf {

namespace paper_menus {

// A failed read and an empty setting look the same to callers, which treat both as no value.
std::string MenuValue(IDataMgr& data, const std::string& feature) {
  std::string value;
  if (FAILED(data.GetValue(feature, value))) value.clear();
  return value;
}

std::u16string MenuString(IDataMgr& data, UINT id) {
  std::u16string libraries, text;
  data.GetResourceDllName("String", libraries);
  if (!data.LoadString(libraries, id, text)) text.clear();
  return text;
}

// Only the first value counts. std::stoi throws for text without a number and for one out of
// range; both end as false with `type` left as it was.
bool FirstFormType(IDataMgr& data, const std::string& option, int& type) {
  StringVector values;
  if (FAILED(data.GetOptionAttribute(std::string("PaperSize"), option, "FormType", values)) || values.empty()) {
    return false;
  }
  try {
    type = std::stoi(values.front());
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool TransparencySeparatorsOn(IDataMgr& data) {
  const std::string value = MenuValue(data, "SeparatorOptions");
  return value == "Blank" || value == "Printed";
}
bool MixedSizesOn(IDataMgr& data) { return MenuValue(data, "EnableMixSizePrint") == "True"; }
// One setting that is on is enough to check the shared menu entry.
bool CoversOrSeparatorsOn(IDataMgr& data) {
  return MenuValue(data, "AddFrontCover") == "On" || MenuValue(data, "AddBackCover") == "On" ||
         MenuValue(data, "InsertSeparators") == "On";
}

}  // namespace paper_menus

using namespace paper_menus;

// ---- Tray texts ------------------------------------------------------------------------------

std::u16string TrayPaperSizeText(IDataMgr& data, const std::string& feature, const std::u16string& multiTray) {
  const std::string value = MenuValue(data, feature);
  if (value.empty()) return {};
  // A custom size carries its measurements in the value itself, so it is formatted directly and
  // not looked up as an option. The unit is the default of the "Units" feature.
  if (value.rfind("*Size:", 0) == 0) {
    StringVector units;
    if (FAILED(data.GetFeatureAttribute(std::string("Units"), "DefaultOption", units)) || units.empty()) return {};
    return FormatCustomSize(value, units.front() == "Inches");
  }
  StringVector base;
  if (FAILED(data.GetOptionAttribute(std::string("PaperSize"), value, "DisplayNameBase", base)) || base.empty() ||
      base.front() == "unknown") {
    return {};
  }
  const std::u16string full = Utf8ToWide(base.front());
  const std::u16string shortName = StripBracketedPart(data, full, 35091);
  // The bars on both sides force a match on the whole name: "A4" is found in "|A4|A3|" but not in
  // "|A4R|".
  return multiTray.find(u"|" + shortName + u"|") != std::u16string::npos ? full : shortName;
}

std::u16string TrayFeedDirectionText(IDataMgr& data, const std::string& feature) {
  const std::string value = MenuValue(data, feature);
  if (value != "LEF" && value != "SEF") return {};
  const bool frontToBack = MenuValue(data, "pfsst_FeedDirection") == "FB";
  // The "FB" setting swaps the two texts. LEF gives 35089 normally and 35090 with "FB"; SEF gives
  // 35090 normally and 35089 with "FB".
  return MenuString(data, (value == "LEF") != frontToBack ? 35089 : 35090);
}

std::u16string TrayPaperTypeText(IDataMgr& data, const std::string& feature) {
  const std::string value = MenuValue(data, feature);
  if (value.empty()) return {};
  std::u16string name;
  // A custom paper without a name of its own falls through to the ordinary option name below.
  if (value.rfind("Custom", 0) == 0 && GetCustomPaperName(data, value, name)) return name;
  if (!data.GetOptionDisplayName(std::string("PaperType"), value, name) || name == u"unknown") return {};
  return StripBracketedPart(data, name, 35092);
}

// Follows the same steps as the paper type text, but keeps any bracketed part of the name.
std::u16string TrayPaperColorText(IDataMgr& data, const std::string& feature) {
  const std::string value = MenuValue(data, feature);
  if (value.empty()) return {};
  std::u16string name;
  if (value.rfind("Custom", 0) == 0 && GetCustomPaperName(data, value, name)) return name;
  if (!data.GetOptionDisplayName(std::string("PaperColor"), value, name) || name == u"unknown") return {};
  return name;
}

// ---- Paper sizes -----------------------------------------------------------------------------

std::u16string CMenuItems_PaperSize::GetItemText(int optionIndex) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr) return {};
  if (binding->GetOptionName(optionIndex) != "SpecifySize") return CMenuItems::GetItemText(optionIndex);
  int width = 0, length = 0;
  GetDataMgr().GetValue(std::string("CustomPageWidth"), width);
  GetDataMgr().GetValue(std::string("CustomPageLength"), length);
  // The model's text names where the dimensions go; it is never a format.
  return SubstituteInserts(CMenuItems::GetItemText(optionIndex),
                           {Utf8ToWide(std::to_string(width / 10)), Utf8ToWide(std::to_string(length / 10))}, 256);
}

// Changes state: the call that returns true also reserves the separator's command ID, and later
// calls return false. It therefore has to run while the menu is being built in item order, or the
// reserved ID would not fall between the right items.
bool CMenuItems_PaperSize::HasSeparatorAfter(int optionIndex) {
  CDspInfo* binding = GetDspInfo();
  if (separatorId_ != 0 || binding == nullptr) return false;
  int type = 0;
  if (!FirstFormType(GetDataMgr(), binding->GetOptionName(optionIndex), type) || type != 0) return false;
  // Hidden options are passed over, because the separator must stand between two items that are
  // shown. With form types 0, 0, hidden, 2 the first 0 is followed by another 0 and gets none; the
  // second finds the 2 and gets it.
  int next = optionIndex + 1;
  while (next < binding->GetOptionCount() && binding->GetOptionState(next) == kOptionHidden) ++next;
  if (next >= binding->GetOptionCount()) return false;
  if (!FirstFormType(GetDataMgr(), binding->GetOptionName(next), type) || type < 1 || type > 3) return false;
  separatorId_ = GetNextCommandID();
  return true;
}

int CMenuItems_PaperSize::IndexOfCommand(WORD id) const {
  const int position = id - GetFirstCommandID();
  // With a first ID of 100 and the separator at 103, ID 102 gives position 2 and ID 104 gives 4 -
  // 1 = 3, the item right after it.
  return separatorId_ == 0 || id < separatorId_ ? position : position - 1;
}

bool CMenuItems_PaperSize::OnMenuCommand(WORD id) {
  // False leaves an ID outside this entry's range to others. An ID inside the range is reported as
  // handled even when it leads to no option.
  if (id < GetFirstCommandID() || id >= GetEndCommandId()) return false;
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr) return true;
  const int visible = IndexOfCommand(id);
  // Two numberings are in play: `visible` counts shown items only, `option` counts hidden ones
  // too. SelectItem takes the first and RunItemAction the second; exchanging them would pick the
  // wrong size as soon as an option is hidden.
  const int option = binding->VisibleIndexToIndex(visible);
  if (option == kNoSelection) return true;
  if (binding->GetOptionName(option) == "SpecifySize") {
    RunItemAction(option);
  } else {
    binding->SelectItem(GetDialogWindow(), visible);
  }
  return true;
}

// ---- Trays -----------------------------------------------------------------------------------

CMenuItems_InputBin::CMenuItems_InputBin(CControlUIState& ui, IDataMgr& data, HWND owner, const std::string& name,
                                         WORD firstCommandId)
    : CMenuItems(ui, data, owner, name, firstCommandId), multiTray_(GetPaperSizesInMultipleTrays(data)) {}

std::u16string CMenuItems_InputBin::GetItemText(int optionIndex) {
  CDspInfo* binding = GetDspInfo();
  const std::u16string name = CMenuItems::GetItemText(optionIndex);
  if (binding == nullptr) return name;
  const std::string option = binding->GetOptionName(optionIndex);
  // These choices are not numbered trays, so they keep their plain name.
  if (option == "Auto" || option == "Auto_Type_Color" || option == "Bypass") return name;
  int64_t position = binding->CountVisibleBefore(optionIndex);
  StringVector trays;
  // Takes the extra automatic entry out of the count. With "Auto" and "Auto_Type_Color" both shown
  // ahead of the first tray, 2 becomes 1, the same position as in a list that has "Auto" alone.
  if (SUCCEEDED(GetDataMgr().GetOptionList(std::string("InputBin"), trays, 0)) &&
      std::find(trays.begin(), trays.end(), "Auto_Type_Color") != trays.end()) {
    --position;
  }
  const std::optional<uint32_t> number = TrayNumberOfPosition(GetDataMgr(), position);
  if (!number) return name;
  const std::string n = std::to_string(*number);
  std::u16string details;
  for (const std::u16string& part :
       {TrayPaperSizeText(GetDataMgr(), "PaperSize_Tray" + n, multiTray_),
        TrayFeedDirectionText(GetDataMgr(), "PaperDirection_Tray" + n), TrayPaperTypeText(GetDataMgr(), "PaperType_Tray" + n),
        TrayPaperColorText(GetDataMgr(), "PaperColor_Tray" + n)}) {
    // Empty parts are skipped so that no stray comma appears: "A4", empty, "Plain", empty gives
    // "A4, Plain".
    if (part.empty()) continue;
    if (!details.empty()) details += u", ";
    details += part;
  }
  return details.empty() ? name : name + u" - " + details;
}

UINT CMenuAction_Checked::GetItemState() {
  UINT state = CMenuAction::GetItemState();
  // The check mark is added to whatever state the base class reports, so a disabled entry can
  // still show it.
  if (checked_ != nullptr && checked_(GetDataMgr())) state |= MFS_CHECKED;
  return state;
}

std::unique_ptr<CMenuEntry> MakePaperMenuEntry(CControlUIState& ui, IDataMgr& data, HWND owner,
                                               const std::string& name, WORD firstCommandId) {
  if (name == "MI_PaperSize") return std::make_unique<CMenuItems_PaperSize>(ui, data, owner, name, firstCommandId);
  if (name == "MI_InputBin") return std::make_unique<CMenuItems_InputBin>(ui, data, owner, name, firstCommandId);
  CMenuAction_Checked::Condition condition = nullptr;
  if (name == "MI_TransparencySeparators") condition = &TransparencySeparatorsOn;
  if (name == "MI_MixedSizeSettings") condition = &MixedSizesOn;
  if (name == "MI_SeparatorsCovers") condition = &CoversOrSeparatorsOn;
  // No condition means the name belongs to none of the five entries.
  if (condition == nullptr) return nullptr;
  return std::make_unique<CMenuAction_Checked>(ui, data, owner, name, firstCommandId, condition);
}

}  // namespace Kzpf
