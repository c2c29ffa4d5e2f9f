// The wizard's pages.
#pragma once

#include "ApSearch.h"
#include "IpCheck.h"
#include "Lists.h"
#include "Wizard.h"

namespace qvactool {

class CWelcomDlg : public CTemplateDlg {
 public:
  CWelcomDlg(CWizardDlg* f, WizardContext* c) : CTemplateDlg(kPageTemplates[kPageWelcome], f, c) {}
 protected:
  void Init() override;
  void OnNext() override;
  void OnBack() override;
  void OnControl(UINT id, UINT code) override;
};

class CSelectMethodDlg : public CTemplateDlg {
 public:
  CSelectMethodDlg(CWizardDlg* f, WizardContext* c) : CTemplateDlg(kPageTemplates[kPageMethod], f, c) {}
  void OnShown() override;
  // Tab and Shift+Tab go round the chosen radio button, Next and Back; the
  // space key works only on the buttons.
  BOOL PreTranslateMessage(MSG* pMsg) override;
 protected:
  void Init() override;
  void OnNext() override;
  void OnControl(UINT id, UINT code) override;
  UINT m_radio = IDC_METHOD_YES;  // the radio button that last had the focus
  // The welcome page's choice when this page was last shown: another choice
  // starts the question afresh.
  int m_seenChoice = 0;
};

// A page of a sub-title, one text and (unless `next` is -1) Next to a page
// or to the end of the wizard.
class CMessagePage : public CTemplateDlg {
 public:
  static constexpr int kPageEnd = 100;
  CMessagePage(int index, CWizardDlg* f, WizardContext* c, UINT subTitle, UINT text, int next)
      : CTemplateDlg(kPageTemplates[index], f, c), m_subTitle(subTitle), m_text(text), m_next(next), m_page(index) {}
 protected:
  void Init() override;
  void OnNext() override;
  UINT m_subTitle, m_text;
  int m_next;
  int m_page;  // its index
};

// Pages 2 (connect the USB cable) and 3 (to one printer only): while shown,
// the USB printers are searched once a second, and the wizard moves on as
// soon as what is found changes.
class CConnectDlg : public CMessagePage {
 public:
  CConnectDlg(int index, CWizardDlg* f, WizardContext* c, UINT subTitle, UINT text)
      : CMessagePage(index, f, c, subTitle, text, -1), m_index(index) {}
  void OnShown() override;
 protected:
  void OnWorkerDone(WPARAM result) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void StartWait();
  int m_index;
  std::vector<PrnInfoData> m_found;  // written by the wait before it posts
};

// The box shown modally while a search runs, which the user cannot close.
// With an owner page it runs that page's printer search on a thread of its
// own and ends when the thread is done.
class CWaitDlg : public UXStyle::CUXDialog {
  DECLARE_MESSAGE_MAP()
 public:
  // `parent` is the window the box is shown over; `owner` the page whose
  // printer list the search refills, or none.
  CWaitDlg(CWnd* parent, CTemplateDlg* owner);
  ~CWaitDlg() override;
  // The box shows the caller's text, which lives until the box has ended.
  void SetMessage(const std::u16string* text) { m_message = text; }
  // Starts the search thread and, when it was made, shows the box until
  // the thread closes it; false (no box) when the thread could not be made.
  bool RunSearch();
  // Waits for the search thread, 21 seconds at most, and lets it go.
  void WaitForSearchEnd();
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  void OnOK() override {}

 protected:
  afx_msg void OnSysCommand(UINT id, LPARAM lParam);

 private:
  struct Search;
  static DWORD WINAPI SearchThread(LPVOID arg);
  CTemplateDlg* m_owner;
  const std::u16string* m_message = nullptr;
  HANDLE m_thread = nullptr;
  std::shared_ptr<Search> m_search;
  UXStyle::CUXStaticText m_text;
};

class CSelectPrinterDlg : public CTemplateDlg {
 public:
  CSelectPrinterDlg(CWizardDlg* f, WizardContext* c) : CTemplateDlg(kPageTemplates[kPagePrinters], f, c) {}
  void OnShown() override;
 protected:
  void Init() override;
  void OnNext() override;
  void OnBack() override;
  void OnControl(UINT id, UINT code) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  std::unique_ptr<CWnd> MakeControl(UINT id) override;
  void Fill();
  void Search();
  // The search's printers into the records and the list, on the page's
  // thread; the printers configured in this run left out.
  void Reload(std::vector<PrnInfoData>* found);
  // Once after a button that left a page asked for it: Next when printers
  // are listed, the address link when none is.
  void PlaceFocus();
  // IPv6 can be chosen only for a printer that has both addresses.
  void RowChanged(int row);
  void EnableIpv6(bool on);
  // After a message of Next: the user is pointed at Refresh.
  void FocusRefresh();
  // The printer the address dialog added, never listed: it goes when the
  // page is shown again.
  int m_addedByAddress = 0;
};

class CEnterIPDlg : public UXStyle::CUXDialog {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CEnterIPDlg(CTemplateDlg* page);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnOK() override;
 private:
  CTemplateDlg* m_page;
  UXStyle::CUXStaticText m_title, m_message, m_label;
  UXStyle::CUXEditBox m_address;
  UXStyle::CUXButton m_ok, m_cancel;
};

class CSelectAPDlg : public CTemplateDlg {
 public:
  CSelectAPDlg(CWizardDlg* f, WizardContext* c) : CTemplateDlg(kPageTemplates[kPageAccessPoints], f, c) {}
  ~CSelectAPDlg() override;
  void OnShown() override;
 protected:
  void Init() override;
  std::unique_ptr<CWnd> MakeControl(UINT id) override;
  void OnNext() override;
  void OnBack() override;
  void OnControl(UINT id, UINT code) override;
  void OnWorkerDone(WPARAM result) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void Search();
  void HoldInput(bool on);
  void CloseWaitBox();
  ApSearch m_search;
  bool m_holding = false;  // the desktop's input held for this page's scan
  CWaitDlg* m_wait = nullptr;  // the box shown while the scan runs
};

class CEnterAPPwdDlg : public CTemplateDlg {
 public:
  CEnterAPPwdDlg(CWizardDlg* f, WizardContext* c) : CTemplateDlg(kPageTemplates[kPageApKey], f, c) {}
  void OnShown() override;
 protected:
  void Init() override;
  void OnNext() override;
  void OnControl(UINT id, UINT code) override;
};

// Pages 8 (the user types the network name) and 9 (the name came with the
// command line).
class CWirelessSettingDlg : public CTemplateDlg {
 public:
  CWirelessSettingDlg(int index, CWizardDlg* f, WizardContext* c)
      : CTemplateDlg(kPageTemplates[index], f, c), m_fixed(index == kPageFixedSsid) {}
  void OnShown() override;
 protected:
  void Init() override;
  void OnNext() override;
  void OnControl(UINT id, UINT code) override;
  void ApplySecurityRule();
  // The protocol and key-index lists for the network type ticked, the row
  // of `wanted` chosen where it is offered.
  void BuildProtocolList(LPARAM wanted);
  void BuildKeyIndexList(LPARAM wanted);
  void ApplyNextRule();
  bool m_fixed;
};

class CCheckWirelessDlg : public CTemplateDlg {
 public:
  CCheckWirelessDlg(CWizardDlg* f, WizardContext* c) : CTemplateDlg(kPageTemplates[kPageCheckWireless], f, c) {}
  void OnShown() override;
 protected:
  void Init() override;
  void OnWorkerDone(WPARAM result) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  UINT_PTR m_timer = 0;
  DWORD m_started = 0, m_duration = 0;
};

// The failure code of the join as page 11 shows it: its four bytes from
// the highest, "40-00-01-02".
std::u16string WirelessFailureText(uint32_t code);

class CIncorrectWirelessDlg : public CTemplateDlg {
 public:
  CIncorrectWirelessDlg(CWizardDlg* f, WizardContext* c) : CTemplateDlg(kPageTemplates[kPageWirelessFailed], f, c) {}
  void OnShown() override;
 protected:
  void Init() override;
  void OnControl(UINT id, UINT code) override;
};

class CDefaultIPSetDlg : public CTemplateDlg {
 public:
  CDefaultIPSetDlg(CWizardDlg* f, WizardContext* c) : CTemplateDlg(kPageTemplates[kPageDefaultIp], f, c) {}
 protected:
  void Init() override;
  void OnNext() override;
  void OnControl(UINT id, UINT code) override;
};

class CIPSettingDlg : public CTemplateDlg {
 public:
  CIPSettingDlg(CWizardDlg* f, WizardContext* c) : CTemplateDlg(kPageTemplates[kPageIp], f, c) {}
  void OnShown() override;
 protected:
  void Init() override;
  void OnNext() override;
  void OnControl(UINT id, UINT code) override;
  void ApplyRules();
  bool Validate(IpSettingData* ip);
  bool GatewayHidden() const;
};

// Page 14 (and, as the base of page 15, its fax controls): the printer's
// fax values in the lists and texts, the DRPD row only for the DRPD
// receive mode.
class CFAXSettingDlg : public CTemplateDlg {
 public:
  CFAXSettingDlg(CWizardDlg* f, WizardContext* c, int index = kPageFax) : CTemplateDlg(kPageTemplates[index], f, c) {}
  void OnShown() override;
 protected:
  void Init() override;
  void OnNext() override;
  void OnControl(UINT id, UINT code) override;
  void UpdateDrpdState();
  virtual bool ControlsOn() const { return true; }
  bool ValidateEntries();
  bool StoreEntries();
};

// Page 15, a driven run's: the same controls, all resting while the box
// IDC_FAX_OFF (the printer's fax function off) is ticked.
class CCheckFAXSettingDlg : public CFAXSettingDlg {
 public:
  CCheckFAXSettingDlg(CWizardDlg* f, WizardContext* c) : CFAXSettingDlg(f, c, kPageFaxCheck) {}
  void OnShown() override;
 protected:
  void Init() override;
  void OnNext() override;
  void OnControl(UINT id, UINT code) override;
  bool ControlsOn() const override;
  void ApplyEnablingRule();
};

class CConfirmConfigDlg : public CTemplateDlg {
 public:
  CConfirmConfigDlg(CWizardDlg* f, WizardContext* c) : CTemplateDlg(kPageTemplates[kPageConfirm], f, c) {}
  void OnShown() override;
  // The plain-text summary of what will be sent, keys masked.
  std::u16string BuildSummary() const;
 protected:
  void Init() override;
  void OnNext() override;
  void OnBack() override;
};

// Page 17: the read-back after the restart behind a progress bar, and
// after a match the connection test and the queue's new port. The worker's
// result is 0 or a failure code of the table of IpCheck.h.
class CCheckPrinterSettingDlg : public CTemplateDlg {
 public:
  CCheckPrinterSettingDlg(CWizardDlg* f, WizardContext* c) : CTemplateDlg(kPageTemplates[kPageCheckIp], f, c) {}
  void OnShown() override;
 protected:
  void Init() override;
  void OnWorkerDone(WPARAM result) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void StopProgress(bool fill);
  UINT_PTR m_timer = 0;
  DWORD m_started = 0, m_timeout = 0;
};

// Page 18: the read-back failed; with /ocec the failure code shows too.
class CIncorrectIPDlg : public CTemplateDlg {
 public:
  CIncorrectIPDlg(CWizardDlg* f, WizardContext* c) : CTemplateDlg(kPageTemplates[kPageIncorrectIp], f, c) {}
  void OnShown() override;
 protected:
  void Init() override;
};

class CCompleteDlg : public CTemplateDlg {
 public:
  CCompleteDlg(CWizardDlg* f, WizardContext* c) : CTemplateDlg(kPageTemplates[kPageComplete], f, c) {}
  // The texts by how the printer is reached and the one function set up.
  void OnShown() override;
 protected:
  void Init() override;
  void OnNext() override;
  void OnControl(UINT id, UINT code) override;
};

// The wait for the printer's restart after a send.
class CSettingNowDlg : public UXStyle::CUXDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CSettingNowDlg(CTemplateDlg* page, DWORD waitMs);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnCancel() override {}
 protected:
  afx_msg void OnTimer(UINT_PTR id);
 private:
  CTemplateDlg* m_page;
  DWORD m_wait, m_start = 0;
  UXStyle::CUXStaticText m_title, m_text;
  UXStyle::CUXProgressBar m_progress;
};

// After the IP settings are chosen: to the confirmation, or in a driven
// flow run sent at once.
void ContinueAfterIpSettings(CTemplateDlg* page);

}  // namespace qvactool
