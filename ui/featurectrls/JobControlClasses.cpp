/*
 * Registers maker functions for the job-setting controls, one dialog and one child tab under
 * string names. RegisterJobControlClasses makes the calls, and the small templates before it adapt
 * a class's constructor to the signature the registry takes, drawing the arguments from
 * ControlClassArgs. What is registered is a function, not an object: a control is built when its
 * maker is called, and the returned unique_ptr hands ownership to the caller. The local makers
 * exist for classes that need something extra, such as a text kind, a number format, a direction
 * or a side.
 */
#include "JobControlClasses.h"

#include "AddressControls.h"
#include "ClassMakers.h"
#include "DensityIndicator.h"
#include "DeviceOptionControls.h"
#include "FaxControls.h"
#include "HeaderFooterControls.h"
#include "ImageSettingsPreview.h"
#include "PaperZoomControls.h"
#include "PerfectBindingControls.h"
#include "ShiftCreepControls.h"
#include "SpPagesSummaryControls.h"

namespace Kzpf {
namespace {

// For classes whose constructor takes the display name as well. A negative textKind counts as not
// given and becomes 0, so the class gets no value below 0.
template <typename T>
std::unique_ptr<CCtrlBase> MakeText(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.displayName,
                             a.params.textKind >= 0 ? a.params.textKind : 0);
}

// Uses the same textKind fallback as MakeText but passes no display name; a class has to be
// registered with the maker that fits its constructor.
template <typename T>
std::unique_ptr<CCtrlBase> MakeCheck(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.params.textKind >= 0 ? a.params.textKind : 0);
}

// Decimal boxes: the name table's digits, scale and unit conversion, else
// one fraction digit of tenths shown in the unit "Units" chooses.
template <typename T>
std::unique_ptr<CCtrlBase> MakeDecimal(const ControlClassArgs& a) {
  // 0 digits is a valid request for whole numbers, so only a negative count falls back to 1, while
  // a scale of 0 is as unusable as a negative one and falls back to 10. With digits -1 and scale 0
  // the class gets 1 and 10, so a stored 35 stands for 3.5. Only a convert of 0 turns the
  // conversion off; a negative value leaves it on.
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.params.digits >= 0 ? a.params.digits : 1,
                             a.params.scale > 0 ? a.params.scale : 10, a.params.convert != 0);
}

// The direction is a template argument, so MakeMove<0> and MakeMove<1> are plain functions that
// carry no state.
template <int Direction>
std::unique_ptr<CCtrlBase> MakeMove(const ControlClassArgs& a) {
  return std::make_unique<CButton_SP_Move>(a.ui, a.data, a.dialog, a.name, a.displayName, Direction);
}

// The move buttons' direction comes from their layout name.
std::unique_ptr<CCtrlBase> MakeMoveByName(const ControlClassArgs& a) {
  // The search is case-sensitive and matches anywhere in the name. A name without this word gets
  // direction 1, whatever else it says, so renaming the layout entry can turn the button round
  // without any error.
  const bool towardsStart = a.name.find("IncreasePageOrder") != std::string::npos;
  return towardsStart ? MakeMove<0>(a) : MakeMove<1>(a);
}

// One class serves both finishing-size boxes; the flag fixed at registration is true for the
// length box and false for the width box.
template <bool Length>
std::unique_ptr<CCtrlBase> MakeFinishingSize(const ControlClassArgs& a) {
  return std::make_unique<CSpinEditBox_FinishingSize>(a.ui, a.data, a.dialog, a.name, Length);
}

// Child tabs have a maker signature of their own, with the session and data manager as references.
// The page's constructor wants pointers, and takes the name before mayChange.
std::unique_ptr<CDspPropPage> MakeBodyFinishingPage(CDspSession& session, IDataMgr& data, bool mayChange,
                                                    const std::string& name) {
  return std::make_unique<CDlgBodyFinishingSettings>(&session, &data, name, mayChange);
}

}  // namespace

// The compiler checks the maker but not the string beside it, so a misspelt name goes unnoticed
// here.
void RegisterJobControlClasses() {
  using makers::Button;
  using makers::Dialog;
  using makers::Plain;
  using makers::Value;
  RegisterControlClass("CListBox_HFPrintedItems", Plain<CListBox_HFPrintedItems>);
  RegisterControlClass("CComboBox_HFFont", Plain<CComboBox_HFFont>);
  RegisterControlClass("CCheckBox_HFFontBoldItalic", MakeCheck<CCheckBox_HFFontBoldItalic>);
  RegisterControlClass("CComboBox_HFFontColor", Plain<CComboBox_HFFontColor>);
  RegisterControlClass("CEditComboBox_HFFontSize", Plain<CEditComboBox_HFFontSize>);
  RegisterControlClass("CEditComboBox_FontSize", Plain<CEditComboBox_FontSize>);

  RegisterControlClass("CListBox_OptionList", Plain<CListBox_OptionList>);
  RegisterControlClass("CStaticText_ProductName", MakeText<CStaticText_ProductName>);
  RegisterControlClass("CComboBox_SettingsToChange", Plain<CComboBox_SettingsToChange>);
  RegisterControlClass("CButton_DefaultOptions", Button<CButton_DefaultOptions>);
  RegisterControlClass("CButton_GetprinterInfomation", Button<CButton_GetprinterInfomation>);
  RegisterControlClass("CRadioButtons_BiDirectionalCommunication",
                       MakeCheck<CRadioButtons_BiDirectionalCommunication>);
  RegisterControlClass("CEdit_ADCResult", Plain<CEdit_ADCResult>);

  RegisterControlClass("CComboBox_PaperSize", Plain<CComboBox_PaperSize>);
  RegisterControlClass("CStaticText_ZoomInfo_AdvancePaperSelection",
                       MakeText<CStaticText_ZoomInfo_AdvancePaperSelection>);
  RegisterControlClass("CCheckBox_AppZoom", MakeCheck<CCheckBox_AppZoom>);
  RegisterControlClass("CEditBox_AppZoom", Value<CEditBox_AppZoom>);

  RegisterControlClass("CEditBox_EmailAddress", Plain<CEditBox_EmailAddress>);
  RegisterControlClass("CButton_EmailAddressOk", Button<CButton_EmailAddressOk>);
  RegisterControlClass("CEditBox_URL", Plain<CEditBox_URL>);
  RegisterControlClass("CButton_URLOk", Button<CButton_URLOk>);

  RegisterControlClass("CBitmapCtrl_ImageSettingsPreview", Plain<CBitmapCtrl_ImageSettingsPreview>);
  RegisterControlClass("CBitmapCtrl_Lightness", Plain<CBitmapCtrl_Lightness>);
  RegisterControlClass("CSpinEditBox_Density", Plain<CSpinEditBox_Density>);
  RegisterControlClass("CBitmapCtrl_Indicator", Plain<CBitmapCtrl_Indicator>);

  RegisterControlClass("CComboBox_TabMarginShift", Plain<CComboBox_TabMarginShift>);
  RegisterControlClass("CSpinEditBox_TabMarginShiftValue", MakeDecimal<CSpinEditBox_TabMarginShiftValue>);
  RegisterControlClass("CRadioButtons_TabMarginShiftUnits", MakeCheck<CRadioButtons_TabMarginShiftUnits>);
  RegisterControlClass("CStaticText_TabMarginShiftUnitsText", MakeText<CStaticText_TabMarginShiftUnitsText>);
  RegisterControlClass("CRadioButtons_CreepSettingUnits", MakeCheck<CRadioButtons_CreepSettingUnits>);
  RegisterControlClass("CComboBox_CreepPaperType", Plain<CComboBox_CreepPaperType>);
  RegisterControlClass("CSpinEditBox_CreepMarginSize", MakeDecimal<CSpinEditBox_CreepMarginSize>);

  RegisterControlClass("CComboBox_CutMethod", Plain<CComboBox_CutMethod>);
  RegisterControlClass("CComboBox_PerfectBindingPaperSize", Plain<CComboBox_PerfectBindingPaperSize>);
  RegisterControlClass("CBitmapCtrl_CutMethod", Plain<CBitmapCtrl_CutMethod>);
  RegisterControlClass("CListBox_PB_Summary", Plain<CListBox_PB_Summary>);
  RegisterControlClass("CSpinEditBox_PerfectBinding", Plain<CSpinEditBox_PerfectBinding>);
  RegisterControlClass("CSpinEditBox_FinishingSizeLength", MakeFinishingSize<true>);
  RegisterControlClass("CSpinEditBox_FinishingSizeWidth", MakeFinishingSize<false>);
  RegisterControlClass("CBitmapCtrl_FinishingSizeShift", Plain<CBitmapCtrl_FinishingSizeShift>);
  RegisterDialogClass("DLG_D066_AdvancedTraySelection", Dialog<CDlgAdvancedTraySelection>);
  RegisterChildTabClass("CTAB_C008_BodyFinishingSettings", MakeBodyFinishingPage);

  RegisterControlClass("CListView_SP_Summary", Plain<CListView_SP_Summary>);
  RegisterControlClass("CButton_SP_Edit", Button<CButton_SP_Edit>);
  RegisterControlClass("CButton_SP_Delete", Button<CButton_SP_Delete>);
  RegisterControlClass("CButton_SP_DeleteAll", Button<CButton_SP_DeleteAll>);
  // Both move buttons share this one name, so the direction cannot be fixed here as the finishing
  // sizes fix their side.
  RegisterControlClass("CButton_SP_Move", MakeMoveByName);
  RegisterControlClass("CButton_SP_Undo", Button<CButton_SP_Undo>);
  RegisterControlClass("CButton_SP_AddCovers", Button<CButton_SP_AddCovers>);
  RegisterControlClass("CButton_SP_AddInserts", Button<CButton_SP_AddInserts>);
  RegisterControlClass("CButton_SP_AddExceptions", Button<CButton_SP_AddExceptions>);
  RegisterControlClass("CButton_SP_Help", Button<CButton_SP_Help>);
  // The covers bitmap uses CActionBitmap itself; the inserts and exceptions bitmaps have classes
  // of their own.
  RegisterControlClass("CActionBitmap_Covers", Plain<CActionBitmap>);
  RegisterControlClass("CActionBitmap_Inserts", Plain<CActionBitmap_Inserts>);
  RegisterControlClass("CActionBitmap_Exceptions", Plain<CActionBitmap_Exceptions>);

  RegisterControlClass("CButton_FaxExeTool", Button<CButton_FaxExeTool>);
  RegisterControlClass("CListBox_ImageType", Plain<CListBox_ImageType>);
}

}  // namespace Kzpf
