// Everything the monitor sends to the printer or reads from it on a local or
// TCP/IP port goes through the port monitor below: documents opened and
// closed there, the raw write with the flow control of the flow-controlled
// USB mode, the job-data writers, the command writer with its retries and
// pending bytes, and the readers of the printer's replies.
#include <cstring>

#include "LangMon.h"

namespace qvlm {

namespace {

// Level 3 document info for documents opened outside a print job, shared by all ports. It names no
// output file and no data type.
DOC_INFO_3W g_channelDocument = {const_cast<LPWSTR>(u"DUVIZE Doc"), nullptr, nullptr, 0};

bool BindingHasManager(const PortContext* port) {
  const PrinterBinding* b = port->currentPrinter;
  return b && b->managerModule && b->managerHandle;
}

// Keeps the end of the data, at most 80 bytes and a NUL, so the field needs room for 81. Shorter
// data is kept whole.
void KeepTail(PortContext* port, const BYTE* data, DWORD length) {
  DWORD upto = length > 4096 ? 4096 : length;
  DWORD n = upto > 80 ? 80 : upto;
  std::memcpy(port->tail, data + upto - n, n);
  port->tail[n] = '\0';
}

// New buffers of the pending bytes.
void DropFront(PortContext* port, DWORD count) {
  // Dropping everything goes through DiscardPending, so pointer and length are reset together and
  // no empty buffer is left behind.
  if (count >= port->pendingLength) {
    DiscardPending(port);
    return;
  }
  DWORD rest = port->pendingLength - count;
  BYTE* copy = static_cast<BYTE*>(LmAlloc(rest));
  if (!copy) return;
  std::memcpy(copy, port->pendingData + count, rest);
  LmFree(port->pendingData);
  port->pendingData = copy;
  port->pendingLength = rest;
}

void AppendPending(PortContext* port, const BYTE* data, DWORD count) {
  if (!count) return;
  // The bytes are copied into a joined buffer behind the older ones, which keeps the sending order
  // and leaves the caller's data with the caller.
  BYTE* joined = static_cast<BYTE*>(LmAlloc(port->pendingLength + count));
  if (!joined) return;
  if (port->pendingLength) std::memcpy(joined, port->pendingData, port->pendingLength);
  std::memcpy(joined + port->pendingLength, data, count);
  LmFree(port->pendingData);
  port->pendingData = joined;
  port->pendingLength += count;
}

// Writes `data` until something is taken: up to 50 attempts 1000 ms apart,
// none more once the connection is gone.
BOOL WriteSomething(PortContext* port, const BYTE* data, DWORD length, DWORD* written) {
  BOOL ok = FALSE;
  for (int attempt = 0; attempt < 50; ++attempt) {
    *written = 0;
    ok = RawWrite(port, data, length, written);
    if (*written > 0) break;
    if (!ok && IsConnectionLost(GetLastError())) break;
    // No pause follows the last attempt. RawWrite can return TRUE with nothing taken when the
    // printer has no room, so callers must go by the count and not by the return value alone.
    if (attempt + 1 < 50 && !PortSleep(port, 1000)) break;
  }
  return ok;
}

}  // namespace

bool IsFlowControlled(const PortContext* port) { return (port->myPortMode & 0x2) != 0; }

BOOL OpenLowerDocument(PortContext* port, const char16_t* printerName, DWORD jobId, DWORD level, BYTE* docInfo) {
  if (IsKind(port, kKindSerial)) PacedSleep(100);
  if (!port->lowerMonitor.pfnStartDocPort) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  BOOL ok = port->lowerMonitor.pfnStartDocPort(port->lowerPort, const_cast<LPWSTR>(printerName), jobId, level, docInfo);
  if (IsKind(port, kKindUsb) && port->lowerMonitor.pfnSetPortTimeOuts) {
    // The last error is saved around the timeout call, so the caller sees the error of the
    // document start and not that of the timeouts.
    DWORD error = GetLastError();
    // Both leading maximum values with a constant of 10 make a read return at once with what is
    // there, or wait up to 10 ms for a first byte. Just the total write time is limited beyond
    // that.
    COMMTIMEOUTS t = {0xFFFFFFFFu, 0xFFFFFFFFu, 10, 0, PacedAnswerWait(10000)};
    port->lowerMonitor.pfnSetPortTimeOuts(port->lowerPort, &t, 0);
    SetLastError(error);
  }
  return ok;
}

BOOL OpenChannelDocument(PortContext* port) {
  return OpenLowerDocument(port, port->printerName, 0xFFFFFFFFu, 3, reinterpret_cast<BYTE*>(&g_channelDocument));
}

void SetJobTimeouts(PortContext* port) {
  if (!port->lowerMonitor.pfnSetPortTimeOuts) return;
  // During a job a read ends after a gap of 10 ms between bytes or 100 ms in total. The zeros for
  // writing mean no total write timeout.
  COMMTIMEOUTS t = {10, 0, 100, 0, 0};
  port->lowerMonitor.pfnSetPortTimeOuts(port->lowerPort, &t, 0);
}

BOOL CloseLowerDocument(PortContext* port) {
  BOOL ok = port->lowerMonitor.pfnEndDocPort ? port->lowerMonitor.pfnEndDocPort(port->lowerPort) : FALSE;
  if (IsKind(port, kKindSerial)) PacedSleep(100);
  return ok;
}

// Pointer and length are cleared together; the other pending helpers go by the length to tell
// whether anything waits.
void DiscardPending(PortContext* port) {
  if (port->pendingData && port->pendingLength) LmFree(port->pendingData);
  port->pendingData = nullptr;
  port->pendingLength = 0;
}

BOOL RawWrite(PortContext* port, const BYTE* data, DWORD length, DWORD* written) {
  *written = 0;
  port->lastWriteError = 0;
  port->lastWriteFailed = 0;
  bool manager = BindingHasManager(port);
  if (IsFlowControlled(port)) {
    uint32_t need = manager ? 2 : 5;
    // Counts whole free blocks: 100000 free bytes with 16 KB blocks give 6, enough for the 5
    // needed without a manager. An unknown block size gives 0 and so forces a fresh status read.
    uint32_t whole = port->blockSizeKb ? port->freeBytes / (port->blockSizeKb * 1024u) : 0;
    if (whole < need || port->freeBlocks < static_cast<int8_t>(need)) {
      port->writeReady = 0;
      PacedSleep(300);
      FetchDeviceStatus(port);
      // After the fresh status the block count alone decides. Too few blocks return TRUE with
      // nothing written and lastWriteFailed set, so a full printer looks like a write to repeat
      // and not like a broken port.
      if (port->freeBlocks < static_cast<int8_t>(need)) {
        port->lastWriteFailed = 1;
        port->writeReady = 0;
        return TRUE;
      }
      port->writeReady = 1;
    }
  }
  if (!port->lowerMonitor.pfnWritePort) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  DWORD done = 0;
  BOOL ok = port->lowerMonitor.pfnWritePort(port->lowerPort, const_cast<BYTE*>(data), length, &done);
  // The error is taken right after the write, because the calls below may change it; it is put
  // back before returning.
  DWORD error = ok ? 0 : GetLastError();
  *written = done;
  if (IsKind(port, kKindUsb) && !ok) {
    port->lastWriteFailed = 1;
    port->lastWriteError = error;
    // A cancelled USB write during an open job, with the printer still reachable, means the job
    // was stopped, so its tracking ends here.
    if (IsXpOrLater() && Has(port, kJobOpen) && error == ERROR_CANCELLED && !Has(port, kDeviceUnreachable))
      EndJobTracking(port, false);
  }
  if (!ok && !port->lastWriteError) port->lastWriteError = error;
  if (IsFlowControlled(port) && Has(port, kJobOpen)) {
    // A timeout counts as ready just like accepted bytes do, so a slow printer does not block the
    // next write.
    if (done > 0 || error == ERROR_TIMEOUT) port->writeReady = 1;
    if (!manager) port->freeBytes = port->freeBytes > done ? port->freeBytes - done : 0;
  }
  SetLastError(error);
  return ok;
}

// Returns FALSE just for a lost connection or a cancelled print. Other failures give TRUE with the
// last error cleared, so the caller has to read the written count to see what is left to send.
BOOL WriteDirect(PortContext* port, const BYTE* data, DWORD length, DWORD* written) {
  BOOL ok = RawWrite(port, data, length, written);
  if (!ok) {
    DWORD error = GetLastError();
    if (error == ERROR_TIMEOUT) port->lastWriteError = ERROR_TIMEOUT;
    if (IsConnectionLost(error) || error == ERROR_PRINT_CANCELLED) {
      port->lastWriteError = error;
      SetLastError(error);
      return FALSE;
    }
  }
  KeepTail(port, data, length);
  SetLastError(0);
  return TRUE;
}

// Returns TRUE whatever happened; the caller learns the outcome from the written count, and
// RawWrite leaves the failure in lastWriteFailed and lastWriteError.
BOOL WriteFlowControlled(PortContext* port, const BYTE* data, DWORD length, DWORD* written) {
  RawWrite(port, data, length, written);
  KeepTail(port, data, length);
  port->freeBytes = port->freeBytes > *written ? port->freeBytes - *written : 0;
  SetLastError(0);
  return TRUE;
}

// Pending bytes go out before new data, so commands keep their order. If some of them remain, the
// new data is not sent: it joins the queue when keepOnFail is set and is dropped otherwise, with
// FALSE as the result.
BOOL WriteCommand(PortContext* port, const BYTE* data, DWORD length, DWORD* written, bool keepOnFail,
                  bool needAnswer) {
  DWORD dummy = 0;
  if (!written) written = &dummy;
  *written = 0;
  if (needAnswer && (!IsKind(port, kKindBidi) || !Has(port, kDeviceAnswered))) return FALSE;
  bool opened = false;
  if (!Has(port, kLowerOpen)) {
    if (!OpenChannelDocument(port)) return FALSE;
    opened = true;
    SetState(port, kLowerOpen);
  }
  BOOL result = TRUE;
  DWORD error = 0;
  bool pendingClear = true;
  if (port->pendingLength) {
    // While writing is deferred nothing is sent at all, not even the pending bytes.
    if (port->writeDeferred == 1) {
      if (data && keepOnFail) AppendPending(port, data, length);
      result = FALSE;
      pendingClear = false;
      data = nullptr;
    } else {
      DWORD taken = 0;
      BOOL ok = WriteSomething(port, port->pendingData, port->pendingLength, &taken);
      error = ok ? 0 : GetLastError();
      // A single byte taken out of a longer piece is recorded with its time; PollStep then holds
      // back its status reads for a while.
      if (taken == 1 && port->pendingLength > 1) port->partialWriteTick = GetTickCount();
      if (taken >= port->pendingLength) {
        DiscardPending(port);
      } else if (taken > 0 && (!IsKind(port, kKindUsb) || ok)) {
        DropFront(port, taken);
        pendingClear = false;
      } else {
        pendingClear = false;
      }
      if (!pendingClear) {
        if (data && keepOnFail) AppendPending(port, data, length);
        result = FALSE;
        data = nullptr;
      }
    }
  }
  if (data && pendingClear) {
    if (port->writeDeferred == 1) {
      if (keepOnFail) AppendPending(port, data, length);
      result = FALSE;
    } else {
      DWORD taken = 0;
      BOOL ok = WriteSomething(port, data, length, &taken);
      error = ok ? 0 : GetLastError();
      if (taken == 1 && length > 1) port->partialWriteTick = GetTickCount();
      if (taken > 0 && (!IsKind(port, kKindUsb) || ok)) {
        // Once a part was taken, the rest must follow or the printer holds half a command, so it
        // is queued even without keepOnFail. With 40 of 100 bytes taken, 60 become pending, the
        // count says 40 and the result is TRUE.
        if (taken < length) AppendPending(port, data + taken, length - taken);
        *written = taken;
        result = TRUE;
      } else if (taken < length) {
        if (keepOnFail) AppendPending(port, data, length);
        result = FALSE;
      }
    }
  }
  if (opened) {
    CloseLowerDocument(port);
    ClearState(port, kLowerOpen);
  }
  if (IsFlowControlled(port) && result)
    port->freeBytes = port->freeBytes > *written ? port->freeBytes - *written : 0;
  // A failure without an error code of its own, such as a printer with no room, is reported as
  // ERROR_NOT_READY, so the caller never finds FALSE with a zero error.
  SetLastError(result ? 0 : (error ? error : ERROR_NOT_READY));
  return result;
}

BOOL RawRead(PortContext* port, BYTE* buffer, DWORD size, DWORD* read) {
  *read = 0;
  if (!port->lowerMonitor.pfnReadPort) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  BOOL ok = port->lowerMonitor.pfnReadPort(port->lowerPort, buffer, size, read);
  // An empty but successful read is tried once more. TRUE with a zero count therefore means that
  // two reads in a row brought nothing.
  if (ok && *read == 0) ok = port->lowerMonitor.pfnReadPort(port->lowerPort, buffer, size, read);
  // A failed read is a failure: nothing is taken as read.
  if (!ok) *read = 0;
  return ok;
}

int ReadReplies(PortContext* port, uint32_t parserFlags) {
  if (!IsKind(port, kKindBidi)) return 1;
  bool opened = false;
  if (!Has(port, kLowerOpen)) {
    if (!OpenChannelDocument(port)) {
      if (IsKind(port, kKindUsb)) {
        SetState(port, kDeviceUnreachable);
        port->myPortMode = 0;
      }
      return 0;
    }
    opened = true;
    SetState(port, kLowerOpen);
  }
  uint32_t flags = parserFlags;
  if (Has(port, kReplyContinue)) flags |= 0x4;
  if (port->replyLineFlag) flags |= 0x40;
  // Either size leaves at least one byte of the buffer free for the NUL written behind the data.
  const DWORD piece = IsKind(port, kKindUsb) ? 1024 : 1023;
  for (;;) {
    BYTE buffer[1025];
    DWORD read = 0;
    if (!RawRead(port, buffer, piece, &read) || read == 0) break;
    buffer[read] = '\0';
    char* text = nullptr;
    if (port->replyRemainder) {
      // The unfinished text of an earlier read moves into text and the port's pointer is cleared,
      // so it has one owner and FreeText below releases it once.
      text = port->replyRemainder;
      port->replyRemainder = nullptr;
      AppendText(&text, reinterpret_cast<char*>(buffer));
    } else {
      text = DupTextN(reinterpret_cast<char*>(buffer), read);
    }
    if (!text) break;
    // A NUL inside the reply ends what the parser sees of this piece.
    const char* cursor = text;
    for (;;) {
      int r = ParseReplyStep(text, &cursor, port, &flags, true);
      if (r == 0 && *cursor) continue;
      // Result 1 means the text stopped inside a reply; what follows the cursor is kept and joined
      // to the next piece, even if that comes in a later call.
      if (r == 1) port->replyRemainder = DupText(cursor);
      break;
    }
    FreeText(text);
  }
  if (opened) {
    CloseLowerDocument(port);
    ClearState(port, kLowerOpen);
  }
  // The old state is noted before the bit is rewritten, because the drop of pending bytes is
  // requested only if no continued reply was under way when this call began.
  bool wasContinue = Has(port, kReplyContinue);
  if (flags & 0x4)
    SetState(port, kReplyContinue);
  else
    ClearState(port, kReplyContinue);
  if (flags & 0x1) {
    if (!wasContinue) {
      ClearState(port, kReplyHold);
      SetState(port, kDropPending);
    }
    ClearState(port, kReplyContinue);
  }
  if (flags & 0x80000000u) ClearState(port, kReplyMark);
  port->replyLineFlag = (flags & 0x40) ? 1 : 0;
  return 1;
}

// Appends to the caller's buffer and updates its pointer, capacity and length; the caller keeps
// ownership. If growing fails, the result is 0 and the bytes read so far remain in the buffer.
int ReadAll(PortContext* port, BYTE** buffer, DWORD* capacity, DWORD* length) {
  if (!IsKind(port, kKindBidi)) return 0;
  bool opened = false;
  if (!Has(port, kLowerOpen)) {
    if (!OpenChannelDocument(port)) {
      if (IsKind(port, kKindUsb)) {
        SetState(port, kDeviceUnreachable);
        port->myPortMode = 0;
      }
      return 0;
    }
    opened = true;
    SetState(port, kLowerOpen);
  }
  const DWORD piece = IsKind(port, kKindUsb) ? 1024 : 1023;
  int result = 1;
  for (;;) {
    // Room for a full piece and one byte more is needed before each read. With capacity 4096,
    // length 3072 and a piece of 1024 the need is 4097, so the buffer grows to 8192.
    if (*length + piece + 1 > *capacity) {
      BYTE* grown = static_cast<BYTE*>(LmRealloc(*buffer, *capacity + 4096));
      if (!grown) {
        result = 0;
        break;
      }
      *buffer = grown;
      *capacity += 4096;
    }
    DWORD read = 0;
    if (!RawRead(port, *buffer + *length, piece, &read) || read == 0) break;
    *length += read;
  }
  if (opened) {
    CloseLowerDocument(port);
    ClearState(port, kLowerOpen);
  }
  return result;
}

}  // namespace qvlm
