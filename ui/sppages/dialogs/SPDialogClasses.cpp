/*
 * Maps class names to small factory functions that build the special-pages controls, dialogs and
 * tab. RegisterSpecialPagesClasses hands over the pairs, and a factory runs later, when an object
 * is asked for by name. The function templates turn the common argument bundle into the
 * constructor call of one class, so most classes need no factory of their own. The select-paper
 * button is the exception, as it takes two further texts.
 */
#include "SPDialogClasses.h"

#include "ControlNames.h"
#include "CtrCreator.h"
#include "DspCreator.h"
#include "SPControls.h"
#include "SPDialogs.h"

namespace Kzpf {
namespace {

// For controls whose constructor takes no caption. A class that needs displayName goes through
// MakeSPButton; the wrong choice fails to compile, since the argument lists differ.
template <typename T>
std::unique_ptr<CCtrlBase> MakeSPControl(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name);
}

template <typename T>
std::unique_ptr<CCtrlBase> MakeSPButton(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.displayName);
}

// The cover and exception buttons name their dialog in the table; the
// insert button's empty name is the dialog it is made for.
std::unique_ptr<CCtrlBase> MakeSPSelectPaper(const ControlClassArgs& a) {
  // The null test must come before the dereference. A null and an empty display text both fall
  // back to displayName.
  const std::string group = a.params.display != nullptr && *a.params.display != 0 ? a.params.display : a.displayName;
  // A std::string must not be built from a null pointer, so a missing summary becomes an empty
  // text.
  const std::string summary = a.params.summary != nullptr ? a.params.summary : "";
  return std::make_unique<CButton_SPSelectPaper>(a.ui, a.data, a.dialog, a.name, group, summary);
}

// The instance is given the name it was asked for, so one class can serve several registered
// names.
template <typename T>
std::unique_ptr<CDspDlg> MakeSPDialog(CDspSession& session, IDataMgr& data, bool mayChange, const std::string& name) {
  return std::make_unique<T>(&session, &data, name, mayChange);
}

std::unique_ptr<CDspTab> MakeSPTab(CDspSession& session, IDataMgr& data, bool mayChange, const std::string& name) {
  return std::make_unique<CTabSepcialPage>(&session, &data, name, mayChange);
}

}  // namespace

void RegisterSpecialPagesClasses() {
  RegisterControlClass("CComboBox_NoChange", MakeSPControl<CComboBox_NoChange>);
  RegisterControlClass("CComboBox_CoverOptions", MakeSPControl<CComboBox_CoverOptions>);
  RegisterControlClass("CComboBox_InsertOptions", MakeSPControl<CComboBox_InsertOptions>);
  RegisterControlClass("CEditBox_Pages", MakeSPControl<CEditBox_Pages>);
  RegisterControlClass("CEditBox_SPPaperSummary", MakeSPControl<CEditBox_SPPaperSummary>);
  RegisterControlClass("CButton_DefaultSPPaper", MakeSPButton<CButton_DefaultSPPaper>);
  RegisterControlClass("CButton_AddSPPages", MakeSPButton<CButton_AddSPPages>);
  RegisterControlClass("CButton_SPSelectPaper", MakeSPSelectPaper);
  RegisterControlClass("CSelectOptionBitmap_NoChange", MakeSPControl<CSelectOptionBitmap_NoChange>);
  RegisterSpecialPaperMenuEntries();
  RegisterDialogClass("DLG_D035_AddCovers", MakeSPDialog<CDlgAddCovers>);
  RegisterDialogClass("DLG_D036_AddInserts", MakeSPDialog<CDlgAddInserts>);
  RegisterDialogClass("DLG_D037_AddExceptions", MakeSPDialog<CDlgAddExceptions>);
  RegisterDialogClass("DLG_D045_SpecialPages", MakeSPDialog<CDlgSepcialPage>);
  RegisterTabClass("TAB_T010_SpecialPages", MakeSPTab);
  RegisterDialogClass("DLG_D034_SpecifyPaperSize", MakeSPDialog<CDlgSpecifyPaperSize>);
  // Written without "DLG_": the factory's name for the same size dialog.
  RegisterDialogClass("D032_InstallableOptions", MakeSPDialog<CDlgSpecifyPaperSize>);
  // Both names build the same class, and the name passed to the constructor is what tells the two
  // instances apart.
  RegisterDialogClass("DLG_D040_SPSpecifyPaperSize", MakeSPDialog<CDlgSPSpecifyPaperSize>);
  RegisterDialogClass("DLG_D040_SPSpecifyPaperSize2nd", MakeSPDialog<CDlgSPSpecifyPaperSize>);
}

}  // namespace Kzpf
