// What a program of the device-data interface does, for the tests and their
// child program: escape records built and sent to a DC's document-event
// object the way the document events hand them over (DOCEVENT_ESCAPE with
// the application's buffer), and the field block read back by external id.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "DdmFieldBlock.h"
#include "DdmRecord.h"
#include "DocEvent.h"

namespace ddmif {

struct Record {
  std::vector<BYTE> bytes;

  Record(WORD group, WORD operation, DWORD flags, DWORD size, const void* data = nullptr) : bytes(16 + size) {
    Kzpf::PutLe32(bytes.data(), 0x55555555u);  // neither success nor any code
    Kzpf::PutLe16(bytes.data() + 4, group);
    Kzpf::PutLe16(bytes.data() + 6, operation);
    Kzpf::PutLe32(bytes.data() + 8, flags);
    Kzpf::PutLe32(bytes.data() + 12, size);
    if (data != nullptr) std::memcpy(bytes.data() + 16, data, size);
  }
  int32_t Result() const { return static_cast<int32_t>(Kzpf::GetLe32(bytes.data())); }
  DWORD Size() const { return Kzpf::GetLe32(bytes.data() + 12); }
  BYTE* Data() { return bytes.data() + 16; }
};

// Sends the record as escape 4608; 1 when the document events report it
// handled. `bufferBytes` is what the application says it handed over (the
// whole record unless given).
inline int Send(Kzpf::CDocEvent& dc, IPrintCoreHelper* helper, Record& record, int bufferBytes = -1) {
  DOCEVENT_ESCAPE escape{Kzpf::kDdmEscape, bufferBytes < 0 ? static_cast<int>(record.bytes.size()) : bufferBytes,
                         record.bytes.data()};
  return dc.OnEscape(helper, &escape, false);
}

// A field's value in a block: an integer, or a text.
struct FieldValue {
  WORD type = 0;
  int32_t number = 0;
  std::string text;
};

inline std::map<WORD, FieldValue> ParseBlock(const BYTE* block, DWORD size) {
  std::map<WORD, FieldValue> fields;
  if (size < Kzpf::kDdmBlockHeader) return fields;
  const WORD count = Kzpf::GetLe16(block);
  const BYTE* values = block + Kzpf::kDdmBlockHeader + Kzpf::kDdmBlockEntry * count;
  for (WORD i = 0; i < count; ++i) {
    const BYTE* entry = block + Kzpf::kDdmBlockHeader + Kzpf::kDdmBlockEntry * i;
    FieldValue value;
    value.type = Kzpf::GetLe16(entry + 2);
    const DWORD length = Kzpf::GetLe32(entry + 4), offset = Kzpf::GetLe32(entry + 8);
    if (value.type == Kzpf::kDdmBlockInteger) value.number = static_cast<int32_t>(Kzpf::GetLe32(values + offset));
    if (value.type == Kzpf::kDdmBlockText)
      value.text.assign(reinterpret_cast<const char*>(values + offset),
                        strnlen(reinterpret_cast<const char*>(values + offset), length));
    fields[Kzpf::GetLe16(entry)] = value;
  }
  return fields;
}

// A block that writes integers and texts (of the given field sizes) by
// external id.
struct BlockWriter {
  struct Entry {
    WORD id, type;
    std::string bytes;
  };
  std::vector<Entry> entries;

  BlockWriter& Integer(WORD id, int32_t value) {
    std::string bytes(4, '\0');
    Kzpf::PutLe32(reinterpret_cast<BYTE*>(bytes.data()), static_cast<DWORD>(value));
    entries.push_back({id, Kzpf::kDdmBlockInteger, bytes});
    return *this;
  }
  BlockWriter& Text(WORD id, const std::string& text, DWORD fieldSize) {
    std::string bytes = text;
    bytes.resize(fieldSize, '\0');
    entries.push_back({id, Kzpf::kDdmBlockText, bytes});
    return *this;
  }
  std::vector<BYTE> Build() const {
    DWORD dataSize = 0;
    for (const Entry& e : entries) dataSize += static_cast<DWORD>(e.bytes.size());
    std::vector<BYTE> block(Kzpf::kDdmBlockHeader + Kzpf::kDdmBlockEntry * entries.size() + dataSize);
    Kzpf::PutLe16(block.data(), static_cast<WORD>(entries.size()));
    Kzpf::PutLe32(block.data() + 4, dataSize);
    BYTE* values = block.data() + Kzpf::kDdmBlockHeader + Kzpf::kDdmBlockEntry * entries.size();
    DWORD offset = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
      BYTE* entry = block.data() + Kzpf::kDdmBlockHeader + Kzpf::kDdmBlockEntry * i;
      Kzpf::PutLe16(entry, entries[i].id);
      Kzpf::PutLe16(entry + 2, entries[i].type);
      Kzpf::PutLe32(entry + 4, static_cast<DWORD>(entries[i].bytes.size()));
      Kzpf::PutLe32(entry + 8, offset);
      std::memcpy(values + offset, entries[i].bytes.data(), entries[i].bytes.size());
      offset += static_cast<DWORD>(entries[i].bytes.size());
    }
    return block;
  }
};

// Every field of an open interface object, read with a size query and a read
// of that size; empty when either fails.
inline std::map<WORD, FieldValue> ReadAllFields(Kzpf::CDocEvent& dc, IPrintCoreHelper* helper) {
  Record query(Kzpf::kDdmGroupSize, Kzpf::kDdmOpFields, 0, 0);
  if (Send(dc, helper, query) != 1 || query.Result() != Kzpf::kDdmOk) return {};
  Record read(Kzpf::kDdmGroupRead, Kzpf::kDdmOpFields, 0, query.Size());
  if (Send(dc, helper, read) != 1 || read.Result() != Kzpf::kDdmOk) return {};
  return ParseBlock(read.Data(), read.Size());
}

}  // namespace ddmif
