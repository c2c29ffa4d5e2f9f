// "Iphlpapi.dll" of a computer without a network adapter, for the link
// tests of the discovery module: placed in the machine's System32 it is
// what the library's adapter query loads, and it answers that there is no
// adapter (the only case in which the library asks the user for a subnet
// mask and a gateway).
#include <windows.h>

#include "win/iphlpapi.h"

QV_EXPORT ULONG WINAPI GetAdaptersInfo(PIP_ADAPTER_INFO, PULONG size) {
  if (!size) return ERROR_INVALID_PARAMETER;
  return ERROR_NO_DATA;
}
