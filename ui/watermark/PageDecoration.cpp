/*
 * Decodes the renderer's answer about a finished page and cuts a PostScript text into fixed-size
 * blocks for the decoration escape. The two functions are independent and keep no state.
 */
#include "PageDecoration.h"

#include <algorithm>
#include <cstring>

namespace Kzpf {

namespace {

constexpr size_t kDecorationBlockSize = 65548;
constexpr size_t kDecorationHeaderSize = 12;
constexpr size_t kDecorationTextPerBlock = 65535;

void PutLittle(std::vector<BYTE>& b, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + static_cast<size_t>(i)] = static_cast<BYTE>(v >> (8 * i));
}

}  // namespace

bool DecodePageInfo(const BYTE* bytes, size_t size, PageInfo* out) {
  // The size must match exactly, and nothing is written to the output otherwise.
  if (bytes == nullptr || out == nullptr || size != sizeof(PageInfo)) return false;
  std::memcpy(&out->stampAtEnd, bytes, 4);
  std::memcpy(&out->stampThisPage, bytes + 4, 4);
  std::memcpy(&out->headerFooter, bytes + 8, 4);
  std::memcpy(out->frame, bytes + 12, 16);
  std::memcpy(out->page, bytes + 28, 16);
  return true;
}

std::vector<std::vector<BYTE>> MakeDecorationBlocks(const std::string& text, uint16_t injection, uint16_t pageIndex) {
  std::vector<std::vector<BYTE>> blocks;
  size_t at = 0;
  // The body runs once even for an empty text. A text of 65,536 bytes gives two blocks: the first
  // is full with flag 0, the second carries one byte with flag 1.
  do {
    std::vector<BYTE> block(kDecorationBlockSize, 0);
    PutLittle(block, 0, blocks.empty() ? 0 : 1, 4);
    PutLittle(block, 4, 0x10000, 4);
    PutLittle(block, 8, injection, 2);
    PutLittle(block, 10, pageIndex, 2);
    const size_t n = std::min(kDecorationTextPerBlock, text.size() - at);
    std::memcpy(block.data() + kDecorationHeaderSize, text.data() + at, n);
    at += n;
    blocks.push_back(std::move(block));
  } while (at < text.size());
  return blocks;
}

}  // namespace Kzpf
