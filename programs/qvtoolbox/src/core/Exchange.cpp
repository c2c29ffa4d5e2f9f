#include "core/Exchange.h"

#include <algorithm>
#include <vector>

#include "core/DeviceStatus.h"
#include "core/Pace.h"
#include "core/PanelPassword.h"

namespace qvtb {

namespace {

constexpr int kStatusPasses = 15;
constexpr int kReplyTries = 30;
constexpr int kReconnectTries = 31;

// A reply is waited for about 15 seconds however long each read takes (a
// printer that takes the connection and never answers blocks every read
// for its receive time-out), and a page that keeps asking for more gets 15
// seconds to see its set complete. Never less than a few seconds, however
// fast the pace: one read alone may take that.
constexpr DWORD kReplyWaitMs = 15000;
DWORD ReplyWaitMs() { return std::max<DWORD>(Paced(kReplyWaitMs), 3000); }

// What a page waiting for its set may keep of the replies: a printer that
// streams well-formed blocks must not grow the tool box without end.
constexpr size_t kMaxKeptReplyBytes = 4u << 20;

size_t KeptBytes(const PjlReplies* replies) {
  size_t bytes = 0;
  if (replies)
    for (const PjlReplyEntry& e : *replies)
      bytes += sizeof e + (e.key.size() + e.value.size()) * sizeof(char16_t);
  return bytes;
}

bool Elapsed(ULONGLONG since, DWORD ms) { return GetTickCount64() - since >= ms; }

}  // namespace

CDeviceExchange::CDeviceExchange(DeviceConnection& connection, const std::u16string& address, int32_t kind,
                                 const ExchangeRequest& request, ExchangeSink& sink)
    : connection_(connection), address_(address), kind_(kind), request_(request), sink_(sink) {
  if (kind == kNetwork) request_.flags |= EXF_NETWORK;
}

CDeviceExchange::~CDeviceExchange() {
  StopKeepAlive();
  Wipe(panelPassword_);
}

void CDeviceExchange::SetPanelPassword(const std::u16string& encoded) {
  Wipe(panelPassword_);
  panelPassword_ = encoded;
}

std::u16string CDeviceExchange::TakePanelPassword() {
  std::u16string out = panelPassword_;
  Wipe(panelPassword_);
  return out;
}

bool CDeviceExchange::Write(const std::u16string& text) {
  if (request_.flags & EXF_NETWORK) {
    std::lock_guard guard(writeLock_);
    return connection_.SendCommand(text);
  }
  return connection_.SendCommand(text);
}

bool CDeviceExchange::WriteRaw(const void* bytes, size_t length) {
  if (request_.flags & EXF_NETWORK) {
    std::lock_guard guard(writeLock_);
    return connection_.SendRaw(bytes, length);
  }
  return connection_.SendRaw(bytes, length);
}

int CDeviceExchange::WaitForStatus(uint32_t mask) {
  int code = kExStatus;
  for (int pass = 0; pass < kStatusPasses; ++pass) {
    if (finished_) return kExStatus;
    std::u16string status;
    uint32_t value = 0;
    // A status text too short for its code is as unreadable as none.
    if (!connection_.ReadStatusField(&status) || (mask != 0 && !StatusCode(status, &value))) {
      if (connection_.Kind() == kUsb) connection_.Reopen();
      code = kExStatus;
      PacedSleep(1000);
      continue;
    }
    if (mask == 0) return kExOk;
    if ((mask & 0xFFFF) && !StatusAcceptable(mask, value)) {
      if (connection_.Kind() == kUsb) code = kExUsbBusy;
      PacedSleep(3000);
      continue;
    }
    if (!(mask & STW_PAPER_SIZE)) return kExOk;
    uint32_t paper = 0;
    if (!PaperCode(status, &paper)) return kExPaper;
    const char16_t* size = paper == 2 ? u"A4" : paper == 6 ? u"LT" : nullptr;
    if (!size) return kExPaper;
    // The command text is the chart path with one "%s" for the paper; it
    // is filled by replacement, never used as a format.
    size_t at = request_.command.find(u"%s");
    if (at != std::u16string::npos) request_.command.replace(at, 2, size);
    return kExOk;
  }
  return code;
}

int CDeviceExchange::CheckUsbFree() { return connection_.Kind() == kUsb ? WaitForStatus(STW_USB_FREE) : kExOk; }

int CDeviceExchange::SendText(const std::u16string& text, uint32_t mask) {
  if (int rc = WaitForStatus(mask)) return rc;
  if (int rc = CheckUsbFree()) return rc;
  return Write(text) ? kExOk : kExFailed;
}

bool CDeviceExchange::ReceiveReply(bool clear) {
  if (clear) connection_.ClearReplies();
  const ULONGLONG start = GetTickCount64();
  for (int i = 0; i < kReplyTries; ++i) {
    if (i) {
      if (Elapsed(start, ReplyWaitMs())) break;
      PacedSleep(500);
    }
    if (connection_.ReadReply(clear) && connection_.ParseReply()) return true;
  }
  return false;
}

int CDeviceExchange::TryPanelPassword(const std::u16string& encoded) {
  std::u16string command = PasswordCommand(encoded);
  bool sent = Write(command);
  Wipe(command);
  if (!sent || !ReceiveReply(true)) return -1;
  const PjlReplies* replies = connection_.Replies();
  if (!replies || replies->empty()) return -1;
  int answer = 2;
  for (const auto& e : *replies) {
    if (EqualsNoCase(e.value, u"RESULT=OK")) answer = 1;
    if (EqualsNoCase(e.value, u"RESULT=NG") && answer != 1) answer = 0;
  }
  return answer;
}

int CDeviceExchange::PanelLockStep() {
  if (request_.flags & EXF_NO_LOCK_CHECK) return 0;
  if (int rc = SendText(u"@PJL DINQUIRE IWAPANELLOCK\r\n", 0)) return rc;
  sink_.OnProgressStep();
  PacedSleep(3000);
  if (!ReceiveReply(true)) return -1;
  sink_.OnProgressStep();
  const PjlReplies* replies = connection_.Replies();
  if (!replies || replies->empty() || !EqualsNoCase(replies->front().value, u"ON")) return 0;
  if (!panelPassword_.empty()) {
    std::u16string command = PasswordCommand(panelPassword_);
    int rc = SendText(command, 0);
    Wipe(command);
    if (rc) return rc;
    PacedSleep(3000);
    if (!ReceiveReply(true)) return -1;
    replies = connection_.Replies();
    if (replies && !replies->empty() && EqualsNoCase(replies->front().value, u"RESULT=OK")) return 0;
  }
  sink_.OnProgressStep();
  std::u16string encoded;
  int asked = sink_.AskPanelPassword(*this, &encoded);
  sink_.OnProgressStep();
  if (asked < 0) return -1;
  if (asked == 1) {
    SetPanelPassword(encoded);
    Wipe(encoded);
    return 0;
  }
  Wipe(panelPassword_);
  return -2;
}

int CDeviceExchange::CommandStep() {
  bool first = true;
  for (;;) {
    if (int rc = SendText(request_.command, request_.statusMask)) return rc;
    PacedSleep(request_.delayMs);
    if (request_.flags & EXF_REBOOT) {
      // The keep-alive thread ends before the connection goes, so that it
      // never writes to a connection being closed or reopened.
      StopKeepAlive();
      // A restart that could not be asked for is a failure, not a restart.
      if (int rc = SendText(u"@PJL REBOOT\r\n", 0)) return rc;
      PacedSleep(10000);
      connection_.Close();
      sink_.OnResend(*this);
      bool back = false;
      for (int i = 0; i < kReconnectTries && !back; ++i) {
        if (i) PacedSleep(1000);
        back = connection_.Reopen();
      }
      if (!back) return kExFailed;
      if ((request_.flags & EXF_NETWORK) && !StartKeepAlive()) return kExFailed;
      WaitForStatus(STW_NOT_WARMING_UP);
    }
    sink_.OnProgressStep();
    LPARAM mark = 0;
    if (request_.flags & EXF_SECOND_COMMAND) {
      if (int rc = SendText(request_.secondCommand, request_.statusMask)) return rc;
      mark = kSecondCommandMark;
    }
    if (!(request_.flags & EXF_READ_REPLY)) {
      WaitForStatus(STW_NOT_WARMING_UP);
      return kExOk;
    }
    // Since the page first asked for more: a set that stays incomplete
    // for the reply wait, or grows past what may be kept, ends the step
    // with no reply.
    ULONGLONG asking = 0;
    for (;;) {
      if (!ReceiveReply(first)) return kExNoReply;
      sink_.OnProgressStep();
      if (asking && (Elapsed(asking, ReplyWaitMs()) || KeptBytes(connection_.Replies()) > kMaxKeptReplyBytes))
        return kExNoReply;
      int a = sink_.OnReply(connection_.Replies(), mark);
      if (a == kReplyMore) {
        first = false;
        if (!asking) asking = GetTickCount64();
        continue;
      }
      if (a == kReplyResend) {
        sink_.OnResend(*this);
        break;
      }
      WaitForStatus(STW_NOT_WARMING_UP);
      return a;
    }
  }
}

int CDeviceExchange::FileStep() {
  if (int rc = WaitForStatus(request_.statusMask)) return rc;
  if (int rc = CheckUsbFree()) return rc;
  sink_.OnProgressStep();
  HANDLE file = CreateFileW(request_.command.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kExFailed;
  std::vector<char> bytes;
  char buffer[65536];
  DWORD n = 0;
  bool ok = true;
  while ((ok = ReadFile(file, buffer, sizeof buffer, &n, nullptr) != FALSE) && n > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  CloseHandle(file);
  if (!ok || bytes.empty()) return kExFailed;
  if (!WriteRaw(bytes.data(), bytes.size())) return kExFailed;
  PacedSleep(request_.delayMs);
  sink_.OnProgressStep();
  WaitForStatus(STW_NOT_WARMING_UP);
  return kExOk;
}

DWORD WINAPI CDeviceExchange::KeepAliveThread(void* self) {
  auto* x = static_cast<CDeviceExchange*>(self);
  while (WaitForSingleObject(x->stop_, Paced(3000)) == WAIT_TIMEOUT) x->SendText(std::u16string(), 0);
  return 0;
}

bool CDeviceExchange::StartKeepAlive() {
  if (!stop_) stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!stop_) return false;
  ResetEvent(stop_);
  keepAlive_ = CreateThread(nullptr, 0, KeepAliveThread, this, 0, nullptr);
  return keepAlive_ != nullptr;
}

void CDeviceExchange::StopKeepAlive() {
  if (keepAlive_) {
    SetEvent(stop_);
    WaitForSingleObject(keepAlive_, INFINITE);
    CloseHandle(keepAlive_);
    keepAlive_ = nullptr;
  }
  if (stop_) {
    CloseHandle(stop_);
    stop_ = nullptr;
  }
}

int CDeviceExchange::Run() {
  finished_ = false;
  int result = kExOk;
  const bool owns = !address_.empty() && kind_ != 0;
  if (request_.flags & EXF_SETTLE) PacedSleep(3000);
  do {
    if (owns && !connection_.Open(address_, kind_)) {
      result = kExFailed;
      break;
    }
    std::u16string model;
    bool read = connection_.ReadModelField(&model);
    if ((!read || model.empty()) && connection_.Kind() == kUsb && connection_.Reopen())
      read = connection_.ReadModelField(&model);
    if (!read || !EqualsNoCase(model, kModelName)) {
      result = kExFailed;
      break;
    }
    sink_.OnProgressBegin(8);
    if ((request_.flags & EXF_NETWORK) && !StartKeepAlive()) {
      result = kExFailed;
      break;
    }
    sink_.OnProgressStep();
    int lock = PanelLockStep();
    if (lock == -1) {
      result = kExFailed;
      break;
    }
    if (lock == -2) {
      result = kExCancelled;
      break;
    }
    if (lock == kExUsbBusy) {
      result = kExUsbBusy;
      break;
    }
    sink_.OnProgressStep();
    if (request_.flags & EXF_SEND)
      result = CommandStep();
    else if (request_.flags & EXF_SEND_FILE)
      result = FileStep();
    sink_.OnProgressStep();
  } while (false);
  finished_ = true;
  StopKeepAlive();
  if (owns) connection_.Close();
  return result;
}

}  // namespace qvtb
