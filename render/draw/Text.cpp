// Text output: each glyph run of a DrvTextOut call goes as the PCL XL Text
// operator, in a font resident in the printer (a device font, or one that
// stands in for a TrueType font), or with its font downloaded as a TrueType
// soft font or, where that cannot be, as a bitmap soft font. The text attributes last written are
// cached in the context so that a page of text writes each only when it
// changes.
#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "DeviceFonts.h"
#include "DeviceParams.h"
#include "FontSubst.h"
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
#include "ImageCodec.h"
#include "ImageOutput.h"

namespace kzr {

// A context's runs of text are mostly in a few fonts: which resident font
// stands for each (by the realisation's unique number, which GDI keeps for
// the font's life) and each resident font's record with its widths are
// found once, not for every run.
struct TextRouteMemo {
  // The font's unique number and the substitution method form the key. A changed method setting
  // therefore misses the old entries and gets a search of its own, and the answers for the other
  // method stay in the list.
  struct Substitute {
    // Not zero in a stored entry: FindSubstituteDeviceFont does not remember fonts whose unique
    // number is 0.
    ULONG fontUniq;
    uint8_t method;
    int found;  // FindSubstituteDeviceFont's answer
    // Meaningful when `found` is 1. It is stored and handed back for the other answers too, so
    // callers go by `found` first.
    uint16_t index;
  };
  std::vector<Substitute> substitutes;
  // A resident font's record, keyed by its index in the device-font table, the same index that
  // picks its entry in allFontsList.
  struct Record {
    uint16_t device;
    std::vector<uint8_t> copy;  // empty: the record could not be read
  };
  // Adding an entry may move the others, so a pointer into this vector holds only until the next
  // push_back.
  std::vector<Record> records;
};

// Clearing the pointer matters as much as the delete: RoutesOf takes null to mean "not made yet"
// and starts a new memo on the next run of text.
void ReleaseTextRoutes(RendererContext* context) {
  if (context == nullptr) return;
  delete context->textRoutes;
  context->textRoutes = nullptr;
}

namespace {

// Makes the memo on first use. The result is null when memory runs out; callers then do the full
// search or read for each run instead of failing.
TextRouteMemo* RoutesOf(RendererContext* context) {
  if (context->textRoutes == nullptr) context->textRoutes = new (std::nothrow) TextRouteMemo;
  return context->textRoutes;
}

// ---- Route and font state ----------------------------------------------------------------------------
const WCHAR* FaceNameOf(const IFIMETRICS* ifi);

int SubstituteDeviceFontOnce(RendererContext* context, FONTOBJ* font, const WCHAR* face,
                             uint8_t method, uint32_t count, DeviceFontEntry* const* candidates, uint16_t* index);

// The resident font that prints a TrueType font's text: 1 with `index` set,
// 0 for none, -1 when the run cannot be printed.
int FindSubstituteDeviceFont(RendererContext* context, FONTOBJ* font, const IFIMETRICS* ifi, uint16_t* index) {
  // Without a TrueType font or any resident fonts there is nothing to search, and `index` is left
  // as the caller set it.
  if (!(font->flFontType & FO_TYPE_TRUETYPE) || context->deviceFontTable == nullptr ||
      context->deviceFontTableCount == 0)
    return 0;
  auto* const* candidates = reinterpret_cast<DeviceFontEntry* const*>(context->deviceFontTable);
  const uint32_t count = context->deviceFontTableCount;
  const WCHAR* face = FaceNameOf(ifi);
  const uint8_t method = static_cast<uint8_t>(GetDeviceParamValue(context, 0x0124, 8));
  TextRouteMemo* memo = RoutesOf(context);
  if (memo != nullptr) {
    // A linear search is enough here because the list grows by one entry for each font and method.
    // Answers of 0 and -1 are remembered as well, so a font without a substitute is not searched
    // for again.
    for (const TextRouteMemo::Substitute& known : memo->substitutes)
      if (known.fontUniq == font->iUniq && known.method == method) {
        *index = known.index;
        return known.found;
      }
  }
  const int found = SubstituteDeviceFontOnce(context, font, face, method, count, candidates, index);
  // A unique number of 0 marks a realisation that must not be cached; storing it would give one
  // font's answer to another.
  if (memo != nullptr && font->iUniq != 0) {
    // Failing to grow the list costs only a later repeat of the search; the answer just found is
    // still returned.
    try {
      memo->substitutes.push_back({font->iUniq, method, found, *index});
    } catch (...) {
    }
  }
  return found;
}

// Does the search that the memo saves. Method 2 asks the substitution table alone, and a font it
// does not list goes as a soft font. Method 0 asks the table first and looks for a similar font
// only when the table has no entry.
int SubstituteDeviceFontOnce(RendererContext* context, FONTOBJ* font, const WCHAR* face,
                             uint8_t method, uint32_t count, DeviceFontEntry* const* candidates, uint16_t* index) {
  uint16_t result = kSubstNone;
  if (method == 2) {
    result = SubstituteByTable(&context->fontSubstTable, font, face, context->printer, nullptr, count, candidates,
                               index);
    if (result == kSubstNone) return 0;
  } else if (method == 0) {
    result = SubstituteByTable(&context->fontSubstTable, font, face, context->printer, nullptr, count, candidates,
                               index);
    if (result == kSubstNone)
      result = SubstituteBySimilarity(&context->fontSubstTable, font, face, context->printer, nullptr, count,
                                      candidates, index);
  } else {
    // Device fonts hidden from GDI (1) or a value without a meaning: no
    // substitute, the text goes as a soft font.
    return 0;
  }
  return result == kSubstFound ? 1 : -1;
}

// -1 when the run cannot be printed; `device` is the device-font table
// index of route 0.
int ChooseTextRoute(RendererContext* context, STROBJ* text, FONTOBJ* font, uint16_t* device) {
  *device = 0xFFFF;
  // The soft route is settled first because several paths below fall back to it. A TrueType
  // outline is downloaded only for a TrueType font with parameter 0x0537 at 0; everything else
  // becomes bitmaps.
  const bool trueType = (font->flFontType & FO_TYPE_TRUETYPE) != 0;
  const int softRoute = trueType && GetParamUShort(context, 0x0537) == 0 ? kRouteTrueType : kRouteBitmap;
  // With this flag the string holds glyph indices, not characters, so a resident font, which is
  // addressed by character code, cannot print it.
  if (text->flAccel & SO_GLYPHINDEX_TEXTOUT) return softRoute;
  if (font->flFontType & FO_TYPE_DEVICE) {
    const uint8_t* descriptor = DeviceFontDescriptorOf(context, font->iFace);
    if (descriptor == nullptr) return -1;
    const uint32_t id = DescriptorIdentifier(descriptor);
    // GDI names the font by iFace, while the rest of the code wants the table index, so the two
    // are matched through the descriptor's identifier.
    for (uint32_t i = 0; i < context->deviceFontTableCount; ++i) {
      const DeviceFontEntry* e = DeviceFontEntryAt(context, i);
      if (e != nullptr && e->id == id) {
        *device = static_cast<uint16_t>(i);
        return kRouteDevice;
      }
    }
    // A device font has no fallback here: if its identifier is not in the table, the run fails.
    return -1;
  }
  // Substitution is tried only when parameter 0x0011 is 3. An answer of 0 from the search is no
  // error and falls through to the soft route.
  if (GetParamUShort(context, 0x0011) == 3) {
    const IFIMETRICS* ifi = FONTOBJ_pifi(font);
    if (ifi == nullptr) return -1;
    const int found = FindSubstituteDeviceFont(context, font, ifi, device);
    if (found < 0) return -1;
    if (found == 1) return kRouteDevice;
  }
  return softRoute;
}

// The run's characters as the device font takes them; a substituted font
// that lacks one of them gives way to a soft font.
void CheckDeviceFontCoverage(RendererContext* context, FONTOBJ* font, uint16_t device, std::vector<uint16_t>* values,
                             uint8_t* route) {
  const DeviceFontEntry* entry = DeviceFontEntryAt(context, device);
  if (entry == nullptr) return;
  // Codes are adjusted in place before any check, since a real device font needs them too. For
  // Shift-JIS the no-break space becomes a space and the yen sign becomes 0x5C, its place in that
  // set. Symbol characters drop their private-use prefix: 0xF041 becomes 0x41.
  for (uint16_t& v : *values) {
    if (entry->charset == SHIFTJIS_CHARSET) {
      if (v == 0x00A0) v = 0x0020;
      if (v == 0x00A5) v = 0x005C;
    } else if ((entry->charset == SYMBOL_CHARSET || entry->charset == OEM_CHARSET) && v >= 0xF000 && v <= 0xF0FF) {
      v = static_cast<uint16_t>(v & 0xFF);
    }
  }
  // A font GDI itself chose as a device font is taken at its word; only substituted fonts are
  // checked for missing characters.
  if (font->flFontType & FO_TYPE_DEVICE) return;
  if (context->allFontsList == nullptr) return;
  const std::vector<uint8_t>* found = nullptr;
  std::vector<uint8_t> own;
  TextRouteMemo* memo = RoutesOf(context);
  if (memo != nullptr)
    for (const TextRouteMemo::Record& known : memo->records)
      if (known.device == device) found = &known.copy;
  // An unreadable record is remembered as an empty copy, so the read is not tried again for each
  // run. The size check further down then leaves the route unchanged.
  if (found == nullptr) {
    char name[17] = {};
    uint16_t symbolSet = 0;
    if (!ReadDeviceFontRecord(context, &own, context->allFontsList[device], name, &symbolSet)) own.clear();
    found = &own;
    if (memo != nullptr) {
      try {
        memo->records.push_back({device, own});
        // From here the memo's copy is used. If push_back throws, `found` still points at `own`,
        // which lives until the function returns.
        found = &memo->records.back().copy;
      } catch (...) {
      }
    }
  }
  const std::vector<uint8_t>& record = *found;
  // The width data begins after the first 6 bytes. When it is missing or cannot be opened,
  // coverage cannot be judged and the device route stays.
  if (record.size() < 6) return;
  DeviceFontWidths widths{};
  if (OpenDeviceFontWidths(record.data() + 6, &widths, static_cast<uint32_t>(record.size() - 6)) != 0) return;
  const uint8_t soft =
      (font->flFontType & FO_TYPE_TRUETYPE) && GetParamUShort(context, 0x0537) == 0 ? kRouteTrueType : kRouteBitmap;
  // The run converts in one call when it comes out a byte a character
  // (every character gives at least one byte, so a run without surrogates
  // that gives as many bytes as it has characters gives each its own byte);
  // otherwise its characters go one by one.
  const bool surrogates = std::any_of(values->begin(), values->end(), [](uint16_t v) { return v >= 0xD800 && v <= 0xDFFF; });
  if (!surrogates && !values->empty()) {
    std::vector<WCHAR> run(values->begin(), values->end());
    // One byte more than the run has characters is enough to tell the cases apart. Three
    // characters with one double-byte character among them give 4 bytes, not 3; with two of them
    // the 5 bytes do not fit and the call returns 0. Both go to the slow loop.
    std::vector<char> bytes(run.size() + 1);
    const int n = WideCharToMultiByte(CP_ACP, 0, run.data(), static_cast<int>(run.size()), bytes.data(),
                                      static_cast<int>(bytes.size()), nullptr, nullptr);
    if (n == static_cast<int>(run.size())) {
      for (size_t i = 0; i < run.size(); ++i) {
        const bool lost = bytes[i] == '?' && run[i] != u'?';
        const uint16_t width = lost ? 0 : GetDeviceFontWidth(&widths, static_cast<uint8_t>(bytes[i]));
        // A width of 0 or 0xFFFF counts as a missing glyph. One such character moves the whole run
        // to the soft font; the codes changed above do no harm then, because WriteGlyphRun
        // replaces them with glyph handles.
        if (lost || width == 0 || width == 0xFFFF) {
          *route = soft;
          return;
        }
      }
      return;
    }
  }
  for (uint16_t v : *values) {
    const WCHAR c = v;
    char bytes[2] = {0, 0};
    BOOL defaulted = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, 0, &c, 1, bytes, 2, nullptr, &defaulted);
    const bool lost = n <= 0 || (n == 1 && bytes[0] == '?' && c != u'?');
    // A double-byte character is looked up with its lead byte high: bytes 0x82 and 0xA0 give
    // 0x82A0.
    const uint16_t code = n == 2 ? static_cast<uint16_t>((static_cast<uint8_t>(bytes[0]) << 8) | static_cast<uint8_t>(bytes[1]))
                                 : static_cast<uint8_t>(bytes[0]);
    const uint16_t width = lost ? 0 : GetDeviceFontWidth(&widths, code);
    if (lost || width == 0 || width == 0xFFFF) {
      *route = soft;
      return;
    }
  }
}

// GDI stores the face name as a byte offset from the start of the structure, hence the arithmetic
// on a byte pointer.
const WCHAR* FaceNameOf(const IFIMETRICS* ifi) {
  return reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(ifi) + ifi->dpwszFaceName);
}

// `format` must hold exactly one conversion for an unsigned long long. The longest such
// hexadecimal number has 16 digits, so the buffer has room for it.
std::string Hex(const char* format, unsigned long long value) {
  char buffer[24];
  std::snprintf(buffer, sizeof(buffer), format, value);
  return buffer;
}

// Gives the float's exact bit pattern, so that two sizes or scales share a font name only when
// they are identical. memcpy avoids reading the float through a pointer of another type.
uint32_t FloatBits(float f) {
  uint32_t bits = 0;
  std::memcpy(&bits, &f, 4);
  return bits;
}

// The soft font's name and symbol set; the face part gives way so that the
// whole name fits the downloaded-font list.
void NameTextFont(RendererContext* context, const IFIMETRICS* ifi, FONTOBJ* font, uint8_t route, uint16_t device,
                  TextFontState* state) {
  // A resident font is selected by the name and symbol set of its table entry; no suffix is needed
  // because nothing is downloaded.
  if (route == kRouteDevice) {
    const DeviceFontEntry* entry = DeviceFontEntryAt(context, device);
    if (entry != nullptr) {
      std::memcpy(state->fontName, entry->pclName, sizeof(entry->pclName));
      state->symbolSet = entry->symbolSet;
    }
    return;
  }
  std::string face = WideToAnsi(FaceNameOf(ifi));
  if (face.size() > 94) face.resize(94);
  std::string suffix;
  // Fonts with this face cannot be told apart by name, so a unique number joins the suffix. The
  // TrueType route uses the number of the font file, the bitmap route that of the realisation.
  const bool eudc = face == "EUDC";
  if (route == kRouteTrueType) {
    state->symbolSet = 590;
    if (eudc) suffix.append(":").append(Hex("%llx", font->iTTUniq));
    suffix += ":OL";
    // Only the style the font itself reports enters the name. Simulated bold and italic print from
    // the same outlines through the bold value and shear set in BuildTextFontState, so they need
    // no second download.
    if (ifi->fsSelection & FM_SEL_BOLD) suffix += ":B";
    if (ifi->fsSelection & FM_SEL_ITALIC) suffix += ":I";
  } else {
    state->symbolSet = 309;
    // Appended piece by piece: ":" + text makes GCC 12 warn of an overlap
    // that cannot happen (its -Wrestrict at -O3).
    if (eudc) suffix.append(":").append(Hex("%llx", font->iUniq));
    // Bitmaps suit one size, angle and width only, so all three are part of the name. Size 100,
    // angle 0 and scale 1 give ":42C80000:0000:3F800000:BM", and an angle of -90 would read FFA6.
    suffix.append(":").append(Hex("%08llX", FloatBits(state->size)));
    suffix.append(":").append(Hex("%04llX", static_cast<uint16_t>(state->angle)));
    suffix.append(":").append(Hex("%08llX", FloatBits(state->xScale)));
    suffix += ":BM";
    if (font->flFontType & FO_SIM_BOLD) suffix += ":B";
    if (font->flFontType & FO_SIM_ITALIC) suffix += ":I";
    // The bitmaps already carry the rotation and width, so the printer must not apply them again.
    // This has to come after the suffix is built, which needs the real values.
    state->angle = 0;
    state->xScale = 1.0f;
  }
  const size_t room = kFontNameField - 1;
  // Only the face is shortened. Cutting the suffix could give two different fonts the same name,
  // and the printer would then use the glyphs of the wrong one.
  if (face.size() + suffix.size() > room) face.resize(room - suffix.size());
  const std::string name = face + suffix;
  std::memcpy(state->fontName, name.c_str(), name.size() + 1);
}

// Fills the state for one run. `route` is both read and changed, so the caller must look at it
// again afterwards. The result is -1 when GDI gives no transform.
int BuildTextFontState(RendererContext* context, FONTOBJ* font, const IFIMETRICS* ifi, uint8_t* route, uint16_t device,
                       TextFontState* state) {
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
  // The vertical scale moves into the size, and the horizontal scale becomes relative to it. With
  // 2048 units to the em, yScale 0.05 and xScale 0.1, the size is 102.4, xScale 2 and yScale 1. A
  // negative yScale keeps its sign as -1, so mirroring survives.
  if (state->yScale != 0) {
    const float y = state->yScale < 0 ? -state->yScale : state->yScale;
    state->size = static_cast<float>(ifi->fwdUnitsPerEm) * y;
    state->xScale /= y;
    state->yScale = state->yScale < 0 ? -1.0f : 1.0f;
  }
  const WCHAR* face = FaceNameOf(ifi);
  // A leading @ marks a face for vertical writing. Its TrueType route changes to bitmaps here,
  // before NameTextFont, because the name and symbol set depend on the route.
  if (face[0] == u'@') {
    if (*route == kRouteTrueType) *route = kRouteBitmap;
    state->subMode = state->writingMode = 1;
  }
  NameTextFont(context, ifi, font, *route, device, state);
  if (*route == kRouteBitmap) {
    // Slant and boldness are already in the bitmaps, so the printer is told to add none.
    state->xShear = state->yShear = 0;
    state->bold = 0;
  } else {
    // Added to the shear the transform already has, so a simulated italic in a sheared font keeps
    // both.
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

// Writes the attributes that differ from the cache, then the font, cursor and text. `values` must
// already be the codes the chosen font takes. Cached fields are compared exactly, and resendAll
// forces them all out.
int WriteTextOperators(RendererContext* context, STROBJ* text, uint32_t n, const GLYPHPOS* positions,
                       const uint16_t* values, const TextFontState& state) {
  TextAttributeCache& cache = context->textAttributes;
  const bool all = cache.resendAll != 0;
  // Spacing.
  bool useX = false, useY = false;
  std::vector<int16_t> xs(n, 0), ys(n, 0);
  // A fixed advance applies to all glyphs but the last, which has nothing after it: three glyphs
  // with an advance of 40 give 40, 40, 0, or -40, -40, 0 when the text runs in reverse.
  if (text->ulCharInc != 0) {
    const int16_t step = static_cast<int16_t>((text->flAccel & SO_REVERSED) ? -static_cast<LONG>(text->ulCharInc)
                                                                            : static_cast<LONG>(text->ulCharInc));
    ((text->flAccel & SO_HORIZONTAL) ? useX : useY) = true;
    for (uint32_t i = 0; i + 1 < n; ++i) ((text->flAccel & SO_HORIZONTAL) ? xs : ys)[i] = step;
  } else {
    // An axis is sent only if some glyph leaves the first one's coordinate, so plain horizontal
    // text carries no y spacing.
    for (uint32_t i = 1; i < n; ++i) {
      useX |= positions[i].ptl.x != positions[0].ptl.x;
      useY |= positions[i].ptl.y != positions[0].ptl.y;
    }
    // A single glyph moves along neither axis; it is still given an x spacing array, with the one
    // value 0.
    if (n == 1) useX = true;
    // Each spacing is the distance to the next origin: x positions 100, 150 and 210 give 50, 60,
    // 0.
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
    // A new shear or scale is followed by the angle again, here the one last sent. If the run has
    // another angle, it is written further down; with resendAll that later write happens in any
    // case.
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
  // The cursor goes to the first glyph only; the spacing arrays place the others from there.
  if (WriteSetCursor(context, positions[0].ptl) != 0) return -1;
  if (all || cache.angle != state.angle) {
    cache.angle = state.angle;
    if (WriteCharAngle(context, state.angle) != 0) return -1;
  }
  // In PCL XL the attributes come before their operator, so text data and spacing must all be
  // written before the Text operator.
  if (PxlWriteUInt16Array(context, n, values) != 0 || PxlWriteAttrId(context, pxl::kTextData) != 0) return -1;
  if (useX && (PxlWriteSInt16Array(context, n, xs.data()) != 0 || PxlWriteAttrId(context, pxl::kXSpacingData) != 0))
    return -1;
  if (useY && (PxlWriteSInt16Array(context, n, ys.data()) != 0 || PxlWriteAttrId(context, pxl::kYSpacingData) != 0))
    return -1;
  if (PxlWriteByte(context, pxl::kText) != 0) return -1;
  // Cleared only once everything has gone out; a failure on the way leaves it set, and the next
  // run sends all attributes again.
  cache.resendAll = 0;
  return 0;
}

// What every run of one call is drawn with.
struct TextPaint {
  BRUSHOBJ* fore = nullptr;
  MIX mix = 0;
  ULONG colour = 0;  // the brush's solid colour, or black
  // Set by WriteRuns before each WriteGlyphRun and read only for hatched stamps.
  int pass = 0;      // of a hatched stamp: 0 the first, 1 the second
};

bool StampHatched(RendererContext* context) { return IsStampActive(context) && GetStampPageValue(context) != 0; }

// The brush of the text: its ROP, opaque transparency and its colour, or the
// stamp's hatch pass.
int WriteTextBrush(RendererContext* context, const TextPaint& paint) {
  const uint16_t pair = MixRopPair(paint.mix);
  if (SetRop(context, static_cast<uint8_t>(pair & 0xFF)) != 0) return -1;
  // The stamp's colour is presented to the colour check as a one-pixel RGB image, with red taken
  // from bits 16-23. Only -1 counts as failure.
  if (IsStampActive(context)) {
    const uint8_t pixel[3] = {static_cast<uint8_t>(paint.colour >> 16), static_cast<uint8_t>(paint.colour >> 8),
                              static_cast<uint8_t>(paint.colour)};
    if (CheckColourContent(context, pixel, 1, 1, nullptr, 0, kImageRgb, 24) == -1) return -1;
  }
  if (SetPaintTxMode(context, 0) != 0 || SetSourceTxMode(context, 0) != 0) return -1;
  if (StampHatched(context)) {
    if (WriteStampHatchSource(context, kBrush, paint.colour, paint.pass) != 0) return -1;
  } else if (!WriteSolidColor(context, paint.colour, kBrush)) {
    return -1;
  }
  return SetFillMode(context, 1) != 0 ? -1 : 0;
}

// ---- Red text -----------------------------------------------------------------------------------------
// Hue, lightness and saturation on a 0-255 scale of a colour with red in
// bits 16-23; false for a grey.
bool ToHls(ULONG colour, int* hue, int* lightness, int* saturation) {
  const int r = static_cast<int>((colour >> 16) & 0xFF), g = static_cast<int>((colour >> 8) & 0xFF),
            b = static_cast<int>(colour & 0xFF);
  const int high = std::max({r, g, b}), low = std::min({r, g, b});
  // Leaving here for greys also keeps the divisions below sound: `delta` is then not 0, and
  // neither is `sum`, since only black and white would make it so. The outputs stay unset.
  if (high == low) return false;
  const int delta = high - low;
  *lightness = (high + low + 1) * 255 / 510;
  const int sum = *lightness <= 127 ? high + low : 510 - high - low;
  *saturation = (delta * 255 + sum / 2) / sum;
  // How far a component lies below the highest, from 0 to 42, which is about a sixth of the
  // circle.
  auto share = [&](int c) { return ((high - c) * 42 + delta / 2) / delta; };
  // Red starts at 0, green at 85 and blue at 170. A pinkish red of 255, 0, 128 gives 21 - 42 =
  // -21, which wraps to 234.
  int h = r == high ? share(b) - share(g) : g == high ? 85 + share(r) - share(b) : 170 + share(g) - share(r);
  if (h < 0) h += 255;
  if (h > 255) h -= 255;
  *hue = h;
  return true;
}

// True for text that is not blank, runs straight along one axis and has a strong, pure red. Must
// be asked with the call's own colour, before TextOutput turns it to black.
bool IsRedText(STROBJ* text, ULONG colour) {
  const WCHAR* unicode = text->pwszOrg;
  if (unicode == nullptr) return false;
  bool blank = true;
  for (ULONG i = 0; i < text->cGlyphs && blank; ++i) blank = unicode[i] == u' ' || unicode[i] == u'\u3000';
  if (blank) return false;
  // Without a direction flag the origins decide: they must all share one y or one x. A single
  // glyph passes without this test.
  if (text->cGlyphs >= 2 && !(text->flAccel & (SO_HORIZONTAL | SO_VERTICAL))) {
    std::vector<POINTL> at;
    if (text->pgp != nullptr) {
      for (ULONG i = 0; i < text->cGlyphs; ++i) at.push_back(text->pgp[i].ptl);
    } else {
      STROBJ_vEnumStart(text);
      BOOL more = TRUE;
      while (more) {
        ULONG count = 0;
        GLYPHPOS* positions = nullptr;
        more = STROBJ_bEnum(text, &count, &positions);
        if (count == 0 || positions == nullptr) break;
        for (ULONG i = 0; i < count; ++i) at.push_back(positions[i].ptl);
      }
      // Rewinds the enumeration, so that this look at the positions uses up nothing of the string.
      STROBJ_vEnumStart(text);
    }
    const auto sameY = [&](const POINTL& p) { return p.y == at[0].y; };
    const auto sameX = [&](const POINTL& p) { return p.x == at[0].x; };
    // The empty test must stay first, because both comparisons read the first position.
    if (at.empty() || (!std::all_of(at.begin(), at.end(), sameY) && !std::all_of(at.begin(), at.end(), sameX)))
      return false;
  }
  int hue = 0, lightness = 0, saturation = 0;
  if (!ToHls(colour, &hue, &lightness, &saturation)) return false;
  // Hue is a circle, so red lies at both of its ends. Pure red gives 0, 128, 255 and passes; the
  // dark red 0x800000 has lightness 64 and the orange 0xFF8000 hue 21, and both fail.
  return (hue <= 8 || hue >= 250) && saturation >= 220 && lightness >= 118 && lightness <= 148;
}

// Red text printed in black is underlined or shaded so that it still stands
// out; text at a slant gets nothing.
BOOL DrawRedTextEmphasis(RendererContext* context, STROBJ* text, FONTOBJ* font, int mode, ULONG colour) {
  XFORMOBJ* xo = FONTOBJ_pxoGetXform(font);
  const IFIMETRICS* ifi = FONTOBJ_pifi(font);
  XFORML m{};
  if (xo == nullptr || ifi == nullptr || XFORMOBJ_iGetXform(xo, &m) == 0xFFFFFFFFu) return FALSE;
  const float em = static_cast<float>(ifi->fwdUnitsPerEm);
  const float m11 = m.eM11 * em, m12 = m.eM12 * em, m21 = m.eM21 * em, m22 = m.eM22 * em;
  // All four elements differ from 0 only for text that follows neither axis. This returns TRUE
  // because leaving such text unmarked is no error.
  if (m11 != 0 && m12 != 0 && m21 != 0 && m22 != 0) return TRUE;
  if (SetNullPen(context) != 0) return FALSE;
  const RECTL& box = text->rclBkGround;
  if (mode == 3) {
    if (SetFillMode(context, 1) != 0) return FALSE;
    // Text along the x axis gets its line at the bottom edge of the box; text turned by a quarter
    // gets it at the right edge.
    if (m12 == 0 || m21 == 0) {
      // The thickness is a twentieth of the box height, rounded by way of tenths. A height of 100
      // gives 5, drawn from 3 above the bottom edge to 2 below it; a height under 10 gives 0.
      const int32_t t = ((std::abs(box.bottom - box.top) * 10) / 20 + 5) / 10;
      return WriteRectangle(context, box.left, box.bottom - (t + 1) / 2, box.right, box.bottom + t / 2) == 0;
    }
    const int32_t t = ((std::abs(box.right - box.left) * 10) / 20 + 5) / 10;
    return WriteRectangle(context, box.right - (t + 1) / 2, box.top, box.right + t / 2, box.bottom) == 0;
  }
  static constexpr uint8_t kLight[8] = {0x77, 0xFF, 0xDD, 0xFF, 0x77, 0xFF, 0xDD, 0xFF};
  static constexpr uint8_t kDark[8] = {0x55, 0xFF, 0x55, 0xFF, 0x55, 0xFF, 0x55, 0xFF};
  uint8_t rows[32] = {};
  // Pattern rows are 4 bytes apart, and 8 pixels of one bit fill only the first byte of each.
  for (int r = 0; r < 8; ++r) rows[4 * r] = (mode == 1 ? kLight : kDark)[r];
  const uint32_t saved = GetParamUShort(context, 0x015C), shading = 300;
  SetDeviceParam(0x015C, context, &shading);
  const int written = WriteMonoPattern(context, kBrush, 2, colour, 0xFFFFFF, nullptr, 8, 8, rows, -1);
  // Restored before the result is checked, so a failed write does not leave the changed parameter
  // to later drawing.
  SetDeviceParam(0x015C, context, &saved);
  if (written != 0) return FALSE;
  return WriteRectangle(context, box.left, box.top, box.right, box.bottom) == 0;
}

// A rectangle of the call painted with the brush, smaller coordinates first.
int FillCallRectangle(RendererContext* context, const RECTL& r, BRUSHOBJ* brush, const POINTL* origin, MIX mix) {
  // Used for the opaque background and for the extra rectangles. The pen is switched off so that
  // no outline widens the rectangle.
  const uint16_t pair = MixRopPair(mix);
  if (!RealizeBrushSource(context, kBrush, origin, brush, &pair) || SetNullPen(context) != 0 ||
      SetFillMode(context, 1) != 0)
    return -1;
  return WriteRectangle(context, std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                        std::max(r.top, r.bottom));
}

// Prints one batch of glyphs. The route can only step down on the way, from a resident font to a
// soft font and from TrueType to bitmaps, and the font state, download and text must all use the
// route that remains at the end.
int WriteGlyphRun(RendererContext* context, STROBJ* text, FONTOBJ* font, uint32_t n, GLYPHPOS* positions,
                  const WCHAR* unicode, const TextPaint& paint) {
  if (n == 0) return 0;
  if (unicode == nullptr || positions == nullptr) return -1;
  if (WriteTextBrush(context, paint) != 0) return -1;
  uint16_t device = 0xFFFF;
  const int chosen = ChooseTextRoute(context, text, font, &device);
  if (chosen < 0) return -1;
  uint8_t route = static_cast<uint8_t>(chosen);
  std::vector<uint16_t> values(unicode, unicode + n);
  // May change the route, so it has to run before the TrueType file is parsed.
  if (route == kRouteDevice) CheckDeviceFontCoverage(context, font, device, &values, &route);
  const IFIMETRICS* ifi = FONTOBJ_pifi(font);
  if (ifi == nullptr) return -1;
  TrueTypeTableList tables{};
  // A font file that cannot be used is no failure; the glyphs go as bitmaps instead.
  if (route == kRouteTrueType && ParseTrueTypeFont(context, font, FaceNameOf(ifi), &tables) != 0)
    route = kRouteBitmap;
  TextFontState state{};
  if (BuildTextFontState(context, font, ifi, &route, device, &state) != 0) return -1;
  if (route != kRouteDevice) {
    // Soft fonts take the glyph handles, then the codes their download gives them.
    for (uint32_t i = 0; i < n; ++i) values[i] = static_cast<uint16_t>(positions[i].hg);
    // Chosen after BuildTextFontState, which may have changed the route to bitmaps; a bitmap font
    // gets no table list even if the file was parsed.
    const TrueTypeTableList* list = route == kRouteTrueType ? &tables : nullptr;
    // The font must be present with room for `n` glyphs before any glyph is downloaded into it.
    // The download then replaces the handles in `values` with character codes.
    if (EnsureSoftFont(context, route, n, state, list) != 0) return -1;
    if (DownloadRunGlyphs(context, font, n, positions, route, state, list, values.data()) != 0) return -1;
  }
  return WriteTextOperators(context, text, n, positions, values.data(), state);
}

bool WriteRuns(RendererContext* context, STROBJ* text, FONTOBJ* font, TextPaint paint);

}  // namespace

// Draws in the order background, text, extra rectangles, emphasis, each over what came before.
// `extra`, `opaque` and `back` may be null.
BOOL TextOutput(RendererContext* context, SURFOBJ* surface, STROBJ* text, FONTOBJ* font, CLIPOBJ* clip,
                RECTL* extra, RECTL* opaque, BRUSHOBJ* fore, BRUSHOBJ* back, POINTL* origin, MIX mix) {
  if (surface == nullptr || text == nullptr || font == nullptr || fore == nullptr || !IsValidContext(context)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (context->flags & kFlagJobFailed) return FALSE;
  if (BeginDrawing(context) != 0) return FALSE;
  // Images still held back belong under this text, so they must reach the page first.
  FlushPendingImages(context, 1);
  // Headers and footers stamped over the page are drawn without the call's
  // clip, by the rule paths follow too.
  if (!StampIgnoresClip(context)) {
    RECTL bounds = text->rclBkGround;
    if (ApplyClip(context, clip, &bounds, nullptr) != 1) return FALSE;
  }
  if (opaque != nullptr && back != nullptr && FillCallRectangle(context, *opaque, back, origin, mix) != 0)
    return FALSE;
  TextPaint paint;
  paint.fore = fore;
  paint.mix = mix;
  // An iSolidColor of 0xFFFFFFFF means the brush is a pattern and has no single colour; the text
  // is then black.
  paint.colour = fore->iSolidColor != 0xFFFFFFFFu ? fore->iSolidColor : 0;
  // Red text on monochrome output is printed black and marked instead.
  int emphasis = 0;
  if (IsRedText(text, paint.colour)) {
    emphasis = context->jobSettings.emphasisMode;
    if (emphasis != 0 && GetParamUShort(context, 0x010E) == 1) paint.colour = 0;
  }
  if (!WriteRuns(context, text, font, paint)) return FALSE;
  if (extra != nullptr) {
    // GDI ends this list with a rectangle whose four coordinates are all 0.
    for (const RECTL* r = extra; r->left != 0 || r->top != 0 || r->right != 0 || r->bottom != 0; ++r)
      if (FillCallRectangle(context, *r, fore, origin, mix) != 0) return FALSE;
  }
  return emphasis != 0 ? DrawRedTextEmphasis(context, text, font, emphasis, paint.colour) : TRUE;
}

namespace {
bool WriteRuns(RendererContext* context, STROBJ* text, FONTOBJ* font, TextPaint paint) {
  // A see-through stamp writes every run twice, once for each hatch pass.
  const int passes = StampHatched(context) ? 2 : 1;
  // Writes all passes of a batch before the next batch starts. `paint` is this function's own
  // copy, so counting the passes does not reach the caller.
  auto run = [&](uint32_t count, GLYPHPOS* positions, const WCHAR* unicode) {
    for (paint.pass = 0; paint.pass < passes; ++paint.pass)
      if (WriteGlyphRun(context, text, font, count, positions, unicode, paint) != 0) return false;
    return true;
  };
  // When GDI has all positions at hand, the whole string goes as one run; otherwise it is
  // enumerated in batches.
  if (text->pgp != nullptr) return run(text->cGlyphs, text->pgp, text->pwszOrg);
  STROBJ_vEnumStart(text);
  const WCHAR* unicode = text->pwszOrg;
  BOOL more = TRUE;
  while (more) {
    ULONG count = 0;
    GLYPHPOS* positions = nullptr;
    // A false answer means this is the last batch, not that it is empty, so the batch is still
    // written before the loop ends.
    more = STROBJ_bEnum(text, &count, &positions);
    if (count == 0) break;
    if (!run(count, positions, unicode)) return false;
    // Batches follow the order of the string, so the character pointer moves on by as many as were
    // written to stay level with the positions.
    if (unicode != nullptr) unicode += count;
  }
  return true;
}
}  // namespace

}  // namespace kzr
