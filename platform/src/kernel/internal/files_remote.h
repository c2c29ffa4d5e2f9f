// Files of other computers (net/remote.h) behind the kernel's file calls:
// each W call hands a path of another computer, or a handle of one of its
// files, to these, which keep the call's own contract.
#pragma once

#include <memory>

#include "internal/files_io.h"
#include "net/remote.h"
#include "win/files.h"

namespace qvplat::files {

class RemoteFileObject : public IoObject {
 public:
  explicit RemoteFileObject(std::unique_ptr<net::RemoteFile> file) : file(std::move(file)) {}
  BOOL Read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) override;
  BOOL Write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) override;
  DWORD FileType() const override { return FILE_TYPE_DISK; }
  std::unique_ptr<net::RemoteFile> file;
};

// The handle's remote file, or null (the last error kept).
std::shared_ptr<RemoteFileObject> RemoteFileOf(HANDLE h);

HANDLE RemoteCreateFile(LPCWSTR name, DWORD access, DWORD share, DWORD disposition);
BOOL RemoteSetFilePointer(RemoteFileObject& f, LARGE_INTEGER distance, PLARGE_INTEGER newPointer, DWORD method);
BOOL RemoteGetFileSize(RemoteFileObject& f, PLARGE_INTEGER size);
BOOL RemoteSetEndOfFile(RemoteFileObject& f);
BOOL RemoteGetFileTime(RemoteFileObject& f, LPFILETIME creation, LPFILETIME access, LPFILETIME write);
BOOL RemoteSetFileTime(RemoteFileObject& f, const FILETIME* access, const FILETIME* write);
DWORD RemoteGetFileAttributes(LPCWSTR name);
BOOL RemoteGetFileAttributesEx(LPCWSTR name, WIN32_FILE_ATTRIBUTE_DATA* data);
BOOL RemoteSetFileAttributes(LPCWSTR name, DWORD attributes);
BOOL RemoteDeleteFile(LPCWSTR name);
BOOL RemoteCreateDirectory(LPCWSTR name);
BOOL RemoteRemoveDirectory(LPCWSTR name);
// A copy with a side on another computer: through handles, the source's
// last-write time kept.
BOOL CopyThroughHandles(LPCWSTR from, LPCWSTR to, BOOL failIfExists);
BOOL RemoteMoveFile(LPCWSTR from, LPCWSTR to, DWORD flags);
BOOL RemoteDiskFreeSpace(LPCWSTR name, PULARGE_INTEGER callerFree, PULARGE_INTEGER total, PULARGE_INTEGER free);
// The entries of a remote folder matching a pattern, as FindFirstFileW
// lists them; false with the last error set.
bool RemoteFindEntries(const std::u16string& folder, const std::u16string& pattern,
                       std::vector<WIN32_FIND_DATAW>* out);

}  // namespace qvplat::files
