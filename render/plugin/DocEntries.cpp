// The document and page entry points, and the escape entry point.
#include <cstring>

#include "DebugLog.h"
#include "SettingsDump.h"
#include "DeviceModelMgr.h"
#include "DeviceParams.h"
#include "Escape.h"
#include "JobData.h"
#include "JobControl.h"
#include "JobServices.h"
#include "PageState.h"
#include "Plugin.h"
#include "SpoolOutput.h"
#include "Support.h"
#include "TraceLog.h"

namespace kzr {
namespace {

// The devmodes are written only when the device has a settings manager; otherwise the log gets the
// heading alone.
void DumpHeading(const char* heading, COemPDEVUni* pdev, bool settings) {
  Kzpf::CLog log;
  log << heading << "\n";
  if (pdev != nullptr && pdev->Manager() != nullptr) {
    log.DumpPublicDevmode(pdev->Manager()->GetPublicDevmode());
    if (settings) Kzpf::DumpPrivateDevmode(log, pdev->Manager());
  }
}

// Hands the result back unchanged, so an entry point can trace and return in one statement.
BOOL Finish(const char* name, BOOL result) {
  TraceOut("%s RetValue = %d", name, result);
  TraceTime(name);
  return result;
}

}  // namespace

BOOL WINAPI DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId) {
  COemPDEVUni* pdev = PdevOfSurface(pso);
  if (Kzpf::CLog::GetMask() & 0x100000) DumpHeading("<UNI::OEMStartDoc> in", pdev, true);
  RendererContext* probe = pdev != nullptr ? pdev->Context() : nullptr;
  if (pdev != nullptr && pdev->Manager() != nullptr) {
    // The job's settings, loaded for printing and with what the printer's
    // rules require when a job starts (the printer's bin and collation).
    pdev->Manager()->ResolveForPrinting();
    // The cache is filled after ResolveForPrinting has run, so it is loaded from settings already
    // resolved for this job. DrvEndDoc clears the loaded flag again.
    if (IsValidContext(probe)) LoadJobParamCache(probe, 1);
  }
  // A job id of 0 skips the whole document record: no new document, no carrier decision and no job
  // data.
  if (pdev != nullptr && dwJobId != 0) {
    pdev->NewDocument(dwJobId);
    // Only a value of 1 makes a carrier job; a failed lookup leaves it an ordinary one. For a
    // carrier job the page entry points return TRUE without doing anything, and DrvEndDoc adds the
    // abort flag.
    int carrier = 0;
    if (pdev->Manager() != nullptr && SUCCEEDED(pdev->Manager()->GetValue(std::string("DocEventCreateJobType"), carrier)))
      pdev->SetCarrierJob(carrier == 1);
    else
      pdev->SetCarrierJob(false);
    Kzpf::JobAttributeTable* table = pdev->GetDocumentInfo()->JobAttributes();
    if (Kzpf::JobAttributeTable::TypeOf(Kzpf::kJobAttrJobId) == Kzpf::kJobAttrTypeLong)
      Kzpf::JobAttributeTableSetLong(table, Kzpf::kJobAttrJobId, dwJobId);
    // The job data of the UI plug-in arrives by escape before StartDoc (1
    // becomes 2); without it the job has none (3).
    const bool announced = pdev->JobDataState() == 1;
    // The old state has to be read before this call overwrites it, since it also decides below
    // whether the job-information file is consulted.
    pdev->SetJobDataState(announced ? 2 : 3);
    // Without the escapes, the job data waits in the job-information file.
    if (!announced && !pdev->IsCarrierJob()) ReadJobData(pdev, pdev->GetPrinterHandle(), dwJobId);
  }
  TraceIn("DrvStartDoc(%p, %lu)", static_cast<void*>(pwszDocName), static_cast<unsigned long>(dwJobId));
  RendererContext* context = ContextOfSurface(pso);
  if (context == nullptr) return Finish("DrvStartDoc", FALSE);
  DumpParams(kDumpStartDoc, "<INPUT  DEVMODE>", context);
  context->flags |= kFlagDocumentOpen;
  SetTempFileBasePath(GetUserStoreKeyPath(context));
  // An id of 0 leaves the context's earlier job id in place.
  if (dwJobId != 0) context->jobId = dwJobId;
  BOOL result = TRUE;
  // With kFlagHandedOverNew set, neither output nor job is started again, and an earlier failure
  // stays recorded. The next page start or document end clears the flag.
  if (!(context->flags & kFlagHandedOverNew)) {
    // A new job starts clean: the failure of an earlier document of this
    // device context does not refuse it.
    context->flags &= ~kFlagJobFailed;
    TakeTrustMarkingData(pdev, context);
    TakeFaxCover(pdev, context);
    const int output = StartJobOutput(context, context->printer);
    // The job is started only on output that opened; otherwise -1 stands in, so one test below
    // covers both failures.
    const int job = output == 0 ? StartJob(context, pwszDocName) : -1;
    context->flags &= ~(kFlagOutputBegun | kFlagPageOpen);
    if (output != 0 || job != 0) {
      // From here DrvStartPage refuses each page and DrvEndDoc reports failure unless the end is
      // an abort.
      context->flags |= kFlagJobFailed;
      result = FALSE;
    }
  }
  Finish("DrvStartDoc", result);
  if (Kzpf::CLog::GetMask() & 0x100000) DumpHeading("<UNI::OEMStartDoc> out", pdev, true);
  return result;
}

BOOL WINAPI DrvEndDoc(SURFOBJ* pso, FLONG fl) {
  COemPDEVUni* pdev = PdevOfSurface(pso);
  FLONG flags = fl;
  if (pdev != nullptr && pdev->IsCarrierJob()) flags |= ED_ABORTDOC;
  TraceIn("DrvEndDoc(%lu)", static_cast<unsigned long>(flags));
  RendererContext* context = ContextOfSurface(pso);
  if (context == nullptr) return Finish("DrvEndDoc", FALSE);
  ReleaseDownloadedFonts(context);
  context->pendingFaxCover = nullptr;  // the document's job data go with it
  // A job that failed on the way, or whose end failed, did not print as the
  // application drew it: the application learns it here.
  bool failed = (context->flags & kFlagJobFailed) != 0 || (context->jobState & kJobAborted) != 0;
  if (flags == ED_ABORTDOC) {
    AbortJob(context);
    failed = false;  // asked for
  } else if (context->flags & kFlagOutputBegun) {
    // A document whose pages never set kFlagOutputBegun has nothing to finish and goes straight to
    // closing the output.
    if (FinishJob(context) != 0) failed = true;
  }
  // The output is closed after an abort as well, and a failure here makes even a requested abort
  // return FALSE.
  if (EndJobOutput(context) != 0) failed = true;
  EndJobEscapes(context);
  // kFlagJobFailed is left set on purpose of the next start, where DrvStartDoc clears it for a new
  // job.
  context->flags &= ~(kFlagDocumentOpen | kFlagParamCacheLoaded | kFlagOutputBegun | kFlagHandedOverNew);
  const BOOL result = failed ? FALSE : TRUE;
  Finish("DrvEndDoc", result);
  if (pdev != nullptr) pdev->EndDocument();
  return result;
}

BOOL WINAPI DrvStartPage(SURFOBJ* pso) {
  COemPDEVUni* pdev = PdevOfSurface(pso);
  const DWORD mask = Kzpf::CLog::GetMask();
  if (mask & 0x200000) DumpHeading("<UNI::OEMStartPage>\tin", pdev, (mask & 0x4) != 0);
  if (pdev != nullptr && pdev->IsCarrierJob()) return TRUE;
  if (pdev != nullptr && pdev->GetDocumentInfo() != nullptr) pdev->GetDocumentInfo()->SetPageStarted();
  TraceIn("DrvStartPage(%p)", static_cast<void*>(pso));
  RendererContext* context = ContextOfSurface(pso);
  if (context == nullptr) return Finish("DrvStartPage", FALSE);
  DumpParams(kDumpStartPage, "<INPUT  DEVMODE>", context);
  // A failed job takes no more pages, so nothing is drawn into output that did not start properly.
  if (context->flags & kFlagJobFailed) return Finish("DrvStartPage", FALSE);
  // A repeated start while the page is open changes nothing, so the clip state of a page in
  // progress survives.
  if (!(context->flags & kFlagPageOpen)) {
    // Both bits must be set to skip this step; a job that is started but not begun still has its
    // downloaded fonts reset.
    if ((context->jobState & (kJobStarted | kJobBegun)) != (kJobStarted | kJobBegun)) {
      ResetDownloadedFonts(context);
      context->flags |= kFlagOutputBegun;
    }
    context->clip.kind = 3;
    context->clip.rect = RECTL{};
    // The old path belongs to the context's heap. Its pointer is cleared after the free so that
    // the next page does not free it twice.
    if (context->clip.path != nullptr) HeapFree(context->heap, 0, context->clip.path);
    context->clip.path = nullptr;
    context->clip.pathBytes = 0;
    context->clip.pathSegments = 0;
    context->clip.counters[0] = context->clip.counters[1] = 0;
    context->flags |= kFlagPageOpen;
    context->flags &= ~kFlagHandedOverNew;
  }
  return Finish("DrvStartPage", TRUE);
}

BOOL WINAPI DrvSendPage(SURFOBJ* pso) {
  COemPDEVUni* pdev = PdevOfSurface(pso);
  if (pdev != nullptr && pdev->IsCarrierJob()) return TRUE;
  TraceIn("DrvSendPage(%p)", static_cast<void*>(pso));
  RendererContext* context = ContextOfSurface(pso);
  if (context == nullptr) return Finish("DrvSendPage", FALSE);
  const bool aborted = (context->jobState & kJobAborted) != 0;
  // Pending images are flushed only for a job that has begun and is not aborted; with nothing to
  // flush the result starts as TRUE.
  BOOL result = aborted || !(context->jobState & kJobBegun) || FlushPendingImages(context, 1) == 0 ? TRUE : FALSE;
  ReleaseDownloadedFonts(context);
  if (!aborted && context->pageRecorder != nullptr && (context->jobState & kJobStarted)) {
    // A page that cannot be ended aborts the whole job, while a failed image flush alone only
    // makes this call return FALSE and the page is still ended.
    if (EndLogicalPage(context) != 0) {
      AbortJob(context);
      result = FALSE;
    }
  }
  // Cleared on failure too, so that the next DrvStartPage sets up a fresh page.
  context->flags &= ~kFlagPageOpen;
  return Finish("DrvSendPage", result);
}

ULONG WINAPI DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  // The job-data escapes of the UI plug-in first.
  const ULONG handled = JobDataEscape(pso, iEsc, cjIn, pvIn, cjOut, pvOut);
  // Zero means the job-data escapes did not take the call, and only then does the renderer see it.
  // A handled escape returns without a trace.
  if (handled != 0) return handled;
  TraceIn("DrvEscape");
  const ULONG result = RendererEscape(pso, iEsc, cjIn, pvIn, cjOut, pvOut);
  TraceOut("DrvEscape RetValue = %ld", static_cast<long>(static_cast<LONG>(result)));
  TraceTime("DrvEscape");
  return result;
}

}  // namespace kzr
