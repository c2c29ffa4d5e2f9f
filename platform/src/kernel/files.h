// What the other wings need of the kernel's files: Windows errors for host
// calls, and files that are mapped shared sized before they are mapped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "win/base.h"

namespace qvplat::files {

// The Windows error for an errno of a call on `hostPath` (ENOENT becomes
// ERROR_PATH_NOT_FOUND when the parent folder is missing too).
DWORD ErrorFromErrno(int err, const std::string& hostPath);
void SetErrorFromErrno(int err, const std::string& hostPath);

// Gives a file that is about to be mapped shared its `size`, with its
// blocks allocated now: a page of a sparse file touched through a mapping
// on a full disk, or beyond the end of a file cut short, kills the process
// (SIGBUS) instead of failing a call. A new (empty) file is sized; one of
// another size is refused (EINVAL: damaged or another layout). Returns 0 or
// the errno (ENOSPC on a full disk).
int PrepareMappedFile(int fd, size_t size);
// Says once per file on stderr why a file the layer maps cannot be made
// ("<file>: There is not enough space on the disk."): the call that needed
// it fails with the error alone, which names no file.
void ReportMappedFileProblem(const std::string& hostPath, int err);

// The full Windows form of a path, as GetFullPathNameW gives it.
std::u16string FullPathText(std::u16string_view path);

}  // namespace qvplat::files
