// The tool's SNMP client: its two requests byte for byte, the responses it
// refuses, and the search against Net-SNMP's snmpd behind the printer
// simulator, by unicast on a loopback address and by broadcast on a link of
// a network namespace of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "PrinterService.h"
#include "PrinterSim.h"
#include "StartOptions.h"
#include "SnmpSearch.h"
#include "fresh_machine.h"

namespace {

using namespace qvactool;

std::vector<uint8_t> Hex(const char* text) {
  std::vector<uint8_t> out;
  for (const char* p = text; p[0] && p[1];) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::strtoul(std::string(p, 2).c_str(), nullptr, 16)));
    p += 2;
  }
  return out;
}

TEST(SnmpCodec, TheRequestsAreTheBytesThePrinterExpects) {
  std::vector<uint32_t> oid;
  ASSERT_TRUE(snmp::ParseOid("1.3.6.1.2.1.1.2.0", &oid));
  EXPECT_EQ(snmp::EncodeGetRequest("public", 1, oid, 6),
            Hex("30 27 02 01 00 04 06 70 75 62 6C 69 63 A0 1A 02 01 01 02 01 00 02 01 00 30 0F 30 0D 06 08 2B 06 01 02 "
                "01 01 02 00 06 01 00"));
  ASSERT_TRUE(snmp::ParseOid("1.3.6.1.2.1.2.2.1.6.1", &oid));
  EXPECT_EQ(snmp::EncodeGetRequest("public", 1, oid, 4),
            Hex("30 29 02 01 00 04 06 70 75 62 6C 69 63 A0 1C 02 01 01 02 01 00 02 01 00 30 11 30 0F 06 0A 2B 06 01 02 "
                "01 02 02 01 06 01 04 01 00"));
  // A request id of 128 keeps its sign with a leading zero.
  const auto big = snmp::EncodeGetRequest("public", 128, oid, 4);
  EXPECT_EQ(std::vector<uint8_t>(big.begin() + 15, big.begin() + 19), Hex("02 02 00 80"));
}

TEST(SnmpCodec, ResponsesOutsideTheLayoutAreRefused) {
  // A GetResponse of request 7 with sysObjectID 1.3.6.1.4.1.99.1.
  const char* good = "30 25 02 01 00 04 06 70 75 62 6C 69 63 A2 18 02 01 07 02 01 00 02 01 00 30 0D 30 0B 06 03 2B 06 01 06 04 "
                     "2B 06 01 04";
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool ok;
  } cases[] = {
      {"the response", Hex(good), true},
      {"trailing bytes", Hex((std::string(good) + " 00").c_str()), false},
      {"cut short", Hex("30 25 02 01 00 04 06 70 75 62"), false},
      {"a two-byte tag", Hex("3F 01 00"), false},
      {"an indefinite length", Hex("30 80 02 01 00 00 00"), false},
      {"a community of 33 characters",
       Hex("30 3A 02 01 00 04 21 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 "
           "61 61 61 A2 0E 02 01 07 02 01 00 02 01 00 30 03 30 01 05"),
       false},
      {"a GetRequest", Hex("30 1B 02 01 00 04 06 70 75 62 6C 69 63 A0 0E 02 01 07 02 01 00 02 01 00 30 03 30 01 05"), false},
  };
  for (const auto& c : cases) {
    snmp::Message m;
    EXPECT_EQ(snmp::Decode(c.bytes.data(), c.bytes.size(), &m), c.ok) << c.name;
  }
  snmp::Message m;
  const auto bytes = Hex(good);
  ASSERT_TRUE(snmp::Decode(bytes.data(), bytes.size(), &m));
  EXPECT_EQ(m.requestId, 7);
  ASSERT_EQ(m.variables.size(), 1u);
  EXPECT_EQ(m.variables[0].oidValue, (std::vector<uint32_t>{1, 3, 6, 1, 4}));
  EXPECT_EQ(MacText({0x00, 0x80, 0x92, 0x1a, 0x2b, 0x3c}), u"0080921A2B3C");
  EXPECT_EQ(MacText({0x00, 0x80, 0x92}), u"") << "a MAC of another length is no MAC";
}

// A GetResponse of request 7 whose one variable (1.3.6.1) has `value` (its
// tag, length and contents).
std::vector<uint8_t> ResponseWith(const std::vector<uint8_t>& value) {
  auto element = [](uint8_t tag, const std::vector<uint8_t>& contents) {
    std::vector<uint8_t> out{tag, static_cast<uint8_t>(contents.size())};
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
  };
  auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const auto binding = element(0x30, join({Hex("06 03 2B 06 01"), value}));
  const auto pdu = element(0xA2, join({Hex("02 01 07 02 01 00 02 01 00"), element(0x30, binding)}));
  return element(0x30, join({Hex("02 01 00 04 06 70 75 62 6C 69 63"), pdu}));
}

// A number keeps its two's-complement value: an INTEGER of -1 is -1.
TEST(SnmpCodec, ANumbersValueIsReadWithItsSign) {
  const struct {
    const char* value;
    uint32_t number;
  } cases[] = {
      {"02 01 05", 5},
      {"02 01 FF", 0xFFFFFFFFu},
      {"02 02 FF 7F", 0xFFFFFF7Fu},
      {"02 02 00 80", 128},
      {"02 04 80 00 00 00", 0x80000000u},
      {"43 03 01 00 00", 0x10000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto bytes = ResponseWith(Hex(c.value));
    snmp::Message m;
    ASSERT_TRUE(snmp::Decode(bytes.data(), bytes.size(), &m));
    ASSERT_EQ(m.variables.size(), 1u);
    EXPECT_EQ(m.variables[0].integer, c.number);
  }
  snmp::Message m;
  const auto five = ResponseWith(Hex("02 05 00 FF FF FF FF"));
  EXPECT_FALSE(snmp::Decode(five.data(), five.size(), &m)) << "more than four bytes";
}

uint16_t FreshPort() {
  static std::mt19937 random{std::random_device{}()};
  return static_cast<uint16_t>(20000 + random() % 20000);
}

qvsim::SimulatorOptions SnmpPrinter(const std::string& address, uint16_t port) {
  qvsim::SimulatorOptions o;
  o.address = address;
  o.rawPort = 0;
  o.snmpPort = port;
  o.v3User = false;
  o.macAddress = "00:80:92:1a:2b:3c";
  o.objectId = "1.3.6.1.4.1.52031.1.7410";
  return o;
}

class SnmpSearch : public qvtest::FreshMachine {};

TEST_F(SnmpSearch, AUnicastRequestReadsTheModelAndTheMacOfThatPrinterOnly) {
  const uint16_t port = FreshPort();
  qvsim::PrinterSimulator printer(SnmpPrinter("127.0.0.1", port));
  std::string why;
  ASSERT_TRUE(printer.Start(&why)) << why;
  SnmpSearchClient model;
  model.SetPort(port);
  model.SetRequest("127.0.0.1", "1.3.6.1.2.1.1.2.0", 6);
  ASSERT_TRUE(model.Run());
  ASSERT_EQ(model.Replies().size(), 1u);
  EXPECT_EQ(std::string(model.Replies()[0].value.begin(), model.Replies()[0].value.end()), "1.3.6.1.4.1.52031.1.7410");
  EXPECT_EQ(model.Replies()[0].address, "127.0.0.1");
  // Each run asks with a request id of its own.
  const int32_t first = model.LastRequestId();
  ASSERT_TRUE(model.Run());
  EXPECT_NE(model.LastRequestId(), first);
  SnmpSearchClient mac;
  mac.SetPort(port);
  mac.SetRequest("127.0.0.1", "1.3.6.1.2.1.2.2.1.6.1", 4);
  ASSERT_TRUE(mac.Run());
  EXPECT_EQ(MacText(mac.Replies()[0].value), u"0080921A2B3C");
  // The wrong community gets no answer.
  SnmpSearchClient wrong;
  wrong.SetPort(port);
  wrong.SetCommunity("private");
  wrong.SetRequest("127.0.0.1", "1.3.6.1.2.1.1.2.0", 6);
  EXPECT_FALSE(wrong.Run());
}

// The whole network search: the link-local route through the machine's own
// address tried once for the run, then the IPv4 pass and the IPv6 pass,
// which adds a printer found again by its MAC to its IPv4 record.
TEST_F(SnmpSearch, BothFamiliesAreAskedAndAPrinterFoundTwiceIsListedOnceByItsIpv4Address) {
  ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Windows\\System32\\route.exe", "qvactool_standin_route"));
  const uint16_t port = FreshPort();
  auto options = SnmpPrinter("127.0.0.1", port);
  options.snmpIpv6Address = "::1";
  qvsim::PrinterSimulator printer(options);
  std::string why;
  ASSERT_TRUE(printer.Start(&why)) << why;
  ToolSettings settings;
  settings.sysObjectIds = {u"1.3.6.1.4.1.52031.1.7410"};
  unsigned features = kFeaturePanel;
  PrinterInfoService service;
  service.settings = &settings;
  service.features = &features;
  service.snmpPort = port;
  // The test's own printer in place of the broadcast and the all-nodes group.
  service.searchTarget = "127.0.0.1";
  service.searchTarget6 = "::1";
  ASSERT_EQ(service.SearchNetworkPrinters(), 1);
  const PrnInfoData& p = service.printers[0];
  EXPECT_EQ(p.ipv4Address, u"127.0.0.1");
  EXPECT_EQ(p.ipv6Address, u"::1");
  EXPECT_EQ(p.ipv6Addressed, 0);
  EXPECT_EQ(p.Host(), u"127.0.0.1");
  EXPECT_EQ(p.macAddress, u"0080921A2B3C");
  // Only IPv6 answers: the printer is listed and reached by its IPv6 address.
  service.searchTarget = "no-address";
  ASSERT_EQ(service.SearchNetworkPrinters(), 1);
  EXPECT_EQ(service.printers[0].ipv6Addressed, 1);
  EXPECT_EQ(service.printers[0].Host(), u"::1");
  EXPECT_TRUE(service.printers[0].ipv4Address.empty());

  std::string local;
  ASSERT_TRUE(LocalIpv4Address(&local));
  std::string routes;
  HANDLE f = ::CreateFileW(u"C:\\standin\\route.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE) << "the route program was never started";
  char buffer[1024];
  DWORD got = 0;
  ::ReadFile(f, buffer, sizeof buffer, &got, nullptr);
  ::CloseHandle(f);
  routes.assign(buffer, got);
  EXPECT_EQ(routes, "route add 169.254.0.0 MASK 255.255.0.0 " + local + "\n") << "once, for the first search only";
  EXPECT_TRUE(service.RouteAdded());
}

// A printer on a link of the test's own network answers the broadcast,
// with its MAC.
TEST_F(SnmpSearch, ABroadcastFindsThePrinterOfTheLink) {
  std::string why;
  if (!qvsim::EnterPrivateNetwork(&why)) GTEST_SKIP() << why;
  if (std::system("ip link add qvsearch0 type veth peer name qvsearch1 2>/dev/null && "
                  "ip addr add 10.77.0.1/24 brd 10.77.0.255 dev qvsearch0 && "
                  "ip addr add 10.77.0.2/24 brd 10.77.0.255 dev qvsearch1 && "
                  "ip link set qvsearch0 up && ip link set qvsearch1 up && "
                  "ip route add default dev qvsearch0 2>/dev/null") != 0)
    GTEST_SKIP() << "no virtual link can be made in the private network (ip link add ... type veth)";
  const uint16_t port = FreshPort();
  auto options = SnmpPrinter("10.77.0.2", port);
  options.snmpAnyAddress = true;
  qvsim::PrinterSimulator printer(options);
  ASSERT_TRUE(printer.Start(&why)) << why;
  const auto found = SearchNetwork("255.255.255.255", "public", port);
  ASSERT_GE(found.size(), 1u);
  EXPECT_EQ(found[0].macAddress, u"0080921A2B3C");
  EXPECT_EQ(found[0].sysObjectId, "1.3.6.1.4.1.52031.1.7410");
  std::system("ip link del qvsearch0 2>/dev/null");
}

}  // namespace
