// The header and footer dialog's controls: the printed items with their
// print setting and place in three columns (a double click steps the print
// setting on), the font list (the printer's device fonts, then the
// system's TrueType fonts), the bold and italic boxes whose captions show
// their style, and the colour list with its swatches.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

#include "Controls.h"
#include "ListControls.h"

namespace Kzpf {

// The string of a place keyword ("LeftTop" ... "RightBottom"); 0 for any
// other.
UINT HeaderFooterPositionString(const std::string& position);
// The swatch of a colour option; black for an unknown one.
COLORREF HeaderFooterSwatch(const std::string& option);

// Steps `feature` to its next selectable option (wrapping) through the
// constraint engine, its messages owned by `owner`; false when the session
// may not change settings, the binding is not in `requiredState` range, or
// the change was refused. The one operation the printed items and the
// installable options lists share.
bool StepToNextOption(CCtrlBase& control, const std::string& feature, bool onlyNormalState);

class CListBox_HFPrintedItems : public CListBox {
 public:
  using CListBox::CListBox;
  LRESULT Update(CMsgInfo& msg) override;
  // A double click runs OnItemAction.
  LRESULT OnCommand(CMsgInfo& msg) override;
  void DrawItemText(DRAWITEMSTRUCT* item) override;
  virtual LRESULT OnItemAction(CMsgInfo& msg);

  // The three column texts of item keyword `item`.
  std::vector<std::u16string> RowTexts(const std::string& item);
};

// The font names as options without keywords; the value is the name.
class CDspInfo_HFFont : public CDspInfo_Select {
 public:
  using CDspInfo_Select::CDspInfo_Select;
  bool SetFeature(const std::string& keyword) override;
  bool UpdateOptions() override { return false; }
  bool SyncSelection() override;
  bool ApplySelection() override { return false; }
  bool SelectItem(HWND owner, int visiblePosition) override;
  virtual void FillFontList();

 private:
  // The current name; the default one written when it is empty.
  std::u16string CurrentFont();
};

class CComboBox_HFFont : public CComboBox {
 public:
  using CComboBox::CComboBox;
  bool Init(CToolTip* toolTip) override;
  std::u16string GetSelectionToolTipText() override;
};

class CCheckBox_HFFontBoldItalic : public CCheckBox {
 public:
  using CCheckBox::CCheckBox;
  ~CCheckBox_HFFontBoldItalic() override;
  LRESULT InitControl(CMsgInfo& msg) override;

 private:
  HFONT font_ = nullptr;  // owned
};

class CComboBox_HFFontColor : public CComboBox {
 public:
  using CComboBox::CComboBox;
  void DrawStateIcon(DRAWITEMSTRUCT* item) override;
};

// ---- Font size boxes ------------------------------------------------------------

// A typed size checked and normalised: whole points (`separator` empty) or
// points with one fraction digit in half-point steps written with
// `separator`; within `minimum` ... `maximum` points and `minLength` ...
// `maxLength` characters. Nothing when the text is refused.
std::optional<std::u16string> NormaliseFontSize(const std::u16string& text, const std::u16string& separator,
                                                int32_t minimum, int32_t maximum, int32_t minLength,
                                                int32_t maxLength);

// The header and footer font size (whole points) and the device-font size
// of the font set-up (half points): the typed size is normalised when the
// box loses the focus; an out-of-range one brings the range message and the
// size before back.
class CEditComboBox_HFFontSize : public CEditComboBox {
 public:
  using CEditComboBox::CEditComboBox;
  // A text binding (with the feature's options when it has any), whatever
  // the size limits of the feature would make of it.
  bool Init(CToolTip* toolTip) override;
  bool Validate(CMsgInfo& msg) override;
  void OnBindingChanged(uint32_t flags, bool selectionChanged) override;
  LRESULT OnEditKillFocus(CMsgInfo& msg) override;
  bool IsValidSize(const std::u16string& text);

 protected:
  virtual std::u16string Separator() const { return {}; }
  void ShowSizeRangeMessage();
  int32_t minimum_ = 0;
  int32_t maximum_ = 0;
};

class CEditComboBox_FontSize : public CEditComboBox_HFFontSize {
 public:
  using CEditComboBox_HFFontSize::CEditComboBox_HFFontSize;
  void OnBindingChanged(uint32_t flags, bool selectionChanged) override;

 protected:
  std::u16string Separator() const override { return separator_.empty() ? u"." : separator_; }

 private:
  std::u16string separator_;
};

}  // namespace Kzpf
