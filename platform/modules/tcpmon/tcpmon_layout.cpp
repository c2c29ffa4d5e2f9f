// "tcpmon.dll"'s ports: "IPAddress" (or "HostName") and "PortNumber" in the
// port's key, LPR for "Protocol" 2.
#include "port_monitor.h"

const qvtcpmon::PortLayout qvtcpmon::kLayout{u"IPAddress", u"HostName", u"PortNumber", 2, nullptr, nullptr, nullptr};
