// Where the machine's registry keeps its devices, as Plug and Play lays it
// out, shared by SetupAPI (which lists them) and the device files
// CreateFileW opens on a device path:
//
//   HKLM\SYSTEM\CurrentControlSet\Control\DeviceClasses\{class}\<key>
//     "DeviceInstance"            the device's instance id
//     #\"SymbolicLink"             the interface's device path
//     #\Device Parameters\         the interface's own key (a USB printer's
//                                  "Port Number", a DWORD)
//   HKLM\SYSTEM\CurrentControlSet\Enum\<instance id>
//     "Service", "DeviceDesc", "FriendlyName", "LocationInformation"
//     Device Parameters\"Device"   the simulated device behind the node
//                                  (qvplat/usbdevice.h: "@name" or a path)
//     Device Parameters\"PrinterId" a USB printer's printer function, as
//                                  the class driver names it ("QuorvelP7410")
//     "HardwareID", "Parent"       a function node Plug and Play made
//                                  (USBPRINT\...): its IDs, its device's
//                                  instance id
//
// <key> is the device path with "#" for each "\". A device is present while
// its Enum key exists, and a function node while its device is present too.
#pragma once

#include <string>
#include <string_view>

#include "win/rpc.h"

namespace qvplat::devreg {

inline constexpr const char16_t* kDeviceClassesKey = u"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses";
inline constexpr const char16_t* kEnumKey = u"SYSTEM\\CurrentControlSet\\Enum";
inline constexpr const char16_t* kParametersKey = u"Device Parameters";
inline constexpr const char16_t* kPrinterIdValue = u"PrinterId";
inline constexpr const char16_t* kParentValue = u"Parent";

// "{28d78fad-5a12-11d1-ae5b-0000f803a8c2}", as Windows names the class keys.
std::u16string ClassText(const GUID& g);
// The interface's key below HKLM for a device path ("\\?\...#{class}"), or
// empty when the path names no class at its end.
std::u16string InterfaceKey(std::u16string_view devicePath);
// The same from the class and the device path.
std::u16string InterfaceKey(const GUID& interfaceClass, std::u16string_view devicePath);
// The device node's key below HKLM.
std::u16string DeviceKey(std::u16string_view instanceId);
bool DevicePresent(std::u16string_view instanceId);

}  // namespace qvplat::devreg
