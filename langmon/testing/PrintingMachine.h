// A machine that prints to a simulated P7410: the driver and its queue
// installed with the language monitor, the SNMP engine and the status
// monitor's model key, a printer simulator on 127.0.0.1 (in a network of
// the test process's own, so that the printer can use ports 161 and 9100),
// and a status-manager client that reads what the monitor published.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PrinterSim.h"
#include "fresh_machine.h"
#include "qvsrm.h"

namespace lmtest {

inline constexpr const char16_t* kPrinter = u"P7410";
inline constexpr const char16_t* kMonitorName = u"Status Monitor Language Monitor for Quorvel Printer P7410 PCL6";
// The language monitor's pace in these tests, in percent of its own.
inline constexpr DWORD kPacePercent = 5;

// Waits until `done` holds, looking every 20 ms, up to `timeout`.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);

class PrintingMachine : public qvtest::FreshMachine {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Installs the driver and the queue "P7410" on the port: "IP_127.0.0.1"
  // (a standard TCP/IP port), "USB001" on the simulator's USB device, or a
  // WSD port ("WSD-...") whose device lies at the simulator's address.
  // With `driverModules` the built plug-ins and resource libraries are
  // installed too, for jobs that the driver renders.
  void Install(const std::u16string& port, bool bidi = true, bool driverModules = false);
  void StartPrinter(qvsim::SimulatorOptions options = qvsim::SimulatorOptions());
  qvsim::PrinterSimulator& printer() { return *printer_; }
  std::string UsbDeviceName() const { return usbDevice_; }

  // Prints one document through the spooler; the job id.
  DWORD Print(const std::string& data, const char16_t* document = u"demo");
  std::vector<DWORD> QueuedJobs();
  // The job's status bits, and with `text` its status text (empty without one).
  DWORD JobStatus(DWORD jobId, std::u16string* text = nullptr);

  // A printer-data command to the language monitor: the call's result.
  DWORD Command(const std::u16string& valueName, void* out, DWORD size, DWORD* needed);
  int32_t CommandCode(const std::u16string& valueName);

  // The status manager, as a status program sees it.
  bool Variable(const char* name, std::vector<BYTE>* value);
  // Leaves a request value for the monitor, as a tool-box program does.
  bool SetVariable(const char* name, const std::string& bytes);
  std::vector<uint32_t> Words(const char* name);
  // Waits until the variable satisfies `done` (its value given), up to `timeout`.
  bool WaitForVariable(const char* name, const std::function<bool(const std::vector<BYTE>&)>& done,
                       std::chrono::milliseconds timeout);

  // The spooler's port status follows the variables; it has no event of
  // its own, so it is looked at every 20 ms.
  bool WaitForPortStatus(DWORD status, std::chrono::milliseconds timeout);

  std::u16string port_;

 private:
  std::unique_ptr<qvsim::PrinterSimulator> printer_;
  std::string usbDevice_;
  HMODULE manager_ = nullptr;
  QVSRM_HANDLE handle_ = 0;
  PFN_GetPrinterStatusA get_ = nullptr;
  PFN_UpdatePrinterStatusA update_ = nullptr;
  PFN_SetNotificationEventExA notify_ = nullptr;
  PFN_KillNotificationEvent kill_ = nullptr;
  PFN_CloseManager close_ = nullptr;
};

}  // namespace lmtest
