// SetupAPI: the device interfaces of a class and their devices' registry
// properties, as the machine's registry holds them (Windows' own layout):
//
//   HKLM\SYSTEM\CurrentControlSet\Control\DeviceClasses\{class}\<key>
//     "DeviceInstance" (REG_SZ)  the device's instance id
//     "#\SymbolicLink" (REG_SZ)  the interface's device path
//     #\Device Parameters\    the interface's own key
//   HKLM\SYSTEM\CurrentControlSet\Enum\<instance id>
//     "DeviceDesc", "FriendlyName", "LocationInformation", "Service" (REG_SZ)
//
// A device is present while its Enum key exists. qvplat/devices.h adds a
// device with its interface, as Plug and Play would when it arrives.
#pragma once

#include "win/base.h"
#include "win/registry.h"
#include "win/rpc.h"
#include "win/windef.h"

typedef void* HDEVINFO;

typedef struct _SP_DEVINFO_DATA {
  DWORD cbSize;
  GUID ClassGuid;
  DWORD DevInst;
  ULONG_PTR Reserved;
} SP_DEVINFO_DATA, *PSP_DEVINFO_DATA;
static_assert(sizeof(SP_DEVINFO_DATA) == 32);

typedef struct _SP_DEVICE_INTERFACE_DATA {
  DWORD cbSize;
  GUID InterfaceClassGuid;
  DWORD Flags;
  ULONG_PTR Reserved;
} SP_DEVICE_INTERFACE_DATA, *PSP_DEVICE_INTERFACE_DATA;
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 32);

typedef struct _SP_DEVICE_INTERFACE_DETAIL_DATA_W {
  DWORD cbSize;
  WCHAR DevicePath[1];
} SP_DEVICE_INTERFACE_DETAIL_DATA_W, *PSP_DEVICE_INTERFACE_DETAIL_DATA_W;
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == 8);

#define DIGCF_DEFAULT 0x00000001
#define DIGCF_PRESENT 0x00000002
#define DIGCF_ALLCLASSES 0x00000004
#define DIGCF_PROFILE 0x00000008
#define DIGCF_DEVICEINTERFACE 0x00000010

#define SPINT_ACTIVE 0x00000001

#define SPDRP_DEVICEDESC 0x00000000
#define SPDRP_SERVICE 0x00000004
#define SPDRP_FRIENDLYNAME 0x0000000C
#define SPDRP_LOCATION_INFORMATION 0x0000000D

#ifndef ERROR_INVALID_USER_BUFFER
#define ERROR_INVALID_USER_BUFFER 1784L
#endif

extern "C" {

// The interfaces of `ClassGuid` (DIGCF_DEVICEINTERFACE is required; with
// DIGCF_PRESENT only those of present devices); INVALID_HANDLE_VALUE with
// ERROR_INVALID_FLAGS or ERROR_INVALID_PARAMETER otherwise. The set is a
// snapshot, freed with SetupDiDestroyDeviceInfoList.
HDEVINFO WINAPI SetupDiGetClassDevsW(const GUID* ClassGuid, LPCWSTR Enumerator, HWND hwndParent, DWORD Flags);
BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet);
// The MemberIndex-th interface of the set (ERROR_NO_MORE_ITEMS past the
// last); DeviceInterfaceData->cbSize must be sizeof(SP_DEVICE_INTERFACE_DATA).
BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                        const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                        PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData);
// The interface's device path; a missing or short buffer fails with
// ERROR_INSUFFICIENT_BUFFER and *RequiredSize set. DeviceInfoData, when
// given, names the interface's device for the property call below.
BOOL WINAPI SetupDiGetDeviceInterfaceDetailW(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                             PSP_DEVICE_INTERFACE_DETAIL_DATA_W DeviceInterfaceDetailData,
                                             DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                             PSP_DEVINFO_DATA DeviceInfoData);
// A text property of the device (REG_SZ); a property the device lacks fails
// with ERROR_INVALID_DATA, a short buffer with ERROR_INSUFFICIENT_BUFFER.
BOOL WINAPI SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Property,
                                              PDWORD PropertyRegDataType, PBYTE PropertyBuffer,
                                              DWORD PropertyBufferSize, PDWORD RequiredSize);

// The interface's own registry key ("Device Parameters" of the interface,
// where a USB printer's "Port Number" is), opened with samDesired; a key
// the interface lacks fails with ERROR_FILE_NOT_FOUND. The result is
// INVALID_HANDLE_VALUE on failure (not null), closed with RegCloseKey.
HKEY WINAPI SetupDiOpenDeviceInterfaceRegKey(HDEVINFO DeviceInfoSet, PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                             DWORD Reserved, REGSAM samDesired);

}  // extern "C"

#define SetupDiGetClassDevs SetupDiGetClassDevsW
#define SetupDiGetDeviceInterfaceDetail SetupDiGetDeviceInterfaceDetailW
#define SetupDiGetDeviceRegistryProperty SetupDiGetDeviceRegistryPropertyW
#define SP_DEVICE_INTERFACE_DETAIL_DATA SP_DEVICE_INTERFACE_DETAIL_DATA_W
#define PSP_DEVICE_INTERFACE_DETAIL_DATA PSP_DEVICE_INTERFACE_DETAIL_DATA_W

// The INF calls, in their own header.
#include "win/setupapi_inf.h"
