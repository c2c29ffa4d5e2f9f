// What the renderer tells GDI about the device: the GDIINFO (page size,
// resolution, printable area, colour and halftone set-up) and the DEVINFO
// (graphics capabilities, default fonts, palette).
#include <algorithm>
#include <cstring>
#include <string>

#include "DeviceData.h"
#include "DeviceFonts.h"
#include "DeviceParams.h"
#include "JobServices.h"
#include "PaperUtility.h"
#include "Plugin.h"

namespace kzr {
namespace {

// The product is cut to a whole number, then rounded half up to hundreds: 18432 units give 25400,
// and (50 + 25400) / 100 = 254, one inch in tenths of a millimetre.
ULONG TenthsOf(uint32_t units) {
  return static_cast<ULONG>((50 + static_cast<uint32_t>(static_cast<float>(units) * 25400.0f / 18432.0f)) / 100);
}

// A parameter that cannot be read counts as 0, so the tests against 1 below take a failed read as
// the setting being off.
uint32_t Param8(RendererContext* context, uint16_t number) {
  const uint64_t v = GetParamChecked(context, number, 8, 1);
  return v == kParamError ? 0 : static_cast<uint32_t>(v & 0xFF);
}

uint32_t Param16(RendererContext* context, uint16_t number) {
  const uint64_t v = GetParamChecked(context, number, 3, 2);
  return v == kParamError ? 0 : static_cast<uint32_t>(v & 0xFFFF);
}

}  // namespace

// Rounds half up by the first decimal of the quotient: 7 / 2 leaves 1, 10 / 2 = 5 is above 4, so
// the result is 4. A zero divisor gives 0, which covers a scale of 0 in BuildGdiInfo.
ULONG RoundDiv(uint64_t a, uint64_t b) {
  if (b == 0) return 0;
  return static_cast<ULONG>(a / b + (((a % b) * 10) / b > 4 ? 1 : 0));
}

// Works out the sheet (pwp, php), the printable area (pw, ph) and its offset (ox, oy) in tenths of
// a millimetre, lets settings override them in turn, and converts to dots last. Each failure
// returns 0 before out is touched.
int BuildGdiInfo(RendererContext* context, const PaperMargins* margins, ULONG size, GDIINFO* out) {
  if (context == nullptr || out == nullptr) return 0;
  const PaperRecord& paper = context->documentPaper;
  ULONG pw = 0, ph = 0, pwp = 0, php = 0;
  LONG ox = 0, oy = 0;
  WCHAR formName[32] = {};
  if (PaperUtilGetFormName(context->pdev, paper.keyword, formName)) {
    RangePairs pairs;
    FormMetrics form{};
    if (paper.resource == nullptr || paper.resource->kind != 10 || paper.resource->ranges.size() < 2 ||
        !GetRangeRefs(paper.resource, &pairs) || GetFormMetrics(context->printer, formName, 0, &form) != kFormDone)
      return 0;
    const uint16_t fw = static_cast<uint16_t>(form.width), fh = static_cast<uint16_t>(form.height);
    const uint16_t l = pairs.first[0], t = pairs.first[1], r = pairs.second[0], b = pairs.second[1];
    const uint16_t minW = paper.resource->ranges[1].first[0], minH = paper.resource->ranges[1].first[1];
    const uint16_t maxW = paper.resource->ranges[1].second[0], maxH = paper.resource->ranges[1].second[1];
    // The form less its margins is held within the limits of the second range. The minimum is
    // applied last, so it wins if the two limits conflict.
    uint16_t a = std::min<uint16_t>(maxW, static_cast<uint16_t>(fw - l - r));
    a = std::max<uint16_t>(a, minW);
    uint16_t c = std::min<uint16_t>(maxH, static_cast<uint16_t>(fh - t - b));
    c = std::max<uint16_t>(c, minH);
    if (paper.landscape) {
      pw = c, ph = a, pwp = fh, php = fw, ox = t, oy = l;
    } else {
      pw = a, ph = c, pwp = fw, php = fh, ox = l, oy = b;
    }
  } else {
    pw = TenthsOf(paper.right - paper.left);
    ph = TenthsOf(paper.bottom - paper.top);
    pwp = TenthsOf(paper.width);
    php = TenthsOf(paper.height);
    // The printable area is centred on the sheet. The casts come before the subtraction so that an
    // area larger than the sheet gives a negative offset, which is cut to 0 further down.
    ox = (static_cast<LONG>(pwp) - static_cast<LONG>(pw)) / 2;
    oy = (static_cast<LONG>(php) - static_cast<LONG>(ph)) / 2;
  }
  if (Param16(context, 0x017F) == 1 || Param8(context, 0x01D9) != 0) {
    pw = pwp, ph = php, ox = oy = 0;
  }
  // Margins come last and start from the whole sheet, so they replace what the step above set. In
  // the second branch they are turned by a quarter: the bottom margin becomes the horizontal
  // offset and the left one the vertical.
  if (margins != nullptr && Param16(context, 0x0183) == 1) {
    if (GetParamShort(context, 0x0007) == 1) {
      ox = margins->left, oy = margins->top;
      pw = pwp - margins->right - margins->left;
      ph = php - margins->bottom - margins->top;
    } else {
      ox = margins->bottom, oy = margins->left;
      pw = pwp - margins->top - margins->bottom;
      ph = php - margins->right - margins->left;
    }
  }
  const uint32_t res = GetParamUShort(context, 0x0014);
  // The scale changes the reported millimetres but not the dots: 2000 tenths are 200 mm at 100
  // percent and 400 mm at 50.
  const uint32_t scale = (GetParamDmFields(context) & DM_SCALE) ? GetParamUShort(context, 0x000B) : 100;
  const bool colour = GetParamShort(context, 0x000F) == 2;
  GDIINFO g{};
  g.ulVersion = 0x400;
  g.ulTechnology = DT_RASPRINTER;
  g.ulHorzSize = RoundDiv(uint64_t{pw} * 10, scale);
  g.ulVertSize = RoundDiv(uint64_t{ph} * 10, scale);
  // There are 254 tenths of a millimetre to the inch, so 2540 tenths at 600 dpi make 6000 dots.
  g.ulHorzRes = RoundDiv(uint64_t{res} * pw, 254);
  g.ulVertRes = RoundDiv(uint64_t{res} * ph, 254);
  g.cBitsPixel = colour ? 24 : 1;
  g.cPlanes = 1;
  g.ulNumColors = colour ? (Param8(context, 0x01D0) == 1 ? 0xFFFFFF : 16) : 2;
  g.flRaster = 0;
  g.ulLogPixelsX = g.ulLogPixelsY = context->deviceResolution;
  g.flTextCaps = 0x19F7;
  g.ulAspectX = g.ulAspectY = res;
  g.ulAspectXY = res * 1414 / 1000;
  g.xStyleStep = g.yStyleStep = 1;
  g.denStyleStep = static_cast<LONG>(res / 25);
  // A negative offset is raised to 0 before the cast to unsigned, which would otherwise turn it
  // into a huge number of dots.
  g.ptlPhysOffset = {static_cast<LONG>(RoundDiv(uint64_t{res} * static_cast<uint64_t>(std::max<LONG>(ox, 0)), 254)),
                     static_cast<LONG>(RoundDiv(uint64_t{res} * static_cast<uint64_t>(std::max<LONG>(oy, 0)), 254))};
  g.szlPhysSize = {static_cast<LONG>(RoundDiv(uint64_t{res} * pwp, 254)),
                   static_cast<LONG>(RoundDiv(uint64_t{res} * php, 254))};
  g.ciDevice = COLORINFO{{6380, 3350, 0}, {2345, 6075, 0}, {1410, 932, 0}, {2000, 2450, 0}, {5210, 2100, 0},
                         {4750, 5100, 0}, {3127, 3290, 0}, 12500, 12500, 12500, 585, 120, 0, 0, 0, 10000};
  g.ulHTPatternSize = res < 180 ? 3 : res < 400 ? 5 : res < 900 ? 7 : res < 1200 ? 9 : res < 1800 ? 11 : res < 2400 ? 13 : 15;
  g.ulHTOutputFormat = colour ? (Param8(context, 0x010E) == 1 ? 0 : 2) : 0;
  g.flHTFlags = HT_FLAG_HAS_BLACK_DYE;
  InitEscapeStatus(context);
  // A caller with a smaller structure gets only the leading part that fits, never more than its
  // own size.
  std::memcpy(out, &g, std::min<size_t>(size, sizeof(g)));
  return 1;
}

int FillDefaultDeviceFont(RendererContext* context, DEVINFO* info) {
  // The resident font the device data names as the default, by its identifier.
  const uint32_t wanted = GetParamUShort(context, 0x0180);
  const DeviceFontEntry* chosen = nullptr;
  for (uint32_t i = 0; i < context->deviceFontTableCount && chosen == nullptr; ++i) {
    const DeviceFontEntry* e = DeviceFontEntryAt(context, i);
    if (e != nullptr && e->id == wanted) chosen = e;
  }
  if (chosen == nullptr) return 0;
  LOGFONTW& f = info->lfDefaultFont;
  f = LOGFONTW{};
  // At most LF_FACESIZE - 1 characters are copied into the zeroed structure, so the name keeps its
  // terminator.
  const size_t n = std::min<size_t>(std::char_traits<char16_t>::length(chosen->faceName), LF_FACESIZE - 1);
  std::memcpy(f.lfFaceName, chosen->faceName, n * sizeof(WCHAR));
  // The divisor 720 takes the size setting as tenths of a point: 120 at 600 dpi gives -100. A
  // negative height asks GDI for the character height, not the cell height.
  f.lfHeight = -(static_cast<LONG>(GetParamUShort(context, 0x0014)) * GetParamUShort(context, 0x0181)) / 720;
  f.lfWeight = FW_NORMAL;
  f.lfCharSet = chosen->charset;
  f.lfPitchAndFamily = chosen->pitchFamily;
  return 1;
}

int BuildDevInfo(RendererContext* context, ULONG size, DEVINFO* out) {
  if (context == nullptr || out == nullptr) return 0;
  DEVINFO d{};
  d.flGraphicsCaps = GetParamFlag(context, 0x0535) ? 0x11F : 0x211F;
  if (context->offeredDeviceFonts > 0) {
    if (!FillDefaultDeviceFont(context, &d)) return 0;
    // Both ANSI fonts inherit the default's height and weight. The name is cleared before the new
    // one is copied, so no tail of a longer face name stays behind it.
    d.lfAnsiVarFont = d.lfDefaultFont;
    std::memset(d.lfAnsiVarFont.lfFaceName, 0, sizeof(d.lfAnsiVarFont.lfFaceName));
    std::memcpy(d.lfAnsiVarFont.lfFaceName, u"Helvetica", sizeof(u"Helvetica"));
    d.lfAnsiVarFont.lfCharSet = 0;
    d.lfAnsiVarFont.lfPitchAndFamily = 0x22;
    d.lfAnsiFixFont = d.lfDefaultFont;
    std::memset(d.lfAnsiFixFont.lfFaceName, 0, sizeof(d.lfAnsiFixFont.lfFaceName));
    std::memcpy(d.lfAnsiFixFont.lfFaceName, u"Courier", sizeof(u"Courier"));
    d.lfAnsiFixFont.lfCharSet = 0;
    d.lfAnsiFixFont.lfPitchAndFamily = 0x31;
  }
  // Only the reported count drops to 0 here. offeredDeviceFonts keeps its value, and the font
  // queries go on checking faces against it.
  d.cFonts = (Param8(context, 0x0124) == 1 || GetParamFlag(context, 0x053F) == 1) ? 0 : context->offeredDeviceFonts;
  // The context owns one palette. The pointer is cleared before the new palette is created, so a
  // failed creation leaves no deleted handle to be deleted again next time.
  if (context->defaultPalette != nullptr) EngDeletePalette(context->defaultPalette);
  context->defaultPalette = nullptr;
  d.iDitherFormat = BMF_24BPP;
  d.cxDither = d.cyDither = 0;
  d.hpalDefault = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
  if (d.hpalDefault == nullptr) return 0;
  context->defaultPalette = d.hpalDefault;
  std::memcpy(out, &d, std::min<size_t>(size, sizeof(d)));
  return 1;
}

}  // namespace kzr
