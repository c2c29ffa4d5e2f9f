#include "FeatureCtrlClasses.h"

#include "ControlNames.h"
#include "CtrCreator.h"
#include "DspCreator.h"
#include "FormFileControls.h"
#include "FormOverlay.h"
#include "JobControlClasses.h"
#include "MailboxControls.h"
#include "PageFeatureClasses.h"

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
  RegisterPageFeatureClasses();
  RegisterJobControlClasses();
  RegisterControlClass("CEditBox_PrivateMailboxUserID", MakePlain<CEditBox_PrivateMailboxUserID>);
  RegisterControlClass("CEditBox_MailBoxNumber", MakeValue<CEditBox_MailBoxNumber>);
  RegisterControlClass("CButton_OpenRegisterForm", MakeButton<CButton_OpenRegisterForm>);
  RegisterControlClass("CButton_BrowseForm", MakeButton<CButton_BrowseForm>);
  RegisterControlClass("CEditBox_FormName", MakePlain<CEditBox_FormName>);
  RegisterControlClass("CEditBox_FormOverlayName", MakePlain<CEditBox_FormOverlayName>);
  RegisterControlClass("CEditBox_FormFolder", MakePlain<CEditBox_FormFolder>);
  RegisterDialogClass("DLG_D092_PrivateMailBox", MakeDialog<CDlgPrivateMailbox>);
  RegisterDialogClass("DLG_D094_CACPassword", MakeDialog<CDlgCACPassword>);
  RegisterDialogClass("DLG_D005_SaveToMailbox", MakeDialog<CDlgSaveToMailbox>);
}

}  // namespace Kzpf
