// Colour for the printer: the job's colour record (brightness, saturation
// and contrast per drawing class, colour temperature, ICC profiles) and the
// conversions every drawn colour and image goes through. Pixels are 3 bytes
// blue, green, red in and out (1 byte when the result is gray).
#pragma once

#include <cstdint>
#include <string>

#include <windows.h>

#include "RendererContext.h"

namespace kzr {

// A 3 x 3 matrix and three offsets, 16.16 fixed point; rows and columns red,
// green, blue.
struct AdjustMatrix {
  int32_t m[9];
  int32_t offset[3];
};
struct GrayCurve {
  int32_t factor, offset;
};
AdjustMatrix BuildAdjustMatrix(int brightness, int saturation, int contrast);
GrayCurve BuildGrayCurve(int brightness, int contrast);

struct Grid17;
// Three 8-to-16-bit input curves and a matrix to linear sRGB (matrix mode),
// or a 17 x 17 x 17 grid (grid mode); mode -1 unusable.
struct ColourTransform {
  uint16_t curves[3][256];
  int32_t matrix[9];
  Grid17* grid;
  int mode;
  int whiteBlend;
  uint16_t corners[8][3];
};

// One of the compiled-in conversion grids, chosen by the job's grid mode
// (table) and variant (family). Built into an empty record; the grid is the
// caller's to release.
struct BuiltInGrid {
  Grid17* grid;
  int table;
  int family;  // 0 the first family (variant 1), 1 the second
};
// 0, -1 without a record, -8 out of memory.
int BuildBuiltInGrid(BuiltInGrid* grid, int gridMode, int gridVariant);
int BuiltInGridTable(int gridMode);
// The node bytes (red, green, blue) of a compiled-in table at grid point (r, g, b), 0 to 16.
void BuiltInGridNode(int family, int table, int r, int g, int b, uint8_t rgb[3]);
// BGR pixels through the grid; copied when there is none.
void ApplyGrid(const BuiltInGrid* grid, const uint8_t* in, uint8_t* out, uint32_t count);
void ReleaseBuiltInGrid(BuiltInGrid* grid);

// Results of ReadIccProfile.
inline constexpr int kIccOk = 0, kIccCannotOpen = -2, kIccReadError = -3, kIccNotAProfile = -5,
                     kIccUnsupported = -6, kIccTagsMissing = -7, kIccNoMemory = -8;
// Reads an RGB profile of the machine's colour folder (a bare name or a
// path in that folder): every tag's offset and size must lie inside the
// file; Little CMS reads the tags. A matrix profile whose conversion does
// not fit the transform's fixed point is kIccUnsupported.
int ReadIccProfile(ColourTransform* transform, const std::u16string& path);
// kelvin 5000, 6500 or 9300; gamma code 10, 14, 18, 22 or 26.
int BuildTemperatureTransform(ColourTransform* transform, int kelvin, int gammaCode);
void ApplyTransform(const ColourTransform* transform, const uint8_t* in, uint8_t* out, uint32_t count);
void ReleaseTransform(ColourTransform* transform);
// The job asks for a built-in conversion grid (JobSettings::colourGridMode)
// and is not forced to monochrome; the image-enhancement library is then not used.
bool ColourGridRequested(const RendererContext* context);

// ---- Colour content ---------------------------------------------------------------------------------
// 1 colour found, 2 all exactly gray, 3 all nearly gray, 4 not testable;
// mode 1 exact, 2 tolerant (nearly gray counts as gray).
int ScanTrueColour(const uint8_t* pixels, uint32_t width, uint32_t height, int mode);
int ScanIndexedColour(const uint8_t* pixels, uint32_t width, uint32_t height, const uint8_t* palette,
                      uint32_t count, uint32_t bits, int mode);
int IsNearGray(uint8_t c0, uint8_t c1, uint8_t c2);
// Decides an undecided page's colour mode from the data (kind 4 at 24 bits,
// or kind 11 at 1, 4, 8 bits with a palette; tolerant in an automatic colour
// job); the result code in the colour state word. 0 tested or nothing to
// test, -1 not testable.
int CheckColourContent(RendererContext* context, const uint8_t* pixels, uint32_t width, uint32_t height,
                       const uint8_t* palette, uint32_t count, uint8_t kind, uint32_t bits);
// Whether CheckColourContent would look at the pixels it is given (an
// undecided page of a job with a colour state word).
bool ColourContentLooksAtPixels(const RendererContext* context);
// The test of converted colours: 1 to 3, 1 at once when the page is known
// to be coloured, -1 without a colour state word or pixels, or for data that
// cannot be tested. A colour found on an open page makes it a colour page.
int UpdatePageColour(RendererContext* context, const uint8_t* pixels, uint32_t width, uint32_t height,
                     const uint8_t* palette, uint32_t count, uint8_t kind, uint32_t bits);

// The machine's colour folder, with its backslash.
std::u16string ColourFolder();

// The job's colour record (context->colourRecord): 0, or -2 without memory,
// -3 or -4 when a profile cannot be used and the user cancels, -7 when the
// built-in grid the job asks for cannot be made.
int SetUpColourRecord(RendererContext* context);
void ReleaseColourRecord(RendererContext* context);

// The colours of a drawing: 1 RGB, 2 gray (one byte a pixel), negative on
// error. `graphics` chooses the graphics class (else text). With
// `useKnownState` the caller has just tested these colours: a colour state
// word of 1 (colour found) then tells the automatic gray test they are not gray.
int ConvertSolidColours(RendererContext* context, const uint8_t* in, uint8_t* out, uint32_t width, uint32_t height,
                        bool graphics = true, bool useKnownState = false);
// The pixels (kind 4) or the palette (kind 11, as one row) of an image;
// `grayRequest` (a palette of only black and white) asks for gray.
int ConvertImagePixels(RendererContext* context, const uint8_t* in, uint8_t* out, uint32_t width, uint32_t height,
                       bool grayRequest = false);

// Whether ConvertImagePixels takes an image's pixels to gray levels and
// changes nothing else on the way (no grid, temperature, profile or image
// matrix): the image may then be read straight into gray levels.
bool ImagePixelsGoPlainGray(RendererContext* context);
// The gray level of a blue-green-red pixel, as every conversion takes it.
inline uint8_t GrayLevel(uint8_t blue, uint8_t green, uint8_t red) {
  return static_cast<uint8_t>((red * 77 + green * 151 + blue * 28 + 128) >> 8);
}
// The gray levels of the first pixels of 4-byte blue-green-red-x pixels,
// several at a time; how many it took (the caller takes the rest one by
// one with GrayLevel).
uint32_t GrayOfBgrxPixels(const uint8_t* pixels, uint32_t count, uint8_t* out);

// The steps of ConvertImagePixels on BGR pixels in place, for held-back
// images: the built-in grid (with the page's colour test of its result),
// the temperature and the image profile, then the image matrix.
void ApplyImageCorrections(RendererContext* context, uint8_t* pixels, uint32_t count);
void ApplyImageMatrix(RendererContext* context, uint8_t* pixels, uint32_t count);

}  // namespace kzr
