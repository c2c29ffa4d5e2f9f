// The kernel object behind a file handle of CreateFileW.
#pragma once

#include <mutex>
#include <string>

#include "files_io.h"

namespace qvplat::files {

class FileObject : public IoObject {
 public:
  ~FileObject() override;
  BOOL Read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) override;
  BOOL Write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) override;
  BOOL WriteAtPointer(const void* buffer, DWORD size, DWORD* done);
  BOOL Flush() override;
  DWORD FileType() const override { return FILE_TYPE_DISK; }

  int fd = -1;  // its own open file description: the file pointer and the share locks
  std::string hostPath;
  bool isDirectory = false;
  bool canRead = false;
  bool canWrite = false;
  bool appendOnly = false;  // FILE_APPEND_DATA without FILE_WRITE_DATA
  bool canWriteAttributes = false;
  bool deleteOnClose = false;
  std::mutex lock;  // keeps a seek and the transfer after it together
};

}  // namespace qvplat::files
