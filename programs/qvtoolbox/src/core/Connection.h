// The one path from the tool box to its printer, speaking PJL: the USB
// printer class device of a "USB..." port (device ID by the class driver's
// request), or TCP port 9100 (device ID read over SNMP).
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/Pjl.h"

namespace qvtb {

enum ConnectionKind : int32_t { kNoConnection = 0, kUsb = 1, kNetwork = 2 };

// A USB printer behind a spooler port "USB001": the present USB printer
// interface whose "Port Number" forms that name and whose device the USB
// printer class driver serves.
class UsbPrinterPort {
 public:
  virtual ~UsbPrinterPort() { Close(); }
  bool Open(const std::u16string& portName);
  bool Reopen() { return Open(portName_); }
  void Close();
  bool IsOpen() const { return device_ != INVALID_HANDLE_VALUE; }
  bool SendCommand(const std::u16string& text);
  bool WriteRaw(const void* bytes, size_t length);
  // Reads until the printer falls silent (or the read's caps are reached);
  // the text read stays also after a failed read.
  bool ReadReply();
  bool ParseReply() { return pjl_.Parse(); }
  bool QueryDeviceId(std::u16string* id);
  const std::u16string& PortName() const { return portName_; }
  void SetPortName(const std::u16string& name) { portName_ = name; }
  PjlExchange& Pjl() { return pjl_; }

  // The device path of the port's printer, or empty.
  static std::u16string FindDevicePath(const std::u16string& portName);
  // (model from the device ID, port name) of every USB printer port whose
  // printer gives its device ID.
  static std::vector<std::pair<std::u16string, std::u16string>> EnumerateModels();

 private:
  bool WriteAll(const char* data, size_t length);
  HANDLE device_ = INVALID_HANDLE_VALUE;
  std::u16string portName_;
  PjlExchange pjl_;
};

class NetworkPrinterPort {
 public:
  // The printer's raw port; tests give the port of their own listener.
  static void SetRawPort(const char* service);
  virtual ~NetworkPrinterPort() { Close(); }
  bool Connect(const std::u16string& host);
  bool Reconnect() { return Connect(host_); }
  void Close();
  bool IsOpen() const;
  bool SendCommand(const std::u16string& text);
  bool SendRaw(const void* bytes, size_t length);
  // Receives until the printer closes, falls silent for the receive
  // time-out, or the read's caps are reached; then parses (with `clear` the
  // entries of earlier reads go first).
  bool ReadReply(bool clear = true);
  bool ReadDeviceIdBySnmp(std::u16string* id);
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

 private:
  PjlExchange& Pjl() { return kind_ == kUsb ? usb_.Pjl() : net_.Pjl(); }
  int32_t kind_ = kNoConnection;
  UsbPrinterPort usb_;
  NetworkPrinterPort net_;
  bool open_ = false;
};

// The printer one tool box window works on, shared by the frame and its
// pages.
struct TargetPrinter {
  TargetPrinter() = default;
  virtual ~TargetPrinter() { Wipe(); }
  void Reset() {
    serviceTag.clear();
    options.clear();
  }
  // The saved panel password is a secret: overwritten before it goes.
  void SetPanelPassword(const std::u16string& encoded);
  std::u16string PanelPassword() const;
  void Wipe();

  // Read by the status thread while the UI thread may change it.
  void SetAddress(const std::u16string& text, int32_t kind);
  std::u16string AddressCopy() const;
  int32_t Kind() const;

  int32_t pageValue = 0;
  std::u16string serviceTag;
  std::u16string options;
  HWND mainWindow = nullptr;
  int32_t ipv6 = 0;
  std::u16string pageText;
  DeviceConnection connection;
  std::u16string defaultCountry;
  bool queuesSuspended = false;
  // Set while an exchange works on `connection`: one at a time.
  std::atomic<bool> exchanging{false};
  int32_t newerFirmware = 1;

 private:
  mutable std::mutex lock_;
  std::u16string address_;
  int32_t kind_ = kNoConnection;
  std::u16string panelPassword_;
};

}  // namespace qvtb
