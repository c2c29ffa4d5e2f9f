/*
 * Walks the matches of a file search one entry ahead of the caller. FindFile opens the search and
 * keeps the first entry in m_next; FindNextFile moves it to m_current and reads one more, so its
 * answer tells whether another follows. The accessors describe m_current, and give empty, zero or
 * FALSE until FindNextFile has run.
 */
#include "akfilefind.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CFileFind, CObject)

CFileFind::~CFileFind() { Close(); }

void CFileFind::Close() {
  if (m_hFind != INVALID_HANDLE_VALUE) ::FindClose(m_hFind);
  m_hFind = INVALID_HANDLE_VALUE;
  m_hasNext = m_hasCurrent = FALSE;
  m_root.Empty();
}

BOOL CFileFind::FindFile(LPCWSTR pstrName, DWORD) {
  Close();
  const CString name = pstrName && *pstrName ? CString(pstrName) : CString(u"*.*");
  m_hFind = ::FindFirstFileW(name, &m_next);
  if (m_hFind == INVALID_HANDLE_VALUE) return FALSE;
  m_hasNext = TRUE;
  // The later separator counts: in C:\a/b*.txt the slash at index 4 wins and the root is C:\a/.
  const int slash = std::max(name.ReverseFind(u'\\'), name.ReverseFind(u'/'));
  if (slash >= 0) {
    m_root = name.Left(slash + 1);
  } else if (name.GetLength() >= 2 && name[1] == u':') {
    m_root = name.Left(2);
  } else {
    // A bare name searches the current folder.
    WCHAR folder[MAX_PATH] = {};
    const DWORD n = ::GetCurrentDirectoryW(MAX_PATH, folder);
    // For a buffer that is too small the call answers the size it needs, so such a count must not
    // be used as a length.
    m_root = CString(folder, static_cast<int>(n < MAX_PATH ? n : 0));
    if (!m_root.IsEmpty() && m_root.Right(1) != u"\\") m_root += u"\\";
  }
  return TRUE;
}

BOOL CFileFind::FindNextFile() {
  if (m_hFind == INVALID_HANDLE_VALUE || !m_hasNext) return FALSE;
  m_current = m_next;
  m_hasCurrent = TRUE;
  // On failure m_current still holds the last match, so a loop has to handle it after the FALSE.
  m_hasNext = ::FindNextFileW(m_hFind, &m_next);
  return m_hasNext;
}

CString CFileFind::GetFileName() const { return m_hasCurrent ? CString(m_current.cFileName) : CString(); }

CString CFileFind::GetFilePath() const { return m_hasCurrent ? m_root + m_current.cFileName : CString(); }

ULONGLONG CFileFind::GetLength() const {
  return m_hasCurrent ? (static_cast<ULONGLONG>(m_current.nFileSizeHigh) << 32) | m_current.nFileSizeLow : 0;
}

BOOL CFileFind::IsDots() const {
  if (!m_hasCurrent || !IsDirectory()) return FALSE;
  const std::u16string_view n = m_current.cFileName;
  return n == u"." || n == u"..";
}

BOOL CFileFind::MatchesMask(DWORD dwMask) const {
  return m_hasCurrent && (m_current.dwFileAttributes & dwMask) != 0;
}
