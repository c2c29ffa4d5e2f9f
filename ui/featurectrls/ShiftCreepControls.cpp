#include "ShiftCreepControls.h"

#include "DataMgr.h"
#include "MailboxControls.h"

namespace Kzpf {
namespace {

constexpr int32_t kTemplateShift = 127;  // 12.7 mm

int DecimalPlaces(int32_t scale) {
  int places = 0;
  while (scale >= 10) {
    scale /= 10;
    ++places;
  }
  return places;
}

// The option index of `keyword` among the binding's options; none when
// it has no such option.
int IndexOf(CDspInfo& binding, const char* keyword) {
  for (int i = 0; i < binding.GetOptionCount(); ++i) {
    if (binding.GetOptionName(i) == keyword) return i;
  }
  return kNoSelection;
}

}  // namespace

// ---- Tab margin shift -----------------------------------------------------------------

TabShiftTemplate TabShiftTemplateOf(const std::string& option) {
  if (option == "LetterTemplate") return {kTemplateShift, "Inches"};
  if (option == "A4Template") return {kTemplateShift, "Millimeter"};
  if (option == "NoShift") return {0, nullptr};
  return {};
}

void ApplyTabShiftTemplate(IDataMgr& data, const std::string& option) {
  const TabShiftTemplate rule = TabShiftTemplateOf(option);
  if (rule.value) data.SetValue(std::string("TabMarginShiftValue"), *rule.value);
}

std::unique_ptr<CCstHandler_UnitRule> MakeTabMarginShiftHandler(IDataMgr& data) {
  return std::make_unique<CCstHandler_UnitRule>(data.GetCstHandler(), &data, "TabMarginShift", "Custom", false, 9);
}

LRESULT CComboBox_TabMarginShift::OnSelChange(CMsgInfo& msg) {
  CDspInfo* binding = GetDspInfo();
  if (binding != nullptr && GetControlWindow() != nullptr) {
    const int position = static_cast<int>(SendMessageW(GetControlWindow(), CB_GETCURSEL, 0, 0));
    const int option = binding->VisibleIndexToIndex(position);
    const int previous = binding->GetSelectedIndex();
    // Choosing the template that is chosen already writes its shift again.
    if (option != kNoSelection && (binding->SelectItem(GetDialogWindow(), position) || option == previous)) {
      RunItemAction(option);
      ApplyTabShiftTemplate(GetDataMgr(), binding->GetOptionName(option));
    }
  }
  msg.PostRefresh();
  return 1;
}

LRESULT CSpinEditBox_TabMarginShiftValue::Update(CMsgInfo& msg) {
  ApplyTabShiftTemplate(GetDataMgr(), ReadValue(GetDataMgr(), "TabMarginShift"));
  return CTabShiftControl<CSpinEditBox_Decimal>::Update(msg);
}

uint32_t CRadioButtons_TabMarginShiftUnits::GetChangeFlags() {
  uint32_t flags = CTabShiftControl<CRadioButtons_Units>::GetChangeFlags();
  const TabShiftTemplate rule = TabShiftTemplateOf(ReadValue(GetDataMgr(), "TabMarginShift"));
  CDspInfo* binding = GetDspInfo();
  if (rule.unit != nullptr && binding != nullptr) {
    const int index = IndexOf(*binding, rule.unit);
    if (index != kNoSelection && binding->SetSelectedIndex(index)) {
      binding->ApplySelection();
      flags |= kChangedState;
    }
  }
  return flags;
}

// ---- Creep ------------------------------------------------------------------------------

std::unique_ptr<CCstHandler_UnitRule> MakeCreepSettingUnitsHandler(IDataMgr& data) {
  return std::make_unique<CCstHandler_UnitRule>(data.GetCstHandler(), &data, "Creep", "Off", true, 9);
}

bool CComboBox_CreepPaperType::Init(CToolTip* toolTip) {
  if (!normal_ && !thick_) {
    int value = 0;
    if (SUCCEEDED(GetDataMgr().GetValue(std::string("NormalPaperCreepSize"), value))) normal_ = value;
    if (SUCCEEDED(GetDataMgr().GetValue(std::string("ThickPaperCreepSize"), value))) thick_ = value;
  }
  return CComboBox::Init(toolTip);
}

void CComboBox_CreepPaperType::ApplyPaperType() {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr) return;
  const std::string type = binding->GetOptionName(binding->GetSelectedIndex());
  if (type == "Normal" && normal_) GetDataMgr().SetValue(std::string("CreepSize"), *normal_);
  if (type == "Thick" && thick_) GetDataMgr().SetValue(std::string("CreepSize"), *thick_);
}

void CComboBox_CreepPaperType::Refresh() {
  ApplyPaperType();
  CComboBox::Refresh();
}

LRESULT CComboBox_CreepPaperType::OnSelChange(CMsgInfo& msg) {
  const LRESULT result = CComboBox::OnSelChange(msg);
  ApplyPaperType();
  return result;
}

int32_t RoundRangeEnd(int32_t value, int32_t scale, int shownDigits) {
  const int places = DecimalPlaces(scale);
  if (value == 0 || places <= shownDigits) return value;
  int32_t half = 5;
  for (int i = 0; i < places - shownDigits - 1; ++i) half *= 10;
  return value > 0 ? value + half : value - half;
}

void CSpinEditBox_CreepMarginSize::GetValueRange(int32_t& maximum, int32_t& minimum) const {
  CSpinEditBox_Decimal::GetValueRange(maximum, minimum);
  const int32_t scale = GetUnitScale();
  const int digits = GetDecimalDigits();
  maximum = RoundRangeEnd(maximum, scale, digits);
  minimum = RoundRangeEnd(minimum, scale, digits);
}

}  // namespace Kzpf
