// The socket library binding. The library never links the Windows socket
// library: it loads "ws2_32.dll" (or the older "wsock32.dll") on first need,
// binds the functions it uses by name and notes whether the
// protocol-independent name functions are there. Every start-up of the
// socket library made through these functions is matched by one cleanup.
#pragma once

#ifndef QV_WINSOCK_NO_NAME_MACROS
#define QV_WINSOCK_NO_NAME_MACROS
#endif
#include "win/winsock2.h"
#include "win/ws2tcpip.h"
#include "win/modules.h"

// The bound functions; valid after a successful pmc_socket_api_load.
struct PmcSocketFunctions {
  LPFN_WSASTARTUP fn_WSAStartup = nullptr;
  LPFN_WSACLEANUP fn_WSACleanup = nullptr;
  LPFN_WSAGETLASTERROR fn_WSAGetLastError = nullptr;
  LPFN_SOCKET fn_socket = nullptr;
  LPFN_BIND fn_bind = nullptr;
  LPFN_HTONS fn_htons = nullptr;
  LPFN_NTOHS fn_ntohs = nullptr;
  LPFN_GETSOCKNAME fn_getsockname = nullptr;
  LPFN_GETHOSTNAME fn_gethostname = nullptr;
  LPFN_GETHOSTBYNAME fn_gethostbyname = nullptr;
  LPFN_GETSOCKOPT fn_getsockopt = nullptr;
  LPFN_SETSOCKOPT fn_setsockopt = nullptr;
  LPFN_INET_ADDR fn_inet_addr = nullptr;
  LPFN_INET_NTOA fn_inet_ntoa = nullptr;
  LPFN_SENDTO fn_sendto = nullptr;
  LPFN_RECVFROM fn_recvfrom = nullptr;
  LPFN_SELECT fn_select = nullptr;
  LPFN_CLOSESOCKET fn_closesocket = nullptr;
  LPFN_GETHOSTBYADDR fn_gethostbyaddr = nullptr;
  LPFN_GETSERVBYNAME fn_getservbyname = nullptr;
  // Protocol-independent name functions (null when the library has none).
  LPFN_GETADDRINFO fn_getaddrinfo = nullptr;
  LPFN_GETNAMEINFO fn_getnameinfo = nullptr;
  LPFN_FREEADDRINFO fn_freeaddrinfo = nullptr;
};

namespace NPmcSocketAPI {
// Binds every function from `module`: -1 when a mandatory one is missing (or
// a name function is missing for another reason than its absence), else 0.
long set_api(HMODULE module);
// The bound functions.
const PmcSocketFunctions& api();
}  // namespace NPmcSocketAPI

// 0, -10 when neither library loads, or the binding's code.
long pmc_socket_api_load();
bool pmc_socket_api_loaded();
// Loads if needed; true when the protocol-independent functions are bound.
bool pmc_socket_api_has_addrinfo();
// Load if needed, then start the socket library for version 1.1 or 2.2;
// -1 when the start-up fails.
long pmc_socket_startup_1_1();
long pmc_socket_startup_2_2();
// Ends one start-up (when the library is loaded).
void pmc_socket_cleanup();

// Loads with the default search order, then once more with the
// altered-search-path flag; null for a null name.
HMODULE pmc_load_library(const WCHAR* name);
void pmc_free_library(HMODULE module);
