// The one path from the tool box to its printer: TCP port 9100, with the
// device ID read over SNMP, speaking PJL. (The USB printer-class transport
// waits for the platform's device I/O; a USB kind opens nothing yet.)
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/Pjl.h"

namespace qvtb {

enum ConnectionKind : int32_t { kNoConnection = 0, kUsb = 1, kNetwork = 2 };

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
  std::u16string Address() const { return net_.Host(); }

 private:
  int32_t kind_ = kNoConnection;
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
