// The printers that use a port: one PrinterBinding per queue with its
// status-manager connection, and its status thread, which listens to the
// status manager and to the named events of the printer watch and status
// database services.
#include <cstring>

#include "LangMon.h"

namespace qvlm {

namespace {

// The order is the slot order: LoadManager writes entry i into the i-th pointer of
// ManagerFunctions, so names and struct fields must move together. A count of 10 stops after
// KillNotificationEvent and leaves the two callback slots untouched.
constexpr const char* kFunctionNames[12] = {
    "OpenManagerExW",          "CloseManager",          "GetPrinterStatusA",         "GetPrinterStatusW",
    "SetReqPrinterStatusEventA", "ResSetPrinterStatus", "UpdatePrinterStatusA",      "SetNotificationEventA",
    "SetNotificationEventExA", "KillNotificationEvent", "SetNotificationCallbackExA", "KillNotificationCallback"};

// Heap block that carries both pointers into the new thread. StatusThreadMain frees it once
// started; StartStatusThread frees it if the thread can't be created.
struct ThreadStart {
  PortContext* port;
  PrinterBinding* binding;
};

// Decides whether the manager's "Port" value fits this port. The 516 bytes are read as a 4-byte
// number, a 128-character name at offset 4 and a second text at offset 260. A zero number is
// accepted without comparing names. A non-zero TerminateManager refuses the binding and also sets
// kPollIdle, which makes later BindPrinter calls return null.
bool AcceptedByManager(PrinterBinding* b, PortContext* port) {
  BYTE portValue[516] = {};
  uint32_t terminate = 0;
  bool portRead = ReadManagerValue(b, "Port", portValue, sizeof portValue);
  bool terminateRead = ReadManagerValue(b, "TerminateManager", &terminate, 4);
  if (terminate) SetState(port, kPollIdle);
  if (!portRead || !terminateRead || terminate) return false;
  uint32_t first = 0;
  std::memcpy(&first, portValue, 4);
  if (first == 0) return true;
  const auto* name = reinterpret_cast<const char16_t*>(portValue + 4);
  const auto* second = reinterpret_cast<const char16_t*>(portValue + 4 + 256);
  size_t n = WideLength(port->portName);
  // Only the first n characters are compared, so a port named "ABCD" matches "ABCDEF" but not
  // "ABC". The copy stops at 128 because the name field ends there.
  char16_t prefix[130] = {};
  for (size_t i = 0; i < n && i < 128 && name[i]; ++i) prefix[i] = name[i];
  return WideLength(prefix) >= n && lstrcmpiW(prefix, port->portName) == 0 && second[0] == 0;
}

void Append(PortContext* port, PrinterBinding* b) {
  PortLock guard(port);
  PrinterBinding** tail = &port->printerBindings;
  while (*tail) tail = &(*tail)->next;
  *tail = b;
}

void OpenSpoolerPrinter(PrinterBinding* b) {
  // Manual-reset, so it stays signaled for late waiters. It is set even if OpenPrinterW fails: it
  // means the attempt is over, not that spoolerPrinter is valid.
  if (!b->printerOpenedEvent) b->printerOpenedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!b->spoolerPrinter) OpenPrinterW(b->printerName, &b->spoolerPrinter, nullptr);
  if (b->printerOpenedEvent) SetEvent(b->printerOpenedEvent);
}

// Joins prefix and printer name, cut at limit characters in total; limit must stay below 270 to
// leave room for the terminator. With limit 256 and the 14-character "QVPWD:DEL_PRN:", 242
// characters of the printer name remain.
HANDLE NamedEvent(const char16_t* prefix, const char16_t* printer, size_t limit, bool global) {
  char16_t name[270] = {};
  size_t at = 0;
  for (size_t i = 0; prefix[i] && at < limit; ++i) name[at++] = prefix[i];
  for (size_t i = 0; printer && printer[i] && at < limit; ++i) name[at++] = printer[i];
  name[at] = 0;
  if (global) {
    if (HANDLE h = OpenEventW(EVENT_ALL_ACCESS, FALSE, name)) return h;
  }
  return CreateEventW(nullptr, FALSE, FALSE, name);
}

DWORD WINAPI StatusThreadMain(LPVOID argument);

// Stops the port's polling thread, unless the job watcher is running.
void PollThreadStep(PortContext* port) {
  if (port->jobWatcherRunning) return;
  // The flag is cleared before the event is set, so the woken thread already sees that it should
  // stop. The loop then waits for kPollThreadStarted to drop, but gives up once the port is
  // closing.
  ClearState(port, kPollRun);
  if (port->pollWakeEvent) SetEvent(port->pollWakeEvent);
  while (Has(port, kPollThreadStarted) && !Has(port, kClosing)) PacedSleep(500);
}

}  // namespace

bool BindingConnected(const PrinterBinding* b) { return b && b->managerHandle != 0; }

// "Port" and "PrinterName" go through the wide function, other names through the ANSI one. Without
// a handle or the needed function the read simply fails, so callers need no check of their own.
bool ReadManagerValue(PrinterBinding* b, const char* name, void* out, DWORD size) {
  if (!b->managerHandle) return false;
  DWORD needed = 0;
  int rc = -1;
  if (std::strcmp(name, "Port") == 0 || std::strcmp(name, "PrinterName") == 0) {
    if (!b->fn.GetPrinterStatusW) return false;
    char16_t wide[32] = {};
    const char* p = name;
    for (size_t i = 0; p[i] && i < 31; ++i) wide[i] = static_cast<char16_t>(p[i]);
    rc = b->fn.GetPrinterStatusW(b->managerHandle, wide, out, size, &needed);
  } else {
    if (!b->fn.GetPrinterStatusA) return false;
    rc = b->fn.GetPrinterStatusA(b->managerHandle, name, out, size, &needed);
  }
  return rc == 0;
}

// True means only that the DLL is loaded. An export that isn't found leaves a null slot, so
// callers test each function pointer before using it.
bool LoadManager(PrinterBinding* b, int functions) {
  if (!b->managerModule) b->managerModule = LoadLibraryW(u"QVSRM.DLL");
  if (!b->managerModule) return false;
  void** slots = reinterpret_cast<void**>(&b->fn);
  for (int i = 0; i < functions && i < 12; ++i)
    slots[i] = reinterpret_cast<void*>(GetProcAddress(b->managerModule, kFunctionNames[i]));
  return true;
}

int ReadBindingDriverModel(const char16_t* printerName, PrinterBinding* binding) {
  // A scratch context receives the driver's model bits, so the real port's bits stay as they are.
  // All-zero bits return 0, and BindPrinter then drops the printer.
  PortContext probe{};
  ReadPortDriverModel(printerName, &probe);
  if (IsZero(probe.driverModelBits)) return 0;
  binding->modelMask = probe.driverModelBits;
  return 1;
}

// The lock covers only the walk, and the returned pointer carries no reference of its own.
PrinterBinding* FindBinding(PortContext* port, const char16_t* printerName) {
  PortLock guard(port);
  for (PrinterBinding* b = port->printerBindings; b; b = b->next)
    if (WideEqual(b->printerName, printerName)) return b;
  return nullptr;
}

PrinterBinding* BindPrinter(const char16_t* printerName, PortContext* port, bool push) {
  if (IsKind(port, kKindShare) || Has(port, kPollIdle) || Has(port, kClosing) || !printerName) return nullptr;
  auto* b = static_cast<PrinterBinding*>(LmAlloc(sizeof(PrinterBinding)));
  if (!b) return nullptr;
  b->refs = 1;
  b->printerName = DupWideText(printerName);
  if (!b->printerName || !ReadBindingDriverModel(printerName, b)) {
    FreeText(b->printerName);
    LmFree(b);
    return nullptr;
  }
  if (IsSuitePrinter(printerName)) LoadManager(b, 12);
  QVSRM_HANDLE handle = 0;
  // A printer without a manager connection is still listed and usable through the spooler. Its
  // managerHandle stays 0, which is what RebindStatusManager looks for when it tries again later.
  if (!b->fn.OpenManagerExW || b->fn.OpenManagerExW(printerName, u"\\\\.\\okyjfz", 1, &handle) != 0 || !handle) {
    Append(port, b);
    OpenSpoolerPrinter(b);
    return b;
  }
  b->managerHandle = handle;
  // The binding isn't in the port's list yet, so dropping its single reference is enough here;
  // RebindStatusManager has to use FreePrinterBinding instead.
  if (!AcceptedByManager(b, port)) {
    ReleaseBinding(b);
    return nullptr;
  }
  Append(port, b);
  OpenSpoolerPrinter(b);
  if (push) PushCurrentValues(port, b);
  // Must come before StartStatusThread, because the thread puts this event into its wait array.
  b->removedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  StartStatusThread(port, b);
  b->portStatusBits = 0;
  UpdatePortStatus(port);
  return b;
}

void RebindStatusManager(PortContext* port) {
  if (IsKind(port, kKindShare)) return;
  PortLock guard(port);
  for (PrinterBinding* b = port->printerBindings; b;) {
    // Saved first because FreePrinterBinding below may destroy b.
    PrinterBinding* next = b->next;
    // AcceptedByManager can set this flag during the loop; the remaining bindings are then left
    // unconnected.
    if (Has(port, kPollIdle)) break;
    if (b->managerHandle) {
      b = next;
      continue;
    }
    // Ten functions are enough here: the status thread needs slots 8 and 9,
    // SetNotificationEventExA and KillNotificationEvent, and not the callback pair.
    if (!b->managerModule && !(IsSuitePrinter(b->printerName) && LoadManager(b, 10))) {
      b = next;
      continue;
    }
    QVSRM_HANDLE handle = 0;
    if (!b->fn.OpenManagerExW || !b->fn.GetPrinterStatusA ||
        b->fn.OpenManagerExW(b->printerName, u"\\\\.\\okyjfz", 1, &handle) != 0 || !handle) {
      b = next;
      continue;
    }
    b->managerHandle = handle;
    // Old errors and display values are cleared before the manager's answer is checked, so this
    // happens even when the binding is then refused.
    ClearErrorFlags(port, false);
    ResetDisplayValues(port, false);
    if (AcceptedByManager(b, port)) {
      PushCurrentValues(port, b);
      if (!b->removedEvent) b->removedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      StartStatusThread(port, b);
      b->portStatusBits = 0;
      UpdatePortStatus(port);
    } else {
      FreePrinterBinding(b, port);
    }
    b = next;
  }
}

int RemoveBinding(PrinterBinding* binding, PortContext* port) { return FreePrinterBinding(binding, port); }

void StartStatusThread(PortContext* port, PrinterBinding* binding) {
  auto* start = static_cast<ThreadStart*>(LmAlloc(sizeof(ThreadStart)));
  if (!start) return;
  start->port = port;
  start->binding = binding;
  // The thread's own reference, taken before the thread exists so the binding can't vanish under
  // it. StatusThreadMain gives it back on every exit path, and the failure branch below does so if
  // no thread starts.
  __atomic_add_fetch(&binding->refs, 1, __ATOMIC_SEQ_CST);
  DWORD id = 0;
  HANDLE thread = nullptr;
  if (!StartPortThread(port, StatusThreadMain, start, THREAD_PRIORITY_NORMAL, true, &id, &thread)) {
    ReleaseBinding(binding);
    LmFree(start);
    return;
  }
  // Stored before ResumeThread, so the id is in place when the thread begins its work.
  binding->statusThreadId = id;
  ResumeThread(thread);
}

namespace {

DWORD WINAPI StatusThreadMain(LPVOID argument) {
  auto* start = static_cast<ThreadStart*>(argument);
  PortContext* port = start->port;
  PrinterBinding* b = start->binding;
  LmFree(start);
  const ManagerFunctions& fn = b->fn;
  if (IsKind(port, kKindShare) || !fn.SetNotificationEventExA || !fn.GetPrinterStatusA || !fn.KillNotificationEvent) {
    ReleaseBinding(b);
    return 0;
  }
  // One auto-reset event per value named in the registration below, in the same order: 0 Port, 1
  // PrinterName, 2 TerminateManager, 3 PrinterExtStatus.
  HANDLE events[4] = {CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr),
                      CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  HANDLE deleted = NamedEvent(u"QVPWD:DEL_PRN:", b->printerName, 256, false);
  HANDLE database = NamedEvent(u"Global\\QVSDB:START_STATUS", nullptr, 256, true);
  HANDLE jobEvent = NamedEvent(u"Global\\PWDJOBEVENT:", b->printerName, 260, true);
  QVSRM_HANDLE cookie = 0;
  // Captures by reference, so it closes the current "deleted" handle even after a rename replaced
  // it. jobEvent is left out and closed separately by each exit path.
  auto closeAll = [&] {
    for (HANDLE h : events)
      if (h) CloseHandle(h);
    if (deleted) CloseHandle(deleted);
    if (database) CloseHandle(database);
  };
  bool ready = events[0] && events[1] && events[2] && events[3] && deleted && database && jobEvent;
  if (ready && fn.SetNotificationEventExA(b->managerHandle, 4, "Port;PrinterName;TerminateManager;PrinterExtStatus",
                                          events, &cookie) != 0) {
    if (cookie) fn.KillNotificationEvent(b->managerHandle, cookie);
    ready = false;
  }
  if (!ready) {
    closeAll();
    if (jobEvent) CloseHandle(jobEvent);
    ReleaseBinding(b);
    return 0;
  }
  // kEnd doubles as "still running": the loop below goes on while ending keeps this value.
  enum { kShortEnd, kUnbind, kEnd, kClose, kRemoved } ending = kEnd;
  // Returns false only when the read fails. Unlike AcceptedByManager it compares the whole name,
  // ignoring case, and a zero number never counts as another port.
  auto readPort = [&](bool* other) {
    BYTE value[516] = {};
    if (!ReadManagerValue(b, "Port", value, sizeof value)) return false;
    uint32_t first = 0;
    std::memcpy(&first, value, 4);
    const auto* name = reinterpret_cast<const char16_t*>(value + 4);
    const auto* second = reinterpret_cast<const char16_t*>(value + 260);
    *other = first != 0 && (lstrcmpiW(name, port->portName) != 0 || second[0] != 0);
    return true;
  };
  // First look: what changed before the notifications were set.
  bool other = false;
  char16_t name[261] = {};
  uint32_t terminate = 0;
  if (!readPort(&other)) {
    ending = kShortEnd;
  } else {
    // Differences found now are signaled to the thread's own events, so the loop handles them on
    // the same path as later changes.
    if (other) SetEvent(events[0]);
    if (!ReadManagerValue(b, "PrinterName", name, 520)) {
      ending = kShortEnd;
    } else {
      if (b->printerName && b->printerName[0] && !WideEqual(name, b->printerName)) SetEvent(events[1]);
      if (!ReadManagerValue(b, "TerminateManager", &terminate, 4)) ending = kShortEnd;
      if (terminate) {
        SetState(port, kPollIdle);
        SetEvent(events[2]);
      }
    }
  }
  while (ending == kEnd) {
    // If several are signaled, the lowest index is returned, so closing the port takes precedence
    // over everything else.
    HANDLE waits[9] = {port->closingEvent, events[0], events[1], events[2], deleted, database, jobEvent, events[3],
                       b->removedEvent};
    DWORD w = WaitForMultipleObjects(9, waits, FALSE, INFINITE);
    switch (w) {
      case WAIT_OBJECT_0: ending = kClose; break;
      case WAIT_OBJECT_0 + 1: {
        if (!readPort(&other)) {
          ending = kShortEnd;
          break;
        }
        uint32_t zero[3] = {0, 0, 0};
        SetSpoolerPortStatus(port, zero);
        if (!other) break;
        ending = kUnbind;
        break;
      }
      case WAIT_OBJECT_0 + 2: {
        char16_t current[261] = {};
        if (!ReadManagerValue(b, "PrinterName", current, 520)) {
          ending = kShortEnd;
          break;
        }
        if (!b->printerName || !b->printerName[0] || WideEqual(current, b->printerName)) break;
        {
          // FindBinding compares printerName under this lock, so the text is swapped under it too.
          PortLock guard(port);
          FreeText(b->printerName);
          b->printerName = DupWideText(current);
        }
        // The deletion event has the printer name in its own name, so a rename needs a new one;
        // without it the binding is given up.
        CloseHandle(deleted);
        deleted = NamedEvent(u"QVPWD:DEL_PRN:", b->printerName, 256, false);
        if (!deleted) ending = kUnbind;
        break;
      }
      case WAIT_OBJECT_0 + 3:
        SetState(port, kPollIdle);
        ending = kUnbind;
        break;
      case WAIT_OBJECT_0 + 4: ending = kUnbind; break;
      case WAIT_OBJECT_0 + 5:
        // An event that was opened rather than created here may be manual-reset; without the reset
        // it could fire again at once. The same holds for jobEvent below.
        ResetEvent(database);
        ending = kUnbind;
        break;
      case WAIT_OBJECT_0 + 6: {
        if (!Has(port, kJobOpen) && !Has(port, kPollThreadStarted) && b->spoolerPrinter) {
          DWORD needed = 0, count = 0;
          // The first call only asks for the buffer size. The second shows whether jobs are really
          // queued; just the count is used.
          EnumJobsW(b->spoolerPrinter, 0, 0xFFFFFFFFu, 1, nullptr, 0, &needed, &count);
          BYTE* jobs = needed ? static_cast<BYTE*>(LmAlloc(needed)) : nullptr;
          if (jobs && EnumJobsW(b->spoolerPrinter, 0, 0xFFFFFFFFu, 1, jobs, needed, &needed, &count) && count > 0) {
            bool taken = false;
            if (TakePortMutex(port, &taken)) {
              // Checked again because another thread may have opened a job or started polling
              // while this one waited for the mutex.
              if (!Has(port, kJobOpen) && !Has(port, kPollThreadStarted)) {
                FetchDeviceStatus(port);
                if (port->portSeverity == 1 && !port->jobWatcherRunning && StartWatchPollThread(port))
                  port->jobWatcherRunning = 1;
              }
              ReleasePortMutex(port, taken);
            }
          }
          LmFree(jobs);
        }
        ResetEvent(jobEvent);
        break;
      }
      case WAIT_OBJECT_0 + 7: WakeUp(port); break;
      case WAIT_OBJECT_0 + 8: ending = kRemoved; break;
      // A failed wait ends the thread here instead of looping without pause.
      default: ending = kShortEnd; break;
    }
  }
  if (ending == kUnbind) {
    PortLock guard(port);
    if (b->managerHandle) fn.KillNotificationEvent(b->managerHandle, cookie);
    closeAll();
  } else {
    if (b->managerHandle && cookie) fn.KillNotificationEvent(b->managerHandle, cookie);
    closeAll();
  }
  // Polling is stopped before the binding goes away. When removedEvent ended the loop, this step
  // is skipped.
  if (ending != kRemoved) PollThreadStep(port);
  CloseHandle(jobEvent);
  // Only kUnbind takes the binding out of the port; the other endings leave it listed. The release
  // after it returns the thread's own reference and must be the last use of b.
  if (ending == kUnbind) RemoveBinding(b, port);
  ReleaseBinding(b);
  return 0;
}

}  // namespace

}  // namespace qvlm
