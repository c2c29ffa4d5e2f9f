// Device-independent bitmaps as programs lay them out in memory: the depth,
// the masks of BI_BITFIELDS and the colour table, and the pixels of such rows
// read into and written from the layer's 32-bit pixels. One codec for DIB
// sections, GetDIBits/SetDIBits and the DIB blits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "gdi/resources_gdi.h"
#include "win/gdi.h"

namespace qvplat::gdi {

class Dc;

struct DibFormat {
  int width = 0;
  int height = 0;  // rows, always positive
  bool bottomUp = true;
  int bits = 32;
  bool bitfields = false;             // masks other than BI_RGB's
  uint32_t masks[3] = {0, 0, 0};      // red, green, blue (16 and 32 bits)
  std::vector<uint32_t> colors;       // colour table as pixels (0x00RRGGBB), 1 to 8 bits

  size_t Stride() const { return ((static_cast<size_t>(width) * bits + 31) / 32) * 4; }
  size_t ImageBytes() const { return Stride() * static_cast<size_t>(height); }
  // The layer's own layout: 32 bits, blue-green-red-x, no masks to apply.
  bool Native() const;
  // Pixel x of a row of this format, and back (the nearest colour of the
  // table for 1 to 8 bits).
  uint32_t Read(const uint8_t* row, int x) const;
  void Write(uint8_t* row, int x, uint32_t pixel) const;
  // Memory row of image row y (top row first).
  size_t RowOffset(int y) const { return Stride() * static_cast<size_t>(bottomUp ? height - 1 - y : y); }
  // After the colour table changed: the last nearest colour found is stale.
  void ForgetNearest() const { lastPixel_ = 0xFFFFFFFFu; }

 private:
  mutable uint32_t lastPixel_ = 0xFFFFFFFFu;
  mutable uint32_t lastIndex_ = 0;
};

// The format a BITMAPINFO describes (its header, masks and colour table, the
// table of DIB_PAL_COLORS read through the palette selected into dc). Empty,
// with ERROR_INVALID_PARAMETER set, for a header the layer does not take:
// another header size, planes other than 1, a depth other than 1, 4, 8, 16,
// 24 or 32, compression other than BI_RGB or BI_BITFIELDS (16 and 32 bits),
// masks that are empty, broken or overlap, or an oversized table.
std::optional<DibFormat> ParseDibInfo(const BITMAPINFO* bmi, UINT usage, const Dc* dc);

// The colours of the palette selected into dc (the default palette when none).
std::vector<uint32_t> SelectedPaletteColors(const Dc* dc);
// The 256 colours of the halftone palette, as pixels.
const std::vector<uint32_t>& HalftoneColors();

}  // namespace qvplat::gdi

namespace qvplat::gdi {

// What a DIB section holds besides its working pixels: its format and, when
// that is not the layer's own, the program's bytes. Those are the truth:
// they are read into the pixels when GDI starts to use the bitmap and the
// pixels GDI changed are written back when it is done (HoldDib), so that a
// colour-table index the program wrote stays as it is where nothing drew.
struct DibStore {
  DibFormat format;
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> snapshot;  // the pixels as last read or written back
  int holders = 0;
  std::mutex lock;
};

// Keeps a DIB section's pixels current while the result lives: the first
// holder reads the program's bytes, the last writes back what changed. Null
// for a bitmap whose pixels are the program's own.
std::shared_ptr<void> HoldDib(const std::shared_ptr<GdiBitmap>& bitmap);
// A DIB section from a packed DIB (a bitmap resource or file) in its own
// format, as LoadImageW's LR_CREATEDIBSECTION makes it; null for a core
// header or data that does not hold what its header says.
std::shared_ptr<GdiBitmap> DibSectionFromPacked(const uint8_t* data, size_t size);

}  // namespace qvplat::gdi
