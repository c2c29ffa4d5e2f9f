// The resource directory that the resource compiler (tools/qvrc) writes into
// a module and the layer reads back: one exported byte array,
// QvResourceDirectory, little-endian, 8-byte aligned.
//
//   header      DirectoryHeader, 32 bytes
//   entries     entryCount x DirectoryEntry (24 bytes), sorted by type, name
//               and language; within types and names, string keys first (by
//               their upper-case code units), then ids ascending
//   names       counted UTF-16 strings: WORD length, then the code units,
//               upper case, no terminator; 2-byte aligned
//   data        the resources' bytes, each 8-byte aligned
//
// A type or name key below 0x10000 is an id; a key with kNamedKey set keeps
// in its low bits the offset of a counted string from the directory start.
// Every offset is counted from the start of the directory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvplat::res {

inline constexpr uint32_t kDirectoryMagic = 0x44525651u;  // "QVRD"
inline constexpr uint16_t kDirectoryVersion = 1;
inline constexpr uint32_t kNamedKey = 0x80000000u;
inline constexpr uint32_t kDataAlignment = 8;
inline constexpr const char* kDirectorySymbol = "QvResourceDirectory";

struct DirectoryHeader {
  uint32_t magic;       // kDirectoryMagic
  uint16_t version;     // kDirectoryVersion
  uint16_t headerSize;  // sizeof(DirectoryHeader)
  uint32_t totalSize;   // bytes of the whole directory
  uint32_t entryCount;
  uint32_t entryOffset;  // == headerSize
  uint32_t entrySize;    // sizeof(DirectoryEntry)
  uint32_t namesOffset;
  uint32_t namesSize;
};
static_assert(sizeof(DirectoryHeader) == 32);
static_assert(offsetof(DirectoryHeader, totalSize) == 8 && offsetof(DirectoryHeader, entryCount) == 12);
static_assert(offsetof(DirectoryHeader, entryOffset) == 16 && offsetof(DirectoryHeader, namesSize) == 28);

struct DirectoryEntry {
  uint32_t type;        // id, or kNamedKey | offset of the name
  uint32_t name;        // id, or kNamedKey | offset of the name
  uint16_t language;    // LANGID
  uint16_t reserved;    // 0
  uint32_t dataOffset;  // multiple of kDataAlignment
  uint32_t dataSize;
  uint32_t reserved2;  // 0
};
static_assert(sizeof(DirectoryEntry) == 24);
static_assert(offsetof(DirectoryEntry, language) == 8 && offsetof(DirectoryEntry, dataOffset) == 12);
static_assert(offsetof(DirectoryEntry, dataSize) == 16);

}  // namespace qvplat::res
