// What GDI asks of a printer's core driver for a printer DC: the core
// driver's render module ("qvcorerender.dll") loads the printer's rendering
// plug-in, makes the device (the PDEV and the surface the plug-in hooks)
// and brackets the job, pages and escapes; GDI draws on the surface through
// the device's hooked entry points (qvplat/engine.h) itself.
#pragma once

#include "win/winddi.h"

struct QvPrinterDevice;  // the module's own

// What the device gives GDI once enabled.
struct QvPrinterDeviceInfo {
  GDIINFO gdi;
  DEVINFO dev;
  SURFOBJ* surface;  // the device surface, hooked by `hooks`
  HDEV engine;       // the engine's device: engine::DeviceFunction
  DWORD hooks;
};

extern "C" {
// The device of a printer DC for the open printer, with the application's
// DEVMODE (null: the queue's); null with the last error set when the
// driver cannot be loaded or refuses the device (`error`, when given,
// holds `errorChars` characters of the reason, terminated).
typedef QvPrinterDevice*(WINAPI* QvCoreOpenDeviceFn)(HANDLE printer, LPCWSTR printerName, const DEVMODEW* devmode,
                                                     QvPrinterDeviceInfo* info, char* error, DWORD errorChars);
typedef BOOL(WINAPI* QvCoreStartDocFn)(QvPrinterDevice* device, LPCWSTR document, DWORD jobId);
typedef BOOL(WINAPI* QvCorePageFn)(QvPrinterDevice* device);  // DrvStartPage, DrvSendPage
typedef BOOL(WINAPI* QvCoreEndDocFn)(QvPrinterDevice* device, FLONG flags);
// DrvEscape's answer; 0 when the driver has no DrvEscape.
typedef ULONG(WINAPI* QvCoreEscapeFn)(QvPrinterDevice* device, ULONG escape, ULONG inBytes, PVOID in, ULONG outBytes,
                                      PVOID out);
// A new device of the same printer with this DEVMODE, handed the old one's
// state (the plug-in's ResetPDEV) and put in its place; false with the
// last error when the driver refuses it (the old device stays).
typedef BOOL(WINAPI* QvCoreResetDeviceFn)(QvPrinterDevice* device, const DEVMODEW* devmode,
                                          QvPrinterDeviceInfo* info);
// Disables the PDEV and lets go of the plug-in.
typedef void(WINAPI* QvCoreCloseDeviceFn)(QvPrinterDevice* device);
}
