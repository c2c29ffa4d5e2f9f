/*
 * Reads and writes a driver's feature settings by keyword and hides which store holds them: the
 * plug-in's private block behind the DEVMODE, the printer data, the public DEVMODE fields or the
 * core driver. Load comes first; it sorts the description's features into record lists, from
 * caches where they check out, and gives each private record its offset. Reads then try the stores
 * in a fixed order. On a customized driver a locked feature answers with its default and refuses
 * other values. The handle and pointers passed in are held but not released here.
 */
#include "DMLiteAccess.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "CustomizeRecords.h"
#include "DeviceModelMgr.h"
#include "DeviceModelPublic.h"
#include "DriverCustomizeInfo.h"
#include "DxdAccess.h"
#include "FeatureDataCache.h"
#include "KzText.h"
#include "PrinterData.h"
#include "win/printcore.h"

namespace Kzpf {

namespace {

constexpr const char* kFeatureKey = "*Feature:";
constexpr const char* kOptionKey = "*Option:";
constexpr const char* kDefaultOptionKey = "*DefaultOption:";
constexpr const char* kCustomizeFlagKey = "*CustomizeFlag:";
constexpr const char* kCustomizedDefaultKey = "*CustomizedDefault:";
constexpr const char* kGpdKeywordMapKey = "*GPDKeywordMap:";
constexpr const char* kPpdKeywordMapKey = "*PPDKeywordMap:";
constexpr const char* kDdmMapKey = "*DdmMap:";

// The printer-data subkey of the printer-data features.
constexpr const char16_t* kDriverSettingsSubkey = u"DriverSettings";

// Feature-data cache entries: 12 bytes each after the header, whose length is
// the byte at offset 6.
constexpr DWORD kCacheHeaderLengthOffset = 6;
// The header must reach past the byte that states its length, so that byte can never be part of an
// entry.
constexpr DWORD kCacheMinHeaderBytes = 8;
// In each entry bytes 0 to 3 are the node index, and bytes 4 and 5 multiplied by byte 10 give the
// size.
constexpr DWORD kCacheEntryBytes = 12;

// The plug-in's private block is never larger than this.
constexpr DWORD kMaxPrivateBlockBytes = 0x10000;

// Put together byte by byte, so the address needs no alignment: the bytes 34 12 give 0x1234. The
// width must not exceed 4, since a shift by 32 or more is undefined for a DWORD.
DWORD ReadLe(const BYTE* p, DWORD width) {
  DWORD v = 0;
  for (DWORD i = 0; i < width; ++i) v |= static_cast<DWORD>(p[i]) << (8 * i);
  return v;
}

// Keeps the low bytes of the value, so -1 written with width 2 becomes FF FF and reads back as
// 0xFFFF.
void WriteLe(BYTE* p, DWORD width, DWORD value) {
  for (DWORD i = 0; i < width; ++i) p[i] = static_cast<BYTE>(value >> (8 * i));
}

// Features of other sizes still take up room in the private block, but cannot be read or written
// as a number.
bool IsValueWidth(DWORD size) { return size == 1 || size == 2 || size == 4; }

}  // namespace

// Nothing is loaded here. Until Load has run the record lists are empty, and private and
// printer-data features are not recognised.
CDMLiteAccess::CDMLiteAccess(HANDLE printer, CDeviceDescription_PlugIn* description, DEVMODEW* devmode,
                             void* privateBlock, IPrintCoreHelper* coreHelper)
    : description_(description),
      printer_(printer),
      devmode_(devmode),
      privateBlock_(static_cast<BYTE*>(privateBlock)),
      coreHelper_(coreHelper) {}

CDMLiteAccess::~CDMLiteAccess() {
  privateRecords_.clear();
  printerDataRecords_.clear();
  publicRecords_.clear();
}

// Gives the bytes a data type takes: "WORD" is 2, "STR(32)" is 32 * 2 = 64, and null counts as a
// DWORD, 4. An unknown type, a bad count or a total beyond 32 bits gives 0, a size that the value
// readers then refuse.
DWORD CDMLiteAccess::DataTypeSize(const char* dataType) {
  std::string_view text = dataType != nullptr ? std::string_view(dataType) : std::string_view("DWORD");
  const size_t open = text.find('(');
  uint64_t count = 1;
  if (open != std::string_view::npos) {
    const size_t close = text.find(')', open);
    // Without a closing bracket the count runs to the end of the text, so "WORD(4" still gives 8.
    std::string_view digits =
        text.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
    while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
    while (!digits.empty() && digits.back() == ' ') digits.remove_suffix(1);
    // Empty brackets are an error and do not mean one element.
    if (digits.empty()) return 0;
    count = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return 0;
      count = count * 10 + static_cast<uint64_t>(c - '0');
      // Checked after every digit, so a long row of digits cannot wrap the 64-bit count.
      if (count > 0xFFFFFFFFu) return 0;
    }
  }
  std::string_view name = text.substr(0, open);
  while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
  static constexpr std::pair<std::string_view, DWORD> kTypes[] = {
      {"BOOL", 1},  {"BYTE", 1}, {"WORD", 2},  {"DWORD", 4},  {"CHAR", 1},
      {"SHORT", 2}, {"LONG", 4}, {"FLOAT", 4}, {"DOUBLE", 8}, {"STR", 2},
  };
  for (const auto& [prefix, bytes] : kTypes) {
    // Only the start of the name has to match, so trailing blanks do no harm. No type in the table
    // begins with another one, so the order of the rows does not matter.
    if (name.substr(0, prefix.size()) == prefix) {
      // Multiplied in 64 bits: 0x40000000 elements of 4 bytes make 2^32, which a DWORD would turn
      // into 0 unnoticed.
      const uint64_t total = count * bytes;
      return total > 0xFFFFFFFFu ? 0 : static_cast<DWORD>(total);
    }
  }
  return 0;
}

// A cache value is trusted only as far as it checks out: a header inside the
// value, whole entries to its end, and every node index naming a top-level
// feature of this description. Anything else and the cache is not used.
bool CDMLiteAccess::ReadCache(const WCHAR* valueName, DWORD id, std::vector<DevmodeFeatureRecord>* out) {
  CFeatureDataCache cache;
  DWORD size = 0;
  std::unique_ptr<BYTE[]> value = cache.ReadCachedPrinterData(printer_, valueName, &size, id);
  // The value must be longer than 6 bytes before the byte at offset 6 may be read.
  if (!value || size <= kCacheHeaderLengthOffset) return false;
  const DWORD header = value[kCacheHeaderLengthOffset];
  // The comparison with the size comes before the subtraction, which would otherwise wrap. With a
  // header of 8, a size of 32 leaves 24 bytes, two entries; a size of 8 is a valid cache with
  // none.
  if (header < kCacheMinHeaderBytes || header > size || (size - header) % kCacheEntryBytes != 0) return false;

  // Records are gathered here and handed over after the last check, so a value that fails halfway
  // adds nothing to the caller's list.
  std::vector<DevmodeFeatureRecord> records;
  for (DWORD at = header; at < size; at += kCacheEntryBytes) {
    const BYTE* entry = value.get() + at;
    DevmodeFeatureRecord record;
    record.node.index = ReadLe(entry, 4);
    const char* keyword = description_->GetTextByIndex(record.node.index);
    if (keyword == nullptr) return false;
    DxdNodeKey found;
    // Looking the keyword up again must lead back to the same node. That rules out an index that
    // names an option or some other entry with a text.
    if (FAILED(description_->FindEntry(nullptr, &found, kFeatureKey, keyword)) || found.index != record.node.index) {
      return false;
    }
    record.keyword = keyword;
    // At most 65535 * 255, which fits a DWORD.
    record.size = ReadLe(entry + 4, 2) * static_cast<DWORD>(entry[10]);
    records.push_back(std::move(record));
  }
  out->insert(out->end(), std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
  return true;
}

// Every path returns true: a cache that cannot be used is no failure, because the description can
// supply the records. Pointers from an earlier Find are invalid afterwards.
bool CDMLiteAccess::Load(bool withUserStores) {
  privateRecords_.clear();
  printerDataRecords_.clear();
  publicRecords_.clear();
  if (description_ == nullptr) return true;

  const DWORD id = description_->GetOption();
  bool good = ReadCache(u"FeatureDataCache_Devmode", id, &privateRecords_);
  if (good) good = ReadCache(u"FeatureDataCache_PrinterData_Ex", id, &printerDataRecords_);
  if (withUserStores) {
    const bool options = ReadCache(u"FeatureDataCache_UserDeviceOptions_Ex", id, &printerDataRecords_);
    const bool communication = ReadCache(u"FeatureDataCache_UserDeviceCommunication_Ex", id, &printerDataRecords_);
    good = good && options && communication;
  }

  CDXDAccess dxd(description_);
  std::vector<DxdNodeKey> features;
  description_->FindChildByKey(nullptr, kFeatureKey, &features);
  // Public features have no cache and are taken from the description on each load. The private and
  // printer-data kinds are taken from it when a cache did not check out, and external printer data
  // only if the user stores were asked for.
  for (const DxdNodeKey& node : features) {
    std::string dataKind;
    if (!dxd.GetValue(&node, "*OEMDataType:", 0, &dataKind)) continue;
    std::vector<DevmodeFeatureRecord>* list = nullptr;
    if (dataKind == "PUBDM") {
      list = &publicRecords_;
    } else if (!good && dataKind == "OEMDM_MUST") {
      list = &privateRecords_;
    } else if (!good && (dataKind == "PRINTERDATA" || (withUserStores && dataKind == "EXTERNAL_PRINTERDATA"))) {
      list = &printerDataRecords_;
    }
    if (list == nullptr) continue;
    DevmodeFeatureRecord record;
    const char* keyword = description_->GetText(&node);
    record.keyword = keyword != nullptr ? keyword : "";
    record.node = node;
    std::string dataType;
    // A feature that states no data type counts as a DWORD.
    record.size = DataTypeSize(dxd.GetValue(&node, "*DataType:", 0, &dataType) ? dataType.c_str() : nullptr);
    // If the key is missing the order stays empty and sorts first. Orders are compared as text, so
    // "10" comes before "9".
    dxd.GetValue(&node, "*DMOrder:", 0, &record.order);
    list->push_back(std::move(record));
  }

  // Equal order texts (all cache records) keep their order.
  std::stable_sort(privateRecords_.begin(), privateRecords_.end(),
                   [](const DevmodeFeatureRecord& a, const DevmodeFeatureRecord& b) { return a.order < b.order; });
  // Values lie back to back without padding: sizes 4, 2 and 1 get the offsets 0, 4 and 6. Order
  // and sizes therefore define the layout of the block, and changing either moves every later
  // value. The sum is kept in 64 bits so that it cannot wrap round to a small offset.
  uint64_t offset = 0;
  for (DevmodeFeatureRecord& record : privateRecords_) {
    // An offset past any possible block can never be read or written.
    record.offset = offset > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(offset);
    offset += record.size;
  }
  return true;
}

// Returns the first exact match, upper and lower case being different. The pointer leads into the
// list and holds until that list changes.
const DevmodeFeatureRecord* CDMLiteAccess::Find(const std::vector<DevmodeFeatureRecord>& list, const char* keyword) {
  for (const DevmodeFeatureRecord& record : list) {
    if (record.keyword == keyword) return &record;
  }
  return nullptr;
}

// The private block is taken as sound only when its header and signature are
// there and the whole block lies inside the DEVMODE's private bytes (without a
// DEVMODE, inside the size its own header states, at most 64 KB).
BYTE* CDMLiteAccess::PrivateData(DWORD* length) const {
  if (privateBlock_ == nullptr) return nullptr;
  uint64_t room = kMaxPrivateBlockBytes;
  if (devmode_ != nullptr) {
    // The private bytes start dmSize after the DEVMODE and run for dmDriverExtra. With 220 and
    // 100, a block starting at 260 has 320 - 260 = 60 bytes of room.
    const auto start = reinterpret_cast<uintptr_t>(devmode_) + devmode_->dmSize;
    const auto end = start + devmode_->dmDriverExtra;
    const auto block = reinterpret_cast<uintptr_t>(privateBlock_);
    if (block < start || block >= end) return nullptr;
    room = std::min<uint64_t>(room, end - block);
  }
  // Must come before the two reads below, which need the header to be inside the room.
  if (room < kPrivateBlockHeaderBytes) return nullptr;
  const DWORD blockSize = ReadLe(privateBlock_, 4);
  if (ReadLe(privateBlock_ + 4, 4) != kPrivateBlockSignature) return nullptr;
  // A block with nothing after its header is refused, so a returned length is at least 1.
  if (blockSize <= kPrivateBlockHeaderBytes || blockSize > room) return nullptr;
  *length = blockSize - kPrivateBlockHeaderBytes;
  return privateBlock_ + kPrivateBlockHeaderBytes;
}

// Also covers a missing description, so callers that got true may use description_ without a check
// of their own.
bool CDMLiteAccess::FindFeature(const char* keyword, DxdNodeKey* out) {
  return description_ != nullptr && keyword != nullptr &&
         SUCCEEDED(description_->FindEntry(nullptr, out, kFeatureKey, keyword));
}

// Asked once per object and then remembered. The answer is marked as known after the call, so code
// run inside IsCustomized must not come back here, as GetValue does, or it would recurse without
// end.
bool CDMLiteAccess::IsCustomizedDriver() {
  if (!customizedKnown_) {
    CDriverCustomizeInfo info(this, printer_);
    customized_ = info.IsCustomized(nullptr);
    customizedKnown_ = true;
  }
  return customized_;
}

// False has two meanings: the feature is not locked, or it is locked but has no readable default.
// The text is written on success alone.
bool CDMLiteAccess::GetLockedDefault(const char* keyword, std::string* out) {
  if (!IsCustomizedDriver()) return false;
  CCustomizeInfo info(this);
  if (!info.IsNotChange(keyword)) return false;
  std::vector<std::string> values;
  if (FAILED(GetFeatureAttribute(keyword, kDefaultOptionKey, &values)) || values.empty()) return false;
  *out = values.front();
  return true;
}

// Translates a feature or option of the description into the core driver's name for it. Which map
// key applies depends on the core driver, and of a list of names the first one counts.
bool CDMLiteAccess::CoreKeyword(const DxdNodeKey* node, std::string* out) {
  const char* key = GetCoreDriverKind() == kCoreKindUnidrv ? kGpdKeywordMapKey : kPpdKeywordMapKey;
  CDXDAccess dxd(description_);
  std::string text;
  if (!dxd.GetValue(node, key, 0, &text)) return false;
  std::vector<std::string> values;
  description_->SplitList(text.c_str(), &values);
  if (values.empty() || values.front().empty()) return false;
  *out = values.front();
  return true;
}

HRESULT CDMLiteAccess::GetValue(const char* keyword, std::string* out) {
  if (keyword == nullptr || out == nullptr) return E_INVALIDARG;
  if (description_ == nullptr) return E_FAIL;

  // GetLockedDefault is not used here because it cannot tell an unlocked feature from a locked one
  // without a default. The latter must fail and not go on to a stored value.
  if (IsCustomizedDriver() && CCustomizeInfo(this).IsNotChange(keyword)) {
    std::vector<std::string> values;
    if (FAILED(GetFeatureAttribute(keyword, kDefaultOptionKey, &values)) || values.empty()) return E_FAIL;
    *out = values.front();
    return S_OK;
  }

  CDXDAccess dxd(description_);
  if (const DevmodeFeatureRecord* record = Find(privateRecords_, keyword)) {
    // A width the block cannot hold, a value outside the block or a block that
    // is not sound reads as nothing, never as the option whose value is 0.
    DWORD length = 0;
    const BYTE* data = PrivateData(&length);
    // The offset is checked before it is subtracted, so the difference cannot wrap. With length
    // 10, offset 8 and size 4 the value needs 4 bytes where 2 are left, and the read fails.
    if (data == nullptr || !IsValueWidth(record->size) || record->offset > length ||
        record->size > length - record->offset) {
      return E_FAIL;
    }
    const DWORD stored = ReadLe(data + record->offset, record->size);
    std::vector<DxdNodeKey> options;
    description_->FindChildByKey(&record->node, kOptionKey, &options);
    for (const DxdNodeKey& option : options) {
      std::string valueText;
      DWORD value = 0;
      // An option whose value is missing or not a number is skipped; taken as 0 it would match a
      // stored 0.
      if (!dxd.GetValue(&option, "*Value:", 0, &valueText) || !ParseDecimalDword(valueText.c_str(), &value)) continue;
      if (value != stored) continue;
      const char* name = description_->GetText(&option);
      if (name == nullptr) continue;
      *out = name;
      return S_OK;
    }
    // A private feature ends here. A stored number that no option has is not looked for in the
    // other stores.
    return E_FAIL;
  }

  if (const DevmodeFeatureRecord* record = Find(printerDataRecords_, keyword)) {
    std::u16string stored;
    // The stored text is returned as it is, without a check against the feature's options. If
    // nothing is stored the description's default stands in.
    if (GetPrinterDataString(printer_, kDriverSettingsSubkey, Utf8ToWide(keyword).c_str(), &stored)) {
      *out = WideToUtf8(stored);
      return S_OK;
    }
    std::string defaultOption;
    if (!dxd.GetValue(&record->node, kDefaultOptionKey, 0, &defaultOption)) return E_FAIL;
    *out = defaultOption;
    return S_OK;
  }

  if (devmode_ != nullptr) {
    CDeviceModel_public publicModel(devmode_);
    const char* value = nullptr;
    if (SUCCEEDED(publicModel.GetValue(keyword, &value)) && value != nullptr) {
      *out = value;
      return S_OK;
    }
  }

  DxdNodeKey feature;
  std::string coreFeature;
  // The last resort is the core driver, which knows the feature under its own name and so needs
  // the mapping.
  if (coreHelper_ == nullptr || devmode_ == nullptr || !FindFeature(keyword, &feature) ||
      !CoreKeyword(&feature, &coreFeature)) {
    return E_FAIL;
  }
  PCSTR coreOption = nullptr;
  // The helper is given the size of the whole DEVMODE, public and private bytes together.
  const HRESULT hr = coreHelper_->GetOption(devmode_, static_cast<DWORD>(devmode_->dmSize) + devmode_->dmDriverExtra,
                                            coreFeature.c_str(), &coreOption);
  if (FAILED(hr)) return hr;
  if (coreOption == nullptr) return E_FAIL;
  std::vector<DxdNodeKey> options;
  description_->FindChildByKey(&feature, kOptionKey, &options);
  for (const DxdNodeKey& option : options) {
    std::string mapped;
    // The way back from the core driver's option to the description's: the first option mapped to
    // that name wins.
    if (CoreKeyword(&option, &mapped) && mapped == coreOption) {
      const char* name = description_->GetText(&option);
      if (name == nullptr) continue;
      *out = name;
      return hr;
    }
  }
  // The core driver answered, but with nothing this description knows: that
  // is not a value, and the caller's text must not pass for one.
  return E_FAIL;
}

HRESULT CDMLiteAccess::GetIntValue(const char* keyword, int* out) {
  if (keyword == nullptr || out == nullptr) return E_INVALIDARG;
  std::string locked;
  int32_t number = 0;
  // A locked default that is not a number does not end the search; the DEVMODE is read instead.
  if (GetLockedDefault(keyword, &locked) && ParseDecimalInt(locked.c_str(), &number)) {
    *out = number;
    return S_OK;
  }
  if (devmode_ == nullptr) return E_FAIL;
  // Unlike GetValue, this looks at the public fields alone, so private and printer-data features
  // give no number here.
  CDeviceModel_public publicModel(devmode_);
  const char* value = nullptr;
  if (FAILED(publicModel.GetValue(keyword, &value)) || value == nullptr || value[0] == '\0' ||
      !ParseDecimalInt(value, &number)) {
    return E_FAIL;
  }
  *out = number;
  return S_OK;
}

bool CDMLiteAccess::IsRefused(const char* keyword, const char* value) {
  std::string locked;
  if (!GetLockedDefault(keyword, &locked)) return false;
  if (std::strcmp(keyword, "InputBin") == 0) {
    // The DEVMODE holds the tray's source number; compare with that.
    std::vector<std::string> map;
    DWORD number = 0;
    if (SUCCEEDED(GetOptionAttribute(keyword, locked.c_str(), kDdmMapKey, &map)) && !map.empty() &&
        ParseHexOrDecimalDword(map.front().c_str(), &number)) {
      locked = std::to_string(number);
    }
  }
  // Writing the locked value itself is not refused, so settings that already agree with the lock
  // can be applied as they are.
  return locked != value;
}

HRESULT CDMLiteAccess::SetValue(const char* keyword, const char* value) {
  if (keyword == nullptr || value == nullptr) return E_INVALIDARG;
  // S_FALSE is a success code, so a caller using SUCCEEDED takes a refusal for a write; the two
  // have to be told apart by the exact value.
  if (IsRefused(keyword, value)) return S_FALSE;

  if (devmode_ != nullptr) {
    CDeviceModel_public publicModel(devmode_);
    const PRINT_FEATURE_OPTION pair = {keyword, value};
    DWORD changed = 0;
    const HRESULT hr = publicModel.SetValue(&pair, &changed);
    // If the public model does not take the pair, the core driver is tried. The private block and
    // the printer data are not written from here.
    if (SUCCEEDED(hr)) return hr;
  }

  DxdNodeKey feature;
  DxdNodeKey option;
  std::string coreFeature;
  std::string coreOption;
  // Both names must translate, and the option is looked up beneath its own feature, because
  // different features may use the same option name.
  if (coreHelper_ == nullptr || devmode_ == nullptr || !FindFeature(keyword, &feature) ||
      !CoreKeyword(&feature, &coreFeature) || FAILED(description_->FindEntry(&feature, &option, kOptionKey, value)) ||
      !CoreKeyword(&option, &coreOption)) {
    return E_FAIL;
  }
  const PRINT_FEATURE_OPTION pair = {coreFeature.c_str(), coreOption.c_str()};
  DWORD written = 0;
  DWORD result = 0;
  return coreHelper_->SetOptions(devmode_, static_cast<DWORD>(devmode_->dmSize) + devmode_->dmDriverExtra, FALSE, &pair,
                                 1, &written, &result);
}

HRESULT CDMLiteAccess::SetIntValue(const char* keyword, int value) {
  if (keyword == nullptr) return E_INVALIDARG;
  const std::string text = std::to_string(value);
  if (IsRefused(keyword, text.c_str())) return S_FALSE;
  // The public fields and the core driver go first. The private block is written when they fail
  // and a private record exists; without one their error is passed on.
  const HRESULT hr = SetValue(keyword, text.c_str());
  if (SUCCEEDED(hr)) return hr;
  const DevmodeFeatureRecord* record = Find(privateRecords_, keyword);
  if (record == nullptr) return hr;
  // Written only where the value fits inside a sound block; anything else is
  // a failure, not a write that silently did nothing.
  DWORD length = 0;
  BYTE* data = PrivateData(&length);
  if (data == nullptr || !IsValueWidth(record->size) || record->offset > length ||
      record->size > length - record->offset) {
    return E_FAIL;
  }
  WriteLe(data + record->offset, record->size, static_cast<DWORD>(value));
  return S_OK;
}

HRESULT CDMLiteAccess::GetOptionList(const char* keyword, std::vector<std::string>* out) {
  if (keyword == nullptr || out == nullptr) return E_INVALIDARG;
  out->clear();
  if (description_ == nullptr) return E_FAIL;
  CDXDAccess dxd(description_);

  const DxdNodeKey* node = nullptr;
  DxdNodeKey paper;
  // The paper feature is found by its core driver mapping and not by its own keyword, so it may
  // have another name in the description.
  if (std::strcmp(keyword, "PaperSize") == 0) {
    std::vector<DxdNodeKey> features;
    description_->FindChildByKey(nullptr, kFeatureKey, &features);
    for (const DxdNodeKey& feature : features) {
      std::string map;
      if (dxd.GetValue(&feature, kGpdKeywordMapKey, 0, &map) && map == "PaperSize") {
        // Copied, because the list of features ends with this block while node is used after it.
        paper = feature;
        node = &paper;
        break;
      }
    }
    if (node == nullptr) return E_FAIL;
  } else {
    for (const auto* list : {&privateRecords_, &printerDataRecords_, &publicRecords_}) {
      if (const DevmodeFeatureRecord* record = Find(*list, keyword)) {
        node = &record->node;
        break;
      }
    }
  }
  if (node != nullptr) {
    return dxd.GetValuesVector(node, kOptionKey, out, false) ? S_OK : E_FAIL;
  }

  // A keyword without a record can still be a public DEVMODE field, whose option names come from a
  // fixed table.
  const CDeviceModel_public::FieldRow* row = CDeviceModel_public::FindRow(keyword);
  if (row == nullptr) return E_FAIL;
  for (DWORD i = 0; i < row->optionCount; ++i) out->emplace_back(row->optionNames[i]);
  return S_OK;
}

// Adds to the list without clearing it, so callers that read front() have to pass an empty one.
// Keys outside the small set below are refused even if the description has them.
HRESULT CDMLiteAccess::GetRawFeatureAttribute(const char* keyword, const char* key, std::vector<std::string>* out) {
  if (keyword == nullptr || key == nullptr || out == nullptr) return E_INVALIDARG;
  static constexpr std::string_view kKeys[] = {kDefaultOptionKey, kCustomizeFlagKey, kGpdKeywordMapKey,
                                               kPpdKeywordMapKey, kCustomizedDefaultKey};
  if (std::find(std::begin(kKeys), std::end(kKeys), std::string_view(key)) == std::end(kKeys)) return E_FAIL;
  const bool isFlag = std::strcmp(key, kCustomizeFlagKey) == 0;
  // Without customization the flag is "None" at once, before the keyword is looked up, so a
  // keyword the description lacks gets it too.
  if (isFlag && !IsCustomizedDriver()) {
    out->emplace_back("None");
    return S_OK;
  }
  if (description_ == nullptr) return E_FAIL;
  DxdNodeKey feature;
  const HRESULT found = description_->FindEntry(nullptr, &feature, kFeatureKey, keyword);
  if (FAILED(found)) return found;
  const char* text = nullptr;
  DWORD size = 0;
  HRESULT hr = description_->GetValue(&feature, &text, &size, key, 0);
  if (SUCCEEDED(hr) && text != nullptr) {
    out->emplace_back(text);
    return S_OK;
  }
  if (isFlag) {
    out->emplace_back("None");
    return S_OK;
  }
  // A feature that states no default uses its first option, so the order of the options in the
  // description matters.
  if (std::strcmp(key, kDefaultOptionKey) == 0) {
    hr = description_->GetValue(&feature, &text, &size, kOptionKey, 0);
    if (SUCCEEDED(hr) && text != nullptr) {
      out->emplace_back(text);
      return S_OK;
    }
  }
  // A read can succeed without giving a text; that has to be reported as a failure as well.
  return FAILED(hr) ? hr : E_FAIL;
}

HRESULT CDMLiteAccess::GetFeatureAttribute(const char* keyword, const char* key, std::vector<std::string>* out) {
  // On a customized driver the customized default goes before the plain one, which is still used
  // when the former is missing. If the two are A and B, the caller gets B only where A cannot be
  // read.
  if (key != nullptr && std::strcmp(key, kDefaultOptionKey) == 0 && IsCustomizedDriver()) {
    const HRESULT hr = GetRawFeatureAttribute(keyword, kCustomizedDefaultKey, out);
    if (SUCCEEDED(hr)) return hr;
  }
  return GetRawFeatureAttribute(keyword, key, out);
}

HRESULT CDMLiteAccess::GetOptionAttribute(const char* keyword, const char* option, const char* key,
                                          std::vector<std::string>* out) {
  if (keyword == nullptr || option == nullptr || key == nullptr || out == nullptr) return E_INVALIDARG;
  if (std::strcmp(key, kGpdKeywordMapKey) != 0 && std::strcmp(key, kDdmMapKey) != 0 &&
      std::strcmp(key, kPpdKeywordMapKey) != 0) {
    return E_FAIL;
  }
  DxdNodeKey feature;
  if (!FindFeature(keyword, &feature)) return E_FAIL;
  DxdNodeKey node;
  HRESULT hr = description_->FindEntry(&feature, &node, kOptionKey, option);
  if (FAILED(hr)) return hr;
  const char* text = nullptr;
  DWORD size = 0;
  hr = description_->GetValue(&node, &text, &size, key, 0);
  if (FAILED(hr)) return hr;
  if (text == nullptr) return E_FAIL;
  out->emplace_back(text);
  return S_OK;
}

// A null node reads from the top level of the description. Unlike the feature and option readers,
// this one accepts any key.
HRESULT CDMLiteAccess::GetGlobalAttribute(const char* key, std::string* out) {
  if (key == nullptr || out == nullptr) return E_INVALIDARG;
  if (description_ == nullptr) return E_FAIL;
  const char* text = nullptr;
  DWORD size = 0;
  const HRESULT hr = description_->GetValue(nullptr, &text, &size, key, 0);
  if (FAILED(hr)) return hr;
  if (text == nullptr) return E_FAIL;
  *out = text;
  return S_OK;
}

// Hands out the DEVMODE passed to the constructor and not a copy, so changes made through it show
// in later reads; it may be null.
DEVMODEW* CDMLiteAccess::GetPublicDevmode() { return devmode_; }

}  // namespace Kzpf
