// A model's device data definition file (".ddd") as a driver package
// carries it, opened beside the shipped companion (".cdd") and read as the
// renderer reads it: the header and its fields, every kind of record by
// index, the device parameters' items and their value records. Every read
// stays within the file; a record that would pass its end is refused.
#include <cstdint>
#include <filesystem>
#include <string>

#include "DeviceData.h"
#include "fuzz_machine.h"

using namespace kzr;

namespace {

void Free(DeviceDataRecord** record) {
  if (*record) FreeDeviceDataRecord(record, -1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool companion = [] {
    std::filesystem::create_directories(qvfuzz::Machine() / "c" / "fuzz");
    std::filesystem::copy_file(std::filesystem::path(QV_DATA_DIR_VALUE) / "P7410" / "P7410.cdd",
                               qvfuzz::Machine() / "c" / "fuzz" / "P7410.cdd",
                               std::filesystem::copy_options::overwrite_existing);
    return true;
  }();
  (void)companion;
  qvfuzz::WriteInput(u"P7410.ddd", data, size);
  DeviceDataStream definition, companionStream;
  if (OpenDeviceDataFiles(u"C:\\fuzz\\P7410", &definition, &companionStream) == kDataOk) {
    DeviceDataRecord* record = nullptr;
    ReadDataHeader(&definition, &record);
    Free(&record);
    for (int field = 1; field <= 41; ++field) {
      (void)GetHeaderField(&definition, field, 4, 0);
      std::u16string text;
      GetHeaderFieldText(&definition, field, 0, &text);
    }
    for (int kind = 3; kind <= 25; ++kind) {
      for (uint32_t index = 0; index < 6; ++index) {
        if (FindRecordByIndex(&definition, &companionStream, kind, index, &record) != kDataOk) continue;
        for (uint32_t entry = 1; entry <= 4; ++entry) {
          uint8_t type = 0;
          uint16_t entrySize = 0;
          const TypedValue* value = nullptr;
          GetTableEntry(record, entry, &type, &entrySize, &value);
        }
        RangePairs pairs;
        if (kind == 10) GetRangeRefs(record, &pairs);
        Free(&record);
      }
    }
    for (uint16_t number : {0x0014, 0x0103, 0x014A, 0x8001, 0x0001, 0x0020}) {
      int kind = 0;
      const uint32_t value = 1;
      for (const uint32_t* argument : {static_cast<const uint32_t*>(nullptr), &value}) {
        if (GetParamItem(&definition, &companionStream, number, argument, &kind, &record) != kDataOk) continue;
        TypedValue typed;
        typed.type = 4;
        typed.size = 4;
        typed.data = {1, 0, 0, 0};
        DeviceDataRecord* valueRecord = nullptr;
        FindValueRecord(&definition, &companionStream, record, typed, &valueRecord);
        Free(&valueRecord);
        Free(&record);
      }
    }
  }
  CloseDeviceDataStream(&companionStream);
  CloseDeviceDataStream(&definition);
  return 0;
}
