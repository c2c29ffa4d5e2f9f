// WSD printers in the found list: the WSD search, the port map that carries
// the user's choice over to the queues Windows makes on WSD ports, and the
// installation of devices that have no port yet with its waits.
#include "OsInfo.h"
#include "PrinterListModel.h"
#include "Settings.h"
#include "WsdLibrary.h"
#include "qvplat/text.h"

namespace qvdisc {

// A pass that ends with entries in the list stops the loop. A setting of 2 allows up to three
// passes.
int CPrinterListModel::SearchWsdWithRetry() {
  const uint32_t passes = settings_.model().wsdSearchRetry + 1;
  for (uint32_t i = 0; i < passes; ++i) {
    const int n = SearchWsdPrinters();
    if (n > 0) return n;
  }
  return 0;
}

// Works on a copy of the list, so the lock is not held during the enumeration. The count returned
// is that of the whole list, not of the devices this search added. 0 means that the enumeration
// gave nothing, or that the list is still empty.
int CPrinterListModel::SearchWsdPrinters() {
  CWsdLibrary wsd;
  wsd.Load(wsdDirectory_);
  const std::u16string filter = qvplat::FromAnsi(settings_.model().wsdPrinterName);
  wsd.SetFilter(filter.c_str());
  if (wsd.Enumerate(static_cast<int>(settings_.model().wsdSearchTimeout)) == 0) return 0;
  std::vector<DiscoveredPrinterInfo> found = FoundList();
  // The records belong to the helper library, so they are read while `wsd` still holds it loaded.
  // Each accepted entry joins `found` at once, so a second device on the same port is recognised
  // too.
  for (const WsdDeviceRecord* d = wsd.FirstDevice(); d; d = wsd.NextDevice()) {
    DiscoveredPrinterInfo record{};
    if (MakeWsdEntry(&record, *d, found)) found.push_back(record);
  }
  // Taken this late because MakeWsdEntry takes the same lock through SetWsdPortMapEntry.
  std::lock_guard guard(lock_);
  found_.swap(found);
  return static_cast<int>(found_.size());
}

bool CPrinterListModel::MakeWsdEntry(DiscoveredPrinterInfo* record, const WsdDeviceRecord& device,
                                     const std::vector<DiscoveredPrinterInfo>& listed) {
  const std::string id = WsdFieldText(device.id);
  const std::string address = WsdFieldText(device.address);
  std::string port;
  // A device whose port exists becomes a ready-made entry on that port. Without one, its
  // identifier is kept in hostName, where InstallWsdPrinters reads it back.
  if (!id.empty() && FindPnpxPort(id, &port)) {
    const bool already = std::any_of(listed.begin(), listed.end(), [&](const DiscoveredPrinterInfo& r) {
      return r.selected && r.readyMade && EqualNoCaseAnsi(Field(r.portName), port);
    });
    // Left before anything is changed, so neither the port map nor the mode fields notice a
    // repeated device.
    if (already) return false;
    record->source = qvinst::kSourceExistingPort;
    wsdInUse_ = true;
    SetWsdPortMapEntry(1, port, address);
    SetField(record->portName, port);
    record->hasPort = 1;
    record->readyMade = 1;
  } else {
    record->source = qvinst::kSourceWsdDevice;
    SetField(record->hostName, id);
    record->readyMade = 0;
  }
  SetField(record->ipAddress, address);
  SetField(record->macText, WsdFieldText(device.mac));
  record->selected = 1;
  SetField(record->displayName, WsdFieldText(device.name));
  SetField(record->modelName, modelName_);
  wsdModeValue_ = 6;
  wsdMode_ = true;
  return true;
}

bool CPrinterListModel::IsWsdPortListed(const std::string& port) const {
  for (const DiscoveredPrinterInfo& r : FoundList())
    if (r.selected && r.readyMade && EqualNoCaseAnsi(Field(r.portName), port)) return true;
  return false;
}

// Keeps one entry per port name, compared without regard to case. A later call replaces the whole
// entry, so the latest choice counts, a selection of 0 included.
void CPrinterListModel::SetWsdPortMapEntry(uint32_t selected, const std::string& port, const std::string& address) {
  std::lock_guard guard(lock_);
  for (WsdPortMapEntry& e : wsdPortMap_)
    if (EqualNoCaseAnsi(e.port, port)) {
      e = {selected, port, address};
      return;
    }
  wsdPortMap_.push_back({selected, port, address});
}

std::vector<WsdPortMapEntry> CPrinterListModel::WsdPortMap() const {
  std::lock_guard guard(lock_);
  return wsdPortMap_;
}

// Records the choice for each entry with a port, installs the selected devices that have none, and
// then waits for queues. The result tells whether a queue list could be built in the end.
bool CPrinterListModel::InstallWsdPrinters() {
  // Shared by all devices, not given to each: 60 waits of 5 s make 300 paced seconds in total.
  // Devices reached after that are still installed, but their port is not looked up.
  int budget = 60;
  std::vector<DiscoveredPrinterInfo> found = FoundList();
  const DWORD timeout = settings_.model().wsdSearchTimeout;
  // Runs from the end, so that erasing entry i moves no entry still to be visited.
  for (size_t i = found.size(); i-- > 0;) {
    DiscoveredPrinterInfo& r = found[i];
    if (r.portName[0] != '\0') {
      wsdInUse_ = true;
      wsdMode_ = true;
      SetWsdPortMapEntry(r.selected, Field(r.portName), Field(r.ipAddress));
    }
    if (!r.selected || r.source != qvinst::kSourceWsdDevice) continue;
    wsdModeValue_ = 6;
    CWsdLibrary wsd;
    wsd.Load(wsdDirectory_);
    const std::string id = Field(r.hostName);
    // Gives no result. Success shows in the loop below, once a port with this identifier appears.
    wsd.Install(qvplat::FromAnsi(id), static_cast<int>(timeout));
    while (budget > 0) {
      std::string port;
      if (FindPnpxPort(id, &port)) {
        SetField(r.portName, port);
        SetWsdPortMapEntry(1, port, Field(r.ipAddress));
        break;
      }
      PacedSleep(5000);
      --budget;
    }
    wsdMode_ = true;
    // `r` refers into this vector and must not be used after the erase.
    found.erase(found.begin() + static_cast<std::ptrdiff_t>(i));
  }
  {
    std::lock_guard guard(lock_);
    found_.swap(found);
  }
  PacedSleep(20000);
  return WaitForQueues(1000, 60);
}

// Sleeps before each try, the first included. The queue list is built once the refresh has
// reported something.
bool CPrinterListModel::WaitForQueues(DWORD intervalMs, int tries) {
  for (int i = 0; i < tries; ++i) {
    PacedSleep(intervalMs);
    if (Refresh(kRefreshPnp) > 0 && BuildQueueList(7, 0, 1, true, true) > 0) return true;
  }
  return false;
}

}  // namespace qvdisc
