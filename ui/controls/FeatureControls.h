// The controls of particular features and dialogs that this library builds
// itself: the summary boxes (read-only fields that open a menu instead of
// taking the focus), the job-type and copies controls of the basic tab, the
// secure-print user id and passcode, the toner-save pair and the application
// zoom and print-position fields of the graphics tab, the information texts
// of the configuration tab, and the base of the favourite-name boxes. The
// factory makes them by the name table (ControlNames.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Controls.h"
#include "JclText.h"
#include "ToolTip.h"

namespace Kzpf {

// ---- Labels -----------------------------------------------------------------------

// An information text of the printer properties: shown as its feature says
// also when the user may not change settings.
class CStaticText_Info : public CStaticText {
 public:
  using CStaticText::CStaticText;
  int RestrictState(int state) override { return state; }
};

// The favourites' title on the paper-output tab, in the bold title font.
class CStaticText_Favorites : public CStaticText {
 public:
  using CStaticText::CStaticText;
  void ApplyFont() override { CCtrlBase::ApplyFont(); }
};

// Controls whose feature's own data (options, "*Action:") says all they do.
class CComboBox_OutputColor : public CComboBox {
 public:
  using CComboBox::CComboBox;
};

class CEditBox_SenderName : public CEditBoxSBCS {
 public:
  using CEditBoxSBCS::CEditBoxSBCS;
};

class CButton_OpenSaveSetting : public CButton {
 public:
  using CButton::CButton;
};

class CButton_OpenEditSetting : public CButton {
 public:
  using CButton::CButton;
};

// ---- Summary boxes ----------------------------------------------------------------

// A read-only box that shows a summary of settings. It never keeps the
// focus: getting it passes the focus on and drops the box's menu below it.
class CEditBox_Summary : public CEditBox {
 public:
  using CEditBox::CEditBox;
  // The window's procedures come off in the reverse order they went on.
  ~CEditBox_Summary() override;

  LRESULT InitControl(CMsgInfo& msg) override;
  // EN_SETFOCUS opens the menu; the rest as any edit box.
  LRESULT OnCommand(CMsgInfo& msg) override;
  // Window colours, so the read-only box looks like an enabled field.
  LRESULT OnCtlColorStatic(CMsgInfo& msg) override;

  // Drops the menu of the layout name below the box; false for an empty
  // name or a menu that cannot be made.
  virtual bool OpenSummaryMenu(const std::string& menuName);
  // The menu the box opens; empty: none.
  virtual std::string GetSummaryMenuName() { return {}; }

 protected:
  // The box's text when it differs from `text`.
  void ShowSummary(const std::u16string& text);

 private:
  CSubClass_Summary subclass_;
};

// The current watermark's name, or the "no watermark" option's name.
class CEditBox_WatermarkSummary : public CEditBox_Summary {
 public:
  using CEditBox_Summary::CEditBox_Summary;
  // A watermark in use switches universal emphasis printing off.
  LRESULT Update(CMsgInfo& msg) override;
  // "MN_SelectWatermark", unless the layout's watermark button is there and
  // disabled.
  std::string GetSummaryMenuName() override;
};

// The print position: its choice and, when adjusted, both shifts.
class CEditBox_ImageShiftSummary : public CEditBox_Summary {
 public:
  CEditBox_ImageShiftSummary(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name,
                             uint16_t digits)
      : CEditBox_Summary(ui, data, dialog, name), digits_(digits) {}

  LRESULT Update(CMsgInfo& msg) override;
  // The text, without writing it into the window.
  std::u16string BuildSummary();
  // 1 when the unit default is inches, else 0 (millimetres).
  int IsInchUnits();
  // Tenths of a millimetre in the shown unit (hundredths of an inch).
  int32_t ToDisplayUnits(int32_t value);
  virtual std::u16string FormatValue(int32_t value);

 private:
  uint16_t digits_;
};

// ---- Text boxes -------------------------------------------------------------------

// A user id: its refusal message follows the device type.
class CEditBoxMBCS_UserID : public CEditBoxMBCS {
 public:
  using CEditBoxMBCS::CEditBoxMBCS;
  void ShowTextError() override;
};

// The secure-print user id. Emptying it empties and disables the passcode.
class CEditBox_SecurePrintUserID : public CEditBoxMBCS_UserID {
 public:
  using CEditBoxMBCS_UserID::CEditBoxMBCS_UserID;
  LRESULT OnUpdate(CMsgInfo& msg) override;
  // The minimum counts characters, the maximum bytes of the description's
  // code page; a text of blanks only is refused.
  bool IsLengthValid(const std::u16string& text) override;
};

// The secure-print passcode: single-byte characters, at least
// "MinDigitPasscode" of them.
class CEditBox_SecurePrintPasscode : public CEditBoxSBCS {
 public:
  using CEditBoxSBCS::CEditBoxSBCS;
  bool Validate(CMsgInfo& msg) override;
  LRESULT OnUpdate(CMsgInfo& msg) override;
  void ShowTextError() override;
};

// "MinDigitPasscode" as a number of characters, 0 to 12; 0 for anything else.
int GetMinDigitPasscode(IDataMgr& data);

// ---- Job type and copies ----------------------------------------------------------

// Sample print needs two copies at least: one copy refuses "SamplePrint".
class CComboBox_JobType : public CComboBox {
 public:
  using CComboBox::CComboBox;
  LRESULT OnSelChange(CMsgInfo& msg) override;
};

// Opens the job type's dialog; on Cancel a job type whose entry stayed empty
// goes back to normal printing.
class CButton_JobType : public CButton_DOT {
 public:
  using CButton_DOT::CButton_DOT;
  void OpenDialogAction(const std::string& dialogName) override;
  // The job type is sample or secure print and that is also the
  // customised or pre-configured default.
  bool UsesJobTypeCommand();
};

// The number of copies: not below 2 for sample print.
class CSpinEditBox_Copies : public CSpinEditBox {
 public:
  using CSpinEditBox::CSpinEditBox;
  LRESULT OnDeltaPos(CMsgInfo& msg) override;
  bool IsInvalidText(std::u16string& text) override;
  void ShowRangeError() override;
  // The box reads "1" while the job type is sample print.
  bool IsSampleSingleCopy();

 private:
  void ShowSampleConflict();
};

// ---- Graphics tab -----------------------------------------------------------------

// The toner-save check box and combo box share the label "TXT_T005_TonerSave":
// it follows the one its layout feature names.
class CCheckBox_TonerSave : public CCheckBox {
 public:
  using CCheckBox::CCheckBox;
  void Refresh() override;
};

class CComboBox_TonerSave : public CComboBox {
 public:
  using CComboBox::CComboBox;
  void Refresh() override;
};

// The application zoom: checked only while the graphics tab is the display.
class CEditBox_AppZoomValue : public CEditBox_Value {
 public:
  using CEditBox_Value::CEditBox_Value;
  bool Validate(CMsgInfo& msg) override;
};

// Resets its display the way the page description language asks.
class CButton_DefaultLayoutWatermark : public CButton {
 public:
  using CButton::CButton;
  bool ExecuteDefault() override;
};

// ---- Paper size -------------------------------------------------------------------

// The paper size of the basic tab. Its poster rules hold for the "KOVA"
// language only; the factory does not make it for such a model.
class CComboBox_PaperSizeKOVA : public CComboBox {
 public:
  using CComboBox::CComboBox;
};

// ---- Favourite names --------------------------------------------------------------

// The base of the boxes in which a saved setting's name is typed: the
// characters the feature allows, a length counted in characters and in bytes
// of the description's code page, and whether a drop-down ended with a choice.
class CEditComboBox_Favorite : public CEditComboBox {
 public:
  using CEditComboBox::CEditComboBox;
  ~CEditComboBox_Favorite() override;

  // CBN_EDITUPDATE, CBN_CLOSEUP, CBN_SELENDOK and CBN_SELENDCANCEL.
  LRESULT OnCommand(CMsgInfo& msg) override;
  virtual LRESULT OnCloseUp(CMsgInfo& msg);
  virtual bool IsValidName(const std::u16string& text, bool rejectBlank);
  virtual bool IsTextAcceptable(const std::u16string& text);
  virtual int32_t GetMaxLength() = 0;
  virtual int32_t GetMinLength() = 0;

  // The title, the field's limit and the character rules of `feature`.
  void SetupInputLimits(const std::string& feature);
  // The longest start of the text that fits GetMaxLength bytes.
  std::u16string TruncateToMaxBytes(const std::u16string& text);
  bool SelectionEnded() const { return selectionEnded_; }

 private:
  std::unique_ptr<CCheckStringCode> checker_;
  bool selectionEnded_ = false;
};

}  // namespace Kzpf
