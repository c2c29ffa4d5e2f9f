// The computer's names (machine setting "computername", default "P7410-PC").
// The user's name is GetUserNameW of win/text.h.
#pragma once

#include "win/base.h"

#define MAX_COMPUTERNAME_LENGTH 15

typedef enum _COMPUTER_NAME_FORMAT {
  ComputerNameNetBIOS,
  ComputerNameDnsHostname,
  ComputerNameDnsDomain,
  ComputerNameDnsFullyQualified,
  ComputerNamePhysicalNetBIOS,
  ComputerNamePhysicalDnsHostname,
  ComputerNamePhysicalDnsDomain,
  ComputerNamePhysicalDnsFullyQualified,
  ComputerNameMax
} COMPUTER_NAME_FORMAT;

extern "C" {

// The NetBIOS name: the setting in capitals, at most 15 characters. *nSize is
// in characters: on entry the buffer's size; on success the length without
// the NUL; when the buffer is too small the size needed with the NUL
// (ERROR_BUFFER_OVERFLOW).
BOOL WINAPI GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize);
// The DNS host name is the setting as written; the machine has no DNS
// domain, so the domain is empty and the fully qualified name is the host
// name. A buffer too small fails with ERROR_MORE_DATA and the size needed
// (NUL included).
BOOL WINAPI GetComputerNameExW(COMPUTER_NAME_FORMAT NameType, LPWSTR lpBuffer, LPDWORD nSize);

}  // extern "C"

#define GetComputerName GetComputerNameW
#define GetComputerNameEx GetComputerNameExW
