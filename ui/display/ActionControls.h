// Controls of the framework's own tabs that act outside the settings: the
// printer-status button (the printer's web page, or its bidirectional status
// program), the maker's web site, the corporation and bidirectional-link
// pictures, and the paper tab's defaults button; and the paper tab's controls
// that move up on a model without a finisher.
//
// The printer's web page opens only at an http address built from a plain
// host (an IPv4 literal, a bracketed IPv6 literal or a host name); nothing
// the device reports goes to the shell otherwise.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "BitmapControls.h"
#include "Controls.h"

namespace Kzpf {

// "http://<host>/" for a plain host (an IPv6 literal is bracketed); none for
// anything else (a scheme, a path, a port, user information, blanks,
// control characters).
std::optional<std::u16string> PrinterWebPageAddress(std::u16string_view host);
// An absolute http or https address with a host ("https://host/..."): the
// only kind of address the driver hands the shell to open.
bool IsWebAddress(std::u16string_view address);

// The printer's Bidi program with its update option, as the status
// button and the link picture start it; true when it started.
bool StartBidiStatusProgram(IDataMgr& data);

class CButton_PrinterStatus : public CButton {
 public:
  using CButton::CButton;
  // "InvokeBidi": the status program; any other feature: the web page (the
  // local status monitor for a printer the local back end serves).
  LRESULT OnCommand(CMsgInfo& msg) override;
  // The printer's network address as the device reports it; false when it
  // cannot be had.
  virtual bool GetDeviceAddress(std::u16string& host);
  // The checked address through the shell; false when there is none.
  virtual bool OpenPrinterWebPage();
  virtual bool StartStatusProgram();
};

// String 8311 through the shell.
class CButton_ExecuteWebSite : public CButton {
 public:
  using CButton::CButton;
  LRESULT OnCommand(CMsgInfo& msg) override;
  int RestrictState(int state) override { return state; }
};

class CActionBitmap_Corporation : public CActionBitmap {
 public:
  using CActionBitmap::CActionBitmap;
  // The window takes the picture's size.
  LRESULT InitControl(CMsgInfo& msg) override;
  bool IsToolTipEnabled() override { return false; }
  int RestrictState(int state) override { return state; }
  bool OnLButtonDown(CMsgInfo& msg) override;
};

// Shown while the printer reports a bidirectional link ("BidiLink" 1 in the
// printer's per-user "Printer Bidi" values), polled every 5 seconds while
// "BiDirectionalCommunication" was "On" at initialisation. A poll that finds
// the state unchanged does nothing; a change shows or hides the picture
// alone: the settings are not touched, so the sheet's Apply stays as it was.
class CActionBitmap_BidiLink : public CActionBitmap {
 public:
  static constexpr UINT_PTR kTimerId = 1;
  static constexpr UINT kPollMs = 5000;

  using CActionBitmap::CActionBitmap;
  ~CActionBitmap_BidiLink() override;
  bool Init(CToolTip* toolTip) override;
  LRESULT Update(CMsgInfo& msg) override;
  LRESULT OnMessage(CMsgInfo& msg) override;
  bool OnLButtonDown(CMsgInfo& msg) override;
  // One poll: true when the link state changed.
  virtual bool PollLinkState();

  DWORD LinkState() const { return linkState_; }
  bool IsPolling() const { return polling_; }

 private:
  void ShowForState();

  bool polling_ = false;
  DWORD linkState_ = 0;
};

class CComboBox_OutputMethod : public CComboBox {
 public:
  using CComboBox::CComboBox;
  bool Init(CToolTip* toolTip) override;
};

class CBitmapCtrl_OutputColor : public CSelectOptionBitmap {
 public:
  using CSelectOptionBitmap::CSelectOptionBitmap;
  bool Init(CToolTip* toolTip) override;
};

class CBitmapCtrl_Favorites : public CBitmapCtrl {
 public:
  using CBitmapCtrl::CBitmapCtrl;
  bool Init(CToolTip* toolTip) override;
};

class CButton_DefaultPaperOutput : public CButton {
 public:
  using CButton::CButton;
  bool ExecuteDefault() override;
};

}  // namespace Kzpf
