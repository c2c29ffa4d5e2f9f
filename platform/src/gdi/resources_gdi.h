// The objects behind HBITMAP and HICON. They live in the layer's handle
// table (kobject.h); DeleteObject and GetObjectW serve every GdiObject, so
// further GDI objects (pens, brushes, device contexts) derive from it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "internal/kobject.h"
#include "raster/raster.h"
#include "win/gdi_dc.h"
#include "win/resources.h"

namespace qvplat {
namespace gdi {
struct DibStore;
}

class GdiObject : public KernelObject {
 public:
  // What GetObjectW reports: the bytes needed, and with `out` the bytes
  // written (0 when `size` is too small).
  virtual int Describe(int size, void* out) const = 0;
  // Loaded with LR_SHARED: DeleteObject leaves it alone.
  bool shared = false;
};

class GdiBitmap : public GdiObject {
 public:
  LONG width = 0;
  LONG height = 0;
  // Top row first; per pixel blue, green, red and a fourth byte (the alpha
  // of a 32-bit picture, else 0) in memory order.
  std::vector<uint32_t> pixels;
  // A DIB section keeps its rows as its BITMAPINFOHEADER says (bottom row
  // first for a positive height), since the program reads and writes them.
  bool dibSection = false;
  bool bottomUp = false;
  // A DIB section's format, and its own bytes when they are laid out other
  // than `pixels` (gdi/dib.h).
  std::shared_ptr<gdi::DibStore> store;
  int bitsPerPixel = 32;  // what GetObjectW reports (1 for a monochrome bitmap)
  HDC__* selectedInto = nullptr;  // the memory DC it is selected into

  raster::Surface View() {
    if (pixels.empty()) return {};
    if (bottomUp) return {pixels.data() + static_cast<size_t>(height - 1) * width, width, height, -static_cast<ptrdiff_t>(width)};
    return {pixels.data(), width, height, width};
  }
  int Describe(int size, void* out) const override;
};

class UserIcon : public KernelObject {
 public:
  LONG width = 0;  // the size it is drawn at
  LONG height = 0;
  // The image as the icon resource stores it: a DIB (BITMAPINFOHEADER with
  // the height of both masks, colour table, colour bits, AND mask) or PNG.
  // Empty for the system icons.
  std::vector<uint8_t> image;
  bool shared = false;  // LR_SHARED or LoadIconW: DestroyIcon leaves it alone
  int systemId = 0;     // IDI_* / IDC_* of a system icon or cursor
  bool cursor = false;
  LONG hotX = 0, hotY = 0;  // a cursor's hot spot, at the size it is drawn at
  std::shared_ptr<raster::Image> decoded;  // premultiplied pixels, made on first draw
};

// A packed DIB (BITMAPINFOHEADER or BITMAPCOREHEADER, masks, colour table,
// pixels) as a bitmap; 1, 4, 8, 16, 24 and 32 bits per pixel, BI_RGB or
// BI_BITFIELDS. Null when the data is malformed or cut short.
std::shared_ptr<GdiBitmap> DecodeDib(const uint8_t* data, size_t size);

}  // namespace qvplat
