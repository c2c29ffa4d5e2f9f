// CryptoAPI's string conversions (crypt32): the Base64 decoder the tool box
// reads the printer's status block with; and data protection, in which the
// suite keeps the secrets it stores (SNMP communities and pass phrases).
// Not included by windows.h.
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

typedef struct _CRYPTOAPI_BLOB {
  DWORD cbData;
  BYTE* pbData;
} DATA_BLOB, *PDATA_BLOB;

#define CRYPTPROTECT_UI_FORBIDDEN 0x1u
#define CRYPTPROTECT_LOCAL_MACHINE 0x4u

// Protects `pDataIn` with the machine's own key (AES-256-GCM; the key is
// made on first use in the machine folder, readable by its owner only), so
// that a stored secret never lies in the clear; `pOptionalEntropy`, when
// given, must be given alike to unprotect. The description is not kept.
// *pDataOut is allocated with LocalAlloc (LocalFree frees it). Flags other
// than CRYPTPROTECT_UI_FORBIDDEN and CRYPTPROTECT_LOCAL_MACHINE fail with
// ERROR_INVALID_PARAMETER.
BOOL WINAPI CryptProtectData(DATA_BLOB* pDataIn, LPCWSTR szDataDescr, DATA_BLOB* pOptionalEntropy,
                             void* pvReserved, void* pPromptStruct, DWORD dwFlags, DATA_BLOB* pDataOut);
// The inverse; data that this machine's key did not protect, or that was
// changed, fails with ERROR_INVALID_DATA. *ppszDataDescr, when asked for,
// is set to null.
BOOL WINAPI CryptUnprotectData(DATA_BLOB* pDataIn, LPWSTR* ppszDataDescr, DATA_BLOB* pOptionalEntropy,
                               void* pvReserved, void* pPromptStruct, DWORD dwFlags, DATA_BLOB* pDataOut);

}  // extern "C"

#define CryptStringToBinary CryptStringToBinaryW

// Zeroes memory that held a secret; the stores are never left out by the
// compiler, unlike a memset before the memory is freed.
inline PVOID SecureZeroMemory(PVOID ptr, SIZE_T count) {
  volatile BYTE* p = static_cast<volatile BYTE*>(ptr);
  while (count--) *p++ = 0;
  return ptr;
}

