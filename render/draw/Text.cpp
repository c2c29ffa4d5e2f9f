// Text output: each glyph run of a DrvTextOut call goes as the PCL XL Text
// operator, its font downloaded as a TrueType soft font or, where that
// cannot be, as a bitmap soft font. The text attributes last written are
// cached in the context so that a page of text writes each only when it
// changes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DeviceParams.h"
#include "Drawing.h"
#include "FontList.h"
#include "JobControl.h"
#include "JobServices.h"
#include "PclXl.h"
#include "SoftFont.h"
#include "Support.h"
#include "TextMath.h"
#include "Brush.h"
#include "Clip.h"
#include "GraphicsState.h"

namespace kzr {
namespace {


// ---- Route and font state ----------------------------------------------------------------------------
// -1 when the run cannot be printed.
int ChooseTextRoute(RendererContext* context, STROBJ* text, FONTOBJ* font) {
  const bool trueType = (font->flFontType & FO_TYPE_TRUETYPE) != 0;
  const int softRoute = trueType && GetParamUShort(context, 0x0537) == 0 ? kRouteTrueType : kRouteBitmap;
  if (text->flAccel & SO_GLYPHINDEX_TEXTOUT) return softRoute;
  if (font->flFontType & FO_TYPE_DEVICE) {
    // The device offers no device fonts: a face it did not give is wrong.
    if (font->iFace < 1 || font->iFace > context->offeredDeviceFonts) return -1;
    return -1;
  }
  if (GetParamUShort(context, 0x0011) == 3) {
    if (FONTOBJ_pifi(font) == nullptr) return -1;
    // Substitution needs the device-font table, which this device has none of.
  }
  return softRoute;
}

const WCHAR* FaceNameOf(const IFIMETRICS* ifi) {
  return reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(ifi) + ifi->dpwszFaceName);
}

std::string Hex(const char* format, unsigned long long value) {
  char buffer[24];
  std::snprintf(buffer, sizeof(buffer), format, value);
  return buffer;
}

uint32_t FloatBits(float f) {
  uint32_t bits = 0;
  std::memcpy(&bits, &f, 4);
  return bits;
}

// The soft font's name and symbol set; the face part gives way so that the
// whole name fits the downloaded-font list.
void NameTextFont(const IFIMETRICS* ifi, FONTOBJ* font, uint8_t route, TextFontState* state) {
  std::string face = WideToAnsi(FaceNameOf(ifi));
  if (face.size() > 94) face.resize(94);
  std::string suffix;
  const bool eudc = face == "EUDC";
  if (route == kRouteTrueType) {
    state->symbolSet = 590;
    if (eudc) suffix += ":" + Hex("%llx", font->iTTUniq);
    suffix += ":OL";
    if (ifi->fsSelection & FM_SEL_BOLD) suffix += ":B";
    if (ifi->fsSelection & FM_SEL_ITALIC) suffix += ":I";
  } else {
    state->symbolSet = 309;
    if (eudc) suffix += ":" + Hex("%llx", font->iUniq);
    suffix += ":" + Hex("%08llX", FloatBits(state->size));
    suffix += ":" + Hex("%04llX", static_cast<uint16_t>(state->angle));
    suffix += ":" + Hex("%08llX", FloatBits(state->xScale));
    suffix += ":BM";
    if (font->flFontType & FO_SIM_BOLD) suffix += ":B";
    if (font->flFontType & FO_SIM_ITALIC) suffix += ":I";
    state->angle = 0;
    state->xScale = 1.0f;
  }
  const size_t room = kFontNameField - 1;
  if (face.size() + suffix.size() > room) face.resize(room - suffix.size());
  const std::string name = face + suffix;
  std::memcpy(state->fontName, name.c_str(), name.size() + 1);
}

int BuildTextFontState(FONTOBJ* font, const IFIMETRICS* ifi, uint8_t* route, TextFontState* state) {
  XFORMOBJ* xo = FONTOBJ_pxoGetXform(font);
  XFORML m{};
  if (xo == nullptr || XFORMOBJ_iGetXform(xo, &m) == 0xFFFFFFFFu) return -1;
  *state = TextFontState{};
  const FontTransformParts parts = DecomposeFontTransform(m.eM11, m.eM12, m.eM21, m.eM22);
  state->angle = parts.angle;
  state->xScale = parts.xScale;
  state->yScale = parts.yScale;
  state->xShear = parts.xShear;
  state->size = static_cast<float>(ifi->fwdUnitsPerEm);
  if (state->yScale != 0) {
    const float y = state->yScale < 0 ? -state->yScale : state->yScale;
    state->size = static_cast<float>(ifi->fwdUnitsPerEm) * y;
    state->xScale /= y;
    state->yScale = state->yScale < 0 ? -1.0f : 1.0f;
  }
  const WCHAR* face = FaceNameOf(ifi);
  if (face[0] == u'@') {
    if (*route == kRouteTrueType) *route = kRouteBitmap;
    state->subMode = state->writingMode = 1;
  }
  NameTextFont(ifi, font, *route, state);
  if (*route == kRouteBitmap) {
    state->xShear = state->yShear = 0;
    state->bold = 0;
  } else {
    if (font->flFontType & FO_SIM_ITALIC) state->xShear += 0.3162f;
    state->bold = (font->flFontType & FO_SIM_BOLD) ? 0.015f : 0.0f;
  }
  return 0;
}

// ---- Operators ----------------------------------------------------------------------------------------
int WriteCharAngle(RendererContext* context, int16_t angle) {
  if (PxlWriteUInt16(context, static_cast<uint16_t>(angle)) != 0 || PxlWriteAttrId(context, pxl::kCharAngle) != 0)
    return -1;
  return PxlWriteByte(context, pxl::kSetCharAngle);
}

int WriteTextOperators(RendererContext* context, STROBJ* text, uint32_t n, const GLYPHPOS* positions,
                       const uint16_t* values, const TextFontState& state) {
  TextAttributeCache& cache = context->textAttributes;
  const bool all = cache.resendAll != 0;
  // Spacing.
  bool useX = false, useY = false;
  std::vector<int16_t> xs(n, 0), ys(n, 0);
  if (text->ulCharInc != 0) {
    const int16_t step = static_cast<int16_t>((text->flAccel & SO_REVERSED) ? -static_cast<LONG>(text->ulCharInc)
                                                                            : static_cast<LONG>(text->ulCharInc));
    ((text->flAccel & SO_HORIZONTAL) ? useX : useY) = true;
    for (uint32_t i = 0; i + 1 < n; ++i) ((text->flAccel & SO_HORIZONTAL) ? xs : ys)[i] = step;
  } else {
    for (uint32_t i = 1; i < n; ++i) {
      useX |= positions[i].ptl.x != positions[0].ptl.x;
      useY |= positions[i].ptl.y != positions[0].ptl.y;
    }
    if (n == 1) useX = true;
    for (uint32_t i = 0; i + 1 < n; ++i) {
      xs[i] = static_cast<int16_t>(positions[i + 1].ptl.x - positions[i].ptl.x);
      ys[i] = static_cast<int16_t>(positions[i + 1].ptl.y - positions[i].ptl.y);
    }
  }
  if (all || cache.bold != state.bold) {
    cache.bold = state.bold;
    if (PxlWriteReal32(context, state.bold) != 0 || PxlWriteAttrId(context, pxl::kCharBoldValue) != 0 ||
        PxlWriteByte(context, pxl::kSetCharBoldValue) != 0)
      return -1;
  }
  if (all || cache.shear[0] != state.xShear || cache.shear[1] != state.yShear) {
    cache.shear[0] = state.xShear;
    cache.shear[1] = state.yShear;
    if (PxlWriteReal32XY(context, state.xShear, state.yShear) != 0 || PxlWriteAttrId(context, pxl::kCharShear) != 0 ||
        PxlWriteByte(context, pxl::kSetCharShear) != 0)
      return -1;
    if (!all && WriteCharAngle(context, cache.angle) != 0) return -1;
  }
  if (all || cache.scale[0] != state.xScale || cache.scale[1] != state.yScale) {
    cache.scale[0] = state.xScale;
    cache.scale[1] = state.yScale;
    if (PxlWriteReal32XY(context, state.xScale, state.yScale) != 0 || PxlWriteAttrId(context, pxl::kCharScale) != 0 ||
        PxlWriteByte(context, pxl::kSetCharScale) != 0)
      return -1;
    if (!all && WriteCharAngle(context, cache.angle) != 0) return -1;
  }
  if (all || cache.subMode != state.subMode) {
    cache.subMode = state.subMode;
    if (PxlWriteUByteArray(context, 1, &state.subMode) != 0 || PxlWriteAttrId(context, pxl::kCharSubModeArray) != 0 ||
        PxlWriteByte(context, pxl::kSetCharSubMode) != 0)
      return -1;
  }
  if (all || cache.writingMode != state.writingMode) {
    cache.writingMode = state.writingMode;
    if (PxlWriteUByte(context, state.writingMode) != 0 || PxlWriteAttrId(context, pxl::kWritingMode) != 0 ||
        PxlWriteByte(context, pxl::kSetCharAttributes) != 0)
      return -1;
  }
  if (SetFont(context, static_cast<uint32_t>(std::strlen(state.fontName)), state.fontName, state.size,
              state.symbolSet) != 0)
    return -1;
  if (WriteSetCursor(context, positions[0].ptl) != 0) return -1;
  if (all || cache.angle != state.angle) {
    cache.angle = state.angle;
    if (WriteCharAngle(context, state.angle) != 0) return -1;
  }
  if (PxlWriteUInt16Array(context, n, values) != 0 || PxlWriteAttrId(context, pxl::kTextData) != 0) return -1;
  if (useX && (PxlWriteSInt16Array(context, n, xs.data()) != 0 || PxlWriteAttrId(context, pxl::kXSpacingData) != 0))
    return -1;
  if (useY && (PxlWriteSInt16Array(context, n, ys.data()) != 0 || PxlWriteAttrId(context, pxl::kYSpacingData) != 0))
    return -1;
  if (PxlWriteByte(context, pxl::kText) != 0) return -1;
  cache.resendAll = 0;
  return 0;
}

// The brush of the text: its ROP, opaque transparency and its colour.
int WriteTextBrush(RendererContext* context, BRUSHOBJ* fore, MIX mix) {
  const uint16_t pair = MixRopPair(mix);
  const ULONG colour = fore != nullptr && fore->iSolidColor != 0xFFFFFFFFu ? fore->iSolidColor : 0;
  if (SetRop(context, static_cast<uint8_t>(pair & 0xFF)) != 0 || SetPaintTxMode(context, 0) != 0 ||
      SetSourceTxMode(context, 0) != 0 || !WriteSolidColor(context, colour, kBrush) || SetFillMode(context, 1) != 0)
    return -1;
  return 0;
}

// A rectangle of the call painted with the brush, smaller coordinates first.
int FillCallRectangle(RendererContext* context, const RECTL& r, BRUSHOBJ* brush, const POINTL* origin, MIX mix) {
  const uint16_t pair = MixRopPair(mix);
  if (!RealizeBrushSource(context, kBrush, origin, brush, &pair) || SetNullPen(context) != 0 ||
      SetFillMode(context, 1) != 0)
    return -1;
  return WriteRectangle(context, std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                        std::max(r.top, r.bottom));
}

int WriteGlyphRun(RendererContext* context, STROBJ* text, FONTOBJ* font, uint32_t n, GLYPHPOS* positions,
                  const WCHAR* unicode, BRUSHOBJ* fore, MIX mix) {
  if (n == 0) return 0;
  if (unicode == nullptr || positions == nullptr) return -1;
  if (WriteTextBrush(context, fore, mix) != 0) return -1;
  const int chosen = ChooseTextRoute(context, text, font);
  if (chosen < 0) return -1;
  uint8_t route = static_cast<uint8_t>(chosen);
  const IFIMETRICS* ifi = FONTOBJ_pifi(font);
  if (ifi == nullptr) return -1;
  TrueTypeTableList tables{};
  if (route == kRouteTrueType && ParseTrueTypeFont(context, font, FaceNameOf(ifi), &tables) != 0)
    route = kRouteBitmap;
  TextFontState state{};
  if (BuildTextFontState(font, ifi, &route, &state) != 0) return -1;
  std::vector<uint16_t> values(n);
  for (uint32_t i = 0; i < n; ++i) values[i] = static_cast<uint16_t>(positions[i].hg);
  const TrueTypeTableList* list = route == kRouteTrueType ? &tables : nullptr;
  if (EnsureSoftFont(context, route, n, state, list) != 0) return -1;
  if (DownloadRunGlyphs(context, font, n, positions, route, state, list, values.data()) != 0) return -1;
  return WriteTextOperators(context, text, n, positions, values.data(), state);
}

bool WriteRuns(RendererContext* context, STROBJ* text, FONTOBJ* font, BRUSHOBJ* fore, MIX mix);

}  // namespace

BOOL TextOutput(RendererContext* context, SURFOBJ* surface, STROBJ* text, FONTOBJ* font, CLIPOBJ* clip,
                RECTL* extra, RECTL* opaque, BRUSHOBJ* fore, BRUSHOBJ* back, POINTL* origin, MIX mix) {
  if (surface == nullptr || text == nullptr || font == nullptr || fore == nullptr || !IsValidContext(context)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (context->flags & kFlagJobFailed) return FALSE;
  if (BeginDrawing(context) != 0) return FALSE;
  FlushPendingImages(context, 1);
  // Stamps of the page decoration are drawn without the call's clip.
  if (!IsStampActive(context)) {
    RECTL bounds = text->rclBkGround;
    if (ApplyClip(context, clip, &bounds, nullptr) != 1) return FALSE;
  }
  if (opaque != nullptr && back != nullptr && FillCallRectangle(context, *opaque, back, origin, mix) != 0)
    return FALSE;
  if (!WriteRuns(context, text, font, fore, mix)) return FALSE;
  if (extra != nullptr) {
    for (const RECTL* r = extra; r->left != 0 || r->top != 0 || r->right != 0 || r->bottom != 0; ++r)
      if (FillCallRectangle(context, *r, fore, origin, mix) != 0) return FALSE;
  }
  return TRUE;
}

namespace {
bool WriteRuns(RendererContext* context, STROBJ* text, FONTOBJ* font, BRUSHOBJ* fore, MIX mix) {
  if (text->pgp != nullptr) return WriteGlyphRun(context, text, font, text->cGlyphs, text->pgp, text->pwszOrg, fore, mix) == 0;
  STROBJ_vEnumStart(text);
  const WCHAR* unicode = text->pwszOrg;
  BOOL more = TRUE;
  while (more) {
    ULONG count = 0;
    GLYPHPOS* positions = nullptr;
    more = STROBJ_bEnum(text, &count, &positions);
    if (count == 0) break;
    if (WriteGlyphRun(context, text, font, count, positions, unicode, fore, mix) != 0) return false;
    if (unicode != nullptr) unicode += count;
  }
  return true;
}
}  // namespace

}  // namespace kzr
