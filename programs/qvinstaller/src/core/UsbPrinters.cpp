#include "UsbPrinters.h"

#include "InstallerCore.h"
#include "InstallerSettings.h"
#include "SystemServices.h"

namespace qvinst {

namespace {

// The records' text fields hold 260 characters with the terminating zero.
constexpr size_t kRecordChars = 260;

bool EqualNoCase(const std::u16string& a, const std::u16string& b) { return qvconnect::EqualsNoCase(a, b); }

}  // namespace

int CUSBConnect::Enumerate() {
  devices_.clear();
  current_ = static_cast<size_t>(-1);
  for (const qvconnect::UsbPrinterInterface& one : qvconnect::EnumUsbPrinters()) {
    if (one.location.size() >= kRecordChars || one.devicePath.size() >= kRecordChars) continue;
    devices_.push_back({one.location, one.devicePath, one.portNumber});
  }
  return 1;
}

int CUSBConnect::GetFirstDevice(std::u16string* location) {
  current_ = static_cast<size_t>(-1);
  return GetNextDevice(location);
}

int CUSBConnect::GetNextDevice(std::u16string* location) {
  const size_t next = current_ + 1;
  if (next >= devices_.size()) return 0;
  current_ = next;
  if (location) *location = devices_[current_].location;
  return 1;
}

int CUSBConnect::GetCurrentDevicePath(std::u16string* path) const {
  if (!path) return 0;
  *path = current_ < devices_.size() ? devices_[current_].devicePath : std::u16string();
  return 1;
}

int CUSBConnect::SendAndReceive(const std::u16string& devicePath, const std::u16string& commands, DWORD pauseMs,
                                int attempts) {
  std::u16string path = devicePath;
  if (path.empty() && current_ < devices_.size()) path = devices_[current_].devicePath;
  job_ = {};
  qvconnect::UsbPrinterPort port;
  if (path.empty() || !port.OpenPath(path) || !port.SendCommand(commands)) return 0;
  qvconnect::ReadTiming timing;
  timing.usbEmptyReads = attempts < 1 ? 1 : attempts;
  timing.usbEmptyReadMs = InstallerPace().Paced(pauseMs);
  timing.usbSettleMs = InstallerPace().Paced(timing.usbSettleMs);
  std::string bytes;
  if (!port.ReadBytes(&bytes, timing, qvconnect::EchoReplyJudge(commands)) || bytes.empty()) return 0;
  std::u16string text;
  if (!qvconnect::AnsiToWide(bytes.data(), static_cast<int>(bytes.size()), &text)) return 0;
  job_.SetCommands(commands);
  job_.SetReceived(text);
  if (!job_.IsEchoReply()) return 0;
  job_.GetReplyBody();
  return 1;
}

int CUSBConnect::SendOnly(const std::u16string& devicePath, const std::u16string& commands) {
  qvconnect::UsbPrinterPort port;
  return port.OpenPath(devicePath) && port.SendCommand(commands) ? 1 : 0;
}

int CUSBConnect::GetFirstReplyLine(std::u16string* line) { return line && job_.GetFirstLine(line) ? 1 : 0; }
int CUSBConnect::GetNextReplyLine(std::u16string* line) { return line && job_.GetNextLine(line) ? 1 : 0; }

int CUsbPrinterFinder::Search() {
  CUSBConnect link;
  Clear();
  if (!link.Enumerate()) return 0;
  std::u16string location;
  for (int more = link.GetFirstDevice(&location); more; more = link.GetNextDevice(&location)) {
    if (!IsOwnPrinter(link, location)) continue;
    PrnInfoData record;
    link.GetCurrentDevicePath(&record.devicePath);
    list_->push_back(record);
  }
  return static_cast<int>(list_->size());
}

bool CUsbPrinterFinder::IsOwnPrinter(CUSBConnect& link, const std::u16string& location) {
  if (GetOsMajorVersion() >= 6) return MatchesPrinterId(link);
  if (!g_pSetting) return false;
  for (const std::u16string& known : g_pSetting->LocationInfo)
    if (EqualNoCase(known, location)) return true;
  return false;
}

bool CUsbPrinterFinder::MatchesPrinterId(CUSBConnect& link) {
  if (!link.SendAndReceive({}, kPjlInfoId, 100, 30)) return false;
  std::u16string first;
  link.GetFirstReplyLine(&first);
  if (!g_pSetting) return false;
  for (const std::u16string& id : g_pSetting->UsbIds)
    if (EqualNoCase(id, first)) return true;
  return false;
}

bool CUsbPrinterFinder::CancelWirelessSetupMode() {
  CUSBConnect link;
  for (const PrnInfoData& printer : *list_)
    if (!link.SendOnly(printer.devicePath, kPjlCancelWirelessMode)) return false;
  return true;
}

}  // namespace qvinst
