/*
 * Drives the controls, option lists, constraint handlers and menu entries that give covers,
 * inserts and exceptions their paper and page lists. Controls look up their feature by layout name
 * and exchange values by setting name through IDataMgr, so those settings are the state they
 * share. After a paper is chosen, the inserter settings are switched off and, with "CoverOptions"
 * at "Both", the other cover is brought into line. While several entries are edited,
 * IsSPMultipleEdit makes the paper lists start with "NoChange" at index 0, and much of the index
 * handling depends on that position. RegisterSpecialPaperMenuEntries makes the menu classes known
 * by name.
 */
#include "SPControls.h"

#include <cstdio>
#include <vector>

#include "CstDialogMessages.h"
#include "DataMgr.h"
#include "DspSession.h"
#include "KzText.h"
#include "MenuClasses.h"
#include "PageList.h"
#include "SPDialogs.h"
#include "SPListViewDisplayInfo.h"
#include "SPSettings.h"
#include "ToolTip.h"

namespace Kzpf {
namespace {

using spsettings::Text;

bool ReadsOn(IDataMgr& data, const char* feature) { return Text(&data, feature) == "On"; }
bool CoversShareOnePaper(IDataMgr& data) { return Text(&data, "CoverOptions") == "Both"; }

// A source that cannot be read leaves the target as it was, so an attribute the model lacks does
// not blank the other cover's setting.
void Copy(IDataMgr& data, const char* from, const char* to) {
  std::string value;
  if (SUCCEEDED(data.GetValue(std::string(from), value))) data.SetValue(std::string(to), value);
}

// A front-cover setting and its back-cover counterpart. `inserter` marks the pair that a
// kPaperOnly copy leaves out.
struct MirrorPair {
  const char* front;
  const char* back;
  bool inserter;
};
// Read by both copy functions and by CCstHandler_CoverOptions::ResolveChange, so a pair added here
// takes effect in all three.
constexpr MirrorPair kMirror[] = {
    {"SPPaperSize", "SPPaperSize2nd", false},
    {"SPPaperType", "SPPaperType2nd", false},
    {"SPPaperColor", "SPPaperColor2nd", false},
    {"SPTray8Inserter", "SPTray8Inserter2nd", true},
    {"OpenSPAdvancedPaperSelection", "OpenSPAdvancedPaperSelection2nd", false},
};

// The order size, colour, type matters: CEditBox_SPPaperSummary::BuildText indexes this array in
// step with its own list of attributes.
constexpr const char* kPaperNoChange[] = {"SPPaperSizeNoChange", "SPPaperColorNoChange", "SPPaperTypeNoChange"};

// Finds the feature the layout assigns to a control or menu entry. A name without one gives the
// empty text, which the callers hand on to the binding.
std::string LayoutFeature(IDataMgr& data, const std::string& name) {
  std::string feature;
  if (!data.GetLayoutFeature(name, feature)) feature.clear();
  return feature;
}

std::u16string StringLibraries(IDataMgr& data) {
  std::u16string libraries;
  data.GetResourceDllName("String", libraries);
  return libraries;
}

}  // namespace

// Looked up afresh on each call, so the answer follows the list's present state. Settings without
// a sheet list count as a single edit.
bool IsSPMultipleEdit(const IDataMgr& data) {
  CSP_ListViewDisplayInfo* list = GetSPDisplayInfo(GetSPDisplayInfoMap(), &data, kSPListOfSheet);
  return list != nullptr && list->IsMultipleEdit();
}

// Values go from setting to setting without a constraint handler. With kPaperOnly the back cover
// keeps its own inserter setting.
void CopyFrontToBack(IDataMgr& data, SPMirror set) {
  for (const MirrorPair& pair : kMirror) {
    if (pair.inserter && set == SPMirror::kPaperOnly) continue;
    Copy(data, pair.front, pair.back);
  }
}

// For a choice made on the back cover. Copying the other way round there would overwrite the new
// choice with the front cover's old paper.
void CopyBackToFront(IDataMgr& data, SPMirror set) {
  for (const MirrorPair& pair : kMirror) {
    if (pair.inserter && set == SPMirror::kPaperOnly) continue;
    Copy(data, pair.back, pair.front);
  }
}

// ---- Bindings --------------------------------------------------------------------

namespace {

// The custom-size option's text: its display text with the special page's
// width and length in whole millimetres (the description's text is a
// pattern, never a format).
std::u16string CustomSizeText(IDataMgr& data, const std::u16string& pattern) {
  // The settings count tenths of a millimetre: 2105 is shown as 210, the remainder being dropped.
  // A dimension that cannot be read shows as 0.
  auto millimetres = [&](const char* feature) {
    return Utf8ToWide(std::to_string(spsettings::Number(&data, feature) / 10));
  };
  const std::vector<std::u16string> inserts = {millimetres("SPCustomPageWidth"), millimetres("SPCustomPageLength")};
  return SubstituteInserts(pattern, inserts, 256);
}

}  // namespace

// The keyword decides, not the position, so the custom-size option is found wherever the list has
// it.
std::u16string CDspInfo_SPPaper::GetOptionDisplayName(int index) const {
  if (GetOptionName(index) != "SpecifySize") return CDspInfo_Select::GetOptionDisplayName(index);
  return CustomSizeText(GetDataMgr(), CDspInfo_Select::GetOptionDisplayName(index));
}

bool CDspInfo_NoChange::SetFeature(const std::string& keyword) {
  // Set before the base call, so that an override reached from there already knows the mark's
  // name. "SPPaperSize" gives "SPPaperSizeNoChange".
  noChangeFeature_ = keyword + "NoChange";
  return CDspInfo_Select::SetFeature(keyword);
}

// Collects the feature's options in a local list, so `out` stays untouched when the base fails.
// The real options move up by one: the feature's first option is index 1 here, and index 0 is
// "NoChange" for the selection methods below.
bool CDspInfo_NoChange::LoadOptions(std::vector<DspOption>& out) const {
  std::vector<DspOption> options;
  if (!CDspInfo_Select::LoadOptions(options)) return false;
  DspOption noChange;
  noChange.keyword = "NoChange";
  GetDataMgr().LoadString(kSPNoChangeText, noChange.displayName);
  out.clear();
  out.push_back(std::move(noChange));
  out.insert(out.end(), options.begin(), options.end());
  return true;
}

bool CDspInfo_NoChange::NoChangeIsOn() const { return Text(&GetDataMgr(), noChangeFeature_.c_str()) == "On"; }

// While the mark is "On" the value held by the feature is ignored and index 0 is selected. The
// result tells whether the selection moved, so a second call in the same state gives false.
bool CDspInfo_NoChange::SyncSelection() {
  if (!NoChangeIsOn()) return CDspInfo_Select::SyncSelection();
  const bool changed = GetSelectedIndex() != 0;
  SetSelected(0);
  return changed;
}

bool CDspInfo_NoChange::SelectItem(HWND owner, int visiblePosition) {
  // The position counts the options shown, while the selection uses list indexes, hence the
  // conversion. A position without an option, or the option already selected, returns before
  // anything is written.
  const int index = VisibleIndexToIndex(visiblePosition);
  if (index == kNoSelection || index == GetSelectedIndex()) return false;
  // Writes the mark alone. The feature keeps its own value underneath.
  if (index == 0) {
    GetDataMgr().SetValue(noChangeFeature_, std::string("On"));
    SetSelected(0);
    return true;
  }
  // The mark has to go before the base selects: while it is "On", SyncSelection puts the selection
  // back on index 0.
  GetDataMgr().SetValue(noChangeFeature_, std::string("Off"));
  // Selecting through the base with the feature's own option: the option
  // the feature holds now may equal the chosen one, which then counts as a
  // change too (the no-change mark went).
  const int was = GetSelectedIndex();
  if (CDspInfo_Select::SelectItem(owner, visiblePosition)) return true;
  // Example: the mark was "On" and the feature already holds the option at index 3. Picking index
  // 3 gives the base nothing to change, but the value matches, so the selection moves from 0 to 3
  // and true is returned. A value that does not match means the choice was not taken.
  if (Text(&GetDataMgr(), GetFeatureName().c_str()) == GetOptionName(index)) {
    SetSelected(index);
    return was != index;
  }
  return false;
}

bool CDspInfo_NoChange::ApplySelection() {
  // "NoChange" counts as a change just when the mark was not yet "On". For a real option the mark
  // is cleared first and the base then applies the value.
  if (GetSelectedIndex() == 0) {
    if (NoChangeIsOn()) return false;
    GetDataMgr().SetValue(noChangeFeature_, std::string("On"));
    return true;
  }
  GetDataMgr().SetValue(noChangeFeature_, std::string("Off"));
  return CDspInfo_Select::ApplySelection();
}

std::u16string CDspInfo_NoChange::GetOptionDisplayName(int index) const {
  if (GetOptionName(index) != "SpecifySize") return CDspInfo_Select::GetOptionDisplayName(index);
  return CustomSizeText(GetDataMgr(), CDspInfo_Select::GetOptionDisplayName(index));
}

// ---- Paper controls --------------------------------------------------------------

bool CComboBox_NoChange::Init(CToolTip* toolTip) {
  // A binding marks the box as set up; a second call must not replace it.
  if (HasDspInfo()) return true;
  IDataMgr& data = GetDataMgr();
  std::unique_ptr<CDspInfo> binding;
  // The kind of list is settled here for the life of the binding, since the check above keeps a
  // later call from choosing again.
  if (IsMultipleEdit()) {
    binding = std::make_unique<CDspInfo_NoChange>(data, nullptr);
  } else {
    binding = std::make_unique<CDspInfo_SPPaper>(data, nullptr);
  }
  // Loaded before the binding is handed over, because FillList takes its entries from it.
  binding->Reload(LayoutFeature(data, GetName()));
  SetDspInfo(std::move(binding));
  FillList();
  SetToolTip(toolTip);
  // An unavailable feature hides the box and makes Init return false, but the binding stays in
  // place.
  if (!IsAvailable()) {
    SetDisplayState(kStateHidden);
    return false;
  }
  return true;
}

bool CSelectOptionBitmap_NoChange::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  IDataMgr& data = GetDataMgr();
  const std::string feature = LayoutFeature(data, GetName());
  if (IsMultipleEdit()) {
    auto binding = std::make_unique<CDspInfo_NoChange>(data, nullptr);
    binding->Reload(feature);
    SetDspInfo(std::move(binding));
  } else {
    // Outside multiple editing CreateDspInfo picks the kind of binding; the paper combo box uses
    // CDspInfo_SPPaper at this point.
    SetDspInfo(CreateDspInfo(data, feature));
  }
  if (toolTip != nullptr) toolTip->AddTool(GetControlWindow());
  if (!IsAvailable()) {
    SetDisplayState(kStateHidden);
    return false;
  }
  return true;
}

// Tests the keyword rather than index 0, because in a single edit index 0 is a real option.
bool CSelectOptionBitmap_NoChange::NoChangeSelected() {
  const CDspInfo* binding = GetDspInfo();
  return binding != nullptr && binding->GetSelectedIndex() != kNoSelection &&
         binding->GetOptionName(binding->GetSelectedIndex()) == "NoChange";
}

// Index 1 is the first real option just in a list that starts with "NoChange", so both callers
// check NoChangeSelected first. With fewer than two options there is nothing to look up and the
// result is empty.
StringVector CSelectOptionBitmap_NoChange::FirstOptionBitmap() {
  StringVector values;
  const CDspInfo* binding = GetDspInfo();
  if (binding == nullptr || binding->GetOptionCount() < 2 ||
      FAILED(GetDataMgr().GetOptionAttribute(GetFeatureName(), binding->GetOptionName(1), "*Bitmap:", values)))
    values.clear();
  return values;
}

int32_t CSelectOptionBitmap_NoChange::GetBitmapID() {
  if (!NoChangeSelected()) return CSelectOptionBitmap::GetBitmapID();
  return FirstOptionBitmap().empty() ? 0 : kSPNoChangePicture;
}

HMODULE CSelectOptionBitmap_NoChange::GetBitmapModule(int32_t id) {
  // "NoChange" is added by the binding and is no option of the feature, so its picture is loaded
  // from the library named by the first real option. If that load fails, the base gets its turn.
  if (id == kSPNoChangePicture && NoChangeSelected()) {
    const StringVector values = FirstOptionBitmap();
    if (!values.empty()) {
      if (HMODULE module = GetDataMgr().LoadModule(Utf8ToWide(values.front()), static_cast<DWORD>(id), RT_BITMAP, 0))
        return module;
    }
  }
  return CSelectOptionBitmap::GetBitmapModule(id);
}

LRESULT CComboBox_NoChange::OnSelChange(CMsgInfo& msg) {
  // The base goes first so that the feature holds the new option by the time the copies below read
  // it.
  CComboBox::OnSelChange(msg);
  IDataMgr& data = GetDataMgr();
  const std::string feature = GetFeatureName();
  if (feature == "SPPaperSize" || feature == "SPPaperColor" || feature == "SPPaperType") {
    // Done before the copy, which carries the inserter setting along with the paper. A setting
    // that is not "On" is not written.
    for (const char* inserter : {"SPTray8Inserter", "SPTray8Inserter2nd"}) {
      if (ReadsOn(data, inserter)) data.SetValue(std::string(inserter), std::string("Off"));
    }
    if (CoversShareOnePaper(data)) CopyFrontToBack(data, SPMirror::kPaperAndInserter);
  } else if (feature == "SPPaperSize2nd" || feature == "SPPaperColor2nd" || feature == "SPPaperType2nd") {
    if (CoversShareOnePaper(data)) CopyBackToFront(data, SPMirror::kPaperAndInserter);
  }
  // Posted for any feature, so that controls showing the other cover or a summary pick up what was
  // written here.
  msg.PostRefresh();
  return 1;
}

bool CButton_DefaultSPPaper::ExecuteDefault() {
  IDataMgr& data = GetDataMgr();
  // When the UI information is no CDspSession the default command is skipped, while the steps
  // below still run.
  auto* session = dynamic_cast<CDspSession*>(&GetUIInfo());
  if (session != nullptr) CUICmd_Default_SP(data, *session, GetOwnerName()).Execute();
  // Runs after the default command, so the marks end up "On" whatever it wrote. Testing for "Off"
  // leaves a mark that cannot be read alone. No cover is copied in this branch.
  if (IsMultipleEdit()) {
    for (const char* feature : kPaperNoChange) {
      if (Text(&data, feature) == "Off") data.SetValue(std::string(feature), std::string("On"));
    }
    // The duplex mark belongs to the exceptions dialog, so its Defaults button alone resets it.
    if (GetName() == "BTN_D037_Defaults" && Text(&data, "ExceptionDuplexNoChange") == "Off") {
      data.SetValue(std::string("ExceptionDuplexNoChange"), std::string("On"));
    }
  } else if (CoversShareOnePaper(data)) {
    // The button's name gives the direction: the cover whose defaults were asked for is the
    // source.
    if (GetName() == "BTN_D039_Defaults") CopyFrontToBack(data, SPMirror::kPaperOnly);
    if (GetName() == "BTN_D039_Defaults2nd") CopyBackToFront(data, SPMirror::kPaperOnly);
  }
  return true;
}

// A current value that is already "Both", or cannot be read, gives false. A null data_ reads as
// empty and also gives false, which lets ResolveChange use data_ once this returned true.
bool CCstHandler_CoverOptions::IsChangeToBoth(const std::string& feature, const std::string& option) const {
  if (feature != "CoverOptions" || option != "Both") return false;
  const std::string current = Text(data_, "CoverOptions");
  return current == "FrontOnly" || current == "BothDifferent";
}

bool CCstHandler_CoverOptions::CheckChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                                           const std::string& option, CWhyCstInfo& why, bool clear) {
  // The wrapped handler decides whether there is anything to report; the silent kind is set just
  // on a change it did report.
  if (!CCstHandler_Override::CheckChange(devmode, devmodeSize, feature, option, why, clear)) return false;
  if (IsChangeToBoth(feature, option)) why.SetKind(kCstSilentChange);
  return true;
}

bool CCstHandler_CoverOptions::ResolveChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                                             const std::string& option, CFinalSolutionsInfo& solutions) {
  // Read before the wrapped resolution: the pairs must name the front
  // cover's paper as it is now.
  const bool toBoth = IsChangeToBoth(feature, option);
  if (!CCstHandler_Override::ResolveChange(devmode, devmodeSize, feature, option, solutions)) return false;
  if (!toBoth) return true;
  // The back cover's values are added to the solutions instead of being written here, so they are
  // applied along with the rest. A front setting that cannot be read adds none.
  for (const MirrorPair& pair : kMirror) {
    std::string value;
    if (SUCCEEDED(data_->GetValue(std::string(pair.front), value))) solutions.SetSolution(pair.back, value);
  }
  return true;
}

bool CComboBox_CoverOptions::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  if (!CComboBox::Init(toolTip)) return false;
  IDataMgr& data = GetDataMgr();
  // Wraps the data manager's own handler. The box owns the wrapper and the binding gets a plain
  // pointer to it, so the wrapper must exist before the binding is made.
  handler_ = std::make_unique<CCstHandler_CoverOptions>(data.GetCstHandler(), &data);
  SetDspInfo(CreateDspInfo(data, LayoutFeature(data, GetName()), handler_.get()));
  return true;
}

// ---- Page lists ------------------------------------------------------------------

int32_t CCstHandler_InsertOptions::GetConstraintLevel(const std::string& feature) {
  // Asked on each call, so the level follows the edit mode without new bindings. In multiple
  // editing 9 is returned without asking the wrapped handler.
  return data_ != nullptr && IsSPMultipleEdit(*data_) ? 9 : CCstHandler_Override::GetConstraintLevel(feature);
}

bool CDspInfo_Pages::SetFeature(const std::string& keyword) {
  if (!CDspInfo_Text::SetFeature(keyword)) return false;
  // Reset first, so that a feature without these attributes does not keep the limits of the one
  // set before it.
  maxValue_ = 0;
  minValue_ = 0;
  StringVector values;
  if (SUCCEEDED(GetDataMgr().GetFeatureAttribute(keyword, "*MaxValue:", values)) && !values.empty())
    maxValue_ = LeadingInteger(Utf8ToWide(values.front()));
  values.clear();
  if (SUCCEEDED(GetDataMgr().GetFeatureAttribute(keyword, "*MinValue:", values)) && !values.empty())
    minValue_ = LeadingInteger(Utf8ToWide(values.front()));
  return true;
}

bool CEditBox_Pages::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  if (!CCtrlBase::Init(toolTip)) return false;
  IDataMgr& data = GetDataMgr();
  const std::string feature = GetFeatureName();
  // The handler makes the box follow the edit mode, and CDspInfo_Pages is made directly because
  // CheckPageList needs its limits.
  handler_ = std::make_unique<CCstHandler_InsertOptions>(data.GetCstHandler(), &data);
  auto binding = std::make_unique<CDspInfo_Pages>(data, handler_.get());
  binding->Reload(feature);
  SetDspInfo(std::move(binding));
  return true;
}

// The character check comes first and yields 1; the other codes come from the namespace's
// function, which this member's name hides, hence the qualifier. Empty text passes here, and
// CButton_AddSPPages is what holds back OK when a list is needed.
int CEditBox_Pages::CheckPageList(const std::u16string& text) {
  if (text.empty()) return 0;
  if (Checker() != nullptr && !Checker()->CheckString(text, false)) return 1;
  CDspInfo* binding = GetDspInfo();
  const int32_t minimum = binding != nullptr ? binding->GetMinValue() : 0;
  const int32_t maximum = binding != nullptr ? binding->GetMaxValue() : 0;
  return Kzpf::CheckPageList(WideToUtf8(text), minimum, maximum);
}

void CEditBox_Pages::ShowPageListMessage(int code) {
  UINT caption = 0, text = 0;
  // The first three refusals share one message, while a reversed range and a double open end have
  // their own. Any other code shows nothing.
  if (code >= 1 && code <= 3) {
    caption = 4051;
    text = 4052;
  } else if (code == 4) {
    caption = 4053;
    text = 4054;
  } else if (code == 5) {
    caption = 4055;
    text = 4056;
  } else {
    return;
  }
  IDataMgr& data = GetDataMgr();
  CCstMessage_90 message(&data, StringLibraries(data), GetDialogWindow());
  message.feature = GetFeatureName();
  message.ShowFor(caption, text);
}

bool CEditBox_Pages::CheckAndApply(CMsgInfo& msg) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr) return true;
  // Example: a reversed range gives code 4, so the stored list returns to binding and box, texts
  // 4053 and 4054 are shown, the focus goes back and the result is false.
  const int code = CheckPageList(binding->GetText());
  if (code == 0) {
    // The refresh is posted just when applying changed the setting; an unchanged valid list still
    // returns true.
    if (binding->ApplySelection()) msg.PostRefresh();
    return true;
  }
  // The stored list goes back into the box before the message, so that
  // the message's taking the focus checks nothing further.
  busy_ = true;
  std::u16string stored;
  GetDataMgr().GetValue(GetFeatureName(), stored);
  binding->SetText(stored);
  SetText(stored);
  ShowPageListMessage(code);
  if (GetControlWindow() != nullptr) SetFocus(GetControlWindow());
  // Cleared after SetFocus, since both the message and the focus call can lead to OnKillFocus.
  busy_ = false;
  return false;
}

LRESULT CEditBox_Pages::OnUpdate(CMsgInfo&) {
  CDspInfo* binding = GetDspInfo();
  const HWND window = GetControlWindow();
  if (binding == nullptr || window == nullptr) return 1;
  const std::u16string text = GetText();
  // Acts on the OK button directly while the user types, without waiting for a refresh.
  if (GetDialogWindow() != nullptr) EnableWindow(GetDlgItem(GetDialogWindow(), IDOK), !text.empty());
  // Text that is too long is undone in the window and never reaches the binding.
  if (IsLengthValid(text)) {
    if (text != binding->GetText()) binding->SetText(text);
  } else {
    SendMessageW(window, EM_UNDO, 0, 0);
  }
  // Emptying the buffer after each accepted edit limits the next undo to the latest one, so an
  // overlong entry does not take earlier typing with it.
  SendMessageW(window, EM_EMPTYUNDOBUFFER, 0, 0);
  return 1;
}

LRESULT CEditBox_Pages::OnKillFocus(CMsgInfo& msg) {
  if (busy_) return 1;
  // Leaving through Cancel checks nothing: the dialog is going.
  if (IsCancelPressed()) return 1;
  CheckAndApply(msg);
  return 1;
}

bool CEditBox_Pages::Validate(CMsgInfo& msg) {
  // A disabled or hidden box must not keep the dialog from closing, as the user could not correct
  // it.
  if (GetBindingState() != kStateNormal) return true;
  return CheckAndApply(msg);
}

void CEditBox_Pages::Refresh() {
  IDataMgr& data = GetDataMgr();
  // Both tests are needed: the second keeps a "Before" left in the settings from emptying the list
  // while the add-inserts dialog is not open. Binding, window and setting are cleared together, or
  // the old list could return from one of them.
  if (Text(&data, "InsertOptions") == "Before" && Text(&data, "IsOpenAddInsertsDialog") == "True") {
    if (GetDspInfo() != nullptr) GetDspInfo()->SetText(std::u16string());
    if (GetControlWindow() != nullptr) SetWindowTextW(GetControlWindow(), u"");
    data.SetValue(std::string("InsertPages"), std::u16string());
  }
  CEditBox::Refresh();
}

LRESULT CEditBox_Pages::Update(CMsgInfo& msg) {
  const LRESULT result = CEditBox::Update(msg);
  Refresh();
  return result;
}

LRESULT CButton_AddSPPages::Update(CMsgInfo& msg) {
  const LRESULT result = CButton::Update(msg);
  Refresh();
  return result;
}

void CButton_AddSPPages::Refresh() {
  IDataMgr& data = GetDataMgr();
  // Starts from the base state, which the tests below override. Unavailable wins over the rest and
  // hides the button; a missing permission or a missing list disables it.
  int state = GetState(nullptr);
  const char* box = GetName() == "BTN_D036_OK" ? "EDT_D036_InsertPages" : "EDT_D037_ExceptionPages";
  std::u16string library;
  DWORD id = 0;
  if (data.GetLayoutResource(box, "Resource", library, id) && GetDialogWindow() != nullptr) {
    // Reads the window, not the setting, because typed text reaches the setting only when it is
    // applied. The buffer holds 512 characters and the terminator.
    WCHAR text[513] = {};
    GetDlgItemTextW(GetDialogWindow(), static_cast<int>(id), text, 513);
    const bool empty = text[0] == 0;
    // An insert needs a list with "After" but not with "Before"; an exception needs one in any
    // case.
    const bool needed = (Text(&data, "IsOpenAddInsertsDialog") == "True" && Text(&data, "InsertOptions") == "After") ||
                        Text(&data, "IsOpenAddExceptionsDialog") == "True";
    if (empty && needed) state = kStateDisabled;
  }
  if (!IsAvailable()) {
    state = kStateHidden;
  } else if (!GetUIInfo().HasChangePermission()) {
    state = kStateDisabled;
  }
  SetDisplayState(state);
}

bool CComboBox_InsertOptions::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  if (!CComboBox::Init(toolTip)) return false;
  IDataMgr& data = GetDataMgr();
  // As in the cover-options box, the base sets up the control first and the binding is then
  // replaced by one that asks handler_.
  handler_ = std::make_unique<CCstHandler_InsertOptions>(data.GetCstHandler(), &data);
  SetDspInfo(CreateDspInfo(data, LayoutFeature(data, GetName()), handler_.get()));
  return true;
}

// ---- Summaries -------------------------------------------------------------------

namespace {

// Ties a summary box to its menu and to the button whose enabled state decides whether the menu is
// offered.
struct SummaryMenu {
  const char* box;
  const char* menu;
  const char* button;
};
constexpr SummaryMenu kSummaryMenus[] = {
    {"EDT_D036_InsertPaperSummary", "MN_InsertSelectPaper", "BTN_D036_InsertSelectPaper"},
    {"EDT_D035_CoverPaperSummary", "MN_CoverSelectPaper", "BTN_D035_CoverSelectPaper"},
    {"EDT_D035_BackCoverPaperSummary", "MN_BackCoverSelectPaper", "BTN_D035_BackCoverSelectPaper"},
    {"EDT_D037_ExceptionPaperSummary", "MN_ExceptionSelectPaper", "BTN_D037_ExceptionSelectPaper"},
};

}  // namespace

std::u16string CEditBox_SPPaperSummary::CleanName(const std::u16string& name) {
  return RemoveMnemonics(SelectTextVariant(name));
}

std::u16string CEditBox_SPPaperSummary::Line(const std::string& feature) {
  IDataMgr& data = GetDataMgr();
  // A paper attribute the model does not have (no paper colour on this
  // printer) gets no line rather than an empty one.
  std::string value;
  if (FAILED(data.GetValue(feature, value))) return {};
  std::u16string name, option;
  data.GetFeatureDisplayName(feature, name);
  data.GetOptionDisplayName(feature, value, option);
  // A name "Size" with the option "A4" gives "Size: A4" and a line break, so lines can simply be
  // joined.
  return CleanName(name) + u": " + option + u"\r\n";
}

std::u16string CEditBox_SPPaperSummary::BuildText() {
  IDataMgr& data = GetDataMgr();
  const std::string& name = GetName();
  if (name == "EDT_D035_JobSettingReferenceSummary" || name == "EDT_D036_JobSettingReferenceSummary" ||
      name == "EDT_D037_JobSettingReferenceSummary") {
    // An unreadable "FitToNewPage" is empty and is treated like "Off": the summary shows
    // "PaperSize".
    const std::string size = Text(&data, "FitToNewPage") != "Off" && !Text(&data, "FitToNewPage").empty()
                                 ? "OutputPaperSize"
                                 : "PaperSize";
    return Line(size) + Line("PaperColor") + Line("PaperType");
  }
  // The back cover's settings differ by the suffix "2nd", while the no-change marks below are
  // shared by both covers.
  const bool back = name == "EDT_D035_BackCoverPaperSummary" || name == "EDT_D039_SPPaperSummary2nd";
  const char* suffix = back ? "2nd" : "";
  const std::string inserter = std::string("SPTray8Inserter") + suffix;
  // The dialog flag must read exactly "False", so an unreadable flag also leads to the paper
  // lines.
  const bool inserterUsed = data.GetConstraintLevel(inserter) != 10 &&
                            Text(&data, "IsOpenAddExceptionsDialog") == "False" &&
                            Text(&data, inserter.c_str()) == "On";
  if (inserterUsed) {
    std::u16string display;
    data.GetFeatureDisplayName(inserter, display);
    return CleanName(display);
  }
  std::u16string text;
  const char* attributes[] = {"SPPaperSize", "SPPaperColor", "SPPaperType"};
  for (size_t i = 0; i < 3; ++i) {
    if (Text(&data, kPaperNoChange[i]) == "On") continue;
    text += Line(std::string(attributes[i]) + suffix);
  }
  // Reached when each attribute is either left unchanged or missing on this model.
  if (text.empty()) data.LoadString(kSPNoChangeText, text);
  return text;
}

LRESULT CEditBox_SPPaperSummary::Update(CMsgInfo& msg) {
  CCtrlBase::Update(msg);
  ShowSummary(BuildText());
  Refresh();
  return 1;
}

std::string CEditBox_SPPaperSummary::GetSummaryMenuName() {
  for (const SummaryMenu& entry : kSummaryMenus) {
    if (GetName() != entry.box) continue;
    std::u16string library;
    DWORD id = 0;
    // A button the layout does not know cannot block the menu. One that is known but has no
    // window, or is disabled, gives the empty name.
    if (!GetDataMgr().GetLayoutResource(entry.button, "Resource", library, id)) return entry.menu;
    const HWND button = GetDialogWindow() != nullptr ? GetDlgItem(GetDialogWindow(), static_cast<int>(id)) : nullptr;
    return button != nullptr && IsWindowEnabled(button) ? entry.menu : std::string();
  }
  return {};
}

// ---- Paper menus ------------------------------------------------------------------

void CMenuItems_SPPaper::CreateBinding() {
  IDataMgr& data = GetDataMgr();
  // Kept because IndexOfCommand must match the list as it was built, even if the edit mode has
  // changed since.
  multiple_ = IsMultipleEdit();
  std::unique_ptr<CDspInfo> binding;
  if (multiple_) {
    binding = std::make_unique<CDspInfo_NoChange>(data, nullptr);
  } else {
    binding = std::make_unique<CDspInfo_SPPaper>(data, nullptr);
  }
  binding->Reload(LayoutFeature(data, GetName()));
  binding->SyncSelection();
  SetDspInfo(std::move(binding));
}

void CMenuItems_SPPaper::Build() {
  // The binding comes first because the base builds the items from it. Each build makes a new one,
  // so the list follows the edit mode.
  CreateBinding();
  CMenuItems::Build();
}

bool CMenuItems_SPPaper::HasSeparatorAfter(int optionIndex) {
  const CDspInfo* binding = GetDspInfo();
  return binding != nullptr && binding->GetOptionName(optionIndex) == "NoChange";
}

int CMenuItems_SPPaper::IndexOfCommand(WORD id) const {
  // The separator behind "no change" took the id after it.
  const int index = CMenuItems::IndexOfCommand(id);
  // Commands run "NoChange" 0, separator 1, first real option 2. Index 2 therefore becomes option
  // 1, while 0, and a negative result for a foreign id, pass unchanged.
  return multiple_ && index > 0 ? index - 1 : index;
}

bool CMenuItems_SPPaper::OnMenuCommand(WORD id) {
  if (!CMenuItems::OnMenuCommand(id)) return false;
  IDataMgr& data = GetDataMgr();
  // After the base has stored the choice and before the copies, which would otherwise carry an
  // "On" to the other cover.
  for (const char* inserter : {"SPTray8Inserter", "SPTray8Inserter2nd"}) {
    if (ReadsOn(data, inserter)) data.SetValue(std::string(inserter), std::string("Off"));
  }
  if (CDspInfo* binding = GetDspInfo()) binding->SyncSelection();
  if (CoversShareOnePaper(data)) {
    // The entry's name tells which cover was chosen and so the direction. The names of other menus
    // match neither group and copy nothing.
    const std::string& name = GetName();
    if (name == "MI_CoverPaperSize" || name == "MI_CoverPaperColor" || name == "MI_CoverPaperType") {
      CopyFrontToBack(data, SPMirror::kPaperAndInserter);
    } else if (name == "MI_BackCoverPaperSize" || name == "MI_BackCoverPaperColor" || name == "MI_BackCoverPaperType") {
      CopyBackToFront(data, SPMirror::kPaperAndInserter);
    }
  }
  return true;
}

bool CMenuItems_SPPaperInDevice::IsBack() const { return GetName() == "MI_SPPaperInDevice2nd"; }

bool CMenuItems_SPPaperInDevice::IsCurrentPaper(const TrayPaperEntry& entry) {
  IDataMgr& data = GetDataMgr();
  for (const char* noChange : kPaperNoChange) {
    if (ReadsOn(data, noChange)) return false;
  }
  const bool back = IsBack();
  if (Text(&data, back ? "SPPaperSize2nd" : "SPPaperSize") != entry.sizeOption ||
      Text(&data, back ? "SPPaperColor2nd" : "SPPaperColor") != entry.colourOption ||
      Text(&data, back ? "SPPaperType2nd" : "SPPaperType") != entry.typeOption)
    return false;
  if (entry.sizeOption != "SpecifySize") return true;
  int width = 0, length = 0;
  data.GetValue(std::string("CustomPageWidth"), width);
  data.GetValue(std::string("CustomPageLength"), length);
  // The tray entry counts in units a hundred times finer than these settings: 210000 matches 2100.
  // ApplyTo divides the same way, so a paper it stored compares equal here.
  return width == entry.customWidth / 100 && length == entry.customLength / 100;
}

bool CMenuItems_SPPaperInDevice::ApplyTo(const TrayPaperEntry& entry, const char* size, const char* colour,
                                         const char* type) {
  IDataMgr& data = GetDataMgr();
  // The dimensions are stored before the size option is chosen, so they are in place when
  // "SpecifySize" takes effect.
  if (entry.sizeOption == "SpecifySize") {
    data.SetValue(std::string("CustomPageWidth"), static_cast<int>(entry.customWidth / 100));
    data.SetValue(std::string("CustomPageLength"), static_cast<int>(entry.customLength / 100));
  }
  for (const auto& [feature, option] : {std::pair<const char*, const std::string&>{size, entry.sizeOption},
                                        {type, entry.typeOption},
                                        {colour, entry.colourOption}}) {
    // The first change that fails ends the loop; those already made stay.
    if (!data.ChangeOptionSilently(feature, option, data.GetCstHandler())) return false;
  }
  return true;
}

bool CMenuItems_SPPaperInDevice::ApplyPaper(const TrayPaperEntry& entry) {
  IDataMgr& data = GetDataMgr();
  // A mark left "On" would keep the summary and IsCurrentPaper from showing the paper chosen here.
  for (const char* noChange : kPaperNoChange) data.SetValue(std::string(noChange), std::string("Off"));
  const bool back = IsBack();
  data.SetValue(std::string(back ? "SPTray8Inserter2nd" : "SPTray8Inserter"), std::string("Off"));
  std::string covers;
  if (FAILED(data.GetValue(std::string("CoverOptions"), covers))) return false;
  if (covers == "Both") {
    // With both covers on one paper neither may stay on the inserter. The front cover is applied
    // first, and the back cover follows just when that succeeded.
    data.SetValue(std::string("SPTray8Inserter"), std::string("Off"));
    data.SetValue(std::string("SPTray8Inserter2nd"), std::string("Off"));
    if (!ApplyTo(entry, "SPPaperSize", "SPPaperColor", "SPPaperType")) return false;
    return ApplyTo(entry, "SPPaperSize2nd", "SPPaperColor2nd", "SPPaperType2nd");
  }
  return back ? ApplyTo(entry, "SPPaperSize2nd", "SPPaperColor2nd", "SPPaperType2nd")
              : ApplyTo(entry, "SPPaperSize", "SPPaperColor", "SPPaperType");
}

// A mark that cannot be read does not count against the result, so a model without paper colour
// can still show the entry as checked.
bool CMenuAction_SPNoChange::AreAllNoChange() {
  for (const char* noChange : kPaperNoChange) {
    std::string value;
    if (SUCCEEDED(GetDataMgr().GetValue(std::string(noChange), value)) && value == "Off") return false;
  }
  return true;
}

void CMenuAction_SPNoChange::SetAllNoChange() {
  for (const char* noChange : kPaperNoChange) {
    std::string value;
    if (SUCCEEDED(GetDataMgr().GetValue(std::string(noChange), value)) && value == "Off")
      GetDataMgr().SetValue(std::string(noChange), std::string("On"));
  }
}

void CMenuAction_SPNoChange::BuildItems() {
  // In a single edit no item is added, so the entry does not appear in the menu.
  if (IsSPMultipleEdit(GetDataMgr())) CMenuAction::BuildItems();
}

UINT CMenuAction_SPNoChange::GetItemState() {
  // Without permission the item is disabled and the check mark is not worked out.
  if (!GetUIInfo().HasChangePermission()) return MapState(kStateDisabled);
  return MapState(AreAllNoChange() ? kOptionChecked : 0);
}

bool CMenuAction_SPNoChange::OnMenuCommand(WORD id) {
  if (!CMenuEntry::OnMenuCommand(id)) return false;
  // Choosing the entry while it is checked writes nothing, but the command still counts as
  // handled.
  if (!AreAllNoChange()) SetAllNoChange();
  return true;
}

UINT CMenuAction_SPTray8Inserter::GetItemState() {
  UINT state = MapState(GetUIInfo().HasChangePermission() ? GetBindingState() : kStateDisabled);
  // Added on top of the mapped state, so a disabled item still shows that the inserter is in use.
  if (ReadsOn(GetDataMgr(), GetFeatureName().c_str())) state |= MFS_CHECKED;
  return state;
}

bool CMenuAction_SPTray8Inserter::OnMenuCommand(WORD id) {
  if (!CMenuEntry::OnMenuCommand(id)) return false;
  CDspInfo* binding = GetDspInfo();
  // An "On" or unreadable setting ends here, with the command reported as handled.
  if (binding == nullptr || Text(&GetDataMgr(), GetFeatureName().c_str()) != "Off") return true;
  // The other of its two options, through the constraints and their
  // messages; choosing it again while it is on changes nothing.
  for (int visible = 0; visible < binding->GetOptionCount(); ++visible) {
    // The loop runs over visible positions because SelectItem expects one; the list index serves
    // just to read the keyword.
    const int index = binding->VisibleIndexToIndex(visible);
    if (index == kNoSelection) break;
    if (binding->GetOptionName(index) != "Off") {
      binding->SelectItem(GetDialogWindow(), visible);
      break;
    }
  }
  return true;
}

namespace {

// Gives the menu classes one creation function of the same signature, so each can be registered
// under its name.
template <typename T>
std::unique_ptr<CMenuEntry> MakeSPMenuEntry(CControlUIState& ui, IDataMgr& data, HWND owner, const std::string& name,
                                            WORD firstCommandId) {
  return std::make_unique<T>(ui, data, owner, name, firstCommandId);
}

}  // namespace

void RegisterSpecialPaperMenuEntries() {
  RegisterMenuEntryClass("CMenuItems_SPPaper", MakeSPMenuEntry<CMenuItems_SPPaper>);
  RegisterMenuEntryClass("CMenuItems_SPPaperInDevice", MakeSPMenuEntry<CMenuItems_SPPaperInDevice>);
  RegisterMenuEntryClass("CMenuAction_SPNoChange", MakeSPMenuEntry<CMenuAction_SPNoChange>);
  RegisterMenuEntryClass("CMenuAction_SPTray8Inserter", MakeSPMenuEntry<CMenuAction_SPTray8Inserter>);
}

}  // namespace Kzpf
