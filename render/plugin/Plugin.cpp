// The COM server of the rendering plug-in: the class factory, the plug-in
// object the core printer driver drives, and the module's process-wide
// state (its locks, object counts, start and end).
#include "Plugin.h"

#include <clocale>
#include <cstring>
#include <new>

#include "DebugLog.h"
#include "DeviceModelMgr.h"
#include "DllLocks.h"
#include "DxdSingleton.h"
#include "qvplat/engine.h"
#include "JobServices.h"
#include "DeviceFonts.h"
#include "Support.h"
#include "TraceLog.h"
#include "qvplat/guard.h"
#include "SettingsSession.h"

namespace kzr {
namespace {

// GetClassObject makes a factory, the factory makes a COemUni2, and the core driver then drives
// that object through its interface. The two counters here are shared by the whole module: one
// follows COemUni2 construction and destruction, the other LockServer, and CanUnloadNow agrees
// only when both are zero. A COemUni2 collects the core driver's interfaces in
// PublishDriverInterface; until that has happened FilterGraphics has nothing to write through.
// Device contexts live in separate COemPDEVUni objects, which EnablePDEV hands to the core driver
// and later calls find again through the PDEVOBJ.
std::atomic<LONG> g_liveObjects{0};
std::atomic<LONG> g_serverLocks{0};

// The cast is unchecked: pdevOEM must be null or the pointer EnablePDEV handed out. A null device
// object gives null, so callers test only the result.
COemPDEVUni* PdevOf(PDEVOBJ pdevobj) {
  return pdevobj != nullptr ? static_cast<COemPDEVUni*>(pdevobj->pdevOEM) : nullptr;
}

}  // namespace

// The per-PDEV object and its context (Pdev.cpp).
COemPDEVUni* EnablePdevObject(COemUni2* plugin, PDEVOBJ pdevobj, PWSTR printerName, ULONG patterns,
                              HSURF* patternHandles, ULONG gdiInfoSize, GDIINFO* gdiInfo, ULONG devInfoSize,
                              DEVINFO* devInfo);
HRESULT DisablePdevObject(PDEVOBJ pdevobj);
HRESULT ResetPdevObject(PDEVOBJ oldPdev, PDEVOBJ newPdev);

LONG LiveObjects() { return g_liveObjects; }
LONG ServerLocks() { return g_serverLocks; }

// ---- Class factory ------------------------------------------------------------------------------
HRESULT COemCF::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IClassFactory) {
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  // The out pointer is cleared first, so a caller that ignores the result does not go on with a
  // stale pointer.
  return E_NOINTERFACE;
}

ULONG COemCF::AddRef() { return static_cast<ULONG>(++references_); }

ULONG COemCF::Release() {
  // The new count is kept in a local because no member may be read once the object has deleted
  // itself.
  const LONG count = --references_;
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT COemCF::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  return qvplat::GuardedHr("COemCF::CreateInstance", [&]() -> HRESULT {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // This object cannot be part of an outer COM object, so a controlling IUnknown is refused
    // before anything is allocated.
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* object = new (std::nothrow) COemUni2();
    if (object == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = object->QueryInterface(riid, ppv);
    // Drops the reference the object was born with. When QueryInterface succeeded the count goes
    // 1, 2, 1 and the caller owns the one left; when it failed the count goes from 1 to 0 and the
    // object deletes itself here.
    object->Release();
    return hr;
  });
}

// Keeps a balance, not a flag: two locks need two unlocks before CanUnloadNow can answer S_OK.
HRESULT COemCF::LockServer(BOOL lock) {
  if (lock)
    ++g_serverLocks;
  else
    --g_serverLocks;
  return S_OK;
}

HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return qvplat::GuardedHr("DllGetClassObject", [&]() -> HRESULT {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // One class is served; another class id is refused with the out pointer already null.
    if (!(rclsid == CLSID_KzRender)) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) COemCF();
    if (factory == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(riid, ppv);
    // As in CreateInstance, the caller's reference is the one QueryInterface added, and a refused
    // interface id destroys the factory here.
    factory->Release();
    return hr;
  });
}

HRESULT CanUnloadNow() { return g_liveObjects == 0 && g_serverLocks == 0 ? S_OK : S_FALSE; }

void ModuleAttach(HMODULE module) {
  // The locks are set up before the other attach steps, and ModuleDetach deletes them last.
  InitDllLocks();
  // The job-ticket side's locks guard the string-resource library count.
  Kzpf::InitializeRendererLocks();
  SetRendererModule(module);
  // Only character classification and conversion follow this call; the other categories, such as
  // the decimal point used in number formatting, stay as they were.
  std::setlocale(LC_CTYPE, "");
}

void ModuleDetach() {
  FreeDefaultGlyphSet();
  DeleteDllLocks();
}

// ---- The plug-in object ---------------------------------------------------------------------------
COemUni2::COemUni2() { ++g_liveObjects; }

// Releases what PublishDriverInterface acquired. The DEVMODE handler is destroyed while the core
// helper is still held, and the live count drops only after the releases. The device description
// is left alone: it comes from the singleton, and this object does not own it.
COemUni2::~COemUni2() {
  if (driverServices_ != nullptr) driverServices_->Release();
  devmodeHandler_.reset();
  if (coreHelper_ != nullptr) coreHelper_->Release();
  --g_liveObjects;
}

HRESULT COemUni2::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IPrintOemUni2) {
    *ppv = static_cast<IPrintOemUni2*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG COemUni2::AddRef() { return static_cast<ULONG>(++references_); }

ULONG COemUni2::Release() {
  const LONG count = --references_;
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

// Answers one DWORD per mode by the usual two-call pattern. A call with no buffer, or with size 2,
// sets needed to 4 and fails with ERROR_INSUFFICIENT_BUFFER; the caller then repeats it with at
// least 4 bytes. An unknown mode or a null needed fails before anything is written.
HRESULT COemUni2::GetInfo(DWORD mode, PVOID buffer, DWORD size, PDWORD needed) {
  return qvplat::GuardedHr("COemUni2::GetInfo", [&]() -> HRESULT {
    if (needed == nullptr || (mode != OEMGI_GETSIGNATURE && mode != OEMGI_GETVERSION && mode != OEMGI_GETPUBLISHERINFO &&
                              mode != OEMGI_GETREQUESTEDHELPERINTERFACES)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return E_FAIL;
    }
    *needed = sizeof(DWORD);
    if (buffer == nullptr || size < sizeof(DWORD)) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return E_FAIL;
    }
    DWORD value = 0;
    switch (mode) {
      case OEMGI_GETSIGNATURE:
        value = Kzpf::kPrivateDevmodeSignature;
        break;
      case OEMGI_GETVERSION:
        value = Kzpf::kPrivateDevmodeVersion;
        break;
      case OEMGI_GETREQUESTEDHELPERINTERFACES:
        // Asks the core driver for its helper interface, which PublishDriverInterface then looks
        // for in what it is offered.
        value = OEMPUBLISH_IPRINTCOREHELPER;
        break;
      // Publisher information passes the mode check above but is not supplied: needed goes back to
      // 0 and the buffer stays untouched.
      default:  // OEMGI_GETPUBLISHERINFO
        *needed = 0;
        SetLastError(ERROR_NOT_SUPPORTED);
        return E_FAIL;
    }
    std::memcpy(buffer, &value, sizeof(value));
    return S_OK;
  });
}

// Dispatches the private DEVMODE requests. The handler is made on the first call, with that call's
// printer handle, and reused by later calls on this object. A null param and an unlisted mode both
// return S_OK with nothing done.
HRESULT COemUni2::DevMode(DWORD mode, POEMDMPARAM param) {
  return qvplat::GuardedHr("COemUni2::DevMode", [&]() -> HRESULT {
    if (param == nullptr) return S_OK;
    if (!devmodeHandler_) {
      devmodeHandler_.reset(new (std::nothrow) Kzpf::CDevmodeHandler(param->hPrinter, Kzpf::CDevmodeHandler::kRenderPlugIn));
      if (!devmodeHandler_) return S_OK;
    }
    switch (mode) {
      case OEMDM_SIZE:
        // A driver whose description cannot be loaded does not print: its
        // part is not sized, and the host gives the reason, which names
        // the file.
        try {
          if (description_ == nullptr)
            description_ = Kzpf::CDXDSingleton::GetInstance()->GetDeviceDescription(param->hPrinter);
        } catch (const std::exception& error) {
          qvplat::engine::SetDeviceFailure(error.what());
          return E_FAIL;
        }
        param->cbBufSize = devmodeHandler_->GetSize(param);
        return S_OK;
      case OEMDM_DEFAULT: {
        // Printing never rebuilds the stored default for the user's paper
        // region: that is the UI plug-in's, for a user who may store it.
        HRESULT hr = devmodeHandler_->CopyDefault(param, false);
        // The stored default is the quick way out; the settings are opened and a default is built
        // only when it cannot be copied.
        if (SUCCEEDED(hr)) return hr;
        // Unlike OEMDM_SIZE, a description that fails to load is not fatal here: the default is
        // built with a null description. A later request tries the load again, since only a
        // successful one is kept.
        try {
          if (description_ == nullptr)
            description_ = Kzpf::CDXDSingleton::GetInstance()->GetDeviceDescription(param->hPrinter);
        } catch (...) {
          description_ = nullptr;
        }
        Kzpf::CDeviceModelMgr manager;
        Kzpf::SettingsParts parts;
        parts.printer = param->hPrinter;
        parts.description = description_;
        parts.coreUni = coreHelper_;
        Kzpf::OpenSettings(manager, parts, Kzpf::SettingsKind::kDefault);
        return devmodeHandler_->BuildDefault(param, &manager);
      }
      case OEMDM_CONVERT:
        // The input is logged before the conversion, whereas the merge below logs its output after
        // the work is done.
        if (Kzpf::CLog::GetMask() & 0x20000) {
          Kzpf::CLog log;
          log << "<COemUni2::DevMode OEMDM_CONVERT> in\n";
          log.DumpPublicDevmode(param->pPublicDMIn);
        }
        return devmodeHandler_->Convert(param);
      case OEMDM_MERGE: {
        // The core helper may be null here, if none was offered before this request.
        HRESULT hr = Kzpf::AnswerRenderMergeRequest(*devmodeHandler_, param, coreHelper_);
        if (Kzpf::CLog::GetMask() & 0x10000) {
          Kzpf::CLog log;
          log << "<COemUni2::DevMode OEMDM_MERGE> out\n";
          log.DumpPublicDevmode(param->pPublicDMOut);
        }
        return hr;
      }
      default:
        return S_OK;
    }
  });
}

HRESULT COemUni2::EnableDriver(DWORD, DWORD, PDRVENABLEDATA ded) {
  return qvplat::GuardedHr("COemUni2::EnableDriver", [&]() -> HRESULT {
    if (ded == nullptr) return E_FAIL;
    ULONG count = 0;
    // HookTable picks the table by host and sets the count that belongs to it, so both must be
    // passed on together. The const_cast only suits the field's type; the entries are still
    // declared const.
    const DRVFN* table = HookTable(IsSpecialHost() != 0, &count);
    ded->iDriverVersion = PRINTER_OEMINTF_VERSION;
    ded->c = count;
    ded->pdrvfn = const_cast<DRVFN*>(table);
    return S_OK;
  });
}

HRESULT COemUni2::DisableDriver() {
  return qvplat::GuardedHr("COemUni2::DisableDriver", [&]() -> HRESULT {
    TraceIn("DrvDisableDriver");
    FreeDefaultGlyphSet();
    TraceOut("DrvDisableDriver RetValue = %d", 1);
    TraceTime("DrvDisableDriver");
    if (driverServices_ != nullptr) driverServices_->Release();
    // Cleared so that the destructor does not release it a second time, and so that a later
    // PublishDriverInterface acquires it afresh. The core helper is kept until destruction.
    driverServices_ = nullptr;
    return S_OK;
  });
}

HRESULT COemUni2::EnablePDEV(PDEVOBJ pdevobj, PWSTR printerName, ULONG patterns, HSURF* patternHandles,
                             ULONG gdiInfoSize, GDIINFO* gdiInfo, ULONG devInfoSize, DEVINFO* devInfo,
                             DRVENABLEDATA*, PDEVOEM* devOem) {
  return qvplat::GuardedHr("COemUni2::EnablePDEV", [&]() -> HRESULT {
    COemPDEVUni* pdev = EnablePdevObject(this, pdevobj, printerName, patterns, patternHandles, gdiInfoSize, gdiInfo,
                                         devInfoSize, devInfo);
    // Stored even when null, so after a failed enable the caller does not hold an old pointer.
    if (devOem != nullptr) *devOem = pdev;
    if (pdev == nullptr) return E_FAIL;
    if (pdev->Context() == nullptr) {
      // A device context without its renderer context could only fail every
      // call; the core driver learns it now.
      delete pdev;
      // The caller was already given this pointer above, so it has to be cleared now that the
      // object is gone.
      if (devOem != nullptr) *devOem = nullptr;
      // Set after the delete, since the clean-up could itself change the last error.
      SetLastError(ERROR_INVALID_PARAMETER);
      return E_FAIL;
    }
    return S_OK;
  });
}

HRESULT COemUni2::DisablePDEV(PDEVOBJ pdevobj) {
  return qvplat::GuardedHr("COemUni2::DisablePDEV", [&]() -> HRESULT { return DisablePdevObject(pdevobj); });
}

HRESULT COemUni2::ResetPDEV(PDEVOBJ oldPdev, PDEVOBJ newPdev) {
  return qvplat::GuardedHr("COemUni2::ResetPDEV", [&]() -> HRESULT { return ResetPdevObject(oldPdev, newPdev); });
}

// Takes up to two interfaces from the offered object, and may be called more than once: one
// already held is kept and not asked for again. The helper is optional, so its absence does not
// affect the result; the return value is that of the driver services query. Each successful query
// adds a reference that this object must release.
HRESULT COemUni2::PublishDriverInterface(IUnknown* offered) {
  return qvplat::GuardedHr("COemUni2::PublishDriverInterface", [&]() -> HRESULT {
    if (offered == nullptr) return E_FAIL;
    if (coreHelper_ == nullptr) {
      void* helper = nullptr;
      if (SUCCEEDED(offered->QueryInterface(IID_IPrintCoreHelperUni, &helper))) {
        coreHelper_ = static_cast<IPrintCoreHelperUni*>(helper);
      } else {
        coreHelper_ = nullptr;
      }
    }
    if (driverServices_ != nullptr) return S_OK;
    void* services = nullptr;
    const HRESULT hr = offered->QueryInterface(IID_IPrintOemDriverUni, &services);
    driverServices_ = SUCCEEDED(hr) ? static_cast<IPrintOemDriverUni*>(services) : nullptr;
    return hr;
  });
}

// S_FALSE is a success code, so SUCCEEDED is true for it; a caller has to compare with S_OK to see
// that the answer is no.
HRESULT COemUni2::GetImplementedMethod(PSTR) { return S_FALSE; }

// Reports which drawing calls the plug-in hooks, as one DWORD of HOOK_ flags. With a missing or
// short buffer it gives the size needed, if asked, and returns E_NOTIMPL.
HRESULT COemUni2::DriverDMS(PVOID devObj, PVOID buffer, DWORD size, PDWORD needed) {
  return qvplat::GuardedHr("COemUni2::DriverDMS", [&]() -> HRESULT {
    if (buffer == nullptr || size < sizeof(DWORD)) {
      if (needed != nullptr) *needed = sizeof(DWORD);
      return E_NOTIMPL;
    }
    DWORD hooks = kHooksNormal;
    // The special host has a fixed set and the device feature is not consulted. Otherwise the
    // normal set holds unless the PDEV has a manager to read the feature from.
    if (IsSpecialHost()) {
      hooks = kHooksSpecialHost;
    } else if (COemPDEVUni* pdev = PdevOf(static_cast<PDEVOBJ>(devObj)); pdev != nullptr && pdev->Manager() != nullptr) {
      char value[64] = {};
      if (Kzpf::PdevGetFeatureValue(pdev, "TransparentProcessMethod", sizeof(value), value)) {
        // The feature only adds flags to the normal set. Type2 adds both, turning 0x24EB into
        // 0x1A4EB; a value not listed here leaves 0x24EB.
        if (std::strcmp(value, "Type1") == 0) hooks |= HOOK_ALPHABLEND;
        else if (std::strcmp(value, "Type2") == 0) hooks |= HOOK_ALPHABLEND | HOOK_TRANSPARENTBLT;
        else if (std::strcmp(value, "Type3") == 0) hooks |= HOOK_TRANSPARENTBLT;
      }
    }
    std::memcpy(buffer, &hooks, sizeof(hooks));
    return S_OK;
  });
}

// Takes no action on any command; the result is zeroed so the caller does not read an unset value.
HRESULT COemUni2::CommandCallback(PDEVOBJ, DWORD, DWORD, PDWORD, INT* result) {
  if (result != nullptr) *result = 0;
  return S_OK;
}

// Passes the data on unchanged to the spooler through the core driver. Success is judged by the
// byte count, not by the call's own result: 100 bytes offered and 60 written gives S_FALSE, and
// the rest is not retried here.
HRESULT COemUni2::FilterGraphics(PDEVOBJ pdevobj, PBYTE buffer, DWORD length) {
  return qvplat::GuardedHr("COemUni2::FilterGraphics", [&]() -> HRESULT {
    if (driverServices_ == nullptr) return S_FALSE;
    DWORD written = 0;
    driverServices_->DrvWriteSpoolBuf(pdevobj, buffer, length, &written);
    return written == length ? S_OK : S_FALSE;
  });
}

// The optional methods: the core driver calls none (GetImplementedMethod).
HRESULT COemUni2::ImageProcessing(PDEVOBJ, PBYTE, PBITMAPINFOHEADER, PBYTE, DWORD, PIPPARAMS, PBYTE*) {
  return E_NOTIMPL;
}
HRESULT COemUni2::Compression(PDEVOBJ, PBYTE, PBYTE, DWORD, DWORD, INT*) { return E_NOTIMPL; }
HRESULT COemUni2::HalftonePattern(PDEVOBJ, PBYTE, DWORD, DWORD, DWORD, DWORD, PBYTE, DWORD) { return E_NOTIMPL; }
HRESULT COemUni2::MemoryUsage(PDEVOBJ, POEMMEMORYUSAGE) { return E_NOTIMPL; }
HRESULT COemUni2::TTYGetInfo(PDEVOBJ, DWORD, PVOID, DWORD, DWORD*) { return E_NOTIMPL; }
HRESULT COemUni2::DownloadFontHeader(PDEVOBJ, PUNIFONTOBJ, DWORD*) { return E_NOTIMPL; }
HRESULT COemUni2::DownloadCharGlyph(PDEVOBJ, PUNIFONTOBJ, HGLYPH, PDWORD, DWORD*) { return E_NOTIMPL; }
HRESULT COemUni2::TTDownloadMethod(PDEVOBJ, PUNIFONTOBJ, DWORD*) { return E_NOTIMPL; }
HRESULT COemUni2::OutputCharStr(PDEVOBJ, PUNIFONTOBJ, DWORD, DWORD, PVOID) { return E_NOTIMPL; }
HRESULT COemUni2::SendFontCmd(PDEVOBJ, PUNIFONTOBJ, PFINVOCATION) { return E_NOTIMPL; }
HRESULT COemUni2::TextOutAsBitmap(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*,
                                  POINTL*, MIX) {
  return E_NOTIMPL;
}
HRESULT COemUni2::GetPDEVAdjustment(PDEVOBJ, DWORD, PVOID, DWORD, BOOL*) { return E_NOTIMPL; }
HRESULT COemUni2::WritePrinter(PDEVOBJ, PVOID, DWORD, PDWORD) { return E_NOTIMPL; }

}  // namespace kzr
