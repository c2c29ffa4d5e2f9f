// The perfect binding dialogs' cut method and paper size combos with the
// rule that a change of the cut method returns every shift and adjustment
// to its default, the cut and finishing-size-shift pictures, and the two
// small dialogs of the tray selection and the body finishing settings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "BitmapControls.h"
#include "Controls.h"
#include "CstHandlerOverride.h"
#include "DspTab.h"
#include "ListControls.h"

namespace Kzpf {

// The cut index of a cut-method keyword: "OFF" 0, "FACE" and
// "CutMinForeEdge" 1, "FULLBLEED" and "CutMinThreeEdges" 2, any other 0.
int CutIndexOf(const std::string& cutMethod);
// The picture of a binding position (0 left, 1 top, 2 right) and cut index;
// the first of the table for an index outside 0-2.
int32_t CutPictureId(int bindingPosition, int cutIndex);
int32_t FinishingShiftPictureId(int bindingPosition, int cutIndex);

// A change of "CutMethod" (made directly or as a consequence) takes every
// shift and adjustment feature back to its default in the same change.
class CCstHandler_CutMethod : public CCstHandler_Override {
 public:
  CCstHandler_CutMethod(ICstHandler* wrapped, IDataMgr* data) : CCstHandler_Override(wrapped), data_(data) {}
  using CCstHandler_Override::CheckChange;
  bool CheckChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature, const std::string& option,
                   CWhyCstInfo& why, bool clear) override;
  bool ResolveChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                     const std::string& option, CFinalSolutionsInfo& solutions) override;

 private:
  bool IsCutMethodChange(const std::string& feature, const std::string& option);
  IDataMgr* data_;
};

class CComboBox_CutMethod : public CComboBox {
 public:
  using CComboBox::CComboBox;
  bool Init(CToolTip* toolTip) override;

 private:
  std::unique_ptr<CCstHandler_CutMethod> handler_;
};

// The body paper and finishing sizes: the one worked on last is remembered
// in "CenterPaperSize".
class CComboBox_PerfectBindingPaperSize : public CComboBox_CutMethod {
 public:
  using CComboBox_CutMethod::CComboBox_CutMethod;
  LRESULT OnSelChange(CMsgInfo& msg) override;
};

// The perfect binding lengths: one fraction digit of tenths of a
// millimetre, in the unit "PerfectBindingUnits" chooses.
class CSpinEditBox_PerfectBinding : public CSpinEditBox_Decimal {
 public:
  CSpinEditBox_PerfectBinding(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name)
      : CSpinEditBox_Decimal(ui, data, dialog, name, 1, 10, true) {}
  int GetUnit() override;
};

// Sets "FinishingSize" to "SpecifySize" unless it is already, then
// "CenterPaperSize" to "FinishingSize".
void MarkFinishingSizeSpecified(IDataMgr& data);

// The finishing width (`length` false) or length: a chosen size shows its
// dimension; a value the user types or steps makes the size the user's own.
class CSpinEditBox_FinishingSize : public CSpinEditBox_PerfectBinding {
 public:
  CSpinEditBox_FinishingSize(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name, bool length)
      : CSpinEditBox_PerfectBinding(ui, data, dialog, name), length_(length) {}
  LRESULT Update(CMsgInfo& msg) override;
  LRESULT OnKillFocus(CMsgInfo& msg) override;
  LRESULT OnDeltaPos(CMsgInfo& msg) override;

 private:
  bool length_;
};

class CBitmapCtrl_CutMethod : public CBitmapCtrl {
 public:
  using CBitmapCtrl::CBitmapCtrl;
  int32_t GetBitmapID() override;
  bool NeedsRedraw(uint32_t, bool) override { return true; }

 protected:
  // The binding position and the cut index of the current settings.
  void ReadIndices(int& position, int& cut);
};

class CBitmapCtrl_FinishingSizeShift : public CBitmapCtrl_CutMethod {
 public:
  using CBitmapCtrl_CutMethod::CBitmapCtrl_CutMethod;
  int32_t GetBitmapID() override;
};

// A perfect binding length (`value` in tenths of a millimetre, decimal or
// "0x" hexadecimal) with its unit label: millimetres with `digits` fraction
// digits, inches with one more; a minus sign before the absolute value.
// `units` other than "Millimeter" and "Inches": a lone blank.
std::u16string FormatPBLength(const std::string& value, int digits, const std::string& units,
                              const std::u16string& millimetreLabel, const std::u16string& inchLabel);

// The read-only summary of every perfect binding setting: "name: value",
// indented by the option's rank, a conflict icon at rows whose value the
// rules do not allow, grey rows for settings shown disabled.
class CListBox_PB_Summary : public CListBox {
 public:
  using CListBox::CListBox;
  ~CListBox_PB_Summary() override;
  LRESULT OnCommand(CMsgInfo&) override { return 1; }
  void UpdateDisplay(uint32_t flags, bool selectionChanged) override;
  COLORREF SetItemTextColor(DRAWITEMSTRUCT* item) override;
  void DrawItemIcon(DRAWITEMSTRUCT* item) override;
  void DrawItemText(DRAWITEMSTRUCT* item) override;

  // The row of option (feature) `option` of the list's feature.
  std::u16string RowText(const std::string& option);
  // How far a row of `option` is indented.
  int IndentOf(const std::string& option);

 private:
  std::string RowOption(const DRAWITEMSTRUCT* item);
  int widest_ = 0;
  int firstClientWidth_ = 0;
};

// "IsOpenAdvancedTraySelection" is "True" while the dialog exists.
class CDlgAdvancedTraySelection : public CDspDlg {
 public:
  using CDspDlg::CDspDlg;
  ~CDlgAdvancedTraySelection() override;
  INT_PTR OnInitDialog(CMsgInfo& msg) override;
};

// Opened with unsound paper sizes, the perfect binding group goes back to
// its defaults; an apply with a constrained size is refused (message 117);
// the finishing length is never stored shorter than its width.
class CDlgBodyFinishingSettings : public CDspPropPage {
 public:
  using CDspPropPage::CDspPropPage;
  INT_PTR OnInitDialog(CMsgInfo& msg) override;
  INT_PTR OnApply(CMsgInfo& msg) override;
  // The checks of opening and applying, for the page's own window or none.
  void PrepareSettings();
  bool FinishSettings(HWND owner);
};

}  // namespace Kzpf
