// The drawing objects of the Mini-GDI (MiniGdi.h): a font record, solid and
// hatched brushes, a pen, a path built on the thread's current DC, and a
// bitmap read from a BMP file into a 24-bit image that can be lightened,
// turned grey and shrunk. Each can only be made while the thread has a
// graphics context (std::runtime_error otherwise).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

#include "MiniGdi.h"

namespace Kzpf {

class CGDIObject {
 public:
  CGDIObject();
  virtual ~CGDIObject() = default;
};

class CFont : public CGDIObject {
 public:
  explicit CFont(const LOGFONTW& font);
  const LOGFONTW& GetLogFont() const { return font_; }

 private:
  LOGFONTW font_{};
};

class CBrush : public CGDIObject {
 public:
  virtual int GetKind() const { return -1; }
  virtual bool GetFillDesc(FillDesc* out) const = 0;
};

class CSolidBrush : public CBrush {
 public:
  explicit CSolidBrush(COLORREF color) : color_(color) {}
  int GetKind() const override { return 0; }
  bool GetFillDesc(FillDesc* out) const override;

 private:
  COLORREF color_;
};

class CHatchBrush : public CBrush {
 public:
  CHatchBrush(int32_t hatch, COLORREF color) : color_(color), hatch_(hatch) {}
  int GetKind() const override { return 1; }
  bool GetFillDesc(FillDesc* out) const override;

 private:
  COLORREF color_;
  int32_t hatch_;
};

class CPen : public CGDIObject {
 public:
  int32_t kind = 0;  // 0 solid, 1 hatched
  int32_t width = 1;
  COLORREF color = 0;
  int32_t hatch = -1;
};

class CPath : public CGDIObject {
 public:
  CPath();
  bool EllipseToPath(const RECT& r);
  bool RectangleToPath(const RECT& r);
  bool TextToPath(const std::u16string& text, const CFont& font, POINT origin);
  // Appends the DC's closed path; false (nothing added) when it is empty.
  bool FromCurrentPath();
  // The points in reverse order, the first a move-to and the last with the
  // type of the point before it: a closed outline turned round.
  void Reverse();

  std::vector<PathPoint> points;

 private:
  HDC hdc_;
};

// A BMP file as a 24-bit image. The file is read only when it is a plain
// file (no device, pipe or "\\?\" / "\\.\" name) no larger than the cap,
// its header's sizes fit the file (computed in 64 bits), its colour table
// has at most 2^bpp and 256 entries, and its pixels are uncompressed.
class CBitmap : public CGDIObject {
 public:
  static constexpr uint64_t kMaxFileSize = 64ull << 20;
  static constexpr int64_t kMaxPixels = 32ll << 20;

  explicit CBitmap(std::u16string path);
  ~CBitmap() override;
  CBitmap(const CBitmap&) = delete;
  CBitmap& operator=(const CBitmap&) = delete;

  bool Load();
  // The file's headers and colour table; false (with the reason in
  // `why` when given) for a file that is refused.
  bool ReadFileHeader(const std::u16string& path, std::string* why = nullptr);
  bool ApplyDensity(uint16_t density);
  bool ConvertToGrey();
  bool Resample(double factor);

  bool IsLoaded() const { return loaded_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int ResolutionX() const { return xPelsPerMeter_; }
  int ResolutionY() const { return yPelsPerMeter_; }
  size_t ColourCount() const { return colours_.size(); }
  ImageDesc Image() const;
  // The pixel rows after the 44-byte header.
  BYTE* Rows() { return image_.empty() ? nullptr : image_.data() + 44; }
  size_t Stride() const { return (static_cast<size_t>(width_) * 3 + 3) / 4 * 4; }

 private:
  bool ConvertTo24Bit(HDC hdc);

  bool loaded_ = false;
  HBITMAP handle_ = nullptr;
  std::u16string path_;
  int width_ = 0;
  int height_ = 0;
  std::vector<RGBQUAD> colours_;
  std::vector<BYTE> image_;  // the header and the rows
  int xPelsPerMeter_ = 3780;
  int yPelsPerMeter_ = 3780;
};

// A BMP file for drawing on the print DC: the 40-byte header (a core
// header widened to it), the colour table as RGBQUAD entries (grey and
// lightened by the density when asked), then the pixel rows (24-bit pixels
// lightened and grey too; other depths keep their bits). Empty for a file
// refused as CBitmap refuses one, or with a header that is neither 12 nor
// 40 bytes. Top-down pictures keep their rows.
std::vector<BYTE> LoadDibFile(const std::u16string& path, bool grey, int density, std::string* why = nullptr);

}  // namespace Kzpf
