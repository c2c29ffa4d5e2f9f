// What a spooler port says of the printer behind it: the address of a
// standard TCP/IP port (its monitor's "IPAddress"), the host of a WSD
// port's device (from its location URL), and the identity of the USB
// device that serves a USB port.
#pragma once

#include <string>

namespace qvconnect {

// The standard TCP/IP port's address as its monitor gives it ("IPAddress"
// through ",XcvPort <port>"); false when the port cannot be opened. The
// address may be empty, or a host name.
bool StandardPortAddress(const std::u16string& portName, std::u16string* address);

// The host of a WSD port's device: the port's device ID (Xcv "DeviceID")
// names the device interface (WSD printer class, else the WSD device
// class) whose location is an http:// or https:// URL; the host without
// brackets or port. False when any of that is missing.
bool WsdPortHost(const std::u16string& portName, std::u16string* host);
// The host of a location URL for `scheme` ("http://"): lower case, an IPv6
// host without its brackets; false when the scheme does not occur.
bool HostOfLocation(std::u16string_view location, std::u16string_view scheme, std::u16string* host);

// The identity of the USB printer device behind "USB<n>": the instance part
// of its device path (between its second and third "#", the serial number),
// or for an interface of a composite device ("MI_" in the path) the
// instance key name of its parent under HKLM System\CurrentControlSet\Enum\USB
// whose "ParentIdPrefix" the interface's instance starts with. Empty with
// true when no device serves the port; false when a composite device's
// parent is not found.
bool UsbPortIdentity(const std::u16string& portName, std::u16string* identity);
// The same from a device path.
bool UsbIdentityOfPath(const std::u16string& devicePath, std::u16string* identity);
// The device path of the present USB printer of that identity (as
// UsbPortIdentity gives it); empty when none is present.
std::u16string UsbDevicePathOfIdentity(const std::u16string& identity);

}  // namespace qvconnect
