// The TCP/IP and wireless command lines as the printer receives them, and
// the settings the builders refuse before a line is written.
#include <gtest/gtest.h>

#include <string>

#include "IpEntry.h"
#include "qvplat/machine.h"
#include "SetCommands.h"

namespace {

using namespace qvactool;

// The full form of the zero address, which the builders write where an IPv6 address or gateway is
// not set or not sent.
const std::u16string kZero6 = u"0000:0000:0000:0000:0000:0000:0000:0000";

// A manual IPv4 setting with the first octet in the highest byte, so 0xC0A8000A is 192.168.0.10.
// The stack mode keeps its default, which the builder writes as IPV4.
IpSettingData ManualV4(uint32_t address, uint32_t mask, uint32_t gateway) {
  IpSettingData ip;
  ip.ipv4Mode = 1;
  ip.address = address, ip.mask = mask, ip.gateway = gateway;
  return ip;
}

// What the IP page makes of a typed IPv4 text: a leading zero is the
// decimal the user means (never octal, which would set another address).
TEST(IpEntries, TypedAddressesAreReadAsTheUserMeansThem) {
  // In octal, 010 would be 8 and 008 no number at all; here they are 10 and 8. A 0x prefix is
  // still read as hexadecimal, and with fewer than four parts the last one fills the remaining
  // bytes, so 10.1 is 10.0.0.1.
  struct Case {
    const char16_t* text;
    bool ok;
    uint32_t value;
  } cases[] = {
      {u"192.168.10.20", true, 0xC0A80A14},
      {u"192.168.010.020", true, 0xC0A80A14},
      {u"010.001.002.003", true, 0x0A010203},
      {u"192.168.008.009", true, 0xC0A80809},
      {u"0xC0.168.1.2", true, 0xC0A80102},
      {u"10.1", true, 0x0A000001},
      {u"192.168.256.1", false, 0},
      {u"192.168.1.", false, 0},
      {u"192.168..1", false, 0},
      {u"1.2.3.4.5", false, 0},
      {u"", false, 0},
      {u"printer", false, 0},
  };
  for (const auto& c : cases) {
    uint32_t value = 0;
    EXPECT_EQ(ParseDottedIpv4(c.text, &value), c.ok) << qvplat::ToUtf8(c.text);
    // The value is compared only for accepted texts; what a refused text leaves in it is not laid
    // down here.
    if (c.ok) {
      EXPECT_EQ(value, c.value) << qvplat::ToUtf8(c.text);
    }
  }
  EXPECT_EQ(FormatDottedIpv4(0xC0A80A14), u"192.168.10.20");
}

// Stack mode 2 writes IPv6 lines only and mode 0 writes both families. DHCP leaves out the three
// IPv4 address lines, but automatic IPv6 still sends its address and gateway, as zeros with prefix
// 0. The last argument picks the command word: 0 gives IWASETTCPIP, 1 gives SETWLPARAMS.
TEST(IpCommands, LinesFollowTheStackAndAddressModes) {
  IpSettingData v6auto;
  v6auto.stackMode = 2;
  IpSettingData dualDhcp;
  dualDhcp.stackMode = 0;
  IpSettingData v6manual;
  v6manual.stackMode = 2, v6manual.ipv6Manual = 1;
  v6manual.ipv6Address = u"fe80::1", v6manual.ipv6Gateway = u"fe80::fe";
  struct Case {
    const char* name;
    IpSettingData ip;
    int wirelessWord;
    std::u16string lines;
  } cases[] = {
      {"manual IPv4, wired", ManualV4(0xC0A8000A, 0xFFFFFF00, 0xC0A80001), 0,
       u"@PJL IWASETTCPIP VSSTACKMODE=IPV4\r\n@PJL IWASETTCPIP IPMODE=MANUAL\r\n"
       u"@PJL IWASETTCPIP IPADDRESS=C0A8000A\r\n@PJL IWASETTCPIP SNMADDRESS=FFFFFF00\r\n"
       u"@PJL IWASETTCPIP GTWADDRESS=C0A80001\r\n"},
      {"automatic IPv6", v6auto, 0,
       u"@PJL IWASETTCPIP VSSTACKMODE=IPV6\r\n@PJL IWASETTCPIP VSMANUAL=OFF\r\n"
       u"@PJL IWASETTCPIP VSIPADDRESS=\"" + kZero6 + u"/0\"\r\n@PJL IWASETTCPIP VSGTWADDRESS=\"" + kZero6 +
           u"\"\r\n"},
      {"dual stack with DHCP, wireless word", dualDhcp, 1,
       u"@PJL SETWLPARAMS VSSTACKMODE=DUAL\r\n@PJL SETWLPARAMS IPMODE=DHCP\r\n@PJL SETWLPARAMS VSMANUAL=OFF\r\n"
       u"@PJL SETWLPARAMS VSIPADDRESS=\"" + kZero6 + u"/0\"\r\n@PJL SETWLPARAMS VSGTWADDRESS=\"" + kZero6 +
           u"\"\r\n"},
      {"manual IPv6 in full upper-case form", v6manual, 0,
       u"@PJL IWASETTCPIP VSSTACKMODE=IPV6\r\n@PJL IWASETTCPIP VSMANUAL=ON\r\n"
       u"@PJL IWASETTCPIP VSIPADDRESS=\"FE80:0000:0000:0000:0000:0000:0000:0001/64\"\r\n"
       u"@PJL IWASETTCPIP VSGTWADDRESS=\"FE80:0000:0000:0000:0000:0000:0000:00FE\"\r\n"},
  };
  for (const auto& c : cases) {
    // The job already holds a line, so the check also shows that the builder appends and does not
    // overwrite.
    std::u16string job = u"@PJL INFO ID\r\n";
    EXPECT_TRUE(MakeIpCommand(&job, c.ip, c.wirelessWord)) << c.name;
    EXPECT_EQ(job, u"@PJL INFO ID\r\n" + c.lines) << c.name;
  }
}

TEST(IpCommands, SettingsThePrinterCannotUseAppendNothing) {
  IpSettingData badStack;
  badStack.stackMode = 3;
  IpSettingData badV6;
  badV6.stackMode = 0, badV6.ipv6Manual = 1, badV6.ipv6Address = u"1:2:3:4:5:6:7:8:9";
  // Copied after badV6 is complete, so it keeps dual stack and manual IPv6, and only the address
  // text differs.
  IpSettingData injectedV6 = badV6;
  injectedV6.ipv6Address = u"fe80::1\"\r\n@PJL REBOOT";
  // Each IPv4 case breaks one rule of the address, mask and gateway together. With mask FFFFFF00,
  // C0A80000 has host part 0 and C0A800FF has 255, both reserved; gateway C0A80101 lies in
  // 192.168.1 while the address lies in 192.168.0.
  struct Case {
    const char* name;
    IpSettingData ip;
  } cases[] = {
      {"stack mode 3", badStack},
      {"address 0.0.0.0", ManualV4(0, 0xFFFFFF00, 0)},
      {"mask 0.0.0.0", ManualV4(0xC0A8000A, 0, 0)},
      {"host part all zeros", ManualV4(0xC0A80000, 0xFFFFFF00, 0)},
      {"host part all ones", ManualV4(0xC0A800FF, 0xFFFFFF00, 0)},
      {"mask with a hole", ManualV4(0xC0A8000A, 0xFF00FF00, 0)},
      {"gateway outside the subnet", ManualV4(0xC0A8000A, 0xFFFFFF00, 0xC0A80101)},
      {"IPv6 address of nine groups", badV6},
      {"IPv6 address carrying a command", injectedV6},
  };
  for (const auto& c : cases) {
    // The earlier text must survive unchanged: a refusal may not leave some of the lines behind,
    // even when the fault is in the IPv6 part that is written last.
    std::u16string job = u"kept";
    EXPECT_FALSE(MakeIpCommand(&job, c.ip, 0)) << c.name;
    EXPECT_EQ(job, u"kept") << c.name;
  }
  EXPECT_FALSE(MakeIpCommand(nullptr, IpSettingData{}, 0));
  // No gateway at all is a setting of its own, not one outside the subnet.
  EXPECT_TRUE(IsUsableIpv4(0x0A000005, 0xFF000000, 0));
}

// Security 2 selects WEP, the mode in which the key and its transmit position are used.
WirelessSettingData Wep(const std::u16string& key, int transmitKey) {
  WirelessSettingData wl;
  wl.ssid = u"office", wl.security = 2, wl.wepKey = key, wl.transmitKey = transmitKey;
  return wl;
}

// The value between WEPKEY=" and the closing quote.
std::u16string WepValue(const std::u16string& job) {
  const size_t at = job.find(u"WEPKEY=\"");
  if (at == std::u16string::npos) return u"<none>";
  // 8 is the length of WEPKEY=" with its opening quote. If the closing quote were missing, the
  // length would be huge and substr would return the rest of the job.
  const size_t from = at + 8;
  return job.substr(from, job.find(u'"', from) - from);
}

TEST(WirelessCommands, WepKeysTakeTheirTransmitPosition) {
  // The value has four positions, and F fills each unused one. The key is led by 5 for five bytes
  // or D for 13, and typed characters become hex while typed hex digits are kept as they are:
  // abcde at position 2 gives F, 56162636465, F, F. Transmit key 0 puts the key in the first
  // position, yet TRANSMITKEY=0 is still written.
  struct Case {
    WirelessSettingData wl;
    std::u16string size, value;
  } cases[] = {
      {Wep(u"abcde", 2), u"64BIT", u"F56162636465FF"},
      {Wep(u"0123456789", 4), u"64BIT", u"FFF50123456789"},
      {Wep(u"abcdefghijklm", 1), u"128BIT", u"D6162636465666768696a6b6c6dFFF"},
      {Wep(u"00112233445566778899AABBCC", 0), u"128BIT", u"D00112233445566778899AABBCCFFF"},
  };
  for (const auto& c : cases) {
    std::u16string job;
    ASSERT_TRUE(MakeWirelessCommand(&job, c.wl, IpSettingData{})) << WepValue(job).size();
    EXPECT_EQ(WepValue(job), c.value);
    // The number in the command is the one from the settings, unchanged, so it is checked apart
    // from the position the key took.
    EXPECT_NE(job.find(u"WEPKEYSIZE=" + c.size + u" TRANSMITKEY=" + std::u16string(1, u'0' + c.wl.transmitKey)),
              std::u16string::npos);
  }
  // A key of another length: the caller drops the job, which then holds
  // only the three opening lines.
  std::u16string job;
  EXPECT_FALSE(MakeWirelessCommand(&job, Wep(u"abcdef", 1), IpSettingData{}));
  EXPECT_EQ(job, u"@PJL DEFAULT IWAWIRELESS=ON\r\n@PJL SETWLPARAMS SSID=\"office\"\r\n"
                 u"@PJL SETWLPARAMS NETWORKTYPE=INFRASTRUCTURE\r\n");
}

// An ad hoc network has no gateway to send, so both gateways go out as zeros: the valid IPv4 one
// is dropped, and the unreadable IPv6 text does not refuse the job as an unreadable IPv6 address
// would.
TEST(WirelessCommands, AdHocPassphraseJobSendsNoGateway) {
  WirelessSettingData wl;
  wl.ssid = u"Lab 3", wl.networkType = 1, wl.security = 4, wl.passphrase = u"correct horse";
  IpSettingData ip = ManualV4(0xC0A8000A, 0xFFFFFF00, 0xC0A80001);
  ip.stackMode = 0, ip.ipv6Manual = 1, ip.ipv6Address = u"2001:db8::5", ip.ipv6Gateway = u"not an address";
  std::u16string job;
  ASSERT_TRUE(MakeWirelessCommand(&job, wl, ip));
  const std::u16string s = u"@PJL SETWLPARAMS ";
  EXPECT_EQ(job, u"@PJL DEFAULT IWAWIRELESS=ON\r\n" + s + u"SSID=\"Lab 3\"\r\n" + s + u"NETWORKTYPE=ADHOC\r\n" + s +
                     u"SECURITY=WPAPSKMIX PASSPHRASE=\"correct horse\"\r\n" + s + u"VSSTACKMODE=DUAL\r\n" + s +
                     u"IPMODE=MANUAL\r\n" + s + u"IPADDRESS=C0A8000A\r\n" + s + u"SNMADDRESS=FFFFFF00\r\n" + s +
                     u"GTWADDRESS=00000000\r\n" + s + u"VSMANUAL=ON\r\n" + s +
                     u"VSIPADDRESS=\"2001:0DB8:0000:0000:0000:0000:0000:0005/64\"\r\n" + s + u"VSGTWADDRESS=\"" +
                     kZero6 + u"\"\r\n");
  // Security 0 and 1 both mean an open network. The line end in the searched text shows that no
  // passphrase follows the word, although wl still holds one.
  for (int security : {0, 1}) {
    wl.security = security;
    job.clear();
    ASSERT_TRUE(MakeWirelessCommand(&job, wl, IpSettingData{}));
    EXPECT_NE(job.find(u"SECURITY=NOSECURITY\r\n"), std::u16string::npos) << security;
  }
}

TEST(WirelessCommands, ValuesThatWouldBreakOutOfTheirCommandAreRefusedBeforeAnyLine) {
  // The settings are filled by position, so a change in the field order of WirelessSettingData
  // changes these cases. The form feed key has five characters, a valid WEP length, so only the
  // control character can refuse it. Its literal is split because \x0c followed directly by d
  // would be read as one longer escape.
  struct Case {
    const char* name;
    WirelessSettingData wl;
  } cases[] = {
      {"SSID with a quote", {u"a\" @PJL REBOOT", 0, 1, 0, u"", u""}},
      {"SSID with a line end", {u"a\r\n@PJL DEFAULT X=1", 0, 1, 0, u"", u""}},
      {"passphrase with a quote", {u"net", 0, 3, 0, u"", u"12345678\""}},
      {"passphrase with DEL", {u"net", 0, 3, 0, u"", u"12345678\x7f"}},
      {"WEP key with a form feed", {u"net", 0, 2, 1, u"abc\x0c" u"d", u""}},
  };
  for (const auto& c : cases) {
    std::u16string job;
    EXPECT_FALSE(MakeWirelessCommand(&job, c.wl, IpSettingData{})) << c.name;
    EXPECT_TRUE(job.empty()) << c.name;
  }
  std::u16string job;
  // The IP settings are also checked before the first wireless line, so an unusable address leaves
  // the job empty. A WEP key of a wrong length, by contrast, is found only after three lines.
  WirelessSettingData open;
  open.ssid = u"net";
  EXPECT_FALSE(MakeWirelessCommand(&job, open, ManualV4(0, 0, 0)));
  EXPECT_TRUE(job.empty());
}

}  // namespace

namespace {

using namespace qvactool;

// The base for the fax cases: 94 is Germany's GEOID, line type 2 is PBX, dial type 3 is DP20 and
// receive mode 2 is fax. The function keeps its default, which is on. Pattern 6 differs from the
// default pattern 4 the tests pass, so the job shows which of the two was used.
qvactool::FaxSettingData GermanFax() {
  qvactool::FaxSettingData fax;
  fax.country = 94, fax.lineType = 2, fax.dialType = 3, fax.receiveMode = 2, fax.drpdPattern = 6;
  fax.headerName = u"Front desk", fax.number = u"+49 30 1234";
  return fax;
}

TEST(FaxCommands, TheSettingsAreStoredAsDefaultsWithTheirWords) {
  std::u16string job;
  ASSERT_TRUE(MakeFaxCommand(&job, GermanFax(), 4));
  const std::u16string d = u"@PJL DEFAULT ";
  // Receive mode fax: the DRPD line carries the default pattern, not 6.
  EXPECT_EQ(job, d + u"IWAFAXFUNCSAVE=ON\r\n" + d + u"FAX_SET_COUNTRY_SAVE=GERMANY\r\n" + d +
                     u"FAX_SET_LINE_TYPE_SAVE=PBX\r\n" + d + u"FAX_SET_DIAL_TYPE_SAVE=DP20\r\n" + d +
                     u"FAX_SET_RCV_MODE_SAVE=FAX\r\n" + d + u"FAX_SET_DRPD_SAVE=PAT4\r\n" + d +
                     u"FAX_SET_SD_HEAD_NAME_SAVE=\"Front desk\"\r\n" + d + u"FAX_SET_G3ID_SAVE=\"+49 30 1234\"\r\n" +
                     u"@PJL NVMINIT FAXSAVE\r\n");
  // In DRPD mode, receive mode 5, the chosen pattern is sent, so PAT6 replaces the default PAT4.
  auto drpd = GermanFax();
  drpd.receiveMode = 5;
  job.clear();
  ASSERT_TRUE(MakeFaxCommand(&job, drpd, 4));
  EXPECT_NE(job.find(u"FAX_SET_RCV_MODE_SAVE=DRPD\r\n@PJL DEFAULT FAX_SET_DRPD_SAVE=PAT6\r\n"), std::u16string::npos);

  // With the fax function off there is nothing to store: the builder succeeds and adds no line, so
  // true does not mean that the job has grown.
  auto off = GermanFax();
  off.function = 0;
  job = u"kept";
  EXPECT_TRUE(MakeFaxCommand(&job, off, 4));
  EXPECT_EQ(job, u"kept");
}

TEST(FaxCommands, AValueWithoutAWordOrUnsafeTextRefusesTheJob) {
  // Changes a fresh copy of the valid settings, so that each case differs from them only in what
  // its name says.
  auto with = [](auto change) {
    auto fax = GermanFax();
    change(fax);
    return fax;
  };
  // The pattern case must also set receive mode 5, because in fax mode the default pattern is
  // written in place of the chosen one.
  struct Case {
    const char* name;
    qvactool::FaxSettingData fax;
  } cases[] = {
      {"no country", with([](auto& f) { f.country = -1; })},
      {"a GEOID outside the table", with([](auto& f) { f.country = 1; })},
      {"line type 3", with([](auto& f) { f.lineType = 3; })},
      {"dial type 0", with([](auto& f) { f.dialType = 0; })},
      {"receive mode 6", with([](auto& f) { f.receiveMode = 6; })},
      {"DRPD pattern 8 in DRPD mode", with([](auto& f) { f.receiveMode = 5, f.drpdPattern = 8; })},
      {"header name with a quote", with([](auto& f) { f.headerName = u"A\"\r\n@PJL NVMINIT"; })},
      {"number with a line feed", with([](auto& f) { f.number = u"123\n"; })},
  };
  for (const auto& c : cases) {
    std::u16string job = u"kept";
    EXPECT_FALSE(MakeFaxCommand(&job, c.fax, 4)) << c.name;
    EXPECT_EQ(job, u"kept") << c.name;
  }
  EXPECT_FALSE(MakeFaxCommand(nullptr, GermanFax(), 4));
}

}  // namespace

namespace {

using namespace qvactool;

TEST(FaxRead, TheQueriesOfARun) {
  // With flow set, the query for the fax function comes first and makes eight; the other seven ask
  // for the settings. The map gets one entry for each query.
  for (bool flow : {false, true}) {
    std::u16string job;
    PjlReplyMap replies;
    MakeFaxQuery(flow, &job, &replies);
    EXPECT_EQ(replies.size(), flow ? 8u : 7u);
    EXPECT_EQ(job.rfind(u"@PJL DINQUIRE IWAFAXFUNC\r\n", 0) == 0, flow);
    // 28 is the length of the last query with its line end.
    EXPECT_EQ(job.substr(job.size() - 28), u"@PJL DINQUIRE FAX_SET_G3ID\r\n");
  }
}

TEST(FaxRead, RepliesBecomeSettingsWithinWhatTheProductOffers) {
  // What the product offers. A value the printer reports counts only if it is in these lists;
  // otherwise a default takes its place.
  ToolSettings settings;
  settings.faxCountries = {94, 244};
  settings.faxLineTypes = {1, 2};
  settings.faxTonePulse = {1, 2};
  settings.faxReceiveModes = {1, 2, 5};
  settings.faxDrpdPatterns = {1, 2, 3, 4};
  settings.faxDefaults.country = 244;
  // MakeFaxQuery fills the map first, so its keys are those of a real run. A key is the whole
  // query line with its line end, and a given value must use the same form to replace the entry.
  auto replies = [](std::vector<std::pair<const char16_t*, std::u16string>> values) {
    PjlReplyMap map;
    std::u16string job;
    MakeFaxQuery(true, &job, &map);
    for (auto& [name, value] : values)
      map[u"@PJL DINQUIRE " + std::u16string(name) + u"\r\n"] = {value};
    return map;
  };
  // Only the country and the dial word vary. The line type is in lower case to show that case does
  // not matter.
  const auto all = [&](std::u16string country, std::u16string dial) {
    return replies({{u"IWAFAXFUNC", u"OFF"}, {u"FAX_SET_COUNTRY", country}, {u"FAX_SET_LINE_TYPE", u"pbx"},
                    {u"FAX_SET_DIAL_TYPE", dial}, {u"FAX_SET_RCV_MODE", u"DRPD"}, {u"FAX_SET_DRPD", u"PAT3"},
                    {u"FAX_SET_SD_HEAD_NAME", u"Front desk"}, {u"FAX_SET_G3ID", u"0301234"}});
  };
  // The country is chosen in three steps: the printer's if offered, then the user's if offered,
  // then the product default. FRANCE with user 94 gives 94, but user 84 is not in the list either,
  // so 244 is taken. DP20 is dial type 3, which is not offered, so the default 1 stays. Without
  // replies the result is 0 and the function stays on.
  struct Case {
    const char* name;
    PjlReplyMap replies;
    int userGeo;
    int result, function, country, dialType;
  } cases[] = {
      {"every value offered, words in any case", all(u"unitedstates", u"DP10"), -1, 1, 0, 244, 2},
      {"a country not offered becomes the user's", all(u"FRANCE", u"DP10"), 94, 1, 0, 94, 2},
      {"a country not offered, the user's neither", all(u"USA", u"DP10"), 84, 1, 0, 244, 2},
      {"a dial type not offered keeps its default", all(u"GERMANY", u"DP20"), -1, 1, 0, 94, 1},
      {"no replies at all", replies({}), 94, 0, 1, 94, 1},
  };
  for (const auto& c : cases) {
    FaxSettingData fax;
    EXPECT_EQ(ReadFaxReplies(c.replies, settings, c.userGeo, &fax), c.result) << c.name;
    EXPECT_EQ(fax.function, c.function) << c.name;
    EXPECT_EQ(fax.country, c.country) << c.name;
    EXPECT_EQ(fax.dialType, c.dialType) << c.name;
  }
  // The remaining fields, which the table leaves out: pbx is line type 2, DRPD is receive mode 5
  // and PAT3 is pattern 3.
  FaxSettingData fax;
  ReadFaxReplies(all(u"GERMANY", u"PB"), settings, -1, &fax);
  EXPECT_EQ(fax.lineType, 2);
  EXPECT_EQ(fax.receiveMode, 5);
  EXPECT_EQ(fax.drpdPattern, 3);
  EXPECT_EQ(fax.headerName, u"Front desk");
  EXPECT_EQ(fax.number, u"0301234");
  // As the printer sends them: quoted. The values lose their quotes, so the
  // job that sends them back is built.
  PjlReplyMap quoted = all(u"GERMANY", u"PB");
  quoted[u"@PJL DINQUIRE FAX_SET_SD_HEAD_NAME\r\n"] = {u"\"Office\""};
  quoted[u"@PJL DINQUIRE FAX_SET_G3ID\r\n"] = {u"\"0123456789\""};
  ReadFaxReplies(quoted, settings, -1, &fax);
  EXPECT_EQ(fax.headerName, u"Office");
  EXPECT_EQ(fax.number, u"0123456789");
  // The replies said OFF. Left so, MakeFaxCommand would return true without building anything, and
  // the check below would prove nothing about the texts.
  fax.function = 1;
  std::u16string job;
  EXPECT_TRUE(MakeFaxCommand(&job, fax, 4));
}

}  // namespace

namespace {

using namespace qvactool;

TEST(WirelessPreSetting, TheJobAndItsRefusals) {
  WirelessSettingData wl;
  wl.ssid = u"office", wl.security = 2, wl.transmitKey = 3, wl.wepKey = u"abcde", wl.networkType = 1;
  // Unlike the IP builder, this one replaces the job: the old text is gone after success and
  // untouched after a refusal.
  std::u16string job = u"old";
  ASSERT_TRUE(MakePreWirelessCommand(&job, wl));
  // No network type, no key positions, no TCP/IP lines.
  EXPECT_EQ(job, u"@PJL SETPREWLPARAMSSSID SSID=\"office\"\r\n"
                 u"@PJL SETPREWLPARAMSSECURITY SECURITY=WEP TRANSMITKEY=3 WEPKEY=\"56162636465\"\r\n"
                 u"@PJL SETPREWLPARAMSSTART\r\n");
  // The first key has a wrong length; the second has a valid five characters but holds a quote.
  // Either way the job stays as it was, with no opening lines left in it.
  for (auto bad : {u"abcdef", u"ab\"de"}) {
    wl.wepKey = bad;
    job = u"old";
    EXPECT_FALSE(MakePreWirelessCommand(&job, wl));
    EXPECT_EQ(job, u"old");
  }
  wl.security = 3, wl.passphrase = u"secret\r\n@PJL REBOOT";
  EXPECT_FALSE(MakePreWirelessCommand(&job, wl));
  // The WEP key still holds the refused text from the loop. The job is built all the same, since
  // that key is not looked at under passphrase security.
  wl.passphrase = u"secret words";
  ASSERT_TRUE(MakePreWirelessCommand(&job, wl));
  EXPECT_NE(job.find(u"SECURITY=WPAPSKAES PASSPHRASE=\"secret words\"\r\n"), std::u16string::npos);
}

TEST(WirelessPreSetting, KeyForms) {
  // A WEP key is 5 or 13 printable characters, or 10 or 26 hex digits, so the g in 012345678g
  // rules it out. A passphrase may have up to 63 printable characters, and 64 only if all are hex
  // digits; seven are too few. The DEL text has a valid WEP length and fails for its character
  // alone.
  struct Case {
    std::u16string text;
    bool wep, passphrase;
  } cases[] = {
      {u"ab de", true, false},
      {u"0123456789", true, true},
      {u"012345678g", false, true},
      {u"abcdefghijklm", true, true},
      {u"00112233445566778899aabbcc", true, true},
      {u"ab\x7f" u"de", false, false},
      {std::u16string(63, u'x'), false, true},
      {std::u16string(64, u'x'), false, false},
      {std::u16string(64, u'F'), false, true},
      {u"1234567", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckWepKey(c.text), c.wep) << qvactool::IsPrintableText(c.text) << c.text.size();
    EXPECT_EQ(CheckPassphrase(c.text), c.passphrase) << c.text.size();
  }
}

}  // namespace

namespace {

using namespace qvactool;

TEST(WirelessPreSetting, TheJoiningReplies) {
  // The whole text is matched, not its number: 00 is not taken for 0. An answer that is not known
  // becomes 255.
  EXPECT_EQ(PreWirelessStartResult(u"0"), 0);
  EXPECT_EQ(PreWirelessStartResult(u"2"), 2);
  EXPECT_EQ(PreWirelessStartResult(u"3"), 255);
  EXPECT_EQ(PreWirelessStartResult(u"00"), 255);
  // Both lines are needed, in either order. No lines give 4, a missing connectstatus 5 and a
  // missing errorstatus 6. An error number that is not known, such as 9, becomes 255 while the
  // read itself still succeeds.
  struct Case {
    std::vector<std::u16string> lines;
    int32_t status, connect, error;
  } cases[] = {
      {{u"connectstatus=4", u"errorstatus=0"}, 0, 4, 0},
      {{u"errorstatus=9", u"connectstatus=1"}, 0, 1, 255},
      {{}, 4, -1, -1},
      {{u"errorstatus=0"}, 5, -1, -1},
      {{u"CONNECTSTATUS=4", u"connectstatus=2"}, 6, -1, -1},
  };
  for (const auto& c : cases) {
    // Preset to -1 so that a write on failure would show: with status 6 a connect value was there
    // to read, yet neither output may change.
    int32_t connect = -1, error = -1;
    EXPECT_EQ(ReadPreWirelessStatus(c.lines, &connect, &error), c.status);
    EXPECT_EQ(connect, c.connect);
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
