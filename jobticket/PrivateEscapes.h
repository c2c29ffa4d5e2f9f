// What the two plug-ins say to each other at print time: the private
// escapes the UI plug-in sends on the application's printer DC (each a
// four-character code "KPD" and a letter), the job-generation escapes
// (KOVAESC_*) the page decoration asks the renderer on that DC, and the
// item tags of the render-data stream (DPE_RENDER_DATA) that carries the
// job data. Both plug-ins take these codes from here only.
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

// Job-generation escapes (KOVAESC_*), answered by the renderer's escape
// table.
inline constexpr uint16_t kKovaGetPageInfo = 0x5001, kKovaGetSetStampMode = 0x5003, kKovaSetPaperOffset = 0x5004,
                          kKovaGetHeaderFooter = 0x5006, kKovaSetHeaderFooter = 0x5007,
                          kKovaGetSetHeaderMode = 0x5008, kKovaGetHeaderFooterPageNum = 0x500D,
                          kKovaGetPescStatus = 0x5028, kKovaSetPescStatus = 0x5029, kKovaDisableFormFile = 0x502B,
                          kKovaGetTmbData = 0x502E, kKovaSetJobOwnerInfo = 0x5033, kKovaGetJobOwnerInfo = 0x5034,
                          kKovaGetJobId = 0x5043, kKovaGetSetCallStartPage = 0x5044;

// Render-data items.
inline constexpr int32_t kItemJobAttributes = 0x1002, kItemDeviceSettings = 0x2001, kItemFaxCover = 0x2003,
                         kItemHeaderFooter = 0x2004, kItemTrustMarking1 = 0x2005, kItemTrustMarking2 = 0x2006,
                         kItemTrustValues = 0x2007, kItemEscapeStatus = 0x2008, kItemJobOwnerInfo = 0x2009,
                         kItemEnd = -1;

// The job owner information of KOVAESC_SET/GET_JOBOWNERINFO and item
// 0x2009: a 16-bit word of set flags (bit n: text n was set), then seven
// NUL-terminated texts: the job owner, its password (encoded), the billing
// ID, its password (encoded), the account ID, the login name and the
// document name.
inline constexpr uint32_t kJobOwnerInfoSize = 850;
inline constexpr uint32_t kJobOwnerOffset = 2, kJobOwnerPasswordOffset = 67, kBillingIdOffset = 132,
                          kBillingPasswordOffset = 197, kAccountIdOffset = 262, kLoginNameOffset = 327,
                          kDocNameOffset = 588;
inline constexpr uint32_t kPasswordFieldSize = 65;
static_assert(kDocNameOffset + 262 == kJobOwnerInfoSize);

}  // namespace Kzpf
