// Whether what is drawn on a page is really coloured: a page in automatic
// colour mode becomes a colour page at its first colour that is not gray.
// The result of the last test stays in the job's colour state word, from
// which the conversions learn whether the colours at hand are gray.
#include <algorithm>

#include "Colour.h"

namespace kzr {
namespace {

// The data kinds that can be tested: direct RGB of 24 bits, indexed with an
// RGB palette of 1, 4 or 8 bits (the codes of the image writers).
constexpr uint8_t kTrueColourData = 4, kIndexedData = 11;
constexpr int kExact = 1, kTolerant = 2;

bool Gray(const uint8_t* p, int mode) {
  return mode == kExact ? (p[0] == p[1] && p[1] == p[2]) : IsNearGray(p[0], p[1], p[2]) != 0;
}

bool PageOpen(const RendererContext* context) {
  return (context->jobState & (kJobStarted | kJobBegun | kSideOpen)) == (kJobStarted | kJobBegun | kSideOpen);
}

int Scan(const uint8_t* pixels, uint32_t width, uint32_t height, const uint8_t* palette, uint32_t count,
         uint8_t kind, uint32_t bits, int mode) {
  if (kind == kTrueColourData && bits == 24) return ScanTrueColour(pixels, width, height, mode);
  if (kind == kIndexedData && (bits == 1 || bits == 4 || bits == 8) && palette != nullptr)
    return ScanIndexedColour(pixels, width, height, palette, count, bits, mode);
  return 4;
}

}  // namespace

int IsNearGray(uint8_t c0, uint8_t c1, uint8_t c2) {
  if (c0 == c1 && c1 == c2) return 1;
  const double avg = (c0 + c1 + c2) / 3.0;
  static constexpr int kTolerance[4] = {5, 5, 5, 2};
  const int t = kTolerance[std::min(3, static_cast<int>(avg) / 64)];
  const int lo = std::min({c0, c1, c2}), hi = std::max({c0, c1, c2});
  return lo >= avg - t && hi <= avg + t ? 1 : 0;
}

int ScanTrueColour(const uint8_t* pixels, uint32_t width, uint32_t height, int mode) {
  if (mode != kExact && mode != kTolerant) return 4;
  const uint64_t n = static_cast<uint64_t>(width) * height;
  for (uint64_t i = 0; i < n; ++i)
    if (!Gray(pixels + 3 * i, mode)) return 1;
  return mode == kExact ? 2 : 3;
}

int ScanIndexedColour(const uint8_t* pixels, uint32_t width, uint32_t height, const uint8_t* palette, uint32_t count,
                      uint32_t bits, int mode) {
  if ((mode != kExact && mode != kTolerant) || (bits != 1 && bits != 4 && bits != 8) || palette == nullptr) return 4;
  const int allGray = mode == kExact ? 2 : 3;
  bool paletteGray = true;
  for (uint32_t i = 0; i < count && paletteGray; ++i) paletteGray = Gray(palette + 3 * i, mode);
  if (paletteGray) return allGray;
  const uint32_t rowBytes = (width * bits + 7) / 8;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t byte = pixels[y * rowBytes + x * bits / 8];
      const uint32_t index = bits == 8 ? byte : (bits == 4 ? ((x & 1) ? byte & 0xF : byte >> 4) : (byte >> (7 - x % 8)) & 1);
      if (index < count && !Gray(palette + 3 * index, mode)) return 1;
    }
  return allGray;
}

bool ColourContentLooksAtPixels(const RendererContext* context) {
  return context != nullptr && context->jobColourState != nullptr && PageOpen(context) && context->pageColourCode == 0;
}

int CheckColourContent(RendererContext* context, const uint8_t* pixels, uint32_t width, uint32_t height,
                       const uint8_t* palette, uint32_t count, uint8_t kind, uint32_t bits) {
  if (context == nullptr || context->jobColourState == nullptr) return -1;
  int result = 4;
  if (pixels != nullptr && ColourContentLooksAtPixels(context)) {
    // An automatic colour job forgives colours that are nearly gray.
    const int mode = context->jobSettings.evaluated.automaticColour ? kTolerant : kExact;
    result = Scan(pixels, width, height, palette, count, kind, bits, mode);
    *context->jobColourState = static_cast<uint32_t>(result);
    if (result == 1) context->pageColourCode = 2;
    return result == 4 ? -1 : 0;
  }
  *context->jobColourState = static_cast<uint32_t>(result);
  return pixels == nullptr ? -1 : 0;
}

int UpdatePageColour(RendererContext* context, const uint8_t* pixels, uint32_t width, uint32_t height,
                     const uint8_t* palette, uint32_t count, uint8_t kind, uint32_t bits) {
  if (context == nullptr || context->jobColourState == nullptr) return -1;
  if (context->pageColourState == 2) return 1;
  if (pixels == nullptr) return -1;
  const bool open = PageOpen(context);
  const int mode = open && context->jobSettings.evaluated.automaticColour ? kTolerant : kExact;
  const int result = Scan(pixels, width, height, palette, count, kind, bits, mode);
  if (result == 4) return -1;
  if (result == 1 && open) {
    context->pageColourState = 2;
    context->pageColourCode = 2;
  }
  return result;
}

}  // namespace kzr
