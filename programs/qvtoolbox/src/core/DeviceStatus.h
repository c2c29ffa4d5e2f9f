// What the tool box reads from the printer's IEEE 1284 device ID: its model
// ("MDL:") and its status block ("STS:", Base64), and what a status code
// means: which status text the status line shows and whether an exchange
// may go on.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "core/ConnectNames.h"

namespace qvtb {

inline constexpr char16_t kModelName[] = u"Printer P7410";

// DeviceIdField, the device ID's fields, is the connection library's.

// The status code of a status text (its first 8 hexadecimal digits); false
// when the text is shorter or not hexadecimal there.
bool StatusCode(std::u16string_view statusHex, uint32_t* code);
// The paper code in the tray (characters 72 to 75, low six bits); false when
// the text is too short for it.
bool PaperCode(std::u16string_view statusHex, uint32_t* code);

// Status-wait masks: the low 16 bits choose the rule, STW_PAPER_SIZE asks
// for the chart file of the tray's paper afterwards.
enum : uint32_t {
  STW_READY = 0x0001,
  STW_NOT_OFFLINE = 0x0008,
  STW_ANY = 0x0010,
  STW_NOT_WARMING_UP = 0x0020,
  STW_USB_FREE = 0x0040,
  STW_PAPER_SIZE = 0x10000,
};
// Whether the status code lets an exchange with this mask go on.
bool StatusAcceptable(uint32_t mask, uint32_t code);

// The string id of the status line's text for a status code (7790
// "Unknown" for a code the printer is not known to report).
UINT StatusTextId(uint32_t code);
inline constexpr UINT kStatusReady = 7765;
inline constexpr UINT kStatusPowerOff = 7766;
inline constexpr UINT kStatusNotSupported = 7767;
inline constexpr UINT kStatusUnknown = 7790;

}  // namespace qvtb
