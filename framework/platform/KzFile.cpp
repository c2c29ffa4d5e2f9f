/*
 * Wraps one Win32 file handle for synchronous use, plus two lookups that go by directory record
 * instead of by handle. Open sets handle_, and reads, writes and position tests then share the
 * pointer the system keeps for that handle until Close clears it. A null handle_ means no file,
 * which the methods answer with 0, -1 or end of file.
 */
#include "KzFile.h"

namespace Kzpf {

CKzFile::~CKzFile() { CKzFile::Close(); }

bool CKzFile::Open(const WCHAR* path, int mode) {
  if (handle_ != nullptr) Close();
  if (path == nullptr) return false;
  HANDLE h;
  if (mode == kWrite) {
    h = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  } else {
    h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_READONLY | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  }
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return false;
  handle_ = h;
  return true;
}

void CKzFile::Close() {
  if (handle_ != nullptr) {
    CloseHandle(handle_);
    handle_ = nullptr;
  }
}

int32_t CKzFile::ReadByte() {
  BYTE b = 0;
  if (handle_ == nullptr || Read(&b, 1) != 1) return -1;
  return b;
}

DWORD CKzFile::Read(void* buffer, DWORD count) {
  if (handle_ == nullptr || buffer == nullptr) return 0;
  DWORD done = 0;
  if (!ReadFile(handle_, buffer, count, &done, nullptr)) return 0;
  return done;
}

// The result of WriteFile is not passed on, so a count below the one asked for is the caller's
// sign of failure.
DWORD CKzFile::Write(const void* buffer, DWORD count) {
  if (handle_ == nullptr || buffer == nullptr) return 0;
  DWORD done = 0;
  WriteFile(handle_, buffer, count, &done, nullptr);
  return done;
}

// Finds the end by moving the file pointer there and back; a failed seek gives 1, which ends a
// read loop. At byte 4 of 10 the pointer goes 4, 10, 4 and the result is 0.
int32_t CKzFile::IsEof() {
  if (handle_ == nullptr) return 1;
  DWORD current = SetFilePointer(handle_, 0, nullptr, FILE_CURRENT);
  DWORD end = SetFilePointer(handle_, 0, nullptr, FILE_END);
  if (current != end && current != INVALID_SET_FILE_POINTER && end != INVALID_SET_FILE_POINTER &&
      SetFilePointer(handle_, static_cast<LONG>(current), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER) {
    return 0;
  }
  return 1;
}

DWORD CKzFile::GetSize() {
  LARGE_INTEGER size{};
  if (handle_ == nullptr || !GetFileSizeEx(handle_, &size) || size.QuadPart < 0) return 0;
  return size.QuadPart > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<DWORD>(size.QuadPart);
}

bool FindFileData(const WCHAR* path, WIN32_FIND_DATAW* data) {
  if (path == nullptr || data == nullptr) return false;
  HANDLE search = FindFirstFileW(path, data);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

DWORD GetFileSizeByName(const WCHAR* path) {
  WIN32_FIND_DATAW data{};
  return FindFileData(path, &data) ? data.nFileSizeLow : 0;
}

}  // namespace Kzpf
