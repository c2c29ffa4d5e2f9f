/*
 * Gathers tagged blocks and turns them into one byte stream. AddItem copies each block and marks
 * the stream stale; Serialize rebuilds it only then. The pointer handed out belongs to this
 * object, so a caller must not free it or use it after a rebuild.
 */
#include "RenderData.h"

#include <cstring>

namespace Kzpf {

namespace {

void PutLittle(std::vector<BYTE>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

}  // namespace

uint32_t CRenderSendData::AddItem(int32_t tag, uint32_t size, const void* data) {
  if (size == 0 || data == nullptr) return 0;
  // Rounds up to a multiple of four: 5 bytes take 8, and 8 stay 8. With tag and size, the 5 bytes
  // add 16 to itemBytes_.
  Item item{tag, size, std::vector<BYTE>((size + 3u) & ~3u, 0)};
  std::memcpy(item.data.data(), data, size);
  itemBytes_ += 8 + static_cast<uint32_t>(item.data.size());
  items_.push_back(std::move(item));
  dirty_ = true;
  return size;
}

uint32_t CRenderSendData::Serialize(uint32_t* size, const BYTE** data) {
  if (size == nullptr || data == nullptr || items_.empty()) return 0;
  if (dirty_) {
    blob_.clear();
    PutLittle(blob_, 0xFFFFFFFEu);
    PutLittle(blob_, 12);
    PutLittle(blob_, 0x00010000u);
    PutLittle(blob_, static_cast<uint32_t>(items_.size()));
    PutLittle(blob_, itemBytes_);
    for (const Item& item : items_) {
      PutLittle(blob_, static_cast<uint32_t>(item.tag));
      PutLittle(blob_, item.size);
      blob_.insert(blob_.end(), item.data.begin(), item.data.end());
    }
    PutLittle(blob_, 0xFFFFFFFFu);
    PutLittle(blob_, 0);
    dirty_ = false;
  }
  *size = static_cast<uint32_t>(blob_.size());
  *data = blob_.data();
  return *size;
}

}  // namespace Kzpf
