/*
 * Turns bitmap sources into PCL XL images on the page. OutputImage leads the main path: it reads
 * the source window into plain rows, applying colour translation, mirroring and reduction, then
 * either holds the image back for the batch or converts its colours, turns it where the page asks
 * for that, and sends it as JPEG or as raster blocks. Masks take a shorter path with a fixed black
 * and white palette. The compression mode, the JPEG scratch file and the buffer for turned images
 * hang on the context from image to image, and ReleaseImageOutputState frees them.
 */
#include "ImageOutput.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "Clip.h"
#include "DeviceParams.h"
#include "DllLocks.h"
#include "GraphicsState.h"
#include "ImageBatch.h"
#include "PclXl.h"

namespace kzr {

// ---- Per-document state --------------------------------------------------------------------------

int CreateImageOutputState(RendererContext* context, int compression) {
  // Drops the state of an earlier call first, so a repeated call does not leak it.
  ReleaseImageOutputState(context);
  auto* state = static_cast<ImageOutputState*>(std::calloc(1, sizeof(ImageOutputState)));
  if (state == nullptr) return -2;
  TempSpoolFileInit(&state->jpegScratch, 0, context->channel != nullptr ? context->channel->messageModule : nullptr);
  // Setting 0 gives mode 1, raw rows; 2 gives mode 4, where JPEG is tried first; any other gives
  // mode 7, delta row or PackBits by image kind.
  state->compressionMode = compression == 0 ? 1 : (compression == 2 ? 4 : 7);
  // Attached before the queue is made, so that the failure path below can release it through the
  // context.
  context->imageOutput = state;
  if (CreateImageQueue(context) != 0) {
    ReleaseImageOutputState(context);
    return -2;
  }
  // The job's colour processing; a profile the user would not print
  // without fails the document's start.
  return SetUpColourRecord(context) == 0 ? 0 : -1;
}

void ReleaseImageOutputState(RendererContext* context) {
  ReleaseImageQueue(context);
  ReleaseColourRecord(context);
  if (context->imageOutput != nullptr && context->imageOutput->jpegScratch.name[0] != 0)
    TempSpoolFileDelete(&context->imageOutput->jpegScratch);
  std::free(context->imageOutput);
  context->imageOutput = nullptr;
  if (context->imageRotation != nullptr) {
    // The record is RotateImage's Buffer: a 32-bit size, padded to pointer size, then the data
    // pointer. That puts the pointer at offset sizeof(void*) on 32-bit and 64-bit builds; a change
    // to Buffer must be matched here.
    std::free(*reinterpret_cast<void**>(static_cast<BYTE*>(context->imageRotation) + sizeof(void*)));
    std::free(context->imageRotation);
    context->imageRotation = nullptr;
  }
}

// ---- Reduction ----------------------------------------------------------------------------------------

int ComputeReducedSize(uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh, uint16_t* tw, uint16_t* th,
                       const Reducer* r) {
  if (tw == nullptr || th == nullptr || r == nullptr || !r->active || sw == 0 || sh == 0 || dw == 0 || dh == 0 ||
      r->resolutionX == 0 || r->resolutionY == 0 || r->limit == 0)
    return 0;
  // Scales the destination extent to the limit resolution: 3000 source pixels on 1200 dots at 600
  // dpi with a limit of 300 give 600. A ratio above 14 is cut back, as InitReducer would refuse
  // it: 10000 pixels on 600 dots first give 300, then 10000 / 14 + 1 = 715. The final minimum
  // keeps an image from being enlarged.
  auto one = [](uint32_t source, uint32_t extent, uint32_t limit, uint32_t resolution) {
    uint32_t t = static_cast<uint32_t>(static_cast<uint64_t>(extent) * limit / resolution);
    if (t == 0) t = 1;
    if (source / t > 14) t = source / 14 + 1;
    return std::min(t, source);
  };
  *tw = static_cast<uint16_t>(one(sw, dw, r->limit, r->resolutionX));
  *th = static_cast<uint16_t>(one(sh, dh, r->limit, r->resolutionY));
  return 1;
}

// Splits n source pixels over m targets in units of 1/256 pixel; `s` is the pixel where a target
// starts and `b` / m the part of it already used. For n = 5 and m = 2, target 0 takes pixels 0 and
// 1 whole and half (128) of pixel 2, and target 1 takes the other half and pixels 3 and 4, so both
// weigh 640. The caller frees the table with std::free.
WeightEntry* BuildWeightTable(uint32_t n, uint32_t m) {
  if (n == 0 || m == 0) return nullptr;
  auto* table = static_cast<WeightEntry*>(std::calloc(m, sizeof(WeightEntry)));
  if (table == nullptr) return nullptr;
  uint32_t b = 0, s = 0;
  for (uint32_t i = 0; i < m; ++i) {
    table[i].first = static_cast<uint16_t>(s);
    table[i].firstWeight = static_cast<uint16_t>(256 - b * 256 / m);
    b += n;
    while (b >= m) {
      ++s;
      b -= m;
    }
  }
  for (uint32_t i = 0; i + 1 < m; ++i) {
    // The next target starts on a pixel boundary, so this one ends with the whole pixel before it.
    // With n = 4 and m = 2 target 0 is pixels 0 to 1.
    if (table[i + 1].firstWeight == 256) {
      table[i].last = static_cast<uint16_t>(table[i + 1].first - 1);
      table[i].lastWeight = 256;
    } else {
      table[i].last = table[i + 1].first;
      table[i].lastWeight = static_cast<uint16_t>(256 - table[i + 1].firstWeight);
    }
  }
  // The last target has no successor to take its end from; it runs to the end of the source.
  table[m - 1].last = static_cast<uint16_t>(n - 1);
  table[m - 1].lastWeight = 256;
  return table;
}

// Expects a zeroed Reducer: the row slots and the counters are used as they are found, and the
// release on failure frees the slots too. A ratio below 15 makes an output row touch at most 16
// source rows, which is what the `rows` array holds.
int InitReducer(Reducer* r, uint16_t sw, uint16_t sh, uint16_t tw, uint16_t th) {
  if (r == nullptr || sw == 0 || sh == 0 || tw == 0 || th == 0 || sw < tw || sh < th || sw / tw > 14 ||
      sh / th > 14)
    return 0;
  r->sourceWidth = sw, r->sourceHeight = sh, r->targetWidth = tw, r->targetHeight = th;
  r->weightsX = BuildWeightTable(sw, tw);
  r->weightsY = BuildWeightTable(sh, th);
  r->output = static_cast<uint8_t*>(std::calloc(tw, 3));
  if (r->weightsX == nullptr || r->weightsY == nullptr || r->output == nullptr) {
    ReleaseReducer(r);
    return 0;
  }
  r->active = 1;
  return 1;
}

namespace {
// The weight of source i in entry e.
uint32_t WeightOf(const WeightEntry& e, uint32_t i) {
  if (i == e.first) return e.firstWeight;
  if (i == e.last) return e.lastWeight;
  return 256;
}
}  // namespace

// Takes source rows from top to bottom and returns 0 while it is still collecting, -1 on failure,
// or the byte count of a finished row in `output`. When 5 rows become 2, the first two calls
// return 0, the third finishes row 0 from rows 0 to 2, and the fifth finishes row 1 from rows 2 to
// 4. `output` is overwritten by the next finished row.
int32_t FeedRow(Reducer* r, const uint8_t* row, uint32_t rowBytes) {
  if (r == nullptr || row == nullptr || r->outputRow >= r->targetHeight) return -1;
  if (r->buffered >= 16) return -1;
  const uint32_t sourceBytes = r->sourceWidth * 3u;
  uint8_t*& slot = r->rows[r->buffered];
  // Slots are allocated on first use and then reused until ReleaseReducer.
  if (slot == nullptr) slot = static_cast<uint8_t*>(std::calloc(sourceBytes, 1));
  if (slot == nullptr) return -1;
  std::memcpy(slot, row, std::min(rowBytes, sourceBytes));
  ++r->buffered;
  ++r->consumed;
  const WeightEntry& ey = r->weightsY[r->outputRow];
  if (r->consumed < static_cast<uint32_t>(ey.last) + 1) return 0;
  const uint32_t tw = r->targetWidth;
  // Across.
  for (uint32_t k = 0; k < r->buffered; ++k) {
    if (r->reduced[k] == nullptr) r->reduced[k] = static_cast<uint8_t*>(std::calloc(tw, 3));
    if (r->reduced[k] == nullptr) return -1;
    if (tw < r->sourceWidth) {
      for (uint32_t x = 0; x < tw; ++x) {
        const WeightEntry& ex = r->weightsX[x];
        for (int c = 0; c < 3; ++c) {
          uint32_t sum = 0, total = 0;
          for (uint32_t i = ex.first; i <= ex.last; ++i) {
            const uint32_t w = WeightOf(ex, i);
            sum += w * r->rows[k][i * 3 + c];
            total += w;
          }
          // Half the total is added so that the division rounds to the nearest level instead of
          // down.
          r->reduced[k][x * 3 + c] = static_cast<uint8_t>((sum + total / 2) / total);
        }
      }
    } else {
      std::memcpy(r->reduced[k], r->rows[k], tw * 3u);
    }
  }
  // Down: buffered row k is source row (ey.last + 1 - buffered + k).
  const uint32_t firstSource = ey.last + 1 - r->buffered;
  if (r->targetHeight < r->sourceHeight) {
    for (uint32_t x = 0; x < tw * 3u; ++x) {
      uint32_t sum = 0, total = 0;
      for (uint32_t k = 0; k < r->buffered; ++k) {
        const uint32_t i = firstSource + k;
        if (i < ey.first) continue;
        const uint32_t w = WeightOf(ey, i);
        sum += w * r->reduced[k][x];
        total += w;
      }
      r->output[x] = static_cast<uint8_t>(total ? (sum + total / 2) / total : 0);
    }
  } else {
    // Without a vertical reduction one source row makes one output row, so slot 0 is the result.
    std::memcpy(r->output, r->reduced[0], tw * 3u);
  }
  // A last row shared with the next output row stays buffered.
  if (ey.lastWeight != 256 && r->outputRow + 1 < r->targetHeight) {
    // Exchanging the pointers moves the shared row to slot 0 without copying its pixels. It then
    // counts as the first row of the next output row, with the remainder of its weight.
    std::swap(r->rows[0], r->rows[r->buffered - 1]);
    r->buffered = 1;
  } else {
    r->buffered = 0;
  }
  ++r->outputRow;
  return static_cast<int32_t>(tw * 3u);
}

// Frees what the Reducer holds, not the Reducer itself, and clears the pointers, so it can be
// called again or after a partial InitReducer.
void ReleaseReducer(Reducer* r) {
  if (r == nullptr) return;
  for (int i = 0; i < 16; ++i) {
    std::free(r->rows[i]);
    std::free(r->reduced[i]);
    r->rows[i] = r->reduced[i] = nullptr;
  }
  std::free(r->output);
  std::free(r->weightsX);
  std::free(r->weightsY);
  r->output = nullptr;
  r->weightsX = r->weightsY = nullptr;
  r->active = 0;
}

// Turns the image a quarter clockwise into a buffer kept on the context: the result is `height`
// pixels wide, `width` rows high and has no row padding. The caller must not free `*out`, and must
// copy it if it is needed after the next call, which reuses the buffer. Returns 0, or 1 with
// nothing turned.
int RotateImage(RendererContext* context, uint32_t width, uint32_t height, uint32_t rowBytes, uint32_t bits,
                const uint8_t* pixels, uint8_t** out) {
  if (context == nullptr || out == nullptr || pixels == nullptr) return 1;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return 1;
  const uint32_t b = bits / 8;
  const size_t need = static_cast<size_t>(width) * height * b;
  struct Buffer {
    uint32_t size;
    uint8_t* data;
  };
  auto* record = static_cast<Buffer*>(context->imageRotation);
  if (record == nullptr) {
    record = static_cast<Buffer*>(std::calloc(1, sizeof(Buffer)));
    if (record == nullptr) return 1;
    context->imageRotation = record;
  }
  // The buffer only grows. The old one is freed after the new one is there, so the record stays
  // valid when memory runs out.
  if (record->size < need) {
    auto* grown = static_cast<uint8_t*>(std::calloc(need, 1));
    if (grown == nullptr) return 1;
    std::free(record->data);
    record->data = grown;
    record->size = static_cast<uint32_t>(need);
  } else {
    std::memset(record->data, 0, record->size);
  }
  // Source pixel (x, y) goes to row x, column height - 1 - y. In an image 3 wide and 2 high, the
  // top left pixel lands at index 1 and the one below it at index 0.
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      std::memcpy(record->data + (static_cast<size_t>(x) * height + height - 1 - y) * b,
                  pixels + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) * b, b);
  *out = record->data;
  return 0;
}

// ---- Rows ------------------------------------------------------------------------------------------------

// The translation's table (its public field), or null.
const ULONG* TableOf(const XLATEOBJ* xlate) {
  return xlate != nullptr && (xlate->flXlate & XO_TABLE) && xlate->cEntries != 0 ? xlate->pulXlate : nullptr;
}

// Formats not listed, such as the run-length ones, give 0, which the callers take as a source they
// cannot read.
uint32_t BitsPerPixelOfFormat(ULONG format) {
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

// Judges the translation by what it does to the four byte masks. The result is a set of bits: 4
// means the colour bytes change places, 8 that they stay as they are, and 2 without either that
// pixels must be looked up. 0 means the value is used unchanged, except for 16-bit pixels, which
// PixelTranslation looks up regardless.
uint32_t ClassifyTranslation(XLATEOBJ* xlate, uint32_t bits) {
  if (xlate == nullptr || bits < 16) return 0;
  const ULONG a = XLATEOBJ_iXlate(xlate, 0x000000FF), b = XLATEOBJ_iXlate(xlate, 0x0000FF00),
              c = XLATEOBJ_iXlate(xlate, 0x00FF0000), d = XLATEOBJ_iXlate(xlate, 0xFF000000u);
  const bool same = a == 0xFF && b == 0xFF00 && c == 0xFF0000;
  if (bits == 24 && same && d == 0xFF000000u) return 0;
  if (a == 0xFF0000 && b == 0xFF00 && c == 0xFF && d == 0) return 2 | 4;
  if (bits == 32 && same && d == 0) return 2 | 8;
  return 2;
}

namespace {
uint8_t ReverseBits(uint8_t b) {
  static uint8_t table[256];
  // The entry for 255 is the last one the loop fills, so it tells whether the table has been
  // built. As an example, 0x03 maps to 0xC0.
  if (table[255] != 0xFF) {
    DllLockGuard guard(4);
    for (int i = 0; i < 256; ++i) {
      uint8_t r = 0;
      for (int k = 0; k < 8; ++k)
        if (i & (1 << k)) r |= static_cast<uint8_t>(0x80 >> k);
      table[i] = r;
    }
  }
  return table[b];
}

// Shifts a packed row by 1 to 7 bits and fills the end with zeros. Going from first to last byte
// works in place because the following byte is still unchanged when it is read.
void ShiftLeft(uint8_t* row, uint32_t bytes, uint32_t shift) {
  if (shift == 0) return;
  for (uint32_t i = 0; i < bytes; ++i)
    row[i] = static_cast<uint8_t>((row[i] << shift) | (i + 1 < bytes ? row[i + 1] >> (8 - shift) : 0));
}
}  // namespace

// Mirrors one row in place. For depths of 8 or less `rowBytes` must be the unpadded size of the
// row, since the whole range is reversed.
void MirrorRow(uint8_t* row, uint32_t width, uint32_t rowBytes, uint32_t depth) {
  if (row == nullptr || rowBytes == 0) return;
  if (depth == 24) {
    for (uint32_t i = 0, j = width - 1; i < j; ++i, --j)
      for (int c = 0; c < 3; ++c) std::swap(row[3 * i + c], row[3 * j + c]);
    return;
  }
  std::reverse(row, row + rowBytes);
  if (depth == 1) {
    for (uint32_t i = 0; i < rowBytes; ++i) row[i] = ReverseBits(row[i]);
    // After the reversal the unused bits of the last byte stand at the front. A width of 10 in 2
    // bytes has 6 of them, and the shift by (8 - 2) % 8 = 6 moves them out.
    ShiftLeft(row, rowBytes, (8 - width % 8) % 8);
  } else if (depth == 4) {
    for (uint32_t i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>((row[i] << 4) | (row[i] >> 4));
    // An odd width leaves one unused half byte, now at the front.
    if (width & 1) ShiftLeft(row, rowBytes, 4);
  }
}

namespace {

// The translation of 16-, 24- or 32-bit pixels, remembered: a table of
// every 16-bit value and a direct-mapped cache of recent 24- and 32-bit
// ones, so that the translation is asked once per colour of an image and
// not once per pixel (photos repeat their colours along a scanline).
class PixelTranslation {
 public:
  // One object serves one translation at one depth: the remembered colours are valid for that pair
  // alone.
  PixelTranslation(XLATEOBJ* xlate, uint32_t bits) : xlate_(xlate), bits_(bits), cls_(ClassifyTranslation(xlate, bits)) {
    // A trivial translation leaves the pixel's colour bytes as they are.
    if (bits == 32 && xlate != nullptr && (xlate->flXlate & XO_TRIVIAL)) cls_ = 2 | 8;
  }

  // One pixel as BGR bytes.
  void Translate(const uint8_t* p, uint8_t* out) {
    // Bits 8 and 4 are tested before any lookup because both come together with bit 2.
    if (cls_ & 8) {
      std::memcpy(out, p, 3);
      return;
    }
    if (cls_ & 4) {
      out[0] = p[2], out[1] = p[1], out[2] = p[0];
      return;
    }
    const uint32_t v = Translated(p);
    out[0] = static_cast<uint8_t>(v), out[1] = static_cast<uint8_t>(v >> 8), out[2] = static_cast<uint8_t>(v >> 16);
  }

  // A row of `width` pixels as BGR bytes, as Translate takes each: the
  // kind of translation is chosen once for the row, not for every pixel.
  void TranslateRow(const uint8_t* p, uint32_t width, uint8_t* out) {
    const uint32_t step = bits_ / 8;
    if (cls_ & 8) {
      for (uint32_t x = 0; x < width; ++x, p += step, out += 3) out[0] = p[0], out[1] = p[1], out[2] = p[2];
    } else if (cls_ & 4) {
      for (uint32_t x = 0; x < width; ++x, p += step, out += 3) out[0] = p[2], out[1] = p[1], out[2] = p[0];
    } else {
      for (uint32_t x = 0; x < width; ++x, p += step, out += 3) {
        const uint32_t v = Translated(p);
        out[0] = static_cast<uint8_t>(v), out[1] = static_cast<uint8_t>(v >> 8), out[2] = static_cast<uint8_t>(v >> 16);
      }
    }
  }

  // The same row as gray levels (GrayLevel of each BGR pixel).
  void GrayRow(const uint8_t* p, uint32_t width, uint8_t* out) {
    const uint32_t step = bits_ / 8;
    uint32_t x = 0;
    if (cls_ & 8) {
      // Returns how many pixels it has converted; the loop after it finishes the rest of the row.
      // The fixed step of 4 bytes holds because class bit 8 is given to 32-bit pixels alone.
      x = GrayOfBgrxPixels(p, width, out);
      for (p += 4 * x; x < width; ++x, p += 4) out[x] = GrayLevel(p[0], p[1], p[2]);
    } else if (cls_ & 4) {
      for (; x < width; ++x, p += step) out[x] = GrayLevel(p[2], p[1], p[0]);
    } else {
      for (; x < width; ++x, p += step) {
        const uint32_t v = Translated(p);
        out[x] = GrayLevel(static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16));
      }
    }
  }

 private:
  static constexpr uint32_t kUnknown = 0xFFFFFFFFu;  // a translated colour has no high byte
  static constexpr uint32_t kCacheSize = 4096;

  // The pixel's colour through the translation (the classes without a
  // direct byte order).
  uint32_t Translated(const uint8_t* p) {
    uint32_t v = 0;
    if (bits_ == 16) v = p[0] | (p[1] << 8);
    else if (bits_ == 24) v = p[0] | (p[1] << 8) | (p[2] << 16);
    else v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    // A 16-bit value has no separate colour bytes to copy, so it is looked up whatever its class.
    if (cls_ & 2 || bits_ == 16) v = Lookup(v);
    return v;
  }

  uint32_t Lookup(uint32_t v) {
    if (bits_ == 16) {
      // Allocated at the first 16-bit lookup, as 65536 entries take 256 KB that other depths never
      // need.
      if (table16_.empty()) table16_.assign(65536, kUnknown);
      uint32_t& entry = table16_[v & 0xFFFF];
      if (entry == kUnknown) entry = XLATEOBJ_iXlate(xlate_, v) & 0xFFFFFF;
      return entry;
    }
    if (keys_.empty()) {
      keys_.assign(kCacheSize, kUnknown);
      values_.assign(kCacheSize, 0);
    }
    // Folds the upper bits into the 12-bit slot number. Two colours that share a slot push each
    // other out, which costs another call to the translation but gives the same colour.
    const uint32_t slot = (v ^ (v >> 11) ^ (v >> 22)) & (kCacheSize - 1);
    if (keys_[slot] != v) {
      keys_[slot] = v;
      values_[slot] = XLATEOBJ_iXlate(xlate_, v) & 0xFFFFFF;
    }
    return values_[slot];
  }

  XLATEOBJ* xlate_;
  uint32_t bits_;
  uint32_t cls_;
  std::vector<uint32_t> table16_, keys_, values_;
};

// Tests pixel x of a row that starts on a byte boundary; with 4 bits the even pixel is the upper
// half of its byte. Without a table entry an 8-bit index is its own gray level, so 255 is white,
// and a 4-bit pixel counts as not white.
bool IsWhitePixel(const uint8_t* p, uint32_t bits, XLATEOBJ* xlate, PixelTranslation& translation, uint32_t x) {
  if (bits == 4 || bits == 8) {
    const uint32_t index = bits == 8 ? p[x] : ((x & 1) ? p[x / 2] & 0xF : p[x / 2] >> 4);
    const ULONG* table = xlate != nullptr ? TableOf(xlate) : nullptr;
    const ULONG c = table != nullptr && index < xlate->cEntries ? table[index] : (bits == 8 ? index * 0x010101u : 0);
    return (c & 0xFFFFFF) == 0xFFFFFF;
  }
  uint8_t bgr[3];
  translation.Translate(p + x * (bits / 8), bgr);
  return bgr[0] == 0xFF && bgr[1] == 0xFF && bgr[2] == 0xFF;
}

}  // namespace

// The rows of the source window in the working format (BGR rows, or the
// indexes of a source of 8 bits or fewer), as 1-bit masks, or as one gray
// level a pixel (a source of 16 bits or more, not reduced); null on failure.
enum class RowFormat { kWorking, kMask, kGray };

// Returns a new buffer of unpadded rows, already in page orientation, that the caller frees with
// std::free; `outRowBytes` is set on success alone. Bit 0 of `geometry` mirrors the rows and bit 1
// reads them from the bottom up. Each row is aligned to a byte, translated, reduced where asked,
// and mirrored last.
uint8_t* ExtractImageRows(SURFOBJ* source, SIZEL size, POINTL origin, XLATEOBJ* xlate, RowFormat format,
                          ReductionRecord* reduction, uint32_t geometry, uint32_t* outRowBytes) {
  const uint32_t b = BitsPerPixelOfFormat(source->iBitmapFormat);
  if (b == 0 || size.cx <= 0 || size.cy <= 0) return nullptr;
  const bool mono = format == RowFormat::kMask;
  const bool gray = format == RowFormat::kGray;
  if (gray && b < 16) return nullptr;
  const uint32_t w = b <= 8 ? b : 24;
  const uint32_t width = static_cast<uint32_t>(size.cx), height = static_cast<uint32_t>(size.cy);
  // Masks and gray rows are never reduced: the reducer averages three bytes a pixel.
  const bool reduce = reduction != nullptr && reduction->active && reduction->reducer != nullptr && !mono && !gray;
  const uint32_t outWidth = reduce ? reduction->outputWidth : width;
  const uint32_t outHeight = reduce ? reduction->outputHeight : height;
  const uint32_t rowBytes = mono ? (outWidth + 7) / 8 : gray ? outWidth : (w * outWidth + 7) / 8;
  // Every row is written whole, except those a reduction may leave short.
  const size_t total = static_cast<size_t>(rowBytes) * outHeight + 1;
  auto* out = static_cast<uint8_t*>(reduce ? std::calloc(total, 1) : std::malloc(total));
  if (out == nullptr) return nullptr;
  const uint32_t workBytes = (std::max(w, b) * width + 7) / 8 + 4;
  std::vector<uint8_t> shifted, work;
  try {
    shifted.resize(workBytes + 4);
    if (mono || (b >= 16 && !gray)) work.resize(static_cast<size_t>(width) * 3 + 4);
  } catch (...) {
    std::free(out);
    return nullptr;
  }
  PixelTranslation translation(xlate, b);
  // Non-zero when the window starts inside a byte, possible below 8 bits alone: 3 for x = 3 at 1
  // bit, 4 for x = 1 at 4 bits.
  const uint32_t bitOffset = (b * static_cast<uint32_t>(origin.x)) % 8;
  uint32_t appended = 0;
  for (uint32_t k = 0; k < height && appended < outHeight; ++k) {
    // Flipping while reading, not afterwards, also feeds the reducer in the order of the output
    // rows.
    const uint32_t y = (geometry & 2) ? height - 1 - k : k;
    const uint8_t* src = static_cast<const uint8_t*>(source->pvScan0) +
                         static_cast<ptrdiff_t>(source->lDelta) * (origin.y + static_cast<LONG>(y)) +
                         static_cast<size_t>(b) * origin.x / 8;
    const uint8_t* row = src;
    if (bitOffset != 0) {
      const uint32_t bytes = (b * width + 7) / 8;
      // Bytes of the source row from the window's first byte on, so the shift does not read past
      // the row. A 1-bit source 16 wide read from x = 3 has 2 of them; the second byte is then
      // filled with zeros, not taken from a third.
      const uint32_t available = (static_cast<uint32_t>(source->sizlBitmap.cx) * b + 7) / 8 -
                                 b * static_cast<uint32_t>(origin.x) / 8;
      for (uint32_t i = 0; i < bytes; ++i)
        shifted[i] = static_cast<uint8_t>((src[i] << bitOffset) | (i + 1 < available ? src[i + 1] >> (8 - bitOffset) : 0));
      row = shifted.data();
    }
    if (gray) {
      uint8_t* dst = out + static_cast<size_t>(rowBytes) * appended++;
      translation.GrayRow(row, width, dst);
      if (geometry & 1) std::reverse(dst, dst + width);
      continue;
    }
    const uint8_t* line = row;
    if (mono) {
      std::memset(work.data(), 0, work.size());
      if (b == 1) {
        const ULONG* table = xlate != nullptr ? TableOf(xlate) : nullptr;
        // In the mask a 1 bit is white. A 1-bit source already has that form if its entry 1 is
        // white or no table says otherwise; if not, its bits are inverted.
        const bool oneWhite = table == nullptr || xlate->cEntries < 2 || (table[1] & 0xFFFFFF) == 0xFFFFFF;
        for (uint32_t i = 0; i < (width + 7) / 8; ++i) work[i] = oneWhite ? row[i] : static_cast<uint8_t>(~row[i]);
      } else {
        for (uint32_t x = 0; x < width; ++x)
          if (IsWhitePixel(row, b, xlate, translation, x)) work[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
      line = work.data();
    } else if (b >= 16) {
      // Straight into the output row when it is the whole translated row.
      uint8_t* target = reduce ? work.data() : out + static_cast<size_t>(rowBytes) * appended;
      translation.TranslateRow(row, width, target);
      line = target;
    }
    if (reduce) {
      // Most calls may only collect a row, so `appended` moves on when an output row is finished
      // and not with `k`.
      const int32_t done = FeedRow(reduction->reducer, line, width * 3);
      if (done > 0) {
        uint8_t* dst = out + static_cast<size_t>(rowBytes) * appended++;
        std::memcpy(dst, reduction->reducer->output, std::min<uint32_t>(static_cast<uint32_t>(done), rowBytes));
        // The weights belong to the unmirrored source, so mirroring has to wait for the reduced
        // row and uses its width.
        if (geometry & 1) MirrorRow(dst, outWidth, rowBytes, 24);
      }
    } else {
      uint8_t* dst = out + static_cast<size_t>(rowBytes) * appended++;
      if (line != dst) std::memcpy(dst, line, rowBytes);
      if (geometry & 1) MirrorRow(dst, outWidth, rowBytes, mono ? 1 : w);
    }
  }
  out[total - 1] = 0;
  *outRowBytes = rowBytes;
  return out;
}

// ---- Raster blocks ------------------------------------------------------------------------------------------

uint32_t DeltaRowEncode(const uint8_t* row, const uint8_t* seed, uint32_t bytes, uint8_t* out) {
  // The first two bytes are kept free for the length, filled in at the end with the low byte
  // first. Each replacement is a command byte, count - 1 in the top three bits and the distance
  // from the previous replacement in the lower five, followed by the new bytes. Against a zero
  // seed, 00 00 05 06 gives 03 00 22 05 06.
  uint32_t n = 2;
  uint32_t last = 0;  // end of the previous replacement
  for (uint32_t i = 0; i < bytes;) {
    if (row[i] == seed[i]) {
      ++i;
      continue;
    }
    uint32_t count = 1;
    while (count < 8 && i + count < bytes && row[i + count] != seed[i + count]) ++count;
    const uint32_t offset = i - last;
    if (offset < 31) {
      out[n++] = static_cast<uint8_t>((count - 1) * 32 + offset);
    } else {
      // 31 in the lower bits says that more distance follows: one FF for each full 255 and then a
      // last byte below 255, written even when it is 0. A distance of 300 leaves 269, written as
      // FF 0E.
      out[n++] = static_cast<uint8_t>((count - 1) * 32 + 31);
      for (uint32_t k = 0; k < (offset - 31) / 255; ++k) out[n++] = 0xFF;
      out[n++] = static_cast<uint8_t>((offset - 31) % 255);
    }
    std::memcpy(out + n, row + i, count);
    n += count;
    i += count;
    last = i;
  }
  out[0] = static_cast<uint8_t>(n - 2);
  out[1] = static_cast<uint8_t>((n - 2) >> 8);
  return n;
}

// Sends the rows as ReadImage blocks between the caller's BeginImage and EndImage. The selector
// asks for raw rows (0), delta row (1) or PackBits (2). Returns 1, or 0 for empty input or a
// failed write.
int WriteRasterBlocks(RendererContext* context, uint32_t rowBytes, uint32_t rows, int selector, const uint8_t* data) {
  if (rowBytes == 0 || rows == 0 || data == nullptr) return 0;
  const uint32_t pad = (4 - rowBytes % 4) % 4;
  const uint32_t padded = rowBytes + pad;
  // A block holds at most 350000 raw bytes, but at least one row. 200 rows of 3000 bytes exceed
  // that and go out as blocks of 116 and 84 rows.
  uint32_t perBlock = static_cast<uint64_t>(rows) * padded <= 350000 ? rows : std::max<uint32_t>(1, 350000 / padded);
  const uint8_t zeros[4] = {};
  uint8_t padCode[4] = {};
  // The code for the padding is the same in each row, so it is made once: 00 00 for one byte, FE
  // 00 for three, nothing for none.
  const uint16_t padCodeSize = PackBits(padCode, zeros, pad);
  std::vector<uint8_t> raw, packed, seed;
  try {
    raw.resize(static_cast<size_t>(perBlock) * padded);
    if (selector == 1) {
      // Room for the worst case: delta row adds two length bytes a row and one command for up to
      // eight replaced bytes, so nine bytes for eight stay below the factor 1.2.
      packed.resize(static_cast<size_t>(perBlock) * 3 + raw.size() * 12 / 10 + 16);
      seed.assign(rowBytes, 0);
    } else if (selector == 2) {
      // A lone byte before a pair turns three bytes into four under PackBits, which the factor 1.5
      // covers; the 4 bytes a row are for the padding code.
      packed.resize(raw.size() * 15 / 10 + perBlock * 4 + 16);
    }
  } catch (...) {
    selector = 0;
  }
  uint32_t sent = 0;
  bool first = true;
  while (sent < rows) {
    const uint32_t count = std::min(perBlock, rows - sent);
    uint32_t rawBytes = 0, packedBytes = 0;
    for (uint32_t r = 0; r < count; ++r) {
      const uint8_t* row = data + static_cast<size_t>(rowBytes) * (sent + r);
      std::memcpy(raw.data() + rawBytes, row, rowBytes);
      // Raw rows are padded to the multiple of 4 that the call to WriteReadImage below states.
      std::memset(raw.data() + rawBytes + rowBytes, 0, pad);
      rawBytes += padded;
      if (selector == 1) {
        packedBytes += DeltaRowEncode(row, seed.data(), rowBytes, packed.data() + packedBytes);
        // The seed is the row before, also across the border between two blocks; only the first
        // row of the image is compared with zeros.
        std::memcpy(seed.data(), row, rowBytes);
      } else if (selector == 2) {
        packedBytes += PackBits(packed.data() + packedBytes, row, rowBytes);
        std::memcpy(packed.data() + packedBytes, padCode, padCodeSize);
        packedBytes += padCodeSize;
      }
    }
    // The first block decides for the whole image: if its code is not smaller than the raw rows,
    // this block and all later ones go out raw. The raw copy is made in each mode, so the change
    // needs no second pass.
    if (first && selector != 0 && packedBytes >= rawBytes) selector = 0;
    first = false;
    const uint8_t mode = selector == 1 ? pxl::kDeltaRowCompression : (selector == 2 ? pxl::kRleCompression
                                                                                    : pxl::kNoCompression);
    const uint8_t* bytes = selector == 0 ? raw.data() : packed.data();
    const uint32_t length = selector == 0 ? rawBytes : packedBytes;
    if (WriteReadImage(context, static_cast<uint16_t>(sent), static_cast<uint16_t>(count), mode, 4, length) != 0 ||
        PxlWriteBlock(context->channel, length, bytes) != length)
      return 0;
    sent += count;
  }
  return 1;
}

// ---- Images --------------------------------------------------------------------------------------------------
namespace {

// A destination with its corners put in order; `geometry` keeps the mirroring that the order of
// the corners asked for.
struct Placed {
  int32_t x, y;
  uint32_t width, height;
  uint32_t geometry;
};

// A rectangle from left 300 to right 100 becomes x = 100, width 200 and geometry 1. Bit 0 is for
// left and right, bit 1 for top and bottom, as ExtractImageRows reads them.
Placed Place(const RECTL& d) {
  Placed p{};
  p.geometry = (d.right < d.left ? 1u : 0u) | (d.bottom < d.top ? 2u : 0u);
  p.x = std::min(d.left, d.right);
  p.y = std::min(d.top, d.bottom);
  p.width = static_cast<uint32_t>(std::abs(d.right - d.left));
  p.height = static_cast<uint32_t>(std::abs(d.bottom - d.top));
  return p;
}

uint8_t CompressionMode(RendererContext* context) {
  return context->imageOutput != nullptr ? context->imageOutput->compressionMode : 1;
}

// 1 sent as JPEG, 0 left to the other paths, -1 a write failed.
int TryJpeg(RendererContext* context, const Placed& at, uint8_t kind, uint32_t width, uint32_t height,
            const uint8_t* pixels, uint8_t space) {
  if (context->imageOutput == nullptr) return 0;
  const uint32_t components = kind == kImageRgb ? 3 : 1;
  uint32_t bytes = width * height * components;
  uint32_t method = 0;
  // Depth, mode and rop are given as ChooseJpeg wants them, so for the RGB and gray kinds passed
  // here the size decides: strips of 1023 bytes or less answer 0.
  const JpegRequest request{1, kind == kImageRgb ? 24u : 8u, 4, kind, bytes, 2, 0xCC};
  ChooseJpeg(request, pixels, &method);
  if (method != 4) return 0;
  // As large as the pixels: the compressed strip is only sent when it is smaller.
  std::unique_ptr<uint8_t[]> output(new (std::nothrow) uint8_t[bytes]);
  if (output == nullptr) return 0;
  uint32_t code = 0;
  uint8_t jpegKind = kind;
  // `bytes` goes in as the uncompressed size and comes back as the size of the JPEG data.
  if (CompressJpegStrip(&context->imageOutput->jpegScratch, &jpegKind, width, height, &code, &bytes, output.get(),
                        pixels) != kJpegOk)
    return 0;  // no gain, scratch trouble or a short read-back: sent another way
  // Nothing has reached the stream up to here, which is why the earlier exits may answer 0 and let
  // another path draw the image. From here on a failure leaves a begun image behind and must be
  // -1. EndImage is left to the caller.
  if (WriteSetCursor(context, POINTL{at.x, at.y}) != 0 || SetColorSpace(context, space) != 0 ||
      WriteBeginImage(context, 0, 2, static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                      static_cast<uint16_t>(at.width), static_cast<uint16_t>(at.height)) != 0 ||
      WriteReadImage(context, 0, static_cast<uint16_t>(height), pxl::kJpegCompression, 3, bytes) != 0 ||
      PxlWriteBlock(context->channel, bytes, output.get()) != bytes)
    return -1;
  return 1;
}

}  // namespace

// Draws BGR rows as they are, without colour conversion. The pixels are changed to RGB in place
// and stay so. The rows must already be mirrored to suit the destination, as its orientation is
// not applied here. Returns 1, or 0 after a failed write.
int WriteDirectImage(RendererContext* context, const RECTL& destination, uint32_t width, uint32_t height,
                     uint8_t* pixels) {
  const Placed at = Place(destination);
  SwapRedBlue(pixels, width, height);
  int jpeg = 0;
  if (CompressionMode(context) == 4) jpeg = TryJpeg(context, at, kImageRgb, width, height, pixels, pxl::kRgb);
  if (jpeg < 0) return 0;
  if (jpeg == 0) {
    if (WriteSetCursor(context, POINTL{at.x, at.y}) != 0 || SetColorSpace(context, pxl::kRgb) != 0 ||
        WriteBeginImage(context, 0, 2, static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                        static_cast<uint16_t>(at.width), static_cast<uint16_t>(at.height)) != 0 ||
        WriteRasterBlocks(context, width * 3, height, 0, pixels) != 1)
      return 0;
  }
  return PxlWriteByte(context, pxl::kEndImage) == 0 ? 1 : 0;
}

// Returns 1 when the image was drawn or held back for the batch, and 0 on failure. The image goes
// through extraction, the batch, colour conversion, turning and output in that order, and `rows`
// is freed on each way out.
int OutputImage(RendererContext* context, SURFOBJ* source, SIZEL size, POINTL origin, const RECTL& destination,
                XLATEOBJ* xlate, const float* /*scale*/, CLIPOBJ* clip, ReductionRecord* reduction,
                int sourceCopy) {
  if (context == nullptr || source == nullptr) return 0;
  const uint32_t b = BitsPerPixelOfFormat(source->iBitmapFormat);
  if (b == 0) return 0;
  const uint32_t w = b <= 8 ? b : 24;
  const Placed at = Place(destination);
  // Sources of 8 bits or fewer are kept at full size, since an average of palette indexes is no
  // colour.
  const bool reduce = reduction != nullptr && reduction->active && b > 8;
  uint32_t width = reduce ? reduction->outputWidth : static_cast<uint32_t>(size.cx);
  uint32_t height = reduce ? reduction->outputHeight : static_cast<uint32_t>(size.cy);
  uint32_t rowBytes = 0;
  // An image the job prints as its gray levels, unchanged on the way, is
  // read straight into them: its BGR rows would only be taken to gray.
  const bool grayRows = b >= 16 && !reduce && !ColourContentLooksAtPixels(context) &&
                        !(sourceCopy && BatchingImages(context)) && ImagePixelsGoPlainGray(context);
  // Gray rows are ruled out for a held-back image because QueueImage takes BGR pixels, and for a
  // reduced one because the reducer works on three bytes a pixel.
  uint8_t* rows = ExtractImageRows(source, size, origin, xlate, grayRows ? RowFormat::kGray : RowFormat::kWorking,
                                   reduce ? reduction : nullptr, at.geometry, &rowBytes);
  if (rows == nullptr) return 0;
  uint8_t kind = w <= 8 ? kImageIndexedRgb : kImageRgb;
  std::vector<uint8_t> palette, converted;
  // The converted pixels of a direct image (in `rows` when they are its
  // gray levels already).
  std::unique_ptr<uint8_t[]> convertedPixels;
  uint8_t* pixels = nullptr;
  uint32_t entries = 0;
  if (kind == kImageIndexedRgb) {
    const ULONG* table = xlate != nullptr ? TableOf(xlate) : nullptr;
    entries = table != nullptr ? xlate->cEntries : (1u << w);
    entries = std::min<uint32_t>(entries, 256);
    palette.resize(entries * 3);
    for (uint32_t i = 0; i < entries; ++i) {
      // Without a table the palette is black and white for 1 bit, otherwise an even gray ramp:
      // entry 5 of 16 is 5 * 255 / 15 = 85, or 0x555555.
      const ULONG c = table != nullptr ? table[i] : (w == 1 ? (i ? 0xFFFFFF : 0) : i * 255 / ((1u << w) - 1) * 0x010101u);
      palette[3 * i] = static_cast<uint8_t>(c), palette[3 * i + 1] = static_cast<uint8_t>(c >> 8),
      palette[3 * i + 2] = static_cast<uint8_t>(c >> 16);
    }
  }
  int result = 0;
  if (kind == kImageRgb && sourceCopy && BatchingImages(context)) {
    const int queued = QueueImage(context, clip, destination, width, height, rows);
    // The queue keeps its own copy of the pixels, so the rows can go whether or not the image was
    // accepted.
    std::free(rows);
    if (queued == 0) return 1;
    if (queued != -2) return 0;
    // No memory to hold it back: the batch goes out without the library and
    // this image is drawn now.
    if (FlushPendingImages(context, 0) != 0) return 0;
    rows = ExtractImageRows(source, size, origin, xlate, RowFormat::kWorking, nullptr, at.geometry, &rowBytes);
    if (rows == nullptr) return 0;
  }
  if (CheckColourContent(context, rows, width, height, palette.data(), entries, kind, w) == 0 ||
      context->jobColourState == nullptr) {
    int converted_kind = 0;
    if (kind == kImageIndexedRgb) {
      converted.resize(palette.size());
      // A palette of only black and white (noted unless the blit is a source copy) asks for gray.
      bool blackWhite = !sourceCopy;
      for (uint32_t i = 0; i < entries && blackWhite; ++i) {
        const uint8_t* p = &palette[3 * i];
        blackWhite = (p[0] == 0 && p[1] == 0 && p[2] == 0) || (p[0] == 255 && p[1] == 255 && p[2] == 255);
      }
      // The palette is converted as an image one row high. An answer of 2 means one gray byte for
      // each colour and 1 means three bytes; with any other answer nothing is drawn and the result
      // stays 0.
      converted_kind = ConvertImagePixels(context, palette.data(), converted.data(), entries, 1, blackWhite);
      if (converted_kind == 2) {
        kind = kImageIndexedGray;
        converted.resize(entries);
      }
    } else if (grayRows) {
      converted_kind = 2;
      kind = kImageGray;
      // `pixels` only borrows `rows` here, so the single free of `rows` covers both.
      pixels = rows;
    } else {
      // Three bytes a pixel, which is enough for a gray result too.
      convertedPixels.reset(new (std::nothrow) uint8_t[static_cast<size_t>(rowBytes) * height]);
      if (convertedPixels == nullptr) {
        std::free(rows);
        return 0;
      }
      pixels = convertedPixels.get();
      converted_kind = ConvertImagePixels(context, rows, pixels, width, height);
      if (converted_kind == 2) kind = kImageGray;
    }
    if (converted_kind == 1 || converted_kind == 2) {
      const uint8_t space = converted_kind == 2 ? pxl::kGray : pxl::kRgb;
      // On a turned page a large RGB image goes out turned a quarter, in a
      // user space turned the other way round it.
      Placed place = at;
      bool turned = false;
      uint8_t* quarter = nullptr;
      // The gray images of a monochrome printer are turned like RGB ones.
      const uint32_t pixelBytes = kind == kImageRgb ? 3 : 1;
      if (context->pageTurn && (kind == kImageRgb || kind == kImageGray) && width > 64 && height > 64 &&
          RotateImage(context, width, height, width * pixelBytes, pixelBytes * 8, pixels, &quarter) == 0) {
        // The turned pixels go back into this image's own buffer, which has the same size, because
        // they are still changed in place below while the rotation buffer belongs to the context.
        std::memcpy(pixels, quarter, static_cast<size_t>(width) * height * pixelBytes);
        std::swap(width, height);
        std::swap(place.width, place.height);
        // The place in the turned user space: a box at (100, 200), 300 wide and 400 high, becomes
        // one at (-600, 100), 400 wide and 300 high.
        place.x = -(at.y + static_cast<int32_t>(at.height));
        place.y = at.x;
        turned = SetPageRotation(context, 90) == 0;
        if (!turned) {
          std::free(rows);
          return 0;
        }
      }
      // Indexed images send their untouched indexes; the converted colours travel in the palette.
      const uint8_t* data = kind == kImageGray || kind == kImageRgb ? pixels : rows;
      const uint32_t outRowBytes = kind == kImageGray ? width : (kind == kImageRgb ? width * 3 : rowBytes);
      int jpeg = 0;
      if (CompressionMode(context) == 4 && sourceCopy && (kind == kImageRgb || kind == kImageGray)) {
        if (kind == kImageRgb) SwapRedBlue(pixels, width, height);
        jpeg = TryJpeg(context, place, kind, width, height, pixels, space);
        // If no JPEG was sent, the pixels go back to BGR, because the raster path below does its
        // own exchange.
        if (jpeg == 0 && kind == kImageRgb) SwapRedBlue(pixels, width, height);
      } else if (CompressionMode(context) == 4 && sourceCopy && kind == kImageIndexedGray && w == 8) {
        // An 8-bit image with a gray palette goes as JPEG with its gray levels in place of the indexes.
        std::vector<uint8_t> levels(static_cast<size_t>(width) * height);
        // An index beyond the palette becomes 0, black.
        for (size_t i = 0; i < levels.size(); ++i) levels[i] = rows[i] < converted.size() ? converted[rows[i]] : 0;
        jpeg = TryJpeg(context, place, kImageGray, width, height, levels.data(), pxl::kGray);
      }
      if (jpeg == 1) {
        result = PxlWriteByte(context, pxl::kEndImage) == 0 ? 1 : 0;
      } else if (jpeg == 0) {
        // `ok` carries the first failure on: once it is false, the remaining writes are skipped.
        bool ok = WriteSetCursor(context, POINTL{place.x, place.y}) == 0;
        if (kind == kImageIndexedRgb || kind == kImageIndexedGray) {
          if (kind == kImageIndexedRgb) SwapRedBlue(converted.data(), entries, 1);
          ok = ok && SetColorSpacePalette(context, space, 2, static_cast<uint32_t>(converted.size()), converted.data()) == 0;
        } else {
          if (kind == kImageRgb) SwapRedBlue(pixels, width, height);
          ok = ok && SetColorSpace(context, space) == 0;
        }
        // PCL XL's depth codes: 0 for 1 bit, 1 for 4 bits and 2 for 8 bits a component, the last
        // also for RGB.
        const uint8_t depth = w >= 8 ? 2 : (w == 4 ? 1 : 0);
        const bool indexed = kind == kImageIndexedRgb || kind == kImageIndexedGray;
        ok = ok && WriteBeginImage(context, indexed ? 1 : 0, depth, static_cast<uint16_t>(width),
                                   static_cast<uint16_t>(height), static_cast<uint16_t>(place.width),
                                   static_cast<uint16_t>(place.height)) == 0;
        int selector = 0;
        // In mode 7 RGB rows are coded against the row before, while gray and indexed rows use
        // PackBits.
        if (CompressionMode(context) == 7) selector = (kind == kImageRgb) ? 1 : 2;
        ok = ok && WriteRasterBlocks(context, outRowBytes, height, selector, data) == 1;
        ok = ok && PxlWriteByte(context, pxl::kEndImage) == 0;
        result = ok ? 1 : 0;
      }
      // 90 and 270 degrees make a full turn, so the user space is as before for whatever is drawn
      // next. This also runs when the image itself failed.
      if (turned && SetPageRotation(context, 270) != 0) result = 0;
    }
  }
  std::free(rows);
  return result;
}

// Answers 1 when the rop is 0xB8 or 0xE2, the brush is a solid colour and all pixels in the window
// are black or white after translation.
int IsBlackWhiteSource(SURFOBJ* source, POINTL origin, XLATEOBJ* xlate, BRUSHOBJ* brush, uint8_t rop, uint32_t width,
                       uint32_t height) {
  // GDI marks a brush that is not one solid colour with 0xFFFFFFFF in this field.
  if ((rop != 0xB8 && rop != 0xE2) || brush == nullptr || brush->iSolidColor == 0xFFFFFFFFu || source == nullptr)
    return 0;
  const uint32_t b = BitsPerPixelOfFormat(source->iBitmapFormat);
  if (b == 0) return 0;
  auto bw = [](ULONG c) { return (c & 0xFFFFFF) == 0 || (c & 0xFFFFFF) == 0xFFFFFF; };
  if (b == 1) {
    const ULONG* table = xlate != nullptr ? TableOf(xlate) : nullptr;
    // For 1 bit the two table entries settle it, so the pixels are not read; without a usable
    // table the source counts as black and white.
    return table == nullptr || xlate->cEntries < 2 || (bw(table[0]) && bw(table[1])) ? 1 : 0;
  }
  PixelTranslation translation(xlate, b);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(source->pvScan0) +
                         static_cast<ptrdiff_t>(source->lDelta) * (origin.y + static_cast<LONG>(y));
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t sx = static_cast<uint32_t>(origin.x) + x;
      ULONG c = 0;
      if (b == 4 || b == 8) {
        const uint32_t index = b == 8 ? row[sx] : ((sx & 1) ? row[sx / 2] & 0xF : row[sx / 2] >> 4);
        const ULONG* table = xlate != nullptr ? TableOf(xlate) : nullptr;
        c = table != nullptr && index < xlate->cEntries ? table[index] : index * 0x010101u;
      } else {
        uint8_t bgr[3];
        translation.Translate(row + sx * (b / 8), bgr);
        c = bgr[0] | (bgr[1] << 8) | (bgr[2] << 16);
      }
      // One other colour decides the answer, so a colour picture usually ends the scan early.
      if (!bw(c)) return 0;
    }
  }
  return 1;
}

// Draws the window as a 1-bit indexed image in which white source pixels are 1 and all others 0.
// It is sent at full size, with PackBits in mode 7 and raw otherwise. Returns 1, or 0 on failure.
int OutputMaskImage(RendererContext* context, SURFOBJ* source, SIZEL size, POINTL origin, const RECTL& destination,
                    XLATEOBJ* xlate, const float* /*scale*/, ReductionRecord* /*reduction*/) {
  if (context == nullptr || source == nullptr) return 0;
  const Placed at = Place(destination);
  uint32_t rowBytes = 0;
  uint8_t* rows = ExtractImageRows(source, size, origin, xlate, RowFormat::kMask, nullptr, at.geometry, &rowBytes);
  if (rows == nullptr) return 0;
  const uint8_t palette[6] = {0, 0, 0, 0xFF, 0xFF, 0xFF};  // bit 0 black, bit 1 white
  // The palette and the cursor must be set before BeginImage, and the blocks must lie between it
  // and EndImage; the chain keeps that order and stops at the first failure. Black and white read
  // the same as RGB or BGR, so the palette needs no exchange.
  const bool ok = SetColorSpacePalette(context, pxl::kRgb, 2, 6, palette) == 0 &&
                  WriteSetCursor(context, POINTL{at.x, at.y}) == 0 &&
                  WriteBeginImage(context, 1, 0, static_cast<uint16_t>(size.cx), static_cast<uint16_t>(size.cy),
                                  static_cast<uint16_t>(at.width), static_cast<uint16_t>(at.height)) == 0 &&
                  WriteRasterBlocks(context, rowBytes, static_cast<uint32_t>(size.cy),
                                    CompressionMode(context) == 7 ? 2 : 0, rows) == 1 &&
                  PxlWriteByte(context, pxl::kEndImage) == 0;
  std::free(rows);
  return ok ? 1 : 0;
}

}  // namespace kzr
