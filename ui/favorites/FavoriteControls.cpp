#include "FavoriteControls.h"

#include "CtrCreator.h"
#include "DataMgr.h"
#include "DxdSingleton.h"
#include "FavoriteDialogs.h"
#include "FavoriteEditDialog.h"
#include "FavoriteSelector.h"
#include "SettingDialogs.h"
#include "FavoriteStore.h"
#include "JobTypeCheck.h"
#include "KzText.h"
#include "ToolTip.h"
#include "UserRegistry.h"

namespace Kzpf {

int32_t CCstHandler_OpenLoadSetting::GetConstraintLevel(const std::string& feature) {
  const HANDLE printer = data_.GetPrinterHandle();
  if (printer != nullptr && CFavoriteRegInfo(printer, GetDriverRegKeyPath(printer)).GetCount() == 0) return 9;
  return CCstHandler_Override::GetConstraintLevel(feature);
}

bool CButton_OpenLoadSetting::Init(CToolTip* toolTip) {
  if (GetDspInfo() != nullptr) return true;
  handler_ = std::make_unique<CCstHandler_OpenLoadSetting>(GetDataMgr().GetCstHandler(), GetDataMgr());
  std::string feature;
  if (!GetDataMgr().GetLayoutFeature(GetName(), feature)) feature.clear();
  SetDspInfo(CreateDspInfo(GetDataMgr(), feature, handler_.get()));
  if (toolTip != nullptr) toolTip->AddTool(GetControlWindow());
  return FinishPaperTabControlInit(*this);
}

bool FinishPaperTabControlInit(CCtrlBase& control) {
  // Below a missing finisher the paper tab's controls move up.
  POINT shift{};
  if (GetLayoutShiftWithoutFinisher(control.GetDataMgr(), shift)) {
    if (control.GetControlWindow() != nullptr) control.MoveByFontUnits(shift, control.GetControlWindow());
    if (control.GetTitleWindow() != nullptr && control.GetTitleWindow() != control.GetControlWindow()) {
      control.MoveByFontUnits(shift, control.GetTitleWindow());
    }
  }
  if (!control.IsAvailable()) {
    control.SetDisplayState(kStateHidden, nullptr);
    return false;
  }
  return true;
}

bool TakeTypedName(CEditComboBox_Favorite& box, std::u16string& cut) {
  const HWND focus = GetFocus();
  const HWND window = box.GetControlWindow();
  if (window == nullptr || focus == nullptr || (focus != window && !IsChild(window, focus))) return false;
  const std::u16string typed = box.GetEditText();
  cut = box.TruncateToMaxBytes(typed);
  if (cut != typed) box.SetEditText(cut);
  return true;
}

bool SetNameOptions(CDspInfo_Select& binding, const WideNames& names, bool onlyWhenChanged) {
  if (onlyWhenChanged) {
    bool same = static_cast<int>(names.size()) == binding.GetOptionCount();
    for (int i = 0; same && i < binding.GetOptionCount(); ++i) {
      same = names[static_cast<size_t>(i)] == binding.GetOptionDisplayName(i);
    }
    if (same) return false;
  }
  binding.ClearOptions();
  for (const std::u16string& name : names) binding.AddOption(std::string(), name, kOptionNormal);
  return true;
}

void RegisterFavoriteControlClasses() {
  RegisterFavoriteDialogClasses();
  RegisterFavoriteEditClasses();
  RegisterSettingDialogClasses();
  RegisterControlClass("CButton_OpenLoadSetting", [](const ControlClassArgs& args) -> std::unique_ptr<CCtrlBase> {
    return std::make_unique<CButton_OpenLoadSetting>(args.ui, args.data, args.dialog, args.name, args.displayName);
  });
  RegisterControlClass("CComboBox_SelectFavoriteName", [](const ControlClassArgs& args) -> std::unique_ptr<CCtrlBase> {
    return std::make_unique<CComboBox_SelectFavoriteName>(args.ui, args.data, args.dialog, args.name);
  });
  RegisterControlClass("CComboBox_SelectFavoriteName_Marlo",
                       [](const ControlClassArgs& args) -> std::unique_ptr<CCtrlBase> {
                         return std::make_unique<CComboBox_SelectFavoriteName_Marlo>(args.ui, args.data, args.dialog,
                                                                                      args.name);
                       });
}

}  // namespace Kzpf
