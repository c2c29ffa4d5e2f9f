// Windows Sockets 2 TCP/IP additions: the protocol-independent name functions
// (getaddrinfo, getnameinfo and their wide forms), IP-level socket options
// and multicast requests. Same naming rules as win/winsock2.h.
#pragma once

#include "win/winsock2.h"

// ---- IP-level options (level IPPROTO_IP) -------------------------------------
#define IP_OPTIONS 1
#define IP_HDRINCL 2
#define IP_TOS 3
// These are Winsock's numbers. Linux gives the same names other values (its IP_TTL is 2), so they
// cannot go to a Linux setsockopt untranslated.
#define IP_TTL 4
#define IP_MULTICAST_IF 9
#define IP_MULTICAST_TTL 10
#define IP_MULTICAST_LOOP 11
#define IP_ADD_MEMBERSHIP 12
#define IP_DROP_MEMBERSHIP 13
#define IP_DONTFRAGMENT 14

// ---- IPv6 options (level IPPROTO_IPV6) ----------------------------------------
#define IPV6_UNICAST_HOPS 4
// The IPv6 numbers repeat the IPv4 ones: 9 to 12 are multicast options in both groups, and 4 is
// IP_TTL or IPV6_UNICAST_HOPS. The level passed with the option decides which is meant.
#define IPV6_MULTICAST_IF 9
#define IPV6_MULTICAST_HOPS 10
#define IPV6_MULTICAST_LOOP 11
#define IPV6_ADD_MEMBERSHIP 12
#define IPV6_JOIN_GROUP IPV6_ADD_MEMBERSHIP
#define IPV6_DROP_MEMBERSHIP 13
#define IPV6_LEAVE_GROUP IPV6_DROP_MEMBERSHIP
#define IPV6_V6ONLY 27

// IPv4 names the interface by one of its addresses, whereas ipv6_mreq takes an index; the two
// fields are not interchangeable.
typedef struct ip_mreq {
  IN_ADDR imr_multiaddr;
  IN_ADDR imr_interface;
} IP_MREQ, *PIP_MREQ;

typedef struct ipv6_mreq {
  IN6_ADDR ipv6mr_multiaddr;
  ULONG ipv6mr_interface;  // interface index, 0 for the default
} IPV6_MREQ, *PIPV6_MREQ;

static_assert(sizeof(IP_MREQ) == 8 && sizeof(IPV6_MREQ) == 20);

// ---- Name functions -----------------------------------------------------------------
#define AI_PASSIVE 0x00000001
#define AI_CANONNAME 0x00000002
#define AI_NUMERICHOST 0x00000004
#define AI_NUMERICSERV 0x00000008
#define AI_ALL 0x00000100
#define AI_ADDRCONFIG 0x00000400
#define AI_V4MAPPED 0x00000800

// Bits for the Flags argument of getnameinfo. They overlap the AI_ bits, which go into ai_flags:
// 0x02 is NI_NUMERICHOST here but AI_CANONNAME there.
#define NI_NOFQDN 0x01
#define NI_NUMERICHOST 0x02
#define NI_NAMEREQD 0x04
#define NI_NUMERICSERV 0x08
#define NI_DGRAM 0x10

#define NI_MAXHOST 1025
#define NI_MAXSERV 32

// getaddrinfo and getnameinfo answer these (also left in WSAGetLastError).
#define EAI_AGAIN WSATRY_AGAIN
#define EAI_BADFLAGS WSAEINVAL
#define EAI_FAIL WSANO_RECOVERY
#define EAI_FAMILY WSAEAFNOSUPPORT
#define EAI_MEMORY WSA_NOT_ENOUGH_MEMORY
#define EAI_NONAME WSAHOST_NOT_FOUND
#define EAI_SERVICE WSATYPE_NOT_FOUND
#define EAI_SOCKTYPE WSAESOCKTNOSUPPORT
// The same value as EAI_NONAME, so a switch with a case for both does not compile.
#define EAI_NODATA EAI_NONAME

// One link of a result list, or the hints for a lookup. Zero the hints before filling them in,
// since the fields after ai_protocol are expected to be 0 or null there.
typedef struct addrinfo {
  int ai_flags;
  int ai_family;
  int ai_socktype;
  int ai_protocol;
  size_t ai_addrlen;
  char* ai_canonname;
  struct sockaddr* ai_addr;
  struct addrinfo* ai_next;
} ADDRINFOA, *PADDRINFOA;

typedef struct addrinfoW {
  int ai_flags;
  int ai_family;
  int ai_socktype;
  int ai_protocol;
  size_t ai_addrlen;
  PWSTR ai_canonname;
  struct sockaddr* ai_addr;
  struct addrinfoW* ai_next;
} ADDRINFOW, *PADDRINFOW;

// The offsets matter as much as the size. The glibc struct of this name is also 48 bytes on 64-bit
// systems but has ai_addr at 24 and ai_canonname at 32, so a mix-up would swap the two pointers
// and pass a check of the size alone.
static_assert(sizeof(ADDRINFOA) == 48 && offsetof(ADDRINFOA, ai_canonname) == 24 &&
              offsetof(ADDRINFOA, ai_addr) == 32);
static_assert(sizeof(ADDRINFOW) == 48);

typedef INT(WSAAPI* LPFN_GETADDRINFO)(PCSTR pNodeName, PCSTR pServiceName, const ADDRINFOA* pHints,
                                      PADDRINFOA* ppResult);
typedef VOID(WSAAPI* LPFN_FREEADDRINFO)(PADDRINFOA pAddrInfo);
typedef INT(WSAAPI* LPFN_GETNAMEINFO)(const SOCKADDR* pSockaddr, socklen_t SockaddrLength, PCHAR pNodeBuffer,
                                      DWORD NodeBufferSize, PCHAR pServiceBuffer, DWORD ServiceBufferSize,
                                      INT Flags);
typedef INT(WSAAPI* LPFN_GETADDRINFOW)(PCWSTR pNodeName, PCWSTR pServiceName, const ADDRINFOW* pHints,
                                       PADDRINFOW* ppResult);
typedef VOID(WSAAPI* LPFN_FREEADDRINFOW)(PADDRINFOW pAddrInfo);
typedef INT(WSAAPI* LPFN_GETNAMEINFOW)(const SOCKADDR* pSockaddr, socklen_t SockaddrLength, PWCHAR pNodeBuffer,
                                       DWORD NodeBufferSize, PWCHAR pServiceBuffer, DWORD ServiceBufferSize,
                                       INT Flags);

extern "C" {
// Results are freed with freeaddrinfo / FreeAddrInfoW; the wide forms carry
// UTF-16 texts.
INT WSAAPI qvws_getaddrinfo(PCSTR pNodeName, PCSTR pServiceName, const ADDRINFOA* pHints, PADDRINFOA* ppResult);
// Takes the head of the list and frees the links behind it as well, so read ai_next before the
// call and never afterwards. A list from the wide form goes to qvws_FreeAddrInfoW instead.
VOID WSAAPI qvws_freeaddrinfo(PADDRINFOA pAddrInfo);
INT WSAAPI qvws_getnameinfo(const SOCKADDR* pSockaddr, socklen_t SockaddrLength, PCHAR pNodeBuffer,
                            DWORD NodeBufferSize, PCHAR pServiceBuffer, DWORD ServiceBufferSize, INT Flags);
INT WSAAPI qvws_GetAddrInfoW(PCWSTR pNodeName, PCWSTR pServiceName, const ADDRINFOW* pHints, PADDRINFOW* ppResult);
VOID WSAAPI qvws_FreeAddrInfoW(PADDRINFOW pAddrInfo);
INT WSAAPI qvws_GetNameInfoW(const SOCKADDR* pSockaddr, socklen_t SockaddrLength, PWCHAR pNodeBuffer,
                             DWORD NodeBufferSize, PWCHAR pServiceBuffer, DWORD ServiceBufferSize, INT Flags);
}  // extern "C"

#ifndef QV_WINSOCK_NO_NAME_MACROS
#define getaddrinfo qvws_getaddrinfo
#define freeaddrinfo qvws_freeaddrinfo
#define getnameinfo qvws_getnameinfo
#define GetAddrInfoW qvws_GetAddrInfoW
#define FreeAddrInfoW qvws_FreeAddrInfoW
#define GetNameInfoW qvws_GetNameInfoW
#endif
