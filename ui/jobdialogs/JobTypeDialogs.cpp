/*
 * Runs the job-type dialogs from opening to OK or Cancel and keeps the stored job name within its
 * byte limit. Opening records the user id, and Cancel later judges by that record, not by what was
 * typed since. OK judges the entry's present text instead. The two Cancel handlers share the
 * fall-back test and its message but close the dialog in different ways.
 */
#include "JobTypeDialogs.h"

#include "CstDialogMessages.h"
#include "CustomizeRecords.h"
#include "MailboxControls.h"
#include "Secrets.h"
#include "ValueConversions.h"

namespace Kzpf {

// ---- CEditBoxMBCS_DocName -------------------------------------------------------

LRESULT CEditBoxMBCS_DocName::OnUpdate(CMsgInfo& msg) {
  // While busy_ is set, an update that arrives from within SetText skips the cutting, so the
  // method cannot re-enter itself endlessly.
  if (CDspInfo* binding = GetDspInfo(); binding != nullptr && GetControlWindow() != nullptr && !busy_) {
    const std::u16string text = GetText();
    const std::u16string cut = TruncateToMaxBytes(text);
    if (cut != text) {
      busy_ = true;
      SetText(cut);
      busy_ = false;
    }
  }
  return CEditBox::OnUpdate(msg);
}

// Devices other than "MF" get a message built around the typed text; "MF" gets one that varies by
// the control's name.
void CEditBoxMBCS_DocName::ShowTextError() {
  IDataMgr& data = GetDataMgr();
  if (ReadValue(data, "pfsst_DeviceType") != "MF") {
    CCstMessage_05 message(&data, StringDlls(data), GetDialogWindow());
    message.feature = GetFeatureName();
    message.ShowFor(GetText());
    return;
  }
  CCstMessage_24_forRetrieveDocName message(&data, StringDlls(data), GetDialogWindow());
  message.feature = GetFeatureName();
  message.variantKey = GetName();
  message.Show();
}

// ---- The dialogs ----------------------------------------------------------------

INT_PTR CDlgJobTypeBase::OnInitDialog(CMsgInfo& msg) {
  // A failed read returns before the base class has set anything up.
  if (FAILED(GetDataMgr()->GetValue(std::string("SecurePrintUserID"), userIdAtOpening_))) return 0;
  const INT_PTR result = CDspDlg::OnInitDialog(msg);
  // Whatever the template says, a passcode never shows.
  MaskSecretEdit(LayoutWindow(*GetDataMgr(), GetHwnd(), "EDT_D002_SecurePrintPasscode"));
  MaskSecretEntries(*GetDataMgr(), GetHwnd(), GetName());
  return result;
}

// An empty or absent user id entry blocks OK only when "PDLKind" is "KOVA"; returning 0 without
// EndDialog keeps the dialog open.
INT_PTR CDlgJobTypeBase::OnOK(CMsgInfo& msg) {
  if (!Validate(msg)) return 0;
  IDataMgr& data = *GetDataMgr();
  const HWND userId = LayoutWindow(data, GetHwnd(), userIdEntry_);
  const int length = userId != nullptr ? GetWindowTextLengthW(userId) : 0;
  if (length > 0 || ReadValue(data, "PDLKind") != "KOVA") return EndDialog(GetHwnd(), IDOK);
  CCstMessage_07_forNullUserID message(&data, StringDlls(data), GetHwnd());
  message.ShowFor("JobType", jobType_);
  return 0;
}

// An id typed after opening and then cancelled still counts as empty here.
bool CDlgJobTypeBase::CancelFallsBack() {
  IDataMgr& data = *GetDataMgr();
  if (!userIdAtOpening_.empty() || ReadValue(data, "PDLKind") != "KOVA") return false;
  CCustomizeInfo customized(data.GetDeviceModelMgr());
  return !customized.IsNotChange("JobType");
}

void CDlgJobTypeBase::AnnounceFallBack() {
  IDataMgr& data = *GetDataMgr();
  CCstMessage_16 message(&data, StringDlls(data), GetHwnd());
  message.pairs = {{"JobType", "NormalPrint"}};
  message.ShowFor(4127, 4128, message.pairs);
}

INT_PTR CDlgSecurePrint::OnCancel(CMsgInfo& msg) {
  // The message is owned by this window, so it has to come before the dialog closes.
  if (CancelFallsBack()) AnnounceFallBack();
  return CDspDlg::OnCancel(msg);
}

INT_PTR CDlgSamplePrint::OnCancel(CMsgInfo& msg) {
  // The edits stop checking before the message takes the focus from them.
  ApplyControls(msg);
  if (CancelFallsBack()) AnnounceFallBack();
  return EndDialog(GetHwnd(), IDCANCEL);
}

}  // namespace Kzpf
