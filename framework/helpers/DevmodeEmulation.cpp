/*
 * Turns the "DME,1" section of an INI-style file into a table of six items and answers queries
 * from it. LoadDmeSectionFor first gives every item its built-in settings and mapping list, so a
 * file without the section still yields a usable table. When the section is there, each item takes
 * its settings, then perhaps the built-in list of Windows values, then the single mappings the
 * file names; a later step overrides an earlier one. The constant tables drive the parsing.
 * MapValue is the lookup beneath ComputeFields and MapDevmodeValues, and GetDmeBinMappings copies
 * out part of the bin list.
 */
#include "DevmodeEmulation.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "KzFile.h"
#include "qvplat/text.h"

namespace Kzpf {

namespace {

// Ties the word after the dot in a section line to the value that becomes a mapping's target:
// "bin.TRAY2=..." concerns target 3.
struct ValueName {
  const char16_t* name;
  DWORD value;
};

// One row of a built-in Windows list, without the differs byte, which ApplyWindowsList works out
// when it copies the row.
struct WindowsEntry {
  DWORD target;
  DWORD source;
};

// ---- Value names ------------------------------------------------------------------
const ValueName kFieldNames[] = {
    {u"ORIENTATION", 0x1},         {u"PAPERSIZE", 0x2},          {u"PAPERLENGTH", 0x4},
    {u"PAPERWIDTH", 0x8},          {u"SCALE", 0x10},             {u"COPIES", 0x100},
    {u"DEFAULTSOURCE", 0x200},     {u"PRINTQUALITY", 0x400},     {u"COLOR", 0x800},
    {u"DUPLEX", 0x1000},           {u"YRESOLUTION", 0x2000},     {u"TTOPTION", 0x4000},
    {u"COLLATE", 0x8000},          {u"FORMNAME", 0x10000},       {u"ICMMETHOD", 0x800000},
    {u"ICMINTENT", 0x1000000},     {u"MEDIATYPE", 0x2000000},    {u"DITHERTYPE", 0x4000000},
};

// The two values are also the targets of the initial collate list, which is how a line finds the
// entry it changes.
const ValueName kCollateNames[] = {{u"COLLATE_TRUE", 1}, {u"COLLATE_FALSE", 0}};

// ReadDmeItemMappings walks the names in this order, not in file order. If "bin.TRAY1=5" and
// "bin.TRAY2=5" both occur, TRAY2 wins wherever its line stands, because its row comes later.
const ValueName kBinNames[] = {
    {u"AUTO", 7},          {u"TRAY1", 1},           {u"TRAY2", 3},           {u"TRAY3", 2},
    {u"TRAY4", 257},       {u"PRINTER", 259},       {u"MANUAL", 4},          {u"MANUAL_CONFIRM", 260},
    {u"LARGECAPACITY", 11}, {u"LARGECAPACITY2", 268}, {u"TRAY3_LARGE", 261},  {u"TRAY4_LARGE", 262},
    {u"INTERPORSER", 264}, {u"TRAY2-1", 265},       {u"TRAY2-2", 266},       {u"TRAY2-3", 267},
    {u"TRAY1_LCASSETTE", 269}, {u"TRAY2_LCASSETTE", 270}, {u"TRAY1_LARGE", 272}, {u"TRAY2_LARGE", 271},
};

// NamesOf takes the row count from this table for both variants, so the rendering table must keep
// the same number of rows.
const ValueName kMediaNamesUi[] = {
    {u"PAPER_NORMAL", 513},  {u"PAPER_THICK", 514},   {u"PAPER_SUPERTHICK", 515},
    {u"PAPER_OHP", 516},     {u"PAPER_DEFINE1", 526}, {u"PAPER_DEFINE2", 527},
    {u"PAPER_DEFINE3", 528}, {u"PAPER_DEFINE4", 529}, {u"PAPER_DEFINE5", 530},
};

// The rendering plug-in names the media types by their device numbers.
const ValueName kMediaNamesRender[] = {
    {u"PAPER_NORMAL", 0},   {u"PAPER_THICK", 1},    {u"PAPER_SUPERTHICK", 2},
    {u"PAPER_OHP", 3},      {u"PAPER_DEFINE1", 13}, {u"PAPER_DEFINE2", 14},
    {u"PAPER_DEFINE3", 15}, {u"PAPER_DEFINE4", 16}, {u"PAPER_DEFINE5", 17},
};

// ---- Built-in lists of Windows values --------------------------------------------
// The entry 4 from 11 stands before 11 from 11, so a Windows large-capacity
// source maps to manual feed.
const WindowsEntry kBinWindows[] = {
    {7, 7},     {1, 14},    {1, 8},     {1, 9},     {3, 3},     {2, 2},     {257, 257}, {259, 259}, {4, 4},
    {4, 5},     {4, 6},     {4, 11},    {4, 10},    {260, 260}, {11, 11},   {268, 268}, {261, 261}, {262, 262},
    {264, 264}, {265, 265}, {266, 266}, {267, 267}, {269, 269}, {270, 270}, {272, 272}, {271, 271},
};
// Pins the row count, so that a row added or dropped by accident stops the build.
static_assert(sizeof(kBinWindows) / sizeof(kBinWindows[0]) == 26);

// Source 2 stands here twice, for 515 and 516. Both rows differ from their source, so MapValue
// answers with the first, 515.
const WindowsEntry kMediaWindowsUi[] = {
    {513, 1}, {514, 3}, {515, 2}, {516, 2}, {526, 13}, {527, 14}, {528, 15}, {529, 16}, {530, 17},
};
// Must have as many rows as the UI list, whose size WindowsListOf uses for both.
const WindowsEntry kMediaWindowsRender[] = {
    {0, 1}, {1, 3}, {2, 2}, {3, 2}, {13, 13}, {14, 14}, {15, 15}, {16, 16}, {17, 17},
};

// The initial media list is the same in both builds.
const DWORD kMediaInitial[] = {513, 514, 515, 516, 526, 527, 528, 529, 530};

// ---- Items ----------------------------------------------------------------------------
enum Allowed : unsigned { kAllowMerge = 1, kAllowMode = 2, kAllowDefault = 4, kAllowWindowsValue = 8 };

// How a line's number is used. With kLastLineSetsSource the name picks the entry by target and the
// number becomes its source; with kEveryLineMapsSource the number picks the entry by source and
// the name's value becomes its target. So "fields.COLOR=1" puts source 1 on target 0x800, while
// "bin.TRAY2=1" puts target 3 on source 1.
enum class NameRule { kNone, kLastLineSetsSource, kEveryLineMapsSource };

// The fixed description of one item: the word its lines start with, the settings the file may
// change, and their initial values. A setting that is not allowed starts at -1 and stays there.
struct ItemSpec {
  WORD id;
  const char16_t* word;
  unsigned allowed;
  SHORT merge, defaultValue, mode, windowsValue;
  NameRule rule;
};

// Indexed by the kDmeItem constants, so the rows must keep that order; the ids are separate
// numbers. Since windowsValue starts at 0 or -1, a built-in Windows list comes into use only when
// the file asks for it.
const ItemSpec kItems[kDmeItemCount] = {
    {6, u"fields", 0, -1, -1, -1, -1, NameRule::kLastLineSetsSource},
    {18, u"collate", kAllowMerge | kAllowDefault, 1, 0, -1, -1, NameRule::kLastLineSetsSource},
    {14, u"resolution", kAllowMerge | kAllowMode | kAllowDefault, 1, 0, 0, -1, NameRule::kNone},
    {13, u"bin", kAllowMerge | kAllowDefault | kAllowWindowsValue, 1, 0, -1, 0, NameRule::kEveryLineMapsSource},
    {24, u"media", kAllowMerge | kAllowDefault | kAllowWindowsValue, 0, 0, -1, 0, NameRule::kEveryLineMapsSource},
    {15, u"color", kAllowMode, -1, -1, 0, -1, NameRule::kNone},
};

struct VariantTables {
  const ValueName* mediaNames;
  const WindowsEntry* mediaWindows;
};

// Affects the media item alone; the other tables are shared by both variants.
VariantTables TablesOf(DmeVariant variant) {
  if (variant == DmeVariant::kRenderPlugIn) return {kMediaNamesRender, kMediaWindowsRender};
  return {kMediaNamesUi, kMediaWindowsUi};
}

struct NameList {
  const ValueName* names = nullptr;
  size_t count = 0;
};

// Resolution and colour have no value names, so the empty list makes ReadDmeItemMappings pass over
// them.
NameList NamesOf(WORD index, const VariantTables& tables) {
  switch (index) {
    case kDmeItemFields: return {kFieldNames, std::size(kFieldNames)};
    case kDmeItemCollate: return {kCollateNames, std::size(kCollateNames)};
    case kDmeItemBin: return {kBinNames, std::size(kBinNames)};
    case kDmeItemMedia: return {tables.mediaNames, std::size(kMediaNamesUi)};
    default: return {};
  }
}

struct WindowsList {
  const WindowsEntry* entries = nullptr;
  size_t count = 0;
};

// An item without such a list gets null entries, which ApplyWindowsList takes as nothing to do.
WindowsList WindowsListOf(WORD index, const VariantTables& tables) {
  if (index == kDmeItemBin) return {kBinWindows, std::size(kBinWindows)};
  if (index == kDmeItemMedia) return {tables.mediaWindows, std::size(kMediaWindowsUi)};
  return {};
}

// ---- Mapping lists in global memory -------------------------------------------------
DevmodeEmulationMapping* AllocMappings(size_t count) {
  // GPTR gives fixed, zero-filled memory, so the returned handle can be used directly as a
  // pointer.
  return static_cast<DevmodeEmulationMapping*>(GlobalAlloc(GPTR, count * sizeof(DevmodeEmulationMapping)));
}

// Resets pointer and count together, so the item reads as having no list and a second call does
// nothing.
void FreeMappings(DevmodeEmulationItem* item) {
  if (item->mappings != nullptr) GlobalFree(item->mappings);
  item->mappings = nullptr;
  item->mappingCount = 0;
}

BYTE Differs(DWORD target, DWORD source) { return target != source ? 1 : 0; }

// Fills the item's initial settings and list; false when memory runs out.
bool InitItem(DevmodeEmulationItem* item, WORD index) {
  const ItemSpec& spec = kItems[index];
  item->id = spec.id;
  item->changed = 0;
  item->merge = spec.merge;
  item->defaultValue = spec.defaultValue;
  item->mode = spec.mode;
  item->windowsValue = spec.windowsValue;
  item->mappingCount = 0;
  item->mappings = nullptr;

  // The entries are collected here first, so that the global block can be allocated once at its
  // exact size.
  std::vector<DevmodeEmulationMapping> initial;
  switch (index) {
    case kDmeItemFields:
      // Source 0 means the mask bit is left alone, so without "fields" lines these entries have no
      // effect in ComputeFields.
      for (const ValueName& name : kFieldNames) initial.push_back({name.value, 0, 0});
      break;
    case kDmeItemCollate:
      initial.push_back({0, 0, 0});
      initial.push_back({1, 1, 0});
      break;
    case kDmeItemBin:
      // Every source starts mapped to itself, with differs 0.
      for (const ValueName& name : kBinNames) initial.push_back({name.value, name.value, 0});
      break;
    case kDmeItemMedia:
      for (DWORD value : kMediaInitial) initial.push_back({value, value, 0});
      break;
    default:
      break;
  }
  // Resolution and colour end here with a null list; MapValue would answer kDmeNoTable for them.
  if (initial.empty()) return true;
  DevmodeEmulationMapping* list = AllocMappings(initial.size());
  if (list == nullptr) return false;
  std::memcpy(list, initial.data(), initial.size() * sizeof(DevmodeEmulationMapping));
  item->mappings = list;
  item->mappingCount = static_cast<WORD>(initial.size());
  return true;
}

// Appends one entry; false (list unchanged) when memory runs out or the
// 16-bit count is full.
bool AppendMapping(DevmodeEmulationItem* item, const DevmodeEmulationMapping& entry) {
  if (item->mappingCount == 0xFFFF) return false;
  // Kept in a local because FreeMappings sets the item's count to 0 before the new count is
  // stored.
  const size_t count = item->mappingCount;
  DevmodeEmulationMapping* list = AllocMappings(count + 1);
  if (list == nullptr) return false;
  if (count != 0) std::memcpy(list, item->mappings, count * sizeof(DevmodeEmulationMapping));
  list[count] = entry;
  // The old block goes only after its entries are copied, which is what keeps the list intact when
  // the allocation above fails.
  FreeMappings(item);
  item->mappings = list;
  item->mappingCount = static_cast<WORD>(count + 1);
  return true;
}

// ---- Section lines --------------------------------------------------------------------
bool StartsWithIgnoringCase(std::u16string_view text, std::u16string_view prefix) {
  return qvplat::StartsWithNoCase(text, prefix);
}

// Splits the section into lines and finds them by key. The lines are views into the caller's
// buffer, not copies, so the buffer must outlive this object.
class SectionLines {
 public:
  // `buffer` holds `length` characters of a double-NUL list.
  SectionLines(const WCHAR* buffer, size_t length) {
    size_t start = 0;
    // Runs one step past the end so that a last line without a closing NUL is still taken; testing
    // i == length first keeps buffer[length] unread. For "a", NUL, "b" with length 3, step 1
    // stores "a" and step 3 stores "b". Empty lines are dropped.
    for (size_t i = 0; i <= length; ++i) {
      if (i == length || buffer[i] == u'\0') {
        if (i > start) lines_.emplace_back(buffer + start, i - start);
        start = i + 1;
      }
    }
  }

  // The values of every line whose key is "<item>.<word>" (ignoring case)
  // and that has at least one character after the "=", in file order.
  std::vector<std::u16string> ValuesOf(std::u16string_view item, std::u16string_view word) const {
    std::u16string key(item);
    key += u'.';
    key += word;
    // With "=" in the key, a search for TRAY1 does not also match a TRAY1_LARGE line.
    key += u'=';
    std::vector<std::u16string> values;
    for (const std::u16string_view& line : lines_) {
      if (StartsWithIgnoringCase(line, key) && line.size() > key.size()) {
        // Copied into a string because ParseDmeNumber needs NUL-terminated text.
        values.emplace_back(line.substr(key.size()));
      }
    }
    return values;
  }

  // The last matching line's value when it is a number.
  bool LastNumber(std::u16string_view item, std::u16string_view word, DWORD* value) const {
    std::vector<std::u16string> values = ValuesOf(item, word);
    if (values.empty()) return false;
    // Only the last line counts, even when it is no number: "bin.merge=0" followed by
    // "bin.merge=x" gives false, and the initial merge value stays.
    return ParseDmeNumber(values.back().c_str(), value);
  }

 private:
  std::vector<std::u16string_view> lines_;
};

// Merge, mode, default and WindowsValue, each only when the item allows it.
void ReadDmeItemSettings(DevmodeEmulationItem* item, WORD index, const SectionLines& lines) {
  const ItemSpec& spec = kItems[index];
  struct Setting {
    unsigned flag;
    const char16_t* word;
    SHORT* field;
  };
  const Setting settings[] = {
      {kAllowMerge, u"merge", &item->merge},
      {kAllowMode, u"mode", &item->mode},
      {kAllowDefault, u"default", &item->defaultValue},
      {kAllowWindowsValue, u"WindowsValue", &item->windowsValue},
  };
  for (const Setting& setting : settings) {
    // A word the item does not allow is ignored: "color.merge=1" leaves merge at -1 and does not
    // mark the item as changed.
    if ((spec.allowed & setting.flag) == 0) continue;
    DWORD value = 0;
    // Only the low 16 bits are kept, as a signed value: 65535 is stored as -1 and 65537 as 1.
    if (lines.LastNumber(spec.word, setting.word, &value)) {
      *setting.field = static_cast<SHORT>(static_cast<WORD>(value));
      item->changed = 1;
    }
  }
}

// Replaces the item's list by its built-in list of Windows values; on a
// failed allocation the list stays as it was.
void ApplyWindowsList(DevmodeEmulationItem* item, const WindowsList& windows) {
  if (windows.entries == nullptr || windows.count == 0) return;
  DevmodeEmulationMapping* list = AllocMappings(windows.count);
  if (list == nullptr) return;
  // The row {1, 14} becomes an entry with differs 1, the row {7, 7} one with differs 0.
  for (size_t i = 0; i < windows.count; ++i) {
    list[i] = {windows.entries[i].target, windows.entries[i].source,
               Differs(windows.entries[i].target, windows.entries[i].source)};
  }
  FreeMappings(item);
  item->mappings = list;
  item->mappingCount = static_cast<WORD>(windows.count);
}

// Applies the item's name lines to whatever list it has by now, initial or Windows. Lines whose
// value is not a number change nothing.
void ReadDmeItemMappings(DevmodeEmulationItem* item, WORD index, const SectionLines& lines,
                         const VariantTables& tables) {
  const ItemSpec& spec = kItems[index];
  const NameList names = NamesOf(index, tables);
  for (size_t n = 0; n < names.count; ++n) {
    const ValueName& name = names.names[n];
    if (spec.rule == NameRule::kLastLineSetsSource) {
      DWORD value = 0;
      if (!lines.LastNumber(spec.word, name.name, &value)) continue;
      item->changed = 1;
      for (WORD i = 0; i < item->mappingCount; ++i) {
        if (item->mappings[i].target == name.value) {
          // Only the source changes; differs stays 0, so among collate entries list order decides.
          // "COLLATE_FALSE=1" with "COLLATE_TRUE=0" turns {0, 0}, {1, 1} into {0, 1}, {1, 0},
          // which swaps the two values in MapValue.
          item->mappings[i].source = value;
          break;
        }
      }
    } else if (spec.rule == NameRule::kEveryLineMapsSource) {
      for (const std::u16string& text : lines.ValuesOf(spec.word, name.name)) {
        DWORD value = 0;
        if (!ParseDmeNumber(text.c_str(), &value)) continue;
        item->changed = 1;
        bool found = false;
        for (WORD i = 0; i < item->mappingCount; ++i) {
          // Rewrites the first entry of that source, so a file line replaces a built-in mapping
          // instead of competing with it. On the initial list "bin.TRAY2=1" turns {1, 1} into {3,
          // 1} with differs 1.
          if (item->mappings[i].source == value) {
            item->mappings[i].target = name.value;
            item->mappings[i].differs = Differs(name.value, value);
            found = true;
            break;
          }
        }
        // A source not yet listed gets its own entry: on the initial list "bin.TRAY1=15" appends
        // {1, 15}. If that fails, the list stays without it.
        if (!found) AppendMapping(item, {name.value, value, Differs(name.value, value)});
      }
    }
  }
}

// Looks through the file's section names for a whole-name match, ignoring case. Running out of
// memory also answers false, and the caller then keeps the initial values.
bool HasDmeSection(const WCHAR* path, size_t bufferChars) {
  std::unique_ptr<WCHAR[]> names(new (std::nothrow) WCHAR[bufferChars]());
  if (!names) return false;
  const DWORD length = GetPrivateProfileSectionNamesW(names.get(), static_cast<DWORD>(bufferChars), path);
  size_t start = 0;
  // The second bound keeps the scan inside the buffer whatever length was returned.
  for (size_t i = 0; i <= length && i < bufferChars; ++i) {
    if (i == length || names[i] == u'\0') {
      if (i > start && lstrcmpiW(reinterpret_cast<LPCWSTR>(names.get() + start), u"DME,1") == 0) return true;
      start = i + 1;
    }
  }
  return false;
}

// The lists go first, because the pointers to them lie inside the table's own block.
void FreeTable(DevmodeEmulationTable* table) {
  for (DevmodeEmulationItem& item : table->items) FreeMappings(&item);
  GlobalFree(table);
}

}  // namespace

// Writes *value only on success, so callers keep their own value otherwise. Signs and blanks are
// refused, and a leading zero alone does not change the base: "010" is 10, "0x10" is 16.
bool ParseDmeNumber(const WCHAR* text, DWORD* value) {
  if (text == nullptr || value == nullptr) return false;
  const std::u16string_view view(text);
  DWORD result = 0;
  // Needs a digit after the prefix; a bare "0x" falls to the decimal branch and is refused at the
  // "x".
  if (view.size() > 2 && view[0] == u'0' && (view[1] == u'x' || view[1] == u'X')) {
    for (size_t i = 2; i < view.size(); ++i) {
      const char16_t c = view[i];
      DWORD digit;
      if (c >= u'0' && c <= u'9') {
        digit = c - u'0';
      } else if (c >= u'a' && c <= u'f') {
        digit = c - u'a' + 10;
      } else if (c >= u'A' && c <= u'F') {
        digit = c - u'A' + 10;
      } else {
        return false;
      }
      // "0x1F" goes from 1 to 1 * 16 + 15 = 31.
      result = result * 16 + digit;
    }
  } else {
    if (view.empty()) return false;
    for (char16_t c : view) {
      if (c < u'0' || c > u'9') return false;
      result = result * 10 + static_cast<DWORD>(c - u'0');
    }
  }
  *value = result;
  return true;
}

// KZFW_RENDER_PLUGIN fixes the variant at compile time; LoadDmeSectionFor lets a caller choose
// either one in any build.
DevmodeEmulationTable* LoadDmeSection(const WCHAR* path, int /*unused*/) {
#ifdef KZFW_RENDER_PLUGIN
  return LoadDmeSectionFor(path, DmeVariant::kRenderPlugIn);
#else
  return LoadDmeSectionFor(path, DmeVariant::kUiPlugIn);
#endif
}

DevmodeEmulationTable* LoadDmeSectionFor(const WCHAR* path, DmeVariant variant) {
  if (path == nullptr) return nullptr;
  WIN32_FIND_DATAW found{};
  // The search also supplies the file size, from which the buffers below are sized.
  if (!FindFileData(path, &found)) return nullptr;

  // The zero fill matters: if InitItem fails part-way, FreeTable still walks all six items and
  // must find null lists in those not reached.
  auto* table = static_cast<DevmodeEmulationTable*>(GlobalAlloc(GPTR, sizeof(DevmodeEmulationTable)));
  if (table == nullptr) return nullptr;
  for (WORD i = 0; i < kDmeItemCount; ++i) {
    if (!InitItem(&table->items[i], i)) {
      FreeTable(table);
      return nullptr;
    }
  }
  table->itemCount = kDmeItemCount;
  table->formDbMode = 0;

  // A section cannot hold more characters than the file has bytes.
  const size_t bufferChars = static_cast<size_t>(found.nFileSizeLow) + 1;
  table->sectionPresent = HasDmeSection(path, bufferChars) ? 1 : 0;
  // A missing section is no error: the caller gets the initial table, with sectionPresent 0.
  if (table->sectionPresent == 0) return table;

  // Without memory for the section its settings keep their initial values.
  std::unique_ptr<WCHAR[]> section(new (std::nothrow) WCHAR[bufferChars]());
  if (!section) return table;
  const DWORD length = GetPrivateProfileSectionW(u"DME,1", section.get(), static_cast<DWORD>(bufferChars), path);
  if (length == 0) return table;
  // Refers to the section buffer, which is declared earlier and so is destroyed later.
  const SectionLines lines(section.get(), std::min<size_t>(length, bufferChars));

  const VariantTables tables = TablesOf(variant);
  for (WORD i = 0; i < kDmeItemCount; ++i) {
    DevmodeEmulationItem* item = &table->items[i];
    ReadDmeItemSettings(item, i, lines);
    // Must stand between the two reads: windowsValue comes from the settings just read, and
    // replacing the list after ReadDmeItemMappings would throw away the file's own mappings.
    if (item->windowsValue == 1) ApplyWindowsList(item, WindowsListOf(i, tables));
    ReadDmeItemMappings(item, i, lines, tables);
  }
  DWORD mode = 0;
  // Only the low byte is kept, so 257 is stored as 1 and 256 as 0.
  if (lines.LastNumber(u"formdb", u"mode", &mode)) table->formDbMode = static_cast<BYTE>(mode & 0xFF);
  return table;
}

// The caller's pointer still holds the old address afterwards, so the holder must not use it or
// pass it in again.
void FreeDmeSection(DevmodeEmulationTable** table) {
  if (table == nullptr || *table == nullptr) return;
  FreeTable(*table);
}

int DevmodeEmulationTable::GetItemMode(const DevmodeEmulationTable* table, WORD index, SHORT* merge) {
  if (table == nullptr || merge == nullptr) return kDmeNoTable;
  // Shuts out fields and colour, the first and last index, which have no merge setting. Resolution
  // passes although it has no mapping list.
  if (index < kDmeItemCollate || index > kDmeItemMedia) return kDmeBadIndex;
  *merge = table->items[index].merge;
  return kDmeOk;
}

int DevmodeEmulationTable::MapValue(const DevmodeEmulationItem* item, DWORD source, DWORD* out) {
  if (item == nullptr || out == nullptr || item->mappings == nullptr || item->mappingCount == 0) return kDmeNoTable;
  // Remembers the first entry of the source with differs 0, as a fallback while the search for a
  // differing one goes on.
  const DevmodeEmulationMapping* any = nullptr;
  for (WORD i = 0; i < item->mappingCount; ++i) {
    const DevmodeEmulationMapping& entry = item->mappings[i];
    if (entry.source != source) continue;
    // A differing entry ends the search even behind an equal one: with {2, 2} before {3, 2},
    // source 2 gives 3.
    if (entry.differs == 1) {
      *out = entry.target;
      return kDmeOk;
    }
    if (any == nullptr) any = &entry;
  }
  // No entry, no default: the value passes through. Source 1 is not in kBinWindows, so with that
  // list and default 0 it comes back as 1, while "bin.default=7" would make it 7. A default of 0
  // therefore cannot be told from having none.
  if (any != nullptr) {
    *out = any->target;
  } else if (item->defaultValue != 0) {
    *out = static_cast<DWORD>(static_cast<int32_t>(item->defaultValue));
  } else {
    *out = source;
  }
  return kDmeOk;
}

// Works on its own copy of the mask and writes *out only at the end, so an error leaves *out
// untouched. The collate argument is mapped in here; a value that MapDevmodeValues has already
// changed would be mapped twice.
int DevmodeEmulationTable::ComputeFields(DevmodeEmulationTable** table, DWORD fields, SHORT collate, DWORD* out) {
  if (table == nullptr || *table == nullptr || out == nullptr) return kDmeNoTable;
  const DevmodeEmulationTable* t = *table;

  const DevmodeEmulationItem& fieldItem = t->items[kDmeItemFields];
  // These entries act before the merge rules, which have the last word on their own bits.
  // "fields.MEDIATYPE=2" sets 0x2000000, but with the initial media merge of 0 the loop below
  // clears it again.
  for (WORD i = 0; i < fieldItem.mappingCount && fieldItem.mappings != nullptr; ++i) {
    if (fieldItem.mappings[i].source == 1) fields &= ~fieldItem.mappings[i].target;
    if (fieldItem.mappings[i].source == 2) fields |= fieldItem.mappings[i].target;
  }

  struct Pair {
    WORD index;
    DWORD bits;
  };
  // Resolution stands for two mask bits, which are set or cleared together.
  const Pair pairs[] = {{kDmeItemCollate, DM_COLLATE},
                        {kDmeItemResolution, DM_PRINTQUALITY | DM_YRESOLUTION},
                        {kDmeItemBin, DM_DEFAULTSOURCE},
                        {kDmeItemMedia, DM_MEDIATYPE}};
  for (const Pair& pair : pairs) {
    SHORT merge = 0;
    const int rc = GetItemMode(t, pair.index, &merge);
    if (rc != kDmeOk) return rc;
    // The mapping runs whatever the merge value, so a missing collate list is an error even where
    // the result is not needed. Merge 1 sets the bit, 0 clears it, 2 lets the mapped value decide,
    // and any other number leaves it as the "fields" entries made it.
    if (pair.index == kDmeItemCollate) {
      DWORD mapped = 0;
      const int mapRc = MapValue(&t->items[kDmeItemCollate], static_cast<DWORD>(static_cast<int32_t>(collate)), &mapped);
      if (mapRc != kDmeOk) return mapRc;
      if (merge == 2) {
        fields = mapped == 0 ? (fields | pair.bits) : (fields & ~pair.bits);
      } else if (merge == 1) {
        fields |= pair.bits;
      } else if (merge == 0) {
        fields &= ~pair.bits;
      }
    } else {
      // For these items anything but 1 clears the bits, including numbers the file may hold beyond
      // 0 and 1.
      fields = merge == 1 ? (fields | pair.bits) : (fields & ~pair.bits);
    }
  }
  *out = fields;
  return kDmeOk;
}

// Changes the values only; dmFields is left to ComputeFields. The fields are handled one after
// another, so when a later one fails, those already mapped keep their new values.
int DevmodeEmulationTable::MapDevmodeValues(DevmodeEmulationTable** table, DEVMODEW* devmode) {
  if (table == nullptr || *table == nullptr || devmode == nullptr) return kDmeNoTable;
  const DevmodeEmulationTable* t = *table;
  // An application's DEVMODE may be of an older, shorter layout: only the
  // fields inside its public part are read and written.
  const size_t publicSize = devmode->dmSize;
  // The whole field must fit. A dmSize of 188 covers dmDefaultSource (bytes 88 and 89) and
  // dmCollate (100 and 101) but not dmMediaType (196 to 199), which is then neither read nor
  // written.
  auto holds = [publicSize](size_t offset, size_t size) { return offset + size <= publicSize; };

  DWORD mapped = 0;
  if (holds(offsetof(DEVMODEW, dmCollate), sizeof(devmode->dmCollate))) {
    const int rc = MapValue(&t->items[kDmeItemCollate], static_cast<DWORD>(static_cast<int32_t>(devmode->dmCollate)),
                            &mapped);
    if (rc != kDmeOk) return rc;
    devmode->dmCollate = static_cast<short>(mapped);
  }
  if (holds(offsetof(DEVMODEW, dmDefaultSource), sizeof(devmode->dmDefaultSource))) {
    // The signed 16-bit source is widened with its sign: -1 is looked up as 0xFFFFFFFF, and an
    // entry for it must hold that number.
    const int rc = MapValue(&t->items[kDmeItemBin],
                            static_cast<DWORD>(static_cast<int32_t>(devmode->dmDefaultSource)), &mapped);
    if (rc != kDmeOk) return rc;
    devmode->dmDefaultSource = static_cast<short>(mapped);
  }
  if (holds(offsetof(DEVMODEW, dmMediaType), sizeof(devmode->dmMediaType))) {
    const int rc = MapValue(&t->items[kDmeItemMedia], devmode->dmMediaType, &mapped);
    if (rc != kDmeOk) return rc;
    devmode->dmMediaType = mapped;
  }
  return kDmeOk;
}

// Counts first, then fills an array of exactly that size, which the caller releases with
// GlobalFree. The initial bin list gives none; kBinWindows alone gives seven pairs, from {1, 14}
// to {4, 10}.
int GetDmeBinMappings(DevmodeEmulationTable** table, int /*unused*/, WORD* count, DmeBinMapping** pairs) {
  if (table == nullptr || *table == nullptr || count == nullptr || pairs == nullptr) return kDmeNoTable;
  const DevmodeEmulationItem& bin = (*table)->items[kDmeItemBin];
  WORD differing = 0;
  for (WORD i = 0; i < bin.mappingCount && bin.mappings != nullptr; ++i) {
    if (bin.mappings[i].differs == 1) ++differing;
  }
  *count = 0;
  *pairs = nullptr;
  // Both outputs are already cleared here, so the caller sees 0 and null when nothing differs and
  // also when the allocation fails.
  if (differing == 0) return kDmeOk;
  auto* out = static_cast<DmeBinMapping*>(GlobalAlloc(GPTR, differing * sizeof(DmeBinMapping)));
  if (out == nullptr) return kDmeNoMemory;
  WORD n = 0;
  for (WORD i = 0; i < bin.mappingCount; ++i) {
    // Uses the same test as the counting loop, so n cannot run past the array.
    if (bin.mappings[i].differs == 1) out[n++] = {bin.mappings[i].target, bin.mappings[i].source};
  }
  *count = differing;
  *pairs = out;
  return kDmeOk;
}

}  // namespace Kzpf
