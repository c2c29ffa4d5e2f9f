// The plug-ins' private block inside a DEVMODE, behind the core driver's own
// private data: its fixed 32-byte header (the platform's OEM devmode header
// and a copy of it, the model, the first-use bytes) and the feature data of
// the devmode storage after it.
//
// A DEVMODE comes from applications and from stored data: nothing in it is
// trusted. LocatePrivateDevmodeBlock checks the public size, the driver-extra
// size and the core driver's offset word against the bytes the caller really
// holds, and the block's own size against what is left, before it hands out
// a block; readers of the block never go past its dwSize.
#pragma once

#include <bit>
#include <cstddef>
#include <string_view>

#include <windows.h>

namespace Kzpf {

static_assert(std::endian::native == std::endian::little, "the block is stored little-endian, as laid out here");

// "KZPF" as a four-character constant (offset 4 of the block).
inline constexpr DWORD kPrivateDevmodeSignature = 0x4B5A5046u;
// The format version of "6.7.2.2", the current one; stored defaults are
// compared with it by the high word only.
inline constexpr DWORD kPrivateDevmodeVersion = 0x67020002u;
inline constexpr DWORD kPrivateDevmodeVersion65 = 0x65000000u;
inline constexpr DWORD kPrivateDevmodeVersion60 = 0x60000000u;
// Assumed for a block whose second header does not repeat the signature.
inline constexpr DWORD kPrivateDevmodeVersion50 = 0x50000000u;
// Header bytes; the feature data follow.
inline constexpr DWORD kPrivateDevmodeHeaderBytes = 32;
// The smallest block that is taken as a stored default, and the largest block
// (the handler's cache and every read buffer).
inline constexpr DWORD kPrivateDevmodeMinStoredBytes = 33;
inline constexpr DWORD kPrivateDevmodeMaxBytes = 0x10000;

struct PrivateDevmodeBlock {
  DWORD dwSize;           // the whole block, header included
  DWORD dwSignature;      // kPrivateDevmodeSignature
  DWORD dwVersion;        // packed, VersionStringToDword
  DWORD dwSizeCopy;
  DWORD dwSignatureCopy;
  DWORD dwVersionCopy;
  DWORD dwModelId;        // "*ModelID:" of the model that built the block
  BYTE bFirstUse;         // 1 in a new default until settings were loaded from it
  BYTE bLetterRegion;     // the user's locale preferred Letter when it was built
  BYTE reserved[2];       // never written by the handler
};
static_assert(sizeof(PrivateDevmodeBlock) == kPrivateDevmodeHeaderBytes);
static_assert(offsetof(PrivateDevmodeBlock, dwSizeCopy) == 12 && offsetof(PrivateDevmodeBlock, dwModelId) == 24 &&
              offsetof(PrivateDevmodeBlock, bFirstUse) == 28 && offsetof(PrivateDevmodeBlock, bLetterRegion) == 29);

// Where each core driver keeps the offset word of the plug-ins' parts, and
// the driver-extra size below which the word is not read (the offset is then 0).
inline constexpr DWORD kUnidrvOffsetWordAt = 8;
inline constexpr DWORD kUnidrvOffsetMinExtra = 11;
inline constexpr DWORD kPscriptOffsetWordAt = 114;
inline constexpr DWORD kPscriptOffsetMinExtra = 117;

// Where the core driver `host` (0 Unidrv, 1 Pscript) puts the plug-ins'
// parts: the offset its word holds, from the start of the driver-extra bytes
// (0 below the size the word is read at). False for any other host or an
// offset past the driver-extra bytes.
bool PluginPartOffset(const DEVMODEW* devmode, int host, DWORD* offset);

// The private block inside the devmode the caller holds `devmodeSize` bytes
// of, for the core driver `host` (0 Unidrv, 1 Pscript); null for any other
// host, a null devmode, a dmSize + dmDriverExtra beyond the bytes held, an
// offset that leaves no room for the header, a wrong signature, or a block
// whose dwSize is below the header or reaches past the driver-extra bytes.
// `blockSize` (may be null) receives the block's dwSize.
PrivateDevmodeBlock* LocatePrivateDevmodeBlock(DEVMODEW* devmode, DWORD devmodeSize, int host,
                                               DWORD* blockSize = nullptr);
const PrivateDevmodeBlock* LocatePrivateDevmodeBlock(const DEVMODEW* devmode, DWORD devmodeSize, int host,
                                                     DWORD* blockSize = nullptr);

// "a.b.c.d" packed as a in bits 28-31, b in 24-27, c in 16-23 and d in 0-15,
// each part read as a decimal number and cut to its field; a missing part is
// 0 ("7" gives 0x70000000).
DWORD VersionStringToDword(std::string_view text);

// dwVersionCopy when the second header repeats the signature, else 5.0.0.0.
DWORD EffectiveBlockVersion(const PrivateDevmodeBlock& block);

// The stored default carries the current format: the high words agree.
inline bool IsCurrentBlockVersion(DWORD version) { return (version >> 16) == (kPrivateDevmodeVersion >> 16); }

}  // namespace Kzpf
