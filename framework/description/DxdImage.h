// The compiled description image: a flat, position-independent block that
// the driver keeps in memory, that the description cache stores on disk and
// that a description file may already be.
//
// Layout (all numbers little-endian):
//   header (44 bytes) | entries (12 x N) | string offsets (4 x S) | text pool (P)
// Entry 0 holds N in its first-child field; the top-level list starts at
// entry 1; every list of siblings occupies consecutive entries and ends with
// a terminator (12 zero bytes); child lists follow breadth first, in the order
// their owners were written. Offset slot 0 holds S; slot i the pool offset of
// text i. The pool holds every distinct key and value text once, NUL-ended,
// in ascending byte order. The numbering is visible outside the image (entry
// indices are stored in printer data), so the same files always compile to
// the same image.
//
// An image read from outside is checked completely before use; one that
// fails any check becomes the empty image (no entries), on which every lookup
// finds nothing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

namespace Kzpf {

class CKzFile;
class CParseNode;
class CDxdTree;

// Offsets of the header fields.
struct DxdHeaderLayout {
  static constexpr size_t kMarker = 0;          // 16-bit, 0
  static constexpr size_t kMagic = 4;           // 32-bit
  static constexpr size_t kFingerprint = 8;     // 32-bit
  static constexpr size_t kVersion = 12;        // 16-bit, 1
  static constexpr size_t kHeaderSize = 14;     // 16-bit, 44
  static constexpr size_t kTotalSize = 16;      // 32-bit
  static constexpr size_t kEntryCount = 20;     // 32-bit N
  static constexpr size_t kStringCount = 24;    // 16-bit S
  static constexpr size_t kPoolSize = 28;       // 32-bit P
  static constexpr size_t kEntryOffset = 32;    // 32-bit
  static constexpr size_t kOffsetsOffset = 36;  // 32-bit
  static constexpr size_t kPoolOffset = 40;     // 32-bit
};

// The 16-bit hash of keys and values: h = h * 137 + c over the bytes up to the
// first NUL, each byte taken as a signed 8-bit number.
uint16_t DxdHash(const char* text);

class DxdBinaryImage {
 public:
  static constexpr DWORD kHeaderBytes = 44;
  static constexpr DWORD kEntryBytes = 12;
  static constexpr DWORD kMagicCompiled = 0x44584442;  // "BDXD"
  static constexpr DWORD kMagicCache = 0x44584443;     // "CDXD"
  static constexpr DWORD kRejectedFingerprint = 0xFFFFFFFF;
  static constexpr WORD kFormatVersion = 1;
  static constexpr size_t kMaxTexts = 65534;  // string indices are 16-bit

  // Compiles a tree (its root list). Magic "BDXD", fingerprint 0. Throws
  // std::invalid_argument when the description holds more distinct texts
  // than an image can index.
  static std::unique_ptr<DxdBinaryImage> Compile(const CParseNode* root);
  static std::unique_ptr<DxdBinaryImage> Compile(const CDxdTree& tree);
  // Reads an image file; the empty image when the file is missing, short or
  // fails any check.
  static std::unique_ptr<DxdBinaryImage> ReadFromFile(const WCHAR* path);
  // Takes an image from bytes with the same checks as a file.
  static std::unique_ptr<DxdBinaryImage> FromBytes(std::vector<uint8_t> bytes);
  // The empty image (fingerprint 0xFFFFFFFF, total size 44, no tables).
  static std::unique_ptr<DxdBinaryImage> Empty();

  DxdBinaryImage(const DxdBinaryImage&) = delete;
  DxdBinaryImage& operator=(const DxdBinaryImage&) = delete;
  ~DxdBinaryImage() = default;

  bool IsEmpty() const { return entries_ == nullptr; }

  DWORD Magic() const;
  DWORD Fingerprint() const;
  DWORD TotalSize() const;
  DWORD EntryCount() const;   // N, entry 0 and terminators included; 0 when empty
  DWORD StringCount() const;  // S, slot 0 included; 0 when empty
  DWORD PoolSize() const;
  void SetMagic(DWORD magic);
  void SetFingerprint(DWORD fingerprint);

  // The four parts in file order, each with its size in bytes.
  const uint8_t* HeaderData() const { return header_; }
  const uint8_t* EntryData() const { return entries_; }
  const uint8_t* OffsetData() const { return offsets_; }
  const uint8_t* PoolData() const { return pool_; }
  DWORD HeaderBytes() const;
  DWORD EntryTableBytes() const { return kEntryBytes * EntryCount(); }
  DWORD OffsetTableBytes() const { return 4 * StringCount(); }

  // Writes the four parts in file order; returns the bytes written.
  DWORD WriteTo(CKzFile& file) const;
  // The whole image as one block, in file order.
  std::vector<uint8_t> ToBytes() const;

  // Entry fields; an index >= N reads as a terminator.
  WORD KeyIndex(DWORD entry) const;
  WORD ValueIndex(DWORD entry) const;
  WORD KeyHash(DWORD entry) const;
  WORD ValueHash(DWORD entry) const;
  DWORD FirstChild(DWORD entry) const;
  bool IsTerminator(DWORD entry) const { return KeyIndex(entry) == 0; }
  // Text i (1 to S - 1), or null for any other index.
  const char* Text(DWORD index) const;
  // The key and value texts of a real entry, or null.
  const char* KeyText(DWORD entry) const;
  const char* ValueText(DWORD entry) const;

 private:
  DxdBinaryImage();
  void SetPointers(uint8_t* header, uint8_t* entries, uint8_t* offsets, uint8_t* pool);

  // One allocation when read from a file; four parts when compiled.
  std::vector<uint8_t> block_;
  std::vector<uint8_t> parts_[4];
  uint8_t* header_ = nullptr;
  uint8_t* entries_ = nullptr;
  uint8_t* offsets_ = nullptr;
  uint8_t* pool_ = nullptr;
  // text -> index while compiling
  std::map<std::string, WORD> stringIndex_;
};

// Compiles description files into one image: the first file creates the
// tree, every further file is loaded into it in order (parse errors throw
// std::invalid_argument as CDxdTree does).
std::unique_ptr<DxdBinaryImage> CompileDescriptionFiles(const std::vector<std::u16string>& files);
// Writes the image to a file (created or replaced); true when every byte of
// the image was written.
bool WriteImageFile(const DxdBinaryImage& image, const std::u16string& path);

}  // namespace Kzpf
