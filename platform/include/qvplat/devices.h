// Devices of the simulated machine, as Plug and Play records them for
// SetupAPI (win/setupapi.h): a device node under "Enum" and one interface of
// a class under "DeviceClasses".
#pragma once

#include <string>

#include "win/base.h"
#include "win/rpc.h"

namespace qvplat {

// Adds the present device `instanceId` (for example
// "SWD\DAFWSDProvider\uuid:...") with its location information and an
// interface of `interfaceClass`; its device path is "\\?\" followed by the
// instance id with "#" for each "\", "#" and the class in braces. False with
// the registry's error as the last error when it cannot be written.
bool AddDeviceInterface(const GUID& interfaceClass, const std::u16string& instanceId,
                        const std::u16string& location);
// The device path that AddDeviceInterface gives the interface.
std::u16string DeviceInterfacePath(const GUID& interfaceClass, const std::u16string& instanceId);
// A USB printer as the USB printer class driver presents it: a present
// device node served by `service`, an interface of GUID_DEVINTERFACE_USBPRINT
// (win/devio.h) whose own key holds "Port Number" (the spooler port
// "USB<number>" it serves), and behind it the simulated device
// (qvplat/usbdevice.h) that CreateFileW on its device path talks to.
struct UsbPrinterDevice {
  std::u16string instanceId;   // "USB\VID_2A7B&PID_7410\QV7410S0001"
  DWORD portNumber = 1;
  std::u16string device;       // "@name" (abstract socket) or a socket path
  std::u16string location;     // SPDRP_LOCATION_INFORMATION
  std::u16string description;  // SPDRP_DEVICEDESC; none when empty
  std::u16string service = u"usbprint";
  // The Plug and Play ID of its printer function, which the class driver
  // makes of the device's IEEE 1284 ID ("QuorvelP7410": the function node
  // "USBPRINT\QuorvelP7410\..." with the hardware IDs
  // "USBPRINT\QuorvelP7410" and "QuorvelP7410"). Empty: the device offers
  // Plug and Play no printer to install.
  std::u16string printerId = {};
};
// Adds it; *devicePath (when given) is its interface's device path. False
// with the registry's error as the last error.
bool AddUsbPrinter(const UsbPrinterDevice& printer, std::u16string* devicePath = nullptr);
// A present device node of a setup class, as an installed device's driver
// leaves it: "ClassGUID" and "Class" (neither when `className` is empty: a
// node that found no driver), and "DeviceDesc".
struct DeviceNode {
  std::u16string instanceId;   // "USBPRINT\P7410\7&1A2B&0&USB001"
  GUID classGuid{};
  std::u16string className;    // "Printer"; empty: no class
  std::u16string description;  // SPDRP_DEVICEDESC
};
bool AddDeviceNode(const DeviceNode& node);
// Removes the device node: its interfaces are no longer present, nor the
// function nodes Plug and Play made for it (their keys stay, as Windows
// keeps a device that is not present, and are present again with it).
bool RemoveDevice(const std::u16string& instanceId);

}  // namespace qvplat
