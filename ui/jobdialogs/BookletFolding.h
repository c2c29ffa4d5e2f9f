// The booklet creation dialog (centre margin unit and width, subsets, the
// booklet finishing) and the folding dialog. One rule of the device guards
// both: a folded and stapled booklet has no more sheets a subset than
// "MaxBookletNumber" allows; a change that would break it brings the count
// down to the maximum (asking first in a "KOVA" driver), and typing more
// sheets switches fold-and-staple off instead.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Controls.h"
#include "CstHandlerOverride.h"
#include "NamedDisplays.h"
#include "UnitTrimControls.h"

namespace Kzpf {

// The number after the last "_" of "MaxBookletNumber" (its leading digits,
// at most nine; 0 when there are none or the feature cannot be read).
int32_t GetMaxBookletNumber(IDataMgr& data);
// "PageLayout" "Booklet", "Divide" "CustomSubsets", "BookletFinishing"
// "FoldAndStaple" and more sheets a subset than the maximum.
bool IsFoldAndStapleBooklet(IDataMgr& data);

// A control whose binding carries a handler of its own kind.
template <typename Base, typename Handler>
class CWithOwnHandler : public Base {
 public:
  using Base::Base;
  bool Init(CToolTip* toolTip) override {
    if (this->HasDspInfo()) return true;
    if (!Base::Init(toolTip)) return false;
    IDataMgr& data = this->GetDataMgr();
    handler_ = std::make_unique<Handler>(data.GetCstHandler(), &data);
    std::string feature;
    data.GetLayoutFeature(this->GetName(), feature);
    this->SetDspInfo(CreateDspInfo(data, feature, handler_.get()));
    return true;
  }

 private:
  std::unique_ptr<Handler> handler_;
};

// The fold-and-staple rule for one change: `feature` to `option` is the
// change the rule looks at.
class CCstHandler_BookletRule : public CCstHandler_Override {
 public:
  CCstHandler_BookletRule(ICstHandler* wrapped, IDataMgr* data, const char* feature, const char* option,
                          bool psOnly, bool askInKova)
      : CCstHandler_Override(wrapped), data_(data), feature_(feature), option_(option), psOnly_(psOnly),
        askInKova_(askInKova) {}
  using CCstHandler_Override::CheckChange;
  bool CheckChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature, const std::string& option,
                   CWhyCstInfo& why, bool clear) override;
  bool ResolveChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                     const std::string& option, CFinalSolutionsInfo& solutions) override;

 protected:
  IDataMgr* Data() const { return data_; }
  bool Applies(const std::string& feature, const std::string& option);

 private:
  IDataMgr* data_;
  const char* feature_;
  const char* option_;
  bool psOnly_;
  bool askInKova_;
};

class CCstHandler_Divide : public CCstHandler_BookletRule {
 public:
  CCstHandler_Divide(ICstHandler* wrapped, IDataMgr* data)
      : CCstHandler_BookletRule(wrapped, data, "Divide", "CustomSubsets", false, true) {}
};

class CCstHandler_BookletFinishing : public CCstHandler_BookletRule {
 public:
  CCstHandler_BookletFinishing(ICstHandler* wrapped, IDataMgr* data)
      : CCstHandler_BookletRule(wrapped, data, "BookletFinishing", "FoldAndStaple", true, false) {}
};

// The bi-fold-and-staple rule, and a group title disabled while both its
// options are.
class CCstHandler_FoldingType : public CCstHandler_BookletRule {
 public:
  CCstHandler_FoldingType(ICstHandler* wrapped, IDataMgr* data)
      : CCstHandler_BookletRule(wrapped, data, "FoldingType", "BiFoldAndStapleMultiple", true, false) {}
  int32_t GetConstraintLevel(const std::string& feature) override;
};

using CRadioButtons_BookletCreationUnits = CUnitControl<CRadioButtons_Units, MakeBookletFinishingUnitsHandler>;
using CStaticText_BookletCreationUnits = CUnitControl<CStaticText_Units, MakeBookletFinishingUnitsTextHandler>;
using CRadioButtons_Divide = CWithOwnHandler<CRadioButtons, CCstHandler_Divide>;
using CRadioButtons_BookletFinishing = CWithOwnHandler<CRadioButtons, CCstHandler_BookletFinishing>;
using CRadioButtons_FoldingType = CWithOwnHandler<CRadioButtons, CCstHandler_FoldingType>;
using CStaticTextTitle_FoldingType = CWithOwnHandler<CStaticTextTitle, CCstHandler_FoldingType>;

// More sheets than a folded and stapled booklet takes switch the folding
// off.
class CEditBox_SheetsPerSubsets : public CEditBox_Value {
 public:
  using CEditBox_Value::CEditBox_Value;
  LRESULT OnKillFocus(CMsgInfo& msg) override;
};

// Tenths of a millimetre shown in millimetres or, in inches, on a tenth of
// an inch step (hundredths shown).
class CSpinEditBox_CenterMarginWidth : public CSpinEditBox_Decimal {
 public:
  CSpinEditBox_CenterMarginWidth(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name)
      : CSpinEditBox_Decimal(ui, data, dialog, name, 1, 10, true) {}
  int32_t ToStored(int32_t shown) const override;
  int32_t ToDisplay(int32_t stored) const override;
};

class CDlgBookletCreation : public CDlgWithOpenFlag {
 public:
  CDlgBookletCreation(CDspSession* session, IDataMgr* data, const std::string& name, bool mayChange)
      : CDlgWithOpenFlag(session, data, name, mayChange, "IsOpenBookletCreationDialog") {}
};

class CDlgFolding : public CDlgWithOpenFlag {
 public:
  CDlgFolding(CDspSession* session, IDataMgr* data, const std::string& name, bool mayChange)
      : CDlgWithOpenFlag(session, data, name, mayChange, "IsOpenFoldingDialog") {}
};

void RegisterBookletFoldingClasses();

}  // namespace Kzpf
