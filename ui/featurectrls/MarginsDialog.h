// The margins dialog: a list of the margin entries (six paper sizes with
// margins of their own, and the row of every other size), the paper size of
// the selected entry and its four margins. The stored margins are relative
// to the portrait paper; in landscape the edits show and write the sides the
// paper has turned to. One paper size belongs to at most one entry, and an
// entry's margins go back to their defaults when its paper size changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Controls.h"
#include "CstHandlerOverride.h"
#include "DspInfo.h"
#include "ListControls.h"

namespace Kzpf {

class CPaperInfo;

// The entry prefix ("MarginsEntry4") of one of the six watched paper-size
// features ("MarginsEntry4_PaperSize"); empty for any other name, so that
// "MarginsEntry12_PaperSize" is never taken for entry 1.
std::string MarginsEntryPrefix(const std::string& feature);
// The feature a margin edit writes in the orientation: in portrait the name
// itself; otherwise left -> bottom, right -> top, top -> left, bottom ->
// right, for the side word that ends the name.
std::string MarginFeatureForOrientation(const std::string& feature, const std::string& orientation);

class CDspInfo_Margins : public CDspInfo_Value {
 public:
  using CDspInfo_Value::CDspInfo_Value;
  // Binds the side the orientation turns the requested one to.
  bool SetFeature(const std::string& keyword) override;
  // The display name of the side the layout gave the edit.
  const std::u16string& GetDisplayName() const override;

 private:
  std::string requested_;
  mutable std::u16string displayName_;
};

class CCstHandler_PrintMarginsPaperSize : public CCstHandler_Override {
 public:
  CCstHandler_PrintMarginsPaperSize(ICstHandler* wrapped, IDataMgr* data) : CCstHandler_Override(wrapped), data_(data) {}
  // The paper sizes other entries use are not offered.
  bool GetConstrainedOptions(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                             CCstOptionsInfo& options) override;
  using CCstHandler_Override::CheckChange;
  bool CheckChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature, const std::string& option,
                   CWhyCstInfo& why, bool clear) override;
  // A new paper size brings the entry's default margins (those the model
  // has; a side without a default is left as it is).
  bool ResolveChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                     const std::string& option, CFinalSolutionsInfo& solutions) override;

 private:
  bool IsChanging(const std::string& feature, const std::string& option);
  IDataMgr* data_;
};

class CComboBox_MarginsPaperSize : public CComboBox {
 public:
  using CComboBox::CComboBox;
  bool Init(CToolTip* toolTip) override;
  LRESULT OnSelChange(CMsgInfo& msg) override;

 private:
  std::unique_ptr<CCstHandler_PrintMarginsPaperSize> handler_;
};

class CListBox_MarginsEntry : public CListBox {
 public:
  using CListBox::CListBox;
  LRESULT Update(CMsgInfo& msg) override;
  LRESULT OnDrawItem(DRAWITEMSTRUCT* item) override;
  // The text of a row: the entry's paper, "Not Defined", or the row of
  // every other size.
  std::u16string RowText(const std::string& option);
};

// The sides a margin edit compares: which layout controls hold its own and
// its opposite margin in each orientation, and which unprintable margin of
// the paper it shows while the user's margins are off.
enum class MarginSide { kLeft, kRight, kTop, kBottom };

class CSpinEditBox_PrintMargins : public CSpinEditBox_Decimal {
 public:
  CSpinEditBox_PrintMargins(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name, MarginSide side,
                            const char* orientationWord)
      : CSpinEditBox_Decimal(ui, data, dialog, name, 1, 10, true), side_(side), orientationWord_(orientationWord) {}

  bool Init(CToolTip* toolTip) override;
  void Refresh() override;
  bool Validate(CMsgInfo& msg) override;
  LRESULT OnDeltaPos(CMsgInfo& msg) override;
  LRESULT OnKillFocus(CMsgInfo& msg) override;
  void SetValueText(int32_t shown) override;

  // The selected entry's paper, null without one.
  std::unique_ptr<CPaperInfo> GetEntryPaperInfo();
  // Tenths of a millimetre (hundredths of an inch in inches).
  int32_t GetHardwareMargin();
  int32_t GetMarginPairSum();
  int32_t GetStoredMargin();
  int32_t GetPaperExtent(const CPaperInfo& paper);
  bool IsMarginPairTooLarge();

 private:
  bool Landscape() const;
  bool OrientationMatches();
  int32_t StoredOf(const char* control);
  void ShowTooLarge();

  MarginSide side_;
  std::string orientationWord_;
};

class CSpinEditBox_MarginLeft : public CSpinEditBox_PrintMargins {
 public:
  CSpinEditBox_MarginLeft(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name)
      : CSpinEditBox_PrintMargins(ui, data, dialog, name, MarginSide::kLeft, "Portrait") {}
};
class CSpinEditBox_MarginRight : public CSpinEditBox_PrintMargins {
 public:
  CSpinEditBox_MarginRight(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name)
      : CSpinEditBox_PrintMargins(ui, data, dialog, name, MarginSide::kRight, "Portrait") {}
};
class CSpinEditBox_MarginTop : public CSpinEditBox_PrintMargins {
 public:
  CSpinEditBox_MarginTop(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name)
      : CSpinEditBox_PrintMargins(ui, data, dialog, name, MarginSide::kTop, "Landscape") {}
};
class CSpinEditBox_MarginBottom : public CSpinEditBox_PrintMargins {
 public:
  CSpinEditBox_MarginBottom(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name)
      : CSpinEditBox_PrintMargins(ui, data, dialog, name, MarginSide::kBottom, "Landscape") {}
};

void RegisterMarginsDialogClasses();

}  // namespace Kzpf
