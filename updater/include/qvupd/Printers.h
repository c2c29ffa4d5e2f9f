// What the update run asks of the spooler and of the printer: installed
// drivers with their versions and languages, pending jobs, a port's kind and
// the printer's address, the IPv6 zone of a link-local printer, queues'
// bidirectional support around a firmware update, and the firmware
// versions the device reports.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qvupd/Engine.h"
#include "qvconnect/Connection.h"
#include "qvupd/Versions.h"

namespace qvupd {

inline constexpr const char16_t* kPrintersKey = u"Software\\Quorvel\\Updater\\Printers";
inline constexpr const char16_t* kEnvironmentX64 = u"Windows x64";
inline constexpr const char16_t* kEnvironmentX86 = u"Windows NT x86";

// 1 when a printer driver of that name (any case) is installed for the
// default environment.
int IsPrinterDriverInstalled(const std::u16string& driverName);
// The installed driver's version for the environment: the product version
// of the file the driver's row names ("DrvVerFile", else "PSdrv") in the
// driver's folder, else of its configuration file; 1 found, 0 not
// installed there.
int GetInstalledDriverVersion(const std::u16string& driverName, const std::u16string& environment, Version4* version);
// The installed driver's language from its row of the Printers key
// ("DrvLangFile" and "DrvLangStrID", else "PSdrv" with string 24000 or the
// row's id, else "DRVRSRCFILE" with string block 322), the file loaded from
// the folder of the driver's configuration file; 1 found.
int GetInstalledDriverLanguage(const std::u16string& driverName, LANGID* language);
// 1 when the printer holds a job whose status lacks JOB_STATUS_PRINTED.
int PrinterHasPendingJob(const std::u16string& printerName);

// The connection kind of a spooler port (ConnectionKind; -1 none) and its
// option (the printer's address, the USB device's identity).
int GetPortConnection(const std::u16string& portName, std::u16string* option);
// For a link-local IPv6 option without a zone ("fe80..." without "%"):
// appends "%" and the interface the printer is reached on (the first
// IPv6 interface, in the adapters' order, on which the printer's port
// `probePort` accepts a connection). 1 done or not needed, 0 when the
// adapters cannot be listed or the printer is on none of them.
int AppendIpv6ScopeId(std::u16string* option, int ipVersion, uint16_t probePort = 9100);

// The local queues of a port that have bidirectional support, switched off
// and on again around a firmware update; queues without it are never
// touched.
class CChengeBidiPrinter {
 public:
  explicit CChengeBidiPrinter(const std::u16string& portName);
  virtual ~CChengeBidiPrinter() = default;
  // 0, or -1 when the printers cannot be listed.
  int Collect();
  void Apply(bool on);
  const std::vector<std::u16string>& Printers() const { return printers_; }

 private:
  std::u16string port_;
  std::vector<std::u16string> printers_;
};

// The firmware versions a device reports to "@PJL INFO IWADEVICE".
struct DeviceVersions {
  int form = kFirmwareInvalid;  // kFirmwareTwelveDigits or kFirmwareVForm
  uint32_t high = 0, low = 0;   // the twelve-digit form's halves
  Version4 vform;               // the V form as a.b.c.0
  Version4 mcu;                 // the engine (MCU) version as a.b.c.0
};
// Asks the device over its port (kind ConnectionKind, `printerName` for the
// spooler kind): up to 5 sends of 5 polls each in all, a send after the
// printer closed the connection on a new one; a set stop flag ends it.
// With `classify` the main text's form decides how it is read (a V-form
// device is never cut as twelve digits); without it the twelve-digit form
// is taken. False when no usable answer came.
bool ReadDeviceVersions(const RunFlags* flags, const std::u16string& printerName, const std::u16string& portName,
                        int kind, int ipVersion, bool classify, DeviceVersions* out,
                        qvconnect::UsbService usb = qvconnect::UsbService::kPrinterClass);
// The answer's text read: FWVER= and MCUVER= up to their line ends.
bool ParseDeviceVersions(const std::u16string& answer, bool classify, DeviceVersions* out);

}  // namespace qvupd
