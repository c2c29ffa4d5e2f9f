/*
 * Binds the class names used for page controls and dialogs to functions that build them. Each
 * function template adapts the common factory arguments to one constructor shape, so a
 * registration has to pick the template whose argument list its class accepts. The registering
 * function only stores these pairs; an object is made later, when a factory is asked for a name.
 */
#include "JobPageClasses.h"

#include "ControlNames.h"
#include "CtrCreator.h"
#include "DspCreator.h"
#include "LayeredMixPreview.h"
#include "MixedSizeControls.h"
#include "PageLayoutControls.h"
#include "SeparatorDialogs.h"

namespace Kzpf {
namespace {

template <typename T>
std::unique_ptr<CCtrlBase> MakePagePlain(const ControlClassArgs& a) {
  // The entry's display name and text kind are dropped here, since these classes take neither.
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name);
}

// Labels and radio groups take the text kind of their table entry.
template <typename T>
std::unique_ptr<CCtrlBase> MakePageText(const ControlClassArgs& a) {
  // A negative textKind means the entry gives none; 0 and above pass through unchanged.
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.displayName,
                             a.params.textKind >= 0 ? a.params.textKind : kTextKindNone);
}

template <typename T>
std::unique_ptr<CCtrlBase> MakePageRadio(const ControlClassArgs& a) {
  // Radio groups fall back to the colon kind, not to none, and get no display name.
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.params.textKind >= 0 ? a.params.textKind : kTextKindColon);
}

template <typename T>
std::unique_ptr<CDspDlg> MakePageDialog(CDspSession& session, IDataMgr& data, bool mayChange, const std::string& name) {
  // The name goes through to the dialog, so one class can serve several registered names, as the
  // two transparency separator entries do.
  return std::make_unique<T>(&session, &data, name, mayChange);
}

}  // namespace

void RegisterJobPageClasses() {
  RegisterControlClass("CEditBox_SeparatorLocations", MakePagePlain<CEditBox_SeparatorLocations>);
  RegisterDialogClass("DLG_D008_SeparatorsCovers", MakePageDialog<CDlgSeparatorsCovers>);
  RegisterDialogClass("DLG_D009_TransparencySeparators", MakePageDialog<CDlgTransparencySeparators>);
  RegisterDialogClass("DLG_D060_TransparencySeparators", MakePageDialog<CDlgTransparencySeparators>);

  RegisterControlClass("CStaticText_MixPageSize", MakePageText<CStaticText_MixPageSize>);
  RegisterControlClass("CStaticText_MixPageInfo", MakePageText<CStaticText_MixPageInfo>);
  RegisterControlClass("CBitmapCtrl_MixBitmap", MakePagePlain<CBitmapCtrl_MixBitmap>);
  RegisterControlClass("CBitmapCtrl_MixBitmap_Second", MakePagePlain<CBitmapCtrl_MixBitmap_Second>);
  RegisterControlClass("CBitmapCtrl_MixBitmap_KOVA", MakePagePlain<CBitmapCtrl_MixBitmap_KOVA>);
  RegisterDialogClass("DLG_D010_MixedSizeSettings", MakePageDialog<CDlgMixedSizeSettings>);
  RegisterDialogClass("DLG_D010_MixedSizeSettings_Second", MakePageDialog<CDlgMixedSizeSettings>);

  RegisterControlClass("CRadioButtons_PageLayout", MakePageRadio<CRadioButtons_PageLayout>);
  RegisterControlClass("CComboBox_ImageOrder", MakePagePlain<CComboBox_ImageOrder>);
  RegisterControlClass("CIconicComboBox_ImageOrder", MakePagePlain<CIconicComboBox_ImageOrder>);
  RegisterControlClass("CBitmapCtrl_NupBooklet", MakePagePlain<CBitmapCtrl_NupBooklet>);
}

}  // namespace Kzpf
