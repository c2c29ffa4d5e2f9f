// One conversation of a page with the printer: open the connection, check
// the model, keep a network connection alive, pass the panel lock, then
// send the command (and read its replies, optionally restart the printer
// and reconnect) or send a file. It runs on a thread of its own and tells
// the page through an ExchangeSink.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>

#include "core/Connection.h"

namespace qvtb {

enum ExchangeFlags : uint32_t {
  EXF_SEND = 0x001,
  EXF_SEND_FILE = 0x002,
  EXF_READ_REPLY = 0x004,
  EXF_NETWORK = 0x008,
  EXF_REBOOT = 0x010,
  EXF_NO_LOCK_CHECK = 0x020,
  EXF_PROGRESS = 0x040,
  EXF_SECOND_COMMAND = 0x080,
  EXF_NOTIFY_DONE = 0x100,
  EXF_SETTLE = 0x200,
};

// Results of an exchange and of its steps.
enum ExchangeResult : int {
  kExOk = 0,
  kExFailed = 1,
  kExNoReply = 2,
  kExStatus = 3,
  kExCancelled = 4,
  kExPaper = 5,
  kExUsbBusy = 8,
};

// The answers a page gives to a reply.
enum ReplyAnswer : int { kReplyDone = 0, kReplyMore = 2, kReplyResend = 3 };
inline constexpr LPARAM kSecondCommandMark = 0x10000000;

class CDeviceExchange;

class ExchangeSink {
 public:
  virtual ~ExchangeSink() = default;
  // The replies so far; kReplyDone, kReplyMore, kReplyResend, or a result
  // that ends the step.
  virtual int OnReply(const PjlReplies* replies, LPARAM mark) = 0;
  // Before a repeated send and after a restart closed the connection: the
  // page may move the connection to a new address.
  virtual void OnResend(CDeviceExchange&) {}
  virtual void OnProgressBegin(int /*steps*/) {}
  virtual void OnProgressStep() {}
  // The panel is locked and no saved password opens it: ask the user. 1
  // accepted (*encoded set), 0 refused or cancelled, -1 no dialog.
  virtual int AskPanelPassword(CDeviceExchange&, std::u16string* /*encoded*/) { return -1; }
};

struct ExchangeRequest {
  std::u16string command;
  uint32_t statusMask = 0;
  uint32_t flags = 0;
  DWORD delayMs = 0;
  std::u16string secondCommand;
};

class CDeviceExchange {
 public:
  // `address` empty or `kind` 0: the connection is open already and stays
  // open afterwards.
  CDeviceExchange(DeviceConnection& connection, const std::u16string& address, int32_t kind,
                  const ExchangeRequest& request, ExchangeSink& sink);
  ~CDeviceExchange();
  CDeviceExchange(const CDeviceExchange&) = delete;
  CDeviceExchange& operator=(const CDeviceExchange&) = delete;

  // The whole conversation on the calling thread; its result.
  int Run();

  void SetPanelPassword(const std::u16string& encoded);
  std::u16string TakePanelPassword();
  DeviceConnection& Connection() { return connection_; }
  const std::u16string& Command() const { return request_.command; }
  // One password attempt (the password dialog's): sends the command under
  // the exchange's write lock and reads the answer. 1 "RESULT=OK", 0
  // "RESULT=NG", -1 no answer, 2 an answer that says neither.
  int TryPanelPassword(const std::u16string& encoded);

  // The steps (public for the tests of each).
  int WaitForStatus(uint32_t mask);
  int SendText(const std::u16string& text, uint32_t mask);
  bool ReceiveReply(bool clear);
  int PanelLockStep();
  int CommandStep();
  int FileStep();

 private:
  bool Write(const std::u16string& text);
  bool WriteRaw(const void* bytes, size_t length);
  int CheckUsbFree();
  bool StartKeepAlive();
  void StopKeepAlive();
  static DWORD WINAPI KeepAliveThread(void* self);

  DeviceConnection& connection_;
  std::u16string address_;
  int32_t kind_;
  ExchangeRequest request_;
  ExchangeSink& sink_;
  std::u16string panelPassword_;
  std::mutex writeLock_;
  HANDLE stop_ = nullptr;
  HANDLE keepAlive_ = nullptr;
  std::atomic<bool> finished_{false};
};

}  // namespace qvtb
