// The print system's DeviceCapabilitiesW: what a printer's driver can do.
#pragma once

#include "win/base.h"
#include "win/devmode.h"

#ifdef __cplusplus
extern "C" {
#endif

// A count of the items written to pOutput (when given) or the value itself
// (a DC_ index); -1 on failure (an unknown printer, a driver that cannot be
// loaded), 0 for an index the driver does not answer. pDevMode: the
// settings to answer for (null: the queue's).
int WINAPI DeviceCapabilitiesW(LPCWSTR pDevice, LPCWSTR pPort, WORD fwCapability, LPWSTR pOutput,
                               const DEVMODEW* pDevMode);
// The same through the system code page: the device and port names, the
// DEVMODEA (one the W form cannot take, ERROR_INVALID_PARAMETER) and the
// text answers (paper, bin, media and file names, the personality), each
// field of the answer as wide as the W form's in characters, in bytes.
int WINAPI DeviceCapabilitiesA(LPCSTR pDevice, LPCSTR pPort, WORD fwCapability, LPSTR pOutput,
                               const DEVMODEA* pDevMode);

#ifdef __cplusplus
}
#endif
