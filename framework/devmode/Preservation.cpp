/*
 * Lays the features of a description out in one flat buffer and moves their values between it and
 * the places they are stored in. Initialize binds the description, takes the layout from a block
 * cached in the printer's data or builds it anew, and makes one cell per keyword; AttachBuffer
 * then supplies the memory. A cell is loaded at its first read through LoadValue, and
 * SaveAllFeatures hands each readable text to StoreValue. Reads that find nothing fall back from
 * file to user's store to printer's data to the description's default. Encrypted features are
 * scrambled in the stores but plain in the buffer.
 */
#include "Preservation.h"

#include <algorithm>
#include <cstring>

#include "AttributeCache.h"
#include "DebugLog.h"
#include "DocPropFile.h"
#include "DriverInfo.h"
#include "DxdAccess.h"
#include "FeatureDataCache.h"
#include "HostFlag.h"
#include "KzFile.h"
#include "KzText.h"
#include "ModelNumber.h"
#include "UserRegistry.h"

namespace Kzpf {

namespace {

constexpr const char* kFeatureKey = "*Feature:";
// Handed to the profile read as its default, so that an absent key can be told from a key with an
// empty value.
constexpr const char16_t* kNoData = u"NoData";
// A narrow record: node in 4 bytes, count in 2, offset in 2, then one byte each for default
// position, order position, element size and type with flags; 4 + 2 + 2 + 4 = 12.
constexpr DWORD kRecordBytes = 12;
// A wide record keeps its type at byte 12, element size, count and offset as 32-bit numbers at 16,
// 20 and 24, and its two flags in bytes 28 and 29.
constexpr DWORD kWideRecordBytes = 32;
// The header is four zero bytes, the number 1 in two bytes, the header's own length in byte 6 and
// one spare byte.
constexpr DWORD kBlockHeaderBytes = 8;
// A document-property file value is never longer than this many characters.
constexpr DWORD kMaxDocPropChars = 1u << 20;

// Ties one selection of features to the value name its layout is cached under. A null selector
// matches only a null argument, it is no wildcard.
struct CacheName {
  const char* dataType;
  const char* featureType;
  const char* featureProperty;
  const char16_t* plain;
  // The name Initialize uses. It differs from the plain one only in the three rows that end in
  // "_Ex".
  const char16_t* current;
};

// A selection without a row has no cache: "EXTERNAL" with a null feature type finds none, so
// Initialize builds that layout each time and writes no block.
constexpr CacheName kCacheNames[] = {
    {"OEMDM_MUST", nullptr, nullptr, u"FeatureDataCache_Devmode", u"FeatureDataCache_Devmode"},
    {"PRINTERDATA", nullptr, nullptr, u"FeatureDataCache_PrinterData", u"FeatureDataCache_PrinterData_Ex"},
    {"OEMDM", nullptr, nullptr, u"FeatureDataCache_NonDev", u"FeatureDataCache_NonDev"},
    {"TEMPORARY", nullptr, nullptr, u"FeatureDataCache_Temp", u"FeatureDataCache_Temp"},
    {"EXTERNAL", "DOC_PROPERTY", nullptr, u"FeatureDataCache_UserInfoDocProp", u"FeatureDataCache_UserInfoDocProp"},
    {"EXTERNAL", "PRINTER_PROPERTY", nullptr, u"FeatureDataCache_UserInfoPrnProp",
     u"FeatureDataCache_UserInfoPrnProp"},
    {"EXTERNAL", "POPUP", nullptr, u"FeatureDataCache_UserInfoPopUp", u"FeatureDataCache_UserInfoPopUp"},
    {"EXTERNAL_PRINTERDATA", nullptr, "DEVICE_OPTIONS", u"FeatureDataCache_UserDeviceOptions",
     u"FeatureDataCache_UserDeviceOptions_Ex"},
    {"EXTERNAL_PRINTERDATA", nullptr, "DEVICE_COMMUNICATION", u"FeatureDataCache_UserDeviceCommunication",
     u"FeatureDataCache_UserDeviceCommunication_Ex"},
};

// Two nulls are equal and a null differs from every text, which also keeps null away from strcmp.
bool SameText(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return std::strcmp(a, b) == 0;
}

const CacheName* FindCacheName(const char* dataType, const char* featureType, const char* featureProperty) {
  for (const CacheName& row : kCacheNames) {
    if (SameText(row.dataType, dataType) && SameText(row.featureType, featureType) &&
        SameText(row.featureProperty, featureProperty)) {
      return &row;
    }
  }
  return nullptr;
}

// Puts the number together byte by byte, lowest first, so p needs no alignment: the bytes 34 12
// give 0x1234. The width must not exceed 4, as a shift by 32 bits is undefined for a DWORD.
DWORD ReadLe(const BYTE* p, DWORD width) {
  DWORD v = 0;
  for (DWORD i = 0; i < width; ++i) v |= static_cast<DWORD>(p[i]) << (8 * i);
  return v;
}

// The exact reverse of DefinitionToBytes; a change to one needs the same change in the other. It
// checks nothing: p must have 12 readable bytes, and the caller judges the numbers.
FeatureDefinition DefinitionFromBytes(const BYTE* p) {
  FeatureDefinition d;
  d.node = ReadLe(p, 4);
  d.count = static_cast<WORD>(ReadLe(p + 4, 2));
  d.offset = static_cast<WORD>(ReadLe(p + 6, 2));
  d.defaultPosition = p[8];
  d.orderPosition = p[9];
  d.elementSize = p[10];
  d.typeAndFlags = p[11];
  return d;
}

// Writes the fields one by one instead of copying the struct, so the stored form does not depend
// on padding or on the order of the struct's members.
void DefinitionToBytes(const FeatureDefinition& d, BYTE* p) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(d.node >> (8 * i));
  p[4] = static_cast<BYTE>(d.count);
  p[5] = static_cast<BYTE>(d.count >> 8);
  p[6] = static_cast<BYTE>(d.offset);
  p[7] = static_cast<BYTE>(d.offset >> 8);
  p[8] = d.defaultPosition;
  p[9] = d.orderPosition;
  p[10] = d.elementSize;
  p[11] = d.typeAndFlags;
}

// The definition's value ends where the next may start.
uint64_t EndOf(const FeatureDefinition& d) { return static_cast<uint64_t>(d.offset) + d.count * d.elementSize; }

// The place of a save target, for the log.
const char* TargetName(DWORD target) {
  switch (target) {
    case kTargetPrinterData: return "the printer's data";
    case kTargetUser: return "the user's store";
    case kTargetFavorite: return "the favorite";
    case kTargetDocPropFile: return "the document-property file";
    case kTargetPrinterAndUser: return "the printer's data and the user's copy";
    default: return "no place";
  }
}

}  // namespace

// Access rights are fixed when a handle is opened, so the printer is opened a second time, by the
// name read through the given handle. If that is refused, handle_ is null and the user of the
// object must test for it.
FullAccessPrinter::FullAccessPrinter(HANDLE printer) {
  PrinterInfoBuffer info(printer, 4);
  if (!info.Load() || info.Info4() == nullptr || info.Info4()->pPrinterName == nullptr) return;
  PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(info.Info4()->pPrinterName, &handle_, &access)) handle_ = nullptr;
}

// Closes only the handle opened here; the one given to the constructor stays the caller's.
FullAccessPrinter::~FullAccessPrinter() {
  if (handle_ != nullptr) ClosePrinter(handle_);
}

CPreservation::CPreservation() = default;

// The printer handle from SetContext is borrowed and is not closed here.
CPreservation::~CPreservation() { ClearFeatureStores(); }

// ---- Binding -------------------------------------------------------------------

void CPreservation::SetContext(HANDLE printer) { printer_ = printer; }

DWORD CPreservation::DescriptionIdentity() const { return description_ != nullptr ? description_->GetOption() : 0; }

DWORD CPreservation::ModelNumber() {
  if (!modelNumberKnown_) {
    modelNumber_ = DescriptionModelNumber(description_);
    // A number asked for before Bind is not remembered, otherwise the 0 given without a
    // description would stick after one is bound.
    modelNumberKnown_ = description_ != nullptr;
  }
  return modelNumber_;
}

// An empty key means "not looked up yet", so a lookup that gave nothing is tried again at the next
// call. The reference points at the member, which Bind clears.
const std::u16string& CPreservation::DriverKey() {
  if (driverKey_.empty() && description_ != nullptr) driverKey_ = DriverRegKeyPathOf(description_);
  return driverKey_;
}

// ModelNumber has its low four bits cleared, so each case stands for sixteen numbers: 0x7B0 covers
// 0x7B0 to 0x7BF. A case whose last hexadecimal digit is not 0 would never match.
bool CPreservation::IsLegacyModel() {
  switch (ModelNumber()) {
    case 0x7B0:
    case 0x7C0:
    case 0x7D0:
    case 0x800:
    case 0x810:
    case 0x820:
    case 0x830:
    case 0x860:
      return true;
    default:
      return false;
  }
}

const char16_t* CPreservation::GetCacheValueName(const char* dataType, const char* featureType,
                                                 const char* featureProperty) {
  const CacheName* row = FindCacheName(dataType, featureType, featureProperty);
  return row != nullptr ? row->plain : nullptr;
}

const char16_t* CPreservation::GetCacheValueNameEx(const char* dataType, const char* featureType,
                                                   const char* featureProperty) {
  const CacheName* row = FindCacheName(dataType, featureType, featureProperty);
  return row != nullptr ? row->current : nullptr;
}

// Gathers the records in a local list and hands them over only when all have passed, so *records
// is unchanged on false. One bad record refuses the whole block, and Initialize then builds the
// layout from the description.
bool CPreservation::ReadCachedLayout(const WCHAR* name, std::vector<FeatureDefinition>* records) {
  if (name == nullptr || description_ == nullptr) return false;
  CFeatureDataCache cache;
  // A block is usable only for the description it was made from, since its records name features
  // by node index.
  if (!cache.IsFeatureDataCacheIdMatch(printer_, DescriptionIdentity())) return false;
  DWORD size = 0;
  std::unique_ptr<BYTE[]> value = GetPrinterDataAlloc(printer_, name, &size);
  if (!value || size < kBlockHeaderBytes) return false;
  // The records start where the header says it ends, so a header longer than 8 bytes is accepted
  // too.
  const DWORD header = value[6];
  if (header < kBlockHeaderBytes || header > size) return false;
  // The printer's data may have been changed by anyone who administers the
  // printer: each record must name a feature of this description with a
  // type of the table, and fit where it says it lies.
  std::vector<FeatureDefinition> read;
  // Bytes after the last whole record are ignored: with a header of 8, a value of 37 bytes gives
  // two records and leaves 5 bytes over.
  for (DWORD at = header; at + kRecordBytes <= size; at += kRecordBytes) {
    const FeatureDefinition d = DefinitionFromBytes(value.get() + at);
    const char* keyword = description_->GetTextByIndex(d.node);
    // Looking the keyword up again must lead back to the same node. An index that points at some
    // other text of the description fails here.
    DxdNodeKey found;
    if (keyword == nullptr || FAILED(description_->FindEntry(nullptr, &found, kFeatureKey, keyword)) ||
        found.index != d.node) {
      return false;
    }
    BYTE elementSize = 0;
    const bool knownType = LookupFeatureTypeCode(d.typeAndFlags & kTypeMask, &elementSize);
    if (!knownType || elementSize != d.elementSize || EndOf(d) > MaxDataSize()) return false;
    read.push_back(d);
  }
  *records = std::move(read);
  return true;
}

// The block takes 8 bytes and 12 for each record, so 32 bytes for two. Without records it is the
// bare header, which ReadCachedLayout accepts as a valid empty layout.
bool CPreservation::WriteDefinitionBlock(const WCHAR* name, const std::vector<FeatureDefinition>& records) {
  if (name == nullptr) return false;
  std::vector<BYTE> block(kBlockHeaderBytes + records.size() * kRecordBytes, 0);
  // Together with the four zero bytes before it, this 1 is what BuildPreviousLayoutStores tests to
  // tell narrow records from wide ones.
  block[4] = 1;
  block[6] = kBlockHeaderBytes;
  for (size_t i = 0; i < records.size(); ++i) DefinitionToBytes(records[i], block.data() + kBlockHeaderBytes + i * kRecordBytes);
  return SetPrinterDataBinaryRaw(printer_, name, block.data(), static_cast<DWORD>(block.size()));
}

// Returns false without a description or when the features cannot be selected. It does not load
// values: that waits for the first read of each cell.
bool CPreservation::Initialize(CDeviceDescription_PlugIn* description, HANDLE printer, const char* dataType,
                               const char* featureType, const char* featureProperty, bool writeCache) {
  Bind(description);
  SetContext(printer);
  if (description_ == nullptr) return false;
  const char16_t* name = GetCacheValueNameEx(dataType, featureType, featureProperty);

  std::vector<FeatureDefinition> records;
  if (ReadCachedLayout(name, &records)) {
    CreateFeatureStores(records);
    // AssignOffsets places the records one after another in rising order, so the end of the last
    // one is the size of the whole data. Records in another order would make this too small.
    dataSize_ = records.empty() ? 0 : static_cast<DWORD>(EndOf(records.back()));
    return true;
  }

  records.clear();
  // This path sets dataSize_ itself, in AssignOffsets.
  if (!BuildFeatureDefinitions(description_, dataType, featureType, featureProperty, &records)) return false;
  if (writeCache && name != nullptr) WriteDefinitionBlock(name, records);  // a failed write only costs time later
  CreateFeatureStores(records);
  StoreFeatureKeywordList(printer, records);
  return true;
}

// The first description stays bound: a later call, even with another one, changes nothing until
// ClearFeatureStores has run. Everything derived from the description is forgotten with a new
// binding.
void CPreservation::Bind(CDeviceDescription_PlugIn* description) {
  if (description_ != nullptr || description == nullptr) return;
  description_ = description;
  dataSize_ = 0;
  modelNumberKnown_ = false;
  driverKey_.clear();
}

// The flag that ReadInputType sets, or that a stored record carries, picks the class of the cell.
// The description must be bound first, because the cell is given it.
std::unique_ptr<CFeatureOnDevmode> CPreservation::MakeCell(const FeatureDefinition& definition) {
  if ((definition.typeAndFlags & kFlagPickOne) != 0) {
    return std::make_unique<CFeatureOnDevmode_pickOne>(description_, definition);
  }
  return std::make_unique<CFeatureOnDevmode_any>(description_, definition);
}

void CPreservation::CreateFeatureStores(const std::vector<FeatureDefinition>& records) {
  for (const FeatureDefinition& record : records) {
    const char* keyword = description_ != nullptr ? description_->GetTextByIndex(record.node) : nullptr;
    // Offsets are already fixed at this point, so a skipped record leaves its bytes unused and
    // moves no other value.
    if (keyword == nullptr) continue;
    // A second feature of the same keyword keeps its room; the first serves.
    cells_.try_emplace(keyword, MakeCell(record));
  }
}

// Initialize calls this only after building a layout, not after taking one from the cache. Here it
// stores nothing.
void CPreservation::StoreFeatureKeywordList(HANDLE /*printer*/, const std::vector<FeatureDefinition>& /*records*/) {}

// Gives one entry per record, also for a record without a keyword, because
// BuildPreviousLayoutStores pairs keywords and records by position and refuses lists of different
// length.
WideList CPreservation::KeywordListOf(const std::vector<FeatureDefinition>& records) const {
  WideList list;
  for (const FeatureDefinition& record : records) {
    const char* keyword = description_ != nullptr ? description_->GetTextByIndex(record.node) : nullptr;
    list.push_back(Utf8ToWide(EncodeScrambledText(keyword != nullptr ? keyword : "")));
  }
  return list;
}

void CPreservation::StoreKeywordList(HANDLE printer, const std::vector<FeatureDefinition>& records,
                                     const char16_t* name) {
  SetPrinterDataMultiSz(printer, nullptr, name, KeywordListOf(records));
}

// Null means that the feature has no such entry; the readers below then use their own default.
const char* CPreservation::GetFeatureEntryValue(const DxdNodeKey& entry, const char* key) {
  return CAttributeCache_Singleton::GetInstance()->ReadAttribute(description_, &entry, key);
}

// Appends to *entries and does not clear it first. The order is the one FindChildByKey gives, and
// it later decides the offsets. A feature without "*OEMDataType:" is not selected.
bool CPreservation::SelectStorageFeatures(CDeviceDescription_PlugIn* description, const char* dataType,
                                          const char* featureType, const char* featureProperty,
                                          std::vector<DxdNodeKey>* entries) {
  if (description == nullptr || entries == nullptr || dataType == nullptr) return false;
  std::vector<DxdNodeKey> all;
  if (FAILED(description->FindChildByKey(nullptr, kFeatureKey, &all))) return false;
  const bool temporary = std::strcmp(dataType, "TEMPORARY") == 0;
  // A feature that the running core driver keeps under its own keyword is not
  // stored here.
  const char* coreMap = GetPscriptHostFlag() == kHostUnidrv ? "*GPDKeywordMap:" : "*PPDKeywordMap:";
  CAttributeCache_Singleton* cache = CAttributeCache_Singleton::GetInstance();
  // Hides the member function of the same name and reads from the description passed in, which
  // need not be the bound one.
  auto GetFeatureEntryValue = [&](const DxdNodeKey& entry, const char* key) {
    return cache->ReadAttribute(description, &entry, key);
  };
  for (const DxdNodeKey& entry : all) {
    const char* kind = GetFeatureEntryValue(entry, "*OEMDataType:");
    if (kind == nullptr || std::strcmp(kind, dataType) != 0) continue;
    // The property takes precedence: when both are given, the feature type is not looked at. When
    // both are null, the data type alone decides.
    if (featureProperty != nullptr) {
      const char* property = GetFeatureEntryValue(entry, "*FeatureProperty:");
      // A feature without the entry counts as "DEVICE_OPTIONS", so it is selected for that
      // property and skipped for "DEVICE_COMMUNICATION".
      if (std::strcmp(property != nullptr ? property : "DEVICE_OPTIONS", featureProperty) != 0) continue;
    } else if (featureType != nullptr) {
      const char* type = GetFeatureEntryValue(entry, "*Featuretype:");
      if (std::strcmp(type != nullptr ? type : "DOC_PROPERTY", featureType) != 0) continue;
    }
    // Temporary features are exempt from the rule above and are selected even if the core driver
    // maps them.
    if (!temporary && GetFeatureEntryValue(entry, coreMap) != nullptr) continue;
    entries->push_back(entry);
  }
  return true;
}

// The entry is a list of a name and an optional count: the items "DWORD" and "3" give three
// elements. Without the entry the result is one DWORD, and a count that cannot be parsed leaves 1.
bool CPreservation::ReadDataTypeName(const DxdNodeKey& entry, std::string* name, DWORD* count) {
  *name = "DWORD";
  *count = 1;
  const char* text = GetFeatureEntryValue(entry, "*DataType:");
  if (text == nullptr || description_ == nullptr) return true;
  std::vector<std::string> items;
  description_->SplitList(text, &items);
  if (!items.empty()) *name = items[0];
  DWORD n = 0;
  if (items.size() >= 2 && !items[1].empty() && ParseDecimalDword(items[1].c_str(), &n)) *count = n;
  return true;
}

bool CPreservation::ReadDataType(const DxdNodeKey& entry, FeatureDefinition* definition) {
  std::string name;
  DWORD count = 1;
  ReadDataTypeName(entry, &name, &count);
  BYTE code = 0;
  BYTE size = 0;
  // A type missing from the table has no element size, so no room could be measured for the
  // feature and it is refused.
  if (!LookupFeatureType(name.c_str(), &code, &size)) return false;
  // The count is kept in 16 bits: a longer value is refused, not wrapped.
  if (count > 0xFFFF) return false;
  // Replaces the type bits alone, so that flags already set in the same byte survive.
  definition->typeAndFlags = static_cast<BYTE>((definition->typeAndFlags & ~kTypeMask) | code);
  definition->elementSize = size;
  definition->count = static_cast<WORD>(count);
  return true;
}

// Only the exact text "PickOne" sets the flag; any other text, or no entry, leaves it as it was
// and is no error.
bool CPreservation::ReadInputType(const DxdNodeKey& entry, FeatureDefinition* definition) {
  const char* text = GetFeatureEntryValue(entry, "*InputType:");
  if (text != nullptr && std::strcmp(text, "PickOne") == 0) definition->typeAndFlags |= kFlagPickOne;
  return true;
}

// The flag makes LoadFeature and ApplyValues unscramble stored text and SaveAllFeatures scramble
// it. Only the exact text "Encrypt" sets it.
bool CPreservation::ReadSecurity(const DxdNodeKey& entry, FeatureDefinition* definition) {
  const char* text = GetFeatureEntryValue(entry, "*Security:");
  if (text != nullptr && std::strcmp(text, "Encrypt") == 0) definition->typeAndFlags |= kFlagEncrypted;
  return true;
}

// Takes the "*DefaultOption:" child, or failing that an "*Option:" child. A feature with neither
// has no default and is refused.
bool CPreservation::ReadDefaultOptionIndex(const DxdNodeKey& entry, FeatureDefinition* definition) {
  if (description_ == nullptr) return false;
  DxdNodeKey child;
  if (FAILED(description_->FindChild(&entry, &child, "*DefaultOption:", 0)) &&
      FAILED(description_->FindChild(&entry, &child, "*Option:", 0))) {
    return false;
  }
  // The position is the distance from the first child: with the first child at index 40 and the
  // option at 43 it is 3. A first child of 0 means there is none.
  const DWORD first = description_->GetFirstChild(&entry);
  // The position is kept in a byte.
  if (first == 0 || child.index < first || child.index - first > 0xFF) return false;
  definition->defaultPosition = static_cast<BYTE>(child.index - first);
  return true;
}

// Unlike the default option, "*DMOrder:" may be missing; the position is then 0 and the feature is
// kept.
bool CPreservation::ReadDMOrder(const DxdNodeKey& entry, FeatureDefinition* definition) {
  if (description_ == nullptr) return false;
  DxdNodeKey child;
  definition->orderPosition = 0;
  if (FAILED(description_->FindChild(&entry, &child, "*DMOrder:", 0))) return true;
  const DWORD first = description_->GetFirstChild(&entry);
  if (first == 0 || child.index < first || child.index - first > 0xFF) return false;
  definition->orderPosition = static_cast<BYTE>(child.index - first);
  return true;
}

// Stops at the first reader that refuses and may leave the definition half filled, so it must not
// be used after false. The offset is not set here but in AssignOffsets.
bool CPreservation::ReadFeatureDefinition(const DxdNodeKey& entry, FeatureDefinition* definition) {
  definition->node = entry.index;
  return ReadDataType(entry, definition) && ReadInputType(entry, definition) && ReadSecurity(entry, definition) &&
         ReadDefaultOptionIndex(entry, definition) && ReadDMOrder(entry, definition);
}

// Runs before the offsets are given out, so the order of the list at this point is the order of
// the values in the buffer. Here the list stays as selected.
void CPreservation::OrderDefinitions(std::vector<FeatureDefinition>* /*definitions*/) {}

// The highest 16-bit offset plus the longest value, 0xFFFF elements of 8 bytes: 65535 + 524280 =
// 589815.
DWORD CPreservation::MaxDataSize() const { return 0xFFFFu + 0xFFFFu * 8u; }

// Packs the values without gaps: sizes of 4, 2 and 8 bytes get the offsets 0, 4 and 6 and a total
// of 14. Refused features are removed from the list and kept in refused_, which describes the
// latest call only.
void CPreservation::AssignOffsets(std::vector<FeatureDefinition>* definitions) {
  // Starts behind what is already laid out, so a further call under the same binding does not
  // reuse that room. Bind sets the start back to 0.
  uint64_t total = dataSize_;
  std::vector<FeatureDefinition> kept;
  kept.reserve(definitions->size());
  refused_.clear();
  for (FeatureDefinition d : *definitions) {
    const uint64_t size = static_cast<uint64_t>(d.count) * d.elementSize;
    // Only the start must fit 16 bits, the value itself may run past it: 100 bytes at 65530 are
    // accepted and bring the total to 65630. From then on each further feature is refused, since
    // its offset could not be kept.
    if (total > 0xFFFF || total + size > MaxDataSize()) {
      // Refused: it does not fit. Its values would be lost wherever they
      // were put, so the feature takes none, and the log says why.
      const char* keyword = description_ != nullptr ? description_->GetTextByIndex(d.node) : nullptr;
      refused_.push_back({keyword != nullptr ? keyword : "", size, total});
      CLog log;
      log << "settings: " << refused_.back().keyword << " (" << size << " bytes) does not fit: " << total << " of "
          << MaxDataSize() << " bytes are taken before it, offsets end at 65535\n";
      continue;
    }
    d.offset = static_cast<WORD>(total);
    total += size;
    kept.push_back(d);
  }
  *definitions = std::move(kept);
  dataSize_ = static_cast<DWORD>(total);
}

// A feature that cannot be described is left out without failing the rest; false means only that
// the selection failed. An empty list is a success.
bool CPreservation::BuildFeatureDefinitions(CDeviceDescription_PlugIn* description, const char* dataType,
                                            const char* featureType, const char* featureProperty,
                                            std::vector<FeatureDefinition>* out) {
  std::vector<DxdNodeKey> entries;
  if (!SelectStorageFeatures(description, dataType, featureType, featureProperty, &entries)) return false;
  for (const DxdNodeKey& entry : entries) {
    FeatureDefinition definition;
    if (ReadFeatureDefinition(entry, &definition)) out->push_back(definition);
  }
  OrderDefinitions(out);
  AssignOffsets(out);
  return true;
}

// Joins two sources: the positions come from the present description, while type, size and offset
// come from the record, because the old data still lies where the record says.
bool CPreservation::MakeDefinitionFromRecord(const DxdNodeKey& entry, const BYTE* record,
                                             FeatureDefinition* definition, bool wide) {
  if (record == nullptr || definition == nullptr) return false;
  *definition = FeatureDefinition{};
  definition->node = entry.index;
  // The results are not tested. If a position cannot be found, the field keeps the value it had
  // after the reset above or, for the order, 0.
  ReadDefaultOptionIndex(entry, definition);
  ReadDMOrder(entry, definition);
  if (!wide) {
    const FeatureDefinition stored = DefinitionFromBytes(record);
    definition->count = stored.count;
    definition->offset = stored.offset;
    definition->elementSize = stored.elementSize;
    definition->typeAndFlags = stored.typeAndFlags;
    return true;
  }
  const DWORD elementSize = ReadLe(record + 16, 4);
  const DWORD count = ReadLe(record + 20, 4);
  const DWORD offset = ReadLe(record + 24, 4);
  // A wide record whose numbers do not fit the narrow fields describes no
  // value this storage can read.
  if (elementSize > 0xFF || count > 0xFFFF || offset > 0xFFFF) return false;
  definition->count = static_cast<WORD>(count);
  definition->offset = static_cast<WORD>(offset);
  definition->elementSize = static_cast<BYTE>(elementSize);
  // The wide form has a byte of its own for each flag; here they are folded into the one byte that
  // the cells expect.
  definition->typeAndFlags = static_cast<BYTE>(record[12] & kTypeMask);
  if (record[28] != 0) definition->typeAndFlags |= kFlagPickOne;
  if (record[29] != 0) definition->typeAndFlags |= kFlagEncrypted;
  return true;
}

// Makes cells for data written under an earlier layout, from that layout's records and its
// scrambled keyword list. They go to previousCells_ and leave the present cells alone.
bool CPreservation::BuildPreviousLayoutStores(CDeviceDescription_PlugIn* description, const WideList& keywords,
                                              const BYTE* block, DWORD blockSize) {
  if (keywords.empty() || block == nullptr || description == nullptr) return false;
  // A block that does not start with four zero bytes and the number 1 is taken as wide records
  // without any header.
  const bool narrow = blockSize >= kBlockHeaderBytes && ReadLe(block, 4) == 0 && ReadLe(block + 4, 2) == 1;
  const DWORD header = narrow ? block[6] : 0;
  if (narrow && (header < kBlockHeaderBytes || header > blockSize)) return false;
  const DWORD recordBytes = narrow ? kRecordBytes : kWideRecordBytes;
  // The division drops an incomplete record at the end. A narrow block of 32 bytes holds (32 - 8)
  // / 12 = 2 records, a wide one of the same size holds 1.
  const DWORD count = (blockSize - header) / recordBytes;
  const BYTE* records = block + header;

  if (count > 0) {
    // The end of the last record is taken as the size of the old data. It is set before the count
    // is compared, so it changes even when the call then returns false.
    const BYTE* last = records + (count - 1) * recordBytes;
    uint64_t end = 0;
    if (narrow) {
      end = EndOf(DefinitionFromBytes(last));
    } else {
      end = static_cast<uint64_t>(ReadLe(last + 24, 4)) + static_cast<uint64_t>(ReadLe(last + 20, 4)) * ReadLe(last + 16, 4);
    }
    // The sum of a wide record's numbers can exceed 32 bits; it is held at the maximum instead of
    // wrapping to a small size.
    previousDataSize_ = end > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(end);
  } else {
    previousDataSize_ = 0;
  }
  // Keywords and records belong together by position alone, so with different counts no pair could
  // be relied on.
  if (count != keywords.size()) return false;

  ClearExtraStores();
  DWORD i = 0;
  for (const std::u16string& stored : keywords) {
    // The index moves on here, before any continue, so that a keyword that is skipped still uses
    // up its record and the following pairs stay matched.
    const BYTE* record = records + i++ * recordBytes;
    // Undoes the encoding of KeywordListOf.
    const std::u16string keyword = Utf8ToWide(DecodeScrambledText(WideToUtf8(stored)));
    const std::string narrowKeyword = WideToUtf8(keyword);
    DxdNodeKey entry;
    if (keyword.empty() || FAILED(description->FindEntry(nullptr, &entry, kFeatureKey, narrowKeyword.c_str()))) {
      continue;  // the feature is gone
    }
    FeatureDefinition definition;
    if (!MakeDefinitionFromRecord(entry, record, &definition, !narrow)) continue;
    // These cells are keyed by the wide keyword, while cells_ is keyed by its UTF-8 form. The
    // first of two equal keywords wins.
    previousCells_.try_emplace(keyword, MakeCell(definition));
  }
  return true;
}

// Unbinds the description, which is what lets Bind accept another one. Returns whether one was
// bound.
bool CPreservation::ClearFeatureStores() {
  const bool bound = description_ != nullptr;
  description_ = nullptr;
  cells_.clear();
  ClearExtraStores();
  return bound;
}

bool CPreservation::ClearExtraStores() {
  previousCells_.clear();
  return true;
}

// Call this after Initialize, because dataSize_ is the least length accepted. The memory stays the
// caller's and must outlive its use here. On false, an earlier buffer stays attached.
bool CPreservation::AttachBuffer(BYTE* buffer, DWORD length) {
  if (buffer == nullptr || length < dataSize_) return false;
  buffer_.data = buffer;
  buffer_.length = length;
  return true;
}

// ---- Values ----------------------------------------------------------------------

CFeatureOnDevmode* CPreservation::FindFeatureStore(const char* keyword) {
  if (keyword == nullptr) return nullptr;
  auto it = cells_.find(keyword);
  return it != cells_.end() ? it->second.get() : nullptr;
}

// A buffer passed in wins if it has data, otherwise the attached one serves. Null means there is
// neither, and the callers fail.
const FeatureBuffer* CPreservation::PickBuffer(const FeatureBuffer* buffer) const {
  if (buffer != nullptr && buffer->data != nullptr) return buffer;
  return buffer_.data != nullptr ? &buffer_ : nullptr;
}

HRESULT CPreservation::ReadFeatureValue(const FeatureBuffer* buffer, const char* keyword, const char** text) {
  if (keyword == nullptr || text == nullptr) return E_FAIL;
  const FeatureBuffer* use = PickBuffer(buffer);
  CFeatureOnDevmode* cell = FindFeatureStore(keyword);
  if (use == nullptr || cell == nullptr) return E_FAIL;
  // A failed load is no error here: the text is then read from the bytes already in the buffer.
  // Loading writes to the attached buffer, so with another buffer passed in the text is that
  // buffer's own.
  if (!cell->IsLoaded()) LoadFeature(loadTarget_, keyword, cell);
  return cell->GetText(*use, text) ? S_OK : E_FAIL;
}

// Leaves the state of the cell alone; UpdateFeature and LoadFeature set it themselves after a
// successful write.
HRESULT CPreservation::WriteFeatureValue(const FeatureBuffer* buffer, CFeatureOnDevmode* cell, const char* text) {
  const FeatureBuffer* use = PickBuffer(buffer);
  if (cell == nullptr || text == nullptr || use == nullptr) return E_FAIL;
  return cell->SetText(*use, text) ? S_OK : E_FAIL;
}

HRESULT CPreservation::UpdateFeature(const FeatureBuffer* buffer, const char* keyword, const char* text) {
  CFeatureOnDevmode* cell = FindFeatureStore(keyword);
  if (cell == nullptr) return E_FAIL;
  if (FAILED(WriteFeatureValue(buffer, cell, text))) return E_FAIL;
  cell->SetState(kCellWritten);
  return S_OK;
}

bool CPreservation::LoadFeature(DWORD target, const char* keyword, CFeatureOnDevmode* cell) {
  if (cell == nullptr) return false;
  // LoadValue may end in ReadDefaultValue, which sets this mark. A mark left over from another
  // feature would keep a stored secret scrambled.
  lastReadWasDefault_ = false;
  std::string text;
  if (!LoadValue(target, keyword, &text)) return false;
  // Once a default has been used, later loads do not set this back to loaded; Reload with kind 8
  // does reset it.
  if (state_ != kStorageUsedDefault) state_ = kStorageLoaded;
  // Stored secrets are kept scrambled; a default from the description is not.
  if (cell->IsEncrypted() && !lastReadWasDefault_) text = DecodeScrambledText(text);
  // If the cell refuses the text, its state stays as it was, yet the result is true because a
  // value was found.
  if (SUCCEEDED(WriteFeatureValue(&buffer_, cell, text.c_str()))) cell->SetState(state_);
  return true;
}

// Returns true when no value that belongs to the target was left unstored. unstored_ describes the
// latest call only.
bool CPreservation::SaveAllFeatures(HANDLE printer, DWORD target) {
  SetContext(printer);
  unstored_.clear();
  for (auto& [keyword, cell] : cells_) {
    const char* text = nullptr;
    // Reading loads a cell that is not loaded yet, from loadTarget_, so values that nobody has
    // asked for are carried over to the target as well.
    if (FAILED(ReadFeatureValue(&buffer_, keyword.c_str(), &text)) || text == nullptr) continue;
    const std::string value = cell->IsEncrypted() ? EncodeScrambledText(text) : std::string(text);
    // StoresToTarget is asked only after a failed store: a feature that does not belong to this
    // target is passed over without a report.
    if (StoreValue(target, keyword.c_str(), value.c_str()) || !StoresToTarget(target, keyword.c_str())) continue;
    // The value stays in memory only: say so, it never reaches the place
    // the settings are read from again.
    const DWORD size = cell->IsByteArray() ? cell->GetByteSize() : static_cast<DWORD>(value.size());
    unstored_.push_back({keyword, size, target});
    const bool noFile = target == kTargetDocPropFile && DocPropFilePath().empty();
    CLog log;
    log << "settings: the value of " << keyword << " (" << size << " bytes) was not stored in "
        << TargetName(target) << (noFile ? ": the settings name no document-property file" : "") << "\n";
  }
  return unstored_.empty();
}

// Loads nothing itself; it sets the source from which cells are loaded at a later read. False
// means that no description is bound, or that the target needs a printer and none was given.
bool CPreservation::Reload(HANDLE printer, DWORD target, DWORD kind) {
  if (kind == 8) {
    ResetFeatureStores();
    state_ = kStorageNotLoaded;
  }
  SetContext(printer);
  SetLoadSource(target);
  // These three targets need no printer handle.
  const bool inBuffer = target == kTargetNone || target == kTargetKeep || target == kTargetDefaults;
  return description_ != nullptr && (inBuffer || printer != nullptr);
}

void CPreservation::SetLoadSource(DWORD target) {
  if (target == kTargetKeep) return;
  // Another source makes the loaded states worthless. For a favorite they are dropped even when
  // the target is the same, because the number does not say which favorite is meant. The bytes in
  // the buffer stay.
  if (target != loadTarget_ || target == kTargetFavorite) ResetFeatureStores();
  loadTarget_ = target;
}

// Covers all cells, not just the keywords in the map: a feature missing from it goes back to its
// default. The map is empty afterwards, and entries without a cell are lost with it.
void CPreservation::ApplyValues(WideValueMap* values) {
  if (values == nullptr) return;
  for (auto& [keyword, cell] : cells_) {
    const std::u16string wideKeyword = Utf8ToWide(keyword);
    std::u16string value;
    bool fromDefault = false;
    if (auto it = values->find(wideKeyword); it != values->end()) {
      value = it->second;
    } else {
      // This also marks the storage as having used a default.
      ReadDefaultValue(wideKeyword, &value);
      fromDefault = true;
    }
    std::string text = WideToUtf8(value);
    // The same rule as in LoadFeature: values from the map are scrambled for encrypted features,
    // defaults are plain text.
    if (cell->IsEncrypted() && !fromDefault) text = DecodeScrambledText(text);
    WriteFeatureValue(&buffer_, cell.get(), text.c_str());
  }
  values->clear();
}

void CPreservation::ApplyImportedValues() {}

void CPreservation::ResetFeatureStores() {
  for (auto& entry : cells_) entry.second->ResetState();
}

void CPreservation::SetFeatureStoresState(DWORD state) {
  for (auto& entry : cells_) entry.second->SetState(state);
}

// An unknown keyword gives the same answer as a feature that has not been loaded.
DWORD CPreservation::GetFeatureState(const char* keyword) {
  CFeatureOnDevmode* cell = FindFeatureStore(keyword);
  return cell != nullptr ? cell->GetState() : kCellNotLoaded;
}

// These four know no place of their own. With them LoadFeature fails, and SaveAllFeatures returns
// true without a report, since no feature belongs to a target.
bool CPreservation::StoreValue(DWORD, const char*, const char*) { return false; }
bool CPreservation::LoadValue(DWORD, const char*, std::string*) { return false; }
bool CPreservation::StoresToTarget(DWORD, const char*) { return false; }
bool CPreservation::DeleteLegacyData(HANDLE, const char*, const char*, const char*, DWORD) { return false; }

// ---- The places ------------------------------------------------------------------

bool CPreservation::ReadDefaultValue(const std::u16string& keyword, std::u16string* value) {
  CFeatureOnDevmode* cell = FindFeatureStore(WideToUtf8(keyword).c_str());
  if (cell == nullptr || value == nullptr) return false;
  std::string text;
  cell->GetDefaultText(&text);
  *value = Utf8ToWide(text);
  // Both marks are for LoadFeature, which looks at them right after LoadValue: the state goes to
  // the cell, and the other keeps the plain default from being unscrambled.
  state_ = kStorageUsedDefault;
  lastReadWasDefault_ = true;
  return true;
}

bool CPreservation::ReadPrinterDataValue(const std::u16string& section, const std::u16string& keyword,
                                         std::u16string* value) {
  if (GetPrinterDataString(printer_, section.c_str(), keyword.c_str(), value)) return true;
  return ReadDefaultValue(keyword, value);
}

// Goes straight from the user's store to the default; the printer's data is not consulted, unlike
// in ReadUserValueOrPrinterData.
bool CPreservation::ReadUserValue(const std::u16string& section, const std::u16string& keyword,
                                  std::u16string* value) {
  if (ReadUserPrinterString(printer_, DriverKey(), section.c_str(), keyword.c_str(), value)) return true;
  return ReadDefaultValue(keyword, value);
}

bool CPreservation::ReadUserValueOrPrinterData(const std::u16string& section, const std::u16string& keyword,
                                               std::u16string* value) {
  if (ReadUserPrinterString(printer_, DriverKey(), section.c_str(), keyword.c_str(), value)) return true;
  return ReadPrinterDataValue(section, keyword, value);
}

// An empty path means there is no file to use: reading then falls back to the other places, and
// writing fails.
std::u16string CPreservation::DocPropFilePath() const {
  std::u16string name;
  if (!GetProperty(u"DocPropFileName", &name) || name.empty()) return {};
  return CheckedDocPropFilePath(name);
}

bool CPreservation::ReadDocPropFileValue(const std::u16string& section, const std::u16string& keyword,
                                         std::u16string* value) {
  const std::u16string path = DocPropFilePath();
  // A missing file and an empty one both give 0 here and are treated alike.
  const DWORD fileSize = path.empty() ? 0 : GetFileSizeByName(path.c_str());
  if (fileSize == 0) return ReadUserValueOrPrinterData(section, keyword, value);
  // A character takes at least one byte in the file, so the file's size in bytes is room enough
  // for any value in it, up to the limit.
  const DWORD room = std::min(fileSize, kMaxDocPropChars);
  // One character more than the room, because the size given to the profile call includes the
  // terminating null.
  std::u16string buffer(room + 1, u'\0');
  // Keys are kept as hexadecimal text, which keeps characters with a meaning in such files, like
  // "=", out of them. Writing codes them in the same way.
  const std::u16string key = WideToHex(keyword);
  const DWORD length =
      GetPrivateProfileStringW(section.c_str(), key.c_str(), kNoData, buffer.data(), room + 1, path.c_str());
  buffer.resize(std::min(length, room));
  if (buffer == kNoData) return ReadUserValueOrPrinterData(section, keyword, value);
  // Byte arrays are stored as their text stands, everything else in hexadecimal.
  // WriteDocPropFileValue makes the same distinction, and the two must stay in step.
  CFeatureOnDevmode* cell = FindFeatureStore(WideToUtf8(keyword).c_str());
  *value = cell != nullptr && cell->IsByteArray() ? buffer : HexToWide(buffer);
  return true;
}

bool CPreservation::ReadDocPropValue(const std::u16string& section, const std::u16string& keyword,
                                     std::u16string* value) {
  return ReadDocPropFileValue(section, keyword, value);
}

bool CPreservation::WriteStoredValue(const std::u16string&, const std::u16string&, const std::u16string&) {
  return false;
}

bool CPreservation::WriteDocPropFileValue(const std::u16string& section, const std::u16string& keyword,
                                          const std::u16string& value) {
  const std::u16string path = DocPropFilePath();
  if (path.empty()) return false;
  CFeatureOnDevmode* cell = FindFeatureStore(WideToUtf8(keyword).c_str());
  const std::u16string stored = cell != nullptr && cell->IsByteArray() ? value : WideToHex(value);
  return WritePrivateProfileStringW(section.c_str(), WideToHex(keyword).c_str(), stored.c_str(), path.c_str()) != 0;
}

bool CPreservation::WriteUserValue(const std::u16string& section, const std::u16string& keyword,
                                   const std::u16string& value) {
  return WriteUserPrinterString(printer_, DriverKey(), section.c_str(), keyword.c_str(), value);
}

bool CPreservation::WritePrinterDataValue(const std::u16string& section, const std::u16string& keyword,
                                          const std::u16string& value) {
  return SetPrinterDataString(printer_, section.c_str(), keyword.c_str(), value);
}

// Works on a copy, so the caller's bytes stay unmasked. The mask is applied by exclusive or, so
// applying it a second time, as ReadMaskedPrinterData does, restores each byte.
bool CPreservation::WriteMaskedPrinterData(const std::u16string& section, const std::u16string& name,
                                           const BYTE* bytes, DWORD length) {
  if (bytes == nullptr || length == 0) return false;
  std::vector<BYTE> masked(bytes, bytes + length);
  for (BYTE& b : masked) b ^= kPackageMask;
  return SetPrinterDataBinary(printer_, section.c_str(), name.c_str(), masked.data(), length);
}

// The stored length must be exactly the one asked for; otherwise nothing is copied and bytes stays
// unchanged.
bool CPreservation::ReadMaskedPrinterData(const std::u16string& section, const std::u16string& name, DWORD length,
                                          BYTE* bytes) {
  if (bytes == nullptr || length == 0) return false;
  std::vector<BYTE> stored;
  if (!GetPrinterDataBinary(printer_, section.c_str(), name.c_str(), &stored) || stored.size() != length) {
    return false;
  }
  for (DWORD i = 0; i < length; ++i) bytes[i] = stored[i] ^ kPackageMask;
  return true;
}

// ---- Properties ------------------------------------------------------------------

bool CPreservation::SetProperty(const std::u16string& name, const std::u16string& value) {
  // Replaces an earlier value of the same name. An empty value still counts as present for
  // GetProperty, which is why DocPropFilePath tests for it separately.
  properties_[name] = value;
  return true;
}

// On false *value is untouched, so a caller may fill in its own default beforehand.
bool CPreservation::GetProperty(const std::u16string& name, std::u16string* value) const {
  auto it = properties_.find(name);
  if (it == properties_.end() || value == nullptr) return false;
  *value = it->second;
  return true;
}

}  // namespace Kzpf
