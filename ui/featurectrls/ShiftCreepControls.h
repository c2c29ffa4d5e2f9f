// The tab margin shift dialog (templates that fix the shift and its unit,
// a custom shift the user types) and the booklet creep controls (the paper
// type sets the creep amount from the printer's values, the creep margin's
// range ends on values the box can show).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Controls.h"
#include "CstHandlerOverride.h"
#include "UnitTrimControls.h"

namespace Kzpf {

// The shift a template writes and the unit it selects; nothing for a
// custom shift (and no unit for "NoShift").
struct TabShiftTemplate {
  std::optional<int32_t> value;
  const char* unit = nullptr;
};
TabShiftTemplate TabShiftTemplateOf(const std::string& option);
// Writes the template of `option` into "TabMarginShiftValue".
void ApplyTabShiftTemplate(IDataMgr& data, const std::string& option);

// Shown disabled unless "TabMarginShift" is "Custom".
std::unique_ptr<CCstHandler_UnitRule> MakeTabMarginShiftHandler(IDataMgr& data);
template <typename Base>
using CTabShiftControl = CUnitControl<Base, MakeTabMarginShiftHandler>;

class CComboBox_TabMarginShift : public CComboBox {
 public:
  using CComboBox::CComboBox;
  LRESULT OnSelChange(CMsgInfo& msg) override;
};

class CSpinEditBox_TabMarginShiftValue : public CTabShiftControl<CSpinEditBox_Decimal> {
 public:
  using CTabShiftControl<CSpinEditBox_Decimal>::CUnitControl;
  LRESULT Update(CMsgInfo& msg) override;
};

// A template selects its unit among the buttons and applies it.
class CRadioButtons_TabMarginShiftUnits : public CTabShiftControl<CRadioButtons_Units> {
 public:
  using CTabShiftControl<CRadioButtons_Units>::CUnitControl;
  uint32_t GetChangeFlags() override;
};

using CStaticText_TabMarginShiftUnitsText = CTabShiftControl<CStaticText_Units>;

// Shown disabled while "Creep" is "Off".
std::unique_ptr<CCstHandler_UnitRule> MakeCreepSettingUnitsHandler(IDataMgr& data);
using CRadioButtons_CreepSettingUnits = CUnitControl<CRadioButtons_Units, MakeCreepSettingUnitsHandler>;

// The paper type writes the printer's creep amount for it into "CreepSize".
class CComboBox_CreepPaperType : public CComboBox {
 public:
  using CComboBox::CComboBox;
  bool Init(CToolTip* toolTip) override;
  void Refresh() override;
  LRESULT OnSelChange(CMsgInfo& msg) override;

 private:
  void ApplyPaperType();
  std::optional<int> normal_;
  std::optional<int> thick_;
};

// `value` rounded away from zero to the `shownDigits` a box of `scale`
// shows, so that a range ends on a value the box can show.
int32_t RoundRangeEnd(int32_t value, int32_t scale, int shownDigits);

class CSpinEditBox_CreepMarginSize : public CSpinEditBox_Decimal {
 public:
  using CSpinEditBox_Decimal::CSpinEditBox_Decimal;
  void GetValueRange(int32_t& maximum, int32_t& minimum) const override;
};

}  // namespace Kzpf
