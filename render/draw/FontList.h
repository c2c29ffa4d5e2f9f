// The soft fonts the printer holds for the page: the downloaded-font list of
// the renderer context (most recently used first), the characters sent of
// each, the font operators of the PCL XL stream and the text-attribute
// cache that decides which text attributes must be written again.
#pragma once

#include <cstdint>

#include <windows.h>

#include "RendererContext.h"

namespace kzr {

inline constexpr uint32_t kFontNameField = 95;  // 94 characters and the terminator
inline constexpr uint16_t kBuiltInCharacters = 1024;
inline constexpr uint8_t kFontKindTrueType = 1, kFontKindBitmap = 2;

struct DownloadedFont {
  DownloadedFont* next;
  char name[kFontNameField];
  uint8_t kind;
  uint16_t characters;  // sent so far: the next character code
  uint16_t table[kBuiltInCharacters];  // glyph of character code i
  uint32_t large;
  uint32_t capacity;
  uint16_t* largeTable;
};

namespace pxl {
inline constexpr uint8_t kBeginFontHeader = 0x4F, kReadFontHeader = 0x50, kEndFontHeader = 0x51, kBeginChar = 0x52,
                         kReadChar = 0x53, kEndChar = 0x54, kRemoveFont = 0x55, kSetCharAttributes = 0x56,
                         kSetCharAngle = 0x64, kSetCharScale = 0x65, kSetCharShear = 0x66, kSetFont = 0x6F,
                         kSetCharBoldValue = 0x7D, kSetCharSubMode = 0x81, kText = 0xA8;
inline constexpr uint16_t kCharAngle = 0xA1, kCharCode = 0xA2, kCharDataSize = 0xA3, kCharScale = 0xA4,
                          kCharShear = 0xA5, kCharSize = 0xA6, kFontHeaderLength = 0xA7, kFontName = 0xA8,
                          kFontFormat = 0xA9, kSymbolSet = 0xAA, kTextData = 0xAB, kCharSubModeArray = 0xAC,
                          kWritingMode = 0xAD, kXSpacingData = 0xAF, kYSpacingData = 0xB0, kCharBoldValue = 0xB1;
}  // namespace pxl

// ---- Operators ------------------------------------------------------------------------------------
int WriteBeginFontHeader(RendererContext* context, uint32_t nameLength, const char* name);
int WriteFontHeaderData(RendererContext* context, uint16_t length, const uint8_t* data);
int WriteCharData(RendererContext* context, uint16_t code, uint32_t length, const uint8_t* data);
int WriteRemoveFont(RendererContext* context, uint32_t nameLength, const char* name);
// Written only when the font must be set again or name, size or symbol set changed.
int SetFont(RendererContext* context, uint32_t nameLength, const char* name, float size, uint16_t symbolSet);

// ---- The list ------------------------------------------------------------------------------------
DownloadedFont* FirstDownloadedFont(RendererContext* context);
// The font of that name moved to the front (found 1), or a new record there
// (found 0); -1 without memory, nothing added.
int FindOrAddDownloadedFont(RendererContext* context, uint8_t kind, int large, uint32_t capacity, const char* name,
                            int* found);
// Unlinks the font, writes RemoveFont and frees it; -1 when there is no such
// font or the write failed (the font is gone from the list and the count
// either way).
int RemoveDownloadedFont(RendererContext* context, const char* name);
// The glyph's character code in the named font, appended when new (found
// 0); -1 when there is no such font or its table is full.
int FindOrAddGlyph(RendererContext* context, uint16_t glyph, const char* name, uint16_t* code, int* found);

}  // namespace kzr
