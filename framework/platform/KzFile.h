// The framework's owner of one Win32 file handle, for reading or writing a
// whole file (description files, the description cache, the devmode image),
// and two questions about a file by name. Positions and sizes are 32-bit.
#pragma once

#include <windows.h>

namespace Kzpf {

class CKzFile {
 public:
  // Open modes.
  static constexpr int kRead = 0;
  static constexpr int kWrite = 1;

  CKzFile() = default;
  CKzFile(const CKzFile&) = delete;
  CKzFile& operator=(const CKzFile&) = delete;

  // Closes the handle if one is open.
  virtual ~CKzFile();
  // Mode 1 creates or truncates the file for writing; any other mode opens an
  // existing file for reading. Others may only read the file while it is open.
  // An open file is closed first (through Close).
  virtual bool Open(const WCHAR* path, int mode);
  virtual void Close();
  // The next byte (0 to 255), or -1 when none could be read.
  virtual int32_t ReadByte();
  // One read or write at the current position; the bytes moved (0 without a file).
  virtual DWORD Read(void* buffer, DWORD count);
  virtual DWORD Write(const void* buffer, DWORD count);
  // 1 at the end of the file or without a file, else 0; the position is kept.
  virtual int32_t IsEof();
  // The file's size (0 without a file); the position is kept.
  virtual DWORD GetSize();

  bool IsOpen() const { return handle_ != nullptr; }

 private:
  HANDLE handle_ = nullptr;  // never INVALID_HANDLE_VALUE
};

// The low 32 bits of the size a directory search reports; 0 when not found.
DWORD GetFileSizeByName(const WCHAR* path);
// The directory record of the file, when one is found.
bool FindFileData(const WCHAR* path, WIN32_FIND_DATAW* data);

}  // namespace Kzpf
