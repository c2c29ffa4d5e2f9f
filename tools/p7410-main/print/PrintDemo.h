// The main job's print: the P7410 driver and its language monitor on a
// fresh machine, a fixed PCL XL job printed through the spooler, the
// monitor and the standard TCP/IP port monitor to the printer simulator, and
// the printer's status as the monitor published it.
#pragma once

#include <ostream>

namespace p7410main {

// 0 when the job printed, its end came back to the spooler and a state
// change of the printer reached the status manager; 1 otherwise. Throws
// std::runtime_error when the print cannot be set up.
int RunPrintDemo(std::ostream& out);

}  // namespace p7410main
