// Device control requests (DeviceIoControl) on a handle CreateFileW opened
// on a device path, and the parallel printer-class requests the USB printer
// class driver answers. A USB printer's device path comes from SetupAPI
// (win/setupapi.h, interface class GUID_DEVINTERFACE_USBPRINT); ReadFile and
// WriteFile on it read the printer's answers and write to it.
#pragma once

#include "win/base.h"
#include "win/files.h"
#include "win/rpc.h"

// The interfaces of the USB printer class driver ("usbprint").
inline constexpr GUID GUID_DEVINTERFACE_USBPRINT = {
    0x28d78fad, 0x5a12, 0x11d1, {0xae, 0x5b, 0x00, 0x00, 0xf8, 0x03, 0xa8, 0xc2}};

// The IEEE 1284 device ID, without its two length bytes.
#define IOCTL_PAR_QUERY_DEVICE_ID 0x0016000Cu
// One byte in: PARALLEL_INIT resets the printer's interface (it drops the
// job data it has not printed).
#define IOCTL_PAR_SET_INFORMATION 0x00160008u
#define PARALLEL_INIT 0x01u

#ifndef ERROR_DEVICE_NOT_CONNECTED
#define ERROR_DEVICE_NOT_CONNECTED 1167L
#endif

extern "C" {

// Synchronous only (lpOverlapped must be null). A request the device does
// not know fails with ERROR_INVALID_FUNCTION, a handle that is no device's
// with ERROR_INVALID_FUNCTION too, an output buffer too small for the
// answer with ERROR_INSUFFICIENT_BUFFER (nothing written, *lpBytesReturned
// 0), a device that does not answer in time with ERROR_SEM_TIMEOUT.
BOOL WINAPI DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                            LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                            LPOVERLAPPED lpOverlapped);

}  // extern "C"
