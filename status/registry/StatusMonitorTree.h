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

// The stored form of a community: its character bytes (the low 8 bits of
// each UTF-16 unit, up to the first zero) protected with the machine's key
// (CryptProtectData); empty when it cannot be protected.
std::vector<uint8_t> ProtectCommunity(std::u16string_view community);
// A stored community back to its character bytes: the protected form, or
// the scrambled form that trees written before it hold; empty when a
// protected value does not unprotect on this machine.
std::string StoredCommunityText(const uint8_t* stored, std::size_t size);

// The scrambled form of trees written before (read only): byte i of the
// 32-byte key (0 from position 32 on), and one byte per character (its
// low 8 bits plus the key byte, modulo 256), cut before the first zero.
uint8_t CommunityKeyByte(std::size_t i);
std::vector<uint8_t> ScrambleCommunity(std::u16string_view community);

}  // namespace qvstatus
