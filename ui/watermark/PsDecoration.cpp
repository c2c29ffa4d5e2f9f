/*
 * Builds the PostScript text that draws a watermark on one page, as three passes: background,
 * procedure and foreground. Each pass wraps the input in a PsPass, which turns feature options
 * into coordinate transforms and a clip and then adds the drawing; a pass with nothing to do
 * returns an empty string. On page 0 the procedure pass may define DrawWatermark, which the
 * drawing passes then call by name instead of repeating the drawing. That definition therefore has
 * to reach the printer before any text that calls it.
 */
#include "PsDecoration.h"

#include <cmath>
#include <cstdlib>

namespace Kzpf {

namespace {

const char* const kCrLf = "\r\n";

std::string PsNum(long long v) { return std::to_string(v); }

struct PsPass {
  const PsDecorationInput& in;

  // False without a callback, so RepOn and RepOff can both be false; neither is simply the
  // negation of the other.
  bool Is(const char* feature, const char* option) const { return in.featureEquals && in.featureEquals(feature, option); }
  bool None() const { return Is("MultipleUp", "None"); }
  bool U2_6() const { return Is("MultipleUp", "2Up") || Is("MultipleUp", "6Up"); }
  bool U4_9_16() const { return Is("MultipleUp", "4Up") || Is("MultipleUp", "9Up") || Is("MultipleUp", "16Up"); }
  bool Bg() const { return Is("WatermarkOptions", "Background"); }
  bool RepOn() const { return Is("wmRepeatOnWholePage", "On"); }
  bool RepOff() const { return Is("wmRepeatOnWholePage", "Off"); }
  bool Mix() const { return Is("EnableMixSizePrint", "True"); }
  bool FirstOnly() const { return Is("WatermarkFirstPageOnly", "On"); }
  // With repeat on, a 2-up or 6-up sheet lies the other way from its pages, so the orientation is
  // inverted.
  bool Swap() const { return (RepOn() && U2_6()) ? !in.landscape : in.landscape; }
  // Where the first page defines the procedure that later pages call.
  bool ProcedureDefined() const {
    // The procedure pass and Drawing both ask this, so its answer has to stay the same from page 0
    // on; otherwise a later page would call a procedure that was never defined.
    return !Mix() && RepOff() && (in.watermarkType == 0 || in.watermarkType == 2);
  }

  // Paper sizes are in tenths of a millimetre, and times 100 gives micrometres: 2100 becomes
  // 210000.
  int32_t SheetWidth() const { return Swap() ? in.paperLength * 100 : in.paperWidth * 100; }
  int32_t SheetHeight() const { return Swap() ? in.paperWidth * 100 : in.paperLength * 100; }
  PsSheetArea SheetArea() const {
    PsSheetArea a = in.imageable;
    if (Swap()) a = {a.y0, a.x0, a.y1, a.x1};
    return a;
  }
  int32_t Pixels(int32_t micrometres) const {
    // The unsigned 32-bit product limits the range: at 600 dpi it wraps beyond about 7.1 m. For
    // example, 210000 at 600 dpi gives 4960.6, rounded to 4961 pixels.
    const uint32_t product = static_cast<uint32_t>(micrometres) * static_cast<uint32_t>(in.dpi);
    return static_cast<int32_t>(static_cast<float>(product) / 1000.0f / 25.4f + 0.5);
  }
  PsSheetArea SheetAreaPixels() const {
    const PsSheetArea a = SheetArea();
    return {Pixels(a.x0), Pixels(a.y0), Pixels(a.x1), Pixels(a.y1)};
  }
  std::string Scale() const {
    // Makes one unit a pixel and turns y downwards; 600 dpi gives "0.12 -0.12 scale".
    const float s = 72.0f / static_cast<float>(in.dpi);
    return PsFixed2(s) + " " + PsFixed2(-s) + " scale" + kCrLf;
  }
  std::string RectClip(const PsSheetArea& p) const {
    return PsNum(p.x0) + " " + PsNum(p.y0) + " " + PsNum(p.x1 - p.x0) + " " + PsNum(p.y1 - p.y0) + " rectclip" + kCrLf;
  }
  std::string Inline() const { return in.drawing ? in.drawing(SheetWidth(), SheetHeight(), SheetArea()) : std::string(); }

  std::string Drawing() const {
    if (ProcedureDefined()) return std::string("DrawWatermark") + kCrLf;
    return std::string("%%DrawWatermark") + kCrLf + Inline() + kCrLf;
  }

  std::string RotationAndMirroring() const {
    std::string out;
    const bool rotationOff = Is("ImageRotation", "Off");
    bool rotate = !Mix() && !rotationOff;
    // A background is turned only when it repeats over an n-up sheet.
    if (rotate && Bg() && !(in.nup > 1 && RepOn())) rotate = false;
    if (rotate && ((in.landscape && Is("ImageRotation", "Portrait")) || (!in.landscape && Is("ImageRotation", "Landscape")))) {
      rotate = false;
    }
    if (rotate) {
      // The half turn is about the origin, so the origin first moves to the opposite corner to
      // keep the drawing on the sheet. The numbers are pixels, so the pixel scale must already be
      // in force.
      out += PsNum(Pixels(SheetWidth())) + " " + PsNum(Pixels(SheetHeight())) + " translate" + kCrLf + "180 rotate" + kCrLf;
    }
    // Any answer other than "False" mirrors, including no answer at all.
    if (!Mix() && !Is("MirroringImage", "False") && !Bg()) {
      if (in.landscape) {
        out += "0 " + PsNum(Pixels(SheetHeight())) + " translate" + kCrLf + "1 -1 scale" + kCrLf;
      } else {
        out += PsNum(Pixels(SheetWidth())) + " 0 translate" + kCrLf + "-1 1 scale" + kCrLf;
      }
    }
    return out;
  }

  std::string PageTransforms() const {
    std::string out;
    const bool none = None();
    const bool repOn = RepOn();
    const bool l = in.landscape;
    // In n-up without repeat only a background is shifted to the imageable origin; otherwise
    // one-up and mixed-size pages are.
    bool areaTranslate = (!none && RepOff()) ? Bg() : (none || Mix());
    if (areaTranslate) {
      const PsSheetArea p = SheetAreaPixels();
      out += PsNum(-p.x0) + " " + PsNum(-p.y0) + " translate" + kCrLf;
    }
    // Drops the page's own matrix and clip so that the repeated watermark covers the whole sheet.
    // From here units are points from the bottom left, which is why the height shift and scale
    // follow.
    if (!none && repOn) out += std::string("initclip") + kCrLf + "initmatrix" + kCrLf;
    const bool g = !none && (!Bg() || repOn);
    // In these layouts the sheet is turned by 90 degrees; the flipped y axis then runs across it
    // from the same corner, so no height shift is needed.
    const bool rotateSheet = (U4_9_16() && l) || (U2_6() && !l && repOn) || (U2_6() && l && !repOn);
    if (g && !rotateSheet && !(Mix() && l)) {
      const int f = (repOn && U2_6()) ? (l ? in.paperLength : in.paperWidth) : (l ? in.paperWidth : in.paperLength);
      // Tenths of a millimetre to whole points: 2970 gives 842.
      const int h2 = static_cast<int>(f / 10.0 / static_cast<double>(25.4f) * 72 + 0.5);
      out += "0 " + PsNum(h2) + " translate " + kCrLf;
    }
    if (g && rotateSheet) out += std::string("90 rotate ") + kCrLf;
    if (g) out += Scale();
    if (none || repOn) out += RectClip(SheetAreaPixels());
    out += RotationAndMirroring();
    return out;
  }

  std::string Normal() const {
    if (!in.watermarkSelected || !in.watermarkLoads) return {};
    std::string out = std::string("gsave") + kCrLf + PageTransforms();
    if (in.watermarkType == 0 || in.watermarkType == 2) {
      out += Drawing();
    } else if (in.watermarkType == 1) {
      // Type 1 is never put in the procedure, so its drawing is written out on each page.
      out += Inline() + kCrLf;
    }
    return out + "grestore" + kCrLf;
  }

  std::string OneUpForeground() const {
    if (!in.watermarkSelected || !in.watermarkLoads || !None() || Bg()) return {};
    std::string out = std::string("gsave") + kCrLf + "initclip" + kCrLf + "initmatrix" + kCrLf;
    if (in.landscape) {
      out += "90 rotate";
    } else {
      const int h1 = static_cast<int>(static_cast<float>(SheetHeight()) * 72.0f / 25.4f / 1000.0f + 0.5);
      out += "0 " + PsNum(h1) + " translate";
    }
    out += kCrLf;
    out += Scale();
    out += RectClip(SheetAreaPixels());
    out += RotationAndMirroring();
    if (in.watermarkType == 0 || in.watermarkType == 2) {
      out += Drawing();
    } else if (in.watermarkType == 1) {
      out += Inline() + kCrLf;
    }
    return out + "grestore" + kCrLf;
  }

  std::string OutputPaper() const {
    if (!in.watermarkLoads) return {};
    const double s = in.fitFactor;
    // Written this way round, the test also rejects NaN, before the divisions below.
    if (!(s > 0)) return {};  // no usable factor: no frame
    const PsSheetArea o{Pixels(in.outputArea.x0), Pixels(in.outputArea.y0), Pixels(in.outputArea.x1), Pixels(in.outputArea.y1)};
    const PsSheetArea d = SheetAreaPixels();
    // Centres the output area, enlarged by 1/s, on the sheet's area. With both 4800 pixels wide
    // and s = 0.5, x is -2400 and w is 9600, so the clip reaches 2400 pixels past each side.
    const int x = -std::abs(static_cast<int>((o.x1 - o.x0) * 0.5 / s - (d.x1 - d.x0) * 0.5 + 0.5));
    const int y = -std::abs(static_cast<int>((o.y1 - o.y0) * 0.5 / s - (d.y1 - d.y0) * 0.5 + 0.5));
    const int w = static_cast<int>((o.x1 - o.x0) / s + 0.5);
    const int h = static_cast<int>((o.y1 - o.y0) / s + 0.5);
    std::string out = std::string("gsave") + kCrLf;
    out += PsNum(x) + " " + PsNum(y) + " " + PsNum(w) + " " + PsNum(h) + " rectclip" + kCrLf;
    if (RepOn()) {
      // Places the enlarged output paper so that its imageable corner falls on the clip's corner;
      // the drawing is then made for the output paper's size, not the page's.
      out += PsNum(std::lround(x - o.x0 / s)) + " " + PsNum(std::lround(y - o.y0 / s)) + " translate" + kCrLf;
      out += PsFixed2(1 / s) + " " + PsFixed2(1 / s) + " scale" + kCrLf;
      if (in.drawing) out += in.drawing(in.outputWidth, in.outputHeight, in.outputArea);
    } else {
      out += PsNum(-o.x0) + " " + PsNum(-o.y0) + " translate" + kCrLf + "0 0 translate " + kCrLf;
      out += Drawing();
    }
    return out + kCrLf + "grestore" + kCrLf;
  }
};

}  // namespace

std::string PsFixed2(double v) {
  const long long hundredths = std::llround(v * 100);
  const long long magnitude = std::llabs(hundredths);
  std::string fraction = std::to_string(magnitude % 100);
  if (fraction.size() < 2) fraction = "0" + fraction;
  // The sign comes from the rounded value: -0.05 keeps its minus although its whole part is 0, and
  // -0.001 gives "0.00".
  return (hundredths < 0 ? "-" : "") + std::to_string(magnitude / 100) + "." + fraction;
}

std::string BuildBackgroundPass(const PsDecorationInput& in) {
  const PsPass pass{in};
  if (!in.watermarkSelected || !pass.Bg()) return {};
  if (pass.FirstOnly() && in.page > 0) return {};
  // Pages count from 0, so a repeated background is drawn once per sheet, on its first page: 0, 4,
  // 8 for 4-up.
  if (pass.RepOn() && in.nup > 0 && in.page % in.nup != 0) return {};
  return in.outputDiffers ? pass.OutputPaper() : pass.Normal();
}

std::string BuildProcedurePass(const PsDecorationInput& in) {
  const PsPass pass{in};
  if (!in.watermarkSelected || in.page != 0 || !in.watermarkLoads) return {};
  if (!pass.ProcedureDefined()) return {};
  // Global memory keeps the procedure across a page's save and restore. The old allocation mode
  // stays on the stack until the closing setglobal takes it back.
  std::string out = std::string(kCrLf) + "currentglobal true setglobal globaldict /DrawWatermark {\r\ngsave" + kCrLf;
  out += pass.Inline();
  return out + "grestore} put setglobal\r\n";
}

std::string BuildForegroundPass(const PsDecorationInput& in) {
  const PsPass pass{in};
  if (!in.watermarkSelected || pass.Bg()) return {};
  if (pass.FirstOnly() && in.page > 0) {
    // With repeat on, "first page" means the first sheet: in 4-up, pages 1 to 3 still get the
    // watermark and page 4 onwards does not.
    if (pass.RepOn() && in.nup > 1 && in.page >= in.nup) return {};
    if (in.nup == 1 || (pass.RepOff() && in.nup > 1)) return {};
  }
  if (in.nup > 1 || pass.Mix()) return in.outputDiffers ? pass.OutputPaper() : pass.Normal();
  return in.outputDiffers ? pass.OutputPaper() : pass.OneUpForeground();
}

}  // namespace Kzpf
