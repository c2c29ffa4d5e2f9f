/*
 * Draws a feature's bitmap in a dialog's picture window by taking over that window's messages.
 * InitControl and Update install the window procedure and ask for a redraw when something changed;
 * the WM_PAINT that follows reaches OnMessage and then OnPaint, which rebuilds the layer list,
 * fills the background and has PaintTo draw the layers. PaintTo records the scaled size of an
 * unmixed picture, and GetDisplayRect later uses it to enlarge both the window and the area to
 * redraw. The clickable classes look at the cursor and left-button messages first and pass other
 * messages down the same path.
 */
#include "BitmapControls.h"

#include <cstdlib>

#include "DataMgr.h"
#include "KzText.h"

namespace Kzpf {
namespace {

constexpr COLORREF kTransparent = RGB(0xFF, 0x00, 0xFF);

// The values of "*Bitmap:" of the current option, or of the feature itself
// when it has no options.
StringVector BitmapAttribute(IDataMgr& data, CDspInfo* binding, const std::string& feature) {
  StringVector values;
  // Starts as a failure so that a feature with options but no selection gives an empty list
  // instead of falling back to the feature's own bitmap.
  HRESULT read = E_FAIL;
  if (binding != nullptr && binding->GetOptionCount() > 0) {
    if (binding->GetSelectedIndex() != kNoSelection) {
      read = data.GetOptionAttribute(feature, binding->GetOptionName(binding->GetSelectedIndex()), "*Bitmap:", values);
    }
  } else {
    read = data.GetFeatureAttribute(feature, "*Bitmap:", values);
  }
  // Callers look only at the list, so a failed read has to look the same as a missing attribute.
  if (FAILED(read)) values.clear();
  return values;
}

}  // namespace

CBitmapCtrl::CBitmapCtrl(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name)
    : CCtrlBase(ui, data, dialog, name, 3) {
  // 96 dots per inch give a factor of 1.0, 120 give 1.25. Without a screen DC both factors keep
  // their initial 1.0.
  if (HDC screen = GetDC(nullptr)) {
    scaleX_ = GetDeviceCaps(screen, LOGPIXELSX) / 96.0;
    scaleY_ = GetDeviceCaps(screen, LOGPIXELSY) / 96.0;
    ReleaseDC(nullptr, screen);
  }
}

CBitmapCtrl::~CBitmapCtrl() {
  const HWND window = GetControlWindow();
  // The installed procedure is compared first, because restoring over one that was set later would
  // drop that one from the chain.
  if (savedProc_ != nullptr && window != nullptr && IsWindow(window) &&
      reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC)) == &CBitmapCtrl::BitmapCtrlWndProc) {
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(savedProc_));
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  }
}

LRESULT CBitmapCtrl::InitControl(CMsgInfo& msg) {
  LoadPictures();
  return Update(msg);
}

// SyncSelection runs on each update that has a binding, whatever the flags say. Subclass comes
// before Redraw so that the paint it requests already arrives at OnPaint.
LRESULT CBitmapCtrl::Update(CMsgInfo&) {
  const uint32_t flags = GetChangeFlags();
  const bool selectionChanged = GetDspInfo() != nullptr && GetDspInfo()->SyncSelection();
  Subclass();
  Refresh();
  if (NeedsRedraw(flags, selectionChanged)) Redraw();
  return 0;
}

// Called on every Update but effective once: a non-null savedProc_ means the window is already
// taken over. The object pointer is stored before the procedure is switched, since
// BitmapCtrlWndProc needs it from its first message on.
void CBitmapCtrl::Subclass() {
  const HWND window = GetControlWindow();
  if (savedProc_ != nullptr || window == nullptr) return;
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  savedProc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CBitmapCtrl::BitmapCtrlWndProc)));
}

LRESULT CALLBACK CBitmapCtrl::BitmapCtrlWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CBitmapCtrl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  CMsgInfo msg(message, wParam, lParam, self->GetDialogWindow());
  return self->OnMessage(msg);
}

LRESULT CBitmapCtrl::OnMessage(CMsgInfo& msg) {
  if (msg.message == WM_PAINT) return OnPaint();
  return CallDefaultWindowProc(msg);
}

LRESULT CBitmapCtrl::CallDefaultWindowProc(CMsgInfo& msg) {
  if (savedProc_ == nullptr) return E_FAIL;
  // CallWindowProcW is required here: the value SetWindowLongPtrW returned may be a handle that
  // cannot be called as a function.
  return CallWindowProcW(savedProc_, GetControlWindow(), msg.message, msg.wParam, msg.lParam);
}

void CBitmapCtrl::SetWindowRect(const RECT& rect) {
  if (GetControlWindow() != nullptr) {
    // FALSE suppresses the repaint. OnPaint itself ends up here, so asking for one would lead
    // straight back to another paint.
    MoveWindow(GetControlWindow(), rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, FALSE);
  }
}

// Gives the window's rectangle in dialog coordinates, mapping its two corners as two points. For
// an unmixed picture it grows to the last drawn size but never shrinks: with a picture 40 wide, a
// window of 20 becomes 40 and one of 60 stays 60. Before the first paint the recorded size is 0
// and changes nothing.
bool CBitmapCtrl::GetDisplayRect(RECT& rect) {
  if (GetControlWindow() == nullptr || GetDialogWindow() == nullptr) return false;
  GetWindowRect(GetControlWindow(), &rect);
  MapWindowPoints(nullptr, GetDialogWindow(), reinterpret_cast<POINT*>(&rect), 2);
  if (!IsImageMixed()) {
    if (rect.right - rect.left < lastWidth_) rect.right = rect.left + lastWidth_;
    if (rect.bottom - rect.top < lastHeight_) rect.bottom = rect.top + lastHeight_;
  }
  return true;
}

void CBitmapCtrl::Redraw() {
  RECT rect{};
  if (!GetDisplayRect(rect)) return;
  // The dialog is invalidated, not just the control, so the background behind the magenta parts is
  // renewed too; RDW_ALLCHILDREN carries the request on to the picture window.
  RedrawWindow(GetDialogWindow(), &rect, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
}

int32_t CBitmapCtrl::GetBitmapID() {
  const StringVector values = BitmapAttribute(GetDataMgr(), GetDspInfo(), GetFeatureName());
  return values.size() == 2 ? std::atoi(values[1].c_str()) : 0;
}

HMODULE CBitmapCtrl::GetBitmapModule(int32_t id) {
  // GetBitmapID reports a missing or malformed attribute as 0, which ends here with no module, and
  // PaintTo then skips the layer.
  if (id <= 0) return nullptr;
  const StringVector values = BitmapAttribute(GetDataMgr(), GetDspInfo(), GetFeatureName());
  HMODULE module = nullptr;
  if (!values.empty()) module = GetDataMgr().LoadModule(Utf8ToWide(values.front()), static_cast<DWORD>(id), RT_BITMAP, 0);
  if (module == nullptr) {
    std::u16string libraries;
    GetDataMgr().GetResourceDllName("Layout", libraries);
    module = GetDataMgr().LoadModule(libraries, static_cast<DWORD>(id), RT_BITMAP, 0);
  }
  return module;
}

// The comparison is exact: a failed read, an empty list or a spelling such as "true" all count as
// not mixed.
bool CBitmapCtrl::IsImageMixed() {
  StringVector values;
  return SUCCEEDED(GetDataMgr().GetFeatureAttribute(GetFeatureName(), "*ImageMixed:", values)) && !values.empty() &&
         values.front() == "True";
}

// Option order is also paint order, so a later option's bitmap covers an earlier one where they
// overlap. An option without a two-value "*Bitmap:" still adds a layer, with id 0, which PaintTo
// passes over.
bool CBitmapCtrl::CollectLayers() {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr) return true;
  IDataMgr& data = GetDataMgr();
  // A missing or unreadable offset counts as 0.
  auto first = [&](const std::string& option, const char* key) {
    StringVector values;
    if (FAILED(data.GetOptionAttribute(GetFeatureName(), option, key, values)) || values.empty()) return 0;
    return std::atoi(values.front().c_str());
  };
  for (int i = 0; i < binding->GetOptionCount(); ++i) {
    if (binding->GetOptionState(i) != kOptionHidden) continue;
    const std::string option = binding->GetOptionName(i);
    StringVector bitmap;
    int32_t id = 0;
    if (SUCCEEDED(data.GetOptionAttribute(GetFeatureName(), option, "*Bitmap:", bitmap)) && bitmap.size() == 2) {
      id = std::atoi(bitmap[1].c_str());
    }
    AddLayer(id, first(option, "*XOffset:"), first(option, "*YOffset:"));
  }
  return true;
}

HBITMAP CBitmapCtrl::LoadBitmapResource(HMODULE module, int32_t id) {
  // Loaded without LR_SHARED and at its stored size, so the caller owns the bitmap and must delete
  // it.
  return static_cast<HBITMAP>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, 0));
}

bool CBitmapCtrl::BitmapSize(int32_t id, SIZE& size) {
  HMODULE module = GetBitmapModule(id);
  HBITMAP bitmap = module != nullptr ? LoadBitmapResource(module, id) : nullptr;
  if (bitmap == nullptr) return false;
  BITMAP info{};
  GetObjectW(bitmap, sizeof info, &info);
  DeleteObject(bitmap);
  size = {info.bmWidth, info.bmHeight};
  return true;
}

void CBitmapCtrl::PaintTo(HDC dc) {
  const bool mixed = IsImageMixed();
  for (const Layer& layer : layers_) {
    HMODULE module = GetBitmapModule(layer.id);
    HBITMAP bitmap = module != nullptr ? LoadBitmapResource(module, layer.id) : nullptr;
    if (bitmap == nullptr) continue;
    BITMAP info{};
    GetObjectW(bitmap, sizeof info, &info);
    HDC source = CreateCompatibleDC(dc);
    const HGDIOBJ old = SelectObject(source, bitmap);
    // Magenta lets the dialog's background show through.
    if (mixed) {
      TransparentBlt(dc, layer.x, layer.y, info.bmWidth, info.bmHeight, source, 0, 0, info.bmWidth, info.bmHeight,
                     kTransparent);
    } else {
      // Only unmixed pictures are scaled and recorded: at 120 dots per inch a bitmap 32 wide
      // becomes 32 * 1.25 = 40. Mixed layers keep their pixel sizes and offsets.
      lastWidth_ = ScaleX(info.bmWidth);
      lastHeight_ = ScaleY(info.bmHeight);
      TransparentBlt(dc, ScaleX(layer.x), ScaleY(layer.y), lastWidth_, lastHeight_, source, 0, 0, info.bmWidth,
                     info.bmHeight, kTransparent);
    }
    // The bitmap must leave the DC before it is deleted, as GDI does not delete a bitmap that is
    // still selected.
    SelectObject(source, old);
    DeleteDC(source);
    DeleteObject(bitmap);
  }
}

LRESULT CBitmapCtrl::OnPaint() {
  const HWND window = GetControlWindow();
  // The list is rebuilt for each paint; without clearing it, the layers of earlier paints would be
  // drawn again.
  ClearLayers();
  const bool mixed = IsImageMixed();
  if (mixed) {
    CollectLayers();
  } else {
    AddLayer(GetBitmapID(), 0, 0);
  }
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(window, &paint);
  if (dc != nullptr) {
    RECT client{};
    GetClientRect(window, &client);
    // The background the dialog gives its static controls.
    HBRUSH brush = reinterpret_cast<HBRUSH>(
        SendMessageW(GetDialogWindow(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(window)));
    FillRect(dc, &client, brush != nullptr ? brush : GetSysColorBrush(COLOR_BTNFACE));
    PaintTo(dc);
  }
  EndPaint(window, &paint);
  // PaintTo has recorded the scaled size by now, so the window can be enlarged to hold the whole
  // picture.
  if (!mixed && (lastWidth_ > 0 || lastHeight_ > 0)) {
    RECT rect{};
    if (GetDisplayRect(rect)) SetWindowRect(rect);
  }
  Refresh();
  return 1;
}

// ---- Clickable pictures -------------------------------------------------------

LRESULT CClickBitmap::InitControl(CMsgInfo& msg) {
  if (const HWND window = GetControlWindow()) {
    // Without CS_DBLCLKS a quick second click arrives as another WM_LBUTTONDOWN, the only click
    // message OnMessage handles. The style belongs to the window class, so other windows of that
    // class in the process are affected as well.
    SetClassLongPtrW(window, GCL_STYLE, GetClassLongPtrW(window, GCL_STYLE) & ~static_cast<LONG_PTR>(CS_DBLCLKS));
  }
  return Update(msg);
}

void CClickBitmap::SetHandCursor() {
  const HWND window = GetControlWindow();
  if (window != nullptr && IsWindowEnabled(window) && IsWindowVisible(window)) SetCursor(LoadCursorW(nullptr, IDC_HAND));
}

LRESULT CClickBitmap::OnMessage(CMsgInfo& msg) {
  switch (msg.message) {
    case WM_SETCURSOR:
      SetHandCursor();
      // Returning 1 ends the cursor handling, so the window's former procedure cannot put its own
      // cursor back.
      return 1;
    case WM_LBUTTONDOWN:
      if (OnLButtonDown(msg)) return 0;
      break;
    default:
      break;
  }
  return CBitmapCtrl::OnMessage(msg);
}

bool CSelectOptionBitmap::OnLButtonDown(CMsgInfo& msg) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr) return true;
  const int next = binding->NextSelectableIndex();
  // SelectItem is given the count of visible options before the target, not its index: with one
  // hidden option ahead of index 3 it receives 2.
  if (next != kNoSelection && binding->SelectItem(GetDialogWindow(), binding->CountVisibleBefore(next))) {
    // Makes NeedsRedraw answer true at the next update even if no flag or selection change is
    // reported; Redraw clears it again, so one click forces one redraw.
    changedByClick_ = true;
    msg.PostRefresh();
  }
  return true;
}

void CSelectOptionBitmap::Redraw() {
  changedByClick_ = false;
  CClickBitmap::Redraw();
}

bool CActionBitmap::OnLButtonDown(CMsgInfo& msg) {
  StringVector action;
  // A failed read skips the refresh too, yet the click still counts as handled and goes no
  // further.
  if (SUCCEEDED(GetDataMgr().GetFeatureAttribute(GetFeatureName(), "*Action:", action))) {
    if (action.size() >= 2 && action[0] == "OpenDialog") OpenDialog(action[1]);
    msg.PostRefresh();
  }
  return true;
}

}  // namespace Kzpf
