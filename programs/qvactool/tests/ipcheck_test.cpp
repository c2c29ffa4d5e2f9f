// The read-back after the printer's restart: its IWATCPIP reply against the
// settings that were sent, as a table of replies.
#include <gtest/gtest.h>

#include <string>

#include "IpCheck.h"

namespace {

using namespace qvactool;

// Feeds a PjlJob a made-up reply and compares the verdict and the addresses kept with what the
// case expects. The helper clears the check, gives it the expected settings, lets it take the
// reply and then asks for the verdict; the tests read the addresses from the same check object
// afterwards, so it comes in by pointer. A reply that is not taken counts as kDiffers, so a row
// expecting kDiffers does not tell a refused reply from one with other values.
IpSettingCheck::Result CheckReply(const IpSettingData& expected, const std::u16string& lines, int wireless,
                                  int compareGateway, IpSettingCheck* check) {
  PjlJob job;
  job.SetReceived(u"@PJL INFO IWATCPIP\r\n" + lines + u"\x0c");
  check->Reset();
  check->SetExpected(expected);
  if (!check->TakeReply(job)) return IpSettingCheck::kDiffers;
  return static_cast<IpSettingCheck::Result>(check->Check(wireless, compareGateway));
}

TEST(IpReadBack, TheReplyAgainstWhatWasSent) {
  IpSettingData manual4;
  // The first octet sits in the top byte, so the number 0xC0A8000A is what the reply spells as the
  // hex text C0A8000A.
  manual4.ipv4Mode = 1, manual4.address = 0xC0A8000A, manual4.mask = 0xFFFFFF00, manual4.gateway = 0xC0A80001;
  // Left at its defaults, which the two DHCP rows need to mean an IPv4 stack with DHCP.
  IpSettingData dhcp4;
  IpSettingData manual6;
  manual6.stackMode = 2, manual6.ipv6Manual = 1, manual6.ipv6Address = u"fe80::1", manual6.ipv6Gateway = u"fe80::fe";
  IpSettingData auto6;
  auto6.stackMode = 2;
  // Has no gateway line, so a row can add an equal one, a different one or none.
  const std::u16string v4 = u"VSSTACKMODE=ipv4\r\nIPMODE=MANUAL\r\nIPADDRESS=C0A8000A\r\nSNMADDRESS=FFFFFF00\r\n";
  // The gateway differs from the expected fe80::fe in case and quotes, yet must compare equal. The
  // address line is left to the rows: /64 matches and /48 does not, though manual6 sets no prefix
  // here.
  const std::u16string v6 = u"VSSTACKMODE=IPV6\r\nVSMANUAL=ON\r\nVSGTWADDRESS=\"FE80::FE\"\r\n";
  struct Case {
    const char* name;
    IpSettingData expected;
    std::u16string lines;
    // With wireless at 1 the keys read are those starting with WL; at 0 a reply holding just those
    // keys differs.
    int wireless, compareGateway;
    IpSettingCheck::Result result;
  } cases[] = {
      {"manual IPv4, stack word in lower case", manual4, v4 + u"GTWADDRESS=C0A80001\r\n", 0, 1,
       IpSettingCheck::kMatches},
      {"another gateway, not compared", manual4, v4 + u"GTWADDRESS=C0A801FE\r\n", 0, 0, IpSettingCheck::kMatches},
      {"another gateway, compared", manual4, v4 + u"GTWADDRESS=C0A801FE\r\n", 0, 1, IpSettingCheck::kDiffers},
      {"gateway key missing, compared", manual4, v4, 0, 1, IpSettingCheck::kDiffers},
      {"another address", manual4, u"VSSTACKMODE=IPV4\r\nIPMODE=MANUAL\r\nIPADDRESS=C0A8000B\r\nSNMADDRESS=FFFFFF00\r\n",
       0, 0, IpSettingCheck::kDiffers},
      {"wired keys asked, wireless keys given", manual4,
       u"WLVSSTACKMODE=IPV4\r\nWLIPMODE=MANUAL\r\nWLIPADDRESS=C0A8000A\r\nWLSNMADDRESS=FFFFFF00\r\n", 0, 0,
       IpSettingCheck::kDiffers},
      {"wireless keys", manual4,
       u"WLVSSTACKMODE=IPV4\r\nWLIPMODE=MANUAL\r\nWLIPADDRESS=C0A8000A\r\nWLSNMADDRESS=FFFFFF00\r\n", 1, 0,
       IpSettingCheck::kMatches},
      {"DHCP without an address yet", dhcp4, u"VSSTACKMODE=IPV4\r\nIPMODE=DHCP\r\nIPADDRESS=00000000\r\n", 0, 0,
       IpSettingCheck::kNoAddressYet},
      {"DHCP answered by a manual printer", dhcp4, u"VSSTACKMODE=IPV4\r\nIPMODE=MANUAL\r\nIPADDRESS=0A000005\r\n", 0, 0,
       IpSettingCheck::kDiffers},
      {"manual IPv6 in another text form", manual6,
       v6 + u"VSIPADDRESS=\"FE80:0000:0000:0000:0000:0000:0000:0001/64\"\r\n", 0, 1, IpSettingCheck::kMatches},
      {"manual IPv6, another prefix", manual6, v6 + u"VSIPADDRESS=\"fe80::1/48\"\r\n", 0, 1,
       IpSettingCheck::kDiffers},
      {"manual IPv6 of nine groups from the printer", manual6, v6 + u"VSIPADDRESS=\"fe80:0:0:0:0:0:0:1:9/64\"\r\n", 0,
       0, IpSettingCheck::kDiffers},
      {"automatic IPv6 without a link-local address yet", auto6,
       u"VSSTACKMODE=IPV6\r\nVSMANUAL=OFF\r\nVSAUTOLINKLOCAL=::\r\n", 0, 0, IpSettingCheck::kNoAddressYet},
      {"automatic IPv6", auto6, u"VSSTACKMODE=IPV6\r\nVSMANUAL=OFF\r\nVSAUTOLINKLOCAL=fe80::21b:aaff:fe01:2\r\n", 0, 0,
       IpSettingCheck::kMatches},
      {"stack mode key missing", auto6, u"VSMANUAL=OFF\r\nVSAUTOLINKLOCAL=fe80::2\r\n", 0, 0,
       IpSettingCheck::kDiffers},
  };
  for (const auto& c : cases) {
    // A new check for each row, so an address kept from an earlier match cannot show up in the
    // getters below.
    IpSettingCheck check;
    EXPECT_EQ(CheckReply(c.expected, c.lines, c.wireless, c.compareGateway, &check), c.result) << c.name;
    // Short of a match both getters stay empty, even where the reply held a readable address such
    // as C0A8000B.
    if (c.result != IpSettingCheck::kMatches) {
      EXPECT_EQ(check.GetIpv4Address(), 0u) << c.name;
      EXPECT_TRUE(check.GetIpv6Address().empty()) << c.name;
    }
  }
}

TEST(IpReadBack, AMatchKeepsTheAddressesFound) {
  IpSettingData dual;
  // Stack mode 0 goes with the word DUAL, so one reply has to satisfy the IPv4 and the IPv6 lines
  // together.
  dual.stackMode = 0;
  IpSettingCheck check;
  ASSERT_EQ(CheckReply(dual,
                       u"VSSTACKMODE=DUAL\r\nIPMODE=DHCP\r\nIPADDRESS=C0A80742\r\nVSMANUAL=OFF\r\n"
                       u"VSAUTOLINKLOCAL=fe80::7\r\n",
                       0, 0, &check),
            IpSettingCheck::kMatches);
  EXPECT_EQ(check.GetIpv4Address(), 0xC0A80742u);
  EXPECT_EQ(check.GetIpv6Address(), u"fe80::7");
  // A reply without a line is no reply: the check page polls again.
  PjlJob empty;
  empty.SetReceived(u"@PJL INFO IWATCPIP\r\n\x0c");
  EXPECT_FALSE(check.TakeReply(empty));
}

}  // namespace
