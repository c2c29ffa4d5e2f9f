// The names a script may use without including any header: window, dialog
// and control styles, menu flags, dialog-box ids, languages.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace qvrc {

const std::vector<std::pair<const char*, int64_t>>& BuiltinSymbols();

// Window styles the compiler itself applies.
inline constexpr uint32_t kWsPopup = 0x80000000u;
inline constexpr uint32_t kWsChild = 0x40000000u;
inline constexpr uint32_t kWsVisible = 0x10000000u;
inline constexpr uint32_t kWsCaption = 0x00C00000u;
inline constexpr uint32_t kWsBorder = 0x00800000u;
inline constexpr uint32_t kWsVScroll = 0x00200000u;
inline constexpr uint32_t kWsSysMenu = 0x00080000u;
inline constexpr uint32_t kWsGroup = 0x00020000u;
inline constexpr uint32_t kWsTabStop = 0x00010000u;
inline constexpr uint32_t kDsSetFont = 0x40u;
inline constexpr uint32_t kDsShellFont = 0x48u;

}  // namespace qvrc
