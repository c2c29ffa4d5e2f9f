// The update log file.
#include "qvupd/UpdateLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace qvupd {

namespace {

constexpr uint8_t kBom[2] = {0xFF, 0xFE};
// Others may read the log while it is open, never write it; it may be
// renamed over (by this object's insert).
constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_DELETE;

HANDLE OpenShared(const std::u16string& path, DWORD disposition) {
  return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShare, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// A name beside `path` that nothing has: ".damaged", then ".damaged.<n>".
std::u16string AsideName(const std::u16string& path) {
  std::u16string name = path + u".damaged";
  for (unsigned n = 2; GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES && n < 1000; ++n) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%u", n);
    name = path + u".damaged" + std::u16string(suffix, suffix + std::strlen(suffix));
  }
  return name;
}

}  // namespace

bool CUpdateLogFile::OpenFile(const std::u16string& path, bool* existed) {
  HANDLE file = OpenShared(path, OPEN_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) return false;
  *existed = GetLastError() == ERROR_ALREADY_EXISTS;
  file_ = file;
  return true;
}

bool CUpdateLogFile::LooksLikeOurs() {
  const uint64_t size = Size();
  if (size == 0) return true;
  uint8_t mark[2] = {};
  return size % 2 == 0 && ReadAt(0, mark, 2) && mark[0] == kBom[0] && mark[1] == kBom[1];
}

int CUpdateLogFile::Open(const std::u16string& path) {
  if (path.empty()) return 0;
  Close();
  bool existed = false;
  if (!OpenFile(path, &existed)) return 0;
  if (existed && !LooksLikeOurs()) {
    // Not a text of ours to insert into: kept whole for whoever wants it.
    Close();
    if (!MoveFileExW(path.c_str(), AsideName(path).c_str(), 0) || !OpenFile(path, &existed)) return 0;
  }
  if (existed) existed_ = true;
  if (Size() < 2 && !WriteAt(0, kBom, 2)) {
    Close();
    return 0;
  }
  SeekAfterBom();
  path_ = path;
  return 1;
}

void CUpdateLogFile::Close() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
}

LONGLONG CUpdateLogFile::SeekAfterBom() {
  LARGE_INTEGER to{}, now{};
  to.QuadPart = 2;
  SetFilePointerEx(file_, to, &now, FILE_BEGIN);
  return now.QuadPart;
}

uint64_t CUpdateLogFile::Size() const {
  LARGE_INTEGER size{};
  return GetFileSizeEx(file_, &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
}

bool CUpdateLogFile::ReadAt(uint64_t offset, void* into, DWORD bytes) {
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  DWORD read = 0;
  return SetFilePointerEx(file_, to, nullptr, FILE_BEGIN) && ReadFile(file_, into, bytes, &read, nullptr) &&
         read == bytes;
}

bool CUpdateLogFile::WriteAt(uint64_t offset, const void* from, DWORD bytes) {
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  DWORD written = 0;
  return SetFilePointerEx(file_, to, nullptr, FILE_BEGIN) && WriteFile(file_, from, bytes, &written, nullptr) &&
         written == bytes;
}

int CUpdateLogFile::InsertAtFront(const std::u16string& text) {
  if (!IsOpen()) return 0;
  std::vector<uint8_t> block;
  try {
    block.resize(static_cast<size_t>(kBlock));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // A file a killed insert left there is no log.
  const std::u16string beside = path_ + u".new";
  DeleteFileW(beside.c_str());
  HANDLE fresh = OpenShared(beside, CREATE_NEW);
  if (fresh == INVALID_HANDLE_VALUE) return 0;
  auto write = [&](const void* from, DWORD bytes) {
    DWORD written = 0;
    return WriteFile(fresh, from, bytes, &written, nullptr) && written == bytes;
  };
  std::vector<uint8_t> bytes(text.size() * 2);
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
  bool ok = write(kBom, 2) && (bytes.empty() || write(bytes.data(), static_cast<DWORD>(bytes.size())));
  // The old entries after the new one, as they are.
  const uint64_t size = Size();
  for (uint64_t at = 2; ok && at < size; at += kBlock) {
    const DWORD n = static_cast<DWORD>(std::min<uint64_t>(kBlock, size - at));
    ok = ReadAt(at, block.data(), n) && write(block.data(), n);
  }
  ok = ok && FlushFileBuffers(fresh) && MoveFileExW(beside.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING);
  if (!ok) {
    CloseHandle(fresh);
    DeleteFileW(beside.c_str());
    return 0;
  }
  // The handle now holds the log itself.
  CloseHandle(file_);
  file_ = fresh;
  SeekAfterBom();
  return 1;
}

int CUpdateLogFile::TrimToSize(uint64_t limit, const std::u16string& separator) {
  if (!IsOpen()) return 0;
  const uint64_t size = Size();
  if (size <= limit || separator.empty()) return 1;
  // The window ends at the limit and never starts before the text; it starts
  // on a character of the text (an even offset).
  uint64_t start = limit > kBlock + 2 ? limit - kBlock : 2;
  if ((start & 1) != 0) ++start;
  const uint64_t windowEnd = std::min<uint64_t>(size, start + kBlock + separator.size() * 2);
  if (windowEnd <= start) return 1;
  std::vector<uint8_t> window;
  try {
    window.resize(static_cast<size_t>(windowEnd - start));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (!ReadAt(start, window.data(), static_cast<DWORD>(window.size()))) return 0;
  std::u16string text(window.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(window[2 * i] | window[2 * i + 1] << 8);
  uint64_t cut = 0, afterNewest = 0;
  for (size_t at = text.find(separator); at != std::u16string::npos; at = text.find(separator, at + 1)) {
    const uint64_t offset = start + at * 2;
    // The newest entry stays whole, even when it alone is over the limit
    // (a limit of 0 too).
    if (offset <= 2) continue;
    if (!afterNewest) afterNewest = offset;
    if (offset > limit) break;
    cut = offset;
  }
  // A limit within the newest entry keeps that entry alone.
  if (!cut && start == 2) cut = afterNewest;
  if (!cut) return 1;
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(cut);
  if (!SetFilePointerEx(file_, to, nullptr, FILE_BEGIN) || !SetEndOfFile(file_)) return 0;
  return 1;
}

}  // namespace qvupd
