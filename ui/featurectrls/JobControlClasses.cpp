#include "JobControlClasses.h"

#include "ControlNames.h"
#include "CtrCreator.h"
#include "DspCreator.h"
#include "DeviceOptionControls.h"
#include "HeaderFooterControls.h"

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

}  // namespace

void RegisterJobControlClasses() {
  RegisterControlClass("CListBox_HFPrintedItems", MakePlain<CListBox_HFPrintedItems>);
  RegisterControlClass("CComboBox_HFFont", MakePlain<CComboBox_HFFont>);
  RegisterControlClass("CCheckBox_HFFontBoldItalic", MakeCheck<CCheckBox_HFFontBoldItalic>);
  RegisterControlClass("CComboBox_HFFontColor", MakePlain<CComboBox_HFFontColor>);

  RegisterControlClass("CListBox_OptionList", MakePlain<CListBox_OptionList>);
  RegisterControlClass("CStaticText_ProductName", MakeText<CStaticText_ProductName>);
  RegisterControlClass("CComboBox_SettingsToChange", MakePlain<CComboBox_SettingsToChange>);
  RegisterControlClass("CButton_DefaultOptions", MakeButton<CButton_DefaultOptions>);
  RegisterControlClass("CButton_GetprinterInfomation", MakeButton<CButton_GetprinterInfomation>);
  RegisterControlClass("CRadioButtons_BiDirectionalCommunication",
                       MakeCheck<CRadioButtons_BiDirectionalCommunication>);
  RegisterControlClass("CEdit_ADCResult", MakePlain<CEdit_ADCResult>);
}

}  // namespace Kzpf
