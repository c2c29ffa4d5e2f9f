// The printer's resident fonts as device fonts: a resident-font record
// (its 6-byte header and body) read with bounded reads into the width
// reader, the 256 single-byte widths, the IFIMETRICS GDI sees and the
// kerning pairs, in one descriptor block. Every offset of the record is
// checked against the record before anything is read or written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

#include "win/gdi.h"
#include "win/winddi.h"

namespace kzr {

// Reads a resident font's character widths from its record body.
struct DeviceFontWidths {
  const uint8_t* body;
  uint32_t size;
  uint32_t cursor;
  int32_t valid;  // cleared by any read beyond the body
  uint8_t first, last;
  uint16_t simpleArray, extended;
  uint16_t ranges, rangeCount;
  uint16_t segments, segmentCount;
  uint16_t pairs, pairCount;
};
int OpenDeviceFontWidths(const uint8_t* body, DeviceFontWidths* reader, uint32_t size);
// The width, or 0xFFFF when the code has none.
uint16_t GetDeviceFontWidth(DeviceFontWidths* reader, uint16_t code);

void FillDeviceFontWidths(uint16_t widths[256], const uint8_t* body, uint32_t size);

// A row of the resident-font name table: GDI's face and family names of a
// resident font's face text.
struct ResidentFontName {
  const char16_t* key;
  const char16_t* face;
  const char16_t* family;
};
const ResidentFontName* FindDeviceFontRow(const char* faceText);

// The descriptor block of one offered font (layout in DeviceFonts.cpp);
// empty when the record does not hold what it claims.
std::vector<uint8_t> BuildDeviceFontDescriptor(const uint8_t* record, uint32_t size);
// Views into a descriptor block.
const IFIMETRICS* DescriptorMetrics(const std::vector<uint8_t>& descriptor);
const FD_KERNINGPAIR* DescriptorKerning(const std::vector<uint8_t>& descriptor, uint32_t* count);
const uint16_t* DescriptorWidths(const std::vector<uint8_t>& descriptor);

// The family names of the installed TrueType fonts, as EnumFontFamiliesW
// hands them to the callback: counted (no buffer), then collected as
// NUL-terminated names one after the other.
struct TrueTypeFaceCollector {
  WCHAR* buffer;   // null: count only
  size_t capacity; // characters the buffer holds
  size_t length;   // characters so far
};
int CALLBACK CollectTrueTypeFace(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD type, LPARAM collector);

// One resident-font record as the selection sees it.
struct ResidentFontRecord {
  uint16_t number;
  std::string family;    // the record's family text
  std::u16string name;   // the record's wide name
};
// The records offered to GDI and all of them: a record whose family equals
// the previous record's is not offered again; nor is one whose wide name is
// an installed TrueType family (null: no family list could be made).
void SelectDeviceFonts(const std::vector<ResidentFontRecord>& records, const std::vector<std::u16string>* trueType,
                       std::vector<uint16_t>* offered, std::vector<uint16_t>* all);

// ---- The device fonts of a renderer context -----------------------------------------------------
struct RendererContext;

// One resident font as text output selects it in the page stream.
struct DeviceFontEntry {
  WCHAR* faceName;    // the record's face text, at most 32 characters (context heap)
  char pclName[17];   // the name in the page stream, 16 characters and a NUL
  uint16_t symbolSet;
  uint32_t id;
  uint8_t pitchFamily;
  uint8_t charset;
  uint16_t weight;
  uint8_t style;      // not 0: italic
};

// Record `number` of the resident fonts: a copy of its data (header and
// body), and the PCL XL name (16 bytes) and symbol set of its attributes,
// which keep their previous values when the record has none; 1 or 0.
int ReadDeviceFontRecord(RendererContext* context, std::vector<uint8_t>* copy, uint32_t number, char pclName[16],
                         uint16_t* symbolSet);
// The records offered to GDI and all of them, 0-ended; 1, or 0 on failure.
int SelectDeviceFonts(RendererContext* context, std::vector<uint16_t>* offered, std::vector<uint16_t>* all);
int BuildDeviceFontTables(RendererContext* context, const std::vector<uint16_t>& offered,
                          const std::vector<uint16_t>& all);
// The context's descriptor of face (1 ... offered), or null.
const uint8_t* DeviceFontDescriptorOf(RendererContext* context, ULONG face);
// The width reader inside a descriptor, null when it could not be opened.
DeviceFontWidths* DescriptorWidthReader(const uint8_t* descriptor);
uint32_t DescriptorIdentifier(const uint8_t* descriptor);
DeviceFontEntry* DeviceFontEntryAt(RendererContext* context, uint32_t index);

// The glyph set of the 256 single-byte codes of the default code page, made
// once for the module (the caller holds the glyph-set lock).
FD_GLYPHSET* GetDefaultGlyphSet();
void FreeDefaultGlyphSet();
// A glyph set from its 32-bit resource form (header of four values, runs of
// 8 bytes, then the handles of all runs), checked against `size`; null when
// it does not hold what it claims. Freed with EngFreeMem.
FD_GLYPHSET* GlyphSetFromResource(const uint8_t* data, uint32_t size);

}  // namespace kzr
