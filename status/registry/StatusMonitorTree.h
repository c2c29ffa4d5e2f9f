// The status programs' shared registry tree, "SOFTWARE\Quorvel\Status
// Monitor": its keys and value names, and the scrambled form in which the
// SNMP read community is stored (written by the printer selection list, read
// by it and by the language monitor).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvstatus {

// Under HKEY_LOCAL_MACHINE (and, for the user's choices, HKEY_CURRENT_USER).
inline constexpr const char16_t* kTreeKey = u"SOFTWARE\\Quorvel\\Status Monitor";
inline constexpr const char16_t* kPrintersKey = u"SOFTWARE\\Quorvel\\Status Monitor\\Printers";
inline constexpr const char16_t* kPspKey = u"SOFTWARE\\Quorvel\\Status Monitor\\PSP";
inline constexpr const char16_t* kPswKey = u"SOFTWARE\\Quorvel\\Status Monitor\\PSW";
inline constexpr const char16_t* kPwdKey = u"SOFTWARE\\Quorvel\\Status Monitor\\PWD";
inline constexpr const char16_t* kReorderKey = u"SOFTWARE\\Quorvel\\Reorder";
// The subkey of a model key that marks a model the status programs serve.
inline constexpr const char16_t* kStatusVariablesKey = u"Status Variables";

// The community values live in a key of their own, which only SYSTEM (the
// language monitor in the spooler, the status manager) and administrators
// may open; trees written before it have them in kTreeKey, where readers
// still look when the key is missing.
inline constexpr const char16_t* kCommunityKey = u"SOFTWARE\\Quorvel\\Status Monitor\\Community";
inline constexpr const char16_t* kCommunityProtection = u"D:P(A;;KA;;;SY)(A;;KA;;;BA)";
// The community values.
inline constexpr const char16_t* kSelectCommunity = u"SelectCN";
inline constexpr const char16_t* kChangedCommunity = u"ChangeCN00";
inline constexpr const char16_t* kDefaultCommunity = u"DefaultCN";
inline constexpr std::size_t kCommunityMax = 31;

// The set-up's change signal of the polling settings.
inline constexpr const char16_t* kSettingUpdateEvent = u"QVPRNLIST:STATUS_SETTING_UPDATE";

// Byte i of the 32-byte scrambling key (0 from position 32 on).
uint8_t CommunityKeyByte(std::size_t i);
// The stored form of a community: one byte per character (low 8 bits of the
// UTF-16 unit plus the key byte, modulo 256), cut before the first zero byte
// of the result.
std::vector<uint8_t> ScrambleCommunity(std::u16string_view community);
// Byte i of a stored community back to its character byte.
inline uint8_t UnscrambleCommunityByte(std::size_t i, uint8_t stored) {
  return static_cast<uint8_t>(stored - CommunityKeyByte(i));
}

}  // namespace qvstatus
