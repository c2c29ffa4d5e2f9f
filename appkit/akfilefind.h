// A search of a folder's files by a name that may hold wildcards, as the
// framework's CFileFind: FindFile starts it, each FindNextFile moves to the
// next match (the last one answers FALSE and is still current), and the
// accessors describe the current match.
#pragma once

#include "akobject.h"
#include "akstring.h"

class CFileFind : public CObject {
  DECLARE_DYNAMIC(CFileFind)
 public:
  CFileFind() = default;
  ~CFileFind() override;
  CFileFind(const CFileFind&) = delete;
  CFileFind& operator=(const CFileFind&) = delete;

  // Starts a search of `pstrName` (null: "*.*" of the current folder); FALSE
  // with the system's last error when nothing matches.
  virtual BOOL FindFile(LPCWSTR pstrName = nullptr, DWORD dwUnused = 0);
  // Makes the next match current; FALSE when the one made current now is
  // the last (or there was none).
  virtual BOOL FindNextFile();
  void Close();

  CString GetFileName() const;
  // The folder of the search joined with the current match's name.
  CString GetFilePath() const;
  // The folder of the search, with its closing backslash.
  CString GetRoot() const { return m_root; }
  ULONGLONG GetLength() const;
  BOOL IsDirectory() const { return MatchesMask(FILE_ATTRIBUTE_DIRECTORY); }
  BOOL IsReadOnly() const { return MatchesMask(FILE_ATTRIBUTE_READONLY); }
  // "." and "..".
  BOOL IsDots() const;
  BOOL MatchesMask(DWORD dwMask) const;

 private:
  HANDLE m_hFind = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW m_current{};  // the current match
  WIN32_FIND_DATAW m_next{};     // found ahead: what FindNextFile makes current
  BOOL m_hasNext = FALSE;
  BOOL m_hasCurrent = FALSE;
  CString m_root;
};
