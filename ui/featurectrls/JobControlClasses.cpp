#include "JobControlClasses.h"

#include "AddressControls.h"
#include "ControlNames.h"
#include "CtrCreator.h"
#include "DspCreator.h"
#include "DensityIndicator.h"
#include "DeviceOptionControls.h"
#include "HeaderFooterControls.h"
#include "ImageSettingsPreview.h"
#include "PaperZoomControls.h"
#include "PerfectBindingControls.h"
#include "ShiftCreepControls.h"
#include "SpecialPagesControls.h"

namespace Kzpf {
namespace {

template <typename T>
std::unique_ptr<CCtrlBase> MakePlain(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name);
}

template <typename T>
std::unique_ptr<CCtrlBase> MakeText(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.displayName, a.params.textKind >= 0 ? a.params.textKind : 0);
}

template <typename T>
std::unique_ptr<CCtrlBase> MakeButton(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.displayName);
}

template <typename T>
std::unique_ptr<CCtrlBase> MakeCheck(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.params.textKind >= 0 ? a.params.textKind : 0);
}

template <typename T>
std::unique_ptr<CCtrlBase> MakeValue(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.params.valueScale > 0 ? a.params.valueScale : 1);
}

// Decimal boxes: the name table's digits, scale and unit conversion, else
// one fraction digit of tenths shown in the unit "Units" chooses.
template <typename T>
std::unique_ptr<CCtrlBase> MakeDecimal(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.params.digits >= 0 ? a.params.digits : 1,
                             a.params.scale > 0 ? a.params.scale : 10, a.params.convert != 0);
}

template <int Direction>
std::unique_ptr<CCtrlBase> MakeMove(const ControlClassArgs& a) {
  return std::make_unique<CButton_SP_Move>(a.ui, a.data, a.dialog, a.name, a.displayName, Direction);
}

// The move buttons' direction comes from their layout name.
std::unique_ptr<CCtrlBase> MakeMoveByName(const ControlClassArgs& a) {
  const bool towardsStart = a.name.find("IncreasePageOrder") != std::string::npos;
  return towardsStart ? MakeMove<0>(a) : MakeMove<1>(a);
}

template <typename T>
std::unique_ptr<CCtrlBase> MakeBitmap(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name);
}

template <typename T>
std::unique_ptr<CDspDlg> MakeDialog(CDspSession& session, IDataMgr& data, bool mayChange, const std::string& name) {
  return std::make_unique<T>(&session, &data, name, mayChange);
}

std::unique_ptr<CDspPropPage> MakeBodyFinishingPage(CDspSession& session, IDataMgr& data, bool mayChange,
                                                    const std::string& name) {
  return std::make_unique<CDlgBodyFinishingSettings>(&session, &data, name, mayChange);
}

}  // namespace

void RegisterJobControlClasses() {
  RegisterControlClass("CListBox_HFPrintedItems", MakePlain<CListBox_HFPrintedItems>);
  RegisterControlClass("CComboBox_HFFont", MakePlain<CComboBox_HFFont>);
  RegisterControlClass("CCheckBox_HFFontBoldItalic", MakeCheck<CCheckBox_HFFontBoldItalic>);
  RegisterControlClass("CComboBox_HFFontColor", MakePlain<CComboBox_HFFontColor>);
  RegisterControlClass("CEditComboBox_HFFontSize", MakePlain<CEditComboBox_HFFontSize>);
  RegisterControlClass("CEditComboBox_FontSize", MakePlain<CEditComboBox_FontSize>);

  RegisterControlClass("CListBox_OptionList", MakePlain<CListBox_OptionList>);
  RegisterControlClass("CStaticText_ProductName", MakeText<CStaticText_ProductName>);
  RegisterControlClass("CComboBox_SettingsToChange", MakePlain<CComboBox_SettingsToChange>);
  RegisterControlClass("CButton_DefaultOptions", MakeButton<CButton_DefaultOptions>);
  RegisterControlClass("CButton_GetprinterInfomation", MakeButton<CButton_GetprinterInfomation>);
  RegisterControlClass("CRadioButtons_BiDirectionalCommunication",
                       MakeCheck<CRadioButtons_BiDirectionalCommunication>);
  RegisterControlClass("CEdit_ADCResult", MakePlain<CEdit_ADCResult>);

  RegisterControlClass("CComboBox_PaperSize", MakePlain<CComboBox_PaperSize>);
  RegisterControlClass("CStaticText_ZoomInfo_AdvancePaperSelection",
                       MakeText<CStaticText_ZoomInfo_AdvancePaperSelection>);
  RegisterControlClass("CCheckBox_AppZoom", MakeCheck<CCheckBox_AppZoom>);
  RegisterControlClass("CEditBox_AppZoom", MakeValue<CEditBox_AppZoom>);

  RegisterControlClass("CEditBox_EmailAddress", MakePlain<CEditBox_EmailAddress>);
  RegisterControlClass("CButton_EmailAddressOk", MakeButton<CButton_EmailAddressOk>);
  RegisterControlClass("CEditBox_URL", MakePlain<CEditBox_URL>);
  RegisterControlClass("CButton_URLOk", MakeButton<CButton_URLOk>);

  RegisterControlClass("CBitmapCtrl_ImageSettingsPreview", MakeBitmap<CBitmapCtrl_ImageSettingsPreview>);
  RegisterControlClass("CBitmapCtrl_Lightness", MakeBitmap<CBitmapCtrl_Lightness>);
  RegisterControlClass("CSpinEditBox_Density", MakePlain<CSpinEditBox_Density>);
  RegisterControlClass("CBitmapCtrl_Indicator", MakeBitmap<CBitmapCtrl_Indicator>);

  RegisterControlClass("CComboBox_TabMarginShift", MakePlain<CComboBox_TabMarginShift>);
  RegisterControlClass("CSpinEditBox_TabMarginShiftValue", MakeDecimal<CSpinEditBox_TabMarginShiftValue>);
  RegisterControlClass("CRadioButtons_TabMarginShiftUnits", MakeCheck<CRadioButtons_TabMarginShiftUnits>);
  RegisterControlClass("CStaticText_TabMarginShiftUnitsText", MakeText<CStaticText_TabMarginShiftUnitsText>);
  RegisterControlClass("CRadioButtons_CreepSettingUnits", MakeCheck<CRadioButtons_CreepSettingUnits>);
  RegisterControlClass("CComboBox_CreepPaperType", MakePlain<CComboBox_CreepPaperType>);
  RegisterControlClass("CSpinEditBox_CreepMarginSize", MakeDecimal<CSpinEditBox_CreepMarginSize>);

  RegisterControlClass("CComboBox_CutMethod", MakePlain<CComboBox_CutMethod>);
  RegisterControlClass("CComboBox_PerfectBindingPaperSize", MakePlain<CComboBox_PerfectBindingPaperSize>);
  RegisterControlClass("CBitmapCtrl_CutMethod", MakeBitmap<CBitmapCtrl_CutMethod>);
  RegisterControlClass("CBitmapCtrl_FinishingSizeShift", MakeBitmap<CBitmapCtrl_FinishingSizeShift>);
  RegisterDialogClass("DLG_D066_AdvancedTraySelection", MakeDialog<CDlgAdvancedTraySelection>);
  RegisterChildTabClass("CTAB_C008_BodyFinishingSettings", MakeBodyFinishingPage);

  RegisterControlClass("CListView_SP_Summary", MakePlain<CListView_SP_Summary>);
  RegisterControlClass("CButton_SP_Edit", MakeButton<CButton_SP_Edit>);
  RegisterControlClass("CButton_SP_Delete", MakeButton<CButton_SP_Delete>);
  RegisterControlClass("CButton_SP_DeleteAll", MakeButton<CButton_SP_DeleteAll>);
  RegisterControlClass("CButton_SP_Move", MakeMoveByName);
  RegisterControlClass("CButton_SP_Undo", MakeButton<CButton_SP_Undo>);
  RegisterControlClass("CButton_SP_AddCovers", MakeButton<CButton_SP_AddCovers>);
  RegisterControlClass("CButton_SP_AddInserts", MakeButton<CButton_SP_AddInserts>);
  RegisterControlClass("CButton_SP_AddExceptions", MakeButton<CButton_SP_AddExceptions>);
  RegisterControlClass("CButton_SP_Help", MakeButton<CButton_SP_Help>);
  RegisterControlClass("CActionBitmap_Covers", MakeBitmap<CActionBitmap>);
  RegisterControlClass("CActionBitmap_Inserts", MakeBitmap<CActionBitmap_Inserts>);
  RegisterControlClass("CActionBitmap_Exceptions", MakeBitmap<CActionBitmap_Exceptions>);
}

}  // namespace Kzpf
