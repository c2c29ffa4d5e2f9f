// The user-interface thread, its hidden frame, the main dialog that owns
// the pages and their history, and the wait dialog of long operations.
#include "Discovery.h"
#include "OsInfo.h"

namespace qvdui {

namespace {
constexpr UINT kMainTemplate = IDD_DISCOVERY_MAIN;
// Indexed by page number. The order must match the page array in CDiscoveryDialog::OnInitDialog,
// or a page would be built from another page's template.
constexpr UINT kPageTemplates[kPageCount] = {IDD_PAGE_LIST, IDD_PAGE_ADD, IDD_PAGE_SETTINGS, IDD_PAGE_USB};
constexpr UINT kMinimizeCommand = 34466;
}  // namespace

// ---- CDiscovery

IMPLEMENT_DYNCREATE(CDiscovery, CWinThread)

BEGIN_MESSAGE_MAP(CDiscovery, CWinThread)
  ON_THREAD_MESSAGE(kThreadNext, OnNextMessage)
  ON_THREAD_MESSAGE(kThreadBackFromFirst, OnBackMessage)
  ON_THREAD_MESSAGE(kThreadCancel, OnCancelMessage)
  ON_THREAD_MESSAGE(kThreadEnd, OnEndMessage)
  ON_THREAD_MESSAGE(kThreadEnable, OnEnableMessage)
  ON_THREAD_MESSAGE(kThreadRefreshPage, OnRefreshMessage)
END_MESSAGE_MAP()

BOOL CDiscovery::InitInstance() {
  // The pages' lists and the selector's tree.
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&icc);
  qvdctl::UXFontCache::Instance().SetLanguage(m_language);
  m_dialog = new CDiscoveryDialog;
  m_dialog->SetThread(this);
  auto* frame = static_cast<CMainWnd*>(RUNTIME_CLASS(CMainWnd)->CreateObject());
  // Set before the window is made, because the frame's OnClose needs the thread to post its cancel
  // message.
  frame->m_thread = this;
  if (!frame->Create(nullptr, LangString(m_language, 100), WS_SYSMENU, CRect(0, 0, 0, 0))) {
    delete frame;
    return FALSE;
  }
  m_frame = frame;
  m_pMainWnd = frame;
  m_dialog->SetLanguage(m_language);
  // A FALSE from here makes MFC call ExitInstance, which frees the dialog object.
  if (!m_dialog->CreateFromTemplate(frame)) return FALSE;
  m_dialog->CenterWindow();
  m_dialog->SetWindowText(LangString(m_language, 100));
  // Set last, when the frame and the dialog both exist, so that ready means the windows can be
  // used.
  m_ready = true;
  m_result = kResultReady;
  return TRUE;
}

// Runs after the message loop and also when InitInstance fails, so the dialog may be absent or
// have no window. The window is destroyed before its object is deleted.
int CDiscovery::ExitInstance() {
  m_ready = false;
  if (m_dialog) {
    if (m_dialog->m_hWnd && ::IsWindow(m_dialog->m_hWnd)) m_dialog->DestroyWindow();
    delete m_dialog;
    m_dialog = nullptr;
  }
  return CWinThread::ExitInstance();
}

void CDiscovery::OnEndMessage(WPARAM, LPARAM) {
  m_ready = false;
  // The frame deletes itself as it closes: nothing may reach it through
  // m_frame afterwards (a second end message, an export asking for it).
  CMainWnd* frame = m_frame;
  m_frame = nullptr;
  if (frame && frame->m_hWnd) {
    // Without this flag the frame's OnClose would turn the close into a cancel message and stay
    // open. The close is sent, not posted, so it has been handled before the quit message is
    // queued.
    frame->m_closeAllowed = TRUE;
    frame->SendMessage(WM_CLOSE);
  }
  ::PostQuitMessage(0);
  m_result = kResultEnded;
}

// A wParam of 0 disables the main dialog and any other value enables it.
void CDiscovery::OnEnableMessage(WPARAM wParam, LPARAM) {
  if (m_dialog && m_dialog->m_hWnd) m_dialog->EnableWindow(wParam != 0);
}

void CDiscovery::OnRefreshMessage(WPARAM, LPARAM) {
  if (m_dialog && m_dialog->m_hWnd) m_dialog->RefreshPage();
}

// ---- CMainWnd

IMPLEMENT_DYNCREATE(CMainWnd, CFrameWnd)

BEGIN_MESSAGE_MAP(CMainWnd, CFrameWnd)
  ON_WM_CREATE()
  ON_WM_CLOSE()
  ON_MESSAGE(kRunOnThread, OnRunOnThread)
END_MESSAGE_MAP()

LRESULT CMainWnd::OnRunOnThread(WPARAM token, LPARAM) { return RunQueuedWork(token); }

BOOL CMainWnd::PreCreateWindow(CREATESTRUCTW& cs) {
  // Off the screen: the frame only owns the dialogs and carries the icon.
  cs.x = -100;
  cs.y = -100;
  return CFrameWnd::PreCreateWindow(cs);
}

int CMainWnd::OnCreate(LPCREATESTRUCTW cs) {
  const int made = CFrameWnd::OnCreate(cs);
  if (HICON icon = ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(139)))
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  ModifyStyleEx(0, WS_EX_TRANSPARENT);
  return made;
}

void CMainWnd::OnClose() {
  // The flag is set by OnEndMessage just before it sends WM_CLOSE.
  if (m_closeAllowed) {
    CFrameWnd::OnClose();
    return;
  }
  // Closed from outside (the task bar): the discovery is cancelled instead.
  if (m_thread) ::PostThreadMessageW(m_thread->m_nThreadID, kThreadCancel, 0, 0);
}

// ---- CDiscoveryDialog

BEGIN_MESSAGE_MAP(CDiscoveryDialog, qvdctl::CUXBaseDialog)
  ON_WM_SHOWWINDOW()
  ON_WM_MOVE()
  ON_WM_ACTIVATE()
  ON_WM_DESTROY()
  ON_WM_CLOSE()
  ON_WM_SYSCOMMAND()
  ON_COMMAND(kMinimizeCommand, OnMinimize)
END_MESSAGE_MAP()

CDiscoveryDialog::CDiscoveryDialog() : qvdctl::CUXBaseDialog(kMainTemplate, nullptr), m_osCode(qvdisc::GetOsCode()) {}

CDiscoveryDialog::~CDiscoveryDialog() {
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
}

// Queues the message for the thread's own map, so the handler runs later from the message loop and
// not inside the caller. Without a thread the message is dropped.
void CDiscoveryDialog::Post(UINT message) {
  if (m_thread) ::PostThreadMessageW(m_thread->m_nThreadID, message, 0, 0);
}

// Resource type 5 is a dialog template. It is looked up in the chosen language first and then in
// the neutral one; if neither exists the result is FALSE and no window is made.
BOOL CDiscoveryDialog::CreateFromTemplate(CWnd* parent) {
  HINSTANCE module = AfxGetResourceHandle();
  HRSRC found = ::FindResourceExW(module, MAKEINTRESOURCEW(5), MAKEINTRESOURCEW(kMainTemplate), m_language);
  if (!found) found = ::FindResourceExW(module, MAKEINTRESOURCEW(5), MAKEINTRESOURCEW(kMainTemplate), 0);
  auto* bits = found ? static_cast<LPCDLGTEMPLATE>(::LockResource(::LoadResource(module, found))) : nullptr;
  return bits && CreateIndirect(bits, parent);
}

// Registers the four pages but makes no page window; SwitchTo and the other users create each one
// when it is first needed. The dialog itself stays hidden for now.
BOOL CDiscoveryDialog::OnInitDialog() {
  qvdctl::CUXBaseDialog::OnInitDialog();
  qvdctl::UXFontCache::Instance().AddFontResources();
  // The pages are members of this dialog, so the pointers stored here are not owned and must not
  // be deleted.
  CDiscoveryPage* pages[kPageCount] = {&m_listPage, &m_addPage, &m_settingsPage, &m_usbPage};
  for (int i = 0; i < kPageCount; ++i) {
    // Both vectors grow in step, so that one index finds a page and its template.
    m_templates.push_back(kPageTemplates[i]);
    m_pages.push_back(pages[i]);
  }
  SetDraggable(1);
  ShowWindow(SW_HIDE);
  return TRUE;
}

// Gives null for any index outside the list, including the -1 that means no current page, and for
// every index once OnDestroy has emptied the list. Callers rely on that instead of testing the
// index.
CDiscoveryPage* CDiscoveryDialog::Page(int index) {
  if (index < 0 || index >= static_cast<int>(m_pages.size())) return nullptr;
  return m_pages[static_cast<size_t>(index)];
}

// Needs a valid index, which Page checks before the template list is read. False means that the
// page still has no window.
bool CDiscoveryDialog::CreatePage(int index) {
  CDiscoveryPage* page = Page(index);
  if (!page) return false;
  HINSTANCE module = AfxGetResourceHandle();
  const UINT id = m_templates[static_cast<size_t>(index)];
  HRSRC found = ::FindResourceExW(module, MAKEINTRESOURCEW(5), MAKEINTRESOURCEW(id), m_language);
  // A language without the template leaves the page without a window.
  auto* bits = found ? static_cast<LPCDLGTEMPLATE>(::LockResource(::LoadResource(module, found))) : nullptr;
  if (!bits || !page->CreateIndirect(bits, this)) return false;
  page->CenterWindow(this);
  return true;
}

// Puts the page at the dialog's left edge and 20 pixels below its top, keeping its size: a dialog
// at 100, 50 gives a page at 100, 70.
void CDiscoveryDialog::PlaceAttached(CDiscoveryPage* page) {
  CRect mine, client;
  GetWindowRect(&mine);
  page->GetClientRect(&client);
  page->MoveWindow(mine.left, mine.top + 20, client.Width(), client.Height());
}

// Makes a page current and records the one before it for GoBack. Returns the previous index, -1 on
// the first call; 0 also stands for an unknown page and 1 for the page already shown.
int CDiscoveryDialog::SwitchTo(int index) {
  if (m_current != -1) {
    CDiscoveryPage* current = Page(m_current);
    if (index == m_current) {
      if (current && current->m_hWnd) {
        // Hiding first matters: WM_SHOWWINDOW is sent only when visibility changes, and the pages
        // reload their controls in that handler.
        current->ShowWindow(SW_HIDE);
        current->ShowWindow(SW_SHOW);
        current->SetActiveWindow();
      }
      return 1;
    }
    if (index > static_cast<int>(m_pages.size())) return 0;
    if (current && current->m_hWnd) current->ShowWindow(SW_HIDE);
  }
  CDiscoveryPage* target = Page(index);
  if (!target) return 0;
  // A new page is centred on the dialog. An attached one that already exists is moved, since
  // OnMove moves just the current page and the dialog may have been dragged while this one was
  // hidden.
  if (!target->m_hWnd) CreatePage(index);
  else if (target->IsAttached()) PlaceAttached(target);
  if (target->m_hWnd) {
    target->ShowWindow(SW_HIDE);
    target->ShowWindow(SW_SHOW);
    target->SetActiveWindow();
  }
  const int previous = m_current;
  // The first switch stores -1. Going to the list and then to the settings leaves -1 and the list
  // here, so one GoBack returns to the list and the next gives -1.
  m_history.push_back(previous);
  m_current = index;
  return previous;
}

// Returns to the page on top of the history. The result is -1 both for an empty history and when
// the first page is left, and callers take it as leaving the discovery.
int CDiscoveryDialog::GoBack() {
  if (m_history.empty()) return -1;
  if (CDiscoveryPage* current = Page(m_current); current && current->m_hWnd) current->ShowWindow(SW_HIDE);
  const int target = m_history.back();
  if (CDiscoveryPage* page = Page(target)) {
    if (!page->m_hWnd) {
      CreatePage(target);
    } else if (page->IsAttached()) {
      PlaceAttached(page);
      // Zero means that no control has been remembered yet.
      if (m_remembered)
        if (CWnd* control = page->GetDlgItem(m_remembered)) control->SetFocus();
    }
    if (page->m_hWnd) {
      page->ShowWindow(SW_SHOW);
      page->SetActiveWindow();
    }
  }
  m_current = target;
  m_history.pop_back();
  return target;
}

// Forgets the position and the history but keeps the page windows, so their controls hold their
// contents until they are shown again.
void CDiscoveryDialog::ResetPages() {
  m_current = -1;
  m_history.clear();
  for (CDiscoveryPage* page : m_pages)
    if (page->m_hWnd) page->ShowWindow(SW_HIDE);
}

void CDiscoveryDialog::RefreshPage() {
  CDiscoveryPage* page = Page(m_current);
  if (!page || !page->m_hWnd) return;
  // Hiding and showing runs the page's show handler again, which brings it up to date. The default
  // button then gets the focus: the install button on the USB page, OK on the others.
  page->ShowWindow(SW_HIDE);
  page->ShowWindow(SW_SHOW);
  if (CWnd* button = page->GetDlgItem(m_current == kPageUsb ? IDC_USB_INSTALL : IDOK))
    page->SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(button->m_hWnd), TRUE);
  page->SetActiveWindow();
}

// A result of 0 can mean that there is no page window or that the handler itself returned 0.
LRESULT CDiscoveryDialog::SendToPage(UINT message, WPARAM wParam, LPARAM lParam) {
  CDiscoveryPage* page = Page(m_current);
  return page && page->m_hWnd ? page->SendMessage(message, wParam, lParam) : 0;
}

void CDiscoveryDialog::GiveFocusBack() {
  CDiscoveryPage* page = Page(m_current);
  if (!page || !page->m_hWnd || !m_remembered) return;
  CWnd* control = page->GetDlgItem(m_remembered);
  if (!control) return;
  // The inner edit of a skinned control where it has one.
  HWND target = control->m_hWnd;
  if (page->IsAttached())
    if (HWND inner = ::GetWindow(control->m_hWnd, GW_CHILD))
      if (HWND innermost = ::GetWindow(inner, GW_CHILD)) target = innermost;
  ::SetFocus(target);
}

// Sees messages before they are dispatched, so on a left click the focus is still on the control
// used before it. That control's id is remembered, except on the list and settings pages, for the
// code that restores the focus.
BOOL CDiscoveryDialog::PreTranslateMessage(MSG* pMsg) {
  if (pMsg->message == WM_LBUTTONDOWN && m_current != kPageList && m_current != kPageSettings) {
    if (HWND focus = ::GetFocus()) m_remembered = ::GetDlgCtrlID(focus);
  }
  // Alt+F4 becomes a posted cancel and does not close the window directly.
  if (pMsg->message == WM_SYSKEYDOWN && pMsg->wParam == VK_F4) {
    PostCancel();
    return TRUE;
  }
  return qvdctl::CUXBaseDialog::PreTranslateMessage(pMsg);
}

// Lets the current page handle the cancel request while it is visible, then hides both windows and
// posts the cancel. The remembered control gets the focus back in between, ready for a later show.
void CDiscoveryDialog::CloseDialog() {
  ShowWindow(SW_SHOW);
  CDiscoveryPage* page = Page(m_current);
  if (page && page->m_hWnd) {
    page->OnCancelRequest();
    page->ShowWindow(SW_SHOW);
  }
  ShowWindow(SW_HIDE);
  if (page && page->m_hWnd) page->ShowWindow(SW_HIDE);
  if (page && page->m_hWnd && m_remembered)
    if (CWnd* control = page->GetDlgItem(m_remembered))
      page->SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control->m_hWnd), TRUE);
  PostCancel();
}

// Keeps the current page in step with the dialog, as the page is a window of its own. A page
// without a window is created here, and if that fails nothing more is done.
void CDiscoveryDialog::OnShowWindow(BOOL bShow, UINT) {
  Default();
  CDiscoveryPage* page = Page(m_current);
  if (!page) return;
  if (!bShow) {
    if (page->m_hWnd) page->ShowWindow(SW_HIDE);
    return;
  }
  if (!page->m_hWnd) CreatePage(m_current);
  if (!page->m_hWnd) return;
  page->ShowWindow(SW_SHOW);
  page->SetActiveWindow();
  if (m_remembered)
    if (CWnd* control = page->GetDlgItem(m_remembered)) {
      page->SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control->m_hWnd), TRUE);
      control->SetFocus();
    }
}

// Makes an attached page follow the dialog when it is dragged, with the same 20 pixel offset as
// PlaceAttached. Other pages keep their place.
void CDiscoveryDialog::OnMove(int x, int y) {
  Default();
  CDiscoveryPage* page = Page(m_current);
  if (!page || !page->m_hWnd || !page->IsAttached()) return;
  CRect client;
  page->GetClientRect(&client);
  page->MoveWindow(x, y + 20, client.Width(), client.Height());
}

void CDiscoveryDialog::OnMinimize() {
  m_restoreFocus = TRUE;
  OnMinimizeCommand();
}

void CDiscoveryDialog::OnSysCommand(UINT nID, LPARAM) {
  // The system uses the low four bits of the command for itself, so they are masked off before
  // comparing. Like OnMinimize, this notes for OnActivate that the focus has to be restored.
  if ((nID & 0xFFF0) == SC_MINIMIZE) m_restoreFocus = TRUE;
  Default();
}

// Restores the focus after a minimise that OnMinimize or OnSysCommand noted. The list and settings
// pages remember no control of their own, so for them only m_activated is set.
void CDiscoveryDialog::OnActivate(UINT nState, CWnd* pOther, BOOL bMinimized) {
  UXStyle::CUXDialog::OnActivate(nState, pOther, bMinimized);
  CDiscoveryPage* page = Page(m_current);
  if (!page || !page->m_hWnd) return;
  const bool listOrSettings = m_current == kPageList || m_current == kPageSettings;
  if (!bMinimized) {
    // The flag is cleared only once the control was found, so a failed attempt is tried again on
    // the next activation.
    if (m_restoreFocus && !listOrSettings && m_remembered && page->GetDlgItem(m_remembered)) {
      SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(page->GetDlgItem(m_remembered)->m_hWnd), TRUE);
      m_restoreFocus = FALSE;
    }
    if (m_restoreFocus && listOrSettings) {
      m_activated = TRUE;
      m_restoreFocus = FALSE;
    }
  } else if (!m_restoreFocus && listOrSettings) {
    m_activated = TRUE;
    m_restoreFocus = FALSE;
    page->SetActiveWindow();
    GiveFocusBack();
  }
}

void CDiscoveryDialog::OnDestroy() {
  // Page windows go before the dialog's own teardown ends. The list is then emptied, so Page gives
  // null and late messages find no page to act on.
  for (CDiscoveryPage* page : m_pages)
    if (page->m_hWnd && ::IsWindow(page->m_hWnd)) page->DestroyWindow();
  m_pages.clear();
  Default();
}

// ---- CSearchWaitDialog

BEGIN_MESSAGE_MAP(CSearchWaitDialog, qvdctl::CUXWaittingBar)
END_MESSAGE_MAP()

CSearchWaitDialog::CSearchWaitDialog(CDiscoveryPage* owner, const CString& text)
    : qvdctl::CUXWaittingBar(owner), m_ownerPage(owner) {
  m_message = text;
  // Without an owner page the language falls back to 0.
  SetTemplateLanguage(owner ? owner->Language() : 0);
}

// Destroying a std::thread that is still joinable ends the program, and the worker uses this
// object's m_work, so it has to be joined first.
CSearchWaitDialog::~CSearchWaitDialog() { WaitForWorker(); }

// Blocks until the work is done, not just until the dialog closes, so callers may capture local
// variables by reference.
void CSearchWaitDialog::Run(std::function<void()> work) {
  // Stored before DoModal because OnInitDialog starts the worker, which calls it.
  m_work = std::move(work);
  DoModal();
  WaitForWorker();
}

BOOL CSearchWaitDialog::OnInitDialog() {
  qvdctl::CUXWaittingBar::OnInitDialog();
  // The worker gets a copy of the handle, so it need not read m_hWnd, which this thread clears
  // when the window goes away.
  HWND self = m_hWnd;
  // The worker's work touches no window; its end closes this one. The close
  // is posted: a send would wait for this thread, which may be joining the
  // worker once the dialog ended another way (the library's end).
  m_worker = std::thread([this, self] {
    // With no work set, the dialog simply closes again.
    if (m_work) m_work();
    ::PostMessageW(self, WM_CLOSE, 0, 0);
  });
  return TRUE;
}

// Swallows key presses and the system menu's close command, so the user cannot end the wait early.
// The worker's posted WM_CLOSE is not filtered and still gets through.
BOOL CSearchWaitDialog::PreTranslateMessage(MSG* pMsg) {
  if (pMsg->message == WM_KEYDOWN || pMsg->message == WM_SYSKEYDOWN) return TRUE;
  if (pMsg->message == WM_SYSCOMMAND && (pMsg->wParam & 0xFFF0) == SC_CLOSE) return TRUE;
  return qvdctl::CUXWaittingBar::PreTranslateMessage(pMsg);
}

// Can be called repeatedly: Run joins the worker, and the destructor then finds nothing left to
// join.
void CSearchWaitDialog::WaitForWorker() {
  // The worker ends soon after it sent its close: it is always waited for.
  if (m_worker.joinable()) m_worker.join();
}

}  // namespace qvdui
