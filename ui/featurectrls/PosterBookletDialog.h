// The poster and booklet dialog: normal layout, poster or booklet, the
// poster size, the booklet's centre margin, trimming and subsets. Its
// page-layout buttons and poster size run through the poster rules; the
// sheets per subset ask before a fold-and-staple booklet takes more sheets
// than the finisher folds.
#pragma once

#include <memory>
#include <string>

#include "Controls.h"
#include "NamedDisplays.h"
#include "PosterChecker.h"

namespace Kzpf {

// Marked open ("IsOpenPosterBookletDialog") from its initialisation until
// it goes; tool tips always on.
class CDlgPosterBooklet : public CDlgWithOpenFlag {
 public:
  CDlgPosterBooklet(CDspSession* session, IDataMgr* data, const std::string& name, bool mayChange)
      : CDlgWithOpenFlag(session, data, name, mayChange, "IsOpenPosterBookletDialog") {}
  bool IsToolTipEnabled() override { return true; }
};

// "CenterMarginInfo"'s name with the most sheets of "MaxBookletNumber" in
// its "%s"; empty when that setting cannot be read.
class CStaticText_CenterMarginInfo : public CStaticText {
 public:
  using CStaticText::CStaticText;
  LRESULT Update(CMsgInfo& msg) override;
};
std::u16string CenterMarginInfoText(IDataMgr& data);

class CRadioButtons_PageLayoutKOVA : public CRadioButtons {
 public:
  using CRadioButtons::CRadioButtons;
  bool Init(CToolTip* toolTip) override;

 private:
  std::unique_ptr<CCstHandler_Poster> handler_;
};

class CSpinEditBox_SheetsPerSubsets : public CSpinEditBox {
 public:
  using CSpinEditBox::CSpinEditBox;
  // Yes: booklet finishing and folding go off; No: the number before.
  LRESULT OnKillFocus(CMsgInfo& msg) override;
};

// A fold-and-staple booklet in custom subsets of more sheets than the
// number after the last "_" of the "MaxBookletNumber" option allows.
bool IsFoldAndStapleBookletOverMaximum(IDataMgr& data);

}  // namespace Kzpf
