// The installer dialogs' pages: the modeless progress and remote-PC pages,
// the remote installation's two questions, the finish pages, the option and
// update pages and the search-retry page. The software selection and the
// destination folder have their own header (Software.h).
#pragma once

#include <memory>
#include <vector>

#include "Pages.h"
#include "UXEdit.h"
#include "UXListBox.h"
#include "UXProgress.h"
#include "UXRadio.h"
#include "qvplat/pace.h"

namespace qvdlg {

// The library's fixed waits follow this pace (tests run them faster).
const qvplat::Pace& DialogPace();

// ---- The remote installation's questions (plain dialogs on blue)

class CRemoteQuestion : public CDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CRemoteQuestion(UINT templateId, CWnd* owner) : CDialog(templateId, owner) {}
  TwoAnswers answers{};

 protected:
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
  void SetupText(UXStyle::CUXStaticText& label, int id, const CString& text, const CRect& place, int points);
  void SetupChoice(UXStyle::CUXRadioButton& choice, int id, const CString& text, const CRect& place);
  void SetupButton(UXStyle::CUXButton& button, int id, const CString& caption);
  void Finish();
  CBrush m_blue;
};

class CRemoteErrMsgDlg : public CRemoteQuestion {
  DECLARE_MESSAGE_MAP()
 public:
  CRemoteErrMsgDlg(const RemoteErrorInfo* info, CWnd* owner) : CRemoteQuestion(3037, owner), m_info(info) {}
  BOOL OnInitDialog() override;

 protected:
  afx_msg void OnButton();
  afx_msg void OnSkip();
  afx_msg void OnCancelChoice();
  const RemoteErrorInfo* m_info;
  UXStyle::CUXStaticText m_question;
  UXStyle::CUXRadioButton m_skip, m_cancel;
  UXStyle::CUXCheckBox m_check;
  UXStyle::CUXButton m_button;
};

class CRemoteRebootDlg : public CRemoteQuestion {
  DECLARE_MESSAGE_MAP()
 public:
  CRemoteRebootDlg(const RemoteRebootInfo* info, CWnd* owner) : CRemoteQuestion(3031, owner), m_info(info) {}
  BOOL OnInitDialog() override;

 protected:
  afx_msg void OnButton();
  const RemoteRebootInfo* m_info;
  UXStyle::CUXStaticText m_question, m_message;
  UXStyle::CUXRadioButton m_now, m_later;
  UXStyle::CUXCheckBox m_check;
  UXStyle::CUXButton m_button;
};

// ---- The modeless pages

class CProgressDlg : public CModelessPage {
  DECLARE_MESSAGE_MAP()
 public:
  CProgressDlg(const ProgressDialogInfo* info, ModelessRun* run) : CModelessPage(3011, run), m_info(info) {}
  BOOL OnInitDialog() override;
  void OnCancel() override {}

 protected:
  afx_msg void OnClose();
  afx_msg void OnTimer(UINT_PTR nIDEvent);
  afx_msg LRESULT OnShowMessage(WPARAM, LPARAM);
  afx_msg LRESULT OnShowError(WPARAM, LPARAM);
  afx_msg LRESULT OnShowReboot(WPARAM, LPARAM);
  afx_msg LRESULT OnSetFlowText(WPARAM, LPARAM);
  afx_msg LRESULT OnCloseMessage(WPARAM, LPARAM);
  afx_msg LRESULT OnHide(WPARAM, LPARAM);
  afx_msg LRESULT OnShowPage(WPARAM, LPARAM);
  afx_msg LRESULT OnSetPosition(WPARAM, LPARAM);
  // Runs a question over the dimmed page; its answers into `cell`.
  template <class Question, class Record>
  void AskQuestion(const Record* record, TwoAnswers* cell, int answered);
  void StopAnimation();

  const ProgressDialogInfo* m_info;
  UXStyle::CUXStaticText m_banner, m_flow;
  UXStyle::CUXProgressBar m_bar;
  int m_animated = 0;  // the bar's next step of the position-10 run, 0 when none runs
};

class CRemotePCDlg : public CModelessPage {
  DECLARE_MESSAGE_MAP()
 public:
  CRemotePCDlg(const RemotePCDialogInfo* info, ModelessRun* run) : CModelessPage(3059, run), m_info(info) {}
  BOOL OnInitDialog() override;

 protected:
  afx_msg void OnClose();
  afx_msg void OnDestroy();
  afx_msg void OnFieldChanged();
  afx_msg void OnListChanged();
  afx_msg void OnAdd();
  afx_msg void OnRemove();
  afx_msg void OnForward();
  afx_msg void OnBack();
  afx_msg LRESULT OnAddEntry(WPARAM, LPARAM);
  afx_msg LRESULT OnSetFields(WPARAM, LPARAM);
  afx_msg LRESULT OnRemoteMessage(WPARAM, LPARAM);
  afx_msg LRESULT OnCloseMessage(WPARAM, LPARAM);
  afx_msg LRESULT OnDrawBanner(WPARAM, LPARAM);
  void UpdateForward();
  void OnLeaving() override { State().status = kStatusCloseAsked; }
  CString Text(int slot) const { return Slot(m_info->text[slot]); }

  const RemotePCDialogInfo* m_info;
  UXStyle::CUXStaticText m_banner, m_flow, m_pcLabel, m_userLabel, m_passwordLabel, m_listLabel;
  UXStyle::CUXHyperLink m_browse;
  UXStyle::CUXEditBox m_pc, m_user, m_password;
  UXStyle::CUXListBox m_list;
  UXStyle::CUXButton m_add, m_forward;
  UXStyle::CUXButtonImage m_remove, m_back;
};

// ---- The finish pages

class CSdFinishDlg : public CInstPage {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CSdFinishDlg(const SdFinishInfo* info) : CInstPage(3055), m_info(info) {}
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 protected:
  afx_msg void OnFinish();
  int LinkWidth(const CString& text);
  void PrintTestPage();
  const SdFinishInfo* m_info;
  UXStyle::CUXStaticText m_banner, m_flow, m_message, m_second;
  UXStyle::CUXHyperLink m_link;
  UXStyle::CUXButton m_finish;
  CStatic m_picture;
};

class CSdFinishRebootDlg : public CInstPage {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CSdFinishRebootDlg(const SdFinishRebootInfo& info) : CInstPage(3053), m_info(info) {}
  BOOL OnInitDialog() override;
  int restartNow = 0;

 protected:
  afx_msg void OnFinish();
  afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
  SdFinishRebootInfo m_info;  // copied when the export starts
  UXStyle::CUXStaticText m_banner, m_flow, m_result, m_description;
  UXStyle::CUXRadioButton m_now, m_later;
  UXStyle::CUXButton m_finish;
};

class CFinishPnPDlg : public CInstPage {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CFinishPnPDlg(const FinishPnPInfo* info) : CInstPage(3071), m_info(info) {}
  BOOL OnInitDialog() override;

 protected:
  afx_msg void OnFinish();
  const FinishPnPInfo* m_info;
  UXStyle::CUXStaticText m_banner, m_flow, m_message;
  UXStyle::CUXButton m_finish;
};

// ---- The option and update pages

class CChoicePage : public CInstPage {
  DECLARE_MESSAGE_MAP()
 public:
  CChoicePage(UINT templateId, int first, int second, int forward, int back)
      : CInstPage(templateId), m_firstId(first), m_secondId(second), m_forwardId(forward), m_backId(back) {}
  BOOL PreTranslateMessage(MSG* pMsg) override;
  TwoAnswers answers{};
  bool FirstChosen() const { return m_first.GetCheck() == 1; }

 protected:
  afx_msg void OnChoiceClicked(UINT id);
  afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
  // The forward caption for the choice now selected (on its click, the
  // page's show or a key while it has the focus); the network page keeps its.
  virtual void ChoiceChanged(bool first) { (void)first; }
  virtual void Record(bool forward);
  void Finish(bool forward);
  void SetupChoices(const CString& first, const CString& second, const CRect& one, const CRect& two);
  void SetForwardCaption(const CString& caption);
  // Asks before leaving, Tab goes round the forward and back buttons and
  // the arrows set the caption of the choice they reach.
  void AskAndCycle(const LeaveQuestion& leave);
  // The forward and back buttons in their places; then the page is shown.
  void PresentWithButtons(const CString& forward, bool back, bool disableHiddenBack = true);

  int m_firstId, m_secondId, m_forwardId, m_backId;
  bool m_chooseOnShow = true;   // the focus (and the check) given to a choice when shown
  bool m_captionOnShow = false;  // and the forward caption set for it then
  bool m_captionByKeys = false;  // arrows and Tab set the caption of the focused choice
  bool m_initialFirst = true;
  bool m_shown = false;
  UXStyle::CUXStaticText m_banner, m_flow;
  UXStyle::CUXRadioButton m_first, m_second;
  UXStyle::CUXButton m_forward;
  UXStyle::CUXButtonImage m_back;
};

class CPersonalOptionDlg : public CChoicePage {
 public:
  explicit CPersonalOptionDlg(const PersonalOptionInfo* info) : CChoicePage(3042, 3180, 3181, 3004, 3006), m_info(info) {}
  BOOL OnInitDialog() override;

 protected:
  void ChoiceChanged(bool first) override;
  const PersonalOptionInfo* m_info;
  UXStyle::CUXStaticText m_text, m_explainOne, m_explainTwo;
};

class CLocalUpdateDlg : public CChoicePage {
 public:
  explicit CLocalUpdateDlg(const LocalUpdateInfo* info) : CChoicePage(3069, 3108, 3109, 3146, 3144), m_info(info) {}
  BOOL OnInitDialog() override;

 protected:
  void ChoiceChanged(bool first) override;
  const LocalUpdateInfo* m_info;
  UXStyle::CUXStaticText m_side;
};

class CNetworkOptionDlg : public CChoicePage {
 public:
  explicit CNetworkOptionDlg(const NetworkOptionInfo* info) : CChoicePage(3064, 3100, 3101, 3004, 3006), m_info(info) {}
  BOOL OnInitDialog() override;

 protected:
  void Record(bool forward) override;
  const NetworkOptionInfo* m_info;
  UXStyle::CUXStaticText m_text, m_message;
};

class CPersonalUpdateDlg : public CInstPage {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CPersonalUpdateDlg(const PersonalUpdateInfo* info) : CInstPage(3060), m_info(info) {}
  BOOL OnInitDialog() override;
  int forward = 0;

 protected:
  afx_msg void OnForwardButton();
  afx_msg void OnBackButton();
  const PersonalUpdateInfo* m_info;
  UXStyle::CUXStaticText m_banner, m_flow, m_content;
  UXStyle::CUXButton m_forward;
  UXStyle::CUXButtonImage m_back;
};

// ---- The search-retry page

class CSearchRetryDlg : public CInstPage {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CSearchRetryDlg(const SearchRetryInfo* info) : CInstPage(3051), m_info(info) {}
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  int chosen = 0;

 protected:
  afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
  void LayOut(int paragraph, const CString& text);
  const SearchRetryInfo* m_info;
  UXStyle::CUXStaticText m_banner, m_flow;
  UXStyle::CUXStaticText m_headings[3];
  UXStyle::CUXStaticText m_lines[6];
};

}  // namespace qvdlg
