// Version information read from a module file: the resource directory is
// found through the file's dynamic symbol table (the symbol the resource
// compiler exports) and read with pread, so the module is never mapped, its
// constructors never run. Every length in the file is checked against what
// was read before it is followed.
#include "win/version.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "internal/processes.h"
#include "kernel/resources.h"
#include "net/remote.h"
#include "qvplat/machine.h"
#include "qvplat/resources_format.h"
#include "qvplat/text.h"
#include "win/files.h"
#include "win/resources.h"

namespace {

constexpr uint64_t kMostRead = 64u << 20;  // no table or directory of a module is larger
constexpr DWORD kAnsiMark = 0x4E415651u;   // "QVAN": the room for ANSI texts follows
constexpr int kDeepest = 32;

class File {
 public:
  explicit File(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st{};
    if (fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<uint64_t>(st.st_size);
  }
  ~File() {
    if (fd_ >= 0) close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool Open() const { return fd_ >= 0; }
  bool Read(uint64_t offset, uint64_t count, void* out) const {
    if (offset > size_ || count > size_ - offset) return false;
    auto* p = static_cast<char*>(out);
    while (count) {
      ssize_t n = pread(fd_, p, count, static_cast<off_t>(offset));
      if (n <= 0) return false;
      p += n;
      offset += static_cast<uint64_t>(n);
      count -= static_cast<uint64_t>(n);
    }
    return true;
  }
  template <typename T>
  bool ReadVector(uint64_t offset, uint64_t bytes, std::vector<T>* out) const {
    if (bytes > kMostRead) return false;
    out->resize(bytes / sizeof(T) + (bytes % sizeof(T) ? 1 : 0));
    return Read(offset, bytes, out->data());
  }

 private:
  int fd_;
  uint64_t size_ = 0;
};

// The bytes of the module's resource directory (8-byte aligned: uint64_t).
bool ReadDirectory(const File& file, std::vector<uint64_t>* directory, uint64_t* size) {
  Elf64_Ehdr h;
  if (!file.Read(0, sizeof h, &h) || std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0 ||
      h.e_ident[EI_CLASS] != ELFCLASS64 || h.e_ident[EI_DATA] != ELFDATA2LSB || h.e_shentsize != sizeof(Elf64_Shdr))
    return false;
  std::vector<Elf64_Shdr> sections;
  if (!file.ReadVector(h.e_shoff, uint64_t{h.e_shnum} * sizeof(Elf64_Shdr), &sections)) return false;
  for (const Elf64_Shdr& table : sections) {
    if (table.sh_type != SHT_DYNSYM || table.sh_link >= sections.size()) continue;
    const Elf64_Shdr& strings = sections[table.sh_link];
    std::vector<Elf64_Sym> symbols;
    std::vector<char> names;
    if (!file.ReadVector(table.sh_offset, table.sh_size - table.sh_size % sizeof(Elf64_Sym), &symbols) ||
        !file.ReadVector(strings.sh_offset, strings.sh_size, &names))
      return false;
    const std::string_view wanted = qvplat::res::kDirectorySymbol;
    for (const Elf64_Sym& s : symbols) {
      if (s.st_name >= names.size() || s.st_shndx == SHN_UNDEF || s.st_shndx >= sections.size()) continue;
      std::string_view name(names.data() + s.st_name, strnlen(names.data() + s.st_name, names.size() - s.st_name));
      if (name != wanted) continue;
      const Elf64_Shdr& holder = sections[s.st_shndx];
      if (holder.sh_type == SHT_NOBITS || s.st_value < holder.sh_addr || s.st_value - holder.sh_addr > holder.sh_size ||
          s.st_size > holder.sh_size - (s.st_value - holder.sh_addr))
        return false;
      *size = s.st_size;
      return file.ReadVector(holder.sh_offset + (s.st_value - holder.sh_addr), s.st_size, directory);
    }
  }
  return false;
}

// One node of a version block: WORD length, WORD value length, WORD type,
// the NUL-terminated UTF-16 key, padding to 4, the value, padding to 4, the
// children.
struct Node {
  size_t start = 0, end = 0;
  std::u16string_view key;
  size_t value = 0, valueBytes = 0;
  WORD valueLength = 0;
  bool text = false;
  size_t children = 0;
};

size_t Aligned(size_t at) { return (at + 3) & ~size_t{3}; }
WORD Word(const uint8_t* p, size_t at) { return static_cast<WORD>(p[at] | p[at + 1] << 8); }

// The node at `at`, which must end by `limit`.
bool ReadNode(const uint8_t* p, size_t at, size_t limit, Node* n) {
  if (at > limit || limit - at < 6) return false;
  WORD length = Word(p, at);
  if (length < 6 || length > limit - at) return false;
  n->start = at;
  n->end = at + length;
  n->valueLength = Word(p, at + 2);
  WORD type = Word(p, at + 4);
  if (type > 1) return false;
  n->text = type == 1;
  size_t key = at + 6, k = key;
  while (k + 2 <= n->end && Word(p, k) != 0) k += 2;
  if (k + 2 > n->end) return false;
  n->key = {reinterpret_cast<const char16_t*>(p + key), (k - key) / 2};
  n->value = std::min(Aligned(k + 2), n->end);
  n->valueBytes = n->text ? size_t{n->valueLength} * 2 : n->valueLength;
  if (n->valueBytes > n->end - n->value) return false;
  if (n->text && n->valueBytes) {
    // A text is read up to its NUL: that NUL must lie inside the node.
    size_t v = n->value;
    while (v + 2 <= n->end && Word(p, v) != 0) v += 2;
    if (v + 2 > n->end) return false;
  }
  n->children = std::min(Aligned(n->value + n->valueBytes), n->end);
  return true;
}

bool SoundTree(const uint8_t* p, const Node& n, int depth) {
  if (depth > kDeepest) return false;
  for (size_t at = n.children; at < n.end;) {
    Node child;
    if (!ReadNode(p, at, n.end, &child) || !SoundTree(p, child, depth + 1)) return false;
    at = Aligned(child.end);
  }
  return true;
}

// The block's root, checked whole: every node inside its parent, the root's
// value a VS_FIXEDFILEINFO.
bool SoundBlock(const uint8_t* p, size_t size, Node* root) {
  if (!ReadNode(p, 0, size, root) || root->key != u"VS_VERSION_INFO" || root->text) return false;
  if (root->valueBytes) {
    VS_FIXEDFILEINFO fixed;
    if (root->valueBytes < sizeof fixed) return false;
    std::memcpy(&fixed, p + root->value, sizeof fixed);
    if (fixed.dwSignature != VS_FFI_SIGNATURE) return false;
  }
  return SoundTree(p, *root, 0);
}

// The whole of GetFileVersionInfo*: the block (its bytes, as the root's
// length counts them) and the room after it for ANSI texts.
size_t AnsiRoom(size_t blockSize) { return Aligned(blockSize) + 4; }
size_t FullSize(size_t blockSize) { return AnsiRoom(blockSize) + (blockSize / 2 + 1) * 3; }

// The file's version block; 0 with the last error set when it has none.
bool ReadBlock(LPCWSTR fileName, std::vector<uint8_t>* block) {
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // A file of another computer is read through its share into a copy here.
  WCHAR copy[MAX_PATH] = {};
  if (qvplat::net::IsRemoteFilePath(fileName)) {
    WCHAR folder[MAX_PATH] = {};
    if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, u"ver", 0, copy)) return false;
    if (!CopyFileW(fileName, copy, FALSE)) {
      const DWORD e = GetLastError();
      DeleteFileW(copy);
      SetLastError(e);
      return false;
    }
    fileName = copy;
  }
  bool ok = true;
  std::string host = qvplat::ToHostPath(fileName, &ok);
  // A program file that names a built program carries that program's version.
  if (ok)
    if (std::string program = qvplat::ProgramNamedBy(host); !program.empty()) host = program;
  std::string data;
  DWORD error = 0;
  const bool read = ok && qvplat::res::ReadFileResource(host, RT_VERSION, MAKEINTRESOURCEW(1), &data, &error);
  if (*copy) DeleteFileW(copy);
  if (!ok) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  if (!read) {
    SetLastError(error);
    return false;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  Node root;
  if (!SoundBlock(bytes, data.size(), &root)) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  block->assign(bytes, bytes + root.end);
  return true;
}

}  // namespace

namespace qvplat::res {

bool ReadFileResource(const std::string& host, LPCWSTR type, LPCWSTR name, std::string* out, DWORD* error) {
  File file(host);
  std::vector<uint64_t> directory;
  uint64_t directorySize = 0;
  if (!file.Open() || !ReadDirectory(file, &directory, &directorySize)) {
    *error = file.Open() ? ERROR_RESOURCE_DATA_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    return false;
  }
  const uint8_t* data = nullptr;
  DWORD size = 0;
  if (!FindInDirectory(reinterpret_cast<const uint8_t*>(directory.data()), directorySize, type, name, &data, &size,
                       error))
    return false;
  out->assign(reinterpret_cast<const char*>(data), size);
  return true;
}

}  // namespace qvplat::res

namespace {

bool WideName(LPCSTR name, std::u16string* out) {
  if (!name) return false;
  *out = qvplat::FromAnsi(name);
  return true;
}

// The node a path names ("\StringFileInfo\040904b0\FileVersion"; "\" or ""
// the root). The block is checked again: it is the caller's memory.
bool Find(const uint8_t* p, std::u16string_view path, Node* found) {
  WORD length = Word(p, 0);
  if (!ReadNode(p, 0, length, found)) return false;
  size_t at = 0;
  while (at < path.size()) {
    while (at < path.size() && path[at] == u'\\') ++at;
    if (at == path.size()) break;
    size_t stop = path.find(u'\\', at);
    if (stop == std::u16string_view::npos) stop = path.size();
    std::u16string_view part = path.substr(at, stop - at);
    at = stop;
    Node parent = *found;
    bool matched = false;
    for (size_t c = parent.children; c < parent.end && !matched;) {
      if (!ReadNode(p, c, parent.end, found)) return false;
      matched = qvplat::EqualNoCase(found->key, part);
      c = Aligned(found->end);
    }
    if (!matched) return false;
  }
  return true;
}

}  // namespace

extern "C" {

DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) {
  if (handle) *handle = 0;
  std::vector<uint8_t> block;
  if (!ReadBlock(fileName, &block)) return 0;
  return static_cast<DWORD>(FullSize(block.size()));
}

DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle) {
  std::u16string wide;
  if (!WideName(fileName, &wide)) {
    if (handle) *handle = 0;
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return GetFileVersionInfoSizeW(wide.c_str(), handle);
}

BOOL WINAPI GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD length, LPVOID data) {
  std::vector<uint8_t> block;
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!ReadBlock(fileName, &block)) return FALSE;
  if (length < block.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* out = static_cast<uint8_t*>(data);
  std::memcpy(out, block.data(), block.size());
  if (length >= FullSize(block.size())) {
    std::memset(out + block.size(), 0, FullSize(block.size()) - block.size());
    std::memcpy(out + AnsiRoom(block.size()) - 4, &kAnsiMark, 4);
  }
  return TRUE;
}

BOOL WINAPI GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD length, LPVOID data) {
  std::u16string wide;
  if (!WideName(fileName, &wide)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return GetFileVersionInfoW(wide.c_str(), handle, length, data);
}

BOOL WINAPI VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length) {
  if (!block || !subBlock || !buffer || !length) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* p = static_cast<const uint8_t*>(block);
  Node n;
  if (!Find(p, subBlock, &n) || (n.start == 0 && n.valueBytes == 0)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  *buffer = const_cast<uint8_t*>(p + n.value);
  *length = n.text ? n.valueLength : static_cast<UINT>(n.valueBytes);
  return TRUE;
}

BOOL WINAPI VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length) {
  std::u16string wide;
  if (!block || !WideName(subBlock, &wide) || !buffer || !length) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* p = static_cast<const uint8_t*>(block);
  Node n;
  if (!Find(p, wide, &n) || (n.start == 0 && n.valueBytes == 0)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  if (!n.text) {
    *buffer = const_cast<uint8_t*>(p + n.value);
    *length = static_cast<UINT>(n.valueBytes);
    return TRUE;
  }
  // A text is handed out in ANSI from the room after the block, at a place
  // of its own: each UTF-16 code unit of the block has three bytes there.
  size_t blockSize = Word(p, 0);
  DWORD mark;
  std::memcpy(&mark, p + AnsiRoom(blockSize) - 4, 4);
  if (mark != kAnsiMark) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::u16string text;
  for (size_t at = n.value; at + 2 <= n.end && Word(p, at) != 0; at += 2) text.push_back(Word(p, at));
  std::string ansi = qvplat::ToAnsi(text);
  char* out = reinterpret_cast<char*>(const_cast<uint8_t*>(p)) + AnsiRoom(blockSize) + n.value / 2 * 3;
  ansi.resize(std::min(ansi.size(), text.size() * 3));
  std::memcpy(out, ansi.c_str(), ansi.size() + 1);
  *buffer = out;
  *length = static_cast<UINT>(ansi.size() + 1);
  return TRUE;
}

}  // extern "C"
