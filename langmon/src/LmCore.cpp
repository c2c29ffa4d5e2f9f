// The monitor's entry, the table it gives the spooler, the port record and
// its life, the port's kind, the model check; and the small routines the
// other parts share (memory, text, locks, threads, the community, masks).
#include "win/winsock2.h"

#include "LangMon.h"
#include "StatusMonitorTree.h"
#include "qvplat/text.h"
#include "win/wincrypt.h"

#include <cstring>
#include "qvplat/guard.h"

namespace qvlm {

MonitorState g_lm;

// Ties the model a device reports to a driver name and a mask. The lengths must equal the text, as
// 13 does for "Printer P7410". The end row is found by its null model, and its zero mask also
// serves CheckDeviceModel as the result for no match.
const DriverModelEntry kDriverModels[] = {
    {"Printer P7410", 13, u"Quorvel Printer P7410 PCL6", kP7410Model},
    {nullptr, 0, nullptr, {0, 0}},
};

// ---- Memory and text ---------------------------------------------------------------
void* LmAlloc(size_t size) {
  // The heap exists between ProcessAttach and ProcessDetach; outside that time allocation yields
  // null. Memory comes zeroed, and the text routines below depend on that for their terminators.
  if (!g_lm.heap) return nullptr;
  return HeapAlloc(g_lm.heap, HEAP_ZERO_MEMORY, size ? size : 1);
}
void* LmRealloc(void* p, size_t size) {
  if (!p) return LmAlloc(size);
  // On failure the result is null and the old block stays valid, so the caller must keep the old
  // pointer until it has checked the new one.
  return HeapReAlloc(g_lm.heap, HEAP_ZERO_MEMORY, p, size ? size : 1);
}
void LmFree(void* p) {
  if (p && g_lm.heap) HeapFree(g_lm.heap, 0, p);
}
char* DupTextN(const char* text, size_t length) {
  if (!text) return nullptr;
  // The extra byte is already zero and ends the copy, so the source needs no terminator, only
  // length readable bytes.
  char* copy = static_cast<char*>(LmAlloc(length + 1));
  if (copy) std::memcpy(copy, text, length);
  return copy;
}
char* DupText(const char* text) { return text ? DupTextN(text, std::strlen(text)) : nullptr; }
size_t WideLength(const char16_t* s) {
  size_t n = 0;
  while (s && s[n]) ++n;
  return n;
}

bool WideContains(const char16_t* text, const char16_t* part) {
  const size_t n = WideLength(part);
  // An empty part is never found, unlike in the usual substring search.
  if (n == 0) return false;
  for (; text && *text; ++text) {
    size_t i = 0;
    while (i < n && text[i] == part[i]) ++i;  // stops at the text's end
    if (i == n) return true;
  }
  return false;
}
char16_t* DupWideText(const char16_t* text) {
  if (!text) return nullptr;
  size_t n = WideLength(text);
  auto* copy = static_cast<char16_t*>(LmAlloc((n + 1) * 2));
  if (copy) std::memcpy(copy, text, n * 2);
  return copy;
}
void FreeText(void* text) { LmFree(text); }
// Replaces *owned with the joined text and frees the old one. The old text is freed after both
// copies, so text may point into it. If memory runs out, *owned is left as it was.
void AppendText(char** owned, const char* text) {
  size_t a = *owned ? std::strlen(*owned) : 0, b = text ? std::strlen(text) : 0;
  char* joined = static_cast<char*>(LmAlloc(a + b + 1));
  if (!joined) return;
  if (a) std::memcpy(joined, *owned, a);
  if (b) std::memcpy(joined + a, text, b);
  LmFree(*owned);
  *owned = joined;
}
char* WideToAnsi(const char16_t* text) {
  if (!text) return nullptr;
  // A length of -1 makes the count include the terminator. The first call measures and the second
  // converts; the caller frees the result with FreeText.
  int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return nullptr;
  char* out = static_cast<char*>(LmAlloc(static_cast<size_t>(n) + 1));
  if (out) WideCharToMultiByte(CP_ACP, 0, text, -1, out, n, nullptr, nullptr);
  return out;
}
char16_t* Utf8ToWide(const char* text) {
  if (!text) return nullptr;
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (n <= 0) return nullptr;
  auto* out = static_cast<char16_t*>(LmAlloc((static_cast<size_t>(n) + 1) * 2));
  if (out) MultiByteToWideChar(CP_UTF8, 0, text, -1, out, n);
  return out;
}
const char* FindChar(const char* text, char c) { return text ? std::strchr(text, c) : nullptr; }
int CompareBytes(const char* a, const char* b, size_t count) {
  // Zero bytes do not end the comparison. Narrowing the difference cannot turn unequal bytes into
  // 0, because it lies between -255 and 255.
  for (size_t i = 0; i < count; ++i)
    if (a[i] != b[i]) return static_cast<signed char>(a[i] - b[i]);
  return 0;
}
// Stops at the first of three limits: size - 1, length, or a zero in the text. With size 8,
// "Printer P7410" becomes "Printer". The output is terminated even for a null text.
void CopyBounded(char* out, size_t size, const char* text, size_t length) {
  if (!out || size == 0) return;
  size_t n = 0;
  if (text)
    while (n + 1 < size && n < length && text[n]) ++n;
  if (n) std::memcpy(out, text, n);
  out[n] = '\0';
}
bool WideEqual(const char16_t* a, const char16_t* b) {
  // A null equals only another null, not an empty text.
  if (!a || !b) return a == b;
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}
bool WideEqualNoCase(const char16_t* a, const char16_t* b) {
  if (!a || !b) return a == b;
  return lstrcmpiW(a, b) == 0;
}

// ---- Masks, ticks, versions ------------------------------------------------------------
bool MasksMeet(ModelMask a, ModelMask b) { return (a.low & b.low) || (a.high & b.high); }
bool MasksDiffer(ModelMask a, ModelMask b) { return a.low != b.low || a.high != b.high; }
// With start set, stamps the timer; otherwise tells whether the interval has passed. Zero means
// not started, so a start at tick 0 is stored as 1. A timer of 0xFFFFFF00 read at tick 0x100
// counts 0x200, that is 512 ms.
int TickTimer(uint32_t* timer, bool start, uint32_t interval) {
  uint32_t now = GetTickCount();
  if (start) {
    *timer = now ? now : 1;
    return 1;
  }
  if (*timer == 0) return 0;
  return now - *timer >= interval ? 1 : 0;  // unsigned difference: a wrap counts right
}
// Scales waits by the configured percentage: 4000 ms at 10 percent becomes 400. Zero and INFINITE
// keep their meaning, and a short wait never shrinks to 0, which would turn a waiting loop into a
// spinning one. The product needs 64 bits because a long wait times 100 can exceed 32.
DWORD Paced(DWORD ms) {
  if (ms == 0 || ms == INFINITE || g_lm.pacePercent >= 100) return ms;
  uint64_t scaled = static_cast<uint64_t>(ms) * g_lm.pacePercent / 100;
  return scaled ? static_cast<DWORD>(scaled) : 1;
}
// Waits for an answer are not shortened below 500 ms, or below the wait itself if that is less. At
// 10 percent, 4000 gives 500 and 300 stays 300.
DWORD PacedAnswerWait(DWORD ms) { return std::max(Paced(ms), std::min<DWORD>(ms, 500)); }
void PacedSleep(DWORD ms) { Sleep(Paced(ms)); }
void AnswerPause(DWORD ms) { Sleep(PacedAnswerWait(ms)); }

// Reads through the spooler's registry functions, so it works only once InitializeMonitor has
// stored init. The value counts only when true is returned.
bool ReadMonitorDword(const char16_t* name, DWORD* value) {
  MONITORINIT* init = g_lm.init;
  if (!init || !init->pMonitorReg) return false;
  HANDLE key = nullptr;
  if (init->pMonitorReg->fpOpenKey(init->hckRegistryRoot, u"", KEY_READ, &key, init->hSpooler) != ERROR_SUCCESS)
    return false;
  DWORD type = 0, size = 4;
  LONG rc = init->pMonitorReg->fpQueryValue(key, name, &type, reinterpret_cast<PBYTE>(value), &size, init->hSpooler);
  init->pMonitorReg->fpCloseKey(key, init->hSpooler);
  return rc == ERROR_SUCCESS && size == 4;
}

// Version 5.1 and up count; 5.0 does not.
bool IsXpOrLater() { return g_lm.major > 5 || (g_lm.major == 5 && g_lm.minor > 0); }
bool IsVistaOrLater() { return g_lm.major > 5; }

// The flags word is changed by spooler calls and by the port's threads at once. An atomic change
// keeps one of them from undoing a bit another has just set.
void SetState(PortContext* p, uint32_t bits) { __atomic_fetch_or(&p->stateFlags, bits, __ATOMIC_SEQ_CST); }
void ClearState(PortContext* p, uint32_t bits) { __atomic_fetch_and(&p->stateFlags, ~bits, __ATOMIC_SEQ_CST); }

// ---- Locks --------------------------------------------------------------------------------
void LockPort(PortContext* port) {
  // A null port means the lock of the whole monitor, which guards the port list. A port whose lock
  // could not be allocated goes unlocked. The same thread may enter again, provided that each
  // entry is matched by an UnlockPort.
  if (!port) {
    EnterCriticalSection(&g_lm.lock);
    ++g_lm.lockDepth;
  } else if (port->lock) {
    EnterCriticalSection(port->lock);
    ++port->lockDepth;
  }
}
void UnlockPort(PortContext* port) {
  if (!port) {
    // The depth is lowered while the lock is still held, since the lock protects the counter.
    --g_lm.lockDepth;
    LeaveCriticalSection(&g_lm.lock);
  } else if (port->lock) {
    --port->lockDepth;
    LeaveCriticalSection(port->lock);
  }
}

// Returning true means that the caller may go on, while *taken tells whether there is something to
// release. Callers hand that flag to ReleasePortMutex unchanged.
bool TakePortMutex(PortContext* port, bool* taken, DWORD timeoutMs) {
  *taken = false;
  if (IsKind(port, kKindShare) || !port->portMutex) return true;
  // A timeout of 0 selects the monitor's default and does not mean a test without waiting. An
  // abandoned mutex also belongs to the waiter now, so it counts as taken.
  DWORD w = WaitForSingleObject(port->portMutex, timeoutMs ? timeoutMs : g_lm.portMutexTimeoutMs);
  if (w == WAIT_OBJECT_0 || w == WAIT_ABANDONED) {
    *taken = true;
    return true;
  }
  return false;
}
void ReleasePortMutex(PortContext* port, bool taken) {
  if (taken) ReleaseMutex(port->portMutex);
}
// Returns false when the port began to close during the wait, which tells a loop to stop. Without
// a closing event it is a plain sleep.
bool PortSleep(PortContext* port, DWORD ms) {
  ms = Paced(ms);
  if (!port || !port->closingEvent) {
    Sleep(ms);
    return true;
  }
  return WaitForSingleObject(port->closingEvent, ms) != WAIT_OBJECT_0;
}

// ---- The port's threads ----------------------------------------------------------------------
bool StartPortThread(PortContext* port, LPTHREAD_START_ROUTINE routine, void* argument, int priority, bool suspended,
                     DWORD* id, HANDLE* handle) {
  // The lock is held from the clean-up to the entry in the list, so the count and the array change
  // together. The list owns the handle; the one given back through handle is the same handle and
  // must not be closed by the caller.
  PortLock guard(port);
  // Threads that ended are joined and forgotten.
  uint32_t kept = 0;
  // Live handles are moved down over the ended ones: with the second of three ended, the third
  // moves to index 1 and the count becomes 2.
  for (uint32_t i = 0; i < port->threadCount; ++i) {
    if (WaitForSingleObject(port->threads[i], 0) == WAIT_OBJECT_0)
      CloseHandle(port->threads[i]);
    else
      port->threads[kept++] = port->threads[i];
  }
  port->threadCount = kept;
  // ClosePort sets kClosing before it joins the threads. As this test and the listing share one
  // lock with JoinPortThreads, a new thread is either refused here or found by the join.
  if (port->threadCount >= kMaxPortThreads || Has(port, kClosing)) return false;
  DWORD threadId = 0;
  // Created suspended so that its priority, its list entry and the caller's outputs are in place
  // before it runs.
  HANDLE thread = CreateThread(nullptr, 16 * 1024, routine, argument, CREATE_SUSPENDED, &threadId);
  if (!thread) return false;
  if (priority != THREAD_PRIORITY_NORMAL) SetThreadPriority(thread, priority);
  port->threads[port->threadCount++] = thread;
  if (id) *id = threadId;
  if (handle) *handle = thread;
  if (!suspended) ResumeThread(thread);
  return true;
}

// Takes one handle out under the lock and waits for it outside, because an ending thread may need
// the lock itself. It must not be called from one of the port's own threads, which would then wait
// for itself forever.
void JoinPortThreads(PortContext* port) {
  for (;;) {
    HANDLE thread = nullptr;
    {
      PortLock guard(port);
      if (port->threadCount == 0) return;
      thread = port->threads[--port->threadCount];
    }
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
}

// ---- The community -------------------------------------------------------------------------------
char* ReadCommunity() {
  // Its own protected key, or the tree's key in a tree written before it.
  HKEY key = nullptr;
  LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, qvstatus::kCommunityKey, 0, KEY_READ, &key);
  // The fallback is for a missing key only; a key that exists but cannot be opened ends the
  // search.
  if (opened == ERROR_FILE_NOT_FOUND) opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, qvstatus::kTreeKey, 0, KEY_READ, &key);
  if (opened != ERROR_SUCCESS) return nullptr;
  char* result = nullptr;
  // Asks for the size first and refuses values over 256 bytes. If the size query fails, 256 is
  // assumed and the second query decides.
  auto read = [&](const char16_t* name, BYTE* buffer, DWORD* size) {
    DWORD type = 0, needed = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &needed) != ERROR_SUCCESS) needed = 256;
    if (needed > 256) return false;
    *size = 256;
    return RegQueryValueExW(key, name, nullptr, &type, buffer, size) == ERROR_SUCCESS;
  };
  // Two bytes more than a read may fill, and zeroed, so a full 256-byte value still ends with a
  // zero UTF-16 unit.
  BYTE selector[258] = {}, stored[258] = {};
  DWORD size = 0;
  if (read(qvstatus::kSelectCommunity, selector, &size)) {
    // The selector is REG_SZ: UTF-16.
    const auto* name = reinterpret_cast<const char16_t*>(selector);
    size_t n = WideLength(name);
    static const char16_t kChanged[] = u"ChangeCN00";
    bool changed = n <= 10 && n > 0 && std::memcmp(name, kChanged, n * 2) == 0;
    // Any other selector means the standard community "public". With no selector, or with the
    // named value missing, the result stays null.
    if (!changed) {
      result = DupText("public");
    } else if (read(name, stored, &size)) {
      // The value the selector names: a selector that is only the beginning
      // of "ChangeCN00" names a value of its own, which is read or missed as
      // it stands, never the full name's value.
      size = std::min<DWORD>(size, 256);
      std::string text = qvstatus::StoredCommunityText(stored, size);
      result = static_cast<char*>(LmAlloc(text.size() + 1));
      if (result) std::memcpy(result, text.c_str(), text.size() + 1);
      // The temporary copies of the community are wiped once the result is made; the returned copy
      // belongs to the caller.
      SecureZeroMemory(text.data(), text.size());
      SecureZeroMemory(stored, sizeof stored);
    }
  }
  RegCloseKey(key);
  return result;
}

// ---- Port records ----------------------------------------------------------------------------------
PortContext* FindPort(const char16_t* portName) {
  // OpenPortEx searches with the monitor lock held, so no other open can add the same name between
  // this search and the new record.
  for (PortContext* p = g_lm.ports; p; p = p->next)
    if (WideEqualNoCase(p->portName, portName)) return p;
  return nullptr;
}

void SetPrinterName(PortContext* port, const char16_t* printerName) {
  if (WideEqual(port->printerName, printerName)) return;
  PortLock guard(port);
  FreeText(port->printerName);
  // An empty name is stored as null, so later code has one form of "no printer" to test.
  port->printerName = printerName && *printerName ? DupWideText(printerName) : nullptr;
}

void ReadPortDriverModel(const char16_t* printerName, PortContext* port) {
  if (!printerName) return;
  char16_t path[600] = u"System\\CurrentControlSet\\control\\Print\\Printers\\";
  size_t at = WideLength(path);
  // A backslash would split the key path, so each becomes a comma: "\\srv\P1" is looked up as
  // ",,srv,P1". A name too long for the path is cut.
  for (size_t i = 0; printerName[i] && at + 1 < 600; ++i) path[at++] = printerName[i] == u'\\' ? u',' : printerName[i];
  path[at] = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  char16_t driver[257] = {};
  // 512 of the buffer's 514 bytes are offered, which leaves a zero unit to end an unterminated
  // value.
  DWORD type = 0, size = 512;
  LONG rc = RegQueryValueExW(key, u"Printer Driver", nullptr, &type, reinterpret_cast<BYTE*>(driver), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return;
  // A driver that is not in the table leaves driverModelBits unchanged, and CheckDeviceModel tries
  // again while they are zero.
  for (const DriverModelEntry* row = kDriverModels; row->deviceModel; ++row)
    if (WideEqualNoCase(row->driverName, driver)) port->driverModelBits = row->mask;
}

PortContext* CreatePortContext(const char16_t* portName, const char16_t* printerName) {
  size_t nameUnits = WideLength(portName) + 1;
  // The record and its name share one block, the name right behind the record. Freeing the record
  // frees portName too, so it must never be freed by itself.
  size_t size = sizeof(PortContext) + nameUnits * 2;
  auto* port = static_cast<PortContext*>(LmAlloc(size));
  if (!port) return nullptr;
  port->portName = reinterpret_cast<char16_t*>(port + 1);
  std::memcpy(port->portName, portName, nameUnits * 2);
  port->signature = 0x4F50;
  port->recordSize = static_cast<uint32_t>(size);
  if (printerName && *printerName) port->printerName = DupWideText(printerName);
  port->stateFlags = kStatusResumed;
  port->partialWriteTick = 0xFFFFFFFFu;
  port->portMutex = CreateMutexW(nullptr, FALSE, nullptr);
  // Manual reset: once set it stays set, so all present and later waits on it end.
  port->closingEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  port->lock = static_cast<CRITICAL_SECTION*>(LmAlloc(sizeof(CRITICAL_SECTION)));
  if (port->lock) InitializeCriticalSection(port->lock);
  port->statusVariables = CopyCatalogue();
  port->replyParser = CreateReplyParser();
  // The record is linked at the end of the list here, so the caller must hold the monitor lock,
  // and from now on FreePortContext is the way to dispose of it.
  PortContext** tail = &g_lm.ports;
  while (*tail) tail = &(*tail)->next;
  *tail = port;
  ClearErrorFlags(port, false);
  ResetDisplayValues(port, false);
  uint32_t zero = 0;
  StoreVariable(port, "JobStatus", &zero, 4);
  port->modelBits = {0, 0};
  ReadPortDriverModel(port->printerName, port);
  port->trackedJobs = static_cast<TrackedJobs*>(LmAlloc(sizeof(TrackedJobs)));
  port->writeDeferred = 0;
  port->pollIdleEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  port->dataLanguage = 0;
  return port;
}

// Unlinks the record, then frees what it owns. A pointer that is not in the list is only compared
// and left alone. Both callers hold the monitor lock, and ClosePort has joined the port's threads
// before.
void FreePortContext(PortContext* port) {
  PortContext** link = &g_lm.ports;
  while (*link && *link != port) link = &(*link)->next;
  if (!*link) return;
  *link = port->next;
  FreeVariables(port->statusVariables);
  port->statusVariables = nullptr;
  FreeReplyParser(port->replyParser);
  port->replyParser = nullptr;
  while (port->printerBindings) FreePrinterBinding(port->printerBindings, port);
  // The queue goes after the bindings, because FreePrinterBinding walks it to clear its pointers.
  // That method also takes the port lock, which is therefore deleted later still.
  while (port->jobQueueHead) {
    JobQueueEntry* e = port->jobQueueHead;
    port->jobQueueHead = e->next;
    LmFree(e);
  }
  FreeText(port->printerName);
  FreeText(port->replyRemainder);
  FreeDocInfo(port->docInfo, port->docInfoLevel);
  LmFree(port->pendingData);
  if (port->portMutex) CloseHandle(port->portMutex);
  if (port->closingEvent) CloseHandle(port->closingEvent);
  FreeTrackedJobs(port);
  LmFree(port->trackedJobs);
  delete port->pjlClient;
  if (port->lock) {
    DeleteCriticalSection(port->lock);
    LmFree(port->lock);
  }
  if (port->pollIdleEvent) CloseHandle(port->pollIdleEvent);
  for (uint32_t i = 0; i < port->threadCount; ++i) CloseHandle(port->threads[i]);
  LmFree(port);
}

// ---- The port's kind ----------------------------------------------------------------------------------
namespace {

// EnumPortsW level 2, with the retries of a spooler that is still starting.
BYTE* EnumPorts2(DWORD* count) {
  DWORD needed = 0;
  *count = 0;
  // True only when the call failed for want of room, which is when needed holds a usable size.
  // Anything else leads to a second try after a pause and then to a guess of 3072 bytes.
  auto sizeQuery = [&] {
    return !EnumPortsW(nullptr, 2, nullptr, 0, &needed, count) && GetLastError() == ERROR_INSUFFICIENT_BUFFER;
  };
  if (!sizeQuery()) {
    PacedSleep(300);
    if (!sizeQuery()) needed = 3072;
  }
  BYTE* buffer = static_cast<BYTE*>(LmAlloc(needed));
  if (!buffer) return nullptr;
  // The list can grow between the two calls. The failed call has updated needed, so the second
  // buffer is made to the new size. The caller frees the result; on null the count is 0.
  if (!EnumPortsW(nullptr, 2, buffer, needed, &needed, count)) {
    PacedSleep(300);
    LmFree(buffer);
    buffer = static_cast<BYTE*>(LmAlloc(needed));
    if (!buffer || !EnumPortsW(nullptr, 2, buffer, needed, &needed, count)) {
      LmFree(buffer);
      *count = 0;
      return nullptr;
    }
  }
  return buffer;
}

// The result points into the ports buffer, so it must be used before that buffer is freed.
const PORT_INFO_2W* FindListedPort(BYTE* ports, DWORD count, const char16_t* name, bool ignoreCase) {
  const auto* list = reinterpret_cast<const PORT_INFO_2W*>(ports);
  for (DWORD i = 0; ports && i < count; ++i)
    if (ignoreCase ? WideEqualNoCase(list[i].pPortName, name) : WideEqual(list[i].pPortName, name)) return &list[i];
  return nullptr;
}


bool StartsNoCase(const char16_t* text, const char16_t* prefix) {
  return text != nullptr && prefix != nullptr && qvplat::StartsWithNoCase(text, prefix);
}

// Needs portKind set beforehand, as the address lookup is given it. The community, the session and
// a kept address stay with the port until ClosePort releases them.
void OpenNetworkAccess(PortContext* port, bool keepAddress) {
  port->community = ReadCommunity();
  char* address = GetPrinterAddress(port->portName, port->portKind);
  port->snmpV3Only = PortIsSnmpV3Only(port->portName) ? 1 : 0;
  port->snmpSession = SnmpOpen(address, port->community, "qvsnmpeng64.dll", port->snmpV3Only != 0);
  if (keepAddress)
    port->hostAddress = address;
  else
    FreeText(address);
}

}  // namespace

// Tries the kinds in turn, and the first match wins: WSD and TCP/IP from the system's data, then
// USB, serial and share from the name's form. What is left, such as "LPT1:", is kKindOtherLocal.
void ClassifyPort(PortContext* port) {
  port->portKind = kKindClassified;
  const char16_t* name = port->portName;
  DWORD count = 0;
  BYTE* ports = EnumPorts2(&count);
  const PORT_INFO_2W* listed = FindListedPort(ports, count, name, true);
  if (listed && WideContains(listed->pMonitorName, u"WSD")) {
    port->portKind |= kKindBidi | kKindWsd | kKindNetwork;
    LmFree(ports);
    OpenNetworkAccess(port, false);
    return;
  }
  bool tcp = false;
  // Before Vista a TCP/IP port is known by a registry key bearing its name; later, by the monitor
  // name in the port list.
  if (!IsVistaOrLater()) {
    char16_t path[400] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\";
    size_t at = WideLength(path);
    for (size_t i = 0; name[i] && at + 1 < 400; ++i) path[at++] = name[i];
    path[at] = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) == ERROR_SUCCESS) {
      RegCloseKey(key);
      tcp = true;
    }
  } else {
    const PORT_INFO_2W* exact = FindListedPort(ports, count, name, false);
    tcp = exact && exact->pMonitorName && StartsNoCase(exact->pMonitorName, u"TCPMON.DLL");
  }
  LmFree(ports);
  if (tcp) {
    port->portKind |= kKindBidi | kKindTcpIp | kKindNetwork;
    OpenNetworkAccess(port, true);
    return;
  }
  size_t n = WideLength(name);
  if (StartsNoCase(name, u"KZUSB")) {
    port->portKind |= kKindUsb | kKindBidi;
    return;
  }
  // Wants "USB" followed by at least three more characters and a number from 1 to 128. "USB001"
  // gives 1 and matches, while "USB200" falls through to the checks below.
  if (n >= 6 && StartsNoCase(name, u"USB") && name[3] >= u'0' && name[3] <= u'9') {
    uint32_t number = 0;
    size_t i = 3;
    // The limit on number ends the loop before a long row of digits can overflow. "USB99999" stops
    // at 9999, which is already out of range.
    for (; i < n && name[i] >= u'0' && name[i] <= u'9' && number <= 1000; ++i) number = number * 10 + (name[i] - u'0');
    if (number >= 1 && number <= 128) {
      port->portKind |= kKindUsb | kKindBidi;
      return;
    }
  }
  if (n > 3 && StartsNoCase(name, u"COM") && name[3] >= u'1' && name[3] <= u'9') {
    port->portKind |= kKindSerial;
    return;
  }
  if (n > 2 && name[0] == u'\\' && name[1] == u'\\') {
    // Only one backslash after the leading pair makes a share: "\\srv\P1" is one, "\\srv\a\b" is
    // not.
    size_t slashes = 0;
    for (size_t i = 2; i < n; ++i) slashes += name[i] == u'\\';
    if (slashes == 1) {
      port->portKind |= kKindShare;
      return;
    }
  }
  port->portKind |= kKindOtherLocal;
}

// Looks up the model in an IEEE 1284 device ID and returns 1 when it fits the printer's driver.
// The ID is cut up in place, each ';' becoming a zero, so the buffer must be writable and cannot
// be parsed again afterwards.
int CheckDeviceModel(PortContext* port, char* deviceId) {
  if (IsZero(port->driverModelBits)) ReadPortDriverModel(port->printerName, port);
  ModelMask before = port->modelBits;
  const char* model = nullptr;
  size_t modelLength = 0;
  for (char* field = deviceId; field && *field;) {
    char* end = std::strchr(field, ';');
    if (end) *end = '\0';
    // From "MFG:Q;MDL:Printer P7410;CLS:PRINTER;" this takes "Printer P7410", length 13. If both
    // MODEL and MDL occur, the later one counts.
    if (field[0] == 'M') {
      if (std::strncmp(field, "MODEL:", 6) == 0) {
        model = field + 6;
      } else if (std::strncmp(field, "MDL:", 4) == 0) {
        model = field + 4;
      }
      if (model) modelLength = std::strlen(model);
    }
    field = end ? end + 1 : nullptr;
  }
  int result = 0;
  if (model) {
    port->modelKnown = 1;
    bool matched = false;
    const DriverModelEntry* row = kDriverModels;
    for (; row->deviceModel; ++row) {
      if (row->deviceModelLength != modelLength || lstrcmpiA(row->deviceModel, model) != 0) continue;
      matched = true;
      // A known model is not enough: its mask must equal that of the installed driver. On a
      // difference the search goes on, since another row may carry the same model with a different
      // mask.
      if (!MasksDiffer(row->mask, port->driverModelBits)) {
        port->modelSupported = 1;
        port->modelBits = row->mask;
        result = 1;
        break;
      }
      port->modelSupported = 0;
    }
    if (!result) port->modelBits = row->mask;  // the end row's 0
    (void)matched;
  }
  // Bindings are sent the values again only when the mask really changed, and not while a job is
  // open or queued.
  if (!Has(port, kJobOpen) && !port->jobQueueHead && MasksDiffer(before, port->modelBits)) {
    PortLock guard(port);
    for (PrinterBinding* b = port->printerBindings; b; b = b->next) PushCurrentValues(port, b);
  }
  return result;
}

// ---- Entry points ------------------------------------------------------------------------------------
BOOL WINAPI OpenPortEx(HANDLE, HANDLE hMonitorPort, LPWSTR pPortName, LPWSTR pPrinterName, PHANDLE pHandle,
                       MONITOR2* pMonitor) {
  if (!pPortName || !pHandle || !pMonitor || !pMonitor->pfnOpenPort) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (WideEqual(pPortName, u"NExx:")) {
    SetLastError(ERROR_INVALID_PRINT_MONITOR);
    return FALSE;
  }
  // Held until the open is finished, so two opens of one name cannot both create a record; the
  // second finds the first and gets ERROR_BUSY.
  PortLock monitor(nullptr);
  if (FindPort(pPortName)) {
    SetLastError(ERROR_BUSY);
    return FALSE;
  }
  // Must be read before CreatePortContext links the new record. The first port starts Winsock, and
  // ClosePort cleans it up when the list is empty again.
  bool wasEmpty = g_lm.ports == nullptr;
  PortContext* port = CreatePortContext(pPortName, pPrinterName);
  if (!port) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  if (!pMonitor->pfnOpenPort(hMonitorPort, pPortName, &port->lowerPort)) {
    // Freeing the record can change the last error, so the lower monitor's reason is kept and
    // restored.
    DWORD error = GetLastError();
    FreePortContext(port);
    SetLastError(error);
    return FALSE;
  }
  *pHandle = port;
  if (wasEmpty) {
    WSADATA data;
    if (WSAStartup(0x0101, &data) == 0) ++g_lm.winsockUsers;
  }
  std::memcpy(&port->lowerMonitor, pMonitor, sizeof(MONITOR2));
  // The kind comes first, because ResetPrinterStatus chooses its status word by it.
  ClassifyPort(port);
  SetExtStatusFromPort(port);
  ResetPrinterStatus(port, true);
  SetLastError(0);
  return TRUE;
}

namespace {
// Compares addresses without reading the record, so a handle that was closed before can be tested.
bool InPortList(PortContext* port) {
  for (PortContext* p = g_lm.ports; p; p = p->next)
    if (p == port) return true;
  return false;
}
}  // namespace

BOOL WINAPI ClosePort(HANDLE hPort) {
  auto* port = static_cast<PortContext*>(hPort);
  if (!port) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  {
    PortLock monitor(nullptr);
    if (!InPortList(port)) return TRUE;
  }
  // Set before anything is stopped, so that StartPortThread refuses new threads during the
  // closing.
  SetState(port, kClosing);
  if (port->jobQueueHead) {
    if (!HasOption(1, 1, port)) {
      SignalClosingEvent(port->printerName);
      PacedSleep(1000);
    }
    EndJobTracking(port, true);
  }
  if (Has(port, kPollThreadStarted)) {
    // The run flag is cleared before the event is set; the other way round, the woken thread could
    // still see it and go back to waiting.
    ClearState(port, kPollRun);
    if (port->pollWakeEvent) SetEvent(port->pollWakeEvent);
  }
  // Ends the pauses in PortSleep at once; without it the join below would have to wait them out.
  SetEvent(port->closingEvent);
  // Every thread of the port (status threads, poll thread, job watcher) has
  // ended before the port below is closed and the record is freed.
  JoinPortThreads(port);
  {
    PortLock guard(port);
    if (port->lowerMonitor.pfnClosePort) port->lowerMonitor.pfnClosePort(port->lowerPort);
  }
  RefreshPortPrinters(port);
  uint32_t ext = 0;
  if (ReadVariable(port, "PrinterExtStatus", &ext, 4)) {
    // Clears the three low bits and keeps the rest: 0x17 becomes 0x10. This is published while the
    // bindings still exist.
    ext &= ~7u;
    StoreVariable(port, "PrinterExtStatus", &ext, 4);
    if (port->printerBindings) {
      MarkChanged(port, "PrinterExtStatus");
      PublishChangedVariables(port);
    }
  }
  PacedSleep(300);
  // The monitor lock is taken only for the final removal. Holding it during the join could block a
  // thread that needs it to finish, and would hold up the opening and closing of other ports.
  PortLock monitor(nullptr);
  SnmpClose(port->snmpSession);
  port->snmpSession = nullptr;
  FreeText(port->community);
  FreeText(port->hostAddress);
  FreePortContext(port);
  if (!g_lm.ports && g_lm.winsockUsers > 0) {
    WSACleanup();
    --g_lm.winsockUsers;
  }
  return TRUE;
}

// The handle is the block that InitializeMonitor allocated. The ports are not touched here.
VOID WINAPI Shutdown(HANDLE hMonitor) { LmFree(hMonitor); }

namespace {
// The spooler calls the table's entries: each goes behind the guard, so an
// exception becomes FALSE with the last error instead of unwinding into it.
template <auto F>
auto Guard() {
  return &qvplat::GuardedEntry<F, qvplat::EntryFailure::kZeroWithLastError>::Call;
}

// Entries not assigned stay null from the initialisation.
MONITOR2 MakeTable() {
  MONITOR2 t{};
  t.cbSize = sizeof(MONITOR2);
  t.pfnOpenPortEx = Guard<OpenPortEx>();
  t.pfnStartDocPort = Guard<StartDocPort>();
  t.pfnWritePort = Guard<WritePort>();
  t.pfnReadPort = Guard<ReadPort>();
  t.pfnEndDocPort = Guard<EndDocPort>();
  t.pfnClosePort = Guard<ClosePort>();
  t.pfnGetPrinterDataFromPort = Guard<GetPrinterDataFromPort>();
  t.pfnShutdown = Guard<Shutdown>();
  return t;
}
// Static, because InitializeMonitor hands its address to the spooler, which goes on calling
// through it.
MONITOR2 g_table = MakeTable();

struct MonitorHandle {
  MONITORINIT* init;
};
}  // namespace

// ProcessAttach must have run, since the handle block comes from its heap. The init pointer is
// kept, not copied, so the structure has to outlive the monitor's use of it.
LPMONITOR2 WINAPI InitializeMonitor(PMONITORINIT init, PHANDLE monitor) {
  if (!init || !init->pMonitorReg || !init->hckRegistryRoot || !init->hSpooler || !monitor) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* block = static_cast<MonitorHandle*>(LmAlloc(sizeof(MonitorHandle)));
  if (!block) return nullptr;
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof(version);
  if (GetVersionExW(&version)) {
    g_lm.major = version.dwMajorVersion;
    g_lm.minor = version.dwMinorVersion;
  }
  block->init = init;
  g_lm.init = init;
  DWORD pace = 0;
  // ReadMonitorDword reads through g_lm.init, which must be set by now. A missing value, or one
  // outside 1 to 100, gives 100, so pacing can shorten waits but never lengthen them.
  g_lm.pacePercent = ReadMonitorDword(u"PacePercent", &pace) && pace >= 1 && pace <= 100 ? pace : 100;
  g_lm.jobStatusMask = JOB_STATUS_PAUSED | JOB_STATUS_DELETING | JOB_STATUS_PRINTING | JOB_STATUS_PRINTED |
                       JOB_STATUS_DELETED;
  // Depends on the version stored above; on Windows 2000 the complete bit stays out of the mask.
  if (IsXpOrLater()) g_lm.jobStatusMask |= JOB_STATUS_COMPLETE;
  *monitor = block;
  return &g_table;
}

// May be called again: an existing heap means that the work is done. If the heap cannot be
// created, the lock is not set up either, and lockReady keeps ProcessDetach from deleting it.
bool ProcessAttach() {
  if (g_lm.heap) return true;
  g_lm.heap = HeapCreate(0, 0x8000, 0);
  if (!g_lm.heap) return false;
  InitializeCriticalSection(&g_lm.lock);
  g_lm.lockReady = true;
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof(version);
  if (GetVersionExW(&version)) {
    g_lm.major = version.dwMajorVersion;
    g_lm.minor = version.dwMinorVersion;
  }
  return true;
}

void ProcessDetach() {
  if (g_lm.lockReady) DeleteCriticalSection(&g_lm.lock);
  g_lm.lockReady = false;
  // Releases in one step whatever is still allocated. The null heap afterwards makes a late LmFree
  // do nothing and a late LmAlloc return null.
  if (g_lm.heap) HeapDestroy(g_lm.heap);
  g_lm.heap = nullptr;
}

// ---- Poll threads and bindings -------------------------------------------------------------------------
namespace {
// Starts the port's poll or watcher thread. Returns 0 for kinds that are not polled, such as a
// share, and when the thread could not be started.
int StartThread(PortContext* port, LPTHREAD_START_ROUTINE routine) {
  if (!IsKind(port, kKindNetwork | kKindSerial | kKindUsb)) return 0;
  // Both flags are set before the thread is created, because it may test them as soon as it runs.
  SetState(port, kPollRun);
  if (!port->pollWakeEvent) port->pollWakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // An idle signal left from earlier would let Suspend return before the new thread is idle.
  if (port->pollIdleEvent) ResetEvent(port->pollIdleEvent);
  int priority = (port->myPortMode & 0x2) ? THREAD_PRIORITY_BELOW_NORMAL : THREAD_PRIORITY_LOWEST;
  SetState(port, kPollThreadStarted);
  if (!StartPortThread(port, routine, port, priority, false, nullptr)) {
    // Taking both flags back lets a later WakeUp try to start a thread again.
    ClearState(port, kPollThreadStarted | kPollRun);
    return 0;
  }
  return 1;
}
}  // namespace

int StartPollThread(PortContext* port) { return StartThread(port, PollThread); }
int StartWatchPollThread(PortContext* port) { return StartThread(port, JobWatcherThread); }

void ReleaseBinding(PrinterBinding* b) {
  // Only the holder of the last reference goes on. With two references the first release leaves
  // one and returns, and the second tears the binding down.
  if (__atomic_sub_fetch(&b->refs, 1, __ATOMIC_SEQ_CST) > 0) return;
  // The notification is cancelled before the manager handle is closed, and the module is unloaded
  // after the last call through fn.
  if (b->callbackCookie && b->fn.KillNotificationCallback && b->managerHandle)
    b->fn.KillNotificationCallback(b->managerHandle, b->callbackCookie);
  if (b->managerHandle && b->fn.CloseManager) b->fn.CloseManager(b->managerHandle);
  if (b->managerModule) FreeLibrary(b->managerModule);
  if (b->spoolerPrinter) ClosePrinter(b->spoolerPrinter);
  for (HANDLE h : {b->printerOpenedEvent, b->removedEvent, b->owned[0], b->owned[1]})
    if (h) CloseHandle(h);
  FreeText(b->printerName);
  LmFree(b);
}

// Takes the binding off the port's list and gives up one reference. Another holder may keep the
// memory alive, but the port no longer finds it. Returns 0 if the binding is not in the list, so a
// second call drops no further reference.
int FreePrinterBinding(PrinterBinding* binding, PortContext* port) {
  PortLock guard(port);
  PrinterBinding** link = &port->printerBindings;
  while (*link && *link != binding) link = &(*link)->next;
  if (!*link) return 0;
  *link = binding->next;
  binding->next = nullptr;
  if (binding->removedEvent) SetEvent(binding->removedEvent);
  UpdateBindingPortState(port, binding, nullptr);
  if (port->currentPrinter == binding) port->currentPrinter = nullptr;
  // Queued jobs outlive the binding, so their pointers to it are cleared before the release below
  // may free it.
  for (JobQueueEntry* e = port->jobQueueHead; e; e = e->next)
    if (e->printer == binding) e->printer = nullptr;
  ReleaseBinding(binding);
  return 1;
}

void ResetPrinterStatus(PortContext* port, bool publish) {
  // The middle word depends on the port's kind, 0x800 if bidirectional and 0x400 otherwise, so
  // ClassifyPort must have run.
  uint32_t words[3] = {0, IsKind(port, kKindBidi) ? 0x800u : 0x400u, 0};
  StoreWords(port, words);
  if (publish) {
    MarkChanged(port, "PrinterStatus");
    PublishChangedVariables(port);
  }
}

// Uses the port's own bin configuration if it holds one; otherwise asks the binding's manager. No
// configuration from either gives 0.
uint32_t CountBins(PortContext* port, PrinterBinding* binding) {
  StatusVariableRecord* r = FindStatusVariable("PrinterBinConfig", port->statusVariables, port, false);
  if (!r) return 0;
  BYTE* value = static_cast<BYTE*>(r->value);
  BYTE* owned = nullptr;
  DWORD size = 0;
  if (!value && binding && binding->fn.GetPrinterStatusA && binding->managerHandle) {
    int rc = binding->fn.GetPrinterStatusA(binding->managerHandle, "PrinterBinConfig", nullptr, 0, &size);
    // The first call passes no buffer and only learns the size, so the two "too small" codes are
    // as good as success here.
    if ((rc == 0 || rc == QVSRM_E_MOREDATA || rc == QVSRM_E_NOBUFFER) && size >= 4) {
      owned = static_cast<BYTE*>(LmAlloc(size));
      if (owned && binding->fn.GetPrinterStatusA(binding->managerHandle, "PrinterBinConfig", owned, size, &size) == 0)
        value = owned;
    }
  } else if (value) {
    size = static_cast<DWORD>(VariableSize(r));
  }
  uint32_t bins = 0;
  if (value && size >= 4) {
    uint32_t count = 0;
    std::memcpy(&count, value, 4);
    // The value is a four-byte count followed by 12-byte rows. The count is not relied on beyond
    // the size: a count of 5 in 28 bytes reads two rows, as 4 + 2 * 12 = 28. Rows whose first two
    // bytes give 1000 or more are not counted.
    for (uint32_t i = 0; i < count && 4 + (i + 1) * 12 <= size; ++i) {
      uint16_t tray = 0;
      std::memcpy(&tray, value + 4 + i * 12, 2);
      if (tray < 1000) ++bins;
    }
  }
  LmFree(owned);
  return bins;
}

// Sets the event named after the printer, if someone has created it; otherwise nothing happens. A
// null name leaves just the fixed part, and a long one is cut to fit 399 units.
void SignalClosingEvent(const char16_t* printerName) {
  char16_t name[400] = u"Global\\LMCLOSE:";
  size_t at = WideLength(name);
  for (size_t i = 0; printerName && printerName[i] && at + 1 < 400; ++i) name[at++] = printerName[i];
  name[at] = 0;
  if (HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name)) {
    SetEvent(event);
    CloseHandle(event);
  }
}

}  // namespace qvlm
