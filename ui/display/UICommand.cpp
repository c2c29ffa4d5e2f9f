/*
 * Carries out the commands that open dialogs and sheets with an undo on cancel, and those that put
 * features back to their defaults. The opening commands take a snapshot, run the window and
 * restore on IDCANCEL. The reset commands build a list of feature names from the layout or from
 * the full feature list, filter it by attributes read through FirstAttribute, and hand it to
 * ResetToDefaults, which treats string and option features differently. The settings themselves
 * live in the data manager, which the commands hold by reference, so each write is visible to the
 * steps after it.
 */
#include "UICommand.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "CstDialogMessages.h"
#include "CustomizeRecords.h"
#include "DspSession.h"
#include "DspTab.h"
#include "LayoutHandler.h"
#include "KzText.h"

namespace Kzpf {

namespace {

bool Contains(const StringList& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

void AppendOnce(StringList& list, const std::string& name) {
  if (!Contains(list, name)) list.push_back(name);
}

// The description's list splitting: items between blanks, line ends and
// the characters "(", "," and ")".
std::vector<std::string> SplitItems(const std::string& text) {
  std::vector<std::string> items;
  std::string item;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '(' || c == ',' || c == ')') {
      if (!item.empty()) items.push_back(std::move(item));
      // A moved-from string has an unspecified value, so it must be cleared before the next item
      // is collected. Runs of separators yield no empty items, because an empty item is not
      // pushed.
      item.clear();
    } else {
      item += c;
    }
  }
  if (!item.empty()) items.push_back(std::move(item));
  return items;
}

constexpr std::array<const char*, 17> kHeaderFooterFeatures = {
    "HFUserNameToPrint", "HFUserIDToPrint",    "HFDocNameToPrint",  "HFPageNumberToPrint", "HFDateToPrint",
    "HFTimeToPrint",     "HFUserNamePosition", "HFUserIDPosition",  "HFDocNamePosition",   "HFPageNumberPosition",
    "HFDatePosition",    "HFTimePosition",     "HFFont",            "HFFontSize",          "HFFontBold",
    "HFFontItalic",      "HFFontColor"};

}  // namespace

// ---- Snapshot and dialogs --------------------------------------------------------------------
INT_PTR CUICmd_SettingsBackup::Execute() {
  snapshot_ = data_.GetAllSettings();
  return 1;
}

INT_PTR CUICmd_SettingsBackup::Restore() {
  // Before Execute or after Free there is no snapshot; the current settings then stay as they are
  // and the result is still 1.
  if (snapshot_ != nullptr) data_.ApplySettings(*snapshot_);
  return 1;
}

INT_PTR CUICmd_OpenDlg::Execute() {
  if (dialog_ == nullptr) return 0;
  backup_.Execute();
  const INT_PTR result = dialog_->Open();
  if (result == IDCANCEL) {
    // The restore must come before OnCancelled: the overrides decide by the restored values, and
    // whatever they write would be overwritten if the snapshot were applied after them.
    backup_.Restore();
    OnCancelled();
  }
  backup_.Free();
  return result;
}

void CUICmd_OpenDlg_JobType::OnCancelled() {
  std::u16string value;
  if (dialogName_ == "DLG_D047_CreateBackgroundForm") Data().GetValue(std::string("FormName"), value);
  else if (dialogName_ == "DLG_D002_SecurePrint" || dialogName_ == "DLG_D003_SamplePrint")
    Data().GetValue(std::string("SecurePrintUserID"), value);
  // A dialog name that matches neither branch leaves the value empty, so it also falls back to
  // "NormalPrint", as does a value that cannot be read.
  if (value.empty()) Data().SetValue(std::string("JobType"), std::string("NormalPrint"));
}

void CUICmd_OpenDlg_SpecifyURL::OnCancelled() {
  std::u16string address;
  if (SUCCEEDED(Data().GetValue(std::string("SpecifyURL"), address)) && !address.empty()) return;
  CFinalSolutionsInfo solutions;
  // When the change cannot be resolved, nothing is written, not even "LaunchWebBrowser" itself.
  // This keeps the option and the settings that depend on it from being changed only in part.
  if (!Data().ResolveChange(nullptr, 0, "LaunchWebBrowser", "Off", solutions)) return;
  Data().SetValue(std::string("LaunchWebBrowser"), std::string("Off"));
  for (const CstFeatureOption& pair : solutions.GetSolutions()) Data().SetValue(pair.feature, pair.option);
}

void CUICmd_OpenDlg_CustomPaperSize::OnCancelled() {
  ICstHandler* handler = Data().GetCstHandler();
  std::string option;
  if (SUCCEEDED(Data().GetValue(std::string("PaperSize"), option)))
    Data().ChangeOption(std::string("PaperSize"), option, handler, owner_);
  // The flag is raised through ChangeOption, with the handler and owner window, and lowered by a
  // plain SetValue, between the two paper choices. An unreadable paper setting skips only its own
  // step; the flag is still raised and lowered.
  Data().ChangeOption(std::string("IsCustomDlgReadyToClose"), std::string("True"), handler, owner_);
  Data().SetValue(std::string("IsCustomDlgReadyToClose"), std::string("False"));
  if (SUCCEEDED(Data().GetValue(std::string("OutputPaperSize"), option)))
    Data().ChangeOption(std::string("OutputPaperSize"), option, handler, owner_);
}

void CUICmd_OpenDlg_EmailJobConfirmation::OnCancelled() {
  std::u16string address;
  Data().GetValue(std::string("EMailAddress"), address);
  if (!address.empty()) return;
  CFinalSolutionsInfo solutions;
  if (!Data().ResolveChange(nullptr, 0, "MailNotify", "Off", solutions)) return;
  for (const CstFeatureOption& pair : solutions.GetSolutions()) Data().SetValue(pair.feature, pair.option);
}

INT_PTR CUICmd_OpenPropSheet::Execute() {
  if (sheet_ == nullptr) return 0;
  backup_.Execute();
  StringVector action;
  // The start page is chosen only when the attribute has exactly three values, which also keeps
  // index 2 in range. Otherwise the sheet opens without a page being selected here.
  if (SUCCEEDED(data_.GetFeatureAttribute(feature_, "*Action:", action)) && action.size() == 3)
    sheet_->SelectStartPage(action[2]);
  const INT_PTR result = sheet_->Open();
  if (result == IDCANCEL) backup_.Restore();
  backup_.Free();
  return result;
}

// ---- Resets ----------------------------------------------------------------------------------
bool CUICmd_DefaultBase::FirstAttribute(const std::string& feature, const char* key, std::string& value) {
  StringVector values;
  // On failure the caller's string is left untouched, so callers have to test the result before
  // using it. A first value that is present but empty counts as success.
  if (FAILED(data_.GetFeatureAttribute(feature, key, values)) || values.empty()) return false;
  value = values.front();
  return true;
}

void CUICmd_DefaultBase::RemoveInvocationFeatures(StringList& list) {
  list.remove_if([&](const std::string& f) { return IsInvocationFeature(f); });
}

void CUICmd_DefaultBase::RemoveFeaturesWithoutData(StringList& list) {
  list.remove_if([&](const std::string& f) { return !HasData(f); });
}

void CUICmd_DefaultBase::RemoveNotResettable(StringList& list) {
  list.remove_if([&](const std::string& f) { return !IsResettable(f); });
}

bool CUICmd_DefaultBase::IsResettable(const std::string& feature) {
  std::string value;
  if (FirstAttribute(feature, "*GPDKeywordMap:", value) || FirstAttribute(feature, "*PPDKeywordMap:", value))
    return true;
  return FirstAttribute(feature, "*OEMDataType:", value) && value != "TEMPORARY";
}

bool CUICmd_DefaultBase::HasData(const std::string& feature) {
  std::string value;
  if (FirstAttribute(feature, "*GPDKeywordMap:", value) || FirstAttribute(feature, "*PPDKeywordMap:", value))
    return true;
  // Differs from IsResettable only in the excluded word: a "TEMPORARY" feature has data but is not
  // resettable, and a "NODATA" one is the reverse. A feature with neither keyword map nor a
  // readable "*OEMDataType:" fails both tests.
  return FirstAttribute(feature, "*OEMDataType:", value) && value != "NODATA";
}

bool CUICmd_DefaultBase::IsInvocationFeature(const std::string& feature) {
  std::string value;
  return FirstAttribute(feature, "*InvocationFeature:", value) && value == "True";
}

bool CUICmd_DefaultBase::TypeIs(const std::string& feature, const char* kind) {
  std::string value;
  if (!FirstAttribute(feature, "*DataType:", value)) return false;
  const std::vector<std::string> items = SplitItems(value);
  // The kind must be followed by at least one more item: "STR(1,32)" splits into "STR", "1" and
  // "32" and matches "STR", while a bare "STR" does not.
  return items.size() > 1 && items.front() == kind;
}

bool CUICmd_DefaultBase::IsStringType(const std::string& feature) { return TypeIs(feature, "STR"); }
bool CUICmd_DefaultBase::IsByteType(const std::string& feature) { return TypeIs(feature, "BYTE"); }

void CUICmd_DefaultBase::ResetStringFeature(const std::string& feature) {
  std::string value;
  // A string feature without a default is emptied, whereas ResetOptionFeature leaves an option
  // feature without a default alone. The write here happens even when the value is already the
  // default.
  if (!FirstAttribute(feature, "DefaultOption", value)) value.clear();
  data_.SetValue(feature, Utf8ToWide(value));
}

void CUICmd_DefaultBase::ResetOptionFeature(const std::string& feature, bool silent) {
  std::string fallback;
  if (!FirstAttribute(feature, "DefaultOption", fallback)) return;
  std::string current;
  // An unreadable value is treated as empty, so it differs from any non-empty default and the
  // default gets written.
  if (FAILED(data_.GetValue(feature, current))) current.clear();
  if (current == fallback) return;
  if (silent) data_.ChangeOptionSilently(feature, fallback, data_.GetCstHandler());
  else data_.SetValue(feature, fallback);
}

void CUICmd_DefaultBase::ResetToDefaults(const StringList& list, bool silent) {
  for (const std::string& feature : list) {
    // The special pages keep their own list, which resets itself with the
    // special pages; it is not a value to put back here.
    if (feature == "SpecialPagesSummary") continue;
    if (IsStringType(feature)) ResetStringFeature(feature);
    else ResetOptionFeature(feature, silent);
  }
}

void CUICmd_DefaultBase::SelectFeaturesByPropertyType(StringList& list) {
  const bool device = sessionKind_ != 1;
  list.remove_if([&](const std::string& f) {
    std::string type;
    const bool printerProperty = FirstAttribute(f, "*Featuretype:", type) && type == "PRINTER_PROPERTY";
    // Keeps a feature when both flags agree. In a document command `device` is false, so a feature
    // with no readable "*Featuretype:" stays and a "PRINTER_PROPERTY" one goes; for a device
    // command it is the other way round.
    return printerProperty != device;
  });
}

void CUICmd_DefaultBase::ApplyHeaderFooterRule(StringList& list) {
  std::string value;
  if (FAILED(data_.GetValue(std::string("IsEnableChangeHF"), value)) || value != "True") return;
  for (const char* feature : kHeaderFooterFeatures) {
    auto found = std::find(list.begin(), list.end(), feature);
    if (found != list.end()) list.erase(found);
  }
}

void CUICmd_DefaultBase::RemoveExternalFeatures(StringList& list) {
  list.remove_if([&](const std::string& f) {
    std::string type;
    return FirstAttribute(f, "*OEMDataType:", type) && type == "EXTERNAL";
  });
}

CUICmd_Default::CUICmd_Default(IDataMgr& data, CDspSession& session, std::string displayName)
    : CUICmd_DefaultBase(data, session.GetSheetKind() == 2 ? 2 : 1), session_(session),
      displayName_(std::move(displayName)) {}

void CUICmd_Default::CollectFeatures(const std::string& name, StringList& names) {
  names.push_back(name);
  std::string pdl;
  // For this PDL kind only the named tab or dialog itself is covered. Otherwise a sheet tab also
  // brings in its layout entries, and the two dialogs below bring in the paper selection dialog.
  if (SUCCEEDED(Data().GetValue(std::string("PDLKind"), pdl)) && pdl == "KOVA") return;
  if (Contains(session_.SheetTabs(Data()), name)) Data().GetLayoutEntries(name, names, false);
  if (name == "DLG_D036_AddInserts" || name == "DLG_D037_AddExceptions")
    names.push_back("DLG_D039_SPAdvancedPaperSelection");
}

void CUICmd_Default::AddRelatedFeatures(const std::string& name, StringList& list) {
  StringList items;
  Data().EnumLayout(name, items, true);
  for (const std::string& item : items) {
    const DWORD type = Data().GetLayoutTypeID(item);
    // Menus, trees and nodes are containers, so their contents are gathered by recursion before
    // their own features. AppendOnce keeps a feature reached by several paths in the list once.
    if (type == kLayoutMenu || type == kLayoutTree || type == kLayoutNode) AddRelatedFeatures(item, list);
    StringVector features;
    Data().GetLayoutFeatures(item, features);
    for (const std::string& feature : features) AppendOnce(list, feature);
  }
  if (name == "DLG_D008_SeparatorsCovers") {
    for (int i = 1; i <= 20; ++i) {
      char feature[32];
      // The number is padded to two digits, giving "SeparatorLocation01" to "SeparatorLocation20".
      // That is 19 characters and the terminator, which fits the buffer.
      std::snprintf(feature, sizeof feature, "SeparatorLocation%02d", i);
      AppendOnce(list, feature);
    }
  } else if (name == "DLG_D026_EditWatermark") {
    AppendOnce(list, "wmLogfont");
    AppendOnce(list, "wmColor");
  } else if (name == "TAB_T014_WatermarkForm") {
    AppendOnce(list, "wmName");
  }
}

size_t CUICmd_Default::CollectChanged(const StringList& list, StringList& changed) {
  size_t count = 0;
  for (const std::string& feature : list) {
    std::string fallback, current;
    // A feature without a default or with an unreadable value is not counted as changed, so
    // Execute never tries to reset it.
    if (!FirstAttribute(feature, "DefaultOption", fallback) || FAILED(Data().GetValue(feature, current))) continue;
    if (current == fallback) continue;
    changed.push_back(feature);
    ++count;
  }
  return count;
}

void CUICmd_Default::BuildFeatureList(StringList& list) {
  StringList names;
  CollectFeatures(displayName_, names);
  // Names are gathered first and their features merged into one list, and only then filtered, so
  // the filters see each feature once, whichever dialog supplied it.
  for (const std::string& name : names) AddRelatedFeatures(name, list);
  SelectFeaturesByPropertyType(list);
  RemoveFeaturesWithoutData(list);
  ApplyHeaderFooterRule(list);
}

INT_PTR CUICmd_Default::Execute() {
  StringList list;
  BuildFeatureList(list);
  // A reset can move other features of the list away from their defaults
  // again; two rounds settle what can be settled.
  for (int round = 0; round < 2; ++round) {
    StringList changed;
    if (CollectChanged(list, changed) == 0) break;
    ResetToDefaults(changed, true);
  }
  return 1;
}

void CUICmd_Default_PrintPosition::BuildFeatureList(StringList& list) {
  CUICmd_Default::BuildFeatureList(list);
  list.remove("PrintPositionBitmap");
}

void CUICmd_Default_FuncID1646::BuildFeatureList(StringList& list) {
  CUICmd_Default::BuildFeatureList(list);
  RemoveExternalFeatures(list);
}

INT_PTR CUICmd_DefaultAll::Execute() {
  // These three go first and with their constraint follow-ups. The full list after them is written
  // feature by feature without follow-ups, and the document-open rule comes last so that its
  // results are not overwritten by defaults.
  ResetToDefaults({"PaperTraySelectionMethod", "MetafileSpool", "DisplayOversizedPaper"}, true);
  StringList list;
  CollectAllFeatures(list);
  ResetToDefaults(list, false);
  ApplyDocumentOpenRule();
  return 1;
}

void CUICmd_DefaultAll::CollectAllFeatures(StringList& list) {
  Data().GetFeatureList(list);
  RemoveInvocationFeatures(list);
  RemoveFeaturesWithoutData(list);
  SelectFeaturesByPropertyType(list);
  RemoveExternalFeatures(list);
  // These names are taken out so that the reset does not write them and they keep their current
  // values. "IsEnableChangeHF" is among them, and ApplyHeaderFooterRule reads it just below.
  for (const char* state : {"DecimalComma", "IsEnableChangeHF", "IsIEProtectedProcess", "CapsPapersChanged",
                            "CapsInputBinsChanged", "CapsExtentChanged", "CapsOtherChanged", "CapsbilitiesNotDefault"})
    list.remove(state);
  ApplyHeaderFooterRule(list);
}

void CUICmd_DefaultAll::ApplyDocumentOpenRule() {
  if (SessionKind() != 1) return;
  CFinalSolutionsInfo solutions;
  // Applies what the "OPEN" option of "DocProp" entails on top of the fresh defaults. When it
  // cannot be resolved, the defaults stand as written.
  if (!Data().ResolveChange(nullptr, 0, "DocProp", "OPEN", solutions)) return;
  for (const CstFeatureOption& pair : solutions.GetSolutions()) Data().SetValue(pair.feature, pair.option);
}

int ResetDocumentFeaturesToDefault(IDataMgr& data, HWND owner) {
  StringVector features;
  if (FAILED(data.GetFeatureList(features))) return 0;
  CCustomizeInfo customized(data.GetDeviceModelMgr());
  int reset = 0;
  for (const std::string& feature : features) {
    StringVector type;
    const bool document = FAILED(data.GetFeatureAttribute(feature, std::string("*Featuretype:"), type)) ||
                          type.empty() || type.front() == "DOC_PROPERTY";
    if (!document || !customized.IsNotChange(feature.c_str())) continue;
    StringVector defaults;
    if (FAILED(data.GetFeatureAttribute(feature, std::string("DefaultOption"), defaults)) || defaults.empty()) continue;
    // Only a setting that was not at its default counts: the message says
    // that recalled settings were put back.
    std::string current;
    // The comparison has to precede the write, since afterwards the value would equal the default.
    // A locked feature already at its default is written again but not counted; one whose value
    // cannot be read counts as different if the write succeeds.
    const bool differed = FAILED(data.GetValue(feature, current)) || current != defaults.front();
    if (SUCCEEDED(data.SetValue(feature, defaults.front())) && differed) ++reset;
  }
  if (reset > 0) {
    std::u16string libraries;
    data.GetResourceDllName("String", libraries);
    CCstMessage_112 message(&data, libraries, owner);
    message.Show();
  }
  return reset;
}

}  // namespace Kzpf
