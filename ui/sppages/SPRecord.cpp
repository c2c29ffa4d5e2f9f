// The stored form of a special-pages list: the value of
// "SpecialPagesSummary", laid out as SPSummaryRecord.h says.
#include <algorithm>
#include <cstdlib>

#include "DataMgr.h"
#include "SPListViewDisplayInfo.h"
#include "SPSettings.h"

namespace Kzpf {

namespace {

constexpr const char* kSummaryFeature = "SpecialPagesSummary";


// Writes a 16-bit field low byte first and byte by byte, since fields of the record also start at
// odd offsets. The value is clamped, not wrapped: 300 is stored as 2C 01, -5 as 0 and 70000 as
// 65535. The caller must have sized `out` for both bytes.
void RecordPut(std::vector<BYTE>& out, size_t at, int value) {
  const auto word = static_cast<uint16_t>(std::clamp(value, 0, 0xFFFF));
  out[at] = static_cast<BYTE>(word & 0xFF);
  out[at + 1] = static_cast<BYTE>(word >> 8);
}

// Scans in ascending code order, so the lowest code wins when two codes share a keyword. An
// unknown keyword gives 0, which cannot be told from a real code 0.
uint16_t CodeOf(const std::map<uint16_t, std::string>& map, const std::string& keyword) {
  for (const auto& [code, name] : map) {
    if (name == keyword) return code;
  }
  return 0;
}

// An unknown code becomes an empty keyword rather than a failure, so an entry with such an option
// still stays in the list.
std::string KeywordOf(const std::map<uint16_t, std::string>& map, uint16_t code) {
  const auto it = map.find(code);
  return it == map.end() ? std::string() : it->second;
}

}  // namespace

// Rebuilds the maps from the data manager's options. Features without an option list and options
// without a "*Value:" are skipped, and a null data manager leaves the maps empty.
void CSP_ListViewDisplayInfo::FillCodeMaps(IDataMgr* dm) {
  for (int kind = 0; kind < kSPCodeKinds; ++kind) {
    std::map<uint16_t, std::string>& map = codes_[kind];
    map.clear();
    for (const char* feature : kSpecialPagesCodeFeatures[kind].features) {
      std::vector<std::string> options;
      if (feature == nullptr || dm == nullptr || FAILED(dm->GetOptionList(std::string(feature), options, 0))) continue;
      for (const std::string& option : options) {
        std::vector<std::string> value;
        if (FAILED(dm->GetOptionAttribute(std::string(feature), option, std::string("*Value:"), value)) ||
            value.empty()) {
          continue;
        }
        // When two options have the same number after masking, the later one replaces the earlier;
        // the features are taken in table order.
        map[static_cast<uint16_t>(SpecialPagesCodeNumber(value.front()) & kSpecialPagesCodeFeatures[kind].mask)] =
            option;
      }
    }
  }
}

// Needs the maps of FillCodeMaps. A kind it does not know gives null, which SetRecord leaves out
// of the list.
std::unique_ptr<CSPElement> CSP_ListViewDisplayInfo::EntryFromItem(const SpecialPageItem& item) const {
  const std::string size = KeywordOf(codes_[kSPCodeSize], item.paperSize);
  const std::string color = KeywordOf(codes_[kSPCodeColor], item.paperColor);
  const std::string type = KeywordOf(codes_[kSPCodeType], item.paperType);
  const std::string units = KeywordOf(codes_[kSPCodeUnits], item.units);
  switch (item.kind) {
    case kSPFrontCover:
    case kSPBackCover:
      return std::make_unique<CSP_CoverElement>(KeywordOf(codes_[kSPCodeCover], item.coverOption), size, color, type,
                                                KeywordOf(codes_[kSPCodePrinting], item.printingOption),
                                                KeywordOf(codes_[kSPCodeInserter], item.tray8Inserter), units,
                                                item.customLength, item.customWidth, item.kind, 0);
    case kSPInsert:
      return std::make_unique<CSP_InsertElement>(KeywordOf(codes_[kSPCodeInsert], item.insertOption), size, color, type,
                                                 KeywordOf(codes_[kSPCodeInserter], item.tray8Inserter), units,
                                                 item.quantity, item.firstPage, item.customLength, item.customWidth,
                                                 0);
    case kSPException:
      return std::make_unique<CSP_ExceptionElement>(size, color, type, units, item.customLength, item.customWidth,
                                                    KeywordOf(codes_[kSPCodeDuplex], item.duplex), item.firstPage,
                                                    item.lastPage, 0);
    default:
      return nullptr;
  }
}

// Writes one entry at `at` and moves `at` behind it, without checking the room: Serialize has
// reserved it through SpecialPageItemLength, so the lengths 14, 17 and 16 must agree with that
// function. An insert's last field, for example, fills bytes 15 and 16, hence 17.
void CSP_ListViewDisplayInfo::WriteItem(std::vector<BYTE>& out, size_t& at, const CSPElement& e) const {
  const auto code8 = [](const std::map<uint16_t, std::string>& map, const std::string& keyword) {
    return static_cast<BYTE>(CodeOf(map, keyword) & 0xFF);
  };
  BYTE* r = out.data() + at;
  if (e.IsCover()) {
    r[0] = e.GetKind() == kSPFrontCover ? 1 : 2;
    r[1] = 14;
    r[2] = code8(codes_[kSPCodeCover], e.GetCoverOption());
    RecordPut(out, at + 3, CodeOf(codes_[kSPCodeSize], e.GetPaperSize()));
    r[5] = code8(codes_[kSPCodeColor], e.GetPaperColor());
    r[6] = code8(codes_[kSPCodeType], e.GetPaperType());
    r[7] = code8(codes_[kSPCodePrinting], e.GetPrintingOption());
    r[8] = code8(codes_[kSPCodeInserter], e.GetTray8Inserter());
    r[9] = code8(codes_[kSPCodeUnits], e.GetUnits());
    RecordPut(out, at + 10, e.GetCustomLength());
    RecordPut(out, at + 12, e.GetCustomWidth());
    at += 14;
  } else if (e.GetKind() == kSPInsert) {
    r[0] = 3;
    r[1] = 17;
    r[2] = code8(codes_[kSPCodeInsert], e.GetInsertOption());
    RecordPut(out, at + 3, CodeOf(codes_[kSPCodeSize], e.GetPaperSize()));
    r[5] = code8(codes_[kSPCodeColor], e.GetPaperColor());
    r[6] = code8(codes_[kSPCodeType], e.GetPaperType());
    r[7] = code8(codes_[kSPCodeInserter], e.GetTray8Inserter());
    r[8] = code8(codes_[kSPCodeUnits], e.GetUnits());
    RecordPut(out, at + 9, e.GetQuantity());
    RecordPut(out, at + 11, e.GetInsertPage());
    RecordPut(out, at + 13, e.GetCustomLength());
    RecordPut(out, at + 15, e.GetCustomWidth());
    at += 17;
  } else {
    r[0] = 4;
    r[1] = 16;
    RecordPut(out, at + 2, CodeOf(codes_[kSPCodeSize], e.GetPaperSize()));
    r[4] = code8(codes_[kSPCodeColor], e.GetPaperColor());
    r[5] = code8(codes_[kSPCodeType], e.GetPaperType());
    r[6] = code8(codes_[kSPCodeDuplex], e.GetDuplexOption());
    r[7] = code8(codes_[kSPCodeUnits], e.GetUnits());
    RecordPut(out, at + 8, e.GetFirstPage());
    RecordPut(out, at + 10, e.GetLastPage());
    RecordPut(out, at + 12, e.GetCustomLength());
    RecordPut(out, at + 14, e.GetCustomWidth());
    at += 16;
  }
}

bool CSP_ListViewDisplayInfo::SetRecord(IDataMgr* dm, std::vector<BYTE> record) {
  // An identical record leaves the entries, their selection and the undo copy alone. hasRecord_
  // lets the first record through even when it is empty.
  if (hasRecord_ && record == recordBuffer_) return false;
  recordBuffer_ = std::move(record);
  hasRecord_ = true;
  // The maps come first because EntryFromItem turns codes into keywords with them.
  FillCodeMaps(dm);
  entries_.clear();
  undoCopy_.clear();
  for (const SpecialPageItem& item : ParseSpecialPagesRecord(recordBuffer_.data(), recordBuffer_.size())) {
    if (item.kind == 0) break;
    if (auto entry = EntryFromItem(item)) entries_.push_back(std::move(entry));
  }
  return true;
}

bool CSP_ListViewDisplayInfo::LoadFromSettings(IDataMgr* dm) {
  // The value's own size (its data type's), not a fixed one.
  DWORD size = 0;
  // With a null buffer this call asks for the size alone; the second GetValue fetches the bytes.
  if (dm != nullptr) dm->GetValue(std::string(kSummaryFeature), nullptr, &size);
  if (size == 0) size = static_cast<DWORD>(kSPRecordSize);
  std::vector<BYTE> record(size, 0);
  // A failed read counts as an empty record, so the list ends up empty instead of holding
  // zero-filled data.
  if (dm == nullptr || FAILED(dm->GetValue(std::string(kSummaryFeature), record.data(), &size))) size = 0;
  record.resize(std::min<size_t>(size, record.size()));
  if (!SetRecord(dm, std::move(record))) return true;
  if (!entries_.empty()) {
    // The selection must be set before PairCoverSelection, which extends a selected cover to the
    // other one.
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

// The record is a four-byte count, the items and a closing 0 byte. A front cover and one insert
// need 5 + 14 + 17 = 36 bytes: `at` runs 4, 18, 35, and the closing byte takes index 35. The
// returned pointer holds until the next Serialize or SetRecord.
const BYTE* CSP_ListViewDisplayInfo::Serialize(DWORD* size) {
  size_t needed = 4 + 1;
  for (const auto& e : entries_) needed += SpecialPageItemLength(static_cast<uint8_t>(e->GetKind()));
  // The stored value's own size, as last loaded; the full layout's before.
  const size_t room = hasRecord_ && !recordBuffer_.empty() ? recordBuffer_.size() : kSPRecordSize;
  if (needed > room) {
    if (size != nullptr) *size = 0;
    return nullptr;
  }
  // The unused tail is zeroed. As this buffer is also what SetRecord compares with, loading the
  // same bytes back later does not rebuild the list.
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

// The code maps must be filled by now, as WriteItem stores 0 for a keyword they lack.
bool CSP_ListViewDisplayInfo::Save(IDataMgr* dm) {
  if (dm == nullptr) return false;
  DWORD size = 0;
  const BYTE* record = Serialize(&size);
  return record != nullptr && SUCCEEDED(dm->SetValue(std::string(kSummaryFeature), record, size));
}

}  // namespace Kzpf
