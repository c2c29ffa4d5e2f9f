// A list of fixed-size records in chunks that grows without moving the
// records already written, with a cursor on the current record: the page
// records of the job attribute table. Allocated with the C run-time heap.
#pragma once

#include <cstdint>

namespace kzr {

struct RecordChunk {
  uint8_t* storage;   // zeroed
  uint32_t used;
  uint32_t capacity;  // records
};

struct RecordList {
  RecordChunk* chunks;
  uint32_t descriptorCapacity;
  uint32_t allocatedDescriptors;  // descriptors whose chunk was allocated
  uint32_t chunksInUse;           // at least 1
  uint32_t totalCapacity;
  uint32_t recordCount;
  uint16_t recordSize;  // 40
  uint16_t growthStep;  // 100
  uint32_t cursorIndex;  // 1-based, 0 none
  RecordChunk* cursorChunk;
  uint32_t cursorPosition;  // 1-based inside the chunk
  uint32_t chunkCapacity;   // 1600
};

inline constexpr uint16_t kPageRecordSize = 40;

RecordList* RecordListCreate();
// The 1-based index of the new (current) record, 0 when memory runs out.
uint32_t RecordListAppend(RecordList* list);
// The index, or 0 (cursor unchanged) beyond the record count.
uint32_t RecordListSelect(RecordList* list, uint32_t index);
void RecordListDestroy(RecordList* list);
// The current record's bytes, or null.
uint8_t* RecordListCurrent(RecordList* list);

}  // namespace kzr
