// The printer's state: the one status poll of a port (the IEEE 1284 device
// ID through the port monitor below, or over SNMP on network ports), the
// control requests of the command channel, and the service-tag, panel
// language and PJL queries.
#include <cstring>

#include "LangMon.h"
#include "qvplat/text.h"

namespace qvlm {

namespace {

// A reply to this request starts with two bytes that are not text. Both users ask for two bytes
// more than they need and drop the first two before anyone reads the ID.
constexpr DWORD kControlDeviceIdWithLength = 0x220414u;
constexpr char kDeviceIdOid[] = "1.3.6.1.4.1.32473.1.8.64.4.2.1.7.2.28110202";

bool IsKzUsb(const PortContext* port) {
  return qvplat::StartsWithNoCase(port->portName, u"KZUSB");
}

// Both callers test kDeviceUnreachable first, so a printer that stays silent gets these words
// once, not on every poll. Of the old third word just bit 8 survives: 0xB becomes 8, 0x3 becomes
// 0. The words are stored and published under one lock.
void NoAnswerStatus(PortContext* port) {
  uint32_t w[3];
  ReadWords(port, w);
  uint32_t now[3] = {0, 0x100, w[2] & 8};
  {
    PortLock guard(port);
    StoreWords(port, now);
    MarkChanged(port, "PrinterStatus");
    PublishChangedVariables(port);
  }
  ClearErrorFlags(port, true);
  ResetDisplayValues(port, true);
  UpdatePortStatus(port);
}

// A printer that stops answering ends the tracking of its jobs, but never
// deletes the user's job in the spooler: the job stays to be printed.
void JobEndPulse(PortContext* port) {
  if (!port->jobQueueHead) return;
  UpdateJobStatusBits(port, 0x4, true);
  PacedSleep(100);
  // The bit raised above stays up if a job is open and its header has been sent; otherwise it was
  // a pulse of about 100 ms and is taken back here.
  if (!(Has(port, kJobOpen) && Has(port, kHeaderSent))) UpdateJobStatusBits(port, 0x4, false);
  EndJobTracking(port, false);
}

// Call this after the test for kDeviceUnreachable that guards NoAnswerStatus and JobEndPulse. Set
// earlier, the flag would make the first silence look like a repeated one, and neither would run.
void MarkUnreachable(PortContext* port) {
  SetState(port, kDeviceUnreachable);
  ClearState(port, kDeviceAnswered | kReplyHold | kReplyContinue);
}

// The accepted device ID of a supported or another model.
int TakeDeviceId(PortContext* port, const char* reply, bool network) {
  // The model check gets its own copy, so reply is still whole for ParseIdentity and ParseDeviceId
  // below. If the copy cannot be made, the printer is handled as another model.
  char* copy = DupText(reply);
  int supported = copy ? CheckDeviceModel(port, copy) : 0;
  FreeText(copy);
  if (!supported) {
    uint32_t w[3];
    ReadWords(port, w);
    uint32_t other[3] = {0, 0x200, w[2] & 8};
    // The words are compared first so that another model polled again and again is published once.
    // With {0, 0x200, 8} already stored, the next poll skips this block.
    if (std::memcmp(w, other, sizeof w) != 0) {
      {
        PortLock guard(port);
        StoreWords(port, other);
        MarkChanged(port, "PrinterStatus");
      }
      ClearErrorFlags(port, false);
      ResetDisplayValues(port, false);
      UpdatePortStatus(port);
      PublishChangedVariables(port);
    }
    if (!network) {
      ParseIdentity(reply, port);
      if (port->writeDeferred == 0xFFFFFFFFu) port->writeDeferred = 0;
    }
    ClearState(port, kDeviceAnswered);
    return 0;
  }
  // This runs on the first good ID after kDeviceAnswered was cleared by silence, another model or
  // a refused ID. All variables are then marked changed, because their earlier values date from
  // before the gap.
  if (!Has(port, kDeviceAnswered)) {
    SetState(port, kDeviceAnswered | kStatusResumed);
    PortLock guard(port);
    MarkAllChanged(port->statusVariables);
  }
  uint32_t code = 0;
  ParseDeviceId(reply, port, &code);
  // ParseDeviceId can still refuse the ID through this code. Clearing kDeviceAnswered makes the
  // next good ID count as a first answer again.
  if (code == 0xFFFF) {
    ClearErrorFlags(port, false);
    ResetDisplayValues(port, false);
    UpdatePortStatus(port);
    ClearState(port, kDeviceAnswered);
    return 0;
  }
  return 1;
}

}  // namespace

// An ID passes if its last character other than a space is ";" and the count of padding spaces
// stays within 256. "MFG:X;  " passes; "MFG:X;MDL" fails, as a reply cut short would. Reading
// reply[i + 1] stays in bounds because the terminator follows the last character.
bool DeviceIdAcceptable(const char* reply) {
  size_t n = std::strlen(reply);
  if (n == 0) return false;
  uint32_t count = 0;
  for (size_t i = 0; i < n; ++i) {
    if (reply[i] != ' ') continue;
    if (reply[i + 1] == ' ' || reply[i + 1] == '\0') {
      ++count;
    } else {
      // A run of spaces ended by other text starts the count again, unless
      // the run stands right after a ";".
      size_t start = i;
      while (start > 0 && reply[start - 1] == ' ') --start;
      // In "a  b" the first space counts 1, then the second, followed by text, sets the count back
      // to 0. In ";  b" the run begins after ";", so the 1 is kept and adds to later runs.
      if (!(start > 0 && reply[start - 1] == ';')) count = 0;
    }
    if (count > 256) return false;
  }
  if (reply[n - 1] == ';') return true;
  size_t end = n;
  while (end > 0 && reply[end - 1] == ' ') --end;
  return end > 0 && reply[end - 1] == ';';
}

// The tick is taken after the read, so its waits do not use up the time StatusJustRead allows. A
// failed read is stamped too; users must look at kDeviceUnreachable to learn how it went.
int FetchDeviceStatus(PortContext* port) {
  const int result = ReadDeviceStatus(port);
  port->statusReadTick = GetTickCount();
  port->statusRead = 1;
  return result;
}

bool StatusJustRead(const PortContext* port) {
  // statusRead keeps a port that has not been read yet from passing on its initial tick value.
  return port->statusRead && GetTickCount() - port->statusReadTick < Paced(1000);
}

// Returns 1 for a supported model's accepted ID, and also for a port that is not bidirectional,
// which is not asked at all. A 0 does not prove silence: it also stands for a skipped poll, an
// unacceptable reply or another model. The queries below therefore test kDeviceUnreachable instead
// of the result.
int ReadDeviceStatus(PortContext* port) {
  if (!IsKind(port, kKindBidi)) return 1;
  if (IsKind(port, kKindNetwork)) return FetchNetworkStatus(port);
  bool opened = false;
  if (!Has(port, kLowerOpen)) {
    if (!OpenChannelDocument(port)) {
      if (port->jobTrackMode != 2) DiscardPending(port);
      if (!Has(port, kDeviceUnreachable)) {
        NoAnswerStatus(port);
        JobEndPulse(port);
      }
      port->myPortMode = 0;
      MarkUnreachable(port);
      return 0;
    }
    opened = true;
    SetState(port, kLowerOpen);
  }
  // Once the document is open, each return has to go through here, or it would stay open with
  // kLowerOpen set. A document that was open on entry, such as a job's, is left alone.
  auto finish = [&](int result) {
    if (opened) {
      CloseLowerDocument(port);
      ClearState(port, kLowerOpen);
    }
    return result;
  };
  char reply[2052];
  port->blockApplied = 0;
  // An open job or a requested requery earns three tries, about a second apart; otherwise one
  // silent try is enough. The request is used up here, so it affects a single poll.
  int attempts = (port->requeryDeviceId || Has(port, kJobOpen)) ? 3 : 1;
  port->requeryDeviceId = 0;
  bool got = false;
  for (int attempt = 0; attempt < attempts && !got; ++attempt) {
    std::memset(reply, 0, sizeof reply);
    // Tested again on each try, since writeReady may change during the pauses. Leaving here
    // touches neither the status words nor the reachability flags.
    if (IsFlowControlled(port) && port->writeReady) {
      port->deviceIdSkipped = 1;
      return finish(0);  // data is flowing: the status is left as it was
    }
    port->deviceIdSkipped = 0;
    if (IsFlowControlled(port)) PacedSleep(200);
    if (attempt > 0) PacedSleep(1000);
    DWORD returned = 0;
    BOOL ok = FALSE;
    {
      PortLock guard(port);
      if (port->lowerMonitor.pfnGetPrinterDataFromPort) {
        if (IsKzUsb(port)) {
          ok = port->lowerMonitor.pfnGetPrinterDataFromPort(port->lowerPort, kControlDeviceIdWithLength, nullptr,
                                                            nullptr, 0, reinterpret_cast<LPWSTR>(reply), 2049,
                                                            &returned);
          // Two bytes or fewer hold no text and count as a failure. With 52 returned, 50
          // characters move to the front and the terminator goes to reply[50]. The 2049 asked for
          // is 2047 of text plus the two leading bytes.
          if (ok && returned >= 3) {
            std::memmove(reply, reply + 2, returned - 2);
            returned -= 2;
            reply[returned] = '\0';
          } else {
            ok = FALSE;
          }
        } else {
          ok = port->lowerMonitor.pfnGetPrinterDataFromPort(port->lowerPort, IOCTL_PAR_QUERY_DEVICE_ID, nullptr,
                                                            nullptr, 0, reinterpret_cast<LPWSTR>(reply), 2047,
                                                            &returned);
        }
      }
    }
    if (returned > 2047) returned = 2047;
    reply[returned] = '\0';
    got = ok && returned > 0;
  }
  if (!got) {
    if (port->jobTrackMode != 2) DiscardPending(port);
    if (!Has(port, kDeviceUnreachable)) {
      NoAnswerStatus(port);
      // The job's tracking goes on if a flow-controlled job is open with writeReady unset, or if a
      // header is still pending; in those cases a missing ID does not end it.
      bool flowing = IsFlowControlled(port) && Has(port, kJobOpen) && !port->writeReady;
      if (!flowing && !Has(port, kHeaderPending)) JobEndPulse(port);
    }
    SetState(port, kDeviceUnreachable);
    if (!Has(port, kJobOpen)) port->myPortMode = 0;
    ClearState(port, kDeviceAnswered | kReplyHold | kReplyContinue);
    return finish(0);
  }
  // An unacceptable reply changes no flags or words: a printer marked unreachable stays so until a
  // proper ID arrives. The network path differs, as it clears kDeviceUnreachable before this test.
  if (!DeviceIdAcceptable(reply)) return finish(0);
  if (Has(port, kDeviceUnreachable)) SetState(port, kStatusResumed);
  ClearState(port, kDeviceUnreachable);
  return finish(TakeDeviceId(port, reply, false));
}

int FetchNetworkStatus(PortContext* port) {
  char reply[2048] = {};
  bool answered = false;
  // The session and its community change under the port lock; the agent is
  // asked without it, so that the port's values and commands are not held
  // up while it is awaited (the caller holds the port mutex, as every user
  // of the port's session does).
  char* address = GetPrinterAddress(port->portName, port->portKind);
  // The old community is freed before the new one is copied, so the argument must not point at
  // port->community. The calls below pass "public" or the configured text, which is freed after
  // the last of them.
  auto reopen = [&](const char* community) {
    PortLock guard(port);
    FreeText(port->community);
    port->community = DupText(community);
    SnmpClose(port->snmpSession);
    port->snmpSession = SnmpOpen(port->hostAddress, port->community, "qvsnmpeng64.dll", port->snmpV3Only != 0);
  };
  {
    PortLock guard(port);
    // A changed address moves into the port record, which then owns it; the local pointer is
    // nulled so that FreeText below does not free it. The session is reopened because it was bound
    // to the old host.
    if (address && (!port->hostAddress || lstrcmpiA(address, port->hostAddress) != 0)) {
      FreeText(port->hostAddress);
      port->hostAddress = address;
      address = nullptr;
      SnmpClose(port->snmpSession);
      port->snmpSession = SnmpOpen(port->hostAddress, port->community, "qvsnmpeng64.dll", port->snmpV3Only != 0);
    }
  }
  FreeText(address);
  char* configured = ReadCommunity();
  const char* wanted = configured ? configured : "public";
  const char* current = port->community ? port->community : "public";
  // A port on "public" is not switched yet, even if another community is configured: "public" is
  // tried first. A port on "old" with "office" configured is switched at once.
  if (std::strcmp(current, "public") != 0 && std::strcmp(current, wanted) != 0) reopen(wanted);
  auto get = [&] {
    std::memset(reply, 0, sizeof reply);
    return port->snmpSession && SnmpGet(port->snmpSession, reply, nullptr, kDeviceIdOid) && reply[0];
  };
  answered = get();
  // The community is read again because reopen may have freed the earlier string. From "public"
  // with "office" configured, the second try uses "office"; from "office" it uses "public"; if
  // both are "public" there is no second try.
  if (!answered && !port->snmpV3Only) {
    // The configured community first, then "public" (never for a port set
    // up for SNMPv3, whose requests carry no community).
    current = port->community ? port->community : "public";
    if (std::strcmp(current, wanted) != 0) {
      reopen(wanted);
      answered = get();
    } else if (std::strcmp(current, "public") != 0) {
      reopen("public");
      answered = get();
    }
  }
  FreeText(configured);
  if (!answered) {
    if (port->jobTrackMode != 2) DiscardPending(port);
    uint32_t w[3] = {0, 0x10000, 0};
    {
      PortLock guard(port);
      StoreWords(port, w);
      MarkChanged(port, "PrinterStatus");
      PublishChangedVariables(port);
    }
    ClearErrorFlags(port, true);
    ResetDisplayValues(port, true);
    UpdatePortStatus(port);
    SetState(port, kDeviceUnreachable);
    if (!Has(port, kJobOpen)) port->myPortMode = 0;
    ClearState(port, kDeviceAnswered | kReplyHold | kReplyContinue);
    return 0;
  }
  ClearState(port, kDeviceUnreachable);
  if (!DeviceIdAcceptable(reply)) return 0;
  return TakeDeviceId(port, reply, true);
}

// Passes a control request to the port monitor below, except for two cases answered here: a device
// ID query while data is flowing, and the two codes that end a PostScript job. The 200 ms pause
// comes before the lock so that other users of the port are not held up by it.
BOOL PortControl(PortContext* port, DWORD code, LPWSTR valueName, LPWSTR input, DWORD inputSize, LPWSTR output,
                 DWORD outputSize, LPDWORD returned) {
  if (IsFlowControlled(port) && port->writeReady && code == IOCTL_PAR_QUERY_DEVICE_ID) {
    port->deviceIdSkipped = 1;
    if (returned) *returned = 1;
    return TRUE;
  }
  port->deviceIdSkipped = 0;
  if (IsFlowControlled(port) && code == IOCTL_PAR_QUERY_DEVICE_ID) PacedSleep(200);
  PortLock guard(port);
  if (!port->lowerMonitor.pfnGetPrinterDataFromPort) return FALSE;
  if (code == 7 || code == IOCTL_PAR_SET_INFORMATION) {
    // For PostScript data the job's trailer is written in place of the request, which does not
    // reach the monitor below, and the caller gets FALSE. psTrailerPrefix is forced to 1 just
    // while the trailer is built, then restored.
    if (port->postScriptData) {
      JobLineOptions options{false, true, IsKind(port, kKindBidi), {}};
      CopyBounded(options.jobName, sizeof options.jobName,
                  port->trailerJobName[0] ? port->trailerJobName : port->jobName);
      uint32_t saved = port->psTrailerPrefix;
      port->psTrailerPrefix = 1;
      char trailer[1024];
      size_t n = BuildJobTrailer(trailer, sizeof trailer, options, port);
      port->psTrailerPrefix = saved;
      if (n) WriteCommand(port, reinterpret_cast<BYTE*>(trailer), static_cast<DWORD>(n), nullptr, false, false);
      EndJobTracking(port, true);
      return FALSE;
    }
  }
  BOOL ok;
  if (code == IOCTL_PAR_QUERY_DEVICE_ID && IsKzUsb(port)) {
    // The separate buffer leaves room for the two leading bytes. With outputSize 100 it holds 102;
    // if 52 come back, 50 are copied and reported. No terminator is added.
    DWORD size = outputSize + 2, got = 0;
    BYTE* buffer = static_cast<BYTE*>(LmAlloc(size));
    ok = buffer && port->lowerMonitor.pfnGetPrinterDataFromPort(port->lowerPort, kControlDeviceIdWithLength, valueName,
                                                                input, inputSize, reinterpret_cast<LPWSTR>(buffer),
                                                                size, &got);
    if (ok && got >= 3) {
      DWORD n = std::min(got - 2, outputSize);
      std::memcpy(output, buffer + 2, n);
      if (returned) *returned = n;
    } else {
      ok = FALSE;
    }
    LmFree(buffer);
  } else {
    ok = port->lowerMonitor.pfnGetPrinterDataFromPort(port->lowerPort, code, valueName, input, inputSize, output,
                                                      outputSize, returned);
  }
  // Initialising a USB printer gives the next status poll three tries for the ID, whether or not
  // the request succeeded.
  if (code == IOCTL_PAR_SET_INFORMATION && input && inputSize >= 1 &&
      reinterpret_cast<const BYTE*>(input)[0] == PARALLEL_INIT && IsKind(port, kKindUsb))
    port->requeryDeviceId = 1;
  return ok;
}

namespace {

// The service tag and panel language queries (their status words, their
// values in the port record, filled by the reply parser).
BOOL Query(PortContext* port, bool language, char* output, DWORD size) {
  uint32_t* status = language ? &port->displayLangStatus : &port->serviceTagStatus;
  *status = 1;
  // The old value is wiped so that a filled field later proves a new answer; the reading loop
  // below relies on this.
  if (language)
    port->displayLanguage = 0;
  else
    port->serviceTagText[0] = '\0';
  auto answer = [&](uint32_t code) {
    *status = code;
    if (code != 0 && output && size) output[0] = '\0';
    return code == 0;
  };
  if (!port->statusVariables || !IsKind(port, kKindBidi)) return answer(1);
  if (port->jobQueueHead) return answer(1906);
  bool taken = false;
  if (!TakePortMutex(port, &taken)) return answer(1);
  // From here until the mutex is released, failures must leave through done rather than answer, or
  // the port mutex would stay held.
  auto done = [&](uint32_t code) {
    ReleasePortMutex(port, taken);
    return answer(code);
  };
  FetchDeviceStatus(port);
  if (Has(port, kDeviceUnreachable)) return done(1167);
  if (language && IsKind(port, kKindNetwork)) {
    ReadDisplayLanguageSnmp(port);
    ReleasePortMutex(port, taken);
    // The status was set to 1 on entry, so this succeeds only if it has since become 0. The output
    // is a two-byte number, not text, hence the size test.
    if (port->displayLangStatus == 0 && output && size >= 2) {
      uint16_t code = static_cast<uint16_t>(port->displayLanguage);
      std::memcpy(output, &code, 2);
    }
    return port->displayLangStatus == 0;
  }
  bool opened = false;
  if (!Has(port, kLowerOpen)) {
    if (!OpenChannelDocument(port)) return done(1);
    opened = true;
    SetState(port, kLowerOpen);
  }
  auto close = [&] {
    if (opened) {
      CloseLowerDocument(port);
      ClearState(port, kLowerOpen);
    }
  };
  DrainInput(false, port);
  // add checks no bounds. The longer command takes 22 of the 64 bytes, which leaves 42 for the two
  // kUel strings; check this sum before lengthening a command. The text is sent by its length n,
  // without a terminator.
  char text[64];
  size_t n = 0;
  auto add = [&](const char* s) {
    size_t k = std::strlen(s);
    std::memcpy(text + n, s, k);
    n += k;
  };
  add(kUel);
  add(language ? "@PJL DINQUIRE LANG\r\n" : "@PJL INFO SERVICETAG\r\n");
  add(kUel);
  DWORD written = 0;
  BOOL ok = RawWrite(port, reinterpret_cast<BYTE*>(text), static_cast<DWORD>(n), &written);
  if (!ok || written < n) {
    // The pause is needed only if part of the command went out; with nothing written there is
    // nothing to wait for.
    if (written > 0) PacedSleep(3000);
    close();
    return done(1906);
  }
  uint32_t result = 1906;
  // Up to ten reads, 300 ms apart, give the printer about three seconds. A failed read ends the
  // wait early, and the result stays 1906.
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (!ReadReplies(port, 0)) break;
    bool present = language ? port->displayLanguage != 0 : port->serviceTagText[0] != '\0';
    if (present) {
      if (language) {
        if (output && size >= 2) {
          uint16_t code = static_cast<uint16_t>(port->displayLanguage);
          std::memcpy(output, &code, 2);
        }
      } else {
        CopyBounded(output, size, port->serviceTagText);
      }
      result = 0;
      break;
    }
    AnswerPause(300);
  }
  close();
  return done(result);
}

}  // namespace

BOOL QueryServiceTag(PortContext* port, char* output, DWORD size) { return Query(port, false, output, size); }
// On success the output holds a two-byte code, not a string. With less than two bytes of room
// nothing is copied, though the value is still kept in the port record.
BOOL QueryDisplayLanguage(PortContext* port, char* output, DWORD size) { return Query(port, true, output, size); }

// Sends the caller's PJL and returns the raw reply, over a socket of its own on network ports and
// through the port monitor below otherwise. It refuses while jobs are queued, and holds the port
// mutex from the status read to the end.
BOOL QueryPjl(PortContext* port, const char* pjl, char* output, DWORD size) {
  if (output && size) output[0] = '\0';
  if (!port->statusVariables || !IsKind(port, kKindBidi) || port->jobQueueHead) return FALSE;
  bool taken = false;
  if (!TakePortMutex(port, &taken)) return FALSE;
  BOOL result = FALSE;
  // A status read that ended just now (the poll's, which this query may
  // have waited for) stands for this one's.
  if (!StatusJustRead(port)) FetchDeviceStatus(port);
  size_t length = std::strlen(pjl);
  if (Has(port, kDeviceUnreachable)) {
    result = FALSE;
  } else if (IsKind(port, kKindNetwork)) {
    char* address = GetPrinterAddress(port->portName, port->portKind);
    PjlSocketClient* client = new (std::nothrow) PjlSocketClient(false, false);
    if (address && client && client->Connect(address) == 1 && client->Send(pjl, length)) {
      char reply[4096] = {};
      size_t received = 0;
      // The reply is waited for: right after sending, then 1000 ms apart,
      // three receives in all; a receive that finds nothing yet is no
      // failure, only an error of the connection ends the wait early.
      for (int i = 0; i < 3; ++i) {
        if (i > 0) AnswerPause(1000);
        client->lastError = 0;
        client->Receive(reply, sizeof reply, &received);
        if (received > 0 || client->lastError != 0) break;
      }
      // TRUE means the text was sent; received may still be 0 if no reply came within the three
      // receives.
      CopyBounded(output, size, reply, received);
      result = TRUE;
    }
    delete client;
    FreeText(address);
  } else {
    bool opened = false;
    if (Has(port, kLowerOpen) || OpenChannelDocument(port)) {
      // If the flag is already set, the document belongs to someone else and must stay open.
      // Otherwise it was opened just now, and the end of this block closes it.
      if (!Has(port, kLowerOpen)) {
        opened = true;
        SetState(port, kLowerOpen);
      }
      DrainInput(false, port);
      DWORD written = 0;
      BOOL ok = RawWrite(port, reinterpret_cast<const BYTE*>(pjl), static_cast<DWORD>(length), &written);
      if (ok && written == length) {
        AnswerPause(1000);
        BYTE* buffer = nullptr;
        DWORD capacity = 0, got = 0;
        if (ReadAll(port, &buffer, &capacity, &got)) {
          CopyBounded(output, size, reinterpret_cast<char*>(buffer), got);
          result = TRUE;
        }
        // The buffer filled by ReadAll is released here whether or not the read succeeded.
        LmFree(buffer);
      } else if (written > 0) {
        PacedSleep(3000);
      }
      if (opened) {
        CloseLowerDocument(port);
        ClearState(port, kLowerOpen);
      }
    }
  }
  ReleasePortMutex(port, taken);
  return result;
}

}  // namespace qvlm
