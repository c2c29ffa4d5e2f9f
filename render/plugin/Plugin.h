// The rendering plug-in's objects: the COM class factory and plug-in object
// (IPrintOemUni2) that the core printer driver drives, and the per-PDEV
// object that holds the plug-in's own objects for one device context (its
// device-model manager, its copy of the private DEVMODE, the document's job
// data) and its renderer context.
#pragma once

#include <atomic>
#include <memory>
#include <vector>
#include <string>
#include <vector>

#include <windows.h>

#include "DevmodeHandler.h"
#include "PdevJob.h"
#include "RendererContext.h"
#include "win/printcore.h"
#include "win/printoem.h"

namespace Kzpf {
class CDeviceModelMgr;
class CDeviceDescription_PlugIn_bin;
}  // namespace Kzpf

namespace kzr {

// {6D6ABF26-9F38-11D1-882A-00C04FB961EC}
inline constexpr CLSID CLSID_KzRender = {0x6D6ABF26, 0x9F38, 0x11D1,
                                         {0x88, 0x2A, 0x00, 0xC0, 0x4F, 0xB9, 0x61, 0xEC}};

// Objects and server locks alive in the module.
LONG LiveObjects();
LONG ServerLocks();

// The job data of the current document.
class DocumentInfoUni : public Kzpf::DocumentInfoBase {
 public:
  explicit DocumentInfoUni(DWORD jobId) : DocumentInfoBase(jobId) {}
  bool PageStarted() const { return pageStarted_; }
  void SetPageStarted() { pageStarted_ = true; }
  // The device settings list of the job data (keyword, NUL, value, NUL ...;
  // side buffer 2), applied again to the settings of a PDEV the document
  // moves to.
  const std::vector<uint8_t>& DeviceSettings() const { return sideBuffers[1]; }
  void SetDeviceSettings(const void* list, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(list);
    sideBuffers[1].assign(bytes, bytes + (list != nullptr ? size : 0));
  }

  // The job data of the UI plug-in (JobData.cpp): side buffers 1 fax cover
  // page, 2 device settings list, 3 and 4 the trust-marking parts.
  std::vector<uint8_t> sideBuffers[4];
  uint32_t trustMarkingValues[2] = {0, 0};
  // An escape to run after the render data was parsed.
  bool hasPendingEscape = false;
  uint32_t pendingEscape = 0;
  std::vector<uint8_t> pendingEscapeData;

 private:
  bool pageStarted_ = false;
};

class COemPDEVUni : public Kzpf::COemPDEVBase {
 public:
  COemPDEVUni(HANDLE printer, Kzpf::CDeviceDescription_PlugIn_bin* description);
  ~COemPDEVUni() override;

  void* GetPrivateDevmode() const { return privateDevmode_.get(); }
  DocumentInfoUni* GetDocumentInfo() override { return static_cast<DocumentInfoUni*>(documentInfo_.get()); }
  bool TakeOverFrom(COemPDEVUni* old);
  bool SetPrivateDevmode(const void* block);
  Kzpf::IDeviceModelMgr* GetDeviceModelMgr() override;
  Kzpf::CDeviceModelMgr* Manager() const { return manager_.get(); }
  bool TakeOverConstraintHandler(COemPDEVUni* old);
  bool AdoptPrivateDevmode(const void* other);

  // The per-PDEV state the document entry points keep.
  void NewDocument(DWORD jobId) { documentInfo_ = std::make_unique<DocumentInfoUni>(jobId); }
  void EndDocument() { documentInfo_.reset(); }
  void SetManager(std::unique_ptr<Kzpf::CDeviceModelMgr> manager);
  RendererContext* Context() const { return context_; }
  void SetContext(RendererContext* context) { context_ = context; }
  int JobDataState() const { return jobDataState_; }
  void SetJobDataState(int state) { jobDataState_ = state; }
  bool IsCarrierJob() const { return carrierJob_ != 0; }
  void SetCarrierJob(bool carrier) { carrierJob_ = carrier ? 1 : 0; }
  // The job-information file a carrier job writes (JobData.cpp).
  HANDLE JobInfoFile() const { return jobInfoFile_; }
  void SetJobInfoFile(HANDLE file) { jobInfoFile_ = file; }
  DWORD PrivateDevmodeSize() const { return privateDevmodeSize_; }
  const std::string& SavedOutputColour() const { return savedOutputColour_; }
  void SetSavedOutputColour(const std::string& colour) { savedOutputColour_ = colour; }
  // Whether this PDEV counts as a user of the string-resource library: only
  // a load that succeeded is given back, so one PDEV never frees another's.
  void TakeStringModule() {
    if (!holdsStringModule_) holdsStringModule_ = Kzpf::LoadStringResourceModule(this);
  }
  void GiveBackStringModule() {
    if (holdsStringModule_) Kzpf::FreeStringResourceModule();
    holdsStringModule_ = false;
  }

 private:
  int jobDataState_ = 0;
  int carrierJob_ = 0;
  std::unique_ptr<BYTE[]> privateDevmode_;
  DWORD privateDevmodeSize_ = 0;
  std::unique_ptr<Kzpf::CDeviceModelMgr> manager_;
  RendererContext* context_ = nullptr;
  std::string savedOutputColour_;
  bool holdsStringModule_ = false;
  HANDLE jobInfoFile_ = INVALID_HANDLE_VALUE;
};

class COemUni2 : public IPrintOemUni2 {
 public:
  COemUni2();
  virtual ~COemUni2();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetInfo(DWORD mode, PVOID buffer, DWORD size, PDWORD needed) override;
  HRESULT STDMETHODCALLTYPE DevMode(DWORD mode, POEMDMPARAM param) override;
  HRESULT STDMETHODCALLTYPE EnableDriver(DWORD version, DWORD size, PDRVENABLEDATA ded) override;
  HRESULT STDMETHODCALLTYPE DisableDriver() override;
  HRESULT STDMETHODCALLTYPE EnablePDEV(PDEVOBJ pdevobj, PWSTR printerName, ULONG patterns, HSURF* patternHandles,
                                       ULONG gdiInfoSize, GDIINFO* gdiInfo, ULONG devInfoSize, DEVINFO* devInfo,
                                       DRVENABLEDATA* ded, PDEVOEM* devOem) override;
  HRESULT STDMETHODCALLTYPE DisablePDEV(PDEVOBJ pdevobj) override;
  HRESULT STDMETHODCALLTYPE ResetPDEV(PDEVOBJ oldPdev, PDEVOBJ newPdev) override;
  HRESULT STDMETHODCALLTYPE PublishDriverInterface(IUnknown* offered) override;
  HRESULT STDMETHODCALLTYPE GetImplementedMethod(PSTR method) override;
  HRESULT STDMETHODCALLTYPE DriverDMS(PVOID devObj, PVOID buffer, DWORD size, PDWORD needed) override;
  HRESULT STDMETHODCALLTYPE CommandCallback(PDEVOBJ, DWORD, DWORD, PDWORD, INT* result) override;
  HRESULT STDMETHODCALLTYPE ImageProcessing(PDEVOBJ, PBYTE, PBITMAPINFOHEADER, PBYTE, DWORD, PIPPARAMS,
                                            PBYTE*) override;
  HRESULT STDMETHODCALLTYPE FilterGraphics(PDEVOBJ pdevobj, PBYTE buffer, DWORD length) override;
  HRESULT STDMETHODCALLTYPE Compression(PDEVOBJ, PBYTE, PBYTE, DWORD, DWORD, INT*) override;
  HRESULT STDMETHODCALLTYPE HalftonePattern(PDEVOBJ, PBYTE, DWORD, DWORD, DWORD, DWORD, PBYTE, DWORD) override;
  HRESULT STDMETHODCALLTYPE MemoryUsage(PDEVOBJ, POEMMEMORYUSAGE) override;
  HRESULT STDMETHODCALLTYPE TTYGetInfo(PDEVOBJ, DWORD, PVOID, DWORD, DWORD*) override;
  HRESULT STDMETHODCALLTYPE DownloadFontHeader(PDEVOBJ, PUNIFONTOBJ, DWORD*) override;
  HRESULT STDMETHODCALLTYPE DownloadCharGlyph(PDEVOBJ, PUNIFONTOBJ, HGLYPH, PDWORD, DWORD*) override;
  HRESULT STDMETHODCALLTYPE TTDownloadMethod(PDEVOBJ, PUNIFONTOBJ, DWORD*) override;
  HRESULT STDMETHODCALLTYPE OutputCharStr(PDEVOBJ, PUNIFONTOBJ, DWORD, DWORD, PVOID) override;
  HRESULT STDMETHODCALLTYPE SendFontCmd(PDEVOBJ, PUNIFONTOBJ, PFINVOCATION) override;
  HRESULT STDMETHODCALLTYPE TextOutAsBitmap(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*,
                                            BRUSHOBJ*, POINTL*, MIX) override;
  HRESULT STDMETHODCALLTYPE GetPDEVAdjustment(PDEVOBJ, DWORD, PVOID, DWORD, BOOL*) override;
  HRESULT STDMETHODCALLTYPE WritePrinter(PDEVOBJ, PVOID, DWORD, PDWORD) override;

  IPrintCoreHelperUni* CoreHelper() const { return coreHelper_; }

 private:
  std::atomic<LONG> references_{1};
  IPrintOemDriverUni* driverServices_ = nullptr;
  Kzpf::CDeviceDescription_PlugIn_bin* description_ = nullptr;
  std::unique_ptr<Kzpf::CDevmodeHandler> devmodeHandler_;
  IPrintCoreHelperUni* coreHelper_ = nullptr;
};

class COemCF : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;
  virtual ~COemCF() = default;

 private:
  std::atomic<LONG> references_{1};
};

HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
HRESULT CanUnloadNow();
// Process attach and detach of the module.
void ModuleAttach(HMODULE module);
void ModuleDetach();

// ---- The per-PDEV object's context ----------------------------------------------------------
RendererContext* CreateRendererContext(DEVMODEW* publicDevmode, ULONG patterns, HSURF* patternHandles,
                                       ULONG gdiInfoSize, GDIINFO* gdiInfo, ULONG devInfoSize, DEVINFO* devInfo,
                                       HANDLE engine, HANDLE printer, COemPDEVUni* pdev, const WCHAR* printerName);
int InitRendererContext(RendererContext* context);
void FreeRendererContext(RendererContext* context);
// Whether the hand-over would be taken; nothing moves.
int CanTransferRendererContext(const RendererContext* oldContext, const RendererContext* newContext);
int TransferRendererContext(RendererContext* oldContext, RendererContext* newContext);

// The context of a device object, or null (last error ERROR_INVALID_PARAMETER)
// when it has none or its tags are wrong.
RendererContext* ContextOf(PDEVOBJ pdevobj);
RendererContext* ContextOfSurface(SURFOBJ* surface);
COemPDEVUni* PdevOfSurface(SURFOBJ* surface);

// ---- Hook tables ------------------------------------------------------------------------------
// The 21-entry table, or the 25-entry table of the special host.
const DRVFN* HookTable(bool specialHost, ULONG* count);
inline constexpr DWORD kHooksNormal = 0x24EB;
inline constexpr DWORD kHooksSpecialHost = 0x3A5EF;

// ---- Paper set-up and device capabilities -----------------------------------------------------
int SetupPageGeometry(RendererContext* context);
int SetupPaper(RendererContext* context, PaperRecord* paper);
int SetupOutputPaper(RendererContext* context, PaperRecord* document, PaperRecord* output);
int SetDefaultPaperGeometry(RendererContext* context, PaperRecord* paper);
int SetupCustomPaper(RendererContext* context, uint32_t width, uint32_t height, const WCHAR* nameSource,
                     PaperRecord* paper);
int FindFormByName(RendererContext* context, const WCHAR* name, PaperRecord* paper);
int SetupUserPaper(RendererContext* context, uint32_t width, uint32_t height, PaperRecord* paper);
int SetPaperFromRecord(DeviceDataRecord* resource, PaperRecord* paper, int edge);
int FillPaperNameFromForm(RendererContext* context, PaperRecord* paper);
uint16_t FindPaperRecord(DeviceDataStream* definition, DeviceDataStream* companion, uint16_t code,
                         DeviceDataRecord** resource);
int PaperSizeInRange(const DeviceDataRecord* resource, uint32_t width, uint32_t height);
void ReleasePaperResource(PaperRecord* paper);
// Units: tenths and thousandths of a millimetre to 1/18432 inch, and back.
uint32_t TenthsToUnits(uint32_t tenths);
uint32_t ThousandthsToUnits(int32_t thousandths);
uint32_t UnitsToTenths(uint32_t units);

int BuildGdiInfo(RendererContext* context, const PaperMargins* margins, ULONG size, GDIINFO* out);
int BuildDevInfo(RendererContext* context, ULONG size, DEVINFO* out);
int FillDefaultDeviceFont(RendererContext* context, DEVINFO* info);
// a / b rounded at its first decimal.
ULONG RoundDiv(uint64_t a, uint64_t b);

}  // namespace kzr
