// What the files*.cpp sources share: host-path mapping with Windows errors,
// attributes, times and the share-mode checks.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "kernel/files.h"
#include "win/files.h"

namespace qvplat {

// ToHostPath without a look at the files: the path as it is spelt, for a
// caller that looks at it itself and maps it with ToHostPath only when that
// look finds nothing (the names may then differ in case).
std::string SpeltHostPath(std::u16string_view winPath, bool* ok = nullptr);

}  // namespace qvplat

namespace qvplat::files {

// The account that created the file (its owner), as UTF-8.
constexpr const char* kOwnerName = "user.qv.owner";
// The access list set on a file or folder (SetFileSecurityW): the ACL's
// bytes in the Windows layout, empty for the null list.
constexpr const char* kAccessListName = "user.qv.dacl";

// Maps a Windows path; false with the last error set (ERROR_PATH_NOT_FOUND,
// ERROR_INVALID_NAME for characters Windows refuses in names).
bool MapPath(LPCWSTR path, std::string* host);
// The same without a look at the files (SpeltHostPath): for a caller that
// looks itself and maps again with MapPath when nothing is there.
bool MapPathAsSpelt(LPCWSTR path, std::string* host);
// MapPath for a file that is written, made, moved or removed: a path that a
// symbolic link leads out of the machine is refused (ERROR_ACCESS_DENIED).
bool MapPathForWriting(LPCWSTR path, std::string* host);

// Whether a Windows path holds only characters Windows allows in names
// (the wildcards * and ? only in the last component, when allowed).
bool ValidName(std::u16string_view path, bool wildcardsInLast);


// The size protocol: copies text and its NUL and returns its length when
// `size` is enough, else returns the size needed (NUL included).
DWORD DeliverText(std::u16string_view text, LPWSTR buffer, DWORD size);

// A drive's or share's root, which cannot be removed or renamed.
bool IsDriveRoot(const std::string& hostPath);

// FILETIME (100 ns since 1601) <-> host time.
FILETIME ToFileTime(const struct timespec& ts);
struct timespec FromFileTime(const FILETIME& ft);
bool IsNullFileTime(const FILETIME* ft);

struct Times {
  FILETIME creation, access, write;
};
Times TimesOf(int dirFd, const char* path, int fd);  // path relative to dirFd, or fd when path is null
Times TimesOf(const struct statx& sx);  // from a look already made

// Attributes of a host file. A file is read-only when it has no write
// permission for its owner; the other attributes live in an extended attribute.
DWORD AttributesOf(const std::string& hostPath, const struct stat& st);
DWORD AttributesOfFd(int fd, const struct stat& st);
bool IsReadOnly(const std::string& hostPath, const struct stat& st);
// Stores the attributes that creation gives (dwFlagsAndAttributes of CreateFileW).
void StoreCreationAttributes(int fd, DWORD attributes);
// SetFileAttributesW on a host path.
bool SetAttributes(const std::string& hostPath, DWORD attributes);
// Copies the extended attribute that holds the attributes from one file to another.
void CopyStoredAttributes(int fromFd, int toFd);

// ---- Share modes ------------------------------------------------------------
// Access and sharing are expressed with these bits (FILE_SHARE_* for both).
constexpr DWORD kRead = FILE_SHARE_READ, kWrite = FILE_SHARE_WRITE, kDelete = FILE_SHARE_DELETE;

// Serializes the check-and-claim of share modes between the threads of this
// process and the processes of the machine.
class ShareGate {
 public:
  ShareGate();
  ~ShareGate();
  ShareGate(const ShareGate&) = delete;
  ShareGate& operator=(const ShareGate&) = delete;

 private:
  std::unique_lock<std::mutex> local_;
  int fd_ = -1;
};

// Whether opening the file behind `fd` with `access` and `share` conflicts with
// a handle already open on it (call under a ShareGate).
bool ShareConflicts(int fd, DWORD access, DWORD share);
// Announces the access and sharing of a handle on the open file description
// of `fd` (readable); they go when it is closed.
bool ClaimShare(int fd, DWORD access, DWORD share);
// The DELETE check of deleting or renaming a file by name: ERROR_SHARING_VIOLATION
// when a handle refuses to share deletion (call under a ShareGate).
bool DeleteConflicts(const std::string& hostPath);
// A loaded module's hold on its file, for as long as the returned descriptor
// stays open (-1 when the file cannot be opened); while one is held, deleting
// the file answers ERROR_ACCESS_DENIED, in whichever process it is loaded.
int HoldImage(const std::string& hostPath);
bool ImageHeld(const std::string& hostPath);

// Records a move (or, with an empty `to`, a deletion) for the machine's next
// start in "PendingFileRenameOperations" (pending_moves.cpp); FALSE with the
// last error when the record cannot be written.
BOOL RecordPendingMove(const std::u16string& from, const std::u16string& to, DWORD flags);

}  // namespace qvplat::files
