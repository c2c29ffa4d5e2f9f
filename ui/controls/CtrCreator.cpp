#include "CtrCreator.h"

#include <functional>

#include "Controls.h"
#include "DataMgr.h"
#include "Menu.h"
#include "ControlUIState.h"

namespace Kzpf {
namespace {

// The level at which a bound control is hidden: no control, no menu item.
constexpr int32_t kHiddenLevel = 10;

struct NamedControl {
  const char* name;
  std::function<std::unique_ptr<CCtrlBase>(CControlUIState&, IDataMgr&, HWND, const std::string& name,
                                           const std::string& displayName)>
      make;
};

template <typename T>
std::unique_ptr<CCtrlBase> Units(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name,
                                 const std::string& displayName) {
  return std::make_unique<T>(ui, data, dialog, name, displayName, kTextKindNone);
}

std::unique_ptr<CCtrlBase> UnitsGroup(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name,
                                      const std::string&) {
  return std::make_unique<CRadioButtons_Units>(ui, data, dialog, name, kTextKindColon);
}

// A decimal spin box: fraction digits, scale (stored / shown), whether the
// shown unit follows "Units".
template <int Digits, int32_t Scale, bool Convert>
std::unique_ptr<CCtrlBase> Decimal(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name,
                                   const std::string&) {
  return std::make_unique<CSpinEditBox_Decimal>(ui, data, dialog, name, Digits, Scale, Convert);
}

std::unique_ptr<CCtrlBase> SingleByteText(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name,
                                          const std::string&) {
  return std::make_unique<CEditBoxSBCS>(ui, data, dialog, name);
}

std::unique_ptr<CCtrlBase> Integer(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name,
                                   const std::string&) {
  return std::make_unique<CEditBox_Value>(ui, data, dialog, name, 1);
}

// The names of the layouts whose class is one of this library's own; the
// framework's names come first (IDisplayServices), the classes of the
// per-feature dialogs with those dialogs.
const NamedControl kNamedControls[] = {
    {"TXT_D014_UnitTrimWidth", Units<CStaticText_Units>},
    {"TXT_D028_MarginShiftSide1_Units", Units<CStaticText_Units>},
    {"TXT_D028_MarginShiftSide2_Units", Units<CStaticText_Units>},
    {"TXT_D034_UNITCUSTOMPAGEWIDTH", Units<CStaticText_Units>},
    {"TXT_D034_UNITCUSTOMPAGELENGTH", Units<CStaticText_Units>},
    {"TXT_D040_CustomPageWidth_Unit", Units<CStaticText_Units>},
    {"TXT_D040_CustomPageWidth_Unit2nd", Units<CStaticText_Units>},
    {"TXT_D040_CustomPageLength_Unit", Units<CStaticText_Units>},
    {"TXT_D052_UNITCUSTOMFORMWIDTH", Units<CStaticText_Units>},
    {"TXT_D052_UNITCUSTOMFORMLENGTH", Units<CStaticText_Units>},
    {"TXT_D059_UnitTrimWidth", Units<CStaticText_Units>},
    {"TXT_D061_UnitTrimWidth", Units<CStaticText_Units>},
    {"TXT_D071_UnitMargins_Left", Units<CStaticText_Units>},
    {"TXT_D071_UnitMargins_Right", Units<CStaticText_Units>},
    {"TXT_D071_UnitMargins_Top", Units<CStaticText_Units>},
    {"TXT_D071_UnitMargins_Bottom", Units<CStaticText_Units>},
    {"RBN_D034_CustomPageUnits", UnitsGroup},
    {"RBN_D052_CustomFormUnits", UnitsGroup},
    {"SPN_D016_CenterMarginWidth", Decimal<0, 10, true>},
    {"SPN_D024_LeftRightShift", Decimal<1, 10, true>},
    {"SPN_D024_UpDownShift", Decimal<1, 10, true>},
    {"SPN_D025_CenterMarginWidth", Decimal<0, 10, true>},
    {"SPN_D026_wmHorizontal", Decimal<0, 10, true>},
    {"SPN_D026_wmVertical", Decimal<0, 10, true>},
    {"SPN_D028_MarginShiftSide1", Decimal<0, 10, true>},
    {"SPN_D028_MarginShiftSide2", Decimal<0, 10, true>},
    {"SPN_D034_CustomPageWidth", Decimal<1, 10, true>},
    {"SPN_D034_CustomPageLength", Decimal<1, 10, true>},
    {"SPN_D040_CustomPageWidth", Decimal<1, 10, true>},
    {"SPN_D040_CustomPageWidth2nd", Decimal<1, 10, true>},
    {"SPN_D040_CustomPageLength", Decimal<1, 10, true>},
    {"SPN_D040_CustomPageLength2nd", Decimal<1, 10, true>},
    {"SPN_D061_CenterMarginWidth", Decimal<0, 10, true>},
    {"SPN_D074_ScaleVertical", Decimal<2, 100, false>},
    {"SPN_D074_ScaleHorizontal", Decimal<2, 100, false>},
    {"SPN_D078_CreepSize", Decimal<2, 100, true>},
    {"SPN_D078_CreepMarginSize", Decimal<0, 10, true>},
    {"EDT_D001_AccountID", SingleByteText},
    {"EDT_D005_MailboxPassword", SingleByteText},
    {"EDT_D016_SheetsPerSubsets", Integer},
    {"EDT_D025_SheetsPerSubsets", Integer},
    {"EDT_D005_MailboxNumber", Integer},
    {"EDT_T005_AppZoomValue", Integer},
    {"TXT_D010_MixPageSize",
     [](CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name, const std::string& displayName) {
       return std::unique_ptr<CCtrlBase>(
           std::make_unique<CStaticText>(ui, data, dialog, name, displayName, kTextKindColon));
     }},
    {"BTN_T006_Watermark",
     [](CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name, const std::string&) {
       return std::unique_ptr<CCtrlBase>(std::make_unique<CButtonSummary>(
           ui, data, dialog, name, "TAB_T006_LayoutWatermark", "EDT_T006_Watermark"));
     }},
    {"BTN_T016_OpenStapleOrPunch",
     [](CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name, const std::string& displayName) {
       return std::unique_ptr<CCtrlBase>(std::make_unique<CButton_DOT>(ui, data, dialog, name, displayName));
     }},
};

}  // namespace

std::unique_ptr<CCtrlBase> CCtrCreator::CreateControl(const std::string& name, HWND dialog,
                                                      const std::string& displayName, void* context) {
  if (std::unique_ptr<CCtrlBase> named = CreateNamedControl(name, dialog, displayName, context)) return named;
  return CreateDefaultControl(name, dialog, displayName);
}

std::unique_ptr<CCtrlBase> CCtrCreator::CreateNamedControl(const std::string& name, HWND dialog,
                                                           const std::string& displayName, void* context) {
  if (IDisplayServices* services = ui_.GetServices()) {
    if (std::unique_ptr<CCtrlBase> made = services->MakeNamedControl(data_, dialog, name, displayName, context)) {
      return made;
    }
  }
  for (const NamedControl& entry : kNamedControls) {
    if (name != entry.name) continue;
    if (std::unique_ptr<CCtrlBase> made = entry.make(ui_, data_, dialog, name, displayName)) return made;
  }
  return nullptr;
}

std::unique_ptr<CCtrlBase> CCtrCreator::CreateEditBoxByInputType(const std::string& name, HWND dialog) {
  std::string feature;
  if (!data_.GetLayoutFeature(name, feature)) feature.clear();
  StringVector inputType;
  if (FAILED(data_.GetFeatureAttribute(feature, "*InputType:", inputType)) || inputType.empty()) return nullptr;
  if (inputType.front() == "Text") return std::make_unique<CEditBox>(ui_, data_, dialog, name);
  if (inputType.front() == "Integer") return std::make_unique<CEditBox_Value>(ui_, data_, dialog, name, 1);
  return nullptr;
}

std::unique_ptr<CCtrlBase> CCtrCreator::CreateDefaultControl(const std::string& name, HWND dialog,
                                                             const std::string& displayName) {
  switch (data_.GetLayoutTypeID(name)) {
    case kLayoutStaticText:
      return std::make_unique<CStaticText>(ui_, data_, dialog, name, displayName, kTextKindNone);
    case kLayoutStaticTextWithGroup:
      return std::make_unique<CStaticTextWithGroup>(ui_, data_, dialog, name, displayName, kTextKindNone);
    case kLayoutStaticTextTitle:
      return std::make_unique<CStaticTextTitle>(ui_, data_, dialog, name, displayName, kTextKindColon);
    case kLayoutStaticTextDescription:
      return std::make_unique<CStaticTextDescription>(ui_, data_, dialog, name, displayName, kTextKindNone);
    case kLayoutComboBox:
      return std::make_unique<CComboBox>(ui_, data_, dialog, name);
    case kLayoutIconicComboBox:
      return std::make_unique<CIconicComboBox>(ui_, data_, dialog, name);
    case kLayoutEditBox:
      return CreateEditBoxByInputType(name, dialog);
    case kLayoutEditComboBox:
      return std::make_unique<CEditComboBox>(ui_, data_, dialog, name);
    case kLayoutPushButton:
      return std::make_unique<CButton>(ui_, data_, dialog, name, displayName);
    case kLayoutRadioButtons:
      return std::make_unique<CRadioButtons>(ui_, data_, dialog, name, kTextKindColon);
    case kLayoutRadioButtonsWithGroup:
      return std::make_unique<CRadioButtons_withGroupBox>(ui_, data_, dialog, name, kTextKindNone);
    case kLayoutCheckBox:
      return std::make_unique<CCheckBox>(ui_, data_, dialog, name, kTextKindNone);
    case kLayoutSpinEditBox:
      return std::make_unique<CSpinEditBox>(ui_, data_, dialog, name);
    case kLayoutStaticControl:
      return std::make_unique<CStaticControl>(ui_, data_, dialog, name, kTextKindColon);
    default:
      // List boxes, pictures, icons, time and slider controls and trees come
      // with their own classes; without them the item stays as the template
      // made it.
      return nullptr;
  }
}

std::unique_ptr<CMenuEntry> CCtrCreator::CreateMenuEntry(HWND owner, DWORD layoutType, const std::string& name,
                                                         WORD firstCommandId) {
  std::unique_ptr<CMenuEntry> entry = CreateNamedMenuEntry(owner, layoutType, name, firstCommandId);
  if (entry == nullptr) entry = CreateDefaultMenuEntry(owner, layoutType, name, firstCommandId);
  if (entry != nullptr) entry->Build();
  return entry;
}

std::unique_ptr<CMenuEntry> CCtrCreator::CreateNamedMenuEntry(HWND owner, DWORD layoutType, const std::string& name,
                                                              WORD firstCommandId) {
  if (layoutType == kLayoutMenuItem) {
    std::string feature;
    if (!data_.GetLayoutFeature(name, feature)) feature.clear();
    if (data_.GetConstraintLevel(feature) == kHiddenLevel) return nullptr;
  } else if (layoutType != kLayoutMenu) {
    return nullptr;
  }
  IDisplayServices* services = ui_.GetServices();
  return services != nullptr ? services->MakeNamedMenuEntry(data_, owner, layoutType, name, firstCommandId) : nullptr;
}

std::unique_ptr<CMenuEntry> CCtrCreator::CreateDefaultMenuEntry(HWND owner, DWORD layoutType,
                                                                const std::string& name, WORD firstCommandId) {
  switch (layoutType) {
    case kLayoutMenu:
      return std::make_unique<CMenu>(ui_, data_, owner, name, firstCommandId);
    case kLayoutMenuSeparator:
      return std::make_unique<CMenuSeparator>(ui_, data_, owner, name, firstCommandId);
    case kLayoutMenuItem: {
      std::string feature;
      if (!data_.GetLayoutFeature(name, feature)) feature.clear();
      if (data_.GetConstraintLevel(feature) == kHiddenLevel) return nullptr;
      StringVector action;
      if (SUCCEEDED(data_.GetFeatureAttribute(feature, "*Action:", action))) {
        return std::make_unique<CMenuAction>(ui_, data_, owner, name, firstCommandId);
      }
      return std::make_unique<CMenuItems>(ui_, data_, owner, name, firstCommandId);
    }
    default:
      return nullptr;
  }
}

}  // namespace Kzpf
