// The IPv6 zone the updater gives a link-local printer, on a link of network
// namespaces (root only; the test thread moves into a network of its own,
// so the test runs in a program of its own).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "SimulatorLink.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "qvupd/Printers.h"

namespace {

class ZoneTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    std::string why;
    if (!qvsimtest::SimulatorLink::Open(&why)) GTEST_SKIP() << why;
    FreshMachine::SetUp();
  }
};

// The printer at fe80::1 is on the link's bridge. The loopback comes first
// in the computer's adapters and also has IPv6: a zone taken from the first
// adapter would name it, and the printer would not be reached.
TEST_F(ZoneTest, ALinkLocalPrinterGetsTheZoneOfTheInterfaceItIsOn) {
  const int listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in6 any{};
  any.sin6_family = AF_INET6;
  any.sin6_addr = in6addr_any;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof any;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&any), &length), 0);
  const uint16_t port = ntohs(any.sin6_port);
  const unsigned bridge = ::if_nametoindex("qvlink0");
  ASSERT_NE(bridge, 0u);

  std::u16string option = u"fe80::1";
  ASSERT_EQ(qvupd::AppendIpv6ScopeId(&option, 6, port), 1);
  EXPECT_EQ(option, u"fe80::1%" + qvplat::FromUtf8(std::to_string(bridge)));
  // Not needed: an address with its zone, one of IPv4, another family.
  for (const char16_t* kept : {u"fe80::1%7", u"192.168.0.5", u"fd78::1"}) {
    std::u16string same = kept;
    EXPECT_EQ(qvupd::AppendIpv6ScopeId(&same, same.find(u'.') != std::u16string::npos ? 4 : 6, port), 1);
    EXPECT_EQ(same, kept);
  }
  ::close(listener);
}

}  // namespace
