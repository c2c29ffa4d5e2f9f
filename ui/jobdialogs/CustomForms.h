// The custom paper size dialog: the user types a paper size (name, width,
// length) or picks one of the stored custom forms, stores the typed size for
// themselves or for every user of the printer, deletes stored forms, and on
// OK makes the picked form or the typed size the job's paper size.
//
// The dialog works on pseudo features of its own ("CustomFormName",
// "CustomFormWidth", "CustomFormLength", "ShareCustomForm",
// "CustomFormListView", "CustomFormSizeInfo", "SaveCustomForm",
// "AddCustomForm"); its controls exchange state through them and the
// dialog's refresh. The forms themselves live in the process-wide store
// (CForm). What the share check boxes remember between changes, and the flag
// that marks a range message on screen, belong to the one dialog that shows
// them: two sheets on two threads never share them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BitmapControls.h"
#include "Controls.h"
#include "CstHandlerOverride.h"
#include "CstMessageCreator.h"
#include "CustomizeRecords.h"
#include "DspTab.h"
#include "ListControls.h"

namespace Kzpf {

class CForm;

// Dialog items the custom paper size dialog's template must give these ids.
inline constexpr int kCustomFormListItem = 20484;
inline constexpr int kCustomFormNameItem = 20491;
inline constexpr int kCustomFormWidthItem = 20464;
inline constexpr int kCustomFormLengthItem = 20466;

// The default name of a new form (string 20504).
inline constexpr UINT kNewFormNameId = 20504;

class CDlgCustomForm : public CDspDlg {
 public:
  CDlgCustomForm(CDspSession* session, IDataMgr* data, const std::string& name, bool mayChange);
  INT_PTR OnInitDialog(CMsgInfo& msg) override;
  INT_PTR OnOK(CMsgInfo& msg) override;

  CForm* Forms() const { return forms_; }
  // The sharing the next new form starts with on a "Morvane" device.
  const std::string& DefaultSharing() const { return defaultSharing_; }
  void SetDefaultSharing(const std::string& value) { defaultSharing_ = value; }
  // Set while a range message of the width or length is on screen.
  bool RangeMessageShown() const { return rangeMessage_; }
  void SetRangeMessageShown(bool shown) { rangeMessage_ = shown; }

  // The dialog object of a window of the dialog, null for any other window.
  static CDlgCustomForm* Of(HWND dialog);

 private:
  CForm* forms_;  // not owned: the process-wide store
  std::string defaultSharing_ = "On";
  bool rangeMessage_ = false;
};

// ---- The dialog's operations the controls share --------------------------------

// The fields as the dialog opens them: the form the paper size names, else
// a new form of the paper's size (A4 for a listed paper) to be added to the
// list when the sheet is a document's and the common forms have room.
void OpenCustomFormFields(IDataMgr& data, CForm* forms, bool documentSheet);
// What OK takes of the fields: the listed form picked becomes the paper
// size, else the typed size the custom size (after question 102, answered
// in `owner`); false when the question was declined.
bool TakeCustomFormFields(IDataMgr& data, HWND owner);
// The form the fields describe, as Save stores it.
FormRecord TypedCustomForm(IDataMgr& data);
// After a form was stored: picked in the list, "Add to the list" cleared;
// false when the store cannot find it again (nothing picked).
bool ShowSavedCustomForm(IDataMgr& data, CForm& forms, const FormRecord& record);
// Shows a stored form in the dialog's fields.
void LoadCustomFormToDialog(IDataMgr& data, const FormRecord& record);
// The fields back to a new form's defaults (A4, the default name).
void ResetCustomFormFields(IDataMgr& data, CDlgCustomForm* dialog);
// True when the length is not shorter than the width; otherwise message 87,
// the two swapped, false.
bool CheckCustomFormOrientation(IDataMgr& data, HWND owner);
// value / divisor as a decimal text with the user's separator; divisor 0:
// the value as it is. Built from string 50128 with typed inserts.
std::u16string FormatScaledValue(IDataMgr& data, const std::u16string& separator, uint32_t value, uint32_t divisor);
// The size text of a display name: what stands inside its last pair of
// parentheses, which must close the name; empty when it has none.
std::u16string FormSizeText(const std::u16string& displayName);
// A decimal text of the description as a number: digits only (an optional
// leading '-'), at most nine of them; false for anything else.
bool ParseBoundedInteger(const std::string& text, int32_t& value);
// The minimum and maximum (micrometres) of the width (`width` true) or the
// height in the core driver's custom page size parameters: six 32-bit
// integers (order, minimum, maximum for the width, then for the height).
// False when the record is shorter than that or a range is reversed.
bool ReadCustomPageSizeRange(const BYTE* data, DWORD size, bool width, int32_t& minimum, int32_t& maximum);
// An older PostScript description takes the custom size limits from the
// core driver: "*DXDSpecVersion:" unreadable, not a number, or not above
// 1.1995 (null: no version could be read).
bool IsCoreDriverRangeVersion(const std::string* version);
// "PDLKind" "PS" and an older description (above).
bool UsesCoreDriverRange(IDataMgr& data);
// The width's (or the length's) limits in tenths of a millimetre from the
// core driver's "ParamCustomPageSize" of the custom page size.
bool LoadCoreDriverRange(IDataMgr& data, bool width, int32_t& minimum, int32_t& maximum);

// In the printer's properties the dialog only keeps forms: no OK, and
// Cancel reads "Close" (string 4008).
class CButton_CustomFormOK : public CButton {
 public:
  using CButton::CButton;
  bool Init(CToolTip* toolTip) override;
};

class CButton_CustomFormCancel : public CButton {
 public:
  using CButton::CButton;
  std::u16string GetDisplayText() override;
};

// ---- The form list --------------------------------------------------------------

class CListView_FormList : public CListView {
 public:
  using CListView::CListView;
  ~CListView_FormList() override;
  bool Init(CToolTip* toolTip) override;
  LRESULT InitControl(CMsgInfo& msg) override;
  // Re-reads the store and refills the rows when the forms changed; 0 when
  // the store could not be read.
  LRESULT Update(CMsgInfo& msg) override;
  LRESULT OnItemChanged(CMsgInfo& msg) override;

  const std::vector<FormRecord>& Cached() const { return cached_; }

 private:
  void Refill();
  void SetColumnWidths();
  void AdjustTabStop();

  std::vector<FormRecord> cached_;
  int unit_ = 0;  // the dialog's unit the sizes were written in
  HIMAGELIST images_ = nullptr;  // owned
  bool filling_ = false;
};

// ---- Save and delete ------------------------------------------------------------

class CButton_SaveCustomForm : public CButton {
 public:
  using CButton::CButton;
  LRESULT OnCommand(CMsgInfo& msg) override;

 private:
  bool OverwriteCustomForm(FormRecord& record);
  // True when the form is too small for its margins (message 51 shown).
  bool CheckCustomFormMargins(const FormRecord& record);
};

// Level 9 for a form this user may not delete.
class CCstHandler_DeleteCustomForm : public CCstHandler_Override {
 public:
  CCstHandler_DeleteCustomForm(ICstHandler* wrapped, IDataMgr* data) : CCstHandler_Override(wrapped), data_(data) {}
  int32_t GetConstraintLevel(const std::string& feature) override;

 private:
  IDataMgr* data_;
};

class CButton_DeleteCustomForm : public CButton {
 public:
  using CButton::CButton;
  bool Init(CToolTip* toolTip) override;
  // The selected form, after a confirmation: only when the store still
  // has it and the description's rules allow the delete; a refusal keeps
  // the form and the fields.
  LRESULT OnCommand(CMsgInfo& msg) override;

 private:
  std::unique_ptr<CCstHandler_DeleteCustomForm> handler_;
};

// ---- Add-to-list and share ------------------------------------------------------

// What ticking "add to the list" records, from the store's room and the
// share box: the action's kind (-1: none), whether sharing is switched off
// with it, the message it shows (null: none), and whether a new form of a
// "Morvane" device starts unshared.
struct CustomFormRoom {
  int local = 0, common = 0, maxLocal = 0, maxCommon = 0, access = 0;
};
struct AddCustomFormDecision {
  int32_t kind = -1;
  bool shareOff = false;
  const char* message = nullptr;
  bool defaultSharingOff = false;
};
AddCustomFormDecision DecideAddCustomForm(const CustomFormRoom& room, const std::string& share);

class CCstHandler_AddCustomForm : public CCstHandler_Override {
 public:
  CCstHandler_AddCustomForm(ICstHandler* wrapped, IDataMgr* data, HWND dialog)
      : CCstHandler_Override(wrapped), data_(data), dialog_(dialog) {}
  using CCstHandler_Override::CheckChange;
  bool CheckChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature, const std::string& option,
                   CWhyCstInfo& why, bool clear) override;
  bool ResolveChange(const DEVMODEW* devmode, DWORD devmodeSize, const std::string& feature,
                     const std::string& option, CFinalSolutionsInfo& solutions) override;

 private:
  IDataMgr* data_;
  HWND dialog_;
};

class CCstMessageCreator_AddCustomForm : public CCstMessageCreator {
 public:
  using CCstMessageCreator::CCstMessageCreator;
  using CCstMessageCreator::CreateMessage;
  std::unique_ptr<CCstMessage> CreateMessage(int32_t kind, const std::string& messageName) override;
};

class CCheckBox_AddCustomForm : public CCheckBox {
 public:
  using CCheckBox::CCheckBox;
  bool Init(CToolTip* toolTip) override;
  LRESULT OnCommand(CMsgInfo& msg) override;

 private:
  std::unique_ptr<CCstHandler_AddCustomForm> handler_;
};

class CCstHandler_ShareCustomForm : public CCstHandler_Override {
 public:
  CCstHandler_ShareCustomForm(ICstHandler* wrapped, IDataMgr* data, HWND dialog)
      : CCstHandler_Override(wrapped), data_(data), dialog_(dialog) {}
  int32_t GetConstraintLevel(const std::string& feature) override;

 private:
  IDataMgr* data_;
  HWND dialog_;
};

class CCheckBox_ShareCustomForm : public CCheckBox {
 public:
  using CCheckBox::CCheckBox;
  bool Init(CToolTip* toolTip) override;
  LRESULT Update(CMsgInfo& msg) override;

 private:
  std::unique_ptr<CCstHandler_ShareCustomForm> handler_;
};

// ---- Width, length and name -----------------------------------------------------

// Level 9 while the selected stored form may not be changed.
class CCstHandler_Decimal_CustomForm : public CCstHandler_Override {
 public:
  CCstHandler_Decimal_CustomForm(ICstHandler* wrapped, IDataMgr* data) : CCstHandler_Override(wrapped), data_(data) {}
  int32_t GetConstraintLevel(const std::string& feature) override;

 private:
  IDataMgr* data_;
};

class CSpinEditBox_Decimal_CustomForm : public CSpinEditBox_Decimal {
 public:
  CSpinEditBox_Decimal_CustomForm(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name)
      : CSpinEditBox_Decimal(ui, data, dialog, name, 1, 10, true) {}
  bool Init(CToolTip* toolTip) override;
  bool Validate(CMsgInfo& msg) override;
  LRESULT Update(CMsgInfo& msg) override;
  LRESULT OnCommand(CMsgInfo& msg) override;
  LRESULT OnKillFocus(CMsgInfo& msg) override;
  // A step of the up-down control is stored but not applied: the size is
  // checked when the field is left or the dialog ends.
  LRESULT OnDeltaPos(CMsgInfo& msg) override;
  // Alt+D (the delete button's key) stays in the field while its text is
  // refused.
  LRESULT OnEditMessage(CMsgInfo& msg) override;
  // The core driver's limits for an older PostScript description, else the
  // binding's.
  int32_t GetMinimum() const override;
  int32_t GetMaximum() const override;
  // The stored value rounded to the digits shown but not brought into the
  // range: a size beyond it is shown as it is, and leaving the field names
  // the nearer limit.
  void SetValueText(int32_t shown) override;

  bool HasCoreDriverRange() const { return coreRange_; }

 private:
  bool HasFocus() const;
  std::unique_ptr<CCstHandler_Decimal_CustomForm> handler_;
  bool coreRange_ = false;
  int32_t coreMinimum_ = 0, coreMaximum_ = 0;
};

class CEditBox_CustomFormName : public CEditBoxMBCS {
 public:
  using CEditBoxMBCS::CEditBoxMBCS;
  LRESULT OnCommand(CMsgInfo& msg) override;
  LRESULT OnUpdate(CMsgInfo& msg) override;
  LRESULT OnKillFocus(CMsgInfo& msg) override;
  // Within the feature's limits, not empty, not beginning with a blank or
  // a backslash.
  bool IsLengthValid(const std::u16string& text) override;
  void ShowTextError() override;
};

// ---- Preview and texts ----------------------------------------------------------

class CStaticText_FormSizeInfo : public CStaticText {
 public:
  CStaticText_FormSizeInfo(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name)
      : CStaticText(ui, data, dialog, name, "", kTextKindNone) {}
  LRESULT Update(CMsgInfo& msg) override;
};

class CStaticText_FormInfo : public CStaticText {
 public:
  CStaticText_FormInfo(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name)
      : CStaticText(ui, data, dialog, name, "", kTextKindNone) {}
  LRESULT InitControl(CMsgInfo& msg) override;
  LRESULT Update(CMsgInfo& msg) override;

  const std::u16string& Text() const { return text_; }

 private:
  bool LoadLimits();
  void Build(int unit);

  std::u16string text_;
  int unit_ = -1;
  int32_t minWidth_ = 0, maxWidth_ = 0, minLength_ = 0, maxLength_ = 0;
};

// The sheet's outline to the scale of the largest size the features allow.
class CBitmapCtrl_CustomFormPreview : public CBitmapCtrl {
 public:
  using CBitmapCtrl::CBitmapCtrl;
  LRESULT InitControl(CMsgInfo& msg) override;
  LRESULT Update(CMsgInfo& msg) override;
  LRESULT OnPaint() override;

  // The outline of a w x l sheet in a client area of `side` pixels (its
  // larger side) against the limits; false (nothing to draw) unless the
  // limits and the sheet are positive.
  static bool OutlineOf(double maxWidth, double maxLength, int32_t width, int32_t length, int side, RECT& out);

 private:
  HBRUSH background_ = nullptr;  // not owned
  double maxWidth_ = 0;
  double maxLength_ = 0;
};

// Registers the classes of this file.
void RegisterCustomFormClasses();

}  // namespace Kzpf
