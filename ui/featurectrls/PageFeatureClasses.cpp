/*
 * Connects the class names used for controls, tabs, pages and dialogs with functions that
 * construct the matching C++ objects. Small templates each unpack the common arguments for one
 * constructor shape, and RegisterPageFeatureClasses hands an instance of the right template to the
 * registry under each name. Registering constructs no control or dialog; that happens when a
 * stored function is called.
 */
#include "PageFeatureClasses.h"

#include "ControlNames.h"
#include "CtrCreator.h"
#include "DspCreator.h"
#include "PageFeatureControls.h"
#include "PaperNavigator.h"
#include "PosterBookletDialog.h"

namespace Kzpf {
namespace {

// A negative kind means that none was given, so 0 counts as a given kind and is kept.
int KindOr(const ControlClassArgs& a, int standard) { return a.params.textKind >= 0 ? a.params.textKind : standard; }

template <typename T>
std::unique_ptr<CCtrlBase> MakeFeaturePlain(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name);
}

// For static texts: the constructor takes the display name as well as the text kind, and the kind
// defaults to none.
template <typename T>
std::unique_ptr<CCtrlBase> MakeFeatureText(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.displayName, KindOr(a, kTextKindNone));
}

// For radio button groups: no display name is passed, and the text kind defaults to the colon.
template <typename T>
std::unique_ptr<CCtrlBase> MakeFeatureKind(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, KindOr(a, kTextKindColon));
}

// Passes the same arguments as MakeFeatureKind but defaults to no text kind. The compiler accepts
// either template for such a class, so picking the wrong one would only show in the default.
template <typename T>
std::unique_ptr<CCtrlBase> MakeFeatureCheck(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, KindOr(a, kTextKindNone));
}

template <typename T>
std::unique_ptr<CCtrlBase> MakeFeatureButton(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.displayName);
}

// A scale of zero or less counts as not given and becomes 1, so the control never receives a scale
// below 1.
template <typename T>
std::unique_ptr<CCtrlBase> MakeFeatureValue(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.params.valueScale > 0 ? a.params.valueScale : 1);
}

// Needs a function of its own because this constructor also takes the icon's position.
std::unique_ptr<CCtrlBase> MakeBookletIcon(const ControlClassArgs& a) {
  return std::make_unique<CClickIconCtrl_Booklet>(a.ui, a.data, a.dialog, a.name, a.params.positionX,
                                                  a.params.positionY);
}

// The dialog receives the addresses of the session and the data manager, not copies. The
// constructor takes the name before mayChange, the reverse of the order here.
template <typename T>
std::unique_ptr<CDspDlg> MakeFeatureDialog(CDspSession& session, IDataMgr& data, bool mayChange,
                                           const std::string& name) {
  return std::make_unique<T>(&session, &data, name, mayChange);
}

template <typename T>
std::unique_ptr<CDspTab> MakeFeatureTab(CDspSession& session, IDataMgr& data, bool mayChange,
                                        const std::string& name) {
  return std::make_unique<T>(&session, &data, name, mayChange);
}

// Returns a property page rather than a tab, as the child tab registration in
// RegisterPageFeatureClasses needs.
std::unique_ptr<CDspPropPage> MakeEdgeErasePage(CDspSession& session, IDataMgr& data, bool mayChange,
                                                const std::string& name) {
  return std::make_unique<CPropPageEdgeErase>(&session, &data, name, mayChange);
}

}  // namespace

// Each string is a lookup key of its own, so renaming a C++ class does not require a new key. The
// template chosen must fit the class's constructor; a wrong number or type of arguments stops the
// build.
void RegisterPageFeatureClasses() {
  RegisterControlClass("CComboBox_Booklet", MakeFeaturePlain<CComboBox_Booklet>);
  RegisterControlClass("CClickIconCtrl_Booklet", MakeBookletIcon);
  RegisterControlClass("CIconicComboBox_DualColorHue", MakeFeaturePlain<CIconicComboBox_DualColorHue>);
  RegisterControlClass("CListBox_DualColorHue", MakeFeaturePlain<CListBox_DualColorHue>);
  // This page goes to the child tab registry, apart from the tabs registered further down.
  RegisterChildTabClass("CTAB_C004_EdgeErase", MakeEdgeErasePage);

  RegisterControlClass("CStaticText_OutputBin", MakeFeatureText<CStaticText_OutputBin>);
  RegisterControlClass("CBitmapCtrl_ImageTypePreview", MakeFeaturePlain<CBitmapCtrl_ImageTypePreview>);
  RegisterControlClass("CListBox_GraphicsMode", MakeFeaturePlain<CListBox_GraphicsMode>);
  RegisterControlClass("CComboBox_RGBColorCorrection", MakeFeaturePlain<CComboBox_RGBColorCorrection>);

  // Two layouts share one class here, so a change to CTabBasic reaches both tabs. The same holds
  // for CTabPaperOutput and its two names below.
  RegisterTabClass("TAB_T013_Basic", MakeFeatureTab<CTabBasic>);
  RegisterTabClass("TAB_T013_Basic_Marlo", MakeFeatureTab<CTabBasic>);
  RegisterTabClass("TAB_T003_PaperOutput", MakeFeatureTab<CTabPaperOutput>);
  RegisterTabClass("TAB_T019_General", MakeFeatureTab<CTabPaperOutput>);
  RegisterControlClass("CCheckBox_ApplicationZoom", MakeFeatureCheck<CCheckBox_ApplicationZoom>);
  // The only control here built with a value scale; the others in this group take none.
  RegisterControlClass("CEditBox_ApplicationZoom", MakeFeatureValue<CEditBox_ApplicationZoom>);
  RegisterControlClass("CSpinEditBox_Copies_Marlo", MakeFeaturePlain<CSpinEditBox_Copies_Marlo>);
  RegisterControlClass("CComboBox_PaperSizeKOVA_Poster", MakeFeaturePlain<CComboBox_PaperSizeKOVA_Poster>);

  // The four variants differ in their key alone and run the same dialog code.
  for (const char* dialog : {"DLG_D061_PosterBooklet", "DLG_D061_PosterBookletWithTrimmer",
                             "DLG_D061_PosterBooklet_Creep", "DLG_D061_PosterBookletWithTrimmer_Creep"}) {
    RegisterDialogClass(dialog, MakeFeatureDialog<CDlgPosterBooklet>);
  }
  RegisterControlClass("CStaticText_CenterMarginInfo", MakeFeatureText<CStaticText_CenterMarginInfo>);
  RegisterControlClass("CRadioButtons_PageLayoutKOVA", MakeFeatureKind<CRadioButtons_PageLayoutKOVA>);
  RegisterControlClass("CSpinEditBox_SheetsPerSubsets", MakeFeaturePlain<CSpinEditBox_SheetsPerSubsets>);
  RegisterControlClass("CIconicComboBox_PosterMode", MakeFeaturePlain<CIconicComboBox_PosterMode>);

  RegisterDialogClass("DLG_D091_MFNavi", MakeFeatureDialog<CDlgMFNavi>);
  RegisterControlClass("CButton_MFNaviBack", MakeFeatureButton<CButton_MFNaviBack>);
  RegisterControlClass("CButton_MFNaviNext", MakeFeatureButton<CButton_MFNaviNext>);
  RegisterControlClass("CButton_MFNaviOk", MakeFeatureButton<CButton_MFNaviOk>);
  RegisterControlClass("CRadioButtons_ObjectType", MakeFeatureKind<CRadioButtons_ObjectType>);
  RegisterControlClass("CBitmapCtrl_ObjectType", MakeFeaturePlain<CBitmapCtrl_ObjectType>);
  RegisterControlClass("CBitmapCtrl_GuidanceBitmap", MakeFeaturePlain<CBitmapCtrl_GuidanceBitmap>);
  RegisterControlClass("CBitmapCtrl_StatusStep", MakeFeaturePlain<CBitmapCtrl_StatusStep>);
  RegisterControlClass("CStaticText_StatusStep", MakeFeatureText<CStaticText_StatusStep>);
  RegisterControlClass("CStaticText_StatusText", MakeFeatureText<CStaticText_StatusText>);
  RegisterControlClass("CStaticText_GuidanceText", MakeFeatureText<CStaticText_GuidanceText>);
}

}  // namespace Kzpf
