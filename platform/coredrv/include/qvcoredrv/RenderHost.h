// The core printer driver's side of a rendering plug-in, as the Unidrv-kind
// core driver drives one: it loads the printer's driver file (the plug-in)
// by its DllGetClassObject, creates the plug-in object (IPrintOemUni2),
// publishes the core driver's services to it (IPrintOemDriverUni with
// DrvWriteSpoolBuf into the PDEV's print job, and the core helper
// IPrintCoreHelperUni), reads its identity and takes its hook table; then,
// per device context, makes the DEVMODE with the plug-in's part, enables the
// PDEV, makes the engine's device and the device surface the plug-in hooks,
// and calls the hooked entry points.
//
//   auto plugin = qvcoredrv::RenderPlugin::Load(printer, core, &error);
//   qvcoredrv::RenderDevice device(*plugin, printer, u"P7410", core);
//   if (!device.Enable()) fail(device.Error());
//   DWORD job = StartDocPrinterW(printer, ...);
//   device.StartDoc(u"document", job); device.StartPage(); ... device.SendPage(); device.EndDoc(0);
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "qvcoredrv/CoreDriver.h"
#include "win/printoem.h"
#include "win/winddi.h"

namespace qvcoredrv {

class CoreServices;

class RenderPlugin {
 public:
  // The printer's driver file, loaded; null with `error` saying why.
  static std::unique_ptr<RenderPlugin> Load(HANDLE printer, CoreDriverInstance& core, std::string* error);
  // A plug-in module given by path (tests).
  static std::unique_ptr<RenderPlugin> LoadModule(const std::u16string& path, HANDLE printer,
                                                  CoreDriverInstance& core, std::string* error);
  // A plug-in object made in this process (tests that link the plug-in);
  // the caller's reference is taken over.
  static std::unique_ptr<RenderPlugin> Adopt(IPrintOemUni2* object, HANDLE printer, CoreDriverInstance& core,
                                             std::string* error);
  ~RenderPlugin();
  RenderPlugin(const RenderPlugin&) = delete;
  RenderPlugin& operator=(const RenderPlugin&) = delete;

  IPrintOemUni2* Object() const { return object_; }
  HMODULE Module() const { return module_; }
  CoreDriverInstance& Core() const { return core_; }
  const DRVENABLEDATA& Hooks() const { return hooks_; }
  // The plug-in's entry point for a function index, or null.
  PFN Function(ULONG index) const;
  // The signature, version and private DEVMODE size the plug-in gave.
  DWORD Signature() const { return signature_; }
  DWORD Version() const { return version_; }
  DWORD PrivateSize() const { return privateSize_; }
  // Every byte DrvWriteSpoolBuf took, in order (all PDEVs).
  size_t SpoolBytesWritten() const;

 private:
  RenderPlugin(HMODULE module, CoreDriverInstance& core);
  bool Start(HANDLE printer, std::string* error);
  bool Publish(HANDLE printer, std::string* error);

  HMODULE module_ = nullptr;
  CoreDriverInstance& core_;
  IPrintOemUni2* object_ = nullptr;
  CoreServices* services_ = nullptr;
  DRVENABLEDATA hooks_{};
  DWORD signature_ = 0, version_ = 0, privateSize_ = 0;
};

class RenderDevice {
 public:
  // A device context of the printer with the core driver's DEVMODE (the
  // plug-in's part made as the core driver makes it: its size, then its
  // default). `devmode`, when given, supplies the public fields, and its
  // plug-in part, when it has one of the plug-in's size behind a core part
  // of this core driver, is merged over the default (OEMDM_MERGE).
  RenderDevice(RenderPlugin& plugin, HANDLE printer, std::u16string printerName, const DEVMODEW* devmode = nullptr);
  ~RenderDevice();
  RenderDevice(const RenderDevice&) = delete;
  RenderDevice& operator=(const RenderDevice&) = delete;

  // EnablePDEV and the device surface; false with Error() saying why.
  bool Enable();
  const std::string& Error() const { return error_; }
  bool Enabled() const { return enabled_; }

  DEVOBJ* DeviceObject() { return &devobj_; }
  const GDIINFO& GdiInfo() const { return gdiInfo_; }
  const DEVINFO& DevInfo() const { return devInfo_; }
  DEVMODEW* Devmode() { return reinterpret_cast<DEVMODEW*>(devmode_.data()); }
  SURFOBJ* Surface() const { return surface_; }
  HDEV EngineDevice() const { return engine_; }
  DWORD HookedOperations() const { return hookedOperations_; }

  BOOL StartDoc(const std::u16string& document, DWORD jobId);
  BOOL StartPage();
  BOOL SendPage();
  BOOL EndDoc(FLONG flags);
  // Hands the PDEV over to `next` (ResetPDEV) and disables this one when
  // the plug-in took it.
  HRESULT ResetTo(RenderDevice& next);
  // DisablePDEV (also done by the destructor).
  void Disable();

 private:
  // The core helper goes back to the core driver's own DEVMODE when it is
  // still on this device context's.
  void UnbindHelper();

  RenderPlugin& plugin_;
  HANDLE printer_;
  std::u16string printerName_;
  std::vector<BYTE> devmode_;
  std::vector<BYTE> applicationPart_;  // the plug-in part of the given DEVMODE
  DEVOBJ devobj_{};
  GDIINFO gdiInfo_{};
  DEVINFO devInfo_{};
  HDEV engine_ = nullptr;
  HSURF surfaceHandle_ = nullptr;
  SURFOBJ* surface_ = nullptr;
  DWORD hookedOperations_ = 0;
  bool enabled_ = false;
  std::string error_;
};

}  // namespace qvcoredrv
