#include <gtest/gtest.h>

#include <numeric>

#include "Scramble.h"

namespace {

TEST(Scramble, ItsOwnInverseWithTheKindsPairAndKeysFromTheSettings) {
  std::vector<uint8_t> plain(260, 0);
  const char text[] = "ftp://user:secret@127.0.0.1/list.xml";
  std::copy(text, text + sizeof text, plain.begin());
  qvsupplies::ScrambleKeys keys;
  for (int kind : {0, 1, 2, 3, 4, 7, -1}) {
    std::vector<uint8_t> once = qvsupplies::ScrambleXData(plain.data(), plain.size(), kind, keys);
    ASSERT_EQ(once.size(), plain.size());
    EXPECT_NE(once, plain);
    EXPECT_EQ(qvsupplies::ScrambleXData(once.data(), once.size(), kind, keys), plain) << kind;
  }
  EXPECT_EQ(qvsupplies::ScrambleXData(plain.data(), 260, 7, keys), qvsupplies::ScrambleXData(plain.data(), 260, 5, keys));
  EXPECT_NE(qvsupplies::ScrambleXData(plain.data(), 260, 0, keys), qvsupplies::ScrambleXData(plain.data(), 260, 1, keys));

  // Keys of the settings: long key 0..79, short key 0..11; byte 80 takes
  // long-key byte 1 and short-key byte 3 (80 mod 11), byte 12 short-key byte 1.
  std::vector<uint8_t> block(92);
  std::iota(block.begin(), block.end(), uint8_t{0});
  for (size_t i = 80; i < 92; ++i) block[i] = static_cast<uint8_t>(0x40 + i - 80);
  qvsupplies::ScrambleKeys own;
  own.ReplaceFrom({{u"XKEY2", block}, {u"XKEY3", std::vector<uint8_t>(91)}});
  std::vector<uint8_t> zeros(81, 0);
  std::vector<uint8_t> out = qvsupplies::ScrambleXData(zeros.data(), zeros.size(), 2, own);
  EXPECT_EQ(out[0], 0x00 ^ 0x40);
  EXPECT_EQ(out[12], 12 ^ 0x41);
  EXPECT_EQ(out[80], 1 ^ 0x43);
  // A malformed block keeps the built-in pair.
  EXPECT_EQ(qvsupplies::ScrambleXData(plain.data(), 260, 3, own), qvsupplies::ScrambleXData(plain.data(), 260, 3, keys));
  EXPECT_FALSE(own.Replace(6, block));
}

}  // namespace
