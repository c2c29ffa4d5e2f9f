#include "UsbConnect.h"

namespace qvactool {

namespace {

qvconnect::ReadTiming UsbTiming() {
  qvconnect::ReadTiming timing;
  timing.usbEmptyReads = UsbPrinterLink::kTries;
  timing.usbEmptyReadMs = UsbPrinterLink::kIntervalMs;
  return timing;
}

}  // namespace

bool UsbPrinterLink::Query(const PrnInfoData& printer, const std::u16string& commands,
                           std::vector<std::u16string>* lines) {
  return QueryExpecting(printer, commands, {}, lines);
}

bool UsbPrinterLink::QueryExpecting(const PrnInfoData& printer, const std::u16string& commands,
                                    const std::u16string& expected, std::vector<std::u16string>* lines) {
  m_received.clear();
  qvconnect::UsbPrinterPort port;
  if (!port.OpenPath(printer.usbPath) || !port.SendCommand(commands)) return false;
  // The reply is judged by what it must start with from here on; a reply
  // to another query is dropped and the next one read in its place.
  const std::u16string& echo = expected.empty() ? commands : expected;
  std::string bytes;
  if (!port.ReadBytes(&bytes, UsbTiming(), qvconnect::EchoReplyJudge(echo)) || bytes.empty()) return false;
  // The reply converted once, whole, so that a character split between two
  // reads stays one.
  if (!AnsiToWide(bytes.data(), static_cast<int>(bytes.size()), &m_received)) return false;
  PjlJob job;
  job.SetCommands(echo);
  job.SetReceived(m_received);
  if (!job.IsCompleteReply()) return false;
  std::u16string line;
  for (bool more = job.GetFirstLine(&line); more; more = job.GetNextLine(&line)) lines->push_back(line);
  return true;
}

bool UsbPrinterLink::SendJob(const PrnInfoData& printer, const std::u16string& commands) {
  qvconnect::UsbPrinterPort port;
  return port.OpenPath(printer.usbPath) && port.SendCommand(commands);
}

}  // namespace qvactool
