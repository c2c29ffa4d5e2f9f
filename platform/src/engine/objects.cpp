// The engine's objects: devices, surfaces and their pixels, palettes,
// clips, colour translations, transforms, brushes, memory, glyph sets and
// text conversion.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "internal/engine.h"
#include "qvplat/text.h"
#include "win/text.h"

namespace qvplat::engine {

namespace {
// Each thread keeps its own failure text, so a reason set on one thread is not seen or overwritten
// by another. Set and take must therefore happen on the same thread.
thread_local std::string t_deviceFailure;
}  // namespace

void SetDeviceFailure(std::string why) { t_deviceFailure = std::move(why); }

// Reading clears the text: a second call gives an empty string until SetDeviceFailure runs again
// on this thread.
std::string TakeDeviceFailure() { return std::exchange(t_deviceFailure, std::string()); }

}  // namespace qvplat::engine

namespace qvplat::engine {
namespace {

// An unknown format gives 0, which EngCreateBitmap uses to reject the request before computing a
// stride.
int BitsPerPixel(ULONG format) {
  switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
  }
}

bool Indexed(ULONG format) { return format == BMF_1BPP || format == BMF_4BPP || format == BMF_8BPP; }

// Stands in for an indexed surface without a palette: black and white for 1 bit, otherwise an even
// grey ramp. With 16 entries the step is 17, so index 5 is 5 * 255 / 15 = 85, stored as 0x555555.
std::vector<ULONG> DefaultPalette(ULONG format) {
  if (format == BMF_1BPP) return {0x000000, 0xFFFFFF};
  const int n = format == BMF_4BPP ? 16 : 256;
  std::vector<ULONG> p(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const ULONG v = static_cast<ULONG>(i * 255 / (n - 1));
    p[static_cast<size_t>(i)] = v | (v << 8) | (v << 16);
  }
  return p;
}

// The result refers either to the surface's own palette or to *fallback, so the caller must keep
// the fallback vector alive as long as it uses the reference.
const std::vector<ULONG>& PaletteOf(const Surface* s, std::vector<ULONG>* fallback) {
  if (!s->palette.empty()) return s->palette;
  *fallback = DefaultPalette(s->so.iBitmapFormat);
  return *fallback;
}

// Picks the entry with the smallest squared distance over the three channels. For 0x808080 against
// black and white the distances are 49152 and 48387, so index 1 wins. An empty palette gives 0.
ULONG Nearest(const std::vector<ULONG>& palette, ULONG colour) {
  const int r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  ULONG best = 0;
  long bestDistance = -1;
  for (size_t i = 0; i < palette.size(); ++i) {
    const int pr = palette[i] & 0xFF, pg = (palette[i] >> 8) & 0xFF, pb = (palette[i] >> 16) & 0xFF;
    const long d = long{(r - pr) * (r - pr)} + (g - pg) * (g - pg) + (b - pb) * (b - pb);
    // The strict comparison keeps the lowest index when entries are equally near, so duplicate
    // colours always resolve to the first of them.
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = static_cast<ULONG>(i);
    }
  }
  return best;
}

// lDelta is negative for a bottom-up bitmap, so the offset is computed as a signed ptrdiff_t.
// Neither this nor the accessors below check coordinates; callers stay inside sizlBitmap.
const uint8_t* Row(const SURFOBJ& so, int y) {
  return static_cast<const uint8_t*>(so.pvScan0) + static_cast<ptrdiff_t>(y) * so.lDelta;
}

// Returns a palette index for the indexed formats and a colour with red in the low byte for the
// rest, so a caller must check Indexed before it interprets the value.
ULONG RawAt(const SURFOBJ& so, int x, int y) {
  const uint8_t* row = Row(so, y);
  switch (so.iBitmapFormat) {
    // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
    case BMF_1BPP: return (row[x / 8] >> (7 - x % 8)) & 1;
    case BMF_4BPP: return (x % 2) ? row[x / 2] & 0xF : row[x / 2] >> 4;
    case BMF_8BPP: return row[x];
    case BMF_16BPP: {
      const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
      // Without masks a 16-bit bitmap is 5-5-5, widened as GDI widens it.
      auto widen = [](unsigned c) { return (c << 3) | (c >> 2); };
      // Widening copies the top bits into the low ones so that full intensity stays full: 31
      // becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
      const unsigned b = widen(v & 0x1F), g = widen((v >> 5) & 0x1F), r = widen((v >> 10) & 0x1F);
      return r | (g << 8) | (b << 16);
    }
    case BMF_24BPP: return row[3 * x + 2] | (row[3 * x + 1] << 8) | (ULONG{row[3 * x]} << 16);
    case BMF_32BPP: return row[4 * x + 2] | (row[4 * x + 1] << 8) | (ULONG{row[4 * x]} << 16);
    default: return 0;
  }
}

// Takes the same kind of value that RawAt returns: an index for the indexed formats, otherwise a
// colour with red low. Formats narrower than a byte merge into the existing byte, so the
// neighbouring pixels keep their value.
void RawSet(SURFOBJ& so, int x, int y, ULONG v) {
  auto* row = const_cast<uint8_t*>(Row(so, y));
  switch (so.iBitmapFormat) {
    case BMF_1BPP:
      if (v & 1) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      else row[x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
      break;
    case BMF_4BPP:
      if (x % 2) row[x / 2] = static_cast<uint8_t>((row[x / 2] & 0xF0) | (v & 0xF));
      else row[x / 2] = static_cast<uint8_t>((row[x / 2] & 0x0F) | ((v & 0xF) << 4));
      break;
    case BMF_8BPP: row[x] = static_cast<uint8_t>(v); break;
    case BMF_16BPP: {
      // Each channel is scaled from 0-255 to 0-31 with truncation: 255 gives 31 and 132 gives 16.
      // Blue goes into the lowest five bits, matching the order RawAt unpacks.
      const unsigned r = (v & 0xFF) * 31 / 255, g = ((v >> 8) & 0xFF) * 31 / 255, b = ((v >> 16) & 0xFF) * 31 / 255;
      const unsigned w = b | (g << 5) | (r << 10);
      row[2 * x] = static_cast<uint8_t>(w);
      row[2 * x + 1] = static_cast<uint8_t>(w >> 8);
      break;
    }
    case BMF_24BPP:
      row[3 * x] = static_cast<uint8_t>(v >> 16);
      row[3 * x + 1] = static_cast<uint8_t>(v >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(v);
      break;
    case BMF_32BPP:
      row[4 * x] = static_cast<uint8_t>(v >> 16);
      row[4 * x + 1] = static_cast<uint8_t>(v >> 8);
      row[4 * x + 2] = static_cast<uint8_t>(v);
      row[4 * x + 3] = 0;
      break;
    default: break;
  }
}

// One counter serves surfaces, clips and translations. Each creation takes a fresh value, and so
// does each Commit, which lets a holder of an old iUniq tell that the content has changed.
std::atomic<ULONG> g_uniq{1};

}  // namespace

// The registry is created on first use and never destroyed, so it can still be used while other
// static objects are being torn down. The accessors below follow the same pattern.
Registry<Device>& Devices() {
  static auto* r = new Registry<Device>;
  return *r;
}
Registry<Surface>& Surfaces() {
  static auto* r = new Registry<Surface>;
  return *r;
}
Registry<Clip>& Clips() {
  static auto* r = new Registry<Clip>;
  return *r;
}
Registry<Path>& Paths() {
  static auto* r = new Registry<Path>;
  return *r;
}
Registry<Brush>& Brushes() {
  static auto* r = new Registry<Brush>;
  return *r;
}
Registry<Xlate>& Xlates() {
  static auto* r = new Registry<Xlate>;
  return *r;
}
Registry<Xform>& Xforms() {
  static auto* r = new Registry<Xform>;
  return *r;
}
Registry<Palette>& Palettes() {
  static auto* r = new Registry<Palette>;
  return *r;
}

// A handle is the object's own address. Membership in the registry is tested before the cast, so
// an unknown or already removed handle gives null instead of being dereferenced.
Device* DeviceOf(HDEV device) {
  return Devices().Has(device) ? reinterpret_cast<Device*>(device) : nullptr;
}
// The cast relies on the SURFOBJ lying at the very start of Surface: the HSURF is the Surface's
// address, while EngLockSurface hands out the address of its so member, and both are looked up
// here. Paths, brushes, clips, translations and transforms depend on the same layout.
Surface* SurfaceOf(const SURFOBJ* so) {
  return Surfaces().Has(so) ? reinterpret_cast<Surface*>(const_cast<SURFOBJ*>(so)) : nullptr;
}
Surface* SurfaceOf(HSURF handle) { return SurfaceOf(reinterpret_cast<const SURFOBJ*>(handle)); }
Path* PathOf(PATHOBJ* po) { return Paths().Has(po) ? reinterpret_cast<Path*>(po) : nullptr; }
Brush* BrushOf(BRUSHOBJ* bo) { return Brushes().Has(bo) ? reinterpret_cast<Brush*>(bo) : nullptr; }

// ---- Pixels ------------------------------------------------------------------------------------------------
PixelAccess::PixelAccess(SURFOBJ* so) : surface_(SurfaceOf(so)) {
  if (surface_ == nullptr) return;
  SURFOBJ& s = surface_->so;
  const int w = s.sizlBitmap.cx, h = s.sizlBitmap.cy;
  // An empty surface is treated like an unknown one. Clearing surface_ makes Commit do nothing and
  // PixelOf fall back to plain colour conversion.
  if (w <= 0 || h <= 0) {
    surface_ = nullptr;
    return;
  }
  // A device surface has no bitmap bits, so its pixels live in devicePixels, made white on first
  // access. The view points straight into that vector, and writes through it take effect before
  // any Commit.
  if (surface_->device) {
    if (surface_->devicePixels.empty())
      surface_->devicePixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0x00FFFFFF);
    view_ = {surface_->devicePixels.data(), w, h, w};
    return;
  }
  // A bitmap is decoded into a private copy of 32-bit pixels. Drawing changes only the copy until
  // Commit encodes it back, and if two accesses to one bitmap both commit, the later one
  // overwrites the whole of the earlier.
  copy_.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  std::vector<ULONG> fallback;
  const std::vector<ULONG>& palette = PaletteOf(surface_, &fallback);
  const bool indexed = Indexed(s.iBitmapFormat);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      ULONG v = RawAt(s, x, y);
      // An index beyond the palette's end becomes black, because a palette may hold fewer entries
      // than the format can address.
      if (indexed) v = v < palette.size() ? palette[v] : 0;
      copy_[static_cast<size_t>(y) * w + x] = raster::PixelFromColor(v);
    }
  view_ = {copy_.data(), w, h, w};
}

// Turns a colour in the surface's own terms into a view pixel: for an indexed surface the value is
// a palette index, otherwise a colour with red low.
uint32_t PixelAccess::PixelOf(ULONG colour) const {
  if (surface_ == nullptr) return raster::PixelFromColor(colour);
  if (Indexed(surface_->so.iBitmapFormat)) {
    std::vector<ULONG> fallback;
    const std::vector<ULONG>& palette = PaletteOf(surface_, &fallback);
    // Only the bits the format can hold are kept: on a 4-bit surface 0x13 selects entry 3.
    const ULONG index = colour & ((1u << BitsPerPixel(surface_->so.iBitmapFormat)) - 1);
    return raster::PixelFromColor(index < palette.size() ? palette[index] : 0);
  }
  return raster::PixelFromColor(colour & 0xFFFFFF);
}

// The way back from PixelOf: an indexed surface gets the nearest palette index, which need not be
// the original one when the palette repeats a colour.
ULONG PixelAccess::ColourOf(uint32_t pixel) const {
  const ULONG colour = raster::ColorFromPixel(pixel) & 0xFFFFFF;
  if (surface_ == nullptr || !Indexed(surface_->so.iBitmapFormat)) return colour;
  std::vector<ULONG> fallback;
  return Nearest(PaletteOf(surface_, &fallback), colour);
}

void PixelAccess::Commit() {
  if (surface_ == nullptr) return;
  // The number is renewed for device surfaces too, before the early return, since their pixels
  // have already been changed in place.
  surface_->so.iUniq = g_uniq++;
  if (surface_->device) return;
  SURFOBJ& s = surface_->so;
  const bool indexed = Indexed(s.iBitmapFormat);
  std::vector<ULONG> fallback;
  const std::vector<ULONG>& palette = PaletteOf(surface_, &fallback);
  // The whole bitmap is re-encoded, not just the pixels that were drawn. On an indexed surface
  // each pixel goes through Nearest, so an index whose colour occurs earlier in the palette comes
  // back as the earlier index.
  for (int y = 0; y < s.sizlBitmap.cy; ++y)
    for (int x = 0; x < s.sizlBitmap.cx; ++x) {
      ULONG v = raster::ColorFromPixel(copy_[static_cast<size_t>(y) * s.sizlBitmap.cx + x]) & 0xFFFFFF;
      if (indexed) v = Nearest(palette, v);
      RawSet(s, x, y, v);
    }
}

// Fills out with one 32-bit pixel per source pixel. On failure, for an unregistered or empty
// source, out is left untouched.
bool ReadPixels(SURFOBJ* so, XLATEOBJ* xlate, SURFOBJ* destination, raster::Image* out) {
  Surface* source = SurfaceOf(so);
  if (source == nullptr) return false;
  const int w = so->sizlBitmap.cx, h = so->sizlBitmap.cy;
  if (w <= 0 || h <= 0) return false;
  *out = raster::Image(w, h);
  // Device pixels are already in view format, so they are copied row by row, without xlate or
  // destination playing a part. Their top byte is copied as it stands, unlike the bitmap path
  // below, which makes it opaque.
  if (source->device) {
    PixelAccess access(so);
    for (int y = 0; y < h; ++y) std::memcpy(out->data().data() + static_cast<size_t>(y) * w, access.View().Row(y), w * 4u);
    return true;
  }
  // The destination is opened only for its palette: a translated index is an entry of the
  // destination's palette when that surface is indexed. If it cannot be opened, the translated
  // value is taken as a plain colour.
  PixelAccess target(destination);
  std::vector<ULONG> fallback;
  const std::vector<ULONG>& palette = PaletteOf(source, &fallback);
  const bool indexed = Indexed(so->iBitmapFormat);
  // A null, trivial or unregistered translation counts as none, and the source's own palette or
  // colours decide.
  const bool translate = xlate != nullptr && !(xlate->flXlate & XO_TRIVIAL) && Xlates().Has(xlate);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const ULONG raw = RawAt(*so, x, y);
      uint32_t pixel;
      // A bit-field translation needs the untouched 16-bit word, because RawAt has already split
      // it as 5-5-5 and would misread other masks such as 5-6-5. Its result is a finished pixel,
      // so PixelFromColor, which would swap red and blue, is skipped.
      if (translate && (xlate->flXlate & XO_SRCBITFIELDS) && so->iBitmapFormat == BMF_16BPP) {
        const uint8_t* row = Row(*so, y);
        pixel = XLATEOBJ_iXlate(xlate, row[2 * x] | (row[2 * x + 1] << 8));  // blue low, as a pixel is
      } else if (translate && indexed)
        pixel = target.Ok() ? target.PixelOf(XLATEOBJ_iXlate(xlate, raw)) : raster::PixelFromColor(XLATEOBJ_iXlate(xlate, raw));
      else if (indexed)
        pixel = raster::PixelFromColor(raw < palette.size() ? palette[raw] : 0);
      else
        pixel = raster::PixelFromColor(raw);
      out->data()[static_cast<size_t>(y) * w + x] = pixel | 0xFF000000u;
    }
  return true;
}

// ---- Devices ---------------------------------------------------------------------------------------------------
HDEV CreateDevice(DHPDEV dhpdev, const DRVFN* functions, ULONG count) {
  auto* device = new Device;
  device->dhpdev = dhpdev;
  // The function table is copied, so the caller's array need not outlive this call. A null table
  // leaves a device for which DeviceFunction finds nothing.
  if (functions != nullptr) device->functions.assign(functions, functions + count);
  Devices().Add(device);
  return reinterpret_cast<HDEV>(device);
}

void DeleteDevice(HDEV handle) {
  Device* device = DeviceOf(handle);
  if (device == nullptr) return;
  // Unregistering comes before the delete so that a lookup cannot return freed memory. The
  // associated surface is not deleted; it has to be released separately.
  Devices().Remove(device);
  delete device;
}

PFN DeviceFunction(HDEV handle, ULONG index) {
  Device* device = DeviceOf(handle);
  if (device == nullptr) return nullptr;
  // The first entry with the index wins if the driver lists one twice. Null means the driver does
  // not offer the function, so callers test before calling.
  for (const DRVFN& f : device->functions)
    if (f.iFunc == index) return f.pfn;
  return nullptr;
}

// These are the flags of the latest EngAssociateSurface call, kept per device and not per surface.
FLONG DeviceHooks(HDEV handle) {
  Device* device = DeviceOf(handle);
  return device != nullptr ? device->hooks : 0;
}

bool SetBitmapPalette(HSURF handle, const ULONG* colours, ULONG count) {
  Surface* s = SurfaceOf(handle);
  if (s == nullptr || colours == nullptr || !Indexed(s->so.iBitmapFormat)) return false;
  // Replaces the whole palette with a copy; the stored pixel indices are unchanged and simply take
  // on the new colours. A count of 0 empties it, which brings the default grey ramp back.
  s->palette.assign(colours, colours + count);
  return true;
}

bool ReadSurface(SURFOBJ* so, std::vector<uint32_t>* pixels) {
  raster::Image image;
  if (pixels == nullptr || !ReadPixels(so, nullptr, nullptr, &image)) return false;
  *pixels = std::move(image.data());
  // Needed for device surfaces, whose pixels ReadPixels copies without alpha: the initial white
  // 0x00FFFFFF becomes 0xFFFFFFFF.
  for (uint32_t& p : *pixels) p |= 0xFF000000u;
  return true;
}

// The caller owns the returned bitmap and releases it with EngDeleteSurface. Null is returned when
// decoding or creation fails.
HSURF BitmapFromPng(const uint8_t* data, size_t size) {
  raster::Image image;
  if (!raster::ReadPng(data, size, &image) || image.width() <= 0) return nullptr;
  HBITMAP bitmap = EngCreateBitmap(SIZEL{image.width(), image.height()}, 0, BMF_32BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(bitmap));
  // This also catches a failed EngCreateBitmap, since locking a null handle finds no surface.
  if (so == nullptr) {
    EngDeleteSurface(reinterpret_cast<HSURF>(bitmap));
    return nullptr;
  }
  for (int y = 0; y < image.height(); ++y) {
    // Rows are addressed through lDelta and copied unconverted, because a 32-bit bitmap and a
    // raster pixel both keep blue in the lowest byte.
    auto* row = static_cast<uint8_t*>(so->pvScan0) + static_cast<ptrdiff_t>(y) * so->lDelta;
    std::memcpy(row, image.data().data() + static_cast<size_t>(y) * image.width(), image.width() * 4u);
  }
  EngUnlockSurface(so);
  return reinterpret_cast<HSURF>(bitmap);
}

bool WriteSurfacePng(SURFOBJ* so, const std::string& hostPath) {
  if (so == nullptr) return false;
  raster::Image image;
  if (!ReadPixels(so, nullptr, nullptr, &image) || image.width() <= 0) return false;
  return raster::WritePng(image.View(), hostPath);
}

// ---- Clip, brush, xlate, xform made by a host ---------------------------------------------------------------------
CLIPOBJ* CreateClip(const RECTL* rectangles, size_t count) {
  CLIPOBJ* co = EngCreateClip();
  auto* clip = reinterpret_cast<Clip*>(co);
  // No rectangles means no clipping: the clip stays DC_TRIVIAL as EngCreateClip made it, and
  // ClipRegion then lets the full bounds through.
  if (count == 0 || rectangles == nullptr) return co;
  std::vector<raster::Rect> rects;
  for (size_t i = 0; i < count; ++i)
    rects.push_back({rectangles[i].left, rectangles[i].top, rectangles[i].right, rectangles[i].bottom});
  const raster::Region region = raster::Region::FromRects(rects);
  // The stored rectangles come from the region, not from the input, so the complexity below is
  // judged by what the region holds.
  for (const raster::Rect& r : region.rects()) clip->rects.push_back(RECTL{r.left, r.top, r.right, r.bottom});
  const raster::Rect bounds = region.Bounds();
  co->rclBounds = RECTL{bounds.left, bounds.top, bounds.right, bounds.bottom};
  co->iDComplexity = clip->rects.size() <= 1 ? DC_RECT : DC_COMPLEX;
  // Three rectangles give DC_COMPLEX with FC_RECT4, five give FC_COMPLEX. An empty region counts
  // as DC_RECT and clips everything away, which is the opposite of DC_TRIVIAL.
  co->iFComplexity = clip->rects.size() <= 1 ? FC_RECT : clip->rects.size() <= 4 ? FC_RECT4 : FC_COMPLEX;
  co->iMode = TC_RECTANGLES;
  return co;
}

raster::Region ClipRegion(CLIPOBJ* co, const raster::Rect& bounds) {
  // A null, unregistered or trivial clip restricts nothing beyond bounds. Any other clip is
  // intersected with bounds, so the result never reaches outside them.
  if (co == nullptr || !Clips().Has(co) || co->iDComplexity == DC_TRIVIAL) return raster::Region(bounds);
  auto* clip = reinterpret_cast<Clip*>(co);
  std::vector<raster::Rect> rects;
  for (const RECTL& r : clip->rects) rects.push_back({r.left, r.top, r.right, r.bottom});
  return raster::Region::Combine(raster::Region::FromRects(rects), raster::Region(bounds), raster::Region::Op::And);
}

BRUSHOBJ* CreateSolidBrush(ULONG colour) {
  auto* brush = new Brush;
  brush->bo.iSolidColor = colour;
  brush->pattern.kind = raster::Pattern::Kind::Solid;
  brush->pattern.color = raster::PixelFromColor(colour);
  Brushes().Add(brush);
  return &brush->bo;
}

BRUSHOBJ* CreateHatchBrush(ULONG hatch, ULONG colour, ULONG background, HDEV device) {
  auto* brush = new Brush;
  // This value marks the brush as not solid. PatternOf tests it to choose between iSolidColor and
  // the stored pattern.
  brush->bo.iSolidColor = 0xFFFFFFFF;
  brush->hatch = hatch;
  // The device is remembered so that BRUSHOBJ_pvGetRbrush can later ask its driver to realise the
  // brush.
  brush->device = device;
  brush->pattern.kind = raster::Pattern::Kind::Hatch;
  brush->pattern.hatch = static_cast<int>(hatch);
  brush->pattern.color = raster::PixelFromColor(colour);
  brush->pattern.back = raster::PixelFromColor(background);
  Brushes().Add(brush);
  return &brush->bo;
}

BRUSHOBJ* CreatePatternBrush(HSURF pattern, HDEV device) {
  auto* brush = new Brush;
  brush->bo.iSolidColor = 0xFFFFFFFF;
  brush->device = device;
  // A pattern: an index past the six hatches and HS_DDI_MAX itself, which
  // drivers take for a colour realised as a brush.
  brush->hatch = 7;
  // Only the handle is kept here, while the pixels are copied below. The brush can still be drawn
  // from its copy after the surface is deleted, but a driver realising it then receives no pattern
  // surface.
  brush->patternSurface = pattern;
  brush->pattern.kind = raster::Pattern::Kind::Image;
  raster::Image image;
  // If the pattern cannot be read, the brush is still created and registered, with no image stored
  // in it.
  if (ReadPixels(reinterpret_cast<SURFOBJ*>(pattern), nullptr, nullptr, &image)) {
    brush->pattern.image = image.data();
    brush->pattern.imageWidth = image.width();
    brush->pattern.imageHeight = image.height();
  }
  Brushes().Add(brush);
  return &brush->bo;
}

void DeleteBrush(BRUSHOBJ* bo) {
  Brush* brush = BrushOf(bo);
  if (brush == nullptr) return;
  Brushes().Remove(brush);
  // The driver's realisation is held inside the brush, so a pointer obtained through pvRbrush ends
  // here as well.
  delete brush;
}

// Chooses what to paint with on the surface behind access. A null brush gives the default pattern.
raster::Pattern PatternOf(BRUSHOBJ* bo, const PixelAccess& access, POINTL* origin) {
  raster::Pattern p;
  if (bo == nullptr) return p;
  if (bo->iSolidColor != 0xFFFFFFFF) {
    // A solid colour is resolved against the target at drawing time, so on an indexed surface
    // iSolidColor is a palette index. The origin does not matter and is not set.
    p.color = access.PixelOf(bo->iSolidColor);
    return p;
  }
  if (Brush* brush = BrushOf(bo)) p = brush->pattern;
  if (origin != nullptr) {
    p.originX = origin->x;
    p.originY = origin->y;
  }
  return p;
}

XLATEOBJ* CreateXlate(const ULONG* table, ULONG count) {
  auto* x = new Xlate;
  if (table != nullptr && count > 0) {
    x->table.assign(table, table + count);
    x->xo.flXlate = XO_TABLE;
    x->xo.cEntries = count;
    // pulXlate points into the object's own copy of the table, so that vector must not be resized
    // while the translation is in use.
    x->xo.pulXlate = x->table.data();
  } else {
    x->xo.flXlate = XO_TRIVIAL;
  }
  x->xo.iUniq = g_uniq++;
  Xlates().Add(x);
  return &x->xo;
}

XLATEOBJ* CreateBitfieldsXlate(ULONG red, ULONG green, ULONG blue) {
  // Each mask needs at least one set bit, because WidenChannel searches for the lowest one and has
  // no stop for an empty mask.
  if (red == 0 || green == 0 || blue == 0) return nullptr;
  auto* x = new Xlate;
  x->masks[0] = red, x->masks[1] = green, x->masks[2] = blue;
  x->xo.flXlate = XO_SRCBITFIELDS;
  x->xo.iSrcType = PAL_BITFIELDS;
  x->xo.iDstType = PAL_RGB;
  x->xo.iUniq = g_uniq++;
  Xlates().Add(x);
  return &x->xo;
}

void DeleteXlate(XLATEOBJ* xo) {
  if (!Xlates().Has(xo)) return;
  auto* x = reinterpret_cast<Xlate*>(xo);
  Xlates().Remove(x);
  delete x;
}

XFORMOBJ* CreateXform(const XFORML& transform) {
  auto* x = new Xform;
  x->m = transform;
  Xforms().Add(x);
  return &x->xo;
}

void DeleteXform(XFORMOBJ* xo) {
  if (!Xforms().Has(xo)) return;
  auto* x = reinterpret_cast<Xform*>(xo);
  Xforms().Remove(x);
  delete x;
}

}  // namespace qvplat::engine

using namespace qvplat::engine;

extern "C" {

HBITMAP WINAPI EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits) {
  const int bpp = BitsPerPixel(iFormat);
  if (bpp == 0 || sizl.cx <= 0 || sizl.cy <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A positive lWidth is the row length in bytes; otherwise rows are padded to 32 bits. Ten pixels
  // of 24 bits are 240 bits, and (240 + 31) / 32 * 4 gives 32 bytes. The 64-bit product keeps wide
  // bitmaps from overflowing.
  const LONG stride = lWidth > 0 ? lWidth : static_cast<LONG>((static_cast<int64_t>(sizl.cx) * bpp + 31) / 32 * 4);
  auto* s = new Surface;
  const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(sizl.cy);
  uint8_t* base = nullptr;
  // Caller memory is used in place and not owned: it must hold stride * height bytes and outlive
  // the surface. Without the flag or the pointer, the surface allocates its own zeroed bits.
  if ((fl & BMF_USERMEM) && pvBits != nullptr) {
    base = static_cast<uint8_t*>(pvBits);
  } else {
    s->bits.assign(bytes, 0);
    base = s->bits.data();
  }
  s->so.hsurf = reinterpret_cast<HSURF>(s);
  s->so.sizlBitmap = sizl;
  s->so.cjBits = static_cast<ULONG>(bytes);
  s->so.pvBits = base;
  const bool topDown = (fl & BMF_TOPDOWN) != 0;
  // pvScan0 is always the top row of the picture. For a bottom-up bitmap that is the last row in
  // memory: with 3 rows of 8 bytes it is base + 16 with lDelta -8, so row 2 lands on base.
  s->so.pvScan0 = topDown ? base : base + (static_cast<size_t>(sizl.cy) - 1) * static_cast<size_t>(stride);
  s->so.lDelta = topDown ? stride : -stride;
  s->so.iUniq = g_uniq++;
  s->so.iBitmapFormat = iFormat;
  s->so.iType = STYPE_BITMAP;
  s->so.fjBitmap = static_cast<USHORT>(fl & (BMF_TOPDOWN | BMF_USERMEM));
  Surfaces().Add(s);
  return reinterpret_cast<HBITMAP>(s);
}

// No bits are allocated and pvScan0 is not set here. The pixels appear when a PixelAccess is first
// opened, and iFormatCompat still decides whether colours are read as palette indices.
HSURF WINAPI EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat) {
  if (sizl.cx <= 0 || sizl.cy <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* s = new Surface;
  s->device = true;
  s->so.dhsurf = dhsurf;
  s->so.hsurf = reinterpret_cast<HSURF>(s);
  s->so.sizlBitmap = sizl;
  s->so.iBitmapFormat = iFormatCompat;
  s->so.iType = STYPE_DEVICE;
  s->so.iUniq = g_uniq++;
  Surfaces().Add(s);
  return reinterpret_cast<HSURF>(s);
}

BOOL WINAPI EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks) {
  Surface* s = SurfaceOf(hsurf);
  Device* device = DeviceOf(hdev);
  // Both handles are checked before anything is written, so a failed call leaves surface and
  // device as they were.
  if (s == nullptr || device == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  s->so.hdev = hdev;
  s->so.dhpdev = device->dhpdev;
  // The hooks and the surface are recorded on the device, so associating a second surface replaces
  // the first one's entries.
  device->hooks = flHooks;
  device->surface = hsurf;
  return TRUE;
}

// Frees the object and the bits it allocated, but not caller memory. A device that still names
// this surface keeps the old handle, which later lookups reject.
BOOL WINAPI EngDeleteSurface(HSURF hsurf) {
  Surface* s = SurfaceOf(hsurf);
  if (s == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Surfaces().Remove(s);
  delete s;
  return TRUE;
}

// There is no lock count: each call gives the same pointer, unlocking does nothing, and the
// pointer stays valid until EngDeleteSurface.
SURFOBJ* WINAPI EngLockSurface(HSURF hsurf) {
  Surface* s = SurfaceOf(hsurf);
  return s != nullptr ? &s->so : nullptr;
}

VOID WINAPI EngUnlockSurface(SURFOBJ*) {}

HPALETTE WINAPI EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG, FLONG, FLONG) {
  if (iMode != PAL_INDEXED && iMode != PAL_BITFIELDS && iMode != PAL_RGB && iMode != PAL_BGR && iMode != PAL_CMYK) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* p = new Palette;
  p->mode = iMode;
  // The colours are copied. The three trailing mask arguments are unnamed and have no effect on
  // the result.
  if (pulColors != nullptr) p->colours.assign(pulColors, pulColors + cColors);
  Palettes().Add(p);
  return reinterpret_cast<HPALETTE>(p);
}

BOOL WINAPI EngDeletePalette(HPALETTE hpal) {
  if (!Palettes().Has(hpal)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto* p = reinterpret_cast<Palette*>(hpal);
  Palettes().Remove(p);
  delete p;
  return TRUE;
}

// A new clip is trivial and has wide bounds but no rectangles; CreateClip builds on it when it has
// rectangles to add.
CLIPOBJ* WINAPI EngCreateClip() {
  auto* clip = new Clip;
  clip->co.iUniq = g_uniq++;
  clip->co.iDComplexity = DC_TRIVIAL;
  clip->co.iFComplexity = FC_RECT;
  clip->co.iMode = TC_RECTANGLES;
  clip->co.rclBounds = RECTL{0, 0, 0x7FFFFFF, 0x7FFFFFF};
  Clips().Add(clip);
  return &clip->co;
}

VOID WINAPI EngDeleteClip(CLIPOBJ* pco) {
  if (!Clips().Has(pco)) return;
  auto* clip = reinterpret_cast<Clip*>(pco);
  Clips().Remove(clip);
  delete clip;
}

ULONG WINAPI CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL, ULONG, ULONG iDirection, ULONG cLimit) {
  if (!Clips().Has(pco)) return 0;
  auto* clip = reinterpret_cast<Clip*>(pco);
  // The enumeration works on a snapshot, so this must run before CLIPOBJ_bEnum and starts it
  // afresh each time. A trivial clip is listed as its single bounding rectangle.
  clip->order = pco->iDComplexity == DC_TRIVIAL ? std::vector<RECTL>{pco->rclBounds} : clip->rects;
  auto key = [iDirection](const RECTL& r) {
    const bool left = iDirection == CD_LEFTDOWN || iDirection == CD_LEFTUP;
    const bool up = iDirection == CD_RIGHTUP || iDirection == CD_LEFTUP;
    // Sorts by row, then by column, with negation reversing a direction: for CD_LEFTUP tops of 0
    // and 10 become 0 and -10, so the lower rectangle comes first.
    return std::pair<LONG, LONG>(up ? -r.top : r.top, left ? -r.left : r.left);
  };
  // CD_ANY and CD_RIGHTDOWN keep the order in which the region stored the rectangles.
  if (iDirection != CD_ANY && iDirection != CD_RIGHTDOWN)
    std::stable_sort(clip->order.begin(), clip->order.end(),
                     [&](const RECTL& a, const RECTL& b) { return key(a) < key(b); });
  clip->next = 0;
  // With five rectangles and a limit of 4 the answer is 0xFFFFFFFF, meaning more than the limit; a
  // limit of 0 asks for the full count. The limit does not shorten the enumeration itself.
  return clip->order.size() <= cLimit || cLimit == 0 ? static_cast<ULONG>(clip->order.size()) : 0xFFFFFFFFu;
}

// TRUE means more rectangles remain. The last batch comes with FALSE, so the caller must use the
// rectangles in the buffer before testing the result: five rectangles with room for two arrive as
// 2, 2 and 1.
BOOL WINAPI CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul) {
  if (!Clips().Has(pco) || pul == nullptr || cj < sizeof(ULONG) + sizeof(RECTL)) return FALSE;
  auto* clip = reinterpret_cast<Clip*>(pco);
  auto* out = reinterpret_cast<ENUMRECTS*>(pul);
  // The buffer holds a count followed by rectangles: 100 bytes leave (100 - 4) / 16 = 6 places.
  const size_t room = (cj - sizeof(ULONG)) / sizeof(RECTL);
  // The inner minimum keeps the unsigned subtraction from wrapping if next lies past the end.
  const size_t n = std::min(room, clip->order.size() - std::min(clip->next, clip->order.size()));
  out->c = static_cast<ULONG>(n);
  for (size_t i = 0; i < n; ++i) out->arcl[i] = clip->order[clip->next + i];
  clip->next += n;
  return clip->next < clip->order.size() ? TRUE : FALSE;
}

namespace {
// One channel of a bit-field pixel widened to 8 bits.
ULONG WidenChannel(ULONG pixel, ULONG mask) {
  // Finds where the channel starts and how wide it is: mask 0x07E0 gives shift 5 and 6 bits. The
  // mask must not be zero.
  int shift = 0;
  while (!(mask & (1u << shift))) ++shift;
  // The limit of 32 stops the count when the mask reaches the top bit, where a further shift would
  // be undefined.
  int bits = 0;
  while (shift + bits < 32 && (mask & (1u << (shift + bits)))) ++bits;
  ULONG v = (pixel & mask) >> shift;
  // A wider channel keeps its upper eight bits: 1023 of 10 bits becomes 255.
  if (bits >= 8) return v >> (bits - 8);
  // Repeat the value's bits below it: 31 of 5 bits is 255, 16 is 132.
  ULONG out = 0;
  for (int filled = 0; filled < 8; filled += bits) out = (out << bits) | v;
  // Drops the surplus low bits. For 16 of 5 bits two rounds give 528, ten bits long, and shifting
  // by 2 leaves 132.
  return out >> (((8 + bits - 1) / bits) * bits - 8);
}
}  // namespace

// What cannot be translated comes back unchanged: null, unregistered or trivial translations and
// indices past the table's end.
ULONG WINAPI XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor) {
  if (pxlo == nullptr || !Xlates().Has(pxlo) || (pxlo->flXlate & XO_TRIVIAL)) return iColor;
  if ((pxlo->flXlate & XO_TABLE) && iColor < pxlo->cEntries) return pxlo->pulXlate[iColor];
  if (pxlo->flXlate & XO_SRCBITFIELDS) {
    const ULONG* m = reinterpret_cast<Xlate*>(pxlo)->masks;
    // The result has red high and blue low, the layout of a raster pixel, while colours elsewhere
    // in this code have red low.
    return (WidenChannel(iColor, m[0]) << 16) | (WidenChannel(iColor, m[1]) << 8) | WidenChannel(iColor, m[2]);
  }
  return iColor;
}

// The pointer leads into the translation's own table and is valid until DeleteXlate. Trivial and
// bit-field translations have no table and give null.
ULONG* WINAPI XLATEOBJ_piVector(XLATEOBJ* pxlo) {
  if (pxlo == nullptr || !Xlates().Has(pxlo) || !(pxlo->flXlate & XO_TABLE)) return nullptr;
  return pxlo->pulXlate;
}

ULONG WINAPI XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform) {
  if (!Xforms().Has(pxo)) return GX_IDENTITY;
  const XFORML& m = reinterpret_cast<Xform*>(pxo)->m;
  // The matrix is written whatever the class turns out to be; only an unregistered transform
  // leaves the caller's buffer untouched.
  if (pxform != nullptr) *pxform = m;
  // The tests run from the most general class to the simplest, and the first match wins: a scale
  // of 2 with an offset of 5 is GX_SCALE, so GX_SCALE does not rule out an offset.
  if (m.eM12 != 0 || m.eM21 != 0) return GX_GENERAL;
  if (m.eM11 != 1 || m.eM22 != 1) return GX_SCALE;
  if (m.eDx != 0 || m.eDy != 0) return GX_OFFSET;
  return GX_IDENTITY;
}

BOOL WINAPI XFORMOBJ_bApplyXform(XFORMOBJ* pxo, ULONG iMode, ULONG cPoints, PVOID pvIn, PVOID pvOut) {
  if (!Xforms().Has(pxo) || pvIn == nullptr || pvOut == nullptr) return FALSE;
  const XFORML& m = reinterpret_cast<Xform*>(pxo)->m;
  const double det = static_cast<double>(m.eM11) * m.eM22 - static_cast<double>(m.eM12) * m.eM21;
  auto* in = static_cast<POINTL*>(pvIn);
  auto* out = static_cast<POINTL*>(pvOut);
  for (ULONG i = 0; i < cPoints; ++i) {
    // Both coordinates are read before either is written, so pvIn and pvOut may be the same array.
    double x = in[i].x, y = in[i].y;
    // The FX modes count sixteenths of a unit. With a scale of 2 and an x offset of 10, XF_LTOFX
    // turns 5 into 20 * 16 = 320, and XF_INV_FXTOL leads back: 320 / 16 = 20, then (20 - 10) / 2 =
    // 5.
    if (iMode == XF_INV_FXTOL) x /= 16.0, y /= 16.0;
    double rx, ry;
    if (iMode == XF_INV_LTOL || iMode == XF_INV_FXTOL) {
      // A singular matrix has no inverse. The call fails at the first point, before any output is
      // written.
      if (det == 0) return FALSE;
      // The offset was added last in the forward direction, so it has to be removed before the
      // inverse of the 2 by 2 part is applied.
      x -= m.eDx, y -= m.eDy;
      rx = (x * m.eM22 - y * m.eM21) / det;
      ry = (y * m.eM11 - x * m.eM12) / det;
    } else {
      rx = x * m.eM11 + y * m.eM21 + m.eDx;
      ry = x * m.eM12 + y * m.eM22 + m.eDy;
    }
    if (iMode == XF_LTOFX) rx *= 16.0, ry *= 16.0;
    // lround rounds halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    out[i].x = static_cast<LONG>(std::lround(rx));
    out[i].y = static_cast<LONG>(std::lround(ry));
  }
  return TRUE;
}

PVOID WINAPI BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj) {
  Brush* brush = BrushOf(pbo);
  if (brush == nullptr || cj == 0) return nullptr;
  // The brush owns this zeroed block. Another allocation for the same brush replaces it, and
  // earlier pointers must no longer be used.
  brush->realisation.assign(cj, 0);
  pbo->pvRbrush = brush->realisation.data();
  return pbo->pvRbrush;
}

PVOID WINAPI BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo) {
  Brush* brush = BrushOf(pbo);
  if (brush == nullptr) return nullptr;
  // Realisation happens on first request and is cached in pvRbrush. If the driver leaves that
  // pointer null, the next request asks it again.
  if (pbo->pvRbrush == nullptr && brush->device != nullptr) {
    auto realize = reinterpret_cast<PFN_DrvRealizeBrush>(DeviceFunction(brush->device, INDEX_DrvRealizeBrush));
    SURFOBJ* pattern = brush->patternSurface != nullptr ? EngLockSurface(brush->patternSurface) : nullptr;
    Device* device = DeviceOf(brush->device);
    // The target is the surface last associated with the device; it is null if there is none or it
    // has been deleted.
    SURFOBJ* target = device != nullptr && device->surface != nullptr ? EngLockSurface(device->surface) : nullptr;
    // A hatch comes with its two colours as GDI gives them: index 0 the
    // background, 1 the hatch colour (device colours, blue in the low byte).
    XLATEOBJ* colours = nullptr;
    if (brush->pattern.kind == qvplat::raster::Pattern::Kind::Hatch) {
      const ULONG table[2] = {brush->pattern.back, brush->pattern.color};
      colours = CreateXlate(table, 2);
    } else if (Surface* made = pattern != nullptr ? SurfaceOf(pattern) : nullptr; made != nullptr && !made->palette.empty()) {
      // An indexed pattern's colours, as device colours.
      std::vector<ULONG> table;
      // The palette has red in the low byte and the driver's table needs blue there, so the two
      // swap: red 0x0000FF becomes 0xFF0000.
      for (ULONG c : made->palette) table.push_back(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
      colours = CreateXlate(table.data(), static_cast<ULONG>(table.size()));
    }
    // The driver is handed the brush itself, so it can call BRUSHOBJ_pvAllocRbrush during this
    // call and fill the block that is returned below.
    if (realize != nullptr) realize(pbo, target, pattern, nullptr, colours, brush->hatch);
    // The colour table exists only for the duration of the driver's call, so the driver has to
    // copy whatever it wants to keep.
    if (colours != nullptr) DeleteXlate(colours);
  }
  return pbo->pvRbrush;
}

ULONG WINAPI BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo) {
  // A null brush answers with the same value as a hatch or pattern brush: no solid colour.
  if (pbo == nullptr) return 0xFFFFFFFF;
  return pbo->iSolidColor;
}

// The block comes from the C heap and must go back through EngFreeMem. Without FL_ZERO_MEMORY its
// content is undefined.
PVOID WINAPI EngAllocMem(ULONG Flags, ULONG MemSize, ULONG) {
  return (Flags & FL_ZERO_MEMORY) ? std::calloc(1, MemSize) : std::malloc(MemSize);
}

VOID WINAPI EngFreeMem(PVOID Mem) { std::free(Mem); }

// Builds header, runs and glyph handles in one allocation, which the caller releases with a single
// EngFreeMem.
FD_GLYPHSET* WINAPI EngComputeGlyphSet(INT nCodePage, INT nFirstChar, INT cChars) {
  if (cChars <= 0 || nFirstChar < 0) return nullptr;
  // Each character code of the code page, by its Unicode value.
  std::map<WCHAR, HGLYPH> glyphs;
  // Only single-byte codes are covered, so the range is cut at 255 even when the request reaches
  // further.
  for (int c = nFirstChar; c < nFirstChar + cChars && c < 256; ++c) {
    const char byte = static_cast<char>(c);
    WCHAR wide = 0;
    // A byte that does not convert to exactly one character is left out. If two codes map to the
    // same character, emplace keeps the lower code.
    if (MultiByteToWideChar(static_cast<UINT>(nCodePage), 0, &byte, 1, &wide, 1) == 1) glyphs.emplace(wide, c);
  }
  std::vector<std::pair<WCHAR, std::vector<HGLYPH>>> runs;
  for (const auto& [wide, glyph] : glyphs) {
    // The map yields characters in ascending order, so a run ends at the first gap: 0x41, 0x42,
    // 0x44 become a run of two from 0x41 and a run of one from 0x44.
    if (runs.empty() || runs.back().first + runs.back().second.size() != wide) runs.push_back({wide, {}});
    runs.back().second.push_back(glyph);
  }
  // Space for at least one WCRUN is reserved even when no character converted, so the block is
  // never smaller than the header with one run.
  const size_t head = offsetof(FD_GLYPHSET, awcrun) + sizeof(WCRUN) * std::max<size_t>(runs.size(), 1);
  const size_t bytes = head + sizeof(HGLYPH) * glyphs.size();
  auto* set = static_cast<FD_GLYPHSET*>(EngAllocMem(FL_ZERO_MEMORY, static_cast<ULONG>(bytes), 0));
  if (set == nullptr) return nullptr;
  set->cjThis = static_cast<ULONG>(bytes);
  // Each handle is the character code itself, below 256, so it fits in eight bits.
  set->flAccel = GS_8BIT_HANDLES;
  set->cGlyphsSupported = static_cast<ULONG>(glyphs.size());
  set->cRuns = static_cast<ULONG>(runs.size());
  auto* handles = reinterpret_cast<HGLYPH*>(reinterpret_cast<BYTE*>(set) + head);
  for (size_t i = 0; i < runs.size(); ++i) {
    set->awcrun[i].wcLow = runs[i].first;
    set->awcrun[i].cGlyphs = static_cast<USHORT>(runs[i].second.size());
    // Each run points to its handles inside the same block, so copying the set elsewhere requires
    // these pointers to be adjusted.
    set->awcrun[i].phg = handles;
    for (HGLYPH g : runs[i].second) *handles++ = g;
  }
  return set;
}

VOID WINAPI EngUnicodeToMultiByteN(LPSTR MultiByteString, ULONG MaxBytesInMultiByteString,
                                   PULONG BytesInMultiByteString, PWSTR UnicodeString, ULONG BytesInUnicodeString) {
  // Stays 0 when a buffer is missing or has no room, so the reported length is 0 as well. Lengths
  // are explicit and no terminator is added beyond what the source contains.
  int n = 0;
  if (MultiByteString != nullptr && UnicodeString != nullptr && MaxBytesInMultiByteString > 0)
    n = WideCharToMultiByte(CP_ACP, 0, UnicodeString, static_cast<int>(BytesInUnicodeString / sizeof(WCHAR)),
                            MultiByteString, static_cast<int>(MaxBytesInMultiByteString), nullptr, nullptr);
  if (BytesInMultiByteString != nullptr) *BytesInMultiByteString = n > 0 ? static_cast<ULONG>(n) : 0;
}

VOID WINAPI EngMultiByteToUnicodeN(LPWSTR UnicodeString, ULONG MaxBytesInUnicodeString, PULONG BytesInUnicodeString,
                                   CHAR* MultiByteString, ULONG BytesInMultiByteString) {
  // Both sizes are in bytes, while the conversion counts characters: the room is divided by
  // sizeof(WCHAR) on the way in and the result multiplied by it on the way out. A failed
  // conversion reports 0 bytes.
  int n = 0;
  if (UnicodeString != nullptr && MultiByteString != nullptr && MaxBytesInUnicodeString >= sizeof(WCHAR))
    n = MultiByteToWideChar(CP_ACP, 0, MultiByteString, static_cast<int>(BytesInMultiByteString), UnicodeString,
                            static_cast<int>(MaxBytesInUnicodeString / sizeof(WCHAR)));
  if (BytesInUnicodeString != nullptr) *BytesInUnicodeString = n > 0 ? static_cast<ULONG>(n) * sizeof(WCHAR) : 0;
}

}  // extern "C"
