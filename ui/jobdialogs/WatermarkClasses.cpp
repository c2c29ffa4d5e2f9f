/*
 * Registers the watermark controls, menu entries, editor dialog and tabs under the names by which
 * they are later created. Small factory templates adapt each registry's argument list to the
 * constructors, and a class that needs an extra argument has a lambda instead.
 * RegisterWatermarkClasses has to run before anything asks for one of these names.
 */
#include "WatermarkClasses.h"

#include <memory>

#include "CtrCreator.h"
#include "DataMgr.h"
#include "DspCreator.h"
#include "MenuClasses.h"
#include "WatermarkEdit.h"
#include "WatermarkPreview.h"
#include "WatermarkTabs.h"

namespace Kzpf {
namespace {

// Fits a class whose constructor takes these four arguments; one instance of the template exists
// per registered class, so its address can serve as the factory.
template <typename T>
std::unique_ptr<CCtrlBase> MakeWatermarkControl(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name);
}

// As above, with the display name as a fifth argument, which the button constructors take.
template <typename T>
std::unique_ptr<CCtrlBase> MakeWatermarkButton(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.displayName);
}

// The caller chooses firstCommandId and it is passed on unchanged.
template <typename T>
std::unique_ptr<CMenuEntry> MakeWatermarkMenuEntry(CControlUIState& ui, IDataMgr& data, HWND owner,
                                                   const std::string& name, WORD firstCommandId) {
  return std::make_unique<T>(ui, data, owner, name, firstCommandId);
}

// The registry passes mayChange before the name, while the constructor takes the name first; the
// references become pointers here, so a tab made this way gets no null session or data.
template <typename T>
std::unique_ptr<CDspTab> MakeWatermarkTab(CDspSession& session, IDataMgr& data, bool mayChange,
                                          const std::string& name) {
  return std::make_unique<T>(&session, &data, name, mayChange);
}

// A plain function, as there is a single dialog class to make; it swaps the arguments in the same
// way as the tab factory.
std::unique_ptr<CDspDlg> MakeWatermarkEditor(CDspSession& session, IDataMgr& data, bool mayChange,
                                             const std::string& name) {
  return std::make_unique<CDlgWatermarkEditor>(&session, &data, name, mayChange);
}

}  // namespace

// Each string is a lookup key and must match the requested name exactly. A new class needs the
// factory that fits its constructor; a wrong choice fails to compile.
void RegisterWatermarkClasses() {
  RegisterControlClass("CEditBox_WmName", MakeWatermarkControl<CEditBox_WmName>);
  // A lambda because this constructor also takes a text kind, which ControlClassArgs is not used
  // to supply.
  RegisterControlClass("CRadioButtons_WmPosition", [](const ControlClassArgs& a) -> std::unique_ptr<CCtrlBase> {
    return std::make_unique<CRadioButtons_WmPosition>(a.ui, a.data, a.dialog, a.name, kTextKindColon);
  });
  RegisterControlClass("CButton_OpenStampFont", MakeWatermarkButton<CButton_OpenStampFont>);
  RegisterControlClass("CButton_OpenStampColor", MakeWatermarkButton<CButton_OpenStampColor>);
  RegisterControlClass("CButton_OpenSelectBitmap", MakeWatermarkButton<CButton_OpenSelectBitmap>);
  RegisterControlClass("CButton_DefaultWatermark", MakeWatermarkButton<CButton_DefaultWatermark>);
  RegisterControlClass("CBitmapCtrl_WatermarkPreview", MakeWatermarkControl<CBitmapCtrl_WatermarkPreview>);
  RegisterControlClass("CButton_NewWM", MakeWatermarkButton<CButton_NewWM>);
  RegisterControlClass("CButton_EditWM", MakeWatermarkButton<CButton_EditWM>);
  RegisterControlClass("CButton_DelWM", MakeWatermarkButton<CButton_DelWM>);
  RegisterControlClass("CButton_DefaultT014", MakeWatermarkButton<CButton_DefaultT014>);
  RegisterControlClass("CListBox_WaterMark", MakeWatermarkControl<CListBox_WaterMark>);
  RegisterControlClass("CButton_OpenBookletFinishing", MakeWatermarkButton<CButton_OpenBookletFinishing>);
  // A new CTmbHandler is made for each button from the printer handle and the device model
  // manager, and the button takes ownership of it.
  RegisterControlClass("CButton_OpenTrustmarkSettings", [](const ControlClassArgs& a) -> std::unique_ptr<CCtrlBase> {
    return std::make_unique<CButton_OpenTrustmarkSettings>(
        a.ui, a.data, a.dialog, a.name, a.displayName,
        std::make_unique<CTmbHandler>(a.ui.GetPrinterHandle(), a.data.GetDeviceModelMgr()));
  });
  RegisterMenuEntryClass("CMenuItems_Watermark", MakeWatermarkMenuEntry<CMenuItems_Watermark>);
  RegisterMenuEntryClass("CMenuAction_NewWM", MakeWatermarkMenuEntry<CMenuAction_NewWM>);
  RegisterMenuEntryClass("CMenuAction_EditWM", MakeWatermarkMenuEntry<CMenuAction_EditWM>);
  RegisterMenuEntryClass("CMenuAction_DelWM", MakeWatermarkMenuEntry<CMenuAction_DelWM>);
  // Dialogs and tabs are keyed by their DLG_ and TAB_ names, not by the C++ class names used for
  // controls and menu entries.
  RegisterDialogClass("DLG_D026_EditWatermark", MakeWatermarkEditor);
  RegisterTabClass("TAB_T006_LayoutWatermark", MakeWatermarkTab<CTabLayoutWatermark>);
  RegisterTabClass("TAB_T014_WatermarkForm", MakeWatermarkTab<CTabWatermarkForm>);
}

}  // namespace Kzpf
