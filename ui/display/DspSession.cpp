/*
 * Carries out what the controls of one sheet ask of their shared session. The constructor
 * registers the session as its own services object, so requests made through the CControlUIState
 * side for a dialog, a reset, a control or a menu entry arrive here. OpenDialog and ResetDefaults
 * choose a UI command by name or scope and run it to its end before they return. The two Make
 * methods only build an object and hand its ownership to the caller. Apart from the borrowed
 * system object, the session adds one piece of state, the tab list that the first SheetTabs call
 * collects.
 */
#include "DspSession.h"

#include "ActionControls.h"
#include "FinisherPictures.h"
#include "PaperMenus.h"
#include "PaperSummaries.h"

#include "CtrlBase.h"
#include "DspCreator.h"
#include "Menu.h"
#include "UICommand.h"

namespace Kzpf {

// The base is initialised from the parameter, because system_ gets its value only after the base
// exists.
CDspSession::CDspSession(CSystemUIInfo& system)
    : CControlUIState(system.Printer(), system.MayChange(), system.SessionKind()), system_(system) {
  SetServices(this);
}

// OpenDialog reads the permission each time it creates a dialog, so dialogs opened after this call
// are created read-only.
void CDspSession::WithdrawChangePermission() {
  system_.SetMayChange(false);
  SetChangePermission(false);
}

bool CDspSession::GetHelpFilePath(std::u16string& path) const { return system_.GetHelpFilePath(&path); }

const StringList& CDspSession::SheetTabs(IDataMgr& data) {
  // Once the list exists, the data argument is ignored. The list is built in locals and stored at
  // the end, so an exception while collecting leaves the member empty and the next call starts
  // again.
  if (!sheetTabs_) {
    StringList tabs, device;
    data.EnumTabs("DOCPROP", tabs);
    data.EnumTabs("DEVPROP", device);
    // Splicing moves the nodes to the end without copying the strings: tabs {A, B} and device {C}
    // become {A, B, C}. The returned reference stays valid as long as the session does.
    tabs.splice(tabs.end(), device);
    sheetTabs_ = std::move(tabs);
  }
  return *sheetTabs_;
}

// The result is that of the executed command, or 0 when the creator knows no such dialog. The
// commands get a bare pointer, and the dialog is declared before them so that it outlives them.
INT_PTR CDspSession::OpenDialog(IDataMgr& data, const std::string& dialogName, HWND parent, HWND controlWindow) {
  CDspCreator creator;
  std::unique_ptr<CDspDlg> dialog = creator.CreateDlg(*this, data, HasChangePermission(), dialogName);
  if (dialog == nullptr) return 0;
  dialog->SetParentWindow(parent);
  // Tested before the names, because a CDspPropSheet is also a CDspDlg and would otherwise be run
  // by the plain command at the end.
  if (auto* sheet = dynamic_cast<CDspPropSheet*>(dialog.get())) {
    std::string feature;
    data.GetLayoutFeature(dialogName, feature);
    CUICmd_OpenPropSheet command(sheet, data, feature);
    return command.Execute();
  }
  if (dialogName == "DLG_D002_SecurePrint" || dialogName == "DLG_D003_SamplePrint" ||
      dialogName == "DLG_D047_CreateBackgroundForm") {
    CUICmd_OpenDlg_JobType command(dialog.get(), data, dialogName);
    return command.Execute();
  }
  if (dialogName == "DLG_D052_CustomForm" || dialogName == "DLG_D007_AdvancedPaperSelection") {
    CUICmd_OpenDlg_CustomPaperSize command(dialog.get(), data, controlWindow);
    return command.Execute();
  }
  if (dialogName == "DLG_D075_EnterURL") {
    CUICmd_OpenDlg_SpecifyURL command(dialog.get(), data);
    return command.Execute();
  }
  CUICmd_OpenDlg command(dialog.get(), data);
  return command.Execute();
}

bool CDspSession::ResetDefaults(IDataMgr& data, DefaultsScope scope, const std::string& displayName) {
  switch (scope) {
    case DefaultsScope::kDisplay: return CUICmd_Default(data, *this, displayName).Execute() != 0;
    case DefaultsScope::kDisplayFunc1646: return CUICmd_Default_FuncID1646(data, *this, displayName).Execute() != 0;
    // For the whole reset the display name plays no part; the sheet kind decides. Kind 2 passes 2,
    // and any other kind passes 1.
    case DefaultsScope::kAll: return CUICmd_DefaultAll(data, GetSheetKind() == 2 ? 2 : 1).Execute() != 0;
  }
  return false;
}

// The framework's own control classes (paper summaries, favourites, status
// pictures) come with the tabs that show them.
std::unique_ptr<CCtrlBase> CDspSession::MakeNamedControl(IDataMgr& data, HWND dialog, const std::string& name,
                                                         const std::string& display, void*) {
  for (const char* paper : {"EDT_T003_PaperSummary", "EDT_D007_PaperSummary", "EDT_D009_PaperSummary"}) {
    if (name == paper) return std::make_unique<CEditBox_PaperSummary>(*this, data, dialog, name);
  }
  if (name == "EDT_T003_FinishingSummary") return std::make_unique<CEditBox_FinishingSummary>(*this, data, dialog, name);
  if (name == "BTN_T003_InvokeEWS") return std::make_unique<CButton_PrinterStatus>(*this, data, dialog, name, display);
  if (name == "BTN_D029_ExecuteWebSite") return std::make_unique<CButton_ExecuteWebSite>(*this, data, dialog, name, display);
  if (name == "BTN_PaperOutputDefaults") {
    return std::make_unique<CButton_DefaultPaperOutput>(*this, data, dialog, name, display);
  }
  if (name == "BMP_T003_Corporation" || name == "BMP_D029_CORPORATELOGO2") {
    return std::make_unique<CActionBitmap_Corporation>(*this, data, dialog, name);
  }
  if (name == "BMP_T003_BidiLink") return std::make_unique<CActionBitmap_BidiLink>(*this, data, dialog, name);
  if (name == "CMB_T003_OutputMethod") return std::make_unique<CComboBox_OutputMethod>(*this, data, dialog, name);
  if (name == "BMP_T003_OutputColor") return std::make_unique<CBitmapCtrl_OutputColor>(*this, data, dialog, name);
  if (name == "BMP_T003_Favorites") return std::make_unique<CBitmapCtrl_Favorites>(*this, data, dialog, name);
  if (name == "BMP_T003_SelectFinishingA") {
    return std::make_unique<CBitmapCtrl_FinisherSummaryA>(*this, data, dialog, name);
  }
  if (name == "BMP_T003_SelectFinishingB") {
    return std::make_unique<CBitmapCtrl_FinisherSummaryB>(*this, data, dialog, name);
  }
  // Null tells the caller that the name has no class of its own here. Names are compared whole and
  // with case, so a new control needs its exact layout name above.
  return nullptr;
}

std::unique_ptr<CMenuEntry> CDspSession::MakeNamedMenuEntry(IDataMgr& data, HWND owner, DWORD, const std::string& name,
                                                             WORD firstCommandId) {
  return MakePaperMenuEntry(*this, data, owner, name, firstCommandId);
}

}  // namespace Kzpf
