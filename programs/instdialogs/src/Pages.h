// What the installer dialogs' pages share: the skinned 1,024 x 600 frame
// dragged by its client area, the common layout of banner, flow text,
// forward and back buttons, the focus remembered at a mouse press and given
// back after a minimise, the question before leaving, Tab cycling between
// the content and the buttons, and the run of a page as a modal export.
#pragma once

#include "Module.h"
#include "UXButton.h"
#include "UXDialog.h"
#include "UXStatic.h"

namespace qvdlg {

// End codes of the pages, as the modal exports map them.
enum : int {
  kEndForward = 1,
  kEndCancel = 2,
  kEndClosed = 8,
};

// The common places and looks (pixels of the 1,024 x 600 client area).
inline constexpr COLORREF kBannerColour = RGB(0xE7, 0xE7, 0xE7);
inline constexpr COLORREF kFlowColour = RGB(0x87, 0x87, 0x87);
inline constexpr COLORREF kQuestionBlue = RGB(0x00, 0x85, 0xC3);
inline constexpr int kBannerId = 3121;
inline constexpr int kBannerPoints = 49;
inline constexpr int kSmallestBannerPoints = 24;
inline constexpr int kFlowId = 3018;
inline constexpr UINT kPageIcon = 3209;

class CInstPage : public UXStyle::CUXDialog {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CInstPage(UINT templateId);

  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  void OnOK() override {}
  void OnCancel() override;

  // The question before leaving: its text and its two captions.
  struct LeaveQuestion {
    CString question;
    CString returnCaption;
    CString exitCaption;
    bool restoreFirst = true;   // the window shown normally before asking
    bool refocusOnReturn = true;  // the remembered control focused again
  };

 protected:
  afx_msg void OnClose();
  afx_msg void OnPageMinimize();
  afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
  afx_msg void OnActivate(UINT nState, CWnd* pOther, BOOL bMinimized);

  // Labels: the text, its place, size in points, colour and alignment.
  void SetupLabel(UXStyle::CUXStaticText& label, int id, const CString& text, const CRect& place, int points,
                  COLORREF colour = RGB(177, 177, 177), int align = 1);
  void SetupBanner(UXStyle::CUXStaticText& label, const CString& text, const CRect& place = CRect(118, 68, 948, 138),
                   int id = kBannerId);
  // The banner's size for `text`: 49 points, or less where the text would
  // not fit the banner's width on its one line.
  void FitBanner(UXStyle::CUXStaticText& label, const CString& text);
  void SetupFlow(UXStyle::CUXStaticText& label, const CString& text, const CRect& place = CRect(120, 155, 800, 185),
                 COLORREF colour = kFlowColour);
  void SetupButton(UXStyle::CUXButton& button, int id, const CString& caption, int x, int y, int scheme = 1,
                   int width = 160, int height = 40);
  // The back button (an image button of 47 x 47 at 55, 144); `shown` 0
  // hides it, and `disable` disables it too.
  void SetupBack(UXStyle::CUXButtonImage& back, int id, bool shown, bool disableHidden = true);
  void Place(int id, int x, int y, int width, int height);
  void PlaceWindow(CWnd& window, int x, int y, int width, int height);
  // Ends the page after the question when the user chooses to leave.
  void AskLeave();
  // What a page does when the user confirmed leaving, before it ends.
  virtual void OnLeaving() {}
  void FocusRemembered();
  // Centres the page, repaints it and brings it to the front.
  void Present();

  bool m_confirmLeaving = false;
  LeaveQuestion m_leave;
  bool m_altF4Cancels = true;
  bool m_focusMemory = true;
  // Tab handled by the page: the forward button and the back button (0:
  // none); the content control is the one Tab was last pressed on.
  bool m_tabCycling = false;
  int m_tabForward = 0;
  int m_tabBack = 0;
  int m_tabSaved = 0;
  HWND m_remembered = nullptr;
  bool m_restorePending = false;

 private:
  bool CycleTab(bool shift);
};

// The modeless pages: run modally in a thread of their own, the window told
// to the run once initialised.
class CModelessPage : public CInstPage {
 public:
  CModelessPage(UINT templateId, ModelessRun* run) : CInstPage(templateId), m_run(run) {}
  // Ends the page and whatever question or box it shows (1034).
  void CloseAll();

 protected:
  void Ready();
  ModelessRun* m_run;
  bool m_closing = false;
};

// Runs a modal page in the caller's thread and maps its end code to the
// page result; `outputs` writes the page's answers for result 0.
template <class Page, class Outputs>
int RunModalPage(Page& page, Outputs outputs) {
  const INT_PTR code = page.DoModal();
  if (code == kEndForward) {
    outputs();
    return kPageForward;
  }
  if (code == kEndCancel) return kPageCancelled;
  if (code == kEndClosed) return kPageClosed;
  return kPageOther;
}

// The skinned message box of one button, as the pages show it: no parent,
// `headline` above the message (empty: none), headline 18 and message 14
// points.
int ShowOneButtonBox(const CString& headline, const CString& message, const CString& caption, int extraHeight = 40);

}  // namespace qvdlg
