/*
 * Finds the plug-ins' block by walking from the public part of a devmode to the driver-extra
 * bytes, then to the offset word and the block header. Each step is checked against the size the
 * step before it established, so the order of the tests matters. The version helpers pack dotted
 * text into one DWORD and pick the version a block counts as having.
 */
#include "PrivateDevmode.h"

#include <cstring>

namespace Kzpf {

namespace {

// Copied with memcpy because the offset word can place the block at an address that is not
// DWORD-aligned.
DWORD ReadDword(const BYTE* p) {
  DWORD v = 0;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

}  // namespace

bool PluginPartOffset(const DEVMODEW* devmode, int host, DWORD* offset) {
  if (devmode == nullptr || offset == nullptr || (host != 0 && host != 1)) return false;
  const DWORD extra = devmode->dmDriverExtra;
  const auto* base = reinterpret_cast<const BYTE*>(devmode) + devmode->dmSize;
  const DWORD wordAt = host == 0 ? kUnidrvOffsetWordAt : kPscriptOffsetWordAt;
  const DWORD minExtra = host == 0 ? kUnidrvOffsetMinExtra : kPscriptOffsetMinExtra;
  DWORD at = 0;
  // The word is low byte first: bytes 40 01 (hex) give 0x0140, an offset of 320.
  if (extra >= minExtra) at = static_cast<DWORD>(base[wordAt]) | (static_cast<DWORD>(base[wordAt + 1]) << 8);
  if (at > extra) return false;
  *offset = at;
  return true;
}

const PrivateDevmodeBlock* LocatePrivateDevmodeBlock(const DEVMODEW* devmode, DWORD devmodeSize, int host,
                                                     DWORD* blockSize) {
  if (devmode == nullptr || (host != 0 && host != 1)) return nullptr;
  // The header fields themselves must lie inside what the caller holds.
  if (devmodeSize < offsetof(DEVMODEW, dmFields)) return nullptr;
  const DWORD publicSize = devmode->dmSize;
  const DWORD extra = devmode->dmDriverExtra;
  // Both sizes come from 16-bit fields, so their DWORD sum cannot wrap.
  if (publicSize < offsetof(DEVMODEW, dmFields) || publicSize + extra > devmodeSize) return nullptr;

  const auto* base = reinterpret_cast<const BYTE*>(devmode) + publicSize;
  // PluginPartOffset succeeds only with offset <= extra, which keeps the unsigned extra - offset
  // from wrapping.
  DWORD offset = 0;
  // The header must fit before a byte of the block is read.
  if (!PluginPartOffset(devmode, host, &offset) || extra - offset < kPrivateDevmodeHeaderBytes) return nullptr;
  const BYTE* block = base + offset;
  if (ReadDword(block + 4) != kPrivateDevmodeSignature) return nullptr;
  const DWORD size = ReadDword(block);
  if (size < kPrivateDevmodeHeaderBytes || size > extra - offset) return nullptr;
  if (blockSize != nullptr) *blockSize = size;
  return reinterpret_cast<const PrivateDevmodeBlock*>(block);
}

PrivateDevmodeBlock* LocatePrivateDevmodeBlock(DEVMODEW* devmode, DWORD devmodeSize, int host, DWORD* blockSize) {
  return const_cast<PrivateDevmodeBlock*>(
      LocatePrivateDevmodeBlock(static_cast<const DEVMODEW*>(devmode), devmodeSize, host, blockSize));
}

DWORD VersionStringToDword(std::string_view text) {
  DWORD parts[4] = {};
  size_t part = 0;
  bool reading = true;  // a part's number ends at its first non-digit
  for (char c : text) {
    if (c == '.') {
      // Stops at a fourth dot, before parts[4] would be written.
      if (++part == 4) break;
      reading = true;
      continue;
    }
    if (c < '0' || c > '9') {
      reading = false;
      continue;
    }
    // Only the low bits survive the packing; keep the running number small.
    if (reading) parts[part] = (parts[part] * 10 + static_cast<DWORD>(c - '0')) & 0xFFFFFFu;
  }
  return ((parts[0] & 0xF) << 28) | ((parts[1] & 0xF) << 24) | ((parts[2] & 0xFF) << 16) | (parts[3] & 0xFFFF);
}

DWORD EffectiveBlockVersion(const PrivateDevmodeBlock& block) {
  return block.dwSignatureCopy == block.dwSignature ? block.dwVersionCopy : kPrivateDevmodeVersion50;
}

}  // namespace Kzpf
