/*
 * Wraps a Win32 file handle and turns system errors into CFileException. Open reports failure by
 * its result and an optional exception object, while the constructors and the later operations
 * throw. CStdioFile adds line-wise text on top: ReadString reads ahead into m_buffer, with m_at
 * marking the first byte not yet handed out, and its Read and Seek take that lead into account.
 * The type flags given to Open decide the character width and the line-end conversion.
 */
#include "akfile.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CFile, CObject)
IMPLEMENT_DYNAMIC(CStdioFile, CFile)

const HANDLE CFile::hFileNull = INVALID_HANDLE_VALUE;

CFile::CFile(LPCWSTR lpszFileName, UINT nOpenFlags) {
  CFileException error;
  if (!Open(lpszFileName, nOpenFlags, &error))
    AfxThrowFileException(error.m_cause, error.m_lOsError, lpszFileName);
}

CFile::~CFile() {
  // A failure to close goes unreported here, since a destructor must not throw. Call Close first
  // where the result matters.
  if (m_hFile != hFileNull) CloseHandle(m_hFile);
}

BOOL CFile::Open(LPCWSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
  // A file still open is dropped without an error check before the new one is tried, so a failed
  // Open leaves the object closed.
  if (m_hFile != hFileNull) Abort();
  m_strFileName = lpszFileName ? lpszFileName : u"";
  DWORD access = 0;
  switch (nOpenFlags & 3) {
    case modeRead: access = GENERIC_READ; break;
    case modeWrite: access = GENERIC_WRITE; break;
    case modeReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
    default:
      if (pError) *pError = CFileException(CFileException::genericException, ERROR_INVALID_PARAMETER, lpszFileName);
      return FALSE;
  }
  // The share flags say what others are denied, whereas Win32 wants what they are allowed:
  // shareDenyWrite becomes FILE_SHARE_READ. Without a share flag others may both read and write.
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  switch (nOpenFlags & 0x70) {
    case shareExclusive: share = 0; break;
    case shareDenyWrite: share = FILE_SHARE_READ; break;
    case shareDenyRead: share = FILE_SHARE_WRITE; break;
    default: break;
  }
  DWORD disposition = OPEN_EXISTING;
  // Without modeCreate the file must exist. modeCreate alone empties an existing file; with
  // modeNoTruncate its content is kept, and a missing file is still created.
  if (nOpenFlags & modeCreate) disposition = (nOpenFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
  HANDLE h = CreateFileW(m_strFileName, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const LONG os = static_cast<LONG>(GetLastError());
    if (pError) *pError = CFileException(CFileException::OsErrorToException(os), os, lpszFileName);
    return FALSE;
  }
  m_hFile = h;
  return TRUE;
}

void CFile::Close() {
  if (m_hFile == hFileNull) return;
  const BOOL ok = CloseHandle(m_hFile);
  // Forgotten before any throw, so the destructor does not close the same handle twice.
  m_hFile = hFileNull;
  if (!ok) ThrowLastError();
}

void CFile::Abort() {
  if (m_hFile != hFileNull) CloseHandle(m_hFile);
  m_hFile = hFileNull;
}

UINT CFile::Read(void* lpBuf, UINT nCount) {
  DWORD read = 0;
  if (nCount && !ReadFile(m_hFile, lpBuf, nCount, &read, nullptr)) ThrowLastError();
  // Fewer bytes than asked for, or 0, is not an error but the end of the file.
  return read;
}

void CFile::Write(const void* lpBuf, UINT nCount) {
  DWORD written = 0;
  if (nCount && !WriteFile(m_hFile, lpBuf, nCount, &written, nullptr)) ThrowLastError();
  // A write that succeeds but comes up short has no system error to report, so it is raised as
  // diskFull with -1 as the system code.
  if (written != nCount) AfxThrowFileException(CFileException::diskFull, -1, m_strFileName);
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom) {
  LARGE_INTEGER distance{};
  distance.QuadPart = lOff;
  LARGE_INTEGER at{};
  // nFrom goes to Windows unchanged, so the origin constants must equal FILE_BEGIN, FILE_CURRENT
  // and FILE_END.
  if (!SetFilePointerEx(m_hFile, distance, &at, nFrom)) ThrowLastError();
  return static_cast<ULONGLONG>(at.QuadPart);
}

ULONGLONG CFile::GetPosition() const {
  LARGE_INTEGER zero{};
  LARGE_INTEGER at{};
  if (!SetFilePointerEx(m_hFile, zero, &at, FILE_CURRENT)) ThrowLastError();
  return static_cast<ULONGLONG>(at.QuadPart);
}

ULONGLONG CFile::GetLength() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(m_hFile, &size)) ThrowLastError();
  return static_cast<ULONGLONG>(size.QuadPart);
}

void CFile::SetLength(ULONGLONG dwNewLen) {
  // SetEndOfFile cuts or extends at the current position, so the seek must come first. The
  // position is left at the new end.
  Seek(static_cast<LONGLONG>(dwNewLen), begin);
  if (!SetEndOfFile(m_hFile)) ThrowLastError();
}

void CFile::Flush() {
  if (m_hFile != hFileNull && !FlushFileBuffers(m_hFile)) ThrowLastError();
}

CString CFile::GetFileName() const {
  // The later of the two separators counts. Without one both searches give -1, and Mid(0) returns
  // the whole name.
  const int slash = std::max(m_strFileName.ReverseFind(u'\\'), m_strFileName.ReverseFind(u'/'));
  return m_strFileName.Mid(slash + 1);
}

void CFile::Remove(LPCWSTR lpszFileName) {
  if (!DeleteFileW(lpszFileName)) {
    const LONG os = static_cast<LONG>(GetLastError());
    AfxThrowFileException(CFileException::OsErrorToException(os), os, lpszFileName);
  }
}

void CFile::Rename(LPCWSTR lpszOldName, LPCWSTR lpszNewName) {
  // MoveFileW fails when the new name already exists, and the exception then carries the old name.
  if (!MoveFileW(lpszOldName, lpszNewName)) {
    const LONG os = static_cast<LONG>(GetLastError());
    AfxThrowFileException(CFileException::OsErrorToException(os), os, lpszOldName);
  }
}

void CFile::ThrowLastError() const {
  // Must be called directly after the failing function, before another system call can replace the
  // error code.
  const LONG os = static_cast<LONG>(GetLastError());
  AfxThrowFileException(CFileException::OsErrorToException(os), os, m_strFileName);
}

// ---- CStdioFile

CStdioFile::CStdioFile(LPCWSTR lpszFileName, UINT nOpenFlags) {
  CFileException error;
  if (!Open(lpszFileName, nOpenFlags, &error))
    AfxThrowFileException(error.m_cause, error.m_lOsError, lpszFileName);
}

BOOL CStdioFile::Open(LPCWSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
  // All flags are kept for ReadString and WriteString, but the type bits are stripped for
  // CFile::Open, which knows nothing of text.
  m_nFlags = nOpenFlags;
  m_buffer.clear();
  m_at = 0;
  return CFile::Open(lpszFileName, nOpenFlags & ~(typeText | typeBinary | typeUnicode), pError);
}

void CStdioFile::Close() {
  m_buffer.clear();
  m_at = 0;
  CFile::Close();
}

bool CStdioFile::FillBuffer() {
  char chunk[4096];
  // CFile::Read is named explicitly because this class's own Read would serve from the buffer
  // being filled. Unread bytes are moved to the front and kept, so half of a two-byte character
  // survives a refill; pointers into m_buffer do not.
  const UINT n = CFile::Read(chunk, sizeof chunk);
  if (n == 0) return false;
  m_buffer.erase(0, m_at);
  m_at = 0;
  m_buffer.append(chunk, n);
  return true;
}

UINT CStdioFile::Read(void* lpBuf, UINT nCount) {
  // What ReadString read ahead comes first.
  const size_t ahead = std::min<size_t>(nCount, m_buffer.size() - m_at);
  std::copy_n(m_buffer.data() + m_at, ahead, static_cast<char*>(lpBuf));
  m_at += ahead;
  // With 10 bytes buffered and 30 wanted, 10 are copied and 20 come from the file.
  return static_cast<UINT>(ahead) + CFile::Read(static_cast<char*>(lpBuf) + ahead, nCount - static_cast<UINT>(ahead));
}

ULONGLONG CStdioFile::Seek(LONGLONG lOff, UINT nFrom) {
  // The system position is ahead of the caller's by the unread bytes. After a 4096-byte read with
  // 96 consumed, moving by 10 becomes 10 - 4000 = -3990, which lands on 106.
  if (nFrom == current) lOff -= static_cast<LONGLONG>(m_buffer.size() - m_at);
  m_buffer.clear();
  m_at = 0;
  return CFile::Seek(lOff, nFrom);
}

BOOL CStdioFile::ReadString(CString& rString) {
  rString.Empty();
  const bool wide = (m_nFlags & typeUnicode) != 0;
  const size_t unit = wide ? 2 : 1;
  std::string line;
  bool any = false;
  for (;;) {
    // At the end of the file a last line without a line break is still returned. An odd byte left
    // over in wide mode is not.
    if (m_buffer.size() - m_at < unit && !FillBuffer()) break;
    if (m_buffer.size() - m_at < unit) continue;
    any = true;
    const char* p = m_buffer.data() + m_at;
    const char16_t c = wide ? static_cast<char16_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8))
                            : static_cast<char16_t>(static_cast<unsigned char>(p[0]));
    m_at += unit;
    if (c == u'\n') break;
    // Raw bytes are collected and converted once the line is complete, so a multi-byte character
    // is not split.
    line.append(p, unit);
  }
  // An empty line has set any through its line break and returns TRUE with an empty string; FALSE
  // means that nothing was left.
  if (!any) return FALSE;
  if (wide) {
    std::u16string text;
    for (size_t i = 0; i + 1 < line.size(); i += 2)
      text += static_cast<char16_t>(static_cast<unsigned char>(line[i]) | (static_cast<unsigned char>(line[i + 1]) << 8));
    // A byte-order mark at the start of the file is not text.
    if (!text.empty() && text[0] == 0xFEFF) text.erase(0, 1);
    rString = text.c_str();
  } else {
    rString = CString(line.c_str());
  }
  if (!(m_nFlags & typeBinary) && !rString.IsEmpty() && rString[rString.GetLength() - 1] == u'\r')
    rString.Delete(rString.GetLength() - 1);
  return TRUE;
}

void CStdioFile::WriteString(LPCWSTR lpsz) {
  if (!lpsz) AfxThrowInvalidArgException();
  std::u16string text;
  for (const WCHAR* p = lpsz; *p; ++p) {
    // In text mode each line feed gains a carriage return, which ReadString removes again. No line
    // break is added at the end: the caller supplies it.
    if (*p == u'\n' && !(m_nFlags & typeBinary)) text += u'\r';
    text += *p;
  }
  if (m_nFlags & typeUnicode) {
    std::string bytes;
    // The low byte goes first, as ReadString expects: 0x20AC is written as AC 20.
    for (char16_t c : text) bytes += static_cast<char>(c & 0xFF), bytes += static_cast<char>(c >> 8);
    Write(bytes.data(), static_cast<UINT>(bytes.size()));
  } else {
    const CStringA narrow(text.c_str());
    // The length is taken after conversion, as one character may need several bytes.
    Write(narrow.GetString(), static_cast<UINT>(narrow.GetLength()));
  }
}
