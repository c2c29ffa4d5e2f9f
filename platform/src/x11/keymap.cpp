// X keysyms into virtual keys, scan codes and typed characters.
#include "keymap.h"

#include "user/display.h"

namespace qvplat::x11 {
namespace {

constexpr uint32_t kKeypadFirst = 0xFF80, kKeypadLast = 0xFFBD;

bool IsKeypad(uint32_t sym) { return sym >= kKeypadFirst && sym <= kKeypadLast; }

bool IsLower(uint32_t sym) { return (sym >= 'a' && sym <= 'z') || (sym >= 0xE0 && sym <= 0xFE && sym != 0xF7); }

uint32_t Upper(uint32_t sym) { return IsLower(sym) ? sym - 0x20 : sym; }

struct Named {
  uint32_t sym;
  int vk;
  bool extended;
};

// Keys with names, by their keysym.
constexpr Named kNamed[] = {
    {0xFF08, VK_BACK, false},      {0xFF09, VK_TAB, false},      {0xFE20, VK_TAB, false},  // ISO_Left_Tab
    {0xFF0D, VK_RETURN, false},    {0xFF13, VK_PAUSE, false},    {0xFF14, VK_SCROLL, false},
    {0xFF1B, VK_ESCAPE, false},    {0xFF50, VK_HOME, true},      {0xFF51, VK_LEFT, true},
    {0xFF52, VK_UP, true},         {0xFF53, VK_RIGHT, true},     {0xFF54, VK_DOWN, true},
    {0xFF55, VK_PRIOR, true},      {0xFF56, VK_NEXT, true},      {0xFF57, VK_END, true},
    {0xFF61, VK_SNAPSHOT, true},   {0xFF63, VK_INSERT, true},    {0xFF67, VK_APPS, true},
    {0xFF7F, VK_NUMLOCK, true},    {0xFFFF, VK_DELETE, true},    {0xFFE5, VK_CAPITAL, false},
    {0xFFE1, VK_SHIFT, false},     {0xFFE2, VK_SHIFT, false},    {0xFFE3, VK_CONTROL, false},
    {0xFFE4, VK_CONTROL, true},    {0xFFE9, VK_MENU, false},     {0xFFEA, VK_MENU, true},
    {0xFFE7, VK_MENU, false},      {0xFFE8, VK_MENU, true},      {0xFFEB, VK_LWIN, true},
    {0xFFEC, VK_RWIN, true},       {0x0020, VK_SPACE, false},    {0xFF8D, VK_RETURN, true},  // KP_Enter
    {0xFFAA, VK_MULTIPLY, false},  {0xFFAB, VK_ADD, false},      {0xFFAC, VK_SEPARATOR, false},
    {0xFFAD, VK_SUBTRACT, false},  {0xFFAE, VK_DECIMAL, false},  {0xFFAF, VK_DIVIDE, true},
    {';', VK_OEM_1, false},        {':', VK_OEM_1, false},       {'=', VK_OEM_PLUS, false},
    {'+', VK_OEM_PLUS, false},     {',', VK_OEM_COMMA, false},   {'<', VK_OEM_COMMA, false},
    {'-', VK_OEM_MINUS, false},    {'_', VK_OEM_MINUS, false},   {'.', VK_OEM_PERIOD, false},
    {'>', VK_OEM_PERIOD, false},   {'/', VK_OEM_2, false},       {'?', VK_OEM_2, false},
    {'`', VK_OEM_3, false},        {'~', VK_OEM_3, false},       {'[', VK_OEM_4, false},
    {'{', VK_OEM_4, false},        {'\\', VK_OEM_5, false},      {'|', VK_OEM_5, false},
    {']', VK_OEM_6, false},        {'}', VK_OEM_6, false},       {'\'', VK_OEM_7, false},
    {'"', VK_OEM_7, false},
};

// The keypad's keys without NumLock (KP_Home ... KP_Delete), and with it.
struct Keypad {
  uint32_t sym;
  int navigation, digit;
};
constexpr Keypad kKeypad[] = {
    {0xFF95, VK_HOME, VK_NUMPAD0 + 7}, {0xFF96, VK_LEFT, VK_NUMPAD0 + 4},  {0xFF97, VK_UP, VK_NUMPAD0 + 8},
    {0xFF98, VK_RIGHT, VK_NUMPAD0 + 6}, {0xFF99, VK_DOWN, VK_NUMPAD0 + 2}, {0xFF9A, VK_PRIOR, VK_NUMPAD0 + 9},
    {0xFF9B, VK_NEXT, VK_NUMPAD0 + 3},  {0xFF9C, VK_END, VK_NUMPAD0 + 1},  {0xFF9D, VK_CLEAR, VK_NUMPAD0 + 5},
    {0xFF9E, VK_INSERT, VK_NUMPAD0},    {0xFF9F, VK_DELETE, VK_DECIMAL},
};

// Keys of a layout whose keysym names no key of the US one ('é' on the
// French '2'): the virtual key of the US key at the same place (by the
// server's evdev keycode).
int VkByPlace(int evdev) {
  static const char kLetters[] = "QWERTYUIOP\0\0\0\0ASDFGHJKL\0\0\0\0\0ZXCVBNM";  // evdev 16 ... 50
  if (evdev >= 2 && evdev <= 10) return '1' + evdev - 2;
  if (evdev >= 16 && evdev <= 50 && kLetters[evdev - 16]) return kLetters[evdev - 16];
  switch (evdev) {
    case 11: return '0';
    case 12: return VK_OEM_MINUS;
    case 13: return VK_OEM_PLUS;
    case 26: return VK_OEM_4;
    case 27: return VK_OEM_6;
    case 39: return VK_OEM_1;
    case 40: return VK_OEM_7;
    case 41: return VK_OEM_3;
    case 43: return VK_OEM_5;
    case 51: return VK_OEM_COMMA;
    case 52: return VK_OEM_PERIOD;
    case 53: return VK_OEM_2;
    case 86: return VK_OEM_102;
    default: return 0;
  }
}

// The PC keyboard's scan code of an evdev keycode: the same number for the
// keys of the original keyboard, the E0 keys' second byte for the rest.
int ScanOf(int evdev) {
  if (evdev > 0 && evdev <= 88) return evdev;
  switch (evdev) {
    case 96: return 0x1C;   // keypad Enter
    case 97: return 0x1D;   // right Ctrl
    case 98: return 0x35;   // keypad /
    case 99: return 0x37;   // Print
    case 100: return 0x38;  // right Alt
    case 102: return 0x47;  // Home
    case 103: return 0x48;  // Up
    case 104: return 0x49;  // Page Up
    case 105: return 0x4B;  // Left
    case 106: return 0x4D;  // Right
    case 107: return 0x4F;  // End
    case 108: return 0x50;  // Down
    case 109: return 0x51;  // Page Down
    case 110: return 0x52;  // Insert
    case 111: return 0x53;  // Delete
    case 119: return 0x45;  // Pause
    case 125: return 0x5B;  // left Windows key
    case 126: return 0x5C;  // right Windows key
    case 127: return 0x5D;  // Menu
    default: return 0;
  }
}

uint32_t At(const std::vector<uint32_t>& syms, size_t i) { return i < syms.size() ? syms[i] : 0; }

// The keysym the key gives with the modifiers held, by the core protocol's
// rules for choosing among a key's keysyms.
uint32_t Chosen(const std::vector<uint32_t>& syms, uint16_t state) {
  size_t base = 0;
  if ((state & kLevel3Mask) && (At(syms, 4) || At(syms, 5))) base = 4;
  const uint32_t first = At(syms, base), second = At(syms, base + 1);
  const bool shift = (state & kShiftMask) != 0;
  if ((state & kNumLockMask) && IsKeypad(second)) return shift ? first : second;
  bool shifted = shift;
  if ((state & kLockMask) && IsLower(first) && (!second || second == Upper(first))) shifted = !shifted;
  if (!shifted) return first;
  if (second) return second;
  return Upper(first);
}

}  // namespace

std::u16string TextOfKeysym(uint32_t sym) {
  if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF)) return std::u16string(1, static_cast<char16_t>(sym));
  if ((sym & 0xFF000000u) == 0x01000000u) {  // a keysym that is a Unicode code point
    const uint32_t cp = sym & 0x00FFFFFFu;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
    if (cp < 0x10000) return std::u16string(1, static_cast<char16_t>(cp));
    const uint32_t v = cp - 0x10000;
    return {static_cast<char16_t>(0xD800 + (v >> 10)), static_cast<char16_t>(0xDC00 + (v & 0x3FF))};
  }
  if (sym >= 0xFFB0 && sym <= 0xFFB9) return std::u16string(1, static_cast<char16_t>(u'0' + (sym - 0xFFB0)));
  switch (sym) {
    case 0xFF08: return u"\b";
    case 0xFF09:
    case 0xFE20:
    case 0xFF89: return u"\t";
    case 0xFF0D:
    case 0xFF8D: return u"\r";
    case 0xFF1B: return u"\x1B";
    case 0xFF80: return u" ";
    case 0xFFAA: return u"*";
    case 0xFFAB: return u"+";
    case 0xFFAC: return u",";
    case 0xFFAD: return u"-";
    case 0xFFAE: return u".";
    case 0xFFAF: return u"/";
    case 0xFFBD: return u"=";
    case 0x20AC: return u"\u20AC";  // EuroSign
    default: return {};
  }
}

KeyMeaning MeaningOfKey(uint8_t keycode, const std::vector<uint32_t>& syms, uint16_t state) {
  KeyMeaning m;
  const int evdev = keycode >= 8 ? keycode - 8 : 0;
  m.scan = ScanOf(evdev);
  const uint32_t plain = At(syms, 0);
  const bool numLock = (state & kNumLockMask) != 0;
  if (IsKeypad(At(syms, 1)) || IsKeypad(plain)) {
    for (const Keypad& k : kKeypad)
      if (plain == k.sym) m.vk = numLock && !(state & kShiftMask) ? k.digit : k.navigation;
    if (At(syms, 1) >= 0xFFB0 && At(syms, 1) <= 0xFFB9 && !m.vk) m.vk = VK_NUMPAD0 + static_cast<int>(At(syms, 1) - 0xFFB0);
  }
  if (!m.vk) {
    if ((plain >= 'a' && plain <= 'z') || (plain >= 'A' && plain <= 'Z')) m.vk = static_cast<int>(Upper(plain));
    else if (plain >= '0' && plain <= '9') m.vk = static_cast<int>(plain);
    else if (plain >= 0xFFBE && plain <= 0xFFD5) m.vk = VK_F1 + static_cast<int>(plain - 0xFFBE);  // F1 ... F24
    else
      for (const Named& n : kNamed)
        if (plain == n.sym) {
          m.vk = n.vk;
          m.extended = n.extended;
        }
  }
  if (!m.vk) m.vk = VkByPlace(evdev);
  m.text = TextOfKeysym(Chosen(syms, state));
  return m;
}

}  // namespace qvplat::x11
