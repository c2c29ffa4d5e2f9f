/*
 * Finds what stands behind a printer port: an IP address, a network host or a USB instance key.
 * Standard and WSD ports are asked through the spooler's Xcv interface; for WSD the device ID it
 * returns picks a present device interface, whose location URL holds the host. A USB port leads to
 * a device path and from there to an identity, through the registry when the device is composite.
 * UsbDevicePathOfIdentity goes the other way by computing the identity of each listed printer with
 * the same function.
 */
#include "qvconnect/PortAddress.h"

#include <windows.h>

#include <vector>

#include "qvconnect/Connection.h"
#include "qvconnect/Pjl.h"
#include "win/setupapi.h"
#include "win/winspool.h"
#include "win/winspool_print.h"

namespace qvconnect {

namespace {

// The two interface classes under which a WSD printer's device is listed.
constexpr GUID kWsdPrinterClass = {0xC30ECEA0, 0x11EF, 0x4EF9, {0xB0, 0x2E, 0x6A, 0xF8, 0x1E, 0x6E, 0x65, 0xC0}};
constexpr GUID kWsdDeviceClass = {0xF8580555, 0x8CDF, 0x4396, {0xBA, 0xEA, 0xA9, 0x37, 0xCF, 0xF9, 0x4D, 0x5A}};

std::u16string Lower(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return text;
}

// An Xcv text of the port; false when the port cannot be opened.
bool XcvText(const std::u16string& portName, const char16_t* item, std::u16string* text, bool* answered) {
  // The ",XcvPort " prefix makes OpenPrinterW open the port itself and not a print queue.
  std::u16string name = u",XcvPort " + portName;
  HANDLE xcv = nullptr;
  if (!OpenPrinterW(name.data(), &xcv, nullptr)) return false;
  DWORD needed = 0, status = 0;
  // This call has no buffer and serves only to learn the size in needed, so its result is not
  // looked at.
  XcvDataW(xcv, item, nullptr, 0, nullptr, 0, &needed, &status);
  *answered = false;
  if (needed >= 2 && needed <= 8192) {
    // One unit more than asked for keeps the text terminated even if the monitor sends no zero.
    std::vector<char16_t> buffer(needed / 2 + 1, u'\0');
    if (XcvDataW(xcv, item, nullptr, 0, reinterpret_cast<BYTE*>(buffer.data()), needed, &needed, &status) &&
        status == ERROR_SUCCESS) {
      *text = buffer.data();
      *answered = true;
    }
  }
  ClosePrinter(xcv);
  return true;
}

// Field `n` of a device path cut at its "#"s ("\\?\USB", "VID_..&PID_..",
// the instance, the class); empty when it has fewer.
std::u16string Field(const std::u16string& path, size_t n) {
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) {
    start = path.find(u'#', start);
    if (start == std::u16string::npos) return {};
    ++start;
  }
  const size_t end = path.find(u'#', start);
  return path.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
}

std::u16string SubkeyName(HKEY key, DWORD index) {
  char16_t name[261];
  DWORD length = 261;
  // The end of the list and a failure both give an empty name, which the callers take as the end.
  // On success length excludes the terminator.
  if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return {};
  return std::u16string(name, length);
}

}  // namespace

bool StandardPortAddress(const std::u16string& portName, std::u16string* address) {
  address->clear();
  bool answered = false;
  // True means only that the port could be opened; the address stays empty when the port gave no
  // text.
  return XcvText(portName, u"IPAddress", address, &answered);
}

bool HostOfLocation(std::u16string_view location, std::u16string_view scheme, std::u16string* host) {
  const std::u16string lower = Lower(std::u16string(location));
  const size_t at = lower.find(Lower(std::u16string(scheme)));
  if (at == std::u16string::npos) return false;
  // Lowering keeps the length, so the scheme's own size still fits as the offset.
  std::u16string rest = lower.substr(at + scheme.size());
  // An IPv6 address stands in brackets because it contains colons itself: "[fe80::2]:5357/x" gives
  // "fe80::2", while a plain host ends at the first ":" or "/".
  if (!rest.empty() && rest[0] == u'[') {
    const size_t close = rest.find(u']');
    *host = rest.substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1);
  } else {
    *host = rest.substr(0, rest.find_first_of(u":/"));
  }
  return !host->empty();
}

bool WsdPortHost(const std::u16string& portName, std::u16string* host) {
  std::u16string id;
  bool answered = false;
  if (!XcvText(portName, u"DeviceID", &id, &answered) || !answered || id.empty()) return false;
  // Both the ID and the device paths are lowered, so the search below ignores ASCII case.
  id = Lower(id);
  const GUID* cls = &kWsdPrinterClass;
  HDEVINFO set = SetupDiGetClassDevsW(cls, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  SP_DEVICE_INTERFACE_DATA item{};
  item.cbSize = sizeof item;
  // Item 0 is tried only to see whether the printer class lists anything. If it is empty, the
  // general device class is used instead; a printer class with entries but no match does not lead
  // there.
  if (set != INVALID_HANDLE_VALUE && !SetupDiEnumDeviceInterfaces(set, nullptr, cls, 0, &item) &&
      GetLastError() == ERROR_NO_MORE_ITEMS) {
    SetupDiDestroyDeviceInfoList(set);
    cls = &kWsdDeviceClass;
    set = SetupDiGetClassDevsW(cls, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  }
  if (set == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  for (DWORD index = 0;; ++index) {
    item.cbSize = sizeof item;
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, cls, index, &item)) break;
    DWORD needed = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &item, nullptr, 0, &needed, nullptr);
    // A size outside these bounds ends the whole search, while a failed read of the details below
    // skips just that device.
    if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) || needed > 8192) break;
    std::vector<BYTE> buffer(needed + 2);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    // cbSize takes the size of the fixed structure, not of the buffer, or the call is refused.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!SetupDiGetDeviceInterfaceDetailW(set, &item, detail, needed, nullptr, &device)) continue;
    if (Lower(detail->DevicePath).find(id) == std::u16string::npos) continue;
    // The first matching device decides.
    char16_t location[1024] = {};
    // Two bytes are held back so that the zeroed array still ends the text.
    if (SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_LOCATION_INFORMATION, nullptr,
                                          reinterpret_cast<BYTE*>(location), sizeof location - 2, nullptr))
      found = HostOfLocation(location, u"http://", host) || HostOfLocation(location, u"https://", host);
    break;
  }
  SetupDiDestroyDeviceInfoList(set);
  return found;
}

bool UsbIdentityOfPath(const std::u16string& devicePath, std::u16string* identity) {
  identity->clear();
  // Without "mi_" the path belongs to a whole device, and its third field is the identity:
  // "\\?\USB#VID_2A7B&PID_7410#QV7410S0001#..." gives QV7410S0001.
  if (Lower(devicePath).find(u"mi_") == std::u16string::npos) {
    *identity = Field(devicePath, 2);
    return true;
  }
  // An interface of a composite device: its parent's instance key.
  const std::u16string hardware = Upper(Field(devicePath, 1));
  // Cuts at the second "&", so "VID_2A7B&PID_7410&MI_00" becomes "VID_2A7B&PID_7410", the form of
  // the parent's key. With fewer "&" the text stays whole.
  const std::u16string vidPid = hardware.substr(0, hardware.find(u'&', hardware.find(u'&') + 1));
  const std::u16string instance = Upper(Field(devicePath, 2));
  HKEY usb = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"System\\CurrentControlSet\\Enum\\USB", 0, KEY_READ, &usb) != ERROR_SUCCESS)
    return false;
  bool found = false;
  // Goes through the models, then through the instances of a fitting model, until one instance's
  // ParentIdPrefix occurs in the interface's instance. Each opened key is closed before the next
  // is tried, also after a match.
  for (DWORD i = 0; !found; ++i) {
    const std::u16string name = SubkeyName(usb, i);
    if (name.empty()) break;
    if (vidPid.find(Upper(name)) == std::u16string::npos) continue;
    HKEY model = nullptr;
    if (RegOpenKeyExW(usb, name.c_str(), 0, KEY_READ, &model) != ERROR_SUCCESS) continue;
    for (DWORD j = 0; !found; ++j) {
      const std::u16string serial = SubkeyName(model, j);
      if (serial.empty()) break;
      HKEY node = nullptr;
      if (RegOpenKeyExW(model, serial.c_str(), 0, KEY_READ, &node) != ERROR_SUCCESS) continue;
      char16_t prefix[261] = {};
      // One unit is kept back, so the prefix ends in a zero even if the registry value was stored
      // without one.
      DWORD size = sizeof prefix - sizeof(char16_t), type = 0;
      // An empty prefix must be turned away, since an empty text is found in every instance and
      // the first device would match.
      if (RegQueryValueExW(node, u"ParentIdPrefix", nullptr, &type, reinterpret_cast<BYTE*>(prefix), &size) ==
              ERROR_SUCCESS &&
          type == REG_SZ && prefix[0] && instance.find(Upper(prefix)) != std::u16string::npos) {
        *identity = serial;
        found = true;
      }
      RegCloseKey(node);
    }
    RegCloseKey(model);
  }
  RegCloseKey(usb);
  return found;
}

bool UsbPortIdentity(const std::u16string& portName, std::u16string* identity) {
  const std::u16string path = UsbPrinterPort::FindDevicePath(portName);
  // No device for the port is not an error: the result is true with an empty identity, so callers
  // must look at both.
  if (path.empty()) {
    identity->clear();
    return true;
  }
  return UsbIdentityOfPath(path, identity);
}

std::u16string UsbDevicePathOfIdentity(const std::u16string& identity) {
  // An empty identity names no device, and without this check it could equal the empty one of a
  // path with too few fields.
  if (identity.empty()) return {};
  for (const UsbPrinterInterface& one : EnumUsbPrinters()) {
    std::u16string found;
    // The comparison is exact in case, so the identity should be passed as UsbIdentityOfPath
    // returned it. The first match wins, and a device whose identity can't be read is passed over.
    if (UsbIdentityOfPath(one.devicePath, &found) && found == identity) return one.devicePath;
  }
  return {};
}

}  // namespace qvconnect
