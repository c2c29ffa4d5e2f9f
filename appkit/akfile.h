// Files of the framework: CFile over the platform's file handles, and
// CStdioFile, which reads and writes lines. The constructor that opens and
// Read/Write/Seek throw CFileException; Open answers FALSE and fills the
// exception record it is given.
#pragma once

#include <string>

#include "akobject.h"
#include "akstring.h"

class CFile : public CObject {
  DECLARE_DYNAMIC(CFile)
 public:
  enum OpenFlags : UINT {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareCompat = 0x0000,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeText = 0x4000,
    typeBinary = 0x8000,
    typeUnicode = 0x40000,
  };
  enum SeekPosition { begin = 0, current = 1, end = 2 };
  static const HANDLE hFileNull;

  CFile() = default;
  explicit CFile(HANDLE hFile) : m_hFile(hFile) {}
  CFile(LPCWSTR lpszFileName, UINT nOpenFlags);
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  ~CFile() override;

  virtual BOOL Open(LPCWSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr);
  virtual void Close();
  // Closes without throwing, whatever state the file is in.
  virtual void Abort();
  virtual UINT Read(void* lpBuf, UINT nCount);
  virtual void Write(const void* lpBuf, UINT nCount);
  virtual ULONGLONG Seek(LONGLONG lOff, UINT nFrom);
  void SeekToBegin() { Seek(0, begin); }
  ULONGLONG SeekToEnd() { return Seek(0, end); }
  virtual ULONGLONG GetPosition() const;
  virtual ULONGLONG GetLength() const;
  virtual void SetLength(ULONGLONG dwNewLen);
  virtual void Flush();
  CString GetFilePath() const { return m_strFileName; }
  CString GetFileName() const;
  operator HANDLE() const { return m_hFile; }  // NOLINT

  static void Remove(LPCWSTR lpszFileName);
  static void Rename(LPCWSTR lpszOldName, LPCWSTR lpszNewName);

  HANDLE m_hFile = hFileNull;

 protected:
  [[noreturn]] void ThrowLastError() const;
  CString m_strFileName;
};

class CStdioFile : public CFile {
  DECLARE_DYNAMIC(CStdioFile)
 public:
  CStdioFile() = default;
  CStdioFile(LPCWSTR lpszFileName, UINT nOpenFlags);

  BOOL Open(LPCWSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr) override;
  // The next line without its line end; FALSE at the end of the file. Text
  // is the ANSI code page, or UTF-16 with typeUnicode.
  virtual BOOL ReadString(CString& rString);
  // Writes the text; in text mode each "\n" becomes "\r\n".
  virtual void WriteString(LPCWSTR lpsz);
  UINT Read(void* lpBuf, UINT nCount) override;
  ULONGLONG Seek(LONGLONG lOff, UINT nFrom) override;
  void Close() override;

 private:
  bool FillBuffer();
  UINT m_nFlags = 0;
  std::string m_buffer;  // read ahead, not yet handed out
  size_t m_at = 0;
};
