// The update log file.
#include "qvupd/UpdateLog.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace qvupd {

int CUpdateLogFile::Open(const std::u16string& path) {
  if (path.empty()) return 0;
  Close();
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  file_ = file;
  if (existed) {
    existed_ = true;
    // A file of ours that lost its mark (or an empty one) gets it back.
    if (Size() < 2) {
      static const uint8_t bom[2] = {0xFF, 0xFE};
      if (!WriteAt(0, bom, 2)) {
        Close();
        return 0;
      }
    }
    SeekAfterBom();
  } else {
    static const uint8_t bom[2] = {0xFF, 0xFE};
    if (!WriteAt(0, bom, 2)) {
      Close();
      return 0;
    }
  }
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

int CUpdateLogFile::MakeRoom(uint64_t n) {
  if (!IsOpen()) return 0;
  if (n == 0) return 1;
  const uint64_t size = Size();
  if (size <= 2) return 1;  // nothing after the mark to move
  std::vector<uint8_t> block;
  try {
    block.resize(kBlock);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // From the end towards the start, so nothing is overwritten before it moved.
  uint64_t end = size;
  while (end > 2) {
    const uint64_t start = end - 2 > kBlock ? end - kBlock : 2;
    const DWORD length = static_cast<DWORD>(end - start);
    if (!ReadAt(start, block.data(), length) || !WriteAt(start + n, block.data(), length)) return 0;
    end = start;
  }
  return 1;
}

int CUpdateLogFile::InsertAtFront(const std::u16string& text) {
  if (!IsOpen()) return 0;
  const uint64_t n = text.size() * 2;
  // Whatever stands after the mark moves down, also an entry this open wrote.
  if (!MakeRoom(n)) return 0;
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
  if (n && !WriteAt(2, bytes.data(), static_cast<DWORD>(n))) return 0;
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
