// The library's message box: a blue band (or a cover) over its owner with
// one or two lines of white text and up to two buttons, dimming the owner's
// dialogs while it is up.
#pragma once

#include "UXDialog.h"
#include "res/uxstyle_ids.h"

namespace UXStyle {

struct UXMessageBoxCaptions {
  CString ok = u"OK";
  CString cancel = u"Cancel";
  CString retry = u"Retry";
  CString yes = u"Yes";
  CString no = u"No";
  CString ret = u"Return";
  CString exit = u"Exit";
};

// The button sets.
enum : int {
  kUXBoxOk = 0,
  kUXBoxOkCancel = 1,
  kUXBoxYesNo = 4,
  kUXBoxRetryCancel = 5,
  kUXBoxReturnExit = 5000,
  kUXBoxPrimarySecondary = 6000,
};

class CUXMessageBox : public CUXDialog {
  DECLARE_DYNAMIC(CUXMessageBox)
  DECLARE_MESSAGE_MAP()
 public:
  explicit CUXMessageBox(CWnd* owner);

  void DoDataExchange(CDataExchange* pDX) override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  CUXStaticText m_message;
  CUXStaticText m_detail;
  CUXButton m_button1;
  CUXButton m_button2;
  CUXButton m_button4;
  int m_kind = kUXBoxOk;
  // The headline's and the message's sizes in points, as the caller gives them.
  int m_messagePoints = 18;
  int m_detailPoints = 14;
  COLORREF m_outerBackground = RGB(255, 255, 255);
  UXMessageBoxCaptions m_captions;
  int m_placement = 0;

 protected:
  afx_msg void OnSize(UINT nType, int cx, int cy);
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  afx_msg void OnRetry();
  // Covers the owner's outermost window, or lies across it as a band.
  void Place();
  // Shows or hides the overlay of every dialog up the owner chain.
  void DimOwners(int show);
  // Whether Escape answers IDCANCEL (else IDOK): where the set's second
  // button is the one that leaves things as they are.
  bool EscapeCancels() const;
  // Where the detail text goes in a client area of that size.
  CRect DetailRect(const CRect& client);
};

// Shows the box modally; IDOK for button 1, Retry, and Escape on a box of OK
// alone or of Return and Exit; IDCANCEL for button 2 and for Escape where the
// box has a Cancel, No or secondary button; -1 when it cannot be made.
int UXMessageBox(CWnd* owner, const CString& message, const CString& detail, const UXMessageBoxCaptions& captions,
                 int kind, int placement, int messageFontSize, int detailFontSize, int messageHeight, int reserved);

}  // namespace UXStyle
