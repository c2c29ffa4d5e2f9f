// "wsock32.dll": the older Windows Sockets library. It serves the functions
// of "ws2_32.dll" (one socket state for both) but, like the original, has no
// protocol-independent name functions (getaddrinfo, getnameinfo, ...).
#define QV_WINSOCK_NO_NAME_MACROS
#include "win/winsock2.h"
#include "win/modules.h"

#define QVWS_EXPORT_ENTRY(name) {#name, reinterpret_cast<void*>(&qvws_##name)}

// Protected: exported for the loader, but this module's own references stay
// with its own table when another module with a table is loaded first.
extern "C" __attribute__((visibility("protected"))) const QvExportEntry QvModuleExports[] = {
#include "../ws2_32/ws_exports.inc"
    {nullptr, nullptr},
};
