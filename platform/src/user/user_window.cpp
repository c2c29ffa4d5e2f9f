// Windows and window classes: creation and destruction with Windows'
// messages in Windows' order, the parent/child/owner tree, styles, window
// longs and properties, text, geometry and z-order, visibility, enabling,
// focus, activation and capture.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/caret.h"
#include "internal/wait.h"
#include "internal/window.h"
#include "win/hooks.h"
#include "kernel/modules.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "user/classes.h"
#include "user/foreground.h"

namespace qvplat::user {

// The mutex is recursive because helpers that take it call each other: FreeWindow holds it while
// it calls Find, and WindowScreenRect and ClientOrigin lock again at each level they climb. It is
// allocated once and left undeleted, so it still exists for code that runs while the process shuts
// down. CalcClient and SendSizeMove show the pattern to follow: copy under the lock, let go, then
// Send, since a window procedure may run any code.
std::recursive_mutex& Lock() {
  static auto* m = new std::recursive_mutex;
  return *m;
}

namespace {

// Holds a reference to each live window of this process. A caller that got a shared_ptr from Find
// keeps the object itself alive, yet the window may leave this table meanwhile. That is why code
// calls Find again after each message that could destroy the window, rather than trusting its
// pointer.
std::unordered_map<HWND, std::shared_ptr<Window>>& Windows() {
  static auto* m = new std::unordered_map<HWND, std::shared_ptr<Window>>;
  return *m;
}
// Has to stay in step with the windows' parent fields: a handle is either here or in its parent's
// children list. CreateWindowExW, SetParent and FreeWindow make the moves between the two.
std::vector<HWND>& TopOrder() {  // this process's top-level windows, top first
  static auto* v = new std::vector<HWND>;
  return *v;
}
// Kept in order of registration, which matters to FindClass: among several usable classes of other
// modules, the earliest one wins.
std::vector<std::shared_ptr<WindowClass>>& Classes() {
  static auto* v = new std::vector<std::shared_ptr<WindowClass>>;
  return *v;
}
// The next class atom to hand out, so the first is 0xC000 and the one after it 0xC001. System
// classes registered with a fixed atom do not use one up.
ATOM& NextAtom() {
  static ATOM a = 0xC000;
  return a;
}
// One value for the whole process, unlike the focus, active window and capture, which belong to
// each thread's Input(). SetActiveWindow sets it and FreeWindow clears it.
HWND& Foreground() {
  static HWND h = nullptr;
  return h;
}

// Windows lets a name parameter carry a 16-bit number instead of a pointer. For example, 32770
// cast to LPCWSTR counts as an atom, and must not be dereferenced as a string. Null is neither an
// atom nor a name.
bool IsAtomName(LPCWSTR name) { return name && reinterpret_cast<uintptr_t>(name) <= 0xFFFF; }

// Looks a class up by atom or by name without regard to case. With anyInstance false, another
// module's class is found only if it is a system or CS_GLOBALCLASS one; with it true, any match
// will do as a last choice. Returns null without setting an error, so callers choose their own.
std::shared_ptr<WindowClass> FindClass(LPCWSTR name, HINSTANCE instance, bool anyInstance) {
  if (!name) return nullptr;
  // This must come before the lock. Registration runs inside a call_once and takes Lock() itself,
  // so a thread that waited here with the lock held would block the thread that is registering.
  EnsureSystemClasses();
  std::lock_guard guard(Lock());
  std::shared_ptr<WindowClass> best;
  for (auto& c : Classes()) {
    bool match = IsAtomName(name) ? c->atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(name))
                                  : EqualNoCase(c->name, name);
    if (!match) continue;
    // A class of the module itself first, then a global or system class.
    if (c->instance == instance && !c->system) return c;
    // The first fallback found is kept, and the search goes on, since a class of the module itself
    // may still follow later in the list.
    if (anyInstance || c->system || (c->style & CS_GLOBALCLASS)) best = best ? best : c;
  }
  return best;
}

// The non-client borders of a window of these styles: left, top, right, bottom.
RECT Insets(DWORD style, DWORD exStyle, bool withScrollBars) {
  // The frame kinds exclude each other, the widest style being tested first, while the client and
  // static edges add to whichever was chosen. All four sides start out equal; the caption and
  // scroll bars then widen single sides.
  int b = 0;
  if (style & WS_THICKFRAME)
    b = GetSystemMetrics(SM_CXFRAME);
  else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
    b = GetSystemMetrics(SM_CXDLGFRAME);
  else if (style & WS_BORDER)
    b = GetSystemMetrics(SM_CXBORDER);
  if (exStyle & WS_EX_CLIENTEDGE) b += GetSystemMetrics(SM_CXEDGE);
  if (exStyle & WS_EX_STATICEDGE) b += GetSystemMetrics(SM_CXBORDER);
  RECT r{b, b, b, b};
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME together, so both must be compared. A plain
  // bit test would give a window with only a thin border a caption.
  if ((style & WS_CAPTION) == WS_CAPTION)
    r.top += (exStyle & WS_EX_TOOLWINDOW) ? GetSystemMetrics(SM_CYSMCAPTION) : GetSystemMetrics(SM_CYCAPTION);
  if (withScrollBars) {
    if (style & WS_VSCROLL) r.right += GetSystemMetrics(SM_CXVSCROLL);
    if (style & WS_HSCROLL) r.bottom += GetSystemMetrics(SM_CYHSCROLL);
  }
  return r;
}

// The last step of a window's life: takes the handle out of every list and out of the input state
// that may still name it. It must run on the window's own thread, because Input() is the calling
// thread's state. An unknown handle is ignored, so a second call does no harm.
void FreeWindow(HWND hwnd) {
  std::shared_ptr<Window> w;
  {
    std::lock_guard guard(Lock());
    auto it = Windows().find(hwnd);
    if (it == Windows().end()) return;
    // Keeps the object alive past the erase below, since its parent, class and handle are still
    // needed.
    w = it->second;
    Windows().erase(it);
    auto& top = TopOrder();
    top.erase(std::remove(top.begin(), top.end(), hwnd), top.end());
    if (w->parent)
      if (auto p = Find(w->parent)) p->children.erase(std::remove(p->children.begin(), p->children.end(), hwnd), p->children.end());
    GeometryChanged();
    // UnregisterClassW refuses to remove a class while this count is above zero, so each ++ in
    // CreateWindowExW needs exactly this one decrement.
    if (w->cls) --w->cls->windows;
    ThreadInput& in = Input();
    if (in.focus == hwnd) in.focus = nullptr;
    if (in.active == hwnd) in.active = nullptr;
    if (in.capture == hwnd) in.capture = nullptr;
    if (Foreground() == hwnd) Foreground() = nullptr;
  }
  // The handle is given back only after this process's table has dropped it, and with the lock
  // released.
  shared::Release(hwnd);
  if (!w->parent) ForgetDisplayWindow(hwnd);
}

// Tells a new window its first size and position. WM_SIZE carries the client size, or 0 when
// minimised. WM_MOVE carries the client area's corner, not the window's: a window at left 26 whose
// client area starts 4 further in reports 30.
void SendSizeMove(HWND hwnd) {
  auto w = Find(hwnd);
  if (!w) return;
  RECT client, rect;
  {
    std::lock_guard guard(Lock());
    client = w->client;
    rect = w->rect;
  }
  const int cw = client.right - client.left, ch = client.bottom - client.top;
  Send(hwnd, WM_SIZE, w->minimized ? SIZE_MINIMIZED : w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
       w->minimized ? 0 : MAKELPARAM(cw, ch));
  Send(hwnd, WM_MOVE, 0, MAKELPARAM(rect.left + client.left, rect.top + client.top));
}

// Works out the client area through WM_NCCALCSIZE.
void CalcClient(HWND hwnd) {
  auto w = Find(hwnd);
  if (!w) return;
  NCCALCSIZE_PARAMS params{};
  {
    std::lock_guard guard(Lock());
    params.rgrc[0] = w->rect;
  }
  // With wParam FALSE the message takes the window rectangle and gives back the client rectangle
  // in the same coordinates. The original is kept because the answer overwrites it.
  RECT before = params.rgrc[0];
  Send(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&params.rgrc[0]));
  std::lock_guard guard(Lock());
  RECT c = params.rgrc[0];
  // A procedure may answer with a rectangle turned inside out, for instance for a window smaller
  // than its frame. Clamping makes that an empty client area instead of a negative width.
  c.right = std::max(c.right, c.left);
  c.bottom = std::max(c.bottom, c.top);
  // Stored relative to the window's own corner, so moving the window leaves it valid. With a
  // window at {100, 100, 300, 200} and an answer of {104, 130, 296, 196}, this stores {4, 30, 196,
  // 96}.
  w->client = {c.left - before.left, c.top - before.top, c.right - before.left, c.bottom - before.top};
  GeometryChanged();
}

// Gives a window without WS_CHILD an image of its window size; a WS_CHILD window is left alone. If
// the size is unchanged the image stays, so calling this after every SetWindowPos costs little.
void ResizeSurface(Window& w) {
  if (w.style & WS_CHILD) return;
  // At least one pixel each way, so a window of zero width or height still has an image.
  const int width = std::max<int>(1, w.rect.right - w.rect.left), height = std::max<int>(1, w.rect.bottom - w.rect.top);
  if (w.surface && w.surface->width() == width && w.surface->height() == height) return;
  auto image = std::make_unique<raster::Image>(width, height, raster::PixelFromColor(GetSysColor(COLOR_3DFACE)));
  if (w.surface) {  // keep what was drawn
    raster::Surface from = w.surface->View(), to = image->View();
    // Only the overlap is copied, from the top left corner. Going from 640x480 to 800x400 copies
    // 400 rows of 640 pixels, and the 160 new columns keep the face colour the image was filled
    // with.
    for (int y = 0; y < std::min(from.height, to.height); ++y)
      std::copy_n(from.Row(y), std::min(from.width, to.width), to.Row(y));
  }
  w.surface = std::move(image);
}

bool Visible(const Window& w) { return (w.style & WS_VISIBLE) != 0; }

// Whether the window and all its ancestors are visible (lock held).
bool ReallyVisible(HWND hwnd) {
  for (auto w = Find(hwnd); w; w = w->parent ? Find(w->parent) : nullptr)
    if (!Visible(*w)) return false;
  // An unknown handle also ends up here, because the loop never runs for it. IsWindowVisible
  // therefore checks that the window is this process's own before it asks.
  return true;
}

void DestroyTree(HWND hwnd);

}  // namespace

// Finds a window of this process only, and leaves the last error alone for null and unknown
// handles. Callers use the miss to go on to the machine's table with shared::Lookup.
std::shared_ptr<Window> Find(HWND hwnd) {
  if (!hwnd) return nullptr;
  std::lock_guard guard(Lock());
  auto it = Windows().find(hwnd);
  return it == Windows().end() ? nullptr : it->second;
}

// Like Find, but for callers that accept only this process's windows and report a miss as an
// invalid handle.
std::shared_ptr<Window> Get(HWND hwnd) {
  auto w = Find(hwnd);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// Returns a copy on purpose: callers loop over it while calling procedures that may create,
// destroy or reorder windows.
std::vector<HWND> TopLevelWindows() {
  std::lock_guard guard(Lock());
  return TopOrder();
}

// Children are included as well as top-level windows, and the order is that of the hash table, so
// it says nothing about z-order.
std::vector<HWND> ThreadWindows(DWORD tid) {
  std::lock_guard guard(Lock());
  std::vector<HWND> out;
  for (auto& [h, w] : Windows())
    if (w->tid == tid) out.push_back(h);
  return out;
}

// A child's rect counts from its parent's client area, so this and ClientOrigin call each other up
// to the top-level window. With a parent at {100, 50} whose client area starts at {4, 30}, a child
// at {10, 10, 60, 30} is at {114, 90, 164, 110} on the screen. One lock covers the whole climb, so
// all levels are read in the same state.
RECT WindowScreenRect(const Window& w) {
  std::lock_guard guard(Lock());
  RECT r = w.rect;
  if (w.parent)
    if (auto p = Find(w.parent)) {
      POINT o = ClientOrigin(*p);
      OffsetRect(&r, o.x, o.y);
    }
  return r;
}

POINT ClientOrigin(const Window& w) {
  std::lock_guard guard(Lock());
  RECT r = WindowScreenRect(w);
  return {r.left + w.client.left, r.top + w.client.top};
}

// Climbs parents only, not owners; GetAncestor does the latter for GA_ROOTOWNER. A handle this
// process does not know comes back unchanged.
HWND TopLevelOf(HWND hwnd) {
  std::lock_guard guard(Lock());
  HWND h = hwnd;
  for (auto w = Find(h); w && w->parent; w = Find(h)) h = w->parent;
  return h;
}

// An unknown handle gives 0, which reads as a window with no style bits set, hence neither visible
// nor disabled.
DWORD StyleOf(HWND hwnd) {
  auto w = Find(hwnd);
  if (!w) return 0;
  std::lock_guard guard(Lock());
  return w->style;
}

// Adds a class straight to the table, without the checks of RegisterClassExW. It cannot go through
// that function, which calls EnsureSystemClasses and would re-enter the call_once this runs in.
// Forcing CS_GLOBALCLASS and the system flag makes the class findable from any module. An atom of
// 0 asks for the next free one.
void RegisterSystemClass(const char16_t* name, WNDPROC proc, UINT style, int extra, HBRUSH background, LPCWSTR cursor,
                         ATOM atom) {
  auto c = std::make_shared<WindowClass>();
  c->name = name;
  c->proc = proc;
  c->style = style | CS_GLOBALCLASS;
  c->wndExtra = extra;
  c->background = background;
  c->cursor = LoadCursorW(nullptr, cursor);
  c->system = true;
  c->atom = atom ? atom : NextAtom()++;
  std::lock_guard guard(Lock());
  Classes().push_back(c);
}

namespace {
// Collects class sets that are offered before the system classes exist. Only the pointer and count
// are stored, so the array given to AddSystemClasses has to outlive the first call of
// EnsureSystemClasses.
struct AddedClasses {
  std::mutex lock;
  std::vector<std::pair<const SystemClass*, size_t>> sets;
  bool registered = false;  // EnsureSystemClasses has run
};
// Built on first use, so it works even when it is reached from another file's static initialiser,
// where the order of construction is not fixed.
AddedClasses& Added() {
  static AddedClasses added;
  return added;
}
void RegisterAdded(const SystemClass* classes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const SystemClass& c = classes[i];
    RegisterSystemClass(c.name, c.proc, c.style, c.wndExtra, nullptr, c.cursor, 0);
  }
}
}  // namespace

// Before EnsureSystemClasses has run, the set is only queued; afterwards it is registered at once.
// The flag and the queue are checked under one lock, so a set cannot fall between the two cases.
bool AddSystemClasses(const SystemClass* classes, size_t count) {
  AddedClasses& added = Added();
  std::unique_lock guard(added.lock);
  if (!added.registered) {
    added.sets.emplace_back(classes, count);
    return true;
  }
  guard.unlock();
  RegisterAdded(classes, count);
  return true;
}

// Cheap to call before every class lookup, since the work is done once and later calls return.
// Concurrent first callers wait until the table is complete. Nothing inside may look up a class by
// FindClass, which would come back here and wait for itself.
void EnsureSystemClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Windows lets a class background be a system colour index plus one in place of a real brush.
    // The one is added so that colour 0 can be told from a null brush.
    HBRUSH face = reinterpret_cast<HBRUSH>(static_cast<LONG_PTR>(COLOR_3DFACE + 1));
    HBRUSH window = reinterpret_cast<HBRUSH>(static_cast<LONG_PTR>(COLOR_WINDOW + 1));
    RegisterSystemClass(u"Button", ButtonProc, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, 0, nullptr, IDC_ARROW, 0);
    RegisterSystemClass(u"Static", StaticProc, CS_DBLCLKS | CS_PARENTDC, 0, nullptr, IDC_ARROW, 0);
    RegisterSystemClass(u"Edit", EditProc, CS_DBLCLKS | CS_PARENTDC, 0, nullptr, IDC_IBEAM, 0);
    RegisterSystemClass(u"ListBox", ListBoxProc, CS_DBLCLKS | CS_PARENTDC, 0, nullptr, IDC_ARROW, 0);
    RegisterSystemClass(u"ComboBox", ComboBoxProc, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, 0, nullptr,
                        IDC_ARROW, 0);
    RegisterSystemClass(u"ComboLBox", ListBoxProc, CS_DBLCLKS | CS_SAVEBITS, 0, window, IDC_ARROW, 0);
    RegisterSystemClass(u"ScrollBar", ScrollBarProc, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, 0, nullptr,
                        IDC_ARROW, 0);
    {
      AddedClasses& added = Added();
      std::lock_guard guard(added.lock);
      // Registering the queue and raising the flag happen under the same lock, so a set added by
      // another thread at this moment is either in this loop or registered directly by
      // AddSystemClasses.
      for (auto& [classes, count] : added.sets) RegisterAdded(classes, count);
      added.registered = true;
    }
    // The menu and dialog classes have fixed numeric names on Windows, so their atoms are given
    // rather than counted. Callers can then name them by number, and FindClass matches the atom.
    RegisterSystemClass(u"#32768", MenuPopupProc, CS_SAVEBITS | CS_DBLCLKS, sizeof(void*), nullptr, IDC_ARROW,
                        32768);
    RegisterSystemClass(u"#32770", DialogClassProc, CS_DBLCLKS | CS_SAVEBITS, DLGWINDOWEXTRA, face, IDC_ARROW, 32770);
  });
}

namespace {

// Takes a window and its children apart; DestroyWindow has already dealt with owned windows, focus
// and capture. For a parent P with a child C the order is: WM_DESTROY to P, WM_DESTROY to C,
// WM_NCDESTROY to C, C freed, WM_NCDESTROY to P, P freed.
void DestroyTree(HWND hwnd) {
  // WM_DESTROY to the window first, then its children, and WM_NCDESTROY last.
  Send(hwnd, WM_DESTROY, 0, 0);
  caret::WindowGoing(hwnd);
  std::vector<HWND> children;
  if (auto w = Find(hwnd)) {
    std::lock_guard guard(Lock());
    // Copied because each child removes itself from this very list when it is freed. The copy may
    // hold handles that a handler has destroyed meanwhile, so each is looked up again.
    children = w->children;
  }
  for (HWND c : children)
    if (auto cw = Find(c)) {
      // Makes a DestroyWindow call from the child's own WM_DESTROY handler return at once instead
      // of starting a second teardown.
      cw->destroying = true;
      DestroyTree(c);
    }
  // Timers and queued messages are dropped while the handle still names this window, before it can
  // be given out again.
  KillWindowTimers(hwnd);
  if (auto w = Find(hwnd)) PurgeMessages(hwnd, w->tid);
  Send(hwnd, WM_NCDESTROY, 0, 0);
  // A top-level window's menu goes with it (a child's "menu" is its id).
  HMENU menu = nullptr;
  if (auto w = Find(hwnd)) {
    std::lock_guard guard(Lock());
    if (!(w->style & WS_CHILD)) menu = w->menu;
    // Cleared before the menu is destroyed, so the window does not go on holding a dead menu
    // handle. The calls that destroy it run outside the lock.
    w->menu = nullptr;
  }
  if (menu) DestroyMenu(menu);
  DropSystemMenu(hwnd);
  // Must be last: after this, Find fails and the window can no longer be sent anything.
  FreeWindow(hwnd);
}

}  // namespace

}  // namespace qvplat::user

using namespace qvplat;
using namespace qvplat::user;

extern "C" {

// ---- Classes
ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* wc) {
  // Refuses negative or oversized extra bytes and names that are empty or longer than 255
  // characters. The string tests are skipped for an atom, whose value is not an address that can
  // be read.
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXW) || !wc->lpszClassName || wc->cbClsExtra < 0 || wc->cbWndExtra < 0 ||
      wc->cbClsExtra > 40000 || wc->cbWndExtra > 40000 ||
      (!IsAtomName(wc->lpszClassName) && (wc->lpszClassName[0] == 0 || WLen(wc->lpszClassName) > 255))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  EnsureSystemClasses();
  std::lock_guard guard(Lock());
  // System classes are passed over, so a module may register its own "Button"; FindClass then
  // prefers that one for the module, while others keep the system's. A class conflicts with one of
  // the same module or with a global one.
  for (auto& c : Classes())
    if (!c->system && EqualNoCase(c->name, wc->lpszClassName) && (c->instance == wc->hInstance || (c->style & CS_GLOBALCLASS))) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
  auto c = std::make_shared<WindowClass>();
  c->name = IsAtomName(wc->lpszClassName) ? u"#" + FromUtf8(std::to_string(reinterpret_cast<uintptr_t>(wc->lpszClassName)))
                                          : std::u16string(wc->lpszClassName);
  c->style = wc->style;
  c->proc = wc->lpfnWndProc;
  c->clsExtra = wc->cbClsExtra;
  c->wndExtra = wc->cbWndExtra;
  // The extra bytes start as zeros, and are shared by all windows of the class through
  // GetClassLongPtrW and SetClassLongPtrW.
  c->extra.assign(static_cast<size_t>(wc->cbClsExtra), 0);
  c->instance = wc->hInstance;
  c->icon = wc->hIcon;
  c->iconSmall = wc->hIconSm;
  c->cursor = wc->hCursor;
  c->background = wc->hbrBackground;
  if (wc->lpszMenuName && !IsAtomName(wc->lpszMenuName)) c->menuName = wc->lpszMenuName;
  c->atom = NextAtom()++;
  Classes().push_back(c);
  return c->atom;
}

ATOM WINAPI RegisterClassW(const WNDCLASSW* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The older structure is widened with its size and a null small icon, so all checks and
  // registration stay in one place.
  WNDCLASSEXW ex{sizeof(WNDCLASSEXW), wc->style, wc->lpfnWndProc, wc->cbClsExtra, wc->cbWndExtra, wc->hInstance,
                 wc->hIcon, wc->hCursor, wc->hbrBackground, wc->lpszMenuName, wc->lpszClassName, nullptr};
  return RegisterClassExW(&ex);
}

BOOL WINAPI UnregisterClassW(LPCWSTR name, HINSTANCE instance) {
  auto c = FindClass(name, instance, false);
  std::lock_guard guard(Lock());
  // FindClass can also return a system class or another module's global class here, so ownership
  // is checked again. Only the module that registered a class may remove it.
  if (!c || c->system || c->instance != instance) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // Live windows still read their class for its name, cursor and extra bytes, so the class stays
  // until the last of them is freed.
  if (c->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  auto& all = Classes();
  all.erase(std::remove(all.begin(), all.end(), c), all.end());
  return TRUE;
}

BOOL WINAPI GetClassInfoExW(HINSTANCE instance, LPCWSTR name, LPWNDCLASSEXW out) {
  auto c = FindClass(name, instance, true);
  if (!c || !out) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  out->style = c->style;
  out->lpfnWndProc = c->proc;
  out->cbClsExtra = c->clsExtra;
  out->cbWndExtra = c->wndExtra;
  out->hInstance = c->instance;
  out->hIcon = c->icon;
  out->hCursor = c->cursor;
  out->hbrBackground = c->background;
  out->lpszMenuName = nullptr;
  // This is the caller's own pointer, not a copy, so it is valid only as long as the string passed
  // in. On success the function returns the atom, which is nonzero and serves as TRUE.
  out->lpszClassName = name;
  out->hIconSm = c->iconSmall;
  return c->atom;
}

BOOL WINAPI GetClassInfoW(HINSTANCE instance, LPCWSTR name, LPWNDCLASSW out) {
  // Asks through the extended form with a local structure and copies everything but the size and
  // small icon. The caller's structure is written only on success.
  WNDCLASSEXW ex{};
  ex.cbSize = sizeof ex;
  if (!out || !GetClassInfoExW(instance, name, &ex)) {
    if (!out) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *out = {ex.style, ex.lpfnWndProc, ex.cbClsExtra, ex.cbWndExtra, ex.hInstance, ex.hIcon, ex.hCursor, ex.hbrBackground,
          ex.lpszMenuName, ex.lpszClassName};
  return TRUE;
}

// Negative indexes name fixed fields and those from 0 up are byte offsets into the class's extra
// bytes.
ULONG_PTR WINAPI GetClassLongPtrW(HWND hwnd, int index) {
  auto w = Get(hwnd);
  if (!w) return 0;
  std::lock_guard guard(Lock());
  WindowClass& c = *w->cls;
  switch (index) {
    case GCLP_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(c.background);
    case GCLP_HCURSOR: return reinterpret_cast<ULONG_PTR>(c.cursor);
    case GCLP_HICON: return reinterpret_cast<ULONG_PTR>(c.icon);
    case GCLP_HICONSM: return reinterpret_cast<ULONG_PTR>(c.iconSmall);
    case GCLP_HMODULE: return reinterpret_cast<ULONG_PTR>(c.instance);
    case GCLP_WNDPROC: return reinterpret_cast<ULONG_PTR>(c.proc);
    case GCL_CBWNDEXTRA: return static_cast<ULONG_PTR>(c.wndExtra);
    case GCL_CBCLSEXTRA: return static_cast<ULONG_PTR>(c.clsExtra);
    case GCL_STYLE: return c.style;
    case GCW_ATOM: return c.atom;
    default:
      // The whole 8 byte value must fit. With 16 extra bytes, offsets 0 to 8 work and 9 fails, as
      // 9 + 8 is 17. memcpy is used because an offset need not be aligned.
      if (index >= 0 && index + 8 <= c.clsExtra) {
        ULONG_PTR v;
        std::memcpy(&v, c.extra.data() + index, 8);
        return v;
      }
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

// A change is seen by every window of the class, with one exception: each window took its own copy
// of the procedure at creation, so a new GCLP_WNDPROC reaches only windows created later. The
// module, atom and sizes cannot be changed and end in ERROR_INVALID_INDEX.
ULONG_PTR WINAPI SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  auto w = Get(hwnd);
  if (!w) return 0;
  std::lock_guard guard(Lock());
  WindowClass& c = *w->cls;
  // Works for handle and function pointer fields alike by casting to the field's own type, and
  // returns the old value as the API requires.
  auto swap = [&](auto& field) {
    ULONG_PTR old = reinterpret_cast<ULONG_PTR>(field);
    field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(value);
    return old;
  };
  switch (index) {
    case GCLP_HBRBACKGROUND: return swap(c.background);
    case GCLP_HCURSOR: return swap(c.cursor);
    case GCLP_HICON: return swap(c.icon);
    case GCLP_HICONSM: return swap(c.iconSmall);
    case GCLP_WNDPROC: return swap(c.proc);
    case GCL_STYLE: {
      ULONG_PTR old = c.style;
      c.style = static_cast<UINT>(value);
      return old;
    }
    default:
      if (index >= 0 && index + 8 <= c.clsExtra) {
        ULONG_PTR old;
        std::memcpy(&old, c.extra.data() + index, 8);
        std::memcpy(c.extra.data() + index, &value, 8);
        return old;
      }
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

// Another process's window is answered from the machine's table, without asking that process.
int WINAPI GetClassNameW(HWND hwnd, LPWSTR out, int max) {
  std::u16string name;
  if (auto w = Find(hwnd)) {
    std::lock_guard guard(Lock());
    name = w->cls->name;
  } else {
    shared::Foreign f;
    if (!shared::Lookup(hwnd, &f)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    name = f.className;
  }
  if (!out || max <= 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // One place is kept for the terminator, so "ListBox" with a max of 7 gives "ListBo" and returns
  // 6. The return value leaves the terminator out.
  const size_t n = std::min(name.size(), static_cast<size_t>(max - 1));
  std::copy_n(name.data(), n, out);
  out[n] = 0;
  return static_cast<int>(n);
}

int WINAPI RealGetWindowClassW(HWND hwnd, LPWSTR out, UINT max) {
  // The unsigned limit is capped first; a value above 0x7FFFFFFF would turn negative in the cast
  // and be refused as too small.
  return GetClassNameW(hwnd, out, static_cast<int>(std::min<UINT>(max, 0x7FFFFFFF)));
}

// ---- Window hooks
// C++ helpers amid the C entry points.
extern "C++" {
namespace {

// The thread is the one whose calls the hook sees, which for WH_GETMESSAGE may differ from the
// thread that set it.
struct HookEntry {
  HHOOK handle;
  HOOKPROC proc;
  int kind;
  DWORD thread;
};

// Every hook of the process, the latest first: it is the first one called.
// A message hook may be set from another thread of the process than the
// one it watches, so the list is shared and locked.
std::mutex& HooksLock() {
  static std::mutex m;
  return m;
}
std::vector<HookEntry>& Hooks() {
  static std::vector<HookEntry> hooks;
  return hooks;
}

// A copy of the calling thread's chain of one kind: a procedure may unhook
// itself (or another thread set or remove a hook) while it runs.
std::vector<HookEntry> ChainOf(int kind) {
  std::lock_guard guard(HooksLock());
  // Because this is a snapshot, a hook removed while the chain runs may still be called once in
  // that round.
  std::vector<HookEntry> chain;
  const DWORD me = CurrentTid();
  for (const HookEntry& h : Hooks())
    if (h.kind == kind && h.thread == me) chain.push_back(h);
  return chain;
}

// Where in the chain the thread's hook call is: CallNextHookEx goes on from
// the hook that runs, whatever handle it is given (as Windows does).
thread_local const std::vector<HookEntry>* t_chain = nullptr;
thread_local size_t t_hookNext = 0;

// Runs one hook and notes where CallNextHookEx should go on. For a chain of three, calling hook 0
// sets the next index to 1; if that hook calls CallNextHookEx, hook 1 runs with the next index at
// 2. A hook that does not pass the call on ends the chain, and running past the end gives 0.
LRESULT CallChainFrom(const std::vector<HookEntry>& chain, size_t first, int nCode, WPARAM wParam, LPARAM lParam) {
  if (first >= chain.size()) return 0;
  // The old position is put back afterwards because calls nest: a hook may create a window or
  // fetch messages, which starts another chain on the same thread. The chain is held by pointer,
  // so the caller's vector must live until the call returns.
  const auto* savedChain = t_chain;
  const size_t savedNext = t_hookNext;
  t_chain = &chain;
  t_hookNext = first + 1;
  const LRESULT r = chain[first].proc(nCode, wParam, lParam);
  t_chain = savedChain;
  t_hookNext = savedNext;
  return r;
}

}  // namespace
}  // extern "C++"

HHOOK WINAPI SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE, DWORD dwThreadId) {
  // Only these two kinds are called by this layer: WH_CBT from CreateWindowExW and WH_GETMESSAGE
  // through CallGetMessageHooks.
  if (idHook != WH_CBT && idHook != WH_GETMESSAGE) {
    SetLastError(ERROR_INVALID_HOOK_FILTER);
    return nullptr;
  }
  if (!lpfn) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A global hook is not kept; a creation hook only for the caller's own
  // thread, a message hook for any thread of the process.
  if (dwThreadId == 0 || (idHook == WH_CBT && dwThreadId != CurrentTid())) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return nullptr;
  }
  // Handles are just numbers that count up by 4 (0x7A10, 0x7A14, 0x7A18), so a removed hook's
  // handle is not soon taken by a new one.
  static std::atomic<uintptr_t> next{0x7A10};
  auto* handle = reinterpret_cast<HHOOK>(next.fetch_add(4));
  std::lock_guard guard(HooksLock());
  // Inserting at the front gives the latest-first order that ChainOf copies and CallChainFrom
  // relies on.
  Hooks().insert(Hooks().begin(), {handle, lpfn, idHook, dwThreadId});
  return handle;
}

// The call carries no text, so the A and W forms do not differ.
HHOOK WINAPI SetWindowsHookExA(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId) {
  return SetWindowsHookExW(idHook, lpfn, hmod, dwThreadId);
}

// Erasing here does not disturb a chain that is running, since that works on its own copy.
BOOL WINAPI UnhookWindowsHookEx(HHOOK hhk) {
  std::lock_guard guard(HooksLock());
  auto& hooks = Hooks();
  auto it = std::find_if(hooks.begin(), hooks.end(), [&](const HookEntry& h) { return h.handle == hhk; });
  if (it == hooks.end()) {
    SetLastError(ERROR_INVALID_HOOK_HANDLE);
    return FALSE;
  }
  hooks.erase(it);
  return TRUE;
}

// Outside a hook procedure there is no chain to continue, and the answer is 0.
LRESULT WINAPI CallNextHookEx(HHOOK, int nCode, WPARAM wParam, LPARAM lParam) {
  return t_chain ? CallChainFrom(*t_chain, t_hookNext, nCode, wParam, lParam) : 0;
}

extern "C++" {
namespace qvplat::user {

void CallGetMessageHooks(MSG* message, bool removed) {
  // The local copy lives until every hook has returned. Hooks get the caller's own MSG and may
  // change it in place; their results are not used. The wParam tells them whether the message was
  // taken off the queue or only peeked at.
  const std::vector<HookEntry> chain = ChainOf(WH_GETMESSAGE);
  if (!chain.empty())
    CallChainFrom(chain, 0, HC_ACTION, removed ? PM_REMOVE : PM_NOREMOVE, reinterpret_cast<LPARAM>(message));
}

}  // namespace qvplat::user
}  // extern "C++"

// ---- Creation and destruction
HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width,
                            int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  Input();  // the thread's input state, and the clean-up of its windows when it ends
  if (parent == HWND_MESSAGE) parent = nullptr;  // message-only windows are hidden top-level windows here
  // The parent must belong to this process. If the machine's table knows the handle, the error
  // says access is denied, otherwise that the handle is invalid.
  if (parent && !Find(parent)) {
    shared::Foreign f;
    SetLastError(shared::Lookup(parent, &f) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if ((style & WS_CHILD) && !parent) {
    SetLastError(ERROR_TLW_WITH_WSCHILD);
    return nullptr;
  }
  auto cls = FindClass(className, instance, true);
  if (!cls) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  // A top-level window: the display is chosen now, so that the screen it
  // is placed on is the display's.
  if (!(style & WS_CHILD)) ActiveDisplay();
  auto w = std::make_shared<Window>();
  w->cls = cls;
  w->style = style;
  w->exStyle = exStyle;
  // The menu argument means two things: a control id for a child and a real menu handle for a
  // top-level window. Keeping them in separate fields stops DestroyTree from taking an id for a
  // menu.
  if (style & WS_CHILD) {
    w->parent = parent;
    w->id = reinterpret_cast<LONG_PTR>(menu);
  } else {
    // The owner of a top-level window is the top-level window of the one given.
    w->owner = parent ? TopLevelOf(parent) : nullptr;
    w->menu = menu;
    if (!(style & WS_POPUP)) w->style |= WS_CLIPSIBLINGS | WS_CAPTION;  // overlapped windows have a caption
  }
  if (exStyle & WS_EX_DLGMODALFRAME) w->exStyle |= WS_EX_WINDOWEDGE;
  if ((w->style & WS_CAPTION) == WS_CAPTION || (w->style & WS_THICKFRAME)) w->exStyle |= WS_EX_WINDOWEDGE;
  w->proc = cls->proc;
  w->instance = instance;
  // Zero-filled, with the size fixed at creation; GetWindowLongPtrW and SetWindowLongPtrW check
  // their offsets against it.
  w->extra.assign(static_cast<size_t>(cls->wndExtra), 0);
  w->tid = CurrentTid();
  w->pid = static_cast<DWORD>(getpid());
  if (title && !IsAtomName(title)) w->text = title;
  // Default positions of overlapped windows.
  if (!(style & (WS_CHILD | WS_POPUP))) {
    // Only x and width are tested for the default: a default x overrides y, and a default width
    // overrides height. With both left to the system an overlapped window gets {26, 26, 666, 506}.
    if (x == CW_USEDEFAULT) x = y = 26;
    if (width == CW_USEDEFAULT) {
      width = 640;
      height = 480;
    }
  } else {
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = height = 0;
  }
  w->rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
  // The callback reports whether a handle still names a window in this process's table, so that
  // such a value is not handed out again.
  HWND hwnd = shared::Allocate([](HWND h) { return Find(h) != nullptr; });
  w->hwnd = hwnd;
  {
    // The window enters the table before it gets any message, since Send and the procedure itself
    // look it up by handle. A failure from here on must therefore go through fail or DestroyWindow
    // to take it out again.
    std::lock_guard guard(Lock());
    Windows()[hwnd] = w;
    ++cls->windows;
    if (w->parent) {
      auto p = Find(parent);
      p->children.push_back(hwnd);  // a new child goes below its siblings
    } else {
      TopOrder().insert(TopOrder().begin(), hwnd);
      ResizeSurface(*w);
    }
    GeometryChanged();
  }
  shared::Publish(*w);
  if (!w->parent) shared::StartReceiver();

  // Built after the defaults were replaced, so the procedure sees real numbers. The fields run
  // backwards, height before width and y before x, as the structure declares them. The style is
  // the caller's own, without the bits added above.
  CREATESTRUCTW cs{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style), title, className, exStyle};
  // For a window refused before WM_CREATE. It gets no WM_DESTROY, only WM_NCDESTROY, so that a
  // procedure can free what it tied to the handle. The handle is looked up first because the hook
  // or procedure may have destroyed the window already.
  auto fail = [&]() -> HWND {
    if (Find(hwnd)) {
      Send(hwnd, WM_NCDESTROY, 0, 0);
      FreeWindow(hwnd);
    }
    SetLastError(0);  // Windows leaves the error of a refused creation at 0
    return nullptr;
  };
  if (const std::vector<HookEntry> chain = ChainOf(WH_CBT); !chain.empty()) {
    // The thread's hook sees the window before any message, so a procedure it
    // puts in place gets WM_NCCREATE and WM_CREATE too.
    CBT_CREATEWNDW cbt{&cs, HWND_TOP};
    // A nonzero answer from the hook refuses the window.
    if (CallChainFrom(chain, 0, HCBT_CREATEWND, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&cbt)))
      return fail();
    if (!Find(hwnd)) return nullptr;
  }
  if (!(w->style & WS_CHILD) || (w->style & WS_THICKFRAME)) {
    MINMAXINFO mmi{};
    mmi.ptMaxSize = {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    mmi.ptMaxTrackSize = mmi.ptMaxSize;
    mmi.ptMinTrackSize = {GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
    if (!(w->style & WS_CHILD)) Send(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  }
  if (!Send(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) return fail();
  w->created = true;
  // Done before WM_CREATE, so that a procedure which lays out its children there already gets a
  // real client area.
  CalcClient(hwnd);
  // By now WM_NCCREATE has succeeded, so a refusal takes the full DestroyWindow path: children
  // made during WM_CREATE go too, and the window gets WM_DESTROY as well as WM_NCDESTROY.
  if (Send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    if (Find(hwnd)) DestroyWindow(hwnd);
    SetLastError(0);
    return nullptr;
  }
  // A procedure may destroy its own window while handling WM_CREATE. The object is still held by
  // w, but the handle is dead and must not be returned.
  if (!Find(hwnd)) return nullptr;
  shared::Publish(*w);  // its client area and text as WM_NCCREATE and WM_CREATE left them
  SendSizeMove(hwnd);
  if (w->parent && !(w->exStyle & WS_EX_NOPARENTNOTIFY))
    Send(w->parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, static_cast<WORD>(w->id)), reinterpret_cast<LPARAM>(hwnd));
  if (!Find(hwnd)) return nullptr;
  if (style & WS_VISIBLE) {
    {
      std::lock_guard guard(Lock());
      // The visible bit is taken off so that ShowWindow sees a change from hidden to shown. With
      // the bit left on, it would find nothing to do and skip WM_SHOWWINDOW, the painting and the
      // activation.
      w->style &= ~WS_VISIBLE;
      GeometryChanged();
    }
    ShowWindow(hwnd, SW_SHOW);
  }
  return hwnd;
}

BOOL WINAPI DestroyWindow(HWND hwnd) {
  auto w = Find(hwnd);
  if (!w) {
    shared::Foreign f;
    SetLastError(shared::Lookup(hwnd, &f) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (w->tid != CurrentTid()) {
    SetLastError(ERROR_ACCESS_DENIED);  // only the window's own thread destroys it
    return FALSE;
  }
  // A handler may call DestroyWindow again for the window being destroyed; the first call goes on
  // and this one just succeeds.
  if (w->destroying) return TRUE;
  w->destroying = true;
  // Owned windows go first.
  for (HWND top : TopLevelWindows())
    if (auto o = Find(top); o && o->owner == hwnd && !o->destroying) DestroyWindow(top);
  // Hidden while it is still a whole window, so that its WM_WINDOWPOSCHANGING and
  // WM_WINDOWPOSCHANGED arrive normally and a parent repaints the area that was covered.
  if (Visible(*w)) SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (!Find(hwnd)) return TRUE;
  ThreadInput& in = Input();
  // The focus moves on before anything is torn down, so the window that loses it can still handle
  // WM_KILLFOCUS. It goes to the parent of a child, or to nobody for a top-level window.
  if (in.focus && (in.focus == hwnd || IsChild(hwnd, in.focus))) {
    HWND parent = w->parent;
    SetFocus(parent && !IsChild(hwnd, parent) ? parent : nullptr);
  }
  if (in.capture && (in.capture == hwnd || IsChild(hwnd, in.capture))) ReleaseCapture();
  if (w->parent && !(w->exStyle & WS_EX_NOPARENTNOTIFY))
    Send(w->parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, static_cast<WORD>(w->id)), reinterpret_cast<LPARAM>(hwnd));
  // Read before DestroyTree, because FreeWindow clears the active window and the decision below
  // would be lost.
  const bool wasActive = in.active == hwnd;
  HWND owner = w->owner;
  DestroyTree(hwnd);
  if (wasActive) {
    in.active = nullptr;
    // This is how closing a dialog returns the activation to its owner. The owner must have been
    // enabled again before the dialog is destroyed, otherwise it is passed over.
    if (owner && IsWindow(owner) && IsWindowEnabled(owner)) SetActiveWindow(owner);
  }
  return TRUE;
}

}  // extern "C"

namespace {

// GetWindow of another process's window, from the machine's table: its
// siblings in their z-order (top-level windows in the table's order).
HWND ForeignWindowOf(HWND hwnd, const shared::Foreign& f, UINT cmd) {
  if (cmd == GW_OWNER) return f.topLevel ? f.owner : nullptr;
  if (cmd == GW_CHILD) {
    auto children = shared::ForeignChildren(hwnd);
    return children.empty() ? nullptr : children.front().first;
  }
  if (cmd == GW_ENABLEDPOPUP) return nullptr;
  // The owner, child and enabled pop-up commands were answered above, so a value beyond
  // GW_HWNDPREV is unknown here. What remains are the four sibling commands.
  if (cmd > GW_HWNDPREV) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<HWND> siblings;
  if (!f.topLevel && f.parent) {
    for (auto& [h, c] : shared::ForeignChildren(f.parent)) siblings.push_back(h);
  } else {
    for (auto& [h, c] : shared::ForeignTopLevel()) siblings.push_back(h);
  }
  auto at = std::find(siblings.begin(), siblings.end(), hwnd);
  // If the window has vanished from the table meanwhile, it has no next or previous sibling, but
  // the first and last are still answered.
  switch (cmd) {
    case GW_HWNDFIRST: return siblings.empty() ? nullptr : siblings.front();
    case GW_HWNDLAST: return siblings.empty() ? nullptr : siblings.back();
    case GW_HWNDNEXT: return at != siblings.end() && at + 1 != siblings.end() ? *(at + 1) : nullptr;
    default: return at != siblings.begin() && at != siblings.end() ? *(at - 1) : nullptr;
  }
}

// Another process's window's descendants, as EnumChildWindows visits them.
void ForeignDescendants(HWND hwnd, std::vector<HWND>* out, int depth) {
  // The other process may change its windows during the walk, so the depth is bounded rather than
  // trusting the links to end. Each window is listed before its own children.
  if (depth > 64) return;
  for (auto& [h, f] : shared::ForeignChildren(hwnd)) {
    out->push_back(h);
    ForeignDescendants(h, out, depth + 1);
  }
}

// Another process's window on the screen, through its parents' client areas.
bool ForeignScreenRect(HWND hwnd, RECT* out) {
  shared::Foreign f;
  if (!shared::Lookup(hwnd, &f)) return false;
  RECT r = f.rect;
  HWND parent = f.parent;
  // Each step adds one parent's window corner and client offset, as ClientOrigin does for own
  // windows. The record f is reused, so after each Lookup it describes the parent just passed. A
  // parent that has gone makes the whole answer fail.
  for (int depth = 0; depth < 64 && !f.topLevel && parent; ++depth) {
    if (!shared::Lookup(parent, &f)) return false;
    const int dx = f.rect.left + f.client.left, dy = f.rect.top + f.client.top;
    OffsetRect(&r, dx, dy);
    parent = f.parent;
  }
  *out = r;
  return true;
}

}  // namespace

extern "C" {

// ---- Tree
BOOL WINAPI IsWindow(HWND hwnd) {
  if (!hwnd) return FALSE;
  if (Find(hwnd)) return TRUE;
  DWORD saved = GetLastError();
  shared::Foreign f;
  bool is = shared::Lookup(hwnd, &f);
  SetLastError(saved);  // IsWindow sets no error of its own
  return is;
}

BOOL WINAPI IsChild(HWND parent, HWND hwnd) {
  shared::Foreign f;
  if (hwnd && !Find(hwnd)) {
    // Another process's window: up its parents in the machine's table.
    for (int depth = 0; depth < 64 && shared::Lookup(hwnd, &f) && !f.topLevel && f.parent; ++depth) {
      if (f.parent == parent) return TRUE;
      hwnd = f.parent;
    }
    return FALSE;
  }
  // Direct and deeper descendants count, but not the window itself, nor windows it merely owns.
  std::lock_guard guard(Lock());
  for (auto w = Find(hwnd); w && w->parent; w = Find(w->parent))
    if (w->parent == parent) return TRUE;
  return FALSE;
}

BOOL WINAPI IsWindowVisible(HWND hwnd) {
  if (!Find(hwnd)) {
    // Shown, and its parents too.
    shared::Foreign f;
    for (int depth = 0; depth < 64; ++depth) {
      if (!shared::Lookup(hwnd, &f) || !f.visible) return FALSE;
      if (f.topLevel || !f.parent) return TRUE;
      hwnd = f.parent;
    }
    return FALSE;
  }
  std::lock_guard guard(Lock());
  return ReallyVisible(hwnd);
}

// Looks at the window's own WS_DISABLED bit only. A child of a disabled parent still counts as
// enabled here, which is why SetFocus walks the ancestors itself.
BOOL WINAPI IsWindowEnabled(HWND hwnd) {
  auto w = Find(hwnd);
  if (!w) {
    shared::Foreign f;
    return shared::Lookup(hwnd, &f) && !(f.style & WS_DISABLED);
  }
  return !(StyleOf(hwnd) & WS_DISABLED);
}

BOOL WINAPI IsIconic(HWND hwnd) {
  auto w = Find(hwnd);
  return w && w->minimized;
}
BOOL WINAPI IsZoomed(HWND hwnd) {
  auto w = Find(hwnd);
  return w && w->maximized;
}
// Every window here has a Unicode procedure, so a valid handle is all that is needed.
BOOL WINAPI IsWindowUnicode(HWND hwnd) { return IsWindow(hwnd); }

HWND WINAPI GetParent(HWND hwnd) {
  auto w = Find(hwnd);
  if (!w) {
    shared::Foreign f;
    if (!shared::Lookup(hwnd, &f)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    if (f.style & WS_CHILD) return f.parent;
    if (f.style & WS_POPUP) return f.owner;
    return nullptr;
  }
  // The style decides which link is reported: the parent for a child and the owner for a pop-up.
  // An overlapped window gives null even if it has an owner; GetWindow with GW_OWNER tells that.
  std::lock_guard guard(Lock());
  if (w->style & WS_CHILD) return w->parent;
  if (w->style & WS_POPUP) return w->owner;
  return nullptr;
}

HWND WINAPI SetParent(HWND child, HWND parent) {
  auto w = Get(child);
  if (!w) return nullptr;
  if (parent && !Get(parent)) return nullptr;
  // A window must not go under itself or one of its own descendants. Such a loop in the parent
  // links would keep TopLevelOf and WindowScreenRect climbing for ever.
  if (parent == child || (parent && IsChild(child, parent))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard guard(Lock());
  HWND old = w->parent;
  if (old)
    if (auto p = Find(old)) p->children.erase(std::remove(p->children.begin(), p->children.end(), child), p->children.end());
  if (!old) TopOrder().erase(std::remove(TopOrder().begin(), TopOrder().end(), child), TopOrder().end());
  // The rectangle's numbers stay as they are, but from now on they count from the new parent's
  // client area, or from the screen when there is none.
  w->parent = parent;
  if (parent) {
    // A window that changes parents goes on top of its new siblings, while CreateWindowExW puts a
    // new child below them. Its own image is dropped, since it is no longer top-level.
    Find(parent)->children.insert(Find(parent)->children.begin(), child);
    w->surface.reset();
  } else {
    TopOrder().insert(TopOrder().begin(), child);
    ResizeSurface(*w);
  }
  GeometryChanged();
  shared::Publish(*w);
  if (parent) shared::PublishOrder(Find(parent)->children);
  Invalidate(child, nullptr, true, true, true);
  return old;
}

HWND WINAPI GetAncestor(HWND hwnd, UINT flags) {
  auto w = Find(hwnd);
  if (!w) {
    shared::Foreign f;
    if (!shared::Lookup(hwnd, &f)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    if (flags == GA_PARENT) return !f.topLevel && f.parent ? f.parent : GetDesktopWindow();
    // The top-level window above it, then (GA_ROOTOWNER) up its owners.
    HWND h = hwnd;
    for (int depth = 0; depth < 64 && !f.topLevel && f.parent; ++depth) {
      h = f.parent;
      if (!shared::Lookup(h, &f)) return h;
    }
    if (flags == GA_ROOTOWNER)
      for (int depth = 0; depth < 64 && f.owner; ++depth) {
        h = f.owner;
        if (!shared::Lookup(h, &f)) break;
      }
    return h;
  }
  // For own windows GA_ROOT follows parents only, while GA_ROOTOWNER goes on from that top-level
  // window along the owners. A window without a parent has the desktop as its GA_PARENT.
  std::lock_guard guard(Lock());
  switch (flags) {
    case GA_PARENT: return w->parent ? w->parent : GetDesktopWindow();
    case GA_ROOT: return TopLevelOf(hwnd);
    case GA_ROOTOWNER: {
      HWND h = TopLevelOf(hwnd);
      for (auto t = Find(h); t && t->owner; t = Find(h)) h = t->owner;
      return h;
    }
    default: return nullptr;
  }
}

HWND WINAPI GetDesktopWindow() {
  // The desktop is no window of the layer; its handle stands for the screen.
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10010));
}

HWND WINAPI GetWindow(HWND hwnd, UINT cmd) {
  shared::Foreign f;
  if (!Find(hwnd) && shared::Lookup(hwnd, &f)) return ForeignWindowOf(hwnd, f, cmd);
  auto w = Get(hwnd);
  if (!w) return nullptr;
  std::lock_guard guard(Lock());
  // Taken by reference, so it is valid only under the lock held here. The order is front to back:
  // GW_HWNDNEXT goes down the z-order and GW_HWNDPREV up.
  const std::vector<HWND>& siblings = w->parent ? Find(w->parent)->children : TopOrder();
  auto at = std::find(siblings.begin(), siblings.end(), hwnd);
  switch (cmd) {
    case GW_HWNDFIRST: return siblings.empty() ? nullptr : siblings.front();
    case GW_HWNDLAST: return siblings.empty() ? nullptr : siblings.back();
    case GW_HWNDNEXT: return at != siblings.end() && at + 1 != siblings.end() ? *(at + 1) : nullptr;
    case GW_HWNDPREV: return at != siblings.begin() && at != siblings.end() ? *(at - 1) : nullptr;
    case GW_OWNER: return w->owner;
    case GW_CHILD: return w->children.empty() ? nullptr : w->children.front();
    case GW_ENABLEDPOPUP:
      for (HWND t : TopOrder())
        if (auto o = Find(t); o && o->owner == hwnd && Visible(*o) && !(o->style & WS_DISABLED)) return t;
      return nullptr;
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

// With no window given, the answer is the topmost window of this process only.
HWND WINAPI GetTopWindow(HWND hwnd) {
  if (!hwnd) {
    auto top = TopLevelWindows();
    return top.empty() ? nullptr : top.front();
  }
  return GetWindow(hwnd, GW_CHILD);
}

// How long another process may take to tell about its window or bring it
// to the front.
constexpr UINT kAskTimeout = 5000;

HWND WINAPI GetLastActivePopup(HWND hwnd) {
  shared::Foreign f;
  if (!Find(hwnd) && shared::Lookup(hwnd, &f)) {
    LRESULT popup = 0;
    // If the other process does not answer in time, or has no such pop-up, the window itself is
    // the answer, as it is for an own window without one.
    return shared::Ask(hwnd, f.pid, shared::WindowQuestion::LastActivePopup, kAskTimeout, &popup) && popup
               ? reinterpret_cast<HWND>(popup)
               : hwnd;
  }
  if (!Find(hwnd)) return hwnd;
  // The uppermost shown, enabled window of those the window owns, directly
  // or through other owned windows: a modal dialog over a dialog it owns (a
  // message over the settings over the main window) is the main window's
  // last pop-up.
  std::lock_guard guard(Lock());
  for (HWND t : TopOrder()) {
    auto o = Find(t);
    if (!o || t == hwnd || !Visible(*o) || (o->style & WS_DISABLED)) continue;
    int depth = 0;
    // Climbs from each candidate along its owners until it meets the window asked about. The list
    // runs front to back, so the first match is the uppermost. The depth limit ends the climb even
    // if the owner links form a loop, which SetWindowLongPtrW does not prevent.
    for (HWND owner = o->owner; owner && depth++ < 64;) {
      if (owner == hwnd) return t;
      auto next = Find(owner);
      owner = next ? next->owner : nullptr;
    }
  }
  return hwnd;
}

// Lists each child before its own children. The children are copied at each level, so the lock is
// not held during the recursion.
static void Descendants(HWND hwnd, std::vector<HWND>* out) {
  auto w = Find(hwnd);
  if (!w) return;
  std::vector<HWND> children;
  {
    std::lock_guard guard(Lock());
    children = w->children;
  }
  for (HWND c : children) {
    out->push_back(c);
    Descendants(c, out);
  }
}

BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lp) {
  if (!proc) return FALSE;
  std::vector<HWND> all;
  if (!parent) {
    all = TopLevelWindows();
  } else if (shared::Foreign f; !Find(parent) && shared::Lookup(parent, &f)) {
    ForeignDescendants(parent, &all, 0);
  } else {
    if (!Get(parent)) return FALSE;
    Descendants(parent, &all);
  }
  // The handles were collected before the first callback, so a callback may destroy windows
  // freely; those that have gone are left out. A callback that returns FALSE ends the enumeration
  // and makes the result FALSE.
  for (HWND h : all)
    if (IsWindow(h) && !proc(h, lp)) return FALSE;
  return TRUE;
}

BOOL WINAPI EnumWindows(WNDENUMPROC proc, LPARAM lp) {
  if (!proc) return FALSE;
  // Own windows come first and other processes' windows after them, so the order is not one
  // z-order across the machine.
  std::vector<HWND> all = TopLevelWindows();
  for (auto& [h, f] : shared::ForeignTopLevel()) all.push_back(h);
  for (HWND h : all)
    if (IsWindow(h) && !proc(h, lp)) return FALSE;
  return TRUE;
}

BOOL WINAPI EnumThreadWindows(DWORD tid, WNDENUMPROC proc, LPARAM lp) {
  if (!proc) return FALSE;
  // Serves as the result as well: a thread without top-level windows gives FALSE. It also keeps
  // the machine's table from being asked when the thread turns out to be one of this process.
  bool any = false;
  for (HWND h : TopLevelWindows()) {
    auto w = Find(h);
    if (!w || w->tid != tid) continue;
    any = true;
    if (!proc(h, lp)) return FALSE;
  }
  // A thread of another process: its top-level windows, as the machine's
  // table knows them (a second start looks for the first one's dialogs).
  if (!any)
    for (auto& [h, f] : shared::ForeignTopLevel()) {
      if (f.tid != tid || !IsWindow(h)) continue;
      any = true;
      if (!proc(h, lp)) return FALSE;
    }
  return any;
}

static bool NameMatches(LPCWSTR want, const std::u16string& have, ATOM atom = 0) {
  // No name given matches everything. An atom is compared with the class's atom and a string with
  // its name, ignoring case.
  if (!want) return true;
  if (IsAtomName(want)) return atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(want));
  return EqualNoCase(want, have);
}

HWND WINAPI FindWindowExW(HWND parent, HWND after, LPCWSTR cls, LPCWSTR title) {
  std::vector<HWND> candidates;
  shared::Foreign pf;
  if (parent && parent != GetDesktopWindow() && !Find(parent) && shared::Lookup(parent, &pf)) {
    for (auto& [h, f] : shared::ForeignChildren(parent)) candidates.push_back(h);
  } else if (parent && parent != GetDesktopWindow()) {
    auto p = Get(parent);
    if (!p) return nullptr;
    std::lock_guard guard(Lock());
    candidates = p->children;
  } else {
    candidates = TopLevelWindows();
    for (auto& [h, f] : shared::ForeignTopLevel()) candidates.push_back(h);
  }
  // With a window to start after, everything up to and including it is skipped. If it is not among
  // the candidates, nothing is found. This lets a caller step through all matches by passing the
  // last result back in.
  bool started = after == nullptr;
  for (HWND h : candidates) {
    if (!started) {
      started = h == after;
      continue;
    }
    if (auto w = Find(h)) {
      std::lock_guard guard(Lock());
      // The title must match exactly, case included, and is compared with the stored text rather
      // than by asking the window, so no procedure runs under the lock.
      if (NameMatches(cls, w->cls->name, w->cls->atom) && (!title || w->text == title)) return h;
    } else {
      shared::Foreign f;
      if (shared::Lookup(h, &f) && (!cls || (!IsAtomName(cls) && EqualNoCase(cls, f.className))) && (!title || f.title == title))
        return h;
    }
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

HWND WINAPI FindWindowW(LPCWSTR cls, LPCWSTR title) { return FindWindowExW(nullptr, nullptr, cls, title); }

// ---- Text
int WINAPI InternalGetWindowText(HWND hwnd, LPWSTR out, int max) {
  // Reads the stored text without sending a message, so a window that handles WM_GETTEXT itself is
  // not consulted, and one that hangs cannot hold up the caller.
  std::u16string text;
  if (auto w = Find(hwnd)) {
    std::lock_guard guard(Lock());
    text = w->text;
  } else {
    shared::Foreign f;
    if (!shared::Lookup(hwnd, &f)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      if (out && max > 0) out[0] = 0;
      return 0;
    }
    text = f.title;
  }
  if (!out || max <= 0) return 0;
  const size_t n = std::min(text.size(), static_cast<size_t>(max - 1));
  std::copy_n(text.data(), n, out);
  out[n] = 0;
  return static_cast<int>(n);
}

int WINAPI GetWindowTextW(HWND hwnd, LPWSTR out, int max) {
  // Own windows are asked by WM_GETTEXT, so a control can give text that is not stored as its
  // title. Another process's window is answered from the machine's table.
  if (!Find(hwnd)) return InternalGetWindowText(hwnd, out, max);
  if (!out || max <= 0) return 0;
  // Emptied first, so a procedure that ignores the message leaves the caller an empty string and
  // not old memory.
  out[0] = 0;
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(out)));
}

int WINAPI GetWindowTextLengthW(HWND hwnd) {
  if (!Find(hwnd)) {
    shared::Foreign f;
    if (!shared::Lookup(hwnd, &f)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    return static_cast<int>(f.title.size());
  }
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

BOOL WINAPI SetWindowTextW(HWND hwnd, LPCWSTR text) {
  if (!Find(hwnd)) {
    shared::Foreign f;
    SetLastError(shared::Lookup(hwnd, &f) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // A null text is sent as an empty string, so window procedures do not have to handle null.
  return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) != 0;
}

DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, LPDWORD pid) {
  if (auto w = Find(hwnd)) {
    if (pid) *pid = w->pid;
    return w->tid;
  }
  shared::Foreign f;
  if (!shared::Lookup(hwnd, &f)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (pid) *pid = f.pid;
  return f.tid;
}

// ---- Window longs
LONG_PTR WINAPI GetWindowLongPtrW(HWND hwnd, int index) {
  auto w = Find(hwnd);
  if (!w) {
    shared::Foreign f;
    if (!shared::Lookup(hwnd, &f)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (index == GWL_STYLE) return f.style;
    if (index == GWL_EXSTYLE) return f.exStyle;
    if (index == GWLP_ID) return f.id;
    if (index == GWLP_HWNDPARENT) return reinterpret_cast<LONG_PTR>(f.topLevel ? f.owner : f.parent);
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  std::lock_guard guard(Lock());
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWLP_ID: return w->id;
    case GWLP_USERDATA: return w->userData;
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    default:
      // The full value has to lie inside the extra bytes: with 16 of them, offset 8 is the last
      // that works.
      if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        LONG_PTR v;
        std::memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
      }
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

LONG_PTR WINAPI SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  auto w = Find(hwnd);
  if (!w) {
    shared::Foreign f;
    SetLastError(shared::Lookup(hwnd, &f) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Style changes are sent around the change: WM_STYLECHANGING may still alter the new value, and
  // WM_STYLECHANGED sees what was stored. The lock is dropped for both messages. The client area
  // is not worked out again here; SetWindowPos with SWP_FRAMECHANGED does that after a change of
  // border.
  if (index == GWL_STYLE || index == GWL_EXSTYLE) {
    STYLESTRUCT ss{};
    {
      std::lock_guard guard(Lock());
      ss.styleOld = index == GWL_STYLE ? w->style : w->exStyle;
    }
    ss.styleNew = static_cast<DWORD>(value);
    Send(hwnd, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
    {
      std::lock_guard guard(Lock());
      (index == GWL_STYLE ? w->style : w->exStyle) = ss.styleNew;
      GeometryChanged();
      shared::Publish(*w);
    }
    Send(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
    return static_cast<LONG>(ss.styleOld);
  }
  std::lock_guard guard(Lock());
  LONG_PTR old = 0;
  switch (index) {
    case GWLP_WNDPROC:
      // Any thread of the window's process may replace its procedure, as on
      // Windows; the dispatch reads it under the same lock.
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->instance);
      w->instance = reinterpret_cast<HINSTANCE>(value);
      return old;
    case GWLP_HWNDPARENT:
      // For a child this is a real change of parent, with all its list moves. For a top-level
      // window the same index means the owner, and only the link is replaced.
      if (w->parent) return reinterpret_cast<LONG_PTR>(SetParent(hwnd, reinterpret_cast<HWND>(value)));
      old = reinterpret_cast<LONG_PTR>(w->owner);
      w->owner = reinterpret_cast<HWND>(value);
      return old;
    case GWLP_ID:
      old = std::exchange(w->id, value);
      shared::Publish(*w);
      return old;
    case GWLP_USERDATA: return std::exchange(w->userData, value);
    default:
      if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        std::memcpy(&old, w->extra.data() + index, sizeof old);
        std::memcpy(w->extra.data() + index, &value, sizeof value);
        return old;
      }
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

// Keeps only the lower 32 bits, so procedures and pointers should be read with the Ptr form.
LONG WINAPI GetWindowLongW(HWND hwnd, int index) { return static_cast<LONG>(GetWindowLongPtrW(hwnd, index)); }
LONG WINAPI SetWindowLongW(HWND hwnd, int index, LONG value) {
  return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, value));
}
WORD WINAPI GetWindowWord(HWND hwnd, int index) { return static_cast<WORD>(GetWindowLongPtrW(hwnd, index)); }
int WINAPI GetDlgCtrlID(HWND hwnd) {
  shared::Foreign f;
  if (!Find(hwnd) && shared::Lookup(hwnd, &f)) return (f.style & WS_CHILD) ? static_cast<int>(f.id) : 0;
  auto w = Get(hwnd);
  if (!w) return 0;
  std::lock_guard guard(Lock());
  return (w->style & WS_CHILD) ? static_cast<int>(w->id) : 0;
}

// ---- Properties
static std::u16string PropKey(LPCWSTR name) {
  // Property names ignore case, and a numeric name becomes text, 500 turning into "#500". The
  // string "#500" and the atom 500 therefore name the same property.
  if (IsAtomName(name)) return u"#" + FromUtf8(std::to_string(reinterpret_cast<uintptr_t>(name)));
  return ToUpper(name);
}

BOOL WINAPI SetPropW(HWND hwnd, LPCWSTR name, HANDLE data) {
  auto w = Get(hwnd);
  if (!w || !name) {
    if (w) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard guard(Lock());
  std::u16string key = PropKey(name);
  // A window has at most one entry per key: setting a name again replaces its value in place.
  for (auto& [k, v] : w->props)
    if (k == key) {
      v = data;
      return TRUE;
    }
  w->props.emplace_back(key, data);
  return TRUE;
}

// A missing window or property gives null and leaves the last error alone, so a stored null cannot
// be told from an absent entry.
HANDLE WINAPI GetPropW(HWND hwnd, LPCWSTR name) {
  auto w = Find(hwnd);
  if (!w || !name) return nullptr;
  std::lock_guard guard(Lock());
  std::u16string key = PropKey(name);
  for (auto& [k, v] : w->props)
    if (k == key) return v;
  return nullptr;
}

HANDLE WINAPI RemovePropW(HWND hwnd, LPCWSTR name) {
  auto w = Get(hwnd);
  if (!w || !name) return nullptr;
  std::lock_guard guard(Lock());
  std::u16string key = PropKey(name);
  for (auto it = w->props.begin(); it != w->props.end(); ++it)
    if (it->first == key) {
      // The value is handed back, not freed; what it refers to stays the caller's to release.
      HANDLE v = it->second;
      w->props.erase(it);
      return v;
    }
  return nullptr;
}

int WINAPI EnumPropsW(HWND hwnd, PROPENUMPROCW proc) {
  auto w = Get(hwnd);
  if (!w || !proc) return -1;
  std::vector<std::pair<std::u16string, HANDLE>> props;
  {
    std::lock_guard guard(Lock());
    // Enumerating a copy lets the callback remove properties. The names it sees are the stored
    // keys, so in upper case.
    props = w->props;
  }
  // The result is -1 when there are no properties, otherwise the last callback's answer; a
  // callback stops the enumeration by returning 0.
  int result = -1;
  for (auto& [k, v] : props) {
    result = proc(hwnd, k.c_str(), v);
    if (!result) break;
  }
  return result;
}

// ---- Geometry
BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT out) {
  if (!out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto w = Find(hwnd);
  if (!w) {
    if (!ForeignScreenRect(hwnd, out)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    return TRUE;
  }
  *out = WindowScreenRect(*w);
  return TRUE;
}

BOOL WINAPI GetClientRect(HWND hwnd, LPRECT out) {
  // The client rectangle starts at 0, 0 by definition, so only its size is taken from the stored
  // offsets.
  if (shared::Foreign f; out && !Find(hwnd) && shared::Lookup(hwnd, &f)) {
    *out = {0, 0, f.client.right - f.client.left, f.client.bottom - f.client.top};
    return TRUE;
  }
  auto w = Get(hwnd);
  if (!w || !out) {
    if (w) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard guard(Lock());
  *out = {0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  return TRUE;
}

BOOL WINAPI AdjustWindowRectEx(LPRECT r, DWORD style, BOOL menu, DWORD exStyle) {
  if (!r) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Goes from a wanted client area to the window rectangle. With a 4 pixel frame and a 23 pixel
  // caption, {0, 0, 200, 100} becomes {-4, -27, 204, 104}. Scroll bars are left out, and a menu
  // counts as one row.
  if ((style & WS_CAPTION) == WS_CAPTION || (style & WS_THICKFRAME)) exStyle |= WS_EX_WINDOWEDGE;
  RECT in = Insets(style, exStyle, false);
  r->left -= in.left;
  r->top -= in.top + (menu ? GetSystemMetrics(SM_CYMENU) : 0);
  r->right += in.right;
  r->bottom += in.bottom;
  return TRUE;
}

BOOL WINAPI AdjustWindowRect(LPRECT r, DWORD style, BOOL menu) { return AdjustWindowRectEx(r, style, menu, 0); }

BOOL WINAPI SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  auto w = Find(hwnd);
  if (!w) {
    shared::Foreign f;
    SetLastError(shared::Lookup(hwnd, &f) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Only the window's own thread may run the steps below, since they send it messages. The
  // arguments are captured by value, and on that thread the test is false, so the call does not
  // repeat itself.
  if (w->tid != CurrentTid())
    return static_cast<BOOL>(shared::OnWindowThread(
        hwnd, [=] { return static_cast<LRESULT>(SetWindowPos(hwnd, after, x, y, cx, cy, flags)); }));
  WINDOWPOS pos{hwnd, after, x, y, cx, cy, flags};
  RECT old;
  bool wasVisible;
  {
    std::lock_guard guard(Lock());
    old = w->rect;
    wasVisible = Visible(*w);
    // Parameters that the flags say to ignore are replaced with the current values, so that the
    // window sees real numbers in WM_WINDOWPOSCHANGING.
    if (flags & SWP_NOMOVE) {
      pos.x = old.left;
      pos.y = old.top;
    }
    if (flags & SWP_NOSIZE) {
      pos.cx = old.right - old.left;
      pos.cy = old.bottom - old.top;
    }
  }
  // Showing a visible window or hiding a hidden one is no change. Dropping the flag keeps the
  // messages and the repainting below from reporting one.
  if ((flags & SWP_SHOWWINDOW) && wasVisible) pos.flags &= ~SWP_SHOWWINDOW;
  if ((flags & SWP_HIDEWINDOW) && !wasVisible) pos.flags &= ~SWP_HIDEWINDOW;
  if (!(flags & SWP_NOSENDCHANGING)) Send(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
  if (!Find(hwnd)) return FALSE;
  // The window may refuse the move or the new size by the flags as well as
  // by the numbers.
  if (pos.flags & SWP_NOMOVE) {
    pos.x = old.left;
    pos.y = old.top;
  }
  if (pos.flags & SWP_NOSIZE) {
    pos.cx = old.right - old.left;
    pos.cy = old.bottom - old.top;
  }
  // Compared after the window has had its say, so a procedure that puts the old numbers back
  // really prevents the move.
  const bool moved = pos.x != old.left || pos.y != old.top;
  const bool sized = pos.cx != old.right - old.left || pos.cy != old.bottom - old.top;
  if (!(pos.flags & SWP_NOZORDER)) {
    std::lock_guard guard(Lock());
    std::vector<HWND>* siblings = w->parent ? &Find(w->parent)->children : &TopOrder();
    auto& v = *siblings;
    // Taken out first, then put in again. In the order A, B, C, placing C after A gives A, C, B. A
    // handle that is not a sibling, or is the window itself, is not found, and the window goes to
    // the top.
    v.erase(std::remove(v.begin(), v.end(), hwnd), v.end());
    if (pos.hwndInsertAfter == HWND_BOTTOM)
      v.push_back(hwnd);
    else if (pos.hwndInsertAfter == HWND_TOP || pos.hwndInsertAfter == HWND_TOPMOST ||
             pos.hwndInsertAfter == HWND_NOTOPMOST || pos.hwndInsertAfter == nullptr)
      v.insert(v.begin(), hwnd);
    else {
      auto it = std::find(v.begin(), v.end(), pos.hwndInsertAfter);
      v.insert(it == v.end() ? v.begin() : it + 1, hwnd);
    }
    if (pos.hwndInsertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
    if (pos.hwndInsertAfter == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
    GeometryChanged();
    if (w->parent) shared::PublishOrder(v);
  }
  {
    std::lock_guard guard(Lock());
    // A negative size is stored as zero, so right and bottom are not less than left and top.
    w->rect = {pos.x, pos.y, pos.x + std::max(pos.cx, 0), pos.y + std::max(pos.cy, 0)};
    if (pos.flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
    if (pos.flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
    ResizeSurface(*w);
    GeometryChanged();
  }
  // Must follow the new rectangle and precede Publish, so that other processes read a client area
  // that fits the window. It is skipped for a pure z-order or visibility change, as it sends
  // WM_NCCALCSIZE.
  if (sized || moved || (pos.flags & SWP_FRAMECHANGED)) CalcClient(hwnd);
  shared::Publish(*w);
  if (!(pos.flags & SWP_NOREDRAW)) {
    // A child's rectangle is in its parent's client coordinates, so the old one can be used as the
    // parent's area without conversion.
    if (w->parent && (moved || sized || (pos.flags & SWP_HIDEWINDOW))) {
      // What the window covered is the parent's to paint again.
      raster::Region area(raster::Rect{old.left, old.top, old.right, old.bottom});
      auto p = Find(w->parent);
      std::lock_guard guard(Lock());
      area.Offset(0, 0);
      raster::Region parentClientArea = area;
      Invalidate(w->parent, &parentClientArea, true, false, false);
    }
    if ((pos.flags & SWP_SHOWWINDOW) || sized || (pos.flags & SWP_FRAMECHANGED) || moved)
      Invalidate(hwnd, nullptr, true, true, true);
  } else if (!w->parent && (sized || (pos.flags & SWP_FRAMECHANGED))) {
    // A top-level window's frame is the desktop's to draw, as under desktop
    // composition: resized without redrawing, it still gets its frame on its
    // new edges; its client area stays the program's to paint.
    const raster::Region none;
    Invalidate(hwnd, &none, false, false, true);
  }
  Send(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
  // DefWindowProc's answer to WM_WINDOWPOSCHANGED sends WM_SIZE and WM_MOVE.
  return TRUE;
}

BOOL WINAPI MoveWindow(HWND hwnd, int x, int y, int cx, int cy, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

}  // extern "C"

namespace qvplat::user {
namespace {

// The minimised/maximised/normal state that a show command asks for. The
// normal rectangle is kept when the window leaves its normal state and
// taken back when it returns to it.
void ChangeSizeState(HWND hwnd, Window& w, int cmd) {
  const bool minimize = cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMINNOACTIVE || cmd == SW_FORCEMINIMIZE;
  const bool maximize = cmd == SW_SHOWMAXIMIZED;
  const bool restore = cmd == SW_RESTORE || cmd == SW_SHOWNORMAL;
  // Only these commands change the state; the restoring ones do nothing for a window that is
  // already normal, so its rectangle is left alone.
  if (!minimize && !maximize && !(restore && (w.minimized || w.maximized))) return;
  if (!w.minimized && !w.maximized) {
    std::lock_guard guard(Lock());
    // Saved only when leaving the normal state. Going from maximised to minimised must keep the
    // earlier value, or the window would be restored to the wrong place.
    w.normalRect = w.rect;
    w.hasNormalRect = true;
  }
  if (minimize) {
    if (w.minimized) return;
    // The state changes before SetWindowPos sends its messages, so a handler that asks IsIconic
    // gets the new answer.
    w.minimized = true;
    w.maximized = false;
    if (!w.parent) {
      // A window at {26, 26, 666, 506} keeps that as its normal rectangle and moves to -32000,
      // -32000 with a size of 160 by 28. Restoring it asks for 26, 26 and 640 by 480 again.
      SetWindowPos(hwnd, nullptr, -32000, -32000, 160, 28, SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
      Send(hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
    }
    return;
  }
  const bool wasMinimized = w.minimized;
  w.minimized = false;
  w.maximized = maximize;
  if (maximize) {
    if (wasMinimized) {
      const RECT r = w.normalRect;
      SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return;
  }
  const RECT r = w.normalRect;
  SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace
}  // namespace qvplat::user

extern "C" {

BOOL WINAPI ShowWindow(HWND hwnd, int cmd) {
  auto w = Find(hwnd);
  if (!w) {
    shared::Foreign f;
    SetLastError(shared::Lookup(hwnd, &f) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (w->tid != CurrentTid())
    return static_cast<BOOL>(shared::OnWindowThread(hwnd, [=] { return static_cast<LRESULT>(ShowWindow(hwnd, cmd)); }));
  // What every later return gives back is whether the window was visible before the call, not
  // whether the call worked.
  const bool was = Visible(*w);
  // A minimised window stays visible, as on Windows: it is moved off the
  // screen and keeps the rectangle it is restored to.
  const bool show = cmd != SW_HIDE;
  const bool wasMinimized = w->minimized;
  ChangeSizeState(hwnd, *w, cmd);
  if (!Find(hwnd)) return was;
  // A shown top-level window gives up the activation when it is minimised
  // and takes it again when it is restored, as the user sees it on Windows.
  if (was && show && !(w->style & WS_CHILD)) {
    // The test is for a change made by this very command, so minimising a minimised window does
    // not disturb the activation. A disabled owner is passed over, and then no window of the
    // thread is active.
    if (!wasMinimized && w->minimized && (cmd == SW_MINIMIZE || cmd == SW_FORCEMINIMIZE) && Input().active == hwnd) {
      SetActiveWindow(w->owner && IsWindowEnabled(w->owner) ? w->owner : nullptr);
      if (Input().focus && (Input().focus == hwnd || IsChild(hwnd, Input().focus))) SetFocus(nullptr);
    } else if (wasMinimized && !w->minimized && cmd == SW_RESTORE) {
      SetActiveWindow(hwnd);
    }
  }
  // From here on only real changes of visibility matter; the size state has been dealt with
  // already.
  if (show == was) return was;
  Send(hwnd, WM_SHOWWINDOW, show, 0);
  if (!Find(hwnd)) return was;
  // Activation is for top-level windows shown by a command that does not forbid it. It follows as
  // a separate call once the window is visible.
  const bool activate = show && !(w->style & WS_CHILD) && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE &&
                        cmd != SW_SHOWMINNOACTIVE && !(w->exStyle & WS_EX_NOACTIVATE);
  UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
  if (!activate) flags |= SWP_NOACTIVATE;
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, flags);
  if (activate) SetActiveWindow(hwnd);
  if (!show && Input().active == hwnd) {
    Input().active = nullptr;
    if (w->owner && IsWindowEnabled(w->owner)) SetActiveWindow(w->owner);
  }
  // A hidden child must not keep receiving keys, so its parent takes over the focus, also when it
  // was on one of the child's own descendants.
  if (!show && Input().focus && (Input().focus == hwnd || IsChild(hwnd, Input().focus))) {
    if (w->parent) SetFocus(w->parent);
  }
  return was;
}

BOOL WINAPI BringWindowToTop(HWND hwnd) { return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT p) {
  auto w = Get(hwnd);
  if (!w || !p) return FALSE;
  // The origin is the client area's corner on the screen, so for an origin of {104, 80} the client
  // point {10, 5} becomes {114, 85}. ScreenToClient is the exact reverse.
  POINT o = ClientOrigin(*w);
  p->x += o.x;
  p->y += o.y;
  return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hwnd, LPPOINT p) {
  auto w = Get(hwnd);
  if (!w || !p) return FALSE;
  POINT o = ClientOrigin(*w);
  p->x -= o.x;
  p->y -= o.y;
  return TRUE;
}

int WINAPI MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT n) {
  // An origin of 0, 0 stands for the screen, used for a null or desktop handle. Mapping from a
  // window at {104, 80} to one at {204, 180} adds -100 to both coordinates. A RECT is passed as
  // two points.
  POINT a{0, 0}, b{0, 0};
  if (from && from != GetDesktopWindow()) {
    auto w = Get(from);
    if (!w) return 0;
    a = ClientOrigin(*w);
  }
  if (to && to != GetDesktopWindow()) {
    auto w = Get(to);
    if (!w) return 0;
    b = ClientOrigin(*w);
  }
  const int dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; pts && i < n; ++i) {
    pts[i].x += dx;
    pts[i].y += dy;
  }
  // Two windows with the same origin give 0, which is also the result of a failure. Clearing the
  // error lets the caller tell them apart, as a failed lookup sets one.
  SetLastError(0);
  return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

HWND WINAPI ChildWindowFromPointEx(HWND parent, POINT pt, UINT flags) {
  auto p = Get(parent);
  if (!p) return nullptr;
  // The point is in the parent's client coordinates, as the children's rectangles are. Only direct
  // children are tried, front to back. Outside the client area the answer is null; inside it, but
  // on no child, it is the parent.
  std::lock_guard guard(Lock());
  RECT client{0, 0, p->client.right - p->client.left, p->client.bottom - p->client.top};
  if (!PtInRect(&client, pt)) return nullptr;
  for (HWND c : p->children) {
    auto cw = Find(c);
    if (!cw) continue;
    if ((flags & CWP_SKIPINVISIBLE) && !Visible(*cw)) continue;
    if ((flags & CWP_SKIPDISABLED) && (cw->style & WS_DISABLED)) continue;
    if ((flags & CWP_SKIPTRANSPARENT) && (cw->exStyle & WS_EX_TRANSPARENT)) continue;
    if (PtInRect(&cw->rect, pt)) return c;
  }
  return parent;
}

HWND WINAPI ChildWindowFromPoint(HWND parent, POINT pt) { return ChildWindowFromPointEx(parent, pt, CWP_ALL); }

HWND WINAPI RealChildWindowFromPoint(HWND parent, POINT pt) {
  return ChildWindowFromPointEx(parent, pt, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT);
}

}  // extern "C"

namespace qvplat::user {

HWND DeepestAtPoint(HWND top, POINT pt, bool skipDisabled) {
  // Goes down one level per round, starting from a top-level window and a point on the screen. The
  // local point is worked out afresh from the screen point each time, so no offsets add up on the
  // way.
  HWND h = top;
  for (;;) {
    auto p = Find(h);
    if (!p) return h;
    std::vector<HWND> children;
    POINT local = pt;
    {
      std::lock_guard guard(Lock());
      const POINT origin = ClientOrigin(*p);
      local = {pt.x - origin.x, pt.y - origin.y};
      RECT client{0, 0, p->client.right - p->client.left, p->client.bottom - p->client.top};
      if (!PtInRect(&client, local)) return h;
      // Candidates are collected under the lock but asked after it is released, because
      // WM_NCHITTEST runs the windows' own code.
      for (HWND c : p->children) {
        auto cw = Find(c);
        if (!cw || !Visible(*cw) || (cw->exStyle & WS_EX_TRANSPARENT)) continue;
        if (skipDisabled && (cw->style & WS_DISABLED)) continue;
        if (PtInRect(&cw->rect, local)) children.push_back(c);
      }
    }
    // The window's own answer decides, top of the z-order first: one that
    // lets the point through hands it to the next sibling under it.
    HWND next = nullptr;
    for (HWND c : children)
      if (IsWindow(c) && SendMessageW(c, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y)) != HTTRANSPARENT) {
        next = c;
        break;
      }
    if (!next) return h;
    h = next;
  }
}

}  // namespace qvplat::user

extern "C" {

HWND WINAPI WindowFromPoint(POINT pt) {
  // Only this process's windows are searched. The first visible one from the top that contains the
  // point decides, and windows beneath it are not tried.
  for (HWND top : TopLevelWindows()) {
    auto w = Find(top);
    if (!w || !Visible(*w)) continue;
    RECT r = WindowScreenRect(*w);
    if (!PtInRect(&r, pt)) continue;
    // A disabled child is passed over, as Windows does: its parent has the point.
    return DeepestAtPoint(top, pt, true);
  }
  return nullptr;
}

// ---- Enabling, focus, activation, capture
BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable) {
  auto w = Find(hwnd);
  if (!w) {
    shared::Foreign f;
    SetLastError(shared::Lookup(hwnd, &f) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  bool wasDisabled;
  {
    std::lock_guard guard(Lock());
    wasDisabled = (w->style & WS_DISABLED) != 0;
    if (enable) w->style &= ~WS_DISABLED;
    else w->style |= WS_DISABLED;
    shared::Publish(*w);
  }
  // No change means no message. Enabling an enabled window compares false with false and returns
  // here. The result tells whether the window was disabled before, not whether the call succeeded.
  if (wasDisabled == !enable) return wasDisabled;
  // Only the disabled window itself gives up the focus: a control of an
  // owner disabled for a modal dialog keeps it until the dialog takes the
  // activation, so that the owner saves it then and gets it back after.
  if (!enable && Input().focus == hwnd) SetFocus(nullptr);
  Send(hwnd, WM_ENABLE, enable != 0, 0);
  return wasDisabled;
}

HWND WINAPI GetFocus() { return Input().focus; }
HWND WINAPI GetActiveWindow() { return Input().active; }
HWND WINAPI GetForegroundWindow() { return Foreground(); }

HWND WINAPI SetActiveWindow(HWND hwnd) {
  ThreadInput& in = Input();
  HWND old = in.active;
  if (hwnd) {
    auto w = Get(hwnd);
    if (!w) return nullptr;
    if (w->tid != CurrentTid()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    // A child stands for its top-level window, because only top-level windows are active.
    hwnd = TopLevelOf(hwnd);
  }
  if (old == hwnd) return old;
  if (old && IsWindow(old)) {
    // The old window is told before the state changes, so during these messages GetActiveWindow
    // still names it. The new one is told after, and sees itself as active.
    Send(old, WM_NCACTIVATE, FALSE, 0);
    Send(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(old) ? 1 : 0), reinterpret_cast<LPARAM>(hwnd));
  }
  in.active = hwnd;
  // Passing null only takes the activation away; the process's foreground window stays as noted.
  if (!hwnd) return old;
  Foreground() = hwnd;
  NoteForeground(hwnd);
  Send(hwnd, WM_NCACTIVATE, TRUE, 0);
  Send(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(old));
  return old;
}

BOOL WINAPI SetForegroundWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) return FALSE;
  if (!Find(hwnd)) {
    // Another process's window: its process activates it on the window's thread.
    shared::Foreign f;
    LRESULT done = 0;
    return shared::Lookup(hwnd, &f) && shared::Ask(hwnd, f.pid, shared::WindowQuestion::ToForeground, kAskTimeout, &done) &&
           done;
  }
  SetActiveWindow(hwnd);
  // A window that is its thread's active one already comes to the machine's
  // front all the same.
  if (HWND active = Input().active; active && active == TopLevelOf(hwnd)) NoteForeground(active);
  return TRUE;
}

HWND WINAPI SetFocus(HWND hwnd) {
  ThreadInput& in = Input();
  HWND old = in.focus;
  if (hwnd) {
    auto w = Find(hwnd);
    if (!w) {
      shared::Foreign f;
      SetLastError(shared::Lookup(hwnd, &f) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    if (w->tid != CurrentTid()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    // A disabled window, or one under a disabled ancestor, takes no focus.
    for (HWND h = hwnd; h; h = Find(h) ? Find(h)->parent : nullptr)
      if (StyleOf(h) & WS_DISABLED) return nullptr;
    HWND top = TopLevelOf(hwnd);
    // The activation comes first, so the top-level window gets WM_ACTIVATE before its control gets
    // WM_SETFOCUS.
    if (in.active != top) SetActiveWindow(top);
  }
  if (old == hwnd) return old;
  in.focus = hwnd;
  if (old && IsWindow(old)) Send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  // Checked again because the WM_KILLFOCUS handler may have moved the focus elsewhere or destroyed
  // the window. In that case a WM_SETFOCUS would be out of date.
  if (hwnd && in.focus == hwnd && IsWindow(hwnd)) Send(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND WINAPI SetCapture(HWND hwnd) {
  ThreadInput& in = Input();
  HWND old = in.capture;
  if (hwnd && !Get(hwnd)) return nullptr;
  // Set before the old window is told, so GetCapture already gives the new one in its handler.
  // Capturing again for the same window sends nothing.
  in.capture = hwnd;
  if (old && old != hwnd && IsWindow(old)) Send(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

HWND WINAPI GetCapture() { return Input().capture; }

BOOL WINAPI ReleaseCapture() {
  ThreadInput& in = Input();
  HWND old = in.capture;
  // Cleared before the message, so a WM_CAPTURECHANGED handler that calls ReleaseCapture again
  // finds nothing to release and does not loop.
  in.capture = nullptr;
  if (old && IsWindow(old)) Send(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

SHORT WINAPI GetKeyState(int key) {
  if (key < 0 || key > 255) return 0;
  // In a key's byte, bit 0x80 means down and bit 1 toggled. A byte of 0x81 becomes 0x8001, which
  // is negative as a SHORT, so callers can test for less than zero.
  const BYTE k = Input().keys[key];
  return static_cast<SHORT>(((k & 0x80) ? 0x8000 : 0) | (k & 1));
}

// Reads the calling thread's own key table like GetKeyState, and reports only whether the key is
// down.
SHORT WINAPI GetAsyncKeyState(int key) { return static_cast<SHORT>(GetKeyState(key) & 0x8000); }

BOOL WINAPI GetCursorPos(LPPOINT p) {
  if (!p) return FALSE;
  *p = Input().cursor;
  return TRUE;
}
// Records the position in the calling thread's input state, which is what GetCursorPos on that
// thread returns.
BOOL WINAPI SetCursorPos(int x, int y) {
  Input().cursor = {x, y};
  return TRUE;
}
HCURSOR WINAPI SetCursor(HCURSOR c) { return std::exchange(Input().cursorHandle, c); }
HCURSOR WINAPI GetCursor() { return Input().cursorHandle; }

UINT WINAPI GetDoubleClickTime() { return 500; }
void WINAPI MessageBeep(UINT) {}

}  // extern "C"
