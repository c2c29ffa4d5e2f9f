// The main job's print: the P7410 driver and its language monitor on a
// fresh machine, a document printed through the print host and the rendering
// plug-in, the spooler, the monitor and the standard TCP/IP port monitor to
// the printer simulator, and the printer's status as the monitor published it.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>

namespace qvsim {
class PrinterSimulator;
}

namespace p7410main {

// Prints the page-description script `document` (the demo document). 0 when
// the job printed, its end came back to the spooler and a state change of
// the printer reached the status manager; 1 otherwise. Throws
// std::runtime_error when the print cannot be set up or the document cannot
// be read or rendered. `beforeJob`, when given, is shown the simulated
// printer once it runs, before the document is printed.
int RunPrintDemo(const std::filesystem::path& document, std::ostream& out,
                 const std::function<void(qvsim::PrinterSimulator&)>& beforeJob = {});

}  // namespace p7410main
