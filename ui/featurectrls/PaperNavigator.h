// The paper navigator: a three-step wizard that leads the user through
// what to print on (envelope, postcard, other), the paper size and type and
// the tray, and shows guidance on its last step. Its state lives in pseudo
// settings ("MFNaviStatus" "page0" ... "page3", "MFNaviPaperSize",
// "MFNaviPaperType", "MFNaviSourceTray", "MFNaviObjectType",
// "MFNaviGuidance"), so the layout and the description's rules show and
// restrict each step's controls; Finish copies the choices into the real
// paper settings, Cancel copies nothing.
#pragma once

#include <string>

#include "BitmapControls.h"
#include "Controls.h"
#include "DspTab.h"

namespace Kzpf {

class CDlgMFNavi : public CDspDlg {
 public:
  using CDspDlg::CDspDlg;
  INT_PTR OnInitDialog(CMsgInfo& msg) override;
  INT_PTR OnOK(CMsgInfo& msg) override;
  INT_PTR OnCancel(CMsgInfo& msg) override;
  bool IsToolTipEnabled() override { return true; }
};

class CButton_MFNaviBack : public CButton {
 public:
  using CButton::CButton;
  LRESULT OnCommand(CMsgInfo& msg) override;
  // A disabled Back button passes its focus on.
  void Refresh() override;
};

class CButton_MFNaviNext : public CButton {
 public:
  using CButton::CButton;
  LRESULT OnCommand(CMsgInfo& msg) override;
};

// "Finish" (string 31196): shown and enabled on the last step only.
class CButton_MFNaviOk : public CButton {
 public:
  using CButton::CButton;
  LRESULT InitControl(CMsgInfo& msg) override;
  LRESULT Update(CMsgInfo& msg) override;
  std::u16string GetDisplayText() override;
};

class CRadioButtons_ObjectType : public CRadioButtons {
 public:
  using CRadioButtons::CRadioButtons;
  LRESULT OnCommand(CMsgInfo& msg) override;
};

class CBitmapCtrl_ObjectType : public CBitmapCtrl {
 public:
  using CBitmapCtrl::CBitmapCtrl;
  LRESULT Update(CMsgInfo& msg) override;
};

class CBitmapCtrl_GuidanceBitmap : public CBitmapCtrl {
 public:
  using CBitmapCtrl::CBitmapCtrl;
  LRESULT Update(CMsgInfo& msg) override;
};

class CBitmapCtrl_StatusStep : public CBitmapCtrl {
 public:
  CBitmapCtrl_StatusStep(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name);
  LRESULT Update(CMsgInfo& msg) override;
};

// A step's name (strings 31117-31119), centred upright in its field.
class CStaticText_StatusStep : public CStaticText {
 public:
  CStaticText_StatusStep(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name,
                         const std::string& ownerName, int textKind);
  LRESULT InitControl(CMsgInfo& msg) override;
  LRESULT Update(CMsgInfo& msg) override;
  LRESULT OnCtlColorStatic(CMsgInfo& msg) override;

 private:
  std::u16string text_;
};

// The step's explanation (item 31109: strings 31114-31116 by step).
class CStaticText_StatusText : public CStaticText {
 public:
  using CStaticText::CStaticText;
  ~CStaticText_StatusText() override;
  LRESULT InitControl(CMsgInfo& msg) override;
  LRESULT Update(CMsgInfo& msg) override;
  LRESULT OnCtlColorStatic(CMsgInfo& msg) override;

 protected:
  HBRUSH brush_ = nullptr;
};

// The guidance of the last step (item 31163: the chosen guidance's name);
// hidden on the other steps.
class CStaticText_GuidanceText : public CStaticText_StatusText {
 public:
  using CStaticText_StatusText::CStaticText_StatusText;
  LRESULT InitControl(CMsgInfo& msg) override;
  LRESULT Update(CMsgInfo& msg) override;
};

// The object a paper and paper type call for.
std::string ObjectTypeOf(IDataMgr& data, const std::string& paper, const std::string& paperType, bool* viaRules);
// Moves the control down by half its spare height and makes it that much
// shorter, so its wrapped text sits in the middle.
void CenterTextVertically(HWND dialog, int id);

}  // namespace Kzpf
