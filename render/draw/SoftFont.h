// Soft fonts: a glyph run whose font the printer does not have goes as a
// PCL XL TrueType font (a reduced TrueType font in a "GT" segment, glyphs
// in TrueType form) or as a bitmap font (a "BR" segment, glyph bitmaps).
// The TrueType font file GDI maps for the font object is read with bounded
// reads only: every table, loca entry, glyph and composite component is
// checked against the file before it is used, and composite glyphs nest a
// bounded number of levels.
#pragma once

#include <cstdint>
#include <vector>

#include <windows.h>

#include "RendererContext.h"
#include "win/winddi.h"

namespace kzr {

inline constexpr uint8_t kRouteDevice = 0, kRouteTrueType = 1, kRouteBitmap = 2;

// The state under which one glyph run is selected and written.
struct TextFontState {
  int16_t angle;
  float xScale, yScale, xShear, yShear;
  float bold;
  uint8_t subMode, writingMode;
  char fontName[98];
  float size;
  uint16_t symbolSet;
};

struct TrueTypeTable {
  uint32_t tag;
  const uint8_t* data;
  uint32_t length;
};

inline constexpr int kKeptTables = 18;
struct TrueTypeTableList {
  TrueTypeTable tables[kKeptTables + 1];  // ended by the tag 0xFFFFFFFF
  uint32_t version;
  uint16_t glyphCount;
  uint16_t longMetrics;
  uint8_t longLoca;
  const TrueTypeTable* Find(uint32_t tag) const;
};

constexpr uint32_t Tag(const char (&t)[5]) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(t[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 8) | static_cast<uint8_t>(t[3]);
}

// The tables of the file (of the collection member whose full name is
// `faceName`); -1 when the file is not a usable TrueType font.
int ParseTrueTypeFile(const uint8_t* file, uint32_t size, const WCHAR* faceName, TrueTypeTableList* list);
int ParseTrueTypeFont(RendererContext* context, FONTOBJ* font, const WCHAR* faceName, TrueTypeTableList* list);

// The PCL XL TrueType font header (big-endian) for `characters` characters.
std::vector<uint8_t> BuildTrueTypeHeader(const TrueTypeTableList& list, bool withoutMetrics, uint16_t characters);
// The 24-byte bitmap font header.
std::vector<uint8_t> BuildBitmapHeader(RendererContext* context, uint16_t characters);
// Whether the model takes TrueType headers without the metrics tables.
bool HeaderWithoutMetrics(RendererContext* context);

// Writes the glyph (and its components, with code 0xFFFF) as ReadChar.
int DownloadTrueTypeGlyph(RendererContext* context, const TrueTypeTableList& list, bool withoutMetrics,
                          uint16_t glyph, uint16_t code);
int DownloadBitmapGlyph(RendererContext* context, FONTOBJ* font, const TextFontState& state, GLYPHPOS* position,
                        uint16_t code);
// The four bold margins (left, top, right, bottom) of a simulated-bold bitmap.
void BoldMargins(RendererContext* context, float size, int margins[4]);

// Makes the font of the state present in the printer with room for the run.
int EnsureSoftFont(RendererContext* context, uint8_t route, uint32_t glyphs, const TextFontState& state,
                   const TrueTypeTableList* list);
// Downloads the glyphs the printer lacks; each value becomes its character code.
int DownloadRunGlyphs(RendererContext* context, FONTOBJ* font, uint32_t count, GLYPHPOS* positions, uint8_t route,
                      const TextFontState& state, const TrueTypeTableList* list, uint16_t* values);

}  // namespace kzr
