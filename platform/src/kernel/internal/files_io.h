// Kernel objects that ReadFile, WriteFile and FlushFileBuffers work on, and
// the hook through which other areas of the layer open names of the "\\.\"
// namespace with CreateFileW (pipes, devices).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "internal/kobject.h"
#include "win/files.h"

namespace qvplat {

class IoObject : public KernelObject {
 public:
  // As ReadFile/WriteFile: *done (never null here) is set; on failure the
  // last error is set and FALSE returned.
  virtual BOOL Read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) = 0;
  virtual BOOL Write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) = 0;
  virtual BOOL Flush() { return TRUE; }
  virtual DWORD FileType() const { return FILE_TYPE_UNKNOWN; }
};

// Opens a name of the "\\.\" namespace: returns a handle, or
// INVALID_HANDLE_VALUE with the last error set.
using DeviceOpener = std::function<HANDLE(std::u16string_view name, DWORD access, DWORD share, DWORD disposition,
                                          DWORD flagsAndAttributes)>;

// CreateFileW hands a name that begins with `prefix` (e.g. u"\\\\.\\pipe\\",
// compared without regard to case) to `opener`; the longest prefix wins.
void RegisterDeviceOpener(std::u16string prefix, DeviceOpener opener);

}  // namespace qvplat
