// The Mini-GDI's back ends: the screen through GDI, PCL XL bytes and
// PostScript text appended to the page buffer.
#include <algorithm>
#include <cstdint>
#include <string>

#include "MiniGdi.h"

namespace Kzpf {

namespace {

// The low bit of a point's type is the close flag, so masking it off leaves the kind: 3 (line and
// close) becomes 2. The kinds must be compared for equality, not tested as bits, because a move
// (6) contains the bits of both a line (2) and a Bezier (4).
constexpr uint8_t kTypeMask = 0xFE;
constexpr uint8_t kMoveTo = 6;
constexpr uint8_t kLineTo = 2;
constexpr uint8_t kBezierTo = 4;
constexpr uint8_t kClose = 1;

// ---- PCL XL ----
constexpr uint8_t kXlUByte = 0xC0;
constexpr uint8_t kXlUInt16 = 0xC1;
constexpr uint8_t kXlUByteArray = 0xC8;
constexpr uint8_t kXlSInt16Xy = 0xD3;
constexpr uint8_t kXlSInt32Xy = 0xD4;
constexpr uint8_t kXlAttrUByte = 0xF8;

// Low byte first: 600 (0x0258) goes out as 58 02. A negative coordinate cast to unsigned keeps its
// two's complement low half, so -2 goes out as FE FF.
void XlPut16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

// PCL XL puts the value before the attribute that names it, and both before the operator. The
// caller therefore adds the operator byte after its last point.
void XlPoint(std::string& out, const PathPoint& p, bool wide, uint8_t attribute) {
  if (wide) {
    out += static_cast<char>(kXlSInt32Xy);
    for (int32_t v : {p.x, p.y}) {
      const auto u = static_cast<uint32_t>(v);
      for (int i = 0; i < 4; ++i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
    }
  } else {
    out += static_cast<char>(kXlSInt16Xy);
    XlPut16(out, static_cast<uint32_t>(p.x));
    XlPut16(out, static_cast<uint32_t>(p.y));
  }
  out += static_cast<char>(kXlAttrUByte);
  out += static_cast<char>(attribute);
}

// The array tag is followed by a length that carries its own type tag, here a ubyte 3, and then
// the red, green and blue bytes. The operator comes from the caller, so one routine serves both
// pen and brush.
void XlRgb(std::string& out, COLORREF c, uint8_t op) {
  out += static_cast<char>(kXlUByteArray);
  out += static_cast<char>(kXlUByte);
  out += static_cast<char>(3);
  out += static_cast<char>(GetRValue(c));
  out += static_cast<char>(GetGValue(c));
  out += static_cast<char>(GetBValue(c));
  out += "\xF8\x0B";
  out += static_cast<char>(op);
}

// ---- PostScript ----
std::string PsInt(long long v) { return std::to_string(v); }

// Any kind other than 0 and 1 gives empty text, which leaves the colour already in force. The
// components are left as operands from 0 to 1 for setcolor, so 128 becomes "128 255 div", about
// 0.5.
std::string PsColour(const FillDesc& fill) {
  const std::string rgb = PsInt(GetRValue(fill.color)) + " 255 div " + PsInt(GetGValue(fill.color)) + " 255 div " +
                          PsInt(GetBValue(fill.color)) + " 255 div ";
  if (fill.kind == 0) return "\r\n[/DeviceRGB] setcolorspace\r\n" + rgb + "setcolor\r\n";
  if (fill.kind != 1) return {};
  // Each pair is one row of the 8 by 8 cell, and set bits are painted: 11 and 88 set two bits of
  // eight (25%), AA and 55 four (50%), EE and 77 six (75%). Any other hatch value fills the cell
  // completely.
  const char* mask = fill.hatch == 0   ? "11 88 11 88 11 88 11 88"
                     : fill.hatch == 1 ? "AA 55 AA 55 AA 55 AA 55"
                     : fill.hatch == 2 ? "EE 77 EE 77 EE 77 EE 77"
                                       : "FF FF FF FF FF FF FF FF";
  // PaintType 2 makes a pattern without a colour of its own. That is why the colour space is a
  // Pattern over DeviceRGB and the three components stand before the pattern name at setcolor.
  return std::string("/specialpattern {<</PatternType 1/PaintType 2/TilingType 3/BBox [0 0 8 8] /XStep 8/YStep 8 "
                     "/PaintProc{ pop 8 8 true [ 1 0 0 1 0 0] {< ") +
         mask + " >} imagemask}\r\n>>matrix makepattern} def\r\n[/Pattern /DeviceRGB] setcolorspace\r\n" + rgb +
         "specialpattern setcolor\r\n";
}

// Turns the points into path operators only; painting is left to the caller. A Bezier takes three
// consecutive points, and one with fewer than three left adds no curve.
std::string PsPathText(const std::vector<PathPoint>& points) {
  std::string text = "newpath\r\n";
  size_t entries = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const PathPoint& p = points[i];
    const uint8_t kind = p.type & kTypeMask;
    size_t closing = i;
    if (kind == kMoveTo) {
      text += PsInt(p.x) + " " + PsInt(p.y) + " moveto ";
    } else if (kind == kLineTo) {
      text += PsInt(p.x) + " " + PsInt(p.y) + " lineto ";
    } else if (kind == kBezierTo && i + 2 < points.size()) {
      text += PsInt(p.x) + " " + PsInt(p.y) + " " + PsInt(points[i + 1].x) + " " + PsInt(points[i + 1].y) + " " +
              PsInt(points[i + 2].x) + " " + PsInt(points[i + 2].y) + " curveto ";
      closing = i + 2;
    }
    // The close flag of a curve is read from its end point, not from its first control point,
    // hence the separate index.
    if (points[closing].type & kClose) text += "closepath\r\n";
    i = closing;
    // Breaks the line after every twelve entries to keep it short; a curve counts as one entry
    // although it uses three points.
    if (++entries % 12 == 0) text += "\r\n";
  }
  return text;
}

}  // namespace

// ---- Screen ------------------------------------------------------------------------

bool CXDriverDisp::GetResolution(const DeviceBlock&, int* x, int* y) {
  if (x == nullptr || y == nullptr) return false;
  // The figures come from a default GDIInfo and not from the block, so the block's DC plays no
  // part here.
  const GDIInfo info;
  *x = info.logPixelsX;
  *y = info.logPixelsY;
  return true;
}

// Mode 0 strokes, 1 strokes and fills, 2 fills. The pen pair is dereferenced unless the mode is 2
// and the brush unless it is 0, without a check, so the callers must reject null ones first.
bool CXDriverDisp::Paint(const DeviceBlock& block, const std::vector<PathPoint>& points, const FillDesc* pen,
                         const PenDesc* penDesc, const FillDesc* brush, int mode) {
  HDC hdc = block.hdc;
  BeginPath(hdc);
  for (size_t i = 0; i < points.size(); ++i) {
    const PathPoint& p = points[i];
    const uint8_t kind = p.type & kTypeMask;
    size_t closing = i;
    if (kind == kLineTo) {
      // LineTo and PolyBezierTo start at the DC's current position, so the points have to be
      // replayed in order, with the move that opens each figure before its segments.
      LineTo(hdc, p.x, p.y);
    } else if (kind == kBezierTo && i + 2 < points.size()) {
      const POINT run[3] = {{p.x, p.y}, {points[i + 1].x, points[i + 1].y}, {points[i + 2].x, points[i + 2].y}};
      PolyBezierTo(hdc, run, 3);
      closing = i + 2;
    } else if (kind == kMoveTo) {
      MoveToEx(hdc, p.x, p.y, nullptr);
    }
    if (points[closing].type & kClose) CloseFigure(hdc);
    i = closing;
  }
  // The path must be ended before it can be painted. The stroke and fill calls below use the pen
  // and brush selected at that moment and discard the path.
  EndPath(hdc);
  HPEN createdPen = nullptr;
  HGDIOBJ oldPen = nullptr;
  HGDIOBJ oldBrush = nullptr;
  if (mode != 2) {
    createdPen = CreatePen(penDesc->style, penDesc->width, pen->color);
    oldPen = SelectObject(hdc, createdPen);
  }
  if (mode != 0) {
    // DC_BRUSH is a stock object that takes its colour from the DC, so there is no brush to create
    // or delete.
    oldBrush = SelectObject(hdc, GetStockObject(DC_BRUSH));
    SetDCBrushColor(hdc, brush->color);
  }
  if (mode == 0) {
    ::StrokePath(hdc);
  } else if (mode == 1) {
    ::StrokeAndFillPath(hdc);
  } else {
    ::FillPath(hdc);
  }
  // The old pen goes back before the new one is deleted, since GDI does not delete a pen that is
  // still selected into a DC.
  if (oldPen != nullptr) SelectObject(hdc, oldPen);
  if (oldBrush != nullptr) SelectObject(hdc, oldBrush);
  if (createdPen != nullptr) DeleteObject(createdPen);
  return true;
}

bool CXDriverDisp::StrokePath(const DeviceBlock& block, const std::vector<PathPoint>& points, const FillDesc* pen,
                              const PenDesc* penDesc) {
  if (pen == nullptr || penDesc == nullptr) return false;
  return Paint(block, points, pen, penDesc, nullptr, 0);
}

bool CXDriverDisp::StrokeAndFillPath(const DeviceBlock& block, const std::vector<PathPoint>& points,
                                     const FillDesc* pen, const PenDesc* penDesc, const FillDesc* brush) {
  if (pen == nullptr || penDesc == nullptr || brush == nullptr) return false;
  return Paint(block, points, pen, penDesc, brush, 1);
}

bool CXDriverDisp::FillPath(const DeviceBlock& block, const std::vector<PathPoint>& points, const FillDesc* brush) {
  if (brush == nullptr) return false;
  return Paint(block, points, nullptr, nullptr, brush, 2);
}

bool CXDriverDisp::DrawImage(const DeviceBlock& block, const RECT& d, const ImageDesc& image, DWORD rop) {
  if (image.header == nullptr || image.bits == nullptr) return false;
  const BITMAPINFOHEADER& h = image.header->bmiHeader;
  // The whole bitmap, from its origin, is stretched over the rectangle; right and bottom are
  // exclusive because the extents are plain differences.
  return StretchDIBits(block.hdc, d.left, d.top, d.right - d.left, d.bottom - d.top, 0, 0, h.biWidth, h.biHeight,
                       image.bits, image.header, DIB_RGB_COLORS, rop) != static_cast<int>(GDI_ERROR);
}

// ---- PCL XL ----------------------------------------------------------------------

bool CXDriverPCL::GetResolution(const DeviceBlock& block, int* x, int* y) {
  if (block.hdc == nullptr || x == nullptr || y == nullptr) return false;
  *x = GetDeviceCaps(block.hdc, LOGPIXELSX);
  *y = GetDeviceCaps(block.hdc, LOGPIXELSY);
  // Both outputs have been written by now, even when the result is false.
  return *x > 0 && *y > 0;
}

// The one routine behind all three path calls of this back end: a missing pen or brush selects
// what PaintPath does at the end. It writes the graphics state first, then the path, then the
// paint operator.
bool CXDriverPCL::StrokeAndFillPath(const DeviceBlock&, const std::vector<PathPoint>& points, const FillDesc* pen,
                                    const PenDesc* penDesc, const FillDesc* brush) {
  if (points.empty()) return false;
  // One coordinate outside 16 bits, such as 40000, switches the entire path to 32-bit points;
  // otherwise each point takes four bytes of coordinates instead of eight.
  const bool wide = std::any_of(points.begin(), points.end(), [](const PathPoint& p) {
    return p.x < INT16_MIN || p.x > INT16_MAX || p.y < INT16_MIN || p.y > INT16_MAX;
  });
  std::string out = "\xC0\x02\xF8\x03\x6A";  // eRGB SetColorSpace
  out += static_cast<char>(kXlUInt16);
  XlPut16(out, static_cast<uint32_t>(penDesc != nullptr ? penDesc->width : 2));
  out += "\xF8\x4B\x7A";  // PenWidth SetPenWidth
  // Without a pen the outline takes the brush's colour, so a plain fill is also edged in its own
  // colour, at the default width of 2.
  const FillDesc* penColour = pen != nullptr ? pen : brush;
  if (penColour != nullptr) {
    XlRgb(out, penColour->color, 0x79);  // SetPenSource
  } else {
    // The explicit length is needed because the bytes contain a zero, at which a plain C string
    // would end.
    out += std::string("\xC0\x00\xF8\x05\x79", 5);  // NullPen
  }
  if (brush != nullptr) {
    XlRgb(out, brush->color, 0x63);  // SetBrushSource
  } else {
    out += std::string("\xC0\x00\xF8\x04\x63", 5);  // NullBrush
  }
  out += static_cast<char>(0x85);  // NewPath
  for (size_t i = 0; i < points.size(); ++i) {
    const PathPoint& p = points[i];
    const uint8_t kind = p.type & kTypeMask;
    size_t closing = i;
    if (kind == kMoveTo) {
      XlPoint(out, p, wide, 0x4C);
      out += static_cast<char>(0x6B);  // SetCursor
    } else if (kind == kLineTo) {
      XlPoint(out, p, wide, 0x45);
      out += static_cast<char>(0x9B);  // LinePath
    } else if (kind == kBezierTo && i + 2 < points.size()) {
      // Two control points and the end point go out under three different attributes, then a
      // single operator uses them all.
      XlPoint(out, p, wide, 0x51);
      XlPoint(out, points[i + 1], wide, 0x52);
      XlPoint(out, points[i + 2], wide, 0x45);
      out += static_cast<char>(0x93);  // BezierPath
      closing = i + 2;
    }
    if (points[closing].type & kClose) out += static_cast<char>(0x84);  // CloseSubPath
    i = closing;
  }
  out += static_cast<char>(0x86);  // PaintPath
  return WriteString(out);
}

bool CXDriverPCL::StrokePath(const DeviceBlock& block, const std::vector<PathPoint>& points, const FillDesc* pen,
                             const PenDesc* penDesc) {
  // The null brush becomes NullBrush, so the inside of the path stays unpainted.
  return StrokeAndFillPath(block, points, pen, penDesc, nullptr);
}

bool CXDriverPCL::FillPath(const DeviceBlock& block, const std::vector<PathPoint>& points, const FillDesc* brush) {
  return StrokeAndFillPath(block, points, nullptr, nullptr, brush);
}

bool CXDriverPCL::DrawImage(const DeviceBlock&, const RECT&, const ImageDesc&, DWORD) { return false; }

// ---- PostScript --------------------------------------------------------------------

bool CXDriverPS::GetResolution(const DeviceBlock& block, int* x, int* y) {
  if (block.hdc == nullptr || x == nullptr || y == nullptr) return false;
  *x = GetDeviceCaps(block.hdc, LOGPIXELSX);
  *y = GetDeviceCaps(block.hdc, LOGPIXELSY);
  return *x > 0 && *y > 0;
}

bool CXDriverPS::StrokePath(const DeviceBlock&, const std::vector<PathPoint>& points, const FillDesc* pen,
                            const PenDesc* penDesc) {
  // An empty path writes nothing at all, not even the line join. Without a pen or a pen
  // description, the colour or width already in force applies.
  if (points.empty()) return false;
  std::string text = "1 setlinejoin\r\n";
  if (pen != nullptr) text += PsColour(*pen);
  if (penDesc != nullptr) text += PsInt(penDesc->width) + " setlinewidth\r\n";
  text += PsPathText(points);
  text += "stroke\r\n";
  return WriteString(text);
}

bool CXDriverPS::StrokeAndFillPath(const DeviceBlock&, const std::vector<PathPoint>& points, const FillDesc*,
                                   const PenDesc*, const FillDesc* brush) {
  if (points.empty()) return false;
  // Path points are transformed as they are added, so initmatrix after the path does not move it.
  // It does set the matrix that makepattern sees, which fixes the hatch cell in default units
  // whatever the page's scale. grestore brings the former matrix and colour back.
  std::string text = PsPathText(points) + "gsave\r\ninitmatrix\r\n";
  if (brush != nullptr) text += PsColour(*brush);
  text += "fill\r\ngrestore\r\n";
  return WriteString(text);
}

bool CXDriverPS::FillPath(const DeviceBlock& block, const std::vector<PathPoint>& points, const FillDesc* brush) {
  return StrokeAndFillPath(block, points, nullptr, nullptr, brush);
}

// Expects 24-bit pixels in rows padded to four bytes. Rows go out from the last stored to the
// first, so a bottom-up bitmap starts with its top row.
std::string EncodeImageRowsAscii85(const BITMAPINFOHEADER& h, const BYTE* bits) {
  std::string text;
  const size_t width = static_cast<size_t>(std::max<LONG>(h.biWidth, 0));
  const size_t height = static_cast<size_t>(std::abs(h.biHeight));
  // A row of 5 pixels has 15 bytes of colour and takes 16 in memory; the padding is skipped and
  // never encoded.
  const size_t stride = (width * 3 + 3) / 4 * 4;
  std::vector<BYTE> row(width * 3);
  for (size_t r = height; r-- > 0;) {
    const BYTE* source = bits + r * stride;
    // Reversing the whole row turns blue-green-red into red-green-blue, but also puts the pixels
    // right to left: B0 G0 R0 B1 G1 R1 becomes R1 G1 B1 R0 G0 B0. DrawImage undoes the mirroring
    // with its negative x scale.
    for (size_t k = 0; k < row.size(); ++k) row[k] = source[row.size() - 1 - k];
    for (size_t at = 0; at < row.size(); at += 4) {
      const size_t n = std::min<size_t>(4, row.size() - at);
      uint32_t value = 0;
      for (size_t k = 0; k < 4; ++k) value = (value << 8) | (k < n ? row[at + k] : 0);
      // The short form z stands for four zero bytes, so a shorter tail of zeros has to be written
      // out in digits.
      if (n == 4 && value == 0) {
        text += 'z';
        continue;
      }
      char digits[5];
      // Base 85 digits are taken from the lowest up and shifted to start at '!': FF FF FF FF gives
      // s8W-!.
      for (int d = 4; d >= 0; --d) {
        digits[d] = static_cast<char>(value % 85 + 33);
        value /= 85;
      }
      // A tail of n bytes, padded with zeros above, is cut to n + 1 digits, from which the decoder
      // recovers the byte count. For 15 bytes that is three full groups and a tail of 3 bytes in 4
      // digits.
      text.append(digits, n + 1);
    }
    // Each row gets its own end mark because loadimage opens a new ASCII85Decode filter for each
    // row.
    text += "~>";
  }
  return text;
}

bool CXDriverPS::DrawImage(const DeviceBlock&, const RECT& d, const ImageDesc& image, DWORD) {
  // The encoder reads three bytes a pixel, so any other depth is refused before text is written.
  if (image.header == nullptr || image.bits == nullptr || image.header->bmiHeader.biBitCount != 24) return false;
  const BITMAPINFOHEADER& h = image.header->bmiHeader;
  const long long rows = std::abs(static_cast<long long>(h.biHeight));
  const long long width = d.right - d.left;
  const long long height = d.bottom - d.top;
  // A picture 100 wide and 40 high gets an array of 40 strings of 300 bytes. loadimage runs at
  // once and reads from currentfile, so the encoded rows must follow it directly, and as many of
  // them as the array holds.
  std::string text = "%%DrawWatermark\r\ngsave\r\n/wmstrarray " + PsInt(rows) +
                     " array def\r\n/loadimage { 0 1 " + PsInt(rows) +
                     " 1 sub { /imageline exch def\r\nwmstrarray imageline\r\ncurrentfile /ASCII85Decode filter " +
                     PsInt(3LL * h.biWidth) + "  string readstring pop put } for } bind def\r\nloadimage\r\n";
  text += EncodeImageRowsAscii85(h, image.bits);
  text += "\r\n";
  // The x scale is minus the width: written as one signed number, never
  // as a minus sign before a negative one.
  text += "/line 0 def /imagedata { line " + PsInt(rows) +
          " lt { wmstrarray line get line 1 add /line exch def } { () } ifelse } bind def\r\n/DeviceRGB "
          "setcolorspace\r\n" +
          PsInt(d.right) + " " + PsInt(d.top) + " translate " + PsInt(-width) + " " + PsInt(height) +
          " scale\r\n/imageHeight " + PsInt(rows) + " def\r\n/imageWidth " + PsInt(h.biWidth) +
          " def\r\n/WMBmpDict 12 dict def\r\nWMBmpDict begin\r\n/ImageType 1 def\r\n/Height imageHeight def\r\n/Width "
          "imageWidth def\r\n/ImageMatrix [Width 0 0 Height 0 0] def\r\n/MultipleDataSources false def\r\n/DataSource "
          "{ imagedata } cvx def\r\n/BitsPerComponent 8 def\r\n/Decode [0 1 0 1 0 1] def\r\n/Interpolate false "
          "def\r\nend\r\nWMBmpDict image grestore\r\n";
  // In the text above, imagedata hands the image operator one stored row per call, and an empty
  // string when they run out. The origin is the right edge and x runs left, which matches the
  // reversed rows.
  return WriteString(text);
}

}  // namespace Kzpf
