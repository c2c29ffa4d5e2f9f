/*
 * Checks which local address is picked from a list and what the real lookups report. The table
 * tests pass hand-made byte arrays to ChooseIPv4Address and ChooseIPv6Address with a callback that
 * turns the entry at an index into text, so their results do not depend on the host's network. The
 * fixture tests run GetLocalIPv4Address and GetLocalHostAddress, whose answer does depend on the
 * host, and so accept either an address or one of the listed reason codes.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "KzFile.h"
#include "LocalAddress.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"

using namespace Kzpf;

namespace {

using V4 = std::array<BYTE, 4>;
using V6 = std::array<BYTE, 16>;

std::string Dotted(const V4& a) {
  char text[16];
  std::snprintf(text, sizeof(text), "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
  return text;
}

// Enough of the numeric IPv6 form for the cases below: groups in hex, the
// first run of zero groups as "::".
std::string Numeric(const V6& a) {
  unsigned groups[8];
  // The high byte comes first: 0x20, 0x01 gives group 0x2001.
  for (int i = 0; i < 8; ++i) groups[i] = static_cast<unsigned>(a[2 * i] << 8 | a[2 * i + 1]);
  int runStart = -1, runLength = 0;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    // Strictly longer, so the longest run wins and the first of equal ones stays. In 2001:db8::5
    // groups 2 to 6 are zero: start 2, length 5.
    if (j - i > runLength) runStart = i, runLength = j - i;
    i = j == i ? i + 1 : j;
  }
  std::string text;
  for (int i = 0; i < 8; ++i) {
    if (i == runStart) {
      text += "::";
      // The loop's own ++i supplies the last step: with start 2 and length 5, i becomes 6 here and
      // continues at 7.
      i += runLength - 1;
      continue;
    }
    if (!text.empty() && text.back() != ':') text += ":";
    char group[8];
    std::snprintf(group, sizeof(group), "%x", groups[i]);
    text += group;
  }
  return text;
}

// Fills head from the front and tail up against the end, leaving zeros between: {0xfe, 0x80} and
// {0x12, 0x34} give fe80::1234. Both together must not exceed 16 bytes.
V6 Six(std::initializer_list<int> head, std::initializer_list<int> tail) {
  V6 a{};
  size_t i = 0;
  for (int b : head) a[i++] = static_cast<BYTE>(b);
  i = 16 - tail.size();
  for (int b : tail) a[i++] = static_cast<BYTE>(b);
  return a;
}

}  // namespace

TEST(LocalAddressChoice, IPv4PrefersTheFirstRealAddress) {
  struct Case {
    std::vector<V4> addresses;
    WORD code;
    std::string chosen;
  };
  const std::vector<Case> cases = {
      {{{169, 254, 1, 1}, {10, 0, 0, 5}}, kAddressFound, "10.0.0.5"},
      {{{127, 0, 0, 1}, {169, 254, 1, 1}}, kAddressFound, "169.254.1.1"},
      {{{127, 0, 0, 1}}, kOnlyLoopback, ""},
      {{{127, 0, 0, 1}, {192, 168, 1, 2}, {10, 0, 0, 5}}, kAddressFound, "192.168.1.2"},
      {{{169, 254, 1, 1}, {169, 254, 2, 2}}, kAddressFound, "169.254.2.2"},  // a later 169.254 counts as any
      {{{169, 254, 1, 1}}, kAddressFound, "169.254.1.1"},
      {{}, kNoUsableAddress, ""},
  };
  for (const Case& c : cases) {
    std::string chosen;
    // The comma expression stores the text and then yields true, so conversion succeeds for each
    // index asked for.
    WORD code = ChooseIPv4Address(
        c.addresses, [&](size_t i, std::string* text) { return *text = Dotted(c.addresses[i]), true; }, &chosen);
    SCOPED_TRACE(c.addresses.empty() ? std::string("(none)") : Dotted(c.addresses[0]));
    EXPECT_EQ(code, c.code);
    if (code == kAddressFound) {
      EXPECT_EQ(chosen, c.chosen);
    }
  }
}

TEST(LocalAddressChoice, IPv6PassesOverLoopbackAndLinkLocal) {
  const V6 loopback = Six({}, {1});
  const V6 global = Six({0x20, 0x01, 0x0d, 0xb8}, {5});
  const V6 linkLocal = Six({0xfe, 0x80}, {0x12, 0x34});
  const V6 linkLocal2 = Six({0xfe, 0x80}, {0x56, 0x78});
  // fe80::1 and the address ending in ff:fd below are expected to be passed over like loopback,
  // although they carry the link-local prefix.
  const V6 pseudoOne = Six({0xfe, 0x80}, {1});
  const V6 pseudoFffd = Six({0xfe, 0x80}, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfd});
  struct Case {
    std::vector<V6> addresses;
    WORD code;
    std::string chosen;
  };
  // Order matters in these rows: linkLocal is the answer after loopback, but not after pseudoFffd.
  const std::vector<Case> cases = {
      {{linkLocal, loopback, global}, kAddressFound, "2001:db8::5"},
      {{loopback, linkLocal}, kAddressFound, "fe80::1234"},
      {{loopback}, kOnlyLoopback, ""},
      {{pseudoOne}, kOnlyLoopback, ""},
      {{pseudoFffd, linkLocal}, kOnlyLoopback, ""},  // nothing converted, a passed-over one seen
      {{linkLocal}, kAddressFound, "fe80::1234"},
      {{linkLocal, linkLocal2}, kAddressFound, "fe80::5678"},  // once a fallback is held
      {{}, kNoUsableAddress, ""},
  };
  for (const Case& c : cases) {
    std::string chosen;
    WORD code = ChooseIPv6Address(
        c.addresses, [&](size_t i, std::string* text) { return *text = Numeric(c.addresses[i]), true; }, &chosen);
    SCOPED_TRACE(c.addresses.empty() ? std::string("(none)") : Numeric(c.addresses[0]));
    EXPECT_EQ(code, c.code);
    if (code == kAddressFound) {
      EXPECT_EQ(chosen, c.chosen);
    }
  }
}

class LocalAddressTest : public qvtest::FreshMachine {};

TEST_F(LocalAddressTest, LookupsAnswerAnAddressOrAReason) {
  // Preset values that no outcome below accepts, so a lookup that leaves its outputs alone fails
  // the test.
  std::string text = "old";
  WORD code = 0xFFFF;
  if (GetLocalIPv4Address(&text, &code)) {
    EXPECT_EQ(code, kAddressFound);
    unsigned parts[4];
    char end = 0;
    // Exactly 4 means that the text ended after the fourth number; any further character would
    // fill end and make it 5.
    EXPECT_EQ(std::sscanf(text.c_str(), "%3u.%3u.%3u.%3u%c", &parts[0], &parts[1], &parts[2], &parts[3], &end), 4)
        << text;
    EXPECT_NE(text, "127.0.0.1");
  } else {
    EXPECT_TRUE(code == kHostNotResolved || code == kNoUsableAddress || code == kOnlyLoopback) << code;
    EXPECT_EQ(text, "");
  }
  text = "old";
  code = 0xFFFF;
  if (GetLocalHostAddress(&text, &code)) {
    EXPECT_EQ(code, kAddressFound);
    // 16 address bytes at two hexadecimal digits each.
    EXPECT_EQ(text.size(), 32u) << text;  // never a text with colons
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
  } else {
    EXPECT_TRUE(code == kAddrInfoFailed || code == kNoUsableAddress || code == kOnlyLoopback) << code;
    EXPECT_EQ(text, "");
  }
}

TEST_F(LocalAddressTest, APlantedLibraryInTheCurrentFolderIsNotLoaded) {
  const std::u16string folder = u"C:\\Work";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  CKzFile plant;
  ASSERT_TRUE(plant.Open((folder + u"\\ws2_32.dll").c_str(), CKzFile::kWrite));
  // The content is plain text, so loading this file must fail. That failure is how the bare-name
  // load below shows that the search reached the plant.
  ASSERT_EQ(plant.Write("not a module", 12), 12u);
  plant.Close();
  qvplat::SetCurrentWindowsDirectory(folder);
  // A search by bare name would take the planted file.
  HMODULE planted = LoadLibraryW(u"ws2_32.dll");
  EXPECT_EQ(planted, nullptr);
  if (planted != nullptr) FreeLibrary(planted);

  std::string text;
  WORD code = 0;
  // The return value is not checked, since a host without a usable address is acceptable here;
  // only the code for a missing library is not.
  GetLocalIPv4Address(&text, &code);
  EXPECT_NE(code, kWinsockMissing);
  GetLocalHostAddress(&text, &code);
  EXPECT_NE(code, kWinsockMissing);
  qvplat::SetCurrentWindowsDirectory(u"C:\\");
}
