/*
 * Loads BMP pictures into memory, records GDI shapes and text as point lists, and hands both to a
 * driver through CGraphics. A CPath draws into the DC that was current at its construction and
 * collects the recorded points. CBitmap::Load checks the file, lets GDI load it and converts it to
 * a 24-bit image, which the density, grey and resample steps then alter; LoadDibFile instead reads
 * the file itself and returns a self-contained DIB block. CGraphics maps points into work_ before
 * it calls the driver. CGDIObject's constructor throws unless Mini-GDI is started.
 */
#include "GdiObjects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace Kzpf {

namespace {

// Appends the DC's finished path to `out`, so calls on one list add up. GetPath is asked twice,
// first for the count and then for the points; unless both agree nothing is appended.
void PathFromDc(HDC hdc, std::vector<PathPoint>& out, bool* added) {
  *added = false;
  const int count = GetPath(hdc, nullptr, nullptr, 0);
  if (count < 1) return;
  std::vector<POINT> xy(static_cast<size_t>(count));
  std::vector<BYTE> types(static_cast<size_t>(count));
  if (GetPath(hdc, xy.data(), types.data(), count) != count) return;
  for (int i = 0; i < count; ++i) out.push_back({xy[i].x, xy[i].y, types[i]});
  *added = true;
}

// A file closed when it goes.
class BitmapFile {
 public:
  explicit BitmapFile(const std::u16string& path)
      : handle_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~BitmapFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  BitmapFile(const BitmapFile&) = delete;
  BitmapFile& operator=(const BitmapFile&) = delete;
  bool Open() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Handle() const { return handle_; }
  // ReadFile also succeeds at the end of a file with fewer bytes, so the count is checked too.
  bool Read(void* into, DWORD size) {
    DWORD got = 0;
    return ReadFile(handle_, into, size, &got, nullptr) && got == size;
  }
  bool Skip(DWORD size) { return SetFilePointer(handle_, static_cast<LONG>(size), nullptr, FILE_CURRENT) != INVALID_SET_FILE_POINTER; }

 private:
  HANDLE handle_;
};

bool Refuse(std::string* why, const char* reason) {
  if (why != nullptr) *why = reason;
  return false;
}

}  // namespace

CGDIObject::CGDIObject() {
  if (!IsMiniGdiStarted()) throw std::runtime_error("Mini-GDI module is not started!");
}

CFont::CFont(const LOGFONTW& font) {
  font_ = font;
  font_.lfFaceName[31] = 0;
}

bool CSolidBrush::GetFillDesc(FillDesc* out) const {
  if (out == nullptr) return false;
  *out = FillDesc{0, color_, -1};
  return true;
}

bool CHatchBrush::GetFillDesc(FillDesc* out) const {
  if (out == nullptr) return false;
  *out = FillDesc{1, color_, hatch_};
  return true;
}

// ---- Paths ------------------------------------------------------------------------

CPath::CPath() : hdc_(MiniGdiCurrentDC() != nullptr ? MiniGdiCurrentDC()->GetHdc() : nullptr) {}

bool CPath::FromCurrentPath() {
  bool added = false;
  PathFromDc(hdc_, points, &added);
  return added;
}

// Between BeginPath and EndPath GDI records the shape instead of painting it, so the page stays
// unchanged. RectangleToPath and TextToPath work the same way; without a DC they return false.
bool CPath::EllipseToPath(const RECT& r) {
  SetBkMode(hdc_, TRANSPARENT);
  BeginPath(hdc_);
  Ellipse(hdc_, r.left, r.top, r.right, r.bottom);
  EndPath(hdc_);
  return FromCurrentPath();
}

bool CPath::RectangleToPath(const RECT& r) {
  SetBkMode(hdc_, TRANSPARENT);
  BeginPath(hdc_);
  Rectangle(hdc_, r.left, r.top, r.right, r.bottom);
  EndPath(hdc_);
  return FromCurrentPath();
}

bool CPath::TextToPath(const std::u16string& text, const CFont& font, POINT origin) {
  HFONT created = CreateFontIndirectW(&font.GetLogFont());
  HGDIOBJ old = SelectObject(hdc_, created);
  // In opaque mode the recorded path would also hold the background box around the characters.
  SetBkMode(hdc_, TRANSPARENT);
  BeginPath(hdc_);
  TextOutW(hdc_, origin.x, origin.y, text.c_str(), static_cast<int>(text.size()));
  EndPath(hdc_);
  const bool added = FromCurrentPath();
  SelectObject(hdc_, old);
  DeleteObject(created);
  return added;
}

// Reversed, a close flag (bit 0) would sit on the wrong point, so it is cleared; the new first
// point becomes a move (6) and the new last one takes its neighbour's type. Types 6, 2, 2, 3 end
// up as 6, 2, 2, 2, an open figure.
void CPath::Reverse() {
  if (points.size() < 2) return;
  std::reverse(points.begin(), points.end());
  for (PathPoint& p : points) p.type &= 0xFE;
  points.front().type = 6;
  points.back().type = points[points.size() - 2].type;
}

// ---- Bitmaps -------------------------------------------------------------------------

CBitmap::CBitmap(std::u16string path) : path_(std::move(path)) {}

CBitmap::~CBitmap() {
  if (handle_ != nullptr) DeleteObject(handle_);
}

// Refuses at the first check that fails, and stores size, density and colour table for Load. The
// size members are set before the colour table is read, so they count only after a true result.
bool CBitmap::ReadFileHeader(const std::u16string& path, std::string* why) {
  // Only a plain file: no device or namespace name, no folder.
  if (path.empty()) return Refuse(why, "no file name");
  if (path.rfind(u"\\\\?\\", 0) == 0 || path.rfind(u"\\\\.\\", 0) == 0) return Refuse(why, "a device or namespace name");
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Refuse(why, "not a file");
  }
  BitmapFile file(path);
  if (!file.Open()) return Refuse(why, "cannot be opened");
  LARGE_INTEGER size{};
  if (GetFileType(file.Handle()) != FILE_TYPE_DISK || !GetFileSizeEx(file.Handle(), &size)) {
    return Refuse(why, "not a plain file");
  }
  const auto fileSize = static_cast<uint64_t>(size.QuadPart);
  if (fileSize > kMaxFileSize) return Refuse(why, "larger than a watermark picture may be");
  BITMAPFILEHEADER fileHeader{};
  if (!file.Read(&fileHeader, sizeof fileHeader)) return Refuse(why, "a short file header");
  if (fileHeader.bfType != 0x4D42) return Refuse(why, "not a BMP file");
  BITMAPINFOHEADER info{};
  if (!file.Read(&info, sizeof info)) return Refuse(why, "a short info header");
  if (info.biSize == 108 || info.biSize == 124) {
    // The longer headers start with the same 40 bytes; the other 68 or 84 are passed over so that
    // the next read meets the colour table.
    if (!file.Skip(info.biSize - 40)) return Refuse(why, "a short info header");
  } else if (info.biSize != 40) {
    return Refuse(why, "an info header of an unknown size");
  }
  if (info.biBitCount == 0) return Refuse(why, "an embedded compressed picture");
  if (info.biCompression != BI_RGB && info.biCompression != BI_BITFIELDS) return Refuse(why, "compressed pixels");
  if (info.biWidth <= 0 || info.biHeight == 0 || info.biPlanes != 1) return Refuse(why, "no picture size");
  // The pixels, in 64 bits, must lie inside the file.
  const int64_t width = info.biWidth;
  // Widened before llabs because the lowest 32-bit value has no positive counterpart.
  const int64_t height = std::llabs(static_cast<int64_t>(info.biHeight));
  if (width * height > kMaxPixels) return Refuse(why, "more pixels than a watermark picture may have");
  // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words, 16
  // bytes.
  const int64_t stride = (width * info.biBitCount + 31) / 32 * 4;
  if (static_cast<uint64_t>(fileHeader.bfOffBits) + static_cast<uint64_t>(stride * height) > fileSize) {
    return Refuse(why, "the pixels run past the end of the file");
  }
  width_ = info.biWidth;
  height_ = info.biHeight;
  xPelsPerMeter_ = info.biXPelsPerMeter != 0 ? info.biXPelsPerMeter : 3780;
  yPelsPerMeter_ = info.biYPelsPerMeter != 0 ? info.biYPelsPerMeter : 3780;
  colours_.clear();
  if (info.biBitCount == 1 || info.biBitCount == 4 || info.biBitCount == 8) {
    // biClrUsed 0 stands for a full table, 16 entries at 4 bits. The limit is tested before the
    // resize, so the file cannot ask for a larger one.
    const uint64_t most = 1ull << info.biBitCount;
    const uint64_t count = info.biClrUsed == 0 ? most : info.biClrUsed;
    if (count > most || count > 256) return Refuse(why, "more colours than the bit count holds");
    colours_.resize(static_cast<size_t>(count));
    if (!file.Read(colours_.data(), static_cast<DWORD>(count * sizeof(RGBQUAD)))) {
      colours_.clear();
      return Refuse(why, "a short colour table");
    }
  }
  return true;
}

// Has GDI deliver the loaded bitmap as 24-bit rows in a buffer of 44 bytes of BITMAPINFO followed
// by the pixels, the layout that Image and Resample expect. A picture with a colour table has its
// palette selected into the DC meanwhile.
bool CBitmap::ConvertTo24Bit(HDC hdc) {
  HPALETTE palette = nullptr;
  HPALETTE oldPalette = nullptr;
  if (!colours_.empty()) {
    std::vector<BYTE> block(sizeof(LOGPALETTE) + colours_.size() * sizeof(PALETTEENTRY));
    auto* logical = reinterpret_cast<LOGPALETTE*>(block.data());
    logical->palVersion = 0x300;
    logical->palNumEntries = static_cast<WORD>(colours_.size());
    for (size_t i = 0; i < colours_.size(); ++i) {
      logical->palPalEntry[i] = {colours_[i].rgbRed, colours_[i].rgbGreen, colours_[i].rgbBlue, 0};
    }
    palette = CreatePalette(logical);
    if (palette != nullptr) {
      oldPalette = SelectPalette(hdc, palette, FALSE);
      RealizePalette(hdc);
    }
  }
  BITMAPINFO header{};
  header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  header.bmiHeader.biWidth = width_;
  // The sign is kept, so the rows come out in the order the file had them.
  header.bmiHeader.biHeight = height_;
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 24;
  const size_t rows = Stride() * static_cast<size_t>(std::abs(height_));
  std::vector<BYTE> image(44 + rows, 0);
  std::memcpy(image.data(), &header, 44);
  const int lines = GetDIBits(hdc, handle_, 0, static_cast<UINT>(std::abs(height_)), image.data() + 44,
                              reinterpret_cast<BITMAPINFO*>(image.data()), DIB_RGB_COLORS);
  if (palette != nullptr) {
    SelectPalette(hdc, oldPalette, FALSE);
    DeleteObject(palette);  // palettes made here are released here
  }
  // image_ is replaced only after the full number of rows has arrived; a failure leaves it as it
  // was.
  if (lines != std::abs(height_)) return false;
  image_ = std::move(image);
  return true;
}

// A true result means that GDI loaded the file, not that there is an image: without a current DC,
// or when the conversion fails, loaded_ is not set and image_ is not filled. Image then returns an
// empty description and the editing methods return false.
bool CBitmap::Load() {
  if (!ReadFileHeader(path_)) return false;
  handle_ = static_cast<HBITMAP>(LoadImageW(nullptr, path_.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  if (handle_ == nullptr) return false;
  CDC* dc = MiniGdiCurrentDC();
  if (dc != nullptr && ConvertTo24Bit(dc->GetHdc())) loaded_ = true;
  return true;
}

// The pointers go into image_, so they hold until Resample replaces it or the bitmap goes.
ImageDesc CBitmap::Image() const {
  if (image_.empty()) return {};
  return {reinterpret_cast<const BITMAPINFO*>(image_.data()), image_.data() + 44};
}

bool CBitmap::ApplyDensity(uint16_t density) {
  if (image_.empty()) return false;
  const int keep = std::min<int>(density, 100);  // a density above 100 keeps the picture
  BYTE* rows = Rows();
  for (int y = 0; y < std::abs(height_); ++y) {
    BYTE* row = rows + static_cast<size_t>(y) * Stride();
    // Moves each channel towards white: density 40 turns 100 into 100 + 155 * 60 / 100 = 193.
    // Density 0 gives white, and repeated calls add up.
    for (size_t k = 0; k < static_cast<size_t>(width_) * 3; ++k) row[k] = static_cast<BYTE>(row[k] + (255 - row[k]) * (100 - keep) / 100);
  }
  return true;
}

bool CBitmap::ConvertToGrey() {
  if (image_.empty()) return false;
  BYTE* rows = Rows();
  for (int y = 0; y < std::abs(height_); ++y) {
    BYTE* p = rows + static_cast<size_t>(y) * Stride();
    for (int x = 0; x < width_; ++x, p += 3) {
      const auto g = static_cast<BYTE>(0.3 * p[2] + 0.6 * p[1] + 0.1 * p[0]);
      p[0] = p[1] = p[2] = g;
    }
  }
  return true;
}

// Shrinks by taking a nearby source pixel, without averaging. A factor of 0 or less, above 1 or
// not a number becomes 1.
bool CBitmap::Resample(double factor) {
  if (image_.empty()) return false;
  if (!(factor > 0) || factor > 1) factor = 1;
  const int oldWidth = width_;
  const int oldHeight = std::abs(height_);
  const size_t oldStride = Stride();
  const int newHeight = std::max(1, static_cast<int>(oldHeight * factor + 0.5));
  const int newWidth = std::max(1, static_cast<int>(oldWidth * factor + 0.5));
  const size_t newStride = (static_cast<size_t>(newWidth) * 3 + 3) / 4 * 4;
  std::vector<BYTE> image(44 + newStride * static_cast<size_t>(newHeight), 0);
  std::memcpy(image.data(), image_.data(), 44);
  for (int i = 0; i < newHeight; ++i) {
    // With factor 0.5, row 3 reads source row 6 (6.5 truncated); the test below keeps a rounded
    // index from passing the last source row.
    const int sourceRow = static_cast<int>(i / factor + 0.5);
    if (sourceRow >= oldHeight) break;
    for (int j = 0; j < newWidth; ++j) {
      const int sourceColumn = static_cast<int>(j / factor + 0.5);
      if (sourceColumn >= oldWidth) break;
      std::memcpy(image.data() + 44 + static_cast<size_t>(i) * newStride + static_cast<size_t>(j) * 3,
                  image_.data() + 44 + static_cast<size_t>(sourceRow) * oldStride + static_cast<size_t>(sourceColumn) * 3, 3);
    }
  }
  // The copy above needed the old sizes, so the members change only now; the header patched below
  // lies in the new buffer.
  image_ = std::move(image);
  width_ = newWidth;
  height_ = height_ < 0 ? -newHeight : newHeight;
  auto* header = reinterpret_cast<BITMAPINFOHEADER*>(image_.data());
  header->biWidth = width_;
  header->biHeight = height_;
  header->biSizeImage = static_cast<DWORD>(newStride * static_cast<size_t>(newHeight));
  return true;
}

// Builds one block of a 40-byte header, 4-byte colour entries and pixels, without a DC or GDI
// bitmap. An empty vector means refusal, with the reason in `why` if given. Grey and density go
// into the colour table, or into the pixels of plain 24-bit pictures.
std::vector<BYTE> LoadDibFile(const std::u16string& path, bool grey, int density, std::string* why) {
  const auto refuse = [why](const char* reason) {
    if (why != nullptr) *why = reason;
    return std::vector<BYTE>{};
  };
  if (path.empty()) return refuse("no file name");
  if (path.rfind(u"\\\\?\\", 0) == 0 || path.rfind(u"\\\\.\\", 0) == 0) return refuse("a device or namespace name");
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return refuse("not a file");
  BitmapFile file(path);
  LARGE_INTEGER size{};
  if (!file.Open() || GetFileType(file.Handle()) != FILE_TYPE_DISK || !GetFileSizeEx(file.Handle(), &size)) {
    return refuse("not a plain file");
  }
  const auto fileSize = static_cast<uint64_t>(size.QuadPart);
  if (fileSize > CBitmap::kMaxFileSize) return refuse("larger than a watermark picture may be");
  BITMAPFILEHEADER fileHeader{};
  if (!file.Read(&fileHeader, sizeof fileHeader) || fileHeader.bfType != 0x4D42) return refuse("not a BMP file");
  BITMAPINFOHEADER info{};
  DWORD headerSize = 0;
  if (!file.Read(&headerSize, 4)) return refuse("a short info header");
  const bool core = headerSize == 12;
  if (core) {
    // The 12-byte header holds 16-bit sizes and comes with 3-byte colour entries; its fields are
    // widened into the 40-byte form.
    BYTE rest[8] = {};
    if (!file.Read(rest, 8)) return refuse("a short info header");
    int16_t w = 0, h = 0;
    std::memcpy(&w, rest, 2);
    std::memcpy(&h, rest + 2, 2);
    info.biWidth = w;
    info.biHeight = h;
    std::memcpy(&info.biPlanes, rest + 4, 2);
    std::memcpy(&info.biBitCount, rest + 6, 2);
  } else if (headerSize == 40) {
    info.biSize = 40;
    if (!file.Read(reinterpret_cast<BYTE*>(&info) + 4, 36)) return refuse("a short info header");
  } else {
    return refuse("an info header of an unknown size");
  }
  info.biSize = 40;
  const int bits = info.biBitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return refuse("no bit count");
  const uint64_t most = bits <= 8 ? (1ull << bits) : 256;
  const uint64_t colours = info.biClrUsed != 0 && !core ? info.biClrUsed : (bits <= 8 ? most : 0);
  if (colours > most) return refuse("more colours than the bit count holds");
  const int64_t width = info.biWidth;
  const int64_t height = std::llabs(static_cast<int64_t>(info.biHeight));
  if (width <= 0 || height == 0 || width * height > CBitmap::kMaxPixels) return refuse("no usable picture size");
  const bool uncompressed = info.biCompression == BI_RGB || info.biCompression == BI_BITFIELDS;
  const uint64_t computed = static_cast<uint64_t>((bits * width + 31) / 32 * 4 * height);
  // Compressed rows have no fixed length, so there a size given by the file is used; for
  // uncompressed ones the computed size wins whatever the file says.
  const uint64_t imageSize = uncompressed || info.biSizeImage == 0 ? computed : info.biSizeImage;
  // Checked before the block is allocated, as its size follows from these numbers. 14 is the size
  // of the file header.
  if (static_cast<uint64_t>(fileHeader.bfOffBits) + imageSize > fileSize ||
      14 + static_cast<uint64_t>(headerSize) + colours * (core ? 3 : 4) > fileSize) {
    return refuse("the picture runs past the end of the file");
  }
  info.biSizeImage = static_cast<DWORD>(imageSize);
  // The real count goes into the header even if the file said 0, so a reader finds the pixels at
  // 40 + 4 * biClrUsed.
  info.biClrUsed = static_cast<DWORD>(colours);
  if (core) info.biClrImportant = static_cast<DWORD>(colours);
  std::vector<BYTE> block(40 + colours * 4 + imageSize, 0);
  std::memcpy(block.data(), &info, 40);
  const int keep = std::clamp(density, 0, 100);
  auto lighten = [keep](BYTE c) { return static_cast<BYTE>(c + (255 - c) * (100 - keep) / 100); };
  // The weights add up to 256, so greys and white keep their value; pure red gives 255 * 85 >> 8 =
  // 84.
  auto greyOf = [](BYTE b, BYTE g, BYTE r) { return static_cast<BYTE>(((b + r) * 85 + g * 86) >> 8); };
  // Changing the table recolours the indexed pixels, which are themselves left alone below.
  for (uint64_t i = 0; i < colours; ++i) {
    BYTE entry[4] = {};
    if (!file.Read(entry, core ? 3 : 4)) return refuse("a short colour table");
    entry[3] = 0;
    if (grey && !(entry[0] == entry[1] && entry[1] == entry[2])) entry[0] = entry[1] = entry[2] = greyOf(entry[0], entry[1], entry[2]);
    for (int k = 0; k < 3; ++k) entry[k] = lighten(entry[k]);
    std::memcpy(block.data() + 40 + i * 4, entry, 4);
  }
  // With offset 0 the pixels are read from right behind the colour table, where the file position
  // already is.
  if (fileHeader.bfOffBits != 0 &&
      SetFilePointer(file.Handle(), static_cast<LONG>(fileHeader.bfOffBits), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
    return refuse("the pixels cannot be reached");
  }
  BYTE* pixels = block.data() + 40 + colours * 4;
  for (uint64_t at = 0; at < imageSize; at += 32768) {
    const DWORD chunk = static_cast<DWORD>(std::min<uint64_t>(32768, imageSize - at));
    if (!file.Read(pixels + at, chunk)) return refuse("short pixel data");
  }
  // Only uncompressed 24-bit rows are walked pixel by pixel.
  if (colours == 0 && bits == 24 && uncompressed) {
    // Pictures of 16 or 32 bits and compressed ones do not get here, so grey and density leave
    // their pixel data unchanged. The stride steps over the padding at the row end.
    const size_t stride = static_cast<size_t>((width * 3 + 3) / 4 * 4);
    for (int64_t row = 0; row < height; ++row) {
      BYTE* p = pixels + static_cast<size_t>(row) * stride;
      for (int64_t x = 0; x < width; ++x, p += 3) {
        if (keep != 100) {
          for (int k = 0; k < 3; ++k) p[k] = lighten(p[k]);
        }
        if (grey) p[0] = p[1] = p[2] = greyOf(p[0], p[1], p[2]);
      }
    }
  }
  return block;
}

// ---- Drawing with the graphics context ---------------------------------------------------

bool CGraphics::DrawPath(const CBrush& brush, const CPath& path) {
  FillDesc fill;
  brush.GetFillDesc(&fill);
  // Must come before the driver call, which reads the mapped points from work_.
  ToDevice(path.points);
  return driver_ != nullptr && driver_->FillPath(block_, work_, &fill);
}

bool CGraphics::StrokePath(const CPen& pen, const CPath& path) {
  ToDevice(path.points);
  // A pen of kind 1 strokes with its hatch, any other kind with the plain colour.
  FillDesc fill{pen.kind == 1 ? 1 : 0, pen.color, pen.kind == 1 ? pen.hatch : -1};
  const PenDesc desc{0, pen.width};
  return driver_ != nullptr && driver_->StrokePath(block_, work_, &fill, &desc);
}

bool CGraphics::DrawBitmap(const CBitmap& bitmap, const RECT& rect) {
  if (!bitmap.IsLoaded()) return false;
  // The two corners go through the same mapping as a path, as a move (6) and a line (2).
  ToDevice({{rect.left, rect.top, 6}, {rect.right, rect.bottom, 2}});
  const RECT destination{work_[0].x, work_[0].y, work_[1].x, work_[1].y};
  return driver_ != nullptr && driver_->DrawImage(block_, destination, bitmap.Image(), SRCCOPY);
}

}  // namespace Kzpf
