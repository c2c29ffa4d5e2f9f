/*
 * Puts a picture window under a procedure of its own, so that painting and mouse messages reach
 * the control object and the rest goes on to the saved procedure. InitControl subclasses the
 * window and runs Update, which picks the icon, renews the tooltip text and invalidates the area;
 * the drawing itself waits for WM_PAINT. The clickable variant keeps a mouse state that decides
 * the background icon and the foreground's offset, and a completed click selects another option
 * and posts a refresh.
 */
#include "IconControls.h"

#include "DataMgr.h"
#include "KzText.h"
#include "ToolTip.h"
#include "win/commctrl.h"

namespace Kzpf {

CIconCtrl::CIconCtrl(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name)
    : CCtrlBase(ui, data, dialog, name, 3) {}

CIconCtrl::~CIconCtrl() {
  const HWND window = GetControlWindow();
  // The old procedure goes back only while this class's procedure is still the installed one; if
  // another subclass sits on top, overwriting it would cut that one out of the chain.
  if (savedProc_ != nullptr && window != nullptr && IsWindow(window) &&
      reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC)) == &CIconCtrl::IconCtrlWndProc) {
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(savedProc_));
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  }
}

bool CIconCtrl::Init(CToolTip* toolTip) {
  SetToolTip(toolTip);
  return CCtrlBase::Init(toolTip);
}

void CIconCtrl::Subclass() {
  const HWND window = GetControlWindow();
  // A second run would save IconCtrlWndProc as the old procedure, and CallDefaultWindowProc would
  // then call itself without end.
  if (savedProc_ != nullptr || window == nullptr) return;
  // The object pointer is stored before the procedure is swapped, so the first message to arrive
  // already finds its object.
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  savedProc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CIconCtrl::IconCtrlWndProc)));
}

LRESULT CALLBACK CIconCtrl::IconCtrlWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CIconCtrl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  CMsgInfo msg(message, wParam, lParam, self->GetDialogWindow());
  return self->OnMessage(msg);
}

LRESULT CIconCtrl::InitControl(CMsgInfo& msg) {
  Subclass();
  return Update(msg);
}

LRESULT CIconCtrl::Update(CMsgInfo&) {
  const uint32_t flags = GetChangeFlags();
  const bool selectionChanged = GetDspInfo() != nullptr && GetDspInfo()->SyncSelection();
  UpdateIcon();
  UpdateToolTipText();
  UpdateDisplay(flags, selectionChanged);
  if (NeedsRedraw()) Redraw();
  return 0;
}

void CIconCtrl::UpdateToolTipText() {
  if (toolTip_ == nullptr) return;
  toolTipText_ = RemoveMnemonics(GetDisplayText());
  if (CDspInfo* binding = GetDspInfo(); binding != nullptr && binding->GetSelectedIndex() != kNoSelection) {
    toolTipText_ += binding->GetOptionDisplayName(binding->GetSelectedIndex());
  }
  toolTip_->Refresh();
}

LRESULT CIconCtrl::GetToolTipText(CMsgInfo& msg) {
  auto* info = reinterpret_cast<NMTTDISPINFOW*>(msg.lParam);
  // The tooltip gets a pointer into toolTipText_, not a copy, so the text has to stay a member;
  // the next UpdateToolTipText may move it.
  if (info != nullptr) info->lpszText = reinterpret_cast<LPWSTR>(toolTipText_.data());
  return 0;
}

LRESULT CIconCtrl::OnMessage(CMsgInfo& msg) {
  if (msg.message == WM_PAINT) return OnPaint();
  return CallDefaultWindowProc(msg);
}

LRESULT CIconCtrl::CallDefaultWindowProc(CMsgInfo& msg) {
  if (savedProc_ == nullptr) return E_FAIL;
  return CallWindowProcW(savedProc_, GetControlWindow(), msg.message, msg.wParam, msg.lParam);
}

POINT CIconCtrl::ScaleToDevice(HDC dc, int x, int y) {
  // Lengths are meant for 96 dots per inch: 40 becomes 60 at 144 dpi, and the two axes are scaled
  // apart.
  return {MulDiv(x, GetDeviceCaps(dc, LOGPIXELSX), 96), MulDiv(y, GetDeviceCaps(dc, LOGPIXELSY), 96)};
}

// Each icon comes from the library that holds it: the background icons and
// an option's icon may lie in different resource libraries.
void CIconCtrl::DrawIconAt(HDC dc, int id, POINT offset, SIZE size) {
  std::u16string libraries;
  GetDataMgr().GetResourceDllName("Layout", libraries);
  const HMODULE module = GetDataMgr().LoadModule(libraries, static_cast<DWORD>(id), RT_GROUP_ICON, 0);
  if (module == nullptr) return;
  const POINT at = ScaleToDevice(dc, offset.x, offset.y);
  const POINT extent = ScaleToDevice(dc, size.cx, size.cy);
  // Zero sizes load the icon at its stored size and DrawIconEx stretches it to the scaled extent.
  // A shared icon belongs to the system and must not be destroyed here.
  auto icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, 0, 0, LR_SHARED));
  if (icon != nullptr) DrawIconEx(dc, at.x, at.y, icon, extent.x, extent.y, 0, nullptr, DI_NORMAL);
}

LRESULT CIconCtrl::OnPaint() {
  const HWND window = GetControlWindow();
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(window, &paint);
  if (dc != nullptr) {
    // The background is drawn first because the foreground icon lies over it; an id of 0 draws
    // nothing.
    if (backgroundIconId_ != 0) DrawIconAt(dc, backgroundIconId_, GetBackgroundIconOffset(), GetBackgroundIconSize());
    if (iconId_ != 0) DrawIconAt(dc, iconId_, GetIconOffset(), GetIconSize());
  }
  EndPaint(window, &paint);
  return 1;
}

bool CIconCtrl::GetRectInDialog(RECT& rect) {
  if (GetControlWindow() == nullptr || GetDialogWindow() == nullptr) return false;
  GetWindowRect(GetControlWindow(), &rect);
  // The two points are the rectangle's corners, taken from screen to dialog coordinates.
  MapWindowPoints(nullptr, GetDialogWindow(), reinterpret_cast<POINT*>(&rect), 2);
  return true;
}

void CIconCtrl::Redraw() {
  RECT rect{};
  if (!GetRectInDialog(rect)) return;
  // The dialog is invalidated rather than the control, so that the dialog's own background under
  // the icon is erased too; RDW_ALLCHILDREN carries the redraw down to the control.
  RedrawWindow(GetDialogWindow(), &rect, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
}

// ---- Clickable icon -----------------------------------------------------------

CClickIconCtrl::CClickIconCtrl(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name,
                               int offsetX, int offsetY)
    : CIconCtrl(ui, data, dialog, name), offsetX_(offsetX), offsetY_(offsetY) {}

LRESULT CClickIconCtrl::InitControl(CMsgInfo& msg) {
  const LRESULT result = CIconCtrl::InitControl(msg);
  RemoveDoubleClicks();
  // Setting the background after the base's Update is early enough, since its Redraw only
  // invalidates and the painting comes later.
  SetBackgroundIconID(kClickIconNormal);
  return result;
}

void CClickIconCtrl::RemoveDoubleClicks() {
  if (const HWND window = GetControlWindow()) {
    // With CS_DBLCLKS a quick second press would arrive as WM_LBUTTONDBLCLK, which OnMessage does
    // not treat as a press. The style belongs to the window class, not to this window alone.
    SetClassLongPtrW(window, GCL_STYLE, GetClassLongPtrW(window, GCL_STYLE) & ~static_cast<LONG_PTR>(CS_DBLCLKS));
  }
}

void CClickIconCtrl::SetHandCursor() {
  const HWND window = GetControlWindow();
  if (window != nullptr && IsWindowEnabled(window) && IsWindowVisible(window)) SetCursor(LoadCursorW(nullptr, IDC_HAND));
}

LRESULT CClickIconCtrl::OnMessage(CMsgInfo& msg) {
  switch (msg.message) {
    case WM_SETCURSOR:
      SetHandCursor();
      // Returning 1 without asking the saved procedure keeps it from setting another cursor over
      // the hand.
      return 1;
    case WM_MOUSEMOVE:
      OnMouseMove(msg);
      break;
    case WM_LBUTTONDOWN:
      OnLButtonDown(msg);
      return 0;
    case WM_LBUTTONUP:
      OnLButtonUp(msg);
      return 0;
    case WM_MOUSELEAVE:
      OnMouseLeave(msg);
      break;
    default:
      break;
  }
  return CIconCtrl::OnMessage(msg);
}

void CClickIconCtrl::TrackMouseLeave() {
  // A leave request is used up by the WM_MOUSELEAVE it brings, so it is made again on every move.
  TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, GetControlWindow(), 0};
  TrackMouseEvent(&track);
}

void CClickIconCtrl::OnMouseMove(CMsgInfo&) {
  TrackMouseLeave();
  // Moves while pressed keep the pressed look, and moves while already hot cause no needless
  // redraw.
  if (state_ != kNormal && state_ != kReleased) return;
  state_ = kHot;
  UpdateBackgroundIcon();
  Redraw();
}

void CClickIconCtrl::OnLButtonDown(CMsgInfo&) {
  state_ = kPressed;
  UpdateBackgroundIcon();
  Redraw();
}

void CClickIconCtrl::OnLButtonUp(CMsgInfo& msg) {
  // A release counts as a click only after a press here; leaving the window in between resets the
  // state to normal and so cancels the click.
  if (state_ != kPressed) return;
  state_ = kReleased;
  OnClicked();
  msg.PostRefresh();
}

void CClickIconCtrl::OnMouseLeave(CMsgInfo&) {
  state_ = kNormal;
  UpdateBackgroundIcon();
  Redraw();
}

void CClickIconCtrl::UpdateBackgroundIcon() {
  switch (state_) {
    case kNormal: SetBackgroundIconID(kClickIconNormal); break;
    case kHot: SetBackgroundIconID(kClickIconHot); break;
    case kPressed: SetBackgroundIconID(kClickIconPressed); break;
    // A released icon keeps the background it had until the next move or leave chooses another.
    case kReleased: break;
  }
}

POINT CClickIconCtrl::GetIconOffset() {
  POINT offset{offsetX_, offsetY_};
  if (state_ == kPressed) {
    ++offset.x;
    ++offset.y;
  }
  return offset;
}

LRESULT CClickIconCtrl::OnClicked() {
  if (CDspInfo* binding = GetDspInfo()) {
    const int next = binding->NextSelectableIndex();
    // SelectItem is given a position among the visible options, not an option index: option 3 with
    // one hidden option before it is position 2.
    if (next != kNoSelection) binding->SelectItem(GetDialogWindow(), binding->CountVisibleBefore(next));
  }
  return 1;
}

int CClickIconCtrl::GetOptionIconID() {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr || binding->GetSelectedIndex() == kNoSelection) return 0;
  StringVector values;
  // Anything but exactly two values gives 0, and so does a second value that does not start with a
  // number; OnPaint then leaves the foreground out.
  if (FAILED(GetDataMgr().GetOptionAttribute(GetFeatureName(), binding->GetOptionName(binding->GetSelectedIndex()),
                                             "*Icon:", values)) ||
      values.size() != 2) {
    return 0;
  }
  return std::atoi(values[1].c_str());
}

}  // namespace Kzpf
