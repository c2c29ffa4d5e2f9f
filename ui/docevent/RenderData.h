// The render-data stream the UI plug-in hands the rendering plug-in at
// print time: a header (-2, 12, version 0x00010000, the item count, the
// items' bytes), the items in the order they were added (tag, unpadded
// size, the data padded to four bytes), and the end mark (-1, 0); all
// numbers little-endian. The renderer's ParseRenderData reads it.
#pragma once

#include <cstdint>
#include <vector>

#include <windows.h>

#include "PrivateEscapes.h"

namespace Kzpf {

class CRenderSendData {
 public:
  // The size taken; an empty item adds nothing and answers 0.
  uint32_t AddItem(int32_t tag, uint32_t size, const void* data);
  // The stream, kept until the next item: its size, or 0 with nothing
  // written when an output is null or there is no item.
  uint32_t Serialize(uint32_t* size, const BYTE** data);

 private:
  struct Item {
    int32_t tag;
    uint32_t size;
    std::vector<BYTE> data;  // padded to four bytes
  };
  std::vector<Item> items_;
  uint32_t itemBytes_ = 0;
  std::vector<BYTE> blob_;
  bool dirty_ = false;
};

}  // namespace Kzpf
