// Status variables derived from "PrinterStatus" and the port's state (error
// flags that no longer apply, the no-reading display values, the job
// variables, the port's kind), the bookkeeping that ends a port's jobs, and
// the spooler's job queries they use.
#include <cstring>

#include "LangMon.h"

namespace qvlm {

namespace {

struct ErrorFlagRule {
  const char* name;
  uint32_t mask[3];
};
constexpr ErrorFlagRule kRules[] = {
    {"ErrPaperJam", {0, 0x8, 0x1010000}},       {"ErrJamZone", {0, 0x8, 0x1010000}},
    {"ErrPaperSizeError", {0, 0, 0x40000}},     {"ErrNoPaper2", {0, 0, 0x4840000}},
    {"ErrCoverOpen", {0, 0, 0x8000}},           {"ErrHWError", {0, 0x80, 0}},
    {"ErrHWErrorDetail", {0, 0x80, 0}},         {"ErrSupplies", {0, 0x80000000u, 0x26002}},
    {"ErrSupplies2", {0, 0x80000000u, 0x26002}}, {"ErrBinError", {0, 0x40004010, 0}},
    {"ErrPeriodicChange", {0, 0, 0x80800}},     {"ErrConsumables", {0, 0, 0x80800}},
};

bool Named(const char* name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (std::strcmp(n, name) == 0) return true;
  return false;
}

// The printer answers and is of the suite's family: the status block sets
// the supply and hardware flags itself.
bool AnsweringSuite(PortContext* port, const uint32_t words[3]) {
  return !Has(port, kDeviceUnreachable) && !(words[1] & 0x100) && MasksMeet(port->modelBits, kSuiteFamily);
}

void Fill(StatusVariableRecord* r, BYTE byte) {
  if (r && r->value && r->size > 0) std::memset(r->value, byte, static_cast<size_t>(r->size));
}

bool IsAll(const StatusVariableRecord* r, BYTE byte) {
  if (!r->value || r->size <= 0) return false;
  for (int32_t i = 0; i < r->size; ++i)
    if (static_cast<BYTE*>(r->value)[i] != byte) return false;
  return true;
}

HANDLE PrinterHandleOf(PortContext* port, PrinterBinding* binding, bool* owned) {
  *owned = false;
  if (binding && binding->spoolerPrinter) return binding->spoolerPrinter;
  const char16_t* name = binding ? binding->printerName : port->printerName;
  HANDLE h = nullptr;
  if (!name || !OpenPrinterW(const_cast<LPWSTR>(name), &h, nullptr)) return nullptr;
  *owned = true;
  return h;
}

}  // namespace

int ClearErrorFlags(PortContext* port, bool publish) {
  PortLock guard(port);
  if (!FindStatusVariable("PrinterStatus", port->statusVariables, port, false)) return 0;
  uint32_t w[3];
  ReadWords(port, w);
  bool mark = publish;
  bool suite = AnsweringSuite(port, w);
  for (const ErrorFlagRule& rule : kRules) {
    StatusVariableRecord* r = FindStatusVariable(rule.name, port->statusVariables, port, true);
    if (!r) continue;
    if (suite && Named(rule.name, {"ErrSupplies", "ErrSupplies2", "ErrPeriodicChange", "ErrConsumables",
                                   "ErrHWError", "ErrHWErrorDetail"}))
      continue;
    bool hit = (rule.mask[0] & w[0]) || (rule.mask[1] & w[1]) || (rule.mask[2] & w[2]);
    if (!hit && !IsAll(r, 0xFF)) {
      if (std::strcmp(rule.name, "ErrCoverOpen") != 0) Fill(r, 0xFF);
      if (mark) r->changed = 1;
    }
    if (!suite && Named(rule.name, {"ErrCoverOpen", "ErrSupplies", "ErrSupplies2"})) {
      Fill(r, 0xFF);
      r->changed = 1;
      mark = true;
    }
  }
  if (mark) PublishChangedVariables(port);
  return 1;
}

int ResetDisplayValues(PortContext* port, bool publish) {
  PortLock guard(port);
  if (!FindStatusVariable("PrinterStatus", port->statusVariables, port, false)) return 0;
  uint32_t w[3];
  ReadWords(port, w);
  bool changed = false;
  if (!AnsweringSuite(port, w)) {
    uint32_t none = 0xFFFFFFFFu;
    for (const char* name : {"IconState", "TonerRemain", "DrumRemain", "CRURemain"}) {
      StoreVariable(port, name, &none, 4);
      MarkChanged(port, name);
    }
    BYTE zeros[260] = {};
    StoreVariable(port, "PrinterDisplay2", zeros, 260);
    MarkChanged(port, "PrinterDisplay2");
    StoreVariable(port, "PrinterDisplay", zeros, 132);
    MarkChanged(port, "PrinterDisplay");
    BYTE bins[4 + 4 * 12] = {};
    uint32_t count = 4;
    std::memcpy(bins, &count, 4);
    auto entry = [&](int i, uint16_t tray, uint16_t kind, uint16_t paper, int8_t level) {
      BYTE* e = bins + 4 + i * 12;
      std::memcpy(e, &tray, 2);
      std::memcpy(e + 2, &kind, 2);
      std::memcpy(e + 4, &paper, 2);
      e[6] = static_cast<BYTE>(level);
    };
    entry(0, 2001, 2001, 0xFFFF, -1);
    entry(1, 1, 3, 9, -7);
    entry(2, 2, 3, 9, -7);
    entry(3, 3, 3, 9, -7);
    StoreVariable(port, "PrinterBinConfig", bins, sizeof bins);
    MarkChanged(port, "PrinterBinConfig");
    changed = true;
  }
  if (changed || publish) PublishChangedVariables(port);
  return 1;
}

int SetPrinterStatusBusy(PortContext* port, bool set) {
  uint32_t w[3];
  {
    PortLock guard(port);
    ReadWords(port, w);
    const uint32_t before = w[2];
    w[2] = set ? (w[2] | 0x8) : (w[2] & ~0x8u);
    // The bit goes as the queue empties: a reading of paper out that named
    // a job waiting for paper is the idle one again, as the next status
    // read (and every other reader of the printer) has it.
    const bool paperWaitEnded = !set && EndPaperWait(port, w);
    StatusVariableRecord* r = FindStatusVariable("PrinterStatus", port->statusVariables, port, false);
    if (w[2] == before && !paperWaitEnded && r && r->value) return 0;
    StoreWords(port, w);
    MarkChanged(port, "PrinterStatus");
    PublishChangedVariables(port);
  }
  UpdatePortStatus(port);
  return 1;
}

int UpdateJobStatusBits(PortContext* port, uint32_t bits, bool set) {
  PrinterBinding* b = port->currentPrinter;
  if (!port->statusVariables || !b || !b->managerHandle || !b->fn.GetPrinterStatusA || !b->fn.UpdatePrinterStatusA)
    return 0;
  uint32_t old = 0;
  DWORD size = 0;
  if (b->fn.GetPrinterStatusA(b->managerHandle, "JobStatus", &old, 4, &size) != 0) return 0;
  uint32_t now = set ? (old | bits) : (old & ~bits);
  if (now == old) return 0;
  if (!(b->flags & kBindingMuted)) b->fn.UpdatePrinterStatusA(b->managerHandle, "JobStatus", &now, 4);
  return 1;
}

int SetSendingJobInfo(PortContext* port, bool fill) {
  PrinterBinding* b = port->currentPrinter;
  if (!b) return 0;
  StatusVariableRecord* r = FindStatusVariable("SendingJobInfo", port->statusVariables, port, false);
  if (!r) return 0;
  if (fill) {
    BYTE value[292] = {};
    if (b->printerOpenedEvent) WaitForSingleObject(b->printerOpenedEvent, Paced(5000));
    if (!b->spoolerPrinter && b->printerName) OpenPrinterW(b->printerName, &b->spoolerPrinter, nullptr);
    DWORD needed = 0;
    BYTE* job = nullptr;
    if (b->spoolerPrinter) {
      if (GetJobW(b->spoolerPrinter, port->jobId, 1, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        PacedSleep(120);
      if (needed) {
        job = static_cast<BYTE*>(LmAlloc(needed));
        if (job && !GetJobW(b->spoolerPrinter, port->jobId, 1, job, needed, &needed)) {
          PacedSleep(120);
          LmFree(job);
          job = nullptr;
        }
      }
    }
    if (job) {
      const auto* info = reinterpret_cast<const JOB_INFO_1W*>(job);
      if (info->JobId == 0) SetState(port, kNoJobId);
      if (char* doc = WideToAnsi(info->pDocument)) {
        CopyBounded(reinterpret_cast<char*>(value), 256, doc);
        FreeText(doc);
      }
      if (char* user = WideToAnsi(info->pUserName)) {
        CopyBounded(reinterpret_cast<char*>(value + 256), 32, user);
        FreeText(user);
      }
      LmFree(job);
    } else {
      SetState(port, kNoJobId);
    }
    PortLock guard(port);
    std::memcpy(value + 288, &port->jobId, 4);
    SetVariableValue(r, value, true);
    r->flags = (r->flags & ~kVarReportEnded) | kVarKeep;
    r->changed = 1;
    PublishChangedVariables(port);
    return 1;
  }
  PortLock guard(port);
  if (!r->value) return 0;
  BYTE* value = static_cast<BYTE*>(r->value);
  std::memset(value, 0, 288);
  std::memcpy(value + 288, &port->jobId, 4);
  r->flags = (r->flags & ~kVarKeep) | kVarReportEnded;
  r->changed = 1;
  PublishChangedVariables(port);
  return 1;
}

void SetExtStatusFromPort(PortContext* port) {
  {
    PortLock guard(port);
    uint32_t ext = 0;
    ReadVariable(port, "PrinterExtStatus", &ext, 4);
    ext &= ~7u;
    if (port->portKind & kKindClassified) ext |= 1;
    if (port->portKind & kKindBidi) ext |= 6;
    StoreVariable(port, "PrinterExtStatus", &ext, 4);
    if (!port->printerBindings) return;
    MarkChanged(port, "PrinterExtStatus");
    PublishChangedVariables(port);
  }
  UpdatePortStatus(port);
}

void ClearExtStatusLow(PortContext* port) {
  {
    PortLock guard(port);
    uint32_t ext = 0;
    ReadVariable(port, "PrinterExtStatus", &ext, 4);
    ext &= ~7u;
    StoreVariable(port, "PrinterExtStatus", &ext, 4);
    if (!port->printerBindings) return;
    MarkChanged(port, "PrinterExtStatus");
    PublishChangedVariables(port);
  }
  UpdatePortStatus(port);
}

void ZeroJobStatus(PortContext* port) {
  PortLock guard(port);
  StatusVariableRecord* r = FindStatusVariable("JobStatus", port->statusVariables, port, true);
  if (r && r->value) std::memset(r->value, 0, 4);
}

bool QueryJobStatus(PortContext* port, PrinterBinding* binding, uint32_t jobId, DWORD* status) {
  bool owned = false;
  HANDLE h = PrinterHandleOf(port, binding, &owned);
  if (!h) return false;
  DWORD needed = 0;
  GetJobW(h, jobId, 1, nullptr, 0, &needed);
  if (needed == 0 && binding && !owned && binding->printerName) {
    // A printer handle that no longer answers is opened again.
    ClosePrinter(binding->spoolerPrinter);
    binding->spoolerPrinter = nullptr;
    OpenPrinterW(binding->printerName, &binding->spoolerPrinter, nullptr);
    h = binding->spoolerPrinter;
    if (h) GetJobW(h, jobId, 1, nullptr, 0, &needed);
  }
  bool ok = false;
  if (h && needed) {
    BYTE* buffer = static_cast<BYTE*>(LmAlloc(needed));
    if (buffer && GetJobW(h, jobId, 1, buffer, needed, &needed)) {
      *status = reinterpret_cast<JOB_INFO_1W*>(buffer)->Status;
      ok = true;
    }
    LmFree(buffer);
  }
  if (owned) ClosePrinter(h);
  return ok;
}

void ReportJobEjected(PortContext* port, PrinterBinding* binding, uint32_t jobId, int times) {
  bool owned = false;
  HANDLE h = PrinterHandleOf(port, binding, &owned);
  if (!h) return;
  for (int i = 0; i < times; ++i) SetJobW(h, jobId, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED);
  if (owned) ClosePrinter(h);
}

void NotifyJobEjected(PortContext*, JobQueueEntry* entry) {
  if (!entry || (entry->flags & kEntryEjected)) return;
  entry->flags |= kEntryEjected;
  if (entry->printer && entry->printer->spoolerPrinter)
    SetJobW(entry->printer->spoolerPrinter, entry->jobId, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED);
}

void MarkJobFailed(HANDLE printer, uint32_t jobId, const char16_t* text) {
  if (!printer) return;
  // A job already failed with its reason (the spooler paused it after its
  // connection dropped three times) keeps that first reason.
  DWORD needed = 0;
  GetJobW(printer, jobId, 1, nullptr, 0, &needed);
  if (BYTE* current = needed ? static_cast<BYTE*>(LmAlloc(needed)) : nullptr) {
    bool failed = false;
    if (GetJobW(printer, jobId, 1, current, needed, &needed)) {
      const auto* job = reinterpret_cast<const JOB_INFO_1W*>(current);
      failed = (job->Status & JOB_STATUS_ERROR) && job->pStatus && job->pStatus[0];
    }
    LmFree(current);
    if (failed) return;
  }
  JOB_INFO_1W info{};
  info.JobId = jobId;
  info.pStatus = const_cast<LPWSTR>(text);
  info.Status = JOB_STATUS_ERROR;
  SetJobW(printer, jobId, 1, reinterpret_cast<LPBYTE>(&info), 0);
}

void EndUnconfirmedJob(PortContext* port, JobQueueEntry* entry) {
  if (!entry || (entry->flags & kEntryEjected)) return;
  if (!(entry->flags & kEntryAwaitsPrinter)) return NotifyJobEjected(port, entry);
  // A job whose report went missing (a restart in the gap between two
  // looks at its job table takes the row of a job it has just printed, or
  // the printer's row names the job otherwise): printed when the printer's
  // page counter moved on since it was counted with no earlier job's pages
  // to come, and before a later job went out to the idle printer. A job
  // never so counted went out while the printer was still at the one before
  // it, whose pages cannot be told from its own: it is printed again rather
  // than reported printed unprinted.
  // A count still open when a later job went out takes that job's pages in
  // too (the printer was still busy as it went, and may have lost this one
  // since): it tells nothing of this job.
  bool laterWentOut = false;
  for (const JobQueueEntry* e = entry->next; e && !laterWentOut; e = e->next)
    laterWentOut = (e->flags & kEntryWentOut) != 0;
  uint32_t pages = 0;
  if (entry->flags & kEntryCounted) {
    const bool known = (entry->flags & kEntryClosed) ? (pages = entry->pagesAfter, true)
                                                     : !laterWentOut && ReadLifePageCount(port, &pages);
    if (known && pages > entry->pagesBefore) return NotifyJobEjected(port, entry);
  }
  // A printer that restarted, or lost the job otherwise, says nothing more
  // of it: reporting it printed would drop the user's job unprinted.
  entry->flags |= kEntryEjected;
  if (entry->printer)
    MarkJobFailed(entry->printer->spoolerPrinter, entry->jobId, u"The printer did not report the job printed");
}

void ReflectJobPaused(PortContext* port) {
  DWORD status = 0;
  if (!port->currentPrinter || !QueryJobStatus(port, port->currentPrinter, port->jobId, &status)) return;
  UpdateJobStatusBits(port, 0x2, (status & JOB_STATUS_PAUSED) && Has(port, kJobOpen));
}

bool CurrentJobExists(PortContext* port) {
  DWORD status = 0;
  return QueryJobStatus(port, port->currentPrinter, port->jobId, &status);
}

int EndJobTracking(PortContext* port, bool cancel, bool deleteSpoolerJob) {
  PortLock guard(port);
  int result = 0;
  bool sendingCleared = false;
  JobQueueEntry* last = port->jobQueueTail ? port->jobQueueTail : nullptr;
  if (!last)
    for (JobQueueEntry* e = port->jobQueueHead; e; e = e->next) last = e;
  if (Has(port, kJobOpen) && Has(port, kHeaderSent) && last) {
    if (cancel) {
      SetState(port, kJobDeleting | kTrackingEnded);
      if (deleteSpoolerJob && last->printer && last->printer->spoolerPrinter)
        SetJobW(last->printer->spoolerPrinter, last->jobId, 0, nullptr, JOB_CONTROL_DELETE);
      UpdateJobStatusBits(port, 0x4, true);
      result = 1;
    }
    StatusVariableRecord* r = FindStatusVariable("SendingJobInfo", port->statusVariables, port, false);
    if (port->currentPrinter && r && r->value) {
      std::memset(r->value, 0, 288);
      std::memcpy(static_cast<BYTE*>(r->value) + 288, &port->jobId, 4);
      r->flags = (r->flags & ~kVarKeep) | kVarReportEnded;
      r->changed = 1;
      PublishChangedVariables(port);
      sendingCleared = true;
    }
  }
  FreeTrackedJobs(port);
  if (StatusVariableRecord* r = FindStatusVariable("PrintingJobInfo2", port->statusVariables, port, false);
      r && r->value) {
    uint32_t id = port->jobQueueHead ? port->jobQueueHead->jobId : 0, zero = 0;
    std::memcpy(static_cast<BYTE*>(r->value) + 288, &id, 4);
    std::memcpy(static_cast<BYTE*>(r->value) + 292, &zero, 4);
    r->flags = (r->flags & ~kVarKeep) | kVarReportEnded;
    r->changed = 1;
    PublishChangedVariables(port);
    UpdatePortStatus(port);
    SetState(port, kTrackingEnded);
  }
  uint32_t zero = 0;
  FindStatusVariable("PrinterQueue", port->statusVariables, port, true);
  StoreVariable(port, "PrinterQueue", &zero, 4);
  MarkChanged(port, "PrinterQueue");
  PacedSleep(200);
  PublishChangedVariables(port);
  // The jobs before the last one are done at the printer, as far as it said.
  while (port->jobQueueHead && port->jobQueueHead != last) {
    JobQueueEntry* e = port->jobQueueHead;
    EndUnconfirmedJob(port, e);
    port->jobQueueHead = e->next;
    LmFree(e);
    SetState(port, kTrackingEnded);
  }
  port->jobQueueTail = port->jobQueueHead;
  if (port->jobQueueHead && (!Has(port, kJobOpen) || sendingCleared)) {
    JobQueueEntry* e = port->jobQueueHead;
    if (Has(port, kJobOpen))
      ++port->jobControlRepeat;
    else
      EndUnconfirmedJob(port, e);
    LmFree(e);
    port->jobQueueHead = port->jobQueueTail = nullptr;
  }
  if (!port->jobQueueHead) SetPrinterStatusBusy(port, false);
  if ((port->myPortMode & 0x2) && port->writeReady) port->writeReady = 0;
  return result;
}

}  // namespace qvlm
