// Single SNMP reads of the tool box against the simulator's agent: the model
// identity a typed address is checked by, the MAC the display name comes
// from, and the version the reads switch to for an SNMPv3-only printer.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <set>
#include <string>

#include "core/Connection.h"
#include "core/DeviceStatus.h"
#include "core/Selection.h"
#include "qvplat/text.h"
#include "toolbox_machine.h"

namespace qvtb {
namespace {

class SnmpReadTest : public testing::ToolBoxMachine {};

TEST_F(SnmpReadTest, TheModelAndTheMacAddressAreRead) {
  StartPrinter();
  std::unique_ptr<SnmpGetRequest> request(SnmpGetRequest::Create("127.0.0.1"));
  ASSERT_NE(request, nullptr);
  std::string objectId, mac;
  ASSERT_TRUE(request->GetText(kSysObjectIdOid, &objectId));
  EXPECT_EQ(objectId, kModelObjectId);
  ASSERT_TRUE(request->GetBytes(kMacAddressOid, &mac));
  ASSERT_GE(mac.size(), 6u);
  EXPECT_EQ(mac[0], 0);
  EXPECT_EQ(static_cast<unsigned char>(mac[3]), 0xABu);
  EXPECT_EQ(static_cast<unsigned char>(mac[5]), 0xEFu);
}

TEST_F(SnmpReadTest, AnotherModelAnswersWithItsOwnIdentity) {
  qvsim::SimulatorOptions options;
  options.objectId = ".1.3.6.1.4.1.32473.2.10898.2.100.10.51.99";
  StartPrinter(options);
  std::unique_ptr<SnmpGetRequest> request(SnmpGetRequest::Create("127.0.0.1"));
  ASSERT_NE(request, nullptr);
  std::string objectId;
  ASSERT_TRUE(request->GetText(kSysObjectIdOid, &objectId));
  EXPECT_NE(objectId, kModelObjectId);
  // Typed in the selection, it is not taken.
  std::u16string numeric;
  EXPECT_FALSE(ProbeTypedAddress(u"127.0.0.1", &numeric));
}

TEST_F(SnmpReadTest, AnSnmpv3OnlyPrinterIsReadAndLaterReadsStartWithSnmpv3) {
  qvsim::SimulatorOptions options;
  options.community.clear();
  StartPrinter(options);
  DeviceConnection connection;
  connection.SetTarget(u"127.0.0.1", kNetwork);
  std::u16string model;
  // The community read fails; the retry with SNMPv3 answers.
  ASSERT_TRUE(connection.ReadModelField(&model));
  EXPECT_EQ(model, kModelName);
  EXPECT_EQ(CurrentSnmpVersion(), 2);
  std::u16string status;
  ASSERT_TRUE(connection.ReadStatusField(&status));
  uint32_t code = 0;
  ASSERT_TRUE(StatusCode(status, &code));
  EXPECT_EQ(StatusTextId(code), kStatusReady);
  EXPECT_EQ(CurrentSnmpVersion(), 2);
}

}  // namespace
}  // namespace qvtb

namespace qvtb {
namespace {

TEST_F(SnmpReadTest, ATypedAddressIsTakenOnlyForAPrinterOfThisModel) {
  StartPrinter();
  std::u16string numeric;
  EXPECT_TRUE(ProbeTypedAddress(u"localhost", &numeric));
  EXPECT_TRUE(numeric == u"127.0.0.1" || numeric == u"::1") << std::string(numeric.begin(), numeric.end());
  EXPECT_FALSE(ProbeTypedAddress(u"no-such-host.invalid", &numeric));
  EXPECT_FALSE(ProbeTypedAddress(u"", &numeric));

  // A found row is named by its MAC; one whose MAC cannot be read goes.
  std::vector<FoundNetworkPrinter> found = {{{}, u"127.0.0.1", 1, {}, {}, {}}, {{}, u"127.0.0.9", 1, {}, {}, {}}};
  NameFoundPrinters(&found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].displayName, u"Quorvel Printer P7410-ABCDEF");
}

TEST(SelectionTest, RowsOfOnePrinterAreMergedWithItsIpv4AddressFirst) {
  std::vector<FoundNetworkPrinter> found = {
      {u"ABCDEF", u"fe80::1", 2, u"WSD-1", {}, {}},
      {u"000000", u"10.0.0.5", 1, {}, {}, {}},
      {u"abcdef", u"10.0.0.7", 1, u"IP_10.0.0.7", {}, {}},
      {u"000000", u"10.0.0.6", 1, {}, {}, {}},
      {u"ABCDEF", u"fe80::2", 2, {}, {}, {}},
  };
  MergeSamePrinters(&found);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].address, u"10.0.0.7/fe80::1/fe80::2");
  EXPECT_EQ(found[0].ports, u"IP_10.0.0.7/WSD-1");
  EXPECT_EQ(found[1].address, u"10.0.0.5");  // "000000" rows are never merged
  EXPECT_EQ(found[2].address, u"10.0.0.6");
  EXPECT_EQ(DisplayName(u"000000"), u"Quorvel Printer P7410-");
  EXPECT_EQ(MacSuffix(std::string("\x00\x80\x92\xab\xcd\xef", 6)), u"ABCDEF");
}

}  // namespace
}  // namespace qvtb

namespace qvtb {
namespace {

// The broadcast search on a link of the test's own network: a veth pair in
// the private namespace, the printer's agent on its far end answering
// whoever asks.
class BroadcastSearchTest : public testing::ToolBoxMachine {
 protected:
  void SetUp() override {
    testing::ToolBoxMachine::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (std::system("ip link add qvtbsearch0 type veth peer name qvtbsearch1 2>/dev/null && "
                    "ip addr add 10.77.1.1/24 brd 10.77.1.255 dev qvtbsearch0 && "
                    "ip addr add 10.77.1.2/24 brd 10.77.1.255 dev qvtbsearch1 && "
                    "ip link set qvtbsearch0 up && ip link set qvtbsearch1 up && "
                    "ip route add default dev qvtbsearch0 2>/dev/null") != 0)
      GTEST_SKIP() << "no virtual link can be made in the private network (ip link add ... type veth)";
    link_ = true;
  }
  void TearDown() override {
    if (link_) std::system("ip link del qvtbsearch0 2>/dev/null");
    testing::ToolBoxMachine::TearDown();
  }
  bool link_ = false;
};

TEST_F(BroadcastSearchTest, FindsThePrinterOfThisModelAlsoBySnmpv3AndNoOther) {
  struct Case {
    const char* what;
    std::string objectId;
    std::string community;
    bool found;
  };
  const Case cases[] = {
      {"a printer of this model", {}, "public", true},
      {"one answering SNMPv3 only", {}, "", true},
      {"an agent of another model", ".1.3.6.1.4.1.32473.2.10898.2.100.10.51.99", "public", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qvsim::SimulatorOptions options;
    options.address = "10.77.1.2";
    options.snmpAnyAddress = true;
    options.objectId = c.objectId;
    options.community = c.community;
    StartPrinter(options);
    ResetSnmpVersion();
    std::vector<FoundNetworkPrinter> found;
    SearchNetworkPrinters(&found);
    if (c.found) {
      ASSERT_EQ(found.size(), 1u);
      // Both ends of the link are this namespace's: the answer may come from either.
      EXPECT_EQ(found[0].address.rfind(u"10.77.1.", 0), 0u) << qvplat::ToUtf8(found[0].address);
      EXPECT_EQ(found[0].ipVersion, 1);
    } else {
      EXPECT_TRUE(found.empty());
    }
    printer_->Stop();
    printer_.reset();
  }
}

// The families searched are those of the computer's wired adapters: a link
// with IPv6 alone is searched through the all-nodes group, where the
// printer's agent answers from its link-local address; without a wired
// adapter nothing is searched.
TEST_F(BroadcastSearchTest, TheSearchGoesOverTheFamiliesOfTheWiredAdapters) {
  SearchFamilies both = AvailableSearchFamilies();
  EXPECT_TRUE(both.ipv4);
  // IPv6 alone on the link, its addresses usable at once.
  ASSERT_EQ(std::system("ip addr flush dev qvtbsearch0 && ip addr flush dev qvtbsearch1 && "
                        "ip -6 addr add fe80::a/64 dev qvtbsearch0 nodad && "
                        "ip -6 addr add fe80::b/64 dev qvtbsearch1 nodad"),
            0);
  const SearchFamilies six = AvailableSearchFamilies();
  EXPECT_FALSE(six.ipv4);
  EXPECT_TRUE(six.ipv6);
  qvsim::SimulatorOptions options;
  options.address = "127.0.0.1";
  options.snmpIpv6Address = "::";
  StartPrinter(options);
  ResetSnmpVersion();
  std::vector<FoundNetworkPrinter> found;
  SearchNetworkPrinters(&found);
  // Both ends of the link are this namespace's, so either may answer; each
  // answer names its sender with its zone whichever version brought it, and
  // so no sender is listed twice.
  ASSERT_FALSE(found.empty());
  std::set<std::u16string> senders;
  for (const FoundNetworkPrinter& f : found) {
    SCOPED_TRACE(qvplat::ToUtf8(f.address));
    EXPECT_EQ(f.address.rfind(u"fe80::", 0), 0u);
    EXPECT_NE(f.address.find(u'%'), std::u16string::npos);
    EXPECT_EQ(f.ipVersion, 2);
    EXPECT_TRUE(senders.insert(f.address.substr(0, f.address.find(u'%'))).second);
  }
  printer_->Stop();
  printer_.reset();
  // No wired adapter: the loopback alone is no network to search.
  ASSERT_EQ(std::system("ip link del qvtbsearch0"), 0);
  link_ = false;
  const SearchFamilies none = AvailableSearchFamilies();
  EXPECT_FALSE(none.ipv4 || none.ipv6);
}

}  // namespace
}  // namespace qvtb
