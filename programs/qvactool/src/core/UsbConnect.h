// The USB road of the printer records: PJL jobs written to the printer's
// USB printer-class device and its replies read back, each exchange whole in
// one call (open, write, read, close) over the connection library's port.
// Reads end after 30 empty reads of 100 ms, so a printer that stays silent
// fails the exchange instead of holding the worker.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ConnectNames.h"
#include "PrinterService.h"

namespace qvactool {

class UsbPrinterLink : public PrinterLink {
 public:
  bool Query(const PrnInfoData& printer, const std::u16string& commands, std::vector<std::u16string>* lines) override;
  bool SendJob(const PrnInfoData& printer, const std::u16string& commands) override;
  bool QueryExpecting(const PrnInfoData& printer, const std::u16string& commands, const std::u16string& expected,
                      std::vector<std::u16string>* lines) override;
  // The reply of the last query, whole (for the replies of several queries).
  const std::u16string& Received() const { return m_received; }
  static constexpr int kTries = 30;
  static constexpr DWORD kIntervalMs = 100;

 private:
  std::u16string m_received;
};

}  // namespace qvactool
