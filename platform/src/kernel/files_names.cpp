// Names of files and folders: deleting, creating, copying and moving them,
// the well-known folders, the current directory and full path names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "internal/files.h"
#include "internal/files_object.h"
#include "internal/files_remote.h"
#include "qvplat/files.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/text.h"

namespace fs = std::filesystem;

namespace qvplat::files {

std::u16string FullPathText(std::u16string_view input) {
  std::u16string p(input);
  for (auto& c : p)
    if (c == u'/') c = u'\\';
  if (p.empty() || p[0] == u'/' || p.rfind(u"\\\\?\\", 0) == 0 || p.rfind(u"\\\\.\\", 0) == 0) return p;
  // Host paths keep their slashes.
  if (input[0] == u'/') return std::u16string(input);

  std::u16string cur = CurrentWindowsDirectory();  // "X:\..." without a trailing backslash, or "X:\"
  std::u16string root, rest;
  bool unc = false;
  if (p.size() >= 2 && p[1] == u':') {
    std::u16string drive = p.substr(0, 2);
    root = drive + u"\\";
    if (p.size() >= 3 && p[2] == u'\\') rest = p.substr(3);
    else if (EqualNoCase(cur.substr(0, 2), drive)) rest = cur.substr(3) + u"\\" + p.substr(2);
    else rest = p.substr(2);
  } else if (p.rfind(u"\\\\", 0) == 0) {
    unc = true;
    size_t server = p.find(u'\\', 2);
    size_t share = server == std::u16string::npos ? server : p.find(u'\\', server + 1);
    root = p.substr(0, share);
    rest = share == std::u16string::npos ? std::u16string() : p.substr(share + 1);
  } else if (p[0] == u'\\') {
    root = cur.substr(0, 2) + u"\\";
    rest = p.substr(1);
  } else {
    root = cur.substr(0, 3);
    rest = cur.substr(3) + u"\\" + p;
  }
  std::vector<std::u16string> parts;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find(u'\\', start);
    if (end == std::u16string::npos) end = rest.size();
    std::u16string comp = rest.substr(start, end - start);
    if (comp == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (comp != u".") {
      while (!comp.empty() && (comp.back() == u' ' || comp.back() == u'.')) comp.pop_back();
      if (!comp.empty()) parts.push_back(comp);
    }
    start = end + 1;
  }
  std::u16string out = root;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (unc || i > 0) out += u'\\';
    out += parts[i];
  }
  if (p.back() == u'\\' && !parts.empty()) out += u'\\';
  return out;
}

DWORD DeliverText(std::u16string_view text, LPWSTR buffer, DWORD size) {
  if (!buffer || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
  std::memmove(buffer, text.data(), text.size() * sizeof(WCHAR));
  buffer[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

bool IsDriveRoot(const std::string& hostPath) {
  fs::path p = fs::path(hostPath).lexically_normal();
  if (p.filename().empty()) p = p.parent_path();
  fs::path root = MachineRoot().lexically_normal();
  if (root.filename().empty()) root = root.parent_path();
  return p.parent_path() == root || p.parent_path().parent_path() == root / "unc" ||
         p.parent_path().parent_path().parent_path() == root / "unc" || p == root / "unc";
}

}  // namespace qvplat::files

namespace {

using namespace qvplat::files;

bool StatPath(const std::string& host, struct stat* st) {
  if (lstat(host.c_str(), st) != 0) {
    SetErrorFromErrno(errno, host);
    return false;
  }
  return true;
}

// Copies src (open) to a new file at dst; the caller has checked everything else.
bool CopyContents(int in, int out) {
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = read(in, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        if (w == 0) errno = ENOSPC;
        return false;
      }
      done += w;
    }
  }
}

std::u16string LastComponent(std::u16string_view full) {
  size_t slash = full.find_last_of(u"\\/");
  return std::u16string(slash == std::u16string_view::npos ? full : full.substr(slash + 1));
}

}  // namespace

extern "C" {

BOOL WINAPI DeleteFileW(LPCWSTR name) {
  if (name && qvplat::net::IsRemoteFilePath(name)) return RemoteDeleteFile(name);
  std::string host;
  if (!MapPathForWriting(name, &host)) return FALSE;
  struct stat st {};
  if (!StatPath(host, &st)) return FALSE;
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && IsReadOnly(host, st))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  ShareGate gate;
  if (DeleteConflicts(host)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  if (ImageHeld(host)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (unlink(host.c_str()) != 0) {
    SetErrorFromErrno(errno, host);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES) {
  if (name && qvplat::net::IsRemoteFilePath(name)) return RemoteCreateDirectory(name);
  std::string host;
  if (!MapPathForWriting(name, &host)) return FALSE;
  if (mkdir(host.c_str(), 0777) != 0) {
    int err = errno;
    SetLastError(err == EEXIST ? ERROR_ALREADY_EXISTS : err == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(err, host));
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI RemoveDirectoryW(LPCWSTR name) {
  if (name && qvplat::net::IsRemoteFilePath(name)) return RemoteRemoveDirectory(name);
  std::string host;
  if (!MapPathForWriting(name, &host)) return FALSE;
  struct stat st {};
  if (!StatPath(host, &st)) return FALSE;
  if (S_ISLNK(st.st_mode)) {
    // A link to a folder (a junction, a folder's symbolic link) goes itself;
    // what it points at stays.
    struct stat target {};
    if (stat(host.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) {
      SetLastError(ERROR_DIRECTORY);
      return FALSE;
    }
    if (unlink(host.c_str()) != 0) {
      SetErrorFromErrno(errno, host);
      return FALSE;
    }
    return TRUE;
  }
  if (!S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  if (IsDriveRoot(host) || IsReadOnly(host, st)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (rmdir(host.c_str()) != 0) {
    SetErrorFromErrno(errno == EEXIST ? ENOTEMPTY : errno, host);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
  if (!from || !to) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (qvplat::net::IsRemoteFilePath(from) || qvplat::net::IsRemoteFilePath(to))
    return CopyThroughHandles(from, to, failIfExists);
  HANDLE src = CreateFileW(from, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (src == INVALID_HANDLE_VALUE) return FALSE;
  auto in = qvplat::ResolveHandleAs<FileObject>(src);
  struct stat st {};
  fstat(in->fd, &st);
  // The destination is opened refusing all sharing, so copying a file onto
  // itself is a sharing violation rather than a truncation of the source.
  HANDLE dst = CreateFileW(to, GENERIC_WRITE, 0, nullptr, failIfExists ? CREATE_NEW : CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (dst == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    CloseHandle(src);
    SetLastError(err);
    return FALSE;
  }
  auto out = qvplat::ResolveHandleAs<FileObject>(dst);
  bool ok = CopyContents(in->fd, out->fd);
  int err = errno;
  if (ok) {
    CopyStoredAttributes(in->fd, out->fd);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out->fd, times);
    if (!(st.st_mode & S_IWUSR)) fchmod(out->fd, st.st_mode & 07555);
  }
  std::string outPath = out->hostPath;
  in.reset();
  out.reset();
  CloseHandle(src);
  CloseHandle(dst);
  if (!ok) {
    unlink(outPath.c_str());  // no half-copied file is left behind
    SetErrorFromErrno(err, outPath);
    return FALSE;
  }
  SetLastError(NO_ERROR);
  return TRUE;
}

BOOL WINAPI MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  if (!from || (!to && !(flags & MOVEFILE_DELAY_UNTIL_REBOOT))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
    if (!ValidName(from, false) || (to && !ValidName(to, false))) {
      SetLastError(ERROR_INVALID_NAME);
      return FALSE;
    }
    return RecordPendingMove(FullPathText(from), to ? FullPathText(to) : std::u16string(), flags);
  }
  if (qvplat::net::IsRemoteFilePath(from) || qvplat::net::IsRemoteFilePath(to)) return RemoteMoveFile(from, to, flags);
  std::string src, dst;
  if (!MapPathForWriting(from, &src) || !MapPathForWriting(to, &dst)) return FALSE;
  struct stat ss {}, ds {};
  if (!StatPath(src, &ss)) return FALSE;
  bool srcDir = S_ISDIR(ss.st_mode);
  if (IsDriveRoot(src)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  int err = 0;
  {
    ShareGate gate;
    if (lstat(dst.c_str(), &ds) == 0) {
      if (ds.st_dev == ss.st_dev && ds.st_ino == ss.st_ino) {
        // The same file under another spelling: a change of case only.
        dst = (fs::path(dst).parent_path() / qvplat::ToUtf8(LastComponent(FullPathText(to)))).string();
      } else {
        if (!(flags & MOVEFILE_REPLACE_EXISTING)) {
          SetLastError(ERROR_ALREADY_EXISTS);
          return FALSE;
        }
        if (srcDir || S_ISDIR(ds.st_mode) || (S_ISREG(ds.st_mode) && IsReadOnly(dst, ds))) {
          SetLastError(ERROR_ACCESS_DENIED);
          return FALSE;
        }
        if (DeleteConflicts(dst)) {
          SetLastError(ERROR_SHARING_VIOLATION);
          return FALSE;
        }
      }
    }
    if (!srcDir && DeleteConflicts(src)) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return FALSE;
    }
    if (rename(src.c_str(), dst.c_str()) == 0) return TRUE;
    err = errno;
  }
  if (err != EXDEV) {
    SetErrorFromErrno(err, dst);
    return FALSE;
  }
  if (srcDir || !(flags & MOVEFILE_COPY_ALLOWED)) {
    SetLastError(ERROR_NOT_SAME_DEVICE);
    return FALSE;
  }
  // Another file system: copy, then delete the original.
  if (!CopyFileW(from, to, (flags & MOVEFILE_REPLACE_EXISTING) ? FALSE : TRUE)) return FALSE;
  if (!DeleteFileW(from)) {
    DWORD e = GetLastError();
    DeleteFileW(to);
    SetLastError(e);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI MoveFileW(LPCWSTR from, LPCWSTR to) { return MoveFileExW(from, to, MOVEFILE_COPY_ALLOWED); }

DWORD WINAPI GetTempPathW(DWORD size, LPWSTR buffer) {
  return DeliverText(qvplat::TempDir() + u"\\", buffer, size);
}

UINT WINAPI GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR out) {
  if (!path || !out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string host;
  struct stat st {};
  if (!MapPath(path, &host)) return 0;
  if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return 0;
  }
  std::u16string base(path);
  if (!base.empty() && base.back() != u'\\' && base.back() != u'/') base += u'\\';
  if (prefix) base += std::u16string_view(prefix).substr(0, 3);
  auto nameFor = [&](UINT number) { return base + qvplat::Format(u"%X", number) + u".tmp"; };
  auto deliver = [&](const std::u16string& name) {
    if (name.size() >= MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return false;
    }
    std::memcpy(out, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    return true;
  };
  if (unique != 0) {
    UINT number = unique & 0xFFFF;
    return deliver(nameFor(number)) ? number : 0;
  }
  static std::atomic<UINT> counter{static_cast<UINT>(
      (std::chrono::steady_clock::now().time_since_epoch().count() / 1000) ^ (static_cast<long long>(getpid()) << 4))};
  UINT start = counter.fetch_add(1) & 0xFFFF;
  for (UINT i = 0; i < 0x10000; ++i) {
    UINT number = (start + i) & 0xFFFF;
    if (number == 0) continue;
    std::u16string name = nameFor(number);
    if (name.size() >= MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return 0;
    }
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      counter.store(number + 1);
      deliver(name);
      SetLastError(NO_ERROR);
      return number;
    }
    DWORD err = GetLastError();
    if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS && err != ERROR_SHARING_VIOLATION) return 0;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

UINT WINAPI GetWindowsDirectoryW(LPWSTR buffer, UINT size) { return DeliverText(qvplat::WindowsDir(), buffer, size); }
UINT WINAPI GetSystemWindowsDirectoryW(LPWSTR buffer, UINT size) {
  return DeliverText(qvplat::WindowsDir(), buffer, size);
}
UINT WINAPI GetSystemDirectoryW(LPWSTR buffer, UINT size) { return DeliverText(qvplat::SystemDir(), buffer, size); }

DWORD WINAPI GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
  return DeliverText(qvplat::CurrentWindowsDirectory(), buffer, size);
}

BOOL WINAPI SetCurrentDirectoryW(LPCWSTR path) {
  if (!path || !*path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string full = FullPathText(path);
  if (full.size() < 3 || full[1] != u':') {
    SetLastError(ERROR_NOT_SUPPORTED);  // the machine keeps a drive path as its current directory
    return FALSE;
  }
  if (full.size() > 3 && full.back() == u'\\') full.pop_back();
  std::string host;
  if (!MapPath(full.c_str(), &host)) return FALSE;
  struct stat st {};
  if (stat(host.c_str(), &st) != 0) {
    SetErrorFromErrno(errno, host);
    return FALSE;
  }
  if (!S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  qvplat::SetCurrentWindowsDirectory(full);
  return TRUE;
}

DWORD WINAPI GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* filePart) {
  if (filePart) *filePart = nullptr;
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  std::u16string full = FullPathText(name);
  DWORD n = DeliverText(full, buffer, size);
  if (n == full.size() && filePart && !full.empty() && full.back() != u'\\') {
    size_t slash = full.find_last_of(u'\\');
    *filePart = buffer + (slash == std::u16string::npos ? 0 : slash + 1);
  }
  return n;
}

DWORD WINAPI GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD size) {
  if (!shortPath) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (GetFileAttributesW(shortPath) == INVALID_FILE_ATTRIBUTES) return 0;
  std::u16string text(shortPath);  // copied first: the buffers may be one
  return DeliverText(text, longPath, size);
}

DWORD WINAPI GetShortPathNameW(LPCWSTR longPath, LPWSTR shortPath, DWORD size) {
  return GetLongPathNameW(longPath, shortPath, size);
}

}  // extern "C"

namespace qvplat {

bool IsPlainFileName(std::u16string_view name) {
  if (name.empty() || name.size() > 255 || name == u"." || name == u"..") return false;
  for (char16_t c : name)
    if (c < 0x20 || c == 0x7F || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) return false;
  if (name.back() == u'.' || name.back() == u' ') return false;
  // A device answers to its name whatever extension follows.
  std::u16string stem = ToUpper(name.substr(0, name.find(u'.')));
  while (!stem.empty() && stem.back() == u' ') stem.pop_back();
  for (const char16_t* device : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"})
    if (stem == device) return false;
  return !(stem.size() == 4 && (stem.compare(0, 3, u"COM") == 0 || stem.compare(0, 3, u"LPT") == 0) &&
           stem[3] >= u'0' && stem[3] <= u'9');
}

}  // namespace qvplat
