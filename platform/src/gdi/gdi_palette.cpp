// Logical palettes. The layer's devices are true colour, so a palette
// selected into a DC names colours (DIB_PAL_COLORS tables, programs reading
// entries back) and realizing it changes no system palette.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "gdi/dib.h"
#include "gdi/gdi.h"

using namespace qvplat;
using namespace qvplat::gdi;

namespace {

// Keeps palettes as lists of red, green and blue entries behind GDI handles. Each palette is
// registered through the handle table, and the calls that take a handle resolve it back to the
// shared object, then hold that object's lock while they read or write its entries. Selecting
// stores the handle in the DC's state; a DC with none stored counts as holding the stock palette.
// SelectedPaletteColors turns the selected palette into 0x00RRGGBB pixels. The limit here is
// checked by CreatePalette.
constexpr UINT kMaxEntries = 1024;

// Splits a 0x00RRGGBB pixel into an entry with no flags: 0xA6CAF0 gives red 0xA6, green 0xCA, blue
// 0xF0. PixelOf reverses this and drops the flags.
PALETTEENTRY Entry(uint32_t pixel) {
  return {static_cast<BYTE>(pixel >> 16), static_cast<BYTE>(pixel >> 8), static_cast<BYTE>(pixel), 0};
}
uint32_t PixelOf(const PALETTEENTRY& e) { return (uint32_t{e.peRed} << 16) | (uint32_t{e.peGreen} << 8) | e.peBlue; }

// The 20 colours a palette device reserves: the first and last ten of its
// system palette; the default palette is these.
const uint32_t kReserved[20] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080,
                                0xC0C0C0, 0xC0DCC0, 0xA6CAF0, 0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000,
                                0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

HPALETTE Make(std::vector<PALETTEENTRY> entries) {
  auto p = std::make_shared<Palette>();
  p->entries = std::move(entries);
  return reinterpret_cast<HPALETTE>(RegisterHandle(std::move(p)));
}

HPALETTE DefaultPalette() {
  // The static is initialised once, even with several threads calling, so callers get the same
  // handle for the life of the process.
  static HPALETTE stock = [] {
    std::vector<PALETTEENTRY> e;
    for (uint32_t c : kReserved) e.push_back(Entry(c));
    auto p = std::make_shared<Palette>();
    p->entries = std::move(e);
    p->shared = true;  // a stock object: DeleteObject keeps it
    return reinterpret_cast<HPALETTE>(RegisterHandle(std::move(p)));
  }();
  return stock;
}

std::shared_ptr<Palette> ResolvePalette(HGDIOBJ h) { return Resolve<Palette>(h); }

}  // namespace

namespace qvplat::gdi {

// Answers with the entry count as a WORD, not the entries. A null buffer asks for the size needed;
// a buffer shorter than a WORD gets 0 and is left untouched.
int Palette::Describe(int size, void* out) const {
  if (!out) return sizeof(WORD);
  if (size < static_cast<int>(sizeof(WORD))) return 0;
  std::lock_guard guard(lock);
  const WORD n = static_cast<WORD>(entries.size());
  std::memcpy(out, &n, sizeof n);
  return sizeof(WORD);
}

HGDIOBJ StockPalette() { return DefaultPalette(); }

const std::vector<uint32_t>& HalftoneColors() {
  static const std::vector<uint32_t> colors = [] {
    // The reserved colours at both ends, the 6 x 6 x 6 cube between them and
    // greys filling the rest: 10 + 216 + 20 + 10 = 256.
    std::vector<uint32_t> c(kReserved, kReserved + 10);
    // Blue runs fastest, so a cube colour sits at index 10 + 36r + 6g + b: r = 1, g = b = 0 is
    // index 46, 0x330000. Steps of 51 take each channel from 0 to 255.
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b) c.push_back((uint32_t(r * 51) << 16) | (uint32_t(g * 51) << 8) | uint32_t(b * 51));
    for (int i = 1; i <= 20; ++i) {
      // The greys run from 12 (255 / 21) to 242 (5100 / 21), leaving out black and white, which
      // the reserved colours already hold.
      const uint32_t v = static_cast<uint32_t>(i * 255 / 21);
      c.push_back((v << 16) | (v << 8) | v);
    }
    c.insert(c.end(), kReserved + 10, kReserved + 20);
    return c;
  }();
  return colors;
}

std::vector<uint32_t> SelectedPaletteColors(const Dc* dc) {
  // A null DC, or one with nothing selected, uses the stock palette. A stored handle that no
  // longer resolves gives an empty list.
  auto p = ResolvePalette(dc && dc->state.palette ? dc->state.palette : DefaultPalette());
  std::vector<uint32_t> colors;
  if (!p) return colors;
  std::lock_guard guard(p->lock);
  for (const auto& e : p->entries) colors.push_back(PixelOf(e));
  return colors;
}

}  // namespace qvplat::gdi

extern "C" {

HPALETTE WINAPI CreatePalette(const LOGPALETTE* lp) {
  if (!lp || lp->palVersion != 0x300 || lp->palNumEntries == 0 || lp->palNumEntries > kMaxEntries) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Copies palNumEntries entries from the caller's structure, which must really hold that many
  // after its header.
  return Make({lp->palPalEntry, lp->palPalEntry + lp->palNumEntries});
}

HPALETTE WINAPI CreateHalftonePalette(HDC hdc) {
  if (!ResolveDc(hdc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::vector<PALETTEENTRY> e;
  for (uint32_t c : HalftoneColors()) e.push_back(Entry(c));
  return Make(std::move(e));
}

HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE pal, BOOL) {
  auto dc = ResolveDc(hdc);
  if (!dc || !ResolvePalette(pal)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The first selection returns the stock palette's handle rather than null, so a program can
  // select it back and tell success from failure.
  HGDIOBJ previous = dc->state.palette ? dc->state.palette : DefaultPalette();
  dc->state.palette = pal;
  return reinterpret_cast<HPALETTE>(previous);
}

UINT WINAPI RealizePalette(HDC hdc) {
  if (!ResolveDc(hdc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return GDI_ERROR;
  }
  return 0;  // no system palette entry changes on a true-colour device
}

UINT WINAPI GetPaletteEntries(HPALETTE h, UINT first, UINT count, LPPALETTEENTRY out) {
  auto p = ResolvePalette(h);
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  std::lock_guard guard(p->lock);
  // A null buffer asks for the whole count, whatever first and count say.
  if (!out) return static_cast<UINT>(p->entries.size());  // the number of entries
  UINT n = 0;
  // Stops at the palette's end: with 256 entries, first 250 and count 10 copy 6.
  for (; n < count && first + n < p->entries.size(); ++n) out[n] = p->entries[first + n];
  return n;
}

UINT WINAPI SetPaletteEntries(HPALETTE h, UINT first, UINT count, const PALETTEENTRY* in) {
  auto p = ResolvePalette(h);
  // Stock palettes are shared by all DCs, so their entries can't be changed. That and a null input
  // report a bad parameter; an unresolved handle reports a bad handle.
  if (!p || !in || p->shared) {
    SetLastError(p ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return 0;
  }
  std::lock_guard guard(p->lock);
  UINT n = 0;
  for (; n < count && first + n < p->entries.size(); ++n) p->entries[first + n] = in[n];
  return n;
}

UINT WINAPI GetNearestPaletteIndex(HPALETTE h, COLORREF color) {
  auto p = ResolvePalette(h);
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return CLR_INVALID;
  }
  std::lock_guard guard(p->lock);
  const uint32_t pixel = raster::PixelFromColor(color);
  UINT best = 0;
  // Above the largest possible distance, 3 * 255 * 255 = 195075, so the first entry always
  // replaces it.
  int bestDistance = 1 << 30;
  for (UINT i = 0; i < p->entries.size(); ++i) {
    const uint32_t q = PixelOf(p->entries[i]);
    int d = 0;
    for (int s = 0; s < 24; s += 8) {
      const int x = static_cast<int>((pixel >> s) & 0xFF) - static_cast<int>((q >> s) & 0xFF);
      d += x * x;
    }
    // The strict comparison keeps the lowest index on a tie. In the stock palette a grey of 0x50
    // per channel is 19200 from black and 6912 from 0x808080, so index 12 wins.
    if (d < bestDistance) best = i, bestDistance = d;
  }
  return best;
}

}  // extern "C"
