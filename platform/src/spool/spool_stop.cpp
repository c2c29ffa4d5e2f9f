// Stopping the spooler stops printing in this process: its despoolers end,
// its ports are closed and its monitor modules unloaded (so their files can
// be replaced or deleted), and no monitor loads again until it is started.
#include "internal/service_stops.h"
#include "win/winspool_print.h"

namespace {

[[maybe_unused]] const bool g_registered =
    (qvplat::SetServiceStopHandler(u"Spooler", &qvplat::ShutdownSpoolerMonitors), true);

}  // namespace
