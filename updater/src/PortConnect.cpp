/*
 * Gives one interface to a printer reached over USB, the network or the spooler, and carries a
 * request and its reply across it. Connect and GetPortAddress store the port kind in m_kind, and
 * the later calls switch on it to pick usb_, net_ or spooler_. The order is Connect, Send,
 * Receive, ParseReply, GetReply; on the spooler path Send already fetches the reply, so Receive is
 * left out there. Receive builds its judge of the reply from request_, which Send sets.
 */
#include "qvupd/PortConnect.h"

#include <vector>

#include "qvconnect/PortAddress.h"
#include "qvconnect/SpoolerPjl.h"
#include "qvupd/IPAddress.h"
#include "qvupd/Pace.h"
#include "win/winspool.h"
#include "win/ws2tcpip.h"

namespace qvupd {

namespace {

// Switches the queue's bidirectional support; false when the printer's
// attributes cannot be read or written.
bool SetBidi(const std::u16string& printerName, bool on, bool* changed) {
  *changed = false;
  // OpenPrinterW wants a writable name, hence the copy.
  std::u16string name = printerName;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, &defaults)) return false;
  DWORD needed = 0;
  GetPrinterW(printer, 5, nullptr, 0, &needed);
  bool ok = false;
  if (needed >= sizeof(PRINTER_INFO_5W)) {
    std::vector<BYTE> buffer(needed);
    auto* info = reinterpret_cast<PRINTER_INFO_5W*>(buffer.data());
    if (GetPrinterW(printer, 5, buffer.data(), needed, &needed)) {
      const bool is = (info->Attributes & PRINTER_ATTRIBUTE_ENABLE_BIDI) != 0;
      ok = true;
      // Written only when the bit differs, so changed tells the caller whether there is something
      // to undo.
      if (is != on) {
        info->Attributes = on ? info->Attributes | PRINTER_ATTRIBUTE_ENABLE_BIDI
                              : info->Attributes & ~static_cast<DWORD>(PRINTER_ATTRIBUTE_ENABLE_BIDI);
        ok = SetPrinterW(printer, 5, buffer.data(), 0);
        *changed = ok;
      }
    }
  }
  ClosePrinter(printer);
  return ok;
}

}  // namespace

qvconnect::ReadTiming CPortConnect::Timing() const {
  const qvplat::Pace& pace = UpdaterPace();
  qvconnect::ReadTiming t;
  // Every wait goes through the updater's pace; a new one belongs there too, not as a bare number.
  t.connectTimeoutMs = pace.Paced(15000);
  t.receiveTimeoutMs = pace.Paced(60000);
  t.blockGapMs = pace.Paced(3000);
  t.usbSettleMs = pace.Paced(300);
  return t;
}

int CPortConnect::GetIpVersion(const std::u16string& address) {
  std::string text;
  if (!qvconnect::WideToAnsi(address, &text)) return -1;
  WSADATA data;
  // Winsock counts its starts, so this pair nests inside a caller's own and also works without
  // one.
  WSAStartup(MAKEWORD(2, 0), &data);
  ADDRINFOA hints{};
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOA* found = nullptr;
  int version = -1;
  if (getaddrinfo(text.c_str(), nullptr, &hints, &found) == 0 && found) {
    version = found->ai_family == AF_INET ? 4 : found->ai_family == AF_INET6 ? 6 : -1;
    freeaddrinfo(found);
  }
  WSACleanup();
  return version;
}

int CPortConnect::Connect(const std::u16string& port, int kind, int* ipVersion) {
  // Stored before anything is opened, so even a failed Connect changes the kind that the other
  // calls switch on.
  m_kind = kind;
  switch (kind) {
    case kUsbPort:
      usb_.SetServiceRule(m_usbService);
      return usb_.Open(port) ? 1 : 0;
    case kTcpIpPort:
    case kWsdPort: {
      if (!ipVersion) return 0;
      std::u16string host;
      if (kind == kTcpIpPort ? !qvconnect::StandardPortAddress(port, &host) : !qvconnect::WsdPortHost(port, &host))
        return 0;
      if (host.empty()) return 0;
      // Zero asks for the family to be found and handed back; another value is taken as given.
      if (*ipVersion == 0) {
        // A port set up with a host name: the family of the address it
        // stands for.
        std::u16string numeric = host;
        // If resolving fails, numeric still holds the host name and the version becomes -1, yet
        // the connection below is tried all the same.
        if (GetIpVersion(host) < 0) CIPAddress().ResolveAddress(host, &numeric);
        *ipVersion = GetIpVersion(numeric);
      }
      return net_.Connect(host, Timing()) ? 1 : 0;
    }
    case kSpoolerPrinter: {
      std::u16string name = m_printerName;
      HANDLE printer = nullptr;
      // No handle is kept: this only proves that the queue can be opened, and Send opens it again
      // by name.
      if (!OpenPrinterW(name.data(), &printer, nullptr)) return 0;
      ClosePrinter(printer);
      return 1;
    }
    default:
      return 0;
  }
}

int CPortConnect::Send(const std::u16string& request) {
  request_ = request;
  switch (m_kind) {
    case kUsbPort:
      return usb_.SendCommand(request) ? 1 : 0;
    case kTcpIpPort:
    case kWsdPort:
      return net_.SendCommand(request) ? 1 : 0;
    case kSpoolerPrinter: {
      bool switched = false;
      // The query needs bidirectional support on. If it was on already, switched stays false and
      // it is not turned off afterwards.
      if (!SetBidi(m_printerName, true, &switched)) return 0;
      std::u16string reply;
      const bool answered = qvconnect::QueryPjlThroughSpooler(m_printerName, request, &reply);
      // The queue is left as it was found, answer or not.
      bool back = false;
      if (switched) SetBidi(m_printerName, false, &back);
      // An empty answer is no answer.
      if (!answered) return 0;
      // The reply is stored unparsed; ParseReply must run before GetReply can show it.
      const std::string bytes = qvconnect::ToAnsi(reply);
      spooler_.AppendChunk(bytes.data(), bytes.size());
      return 1;
    }
    default:
      return 0;
  }
}

int CPortConnect::Receive() {
  const qvconnect::ReplyJudge judge = qvconnect::EchoReplyJudge(request_);
  std::string bytes;
  switch (m_kind) {
    case kUsbPort: {
      // USB text is only gathered here and parsed later by ParseReply. Bytes of a failed read are
      // stored too, but the result is then 0.
      usb_.Pjl().ClearText();
      const bool ok = usb_.ReadBytes(&bytes, Timing(), judge);
      usb_.Pjl().AppendChunk(bytes.data(), bytes.size());
      return ok && !bytes.empty() ? 1 : 0;
    }
    case kTcpIpPort:
    case kWsdPort: {
      m_endOfData = 0;
      const bool ok = net_.ReceiveBytes(&bytes, Timing(), judge);
      // Set for a failed read and for an empty one; ReadDeviceVersions takes it to mean that the
      // connection must be made anew.
      if (!ok || bytes.empty()) m_endOfData = 1;
      net_.Pjl().ClearReplies();
      net_.Pjl().ClearText();
      net_.Pjl().AppendChunk(bytes.data(), bytes.size());
      // Network replies are parsed at once, which is why ParseReply simply returns 1 for these
      // kinds.
      return ok && !bytes.empty() && net_.Pjl().Parse() ? 1 : 0;
    }
    case kSpoolerPrinter:
      // The reply came with Send, so a call here throws it away.
      spooler_.ClearText();
      return 0;
    default:
      return 0;
  }
}

int CPortConnect::ParseReply() {
  switch (m_kind) {
    case kUsbPort:
      return usb_.Pjl().HasText() && usb_.Pjl().Parse() ? 1 : 0;
    case kTcpIpPort:
    case kWsdPort:
      return 1;
    case kSpoolerPrinter:
      return spooler_.HasText() && spooler_.Parse() ? 1 : 0;
    default:
      return 0;
  }
}

// The pointer looks into this object: it is good only while the object lives, and a later Receive
// can change what it shows.
const qvconnect::PjlReplies* CPortConnect::GetReply() {
  switch (m_kind) {
    case kUsbPort:
      return &usb_.Pjl().Replies();
    case kTcpIpPort:
    case kWsdPort:
      return &net_.Pjl().Replies();
    case kSpoolerPrinter:
      return &spooler_.Replies();
    default:
      return nullptr;
  }
}

int CPortConnect::WriteRaw(const void* bytes, size_t count) {
  switch (m_kind) {
    case kUsbPort:
      return usb_.WriteRaw(bytes, count) ? 1 : 0;
    case kTcpIpPort:
    case kWsdPort:
      return net_.SendRaw(bytes, count) ? 1 : 0;
    // A spooler printer ends here too, as raw bytes go only to a USB or network connection.
    default:
      return 0;
  }
}

int CPortConnect::GetPortAddress(const std::u16string& port, int kind, std::u16string* address) {
  m_kind = kind;
  switch (kind) {
    case kUsbPort:
      return qvconnect::UsbPortIdentity(port, address) ? 1 : 0;
    case kTcpIpPort: {
      std::u16string text;
      if (qvconnect::StandardPortAddress(port, &text)) {
        *address = text;
        return 1;
      }
      // Not a port the monitor knows: the name may be the printer's host.
      std::string name;
      if (!qvconnect::WideToAnsi(port, &name)) return 0;
      WSADATA data;
      WSAStartup(MAKEWORD(2, 0), &data);
      ADDRINFOA hints{};
      // A name is resolved to IPv4 only, so the numeric text is at most 15 characters and fits the
      // buffer below.
      hints.ai_family = AF_INET;
      ADDRINFOA* found = nullptr;
      int result = 0;
      if (getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0 && found) {
        char numeric[64] = {};
        if (getnameinfo(found->ai_addr, static_cast<socklen_t>(found->ai_addrlen), numeric, sizeof numeric, nullptr,
                        0, NI_NUMERICHOST) == 0) {
          *address = qvconnect::FromAnsi(numeric);
          result = 1;
        }
        freeaddrinfo(found);
      }
      WSACleanup();
      return result;
    }
    case kWsdPort:
      return qvconnect::WsdPortHost(port, address) ? 1 : 0;
    default:
      return 0;
  }
}

}  // namespace qvupd
