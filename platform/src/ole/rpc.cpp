/*
 * Creates UUIDs and converts them to and from text. UuidCreate fills one with random bytes, while
 * UuidCreateSequential combines the clock, a random sequence number and a network card's address,
 * whose state lives in statics behind a mutex. UuidToStringW writes the lower-case text form that
 * UuidFromStringW parses back, and the parser takes upper case as well. The text is a malloc block
 * that the caller returns through RpcStringFreeW.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <sys/random.h>

#include "win/rpc.h"

namespace {

// getrandom may deliver fewer bytes than asked for, so the loop goes on from where the last call
// stopped.
bool RandomBytes(void* out, size_t size) {
  auto* p = static_cast<unsigned char*>(out);
  while (size) {
    ssize_t n = getrandom(p, size, 0);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The address of the host's first network card that has one ("lo" and
// all-zero addresses do not count).
bool NetworkCardAddress(BYTE node[6]) {
  std::error_code ec;
  std::vector<std::string> names;
  for (std::filesystem::directory_iterator it("/sys/class/net", ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  // Directory order is not defined; sorting makes the choice of card the same on each run with the
  // same cards.
  std::sort(names.begin(), names.end());
  for (auto& name : names) {
    if (name == "lo") continue;
    std::ifstream in("/sys/class/net/" + name + "/address");
    std::string text;
    // Six pairs of digits and five colons make 17 characters, so addresses of other lengths are
    // passed over.
    if (!(in >> text) || text.size() != 17) continue;
    unsigned v[6];
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6) continue;
    bool zero = true;
    for (int i = 0; i < 6; ++i) {
      node[i] = static_cast<BYTE>(v[i]);
      zero = zero && v[i] == 0;
    }
    if (!zero) return true;
  }
  return false;
}

int HexValue(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

extern "C" {

RPC_STATUS RPC_ENTRY UuidCreate(UUID* Uuid) {
  if (!Uuid) return RPC_S_INVALID_ARG;
  if (!RandomBytes(Uuid, sizeof(UUID))) return RPC_S_UUID_NO_ADDRESS;
  // The top four bits carry version 4, random: 0xABCD becomes 0x4BCD. The line below sets the
  // variant bits 10, so 0xFF becomes 0xBF.
  Uuid->Data3 = static_cast<WORD>((Uuid->Data3 & 0x0FFF) | 0x4000);
  Uuid->Data4[0] = static_cast<BYTE>((Uuid->Data4[0] & 0x3F) | 0x80);
  return RPC_S_OK;
}

RPC_STATUS RPC_ENTRY UuidCreateSequential(UUID* Uuid) {
  if (!Uuid) return RPC_S_INVALID_ARG;
  static std::mutex lock;
  static uint64_t last = 0;
  static uint16_t clockSeq = 0;
  static bool started = false;
  static BYTE node[6];
  static bool localOnly = false;
  std::lock_guard guard(lock);
  // The sequence number and node are chosen once per process and kept, so later calls differ in
  // their time alone.
  if (!started) {
    started = true;
    if (!RandomBytes(&clockSeq, sizeof(clockSeq))) clockSeq = static_cast<uint16_t>(std::rand());
    if (!NetworkCardAddress(node)) {
      localOnly = true;
      if (!RandomBytes(node, sizeof(node))) std::memset(node, 0x5a, sizeof(node));
      node[0] |= 0x01;  // a multicast address is never a card's
    }
  }
  // 100-ns steps since 15 October 1582; never the same value twice.
  auto since1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count() / 100;
  uint64_t now = static_cast<uint64_t>(since1970) + 0x01B21DD213814000ull;
  // Two calls in one clock step, or a clock set back, continue from the last value: with last at
  // 1000 and now at 998, the result is 1001.
  if (now <= last) now = last + 1;
  last = now;
  // The low 32 bits of the time come first, then the middle 16, then the top 12 under version 1.
  // The 1970 offset alone, 0x01B21DD213814000, gives 13814000-1dd2-11b2.
  Uuid->Data1 = static_cast<DWORD>(now);
  Uuid->Data2 = static_cast<WORD>(now >> 32);
  Uuid->Data3 = static_cast<WORD>(((now >> 48) & 0x0FFF) | 0x1000);
  Uuid->Data4[0] = static_cast<BYTE>(((clockSeq >> 8) & 0x3F) | 0x80);
  Uuid->Data4[1] = static_cast<BYTE>(clockSeq);
  std::memcpy(Uuid->Data4 + 2, node, 6);
  return localOnly ? RPC_S_UUID_LOCAL_ONLY : RPC_S_OK;
}

RPC_STATUS RPC_ENTRY UuidToStringW(const UUID* Uuid, RPC_WSTR* StringUuid) {
  if (!Uuid || !StringUuid) return RPC_S_INVALID_ARG;
  // 32 digits, four dashes and the terminator make 37 characters.
  char text[37];
  std::snprintf(text, sizeof(text), "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", Uuid->Data1, Uuid->Data2,
                Uuid->Data3, Uuid->Data4[0], Uuid->Data4[1], Uuid->Data4[2], Uuid->Data4[3], Uuid->Data4[4],
                Uuid->Data4[5], Uuid->Data4[6], Uuid->Data4[7]);
  auto* out = static_cast<WCHAR*>(std::malloc(37 * sizeof(WCHAR)));
  if (!out) return RPC_S_OUT_OF_MEMORY;
  for (int i = 0; i < 37; ++i) out[i] = static_cast<WCHAR>(text[i]);
  *StringUuid = out;
  return RPC_S_OK;
}

RPC_STATUS RPC_ENTRY UuidFromStringW(RPC_WSTR StringUuid, UUID* Uuid) {
  if (!Uuid) return RPC_S_INVALID_ARG;
  // A null string stands for the nil UUID and is not an error.
  if (!StringUuid) {
    std::memset(Uuid, 0, sizeof(UUID));
    return RPC_S_OK;
  }
  BYTE bytes[16];
  int n = 0;
  for (int i = 0; i < 36; ++i) {
    WCHAR c = StringUuid[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != u'-') return RPC_S_INVALID_STRING_UUID;
      continue;
    }
    // Each pass takes two digits, and since each group has an even number of them, a dash position
    // is never reached mid-pair. The second digit is read only after a valid first, so a short
    // string stops at its terminator.
    int hi = HexValue(c), lo = hi < 0 ? -1 : HexValue(StringUuid[++i]);
    if (hi < 0 || lo < 0) return RPC_S_INVALID_STRING_UUID;
    bytes[n++] = static_cast<BYTE>(hi << 4 | lo);
  }
  if (StringUuid[36] != u'\0') return RPC_S_INVALID_STRING_UUID;
  // The text shows the first three fields with the highest byte first, so they are assembled by
  // shifts and do not depend on the machine's byte order. Uuid is written only after the whole
  // text has passed.
  Uuid->Data1 = static_cast<DWORD>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
  Uuid->Data2 = static_cast<WORD>(bytes[4] << 8 | bytes[5]);
  Uuid->Data3 = static_cast<WORD>(bytes[6] << 8 | bytes[7]);
  std::memcpy(Uuid->Data4, bytes + 8, 8);
  return RPC_S_OK;
}

// Nulling the caller's pointer makes a second call harmless, as free accepts null.
RPC_STATUS RPC_ENTRY RpcStringFreeW(RPC_WSTR* String) {
  if (!String) return RPC_S_INVALID_ARG;
  std::free(*String);
  *String = nullptr;
  return RPC_S_OK;
}

}  // extern "C"
