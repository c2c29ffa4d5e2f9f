// ---- 3, the USB road: the package's installation for the printer on USB
// (the installation program the installer's USB road started, "/usb"). The
// P7410 on USB001 is plugged in; the package prepares the Plug and Play
// install (CopyDriverFile_PnP), shows the discovery's USB page, whose
// Install the user clicks; the system installs the printer from the driver
// store (its queue on USB001, named after the driver's model), the page ends
// the dialog, and the package hands the records over to the driver install,
// which takes the queue the system made and prints the test page on it:
// the USB printer receives it. The package's USB run is a run of its own
// (the life's host started again), its discovery module loaded afresh.
#include <cstdlib>

#include "Package.h"
#include "StepTools.h"

namespace qvlife {

namespace {

constexpr char kOwnRun[] = "QVLIFE_USB_RUN";

StepResult UsbRoad(Life& life) {
  std::string why;
  if (!life.PlugUsbPrinter(&why)) return Failed(why);
  life.Say("   a P7410 on the PC's USB port USB001");
  Handed handed;
  if (!RunUsbDiscovery(life, &handed, &why)) return Failed("the USB road: " + why);
  std::string usbQueue;
  for (const auto& f : handed.found)
    if (Text(f.portName) == "USB001" && f.selected && usbQueue.empty()) usbQueue = Text(f.displayName);
  if (usbQueue.empty()) return Failed("the discovery handed over no printer on USB001");
  std::vector<int> created;
  if (!RunDriverInstall(life, handed, true, &created, &why)) return Failed("the USB road: " + why);
  std::string port;
  for (const auto& [name, p] : SuiteQueues())
    if (name == usbQueue) port = p;
  if (port != "USB001") return Failed("the queue " + usbQueue + " is not on USB001 after the driver install");
  // The test page goes through the spooler's port to the device.
  std::string received;
  WaitUntil(
      [&] {
        received = life.AskUsbPrinter("jobs\npjl", "end of pjl");
        return received.find("bytes") != std::string::npos;
      },
      std::chrono::seconds(30));
  if (received.find("bytes") == std::string::npos)
    return Failed("the queue " + usbQueue + " on USB001 was made, but the USB printer received no test page:\n" + received);
  return Done(usbQueue + " on USB001 (the queue Plug and Play made); the USB printer received " +
              received.substr(0, received.find('\n')));
}

}  // namespace

bool InUsbRun() { return std::getenv(kOwnRun) != nullptr; }

StepResult InstallUsbPrinter(Life& life) {
  return InUsbRun() ? UsbRoad(life) : RunOnItsOwn(life, kOwnRun, "install", 3);
}

}  // namespace qvlife
