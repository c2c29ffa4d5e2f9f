// DIB sections, GetDIBits/SetDIBits and DIB colour tables over one codec of
// the DIB row layouts; bitmaps describe themselves here for GetObjectW.
#include <algorithm>
#include <cstring>

#include "gdi/dib.h"
#include "gdi/gdi.h"

using namespace qvplat;
using namespace qvplat::gdi;

namespace {

constexpr int kMaxDimension = 32767;

int ShiftOf(uint32_t mask) {
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  return shift;
}

// One channel of a masked pixel scaled to 8 bits, and an 8-bit channel into
// a mask (both rounded, so that every value of the mask comes back as it was).
uint32_t Expand(uint32_t value, uint32_t mask) {
  if (!mask) return 0;
  const int shift = ShiftOf(mask);
  const uint32_t max = mask >> shift;
  return static_cast<uint32_t>((uint64_t{(value & mask) >> shift} * 255 + max / 2) / max);
}
uint32_t Compress(uint32_t channel, uint32_t mask) {
  if (!mask) return 0;
  const int shift = ShiftOf(mask);
  const uint32_t max = mask >> shift;
  return static_cast<uint32_t>((uint64_t{channel} * max + 127) / 255) << shift;
}

bool Contiguous(uint32_t mask) {
  if (!mask) return false;
  const uint32_t m = mask >> ShiftOf(mask);
  return (m & (m + 1)) == 0;
}

uint32_t Get32(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

uint32_t Distance(uint32_t a, uint32_t b) {
  auto d = [&](int shift) {
    const int x = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    return static_cast<uint32_t>(x * x);
  };
  return d(0) + d(8) + d(16);
}

// The colours GDI gives a colour table it makes itself (GetDIBits of a
// bitmap that has none of that depth).
std::vector<uint32_t> DefaultColors(int bits) {
  if (bits == 1) return {0x000000, 0xFFFFFF};
  if (bits == 4)
    return {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
            0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  return HalftoneColors();
}

// Rows of `format` at `bits` into top-first 32-bit pixels.
void DecodeRows(const DibFormat& f, const uint8_t* bits, uint32_t* out) {
  for (int y = 0; y < f.height; ++y) {
    const uint8_t* row = bits + f.RowOffset(y);
    uint32_t* dst = out + static_cast<size_t>(y) * f.width;
    for (int x = 0; x < f.width; ++x) dst[x] = f.Read(row, x);
  }
}

void Pull(GdiBitmap& b) {
  DibStore& s = *b.store;
  DecodeRows(s.format, s.bytes.data(), b.pixels.data());
  s.snapshot = b.pixels;
}

// Writes back what GDI changed since the bitmap was read.
void Push(GdiBitmap& b) {
  DibStore& s = *b.store;
  const DibFormat& f = s.format;
  for (int y = 0; y < f.height; ++y) {
    uint8_t* row = s.bytes.data() + f.RowOffset(y);
    const size_t at = static_cast<size_t>(y) * f.width;
    for (int x = 0; x < f.width; ++x)
      if (b.pixels[at + x] != s.snapshot[at + x]) {
        f.Write(row, x, b.pixels[at + x]);
        s.snapshot[at + x] = b.pixels[at + x];
      }
  }
}

HBITMAP RegisterBitmap(std::shared_ptr<GdiBitmap> b) { return reinterpret_cast<HBITMAP>(RegisterHandle(std::move(b))); }

std::shared_ptr<GdiBitmap> NewDibSection(DibFormat format) {
  auto b = std::make_shared<GdiBitmap>();
  b->width = format.width;
  b->height = format.height;
  b->dibSection = true;
  b->bitsPerPixel = format.bits;
  b->store = std::make_shared<DibStore>();
  b->pixels.assign(static_cast<size_t>(b->width) * b->height, 0);
  if (format.Native()) {
    b->bottomUp = format.bottomUp;  // the program's rows are the pixels themselves
  } else {
    b->store->bytes.assign(format.ImageBytes(), 0);
    b->store->snapshot = b->pixels;
  }
  b->store->format = std::move(format);
  return b;
}

// The DIB section selected into a memory DC.
std::shared_ptr<GdiBitmap> SelectedDibSection(HDC hdc) {
  auto dc = ResolveDc(hdc);
  if (!dc || dc->kind != Dc::Kind::Memory) return nullptr;
  auto b = ResolveBitmap(dc->state.bitmap);
  return b && b->store ? b : nullptr;
}

}  // namespace

namespace qvplat::gdi {

bool DibFormat::Native() const {
  return bits == 32 && (!bitfields || (masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF));
}

uint32_t DibFormat::Read(const uint8_t* row, int x) const {
  const size_t i = static_cast<size_t>(x);
  auto table = [&](size_t index) { return index < colors.size() ? colors[index] : 0u; };
  auto masked = [&](uint32_t v) {
    return Expand(v, masks[2]) | (Expand(v, masks[1]) << 8) | (Expand(v, masks[0]) << 16);
  };
  switch (bits) {
    case 1: return table((row[i / 8] >> (7 - i % 8)) & 1);
    case 4: return table((row[i / 2] >> (i % 2 ? 0 : 4)) & 0xF);
    case 8: return table(row[i]);
    case 16: return masked(uint32_t{row[2 * i]} | (uint32_t{row[2 * i + 1]} << 8));
    case 24: return uint32_t{row[3 * i]} | (uint32_t{row[3 * i + 1]} << 8) | (uint32_t{row[3 * i + 2]} << 16);
    default: {
      const uint32_t v = Get32(row + 4 * i);
      return Native() ? v : masked(v);
    }
  }
}

void DibFormat::Write(uint8_t* row, int x, uint32_t pixel) const {
  const size_t i = static_cast<size_t>(x);
  if (bits <= 8) {
    const uint32_t rgb = pixel & 0xFFFFFF;
    if (rgb != lastPixel_) {
      uint32_t best = 0, bestDistance = 0xFFFFFFFFu;
      for (size_t k = 0; k < colors.size() && bestDistance; ++k)
        if (uint32_t dist = Distance(rgb, colors[k]); dist < bestDistance) best = static_cast<uint32_t>(k), bestDistance = dist;
      lastPixel_ = rgb;
      lastIndex_ = best;
    }
    const uint32_t index = lastIndex_;
    if (bits == 8) {
      row[i] = static_cast<uint8_t>(index);
    } else {
      const int perByte = 8 / bits, shift = (perByte - 1 - static_cast<int>(i % perByte)) * bits;
      const uint8_t mask = static_cast<uint8_t>(((1u << bits) - 1) << shift);
      uint8_t& byte = row[i / perByte];
      byte = static_cast<uint8_t>((byte & ~mask) | ((index << shift) & mask));
    }
    return;
  }
  auto masked = [&] {
    return Compress((pixel >> 16) & 0xFF, masks[0]) | Compress((pixel >> 8) & 0xFF, masks[1]) |
           Compress(pixel & 0xFF, masks[2]);
  };
  switch (bits) {
    case 16: {
      const uint32_t v = masked();
      row[2 * i] = static_cast<uint8_t>(v);
      row[2 * i + 1] = static_cast<uint8_t>(v >> 8);
      return;
    }
    case 24:
      row[3 * i] = static_cast<uint8_t>(pixel);
      row[3 * i + 1] = static_cast<uint8_t>(pixel >> 8);
      row[3 * i + 2] = static_cast<uint8_t>(pixel >> 16);
      return;
    default: {
      const uint32_t v = Native() ? pixel : masked();
      std::memcpy(row + 4 * i, &v, 4);
    }
  }
}

std::optional<DibFormat> ParseDibInfo(const BITMAPINFO* bmi, UINT usage, const Dc* dc) {
  auto fail = [] {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  };
  if (!bmi || (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS)) return fail();
  const BITMAPINFOHEADER& h = bmi->bmiHeader;
  // BITMAPINFOHEADER and its V2 to V5 successors; the core header has other fields.
  if (h.biSize != 40 && h.biSize != 52 && h.biSize != 56 && h.biSize != 108 && h.biSize != 124) return fail();
  if (h.biWidth <= 0 || h.biWidth > kMaxDimension || h.biHeight == 0 || h.biHeight > kMaxDimension ||
      h.biHeight < -kMaxDimension || h.biPlanes != 1)
    return fail();
  DibFormat f;
  f.width = h.biWidth;
  f.height = std::abs(h.biHeight);
  f.bottomUp = h.biHeight > 0;
  f.bits = h.biBitCount;
  if (f.bits != 1 && f.bits != 4 && f.bits != 8 && f.bits != 16 && f.bits != 24 && f.bits != 32) return fail();
  const auto* tail = reinterpret_cast<const uint8_t*>(bmi) + h.biSize;
  if (h.biCompression == BI_BITFIELDS) {
    if (f.bits != 16 && f.bits != 32) return fail();
    // A 40-byte header is followed by the three masks; the longer ones hold them.
    const auto* m = h.biSize == 40 ? tail : reinterpret_cast<const uint8_t*>(bmi) + 40;
    for (int i = 0; i < 3; ++i) f.masks[i] = Get32(m + 4 * i);
    const uint32_t room = f.bits == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    for (int i = 0; i < 3; ++i)
      if (!Contiguous(f.masks[i]) || (f.masks[i] & ~room)) return fail();
    if ((f.masks[0] & f.masks[1]) || (f.masks[0] & f.masks[2]) || (f.masks[1] & f.masks[2])) return fail();
    f.bitfields = true;
  } else if (h.biCompression == BI_RGB) {
    if (f.bits == 16) f.masks[0] = 0x7C00, f.masks[1] = 0x03E0, f.masks[2] = 0x001F;
    if (f.bits == 32) f.masks[0] = 0xFF0000, f.masks[1] = 0xFF00, f.masks[2] = 0xFF;
  } else {
    return fail();  // RLE, JPEG and PNG images are not DIB rows
  }
  if (f.bits <= 8) {
    const uint32_t depthColors = 1u << f.bits;
    if (h.biClrUsed > depthColors) return fail();
    const size_t count = h.biClrUsed ? h.biClrUsed : depthColors;
    const uint8_t* table = tail;  // the table follows whatever header there is
    if (usage == DIB_PAL_COLORS) {
      const std::vector<uint32_t> palette = SelectedPaletteColors(dc);
      for (size_t i = 0; i < count; ++i) {
        uint16_t index;
        std::memcpy(&index, table + 2 * i, 2);
        f.colors.push_back(index < palette.size() ? palette[index] : 0u);
      }
    } else {
      for (size_t i = 0; i < count; ++i) f.colors.push_back(Get32(table + 4 * i) & 0xFFFFFF);
    }
  }
  return f;
}

std::shared_ptr<void> HoldDib(const std::shared_ptr<GdiBitmap>& b) {
  if (!b || !b->store || b->store->format.Native()) return nullptr;
  {
    std::lock_guard guard(b->store->lock);
    if (b->store->holders++ == 0) Pull(*b);
  }
  return std::shared_ptr<void>(b.get(), [b](void*) {
    std::lock_guard guard(b->store->lock);
    if (--b->store->holders == 0) Push(*b);
  });
}

std::shared_ptr<GdiBitmap> DibSectionFromPacked(const uint8_t* data, size_t size) {
  if (!data || size < sizeof(BITMAPINFOHEADER)) return nullptr;
  BITMAPINFOHEADER h;  // a file's header sits at an odd offset: read it by bytes
  std::memcpy(&h, data, sizeof h);
  // Only what the header claims may be read: the masks and table must be in the data.
  if (h.biSize > size) return nullptr;
  // Masks after a 40-byte header, then the colour table: the colours of 1 to
  // 8 bits, or the optional table of a deeper picture, which its rows follow.
  size_t tableBytes = h.biCompression == BI_BITFIELDS && h.biSize == 40 ? 12 : 0;
  if (h.biBitCount <= 8 && h.biBitCount > 0)
    tableBytes += 4 * static_cast<size_t>(h.biClrUsed ? std::min<DWORD>(h.biClrUsed, 256) : 1u << h.biBitCount);
  else if (h.biClrUsed <= 65536)
    tableBytes += 4 * static_cast<size_t>(h.biClrUsed);
  else
    return nullptr;
  if (h.biSize + tableBytes > size) return nullptr;
  std::vector<uint32_t> info((h.biSize + tableBytes + 3) / 4);
  std::memcpy(info.data(), data, h.biSize + tableBytes);
  const DWORD error = GetLastError();
  auto format = ParseDibInfo(reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, nullptr);
  SetLastError(error);
  if (!format) return nullptr;
  const size_t offset = h.biSize + tableBytes;
  if (offset + format->ImageBytes() > size) return nullptr;
  auto b = NewDibSection(*format);
  if (format->Native()) {
    std::vector<uint32_t> top(b->pixels.size());
    DecodeRows(*format, data + offset, top.data());
    raster::Surface v = b->View();
    for (int y = 0; y < v.height; ++y) std::memcpy(v.Row(y), &top[static_cast<size_t>(y) * v.width], v.width * 4u);
  } else {
    std::memcpy(b->store->bytes.data(), data + offset, format->ImageBytes());
  }
  return b;
}

}  // namespace qvplat::gdi

int GdiBitmap::Describe(int size, void* out) const {
  const int full = dibSection && size >= static_cast<int>(sizeof(DIBSECTION)) ? sizeof(DIBSECTION) : sizeof(BITMAP);
  if (!out) return dibSection ? sizeof(DIBSECTION) : sizeof(BITMAP);
  if (size < static_cast<int>(sizeof(BITMAP))) return 0;
  DIBSECTION d{};
  BITMAP& b = d.dsBm;
  b.bmType = 0;
  b.bmWidth = width;
  b.bmHeight = height;
  b.bmPlanes = 1;
  b.bmBitsPixel = static_cast<WORD>(bitsPerPixel);
  b.bmWidthBytes = bitsPerPixel == 1 ? ((width + 15) / 16) * 2 : width * 4;
  if (store) {
    const DibFormat& f = store->format;
    b.bmWidthBytes = static_cast<LONG>(f.Stride());
    b.bmBits = f.Native() ? static_cast<void*>(const_cast<uint32_t*>(pixels.data()))
                         : static_cast<void*>(const_cast<uint8_t*>(store->bytes.data()));
    d.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
    d.dsBmih.biWidth = width;
    d.dsBmih.biHeight = f.bottomUp ? height : -height;
    d.dsBmih.biPlanes = 1;
    d.dsBmih.biBitCount = static_cast<WORD>(f.bits);
    d.dsBmih.biCompression = f.bitfields ? BI_BITFIELDS : BI_RGB;
    d.dsBmih.biSizeImage = static_cast<DWORD>(f.ImageBytes());
    d.dsBmih.biClrUsed = static_cast<DWORD>(f.colors.size());
    if (f.bitfields) std::copy(f.masks, f.masks + 3, d.dsBitfields);
  } else if (dibSection) {
    b.bmBits = const_cast<uint32_t*>(pixels.data());
    d.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
    d.dsBmih.biWidth = width;
    d.dsBmih.biHeight = bottomUp ? height : -height;
    d.dsBmih.biPlanes = 1;
    d.dsBmih.biBitCount = 32;
    d.dsBmih.biCompression = BI_RGB;
    d.dsBmih.biSizeImage = static_cast<DWORD>(width) * height * 4;
  }
  std::memcpy(out, &d, full);
  return full;
}

extern "C" {

HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* bmi, UINT usage, void** bits, HANDLE section, DWORD) {
  if (bits) *bits = nullptr;
  if (section) {
    SetLastError(ERROR_NOT_SUPPORTED);  // file-mapped pixels are not offered
    return nullptr;
  }
  auto dc = hdc ? ResolveDc(hdc) : nullptr;
  if (usage == DIB_PAL_COLORS && !dc) {
    SetLastError(ERROR_INVALID_HANDLE);  // the colours are the DC's palette's
    return nullptr;
  }
  auto format = ParseDibInfo(bmi, usage, dc.get());
  if (!format) return nullptr;
  auto b = NewDibSection(std::move(*format));
  if (bits) *bits = b->store->format.Native() ? static_cast<void*>(b->pixels.data()) : b->store->bytes.data();
  return RegisterBitmap(b);
}

int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT lines, LPVOID out, LPBITMAPINFO bmi, UINT usage) {
  auto b = ResolveBitmap(hbm);
  if (!ResolveDc(hdc) || !b || !bmi || usage != DIB_RGB_COLORS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  BITMAPINFOHEADER& h = bmi->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!out && h.biBitCount == 0) {  // the caller asks for the bitmap's own format
    const DibFormat* own = b->store ? &b->store->format : nullptr;
    h.biWidth = b->width;
    h.biHeight = own && !own->bottomUp ? -b->height : b->height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(own ? own->bits : 32);
    h.biCompression = own && own->bitfields ? BI_BITFIELDS : BI_RGB;
    h.biSizeImage = static_cast<DWORD>(own ? own->ImageBytes() : static_cast<size_t>(b->width) * b->height * 4);
    h.biClrUsed = own ? static_cast<DWORD>(own->colors.size()) : 0;
    return static_cast<int>(b->height);
  }
  // A colour table of 1 to 8 bits is GDI's answer: the bitmap's own where it
  // has one of that depth, else the standard colours of the depth.
  if (h.biBitCount <= 8 && h.biBitCount > 0 && h.biCompression == BI_RGB) {
    std::vector<uint32_t> table;
    if (b->store && b->store->format.bits == h.biBitCount) table = b->store->format.colors;
    if (table.empty()) table = DefaultColors(h.biBitCount);
    table.resize(std::min<size_t>(table.size(), size_t{1} << h.biBitCount));
    for (size_t i = 0; i < table.size(); ++i) std::memcpy(&bmi->bmiColors[i], &table[i], 4);
    h.biClrUsed = h.biClrUsed ? static_cast<DWORD>(table.size()) : 0;
  }
  auto format = ParseDibInfo(bmi, DIB_RGB_COLORS, nullptr);
  if (!format) return 0;
  h.biSizeImage = static_cast<DWORD>(format->ImageBytes());
  if (!out) return static_cast<int>(b->height);
  if (format->width != b->width) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto hold = HoldDib(b);
  // The section's own layout is copied as it is, so that an index the
  // program wrote comes back even where two entries have one colour.
  const DibFormat* own = b->store && !b->store->format.Native() ? &b->store->format : nullptr;
  const bool same = own && own->bits == format->bits && own->colors == format->colors &&
                    std::equal(own->masks, own->masks + 3, format->masks);
  raster::Surface v = b->View();
  const size_t stride = format->Stride();
  int copied = 0;
  for (UINT i = 0; i < lines && start + i < static_cast<UINT>(format->height) && start + i < static_cast<UINT>(v.height);
       ++i) {
    const int dibRow = static_cast<int>(start + i);  // counted from the first row in memory
    const int y = format->bottomUp ? v.height - 1 - dibRow : dibRow;
    uint8_t* row = static_cast<uint8_t*>(out) + stride * i;
    if (same) {
      std::memcpy(row, b->store->bytes.data() + own->RowOffset(y), stride);
    } else {
      const uint32_t* src = v.Row(y);
      for (int x = 0; x < v.width; ++x) format->Write(row, x, src[x]);
    }
    ++copied;
  }
  return copied;
}

int WINAPI SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT lines, const void* bits, const BITMAPINFO* bmi,
                     UINT usage) {
  auto b = ResolveBitmap(hbm);
  auto dc = hdc ? ResolveDc(hdc) : nullptr;
  if (!b || !bits) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto format = ParseDibInfo(bmi, usage, dc.get());
  if (!format) return 0;
  auto hold = HoldDib(b);
  raster::Surface v = b->View();
  const auto* p = static_cast<const uint8_t*>(bits);
  int copied = 0;
  for (UINT i = 0; i < lines; ++i) {
    const int dibRow = static_cast<int>(start + i);  // counted from the DIB's first row in memory
    if (dibRow >= format->height) break;
    const int dstY = format->bottomUp ? v.height - 1 - dibRow : dibRow;
    if (dstY < 0 || dstY >= v.height) continue;
    // The rows given start at scan line `start`.
    const uint8_t* row = p + format->Stride() * i;
    for (int x = 0; x < std::min<int>(v.width, format->width); ++x) v.Row(dstY)[x] = format->Read(row, x);
    ++copied;
  }
  return copied;
}

HBITMAP WINAPI CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                              const BITMAPINFO* bmi, UINT usage) {
  if (header == nullptr || header->biWidth < 0 || header->biHeight == INT32_MIN) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const int height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  HBITMAP bitmap = CreateCompatibleBitmap(hdc, header->biWidth, height);
  if (bitmap == nullptr || !(init & CBM_INIT) || bits == nullptr) return bitmap;
  // Every row of the picture, or none: a picture whose layout cannot be read
  // leaves no half-made bitmap behind.
  if (SetDIBits(hdc, bitmap, 0, static_cast<UINT>(height), bits, bmi, usage) == 0) {
    const DWORD error = GetLastError();
    DeleteObject(bitmap);
    SetLastError(error ? error : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return bitmap;
}

UINT WINAPI GetDIBColorTable(HDC hdc, UINT first, UINT count, RGBQUAD* out) {
  auto b = SelectedDibSection(hdc);
  if (!b || !out) return 0;
  const auto& colors = b->store->format.colors;
  UINT n = 0;
  for (; n < count && first + n < colors.size(); ++n) std::memcpy(&out[n], &colors[first + n], 4);
  return n;
}

UINT WINAPI SetDIBColorTable(HDC hdc, UINT first, UINT count, const RGBQUAD* in) {
  auto b = SelectedDibSection(hdc);
  if (!b || !in) return 0;
  std::lock_guard guard(b->store->lock);
  auto& colors = b->store->format.colors;
  UINT n = 0;
  for (; n < count && first + n < colors.size(); ++n) colors[first + n] = Get32(&in[n]) & 0xFFFFFF;
  b->store->format.ForgetNearest();
  return n;
}

}  // extern "C"
