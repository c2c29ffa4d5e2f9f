// The watermark edit dialog and its own controls. The dialog edits the
// current watermark's settings in place: every control writes its setting
// as the user works and the preview follows. OK checks the name against
// both stores and the limit, clears what the kind does not use and stores
// the watermark among the user's; a store that fails is told and the dialog
// stays open. Cancel leaves the rest to the command that opened it, which
// puts every setting back.
#pragma once

#include <string>

#include <windows.h>

#include "Controls.h"
#include "NamedDisplays.h"
#include "win/gdi.h"

namespace Kzpf {

class CWaterMarkDriverList;

// Dialog items the messages put the focus on.
inline constexpr int kWatermarkNameItem = 41002;
inline constexpr int kWatermarkBitmapItem = 41011;

class CDlgWatermarkEditor : public CDlgEditWatermark {
 public:
  CDlgWatermarkEditor(CDspSession* session, IDataMgr* data, const std::string& name, bool mayChange);
  INT_PTR OnInitDialog(CMsgInfo& msg) override;
  INT_PTR OnOK(CMsgInfo& msg) override;

 private:
  // The message 29 of a full list.
  void ShowListFull();
  void FocusItem(int id);
  CWaterMarkDriverList* list_;
};

// The dialog's defaults: the predefined watermark being edited comes back,
// anything else starts over; the typed name stays.
class CButton_DefaultWatermark : public CButton {
 public:
  using CButton::CButton;
  bool ExecuteDefault() override;
};

// The watermark's name and its text: the setting follows each keystroke; a
// text of blanks only is refused when the field is left.
class CEditBox_WmName : public CEditBoxMBCS {
 public:
  using CEditBoxMBCS::CEditBoxMBCS;
  LRESULT OnUpdate(CMsgInfo& msg) override;
  bool IsLengthValid(const std::u16string& text) override;
  bool CheckText(const std::u16string&) override { return true; }
  void ShowTextError() override;
};

// Another anchor drops the offset dragged or typed for the previous one.
class CRadioButtons_WmPosition : public CRadioButtons {
 public:
  using CRadioButtons::CRadioButtons;
  LRESULT OnCommand(CMsgInfo& msg) override;
};

// The three buttons that open a system dialog for the watermark.
class CButton_WatermarkDialog : public CButton {
 public:
  using CButton::CButton;
  LRESULT OnCommand(CMsgInfo& msg) override;
  std::u16string GetDisplayText() override;
  virtual void OpenAction() = 0;
};

class CButton_OpenStampColor : public CButton_WatermarkDialog {
 public:
  using CButton_WatermarkDialog::CButton_WatermarkDialog;
  void OpenAction() override;
};

class CButton_OpenStampFont : public CButton_WatermarkDialog {
 public:
  CButton_OpenStampFont(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name,
                        const std::string& ownerName);
  void OpenAction() override;
  // "wmLogfont" with its size in screen units; false (the font zeroed) when
  // the setting is not one whole font record.
  virtual bool GetLogFont(LOGFONTW& font);
  virtual void SetLogFont(const LOGFONTW& font);

 private:
  int dpiX_;
  int dpiY_;
};

class CButton_OpenSelectBitmap : public CButton_WatermarkDialog {
 public:
  using CButton_WatermarkDialog::CButton_WatermarkDialog;
  LRESULT OnCommand(CMsgInfo& msg) override;
  void OpenAction() override;
};

// Set when the bitmap's file dialog closed: the click or move that ended it
// (a double click on a file) is not the preview's to take.
extern bool IgnoreNextPreviewMouseMessage;

// The display text of the buttons that open a dialog.
std::u16string OpenDialogButtonText(CCtrlBase& control);

// The 92 bytes of "wmLogfont" as a font, its face name terminated; false,
// the font zeroed, when the setting is unreadable or of another size.
bool ReadWatermarkFont(IDataMgr& data, LOGFONTW& font);

}  // namespace Kzpf
