// What a key of the X keyboard means to the window system: the virtual key
// and scan code of its key messages and the characters it types, from the
// keysyms the X server's keyboard map gives the key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvplat::x11 {

// The modifier bits of an X event's state, as XKB servers assign them.
constexpr uint16_t kShiftMask = 0x0001, kLockMask = 0x0002, kControlMask = 0x0004, kAltMask = 0x0008,
                   kNumLockMask = 0x0010, kLevel3Mask = 0x0080;

struct KeyMeaning {
  int vk = 0;  // 0: a key Windows has no virtual key for (its messages are not made)
  int scan = 0;
  bool extended = false;
  std::u16string text;  // what it types with the modifiers of `state`
};

// `keycode` is the X keycode; `keysyms` the key's keysyms in the map's
// order (group 1 level 1 and 2, group 2 level 1 and 2, group 1 level 3 and
// 4), 0 where the map has none; `state` the modifiers held.
KeyMeaning MeaningOfKey(uint8_t keycode, const std::vector<uint32_t>& keysyms, uint16_t state);

// The characters a keysym types (empty for keys that type none).
std::u16string TextOfKeysym(uint32_t keysym);

}  // namespace qvplat::x11
