// The library's contact with locally attached printers: the watcher that
// counts the model's local queues while the caller waits (a queue added
// meanwhile is reported to the current page), the plug-and-play node pass
// that asks the configuration manager to look at the printer nodes again,
// and the USB printer interfaces with their PJL exchange.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ModelSetup.h"
#include "PjlEchoJob.h"
#include "win/setupapi.h"

namespace qvdisc {

class CPrinterWatcher {
 public:
  CPrinterWatcher() = default;
  ~CPrinterWatcher();
  CPrinterWatcher(const CPrinterWatcher&) = delete;
  CPrinterWatcher& operator=(const CPrinterWatcher&) = delete;

  // Counts the queues of the model's drivers (read from the model INI) and
  // polls them every paced two seconds; false when the poll thread cannot
  // be made. A second start replaces the first's drivers.
  bool Start(const std::string& modelIni);
  // The sum of the count changes since the last call.
  int TakeChange();
  // Ends the poll thread and waits for it.
  void Stop();

  // The plug-and-play node pass, with the model's four device texts.
  void SetDeviceTexts(const std::string& pnpKey, const std::string& pnpName, const std::string& printerVidPid,
                      const std::string& scannerVidPid);
  void ScanNodes();

 private:
  struct DriverCount {
    std::string name;
    int count = 0;
  };
  std::vector<int> CountNow() const;
  void Poll();
  void BuildDeviceList();
  void RemoveClasslessNodes(const std::string& text);

  std::vector<DriverCount> drivers_;
  std::mutex lock_;
  int change_ = 0;
  std::atomic<bool> running_{false};
  HANDLE wake_ = nullptr;
  std::thread poll_;

  std::string pnpKey_, pnpName_, printerVidPid_, scannerVidPid_;
  HDEVINFO devices_ = INVALID_HANDLE_VALUE;
  std::vector<SP_DEVINFO_DATA> nodes_;
};

struct UsbDeviceRecord {
  std::string text;  // a USB printer's location; a printer-class device's description
  std::string path;  // the interface's device path (USB printers)
  DWORD portNumber = 0;
};

class CUsbDeviceList {
 public:
  ~CUsbDeviceList();
  bool ListUsbPrinters();
  bool ListPrinterDevices();
  bool First(std::string* text);
  bool Next(std::string* text);
  const std::vector<UsbDeviceRecord>& records() const { return records_; }
  // Sends `command` (as a PJL job) to the device at `path`, or to the
  // record at the read position, and reads its reply; true when the
  // printer answered the command.
  bool Exchange(const char* path, const std::string& command);
  PjlEchoJob& job() { return job_; }

 private:
  void Release();
  std::vector<UsbDeviceRecord> records_;
  size_t position_ = 0;
  HDEVINFO set_ = INVALID_HANDLE_VALUE;
  PjlEchoJob job_;
};

// The model's driver names of the model INI that the watcher counts: for
// each key of [Setting] "Printer" (a comma list, read up to its first empty
// item) the model section's "PCL".
std::vector<std::string> ModelDriverNames(const std::string& modelIni);

}  // namespace qvdisc
