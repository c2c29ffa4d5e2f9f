#include "Controls.h"

#include <vector>

#include "App.h"

namespace qvsupplies {

std::u16string WindowText(HWND window) {
  char16_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return text;
}

// ---- Link

LinkStatic::LinkStatic() {
  hand_ = LoadCursorW(nullptr, IDC_HAND);
  if (!hand_) {
    // Systems without a hand cursor have one in the help program, whose
    // code never runs here: it is read as resources only.
    char16_t folder[MAX_PATH] = {};
    GetWindowsDirectoryW(folder, MAX_PATH);
    help_ = LoadLibraryExW((std::u16string(folder) + u"\\Winhlp32.exe").c_str(), nullptr,
                           LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (help_) hand_ = LoadCursorW(help_, MAKEINTRESOURCEW(106));
  }
}

LinkStatic::~LinkStatic() {
  if (window_ && IsWindow(window_) && base_) SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(base_));
  if (help_) FreeLibrary(help_);
  if (font_) DeleteObject(font_);
}

bool LinkStatic::Attach(HWND dialog, int id) {
  window_ = GetDlgItem(dialog, id);
  if (!window_) return false;
  SetWindowLongW(window_, GWL_STYLE, GetWindowLongW(window_, GWL_STYLE) | SS_NOTIFY);
  if (HFONT current = reinterpret_cast<HFONT>(SendMessageW(window_, WM_GETFONT, 0, 0))) {
    LOGFONTW lf{};
    GetObjectW(current, sizeof lf, &lf);
    lf.lfUnderline = TRUE;
    font_ = CreateFontIndirectW(&lf);
    SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  }
  GetClientRect(window_, &client_);
  text_ = client_;
  if (HDC dc = GetDC(window_)) {
    SetMapMode(dc, MM_TEXT);
    HGDIOBJ old = SelectObject(dc, font_ ? font_ : GetStockObject(DEFAULT_GUI_FONT));
    char16_t text[512] = {};
    GetWindowTextW(window_, text, 512);
    DrawTextW(dc, text, -1, &text_, DT_CALCRECT | DT_WORDBREAK);
    focusText_ = GetTextColor(dc);
    SelectObject(dc, old);
    ReleaseDC(window_, dc);
  }
  text_.right = std::min(text_.right + 1, client_.right);
  text_.bottom = std::min(text_.bottom + 1, client_.bottom);
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  base_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc)));
  return true;
}

HBRUSH LinkStatic::CtlColor(HDC dc) const {
  SetTextColor(dc, visited_ ? visitedColour_ : normal_);
  SetBkMode(dc, TRANSPARENT);
  return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

void LinkStatic::Redraw() { RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW); }

void LinkStatic::OnLinkActivate() {
  busy_ = true;
  HCURSOR before = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  SendMessageW(GetParent(window_), kLinkClicked, static_cast<WPARAM>(GetDlgCtrlID(window_)), 0);
  SetCursor(before);
  busy_ = false;
}

void LinkStatic::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window_, &ps);
  HWND parent = GetParent(window_);
  HBRUSH background = reinterpret_cast<HBRUSH>(
      SendMessageW(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(window_)));
  const COLORREF text = GetTextColor(dc);
  HBRUSH fill = CreateSolidBrush(GetBkColor(dc));
  FillRect(dc, &client_, fill);
  DeleteObject(fill);
  (void)background;
  HGDIOBJ old = SelectObject(dc, font_ ? font_ : GetStockObject(DEFAULT_GUI_FONT));
  SetTextColor(dc, text);
  SetBkMode(dc, TRANSPARENT);
  char16_t caption[512] = {};
  GetWindowTextW(window_, caption, 512);
  RECT r = client_;
  DrawTextW(dc, caption, -1, &r, DT_WORDBREAK | DT_NOPREFIX);
  if (parent && GetFocus() == window_ && IsWindowEnabled(window_)) {
    SetBkMode(dc, OPAQUE);
    SetTextColor(dc, focusText_);
    DrawFocusRect(dc, &text_);
  }
  SelectObject(dc, old);
  EndPaint(window_, &ps);
}

LRESULT CALLBACK LinkStatic::Proc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<LinkStatic*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, wp, lp);
  return self->Handle(message, wp, lp);
}

LRESULT LinkStatic::Handle(UINT message, WPARAM wp, LPARAM lp) {
  switch (message) {
    case WM_SETCURSOR:
      if (busy_)
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
      else if (hand_)
        SetCursor(hand_);
      return TRUE;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ERASEBKGND:
      return TRUE;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      const LRESULT r = CallWindowProcW(base_, window_, message, wp, lp);
      Redraw();
      return r;
    }
    case WM_LBUTTONDOWN:
      SetFocus(window_);
      Redraw();
      pressed_ = true;
      break;
    case WM_LBUTTONUP: {
      const POINT at{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
      if (pressed_ && PtInRect(&client_, at)) {
        visited_ = true;
        Redraw();
        pressed_ = false;
        OnLinkActivate();
      }
      pressed_ = false;
      break;
    }
    case WM_GETDLGCODE:
      return DLGC_WANTCHARS | CallWindowProcW(base_, window_, message, wp, lp);
    default:
      if (message == kLinkClicked) {
        OnLinkActivate();
        return 0;
      }
  }
  return CallWindowProcW(base_, window_, message, wp, lp);
}

// ---- Picture

bool IsPaletteScreen() {
  HDC screen = GetDC(nullptr);
  const bool palette = screen && (GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE);
  if (screen) ReleaseDC(nullptr, screen);
  return palette;
}

namespace {

int ScreenColours() {
  HDC screen = GetDC(nullptr);
  const int n = screen ? GetDeviceCaps(screen, NUMCOLORS) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  return n;
}

}  // namespace

PictureStatic::~PictureStatic() {
  if (window_ && IsWindow(window_) && base_) SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(base_));
  Release();
}

bool PictureStatic::Attach(HWND dialog, int id) {
  window_ = GetDlgItem(dialog, id);
  if (!window_) return false;
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  base_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc)));
  return true;
}

void PictureStatic::Release() {
  if (bitmap_) DeleteObject(bitmap_);
  if (palette_) DeleteObject(palette_);
  bitmap_ = nullptr;
  palette_ = nullptr;
  width_ = height_ = colours_ = 0;
  id_ = paletteId_ = 0;
}

BOOL PictureStatic::Finish(HBITMAP bitmap) {
  bitmap_ = bitmap;
  colours_ = ScreenColours();
  if (IsPaletteScreen()) MakePalette();
  BITMAP b{};
  GetObjectW(bitmap_, sizeof b, &b);
  width_ = b.bmWidth;
  height_ = b.bmHeight;
  return TRUE;
}

BOOL PictureStatic::LoadFromFile(const std::u16string& path) {
  Release();
  auto* bitmap = static_cast<HBITMAP>(LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0,
                                                 LR_LOADFROMFILE | LR_LOADTRANSPARENT | LR_DEFAULTSIZE |
                                                     LR_CREATEDIBSECTION));
  if (!bitmap) return FALSE;
  path_ = path;
  return Finish(bitmap);
}

BOOL PictureStatic::LoadFromResource(UINT id) {
  Release();
  auto* bitmap = static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id & 0xFFFF),
                                                 IMAGE_BITMAP, 0, 0, LR_DEFAULTSIZE | LR_CREATEDIBSECTION));
  return bitmap ? Finish(bitmap) : FALSE;
}

BOOL PictureStatic::LoadFromResource(UINT id, UINT paletteId) {
  Release();
  auto* bitmap = static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr),
                                                 MAKEINTRESOURCEW((IsPaletteScreen() ? paletteId : id) & 0xFFFF),
                                                 IMAGE_BITMAP, 0, 0, LR_DEFAULTSIZE | LR_CREATEDIBSECTION));
  if (!bitmap) return FALSE;
  id_ = id;
  paletteId_ = paletteId;
  return Finish(bitmap);
}

void PictureStatic::MakePalette() {
  if (palette_) DeleteObject(palette_);
  palette_ = nullptr;
  DIBSECTION section{};
  if (!GetObjectW(bitmap_, sizeof section, &section)) return;
  const BITMAPINFOHEADER& h = section.dsBmih;
  size_t count = h.biSize == sizeof(BITMAPINFOHEADER) ? (h.biClrUsed ? h.biClrUsed : size_t{1} << h.biBitCount)
                                                      : size_t{1} << h.biBitCount;
  if (h.biBitCount > 8 && !h.biClrUsed) count = 257;
  if (count > 256) {
    HDC screen = GetDC(nullptr);
    palette_ = CreateHalftonePalette(screen);
    ReleaseDC(nullptr, screen);
    return;
  }
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(memory, bitmap_);
  std::vector<RGBQUAD> table(count);
  const UINT got = GetDIBColorTable(memory, 0, static_cast<UINT>(count), table.data());
  std::vector<BYTE> block(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * count);
  auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = static_cast<WORD>(count);
  for (size_t i = 0; i < count; ++i)
    lp->palPalEntry[i] = {i < got ? table[i].rgbRed : BYTE{0}, i < got ? table[i].rgbGreen : BYTE{0},
                          i < got ? table[i].rgbBlue : BYTE{0}, 0};
  palette_ = CreatePalette(lp);
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

UINT PictureStatic::RealizePicturePalette() {
  if (!bitmap_) return 0;
  const int now = ScreenColours();
  if (now != colours_) {
    if (palette_) DeleteObject(palette_);
    palette_ = nullptr;
    if (IsPaletteScreen()) MakePalette();
    colours_ = now;
  }
  if (!palette_) {
    InvalidateRect(window_, nullptr, TRUE);
    return 1;
  }
  HDC dc = GetDC(window_);
  HPALETTE before = SelectPalette(dc, palette_, FALSE);
  if (!before) {
    ReleaseDC(window_, dc);
    return 0;
  }
  const UINT changed = RealizePalette(dc);
  if (changed > 0 && changed != GDI_ERROR) InvalidateRect(window_, nullptr, TRUE);
  SelectPalette(dc, before, FALSE);
  ReleaseDC(window_, dc);
  return changed == GDI_ERROR ? 0 : changed;
}

void PictureStatic::HandleDisplayChange() {
  if (id_ == 0 && paletteId_ == 0) {
    RealizePicturePalette();
    return;
  }
  const UINT id = id_, paletteId = paletteId_;
  if (LoadFromResource(id, paletteId)) InvalidateRect(window_, nullptr, TRUE);
}

void PictureStatic::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window_, &ps);
  if (bitmap_) {
    HPALETTE before = nullptr;
    if (palette_) {
      before = SelectPalette(dc, palette_, FALSE);
      RealizePalette(dc);
    }
    RECT client{};
    GetClientRect(window_, &client);
    RECT picture{0, 0, width_, height_};
    if (centre_) {
      const int cw = client.right - client.left, ch = client.bottom - client.top;
      OffsetRect(&picture, cw > width_ ? (cw - width_) / 2 : 0, ch > height_ ? (ch - height_) / 2 : 0);
    }
    SetStretchBltMode(dc, COLORONCOLOR);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, bitmap_);
    if (stretch_)
      StretchBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, width_, height_, SRCCOPY);
    else
      BitBlt(dc, picture.left, picture.top, width_, height_, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
    if (before) SelectPalette(dc, before, FALSE);
  }
  EndPaint(window_, &ps);
}

LRESULT CALLBACK PictureStatic::Proc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<PictureStatic*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return DefWindowProcW(window, message, wp, lp);
  switch (message) {
    case WM_PAINT:
      self->Paint();
      return 0;
    case WM_ERASEBKGND:
      return TRUE;
    case WM_DISPLAYCHANGE:
      self->HandleDisplayChange();
      return 0;
  }
  return CallWindowProcW(self->base_, window, message, wp, lp);
}

HBRUSH DialogBackground(HDC dc) {
  SetBkColor(dc, RGB(255, 255, 255));
  SetTextColor(dc, RGB(0, 0, 0));
  return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
}

// ---- Fonts

namespace {

void SetFontBelow(HWND window, HFONT font, BOOL redraw) {
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
    SetFontBelow(child, font, redraw);
  }
}

HFONT BoldFont(HWND control, bool large) {
  if (!control) return nullptr;
  HFONT current = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  if (!current) return nullptr;
  LOGFONTW lf{};
  GetObjectW(current, sizeof lf, &lf);
  if (large) lf.lfHeight = MulDiv(lf.lfHeight, 3, 2);
  lf.lfWeight = FW_BOLD;
  HFONT font = CreateFontIndirectW(&lf);
  if (font) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  return font;
}

}  // namespace

void ApplyDefaultFont(HWND window, BOOL redraw) {
  HGDIOBJ font = GetStockObject(DEFAULT_GUI_FONT);
  if (!font) font = GetStockObject(SYSTEM_FONT);
  if (!font || !window) return;
  SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
  SetFontBelow(window, static_cast<HFONT>(font), redraw);
}

HFONT MakeLargeBoldFont(HWND control) { return BoldFont(control, true); }
HFONT MakeBoldFont(HWND control) { return BoldFont(control, false); }

// ---- The modal dialogs

INT_PTR ModalDialog::RunModal(HWND parent, UINT templateId) {
  ResourceStringLoader loader = App().Loader();
  const void* tmpl = loader.LoadLangResource(RT_DIALOG, templateId);
  if (!tmpl) return -1;
  return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), static_cast<LPCDLGTEMPLATEW>(tmpl), parent, &Proc,
                                 reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK ModalDialog::Proc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, DWLP_USER, lp);
    reinterpret_cast<ModalDialog*>(lp)->window_ = window;
  }
  auto* self = reinterpret_cast<ModalDialog*>(GetWindowLongPtrW(window, DWLP_USER));
  return self ? self->Handle(message, wp, lp) : FALSE;
}

}  // namespace qvsupplies
