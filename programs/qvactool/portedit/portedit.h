// portedit.dll: re-points a print queue to a printer's new network address.
// A plain C interface, so that the tool and the module share no class
// library; texts are in the ANSI code page.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Results.
enum {
  kPortEditDone = 0,
  kPortEditBadArgument = 1,  // no queue name, or an address that is no numeric IPv4 or IPv6 address
  kPortEditNoQueue = 2,      // the queue cannot be opened or read
  kPortEditNotChanged = 3,   // the port or the queue cannot be written
  kPortEditNotLoaded = 100,  // the tool's answer when the module or its export is missing
};

// The queue's standard TCP/IP port takes the new address; a queue on any
// other port (USB, a local port) gets the standard TCP/IP port "IP_<address>"
// (made when missing) in its place. `reserved` is not used.
typedef int (*ChangePrinterPortSettingFn)(const char* queueName, const char* reserved, const char* newAddress);
int ChangePrinterPortSetting(const char* queueName, const char* reserved, const char* newAddress);

#ifdef __cplusplus
}
#endif
