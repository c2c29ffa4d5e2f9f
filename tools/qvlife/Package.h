// What the installation package does between the user's choices, played
// through the deliverables' modules: the discovery library's pages (the
// user ticks what it found and goes on) and the driver install library's
// exports fed with the records the discovery handed over.
#pragma once

#include <string>
#include <vector>

#include "Life.h"
#include "windows.h"
#include "qvinst/discovery_records.h"

namespace qvlife {

struct Handed {
  Handed() = default;
  ~Handed() {
    if (linst) FreeLibrary(linst);
  }
  Handed(const Handed&) = delete;
  Handed& operator=(const Handed&) = delete;
  std::vector<qvinst::DiscoveredPrinterInfo> found;
  std::vector<qvinst::LogicalPrinterInfo> queues;
  // The driver install library, loaded while the Plug and Play install it
  // prepared holds the media's INFs (until the driver install frees them).
  HMODULE linst = nullptr;
};

// The package's media on the PC's CD drive (D:): its set-up folder with the
// discovery module and its helpers, the model settings and the driver media.
inline constexpr char16_t kSetupFolder[] = u"D:\\Setup\\";
inline constexpr char kModelIni[] = "D:\\Setup\\Model.ini";
inline constexpr char kLinstIni[] = "D:\\Driver\\qvlinst.ini";

// The discovery library's dialog kinds the package opens it with: this
// PC's own installation (the network search told the PC's queues of the
// model, which the package has the library list first, so that a printer
// one of them serves is no new printer) and an installation for other PCs
// (no check against this PC's ports and printer names).
enum class DiscoveryKind { kThisPc = 1, kOtherPcs = 2 };

// The discovery library's list page from its first search, the printers it
// ticked taken on, its settings page left as it comes: the records it hands
// over. A search that lists no printer (the PC's queue serves the network
// printer already) is closed as the user closes it: true with no records.
// False with the reason.
bool RunDiscovery(Life& life, DiscoveryKind kind, Handed* handed, std::string* why);

// The package's USB road: the driver install library prepares the Plug and
// Play install (CopyDriverFile_PnP: the media's INF into the driver store);
// the discovery library asks how far the printer on USB is
// (GetPnPInstallMode): plugged in and not installed, its USB page (kind 3),
// whose Install the user clicks, the system installs the printer and the
// page ends the dialog once its queue is there; installed already (a life
// started again), GetPnPPrinterList takes its queue. The records it hands
// over; false with the reason.
bool RunUsbDiscovery(Life& life, Handed* handed, std::string* why);

// The driver install library given the records, as the package gives them:
// the driver installed, a queue per record, and (with `testPage`) the test
// page printed. The CreatePrinter results.
bool RunDriverInstall(Life& life, Handed& handed, bool testPage, std::vector<int>* created, std::string* why);

template <size_t N>
std::string Text(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

}  // namespace qvlife
