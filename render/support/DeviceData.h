// The model's device data files: the definition file (the dependent file of
// the driver ending ".ddd") and its companion (the same path ending ".cdd"),
// in a record format of their own. Each file is read into a stream, an
// in-memory copy walked with a read position; records are found through the
// kind index and the directory of their kind, and returned as objects that
// the caller frees with FreeDeviceDataRecord.
//
// Layout of both files (little-endian, except the big-endian format level):
//   0    64  first name (ANSI, NUL-padded)
//   64   24  version text "<label>:<major>.<minor>.<build>"
//   92    4  format level
//   96   64  second name (the model name)
//   224   4  L, the byte length of the header fields 1-41 that follow
//   234+L    kind index: 23 entries of 3 skipped bytes and a 32-bit
//            directory offset, for the kinds 3 4 5 6 17 7 8 ... 25
//   directory: 4 skipped bytes, a 16-bit count, then entries of a file
//            selector (2 = this definition file), a 16-bit identifier and
//            the record's 32-bit offset.
// Texts inside records are a 16-bit length and bytes: the bit-complemented
// ANSI text, or (last byte 0) a reference to a string resource of a
// resource-text library named in header field 35.
//
// Every read stays within the file; a record that would pass its end is
// refused with status 1.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

namespace kzr {

inline constexpr uint16_t kDataOk = 0;
inline constexpr uint16_t kDataBad = 1;
inline constexpr uint16_t kDataNotFound = 2;
inline constexpr uint16_t kDataNoMemory = 4;

struct ScratchTable;

struct DeviceDataStream {
  std::vector<uint8_t> bytes;
  uint32_t position = 0;
  bool loaded = false;
  int role = 0;  // 2 for the definition file
  uint32_t version = 0;
  uint32_t formatLevel = 0;
  DeviceDataStream* companion = nullptr;  // for the companion: its definition stream
  ScratchTable* scratch = nullptr;
  bool ownsScratch = false;
  std::u16string baseName;
  std::u16string folder;  // of the file, for nothing but diagnostics
};

struct TypedValue {
  uint8_t type = 0;
  uint16_t size = 0;
  std::vector<uint8_t> data;  // raw bytes (a flag as its 32-bit value)
  std::u16string text;        // type 6
  uint32_t AsU32() const;
};

struct ValuedItem {
  uint16_t a = 0;
  uint8_t b = 0;
  uint16_t c = 0;
  TypedValue value;
  uint8_t extra = 0;  // the valued-plus form's further byte
};

struct RangePairs {
  uint16_t first[2] = {0, 0};
  uint16_t second[2] = {0, 0};
};

// One record of any kind; the fields a kind does not have stay empty.
struct DeviceDataRecord {
  int kind = 0;
  uint16_t id = 0;
  DeviceDataStream* stream = nullptr;  // the stream it came from
  uint8_t selector = 0;
  std::u16string name;
  std::u16string secondText;
  std::vector<uint8_t> bytes8;           // the 8-bit values in file order
  std::vector<uint16_t> values16;        // the 16-bit values in file order
  std::vector<std::vector<uint16_t>> lists;   // u16 lists in file order
  std::vector<std::vector<ValuedItem>> items; // valued / valued-plus lists in file order
  std::vector<std::u16string> texts;     // text groups and text items, in file order
  std::vector<TypedValue> values;        // typed values in file order
  std::vector<uint8_t> block;            // a data block, table data or an image
  std::vector<uint16_t> keys;            // keys of kinds 21 and 24
  std::vector<RangePairs> ranges;        // the resolved kind-17 records (kinds 5, 6, 10)
  uint32_t elementSize = 0, elementCount = 0;  // kind 20
  // Kind 1 (the header record).
  uint32_t major = 0, minor = 0, build = 0, formatLevel = 0;
  std::u16string firstName, baseName;
};

// Opens "<path>.ddd" (any case) and its ".cdd" companion into the streams,
// each read whole and every record of them checked; a file that cannot be
// read, is cut short or damaged fails, with `fault` (when given) naming
// the file and what is wrong with it.
uint16_t OpenDeviceDataFiles(const WCHAR* path, DeviceDataStream* definition, DeviceDataStream* companion,
                             std::string* fault = nullptr);
uint16_t CloseDeviceDataStream(DeviceDataStream* stream);
uint16_t ReadDataHeader(DeviceDataStream* stream, DeviceDataRecord** record);
uint16_t FindRecordById(DeviceDataStream* definition, DeviceDataStream* companion, int kind, uint16_t id,
                        DeviceDataRecord** record);
uint16_t FindRecordByIndex(DeviceDataStream* definition, DeviceDataStream* companion, int kind, uint32_t index,
                           DeviceDataRecord** record);
// `value` null: no value argument.
uint16_t GetParamItem(DeviceDataStream* definition, DeviceDataStream* companion, uint16_t number,
                      const uint32_t* value, int* kind, DeviceDataRecord** record);
uint16_t FindValueRecord(DeviceDataStream* definition, DeviceDataStream* companion, const DeviceDataRecord* item,
                         const TypedValue& value, DeviceDataRecord** record);
// The index-th (1-based) entry of a kind-11 or kind-22 record; 0 with
// nothing written for an index out of range.
uint16_t GetTableEntry(const DeviceDataRecord* record, uint32_t index, uint8_t* type, uint16_t* size,
                       const TypedValue** value);
// Kind 10: the two pairs of the kind-17 record of its third reference.
bool GetRangeRefs(const DeviceDataRecord* record, RangePairs* pairs);
uint32_t GetHeaderField(DeviceDataStream* stream, int field, int elementSize, uint32_t index);
uint16_t GetHeaderFieldText(DeviceDataStream* stream, int field, uint32_t index, std::u16string* text);
// kind -1: the record's own kind. A kind that does not match gives 1; the
// record is freed and the pointer cleared in either case.
uint16_t FreeDeviceDataRecord(DeviceDataRecord** record, int kind);

// The device parameter's record kind and identifier.
void MapParamToRecord(uint16_t number, const uint32_t* value, int* kind, uint16_t* id);

// The module-wide format level of the last definition file opened.
uint32_t LastDeviceDataFormatLevel();

}  // namespace kzr
