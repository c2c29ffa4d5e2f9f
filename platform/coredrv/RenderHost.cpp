// The core driver's side of a rendering plug-in: loading it, its services,
// and the device contexts it renders.
#include "qvcoredrv/RenderHost.h"

#include <atomic>
#include <cstring>

#include "CoreDevmodeFields.h"
#include "PrinterDriverInfo.h"
#include "qvplat/engine.h"
#include "qvplat/machine.h"
#include "win/winspool.h"

namespace qvcoredrv {
namespace {

// The class every rendering plug-in of the Unidrv kind serves.
constexpr CLSID kRenderPluginClass = {0x6D6ABF26, 0x9F38, 0x11D1, {0x88, 0x2A, 0x00, 0xC0, 0x4F, 0xB9, 0x61, 0xEC}};

// The optional methods the core driver asks about.
constexpr const char* kOptionalMethods[] = {"CommandCallback",   "ImageProcessing",  "FilterGraphics",
                                            "Compression",       "HalftonePattern",  "MemoryUsage",
                                            "TTYGetInfo",        "DownloadFontHeader", "DownloadCharGlyph",
                                            "TTDownloadMethod",  "OutputCharStr",    "SendFontCmd",
                                            "TextOutAsBitmap",   "GetPDEVAdjustment", "WritePrinter"};

}  // namespace

// What the core driver offers the plug-in at PublishDriverInterface.
class CoreServices : public IPrintOemDriverUni {
 public:
  // The helper is kept without a reference of its own, so it must outlive this object. It may be
  // null, as it is when the core instance is of the Pscript kind; QueryInterface then refuses the
  // helper's interface.
  explicit CoreServices(IPrintCoreHelperUni* helper) : helper_(helper) {}
  virtual ~CoreServices() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPrintOemDriverUni) {
      *ppv = static_cast<IPrintOemDriverUni*>(this);
      AddRef();
      return S_OK;
    }
    // The helper is a separate COM object reached through this one. The reference is taken on the
    // helper, because that is the object the caller will release.
    if (riid == IID_IPrintCoreHelperUni && helper_ != nullptr) {
      helper_->AddRef();
      *ppv = helper_;
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
  // The count is kept in a local because the object may be gone after the delete, when references_
  // can no longer be read.
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG n = --references_;
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
  }

  // Of the Drv calls only DrvWriteSpoolBuf does any work here. The others answer E_NOTIMPL and
  // leave their outputs unwritten.
  HRESULT STDMETHODCALLTYPE DrvGetDriverSetting(PVOID, PCSTR, PVOID, DWORD, PDWORD, PDWORD) override {
    return E_NOTIMPL;
  }
  // Passes the plug-in's bytes straight to the printer handle in its DEVOBJ and adds them to the
  // running total. A failed write returns E_FAIL with *pdwResult at 0 and the total unchanged.
  HRESULT STDMETHODCALLTYPE DrvWriteSpoolBuf(PDEVOBJ pdevobj, PVOID pBuffer, DWORD cbSize, DWORD* pdwResult) override {
    if (pdwResult != nullptr) *pdwResult = 0;
    // A null buffer is accepted only with a size of 0; that call skips WritePrinter and succeeds
    // with 0 bytes written.
    if (pdevobj == nullptr || (pBuffer == nullptr && cbSize != 0)) return E_INVALIDARG;
    DWORD written = 0;
    if (cbSize != 0 && !WritePrinter(pdevobj->hPrinter, pBuffer, cbSize, &written)) return E_FAIL;
    bytes_ += written;
    if (pdwResult != nullptr) *pdwResult = written;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DrvXMoveTo(PDEVOBJ, INT, DWORD, INT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DrvYMoveTo(PDEVOBJ, INT, DWORD, INT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DrvGetStandardVariable(PDEVOBJ, DWORD, PVOID, DWORD, PDWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DrvGetGPDData(PDEVOBJ, DWORD, PVOID, PVOID, DWORD, PDWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DrvUniTextOut(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*,
                                          POINTL*, MIX) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DrvWriteAbortBuf(PDEVOBJ, PVOID, DWORD, DWORD) override { return E_NOTIMPL; }

  size_t Bytes() const { return bytes_; }

 private:
  // Starts at 1 for the creator's own reference, which RenderPlugin holds in services_ and gives
  // up in its destructor.
  std::atomic<LONG> references_{1};
  IPrintCoreHelperUni* helper_;
  std::atomic<size_t> bytes_{0};
};

// Takes over the module, which the destructor frees, but only borrows the core instance, which
// must live longer than the plug-in.
RenderPlugin::RenderPlugin(HMODULE module, CoreDriverInstance& core) : module_(module), core_(core) {}

// The order matters. The object's code lies in the module, so it is disabled and released before
// FreeLibrary. The services go after the object, which may still call them or drop its references
// to them while it shuts down. An adopted object has no module to free.
RenderPlugin::~RenderPlugin() {
  if (object_ != nullptr) {
    object_->DisableDriver();
    object_->Release();
  }
  if (services_ != nullptr) services_->Release();
  if (module_ != nullptr) FreeLibrary(module_);
}

std::unique_ptr<RenderPlugin> RenderPlugin::Load(HANDLE printer, CoreDriverInstance& core, std::string* error) {
  std::vector<BYTE> info;
  const DRIVER_INFO_2W* driver = ReadPrinterDriver(printer, info, error);
  if (driver == nullptr) return nullptr;
  if (driver->pDriverPath == nullptr) {
    if (error) *error = "the printer's driver has no driver file";
    return nullptr;
  }
  return LoadModule(driver->pDriverPath, printer, core, error);
}

// Loads the driver file and brings its plug-in up through Start. The module belongs to the
// RenderPlugin before Start runs, so a failure at any later step unloads it through the
// destructor.
std::unique_ptr<RenderPlugin> RenderPlugin::LoadModule(const std::u16string& path, HANDLE printer,
                                                       CoreDriverInstance& core, std::string* error) {
  HMODULE module = LoadLibraryW(path.c_str());
  if (module == nullptr) {
    if (error) *error = "the driver file " + qvplat::ToUtf8(path) + " cannot be loaded (error " +
                        std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  std::unique_ptr<RenderPlugin> plugin(new RenderPlugin(module, core));
  if (!plugin->Start(printer, error)) return nullptr;
  return plugin;
}

// Takes over the caller's reference: no AddRef is made here, and the destructor releases the
// object even when Start fails. The module stays null, so the plug-in sees a null hModule. A null
// object gives null and leaves *error as it was.
std::unique_ptr<RenderPlugin> RenderPlugin::Adopt(IPrintOemUni2* object, HANDLE printer, CoreDriverInstance& core,
                                                   std::string* error) {
  if (object == nullptr) return nullptr;
  std::unique_ptr<RenderPlugin> plugin(new RenderPlugin(nullptr, core));
  plugin->object_ = object;
  if (!plugin->Start(printer, error)) return nullptr;
  return plugin;
}

bool RenderPlugin::Start(HANDLE printer, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  // An adopted object already exists, so the class factory is skipped; module_ is null in that
  // case and has no entry point to look up.
  if (object_ != nullptr) return Publish(printer, error);
  using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, LPVOID*);
  auto get = reinterpret_cast<GetClassObject>(GetProcAddress(module_, "DllGetClassObject"));
  if (get == nullptr) return fail("the driver file has no DllGetClassObject");
  IClassFactory* factory = nullptr;
  if (FAILED(get(kRenderPluginClass, IID_IClassFactory, reinterpret_cast<void**>(&factory))) || factory == nullptr)
    return fail("the driver file serves no rendering plug-in class");
  HRESULT hr = factory->CreateInstance(nullptr, IID_IPrintOemUni2, reinterpret_cast<void**>(&object_));
  factory->Release();
  if (FAILED(hr) || object_ == nullptr) return fail("the plug-in object cannot be made");
  return Publish(printer, error);
}

// Brings the object up in a fixed order: the services first, so that the plug-in has them during
// the later calls, then its signature and version, the hook table, and last the size of its
// DEVMODE part. On failure nothing is undone here; the caller drops the RenderPlugin and its
// destructor cleans up.
bool RenderPlugin::Publish(HANDLE printer, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  services_ = new CoreServices(core_.Uni());
  object_->PublishDriverInterface(services_);
  DWORD needed = 0;
  if (FAILED(object_->GetInfo(OEMGI_GETSIGNATURE, &signature_, sizeof(signature_), &needed)) ||
      FAILED(object_->GetInfo(OEMGI_GETVERSION, &version_, sizeof(version_), &needed)))
    return fail("the plug-in does not tell its signature and version");
  // The answers are not used. The cast is there because the interface takes a non-const string.
  for (const char* method : kOptionalMethods) object_->GetImplementedMethod(const_cast<PSTR>(method));
  // hooks_ receives the count and a pointer to the plug-in's own table, not a copy of the entries,
  // so the table can be read only while the plug-in stays loaded.
  if (FAILED(object_->EnableDriver(PRINTER_OEMINTF_VERSION, sizeof(hooks_), &hooks_)) || hooks_.pdrvfn == nullptr)
    return fail("the plug-in gives no hook table");
  // No buffers are passed: for OEMDM_SIZE the plug-in only reports, in cbBufSize, how many bytes
  // its part needs.
  OEMDMPARAM size{};
  size.cbSize = sizeof(size);
  size.hPrinter = printer;
  size.hModule = module_;
  // Drops a reason left from an earlier call, so that the text read after a failure belongs to
  // this DevMode call.
  qvplat::engine::TakeDeviceFailure();
  if (FAILED(object_->DevMode(OEMDM_SIZE, &size))) {
    const std::string why = qvplat::engine::TakeDeviceFailure();
    return fail(!why.empty() ? why : "the plug-in does not size its DEVMODE part");
  }
  // Every RenderDevice reserves this many bytes behind the core driver's part and passes the same
  // number as the buffer size.
  privateSize_ = size.cbBufSize;
  return true;
}

// Searches the hook table for a Drv function by its index. Null means the plug-in does not hook
// it, so callers must test the result before calling.
PFN RenderPlugin::Function(ULONG index) const {
  for (ULONG i = 0; i < hooks_.c; ++i)
    if (hooks_.pdrvfn[i].iFunc == index) return hooks_.pdrvfn[i].pfn;
  return nullptr;
}

size_t RenderPlugin::SpoolBytesWritten() const { return services_ != nullptr ? services_->Bytes() : 0; }

// Builds the DEVMODE the context will use but calls nothing in the plug-in; that waits for Enable.
// Without core data devmode_ stays empty, which Enable reports as an error. The plug-in and the
// printer handle are borrowed and must outlive the device.
RenderDevice::RenderDevice(RenderPlugin& plugin, HANDLE printer, std::u16string printerName, const DEVMODEW* devmode)
    : plugin_(plugin), printer_(printer), printerName_(std::move(printerName)) {
  const auto& data = plugin.Core().Data();
  if (!data) return;
  devmode_ = MakeDefaultDevmode(*data, printerName_, plugin.PrivateSize());
  if (devmode != nullptr && devmode->dmSize >= offsetof(DEVMODEW, dmFields) + sizeof(DWORD)) {
    // The public fields of the application's DEVMODE over the default's.
    const size_t publicBytes = std::min<size_t>(devmode->dmSize, sizeof(DEVMODEW));
    // Copying starts at dmFields, so the default keeps its device name, versions, dmSize and
    // dmDriverExtra, on which the offsets of the private parts depend. With a dmSize of 220 and
    // dmFields at 72, 148 bytes are copied; a shorter, older DEVMODE overwrites only the fields it
    // has.
    std::memcpy(devmode_.data() + offsetof(DEVMODEW, dmFields),
                reinterpret_cast<const BYTE*>(devmode) + offsetof(DEVMODEW, dmFields),
                publicBytes - offsetof(DEVMODEW, dmFields));
    // The document's own settings of the plug-in, when the DEVMODE carries
    // its part where this core driver keeps it.
    applicationPart_ = HandedInPluginPart(devmode, Devmode());
  }
}

RenderDevice::~RenderDevice() { Disable(); }

// Settles the DEVMODE, then makes the engine device, the plug-in's PDEV and the surface, in that
// order. A second call on an enabled device does nothing and returns true. Each failure sets
// error_, undoes what was made so far and points the core helper back at the core's own DEVMODE.
bool RenderDevice::Enable() {
  if (enabled_) return true;
  if (devmode_.empty()) {
    error_ = "the core driver has no data";
    return false;
  }
  IPrintOemUni2* object = plugin_.Object();
  DEVMODEW* dm = Devmode();
  // The application's public fields become the core driver's options (or
  // give way to them) before the plug-in sees the DEVMODE.
  if (const auto& data = plugin_.Core().Data()) MergePublicFields(*data, dm, static_cast<DWORD>(devmode_.size()));
  // While the device context lives, the core helper's settings are its own.
  SetCurrentDevmode(plugin_.Core().Helper(), dm, static_cast<DWORD>(devmode_.size()));
  // The plug-in's part follows the public fields and the core driver's part: with a dmSize of 220
  // and a core part of 116 bytes it begins at offset 336.
  BYTE* part = devmode_.data() + dm->dmSize + sizeof(CorePrivatePart);
  OEMDMPARAM param{};
  param.cbSize = sizeof(param);
  param.hPrinter = printer_;
  param.hModule = plugin_.Module();
  param.pPublicDMIn = dm;
  param.pPublicDMOut = dm;
  param.pOEMDMOut = part;
  param.cbBufSize = plugin_.PrivateSize();
  if (FAILED(object->DevMode(OEMDM_DEFAULT, &param))) {
    error_ = "the plug-in makes no default DEVMODE part";
    // The helper already points into devmode_, and Disable would return at once because enabled_
    // is still false, so the binding is undone here.
    UnbindHelper();
    return false;
  }
  if (!applicationPart_.empty()) {
    // The plug-in checks the part it is given; one it refuses leaves the
    // default.
    std::vector<BYTE> fallback(part, part + plugin_.PrivateSize());
    // The rest of param is reused: the application's part is the input, and the output is still
    // the part that holds the plug-in's defaults.
    param.pOEMDMIn = applicationPart_.data();
    if (FAILED(object->DevMode(OEMDM_MERGE, &param))) std::memcpy(part, fallback.data(), fallback.size());
  }
  devobj_.dwSize = sizeof(devobj_);
  devobj_.hPrinter = printer_;
  devobj_.hOEM = plugin_.Module();
  // These pointers lead into devmode_, so that vector must not be resized or replaced while the
  // device is enabled.
  devobj_.pPublicDM = dm;
  devobj_.pOEMDM = part;
  // The engine device comes before EnablePDEV so that the plug-in finds a valid hEngine in its
  // DEVOBJ. The engine is given the address of devobj_ itself, so this RenderDevice must not move
  // while it is enabled.
  engine_ = qvplat::engine::CreateDevice(reinterpret_cast<DHPDEV>(&devobj_), plugin_.Hooks().pdrvfn,
                                         plugin_.Hooks().c);
  devobj_.hEngine = reinterpret_cast<HANDLE>(engine_);
  // The plug-in gets a copy of the hook data, so whatever it writes there leaves the shared hooks_
  // as EnableDriver filled it.
  DRVENABLEDATA ded = plugin_.Hooks();
  PDEVOEM pdev = nullptr;
  std::u16string name = printerName_;
  qvplat::engine::TakeDeviceFailure();
  const HRESULT hr = object->EnablePDEV(&devobj_, name.data(), 0, nullptr, sizeof(gdiInfo_), &gdiInfo_,
                                        sizeof(devInfo_), &devInfo_, &ded, &pdev);
  // Success with a null PDEV counts as failure too, since every later call relies on pdevOEM.
  if (FAILED(hr) || pdev == nullptr) {
    const std::string why = qvplat::engine::TakeDeviceFailure();
    error_ = !why.empty() ? why : "EnablePDEV failed (error " + std::to_string(GetLastError()) + ")";
    qvplat::engine::DeleteDevice(engine_);
    engine_ = nullptr;
    UnbindHelper();
    return false;
  }
  devobj_.pdevOEM = pdev;
  DWORD needed = 0;
  // The plug-in reports here which drawing operations it hooks; EngAssociateSurface then ties
  // those flags to the surface.
  object->DriverDMS(&devobj_, &hookedOperations_, sizeof(hookedOperations_), &needed);
  // The surface takes its size in device pixels from what EnablePDEV wrote to gdiInfo_, so it
  // cannot be made earlier. A cBitsPixel of 1 gives a monochrome surface, and any other value, 8
  // or 32 for instance, gives 24 bits per pixel.
  const SIZEL size{static_cast<LONG>(gdiInfo_.ulHorzRes), static_cast<LONG>(gdiInfo_.ulVertRes)};
  surfaceHandle_ = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(&devobj_), size,
                                          gdiInfo_.cBitsPixel == 1 ? BMF_1BPP : BMF_24BPP);
  if (surfaceHandle_ == nullptr || !EngAssociateSurface(surfaceHandle_, engine_, hookedOperations_)) {
    error_ = "the device surface cannot be made";
    // Disable returns at once unless enabled_ is set; setting it first lets Disable take down the
    // PDEV, the engine device and any surface already made.
    enabled_ = true;
    Disable();
    return false;
  }
  surface_ = EngLockSurface(surfaceHandle_);
  enabled_ = true;
  return true;
}

// Calls the plug-in's hook, as the other document and page calls below do: each gives FALSE when
// the plug-in lacks the hook or the device has no surface. The name is copied because the hook
// takes a writable string.
BOOL RenderDevice::StartDoc(const std::u16string& document, DWORD jobId) {
  auto f = reinterpret_cast<PFN_DrvStartDoc>(plugin_.Function(INDEX_DrvStartDoc));
  std::u16string name = document;
  return f != nullptr && surface_ != nullptr ? f(surface_, name.data(), jobId) : FALSE;
}

BOOL RenderDevice::StartPage() {
  auto f = reinterpret_cast<PFN_DrvStartPage>(plugin_.Function(INDEX_DrvStartPage));
  return f != nullptr && surface_ != nullptr ? f(surface_) : FALSE;
}

BOOL RenderDevice::SendPage() {
  auto f = reinterpret_cast<PFN_DrvSendPage>(plugin_.Function(INDEX_DrvSendPage));
  return f != nullptr && surface_ != nullptr ? f(surface_) : FALSE;
}

BOOL RenderDevice::EndDoc(FLONG flags) {
  auto f = reinterpret_cast<PFN_DrvEndDoc>(plugin_.Function(INDEX_DrvEndDoc));
  return f != nullptr && surface_ != nullptr ? f(surface_, flags) : FALSE;
}

// Hands the state of this context's PDEV over to the next one, as when settings change within a
// document. Both must be enabled. This device is disabled only once the plug-in agrees; after a
// refusal both stay enabled.
HRESULT RenderDevice::ResetTo(RenderDevice& next) {
  if (!enabled_ || !next.enabled_) return E_FAIL;
  const HRESULT hr = plugin_.Object()->ResetPDEV(&devobj_, &next.devobj_);
  if (SUCCEEDED(hr)) Disable();
  return hr;
}

// Takes down what Enable built: the plug-in's PDEV while the surface and engine still exist, then
// the surface, then the engine device it is associated with. Repeated calls do nothing, so the
// destructor may follow an explicit call or a successful ResetTo.
void RenderDevice::Disable() {
  if (!enabled_) return;
  enabled_ = false;
  plugin_.Object()->DisablePDEV(&devobj_);
  devobj_.pdevOEM = nullptr;
  if (surfaceHandle_ != nullptr) EngDeleteSurface(surfaceHandle_);
  surfaceHandle_ = nullptr;
  surface_ = nullptr;
  if (engine_ != nullptr) qvplat::engine::DeleteDevice(engine_);
  engine_ = nullptr;
  UnbindHelper();
}

// Points the core helper back at the core's own DEVMODE, but only while it still points at this
// device's. If device A is enabled, then B, and A is then disabled, as in ResetTo, the helper
// stays on B's settings.
void RenderDevice::UnbindHelper() {
  CoreDriverInstance& core = plugin_.Core();
  if (!devmode_.empty() && core.Devmode() != nullptr)
    SetCurrentDevmode(core.Helper(), core.Devmode(), core.DevmodeSize(), Devmode());
}

}  // namespace qvcoredrv
