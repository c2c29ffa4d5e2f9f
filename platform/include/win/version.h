// Version information: the VERSIONINFO resource (RT_VERSION, id 1) of a
// module file, read from the file itself; the module is neither loaded nor
// run (an installer or updater reads files it is about to replace).
//
// The block GetFileVersionInfoW copies is laid out as on Windows (nodes of
// WORD length, value length and type, a UTF-16 key, 32-bit alignment; the
// root's value a VS_FIXEDFILEINFO), followed by room where VerQueryValueA
// puts the ANSI copies of the texts it returns. The size
// GetFileVersionInfoSizeW gives holds both; a smaller buffer that still holds
// the block serves every query but ANSI texts.
//
// VerQueryValueW paths: "\" the VS_FIXEDFILEINFO, "\VarFileInfo\Translation"
// the language and code page pairs, "\StringFileInfo\040904b0\FileVersion" a
// text (its length in characters with the NUL). Keys compare without regard
// to case.
#pragma once

#include "win/base.h"

#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define VS_FFI_STRUCVERSION 0x00010000u
#define VS_FFI_FILEFLAGSMASK 0x0000003Fu

#define VS_FF_DEBUG 0x00000001u
#define VS_FF_PRERELEASE 0x00000002u
#define VS_FF_PATCHED 0x00000004u
#define VS_FF_PRIVATEBUILD 0x00000008u
#define VS_FF_INFOINFERRED 0x00000010u
#define VS_FF_SPECIALBUILD 0x00000020u

#define VOS_UNKNOWN 0x00000000u
#define VOS_NT 0x00040000u
#define VOS__WINDOWS32 0x00000004u
#define VOS_NT_WINDOWS32 0x00040004u

#define VFT_UNKNOWN 0x00000000u
#define VFT_APP 0x00000001u
#define VFT_DLL 0x00000002u
#define VFT_DRV 0x00000003u
#define VFT_STATIC_LIB 0x00000007u

#define VFT2_UNKNOWN 0x00000000u
#define VFT2_DRV_PRINTER 0x00000001u

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

extern "C" {

// The bytes GetFileVersionInfoW needs; 0 with the last error set when the
// file has no (sound) version block. *lpdwHandle, when given, is set to 0.
DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle);
DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle);
// Copies the file's version block into lpData (dwLen bytes); FALSE with
// ERROR_INSUFFICIENT_BUFFER when it does not hold the block.
BOOL WINAPI GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
BOOL WINAPI GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
// *lplpBuffer points into pBlock; *puLen is a text's length in characters
// (with its NUL) or a binary value's in bytes.
BOOL WINAPI VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen);
BOOL WINAPI VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen);

}  // extern "C"
