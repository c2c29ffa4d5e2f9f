/*
 * Turns a parsed description tree into one flat block of header, entries, string offsets and
 * texts, and takes such blocks back from bytes or files. Compiling measures everything first, then
 * fills the string table, the entry table and the header, in that order, because entries refer to
 * strings by number. A block from outside must pass IsSoundImage before its pointers are set; the
 * accessors rely on that and check only their index. Compiled images own four separate buffers and
 * loaded ones a single block, but both are read through the same four pointers. Input that cannot
 * be used becomes the empty image, which has a header and no tables.
 */
#include "DxdImage.h"

#include <cstring>
#include <deque>
#include <new>
#include <stdexcept>

#include "DxdTree.h"
#include "KzFile.h"

namespace Kzpf {

namespace {

using L = DxdHeaderLayout;

// The load and store helpers work byte by byte, so neither the alignment of p nor the byte order
// of the machine matters: bytes 2C 00 read as 44.
uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void Store16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Store32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Entry field offsets.
constexpr size_t kKey = 0;
constexpr size_t kValue = 2;
constexpr size_t kKeyHash = 4;
constexpr size_t kValueHash = 6;
constexpr size_t kFirstChild = 8;

// ---- Compiling -------------------------------------------------------------

uint64_t CountEntries(const CParseNode* list) {
  uint64_t count = 1;  // the terminator
  for (const CParseNode* node = list; node != nullptr; node = node->GetNext()) {
    if (node->IsPlaceholder()) continue;
    ++count;
    if (node->GetFirstChild() != nullptr) count += CountEntries(node->GetFirstChild());
  }
  return count;
}

// The map removes duplicates and sorts in one go. The 0 is only provisional: final numbers can be
// given once all texts are known.
void CollectStrings(const CParseNode* list, std::map<std::string, WORD>* index) {
  for (const CParseNode* node = list; node != nullptr; node = node->GetNext()) {
    if (node->IsPlaceholder()) continue;
    index->emplace(node->GetKey(), 0);
    index->emplace(node->GetValue(), 0);
    if (node->GetFirstChild() != nullptr) CollectStrings(node->GetFirstChild(), index);
  }
}

// ---- Checking an image from outside ----------------------------------------

// The checks that every image from a file or a cache must pass. Beyond the
// header's own consistency, every index, offset and list is checked so that
// no lookup or replay can leave the block or run without end: texts lie
// inside the pool and end there, string indices and hashes fit their texts,
// and the lists are laid out exactly as the compiler lays them out (breadth
// first, each once, child lists after their owners), which also rules out
// cycles and bounds the nesting.
bool IsSoundImage(const uint8_t* data, size_t size) {
  if (size < DxdBinaryImage::kHeaderBytes) return false;
  // The fields are widened to 64 bits so that the sums and products below cannot wrap; 12 * n
  // alone can exceed 32 bits.
  const uint64_t headerSize = Load16(data + L::kHeaderSize);
  const uint64_t total = Load32(data + L::kTotalSize);
  const uint64_t n = Load32(data + L::kEntryCount);
  const uint64_t s = Load16(data + L::kStringCount);
  const uint64_t p = Load32(data + L::kPoolSize);
  const uint64_t entryOffset = Load32(data + L::kEntryOffset);
  const uint64_t offsetsOffset = Load32(data + L::kOffsetsOffset);
  const uint64_t poolOffset = Load32(data + L::kPoolOffset);

  if (entryOffset > size || offsetsOffset > size || poolOffset > size) return false;
  // These equalities chain the parts without gaps. With n = 3, s = 3 and p = 10 the offsets must
  // be 44, 80 and 92 and the total 102, given a 44-byte header.
  if (headerSize < DxdBinaryImage::kHeaderBytes || entryOffset != headerSize) return false;
  if (offsetsOffset != DxdBinaryImage::kEntryBytes * n + entryOffset) return false;
  if (poolOffset != 4 * s + offsetsOffset) return false;
  if (total != poolOffset + p || size != total) return false;
  if (n < 2 || s < 1) return false;  // entry 0 and the top-level terminator; slot 0

  const uint8_t* entries = data + entryOffset;
  const uint8_t* offsets = data + offsetsOffset;
  const uint8_t* pool = data + poolOffset;
  if (Load32(entries + kFirstChild) != n || Load16(offsets) != s) return false;

  // Texts: inside the pool, ended by a NUL inside it.
  std::vector<uint16_t> hashes(s, 0);
  std::vector<bool> emptyText(s, true);
  // A NUL as the pool's last byte means that every text starting inside the pool also ends there,
  // so DxdHash below can run to the NUL without a limit of its own.
  if (s > 1 && (p == 0 || pool[p - 1] != 0)) return false;
  for (uint64_t i = 1; i < s; ++i) {
    uint64_t offset = Load32(offsets + 4 * i);
    if (offset >= p) return false;
    const char* text = reinterpret_cast<const char*>(pool + offset);
    hashes[i] = DxdHash(text);
    emptyText[i] = text[0] == '\0';
  }

  // Lists, in the order the compiler writes them.
  struct Pending {
    uint64_t start;
    int depth;
  };
  std::deque<Pending> queue{{1, 0}};
  uint64_t expected = 1;
  while (!queue.empty()) {
    Pending list = queue.front();
    queue.pop_front();
    // Each list must start right where the one before it ended. If the top-level list fills
    // entries 1 to 3, the first child list must start at 4; a link back to 1 fails here, so no
    // entry is visited twice.
    if (list.start != expected) return false;
    uint64_t i = list.start;
    for (;; ++i) {
      if (i >= n) return false;  // no terminator before the end
      const uint8_t* e = entries + DxdBinaryImage::kEntryBytes * i;
      uint16_t key = Load16(e + kKey);
      if (key == 0) {
        for (size_t k = 0; k < DxdBinaryImage::kEntryBytes; ++k) {
          if (e[k] != 0) return false;  // a terminator is 12 zero bytes
        }
        break;
      }
      uint16_t value = Load16(e + kValue);
      // Index 0 stands for no text, so a real entry needs both indices between 1 and s - 1. An
      // empty key is refused, while an empty value is allowed.
      if (key >= s || value == 0 || value >= s || emptyText[key]) return false;
      if (Load16(e + kKeyHash) != hashes[key] || Load16(e + kValueHash) != hashes[value]) return false;
      uint32_t child = Load32(e + kFirstChild);
      if (child != 0) {
        // The top-level list has depth 0, so a list may lie at most kMaxBlockDepth levels below
        // it.
        if (list.depth + 1 > CDxdTree::kMaxBlockDepth) return false;
        queue.push_back({child, list.depth + 1});
      }
    }
    expected = i + 1;
  }
  // Entries left over after the last list belong to no list, so the walk must end exactly at n.
  return expected == n;
}

}  // namespace

// The result is kept modulo 65536: "AB" gives 65 * 137 + 66 = 8971. The signed cast fixes the
// result for bytes above 127 whether or not the compiler's char is signed: a lone byte 0xC3 counts
// as -61 and gives 65475. Null hashes to 0, like the empty text.
uint16_t DxdHash(const char* text) {
  uint16_t h = 0;
  if (text == nullptr) return h;
  for (const char* c = text; *c; ++c) h = static_cast<uint16_t>(h * 137 + static_cast<int8_t>(*c));
  return h;
}

// ---- DxdBinaryImage ----------------------------------------------------------

DxdBinaryImage::DxdBinaryImage() = default;

// The pointers refer to buffers that this same object owns, so those buffers must not be resized
// or replaced after this call.
void DxdBinaryImage::SetPointers(uint8_t* header, uint8_t* entries, uint8_t* offsets, uint8_t* pool) {
  header_ = header;
  entries_ = entries;
  offsets_ = offsets;
  pool_ = pool;
}

// The null entry pointer is what marks an image as empty: IsEmpty, the counts and the writers all
// test it.
std::unique_ptr<DxdBinaryImage> DxdBinaryImage::Empty() {
  std::unique_ptr<DxdBinaryImage> image(new DxdBinaryImage);
  image->parts_[0].assign(kHeaderBytes, 0);
  uint8_t* h = image->parts_[0].data();
  Store32(h + L::kFingerprint, kRejectedFingerprint);
  Store32(h + L::kTotalSize, kHeaderBytes);
  image->SetPointers(h, nullptr, nullptr, nullptr);
  return image;
}

std::unique_ptr<DxdBinaryImage> DxdBinaryImage::Compile(const CDxdTree& tree) {
  CParseNode* root = nullptr;
  tree.GetRoot(&root);
  return Compile(root);
}

// A null root compiles as well: n is then 2, for entry 0 and the terminator of an empty top-level
// list.
std::unique_ptr<DxdBinaryImage> DxdBinaryImage::Compile(const CParseNode* root) {
  std::unique_ptr<DxdBinaryImage> image(new DxdBinaryImage);
  const uint64_t n = CountEntries(root) + 1;

  CollectStrings(root, &image->stringIndex_);
  // The limit keeps s, which also counts slot 0, at 65535 or less, so the string count and every
  // index fit 16 bits.
  if (image->stringIndex_.size() > kMaxTexts) {
    throw std::invalid_argument("the description holds more than " + std::to_string(kMaxTexts) +
                                " distinct texts");
  }
  const uint64_t s = image->stringIndex_.size() + 1;
  uint64_t p = 0;
  for (const auto& [text, index] : image->stringIndex_) p += text.size() + 1;
  const uint64_t offsetsOffset = kHeaderBytes + kEntryBytes * n;
  const uint64_t poolOffset = offsetsOffset + 4 * s;
  const uint64_t total = poolOffset + p;
  // Checked before the tables are allocated and before any size or offset is narrowed to 32 bits.
  if (total > 0xFFFFFFFFull) throw std::invalid_argument("the description is too large to compile");

  auto& header = image->parts_[0];
  auto& entries = image->parts_[1];
  auto& offsets = image->parts_[2];
  auto& pool = image->parts_[3];
  header.assign(kHeaderBytes, 0);
  entries.assign(kEntryBytes * n, 0);
  offsets.assign(4 * s, 0);
  pool.reserve(p);

  // The string table, in ascending byte order.
  Store32(offsets.data(), static_cast<uint32_t>(s));
  WORD next = 1;
  // Each text's offset is the pool size before it is appended. For "*A" and "x" the indices are 1
  // and 2, the offsets 0 and 3, and the pool ends at 5 bytes.
  for (auto& [text, index] : image->stringIndex_) {
    index = next;
    Store32(offsets.data() + 4 * next, static_cast<uint32_t>(pool.size()));
    pool.insert(pool.end(), text.begin(), text.end());
    pool.push_back(0);
    ++next;
  }

  // The entry table, breadth first.
  std::deque<std::pair<uint64_t, const CParseNode*>> queue{{0, root}};
  uint64_t write = 1;
  while (!queue.empty()) {
    auto [owner, list] = queue.front();
    queue.pop_front();
    // A list's position is known only when its turn comes, so it is entered into the owner now.
    // With A (child C) and B at the top, A, B and a terminator take entries 1 to 3, C gets 4, and
    // A's first child becomes 4.
    Store32(entries.data() + kEntryBytes * owner + kFirstChild, static_cast<uint32_t>(write));
    for (const CParseNode* node = list; node != nullptr; node = node->GetNext()) {
      // CountEntries and CollectStrings skip the same nodes. Were one of the three to differ, the
      // table size would be wrong or at() would find no index.
      if (node->IsPlaceholder()) continue;
      uint8_t* e = entries.data() + kEntryBytes * write;
      Store16(e + kKey, image->stringIndex_.at(node->GetKey()));
      Store16(e + kValue, image->stringIndex_.at(node->GetValue()));
      Store16(e + kKeyHash, DxdHash(node->GetKey().c_str()));
      Store16(e + kValueHash, DxdHash(node->GetValue().c_str()));
      // A node without children is not queued and keeps 0 in its first-child field, which readers
      // take as no list.
      if (node->GetFirstChild() != nullptr) queue.emplace_back(write, node->GetFirstChild());
      ++write;
    }
    ++write;  // the terminator, already zero
  }
  // The first round of the loop put 1 here, as for any owner. It is replaced by the entry count,
  // which write has now reached, and which IsSoundImage expects in entry 0.
  Store32(entries.data() + kFirstChild, static_cast<uint32_t>(write));

  // Marker and fingerprint are not stored here and stay 0 from the assign above.
  uint8_t* h = header.data();
  Store32(h + L::kMagic, kMagicCompiled);
  Store16(h + L::kVersion, kFormatVersion);
  Store16(h + L::kHeaderSize, kHeaderBytes);
  Store32(h + L::kTotalSize, static_cast<uint32_t>(total));
  Store32(h + L::kEntryCount, static_cast<uint32_t>(n));
  Store16(h + L::kStringCount, static_cast<uint16_t>(s));
  Store32(h + L::kPoolSize, static_cast<uint32_t>(p));
  Store32(h + L::kEntryOffset, kHeaderBytes);
  Store32(h + L::kOffsetsOffset, static_cast<uint32_t>(offsetsOffset));
  Store32(h + L::kPoolOffset, static_cast<uint32_t>(poolOffset));
  image->SetPointers(h, entries.data(), offsets.data(), pool.data());
  return image;
}

std::unique_ptr<DxdBinaryImage> DxdBinaryImage::FromBytes(std::vector<uint8_t> bytes) {
  if (bytes.size() <= kHeaderBytes || !IsSoundImage(bytes.data(), bytes.size())) return Empty();
  std::unique_ptr<DxdBinaryImage> image(new DxdBinaryImage);
  image->block_ = std::move(bytes);
  // The addresses are taken after the move, from the block that the image now owns. The tables are
  // found through the header's offsets because a loaded header may be longer than 44 bytes.
  uint8_t* b = image->block_.data();
  image->SetPointers(b, b + Load32(b + L::kEntryOffset), b + Load32(b + L::kOffsetsOffset),
                     b + Load32(b + L::kPoolOffset));
  return image;
}

std::unique_ptr<DxdBinaryImage> DxdBinaryImage::ReadFromFile(const WCHAR* path) {
  // The size of the file opened, not of a directory search before: one
  // question fewer, and the size read is that of the file read.
  CKzFile file;
  if (!file.Open(path, CKzFile::kRead)) return Empty();
  const DWORD size = file.GetSize();
  if (size <= kHeaderBytes || size == 0xFFFFFFFF) return Empty();
  std::vector<uint8_t> block;
  try {
    // A size that cannot be allocated counts as an unreadable file, so the caller gets the empty
    // image and not an exception.
    block.resize(size);
  } catch (const std::bad_alloc&) {
    return Empty();
  }
  DWORD done = 0;
  // A read may deliver less than asked, so reading goes on from where it stopped. A read of 0
  // bytes ends the loop, and the short block is then turned down.
  while (done < size) {
    DWORD got = file.Read(block.data() + done, size - done);
    if (got == 0) break;
    done += got;
  }
  if (done < size) return Empty();
  return FromBytes(std::move(block));
}

DWORD DxdBinaryImage::Magic() const { return Load32(header_ + L::kMagic); }
DWORD DxdBinaryImage::Fingerprint() const { return Load32(header_ + L::kFingerprint); }
DWORD DxdBinaryImage::TotalSize() const { return Load32(header_ + L::kTotalSize); }
// Without an entry table the counts are 0. The entry and text accessors compare their index with
// these counts first, so on an empty image they return before touching a null table.
DWORD DxdBinaryImage::EntryCount() const { return entries_ ? Load32(header_ + L::kEntryCount) : 0; }
DWORD DxdBinaryImage::StringCount() const { return entries_ ? Load16(header_ + L::kStringCount) : 0; }
DWORD DxdBinaryImage::PoolSize() const { return entries_ ? Load32(header_ + L::kPoolSize) : 0; }
// This and SetFingerprint change the header in place, so a later WriteTo or ToBytes carries the
// new value. IsSoundImage looks at neither field; telling the kinds of image apart is left to the
// caller.
void DxdBinaryImage::SetMagic(DWORD magic) { Store32(header_ + L::kMagic, magic); }
void DxdBinaryImage::SetFingerprint(DWORD fingerprint) { Store32(header_ + L::kFingerprint, fingerprint); }

// The entry offset equals the header size, which may exceed 44 in a loaded image. Writing that
// many bytes keeps the stored offsets true in the copy.
DWORD DxdBinaryImage::HeaderBytes() const { return entries_ ? Load32(header_ + L::kEntryOffset) : kHeaderBytes; }

// A short write is not reported by itself; it shows as a sum below TotalSize, which is what
// WriteImageFile compares.
DWORD DxdBinaryImage::WriteTo(CKzFile& file) const {
  DWORD written = file.Write(header_, HeaderBytes());
  if (entries_ != nullptr) {
    written += file.Write(entries_, EntryTableBytes());
    written += file.Write(offsets_, OffsetTableBytes());
    if (PoolSize() > 0) written += file.Write(pool_, PoolSize());
  }
  return written;
}

// An empty image gives its 44 header bytes alone, and FromBytes turns those back into the empty
// image.
std::vector<uint8_t> DxdBinaryImage::ToBytes() const {
  std::vector<uint8_t> out(header_, header_ + HeaderBytes());
  if (entries_ != nullptr) {
    out.insert(out.end(), entries_, entries_ + EntryTableBytes());
    out.insert(out.end(), offsets_, offsets_ + OffsetTableBytes());
    out.insert(out.end(), pool_, pool_ + PoolSize());
  }
  return out;
}

WORD DxdBinaryImage::KeyIndex(DWORD entry) const {
  return entry < EntryCount() ? Load16(entries_ + kEntryBytes * entry + kKey) : 0;
}
WORD DxdBinaryImage::ValueIndex(DWORD entry) const {
  return entry < EntryCount() ? Load16(entries_ + kEntryBytes * entry + kValue) : 0;
}
WORD DxdBinaryImage::KeyHash(DWORD entry) const {
  return entry < EntryCount() ? Load16(entries_ + kEntryBytes * entry + kKeyHash) : 0;
}
WORD DxdBinaryImage::ValueHash(DWORD entry) const {
  return entry < EntryCount() ? Load16(entries_ + kEntryBytes * entry + kValueHash) : 0;
}
DWORD DxdBinaryImage::FirstChild(DWORD entry) const {
  // Entry 0 holds the entry count there, not a list.
  return entry != 0 && entry < EntryCount() ? Load32(entries_ + kEntryBytes * entry + kFirstChild) : 0;
}

const char* DxdBinaryImage::Text(DWORD index) const {
  // Slot 0 holds the string count, not a pool offset, so it must not be followed.
  if (index == 0 || index >= StringCount()) return nullptr;
  return reinterpret_cast<const char*>(pool_ + Load32(offsets_ + 4 * index));
}

const char* DxdBinaryImage::KeyText(DWORD entry) const { return IsTerminator(entry) ? nullptr : Text(KeyIndex(entry)); }
const char* DxdBinaryImage::ValueText(DWORD entry) const {
  return IsTerminator(entry) ? nullptr : Text(ValueIndex(entry));
}

// ---- Compiling files -------------------------------------------------------

std::unique_ptr<DxdBinaryImage> CompileDescriptionFiles(const std::vector<std::u16string>& files) {
  CDxdTree tree(files.empty() ? std::u16string() : files.front());
  // Entry numbers follow the order of nodes in the tree, so the files must come in their merge
  // order for the numbering to stay the same.
  for (size_t i = 1; i < files.size(); ++i) tree.LoadFile(files[i]);
  return DxdBinaryImage::Compile(tree);
}

bool WriteImageFile(const DxdBinaryImage& image, const std::u16string& path) {
  CKzFile file;
  if (!file.Open(path.c_str(), CKzFile::kWrite)) return false;
  return image.WriteTo(file) == image.TotalSize();
}

}  // namespace Kzpf
