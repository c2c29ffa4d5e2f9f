// Which texts pass as an IPv4 literal, an IPv6 literal or a host name: the
// one check the programs run before a printer's address becomes part of a
// web address.
#include <gtest/gtest.h>

#include <cstring>

#include "qvplat/host_names.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"

namespace {

TEST(HostNames, EachFormTakesOnlyWhatItMayBe) {
  const struct {
    const char16_t* text;
    bool ipv4, ipv6, name;
  } cases[] = {
      {u"192.168.0.10", true, false, true},  // digits make labels too
      {u"0.0.0.0", true, false, true},
      {u"256.1.1.1", false, false, true},
      {u"999.999.999.999", false, false, true},
      {u"010.1.2.3", false, false, true},  // inet_addr would read octal
      {u"1.2.3", false, false, true},
      {u"1.2.3.4.5", false, false, true},
      {u"1..2.3", false, false, false},
      {u"1.2.3.4.", false, false, false},
      {u"0001.2.3.4", false, false, true},
      {u"fe80::1", false, true, false},
      {u"::", false, true, false},
      {u"::ffff:10.0.0.1", false, true, false},
      {u"2001:db8:0:0:0:0:0:7", false, true, false},
      {u"1:2:3:4:5:6:7:8:9", false, false, false},
      {u"1:2:3:4:5:6:7::8", false, false, false},
      {u"fe80::1::2", false, false, false},
      {u"12345::1", false, false, false},
      {u"fe80::1%eth0", false, false, false},
      {u"[2001:db8::8]", false, false, false},
      {u"::ffff:10.0.0.1:1", false, false, false},
      {u"printer-7.office.example", false, false, true},
      {u"P7410", false, false, true},
      {u"-lead.example", false, false, false},
      {u"trail-.example", false, false, false},
      {u"a b", false, false, false},
      {u"host:8080", false, false, false},
      {u"user@host", false, false, false},
      {u"evil.example/x", false, false, false},
      {u"host\nname", false, false, false},
      {u"h\u00f6st", false, false, false},
      {u"", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(qvplat::ToUtf8(c.text));
    EXPECT_EQ(qvplat::IsIpv4Literal(c.text), c.ipv4);
    EXPECT_EQ(qvplat::IsIpv6Literal(c.text), c.ipv6);
    EXPECT_EQ(qvplat::IsHostName(c.text), c.name);
    EXPECT_EQ(qvplat::IsHostAddress(c.text), c.ipv4 || c.ipv6 || c.name);
  }
  // A label of 63 characters and a name of 253 are the longest.
  const std::u16string label(63, u'a'), longer(64, u'a');
  EXPECT_TRUE(qvplat::IsHostName(label));
  EXPECT_FALSE(qvplat::IsHostName(longer));
  std::u16string name = label + u"." + label + u"." + label + u"." + std::u16string(61, u'b');
  EXPECT_EQ(name.size(), 253u);
  EXPECT_TRUE(qvplat::IsHostName(name));
  EXPECT_FALSE(qvplat::IsHostName(name + u"b"));
}

// The one reader of dotted addresses: the address it gives, and none of
// the other forms Windows' inet_addr reads.
TEST(HostNames, TheDottedReaderGivesTheAddressOfFourDecimalBytesOnly) {
  const struct {
    const char* text;
    bool ok;
    uint8_t bytes[4];
  } cases[] = {
      {"192.168.0.10", true, {192, 168, 0, 10}},
      {"255.255.255.255", true, {255, 255, 255, 255}},
      {"0.0.0.0", true, {0, 0, 0, 0}},
      {"999.999.999.999", false, {}},
      {"1..2.3", false, {}},
      {"127.1", false, {}},         // short form
      {"0x7f.0.0.1", false, {}},    // hex
      {"0177.0.0.1", false, {}},    // octal
      {"1.2.3.04", false, {}},
      {" 1.2.3.4", false, {}},
      {"1.2.3.4 ", false, {}},
      {"1.2.3.4\n", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t address = 0xDEADBEEF;
    EXPECT_EQ(qvplat::ParseIpv4(std::string_view(c.text), &address), c.ok);
    EXPECT_EQ(qvplat::ParseIpv4(qvplat::FromUtf8(c.text)), c.ok);
    if (c.ok) {
      EXPECT_EQ(std::memcmp(&address, c.bytes, 4), 0) << "network byte order";
    }
  }
  EXPECT_FALSE(qvplat::ParseIpv4(std::string_view("1.2.3.4\0junk", 12))) << "a zero inside";
  EXPECT_FALSE(qvplat::ParseIpv4(std::u16string_view(u"1.2.3.\u0664"))) << "an Arabic-Indic digit";
}

}  // namespace
