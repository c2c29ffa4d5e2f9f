/*
 * Runs a page's exchanges with the printer and holds the scrolling, banner drawing and password
 * dialog that pages share. Request stores the request and calls RunExchange, on the calling thread
 * with EXF_PROGRESS or on a worker thread without it. RunExchange claims the printer, starts
 * ExchangeThread and waits for it to end. That thread reaches the page and the progress dialog
 * through PageSink's sent messages, so page code runs on the thread that owns the window. The
 * panel password goes from the printer into the exchange and back again afterwards.
 */
#include "ui/ToolPage.h"

#include <algorithm>

#include "akapp.h"
#include "core/Pace.h"
#include "core/PanelPassword.h"
#include "core/Queues.h"
#include "ui/UiResources.h"
#include "ui/resource.h"

namespace qvtb {

namespace {

// The progress dialog the page's exchange runs behind: it closes only when
// the exchange thread reports its result.
class CProgressDialog : public CDialog {
  DECLARE_MESSAGE_MAP()

 public:
  explicit CProgressDialog(HWND page) : page_(page), shown_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~CProgressDialog() override {
    if (shown_) CloseHandle(shown_);
  }
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    ::SetDlgItemTextW(m_hWnd, IDC_PROGRESS_TEXT, LoadText(IDS_COMMUNICATING).c_str());
    // The handle is stored before the event is set, because ExchangeThread goes on to use Window()
    // once WaitShown returns.
    window_.store(m_hWnd);
    if (shown_) SetEvent(shown_);
    return TRUE;
  }
  // Enter, Escape and the close button do nothing; OnDone ends the dialog.
  void OnOK() override {}
  void OnCancel() override {}
  HWND Window() const { return window_.load(); }
  // Waits until the dialog is up (at most `ms`): its window then takes the
  // exchange's progress and result.
  bool WaitShown(DWORD ms) const { return shown_ && WaitForSingleObject(shown_, ms) == WAIT_OBJECT_0 && Window(); }

 private:
  LRESULT OnBegin(WPARAM wp, LPARAM lp) {
    steps_ = static_cast<int>(wp);
    count_ = 0;
    ::SetDlgItemTextW(m_hWnd, IDC_PROGRESS_TEXT, LoadText(lp ? static_cast<UINT>(lp) : IDS_COMMUNICATING).c_str());
    HWND bar = ::GetDlgItem(m_hWnd, IDC_PROGRESS_BAR);
    ::SendMessageW(bar, PBM_SETRANGE32, 0, steps_);
    ::SendMessageW(bar, PBM_SETPOS, 0, 0);
    return 0;
  }
  // wParam is added to the count and a zero lParam keeps the text: with 5 steps, the third message
  // sent with 1 sets the bar to 3.
  LRESULT OnStep(WPARAM wp, LPARAM lp) {
    count_ += static_cast<int>(wp);
    if (lp) ::SetDlgItemTextW(m_hWnd, IDC_PROGRESS_TEXT, LoadText(static_cast<UINT>(lp)).c_str());
    ::SendMessageW(::GetDlgItem(m_hWnd, IDC_PROGRESS_BAR), PBM_SETPOS, count_, 0);
    return 0;
  }
  LRESULT OnDone(WPARAM wp, LPARAM lp) {
    if (lp) ::SetDlgItemTextW(m_hWnd, IDC_PROGRESS_TEXT, LoadText(static_cast<UINT>(lp)).c_str());
    ::SendMessageW(::GetDlgItem(m_hWnd, IDC_PROGRESS_BAR), PBM_SETPOS, steps_, 0);
    PacedSleep(500);
    const int result = static_cast<int>(wp);
    if (result == kExOk) {
      EndDialog(IDOK);
      return 0;
    }
    // 1 to 3 and kExUsbBusy get a message box here, kExCancelled ends silently, and other failures
    // go to the page, which handles them before this dialog closes.
    if (result >= 1 && result <= 3) ToolBoxMessage(m_hWnd, IDS_COMM_FAILED);
    if (result == kExUsbBusy) ToolBoxMessage(m_hWnd, IDS_USB_BUSY);
    if (result != kExCancelled && result != kExUsbBusy && (result < 1 || result > 3))
      ::SendMessageW(page_, WM_EXCHANGE_RESULT, wp, 0);
    EndDialog(IDCANCEL);
    return 0;
  }

  HWND page_;
  std::atomic<HWND> window_{nullptr};
  HANDLE shown_;
  int steps_ = 0;
  int count_ = 0;
};

BEGIN_MESSAGE_MAP(CProgressDialog, CDialog)
  ON_MESSAGE(WM_PROGRESS_BEGIN, OnBegin)
  ON_MESSAGE(WM_PROGRESS_STEP, OnStep)
  ON_MESSAGE(WM_PROGRESS_DONE, OnDone)
END_MESSAGE_MAP()

// What the exchange thread tells the page and the progress dialog, by sent
// messages, so that page code runs on the UI thread.
class PageSink : public ExchangeSink {
 public:
  PageSink(HWND page, CProgressDialog* progress) : page_(page), progress_(progress) {}
  // SendMessageW blocks the exchange thread until the page has answered, so the replies need to
  // live just that long; the page's return value goes back to the exchange.
  int OnReply(const PjlReplies* replies, LPARAM mark) override {
    return static_cast<int>(::SendMessageW(page_, WM_PAGE_REPLY, reinterpret_cast<WPARAM>(replies), mark));
  }
  void OnResend(CDeviceExchange& x) override {
    ::SendMessageW(page_, WM_PAGE_RESEND, reinterpret_cast<WPARAM>(&x), 0);
  }
  void OnProgressBegin(int steps) override {
    if (progress_) ::SendMessageW(progress_->Window(), WM_PROGRESS_BEGIN, steps, 0);
  }
  void OnProgressStep() override {
    if (progress_) ::SendMessageW(progress_->Window(), WM_PROGRESS_STEP, 1, 0);
  }
  int AskPanelPassword(CDeviceExchange& x, std::u16string* encoded) override {
    return static_cast<int>(
        ::SendMessageW(page_, WM_ASK_PANEL_PASSWORD, reinterpret_cast<WPARAM>(&x), reinterpret_cast<LPARAM>(encoded)));
  }

 private:
  HWND page_;
  CProgressDialog* progress_;
};

struct ExchangeThreadArgs {
  CDeviceExchange* exchange;
  CProgressDialog* progress;
  HWND page;
};

DWORD WINAPI ExchangeThread(void* p) {
  auto* a = static_cast<ExchangeThreadArgs*>(p);
  int result = kExFailed;
  // If the dialog is not up within 5 seconds, the exchange is not run and the result stays
  // kExFailed.
  const bool shown = !a->progress || a->progress->WaitShown(5000);
  if (shown) result = a->exchange->Run();
  // With a dialog the result is posted and OnDone reports it; without one, a failure goes straight
  // to the page.
  if (a->progress) {
    if (a->progress->Window()) ::PostMessageW(a->progress->Window(), WM_PROGRESS_DONE, result, 0);
  } else if (result != kExOk) {
    ::SendMessageW(a->page, WM_EXCHANGE_RESULT, result, 0);
  }
  return static_cast<DWORD>(result);
}

}  // namespace

BEGIN_MESSAGE_MAP(CToolPage, CDialog)
  ON_MESSAGE(WM_PAGE_REFRESH, HandleRefresh)
  ON_MESSAGE(WM_PAGE_REPLY, HandleReply)
  ON_MESSAGE(WM_PAGE_RESEND, HandleResend)
  ON_MESSAGE(WM_ASK_PANEL_PASSWORD, OnAskPanelPassword)
  ON_MESSAGE(WM_SIZE, OnSizeMessage)
  ON_MESSAGE(WM_VSCROLL, OnScroll)
  ON_MESSAGE(WM_MOUSEWHEEL, OnWheel)
  ON_MESSAGE(WM_PAGE_SHOW_FOCUS, OnShowFocus)
END_MESSAGE_MAP()

CToolPage::~CToolPage() { WaitForWorker(); }

SIZE BitmapSize(UINT id) {
  SIZE size{0, 0};
  HBITMAP bitmap = LoadBitmapW(AfxGetResourceHandle() ? AfxGetResourceHandle() : GetModuleHandleW(nullptr),
                               MAKEINTRESOURCEW(id));
  if (!bitmap) return size;
  BITMAP bm{};
  if (GetObjectW(bitmap, sizeof bm, &bm)) size = {bm.bmWidth, bm.bmHeight};
  DeleteObject(bitmap);
  return size;
}

bool DrawBMP(HDC dc, UINT id, int x, int y, int cutRight, int cutBottom) {
  HBITMAP bitmap = LoadBitmapW(AfxGetResourceHandle() ? AfxGetResourceHandle() : GetModuleHandleW(nullptr),
                               MAKEINTRESOURCEW(id));
  if (!bitmap) return false;
  BITMAP bm{};
  GetObjectW(bitmap, sizeof bm, &bm);
  // Negative cuts count as 0. A 100 by 40 bitmap with cutRight 30 is drawn as its left 70 columns;
  // cuts that leave nothing draw nothing and still return true.
  const int w = bm.bmWidth - std::max(0, cutRight), h = bm.bmHeight - std::max(0, cutBottom);
  if (w > 0 && h > 0) {
    HDC image = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(image, bitmap);
    TransparentBlt(dc, x, y, w, h, image, 0, 0, w, h, RGB(255, 0, 255));
    SelectObject(image, old);
    DeleteDC(image);
  }
  DeleteObject(bitmap);
  return true;
}

void DrawBanner(HDC dc, int width, int windowWidth) {
  const int right = BitmapSize(IDB_BANNER_RIGHT).cx;
  if (right < windowWidth) DrawBMP(dc, IDB_BANNER_FILL, 0, 0);
  // With width 600 and a right part of 450, it starts at x 150; the left end is drawn last and
  // covers what lies under it.
  DrawBMP(dc, IDB_BANNER_RIGHT, width - right, 0);
  DrawBMP(dc, IDB_BANNER_LEFT, 0, 0);
}

bool CToolPage::CreateFromTemplate(UINT id, CWnd* parent, TargetPrinter* printer) {
  if (m_hWnd) DestroyWindow();
  LPCDLGTEMPLATE tmpl = CUiResources().FindDialogTemplate(id);
  if (!tmpl) return false;
  // Set before CreateIndirect, since OnInitDialog runs during the creation and an override may
  // need the printer.
  printer_ = printer;
  return CreateIndirect(tmpl, parent) != FALSE;
}

BOOL CToolPage::OnInitDialog() {
  CDialog::OnInitDialog();
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  content_ = client.bottom - client.top;
  visible_ = content_;
  position_ = 0;
  SetActionButtons(false);
  return TRUE;
}

void CToolPage::UpdateScrollBar() {
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  info.nMax = content_;
  info.nPage = static_cast<UINT>(visible_);
  info.nPos = position_;
  ::SetScrollInfo(m_hWnd, SB_VERT, &info, TRUE);
}

// A positive move goes down the page: from 40, a move of 10 gives position 50 and shifts the
// contents up by 10. The range is not checked here, so limits are up to the caller.
void CToolPage::ScrollBy(int move) {
  if (move == 0) return;
  position_ += move;
  UpdateScrollBar();
  ::ScrollWindow(m_hWnd, 0, -move, nullptr, nullptr);
}

LRESULT CToolPage::OnSizeMessage(WPARAM, LPARAM lp) {
  const int cy = HIWORD(lp);
  const int highest = content_ > cy ? content_ - cy : 0;
  // A taller window leaves less to scroll: with content 600, position 200 and a new height of 500,
  // highest is 100, so the contents move down by 100 instead of leaving blank space at the bottom.
  if (position_ > highest) {
    ::ScrollWindow(m_hWnd, 0, position_ - highest, nullptr, nullptr);
    position_ = highest;
  }
  visible_ = cy;
  UpdateScrollBar();
  return 0;
}

LRESULT CToolPage::OnScroll(WPARAM wp, LPARAM) {
  const int code = LOWORD(wp);
  // Steps are cut to what is left: with content 600, 400 visible and position 195, highest is 200
  // and a line down moves 5, not 10.
  const int highest = std::max(0, content_ - visible_);
  int move = 0;
  switch (code) {
    case SB_LINEUP: move = -std::min(10, position_); break;
    case SB_LINEDOWN: move = std::min(10, highest - position_); break;
    case SB_PAGEUP: move = -std::min(15, position_); break;
    case SB_PAGEDOWN: move = std::min(15, highest - position_); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: move = static_cast<short>(HIWORD(wp)) - position_; break;
    case SB_TOP: move = -position_; break;
    case SB_BOTTOM: move = highest - position_; break;
    default: return 0;
  }
  if ((move < 0 && position_ <= 0) || (move > 0 && position_ >= highest)) return 0;
  ScrollBy(move);
  return 0;
}

LRESULT CToolPage::OnWheel(WPARAM wp, LPARAM) {
  const short delta = static_cast<short>(HIWORD(wp));
  if (delta) ::PostMessageW(m_hWnd, WM_VSCROLL, delta > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
  return 0;
}

LRESULT CToolPage::OnShowFocus(WPARAM, LPARAM) {
  // The focused control scrolled into view.
  HWND focus = ::GetFocus();
  // Just direct children of the page count; an inner window, such as the edit field of a combo
  // box, is passed over.
  if (!focus || ::GetParent(focus) != m_hWnd) return 0;
  RECT control, page;
  ::GetWindowRect(focus, &control);
  ::GetWindowRect(m_hWnd, &page);
  if (control.bottom > page.bottom)
    ScrollBy(control.bottom - page.bottom);
  else if (control.top < page.top)
    ScrollBy(control.top - page.top);
  return 0;
}

void CToolPage::OnCancel() {
  HWND frame = ::GetParent(m_hWnd);
  HWND main = frame ? ::GetParent(frame) : nullptr;
  if (main) ::PostMessageW(main, WM_CLOSE, 0, 0);
}

void CToolPage::SetActionButtons(bool enable) {
  for (int id : {IDC_APPLY, IDC_APPLY_BOTTOM, IDC_RESTART, IDC_RESTART_BOTTOM})
    if (HWND b = ::GetDlgItem(m_hWnd, id)) ::EnableWindow(b, enable);
}

void CToolPage::PostToFrame(UINT message, WPARAM wp, LPARAM lp) {
  if (HWND frame = ::GetParent(m_hWnd)) ::PostMessageW(frame, message, wp, lp);
}

int CToolPage::Request(const std::u16string& command, uint32_t mask, uint32_t flags, DWORD delay,
                       const std::u16string& second) {
  request_ = {command, mask, flags, delay, second};
  if (flags & EXF_PROGRESS) return RunExchange();
  WaitForWorker();
  worker_ = CreateThread(nullptr, 0, WorkerThread, this, 0, nullptr);
  return 0;
}

void CToolPage::WaitForWorker() {
  if (!worker_) return;
  WaitForSingleObject(worker_, INFINITE);
  CloseHandle(worker_);
  worker_ = nullptr;
}

DWORD WINAPI CToolPage::WorkerThread(void* self) { return static_cast<DWORD>(static_cast<CToolPage*>(self)->RunExchange()); }

int CToolPage::RunExchange() {
  TargetPrinter& printer = *printer_;
  // The printer's connection serves one exchange at a time; a request made
  // while another runs (its progress dialog keeps the user out, code may
  // not be) fails without touching it.
  if (printer.exchanging.exchange(true)) return 0;
  // Clears the claim on each way out below. It is constructed before the dialog, sink and
  // exchange, hence destroyed after them: the next request cannot get in while this one's exchange
  // object still exists.
  struct Done {
    TargetPrinter& printer;
    std::atomic<int>& count;
    ~Done() {
      printer.exchanging = false;
      ++count;
    }
  } done{printer, exchanges_};
  ExchangeRequest request = request_;
  if (printer.queuesSuspended) {
    // Cleared here so that just the first exchange after the queues were suspended carries
    // EXF_SETTLE.
    printer.queuesSuspended = false;
    request.flags |= EXF_SETTLE;
  }
  std::u16string address = printer.AddressCopy();
  std::u16string host;
  if (IsWsdPort(address) && WsdDeviceHost(address, &host)) address = host;
  const bool progress = (request.flags & EXF_PROGRESS) != 0;
  CProgressDialog dialog(m_hWnd);
  if (progress) {
    LPCDLGTEMPLATE tmpl = CUiResources().FindDialogTemplate(IDD_PROGRESS);
    if (!tmpl || !dialog.InitModalIndirect(tmpl, this)) {
      ToolBoxMessage(m_hWnd, IDS_COMM_FAILED);
      return 0;
    }
  }
  PageSink sink(m_hWnd, progress ? &dialog : nullptr);
  CDeviceExchange exchange(printer.connection, address, printer.Kind(), request, sink);
  exchange.SetPanelPassword(printer.PanelPassword());
  PostToFrame(WM_STATUS_TIMER, 1, 3000);
  ExchangeThreadArgs args{&exchange, progress ? &dialog : nullptr, m_hWnd};
  HANDLE thread = CreateThread(nullptr, 0, ExchangeThread, &args, 0, nullptr);
  int result = 0;
  if (!thread) {
    ToolBoxMessage(m_hWnd, IDS_COMM_FAILED);
  } else {
    // The modal loop also lets the messages sent by the exchange thread through, so the page can
    // answer while the dialog is up.
    if (progress) result = dialog.DoModal() == IDOK ? 1 : 0;
    DWORD code = 0;
    // The thread may still be finishing after the dialog closes, and it uses args, sink and
    // exchange, all locals of this function.
    WaitForSingleObject(thread, INFINITE);
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    if (!progress) result = code == 0 ? 1 : 0;
  }
  // What the exchange hands back replaces the stored password, so the next exchange starts with
  // it; the local copy is wiped.
  std::u16string password = exchange.TakePanelPassword();
  printer.SetPanelPassword(password);
  Wipe(password);
  if (request.flags & EXF_NOTIFY_DONE) ::PostMessageW(m_hWnd, WM_EXCHANGE_DONE, 0, 0);
  PostToFrame(WM_STATUS_REFRESH);
  PostToFrame(WM_STATUS_TIMER, 1, 30000);
  return result;
}

// Runs while the exchange thread waits in PageSink::AskPanelPassword, which keeps both pointers
// valid. Returns 1 with the encoded password filled in, 0 when the user gave up or ran out of
// tries, -1 when the dialog could not be made.
LRESULT CToolPage::OnAskPanelPassword(WPARAM wp, LPARAM lp) {
  auto* exchange = reinterpret_cast<CDeviceExchange*>(wp);
  auto* encoded = reinterpret_cast<std::u16string*>(lp);
  LPCDLGTEMPLATE tmpl = CUiResources().FindDialogTemplate(IDD_PASSWORD);
  if (!tmpl) return -1;
  CPanelPasswordDialog dialog(*exchange);
  if (!dialog.InitModalIndirect(tmpl, this)) return -1;
  dialog.DoModal();
  if (!dialog.Accepted()) return 0;
  *encoded = dialog.TakeEncoded();
  return 1;
}

BEGIN_MESSAGE_MAP(CPanelPasswordDialog, CDialog)
END_MESSAGE_MAP()

CPanelPasswordDialog::~CPanelPasswordDialog() { Wipe(encoded_); }

BOOL CPanelPasswordDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  ::SetWindowTextW(m_hWnd, LoadText(IDS_PASSWORD_TITLE).c_str());
  ::SetDlgItemTextW(m_hWnd, IDC_PASSWORD_PROMPT, LoadText(IDS_PASSWORD_PROMPT).c_str());
  ::SetDlgItemTextW(m_hWnd, IDC_PASSWORD_LABEL, LoadText(IDS_PASSWORD_LABEL).c_str());
  ::SetDlgItemTextW(m_hWnd, IDOK, LoadText(IDS_OK).c_str());
  ::SetDlgItemTextW(m_hWnd, IDCANCEL, LoadText(IDS_CANCEL).c_str());
  ::SendDlgItemMessageW(m_hWnd, IDC_PASSWORD, EM_LIMITTEXT, 4, 0);
  return TRUE;
}

std::u16string CPanelPasswordDialog::TakeEncoded() {
  std::u16string out = success_ ? encoded_ : std::u16string();
  Wipe(encoded_);
  return out;
}

void CPanelPasswordDialog::OnOK() {
  char16_t typed[16] = {};
  ::GetDlgItemTextW(m_hWnd, IDC_PASSWORD, typed, 16);
  std::u16string digits(typed);
  for (char16_t& c : typed) c = 0;
  // A wrong length is not sent to the printer but uses up one of the three tries, counted together
  // with refused passwords.
  if (digits.size() != 4) {
    Wipe(digits);
    if (++attempts_ >= 3) {
      ToolBoxMessage(m_hWnd, IDS_AUTH_FAILED);
      success_ = false;
      EndDialog(IDCANCEL);
    } else {
      ToolBoxMessage(m_hWnd, IDS_INVALID_PASSWORD);
    }
    return;
  }
  Wipe(encoded_);
  encoded_ = EncodePanelPassword(digits);
  Wipe(digits);
  if (encoded_.empty()) return;
  ::EnableWindow(m_hWnd, FALSE);
  HCURSOR before = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  const int answer = exchange_.TryPanelPassword(encoded_);
  SetCursor(before);
  ::EnableWindow(m_hWnd, TRUE);
  // A communication failure costs no try, and the typed digits stay in the field for another OK.
  if (answer < 0) {
    ToolBoxMessage(m_hWnd, IDS_COMM_FAILED);
    return;
  }
  if (answer == 1) {
    success_ = true;
    EndDialog(IDOK);
    return;
  }
  if (answer == 0) {
    Wipe(encoded_);
    if (++attempts_ >= 3) {
      ToolBoxMessage(m_hWnd, IDS_AUTH_FAILED);
      success_ = false;
      EndDialog(IDCANCEL);
      return;
    }
    ToolBoxMessage(m_hWnd, IDS_INVALID_PASSWORD);
  }
  ::SetDlgItemTextW(m_hWnd, IDC_PASSWORD, u"");
}

}  // namespace qvtb
