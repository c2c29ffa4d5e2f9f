/*
 * Runs the dialogs that add or edit covers, inserts and exceptions, the tab and dialog around
 * them, the custom-size dialogs, and the choice of settings that a reset to defaults covers. The
 * add dialogs and the list of special pages exchange values through the settings in the data
 * manager. On opening, list entries are copied into the settings, or defaults are applied; on OK
 * the list is updated from the data manager and its serialized record is stored in
 * SpecialPagesSummary. A flag setting reads "True" while an add dialog is open, and a posted
 * message asks the parent window to refresh.
 */
#include "SPDialogs.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "CstDialogMessages.h"
#include "CstRecords.h"
#include "DataMgr.h"
#include "DspSession.h"
#include "KzText.h"
#include "SPConstraintMgr.h"
#include "SPListViewDisplayInfo.h"
#include "SPRuleEvaluator.h"
#include "SPSettings.h"

namespace Kzpf {
namespace {

using spsettings::Text;

// The window behind the dialog must handle this same number, as the message is private to the
// application.
constexpr UINT kRefreshRequest = WM_APP + 1;

// Writes what the resolver answers rather than the bare request, so settings that have to change
// along with the requested one are written too. When the change can't be resolved nothing is
// written, and the caller isn't told.
void ResolveAndWrite(IDataMgr& data, const std::string& feature, const std::string& option) {
  CFinalSolutionsInfo solutions;
  if (!data.ResolveChange(nullptr, 0, feature, option, solutions)) return;
  for (const CstFeatureOption& pair : solutions.GetSolutions()) data.SetValue(pair.feature, pair.option);
}

// Keeps list order, so front() is the topmost selected entry. The pointers belong to the list and
// hold only as long as its entries do; use them before anything changes the list.
std::vector<const CSPElement*> Selected(CSP_ListViewDisplayInfo& list) {
  std::vector<const CSPElement*> selected;
  for (const auto& entry : list.Entries()) {
    if (entry->IsSelected()) selected.push_back(entry.get());
  }
  return selected;
}

// The paper the selected entries share, the first entry's where they do
// not, with the no-change flags of what differs.
struct MergedPaper {
  std::string size, colour, type;
  bool sizeDiffers = false, colourDiffers = false, typeDiffers = false;
  // Kept apart from sizeDiffers: the numbers agree here and the unit alone is different.
  bool unitsDiffer = false;
};

// Compares each further entry with the first one, never with the merged texts, and a difference
// once flagged stays flagged. Two custom sizes of 2100 x 2970 in different units set unitsDiffer
// alone; 2100 x 2970 against 2100 x 3000 sets sizeDiffers, and the units are then not compared.
void MergePaper(MergedPaper& merged, const CSPElement& first, const CSPElement& other) {
  if (!merged.sizeDiffers) {
    if (other.GetPaperSize() != first.GetPaperSize()) {
      merged.sizeDiffers = true;
    } else if (other.GetPaperSize() == "SpecifySize") {
      const bool sameSize =
          other.GetCustomLength() == first.GetCustomLength() && other.GetCustomWidth() == first.GetCustomWidth();
      if (sameSize && other.GetUnits() != first.GetUnits()) merged.unitsDiffer = true;
      if (!sameSize) merged.sizeDiffers = true;
    }
  }
  if (!merged.colourDiffers && other.GetPaperColor() != first.GetPaperColor()) merged.colourDiffers = true;
  if (!merged.typeDiffers && other.GetPaperType() != first.GetPaperType()) merged.typeDiffers = true;
}

const char* OnOff(bool on) { return on ? "On" : "Off"; }

}  // namespace

// ---- What the three dialogs share ------------------------------------------------

CSP_ListViewDisplayInfo* CDlgAddSPBase::List() {
  // The result can be null, and the methods below test it before use.
  return GetSPDisplayInfo(GetSPDisplayInfoMap(), GetDataMgr(), kSPListOfSheet);
}

// Goes through the resolver, so other settings may change as well. Texts that aren't a choice
// among options, such as page lists, are written with SetValue instead.
void CDlgAddSPBase::ChangeSetting(const std::string& feature, const std::string& option) {
  ResolveAndWrite(*GetDataMgr(), feature, option);
}

void CDlgAddSPBase::ChangeSettingNumber(const std::string& feature, int32_t value) {
  ChangeSetting(feature, std::to_string(value));
}

bool CDlgAddSPBase::IsEditMode() {
  CSP_ListViewDisplayInfo* list = List();
  return list != nullptr && list->GetOpenDialogKind() == kSPOpEdit;
}

// A string that can't be loaded leaves the title as it was. The call has to come before
// CDspDlg::OnInitDialog, as in OnInitDialog below.
void CDlgAddSPBase::SetTitleFromString(UINT id) {
  std::u16string text;
  if (GetDataMgr()->LoadString(id, text)) ownTitle_ = text;
}

void CDlgAddSPBase::MarkOpen() {
  IDataMgr& data = *GetDataMgr();
  data.ChangeOptionSilently(openFlag_, "True", data.GetCstHandler());
}

void CDlgAddSPBase::ClearNoChangeFlags() {
  for (const char* flag : {"SPPaperSizeNoChange", "SPPaperColorNoChange", "SPPaperTypeNoChange"})
    GetDataMgr()->SetValue(std::string(flag), std::string("Off"));
}

// Takes the first value of the attribute. On failure or an empty answer value is left untouched,
// so a caller can keep what it already has.
bool CDlgAddSPBase::DefaultOf(const std::string& feature, std::string& value) {
  StringVector values;
  if (FAILED(GetDataMgr()->GetFeatureAttribute(feature, "DefaultOption", values)) || values.empty()) return false;
  value = values.front();
  return true;
}

// Puts the whole list into one setting as a binary record. Without a list or a record it returns
// false and the stored setting keeps its former content.
bool CDlgAddSPBase::StoreList() {
  CSP_ListViewDisplayInfo* list = List();
  if (list == nullptr) return false;
  DWORD size = 0;
  const BYTE* record = list->Serialize(&size);
  if (record == nullptr) return false;
  return SUCCEEDED(GetDataMgr()->SetValue(std::string("SpecialPagesSummary"), record, size));
}

void CDlgAddSPBase::RequestParentRefresh() {
  // Posted, not sent: the call returns before the parent handles it, so the dialog can go on
  // closing.
  if (GetParentWindow() != nullptr) PostMessageW(GetParentWindow(), kRefreshRequest, 0, 0);
}

// Fills the settings first and lets the base class initialise the dialog last, so that the
// controls start from the loaded values. Either the list supplies them or the defaults command
// does; after defaults there is nothing merged, so the no-change flags are cleared.
INT_PTR CDlgAddSPBase::OnInitDialog(CMsgInfo& msg) {
  IDataMgr& data = *GetDataMgr();
  ResolveAndWrite(data, "DocProp", "OPEN");
  MarkOpen();
  if (ShouldLoadFromList()) {
    LoadFromList();
  } else {
    // The command is given the dialog's name as its group, which limits the reset to the features
    // collected for this dialog.
    if (auto* session = GetUIInfo()) CUICmd_Default_SP(data, *session, GetName()).Execute();
    ClearNoChangeFlags();
  }
  if (IsEditMode()) SetTitleFromString(editTitle_);
  return CDspDlg::OnInitDialog(msg);
}

// Lowers the open flag and leaves the list and its stored record alone.
INT_PTR CDlgAddSPBase::OnCancel(CMsgInfo& msg) {
  GetDataMgr()->SetValue(std::string(openFlag_), std::string("False"));
  return CDspDlg::OnCancel(msg);
}

// ---- Covers ----------------------------------------------------------------------

void CDlgAddCovers::MarkOpen() { GetDataMgr()->SetValue(std::string(OpenFlag()), std::string("True")); }

INT_PTR CDlgAddCovers::OnInitDialog(CMsgInfo& msg) {
  // The refresh request goes out before the controls are made, as the
  // sheet behind the dialog shows the list the dialog may change.
  const INT_PTR result = CDlgAddSPBase::OnInitDialog(msg);
  RequestParentRefresh();
  return result;
}

bool CDlgAddCovers::ShouldLoadFromList() {
  CSP_ListViewDisplayInfo* list = List();
  if (list == nullptr || list->Entries().empty()) return false;
  // A front cover can only count as the first entry and a back cover as the last. In a list of one
  // entry both tests look at that same entry.
  return list->Entries().front()->GetKind() == kSPFrontCover || list->Entries().back()->GetKind() == kSPBackCover;
}

namespace {

// Copies one cover into its set of settings. The back cover's names carry "2nd", as in
// "SPPaperSize2nd", except for the printing option, which has a name of its own for each side.
void LoadCover(IDataMgr& data, bool back, const CSPElement& entry) {
  const std::string suffix = back ? "2nd" : "";
  ResolveAndWrite(data, "SPPaperSize" + suffix, entry.GetPaperSize());
  ResolveAndWrite(data, "SPPaperColor" + suffix, entry.GetPaperColor());
  ResolveAndWrite(data, "SPPaperType" + suffix, entry.GetPaperType());
  ResolveAndWrite(data, "SPTray8Inserter" + suffix, entry.GetTray8Inserter());
  ResolveAndWrite(data, back ? "BackCoverPrintingOptions" : "CoverPrintingOptions", entry.GetPrintingOption());
  // The back cover has no unit of its own: the front cover's shows both.
  if (!back) ResolveAndWrite(data, "Units", entry.GetUnits());
  ResolveAndWrite(data, "SPCustomPageWidth" + suffix, std::to_string(entry.GetCustomWidth()));
  ResolveAndWrite(data, "SPCustomPageLength" + suffix, std::to_string(entry.GetCustomLength()));
}

}  // namespace

// Also usable without a dialog, as it needs just the data manager and the list. Returns false,
// with nothing written, when neither end of the list holds a cover.
bool LoadCoversIntoSettings(IDataMgr& data, const CSP_ListViewDisplayInfo& list) {
  if (list.Entries().empty()) return false;
  const CSPElement& first = *list.Entries().front();
  const CSPElement& last = *list.Entries().back();
  const bool front = first.GetKind() == kSPFrontCover;
  const bool back = last.GetKind() == kSPBackCover;
  if (!front && !back) return false;
  if (front && back) {
    const std::string option = first.GetCoverOption();
    // With both covers present, the front entry decides whether they share one paper. Any other
    // text in it leaves CoverOptions as it is, while both covers are still loaded.
    if (option == "BothDifferent" || option == "Both") ResolveAndWrite(data, "CoverOptions", option);
    LoadCover(data, false, first);
    LoadCover(data, true, last);
  } else if (front) {
    ResolveAndWrite(data, "CoverOptions", "FrontOnly");
    LoadCover(data, false, first);
  } else {
    ResolveAndWrite(data, "CoverOptions", "BackOnly");
    LoadCover(data, true, last);
  }
  return true;
}

void CDlgAddCovers::LoadFromList() {
  if (CSP_ListViewDisplayInfo* list = List()) LoadCoversIntoSettings(*GetDataMgr(), *list);
}

INT_PTR CDlgAddCovers::OnOK(CMsgInfo& msg) {
  GetDataMgr()->SetValue(std::string(OpenFlag()), std::string("False"));
  CSP_ListViewDisplayInfo* list = List();
  // The record is stored only when the update reports 0. The refresh request and the base class's
  // OK follow in either case.
  if (list != nullptr && list->UpdateCovers(GetDataMgr()) == 0) StoreList();
  RequestParentRefresh();
  return CDspDlg::OnOK(msg);
}

// ---- Inserts ---------------------------------------------------------------------

bool CDlgAddInserts::ShouldLoadFromList() {
  CSP_ListViewDisplayInfo* list = List();
  if (list == nullptr) return false;
  // Editing has to show the entries being edited. Otherwise a single selected insert serves as the
  // pattern for the new one, and with none or several selected the defaults are used.
  if (list->GetOpenDialogKind() == kSPOpEdit) return true;
  int count = 0;
  return list->GetSelectionKind(&count) == kSPInsert && count == 1;
}

// Folds the selected inserts into the one set of values the dialog can show. The first entry
// leads; where others differ, the default is shown and the matching no-change flag is turned on.
// Nothing is written when the selection is empty or doesn't start with an insert.
void CDlgAddInserts::LoadFromList() {
  CSP_ListViewDisplayInfo* list = List();
  if (list == nullptr) return;
  const std::vector<const CSPElement*> selected = Selected(*list);
  if (selected.empty() || selected.front()->GetKind() != kSPInsert) return;
  const CSPElement& first = *selected.front();
  // Only the three texts are given here; the difference flags keep their initial false.
  MergedPaper merged{first.GetPaperSize(), first.GetPaperColor(), first.GetPaperType()};
  int quantity = first.GetQuantity();
  // A page of 0 or less means no page to show. Inserts at pages 2, none and 5 give "2, 5".
  std::string pages = first.GetInsertPage() > 0 ? std::to_string(first.GetInsertPage()) : std::string();
  size_t inserterUse = first.GetTray8Inserter() == "On" ? 1 : 0;
  for (size_t i = 1; i < selected.size(); ++i) {
    const CSPElement& other = *selected[i];
    if (other.GetKind() != kSPInsert) continue;
    if (other.GetInsertPage() > 0) {
      if (!pages.empty()) pages += ", ";
      pages += std::to_string(other.GetInsertPage());
    }
    MergePaper(merged, first, other);
    if (other.GetTray8Inserter() == "On") ++inserterUse;
    // -1 marks differing quantities, and the test for a positive value keeps it there: 3, 3, 4
    // ends as -1, and a later 3 doesn't bring the 3 back.
    if (quantity > 0 && other.GetQuantity() != quantity) quantity = -1;
  }
  std::string fallback;
  // If no default can be read, the first entry's paper stays in place, though the no-change flag
  // still goes on.
  if (merged.sizeDiffers && DefaultOf("SPPaperSize", fallback)) merged.size = fallback;
  if (merged.colourDiffers && DefaultOf("SPPaperColor", fallback)) merged.colour = fallback;
  if (merged.typeDiffers && DefaultOf("SPPaperType", fallback)) merged.type = fallback;
  ChangeSetting("SPPaperSize", merged.size);
  ChangeSetting("SPPaperColor", merged.colour);
  ChangeSetting("SPPaperType", merged.type);
  ChangeSetting("SPPaperSizeNoChange", OnOff(merged.sizeDiffers));
  ChangeSetting("SPPaperColorNoChange", OnOff(merged.colourDiffers));
  ChangeSetting("SPPaperTypeNoChange", OnOff(merged.typeDiffers));
  // The inserter is shown as on only if all selected entries use it: with three selected and two
  // using it, the setting becomes "Off".
  int count = 0;
  list->GetSelectionKind(&count);
  ChangeSetting("SPTray8Inserter", OnOff(inserterUse == static_cast<size_t>(count)));
  if (quantity == -1) {
    if (DefaultOf("InsertQuantity", fallback)) ChangeSetting("InsertQuantity", fallback);
  } else {
    ChangeSettingNumber("InsertQuantity", quantity);
  }
  // No page number at all selects "Before"; at least one selects "After".
  ChangeSetting("InsertOptions", pages.empty() ? "Before" : "After");
  ChangeSetting("Units", merged.unitsDiffer ? std::string("Inches") : first.GetUnits());
  // Free text, so it is written directly and not put through the resolver.
  GetDataMgr()->SetValue(std::string("InsertPages"), Utf8ToWide(pages));
  // The custom measures are the first entry's, even where the sizes differ.
  ChangeSettingNumber("SPCustomPageWidth", first.GetCustomWidth());
  ChangeSettingNumber("SPCustomPageLength", first.GetCustomLength());
}

namespace {

// The list's answer to an add or a change: 0 stores the record; the page
// refusal names its setting in message 90; anything else keeps the dialog
// open without a word.
INT_PTR FinishAdd(CDlgAddSPBase& dialog, IDataMgr& data, int result, int refusal, const char* pagesFeature,
                  const std::function<bool()>& store, const std::function<void()>& refresh) {
  // Store before refreshing, so that the parent finds the new record when it handles the message.
  // The dialog is ended here, and the callers return this result without calling the base class's
  // OnOK.
  if (result == kSPDone) {
    store();
    refresh();
    EndDialog(dialog.GetHwnd(), IDOK);
    return 1;
  }
  // The dialog stays open, so its flag reads "True" again: the page box
  // and the OK button follow it.
  data.SetValue(std::string(dialog.OpenFlagName()), std::string("True"));
  // Inserts and exceptions have different refusal codes, so the caller passes its own along with
  // the page setting the message is to name.
  if (result == refusal) {
    std::u16string libraries;
    data.GetResourceDllName("String", libraries);
    CCstMessage_90 message(&data, libraries, dialog.GetHwnd());
    message.feature = pagesFeature;
    message.ShowFor(4049, 4050);
  }
  // Returning 0 without EndDialog leaves the user in the dialog with the entries as typed.
  return 0;
}

}  // namespace

INT_PTR CDlgAddInserts::OnOK(CMsgInfo& msg) {
  // Comes before anything is written: if a box fails its check, the open flag still reads "True"
  // and the list is unchanged.
  if (!CDspBasic::Validate(msg)) return 0;
  IDataMgr& data = *GetDataMgr();
  data.SetValue(std::string(OpenFlag()), std::string("False"));
  CSP_ListViewDisplayInfo* list = List();
  if (list == nullptr) return 0;
  // Editing changes the selected inserts; any other opening kind adds new ones. Both report
  // through the same result codes, which FinishAdd handles.
  const int result = list->GetOpenDialogKind() == kSPOpEdit ? list->ModifyInserts(&data) : list->AddInserts(&data);
  return FinishAdd(*this, data, result, kSPTooManyInserts, "InsertPages", [this] { return StoreList(); },
                   [this] { RequestParentRefresh(); });
}

// ---- Exceptions ------------------------------------------------------------------

void CDlgAddExceptions::ClearNoChangeFlags() {
  // The shared part clears the three paper flags; duplex is a choice that only exceptions have.
  CDlgAddSPBase::ClearNoChangeFlags();
  GetDataMgr()->SetValue(std::string("ExceptionDuplexNoChange"), std::string("Off"));
}

bool CDlgAddExceptions::ShouldLoadFromList() {
  CSP_ListViewDisplayInfo* list = List();
  if (list == nullptr) return false;
  if (list->GetOpenDialogKind() == kSPOpEdit) return true;
  int count = 0;
  // As with inserts, one selected exception is the pattern for a new one; the count test keeps a
  // multiple selection from being merged unless it is being edited.
  return list->GetSelectionKind(&count) == kSPException && count == 1;
}

// Works like the insert version, with duplex merged as a fourth value and page ranges in place of
// single pages. When adding, the paper and duplex values are taken over but the page ranges
// gathered here are not used.
void CDlgAddExceptions::LoadFromList() {
  CSP_ListViewDisplayInfo* list = List();
  if (list == nullptr) return;
  const std::vector<const CSPElement*> selected = Selected(*list);
  if (selected.empty() || selected.front()->GetKind() != kSPException) return;
  const CSPElement& first = *selected.front();
  MergedPaper merged{first.GetPaperSize(), first.GetPaperColor(), first.GetPaperType()};
  std::string duplex = first.GetDuplexOption();
  bool duplexDiffers = false;
  std::string pages = list->FormatExceptionPages(&first);
  for (size_t i = 1; i < selected.size(); ++i) {
    const CSPElement& other = *selected[i];
    if (other.GetKind() != kSPException) continue;
    const std::string range = list->FormatExceptionPages(&other);
    // An entry without a range adds no text, so no stray comma appears in the list.
    if (!range.empty()) {
      if (!pages.empty()) pages += ", ";
      pages += range;
    }
    MergePaper(merged, first, other);
    // Compared with the first entry's duplex, which stays unchanged until the loop is over; only
    // then may the default replace it.
    if (!duplexDiffers && other.GetDuplexOption() != duplex) duplexDiffers = true;
  }
  std::string fallback;
  if (merged.sizeDiffers && DefaultOf("SPPaperSize", fallback)) merged.size = fallback;
  if (merged.colourDiffers && DefaultOf("SPPaperColor", fallback)) merged.colour = fallback;
  if (merged.typeDiffers && DefaultOf("SPPaperType", fallback)) merged.type = fallback;
  if (duplexDiffers && DefaultOf("ExceptionDuplex", fallback)) duplex = fallback;
  ChangeSetting("SPPaperSize", merged.size);
  ChangeSetting("SPPaperColor", merged.colour);
  ChangeSetting("SPPaperType", merged.type);
  ChangeSetting("ExceptionDuplex", duplex);
  ChangeSetting("SPPaperSizeNoChange", OnOff(merged.sizeDiffers));
  ChangeSetting("SPPaperColorNoChange", OnOff(merged.colourDiffers));
  ChangeSetting("SPPaperTypeNoChange", OnOff(merged.typeDiffers));
  ChangeSetting("ExceptionDuplexNoChange", OnOff(duplexDiffers));
  ChangeSetting("Units", merged.unitsDiffer ? std::string("Inches") : first.GetUnits());
  IDataMgr& data = *GetDataMgr();
  if (list->GetOpenDialogKind() == kSPOpAddExceptions) {
    // Adding beside one selected exception takes its paper, not its pages.
    std::string current;
    // Puts the page setting back to its default, and only if it can be read and differs, so that
    // no needless change is resolved.
    if (DefaultOf("ExceptionPages", fallback) && SUCCEEDED(data.GetValue(std::string("ExceptionPages"), current)) &&
        fallback != current) {
      ChangeSetting("ExceptionPages", fallback);
    }
  } else {
    // When editing, the joined ranges of the selected entries are shown, written directly as text.
    data.SetValue(std::string("ExceptionPages"), Utf8ToWide(pages));
  }
  ChangeSettingNumber("SPCustomPageWidth", first.GetCustomWidth());
  ChangeSettingNumber("SPCustomPageLength", first.GetCustomLength());
}

INT_PTR CDlgAddExceptions::OnOK(CMsgInfo& msg) {
  if (!CDspBasic::Validate(msg)) return 0;
  IDataMgr& data = *GetDataMgr();
  // Lowered before the list is updated; FinishAdd raises it again if the list refuses the pages.
  data.SetValue(std::string(OpenFlag()), std::string("False"));
  CSP_ListViewDisplayInfo* list = List();
  if (list == nullptr) return 0;
  const int result =
      list->GetOpenDialogKind() == kSPOpEdit ? list->ModifyExceptions(&data) : list->AddExceptions(&data);
  return FinishAdd(*this, data, result, kSPTooManyExceptions, "ExceptionPages", [this] { return StoreList(); },
                   [this] { RequestParentRefresh(); });
}

// ---- The special pages dialog ----------------------------------------------------

INT_PTR CTabSepcialPage::OnSetActive(CMsgInfo& msg) {
  // The constraint lists are refreshed first, then the list is reloaded from the settings, and the
  // base class activates the tab last, on current data.
  CSPConstraintMgr::GetInstance()->RefreshAllLists(GetDataMgr());
  if (CSP_ListViewDisplayInfo* list = GetSPDisplayInfo(GetSPDisplayInfoMap(), GetDataMgr(), kSPListOfSheet))
    list->LoadFromSettings(GetDataMgr());
  return CDspTab::OnSetActive(msg);
}

INT_PTR CTabSepcialPage::OnKillActive(CMsgInfo& msg) {
  {
    // The braces end the evaluator's life before the base class handles the message, so the rules
    // are done with when the tab is left.
    CSPRuleEvaluator rules(GetDataMgr());
    rules.ApplyRules();
  }
  return CDspTab::OnKillActive(msg);
}

INT_PTR CDlgSepcialPage::OnInitDialog(CMsgInfo& msg) {
  // Reloads the list before the base class sets up the dialog, so that its controls find the
  // entries of the current settings.
  if (CSP_ListViewDisplayInfo* list = GetSPDisplayInfo(GetSPDisplayInfoMap(), GetDataMgr(), kSPListOfSheet))
    list->LoadFromSettings(GetDataMgr());
  return CDspDlg::OnInitDialog(msg);
}

INT_PTR CDlgSepcialPage::OnOK(CMsgInfo& msg) {
  {
    // Rules are applied before the base class's OK, so their results are among the settings when
    // it runs.
    CSPRuleEvaluator rules(GetDataMgr());
    rules.ApplyRules();
  }
  return CDspDlg::OnOK(msg);
}

// ---- Custom special-page sizes --------------------------------------------------

namespace {

// The custom size's width and length (0.1 mm); a width greater than the
// length is told (message 87) and the two are written back exchanged, so
// the page stands in portrait.
void StandCustomSizeUpright(IDataMgr& data, HWND dialog, const std::string& widthFeature,
                            const std::string& lengthFeature, int* width, int* length) {
  *width = spsettings::Number(&data, widthFeature.c_str());
  *length = spsettings::Number(&data, lengthFeature.c_str());
  // A square page passes without a message. A width of 2970 with a length of 2100 is told, then
  // stored as 2100 by 2970.
  if (*width <= *length) return;
  std::u16string libraries;
  data.GetResourceDllName("String", libraries);
  CCstMessage_87(&data, libraries, dialog).Show();
  // Exchanged through the pointers, so the caller also receives the upright values and can write
  // them elsewhere.
  std::swap(*width, *length);
  data.SetValue(widthFeature, *width);
  data.SetValue(lengthFeature, *length);
}

}  // namespace

INT_PTR CDlgSpecifyPaperSize::OnOK(CMsgInfo& msg) {
  // The values the boxes hold, not yet written when OK comes by Enter.
  if (!CDspBasic::Validate(msg)) return 0;
  // The measures are put upright first, and then the paper size is switched to the custom entry
  // they belong to.
  IDataMgr& data = *GetDataMgr();
  int width = 0, length = 0;
  StandCustomSizeUpright(data, GetHwnd(), "CustomPageWidth", "CustomPageLength", &width, &length);
  data.SetValue(std::string("PaperSize"), std::string("SpecifySize"));
  // The boxes show the exchanged values before the dialog goes (see below).
  UpdateControls(msg);
  return EndDialog(GetHwnd(), IDOK);
}

INT_PTR CDlgSPSpecifyPaperSize::OnOK(CMsgInfo& msg) {
  // The values the boxes hold, not yet written when OK comes by Enter.
  if (!CDspBasic::Validate(msg)) return 0;
  IDataMgr& data = *GetDataMgr();
  // back_ picks which cover's settings are edited; other is the suffix of the opposite cover. For
  // the back cover these are "2nd" and an empty text.
  const std::string suffix = back_ ? "2nd" : "";
  const std::string other = back_ ? "" : "2nd";
  int width = 0, length = 0;
  StandCustomSizeUpright(data, GetHwnd(), "SPCustomPageWidth" + suffix, "SPCustomPageLength" + suffix, &width,
                         &length);
  // With "Both" the two covers share one paper, so the opposite cover gets the same measures,
  // already exchanged if need be. With "BothDifferent" it keeps its own.
  if (Text(&data, "CoverOptions") == "Both") {
    data.SetValue("SPCustomPageWidth" + other, width);
    data.SetValue("SPCustomPageLength" + other, length);
  }
  // The boxes were checked above and still show the values as typed: they
  // show the exchanged ones before the dialog goes, or the box that loses
  // the focus as it closes would store its old text over them.
  UpdateControls(msg);
  return EndDialog(GetHwnd(), IDOK);
}

// ---- Defaults --------------------------------------------------------------------

void CUICmd_Default_SP::BuildFeatureList(StringList& list) {
  // Builds the list of features the defaults command resets: first the group's features with those
  // related to them, then a series of removals. The removals come after the additions because a
  // related feature may be one that must not stay.
  StringList names;
  CollectFeatures(group_, names);
  for (const std::string& name : names) AddRelatedFeatures(name, list);
  StringList tabs;
  Data().EnumTabs("DOCPROP", tabs);
  Data().EnumTabs("DEVPROP", tabs);
  // A group that is itself a tab of the document or device properties drops the external features;
  // a dialog's group keeps them.
  if (std::find(tabs.begin(), tabs.end(), group_) != tabs.end()) RemoveExternalFeatures(list);
  SelectFeaturesByPropertyType(list);
  RemoveFeaturesWithoutData(list);
  // These names open a paper selection and hold no value to reset.
  for (const char* action :
       {"OpenAdvancedPaperSelection", "OpenSPAdvancedPaperSelection", "OpenSPAdvancedPaperSelection2nd"})
    list.remove(action);
  CSP_ListViewDisplayInfo* sp = GetSPDisplayInfo(GetSPDisplayInfoMap(), &Data(), kSPListOfSheet);
  // While several entries are edited at once, their page lists are kept, since a single default
  // would replace the pages of all of them.
  if (sp != nullptr && sp->IsMultipleEdit()) {
    list.remove("InsertPages");
    list.remove("ExceptionPages");
  }
}

}  // namespace Kzpf
