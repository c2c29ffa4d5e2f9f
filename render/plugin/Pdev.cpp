// The per-PDEV object and its renderer context: creation at EnablePDEV, the
// hand-over at ResetPDEV and the end at DisablePDEV.
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "DebugLog.h"
#include "SettingsDump.h"
#include "DeviceDataSet.h"
#include "DeviceModelMgr.h"
#include "DeviceModelMgrDdm.h"
#include "DeviceParams.h"
#include "DllLocks.h"
#include "Drawing.h"
#include "DxdSingleton.h"
#include "qvplat/engine.h"
#include "FeatureState.h"
#include "JobControl.h"
#include "JobServices.h"
#include "ModifyDevmode.h"
#include "PageState.h"
#include "PaperUtility.h"
#include "Plugin.h"
#include "Escape.h"
#include "Support.h"
#include "TmbHandler.h"
#include "TraceLog.h"
#include "win/winspool.h"
#include "SettingsSession.h"

namespace kzr {
namespace {

constexpr size_t kWorkBufferSize = 6148;

// False for a missing manager as well as a failed read, so callers can chain it with a test of the
// value.
bool Read(Kzpf::IDeviceModelMgr* manager, const char* feature, std::string* value) {
  return manager != nullptr && SUCCEEDED(manager->GetValue(std::string(feature), *value));
}

void DumpSettings(const char* heading, DEVMODEW* devmode, Kzpf::IDeviceModelMgr* manager) {
  Kzpf::CLog log;
  log << heading << "\n";
  if (devmode != nullptr)
    log.DumpPublicDevmode(devmode);
  else
    log << "lpDevmode = NULL\n";
  if (manager != nullptr) Kzpf::DumpPrivateDevmode(log, manager);
}

// The first call is meant to fail and deliver the size needed; the strings of the structure lie
// behind it in the same buffer. False also means that the printer could not be asked.
bool PrinterSpoolsRawOnly(HANDLE printer) {
  DWORD needed = 0;
  if (GetPrinterW(printer, 2, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
  std::vector<BYTE> info(needed);
  if (!GetPrinterW(printer, 2, info.data(), needed, &needed)) return false;
  return (reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->Attributes & PRINTER_ATTRIBUTE_RAW_ONLY) != 0;
}

// Metafile spooling in the 64-bit print host: a watermark, a header or
// footer, or trust marking with interaction need the metafile.
void ChooseMetafileSpooling(COemPDEVUni* pdev, HANDLE printer) {
  Kzpf::IDeviceModelMgr* manager = pdev->GetDeviceModelMgr();
  // Outside the print host, on a raw-only printer or without settings, the spooling and
  // trust-marking settings stay as they are.
  if (!IsPrintThunkHost() || PrinterSpoolsRawOnly(printer) || manager == nullptr) return;
  std::string value;
  bool decoration = Read(manager, "wmName", &value) && !value.empty();
  for (const char* item : {"HFUserNameToPrint", "HFUserIDToPrint", "HFDocNameToPrint", "HFPageNumberToPrint",
                           "HFDateToPrint", "HFTimeToPrint"})
    if (Read(manager, item, &value) && value == "On") decoration = true;
  // A decoration settles the matter, so trust marking is left unexamined and unchanged in this
  // case.
  if (decoration) {
    manager->SetValue(std::string("MetafileSpool"), std::string("True"));
    return;
  }
  std::string pdl, trust;
  // Trust marking counts here only with the KOVA page language. With interaction it asks for the
  // metafile; without it, the marking itself is switched off in the settings.
  if (Read(manager, "PDLKind", &pdl) && pdl == "KOVA" && Read(manager, "TrustMarking", &trust) && trust == "On") {
    Kzpf::CTmbHandler trustMarks(printer, manager);
    if (trustMarks.IsInteractionEnabled())
      manager->SetValue(std::string("MetafileSpool"), std::string("True"));
    else
      manager->SetValue(std::string("TrustMarking"), std::string("Off"));
  }
}

}  // namespace

// ---- The per-PDEV object --------------------------------------------------------------------------
COemPDEVUni::COemPDEVUni(HANDLE printer, Kzpf::CDeviceDescription_PlugIn_bin* description) {
  printer_ = printer;
  description_ = description;
}

// The manager goes before the private DEVMODE because EnablePdevObject opened it over that very
// block. The description is not deleted here: it came from the singleton and is not this object's.
COemPDEVUni::~COemPDEVUni() {
  if (jobInfoFile_ != INVALID_HANDLE_VALUE) CloseHandle(jobInfoFile_);
  manager_.reset();
  documentInfo_.reset();
  privateDevmode_.reset();
}

Kzpf::IDeviceModelMgr* COemPDEVUni::GetDeviceModelMgr() { return manager_.get(); }

// The object takes ownership, and a manager set earlier is destroyed, so pointers from
// GetDeviceModelMgr do not survive this call.
void COemPDEVUni::SetManager(std::unique_ptr<Kzpf::CDeviceModelMgr> manager) { manager_ = std::move(manager); }

// Keeps a copy of the host's block. The length comes from the handler, not from the block, so the
// caller's memory must be at least that long. The lock is held from the size query to the swap and
// is left on each path.
bool COemPDEVUni::SetPrivateDevmode(const void* block) {
  if (block == nullptr) return false;
  EnterPrivateDevmodeLock();
  Kzpf::CDevmodeHandler handler(printer_, Kzpf::CDevmodeHandler::kRenderPlugIn);
  OEMDMPARAM param{};
  param.cbSize = sizeof(param);
  param.hPrinter = printer_;
  const DWORD size = handler.GetSize(&param);
  std::unique_ptr<BYTE[]> copy(new (std::nothrow) BYTE[size]);
  if (!copy) {
    LeavePrivateDevmodeLock();
    return false;
  }
  std::memcpy(copy.get(), block, size);
  // The previous copy is freed here, which ends any pointer taken from it. AdoptPrivateDevmode
  // therefore writes into the existing block instead.
  privateDevmode_ = std::move(copy);
  privateDevmodeSize_ = size;
  LeavePrivateDevmodeLock();
  return true;
}

// Overwrites the contents in place, so the address handed to the manager stays good. Nothing is
// copied unless both blocks have the handler's size, the signature and a current version.
bool COemPDEVUni::AdoptPrivateDevmode(const void* other) {
  if (other == nullptr || !privateDevmode_) return false;
  Kzpf::CDevmodeHandler handler(printer_, Kzpf::CDevmodeHandler::kRenderPlugIn);
  OEMDMPARAM param{};
  param.hPrinter = printer_;
  const DWORD size = handler.GetSize(&param);
  // The first three DWORDs are size, signature and version. They are copied out, which needs no
  // alignment of the block.
  auto header = [size](const void* block) {
    DWORD words[3];
    std::memcpy(words, block, sizeof(words));
    return words[0] == size && words[1] == Kzpf::kPrivateDevmodeSignature && Kzpf::IsCurrentBlockVersion(words[2]);
  };
  if (size != privateDevmodeSize_ || !header(other) || !header(privateDevmode_.get())) return false;
  std::memcpy(privateDevmode_.get(), other, size);
  return true;
}

bool COemPDEVUni::TakeOverConstraintHandler(COemPDEVUni* old) {
  if (old == nullptr || !old->manager_ || !manager_) return false;
  return manager_->TakeOverConstraintHandler(*old->manager_);
}

// Carries the document from the old object to the new one; with no document there is nothing to do
// and that is success. The order is the point: the private DEVMODE and constraint handler come
// first, then the manager starts anew, then the settings are loaded.
bool COemPDEVUni::TakeOverFrom(COemPDEVUni* old) {
  if (old == nullptr || !old->documentInfo_) return true;
  // The document information moves, so the old object has none afterwards, even when a later step
  // here fails.
  documentInfo_ = std::move(old->documentInfo_);
  if (!old->privateDevmode_) return true;
  // The result is not needed: if the blocks do not match, the new object goes on with its own
  // private DEVMODE.
  AdoptPrivateDevmode(old->privateDevmode_.get());
  TakeOverConstraintHandler(old);
  EnterPrivateDevmodeLock();
  if (!manager_ || FAILED(manager_->Reinitialize(0, 0, 0))) {
    LeavePrivateDevmodeLock();
    return false;
  }
  Kzpf::LoadSettingsOf(*manager_, printer_, Kzpf::SettingsKind::kPrintTime);
  // The document's own device settings are applied after the load, so that they stand over the
  // values just loaded.
  if (const DocumentInfoUni* document = GetDocumentInfo(); document != nullptr && !document->DeviceSettings().empty())
    Kzpf::ApplyDeviceSettingsList(manager_.get(), static_cast<DWORD>(document->DeviceSettings().size()),
                                  document->DeviceSettings().data());
  jobDataState_ = old->jobDataState_;
  carrierJob_ = old->carrierJob_;
  LeavePrivateDevmodeLock();
  return true;
}

// ---- EnablePDEV ----------------------------------------------------------------------------------------
COemPDEVUni* EnablePdevObject(COemUni2* plugin, PDEVOBJ pdevobj, PWSTR printerName, ULONG patterns,
                              HSURF* patternHandles, ULONG gdiInfoSize, GDIINFO* gdiInfo, ULONG devInfoSize,
                              DEVINFO* devInfo) {
  // Null comes back for a missing argument, a description that cannot be loaded or lack of memory.
  // If the settings or the renderer context fail, an object is still returned, but with a null
  // context.
  if (pdevobj == nullptr) return nullptr;
  Kzpf::CDeviceDescription_PlugIn_bin* description = nullptr;
  try {
    description = Kzpf::CDXDSingleton::GetInstance()->GetDeviceDescription(pdevobj->hPrinter);
  } catch (const std::exception& error) {
    // No print from a description that cannot be loaded: the host gives
    // the reason, which names the file.
    qvplat::engine::SetDeviceFailure(error.what());
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  } catch (...) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  auto* pdev = new (std::nothrow) COemPDEVUni(pdevobj->hPrinter, description);
  if (pdev == nullptr) return nullptr;
  // The copy has to exist before the manager is opened, because the settings parts below take its
  // address.
  pdev->SetPrivateDevmode(pdevobj->pOEMDM);

  // The manager over the device data block: the numbered device parameters
  // come from its field adapters, over the public and private DEVMODE.
  auto manager = std::unique_ptr<Kzpf::CDeviceModelMgr>(new (std::nothrow) Kzpf::CDeviceModelMgrDdm());
  if (manager) {
    Kzpf::SettingsParts parts;
    parts.printer = pdevobj->hPrinter;
    parts.description = description;
    parts.coreUni = plugin->CoreHelper();
    parts.publicDevmode = pdevobj->pPublicDM;
    parts.privateDevmode = pdev->GetPrivateDevmode();
    // The object gets the manager only once it has opened. Otherwise the local pointer destroys
    // it, the settings pointer below is null and no context is created.
    if (SUCCEEDED(Kzpf::OpenSettings(*manager, parts, Kzpf::SettingsKind::kPrintTime)))
      pdev->SetManager(std::move(manager));
  }
  Kzpf::IDeviceModelMgr* mgr = pdev->GetDeviceModelMgr();
  if (Kzpf::CLog::GetMask() & 0x40000) DumpSettings("<COemUni2::EnablePDEV> in", pdevobj->pPublicDM, mgr);

  // The changes to the settings from here on come before the context is created, since
  // InitRendererContext reads its parameters from them.
  ChooseMetafileSpooling(pdev, pdevobj->hPrinter);
  if (mgr != nullptr) {
    // The public DEVMODE's TrueType option, paper source, colour matching
    // and colour follow the settings; a rule that cannot run changes nothing.
    Kzpf::CModifyDevmode modify(mgr);
    modify.SyncTrueTypeOption("TTOption");
    modify.SyncPaperSource("DefaultSource");
    modify.SyncIcmMethod();
    modify.SyncColorModeFromOutputColor();
  }
  std::string value;
  // With this setting on, the output colour is remembered as it is now; ResetPdevObject puts it
  // back for as long as the document has started no page.
  if (Read(mgr, "ApplicationSpecifyDmColor", &value) && value == "On" && Read(mgr, "OutputColor", &value))
    pdev->SetSavedOutputColour(value);
  FindConfigFile(pdevobj->hPrinter);

  TraceIn("DrvEnablePDEV(%p, %u, %p)", static_cast<void*>(printerName), static_cast<unsigned>(patterns),
          static_cast<void*>(patternHandles));
  RendererContext* context = nullptr;
  if (mgr != nullptr)
    context = CreateRendererContext(pdevobj->pPublicDM, patterns, patternHandles, gdiInfoSize, gdiInfo, devInfoSize,
                                    devInfo, pdevobj->hEngine, pdevobj->hPrinter, pdev, printerName);
  TraceOut("DrvEnablePDEV RetValue = 0x%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(context)));
  TraceTime("DrvEnablePDEV");
  pdev->SetContext(context);
  if (Kzpf::CLog::GetMask() & 0x40000) DumpSettings("<COemUni2::EnablePDEV> out", pdevobj->pPublicDM, mgr);
  return pdev;
}

RendererContext* CreateRendererContext(DEVMODEW* /*publicDevmode*/, ULONG patterns, HSURF* patternHandles,
                                       ULONG gdiInfoSize, GDIINFO* gdiInfo, ULONG devInfoSize, DEVINFO* devInfo,
                                       HANDLE engine, HANDLE printer, COemPDEVUni* pdev, const WCHAR* printerName) {
  if (gdiInfo == nullptr || devInfo == nullptr || engine == nullptr || printer == nullptr) return nullptr;
  HANDLE heap = HeapCreate(0, 8192, 0);
  if (heap == nullptr) return nullptr;
  // The context lives in its own heap, so destroying the heap releases it together with the work
  // buffer. The zero fill matters as well: FreeRendererContext tests pointers for null and can
  // therefore end a context that is only half built.
  auto* context = static_cast<RendererContext*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(RendererContext)));
  if (context == nullptr) {
    HeapDestroy(heap);
    return nullptr;
  }
  context->engine = engine;
  context->heap = heap;
  context->printer = printer;
  context->pdev = pdev;
  // Each failing path after this gives the module back; after success DisablePdevObject does so.
  if (pdev != nullptr) pdev->TakeStringModule();
  if (Kzpf::IDeviceModelMgr* manager = pdev != nullptr ? pdev->GetDeviceModelMgr() : nullptr) {
    CCWPaperUtility paper(manager);
    // The mark is set only when the margins are switched on and could be read. It decides below
    // whether BuildGdiInfo receives margins or null.
    if (paper.IsSpecifyMarginsOn() && paper.GetPaperMargins(&context->paperMargins)) context->hasPaperMargins = 1;
  }
  Kzpf::PdevHasPreConfigOutputColor(printerName);
  {
    // The guard covers the loading of the device data alone and ends with this block, before the
    // fonts are loaded.
    DllLockGuard guard(0);
    context->deviceData = LoadDeviceData(printer);
    if (context->deviceData == nullptr) {
      FreeRendererContext(context);
      if (pdev != nullptr) pdev->GiveBackStringModule();
      return nullptr;
    }
    // Both parts point into the loaded device data and are not owned; they become invalid when
    // that is freed. SetupPageGeometry searches them, so they must be set before
    // InitRendererContext.
    context->definitionPart = &context->deviceData->primary;
    context->companionPart = &context->deviceData->companion;
  }
  LoadDeviceFonts(context);
  if (!InitRendererContext(context)) {
    FreeRendererContext(context);
    if (pdev != nullptr) pdev->GiveBackStringModule();
    return nullptr;
  }
  context->pageRecorder = nullptr;
  context->headerFooterTexts = nullptr;
  // Both structures must be filled for the context to count as made. If either fails, the finished
  // context is taken down again.
  if (BuildGdiInfo(context, context->hasPaperMargins ? &context->paperMargins : nullptr, gdiInfoSize, gdiInfo) &&
      BuildDevInfo(context, devInfoSize, devInfo)) {
    if (patternHandles != nullptr)
      for (ULONG i = 0; i < patterns; ++i) patternHandles[i] = nullptr;
    DumpParams(kDumpEnable, "<OUTPUT DEVMODE>", context);
    return context;
  }
  FreeRendererContext(context);
  if (pdev != nullptr) pdev->GiveBackStringModule();
  return nullptr;
}

// Needs the heap, printer, pdev and device data already in the context. On 0 it leaves what it has
// allocated in place, and the caller ends the context with FreeRendererContext.
int InitRendererContext(RendererContext* context) {
  context->flags = 0;
  context->startTag = kContextTag;
  context->endTag = kContextTag;
  GetColorKind(context, &context->colourKind);
  LoadJobParamCache(context, 1);
  context->workBuffer = static_cast<BYTE*>(HeapAlloc(context->heap, HEAP_ZERO_MEMORY, kWorkBufferSize));
  if (context->workBuffer == nullptr || context->deviceData == nullptr || !SetupPageGeometry(context)) return 0;
  context->copies = GetParamUShort(context, 0x000C);
  // The printer's own table is preferred, one built from the device data is second, and without
  // either the context fails. FreeRendererContext releases it as global memory, not with the heap.
  context->fontSubstTable = GetFontSubstTable(context->printer);
  if (context->fontSubstTable == nullptr) context->fontSubstTable = BuildFontSubstTable(context->deviceData);
  if (context->fontSubstTable == nullptr) return 0;
  // The resolution is scaled by the DEVMODE's percentage: 600 at 50 percent gives 300. Without the
  // scale bit the field is not read and 100 applies. The multiplication comes first, so 600 at 33
  // gives 198 and not 0.
  const uint32_t scale = (GetParamDmFields(context) & DM_SCALE) ? GetParamUShort(context, 0x000B) : 100;
  context->deviceResolution = static_cast<uint32_t>(GetParamUShort(context, 0x0014)) * scale / 100;
  context->directFax = GetDeviceModeCode(context) == 2 ? 1 : 0;
  return 1;
}

// Takes finished and half-built contexts as well as null. After the call the pointer is dead, so
// holders such as the per-PDEV object must clear theirs.
void FreeRendererContext(RendererContext* context) {
  if (context == nullptr) return;
  if (context->fontSubstTable != nullptr) GlobalFree(context->fontSubstTable);
  context->fontSubstTable = nullptr;
  ReleaseTextRoutes(context);
  if (context->deviceData != nullptr) FreeDeviceData(context->deviceData);
  context->deviceData = nullptr;
  context->definitionPart = nullptr;
  context->companionPart = nullptr;
  ReleasePaperResource(&context->outputPaper);
  ReleasePaperResource(&context->documentPaper);
  ResetDownloadedFonts(context);
  EndJobEscapes(context);
  // These blocks are global memory outside the context's heap and need their own release. After a
  // hand-over the old context's entries are zero, so the new context keeps the data.
  for (auto& part : context->trustMarkingData) {
    if (part.data != nullptr) GlobalFree(part.data);
    part = {0, nullptr};
  }
  // This must be last: the context itself is in this heap, and no field can be read once it is
  // gone.
  HeapDestroy(context->heap);
}

// ---- ResetPDEV -----------------------------------------------------------------------------------------
int CanTransferRendererContext(const RendererContext* oldContext, const RendererContext* newContext) {
  if (!IsValidContext(oldContext) || !IsValidContext(newContext)) return 0;
  // Without an open document there is no job state to carry, so the transfer is allowed.
  if (!(oldContext->flags & kFlagDocumentOpen)) return 1;
  // The new context would take the old job state: an aborted job, or a
  // logical page in the middle of its drawing, cannot continue there.
  if ((oldContext->jobState & kJobAborted) || (newContext->jobState & kJobAborted) ||
      (oldContext->jobState & kLogicalPageOpen))
    return 0;
  return 1;
}

// Moves an open document's state to the new context. Plain values are copied; where the new
// context becomes the owner, the pointer is also cleared in the old one, because both contexts are
// later ended on their own. Success without an open document moves just the saved page settings.
int TransferRendererContext(RendererContext* oldContext, RendererContext* newContext) {
  if (!IsValidContext(oldContext) || !IsValidContext(newContext)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!CanTransferRendererContext(oldContext, newContext)) return 0;
  RendererContext& o = *oldContext;
  RendererContext& n = *newContext;
  if (o.flags & kFlagDocumentOpen) {
    n.downloadedFonts = o.downloadedFonts;
    // The old list is emptied so that ending the old context does not reset fonts the job still
    // uses.
    o.downloadedFonts = DownloadedFonts{};
    n.graphicsStateCache = o.graphicsStateCache;
    n.textAttributes = o.textAttributes;
    n.formOverlay = o.formOverlay;
    n.jobId = o.jobId;
    n.jobSettings = o.jobSettings;
    n.layout = o.layout;
    n.jobState = o.jobState;
    n.pageMode = o.pageMode;
    std::memcpy(n.pageModeCompanion, o.pageModeCompanion, sizeof(n.pageModeCompanion));
    n.pageColourCode = o.pageColourCode;
    std::memcpy(n.pageColourList, o.pageColourList, sizeof(n.pageColourList));
    n.pageColourState = o.pageColourState;
    n.counters = o.counters;
    n.stampMode = o.stampMode;
    n.startTick = o.startTick;
    n.headerMode = o.headerMode;
    n.pageTurn = o.pageTurn;
    n.userSizeMark = o.userSizeMark;
    std::memcpy(n.pageStoreValues, o.pageStoreValues, sizeof(n.pageStoreValues));
    n.rotationCode = o.rotationCode;
    n.startPageCallMode = o.startPageCallMode;
    n.placementFlag = o.placementFlag;
    n.bookletHalfMark = o.bookletHalfMark;
    n.manualDuplexPageTotal = o.manualDuplexPageTotal;
    n.replayOrderState = o.replayOrderState;
    n.firstPagePaper = o.firstPagePaper;
    n.channel = o.channel;
    o.channel = nullptr;
    n.outputPrinter = o.outputPrinter;
    n.currentMediaSource = o.currentMediaSource;
    n.directFax = o.directFax;
    n.escapeStatus = o.escapeStatus;
    std::memcpy(n.jobOwnerInfo, o.jobOwnerInfo, sizeof(n.jobOwnerInfo));
    n.headerFooterTexts = o.headerFooterTexts;
    o.headerFooterTexts = nullptr;
    std::memcpy(n.trustMarkingData, o.trustMarkingData, sizeof(n.trustMarkingData));
    // Clearing the old entries is needed because FreeRendererContext frees each block that is
    // still set; left in both contexts, the data would be freed twice.
    std::memset(o.trustMarkingData, 0, sizeof(o.trustMarkingData));
    std::memcpy(n.jobTrustValues, o.jobTrustValues, sizeof(n.jobTrustValues));
    n.jobTrustValuesGiven = o.jobTrustValuesGiven;
    n.trustMarkingTempFile = o.trustMarkingTempFile;
    o.trustMarkingTempFile = nullptr;
    n.colourStateRecord = o.colourStateRecord;
    n.jobAttrTable = o.jobAttrTable;
    n.pageRecorder = o.pageRecorder;
    // The recorder points back to its context in two places. Both must follow, or they would point
    // into the old heap after it is destroyed.
    if (n.pageRecorder != nullptr) {
      n.pageRecorder->owner = newContext;
      n.pageRecorder->holder.context = newContext;
    }
    n.imageQueue = o.imageQueue;
    n.colourRecord = o.colourRecord;
    n.jobColourState = o.jobColourState;
    n.imageOutput = o.imageOutput;
    n.jpegState = o.jpegState;
    n.imageRotation = o.imageRotation;
    // With these cleared, the new context is the sole holder of the job's tables, recorder, queue
    // and image state. A new pointer field that is handed over needs the same pair of lines.
    o.jobAttrTable = nullptr;
    o.pageRecorder = nullptr;
    o.imageQueue = nullptr;
    o.colourRecord = nullptr;
    o.jobColourState = nullptr;
    o.imageOutput = nullptr;
    o.jpegState = nullptr;
    o.imageRotation = nullptr;
    // The job keeps the sheet it feeds, unless the new DEVMODE made the new
    // context's output paper from its own document paper: that sheet is the
    // one a device context made with the DEVMODE would feed.
    if ((n.jobState & (kJobStarted | kJobBegun)) == (kJobStarted | kJobBegun) && !o.jobSettings.paperChangeDetection &&
        !n.outputPaper.fromDocument) {
      // The new context's own record is released before it is overwritten, and the old pointer is
      // cleared after the copy, so the record has one owner.
      ReleasePaperResource(&n.outputPaper);
      n.outputPaper = o.outputPaper;
      o.outputPaper.resource = nullptr;
    }
    n.flags |= kFlagHandedOverNew | (o.flags & (kFlagDocumentOpen | kFlagOutputBegun));
    // DisablePdevObject reads this mark and then does not end the job output, which now goes on in
    // the new context.
    o.flags |= kFlagHandedOverOld;
    n.jobState |= kGeometryStale;
    // The colour kind found when the new context was set up gives way to the one the document was
    // started with.
    n.colourKind = o.colourKind;
  }
  n.savedPageSettings = o.savedPageSettings;
  DumpParams(kDumpReset, "<OLD DEVMODE>", oldContext);
  DumpParams(kDumpReset, "<NEW DEVMODE>", newContext);
  return 1;
}

// The contexts are moved before the objects: if the renderer refuses the transfer, the document
// information stays with the old object. With either object missing there is nothing to hand over,
// which counts as success.
HRESULT ResetPdevObject(PDEVOBJ oldPdev, PDEVOBJ newPdev) {
  auto* oldObject = oldPdev != nullptr ? static_cast<COemPDEVUni*>(oldPdev->pdevOEM) : nullptr;
  auto* newObject = newPdev != nullptr ? static_cast<COemPDEVUni*>(newPdev->pdevOEM) : nullptr;
  if (oldObject == nullptr || newObject == nullptr) return S_OK;
  DEVMODEW* oldDm = oldPdev->pPublicDM;
  DEVMODEW* newDm = newPdev->pPublicDM;
  // Both DEVMODEs must say they reach past the two fields copied.
  constexpr size_t kReach = offsetof(DEVMODEW, dmICMMethod) + sizeof(DWORD);
  if (oldDm != nullptr && newDm != nullptr && oldDm->dmSize >= kReach && newDm->dmSize >= kReach) {
    newDm->dmTTOption = oldDm->dmTTOption;
    newDm->dmICMMethod = oldDm->dmICMMethod;
  }
  TraceIn("DrvResetPDEV(%p, %p)", static_cast<void*>(oldPdev), static_cast<void*>(newPdev));
  const int moved = TransferRendererContext(oldObject->Context(), newObject->Context());
  TraceOut("DrvResetPDEV RetValue = %d", moved);
  TraceTime("DrvResetPDEV");
  if (!moved) return E_FAIL;
  if (!newObject->TakeOverFrom(oldObject)) return E_FAIL;
  // The parameter cache was filled when the new context was made. TakeOverFrom may have reloaded
  // the settings since, so it is loaded again.
  if (RendererContext* context = newObject->Context()) LoadJobParamCache(context, 0);
  DocumentInfoUni* document = newObject->GetDocumentInfo();
  // The colour remembered at EnablePDEV is restored only while no page has started; after that the
  // setting is left alone.
  if (document != nullptr && !document->PageStarted() && !newObject->SavedOutputColour().empty() &&
      newObject->Manager() != nullptr)
    newObject->Manager()->SetValue(std::string("OutputColor"), newObject->SavedOutputColour());
  return S_OK;
}

// ---- DisablePDEV ---------------------------------------------------------------------------------------
HRESULT DisablePdevObject(PDEVOBJ pdevobj) {
  auto* pdev = pdevobj != nullptr ? static_cast<COemPDEVUni*>(pdevobj->pdevOEM) : nullptr;
  if (pdev == nullptr) return S_OK;
  TraceIn("DrvDisablePDEV(%p)", static_cast<void*>(pdevobj));
  RendererContext* context = pdev->Context();
  if (IsValidContext(context)) {
    // A context that was handed over no longer runs the job. Ending the output here would end the
    // document that continues in its successor.
    if (!(context->flags & kFlagHandedOverOld)) EndJobOutput(context);
    // The palette is deleted while the context can still be read, since the next call destroys the
    // memory that holds its handle.
    if (context->defaultPalette != nullptr) EngDeletePalette(context->defaultPalette);
    FreeRendererContext(context);
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
  }
  TraceOut("DrvDisablePDEV RetValue = %d", 1);
  TraceTime("DrvDisablePDEV");
  pdev->SetContext(nullptr);
  pdev->GiveBackStringModule();
  // The host's pointer is cleared before the object is deleted, so a later ContextOf or
  // PdevOfSurface finds null and not freed memory.
  pdevobj->pdevOEM = nullptr;
  delete pdev;
  return S_OK;
}

// ---- Finding the context -----------------------------------------------------------------------------
RendererContext* ContextOf(PDEVOBJ pdevobj) {
  // A missing PDEV, a missing object and an invalid context end alike: null, with the last error
  // set to invalid parameter. Callers need only test the result.
  auto* pdev = pdevobj != nullptr ? static_cast<COemPDEVUni*>(pdevobj->pdevOEM) : nullptr;
  RendererContext* context = pdev != nullptr ? pdev->Context() : nullptr;
  if (!IsValidContext(context)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return context;
}

// The surface's device handle is the PDEVOBJ itself. Null comes back without setting the last
// error, unlike ContextOfSurface, and the object's context is not checked.
COemPDEVUni* PdevOfSurface(SURFOBJ* surface) {
  if (surface == nullptr || surface->dhpdev == nullptr) return nullptr;
  auto* pdevobj = reinterpret_cast<PDEVOBJ>(surface->dhpdev);
  return static_cast<COemPDEVUni*>(pdevobj->pdevOEM);
}

// Checks the surface itself and leaves the check of the object and its context to ContextOf, so
// both report a failure the same way.
RendererContext* ContextOfSurface(SURFOBJ* surface) {
  if (surface == nullptr || surface->dhpdev == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return ContextOf(reinterpret_cast<PDEVOBJ>(surface->dhpdev));
}

}  // namespace kzr
