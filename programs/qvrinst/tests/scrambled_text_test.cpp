// The colour access password's scrambled form: the XOR key by byte position,
// Base64 both ways, and the length the value may have.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ScrambledText.h"

namespace qvrinst {
namespace {

std::string Decoded(const std::string& text) {
  uint8_t out[300] = {};
  int length = 0;
  EXPECT_EQ(Base64Decode(text.c_str(), static_cast<int>(text.size()), out, &length, sizeof out), 0) << text;
  return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(length));
}

TEST(ScrambledText, EachByteTakesTheKeyByteOfItsPlaceAndTwiceGivesTheInputBack) {
  const uint8_t* key = CacScrambleKey();
  const uint8_t zeros[6] = {};
  for (int length = 1; length <= 6; ++length) {
    uint8_t out[6] = {}, back[6] = {};
    int n = 0;
    ASSERT_EQ(ScrambleBytes(zeros, length, out, &n, 6), 0);
    ASSERT_EQ(n, length);
    for (int i = 0; i < length; ++i) EXPECT_EQ(out[i], key[i % 4]) << "byte " << i << " of " << length;
    ASSERT_EQ(ScrambleBytes(out, length, back, &n, 6), 0);
    EXPECT_EQ(std::memcmp(back, zeros, static_cast<size_t>(length)), 0);
  }
  uint8_t out[8] = {};
  int n = -1;
  EXPECT_EQ(ScrambleBytes(zeros, 4, out, &n, 3), -3);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(ScrambleBytes(zeros, 6, out, &n, 5), -3);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(ScrambleBytes(nullptr, 4, out, &n, 8), -1);
  EXPECT_EQ(ScrambleBytes(zeros, 0, out, &n, 8), -2);
  EXPECT_EQ(ScrambleBytes(zeros, 4, out, &n, 0), -2);
}

TEST(ScrambledText, Base64IsTheStandardFormBothWays) {
  struct Case {
    std::string bytes, text;
  } cases[] = {{"abc", "YWJj"}, {std::string(1, '\0'), "AA=="}, {"ab", "YWI="}, {"hello!!", "aGVsbG8hIQ=="}};
  for (const Case& c : cases) {
    char out[32] = {};
    int n = 0;
    ASSERT_EQ(Base64Encode(reinterpret_cast<const uint8_t*>(c.bytes.data()), static_cast<int>(c.bytes.size()), out,
                           &n, sizeof out),
              0);
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.text);
    EXPECT_EQ(Decoded(c.text), c.bytes);
  }
  EXPECT_EQ(Decoded(" YW\tJj\r\n"), "abc");
  char out[8] = {};
  int n = 0;
  EXPECT_EQ(Base64Encode(reinterpret_cast<const uint8_t*>("abcd"), 4, out, &n, 7), -3);
  uint8_t bytes[8] = {};
  EXPECT_EQ(Base64Decode("YWJjYWJj", 8, bytes, &n, 5), -3);
  EXPECT_EQ(Base64Decode(nullptr, 4, bytes, &n, 8), -1);
}

TEST(ScrambledText, ATextUpTo192BytesEncodesAndALongerOneIsRefusedNotCut) {
  std::string encoded = "kept";
  EXPECT_EQ(EncodeScrambledText("", &encoded), 0);
  EXPECT_EQ(encoded, "kept");

  ASSERT_EQ(EncodeScrambledText("Colour-1", &encoded), 1);
  uint8_t scrambled[16] = {}, plain[16] = {};
  int n = 0, m = 0;
  ASSERT_EQ(Base64Decode(encoded.c_str(), static_cast<int>(encoded.size()), scrambled, &n, sizeof scrambled), 0);
  ASSERT_EQ(ScrambleBytes(scrambled, n, plain, &m, sizeof plain), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(plain), static_cast<size_t>(m)), "Colour-1");

  ASSERT_EQ(EncodeScrambledText(std::string(192, 'p'), &encoded), 1);
  EXPECT_EQ(encoded.size(), 256u);
  EXPECT_EQ(EncodeScrambledText(std::string(193, 'p'), &encoded), 0);
  EXPECT_EQ(encoded, "");
}

}  // namespace
}  // namespace qvrinst
