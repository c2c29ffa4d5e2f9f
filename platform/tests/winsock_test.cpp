// The Windows Sockets and IP Helper stand-ins, called by their Windows names
// as code that links them does, and bound by name as code that loads them does.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fresh_machine.h"
#include "windows.h"
#include "win/iphlpapi.h"
#include "win/modules.h"
#include "win/winsock2.h"
#include "win/ws2tcpip.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each test runs with one start-up of the library, ended at its end.
class Winsock : public qvtest::FreshMachine {
 protected:
  // The base fixture prepares its part first, and the library starts on top of it. A failed
  // start-up assertion here makes GoogleTest skip the test body, so no test runs against a library
  // that never started.
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    WSADATA data;
    ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &data));
  }
  // Undoes SetUp in reverse order. The sockets are closed while the library is still started,
  // because closing one after the last WSACleanup fails, and the base fixture goes last.
  void TearDown() override {
    for (SOCKET s : sockets_) closesocket(s);
    WSACleanup();
    qvtest::FreshMachine::TearDown();
  }

  // Opens a socket and records it in sockets_, so a test that stops early at a failed ASSERT still
  // has it closed by TearDown. The check is an EXPECT because GoogleTest's ASSERT macros return
  // without a value and cannot be used in a function that returns one; on failure the caller
  // receives INVALID_SOCKET.
  SOCKET Make(int af, int type) {
    SOCKET s = socket(af, type, 0);
    EXPECT_NE(INVALID_SOCKET, s) << WSAGetLastError();
    if (s != INVALID_SOCKET) sockets_.push_back(s);
    return s;
  }
  // A UDP socket on 127.0.0.1 and a free port, and that address.
  SOCKET BoundUdp(SOCKADDR_IN* address) {
    // The port in the record stays 0, which asks the system to pick a free one, so tests do not
    // collide over fixed ports. getsockname then overwrites the record with the port really
    // chosen, and that is what the caller gets.
    SOCKET s = Make(AF_INET, SOCK_DGRAM);
    SOCKADDR_IN a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr("127.0.0.1");
    EXPECT_EQ(0, bind(s, reinterpret_cast<SOCKADDR*>(&a), sizeof a));
    int length = sizeof a;
    EXPECT_EQ(0, getsockname(s, reinterpret_cast<SOCKADDR*>(&a), &length));
    *address = a;
    return s;
  }

  // Sockets that TearDown closes. A socket got from accept has to be added by hand, and one closed
  // during a test has to be taken out.
  std::vector<SOCKET> sockets_;
};

// A plain TEST without the fixture, since the fixture would already have started the library. The
// first checks need a count of zero, and the test then raises and lowers the count itself.
TEST(WinsockStartup, IsCountedAndRequired) {
  // Nothing but the byte-order and address-text helpers works before start-up.
  EXPECT_EQ(INVALID_SOCKET, socket(AF_INET, SOCK_DGRAM, 0));
  EXPECT_EQ(WSANOTINITIALISED, WSAGetLastError());
  EXPECT_EQ(SOCKET_ERROR, WSACleanup());
  EXPECT_EQ(0x1234, ntohs(htons(0x1234)));
  // The bytes 7f 00 00 01 lie in memory in network order; read as a little-endian 32-bit number
  // they give 0x0100007f.
  EXPECT_EQ(0x0100007fu, inet_addr("127.0.0.1"));

  // MAKEWORD takes the major version as its low byte, so MAKEWORD(0, 9) asks for 0.9. A version
  // above 2.2 is lowered to 2.2 and still succeeds, while one that is too old fails, yet the data
  // record is filled in either case.
  struct {
    WORD asked;
    int result;
    WORD given;
  } cases[] = {{MAKEWORD(1, 1), 0, MAKEWORD(1, 1)}, {MAKEWORD(2, 2), 0, MAKEWORD(2, 2)},
               {MAKEWORD(3, 0), 0, MAKEWORD(2, 2)}, {MAKEWORD(0, 9), WSAVERNOTSUPPORTED, MAKEWORD(2, 2)}};
  // Counts only the successful calls, three of the four cases. A refused start-up does not raise
  // the library's count and so needs no clean-up.
  int started = 0;
  for (auto& c : cases) {
    WSADATA data;
    EXPECT_EQ(c.result, WSAStartup(c.asked, &data));
    EXPECT_EQ(c.given, data.wVersion);
    EXPECT_EQ(MAKEWORD(2, 2), data.wHighVersion);
    if (c.result == 0) ++started;
  }
  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_NE(INVALID_SOCKET, s);
  // Each of the three clean-ups must succeed; the third brings the count to zero while the socket
  // is still open.
  for (int i = 0; i < started; ++i) EXPECT_EQ(0, WSACleanup());
  // The last clean-up closed the socket left open.
  WSADATA data;
  // The library is started again so that closesocket reports on the socket itself. Without this
  // the error would be WSANOTINITIALISED, and nothing would be learned about the old handle.
  ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &data));
  EXPECT_EQ(SOCKET_ERROR, closesocket(s));
  EXPECT_EQ(WSAENOTSOCK, WSAGetLastError());
  WSACleanup();
}

// Binding by name must give the very function that linked code calls, so the test compares
// addresses and does not call through the pointers. Both modules have to yield the same address
// for the names they share.
TEST_F(Winsock, ModulesExportTheirWindowsNames) {
  HMODULE ws2 = LoadLibraryW(u"ws2_32.dll");
  HMODULE ws1 = LoadLibraryW(u"wsock32.dll");
  ASSERT_NE(nullptr, ws2);
  ASSERT_NE(nullptr, ws1);
  struct {
    const char* name;
    void* direct;
  } names[] = {
      {"WSAStartup", reinterpret_cast<void*>(&WSAStartup)}, {"socket", reinterpret_cast<void*>(&socket)},
      {"select", reinterpret_cast<void*>(&select)},         {"recvfrom", reinterpret_cast<void*>(&recvfrom)},
      {"gethostbyaddr", reinterpret_cast<void*>(&gethostbyaddr)},
      {"getservbyname", reinterpret_cast<void*>(&getservbyname)},
  };
  for (auto& n : names) {
    EXPECT_EQ(n.direct, reinterpret_cast<void*>(GetProcAddress(ws2, n.name))) << n.name;
    EXPECT_EQ(n.direct, reinterpret_cast<void*>(GetProcAddress(ws1, n.name))) << n.name;
  }
  EXPECT_EQ(reinterpret_cast<void*>(&getaddrinfo), reinterpret_cast<void*>(GetProcAddress(ws2, "getaddrinfo")));
  // The older library has no protocol-independent name functions.
  EXPECT_EQ(nullptr, GetProcAddress(ws1, "getnameinfo"));
  // Read directly after the failed lookup, before another call can replace the thread's last
  // error.
  EXPECT_EQ(static_cast<DWORD>(ERROR_PROC_NOT_FOUND), GetLastError());
  HMODULE iphlp = LoadLibraryW(u"iphlpapi.dll");
  ASSERT_NE(nullptr, iphlp);
  EXPECT_EQ(reinterpret_cast<void*>(&GetAdaptersAddresses),
            reinterpret_cast<void*>(GetProcAddress(iphlp, "GetAdaptersAddresses")));
  FreeLibrary(iphlp);
  FreeLibrary(ws1);
  FreeLibrary(ws2);
}

TEST_F(Winsock, UdpOverLoopbackWithSelectAndOptions) {
  SOCKADDR_IN a_address, b_address;
  SOCKET a = BoundUdp(&a_address);
  SOCKET b = BoundUdp(&b_address);

  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(b, &readable);
  // A timeout of zero makes select a poll: it returns at once with 0 and empties the set, as
  // nothing has been sent yet.
  timeval zero{0, 0};
  EXPECT_EQ(0, select(0, &readable, nullptr, nullptr, &zero));
  EXPECT_EQ(0u, readable.fd_count);

  // The size includes the terminating zero, so 14 bytes travel: 13 characters and the terminator.
  const char message[] = "over loopback";
  ASSERT_EQ(static_cast<int>(sizeof message),
            sendto(a, message, sizeof message, 0, reinterpret_cast<SOCKADDR*>(&b_address), sizeof b_address));
  // select has overwritten the set with its result, so it must be filled again before the next
  // call. Socket a is included to show that a socket without data is removed.
  FD_ZERO(&readable);
  FD_SET(a, &readable);
  FD_SET(b, &readable);
  timeval wait{1, 0};
  ASSERT_EQ(1, select(0, &readable, nullptr, nullptr, &wait));
  EXPECT_EQ(1u, readable.fd_count);
  EXPECT_TRUE(FD_ISSET(b, &readable));
  EXPECT_FALSE(FD_ISSET(a, &readable));

  char buffer[64];
  SOCKADDR_STORAGE from{};
  // Goes in as the room available and comes back as the length really written, which for an IPv4
  // sender is the size of SOCKADDR_IN.
  int from_length = 128;
  ASSERT_EQ(static_cast<int>(sizeof message),
            recvfrom(b, buffer, sizeof buffer, 0, reinterpret_cast<SOCKADDR*>(&from), &from_length));
  EXPECT_EQ(static_cast<int>(sizeof(SOCKADDR_IN)), from_length);
  const auto* sender = reinterpret_cast<const SOCKADDR_IN*>(&from);
  EXPECT_EQ(AF_INET, sender->sin_family);
  EXPECT_EQ(a_address.sin_port, sender->sin_port);
  EXPECT_STREQ("127.0.0.1", inet_ntoa(sender->sin_addr));

  int type = 0, length = sizeof type;
  ASSERT_EQ(0, getsockopt(b, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length));
  EXPECT_EQ(SOCK_DGRAM, type);
  BOOL on = TRUE;
  EXPECT_EQ(0, setsockopt(a, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<char*>(&on), sizeof on));
  BOOL read_back = FALSE;
  length = sizeof read_back;
  ASSERT_EQ(0, getsockopt(a, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<char*>(&read_back), &length));
  EXPECT_TRUE(read_back);
  EXPECT_EQ(SOCKET_ERROR, setsockopt(a, SOL_SOCKET, 0x7777, reinterpret_cast<char*>(&on), sizeof on));
  EXPECT_EQ(WSAENOPROTOOPT, WSAGetLastError());
  // Two bytes are too few for the four-byte BOOL this option takes, so the length is refused even
  // though the option is known.
  EXPECT_EQ(SOCKET_ERROR, setsockopt(a, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<char*>(&on), 2));
  EXPECT_EQ(WSAEFAULT, WSAGetLastError());
}

TEST_F(Winsock, ReceiveFailuresHaveWindowsNumbers) {
  SOCKADDR_IN a_address, b_address;
  SOCKET a = BoundUdp(&a_address);
  SOCKET b = BoundUdp(&b_address);
  char buffer[16];

  // SO_RCVTIMEO counts milliseconds; its expiry is WSAETIMEDOUT.
  DWORD timeout = 150;
  ASSERT_EQ(0, setsockopt(b, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&timeout), sizeof timeout));
  DWORD read_back = 0;
  int length = sizeof read_back;
  ASSERT_EQ(0, getsockopt(b, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&read_back), &length));
  EXPECT_EQ(150u, read_back);
  auto start = Clock::now();
  EXPECT_EQ(SOCKET_ERROR, recv(b, buffer, sizeof buffer, 0));
  EXPECT_EQ(WSAETIMEDOUT, WSAGetLastError());
  // The bound lies 10 ms below the timeout to allow for timer rounding. There is no upper bound,
  // so a slow machine does not fail the test.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(140));

  // The 150 ms timeout is still set on b, but non-blocking mode takes precedence: recv fails at
  // once with a different error.
  u_long nonblocking = 1;
  ASSERT_EQ(0, ioctlsocket(b, FIONBIO, &nonblocking));
  EXPECT_EQ(SOCKET_ERROR, recv(b, buffer, sizeof buffer, 0));
  EXPECT_EQ(WSAEWOULDBLOCK, WSAGetLastError());

  // A datagram longer than the buffer fills it and fails with WSAEMSGSIZE.
  std::string big(100, 'x');
  ASSERT_EQ(100, sendto(a, big.data(), 100, 0, reinterpret_cast<SOCKADDR*>(&b_address), sizeof b_address));
  u_long waiting = 0;
  // Waits for the datagram for up to 100 rounds of 5 ms, about half a second. b is non-blocking by
  // now, so a recv made too early would report WSAEWOULDBLOCK and not the error under test.
  for (int i = 0; i < 100 && waiting == 0; ++i) {
    ioctlsocket(b, FIONREAD, &waiting);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(100u, waiting);
  EXPECT_EQ(SOCKET_ERROR, recv(b, buffer, sizeof buffer, 0));
  EXPECT_EQ(WSAEMSGSIZE, WSAGetLastError());
  // The last of the 16 bytes was written, so the start of the datagram is delivered although the
  // call fails.
  EXPECT_EQ('x', buffer[15]);

  // Numbers that are no socket of the library are refused, never used.
  EXPECT_EQ(SOCKET_ERROR, closesocket(static_cast<SOCKET>(0)));
  EXPECT_EQ(WSAENOTSOCK, WSAGetLastError());
  EXPECT_EQ(SOCKET_ERROR, recv(static_cast<SOCKET>(1), buffer, sizeof buffer, 0));
  EXPECT_EQ(WSAENOTSOCK, WSAGetLastError());
  // With no socket in any set there is nothing to wait for, and select must fail rather than act
  // as a sleep.
  fd_set none;
  FD_ZERO(&none);
  timeval zero{0, 0};
  EXPECT_EQ(SOCKET_ERROR, select(0, &none, nullptr, nullptr, &zero));
  EXPECT_EQ(WSAEINVAL, WSAGetLastError());
  // An unbound socket has no name.
  SOCKET fresh = Make(AF_INET, SOCK_DGRAM);
  SOCKADDR_IN name{};
  length = sizeof name;
  EXPECT_EQ(SOCKET_ERROR, getsockname(fresh, reinterpret_cast<SOCKADDR*>(&name), &length));
  EXPECT_EQ(WSAEINVAL, WSAGetLastError());
}

TEST_F(Winsock, TcpConnectSendShutdownAndRefusal) {
  // Made first, so it is the first entry of sockets_; the erase further down depends on that.
  SOCKET listener = Make(AF_INET, SOCK_STREAM);
  SOCKADDR_IN address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(listener, reinterpret_cast<SOCKADDR*>(&address), sizeof address));
  int length = sizeof address;
  // Replaces port 0 with the one the system chose. Both the client's connect and the later refused
  // connect use this address.
  ASSERT_EQ(0, getsockname(listener, reinterpret_cast<SOCKADDR*>(&address), &length));
  ASSERT_EQ(0, listen(listener, SOMAXCONN));

  SOCKET client = Make(AF_INET, SOCK_STREAM);
  ASSERT_EQ(0, connect(client, reinterpret_cast<SOCKADDR*>(&address), sizeof address));
  // One thread can play both ends, because the system completes the connection through the listen
  // backlog before accept is called.
  SOCKET server = accept(listener, nullptr, nullptr);
  ASSERT_NE(INVALID_SOCKET, server);
  sockets_.push_back(server);
  ASSERT_EQ(5, send(client, "@PJL\n", 5, 0));
  // Zero-filled, so the five received bytes are followed by a terminator and can be compared as a
  // string.
  char buffer[16] = {};
  ASSERT_EQ(5, recv(server, buffer, sizeof buffer, 0));
  EXPECT_STREQ("@PJL\n", buffer);
  ASSERT_EQ(0, shutdown(client, SD_SEND));
  EXPECT_EQ(0, recv(server, buffer, sizeof buffer, 0));  // the peer's orderly close
  EXPECT_EQ(SOCKET_ERROR, send(client, "x", 1, 0));
  EXPECT_EQ(WSAESHUTDOWN, WSAGetLastError());

  // Nobody listens on the port any more.
  closesocket(listener);
  // Removes the closed listener, so that TearDown does not close the same handle a second time.
  sockets_.erase(sockets_.begin());
  SOCKET refused = Make(AF_INET, SOCK_STREAM);
  EXPECT_EQ(SOCKET_ERROR, connect(refused, reinterpret_cast<SOCKADDR*>(&address), sizeof address));
  EXPECT_EQ(WSAECONNREFUSED, WSAGetLastError());
}

TEST_F(Winsock, Ipv6UsesTheWindowsFamilyNumber) {
  SOCKET a = Make(AF_INET6, SOCK_DGRAM);
  SOCKET b = Make(AF_INET6, SOCK_DGRAM);
  SOCKADDR_IN6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr.u.Byte[15] = 1;  // ::1
  ASSERT_EQ(0, bind(b, reinterpret_cast<SOCKADDR*>(&address), sizeof address));
  int length = sizeof address;
  ASSERT_EQ(0, getsockname(b, reinterpret_cast<SOCKADDR*>(&address), &length));
  // Windows numbers this family 23 and Linux 10, so the address that comes back must have been
  // translated into the Windows number.
  EXPECT_EQ(23, address.sin6_family);
  EXPECT_EQ(static_cast<int>(sizeof(SOCKADDR_IN6)), length);
  ASSERT_EQ(3, sendto(a, "six", 3, 0, reinterpret_cast<SOCKADDR*>(&address), sizeof address));
  char buffer[8];
  SOCKADDR_STORAGE from{};
  int from_length = sizeof from;
  ASSERT_EQ(3, recvfrom(b, buffer, sizeof buffer, 0, reinterpret_cast<SOCKADDR*>(&from), &from_length));
  EXPECT_EQ(AF_INET6, from.ss_family);
  // A record too short for its family is refused.
  EXPECT_EQ(SOCKET_ERROR, sendto(a, "x", 1, 0, reinterpret_cast<SOCKADDR*>(&address), 16));
  EXPECT_EQ(WSAEFAULT, WSAGetLastError());
}

TEST_F(Winsock, NameFunctionsSpeakWindowsNumbers) {
  struct {
    const char* text;
    int family;
    size_t length;
  } cases[] = {{"127.0.0.1", AF_INET, sizeof(SOCKADDR_IN)}, {"::1", AF_INET6, sizeof(SOCKADDR_IN6)}};
  // Takes each text to an address and back again. The hints leave the family at 0, so the text
  // alone decides it, and the record's length must match that family.
  for (auto& c : cases) {
    ADDRINFOA hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    hints.ai_socktype = SOCK_DGRAM;
    PADDRINFOA list = nullptr;
    ASSERT_EQ(0, getaddrinfo(c.text, "161", &hints, &list)) << c.text;
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(c.family, list->ai_family);
    EXPECT_EQ(c.family, list->ai_addr->sa_family);
    EXPECT_EQ(c.length, list->ai_addrlen);
    char host[NI_MAXHOST], service[NI_MAXSERV];
    ASSERT_EQ(0, getnameinfo(list->ai_addr, static_cast<socklen_t>(list->ai_addrlen), host, sizeof host, service,
                             sizeof service, NI_NUMERICHOST | NI_NUMERICSERV));
    EXPECT_STREQ(c.text, host);
    EXPECT_STREQ("161", service);
    // Three bytes cannot hold even "::1", which needs a fourth for its terminator.
    char tiny[3];
    EXPECT_EQ(WSAEFAULT, getnameinfo(list->ai_addr, static_cast<socklen_t>(list->ai_addrlen), tiny, sizeof tiny,
                                     nullptr, 0, NI_NUMERICHOST));
    freeaddrinfo(list);
  }
  ADDRINFOA hints{};
  // The numeric flag rules out a resolver lookup, so the result does not depend on the network.
  // The failure shows both as the return value and as the last error, and the list pointer stays
  // null.
  hints.ai_flags = AI_NUMERICHOST;
  PADDRINFOA list = nullptr;
  EXPECT_EQ(EAI_NONAME, getaddrinfo("not-numeric", nullptr, &hints, &list));
  EXPECT_EQ(WSAHOST_NOT_FOUND, WSAGetLastError());
  EXPECT_EQ(nullptr, list);
  // With neither a host nor a service there is nothing to look up.
  EXPECT_EQ(EAI_NONAME, getaddrinfo(nullptr, nullptr, nullptr, &list));

  // The wide forms make the same round trip in UTF-16. No scope is given, so the link-local
  // address must come back without a scope suffix.
  PADDRINFOW wide = nullptr;
  ADDRINFOW wide_hints{};
  wide_hints.ai_flags = AI_NUMERICHOST;
  wide_hints.ai_family = AF_INET6;
  ASSERT_EQ(0, GetAddrInfoW(u"fe80::1", nullptr, &wide_hints, &wide));
  WCHAR host[NI_MAXHOST];
  ASSERT_EQ(0, GetNameInfoW(wide->ai_addr, static_cast<socklen_t>(wide->ai_addrlen), host, NI_MAXHOST, nullptr, 0,
                            NI_NUMERICHOST));
  EXPECT_EQ(std::u16string(u"fe80::1"), std::u16string(host));
  FreeAddrInfoW(wide);

  hostent* entry = gethostbyname("127.0.0.1");
  ASSERT_NE(nullptr, entry);
  EXPECT_EQ(AF_INET, entry->h_addrtype);
  EXPECT_EQ(4, entry->h_length);
  EXPECT_EQ(0, std::memcmp(entry->h_addr, "\x7f\0\0\x01", 4));
  // Text after a complete address makes the whole string invalid; the leading part is not accepted
  // alone.
  EXPECT_EQ(INADDR_NONE, inet_addr("1.2.3.4x"));
  EXPECT_EQ(INADDR_NONE, inet_addr(""));
  char name[256];
  EXPECT_EQ(0, gethostname(name, sizeof name));
  // One byte has room only for the terminator, so a non-empty name cannot fit.
  EXPECT_EQ(SOCKET_ERROR, gethostname(name, 1));
  EXPECT_EQ(WSAEFAULT, WSAGetLastError());
}

// ---- IP Helper -----------------------------------------------------------------------------------

std::set<std::string> host_interfaces() {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", ec))
    if (entry.is_directory(ec)) names.insert(entry.path().filename().string());
  return names;
}

TEST_F(Winsock, AdaptersInfoListsTheHostsAdaptersButTheLoopback) {
  ULONG size = 0;
  // A null buffer asks only for the size needed, which comes back through the second argument
  // along with ERROR_BUFFER_OVERFLOW.
  ULONG rc = GetAdaptersInfo(nullptr, &size);
  std::set<std::string> host = host_interfaces();
  if (host.size() <= 1) {  // only "lo"
    EXPECT_EQ(static_cast<ULONG>(ERROR_NO_DATA), rc);
    return;
  }
  ASSERT_EQ(static_cast<ULONG>(ERROR_BUFFER_OVERFLOW), rc);
  ASSERT_GE(size, sizeof(IP_ADAPTER_INFO));
  // One byte less than required must still be refused. The call gets its own size variable, so
  // that size keeps the full amount for the real call.
  std::vector<unsigned char> small(size - 1);
  ULONG small_size = static_cast<ULONG>(small.size());
  EXPECT_EQ(static_cast<ULONG>(ERROR_BUFFER_OVERFLOW),
            GetAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(small.data()), &small_size));
  std::vector<unsigned char> buffer(size);
  ASSERT_EQ(static_cast<ULONG>(ERROR_SUCCESS), GetAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data()), &size));
  std::set<std::string> listed;
  for (auto* a = reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data()); a != nullptr; a = a->Next) {
    listed.insert(a->AdapterName);
    EXPECT_NE(static_cast<UINT>(MIB_IF_TYPE_LOOPBACK), a->Type);
    EXPECT_NE(0u, a->Index);
    EXPECT_NE(0u, std::strlen(a->IpAddressList.IpAddress.String));
  }
  host.erase("lo");
  // Set equality works both ways: no host interface is missing, and none is listed that the host
  // lacks.
  EXPECT_EQ(host, listed);
  EXPECT_EQ(static_cast<ULONG>(ERROR_INVALID_PARAMETER), GetAdaptersInfo(nullptr, nullptr));
}

// The computer's own name answers its adapters' addresses, not what the
// host's resolver says of it; the loopback only when it has no adapter.
TEST_F(Winsock, TheOwnNameAnswersTheAdaptersAddresses) {
  char name[256] = {};
  ASSERT_EQ(0, gethostname(name, sizeof name));
  std::set<std::string> adapters;
  ULONG size = 0;
  // With no adapter the size query does not report an overflow. The block is then skipped, the set
  // stays empty, and the loopback is expected instead.
  if (GetAdaptersInfo(nullptr, &size) == static_cast<ULONG>(ERROR_BUFFER_OVERFLOW)) {
    std::vector<unsigned char> buffer(size);
    ASSERT_EQ(static_cast<ULONG>(ERROR_SUCCESS),
              GetAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data()), &size));
    for (auto* a = reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data()); a != nullptr; a = a->Next)
      for (auto* ip = &a->IpAddressList; ip != nullptr; ip = ip->Next)
        if (std::strcmp(ip->IpAddress.String, "0.0.0.0") != 0) adapters.insert(ip->IpAddress.String);
  }
  if (adapters.empty()) adapters.insert("127.0.0.1");
  hostent* entry = gethostbyname(name);
  ASSERT_NE(nullptr, entry);
  EXPECT_EQ(AF_INET, entry->h_addrtype);
  std::set<std::string> answered;
  for (char** a = entry->h_addr_list; *a != nullptr; ++a) {
    in_addr address;
    // Copied because the list holds plain char pointers, which promise no alignment for an
    // in_addr.
    std::memcpy(&address, *a, 4);
    // inet_ntoa returns a buffer that its next call reuses; inserting into the set copies the text
    // first.
    answered.insert(inet_ntoa(address));
  }
  // Compared as sets, so the order of the answers and any repeats do not matter.
  EXPECT_EQ(adapters, answered);
}

TEST_F(Winsock, AdapterAddressesCarryTheLoopbackAndTheirFamilies) {
  // Runs once without a family filter and once for each family. Every pass asks for its own size,
  // since the filter changes how much is returned.
  for (ULONG family : {static_cast<ULONG>(AF_UNSPEC), static_cast<ULONG>(AF_INET), static_cast<ULONG>(AF_INET6)}) {
    ULONG size = 0;
    ULONG rc = GetAdaptersAddresses(family, GAA_FLAG_INCLUDE_PREFIX, nullptr, nullptr, &size);
    if (family == AF_INET6 && rc == static_cast<ULONG>(ERROR_NO_DATA)) continue;  // a host without IPv6
    ASSERT_EQ(static_cast<ULONG>(ERROR_BUFFER_OVERFLOW), rc);
    std::vector<unsigned char> buffer(size);
    auto* list = reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data());
    ASSERT_EQ(static_cast<ULONG>(ERROR_SUCCESS), GetAdaptersAddresses(family, GAA_FLAG_INCLUDE_PREFIX, nullptr, list, &size));
    bool loopback_seen = false;
    for (auto* a = list; a != nullptr; a = a->Next) {
      EXPECT_EQ(sizeof(IP_ADAPTER_ADDRESSES), a->Length);
      for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
        if (family != AF_UNSPEC) {
          EXPECT_EQ(family, u->Address.lpSockaddr->sa_family);
        }
        if (a->IfType == IF_TYPE_SOFTWARE_LOOPBACK && u->Address.lpSockaddr->sa_family == AF_INET) {
          const auto* in = reinterpret_cast<const SOCKADDR_IN*>(u->Address.lpSockaddr);
          EXPECT_STREQ("127.0.0.1", inet_ntoa(in->sin_addr));
          EXPECT_EQ(8, u->OnLinkPrefixLength);
          loopback_seen = true;
        }
      }
      // A filtered list may hold only adapters that have an address of that family. Without a
      // filter, an adapter with no address at all is acceptable.
      if (family != AF_UNSPEC) {
        EXPECT_NE(nullptr, a->FirstUnicastAddress) << a->AdapterName;
      }
    }
    // The loopback check above looks for the IPv4 address, which an IPv6-only list cannot contain.
    if (family != AF_INET6) {
      EXPECT_TRUE(loopback_seen);
    }
  }
  ULONG size = 0;
  // AF_IPX is a real family number but not one this function serves, so the call fails on its
  // argument before any size is reported as needed.
  EXPECT_EQ(static_cast<ULONG>(ERROR_INVALID_PARAMETER), GetAdaptersAddresses(AF_IPX, 0, nullptr, nullptr, &size));
}

}  // namespace
