// The device settings' installable options and bidirectional communication
// controls. "Get printer information" (and switching the bidirectional
// communication on) runs the device-configuration retrieval of ui/adc: the
// printer is asked through the device library the description names, and
// what it reports becomes the installable options; "ADCResult" says how it
// went.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

#include "Controls.h"
#include "ListControls.h"

namespace Kzpf {

class IDataMgr;

class CListBox_OptionList : public CListBox {
 public:
  using CListBox::CListBox;
  void Refresh() override;
  LRESULT OnCommand(CMsgInfo& msg) override;
  void UpdateDisplay(uint32_t flags, bool selectionChanged) override;
  void DrawItemIcon(DRAWITEMSTRUCT*) override {}
  void DrawItemText(DRAWITEMSTRUCT* item) override;
  virtual LRESULT OnItemAction(CMsgInfo& msg);

  // The two column texts of option feature `option`.
  std::vector<std::u16string> RowTexts(const std::string& option);

 private:
  int rowHeight_ = 0;
};

class CStaticText_ProductName : public CStaticText {
 public:
  using CStaticText::CStaticText;
  LRESULT Update(CMsgInfo& msg) override;
  bool IsTitleBold() override { return true; }
  void ApplyFont() override { CCtrlBase::ApplyFont(); }
};

class CComboBox_SettingsToChange : public CComboBox {
 public:
  using CComboBox::CComboBox;
  LRESULT OnCommand(CMsgInfo& msg) override;
  void UpdateDisplay(uint32_t flags, bool selectionChanged) override;
};

class CButton_DefaultOptions : public CButton {
 public:
  using CButton::CButton;
  bool ExecuteDefault() override;
};

class CButton_GetprinterInfomation : public CButton {
 public:
  using CButton::CButton;
  LRESULT OnCommand(CMsgInfo& msg) override;
  int RestrictState(int state) override { return state; }
};

class CRadioButtons_BiDirectionalCommunication : public CRadioButtons {
 public:
  using CRadioButtons::CRadioButtons;
  LRESULT OnCommand(CMsgInfo& msg) override;
  virtual bool IsButtonChecked(const std::string& layoutItem);
  virtual void RetrieveDeviceConfiguration();
};

class CEdit_ADCResult : public CEditBox {
 public:
  using CEditBox::CEditBox;
  LRESULT InitControl(CMsgInfo& msg) override;
  int RestrictState(int state) override { return state; }
};

}  // namespace Kzpf
