// The engine objects behind the driver interface's public structures. Each
// object begins with the structure the driver sees, so the driver's pointer
// is the object's; the engine checks that a pointer it is handed is one of
// its live objects before it uses the rest.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "qvplat/engine.h"
#include "raster/raster.h"
#include "win/winddi.h"

namespace qvplat::engine {

// The live objects of one kind.
template <typename T>
class Registry {
 public:
  void Add(T* object) {
    std::lock_guard guard(lock_);
    live_.insert(object);
  }
  void Remove(T* object) {
    std::lock_guard guard(lock_);
    live_.erase(object);
  }
  bool Has(const void* object) {
    std::lock_guard guard(lock_);
    return object != nullptr && live_.count(static_cast<T*>(const_cast<void*>(object))) != 0;
  }

 private:
  std::mutex lock_;
  std::set<T*> live_;
};

struct Device {
  DHPDEV dhpdev = nullptr;
  std::vector<DRVFN> functions;
  FLONG hooks = 0;
  HSURF surface = nullptr;  // the surface associated with the device
};
Registry<Device>& Devices();
Device* DeviceOf(HDEV device);

struct Surface {
  SURFOBJ so{};
  std::vector<uint8_t> bits;         // a bitmap's own bits
  std::vector<uint32_t> devicePixels;  // a device surface's pixels, made on first drawing
  std::vector<ULONG> palette;        // COLORREF values of an indexed bitmap
  bool device = false;
};
Registry<Surface>& Surfaces();
Surface* SurfaceOf(const SURFOBJ* so);
Surface* SurfaceOf(HSURF handle);

// A surface's pixels as the raster core draws them: the device surface's
// own, or a 32-bit copy of a bitmap that Commit writes back.
class PixelAccess {
 public:
  explicit PixelAccess(SURFOBJ* so);
  bool Ok() const { return surface_ != nullptr; }
  raster::Surface& View() { return view_; }
  // The pixel of a colour value of the surface's format.
  uint32_t PixelOf(ULONG colour) const;
  // The colour value of the surface's format for a pixel.
  ULONG ColourOf(uint32_t pixel) const;
  void Commit();

 private:
  Surface* surface_ = nullptr;
  std::vector<uint32_t> copy_;
  raster::Surface view_{};
};

// The source pixels of a surface as 32-bit values through a colour translation.
bool ReadPixels(SURFOBJ* so, XLATEOBJ* xlate, SURFOBJ* destination, raster::Image* out);

struct Clip {
  CLIPOBJ co{};
  std::vector<RECTL> rects;  // the region's rectangles, banded
  std::vector<RECTL> order;  // the enumeration order
  size_t next = 0;
};
Registry<Clip>& Clips();
// The region of a clip within the bounds (a trivial or null clip: the bounds).
raster::Region ClipRegion(CLIPOBJ* co, const raster::Rect& bounds);

struct PathRun {
  FLONG flags = 0;  // PD_* of the run
  std::vector<POINTFIX> points;
};
struct Path {
  PATHOBJ po{};
  std::vector<PathRun> runs;
  size_t next = 0;
  bool open = false;  // a subpath is being built
  POINTFIX current{};
};
Registry<Path>& Paths();
Path* PathOf(PATHOBJ* po);
// The subpaths flattened to device-pixel polygons (beziers split), and
// whether each is closed.
std::vector<std::vector<raster::Point>> FlattenPath(PATHOBJ* po, std::vector<bool>* closed);

struct Brush {
  BRUSHOBJ bo{};
  raster::Pattern pattern;
  std::vector<uint8_t> realisation;
  HDEV device = nullptr;
  ULONG hatch = 0;
  HSURF patternSurface = nullptr;
};
Registry<Brush>& Brushes();
Brush* BrushOf(BRUSHOBJ* bo);
// What a brush paints on a surface.
raster::Pattern PatternOf(BRUSHOBJ* bo, const PixelAccess& access, POINTL* origin);

struct Xlate {
  XLATEOBJ xo{};
  std::vector<ULONG> table;
  ULONG masks[3] = {};  // red, green, blue of a bit-field source
};
Registry<Xlate>& Xlates();

struct Xform {
  XFORMOBJ xo{};
  XFORML m{};
};
Registry<Xform>& Xforms();

struct Palette {
  ULONG mode = 0;
  std::vector<ULONG> colours;
};
Registry<Palette>& Palettes();

struct Font;
struct StringObject;

}  // namespace qvplat::engine
