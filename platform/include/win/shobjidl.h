// Shell items and the item-based file dialogs (shobjidl.h; windows.h does
// not bring it). SHCreateItemFromParsingName makes an IShellItem of a full
// path of the machine; CoCreateInstance of CLSID_FileOpenDialog or
// CLSID_FileSaveDialog gives the file Open or Save As dialog through
// IFileOpenDialog / IFileSaveDialog (and IFileDialog, IModalWindow).
//
// The item dialogs are the classic file dialogs of win/commdlg.h under
// another interface: Show runs GetOpenFileNameW or GetSaveFileNameW with what
// the Set* methods gave, so whoever answers those (qvplat/commdlg.h) answers
// these. What is there: Show, SetFileTypes, SetFileTypeIndex,
// GetFileTypeIndex, SetOptions and GetOptions, SetDefaultFolder, SetFolder,
// SetFileName, SetTitle, SetDefaultExtension and GetResult; IShellItem's
// GetDisplayName. The other methods answer E_NOTIMPL, and so does SetOptions
// for FOS_PICKFOLDERS and FOS_ALLOWMULTISELECT, which the file dialog cannot
// show. Show answers HRESULT_FROM_WIN32(ERROR_CANCELLED) when the user
// cancels and E_FAIL when no one can answer the dialog.
#pragma once

#include "win/com.h"

#ifndef QV_HWND_DECLARED
#define QV_HWND_DECLARED
struct HWND__;
typedef HWND__* HWND;
#endif

struct IBindCtx;
struct IShellItem;
struct IShellItemArray;
struct IShellItemFilter;
struct IFileDialogEvents;
struct IPropertyStore;
struct IPropertyDescriptionList;
struct IFileOperationProgressSink;

// What GetDisplayName gives.
typedef enum _SIGDN : int {
  SIGDN_NORMALDISPLAY = 0,
  SIGDN_PARENTRELATIVEPARSING = static_cast<int>(0x80018001),
  SIGDN_DESKTOPABSOLUTEPARSING = static_cast<int>(0x80028000),
  SIGDN_PARENTRELATIVEEDITING = static_cast<int>(0x80031001),
  SIGDN_DESKTOPABSOLUTEEDITING = static_cast<int>(0x8004c000),
  SIGDN_FILESYSPATH = static_cast<int>(0x80058000),
  SIGDN_URL = static_cast<int>(0x80068000),
  SIGDN_PARENTRELATIVEFORADDRESSBAR = static_cast<int>(0x8007c001),
  SIGDN_PARENTRELATIVE = static_cast<int>(0x80080001),
  SIGDN_PARENTRELATIVEFORUI = static_cast<int>(0x80094001)
} SIGDN;

typedef ULONG SFGAOF;
typedef DWORD SICHINTF;

typedef struct _COMDLG_FILTERSPEC {
  LPCWSTR pszName;  // "Text files (*.txt)"
  LPCWSTR pszSpec;  // "*.txt", several joined by ';'
} COMDLG_FILTERSPEC;

typedef enum FDAP { FDAP_BOTTOM = 0, FDAP_TOP = 1 } FDAP;

// ---- Options of the item dialogs (the bits they share with OFN_* have their values)
typedef DWORD FILEOPENDIALOGOPTIONS;
#define FOS_OVERWRITEPROMPT 0x00000002
#define FOS_STRICTFILETYPES 0x00000004
#define FOS_NOCHANGEDIR 0x00000008
#define FOS_PICKFOLDERS 0x00000020
#define FOS_FORCEFILESYSTEM 0x00000040
#define FOS_ALLNONSTORAGEITEMS 0x00000080
#define FOS_NOVALIDATE 0x00000100
#define FOS_ALLOWMULTISELECT 0x00000200
#define FOS_PATHMUSTEXIST 0x00000800
#define FOS_FILEMUSTEXIST 0x00001000
#define FOS_CREATEPROMPT 0x00002000
#define FOS_SHAREAWARE 0x00004000
#define FOS_NOREADONLYRETURN 0x00008000
#define FOS_NOTESTFILECREATE 0x00010000
#define FOS_HIDEMRUPLACES 0x00020000
#define FOS_HIDEPINNEDPLACES 0x00040000
#define FOS_NODEREFERENCELINKS 0x00100000
#define FOS_OKBUTTONNEEDSINTERACTION 0x00200000
#define FOS_DONTADDTORECENT 0x02000000
#define FOS_FORCESHOWHIDDEN 0x10000000
#define FOS_DEFAULTNOMINIMODE 0x20000000
#define FOS_FORCEPREVIEWPANEON 0x40000000
#define FOS_SUPPORTSTREAMABLEITEMS 0x80000000

#define QV_M STDMETHODCALLTYPE

struct IShellItem : public IUnknown {
  virtual HRESULT QV_M BindToHandler(IBindCtx* pbc, REFGUID bhid, REFIID riid, void** ppv) = 0;
  virtual HRESULT QV_M GetParent(IShellItem** ppsi) = 0;
  // *ppszName from CoTaskMemAlloc, freed by the caller with CoTaskMemFree.
  virtual HRESULT QV_M GetDisplayName(SIGDN sigdnName, LPWSTR* ppszName) = 0;
  virtual HRESULT QV_M GetAttributes(SFGAOF sfgaoMask, SFGAOF* psfgaoAttribs) = 0;
  virtual HRESULT QV_M Compare(IShellItem* psi, SICHINTF hint, int* piOrder) = 0;
};

struct IModalWindow : public IUnknown {
  virtual HRESULT QV_M Show(HWND hwndOwner) = 0;
};

struct IFileDialog : public IModalWindow {
  virtual HRESULT QV_M SetFileTypes(UINT cFileTypes, const COMDLG_FILTERSPEC* rgFilterSpec) = 0;
  virtual HRESULT QV_M SetFileTypeIndex(UINT iFileType) = 0;  // 1-based
  virtual HRESULT QV_M GetFileTypeIndex(UINT* piFileType) = 0;
  virtual HRESULT QV_M Advise(IFileDialogEvents* pfde, DWORD* pdwCookie) = 0;
  virtual HRESULT QV_M Unadvise(DWORD dwCookie) = 0;
  virtual HRESULT QV_M SetOptions(FILEOPENDIALOGOPTIONS fos) = 0;
  virtual HRESULT QV_M GetOptions(FILEOPENDIALOGOPTIONS* pfos) = 0;
  virtual HRESULT QV_M SetDefaultFolder(IShellItem* psi) = 0;
  virtual HRESULT QV_M SetFolder(IShellItem* psi) = 0;
  virtual HRESULT QV_M GetFolder(IShellItem** ppsi) = 0;
  virtual HRESULT QV_M GetCurrentSelection(IShellItem** ppsi) = 0;
  virtual HRESULT QV_M SetFileName(LPCWSTR pszName) = 0;
  virtual HRESULT QV_M GetFileName(LPWSTR* pszName) = 0;
  virtual HRESULT QV_M SetTitle(LPCWSTR pszTitle) = 0;
  virtual HRESULT QV_M SetOkButtonLabel(LPCWSTR pszText) = 0;
  virtual HRESULT QV_M SetFileNameLabel(LPCWSTR pszLabel) = 0;
  virtual HRESULT QV_M GetResult(IShellItem** ppsi) = 0;
  virtual HRESULT QV_M AddPlace(IShellItem* psi, FDAP fdap) = 0;
  virtual HRESULT QV_M SetDefaultExtension(LPCWSTR pszDefaultExtension) = 0;  // without the dot
  virtual HRESULT QV_M Close(HRESULT hr) = 0;
  virtual HRESULT QV_M SetClientGuid(REFGUID guid) = 0;
  virtual HRESULT QV_M ClearClientData() = 0;
  virtual HRESULT QV_M SetFilter(IShellItemFilter* pFilter) = 0;
};

struct IFileOpenDialog : public IFileDialog {
  virtual HRESULT QV_M GetResults(IShellItemArray** ppenum) = 0;
  virtual HRESULT QV_M GetSelectedItems(IShellItemArray** ppsai) = 0;
};

struct IFileSaveDialog : public IFileDialog {
  virtual HRESULT QV_M SetSaveAsItem(IShellItem* psi) = 0;
  virtual HRESULT QV_M SetProperties(IPropertyStore* pStore) = 0;
  virtual HRESULT QV_M SetCollectedProperties(IPropertyDescriptionList* pList, BOOL fAppendDefault) = 0;
  virtual HRESULT QV_M GetProperties(IPropertyStore** ppStore) = 0;
  virtual HRESULT QV_M ApplyProperties(IShellItem* psi, IPropertyStore* pStore, HWND hwnd,
                                       IFileOperationProgressSink* pSink) = 0;
};

#undef QV_M

inline constexpr CLSID CLSID_FileOpenDialog = {0xDC1C5A9C, 0xE88A, 0x4DDE,
                                               {0xA5, 0xA1, 0x60, 0xF8, 0x2A, 0x20, 0xAE, 0xF7}};
inline constexpr CLSID CLSID_FileSaveDialog = {0xC0B4E2F3, 0xBA21, 0x4773,
                                               {0x8D, 0xBA, 0x33, 0x5E, 0xC9, 0x46, 0xEB, 0x8B}};
inline constexpr IID IID_IModalWindow = {0xB4DB1657, 0x70D7, 0x485E, {0x8E, 0x3E, 0x6F, 0xCB, 0x5A, 0x5C, 0x18, 0x02}};
inline constexpr IID IID_IFileDialog = {0x42F85136, 0xDB7E, 0x439C, {0x85, 0xF1, 0xE4, 0x07, 0x5D, 0x13, 0x5F, 0xC8}};
inline constexpr IID IID_IFileOpenDialog = {0xD57C7288, 0xD4AD, 0x4768,
                                            {0xBE, 0x02, 0x9D, 0x96, 0x95, 0x32, 0xD9, 0x60}};
inline constexpr IID IID_IFileSaveDialog = {0x84BCCD23, 0x5FDE, 0x4CDB,
                                            {0xAE, 0xA4, 0xAF, 0x64, 0xB8, 0x3D, 0x78, 0xAB}};
inline constexpr IID IID_IShellItem = {0x43826D1E, 0xE718, 0x42EE, {0xBC, 0x55, 0xA1, 0xE2, 0x61, 0xC3, 0x7B, 0xFE}};

extern "C" {

// The item of an existing file or folder given by its full path ("C:\Forms"
// or "C:\Forms\letter.prn"); pbc is not used. E_POINTER for a null ppv,
// E_INVALIDARG for an empty or a relative path,
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when nothing is there,
// E_NOINTERFACE for an interface other than IShellItem or IUnknown.
HRESULT WINAPI SHCreateItemFromParsingName(PCWSTR pszPath, IBindCtx* pbc, REFIID riid, void** ppv);

}  // extern "C"
