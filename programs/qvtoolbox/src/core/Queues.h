// From printer queues to the device behind them and back, through the
// spooler: a queue's port and its address (standard TCP/IP ports through the
// port monitor's configuration data, WSD ports through the device's
// location), and the queues that print to one device, whose bidirectional
// support the tool box switches off while it talks to the printer itself.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace qvtb {

// 1 standard TCP/IP port (*text = its IP address), 2 WSD port (*text = the
// port name), 0 not found or of another kind.
int LookUpPortAddress(const std::u16string& port, std::u16string* text);
// 4 or 6 for a numeric IPv4 or IPv6 address, -1 otherwise.
int AddressFamilyOf(const std::u16string& address);
// A host name, address or (up to six deep) port name resolved to a
// numeric address.
bool ResolveToNumeric(const std::u16string& name, std::u16string* numeric);
bool IsWsdPort(const std::u16string& port);
// The host of a WSD port's device (from its location "http://host/...").
bool WsdDeviceHost(const std::u16string& port, std::u16string* host);
// The host part of a WSD device location; false without http:// or https://.
bool HostOfLocation(const std::u16string& location, std::u16string* host);

// A queue's printer: its address text and connection kind.
bool ResolveQueueTarget(const std::u16string& queue, std::u16string* address, int32_t* kind);

// Switches off the bidirectional support of the queues that print to one
// device and gives it back. The queues are recorded in the registry before
// they change, so that a tool box that ended without restoring them (killed,
// crashed) has them restored by the next one that starts.
class BidiSuspender {
 public:
  // The count of queues switched off; -1 when the spooler cannot list them.
  int Suspend(const std::u16string& address, int32_t kind);
  void Restore();
  const std::vector<std::u16string>& Suspended() const { return suspended_; }
  // Gives back what tool boxes that are no longer running left switched off.
  static void RestoreLeftOver();

 private:
  std::vector<std::u16string> suspended_;
};

}  // namespace qvtb
