// Drawing into DIB sections through memory DCs: regions, raster operations,
// blending, clipping, fonts and text, edges, and painting a window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fresh_machine.h"
#include "qvplat/text.h"
#include "qvplat/windows.h"
#include <filesystem>
#include "test_window.h"
#include "windows.h"

namespace {

// A 32-bit top-down DIB section selected into a memory DC.
class Canvas {
 public:
  // A negative biHeight asks for a top-down bitmap, so row 0 is first in memory and At(x, y)
  // matches the DC's coordinates. With bottomUp the height is positive and the rows are reversed
  // in memory, so y in At() then counts from the bottom.
  Canvas(int w, int h, bool bottomUp = false) : w_(w), h_(h) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = w;
    bmi.bmiHeader.biHeight = bottomUp ? h : -h;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    dc_ = CreateCompatibleDC(nullptr);
    // CreateDIBSection stores the address of the pixel memory in bits_. That memory belongs to the
    // bitmap, so the pointer is good until bitmap_ is deleted.
    bitmap_ = CreateDIBSection(dc_, &bmi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    // The bitmap that the DC started with is kept so that the destructor can put it back.
    old_ = SelectObject(dc_, bitmap_);
  }
  ~Canvas() {
    // The order matters: a bitmap that is still selected into a DC can't be deleted, so the old
    // one goes back in first.
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }
  uint32_t* bits() const { return bits_; }
  // The pixel's colour without the fourth byte, as 0xRRGGBB.
  uint32_t At(int x, int y) const { return bits_[y * w_ + x] & 0xFFFFFF; }
  // Writes the whole 32-bit value, fourth byte included, which the blending test needs to set
  // alpha. Rows of 32-bit pixels have no padding, so w_ * h_ values cover the bitmap.
  void Fill(uint32_t pixel) { std::fill(bits_, bits_ + w_ * h_, pixel); }

 private:
  int w_, h_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  uint32_t* bits_ = nullptr;
};

class GdiDrawTest : public qvtest::FreshMachine {};

TEST_F(GdiDrawTest, RegionsCombineAndPolygonsFollowTheirFillRule) {
  // The squares a and b overlap from (5, 5) up to (10, 10). The empty d exists because CombineRgn
  // writes into a region that has already been created.
  HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15), d = CreateRectRgn(0, 0, 0, 0);
  // Each case names a point that must be in the result and one that must not. RGN_AND leaves the
  // single overlap rectangle, hence SIMPLEREGION; the other results need several rectangles. For
  // RGN_OR, (12, 2) lies within the bounding box but in neither square. For RGN_DIFF, (2, 7) is in
  // a and left of b.
  const struct {
    int mode, complexity;
    POINT in, out;
  } cases[] = {{RGN_AND, SIMPLEREGION, {7, 7}, {2, 2}},
               {RGN_OR, COMPLEXREGION, {12, 12}, {12, 2}},
               {RGN_XOR, COMPLEXREGION, {2, 2}, {7, 7}},
               {RGN_DIFF, COMPLEXREGION, {2, 7}, {7, 7}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(CombineRgn(d, a, b, c.mode), c.complexity);
    EXPECT_TRUE(PtInRegion(d, c.in.x, c.in.y));
    EXPECT_FALSE(PtInRegion(d, c.out.x, c.out.y));
  }
  RECT box;
  CombineRgn(d, a, b, RGN_OR);
  EXPECT_EQ(GetRgnBox(d, &box), COMPLEXREGION);
  EXPECT_EQ(box.right, 15);
  EXPECT_FALSE(PtInRegion(d, 15, 15)) << "right and bottom edges are outside";
  // A five-pointed star: its middle is outside with ALTERNATE, inside with WINDING.
  const POINT star[] = {{50, 0}, {79, 90}, {2, 35}, {98, 35}, {21, 90}};
  // The five edges run from point to point and cross one another. A line going right from (50, 50)
  // meets two edges, both heading down: an even count, so outside for ALTERNATE, but a winding
  // number of 2, so inside for WINDING. From (50, 10), in the top tip, it meets one edge, which is
  // inside under either rule.
  HRGN alternate = CreatePolygonRgn(star, 5, ALTERNATE), winding = CreatePolygonRgn(star, 5, WINDING);
  EXPECT_FALSE(PtInRegion(alternate, 50, 50));
  EXPECT_TRUE(PtInRegion(winding, 50, 50));
  EXPECT_TRUE(PtInRegion(alternate, 50, 10));
  for (HRGN r : {a, b, d, alternate, winding}) DeleteObject(r);
  SetLastError(0);
  EXPECT_EQ(CombineRgn(reinterpret_cast<HRGN>(0x7777), a, b, RGN_OR), ERROR);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(GdiDrawTest, BlitsApplyTheirRasterOperation) {
  Canvas src(4, 4), dst(4, 4);
  const uint32_t s = 0x00F0CC0F, d = 0x003355AA, p = 0x00808080;  // pixels: blue low byte
  // Pixels hold red in the higher byte while RGB() puts red in the lowest. An even grey reads the
  // same both ways, so the brush colour equals p without swapping.
  HBRUSH brush = CreateSolidBrush(RGB(0x80, 0x80, 0x80));
  // The pattern operations take their pattern from the brush selected into the destination DC, not
  // the source.
  HGDIOBJ oldBrush = SelectObject(dst.dc(), brush);
  const struct {
    DWORD rop;
    uint32_t expect;
  } cases[] = {{SRCCOPY, s},        {SRCINVERT, s ^ d},   {SRCAND, s & d},          {SRCPAINT, s | d},
               {NOTSRCCOPY, ~s},    {DSTINVERT, ~d},      {PATCOPY, p},             {PATINVERT, p ^ d},
               {BLACKNESS, 0},      {WHITENESS, ~0u},     {MERGECOPY, s & p},       {0x00B8074A, (p & ~s) | (d & s)}};
  // SRCINVERT, for example, gives 0xF0CC0F ^ 0x3355AA = 0xC399A5. In the last case the source
  // chooses bit by bit: a set bit keeps the destination, a clear bit takes the brush, which gives
  // 0x30448A.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rop);
    // Both canvases are refilled for each case, since the previous blit changed the destination
    // and several operations read it.
    src.Fill(s);
    dst.Fill(d);
    // The 2 x 2 blit at (1, 1) covers columns and rows 1 and 2, so (0, 0) and (3, 3) must keep d.
    ASSERT_TRUE(BitBlt(dst.dc(), 1, 1, 2, 2, src.dc(), 0, 0, c.rop));
    // The complemented values also set the fourth byte, which At() drops, so the expected value is
    // masked the same way.
    EXPECT_EQ(dst.At(1, 1), c.expect & 0xFFFFFF);
    EXPECT_EQ(dst.At(2, 2), c.expect & 0xFFFFFF);
    EXPECT_EQ(dst.At(0, 0), d) << "outside the rectangle";
    EXPECT_EQ(dst.At(3, 3), d);
  }
  // Stretching doubles pixels; a negative width mirrors.
  src.Fill(0);
  src.bits()[0] = 0xFF0000;
  // Each source pixel becomes a 2 x 2 block: the red one fills (0, 0) to (1, 1), and (2, 2) comes
  // from the black source pixel (1, 1).
  ASSERT_TRUE(StretchBlt(dst.dc(), 0, 0, 4, 4, src.dc(), 0, 0, 2, 2, SRCCOPY));
  EXPECT_EQ(dst.At(1, 1), 0xFF0000u);
  EXPECT_EQ(dst.At(2, 2), 0u);
  // Starting at x = 3 with width -4, the destination runs leftwards from column 3 to column 0, so
  // source column 0 lands in column 3.
  ASSERT_TRUE(StretchBlt(dst.dc(), 3, 0, -4, 4, src.dc(), 0, 0, 4, 4, SRCCOPY));
  EXPECT_EQ(dst.At(3, 0), 0xFF0000u);
  // The brush has to leave the DC before it is deleted.
  SelectObject(dst.dc(), oldBrush);
  DeleteObject(brush);
}

// A user-styled pen names 1 to 16 dashes and gaps, not all empty; no other
// style takes any.
TEST_F(GdiDrawTest, ExtCreatePenChecksTheStyleItIsGiven) {
  const LOGBRUSH ink{BS_SOLID, 0, 0};
  // The zeros at positions 2 and 3 show that single empty entries are accepted as long as some
  // entry isn't zero. The seventeenth entry is there for the case that goes one past the limit of
  // 16.
  const DWORD dashes[17] = {4, 2, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  const DWORD none[2] = {0, 0};
  struct Case {
    DWORD style;
    DWORD count;
    const DWORD* given;
    bool made;
  } cases[] = {{PS_GEOMETRIC | PS_USERSTYLE, 2, dashes, true}, {PS_COSMETIC | PS_USERSTYLE, 16, dashes, true},
               {PS_GEOMETRIC | PS_USERSTYLE, 17, dashes, false}, {PS_GEOMETRIC | PS_USERSTYLE, 0, dashes, false},
               {PS_GEOMETRIC | PS_USERSTYLE, 2, nullptr, false}, {PS_GEOMETRIC | PS_USERSTYLE, 2, none, false},
               {PS_GEOMETRIC | PS_DASH, 2, dashes, false},       {PS_GEOMETRIC | PS_DASH, 0, nullptr, true}};
  for (const Case& c : cases) {
    // Cleared on each round so that an error left by an earlier case can't satisfy the check
    // below.
    SetLastError(0);
    HPEN pen = ExtCreatePen(c.style, 8, &ink, c.count, c.given);
    EXPECT_EQ(pen != nullptr, c.made) << std::hex << c.style << " " << c.count;
    if (pen != nullptr) DeleteObject(pen);
    else EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

TEST_F(GdiDrawTest, AlphaBlendTakesPremultipliedSourcesAndChecksItsRectangles) {
  Canvas src(2, 2), dst(2, 2);
  dst.Fill(0xFFFFFF);
  // Premultiplied means the colour is already scaled by alpha: full red at alpha 0x80 is stored as
  // red 0x80. Over white, the destination keeps 0x7F of each channel, so red becomes 0x80 + 0x7F =
  // 0xFF while green and blue become 0x7F.
  std::fill(src.bits(), src.bits() + 4, 0x80800000u);  // half-covering red, premultiplied
  BLENDFUNCTION perPixel{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ASSERT_TRUE(AlphaBlend(dst.dc(), 0, 0, 2, 2, src.dc(), 0, 0, 2, 2, perPixel));
  EXPECT_EQ(dst.At(0, 0), 0xFF7F7Fu);
  dst.Fill(0);
  // The alpha byte is zero here on purpose. Without AC_SRC_ALPHA it is ignored and just the
  // constant 64 counts: 255 * 64 / 255 = 64, or 0x40, over black.
  std::fill(src.bits(), src.bits() + 4, 0x00FFFFFFu);
  BLENDFUNCTION constant{AC_SRC_OVER, 0, 64, 0};
  ASSERT_TRUE(AlphaBlend(dst.dc(), 0, 0, 2, 2, src.dc(), 0, 0, 2, 2, constant));
  EXPECT_EQ(dst.At(1, 1), 0x404040u);
  SetLastError(0);
  // A 2 x 2 source rectangle that starts at (1, 1) would reach to (3, 3), past the bitmap's edge.
  EXPECT_FALSE(AlphaBlend(dst.dc(), 0, 0, 2, 2, src.dc(), 1, 1, 2, 2, perPixel)) << "the source is only 2 x 2";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(GdiDrawTest, DibSectionsKeepTheirRowOrderAndClippingLimitsDrawing) {
  Canvas bottomUp(3, 3, true);
  bottomUp.Fill(0);
  SetPixelV(bottomUp.dc(), 0, 0, RGB(255, 0, 0));
  // With three pixels to a row, index 6 is the start of the third row in memory, which is where a
  // bottom-up bitmap keeps y = 0.
  EXPECT_EQ(bottomUp.bits()[6] & 0xFFFFFF, 0xFF0000u) << "the top row is the last in memory";
  DIBSECTION ds{};
  // Passing the size of a DIBSECTION, rather than of a BITMAP, asks for the DIB header too; the
  // return value is the number of bytes filled in.
  ASSERT_EQ(GetObjectW(bottomUp.bitmap(), sizeof ds, &ds), static_cast<int>(sizeof ds));
  EXPECT_EQ(ds.dsBm.bmBits, bottomUp.bits());
  EXPECT_EQ(ds.dsBmih.biHeight, 3);
  // The refusal also leaves the bitmap for the Canvas destructor, which deletes it after selecting
  // it out.
  EXPECT_FALSE(DeleteObject(bottomUp.bitmap())) << "a bitmap stays while a DC holds it";

  Canvas c(10, 10);
  c.Fill(0);
  RECT all{0, 0, 10, 10};
  const int saved = SaveDC(c.dc());
  // The clip becomes columns and rows 2 to 7, and the next call cuts 4 and 5 out of the middle. So
  // (2, 2) is painted, (4, 4) is in the hole, and (8, 8) is outside because right and bottom edges
  // are exclusive.
  IntersectClipRect(c.dc(), 2, 2, 8, 8);
  ExcludeClipRect(c.dc(), 4, 4, 6, 6);
  FillRect(c.dc(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(c.At(1, 1), 0u);
  EXPECT_EQ(c.At(2, 2), 0xFFFFFFu);
  EXPECT_EQ(c.At(4, 4), 0u);
  EXPECT_EQ(c.At(8, 8), 0u);
  RECT clip;
  // The box is the outer rectangle, while the return value tells that the region has a hole and
  // isn't one rectangle.
  EXPECT_EQ(GetClipBox(c.dc(), &clip), COMPLEXREGION);
  EXPECT_EQ(clip.left, 2);
  // Goes back to the state that SaveDC numbered, so the second fill reaches the corner that the
  // clip had kept out.
  ASSERT_TRUE(RestoreDC(c.dc(), saved));
  FillRect(c.dc(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(c.At(0, 0), 0xFFFFFFu) << "the saved state had no clip";
  // Deleting a stock object reports success but does nothing, so the handle still names a brush on
  // the next line.
  EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(GetObjectType(GetStockObject(WHITE_BRUSH)), static_cast<DWORD>(OBJ_BRUSH)) << "stock objects stay";
  SetLastError(0);
  EXPECT_EQ(SelectObject(reinterpret_cast<HDC>(0x7777), GetStockObject(BLACK_PEN)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(GdiDrawTest, FontsAnswerWithWindowsFaceNamesAndMetrics) {
  HDC dc = CreateCompatibleDC(nullptr);
  const struct {
    const char16_t* face;
    const char16_t* answer;
    bool fixed;
  } faces[] = {{u"MS Shell Dlg", u"MS Shell Dlg", false}, {u"Tahoma", u"Tahoma", false},
               {u"Arial", u"Arial", false},               {u"Times New Roman", u"Times New Roman", false},
               {u"Courier New", u"Courier New", true},    {u"MS UI Gothic", u"MS UI Gothic", false},
               {u"No Such Face", u"Arial", false}};
  // GetTextFaceW must report the requested name for the known faces, and Arial for a face that
  // doesn't exist.
  for (const auto& f : faces) {
    SCOPED_TRACE(qvplat::ToUtf8(f.face));
    HFONT font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, f.face);
    HGDIOBJ old = SelectObject(dc, font);
    char16_t name[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, name);
    EXPECT_EQ(std::u16string(name), f.answer);
    TEXTMETRICW tm;
    ASSERT_TRUE(GetTextMetricsW(dc, &tm));
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
    // Internal leading is the part of the cell above the character height, so taking it off the
    // cell height must give back the 11 that was asked for.
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 11) << "a negative height is the character height";
    SIZE narrow, wide;
    GetTextExtentPoint32W(dc, u"iiii", 4, &narrow);
    GetTextExtentPoint32W(dc, u"MMMM", 4, &wide);
    EXPECT_EQ(narrow.cy, tm.tmHeight);
    // In a fixed-pitch face four narrow letters are as wide as four broad ones; in a proportional
    // face they are narrower.
    if (f.fixed) EXPECT_EQ(narrow.cx, wide.cx);
    else EXPECT_LT(narrow.cx, wide.cx);
    SelectObject(dc, old);
    DeleteObject(font);
  }
  // A positive height is the cell height.
  HFONT cell = CreateFontW(20, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
  SelectObject(dc, cell);
  TEXTMETRICW tm;
  GetTextMetricsW(dc, &tm);
  EXPECT_NEAR(tm.tmHeight, 20, 1);
  EXPECT_EQ(tm.tmWeight, FW_BOLD);
  // Selecting a stock font releases the test's own font, so that it can be deleted.
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(cell);
  int families = 0;
  // With a null family name the enumeration goes through the families. The lambda captures
  // nothing, so it can serve as a plain callback; the counter travels through the LPARAM, and
  // returning 1 keeps the enumeration going.
  EnumFontFamiliesW(dc, nullptr, [](const LOGFONTW* lf, const TEXTMETRICW*, DWORD type, LPARAM lp) -> int {
    if (std::u16string(lf->lfFaceName) == u"Courier New" && type == TRUETYPE_FONTTYPE) ++*reinterpret_cast<int*>(lp);
    return 1;
  }, reinterpret_cast<LPARAM>(&families));
  EXPECT_EQ(families, 1);
  DeleteDC(dc);
}

TEST_F(GdiDrawTest, TextIsDrawnInsideItsExtentAndDrawTextBreaksLines) {
  Canvas c(200, 60);
  c.Fill(0xFFFFFF);
  HFONT font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"MS Shell Dlg");
  SelectObject(c.dc(), font);
  SetBkMode(c.dc(), TRANSPARENT);
  SIZE size;
  GetTextExtentPoint32W(c.dc(), u"Paper Size", 10, &size);
  ASSERT_TRUE(TextOutW(c.dc(), 10, 10, u"Paper Size", 10));
  int inked = 0, outside = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 200; ++x)
      if (c.At(x, y) != 0xFFFFFF) {
        ++inked;
        // The text starts at (10, 10). One column at the right edge, x = 10 + size.cx, is
        // tolerated, while the bottom row is strict.
        if (x < 10 || x > 10 + size.cx || y < 10 || y >= 10 + size.cy) ++outside;
      }
  EXPECT_GT(inked, 40);
  EXPECT_EQ(outside, 0);

  TEXTMETRICW tm;
  GetTextMetricsW(c.dc(), &tm);
  RECT r{0, 0, 60, 0};
  // DT_CALCRECT draws nothing: it adjusts the rectangle and returns the text height, here three
  // lines within 60 pixels.
  EXPECT_EQ(DrawTextW(c.dc(), u"Substitute with Printer Fonts", -1, &r, DT_CALCRECT | DT_WORDBREAK), 3 * tm.tmHeight);
  EXPECT_LE(r.right, 60);
  // East Asian text breaks between its characters, never before a full stop.
  const std::u16string japanese = u"用紙がセットされていません。";
  SIZE whole{};
  GetTextExtentPoint32W(c.dc(), japanese.c_str(), static_cast<int>(japanese.size()), &whole);
  // Slightly more than half of the full width, so the sentence fits on two lines, though it has no
  // spaces to break at.
  RECT wrapped{0, 0, whole.cx / 2 + 2, 0};
  EXPECT_EQ(DrawTextW(c.dc(), japanese.c_str(), -1, &wrapped, DT_CALCRECT | DT_WORDBREAK), 2 * tm.tmHeight);
  EXPECT_LE(wrapped.right, whole.cx / 2 + 2);
  RECT stop{0, 0, 0, 0};
  SIZE lastTwo{};
  GetTextExtentPoint32W(c.dc(), japanese.c_str() + japanese.size() - 2, 2, &lastTwo);
  // At this width the full stop doesn't fit on the first line but the character before it would.
  // Since a line can't begin with the full stop, both must move down, which leaves the first line
  // at most whole.cx - lastTwo.cx wide.
  stop.right = whole.cx - lastTwo.cx / 2;  // room for all but half of "ん。"
  DrawTextW(c.dc(), japanese.c_str(), -1, &stop, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_EQ(stop.bottom, 2 * tm.tmHeight);
  EXPECT_LE(stop.right, whole.cx - lastTwo.cx) << "the full stop took its character to the next line";
  RECT one{0, 0, 500, 0};
  EXPECT_EQ(DrawTextW(c.dc(), u"&File", -1, &one, DT_CALCRECT | DT_SINGLELINE), tm.tmHeight);
  SIZE file;
  GetTextExtentPoint32W(c.dc(), u"File", 4, &file);
  EXPECT_EQ(one.right, file.cx) << "the prefix character takes no room";
  SelectObject(c.dc(), GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
}

// Dialog-sized text is drawn in whole pixels, as the classic look draws it;
// large text is smoothed.
TEST_F(GdiDrawTest, SmallTextIsCrispAndLargeTextSmoothed) {
  const struct {
    int height;
    bool grey;
  } sizes[] = {{-11, false}, {-13, false}, {-32, true}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(size.height);
    Canvas c(300, 60);
    c.Fill(0xFFFFFF);
    HFONT font = CreateFontW(size.height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"MS Shell Dlg");
    HGDIOBJ old = SelectObject(c.dc(), font);
    SetBkMode(c.dc(), TRANSPARENT);
    ASSERT_TRUE(TextOutW(c.dc(), 4, 4, u"Paper Size", 10));
    int ink = 0, grey = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 300; ++x) {
        // Black counts as ink, and anything neither black nor white counts as grey, which is what
        // smoothing leaves at the edges of letters. The default text colour is black, so crisp
        // text must give no grey at all.
        ink += c.At(x, y) == 0;
        grey += c.At(x, y) != 0 && c.At(x, y) != 0xFFFFFF;
      }
    EXPECT_GT(ink, 30);
    EXPECT_EQ(grey > 0, size.grey) << grey << " grey pixels";
    SelectObject(c.dc(), old);
    DeleteObject(font);
  }
}

TEST_F(GdiDrawTest, EdgesAndFrameControlsUseTheSystemColours) {
  Canvas c(16, 16);
  c.Fill(0);
  RECT r{0, 0, 10, 10};
  ASSERT_TRUE(DrawEdge(c.dc(), &r, EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST));
  // Turns a COLORREF, 0x00BBGGRR, into the 0xRRGGBB form of At(): 0x00C8D0D4 becomes 0xD4D0C8. The
  // last shift needs no mask because the top byte is zero.
  auto px = [](int color) { return (GetSysColor(color) & 0xFF) << 16 | (GetSysColor(color) & 0xFF00) | GetSysColor(color) >> 16; };
  // A raised edge is two rings, each one pixel wide: the outer is checked at (0, 0) and (9, 9),
  // the inner at (1, 1) and (8, 8). BF_MIDDLE fills the rest with the face colour, and BF_ADJUST
  // moves each side of r in by 2.
  EXPECT_EQ(c.At(0, 0), px(COLOR_3DLIGHT));
  EXPECT_EQ(c.At(9, 9), px(COLOR_3DDKSHADOW));
  EXPECT_EQ(c.At(1, 1), px(COLOR_3DHILIGHT));
  EXPECT_EQ(c.At(8, 8), px(COLOR_3DSHADOW));
  EXPECT_EQ(c.At(5, 5), px(COLOR_3DFACE));
  EXPECT_EQ(r.left, 2) << "BF_ADJUST leaves the inside";
  // A push button's edge is the soft one: white outermost, as Windows draws buttons.
  RECT button{0, 0, 12, 12};
  ASSERT_TRUE(DrawFrameControl(c.dc(), &button, DFC_BUTTON, DFCS_BUTTONPUSH));
  // The two light colours have changed places compared with EDGE_RAISED above; the two dark ones
  // are the same.
  EXPECT_EQ(c.At(0, 0), px(COLOR_3DHILIGHT));
  EXPECT_EQ(c.At(1, 1), px(COLOR_3DLIGHT));
  EXPECT_EQ(c.At(11, 11), px(COLOR_3DDKSHADOW));
  EXPECT_EQ(c.At(10, 10), px(COLOR_3DSHADOW));
  RECT box{0, 0, 13, 13};
  c.Fill(0);
  ASSERT_TRUE(DrawFrameControl(c.dc(), &box, DFC_BUTTON, DFCS_BUTTONCHECK));
  EXPECT_EQ(c.At(6, 6), px(COLOR_WINDOW)) << "an empty check box is white inside";
  ASSERT_TRUE(DrawFrameControl(c.dc(), &box, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED));
  int ticked = 0;
  // Counts the tick's pixels in columns and rows 2 to 10, which keeps the two-pixel border of the
  // 13 x 13 box out of the sum.
  for (int y = 2; y < 11; ++y)
    for (int x = 2; x < 11; ++x) ticked += c.At(x, y) == px(COLOR_WINDOWTEXT);
  EXPECT_GT(ticked, 10);
}

TEST_F(GdiDrawTest, IconsFromResourcesAndTheSystemAreDrawnWithTheirMasks) {
  HMODULE module = LoadLibraryW(u"qvresfix.dll");
  ASSERT_NE(module, nullptr);
  HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(310), IMAGE_ICON, 32, 32, 0));
  ASSERT_NE(icon, nullptr) << GetLastError();
  Canvas c(40, 40);
  c.Fill(0xFFFFFF);
  // With width and height 0 and no DI_DEFAULTSIZE, the icon is drawn at its own size of 32 x 32.
  // It covers 4 to 35 both ways, so (20, 20) is inside and (38, 38) is beyond it.
  ASSERT_TRUE(DrawIconEx(c.dc(), 4, 4, icon, 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(c.At(20, 20), 0x0000FFu) << "the icon's own colour";
  EXPECT_EQ(c.At(38, 38), 0xFFFFFFu) << "nothing outside it";
  // This icon was loaded without LR_SHARED, so the test owns it and destroys it. The system icon
  // below is shared and is left alone.
  DestroyIcon(icon);
  c.Fill(0xFFFFFF);
  ASSERT_TRUE(DrawIcon(c.dc(), 0, 0, LoadIconW(nullptr, IDI_ERROR)));
  EXPECT_EQ(c.At(6, 16), 0xFF0000u);
  EXPECT_EQ(c.At(0, 0), 0xFFFFFFu) << "the corners are transparent";
  SetLastError(0);
  EXPECT_FALSE(DrawIconEx(c.dc(), 0, 0, reinterpret_cast<HICON>(0x7777), 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_CURSOR_HANDLE));
  FreeLibrary(module);
}

// Fills the area to be painted with black and counts the WM_PAINT messages in the window property
// "paints". A missing property reads as null, so the count starts from zero.
LRESULT CALLBACK Painter(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    // BeginPaint clips the DC to the update region and marks it valid. So filling rcPaint, the
    // bounding box, still colours just the invalid parts, and the message doesn't keep coming
    // back.
    HDC dc = BeginPaint(hwnd, &ps);
    FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EndPaint(hwnd, &ps);
    SetPropW(hwnd, u"paints", reinterpret_cast<HANDLE>(reinterpret_cast<uintptr_t>(GetPropW(hwnd, u"paints")) + 1));
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

TEST_F(GdiDrawTest, InvalidRegionsBecomeOnePaintAndTheWindowIsWrittenAsPng) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Painter;
  wc.lpszClassName = u"QvPainter";
  // A system colour may stand in for a class brush if 1 is added to its index, which keeps index 0
  // apart from a null brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<LONG_PTR>(COLOR_WINDOW + 1));
  RegisterClassExW(&wc);
  HWND w = CreateWindowExW(0, u"QvPainter", u"Paint", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 100, 80, nullptr,
                           nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  // Lets the paint caused by creating the window happen now, so that the reset of the counter on
  // the next line leaves it out of the result.
  qvplat::PumpMessages();
  SetPropW(w, u"paints", nullptr);
  HDC dc = GetDC(w);
  RECT client;
  GetClientRect(w, &client);
  // White ground makes the black of Painter stand out.
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  RECT a{0, 0, 10, 10}, b{20, 20, 30, 30};
  // FALSE asks for no background erase, so pixels outside the two squares keep the white just
  // drawn.
  InvalidateRect(w, &a, FALSE);
  InvalidateRect(w, &b, FALSE);
  RECT update;
  ASSERT_TRUE(GetUpdateRect(w, &update, FALSE));
  // GetUpdateRect gives the box around both squares, (0, 0) to (30, 30). The point (15, 15)
  // checked below lies in that box but in neither square.
  EXPECT_EQ(update.right, 30);
  qvplat::PumpMessages();
  EXPECT_EQ(GetPropW(w, u"paints"), reinterpret_cast<HANDLE>(1)) << "both areas in one WM_PAINT";
  // EndPaint has run and nothing has been invalidated since, so no update area is left.
  EXPECT_FALSE(GetUpdateRect(w, &update, FALSE));
  EXPECT_EQ(GetPixel(dc, 5, 5), 0u);
  EXPECT_EQ(GetPixel(dc, 25, 25), 0u);
  EXPECT_EQ(GetPixel(dc, 15, 15), RGB(255, 255, 255)) << "only the update region was painted, not its bounding box";
  ReleaseDC(w, dc);
  const std::string file = (root() / "paint.png").string();
  EXPECT_TRUE(qvplat::WriteWindowPng(w, file));
  EXPECT_TRUE(std::filesystem::exists(file));
  DestroyWindow(w);
  SetLastError(0);
  // The handle no longer names a window after DestroyWindow, so the same call must now fail and
  // set the error.
  EXPECT_FALSE(qvplat::WriteWindowPng(w, file));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

}  // namespace
