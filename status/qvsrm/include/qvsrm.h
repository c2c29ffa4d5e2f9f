// The status manager "QVSRM.DLL": named status variables per printer, kept
// for every process of the machine, and the notifications of their changes.
// Programs load the library by name and bind these functions by name; the
// PFN_ types are the pointer types to bind them with.
//
// Every function returns 0 for success or one of the QVSRM_E_ codes.
// Handles, requests and cookies are opaque 64-bit values; 0 is none.
//
// Variables are byte values under ANSI (A forms) or UTF-16 (W forms) names;
// both name one variable. The manager supplies three itself:
//   "Port"             516 bytes: u32 1 when the printer has a port, the port
//                      name (UTF-16, 128 units), a second UTF-16 text (128
//                      units, empty for a plain port)
//   "PrinterName"      the printer's name, UTF-16 with its terminator
//   "TerminateManager" u32, non-zero while the manager ends (never here)
// Every other variable holds what was last written to it.
//
// A notification (event, window message or callback) comes on every
// UpdatePrinterStatus of one of its names for its printer, from any process,
// also when the value written equals the old one; a write does not notify
// the registrations of the handle that wrote it.
#pragma once

#include "win/base.h"

#ifndef QV_HWND_DECLARED
#define QV_HWND_DECLARED
struct HWND__;
typedef HWND__* HWND;
#endif

typedef unsigned long long QVSRM_HANDLE;

enum : int {
  QVSRM_OK = 0,
  QVSRM_E_UNEXPECTED = -1,  // an unexpected failure inside the manager (an exception it stopped)
  QVSRM_E_INVALIDARG = -2,
  QVSRM_E_HANDLE = -3,
  QVSRM_E_NOTSUPPORTED = -5,
  QVSRM_E_NOPRINTER = -10,
  QVSRM_E_NOVALUE = -20,
  QVSRM_E_MOREDATA = -33,   // the buffer is too small; the size is given back
  QVSRM_E_NOBUFFER = -36,   // no buffer given; the size is given back
  QVSRM_E_STORE = -40,      // the store cannot be written
};

// The client kinds callers pass to OpenManagerEx.
enum : int {
  QVSRM_CLIENT_LANGUAGE_MONITOR = 1,
  QVSRM_CLIENT_STATUS_PROVIDER = 2,
  QVSRM_CLIENT_STATUS_WINDOW = 3,
  QVSRM_CLIENT_SELECTION_LIST = 8,
};

// A callback notification: the printer's variable `name` changed.
typedef void(WINAPI* QVSRM_CALLBACK)(QVSRM_HANDLE handle, LPCSTR name, void* context);

extern "C" {
typedef int(WINAPI* PFN_OpenManagerExW)(LPCWSTR printer, LPCWSTR clientTag, int clientKind, QVSRM_HANDLE* handle);
typedef int(WINAPI* PFN_OpenManagerExA)(LPCSTR printer, LPCSTR clientTag, int clientKind, QVSRM_HANDLE* handle);
typedef int(WINAPI* PFN_CloseManager)(QVSRM_HANDLE handle);
// With size 0 (or no buffer) the size is asked for: QVSRM_E_NOBUFFER and *outSize.
typedef int(WINAPI* PFN_GetPrinterStatusA)(QVSRM_HANDLE handle, LPCSTR name, void* buffer, DWORD size, DWORD* outSize);
typedef int(WINAPI* PFN_GetPrinterStatusW)(QVSRM_HANDLE handle, LPCWSTR name, void* buffer, DWORD size,
                                           DWORD* outSize);
typedef int(WINAPI* PFN_UpdatePrinterStatusA)(QVSRM_HANDLE handle, LPCSTR name, const void* value, DWORD size);
typedef int(WINAPI* PFN_UpdatePrinterStatusW)(QVSRM_HANDLE handle, LPCWSTR name, const void* value, DWORD size);
// Stores a request variable without notifying.
typedef int(WINAPI* PFN_SetPrinterStatusDirectA)(QVSRM_HANDLE handle, LPCSTR name, const void* value, DWORD size);
typedef int(WINAPI* PFN_SetPrinterStatusDirectW)(QVSRM_HANDLE handle, LPCWSTR name, const void* value, DWORD size);
// "RefreshStatus": stores the names (joined by ";") and has the printer's
// language monitor refresh them ("Refresh:" through GetPrinterData); the
// reply message (wParam: the request) is posted once it answered.
typedef int(WINAPI* PFN_SetReqPrinterStatusMsgW)(QVSRM_HANDLE handle, LPCWSTR name, LPCWSTR names, DWORD size,
                                                 HWND window, UINT message, QVSRM_HANDLE* request);
typedef int(WINAPI* PFN_SetReqPrinterStatusEventA)(QVSRM_HANDLE handle, LPCSTR name, LPCSTR names, DWORD size,
                                                   HANDLE event, QVSRM_HANDLE* request);
// Ends an answered request; *result is the monitor's answer.
typedef int(WINAPI* PFN_ResSetPrinterStatus)(QVSRM_HANDLE handle, QVSRM_HANDLE request, int* result);
typedef int(WINAPI* PFN_SetNotificationMsgW)(QVSRM_HANDLE handle, LPCWSTR name, HWND window, UINT message,
                                             QVSRM_HANDLE* cookie);
typedef int(WINAPI* PFN_SetNotificationMsgExW)(QVSRM_HANDLE handle, DWORD count, LPCWSTR names, HWND window,
                                               const UINT* messages, QVSRM_HANDLE* cookie);
typedef int(WINAPI* PFN_SetNotificationEventA)(QVSRM_HANDLE handle, LPCSTR name, HANDLE event, QVSRM_HANDLE* cookie);
typedef int(WINAPI* PFN_SetNotificationEventExA)(QVSRM_HANDLE handle, DWORD count, LPCSTR names,
                                                 const HANDLE* events, QVSRM_HANDLE* cookie);
typedef int(WINAPI* PFN_SetNotificationCallbackExA)(QVSRM_HANDLE handle, DWORD count, LPCSTR names,
                                                    QVSRM_CALLBACK callback, void* context, QVSRM_HANDLE* cookie);
typedef int(WINAPI* PFN_KillNotificationMsg)(QVSRM_HANDLE handle, QVSRM_HANDLE cookie);
typedef int(WINAPI* PFN_KillNotificationEvent)(QVSRM_HANDLE handle, QVSRM_HANDLE cookie);
typedef int(WINAPI* PFN_KillNotificationCallback)(QVSRM_HANDLE handle, QVSRM_HANDLE cookie);
// Writes HKEY_LOCAL_MACHINE\<key> <valueName> for callers without that right.
typedef int(WINAPI* PFN_RegSetValueHKLM)(LPCSTR key, LPCSTR valueName, DWORD type, const void* data, DWORD size);
}
