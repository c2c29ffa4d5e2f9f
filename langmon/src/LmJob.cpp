// A job on a port of this monitor: StartDocPort, WritePort for each piece
// of job data, EndDocPort, and ReadPort. A job of the suite's printer on a
// bidirectional port gets the monitor's PJL job header before its data and
// its end-of-job after it, a name by which the printer's replies are
// matched to it, and its end is reported to the spooler; any other job
// passes to the port monitor below unchanged.
#include <cstring>

#include "LangMon.h"

namespace qvlm {

namespace {

size_t Units(const char16_t* s) { return s ? WideLength(s) + 1 : 0; }

void ReadMyPortMode(PortContext* port) {
  HKEY key = nullptr;
  DWORD value = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quorvel\\Status Monitor\\Printers", 0, KEY_READ, &key) ==
      ERROR_SUCCESS) {
    DWORD type = 0, size = 4;
    if (RegQueryValueExW(key, u"MyPortMode", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
      value = 0;
    RegCloseKey(key);
  }
  if (value)
    port->myPortMode = value;
  else if (port->myPortMode == 0)
    port->myPortMode = 1;
}

void ResetJobFacts(PortContext* port) {
  port->dataLanguage = 0;
  port->trailerJobName[0] = '\0';
  port->headerScanDone = 0;
  port->dataStartsWithUel = 0;
  port->postScriptData = 0;
  port->trailerDone = 0;
  port->dataWritten = 0;
  port->usbResumePending = 0;
  port->usbResumeByte = 0;
  port->usbResumeLength = 0;
  port->jobControlRepeat = 0;
  port->psTrailerPrefix = 0;
  port->deviceIdSkipped = 0;
  port->jobEndSeen = 0;
  port->pendingDropped = 0;
  port->connectionLost = 0;
}

// The job's status in the spooler through the job's printer.
void CheckDeleting(PortContext* port) {
  DWORD status = 0;
  if (QueryJobStatus(port, port->currentPrinter, port->jobId, &status) && (status & JOB_STATUS_DELETING))
    SetState(port, kJobDeleting);
}

}  // namespace

// ---- Document information and the job queue ------------------------------------------------
BYTE* CopyDocInfo(DWORD level, const BYTE* info) {
  if (!info || (level != 1 && level != 2)) return nullptr;
  const auto* d = reinterpret_cast<const DOC_INFO_2W*>(info);  // level 1 is its first three members
  size_t a = Units(d->pDocName), b = Units(d->pOutputFile), c = Units(d->pDatatype);
  BYTE* copy = static_cast<BYTE*>(LmAlloc(sizeof(DOC_INFO_2W) + (a + b + c) * 2));
  if (!copy) return nullptr;
  auto* out = reinterpret_cast<DOC_INFO_2W*>(copy);
  auto* strings = reinterpret_cast<char16_t*>(copy + sizeof(DOC_INFO_2W));
  auto put = [&](const char16_t* s, size_t n) -> LPWSTR {
    if (!s) return nullptr;
    std::memcpy(strings, s, n * 2);
    LPWSTR at = strings;
    strings += n;
    return at;
  };
  out->pDocName = put(d->pDocName, a);
  out->pOutputFile = put(d->pOutputFile, b);
  out->pDatatype = put(d->pDatatype, c);
  if (level == 2) {
    out->dwMode = d->dwMode;
    out->JobId = d->JobId;
  }
  return copy;
}

void FreeDocInfo(BYTE* info, DWORD) { LmFree(info); }

JobQueueEntry* AddQueueEntry(uint32_t jobId, PortContext* port) {
  auto* e = static_cast<JobQueueEntry*>(LmAlloc(sizeof(JobQueueEntry)));
  if (!e) return nullptr;
  e->jobId = jobId;
  e->printer = port->currentPrinter;
  PortLock guard(port);
  if (port->jobQueueTail)
    port->jobQueueTail->next = e;
  else
    port->jobQueueHead = e;
  port->jobQueueTail = e;
  return e;
}

void SetQueueEntryName(const char* name, int which, PortContext* port) {
  PortLock guard(port);
  JobQueueEntry* e = port->jobQueueTail;
  if (!e)
    for (e = port->jobQueueHead; e && e->next; e = e->next) {
    }
  if (!e) return;
  CopyBounded(which == 1 ? e->startName : e->endName, kJobNameSize, name);
}

JobQueueEntry* FindQueueEntryByName(const char* name, int which, PortContext* port) {
  for (JobQueueEntry* e = port->jobQueueHead; e; e = e->next)
    if (std::strcmp(which == 1 ? e->startName : e->endName, name) == 0) return e;
  return nullptr;
}

void DropQueueEntries(uint32_t jobId, PortContext* port) {
  PortLock guard(port);
  JobQueueEntry* previous = nullptr;
  for (JobQueueEntry* e = port->jobQueueHead; e;) {
    JobQueueEntry* next = e->next;
    if (e->jobId == jobId) {
      (previous ? previous->next : port->jobQueueHead) = next;
      if (port->jobQueueTail == e) port->jobQueueTail = previous;
      LmFree(e);
    } else {
      previous = e;
    }
    e = next;
  }
}

void PopQueueEntry(PortContext* port) {
  PortLock guard(port);
  JobQueueEntry* e = port->jobQueueHead;
  if (!e) return;
  NotifyJobEjected(port, e);
  port->jobQueueHead = e->next;
  if (port->jobQueueTail == e) port->jobQueueTail = nullptr;
  LmFree(e);
}

uint32_t QueueLength(const PortContext* port) {
  uint32_t n = 0;
  for (const JobQueueEntry* e = port->jobQueueHead; e; e = e->next) ++n;
  return n;
}

uint32_t CountWaitingJobs(PortContext* port) {
  HANDLE h = port->currentPrinter ? port->currentPrinter->spoolerPrinter : nullptr;
  bool owned = false;
  if (!h && port->printerName) {
    if (!OpenPrinterW(port->printerName, &h, nullptr)) return 0;
    owned = true;
  }
  if (!h) return 0;
  uint32_t waiting = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD needed = 0, count = 0;
    if (EnumJobsW(h, 0, 0xFFFFFFFFu, 1, nullptr, 0, &needed, &count)) break;  // an empty list
    BYTE* jobs = needed ? static_cast<BYTE*>(LmAlloc(needed)) : nullptr;
    if (jobs && EnumJobsW(h, 0, 0xFFFFFFFFu, 1, jobs, needed, &needed, &count)) {
      const auto* list = reinterpret_cast<const JOB_INFO_1W*>(jobs);
      for (DWORD i = 0; i < count; ++i)
        if (!(list[i].Status & g_lm.jobStatusMask)) ++waiting;
      LmFree(jobs);
      break;
    }
    LmFree(jobs);
  }
  if (owned) ClosePrinter(h);
  return waiting;
}

// A USB port whose printer has never told its model (the first job after
// the install, or a printer switched on after the job came) goes by its
// queue's driver, so that its first job is wrapped like every other: the
// job then waits for the printer instead of going out without its header.
static bool ModelSupported(PortContext* port) {
  if (port->modelSupported) return true;
  if (!IsKind(port, kKindUsb) || port->modelKnown) return false;
  if (IsZero(port->driverModelBits)) ReadPortDriverModel(port->printerName, port);
  return !IsZero(port->driverModelBits);
}

bool JobIsWrapped(PortContext* port) {
  if (!IsKind(port, kKindBidi) || !ModelSupported(port)) return false;
  if (IsKind(port, kKindNetwork) && !port->deviceReachable) return false;
  uint32_t w[3];
  ReadWords(port, w);
  if (w[0] & 0x80000) return false;
  if (!HasOption(1, 1, port)) return true;
  PrinterBinding* b = port->currentPrinter;
  return b && b->managerModule && b->managerHandle;
}

// ---- StartDocPort ---------------------------------------------------------------------------
BOOL WINAPI StartDocPort(HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo) {
  auto* port = static_cast<PortContext*>(hPort);
  if (!port) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (port->portBusy) {
    SetLastError(ERROR_BUSY);
    return FALSE;
  }
  if (Level != 1 && (!pDocInfo || !reinterpret_cast<DOC_INFO_1W*>(pDocInfo)->pDocName)) {
    SetState(port, kEmptyStartDoc);
    SetPrinterName(port, pPrinterName);
    return TRUE;
  }
  ClearState(port, kPollIdle);
  bool taken = false;
  for (;;) {
    if (TakePortMutex(port, &taken)) break;
    // A port whose conversation stays taken fails the call rather than
    // going on unserialised; a USB port keeps waiting, as it always did.
    if (!IsKind(port, kKindUsb) || Has(port, kClosing)) {
      SetLastError(ERROR_BUSY);
      return FALSE;
    }
  }
  port->portBusy = 1;
  if (pPrinterName) SetPrinterName(port, pPrinterName);
  auto fail = [&](DWORD error) {
    ReleasePortMutex(port, taken);
    port->portBusy = 0;
    SetLastError(error);
    return FALSE;
  };
  if (Has(port, kJobOpen)) return fail(ERROR_BUSY);
  SetState(port, kJobOpen);
  ReadMyPortMode(port);
  if (Has(port, kLowerOpen)) {
    ClearState(port, kLowerOpen);
    CloseLowerDocument(port);
  }
  if (port->jobWatcherRunning) {
    ReleasePortMutex(port, taken);
    ClearState(port, kPollRun);
    if (port->pollWakeEvent) SetEvent(port->pollWakeEvent);
    if (port->pollIdleEvent) WaitForSingleObject(port->pollIdleEvent, Paced(4000));
    if (!TakePortMutex(port, &taken)) {
      ClearState(port, kJobOpen);
      port->portBusy = 0;
      SetLastError(ERROR_BUSY);
      return FALSE;
    }
  }
  if (OpenLowerDocument(port, pPrinterName, JobId, Level, pDocInfo)) {
    SetState(port, kLowerOpen);
    if (!IsKind(port, kKindUsb)) SetJobTimeouts(port);
  } else if (!IsKind(port, kKindUsb)) {
    DWORD error = GetLastError();
    ClearState(port, kJobOpen);
    return fail(error ? error : ERROR_NOT_READY);
  }
  ClearState(port, kHeaderSent | kResetRequested | kDeviceUnreachable | kJobDeleting | kJobCancelled);
  port->jobId = JobId;
  if (!IsKind(port, kKindBidi)) {
    ReleasePortMutex(port, taken);
    SetLastError(0);
    return TRUE;
  }
  port->deviceReachable = FetchDeviceStatus(port) ? 1 : 0;
  {
    PortLock guard(port);
    PrinterBinding* b = FindBinding(port, pPrinterName);
    port->currentPrinter = b ? b : BindPrinter(pPrinterName, port, true);
    if (!JobIsWrapped(port)) {
      SignalClosingEvent(port->printerName);
    } else {
      port->jobTrackMode = 0;
      if (port->currentPrinter) SetState(port, kHeaderPending);
      if (!port->jobQueueHead && !IsKind(port, kKindNetwork)) DrainInput(false, port);
      if (port->currentPrinter) {
        port->jobPollRequest = 1;
        if (!Has(port, kPollThreadStarted)) StartPollThread(port);
      }
      FreeDocInfo(port->docInfo, port->docInfoLevel);
      port->docInfo = CopyDocInfo(Level, pDocInfo);
      port->docInfoLevel = Level;
      if (!port->jobQueueHead && Has(port, kHeaderPending)) SetPrinterStatusBusy(port, true);
      // The spooler sends a network job again when its connection broke:
      // the printer lost what came of the earlier try, which would
      // otherwise stand before this one in the queue and never end.
      if (IsKind(port, kKindNetwork)) DropQueueEntries(JobId, port);
      if (port->currentPrinter) AddQueueEntry(JobId, port);
      if (IsKind(port, kKindNetwork))
        MakeNetworkJobName(port->jobName);
      else
        MakeLocalJobName(port->jobName);
      SetSendingJobInfo(port, true);
      UpdateJobStatusBits(port, 0x1, true);
      DWORD priority = 0;
      if (ReadMonitorDword(u"PrintingPriority", &priority)) {
        port->boostedThread = GetCurrentThread();
        port->savedPriority = GetThreadPriority(port->boostedThread);
        SetThreadPriority(port->boostedThread, static_cast<int>(priority));
      }
      ReleasePortMutex(port, taken);
      port->jobTrackMode = Has(port, kHeaderPending) ? 0 : 1;
      ClearState(port, kTrackingEnded);
      if (!Has(port, kDeviceAnswered)) port->writeDeferred = 0;
      ResetJobFacts(port);
      SetLastError(0);
      return TRUE;
    }
  }
  // Not wrapped: the job passes through unchanged.
  FreeDocInfo(port->docInfo, port->docInfoLevel);
  port->docInfo = CopyDocInfo(Level, pDocInfo);
  port->docInfoLevel = Level;
  ReleasePortMutex(port, taken);
  ResetJobFacts(port);
  SetLastError(0);
  return TRUE;
}

// ---- WritePort --------------------------------------------------------------------------------
BOOL WINAPI WritePort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten) {
  auto* port = static_cast<PortContext*>(hPort);
  if (!port || !pcbWritten) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!JobIsWrapped(port)) {
    if (!Has(port, kLowerOpen)) {
      if (!OpenLowerDocument(port, port->printerName, port->jobId, port->docInfoLevel, port->docInfo)) return FALSE;
      SetState(port, kLowerOpen);
    }
    BOOL ok = RawWrite(port, pBuffer, cbBuf, pcbWritten);
    if (IsFlowControlled(port) && Has(port, kJobOpen)) port->writeReady = 1;
    return ok;
  }
  *pcbWritten = 0;
  bool taken = false;
  if (!TakePortMutex(port, &taken)) {
    SetLastError(0);
    return TRUE;  // asked again by the spooler
  }
  auto nothing = [&](DWORD pauseMs) {
    ReleasePortMutex(port, taken);
    if (pauseMs) PortSleep(port, pauseMs);
    *pcbWritten = 0;
    SetLastError(0);
    return TRUE;
  };
  port->dataWritten = 1;
  if (IsXpOrLater() && IsKind(port, kKindUsb) && port->usbResumePending) {
    if (cbBuf < port->usbResumeLength) CheckDeleting(port);
    port->usbResumePending = 0;
    port->usbResumeByte = 0;
    port->usbResumeLength = 0;
  }
  if (IsKind(port, kKindUsb) && Has(port, kDeviceUnreachable) && !Has(port, kJobDeleting)) {
    PortSleep(port, 4000);
    FetchDeviceStatus(port);
    return nothing(10000);
  }
  if (IsKind(port, kKindUsb) && !Has(port, kLowerOpen)) {
    if (!OpenLowerDocument(port, port->printerName, port->jobId, port->docInfoLevel, port->docInfo))
      return nothing(4000);
    SetState(port, kLowerOpen);
  }
  if (port->dataLanguage == 0) {
    SniffJobData(port, pBuffer, cbBuf);
    SetQueueEntryName(port->jobName, 1, port);
  }
  if (Has(port, kHeaderPending)) {
    bool wasUnreachable = Has(port, kDeviceUnreachable);
    bool skipFetch = Has(port, kHeaderSent) && port->partialWriteTick != 0xFFFFFFFFu &&
                     GetTickCount() - port->partialWriteTick <= Paced(20000);
    if (!skipFetch) {
      port->partialWriteTick = 0xFFFFFFFFu;
      port->printerIdle = 0;  // only this look at the printer says so
      FetchDeviceStatus(port);
    }
    if (wasUnreachable && !Has(port, kDeviceUnreachable)) return nothing(2000);
    bool headerWhole = false;
    if (Has(port, kDeviceAnswered)) {
      ClearState(port, kStatusResumed);
      if (!Has(port, kHeaderSent)) {
        JobLineOptions options{};
        if (IsKind(port, kKindNetwork)) {
          options = {false, port->jcidInData == 0, false, {}};
        } else {
          options = {true, true, true, {}};
        }
        CopyBounded(options.jobName, sizeof options.jobName, port->jobName);
        if (IsKind(port, kKindNetwork)) CountJobGoingOut(port);
        char header[1024];
        size_t n = BuildJobHeader(header, sizeof header, options, port);
        DWORD written = 0;
        BOOL ok = n ? WriteCommand(port, reinterpret_cast<BYTE*>(header), static_cast<DWORD>(n), &written, false, false)
                    : TRUE;
        const DWORD headerError = ok ? 0 : GetLastError();
        if (!ok && IsConnectionLost(headerError)) {
          // The printer dropped the connection under the header: it never
          // takes another byte, so the write fails for the spooler to start
          // the job over on a new connection (and to pause it when that
          // keeps happening) instead of being asked again here without end.
          DiscardPending(port);
          port->connectionLost = 1;
          ReleasePortMutex(port, taken);
          SetLastError(headerError);
          return FALSE;
        }
        if (n && (!ok || written == 0) && port->pendingLength) {
          port->partialWriteTick = (written == 1 && n > 1) ? GetTickCount() : 0xFFFFFFFFu;
          return nothing(port->writeDeferred == 1 ? 1000 : 0);
        }
        if (IsFlowControlled(port) && Has(port, kJobOpen)) port->writeReady = 1;
        ClearState(port, kTrackingEnded);
        SetState(port, kHeaderSent);
        if (n && written < n) {
          port->partialWriteTick = (written == 1 && n > 1) ? GetTickCount() : 0xFFFFFFFFu;
          return nothing(0);
        }
        ClearState(port, kHeaderPending);
        // A network job with its own job id gets no header: its UEL is
        // then the first byte the printer gets and must go out.
        headerWhole = n > 0;
      } else {
        ClearState(port, kHeaderPending);
        headerWhole = true;
      }
    } else {
      if (Has(port, kDeviceUnreachable)) return nothing(0);
      ClearState(port, kHeaderPending);  // the printer is there but silent: no header
    }
    // The job's own UEL is passed over only when the monitor's header, which
    // begins with one, went out before it.
    if (port->dataStartsWithUel && headerWhole && Has(port, kHeaderSent) && cbBuf >= kUelLength) {
      port->dataStartsWithUel = 0;
      ReleasePortMutex(port, taken);
      *pcbWritten = static_cast<DWORD>(kUelLength);
      SetLastError(0);
      return TRUE;
    }
  }
  if (port->dataLanguage == 2) port->jobTrackMode &= ~1u;
  BOOL result = TRUE;
  DWORD error = 0;
  if (Has(port, kJobDeleting)) {
    *pcbWritten = cbBuf;
  } else {
    DWORD written = 0;
    result = IsFlowControlled(port) ? WriteFlowControlled(port, pBuffer, cbBuf, &written)
                                    : WriteDirect(port, pBuffer, cbBuf, &written);
    if (!result) error = GetLastError();
    // The printer dropped the connection under the job's data: the spooler
    // starts the job over (or pauses it), the printer never had it whole.
    if (!result && IsKind(port, kKindNetwork) && IsConnectionLost(error)) port->connectionLost = 1;
    *pcbWritten = written;
  }
  port->portBusy = 1;
  ReleasePortMutex(port, taken);
  if (port->lastWriteError == ERROR_TIMEOUT && (IsKind(port, kKindUsb) || (IsFlowControlled(port) && port->writeReady)))
    PortSleep(port, 1000);
  if (IsFlowControlled(port) && port->lastWriteFailed) PortSleep(port, 1000);
  if (IsKind(port, kKindUsb) && !Has(port, kJobDeleting)) {
    if (*pcbWritten >= cbBuf) {
      port->usbResumePending = 0;
      port->usbResumeByte = 0;
      port->usbResumeLength = 0;
    } else {
      port->usbResumePending = 1;
      port->usbResumeByte = pBuffer[*pcbWritten];
      port->usbResumeLength = cbBuf - *pcbWritten;
    }
  }
  SetLastError(result ? 0 : error);
  return result;
}

// ---- EndDocPort ------------------------------------------------------------------------------
BOOL WINAPI EndDocPort(HANDLE hPort) {
  auto* port = static_cast<PortContext*>(hPort);
  if (!port) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (Has(port, kEmptyStartDoc)) {
    ClearState(port, kEmptyStartDoc);
    return TRUE;
  }
  if (!JobIsWrapped(port)) {
    bool openFailed = false;
    bool closeLost = false;  // reset before the printer read the job's end
    if (Has(port, kLowerOpen)) {
      ClearState(port, kLowerOpen);
      closeLost = !CloseLowerDocument(port) && IsConnectionLost(GetLastError());
    } else if (OpenLowerDocument(port, port->printerName, port->jobId, port->docInfoLevel, port->docInfo)) {
      CloseLowerDocument(port);
    } else {
      openFailed = true;
    }
    ClearState(port, kJobOpen);
    if (IsFlowControlled(port)) {
      port->myPortMode &= ~0x2u;
      port->writeReady = 0;
    }
    port->portBusy = 0;
    if (closeLost) {
      SetLastError(WSAECONNRESET_CODE);
      return FALSE;  // the spooler sends it again
    }
    ReportJobEjected(port, nullptr, port->jobId, openFailed ? 2 : 1);
    return TRUE;
  }
  bool taken = false;
  if (!TakePortMutex(port, &taken)) {
    SetLastError(ERROR_BUSY);
    return FALSE;  // the spooler ends the job again
  }
  ClearState(port, kNoJobId);
  bool closeLost = false;  // the lower port's end found the connection reset
  if (!Has(port, kLowerOpen) && OpenChannelDocument(port)) SetState(port, kLowerOpen);
  DWORD status = 0;
  if (QueryJobStatus(port, port->currentPrinter, port->jobId, &status) && (status & JOB_STATUS_DELETING)) {
    UpdateJobStatusBits(port, 0x4, true);
    DWORD returned = 0;
    BYTE init = PARALLEL_INIT;
    PortControl(port, IOCTL_PAR_SET_INFORMATION, nullptr, reinterpret_cast<LPWSTR>(&init), 1, nullptr, 0, &returned);
    PacedSleep(1000);
    SetState(port, kJobCancelled | kResetRequested);
    port->jobEndSeen = 0;
    while (!port->jobEndSeen && !Has(port, kDeviceUnreachable) && Has(port, kPollRun)) {
      ReleasePortMutex(port, taken);
      if (!PortSleep(port, 4000)) {
        taken = false;
        break;
      }
      if (!TakePortMutex(port, &taken)) break;
    }
  } else {
    bool reportedByPrinter = port->printerBindings && IsKind(port, kKindBidi) && !IsKind(port, kKindShare) &&
                             Has(port, kPollThreadStarted) && port->dataWritten && Has(port, kHeaderSent) &&
                             Has(port, kDeviceAnswered);
    if (!reportedByPrinter) {
      ++port->jobControlRepeat;
    } else {
      PortLock guard(port);
      if (port->jobQueueTail && port->jobQueueTail->jobId == port->jobId)
        port->jobQueueTail->flags |= kEntryAwaitsPrinter;
    }
  }
  if (!port->trailerDone) {
    if (IsFlowControlled(port)) {
      port->writeReady = 0;
      FetchDeviceStatus(port);
      port->writeReady = 1;
    }
    bool cancelled = Has(port, kJobCancelled) || Has(port, kResetRequested);
    bool due = !cancelled && ((Has(port, kHeaderSent) && !Has(port, kDeviceUnreachable)) || port->dataLanguage == 1 ||
                              port->dataLanguage == 2 || port->dataLanguage == -1);
    if (due) {
      if (IsKind(port, kKindNetwork)) {
        SetQueueEntryName(port->jobName, 2, port);
      } else {
        // The printer's end-of-job reply names what the trailer says: the
        // name the header sent, which the queue entry is found by.
        if (!port->trailerJobName[0]) CopyBounded(port->trailerJobName, sizeof port->trailerJobName, port->jobName);
        JobLineOptions options{false, true, true, {}};
        CopyBounded(options.jobName, sizeof options.jobName, port->trailerJobName);
        char trailer[1024];
        size_t n = BuildJobTrailer(trailer, sizeof trailer, options, port);
        SetQueueEntryName(port->jobName, 2, port);
        if (n) WriteCommand(port, reinterpret_cast<BYTE*>(trailer), static_cast<DWORD>(n), nullptr, true, false);
      }
    }
  }
  if (!IsKind(port, kKindNetwork) && Has(port, kLowerOpen)) {
    // Waited for only while the printer reports its receive buffer full in
    // a status block it could read, and for so long as bytes that it does
    // not take are given: a device ID without a usable block says nothing
    // of the buffer, and the job's end must not hang on it.
    FetchDeviceStatus(port);
    const uint32_t start = GetTickCount();
    while (port->freeBlocks == 0 && Has(port, kDeviceAnswered) && port->blockApplied &&
           GetTickCount() - start < Paced(g_lm.pendingTimeoutMs)) {
      ReleasePortMutex(port, taken);
      if (!PortSleep(port, 3000) || !TakePortMutex(port, &taken)) {
        taken = false;
        break;
      }
      if (!FetchDeviceStatus(port)) break;
    }
    if (CloseLowerDocument(port)) ClearState(port, kLowerOpen);
  }
  FreeDocInfo(port->docInfo, port->docInfoLevel);
  port->docInfo = nullptr;
  port->docInfoLevel = 0;
  if (!Has(port, kTrackingEnded)) SetSendingJobInfo(port, false);
  UpdateJobStatusBits(port, 0x11000107, false);
  if (!Has(port, kHeaderSent) || !port->dataWritten) {
    uint32_t zero = 0;
    {
      PortLock guard(port);
      StoreVariable(port, "PrinterQueue", &zero, 4);
      MarkChanged(port, "PrinterQueue");
      PublishChangedVariables(port);
    }
    if (!port->dataWritten) {
      PortLock guard(port);
      while (port->jobQueueHead) {
        JobQueueEntry* e = port->jobQueueHead;
        if (e == port->jobQueueTail || !e->next) {
          port->jobControlRepeat += 255;
          break;
        }
        if (e->printer && e->printer->spoolerPrinter) {
          SetJobW(e->printer->spoolerPrinter, e->jobId, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED);
          SetJobW(e->printer->spoolerPrinter, e->jobId, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED);
        }
        port->jobQueueHead = e->next;
        LmFree(e);
      }
      if (port->jobQueueHead) {
        LmFree(port->jobQueueHead);
        port->jobQueueHead = port->jobQueueTail = nullptr;
      }
      SetPrinterStatusBusy(port, false);
    }
  }
  if (Has(port, kTrackingEnded) || !Has(port, kHeaderSent)) {
    if (!IsKind(port, kKindNetwork) && !Has(port, kTrackingEnded)) EndJobTracking(port, false);
    SetPrinterStatusBusy(port, false);
    ClearState(port, kTrackingEnded);
    SetState(port, kStatusResumed);
  }
  if (!Has(port, kHeaderSent) && !IsKind(port, kKindNetwork)) {
    PortLock guard(port);
    while (JobQueueEntry* e = port->jobQueueHead) {
      port->jobQueueHead = e->next;
      LmFree(e);
    }
    port->jobQueueTail = nullptr;
  }
  port->lastJobEndTick = GetTickCount();
  ClearState(port, kJobOpen);
  if (CountWaitingJobs(port) == 0) port->writeReady = 0;
  ReleasePortMutex(port, taken);
  port->portBusy = 0;
  if (!Has(port, kPollThreadStarted)) {
    uint32_t start = GetTickCount();
    while (port->pendingLength) {
      bool again = false;
      if (TakePortMutex(port, &again)) {
        WriteCommand(port, nullptr, 0, nullptr, true, false);
        ReleasePortMutex(port, again);
      }
      if (!port->pendingLength) break;
      if (GetTickCount() - start >= Paced(g_lm.pendingTimeoutMs)) {
        // What the printer never took is gone: the job did not print whole.
        DiscardPending(port);
        port->pendingDropped = 1;
        break;
      }
      if (!PortSleep(port, 1000)) break;
    }
  }
  if (IsKind(port, kKindNetwork)) {
    auto cancelTracking = [&] {
      DiscardPending(port);
      uint32_t zero = 0;
      PortLock guard(port);
      StoreVariable(port, "PrinterQueue", &zero, 4);
      MarkChanged(port, "PrinterQueue");
      PublishChangedVariables(port);
      EndJobTracking(port, true);
    };
    if (Has(port, kJobCancelled)) cancelTracking();
    // Bytes of a broken connection go nowhere; others are waited for as
    // long as on the other ports, never without end.
    if (port->connectionLost) DiscardPending(port);
    const uint32_t start = GetTickCount();
    while (port->pendingLength) {
      if (Has(port, kTrackingEnded)) {
        EndJobTracking(port, true);
        break;
      }
      if (Has(port, kJobCancelled)) {
        cancelTracking();
        break;
      }
      if (GetTickCount() - start >= Paced(g_lm.pendingTimeoutMs)) {
        DiscardPending(port);
        port->pendingDropped = 1;
        break;
      }
      if (!PortSleep(port, 1000)) break;
    }
    ClearState(port, kReplyHold);
    if (Has(port, kLowerOpen)) {
      if (CloseLowerDocument(port)) {
        ClearState(port, kLowerOpen);
      } else if (IsConnectionLost(GetLastError())) {
        // The printer reset the connection before it had read the job's
        // last bytes (it restarted): a job written whole into the
        // connection is lost all the same. It is started over, not awaited.
        ClearState(port, kLowerOpen);
        port->connectionLost = 1;
        closeLost = true;
        DropQueueEntries(port->jobId, port);
      }
    }
    UpdateJobStatusBits(port, 0x11000103, false);
  }
  if (port->pendingDropped) {
    // Reported as failed, not printed: the job stays in the queue with the reason.
    bool owned = false;
    HANDLE h = port->currentPrinter ? port->currentPrinter->spoolerPrinter : nullptr;
    if (!h && port->printerName && OpenPrinterW(port->printerName, &h, nullptr)) owned = true;
    MarkJobFailed(h, port->jobId, u"The printer did not take the whole job");
    if (owned) ClosePrinter(h);
  }
  // A job whose connection broke is started over by the spooler (or paused
  // with its reason after its third try): it was neither printed nor
  // failed, and nothing of it is awaited from the printer. Its record would
  // otherwise stand before the next job's and keep that one's row from
  // being matched. One the printer did not take whole was failed above.
  if (port->connectionLost || port->pendingDropped) {
    port->jobControlRepeat = 0;
    DropQueueEntries(port->jobId, port);
    if (!port->jobQueueHead) SetPrinterStatusBusy(port, false);
  }
  if (port->jobControlRepeat) {
    int times = port->jobControlRepeat < 255 ? 1 : 2;
    ReportJobEjected(port, port->currentPrinter, port->jobId, times);
    if (port->jobQueueTail) port->jobQueueTail->flags |= kEntryEjected;
  }
  ClearState(port, kJobCancelled | kResetRequested);
  port->jobTrackMode = 0;
  port->myPortMode &= ~0x2u;
  port->jobEnded = 1;
  port->jobEndTick = GetTickCount() ? GetTickCount() : 1;
  port->trailerDone = 1;
  if (closeLost) {
    SetLastError(WSAECONNRESET_CODE);
    return FALSE;  // for the spooler to send the job again
  }
  SetLastError(0);
  return TRUE;
}

// ---- ReadPort -----------------------------------------------------------------------------------
BOOL WINAPI ReadPort(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead) {
  auto* port = static_cast<PortContext*>(hPort);
  if (!port || !pcbRead) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pcbRead = 0;
  bool taken = false;
  if (!TakePortMutex(port, &taken)) {
    SetLastError(ERROR_BUSY);
    return FALSE;
  }
  if (!OpenChannelDocument(port)) {
    ReleasePortMutex(port, taken);
    SetLastError(ERROR_BUSY);
    return FALSE;
  }
  SetState(port, kLowerOpen);
  BOOL ok = RawRead(port, pBuffer, cbBuffer, pcbRead);
  DWORD error = GetLastError();
  if (CloseLowerDocument(port)) ClearState(port, kLowerOpen);
  ReleasePortMutex(port, taken);
  SetLastError(ok ? 0 : error);
  return ok;
}

}  // namespace qvlm
