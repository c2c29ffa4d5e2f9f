/*
 * Wraps the tooltip common control and replaces window procedures. A tool is known to the control
 * by its owner window and its id together, so adding and later changing a tool build their records
 * with the same helper, WindowTool or IdTool. Subclassing keeps its state on the window itself, in
 * two properties: the current object and the procedure that was there before. SharedProc reads the
 * first to reach the object's WindowProc, whose base version reads the second to pass the message
 * on; Restore undoes both.
 */
#include "ToolTip.h"

#include <algorithm>

#include "SystemEnv.h"

namespace Kzpf {
namespace {

// The property through which the shared procedure finds its object.
constexpr const char16_t* kSubClassProperty = u"KzpfSubClassInfo";
// The previous procedure is kept on the window and not in the object, so it stays reachable when
// another object takes the window over.
constexpr const char16_t* kSubClassProcProperty = u"KzpfSubClassProc";

HINSTANCE InstanceOf(HWND window) {
  return window != nullptr ? reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE)) : nullptr;
}

}  // namespace

// ---- CToolTip -----------------------------------------------------------------

bool CToolTip::Create(HWND owner, int maxTipWidth) {
  owner_ = owner;
  // Windows 2000's record has no final reserved pointer.
  recordSize_ = GetWindowsVersionKind() == 1 ? TTTOOLINFOW_V2_SIZE : TTTOOLINFOW_V3_SIZE;
  INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), 0xFF};
  InitCommonControlsEx(&classes);
  tip_ = CreateWindowExW(WS_EX_TOPMOST, u"tooltips_class32", nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, InstanceOf(owner),
                         nullptr);
  if (tip_ == nullptr) return false;
  // A maximum width also makes the control break long text into lines; zero leaves it on a single
  // line.
  if (maxTipWidth != 0) SendMessageW(tip_, TTM_SETMAXTIPWIDTH, 0, maxTipWidth);
  return true;
}

TOOLINFOW CToolTip::WindowTool(HWND window) const {
  TOOLINFOW info{};
  info.cbSize = recordSize_;
  // TTF_IDISHWND makes the control read uId as a window handle, and TTF_SUBCLASS lets it watch the
  // mouse messages itself, without the owner relaying them.
  info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  info.hwnd = owner_;
  info.uId = reinterpret_cast<UINT_PTR>(window);
  return info;
}

TOOLINFOW CToolTip::IdTool(UINT id) const {
  TOOLINFOW info{};
  info.cbSize = recordSize_;
  info.uFlags = TTF_SUBCLASS;
  info.hwnd = owner_;
  info.uId = id;
  return info;
}

// Fits messages that answer with success, such as TTM_ADDTOOLW. The update messages return nothing
// useful, so their callers use SendMessageW directly.
bool CToolTip::Send(UINT message, TOOLINFOW& info) {
  return tip_ != nullptr && SendMessageW(tip_, message, 0, reinterpret_cast<LPARAM>(&info)) != 0;
}

bool CToolTip::AddToolRect(UINT id, const RECT& rect, const std::u16string& text) {
  TOOLINFOW info = IdTool(id);
  info.rect = rect;
  info.lpszText = const_cast<LPWSTR>(text.c_str());
  return Send(TTM_ADDTOOLW, info);
}

bool CToolTip::AddToolWithText(HWND window, const std::u16string& text) {
  if (window == nullptr) return false;
  TOOLINFOW info = WindowTool(window);
  info.lpszText = const_cast<LPWSTR>(text.c_str());
  return Send(TTM_ADDTOOLW, info);
}

bool CToolTip::AddTool(HWND window) {
  if (window == nullptr) return false;
  TOOLINFOW info = WindowTool(window);
  info.hinst = InstanceOf(owner_);
  // The control sends its request for the text to info.hwnd, so the owner's window procedure has
  // to answer it.
  info.lpszText = LPSTR_TEXTCALLBACKW;
  return Send(TTM_ADDTOOLW, info);
}

void CToolTip::UpdateToolText(HWND window, const std::u16string& text) {
  if (tip_ == nullptr || window == nullptr) return;
  TOOLINFOW info = WindowTool(window);
  info.lpszText = const_cast<LPWSTR>(text.c_str());
  SendMessageW(tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
  // Redraws the tip, so that one already on screen shows the new text.
  SendMessageW(tip_, TTM_UPDATE, 0, 0);
}

void CToolTip::UpdateRectToolText(UINT id, const std::u16string& text) {
  if (tip_ == nullptr) return;
  TOOLINFOW info = IdTool(id);
  info.lpszText = const_cast<LPWSTR>(text.c_str());
  SendMessageW(tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTip::SetToolRect(UINT id, const RECT& rect) {
  if (tip_ == nullptr) return;
  TOOLINFOW info = IdTool(id);
  info.rect = rect;
  // The control finds the tool by owner and id and moves its rectangle; the text stays as it was.
  SendMessageW(tip_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTip::Refresh() {
  if (tip_ != nullptr) SendMessageW(tip_, TTM_UPDATE, 0, 0);
}

// ---- CSubClassBase --------------------------------------------------------------

CSubClassBase::~CSubClassBase() {
  while (!windows_.empty()) Restore(windows_.back());
}

bool CSubClassBase::SubClassWindow(HWND window) {
  if (window == nullptr) return false;
  const auto current = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC));
  // A window that runs the shared procedure already keeps the procedure it
  // had before any of us; it is not replaced by our own.
  if (current != &CSubClassBase::SharedProc) {
    // Stored before the procedure is swapped: a message that arrives before the object property is
    // set then still finds its way to the old procedure.
    SetPropW(window, kSubClassProcProperty, reinterpret_cast<HANDLE>(current));
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CSubClassBase::SharedProc));
  }
  // The latest object gets the messages. An earlier one may still list the window, but its Restore
  // sees a foreign property and leaves the window alone.
  SetPropW(window, kSubClassProperty, this);
  if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) windows_.push_back(window);
  return true;
}

void CSubClassBase::Restore(HWND window) {
  // Leaves the list before any check, because the destructor loops until the list is empty and a
  // dead window must not hold it up.
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
  if (window == nullptr || !IsWindow(window) || GetPropW(window, kSubClassProperty) != this) return;
  if (auto previous = reinterpret_cast<WNDPROC>(GetPropW(window, kSubClassProcProperty))) {
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
  }
  RemovePropW(window, kSubClassProcProperty);
  RemovePropW(window, kSubClassProperty);
}

LRESULT CSubClassBase::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // CallWindowProcW is needed because the stored value may be a special handle and not a callable
  // address when Unicode and ANSI procedures mix.
  const auto previous = reinterpret_cast<WNDPROC>(GetPropW(window, kSubClassProcProperty));
  return previous != nullptr ? CallWindowProcW(previous, window, message, wParam, lParam)
                             : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK CSubClassBase::SharedProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = static_cast<CSubClassBase*>(GetPropW(window, kSubClassProperty));
  if (self == nullptr) {
    // Restored already, or never ours: the window's own procedure still
    // answers when it is known.
    if (auto previous = reinterpret_cast<WNDPROC>(GetPropW(window, kSubClassProcProperty))) {
      return CallWindowProcW(previous, window, message, wParam, lParam);
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }
  const LRESULT result = self->WindowProc(window, message, wParam, lParam);
  // Done after WindowProc, so the object and the previous procedure both still see WM_DESTROY.
  // Later messages such as WM_NCDESTROY go straight to the restored procedure.
  if (message == WM_DESTROY) self->Restore(window);
  return result;
}

LRESULT CSubClass_Summary::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Answered here without being passed on. WM_CONTEXTMENU also comes from the keyboard, so
  // blocking the mouse messages alone would not be enough.
  if (message == WM_CONTEXTMENU || message == WM_RBUTTONDOWN || message == WM_RBUTTONUP) return 1;
  return CSubClassBase::WindowProc(window, message, wParam, lParam);
}

}  // namespace Kzpf
