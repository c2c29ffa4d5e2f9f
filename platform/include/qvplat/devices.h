// Devices of the simulated machine, as Plug and Play records them for
// SetupAPI (win/setupapi.h): a device node under "Enum" and one interface of
// a class under "DeviceClasses".
#pragma once

#include <string>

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
// Removes the device node: its interfaces are no longer present.
bool RemoveDevice(const std::u16string& instanceId);

}  // namespace qvplat
