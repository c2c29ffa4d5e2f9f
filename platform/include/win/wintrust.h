// Code signatures (wintrust.h and softpub.h, "wintrust.dll"; the library
// loads as the layer itself). WinVerifyTrust checks a file's signature in
// the suite's own form, made with OpenSSL, against the machine's trusted
// publishers, for the generic verification action
// (WINTRUST_ACTION_GENERIC_VERIFY_V2) on a file (WTD_CHOICE_FILE).
//
// The form: the file's own bytes, then a CMS SignedData (DER, detached, the
// signer's certificate inside) over those bytes, then 16 bytes: the CMS
// part's length (uint32, little-endian), 4 zero bytes and "QVSIGN01".
// `openssl cms -sign -binary -outform DER` makes the CMS part.
//
// Trusted publishers: the machine setting "trustedpublishers" names a PEM
// file (host path) of the publishers' certificates; a signature verifies
// when its content digest holds and every signer's certificate is one of
// them (pinned; no chain to a root is taken instead).
#pragma once

#include "win/base.h"
#include "win/rpc.h"
#include "win/windef.h"

#define WTD_UI_ALL 1
#define WTD_UI_NONE 2
#define WTD_UI_NOBAD 3
#define WTD_UI_NOGOOD 4
#define WTD_REVOKE_NONE 0x00000000u
#define WTD_REVOKE_WHOLECHAIN 0x00000001u
#define WTD_CHOICE_FILE 1
#define WTD_CHOICE_CATALOG 2
#define WTD_CHOICE_BLOB 3
#define WTD_STATEACTION_IGNORE 0x00000000u
#define WTD_STATEACTION_VERIFY 0x00000001u
#define WTD_STATEACTION_CLOSE 0x00000002u
#define WTD_REVOCATION_CHECK_CHAIN 0x00000040u
#define WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT 0x00000080u

#define TRUST_E_PROVIDER_UNKNOWN (static_cast<LONG>(0x800B0001L))
#define TRUST_E_ACTION_UNKNOWN (static_cast<LONG>(0x800B0002L))
#define TRUST_E_SUBJECT_FORM_UNKNOWN (static_cast<LONG>(0x800B0003L))
#define TRUST_E_SUBJECT_NOT_TRUSTED (static_cast<LONG>(0x800B0004L))
#define TRUST_E_NOSIGNATURE (static_cast<LONG>(0x800B0100L))
#define CERT_E_UNTRUSTEDROOT (static_cast<LONG>(0x800B0109L))
#define TRUST_E_BAD_DIGEST (static_cast<LONG>(0x80096010L))
#define CRYPT_E_FILE_ERROR (static_cast<LONG>(0x80092003L))

typedef struct WINTRUST_FILE_INFO_ {
  DWORD cbStruct;
  LPCWSTR pcwszFilePath;
  HANDLE hFile;
  GUID* pgKnownSubject;
} WINTRUST_FILE_INFO, *PWINTRUST_FILE_INFO;
static_assert(sizeof(WINTRUST_FILE_INFO) == 32);

typedef struct _WINTRUST_DATA {
  DWORD cbStruct;
  LPVOID pPolicyCallbackData;
  LPVOID pSIPClientData;
  DWORD dwUIChoice;
  DWORD fdwRevocationChecks;
  DWORD dwUnionChoice;
  union {
    WINTRUST_FILE_INFO* pFile;
    void* pCatalog;
    void* pBlob;
    void* pSgnr;
    void* pCert;
  };
  DWORD dwStateAction;
  HANDLE hWVTStateData;
  WCHAR* pwszURLReference;
  DWORD dwProvFlags;
  DWORD dwUIContext;
  void* pSignatureSettings;
} WINTRUST_DATA, *PWINTRUST_DATA;
static_assert(sizeof(WINTRUST_DATA) == 88);

// {00AAC56B-CD44-11d0-8CC2-00C04FC295EE}
inline constexpr GUID kWinTrustActionGenericVerifyV2 = {0x00aac56b, 0xcd44, 0x11d0,
                                                        {0x8c, 0xc2, 0x00, 0xc0, 0x4f, 0xc2, 0x95, 0xee}};
#define WINTRUST_ACTION_GENERIC_VERIFY_V2 kWinTrustActionGenericVerifyV2

extern "C" {

// 0 (ERROR_SUCCESS) when the file's signature verifies; TRUST_E_NOSIGNATURE
// for a file without one (or one that is no CMS signature),
// TRUST_E_BAD_DIGEST when the bytes are not those signed,
// CERT_E_UNTRUSTEDROOT when a signer is not a trusted publisher,
// CRYPT_E_FILE_ERROR when the file cannot be read. hWnd is not used (no
// dialog is ever shown); WTD_STATEACTION_CLOSE does nothing and succeeds.
LONG WINAPI WinVerifyTrust(HWND hWnd, GUID* pgActionID, LPVOID pWVTData);

}  // extern "C"
