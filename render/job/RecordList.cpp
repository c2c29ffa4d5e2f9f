/*
 * Keeps fixed-size records in an array of descriptors for separately allocated, zeroed blocks.
 * Append finds or makes room in the chunk in use, counts the new record and lets RecordListSelect
 * put the cursor on it; RecordListCurrent turns that cursor into a byte pointer. Room grows in
 * steps of 100 records, first by enlarging the current chunk up to 1600 and then by adding a
 * chunk. Enlarging moves the chunk's block, so a pointer from RecordListCurrent must be fetched
 * again after an append.
 */
#include "RecordList.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kzr {
namespace {

constexpr uint32_t kChunkCapacity = 1600;
constexpr uint16_t kGrowthStep = 100;

// A new zeroed block of `newSize` bytes with the old bytes copied; the old
// block is freed. Null (old block kept) when memory runs out.
void* GrowBlock(void* old, size_t newSize, size_t oldSize) {
  // calloc leaves everything past the copied bytes zero, so a record appended later starts out
  // blank.
  void* block = std::calloc(1, newSize);
  if (block == nullptr) return nullptr;
  if (old != nullptr) std::memcpy(block, old, std::min(oldSize, newSize));
  std::free(old);
  return block;
}

// Gives descriptors first.. (1-based) chunks: count - 1 of them (count when
// last is 0) `capacity` records, and, when last is nonzero, the next one
// `last` records. The number of descriptors filled.
uint32_t AllocChunks(RecordChunk* d, uint32_t first, uint32_t count, uint32_t capacity, uint32_t recordSize,
                     uint32_t last) {
  // With count 1 and last 100 no full chunk is made, just the short one; with last 0 all `count`
  // chunks get the full capacity.
  const uint32_t full = last != 0 ? count - 1 : count;
  uint32_t filled = 0;
  for (uint32_t i = 0; i < full; ++i, ++filled) {
    RecordChunk& c = d[first - 1 + i];
    c.storage = static_cast<uint8_t*>(std::calloc(capacity, recordSize));
    if (c.storage == nullptr) return filled;
    c.used = 0;
    c.capacity = capacity;
  }
  if (last != 0) {
    RecordChunk& c = d[first - 1 + full];
    c.storage = static_cast<uint8_t*>(std::calloc(last, recordSize));
    if (c.storage == nullptr) return filled;
    c.used = 0;
    c.capacity = last;
    ++filled;
  }
  return filled;
}

}  // namespace

RecordList* RecordListCreate() {
  auto* list = static_cast<RecordList*>(std::calloc(1, sizeof(RecordList)));
  if (list == nullptr) return nullptr;
  list->chunks = static_cast<RecordChunk*>(std::calloc(1, sizeof(RecordChunk)));
  // The single chunk starts with room for 100 records although chunkCapacity is 1600; Append
  // enlarges it later. calloc has zeroed the cursor and the counts, so no record is selected yet.
  if (list->chunks == nullptr || AllocChunks(list->chunks, 1, 1, kChunkCapacity, kPageRecordSize, kGrowthStep) != 1) {
    if (list->chunks) std::free(list->chunks);
    std::free(list);
    return nullptr;
  }
  list->descriptorCapacity = 1;
  list->allocatedDescriptors = 1;
  list->chunksInUse = 1;
  list->chunkCapacity = kChunkCapacity;
  list->totalCapacity = kGrowthStep;
  list->recordSize = kPageRecordSize;
  list->growthStep = kGrowthStep;
  return list;
}

uint32_t RecordListAppend(RecordList* list) {
  if (list == nullptr) return 0;
  RecordChunk* current = &list->chunks[list->chunksInUse - 1];
  if (list->recordCount < list->totalCapacity) {
    if (current->used >= current->capacity) {
      if (list->chunksInUse >= list->allocatedDescriptors) return 0;
      ++list->chunksInUse;
      current = &list->chunks[list->chunksInUse - 1];
    }
    ++current->used;
  } else {
    uint32_t growth = 0;
    // The room is used up, so the current chunk grows first. From 1500 records it goes to 1600
    // with growth 100; at 1600 growth stays 0, which sends the append to a new chunk.
    if (current->capacity < list->chunkCapacity) {
      const uint32_t bigger = std::min(current->capacity + list->growthStep, list->chunkCapacity);
      void* block = GrowBlock(current->storage, size_t{bigger} * list->recordSize,
                              size_t{current->capacity} * list->recordSize);
      if (block == nullptr) return 0;
      current->storage = static_cast<uint8_t*>(block);
      growth = bigger - current->capacity;
      current->capacity = bigger;
    }
    if (growth == list->growthStep) {
      ++current->used;
      list->totalCapacity += list->growthStep;
    } else {
      // At 1600 records rest is 100, n is 1 and the remainder 100, so one descriptor is added
      // whose chunk holds 100 records; the total becomes 1700.
      const uint32_t rest = list->growthStep - growth;
      const uint32_t n = rest / list->chunkCapacity + (rest % list->chunkCapacity != 0 ? 1 : 0);
      void* block = GrowBlock(list->chunks, sizeof(RecordChunk) * (list->descriptorCapacity + n),
                              sizeof(RecordChunk) * list->descriptorCapacity);
      if (block == nullptr) return 0;
      list->chunks = static_cast<RecordChunk*>(block);
      list->descriptorCapacity += n;
      const uint32_t made = AllocChunks(list->chunks, list->chunksInUse + 1, n, list->chunkCapacity,
                                        list->recordSize, rest % list->chunkCapacity);
      // Counted even when fewer than n were made, since RecordListDestroy frees exactly this many
      // blocks.
      list->allocatedDescriptors += made;
      if (made < n) return 0;
      ++list->chunksInUse;
      ++list->chunks[list->chunksInUse - 1].used;
      list->totalCapacity += list->growthStep;
    }
  }
  ++list->recordCount;
  list->cursorIndex = 0;  // the chunk array may have moved
  return RecordListSelect(list, list->recordCount);
}

uint32_t RecordListSelect(RecordList* list, uint32_t index) {
  if (list == nullptr || index == 0 || index > list->recordCount) return 0;
  if (index == list->cursorIndex) return index;
  uint32_t rest = index;
  list->cursorChunk = nullptr;
  for (uint32_t i = 0; i < list->chunksInUse; ++i) {
    RecordChunk& c = list->chunks[i];
    // Record 1601 with a full first chunk of 1600 leaves rest 1 and lands on position 1 of the
    // second chunk.
    if (rest <= c.used) {
      list->cursorChunk = &c;
      list->cursorPosition = rest;
      break;
    }
    rest -= c.used;
  }
  list->cursorIndex = index;
  return index;
}

uint8_t* RecordListCurrent(RecordList* list) {
  if (list == nullptr || list->cursorIndex == 0 || list->cursorChunk == nullptr) return nullptr;
  return list->cursorChunk->storage + size_t{list->cursorPosition - 1} * list->recordSize;
}

void RecordListDestroy(RecordList* list) {
  if (list == nullptr) return;
  for (uint32_t i = 0; i < list->allocatedDescriptors; ++i) std::free(list->chunks[i].storage);
  std::free(list->chunks);
  std::free(list);
}

}  // namespace kzr
