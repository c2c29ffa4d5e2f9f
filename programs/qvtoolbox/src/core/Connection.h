// The printer one tool box window works on and the connection to it (the
// printer connection library's, paced and with the device ID over SNMP).
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/ConnectNames.h"

namespace qvtb {

// The tool box's connection: its waits follow the pace setting, and a
// network printer's device ID comes over SNMP.
class DeviceConnection : public qvconnect::DeviceConnection {
 protected:
  qvconnect::ReadTiming Timing() const override;
  bool ReadNetworkDeviceId(const std::u16string& host, std::u16string* id) override;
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
