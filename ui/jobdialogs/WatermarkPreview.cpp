/*
 * Draws the page with its watermark and turns mouse drags into watermark offsets. A paint compares
 * the picture's inputs with those last drawn; if they differ, PrepareGeometry computes the sizes
 * and makes the images, and RenderPage paints the watermark on a canvas at screen resolution and
 * shrinks it into the back buffer that is copied to the window. PrepareGeometry must succeed
 * before RenderPage, and both before HitTest, which relies on the geometry and margins they leave
 * in the members. A drag runs the same steps, writes the offsets, and forces a new drawing.
 */
#include "WatermarkPreview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "DataMgr.h"
#include "MailboxControls.h"
#include "MiniGdi.h"
#include "MsgInfo.h"
#include "WatermarkEdit.h"
#include "WatermarkInfo.h"
#include "WatermarkPainter.h"

namespace Kzpf {
namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kMarkColour = RGB(255, 0, 255);
// The spin edits of the offsets, which follow a drag as it goes.
constexpr int kHorizontalItem = 41038;
constexpr int kVerticalItem = 41040;

// Thousandths of a millimetre to pixels, rounded by adding a half: 210000 (210 mm) at 96 dpi gives
// 793.7, so 794.
int32_t ToCanvas(int64_t thousandths, int dpi) {
  return static_cast<int32_t>(static_cast<float>(thousandths) * 0.03937008f * static_cast<float>(dpi) / 1000.0f + 0.5f);
}

int32_t FirstInt(const StringVector& values, size_t index) {
  return index < values.size() ? std::atoi(values[index].c_str()) : 0;
}

std::string PreviewText(IDataMgr& data, const std::string& feature) {
  std::string value;
  if (FAILED(data.GetValue(feature, value))) value.clear();
  return value;
}

}  // namespace

// Fits the paper into the window with 5 pixels free on each side, keeping its proportions. A4
// (210000 by 297000) upright in a 210 by 210 window has 200 pixels each way: the height is 200,
// the width 210000 * 200 / 297000 = 141, and the picture starts at (34, 5). `out` is written only
// on success.
bool ComputePreviewPageGeometry(SIZE client, int32_t width, int32_t length, RECT printable, bool landscape,
                                SIZE dpi, PreviewPageGeometry& out) {
  const int64_t cw = static_cast<int64_t>(client.cx) - 10;
  const int64_t ch = static_cast<int64_t>(client.cy) - 10;
  if (width <= 0 || length <= 0 || cw <= 0 || ch <= 0 || dpi.cx <= 0 || dpi.cy <= 0) return false;
  const int64_t shorter = std::min(width, length);
  const int64_t longer = std::max(width, length);
  // The code below works from the upright form, so a paper wider than long has its printable
  // rectangle turned as well. Landscape turns it back along with the canvas.
  if (width > length) {
    std::swap(printable.left, printable.top);
    std::swap(printable.right, printable.bottom);
  }
  int64_t w = 0, h = 0;
  if (landscape) {
    w = cw;
    h = shorter * cw / longer;
    // The long side was fitted first; when the other side then overflows, it sets the scale
    // instead.
    if (h > ch) {
      h = ch;
      w = longer * ch / shorter;
    }
  } else {
    h = ch;
    w = shorter * ch / longer;
    if (w > cw) {
      w = cw;
      h = longer * cw / shorter;
    }
  }
  PreviewPageGeometry g;
  const auto x = static_cast<LONG>((client.cx - w) / 2);
  const auto y = static_cast<LONG>((client.cy - h) / 2);
  g.picture = RECT{x, y, x + static_cast<LONG>(w), y + static_cast<LONG>(h)};
  g.printable = RECT{ToCanvas(printable.left, dpi.cx), ToCanvas(printable.top, dpi.cy),
                     ToCanvas(printable.right, dpi.cx), ToCanvas(printable.bottom, dpi.cy)};
  g.canvas = SIZE{ToCanvas(shorter, dpi.cx), ToCanvas(longer, dpi.cy)};
  if (landscape) {
    g.canvas = SIZE{ToCanvas(longer, dpi.cx), ToCanvas(shorter, dpi.cy)};
    g.printable = RECT{g.printable.top, g.printable.left, g.printable.bottom, g.printable.right};
  }
  if (g.canvas.cx <= 0 || g.canvas.cy <= 0) return false;
  // The unprintable edge scaled from canvas to picture pixels, for placing the printable part
  // inside the drawn paper.
  g.printableOffset = POINT{static_cast<LONG>(static_cast<double>(w) / g.canvas.cx * g.printable.left),
                            static_cast<LONG>(static_cast<double>(h) / g.canvas.cy * g.printable.top)};
  out = g;
  return true;
}

// Tenths of a millimetre, but rounded to whole millimetres: 96 pixels at 96 dpi are 25.4 mm, which
// gives 25 and so 250.
int32_t PreviewPixelsToTenths(int32_t pixels, int dpi) {
  if (dpi <= 0) return 0;
  const double millimetres = pixels / 0.03937008 / dpi;
  return static_cast<int32_t>(std::lround(millimetres)) * 10;
}

// Reads text such as "(12, 24)" as 12 and 24. Each search starts at the mark found before it, so
// the three must come in order. On failure x and y are left as they were.
bool ParsePointPair(const std::string& text, int32_t& x, int32_t& y) {
  const size_t open = text.find('(');
  const size_t comma = text.find(',', open == std::string::npos ? 0 : open);
  const size_t close = text.find(')', comma == std::string::npos ? 0 : comma);
  if (open == std::string::npos || comma == std::string::npos || close == std::string::npos) return false;
  x = std::atoi(text.substr(open + 1, comma - open - 1).c_str());
  y = std::atoi(text.substr(comma + 1, close - comma - 1).c_str());
  return true;
}

CBitmapCtrl_WatermarkPreview::CBitmapCtrl_WatermarkPreview(CControlUIState& ui, IDataMgr& data, HWND dialog,
                                                           const std::string& name)
    : CBitmapCtrl(ui, data, dialog, name) {
  const HDC screen = GetDC(nullptr);
  if (screen != nullptr) {
    dpi_ = SIZE{GetDeviceCaps(screen, LOGPIXELSX), GetDeviceCaps(screen, LOGPIXELSY)};
    ReleaseDC(nullptr, screen);
  }
  if (dpi_.cx <= 0 || dpi_.cy <= 0) dpi_ = SIZE{96, 96};
}

CBitmapCtrl_WatermarkPreview::~CBitmapCtrl_WatermarkPreview() {
  // This frees the canvas only. The back buffer is kept between drawings and has to be released
  // separately.
  FreeImages();
  if (backDc_ != nullptr) DeleteDC(backDc_);
  if (backBitmap_ != nullptr) DeleteObject(backBitmap_);
}

bool CBitmapCtrl_WatermarkPreview::IsDialogPreview() const { return GetName() != "BMP_T014_wmPreviewBitmap"; }

void CBitmapCtrl_WatermarkPreview::FreeImages() {
  // The DC goes before the bitmap, which is still selected into it. The members are nulled so that
  // a second call does nothing.
  if (canvasDc_ != nullptr) DeleteDC(canvasDc_);
  if (canvasBitmap_ != nullptr) DeleteObject(canvasBitmap_);
  canvasDc_ = nullptr;
  canvasBitmap_ = nullptr;
  canvasBits_ = nullptr;
}

bool CBitmapCtrl_WatermarkPreview::MakeImage(SIZE size, HDC& dc, HBITMAP& bitmap, uint32_t** bits) {
  BITMAPINFO info{};
  // The negative height puts the top row first in memory, and 32 bits per pixel leave no padding
  // between rows, so the pixels can be filled as one plain array.
  info.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), size.cx, -size.cy, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* pixels = nullptr;
  dc = CreateCompatibleDC(nullptr);
  bitmap = dc != nullptr ? CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0) : nullptr;
  // On failure both handles come back null and nothing is left allocated, so the caller can simply
  // try again at the next drawing.
  if (dc == nullptr || bitmap == nullptr) {
    if (dc != nullptr) DeleteDC(dc);
    dc = nullptr;
    bitmap = nullptr;
    return false;
  }
  SelectObject(dc, bitmap);
  if (bits != nullptr) *bits = static_cast<uint32_t*>(pixels);
  return true;
}

LRESULT CBitmapCtrl_WatermarkPreview::InitControl(CMsgInfo& msg) { return CBitmapCtrl::InitControl(msg); }

LRESULT CBitmapCtrl_WatermarkPreview::Update(CMsgInfo&) {
  if (GetChangeFlags() != 0) SetTitleText();
  Subclass();
  Refresh();
  // During a drag OnMessage invalidates the window itself, without erasing. A full redraw here as
  // well would erase the background at every step.
  if (!dragging_ && GetControlWindow() != nullptr) {
    RedrawWindow(GetControlWindow(), nullptr, nullptr, RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_ERASE | RDW_FRAME);
  }
  return 0;
}

// Gives the area in thousandths of a millimetre from the paper's top left corner. PS drivers list
// the edges directly, in an order of their own; for other drivers the area is built from an origin
// and the paper's size. A missing origin counts as 0, which makes the whole paper printable.
bool CBitmapCtrl_WatermarkPreview::GetPrintableArea(const std::string& paper, RECT& area) {
  IDataMgr& data = GetDataMgr();
  StringVector values;
  if (PreviewText(data, "PDLKind") == "PS") {
    if (FAILED(data.GetOptionAttribute("PaperSize", paper, "ImageableArea", values)) || values.size() < 4) return false;
    area = RECT{FirstInt(values, 3), FirstInt(values, 1), FirstInt(values, 2), FirstInt(values, 0)};
    return true;
  }
  int32_t ox = 0, oy = 0;
  // Papers with these prefixes take their origin from the "SpecifySize" option instead of an entry
  // of their own.
  if (paper.rfind("KZC_", 0) == 0 || paper.rfind("KZL_", 0) == 0) {
    StringVector x, y;
    if (SUCCEEDED(data.GetOptionAttribute("PaperSize", "SpecifySize", "*CustPrintableOriginX:", x))) {
      ox = FirstInt(x, 0) * 254 / 12;
    }
    if (SUCCEEDED(data.GetOptionAttribute("PaperSize", "SpecifySize", "*CustPrintableOriginY:", y))) {
      oy = FirstInt(y, 0) * 254 / 12;
    }
  } else {
    StringVector origin;
    int32_t x = 0, y = 0;
    if (SUCCEEDED(data.GetOptionAttribute("PaperSize", paper, "*PrintableOrigin:", origin)) && !origin.empty() &&
        ParsePointPair(origin.front(), x, y)) {
      // Multiplying first keeps the fraction: 12 gives 254, where dividing first would give 12 *
      // 21 = 252.
      ox = x * 254 / 12;
      oy = y * 254 / 12;
    }
  }
  if (FAILED(data.GetOptionAttribute("PaperSize", paper, "PaperDimension", values)) || values.size() < 2) return false;
  // The origin is taken off the far edges too. An origin of 2540 both ways on 210000 by 297000
  // gives 2540, 2540, 207460, 294460.
  area = RECT{ox, oy, FirstInt(values, 0) - ox, FirstInt(values, 1) - oy};
  return true;
}

// The margins come out in canvas pixels, all zero when they are switched off. An entry for the
// previewed paper takes the place of the general margins unless "SpecifyMarginsPaperSize" is
// "Off".
bool CBitmapCtrl_WatermarkPreview::GetMarginRect(RECT& margins) {
  IDataMgr& data = GetDataMgr();
  margins = RECT{0, 0, 0, 0};
  if (PreviewText(data, "SpecifyMargins") != "On") return true;
  auto number = [&](const std::string& feature) {
    int value = 0;
    if (FAILED(data.GetValue(feature, value))) value = 0;
    return value;
  };
  std::map<std::string, RECT> byPaper;
  StringVector entries;
  data.GetOptionList("MarginsEntryList", entries, 0);
  // The index is also the number in the setting names, which start at "MarginsEntry1"; the list's
  // first element is passed over. If two entries name one paper, the later one counts.
  for (size_t n = 1; n < entries.size(); ++n) {
    const std::string prefix = "MarginsEntry" + std::to_string(n);
    const std::string paper = PreviewText(data, prefix + "_PaperSize");
    if (paper.empty() || paper == "NotDefined") continue;
    byPaper[paper] = RECT{number(prefix + "_Left"), number(prefix + "_Top"), number(prefix + "_Right"),
                          number(prefix + "_Bottom")};
  }
  RECT chosen{number("Margins_Left"), number("Margins_Top"), number("Margins_Right"), number("Margins_Bottom")};
  const std::string previewed = PreviewText(data, "wmPreviewPaperSize");
  if (PreviewText(data, "SpecifyMarginsPaperSize") != "Off") {
    if (const auto found = byPaper.find(previewed); found != byPaper.end()) chosen = found->second;
  }
  RECT area{};
  GetPrintableArea(previewed, area);
  // The margins are measured from the paper's edge, the canvas from the
  // printable area's; a margin inside the unprintable edge masks nothing.
  margins = RECT{std::max(0, ToCanvas(static_cast<int64_t>(chosen.left) * 100 - area.left, dpi_.cx)),
                 std::max(0, ToCanvas(static_cast<int64_t>(chosen.top) * 100 - area.top, dpi_.cy)),
                 std::max(0, ToCanvas(static_cast<int64_t>(chosen.right) * 100 - area.left, dpi_.cx)),
                 std::max(0, ToCanvas(static_cast<int64_t>(chosen.bottom) * 100 - area.top, dpi_.cy))};
  return true;
}

// Reads the preview's settings and prepares all that RenderPage and HitTest use: the geometry, the
// margins at both scales and fresh images. False means there is nothing to draw on. The stored
// geometry is replaced only once the new one has been computed.
bool CBitmapCtrl_WatermarkPreview::PrepareGeometry() {
  const HWND window = GetControlWindow();
  if (window == nullptr) return false;
  IDataMgr& data = GetDataMgr();
  const std::string paper = PreviewText(data, "wmPreviewPaperSize");
  const bool landscape = PreviewText(data, "wmPreviewOrientation") == "Landscape";
  RECT client{};
  GetClientRect(window, &client);
  StringVector dimension;
  if (FAILED(data.GetOptionAttribute("PaperSize", paper, "PaperDimension", dimension)) || dimension.size() < 2) {
    return false;
  }
  RECT printable{};
  if (!GetPrintableArea(paper, printable)) printable = RECT{0, 0, FirstInt(dimension, 0), FirstInt(dimension, 1)};
  PreviewPageGeometry geometry;
  if (!ComputePreviewPageGeometry(SIZE{client.right, client.bottom}, FirstInt(dimension, 0), FirstInt(dimension, 1),
                                  printable, landscape, dpi_, geometry)) {
    return false;
  }
  const bool repeated = PreviewText(data, "wmRepeatOnWholePage") == "On";
  if (repeated) {
    canvasMargins_ = RECT{0, 0, 0, 0};
  } else {
    GetMarginRect(canvasMargins_);
  }
  geometry_ = geometry;
  // Picture pixels per canvas pixel. The margins are kept at both scales because the drawing works
  // on the canvas and the mouse on the picture.
  const double sx = static_cast<double>(geometry.picture.right - geometry.picture.left) / geometry.canvas.cx;
  const double sy = static_cast<double>(geometry.picture.bottom - geometry.picture.top) / geometry.canvas.cy;
  pictureMargins_ = RECT{static_cast<LONG>(canvasMargins_.left * sx), static_cast<LONG>(canvasMargins_.top * sy),
                         static_cast<LONG>(canvasMargins_.right * sx), static_cast<LONG>(canvasMargins_.bottom * sy)};
  FreeImages();
  if (!MakeImage(geometry.canvas, canvasDc_, canvasBitmap_, &canvasBits_)) return false;
  // White in a 32-bit image, whose top byte is unused. The canvas is new each time, so it needs no
  // other clearing.
  std::fill(canvasBits_, canvasBits_ + static_cast<size_t>(geometry.canvas.cx) * geometry.canvas.cy, 0xFFFFFFu);
  // The back buffer is made again only when the window's size changes or an earlier attempt failed
  // and left it null.
  if (backDc_ == nullptr || backSize_.cx != client.right || backSize_.cy != client.bottom) {
    if (backDc_ != nullptr) DeleteDC(backDc_);
    if (backBitmap_ != nullptr) DeleteObject(backBitmap_);
    backSize_ = SIZE{client.right, client.bottom};
    if (!MakeImage(backSize_, backDc_, backBitmap_)) return false;
  }
  return true;
}

// Runs after the watermark is drawn, so that the white bands cover whatever reaches into the
// margins. The frame and the anchor marks go on top, and only in the edit dialog.
void CBitmapCtrl_WatermarkPreview::DrawMarginsAndMarks(const RECT& border, bool hasBorder) {
  const RECT& p = geometry_.printable;
  const LONG cw = geometry_.canvas.cx, ch = geometry_.canvas.cy;
  const RECT& m = canvasMargins_;
  const HBRUSH white = CreateSolidBrush(kWhite);
  auto fill = [&](LONG l, LONG t, LONG r, LONG b) {
    const RECT band{l, t, r, b};
    FillRect(canvasDc_, &band, white);
  };
  if (m.left > 0) fill(p.left, 0, p.left + m.left, ch);
  if (m.top > 0) fill(0, p.top, cw, p.top + m.top);
  if (m.right > 0) fill(p.right - m.right, 0, p.right, ch);
  if (m.bottom > 0) fill(0, ch - p.top - m.bottom, cw, ch);
  DeleteObject(white);
  if (!IsDialogPreview() || !hasBorder) return;
  const HPEN pen = CreatePen(PS_DASH, 1, kMarkColour);
  const HBRUSH brush = CreateSolidBrush(kMarkColour);
  const HGDIOBJ oldPen = SelectObject(canvasDc_, pen);
  const HGDIOBJ oldBrush = SelectObject(canvasDc_, GetStockObject(NULL_BRUSH));
  Rectangle(canvasDc_, border.left, border.top, border.right, border.bottom);
  const std::string position = PreviewText(GetDataMgr(), "wmPosition");
  struct Mark {
    const char* position;
    POINT mark, anchor;
  };
  const LONG x0 = border.left, y0 = border.top, x1 = border.right, y1 = border.bottom;
  const LONG midX = x0 + (x1 - x0) / 2, midY = y0 + (y1 - y0) / 2;
  const LONG left = p.left + m.left + 1, right = cw - p.left - m.right - 1;
  const LONG top = p.top + m.top + 1, bottom = ch - p.top - m.bottom - 1;
  // A centred anchor moves by the whole difference of opposite margins: with 20 left and 10 right
  // on a canvas 794 wide it lies at 397 + 10 = 407. DragTo takes off the same difference, so the
  // two must stay in step.
  const LONG centreX = cw / 2 + m.left - m.right, centreY = ch / 2 + m.top - m.bottom;
  const Mark marks[] = {
      {"LeftTop", {x0 + 1, y0 + 1}, {left, top}},          {"Top", {midX, y0 + 1}, {centreX, top}},
      {"RightTop", {x1 - 1, y0 + 1}, {right, top}},        {"Left", {x0 + 1, midY}, {left, centreY}},
      {"Right", {x1 - 1, midY}, {right, centreY}},         {"LeftBottom", {x0 + 1, y1 - 1}, {left, bottom}},
      {"Bottom", {midX, y1 - 1}, {centreX, bottom}},       {"RightBottom", {x1 - 1, y1 - 1}, {right, bottom}},
  };
  // A position that is not in the table, such as a centred one, gets the frame but no dots or
  // line.
  for (const Mark& mark : marks) {
    if (position != mark.position) continue;
    SelectObject(canvasDc_, brush);
    const int r = 15;
    for (const POINT& at : {mark.mark, mark.anchor}) Ellipse(canvasDc_, at.x - r, at.y - r, at.x + r, at.y + r);
    MoveToEx(canvasDc_, mark.anchor.x, mark.anchor.y, nullptr);
    LineTo(canvasDc_, mark.mark.x, mark.mark.y);
  }
  // The old pen and brush go back first, because an object still selected into a DC must not be
  // deleted.
  SelectObject(canvasDc_, oldPen);
  SelectObject(canvasDc_, oldBrush);
  DeleteObject(pen);
  DeleteObject(brush);
}

// Needs the geometry and images of a successful PrepareGeometry. It also leaves the watermark's
// extent in extent_, which DragTo reads; without a name or watermark data the extent stays empty.
void CBitmapCtrl_WatermarkPreview::RenderPage() {
  IDataMgr& data = GetDataMgr();
  extent_ = RECT{};
  std::u16string name;
  data.GetValue(std::string("wmName"), name);
  if (!name.empty()) {
    CPaintDC dc(canvasDc_, data.GetDeviceModelMgr());
    CGraphics graphics(&dc);
    CWatermarkPainter painter(&graphics, canvasDc_, geometry_.canvas, geometry_.printable, canvasMargins_);
    painter.colour = PreviewText(data, "wmPreviewInColor") == "On";
    CWatermarkInfo info(data.GetDeviceModelMgr());
    bool hasBorder = false;
    RECT border{};
    if (info.GetWatermarkData(&painter.data)) {
      if (painter.data.type == kWmBitmap) {
        painter.DrawBitmap();
      } else {
        painter.DrawText();
      }
      painter.GetExtent(&extent_);
      hasBorder = painter.GetBorderRect(&border);
    }
    DrawMarginsAndMarks(border, hasBorder);
  } else {
    DrawMarginsAndMarks(RECT{}, false);
  }
  // The back buffer: the dialog's background, the shadow, the paper and the
  // printable part of the canvas scaled into it.
  const HWND window = GetControlWindow();
  RECT all{0, 0, backSize_.cx, backSize_.cy};
  HBRUSH background = GetSysColorBrush(COLOR_BTNFACE);
  FillRect(backDc_, &all, background);
  const RECT& pic = geometry_.picture;
  // The dialog's shadow just fits the free edge of 5 pixels: in a window 210 high a picture ending
  // at 205 has its shadow end at 210.
  const int shift = IsDialogPreview() ? 5 : 3;
  const HBRUSH shadow = GetSysColorBrush(IsDialogPreview() ? COLOR_BTNSHADOW : COLOR_3DDKSHADOW);
  const RECT shadowRect{pic.left + shift, pic.top + shift, pic.right + shift, pic.bottom + shift};
  FillRect(backDc_, &shadowRect, shadow);
  const HBRUSH white = CreateSolidBrush(kWhite);
  FillRect(backDc_, &pic, white);
  DeleteObject(white);
  const POINT& off = geometry_.printableOffset;
  const RECT& p = geometry_.printable;
  SetStretchBltMode(backDc_, HALFTONE);
  // Only the printable part of the canvas is copied, into the paper less its unprintable edge on
  // both sides. Anything drawn outside it never reaches the picture.
  StretchBlt(backDc_, pic.left + off.x, pic.top + off.y, (pic.right - pic.left) - 2 * off.x,
             (pic.bottom - pic.top) - 2 * off.y, canvasDc_, p.left, p.top, p.right - p.left, p.bottom - p.top,
             SRCCOPY);
  if (!IsDialogPreview()) {
    const HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_3DDKSHADOW));
    const HGDIOBJ oldPen = SelectObject(backDc_, pen);
    const HGDIOBJ oldBrush = SelectObject(backDc_, GetStockObject(NULL_BRUSH));
    Rectangle(backDc_, pic.left, pic.top, pic.right, pic.bottom);
    SelectObject(backDc_, oldPen);
    SelectObject(backDc_, oldBrush);
    DeleteObject(pen);
  }
  (void)window;
}

// Joins what the picture depends on into one string for OnPaint to compare. A setting newly used
// in the drawing has to be added here, or changing it leaves the old picture on screen. The
// window's size is included because it sets the scale.
std::string CBitmapCtrl_WatermarkPreview::PictureInputs() {
  IDataMgr& data = GetDataMgr();
  std::string inputs;
  for (const char* feature : {"wmPreviewPaperSize", "wmPreviewOrientation", "wmPreviewInColor", "wmRepeatOnWholePage",
                              "wmPosition", "PDLKind", "SpecifyMargins", "SpecifyMarginsPaperSize", "Margins_Left",
                              "Margins_Top", "Margins_Right", "Margins_Bottom"}) {
    inputs += PreviewText(data, feature);
    inputs += '\n';
  }
  std::u16string name;
  data.GetValue(std::string("wmName"), name);
  inputs.append(reinterpret_cast<const char*>(name.data()), name.size() * sizeof(char16_t));
  // Compared byte by byte, so it starts zeroed: a field that is not filled in then looks the same
  // each time.
  WatermarkData record{};
  CWatermarkInfo info(data.GetDeviceModelMgr());
  if (!name.empty() && info.GetWatermarkData(&record)) {
    inputs.append(reinterpret_cast<const char*>(&record), sizeof record);
  }
  RECT client{};
  if (GetControlWindow() != nullptr) GetClientRect(GetControlWindow(), &client);
  inputs += std::to_string(client.right) + "x" + std::to_string(client.bottom);
  return inputs;
}

LRESULT CBitmapCtrl_WatermarkPreview::OnPaint() {
  const HWND window = GetControlWindow();
  // Every refresh of the dialog repaints the control; the page is drawn
  // again only when what it shows changed.
  std::string inputs = PictureInputs();
  bool ready = backDc_ != nullptr && !drawnFrom_.empty() && inputs == drawnFrom_;
  if (!ready) {
    // Cleared before the attempt, so a failed drawing is tried again at the next paint instead of
    // passing for a finished one.
    drawnFrom_.clear();
    ready = PrepareGeometry();
    if (ready) {
      RenderPage();
      drawnFrom_ = std::move(inputs);
    }
  }
  PAINTSTRUCT paint{};
  // The paint request is answered whether or not there was a page to draw.
  HDC dc = BeginPaint(window, &paint);
  if (dc != nullptr && ready) BitBlt(dc, 0, 0, backSize_.cx, backSize_.cy, backDc_, 0, 0, SRCCOPY);
  EndPaint(window, &paint);
  return 0;
}

// Turns a screen point into picture pixels from the corner of the printable area inside the
// margins. A press outside that area is refused, and startedOutside_ makes the moves that follow
// it fail too. After a press inside, later points are clamped to the area, so the watermark stops
// at its edge.
bool CBitmapCtrl_WatermarkPreview::HitTest(POINT& at, bool starting) {
  RECT window{};
  GetWindowRect(GetControlWindow(), &window);
  const RECT& pic = geometry_.picture;
  const POINT& off = geometry_.printableOffset;
  const LONG x = at.x - window.left - pic.left - off.x - pictureMargins_.left;
  const LONG y = at.y - window.top - pic.top - off.y - pictureMargins_.top;
  const LONG width = (pic.right - pic.left) - 2 * off.x - pictureMargins_.left - pictureMargins_.right;
  const LONG height = (pic.bottom - pic.top) - 2 * off.y - pictureMargins_.top - pictureMargins_.bottom;
  if (starting) {
    startedOutside_ = x < 0 || x > width || y < 0 || y > height;
    at = POINT{x, y};
    return !startedOutside_;
  }
  at = POINT{std::clamp<LONG>(x, 0, std::max<LONG>(width, 0)), std::clamp<LONG>(y, 0, std::max<LONG>(height, 0))};
  return !startedOutside_;
}

// The point under the cursor becomes the watermark's centre. The page is drawn first at the old
// offset, because HitTest needs the geometry and the sums below need the extent.
void CBitmapCtrl_WatermarkPreview::DragTo(POINT cursor, bool starting) {
  if (!PrepareGeometry()) return;
  RenderPage();  // the watermark's extent at its current settings
  POINT at = cursor;
  if (!HitTest(at, starting)) {
    // Ending the drag here lets Update redraw the control again.
    dragging_ = false;
    return;
  }
  IDataMgr& data = GetDataMgr();
  const RECT& pic = geometry_.picture;
  const LONG paperW = pic.right - pic.left, paperH = pic.bottom - pic.top;
  const POINT& off = geometry_.printableOffset;
  // The distance from the middle of the paper, positive to the right and, in the next value,
  // upwards. HitTest took off the edge and the margin, so both are added back.
  const LONG h = pictureMargins_.left + off.x + at.x - paperW / 2;
  const LONG o = paperH / 2 - at.y - pictureMargins_.top - off.y;
  const RECT& p = geometry_.printable;
  const LONG pw = p.right - p.left, ph = p.bottom - p.top;
  LONG e = paperW > 0 ? static_cast<LONG>(static_cast<double>(static_cast<int64_t>(h) * pw / paperW) + 0.5) : 0;
  LONG f = paperH > 0 ? static_cast<LONG>(static_cast<double>(static_cast<int64_t>(o) * ph / paperH) + 0.5) : 0;
  const LONG u = extent_.right / 2, v = extent_.bottom / 2;
  const RECT& m = canvasMargins_;
  const std::string position = PreviewText(data, "wmPosition");
  const bool left = position == "LeftTop" || position == "Left" || position == "LeftBottom";
  const bool right = position == "RightTop" || position == "Right" || position == "RightBottom";
  const bool top = position == "LeftTop" || position == "Top" || position == "RightTop";
  const bool bottom = position == "LeftBottom" || position == "Bottom" || position == "RightBottom";
  // Changes the distance from the page's middle into one from the watermark's resting place at its
  // anchor. With a printable width of 700, a watermark 200 wide and no margins, "Left" adds 350 -
  // 100 = 250: dropped in the middle, it is 250 pixels from its anchor, which is 66 mm or 660
  // tenths at 96 dpi.
  e += left ? pw / 2 - u - m.left : right ? m.right + u - pw / 2 : m.right - m.left;
  f += top ? m.top + v - ph / 2 : bottom ? ph / 2 - m.bottom - v : m.top - m.bottom;
  const int32_t horizontal = PreviewPixelsToTenths(e, dpi_.cx);
  const int32_t vertical = PreviewPixelsToTenths(f, dpi_.cy);
  data.SetValue(std::string("wmHorizontal"), horizontal);
  data.SetValue(std::string("wmVertical"), vertical);
  // The back buffer still shows the old offset; this makes the next paint draw the page again.
  drawnFrom_.clear();
  const bool inches = PreviewText(data, "Units") == "Inches";
  const bool millimetres = PreviewText(data, "Units") == "Millimeter";
  for (const auto& [item, tenths] : {std::pair{kHorizontalItem, horizontal}, std::pair{kVerticalItem, vertical}}) {
    // The edits show the user's unit while the setting stays in tenths of a millimetre: 250
    // appears as "1.0" in inches and as "25" in millimetres.
    const double shown = inches ? tenths / 10.0 * 0.03937008 : tenths / 10.0;
    char text[16] = {};
    std::snprintf(text, sizeof text, millimetres ? "%.0f" : "%.1f", shown);
    text[9] = 0;
    std::u16string wide(text, text + std::char_traits<char>::length(text));
    if (GetDialogWindow() != nullptr) SetDlgItemTextW(GetDialogWindow(), item, wide.c_str());
  }
}

LRESULT CBitmapCtrl_WatermarkPreview::OnMessage(CMsgInfo& msg) {
  if (msg.message == WM_PAINT) return OnPaint();
  const bool mouse = msg.message == WM_LBUTTONDOWN || msg.message == WM_MOUSEMOVE || msg.message == WM_LBUTTONUP;
  std::u16string name;
  GetDataMgr().GetValue(std::string("wmName"), name);
  if (!mouse || !IsDialogPreview() || name.empty()) return CallDefaultWindowProc(msg);
  const bool repeated = PreviewText(GetDataMgr(), "wmRepeatOnWholePage") == "On";
  const HWND window = GetControlWindow();
  // The casts keep the sign. While the mouse is captured it can be left of or above the window,
  // where 65533 has to be read as -3.
  POINT cursor{static_cast<int16_t>(LOWORD(msg.lParam)), static_cast<int16_t>(HIWORD(msg.lParam))};
  ClientToScreen(window, &cursor);
  // Handled before the tests for repetition and for the ignore flag, so the capture is released
  // and the drag ends whatever the settings are by then.
  if (msg.message == WM_LBUTTONUP) {
    ReleaseCapture();
    dragging_ = false;
    msg.PostRefresh();
    return 0;
  }
  if (repeated) return 0;
  if (IgnoreNextPreviewMouseMessage) {
    IgnoreNextPreviewMouseMessage = false;
    return 0;
  }
  if (msg.message == WM_LBUTTONDOWN) {
    SetCapture(window);
    dragging_ = true;
    DragTo(cursor, true);
    InvalidateRect(window, nullptr, FALSE);
  } else if ((msg.wParam & MK_LBUTTON) != 0) {
    dragging_ = true;
    DragTo(cursor, false);
    InvalidateRect(window, nullptr, FALSE);
  }
  return 0;
}

}  // namespace Kzpf
