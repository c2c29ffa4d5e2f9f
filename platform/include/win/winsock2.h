// Windows Sockets 2: types, constants and functions of the subset the suite
// uses, in the Windows x64 layout, served by the module "ws2_32.dll"
// (platform/modules/ws2_32) over the host's sockets. Not included by
// windows.h; include it yourself.
//
// The Windows names collide with the host C library (socket, bind, select,
// fd_set, u_long ...). So:
//  - The module's exported symbols are named qvws_<Windows name>. Code that
//    binds the functions by name at run time gets them with the Windows
//    names from GetProcAddress (the module's export table).
//  - Code that links the module directly calls the Windows names: this
//    header maps each one to its qvws_ symbol with a macro
//    (#define socket qvws_socket ...). Define QV_WINSOCK_NO_NAME_MACROS
//    before including the header to get only the types, constants and
//    function-pointer types (for code that binds by name, and for code that
//    has members of these names). The macros rename every later use of these
//    names, so include this header before any header that declares members
//    or functions called bind, connect, send ... and uses them afterwards
//    (the C++ library's std::bind among them).
//  - fd_set, u_long and socklen_t are always macros for qvws_fd_set,
//    qvws_u_long and qvws_socklen_t (the host types keep their own names);
//    timeval is the host's struct timeval.
// A file that includes this header must not include the host's socket
// headers (<sys/socket.h>, <netinet/in.h>, <arpa/inet.h>, <netdb.h>, ...):
// both declare sockaddr, in_addr, hostent and their kin.
#pragma once

#include <sys/select.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

#include "win/base.h"

#if defined(_SYS_SOCKET_H) || defined(_NETINET_IN_H) || defined(_ARPA_INET_H) || defined(_NETDB_H)
#error "win/winsock2.h cannot share a file with the host's socket headers"
#endif

#define WSAAPI WINAPI

// ---- Basic types -----------------------------------------------------------
typedef uint32_t qvws_u_long;
typedef int qvws_socklen_t;
#define u_long qvws_u_long
#define socklen_t qvws_socklen_t
// u_char, u_short and u_int are the host's (same sizes as on Windows).

typedef UINT_PTR SOCKET;
#define INVALID_SOCKET (~static_cast<SOCKET>(0))
#define SOCKET_ERROR (-1)

typedef USHORT ADDRESS_FAMILY;
typedef CHAR* PCHAR;
typedef const CHAR* PCSTR;
typedef WCHAR* PWCHAR;

// ---- Address families, socket types, protocols ------------------------------
#define AF_UNSPEC 0
#define AF_UNIX 1
#define AF_INET 2
#define AF_IPX 6
#define AF_INET6 23
#define PF_UNSPEC AF_UNSPEC
#define PF_INET AF_INET
#define PF_IPX AF_IPX
#define PF_INET6 AF_INET6

#define SOCK_STREAM 1
#define SOCK_DGRAM 2
#define SOCK_RAW 3
#define SOCK_RDM 4
#define SOCK_SEQPACKET 5

#define IPPROTO_IP 0
#define IPPROTO_ICMP 1
#define IPPROTO_TCP 6
#define IPPROTO_UDP 17
#define IPPROTO_IPV6 41
#define IPPROTO_RAW 255
#define NSPROTO_IPX 1000

#define INADDR_ANY 0x00000000u
#define INADDR_LOOPBACK 0x7f000001u
#define INADDR_BROADCAST 0xffffffffu
#define INADDR_NONE 0xffffffffu

// ---- Socket options (level SOL_SOCKET) --------------------------------------
#define SOL_SOCKET 0xffff
#define SO_DEBUG 0x0001
#define SO_ACCEPTCONN 0x0002
#define SO_REUSEADDR 0x0004
#define SO_KEEPALIVE 0x0008
#define SO_DONTROUTE 0x0010
#define SO_BROADCAST 0x0020
#define SO_USELOOPBACK 0x0040
#define SO_LINGER 0x0080
#define SO_OOBINLINE 0x0100
#define SO_DONTLINGER (static_cast<int>(~SO_LINGER))
#define SO_EXCLUSIVEADDRUSE (static_cast<int>(~SO_REUSEADDR))
#define SO_SNDBUF 0x1001
#define SO_RCVBUF 0x1002
#define SO_SNDLOWAT 0x1003
#define SO_RCVLOWAT 0x1004
#define SO_SNDTIMEO 0x1005  // DWORD, milliseconds
#define SO_RCVTIMEO 0x1006  // DWORD, milliseconds
#define SO_ERROR 0x1007
#define SO_TYPE 0x1008

#define TCP_NODELAY 0x0001

#define SOMAXCONN 0x7fffffff

// send/recv flags.
#define MSG_OOB 0x1
#define MSG_PEEK 0x2
#define MSG_DONTROUTE 0x4
#define MSG_WAITALL 0x8

// shutdown.
#define SD_RECEIVE 0x00
#define SD_SEND 0x01
#define SD_BOTH 0x02

// ioctlsocket commands (the argument is a u_long).
#define FIONREAD static_cast<LONG>(0x4004667Fu)
#define FIONBIO static_cast<LONG>(0x8004667Eu)

// ---- Error numbers (WSAGetLastError) -----------------------------------------
#define WSABASEERR 10000
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEDESTADDRREQ 10039
#define WSAEMSGSIZE 10040
#define WSAEPROTOTYPE 10041
#define WSAENOPROTOOPT 10042
#define WSAEPROTONOSUPPORT 10043
#define WSAESOCKTNOSUPPORT 10044
#define WSAEOPNOTSUPP 10045
#define WSAEPFNOSUPPORT 10046
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAENETRESET 10052
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETOOMANYREFS 10059
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAELOOP 10062
#define WSAENAMETOOLONG 10063
#define WSAEHOSTDOWN 10064
#define WSAEHOSTUNREACH 10065
#define WSAENOTEMPTY 10066
#define WSAEPROCLIM 10067
#define WSAEUSERS 10068
#define WSAEDQUOT 10069
#define WSAESTALE 10070
#define WSAEREMOTE 10071
#define WSASYSNOTREADY 10091
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSAEDISCON 10101
#define WSATYPE_NOT_FOUND 10109
#define WSAHOST_NOT_FOUND 11001
#define WSATRY_AGAIN 11002
#define WSANO_RECOVERY 11003
#define WSANO_DATA 11004
#define WSA_INVALID_HANDLE 6
#define WSA_NOT_ENOUGH_MEMORY 8
#define WSA_INVALID_PARAMETER 87

// ---- Addresses --------------------------------------------------------------
typedef struct in_addr {
  union {
    struct {
      UCHAR s_b1, s_b2, s_b3, s_b4;
    } S_un_b;
    struct {
      USHORT s_w1, s_w2;
    } S_un_w;
    ULONG S_addr;  // network byte order
  } S_un;
} IN_ADDR, *PIN_ADDR, *LPIN_ADDR;
#define s_addr S_un.S_addr

typedef struct in6_addr {
  union {
    UCHAR Byte[16];
    USHORT Word[8];
  } u;
} IN6_ADDR, *PIN6_ADDR, *LPIN6_ADDR;
#define in_addr6 in6_addr
#define s6_addr u.Byte
#define s6_words u.Word

typedef struct sockaddr {
  ADDRESS_FAMILY sa_family;
  CHAR sa_data[14];
} SOCKADDR, *PSOCKADDR, *LPSOCKADDR;

typedef struct sockaddr_in {
  SHORT sin_family;
  USHORT sin_port;  // network byte order
  IN_ADDR sin_addr;
  CHAR sin_zero[8];
} SOCKADDR_IN, *PSOCKADDR_IN, *LPSOCKADDR_IN;

typedef struct sockaddr_in6 {
  ADDRESS_FAMILY sin6_family;
  USHORT sin6_port;  // network byte order
  ULONG sin6_flowinfo;
  IN6_ADDR sin6_addr;
  ULONG sin6_scope_id;
} SOCKADDR_IN6, *PSOCKADDR_IN6, *LPSOCKADDR_IN6;
typedef SOCKADDR_IN6 SOCKADDR_IN6_LH;

typedef struct sockaddr_storage {
  ADDRESS_FAMILY ss_family;
  CHAR __ss_pad1[6];
  LONGLONG __ss_align;
  CHAR __ss_pad2[112];
} SOCKADDR_STORAGE, *PSOCKADDR_STORAGE, *LPSOCKADDR_STORAGE;

typedef struct _SOCKET_ADDRESS {
  LPSOCKADDR lpSockaddr;
  INT iSockaddrLength;
} SOCKET_ADDRESS, *PSOCKET_ADDRESS, *LPSOCKET_ADDRESS;

static_assert(sizeof(IN_ADDR) == 4 && sizeof(IN6_ADDR) == 16);
static_assert(sizeof(SOCKADDR) == 16 && sizeof(SOCKADDR_IN) == 16 && sizeof(SOCKADDR_IN6) == 28);
static_assert(sizeof(SOCKADDR_STORAGE) == 128 && alignof(SOCKADDR_STORAGE) == 8);
static_assert(offsetof(SOCKADDR_IN6, sin6_addr) == 8 && offsetof(SOCKADDR_IN6, sin6_scope_id) == 24);
static_assert(sizeof(SOCKET_ADDRESS) == 16);

// ---- Data base records (each thread has one of each, overwritten by the
// next call of the same function on that thread) -------------------------------
typedef struct hostent {
  char* h_name;
  char** h_aliases;
  SHORT h_addrtype;
  SHORT h_length;
  char** h_addr_list;
} HOSTENT, *PHOSTENT, *LPHOSTENT;
#define h_addr h_addr_list[0]

typedef struct servent {
  char* s_name;
  char** s_aliases;
  char* s_proto;
  SHORT s_port;  // network byte order
} SERVENT, *PSERVENT, *LPSERVENT;

static_assert(sizeof(HOSTENT) == 32 && offsetof(HOSTENT, h_addr_list) == 24);
static_assert(sizeof(SERVENT) == 32 && offsetof(SERVENT, s_port) == 24);

typedef struct linger {
  u_short l_onoff;
  u_short l_linger;  // seconds
} LINGER, *PLINGER, *LPLINGER;

// ---- Start-up -----------------------------------------------------------------
#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

typedef struct WSAData {
  WORD wVersion;
  WORD wHighVersion;
  USHORT iMaxSockets;
  USHORT iMaxUdpDg;
  char* lpVendorInfo;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
} WSADATA, *LPWSADATA;
static_assert(sizeof(WSADATA) == 408 && offsetof(WSADATA, szDescription) == 16);

// ---- select ----------------------------------------------------------------------
// The Windows form: a count and an array of sockets. select ignores its first
// argument.
#ifdef FD_SETSIZE
#undef FD_SETSIZE
#endif
#undef FD_SET
#undef FD_CLR
#undef FD_ISSET
#undef FD_ZERO
#define FD_SETSIZE 64

typedef struct qvws_fd_set {
  u_int fd_count;
  SOCKET fd_array[FD_SETSIZE];
} qvws_fd_set;
#define fd_set qvws_fd_set
typedef qvws_fd_set FD_SET, *PFD_SET, *LPFD_SET;
static_assert(sizeof(qvws_fd_set) == 8 + 8 * FD_SETSIZE);

typedef struct timeval TIMEVAL, *PTIMEVAL, *LPTIMEVAL;

inline void qvws_fd_zero(fd_set* set) { set->fd_count = 0; }
inline int qvws_fd_isset(SOCKET s, const fd_set* set) {
  for (u_int i = 0; i < set->fd_count; ++i)
    if (set->fd_array[i] == s) return 1;
  return 0;
}
inline void qvws_fd_add(SOCKET s, fd_set* set) {
  if (qvws_fd_isset(s, set) || set->fd_count >= FD_SETSIZE) return;
  set->fd_array[set->fd_count++] = s;
}
inline void qvws_fd_remove(SOCKET s, fd_set* set) {
  for (u_int i = 0; i < set->fd_count; ++i) {
    if (set->fd_array[i] != s) continue;
    for (u_int j = i + 1; j < set->fd_count; ++j) set->fd_array[j - 1] = set->fd_array[j];
    --set->fd_count;
    return;
  }
}
#define FD_ZERO(set) qvws_fd_zero(set)
#define FD_ISSET(s, set) qvws_fd_isset(static_cast<SOCKET>(s), (set))
#define FD_SET(s, set) qvws_fd_add(static_cast<SOCKET>(s), (set))
#define FD_CLR(s, set) qvws_fd_remove(static_cast<SOCKET>(s), (set))

// ---- Functions (pointer types for binding by name) ------------------------------------
typedef int(WSAAPI* LPFN_WSASTARTUP)(WORD wVersionRequested, LPWSADATA lpWSAData);
typedef int(WSAAPI* LPFN_WSACLEANUP)();
typedef int(WSAAPI* LPFN_WSAGETLASTERROR)();
typedef void(WSAAPI* LPFN_WSASETLASTERROR)(int iError);
typedef SOCKET(WSAAPI* LPFN_SOCKET)(int af, int type, int protocol);
typedef int(WSAAPI* LPFN_BIND)(SOCKET s, const struct sockaddr* name, int namelen);
typedef int(WSAAPI* LPFN_CONNECT)(SOCKET s, const struct sockaddr* name, int namelen);
typedef int(WSAAPI* LPFN_LISTEN)(SOCKET s, int backlog);
typedef SOCKET(WSAAPI* LPFN_ACCEPT)(SOCKET s, struct sockaddr* addr, int* addrlen);
typedef int(WSAAPI* LPFN_SEND)(SOCKET s, const char* buf, int len, int flags);
typedef int(WSAAPI* LPFN_RECV)(SOCKET s, char* buf, int len, int flags);
typedef int(WSAAPI* LPFN_SENDTO)(SOCKET s, const char* buf, int len, int flags, const struct sockaddr* to, int tolen);
typedef int(WSAAPI* LPFN_RECVFROM)(SOCKET s, char* buf, int len, int flags, struct sockaddr* from, int* fromlen);
typedef int(WSAAPI* LPFN_SELECT)(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds,
                                 const struct timeval* timeout);
typedef int(WSAAPI* LPFN_SETSOCKOPT)(SOCKET s, int level, int optname, const char* optval, int optlen);
typedef int(WSAAPI* LPFN_GETSOCKOPT)(SOCKET s, int level, int optname, char* optval, int* optlen);
typedef int(WSAAPI* LPFN_IOCTLSOCKET)(SOCKET s, LONG cmd, u_long* argp);
typedef int(WSAAPI* LPFN_CLOSESOCKET)(SOCKET s);
typedef int(WSAAPI* LPFN_SHUTDOWN)(SOCKET s, int how);
typedef int(WSAAPI* LPFN_GETSOCKNAME)(SOCKET s, struct sockaddr* name, int* namelen);
typedef int(WSAAPI* LPFN_GETPEERNAME)(SOCKET s, struct sockaddr* name, int* namelen);
typedef int(WSAAPI* LPFN_GETHOSTNAME)(char* name, int namelen);
typedef struct hostent*(WSAAPI* LPFN_GETHOSTBYNAME)(const char* name);
typedef struct hostent*(WSAAPI* LPFN_GETHOSTBYADDR)(const char* addr, int len, int type);
typedef struct servent*(WSAAPI* LPFN_GETSERVBYNAME)(const char* name, const char* proto);
typedef ULONG(WSAAPI* LPFN_INET_ADDR)(const char* cp);
typedef char*(WSAAPI* LPFN_INET_NTOA)(struct in_addr in);
typedef u_short(WSAAPI* LPFN_HTONS)(u_short hostshort);
typedef u_short(WSAAPI* LPFN_NTOHS)(u_short netshort);
typedef u_long(WSAAPI* LPFN_HTONL)(u_long hostlong);
typedef u_long(WSAAPI* LPFN_NTOHL)(u_long netlong);
typedef int(WSAAPI* LPFN_WSAFDISSET)(SOCKET s, fd_set* set);

extern "C" {
// Start-up is counted per process; every other function but the byte-order
// and address-text ones fails with WSANOTINITIALISED until it happened. The
// last WSACleanup closes the sockets still open.
int WSAAPI qvws_WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
int WSAAPI qvws_WSACleanup();
// The thread's last error, the same slot as GetLastError.
int WSAAPI qvws_WSAGetLastError();
void WSAAPI qvws_WSASetLastError(int iError);
SOCKET WSAAPI qvws_socket(int af, int type, int protocol);
int WSAAPI qvws_bind(SOCKET s, const struct sockaddr* name, int namelen);
int WSAAPI qvws_connect(SOCKET s, const struct sockaddr* name, int namelen);
int WSAAPI qvws_listen(SOCKET s, int backlog);
SOCKET WSAAPI qvws_accept(SOCKET s, struct sockaddr* addr, int* addrlen);
int WSAAPI qvws_send(SOCKET s, const char* buf, int len, int flags);
// A datagram longer than the buffer fills it and fails with WSAEMSGSIZE; a
// receive time-out (SO_RCVTIMEO) fails with WSAETIMEDOUT.
int WSAAPI qvws_recv(SOCKET s, char* buf, int len, int flags);
int WSAAPI qvws_sendto(SOCKET s, const char* buf, int len, int flags, const struct sockaddr* to, int tolen);
int WSAAPI qvws_recvfrom(SOCKET s, char* buf, int len, int flags, struct sockaddr* from, int* fromlen);
int WSAAPI qvws_select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, const struct timeval* timeout);
int WSAAPI qvws_setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
int WSAAPI qvws_getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen);
int WSAAPI qvws_ioctlsocket(SOCKET s, LONG cmd, u_long* argp);
int WSAAPI qvws_closesocket(SOCKET s);
int WSAAPI qvws_shutdown(SOCKET s, int how);
int WSAAPI qvws_getsockname(SOCKET s, struct sockaddr* name, int* namelen);
int WSAAPI qvws_getpeername(SOCKET s, struct sockaddr* name, int* namelen);
int WSAAPI qvws_gethostname(char* name, int namelen);
struct hostent* WSAAPI qvws_gethostbyname(const char* name);
struct hostent* WSAAPI qvws_gethostbyaddr(const char* addr, int len, int type);
struct servent* WSAAPI qvws_getservbyname(const char* name, const char* proto);
ULONG WSAAPI qvws_inet_addr(const char* cp);
char* WSAAPI qvws_inet_ntoa(struct in_addr in);
u_short WSAAPI qvws_htons(u_short hostshort);
u_short WSAAPI qvws_ntohs(u_short netshort);
u_long WSAAPI qvws_htonl(u_long hostlong);
u_long WSAAPI qvws_ntohl(u_long netlong);
int WSAAPI qvws___WSAFDIsSet(SOCKET s, fd_set* set);
}  // extern "C"

#ifndef QV_WINSOCK_NO_NAME_MACROS
#define WSAStartup qvws_WSAStartup
#define WSACleanup qvws_WSACleanup
#define WSAGetLastError qvws_WSAGetLastError
#define WSASetLastError qvws_WSASetLastError
#define socket qvws_socket
#define bind qvws_bind
#define connect qvws_connect
#define listen qvws_listen
#define accept qvws_accept
#define send qvws_send
#define recv qvws_recv
#define sendto qvws_sendto
#define recvfrom qvws_recvfrom
#define select qvws_select
#define setsockopt qvws_setsockopt
#define getsockopt qvws_getsockopt
#define ioctlsocket qvws_ioctlsocket
#define closesocket qvws_closesocket
#define shutdown qvws_shutdown
#define getsockname qvws_getsockname
#define getpeername qvws_getpeername
#define gethostname qvws_gethostname
#define gethostbyname qvws_gethostbyname
#define gethostbyaddr qvws_gethostbyaddr
#define getservbyname qvws_getservbyname
#define inet_addr qvws_inet_addr
#define inet_ntoa qvws_inet_ntoa
#define htons qvws_htons
#define ntohs qvws_ntohs
#define htonl qvws_htonl
#define ntohl qvws_ntohl
#define __WSAFDIsSet qvws___WSAFDIsSet
#endif
