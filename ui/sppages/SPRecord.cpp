// The stored form of a special-pages list: the value of
// "SpecialPagesSummary" (see SPListViewDisplayInfo.h for the layout's
// limits). All numbers little-endian; zeros after the end byte.
//   0  4  number of entries (written, never read)
//   then one item per entry: kind, length, fields; 0 ends the items.
//   cover (kind 1 front, 2 back), 14 bytes: cover option, size (2), colour,
//     type, printing option, inserter tray, units, length (2), width (2)
//   insert (3), 17 bytes: insert option, size (2), colour, type, inserter
//     tray, units, quantity (2), page (2), length (2), width (2)
//   exception (4), 16 bytes: size (2), colour, type, duplex, units,
//     first page (2), last page (2), length (2), width (2)
// Codes are the "*Value:" numbers of the options in the description; a
// front and a back cover share one code space per property.
#include <algorithm>
#include <cstdlib>

#include "DataMgr.h"
#include "SPListViewDisplayInfo.h"
#include "SPSettings.h"

namespace Kzpf {

namespace {

constexpr const char* kSummaryFeature = "SpecialPagesSummary";

uint16_t RecordWord(const BYTE* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void RecordPut(std::vector<BYTE>& out, size_t at, int value) {
  const auto word = static_cast<uint16_t>(std::clamp(value, 0, 0xFFFF));
  out[at] = static_cast<BYTE>(word & 0xFF);
  out[at + 1] = static_cast<BYTE>(word >> 8);
}

size_t RecordItemLength(uint8_t kind) {
  switch (kind) {
    case kSPFrontCover:
    case kSPBackCover:
      return 14;
    case kSPInsert:
      return 17;
    case kSPException:
      return 16;
    default:
      return 0;
  }
}

// The leading decimal digits of a "*Value:" text, saturated.
uint32_t CodeNumber(const std::string& text) {
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = std::min<uint32_t>(value * 10 + static_cast<uint32_t>(c - '0'), 0xFFFFFFu);
  }
  return value;
}

uint16_t CodeOf(const std::map<uint16_t, std::string>& map, const std::string& keyword) {
  for (const auto& [code, name] : map) {
    if (name == keyword) return code;
  }
  return 0;
}

std::string KeywordOf(const std::map<uint16_t, std::string>& map, uint16_t code) {
  const auto it = map.find(code);
  return it == map.end() ? std::string() : it->second;
}

}  // namespace

std::vector<SPRecordItem> ParseSpecialPagesData(const BYTE* record, size_t size) {
  std::vector<SPRecordItem> items;
  if (record == nullptr || size <= 4) return items;
  size_t offset = 4;
  size_t covers[3] = {0, 0, 0};
  size_t inserts = 0;
  size_t exceptions = 0;
  while (true) {
    if (offset >= size) return {};  // no end item inside the size
    const uint8_t kind = record[offset];
    if (kind == 0) {
      items.push_back(SPRecordItem{});
      return items;
    }
    const size_t fixed = RecordItemLength(kind);
    if (fixed == 0 || size - offset < fixed) return {};
    // A length below its kind's would read fields of the next item (and a
    // length of 0 would never move on).
    const size_t length = record[offset + 1];
    if (length < fixed) return {};
    const BYTE* r = record + offset;
    SPRecordItem item;
    item.kind = kind;
    if (kind == kSPFrontCover || kind == kSPBackCover) {
      if (++covers[kind] > 1) return {};
      item.coverOption = r[2];
      item.paperSize = RecordWord(r + 3);
      item.paperColor = r[5];
      item.paperType = r[6];
      item.printingOption = r[7];
      item.tray8Inserter = r[8];
      item.units = r[9];
      item.customLength = RecordWord(r + 10);
      item.customWidth = RecordWord(r + 12);
    } else if (kind == kSPInsert) {
      if (++inserts > kSPMaxInserts) return {};
      item.insertOption = r[2];
      item.paperSize = RecordWord(r + 3);
      item.paperColor = r[5];
      item.paperType = r[6];
      item.tray8Inserter = r[7];
      item.units = r[8];
      item.quantity = RecordWord(r + 9);
      item.firstPage = RecordWord(r + 11);
      item.customLength = RecordWord(r + 13);
      item.customWidth = RecordWord(r + 15);
    } else {
      if (++exceptions > kSPMaxExceptions) return {};
      item.paperSize = RecordWord(r + 2);
      item.paperColor = r[4];
      item.paperType = r[5];
      item.duplex = r[6];
      item.units = r[7];
      item.firstPage = RecordWord(r + 8);
      item.lastPage = RecordWord(r + 10);
      item.customLength = RecordWord(r + 12);
      item.customWidth = RecordWord(r + 14);
      // A range the add dialog would refuse is refused here too.
      if (item.firstPage == 0 || item.lastPage < item.firstPage) return {};
    }
    items.push_back(item);
    offset += length;
  }
}

void CSP_ListViewDisplayInfo::FillCodeMaps(IDataMgr* dm) {
  struct Source {
    CodeMap map;
    uint16_t mask;
    std::vector<const char*> features;
  };
  const Source sources[] = {
      {kCover, 0xFF, {"CoverOptions"}},
      {kSize, 0xFFFF, {"SPPaperSize", "SPPaperSize2nd"}},
      {kColor, 0xFF, {"SPPaperColor", "SPPaperColor2nd"}},
      {kType, 0xFF, {"SPPaperType", "SPPaperType2nd"}},
      {kPrinting, 0xFF, {"CoverPrintingOptions", "BackCoverPrintingOptions"}},
      {kInsert, 0xFF, {"InsertOptions"}},
      {kDuplex, 0xFF, {"ExceptionDuplex"}},
      {kInserter, 0xFF, {"SPTray8Inserter", "SPTray8Inserter2nd"}},
      {kUnits, 0xFF, {"Units"}},
  };
  for (const Source& source : sources) {
    std::map<uint16_t, std::string>& map = codes_[source.map];
    map.clear();
    for (const char* feature : source.features) {
      std::vector<std::string> options;
      if (dm == nullptr || FAILED(dm->GetOptionList(std::string(feature), options, 0))) continue;
      for (const std::string& option : options) {
        std::vector<std::string> value;
        if (FAILED(dm->GetOptionAttribute(std::string(feature), option, std::string("*Value:"), value)) ||
            value.empty()) {
          continue;
        }
        map[static_cast<uint16_t>(CodeNumber(value.front()) & source.mask)] = option;
      }
    }
  }
}

std::unique_ptr<CSPElement> CSP_ListViewDisplayInfo::EntryFromItem(const SPRecordItem& item) const {
  const std::string size = KeywordOf(codes_[kSize], item.paperSize);
  const std::string color = KeywordOf(codes_[kColor], item.paperColor);
  const std::string type = KeywordOf(codes_[kType], item.paperType);
  const std::string units = KeywordOf(codes_[kUnits], item.units);
  switch (item.kind) {
    case kSPFrontCover:
    case kSPBackCover:
      return std::make_unique<CSP_CoverElement>(KeywordOf(codes_[kCover], item.coverOption), size, color, type,
                                                KeywordOf(codes_[kPrinting], item.printingOption),
                                                KeywordOf(codes_[kInserter], item.tray8Inserter), units,
                                                item.customLength, item.customWidth, item.kind, 0);
    case kSPInsert:
      return std::make_unique<CSP_InsertElement>(KeywordOf(codes_[kInsert], item.insertOption), size, color, type,
                                                 KeywordOf(codes_[kInserter], item.tray8Inserter), units,
                                                 item.quantity, item.firstPage, item.customLength, item.customWidth,
                                                 0);
    case kSPException:
      return std::make_unique<CSP_ExceptionElement>(size, color, type, units, item.customLength, item.customWidth,
                                                    KeywordOf(codes_[kDuplex], item.duplex), item.firstPage,
                                                    item.lastPage, 0);
    default:
      return nullptr;
  }
}

void CSP_ListViewDisplayInfo::WriteItem(std::vector<BYTE>& out, size_t& at, const CSPElement& e) const {
  const auto code8 = [](const std::map<uint16_t, std::string>& map, const std::string& keyword) {
    return static_cast<BYTE>(CodeOf(map, keyword) & 0xFF);
  };
  BYTE* r = out.data() + at;
  if (e.IsCover()) {
    r[0] = e.GetKind() == kSPFrontCover ? 1 : 2;
    r[1] = 14;
    r[2] = code8(codes_[kCover], e.GetCoverOption());
    RecordPut(out, at + 3, CodeOf(codes_[kSize], e.GetPaperSize()));
    r[5] = code8(codes_[kColor], e.GetPaperColor());
    r[6] = code8(codes_[kType], e.GetPaperType());
    r[7] = code8(codes_[kPrinting], e.GetPrintingOption());
    r[8] = code8(codes_[kInserter], e.GetTray8Inserter());
    r[9] = code8(codes_[kUnits], e.GetUnits());
    RecordPut(out, at + 10, e.GetCustomLength());
    RecordPut(out, at + 12, e.GetCustomWidth());
    at += 14;
  } else if (e.GetKind() == kSPInsert) {
    r[0] = 3;
    r[1] = 17;
    r[2] = code8(codes_[kInsert], e.GetInsertOption());
    RecordPut(out, at + 3, CodeOf(codes_[kSize], e.GetPaperSize()));
    r[5] = code8(codes_[kColor], e.GetPaperColor());
    r[6] = code8(codes_[kType], e.GetPaperType());
    r[7] = code8(codes_[kInserter], e.GetTray8Inserter());
    r[8] = code8(codes_[kUnits], e.GetUnits());
    RecordPut(out, at + 9, e.GetQuantity());
    RecordPut(out, at + 11, e.GetInsertPage());
    RecordPut(out, at + 13, e.GetCustomLength());
    RecordPut(out, at + 15, e.GetCustomWidth());
    at += 17;
  } else {
    r[0] = 4;
    r[1] = 16;
    RecordPut(out, at + 2, CodeOf(codes_[kSize], e.GetPaperSize()));
    r[4] = code8(codes_[kColor], e.GetPaperColor());
    r[5] = code8(codes_[kType], e.GetPaperType());
    r[6] = code8(codes_[kDuplex], e.GetDuplexOption());
    r[7] = code8(codes_[kUnits], e.GetUnits());
    RecordPut(out, at + 8, e.GetFirstPage());
    RecordPut(out, at + 10, e.GetLastPage());
    RecordPut(out, at + 12, e.GetCustomLength());
    RecordPut(out, at + 14, e.GetCustomWidth());
    at += 16;
  }
}

bool CSP_ListViewDisplayInfo::SetRecord(IDataMgr* dm, std::vector<BYTE> record) {
  if (hasRecord_ && record == recordBuffer_) return false;
  recordBuffer_ = std::move(record);
  hasRecord_ = true;
  FillCodeMaps(dm);
  entries_.clear();
  undoCopy_.clear();
  for (const SPRecordItem& item : ParseSpecialPagesData(recordBuffer_.data(), recordBuffer_.size())) {
    if (item.kind == 0) break;
    if (auto entry = EntryFromItem(item)) entries_.push_back(std::move(entry));
  }
  return true;
}

bool CSP_ListViewDisplayInfo::LoadFromSettings(IDataMgr* dm) {
  // The value's own size (its data type's), not a fixed one.
  DWORD size = 0;
  if (dm != nullptr) dm->GetValue(std::string(kSummaryFeature), nullptr, &size);
  if (size == 0) size = static_cast<DWORD>(kSPRecordSize);
  std::vector<BYTE> record(size, 0);
  if (dm == nullptr || FAILED(dm->GetValue(std::string(kSummaryFeature), record.data(), &size))) size = 0;
  record.resize(std::min<size_t>(size, record.size()));
  if (!SetRecord(dm, std::move(record))) return true;
  if (!entries_.empty()) {
    entries_.front()->SetState(kSPSelected);
    SyncCoverOptions(dm);
    PairCoverSelection();
    sequenceNumber_ = spsettings::Number(dm, "NumberInSequence");
  }
  SetModified(true);
  return true;
}

bool CSP_ListViewDisplayInfo::ReadNumberInSequence(IDataMgr* dm) {
  const int number = spsettings::Number(dm, "NumberInSequence");
  const bool changed = number != sequenceNumber_;
  sequenceNumber_ = number;
  return changed;
}

const BYTE* CSP_ListViewDisplayInfo::Serialize(DWORD* size) {
  size_t needed = 4 + 1;
  for (const auto& e : entries_) needed += RecordItemLength(static_cast<uint8_t>(e->GetKind()));
  // The stored value's own size, as last loaded; the full layout's before.
  const size_t room = hasRecord_ && !recordBuffer_.empty() ? recordBuffer_.size() : kSPRecordSize;
  if (needed > room) {
    if (size != nullptr) *size = 0;
    return nullptr;
  }
  recordBuffer_.assign(room, 0);
  hasRecord_ = true;
  const auto count = static_cast<uint32_t>(entries_.size());
  for (int i = 0; i < 4; ++i) recordBuffer_[static_cast<size_t>(i)] = static_cast<BYTE>(count >> (8 * i));
  size_t at = 4;
  for (const auto& e : entries_) WriteItem(recordBuffer_, at, *e);
  recordBuffer_[at] = 0;
  if (size != nullptr) *size = static_cast<DWORD>(recordBuffer_.size());
  return recordBuffer_.data();
}

bool CSP_ListViewDisplayInfo::Save(IDataMgr* dm) {
  if (dm == nullptr) return false;
  DWORD size = 0;
  const BYTE* record = Serialize(&size);
  return record != nullptr && SUCCEEDED(dm->SetValue(std::string(kSummaryFeature), record, size));
}

}  // namespace Kzpf
