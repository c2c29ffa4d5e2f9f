#include "WatermarkTabs.h"

#include <algorithm>
#include <cstdint>

#include "CstDialogMessages.h"
#include "CstHandler.h"
#include "MailboxControls.h"
#include "WatermarkList.h"

namespace Kzpf {
namespace {

std::u16string CurrentWatermarkName(IDataMgr& data) {
  std::u16string name;
  if (FAILED(data.GetValue(std::string("wmName"), name))) name.clear();
  return name;
}

}  // namespace

INT_PTR CTabLayoutWatermark::OnSetActive(CMsgInfo& msg) {
  ReconcileCurrentWatermark(GetDataMgr(), GetHwnd());
  InitWatermarkPreviewSettings(GetDataMgr());
  return CDspTab::OnSetActive(msg);
}

INT_PTR CTabWatermarkForm::OnSetActive(CMsgInfo& msg) {
  ReconcileCurrentWatermark(GetDataMgr(), GetHwnd());
  InitWatermarkPreviewSettings(GetDataMgr());
  return CTabWithActiveFlag::OnSetActive(msg);
}

bool CDspInfo_WaterMarkList::SetFeature(const std::string& keyword) {
  if (!CDspInfo::SetFeature(keyword)) return false;
  ClearOptions();
  BuildList();
  return true;
}

void CDspInfo_WaterMarkList::BuildList() {
  IDataMgr& data = GetDataMgr();
  std::u16string none;
  StringVector defaults;
  if (SUCCEEDED(data.GetFeatureAttribute(GetFeatureName(), "*DefaultOption:", defaults)) && !defaults.empty()) {
    data.GetOptionDisplayName(GetFeatureName(), defaults.front(), none);
  }
  AddOption(std::string(), none, kOptionNormal);
  std::vector<std::u16string> names;
  if (CWaterMarkDriverList* list = CWaterMarkDriverList::GetInstance(&data)) list->GetNames(names);
  for (const std::u16string& name : names) AddOption(std::string(), name, kOptionNormal);
}

bool CDspInfo_WaterMarkList::UpdateOptions() {
  std::vector<std::u16string> names;
  CWaterMarkDriverList* list = CWaterMarkDriverList::GetInstance(&GetDataMgr());
  if (list == nullptr || FAILED(list->GetNames(names))) return false;
  bool same = static_cast<int>(names.size()) == GetOptionCount() - 1;
  for (size_t i = 0; same && i < names.size(); ++i) same = names[i] == GetOptionDisplayName(static_cast<int>(i) + 1);
  if (same) return false;
  const int selected = GetSelectedIndex();
  ClearOptions();
  BuildList();
  (void)selected;
  return true;
}

bool CDspInfo_WaterMarkList::SyncSelection() {
  IDataMgr& data = GetDataMgr();
  const std::u16string name = CurrentWatermarkName(data);
  int index = kNoSelection;
  for (int i = 1; i < GetOptionCount() && !name.empty(); ++i) {
    if (GetOptionDisplayName(i) == name) {
      index = i;
      break;
    }
  }
  if (index == kNoSelection) {
    // An unknown or empty name is no watermark.
    if (CWaterMarkDriverList* list = CWaterMarkDriverList::GetInstance(&data)) list->Load(&data, std::u16string());
    InitWatermarkPreviewSettings(&data);
    index = 0;
  }
  if (index == GetSelectedIndex()) return false;
  SetSelected(index);
  return true;
}

bool CDspInfo_WaterMarkList::SelectItem(HWND owner, int visiblePosition) {
  const int index = VisibleIndexToIndex(visiblePosition);
  if (index == kNoSelection || index == GetSelectedIndex()) return false;
  SetSelected(index);
  IDataMgr& data = GetDataMgr();
  CWaterMarkDriverList* list = CWaterMarkDriverList::GetInstance(&data);
  if (list == nullptr) return false;
  list->Load(&data, index == 0 ? std::u16string() : GetOptionDisplayName(index));
  data.ChangeOption("Watermark", std::string("None"), GetCstHandler(), owner);
  return true;
}

bool CListBox_WaterMark::Init(CToolTip* toolTip) {
  if (!HasDspInfo()) {
    auto binding = std::make_unique<CDspInfo_WaterMarkList>(GetDataMgr(), nullptr);
    std::string feature;
    if (!GetDataMgr().GetLayoutFeature(GetName(), feature)) feature = "Watermark";
    binding->SetFeature(feature);
    SetDspInfo(std::move(binding));
    // The binding comes with its watermarks, so no later update finds its
    // feature or options changed: the window is filled with them now.
    if (!CListBox::Init(toolTip)) return false;
    CListBox::UpdateDisplay(kChangedOptions, false);
    return true;
  }
  return CListBox::Init(toolTip);
}

LRESULT CListBox_WaterMark::OnCommand(CMsgInfo& msg) {
  if (HIWORD(msg.wParam) == LBN_DBLCLK) return OnDoubleClick();
  const LRESULT result = CListBox::OnCommand(msg);
  InitWatermarkPreviewSettings(&GetDataMgr());
  return result;
}

LRESULT CListBox_WaterMark::OnDoubleClick() {
  const HWND edit = LayoutWindow(GetDataMgr(), GetDialogWindow(), "BTN_T014_EditWatermark");
  if (edit == nullptr) return 0;
  if (IsWindowEnabled(edit)) {
    PostMessageW(GetDialogWindow(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(edit), BN_CLICKED),
                 reinterpret_cast<LPARAM>(edit));
  }
  return 1;
}

void CListBox_WaterMark::UpdateDisplay(uint32_t flags, bool selectionChanged) {
  if (CheckSelection() && GetDspInfo() != nullptr) selectionChanged = GetDspInfo()->SyncSelection();
  CListBox::UpdateDisplay(flags, selectionChanged);
}

bool CListBox_WaterMark::CheckSelection() {
  IDataMgr& data = GetDataMgr();
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr || binding->GetSelectedIndex() <= 0) return false;
  std::string emphasis;
  if (FAILED(data.GetValue(std::string("UniversalEmphasisPrint"), emphasis)) || emphasis == "None") return false;
  CCstMessage_08_WithCheck ask(&data, StringDlls(data), GetDialogWindow());
  ask.style = kCstStyleYesNo;
  const CstFeatureOptionList reasons{{"wmName", "dummy", 3}, {"UniversalEmphasisPrint", emphasis, 0}};
  const CstFeatureOptionList solutions{{"UniversalEmphasisPrint", "None", 0}};
  if (ask.ShowFor("wmName", "dummy", reasons, solutions)) {
    data.SetValue(std::string("UniversalEmphasisPrint"), std::string("None"));
    return false;
  }
  data.SetValue(std::string("wmName"), std::u16string());
  PostMessageW(GetDialogWindow(), WM_APP + 1, 0, 0);
  return true;
}

// ---- The layout tab's menu ----------------------------------------------------------

namespace {

void ShowWatermarkListFull(IDataMgr& data, HWND owner, CWaterMarkDriverList& list) {
  CCstMessage_29 message(&data, StringDlls(data), owner);
  message.feature = "Watermark";
  message.number = static_cast<int32_t>(std::min<uint32_t>(list.GetUserLimit(&data), INT32_MAX));
  message.Show();
}

}  // namespace

CMenuItems_Watermark::CMenuItems_Watermark(CControlUIState& ui, IDataMgr& data, HWND owner, const std::string& name,
                                           WORD firstCommandId)
    : CMenuItems(ui, data, owner, name, firstCommandId) {
  auto binding = std::make_unique<CDspInfo_WaterMarkList>(data, nullptr);
  binding->SetFeature("Watermark");
  binding->UpdateState();
  binding->UpdateOptions();
  binding->SyncSelection();
  SetDspInfo(std::move(binding));
}

bool CMenuAction_NewWM::OnMenuCommand(WORD id) {
  if (!CMenuEntry::OnMenuCommand(id)) return false;
  IDataMgr& data = GetDataMgr();
  CWaterMarkDriverList* list = CWaterMarkDriverList::GetInstance(&data);
  if (list == nullptr) return true;
  if (list->GetCount() < list->GetLimit(&data)) {
    data.SetValue(std::string("IsNewWatermark"), std::string("True"));
    return CMenuAction::OnMenuCommand(id);
  }
  ShowWatermarkListFull(data, GetDialogWindow(), *list);
  return true;
}

UINT CMenuAction_NewWM::GetItemState() {
  return MapState(GetUIInfo().HasChangePermission() ? GetBindingState() : kStateDisabled);
}

bool CMenuAction_EditWM::OnMenuCommand(WORD id) {
  if (!CMenuEntry::OnMenuCommand(id)) return false;
  GetDataMgr().SetValue(std::string("IsNewWatermark"), std::string("False"));
  return CMenuAction::OnMenuCommand(id);
}

bool CMenuAction_DelWM::OnMenuCommand(WORD id) {
  if (!CMenuEntry::OnMenuCommand(id)) return false;
  IDataMgr& data = GetDataMgr();
  CCstMessage_36 message(&data, StringDlls(data), GetDialogWindow());
  message.feature = "wmName";
  if (message.Show() != IDOK) return true;
  CWaterMarkDriverList* list = CWaterMarkDriverList::GetInstance(&data);
  return list != nullptr && SUCCEEDED(list->Delete(&data, CurrentWatermarkName(data)));
}

UINT CMenuAction_DelWM::GetItemState() {
  int state = GetBindingState();
  CWaterMarkDriverList* list = CWaterMarkDriverList::GetInstance(&GetDataMgr());
  const std::u16string name = CurrentWatermarkName(GetDataMgr());
  if (state != kStateDisabled && state != kStateHidden && (name.empty() || (list != nullptr && list->IsPredefined(name))))
    state = kStateDisabled;
  if (!GetUIInfo().HasChangePermission()) state = kStateDisabled;
  return MapState(state);
}

LRESULT CButton_NewWM::OnCommand(CMsgInfo& msg) {
  IDataMgr& data = GetDataMgr();
  CWaterMarkDriverList* list = CWaterMarkDriverList::GetInstance(&data);
  if (list == nullptr) return 1;
  if (list->GetCount() < list->GetLimit(&data)) {
    data.SetValue(std::string("IsNewWatermark"), std::string("True"));
    return CButton::OnCommand(msg);
  }
  CCstMessage_29 message(&data, StringDlls(data), GetDialogWindow());
  message.feature = "Watermark";
  message.number = static_cast<int32_t>(std::min<uint32_t>(list->GetUserLimit(&data), INT32_MAX));
  message.Show();
  return 1;
}

LRESULT CButton_EditWM::OnCommand(CMsgInfo& msg) {
  GetDataMgr().SetValue(std::string("IsNewWatermark"), std::string("False"));
  return CButton::OnCommand(msg);
}

void CButton_EditWM::SetDisplayState(int state, HWND window) {
  // "None" is no watermark: there is nothing to edit.
  if (state != kStateHidden && CurrentWatermarkName(GetDataMgr()).empty()) state = kStateDisabled;
  CButton::SetDisplayState(state, window);
}

void CButton_DelWM::SetDisplayState(int state, HWND window) {
  IDataMgr& data = GetDataMgr();
  CWaterMarkDriverList* list = CWaterMarkDriverList::GetInstance(&data);
  const std::u16string name = CurrentWatermarkName(data);
  if (state != kStateHidden && state != kStateDisabled && (name.empty() || (list != nullptr && list->IsPredefined(name))))
    state = kStateDisabled;
  CButton::SetDisplayState(state, window);
}

LRESULT CButton_DelWM::OnCommand(CMsgInfo& msg) {
  IDataMgr& data = GetDataMgr();
  CCstMessage_36 message(&data, StringDlls(data), GetDialogWindow());
  message.feature = "wmName";
  bool ok = true;
  if (message.Show() == IDOK) {
    CWaterMarkDriverList* list = CWaterMarkDriverList::GetInstance(&data);
    ok = list != nullptr && SUCCEEDED(list->Delete(&data, CurrentWatermarkName(data)));
    if (const HWND entry = LayoutWindow(data, GetDialogWindow(), "LST_T014_Watermark")) SetFocus(entry);
  }
  msg.PostRefresh();
  return ok ? 1 : 0;
}

LRESULT CButton_OpenBookletFinishing::OnCommand(CMsgInfo& msg) {
  const LRESULT result = CButton::OnCommand(msg);
  ICstHandler* handler = GetDataMgr().GetCstHandler();
  // Level 9 shows the button disabled: the focus must not stay on it.
  if (handler != nullptr && handler->GetConstraintLevel(GetFeatureName()) == 9 && GetDialogWindow() != nullptr &&
      GetControlWindow() != nullptr) {
    if (const HWND previous = GetNextDlgTabItem(GetDialogWindow(), GetControlWindow(), TRUE)) SetFocus(previous);
  }
  return result;
}

void CButton_OpenTrustmarkSettings::SetDisplayState(int state, HWND window) {
  if (state != kStateHidden && (handler_ == nullptr || !handler_->IsInteractionEnabled())) state = kStateHidden;
  CButton::SetDisplayState(state, window);
}

LRESULT CButton_OpenTrustmarkSettings::OnCommand(CMsgInfo& msg) {
  if (handler_ == nullptr) return 1;
  // The handler reports the settings applied with kTmbSettingsApplied; a
  // refresh asked only on another answer would never come.
  const int answer = handler_->OpenSettings(GetDialogWindow());
  if (answer == 1 || answer == kTmbSettingsApplied) msg.PostRefresh();
  return 1;
}

bool CButton_DefaultT014::ExecuteDefault() {
  const bool reset = CButton::ExecuteDefault();
  if (CWaterMarkDriverList* list = CWaterMarkDriverList::GetInstance(&GetDataMgr())) {
    list->ResetEditSettings(&GetDataMgr());
  }
  return reset;
}

}  // namespace Kzpf
