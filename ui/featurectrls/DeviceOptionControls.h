// The device settings' installable options and bidirectional communication
// controls, and the retrieval of the printer's configuration they start:
// the printer is asked over its raw port (9100) at "NetworkAddress", or at
// the address of its "IP_" port, for its configuration ("@PJL INFO CONFIG");
// the trays and memory it reports become the installable options.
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

// What a printer's configuration reply says of its options; absent when it
// does not say.
struct DeviceConfiguration {
  std::optional<int> inputTrays;
  std::optional<int> memoryMegabytes;
};
// Reads the lines of an "@PJL INFO CONFIG" reply ("IN TRAYS [3 ENUMERATED]",
// "MEMORY=524288" in kilobytes).
DeviceConfiguration ParseDeviceConfiguration(const std::string& reply);

// The device-configuration retrieval of one dialog.
class CADCInfomationControl {
 public:
  CADCInfomationControl(HWND owner, IDataMgr& data) : owner_(owner), data_(data) {}
  // Asks the printer and writes what it reports; the result text goes into
  // "ADCResult" either way. False when the printer could not be asked.
  bool Retrieve();
  // The address the retrieval asks: "NetworkAddress", else the host of an
  // "IP_" port; empty when there is none.
  std::string TargetAddress();

 private:
  bool Apply(const DeviceConfiguration& config);

  HWND owner_;
  IDataMgr& data_;
};

// Asks `address` port `port` for its configuration; false when it does not
// answer within `timeoutMs`. Only the reply's first 8 KiB are read.
bool QueryDeviceConfiguration(const std::string& address, uint16_t port, DWORD timeoutMs, std::string* reply);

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
