#include <gtest/gtest.h>

#include <string>

#include "KzpsMultiSz.h"

namespace {

using Kzps::CMultiSzA;
using Kzps::CMultiSzPairA;

// A multi-string from its entries.
std::string Multi(std::initializer_list<std::string> entries) {
  std::string s;
  for (auto& e : entries) s += e + '\0';
  return s + '\0';
}

std::string S(const char* p) { return p ? p : "(null)"; }

TEST(MultiSzTest, AppendRefusesWhatDoesNotFitAndNeverPassesTheBuffer) {
  CMultiSzA list;
  ASSERT_TRUE(list.Append(std::string(3067, 'x').c_str()));
  ASSERT_EQ(list.UsedBytes(), 3068u);
  CMultiSzA other;
  ASSERT_TRUE(other.Append(std::string(3067, 'x').c_str()));
  EXPECT_FALSE(list.Append(nullptr));
  EXPECT_FALSE(list.Append(""));
  EXPECT_FALSE(other.Append("abc"));  // 3068 + 3 + 2 > 3072
  EXPECT_EQ(other.Count(), 1u);
  EXPECT_TRUE(list.Append("ab"));  // 3068 + 2 + 2 = 3072
  EXPECT_EQ(list.Count(), 2u);
  EXPECT_FALSE(list.Append("z"));
  EXPECT_EQ(list.Data()[CMultiSzA::kBufferSize - 1], '\0');  // the final empty entry
  EXPECT_EQ(S(list.GetAt(1)), "ab");

  // A multi-string goes in whole or not at all.
  CMultiSzA multi;
  ASSERT_TRUE(multi.AppendMulti(Multi({"one", "two"}).c_str()));
  ASSERT_TRUE(multi.Append("three"));
  EXPECT_EQ(multi.Count(), 3u);
  EXPECT_FALSE(multi.AppendMulti(nullptr));
  std::string big = Multi({std::string(2000, 'a'), std::string(1100, 'b')});
  EXPECT_FALSE(multi.AppendMulti(big.c_str()));
  EXPECT_EQ(multi.Count(), 3u);
  EXPECT_EQ(std::string(multi.Data(), multi.UsedBytes() + 1), Multi({"one", "two", "three"}));
}

TEST(MultiSzTest, ReadingByIndexCursorAndValue) {
  CMultiSzA list;
  EXPECT_EQ(list.Next(), nullptr);
  EXPECT_EQ(list.GetAt(0), nullptr);
  for (const char* t : {"a", "bb", "ccc"}) ASSERT_TRUE(list.Append(t));
  EXPECT_EQ(S(list.GetAt(0)), "a");
  EXPECT_EQ(S(list.GetAt(2)), "ccc");  // count - 1: the last entry
  EXPECT_EQ(list.GetAt(3), nullptr);   // count
  EXPECT_EQ(list.GetAt(-1), nullptr);
  // The cursor starts on the first entry; Next moves on from it.
  EXPECT_EQ(S(list.Next()), "bb");
  EXPECT_EQ(S(list.Next()), "ccc");
  EXPECT_EQ(list.Next(), nullptr);
  EXPECT_TRUE(list.Contains("bb"));
  EXPECT_FALSE(list.Contains("b"));
  EXPECT_FALSE(list.Contains(nullptr));
  std::string m = Multi({"x", "yy"});
  EXPECT_EQ(S(CMultiSzA::FindMultiSzEntry(m.c_str(), "yy")), "yy");
  EXPECT_EQ(CMultiSzA::FindMultiSzEntry(m.c_str(), "y"), nullptr);
}

TEST(MultiSzPairTest, SeparatedPairs) {
  CMultiSzPairA pairs('=');
  std::string answer = Multi({"UserID=abc", "AccountID=7"});
  pairs.SetText(answer.c_str());
  EXPECT_EQ(pairs.Count(), 4u);  // names and values
  EXPECT_EQ(S(pairs.FindValue("UserID")), "abc");
  EXPECT_EQ(S(pairs.FindValue("AccountID")), "7");
  EXPECT_EQ(pairs.FindValue("abc"), nullptr);  // found after the separator, but it is no name
  EXPECT_TRUE(pairs.Contains("abc"));
  EXPECT_EQ(pairs.FindValue("User"), nullptr);  // a prefix of a name is not the name
  EXPECT_EQ(pairs.FindValue("Password"), nullptr);
  EXPECT_EQ(S(pairs.GetAt(0)), "UserID=abc");
  EXPECT_EQ(S(pairs.GetAt(-3)), "UserID=abc");
  EXPECT_EQ(S(pairs.GetAt(1)), "AccountID=7");
  EXPECT_EQ(pairs.GetAt(2), nullptr);  // below the count, but past the last pair
  EXPECT_EQ(pairs.GetAt(4), nullptr);
  EXPECT_EQ(S(pairs.Next()), "AccountID=7");
  EXPECT_EQ(pairs.Next(), nullptr);
  // The pair list is filled only as a whole.
  EXPECT_FALSE(pairs.Append("Password=x"));
  EXPECT_FALSE(pairs.AppendMulti(answer.c_str()));
  EXPECT_EQ(pairs.Count(), 4u);
}

TEST(MultiSzPairTest, TwoEntryPairs) {
  CMultiSzPairA pairs;
  std::string text = Multi({"A", "B", "B", "C"});
  pairs.SetText(text.c_str());
  EXPECT_EQ(pairs.Count(), 4u);
  EXPECT_EQ(S(pairs.FindValue("A")), "B");
  EXPECT_EQ(pairs.FindValue("B"), nullptr);  // the first B is A's value
  EXPECT_EQ(pairs.FindValue("C"), nullptr);
  EXPECT_TRUE(pairs.Contains("C"));
  EXPECT_EQ(S(pairs.GetAt(1)), "B");  // the second pair's name
  EXPECT_EQ(S(pairs.Next()), "B");    // from name to name
  EXPECT_EQ(pairs.Next(), nullptr);
  // A name without a value has none.
  std::string odd = Multi({"K", "V", "Lone"});
  pairs.SetText(odd.c_str());
  EXPECT_EQ(pairs.FindValue("Lone"), nullptr);
}

TEST(MultiSzPairTest, SetTextTakesAListOnlyWhenItFits) {
  CMultiSzPairA pairs('=');
  std::string fits = Multi({"k=" + std::string(3068, 'v')});  // 3071 bytes with its NUL, 3072 with the final one
  pairs.SetText(fits.c_str());
  EXPECT_EQ(pairs.Count(), 2u);
  EXPECT_EQ(S(pairs.FindValue("k")).size(), 3068u);
  // 3076 bytes and the final NUL.
  std::string tooLong = Multi({"k=" + std::string(2000, 'v'), "m=" + std::string(1070, 'w')});
  pairs.SetText(tooLong.c_str());
  EXPECT_EQ(pairs.Count(), 0u);
  EXPECT_EQ(pairs.GetAt(0), nullptr);
  EXPECT_EQ(pairs.FindValue("k"), nullptr);
  pairs.SetText(nullptr);
  EXPECT_EQ(pairs.Count(), 0u);
}

}  // namespace
