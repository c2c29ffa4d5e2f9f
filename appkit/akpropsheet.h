// Property sheets and their pages over the common controls' sheets: each
// page is a CDialog whose template is found in its language; the sheet
// tells it of activation, Apply, Cancel and the wizard buttons through the
// virtuals below.
#pragma once

#include <vector>

#include "akcoll.h"
#include "akdialog.h"
#include "win/prsht.h"

class CPropertySheet;

class CPropertyPage : public CDialog {
  DECLARE_DYNAMIC(CPropertyPage)
 public:
  explicit CPropertyPage(UINT nIDTemplate, UINT nIDCaption = 0);
  explicit CPropertyPage(LPCWSTR lpszTemplateName, UINT nIDCaption = 0);
  void Construct(UINT nIDTemplate, UINT nIDCaption = 0);

  // Activation: the first one only moves the members into the controls
  // once (OnInitDialog did); FALSE keeps the page from showing.
  virtual BOOL OnSetActive();
  // Leaving the page: its values are taken back (FALSE keeps the user on it).
  virtual BOOL OnKillActive();
  virtual BOOL OnApply();
  virtual void OnReset();
  void OnOK() override {}
  void OnCancel() override {}
  virtual BOOL OnQueryCancel() { return TRUE; }
  virtual LRESULT OnWizardBack() { return 0; }
  virtual LRESULT OnWizardNext() { return 0; }
  virtual BOOL OnWizardFinish() { return TRUE; }
  void SetModified(BOOL bChanged = TRUE);
  CPropertySheet* GetSheet() const { return m_pSheet; }

  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

  PROPSHEETPAGEW m_psp{};

 protected:
  friend class CPropertySheet;
  friend INT_PTR CALLBACK AfxPageDlgProc(HWND, UINT, WPARAM, LPARAM);
  // The record the sheet gets, its template found anew in the language.
  const PROPSHEETPAGEW& Prepare(CPropertySheet* pSheet);

  CPropertySheet* m_pSheet = nullptr;
  BOOL m_bFirstSetActive = TRUE;
  CString m_strCaption;
};

class CPropertySheet : public CWnd {
  DECLARE_DYNAMIC(CPropertySheet)
 public:
  explicit CPropertySheet(UINT nIDCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
  explicit CPropertySheet(LPCWSTR pszCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
  ~CPropertySheet() override;

  void AddPage(CPropertyPage* pPage);
  void RemovePage(CPropertyPage* pPage);
  void RemovePage(int nPage);
  int GetPageCount() const { return static_cast<int>(m_pages.GetSize()); }
  CPropertyPage* GetPage(int nPage) const { return m_pages.GetAt(nPage); }
  int GetPageIndex(CPropertyPage* pPage) const;
  CPropertyPage* GetActivePage() const;
  int GetActiveIndex() const;
  BOOL SetActivePage(int nPage);
  BOOL SetActivePage(CPropertyPage* pPage) { return SetActivePage(GetPageIndex(pPage)); }
  void SetTitle(LPCWSTR lpszText, UINT nStyle = 0);
  void SetWizardMode() { m_psh.dwFlags |= PSH_WIZARD; }
  void SetWizardButtons(DWORD dwFlags) { SendMessage(PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(dwFlags)); }
  BOOL PressButton(int nButton) { return static_cast<BOOL>(SendMessage(PSM_PRESSBUTTON, static_cast<WPARAM>(nButton))); }
  CWnd* GetTabControl() const { return FromHandle(reinterpret_cast<HWND>(SendMessage(PSM_GETTABCONTROL))); }
  void SetTemplateLanguage(LANGID language) { m_wTemplateLanguage = language; }

  // Runs the sheet modally: IDOK, IDCANCEL, or -1 when it could not be made.
  virtual INT_PTR DoModal();
  // A modeless sheet; its window is this object's until it is destroyed.
  virtual BOOL Create(CWnd* pParentWnd = nullptr, DWORD dwStyle = static_cast<DWORD>(-1), DWORD dwExStyle = 0);
  BOOL PreTranslateMessage(MSG* pMsg) override;

  PROPSHEETHEADERW m_psh{};

 protected:
  friend int CALLBACK AfxSheetCallback(HWND, UINT, LPARAM);
  void BuildHeader();

  CArray<CPropertyPage*, CPropertyPage*> m_pages;
  std::vector<PROPSHEETPAGEW> m_records;
  CString m_strCaption;
  CWnd* m_pParentWnd;
  LANGID m_wTemplateLanguage = 0;
  UINT m_nStartPage;
};

INT_PTR CALLBACK AfxPageDlgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
