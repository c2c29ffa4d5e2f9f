// The paths from a program to its printer, speaking PJL: the USB printer
// class device behind a spooler port "USB001" (device ID by the class
// driver's request), TCP port 9100, and the language monitor's "GetPJL:"
// channel of a printer's spooler port (SpoolerPjl.h).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qvconnect/Pjl.h"

namespace qvconnect {

enum ConnectionKind : int32_t { kNoConnection = 0, kUsb = 1, kNetwork = 2 };

// The waits of one exchange. The defaults are the tool box's: the printer
// keeps the connection open after its answer, so a read ends on silence.
struct ReadTiming {
  DWORD connectTimeoutMs = 5000;
  // Network: one receive wait within a block, how many of them in a row may
  // pass without a byte before the read ends, and how long the printer may
  // pause between the blocks of one answer.
  DWORD receiveTimeoutMs = 3000;
  int silentWaits = 1;
  DWORD blockGapMs = 1000;
  // USB: the moment given to the printer after data within a block, the
  // empty reads that end a reply, and the least time one empty read takes
  // (the class driver's read already waits; one that came back early waits
  // out the rest).
  DWORD usbSettleMs = 300;
  int usbEmptyReads = 6;
  DWORD usbEmptyReadMs = 0;
};

// Judges the bytes read so far: true when they are the whole reply (the
// read ends there). It may clear the bytes to drop a reply it rejects
// (another query's), so that the next one is judged alone.
using ReplyJudge = std::function<bool(std::string* bytes)>;

// The judge of a PJL query's reply: complete when it begins with `echo`
// (the query line as sent) and its form feed came; a reply to another
// query, once whole or longer than the echo, is dropped.
ReplyJudge EchoReplyJudge(const std::u16string& echo);
// The judge of several queries in one job: complete once every query of
// the map found its block.
ReplyJudge ReplyMapJudge(const PjlReplyMap& map);

struct UsbPrinterInterface {
  std::u16string devicePath;
  uint32_t portNumber = 0;   // the spooler port "USB<number>" it serves
  std::u16string portName;   // "USB001"
  std::u16string location;   // where the device sits, as the system says
};

// Which USB printer interfaces serve a port: those whose device the USB
// printer class driver ("usbprint") serves, or (the update checker's rule)
// any whose port number forms the port's name, whatever its driver.
enum class UsbService { kPrinterClass, kAny };

// The present USB printer interfaces with a port number, by the rule; in
// the system's order.
std::vector<UsbPrinterInterface> EnumUsbPrinters(UsbService service = UsbService::kPrinterClass);

class UsbPrinterPort {
 public:
  virtual ~UsbPrinterPort() { Close(); }
  // The present USB printer interface whose port forms that name (the
  // first listed), by the port's rule.
  bool Open(const std::u16string& portName);
  void SetServiceRule(UsbService service) { service_ = service; }
  bool OpenPath(const std::u16string& devicePath);
  bool Reopen() { return Open(portName_); }
  void Close();
  bool IsOpen() const { return device_ != INVALID_HANDLE_VALUE; }
  bool SendCommand(const std::u16string& text);
  bool WriteRaw(const void* bytes, size_t length);
  // Reads the reply's bytes: without a judge until the printer falls silent
  // after a whole block; with one until it says the reply is whole, or the
  // empty reads or the read's caps are reached. False on a failed read (the
  // bytes read stay).
  bool ReadBytes(std::string* received, const ReadTiming& timing, const ReplyJudge& judge = {});
  // ReadBytes into the exchange's text.
  bool ReadReply(const ReadTiming& timing = {});
  bool ParseReply() { return pjl_.Parse(); }
  bool QueryDeviceId(std::u16string* id);
  const std::u16string& PortName() const { return portName_; }
  void SetPortName(const std::u16string& name) { portName_ = name; }
  PjlExchange& Pjl() { return pjl_; }

  // The device path of the port's printer, or empty.
  static std::u16string FindDevicePath(const std::u16string& portName,
                                       UsbService service = UsbService::kPrinterClass);
  // (model from the device ID, port name) of every USB printer port whose
  // printer gives its device ID.
  static std::vector<std::pair<std::u16string, std::u16string>> EnumerateModels();

 private:
  bool WriteAll(const char* data, size_t length);
  HANDLE device_ = INVALID_HANDLE_VALUE;
  std::u16string portName_;
  UsbService service_ = UsbService::kPrinterClass;
  PjlExchange pjl_;
};

class NetworkPrinterPort {
 public:
  // The printer's raw port (9100); tests give the port of their own listener.
  static void SetRawPort(const char* service);
  virtual ~NetworkPrinterPort() { Close(); }
  // Each address of the host in turn, each within the connect time-out.
  bool Connect(const std::u16string& host, const ReadTiming& timing = {});
  bool Reconnect(const ReadTiming& timing = {}) { return Connect(host_, timing); }
  void Close();
  bool IsOpen() const;
  bool SendCommand(const std::u16string& text);
  bool SendRaw(const void* bytes, size_t length);
  // Receives the reply's bytes: without a judge until the printer closes or
  // falls silent after a whole block; with one until it says the reply is
  // whole, the printer closes, or the silent waits pass. False when the
  // connection failed before a byte came.
  bool ReceiveBytes(std::string* received, const ReadTiming& timing, const ReplyJudge& judge = {});
  // ReceiveBytes, then parses (with `clear` the entries of earlier reads go
  // first).
  bool ReadReply(bool clear = true, const ReadTiming& timing = {});
  int LastSocketError() const { return lastError_; }
  const std::u16string& Host() const { return host_; }
  void SetHost(const std::u16string& host) { host_ = host; }
  PjlExchange& Pjl() { return pjl_; }

 private:
  bool SendAll(const char* data, size_t length);
  int lastError_ = 0;
  uintptr_t socket_ = 0;  // 0: not connected
  PjlExchange pjl_;
  std::u16string host_;
};

// One printer reached over USB or the network, the same calls for both.
class DeviceConnection {
 public:
  virtual ~DeviceConnection() { Close(); }
  bool Open(const std::u16string& address, int32_t kind);
  bool Reopen();
  void SetTarget(const std::u16string& address, int32_t kind);
  bool SendCommand(const std::u16string& text);
  bool SendRaw(const void* bytes, size_t length);
  // `clear`: the entries of earlier reads go first.
  bool ReadReply(bool clear = true);
  bool ParseReply();
  const PjlReplies* Replies();
  int LastSocketError() const;
  void ClearReplies();
  bool ReadDeviceId(std::u16string* id);
  bool ReadStatusField(std::u16string* hex);
  bool ReadModelField(std::u16string* model);
  void Close();
  bool IsOpen() const { return open_; }
  int32_t Kind() const { return kind_; }
  std::u16string Address() const { return kind_ == kUsb ? usb_.PortName() : net_.Host(); }

 protected:
  // The waits of each exchange, asked for anew each time (a program may
  // pace them).
  virtual ReadTiming Timing() const { return {}; }
  // A network printer's device ID comes by another road (SNMP): none here.
  virtual bool ReadNetworkDeviceId(const std::u16string& host, std::u16string* id) {
    (void)host;
    (void)id;
    return false;
  }

 private:
  PjlExchange& Pjl() { return kind_ == kUsb ? usb_.Pjl() : net_.Pjl(); }
  int32_t kind_ = kNoConnection;
  UsbPrinterPort usb_;
  NetworkPrinterPort net_;
  bool open_ = false;
};

}  // namespace qvconnect
