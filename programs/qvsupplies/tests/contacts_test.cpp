#include <gtest/gtest.h>

#include "Contacts.h"
#include "PhoneBook.h"
#include "qvplat/text.h"

namespace {

using qvsupplies::PhoneData;

std::u16string Text(uint32_t id) { return id == 4500 ? u"Ask your dealer" : qvplat::Format(u"<%u>", id); }

PhoneData List() {
  PhoneData d;
  d.products = {{u"P7410", {u"United States", u"germany", u"Atlantis"}}, {u"P0", {}}};
  d.defaults = {u"United States", u"germany", u"Atlantis", u"Japan"};
  d.numbers = {{u"United States", u"1-800"},
               {u"germany", u"0800"},
               {u"Atlantis", u"Please contact your local distributor for help"},
               {u"Japan", u"0120"}};
  d.locales = {{u"0409", u"United States"}, {u"0407", u"germany"}};
  return d;
}

TEST(Contacts, LinesOfTheModelWithTheUsersLocaleChosen) {
  const PhoneData d = List(), none;
  auto lines = qvsupplies::BuildContactLines(d, d, u"P7410", 0x407, Text);
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->lines, (std::vector<std::u16string>{u"1-800 - <4505>", u"0800 - <4517>", u"Ask your dealer - Atlantis"}));
  EXPECT_EQ(lines->selected, 1u);
  EXPECT_EQ(qvsupplies::BuildContactLines(d, d, u"P7410", 0x40C, Text)->selected, 0u);  // "0409"
  // A model without entries of its own: every entry; one listed empty: no line.
  EXPECT_EQ(qvsupplies::BuildContactLines(d, d, u"P5000", 0x411, Text)->lines.size(), 4u);
  EXPECT_TRUE(qvsupplies::BuildContactLines(d, d, u"P0", 0x411, Text)->lines.empty());
  // A reload that lost the list falls back on the first one's; none at all: no list.
  EXPECT_EQ(qvsupplies::BuildContactLines(none, d, u"P7410", 0x407, Text)->lines.size(), 3u);
  EXPECT_FALSE(qvsupplies::BuildContactLines(none, none, u"P7410", 0x407, Text));

  PhoneData changed = d;
  changed.numbers[u"germany"] = u"0900";
  EXPECT_TRUE(qvsupplies::SelectedContactChanged(changed, d, u"P7410", 1));
  EXPECT_FALSE(qvsupplies::SelectedContactChanged(changed, d, u"P7410", 0));
  EXPECT_FALSE(qvsupplies::SelectedContactChanged(changed, d, u"P7410", -1));
  EXPECT_FALSE(qvsupplies::SelectedContactChanged(changed, d, u"P7410", 3));
  changed.products[u"P7410"] = {u"Japan"};
  EXPECT_TRUE(qvsupplies::SelectedContactChanged(changed, d, u"P7410", 0));
  EXPECT_EQ(qvsupplies::CountryString(u"BRAZIL"), 4557u);
  EXPECT_EQ(qvsupplies::CountryString(u"Atlantis"), 0u);
}

TEST(PhoneListCheck, DueOnceTheIntervalHasPassedInUtc) {
  const std::time_t last = 1420070400;  // 2015-01-01 00:00:00 UTC
  const std::u16string stamp = u"20150101000000";
  struct Case {
    std::u16string text;
    uint32_t days;
    std::time_t now;
    bool due;
  } cases[] = {
      {stamp, 3, last + 3 * 86400 - 1, false}, {stamp, 3, last + 3 * 86400, false},
      {stamp, 3, last + 3 * 86400 + 1, true},  {stamp, 0, last, false},
      {stamp, 0, last + 1, true},              {u"00000000000000", 365, last, true},
      {u"", 365, last, true},                  {u"2015010100000", 365, last, true},
      {u"2015013200000x", 365, last, true},    {u"20150230000000", 365, last, true},
  };
  for (const Case& c : cases) EXPECT_EQ(qvsupplies::IsPhoneListCheckDue(c.text, c.days, c.now), c.due) << c.now - last;
}

}  // namespace
