// DIB sections of every depth against known bytes, conversions between
// depths, colour tables, palettes, parallelogram blits and information
// contexts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fresh_machine.h"
#include "gdi/resources_gdi.h"
#include "internal/kobject.h"
#include "raster/raster.h"
#include "windows.h"

namespace {

// A BITMAPINFO with room for masks or a 256-entry table.
struct Info {
  BITMAPINFOHEADER h{};
  uint32_t tail[256] = {};
  Info(int w, int h_, int bits, DWORD compression = BI_RGB, std::vector<uint32_t> tail_ = {}) {
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = w;
    h.biHeight = h_;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bits);
    h.biCompression = compression;
    if (bits <= 8) h.biClrUsed = static_cast<DWORD>(tail_.size());
    std::copy(tail_.begin(), tail_.end(), tail);
  }
  const BITMAPINFO* get() const { return reinterpret_cast<const BITMAPINFO*>(this); }
  BITMAPINFO* get() { return reinterpret_cast<BITMAPINFO*>(this); }
};

// A DIB section selected into a memory DC.
struct Section {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = nullptr;
  uint8_t* bits = nullptr;
  HGDIOBJ old = nullptr;
  explicit Section(const Info& info) {
    bitmap = CreateDIBSection(dc, info.get(), DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    if (bitmap) old = SelectObject(dc, bitmap);
  }
  ~Section() {
    if (bitmap) SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
};

class GdiDibTest : public qvtest::FreshMachine {};

std::string Hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", p[i]);
    s += b;
  }
  return s;
}

// Each depth: the program's bytes of a 4 x 2 top-down picture's first row
// as GDI reads them, and what GDI writes for a red pixel in the second row.
TEST_F(GdiDibTest, EveryDepthReadsTheProgramsBytesAndWritesItsOwn) {
  const uint32_t black = 0x000000, green = 0x00FF00, red = 0xFF0000;
  const struct Case {
    const char* what;
    int bits;
    DWORD compression;
    std::vector<uint32_t> tail;  // colour table or masks
    std::vector<uint8_t> row0;   // the first row as the program writes it
    COLORREF pixel1;             // GetPixel of (1, 0)
    std::string row1;            // the second row after SetPixel(1, 1, red), hex
  } cases[] = {
      {"1 bit", 1, BI_RGB, {black, red}, {0x40, 0, 0, 0}, RGB(255, 0, 0), "40000000"},
      {"4 bits", 4, BI_RGB, {black, green, red}, {0x01, 0, 0, 0}, RGB(0, 255, 0), "02000000"},
      // Index 3 is green as well: drawing elsewhere must not turn it into 1.
      {"8 bits", 8, BI_RGB, {black, green, red, green}, {0, 3, 0, 0}, RGB(0, 255, 0), "00020000"},
      {"16 bits 5-5-5", 16, BI_RGB, {}, {0, 0, 0x1F, 0, 0, 0, 0, 0}, RGB(0, 0, 255), "0000007C00000000"},
      {"16 bits 5-6-5", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, {0, 0, 0xE0, 0x07, 0, 0, 0, 0}, RGB(0, 255, 0),
       "000000F800000000"},
      {"24 bits", 24, BI_RGB, {}, {0, 0, 0, 0x11, 0x22, 0x33, 0, 0, 0, 0, 0, 0}, RGB(0x33, 0x22, 0x11),
       "0000000000FF000000000000"},
      {"32 bits red low", 32, BI_BITFIELDS, {0x0000FF, 0x00FF00, 0xFF0000}, {0, 0, 0, 0, 0xFF, 0, 0, 0},
       RGB(255, 0, 0), "00000000FF000000"},
      {"32 bits 10-10-10", 32, BI_BITFIELDS, {0x3FF00000, 0x000FFC00, 0x000003FF}, {0, 0, 0, 0, 0xFF, 0x03, 0, 0},
       RGB(0, 0, 255), "000000000000F03F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Info info(4, -2, c.bits, c.compression, c.tail);
    Section s(info);
    ASSERT_NE(s.bitmap, nullptr);
    const size_t stride = ((4 * c.bits + 31) / 32) * 4;
    std::memcpy(s.bits, c.row0.data(), std::min(stride, c.row0.size()));
    EXPECT_EQ(GetPixel(s.dc, 1, 0), c.pixel1);
    ASSERT_TRUE(SetPixelV(s.dc, 1, 1, RGB(255, 0, 0)));
    EXPECT_EQ(Hex(s.bits + stride, c.row1.size() / 2), c.row1);
    EXPECT_EQ(Hex(s.bits, std::min(stride, c.row0.size())), Hex(c.row0.data(), std::min(stride, c.row0.size())))
        << "the row GDI did not draw in";

    DIBSECTION ds{};
    ASSERT_EQ(GetObjectW(s.bitmap, sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmBits, s.bits);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, c.bits);
    EXPECT_EQ(ds.dsBm.bmWidthBytes, static_cast<LONG>(stride));
    EXPECT_EQ(ds.dsBmih.biBitCount, c.bits);
    EXPECT_EQ(ds.dsBmih.biHeight, -2);
    EXPECT_EQ(ds.dsBmih.biCompression, c.compression);
    EXPECT_EQ(ds.dsBmih.biClrUsed, c.bits <= 8 ? c.tail.size() : 0u);
    if (c.compression == BI_BITFIELDS) {
      EXPECT_EQ(ds.dsBitfields[0], c.tail[0]);
    }
  }
}

TEST_F(GdiDibTest, HeadersTheLayerCannotLayOutAreRefusedWithTheirCause) {
  const struct {
    const char* what;
    Info info;
  } cases[] = {
      {"2 bits", Info(4, 4, 2)},
      {"48 bits", Info(4, 4, 48)},
      {"64 bits", Info(4, 4, 64)},
      {"masks on 24 bits", Info(4, 4, 24, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF})},
      {"overlapping masks", Info(4, 4, 16, BI_BITFIELDS, {0xF800, 0x0FE0, 0x001F})},
      {"a mask with a gap", Info(4, 4, 16, BI_BITFIELDS, {0xF100, 0x07E0, 0x001F})},
      {"an empty mask", Info(4, 4, 32, BI_BITFIELDS, {0xFF0000, 0, 0xFF})},
      {"a mask beyond 16 bits", Info(4, 4, 16, BI_BITFIELDS, {0x1F0000, 0x07E0, 0x001F})},
      {"run-length compression", Info(4, 4, 8, BI_RLE8, {0, 0xFFFFFF})},
      {"no width", Info(0, 4, 24)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    void* bits = reinterpret_cast<void*>(1);
    SetLastError(0);
    EXPECT_EQ(CreateDIBSection(nullptr, c.info.get(), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  Info tooManyColours(4, 4, 4, BI_RGB, std::vector<uint32_t>(17, 0));
  EXPECT_EQ(CreateDIBSection(nullptr, tooManyColours.get(), DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
  Info core(4, 4, 24);
  core.h.biSize = 12;
  EXPECT_EQ(CreateDIBSection(nullptr, core.get(), DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
  Info fine(4, 4, 24);
  SetLastError(0);
  EXPECT_EQ(CreateDIBSection(nullptr, fine.get(), DIB_RGB_COLORS, nullptr, reinterpret_cast<HANDLE>(4), 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED)) << "file-mapped pixels";
}

// A 4 x 1 picture of black, red, green and white in a 32-bit bitmap, read
// out at each depth GetDIBits offers.
TEST_F(GdiDibTest, GetDibitsWritesEachDepthWithItsTableOrMasks) {
  Section src(Info(4, -1, 32));
  const uint32_t pixels[4] = {0x000000, 0xFF0000, 0x00FF00, 0xFFFFFF};
  std::memcpy(src.bits, pixels, sizeof pixels);
  const struct {
    int bits;
    DWORD compression;
    std::vector<uint32_t> masks;
    std::string row;
  } cases[] = {
      {1, BI_RGB, {}, "10000000"},    // black 0, white 1: red and green are nearer black
      {4, BI_RGB, {}, "09AF0000"},    // the 16 standard colours: red 9, green 10, white 15
      {16, BI_RGB, {}, "0000007CE003FF7F"},
      {16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, "000000F8E007FFFF"},
      {24, BI_RGB, {}, "0000000000FF00FF00FFFFFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    Info out(4, 1, c.bits, c.compression, c.masks);
    out.h.biClrUsed = 0;
    uint8_t row[16] = {};
    ASSERT_EQ(GetDIBits(src.dc, src.bitmap, 0, 1, row, out.get(), DIB_RGB_COLORS), 1);
    EXPECT_EQ(Hex(row, c.row.size() / 2), c.row);
    if (c.bits == 1) {
      EXPECT_EQ(out.tail[1], 0xFFFFFFu);
    }
    if (c.bits == 4) {
      EXPECT_EQ(out.tail[9], 0xFF0000u);
    }
  }
  // The size question of a 24-bit copy (no buffer) answers the image size.
  Info ask(4, 1, 24);
  EXPECT_EQ(GetDIBits(src.dc, src.bitmap, 0, 1, nullptr, ask.get(), DIB_RGB_COLORS), 1);
  EXPECT_EQ(ask.h.biSizeImage, 12u);

  // An 8-bit section read at 8 bits gives back its own table and indices.
  Section pal(Info(4, 1, 8, BI_RGB, {0x000000, 0x123456, 0x00FF00, 0x123456}));
  pal.bits[0] = 3;
  Info own(4, 1, 0);
  ASSERT_NE(GetDIBits(pal.dc, pal.bitmap, 0, 1, nullptr, own.get(), DIB_RGB_COLORS), 0);
  EXPECT_EQ(own.h.biBitCount, 8);
  EXPECT_EQ(own.h.biClrUsed, 4u);
  uint8_t row[4] = {};
  ASSERT_EQ(GetDIBits(pal.dc, pal.bitmap, 0, 1, row, own.get(), DIB_RGB_COLORS), 1);
  EXPECT_EQ(row[0], 3);
  EXPECT_EQ(own.tail[3], 0x123456u);
}

TEST_F(GdiDibTest, BlitsAndSetDibitsConvertBetweenDepths) {
  // 8 bits to 5-6-5 with BitBlt, 4 bits doubled into 32 bits with StretchBlt.
  Section pal8(Info(2, -1, 8, BI_RGB, {0x000000, 0x0000FF, 0xFF8000}));
  pal8.bits[0] = 2;
  pal8.bits[1] = 1;
  Section rgb565(Info(2, -1, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}));
  ASSERT_TRUE(BitBlt(rgb565.dc, 0, 0, 2, 1, pal8.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(Hex(rgb565.bits, 4), "00FC1F00");  // orange: 31, 32, 0; blue: 0, 0, 31

  Section pal4(Info(2, 1, 4, BI_RGB, {0x000000, 0xFFFFFF}));  // bottom-up
  pal4.bits[0] = 0x10;
  Section wide(Info(4, -2, 32));
  ASSERT_TRUE(StretchBlt(wide.dc, 0, 0, 4, 2, pal4.dc, 0, 0, 2, 1, SRCCOPY));
  const auto* w = reinterpret_cast<const uint32_t*>(wide.bits);
  EXPECT_EQ(w[0] & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(w[1] & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(w[2] & 0xFFFFFF, 0u);
  EXPECT_EQ(w[7] & 0xFFFFFF, 0u);

  // SetDIBits of 1-bit rows into a 24-bit section; StretchDIBits of a 5-5-5 DIB.
  Section rgb24(Info(4, -1, 24));
  Info mono(4, 1, 1, BI_RGB, {0x0000FF, 0xFFFF00});
  const uint8_t monoRow[4] = {0xA0, 0, 0, 0};
  ASSERT_EQ(SetDIBits(rgb24.dc, rgb24.bitmap, 0, 1, monoRow, mono.get(), DIB_RGB_COLORS), 1);
  EXPECT_EQ(Hex(rgb24.bits, 12), "00FFFFFF000000FFFFFF0000");
  // A band of rows: the buffer holds only the rows given, from scan line `start`
  // (counted from the bottom of a bottom-up DIB).
  Section tall(Info(1, 3, 24));
  Info band(1, 3, 24);
  const std::vector<uint8_t> oneRow = {0x11, 0x22, 0x33, 0};
  ASSERT_EQ(SetDIBits(tall.dc, tall.bitmap, 1, 1, oneRow.data(), band.get(), DIB_RGB_COLORS), 1);
  EXPECT_EQ(GetPixel(tall.dc, 0, 1), RGB(0x33, 0x22, 0x11));
  EXPECT_EQ(GetPixel(tall.dc, 0, 0), 0u);
  EXPECT_EQ(GetPixel(tall.dc, 0, 2), 0u);
  Info rgb555(1, 1, 16);
  const uint8_t green555[4] = {0xE0, 0x03, 0, 0};
  ASSERT_EQ(StretchDIBits(rgb24.dc, 3, 0, 1, 1, 0, 0, 1, 1, green555, rgb555.get(), DIB_RGB_COLORS, SRCCOPY), 1);
  EXPECT_EQ(Hex(rgb24.bits + 9, 3), "00FF00");
}

// A device bitmap made from a DIB holds the DIB's pixels, top row first for
// either row order; without CBM_INIT it is only sized.
TEST_F(GdiDibTest, DeviceBitmapsMadeFromADibHoldItsPixels) {
  HDC screen = GetDC(nullptr);
  Info bottomUp(2, 2, 8, BI_RGB, {0x000000, 0x0000FF, 0x00FF00});
  const uint8_t rows[8] = {1, 2, 0, 0, 2, 1, 0, 0};  // the bottom row first
  HBITMAP made = CreateDIBitmap(screen, &bottomUp.get()->bmiHeader, CBM_INIT, rows, bottomUp.get(), DIB_RGB_COLORS);
  ASSERT_NE(made, nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(memory, made);
  EXPECT_EQ(GetPixel(memory, 0, 0), RGB(0, 0xFF, 0));
  EXPECT_EQ(GetPixel(memory, 1, 0), RGB(0, 0, 0xFF));
  EXPECT_EQ(GetPixel(memory, 0, 1), RGB(0, 0, 0xFF));
  SelectObject(memory, old);
  BITMAP shape{};
  ASSERT_EQ(GetObjectW(made, sizeof shape, &shape), static_cast<int>(sizeof shape));
  EXPECT_EQ(shape.bmWidth, 2);
  EXPECT_EQ(shape.bmHeight, 2);
  DeleteObject(made);

  Info topDown(3, -4, 32);
  HBITMAP sized = CreateDIBitmap(screen, &topDown.get()->bmiHeader, 0, nullptr, nullptr, DIB_RGB_COLORS);
  ASSERT_NE(sized, nullptr);
  ASSERT_EQ(GetObjectW(sized, sizeof shape, &shape), static_cast<int>(sizeof shape));
  EXPECT_EQ(shape.bmHeight, 4);
  DeleteObject(sized);

  // A picture whose layout the layer cannot read makes no bitmap.
  Info odd(2, 2, 8);
  odd.get()->bmiHeader.biCompression = 99;
  EXPECT_EQ(CreateDIBitmap(screen, &odd.get()->bmiHeader, CBM_INIT, rows, odd.get(), DIB_RGB_COLORS), nullptr);
  EXPECT_EQ(CreateDIBitmap(screen, nullptr, 0, nullptr, nullptr, DIB_RGB_COLORS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

TEST_F(GdiDibTest, TheColourTableOfASelectedSectionIsReadAndChanged) {
  Section s(Info(2, -1, 8, BI_RGB, {0x000000, 0x808080}));
  s.bits[0] = 1;
  RGBQUAD table[4] = {};
  EXPECT_EQ(GetDIBColorTable(s.dc, 0, 4, table), 2u);
  EXPECT_EQ(table[1].rgbRed, 0x80);
  const RGBQUAD blue = {0xFF, 0, 0, 0};
  EXPECT_EQ(SetDIBColorTable(s.dc, 1, 3, &blue), 1u) << "only entries the table has";
  EXPECT_EQ(GetPixel(s.dc, 0, 0), RGB(0, 0, 255)) << "the index now means the new colour";
  EXPECT_EQ(s.bits[0], 1);

  Section deep(Info(2, 1, 24));
  EXPECT_EQ(GetDIBColorTable(deep.dc, 0, 4, table), 0u) << "no table above 8 bits";
  HDC none = CreateCompatibleDC(nullptr);
  EXPECT_EQ(GetDIBColorTable(none, 0, 4, table), 0u) << "no DIB section selected";
  DeleteDC(none);
}

TEST_F(GdiDibTest, PalettesKeepTheirEntriesAndNameTheColoursOfPaletteIndexTables) {
  struct {
    LOGPALETTE head;
    PALETTEENTRY more[2];
  } lp{{0x300, 3, {{255, 0, 0, 0}}}, {{0, 255, 0, 0}, {0, 0, 255, PC_NOCOLLAPSE}}};
  HPALETTE pal = CreatePalette(&lp.head);
  ASSERT_NE(pal, nullptr);
  EXPECT_EQ(GetObjectType(pal), static_cast<DWORD>(OBJ_PAL));
  WORD count = 0;
  EXPECT_EQ(GetObjectW(pal, sizeof count, &count), 2);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(GetPaletteEntries(pal, 0, 0, nullptr), 3u);
  PALETTEENTRY e[4] = {};
  EXPECT_EQ(GetPaletteEntries(pal, 1, 4, e), 2u);
  EXPECT_EQ(e[1].peBlue, 255);
  EXPECT_EQ(e[1].peFlags, PC_NOCOLLAPSE);
  const PALETTEENTRY grey = {128, 128, 128, 0};
  EXPECT_EQ(SetPaletteEntries(pal, 2, 1, &grey), 1u);
  EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(120, 130, 125)), 2u);

  HDC dc = CreateCompatibleDC(nullptr);
  HPALETTE old = SelectPalette(dc, pal, FALSE);
  EXPECT_EQ(old, GetStockObject(DEFAULT_PALETTE));
  EXPECT_EQ(GetCurrentObject(dc, OBJ_PAL), pal);
  EXPECT_EQ(RealizePalette(dc), 0u) << "a true-colour device changes no system palette";
  // A table of palette indices takes its colours from the selected palette.
  Info indices(2, -1, 8);
  indices.h.biClrUsed = 2;
  const WORD idx[2] = {2, 0};
  std::memcpy(indices.tail, idx, sizeof idx);
  uint8_t* bits = nullptr;
  HBITMAP section = CreateDIBSection(dc, indices.get(), DIB_PAL_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
  ASSERT_NE(section, nullptr);
  bits[1] = 1;
  HGDIOBJ oldBitmap = SelectObject(dc, section);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(128, 128, 128));
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(255, 0, 0));
  SelectObject(dc, oldBitmap);
  DeleteObject(section);
  SelectPalette(dc, old, FALSE);
  DeleteDC(dc);
  EXPECT_TRUE(DeleteObject(pal));

  HDC screen = GetDC(nullptr);
  HPALETTE halftone = CreateHalftonePalette(screen);
  EXPECT_EQ(GetPaletteEntries(halftone, 0, 0, nullptr), 256u);
  DeleteObject(halftone);
  ReleaseDC(nullptr, screen);

  LOGPALETTE bad{0x200, 1, {{0, 0, 0, 0}}};
  SetLastError(0);
  EXPECT_EQ(CreatePalette(&bad), nullptr) << "another version";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  LOGPALETTE empty{0x300, 0, {{0, 0, 0, 0}}};
  EXPECT_EQ(CreatePalette(&empty), nullptr);
  EXPECT_EQ(RealizePalette(nullptr), GDI_ERROR);
  EXPECT_EQ(SetPaletteEntries(static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), 0, 1, &grey), 0u)
      << "the stock palette stays";
}

// The turns a 3 x 2 picture takes (corners of the source's upper-left,
// upper-right and lower-left going to the three points), each source pixel
// landing where the turn puts it.
TEST_F(GdiDibTest, PlgBltTurnsAPictureOntoItsParallelogram) {
  constexpr int w = 3, h = 2;
  Section src(Info(w, -h, 32));
  auto* sp = reinterpret_cast<uint32_t*>(src.bits);
  for (int i = 0; i < w * h; ++i) sp[i] = 0x101010u * static_cast<uint32_t>(i + 1);
  const struct {
    const char* what;
    POINT pts[3];
    int (*x)(int sx, int sy);
    int (*y)(int sx, int sy);
  } cases[] = {
      {"0", {{0, 0}, {w, 0}, {0, h}}, [](int sx, int) { return sx; }, [](int, int sy) { return sy; }},
      {"90", {{h, 0}, {h, w}, {0, 0}}, [](int, int sy) { return h - 1 - sy; }, [](int sx, int) { return sx; }},
      {"180", {{w, h}, {0, h}, {w, 0}}, [](int sx, int) { return w - 1 - sx; }, [](int, int sy) { return h - 1 - sy; }},
      {"270", {{0, w}, {0, 0}, {h, w}}, [](int, int sy) { return sy; }, [](int sx, int) { return w - 1 - sx; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Section dst(Info(4, -4, 32));
    auto* dp = reinterpret_cast<uint32_t*>(dst.bits);
    std::fill(dp, dp + 16, 0xABCDEFu);
    ASSERT_TRUE(PlgBlt(dst.dc, c.pts, src.dc, 0, 0, w, h, nullptr, 0, 0));
    int changed = 0;
    for (int i = 0; i < 16; ++i) changed += dp[i] != 0xABCDEFu;
    EXPECT_EQ(changed, w * h) << "nothing outside the parallelogram";
    for (int sy = 0; sy < h; ++sy)
      for (int sx = 0; sx < w; ++sx) EXPECT_EQ(dp[c.y(sx, sy) * 4 + c.x(sx, sy)], sp[sy * w + sx]) << sx << "," << sy;
  }

  // A mask lets through only its white pixels; it must be monochrome.
  const uint8_t maskRows[4] = {0xA0, 0, 0x40, 0};  // 1 0 1 / 0 1 0, rows of whole words
  HBITMAP mask = CreateBitmap(w, h, 1, 1, maskRows);
  Section dst(Info(4, -4, 32));
  auto* dp = reinterpret_cast<uint32_t*>(dst.bits);
  const POINT same[3] = {{0, 0}, {w, 0}, {0, h}};
  ASSERT_TRUE(PlgBlt(dst.dc, same, src.dc, 0, 0, w, h, mask, 0, 0));
  EXPECT_EQ(dp[0], sp[0]);
  EXPECT_EQ(dp[1], 0u);
  EXPECT_EQ(dp[2], sp[2]);
  EXPECT_EQ(dp[4], 0u);
  EXPECT_EQ(dp[5], sp[4]);
  HBITMAP colour = CreateBitmap(w, h, 1, 32, nullptr);
  SetLastError(0);
  EXPECT_FALSE(PlgBlt(dst.dc, same, src.dc, 0, 0, w, h, colour, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(PlgBlt(dst.dc, nullptr, src.dc, 0, 0, w, h, nullptr, 0, 0));
  DeleteObject(mask);
  DeleteObject(colour);

  // Text turned a quarter to read top to bottom, for a person to look at.
  Section text(Info(80, -20, 32));
  RECT all{0, 0, 80, 20};
  FillRect(text.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SelectObject(text.dc, GetStockObject(DEFAULT_GUI_FONT));
  TextOutW(text.dc, 2, 3, u"Quorvel", 7);
  Section turned(Info(20, -80, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}));
  const POINT quarter[3] = {{20, 0}, {20, 80}, {0, 0}};
  ASSERT_TRUE(PlgBlt(turned.dc, quarter, text.dc, 0, 0, 80, 20, nullptr, 0, 0));
  EXPECT_EQ(GetPixel(turned.dc, 19 - 3, 2), GetPixel(text.dc, 2, 3)) << "the 16-bit target took the turn";
  if (const char* out = std::getenv("QV_SCREENSHOT_DIR")) {
    auto bitmap = qvplat::ResolveHandleAs<qvplat::GdiBitmap>(turned.bitmap);
    std::vector<uint32_t> rows(20 * 80);
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 20; ++x) rows[y * 20 + x] = qvplat::raster::PixelFromColor(GetPixel(turned.dc, x, y));
    ASSERT_TRUE(bitmap);
    qvplat::raster::WritePng({rows.data(), 20, 80, 20}, std::string(out) + "/plgblt_turned.png");
  }
}

TEST_F(GdiDibTest, TheDisplaysInformationContextAnswersAndDrawsNothing) {
  HDC ic = CreateICW(u"DISPLAY", nullptr, nullptr, nullptr);
  ASSERT_NE(ic, nullptr);
  EXPECT_EQ(GetDeviceCaps(ic, TECHNOLOGY), DT_RASDISPLAY);
  EXPECT_EQ(GetDeviceCaps(ic, LOGPIXELSY), 96);
  EXPECT_EQ(GetDeviceCaps(ic, BITSPIXEL), 32);
  EXPECT_EQ(GetDeviceCaps(ic, NUMCOLORS), -1);
  EXPECT_EQ(GetDeviceCaps(ic, RASTERCAPS) & RC_PALETTE, 0) << "a true-colour screen";
  SelectObject(ic, GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(ic, &tm));
  EXPECT_GT(tm.tmHeight, 0);
  SIZE extent{};
  EXPECT_TRUE(GetTextExtentPoint32W(ic, u"Quorvel", 7, &extent));
  EXPECT_GT(extent.cx, 0);
  EXPECT_TRUE(Rectangle(ic, 0, 0, 10, 10)) << "drawing succeeds and lands nowhere";
  EXPECT_EQ(GetObjectType(ic), static_cast<DWORD>(OBJ_DC));
  EXPECT_TRUE(DeleteDC(ic));
  EXPECT_NE(CreateICW(nullptr, u"display", nullptr, nullptr), nullptr);
  SetLastError(0);
  EXPECT_EQ(CreateICW(nullptr, u"No Such Printer", nullptr, nullptr), nullptr);
  EXPECT_NE(GetLastError(), 0u);
}

}  // namespace
