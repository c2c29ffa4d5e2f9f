// The progress page: banner, flow text and bar while the package works,
// driven by the package's messages from another thread; the remote
// installation's questions and message boxes shown over it.
#include "Dialogs.h"
#include "UXMessageBox.h"

namespace qvdlg {

namespace {
constexpr UINT_PTR kAnimationTimer = 1;
constexpr int kBarId = 3020;
}  // namespace

// The pace is built on the first call and shared by later callers for the life of the process.
const qvplat::Pace& DialogPace() {
  static const qvplat::Pace pace(u"SOFTWARE\\Quorvel\\InstallDialogs");
  return pace;
}

BEGIN_MESSAGE_MAP(CProgressDlg, CModelessPage)
  ON_WM_CLOSE()
  ON_WM_TIMER()
  ON_MESSAGE(kShowMessage, OnShowMessage)
  ON_MESSAGE(kShowError, OnShowError)
  ON_MESSAGE(kShowReboot, OnShowReboot)
  ON_MESSAGE(kSetFlowText, OnSetFlowText)
  ON_MESSAGE(kCloseMessage, OnCloseMessage)
  ON_MESSAGE(kHide, OnHide)
  ON_MESSAGE(kShow, OnShowPage)
  ON_MESSAGE(kSetPosition, OnSetPosition)
END_MESSAGE_MAP()

BOOL CProgressDlg::OnInitDialog() {
  CModelessPage::OnInitDialog();
  // A close request only tells the package (status 6).
  m_altF4Cancels = false;
  m_focusMemory = false;
  for (UINT id : {UXStyle::kMinimizeButtonId, UXStyle::kCloseButtonId})
    if (CWnd* w = GetDlgItem(static_cast<int>(id))) w->ShowWindow(SW_HIDE);
  SetWindowText(Slot(m_info->text[0]));
  SetupBanner(m_banner, Slot(m_info->text[0]), CRect(120, 65, 800, 135));
  SetupLabel(m_flow, kFlowId, Slot(m_info->text[1]), CRect(120, 160, 800, 190), 23);
  if (m_bar.SubclassDlgItem(kBarId, this)) {
    PlaceWindow(m_bar, 120, 240, 680, 20);
    m_bar.SetRange(0, 100);
    m_bar.SetPos(1);
  }
  SetForegroundWindow();
  // The status is set before Ready signals the run, so whoever wakes on that event does not read
  // an older status.
  State().status = kStatusProgressReady;
  CenterWindow();
  Ready();
  return TRUE;
}

// The page stays open here: it ends through kCloseMessage, when the package decides.
void CProgressDlg::OnClose() { State().status = kStatusCloseAsked; }

void CProgressDlg::StopAnimation() {
  if (m_animated) KillTimer(kAnimationTimer);
  // Zero also makes OnTimer ignore a WM_TIMER that was already queued, since KillTimer does not
  // remove one.
  m_animated = 0;
}

// Takes the position from the cell passed, or from the shared state when there is none. Position
// 10 starts the short animation with flow text 2; from 21 on, flow text 1 comes back. A position
// such as 15 only moves the bar and leaves the flow text as it was.
LRESULT CProgressDlg::OnSetPosition(WPARAM, LPARAM lParam) {
  const auto* cell = reinterpret_cast<const std::atomic<int>*>(lParam);
  const int p = cell ? cell->load() : State().position.load();
  // A new position overrides a running animation; otherwise the next tick would pull the bar back
  // to a value below 10.
  StopAnimation();
  m_flow.SetFontSize(23, TRUE);
  FitBanner(m_banner, Slot(m_info->text[0]));
  if (p >= 21) m_flow.SetText(TRUE, Slot(m_info->text[1]));
  if (p == 10) {
    m_bar.SetPos(1);
    m_banner.SetText(TRUE, Slot(m_info->text[0]));
    m_flow.SetText(TRUE, Slot(m_info->text[2]));
    m_bar.SetPos(1);
    // The bar runs from 1 to 9, a step each 30 ms, by a timer: the page
    // goes on taking the package's messages meanwhile.
    m_animated = 2;
    // The interval is kept at 1 ms or more, whatever the pace makes of the 30.
    SetTimer(kAnimationTimer, std::max<UINT>(1, DialogPace().Paced(30)), nullptr);
    return 0;
  }
  m_bar.SetPos(p);
  return 0;
}

void CProgressDlg::OnTimer(UINT_PTR nIDEvent) {
  if (nIDEvent != kAnimationTimer || !m_animated) return;
  m_bar.SetPos(m_animated);
  // Starting from 2, eight ticks set the bar to 2 through 9; the count then reaches 10 and the
  // timer stops, with the bar resting at 9.
  if (++m_animated > 9) StopAnimation();
}

LRESULT CProgressDlg::OnShowMessage(WPARAM, LPARAM lParam) {
  const auto* info = reinterpret_cast<const ProgressMessageInfo*>(lParam);
  if (!info) return 0;
  ShowOneButtonBox(CString(), Slot(info->text[0]), Slot(info->text[1]));
  // Set only after the box has closed, so the status tells the package that the message is done
  // with, not merely shown.
  State().status = kStatusMessageClosed;
  return 0;
}

// Runs a question over the page and reports through the cell and the status. The cell is cleared
// first, so that an earlier answer cannot be taken for this one. The lock is held only around each
// write, never while the dialog is open, so other threads can use the cells meanwhile.
template <class Question, class Record>
void CProgressDlg::AskQuestion(const Record* record, TwoAnswers* cell, int answered) {
  {
    std::lock_guard hold(State().cellLock);
    *cell = TwoAnswers{};
  }
  Question question(record, this);
  ShowTransparency(1);
  const INT_PTR code = question.DoModal();
  if (code == kEndForward) {
    std::lock_guard hold(State().cellLock);
    *cell = question.answers;
  }
  // The status comes after the answers, so a reader that sees `answered` finds the cell filled. A
  // question ended in another way, for example by CloseAll with IDCANCEL, leaves the cell cleared
  // and reports kStatusQuestionClosed.
  State().status = code == kEndForward ? answered : kStatusQuestionClosed;
  ShowTransparency(0);
}

LRESULT CProgressDlg::OnShowError(WPARAM, LPARAM lParam) {
  if (const auto* record = reinterpret_cast<const RemoteErrorInfo*>(lParam))
    AskQuestion<CRemoteErrMsgDlg>(record, &State().errorCell, kStatusErrorAnswered);
  return 0;
}

LRESULT CProgressDlg::OnShowReboot(WPARAM, LPARAM lParam) {
  if (const auto* record = reinterpret_cast<const RemoteRebootInfo*>(lParam))
    AskQuestion<CRemoteRebootDlg>(record, &State().rebootCell, kStatusRebootAnswered);
  return 0;
}

LRESULT CProgressDlg::OnSetFlowText(WPARAM, LPARAM lParam) {
  if (const auto* text = reinterpret_cast<const char16_t*>(lParam)) {
    // The text is the caller's, read while the caller waits for this call.
    m_flow.SetText(TRUE, text);
  }
  return 0;
}

LRESULT CProgressDlg::OnCloseMessage(WPARAM, LPARAM) {
  // The timer goes first, so no tick moves the bar while the dialogs are being ended.
  StopAnimation();
  CloseAll();
  return 0;
}

LRESULT CProgressDlg::OnHide(WPARAM, LPARAM) {
  ShowWindow(SW_HIDE);
  // The bar returns to its starting value while out of sight, so a later kShow does not open on
  // the old progress.
  m_bar.SetPos(1);
  return 0;
}

LRESULT CProgressDlg::OnShowPage(WPARAM, LPARAM) {
  ShowWindow(SW_SHOW);
  return 0;
}

}  // namespace qvdlg
