// The shell namespace: item identifier lists (PIDLs), folders (IShellFolder)
// and their listings (IEnumIDList), the shell's allocator, paths of items and
// the system image list of their icons. Included by win/shlobj.h.
//
// The namespace this machine has: the desktop holds the network place
// ("Network", parsing name "::{F02C1A0D-BE21-4350-88B0-7367FC96EF3C}") and
// the drives ("C:\"). The network place lists the computers of the
// network's neighbourhood (WNetOpenEnum: the machine's UNC folders,
// root/unc/<computer>, and the other PCs of the network), a computer its
// shares (root/unc/<computer>/<share>, or what the PC shares: its folders,
// and its printers as non-folder items, "\\PC\printer"), and a share or a
// drive its folders and files. Items of a share and below are file system items with UNC paths
// ("\\COMPUTER\share\folder"); a computer's parsing name is "\\COMPUTER".
// An item of this layer's PIDLs is: USHORT cb, BYTE kind, BYTE 0, then its
// name in UTF-16 with its zero.
//
// The system image list (SHGetFileInfo with SHGFI_SYSICONINDEX) holds a
// drawn icon per kind; the network place's index follows the Windows release
// as Windows' own lists do (10 on 6.0, 13 on 6.1, 17 on 6.2 and 6.3, 6 on
// others); a drive is 8, a computer 15, a share 9, a folder 3 (open 4), a
// file 0, a network printer 16.
#pragma once

#include "win/base.h"
#include "win/com.h"
#include "win/listview.h"
#include "win/resources.h"

#ifndef QV_HWND_DECLARED
#define QV_HWND_DECLARED
struct HWND__;
typedef HWND__* HWND;
#endif

#pragma pack(push, 1)
typedef struct _SHITEMID {
  USHORT cb;
  BYTE abID[1];
} SHITEMID;
typedef struct _ITEMIDLIST {
  SHITEMID mkid;
} ITEMIDLIST;
#pragma pack(pop)
typedef ITEMIDLIST* LPITEMIDLIST;
typedef const ITEMIDLIST* LPCITEMIDLIST;
typedef ITEMIDLIST* PIDLIST_ABSOLUTE;
typedef const ITEMIDLIST* PCIDLIST_ABSOLUTE;
typedef ITEMIDLIST* PITEMID_CHILD;
typedef const ITEMIDLIST* PCUITEMID_CHILD;
typedef const ITEMIDLIST* PCUIDLIST_RELATIVE;
typedef const ITEMIDLIST* const* PCUITEMID_CHILD_ARRAY;

#ifndef QV_SFGAOF_DECLARED
#define QV_SFGAOF_DECLARED
typedef ULONG SFGAOF;
#endif

#define STRRET_WSTR 0x0000
#define STRRET_OFFSET 0x0001
#define STRRET_CSTR 0x0002
typedef struct _STRRET {
  UINT uType;
  union {
    LPWSTR pOleStr;
    UINT uOffset;
    char cStr[260];
  };
} STRRET;

// GetDisplayNameOf's kinds.
#define SHGDN_NORMAL 0x0000
#define SHGDN_INFOLDER 0x0001
#define SHGDN_FOREDITING 0x1000
#define SHGDN_FORADDRESSBAR 0x4000
#define SHGDN_FORPARSING 0x8000

// EnumObjects' flags.
#define SHCONTF_FOLDERS 0x0020
#define SHCONTF_NONFOLDERS 0x0040
#define SHCONTF_INCLUDEHIDDEN 0x0080
#define SHCONTF_SHAREABLE 0x0400
#define SHCONTF_STORAGE 0x0800

// Attributes.
#define SFGAO_SHARE 0x00020000u
#define SFGAO_REMOVABLE 0x02000000u
#define SFGAO_FILESYSANCESTOR 0x10000000u
#define SFGAO_FOLDER 0x20000000u
#define SFGAO_FILESYSTEM 0x40000000u
#define SFGAO_HASSUBFOLDER 0x80000000u

struct IMalloc : public IUnknown {
  virtual void* STDMETHODCALLTYPE Alloc(SIZE_T cb) = 0;
  virtual void* STDMETHODCALLTYPE Realloc(void* pv, SIZE_T cb) = 0;
  virtual void STDMETHODCALLTYPE Free(void* pv) = 0;
  virtual SIZE_T STDMETHODCALLTYPE GetSize(void* pv) = 0;
  virtual int STDMETHODCALLTYPE DidAlloc(void* pv) = 0;
  virtual void STDMETHODCALLTYPE HeapMinimize() = 0;

 protected:
  ~IMalloc() = default;
};
typedef IMalloc* LPMALLOC;

struct IEnumIDList : public IUnknown {
  // Up to `celt` children, each a new one-item PIDL the caller frees.
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG celt, PITEMID_CHILD* rgelt, ULONG* pceltFetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG celt) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumIDList** ppenum) = 0;

 protected:
  ~IEnumIDList() = default;
};

struct IShellFolder : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE ParseDisplayName(HWND hwnd, void* pbc, LPWSTR pszDisplayName, ULONG* pchEaten,
                                                     PIDLIST_ABSOLUTE* ppidl, ULONG* pdwAttributes) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumObjects(HWND hwnd, DWORD grfFlags, IEnumIDList** ppenumIDList) = 0;
  virtual HRESULT STDMETHODCALLTYPE BindToObject(PCUIDLIST_RELATIVE pidl, void* pbc, REFIID riid, void** ppv) = 0;
  virtual HRESULT STDMETHODCALLTYPE BindToStorage(PCUIDLIST_RELATIVE pidl, void* pbc, REFIID riid, void** ppv) = 0;
  // HRESULT code: negative, 0 or positive as the first sorts before, with or
  // after the second (by name, without regard to case).
  virtual HRESULT STDMETHODCALLTYPE CompareIDs(LPARAM lParam, PCUIDLIST_RELATIVE pidl1, PCUIDLIST_RELATIVE pidl2) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateViewObject(HWND hwndOwner, REFIID riid, void** ppv) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAttributesOf(UINT cidl, PCUITEMID_CHILD_ARRAY apidl, SFGAOF* rgfInOut) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUIObjectOf(HWND hwndOwner, UINT cidl, PCUITEMID_CHILD_ARRAY apidl, REFIID riid,
                                                  UINT* rgfReserved, void** ppv) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDisplayNameOf(PCUITEMID_CHILD pidl, DWORD uFlags, STRRET* pName) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetNameOf(HWND hwnd, PCUITEMID_CHILD pidl, LPCWSTR pszName, DWORD uFlags,
                                              PITEMID_CHILD* ppidlOut) = 0;

 protected:
  ~IShellFolder() = default;
};
typedef IShellFolder* LPSHELLFOLDER;

inline constexpr IID IID_IMalloc = {0x00000002, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IShellFolder = {0x000214E6, 0x0000, 0x0000,
                                         {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IEnumIDList = {0x000214F2, 0x0000, 0x0000,
                                        {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// ---- SHGetFileInfo -----------------------------------------------------------------
typedef struct _SHFILEINFOW {
  HICON hIcon;
  int iIcon;
  DWORD dwAttributes;
  WCHAR szDisplayName[260];
  WCHAR szTypeName[80];
} SHFILEINFOW;
typedef struct _SHFILEINFOA {
  HICON hIcon;
  int iIcon;
  DWORD dwAttributes;
  char szDisplayName[260];
  char szTypeName[80];
} SHFILEINFOA;

#define SHGFI_LARGEICON 0x000000000
#define SHGFI_SMALLICON 0x000000001
#define SHGFI_OPENICON 0x000000002
#define SHGFI_PIDL 0x000000008
#define SHGFI_USEFILEATTRIBUTES 0x000000010
#define SHGFI_ICON 0x000000100
#define SHGFI_DISPLAYNAME 0x000000200
#define SHGFI_TYPENAME 0x000000400
#define SHGFI_ATTRIBUTES 0x000000800
#define SHGFI_SYSICONINDEX 0x000004000

extern "C" {

HRESULT WINAPI SHGetDesktopFolder(IShellFolder** ppshf);
// The item list of a special folder: CSIDL_DESKTOP, CSIDL_NETWORK or
// CSIDL_PRINTERS (the Printers folder, parsing name
// "::{2227A280-3AEA-1069-A2DE-08002B30309D}", no file system path); freed
// with the shell's allocator.
HRESULT WINAPI SHGetSpecialFolderLocation(HWND hwnd, int csidl, PIDLIST_ABSOLUTE* ppidl);
HRESULT WINAPI SHGetMalloc(IMalloc** ppMalloc);
// The file system path of an item of a share or a drive (its UNC path or
// "C:\..."), or of a computer ("\\COMPUTER"); FALSE with an empty path for
// the desktop, the network place and a network printer.
BOOL WINAPI SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath);
BOOL WINAPI SHGetPathFromIDListA(PCIDLIST_ABSOLUTE pidl, LPSTR pszPath);
// With SHGFI_SYSICONINDEX the system image list (small with SHGFI_SMALLICON)
// as the result and the item's index in iIcon; `path` is an absolute PIDL
// with SHGFI_PIDL, else a path ("C:\", "\\COMPUTER\share\x").
DWORD_PTR WINAPI SHGetFileInfoW(LPCWSTR pszPath, DWORD dwFileAttributes, SHFILEINFOW* psfi, UINT cbFileInfo,
                                UINT uFlags);
DWORD_PTR WINAPI SHGetFileInfoA(LPCSTR pszPath, DWORD dwFileAttributes, SHFILEINFOA* psfi, UINT cbFileInfo,
                                UINT uFlags);
// ---- The folder browser (SHBrowseForFolder) ---------------------------------------
// A modal dialog: its children, in creation order, are the title static
// (lpszTitle), the status static (shown with BIF_STATUSTEXT), the tree of
// the namespace below pidlRoot (the desktop when null), OK and Cancel. The
// callback hears BFFM_INITIALIZED once the dialog is up and BFFM_SELCHANGED
// (lParam the chosen item's absolute PIDL) at each change of the chosen
// item; the dialog takes BFFM_SETSELECTION (lParam a path when wParam is
// TRUE, else a PIDL), BFFM_ENABLEOK (lParam TRUE or FALSE) and
// BFFM_SETSTATUSTEXT. OK is enabled for every item, for file system items
// only with BIF_RETURNONLYFSDIRS, for computers only with
// BIF_BROWSEFORCOMPUTER, for printers only with BIF_BROWSEFORPRINTER (the
// tree then shows the printers the network's computers share). The result
// is the chosen item's absolute PIDL (the shell allocator's), its display
// name in pszDisplayName (MAX_PATH), null when cancelled.
#define BIF_RETURNONLYFSDIRS 0x00000001
#define BIF_DONTGOBELOWDOMAIN 0x00000002
#define BIF_STATUSTEXT 0x00000004
#define BIF_BROWSEFORCOMPUTER 0x00001000
#define BIF_BROWSEFORPRINTER 0x00002000

#define BFFM_INITIALIZED 1
#define BFFM_SELCHANGED 2
#define BFFM_SETSTATUSTEXTA (0x0400 + 100)
#define BFFM_ENABLEOK (0x0400 + 101)
#define BFFM_SETSELECTIONA (0x0400 + 102)
#define BFFM_SETSELECTIONW (0x0400 + 103)
#define BFFM_SETSTATUSTEXTW (0x0400 + 104)
#define BFFM_SETSELECTION BFFM_SETSELECTIONW
#define BFFM_SETSTATUSTEXT BFFM_SETSTATUSTEXTW

typedef int(CALLBACK* BFFCALLBACK)(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData);
typedef struct _browseinfoW {
  HWND hwndOwner;
  PCIDLIST_ABSOLUTE pidlRoot;
  LPWSTR pszDisplayName;
  LPCWSTR lpszTitle;
  UINT ulFlags;
  BFFCALLBACK lpfn;
  LPARAM lParam;
  int iImage;
} BROWSEINFOW, *LPBROWSEINFOW;
typedef struct _browseinfoA {
  HWND hwndOwner;
  PCIDLIST_ABSOLUTE pidlRoot;
  LPSTR pszDisplayName;
  LPCSTR lpszTitle;
  UINT ulFlags;
  BFFCALLBACK lpfn;
  LPARAM lParam;
  int iImage;
} BROWSEINFOA, *LPBROWSEINFOA;

PIDLIST_ABSOLUTE WINAPI SHBrowseForFolderW(LPBROWSEINFOW lpbi);
PIDLIST_ABSOLUTE WINAPI SHBrowseForFolderA(LPBROWSEINFOA lpbi);

HRESULT WINAPI StrRetToBufW(STRRET* pstr, PCUITEMID_CHILD pidl, LPWSTR pszBuf, UINT cchBuf);
HRESULT WINAPI StrRetToBufA(STRRET* pstr, PCUITEMID_CHILD pidl, LPSTR pszBuf, UINT cchBuf);

// PIDL helpers (memory of the shell's allocator, CoTaskMemAlloc).
UINT WINAPI ILGetSize(PCUIDLIST_RELATIVE pidl);
PIDLIST_ABSOLUTE WINAPI ILClone(PCUIDLIST_RELATIVE pidl);
PIDLIST_ABSOLUTE WINAPI ILCombine(PCIDLIST_ABSOLUTE pidl1, PCUIDLIST_RELATIVE pidl2);
LPITEMIDLIST WINAPI ILFindLastID(PCUIDLIST_RELATIVE pidl);
void WINAPI ILFree(LPITEMIDLIST pidl);

}  // extern "C"

#define SHGetPathFromIDList SHGetPathFromIDListW
#define SHBrowseForFolder SHBrowseForFolderW
#define BROWSEINFO BROWSEINFOW
#define SHGetFileInfo SHGetFileInfoW
#define SHFILEINFO SHFILEINFOW
#define StrRetToBuf StrRetToBufW
