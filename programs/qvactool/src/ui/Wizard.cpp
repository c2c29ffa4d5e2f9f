/*
 * Runs a wizard of dialog pages inside one fixed-size frame, from the choice of the first page to
 * sending settings to a printer. RunWizardModal picks that page and starts the frame, which
 * presents it when it is shown; ShowPage and Back then change pages and keep the history. Page
 * objects exist from the start, but a page's window is made on its first showing, when its
 * controls are bound to skinned classes and given their texts. The pages and the frame share one
 * WizardContext with its printer service. Slow work runs off the window's thread, in a page's
 * worker or in OffUiThread.
 */
#include "Wizard.h"

#include <atomic>
#include <thread>
#include <utility>

#include "PagePlacements.h"
#include "akapp.h"
#include "Queues.h"
#include "UXSkinScroll.h"
#include "UXState.h"
#include "win/commdlg.h"

namespace qvactool {

// In the order of Page.
const UINT kPageTemplates[kPageCount] = {
    IDD_PAGE_WELCOME,      IDD_PAGE_METHOD,         IDD_PAGE_CONNECT_USB,     IDD_PAGE_DISCONNECT,
    IDD_PAGE_CONNECT_LAN,  IDD_PAGE_PRINTERS,       IDD_PAGE_ACCESS_POINTS,   IDD_PAGE_AP_KEY,
    IDD_PAGE_WIRELESS,     IDD_PAGE_FIXED_SSID,     IDD_PAGE_CHECK_WIRELESS,  IDD_PAGE_WIRELESS_FAILED,
    IDD_PAGE_DEFAULT_IP,   IDD_PAGE_IP,             IDD_PAGE_FAX,             IDD_PAGE_FAX_CHECK,
    IDD_PAGE_CONFIRM,      IDD_PAGE_CHECK_IP,       IDD_PAGE_INCORRECT_IP,    IDD_PAGE_COMPLETE,
    IDD_PAGE_PULL_OUT_USB, IDD_PAGE_TELEPHONE};

namespace {

// The pages whose templates are pop-up windows owned by the frame.
bool IsPopupPage(int index) { return index == kPagePrinters || index == kPageAccessPoints || index == kPageConfirm; }
// Pages Back passes over: cable, check and result pages.
bool IsTransitPage(int index) {
  return index == kPageConnectUsb || index == kPageDisconnect || index == kPageCheckWireless ||
         index == kPageWirelessFailed || index == kPageCheckIp || index == kPageIncorrectIp;
}

// String resources are stored in blocks of 16, numbered from 1. Id 200 is in block 200 / 16 + 1 =
// 13, at position 200 % 16 = 8. A missing block gives an empty string.
std::u16string LoadStringIn(LANGID language, UINT id) {
  HMODULE module = ::GetModuleHandleW(nullptr);
  HRSRC block = ::FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), language);
  if (!block) return {};
  HGLOBAL data = ::LoadResource(module, block);
  auto p = static_cast<const char16_t*>(::LockResource(data));
  if (!p) return {};
  // Each entry is a length word followed by that many characters, with no terminator. An unused id
  // is a lone zero word, so the step is 1 and the count stays right.
  for (UINT i = 0; i < id % 16; ++i) p += 1 + *p;
  return std::u16string(p + 1, *p);
}

}  // namespace

// A string found in neither the asked language nor 1033 comes back empty, so callers get blank
// text rather than an error.
std::u16string ToolText(LANGID language, UINT id) {
  std::u16string text = LoadStringIn(language, id);
  // The pages' texts are written in English; another language's table
  // lends what it has.
  if (text.empty() && language != 1033) text = LoadStringIn(1033, id);
  return text;
}

void WizardContext::ReturnToInstaller(const char16_t* hiddenTitle, UINT message, LPARAM lParam,
                                      const char16_t* arguments) {
  // A running installer window is told through the message; a new installer is started only when
  // no such window is found. The message and lParam are then dropped and the arguments used
  // instead.
  if (HWND window = FindProgramWindow(hiddenTitle, settings.installerPath))
    TellInstaller(window, message, 1, lParam);
  else if (installerAvailable())
    RunInstaller(settings.installerPath, arguments);
  // The restore has to come before endProcess, after which nothing more is done here.
  if (bidi) bidi->Restore();
  endProcess(1);
}

// ---- Worker

void PageWorker::Start(HWND page, std::function<WPARAM(const std::atomic<bool>& cancel)> work) {
  // The earlier run has to be joined first: assigning to a std::thread that is still joinable ends
  // the program.
  Stop();
  m_cancel = false;
  m_running = true;
  // The thread uses this object and the page's window handle, so both must outlast it; the page's
  // destructor stops the worker for that reason.
  m_thread = std::thread([this, page, work = std::move(work)] {
    const WPARAM result = work(m_cancel);
    // Cleared before the message is posted, so the handler of the result already finds the worker
    // idle.
    m_running = false;
    // Posted, not sent: a sent message would wait for the window's thread, which may itself be
    // waiting in Stop for this thread to end. A cancelled run reports nothing.
    if (!m_cancel) ::PostMessageW(page, kMsgWorkerDone, result, kWorkerResultTag);
  });
}

// Blocks until the work returns, so the work has to look at its cancel flag often enough. With no
// thread started, only the flags change. It must not be called from the worker's own thread, which
// cannot join itself.
void PageWorker::Stop() {
  m_cancel = true;
  if (m_thread.joinable()) m_thread.join();
  m_running = false;
}

// ---- Page base

BEGIN_MESSAGE_MAP(CTemplateDlg, UXStyle::CUXDialog)
END_MESSAGE_MAP()

CTemplateDlg::CTemplateDlg(UINT templateId, CWizardDlg* frame, WizardContext* context)
    : CUXDialog(templateId, frame), m_templateId(templateId), m_frame(frame), m_context(context) {
  // The frame draws the caption buttons and the bottom band once for all.
  m_closeButtonWanted = FALSE;
  m_bottomBarOff = TRUE;
}

CTemplateDlg::~CTemplateDlg() {
  // First of all, since the running work may still use members that are about to be destroyed.
  m_worker.Stop();
  for (auto& [control, tip] : m_tips)
    if (tip->m_hWnd) tip->DestroyWindow();
}

std::u16string CTemplateDlg::Text(UINT id) const { return ToolText(m_frame->Language(), id); }

// An id that the page does not have is passed over without an error, which lets OnInitDialog set
// the common texts without knowing which page it is on.
void CTemplateDlg::SetItemText(UINT control, UINT stringId) {
  const std::u16string text = Text(stringId);
  if (auto* label = Label(control)) {
    label->SetText(TRUE, reinterpret_cast<LPCWSTR>(text.c_str()));
  } else if (HWND h = ::GetDlgItem(m_hWnd, static_cast<int>(control))) {
    ::SetWindowTextW(h, reinterpret_cast<LPCWSTR>(text.c_str()));
    // A radio button or check box takes the width of its text.
    if (auto* radio = Item<UXStyle::CUXRadioButton>(control)) radio->FitToText();
  }
}

// Disables the control as well as hiding it, because a hidden but enabled control can still answer
// its keyboard mnemonic.
void CTemplateDlg::ShowItem(UINT control, bool show) {
  HWND h = ::GetDlgItem(m_hWnd, static_cast<int>(control));
  if (!h) return;
  ::EnableWindow(h, show);
  ::ShowWindow(h, show ? SW_SHOW : SW_HIDE);
}

// A skinned radio button is asked through its own object, every other control through the dialog;
// SetChecked makes the same split, so the two must stay in step.
bool CTemplateDlg::Checked(UINT control) const {
  if (auto* radio = Item<UXStyle::CUXRadioButton>(control)) return radio->GetCheck() == 1;
  return ::IsDlgButtonChecked(m_hWnd, static_cast<int>(control)) == BST_CHECKED;
}

void CTemplateDlg::SetChecked(UINT control, bool on) {
  if (auto* radio = Item<UXStyle::CUXRadioButton>(control)) {
    radio->SetCheck(on ? 1 : 0);
    radio->Invalidate();
  } else {
    ::CheckDlgButton(m_hWnd, static_cast<int>(control), on ? BST_CHECKED : BST_UNCHECKED);
  }
}

// The page covers 560 of the frame's 600 pixels in height, starting 20 down, so the frame has to
// be dimmed too or its bands would stay bright.
void CTemplateDlg::Dim(int on) {
  ShowTransparency(on);
  if (m_frame) m_frame->ShowTransparency(on);
}

// Returns the button the user chose, which callers compare with IDOK. Both texts are string ids
// looked up in the frame's language, and kind selects the buttons of the box.
int CTemplateDlg::ShowMessage(UINT detail, UINT message, int kind, int height) {
  // A message of a dialog the page is dimmed for leaves it dimmed.
  const int dimmed = OverlayShown();
  Dim(1);
  const int answer = UXStyle::UXMessageBox(nullptr, CString(Text(message).c_str()), CString(Text(detail).c_str()),
                                           m_context->captions, kind, 0, 18, 14, height, 0);
  Dim(dimmed);
  return answer;
}

namespace {

// The skinned class of a template control's kind; null for a kind the
// skin does not draw.
std::unique_ptr<CWnd> SkinnedControl(const std::u16string& name, LONG style) {
  // The names are compared exactly, case included. They are the names the window classes were
  // registered with, which is what GetClassNameW reports however the template spells them.
  if (name == u"Static") {
    // A picture is the plain static's to draw.
    if ((style & SS_TYPEMASK) == SS_BITMAP) return nullptr;
    // SS_NOTIFY is what marks a text as a link here: a static control without it does not report
    // clicks.
    if (style & SS_NOTIFY) return std::make_unique<UXStyle::CUXHyperLink>();
    return std::make_unique<UXStyle::CUXStaticText>();
  }
  if (name == u"Button") {
    // The button's type is a number in the low bits of the style, not a set of flags, so it has to
    // be masked out and compared whole.
    const LONG type = style & BS_TYPEMASK;
    if (type == BS_OWNERDRAW) return std::make_unique<UXStyle::CUXButtonImage>();
    if (type == BS_AUTORADIOBUTTON) return std::make_unique<UXStyle::CUXRadioButton>();
    if (type == BS_AUTOCHECKBOX) return std::make_unique<UXStyle::CUXCheckBox>();
    // Takes every type not named above, so a group box or a radio button without the automatic
    // style also ends up as a CUXButton.
    return std::make_unique<UXStyle::CUXButton>();
  }
  if (name == u"Edit") return std::make_unique<UXStyle::CUXEditBox>();
  if (name == u"ComboBox") return std::make_unique<UXStyle::CUXComboBox>();
  if (name == u"SysListView32") return std::make_unique<UXStyle::CUXListCtrl>();
  if (name == u"msctls_progress32") return std::make_unique<UXStyle::CUXProgressBar>();
  if (name == u"RichEdit20W") return std::make_unique<UXStyle::CUXRichEdit>();
  return nullptr;
}

}  // namespace

// Works only on a control that BindControls has already bound, and returns false for any other id
// or when the bitmap cannot be loaded.
bool CTemplateDlg::SkinScrollBars(UINT control, bool withBitmap) {
  auto it = m_items.find(control);
  if (it == m_items.end()) return false;
  // Loaded on the first request only; later controls of the page use the same bitmap, held in
  // m_scrollSkin.
  if (withBitmap && !m_scrollSkin.m_hObject && !m_scrollSkin.LoadBitmap(2089)) return false;
  // The page is not shown yet while it starts: the frame is shown as the
  // control is meant to be.
  const bool shown = (it->second->GetStyle() & WS_VISIBLE) != 0;
  UXStyle::CUXSkinScrollWnd* frame =
      UXStyle::SkinWindowScrollBars(it->second.get(), withBitmap ? static_cast<HBITMAP>(m_scrollSkin.m_hObject) : nullptr);
  if (frame && shown) frame->ShowWindow(SW_SHOWNA);
  return frame != nullptr;
}

// Gives each numbered child a skinned object and keeps it in m_items, since the object has to live
// as long as the window it subclasses.
void CTemplateDlg::BindControls() {
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    const UINT id = static_cast<UINT>(::GetDlgCtrlID(child));
    // The upper limit also drops controls with the usual static id of -1, which is a huge number
    // once unsigned. If an id occurs twice, only the first child in window order is bound.
    if (id == 0 || id >= 6000 || m_items.count(id)) continue;
    WCHAR cls[64] = {};
    ::GetClassNameW(child, cls, 64);
    // The page's own choice of class comes first; the choice by window class only fills in when
    // MakeControl returns null.
    std::unique_ptr<CWnd> item = MakeControl(id);
    if (!item) item = SkinnedControl(reinterpret_cast<const char16_t*>(cls), ::GetWindowLongW(child, GWL_STYLE));
    // If the subclassing fails, the new object is dropped and the control stays as plain Windows
    // draws it.
    if (item && item->SubclassDlgItem(id, this)) m_items[id] = std::move(item);
  }
}

// The order matters: the controls are placed, then bound, then styled and given texts, and Init
// comes last.
BOOL CTemplateDlg::OnInitDialog() {
  CUXDialog::OnInitDialog();
  if (CWnd* minimise = GetMinimizeButton()) minimise->ShowWindow(SW_HIDE);
  // The page stands in the frame's client area below its top band.
  if (GetStyle() & WS_CHILD) ::MoveWindow(m_hWnd, 0, 20, 1024, 560, FALSE);
  else ::SetWindowPos(m_hWnd, nullptr, 0, 0, 1024, 560, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // These positions are in pixels, where the template's own are in dialog units that vary with the
  // font. An entry for a control the page lacks is ignored.
  for (const auto& p : kPagePlacements)
    if (p.page == m_templateId)
      if (HWND h = ::GetDlgItem(m_hWnd, static_cast<int>(p.control))) ::MoveWindow(h, p.x, p.y, p.w, p.h, FALSE);
  // The styling below looks for controls by their skinned class, and those objects exist only from
  // here on.
  BindControls();
  if (auto* title = Label(IDC_PAGE_BANNER)) {
    title->SetTextColor(RGB(231, 231, 231), FALSE);
    title->SetFontSize(50, TRUE);
  }
  // A page whose sub-title stands where a flow text would is headed by it,
  // large and grey; below a page's flow text it is the small second line.
  if (auto* sub = Label(IDC_PAGE_SUBTITLE)) {
    RECT at{};
    ::GetWindowRect(sub->m_hWnd, &at);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&at), 2);
    // Measured in the page's client pixels after the placements were applied. A sub-title with its
    // top at 138 gets size 23 and grey; moved by a single pixel it would fall back to size 14.
    const bool heading = at.top == 138;
    sub->SetFontSize(heading ? 23 : 14, TRUE);
    if (heading) sub->SetTextColor(RGB(135, 135, 135), FALSE);
  }
  if (auto* flow = Label(IDC_PAGE_FLOW)) {
    flow->SetFontSize(23, TRUE);
    flow->SetTextColor(RGB(135, 135, 135), FALSE);
  }
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    const UINT id = static_cast<UINT>(::GetDlgCtrlID(child));
    if (auto* radio = Item<UXStyle::CUXRadioButton>(id)) {
      radio->LoadStateBitmaps(true);
      radio->SetFontSize(14, true);
    } else if (auto* button = Item<UXStyle::CUXButton>(id)) {
      button->SetColorScheme(id == IDC_PAGE_NEXT ? 1 : 0);
      button->SetTextFont(14, FALSE);
    } else if (Item<UXStyle::CUXHyperLink>(id)) {
      // A link keeps the blue its binding gave it, not only while hovered.
    } else if (auto* label = Label(id);
               label && id != IDC_PAGE_BANNER && id != IDC_PAGE_SUBTITLE && id != IDC_PAGE_FLOW) {
      label->SetFontSize(14, TRUE);
      label->SetTextColor(RGB(78, 78, 78), FALSE);
    }
  }
  if (auto* back = Item<UXStyle::CUXButtonImage>(IDC_PAGE_BACK)) back->LoadBitmaps(2030, 2030, 2031, 2032, 2033);
  SetItemText(IDC_PAGE_BANNER, 200);
  SetItemText(IDC_PAGE_NEXT, 203);
  SetItemText(IDC_PRINTERS_REFRESH, 208);
  SetItemText(IDC_AP_REFRESH, 208);
  if (!m_context->backButton) ShowItem(1, false);
  // Enter presses Next, never the Back arrow of id 1.
  SetDefID(2);
  // Runs after the common set-up, so what a page sets here replaces the texts, fonts and colours
  // given above.
  Init();
  return TRUE;
}

std::u16string CTemplateDlg::HelpTipMarkup(const std::u16string& title, const std::u16string& text) {
  return u"<left><h2>" + title + u"</h2><br><hr color=#E5E5E5></left><br>" + text + u"</span>";
}

bool CTemplateDlg::ShowHelpTip(UINT control, UINT text, UINT title, int width) {
  return AddHelpTip(control, HelpTipMarkup(Text(title), Text(text)), width, 0);
}

// Returns false if the control is missing or the tip's window cannot be created; a tip the control
// already had then stays in place.
bool CTemplateDlg::AddHelpTip(UINT control, const std::u16string& markup, int width, int direction) {
  CWnd* window = GetDlgItem(static_cast<int>(control));
  if (!window) return false;
  if (auto* button = Item<UXStyle::CUXButtonImage>(control)) button->LoadBitmaps(2039, 2039, 2039, 2039, 2039);
  auto tip = std::make_unique<UXStyle::CUXToolTip>();
  if (!tip->Create(this, true)) return false;
  tip->SetNotify(true);
  tip->EnableWrap(1);
  tip->SetMaxWidth(width);
  tip->AddTool(window, CString(markup.c_str()));
  tip->SetBorder(RGB(233, 233, 233), 1, 1);
  tip->SetDirection(direction);
  // The lookup makes an empty entry for a control that had no tip yet, hence the null test. The
  // next line fills it, which matters because PreTranslateMessage calls every entry without
  // testing it.
  if (auto& old = m_tips[control]) old->DestroyWindow();
  m_tips[control] = std::move(tip);
  return true;
}

// Uses find rather than the index operator, which would leave an empty entry behind for a control
// without a tip.
UXStyle::CUXToolTip* CTemplateDlg::HelpTipOf(UINT control) const {
  auto it = m_tips.find(control);
  return it == m_tips.end() ? nullptr : it->second.get();
}

BOOL CTemplateDlg::PreTranslateMessage(MSG* pMsg) {
  for (auto& [control, tip] : m_tips) tip->RelayEvent(pMsg);
  // Esc and Alt+F4 are caught before the dialog handling, so that they reach the frame's cancel
  // question instead of closing the page alone.
  if ((pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE) ||
      (pMsg->message == WM_SYSKEYDOWN && pMsg->wParam == VK_F4)) {
    m_frame->OnCancel();
    return TRUE;
  }
  const UINT message = pMsg->message;
  const bool key = message >= WM_KEYFIRST && message <= WM_KEYLAST;
  const bool mouse = message >= WM_MOUSEFIRST && message <= WM_MOUSELAST;
  const bool current = m_frame->GetCurrentPage() == this;
  // The order of the tests matters, since TakeRestoreFocusPending clears the mark it reads. Any
  // key or mouse message will do, even a mouse move, and the focus is back before the message
  // itself is handled.
  if (current && (key || mouse) && m_frame->TakeRestoreFocusPending()) m_frame->RefocusControl();
  const BOOL handled = CUXDialog::PreTranslateMessage(pMsg);
  // Recorded after the dialog handling, so that the id is the control the
  // click or the Tab key left with the focus. A list page's clicks go to
  // its list and are not recorded.
  const bool click = (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP) && !IsPopupPage(m_frame->CurrentIndex());
  if (current && (click || (key && pMsg->wParam == VK_TAB))) {
    // The focus may be inside a control, such as the edit field of a combo box. The walk goes up
    // to the page's direct child, whose id RefocusControl can look up later; focus outside the
    // page records nothing.
    HWND focus = ::GetFocus();
    while (focus && ::GetParent(focus) != m_hWnd) focus = ::GetParent(focus);
    if (focus) m_frame->SetFocusControl(static_cast<UINT>(::GetDlgCtrlID(focus)));
  }
  return handled;
}

void CTemplateDlg::OnCancel() { m_frame->OnCancel(); }

// With no page left to return to, going back becomes a request to leave the wizard.
void CTemplateDlg::OnBack() {
  if (m_frame->Back() < 0) m_frame->OnCancel();
}

BOOL CTemplateDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam), code = HIWORD(wParam);
  // The image buttons (Back, Refresh) send their id with no window, as a
  // menu would; Esc's IDCANCEL comes the same way.
  if (id == IDCANCEL && !lParam) {
    m_frame->OnCancel();
    return TRUE;
  }
  if (code == BN_CLICKED && id == IDC_PAGE_NEXT) {
    OnNext();
    return TRUE;
  }
  if (code == BN_CLICKED && id == IDC_PAGE_BACK) {
    OnBack();
    return TRUE;
  }
  // A control's notification passes with any code, but a command without a window only with code
  // 0. The base class still gets the message afterwards.
  if (lParam || code == BN_CLICKED) OnControl(id, code);
  return CUXDialog::OnCommand(wParam, lParam);
}

LRESULT CTemplateDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The tag in lParam tells the worker's own result from another message that happens to have the
  // same number.
  if (message == kMsgWorkerDone && lParam == kWorkerResultTag) {
    OnWorkerDone(wParam);
    return 0;
  }
  // A hyperlink's click arrives as message 0 with its id.
  if (message == WM_NULL && wParam) {
    // The code 0xFFFF stands in for a notification code, so that OnControl can tell a link from a
    // button's click, which is 0.
    OnControl(static_cast<UINT>(wParam), 0xFFFF);
    return 0;
  }
  // Answered here so that F1 goes no further.
  if (message == WM_HELP) return TRUE;
  return CUXDialog::WindowProc(message, wParam, lParam);
}

// The first feature in this order decides: with both wireless and fax set, the wireless page comes
// next. With none of the three, the confirm page follows directly.
int CTemplateDlg::PageAfterPrinter() const {
  const unsigned f = m_context->features;
  if (f & kFeatureWireless) return kPageWireless;
  if (f & kFeatureIp) return kPageDefaultIp;
  if (f & kFeatureFax) return m_context->options.run == 1 ? kPageFaxCheck : kPageFax;
  return kPageConfirm;
}

// ---- Frame

BEGIN_MESSAGE_MAP(CWizardDlg, UXStyle::CUXDialog)
  ON_WM_SHOWWINDOW()
  ON_WM_DESTROY()
  ON_WM_MOVE()
  ON_MESSAGE(kMsgShowWelcome, OnShowWelcome)
  ON_MESSAGE(kMsgPeerExit, OnPeerExit)
  ON_MESSAGE(WM_ENDSESSION, OnEndSession)
  ON_WM_ACTIVATE()
  ON_WM_SYSCOMMAND()
  ON_COMMAND(static_cast<UINT>(UXStyle::kMinimizeButtonId & 0xFFFF), OnMinimiseCaption)
END_MESSAGE_MAP()

CWizardDlg::CWizardDlg(WizardContext* context) : CUXDialog(IDD_ACTOOL_FRAME, nullptr), m_context(context) {
  // Pages are stored at their own index, which PageAt relies on. Only the objects are made here;
  // the windows follow in Present.
  for (int i = 0; i < kPageCount; ++i) m_pages.push_back(MakePage(i, this, context));
  // File mode asks the user twice: whether the job shown (its keys masked)
  // is to be kept, and where; nothing is written beside the program unasked.
  auto& choice = context->service.fileChoice;
  // A handler that the caller has already set is kept, here and for choosePath below.
  if (!choice.confirm)
    choice.confirm = [this](const std::u16string& shown) {
      // The answer that keeps the job is IDOK, although the box asks yes or no.
      return UXStyle::UXMessageBox(nullptr, CString(shown.c_str()), CString(u"PJL"), m_context->captions,
                                   UXStyle::kUXBoxYesNo, 0, 18, 14, 40, 0) == IDOK;
    };
  if (!choice.choosePath)
    choice.choosePath = [this](std::u16string* path) {
      // The buffer serves both ways: it offers this name to the user and receives the full path.
      WCHAR file[MAX_PATH] = u"qvactool.prn";
      OPENFILENAMEW ofn{};
      ofn.lStructSize = sizeof ofn;
      ofn.hwndOwner = m_hWnd;
      // The filter is a list of null-separated pairs that ends with two nulls; the second one is
      // the literal's own terminator.
      ofn.lpstrFilter = u"PJL job (*.prn)\0*.prn\0";
      ofn.lpstrFile = file;
      ofn.nMaxFile = MAX_PATH;
      ofn.lpstrDefExt = u"prn";
      // OFN_NOCHANGEDIR keeps the process in its current folder, so relative paths mean the same
      // after the dialog as before.
      ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
      // Cancelling and a failing dialog both end here, with *path left untouched.
      if (!::GetSaveFileNameW(&ofn)) return false;
      *path = reinterpret_cast<const char16_t*>(file);
      return true;
    };
  m_language = context->uiLanguage;
  // Has to be set before the window is created; Present does the same for each page.
  SetTemplateLanguage(m_language);
}

CWizardDlg::~CWizardDlg() {
  for (auto& page : m_pages)
    if (page && page->m_hWnd) page->DestroyWindow();
}

BOOL CWizardDlg::OnInitDialog() {
  CUXDialog::OnInitDialog();
  SetDraggable(1);
  // The wizard is the tool's main window: the boxes its pages raise without
  // an owner stand over it, not in the screen's corner.
  CWinThread* thread = AfxGetThread();
  if (!thread) thread = AfxGetApp();
  if (thread && !thread->m_pMainWnd) thread->m_pMainWnd = this;
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, 1024, 600, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  const std::u16string title = LoadStringIn(m_language, 200);
  ::SetWindowTextW(m_hWnd, reinterpret_cast<LPCWSTR>(title.c_str()));
  SetAllFirstVisit();
  return TRUE;
}

// Gives null for an index out of range, so GetCurrentPage is null as long as m_current is
// negative.
CTemplateDlg* CWizardDlg::PageAt(int index) const {
  return index >= 0 && index < kPageCount ? m_pages[static_cast<size_t>(index)].get() : nullptr;
}

CTemplateDlg* CWizardDlg::GetCurrentPage() const { return PageAt(m_current); }

// A child page moves along with the frame, but a pop-up page stands in screen coordinates and has
// to be moved by hand, also from OnMove. With the frame at 100, 50 the page goes to 100, 70.
void CWizardDlg::Place(CTemplateDlg* page) {
  if (page->GetStyle() & WS_CHILD) return;
  RECT frame{};
  ::GetWindowRect(m_hWnd, &frame);
  ::SetWindowPos(page->m_hWnd, nullptr, frame.left, frame.top + 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Creates the page on its first showing and brings it up.
bool CWizardDlg::Present(int index) {
  CTemplateDlg* page = PageAt(index);
  if (!page) return false;
  if (!page->m_hWnd) {
    page->SetTemplateLanguage(m_language);
    if (!page->Create(kPageTemplates[index], this)) return false;
  }
  Place(page);
  page->ShowWindow(SW_SHOW);
  // Called at every showing, unlike OnInitDialog, which runs only when the window is created.
  page->OnShown();
  // The page has just placed its own focus: this activation takes nothing back.
  m_presenting = true;
  // A child window cannot be the active one, so the frame is activated for a child page and the
  // page itself for a pop-up. Nothing is activated while the frame is hidden.
  if (::IsWindowVisible(m_hWnd)) ::SetActiveWindow(IsPopupPage(index) ? page->m_hWnd : m_hWnd);
  m_presenting = false;
  return true;
}

// Returns the index of the page shown before, or -1 if the request was refused or failed. Once the
// wizard has ended, every request is refused.
int CWizardDlg::ShowPage(int index) {
  if (index < 0 || index >= kPageCount || m_ended) return -1;
  // A page whose template is missing leaves the current one up.
  CTemplateDlg* target = PageAt(index);
  if (!target->m_hWnd && !FindTemplate(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kPageTemplates[index]), m_language))
    return -1;
  const int previous = m_current;
  // Showing the current page again adds nothing to the history, so Back does not stop at the same
  // page twice.
  if (previous == index) {
    Present(index);
    return previous;
  }
  if (CTemplateDlg* current = GetCurrentPage()) current->ShowWindow(SW_HIDE);
  if (!Present(index)) {
    if (CTemplateDlg* current = GetCurrentPage()) current->ShowWindow(SW_SHOW);
    return -1;
  }
  // History and m_current change only after the page is up, so a failure leaves both as they were.
  // It also means that OnShown runs while GetCurrentPage still gives the old page; in Back it
  // already gives the new one.
  if (previous >= 0) m_history.push_back(previous);
  m_current = index;
  return previous;
}

// Drops transit pages from the end of the history and shows what is then last. With method, USB
// cable and wireless check in the history, it goes straight to the method page. The page being
// left is not remembered. With nothing left it returns -1 and the current page stays up.
int CWizardDlg::Back() {
  while (!m_history.empty() && IsTransitPage(m_history.back())) m_history.pop_back();
  if (m_history.empty()) return -1;
  const int target = m_history.back();
  if (CTemplateDlg* current = GetCurrentPage()) current->ShowWindow(SW_HIDE);
  m_history.pop_back();
  m_current = target;
  Present(target);
  return target;
}

// With welcome, method and printers in the history, BackTo(kPageMethod) drops printers and lets
// Back show the method page, leaving welcome. An index that is not in the history empties it and
// gives -1. Since Back does the last step, a transit page cannot be the target.
int CWizardDlg::BackTo(int index) {
  while (!m_history.empty() && m_history.back() != index) m_history.pop_back();
  return m_history.empty() ? -1 : Back();
}

// Each page has one bit in m_firstVisit; page 3 uses the value 8. With clear set, the first call
// returns 1 and later ones 0. More than 32 pages would not fit.
int CWizardDlg::TestFirstVisit(int index, int clear) {
  if (index < 0 || index >= kPageCount) return 0;
  const unsigned bit = 1u << index;
  const int set = (m_firstVisit & bit) ? 1 : 0;
  if (clear) m_firstVisit &= ~bit;
  return set;
}

// Setting m_ended first stops ShowPage and RefocusControl from bringing anything back. The dialog
// ends with IDCANCEL whatever the reason, so the cancelled flag, not the dialog's result, tells
// how it went.
void CWizardDlg::EndWizard() {
  m_ended = true;
  for (auto& page : m_pages)
    if (page && page->m_hWnd) page->ShowWindow(SW_HIDE);
  if (IsModal()) EndDialog(IDCANCEL);
  else ShowWindow(SW_HIDE);
}

void CWizardDlg::OnCancel() {
  // Leaves without asking and without setting cancelled; a caller that means a cancellation sets
  // that flag itself.
  if (!confirmCancel) {
    EndWizard();
    return;
  }
  questionOpen = 1;
  CTemplateDlg* page = GetCurrentPage();
  if (page) page->Dim(1);
  const std::u16string detail = page ? page->Text(216) : std::u16string();
  const int answer = UXStyle::UXMessageBox(page, CString(), CString(detail.c_str()), m_context->captions,
                                           UXStyle::kUXBoxReturnExit, 0, 18, 14, 80, 0);
  if (answer == IDCANCEL) {
    {
      // Held for the flag alone and released before EndWizard, which sets off window messages.
      std::lock_guard guard(lock);
      cancelled = 1;
    }
    EndWizard();
  }
  // Also reached after the user chose to exit; RefocusControl then does nothing, because m_ended
  // is set.
  if (page && page->m_hWnd) {
    page->Dim(0);
    // The user goes on where the page last had its focus.
    RefocusControl();
  }
  questionOpen = 0;
}

// Only an id is remembered, so it is looked up on whichever page is current. A control that is
// missing, hidden or disabled leaves the focus where it is and gives false.
bool CWizardDlg::RefocusControl() {
  CTemplateDlg* page = GetCurrentPage();
  if (m_ended || !m_focusControl || !page || !page->m_hWnd || !page->IsWindowVisible()) return false;
  CWnd* control = page->GetDlgItem(static_cast<int>(m_focusControl));
  if (!control || !control->IsWindowVisible() || !control->IsWindowEnabled()) return false;
  // Unlike a bare SetFocus, this also keeps the dialog's default button in step with the focus.
  page->GotoDlgCtrl(control);
  return true;
}

void CWizardDlg::OnActivate(UINT state, CWnd* other, BOOL minimised) {
  CUXDialog::OnActivate(state, other, minimised);
  if (state == WA_INACTIVE || minimised || m_presenting) return;
  m_minimised = false;
  // For a pop-up page the focus is not moved now; the page is only noted, and its next key or
  // mouse message restores the focus.
  if (IsPopupPage(m_current)) m_restoreFocusPage = m_current;
  else RefocusControl();
}

// The mark works once. It is cleared even if another page has become current meanwhile, in which
// case nothing is due.
bool CWizardDlg::TakeRestoreFocusPending() {
  const bool due = m_restoreFocusPage >= 0 && m_restoreFocusPage == m_current;
  m_restoreFocusPage = -1;
  return due;
}

void CWizardDlg::OnSysCommand(UINT id, LPARAM lParam) {
  // Windows uses the low four bits of the command itself, so they are masked off: 0xF022 still
  // counts as SC_MINIMIZE, 0xF020.
  if ((id & 0xFFF0) == SC_MINIMIZE) m_minimised = true;
  CUXDialog::OnSysCommand(id, lParam);
}

// The skin's minimise button arrives as a command, not as a system command, so the flag has to be
// set here as well.
void CWizardDlg::OnMinimiseCaption() {
  m_minimised = true;
  OnMinimizeButton();
}

namespace {

// Runs `work` on a thread of its own while this thread goes on with its
// messages, so that a printer that is slow or silent never freezes the
// window; the frame takes no input meanwhile, so nothing starts a second
// exchange.
template <typename Work>
auto OffUiThread(HWND frame, Work work) {
  using Result = decltype(work());
  // Needs a result type that can be default-constructed and assigned. The work must not throw,
  // since an exception leaving a thread ends the program.
  Result result{};
  std::atomic<bool> done{false};
  // The thread refers to locals of this function, which is why it has to be joined before the
  // return.
  std::thread worker([&] {
    result = work();
    // Set after the result is stored, so whoever sees it set can read the finished result.
    done = true;
  });
  // EnableWindow returns nonzero if the window was disabled already; such a frame is left disabled
  // at the end too.
  const bool wasDisabled = frame && ::EnableWindow(frame, FALSE) != 0;
  bool quit = false;
  WPARAM quitCode = 0;
  while (!done.load()) {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // Taking WM_QUIT out of the queue would lose it for the outer message loop. It is remembered
      // while the work finishes and posted again at the end.
      if (msg.message == WM_QUIT) {
        quit = true;
        quitCode = msg.wParam;
        continue;
      }
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    // The short sleep keeps the loop from using a whole processor, at the price of up to about 10
    // ms before the end is noticed.
    if (!done.load()) ::Sleep(10);
  }
  worker.join();
  if (frame && !wasDisabled) ::EnableWindow(frame, TRUE);
  if (quit) ::PostQuitMessage(static_cast<int>(quitCode));
  return result;
}

}  // namespace

bool CWizardDlg::CheckSetupOffUiThread(int32_t* state) {
  auto& service = m_context->service;
  // The worker fills a variable of its own, so the caller's state is written only on this thread.
  // It is written when the check fails too, since the caller needs it to choose its message.
  const auto answer = OffUiThread(m_hWnd, [&service] {
    int32_t s = 0;
    const bool ok = service.CheckSetupEnabled(&s);
    return std::make_pair(ok, s);
  });
  *state = answer.second;
  return answer.first;
}

bool CWizardDlg::SendSettingsOffUiThread() {
  auto& service = m_context->service;
  // File mode asks the user where the job goes: that stays on this thread.
  if (m_context->options.fileMode == 1) return service.SendSettings();
  return OffUiThread(m_hWnd, [&service] { return service.SendSettings(); });
}

// Returns 1 to go on and 0 once the wizard has been ended. A failed check with state 0 counts as a
// go-ahead; any other state asks the user, and each retry checks again.
int CWizardDlg::CheckPrinterBeforeSend() {
  int32_t state = 0;
  if (CheckSetupOffUiThread(&state) || state == 0) return 1;
  for (;;) {
    CTemplateDlg* page = GetCurrentPage();
    const UINT detail = state == 5 ? 555 : 554;
    const int answer = page ? page->ShowMessage(detail, 212, UXStyle::kUXBoxRetryCancel, 100) : IDCANCEL;
    if (answer != IDOK) {
      // The user has just given up in the message box, so a cancel that arrives while the wizard
      // closes must not ask again.
      confirmCancel = 0;
      cancelled = 1;
      EndWizard();
      return 0;
    }
    if (CheckSetupOffUiThread(&state) || state == 0) return 1;
  }
}

// Returns 1 once a send succeeds. A 0 has two meanings: after a build or file failure the wizard
// stays open on its page, while declining a retry ends it and sets cancelled.
int CWizardDlg::SendWithRetry() {
  for (;;) {
    if (SendSettingsOffUiThread()) return 1;
    CTemplateDlg* page = GetCurrentPage();
    // A job that cannot be built or a file that cannot be written does not
    // get better by sending again.
    const auto failure = m_context->service.LastFailure();
    // The text also decides the buttons: only 554 offers a retry, while 218 and 486 get a plain OK
    // box.
    const UINT detail = failure == PrinterInfoService::SendFailure::kBuild  ? 218
                        : failure == PrinterInfoService::SendFailure::kFile ? 486
                                                                             : 554;
    const int kind = detail == 554 ? UXStyle::kUXBoxRetryCancel : UXStyle::kUXBoxOk;
    const int answer = page ? page->ShowMessage(detail, 212, kind, 80) : IDCANCEL;
    if (kind != UXStyle::kUXBoxRetryCancel || answer != IDOK) {
      if (kind == UXStyle::kUXBoxRetryCancel) {
        confirmCancel = 0;
        cancelled = 1;
        EndWizard();
      }
      return 0;
    }
  }
}

// Presents the page that RunWizardModal set before the dialog ran. A pop-up page is owned by the
// frame, not part of it, so hiding the frame does not hide it and that is done here.
void CWizardDlg::OnShowWindow(BOOL bShow, UINT) {
  Default();
  CTemplateDlg* page = GetCurrentPage();
  if (bShow) {
    if (m_current >= 0) Present(m_current);
  } else if (page && page->m_hWnd) {
    page->ShowWindow(SW_HIDE);
  }
}

void CWizardDlg::OnMove(int, int) {
  Default();
  if (CTemplateDlg* page = GetCurrentPage(); page && page->m_hWnd) Place(page);
}

// The page windows go while the frame's own still exists. The objects stay, and the destructor
// later skips those without a window.
void CWizardDlg::OnDestroy() {
  for (auto& page : m_pages)
    if (page && page->m_hWnd) page->DestroyWindow();
  Default();
}

// With wParam 0 the frame saves its title, takes a fixed one and hides; with any other value it
// gets its title back and comes to the front.
LRESULT CWizardDlg::OnShowWelcome(WPARAM wParam, LPARAM lParam) {
  if (wParam == 0) {
    WCHAR title[256] = {};
    ::GetWindowTextW(m_hWnd, title, 256);
    m_savedTitle = reinterpret_cast<const char16_t*>(title);
    ::SetWindowTextW(m_hWnd, u"HIDE_WELCOME_TITLE");
    ShowWindow(SW_HIDE);
    return 0;
  }
  m_context->raiseOnShow = 1;
  ::SetWindowTextW(m_hWnd, reinterpret_cast<LPCWSTR>(m_savedTitle.c_str()));
  // Making the window topmost and then normal again lifts it over other programs without keeping
  // it there.
  ShowWindow(SW_RESTORE);
  ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  ::SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // The lParam picks the page: 0 the method, 1 the completion page, anything else the welcome
  // page.
  ShowPage(lParam == 0 ? kPageMethod : lParam == 1 ? kPageComplete : kPageWelcome);
  return 0;
}

LRESULT CWizardDlg::OnPeerExit(WPARAM, LPARAM) {
  EndWizard();
  return 0;
}

LRESULT CWizardDlg::OnEndSession(WPARAM ending, LPARAM) {
  // A zero wParam means that the session is not ending after all, so nothing is restored.
  // Otherwise it is done at once, as the process may be ended as soon as this returns.
  if (ending && m_context->bidi) m_context->bidi->Restore();
  return 0;
}

int CWizardDlg::UsbRoute() {
  // The USB printers the link finds; without one the cable page waits.
  auto& service = m_context->service;
  // Without a USB link the search is skipped and counts as no printer. One printer goes straight
  // on; two or more lead to the disconnect page.
  const int found = service.usbLink ? service.SearchUsbPrinters(m_context->bidi) : 0;
  if (found == 0) return kPageConnectUsb;
  if (found > 1) return kPageDisconnect;
  return PageForOneUsbPrinter();
}

// Expects the search to have just found its one printer, at index 0. As in PageAfterPrinter, the
// first matching feature decides, with the panel language tried last.
int CWizardDlg::PageForOneUsbPrinter() {
  m_context->service.SelectPrinter(0, 1);
  const unsigned f = m_context->features;
  if (f & kFeatureWireless) return m_context->settings.apUsbDiscovery ? kPageAccessPoints : kPageWireless;
  if (f & kFeatureIp) return m_context->options.noCd ? kPageConnectLan : kPageDefaultIp;
  auto& service = m_context->service;
  if (f & kFeatureFax) {
    // The pages show the printer's own values.
    const bool flow = m_context->options.run == 1;
    if (PrnInfoData* p = service.selected >= 0 ? &service.printers[static_cast<size_t>(service.selected)] : nullptr) {
      m_context->faxRead = service.ReadFaxSettings(p, flow, -1) ? 1 : 0;
      // Copied only after a successful read, so a failed one leaves the working values as they
      // were.
      if (m_context->faxRead == 1) service.working.fax = p->fax;
    }
    return flow ? kPageFaxCheck : kPageFax;
  }
  if (f & kFeaturePanel) {
    // The panel language alone: sent at once in the tool's language.
    PrnInfoData record;
    // The record is a local copy: the new language has to be written back with SetPrinter before
    // the send, which takes no record of its own.
    if (service.GetPrinter(service.selected, &record)) {
      record.panelLanguage = m_context->uiLanguage;
      service.SetPrinter(service.selected, record);
      service.SendPanelLanguage();
    }
  }
  return kPageComplete;
}

// Returns false without starting anything unless the setting is on, run is 1, noCd is off, and
// both a command line and a way to start it exist.
bool RunInstallerCommandIfWanted(WizardContext& context, const std::u16string& installerLanguage) {
  if (!context.settings.executeInstaller || context.options.run != 1 || context.options.noCd) return false;
  if (context.settings.installerCommand.empty() || !context.startCommand) return false;
  const PrnInfoData* p = context.service.Selected();
  // With no printer selected, the command is still expanded, with an empty hardware address.
  const std::u16string line = ExpandInstallerCommand(context.settings.installerCommand, p ? p->macAddress : u"",
                                                     installerLanguage, context.options.instMode);
  return context.startCommand(line);
}

// Returns -1 when there is no page to show. The select feature comes before any connection kind,
// so it leads to the welcome page even where a network or USB connection is already set.
int GetFirstPage(CWizardDlg& frame, WizardContext& context) {
  if (context.features & kFeatureSelect) return kPageWelcome;
  if (context.connectKind == kConnectChoose || context.connectKind == kConnectUndecided) return kPageMethod;
  if (context.connectKind == kConnectKindNetwork) return kPagePrinters;
  // An exact comparison, not a bit test: with any further feature set, the route with pages below
  // is taken.
  if (context.connectKind == kConnectKindUsb && context.features == kFeaturePanel) {
    // The panel alone needs no page: one printer is sent the tool's
    // language for its panel; without exactly one there is nothing to send.
    auto& service = context.service;
    if (service.usbLink && service.SearchUsbPrinters(context.bidi) == 1) {
      service.SelectPrinter(0, 1);
      PrnInfoData record;
      if (service.GetPrinter(0, &record)) {
        record.panelLanguage = context.uiLanguage;
        service.SetPrinter(0, record);
        service.SendPanelLanguage();
      }
    }
    // Set with or without a printer found, so the caller can tell this case from a failure
    // although RunWizardModal returns false for both.
    context.completed = 1;
    return -1;
  }
  if (context.connectKind == kConnectKindUsb) return frame.UsbRoute();
  return -1;
}

// Returns false if no page was needed or the dialog could not run. True means only that the dialog
// ran, cancelled or not; context.completed tells the rest.
bool RunWizardModal(WizardContext& context) {
  CWizardDlg frame(&context);
  const int first = GetFirstPage(frame, context);
  if (first < 0) return false;
  // This only names the page; it is presented when the frame gets its show message inside DoModal.
  frame.SetCurrent(first);
  if (frame.DoModal() < 0) return false;
  if (!frame.cancelled) context.completed = 1;
  return true;
}

}  // namespace qvactool
