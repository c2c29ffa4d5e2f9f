// "qvcorerender.dll": the core printer driver's render module, which GDI
// loads for a printer DC. A device sets up the core driver over the
// printer's data file, loads the printer's rendering plug-in through the
// core driver's render side and enables its PDEV with the DC's DEVMODE;
// the document, page and escape calls of the DC go to the plug-in's hooks.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "PrinterDriverInfo.h"
#include "qvcoredrv/RenderHost.h"
#include "qvplat/guard.h"
#include "qvplat/printer_driver.h"
#include "win/winspool.h"

// Turns a printer handle into a live device that GDI can print through, and passes the DC's later
// calls to it. Opening builds three layers, each holding a reference to the one before: the core
// driver, the plug-in on it, and the enabled device on both. The fields are declared in that
// order, so when an opening fails half-way they are destroyed in reverse and no layer outlives
// what it refers to. The exported functions take the resulting pointer as their handle and wrap
// their work in a guard with a fallback answer. A reset replaces just the device layer; closing
// ends all three.
struct QvPrinterDevice {
  std::unique_ptr<qvcoredrv::CoreDriverInstance> core;
  std::unique_ptr<qvcoredrv::RenderPlugin> plugin;
  std::unique_ptr<qvcoredrv::RenderDevice> device;
  HANDLE printer = nullptr;  // the DC's, for a device made anew (ResetDCW)
  std::u16string printerName;
};

namespace {

// The queue's DEVMODE, for a DC made without one.
std::vector<BYTE> QueueDevmodeOf(HANDLE printer) {
  // The first call passes no buffer and only fetches the size, so its failure is expected and the
  // size is what gets tested. An empty result means the queue has no readable DEVMODE.
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (needed == 0) return {};
  std::vector<BYTE> info(needed);
  if (!GetPrinterW(printer, 2, info.data(), needed, &needed)) return {};
  const DEVMODEW* dm = reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pDevMode;
  if (dm == nullptr) return {};
  const auto* bytes = reinterpret_cast<const BYTE*>(dm);
  // The DEVMODE lies inside the local buffer, so it is copied out before that buffer goes. Its
  // length is the public part plus the driver's private part: 220 and 1000 bytes give a copy of
  // 1220.
  return std::vector<BYTE>(bytes, bytes + dm->dmSize + dm->dmDriverExtra);
}

// Cuts the text to fit and always ends it with a zero: with chars at 8, at most 7 bytes are
// copied. The test for zero chars also keeps chars - 1 from wrapping round to a huge count.
void Tell(const std::string& why, char* error, DWORD chars) {
  if (error == nullptr || chars == 0) return;
  const size_t n = std::min<size_t>(why.size(), chars - 1);
  std::memcpy(error, why.data(), n);
  error[n] = 0;
}

// The surface and engine handle belong to this device, so the caller's copy holds only until the
// device is reset or closed. Reset therefore fills the info again.
void Describe(qvcoredrv::RenderDevice& device, QvPrinterDeviceInfo* info) {
  info->gdi = device.GdiInfo();
  info->dev = device.DevInfo();
  info->surface = device.Surface();
  info->engine = device.EngineDevice();
  info->hooks = device.HookedOperations();
}

// Each failure sets a last error and, past the argument check, also leaves a text for the caller.
// The info is filled only on success.
QvPrinterDevice* Open(HANDLE printer, LPCWSTR printerName, const DEVMODEW* devmode, QvPrinterDeviceInfo* info,
                      char* error, DWORD chars) {
  if (printer == nullptr || printerName == nullptr || info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<BYTE> driverInfo;
  std::string why;
  const DRIVER_INFO_2W* driver = qvcoredrv::ReadPrinterDriver(printer, driverInfo, &why);
  if (driver == nullptr || driver->pDataFile == nullptr) {
    Tell(driver == nullptr ? why : "the printer's driver has no data file", error, chars);
    SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
    return nullptr;
  }
  auto made = std::make_unique<QvPrinterDevice>();
  made->core = std::make_unique<qvcoredrv::CoreDriverInstance>(std::u16string(driver->pDataFile), printerName);
  if (!made->core->Ok()) {
    Tell("the core driver cannot start: " + made->core->Error(), error, chars);
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  made->plugin = qvcoredrv::RenderPlugin::Load(printer, *made->core, &why);
  if (made->plugin == nullptr) {
    Tell("the printer's rendering plug-in cannot be loaded: " + why, error, chars);
    SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
    return nullptr;
  }
  // Declared outside the branch because devmode may point into it until the device has been
  // constructed. If the queue has none either, devmode stays null and the device starts from the
  // core driver's own settings.
  std::vector<BYTE> queue;
  if (devmode == nullptr) {
    queue = QueueDevmodeOf(printer);
    if (!queue.empty()) devmode = reinterpret_cast<const DEVMODEW*>(queue.data());
  }
  made->device = std::make_unique<qvcoredrv::RenderDevice>(*made->plugin, printer, printerName, devmode);
  if (!made->device->Enable()) {
    Tell("the printer's device cannot be made: " + made->device->Error(), error, chars);
    SetLastError(ERROR_INVALID_PRINTER_STATE);
    return nullptr;
  }
  // The handle is kept, not duplicated, and nothing here closes it; it has to stay open as long as
  // the device, since a reset uses it again.
  made->printer = printer;
  made->printerName = printerName;
  Describe(*made->device, info);
  // From here the caller owns the object and gives it back through QvCoreCloseDevice.
  return made.release();
}

// Unlike opening, a reset needs a DEVMODE and does not fall back to the queue's.
bool Reset(QvPrinterDevice* device, const DEVMODEW* devmode, QvPrinterDeviceInfo* info) {
  if (device == nullptr || devmode == nullptr || info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // The new device is enabled beside the old one, on the same plug-in, because the plug-in's reset
  // hands state from one live PDEV to another. If enabling or the handover fails, the new device
  // is dropped and the old one stays in place.
  auto next = std::make_unique<qvcoredrv::RenderDevice>(*device->plugin, device->printer, device->printerName, devmode);
  if (!next->Enable()) {
    SetLastError(ERROR_INVALID_PRINTER_STATE);
    return false;
  }
  if (FAILED(device->device->ResetTo(*next))) {
    SetLastError(ERROR_INVALID_PRINTER_STATE);
    return false;
  }
  device->device = std::move(next);
  Describe(*device->device, info);
  return true;
}

}  // namespace

QV_EXPORT QvPrinterDevice* WINAPI QvCoreOpenDevice(HANDLE printer, LPCWSTR printerName, const DEVMODEW* devmode,
                                                   QvPrinterDeviceInfo* info, char* error, DWORD errorChars) {
  return qvplat::GuardedLastError<QvPrinterDevice*>("QvCoreOpenDevice", nullptr, [&]() -> QvPrinterDevice* {
    return Open(printer, printerName, devmode, info, error, errorChars);
  });
}

QV_EXPORT BOOL WINAPI QvCoreStartDoc(QvPrinterDevice* device, LPCWSTR document, DWORD jobId) {
  return qvplat::Guarded<BOOL>("QvCoreStartDoc", FALSE, [&]() -> BOOL {
    // A null document name is passed on as an empty one, as a string cannot be built from null.
    return device != nullptr && device->device->StartDoc(document != nullptr ? document : u"", jobId);
  });
}

QV_EXPORT BOOL WINAPI QvCoreStartPage(QvPrinterDevice* device) {
  return qvplat::Guarded<BOOL>("QvCoreStartPage", FALSE,
                               [&]() -> BOOL { return device != nullptr && device->device->StartPage(); });
}

QV_EXPORT BOOL WINAPI QvCoreSendPage(QvPrinterDevice* device) {
  return qvplat::Guarded<BOOL>("QvCoreSendPage", FALSE,
                               [&]() -> BOOL { return device != nullptr && device->device->SendPage(); });
}

QV_EXPORT BOOL WINAPI QvCoreEndDoc(QvPrinterDevice* device, FLONG flags) {
  return qvplat::Guarded<BOOL>("QvCoreEndDoc", FALSE,
                               [&]() -> BOOL { return device != nullptr && device->device->EndDoc(flags); });
}

QV_EXPORT ULONG WINAPI QvCoreEscape(QvPrinterDevice* device, ULONG escape, ULONG inBytes, PVOID in, ULONG outBytes,
                                    PVOID out) {
  return qvplat::Guarded<ULONG>("QvCoreEscape", 0, [&]() -> ULONG {
    if (device == nullptr) return 0;
    // The hook is looked up in the plug-in's table and called directly with the device's surface.
    // A plug-in without this hook answers 0, which for an escape means not supported.
    auto f = reinterpret_cast<PFN_DrvEscape>(device->plugin->Function(INDEX_DrvEscape));
    if (f == nullptr) return 0;
    return f(device->device->Surface(), escape, inBytes, in, outBytes, out);
  });
}

QV_EXPORT BOOL WINAPI QvCoreResetDevice(QvPrinterDevice* device, const DEVMODEW* devmode, QvPrinterDeviceInfo* info) {
  return qvplat::GuardedLastError<BOOL>("QvCoreResetDevice", FALSE,
                                        [&]() -> BOOL { return Reset(device, devmode, info) ? TRUE : FALSE; });
}

QV_EXPORT void WINAPI QvCoreCloseDevice(QvPrinterDevice* device) {
  qvplat::GuardedVoid("QvCoreCloseDevice", [&] {
    // Closing a null device does nothing, so a caller may pass on the result of a failed opening.
    if (device == nullptr) return;
    // The PDEV goes before the plug-in, the plug-in before the core driver.
    device->device.reset();
    device->plugin.reset();
    device->core.reset();
    delete device;
  });
}
