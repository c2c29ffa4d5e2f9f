// The objects behind HBITMAP and HICON. They live in the layer's handle
// table (kobject.h); DeleteObject and GetObjectW serve every GdiObject, so
// further GDI objects (pens, brushes, device contexts) derive from it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "internal/kobject.h"
#include "win/resources.h"

namespace qvplat {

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
};

// A packed DIB (BITMAPINFOHEADER or BITMAPCOREHEADER, masks, colour table,
// pixels) as a bitmap; 1, 4, 8, 16, 24 and 32 bits per pixel, BI_RGB or
// BI_BITFIELDS. Null when the data is malformed or cut short.
std::shared_ptr<GdiBitmap> DecodeDib(const uint8_t* data, size_t size);

}  // namespace qvplat
