// Resources: string tables, pictures, dialog and menu templates and raw data
// embedded in a module.
//
// A module's resources are compiled from its resource script at build time
// (tools/qvrc, the CMake function qv_add_resources) into one resource
// directory that the module exports; these functions find it in the module
// itself, never in one of its dependencies. A module loaded with
// LoadLibraryExW(LOAD_LIBRARY_AS_DATAFILE) or with flags 9
// (DONT_RESOLVE_DLL_REFERENCES | LOAD_WITH_ALTERED_SEARCH_PATH) serves its
// resources as any other; a null module is the program.
//
// The data of a resource is laid out as on Windows, so code that parses it
// works unchanged: a string block (RT_STRING, name = id / 16 + 1) holds 16
// counted UTF-16 strings; RT_DIALOG holds a DLGTEMPLATEEX with its items;
// RT_MENU a menu template (MENUITEMTEMPLATE or MENUEX); RT_BITMAP a DIB that
// starts with its BITMAPINFOHEADER; RT_GROUP_ICON an icon directory whose
// entries name RT_ICON resources. The data stays valid while the module is
// loaded; LockResource gives it read-only.
//
// Names: MAKEINTRESOURCEW(id) or a string, compared without regard to case;
// "#123" stands for the id 123.
//
// Languages: FindResourceExW finds the resource in exactly the given
// language (LANGID 0 means the choice of FindResourceW). FindResourceW, and
// every loader below, takes the thread's UI language, then the same primary
// language as neutral, then the neutral language, then English (US), then
// the first language the resource has.
#pragma once

#include "win/base.h"
#include "win/locale.h"  // language ids
#include "win/gdi_bitmap.h"
#include "win/modules.h"

struct HICON__ {
  int unused;
};
typedef HICON__* HICON;
typedef HICON HCURSOR;

// ---- Resource types -----------------------------------------------------------
#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_FONTDIR MAKEINTRESOURCEW(7)
#define RT_FONT MAKEINTRESOURCEW(8)
#define RT_ACCELERATOR MAKEINTRESOURCEW(9)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_MESSAGETABLE MAKEINTRESOURCEW(11)
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(12)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_VERSION MAKEINTRESOURCEW(16)
#define RT_HTML MAKEINTRESOURCEW(23)
#define RT_MANIFEST MAKEINTRESOURCEW(24)

// ---- Languages (also in win/locale.h: each name defined once) ----------------------
#ifndef LANGIDFROMLCID
#define LANGIDFROMLCID(lcid) (static_cast<WORD>(lcid))
#endif

// ---- LoadImageW ------------------------------------------------------------------
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2

#define LR_DEFAULTCOLOR 0x00000000u
#define LR_MONOCHROME 0x00000001u
#define LR_COLOR 0x00000002u
#define LR_LOADFROMFILE 0x00000010u
#define LR_LOADTRANSPARENT 0x00000020u
#define LR_DEFAULTSIZE 0x00000040u
#define LR_VGACOLOR 0x00000080u
#define LR_LOADMAP3DCOLORS 0x00001000u
#define LR_CREATEDIBSECTION 0x00002000u
#define LR_SHARED 0x00008000u

// The system's own icons (LoadIconW / LoadImageW with a null module).
#define IDI_APPLICATION MAKEINTRESOURCEW(32512)
#define IDI_HAND MAKEINTRESOURCEW(32513)
#define IDI_QUESTION MAKEINTRESOURCEW(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEW(32515)
#define IDI_ASTERISK MAKEINTRESOURCEW(32516)
#define IDI_WINLOGO MAKEINTRESOURCEW(32517)
#define IDI_SHIELD MAKEINTRESOURCEW(32518)
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_ERROR IDI_HAND
#define IDI_INFORMATION IDI_ASTERISK

#ifndef ERROR_RESOURCE_ENUM_USER_STOP
#define ERROR_RESOURCE_ENUM_USER_STOP 15106L
#endif

typedef BOOL(CALLBACK* ENUMRESNAMEPROCW)(HMODULE hModule, LPCWSTR lpType, LPWSTR lpName, LONG_PTR lParam);

extern "C" {

// Errors: ERROR_RESOURCE_DATA_NOT_FOUND (the module has no resources),
// ERROR_RESOURCE_TYPE_NOT_FOUND, ERROR_RESOURCE_NAME_NOT_FOUND,
// ERROR_RESOURCE_LANG_NOT_FOUND (FindResourceExW), ERROR_MOD_NOT_FOUND (the
// handle names no module).
HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
HRSRC WINAPI FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage);
DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo);
// The data's address (a resource found by FindResource*); LockResource
// returns it as it is, FreeResource does nothing and returns FALSE.
HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo);
LPVOID WINAPI LockResource(HGLOBAL hResData);
BOOL WINAPI FreeResource(HGLOBAL hResData);
// Calls the procedure once per name of the type (names in upper case and
// alphabetical order, then ids in ascending order); a string name is valid
// only during the call. A FALSE from the procedure stops the enumeration
// (result FALSE, ERROR_RESOURCE_ENUM_USER_STOP).
BOOL WINAPI EnumResourceNamesW(HMODULE hModule, LPCWSTR lpType, ENUMRESNAMEPROCW lpEnumFunc, LONG_PTR lParam);
// Each language the resource of that type and name is held in, lowest id first.
typedef BOOL(CALLBACK* ENUMRESLANGPROCW)(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage,
                                         LONG_PTR lParam);
BOOL WINAPI EnumResourceLanguagesW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, ENUMRESLANGPROCW lpEnumFunc,
                                   LONG_PTR lParam);

// Copies string uID into the buffer, cut to cchBufferMax - 1 characters and
// terminated, and returns the characters copied; 0 for a missing or empty
// string (the buffer then receives ""). With cchBufferMax 0 the buffer
// receives a read-only pointer to the string itself (not terminated) and the
// result is its length.
int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);
// The same in the ANSI code page; cchBufferMax counts bytes, a character
// that does not fit whole is left out. cchBufferMax 0 gives 0.
int WINAPI LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax);

// A bitmap object made from an RT_BITMAP resource (1, 4, 8, 16, 24 and 32
// bits per pixel, BI_RGB or BI_BITFIELDS); free it with DeleteObject. The
// system's bitmaps (null module) are not provided.
HBITMAP WINAPI LoadBitmapW(HINSTANCE hInstance, LPCWSTR lpBitmapName);
// An icon of the RT_GROUP_ICON resource at the default size (32 x 32), or a
// system icon (IDI_*) with a null module. Loaded once and shared: it need
// not be destroyed.
HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName);
// IMAGE_BITMAP from a resource or (LR_LOADFROMFILE) a .bmp file, stretched
// to cx x cy when they are not 0; a null module without LR_LOADFROMFILE
// would mean the system's bitmaps, which are not provided. IMAGE_ICON from
// an RT_GROUP_ICON resource, an .ico file or (null module) the system icons:
// the image nearest to cx x cy, drawn at that size (0: nearest to 32 x 32,
// drawn at its own size; LR_DEFAULTSIZE makes 0 mean 32). LR_SHARED hands
// out one object per module, name, type and size, which DeleteObject and
// DestroyIcon leave alone. IMAGE_CURSOR from an RT_GROUP_CURSOR resource or a
// .cur file, or (null module) the system cursors (IDC_*), likewise; a
// cursor keeps its hot spot.
HANDLE WINAPI LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad);
BOOL WINAPI DestroyIcon(HICON hIcon);
// An icon from one RT_ICON image's bytes (a DIB or a PNG), drawn at cx by cy
// (its own size for 0); dwVer is 0x00030000.
HICON WINAPI CreateIconFromResourceEx(PBYTE presbits, DWORD dwResSize, BOOL fIcon, DWORD dwVer, int cxDesired,
                                      int cyDesired, UINT Flags);
// The same at the image's own size; also the first frame of an animated
// cursor's RIFF "ACON" data, and a cursor's image after its hot spot.
HICON WINAPI CreateIconFromResource(PBYTE presbits, DWORD dwResSize, BOOL fIcon, DWORD dwVer);

// The UI language of the calling thread, which chooses among the languages
// of a resource. Until SetThreadUILanguage sets one it is
// GetUserDefaultUILanguage (the machine's locale, win/locale.h).
// SetThreadUILanguage(0) goes back to that default; it returns the language
// now in effect.
LANGID WINAPI GetThreadUILanguage();
LANGID WINAPI SetThreadUILanguage(LANGID LangId);

}  // extern "C"

#define FindResource FindResourceW
#define FindResourceEx FindResourceExW
#define EnumResourceNames EnumResourceNamesW
#define EnumResourceLanguages EnumResourceLanguagesW
#define LoadString LoadStringW
#define LoadBitmap LoadBitmapW
#define LoadIcon LoadIconW
#define LoadImage LoadImageW
