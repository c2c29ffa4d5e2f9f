#include <gtest/gtest.h>
#include <windows.h>

#include "CommandLine.h"
#include "OrderAddress.h"
#include "OsVersion.h"
#include "UiLanguage.h"
#include "qvplat/machine.h"

namespace {

using qvsupplies::CommandLineOptions;

CommandLineOptions Parsed(const std::vector<std::u16string>& arguments) {
  CommandLineOptions o;
  o.ParseArguments(arguments);
  return o;
}

std::string Keys(const CommandLineOptions& o) {
  std::string out;
  for (const std::u16string& k : o.keys()) out += "[" + qvplat::ToUtf8(k) + "=" + qvplat::ToUtf8(*o.Find(k)) + "]";
  return out;
}

TEST(Options, ArgumentsAndStoredTextsReadAsTheStatusWindowWritesThem) {
  struct Case {
    std::vector<std::u16string> arguments;
    const char* keys;
  } cases[] = {
      {{u"/LP:Office Printer", u"Printer"}, "[LP=Office Printer]"},
      {{u"/TIME:10:30", u"-ST:ABC1234"}, "[TIME=10:30][ST=ABC1234]"},
      {{u"/KCMY:1", u"/KCMY:2", u"/KCMY:"}, "[KCMY=1][KCMY =2][KCMY  =]"},
      // Keys are case-sensitive; no ":", an empty key or no leading mark: dropped.
      {{u"/lp:x", u"/RECYCLE", u"/:x", u"KTS:1"}, "[lp=x]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Keys(Parsed(c.arguments)), c.keys);

  CommandLineOptions o = Parsed({u"/X:1"});
  o.ParseOptionString(u"lead /MD:123 /ST:ABC /KTS:5 /NOTE:LP:x /DL:\"2\"  /KCMY:\"00\" ");
  EXPECT_EQ(Keys(o), "[KTS=5][DL=2][KCMY=00]");
  o.ParseOptionString(u"no slash at all");
  EXPECT_TRUE(o.keys().empty());
  EXPECT_TRUE(o.options().empty());
}

std::u16string Address(const CommandLineOptions& options, const std::u16string& model, const std::u16string& tag,
                       bool withTag = true, uint32_t locale = 0x409) {
  qvsupplies::OrderAddressInputs in;
  in.site = u"https://order.example/shop?x=1";
  in.modelNumber = model;
  in.withServiceTag = withTag;
  in.serviceTag = tag;
  in.options = &options;
  in.panelLanguage = [] { return std::u16string(u"7"); };
  in.localeId = locale;
  return qvsupplies::BuildOrderAddress(in).value_or(u"(none)");
}

TEST(OrderAddress, FieldsInTheirOrderEachKeyAndValueEncoded) {
  const std::u16string site = u"https://order.example/shop?x=1";
  EXPECT_EQ(Address(Parsed({u"/LP:P7410", u"/ST:ABC1234", u"/DL:0", u"/KCMY:00"}), u"1234", u"ABC1234"),
            site + u"?MD=1234&ST=ABC1234&LS=Unknown&DL=0&LC=00000409&KCMY=00");
  // No tag: "000"; no "DL": the panel's language, and "99" without a model.
  EXPECT_EQ(Address(Parsed({u"/LP:P", u"/KCMY:1", u"/KCMY:2", u"/X:", u"/LS:mine"}), u"1234", u""),
            site + u"?MD=1234&ST=000&LS=Unknown&DL=7&LC=00000409&KCMY=1&KCMY=2&X=");
  EXPECT_EQ(Address(Parsed({}), u"", u"", false, 0), site + u"?LS=Unknown&DL=99&LC=00000000");
  // What comes from outside cannot add fields or change the address.
  EXPECT_EQ(Address(Parsed({u"/DL:1&MD=9", u"/KCMY:a b/\u00e9", u"/K&X=1:2", u"/K%41:3", u"/ :4", u"/LC:1"}), u"12 34",
                    u"A#1"),
            site + u"?MD=12%2034&ST=A%231&LS=Unknown&DL=1%26MD%3D9&LC=00000409&KCMY=a%20b%2F%C3%A9&LC=1");

  qvsupplies::OrderAddressInputs in;
  CommandLineOptions none;
  in.options = &none;
  for (const char16_t* bad : {u"", u"javascript:alert(1)", u"file:///C:/x", u"http://", u"\"http://x\""}) {
    in.site = bad;
    EXPECT_FALSE(qvsupplies::BuildOrderAddress(in).has_value()) << qvplat::ToUtf8(bad);
  }
  in.site = u"HTTP://order.example";
  EXPECT_TRUE(qvsupplies::BuildOrderAddress(in).has_value());
}

TEST(OrderAddress, SiteKindsLocalesTagsAndTheInstanceKey) {
  EXPECT_EQ(qvsupplies::OrderUrlKind(std::nullopt), 0);
  EXPECT_EQ(qvsupplies::OrderUrlKind(0u), 2);
  EXPECT_EQ(qvsupplies::OrderUrlKind(1u), 1);
  EXPECT_EQ(qvsupplies::OrderUrlKind(2u), 0);

  EXPECT_EQ(qvsupplies::ChooseLocaleId(0x409, {0x407, 0x409}, 0x411), 0x409u);
  EXPECT_EQ(qvsupplies::ChooseLocaleId(0x40C, {0x407, 0x409}, 0x411), 0x411u);

  for (const char16_t* good : {u"", u"abc123", u"ab12cd3", u"ABC1234"}) EXPECT_TRUE(qvsupplies::IsValidServiceTag(good));
  for (const char16_t* bad : {u"ABC12345", u"AB-123", u"AB-12", u"a b", u"\u00e91"})
    EXPECT_FALSE(qvsupplies::IsValidServiceTag(bad)) << qvplat::ToUtf8(bad);

  // Two starts that differ only in the queue name are one instance.
  CommandLineOptions a = Parsed({u"/LP:Queue 1", u"/ST:T1", u"/DL:1", u"/KTS:", u"/KCMY:00", u"/KCMY:01"});
  CommandLineOptions b = Parsed({u"/LP:Queue 2", u"/ST:T1", u"/DL:1", u"/KTS:", u"/KCMY:00", u"/KCMY:01"});
  EXPECT_EQ(qvsupplies::BuildInstanceKey(a, u"", u"F"), u"F ST:T1 DL:1 KCMY:00 KCMY:01");
  EXPECT_EQ(qvsupplies::BuildInstanceKey(a, u"", u"F"), qvsupplies::BuildInstanceKey(b, u"", u"F"));
  EXPECT_EQ(qvsupplies::BuildInstanceKey(a, u"T9", u""), u" ST:T9 DL:1 KCMY:00 KCMY:01");
}

TEST(OsPatterns, FieldsAreStarsOrNumbersAsTheCLibraryReadsThem) {
  const qvsupplies::OsVersion xp{2, 5, 1, 2600};
  struct Case {
    std::vector<std::u16string> patterns;
    bool match;
  } cases[] = {
      {{u"2,5,1"}, true},   {{u"2,*,*"}, true},     {{u"2,6,*"}, false}, {{u"1,*,*"}, false},
      {{u"2,5", u""}, false}, {{u"2, 5,1x"}, true}, {{u"2,+5,01"}, true}, {{}, false},
      {{u"x", u"2,6,0", u"*,*,1"}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(qvsupplies::MatchesOsPattern(xp, c.patterns), c.match);
  qvsupplies::OsVersion running = qvsupplies::OsVersion::Query();
  EXPECT_EQ(running.platform, 2u);
  EXPECT_GE(running.major, 5u);
}

TEST(UiLanguage, TheFallbackOnlyWhenTheInterfaceIsItAndTheSystemIsNot) {
  EXPECT_EQ(qvsupplies::UiLanguage(1033, 1031, 1033).Select(1), 1033);
  EXPECT_EQ(qvsupplies::UiLanguage(1041, 1031, 1033).Select(1), 1031);
  EXPECT_EQ(qvsupplies::UiLanguage(1041, 1031, 1033).Select(0), 1033);
  EXPECT_EQ(qvsupplies::UiLanguage(1033, 1033, 1033).Select(1), 1033);
  // Detected: the machine's own languages.
  qvsupplies::UiLanguage detected(1041);
  ASSERT_TRUE(detected.Detect());
  EXPECT_EQ(detected.Select(0), GetUserDefaultUILanguage());
  EXPECT_EQ(detected.system(), GetSystemDefaultLangID());
  detected.SetUiLanguage(1041);
  EXPECT_EQ(detected.Select(0), 1041);
}

}  // namespace
