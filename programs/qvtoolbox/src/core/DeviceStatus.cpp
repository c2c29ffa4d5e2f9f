#include "core/DeviceStatus.h"

#include <initializer_list>
#include <utility>

#include "core/ConnectNames.h"
#include "win/wincrypt.h"

namespace qvtb {

namespace {

struct Range {
  uint32_t first, last;
};

bool In(std::initializer_list<Range> ranges, uint32_t code) {
  for (const Range& r : ranges)
    if (code >= r.first && code <= r.last) return true;
  return false;
}

// The codes the printer reports as ready (the status line's "Ready" row).
// The printer reports these when idle, so the lists of codes that let an
// exchange go on ("ready", "USB free") take them in too: without them a
// ready printer would always read as busy.
constexpr std::initializer_list<Range> kReadyCodes = {
    {0x5A, 0x5A},   {0x5D, 0x5D},   {0xFD, 0xFD},   {0x106, 0x108}, {0x10A, 0x111}, {0x119, 0x12C},
    {0x131, 0x131}, {0x137, 0x137}, {0x139, 0x13A}, {0x14D, 0x14F}, {0x151, 0x151}, {0x153, 0x155},
    {0x158, 0x167}, {0x16A, 0x16D}};

struct TextRow {
  UINT id;
  std::initializer_list<Range> codes;
};

const TextRow kTextRows[] = {
    {7765, kReadyCodes},
    {7769, {{0x4C, 0x4C}, {0x142, 0x142}}},
    {7770, {{0x78, 0x8A}, {0x8D, 0x8D}, {0x92, 0x92}, {0x95, 0x98}, {0x9E, 0x9F}, {0xA1, 0xA6}}},
    {7771, {{0xF2, 0xF2}, {0xF4, 0xF5}}},
    {7772, {{0xF3, 0xF3}}},
    {7773, {{0x6F, 0x77}, {0x12D, 0x12E}, {0x156, 0x156}}},
    {7776, {{0xF6, 0xF7}, {0x132, 0x136}}},
    {7782, {{0x12F, 0x130}, {0x138, 0x138}, {0x157, 0x157}}},
    {7783, {{0xE5, 0xE5}, {0x13E, 0x13E}}},
    {7784, {{0xC9, 0xCA}}},
    {7787, {{0xEE, 0xF1}}},
    {7788, {{0xFE, 0xFE}}},
    {7792, {{0x0, 0x20},    {0x23, 0x2C},   {0x2E, 0x33},   {0x35, 0x35},   {0x38, 0x48},   {0x4A, 0x4B},
            {0x4D, 0x4D},   {0x50, 0x51},   {0x56, 0x58},   {0x5B, 0x5C},   {0x5E, 0x6E},   {0xA7, 0xAE},
            {0xB0, 0xB7},   {0xB9, 0xC1},   {0xCE, 0xCE},   {0xD0, 0xD0},   {0xD5, 0xD5},   {0xDA, 0xDA},
            {0xDE, 0xDE},   {0xE7, 0xED},   {0xFB, 0xFC},   {0xFF, 0x105},  {0x109, 0x109}, {0x112, 0x118},
            {0x148, 0x14A}}},
};

bool Hex(std::u16string_view text, uint32_t* value) {
  uint32_t v = 0;
  for (char16_t c : text) {
    int d = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'A' && c <= u'F' ? c - u'A' + 10 : c >= u'a' && c <= u'f' ? c - u'a' + 10 : -1;
    if (d < 0) return false;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  *value = v;
  return !text.empty();
}

}  // namespace

bool StatusCode(std::u16string_view statusHex, uint32_t* code) {
  return statusHex.size() >= 8 && Hex(statusHex.substr(0, 8), code);
}

bool PaperCode(std::u16string_view statusHex, uint32_t* code) {
  uint32_t p = 0;
  if (statusHex.size() < 76 || !Hex(statusHex.substr(72, 4), &p)) return false;
  *code = p & 0x3F;
  return true;
}

bool StatusAcceptable(uint32_t mask, uint32_t code) {
  const uint32_t rule = mask & 0xFFFF;
  if (rule & STW_READY)
    return In({{0x139, 0x14A}, {0x14D, 0x14E}, {0x151, 0x151}, {0x154, 0x155}, {0x158, 0x158}}, code) ||
           In(kReadyCodes, code);
  if (rule & 0x0006) return false;  // accept lists without codes
  if (rule & STW_NOT_OFFLINE) return code != 0x12E;
  if (rule & STW_ANY) return true;
  if (rule & STW_NOT_WARMING_UP) return code != 0x12F && code != 0x130 && code != 0x157;
  if (rule & STW_USB_FREE) return In({{0x139, 0x16D}}, code) || In(kReadyCodes, code);
  return true;
}

UINT StatusTextId(uint32_t code) {
  for (const TextRow& row : kTextRows)
    if (In(row.codes, code)) return row.id;
  return kStatusUnknown;
}

}  // namespace qvtb
