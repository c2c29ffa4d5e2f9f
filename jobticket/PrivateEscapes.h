// What the two plug-ins say to each other at print time: the private
// escapes the UI plug-in sends on the application's printer DC (each a
// four-character code "KPD" and a letter) and the item tags of the
// render-data stream (DPE_RENDER_DATA) that carries the job data.
#pragma once

#include <cstdint>

namespace Kzpf {

constexpr uint32_t PrivateEscapeCode(char a, char b, char c, char d) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) | static_cast<uint8_t>(d);
}
inline constexpr uint32_t kDpeRenderData = PrivateEscapeCode('K', 'P', 'D', 'j');
inline constexpr uint32_t kDpeStartDoc = PrivateEscapeCode('K', 'P', 'D', 'l');
inline constexpr uint32_t kDpeQuery = PrivateEscapeCode('K', 'P', 'D', 'm');
inline constexpr uint32_t kDpeJobInfoFile = PrivateEscapeCode('K', 'P', 'D', 'n');
inline constexpr uint32_t kDpePageDecoration = PrivateEscapeCode('K', 'P', 'D', 'o');

// Render-data items.
inline constexpr int32_t kItemJobAttributes = 0x1002, kItemDeviceSettings = 0x2001, kItemFaxCover = 0x2003,
                         kItemHeaderFooter = 0x2004, kItemTrustMarking1 = 0x2005, kItemTrustMarking2 = 0x2006,
                         kItemTrustValues = 0x2007, kItemEscapeStatus = 0x2008, kItemJobOwnerInfo = 0x2009,
                         kItemEnd = -1;

}  // namespace Kzpf
