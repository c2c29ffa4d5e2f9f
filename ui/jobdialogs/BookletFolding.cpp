/*
 * Keeps a fold-and-staple booklet within the number of sheets the device can staple, and converts
 * the centre margin between its shown and stored units. The limit works from both sides: choosing
 * an option that CCstHandler_BookletRule watches lowers the sheet count, while entering too many
 * sheets turns stapling and folding off. Both sides compare "SheetsPerSubsets" with
 * GetMaxBookletNumber. The rest disables a folding title once both its options are disabled, and
 * registers the control and dialog classes under their names.
 */
#include "BookletFolding.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "CstRecords.h"
#include "ControlNames.h"
#include "CtrCreator.h"
#include "DataMgr.h"
#include "DspCreator.h"
#include "MailboxControls.h"

namespace Kzpf {
namespace {

// An unreadable count reads as 0, which can never exceed the limit, so no rule here fires on it.
int32_t BookletReadInt(IDataMgr& data, const char* feature) {
  int value = 0;
  return SUCCEEDED(data.GetValue(std::string(feature), value)) ? value : 0;
}

// The title's two folding options, in table order.
struct FoldTitle {
  const char* title;
  const char* first;
  const char* second;
};
// Titles and options are compared letter for letter with the names the framework passes, so an
// entry must keep its exact spelling.
constexpr FoldTitle kFoldTitles[] = {
    {"BiFoldSingleTitle", "BiFoldSingleInside", "BiFoldSingleOutside"},
    {"BiFoldMultipleTitle", "BiFoldMutiple", "BiFoldAndStapleMultiple"},
    {"CTriFoldSingleTitle", "CTriFoldSingleInside", "CTriFoldSingleOutside"},
    {"ZTriFoldSingleTitle", "ZTriFoldSingleInside", "ZTriFoldSingleOutside"},
};

}  // namespace

// The number follows the last underscore: a value such as "Max_15" gives 15, and plain "15" gives
// the same. Text after the digits is ignored; an unreadable value or one without leading digits
// gives 0.
int32_t GetMaxBookletNumber(IDataMgr& data) {
  std::string text;
  if (FAILED(data.GetValue(std::string("MaxBookletNumber"), text))) return 0;
  const size_t underscore = text.rfind('_');
  if (underscore != std::string::npos) text.erase(0, underscore + 1);
  // Leading digits only, and no more than fit: a longer run is no count.
  int32_t value = 0;
  size_t digits = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // Nine digits reach 999999999 at most, which fits int32_t; a tenth could overflow the sum
    // below.
    if (++digits > 9) return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool IsFoldAndStapleBooklet(IDataMgr& data) {
  // The limit itself is still allowed: with a limit of 15, 15 sheets pass and 16 make this true.
  return ReadValue(data, "PageLayout") == "Booklet" && ReadValue(data, "Divide") == "CustomSubsets" &&
         ReadValue(data, "BookletFinishing") == "FoldAndStaple" &&
         GetMaxBookletNumber(data) < BookletReadInt(data, "SheetsPerSubsets");
}

// ---- The rule -----------------------------------------------------------------------

bool CCstHandler_BookletRule::Applies(const std::string& feature, const std::string& option) {
  // One handler watches one option of one feature; any other change goes through with the wrapped
  // handler's answer alone.
  if (feature != feature_ || option != option_) return false;
  if (psOnly_ && ReadValue(*data_, "PDLKind") != "PS") return false;
  const auto value = [&](const char* name, const char* wanted) {
    return name == feature_ ? true : ReadValue(*data_, name) == wanted;
  };
  // The fold of a folding dialog staples by itself: the booklet's own
  // finishing is no condition of that rule.
  const bool stapled = std::string_view(feature_) == "FoldingType" || value("BookletFinishing", "FoldAndStaple");
  // The strict comparison leaves a count equal to the limit untouched, as in
  // IsFoldAndStapleBooklet.
  return ReadValue(*data_, "PageLayout") == "Booklet" && value("Divide", "CustomSubsets") && stapled &&
         GetMaxBookletNumber(*data_) < BookletReadInt(*data_, "SheetsPerSubsets");
}

bool CCstHandler_BookletRule::CheckChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                                          const std::string& option, CWhyCstInfo& why, bool clear) {
  if (!CCstHandler_Override::CheckChange(devmode, devmodeSize, feature, option, why, clear)) return false;
  if (!Applies(feature, option)) return true;
  // Only a rule made to ask, and only under "KOVA", reports the change with its reasons; otherwise
  // the sheet count is lowered silently.
  if (askInKova_ && ReadValue(*data_, "PDLKind") == "KOVA") {
    why.SetKind(kCstSelectionChange);
    // The sheet count is the stored one, before ResolveChange lowers it; the other reasons name
    // fixed options.
    why.AddReason("SheetsPerSubsets", std::to_string(BookletReadInt(*data_, "SheetsPerSubsets")), 0);
    why.AddReason("PageLayout", "Booklet", 0);
    why.AddReason("Divide", "CustomSubsets", 0);
    why.AddReason("BookletFinishing", "FoldAndStaple", 0);
  } else {
    why.SetKind(kCstSilentChange);
  }
  return true;
}

bool CCstHandler_BookletRule::ResolveChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                                            const std::string& option, CFinalSolutionsInfo& solutions) {
  if (!CCstHandler_Override::ResolveChange(devmode, devmodeSize, feature, option, solutions)) return false;
  // Uses the same test as CheckChange, so the correction comes exactly with the change reported
  // there. With 20 sheets and a limit of 15 the solution is "15".
  if (Applies(feature, option)) solutions.SetSolution("SheetsPerSubsets", std::to_string(GetMaxBookletNumber(*data_)));
  return true;
}

// A title has no constraint of its own, so its level is worked out from its two options; every
// other feature goes to the wrapped handler.
int32_t CCstHandler_FoldingType::GetConstraintLevel(const std::string& feature) {
  const FoldTitle* title = nullptr;
  for (const FoldTitle& t : kFoldTitles) {
    if (feature == t.title) title = &t;
  }
  if (title == nullptr) return CCstHandler_Override::GetConstraintLevel(feature);
  CCstOptionsInfo constrained;
  Data()->GetCstHandler()->GetConstrainedOptions(nullptr, 0, "FoldingType", constrained);
  for (const char* option : {title->first, title->second}) {
    const auto& list = constrained.GetList();
    const auto found = std::find_if(list.begin(), list.end(), [&](const auto& entry) { return entry.option == option; });
    // One option that is unlisted or at another level is enough to keep the title at 0.
    // "BiFoldSingleTitle" is disabled only when both "BiFoldSingleInside" and
    // "BiFoldSingleOutside" are at 9.
    if (found == list.end() || found->level != 9) return 0;
  }
  return 9;
}

// ---- Sheets and centre margin ----------------------------------------------------------

LRESULT CEditBox_SheetsPerSubsets::OnKillFocus(CMsgInfo& msg) {
  // The base class handles the loss of focus first, so the check sees the settings as it leaves
  // them.
  const LRESULT result = CEditBox_Value::OnKillFocus(msg);
  IDataMgr& data = GetDataMgr();
  if (IsFoldAndStapleBooklet(data)) {
    // Here the typed count wins and the finishing gives way, the reverse of
    // CCstHandler_BookletRule. Once the finishing is "Off" the condition no longer holds, so
    // leaving the box again changes nothing. The refresh lets the other controls show the new
    // options.
    data.SetValue(std::string("BookletFinishing"), std::string("Off"));
    data.SetValue(std::string("FoldingType"), std::string("Off"));
    msg.PostRefresh();
  }
  return result;
}

// Only unit 1 converts; unit 2 gives 0 and other units pass the value through. 100 shown, one
// inch, gives 25400 micrometres, rounds to 25 millimetres and is stored as 250. The product needs
// 64 bits: for 100 it is already 25400000000.
int32_t CSpinEditBox_CenterMarginWidth::ToStored(int32_t shown) const {
  const int unit = ShownUnit();
  if (unit == 2) return 0;
  if (unit != 1) return shown;
  // Hundredths of an inch to the nearest whole millimetre, kept in tenths.
  const int64_t micrometres = std::llabs(static_cast<int64_t>(shown)) * 1000 * 254000 / 1000000;
  return static_cast<int32_t>((micrometres + 500) / 1000 * 10);
}

// The way back, to the nearest tenth of an inch given in hundredths. 250 stored is 25000
// micrometres or 98425 hundred-thousandths of an inch; adding 5000 gives 103425, which is cut to
// 10 tenths and returned as 100.
int32_t CSpinEditBox_CenterMarginWidth::ToDisplay(int32_t stored) const {
  const int unit = ShownUnit();
  if (unit == 2) return 0;
  if (unit != 1) return stored;
  const int64_t micrometres = std::llabs(static_cast<int64_t>(stored)) * 100;
  int64_t hundredThousandths = micrometres * 1000000 / 254000;
  const bool atLimit = stored >= GetMaximum() || stored <= GetMinimum();
  // At either limit the value is cut, not rounded: 250 as the maximum shows 90, so the display
  // does not go above the stored margin.
  if (!atLimit) hundredThousandths += 5000;
  return static_cast<int32_t>(hundredThousandths * 10 / 100000 * 10);
}

// ---- Registration ------------------------------------------------------------------

namespace {

template <typename T>
std::unique_ptr<CCtrlBase> MakeBookletPlain(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name);
}

template <typename T>
std::unique_ptr<CCtrlBase> MakeBookletRadio(const ControlClassArgs& a) {
  // A negative text kind means none was given; 0 is a valid kind and is kept.
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.params.textKind >= 0 ? a.params.textKind : kTextKindColon);
}

template <typename T>
std::unique_ptr<CCtrlBase> MakeBookletText(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.displayName,
                             a.params.textKind >= 0 ? a.params.textKind : kTextKindNone);
}

std::unique_ptr<CCtrlBase> MakeSheetsPerSubsets(const ControlClassArgs& a) {
  // A scale that is missing or not positive becomes 1, so the value is taken as it stands.
  return std::make_unique<CEditBox_SheetsPerSubsets>(a.ui, a.data, a.dialog, a.name,
                                                     a.params.valueScale > 0 ? a.params.valueScale : 1);
}

template <typename T>
std::unique_ptr<CDspDlg> MakeBookletDialog(CDspSession& session, IDataMgr& data, bool mayChange, const std::string& name) {
  return std::make_unique<T>(&session, &data, name, mayChange);
}

}  // namespace

// Ties each class name to the function that makes its control or dialog. The names are lookup keys
// and must match those used to request the classes, so this has to run before such a dialog is
// created.
void RegisterBookletFoldingClasses() {
  RegisterControlClass("CRadioButtons_BookletCreationUnits", MakeBookletRadio<CRadioButtons_BookletCreationUnits>);
  RegisterControlClass("CStaticText_BookletCreationUnits", MakeBookletText<CStaticText_BookletCreationUnits>);
  RegisterControlClass("CRadioButtons_Divide", MakeBookletRadio<CRadioButtons_Divide>);
  RegisterControlClass("CRadioButtons_BookletFinishing", MakeBookletRadio<CRadioButtons_BookletFinishing>);
  RegisterControlClass("CRadioButtons_FoldingType", MakeBookletRadio<CRadioButtons_FoldingType>);
  RegisterControlClass("CStaticTextTitle_FoldingType", MakeBookletText<CStaticTextTitle_FoldingType>);
  RegisterControlClass("CEditBox_SheetsPerSubsets", MakeSheetsPerSubsets);
  RegisterControlClass("CSpinEditBox_CenterMarginWidth", MakeBookletPlain<CSpinEditBox_CenterMarginWidth>);
  // Dialogs that differ only in name share one class, which receives the name and so works on its
  // own layout.
  for (const char* name : {"DLG_D016_BookletCreation", "DLG_D025_BookletFinishing"}) {
    RegisterDialogClass(name, MakeBookletDialog<CDlgBookletCreation>);
  }
  for (const char* name : {"DLG_D014_Folding", "DLG_D014_FoldingWithTrimmer"}) {
    RegisterDialogClass(name, MakeBookletDialog<CDlgFolding>);
  }
}

}  // namespace Kzpf
