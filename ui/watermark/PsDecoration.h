// The PostScript host's page decoration: for each page, the background text
// (PSINJECT_ENDPAGESETUP), on the first page the definition of the procedure
// DrawWatermark in globaldict (PSINJECT_ENDSETUP), and the foreground text
// (PSINJECT_SHOWPAGE), each framed by gsave and grestore with the transforms
// that put the watermark right on an N-up, rotated, mirrored, booklet or
// fitted sheet. The watermark's own drawing comes from the print-time
// generator (`drawing`).
//
// Numbers are written by integers, never through the C library's locale. A
// call of DrawWatermark is written only where the first page defined it;
// elsewhere the drawing goes inline. A fit factor of 0 draws no output-paper
// frame.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Kzpf {

struct PsSheetArea {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct PsDecorationInput {
  // The job's settings: true when the feature's current value is the option.
  std::function<bool(const char* feature, const char* option)> featureEquals;
  // The watermark's drawing for a paper size and imageable area (micrometres).
  std::function<std::string(int32_t width, int32_t height, const PsSheetArea& area)> drawing;
  bool watermarkSelected = false;
  bool watermarkLoads = false;
  int watermarkType = 0;  // 0 text, 1 bitmap, 2 time stamp
  uint16_t nup = 1;       // 1, 2, 4, 6, 9 or 16
  int32_t dpi = 600;
  bool landscape = false;
  int16_t paperWidth = 0;   // tenths of a millimetre
  int16_t paperLength = 0;
  PsSheetArea imageable;  // micrometres
  uint16_t page = 0;
  // Booklet or fit-to-new-page onto another paper: its imageable area and
  // dimension (micrometres, already turned for landscape) and the fit factor.
  bool outputDiffers = false;
  PsSheetArea outputArea;
  int32_t outputWidth = 0, outputHeight = 0;
  double fitFactor = 0;
};

std::string BuildBackgroundPass(const PsDecorationInput& in);
std::string BuildProcedurePass(const PsDecorationInput& in);
std::string BuildForegroundPass(const PsDecorationInput& in);

// A number with two decimals ("0.12"), rounded, without the locale.
std::string PsFixed2(double v);

}  // namespace Kzpf
