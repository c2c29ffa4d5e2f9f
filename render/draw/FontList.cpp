/*
 * Keeps the context's list of soft fonts downloaded to the printer and writes the PCL XL operators
 * that define, select and remove them. The list is singly linked with the most recently used font
 * at its head, and fonts are identified by name. FindOrAddDownloadedFont has to enter a font
 * before FindOrAddGlyph can give its glyphs character codes. These functions only do the
 * bookkeeping; the caller sends the header and character data through the writers.
 */
#include "FontList.h"

#include <cstdlib>
#include <cstring>

#include "JobServices.h"
#include "PclXl.h"

namespace kzr {
namespace {

// Returns a reference to the context's own field, so assigning through it changes the list head
// itself.
DownloadedFont*& Head(RendererContext* context) {
  return reinterpret_cast<DownloadedFont*&>(context->downloadedFonts.list);
}

// largeTable is null for fonts that use the built-in table, which free accepts.
void FreeFont(DownloadedFont* font) {
  std::free(font->largeTable);
  std::free(font);
}

int FontNameAttribute(RendererContext* context, uint32_t nameLength, const char* name) {
  return PxlWriteUByteArray(context, nameLength, reinterpret_cast<const uint8_t*>(name)) != 0 ||
                 PxlWriteAttrId(context, pxl::kFontName) != 0
             ? -1
             : 0;
}

}  // namespace

int WriteBeginFontHeader(RendererContext* context, uint32_t nameLength, const char* name) {
  if (FontNameAttribute(context, nameLength, name) != 0 || PxlWriteUByte(context, 0) != 0 ||
      PxlWriteAttrId(context, pxl::kFontFormat) != 0)
    return -1;
  return PxlWriteByte(context, pxl::kBeginFontHeader);
}

// The length is 16 bits, so one call carries at most 65535 bytes; a longer header takes several
// calls.
int WriteFontHeaderData(RendererContext* context, uint16_t length, const uint8_t* data) {
  if (PxlWriteUInt16(context, length) != 0 || PxlWriteAttrId(context, pxl::kFontHeaderLength) != 0 ||
      PxlWriteByte(context, pxl::kReadFontHeader) != 0)
    return -1;
  return PxlWriteData(context, length, data);
}

int WriteCharData(RendererContext* context, uint16_t code, uint32_t length, const uint8_t* data) {
  // The size is tagged by hand, the type byte first and then the raw 32-bit value, so that it goes
  // out as 32 bits however small it is.
  if (PxlWriteUInt16(context, code) != 0 || PxlWriteAttrId(context, pxl::kCharCode) != 0 ||
      PxlWriteByte(context, pxl::kUInt32) != 0 || PxlWriteUInt32Raw(context, length) != 0 ||
      PxlWriteAttrId(context, pxl::kCharDataSize) != 0 || PxlWriteByte(context, pxl::kReadChar) != 0)
    return -1;
  return PxlWriteData(context, length, data);
}

int WriteRemoveFont(RendererContext* context, uint32_t nameLength, const char* name) {
  if (FontNameAttribute(context, nameLength, name) != 0) return -1;
  return PxlWriteByte(context, pxl::kRemoveFont);
}

// Writes nothing when name, size and symbol set equal the cached ones, unless resendAll is set.
// The cache must therefore be reset whenever the printer's font state may differ from it.
int SetFont(RendererContext* context, uint32_t nameLength, const char* name, float size, uint16_t symbolSet) {
  TextAttributeCache& cache = context->textAttributes;
  const uint32_t length = nameLength < sizeof(cache.fontName) ? nameLength : sizeof(cache.fontName) - 1;
  // Comparing lengths first keeps a name from matching one it merely begins: "AB" does not match a
  // cached "ABC".
  const bool same = std::strlen(cache.fontName) == length && std::memcmp(cache.fontName, name, length) == 0;
  if (!cache.resendAll && same && cache.size == size && cache.symbolSet == symbolSet) return 0;
  cache.size = size;
  cache.symbolSet = symbolSet;
  std::memcpy(cache.fontName, name, length);
  cache.fontName[length] = 0;
  if (FontNameAttribute(context, nameLength, name) != 0 || PxlWriteReal32(context, size) != 0 ||
      PxlWriteAttrId(context, pxl::kCharSize) != 0 || PxlWriteUInt16(context, symbolSet) != 0 ||
      PxlWriteAttrId(context, pxl::kSymbolSet) != 0)
    return -1;
  return PxlWriteByte(context, pxl::kSetFont);
}

DownloadedFont* FirstDownloadedFont(RendererContext* context) { return Head(context); }

// For a font already listed, kind, large and capacity are ignored and the entry keeps its own.
int FindOrAddDownloadedFont(RendererContext* context, uint8_t kind, int large, uint32_t capacity, const char* name,
                            int* found) {
  DownloadedFont*& head = Head(context);
  DownloadedFont* previous = nullptr;
  for (DownloadedFont* font = head; font != nullptr; previous = font, font = font->next) {
    if (std::strcmp(font->name, name) != 0) continue;
    // Moves the match to the front, which keeps the list in order of use: finding C in A, B, C
    // leaves C, A, B.
    if (previous != nullptr) {
      previous->next = font->next;
      font->next = head;
      head = font;
    }
    *found = 1;
    return 0;
  }
  // The zeroed block matters: it gives a character count of 0, a null largeTable, and the NUL that
  // strncpy does not add to a name it cuts.
  auto* font = static_cast<DownloadedFont*>(std::calloc(1, sizeof(DownloadedFont)));
  if (font == nullptr) return -1;
  std::strncpy(font->name, name, kFontNameField - 1);
  font->kind = kind;
  if (large) {
    // At least one entry is requested because calloc may return null for a size of zero, which
    // would look like a failure.
    font->largeTable = static_cast<uint16_t*>(std::calloc(capacity != 0 ? capacity : 1, sizeof(uint16_t)));
    if (font->largeTable == nullptr) {
      std::free(font);
      return -1;
    }
    font->large = 1;
    font->capacity = capacity;
  } else {
    font->capacity = kBuiltInCharacters;
  }
  font->next = head;
  head = font;
  ++context->downloadedFonts.count;
  *found = 0;
  return 0;
}

int RemoveDownloadedFont(RendererContext* context, const char* name) {
  DownloadedFont*& head = Head(context);
  DownloadedFont* previous = nullptr;
  DownloadedFont* font = head;
  while (font != nullptr && std::strcmp(font->name, name) != 0) {
    previous = font;
    font = font->next;
  }
  if (font == nullptr) return -1;
  (previous != nullptr ? previous->next : head) = font->next;
  // Out of the list, out of the count, whether or not the printer heard it.
  if (context->downloadedFonts.count != 0) --context->downloadedFonts.count;
  // The name is read from the entry, so the entry is freed only after the write.
  const int result = WriteRemoveFont(context, static_cast<uint32_t>(std::strlen(font->name)), font->name);
  FreeFont(font);
  return result;
}

// A glyph's character code is its index in the font's table. Glyphs 36 and 72 get codes 0 and 1,
// and asking for 36 again returns 0 with found set. Entries are never reordered, so codes already
// sent stay valid.
int FindOrAddGlyph(RendererContext* context, uint16_t glyph, const char* name, uint16_t* code, int* found) {
  DownloadedFont* font = Head(context);
  while (font != nullptr && std::strcmp(font->name, name) != 0) font = font->next;
  if (font == nullptr) return -1;
  uint16_t* table = font->large ? font->largeTable : font->table;
  for (uint16_t i = 0; i < font->characters; ++i) {
    if (table[i] == glyph) {
      *code = i;
      *found = 1;
      return 0;
    }
  }
  // The second test keeps the 16-bit counter from wrapping to 0 and handing out codes already in
  // use.
  if (font->characters >= font->capacity || font->characters == 0xFFFF) return -1;
  table[font->characters] = glyph;
  *code = font->characters++;
  *found = 0;
  return 0;
}

int ReleaseDownloadedFonts(RendererContext* context) {
  if (context == nullptr) return -1;
  DownloadedFont*& head = Head(context);
  if (head == nullptr) return 0;
  while (head != nullptr) {
    // The least recently used goes first.
    DownloadedFont* previous = nullptr;
    // With single links the tail is found by walking from the head each time, remembering its
    // predecessor so that it can be cut off.
    DownloadedFont* last = head;
    while (last->next != nullptr) {
      previous = last;
      last = last->next;
    }
    (previous != nullptr ? previous->next : head) = nullptr;
    if (context->downloadedFonts.count != 0) --context->downloadedFonts.count;
    const int written = WriteRemoveFont(context, static_cast<uint32_t>(std::strlen(last->name)), last->name);
    FreeFont(last);
    // A stream that took no RemoveFont takes nothing more: the rest stay
    // listed, and counted, for the job's end to forget.
    if (written != 0) return -1;
  }
  // The cached attributes may still name a font just removed, and SetFont would then skip a
  // selection that is needed.
  ResetTextAttributes(context);
  return 0;
}

// Frees the entries without writing to the stream, unlike ReleaseDownloadedFonts.
void ResetDownloadedFonts(RendererContext* context) {
  DownloadedFont*& head = Head(context);
  while (head != nullptr) {
    DownloadedFont* next = head->next;
    FreeFont(head);
    head = next;
  }
  context->downloadedFonts.count = 0;
}

}  // namespace kzr
