// The shell's link object (CLSID_ShellLink): IShellLinkA and IShellLinkW
// over one link, IPersistFile loading and saving it as a ".lnk" file in the
// shell link binary format (header, target ID list, link information with
// the local or network path, the counted Unicode strings). A target outside
// the file system (a shell folder) is kept as its ID list and has no path.
#pragma once

#include "win/com.h"
#include "win/files.h"
#include "win/shlobj_core.h"

inline constexpr CLSID CLSID_ShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IShellLinkA = {0x000214EE, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IShellLinkW = {0x000214F9, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// GetPath's flags.
#define SLGP_SHORTPATH 0x0001
#define SLGP_UNCPRIORITY 0x0002
#define SLGP_RAWPATH 0x0004
// Resolve's flags (the link is taken as it is).
#define SLR_NO_UI 0x0001
#define SLR_UPDATE 0x0004
// Storage modes of IPersistFile::Load.
#ifndef STGM_READ
#define STGM_READ 0x00000000L
#define STGM_WRITE 0x00000001L
#define STGM_READWRITE 0x00000002L
#endif

#define QV_M STDMETHODCALLTYPE

struct IPersist : public IUnknown {
  virtual HRESULT QV_M GetClassID(CLSID* pClassID) = 0;
};

struct IPersistFile : public IPersist {
  virtual HRESULT QV_M IsDirty() = 0;
  // A file that is no link, or whose parts do not fit their sizes, fails with E_FAIL.
  virtual HRESULT QV_M Load(LPCOLESTR pszFileName, DWORD dwMode) = 0;
  virtual HRESULT QV_M Save(LPCOLESTR pszFileName, BOOL fRemember) = 0;
  virtual HRESULT QV_M SaveCompleted(LPCOLESTR pszFileName) = 0;
  virtual HRESULT QV_M GetCurFile(LPOLESTR* ppszFileName) = 0;
};

// GetPath: the target's file-system path; S_FALSE and an empty text for a
// target without one. Texts longer than the buffer are cut, as Windows does.
struct IShellLinkA : public IUnknown {
  virtual HRESULT QV_M GetPath(LPSTR pszFile, int cch, WIN32_FIND_DATAA* pfd, DWORD fFlags) = 0;
  virtual HRESULT QV_M GetIDList(PIDLIST_ABSOLUTE* ppidl) = 0;
  virtual HRESULT QV_M SetIDList(PCIDLIST_ABSOLUTE pidl) = 0;
  virtual HRESULT QV_M GetDescription(LPSTR pszName, int cch) = 0;
  virtual HRESULT QV_M SetDescription(LPCSTR pszName) = 0;
  virtual HRESULT QV_M GetWorkingDirectory(LPSTR pszDir, int cch) = 0;
  virtual HRESULT QV_M SetWorkingDirectory(LPCSTR pszDir) = 0;
  virtual HRESULT QV_M GetArguments(LPSTR pszArgs, int cch) = 0;
  virtual HRESULT QV_M SetArguments(LPCSTR pszArgs) = 0;
  virtual HRESULT QV_M GetHotkey(WORD* pwHotkey) = 0;
  virtual HRESULT QV_M SetHotkey(WORD wHotkey) = 0;
  virtual HRESULT QV_M GetShowCmd(int* piShowCmd) = 0;
  virtual HRESULT QV_M SetShowCmd(int iShowCmd) = 0;
  virtual HRESULT QV_M GetIconLocation(LPSTR pszIconPath, int cch, int* piIcon) = 0;
  virtual HRESULT QV_M SetIconLocation(LPCSTR pszIconPath, int iIcon) = 0;
  virtual HRESULT QV_M SetRelativePath(LPCSTR pszPathRel, DWORD dwReserved) = 0;
  virtual HRESULT QV_M Resolve(HWND hwnd, DWORD fFlags) = 0;
  virtual HRESULT QV_M SetPath(LPCSTR pszFile) = 0;
};

struct IShellLinkW : public IUnknown {
  virtual HRESULT QV_M GetPath(LPWSTR pszFile, int cch, WIN32_FIND_DATAW* pfd, DWORD fFlags) = 0;
  virtual HRESULT QV_M GetIDList(PIDLIST_ABSOLUTE* ppidl) = 0;
  virtual HRESULT QV_M SetIDList(PCIDLIST_ABSOLUTE pidl) = 0;
  virtual HRESULT QV_M GetDescription(LPWSTR pszName, int cch) = 0;
  virtual HRESULT QV_M SetDescription(LPCWSTR pszName) = 0;
  virtual HRESULT QV_M GetWorkingDirectory(LPWSTR pszDir, int cch) = 0;
  virtual HRESULT QV_M SetWorkingDirectory(LPCWSTR pszDir) = 0;
  virtual HRESULT QV_M GetArguments(LPWSTR pszArgs, int cch) = 0;
  virtual HRESULT QV_M SetArguments(LPCWSTR pszArgs) = 0;
  virtual HRESULT QV_M GetHotkey(WORD* pwHotkey) = 0;
  virtual HRESULT QV_M SetHotkey(WORD wHotkey) = 0;
  virtual HRESULT QV_M GetShowCmd(int* piShowCmd) = 0;
  virtual HRESULT QV_M SetShowCmd(int iShowCmd) = 0;
  virtual HRESULT QV_M GetIconLocation(LPWSTR pszIconPath, int cch, int* piIcon) = 0;
  virtual HRESULT QV_M SetIconLocation(LPCWSTR pszIconPath, int iIcon) = 0;
  virtual HRESULT QV_M SetRelativePath(LPCWSTR pszPathRel, DWORD dwReserved) = 0;
  virtual HRESULT QV_M Resolve(HWND hwnd, DWORD fFlags) = 0;
  virtual HRESULT QV_M SetPath(LPCWSTR pszFile) = 0;
};

#undef QV_M
