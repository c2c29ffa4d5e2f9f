// Following every job from the spooler to the printed page: the job
// reports ("PrintingJobInfo2": started, pages, ended) built from the
// printer's USTATUS JOB replies on local ports and from its job table over
// SNMP on network ports, their delivery to the job's printer, and the
// spooler told when the job's last page is out.
#include <cstdlib>
#include <cstring>

#include "LangMon.h"

namespace qvlm {

namespace {

constexpr uint32_t kStarted = kVarReportStarted;
constexpr uint32_t kEnded = kVarReportEnded;

StatusVariableRecord* JobInfo(PortContext* port) {
  return FindJobVariable("PrintingJobInfo2", port->statusVariables, port);
}

uint32_t ReportJobId(const void* value) {
  uint32_t id = 0;
  std::memcpy(&id, static_cast<const BYTE*>(value) + 288, 4);
  return id;
}
void SetReportJobId(void* value, uint32_t id) { std::memcpy(static_cast<BYTE*>(value) + 288, &id, 4); }
void SetReportPages(void* value, uint32_t pages) { std::memcpy(static_cast<BYTE*>(value) + 292, &pages, 4); }
uint32_t ReportPages(const void* value) {
  uint32_t pages = 0;
  std::memcpy(&pages, static_cast<const BYTE*>(value) + 292, 4);
  return pages;
}

BYTE* NewReport() { return static_cast<BYTE*>(LmAlloc(kJobInfoSize)); }

TrackedReport* NewNode(const BYTE* value, uint32_t flags) {
  auto* node = static_cast<TrackedReport*>(LmAlloc(sizeof(TrackedReport)));
  if (!node) return nullptr;
  node->value = NewReport();
  if (!node->value) {
    LmFree(node);
    return nullptr;
  }
  std::memcpy(node->value, value, kJobInfoSize);
  node->flags = flags;
  node->changed = 1;
  return node;
}

void AppendNode(PortContext* port, TrackedReport* node) {
  if (!node || !port->trackedJobs) return;
  TrackedReport** tail = &port->trackedJobs->first;
  while (*tail) tail = &(*tail)->next;
  *tail = node;
  ++port->trackedJobs->count;
}

void DropNodes(PortContext* port) { FreeTrackedJobs(port); }

JobQueueEntry* EntryOf(PortContext* port, uint32_t jobId) {
  for (JobQueueEntry* e = port->jobQueueHead; e; e = e->next)
    if (e->jobId == jobId) return e;
  return nullptr;
}

// Removes one job record, the spooler told that its last page is out.
void RemoveEntry(PortContext* port, JobQueueEntry* entry) {
  JobQueueEntry** link = &port->jobQueueHead;
  JobQueueEntry* previous = nullptr;
  while (*link && *link != entry) {
    previous = *link;
    link = &(*link)->next;
  }
  if (!*link) return;
  // Done only because the printer finished or began a later job: a job
  // whose own end the printer never showed may have been lost in a restart
  // before it printed. Only its page count tells it printed; without that
  // it is failed, to be printed again, not told printed.
  if (!(entry->flags & kEntryFinished)) EndUnconfirmedJob(port, entry);
  NotifyJobEjected(port, entry);
  *link = entry->next;
  if (port->jobQueueTail == entry) port->jobQueueTail = previous;
  LmFree(entry);
}

bool SendReport(PrinterBinding* b, uint32_t jobId, uint32_t flagsStarted) {
  if (!b || !b->managerHandle || !b->fn.UpdatePrinterStatusA) return false;
  if (b->flags & kBindingMuted) return true;
  BYTE value[kJobInfoSize] = {};
  SetReportJobId(value, flagsStarted ? jobId : 0);
  return b->fn.UpdatePrinterStatusA(b->managerHandle, "PrintingJobInfo2", value, kJobInfoSize) == 0;
}

// The job named in a NAME line: the printer's own "MSJOB n", or one of the
// monitor's names, compared whole.
bool IdentifyJob(const char* value, size_t length, PortContext* port, bool ended, uint32_t* jobId) {
  if (length > 7 && std::strncmp(value, "\"MSJOB ", 7) == 0 && value[7] >= '0' && value[7] <= '9') {
    *jobId = static_cast<uint32_t>(std::strtoul(value + 7, nullptr, 10));
    return true;
  }
  size_t start = value[0] == '"' ? 1 : 0;
  if (start == 0 && !(length >= 2 && value[0] == '0' && value[1] == '3')) return false;
  size_t n = 0;
  while (start + n < length && value[start + n] != '"' && n < kJobNameSize - 1) ++n;
  char name[kJobNameSize];
  CopyBounded(name, sizeof name, value + start, n);
  for (JobQueueEntry* e = port->jobQueueHead; e; e = e->next) {
    const char* candidate = ended ? e->endName : e->startName;
    if (candidate[0] && std::strcmp(candidate, name) == 0) {
      *jobId = e->jobId;
      if (!ended) e->startName[0] = '\0';
      return true;
    }
  }
  return false;
}

const char* LineEnd(const char* text) {
  const char* lf = std::strchr(text, '\n');
  return lf;
}

}  // namespace

void FreeTrackedJobs(PortContext* port) {
  if (!port->trackedJobs) return;
  while (TrackedReport* node = port->trackedJobs->first) {
    port->trackedJobs->first = node->next;
    LmFree(node->value);
    LmFree(node);
  }
  port->trackedJobs->count = 0;
}

void BeginJobReport(PortContext* port) {
  PortLock guard(port);
  ReplyParserState* state = port->replyParser;
  if (!state || !JobInfo(port)) return;
  LmFree(state->buffer);
  state->buffer = NewReport();
  state->bufferSize = state->buffer ? kJobInfoSize : 0;
  state->bufferFlags = kStarted | kVarKeep;
}

void EndJobReport(PortContext* port) {
  PortLock guard(port);
  port->lastPageNumber = 0;
  ReplyParserState* state = port->replyParser;
  StatusVariableRecord* r = JobInfo(port);
  if (!state || !r || !r->value) return;
  LmFree(state->buffer);
  state->buffer = NewReport();
  state->bufferSize = state->buffer ? kJobInfoSize : 0;
  uint32_t flags = r->flags & ~kVarKeep;
  if (port->trackedJobs && port->trackedJobs->count) flags |= kVarKeep;
  state->bufferFlags = flags | kEnded;
}

void CommitJobReport(PortContext* port, uint32_t jobId) {
  PortLock guard(port);
  ReplyParserState* state = port->replyParser;
  StatusVariableRecord* r = JobInfo(port);
  if (!state || !r || !state->buffer) return;
  BYTE* buffer = state->buffer;
  state->buffer = nullptr;
  state->bufferSize = 0;
  SetReportJobId(buffer, jobId);
  uint32_t flags = state->bufferFlags;
  bool collectionStartedOnly = (flags & kStarted) && !(flags & kEnded);
  bool currentStartedOnly = r->value && (r->flags & kStarted) && !(r->flags & kEnded);
  if ((flags & kEnded) && r->value) {
    LmFree(r->value);
    r->value = buffer;
    r->flags = flags;
    r->changed = 1;
    port->lastPageNumber = 0;
    PacedSleep(100);
  } else if (!(collectionStartedOnly && currentStartedOnly)) {
    DropNodes(port);
    LmFree(r->value);
    r->value = buffer;
    r->flags = flags;
    r->changed = 1;
    AppendNode(port, NewNode(buffer, flags));
    port->lastPageNumber = 0;
  } else {
    // A second job started while the first one's report is open: it waits.
    AppendNode(port, NewNode(buffer, flags));
    LmFree(buffer);
  }
}

bool JobStartLine(const char* text, const char** next, PortContext* port) {
  const char* end = LineEnd(text);
  if (!end) return false;
  BeginJobReport(port);
  *next = end + 1;
  return true;
}

bool JobEndLine(const char* text, const char** next, PortContext* port) {
  const char* end = LineEnd(text);
  if (!end) return false;
  EndJobReport(port);
  *next = end + 1;
  return true;
}

bool JobNameLine(const char* text, const char** next, PortContext* port) {
  const char* end = LineEnd(text);
  if (!end) return false;
  *next = end + 1;
  const char* eq = std::strchr(text, '=');
  if (!eq || eq > end) return true;
  const char* value = eq + 1;
  size_t length = static_cast<size_t>(end - value);
  while (length && (value[length - 1] == '\r')) --length;
  if (port->postScriptData && port->psCancelMark &&
      !(length > 7 && std::strncmp(value, "\"MSJOB ", 7) == 0)) {
    port->psCancelMark = 0;
    return true;
  }
  ReplyParserState* state = port->replyParser;
  bool ended = state && (state->bufferFlags & kEnded);
  uint32_t jobId = 0;
  PortLock guard(port);
  if (!IdentifyJob(value, length, port, ended, &jobId)) return true;
  // The printer named the job in its report of the job's end: it is done,
  // whatever came of the jobs before it.
  if (ended)
    for (JobQueueEntry* e = port->jobQueueHead; e; e = e->next)
      if (e->jobId == jobId) e->flags |= kEntryFinished;
  CommitJobReport(port, jobId);
  return true;
}

bool JobCancelLine(const char* text, const char** next, PortContext* port) {
  const char* end = LineEnd(text);
  if (!end) return false;
  *next = end + 1;
  const char* value = text;
  if (*value == '=') ++value;
  if (*value == '\r' || *value == '\n') {
    if (port->postScriptData) port->psCancelMark = 1;
  } else if (std::strncmp(value, "HOST_CANCELED", 13) == 0) {
    port->jobEndSeen = 1;
    EndJobTracking(port, true);
  }
  return true;
}

void AddPagesPrinted(PortContext* port, uint32_t page) {
  PortLock guard(port);
  StatusVariableRecord* r = JobInfo(port);
  if (!r || !r->value) return;
  uint32_t pages = ReportPages(r->value);
  uint32_t last = pages == 0 ? 0 : port->lastPageNumber;
  SetReportPages(r->value, pages + (page > last ? page - last : 0));
  port->lastPageNumber = page;
  r->changed = 1;
}

bool DeliverJobReport(PortContext* port, StatusVariableRecord* record) {
  if (!record->value) return false;
  const uint32_t jobId = ReportJobId(record->value);
  JobQueueEntry* entry = EntryOf(port, jobId);
  if (!entry) return false;
  const bool started = (record->flags & kStarted) != 0, ended = (record->flags & kEnded) != 0;
  if (started && entry != port->jobQueueHead) {
    // The printer began a later job: the earlier ones are done.
    bool first = true;
    PrinterBinding* lastBinding = nullptr;
    while (port->jobQueueHead && port->jobQueueHead != entry) {
      JobQueueEntry* e = port->jobQueueHead;
      PrinterBinding* b = e->printer;
      if (b && b->managerHandle && b->fn.UpdatePrinterStatusA) {
        bool sendStart = !(first && (ended || (e->flags & kEntryStartedDelivered))) && !(b->flags & kBindingMuted);
        bool ok = true;
        if (sendStart) ok = SendReport(b, e->jobId, 1);
        if (ok) SendReport(b, e->jobId, 0);
      }
      lastBinding = b;
      first = false;
      RemoveEntry(port, e);
    }
    if (ended && lastBinding) SendReport(lastBinding, jobId, 1);
  }
  bool sent = true;
  // "PrintingJobInfo2" and "SendingJobInfo" both go this way; each has its own size.
  const int32_t size = VariableSize(record);
  const bool report = std::strcmp(record->name, "PrintingJobInfo2") == 0;
  if (PrinterBinding* b = entry->printer) {
    if (ended && report) SetReportJobId(record->value, 0);
    if (started && ended) {
      if (size >= 296) SetReportPages(record->value, 0);
      PacedSleep(150);
    }
    if (!(b->flags & kBindingMuted)) {
      sent = b->managerHandle && b->fn.UpdatePrinterStatusA &&
             b->fn.UpdatePrinterStatusA(b->managerHandle, record->name, record->value, static_cast<DWORD>(size)) == 0;
    }
    if (started) entry->flags |= kEntryStartedDelivered;
  }
  if (!ended) return true;
  if (!started) {
    record->flags &= ~kEnded;
    return true;
  }
  record->flags &= ~(kStarted | kEnded);
  TrackedJobs* tracked = port->trackedJobs;
  if (tracked && tracked->first && tracked->first->next) {
    TrackedReport* done = tracked->first;
    tracked->first = done->next;
    --tracked->count;
    LmFree(done->value);
    LmFree(done);
    TrackedReport* second = tracked->first;
    LmFree(record->value);
    record->value = NewReport();
    if (record->value) std::memcpy(record->value, second->value, kJobInfoSize);
    record->flags = second->flags;
    if (sent && record->value) {
      JobQueueEntry* next = EntryOf(port, ReportJobId(record->value));
      if (next && next->printer && next->printer->managerHandle && next->printer->fn.UpdatePrinterStatusA &&
          !(next->printer->flags & kBindingMuted)) {
        PacedSleep(150);
        next->printer->fn.UpdatePrinterStatusA(next->printer->managerHandle, "PrintingJobInfo2", record->value,
                                               kJobInfoSize);
      }
    }
  } else {
    FreeTrackedJobs(port);
    LmFree(record->value);
    record->value = nullptr;
    record->flags = 0;
    record->changed = 0;
  }
  if (entry == port->jobQueueHead) {
    RemoveEntry(port, entry);
    if (IsKind(port, kKindUsb))
      while (port->jobQueueHead && port->jobQueueHead->jobId == jobId) RemoveEntry(port, port->jobQueueHead);
  }
  if (!port->jobQueueHead) SetPrinterStatusBusy(port, false);
  return true;
}

void EndAllJobs(PortContext* port) {
  PortLock guard(port);
  for (JobQueueEntry* e = port->jobQueueHead; e; e = e->next) EndUnconfirmedJob(port, e);
  uint32_t zero = 0;
  FindStatusVariable("PrinterQueue", port->statusVariables, port, true);
  StoreVariable(port, "PrinterQueue", &zero, 4);
  MarkChanged(port, "PrinterQueue");
  StatusVariableRecord* r = JobInfo(port);
  if (r && r->value) {
    SetReportJobId(r->value, port->jobQueueHead ? port->jobQueueHead->jobId : 0);
    SetReportPages(r->value, 0);
    r->flags = (r->flags & ~kVarKeep) | kEnded;
    r->changed = 1;
  }
  PublishChangedVariables(port);
  // Every job has been told done: the records go.
  while (JobQueueEntry* e = port->jobQueueHead) {
    port->jobQueueHead = e->next;
    LmFree(e);
  }
  port->jobQueueTail = nullptr;
  FreeTrackedJobs(port);
}

// The exchanges with the printer go without the port lock, so that the
// port's values and commands are not held up while a slow or silent agent
// is awaited; the caller holds the port mutex, which every user of the
// port's SNMP session holds. The job records are looked at, and found again
// by their job id, under the lock.
int TrackNetworkJobs(PortContext* port) {
  if (char* address = GetPrinterAddress(port->portName, port->portKind)) {
    SnmpEngineSession* fresh = SnmpOpen(address, port->community, "qvsnmpeng64.dll", port->snmpV3Only != 0);
    FreeText(address);
    PortLock guard(port);
    SnmpClose(port->snmpSession);
    port->snmpSession = fresh;
  }
  SnmpEngineSession* session = port->snmpSession;
  static const char kNames[] = "1.3.6.1.4.1.32473.1.8.59.6.1.1.3";
  int walked = session ? SnmpWalk(session, kNames) : 0;
  char value[256], oid[256];
  const size_t prefix = sizeof kNames - 2;  // the OID without its column
  while (walked && SnmpNextResult(session, value, nullptr, nullptr, oid)) {
    // The walk ends with the column of the job names.
    if (std::strncmp(oid, kNames, prefix) != 0 || oid[prefix] != '3' || oid[prefix + 1] != '.') break;
    if (std::strlen(value) < 10) continue;
    bool matched = false, startMatch = false;
    uint32_t jobId = 0;
    {
      PortLock guard(port);
      JobQueueEntry* previous = nullptr;
      for (JobQueueEntry* e = port->jobQueueHead; e; previous = e, e = e->next) {
        if (previous && previous->startName[0]) continue;
        if (std::strcmp(e->startName, value) == 0 || std::strcmp(e->endName, value) == 0) {
          matched = true;
          jobId = e->jobId;
          startMatch = std::strcmp(e->startName, value) == 0;
          break;
        }
      }
    }
    if (!matched) continue;
    char stateOid[256];
    CopyBounded(stateOid, sizeof stateOid, oid);
    stateOid[prefix] = '9';
    int32_t state = 0;
    SnmpGet(session, nullptr, &state, stateOid);
    const bool finished = state == 14 || state == 17;
    {
      PortLock guard(port);
      JobQueueEntry* match = EntryOf(port, jobId);
      if (match && startMatch && std::strcmp(match->startName, value) == 0) {
        BeginJobReport(port);
        match->startName[0] = '\0';
        CommitJobReport(port, jobId);
        PublishChangedVariables(port);
      }
      if (match && finished) match->flags |= kEntryFinished;
    }
    if (startMatch && !finished) break;
  }
  SnmpClearResults(session);
  uint32_t uncounted = 0;
  {
    PortLock guard(port);
    PublishChangedVariables(port);
    // Every job up to the last one the printer finished: started (when that
    // report is still missing), then ended.
    uint32_t ids[64];
    size_t count = 0;
    JobQueueEntry* lastFinished = nullptr;
    for (JobQueueEntry* e = port->jobQueueHead; e; e = e->next)
      if (e->flags & kEntryFinished) lastFinished = e;
    for (JobQueueEntry* e = port->jobQueueHead; lastFinished && e && count < 64; e = e->next) {
      ids[count++] = e->jobId;
      if (e == lastFinished) break;
    }
    for (size_t i = 0; i < count; ++i) {
      JobQueueEntry* e = EntryOf(port, ids[i]);
      if (!e) continue;
      if (e->startName[0]) {
        BeginJobReport(port);
        e->startName[0] = '\0';
        CommitJobReport(port, ids[i]);
        PublishChangedVariables(port);
      }
      EndJobReport(port);
      CommitJobReport(port, ids[i]);
      PublishChangedVariables(port);
    }
    // The printer's page counter as the first job it has not finished comes
    // first, for a job not counted as it went out (the printer was still at
    // an earlier one): should that job's row be lost before it is seen
    // finished, the counter still tells whether the printer printed after it
    // (the job's end of tracking, EndUnconfirmedJob).
    JobQueueEntry* first = port->jobQueueHead;
    while (first && (first->flags & (kEntryFinished | kEntryEjected))) first = first->next;
    if (walked && first && !(first->flags & (kEntryCounted | kEntryClosed))) uncounted = first->jobId;
  }
  uint32_t pages = 0;
  if (uncounted && ReadLifePageCount(port, &pages)) {
    PortLock guard(port);
    JobQueueEntry* first = port->jobQueueHead;
    while (first && (first->flags & (kEntryFinished | kEntryEjected))) first = first->next;
    if (first && first->jobId == uncounted && !(first->flags & (kEntryCounted | kEntryClosed))) {
      first->pagesBefore = pages;
      first->flags |= kEntryCounted;
    }
  }
  return walked;
}

void CountJobGoingOut(PortContext* port) {
  uint32_t jobId = 0;
  bool idle = false;
  {
    PortLock guard(port);
    if (!IsKind(port, kKindNetwork)) return;
    JobQueueEntry* job = port->jobQueueTail;
    if (!job || job->jobId != port->jobId) return;
    job->flags |= kEntryWentOut;
    if (job->flags & kEntryCounted) return;
    bool ahead = false;
    for (JobQueueEntry* e = port->jobQueueHead; e && e != job; e = e->next)
      if (!(e->flags & (kEntryFinished | kEntryEjected))) ahead = true;
    // With an earlier job still printing, pages counted from now on may be
    // its own: this job is counted once that one is seen finished.
    idle = port->printerIdle != 0;
    if (ahead && !idle) return;
    jobId = job->jobId;
  }
  uint32_t pages = 0;
  if (!ReadLifePageCount(port, &pages)) return;
  PortLock guard(port);
  JobQueueEntry* job = port->jobQueueTail;
  if (!job || job->jobId != jobId || (job->flags & kEntryCounted)) return;
  // An idle printer printed, or lost, every job it had: their pages are all
  // counted now, and those to come are this job's or later ones'.
  // One not counted yet is never counted after this: the pages of this job
  // would be taken for its own.
  if (idle)
    for (JobQueueEntry* e = port->jobQueueHead; e && e != job; e = e->next)
      if (!(e->flags & kEntryClosed)) {
        e->pagesAfter = pages;
        e->flags |= kEntryClosed;
      }
  job->pagesBefore = pages;
  job->flags |= kEntryCounted;
}

bool ReadLifePageCount(PortContext* port, uint32_t* pages) {
  if (!port || !pages || !IsKind(port, kKindNetwork) || Has(port, kDeviceUnreachable)) return false;
  char address[257] = {}, community[256] = {};
  bool v3Only = false;
  {
    PortLock guard(port);
    if (port->hostAddress) {
      CopyBounded(address, sizeof address, port->hostAddress);
    } else if (char* found = GetPrinterAddress(port->portName, port->portKind)) {
      CopyBounded(address, sizeof address, found);
      FreeText(found);
    }
    CopyBounded(community, sizeof community, port->community ? port->community : "public");
    v3Only = port->snmpV3Only != 0;
  }
  if (!address[0]) return false;
  // A session of its own: the port's may be in use on another thread.
  if (SnmpEngineSession* session = SnmpOpen(address, community, "qvsnmpeng64.dll", v3Only)) {
    static const char kLifeCount[] = "1.3.6.1.2.1.43.10.2.1.4.1.1";
    int32_t value = 0;
    const bool read = SnmpGet(session, nullptr, &value, kLifeCount) && value > 0;
    SnmpClose(session);
    if (read) {
      *pages = static_cast<uint32_t>(value);
      return true;
    }
  }
  // An agent without the Printer MIB's counter: the printer's own PJL count.
  return ReadPjlPageCount(address, pages);
}

bool ParsePjlPageCount(const char* reply, uint32_t* pages) {
  const char* head = std::strstr(reply, "@PJL INFO PAGECOUNT");
  const char* line = head ? std::strchr(head, '\n') : nullptr;
  if (!line) return false;
  ++line;
  // The count's line, then the reply's end: "PAGECOUNT=" and the number.
  const char* end = std::strchr(line, '\n');
  if (!end || end[1] != '\f' || std::strncmp(line, "PAGECOUNT=", 10) != 0) return false;
  const char* digits = line + 10;
  if (*digits < '0' || *digits > '9') return false;
  char* after = nullptr;
  const unsigned long value = std::strtoul(digits, &after, 10);
  if (after == digits || (*after != '\r' && *after != '\n') || value > 0xFFFFFFFFul) return false;
  *pages = static_cast<uint32_t>(value);
  return true;
}

bool ReadPjlPageCount(const char* address, uint32_t* pages) {
  PjlSocketClient client(false, false);
  static const char kQuery[] = "\x1b%-12345X@PJL INFO PAGECOUNT\r\n\x1b%-12345X";
  if (client.Connect(address) != 1 || !client.Send(kQuery, sizeof kQuery - 1)) return false;
  char reply[1024] = {};
  size_t received = 0;
  const DWORD wait = PacedAnswerWait(3000);
  const DWORD start = GetTickCount();
  for (DWORD spent = 0; spent < wait; spent = GetTickCount() - start) {
    if (!client.WaitReadable(wait - spent)) break;
    const size_t before = received;
    client.lastError = 0;
    client.Receive(reply, sizeof reply, &received);
    if (ParsePjlPageCount(reply, pages)) return true;
    // Closed, broken or full without the count: no count from this printer.
    if (received == before || client.lastError || received + 1 >= sizeof reply) break;
  }
  return false;
}

}  // namespace qvlm
