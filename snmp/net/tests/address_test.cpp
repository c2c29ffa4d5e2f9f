// The socket library binding, network addresses, the address service and the
// datagram socket, over the Winsock stand-in loaded by name.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "CPmcAddressService.h"
#include "CPmcAutoPtr.h"
#include "DataGramSocket.h"
#include "fresh_machine.h"

namespace {

using EProtocol = IPmcNetworkAddress::EProtocol;
constexpr EProtocol kIPv4 = IPmcNetworkAddress::PROTOCOL_UDP_IPV4;
constexpr EProtocol kIpx = IPmcNetworkAddress::PROTOCOL_IPX;
constexpr EProtocol kIPv6 = IPmcNetworkAddress::PROTOCOL_UDP_IPV6;

class NetTest : public qvtest::FreshMachine {};

// A null string becomes visible text, so a missing result fails the comparison instead of crashing
// the test.
std::string text_of(IPmcString* s) { return s != nullptr ? s->c_str() : "<null>"; }

TEST_F(NetTest, BindingLoadsWs2WithTheNameFunctions) {
  ASSERT_EQ(PMC_S_OK, pmc_socket_api_load());
  EXPECT_TRUE(pmc_socket_api_loaded());
  EXPECT_TRUE(pmc_socket_api_has_addrinfo());
  ASSERT_EQ(PMC_S_OK, pmc_socket_startup_2_2());
  // Winsock counts its startups, so each successful one needs its own cleanup.
  pmc_socket_cleanup();
}

// Moves the binding from the full library to the older one, tries a library that must be refused,
// and then goes back. The order matters: each step is checked against the binding the step before
// it left.
TEST_F(NetTest, BindingWithoutNameFunctionsOrWithoutMandatoryOnes) {
  ASSERT_EQ(PMC_S_OK, pmc_socket_api_load());
  HMODULE ws2 = pmc_load_library(u"ws2_32.dll");
  HMODULE ws1 = pmc_load_library(u"wsock32.dll");
  HMODULE other = pmc_load_library(u"iphlpapi.dll");
  ASSERT_NE(nullptr, ws1);
  ASSERT_NE(nullptr, other);
  // The older library has no getaddrinfo/getnameinfo: bound, without them.
  EXPECT_EQ(PMC_S_OK, NPmcSocketAPI::set_api(ws1));
  EXPECT_FALSE(pmc_socket_api_has_addrinfo());
  EXPECT_EQ(nullptr, NPmcSocketAPI::api().fn_getnameinfo);
  // A library without the mandatory functions is refused and changes nothing.
  EXPECT_EQ(PMC_E_FAIL, NPmcSocketAPI::set_api(other));
  // The table still holds the older library's functions here, which shows that the refused library
  // did not clear it.
  EXPECT_NE(nullptr, NPmcSocketAPI::api().fn_socket);
  // Binds the full library again before the handle of the older one is freed, so the table does
  // not keep pointing into a library being let go.
  EXPECT_EQ(PMC_S_OK, NPmcSocketAPI::set_api(ws2));
  EXPECT_TRUE(pmc_socket_api_has_addrinfo());
  pmc_free_library(other);
  pmc_free_library(ws1);
  pmc_free_library(ws2);
}

// One input text with the expected answers of classify and normal_form. Both service tests walk a
// table of these.
struct ClassifyCase {
  const char* text;
  long code;
  EProtocol kind;
  const char* normal;  // null: normal_form fails with `normal_code`
  long normal_code;
};

// Parts with leading zeros are read as decimal: "010" becomes 10, not the octal 8. Exactly four
// parts up to 255 are needed, so "1.2.3" and a part of 256 fail, as does trailing text. IPX text
// passes through unchanged, while IPv6 text is refused by this service.
TEST_F(NetTest, ServiceV4ReadsDottedDecimalAndIpxOnly) {
  const ClassifyCase cases[] = {
      {"192.168.001.010", PMC_S_OK, kIPv4, "192.168.1.10", 0},
      {"0.0.0.0", PMC_S_OK, kIPv4, "0.0.0.0", 0},
      {"192.168.1.256", PMC_E_NOVARBIND, IPmcNetworkAddress::PROTOCOL_NONE, nullptr, PMC_E_NOVARBIND},
      {"1.2.3.4x", PMC_E_NOVARBIND, IPmcNetworkAddress::PROTOCOL_NONE, nullptr, PMC_E_NOVARBIND},
      {"1.2.3", PMC_E_NOVARBIND, IPmcNetworkAddress::PROTOCOL_NONE, nullptr, PMC_E_NOVARBIND},
      {"0000000A:00AABBCCDDEE", PMC_S_OK, kIpx, "0000000A:00AABBCCDDEE", 0},
      {"fe80::1", PMC_E_NOVARBIND, IPmcNetworkAddress::PROTOCOL_NONE, nullptr, PMC_E_NOVARBIND},
  };
  CPmcAddressServiceV4 service;
  for (const ClassifyCase& c : cases) {
    // No row of this table expects kIPv6, so a classify that leaves its output untouched fails the
    // comparison, on the refused texts too.
    EProtocol kind = kIPv6;
    EXPECT_EQ(c.code, service.classify(c.text, &kind)) << c.text;
    EXPECT_EQ(c.kind, kind) << c.text;
    IPmcString* normal = nullptr;
    long code = service.normal_form(c.text, &normal);
    if (c.normal != nullptr) {
      ASSERT_EQ(PMC_S_OK, code) << c.text;
      EXPECT_EQ(c.normal, text_of(normal));
      // The caller owns the string that normal_form hands out and has to release it on success; on
      // failure the pointer stays null and there is nothing to release.
      normal->release();
    } else {
      EXPECT_EQ(c.normal_code, code) << c.text;
      EXPECT_EQ(nullptr, normal);
    }
  }
}

// Unlike the V4 service, this one recognises IPX text but has no normal form for it, so that row
// succeeds in classify and fails in normal_form. A host name fails as well, because only numeric
// text is accepted and no name is looked up.
TEST_F(NetTest, ServiceV6UsesTheNumericNameFunctions) {
  const ClassifyCase cases[] = {
      {"192.168.1.10", PMC_S_OK, kIPv4, "192.168.1.10", 0},
      {"FE80:0:0:0:0:0:0:1", PMC_S_OK, kIPv6, "fe80::1", 0},
      {"::1", PMC_S_OK, kIPv6, "::1", 0},
      {"0000000A:00AABBCCDDEE", PMC_S_OK, kIpx, nullptr, PMC_E_FAIL},
      {"printer.example", PMC_E_FAIL, IPmcNetworkAddress::PROTOCOL_NONE, nullptr, PMC_E_FAIL},
      {"", PMC_E_FAIL, IPmcNetworkAddress::PROTOCOL_NONE, nullptr, PMC_E_FAIL},
  };
  CPmcAddressServiceV6 service;
  for (const ClassifyCase& c : cases) {
    EProtocol kind = kIPv6;
    EXPECT_EQ(c.code, service.classify(c.text, &kind)) << c.text;
    EXPECT_EQ(c.kind, kind) << c.text;
    IPmcString* normal = nullptr;
    long code = service.normal_form(c.text, &normal);
    if (c.normal != nullptr) {
      ASSERT_EQ(PMC_S_OK, code) << c.text;
      EXPECT_EQ(c.normal, text_of(normal));
      normal->release();
    } else {
      EXPECT_EQ(c.normal_code, code) << c.text;
    }
  }
  // Starts false so that the first comparison has to set it; the second then has to set it back
  // from true.
  bool same = false;
  EXPECT_EQ(PMC_S_OK, service.same_address("FE80::0:1", "fe80::1", &same));
  EXPECT_TRUE(same);
  EXPECT_EQ(PMC_S_OK, service.same_address("127.0.0.1", "127.0.0.2", &same));
  EXPECT_FALSE(same);
}

// Only the hexadecimal letters change case: in "XYZ-ABCDEFG" the X, Y, Z and G stay as they are.
// An address without a kind takes it from its first text, and a later text of another kind is
// refused.
TEST_F(NetTest, AddressLowerCasesOnlyAToFAndKeepsItsKind) {
  CPmcAutoPtr<IPmcNetworkAddress> ipx(pmc_create_network_address(nullptr));
  ASSERT_EQ(PMC_S_OK, ipx->set_text("0000000A:00AABBCCDDEE"));
  EXPECT_EQ(kIpx, ipx->kind());
  EXPECT_STREQ("0000000a:00aabbccddee", ipx->text_data());

  CPmcAutoPtr<IPmcNetworkAddress> named(pmc_create_network_address(nullptr));
  // With the kind given explicitly, the text is stored even though it does not read as an IPv4
  // address.
  ASSERT_EQ(PMC_S_OK, named->set("XYZ-ABCDEFG", kIPv4, 0));
  EXPECT_STREQ("XYZ-abcdefG", named->text_data());

  CPmcAutoPtr<IPmcNetworkAddress> v4(pmc_create_network_address_from_text("192.168.1.10", 161, nullptr));
  ASSERT_TRUE(v4);
  EXPECT_EQ(kIPv4, v4->kind());
  EXPECT_EQ(PMC_E_INVALIDARG, v4->set_text("fe80::1"));  // another kind: refused, unchanged
  EXPECT_STREQ("192.168.1.10", v4->text_data());
  EXPECT_EQ(PMC_E_INVALIDARG, v4->set_text(nullptr));
  EXPECT_TRUE(v4->is_valid());

  // Preset to success, so the check below proves that a failed creation reports its code as well
  // as returning null.
  long code = PMC_S_OK;
  EXPECT_EQ(nullptr, pmc_create_network_address_from_text("not an address", 161, &code));
  EXPECT_NE(PMC_S_OK, code);
}

// The comparison is not symmetric. A port of 0 in the argument matches any port, but a port of 0
// in the object itself does not match 161. Different spellings of one IPv6 address are equal,
// while the same text and port under another kind are not.
TEST_F(NetTest, EqualsIgnoresOnlyTheOthersMissingPort) {
  CPmcAutoPtr<IPmcNetworkAddress> with_port(pmc_create_network_address_with_kind("fe80::1", kIPv6, 161, nullptr));
  CPmcAutoPtr<IPmcNetworkAddress> without(pmc_create_network_address_with_kind("FE80:0::1", kIPv6, 0, nullptr));
  CPmcAutoPtr<IPmcNetworkAddress> other_kind(pmc_create_network_address_with_kind("fe80::1", kIPv4, 161, nullptr));
  EXPECT_TRUE(with_port->equals(without.get()));
  EXPECT_FALSE(without->equals(with_port.get()));
  EXPECT_FALSE(with_port->equals(other_kind.get()));
  EXPECT_FALSE(with_port->equals(nullptr));

  IPmcNetworkAddress* copy = nullptr;
  ASSERT_EQ(PMC_S_OK, without->clone(&copy));
  CPmcAutoPtr<IPmcNetworkAddress> owned(copy);
  // Normalising the copy shortens "fe80:0::1" to "fe80::1" while the source keeps its text, which
  // shows that the two do not share it.
  EXPECT_EQ(PMC_S_OK, copy->normalise());
  EXPECT_STREQ("fe80::1", copy->text_data());
  EXPECT_STREQ("fe80:0::1", without->text_data());
  EXPECT_EQ(PMC_E_INVALIDARG, without->clone(nullptr));
}

// ---- transport availability from the adapter lists --------------------------------------------

IP_ADAPTER_INFO g_info[2];
// Any value other than ERROR_SUCCESS makes fake_adapters_info fail with that value before it looks
// at the buffer.
ULONG g_info_answer = ERROR_SUCCESS;

// Follows the two-call pattern of GetAdaptersInfo: a null or small buffer receives the needed size
// and ERROR_BUFFER_OVERFLOW, and the caller is expected to call again with enough room.
ULONG WINAPI fake_adapters_info(PIP_ADAPTER_INFO list, PULONG size) {
  if (g_info_answer != ERROR_SUCCESS) return g_info_answer;
  if (list == nullptr || *size < sizeof g_info) {
    *size = sizeof g_info;
    return ERROR_BUFFER_OVERFLOW;
  }
  std::memcpy(list, g_info, sizeof g_info);
  // The links are set after the copy because they must point into the caller's buffer, not into
  // g_info.
  list[0].Next = &list[1];
  list[1].Next = nullptr;
  return ERROR_SUCCESS;
}

// The address is copied without a length check into a 16-byte field, which holds the longest
// dotted IPv4 text with its terminating zero.
void set_info(int i, UINT type, const char* address) {
  std::memset(&g_info[i], 0, sizeof g_info[i]);
  g_info[i].Type = type;
  std::strcpy(g_info[i].IpAddressList.IpAddress.String, address);
}

TEST_F(NetTest, Ipv4TransportNeedsAnAddressedAdapterOtherThanLoopback) {
  struct Case {
    UINT type0;
    const char* address0;
    UINT type1;
    const char* address1;
    ULONG answer;
    bool available, decided;
  } cases[] = {
      {MIB_IF_TYPE_LOOPBACK, "127.0.0.1", MIB_IF_TYPE_ETHERNET, "0.0.0.0", ERROR_SUCCESS, false, true},
      {MIB_IF_TYPE_LOOPBACK, "127.0.0.1", MIB_IF_TYPE_ETHERNET, "192.0.2.7", ERROR_SUCCESS, true, true},
      {MIB_IF_TYPE_ETHERNET, "0.0.0.0", MIB_IF_TYPE_PPP, "10.1.1.1", ERROR_SUCCESS, true, true},
      {MIB_IF_TYPE_ETHERNET, "192.0.2.7", MIB_IF_TYPE_ETHERNET, "", ERROR_NO_DATA, false, true},
      {MIB_IF_TYPE_ETHERNET, "192.0.2.7", MIB_IF_TYPE_ETHERNET, "", ERROR_NOT_SUPPORTED, false, false},
  };
  for (const Case& c : cases) {
    set_info(0, c.type0, c.address0);
    set_info(1, c.type1, c.address1);
    g_info_answer = c.answer;
    // Both outputs start as the opposite of what is expected, so one that is not written fails its
    // check.
    bool available = !c.available, decided = !c.decided;
    EXPECT_EQ(PMC_S_OK, pmc_ipv4_adapters_available(fake_adapters_info, &available, &decided));
    EXPECT_EQ(c.available, available) << c.address0 << " " << c.address1;
    EXPECT_EQ(c.decided, decided) << c.address0 << " " << c.address1;
  }
  bool available = true, decided = true;
  // Without a function to ask, the call still succeeds but reports that nothing was decided.
  EXPECT_EQ(PMC_S_OK, pmc_ipv4_adapters_available(nullptr, &available, &decided));
  EXPECT_FALSE(decided);
}

// Keeps an adapter, its one unicast entry and the socket address in a single block, so the buffer
// size is simply the count times the block size. The adapter must stay the first member, because
// the fake treats the start of the caller's list as a FakeAdapter.
struct FakeAdapter {
  IP_ADAPTER_ADDRESSES adapter;
  IP_ADAPTER_UNICAST_ADDRESS unicast;
  SOCKADDR_IN6 address;
};
std::vector<FakeAdapter> g_adapters;
ULONG g_flags_seen = 0;

// An empty g_adapters answers ERROR_NO_DATA before the buffer is considered. Otherwise a null or
// small buffer gets the needed size, as in the IPv4 fake, and a family other than AF_INET6 is an
// error.
ULONG WINAPI fake_adapter_addresses(ULONG family, ULONG flags, PVOID, PIP_ADAPTER_ADDRESSES list, PULONG size) {
  g_flags_seen = flags;
  if (family != AF_INET6) return ERROR_INVALID_PARAMETER;
  ULONG needed = static_cast<ULONG>(g_adapters.size() * sizeof(FakeAdapter));
  if (needed == 0) return ERROR_NO_DATA;
  if (list == nullptr || *size < needed) {
    *size = needed;
    return ERROR_BUFFER_OVERFLOW;
  }
  auto* out = reinterpret_cast<FakeAdapter*>(list);
  for (size_t i = 0; i < g_adapters.size(); ++i) {
    out[i] = g_adapters[i];
    // All pointers are rebuilt inside the caller's buffer. With two adapters the first links to
    // the second and the second ends the list with null.
    out[i].adapter.Next = i + 1 < g_adapters.size() ? &out[i + 1].adapter : nullptr;
    out[i].adapter.FirstUnicastAddress = &out[i].unicast;
    out[i].unicast.Address.lpSockaddr = reinterpret_cast<LPSOCKADDR>(&out[i].address);
    out[i].unicast.Address.iSockaddrLength = sizeof(SOCKADDR_IN6);
  }
  return ERROR_SUCCESS;
}

// Only the last address byte is set and the rest stays zero, so 0 gives the unspecified address
// "::" and 7 gives "::7".
FakeAdapter adapter6(ULONG type, BYTE last_byte) {
  FakeAdapter a{};
  a.adapter.IfType = type;
  a.address.sin6_family = AF_INET6;
  a.address.sin6_addr.u.Byte[15] = last_byte;
  return a;
}

// The first three adapters each fail for one reason: loopback type, tunnel type, and an Ethernet
// adapter whose address is all zero. Adding a wireless adapter with "::7" is enough to turn the
// answer to true.
TEST_F(NetTest, Ipv6TransportNeedsANonZeroAddressOnARealAdapter) {
  bool available = true;
  g_adapters = {adapter6(IF_TYPE_SOFTWARE_LOOPBACK, 1), adapter6(IF_TYPE_TUNNEL, 1), adapter6(IF_TYPE_ETHERNET_CSMACD, 0)};
  EXPECT_EQ(PMC_S_OK, pmc_ipv6_adapters_available(fake_adapter_addresses, &available));
  EXPECT_FALSE(available);
  EXPECT_EQ(30u, g_flags_seen);
  g_adapters.push_back(adapter6(IF_TYPE_IEEE80211, 7));
  EXPECT_EQ(PMC_S_OK, pmc_ipv6_adapters_available(fake_adapter_addresses, &available));
  EXPECT_TRUE(available);
  // The answer is still true from the step before, so the empty list must actively set it to
  // false, and it does so without an error code.
  g_adapters.clear();
  EXPECT_EQ(PMC_S_OK, pmc_ipv6_adapters_available(fake_adapter_addresses, &available));
  EXPECT_FALSE(available);
}

// A kind without socket support is an ordinary "no" with a success code; only a missing output
// pointer is an error.
TEST_F(NetTest, TransportOfAKindWithoutSocketsIsUnavailable) {
  bool available = true;
  EXPECT_EQ(PMC_S_OK, pmc_address_transport_available(kIpx, &available));
  EXPECT_FALSE(available);
  EXPECT_EQ(PMC_E_INVALIDARG, pmc_address_transport_available(kIPv4, nullptr));
}

// ---- the datagram socket ---------------------------------------------------------------------

TEST_F(NetTest, Ipv6TextToBytes) {
  unsigned char b[16];
  ASSERT_EQ(PMC_S_OK, pmc_ipv6_text_to_bytes("ff02::1", b));
  const unsigned char all_nodes[16] = {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(0, std::memcmp(all_nodes, b, 16));
  ASSERT_EQ(PMC_S_OK, pmc_ipv6_text_to_bytes("::1", b));
  EXPECT_EQ(1, b[15]);
  // Eight full groups need no "::". The last one, abcd, fills bytes 14 and 15 with the high byte
  // first, hence 0xab at 14.
  ASSERT_EQ(PMC_S_OK, pmc_ipv6_text_to_bytes("1:2:3:4:5:6:7:abcd", b));
  EXPECT_EQ(0xab, b[14]);
  // Three groups without "::" leave the address incomplete, and 10000 in the next text does not
  // fit in a 16-bit group.
  EXPECT_EQ(PMC_E_INVALIDARG, pmc_ipv6_text_to_bytes("1:2:3", b));
  EXPECT_EQ(PMC_E_INVALIDARG, pmc_ipv6_text_to_bytes("1:2:3:4:5:6:7:10000", b));
  EXPECT_EQ(PMC_E_INVALIDARG, pmc_ipv6_text_to_bytes(nullptr, b));
}

TEST_F(NetTest, SocketsAreCreatedBoundAndStarted) {
  DataGramSocket* socket = nullptr;
  ASSERT_EQ(PMC_S_OK, pmc_create_datagram_socket(kIPv4, &socket));
  CPmcAutoPtr<DataGramSocket> owned(socket);
  EXPECT_STREQ("0.0.0.0", socket->local_address()->text_data());
  // No port was asked for, so the system picks one; a nonzero value here shows that the socket is
  // bound and that its real port was read back.
  EXPECT_NE(0, socket->local_address()->port());
  EXPECT_EQ(kIPv4, socket->local_address()->kind());

  DataGramSocket* v6 = nullptr;
  ASSERT_EQ(PMC_S_OK, pmc_create_datagram_socket(kIPv6, &v6));
  CPmcAutoPtr<DataGramSocket> owned6(v6);
  EXPECT_EQ(kIPv6, v6->local_address()->kind());
  EXPECT_EQ(PMC_S_OK, v6->set_broadcast(true));  // nothing to do for IPv6

  // A non-null marker that is never dereferenced, so the null check after the failed call proves
  // that the output was cleared.
  DataGramSocket* none = reinterpret_cast<DataGramSocket*>(1);
  EXPECT_EQ(PMC_E_INVALIDARG, pmc_create_datagram_socket(static_cast<EProtocol>(3), &none));
  EXPECT_EQ(nullptr, none);
  EXPECT_EQ(PMS_E_SOCKET, pmc_create_datagram_socket(kIpx, &none));  // the host has no IPX
  EXPECT_EQ(PMC_E_INVALIDARG, pmc_create_datagram_socket(kIPv4, nullptr));

  // A port that is taken cannot be bound again.
  DataGramSocket* clash = nullptr;
  // The first socket must still be open at this point, since it is what holds the port.
  EXPECT_EQ(PMS_E_BIND, pmc_create_datagram_socket(kIPv4, socket->local_address()->port(), &clash));
  EXPECT_EQ(nullptr, clash);
}

TEST_F(NetTest, DatagramsTravelOverLoopbackBothFamilies) {
  struct Case {
    EProtocol kind;
    const char* loopback;
  } cases[] = {{kIPv4, "127.0.0.1"}, {kIPv6, "::1"}};
  for (const Case& c : cases) {
    DataGramSocket *a = nullptr, *b = nullptr;
    ASSERT_EQ(PMC_S_OK, pmc_create_datagram_socket(c.kind, &a));
    ASSERT_EQ(PMC_S_OK, pmc_create_datagram_socket(c.kind, &b));
    CPmcAutoPtr<DataGramSocket> own_a(a), own_b(b);
    // The socket is bound to the wildcard address, which is no destination, so the loopback text
    // is combined with the port that b was given.
    CPmcAutoPtr<IPmcNetworkAddress> to(pmc_create_network_address_with_kind(c.loopback, c.kind, b->local_address()->port(), nullptr));
    const unsigned char message[] = "datagram";
    // sizeof includes the terminating zero, so nine bytes travel and nine must arrive.
    ASSERT_EQ(PMC_S_OK, a->send(message, sizeof message, to.get()));
    unsigned char buffer[64];
    unsigned received = 0;
    IPmcNetworkAddress* source = nullptr;
    ASSERT_EQ(PMC_S_OK, b->receive(buffer, sizeof buffer, 1000, &received, &source));
    // A successful receive hands the sender's address to the caller, who owns it from here on.
    CPmcAutoPtr<IPmcNetworkAddress> from(source);
    EXPECT_EQ(sizeof message, received);
    EXPECT_EQ(0, std::memcmp(message, buffer, sizeof message));
    EXPECT_STREQ(c.loopback, source->text_data());
    EXPECT_EQ(a->local_address()->port(), source->port());
    EXPECT_EQ(c.kind, source->kind());
  }
}

// A timeout of 0 polls once and returns, while 150 ms must really be waited; the limit of 140
// allows for a timer that ends slightly early. No source address is handed out on a timeout.
TEST_F(NetTest, ReceiveTimesOutAndRefusesOversizedDatagrams) {
  DataGramSocket *a = nullptr, *b = nullptr;
  ASSERT_EQ(PMC_S_OK, pmc_create_datagram_socket(kIPv4, &a));
  ASSERT_EQ(PMC_S_OK, pmc_create_datagram_socket(kIPv4, &b));
  CPmcAutoPtr<DataGramSocket> own_a(a), own_b(b);
  unsigned char buffer[2048];
  unsigned received = 0;
  IPmcNetworkAddress* source = nullptr;
  EXPECT_EQ(PMS_E_TIMEOUT, b->receive(buffer, sizeof buffer, 0, &received, &source));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PMS_E_TIMEOUT, b->receive(buffer, sizeof buffer, 150, &received, &source));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(140));
  EXPECT_EQ(nullptr, source);
  EXPECT_EQ(PMC_E_INVALIDARG, b->receive(buffer, sizeof buffer, 0, nullptr, &source));

  CPmcAutoPtr<IPmcNetworkAddress> to(pmc_create_network_address_with_kind("127.0.0.1", kIPv4, b->local_address()->port(), nullptr));
  // 3000 bytes exceed the 2048-byte buffer. The receive must fail as a whole instead of delivering
  // the part that fits, and again gives no source.
  std::vector<unsigned char> big(3000, 0x5a);
  ASSERT_EQ(PMC_S_OK, a->send(big.data(), static_cast<unsigned>(big.size()), to.get()));
  EXPECT_EQ(PMS_E_RECEIVE, b->receive(buffer, sizeof buffer, 1000, &received, &source));
  EXPECT_EQ(nullptr, source);
}

TEST_F(NetTest, DestinationTextsMustReadAsAddresses) {
  DataGramSocket* a = nullptr;
  ASSERT_EQ(PMC_S_OK, pmc_create_datagram_socket(kIPv4, &a));
  CPmcAutoPtr<DataGramSocket> owned(a);
  const unsigned char byte = 0;
  CPmcAutoPtr<IPmcNetworkAddress> bad(pmc_create_network_address_with_kind("1.2.3.4x", kIPv4, 161, nullptr));
  EXPECT_EQ(PMC_E_INVALIDARG, a->send(&byte, 1, bad.get()));
  // The limited broadcast address converts (nothing is sent here).
  CPmcAutoPtr<IPmcNetworkAddress> all(pmc_create_network_address_with_kind("255.255.255.255", kIPv4, 161, nullptr));
  CPmcAutoPtr<IPmcNetworkAddress> loop(pmc_create_network_address_with_kind("127.0.0.1", kIPv4, 161, nullptr));
  CPmcAutoPtr<IPmcNetworkAddress> loop_other_port(pmc_create_network_address_with_kind("127.0.0.1", kIPv4, 162, nullptr));
  EXPECT_TRUE(a->same_endpoint(all.get(), all.get()));
  // Text that cannot be converted matches nothing, not even the very same object.
  EXPECT_FALSE(a->same_endpoint(bad.get(), bad.get()));
  // Equal hosts are not enough: ports 161 and 162 make different endpoints.
  EXPECT_FALSE(a->same_endpoint(loop.get(), loop_other_port.get()));
  EXPECT_EQ(PMC_E_INVALIDARG, a->send(nullptr, 1, loop.get()));
  // Groups that do not read as addresses are refused before any option is set.
  EXPECT_EQ(PMC_E_FAIL, a->join_multicast("239.1.2.300"));
  DataGramSocket* v6 = nullptr;
  ASSERT_EQ(PMC_S_OK, pmc_create_datagram_socket(kIPv6, &v6));
  CPmcAutoPtr<DataGramSocket> owned6(v6);
  // A second "::" would leave the number of zero groups in each gap open, so the text is refused.
  // The IPv6 socket answers PMC_E_INVALIDARG here, where the IPv4 one answers PMC_E_FAIL.
  EXPECT_EQ(PMC_E_INVALIDARG, v6->join_multicast("ff02::1::2"));
}

}  // namespace
