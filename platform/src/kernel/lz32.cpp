// LZ32 over libmspack's SZDD decompressor: a file opened for reading is read
// whole through the machine's file calls and, when compressed, expanded in
// memory; LZCopy writes the expanded bytes through a handle made with
// OF_CREATE.
#include <mspack.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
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

constexpr char kSignature[8] = {'S', 'Z', 'D', 'D', '\x88', '\xF0', '\x27', '\x33'};

// libmspack's files as memory blocks: the name handed to open is the
// address of a Buffer.
struct Buffer {
  std::vector<char>* bytes;
  size_t pos = 0;
};

struct MemFile {
  Buffer* buffer;
};

mspack_file* MemOpen(mspack_system*, const char* filename, int) {
  auto* f = new MemFile{reinterpret_cast<Buffer*>(const_cast<char*>(filename))};
  f->buffer->pos = 0;
  return reinterpret_cast<mspack_file*>(f);
}
void MemClose(mspack_file* file) { delete reinterpret_cast<MemFile*>(file); }
int MemRead(mspack_file* file, void* out, int bytes) {
  Buffer* b = reinterpret_cast<MemFile*>(file)->buffer;
  if (bytes < 0) return -1;
  size_t n = std::min(static_cast<size_t>(bytes), b->bytes->size() - std::min(b->pos, b->bytes->size()));
  if (n) std::memcpy(out, b->bytes->data() + b->pos, n);
  b->pos += n;
  return static_cast<int>(n);
}
int MemWrite(mspack_file* file, void* in, int bytes) {
  Buffer* b = reinterpret_cast<MemFile*>(file)->buffer;
  if (bytes < 0) return -1;
  const size_t end = b->pos + static_cast<size_t>(bytes);
  if (b->bytes->size() < end) {
    // The expander writes a few kilobytes at a time: the block grows by
    // doubling, not by each write.
    if (b->bytes->capacity() < end) b->bytes->reserve(std::max(end, 2 * b->bytes->capacity()));
    b->bytes->resize(end);
  }
  std::memcpy(b->bytes->data() + b->pos, in, static_cast<size_t>(bytes));
  b->pos += static_cast<size_t>(bytes);
  return bytes;
}
int MemSeek(mspack_file* file, off_t offset, int mode) {
  Buffer* b = reinterpret_cast<MemFile*>(file)->buffer;
  off_t base = mode == MSPACK_SYS_SEEK_START ? 0 : mode == MSPACK_SYS_SEEK_CUR ? static_cast<off_t>(b->pos)
                                                                               : static_cast<off_t>(b->bytes->size());
  off_t to = base + offset;
  if (to < 0 || to > static_cast<off_t>(b->bytes->size())) return -1;
  b->pos = static_cast<size_t>(to);
  return 0;
}
off_t MemTell(mspack_file* file) { return static_cast<off_t>(reinterpret_cast<MemFile*>(file)->buffer->pos); }
void MemMessage(mspack_file*, const char*, ...) {}
void* MemAlloc(mspack_system*, size_t bytes) { return std::malloc(bytes); }
void MemFree(void* p) { std::free(p); }
void MemCopy(void* src, void* dst, size_t bytes) { std::memmove(dst, src, bytes); }

mspack_system g_memory = {MemOpen, MemClose, MemRead, MemWrite, MemSeek, MemTell,
                          MemMessage, MemAlloc, MemFree, MemCopy, nullptr};

// ---- LZ handles ------------------------------------------------------------------------
struct LzFile {
  bool write = false;
  HANDLE file = INVALID_HANDLE_VALUE;  // the destination's handle
  std::vector<char> data;              // a source's expanded contents
  size_t pos = 0;
};

std::mutex g_lock;
std::map<INT, std::shared_ptr<LzFile>>& Files() {
  static auto* files = new std::map<INT, std::shared_ptr<LzFile>>;
  return *files;
}
INT g_next = 1;

std::shared_ptr<LzFile> Find(INT h) {
  std::lock_guard guard(g_lock);
  auto it = Files().find(h);
  return it == Files().end() ? nullptr : it->second;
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
  if (style & OF_CREATE) {
    file->write = true;
    file->file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file->file == INVALID_HANDLE_VALUE) {
      set(GetLastError());
      return LZERROR_BADOUTHANDLE;
    }
  } else {
    DWORD error = 0;
    std::vector<char> raw;
    if (!ReadWhole(path, &raw, &error)) {
      set(error);
      return LZERROR_BADINHANDLE;
    }
    if (IsSzdd(raw)) {
      char missing = 0;
      if (!ExpandSzdd(raw, &file->data, &missing)) {
        set(ERROR_INVALID_DATA);
        return LZERROR_READ;
      }
    } else {
      file->data = std::move(raw);
    }
  }
  set(0);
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
  out->resize(got);
  return true;
}

bool IsSzdd(const std::vector<char>& bytes) {
  return bytes.size() >= 14 && std::memcmp(bytes.data(), kSignature, sizeof kSignature) == 0;
}

bool ExpandSzdd(const std::vector<char>& compressed, std::vector<char>* expanded, char* missingChar) {
  msszdd_decompressor* d = mspack_create_szdd_decompressor(&g_memory);
  if (!d) return false;
  // The input is only read (MemRead): no copy of it is made.
  Buffer in{const_cast<std::vector<char>*>(&compressed)}, out{expanded};
  expanded->clear();
  bool ok = false;
  if (msszddd_header* header = d->open(d, reinterpret_cast<const char*>(&in))) {
    if (missingChar) *missingChar = header->missing_char;
    if (header->length > 0) expanded->reserve(static_cast<size_t>(header->length));
    ok = d->extract(d, header, reinterpret_cast<const char*>(&out)) == MSPACK_ERR_OK &&
         static_cast<off_t>(expanded->size()) == header->length;
    d->close(d, header);
  }
  mspack_destroy_szdd_decompressor(d);
  return ok;
}

std::string ExpandedName(const std::string& compressedName, char missingChar) {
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
  size_t done = 0;
  while (done < src->data.size()) {
    DWORD n = 0, want = static_cast<DWORD>(std::min<size_t>(src->data.size() - done, 1u << 30));
    if (!WriteFile(dst->file, src->data.data() + done, want, &n, nullptr) || n != want) return LZERROR_WRITE;
    done += n;
  }
  return static_cast<LONG>(done);
}

INT WINAPI LZRead(INT hFile, CHAR* lpBuffer, INT cbRead) {
  auto f = qvplat::Find(hFile);
  if (!f || f->write) return LZERROR_BADINHANDLE;
  if (cbRead < 0 || (!lpBuffer && cbRead)) return LZERROR_BADVALUE;
  size_t n = std::min(static_cast<size_t>(cbRead), f->data.size() - std::min(f->pos, f->data.size()));
  if (n) std::memcpy(lpBuffer, f->data.data() + f->pos, n);
  f->pos += n;
  return static_cast<INT>(n);
}

LONG WINAPI LZSeek(INT hFile, LONG lOffset, INT iOrigin) {
  auto f = qvplat::Find(hFile);
  if (!f || f->write) return LZERROR_BADINHANDLE;
  long long base = iOrigin == 0 ? 0 : iOrigin == 1 ? static_cast<long long>(f->pos) : static_cast<long long>(f->data.size());
  long long to = base + lOffset;
  if (iOrigin < 0 || iOrigin > 2 || to < 0 || to > static_cast<long long>(f->data.size())) return LZERROR_BADVALUE;
  f->pos = static_cast<size_t>(to);
  return static_cast<LONG>(to);
}

VOID WINAPI LZClose(INT hFile) {
  std::shared_ptr<qvplat::LzFile> f;
  {
    std::lock_guard guard(qvplat::g_lock);
    auto it = qvplat::Files().find(hFile);
    if (it == qvplat::Files().end()) return;
    f = it->second;
    qvplat::Files().erase(it);
  }
  if (f->file != INVALID_HANDLE_VALUE) CloseHandle(f->file);
}

INT WINAPI GetExpandedNameA(LPSTR lpszSource, LPSTR lpszBuffer) {
  if (!lpszSource || !lpszBuffer) return LZERROR_BADVALUE;
  const std::string source = lpszSource;
  std::vector<char> raw;
  DWORD error = 0;
  char missing = 0;
  if (qvplat::ReadWhole(qvplat::FromAnsi(source), &raw, &error) && qvplat::IsSzdd(raw)) missing = raw[9];
  const std::string name = qvplat::ExpandedName(source, missing);
  std::memcpy(lpszBuffer, name.c_str(), name.size() + 1);
  return 1;
}

}  // extern "C"
