/*
 * Turns raw search results into printers a user can pick. For the network, rows found by SNMP are
 * named from the MAC each printer returns, and rows that share a MAC suffix are merged. For USB,
 * each matching port is asked for its serial number while its queues are suspended. A typed
 * address is accepted only after its printer's object ID matches the model's.
 */
#include "core/Selection.h"

#include <memory>

#include "core/Connection.h"
#include "core/DeviceStatus.h"
#include "core/Exchange.h"
#include "core/Pace.h"
#include "core/ConnectNames.h"
#include "core/Queues.h"

namespace qvtb {

std::u16string DisplayName(const std::u16string& macSuffix) {
  std::u16string name = u"Quorvel Printer P7410-";
  return macSuffix == u"000000" ? name : name + macSuffix;
}

std::u16string MacSuffix(const std::string& macBytes) {
  static const char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string out;
  for (size_t i = 3; i < 6; ++i) {
    // A MAC shorter than six bytes is filled with zeros, so the suffix is six digits whatever was
    // read. Bytes 00 1B 2C 0A 5F 03 give "0A5F03".
    const auto b = i < macBytes.size() ? static_cast<unsigned char>(macBytes[i]) : 0;
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

void MergeSamePrinters(std::vector<FoundNetworkPrinter>* found) {
  auto join = [](const std::u16string& a, const std::u16string& b, bool front) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return front ? b + u"/" + a : a + u"/" + b;
  };
  for (size_t i = 0; i < found->size(); ++i) {
    FoundNetworkPrinter& keep = (*found)[i];
    // "000000" identifies no particular printer, so such rows stay apart even when several have
    // it.
    if (keep.macSuffix == u"000000") continue;
    for (size_t j = i + 1; j < found->size();) {
      const FoundNetworkPrinter& other = (*found)[j];
      if (!EqualsNoCase(other.macSuffix, keep.macSuffix)) {
        ++j;
        continue;
      }
      // An IPv4 row goes in front of what was gathered so far, any other behind it: v6 followed by
      // v4 becomes "v4/v6". The ports are joined in the same order, so both lists stay in step.
      const bool front = other.ipVersion == 1;
      keep.address = join(keep.address, other.address, front);
      keep.ports = join(keep.ports, other.ports, front);
      found->erase(found->begin() + static_cast<std::ptrdiff_t>(j));
    }
  }
}

void NameFoundPrinters(std::vector<FoundNetworkPrinter>* found) {
  for (size_t i = 0; i < found->size();) {
    FoundNetworkPrinter& p = (*found)[i];
    std::unique_ptr<SnmpGetRequest> request(SnmpGetRequest::Create(ToAnsi(p.address), "public"));
    // Without a request object nothing could be asked, so the row stays, unnamed. Only a failed
    // MAC read removes it, and then the index stays put because the next row has moved into its
    // place.
    if (!request) {
      ++i;
      continue;
    }
    std::string mac;
    if (!request->GetBytes(kMacAddressOid, &mac)) {
      found->erase(found->begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    p.macSuffix = MacSuffix(mac);
    p.displayName = DisplayName(p.macSuffix);
    ++i;
  }
}

bool ProbeTypedAddress(const std::u16string& typed, std::u16string* numeric) {
  std::u16string address;
  if (typed.empty() || !ResolveToNumeric(typed, &address)) return false;
  std::unique_ptr<SnmpGetRequest> request(SnmpGetRequest::Create(ToAnsi(address), "public"));
  std::string objectId;
  if (!request || !request->GetText(kSysObjectIdOid, &objectId)) return false;
  if (!EqualsNoCase(FromAnsi(objectId), FromAnsi(kModelObjectId))) return false;
  *numeric = address;
  return true;
}

namespace {

// The probe's page: the serial number of the printer's identity block.
class SerialProbe : public ExchangeSink {
 public:
  int OnReply(const PjlReplies* replies, LPARAM) override {
    serial.clear();
    if (!replies) return -1;
    for (const PjlReplyEntry& e : *replies)
      if (EqualsNoCase(e.key, u"@PJL INFO IWADEVICE\r\n") && !FindVariable(e.value, u"SERIALNUM", &serial)) return -1;
    return kReplyDone;
  }
  std::u16string serial;
};

}  // namespace

std::vector<FoundUsbPrinter> SearchUsbPrinters(int* busy) {
  std::vector<FoundUsbPrinter> found;
  for (const auto& [model, port] : UsbPrinterPort::EnumerateModels()) {
    if (!EqualsNoCase(model, kModelName)) continue;
    // The port's queues must not talk to the printer while it is asked.
    BidiSuspender queues;
    // The pause is needed only if a queue was really switched off; 0 and -1 both skip it.
    if (queues.Suspend(port, kUsb) > 0) PacedSleep(3000);
    DeviceConnection connection;
    int rc = kExFailed;
    SerialProbe probe;
    if (connection.Open(port, kUsb)) {
      CDeviceExchange exchange(connection, {}, 0, {u"@PJL INFO IWADEVICE\r\n", 0, EXF_SEND | EXF_READ_REPLY | EXF_NO_LOCK_CHECK, 0, {}},
                               probe);
      rc = exchange.Run();
    }
    // The port is closed before the queues get their bidirectional support back, and both steps
    // run even when the open or the exchange failed.
    connection.Close();
    queues.Restore();
    if (rc == kExUsbBusy && busy) ++*busy;
    if (rc == kExOk) found.push_back({port, model, probe.serial});
  }
  return found;
}

}  // namespace qvtb
