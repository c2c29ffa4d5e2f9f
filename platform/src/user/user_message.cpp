// Message queues: one per thread, with posted messages, messages sent from
// other threads, timers and paint requests; sending within and across
// threads; the invalid regions that WM_PAINT comes from, and BeginPaint.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "internal/caret.h"
#include "internal/kobject.h"
#include "internal/sync_objects.h"
#include "internal/wait.h"
#include "display.h"
#include "internal/window.h"
#include "qvplat/windows.h"
#include "win/processes.h"
#include "windows.h"
#include "win/commctrl.h"
#include "win/prsht.h"
#include "qvplat/guard.h"

namespace qvplat::user {
namespace {

using Clock = std::chrono::steady_clock;

// A posted message with the process that posted it (0: this one).
struct Posted : MSG {
  DWORD sender = 0;
};

// The other process whose message this thread is handing on to a window of
// this one (0: none); and the sender of the message the thread last took
// from its queue.
thread_local DWORD t_relayingFor = 0;
thread_local DWORD t_lastSender = 0;
// The senders of the messages the thread's window procedures are handling,
// innermost last, and the one the next call hands a procedure (0: this
// process, as for a message sent from within it).
// Plain values, with nothing to destroy: window procedures still run while
// the thread's other values go at its end.
constexpr int kSenderDepth = 64;
thread_local DWORD t_senders[kSenderDepth];
thread_local int t_senderDepth = 0;
thread_local DWORD t_nextCallSender = 0;

struct Pending {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
  LRESULT result = 0;
  bool done = false;
  bool notify = false;  // SendNotifyMessage: nobody waits
  DWORD senderTid = 0;
  DWORD senderPid = t_relayingFor;  // the other process it came from (0: this one)
  std::function<LRESULT()> run;  // in place of the window procedure: what only the window's thread may do
};

struct Queue {
  std::mutex m;
  std::condition_variable cv;
  std::deque<Posted> posted;
  std::deque<std::shared_ptr<Pending>> sent;
  bool quit = false;
  int quitCode = 0;
  uint64_t wakes = 0;  // bumps on every change, for waiters
  std::vector<Pending*> inSend;  // sent messages being answered (innermost last)
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT elapse;
  TIMERPROC proc;
  DWORD tid;
  Clock::time_point due;
};

std::mutex& QueuesLock() {
  static auto* m = new std::mutex;
  return *m;
}
std::unordered_map<DWORD, std::shared_ptr<Queue>>& Queues() {
  static auto* m = new std::unordered_map<DWORD, std::shared_ptr<Queue>>;
  return *m;
}
std::vector<Timer>& Timers() {  // under QueuesLock
  static auto* v = new std::vector<Timer>;
  return *v;
}

std::shared_ptr<Queue> QueueOf(DWORD tid, bool create) {
  std::lock_guard guard(QueuesLock());
  auto it = Queues().find(tid);
  if (it != Queues().end()) return it->second;
  if (!create) return nullptr;
  auto q = std::make_shared<Queue>();
  Queues()[tid] = q;
  return q;
}

std::shared_ptr<Queue> MyQueue() {
  thread_local std::shared_ptr<Queue> q = QueueOf(CurrentTid(), true);
  return q;
}

void Wake(Queue& q) {
  {
    std::lock_guard guard(q.m);
    ++q.wakes;
  }
  q.cv.notify_all();
}

thread_local MSG t_lastMsg{};

bool InFilter(UINT msg, UINT lo, UINT hi) {
  if (lo == 0 && hi == 0) return true;
  return msg >= lo && msg <= hi;
}

bool HwndMatches(HWND want, HWND have) {
  if (!want) return true;
  if (want == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) return have == nullptr;
  return want == have || IsChild(want, have);
}

// Answers the messages other threads sent to this one; true when it answered any.
bool AnswerSent() {
  auto q = MyQueue();
  bool any = false;
  for (;;) {
    std::shared_ptr<Pending> p;
    {
      std::lock_guard guard(q->m);
      if (q->sent.empty()) break;
      p = q->sent.front();
      q->sent.pop_front();
      q->inSend.push_back(p.get());
    }
    any = true;
    t_nextCallSender = p->senderPid;
    LRESULT r = !Find(p->hwnd) ? 0 : p->run ? p->run() : Call(p->hwnd, p->msg, p->wp, p->lp);
    t_nextCallSender = 0;
    {
      std::lock_guard guard(q->m);
      q->inSend.pop_back();
    }
    if (p->notify) continue;
    if (auto sender = QueueOf(p->senderTid, false)) {
      {
        std::lock_guard guard(sender->m);
        p->result = r;
        p->done = true;
        ++sender->wakes;
      }
      sender->cv.notify_all();
    }
  }
  return any;
}

void UpdateKeyState(const MSG& m) {
  ThreadInput& in = Input();
  auto set = [&](int vk, bool down) {
    if (down && !(in.keys[vk] & 0x80)) in.keys[vk] ^= 1;  // toggle state
    in.keys[vk] = static_cast<BYTE>((in.keys[vk] & 1) | (down ? 0x80 : 0));
  };
  switch (m.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      const bool down = m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN;
      const int vk = static_cast<int>(m.wParam & 0xFF);
      set(vk, down);
      if (vk == VK_LSHIFT || vk == VK_RSHIFT) set(VK_SHIFT, down);
      if (vk == VK_LCONTROL || vk == VK_RCONTROL) set(VK_CONTROL, down);
      if (vk == VK_LMENU || vk == VK_RMENU) set(VK_MENU, down);
      break;
    }
    case WM_LBUTTONDOWN: set(VK_LBUTTON, true); break;
    case WM_LBUTTONUP: set(VK_LBUTTON, false); break;
    case WM_RBUTTONDOWN: set(VK_RBUTTON, true); break;
    case WM_RBUTTONUP: set(VK_RBUTTON, false); break;
    default: break;
  }
  if (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST && m.hwnd && Find(m.hwnd)) {
    POINT p{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
    ClientToScreen(m.hwnd, &p);
    in.cursor = p;
  }
}

// The pointer's path as the program takes its messages out of the queue:
// leaving a watched window for another one tells it WM_MOUSELEAVE; moving
// more than the hover rectangle's half-size starts the resting time anew,
// a move into another window ends the hover watch.
constexpr int kHoverSize = 4;          // Windows' hover rectangle, 4 by 4 pixels
constexpr DWORD kHoverDefault = 400;  // and its resting time, in ms

void WatchPointer(const MSG& m) {
  ThreadInput& in = Input();
  if (m.message < WM_MOUSEFIRST || m.message > WM_MOUSELAST || !m.hwnd) return;
  if (in.leaveWatch && m.hwnd != in.leaveWatch) {
    PostMessageW(in.leaveWatch, WM_MOUSELEAVE, 0, 0);
    in.leaveWatch = nullptr;
  }
  if (!in.hoverWatch) return;
  if (m.hwnd != in.hoverWatch) {
    in.hoverWatch = nullptr;
    return;
  }
  if (m.message == WM_MOUSEMOVE &&
      (std::abs(in.cursor.x - in.hoverAt.x) > kHoverSize / 2 || std::abs(in.cursor.y - in.hoverAt.y) > kHoverSize / 2)) {
    in.hoverAt = in.cursor;
    in.hoverSince = GetTickCount();
  }
}

VOID CALLBACK HoverTick(HWND, UINT, UINT_PTR id, DWORD now) {
  ThreadInput& in = Input();
  if (!in.hoverWatch || !IsWindow(in.hoverWatch)) {
    in.hoverWatch = nullptr;
    KillTimer(nullptr, id);
    in.hoverTimer = 0;
    return;
  }
  if (now - in.hoverSince < in.hoverTime) return;
  POINT p = in.cursor;
  ScreenToClient(in.hoverWatch, &p);
  WPARAM keys = 0;
  if (in.keys[VK_LBUTTON] & 0x80) keys |= MK_LBUTTON;
  if (in.keys[VK_RBUTTON] & 0x80) keys |= MK_RBUTTON;
  if (in.keys[VK_SHIFT] & 0x80) keys |= MK_SHIFT;
  if (in.keys[VK_CONTROL] & 0x80) keys |= MK_CONTROL;
  PostMessageW(in.hoverWatch, WM_MOUSEHOVER, keys, MAKELPARAM(p.x, p.y));
  in.hoverWatch = nullptr;
  KillTimer(nullptr, id);
  in.hoverTimer = 0;
}

// The next message for GetMessage/PeekMessage, without waiting.
bool Next(MSG* out, HWND hwnd, UINT lo, UINT hi, bool remove) {
  auto q = MyQueue();
  AnswerSent();
  DeliverDisplayEvents();
  {
    std::lock_guard guard(q->m);
    for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
      if (!InFilter(it->message, lo, hi) || !HwndMatches(hwnd, it->hwnd)) continue;
      *out = *it;
      if (remove) {
        t_lastSender = it->sender;
        q->posted.erase(it);
      }
      break;
    }
    if (out->message || out->hwnd) {
      if (remove) UpdateKeyState(*out);
    }
    if (!(out->message || out->hwnd) && q->quit && InFilter(WM_QUIT, lo, hi)) {
      *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, 0, {0, 0}};
      if (remove) q->quit = false;
      return true;
    }
  }
  if (out->message || out->hwnd) {
    if (remove) WatchPointer(*out);
    return true;
  }
  HWND paint = nullptr;
  if (InFilter(WM_PAINT, lo, hi) && HasPendingPaint(CurrentTid(), &paint) && HwndMatches(hwnd, paint)) {
    *out = MSG{paint, WM_PAINT, 0, 0, 0, {0, 0}};
    return true;
  }
  if (InFilter(WM_TIMER, lo, hi)) {
    std::lock_guard guard(QueuesLock());
    const auto now = Clock::now();
    for (Timer& t : Timers()) {
      if (t.tid != CurrentTid() || t.due > now || !HwndMatches(hwnd, t.hwnd)) continue;
      *out = MSG{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), 0, {0, 0}};
      if (remove) t.due = now + std::chrono::milliseconds(t.elapse);
      return true;
    }
  }
  // Nothing more to take: what the thread drew goes on the display.
  SyncDisplay();
  return false;
}

// How long to sleep at most: until the next timer of this thread.
Clock::time_point NextTimer(Clock::time_point limit) {
  std::lock_guard guard(QueuesLock());
  for (const Timer& t : Timers())
    if (t.tid == CurrentTid() && t.due < limit) limit = t.due;
  return limit;
}

// Sleeps until the queue changes or `until`; false on timeout.
bool WaitQueue(uint64_t seen, Clock::time_point until) {
  auto q = MyQueue();
  std::unique_lock lock(q->m);
  return q->cv.wait_until(lock, until, [&] { return q->wakes != seen; });
}

uint64_t Wakes() {
  auto q = MyQueue();
  std::lock_guard guard(q->m);
  return q->wakes;
}

LRESULT Await(const std::shared_ptr<Window>& w, const std::shared_ptr<Pending>& p, DWORD timeout, bool* timedOut) {
  // The sender's own queue is there before the message is: the answer is
  // handed to it, and a target quicker than a thread that never had a queue
  // (a thread made to send one message) found none and left the sender
  // waiting for good.
  auto me = MyQueue();
  auto target = QueueOf(w->tid, true);
  p->hwnd = w->hwnd;
  p->senderTid = CurrentTid();
  {
    std::lock_guard guard(target->m);
    target->sent.push_back(p);
    ++target->wakes;
  }
  target->cv.notify_all();
  const auto until = timeout == INFINITE ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeout);
  for (;;) {
    uint64_t seen = Wakes();
    AnswerSent();  // a thread we wait for may itself send to us
    {
      std::lock_guard guard(me->m);
      if (p->done) return p->result;
    }
    if (!Find(w->hwnd)) return 0;
    if (Clock::now() >= until) {
      std::lock_guard guard(target->m);
      auto& s = target->sent;
      s.erase(std::remove(s.begin(), s.end(), p), s.end());
      if (timedOut) *timedOut = true;
      return 0;
    }
    // Wake at least now and then to notice a window that went away.
    WaitQueue(seen, std::min(until, Clock::now() + std::chrono::milliseconds(100)));
  }
}

LRESULT SendAcross(const std::shared_ptr<Window>& w, UINT msg, WPARAM wp, LPARAM lp, DWORD timeout, bool* timedOut) {
  auto p = std::make_shared<Pending>();
  p->msg = msg;
  p->wp = wp;
  p->lp = lp;
  return Await(w, p, timeout, timedOut);
}

// A message sent to another process's window: carried as HowCarried says.
// False when it is refused (ERROR_ACCESS_DENIED) or its answer did not come.
bool SendToForeign(HWND hwnd, const shared::Foreign& f, UINT msg, WPARAM wp, LPARAM lp, UINT timeout, LRESULT* r) {
  auto between = [] { AnswerSent(); };
  switch (HowCarried(msg, !f.systemClass)) {
    case Carried::Refused: SetLastError(ERROR_ACCESS_DENIED); return false;
    case Carried::Values: return shared::SendAndWait(hwnd, f.pid, msg, wp, lp, timeout, between, r);
    case Carried::TextIn: {
      const std::u16string text = lp ? reinterpret_cast<LPCWSTR>(lp) : u"";
      return shared::SendAndWait(hwnd, f.pid, msg, wp, 0, timeout, between, r, &text);
    }
    case Carried::TextOut: {
      auto* out = reinterpret_cast<LPWSTR>(lp);
      if (!out || (msg == WM_GETTEXT && wp == 0)) {
        *r = msg == WM_GETTEXT ? 0 : LB_ERR;
        return true;
      }
      std::u16string text;
      if (!shared::SendAndWait(hwnd, f.pid, msg, wp, 0, timeout, between, r, nullptr, &text)) return false;
      if (msg == WM_GETTEXT) {
        // Into the caller's buffer of wParam characters, as the window would have written it.
        const size_t n = std::min(text.size(), static_cast<size_t>(wp) - 1);
        std::copy_n(text.data(), n, out);
        out[n] = 0;
        *r = static_cast<LRESULT>(n);
      } else if (*r >= 0) {
        std::copy_n(text.data(), text.size(), out);
        out[text.size()] = 0;
        *r = static_cast<LRESULT>(text.size());
      }
      return true;
    }
  }
  return false;
}

bool ForeignWindow(HWND hwnd, shared::Foreign* f) { return !Find(hwnd) && shared::Lookup(hwnd, f); }

}  // namespace

LRESULT shared::OnWindowThread(HWND hwnd, const std::function<LRESULT()>& change) {
  auto w = Find(hwnd);
  if (!w) return 0;
  if (w->tid == CurrentTid()) return change();
  auto p = std::make_shared<Pending>();
  p->run = change;
  return Await(w, p, INFINITE, nullptr);
}

LRESULT shared::AnswerQuestion(HWND hwnd, WindowQuestion question) {
  auto w = Find(hwnd);
  if (!w) return 0;
  auto p = std::make_shared<Pending>();
  p->run = [hwnd, question]() -> LRESULT {
    switch (question) {
      case WindowQuestion::LastActivePopup: return reinterpret_cast<LRESULT>(GetLastActivePopup(hwnd));
      case WindowQuestion::ToForeground: return SetForegroundWindow(hwnd);
    }
    return 0;
  };
  if (w->tid == CurrentTid()) return p->run();
  return Await(w, p, INFINITE, nullptr);
}

Carried HowCarried(UINT msg, bool programsClass) {
  switch (msg) {
    // The text the window reads, carried to it.
    case WM_SETTEXT:
    case EM_REPLACESEL:
    case CB_ADDSTRING: case CB_INSERTSTRING: case CB_FINDSTRING: case CB_FINDSTRINGEXACT: case CB_SELECTSTRING:
    case LB_ADDSTRING: case LB_INSERTSTRING: case LB_FINDSTRING: case LB_FINDSTRINGEXACT: case LB_SELECTSTRING:
      return Carried::TextIn;
    // The text the window writes, carried back.
    case WM_GETTEXT: case CB_GETLBTEXT: case LB_GETTEXT:
      return Carried::TextOut;
    // Values: the system's messages below WM_USER whose parameters are numbers or handles.
    case WM_NULL: case WM_ENABLE: case WM_CLOSE: case WM_QUERYENDSESSION: case WM_ENDSESSION: case WM_SHOWWINDOW:
    case WM_SETREDRAW: case WM_GETTEXTLENGTH: case WM_CANCELMODE: case WM_SETFOCUS: case WM_KILLFOCUS:
    case WM_NEXTDLGCTL: case WM_COMMAND: case WM_SYSCOMMAND: case WM_HSCROLL: case WM_VSCROLL:
    case WM_CUT: case WM_COPY: case WM_PASTE: case WM_CLEAR: case WM_UNDO:
    case BM_GETCHECK: case BM_SETCHECK: case BM_GETSTATE: case BM_SETSTATE: case BM_SETSTYLE: case BM_CLICK:
    case BM_SETDONTCLICK:
    case EM_SETSEL: case EM_GETLINECOUNT: case EM_LINEINDEX: case EM_LINELENGTH: case EM_LIMITTEXT:
    case EM_SETREADONLY: case EM_GETMODIFY: case EM_SETMODIFY: case EM_UNDO: case EM_CANUNDO:
    case EM_EMPTYUNDOBUFFER: case EM_GETFIRSTVISIBLELINE: case EM_SCROLLCARET: case EM_LINEFROMCHAR:
    case EM_GETLIMITTEXT:
    case CB_GETCOUNT: case CB_GETCURSEL: case CB_SETCURSEL: case CB_GETLBTEXTLEN: case CB_DELETESTRING:
    case CB_RESETCONTENT: case CB_SHOWDROPDOWN: case CB_GETDROPPEDSTATE: case CB_GETITEMDATA: case CB_SETITEMDATA:
    case CB_LIMITTEXT: case CB_SETEDITSEL: case CB_GETTOPINDEX: case CB_SETTOPINDEX: case CB_GETEXTENDEDUI:
    case CB_SETEXTENDEDUI:
    case LB_GETCOUNT: case LB_GETCURSEL: case LB_SETCURSEL: case LB_GETTEXTLEN: case LB_GETSEL: case LB_SETSEL:
    case LB_GETSELCOUNT: case LB_DELETESTRING: case LB_RESETCONTENT: case LB_GETTOPINDEX: case LB_SETTOPINDEX:
    case LB_GETITEMDATA: case LB_SETITEMDATA: case LB_GETCARETINDEX: case LB_SETCARETINDEX: case LB_SELITEMRANGE:
    case LB_GETANCHORINDEX: case LB_SETANCHORINDEX:
    case SBM_SETPOS: case SBM_GETPOS: case SBM_SETRANGE:
      return Carried::Values;
    default: break;
  }
  if (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) return Carried::Values;
  if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) return Carried::Values;
  if (msg < WM_USER) return Carried::Refused;  // a structure or a pointer Windows carries no further here
  // From WM_USER up Windows passes the values as they stand: a program's own
  // messages so, and those of the built-in classes that are values (a
  // dialog's default button, a tab control's selection, a property sheet's
  // page and buttons); a built-in class's others carry pointers.
  if (programsClass || msg >= 0xC000) return Carried::Values;
  switch (msg) {
    case DM_GETDEFID: case DM_SETDEFID: case DM_REPOSITION:
    case TCM_GETITEMCOUNT: case TCM_GETCURSEL: case TCM_SETCURSEL: case TCM_GETCURFOCUS: case TCM_SETCURFOCUS:
    case PSM_SETCURSEL: case PSM_REMOVEPAGE: case PSM_CHANGED: case PSM_RESTARTWINDOWS: case PSM_REBOOTSYSTEM:
    case PSM_CANCELTOCLOSE: case PSM_QUERYSIBLINGS: case PSM_UNCHANGED: case PSM_APPLY: case PSM_SETWIZBUTTONS:
    case PSM_PRESSBUTTON: case PSM_SETCURSELID: case PSM_GETTABCONTROL: case PSM_GETCURRENTPAGEHWND:
    case PSM_HWNDTOINDEX: case PSM_INDEXTOHWND: case PSM_PAGETOINDEX: case PSM_INDEXTOPAGE: case PSM_IDTOINDEX:
    case PSM_INDEXTOID: case PSM_GETRESULT:
      return Carried::Values;
    default: return Carried::Refused;
  }
}

namespace {
// A thread that ends takes its windows with it, as on Windows, so that no
// send waits for an answer that cannot come. (The main thread's windows go
// with the process.)
struct ThreadWindowsReaper {
  ~ThreadWindowsReaper() {
    if (CurrentTid() == static_cast<uint32_t>(getpid())) return;
    for (HWND h : ThreadWindows(CurrentTid()))
      if (auto w = Find(h); w && !w->parent) DestroyWindow(h);
  }
};
}  // namespace

bool ThreadHasWindowSystem() {
  const DWORD tid = CurrentTid();
  {
    std::lock_guard guard(QueuesLock());
    if (Queues().count(tid) != 0) return true;
    for (const Timer& t : Timers()) {
      if (t.tid == tid) return true;
    }
  }
  return !ThreadWindows(tid).empty();
}

bool InputPending() {
  auto q = MyQueue();
  std::lock_guard guard(q->m);
  return std::any_of(q->posted.begin(), q->posted.end(), [](const MSG& m) {
    return (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) || (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) ||
           (m.message >= WM_NCMOUSEMOVE && m.message <= WM_NCXBUTTONUP);
  });
}

void WakeThread(DWORD tid) {
  if (auto q = QueueOf(tid, false)) Wake(*q);
}

ThreadInput& Input() {
  thread_local ThreadInput in;
  MyQueue();  // made first, so that it outlives the reaper
  thread_local ThreadWindowsReaper reaper;
  (void)reaper;
  return in;
}

LRESULT Call(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto w = Find(hwnd);
  if (!w) return 0;
  WNDPROC proc;
  {
    std::lock_guard guard(Lock());
    proc = w->proc;
  }
  if (t_senderDepth < kSenderDepth) t_senders[t_senderDepth] = t_nextCallSender;
  ++t_senderDepth;
  t_nextCallSender = 0;
  struct Popped {
    ~Popped() { --t_senderDepth; }
  } popped;
  if (!proc) return DefWindowProcW(hwnd, msg, wp, lp);
  // A window procedure's exception must not unwind through the window
  // system's dispatch (and the message loop of whoever pumps it).
  const LRESULT r = qvplat::Guarded<LRESULT>("window procedure", 0, [&] { return proc(hwnd, msg, wp, lp); });
  // A child's text is kept in the machine's table for other processes, as a
  // top-level window's DefWindowProc keeps its own there.
  if (msg == WM_SETTEXT && w->parent && Find(hwnd)) {
    std::lock_guard guard(Lock());
    shared::Publish(*w);
  }
  return r;
}

LRESULT Send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return SendMessageW(hwnd, msg, wp, lp); }

RelayingFor::RelayingFor(DWORD pid) : before_(t_relayingFor) { t_relayingFor = pid; }
RelayingFor::~RelayingFor() { t_relayingFor = before_; }

void KillWindowTimers(HWND hwnd) {
  std::lock_guard guard(QueuesLock());
  auto& timers = Timers();
  timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }), timers.end());
}

void PurgeMessages(HWND hwnd, DWORD tid) {
  auto q = QueueOf(tid, false);
  if (!q) return;
  std::lock_guard guard(q->m);
  auto& p = q->posted;
  p.erase(std::remove_if(p.begin(), p.end(), [&](const MSG& m) { return m.hwnd == hwnd; }), p.end());
}

void NotifyParent(HWND control, UINT code) {
  auto w = Find(control);
  if (!w || !w->parent) return;
  Send(w->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w->id), code), reinterpret_cast<LPARAM>(control));
}

// ---- Painting
void Invalidate(HWND hwnd, const raster::Region* area, bool erase, bool children, bool frame) {
  auto w = Find(hwnd);
  if (!w) return;
  std::vector<std::pair<HWND, raster::Region>> childAreas;
  DWORD tid;
  {
    std::lock_guard guard(Lock());
    const raster::Rect client{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
    raster::Region add = area ? raster::Region::Combine(*area, raster::Region(client), raster::Region::Op::And)
                              : raster::Region(client);
    w->update = raster::Region::Combine(w->update, add, raster::Region::Op::Or);
    if (erase) w->erase = true;
    if (frame) w->ncPaint = true;
    if (!w->redraw) w->update = raster::Region();
    tid = w->tid;
    // A parent that does not clip its children paints over them: they paint again.
    if (children || !(w->style & WS_CLIPCHILDREN)) {
      for (HWND c : w->children) {
        auto cw = Find(c);
        if (!cw || !(cw->style & WS_VISIBLE)) continue;
        raster::Rect cr{cw->rect.left, cw->rect.top, cw->rect.right, cw->rect.bottom};
        raster::Region overlap = raster::Region::Combine(add, raster::Region(cr), raster::Region::Op::And);
        if (overlap.Empty()) continue;
        overlap.Offset(-cr.left - cw->client.left, -cr.top - cw->client.top);
        childAreas.emplace_back(c, overlap);
      }
    }
  }
  for (auto& [c, region] : childAreas) {
    // The whole child frame too: the parent's erase covered it.
    Invalidate(c, &region, true, children, true);
  }
  if (auto q = QueueOf(tid, false)) Wake(*q);
}

bool HasPendingPaint(DWORD tid, HWND* which) {
  // Parents before children, top-level windows in z-order.
  std::function<bool(HWND)> visit = [&](HWND h) {
    auto w = Find(h);
    if (!w || !(w->style & WS_VISIBLE)) return false;
    if (w->tid == tid && (!w->update.Empty() || w->internalPaint || w->ncPaint)) {
      *which = h;
      return true;
    }
    std::vector<HWND> children;
    {
      std::lock_guard guard(Lock());
      children = w->children;
    }
    // Siblings from the bottom of the z-order up, as PaintTree paints
    // them: where siblings overlap without WS_CLIPSIBLINGS (a page over
    // the tab control it sits on) the one on top paints last and shows.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if (visit(*it)) return true;
    return false;
  };
  for (HWND top : TopLevelWindows())
    if (visit(top)) return true;
  return false;
}

void PaintTree(HWND hwnd) {
  auto w = Find(hwnd);
  if (!w || w->tid != CurrentTid() || !(w->style & WS_VISIBLE)) return;
  for (int guard = 0; guard < 4 && (!w->update.Empty() || w->internalPaint || w->ncPaint); ++guard) {
    if (!w->update.Empty() || w->internalPaint)
      Send(hwnd, WM_PAINT, 0, 0);
    else if (w->ncPaint) {
      w->ncPaint = false;
      Send(hwnd, WM_NCPAINT, 1, 0);
    }
    if (!Find(hwnd)) return;
  }
  std::vector<HWND> children;
  {
    std::lock_guard g(Lock());
    children = w->children;
  }
  // The bottom of the z-order first, so that windows on top paint last.
  for (auto it = children.rbegin(); it != children.rend(); ++it) PaintTree(*it);
}

namespace {

// Visible regions as last computed, all of one generation of the window
// tree: each drawing call asks again, and a dialog's controls draw many
// times between two changes of the tree.
struct VisibleCache {
  struct Entry {
    raster::Region visible;
    int ox = 0, oy = 0;
  };
  uint64_t generation = 0;  // of the tree the entries were computed for
  std::map<std::tuple<HWND, bool, HWND>, Entry> entries;
};

std::atomic<uint64_t>& Generation() {
  static std::atomic<uint64_t> generation{1};
  return generation;
}

VisibleCache& Visible() {
  static VisibleCache cache;
  return cache;
}

raster::Region ComputeVisibleRegion(const Window& target, bool wholeWindow, HWND top, int* ox, int* oy) {
  // The chain from the window up to its top-level window.
  std::vector<std::shared_ptr<Window>> chain;
  for (auto w = Find(target.hwnd); w; w = w->parent ? Find(w->parent) : nullptr) chain.push_back(w);
  if (chain.empty() || chain.back()->hwnd != top) return {};
  for (auto& w : chain)
    if (!(w->style & WS_VISIBLE)) return {};
  // Window origins on the top-level surface, from the top down.
  int x = 0, y = 0;
  raster::Region visible(raster::Rect{0, 0, chain.back()->rect.right - chain.back()->rect.left,
                                      chain.back()->rect.bottom - chain.back()->rect.top});
  for (size_t i = chain.size(); i-- > 0;) {
    const Window& w = *chain[i];
    if (i != chain.size() - 1) {
      x += w.rect.left;
      y += w.rect.top;
      visible = raster::Region::Combine(
          visible, raster::Region(raster::Rect{x, y, x + w.rect.right - w.rect.left, y + w.rect.bottom - w.rect.top}),
          raster::Region::Op::And);
    }
    if (i != 0 || !wholeWindow) {
      raster::Rect c{x + w.client.left, y + w.client.top, x + w.client.right, y + w.client.bottom};
      visible = raster::Region::Combine(visible, raster::Region(c), raster::Region::Op::And);
    }
    if (i != 0) {
      x += w.client.left;
      y += w.client.top;
      // Siblings above the next window down clip it where it asks so.
      const Window& below = *chain[i - 1];
      if (below.style & WS_CLIPSIBLINGS)
        for (HWND s : w.children) {
          if (s == below.hwnd) break;
          auto sw = Find(s);
          if (!sw || !(sw->style & WS_VISIBLE)) continue;
          visible = raster::Region::Combine(
              visible, raster::Region(raster::Rect{sw->rect.left + x, sw->rect.top + y, sw->rect.right + x, sw->rect.bottom + y}),
              raster::Region::Op::Diff);
        }
    }
  }
  const Window& w = *chain.front();
  *ox = wholeWindow ? x : x + w.client.left;
  *oy = wholeWindow ? y : y + w.client.top;
  if (w.style & WS_CLIPCHILDREN) {
    const int cx = x + w.client.left, cy = y + w.client.top;
    for (HWND c : w.children) {
      auto cw = Find(c);
      if (!cw || !(cw->style & WS_VISIBLE)) continue;
      visible = raster::Region::Combine(
          visible, raster::Region(raster::Rect{cw->rect.left + cx, cw->rect.top + cy, cw->rect.right + cx, cw->rect.bottom + cy}),
          raster::Region::Op::Diff);
    }
  }
  return visible;
}

}  // namespace

void GeometryChanged() { Generation().fetch_add(1, std::memory_order_acq_rel); }

raster::Region VisibleRegion(const Window& target, bool wholeWindow, HWND top, int* ox, int* oy) {
  std::lock_guard guard(Lock());
  VisibleCache& cache = Visible();
  // Taken before computing: a change made meanwhile leaves the entry old.
  const uint64_t generation = Generation().load(std::memory_order_acquire);
  if (cache.generation != generation) {
    cache.entries.clear();
    cache.generation = generation;
  }
  const auto key = std::make_tuple(target.hwnd, wholeWindow, top);
  if (auto it = cache.entries.find(key); it != cache.entries.end()) {
    *ox = it->second.ox;
    *oy = it->second.oy;
    return it->second.visible;
  }
  VisibleCache::Entry e;
  e.visible = ComputeVisibleRegion(target, wholeWindow, top, &e.ox, &e.oy);
  *ox = e.ox;
  *oy = e.oy;
  cache.entries.emplace(key, e);
  return e.visible;
}

namespace {

// A window's DC: it draws where the window is on its top-level window's
// surface, clipped to what of it shows.
class WindowDc : public gdi::Dc {
 public:
  WindowDc(HWND hwnd, bool wholeWindow) : Dc(Kind::Window, gdi::ScreenCaps()) {
    window = hwnd;
    this->wholeWindow = wholeWindow;
  }
  bool WindowTarget(gdi::Target* out) const override {
    auto w = Find(window);
    if (!w) return false;
    HWND top = TopLevelOf(window);
    auto t = Find(top);
    if (!t || !t->surface) return false;
    int ox = 0, oy = 0;
    raster::Region visible = VisibleRegion(*w, wholeWindow, top, &ox, &oy);
    std::lock_guard guard(Lock());
    out->surface = t->surface->View();
    out->originX = ox;
    out->originY = oy;
    out->visible = visible;
    return true;
  }
};

// The screen's DC (GetDC of no window or the desktop): it draws nowhere.
HDC MakeScreenDc() {
  auto dc = std::make_shared<gdi::Dc>(gdi::Dc::Kind::Window, gdi::ScreenCaps());
  gdi::SelectDefaults(*dc);
  return gdi::RegisterDc(std::move(dc));
}

}  // namespace

HDC MakeWindowDc(HWND hwnd, bool wholeWindow) {
  auto dc = std::make_shared<WindowDc>(hwnd, wholeWindow);
  gdi::SelectDefaults(*dc);
  return gdi::RegisterDc(std::move(dc));
}

}  // namespace qvplat::user

using namespace qvplat;
using namespace qvplat::user;

namespace qvplat {

DWORD MessageSenderProcessId() {
  const DWORD sender = t_senderDepth == 0              ? t_lastSender
                       : t_senderDepth <= kSenderDepth ? t_senders[t_senderDepth - 1]
                                                       : 0;
  return sender ? sender : GetCurrentProcessId();
}

int PumpMessages() {
  int n = 0;
  MSG m;
  for (int guard = 0; guard < 100000 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); ++guard) {
    if (m.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(m.wParam));  // leave it for the loop that waits for it
      break;
    }
    TranslateMessage(&m);
    DispatchMessageW(&m);
    ++n;
  }
  return n;
}

}  // namespace qvplat

extern "C" {

HDC WINAPI GetDC(HWND hWnd) {
  // The desktop's DC is the screen's.
  if (hWnd == GetDesktopWindow()) hWnd = nullptr;
  if (hWnd != nullptr) {
    if (!IsWindow(hWnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    return MakeWindowDc(hWnd, false);
  }
  return MakeScreenDc();
}

HDC WINAPI GetWindowDC(HWND hWnd) {
  if (hWnd != nullptr) {
    if (!IsWindow(hWnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    return MakeWindowDc(hWnd, true);
  }
  return MakeScreenDc();
}

LRESULT WINAPI SendMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (hwnd == HWND_BROADCAST) {
    for (HWND top : TopLevelWindows()) SendMessageW(top, msg, wp, lp);
    shared::SendToOtherProcesses(msg, wp, lp);
    return 0;
  }
  auto w = Find(hwnd);
  if (!w) {
    shared::Foreign f;
    const bool foreign = ForeignWindow(hwnd, &f);
    LRESULT r = 0;
    if (foreign) return SendToForeign(hwnd, f, msg, wp, lp, INFINITE, &r) ? r : 0;
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (w->tid == CurrentTid()) return Call(hwnd, msg, wp, lp);
  return SendAcross(w, msg, wp, lp, INFINITE, nullptr);
}

LRESULT WINAPI SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT flags, UINT timeout,
                                   PDWORD_PTR result) {
  if (hwnd == HWND_BROADCAST) {
    // Each window gets the whole time-out; one that does not answer in time
    // is passed over, as Windows does for a broadcast.
    for (HWND top : TopLevelWindows()) SendMessageTimeoutW(top, msg, wp, lp, flags, timeout, nullptr);
    shared::SendToOtherProcesses(msg, wp, lp);
    if (result) *result = 0;
    return 1;
  }
  auto w = Find(hwnd);
  if (!w) {
    shared::Foreign f;
    const bool foreign = ForeignWindow(hwnd, &f);
    LRESULT r = 0;
    if (foreign) {
      if (!SendToForeign(hwnd, f, msg, wp, lp, timeout, &r)) return 0;
      if (result) *result = static_cast<DWORD_PTR>(r);
      return 1;
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  bool timedOut = false;
  LRESULT r = w->tid == CurrentTid() ? Call(hwnd, msg, wp, lp) : SendAcross(w, msg, wp, lp, timeout, &timedOut);
  if (timedOut) {
    SetLastError(ERROR_TIMEOUT);
    return 0;
  }
  if (result) *result = static_cast<DWORD_PTR>(r);
  return 1;
}

BOOL WINAPI SendNotifyMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto w = Get(hwnd);
  if (!w) return FALSE;
  if (w->tid == CurrentTid()) {
    Call(hwnd, msg, wp, lp);
    return TRUE;
  }
  auto target = QueueOf(w->tid, true);
  auto p = std::make_shared<Pending>();
  *p = Pending{hwnd, msg, wp, lp, 0, false, true, CurrentTid(), t_relayingFor, {}};
  {
    std::lock_guard guard(target->m);
    target->sent.push_back(p);
    ++target->wakes;
  }
  target->cv.notify_all();
  return TRUE;
}

BOOL WINAPI PostMessageW(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (!hwnd) return PostThreadMessageW(CurrentTid(), msg, wp, lp);
  if (hwnd == HWND_BROADCAST) {
    for (HWND top : TopLevelWindows()) PostMessageW(top, msg, wp, lp);
    for (auto& [h, f] : shared::ForeignTopLevel()) shared::PostTo(h, f.pid, msg, wp, lp);
    return TRUE;
  }
  auto w = Find(hwnd);
  if (!w) {
    shared::Foreign f;
    if (ForeignWindow(hwnd, &f)) {
      if (shared::PostTo(hwnd, f.pid, msg, wp, lp)) return TRUE;
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  auto q = QueueOf(w->tid, true);
  POINT pt = Input().cursor;
  {
    std::lock_guard guard(q->m);
    Posted posted;
    static_cast<MSG&>(posted) = MSG{hwnd, msg, wp, lp, GetTickCount(), pt};
    posted.sender = t_relayingFor;
    q->posted.push_back(posted);
    ++q->wakes;
  }
  q->cv.notify_all();
  return TRUE;
}

BOOL WINAPI PostThreadMessageW(DWORD tid, UINT msg, WPARAM wp, LPARAM lp) {
  auto q = QueueOf(tid, tid == CurrentTid());
  if (!q) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  {
    std::lock_guard guard(q->m);
    Posted posted;
    static_cast<MSG&>(posted) = MSG{nullptr, msg, wp, lp, GetTickCount(), {0, 0}};
    posted.sender = t_relayingFor;
    q->posted.push_back(posted);
    ++q->wakes;
  }
  q->cv.notify_all();
  return TRUE;
}

void WINAPI PostQuitMessage(int code) {
  auto q = MyQueue();
  {
    std::lock_guard guard(q->m);
    q->quit = true;
    q->quitCode = code;
    ++q->wakes;
  }
  q->cv.notify_all();
}

BOOL WINAPI PeekMessageW(LPMSG out, HWND hwnd, UINT lo, UINT hi, UINT flags) {
  if (!out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  caret::Tick();
  MSG m{};
  if (!Next(&m, hwnd, lo, hi, (flags & PM_REMOVE) != 0)) return FALSE;
  CallGetMessageHooks(&m, (flags & PM_REMOVE) != 0);
  *out = m;
  t_lastMsg = m;
  return TRUE;
}

BOOL WINAPI GetMessageW(LPMSG out, HWND hwnd, UINT lo, UINT hi) {
  if (!out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (hwnd && hwnd != reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)) && !IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  for (;;) {
    caret::Tick();
    uint64_t seen = Wakes();
    MSG m{};
    if (Next(&m, hwnd, lo, hi, true)) {
      if (m.message != WM_QUIT) CallGetMessageHooks(&m, true);
      *out = m;
      t_lastMsg = m;
      return m.message != WM_QUIT;
    }
    qvplat::NoteInputIdle();  // a parent in WaitForInputIdle may go on
    // Woken for the caret's blink too, which posts nothing.
    WaitQueue(seen, std::min(NextTimer(Clock::now() + std::chrono::seconds(1)), caret::NextBlink()));
  }
}

BOOL WINAPI WaitMessage() {
  uint64_t seen = Wakes();
  MSG m{};
  if (Next(&m, nullptr, 0, 0, false)) return TRUE;
  qvplat::NoteInputIdle();
  WaitQueue(seen, NextTimer(Clock::time_point::max()));
  return TRUE;
}

DWORD WINAPI GetQueueStatus(UINT flags) {
  auto q = MyQueue();
  DeliverDisplayEvents();
  DWORD status = 0;
  {
    std::lock_guard guard(q->m);
    if (!q->sent.empty()) status |= QS_SENDMESSAGE;
    for (const MSG& m : q->posted) {
      if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) status |= QS_KEY;
      else if (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) status |= QS_MOUSEBUTTON;
      else status |= QS_POSTMESSAGE;
    }
  }
  HWND paint;
  if (HasPendingPaint(CurrentTid(), &paint)) status |= QS_PAINT;
  {
    std::lock_guard guard(QueuesLock());
    for (const Timer& t : Timers())
      if (t.tid == CurrentTid() && t.due <= Clock::now()) status |= QS_TIMER;
  }
  return (status & flags) | ((status & flags) << 16);
}

BOOL WINAPI InSendMessage() {
  auto q = MyQueue();
  std::lock_guard guard(q->m);
  return !q->inSend.empty();
}

DWORD WINAPI InSendMessageEx(LPVOID) { return InSendMessage() ? ISMEX_SEND : ISMEX_NOSEND; }

BOOL WINAPI ReplyMessage(LRESULT) { return InSendMessage(); }

LONG WINAPI GetMessageTime() { return static_cast<LONG>(t_lastMsg.time); }
DWORD WINAPI GetMessagePos() {
  return static_cast<DWORD>(MAKELONG(static_cast<WORD>(t_lastMsg.pt.x), static_cast<WORD>(t_lastMsg.pt.y)));
}

UINT WINAPI RegisterWindowMessageW(LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return shared::RegisterMessage(name);
}

DWORD WINAPI MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms, DWORD mask) {
  const auto until = ms == INFINITE ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (count > 0) {
      DWORD r = WaitForMultipleObjects(count, handles, waitAll, 0);
      if (r != WAIT_TIMEOUT) return r;
    }
    if (GetQueueStatus(mask) >> 16) return WAIT_OBJECT_0 + count;
    if (Clock::now() >= until) return WAIT_TIMEOUT;
    SyncDisplay();
    uint64_t seen = Wakes();
    // Objects are polled; the queue wakes the wait at once.
    WaitQueue(seen, std::min(until, Clock::now() + std::chrono::milliseconds(count ? 10 : 1000)));
  }
}

BOOL WINAPI TranslateMessage(const MSG* m) {
  if (!m || (m->message != WM_KEYDOWN && m->message != WM_SYSKEYDOWN)) return FALSE;
  const int vk = static_cast<int>(m->wParam);
  const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  const UINT charMsg = m->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  std::u16string text;
  if (DisplayKeyText(*m, &text)) {
    // A key from the display: its characters are the keyboard map's; Ctrl
    // makes the control characters of letters and a few signs.
    if (ctrl && !(m->lParam & (1 << 29))) {
      text.clear();
      if (vk >= 'A' && vk <= 'Z') text = char16_t(vk - 'A' + 1);
      else if (vk == VK_OEM_4) text = char16_t(0x1B);
      else if (vk == VK_OEM_5) text = char16_t(0x1C);
      else if (vk == VK_OEM_6) text = char16_t(0x1D);
      else if (vk == VK_RETURN) text = char16_t(0x0A);
      else if (vk == VK_BACK) text = char16_t(0x7F);
    }
    if (text.empty()) return FALSE;
    for (char16_t ch : text) PostMessageW(m->hwnd, charMsg, ch, m->lParam);
    // The characters come right after their key, before what was posted later.
    auto q = MyQueue();
    std::lock_guard guard(q->m);
    if (q->posted.size() > text.size()) {
      std::deque<Posted> chars(q->posted.end() - static_cast<std::ptrdiff_t>(text.size()), q->posted.end());
      q->posted.erase(q->posted.end() - static_cast<std::ptrdiff_t>(text.size()), q->posted.end());
      q->posted.insert(q->posted.begin(), chars.begin(), chars.end());
    }
    return TRUE;
  }
  char16_t c = 0;
  if (vk >= 'A' && vk <= 'Z') {
    c = static_cast<char16_t>(ctrl ? vk - 'A' + 1 : (shift ? vk : vk + 32));
  } else if (vk >= '0' && vk <= '9') {
    static const char16_t shifted[] = u")!@#$%^&*(";
    c = shift ? shifted[vk - '0'] : static_cast<char16_t>(vk);
  } else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) {
    c = static_cast<char16_t>(u'0' + vk - VK_NUMPAD0);
  } else {
    switch (vk) {
      case VK_SPACE: c = u' '; break;
      case VK_RETURN: c = u'\r'; break;
      case VK_BACK: c = 8; break;
      case VK_TAB: c = u'\t'; break;
      case VK_ESCAPE: c = 27; break;
      case 0xBA: c = shift ? u':' : u';'; break;
      case 0xBB: c = shift ? u'+' : u'='; break;
      case 0xBC: c = shift ? u'<' : u','; break;
      case 0xBD: c = shift ? u'_' : u'-'; break;
      case 0xBE: c = shift ? u'>' : u'.'; break;
      case 0xBF: c = shift ? u'?' : u'/'; break;
      case 0xDB: c = shift ? u'{' : u'['; break;
      case 0xDC: c = shift ? u'|' : u'\\'; break;
      case 0xDD: c = shift ? u'}' : u']'; break;
      case 0xDE: c = shift ? u'"' : u'\''; break;
      default: return FALSE;
    }
  }
  PostMessageW(m->hwnd, charMsg, c, m->lParam);
  // The character comes right after its key, before what was posted later.
  auto q = MyQueue();
  std::lock_guard guard(q->m);
  if (q->posted.size() > 1) {
    Posted ch = q->posted.back();
    q->posted.pop_back();
    q->posted.push_front(ch);
  }
  return TRUE;
}

LRESULT WINAPI DispatchMessageW(const MSG* m) {
  if (!m) return 0;
  if (m->message == WM_TIMER && m->lParam) {
    reinterpret_cast<TIMERPROC>(m->lParam)(m->hwnd, WM_TIMER, m->wParam, GetTickCount());
    return 0;
  }
  if (!m->hwnd) return 0;
  auto w = Get(m->hwnd);
  if (!w) return 0;
  if (w->tid != CurrentTid()) {
    SetLastError(ERROR_MESSAGE_SYNC_ONLY);
    return 0;
  }
  t_nextCallSender = t_lastSender;
  LRESULT r = Call(m->hwnd, m->message, m->wParam, m->lParam);
  if (m->message == WM_PAINT) {
    // A window procedure that did not validate gets no second chance to loop forever on its frame.
    if (auto again = Find(m->hwnd)) again->ncPaint = false;
  }
  return r;
}

UINT_PTR WINAPI SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  if (hwnd && !Get(hwnd)) return 0;
  if (hwnd && Find(hwnd)->tid != CurrentTid()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  elapse = std::clamp<UINT>(elapse, 10, 0x7FFFFFFF);  // USER_TIMER_MINIMUM
  std::lock_guard guard(QueuesLock());
  auto& timers = Timers();
  if (!hwnd) {
    static UINT_PTR next = 0x7FFF;
    id = ++next;
  }
  for (Timer& t : timers)
    if (t.hwnd == hwnd && t.id == id && (hwnd || t.tid == CurrentTid())) {
      t.elapse = elapse;
      t.proc = proc;
      t.due = Clock::now() + std::chrono::milliseconds(elapse);
      return hwnd ? 1 : id;
    }
  timers.push_back(Timer{hwnd, id, elapse, proc, CurrentTid(), Clock::now() + std::chrono::milliseconds(elapse)});
  return hwnd ? (id ? id : 1) : id;
}

BOOL WINAPI KillTimer(HWND hwnd, UINT_PTR id) {
  std::lock_guard guard(QueuesLock());
  auto& timers = Timers();
  const size_t before = timers.size();
  timers.erase(std::remove_if(timers.begin(), timers.end(),
                              [&](const Timer& t) {
                                return t.hwnd == hwnd && t.id == id && (hwnd || t.tid == CurrentTid());
                              }),
               timers.end());
  if (timers.size() == before) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

// ---- Painting calls
BOOL WINAPI InvalidateRect(HWND hwnd, const RECT* r, BOOL erase) {
  if (!hwnd) {
    for (HWND top : TopLevelWindows()) Invalidate(top, nullptr, erase, true, true);
    return TRUE;
  }
  if (!Get(hwnd)) return FALSE;
  if (r) {
    raster::Region area(raster::Rect{r->left, r->top, r->right, r->bottom});
    Invalidate(hwnd, &area, erase, false, false);
  } else {
    Invalidate(hwnd, nullptr, erase, false, false);
  }
  return TRUE;
}

BOOL WINAPI InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase) {
  if (!Get(hwnd)) return FALSE;
  if (!rgn) return InvalidateRect(hwnd, nullptr, erase);
  bool ok = false;
  raster::Region area = gdi::RegionOf(rgn, &ok);
  if (!ok) return FALSE;
  Invalidate(hwnd, &area, erase, false, false);
  return TRUE;
}

BOOL WINAPI ValidateRect(HWND hwnd, const RECT* r) {
  auto w = Get(hwnd);
  if (!w) return FALSE;
  std::lock_guard guard(Lock());
  if (!r) {
    w->update = raster::Region();
    w->erase = false;
    w->internalPaint = false;
  } else {
    w->update = raster::Region::Combine(w->update, raster::Region(raster::Rect{r->left, r->top, r->right, r->bottom}),
                                        raster::Region::Op::Diff);
  }
  return TRUE;
}

BOOL WINAPI RedrawWindow(HWND hwnd, const RECT* r, HRGN rgn, UINT flags) {
  if (!hwnd) {
    for (HWND top : TopLevelWindows()) RedrawWindow(top, r, rgn, flags);
    return TRUE;
  }
  auto w = Get(hwnd);
  if (!w) return FALSE;
  std::optional<raster::Region> area;
  if (rgn) {
    bool ok = false;
    area = gdi::RegionOf(rgn, &ok);
    if (!ok) return FALSE;
  } else if (r) {
    area = raster::Region(raster::Rect{r->left, r->top, r->right, r->bottom});
  }
  if (flags & RDW_INVALIDATE)
    Invalidate(hwnd, area ? &*area : nullptr, (flags & RDW_ERASE) != 0, (flags & RDW_ALLCHILDREN) != 0,
               (flags & RDW_FRAME) != 0);
  if (flags & RDW_INTERNALPAINT) w->internalPaint = true;
  if (flags & RDW_VALIDATE) {
    if (area) {
      RECT b{area->Bounds().left, area->Bounds().top, area->Bounds().right, area->Bounds().bottom};
      ValidateRect(hwnd, &b);
    } else {
      ValidateRect(hwnd, nullptr);
    }
    if (flags & RDW_NOFRAME) w->ncPaint = false;
  }
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) {
    if (flags & RDW_NOCHILDREN) {
      if (!w->update.Empty() || w->internalPaint) Send(hwnd, WM_PAINT, 0, 0);
    } else {
      PaintTree(hwnd);
    }
  }
  return TRUE;
}

BOOL WINAPI UpdateWindow(HWND hwnd) {
  auto w = Get(hwnd);
  if (!w) return FALSE;
  if (w->tid == CurrentTid()) PaintTree(hwnd);
  return TRUE;
}

BOOL WINAPI GetUpdateRect(HWND hwnd, LPRECT out, BOOL erase) {
  auto w = Get(hwnd);
  if (!w) return FALSE;
  raster::Rect b;
  {
    std::lock_guard guard(Lock());
    b = w->update.Bounds();
  }
  if (out) *out = {b.left, b.top, b.right, b.bottom};
  if (erase && !b.Empty() && w->erase) {
    HDC dc = GetDC(hwnd);
    w->erase = !Send(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    ReleaseDC(hwnd, dc);
  }
  return !b.Empty();
}

HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
  auto w = Get(hwnd);
  if (!w || !ps) {
    if (w) SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  caret::BeforePaint(hwnd);
  if (w->ncPaint) {
    w->ncPaint = false;
    Send(hwnd, WM_NCPAINT, 1, 0);
  }
  raster::Region update;
  bool erase;
  {
    std::lock_guard guard(Lock());
    update = w->update;
    erase = w->erase;
    w->update = raster::Region();
    w->erase = false;
    w->internalPaint = false;
  }
  // A parent that does not clip its children paints over them, over a child
  // that painted before it too (a control redrawn at once while its dialog
  // still had a paint pending): they paint again after it.
  if (!(w->style & WS_CLIPCHILDREN) && !update.Empty()) {
    std::vector<std::pair<HWND, raster::Region>> covered;
    {
      std::lock_guard guard(Lock());
      for (HWND c : w->children) {
        auto cw = Find(c);
        if (!cw || !(cw->style & WS_VISIBLE)) continue;
        raster::Rect cr{cw->rect.left, cw->rect.top, cw->rect.right, cw->rect.bottom};
        raster::Region overlap = raster::Region::Combine(update, raster::Region(cr), raster::Region::Op::And);
        if (overlap.Empty() || !cw->update.Empty()) continue;
        overlap.Offset(-cr.left - cw->client.left, -cr.top - cw->client.top);
        covered.emplace_back(c, overlap);
      }
    }
    for (auto& [c, region] : covered) Invalidate(c, &region, true, true, true);
  }
  // A child that does not clip its siblings paints over those above it
  // where they overlap (a tab control under the page shown on it): they
  // paint again after it, so that what is on top shows on top.
  if (w->parent && !(w->style & WS_CLIPSIBLINGS) && !update.Empty()) {
    std::vector<std::pair<HWND, raster::Region>> covered;
    {
      std::lock_guard guard(Lock());
      auto p = Find(w->parent);
      raster::Region mine = update;
      mine.Offset(w->rect.left + w->client.left, w->rect.top + w->client.top);  // in the parent's client area
      for (HWND c : p ? p->children : std::vector<HWND>{}) {
        if (c == hwnd) break;  // the siblings below it are covered by it, as they should be
        auto cw = Find(c);
        if (!cw || !(cw->style & WS_VISIBLE)) continue;
        raster::Rect cr{cw->rect.left, cw->rect.top, cw->rect.right, cw->rect.bottom};
        raster::Region overlap = raster::Region::Combine(mine, raster::Region(cr), raster::Region::Op::And);
        if (overlap.Empty()) continue;
        overlap.Offset(-cr.left - cw->client.left, -cr.top - cw->client.top);
        covered.emplace_back(c, overlap);
      }
    }
    for (auto& [c, region] : covered) Invalidate(c, &region, true, true, true);
  }
  HDC hdc = MakeWindowDc(hwnd, false);
  auto dc = gdi::ResolveDc(hdc);
  dc->paintRegion = update;
  dc->fromBeginPaint = true;
  *ps = {};
  ps->hdc = hdc;
  raster::Rect b = update.Bounds();
  ps->rcPaint = {b.left, b.top, b.right, b.bottom};
  ps->fErase = TRUE;
  if (erase) ps->fErase = Send(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? FALSE : TRUE;
  return hdc;
}

BOOL WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (!ps) return FALSE;
  auto dc = gdi::ResolveDc(ps->hdc);
  if (!dc || !dc->fromBeginPaint) return FALSE;
  gdi::ReleaseDcObjects(*dc);
  UnregisterHandle(reinterpret_cast<HANDLE>(ps->hdc));
  caret::AfterPaint(hwnd);
  return TRUE;
}

BOOL WINAPI ScrollWindow(HWND hwnd, int dx, int dy, const RECT* rect, const RECT*) {
  // Scrolling the whole client area moves its child windows with it; the
  // scrolled area is painted again rather than moved.
  if (!rect && (dx || dy)) {
    for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      RECT r;
      GetWindowRect(child, &r);
      MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&r), 2);
      SetWindowPos(child, nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  return InvalidateRect(hwnd, nullptr, TRUE);
}

int WINAPI SetWindowRgn(HWND hwnd, HRGN rgn, BOOL) {
  if (!Get(hwnd)) return 0;
  if (rgn) DeleteObject(rgn);  // the system owns the region from now on
  return 1;
}

BOOL WINAPI LockWindowUpdate(HWND) { return TRUE; }

BOOL WINAPI TrackMouseEvent(LPTRACKMOUSEEVENT e) {
  using namespace qvplat::user;
  if (!e || e->cbSize != sizeof(TRACKMOUSEEVENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ThreadInput& in = Input();
  if (e->dwFlags & TME_QUERY) {
    const HWND watched = in.leaveWatch ? in.leaveWatch : in.hoverWatch;
    e->dwFlags = (in.leaveWatch ? TME_LEAVE : 0) | (in.hoverWatch ? TME_HOVER : 0);
    e->hwndTrack = watched;
    e->dwHoverTime = in.hoverTime;
    return TRUE;
  }
  if (!Get(e->hwndTrack)) return FALSE;  // ERROR_INVALID_WINDOW_HANDLE
  if (e->dwFlags & TME_CANCEL) {
    if ((e->dwFlags & TME_LEAVE) && in.leaveWatch == e->hwndTrack) in.leaveWatch = nullptr;
    if ((e->dwFlags & TME_HOVER) && in.hoverWatch == e->hwndTrack) in.hoverWatch = nullptr;
    return TRUE;
  }
  // A window the pointer is not over hears at once that it has left.
  const bool over = WindowFromPoint(in.cursor) == e->hwndTrack;
  if (e->dwFlags & TME_LEAVE) {
    if (over) {
      in.leaveWatch = e->hwndTrack;
    } else {
      PostMessageW(e->hwndTrack, WM_MOUSELEAVE, 0, 0);
      if (in.leaveWatch == e->hwndTrack) in.leaveWatch = nullptr;
    }
  }
  if ((e->dwFlags & TME_HOVER) && over) {
    in.hoverWatch = e->hwndTrack;
    in.hoverTime = e->dwHoverTime == HOVER_DEFAULT || e->dwHoverTime == 0 ? kHoverDefault : e->dwHoverTime;
    in.hoverAt = in.cursor;
    in.hoverSince = GetTickCount();
    in.hoverTimer = SetTimer(nullptr, in.hoverTimer, std::min<DWORD>(in.hoverTime, 50), HoverTick);
  }
  return TRUE;
}
BOOL WINAPI _TrackMouseEvent(LPTRACKMOUSEEVENT e) { return TrackMouseEvent(e); }

}  // extern "C"
