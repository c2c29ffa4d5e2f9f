// Bitmaps as PCL XL images: the source rows read into 3-byte blue-green-red
// (or palette index) rows, colour-converted, reduced when the source holds
// more pixels than the printer shows, and written as BeginImage, ReadImage
// blocks (uncompressed, PackBits, delta row or JPEG) and EndImage; black and
// white sources as 1-bit masks. Also the colour content tests that decide a
// page's colour, the quarter turn of an image, and the reduction.
#pragma once

#include <cstdint>

#include <windows.h>

#include "Colour.h"
#include "ImageCodec.h"
#include "RendererContext.h"
#include "SpoolOutput.h"
#include "win/winddi.h"

namespace kzr {

// The per-document image state: the JPEG scratch file and the job's
// compression mode (1 none, 4 JPEG where it applies, 7 lossless).
struct ImageOutputState {
  TempSpoolFile jpegScratch;
  uint8_t compressionMode;
};
// Creates the state from the compression parameter's value: 0, or -2
// without memory (nothing is left behind).
int CreateImageOutputState(RendererContext* context, int compression);
void ReleaseImageOutputState(RendererContext* context);

// ---- Reduction -----------------------------------------------------------------------------
struct WeightEntry {
  uint16_t first, firstWeight, last, lastWeight;
};
struct Reducer {
  int32_t active;
  uint16_t sourceWidth, sourceHeight, targetWidth, targetHeight;
  uint16_t resolutionX, resolutionY, limit;
  uint8_t* rows[16];  // buffered source rows
  uint32_t buffered;
  uint8_t* reduced[16];
  uint8_t* output;
  WeightEntry* weightsX;
  WeightEntry* weightsY;
  uint32_t outputRow;
  uint32_t consumed;
};
int ComputeReducedSize(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t destinationWidth,
                       uint32_t destinationHeight, uint16_t* targetWidth, uint16_t* targetHeight,
                       const Reducer* reducer);
int InitReducer(Reducer* reducer, uint16_t sourceWidth, uint16_t sourceHeight, uint16_t targetWidth,
                uint16_t targetHeight);
// The table for n sources over m targets (std::free), or null.
WeightEntry* BuildWeightTable(uint32_t sources, uint32_t targets);
// target width * 3 when an output row is complete (in reducer->output), 0
// when more rows are needed, -1 on error.
int32_t FeedRow(Reducer* reducer, const uint8_t* row, uint32_t rowBytes);
void ReleaseReducer(Reducer* reducer);

// ---- Image rotation (the colour content tests are in Colour.h) ---------------------------------
// A quarter turn clockwise into the context's rotation buffer; 0, or 1
// for another depth or without memory.
int RotateImage(RendererContext* context, uint32_t width, uint32_t height, uint32_t rowBytes, uint32_t bits,
                const uint8_t* pixels, uint8_t** out);

// ---- Images -----------------------------------------------------------------------------------
struct ReductionRecord {
  int32_t active;
  Reducer* reducer;
  uint16_t outputWidth, outputHeight;
};
// The translation's colour table, or null.
const ULONG* TableOf(const XLATEOBJ* xlate);
// Bits per pixel of a GDI bitmap format (0 for others).
uint32_t BitsPerPixelOfFormat(ULONG format);
// Translation class: bit 1 through the translation, bit 2 red and blue
// exchanged, bit 3 a 32-bit source copied.
uint32_t ClassifyTranslation(XLATEOBJ* xlate, uint32_t bits);
void MirrorRow(uint8_t* row, uint32_t width, uint32_t rowBytes, uint32_t depth);

int OutputImage(RendererContext* context, SURFOBJ* source, SIZEL size, POINTL origin, const RECTL& destination,
                XLATEOBJ* xlate, const float scale[6], CLIPOBJ* clip, ReductionRecord* reduction, int sourceCopy);
int OutputMaskImage(RendererContext* context, SURFOBJ* source, SIZEL size, POINTL origin, const RECTL& destination,
                    XLATEOBJ* xlate, const float scale[6], ReductionRecord* reduction);
int IsBlackWhiteSource(SURFOBJ* source, POINTL origin, XLATEOBJ* xlate, BRUSHOBJ* brush, uint8_t rop,
                       uint32_t width, uint32_t height);

// A direct RGB image from BGR rows (swapped in place): JPEG when the job's
// mode allows and it pays, else uncompressed. 1 written, 0 failure.
int WriteDirectImage(RendererContext* context, const RECTL& destination, uint32_t width, uint32_t height,
                     uint8_t* pixels);

// Raster blocks of an image already begun: `selector` 0 none, 1 delta row,
// 2 PackBits. 1 success, 0 failure.
int WriteRasterBlocks(RendererContext* context, uint32_t rowBytes, uint32_t rows, int selector, const uint8_t* data);
// The delta-row code of a row against its seed; the code's size.
uint32_t DeltaRowEncode(const uint8_t* row, const uint8_t* seed, uint32_t bytes, uint8_t* out);

}  // namespace kzr
