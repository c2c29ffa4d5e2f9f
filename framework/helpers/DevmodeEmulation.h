// The devmode-emulation section "DME,1" of the driver's customisation file
// (the dependent file ending ".cfg"): how the public DEVMODE fields that
// applications set (collation, paper source, media type, resolution, colour,
// the field mask) are treated, and whether custom forms are emulated.
//
// The section is loaded into a DevmodeEmulationTable held in GlobalAlloc'ed
// memory; its holder frees it with FreeDmeSection. Lines are "item.word=value"
// with the key compared ignoring case and the value a number ("0x" + hex
// digits, or decimal digits). The queries answer 1 on success and small
// negative codes otherwise; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>

#include <windows.h>

namespace Kzpf {

// Result codes of the queries.
inline constexpr int kDmeOk = 1;
inline constexpr int kDmeNoTable = -1;      // missing table, item, list or argument
inline constexpr int kDmeBadIndex = -2;     // item index outside 1 to 4
inline constexpr int kDmeNoMemory = -3;
inline constexpr int kDmeNotFound = -4;     // list lookup without a match

// Item indexes.
inline constexpr WORD kDmeItemFields = 0;
inline constexpr WORD kDmeItemCollate = 1;
inline constexpr WORD kDmeItemResolution = 2;
inline constexpr WORD kDmeItemBin = 3;
inline constexpr WORD kDmeItemMedia = 4;
inline constexpr WORD kDmeItemColor = 5;
inline constexpr WORD kDmeItemCount = 6;

inline constexpr SHORT kDmeNotApplicable = -1;

struct DevmodeEmulationMapping {
  DWORD target;
  DWORD source;   // for the "fields" item: 1 clear, 2 set, 0 leave
  BYTE differs;   // 1 when target and source differ (always 0 for "fields")
};
static_assert(sizeof(DevmodeEmulationMapping) == 12);

struct DevmodeEmulationItem {
  WORD id;
  DWORD changed;  // 1 when anything of the item was read from the file
  SHORT merge;
  SHORT defaultValue;
  SHORT mode;
  SHORT windowsValue;
  WORD mappingCount;
  DevmodeEmulationMapping* mappings;  // GlobalAlloc'ed; may be null
};
static_assert(offsetof(DevmodeEmulationItem, mappings) == 24 && sizeof(DevmodeEmulationItem) == 32);

// A {target, source} pair of GetDmeBinMappings.
struct DmeBinMapping {
  DWORD target;
  DWORD source;
};
static_assert(sizeof(DmeBinMapping) == 8);

struct DevmodeEmulationTable {
  DWORD sectionPresent;  // 1 when the file has the section "DME,1"
  BYTE formDbMode;       // 1 turns form emulation on
  WORD itemCount;        // always 6
  DevmodeEmulationItem items[kDmeItemCount];

  // 1 with the item's merge value for the indexes 1 to 4; -2 for any other
  // index; -1 without a table or out pointer.
  static int GetItemMode(const DevmodeEmulationTable* table, WORD index, SHORT* merge);
  // Maps a source value through the item's list: the first differing entry
  // of that source, else the first entry of that source, else the item's
  // default (when not 0), else the value itself. 1, or -1 without a list.
  static int MapValue(const DevmodeEmulationItem* item, DWORD source, DWORD* out);
  // The devmode field mask after the "fields" entries and the merge rules.
  static int ComputeFields(DevmodeEmulationTable** table, DWORD fields, SHORT collate, DWORD* out);
  // Maps dmCollate, dmDefaultSource and dmMediaType in place; a field beyond
  // the DEVMODE's dmSize is left alone. 1, the first error, or -1 without a
  // table or devmode.
  static int MapDevmodeValues(DevmodeEmulationTable** table, DEVMODEW* devmode);
};
static_assert(offsetof(DevmodeEmulationTable, items) == 8 && sizeof(DevmodeEmulationTable) == 200);

// Which value names the "media" item uses: the UI plug-in's (513 to 530) or
// the rendering plug-in's (0 to 17).
enum class DmeVariant { kUiPlugIn, kRenderPlugIn };

// The section of the file at `path` as a new table, or null when the path is
// null, no file matches it, or memory runs out. `unused` is not read (callers
// pass 1). The variant is the one of the module being built.
DevmodeEmulationTable* LoadDmeSection(const WCHAR* path, int unused);
DevmodeEmulationTable* LoadDmeSectionFor(const WCHAR* path, DmeVariant variant);
// Frees the mapping lists and the table; *table is left as it was.
void FreeDmeSection(DevmodeEmulationTable** table);
// The differing "bin" entries as a new GlobalAlloc'ed array (count 0 and a
// null array when none differs). 1; -1 for a null argument; -3 out of memory.
int GetDmeBinMappings(DevmodeEmulationTable** table, int unused, WORD* count, DmeBinMapping** pairs);
// The section's number form; false for anything else. No overflow check: the
// value wraps.
bool ParseDmeNumber(const WCHAR* text, DWORD* value);

}  // namespace Kzpf
