// LZ32 over libmspack's SZDD decompressor. A file opened for reading stays
// open; LZCopy streams it, expanded when compressed, into the handle made
// with OF_CREATE, so that no file is ever held whole in memory for a copy.
// LZRead and LZSeek read a file's expanded contents, taken into memory the
// first time they are asked for.
#include <mspack.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qvplat/compressed.h"
#include "qvplat/text.h"
#include "win/files.h"
#include "win/lzexpand.h"

namespace qvplat {
namespace {

// Files that pass this signature test are expanded; others are copied and read as they are. Of the
// header's 14 bytes, this file reads the signature in 0 to 7, a mode byte at 8, the missing
// character at 9 and the stated length at 10 to 13.
constexpr char kSignature[8] = {'S', 'Z', 'D', 'D', '\x88', '\xF0', '\x27', '\x33'};
constexpr uint64_t kHeaderBytes = 14;

// The most an SZDD stream of `size` bytes (header included) can expand to:
// a control byte and eight references of two bytes each give at most 8 x 18
// bytes. A stated length beyond it cannot be in the file.
uint64_t MostExpanded(uint64_t size) {
  // A file that is only a header can state no length but 0. Past the header each begun group of 17
  // bytes counts in full: 31 bytes give (17 + 16) / 17 = 1 group and 144 bytes, 32 bytes give 2
  // groups and 288.
  if (size <= kHeaderBytes) return 0;
  return (size - kHeaderBytes + 16) / 17 * 144;
}

// What libmspack reads from and writes to: the "file name" it is handed is
// the address of one of these, owned by the caller.
struct Stream {
  virtual ~Stream() = default;
  virtual int Read(void*, int) { return -1; }
  virtual int Write(const void*, int) { return -1; }
  virtual int Seek(off_t, int) { return -1; }
  virtual off_t Tell() { return -1; }
};

struct BytesIn : Stream {
  explicit BytesIn(const std::vector<char>& b) : bytes(b) {}
  int Read(void* out, int n) override {
    if (n < 0) return -1;
    // Clamping `pos` to the size keeps the unsigned subtraction from wrapping; at the end the
    // count is 0, which reads as end of file.
    const size_t count = std::min(static_cast<size_t>(n), bytes.size() - std::min(pos, bytes.size()));
    if (count) std::memcpy(out, bytes.data() + pos, count);
    pos += count;
    return static_cast<int>(count);
  }
  int Seek(off_t offset, int mode) override {
    const off_t base = mode == MSPACK_SYS_SEEK_START ? 0
                       : mode == MSPACK_SYS_SEEK_CUR ? static_cast<off_t>(pos)
                                                     : static_cast<off_t>(bytes.size());
    const off_t to = base + offset;
    // The position just past the last byte is allowed. A refused seek leaves `pos` where it was.
    if (to < 0 || to > static_cast<off_t>(bytes.size())) return -1;
    pos = static_cast<size_t>(to);
    return 0;
  }
  off_t Tell() override { return static_cast<off_t>(pos); }
  // A reference, so the vector must outlive this object and must not change while it is being
  // read.
  const std::vector<char>& bytes;
  size_t pos = 0;
};

// Borrows the handle without closing it. Reads and seeks move the handle's own file pointer, so
// two of these on one handle would disturb each other; LzFile's `lock` keeps them apart.
struct HandleIn : Stream {
  explicit HandleIn(HANDLE h) : file(h) {}
  int Read(void* out, int n) override {
    DWORD got = 0;
    if (n < 0 || !ReadFile(file, out, static_cast<DWORD>(n), &got, nullptr)) return -1;
    return static_cast<int>(got);
  }
  int Seek(off_t offset, int mode) override {
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    const DWORD how = mode == MSPACK_SYS_SEEK_START ? FILE_BEGIN : mode == MSPACK_SYS_SEEK_CUR ? FILE_CURRENT : FILE_END;
    return SetFilePointerEx(file, distance, nullptr, how) ? 0 : -1;
  }
  off_t Tell() override {
    LARGE_INTEGER at{};
    return SetFilePointerEx(file, LARGE_INTEGER{}, &at, FILE_CURRENT) ? static_cast<off_t>(at.QuadPart) : -1;
  }
  HANDLE file;
};

// The expanded bytes handed on as they come, never more than the header
// stated.
struct Sink : Stream {
  Sink(const std::function<bool(const char*, size_t)>& p, uint64_t most) : put(p), limit(most) {}
  int Write(const void* in, int n) override {
    // Tested before anything is passed on, so `put` never sees a byte past the stated length.
    if (n < 0 || written + static_cast<uint64_t>(n) > limit) return -1;
    // `failed` tells a refusal by the receiver from damaged input, since libmspack is given -1 in
    // both cases.
    if (n && !put(static_cast<const char*>(in), static_cast<size_t>(n))) {
      failed = true;
      return -1;
    }
    written += static_cast<uint64_t>(n);
    return n;
  }
  const std::function<bool(const char*, size_t)>& put;
  uint64_t limit, written = 0;
  bool failed = false;
};

Stream* Of(mspack_file* f) { return reinterpret_cast<Stream*>(f); }
mspack_file* SysOpen(mspack_system*, const char* name, int) {
  // Nothing is opened: the "name" is already the stream's address and comes back as the file,
  // which Of() turns into a Stream again.
  return reinterpret_cast<mspack_file*>(const_cast<char*>(name));
}
// The caller owns the stream, so closing has nothing to release.
void SysClose(mspack_file*) {}
int SysRead(mspack_file* f, void* out, int n) { return Of(f)->Read(out, n); }
int SysWrite(mspack_file* f, void* in, int n) { return Of(f)->Write(in, n); }
int SysSeek(mspack_file* f, off_t offset, int mode) { return Of(f)->Seek(offset, mode); }
off_t SysTell(mspack_file* f) { return Of(f)->Tell(); }
void SysMessage(mspack_file*, const char*, ...) {}
void* SysAlloc(mspack_system*, size_t bytes) { return std::malloc(bytes); }
void SysFree(void* p) { std::free(p); }
// libmspack passes the source first, memmove takes the destination first, hence the swap.
void SysCopy(void* src, void* dst, size_t bytes) { std::memmove(dst, src, bytes); }

// The entries are positional and must keep the order of mspack_system's members. The table holds
// no state of its own, so all expansions share it.
mspack_system g_streams = {SysOpen, SysClose, SysRead, SysWrite, SysSeek, SysTell,
                           SysMessage, SysAlloc, SysFree, SysCopy, nullptr};

// kNotWritten means that `put` refused bytes. Every other failure, such as a failed read or a
// decompressor that could not be made, counts as kDamaged.
enum class Expanded { kOk, kDamaged, kNotWritten };

// The SZDD stream `in`, `size` bytes in all, expanded into `put`; `sized`
// is told the stated length before the first byte comes.
Expanded Expand(Stream& in, uint64_t size, const std::function<bool(const char*, size_t)>& put, char* missingChar,
                const std::function<void(uint64_t)>& sized = nullptr) {
  msszdd_decompressor* d = mspack_create_szdd_decompressor(&g_streams);
  if (!d) return Expanded::kDamaged;
  Expanded result = Expanded::kDamaged;
  if (msszddd_header* header = d->open(d, reinterpret_cast<const char*>(&in))) {
    // Set as soon as the header opens, so the caller may get the character even when the expansion
    // then fails.
    if (missingChar) *missingChar = header->missing_char;
    // A negative length becomes the largest value, which the bound on the next line then refuses.
    const uint64_t length = header->length < 0 ? UINT64_MAX : static_cast<uint64_t>(header->length);
    if (header->format == MSSZDD_FMT_NORMAL && length <= MostExpanded(size)) {
      // Called only after the bound has held, so a receiver can reserve this much memory without
      // trusting the header blindly.
      if (sized) sized(length);
      Sink out(put, length);
      // The address of `out` is taken as a Stream's in SysOpen, so Stream must stay the first base
      // of Sink.
      const int error = d->extract(d, header, reinterpret_cast<const char*>(&out));
      // `failed` is looked at first, because a refused write also ends the extraction early.
      // Output shorter than stated is damage even if libmspack reports success.
      result = out.failed ? Expanded::kNotWritten
               : error == MSPACK_ERR_OK && out.written == length ? Expanded::kOk
                                                                 : Expanded::kDamaged;
    }
    d->close(d, header);
  }
  mspack_destroy_szdd_decompressor(d);
  return result;
}

// ---- LZ handles ------------------------------------------------------------------------
struct LzFile {
  // Runs when the last shared_ptr goes, so the early error returns in Open need no closing of
  // their own.
  ~LzFile() {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  bool write = false;
  HANDLE file = INVALID_HANDLE_VALUE;  // the destination's, or the source's kept open
  bool compressed = false;
  uint64_t size = 0;       // a source's bytes on disk
  bool loaded = false;     // `data` holds the expanded contents
  std::vector<char> data;  // for LZRead and LZSeek
  // Offset into `data`, used by LZRead and LZSeek alone; LZCopy neither uses nor moves it.
  size_t pos = 0;
  std::mutex lock;         // one reader of the source's handle at a time
};

// Guards the table and `g_next`, but not what is inside a record. Callers of Files() hold it.
std::mutex g_lock;
std::map<INT, std::shared_ptr<LzFile>>& Files() {
  // Never destroyed, so the table stays usable while static destructors run.
  static auto* files = new std::map<INT, std::shared_ptr<LzFile>>;
  return *files;
}
INT g_next = 1;

std::shared_ptr<LzFile> Find(INT h) {
  std::lock_guard guard(g_lock);
  auto it = Files().find(h);
  // The caller gets its own reference, so an LZClose on another thread cannot close the file in
  // the middle of a call.
  return it == Files().end() ? nullptr : it->second;
}

bool ReadExactly(HANDLE h, char* out, size_t count) {
  size_t got = 0;
  while (got < count) {
    DWORD n = 0;
    // Each request is capped at 1 GiB so that it fits a DWORD. End of file before `count` bytes is
    // a failure; a count of 0 succeeds without reading.
    if (!ReadFile(h, out + got, static_cast<DWORD>(std::min<size_t>(count - got, 1u << 30)), &n, nullptr) || n == 0)
      return false;
    got += n;
  }
  return true;
}

bool Rewind(HANDLE h) { return SetFilePointerEx(h, LARGE_INTEGER{}, nullptr, FILE_BEGIN) != FALSE; }

// The source's contents (expanded) streamed into `put` from its start.
Expanded StreamSource(LzFile& f, const std::function<bool(const char*, size_t)>& put,
                      const std::function<void(uint64_t)>& sized = nullptr) {
  // The pointer is not at the start by now: Open has read the header, and an earlier copy may have
  // run to the end.
  if (!Rewind(f.file)) return Expanded::kDamaged;
  if (f.compressed) {
    HandleIn in(f.file);
    return Expand(in, f.size, put, nullptr, sized);
  }
  if (sized) sized(f.size);
  std::vector<char> chunk(1 << 16);
  // Reads up to the size noted at opening: 150000 bytes come as 65536, 65536 and 18928. A file
  // that ends sooner is reported as damaged.
  for (uint64_t done = 0; done < f.size;) {
    DWORD n = 0;
    if (!ReadFile(f.file, chunk.data(), static_cast<DWORD>(std::min<uint64_t>(chunk.size(), f.size - done)), &n,
                  nullptr) ||
        n == 0)
      return Expanded::kDamaged;
    if (!put(chunk.data(), n)) return Expanded::kNotWritten;
    done += n;
  }
  return Expanded::kOk;
}

// The source's expanded contents in memory, for LZRead and LZSeek.
bool Load(LzFile& f) {
  // The caller holds `f.lock`, which covers `loaded`, `data` and the handle's file pointer.
  if (f.loaded) return true;
  // Filled apart from the record, so a failed load leaves the record unchanged and the next call
  // tries again.
  std::vector<char> data;
  const Expanded got = StreamSource(
      f,
      [&](const char* bytes, size_t n) {
        data.insert(data.end(), bytes, bytes + n);
        return true;
      },
      [&](uint64_t length) { data.reserve(static_cast<size_t>(length)); });
  if (got != Expanded::kOk) return false;
  f.data = std::move(data);
  f.loaded = true;
  return true;
}

INT Open(const std::u16string& path, LPOFSTRUCT reopen, WORD style) {
  auto set = [&](DWORD error) {
    if (!reopen) return;
    reopen->cBytes = sizeof(OFSTRUCT);
    reopen->nErrCode = static_cast<WORD>(error);
    const std::string ansi = ToAnsi(path);
    std::strncpy(reopen->szPathName, ansi.c_str(), sizeof reopen->szPathName - 1);
  };
  auto file = std::make_shared<LzFile>();
  // OF_CREATE is the only style bit looked at; without it the file is opened for reading.
  if (style & OF_CREATE) {
    file->write = true;
    file->file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file->file == INVALID_HANDLE_VALUE) {
      set(GetLastError());
      return LZERROR_BADOUTHANDLE;
    }
  } else {
    file->file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER size{};
    if (file->file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file->file, &size)) {
      set(GetLastError());
      return LZERROR_BADINHANDLE;
    }
    file->size = static_cast<uint64_t>(size.QuadPart);
    // A file shorter than the header gives a shorter vector, which IsSzdd refuses, so it is
    // treated as uncompressed. An empty file passes too.
    std::vector<char> header(static_cast<size_t>(std::min<uint64_t>(file->size, kHeaderBytes)));
    if (!ReadExactly(file->file, header.data(), header.size())) {
      set(ERROR_READ_FAULT);
      return LZERROR_READ;
    }
    file->compressed = IsSzdd(header);
    if (file->compressed) {
      // A header stating more than the file can hold is damaged (and would
      // have the length reserved for nothing).
      uint64_t length = 0;
      // The length is little-endian, so the loop starts at its highest byte: 10 27 00 00 (hex)
      // gives 0x27 * 256 + 0x10 = 10000.
      for (int i = 13; i >= 10; --i) length = (length << 8) | static_cast<unsigned char>(header[static_cast<size_t>(i)]);
      if (static_cast<unsigned char>(header[8]) != 0x41 || length > MostExpanded(file->size)) {
        set(ERROR_INVALID_DATA);
        return LZERROR_READ;
      }
    }
  }
  set(0);
  // Taken only now, so that slow file access above does not hold up calls on other handles.
  std::lock_guard guard(g_lock);
  INT h = g_next++;
  Files()[h] = file;
  return h;
}

}  // namespace

bool ReadWhole(const std::u16string& path, std::vector<char>* out, DWORD* error) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return false;
  }
  LARGE_INTEGER size{};
  GetFileSizeEx(h, &size);
  out->resize(static_cast<size_t>(size.QuadPart));
  size_t got = 0;
  while (got < out->size()) {
    DWORD n = 0, want = static_cast<DWORD>(std::min<size_t>(out->size() - got, 1u << 30));
    if (!ReadFile(h, out->data() + got, want, &n, nullptr) || n == 0) break;
    got += n;
  }
  CloseHandle(h);
  // The vector was sized for the whole file; this trims it to the bytes that arrived.
  out->resize(got);
  return true;
}

bool IsSzdd(const std::vector<char>& bytes) {
  // The size test comes first: it keeps memcmp within the vector and lets callers index the whole
  // header afterwards.
  return bytes.size() >= kHeaderBytes && std::memcmp(bytes.data(), kSignature, sizeof kSignature) == 0;
}

bool ExpandSzdd(const std::vector<char>& compressed, std::vector<char>* expanded, char* missingChar) {
  // The two vectors must be distinct, as this would empty the input.
  expanded->clear();
  BytesIn in(compressed);
  const std::function<bool(const char*, size_t)> put = [&](const char* bytes, size_t n) {
    expanded->insert(expanded->end(), bytes, bytes + n);
    return true;
  };
  // The stated length is reserved only once it is known to fit the input.
  const bool ok = Expand(in, compressed.size(), put, missingChar,
                         [&](uint64_t length) { expanded->reserve(static_cast<size_t>(length)); }) == Expanded::kOk;
  // Drops what was expanded before the damage showed, so a failure never leaves partial contents.
  if (!ok) expanded->clear();
  return ok;
}

std::string ExpandedName(const std::string& compressedName, char missingChar) {
  // Only a final underscore is replaced: "SETUP.EX_" with 'E' gives "SETUP.EXE". A zero character
  // leaves the name alone.
  if (!missingChar || compressedName.empty() || compressedName.back() != '_') return compressedName;
  std::string name = compressedName;
  name.back() = missingChar;
  return name;
}

}  // namespace qvplat

extern "C" {

INT WINAPI LZOpenFileW(LPWSTR lpFileName, LPOFSTRUCT lpReOpenBuf, WORD wStyle) {
  if (!lpFileName) return LZERROR_BADVALUE;
  return qvplat::Open(lpFileName, lpReOpenBuf, wStyle);
}

INT WINAPI LZOpenFileA(LPSTR lpFileName, LPOFSTRUCT lpReOpenBuf, WORD wStyle) {
  if (!lpFileName) return LZERROR_BADVALUE;
  return qvplat::Open(qvplat::FromAnsi(lpFileName), lpReOpenBuf, wStyle);
}

LONG WINAPI LZCopy(INT hfSource, INT hfDest) {
  auto src = qvplat::Find(hfSource), dst = qvplat::Find(hfDest);
  if (!src || src->write) return LZERROR_BADINHANDLE;
  if (!dst || !dst->write) return LZERROR_BADOUTHANDLE;
  // The copy moves the source's file pointer, so it must not overlap a load or another copy of the
  // same source.
  std::lock_guard guard(src->lock);
  uint64_t done = 0;
  const std::function<bool(const char*, size_t)> put = [&](const char* bytes, size_t n) {
    DWORD written = 0;
    // A short write counts as a failure. The destination is not rewound, so several sources copied
    // to one handle follow one another.
    if (!WriteFile(dst->file, bytes, static_cast<DWORD>(n), &written, nullptr) || written != n) return false;
    done += n;
    return true;
  };
  // Once LZRead or LZSeek has loaded the contents, they are written from memory without expanding
  // the file again.
  if (src->loaded) {
    if (!src->data.empty() && !put(src->data.data(), src->data.size())) return LZERROR_WRITE;
    return static_cast<LONG>(done);
  }
  switch (qvplat::StreamSource(*src, put)) {
    case qvplat::Expanded::kOk: return static_cast<LONG>(done);
    case qvplat::Expanded::kNotWritten: return LZERROR_WRITE;
    default: return LZERROR_READ;
  }
}

INT WINAPI LZRead(INT hFile, CHAR* lpBuffer, INT cbRead) {
  auto f = qvplat::Find(hFile);
  if (!f || f->write) return LZERROR_BADINHANDLE;
  if (cbRead < 0 || (!lpBuffer && cbRead)) return LZERROR_BADVALUE;
  std::lock_guard guard(f->lock);
  if (!qvplat::Load(*f)) return LZERROR_READ;
  // Asking for more than is left gives what is left, and 0 at the end.
  size_t n = std::min(static_cast<size_t>(cbRead), f->data.size() - std::min(f->pos, f->data.size()));
  if (n) std::memcpy(lpBuffer, f->data.data() + f->pos, n);
  f->pos += n;
  return static_cast<INT>(n);
}

LONG WINAPI LZSeek(INT hFile, LONG lOffset, INT iOrigin) {
  auto f = qvplat::Find(hFile);
  if (!f || f->write) return LZERROR_BADINHANDLE;
  std::lock_guard guard(f->lock);
  if (!qvplat::Load(*f)) return LZERROR_READ;
  // Any origin other than 0 or 1 is measured from the end here; the check below refuses those that
  // are not 2.
  long long base = iOrigin == 0 ? 0 : iOrigin == 1 ? static_cast<long long>(f->pos) : static_cast<long long>(f->data.size());
  long long to = base + lOffset;
  // With 1000 bytes, origin 2 and offset -10 lead to 990. Seeking to 1000 itself is allowed, and a
  // refused seek keeps the old position.
  if (iOrigin < 0 || iOrigin > 2 || to < 0 || to > static_cast<long long>(f->data.size())) return LZERROR_BADVALUE;
  f->pos = static_cast<size_t>(to);
  return static_cast<LONG>(to);
}

VOID WINAPI LZClose(INT hFile) {
  // The file's handle closes with the last reference to its record, outside the lock.
  std::shared_ptr<qvplat::LzFile> f;
  std::lock_guard guard(qvplat::g_lock);
  auto it = qvplat::Files().find(hFile);
  if (it == qvplat::Files().end()) return;
  // Moves the reference out of the table, so that erase destroys only an empty pointer.
  f.swap(it->second);
  qvplat::Files().erase(it);
}

INT WINAPI GetExpandedNameA(LPSTR lpszSource, LPSTR lpszBuffer) {
  if (!lpszSource || !lpszBuffer) return LZERROR_BADVALUE;
  // Copied before the buffer is written, so both arguments may point to the same memory.
  const std::string source = lpszSource;
  // The header alone tells.
  char missing = 0;
  HANDLE h = CreateFileW(qvplat::FromAnsi(source).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    std::vector<char> header(qvplat::kHeaderBytes);
    // A file that cannot be opened, is too short or is not SZDD leaves `missing` at 0; the name is
    // then returned unchanged, with success.
    if (qvplat::ReadExactly(h, header.data(), header.size()) && qvplat::IsSzdd(header)) missing = header[9];
    CloseHandle(h);
  }
  const std::string name = qvplat::ExpandedName(source, missing);
  // The result is as long as the source name, so the buffer needs that length plus the terminator.
  std::memcpy(lpszBuffer, name.c_str(), name.size() + 1);
  return 1;
}

}  // extern "C"
