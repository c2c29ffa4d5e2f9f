/*
 * Ties window handles to CWnd objects and carries each bound window's messages to handlers.
 * CreateEx leaves its object in the thread's state, where the creation hook, or failing that the
 * first message, picks it up and binds it. From then on AfxWndProc looks the object up by handle
 * and calls WindowProc, OnWndMsg tries the control that sent a notification and then the message
 * map, and what no handler takes goes to the window's earlier procedure. At WM_NCDESTROY the
 * object lets go of the handle. The handle map, the object awaiting its window and the current
 * message belong to one thread, so an object is found only on the thread that bound it.
 */
#include "akwnd.h"

#include <vector>

#include "akapp.h"
#include "akstate.h"
#include "qvplat/guard.h"
#include "win/hooks.h"

namespace ak_detail {

static void ReleaseState(ThreadState& s);

void ReleaseState(ThreadState& s) {
  // Objects still bound at the thread's end keep their memory (their owner
  // deletes them) but no longer name the windows.
  for (auto& [h, w] : s.windows) w->m_hWnd = nullptr;
  // The map is taken out of the state first, so a destructor that looks at the state while an
  // object is released does not disturb this loop.
  auto all = std::move(s.temps);
  for (auto& [key, entry] : all) entry.release(entry.object);
}

namespace {
// A plain flag with no destructor, so it can still be read on this thread after the ThreadState
// itself has been destroyed.
thread_local bool t_stateGone = false;
}

ThreadState::~ThreadState() {
  ReleaseState(*this);
  // Set after the release, not before: destructors run by ReleaseState may still use State().
  t_stateGone = true;
}

// Each thread's state is made at its first call here. Code that may run late in a thread's life,
// such as ~CWnd, must ask StateAlive() first, because this would return a destroyed object.
ThreadState& State() {
  static thread_local ThreadState state;
  return state;
}

bool StateAlive() { return !t_stateGone; }

MSG& CurrentMessage() { return State().current; }

}  // namespace ak_detail

using ak_detail::State;

// ---- Command targets

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
  // The null handler ends the entry scan in DispatchMapped, and the null base function in the map
  // below ends the walk up the class chain.
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
  static const AFX_MSGMAP map = {nullptr, entries};
  return &map;
}

// Virtual, so DispatchMapped starts at the map of the object's most derived class.
const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

// With no pExtra a WM_COMMAND is made up from the two numbers: nID 100 with nCode 1 gives wParam
// 0x00010064 and a null lParam, as if no control had sent it. The handler's result value is
// dropped; only whether it was taken comes back.
BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, void*) {
  if (pExtra) return DispatchMapped(*static_cast<const AkMsg*>(pExtra), nullptr);
  const AkMsg m{WM_COMMAND, MAKEWPARAM(nID, nCode), 0, nID, static_cast<UINT>(nCode)};
  return DispatchMapped(m, nullptr);
}

namespace {

bool IsRouted(UINT message) {
  return message == WM_COMMAND || message == WM_NOTIFY;
}

bool Matches(const AFX_MSGMAP_ENTRY& e, const AkMsg& m) {
  // An entry with 0xC000 stands for the whole range of registered messages, whose numbers are
  // known only at run time; its handler function decides whether the message is its own.
  if (e.nMessage == 0xC000) return m.message >= 0xC000 && m.message <= 0xFFFF;
  if (e.nMessage != m.message) return false;
  // Both ends of the ID range count: an entry from 100 to 110 takes 105 and 110, provided the
  // notification code is equal too.
  if (IsRouted(m.message)) return e.nCode == m.code && m.id >= e.nID && m.id <= e.nLastID;
  // A reflected notification has already reached the control it concerns, so its ID is not
  // compared, only its code.
  if (m.message == WM_REFLECT_BASE + WM_COMMAND || m.message == WM_REFLECT_BASE + WM_NOTIFY) return e.nCode == m.code;
  return true;
}

}  // namespace

// Searches from the most derived map towards the base, so a derived class's entry hides a base
// entry for the same message. A null `result` is allowed; the handler then writes to a scratch
// value.
BOOL CCmdTarget::DispatchMapped(const AkMsg& msg, LRESULT* result) {
  LRESULT scratch = 0;
  LRESULT* r = result ? result : &scratch;
  for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e) {
      if (!Matches(*e, msg)) continue;
      // The first entry that matches decides: an _EX handler's FALSE sends
      // the message on to the parent, not to a base class's entry. Only a
      // registered-message entry answers FALSE for a message not its own.
      const BOOL taken = e->pfn(this, msg, r);
      if (taken || e->nMessage != 0xC000) return taken;
    }
    if (!map->pfnGetBaseMap) break;
  }
  return FALSE;
}

// ---- Windows

IMPLEMENT_DYNCREATE(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

const CWnd CWnd::wndTop(HWND_TOP);
// These hold special values for SetWindowPos, not real windows. They are never entered in the
// handle map, so their destructor finds nothing to destroy.
const CWnd CWnd::wndBottom(HWND_BOTTOM);
const CWnd CWnd::wndTopMost(HWND_TOPMOST);
const CWnd CWnd::wndNoTopMost(HWND_NOTOPMOST);

CWnd::~CWnd() {
  // The second test matters for objects with static lifetime: the main thread's thread-local state
  // is destroyed before them, and State() may not be used then.
  if (!m_hWnd || !ak_detail::StateAlive()) return;
  auto& windows = State().windows;
  auto it = m_hWnd ? windows.find(m_hWnd) : windows.end();
  // Only the object the map names owns the window. A temporary object, or one merely constructed
  // from a handle, leaves it alone.
  if (it != windows.end() && it->second == this) {
    // The window outlives no object of it: it goes now, without this
    // object's handlers (they belong to a class already destroyed).
    HWND h = m_hWnd;
    if (m_pfnSuper) ::SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    // Erased before DestroyWindow, so that the messages sent during destruction can't be led back
    // to this half-destroyed object.
    windows.erase(it);
    m_hWnd = nullptr;
    ::DestroyWindow(h);
  }
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
  if (!hWnd) return nullptr;
  auto& windows = State().windows;
  auto it = windows.find(hWnd);
  return it == windows.end() ? nullptr : it->second;
}

// A bound object is preferred. Otherwise the result belongs to the thread's temporary objects, so
// callers must neither delete it nor keep it: ReleaseState frees those left at the thread's end.
CWnd* CWnd::FromHandle(HWND hWnd) {
  if (!hWnd) return nullptr;
  if (CWnd* w = FromHandlePermanent(hWnd)) return w;
  return static_cast<CWnd*>(ak_detail::TempObject(
      hWnd, RUNTIME_CLASS(CWnd),
      [](const void* h) -> CObject* { return new CWnd(static_cast<HWND>(const_cast<void*>(h))); },
      [](CObject* o) {
        // Cleared first so that ~CWnd returns at once and leaves the window to whoever owns it.
        static_cast<CWnd*>(o)->m_hWnd = nullptr;
        delete o;
      }));
}

// Keeps the pairing one to one: refused when the handle is null, when this object already has a
// window or when another object of the thread has this one. The window's procedure is not changed,
// so its messages do not reach the object.
BOOL CWnd::Attach(HWND hWndNew) {
  if (!hWndNew || m_hWnd || FromHandlePermanent(hWndNew)) return FALSE;
  State().windows[hWndNew] = this;
  m_hWnd = hWndNew;
  return TRUE;
}

// Removes the map entry only if it names this object, and returns null when there was no window.
// The window lives on with its present procedure; for a subclassed window UnsubclassWindow puts
// the earlier one back first.
HWND CWnd::Detach() {
  HWND h = m_hWnd;
  if (h) {
    auto& windows = State().windows;
    if (auto it = windows.find(h); it != windows.end() && it->second == this) windows.erase(it);
  }
  m_hWnd = nullptr;
  return h;
}

BOOL CWnd::SubclassWindow(HWND hWnd) {
  if (!::IsWindow(hWnd) || !Attach(hWnd)) return FALSE;
  // The object already has its handle and its place in the map here, so an override may use the
  // window. A procedure from another class is replaced only afterwards.
  PreSubclassWindow();
  auto old = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  // A window of the framework's own class already runs its procedure; its
  // earlier procedure is the default one.
  m_pfnSuper = old == &AfxWndProc ? ::DefWindowProcW : old;
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
  // A null parent or an unknown ID gives a null item, and so FALSE.
  HWND item = ::GetDlgItem(HwndOf(pParent), static_cast<int>(nID));
  return item && SubclassWindow(item);
}

// The procedure is restored while m_hWnd is still set, since Detach clears it. An object that was
// only attached has no m_pfnSuper, and its window's procedure stays untouched.
HWND CWnd::UnsubclassWindow() {
  if (m_pfnSuper) ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  m_pfnSuper = nullptr;
  return Detach();
}

// Supplies a class when the caller named none. CS_DBLCLKS is needed for the window to receive
// double-click messages. CreateEx passes on what is left in `cs`, so an override may change any
// field, and FALSE stops the creation before a window exists.
BOOL CWnd::PreCreateWindow(CREATESTRUCTW& cs) {
  if (!cs.lpszClass) cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW));
  return TRUE;
}

BOOL CWnd::Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                  UINT nID, void*) {
  return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect, pParentWnd, nID, nullptr);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                    CWnd* pParentWnd, UINT nID, LPVOID lpParam) {
  // Turns the rectangle into a position and a size: left 10, top 20, right 110, bottom 70 becomes
  // x 10, y 20, width 100, height 50. For a child window the menu argument carries the control's
  // ID.
  return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, HwndOf(pParentWnd),
                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)), lpParam);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, int x, int y,
                    int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam) {
  // An object holds one window at a time; a second creation is refused rather than losing the
  // first handle.
  if (m_hWnd) return FALSE;
  CREATESTRUCTW cs{};
  cs.dwExStyle = dwExStyle;
  cs.lpszClass = lpszClassName;
  cs.lpszName = lpszWindowName;
  cs.style = static_cast<LONG>(dwStyle);
  cs.x = x;
  cs.y = y;
  cs.cx = nWidth;
  cs.cy = nHeight;
  cs.hwndParent = hWndParent;
  cs.hMenu = nIDorHMenu;
  // The same instance as in AfxRegisterWndClass, because a window class is looked up by its name
  // together with its module.
  cs.hInstance = GetModuleHandleW(nullptr);
  cs.lpCreateParams = lpParam;
  if (!PreCreateWindow(cs)) return FALSE;
  // Set after PreCreateWindow, as close to the creation as possible: the next window this thread
  // creates is the one bound to the object.
  AfxHookWindowCreate(this);
  HWND h = ::CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y, cs.cx,
                             cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
  // Null means the object was picked up, so the window is bound. If the object is still waiting,
  // neither the hook nor AfxWndProc took it, and SubclassWindow below does the binding.
  const bool bound = AfxUnhookWindowCreate() == nullptr;
  if (!h) {
    if (bound) Detach();
    return FALSE;
  }
  // A class of another procedure: bound now that the window exists.
  if (!bound && !SubclassWindow(h)) {
    ::DestroyWindow(h);
    return FALSE;
  }
  return m_hWnd != nullptr;
}

BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  HWND h = m_hWnd;
  const bool bound = FromHandlePermanent(h) == this;
  const BOOL ok = ::DestroyWindow(h);
  // A bound object let go of its window at WM_NCDESTROY and may be gone
  // (PostNcDestroy); only one attached without subclassing lets go here.
  if (!bound) m_hWnd = nullptr;
  return ok;
}

// The assignment replaces whatever entry the handle had. `super` is stored before
// PreSubclassWindow, so an override that sends the window messages finds a procedure for Default
// to call.
void CWnd::BindCreated(HWND hWnd, WNDPROC super) {
  State().windows[hWnd] = this;
  m_hWnd = hWnd;
  m_pfnSuper = super;
  PreSubclassWindow();
}

// Runs once WM_NCDESTROY has been handled, even when its handler threw, since AfxWndProc calls it
// after its catch blocks.
void CWnd::FinishNcDestroy() {
  HWND h = m_hWnd;
  // Give the window back its earlier procedure if no one changed it since.
  if (m_pfnSuper && reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(h, GWLP_WNDPROC)) == &AfxWndProc)
    ::SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  m_pfnSuper = nullptr;
  Detach();
  // The end of the main window ends the thread's message loop.
  if (CWinThread* t = State().thread; t && t->m_pMainWnd == this) {
    // Cleared before the object can be deleted, so the thread keeps no pointer to a main window
    // that is gone.
    t->m_pMainWnd = nullptr;
    ::PostQuitMessage(0);
  }
  // Last, because an override may delete this object; nothing here may touch a member afterwards.
  PostNcDestroy();
}

// Binds the window the thread is creating to its object before the window's
// first message, so that objects of any class, the system's included, see
// WM_NCCREATE and WM_CREATE.
LRESULT CALLBACK AfxCbtFilterHook(int code, WPARAM wParam, LPARAM lParam) {
  auto& state = State();
  if (code == HCBT_CREATEWND && state.creating) {
    HWND h = reinterpret_cast<HWND>(wParam);
    CWnd* w = state.creating;
    // Cleared before binding, so that a window created from within PreSubclassWindow is not taken
    // for this one. The null also tells CreateEx that the binding is done.
    state.creating = nullptr;
    auto proc = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(h, GWLP_WNDPROC));
    if (proc == &AfxWndProc) {
      w->BindCreated(h, ::DefWindowProcW);
    } else {
      ::SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc));
      // A class with its own procedure, such as a system control, keeps it as m_pfnSuper, which is
      // where its unhandled messages go.
      w->BindCreated(h, proc);
    }
  }
  return ::CallNextHookEx(State().hook, code, wParam, lParam);
}

// If the hook can't be installed the object is still bound, only later: by AfxWndProc at the first
// message of a framework class, or by SubclassWindow in CreateEx for another class, which then
// misses the creation messages.
void AfxHookWindowCreate(CWnd* pWnd) {
  auto& state = State();
  // One hook per thread, kept for the thread's life: creations nest (a
  // window made in another's OnCreate) and each takes its object in turn.
  if (!state.hook) state.hook = ::SetWindowsHookExW(WH_CBT, &AfxCbtFilterHook, nullptr, ::GetCurrentThreadId());
  state.creating = pWnd;
}

// Returns the object still waiting, or null if it has been bound. Clearing the slot keeps a failed
// creation from binding the thread's next window to the wrong object.
CWnd* AfxUnhookWindowCreate() {
  CWnd* w = State().creating;
  State().creating = nullptr;
  return w;
}

LPCWSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor, HBRUSH hbrBackground, HICON hIcon) {
  static thread_local std::vector<std::u16string> names;
  CString name;
  // The name is built from the arguments, so equal arguments find the same class; with style 8 it
  // begins "Afx:8:".
  name.Format(u"Afx:%x:%p:%p:%p", nClassStyle, static_cast<void*>(hCursor), static_cast<void*>(hbrBackground),
              static_cast<void*>(hIcon));
  for (const auto& n : names)
    if (n == name.GetString()) return n.c_str();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  // The list of names is the thread's, but classes belong to the process: another thread may have
  // registered this one already, and then only the name is noted here.
  if (!::GetClassInfoExW(instance, name, &wc)) {
    wc = {};
    wc.cbSize = sizeof wc;
    wc.style = nClassStyle;
    wc.lpfnWndProc = &AfxWndProc;
    wc.hInstance = instance;
    wc.hCursor = hCursor;
    wc.hbrBackground = hbrBackground;
    wc.hIcon = hIcon;
    wc.lpszClassName = name;
    if (!::RegisterClassExW(&wc)) AfxThrowResourceException();
  }
  names.emplace_back(name.GetString());
  return names.back().c_str();
}

// ---- The window procedure

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto& state = State();
  CWnd* w = CWnd::FromHandlePermanent(hWnd);
  if (!w && state.creating) {
    // The first message of a window of the framework's class being created.
    w = state.creating;
    state.creating = nullptr;
    w->BindCreated(hWnd, ::DefWindowProcW);
  }
  // A window with no object on this thread, for instance after Detach, gets the system's default
  // handling.
  if (!w) return ::DefWindowProcW(hWnd, message, wParam, lParam);
  // Handlers nest, as when one sends another message. Putting the outer message back afterwards
  // lets the outer handler's call to Default pass on its own message, not the inner one.
  const MSG saved = state.current;
  state.current = MSG{hWnd, message, wParam, lParam, 0, {}};
  LRESULT r = 0;
  // An exception must not pass through the system code that called this procedure. It is reported,
  // and the message answers 0, the value `r` still has.
  try {
    r = w->WindowProc(message, wParam, lParam);
  } catch (CException* e) {
    WCHAR text[256] = {};
    e->GetErrorMessage(text, 256);
    qvplat::ReportEscapedException("AfxWndProc", CStringA(text).GetString());
    // The exception was thrown as a pointer, so the catcher has to release it.
    e->Delete();
  } catch (const std::exception& e) {
    qvplat::ReportEscapedException("AfxWndProc", e.what());
  } catch (...) {
    qvplat::ReportEscapedException("AfxWndProc", nullptr);
  }
  State().current = saved;
  // The handler may have detached or deleted the object, so the map is asked again; `w` is only
  // compared here and used only if it is still bound.
  if (message == WM_NCDESTROY && CWnd::FromHandlePermanent(hWnd) == w) w->FinishNcDestroy();
  return r;
}

const MSG* CWnd::GetCurrentMessage() {
  // The time and the pointer's place are those of the thread's last
  // message taken from its queue, filled in when asked for.
  MSG& m = State().current;
  m.time = static_cast<DWORD>(::GetMessageTime());
  const DWORD pos = ::GetMessagePos();
  // The casts keep the sign: on a monitor left of the primary one a low word of 0xFFF6 means -10,
  // not 65526.
  m.pt = POINT{static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))};
  return &m;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT r = 0;
  if (!OnWndMsg(message, wParam, lParam, &r)) r = DefWindowProc(message, wParam, lParam);
  return r;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // CallWindowProcW is needed rather than a direct call, because the value the system returns for
  // a window's procedure may be a special handle and not a function address.
  if (m_pfnSuper) return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
  return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

// Uses the message as it arrived, so changes a handler made to its own parameters have no effect.
// It makes sense only while AfxWndProc is handling a message, since that is what sets the current
// one.
LRESULT CWnd::Default() {
  const MSG& m = State().current;
  return DefWindowProc(m.message, m.wParam, m.lParam);
}

namespace {

// The control a notification to its parent comes from, or null.
HWND NotifyingChild(HWND parent, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DRAWITEM: {
      auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      // For a menu item hwndItem holds a menu handle, not a window, so there is no control to
      // reflect to.
      return d && d->CtlType != ODT_MENU ? d->hwndItem : nullptr;
    }
    case WM_MEASUREITEM: {
      auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      // This message names its control only by ID, so the window has to be looked up.
      return m && m->CtlType != ODT_MENU ? ::GetDlgItem(parent, static_cast<int>(m->CtlID)) : nullptr;
    }
    case WM_COMPAREITEM: {
      auto* c = reinterpret_cast<COMPAREITEMSTRUCT*>(lParam);
      return c ? c->hwndItem : nullptr;
    }
    case WM_DELETEITEM: {
      auto* d = reinterpret_cast<DELETEITEMSTRUCT*>(lParam);
      return d ? d->hwndItem : nullptr;
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
      // Null when the scroll bar is the window's own; the parent then handles the message itself.
      return reinterpret_cast<HWND>(lParam);
    default:
      if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) return reinterpret_cast<HWND>(lParam);
      (void)wParam;
      return nullptr;
  }
}

}  // namespace

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  LRESULT r = 0;
  if (message == WM_COMMAND) {
    if (!OnCommand(wParam, lParam)) return FALSE;
    *pResult = 1;
    return TRUE;
  }
  if (message == WM_NOTIFY) {
    auto* h = reinterpret_cast<NMHDR*>(lParam);
    if (!h || !OnNotify(wParam, lParam, &r)) return FALSE;
    *pResult = r;
    return TRUE;
  }
  // The control is offered its notification first, and the parent's message map sees it only if
  // the control has no object here or declines.
  if (HWND child = NotifyingChild(m_hWnd, message, wParam, lParam); child && child != m_hWnd) {
    if (ReflectLastMsg(child, &r)) {
      *pResult = r;
      return TRUE;
    }
  }
  AkMsg m{message, wParam, lParam, 0, 0};
  // The separate colour messages become one WM_CTLCOLOR whose code tells the kind of control:
  // WM_CTLCOLORSTATIC, 0x0138, less WM_CTLCOLORMSGBOX, 0x0132, gives 6.
  if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
    m.message = WM_CTLCOLOR;
    m.code = message - WM_CTLCOLORMSGBOX;
  }
  if (!DispatchMapped(m, &r)) return FALSE;
  *pResult = r;
  return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  // The low word is the ID and the high word the code: wParam 0x03000065 is ID 101 with code
  // 0x0300. Menu commands have no control handle, so they skip the reflection.
  const UINT id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  HWND control = reinterpret_cast<HWND>(lParam);
  if (control && control != m_hWnd && ReflectLastMsg(control)) return TRUE;
  const AkMsg m{WM_COMMAND, wParam, lParam, id, code};
  // The whole message goes along as pExtra, so the handler also gets lParam, which the ID and code
  // alone would lose.
  return OnCmdMsg(id, static_cast<int>(code), const_cast<AkMsg*>(&m), nullptr);
}

BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  // Used without a null test: OnWndMsg has already turned away a null header, and any other caller
  // must do the same.
  auto* h = reinterpret_cast<NMHDR*>(lParam);
  if (h->hwndFrom && h->hwndFrom != m_hWnd && ReflectLastMsg(h->hwndFrom, pResult)) return TRUE;
  const AkMsg m{WM_NOTIFY, wParam, lParam, static_cast<UINT>(h->idFrom), h->code};
  return DispatchMapped(m, pResult);
}

// Reflects the thread's current message, so it may be called only while the parent is handling the
// notification. Only a bound child can take it; a temporary object has no handlers of its own.
BOOL CWnd::ReflectLastMsg(HWND hWndChild, LRESULT* pResult) {
  CWnd* child = FromHandlePermanent(hWndChild);
  if (!child) return FALSE;
  const MSG& m = State().current;
  LRESULT scratch = 0;
  return child->OnChildNotify(m.message, m.wParam, m.lParam, pResult ? pResult : &scratch);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  return ReflectChildNotify(message, wParam, lParam, pResult);
}

BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  // The added base keeps reflected messages apart from the control's own: a WM_HSCROLL it sent to
  // its parent does not run its handler for its own WM_HSCROLL.
  AkMsg m{WM_REFLECT_BASE + message, wParam, lParam, 0, 0};
  if (message == WM_COMMAND) {
    m.code = HIWORD(wParam);
    m.id = LOWORD(wParam);
  } else if (message == WM_NOTIFY) {
    auto* h = reinterpret_cast<NMHDR*>(lParam);
    m.code = h->code;
    m.id = static_cast<UINT>(h->idFrom);
  } else if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
    m.message = WM_REFLECT_BASE + WM_CTLCOLOR;
    m.code = message - WM_CTLCOLORMSGBOX;
  }
  return DispatchMapped(m, pResult);
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

BOOL CWnd::WalkPreTranslateTree(HWND hWndStop, MSG* pMsg) {
  if (!hWndStop && pMsg->hwnd) hWndStop = ::GetAncestor(pMsg->hwnd, GA_ROOT);
  for (HWND h = pMsg->hwnd; h; h = ::GetParent(h)) {
    if (CWnd* w = FromHandlePermanent(h); w && w->PreTranslateMessage(pMsg)) return TRUE;
    // The stop is needed because GetParent returns the owner of an owned top-level window; without
    // it a dialog's keys would also be offered to the window that owns the dialog.
    if (h == hWndStop) break;
  }
  return FALSE;
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL bDeep, BOOL bOnlyPerm) const {
  for (HWND c = ::GetTopWindow(m_hWnd); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
    // With bOnlyPerm an unbound child is skipped, yet its own children are still visited when
    // bDeep is set.
    if (!bOnlyPerm || FromHandlePermanent(c)) ::SendMessageW(c, message, wParam, lParam);
    if (bDeep && ::GetTopWindow(c)) FromHandle(c)->SendMessageToDescendants(message, wParam, lParam, bDeep, bOnlyPerm);
  }
}

int CWnd::RunModalLoop(DWORD) {
  MSG msg{};
  // m_bContinueModal must be TRUE before the call; with its initial FALSE the loop returns at
  // once, giving -1 if no result was set.
  while (ContinueModal()) {
    while (!::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      AfxDeleteTempObjects();
      // Asked again before waiting, because PeekMessageW also delivers sent messages, and one of
      // their handlers may have ended the loop.
      if (!ContinueModal()) return m_nModalResult;
      ::WaitMessage();
    }
    if (!::GetMessageW(&msg, nullptr, 0, 0)) {
      // A quit request ends the loop and goes on to the loop outside.
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      m_bContinueModal = FALSE;
      break;
    }
    if (!AfxPreTranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  return m_nModalResult;
}

// Only marks the end; RunModalLoop returns when it next asks ContinueModal, and the window is not
// destroyed here.
void CWnd::EndModalLoop(int nResult) {
  m_nModalResult = nResult;
  m_bContinueModal = FALSE;
  ::PostMessageW(m_hWnd, WM_NULL, 0, 0);  // wakes the loop
}

BOOL CWnd::ModifyStyle(HWND hWnd, DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
  const DWORD style = static_cast<DWORD>(::GetWindowLongW(hWnd, GWL_STYLE));
  // Removal comes first, so a bit in both masks ends up set: style 0x50, removing 0x10 and adding
  // 0x20, gives 0x60. FALSE means nothing needed changing.
  const DWORD next = (style & ~dwRemove) | dwAdd;
  if (style == next) return FALSE;
  ::SetWindowLongW(hWnd, GWL_STYLE, static_cast<LONG>(next));
  // The added flags hold size, place, order and activation still, so the call just applies what
  // nFlags asks for, such as SWP_FRAMECHANGED to redraw the frame.
  if (nFlags) ::SetWindowPos(hWnd, nullptr, 0, 0, 0, 0, nFlags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}

BOOL CWnd::ModifyStyleEx(HWND hWnd, DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
  const DWORD style = static_cast<DWORD>(::GetWindowLongW(hWnd, GWL_EXSTYLE));
  const DWORD next = (style & ~dwRemove) | dwAdd;
  if (style == next) return FALSE;
  ::SetWindowLongW(hWnd, GWL_EXSTYLE, static_cast<LONG>(next));
  if (nFlags) ::SetWindowPos(hWnd, nullptr, 0, 0, 0, 0, nFlags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}

// Searches depth first: a match nested in an earlier child is found before a later direct child
// with the same ID. Without bOnlyPerm the result may be a temporary object.
CWnd* CWnd::GetDescendantWindow(int nID, BOOL bOnlyPerm) const {
  for (HWND c = ::GetTopWindow(m_hWnd); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
    if (::GetDlgCtrlID(c) == nID && (!bOnlyPerm || FromHandlePermanent(c))) return FromHandle(c);
    if (CWnd* d = FromHandle(c)->GetDescendantWindow(nID, bOnlyPerm)) return d;
  }
  return nullptr;
}

void CWnd::GetWindowText(CString& text) const {
  // The length leaves out the terminating null, hence n + 1 below. It may also exceed the text
  // actually copied, so it is not used as the final length.
  const int n = ::GetWindowTextLengthW(m_hWnd);
  ::GetWindowTextW(m_hWnd, text.GetBuffer(n + 1), n + 1);
  text.ReleaseBuffer();
}

int CWnd::GetDlgItemText(int nID, CString& text) const {
  // Emptied first, so a missing control gives an empty text and 0 instead of the caller's old
  // contents.
  text.Empty();
  if (HWND item = ::GetDlgItem(m_hWnd, nID)) FromHandle(item)->GetWindowText(text);
  return text.GetLength();
}

int CWnd::GetCheckedRadioButton(int first, int last) const {
  for (int id = first; id <= last; ++id)
    if (::IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED) return id;
  // No button in the range is checked, so 0 should not be used as a button's ID.
  return 0;
}

void CWnd::CenterWindow(CWnd* pAlternateOwner) {
  HWND center = HwndOf(pAlternateOwner);
  const bool child = (GetStyle() & WS_CHILD) != 0;
  if (!center) center = child ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER);
  RECT area{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  RECT around = area;
  // A child is placed in its parent's client coordinates, so the client rectangle, which starts at
  // 0,0, replaces the screen. A top-level window uses its owner's screen rectangle, or the whole
  // screen if the owner is hidden or minimized.
  if (child) {
    ::GetClientRect(center, &around);
    area = around;
  } else if (center && ::IsWindowVisible(center) && !::IsIconic(center)) {
    ::GetWindowRect(center, &around);
  }
  RECT me{};
  ::GetWindowRect(m_hWnd, &me);
  const int w = me.right - me.left, h = me.bottom - me.top;
  // The middle of the area less half the window: between 100 and 500 a window 200 wide gets x =
  // (600 - 200) / 2 = 200.
  int x = (around.left + around.right - w) / 2;
  int y = (around.top + around.bottom - h) / 2;
  if (!child) {
    // A top-level window stays on the screen.
    if (x + w > area.right) x = area.right - w;
    if (y + h > area.bottom) y = area.bottom - h;
    // Left and top are corrected last so that they win when the window is larger than the screen:
    // 2000 wide on 1920 gives x = -80 above, then 0 here, which keeps the title bar's start
    // visible.
    if (x < area.left) x = area.left;
    if (y < area.top) y = area.top;
  }
  ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CWnd::GetScrollInfo(int nBar, LPSCROLLINFO info, UINT nMask) {
  // Size and mask are filled in here, so the caller may pass an uninitialised structure; whatever
  // it had in these two fields is overwritten.
  info->cbSize = sizeof(SCROLLINFO);
  info->fMask = nMask;
  return ::GetScrollInfo(m_hWnd, nBar, info);
}

void CWnd::SetScrollRange(int nBar, int nMin, int nMax, BOOL bRedraw) {
  ::SetScrollRange(m_hWnd, nBar, nMin, nMax, bRedraw);
}

void CWnd::GetScrollRange(int nBar, LPINT lpMin, LPINT lpMax) const {
  ::GetScrollRange(m_hWnd, nBar, lpMin, lpMax);
}
