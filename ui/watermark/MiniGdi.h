// The plug-in's small drawing layer (its own error text calls it the
// "Mini-GDI"): shapes and texts become paths and bitmaps images on a real
// device context (GDI's path bracket), are mapped by the layer's world
// transform and the DC's own mapping, and are handed to one back end: the
// screen through GDI (previews), or PCL XL bytes or PostScript text appended
// to a page buffer that the print-time code forwards to the renderer.
//
// Each thread has its own layer state: a graphics context starts the layer
// for its thread and the drawing objects check it, so a preview on the UI
// thread and a job on the printing thread never stop each other. Contexts
// on one thread nest; the layer stays started until the last is gone.
// Making an object while the thread has no graphics context throws
// std::runtime_error "Mini-GDI module is not started!"; code that the
// platform calls catches it at its entry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

namespace Kzpf {

class IDeviceModelMgr;

// One point of a path: GDI's path point types (6 move-to, 2 line-to, 4
// Bezier in runs of three; bit 0 closes a figure).
struct PathPoint {
  int32_t x = 0;
  int32_t y = 0;
  uint8_t type = 0;
};

struct FillDesc {
  int32_t kind = 0;  // 0 solid, 1 hatched
  COLORREF color = 0;
  int32_t hatch = -1;
};

struct PenDesc {
  int32_t style = 0;
  int32_t width = 0;  // device units
};

// A 24-bit bottom-up DIB: a 44-byte header (BITMAPINFOHEADER and one
// colour slot) and rows padded to 4 bytes, pixels blue, green, red.
struct ImageDesc {
  const BITMAPINFO* header = nullptr;
  const BYTE* bits = nullptr;
};

struct DeviceBlock {
  IDeviceModelMgr* manager = nullptr;
  const DEVMODEW* devmode = nullptr;  // print contexts only
  HDC hdc = nullptr;
};

// Where the print back ends append their output.
struct PageBufferHolder {
  std::vector<BYTE> data;
};

class IXDriver;

class CDC {
 public:
  CDC(HDC hdc, int kind, IDeviceModelMgr* manager, const DEVMODEW* devmode)
      : hdc_(hdc), kind_(kind), manager_(manager), devmode_(devmode) {}
  virtual ~CDC() = default;
  virtual std::unique_ptr<IXDriver> CreateDriver() { return nullptr; }

  HDC GetHdc() const { return hdc_; }
  int GetKind() const { return kind_; }
  IDeviceModelMgr* GetManager() const { return manager_; }
  const DEVMODEW* GetDevmode() const { return devmode_; }
  void SetOutput(PageBufferHolder* holder) { output_ = holder; }
  PageBufferHolder* GetOutput() const { return output_; }

 private:
  HDC hdc_;
  int kind_;
  IDeviceModelMgr* manager_;
  const DEVMODEW* devmode_;
  PageBufferHolder* output_ = nullptr;
};

// A screen DC (previews); never owns its HDC.
class CPaintDC : public CDC {
 public:
  CPaintDC(HDC hdc, IDeviceModelMgr* manager) : CDC(hdc, 0, manager, nullptr) {}
  std::unique_ptr<IXDriver> CreateDriver() override;
};

// A print DC: a DC compatible with the printer's to build paths on; the
// back end is chosen by "PDLKind" ("PCL" or "PS") and writes into the
// attached output holder.
class CPrintDC : public CDC {
 public:
  CPrintDC(HDC hdc, IDeviceModelMgr* manager, const DEVMODEW* devmode) : CDC(hdc, 1, manager, devmode) {}
  std::unique_ptr<IXDriver> CreateDriver() override;
};

// The screen's resolution.
struct GDIInfo {
  GDIInfo();
  int logPixelsX = 96;
  int logPixelsY = 96;
};

class IXDriver {
 public:
  virtual ~IXDriver() = default;
  virtual bool GetResolution(const DeviceBlock& block, int* x, int* y) = 0;
  virtual bool Finish() = 0;
  virtual bool StrokePath(const DeviceBlock& block, const std::vector<PathPoint>& points, const FillDesc* pen,
                          const PenDesc* penDesc) = 0;
  virtual bool StrokeAndFillPath(const DeviceBlock& block, const std::vector<PathPoint>& points, const FillDesc* pen,
                                 const PenDesc* penDesc, const FillDesc* brush) = 0;
  virtual bool FillPath(const DeviceBlock& block, const std::vector<PathPoint>& points, const FillDesc* brush) = 0;
  virtual bool DrawImage(const DeviceBlock& block, const RECT& destination, const ImageDesc& image, DWORD rop) = 0;
};

// The part of a back end that writes: bound to an output holder, which
// binding empties.
class CXDriver : public IXDriver {
 public:
  bool Finish() override { return true; }
  void SetOutput(PageBufferHolder* holder);
  bool WriteBytes(const void* data, size_t length);
  bool WriteString(const std::string& text);

 private:
  PageBufferHolder* output_ = nullptr;
};

class CXDriverDisp : public CXDriver {
 public:
  bool GetResolution(const DeviceBlock& block, int* x, int* y) override;
  bool StrokePath(const DeviceBlock& block, const std::vector<PathPoint>& points, const FillDesc* pen,
                  const PenDesc* penDesc) override;
  bool StrokeAndFillPath(const DeviceBlock& block, const std::vector<PathPoint>& points, const FillDesc* pen,
                         const PenDesc* penDesc, const FillDesc* brush) override;
  bool FillPath(const DeviceBlock& block, const std::vector<PathPoint>& points, const FillDesc* brush) override;
  bool DrawImage(const DeviceBlock& block, const RECT& destination, const ImageDesc& image, DWORD rop) override;

 private:
  bool Paint(const DeviceBlock& block, const std::vector<PathPoint>& points, const FillDesc* pen,
             const PenDesc* penDesc, const FillDesc* brush, int mode);
};

// The resolution of the print back ends is the DC's own (its device caps),
// which is what the renderer draws the page in.
class CXDriverPCL : public CXDriver {
 public:
  bool GetResolution(const DeviceBlock& block, int* x, int* y) override;
  bool StrokePath(const DeviceBlock& block, const std::vector<PathPoint>& points, const FillDesc* pen,
                  const PenDesc* penDesc) override;
  // A path whose points all fit 16 bits goes as sint16 pairs; otherwise
  // every point of it as sint32 pairs, never cut to its low bits.
  bool StrokeAndFillPath(const DeviceBlock& block, const std::vector<PathPoint>& points, const FillDesc* pen,
                         const PenDesc* penDesc, const FillDesc* brush) override;
  bool FillPath(const DeviceBlock& block, const std::vector<PathPoint>& points, const FillDesc* brush) override;
  // Images are not written to PCL XL: false, nothing written.
  bool DrawImage(const DeviceBlock& block, const RECT& destination, const ImageDesc& image, DWORD rop) override;
};

// PostScript fragments; numbers are written by integers, never through the
// C library's locale.
class CXDriverPS : public CXDriver {
 public:
  bool GetResolution(const DeviceBlock& block, int* x, int* y) override;
  bool StrokePath(const DeviceBlock& block, const std::vector<PathPoint>& points, const FillDesc* pen,
                  const PenDesc* penDesc) override;
  bool StrokeAndFillPath(const DeviceBlock& block, const std::vector<PathPoint>& points, const FillDesc* pen,
                         const PenDesc* penDesc, const FillDesc* brush) override;
  bool FillPath(const DeviceBlock& block, const std::vector<PathPoint>& points, const FillDesc* brush) override;
  bool DrawImage(const DeviceBlock& block, const RECT& destination, const ImageDesc& image, DWORD rop) override;
};

// The PostScript ASCII85 text of the image rows (top row first, each row's
// pixels right to left as red, green, blue), each row ended by "~>".
std::string EncodeImageRowsAscii85(const BITMAPINFOHEADER& header, const BYTE* bits);

class CBrush;
class CPen;
class CPath;
class CBitmap;

class CGraphics {
 public:
  explicit CGraphics(CDC* dc);
  virtual ~CGraphics();
  CGraphics(const CGraphics&) = delete;
  CGraphics& operator=(const CGraphics&) = delete;

  // Both false (the transform unchanged) for a factor of 0.
  bool Scale(float sx, float sy);
  bool Translate(float dx, float dy);
  // Counter-clockwise in y-up coordinates; any angle, taken mod 360.
  bool Rotate(float degrees);
  // The transform followed by `operation`.
  bool Combine(const XFORM& operation);
  bool DrawPath(const CBrush& brush, const CPath& path);
  bool StrokePath(const CPen& pen, const CPath& path);
  // The rectangle's two corners mapped; a rotation does not turn the image.
  bool DrawBitmap(const CBitmap& bitmap, const RECT& rect);

  // Combined into with "old transform, then the new operation".
  XFORM worldTransform{1, 0, 0, 1, 0, 0};
  int resolutionX = 0;
  int resolutionY = 0;

  CDC* GetDC() const { return dc_; }

 private:
  void ToDevice(const std::vector<PathPoint>& points);

  CDC* dc_;
  std::unique_ptr<IXDriver> driver_;
  DeviceBlock block_;
  std::vector<PathPoint> work_;
  // The context made before this one on its thread (MiniGdi.cpp).
  CGraphics* outer_ = nullptr;
};

// Whether the calling thread has a graphics context, and its DC.
bool IsMiniGdiStarted();
CDC* MiniGdiCurrentDC();

}  // namespace Kzpf
