#include "FeatureCtrlClasses.h"

#include "ControlNames.h"
#include "CtrCreator.h"
#include "DspCreator.h"
#include "FormOverlay.h"
#include "MailboxControls.h"

namespace Kzpf {
namespace {

template <typename T>
std::unique_ptr<CCtrlBase> MakePlain(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name);
}

template <typename T>
std::unique_ptr<CCtrlBase> MakeValue(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.params.valueScale > 0 ? a.params.valueScale : 1);
}

template <typename T>
std::unique_ptr<CCtrlBase> MakeButton(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.displayName);
}

template <typename T>
std::unique_ptr<CDspDlg> MakeDialog(CDspSession& session, IDataMgr& data, bool mayChange, const std::string& name) {
  return std::make_unique<T>(&session, &data, name, mayChange);
}

}  // namespace

void RegisterFeatureControlClasses() {
  RegisterControlClass("CEditBox_PrivateMailboxUserID", MakePlain<CEditBox_PrivateMailboxUserID>);
  RegisterControlClass("CEditBox_MailBoxNumber", MakeValue<CEditBox_MailBoxNumber>);
  RegisterControlClass("CButton_OpenRegisterForm", MakeButton<CButton_OpenRegisterForm>);
  RegisterDialogClass("DLG_D092_PrivateMailBox", MakeDialog<CDlgPrivateMailbox>);
  RegisterDialogClass("DLG_D094_CACPassword", MakeDialog<CDlgCACPassword>);
}

}  // namespace Kzpf
