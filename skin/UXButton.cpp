/*
 * Draws flat, coloured push buttons with optional pictures, icons and links, and turns mouse and
 * keyboard input into commands for the parent window. Mouse and focus messages change the hover
 * and pressed flags and ask for a repaint; DrawItem then adds the focused and disabled state and
 * paints background, border, icon, picture and caption, each picking its colour from one table of
 * 18 entries. Pictures handed to SetImage belong to the button, which pairs each with a mask for
 * transparent drawing. CUXButtonHelper reuses this painting with three pictures for rest, hover
 * and pressed, while CUXButtonImage stands apart and swaps the normal picture of a CBitmapButton.
 */
#include "UXButton.h"

#include <vector>

#include "akapp.h"
#include "UXDialog.h"
#include "win/shellapi.h"

namespace UXStyle {

namespace {

// Entries of the colour table: background, text, border of each state.
enum : int {
  // The values are indices into the colour table and have to agree with the plain numbers used in
  // Fill, OnSysColorChange and the helper's PreSubclassWindow. Hover comes out as 12 to 14 and
  // focus as 15 to 17.
  kNormalBack = 0, kNormalText, kNormalBorder,
  kPressedBack, kPressedText,
  kDisabledBack = 9, kDisabledText, kDisabledBorder,
  kHoverBack, kHoverText, kHoverBorder,
  kFocusBack, kFocusText, kFocusBorder,
};

// The table a new button starts with; the borders are not set.
constexpr std::array<COLORREF, 18> kDefaults = {
    RGB(42, 172, 233),  RGB(255, 255, 255), 0, RGB(255, 255, 255), RGB(0, 135, 204), 0, 0, 0, 0,
    RGB(42, 172, 233),  RGB(146, 213, 244), 0, RGB(82, 197, 250),  RGB(255, 255, 255), 0,
    RGB(42, 172, 233),  RGB(255, 255, 255), 0};

// The drawn entries of one scheme (the three undrawn ones, 5 to 7, follow
// the pressed group).
struct Scheme {
  // Each group is in the order background, text, border. The pressed group has no border of its
  // own; PaintBorder uses its background instead.
  COLORREF normal[3], pressed[2], disabled[3], hover[3], focus[3];
};
constexpr Scheme kBlueOnBlue = {{RGB(42, 172, 233), RGB(255, 255, 255), RGB(42, 172, 233)},
                                {RGB(78, 78, 78), RGB(255, 255, 255)},
                                {RGB(234, 234, 234), RGB(135, 135, 135), RGB(234, 234, 234)},
                                {RGB(82, 197, 250), RGB(255, 255, 255), RGB(82, 197, 250)},
                                {RGB(42, 172, 233), RGB(255, 255, 255), RGB(255, 255, 255)}};
constexpr Scheme kBlue = {{RGB(42, 172, 233), RGB(255, 255, 255), RGB(42, 172, 233)},
                          {RGB(255, 255, 255), RGB(0, 135, 204)},
                          {RGB(42, 172, 233), RGB(146, 213, 244), RGB(42, 172, 233)},
                          {RGB(82, 197, 250), RGB(255, 255, 255), RGB(82, 197, 250)},
                          {RGB(42, 172, 233), RGB(255, 255, 255), RGB(255, 255, 255)}};
// Differs from kBlue only in the normal and hover borders, which are white here.
constexpr Scheme kBlueWhiteBorder = {{RGB(42, 172, 233), RGB(255, 255, 255), RGB(255, 255, 255)},
                                     {RGB(255, 255, 255), RGB(0, 135, 204)},
                                     {RGB(42, 172, 233), RGB(146, 213, 244), RGB(42, 172, 233)},
                                     {RGB(82, 197, 250), RGB(255, 255, 255), RGB(255, 255, 255)},
                                     {RGB(42, 172, 233), RGB(255, 255, 255), RGB(255, 255, 255)}};
constexpr Scheme kLight = {{RGB(240, 240, 240), RGB(135, 135, 135), RGB(240, 240, 240)},
                           {RGB(218, 218, 218), RGB(135, 135, 135)},
                           {RGB(234, 234, 234), RGB(135, 135, 135), RGB(234, 234, 234)},
                           {RGB(218, 218, 218), RGB(135, 135, 135), RGB(218, 218, 218)},
                           {RGB(218, 218, 218), RGB(135, 135, 135), RGB(240, 240, 240)}};
// Focus has the same colours as normal, so in this scheme only the dotted rectangle from
// PaintBorder tells them apart.
constexpr Scheme kGrey = {{RGB(204, 204, 204), RGB(78, 78, 78), RGB(204, 204, 204)},
                          {RGB(78, 78, 78), RGB(255, 255, 255)},
                          {RGB(234, 234, 234), RGB(135, 135, 135), RGB(234, 234, 234)},
                          {RGB(225, 225, 225), RGB(78, 78, 78), RGB(225, 225, 225)},
                          {RGB(204, 204, 204), RGB(78, 78, 78), RGB(204, 204, 204)}};

void Fill(std::array<COLORREF, 18>& t, const Scheme& s) {
  t[0] = s.normal[0], t[1] = s.normal[1], t[2] = s.normal[2];
  t[3] = s.pressed[0], t[4] = s.pressed[1];
  // Entries 5 to 8 repeat the pressed pair twice; none of the painters here reads them.
  t[5] = s.pressed[0], t[6] = s.pressed[1], t[7] = s.pressed[0], t[8] = s.pressed[1];
  t[9] = s.disabled[0], t[10] = s.disabled[1], t[11] = s.disabled[2];
  t[12] = s.hover[0], t[13] = s.hover[1], t[14] = s.hover[2];
  t[15] = s.focus[0], t[16] = s.focus[1], t[17] = s.focus[2];
}

// The pixels of a bitmap as 32-bit BGRA rows, top row first.
std::vector<uint32_t> Pixels(HBITMAP image, int width, int height, BITMAPINFO* info) {
  *info = {};
  info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->bmiHeader.biWidth = width;
  // A negative height asks for the top row first. The callers pass the same header on to
  // SetDIBits, so the rows go back in the order they came.
  info->bmiHeader.biHeight = -height;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = 32;
  info->bmiHeader.biCompression = BI_RGB;
  // At 32 bits a pixel, rows need no padding, so width times height words hold the whole picture.
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, image, 0, static_cast<UINT>(height), pixels.data(), info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  // A partial read counts as a failure; the callers take the empty vector as the sign for it.
  if (rows != height) pixels.clear();
  return pixels;
}

// A pixel holds red in the high byte and blue in the low one, a COLORREF the reverse: pixel
// 0x2AACE9 is RGB(42, 172, 233), stored as 0xE9AC2A. PixelOf is the way back.
COLORREF ColourOf(uint32_t p) { return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF); }
uint32_t PixelOf(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

// A screen-compatible copy of the image with each pixel other than white changed.
template <class Change>
HBITMAP Changed(HBITMAP image, int width, int height, Change change) {
  BITMAPINFO info;
  std::vector<uint32_t> pixels = Pixels(image, width, height, &info);
  if (pixels.empty()) return nullptr;
  // White is skipped because SetImage treats it as the transparent colour of the alternate
  // picture. Darkened by a quarter it would become 191 in each part, and the mask would no longer
  // find it.
  for (uint32_t& p : pixels)
    if ((p & 0xFFFFFF) != 0xFFFFFF) p = PixelOf(change(ColourOf(p)));
  HDC screen = GetDC(nullptr);
  HBITMAP out = CreateCompatibleBitmap(screen, width, height);
  if (out) SetDIBits(screen, out, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  return out;
}

BOOL KeyboardCuesOn() {
  // Stays FALSE if the query fails, so the cues then count as switched off.
  BOOL on = FALSE;
  SystemParametersInfoW(SPI_GETKEYBOARDCUES, 0, &on, 0);
  return on;
}

}  // namespace

// Returns a new mask that the caller must delete, and also changes the image itself: its
// transparent pixels become black. Both halves are needed, because the painters AND the mask onto
// the background and then OR the image over it, and only black leaves the background as it is in
// the second step.
HBITMAP UXMakeMaskBitmap(HBITMAP image, int width, int height, COLORREF transparent) {
  BITMAPINFO info;
  std::vector<uint32_t> pixels = Pixels(image, width, height, &info);
  if (pixels.empty()) return nullptr;
  // The mask is kept as a screen bitmap of white (transparent) and black, which
  // SRCAND combines as a 1-bit mask would.
  std::vector<uint32_t> mask(pixels.size());
  const uint32_t key = PixelOf(transparent);
  for (size_t i = 0; i < pixels.size(); ++i) {
    // The top byte of a 32-bit pixel is no colour, so it is left out of the comparison.
    const bool clear = (pixels[i] & 0xFFFFFF) == key;
    mask[i] = clear ? 0xFFFFFF : 0;
    if (clear) pixels[i] = 0;
  }
  HDC screen = GetDC(nullptr);
  HBITMAP out = CreateCompatibleBitmap(screen, width, height);
  // The image is rewritten only once the mask exists; if the mask cannot be made, the image keeps
  // its pixels and null is returned.
  if (out) {
    SetDIBits(screen, out, 0, static_cast<UINT>(height), mask.data(), &info, DIB_RGB_COLORS);
    SetDIBits(screen, image, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
  }
  ReleaseDC(nullptr, screen);
  return out;
}

HBITMAP UXMakeGreyBitmap(HBITMAP image, int width, int height) {
  return Changed(image, width, height, [](COLORREF c) {
    // The weights add up to 1, so the result fits a byte. RGB(42, 172, 233) gives 12.558 + 100.964
    // + 26.562 = 140.084, cut to 140.
    const auto g = static_cast<BYTE>(0.299 * GetRValue(c) + 0.587 * GetGValue(c) + 0.114 * GetBValue(c));
    return RGB(g, g, g);
  });
}

HBITMAP UXMakeDarkerBitmap(HBITMAP image, int width, int height) {
  return Changed(image, width, height, [](COLORREF c) { return UXDarkenColor(c, 0.25); });
}

// f is the share taken away, from 0 (unchanged) to 1 (black); above 1 the colour comes back as it
// was. With 0.25, RGB(42, 172, 233) becomes RGB(31, 129, 174), the fractions being cut off.
COLORREF UXDarkenColor(COLORREF c, double f) {
  if (f > 1) return c;
  auto d = [f](BYTE x) { return static_cast<BYTE>(x - f * x); };
  return RGB(d(GetRValue(c)), d(GetGValue(c)), d(GetBValue(c)));
}

BOOL UXParentShowsAccelerators(const CWnd* control) {
  // Only a parent that already has a window object is found. Without one, or with a parent that is
  // not a CUXDialog, the cast gives null and the answer is FALSE.
  CWnd* parent = CWnd::FromHandlePermanent(::GetParent(control->m_hWnd));
  auto* dialog = dynamic_cast<CUXDialog*>(parent);
  return dialog && dialog->ShowsAccelerators();
}

// ---- CUXButton

BEGIN_MESSAGE_MAP(CUXButton, CButton)
  ON_WM_SETCURSOR()
  ON_WM_KILLFOCUS()
  ON_WM_MOUSEMOVE()
  AK_MSG(WM_SYSCOLORCHANGE, self->OnSysColorChange(); return TRUE;)
  ON_CONTROL_REFLECT_EX(BN_CLICKED, OnClicked)
  ON_WM_ACTIVATE()
  ON_WM_ENABLE()
  AK_MSG(WM_CANCELMODE, self->OnCancelMode(); return TRUE;)
  ON_WM_GETDLGCODE()
  ON_WM_CTLCOLOR_REFLECT()
  ON_MESSAGE(BM_SETSTYLE, OnSetStyle)
  ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeaveMsg)
  ON_MESSAGE(WM_MOUSEHOVER, OnMouseHoverMsg)
  ON_WM_LBUTTONDOWN()
  ON_WM_SETFOCUS()
END_MESSAGE_MAP()

CUXButton::CUXButton() : m_colours(kDefaults) {}

CUXButton::~CUXButton() {
  FreeImages();
  for (Icon& i : m_icons)
    if (i.icon) DestroyIcon(i.icon);
}

// Each slot is reset after its handles are deleted, so neither SetImage nor the destructor can
// delete them a second time.
void CUXButton::FreeImages() {
  for (Image& i : m_images) {
    if (i.bitmap) ::DeleteObject(i.bitmap);
    if (i.mask) ::DeleteObject(i.mask);
    i = Image{};
  }
}

void CUXButton::PreSubclassWindow() {
  m_controlId = GetDlgCtrlID();
  // Owner-drawn whatever the template said.
  const DWORD style = GetStyle();
  // The button type is a number in the low bits, not a set of flags, so the old type is cleared
  // before BS_OWNERDRAW goes in. Without that type no drawing request would arrive and DrawItem
  // would not run.
  if ((style & BS_TYPEMASK) != BS_OWNERDRAW)
    ::SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>((style & ~BS_TYPEMASK) | BS_OWNERDRAW));
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetTextFont(m_fontSize, FALSE);
}

// The object deletes itself, so it must have been made with new, and the caller may not touch it
// after this call.
BOOL CUXButton::DestroyWindow() {
  CButton::DestroyWindow();
  delete this;
  return TRUE;
}

BOOL CUXButton::PreTranslateMessage(MSG* pMsg) {
  // Return acts as a click on this button: notification code 0 is BN_CLICKED. The key is then used
  // up, so the dialog does not also press its default button.
  if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN) {
    ::SendMessageW(::GetParent(m_hWnd), WM_COMMAND, MAKEWPARAM(m_controlId, 0), reinterpret_cast<LPARAM>(m_hWnd));
    return TRUE;
  }
  return CButton::PreTranslateMessage(pMsg);
}

LRESULT CUXButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Whether the accelerators are underlined is decided while painting, so an Alt key press has to
  // bring on a new paint.
  if (message == WM_SYSKEYDOWN) Invalidate();
  return CButton::WindowProc(message, wParam, lParam);
}

// Before a window is attached this only creates the font. PreSubclassWindow then calls it again
// with m_fontSize and normal weight, so a different size or bold type has to be set after that.
void CUXButton::SetTextFont(int points, BOOL bold) {
  m_font.DeleteObject();
  LOGFONTW lf{};
  lf.lfHeight = UXPointsToHeight(points);
  lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  lf.lfCharSet = 0;
  lstrcpynW(lf.lfFaceName, UXLibraryFace(), LF_FACESIZE);
  m_font.CreateFontIndirect(&lf);
  if (m_hWnd) SetFont(&m_font, TRUE);
}

// Numbers other than 1, 2, 3 and 6 give the grey scheme. Nothing is repainted here; the colours
// show at the next paint. The stored number still matters later, as PaintBorder draws a thinner
// focus border for 1 and 2.
void CUXButton::SetColorScheme(int scheme) {
  m_scheme = scheme;
  m_borderOn = TRUE;
  switch (scheme) {
    case 1: Fill(m_colours, kBlueOnBlue); break;
    case 2: Fill(m_colours, kBlue); break;
    case 3: Fill(m_colours, kBlueWhiteBorder); break;
    case 6: Fill(m_colours, kLight); break;
    default: Fill(m_colours, kGrey); break;
  }
}

void CUXButton::SetCaptionKind(int kind) {
  m_captionKind = kind;
  m_borderOn = TRUE;
  // Only kinds 4 and 5 bring their own colours and pictures. They replace part of the table and
  // leave the pressed and disabled entries alone, so a colour scheme has to be set before the
  // kind, or it would overwrite these.
  if (kind != 4 && kind != 5) return;
  m_colours[kNormalBack] = RGB(255, 255, 255);
  m_colours[kNormalText] = RGB(78, 78, 78);
  m_colours[kNormalBorder] = RGB(255, 255, 255);
  m_colours[kHoverBack] = RGB(225, 225, 225);
  m_colours[kHoverText] = RGB(78, 78, 78);
  m_colours[kHoverBorder] = RGB(225, 225, 225);
  m_colours[kFocusBorder] = RGB(255, 255, 255);
  HINSTANCE instance = AfxGetResourceHandle();
  HBITMAP plain = ::LoadBitmapW(instance, MAKEINTRESOURCEW(kind == 4 ? 2049 : 2051));
  HBITMAP alternate = ::LoadBitmapW(instance, MAKEINTRESOURCEW(kind == 4 ? 2050 : 2052));
  // Slot 1 (shown while the pointer is elsewhere) is the alternate picture.
  SetImage(0, plain, alternate);
}

// Returns 0 on success and 1 on failure. A null image only asks for a repaint, and an index out of
// range leaves the bitmap with the caller; otherwise the button takes over the image and the
// alternate.
int CUXButton::SetImage(int index, HBITMAP image, HBITMAP alternate) {
  if (!image) {
    if (m_hWnd) Invalidate();
    return 0;
  }
  if (index < 0 || index >= static_cast<int>(m_images.size())) return 1;
  // By now the new bitmap sits in its slot, so a failure deletes it too, along with the pictures
  // of all other slots.
  auto fail = [this] {
    FreeImages();
    return 1;
  };
  Image& slot = m_images[static_cast<size_t>(index)];
  if (slot.bitmap && slot.bitmap != image) ::DeleteObject(slot.bitmap);
  if (slot.mask) ::DeleteObject(slot.mask);
  slot = Image{image};
  BITMAP bm{};
  if (!::GetObjectW(image, sizeof bm, &bm)) return fail();
  slot.width = bm.bmWidth;
  slot.height = bm.bmHeight;
  const auto special = reinterpret_cast<INT_PTR>(alternate);
  // -3 and -2 in place of a handle ask for a darker or a grey copy of the image. The copy has to
  // be made before the mask below, which turns the transparent pixels of the image black; a later
  // copy would show a black background.
  if (special == -3 || special == -2) {
    alternate = special == -3 ? UXMakeDarkerBitmap(image, slot.width, slot.height)
                              : UXMakeGreyBitmap(image, slot.width, slot.height);
    if (!alternate) return fail();
  }
  slot.mask = UXMakeMaskBitmap(image, slot.width, slot.height, slot.transparent);
  if (!slot.mask) return fail();
  if (!alternate) {
    if (m_hWnd) Invalidate();
    return 0;
  }
  // The alternate goes into slot 1 whatever the index was, replacing the picture held there.
  Image& second = m_images[1];
  if (second.bitmap && second.bitmap != alternate) ::DeleteObject(second.bitmap);
  if (second.mask) ::DeleteObject(second.mask);
  second = Image{alternate};
  second.transparent = (special == -3 || special == -2) ? RGB(255, 255, 255) : RGB(255, 255, 255);
  if (!::GetObjectW(alternate, sizeof bm, &bm)) return fail();
  second.width = bm.bmWidth;
  second.height = bm.bmHeight;
  second.mask = UXMakeMaskBitmap(alternate, second.width, second.height, second.transparent);
  if (!second.mask) return fail();
  if (m_hWnd) Invalidate();
  return 0;
}

// Centres the image vertically. With a caption it goes to the left and the caption starts where it
// ends: in an item 100 by 30 with a 16 by 16 image and a margin of 4, the image is at (4, 7) and
// the caption begins at 20. Without one the image is centred at (42, 7) and the caption rectangle
// stays untouched.
CPoint CUXButton::PlaceImage(BOOL hasCaption, const RECT* item, RECT* caption, int width, int height) const {
  const CRect r(item);
  const int y = r.top + (r.Height() - height) / 2;
  if (hasCaption) {
    caption->left = r.left + width + m_imageMarginX;
    return {r.left + m_imageMarginX, y};
  }
  return {r.left + (r.Width() - width) / 2, y};
}

void CUXButton::DrawItem(LPDRAWITEMSTRUCT lpDIS) {
  if (!lpDIS->hDC) return;
  CDC* dc = CDC::FromHandle(lpDIS->hDC);
  m_showAccelerators = static_cast<BYTE>(UXParentShowsAccelerators(this));
  // Focus and disabled state come fresh with each drawing request, while hover and pressed were
  // set earlier by the mouse messages.
  m_focused = (lpDIS->itemState & ODS_FOCUS) != 0;
  m_disabled = (lpDIS->itemState & ODS_DISABLED) != 0;
  CUXSelBkMode mode(dc, TRANSPARENT);
  RECT item = lpDIS->rcItem;
  PaintBackground(dc, &item);
  PaintBorder(dc, &item);
  CString text;
  GetWindowText(text);
  // Starts as the whole item; the icon and the picture then push its left edge to the right, so
  // both must be painted before the caption. Each sets the edge anew from the item, so with both
  // present the picture decides.
  RECT caption = item;
  PaintIcon(dc, !text.IsEmpty(), &item, &caption, m_hover, m_disabled);
  if (m_images[0].bitmap) {
    dc->SetBkColor(RGB(255, 255, 255));
    PaintBitmap(dc, !text.IsEmpty(), &item, &caption, m_hover, m_disabled);
  }
  if (!text.IsEmpty()) PaintCaption(dc, text, &item, &caption, m_hover, m_disabled);
}

int CUXButton::PaintBackground(CDC* dc, RECT* item) {
  int entry = kNormalBack;
  // The first match wins, so pressed hides hover, and hover hides disabled and focused.
  // PaintBorder and PaintCaption test the disabled state first.
  if (m_pressed) entry = kPressedBack;
  else if (m_hover) entry = kHoverBack;
  else if (m_disabled) entry = kDisabledBack;
  else if (m_focused) entry = kFocusBack;
  CBrush brush(m_colours[static_cast<size_t>(entry)]);
  dc->FillRect(item, &brush);
  return 0;
}

int CUXButton::PaintBorder(CDC* dc, RECT* item) {
  if (!m_borderOn) return 0;
  int entry = kNormalBorder;
  // The pen runs along the edge of the item, so only about half of its width falls inside.
  int width = 4;
  bool focusRect = false;
  const bool captionButton = m_captionKind == 4 || m_captionKind == 5;
  if (m_disabled) entry = kDisabledBorder;
  else if (m_pressed && (m_focused || m_hover)) entry = kPressedBack;
  else if (!m_pressed && m_hover) entry = kHoverBorder;
  else if (m_focused && !captionButton) {
    entry = kFocusBorder;
    width = (m_scheme == 1 || m_scheme == 2) ? 2 : 4;
    focusRect = true;
  }
  CPen pen(PS_SOLID, width, m_colours[static_cast<size_t>(entry)]);
  CPen* old = dc->SelectObject(&pen);
  dc->MoveTo(item->left, item->top);
  dc->LineTo(item->right, item->top);
  dc->LineTo(item->right, item->bottom);
  dc->LineTo(item->left, item->bottom);
  dc->LineTo(item->left, item->top);
  // The old pen goes back before the new one is destroyed, because GDI does not delete a pen that
  // is still selected.
  dc->SelectObject(old);
  if (focusRect) dc->DrawFocusRect(item);
  return 0;
}

void CUXButton::PaintCaption(CDC* dc, LPCWSTR text, RECT* /*item*/, RECT* caption, BOOL hover, BOOL disabled) {
  CString shown(text);
  CRect measured(caption);
  const CRect place(caption);
  dc->DrawText(shown, &measured, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
  measured.OffsetRect((place.Width() - measured.Width()) / 2 + (place.left - measured.left),
                      (place.Height() - measured.Height()) / 2 + (place.top - measured.top));
  CUXSelBkMode mode(dc, TRANSPARENT);
  int entry = kNormalText;
  // Pressed colours need focus or hover as well as the pressed flag, the same condition as for the
  // border.
  if (disabled) entry = kDisabledText;
  else if (m_pressed && (m_focused || hover)) entry = kPressedText;
  else if (hover) entry = kHoverText;
  else if (m_focused) entry = kFocusText;
  CUXSelTextColor colour(dc, m_colours[static_cast<size_t>(entry)]);
  // Works on a copy, so the window text keeps its mark: "&Print" is drawn as "Print" until either
  // the dialog or the system wants accelerators shown.
  if (!m_showAccelerators && !KeyboardCuesOn()) shown.Remove(u'&');
  dc->DrawText(shown, caption, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_WORDBREAK);
}

void CUXButton::PaintBitmap(CDC* dc, BOOL hasCaption, RECT* item, RECT* caption, BOOL hover, BOOL disabled) {
  // Slot 1 is the picture at rest and slot 0 the one under the pointer; without a slot 1, slot 0
  // serves for both.
  const Image& image = (!hover && m_images[1].bitmap) ? m_images[1] : m_images[0];
  if (!image.bitmap) return;
  const CPoint at = PlaceImage(hasCaption, item, caption, image.width, image.height);
  CDC memory;
  memory.CreateCompatibleDC(dc);
  if (disabled && m_greyDisabledImage) {
    // Composed onto white through the mask, then drawn embossed.
    HBITMAP grey = UXMakeGreyBitmap(image.bitmap, image.width, image.height);
    CBitmap* old = memory.SelectObject(CBitmap::FromHandle(grey));
    ::DrawStateW(dc->m_hDC, nullptr, nullptr, reinterpret_cast<LPARAM>(grey), 0, at.x, at.y, image.width,
                 image.height, DSS_DISABLED | DST_BITMAP);
    memory.SelectObject(old);
    ::DeleteObject(grey);
    return;
  }
  CBitmap* old = memory.SelectObject(CBitmap::FromHandle(image.mask));
  // Where the mask is white the background stays, and where it is black the background is cleared
  // to 0. The OR below then fills the cleared pixels with the picture and adds nothing elsewhere,
  // since the picture is black there. Swapping the two steps would erase the picture.
  dc->BitBlt(at.x, at.y, image.width, image.height, &memory, 0, 0, SRCAND);
  memory.SelectObject(CBitmap::FromHandle(image.bitmap));
  dc->BitBlt(at.x, at.y, image.width, image.height, &memory, 0, 0, SRCPAINT);
  memory.SelectObject(old);
}

void CUXButton::PaintIcon(CDC* dc, BOOL hasCaption, RECT* item, RECT* caption, BOOL, BOOL disabled) {
  if (!m_icons[0].icon) return;
  // The second icon is preferred whenever there is one; unlike the pictures, icons do not depend
  // on hover.
  const Icon& icon = m_icons[1].icon ? m_icons[1] : m_icons[0];
  const CPoint at = PlaceImage(hasCaption, item, caption, icon.width, icon.height);
  ::DrawStateW(dc->m_hDC, nullptr, nullptr, reinterpret_cast<LPARAM>(icon.icon), 0, at.x, at.y, icon.width,
               icon.height, DST_ICON | (disabled ? DSS_DISABLED : 0));
}

void CUXButton::ClearHoverAndPressed() {
  // Repaints only if a flag was really set, so repeated mouse moves outside the button do not make
  // it flicker.
  const bool changed = m_hover || m_pressed;
  m_hover = m_pressed = FALSE;
  if (changed && m_hWnd) Invalidate();
}

// While the button has the mouse captured, moves arrive even from outside it, so the window really
// under the pointer is looked up.
void CUXButton::TrackHover(CPoint point) {
  ClientToScreen(&point);
  HWND under = ::WindowFromPoint(point);
  // A pointer that comes in with the left button held down does not light up the button. This also
  // covers a press dragged out and back in, because leaving cleared the hover flag.
  if ((GetKeyState(VK_LBUTTON) & 0x8000) && !m_hover) return;
  if (under == m_hWnd) {
    if (!m_hover) {
      m_hover = TRUE;
      Invalidate();
      // A leave request serves only once, so it is made anew at each entry; its message ends in
      // ClearHoverAndPressed.
      TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, m_hWnd, 0};
      ::TrackMouseEvent(&tme);
    }
  } else {
    ClearHoverAndPressed();
  }
}

void CUXButton::OnKillFocus(CWnd*) {
  Default();
  ClearHoverAndPressed();
}

void CUXButton::OnMouseMove(UINT, CPoint point) {
  Default();
  TrackHover(point);
}

void CUXButton::OnSysColorChange() {
  Default();
  // Backgrounds and texts go back to the starting table. The borders 2, 11, 14 and 17 are left
  // out, as they are 0 there and would turn black.
  for (const int e : {0, 1, 3, 4, 6, 7, 9, 10, 12, 13, 15, 16}) m_colours[static_cast<size_t>(e)] = kDefaults[static_cast<size_t>(e)];
  Invalidate();
}

BOOL CUXButton::OnClicked() {
  SetFocus();
  if (m_linkTarget[0]) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // A target that cannot be opened shows no error message, and the result is not looked at.
    info.fMask = SEE_MASK_FLAG_NO_UI;
    info.lpVerb = u"open";
    info.lpFile = m_linkTarget;
    info.nShow = SW_SHOWMAXIMIZED;
    ShellExecuteExW(&info);
  }
  return FALSE;  // the parent hears of the click too
}

void CUXButton::OnActivate(UINT nState, CWnd*, BOOL) {
  Default();
  if (nState == WA_INACTIVE) ClearHoverAndPressed();
}

void CUXButton::OnEnable(BOOL bEnable) {
  Default();
  if (bEnable) return;
  HWND parent = ::GetParent(m_hWnd);
  HWND next = parent ? ::GetNextDlgTabItem(parent, m_hWnd, FALSE) : nullptr;
  // A disabled window that kept the focus would swallow the keyboard, so the focus moves to the
  // next tab stop, or to the parent if this button is the only one.
  if (::GetFocus() == m_hWnd) ::SetFocus(next && next != m_hWnd ? next : parent);
  ClearHoverAndPressed();
}

void CUXButton::OnCancelMode() {
  Default();
  ClearHoverAndPressed();
}

// The empty brush keeps the system from filling a background, as PaintBackground covers the whole
// item. It is a stock object and needs no deleting.
HBRUSH CUXButton::CtlColor(CDC*, UINT) { return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH)); }

// BS_OWNERDRAW is 0xB, and 0x4 is the one bit of the low four it lacks. With that bit cleared, a
// requested style of 1 or 5 ends as 0xB; left in, 5 would become 0xF.
LRESULT CUXButton::OnSetStyle(WPARAM wParam, LPARAM lParam) {
  // The dialog manager's default-button styles keep the button owner-drawn.
  return DefWindowProc(BM_SETSTYLE, (wParam & ~static_cast<WPARAM>(0x4)) | BS_OWNERDRAW, lParam);
}

LRESULT CUXButton::OnMouseLeaveMsg(WPARAM, LPARAM) {
  ClearHoverAndPressed();
  return 0;
}

LRESULT CUXButton::OnMouseHoverMsg(WPARAM, LPARAM) {
  m_hover = TRUE;
  return 0;
}

void CUXButton::OnLButtonDown(UINT, CPoint) {
  // Set before Default, because the standard handling can repaint the button while it runs and
  // that paint has to see the pressed state.
  m_pressed = TRUE;
  Default();
}

void CUXButton::OnSetFocus(CWnd*) {
  if (m_captionKind == 4 || m_captionKind == 5) return;
  Default();
}

// ---- CUXButtonHelper: its map chains to the window's, past CUXButton's.

BEGIN_MESSAGE_MAP(CUXButtonHelper, CWnd)
  ON_WM_KILLFOCUS()
  AK_MSG(WM_MOUSEHOVER, *r = self->Default(); return TRUE;)
  ON_WM_MOUSEMOVE()
  AK_MSG(WM_KEYDOWN, *r = self->Default(); return TRUE;)
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeaveMsg)
END_MESSAGE_MAP()

void CUXButtonHelper::PreSubclassWindow() {
  CUXButton::PreSubclassWindow();
  // Every colour the painters can pick becomes white, so only the pictures stand out. The base
  // class runs first, as it stores the control id that OnLButtonUp sends.
  for (const int e : {0, 1, 2, 3, 4, 9, 10, 11, 12, 13, 14, 15, 16, 17}) m_colours[static_cast<size_t>(e)] = RGB(255, 255, 255);
  HINSTANCE instance = AfxGetResourceHandle();
  SetImage(0, ::LoadBitmapW(instance, MAKEINTRESOURCEW(2020)), nullptr);
  SetImage(1, ::LoadBitmapW(instance, MAKEINTRESOURCEW(2022)), nullptr);
  SetImage(2, ::LoadBitmapW(instance, MAKEINTRESOURCEW(2024)), nullptr);
}

int CUXButtonHelper::PaintBackground(CDC* dc, RECT* item) {
  CBrush brush(m_colours[kNormalBack]);
  dc->FillRect(item, &brush);
  return 0;
}

void CUXButtonHelper::PaintBitmap(CDC* dc, BOOL hasCaption, RECT* item, RECT* caption, BOOL hover, BOOL) {
  // Here the slots mean rest, hover and pressed, unlike in the base class, where slot 1 is the
  // picture at rest. Pressed wins over hover, and there is no disabled form.
  const Image& image = m_images[m_pressed ? 2 : (hover ? 1 : 0)];
  if (!image.bitmap) return;
  const CPoint at = PlaceImage(hasCaption, item, caption, image.width, image.height);
  CDC memory;
  memory.CreateCompatibleDC(dc);
  CBitmap* old = memory.SelectObject(CBitmap::FromHandle(image.mask));
  dc->BitBlt(at.x, at.y, image.width, image.height, &memory, 0, 0, SRCAND);
  memory.SelectObject(CBitmap::FromHandle(image.bitmap));
  dc->BitBlt(at.x, at.y, image.width, image.height, &memory, 0, 0, SRCPAINT);
  memory.SelectObject(old);
}

// The handler repeats the one in CUXButton because this class's message map does not pass through
// that class.
void CUXButtonHelper::OnKillFocus(CWnd*) {
  Default();
  ClearHoverAndPressed();
}

void CUXButtonHelper::OnMouseMove(UINT, CPoint point) {
  Default();
  TrackHover(point);
}

void CUXButtonHelper::OnLButtonDown(UINT, CPoint) {
  m_pressed = TRUE;
  Default();
  // Set again because messages handled during Default, such as a loss of focus, can end in
  // ClearHoverAndPressed.
  m_pressed = TRUE;
  Invalidate();
}

// Default is not called, so the standard button does not report a click of its own and the parent
// gets just the one sent here. A release outside sends nothing and gives the focus to the parent.
void CUXButtonHelper::OnLButtonUp(UINT, CPoint point) {
  CRect r;
  GetWindowRect(&r);
  ScreenToClient(&r);
  if (r.PtInRect(point))
    ::SendMessageW(::GetParent(m_hWnd), WM_COMMAND, MAKEWPARAM(m_controlId, 0), reinterpret_cast<LPARAM>(m_hWnd));
  else if (HWND parent = ::GetParent(m_hWnd))
    ::SetFocus(parent);
  // The capture was taken by the standard handling of the button press; since that handling does
  // not see the release, it has to be given back here.
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  ClearHoverAndPressed();
}

LRESULT CUXButtonHelper::OnMouseLeaveMsg(WPARAM, LPARAM) {
  Default();
  ClearHoverAndPressed();
  return 0;
}

// ---- CUXButtonImage

IMPLEMENT_DYNAMIC(CUXButtonImage, CBitmapButton)

BEGIN_MESSAGE_MAP(CUXButtonImage, CBitmapButton)
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeaveMsg)
END_MESSAGE_MAP()

BOOL CUXButtonImage::LoadBitmaps(UINT normal, UINT selected, UINT hover, UINT focus, UINT disabled) {
  // For hover and the other states an id of 0 means the normal picture. The ids as given are kept
  // as well, since the base class must still see 0 for a picture that does not exist.
  auto orNormal = [normal](UINT id) { return id ? id : normal; };
  m_normal = normal;
  m_selected = orNormal(selected);
  m_hover = orNormal(hover);
  m_focus = orNormal(focus);
  m_disabled = orNormal(disabled);
  m_givenSelected = selected;
  m_givenFocus = focus;
  m_givenDisabled = disabled;
  m_shown = normal;
  return CBitmapButton::LoadBitmaps(normal, selected, focus, disabled);
}

// The base class knows no hover picture, so hover is shown by loading another picture as the
// normal one and repainting.
void CUXButtonImage::Show(UINT normal) {
  m_shown = normal;
  CBitmapButton::LoadBitmaps(normal, m_givenSelected, m_givenFocus, m_givenDisabled);
  Invalidate();
}

BOOL CUXButtonImage::PreTranslateMessage(MSG* pMsg) {
  if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN) {
    ::SendMessageW(::GetParent(m_hWnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), 0), reinterpret_cast<LPARAM>(m_hWnd));
    return TRUE;
  }
  return CBitmapButton::PreTranslateMessage(pMsg);
}

void CUXButtonImage::OnMouseMove(UINT, CPoint point) {
  CRect client;
  GetClientRect(&client);
  Show(client.PtInRect(point) ? (m_pressed ? m_focus : m_hover) : m_normal);
  // One request lasts until the pointer leaves. The flag is set only if the request succeeded, so
  // the next move tries again after a failure.
  if (!m_tracking) {
    TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, m_hWnd, 0};
    if (::TrackMouseEvent(&tme)) m_tracking = TRUE;
  }
}

LRESULT CUXButtonImage::OnMouseLeaveMsg(WPARAM, LPARAM) {
  Show(m_normal);
  // The request is used up by this message, so the next move has to make a new one.
  m_tracking = FALSE;
  return 0;
}

void CUXButtonImage::OnLButtonDown(UINT, CPoint) {
  Show(m_focus);
  m_pressed = TRUE;
  Default();
}

void CUXButtonImage::OnLButtonUp(UINT, CPoint point) {
  Show(m_focus);
  ::ReleaseCapture();
  // Cleared before the command is sent, so mouse moves handled while the parent works on it no
  // longer count as a press.
  m_pressed = FALSE;
  CRect client;
  GetClientRect(&client);
  // Inside the button the command is sent directly and Default is skipped, so the standard button
  // does not send a second one. The last argument is 0, as for a menu command, whereas the Return
  // key sends the window handle.
  if (client.PtInRect(point)) ::SendMessageW(::GetParent(m_hWnd), WM_COMMAND, static_cast<WPARAM>(GetDlgCtrlID()), 0);
  else Default();
}

}  // namespace UXStyle
