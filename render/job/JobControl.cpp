#include "JobControl.h"

#include <cstring>
#include <string>
#include <vector>

#include "DeviceParams.h"
#include "DllLocks.h"
#include "JobAttrTable.h"
#include "JobFrame.h"
#include "JobServices.h"
#include "PageState.h"
#include "SpoolOutput.h"
#include "PdevJob.h"
#include "PclXl.h"
#include "RendererContext.h"
#include "Support.h"
#include "TraceLog.h"

namespace kzr {
namespace {

constexpr uint16_t kParamCompression = 0x014A;
constexpr uint16_t kParamFaxFile = 0x0177;

// Module-wide values of the output bookkeeping (lock 3) and the key of the
// temporary-file register (lock 2).
uint32_t g_outputSequence = 0;
uint32_t g_outputState = 3;
std::u16string g_registerKey;

bool Has(const RendererContext* c, uint32_t bits) { return (c->jobState & bits) == bits; }
bool Aborted(const RendererContext* c) { return (c->jobState & kJobAborted) != 0; }
bool Started(const RendererContext* c) { return (c->jobState & kJobStarted) != 0; }

// Sends the stream kept in the trust-marking file to the printer.
int SendTrustMarkingFile(RendererContext* context) {
  if (context->trustMarkingTempFile == nullptr) return -1;
  HANDLE file = CreateFileW(context->trustMarkingTempFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  std::vector<uint8_t> buffer(64 * 1024);
  int result = 0;
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
      result = -1;
      break;
    }
    if (read == 0) break;
    if (PxlWriteBlock(context->channel, read, buffer.data()) != read) {
      result = -1;
      break;
    }
  }
  CloseHandle(file);
  return result;
}

// The end of a recording session: the header held back, the stored pages
// and the job end, into the trust-marking file first when the job has one.
int FinishRecordedJob(RendererContext* context) {
  const JobSettings& s = context->jobSettings;
  if (s.formCreation) return WriteFormFile(context);
  int result = 0;
  if (s.trustMarking) {
    auto* name = static_cast<WCHAR*>(GlobalAlloc(GPTR, MAX_PATH * sizeof(WCHAR)));
    if (name == nullptr || !MakeTempFileName(name)) {
      if (name) GlobalFree(name);
      return -1;
    }
    context->trustMarkingTempFile = name;
    if (ChannelOpenFile(context->channel, name) != 0) return -1;
  }
  if (s.headerAtEnd || s.manualDuplex) result |= BeginJob(context);
  if (context->replayOrderState & 0x100) result |= BeginJob(context);
  if (s.storePages) result |= ReplayStore(context);
  else if (s.bookletMode) result |= FlushBookletStore(context);
  // Pages recorded for automatic colour were replayed side by side already.
  result |= EndJob(context);
  if (s.trustMarking) {
    result |= ChannelCloseFile(context->channel);
    // The stream went to the file; the job still has to reach the printer.
    result |= SendTrustMarkingFile(context);
  }
  return result;
}

}  // namespace

int StartJobOutput(RendererContext* context, HANDLE printer) {
  if (context == nullptr) return -1;
  context->jobSettings = JobSettings{};
  const uint32_t version = StreamVersion(context);
  int result = EvaluateJobSettings(context, version, &context->pageSettings, context->workBuffer);
  context->layout = PageLayoutSettings{};
  context->counters = PageCounters{};
  if (result != 0) return -1;
  context->jobState = 0;
  context->pageMode = 0;
  std::memset(context->pageModeCompanion, 0, sizeof(context->pageModeCompanion));
  context->outputPrinter = printer;
  {
    DllLockGuard guard(3);
    g_outputSequence = 0;
    g_outputState = 3;
  }
  if (context->channel != nullptr) ChannelDestroy(context->channel);
  context->channel = ChannelCreate(Kzpf::GetStringResourceModule());
  if (context->channel == nullptr) return -1;
  result |= PageStoreReset(context);
  result |= PageStoreReset(context);
  return result != 0 ? -1 : 0;
}

int StartJob(RendererContext* context, const WCHAR* documentName) {
  if (context == nullptr) return -1;
  int result = 0;
  context->jobState &= ~kJobAborted;
  if (context->pageRecorder != nullptr) DestroyPageRecorder(context->pageRecorder);
  context->pageRecorder = CreatePageRecorder(context);
  if (context->pageRecorder == nullptr) result = -1;
  result |= CreateColourState(context);
  const uint64_t compression = GetParamChecked(context, kParamCompression, 3, 2);
  result |= CreateImageOutputState(context, compression == kParamError ? 0 : static_cast<int>(compression));
  const std::u16string key = GetUserStoreKeyPath(context);
  if (!key.empty()) {
    DllLockGuard guard(2);
    g_registerKey = key;
  }
  WriteTraceComment(context, nullptr, kTraceTakeStart);
  context->jobState = kJobStarted;
  context->pageMode = 0;
  std::memset(context->pageModeCompanion, 0, sizeof(context->pageModeCompanion));
  context->counters.logicalCountValid = 1;
  std::memset(context->jobSettings.documentName, 0, sizeof(context->jobSettings.documentName));
  if (documentName != nullptr) {
    size_t n = 0;
    while (n < 260 && documentName[n] != 0) ++n;
    std::memcpy(context->jobSettings.documentName, documentName, n * sizeof(WCHAR));
  }
  result |= JobAttrTableStart(context);
  result |= InitOutputChannel(context, context->outputPrinter, context->jobSettings.documentName);
  return result != 0 ? -1 : 0;
}

int BeginPage(RendererContext* context) {
  if (context == nullptr || Aborted(context) || !Started(context) ||
      (context->pageMode & (kPageModeRecordedPage | kPageModeRecording)) ==
          (kPageModeRecordedPage | kPageModeRecording))
    return -1;
  context->jobState |= kJobBegun;
  int result = PrepareJobStart(context, &context->pageSettings, context->workBuffer);
  context->savedPageSettings = context->pageSettings;
  if (result == 0) {
    ResetPageGraphics(context, 1);
    JobSettings& s = context->jobSettings;
    if (s.formCreation) {
      s.storePages = 1;
    } else {
      if (!s.headerAtEnd && !s.manualDuplex) result |= BeginJob(context);
      if (result == 0 && s.insertBlankFirst && !s.storePages) {
        result |= WriteBlankPage(context, s.firstSheetSource);
        result |= InsertBlankSide(context, s.firstSheetSource, 2);
      }
    }
  }
  if (result != 0) {
    AbortJob(context);
    return -1;
  }
  return 0;
}

int EnsurePageBegun(RendererContext* context) {
  if (context == nullptr || Aborted(context) || context->pageRecorder == nullptr || !Started(context) ||
      Has(context, kLogicalPageOpen))
    return -1;
  if (!(context->flags & kFlagParamCacheLoaded)) LoadJobParamCache(context, 1);
  if (!Has(context, kJobBegun)) {
    if (BeginPage(context) != 0 || Aborted(context)) return -1;
  }
  int result = PrepareSheet(context);
  if (result == 0 && !Has(context, kSideOpen)) result |= StartPhysicalPage(context);
  if (result == 0) result |= StartLogicalPage(context);
  if (result != 0) {
    AbortJob(context);
    return -1;
  }
  return 0;
}

int BeginDrawing(RendererContext* context) {
  if (context == nullptr) return -1;
  if (Aborted(context) || !Started(context)) {
    context->flags |= kFlagJobFailed;
    return -1;
  }
  context->jobState |= kDrawingBegun;
  if (IsStampActive(context)) return 0;
  int result = 0;
  if (!Has(context, kLogicalPageOpen) && EnsurePageBegun(context) != 0) result = -1;
  if (result == 0 && !Has(context, kJobStarted | kJobBegun | kSideOpen | kLogicalPageOpen)) result = -1;
  // A recorded page needs no placement here: its placements are tagged
  // records of the store, which the replay writes before the drawing.
  if (result != 0) context->flags |= kFlagJobFailed;
  return result;
}

int FinishJob(RendererContext* context) {
  if (context == nullptr || Aborted(context) || !Started(context)) return -1;
  int result = 0;
  if (Has(context, kLogicalPageOpen)) {
    WriteTraceComment(context, u"EndJob without EndPage", kTraceElapsed);
    result |= EndLogicalPage(context);
    if (Has(context, kLogicalPageOpen)) return -1;
  }
  if (Has(context, kSideOpen)) {
    WriteTraceComment(context, u"EndJob with left Nup", kTraceElapsed);
    result |= EndPhysicalPage(context);
    if (Has(context, kSideOpen)) return -1;
  }
  if (NeedsBlankBack(context, 1)) result |= SkipBackFace(context, 1);
  ++context->counters.sheetCounter;
  if (context->counters.sideCounter > 0) {
    const JobSettings& s = context->jobSettings;
    if (context->pageMode & kPageModeRecording) {
      result |= FinishRecordedJob(context);
      if (context->pageMode & kPageModeRecording) result |= DiscardPageStore(context);
    } else {
      if (s.trailingSheet) {
        ResetPageGraphics(context, 0);
        if (s.trailingSource == context->currentMediaSource) result |= InsertBlankSide(context, s.trailingSource, 2);
        result |= WriteBlankPage(context, s.trailingSource);
      }
      result |= EndJob(context);
    }
    if (context->directFax) {
      uint64_t text = GetParamChecked(context, kParamFaxFile, kParamText, 8);
      const WCHAR* name = text == kParamError ? nullptr : reinterpret_cast<const WCHAR*>(text);
      if (name != nullptr && name[0] != 0 && !DeleteFileW(name)) result |= -1;
    }
  }
  if (ChannelClose(context->channel) != 0) result |= -1;
  if (ReleaseJobResources(context) != 0) result |= -1;
  context->escapeStatus.pending = 0;
  context->jobState &= ~(kJobStarted | kJobBegun);
  if (result != 0) LogWrite("FinishJob: the job did not end as drawn");
  return result;
}

int AbortJob(RendererContext* context) {
  if (context == nullptr || Aborted(context) || !Started(context)) return -1;
  context->jobState |= kJobAborted;
  // What the channel still holds is not sent, and the spooler drops what it
  // has taken: the printer gets no half job, and the application's end of
  // the document finds the job gone.
  OutputChannel* channel = context->channel;
  HANDLE printer = channel != nullptr ? channel->printer : nullptr;
  if (channel != nullptr) channel->buffered = 0;
  ChannelClose(channel);
  AbortSpool(printer);
  const int released = ReleaseJobResources(context);
  context->jobState &= ~(kJobStarted | kJobBegun);
  return released;
}

int EndJobOutput(RendererContext* context) {
  if (context == nullptr) return -1;
  context->outputPrinter = nullptr;
  context->jobState = 0;
  context->pageMode = 0;
  std::memset(context->pageModeCompanion, 0, sizeof(context->pageModeCompanion));
  if (context->channel != nullptr) {
    if (context->channel->printer != nullptr) ChannelClose(context->channel);
    ChannelDestroy(context->channel);
    context->channel = nullptr;
  }
  ReleaseJobResources(context);
  return 0;
}

}  // namespace kzr
