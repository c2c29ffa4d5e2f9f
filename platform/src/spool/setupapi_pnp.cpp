// Plug and Play's part for a USB printer, which CM_Reenumerate_DevNode asks
// of it (setupapi_nodes.cpp). A USB printer's device names its printer
// function ("PrinterId": the ID the USB printer class driver makes of the
// device's IEEE 1284 ID); enumerating the device gives the function its node
// "USBPRINT\<id>\7&<hash>&0&USB<nnn>" (hardware IDs "USBPRINT\<id>" and
// "<id>"), which is installed, as Windows installs a printer it has found,
// when the driver store has a model listing one of those IDs: the model's
// driver from its package, the device's USB port (the interface's "Port
// Number") bound to the device, a queue of the driver on that port named
// after the model ("<model> (Copy n)" when the name is taken; none when the
// port has a queue of the driver already), and the node given the printer
// class, the model's description and its maker. Without a model in the store
// the node stays without a class, as a device that found no driver, and a
// later enumeration tries again. The USB port stays once the device is gone,
// as Windows keeps a USB printer's port.
#include <cstdio>
#include <string>
#include <vector>

#include "internal/device_sets.h"
#include "internal/driver_store.h"
#include "internal/spool.h"
#include "kernel/device_registry.h"
#include "qvplat/accounts.h"
#include "qvplat/devices.h"
#include "qvplat/text.h"
#include "registry/regkey.h"
#include "win/devio.h"
#include "win/setupapi.h"
#include "win/winspool.h"

namespace qvplat::devsets {

namespace {

using regkey::Join;
using regkey::Key;

constexpr char16_t kUsbPorts[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\USB Monitor\\Ports";

// The port number the device's USB printer interface serves; 0 for none.
DWORD PortNumberOf(const std::u16string& instance) {
  const std::u16string path = DeviceInterfacePath(GUID_DEVINTERFACE_USBPRINT, instance);
  Key own = Key::Open(HKEY_LOCAL_MACHINE, Join(Join(devreg::InterfaceKey(GUID_DEVINTERFACE_USBPRINT, path), u"#"),
                                               devreg::kParametersKey));
  return own ? own.DwordOr(u"Port Number", 0) : 0;
}

// The function node's instance part: the same for the same device.
std::u16string InstancePart(const std::u16string& device, const std::u16string& port) {
  uint32_t h = 2166136261u;
  for (char16_t c : ToUpper(device)) h = (h ^ c) * 16777619u;
  char text[16];
  std::snprintf(text, sizeof text, "%08X", h);
  return u"7&" + FromUtf8(text) + u"&0&" + port;
}

// Whether a local queue of `driver` prints to `port`.
bool QueueOnPort(const std::u16string& port, const std::u16string& driver) {
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
  if (!needed) return false;
  std::vector<BYTE> buffer(needed);
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count)) return false;
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i)
    if (info[i].pPortName && info[i].pDriverName && EqualNoCase(std::u16string_view(info[i].pPortName), port) &&
        EqualNoCase(std::u16string_view(info[i].pDriverName), driver))
      return true;
  return false;
}

// The model's queue on the port, under the first free name.
bool AddQueue(const std::u16string& model, const std::u16string& port) {
  spool::DriverRecord driver;
  if (!spool::ReadDriver(*spool::NativeEnvironment(), model, &driver)) return false;
  std::u16string portName = port, driverName = model, processor = u"winprint",
                 datatype = driver.datatype.empty() ? std::u16string(u"RAW") : driver.datatype;
  for (int copy = 0; copy < 100; ++copy) {
    std::u16string name = copy == 0 ? model : model + u" (Copy " + FromUtf8(std::to_string(copy)) + u")";
    PRINTER_INFO_2W info{};
    info.pPrinterName = name.data();
    info.pPortName = portName.data();
    info.pDriverName = driverName.data();
    info.pPrintProcessor = processor.data();
    info.pDatatype = datatype.data();
    // The printer's status comes back through the driver's language monitor.
    if (!driver.monitor.empty()) info.Attributes = PRINTER_ATTRIBUTE_ENABLE_BIDI;
    if (HANDLE queue = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info))) {
      ClosePrinter(queue);
      return true;
    }
    if (GetLastError() != ERROR_PRINTER_ALREADY_EXISTS) return false;
  }
  return false;
}

// Installs the function node `node` of the device, found on `port`.
void Install(const Key& node, const std::u16string& port) {
  spool::StoreModel found;
  if (!spool::FindStoreModel(node.MultiSz(u"HardwareID"), &found)) return;
  spool::DriverRecord installed;
  if (!spool::ReadDriver(*spool::NativeEnvironment(), found.model, &installed) &&
      InstallPrinterDriverFromPackageW(nullptr, found.inf.c_str(), found.model.c_str(), nullptr, 0) != S_OK)
    return;
  if (!QueueOnPort(port, found.model) && !AddQueue(found.model, port)) return;
  node.SetString(u"ClassGUID", devreg::ClassText(GUID_DEVCLASS_PRINTER));
  node.SetString(u"Class", u"Printer");
  node.SetString(u"DeviceDesc", found.model);
  node.SetString(u"Mfg", found.manufacturer);
}

}  // namespace

void EnumerateDevice(const std::u16string& instance) {
  if (!devreg::DevicePresent(instance)) return;
  Key device = Key::Open(HKEY_LOCAL_MACHINE, devreg::DeviceKey(instance));
  // A function node is enumerated with its device.
  if (const std::u16string parent = device.StringOr(devreg::kParentValue); !parent.empty()) {
    if (parent != instance) EnumerateDevice(parent);
    return;
  }
  if (!EqualNoCase(device.StringOr(u"Service"), u"usbprint")) return;
  Key parameters = Key::Open(device.get(), devreg::kParametersKey);
  const std::u16string printerId = parameters.StringOr(devreg::kPrinterIdValue);
  const DWORD number = PortNumberOf(instance);
  if (printerId.empty() || number == 0 || number > 999) return;
  char text[8];
  std::snprintf(text, sizeof text, "USB%03u", static_cast<unsigned>(number));
  const std::u16string port = FromUtf8(text);
  // Plug and Play works as the system, whoever asked for it.
  RunAs system(kSystemAccount);
  Key node = Key::Create(HKEY_LOCAL_MACHINE,
                         devreg::DeviceKey(u"USBPRINT\\" + printerId + u"\\" + InstancePart(instance, port)));
  if (!node || node.SetMultiSz(u"HardwareID", {u"USBPRINT\\" + printerId, printerId}) != ERROR_SUCCESS ||
      node.SetString(devreg::kParentValue, instance) != ERROR_SUCCESS)
    return;
  // The port serves the device plugged in on it now.
  // The USB monitor hears of its new port from Plug and Play: the running
  // spooler knows it at once, not only after its next start.
  if (Key usbPort = Key::Create(HKEY_LOCAL_MACHINE, Join(kUsbPorts, port))) {
    usbPort.SetString(u"Device", parameters.StringOr(u"Device"));
    spool::NotePortAdded(u"USB Monitor", port);
  }
  if (node.StringOr(u"Class").empty()) Install(node, port);
}

}  // namespace qvplat::devsets
