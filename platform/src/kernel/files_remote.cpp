#include "internal/files_remote.h"

#include <cstring>
#include <vector>

#include "internal/kobject.h"
#include "net/call_bound.h"
#include "win/sync.h"
#include "qvplat/files.h"
#include "qvplat/text.h"

namespace qvplat::files {
namespace {

BOOL Done(DWORD error) {
  SetLastError(error);
  return error ? FALSE : TRUE;
}

}  // namespace

BOOL RemoteFileObject::Read(void* buffer, DWORD size, DWORD* done, OVERLAPPED*) {
  return Done(file->Read(buffer, size, done));
}

BOOL RemoteFileObject::Write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED*) {
  return Done(file->Write(buffer, size, done));
}

std::shared_ptr<RemoteFileObject> RemoteFileOf(HANDLE h) {
  const DWORD kept = GetLastError();
  auto f = std::dynamic_pointer_cast<RemoteFileObject>(ResolveHandle(h));
  SetLastError(kept);
  return f;
}

HANDLE RemoteCreateFile(LPCWSTR name, DWORD access, DWORD share, DWORD disposition) {
  DWORD error = 0;
  bool existed = false;
  auto file = net::RemoteFile::Open(name, access, share, disposition, &error, &existed);
  if (!file) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = RegisterHandle(std::make_shared<RemoteFileObject>(std::move(file)));
  SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                        : ERROR_SUCCESS);
  return h;
}

BOOL RemoteSetFilePointer(RemoteFileObject& f, LARGE_INTEGER distance, PLARGE_INTEGER newPointer, DWORD method) {
  const int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
  if (whence < 0) return Done(ERROR_INVALID_PARAMETER);
  uint64_t at = 0;
  if (DWORD e = f.file->Seek(distance.QuadPart, whence, &at)) return Done(e);
  if (newPointer) newPointer->QuadPart = static_cast<LONGLONG>(at);
  return TRUE;
}

BOOL RemoteGetFileSize(RemoteFileObject& f, PLARGE_INTEGER size) {
  if (!size) return Done(ERROR_INVALID_PARAMETER);
  net::RemoteStat st;
  if (DWORD e = f.file->Stat(&st)) return Done(e);
  size->QuadPart = static_cast<LONGLONG>(st.size);
  return TRUE;
}

BOOL RemoteSetEndOfFile(RemoteFileObject& f) { return Done(f.file->Truncate()); }

BOOL RemoteGetFileTime(RemoteFileObject& f, LPFILETIME creation, LPFILETIME access, LPFILETIME write) {
  net::RemoteStat st;
  if (DWORD e = f.file->Stat(&st)) return Done(e);
  if (creation) *creation = st.creation;
  if (access) *access = st.access;
  if (write) *write = st.write;
  return TRUE;
}

BOOL RemoteSetFileTime(RemoteFileObject& f, const FILETIME* access, const FILETIME* write) {
  const bool noAccess = !access || (access->dwLowDateTime == 0 && access->dwHighDateTime == 0);
  const bool noWrite = !write || (write->dwLowDateTime == 0 && write->dwHighDateTime == 0);
  if (noAccess && noWrite) return TRUE;
  return Done(f.file->SetTimes(noAccess ? nullptr : access, noWrite ? nullptr : write));
}

DWORD RemoteGetFileAttributes(LPCWSTR name) {
  net::RemoteStat st;
  if (DWORD e = net::RemoteStatPath(name, &st)) {
    SetLastError(e);
    return INVALID_FILE_ATTRIBUTES;
  }
  return st.attributes;
}

BOOL RemoteGetFileAttributesEx(LPCWSTR name, WIN32_FILE_ATTRIBUTE_DATA* data) {
  net::RemoteStat st;
  if (DWORD e = net::RemoteStatPath(name, &st)) return Done(e);
  data->dwFileAttributes = st.attributes;
  data->ftCreationTime = st.creation;
  data->ftLastAccessTime = st.access;
  data->ftLastWriteTime = st.write;
  data->nFileSizeHigh = static_cast<DWORD>(st.size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(st.size);
  return TRUE;
}

BOOL RemoteSetFileAttributes(LPCWSTR name, DWORD attributes) { return Done(net::RemoteSetAttributes(name, attributes)); }
BOOL RemoteDeleteFile(LPCWSTR name) { return Done(net::RemoteDelete(name)); }
BOOL RemoteCreateDirectory(LPCWSTR name) { return Done(net::RemoteCreateFolder(name)); }
BOOL RemoteRemoveDirectory(LPCWSTR name) { return Done(net::RemoteRemoveFolder(name)); }

BOOL CopyThroughHandles(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
  HANDLE in = CreateFileW(from, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return FALSE;
  FILETIME written{};
  GetFileTime(in, nullptr, nullptr, &written);
  HANDLE out = CreateFileW(to, GENERIC_WRITE, 0, nullptr, failIfExists ? CREATE_NEW : CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    CloseHandle(in);
    return Done(e == ERROR_FILE_EXISTS && !failIfExists ? ERROR_ACCESS_DENIED : e);
  }
  std::vector<char> buffer(1 << 20);
  DWORD error = 0;
  for (;;) {
    DWORD got = 0, put = 0;
    if (!ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      error = GetLastError();
      break;
    }
    if (got == 0) break;
    if (!WriteFile(out, buffer.data(), got, &put, nullptr) || put != got) {
      error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
      break;
    }
  }
  if (!error) SetFileTime(out, nullptr, nullptr, &written);
  CloseHandle(out);
  CloseHandle(in);
  if (error) DeleteFileW(to);  // no part of a failed copy stays
  return Done(error);
}

BOOL RemoteMoveFile(LPCWSTR from, LPCWSTR to, DWORD flags) {
  if (!from || !to) return Done(ERROR_INVALID_PARAMETER);
  const bool both = net::IsRemoteFilePath(from) && net::IsRemoteFilePath(to);
  if (both) {
    const DWORD e = net::RemoteRename(from, to, flags & MOVEFILE_REPLACE_EXISTING);
    if (e != ERROR_NOT_SAME_DEVICE) return Done(e);
  }
  if (!(flags & MOVEFILE_COPY_ALLOWED)) return Done(ERROR_NOT_SAME_DEVICE);
  if (!CopyThroughHandles(from, to, !(flags & MOVEFILE_REPLACE_EXISTING))) return FALSE;
  return DeleteFileW(from);
}

BOOL RemoteDiskFreeSpace(LPCWSTR name, PULARGE_INTEGER callerFree, PULARGE_INTEGER total, PULARGE_INTEGER free) {
  uint64_t a = 0, t = 0, f = 0;
  if (DWORD e = net::RemoteFreeSpace(name, &a, &t, &f)) return Done(e);
  if (callerFree) callerFree->QuadPart = a;
  if (total) total->QuadPart = t;
  if (free) free->QuadPart = f;
  return TRUE;
}

bool RemoteFindEntries(const std::u16string& folder, const std::u16string& pattern, std::vector<WIN32_FIND_DATAW>* out) {
  std::vector<net::RemoteEntry> entries;
  if (DWORD e = net::RemoteList(folder, &entries)) {
    SetLastError(e == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : e);
    return false;
  }
  for (const auto& e : entries) {
    if (!WildcardMatch(pattern, e.name) || e.name.size() >= MAX_PATH) continue;
    WIN32_FIND_DATAW d;
    std::memset(&d, 0, sizeof d);
    d.dwFileAttributes = e.stat.attributes;
    d.ftCreationTime = e.stat.creation;
    d.ftLastAccessTime = e.stat.access;
    d.ftLastWriteTime = e.stat.write;
    d.nFileSizeHigh = static_cast<DWORD>(e.stat.size >> 32);
    d.nFileSizeLow = static_cast<DWORD>(e.stat.size);
    std::memcpy(d.cFileName, e.name.data(), e.name.size() * sizeof(WCHAR));
    out->push_back(d);
  }
  return true;
}

}  // namespace qvplat::files

extern "C" {

BOOL WINAPI CancelSynchronousIo(HANDLE hThread) {
  const DWORD tid = GetThreadId(hThread);
  if (!tid) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!qvplat::net::CancelThreadCall(tid)) {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
