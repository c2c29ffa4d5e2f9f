// The window system's records: classes, windows, message queues, and the
// machine-wide table of window handles. One lock guards the records; it is
// never held while a window procedure runs.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gdi/gdi.h"
#include "raster/raster.h"
#include "win/window.h"

namespace qvplat::user {

std::recursive_mutex& Lock();

struct WindowClass {
  std::u16string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int clsExtra = 0, wndExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr, iconSmall = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  std::u16string menuName;
  bool system = false;
  std::vector<uint8_t> extra;
  int windows = 0;  // live windows of the class
};

// The state a built-in control keeps beside its window.
struct ControlState {
  virtual ~ControlState() = default;
};

struct ScrollState {
  int min = 0, max = 100, page = 0, pos = 0, track = 0;
  bool shown = false;
  UINT disabledArrows = 0;
};

struct Window {
  HWND hwnd = nullptr;
  std::shared_ptr<WindowClass> cls;
  std::u16string text;
  DWORD style = 0, exStyle = 0;
  HWND parent = nullptr;  // children only
  HWND owner = nullptr;   // top-level only
  std::vector<HWND> children;  // top of the z-order first
  RECT rect{};    // the window: in the parent's client coordinates (children) or on the screen
  RECT client{};  // the client area, relative to the window's top-left corner
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  LONG_PTR id = 0, userData = 0;
  std::vector<uint8_t> extra;
  std::vector<std::pair<std::u16string, HANDLE>> props;
  DWORD tid = 0, pid = 0;
  raster::Region update;  // client coordinates
  bool erase = false, ncPaint = false, internalPaint = false;
  std::unique_ptr<raster::Image> surface;  // top-level windows
  bool created = false;     // WM_NCCREATE answered
  bool destroying = false;  // DestroyWindow under way
  std::shared_ptr<ControlState> control;
  HMENU menu = nullptr;
  HICON iconBig = nullptr, iconSmall = nullptr;
  ScrollState hscroll, vscroll;
  UINT uiState = 0;
  bool redraw = true;  // WM_SETREDRAW
  bool maximized = false, minimized = false;
  // Where a minimised or maximised window goes back to (screen coordinates);
  // kept from the moment it left its normal state, or set by SetWindowPlacement.
  RECT normalRect{};
  bool hasNormalRect = false;
};

std::shared_ptr<Window> Find(HWND hwnd);  // this process's window, or null (no error set)
// This process's window or null with ERROR_INVALID_WINDOW_HANDLE; with
// `sameThread`, also null (ERROR_ACCESS_DENIED) for another thread's window.
std::shared_ptr<Window> Get(HWND hwnd);
std::vector<HWND> TopLevelWindows();  // this process's, top of the z-order first
std::vector<HWND> ThreadWindows(DWORD tid);
// The calling thread uses the window system: it has windows, a message
// queue or timers. Message boxes are dialogs only there.
bool ThreadHasWindowSystem();

// Screen rectangles and conversions (lock taken inside).
RECT WindowScreenRect(const Window& w);
POINT ClientOrigin(const Window& w);  // screen position of the client area
HWND TopLevelOf(HWND hwnd);
// The deepest window under the screen point `pt` inside `top` (`top` itself
// when no child is there), as pointer input finds it: children in z-order,
// hidden ones (and with `skipDisabled` disabled ones) passed over, and one
// answering WM_NCHITTEST with HTTRANSPARENT (a group box, a plain label)
// letting the point through to the sibling beneath it.
HWND DeepestAtPoint(HWND top, POINT pt, bool skipDisabled);

// Message delivery. `Call` runs the window procedure on this thread.
LRESULT Call(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT Send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
void NotifyParent(HWND control, UINT code);
void KillWindowTimers(HWND hwnd);  // the window is going
void PurgeMessages(HWND hwnd, DWORD tid);  // and its posted messages with it  // WM_COMMAND(id, code) to the parent

// Painting
void Invalidate(HWND hwnd, const raster::Region* area, bool erase, bool children, bool frame);
void PaintTree(HWND hwnd);  // WM_NCPAINT / WM_ERASEBKGND / WM_PAINT where due, parents first
bool HasPendingPaint(DWORD tid, HWND* which);
void PaintNonClient(HWND hwnd);  // the classic frame, caption and buttons
void PaintScrollBar(HDC hdc, const RECT& r, const ScrollState& s, bool vertical, bool enabled);
// What of the window shows on its top-level window's surface (surface
// coordinates), and where its origin is there. Kept from one drawing call to
// the next until GeometryChanged says it may have changed.
raster::Region VisibleRegion(const Window& w, bool wholeWindow, HWND top, int* ox, int* oy);
// Something a visible region depends on has changed: the windows there are,
// their parents, z-order, rectangles, client areas or styles. Called with the
// lock held, after the change, so that no region computed before it is used.
void GeometryChanged();

// Menus (menus.cpp): the pop-up menu class's procedure, and the menu bar
// that the frame code measures, paints and passes clicks to.
LRESULT CALLBACK MenuPopupProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
int MenuBarHeight();
void PaintMenuBar(HDC hdc, HMENU menu, const RECT& bar);
bool MenuBarClick(HWND hwnd, HMENU menu, const RECT& barOnScreen, POINT screen);
// The window's Close is greyed in its window menu (GetSystemMenu): the close box is drawn inactive.
bool CloseGreyed(HWND hwnd);
void DropSystemMenu(HWND hwnd);  // the window is going

// Messages whose lParam is a text the window reads.
inline bool CarriesText(UINT msg) { return msg == WM_SETTEXT || msg == WM_SETTINGCHANGE || msg == WM_DEVMODECHANGE; }
// The display (display.cpp, over display.h): null while windows are only
// drawn into their surfaces (headless). Chosen once per process, at its
// first top-level window, from the machine setting "xdisplay" ("none":
// headless; else the display's name) or, without it, the host's DISPLAY.
class DisplayBackend;
DisplayBackend* ActiveDisplay();
// On the calling thread: what the display reported becomes window messages;
// the thread's top-level windows are shown as they are now.
void DeliverDisplayEvents();
void SyncDisplay();
void ForgetDisplayWindow(HWND hwnd);  // the window is gone
// The characters the display's keyboard map gave a key message it made;
// false for key messages of another origin.
bool DisplayKeyText(const MSG& m, std::u16string* text);
// Wakes a thread's message loop (user_message.cpp).
void WakeThread(DWORD tid);
// The calling thread's WH_GETMESSAGE hooks, for a message GetMessage or
// PeekMessage hands out; a hook may change it (WM_NULL swallows it).
void CallGetMessageHooks(MSG* message, bool removed);
// The calling thread's queue holds posted mouse or key messages not yet taken.
bool InputPending();

// Per-thread input state.
struct ThreadInput {
  HWND focus = nullptr, active = nullptr, capture = nullptr;
  BYTE keys[256] = {};
  POINT cursor{0, 0};
  HCURSOR cursorHandle = nullptr;
  DWORD lastTime = 0;
  POINT lastPos{0, 0};
  int modalDepth = 0;
  // TrackMouseEvent: the window told when the pointer leaves it, the one
  // told when the pointer rests on it, and where and since when it rests.
  HWND leaveWatch = nullptr, hoverWatch = nullptr;
  DWORD hoverTime = 400, hoverSince = 0;
  POINT hoverAt{0, 0};
  UINT_PTR hoverTimer = 0;
};
ThreadInput& Input();

// How a sent message crosses to another process's window, as Windows
// marshals it: its values as they stand, the text its lParam points to
// carried there (the window reads it), the text the window writes carried
// back into the sender's buffer, or not at all (its parameters are
// pointers Windows carries no further). `programsClass`: the window is of
// a program's own class (its messages of WM_USER and up are values).
enum class Carried { Refused, Values, TextIn, TextOut };
Carried HowCarried(UINT msg, bool programsClass);

// The machine-wide table: every window's handle comes from it, and every
// window keeps its class, title, style, owner thread, rectangle and place
// in the tree (its parent, owner, control id and z-order among its
// siblings) there for other processes.
namespace shared {
HWND Allocate(const std::function<bool(HWND)>& inUse);
// What others see of the window; called (without the table's lock) after
// a change of it. A child's place among its siblings comes with it.
void Publish(const Window& w);
// The z-order of a window's children changed (`children`, top first).
void PublishOrder(const std::vector<HWND>& children);
void Release(HWND hwnd);
struct Foreign {
  DWORD pid = 0, tid = 0;
  DWORD style = 0, exStyle = 0;
  RECT rect{};    // the window: in the parent's client coordinates (children) or on the screen
  RECT client{};  // the client area, relative to the window's top-left corner
  std::u16string className, title;
  bool topLevel = false, visible = false;
  bool systemClass = false;  // a built-in class (a control, a dialog)
  HWND parent = nullptr, owner = nullptr;
  LONG_PTR id = 0;
  uint32_t order = 0;  // among its siblings, top of the z-order first
};
// Another process's live window.
bool Lookup(HWND hwnd, Foreign* out);
// Another process's live top-level windows.
std::vector<std::pair<HWND, Foreign>> ForeignTopLevel();
// Another process's window's live children, top of the z-order first.
std::vector<std::pair<HWND, Foreign>> ForeignChildren(HWND parent);
// Sends a posted message to the window's process; false when it has gone.
bool PostTo(HWND hwnd, DWORD pid, UINT msg, WPARAM wp, LPARAM lp);
// Has the window's process send the message to it, with `text` (when given)
// as lParam; the sender does not wait. False when the process has gone.
bool SendTo(HWND hwnd, DWORD pid, UINT msg, WPARAM wp, LPARAM lp, const std::u16string* text);
// Has the window's process send it a message (carried as HowCarried says:
// `textIn` is the text the window reads, `textOut` gets the text it wrote)
// and waits up to `timeout` for its answer; `between` runs while it waits.
// False when the answer did not come (the window went, the time ran out).
bool SendAndWait(HWND hwnd, DWORD pid, UINT msg, WPARAM wp, LPARAM lp, UINT timeout,
                 const std::function<void()>& between, LRESULT* result, const std::u16string* textIn = nullptr,
                 std::u16string* textOut = nullptr);
// What only a window's own process can tell or do.
enum class WindowQuestion : uint32_t { LastActivePopup = 1, ToForeground = 2 };
bool Ask(HWND hwnd, DWORD pid, WindowQuestion question, UINT timeout, LRESULT* result);
// Answers a question about one of this process's windows, on its thread.
LRESULT AnswerQuestion(HWND hwnd, WindowQuestion question);
// Runs `change` on the thread that owns the window of this process and
// waits for it, as Windows carries out another thread's change of a window
// (its position, size, show state) on the window's own thread: that thread
// may be painting into the surface the change replaces. Directly when the
// caller owns it; 0 when the window went before its thread took it.
LRESULT OnWindowThread(HWND hwnd, const std::function<LRESULT()>& change);
// A broadcast's send to every top-level window of the other processes, with
// the text of a message that carries one.
void SendToOtherProcesses(UINT msg, WPARAM wp, LPARAM lp);
// Starts this process's receiver of posted messages (once).
void StartReceiver();
}  // namespace shared

// While one lives, what the thread posts or sends to a window of this
// process counts as come from process `pid` (the receiver handing on
// another process's message).
class RelayingFor {
 public:
  explicit RelayingFor(DWORD pid);
  ~RelayingFor();
  RelayingFor(const RelayingFor&) = delete;
  RelayingFor& operator=(const RelayingFor&) = delete;

 private:
  DWORD before_;
};

namespace shared {
UINT RegisterMessage(const std::u16string& name);
}  // namespace shared

// System classes, registered on first use.
void EnsureSystemClasses();
LRESULT CALLBACK ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ListBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ComboBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ScrollBarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK DialogClassProc(HWND, UINT, WPARAM, LPARAM);

// Shared by the controls.
template <class T>
std::shared_ptr<T> StateOf(HWND hwnd) {
  auto w = Find(hwnd);
  if (!w) return nullptr;
  std::lock_guard guard(Lock());
  auto s = std::dynamic_pointer_cast<T>(w->control);
  if (!s) {
    s = std::make_shared<T>();
    w->control = s;
  }
  return s;
}
DWORD StyleOf(HWND hwnd);
// Makes a window's DC (GetDC, GetWindowDC, BeginPaint) with the stock objects selected.
HDC MakeWindowDc(HWND hwnd, bool wholeWindow);
HFONT ControlFont(HWND hwnd);  // the font given by WM_SETFONT, else the system font
// WM_CTLCOLOR* to the parent: the brush to erase with, the DC's colours set.
HBRUSH ControlColor(HWND hwnd, HDC hdc, UINT msg);
// DrawTextW with '&' prefixes and the font of the control, in a colour.
void DrawLabel(HDC hdc, const std::u16string& text, RECT* rc, UINT format, bool enabled);
bool ShowsFocusCues(HWND hwnd);
// The character after '&' of a label, upper-cased; 0 when none.
char16_t Mnemonic(const std::u16string& text);

}  // namespace qvplat::user
