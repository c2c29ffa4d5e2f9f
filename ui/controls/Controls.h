// The generic controls the factory makes by layout type: labels, push
// buttons, edit and spin boxes, radio-button groups, combo boxes and check
// boxes. Each is a CCtrlBase bound to one feature; per-feature classes of
// other folders derive from them.
//
// Indices handed to a binding's SelectItem are visible positions (options
// that are not hidden counted); a command that names no option (no radio
// checked, a check box whose feature has no "On"/"Off" option) selects
// nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "CtrlBase.h"
#include "win/commctrl.h"

namespace Kzpf {

class CCheckStringCode;
class CMenu;

// String ids the controls show.
inline constexpr int kTextKindNone = 0;
inline constexpr int kTextKindColon = 3;       // appended to labels of fields
inline constexpr int kTextKindOpensDialog = 4;  // appended to entries that open something

// Dialog items that count as Cancel for a deferred validation.
inline constexpr int kCancelItemIds[] = {IDCANCEL, 3110, 3033};

// ---- Labels -------------------------------------------------------------------

class CStaticText : public CCtrlBase {
 public:
  CStaticText(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name, const std::string& ownerName,
              int textKind);
  LRESULT InitControl(CMsgInfo& msg) override { return Update(msg); }
  // The display text into the label when anything changed.
  LRESULT Update(CMsgInfo& msg) override;
  int GetTitleID() const override { return GetControlID(); }
  void ApplyFont() override {}
  virtual HWND GetSubclassWindow() const { return GetControlWindow(); }
  const std::string& GetOwnerName() const { return ownerName_; }

 private:
  std::string ownerName_;
};

// Group and title texts are set in the bold title font as field labels are
// (plain labels keep the template's font).
class CStaticTextWithGroup : public CStaticText {
 public:
  using CStaticText::CStaticText;
  void ApplyFont() override { CCtrlBase::ApplyFont(); }
};

class CStaticTextTitle : public CStaticText {
 public:
  using CStaticText::CStaticText;
  void ApplyFont() override { CCtrlBase::ApplyFont(); }
};

// Shows the selected option's "*Description:".
class CStaticTextDescription : public CStaticText {
 public:
  using CStaticText::CStaticText;
  uint32_t GetChangeFlags() override;
  std::u16string GetDisplayText() override { return GetExtraText(); }
};

// The name of the unit "Units" chooses.
class CStaticText_Units : public CStaticText {
 public:
  using CStaticText::CStaticText;
  LRESULT Update(CMsgInfo& msg) override;
};

// Follows its feature's state only; its text is never set.
class CStaticControl : public CCtrlBase {
 public:
  using CCtrlBase::CCtrlBase;
  LRESULT InitControl(CMsgInfo& msg) override { return Update(msg); }
  LRESULT Update(CMsgInfo& msg) override;
  LRESULT OnContextMenu(CMsgInfo&) override { return 0; }
};

// ---- Push buttons ---------------------------------------------------------------

class CButton : public CCtrlBase {
 public:
  CButton(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name, const std::string& ownerName);
  ~CButton() override;

  LRESULT InitControl(CMsgInfo& msg) override { return Update(msg); }
  // Runs the feature's "*Action:" ("OpenMenu", "OpenDialog", "Default",
  // "DefaultAll"), the help button its help; 0 for help, else 1.
  LRESULT OnCommand(CMsgInfo& msg) override;
  void UpdateDisplay(uint32_t flags, bool selectionChanged) override;
  int GetTitleID() const override { return GetControlID(); }
  std::u16string GetDisplayText() override;
  void ApplyFont() override {}
  int RestrictState(int state) override;

  virtual const std::string& GetOwnerName() const { return ownerName_; }
  virtual void OpenMenu(const std::string& menuName);
  virtual void OpenDialogAction(const std::string& dialogName);
  virtual bool ExecuteDefault();
  virtual bool ExecuteDefaultFuncID1646();
  virtual bool ExecuteDefaultAll();
  virtual void OnHelpButton();
  virtual HWND GetSubclassWindow() const { return GetControlWindow(); }
  virtual void SubclassButton();
  virtual LRESULT OnButtonMessage(CMsgInfo& msg);

  int PendingEditId() const { return pendingEdit_; }

 protected:
  // Drops the menu of the layout name below `below`.
  void DropMenu(const std::string& menuName, HWND below);

 private:
  static LRESULT CALLBACK ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  bool IsDefaultOrCancel() const;

  std::string ownerName_;
  WNDPROC savedProc_ = nullptr;
  int pendingEdit_ = 0;
};

// A button with the summary icon that opens its menu below a summary item.
class CButtonSummary : public CButton {
 public:
  CButtonSummary(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name,
                 const std::string& ownerName, const std::string& summaryName);
  LRESULT InitControl(CMsgInfo& msg) override;
  void OpenMenu(const std::string& menuName) override;

 private:
  std::string summaryName_;
};

// The paper tab's Select Paper button: a summary button in every operation,
// opening the job's paper menu at the paper summary.
class CButton_SelectPaper : public CButtonSummary {
 public:
  using CButtonSummary::CButtonSummary;
};

// The advanced tab's defaults button: the PostScript and PCL models reset
// without the features kept outside the settings.
class CButton_Advanced : public CButton {
 public:
  using CButton::CButton;
  bool ExecuteDefault() override;
};

// Always with the "opens a dialog" suffix.
class CButton_DOT : public CButton {
 public:
  using CButton::CButton;
  std::u16string GetDisplayText() override;
};

// ---- Edit boxes -----------------------------------------------------------------

class CEditBox : public CCtrlBase {
 public:
  CEditBox(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name);
  ~CEditBox() override;

  LRESULT Apply(CMsgInfo& msg) override;
  LRESULT InitControl(CMsgInfo& msg) override;
  LRESULT Update(CMsgInfo& msg) override;
  // EN_KILLFOCUS and EN_UPDATE.
  LRESULT OnCommand(CMsgInfo& msg) override;
  void OnBindingChanged(uint32_t flags, bool selectionChanged) override;
  void OnStateChanged(uint32_t flags, bool selectionChanged) override;

  virtual LRESULT OnUpdate(CMsgInfo& msg);
  virtual LRESULT OnKillFocus(CMsgInfo& msg);
  // Length within the binding's limits and CheckText true.
  virtual bool IsLengthValid(const std::u16string& text);
  virtual bool CheckText(const std::u16string& text);
  // 0 millimetres (or any other value), 1 inches, 2 points.
  virtual int GetUnit();
  // The edit window's text, at most 1023 characters.
  virtual std::u16string GetText();
  // The text, caret after its last character.
  virtual void SetText(const std::u16string& text);
  // True when the text is refused (number boxes).
  virtual bool IsInvalidText(std::u16string& text);
  virtual void ShowTextError() {}
  // Whether a refused text is reported for this message.
  virtual bool ShouldShowError(CMsgInfo* msg);
  virtual LRESULT OnEditMessage(CMsgInfo& msg);
  virtual void SubclassEdit();
  virtual bool IsCancelPressed();

 protected:
  // The user sees and may change the text: validation is for these states.
  bool IsEditable() const;
  CCheckStringCode* Checker() const { return checker_.get(); }
  // A refused text: the box's message, the last good text back (no
  // validation while the message takes the focus), the focus back.
  void RefuseText();
  // The last good text into the window (numbers: the stored value).
  virtual void ShowStoredText() {}
  // Puts back the edit window's procedure from before SubclassEdit; a
  // subclass that subclassed the window before calls it first.
  void RestoreEditProc();
  bool busy_ = false;
  bool applied_ = false;

 private:
  static LRESULT CALLBACK EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  std::unique_ptr<CCheckStringCode> checker_;
  WNDPROC savedProc_ = nullptr;
};

// An integer; shown value x scale = stored value.
class CEditBox_Value : public CEditBox {
 public:
  CEditBox_Value(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name, int32_t scale);

  // A refused text in a shown and enabled box brings the range message and
  // keeps the page; a valid one is stored.
  bool Validate(CMsgInfo& msg) override;
  LRESULT Apply(CMsgInfo& msg) override;
  void OnBindingChanged(uint32_t flags, bool selectionChanged) override;
  void OnStateChanged(uint32_t flags, bool selectionChanged) override;
  void UpdateDisplay(uint32_t flags, bool selectionChanged) override;
  LRESULT OnUpdate(CMsgInfo&) override { return 1; }
  LRESULT OnKillFocus(CMsgInfo& msg) override;
  // Refused: empty, not an optional '-' and digits, "-", "-0" (made "-"),
  // or out of range. An accepted text is normalised ("007" -> "7").
  bool IsInvalidText(std::u16string& text) override;
  void ShowTextError() override { ShowRangeError(); }

  virtual int32_t ToStored(int32_t shown) const;
  virtual int32_t ToDisplay(int32_t stored) const;
  virtual void SetValueText(int32_t shown);
  void SetScale(int32_t scale) { scale_ = scale != 0 ? scale : 1; }
  int32_t GetScale() const { return scale_; }
  virtual void GetValueRange(int32_t& maximum, int32_t& minimum) const;
  virtual std::u16string FormatValue(int32_t shown) const;
  // The stored limits (the binding's unless a box has a range of its own).
  virtual int32_t GetMinimum() const;
  virtual int32_t GetMaximum() const;
  // The range message with the feature's name and the limits.
  virtual void ShowRangeError();

 protected:
  void ShowStoredText() override;
  // The stored value of an accepted text (IsInvalidText false).
  virtual int32_t AcceptedValue(const std::u16string& text) const;
  // The window's text checked: refused with the message, or stored.
  bool CheckAndStore();

 private:
  int32_t scale_;
};

// The control id of a layout entry's "SubResource", 0 when it has none.
int SpinResource(IDataMgr& data, const std::string& name);

// A number box with an up-down control (the entry's "SubResource") that
// follows the box's state and range and counts as one of its windows.
template <typename Box>
class CSpinOf : public Box {
 public:
  template <typename... Extra>
  CSpinOf(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name, Extra... extra)
      : Box(ui, data, dialog, name, extra...), spinId_(SpinResource(data, name)) {}

  bool Init(CToolTip* toolTip) override {
    if (Box::Init(toolTip)) return true;
    if (SpinWindow() != nullptr) this->SetDisplayState(kStateHidden, SpinWindow());
    return false;
  }
  void Refresh() override {
    Box::Refresh();
    if (SpinWindow() != nullptr) this->ApplyState(SpinWindow());
  }
  bool HasControlID(int id) const override { return Box::HasControlID(id) || (id != 0 && id == spinId_); }
  bool IsControlWindow(HWND window) const override {
    return Box::IsControlWindow(window) || (window != nullptr && window == SpinWindow());
  }
  void OnBindingChanged(uint32_t flags, bool selectionChanged) override {
    Box::OnBindingChanged(flags, selectionChanged);
    int32_t maximum = 0, minimum = 0;
    this->GetValueRange(maximum, minimum);
    if (SpinWindow() != nullptr) {
      SendMessageW(SpinWindow(), UDM_SETRANGE32, static_cast<WPARAM>(minimum), static_cast<LPARAM>(maximum));
    }
  }
  int GetSpinID() const { return spinId_; }

 protected:
  HWND SpinWindow() const {
    return spinId_ != 0 && this->GetDialogWindow() != nullptr ? GetDlgItem(this->GetDialogWindow(), spinId_)
                                                              : nullptr;
  }

 private:
  int spinId_;
};

// An integer with an up-down control.
class CSpinEditBox : public CSpinOf<CEditBox_Value> {
 public:
  CSpinEditBox(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name)
      : CSpinOf<CEditBox_Value>(ui, data, dialog, name, int32_t{1}) {}

  LRESULT OnDeltaPos(CMsgInfo& msg) override;
  // Commas go at once; a text that would become empty or too long is undone.
  LRESULT OnUpdate(CMsgInfo& msg) override;
};

// A decimal number written with the user's separator ("DecimalComma"),
// shown in the unit "Units" chooses when the conversion flag is set while the
// feature keeps tenths of a millimetre.
class CEditBox_Decimal : public CEditBox_Value {
 public:
  CEditBox_Decimal(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name, int fractionDigits,
                   int32_t scale, bool convertUnits);

  void OnStateChanged(uint32_t flags, bool selectionChanged) override;
  // The display text with its one "%s" replaced by the range hint.
  std::u16string GetDisplayText() override;
  LRESULT OnKillFocus(CMsgInfo& msg) override;
  bool IsInvalidText(std::u16string& text) override;
  int32_t ToStored(int32_t shown) const override;
  int32_t ToDisplay(int32_t stored) const override;
  void SetValueText(int32_t shown) override;
  void GetValueRange(int32_t& maximum, int32_t& minimum) const override;
  std::u16string FormatValue(int32_t shown) const override;

  // The scale and fraction digits of the shown unit.
  int32_t GetUnitScale() const;
  int GetDecimalDigits() const;
  static int32_t RoundToDigits(int32_t value, int32_t maximum, int32_t minimum, int32_t scale, int digits);
  int32_t CurrentValue() const { return current_; }

 protected:
  void ShowStoredText() override;
  // The parsed value in stored units, within the binding's range.
  int32_t AcceptedValue(const std::u16string& text) const override;
  int ShownUnit() const;
  void SetCurrentValue(int32_t value) { current_ = value; }

 private:
  int32_t current_ = 0;
  int fractionDigits_;
  std::u16string separator_;
  bool convertUnits_;
};

// A decimal box whose up-down control steps one unit of the last digit shown.
class CSpinEditBox_Decimal : public CSpinOf<CEditBox_Decimal> {
 public:
  CSpinEditBox_Decimal(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name, int fractionDigits,
                       int32_t scale, bool convertUnits)
      : CSpinOf<CEditBox_Decimal>(ui, data, dialog, name, fractionDigits, scale, convertUnits) {}

  LRESULT OnDeltaPos(CMsgInfo& msg) override;
  // The current value moved by the notification's steps, within the range.
  int32_t NextValue(CMsgInfo& msg);
};

// Text boxes that check their text when the focus leaves and name the rule
// that refused it: single-byte characters only, or any the rules allow.
class CEditBoxSBCS : public CEditBox {
 public:
  using CEditBox::CEditBox;
  bool Validate(CMsgInfo& msg) override;
  LRESULT InitControl(CMsgInfo& msg) override;
  LRESULT OnKillFocus(CMsgInfo& msg) override;
  bool CheckText(const std::u16string& text) override;
  void ShowTextError() override;

 protected:
  virtual bool SingleByteOnly() const { return true; }
  void ShowStoredText() override { SetText(previous_); }
  std::u16string previous_;
};

class CEditBoxMBCS : public CEditBoxSBCS {
 public:
  using CEditBoxSBCS::CEditBoxSBCS;
  void ShowTextError() override;
  // The longest start of the text whose bytes in the description's code page
  // fit the maximum length.
  std::u16string TruncateToMaxBytes(const std::u16string& text) const;

 protected:
  bool SingleByteOnly() const override { return false; }
};

// The optional sign and leading digits of a text as a number (0 when there
// are none), as the boxes read typed numbers.
int32_t LeadingInteger(const std::u16string& text);
// Decimal texts: `scale` a power of ten, at most 3 fraction digits.
bool ParseDecimalText(const std::u16string& text, int32_t& value, int32_t scale, int digits,
                      const std::u16string& separator, bool allowMoreDigits);
std::u16string FormatDecimalText(int32_t value, int32_t scale, int digits, const std::u16string& separator,
                                 bool omitZeroFraction);
// A text of the model's data with its "%s" placeholders replaced in order by
// `inserts` ("%%" is one "%", anything else stays as it is), at most
// `maxChars` characters: a text of the data is never a format.
std::u16string SubstituteInserts(const std::u16string& text, const std::vector<std::u16string>& inserts,
                                 size_t maxChars);

// ---- Radio buttons --------------------------------------------------------------

class CRadioButtons : public CCtrlBase {
 public:
  using CCtrlBase::CCtrlBase;

  bool Init(CToolTip* toolTip) override;
  void Refresh() override;
  bool HasControlID(int id) const override;
  bool IsControlWindow(HWND window) const override;
  LRESULT InitControl(CMsgInfo& msg) override { return Update(msg); }
  // The checked button's option through the constraint engine; nothing when
  // no button is checked.
  LRESULT OnCommand(CMsgInfo& msg) override;
  LRESULT GetToolTipText(CMsgInfo& msg) override;
  void OnBindingChanged(uint32_t flags, bool selectionChanged) override;
  void OnStateChanged(uint32_t flags, bool selectionChanged) override;
  std::string GetHelpTopic(CMsgInfo& msg) override;

  struct Button {
    HWND window = nullptr;
    int id = 0;
    std::string helpTopic;
  };
  const std::vector<Button>& Buttons() const { return buttons_; }

 protected:
  // The buttons of the group's child layout entries, in layout order.
  virtual void LoadButtons();
  std::vector<Button>& MutableButtons() { return buttons_; }
  // The button of `window`, -1 when none.
  int ButtonOf(HWND window) const;
  // Hides every button (the group's windows when the dialog lacks them).
  void HideButtons();

 private:
  std::vector<Button> buttons_;
};

class CRadioButtons_withGroupBox : public CRadioButtons {
 public:
  using CRadioButtons::CRadioButtons;
};

// The measuring unit; starts at the feature's default whenever its display
// is built.
class CRadioButtons_Units : public CRadioButtons {
 public:
  using CRadioButtons::CRadioButtons;
  bool Init(CToolTip* toolTip) override;
  void UpdateDisplay(uint32_t flags, bool selectionChanged) override;
};

// ---- Combo boxes ----------------------------------------------------------------

class CComboBox : public CCtrlBase {
 public:
  CComboBox(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name);
  ~CComboBox() override;

  bool Init(CToolTip* toolTip) override;
  bool IsControlWindow(HWND window) const override;
  LRESULT InitControl(CMsgInfo& msg) override;
  // CBN_DROPDOWN, CBN_CLOSEUP, CBN_SELENDOK.
  LRESULT OnCommand(CMsgInfo& msg) override;
  LRESULT OnDrawItem(DRAWITEMSTRUCT* item) override;
  bool IsToolTipEnabled() override;
  void UpdateDisplay(uint32_t flags, bool selectionChanged) override;

  virtual LRESULT OnSelChange(CMsgInfo& msg);
  virtual COLORREF SetItemTextColor(DRAWITEMSTRUCT* item);
  virtual COLORREF DrawItemBackground(DRAWITEMSTRUCT* item);
  virtual void DrawItemContent(DRAWITEMSTRUCT* item);
  virtual void DrawStateIcon(DRAWITEMSTRUCT* item);
  virtual void DrawItemWithIcon(DRAWITEMSTRUCT*) {}
  virtual void DrawItemText(DRAWITEMSTRUCT* item);
  virtual void SetupItemHeights();
  virtual void OffsetStateIcon(RECT&) {}
  virtual void OffsetOptionIcon(RECT& rect) { ++rect.left; }
  virtual void SetTextLeft(DRAWITEMSTRUCT* item);
  virtual int GetListItemHeight(HDC dc);
  virtual int GetFontItemHeight(HDC dc);
  virtual void SetToolTip(CToolTip* toolTip);
  virtual CToolTip* GetToolTip() const { return toolTip_; }
  virtual void UpdateToolTip();
  virtual std::u16string GetSelectionToolTipText();
  virtual HICON LoadStockIcon(LPCWSTR id, int cx, int cy);
  virtual void FitIconSize(int& cx, int& cy);
  virtual bool ApplyDroppedWidth();
  virtual void UpdateDroppedWidth(int maxTextWidth);
  virtual int MeasureTextWidth(std::u16string text);

  int DroppedWidth() const { return droppedWidth_; }
  bool IsTextClipped() const { return textClipped_; }

 protected:
  bool IsOwnerDrawn() const;
  bool ValueIsOn(const char* name) const;
  // The list rows as the binding gives them (visible options).
  void FillList();
  // The drop-down list's width and whether the box cuts its rows.
  void SetDroppedWidth(int width, bool clipped) {
    droppedWidth_ = width;
    textClipped_ = clipped;
  }

 private:
  int droppedWidth_ = 0;
  bool textClipped_ = false;
  HICON warningIcon_ = nullptr;      // owned: made for this control alone
  HICON informationIcon_ = nullptr;  // owned
  CToolTip* toolTip_ = nullptr;      // not owned
  std::u16string tipText_;
};

// A picture per option ("*Icon:"), taller rows.
class CIconicComboBox : public CComboBox {
 public:
  using CComboBox::CComboBox;
  void UpdateDisplay(uint32_t flags, bool selectionChanged) override;
  void DrawItemContent(DRAWITEMSTRUCT* item) override;
  void DrawItemWithIcon(DRAWITEMSTRUCT* item) override;
  void OffsetStateIcon(RECT& rect) override;
  void OffsetOptionIcon(RECT& rect) override;
  void SetTextLeft(DRAWITEMSTRUCT* item) override;
  int GetListItemHeight(HDC dc) override;
};

// A combo box whose field can be typed into.
class CEditComboBox : public CComboBox {
 public:
  using CComboBox::CComboBox;
  ~CEditComboBox() override;

  LRESULT Apply(CMsgInfo& msg) override;
  LRESULT InitControl(CMsgInfo& msg) override;
  LRESULT Update(CMsgInfo& msg) override;
  LRESULT OnCommand(CMsgInfo& msg) override;
  void OnStateChanged(uint32_t flags, bool selectionChanged) override;
  void UpdateDisplay(uint32_t flags, bool selectionChanged) override;

  virtual std::u16string GetEditText();
  virtual LRESULT OnEditUpdate(CMsgInfo&) { return 1; }
  virtual LRESULT OnEditKillFocus(CMsgInfo&) { return 1; }
  virtual bool NeedsValidation(CMsgInfo* msg);
  virtual void SubclassEdit();
  virtual LRESULT OnEditMessage(CMsgInfo& msg);

  void SetEditText(const std::u16string& text);

 protected:
  static constexpr uint8_t kMessageShown = 1u << 0;
  static constexpr uint8_t kApplied = 1u << 1;
  uint8_t validation_ = 0;

 private:
  static LRESULT CALLBACK EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  WNDPROC savedProc_ = nullptr;
  HWND edit_ = nullptr;
};

// ---- Check box ------------------------------------------------------------------

class CCheckBox : public CCtrlBase {
 public:
  using CCtrlBase::CCtrlBase;
  LRESULT InitControl(CMsgInfo& msg) override { return Update(msg); }
  // The option of the new check state through the constraint engine.
  LRESULT OnCommand(CMsgInfo& msg) override;
  void OnStateChanged(uint32_t flags, bool selectionChanged) override;
  int GetTitleID() const override { return GetControlID(); }
  void ApplyFont() override {}
  virtual HWND GetCheckWindow() const { return GetControlWindow(); }

  // The option "On"/"True" (checked) or "Off"/"False" (unchecked);
  // kNoSelection when the feature has none.
  int GetOptionIndex(bool checked) const;
};

}  // namespace Kzpf
