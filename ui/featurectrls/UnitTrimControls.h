// The unit controls of the print-position and booklet finishing dialogs,
// which are usable only while their setting is in effect, the print-position
// defaults button, and booklet trimming: the trim width shown as its
// complement against half the long edge of the booklet's paper, the range
// and trimming-size texts, and the trimmer and square-fold dialog.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Controls.h"
#include "CstHandlerOverride.h"
#include "DspInfo.h"
#include "NamedDisplays.h"
#include "PaperTexts.h"  // GetBookletTrimWidth

namespace Kzpf {

// A text of the model's data with its numbered inserts %1 to %9 replaced by
// `inserts` ("%%" is one "%"; any other "%" stays as it is), at most
// `maxChars` long: the text is never a format, whatever it holds.
std::u16string SubstituteNumberedInserts(const std::u16string& text, const std::vector<std::u16string>& inserts,
                                         size_t maxChars);

// A unit control's own rule: `level` while the feature reads `value`
// (`whenEqual`) or anything else (!`whenEqual`); otherwise, and when the
// feature cannot be read, the wrapped level.
class CCstHandler_UnitRule : public CCstHandler_Override {
 public:
  CCstHandler_UnitRule(ICstHandler* wrapped, IDataMgr* data, const char* feature, const char* value, bool whenEqual,
                       int32_t level)
      : CCstHandler_Override(wrapped), data_(data), feature_(feature), value_(value), whenEqual_(whenEqual),
        level_(level) {}
  int32_t GetConstraintLevel(const std::string& feature) override;

 private:
  IDataMgr* data_;
  const char* feature_;
  const char* value_;
  bool whenEqual_;
  int32_t level_;
};

// Hidden while "PrintPosition" is "NotAdjust".
std::unique_ptr<CCstHandler_UnitRule> MakePrintPositionUnitsHandler(IDataMgr& data);
// Shown disabled while "PageLayout" is not "Booklet".
std::unique_ptr<CCstHandler_UnitRule> MakeBookletFinishingUnitsHandler(IDataMgr& data);
// Shown disabled while "CenterMargin" is "Off".
std::unique_ptr<CCstHandler_UnitRule> MakeBookletFinishingUnitsTextHandler(IDataMgr& data);

// A unit control whose binding carries the handler `make` builds.
template <typename Base, std::unique_ptr<CCstHandler_UnitRule> (*Make)(IDataMgr&)>
class CUnitControl : public Base {
 public:
  using Base::Base;
  bool Init(CToolTip* toolTip) override {
    if (this->HasDspInfo()) return true;
    if (!Base::Init(toolTip)) return false;
    IDataMgr& data = this->GetDataMgr();
    handler_ = Make(data);
    std::string feature;
    data.GetLayoutFeature(this->GetName(), feature);
    this->SetDspInfo(CreateDspInfo(data, feature, handler_.get()));
    return true;
  }

 private:
  std::unique_ptr<CCstHandler_UnitRule> handler_;
};

using CRadioButtons_PrintPositionUnits = CUnitControl<CRadioButtons_Units, MakePrintPositionUnitsHandler>;
using CStaticText_PrintPositionUnits = CUnitControl<CStaticText_Units, MakePrintPositionUnitsHandler>;
using CRadioButtons_BookletFinishingUnits = CUnitControl<CRadioButtons_Units, MakeBookletFinishingUnitsHandler>;
using CStaticText_BookletFinishingUnits = CUnitControl<CStaticText_Units, MakeBookletFinishingUnitsTextHandler>;

// Resets the print-position group, its picture setting left as it is.
class CButton_PrintPosition_Default : public CButton {
 public:
  using CButton::CButton;
  bool ExecuteDefault() override;
};

// ---- Booklet trimming -------------------------------------------------------------


class CDspInfo_TrimWidth : public CDspInfo_Value {
 public:
  using CDspInfo_Value::CDspInfo_Value;
  bool SyncSelection() override;
  bool ApplySelection() override;
  int32_t GetMaxValue() const override;
  int32_t GetMinValue() const override;
};

class CCheckBox_TrimWidth : public CCheckBox {
 public:
  using CCheckBox::CCheckBox;
  LRESULT OnCommand(CMsgInfo& msg) override;
};

class CSpinEditBox_TrimWidth : public CSpinEditBox_Decimal {
 public:
  CSpinEditBox_TrimWidth(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name)
      : CSpinEditBox_Decimal(ui, data, dialog, name, 1, 10, true) {}
  bool Init(CToolTip* toolTip) override;
  // The range message with the label cut before its first "%s" and line.
  void ShowRangeError() override;
};

// "%d.%1d" (millimetres) or "%d.%02d" (inches) of |v|, the user's separator.
std::u16string FormatTrimValue(IDataMgr& data, int32_t value);

class CStaticText_DisplayTrimWidth : public CStaticText {
 public:
  CStaticText_DisplayTrimWidth(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name)
      : CStaticText(ui, data, dialog, name, "", kTextKindNone) {}
  bool Init(CToolTip* toolTip) override;
  LRESULT Update(CMsgInfo& msg) override;
  const std::u16string& Text() const { return text_; }

 private:
  std::u16string text_;
};

class CStaticText_TrimmingSize : public CStaticText {
 public:
  CStaticText_TrimmingSize(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name)
      : CStaticText(ui, data, dialog, name, "", kTextKindNone) {}
  LRESULT Update(CMsgInfo& msg) override;
};

class CDlgTrimmerSquareFold : public CDlgWithOpenFlag {
 public:
  CDlgTrimmerSquareFold(CDspSession* session, IDataMgr* data, const std::string& name, bool mayChange)
      : CDlgWithOpenFlag(session, data, name, mayChange, "IsOpenTrimmerSquareFoldDialog") {}
  // Keeps the long edge the conversion uses while trimming is on.
  INT_PTR OnOK(CMsgInfo& msg) override;
};

void RegisterUnitTrimClasses();

}  // namespace Kzpf
