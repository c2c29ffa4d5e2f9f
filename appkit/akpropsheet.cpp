/*
 * Runs property pages and sheets on top of the common controls' PropertySheetW. A sheet keeps
 * pointers to its pages; DoModal and Create call BuildHeader, which has each page fill its record,
 * and the control then creates the page dialogs through AfxPageDlgProc, which binds each window to
 * the page carried in lParam. The sheet's own window is bound in AfxSheetCallback, which finds its
 * object through a thread-local pointer. From then on the control's PSN_ notifications reach the
 * page's virtuals through OnNotify, and the sheet's methods act on the live window with PSM_
 * messages.
 */
#include "akpropsheet.h"

#include "akapp.h"
#include "akstate.h"
#include "qvplat/guard.h"

IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)
IMPLEMENT_DYNAMIC(CPropertySheet, CWnd)

namespace {
// Set just before PropertySheetW and taken by AfxSheetCallback, which is given no object pointer.
// One per thread, so sheets made on two threads at once are not mixed up.
thread_local CPropertySheet* t_sheetBeingMade = nullptr;
}

// ---- Pages

CPropertyPage::CPropertyPage(UINT nIDTemplate, UINT nIDCaption) : CDialog(nIDTemplate) {
  Construct(nIDTemplate, nIDCaption);
}

CPropertyPage::CPropertyPage(LPCWSTR lpszTemplateName, UINT nIDCaption) : CDialog(lpszTemplateName) {
  if (nIDCaption) m_strCaption.LoadString(AfxGetResourceHandle(), nIDCaption);
}

void CPropertyPage::Construct(UINT nIDTemplate, UINT nIDCaption) {
  m_lpszTemplateName = MAKEINTRESOURCEW(nIDTemplate);
  m_nIDHelp = nIDTemplate;
  if (nIDCaption) m_strCaption.LoadString(AfxGetResourceHandle(), nIDCaption);
}

// Rebuilds the record from nothing each time, so a sheet shown again picks up the current caption
// and template. The record points into m_strCaption and the template, so both must stay put until
// the control has read it.
const PROPSHEETPAGEW& CPropertyPage::Prepare(CPropertySheet* pSheet) {
  m_pSheet = pSheet;
  m_psp = {};
  m_psp.dwSize = sizeof m_psp;
  // Makes the control take pResource, a template already in memory, instead of a resource name.
  m_psp.dwFlags = PSP_DLGINDIRECT;
  m_psp.hInstance = AfxGetResourceHandle();
  m_psp.pResource = m_lpDialogTemplate ? m_lpDialogTemplate
                                       : FindTemplate(AfxGetResourceHandle(), m_lpszTemplateName, m_wTemplateLanguage);
  if (!m_strCaption.IsEmpty()) {
    m_psp.dwFlags |= PSP_USETITLE;
    m_psp.pszTitle = m_strCaption;
  }
  m_psp.pfnDlgProc = &AfxPageDlgProc;
  m_psp.lParam = reinterpret_cast<LPARAM>(this);
  m_bFirstSetActive = TRUE;
  return m_psp;
}

BOOL CPropertyPage::OnSetActive() {
  // Later activations reload the controls, so members changed meanwhile by another page show up.
  if (m_bFirstSetActive) m_bFirstSetActive = FALSE;
  else UpdateData(FALSE);
  return TRUE;
}

BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }

// Takes no values from the controls itself: the control sends the active page PSN_KILLACTIVE
// before PSN_APPLY, and OnKillActive has done it.
BOOL CPropertyPage::OnApply() {
  OnOK();
  return TRUE;
}

void CPropertyPage::OnReset() { OnCancel(); }

void CPropertyPage::SetModified(BOOL bChanged) {
  // The page's window is a child of the sheet's. Before the page has a window there is no parent,
  // and the call does nothing.
  HWND sheet = ::GetParent(m_hWnd);
  if (sheet) ::SendMessageW(sheet, bChanged ? PSM_CHANGED : PSM_UNCHANGED, reinterpret_cast<WPARAM>(m_hWnd), 0);
}

// Turns the virtuals' answers into what the control expects. The sense differs by code: for
// PSN_KILLACTIVE, PSN_QUERYCANCEL and PSN_WIZFINISH a TRUE result blocks the step, so a virtual's
// TRUE becomes FALSE; PSN_SETACTIVE takes 0 to accept and -1 to refuse.
BOOL CPropertyPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  const auto* h = reinterpret_cast<const NMHDR*>(lParam);
  switch (h->code) {
    case PSN_SETACTIVE:
      *pResult = OnSetActive() ? 0 : -1;
      return TRUE;
    case PSN_KILLACTIVE:
      *pResult = OnKillActive() ? FALSE : TRUE;
      return TRUE;
    case PSN_APPLY:
      *pResult = OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
      return TRUE;
    case PSN_RESET:
      OnReset();
      return TRUE;
    case PSN_QUERYCANCEL:
      *pResult = OnQueryCancel() ? FALSE : TRUE;
      return TRUE;
    // The wizard's Back and Next pass the virtual's value on unchanged: 0 moves on, -1 stays.
    case PSN_WIZBACK:
      *pResult = OnWizardBack();
      return TRUE;
    case PSN_WIZNEXT:
      *pResult = OnWizardNext();
      return TRUE;
    case PSN_WIZFINISH:
      *pResult = OnWizardFinish() ? FALSE : TRUE;
      return TRUE;
    default:
      return CDialog::OnNotify(wParam, lParam, pResult);
  }
}

// Messages that come before WM_INITDIALOG find no bound object and get FALSE, the default
// handling.
INT_PTR CALLBACK AfxPageDlgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    CWnd* w = CWnd::FromHandlePermanent(hWnd);
    if (!w && message == WM_INITDIALOG && lParam) {
      // The sheet hands each page its own copy of the record; lParam of it is the page.
      auto* page = reinterpret_cast<CPropertyPage*>(reinterpret_cast<const PROPSHEETPAGEW*>(lParam)->lParam);
      if (!page) return FALSE;
      page->BindCreated(hWnd, nullptr);
      // Later messages go to AfxWndProc first. This WM_INITDIALOG is already past the window
      // procedure, so it is handed to the page directly below.
      page->m_pfnSuper = reinterpret_cast<WNDPROC>(
          ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
      return page->HandleInitDialog(wParam, lParam);
    }
    if (w && message == WM_INITDIALOG)
      if (auto* page = dynamic_cast<CPropertyPage*>(w)) return page->HandleInitDialog(wParam, lParam);
  } catch (CException* e) {
    // Exceptions end here because they must not unwind through the system code that called this
    // procedure.
    WCHAR text[256] = {};
    e->GetErrorMessage(text, 256);
    qvplat::ReportEscapedException("AfxPageDlgProc", CStringA(text).GetString());
    e->Delete();
  } catch (...) {
    qvplat::ReportEscapedException("AfxPageDlgProc", nullptr);
  }
  return FALSE;
}

// ---- Sheets

CPropertySheet::CPropertySheet(UINT nIDCaption, CWnd* pParentWnd, UINT iSelectPage)
    : m_pParentWnd(pParentWnd), m_nStartPage(iSelectPage) {
  m_strCaption.LoadString(AfxGetResourceHandle(), nIDCaption);
}

CPropertySheet::CPropertySheet(LPCWSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage)
    : m_strCaption(pszCaption), m_pParentWnd(pParentWnd), m_nStartPage(iSelectPage) {}

CPropertySheet::~CPropertySheet() {
  // StateAlive comes before the lookup because the handle map lives in the thread's state. Only a
  // window still bound to this very object is destroyed.
  if (m_hWnd && ak_detail::StateAlive() && FromHandlePermanent(m_hWnd) == this) DestroyWindow();
}

// Keeps the pointer without owning the page, which must outlive the sheet's use of it. Before the
// window exists, storing is enough: BuildHeader prepares the page later.
void CPropertySheet::AddPage(CPropertyPage* pPage) {
  if (!pPage) AfxThrowInvalidArgException();
  m_pages.Add(pPage);
  if (m_hWnd) {
    const PROPSHEETPAGEW& record = pPage->Prepare(this);
    HPROPSHEETPAGE h = ::CreatePropertySheetPageW(&record);
    if (h) ::SendMessageW(m_hWnd, PSM_ADDPAGE, 0, reinterpret_cast<LPARAM>(h));
  }
}

// A page that is not in the sheet gives index -1, which the overload below answers with an
// exception.
void CPropertySheet::RemovePage(CPropertyPage* pPage) { RemovePage(GetPageIndex(pPage)); }

void CPropertySheet::RemovePage(int nPage) {
  if (nPage < 0 || nPage >= GetPageCount()) AfxThrowInvalidArgException();
  if (m_hWnd) ::SendMessageW(m_hWnd, PSM_REMOVEPAGE, static_cast<WPARAM>(nPage), 0);
  m_pages.RemoveAt(nPage);
}

int CPropertySheet::GetPageIndex(CPropertyPage* pPage) const {
  for (int i = 0; i < GetPageCount(); ++i)
    if (m_pages[i] == pPage) return i;
  return -1;
}

// Before the window exists this is the start page, or null when that index is out of range.
CPropertyPage* CPropertySheet::GetActivePage() const {
  if (!m_hWnd) return m_nStartPage < static_cast<UINT>(GetPageCount()) ? m_pages[m_nStartPage] : nullptr;
  return DYNAMIC_DOWNCAST(CPropertyPage, FromHandlePermanent(reinterpret_cast<HWND>(SendMessage(PSM_GETCURRENTPAGEHWND))));
}

int CPropertySheet::GetActiveIndex() const {
  if (!m_hWnd) return static_cast<int>(m_nStartPage);
  return GetPageIndex(GetActivePage());
}

BOOL CPropertySheet::SetActivePage(int nPage) {
  if (nPage < 0 || nPage >= GetPageCount()) return FALSE;
  if (!m_hWnd) {
    m_nStartPage = static_cast<UINT>(nPage);
    return TRUE;
  }
  return static_cast<BOOL>(SendMessage(PSM_SETCURSEL, static_cast<WPARAM>(nPage)));
}

void CPropertySheet::SetTitle(LPCWSTR lpszText, UINT nStyle) {
  m_strCaption = lpszText;
  // Remembered in the header's flags, which BuildHeader carries over to the next showing.
  if (nStyle & PSH_PROPTITLE) m_psh.dwFlags |= PSH_PROPTITLE;
  if (m_hWnd) SendMessage(PSM_SETTITLEW, nStyle, reinterpret_cast<LPARAM>(m_strCaption.GetString()));
}

int CALLBACK AfxSheetCallback(HWND hWnd, UINT message, LPARAM) {
  if (message == PSCB_INITIALIZED && t_sheetBeingMade) {
    CPropertySheet* sheet = t_sheetBeingMade;
    // Cleared before subclassing, so no other sheet window made on this thread can be bound to the
    // same object.
    t_sheetBeingMade = nullptr;
    sheet->SubclassWindow(hWnd);
  }
  return 0;
}

void CPropertySheet::BuildHeader() {
  m_records.clear();
  for (int i = 0; i < GetPageCount(); ++i) m_records.push_back(m_pages[i]->Prepare(this));
  // Only these flags survive the reset. PSH_MODELESS from an earlier Create is dropped, so DoModal
  // stays modal and Create has to add it after BuildHeader.
  const DWORD keep = m_psh.dwFlags & (PSH_WIZARD | PSH_PROPTITLE | PSH_NOAPPLYNOW | PSH_HASHELP);
  m_psh = {};
  m_psh.dwSize = sizeof m_psh;
  m_psh.dwFlags = keep | PSH_PROPSHEETPAGE | PSH_USECALLBACK;
  HWND parent = HwndOf(m_pParentWnd);
  if (!parent) parent = HwndOf(AfxGetMainWnd());
  m_psh.hwndParent = parent;
  m_psh.hInstance = AfxGetResourceHandle();
  m_psh.pszCaption = m_strCaption;
  m_psh.nPages = static_cast<UINT>(m_records.size());
  m_psh.nStartPage = m_nStartPage;
  // Points into the vector, so m_records must not change before PropertySheetW has read it.
  m_psh.ppsp = m_records.data();
  m_psh.pfnCallback = &AfxSheetCallback;
}

INT_PTR CPropertySheet::DoModal() {
  if (m_hWnd) return -1;
  BuildHeader();
  t_sheetBeingMade = this;
  const INT_PTR result = ::PropertySheetW(&m_psh);
  t_sheetBeingMade = nullptr;
  // The sheet's window is gone; a binding it left behind goes too.
  if (m_hWnd && !::IsWindow(m_hWnd)) Detach();
  return result < 0 ? -1 : (result > 0 ? IDOK : IDCANCEL);
}

BOOL CPropertySheet::Create(CWnd* pParentWnd, DWORD, DWORD) {
  if (m_hWnd) return FALSE;
  if (pParentWnd) m_pParentWnd = pParentWnd;
  BuildHeader();
  m_psh.dwFlags |= PSH_MODELESS;
  t_sheetBeingMade = this;
  const INT_PTR result = ::PropertySheetW(&m_psh);
  t_sheetBeingMade = nullptr;
  // A modeless call returns the window's handle at once; m_hWnd shows that the callback bound it
  // to this object.
  return result > 0 && m_hWnd != nullptr;
}

BOOL CPropertySheet::PreTranslateMessage(MSG* pMsg) {
  // Messages for windows outside this sheet are left to others.
  if (!m_hWnd || !pMsg->hwnd || (pMsg->hwnd != m_hWnd && !::IsChild(m_hWnd, pMsg->hwnd))) return FALSE;
  return static_cast<BOOL>(SendMessage(PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(pMsg)));
}
