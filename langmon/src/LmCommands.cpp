// The printer-data command channel: programs call GetPrinterData on a
// printer of this monitor's port with a value name that carries a command;
// the spooler hands it to GetPrinterDataFromPort, which answers in the
// caller's buffer. The same entry takes the control requests (device ID,
// soft reset) that are passed to the port.
#include <cstring>

#include "LangMon.h"

namespace qvlm {

namespace {

bool Whole(const char16_t* name, const char16_t* command) { return WideEqual(name, command); }

// The argument after a prefix command, or null when the name does not begin with it.
const char16_t* Prefix(const char16_t* name, const char16_t* command) {
  // The comparison cannot run past the end of a short name: command holds no zero unit, so the
  // name's terminator is a mismatch and ends the loop. The result points into the caller's own
  // name, so it lives only as long as that text. "Refresh:abc" against "Refresh:" gives "abc".
  size_t n = WideLength(command);
  for (size_t i = 0; i < n; ++i)
    if (name[i] != command[i]) return nullptr;
  return name + n;
}

// Carries the caller's three buffer arguments through the command handlers. Number returns FALSE
// even when the value was stored; the last error tells the cases apart, ERROR_INSUFFICIENT_BUFFER
// for nothing written and ERROR_INVALID_PARAMETER for an answer in the buffer.
struct Answer {
  LPWSTR out;
  DWORD size;
  LPDWORD returned;
  bool Usable() const { return out && size >= 4; }
  // A four-byte answer: the size is told first, then the buffer is looked at.
  BOOL Number(int32_t value) const {
    if (returned) *returned = 4;
    if (!Usable()) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    std::memcpy(out, &value, 4);
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
};

// One named value inside the port record. The size is in bytes, and 0xFFFFFFFF marks a value that
// is not there to copy.
struct DeviceInfoRow {
  const char16_t* name;
  const void* value;
  DWORD size;
};

// Answers from values cached in the port record, after fetching them again when they were never
// stamped or are at least a paced second old. If the port mutex cannot be had, the fetch is left
// out and the values already held are used.
BOOL DeviceInformation(PortContext* port, const char16_t* name, const Answer& a) {
  uint32_t now = GetTickCount();
  if (!port->lmStamped || now - port->lmStampTick >= Paced(1000)) {
    ClearState(port, kPollIdle);
    RefreshPortPrinters(port);
    bool taken = false;
    if (TakePortMutex(port, &taken)) {
      FetchDeviceStatus(port);
      ReleasePortMutex(port, taken);
    }
  }
  // An unreachable device is answered with -1 in the buffer, so the caller is not given cached
  // values as if they were current.
  if (Has(port, kDeviceUnreachable)) {
    if (a.Usable()) {
      int32_t unreachable = -1;
      std::memcpy(a.out, &unreachable, 4);
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The answers of this port's own printer.
  const DeviceInfoRow rows[] = {
      {u"GetTime", &port->lmStampTick, port->lmStamped ? 4u : 0xFFFFFFFFu},
      {u"LM_SysName", port->deviceModel, 32},
      {u"LM_MemorySizeInKByte", &port->memoryKb, 4},
      {u"LM_MemorySizeInMByte", &port->memoryMb, 4},
      {u"LM_HardDisk", &port->hardDisk, 2},
      {u"LM_RamDisk", &port->ramDisk, 2},
      {u"LM_DuplexModule", &port->duplexModule, 2},
      {u"LM_Finisher", &port->finisher, 2},
      {u"LM_InputTray", &port->inputTrays, static_cast<DWORD>(std::min<uint32_t>(port->inputTrays.count, 5) * 32 + 4)},
  };
  // The caller picked this method by prefix, but a row must match the whole name. "LM_HardDiskX"
  // gets here and matches no row, so nothing is written.
  for (const DeviceInfoRow& row : rows) {
    if (!WideEqual(row.name, name)) continue;
    // A zero size is a question about the size needed. For three input trays the answer is 3 * 32
    // + 4 = 100 bytes; more than five trays are told as five, 164 bytes.
    if (a.size == 0) {
      if (a.returned) *a.returned = row.size;
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    if (a.out && row.size != 0xFFFFFFFFu) {
      // A short buffer takes the beginning of the value: 40 bytes offered for a 100-byte row
      // receive the first 40, and 40 is reported.
      DWORD n = std::min(a.size, row.size);
      std::memcpy(a.out, row.value, n);
      if (a.returned) *a.returned = n;
    }
    break;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// Passes a control request to the port under the port mutex, opening the channel first if needed.
// Each return after the mutex is taken must give it back, except those inside the wait loop, where
// it is not held.
BOOL ControlRequest(PortContext* port, DWORD code, LPWSTR valueName, LPWSTR in, DWORD inSize, LPWSTR out,
                    DWORD outSize, LPDWORD returned) {
  bool taken = false;
  if (!TakePortMutex(port, &taken)) {
    SetLastError(ERROR_BUSY);
    return FALSE;
  }
  if (!port->lowerMonitor.pfnGetPrinterDataFromPort) {
    ReleasePortMutex(port, taken);
    return FALSE;
  }
  // Both codes are handled as resets. The job status is touched only while a job with an ID is
  // open.
  if (code == 7 || code == IOCTL_PAR_SET_INFORMATION) {
    if (Has(port, kJobOpen) && !Has(port, kNoJobId)) UpdateJobStatusBits(port, 0x4, true);
    SetState(port, kResetRequested);
  }
  // kLowerOpen remembers that the channel is open, so later requests do not open it a second time.
  if (!Has(port, kLowerOpen)) {
    if (!OpenChannelDocument(port)) {
      ReleasePortMutex(port, taken);
      return FALSE;
    }
    SetState(port, kLowerOpen);
  }
  if (code == 7 && IsKind(port, kKindUsb)) {
    uint32_t start = GetTickCount();
    bool cleared = false;
    // A USB reset waits here while the last write stands as failed, sending 80 bytes of port->tail
    // in each round. The loop ends when the failure mark goes, the write was cancelled or the
    // device is unreachable.
    while (port->lastWriteFailed && port->lastWriteError != ERROR_CANCELLED && !Has(port, kDeviceUnreachable)) {
      // After a paced minute of waiting the job's 0x4 status bit is withdrawn, once, while the
      // retries go on.
      if (!cleared && GetTickCount() - start >= Paced(60000)) {
        UpdateJobStatusBits(port, 0x4, false);
        cleared = true;
      }
      // The mutex is released for the pause so that other work on the port can proceed. If the
      // port closes or the mutex is not regained, nothing is held and the return needs no release.
      ReleasePortMutex(port, taken);
      if (!PortSleep(port, 4000) || !TakePortMutex(port, &taken)) {
        SetLastError(ERROR_BUSY);
        return FALSE;
      }
      if (Has(port, kDeviceUnreachable)) break;
      DWORD written = 0;
      RawWrite(port, reinterpret_cast<const BYTE*>(port->tail), 80, &written);
    }
  }
  BOOL result = PortControl(port, code, valueName, in, inSize, out, outSize, returned);
  // The error is saved because the pause and the release below could overwrite it before the
  // caller reads it.
  DWORD error = GetLastError();
  if (code == 7 && Has(port, kJobOpen)) PacedSleep(1000);
  ReleasePortMutex(port, taken);
  SetLastError(error);
  return result;
}

}  // namespace

// Turns polling on, and answers kCmdNotNow if it is on already. The flag is tested and set under
// the port lock, so two callers cannot both start a thread.
int32_t WakeUp(PortContext* port) {
  ClearState(port, kPollIdle);
  {
    PortLock guard(port);
    if (port->pollingEnabled) return kCmdNotNow;
    port->pollingEnabled = 1;
    if (Has(port, kPollThreadStarted))
      port->pollWakeLate = 1;
    else
      StartPollThread(port);
  }
  // StartThread refuses this kind, so no poll thread runs for it. The refresh is done here once,
  // and the flag is cleared so that the next call works again.
  if (IsKind(port, kKindOtherLocal)) {
    RefreshPortPrinters(port);
    port->pollingEnabled = 0;
  }
  return kCmdDone;
}

BOOL WINAPI GetPrinterDataFromPort(HANDLE hPort, DWORD ControlID, LPWSTR pValueName, LPWSTR lpInBuffer,
                                   DWORD cbInBuffer, LPWSTR lpOutBuffer, DWORD cbOutBuffer, LPDWORD lpcbReturned) {
  auto* port = static_cast<PortContext*>(hPort);
  if (!port) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A nonzero ControlID is a control request; zero means that the command is in the value name.
  if (ControlID != 0)
    return ControlRequest(port, ControlID, pValueName, lpInBuffer, cbInBuffer, lpOutBuffer, cbOutBuffer,
                          lpcbReturned);
  const char16_t* name = pValueName ? pValueName : u"";
  Answer a{lpOutBuffer, cbOutBuffer, lpcbReturned};
  const char16_t* arg = nullptr;
  if (Whole(name, u"IsWakeup")) return a.Number(330);
  if ((arg = Prefix(name, u"Refresh:"))) {
    ClearState(port, kPollIdle);
    // With no room for an answer the command is not carried out; Number only reports the four
    // bytes needed.
    if (!a.Usable()) return a.Number(0);
    if (Has(port, kJobOpen) || port->portBusy) return a.Number(kCmdBusy);
    SetExtStatusFromPort(port);
    return a.Number(RefreshRequest(arg, port));
  }
  if (Whole(name, u"Wake Up")) {
    ClearState(port, kPollIdle);
    if (!a.Usable()) return a.Number(0);
    return a.Number(WakeUp(port));
  }
  if (Whole(name, u"Stop Polling")) {
    if (!a.Usable()) return a.Number(0);
    PortLock guard(port);
    // A wake still pending from WakeUp is dropped even when polling is already off.
    port->pollWakeLate = 0;
    if (!port->pollingEnabled) return a.Number(kCmdNotNow);
    port->pollingEnabled = 0;
    return a.Number(kCmdDone);
  }
  if (Whole(name, u"Suspend")) {
    if (!a.Usable()) return a.Number(0);
    if (Has(port, kJobOpen)) return a.Number(kCmdNotNow);
    // The poll thread is asked to suspend and woken to notice it. The wait for its idle event is
    // bounded, and kCmdDone is answered whether or not the event came.
    if (Has(port, kPollThreadStarted)) {
      port->suspendRequest = 1;
      if (port->pollWakeEvent) SetEvent(port->pollWakeEvent);
      if (port->pollIdleEvent) WaitForSingleObject(port->pollIdleEvent, Paced(4000));
    }
    return a.Number(kCmdDone);
  }
  for (const char16_t* info : {u"LM_InputTray", u"LM_SysName", u"LM_MemorySizeInKByte", u"LM_MemorySizeInMByte",
                               u"LM_RamDisk", u"LM_DuplexModule", u"LM_HardDisk", u"LM_Finisher"})
    if (Prefix(name, info)) return DeviceInformation(port, name, a);
  // The two Status names must be tested before the shorter LM_DisplayLang and LM_ServiceTag below,
  // which are prefixes of them.
  if (Prefix(name, u"LM_ServiceTagStatus")) {
    ClearState(port, kPollIdle);
    return a.Number(static_cast<int32_t>(port->serviceTagStatus));
  }
  if (Prefix(name, u"LM_DisplayLangStatus")) {
    ClearState(port, kPollIdle);
    return a.Number(static_cast<int32_t>(port->displayLangStatus));
  }
  if (Prefix(name, u"LM_DisplayLang") || Prefix(name, u"LM_ServiceTag")) {
    ClearState(port, kPollIdle);
    if (lpcbReturned) *lpcbReturned = 4;
    if (!a.Usable()) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    std::memset(lpOutBuffer, 0, cbOutBuffer);
    if (Prefix(name, u"LM_DisplayLang"))
      QueryDisplayLanguage(port, reinterpret_cast<char*>(lpOutBuffer), cbOutBuffer);
    else
      QueryServiceTag(port, reinterpret_cast<char*>(lpOutBuffer), cbOutBuffer);
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct StartCommand {
    const char16_t* name;
    bool keepAlive;
  };
  // The colon belongs to each name, so no entry is a prefix of another.
  for (const StartCommand& c : {StartCommand{u"ToolBoxUstatusStart_MachineCheck:", true},
                                StartCommand{u"ToolBoxUstatusStart_Send:", false},
                                StartCommand{u"ToolBoxUstatusStart:", true}}) {
    if (!(arg = Prefix(name, c.name))) continue;
    ClearState(port, kPollIdle);
    int32_t preset = (Has(port, kJobOpen) || port->portBusy) ? kCmdBusy : kCmdDone;
    SetLastError(ERROR_INVALID_PARAMETER);
    // A result of 0 marks the port busy until ToolBoxUstatusEnd; meanwhile Refresh and the ToolBox
    // commands are given kCmdBusy.
    if (StartHeldExchange(arg, port, preset, c.keepAlive) == 0) {
      port->portBusy = 1;
      return FALSE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if ((arg = Prefix(name, u"ToolBoxUstatusRead:"))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    if (ReadHeldExchange(arg, port, port->portBusy ? 0 : 87) == 0) return FALSE;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Of the commands given by name, this alone returns TRUE.
  if ((arg = Prefix(name, u"ToolBoxUstatusEnd:"))) {
    EndHeldExchange(arg, port);
    port->portBusy = 0;
    SetLastError(0);
    return TRUE;
  }
  for (const StartCommand& c : {StartCommand{u"ToolBox2:", false}, StartCommand{u"ToolBox:", true}}) {
    if (!(arg = Prefix(name, c.name))) continue;
    ClearState(port, kPollIdle);
    if (lpcbReturned) *lpcbReturned = 4;
    // The reason for a refusal travels into RunToolBox as the preset; an unusable buffer takes
    // precedence over a busy port.
    int32_t preset = a.Usable() ? kCmdDone : 122;
    if (preset == kCmdDone && (Has(port, kJobOpen) || port->portBusy)) preset = kCmdBusy;
    int32_t result = RunToolBox(arg, port, c.keepAlive, preset);
    if (a.Usable()) std::memcpy(lpOutBuffer, &result, 4);
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (Prefix(name, u"GetPJL:")) {
    ClearState(port, kPollIdle);
    if (lpcbReturned) *lpcbReturned = 4;
    if (!a.Usable()) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    // The query's bytes fill the units after "GetPJL:", two to a unit,
    // ending with a zero byte.
    const char* pjl = reinterpret_cast<const char*>(name + 7);
    // The copy is bounded at 4096 bytes and gets its own terminator. If it cannot be made, the
    // caller receives the zeroed buffer.
    char* query = DupTextN(pjl, strnlen(pjl, 4096));
    std::memset(lpOutBuffer, 0, cbOutBuffer);
    if (query) QueryPjl(port, query, reinterpret_cast<char*>(lpOutBuffer), cbOutBuffer);
    FreeText(query);
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

}  // namespace qvlm
