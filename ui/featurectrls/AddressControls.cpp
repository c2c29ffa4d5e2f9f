/*
 * Keeps the OK button of the e-mail and web address dialogs in step with the text typed. After
 * each update the edit boxes enable or disable the button's window directly, while the button's
 * own constraint handler reports a constraint as long as the stored text is missing. The two boxes
 * differ in validation: the e-mail box accepts its content and moves the focus on, the URL box can
 * refuse it with a message.
 */
#include "AddressControls.h"

#include "ActionControls.h"
#include "CstMessageBox.h"
#include "DataMgr.h"
#include "MailboxControls.h"

namespace Kzpf {
namespace {

constexpr int kEmailLeaveItem = 3604;
constexpr UINT kWebAddressCaption = 4890;
constexpr UINT kWebAddressText = 4891;

// OK is usable exactly while the edit holds a text.
void EnableOk(CCtrlBase& edit, const char* okEntry, const std::u16string& text) {
  if (const HWND ok = LayoutWindow(edit.GetDataMgr(), edit.GetDialogWindow(), okEntry)) {
    EnableWindow(ok, text.empty() ? FALSE : TRUE);
  }
}

}  // namespace

int32_t CCstHandler_TextRequired::GetConstraintLevel(const std::string& feature) {
  std::u16string text;
  // Tests the handler's own feature_, not the one asked about; an unreadable value counts as
  // empty.
  if (data_ != nullptr && (FAILED(data_->GetValue(feature_, text)) || text.empty())) return 9;
  return GetWrappedHandler()->GetConstraintLevel(feature);
}

template <typename Handler>
bool CButton_TextRequiredOk<Handler>::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  IDataMgr& data = GetDataMgr();
  // Must exist before CreateDspInfo, which is handed the raw pointer.
  handler_ = std::make_unique<Handler>(data.GetCstHandler(), &data);
  std::string feature;
  if (!data.GetLayoutFeature(GetName(), feature)) feature.clear();
  SetDspInfo(CreateDspInfo(data, feature, handler_.get()));
  (void)toolTip;
  if (!IsAvailable()) {
    SetDisplayState(kStateHidden, nullptr);
    return false;
  }
  return true;
}
// Init is defined in this source file, so a further handler type needs its own instantiation here
// to link.
template class CButton_TextRequiredOk<CCstHandler_EmailAddressOk>;
template class CButton_TextRequiredOk<CCstHandler_URLOk>;

bool CEditBox_EmailAddress::Validate(CMsgInfo&) {
  if (GetDialogWindow() != nullptr) {
    if (const HWND leave = GetDlgItem(GetDialogWindow(), kEmailLeaveItem)) SetFocus(leave);
  }
  return true;
}

LRESULT CEditBox_EmailAddress::OnUpdate(CMsgInfo& msg) {
  const LRESULT result = CEditBoxSBCS::OnUpdate(msg);
  EnableOk(*this, "BTN_D027_OK", GetText());
  return result;
}

bool CEditBox_EmailAddress::IsCancelPressed() {
  const HWND focus = GetFocus();
  // True once Validate has moved the focus to this item.
  if (focus != nullptr && GetDialogWindow() != nullptr && focus == GetDlgItem(GetDialogWindow(), kEmailLeaveItem)) {
    return true;
  }
  return CEditBoxSBCS::IsCancelPressed();
}

bool CEditBox_URL::Validate(CMsgInfo& msg) {
  if (!CEditBoxSBCS::Validate(msg)) return false;
  const std::u16string text = GetText();
  // An empty or read-only box passes without the address check.
  if (text.empty() || IsWebAddress(text) || !IsEditable()) return true;
  CMessage message(&GetDataMgr(), StringDlls(GetDataMgr()), GetDialogWindow(), kCstStyleOk);
  message.LoadCaption(kWebAddressCaption);
  message.AddTextById(kWebAddressText, {text});
  message.Show();
  if (GetControlWindow() != nullptr) SetFocus(GetControlWindow());
  return false;
}

LRESULT CEditBox_URL::OnUpdate(CMsgInfo& msg) {
  const LRESULT result = CEditBoxSBCS::OnUpdate(msg);
  EnableOk(*this, "BTN_D075_OK", GetText());
  return result;
}

}  // namespace Kzpf
