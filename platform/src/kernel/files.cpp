// File handles: CreateFileW, reading and writing, the file pointer, sizes,
// times and attributes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "internal/files.h"
#include "internal/files_io.h"
#include "internal/files_object.h"
#include "internal/files_remote.h"
#include "qvplat/accounts.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/memory.h"
#include "win/securitybase.h"
#include "win/text.h"

namespace qvplat {
namespace {

struct Opener {
  std::u16string prefix;
  DeviceOpener open;
};

std::mutex g_openersLock;
std::map<std::u16string, Opener>& Openers() {
  static auto* openers = new std::map<std::u16string, Opener>;
  return *openers;
}

}  // namespace

void RegisterDeviceOpener(std::u16string prefix, DeviceOpener opener) {
  std::lock_guard guard(g_openersLock);
  std::u16string key = ToUpper(prefix);
  Openers()[key] = Opener{std::move(prefix), std::move(opener)};
}

namespace files {

constexpr const char* kAttributeName = "user.qv.attributes";
// Kept in the extended attribute; READONLY of a file is its write permission.
constexpr DWORD kStoredFileBits = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                  FILE_ATTRIBUTE_OFFLINE;
constexpr DWORD kStoredDirBits = kStoredFileBits | FILE_ATTRIBUTE_READONLY;

DWORD ErrorFromErrno(int err, const std::string& hostPath) {
  switch (err) {
    case ENOENT: {
      auto slash = hostPath.find_last_of('/');
      struct stat st {};
      if (slash != std::string::npos && slash > 0 && stat(hostPath.substr(0, slash).c_str(), &st) == 0 &&
          S_ISDIR(st.st_mode))
        return ERROR_FILE_NOT_FOUND;
      return ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EBUSY: return ERROR_BUSY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ELOOP: return ERROR_PATH_NOT_FOUND;
    default: return ERROR_GEN_FAILURE;
  }
}

void SetErrorFromErrno(int err, const std::string& hostPath) { SetLastError(ErrorFromErrno(err, hostPath)); }

bool ValidName(std::u16string_view path, bool wildcardsInLast) {
  if (path.rfind(u"\\\\?\\", 0) == 0) path.remove_prefix(4);
  if (!path.empty() && path[0] == u'/') return true;  // a host path
  size_t last = path.find_last_of(u"\\/");
  last = last == std::u16string_view::npos ? 0 : last + 1;
  for (size_t i = 0; i < path.size(); ++i) {
    char16_t c = path[i];
    bool wild = c == u'*' || c == u'?';
    if (c < 0x20 || c == u'<' || c == u'>' || c == u'"' || c == u'|' || (wild && !(wildcardsInLast && i >= last)))
      return false;
    if (c == u':' && i != 1) return false;
  }
  return true;
}

namespace {

bool MapPathWith(LPCWSTR path, std::string* host, std::string (*map)(std::u16string_view, bool*)) {
  if (!path || !*path) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (!ValidName(path, false)) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  bool ok = false;
  *host = map(path, &ok);
  if (!ok) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return true;
}

}  // namespace

bool MapPath(LPCWSTR path, std::string* host) { return MapPathWith(path, host, ToHostPath); }

bool MapPathAsSpelt(LPCWSTR path, std::string* host) { return MapPathWith(path, host, SpeltHostPath); }

int PrepareMappedFile(int fd, size_t size) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return errno;
  if (st.st_size != 0 && static_cast<size_t>(st.st_size) != size) return EINVAL;
  // Also for a file of the right size: an earlier maker may have left it
  // sparse. Allocating blocks that are there already changes nothing.
  const int error = posix_fallocate(fd, 0, static_cast<off_t>(size));
  if (error != 0 && st.st_size == 0 && ftruncate(fd, 0) != 0) return errno;  // leave no part-made file
  return error;
}

void ReportMappedFileProblem(const std::string& hostPath, int err) {
  static std::mutex lock;
  static auto* reported = new std::set<std::string>;  // outlives static destructors
  {
    std::lock_guard guard(lock);
    if (!reported->insert(hostPath).second) return;
  }
  const DWORD error = ErrorFromErrno(err, hostPath);
  char16_t text[512];
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                 512, nullptr);
  std::u16string message(text, n);
  while (!message.empty() && (message.back() == u'\n' || message.back() == u'\r')) message.pop_back();
  if (message.empty()) message = u"error " + FromUtf8(std::to_string(error));
  std::fprintf(stderr, "%s: %s\n", hostPath.c_str(), ToUtf8(message).c_str());
}

bool MapPathForWriting(LPCWSTR path, std::string* host) {
  if (!MapPath(path, host)) return false;
  if (path[0] != u'/' && !StaysInsideMachine(*host)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

constexpr uint64_t kEpochDelta = 11644473600ULL;  // seconds from 1601 to 1970
constexpr uint64_t kTicks = 10000000ULL;          // 100 ns units per second

FILETIME ToFileTime(const struct timespec& ts) {
  int64_t seconds = static_cast<int64_t>(ts.tv_sec) + static_cast<int64_t>(kEpochDelta);
  uint64_t value = seconds < 0 ? 0 : static_cast<uint64_t>(seconds) * kTicks + static_cast<uint64_t>(ts.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

struct timespec FromFileTime(const FILETIME& ft) {
  uint64_t value = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  struct timespec ts {};
  ts.tv_sec = static_cast<time_t>(static_cast<int64_t>(value / kTicks) - static_cast<int64_t>(kEpochDelta));
  ts.tv_nsec = static_cast<long>((value % kTicks) * 100);
  return ts;
}

bool IsNullFileTime(const FILETIME* ft) {
  return !ft || (ft->dwLowDateTime == 0 && ft->dwHighDateTime == 0) ||
         (ft->dwLowDateTime == 0xFFFFFFFF && ft->dwHighDateTime == 0xFFFFFFFF);
}

Times TimesOf(int dirFd, const char* path, int fd) {
  struct statx sx {};
  int rc = path ? statx(dirFd, path, 0, STATX_BASIC_STATS | STATX_BTIME, &sx)
                : statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx);
  if (rc != 0) return Times{};
  return TimesOf(sx);
}

Times TimesOf(const struct statx& sx) {
  Times t{};
  auto conv = [](const struct statx_timestamp& s) {
    struct timespec ts {};
    ts.tv_sec = s.tv_sec;
    ts.tv_nsec = s.tv_nsec;
    return ToFileTime(ts);
  };
  t.write = conv(sx.stx_mtime);
  t.access = conv(sx.stx_atime);
  t.creation = (sx.stx_mask & STATX_BTIME) ? conv(sx.stx_btime) : t.write;
  return t;
}

namespace {

bool ReadStored(ssize_t n, const unsigned char* raw, DWORD* value) {
  if (n != 4) return false;
  *value = raw[0] | (raw[1] << 8) | (raw[2] << 16) | (static_cast<DWORD>(raw[3]) << 24);
  return true;
}

DWORD Combine(bool stored, DWORD storedBits, const struct stat& st) {
  bool dir = S_ISDIR(st.st_mode);
  DWORD attrs = stored ? storedBits & (dir ? kStoredDirBits : kStoredFileBits) : (dir ? 0 : FILE_ATTRIBUTE_ARCHIVE);
  if (dir) attrs |= FILE_ATTRIBUTE_DIRECTORY;
  else if (!(st.st_mode & S_IWUSR)) attrs |= FILE_ATTRIBUTE_READONLY;
  return attrs ? attrs : FILE_ATTRIBUTE_NORMAL;
}

void Encode(DWORD v, unsigned char* raw) {
  for (int i = 0; i < 4; ++i) raw[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

DWORD AttributesOf(const std::string& hostPath, const struct stat& st) {
  unsigned char raw[4];
  DWORD bits = 0;
  bool stored = ReadStored(getxattr(hostPath.c_str(), kAttributeName, raw, sizeof(raw)), raw, &bits);
  return Combine(stored, bits, st);
}

DWORD AttributesOfFd(int fd, const struct stat& st) {
  unsigned char raw[4];
  DWORD bits = 0;
  bool stored = ReadStored(fgetxattr(fd, kAttributeName, raw, sizeof(raw)), raw, &bits);
  return Combine(stored, bits, st);
}

bool IsReadOnly(const std::string& hostPath, const struct stat& st) {
  return (AttributesOf(hostPath, st) & FILE_ATTRIBUTE_READONLY) != 0;
}

void StoreCreationAttributes(int fd, DWORD attributes) {
  DWORD bits = (attributes & kStoredFileBits) | FILE_ATTRIBUTE_ARCHIVE;
  if (bits == FILE_ATTRIBUTE_ARCHIVE) {
    fremovexattr(fd, kAttributeName);
  } else {
    unsigned char raw[4];
    Encode(bits, raw);
    fsetxattr(fd, kAttributeName, raw, sizeof(raw), 0);
  }
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    struct stat st {};
    if (fstat(fd, &st) == 0) fchmod(fd, st.st_mode & ~static_cast<mode_t>(0222));
  }
}

void CopyStoredAttributes(int fromFd, int toFd) {
  unsigned char raw[4];
  if (fgetxattr(fromFd, kAttributeName, raw, sizeof(raw)) == 4) fsetxattr(toFd, kAttributeName, raw, sizeof(raw), 0);
  else fremovexattr(toFd, kAttributeName);
}

// Sets the attributes of a file or folder by name.
bool SetAttributes(const std::string& host, DWORD attributes) {
  struct stat st {};
  if (stat(host.c_str(), &st) != 0) {
    SetErrorFromErrno(errno, host);
    return false;
  }
  bool dir = S_ISDIR(st.st_mode);
  DWORD bits = attributes & (dir ? kStoredDirBits : kStoredFileBits);
  if (!dir) {
    mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (st.st_mode & ~static_cast<mode_t>(0222)) : (st.st_mode | S_IWUSR);
    if ((mode & 07777) != (st.st_mode & 07777) && chmod(host.c_str(), mode & 07777) != 0) {
      SetErrorFromErrno(errno, host);
      return false;
    }
  }
  // Without the extended attribute a file is ARCHIVE and a folder plain.
  bool isDefault = dir ? bits == 0 : bits == FILE_ATTRIBUTE_ARCHIVE;
  if (isDefault) {
    removexattr(host.c_str(), kAttributeName);
    return true;
  }
  unsigned char raw[4];
  Encode(bits, raw);
  if (setxattr(host.c_str(), kAttributeName, raw, sizeof(raw), 0) != 0) {
    SetLastError(errno == ENOTSUP ? ERROR_NOT_SUPPORTED : ErrorFromErrno(errno, host));
    return false;
  }
  return true;
}

// ---- FileObject ----------------------------------------------------------------

FileObject::~FileObject() {
  if (deleteOnClose) unlink(hostPath.c_str());
  if (fd >= 0) close(fd);
}

BOOL FileObject::Read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) {
  *done = 0;
  if (isDirectory) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  if (!canRead) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::lock_guard guard(lock);
  // Without an OVERLAPPED the read starts at the file pointer and moves it, as
  // read(2) does; with one it reads at the offset named and leaves the pointer
  // after what it read.
  const off_t offset =
      overlapped ? static_cast<off_t>((static_cast<uint64_t>(overlapped->OffsetHigh) << 32) | overlapped->Offset) : 0;
  size_t total = 0;
  auto* out = static_cast<char*>(buffer);
  while (total < size) {
    ssize_t n = overlapped ? pread(fd, out + total, size - total, offset + static_cast<off_t>(total))
                           : ::read(fd, out + total, size - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetErrorFromErrno(errno, hostPath);
      return FALSE;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  if (overlapped) lseek(fd, offset + static_cast<off_t>(total), SEEK_SET);
  *done = static_cast<DWORD>(total);
  if (overlapped) {
    overlapped->Internal = 0;
    overlapped->InternalHigh = total;
    if (total == 0 && size > 0) {
      SetLastError(ERROR_HANDLE_EOF);
      return FALSE;
    }
  }
  return TRUE;
}

// Writes at the file pointer; where the descriptor has O_APPEND each write
// lands at the end of the file as it is at that moment, whoever else appends.
BOOL FileObject::WriteAtPointer(const void* buffer, DWORD size, DWORD* done) {
  size_t total = 0;
  auto* in = static_cast<const char*>(buffer);
  while (total < size) {
    ssize_t n = ::write(fd, in + total, size - total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *done = static_cast<DWORD>(total);
      SetErrorFromErrno(n < 0 ? errno : ENOSPC, hostPath);
      return FALSE;
    }
    total += static_cast<size_t>(n);
  }
  *done = static_cast<DWORD>(total);
  return TRUE;
}

BOOL FileObject::Write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) {
  *done = 0;
  if (isDirectory) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  if (!canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::lock_guard guard(lock);
  // At the file pointer, write(2) moves the pointer past what it wrote, also
  // when it stops short.
  if (!overlapped) return WriteAtPointer(buffer, size, done);
  off_t offset;
  bool toEnd = appendOnly || (overlapped->Offset == 0xFFFFFFFF && overlapped->OffsetHigh == 0xFFFFFFFF);
  if (toEnd) offset = lseek(fd, 0, SEEK_END);
  else offset = static_cast<off_t>((static_cast<uint64_t>(overlapped->OffsetHigh) << 32) | overlapped->Offset);
  size_t total = 0;
  auto* in = static_cast<const char*>(buffer);
  while (total < size) {
    ssize_t n = pwrite(fd, in + total, size - total, offset + static_cast<off_t>(total));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      lseek(fd, offset + static_cast<off_t>(total), SEEK_SET);
      *done = static_cast<DWORD>(total);
      SetErrorFromErrno(n < 0 ? errno : ENOSPC, hostPath);
      return FALSE;
    }
    total += static_cast<size_t>(n);
  }
  lseek(fd, offset + static_cast<off_t>(total), SEEK_SET);
  *done = static_cast<DWORD>(total);
  overlapped->Internal = 0;
  overlapped->InternalHigh = total;
  return TRUE;
}

BOOL FileObject::Flush() {
  if (!canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (fdatasync(fd) != 0) {
    SetErrorFromErrno(errno, hostPath);
    return FALSE;
  }
  return TRUE;
}

}  // namespace files
}  // namespace qvplat

using qvplat::files::FileObject;

namespace {

HANDLE OpenDevice(std::u16string_view name, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  qvplat::DeviceOpener opener;
  {
    std::lock_guard guard(qvplat::g_openersLock);
    std::u16string upper = qvplat::ToUpper(name);
    size_t best = 0;
    for (auto& [key, entry] : qvplat::Openers()) {
      if (key.size() > best && upper.rfind(key, 0) == 0) {
        best = key.size();
        opener = entry.open;
      }
    }
  }
  if (!opener) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return opener(name, access, share, disposition, flags);
}

std::shared_ptr<FileObject> ResolveFile(HANDLE h) { return qvplat::ResolveHandleAs<FileObject>(h); }

}  // namespace

extern "C" {

HANDLE WINAPI CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                          DWORD flagsAndAttributes, HANDLE) {
  using namespace qvplat::files;
  if (name && (std::u16string_view(name).rfind(u"\\\\.\\", 0) == 0 || std::u16string_view(name).rfind(u"//./", 0) == 0))
    return OpenDevice(name, access, share, disposition, flagsAndAttributes);
  // A device interface's path ("\\?\USB#VID_...#{class}") has no folder
  // in it, unlike "\\?\C:\..."; its device opens it.
  if (name && std::u16string_view(name).rfind(u"\\\\?\\", 0) == 0 &&
      std::u16string_view(name).find_first_of(u"\\/", 4) == std::u16string_view::npos)
    return OpenDevice(name, access, share, disposition, flagsAndAttributes);
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (name && qvplat::net::IsRemoteFilePath(name)) return RemoteCreateFile(name, access, share, disposition);
  bool wantAll = (access & (GENERIC_ALL | MAXIMUM_ALLOWED)) != 0;
  bool read = wantAll || (access & (GENERIC_READ | FILE_READ_DATA | FILE_EXECUTE | GENERIC_EXECUTE));
  bool write = wantAll || (access & (GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA));
  bool append = (access & FILE_APPEND_DATA) && !(access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | MAXIMUM_ALLOWED));
  bool del = (access & (DELETE | GENERIC_ALL)) != 0;
  bool writeAttributes = write || (access & FILE_WRITE_ATTRIBUTES);
  if (disposition == TRUNCATE_EXISTING && !write) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string host;
  const bool changes = write || del || writeAttributes || disposition != OPEN_EXISTING;
  struct stat st {};
  bool exists = false;
  // A file only read is opened at once where its path is spelt as it is, and
  // looked at through the descriptor; only when nothing is there are the
  // names matched without regard to case. The share gate is taken before
  // that open, so that a deletion by name falls before or after it, never
  // between the open and the claim.
  std::optional<ShareGate> gate;
  int opened = -1;
  if (!changes && MapPathAsSpelt(name, &host)) {
    gate.emplace();
    opened = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (opened >= 0 && fstat(opened, &st) == 0) {
      exists = true;
    } else {
      if (opened >= 0) close(opened);
      opened = -1;
      gate.reset();
    }
  }
  if (!exists) {
    if (!(changes ? MapPathForWriting(name, &host) : MapPath(name, &host))) return INVALID_HANDLE_VALUE;
    exists = stat(host.c_str(), &st) == 0;
  }
  if (!exists && errno != ENOENT) {
    SetErrorFromErrno(errno, host);
    return INVALID_HANDLE_VALUE;
  }
  if (exists && disposition == CREATE_NEW) {
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
  }
  if (!exists && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)) {
    SetErrorFromErrno(ENOENT, host);
    return INVALID_HANDLE_VALUE;
  }

  auto file = std::make_shared<FileObject>();
  file->hostPath = host;
  file->fd = opened;  // closed with the object on each refusal below
  if (exists && S_ISDIR(st.st_mode)) {
    if (!(flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) || disposition == CREATE_ALWAYS ||
        disposition == TRUNCATE_EXISTING) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    if (file->fd < 0) file->fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (file->fd < 0) {
      SetErrorFromErrno(errno, host);
      return INVALID_HANDLE_VALUE;
    }
    file->isDirectory = true;
    file->canWriteAttributes = writeAttributes;
    SetLastError(disposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return qvplat::RegisterHandle(file);
  }
  bool truncate = exists && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
  if (exists && (write || del || truncate) && IsReadOnly(host, st)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }

  int mode = (write || truncate) ? O_RDWR : O_RDONLY;
  int flags = mode | O_CLOEXEC | O_NOCTTY;
  if (!exists) flags |= O_CREAT | (disposition == CREATE_NEW ? O_EXCL : 0);
  DWORD accessBits = (read ? kRead : 0) | (write ? kWrite : 0) | (del ? kDelete : 0);
  {
    if (!gate) gate.emplace();
    if (file->fd < 0) file->fd = open(host.c_str(), flags, 0666);
    if (file->fd < 0) {
      SetErrorFromErrno(errno, host);
      return INVALID_HANDLE_VALUE;
    }
    // A handle without data access neither conflicts nor refuses anything.
    if (accessBits && ShareConflicts(file->fd, accessBits, share)) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return INVALID_HANDLE_VALUE;  // nothing was changed yet: the file is truncated only after this check
    }
    if (accessBits) ClaimShare(file->fd, accessBits, share);
    if (truncate && ftruncate(file->fd, 0) != 0) {
      SetErrorFromErrno(errno, host);
      return INVALID_HANDLE_VALUE;
    }
    gate.reset();
  }
  if (!exists || disposition == CREATE_ALWAYS) StoreCreationAttributes(file->fd, flagsAndAttributes & 0xFFFF);
  if (!exists) {
    const std::string owner = qvplat::ToUtf8(qvplat::CurrentAccount());
    fsetxattr(file->fd, kOwnerName, owner.data(), owner.size(), 0);
    // A file made with an access list of its own is closed to the host's
    // other users too.
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (security != nullptr && security->lpSecurityDescriptor != nullptr &&
        GetSecurityDescriptorDacl(security->lpSecurityDescriptor, &present, &dacl, &defaulted) && present &&
        dacl != nullptr)
      fchmod(file->fd, 0600);
  }
  file->canRead = read;
  file->canWrite = write;
  file->appendOnly = append;
  // A handle that may only append writes at the end as one step, as on
  // Windows: two holders of one log file (in one process or several) never
  // write over each other's lines.
  if (append) fcntl(file->fd, F_SETFL, fcntl(file->fd, F_GETFL) | O_APPEND);
  file->canWriteAttributes = writeAttributes;
  file->deleteOnClose = (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0;
  HANDLE handle = qvplat::RegisterHandle(file);
  SetLastError(exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                        : ERROR_SUCCESS);
  return handle;
}

BOOL WINAPI ReadFile(HANDLE h, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped) {
  if (read) *read = 0;
  auto object = qvplat::ResolveHandleAs<qvplat::IoObject>(h);
  if (!object) return FALSE;
  if (!buffer && size > 0) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  DWORD done = 0;
  BOOL ok = object->Read(buffer, size, &done, overlapped);
  if (read) *read = done;
  return ok;
}

BOOL WINAPI WriteFile(HANDLE h, LPCVOID buffer, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
  if (written) *written = 0;
  auto object = qvplat::ResolveHandleAs<qvplat::IoObject>(h);
  if (!object) return FALSE;
  if (!buffer && size > 0) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  DWORD done = 0;
  BOOL ok = object->Write(buffer, size, &done, overlapped);
  if (written) *written = done;
  return ok;
}

BOOL WINAPI SetFilePointerEx(HANDLE h, LARGE_INTEGER distance, PLARGE_INTEGER newPointer, DWORD method) {
  if (auto remote = qvplat::files::RemoteFileOf(h))
    return qvplat::files::RemoteSetFilePointer(*remote, distance, newPointer, method);
  auto file = ResolveFile(h);
  if (!file) return FALSE;
  std::lock_guard guard(file->lock);
  off_t base;
  switch (method) {
    case FILE_BEGIN: base = 0; break;
    case FILE_CURRENT: base = lseek(file->fd, 0, SEEK_CUR); break;
    case FILE_END: base = lseek(file->fd, 0, SEEK_END); break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
  }
  if (base < 0) {
    qvplat::files::SetErrorFromErrno(errno, file->hostPath);
    return FALSE;
  }
  LONGLONG target;
  if (__builtin_add_overflow(static_cast<LONGLONG>(base), distance.QuadPart, &target) || target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return FALSE;
  }
  // Asking where the pointer is (FILE_CURRENT, no distance) leaves it there.
  if ((method != FILE_CURRENT || target != base) && lseek(file->fd, static_cast<off_t>(target), SEEK_SET) < 0) {
    qvplat::files::SetErrorFromErrno(errno, file->hostPath);
    return FALSE;
  }
  if (newPointer) newPointer->QuadPart = target;
  return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE h, LONG distance, PLONG distanceHigh, DWORD method) {
  LARGE_INTEGER move;
  move.QuadPart = distanceHigh ? static_cast<LONGLONG>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                                       static_cast<uint32_t>(distance))
                               : static_cast<LONGLONG>(distance);
  if (!distanceHigh) {
    // The result must fit in 32 bits: find it without moving first.
    LARGE_INTEGER now{}, zero{};
    if (method == FILE_CURRENT && !SetFilePointerEx(h, zero, &now, FILE_CURRENT)) return INVALID_SET_FILE_POINTER;
    LARGE_INTEGER end{};
    if (method == FILE_END && !GetFileSizeEx(h, &end)) return INVALID_SET_FILE_POINTER;
    LONGLONG base = method == FILE_BEGIN ? 0 : method == FILE_CURRENT ? now.QuadPart : end.QuadPart;
    if (method <= FILE_END && base + move.QuadPart > static_cast<LONGLONG>(0xFFFFFFFF)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_SET_FILE_POINTER;
    }
  }
  LARGE_INTEGER result{};
  if (!SetFilePointerEx(h, move, &result, method)) return INVALID_SET_FILE_POINTER;
  if (distanceHigh) *distanceHigh = static_cast<LONG>(result.QuadPart >> 32);
  DWORD low = static_cast<DWORD>(result.QuadPart & 0xFFFFFFFF);
  if (low == INVALID_SET_FILE_POINTER) SetLastError(NO_ERROR);
  return low;
}

BOOL WINAPI GetFileSizeEx(HANDLE h, PLARGE_INTEGER size) {
  if (auto remote = qvplat::files::RemoteFileOf(h)) return qvplat::files::RemoteGetFileSize(*remote, size);
  auto file = ResolveFile(h);
  if (!file) return FALSE;
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct stat st {};
  if (fstat(file->fd, &st) != 0) {
    qvplat::files::SetErrorFromErrno(errno, file->hostPath);
    return FALSE;
  }
  size->QuadPart = file->isDirectory ? 0 : st.st_size;
  return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE h, LPDWORD high) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h, &size)) return INVALID_FILE_SIZE;
  if (high) *high = static_cast<DWORD>(size.QuadPart >> 32);
  DWORD low = static_cast<DWORD>(size.QuadPart & 0xFFFFFFFF);
  if (low == INVALID_FILE_SIZE) SetLastError(NO_ERROR);
  return low;
}

BOOL WINAPI SetEndOfFile(HANDLE h) {
  if (auto remote = qvplat::files::RemoteFileOf(h)) return qvplat::files::RemoteSetEndOfFile(*remote);
  auto file = ResolveFile(h);
  if (!file) return FALSE;
  if (!file->canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::lock_guard guard(file->lock);
  off_t here = lseek(file->fd, 0, SEEK_CUR);
  if (here < 0 || ftruncate(file->fd, here) != 0) {
    qvplat::files::SetErrorFromErrno(errno, file->hostPath);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE h) {
  auto object = qvplat::ResolveHandleAs<qvplat::IoObject>(h);
  return object ? object->Flush() : FALSE;
}

DWORD WINAPI GetFileType(HANDLE h) {
  auto object = qvplat::ResolveHandleAs<qvplat::IoObject>(h);
  if (!object) return FILE_TYPE_UNKNOWN;
  SetLastError(NO_ERROR);
  return object->FileType();
}

BOOL WINAPI GetFileTime(HANDLE h, LPFILETIME creation, LPFILETIME access, LPFILETIME write) {
  if (auto remote = qvplat::files::RemoteFileOf(h))
    return qvplat::files::RemoteGetFileTime(*remote, creation, access, write);
  auto file = ResolveFile(h);
  if (!file) return FALSE;
  qvplat::files::Times t = qvplat::files::TimesOf(AT_FDCWD, nullptr, file->fd);
  if (creation) *creation = t.creation;
  if (access) *access = t.access;
  if (write) *write = t.write;
  return TRUE;
}

BOOL WINAPI SetFileTime(HANDLE h, const FILETIME* creation, const FILETIME* access, const FILETIME* write) {
  (void)creation;  // the host keeps no settable creation time, nor does SMB through libsmbclient
  if (auto remote = qvplat::files::RemoteFileOf(h)) return qvplat::files::RemoteSetFileTime(*remote, access, write);
  auto file = ResolveFile(h);
  if (!file) return FALSE;
  if (!file->canWriteAttributes) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  struct timespec times[2];
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_nsec = UTIME_OMIT;
  if (!qvplat::files::IsNullFileTime(access)) times[0] = qvplat::files::FromFileTime(*access);
  if (!qvplat::files::IsNullFileTime(write)) times[1] = qvplat::files::FromFileTime(*write);
  if (futimens(file->fd, times) != 0) {
    qvplat::files::SetErrorFromErrno(errno, file->hostPath);
    return FALSE;
  }
  return TRUE;
}

LONG WINAPI CompareFileTime(const FILETIME* a, const FILETIME* b) {
  if (!a || !b) return 0;
  uint64_t x = (static_cast<uint64_t>(a->dwHighDateTime) << 32) | a->dwLowDateTime;
  uint64_t y = (static_cast<uint64_t>(b->dwHighDateTime) << 32) | b->dwLowDateTime;
  return x < y ? -1 : x > y ? 1 : 0;
}

DWORD WINAPI GetFileAttributesW(LPCWSTR name) {
  if (name && qvplat::net::IsRemoteFilePath(name)) return qvplat::files::RemoteGetFileAttributes(name);
  std::string host;
  if (!qvplat::files::MapPath(name, &host)) return INVALID_FILE_ATTRIBUTES;
  struct stat st {};
  struct stat link {};
  const bool isLink = lstat(host.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  if (stat(host.c_str(), &st) != 0 && lstat(host.c_str(), &st) != 0) {
    qvplat::files::SetErrorFromErrno(errno, host);
    return INVALID_FILE_ATTRIBUTES;
  }
  // A link is reported as Windows reports a symbolic link or a junction.
  const DWORD attrs = qvplat::files::AttributesOf(host, st);
  return isLink ? (attrs & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_REPARSE_POINT : attrs;
}

BOOL WINAPI GetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID information) {
  if (level != GetFileExInfoStandard || !information) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (name && qvplat::net::IsRemoteFilePath(name))
    return qvplat::files::RemoteGetFileAttributesEx(name, static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information));
  // One look gives the kind, size and times (a dangling link answers for
  // itself), at the path as it is spelt; only when nothing is there are the
  // names matched without regard to case. The attributes a program set are
  // read beside it.
  struct statx sx {};
  auto look = [&sx](const std::string& path) {
    constexpr unsigned kWanted = STATX_BASIC_STATS | STATX_BTIME;
    return statx(AT_FDCWD, path.c_str(), 0, kWanted, &sx) == 0 ||
           statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, kWanted, &sx) == 0;
  };
  std::string host;
  if (!qvplat::files::MapPathAsSpelt(name, &host)) return FALSE;
  if (!look(host)) {
    int error = errno;
    std::string matched;
    if (!qvplat::files::MapPath(name, &matched)) return FALSE;
    const bool other = matched != host;
    if (!other || !look(matched)) {
      qvplat::files::SetErrorFromErrno(other ? errno : error, matched);
      return FALSE;
    }
    host = std::move(matched);
  }
  struct stat st {};
  st.st_mode = sx.stx_mode;
  auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(information);
  const qvplat::files::Times t = qvplat::files::TimesOf(sx);
  data->dwFileAttributes = qvplat::files::AttributesOf(host, st);
  data->ftCreationTime = t.creation;
  data->ftLastAccessTime = t.access;
  data->ftLastWriteTime = t.write;
  uint64_t size = S_ISDIR(sx.stx_mode) ? 0 : static_cast<uint64_t>(sx.stx_size);
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size);
  return TRUE;
}

BOOL WINAPI SetFileAttributesW(LPCWSTR name, DWORD attributes) {
  if (name && qvplat::net::IsRemoteFilePath(name)) return qvplat::files::RemoteSetFileAttributes(name, attributes);
  std::string host;
  if (!qvplat::files::MapPathForWriting(name, &host)) return FALSE;
  return qvplat::files::SetAttributes(host, attributes) ? TRUE : FALSE;
}

}  // extern "C"
