/*
 * Converts an SNMP community between its text and the bytes kept in the registry. New values are
 * protected by CryptProtectData, while the reader also undoes the older form, which adds a fixed
 * key byte by byte. It picks the form from the first four stored bytes, so callers pass the
 * registry data unchanged.
 */
#include "StatusMonitorTree.h"

#include <windows.h>

#include <cstring>

#include "win/wincrypt.h"

namespace qvstatus {
namespace {

// The key of the scrambled form trees written before hold: 32 characters.
constexpr char kKey[] = "Qv7410-StatusMonitor/Community#K";
// 32 key characters plus the terminating zero, which CommunityKeyByte leaves out.
static_assert(sizeof(kKey) == 33);

}  // namespace

uint8_t CommunityKeyByte(std::size_t i) { return i < 32 ? static_cast<uint8_t>(kKey[i]) : 0; }

std::vector<uint8_t> ScrambleCommunity(std::u16string_view community) {
  std::vector<uint8_t> out;
  for (std::size_t i = 0; i < community.size(); ++i) {
    uint8_t b = static_cast<uint8_t>((static_cast<uint8_t>(community[i] & 0xFF) + CommunityKeyByte(i)) & 0xFF);
    // The sum can wrap to zero: at position 0 the key byte is 0x51, so character 0xAF gives 0x100,
    // cut to 0.
    if (b == 0) break;
    out.push_back(b);
  }
  return out;
}

std::vector<uint8_t> ProtectCommunity(std::u16string_view community) {
  std::string bytes;
  for (char16_t c : community) {
    if ((c & 0xFF) == 0) break;
    bytes += static_cast<char>(c & 0xFF);
  }
  DATA_BLOB in{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(bytes.data())};
  DATA_BLOB out{};
  std::vector<uint8_t> stored;
  // Machine scope lets another account on this computer, such as the spooler's, unprotect the
  // value.
  if (CryptProtectData(&in, u"community", nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE, &out)) {
    stored.assign(out.pbData, out.pbData + out.cbData);
    LocalFree(out.pbData);
  }
  SecureZeroMemory(bytes.data(), bytes.size());
  return stored;
}

std::string StoredCommunityText(const uint8_t* stored, std::size_t size) {
  std::string text;
  // No scrambled value begins so: its first byte would stand for a zero.
  if (size >= 4 && std::memcmp(stored, "QVP1", 4) == 0) {
    DATA_BLOB in{static_cast<DWORD>(size), const_cast<BYTE*>(stored)};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE, &out)) return text;
    for (DWORD i = 0; i < out.cbData && out.pbData[i]; ++i) text += static_cast<char>(out.pbData[i]);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return text;
  }
  for (std::size_t i = 0; i < size; ++i) {
    const auto b = static_cast<uint8_t>(stored[i] - CommunityKeyByte(i));
    if (b == 0) break;
    text += static_cast<char>(b);
  }
  return text;
}

}  // namespace qvstatus
