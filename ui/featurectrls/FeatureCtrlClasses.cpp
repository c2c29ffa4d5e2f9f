/*
 * Registers this library's control and dialog classes under their names, each with a function that
 * makes it. The page and job groups register through their own functions first; the mailbox, form
 * and finishing classes follow directly.
 */
#include "FeatureCtrlClasses.h"

#include "ClassMakers.h"
#include "FinishingPreview.h"
#include "FormFileControls.h"
#include "FormOverlay.h"
#include "JobControlClasses.h"
#include "MailboxControls.h"
#include "PageFeatureClasses.h"

namespace Kzpf {

void RegisterFeatureControlClasses() {
  using makers::Button;
  using makers::Dialog;
  using makers::Plain;
  using makers::Value;
  RegisterPageFeatureClasses();
  RegisterJobControlClasses();
  // The maker has to fit the constructor: Plain passes four arguments, Button adds the display
  // name and Value adds the scale. A mismatch does not compile.
  RegisterControlClass("CEditBox_PrivateMailboxUserID", Plain<CEditBox_PrivateMailboxUserID>);
  RegisterControlClass("CEditBox_MailBoxNumber", Value<CEditBox_MailBoxNumber>);
  RegisterControlClass("CButton_OpenRegisterForm", Button<CButton_OpenRegisterForm>);
  RegisterControlClass("CButton_BrowseForm", Button<CButton_BrowseForm>);
  RegisterControlClass("CEditBox_FormName", Plain<CEditBox_FormName>);
  RegisterControlClass("CEditBox_FormOverlayName", Plain<CEditBox_FormOverlayName>);
  RegisterControlClass("CEditBox_FormFolder", Plain<CEditBox_FormFolder>);
  RegisterControlClass("CFinishingBitmap", Plain<CFinishingBitmap>);
  RegisterDialogClass("DLG_D092_PrivateMailBox", Dialog<CDlgPrivateMailbox>);
  RegisterDialogClass("DLG_D093_PublicMailBox", Dialog<CDlgPublicMailbox>);
  RegisterDialogClass("DLG_D094_CACPassword", Dialog<CDlgCACPassword>);
  RegisterDialogClass("DLG_D005_SaveToMailbox", Dialog<CDlgSaveToMailbox>);
}

}  // namespace Kzpf
