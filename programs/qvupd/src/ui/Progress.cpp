// The progress page: the update run on its worker thread, the messages the
// run sends, the animation, and the end that moves the wizard on.
#include "qvupd/Pace.h"
#include "ui/Controls.h"
#include "ui/Wizard.h"

namespace qvupd {

using ui::Text;

namespace {

// What the run tells the page, by sent messages (the page's thread does the
// work); its end is posted.
class PageHost : public RunHost {
 public:
  explicit PageHost(HWND page) : page_(page) {}
  void Range(int low, int high) override { ::SendMessageW(page_, WM_PROGRESS_RANGE, low, high); }
  void Step(int position, UINT id) override { ::SendMessageW(page_, WM_PROGRESS_STEP, position, id); }
  int Message(UINT id, UINT style) override {
    return static_cast<int>(::SendMessageW(page_, WM_PROGRESS_MESSAGEBOX, id, style));
  }
  void Animate(bool on) override { ::SendMessageW(page_, WM_PROGRESS_ANIMATE, on ? 1 : 0, 0); }
  void ShowFrame(bool shown) override { ::SendMessageW(page_, WM_PROGRESS_FRAME, shown ? 1 : 0, 0); }
  void Done() override { ::PostMessageW(page_, WM_PROGRESS_DONE, 0, 0); }

 private:
  HWND page_;
};

struct WorkerStart {
  CProgressDlg* page;
  HWND window;
};

// Draws the picture with magenta as its see-through colour.
void DrawTransparentBitmap(HDC target, UINT id, int x, int y) {
  HBITMAP picture = LoadBitmapW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id));
  if (!picture) return;
  BITMAP info{};
  GetObjectW(picture, sizeof info, &info);
  HDC image = CreateCompatibleDC(target);
  HGDIOBJ old = SelectObject(image, picture);
  TransparentBlt(target, x, y, info.bmWidth, info.bmHeight, image, 0, 0, info.bmWidth, info.bmHeight,
                 RGB(255, 0, 255));
  SelectObject(image, old);
  DeleteDC(image);
  DeleteObject(picture);
}

}  // namespace

BEGIN_MESSAGE_MAP(CProgressDlg, CTemplateDlg)
  ON_WM_SHOWWINDOW()
  ON_MESSAGE(WM_PROGRESS_RANGE, OnRange)
  ON_MESSAGE(WM_PROGRESS_STEP, OnStep)
  ON_MESSAGE(WM_PROGRESS_DONE, OnDone)
  ON_MESSAGE(WM_PROGRESS_MESSAGEBOX, OnMessageBox)
  ON_MESSAGE(WM_PROGRESS_ANIMATE, OnAnimate)
  ON_MESSAGE(WM_PROGRESS_FRAME, OnFrame)
  ON_WM_PAINT()
  ON_WM_TIMER()
END_MESSAGE_MAP()

CProgressDlg::~CProgressDlg() {
  if (worker_) {
    Stop();
    WaitForSingleObject(worker_, INFINITE);
    CloseHandle(worker_);
  }
}

BOOL CProgressDlg::OnInitDialog() {
  CTemplateDlg::OnInitDialog();
  // A run whose thread outlived the done handler's wait ends before its
  // flags and clients are made new.
  EndLeftoverRun();
  FrameButton(IDC_NEXT, kButtonDisabled);
  FrameButton(IDC_BACK, kButtonDisabled);
  FrameButton(IDC_CANCEL, kButtonFocused);
  EnableClose(true);
  animationWidth_ = animationHeight_ = -1;
  if (HBITMAP first = LoadBitmapW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_ANIMATION))) {
    BITMAP info{};
    GetObjectW(first, sizeof info, &info);
    animationWidth_ = info.bmWidth;
    animationHeight_ = info.bmHeight;
    DeleteObject(first);
  }
  frame_ = animationX_ = animationY_ = -1;
  rangeLow_ = rangeHigh_ = 0;
  quitting_ = false;
  flags.Reset();
  ftp.Close();
  http.Close();
  ftp.m_bPause = http.m_bPause = 0;
  ftp.m_bContinue = http.m_bContinue = 1;
  xml.Clear();
  return TRUE;
}

void CProgressDlg::OnShowWindow(BOOL show, UINT status) {
  Default();
  // Shown by the frame (not with its parent): the run starts, once.
  if (!show || status != 0 || worker_) return;
  flags.pause = 0;
  flags.stop = 0;
  flags.suspended = 0;
  GetLocalTime(&m_pData->startTime);
  auto* start = new WorkerStart{this, m_hWnd};
  worker_ = CreateThread(nullptr, 0, &CProgressDlg::Worker, start, 0, nullptr);
  if (!worker_) {
    delete start;
    ::PostMessageW(m_hWnd, WM_PROGRESS_DONE, 0, 0);
  }
}

DWORD WINAPI CProgressDlg::Worker(LPVOID parameter) {
  std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(parameter));
  CProgressDlg& page = *start->page;
  PageHost host(start->window);
  CUpdateRun run(*page.m_pData, page.flags, page.ftp, page.http, page.xml, host);
  run.Run();
  return 0;
}

void CProgressDlg::Pause(bool paused) {
  const int v = paused ? 1 : 0;
  flags.pause = v;
  ftp.m_bPause = v;
  http.m_bPause = v;
}

void CProgressDlg::Stop() {
  flags.pause = 0;
  ftp.m_bPause = 0;
  http.m_bPause = 0;
  flags.cancelled = 1;
  flags.stop = 1;
  ftp.Cancel();
  http.Cancel();
}

bool CProgressDlg::JoinWorker(DWORD bound) {
  if (!worker_) return true;
  if (WaitForSingleObject(worker_, bound) != WAIT_OBJECT_0) return false;
  CloseHandle(worker_);
  worker_ = nullptr;
  return true;
}

void CProgressDlg::EndLeftoverRun() {
  if (!worker_) return;
  Stop();
  WaitForWorker();
  quitting_ = false;
}

void CProgressDlg::WaitForWorker() {
  quitting_ = true;
  while (worker_) {
    const DWORD r = MsgWaitForMultipleObjects(1, &worker_, FALSE, 100, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) {
      JoinWorker(INFINITE);
      break;
    }
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        ::PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
}

LRESULT CProgressDlg::OnRange(WPARAM low, LPARAM high) {
  rangeLow_ = static_cast<int>(low);
  rangeHigh_ = static_cast<int>(high);
  if (HWND bar = ::GetDlgItem(m_hWnd, IDC_PROGRESS)) {
    ::SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(rangeLow_ & 0xFFFF, rangeHigh_ & 0xFFFF));
    ::SendMessageW(bar, PBM_SETPOS, 0, 0);
  }
  return 0;
}

LRESULT CProgressDlg::OnStep(WPARAM position, LPARAM id) {
  if (position != 0) {
    SetDlgItemText(IDC_STATUS, Text(static_cast<UINT>(id)).c_str());
    if (HWND bar = ::GetDlgItem(m_hWnd, IDC_PROGRESS)) ::SendMessageW(bar, PBM_SETPOS, position, 0);
  } else {
    FrameButton(IDC_CANCEL, kButtonDisabled);
    EnableClose(false);
  }
  return 0;
}

LRESULT CProgressDlg::OnDone(WPARAM, LPARAM) {
  if (HWND bar = ::GetDlgItem(m_hWnd, IDC_PROGRESS)) ::SendMessageW(bar, PBM_SETPOS, rangeHigh_, 0);
  rangeLow_ = rangeHigh_ = 0;
  UpdaterPace().PacedSleep(500);
  // The run posted its end as its last act, so its thread ends at once; the
  // wizard moves on after the bound even if it did not. Its handle is then
  // kept: whatever ends the page or starts a new run waits for it first.
  JoinWorker(UpdaterPace().Paced(kDoneWaitMs));
  if (!quitting_) ::PostMessageW(Frame(), WM_COMMAND, IDC_NEXT, 0);
  return 0;
}

LRESULT CProgressDlg::OnMessageBox(WPARAM id, LPARAM style) {
  return ::MessageBoxW(m_hWnd, Text(static_cast<UINT>(id)).c_str(), Text(IDS_CAPTION).c_str(),
                       static_cast<UINT>(style));
}

LRESULT CProgressDlg::OnAnimate(WPARAM on, LPARAM) {
  if (on) ::SetTimer(m_hWnd, kAnimationTimer, 400, nullptr);
  else ::KillTimer(m_hWnd, kAnimationTimer);
  return 0;
}

LRESULT CProgressDlg::OnFrame(WPARAM shown, LPARAM) {
  const HWND frame = Frame();
  ::ShowWindow(frame, shown ? SW_SHOW : SW_HIDE);
  // Back after the interactive sending tool: in front of what that tool or
  // the user opened meanwhile.
  if (shown) {
    ::BringWindowToTop(frame);
    ::SetForegroundWindow(frame);
  }
  return 0;
}

void CProgressDlg::OnTimer(UINT_PTR id) {
  if (id == kAnimationTimer) AnimationTick();
  else Default();
}

void CProgressDlg::AnimationTick() {
  if (animationWidth_ == -1 || animationHeight_ == -1) return;
  frame_ = frame_ < 0 || frame_ >= 3 ? 0 : frame_ + 1;
  if (animationX_ < 0) {
    RECT page{};
    ::GetClientRect(m_hWnd, &page);
    animationX_ = page.right / 2 - animationWidth_ / 2;
    HBITMAP banner = LoadBitmapW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_BANNER_LOGO));
    HWND bar = ::GetDlgItem(m_hWnd, IDC_PROGRESS);
    HWND line = ::GetDlgItem(Frame(), IDC_LINE);
    if (banner && bar && line) {
      BITMAP info{};
      GetObjectW(banner, sizeof info, &info);
      RECT b{}, l{};
      ::GetWindowRect(bar, &b);
      ::GetWindowRect(line, &l);
      POINT barBottom{0, b.bottom}, lineTop{0, l.top};
      ::ScreenToClient(Frame(), &barBottom);
      ::ScreenToClient(Frame(), &lineTop);
      animationY_ = (lineTop.y - barBottom.y) / 2 + barBottom.y - animationHeight_ / 2 - info.bmHeight;
    }
    if (banner) DeleteObject(banner);
  }
  RECT r{animationX_, animationY_, animationX_ + animationWidth_, animationY_ + animationHeight_};
  ::InvalidateRect(m_hWnd, &r, TRUE);
}

void CProgressDlg::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  if (frame_ >= 0 && frame_ <= 3 && animationY_ >= 0)
    DrawTransparentBitmap(dc, IDB_ANIMATION + static_cast<UINT>(frame_), animationX_, animationY_);
  ::EndPaint(m_hWnd, &ps);
}

}  // namespace qvupd
