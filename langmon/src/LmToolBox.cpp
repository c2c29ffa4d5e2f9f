// Requests that programs with a status-manager handle leave in the status
// manager and then send as printer-data commands: raw tool-box exchanges,
// the held tool-box exchange of several steps, and the refresh request. Each
// answers through "TBValue" (the printer's reply) and "RWResult" (the result
// code) of the requesting printer.
#include <cstring>
#include <memory>
#include <new>

#include "LangMon.h"

namespace qvlm {

namespace {

// The buffers get one byte more than this, and reads are limited to this size.
constexpr DWORD kReplySize = 8192;
// The panel's language: the first (and only) row of the console table.
constexpr char kDisplayLanguageOid[] = "1.3.6.1.2.1.43.5.1.1.10.1";

// Callers test this before waiting for the port mutex and often again once they have it, because a
// job may have started during the wait.
bool Busy(PortContext* port) { return port->jobQueueHead || Has(port, kJobOpen) || port->portBusy; }

void WriteAnswer(PrinterBinding* b, const char* name, const void* value, DWORD size) {
  // A muted binding, or one without a manager handle or update function, drops the answer
  // silently; the caller's return code is then the sole result.
  if ((b->flags & kBindingMuted) || !b->fn.UpdatePrinterStatusA || !b->managerHandle) return;
  b->fn.UpdatePrinterStatusA(b->managerHandle, name, value, size);
}

void WriteResult(PrinterBinding* b, int32_t code) { WriteAnswer(b, "RWResult", &code, 4); }

// The stored size is one more than the reply, so an empty reply still writes one byte. Returns 1
// when the copy cannot be allocated, otherwise the status manager's own code, or 0 when the answer
// is dropped.
int32_t WriteReply(PrinterBinding* b, const char* reply, size_t length) {
  if ((b->flags & kBindingMuted) || !b->fn.UpdatePrinterStatusA || !b->managerHandle) return 0;
  char* value = static_cast<char*>(LmAlloc(length + 1));
  if (!value) return 1;
  if (length) std::memcpy(value, reply, length);
  int rc = b->fn.UpdatePrinterStatusA(b->managerHandle, "TBValue", value, static_cast<DWORD>(length + 1));
  LmFree(value);
  return rc;
}

// A request value of the binding's printer; false when it has none.
bool ReadRequest(PrinterBinding* b, const char* name, BYTE** value, DWORD* size) {
  *value = nullptr;
  *size = 0;
  if (!b->fn.GetPrinterStatusA || !b->managerHandle) return false;
  // The first call passes no buffer and just asks for the size; a size of 0 means there is no
  // request. On success the caller owns the value and frees it with LmFree.
  DWORD needed = 0;
  int rc = b->fn.GetPrinterStatusA(b->managerHandle, name, nullptr, 0, &needed);
  if (!(rc == QVSRM_E_MOREDATA || rc == QVSRM_E_NOBUFFER || needed) || needed == 0) return false;
  *value = static_cast<BYTE*>(LmAlloc(needed + 2));
  if (!*value) return false;
  if (b->fn.GetPrinterStatusA(b->managerHandle, name, *value, needed, &needed) != 0) {
    LmFree(*value);
    *value = nullptr;
    return false;
  }
  *size = needed;
  return true;
}

// The common start: the binding of that printer name, or null with *code.
PrinterBinding* CommonStart(const char16_t* printerName, PortContext* port, int32_t* code) {
  // Ends any earlier query, so language and service-tag replies do not reach the status variables
  // until a request sets it again.
  port->queryRequested = 0;
  *code = kCmdNotNow;
  if (!port->statusVariables) return nullptr;
  // Printers and bindings are brought up to date before the lookup. Each early return leaves
  // kCmdNotNow in code and writes no answer, as there is no binding to write it to.
  RefreshPortPrinters(port);
  RebindStatusManager(port);
  if (!IsKind(port, kKindBidi)) return nullptr;
  PrinterBinding* b = FindBinding(port, printerName);
  if (!b || !b->fn.GetPrinterStatusA) return nullptr;
  *code = kCmdDone;
  return b;
}

// The checks before the printer is asked (the caller holds the port mutex).
int32_t StatusChecks(PortContext* port, PrinterBinding* b, bool fetch = true) {
  // A status read that ended just now (the poll's, which this request may
  // have waited for) stands for this one's.
  if (fetch && !StatusJustRead(port)) FetchDeviceStatus(port);
  // ReadWords fills the status words tested below, and the first failing test decides the code.
  // RefreshRequest passes false for fetch because it has just read the status itself.
  uint32_t w[3];
  if (!ReadWords(port, w)) return kCmdNotNow;
  // A local printer that does not answer has 0x100, a network printer
  // whose agent is silent 0x10000: neither is known to be another model,
  // and the model bits of a printer never heard are empty.
  if (w[1] & (0x100 | 0x10000)) return kCmdNoAnswer;
  if (!MasksMeet(b->modelMask, port->modelBits)) return kCmdOtherModel;
  if (w[2] & 0x8) return kCmdBusy;
  return kCmdDone;
}

// Writes every byte of the request through the port; false when a write
// failed without progress (the rest is dropped).
bool WriteAllLocal(PortContext* port, const BYTE* data, DWORD length) {
  DWORD done = 0;
  while (done < length) {
    DWORD written = 0;
    BOOL ok = RawWrite(port, data + done, length - done, &written);
    // The count is limited to what was asked for, so done cannot pass length even if the port
    // reports more.
    done += std::min(written, length - done);
    if (!ok && written == 0) return false;
    // A write that succeeds without taking a byte is tried again after a pause, and a false
    // PortSleep ends the loop. A failed write that took some bytes counts as progress and goes on
    // with the rest.
    if (ok && written == 0 && !PortSleep(port, 100)) return false;
  }
  return true;
}

// opened tells whether this call opened the channel. One that was already open gives true with
// opened false, and CloseBelow then leaves it to whoever opened it.
bool OpenBelow(PortContext* port, bool* opened) {
  *opened = false;
  if (Has(port, kLowerOpen)) return true;
  if (!OpenChannelDocument(port)) return false;
  *opened = true;
  SetState(port, kLowerOpen);
  return true;
}

void CloseBelow(PortContext* port, bool opened) {
  if (!opened) return;
  CloseLowerDocument(port);
  ClearState(port, kLowerOpen);
}

// The result may be null, and the callers free it with FreeText.
char* Address(PortContext* port) { return GetPrinterAddress(port->portName, port->portKind); }

}  // namespace

int ReadDisplayLanguageSnmp(PortContext* port) {
  int32_t value = 0;
  bool ok = port->snmpSession && SnmpGet(port->snmpSession, nullptr, &value, kDisplayLanguageOid);
  // A failed read records 1906 and keeps the last known language, so the status has to be looked
  // at along with the value.
  port->displayLangStatus = ok ? 0 : 1906;
  if (ok) {
    port->displayLanguage = static_cast<uint32_t>(value);
    if (port->queryRequested) {
      uint32_t v = port->displayLanguage;
      PortLock guard(port);
      FindStatusVariable("DisplayLang", port->statusVariables, port, true);
      StoreVariable(port, "DisplayLang", &v, 4);
    }
  }
  return ok ? 1 : 0;
}

int32_t RunToolBox(const char16_t* printerName, PortContext* port, bool wantReply, int32_t preset) {
  int32_t code = 0;
  PrinterBinding* b = CommonStart(printerName, port, &code);
  if (!b) return code;
  // A preset code means the outcome is already decided: it is written as the result, with an empty
  // reply if one was wanted, and the printer is not contacted.
  if (preset) {
    if (wantReply) WriteReply(b, nullptr, 0);
    WriteResult(b, preset);
    return preset;
  }
  BYTE* request = nullptr;
  DWORD requestSize = 0;
  // A request that expects a reply is read from TBValue, one that does not from TBValue2. The
  // value may have been read before the port proves busy, so it is freed on this path too.
  if (!ReadRequest(b, wantReply ? "TBValue" : "TBValue2", &request, &requestSize) || Busy(port)) {
    LmFree(request);
    WriteResult(b, kCmdNotNow);
    return kCmdNotNow;
  }
  // Handed to ReleasePortMutex at the end, so the branches that never got the mutex can share the
  // same way out.
  bool taken = false;
  char* reply = static_cast<char*>(LmAlloc(kReplySize + 1));
  size_t replyLength = 0;
  int32_t result = kCmdDone;
  if (!reply) {
    result = kCmdFailed;
  } else if (!TakePortMutex(port, &taken)) {
    result = kCmdBusy;
  } else if (Busy(port)) {
    result = kCmdBusy;
  } else if ((result = StatusChecks(port, b)) == kCmdDone) {
    if (IsKind(port, kKindNetwork)) {
      char* address = Address(port);
      std::unique_ptr<PjlSocketClient> client(new (std::nothrow) PjlSocketClient(wantReply, true));
      if (!address || !client) {
        result = kCmdFailed;
      } else if (wantReply) {
        int ok = client->Exchange(address, request, requestSize, reply, kReplySize, &replyLength);
        // An exchange that fails after some bytes arrived still counts as done, and those bytes
        // are passed on.
        if (!ok && replyLength == 0) result = kCmdFailed;
      } else if (client->Connect(address) != 1 || !client->Send(request, requestSize)) {
        result = kCmdFailed;
      }
      FreeText(address);
    } else {
      bool opened = false;
      if (!OpenBelow(port, &opened)) {
        result = kCmdNotNow;
      } else {
        // Input left from before is removed ahead of the write, so that it does not end up in
        // front of this reply.
        DrainInput(false, port);
        port->queryRequested = 1;
        if (!WriteAllLocal(port, request, requestSize)) {
          result = kCmdFailed;
        } else if (wantReply) {
          // Up to five reads are joined into one reply, with a pause of 300 before each but the
          // first, so 1200 in pauses at most. An empty read does not end the loop early.
          for (int i = 0; i < 5; ++i) {
            if (i) AnswerPause(300);
            DWORD read = 0;
            if (replyLength >= kReplySize) break;
            if (!RawRead(port, reinterpret_cast<BYTE*>(reply) + replyLength,
                         static_cast<DWORD>(kReplySize - replyLength), &read)) {
              // A failing read also discards what the earlier rounds brought, so a partial reply
              // is not given out as a result.
              replyLength = 0;
              result = kCmdFailed;
              break;
            }
            replyLength += read;
          }
        }
        CloseBelow(port, opened);
      }
    }
  }
  int32_t written = 0;
  // The reply is written before the result, so TBValue is already in place when RWResult changes.
  // If the buffer could not be allocated, the length is 0 and the null pointer is not read.
  if (wantReply && b) written = WriteReply(b, reply, replyLength);
  WriteResult(b, result);
  ReleasePortMutex(port, taken);
  LmFree(reply);
  LmFree(request);
  // A failure to store the reply shows in the return value alone, since RWResult was written from
  // the exchange's own result.
  return result != 0 ? result : written;
}

int32_t StartHeldExchange(const char16_t* printerName, PortContext* port, int32_t preset, bool keepAlive) {
  int32_t code = 0;
  PrinterBinding* b = CommonStart(printerName, port, &code);
  if (!b) return code;
  if (preset) {
    WriteResult(b, preset);
    return preset;
  }
  int32_t result = kCmdDone;
  bool taken = false;
  if (Busy(port)) {
    result = kCmdBusy;
  } else if (!TakePortMutex(port, &taken)) {
    result = kCmdBusy;
  } else if ((result = StatusChecks(port, b)) == kCmdDone) {
    if (IsKind(port, kKindNetwork)) {
      char* address = Address(port);
      // The old connection is closed before the new one is tried. If that fails, the pointer stays
      // null and ReadHeldExchange answers kCmdFailed until a start succeeds.
      delete port->pjlClient;
      port->pjlClient = nullptr;
      // The port holds the connection only once it is made.
      std::unique_ptr<PjlSocketClient> client(new (std::nothrow) PjlSocketClient(false, keepAlive));
      if (!address || !client || client->Connect(address) != 1) {
        result = kCmdFailed;
      } else {
        port->pjlClient = client.release();
      }
      FreeText(address);
    } else if (Has(port, kLowerOpen)) {
      DrainInput(false, port);
    } else {
      // On a local port nothing is kept open between the steps: the channel is opened to show that
      // it can be, emptied and closed again.
      bool opened = false;
      if (!OpenBelow(port, &opened)) {
        result = kCmdFailed;
      } else {
        DrainInput(false, port);
        CloseBelow(port, opened);
      }
    }
  }
  ReleasePortMutex(port, taken);
  WriteResult(b, result);
  return result;
}

int32_t ReadHeldExchange(const char16_t* printerName, PortContext* port, int32_t preset) {
  int32_t code = 0;
  PrinterBinding* b = CommonStart(printerName, port, &code);
  if (!b) return code;
  if (preset) {
    WriteResult(b, preset);
    return preset;
  }
  BYTE* request = nullptr;
  DWORD requestSize = 0;
  if (!ReadRequest(b, "ToolBoxUstatusRead", &request, &requestSize)) {
    WriteResult(b, kCmdNotNow);
    return kCmdNotNow;
  }
  int32_t result = kCmdDone;
  char* reply = static_cast<char*>(LmAlloc(kReplySize + 1));
  size_t replyLength = 0;
  bool taken = false;
  // Compares the first 11 bytes, so a terminator or further text behind the word does not matter.
  // This request fetches an answer; any other is sent to the printer.
  bool getResponse = requestSize >= 11 && std::memcmp(request, "GetResponse", 11) == 0;
  if (!reply) {
    result = kCmdFailed;
  } else if (port->jobQueueHead || Has(port, kJobOpen)) {
    result = kCmdBusy;
  } else if (!TakePortMutex(port, &taken)) {
    result = kCmdBusy;
  } else if ((result = StatusChecks(port, b)) == kCmdDone) {
    DWORD length = requestSize;
    while (length && request[length - 1] == 0) --length;  // a request written with its terminator
    if (IsKind(port, kKindNetwork)) {
      if (!port->pjlClient) {
        result = kCmdFailed;
      } else if (getResponse) {
        // Up to three attempts, with a pause of 1000 before the second and third. The loop ends
        // with the first bytes received or with a failure that brought none, and no bytes at all
        // makes the step fail.
        for (int i = 0; i < 3 && replyLength == 0; ++i) {
          if (i) AnswerPause(1000);
          if (!port->pjlClient->Receive(reply, kReplySize, &replyLength) && replyLength == 0) break;
        }
        if (replyLength == 0) result = kCmdFailed;
      } else if (!port->pjlClient->Send(request, length)) {
        result = kCmdFailed;
      }
    } else {
      bool opened = false;
      if (!OpenBelow(port, &opened)) {
        result = kCmdFailed;
      } else if (getResponse) {
        // One read per GetResponse on a local port. An empty but successful read gives an empty
        // reply with kCmdDone, unlike the network branch.
        DWORD read = 0;
        if (!RawRead(port, reinterpret_cast<BYTE*>(reply), kReplySize, &read)) {
          read = 0;
          result = kCmdFailed;
        }
        replyLength = read;
        CloseBelow(port, opened);
      } else {
        // Old input is removed before sending. The answer is not awaited here; a later GetResponse
        // step collects it.
        DrainInput(false, port);
        port->queryRequested = 1;
        if (!WriteAllLocal(port, request, length)) result = kCmdFailed;
        CloseBelow(port, opened);
      }
    }
  }
  // Written for the sending steps too, with length 0, so TBValue does not keep an earlier reply.
  int32_t written = WriteReply(b, reply, replyLength);
  WriteResult(b, result);
  ReleasePortMutex(port, taken);
  LmFree(reply);
  LmFree(request);
  return result != 0 ? result : written;
}

int32_t EndHeldExchange(const char16_t* printerName, PortContext* port) {
  PrinterBinding* b = FindBinding(port, printerName);
  if (!b || !b->fn.GetPrinterStatusA) return kCmdNotNow;
  if (IsKind(port, kKindNetwork)) {
    delete port->pjlClient;
    // Set to null so that a later start or end does not delete the same client twice.
    port->pjlClient = nullptr;
  }
  WriteResult(b, 0);
  return 0;
}

// The outcome goes back through the return value alone; RWResult is not written on any path here.
int32_t RefreshRequest(const char16_t* printerName, PortContext* port) {
  int32_t code = 0;
  PrinterBinding* b = CommonStart(printerName, port, &code);
  if (!b) return code;
  BYTE* value = nullptr;
  DWORD size = 0;
  if (!ReadRequest(b, "RefreshStatus", &value, &size)) return kCmdNotNow;
  // The names, joined by ";": single-byte text, or UTF-16 as a W caller left them.
  char names[1024] = {};
  // A zero second byte marks UTF-16 whose first character is below 256, such as P followed by 0.
  // Each unit is then built low byte first, and characters outside ASCII become question marks.
  if (size >= 2 && value[1] == 0) {
    size_t n = 0;
    // Stops before an odd last byte and keeps one place free, so the zeroed array still ends the
    // text. Longer lists are cut at 1023 characters.
    for (DWORD i = 0; i + 1 < size && n + 1 < sizeof names; i += 2) {
      char16_t c = static_cast<char16_t>(value[i] | (value[i + 1] << 8));
      if (!c) break;
      names[n++] = c < 0x80 ? static_cast<char>(c) : '?';
    }
  } else {
    CopyBounded(names, sizeof names, reinterpret_cast<char*>(value), size);
  }
  LmFree(value);
  uint32_t groups = 0;
  {
    PortLock guard(port);
    // The group is set before the names are looked up, so a request for either of these two
    // variables already counts as a configuration request.
    if (port->trailerDone) {
      for (const char* n : {"PrinterQueue", "PrintingJobInfo2"})
        if (StatusVariableRecord* r = FindStatusVariable(n, port->statusVariables, port, false))
          r->refreshGroup = kGroupConfig;
    }
    // The list is cut in place at each semicolon and the groups of the known names are combined.
    // PrinterDisplay;ServiceTag gives two lookups, and an unknown name adds nothing.
    for (char* name = names; name && *name;) {
      char* end = std::strchr(name, ';');
      if (end) *end = '\0';
      if (StatusVariableRecord* r = FindPrinterVariable(name, port->statusVariables, b, port)) groups |= r->refreshGroup;
      name = end ? end + 1 : nullptr;
    }
  }
  if (groups == 0) return kCmdNotNow;
  // With the poll thread running, a request touching status or configuration is turned down unless
  // it also asks for options.
  if (Has(port, kPollThreadStarted) && (groups & (kGroupStatus | kGroupConfig)) && !(groups & kGroupOptions))
    return kCmdNotNow;
  if (Busy(port)) return kCmdNotNow;
  bool taken = false;
  if (!TakePortMutex(port, &taken)) return kCmdBusy;
  if (Busy(port)) {
    ReleasePortMutex(port, taken);
    return kCmdNotNow;
  }
  FetchDeviceStatus(port);
  // On a network port the status and the language are all that is read, and the answer is kCmdDone
  // whether or not the language could be had.
  if (IsKind(port, kKindNetwork)) {
    ReadDisplayLanguageSnmp(port);
    ReleasePortMutex(port, taken);
    return kCmdDone;
  }
  int32_t result = kCmdDone;
  if (groups & (kGroupPanel | kGroupServiceTag | kGroupDisplayLang)) {
    result = StatusChecks(port, b, false);
    bool opened = false;
    if (result == kCmdDone && !OpenBelow(port, &opened)) result = kCmdNotNow;
    if (result == kCmdDone) {
      DrainInput(false, port);
      // The three command lines take 20, 18 and 22 bytes, 60 together, which leaves 68 for the two
      // kUel strings. add does not check for room, so a further command has to fit in what
      // remains.
      char block[128];
      size_t n = 0;
      auto add = [&](const char* s) {
        size_t k = std::strlen(s);
        std::memcpy(block + n, s, k);
        n += k;
      };
      add(kUel);
      if (groups & kGroupDisplayLang) add("@PJL DINQUIRE LANG\r\n");
      if (groups & kGroupPanel) add("@PJL INFO STATUS\r\n");
      if (groups & kGroupServiceTag) add("@PJL INFO SERVICETAG\r\n");
      add(kUel);
      // Must be set before the replies are read: ParseServiceTag and ParseLanguage store their
      // variables just while it is set, and CommonStart cleared it.
      port->queryRequested = 1;
      DWORD written = 0;
      if (RawWrite(port, reinterpret_cast<BYTE*>(block), static_cast<DWORD>(n), &written) && written == n) {
        // Five rounds of reading with a pause of 300 between them, as the replies may come in
        // pieces; the reply parser keeps its place from one round to the next.
        for (int i = 0; i < 5; ++i) {
          if (i) AnswerPause(300);
          ReadReplies(port, 0);
        }
      } else {
        result = kCmdBusy;
      }
      CloseBelow(port, opened);
    }
  } else if (groups & kGroupConfig) {
    uint32_t w[3];
    ReadWords(port, w);
    if (w[1] & 0x100) result = kCmdNoAnswer;
  }
  if (!Has(port, kPollThreadStarted)) {
    // Without a poll thread the port is reset here, and a status request leaves the query flag set
    // for what follows.
    if (groups & kGroupStatus) port->queryRequested = 1;
    ResetPort(port);
  }
  ReleasePortMutex(port, taken);
  return result;
}

}  // namespace qvlm
