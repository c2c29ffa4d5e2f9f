// The image operators of the PCL XL stream and their compressions:
// BeginImage and ReadImage, PackBits (eRLECompression), the test that says
// whether a strip may go as JPEG, and the JPEG encoder over libjpeg, which
// compresses a strip into a scratch file in 4096-byte pieces and reads the
// result back.
#pragma once

#include <cstdint>

#include <windows.h>

#include "RendererContext.h"
#include "SpoolOutput.h"

namespace kzr {

namespace pxl {
inline constexpr uint8_t kBeginImage = 0xB0, kReadImage = 0xB1, kEndImage = 0xB2, kBeginRastPattern = 0xB3,
                         kReadRastPattern = 0xB4, kEndRastPattern = 0xB5;
inline constexpr uint16_t kColorDepth = 0x62, kBlockHeight = 0x63, kColorMapping = 0x64, kCompressMode = 0x65,
                          kDestinationSize = 0x67, kPatternPersistence = 0x68, kPatternDefineID = 0x69,
                          kSourceHeight = 0x6B, kSourceWidth = 0x6C, kStartLine = 0x6D, kPadBytesMultiple = 0x6E;
// Compression modes.
inline constexpr uint8_t kNoCompression = 0, kRleCompression = 1, kJpegCompression = 2, kDeltaRowCompression = 3;
}  // namespace pxl

// Image kinds: direct gray, direct RGB, compressed as JPEG, indexed gray
// palette, indexed RGB palette.
inline constexpr uint8_t kImageGray = 3, kImageRgb = 4, kImageJpeg = 5, kImageIndexedGray = 10,
                         kImageIndexedRgb = 11;

int WriteBeginImage(RendererContext* context, uint8_t colorMapping, uint8_t colorDepth, uint16_t sourceWidth,
                    uint16_t sourceHeight, uint16_t destinationWidth, uint16_t destinationHeight);
// The operator and the embedded data's length; the caller writes the data.
int WriteReadImage(RendererContext* context, uint16_t startLine, uint16_t blockHeight, uint8_t compressMode,
                   uint8_t padMultiple, uint32_t dataLength);

// The PackBits code of `count` bytes (below 65536) into `output`, or only
// its size without an output.
uint16_t PackBits(uint8_t* output, const uint8_t* input, uint32_t count);
// Exchanges the first and third byte of every 3-byte pixel.
void SwapRedBlue(uint8_t* pixels, uint32_t pixelsPerRow, uint32_t rows);

struct JpegRequest {
  int sourcePresent;
  uint32_t bitsPerPixel;
  uint32_t method;  // asked for: 4 JPEG
  uint8_t kind;
  uint32_t bytes;  // of the strip
  uint32_t mode;   // 2
  uint8_t rop;     // 0xCC
};
// 1 when the answer is no special method; the method (4 JPEG) in `method`.
int ChooseJpeg(const JpegRequest& request, const void* data, uint32_t* method);

// Results of CompressJpegStrip.
inline constexpr int kJpegOk = 0, kJpegNoGain = 3, kJpegScratchFailed = 5, kJpegBadArguments = 16,
                     kJpegShortRead = 4101;
// Compresses `rows` rows of `width` pixels (3 bytes RGB for kind 4, else 1
// gray byte) into the scratch file and reads the result into `output`
// (which holds at least `*bytes`, the uncompressed size). On success the
// kind becomes 5, the code 4 and `*bytes` the compressed size. A failure
// inside libjpeg (a write it could not make included) answers 5.
int CompressJpegStrip(TempSpoolFile* scratch, uint8_t* kind, uint32_t width, uint32_t rows, uint32_t* code,
                      uint32_t* bytes, uint8_t* output, const uint8_t* pixels);

}  // namespace kzr
