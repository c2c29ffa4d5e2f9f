// CryptoAPI's string conversions (crypt32): the Base64 decoder the tool box
// reads the printer's status block with. Not included by windows.h.
#pragma once

#include "win/base.h"

#define CRYPT_STRING_BASE64HEADER 0x00000000u
#define CRYPT_STRING_BASE64 0x00000001u
#define CRYPT_STRING_BINARY 0x00000002u
#define CRYPT_STRING_HEX 0x00000004u

extern "C" {

// Decodes `cchString` characters of `pszString` (0: up to its terminating
// zero). Only CRYPT_STRING_BASE64 is served: the standard alphabet, "="
// padding, white space between groups passed over. With a null pbBinary
// only *pcbBinary (the bytes needed) is set; a buffer too small fails with
// ERROR_MORE_DATA and the size needed. Text that is not Base64 fails with
// ERROR_INVALID_DATA; another flag with ERROR_INVALID_PARAMETER.
BOOL WINAPI CryptStringToBinaryW(LPCWSTR pszString, DWORD cchString, DWORD dwFlags, BYTE* pbBinary,
                                 DWORD* pcbBinary, DWORD* pdwSkip, DWORD* pdwFlags);

}  // extern "C"

#define CryptStringToBinary CryptStringToBinaryW
