// The installer's USB printers: the link to a printer on a USB cable
// through the USB printer class driver (no queue), with PJL framing, and
// the finder that counts the attached printers of the installer's model
// and sends them the end of their wireless set-up mode.
#pragma once

#include <string>
#include <vector>

#include "qvconnect/Connection.h"
#include "windows.h"

namespace qvinst {

// One present USB printer interface.
struct UsbDevData {
  std::u16string location;
  std::u16string devicePath;
  DWORD portNumber = 0;
};

// One query or one-way command at a time; the device is open only inside
// an exchange, so other programs reach the printer in between.
class CUSBConnect {
 public:
  virtual ~CUSBConnect() = default;
  // The present interfaces of the "usbprint" driver; a location or path
  // too long for its record leaves the interface out. 1, or 0 when the
  // system's device list cannot be read.
  int Enumerate();
  int GetFirstDevice(std::u16string* location);
  int GetNextDevice(std::u16string* location);
  int GetCurrentDevicePath(std::u16string* path) const;
  // Sends the framed commands to `devicePath` (the current device when
  // empty) and reads the reply that begins with them: `attempts` empty
  // reads `pauseMs` apart end the wait, and every reply is capped in size
  // and time. 1 when such a reply came.
  int SendAndReceive(const std::u16string& devicePath, const std::u16string& commands, DWORD pauseMs, int attempts);
  // The framed commands, written whole; 1 on success.
  int SendOnly(const std::u16string& devicePath, const std::u16string& commands);
  // The lines of the last reply's body, up to its first empty line.
  int GetFirstReplyLine(std::u16string* line);
  int GetNextReplyLine(std::u16string* line);

 private:
  std::vector<UsbDevData> devices_;
  size_t current_ = static_cast<size_t>(-1);
  qvconnect::PjlJob job_;
};

// A found printer of the model: only its device path is used.
struct PrnInfoData {
  std::u16string devicePath;
};

inline constexpr const char16_t* kPjlInfoId = u"@PJL INFO ID\r\n";
inline constexpr const char16_t* kPjlCancelWirelessMode = u"@PJL IWA3CWIMODECANCEL\r\n";

// Works on the list it is given (the application's).
class CUsbPrinterFinder {
 public:
  explicit CUsbPrinterFinder(std::vector<PrnInfoData>* list) : list_(list) {}
  // The list made anew: one record per attached printer of the model, in
  // the system's order; their number.
  int Search();
  void Clear() { list_->clear(); }
  // Windows 6 and later: the printer's "@PJL INFO ID" answer is one of the
  // settings' USB ids; before: its location is one of their locations.
  bool IsOwnPrinter(CUSBConnect& link, const std::u16string& location);
  bool MatchesPrinterId(CUSBConnect& link);
  // Ends the wireless set-up mode of each printer in the list; false at the
  // first send that fails.
  bool CancelWirelessSetupMode();

 private:
  std::vector<PrnInfoData>* list_;
};

}  // namespace qvinst
