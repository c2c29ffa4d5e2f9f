// PNG files through libpng.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "raster/raster.h"

namespace qvplat::raster {

bool WritePng(const Surface& s, const std::string& path, bool alpha) {
  if (!s.Valid()) return false;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info;
  std::vector<uint8_t> row(static_cast<size_t>(s.width) * 4);
  if (ok && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(s.width), static_cast<png_uint_32>(s.height), 8,
                 alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < s.height; ++y) {
      const uint32_t* src = s.Row(y);
      uint8_t* out = row.data();
      for (int x = 0; x < s.width; ++x) {
        const uint32_t p = src[x];
        *out++ = static_cast<uint8_t>(p >> 16);
        *out++ = static_cast<uint8_t>(p >> 8);
        *out++ = static_cast<uint8_t>(p);
        if (alpha) *out++ = static_cast<uint8_t>(p >> 24);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
  } else {
    ok = false;
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  return std::fclose(file) == 0 && ok;
}

namespace {
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at;
};
void ReadBytes(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  if (n > r->size - r->at) png_error(png, "cut short");
  std::memcpy(out, r->data + r->at, n);
  r->at += n;
}
}  // namespace

bool ReadPng(const uint8_t* data, size_t size, Image* out) {
  if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
    return false;
  }
  Reader reader{data, size, 0};
  std::vector<uint8_t> pixels;
  std::vector<png_bytep> rows;  // outside the jump's reach, so nothing leaks on a damaged file
  bool ok = false;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &reader, ReadBytes);
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (w == 0 || h == 0 || w > 16384 || h > 16384) png_error(png, "size");
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_read_update_info(png, info);
    pixels.resize(static_cast<size_t>(w) * h * 4);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = pixels.data() + static_cast<size_t>(y) * w * 4;
    png_read_image(png, rows.data());
    *out = Image(static_cast<int>(w), static_cast<int>(h));
    auto& d = out->data();
    for (size_t i = 0; i < d.size(); ++i) {
      const uint8_t* p = pixels.data() + i * 4;
      const uint32_t a = p[3];
      auto pm = [&](uint32_t c) { return (c * a + 127) / 255; };
      d[i] = pm(p[0]) | (pm(p[1]) << 8) | (pm(p[2]) << 16) | (a << 24);
    }
    ok = true;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return ok;
}

}  // namespace qvplat::raster
