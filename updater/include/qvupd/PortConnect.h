// The one object through which the updater talks PJL to a printer, over the
// printer connection library (qvconnect): the USB device behind a USB port,
// TCP 9100 to the address of a standard TCP/IP or WSD port, or the spooler
// printer, whose language monitor answers "GetPJL:". It also gives the
// address text of a port for the printer list.
#pragma once

#include <windows.h>

#include <string>

#include "qvconnect/Connection.h"
#include "qvconnect/Pjl.h"

namespace qvupd {

enum ConnectionKind : int { kUsbPort = 0, kTcpIpPort = 1, kSpoolerPrinter = 2, kWsdPort = 3 };

// The device-version query.
inline constexpr char16_t kDeviceVersionQuery[] = u"@PJL INFO IWADEVICE\r\n";

using CPjlData = qvconnect::PjlReplyEntry;

class CPjlProcess {
 public:
  virtual ~CPjlProcess() = default;
  static std::u16string ExtractValue(std::u16string_view text, std::u16string_view begin, std::u16string_view end) {
    return qvconnect::ExtractValue(text, begin, end);
  }
};

class CPortConnect {
 public:
  CPortConnect() = default;
  virtual ~CPortConnect() = default;
  CPortConnect(const CPortConnect&) = delete;
  CPortConnect& operator=(const CPortConnect&) = delete;

  // Kind 0: the USB port's device; 1 and 3: the port's printer address on
  // TCP 9100 (*ipVersion, when 0, becomes 4 or 6 of that address; required);
  // 2: the spooler printer m_printerName (the port is not used).
  int Connect(const std::u16string& port, int kind, int* ipVersion);
  // Sends the query; for kind 2 the answer comes with it. Kind 2 switches
  // the printer's bidirectional support on for the query when it was off
  // and back off afterwards, whatever the answer.
  int Send(const std::u16string& request);
  // Reads the reply until it is whole (its echo and form feed), every block
  // kept. Kinds 1 and 3 set m_endOfData when nothing came. Kind 2: 0.
  int Receive();
  // 1 when the reply's entries are ready.
  int ParseReply();
  const qvconnect::PjlReplies* GetReply();
  int WriteRaw(const void* bytes, size_t count);
  // The address text of a port (sets the kind first): the USB device's
  // identity, the TCP/IP port's address (a host name resolved to its first
  // IPv4 address when the port cannot be opened), the WSD device's host;
  // 0 for kind 2.
  int GetPortAddress(const std::u16string& port, int kind, std::u16string* address);

  // 4 or 6 for a numeric address of that family, else -1.
  static int GetIpVersion(const std::u16string& address);

  std::u16string m_printerName;
  int m_endOfData = 0;
  int m_kind = kUsbPort;
  // Which USB printer interfaces serve a USB port: the class driver's (the
  // updater), or any with the port's number (the resident checker).
  qvconnect::UsbService m_usbService = qvconnect::UsbService::kPrinterClass;

 private:
  qvconnect::ReadTiming Timing() const;
  qvconnect::UsbPrinterPort usb_;
  qvconnect::NetworkPrinterPort net_;
  qvconnect::PjlExchange spooler_;
  std::u16string request_;
};

}  // namespace qvupd
