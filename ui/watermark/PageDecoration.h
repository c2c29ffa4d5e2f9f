// The page-decoration escapes between the UI plug-in and the renderer on
// the application's printer DC: what the Unidrv host's KOVAESC_GETPAGEINFO
// answers (the codes are the shared ones of PrivateEscapes.h) and the
// blocks of the PostScript host's DPE_PAGE_DECORATION escape.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

#include "PrivateEscapes.h"

namespace Kzpf {

// What the renderer says is due for the page just ended. Its rectangles
// are the floats it writes: device pixels, of which only the extents count.
struct PageInfo {
  uint32_t stampAtEnd = 0;
  uint32_t stampThisPage = 0;
  uint32_t headerFooter = 0;
  float frame[4] = {};  // left, top, right, bottom: the printable frame with N-up or booklet margins
  float page[4] = {};   // the page, turned in landscape
};
static_assert(sizeof(PageInfo) == 44);

// The 44 bytes of KOVAESC_GETPAGEINFO decoded; false for another size.
bool DecodePageInfo(const BYTE* bytes, size_t size, PageInfo* out);

// PostScript injection points of the page decoration.
inline constexpr uint16_t kPsInjectEndSetup = 17, kPsInjectEndPageSetup = 102, kPsInjectShowPage = 105;

// The DPE_PAGE_DECORATION blocks of one text: 65,548 bytes each, a 12-byte
// header (continuation, 0x10000, injection point, page index) and up to
// 65,535 bytes of the text followed by zeros. An empty text is one block.
std::vector<std::vector<BYTE>> MakeDecorationBlocks(const std::string& text, uint16_t injection, uint16_t pageIndex);

}  // namespace Kzpf
