// The port's poll thread, which keeps the status fresh while a job is on
// its way or a program asked for live status ("Wake Up"), reads the
// printer's replies, resends what the port did not take and tracks jobs;
// the job watcher, which keeps fetching the status while the port is in
// error and jobs wait in the spooler; and the port reset after them.
#include <cstring>

#include "LangMon.h"

namespace qvlm {

namespace {

// Reading, changing and storing the word happen under one lock, so another holder of the lock
// cannot slip an update in between. Only bit 0x10 changes, and the new value is published at once.
void SetPolling(PortContext* port, bool on) {
  PortLock guard(port);
  uint32_t ext = 0;
  ReadVariable(port, "PrinterExtStatus", &ext, 4);
  ext = on ? (ext | 0x10) : (ext & ~0x10u);
  StoreVariable(port, "PrinterExtStatus", &ext, 4);
  MarkChanged(port, "PrinterExtStatus");
  PublishChangedVariables(port);
}

// Waits for the port mutex or the wake event; true with the mutex.
bool MutexOrWake(PortContext* port, DWORD ms) {
  // The mutex stands first because the wait reports the lowest signalled handle, so it wins when
  // both are ready. An abandoned mutex is owned as well and must be released. A wake or a timeout
  // gives false, and the caller then holds nothing.
  HANDLE waits[2] = {port->portMutex, port->pollWakeEvent};
  DWORD w = WaitForMultipleObjects(port->pollWakeEvent ? 2 : 1, waits, FALSE, ms);
  return w == WAIT_OBJECT_0 || w == WAIT_ABANDONED_0;
}

// The thread's end: a Wake Up that came while it was on its way out (and
// that its stop cleared) starts polling again instead of being lost.
void ThreadEnds(PortContext* port) {
  HANDLE wake = nullptr;
  {
    // The restart decision has to come before ClearState, which wipes the run flag it tests. The
    // event is detached under the lock before StartPollThread runs, so closing the old handle
    // afterwards cannot hit an event of the new thread.
    PortLock guard(port);
    // Told to stop (the run flag cleared, the port closing): no new start.
    const bool again = port->pollWakeLate && Has(port, kPollRun) && !Has(port, kClosing);
    ClearState(port, kPollRun | kPollThreadStarted);
    wake = port->pollWakeEvent;
    port->pollWakeEvent = nullptr;
    if (port->pollIdleEvent) SetEvent(port->pollIdleEvent);
    if (again) {
      port->pollingEnabled = 1;
      StartPollThread(port);
    }
    port->pollWakeLate = 0;
  }
  if (wake) CloseHandle(wake);
}

void Ended(PortContext* port, bool taken) {
  ThreadEnds(port);
  if (taken) ReleaseMutex(port->portMutex);
}

// A job counts as waiting when none of its status bits lies in the shared job mask. The first
// EnumJobsW call only asks for the size, and a printer handle opened here stays in the binding for
// later calls.
bool BindingHasWaitingJob(PortContext* port) {
  PortLock guard(port);
  for (PrinterBinding* b = port->printerBindings; b; b = b->next) {
    if (!b->spoolerPrinter) OpenPrinterW(b->printerName, &b->spoolerPrinter, nullptr);
    if (!b->spoolerPrinter) continue;
    DWORD needed = 0, count = 0;
    EnumJobsW(b->spoolerPrinter, 0, 0xFFFFFFFFu, 1, nullptr, 0, &needed, &count);
    BYTE* jobs = needed ? static_cast<BYTE*>(LmAlloc(needed)) : nullptr;
    bool waiting = false;
    if (jobs && EnumJobsW(b->spoolerPrinter, 0, 0xFFFFFFFFu, 1, jobs, needed, &needed, &count)) {
      const auto* list = reinterpret_cast<const JOB_INFO_1W*>(jobs);
      for (DWORD i = 0; i < count && !waiting; ++i) waiting = !(list[i].Status & g_lm.jobStatusMask);
    }
    LmFree(jobs);
    if (waiting) return true;
  }
  return false;
}

}  // namespace

// This is more than a query: a suspend request is settled here. An open job cancels the request;
// otherwise the poll requests are cleared and 1 is returned. suspendRequest itself stays set,
// because StopPolling still needs it to decide whether to end the tracked jobs.
int PollMayStop(PortContext* port) {
  if (port->suspendRequest) {
    if (Has(port, kJobOpen)) {
      port->suspendRequest = 0;
      port->ustatusOffPending = 0;
      return 0;
    }
    if (port->jobQueueHead && IsKind(port, kKindBidi)) port->ustatusOffPending = 1;
    port->pollingEnabled = 0;
    port->pollWakeLate = 0;
    port->jobPollRequest = 0;
    return 1;
  }
  return (port->pollingEnabled || port->jobPollRequest) ? 0 : 1;
}

DWORD WINAPI PollThread(LPVOID argument) {
  auto* port = static_cast<PortContext*>(argument);
  port->pollPassCount = 0;
  RefreshPortPrinters(port);
  SetPolling(port, true);
  // A stop asked for before the first pass takes the same way out as a later one: stop, reset,
  // then end the thread, all under the port mutex if it could be taken.
  if (PollMayStop(port)) {
    bool taken = false;
    TakePortMutex(port, &taken);
    StopPolling(port);
    ResetPort(port);
    Ended(port, taken);
    return 0;
  }
  bool rebuilt = false;
  for (;;) {
    bool toEndCheck = true;
    if (Has(port, kPollRun) && !PollMayStop(port)) {
      rebuilt = false;
      // The printers are looked up again on every third pass: the counter goes 0 to 1 with a
      // refresh, then to 2, then to 3, which wraps to 0, so the fourth pass refreshes again.
      if (port->pollPassCount == 0) {
        RefreshPortPrinters(port);
        rebuilt = true;
        port->pollPassCount = 1;
      } else if (++port->pollPassCount > 2) {
        port->pollPassCount = 0;
      }
      if (port->printerBindings && Has(port, kPollRun)) {
        // A wake or a timeout starts the pass over without the mutex, so the stop conditions are
        // tested again before any port work.
        if (!MutexOrWake(port, 30000)) continue;
        RebindStatusManager(port);
        if (Has(port, kJobOpen)) ReflectJobPaused(port);
        // With no open job and an empty queue the job request has nothing to follow. Dropping it
        // here lets the PollMayStop test just below end polling without another status read.
        if (!Has(port, kJobOpen) && !port->jobQueueHead && port->jobPollRequest) {
          port->jobPollRequest = 0;
          port->writeReady = 0;
        }
        if (Has(port, kPollRun) && PollMayStop(port)) {
          ReleaseMutex(port->portMutex);
          continue;
        }
        if (port->printerBindings || port->jobQueueHead) PollStep(port);
        // If the printer is unreachable and its job has left the spooler, no reply will finish the
        // tracking. Ending it here keeps the queue from holding the thread in its loop.
        if (Has(port, kDeviceUnreachable) && port->jobQueueHead && !CurrentJobExists(port))
          EndJobTracking(port, false);
        if (!Has(port, kJobOpen) && !port->jobQueueHead && port->jobPollRequest) {
          port->jobPollRequest = 0;
          port->writeReady = 0;
          if (IsKind(port, kKindBidi)) port->ustatusOffPending = 1;
        }
        ReleaseMutex(port->portMutex);
        if (Has(port, kPollRun) && port->printerBindings && !PollMayStop(port)) {
          // The pause is shortest while a job is open (2900), a little longer with queued jobs
          // (3000) and longest when idle (4000). The wake event cuts it short.
          DWORD ms = Has(port, kJobOpen) ? 2900 : port->jobQueueHead ? 3000 : 4000;
          if (port->pollWakeEvent) WaitForSingleObject(port->pollWakeEvent, Paced(ms));
          continue;
        }
      }
    }
    if (toEndCheck) {
      // The decision to leave is made again under the port mutex, since a request may have arrived
      // after the test above. While the port is closing the mutex is not taken.
      bool taken = false;
      if (!Has(port, kClosing)) TakePortMutex(port, &taken);
      bool leave = (Has(port, kPollRun) && PollMayStop(port)) || !Has(port, kPollRun);
      if (!leave) {
        // If this pass already refreshed and still has no printer, one more lookup under the mutex
        // decides. A printer found now keeps the thread alive after a pause.
        if (rebuilt) RefreshPortPrinters(port);
        if (!port->printerBindings) leave = true;
      }
      if (!leave) {
        ReleasePortMutex(port, taken);
        if (port->pollWakeEvent) WaitForSingleObject(port->pollWakeEvent, Paced(4000));
        continue;
      }
      StopPolling(port);
      if (!port->printerBindings && Has(port, kPollRun)) {
        SetExtStatusFromPort(port);
        ResetPrinterStatus(port, false);
        ClearErrorFlags(port, false);
      }
      ResetPort(port);
      Ended(port, taken);
      return 0;
    }
  }
}

void PollStep(PortContext* port) {
  port->lowerOpenedByPoll = 0;
  // 0xFFFFFFFF means no partial write is on record. The unsigned difference survives the wrap of
  // the tick counter: a write at 0xFFFFFF00 seen at 0x100 is 0x200, or 512 ms, old. While the
  // record is recent, no status is fetched here.
  bool recentPartial = port->partialWriteTick != 0xFFFFFFFFu && GetTickCount() - port->partialWriteTick < Paced(20000);
  if (!recentPartial) port->partialWriteTick = 0xFFFFFFFFu;
  const bool network = IsKind(port, kKindBidi) && IsKind(port, kKindNetwork);
  if (!recentPartial) {
    if (network) {
      // An agent that did not answer the status read just now is not
      // walked: the walk would wait as long again for nothing, and hold
      // the port from every command meanwhile.
      if (FetchDeviceStatus(port) || !Has(port, kDeviceUnreachable))
        if (!Has(port, kHeaderPending)) TrackNetworkJobs(port);
      return;
    }
    if (IsKind(port, kKindBidi)) {
      OpenPortForResend(port);
      FetchDeviceStatus(port);
    }
  }
  if (network) return;
  if (port->pendingLength && !Has(port, kJobOpen) && !Has(port, kJobCancelled)) {
    OpenPortForResend(port);
    // Setting bit 0x2 for this one call makes RawWrite check the free blocks before it sends.
    // WriteCommand gets no data of its own, so it sends just the pending bytes.
    bool switched = IsKind(port, kKindUsb) && !IsFlowControlled(port);
    if (switched) {
      port->myPortMode |= 0x2;
      port->writeReady = 1;
    }
    WriteCommand(port, nullptr, 0, nullptr, true, false);
    if (switched) port->myPortMode &= ~0x2u;
  }
  if (port->jobQueueHead || Has(port, kJobOpen)) {
    OpenPortForResend(port);
    ReadReplies(port, 0);
    // RawWrite reads the status anew when too few blocks are left, so counting down here ages an
    // old figure. With no manager, 5 falls to 4, below the 5 needed, and the next flow-controlled
    // write fetches the status first.
    if (port->freeBlocks > 0) --port->freeBlocks;
    if (Has(port, kDropPending)) {
      DiscardPending(port);
      ClearState(port, kDropPending | kReplyHold);
      SetState(port, kStatusResumed | kReplyMark);
      FetchDeviceStatus(port);
    }
  }
  if (port->lowerOpenedByPoll) {
    CloseLowerDocument(port);
    ClearState(port, kLowerOpen);
    port->lowerOpenedByPoll = 0;
  }
}

// Returns 1 without opening anything if the port is not bidirectional or a document is already
// open. lowerOpenedByPoll marks a document opened here, so PollStep closes that one and leaves a
// job's document alone.
int OpenPortForResend(PortContext* port) {
  if (!IsKind(port, kKindBidi) || Has(port, kLowerOpen)) return 1;
  if (!OpenChannelDocument(port)) return 0;
  SetState(port, kLowerOpen);
  port->lowerOpenedByPoll = 1;
  return 1;
}

DWORD WINAPI JobWatcherThread(LPVOID argument) {
  auto* port = static_cast<PortContext*>(argument);
  RefreshPortPrinters(port);
  SetPolling(port, true);
  for (;;) {
    if (port->pollWakeEvent) WaitForSingleObject(port->pollWakeEvent, Paced(3000));
    if (port->suspendRequest && Has(port, kJobOpen)) {
      port->suspendRequest = 0;
      port->ustatusOffPending = 0;
      break;
    }
    if (!Has(port, kPollRun) || Has(port, kJobOpen) || !BindingHasWaitingJob(port)) break;
    if (!MutexOrWake(port, 30000)) continue;
    // Getting the mutex may have taken up to the whole wait, so a job may have opened or a stop
    // may have come meanwhile. Both are tested again before the port is used.
    if (!Has(port, kPollRun) || Has(port, kJobOpen)) {
      ReleaseMutex(port->portMutex);
      break;
    }
    RebindStatusManager(port);
    FetchDeviceStatus(port);
    ReleaseMutex(port->portMutex);
  }
  bool taken = false;
  if (!Has(port, kClosing)) TakePortMutex(port, &taken);
  port->jobWatcherRunning = 0;
  RefreshPortPrinters(port);
  // The polling bit is cleared before ThreadEnds, which may start a new poll thread. In the other
  // order this thread could wipe the bit the new one has just set.
  SetPolling(port, false);
  ThreadEnds(port);
  ReleasePortMutex(port, taken);
  return 0;
}

void StopPolling(PortContext* port) {
  // The request flag is read here and cleared further down, so the jobs must be ended before that
  // reset.
  if (port->suspendRequest && port->jobQueueHead) EndAllJobs(port);
  if (port->ustatusOffPending && !IsKind(port, kKindNetwork)) {
    if (!Has(port, kClosing)) SendUstatusOff(port);
    port->ustatusOffPending = 0;
  }
  RefreshPortPrinters(port);
  SetPolling(port, false);
  port->suspendRequest = 0;
  port->pollingEnabled = 0;
  port->jobPollRequest = 0;
  port->ustatusOffPending = 0;
}

int SendUstatusOff(PortContext* port) {
  uint32_t w[3];
  ReadWords(port, w);
  if ((w[1] & 0x100) || !Has(port, kDeviceAnswered) || (w[2] & (0x1000 | 0x200))) return 0;
  // The PJL command is framed by two exit sequences of 9 bytes each; with its 17 bytes that makes
  // 35. The size less one leaves out the closing NUL.
  static const char kOff[] = "\x1b%-12345X@PJL USTATUSOFF\r\n\x1b%-12345X";
  WriteCommand(port, reinterpret_cast<const BYTE*>(kOff), sizeof kOff - 1, nullptr, false, false);
  DiscardPending(port);
  return 1;
}

void ResetPort(PortContext* port) {
  PortLock guard(port);
  // The mask is inverted, so the bits in 0xF4401D4E survive the reset and all other state bits go.
  ClearState(port, ~0xF4401D4Eu);
  port->statusRead = 0;  // the state bits of the last status read are gone
  port->pollPassCount = 0;
  ClearErrorFlags(port, true);
  uint32_t zero = 0;
  StoreVariable(port, "JobStatus", &zero, 4);
  ResetDisplayValues(port, false);
  port->replyLineFlag = 0;
  port->writeDeferred = 0;
  DiscardPending(port);
  ResetReplyParser(port->replyParser, true, port);
  while (JobQueueEntry* e = port->jobQueueHead) {
    port->jobQueueHead = e->next;
    LmFree(e);
  }
  port->jobQueueTail = nullptr;
  FreeTrackedJobs(port);
  // A null status stands for three zero words, which match no table row, so the spooler's port
  // status is cleared unless a query is requested.
  if (!port->queryRequested)
    for (PrinterBinding* b = port->printerBindings; b; b = b->next) UpdateBindingPortState(port, b, nullptr);
  port->portBusy = 0;
}

void DrainInput(bool wait, PortContext* port) {
  bool opened = false;
  if (!Has(port, kLowerOpen)) {
    if (!OpenChannelDocument(port)) return;
    opened = true;
    SetState(port, kLowerOpen);
  }
  const DWORD piece = IsKind(port, kKindUsb) ? 1025 : 1024;
  for (int round = 0; round < 8; ++round) {
    DWORD total = 0;
    for (;;) {
      if (wait) PacedSleep(1100);
      BYTE buffer[1025];
      DWORD read = 0;
      if (!RawRead(port, buffer, piece, &read) || read == 0) break;
      total += read;
    }
    // A round that read more than 4500 bytes suggests more is coming: five reads of 1024 make 5120
    // and lead to a pause and another round, while four make 4096 and end the loop. Eight rounds
    // are the limit.
    if (total <= 4500) break;
    if (!PortSleep(port, 4000)) break;
  }
  if (opened) {
    CloseLowerDocument(port);
    ClearState(port, kLowerOpen);
  }
}

}  // namespace qvlm
