// The spooler's service: while "Spooler" is not running, the calls that
// reach the spooler fail as a client's calls fail when spoolsv.exe is gone,
// with RPC_S_SERVER_UNAVAILABLE. The service's state is the service control
// manager's (platform/src/kernel/services.cpp), kept in the machine's
// registry, so every process of the machine sees one spooler.
#include "internal/service_stops.h"
#include "internal/spool.h"
#include "win/winsvc.h"

namespace qvplat::spool {

bool SpoolerRunning() {
  if (LayerServiceRunning(u"Spooler")) return true;
  SetLastError(RPC_S_SERVER_UNAVAILABLE);
  return false;
}

}  // namespace qvplat::spool
