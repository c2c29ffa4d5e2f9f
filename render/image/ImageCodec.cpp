/*
 * Writes the PCL XL image operators and makes the compressed data that goes with them. An image is
 * opened by WriteBeginImage; WriteReadImage then announces one block, whose bytes the caller
 * writes straight after it. JPEG takes another route: ChooseJpeg judges from the kind, depth and
 * size of a strip whether it qualifies, and CompressJpegStrip runs libjpeg with callbacks that
 * spill its output into a scratch file, then reads the file back. A fatal error in libjpeg or in a
 * callback jumps back to Compress, which turns it into a result code.
 */
#include "ImageCodec.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <utility>

#include <jpeglib.h>
#include <jerror.h>

#include "PclXl.h"

namespace kzr {

int WriteBeginImage(RendererContext* context, uint8_t colorMapping, uint8_t colorDepth, uint16_t sourceWidth,
                    uint16_t sourceHeight, uint16_t destinationWidth, uint16_t destinationHeight) {
  // In PCL XL a value comes before its attribute id, and the operator follows its whole attribute
  // list, so the order here is fixed. The chain stops at the first write that fails, which leaves
  // a partial list in the stream; callers treat -1 as a failed image.
  if (PxlWriteUByte(context, colorMapping) != 0 || PxlWriteAttrId(context, pxl::kColorMapping) != 0 ||
      PxlWriteUByte(context, colorDepth) != 0 || PxlWriteAttrId(context, pxl::kColorDepth) != 0 ||
      PxlWriteUInt16(context, sourceWidth) != 0 || PxlWriteAttrId(context, pxl::kSourceWidth) != 0 ||
      PxlWriteUInt16(context, sourceHeight) != 0 || PxlWriteAttrId(context, pxl::kSourceHeight) != 0 ||
      PxlWriteUInt16XY(context, destinationWidth, destinationHeight) != 0 ||
      PxlWriteAttrId(context, pxl::kDestinationSize) != 0 || PxlWriteByte(context, pxl::kBeginImage) != 0)
    return -1;
  return 0;
}

int WriteReadImage(RendererContext* context, uint16_t startLine, uint16_t blockHeight, uint8_t compressMode,
                   uint8_t padMultiple, uint32_t dataLength) {
  if (PxlWriteUInt16(context, startLine) != 0 || PxlWriteAttrId(context, pxl::kStartLine) != 0 ||
      PxlWriteUInt16(context, blockHeight) != 0 || PxlWriteAttrId(context, pxl::kBlockHeight) != 0 ||
      PxlWriteUByte(context, compressMode) != 0 || PxlWriteAttrId(context, pxl::kCompressMode) != 0)
    return -1;
  // Four is the multiple PCL XL assumes when the attribute is absent, so it is left out then. The
  // JPEG path passes 3 and does write it.
  if (padMultiple != 4 &&
      (PxlWriteUByte(context, padMultiple) != 0 || PxlWriteAttrId(context, pxl::kPadBytesMultiple) != 0))
    return -1;
  if (PxlWriteByte(context, pxl::kReadImage) != 0) return -1;
  return PxlWriteDataLength(context, dataLength);
}

// Codes runs as (1 - length, byte) and literals as (length - 1, bytes). For example AA AA AA 01 02
// becomes FE AA 01 01 02: a run of three, then a literal of two. Both paths go through `put`,
// which counts even without an output, so the measured size equals the written one.
uint16_t PackBits(uint8_t* out, const uint8_t* in, uint32_t n) {
  uint32_t size = 0;
  auto put = [&](uint8_t b) {
    if (out) out[size] = b;
    ++size;
  };
  if (in == nullptr || n == 0) return 0;
  uint32_t i = 0;
  while (i < n) {
    if (n - i == 1) {
      put(0);
      put(in[i]);
      break;
    }
    if (in[i] == in[i + 1]) {
      uint32_t run = 2;
      while (i + run < n && run < 127 && in[i + run] == in[i]) ++run;
      put(static_cast<uint8_t>(1 - static_cast<int>(run)));
      put(in[i]);
      i += run;
      if (n - i == 1) {
        put(0);
        put(in[i]);
        break;
      }
      continue;
    }
    // A literal up to the next pair of equal bytes, at most 127 bytes, or
    // to the end of the input (which may make it 128).
    uint32_t length = 1;
    while (i + length < n && length < 127) {
      // Stopping before a pair lets the next turn of the outer loop code it as a run: 01 02 02
      // gives 00 01 FF 02.
      if (i + length + 1 < n && in[i + length] == in[i + length + 1]) break;
      ++length;
    }
    // One last byte costs a single byte inside this literal, but two as a literal of its own. The
    // length byte then becomes 127, the largest a literal can have.
    if (i + length == n - 1 && length == 127) ++length;
    put(static_cast<uint8_t>(length - 1));
    for (uint32_t k = 0; k < length; ++k) put(in[i + k]);
    i += length;
  }
  return static_cast<uint16_t>(size);
}

// The exchange undoes itself when repeated; OutputImage relies on that to restore its pixels after
// a JPEG attempt that sent nothing.
void SwapRedBlue(uint8_t* pixels, uint32_t pixelsPerRow, uint32_t rows) {
  if (pixels == nullptr) return;
  const uint64_t count = static_cast<uint64_t>(pixelsPerRow) * rows;
  for (uint64_t i = 0; i < count; ++i) std::swap(pixels[3 * i], pixels[3 * i + 2]);
}

// The result stays 1 unless a rule below matches. A 24-bit RGB strip asked for as 4 with mode 2
// and rop 0xCC gets 4 from 1024 bytes up, gets 8 with another rop, and gets 1 at 1023 bytes. Null
// arguments also return 1, but leave `*method` untouched.
int ChooseJpeg(const JpegRequest& r, const void* data, uint32_t* method) {
  if (data == nullptr || method == nullptr) return 1;
  uint32_t result = 1;
  const bool rgb24 = r.kind == kImageRgb && r.bitsPerPixel == 24;
  const bool indexed1 = (r.kind == kImageIndexedGray || r.kind == kImageIndexedRgb) && r.bitsPerPixel == 1;
  if (r.sourcePresent && r.bytes > 1023 &&
      (r.method == 4 || r.method == 6 || r.method == 7 || r.method == 8)) {
    bool fallBack = false;
    if (r.method == 8) {
      if (rgb24 || ((r.kind == kImageGray || r.kind == kImageIndexedGray || r.kind == kImageIndexedRgb) &&
                    r.bitsPerPixel == 8))
        result = 8;
      else
        fallBack = true;
    } else if (r.method == 4) {
      // An 8-bit image with an RGB palette is not accepted for 4 and drops to 8 in the next
      // branch.
      if ((rgb24 || ((r.kind == kImageGray || r.kind == kImageIndexedGray) && r.bitsPerPixel == 8)) &&
          r.mode == 2 && r.rop == 0xCC)
        result = 4;
      else if (rgb24 ||
               ((r.kind == kImageGray || r.kind == kImageIndexedGray || r.kind == kImageIndexedRgb) &&
                r.bitsPerPixel == 8))
        result = 8;
      else
        fallBack = true;
    }
    // A 1-bit indexed image asked for as 8 or 4 fits neither, sets `fallBack` and ends as 7 here.
    if (result == 1 && (r.method == 7 || fallBack) && indexed1) result = 7;
    if (result == 1 && r.method == 6 && indexed1) result = 6;
  }
  *method = result;
  return result == 1 ? 1 : 0;
}

// ---- JPEG -----------------------------------------------------------------------------------------------
namespace {

constexpr uint32_t kPiece = 4096;

// libjpeg must never return from a fatal error: the attempt unwinds to the
// set-up point and fails there.
struct ErrorManager {
  // Must stay the first member: ErrorExit gets a pointer to this part and casts it to the whole
  // ErrorManager.
  jpeg_error_mgr standard;
  jmp_buf unwind;
};

[[noreturn]] void ErrorExit(j_common_ptr info) {
  longjmp(reinterpret_cast<ErrorManager*>(info->err)->unwind, 1);
}

// Replaces libjpeg's default output routine, which would print to stderr.
void NoMessage(j_common_ptr) {}

struct Destination {
  jpeg_destination_mgr standard;
  uint32_t written;
  TempSpoolFile* file;
  uint32_t offset;
  JOCTET* buffer;
  bool atOffset;  // the last piece was written whole: the file is where the next one goes
};

// libjpeg calls this while compression starts. The buffer comes from the image pool, so libjpeg
// releases it along with the image and nothing here frees it.
void InitDestination(j_compress_ptr info) {
  auto* d = reinterpret_cast<Destination*>(info->dest);
  d->buffer = static_cast<JOCTET*>((*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                                             kPiece));
  d->standard.next_output_byte = d->buffer;
  d->standard.free_in_buffer = kPiece;
  d->written = 0;
  d->atOffset = false;
}

// Writes the piece at the destination's offset, retrying after the user
// freed disk space. The pieces follow one another: after the first the file
// is already where the next one goes.
bool WritePiece(Destination* d, uint32_t count) {
  if (!d->atOffset && TempSpoolFileSeek(d->file, d->offset) < 0) return false;
  d->atOffset = TempSpoolFileWrite(d->file, d->buffer, count) == count;
  return d->atOffset;
}

boolean EmptyBuffer(j_compress_ptr info) {
  auto* d = reinterpret_cast<Destination*>(info->dest);
  // libjpeg calls this when the buffer is full and expects all of it to be written, whatever the
  // two buffer fields say at that moment.
  if (!WritePiece(d, kPiece)) ERREXIT(info, JERR_FILE_WRITE);
  d->offset += kPiece;
  d->written += kPiece;
  d->standard.next_output_byte = d->buffer;
  d->standard.free_in_buffer = kPiece;
  return TRUE;
}

void TermDestination(j_compress_ptr info) {
  auto* d = reinterpret_cast<Destination*>(info->dest);
  // What is left in the last, partly filled piece: 5000 compressed bytes make one full piece of
  // 4096, then 904 here with 3192 bytes free.
  const uint32_t rest = kPiece - static_cast<uint32_t>(d->standard.free_in_buffer);
  if (rest != 0 && !WritePiece(d, rest)) ERREXIT(info, JERR_FILE_WRITE);
  d->offset += rest;
  d->written += rest;
}

// The compression itself, in a frame without C++ objects so that the
// error exit may unwind it. 0, or 5 after a fatal error.
int Compress(jpeg_compress_struct* info, ErrorManager* errors, TempSpoolFile* scratch, uint32_t width,
             uint32_t rows, int components, const uint8_t* pixels, uint32_t* written) {
  // Set before the first libjpeg call, because creating the compressor can fail too. Each later
  // fatal error, also one raised by the destination callbacks, arrives here a second time with a
  // non-zero value.
  if (setjmp(errors->unwind) != 0) return kJpegScratchFailed;
  jpeg_create_compress(info);
  // The permanent pool exists once the compressor is created and lasts until
  // jpeg_destroy_compress, so the destination outlives the image. Pool memory is not zeroed, hence
  // the memset.
  auto* d = static_cast<Destination*>((*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info),
                                                                JPOOL_PERMANENT, sizeof(Destination)));
  std::memset(d, 0, sizeof(*d));
  d->standard.init_destination = InitDestination;
  d->standard.empty_output_buffer = EmptyBuffer;
  d->standard.term_destination = TermDestination;
  d->file = scratch;
  d->offset = 0;
  info->dest = &d->standard;
  info->image_width = width;
  info->image_height = rows;
  info->input_components = components;
  info->in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  // Reads the input colour space, so that must be set first; it also resets the other parameters,
  // so the transform, the quality and raw input are set after it.
  jpeg_set_defaults(info);
  info->dct_method = JDCT_IFAST;
  jpeg_set_quality(info, 83, TRUE);
  const size_t rowBytes = static_cast<size_t>(width) * components;
  if (components == 1) {
    // Gray rows go to the transform as they are, eight at a time: libjpeg's
    // own preparation would only copy them, widen each to whole blocks by
    // its last pixel and fill the last group of eight with the last row,
    // which the rows given here do, so the compressed bytes are the same.
    info->raw_data_in = TRUE;
    jpeg_start_compress(info, TRUE);
    // Rounds the width up to whole blocks: 100 becomes 104, and the last pixel of a row is then
    // repeated four times. A width that is already a multiple of 8 needs no copy, and the groups
    // point at the caller's rows.
    const JDIMENSION padded = (width + DCTSIZE - 1) / DCTSIZE * DCTSIZE;
    JSAMPARRAY own = padded != width ? (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                                                  padded, DCTSIZE)
                                     : nullptr;
    JSAMPROW group[DCTSIZE];
    JSAMPARRAY planes[1] = {group};
    for (uint32_t first = 0; first < rows; first += DCTSIZE) {
      for (uint32_t k = 0; k < DCTSIZE; ++k) {
        // Past the end the last row repeats: with 10 rows the second group is rows 8 and 9, then 9
        // six more times.
        const uint32_t y = first + k < rows ? first + k : rows - 1;
        auto* source = const_cast<JSAMPROW>(pixels + rowBytes * y);
        if (own == nullptr) {
          group[k] = source;
          continue;
        }
        std::memcpy(own[k], source, width);
        std::memset(own[k] + width, source[width - 1], padded - width);
        group[k] = own[k];
      }
      jpeg_write_raw_data(info, planes, DCTSIZE);
    }
  } else {
    // All rows in as few calls as the library takes them.
    jpeg_start_compress(info, TRUE);
    auto* all = static_cast<JSAMPARRAY>((*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                                                   sizeof(JSAMPROW) * rows));
    for (uint32_t y = 0; y < rows; ++y) all[y] = const_cast<JSAMPROW>(pixels + rowBytes * y);
    for (JDIMENSION done = 0; done < rows;) {
      const JDIMENSION taken = jpeg_write_scanlines(info, all + done, rows - done);
      // Without this a call that takes no rows would make the loop endless.
      if (taken == 0) ERREXIT(info, JERR_BAD_STATE);
      done += taken;
    }
  }
  // Finishing calls TermDestination, so `written` is complete only after this.
  jpeg_finish_compress(info);
  *written = d->written;
  return kJpegOk;
}

}  // namespace

int CompressJpegStrip(TempSpoolFile* scratch, uint8_t* kind, uint32_t width, uint32_t rows, uint32_t* code,
                      uint32_t* bytes, uint8_t* output, const uint8_t* pixels) {
  if (scratch == nullptr || kind == nullptr || code == nullptr || bytes == nullptr || output == nullptr ||
      pixels == nullptr || width == 0 || rows == 0)
    return kJpegBadArguments;
  if ((scratch->file == INVALID_HANDLE_VALUE || !scratch->usable) && TempSpoolFileCreate(scratch) != 0)
    return kJpegScratchFailed;
  // Any kind other than RGB is taken as one gray byte a pixel.
  const int components = *kind == kImageRgb ? 3 : 1;
  jpeg_compress_struct info{};
  ErrorManager errors{};
  info.err = jpeg_std_error(&errors.standard);
  // jpeg_std_error fills in the whole table, so the two replacements have to follow it.
  errors.standard.error_exit = ErrorExit;
  errors.standard.output_message = NoMessage;
  uint32_t written = 0;
  int result = Compress(&info, &errors, scratch, width, rows, components, pixels, &written);
  // Runs after success and after an error alike, since Compress leaves the pools allocated in both
  // cases.
  jpeg_destroy_compress(&info);
  if (result != kJpegOk) return result;
  // Also bounds the read below: `output` is promised to hold `*bytes`, and from here on `written`
  // is smaller. On this and the later failures kind, code and size keep their old values.
  if (written >= *bytes) return kJpegNoGain;
  if (TempSpoolFileSeek(scratch, 0) < 0) return kJpegScratchFailed;
  const int64_t read = TempSpoolFileRead(scratch, output, written);
  if (read < 0) return scratch->usable ? kJpegShortRead : kJpegScratchFailed;
  if (static_cast<uint32_t>(read) != written) return kJpegShortRead;
  *bytes = written;
  *kind = kImageJpeg;
  *code = 4;
  return kJpegOk;
}

}  // namespace kzr
