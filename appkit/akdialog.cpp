/*
 * Builds dialog windows from templates, runs them modally or modelessly, and moves values between
 * their controls and variables. DoModal and CreateIndirect both register the object with
 * AfxHookWindowCreate and then create the window; AfxDlgProc binds the two on the first message
 * and passes WM_INITDIALOG to HandleInitDialog, whose OnInitDialog fills the controls. OnOK runs
 * the exchange the other way and ends the dialog when it succeeds. One CDataExchange carries the
 * direction and the last control prepared through the DDX and DDV calls, so a DDV check has to
 * follow the DDX call of its own control. A refused value leaves through Fail as an exception that
 * UpdateData turns into FALSE.
 */
#include "akdialog.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "akapp.h"
#include "akstate.h"
#include "qvplat/guard.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, OnOK)
  ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

namespace {

constexpr WORD kEnglishUs = 0x0409;

}  // namespace

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_lpszTemplateName(MAKEINTRESOURCEW(nIDTemplate)), m_nIDHelp(nIDTemplate), m_pParentWnd(pParentWnd) {}

// An integer resource name is stored as it is, since it is a number in pointer form and must not
// be read as text. m_nIDHelp stays 0 with this constructor, even for such a name.
CDialog::CDialog(LPCWSTR lpszTemplateName, CWnd* pParentWnd) : m_pParentWnd(pParentWnd) {
  if (IS_INTRESOURCE(lpszTemplateName)) {
    m_lpszTemplateName = lpszTemplateName;
  } else {
    // A named template: the name is kept, whatever becomes of the caller's text.
    m_strTemplateName = lpszTemplateName;
    m_lpszTemplateName = m_strTemplateName;
  }
}

CDialog::~CDialog() {
  // The window is destroyed here only while the framework state still exists and the handle map
  // still names this object; the state has to be tested before the map is consulted.
  if (m_hWnd && ak_detail::StateAlive() && FromHandlePermanent(m_hWnd) == this) DestroyWindow();
}

// Tries go from most to least specific, and the first hit wins. With language 0x0407 they are
// 0x0407, then 0, then 0x0409, and last FindResourceW, which applies the system's own language
// choice. With language 0 the first try is skipped. The result points into the loaded module, so
// it needs no freeing and is valid while that module stays loaded.
LPCDLGTEMPLATE CDialog::FindTemplate(HINSTANCE instance, LPCWSTR name, LANGID language) {
  HRSRC found = nullptr;
  if (language) found = FindResourceExW(instance, MAKEINTRESOURCEW(5), name, language);
  if (!found) found = FindResourceExW(instance, MAKEINTRESOURCEW(5), name, 0);
  if (!found) found = FindResourceExW(instance, MAKEINTRESOURCEW(5), name, kEnglishUs);
  if (!found) found = FindResourceW(instance, name, MAKEINTRESOURCEW(5));
  if (!found) return nullptr;
  return static_cast<LPCDLGTEMPLATE>(LockResource(LoadResource(instance, found)));
}

// A template in memory set by InitModalIndirect wins over the resource name. Create does not come
// through here and looks up its own name.
LPCDLGTEMPLATE CDialog::ResolveTemplate() const {
  if (m_lpDialogTemplate) return m_lpDialogTemplate;
  if (!m_lpszTemplateName) return nullptr;
  return FindTemplate(AfxGetResourceHandle(), m_lpszTemplateName, m_wTemplateLanguage);
}

HWND CDialog::ModalOwner() const {
  HWND parent = HwndOf(m_pParentWnd);
  if (!parent) {
    CWnd* main = AfxGetMainWnd();
    if (main && main != this) parent = main->m_hWnd;
  }
  if (!parent || !::IsWindow(parent)) return nullptr;
  // A parent may be a child window, such as a view in a frame. Its root is taken because DoModal
  // disables the owner, and disabling just the child would leave the rest of the frame usable.
  HWND top = ::GetAncestor(parent, GA_ROOT);
  return top ? top : parent;
}

INT_PTR CDialog::DoModal() {
  LPCDLGTEMPLATE tmpl = ResolveTemplate();
  // Returns before anything is changed, so an object that already has a window keeps it and its
  // modal state.
  if (!tmpl || m_hWnd) return -1;
  HWND owner = ModalOwner();
  // Records whether this call did the disabling. An owner that was already disabled, for instance
  // by an outer modal dialog, must not be enabled when this one ends.
  const bool disabled = owner && ::IsWindowEnabled(owner);
  if (disabled) ::EnableWindow(owner, FALSE);
  // These are set before the window exists because OnInitDialog runs inside the creation call and
  // may already call EndDialog, which tests m_bModal. The loop is then skipped by the
  // ContinueModal test below.
  m_bModal = TRUE;
  m_bContinueModal = TRUE;
  m_nModalResult = -1;
  AfxHookWindowCreate(this);
  HWND h = ::CreateDialogIndirectParamW(AfxGetResourceHandle(), tmpl, owner, &AfxDlgProc, 0);
  AfxUnhookWindowCreate();
  if (h && ContinueModal()) {
    if (!::IsWindowVisible(h)) ::ShowWindow(h, SW_SHOWNORMAL);
    RunModalLoop();
  }
  // The owner is enabled before the dialog is destroyed. Otherwise Windows would find it disabled
  // when it picks the next active window and could bring another application forward.
  if (disabled) ::EnableWindow(owner, TRUE);
  if (owner && h && ::GetActiveWindow() == h) ::SetActiveWindow(owner);
  // A handler may have destroyed the window during the loop, so m_hWnd is tested rather than h.
  if (m_hWnd) DestroyWindow();
  m_bModal = FALSE;
  m_bContinueModal = FALSE;
  return h ? m_nModalResult : -1;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) { return Create(MAKEINTRESOURCEW(nIDTemplate), pParentWnd); }

BOOL CDialog::Create(LPCWSTR lpszTemplateName, CWnd* pParentWnd) {
  if (!IS_INTRESOURCE(lpszTemplateName)) {
    // The name is copied first and the pointer then redirected to the copy, so m_lpszTemplateName
    // does not depend on the caller's buffer after the call.
    m_strTemplateName = lpszTemplateName;
    lpszTemplateName = m_strTemplateName;
  }
  m_lpszTemplateName = lpszTemplateName;
  LPCDLGTEMPLATE tmpl = FindTemplate(AfxGetResourceHandle(), lpszTemplateName, m_wTemplateLanguage);
  return tmpl && CreateIndirect(tmpl, pParentWnd);
}

// A null pParentWnd keeps the parent given earlier, and the main window stands in when that has no
// handle. Unlike ModalOwner, this does not climb to the root, so a WS_CHILD template becomes a
// child of exactly the window given. lpDialogInit is ignored.
BOOL CDialog::CreateIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd, void*) {
  if (!lpDialogTemplate || m_hWnd) return FALSE;
  if (pParentWnd) m_pParentWnd = pParentWnd;
  HWND parent = HwndOf(m_pParentWnd);
  if (!parent) {
    CWnd* main = AfxGetMainWnd();
    if (main && main != this) parent = main->m_hWnd;
  }
  AfxHookWindowCreate(this);
  HWND h = ::CreateDialogIndirectParamW(AfxGetResourceHandle(), lpDialogTemplate, parent, &AfxDlgProc, 0);
  AfxUnhookWindowCreate();
  // A handle alone does not count as success: the object must also be bound to it, which
  // AfxDlgProc does during creation.
  return h != nullptr && m_hWnd == h;
}

BOOL CDialog::InitModalIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd, void*) {
  if (!lpDialogTemplate) return FALSE;
  m_lpDialogTemplate = lpDialogTemplate;
  if (pParentWnd) m_pParentWnd = pParentWnd;
  return TRUE;
}

// For a modal run this asks the loop to stop and leaves the window standing; DoModal destroys it
// after the loop returns.
void CDialog::EndDialog(int nResult) {
  if (m_bModal) EndModalLoop(nResult);
  else ::EndDialog(m_hWnd, nResult);
}

BOOL CDialog::HandleInitDialog(WPARAM, LPARAM) {
  // The position is taken before OnInitDialog so that a deliberate move can be told from a mere
  // resize. Left and top alone are compared: a dialog at (100, 80) that grew wider is still
  // centred, while one moved to (0, 0) stays there. IsWindow is asked again afterwards because
  // OnInitDialog may have destroyed the window.
  RECT before{};
  ::GetWindowRect(m_hWnd, &before);
  const BOOL focus = OnInitDialog();
  // A top-level dialog that its initialization left where the template put
  // it (resized or not) opens centred on its owner (on the screen without
  // one), as the framework's dialogs do; one moved on purpose stays.
  RECT after{};
  if (::IsWindow(m_hWnd) && ::GetWindowRect(m_hWnd, &after) && before.left == after.left && before.top == after.top &&
      !(GetStyle() & (WS_CHILD | WS_MINIMIZE | WS_MAXIMIZE | DS_ABSALIGN)))
    CenterWindow();
  return focus;
}

// TRUE lets Windows give the focus to the first suitable control. An override that sets the focus
// itself should return FALSE.
BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

// When the exchange is refused the dialog stays open, with the focus already placed by Fail.
void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// Offers keyboard and mouse messages for this dialog or its descendants to IsDialogMessageW, which
// handles Tab, arrows, Enter and Esc. TRUE means the message has already been dispatched, so the
// caller must not dispatch it again.
BOOL CDialog::PreTranslateMessage(MSG* pMsg) {
  if (!m_hWnd || !pMsg->hwnd) return FALSE;
  const bool input = (pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST) ||
                     (pMsg->message >= WM_MOUSEFIRST && pMsg->message <= WM_MOUSELAST);
  if (!input || (pMsg->hwnd != m_hWnd && !::IsChild(m_hWnd, pMsg->hwnd))) return FALSE;
  return ::IsDialogMessageW(m_hWnd, pMsg);
}

void CDialog::GotoDlgCtrl(CWnd* pWndCtrl) {
  // WM_NEXTDLGCTL is used instead of SetFocus because it also updates the default button's border.
  // The TRUE says that wParam is a window handle, not a direction.
  if (pWndCtrl) ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(pWndCtrl->m_hWnd), TRUE);
}

INT_PTR CALLBACK AfxDlgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // No C++ exception may unwind through the Windows code that calls this procedure, so every kind
  // is caught and reported here, and the message then counts as unhandled.
  try {
    CWnd* w = CWnd::FromHandlePermanent(hWnd);
    if (!w) {
      auto& state = ak_detail::State();
      if (!state.creating) return FALSE;
      w = state.creating;
      // Cleared at once so that the pending object is bound to a single window. Another unknown
      // window arriving during the same creation finds nothing pending and gets FALSE.
      state.creating = nullptr;
      w->BindCreated(hWnd, nullptr);
      // The previous window procedure is kept in m_pfnSuper when AfxWndProc takes its place, so
      // the dialog's default handling can still be reached.
      w->m_pfnSuper = reinterpret_cast<WNDPROC>(
          ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    }
    if (message == WM_INITDIALOG)
      if (auto* d = dynamic_cast<CDialog*>(w)) return d->HandleInitDialog(wParam, lParam);
  } catch (CException* e) {
    WCHAR text[256] = {};
    e->GetErrorMessage(text, 256);
    qvplat::ReportEscapedException("AfxDlgProc", CStringA(text).GetString());
    e->Delete();
  } catch (const std::exception& e) {
    qvplat::ReportEscapedException("AfxDlgProc", e.what());
  } catch (...) {
    qvplat::ReportEscapedException("AfxDlgProc", nullptr);
  }
  return FALSE;
}

// ---- Data exchange

BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
  // There is no rollback: variables stored before a refusal keep their new values. Just
  // CUserException becomes FALSE here; others, such as the one PrepareCtrl throws for a missing
  // control, pass on to the caller.
  CDataExchange dx(this, bSaveAndValidate);
  try {
    DoDataExchange(&dx);
  } catch (CUserException* e) {
    e->Delete();
    return FALSE;
  }
  return TRUE;
}

HWND CDataExchange::PrepareCtrl(int nIDC) {
  HWND h = ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC);
  if (!h) {
    char line[96];
    std::snprintf(line, sizeof line, "data exchange: the dialog has no control %d\n", nIDC);
    OutputDebugStringA(line);
    AfxThrowNotSupportedException();
  }
  m_idLastControl = static_cast<UINT>(nIDC);
  // Reset for each control, so that a plain control does not inherit the edit treatment of the one
  // before. PrepareEditCtrl therefore sets the flag after this call.
  m_bEditLastControl = FALSE;
  return h;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC) {
  HWND h = PrepareCtrl(nIDC);
  m_bEditLastControl = TRUE;
  return h;
}

void CDataExchange::Fail() {
  // When values are being loaded into the controls the focus is left alone and the exception is
  // simply thrown.
  if (m_bSaveAndValidate && m_idLastControl) {
    HWND h = ::GetDlgItem(m_pDlgWnd->m_hWnd, static_cast<int>(m_idLastControl));
    if (h) {
      ::SetFocus(h);
      if (m_bEditLastControl) ::SendMessageW(h, EM_SETSEL, 0, -1);
    }
  }
  AfxThrowUserException();
}

namespace {

CString TextOf(HWND h) {
  CString s;
  CWnd::FromHandle(h)->GetWindowText(s);
  return s;
}

// A whole number of the text, within [lo, hi]; false for anything else.
bool ParseWhole(const CString& text, long long lo, long long hi, long long* out) {
  // Surrounding blanks are dropped and the rest must be one decimal number: " 42 " gives 42 and
  // "010" gives 10, while "12a" stops at the "a" and fails. errno is cleared first because strtoll
  // sets it on overflow but does not reset it on success.
  CStringA narrow(CString(text).Trim());
  if (narrow.IsEmpty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(narrow, &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

template <class T>
void ExchangeWhole(CDataExchange* pDX, int nIDC, T& value, long long lo, long long hi, LPCWSTR prompt) {
  HWND h = pDX->PrepareEditCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    long long v = 0;
    if (!ParseWhole(TextOf(h), lo, hi, &v)) {
      // The message comes before Fail, so that the focus Fail sets is not lost to the message box.
      // Fail does not return, which leaves value untouched; for a BYTE, "300" exceeds 255 and ends
      // here.
      AfxMessageBox(prompt, MB_ICONEXCLAMATION);
      pDX->Fail();
    }
    value = static_cast<T>(v);
  } else {
    CString s;
    if constexpr (std::is_signed_v<T>) s.Format(u"%lld", static_cast<long long>(value));
    else s.Format(u"%llu", static_cast<unsigned long long>(value));
    ::SetWindowTextW(h, s);
  }
}

}  // namespace

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
  // Subclassing happens in the first exchange, and later ones return here. The last control is
  // then not updated either, so a DDV call placed after this one would concern an earlier control.
  if (rControl.m_hWnd) return;
  HWND h = pDX->PrepareCtrl(nIDC);
  if (!rControl.SubclassWindow(h)) AfxThrowNotSupportedException();
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
  HWND h = pDX->PrepareEditCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) value = TextOf(h);
  else ::SetWindowTextW(h, value);
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value) {
  ExchangeWhole(pDX, nIDC, value, INT_MIN, INT_MAX, u"Please enter an integer.");
}

void DDX_Text(CDataExchange* pDX, int nIDC, long& value) {
  // A long is held to the range of int, whatever its width.
  ExchangeWhole(pDX, nIDC, value, INT_MIN, INT_MAX, u"Please enter an integer.");
}

void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value) {
  ExchangeWhole(pDX, nIDC, value, 0, UINT_MAX, u"Please enter a positive integer.");
}

void DDX_Text(CDataExchange* pDX, int nIDC, BYTE& value) {
  ExchangeWhole(pDX, nIDC, value, 0, 255, u"Please enter an integer between 0 and 255.");
}

void DDX_Text(CDataExchange* pDX, int nIDC, double& value) {
  HWND h = pDX->PrepareEditCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    CStringA narrow(TextOf(h).Trim());
    char* end = nullptr;
    const double v = narrow.IsEmpty() ? 0 : std::strtod(narrow, &end);
    // The empty test must come first, because end is still null when strtod was not called.
    if (narrow.IsEmpty() || *end != '\0') {
      AfxMessageBox(u"Please enter a number.", MB_ICONEXCLAMATION);
      pDX->Fail();
    }
    value = v;
  } else {
    CStringA s;
    // Fifteen significant digits show 0.1 as "0.1"; seventeen would show 0.10000000000000001.
    s.Format("%.15g", value);
    ::SetWindowTextW(h, CString(s));
  }
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
  HWND h = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) value = static_cast<int>(::SendMessageW(h, BM_GETCHECK, 0, 0));
  else ::SendMessageW(h, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

// Walks the siblings from the first button to the next one with WS_GROUP; the first button's own
// WS_GROUP is passed over. Controls that are not radio buttons are skipped without being counted,
// so with a button, a label and a button, the last has index 1. On loading, a value of -1 matches
// no index and clears the group.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
  HWND first = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) value = -1;
  int index = 0;
  for (HWND h = first; h; h = ::GetWindow(h, GW_HWNDNEXT)) {
    if (h != first && (::GetWindowLongW(h, GWL_STYLE) & WS_GROUP)) break;
    if (!(::SendMessageW(h, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)) continue;
    if (pDX->m_bSaveAndValidate) {
      if (::SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
    } else {
      ::SendMessageW(h, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    ++index;
  }
}

void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index) {
  HWND h = pDX->PrepareCtrl(nIDC);
  // CB_ERR is -1, so no selection is stored as -1, and loading -1 clears the selection.
  if (pDX->m_bSaveAndValidate) index = static_cast<int>(::SendMessageW(h, CB_GETCURSEL, 0, 0));
  else ::SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value) {
  HWND h = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    // CB_SELECTSTRING accepts an item that merely begins with the value, ignoring case: "Red" can
    // select "Redwood". DDX_CBStringExact is the one that needs the whole text to match. Without a
    // match the value goes into the edit part.
    value = TextOf(h);
  } else if (::SendMessageW(h, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.GetString())) ==
             CB_ERR) {
    ::SetWindowTextW(h, value);
  }
}

void DDX_CBStringExact(CDataExchange* pDX, int nIDC, CString& value) {
  HWND h = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    value = TextOf(h);
    return;
  }
  const LRESULT i =
      ::SendMessageW(h, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.GetString()));
  if (i == CB_ERR) ::SetWindowTextW(h, value);
  else ::SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
}

void DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index) {
  HWND h = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) index = static_cast<int>(::SendMessageW(h, LB_GETCURSEL, 0, 0));
  else ::SendMessageW(h, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void DDX_LBString(CDataExchange* pDX, int nIDC, CString& value) {
  HWND h = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    // Emptied first, so that having no selection gives an empty string instead of the old value.
    value.Empty();
    const LRESULT i = ::SendMessageW(h, LB_GETCURSEL, 0, 0);
    if (i == LB_ERR) return;
    const LRESULT n = ::SendMessageW(h, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    if (n == LB_ERR) return;
    ::SendMessageW(h, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(value.GetBuffer(static_cast<int>(n) + 1)));
    value.ReleaseBuffer();
  } else {
    ::SendMessageW(h, LB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.GetString()));
  }
}

// On saving, a length equal to nChars passes. On loading, the limit is sent to the last control
// prepared, and only if that was an edit control, so typing stops at the limit.
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars) {
  if (pDX->m_bSaveAndValidate) {
    if (value.GetLength() > nChars) {
      CString prompt;
      prompt.Format(u"Enter no more than %d characters.", nChars);
      AfxMessageBox(prompt, MB_ICONEXCLAMATION);
      pDX->Fail();
    }
  } else if (pDX->m_idLastControl && pDX->m_bEditLastControl) {
    ::SendDlgItemMessageW(pDX->m_pDlgWnd->m_hWnd, static_cast<int>(pDX->m_idLastControl), EM_LIMITTEXT,
                          static_cast<WPARAM>(nChars), 0);
  }
}

// Both bounds are allowed. The preceding DDX_Text has already stored the value, so a refused
// number remains in the variable.
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) {
  if (!pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) return;
  CString prompt;
  prompt.Format(u"Enter an integer between %d and %d.", minVal, maxVal);
  AfxMessageBox(prompt, MB_ICONEXCLAMATION);
  pDX->Fail();
}

void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal) {
  if (!pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) return;
  CString prompt;
  prompt.Format(u"Enter an integer between %u and %u.", minVal, maxVal);
  AfxMessageBox(prompt, MB_ICONEXCLAMATION);
  pDX->Fail();
}
