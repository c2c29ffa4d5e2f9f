/*
 * Binds control and dialog class names, given as text, to functions that build the matching C++
 * objects. RegisterJobDialogClasses hands over each pair and also runs the registration functions
 * of the other feature groups. The factories differ only in the constructor arguments they pass
 * on, and they return the new object to the caller as an owning pointer to its base class.
 */
#include "JobDialogClasses.h"

#include "AboutBox.h"
#include "AccountingControls.h"
#include "BookletFolding.h"
#include "ColourProfiles.h"
#include "CustomForms.h"
#include "ControlNames.h"
#include "CtrCreator.h"
#include "DspCreator.h"
#include "FeatureCtrlClasses.h"
#include "JobTypeDialogs.h"
#include "WatermarkClasses.h"
#include "MarginsDialog.h"
#include "UnitTrimControls.h"
#include "JobPageClasses.h"
#include "JobTypeDialogs.h"

namespace Kzpf {
namespace {

// For controls whose constructor takes just the four common arguments; the display name in the
// arguments is dropped, so a class that needs it must go through MakeButton.
template <typename T>
std::unique_ptr<CCtrlBase> MakePlain(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name);
}

template <typename T>
std::unique_ptr<CCtrlBase> MakeButton(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.displayName);
}

// Has its own factory because the constructor also takes a text kind. A negative kind becomes 0,
// while others pass unchanged: -1 gives 0, 2 stays 2.
std::unique_ptr<CCtrlBase> MakeVersionInfo(const ControlClassArgs& a) {
  return std::make_unique<CStaticText_VersionInfo>(a.ui, a.data, a.dialog, a.name, a.displayName,
                                                   a.params.textKind >= 0 ? a.params.textKind : 0);
}

// The factory receives mayChange before name, but the dialog constructors take name first. Session
// and data are passed on as plain addresses, so the dialog gets no ownership of them.
template <typename T>
std::unique_ptr<CDspDlg> MakeDialog(CDspSession& session, IDataMgr& data, bool mayChange, const std::string& name) {
  return std::make_unique<T>(&session, &data, name, mayChange);
}

}  // namespace

// The compiler does not check a text name against its template argument, so a renamed class needs
// both looked at.
void RegisterJobDialogClasses() {
  RegisterFeatureControlClasses();
  RegisterJobPageClasses();
  RegisterControlClass("CEditBoxMBCS_DocName", MakePlain<CEditBoxMBCS_DocName>);
  RegisterControlClass("CEditBox_JobOwnerName_Init", MakePlain<CEditBox_JobOwnerName_Init>);
  RegisterControlClass("CEditBox_JobOwnerNamePassword", MakePlain<CEditBox_JobOwnerNamePassword>);
  RegisterControlClass("CEditBox_BillingID", MakePlain<CEditBox_BillingID>);
  RegisterControlClass("CEditBox_BillingIDPassword", MakePlain<CEditBox_BillingIDPassword>);
  RegisterControlClass("CComboBox_AccountingSystem", MakePlain<CComboBox_AccountingSystem>);
  RegisterControlClass("CComboBox_SpecifyJobOwnerName", MakePlain<CComboBox_SpecifyJobOwnerName>);
  RegisterControlClass("CButton_DefaultAccounting", MakeButton<CButton_DefaultAccounting>);
  RegisterControlClass("CEditBox_JobOwnerName_Popup", MakePlain<CEditBox_JobOwnerName_Popup>);
  RegisterControlClass("CEditBox_AccountID_Popup", MakePlain<CEditBox_AccountID_Popup>);
  RegisterControlClass("CEditBox_BillingID_Popup", MakePlain<CEditBox_BillingID_Popup>);
  RegisterControlClass("CButton_EnterUserDetailsOk", MakeButton<CButton_EnterUserDetailsOk>);
  // Dialogs are registered under a DLG_ identifier that differs from the C++ class name, unlike
  // the controls here.
  RegisterDialogClass("DLG_D001_Accounting", MakeDialog<CDlgAccounting>);
  RegisterDialogClass("DLG_D029_About", MakeDialog<CDlgAbout>);
  RegisterControlClass("CStaticText_VersionInfo", MakeVersionInfo);
  RegisterControlClass("CBitmapCtrl_CorporationLogo", MakePlain<CBitmapCtrl_CorporationLogo>);
  RegisterDialogClass("DLG_D002_SecurePrint", MakeDialog<CDlgSecurePrint>);
  RegisterDialogClass("DLG_D003_SamplePrint", MakeDialog<CDlgSamplePrint>);
  RegisterDialogClass("DLG_D030_EnterUserDetails", MakeDialog<CDlgEnterUserDetails>);
  RegisterWatermarkClasses();
  RegisterCustomFormClasses();
  RegisterColourProfileClasses();
  RegisterMarginsDialogClasses();
  RegisterUnitTrimClasses();
  RegisterBookletFoldingClasses();
}

}  // namespace Kzpf
