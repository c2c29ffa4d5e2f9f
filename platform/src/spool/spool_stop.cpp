// Stopping the spooler stops printing in this process: its despoolers end,
// its ports are closed and its monitor modules unloaded (so their files can
// be replaced or deleted), and no monitor loads again until it is started;
// the ports its monitors knew are forgotten, read from their keys again at
// the start.
#include "internal/service_stops.h"
#include "internal/spool.h"
#include "win/winspool_print.h"

namespace {

void SpoolerStopped() {
  qvplat::ShutdownSpoolerMonitors();
  qvplat::spool::ForgetStartedPorts();
}

[[maybe_unused]] const bool g_registered = (qvplat::SetServiceStopHandler(u"Spooler", &SpoolerStopped), true);

}  // namespace
