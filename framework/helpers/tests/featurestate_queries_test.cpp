// The feature-state queries over a table-driven manager and a data manager
// with a programmable constraint handler: settings lists, feature tests,
// customisation locks, the mailbox move, document names, constrained and
// listed options and the reset of a layout group.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "DataMgr.h"
#include "FakeCstHandler.h"
#include "FeatureState.h"
#include "featurestate_fake_manager.h"

namespace Kzpf {
namespace {

using helperstest::FakeManager;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// A pair counts only when keyword and value both end in a NUL inside the given size, and an empty
// keyword ends the list. An empty value still makes a pair and is written.
TEST(ApplyDeviceSettingsList, WritesEveryWholePairUpToTheEmptyKeyword) {
  struct Case {
    const char* name;
    std::string buffer;
    DWORD size;  // 0: the whole buffer
    Pairs written;
  };
  using namespace std::string_literals;
  // The s suffix keeps the embedded NULs. A NUL before a digit is written \000, because an octal
  // escape takes up to three digits: "\0003" is a NUL and then '3', while "\03" would be one
  // character. With size 4, "A\0xyz\0\0" ends after "xy", so its value has no terminator and
  // nothing is written; "A\0x\0B\0y\0\0" ends just behind its first pair.
  const Case cases[] = {
      {"two pairs", "Duplex\0Long\0Copies\0003\0\0"s, 0, {{"Duplex", "Long"}, {"Copies", "3"}}},
      {"empty first keyword", "\0Duplex\0Long\0\0"s, 0, {}},
      {"empty value", "Name\0\0Copies\0002\0\0"s, 0, {{"Name", ""}, {"Copies", "2"}}},
      {"stops at the empty keyword", "A\0x\0\0B\0y\0\0"s, 0, {{"A", "x"}}},
      {"keyword without value at the end", "A\0x\0B\0"s, 0, {{"A", "x"}}},
      {"keyword cut at the end", "A\0x\0Bee"s, 0, {{"A", "x"}}},
      {"value cut at the end", "A\0x\0B\0yyy"s, 0, {{"A", "x"}}},
      {"size ends inside a value", "A\0xyz\0\0"s, 4, {}},
      {"size ends after a pair", "A\0x\0B\0y\0\0"s, 4, {{"A", "x"}}},
      {"no bytes", ""s, 0, {}},
  };
  for (const auto& c : cases) {
    FakeManager mgr;
    // size() counts the embedded NULs but not the one std::string keeps behind its data, so
    // "A\0x\0Bee" is passed as 7 bytes and its last keyword has no terminator within the size.
    const DWORD size = c.size != 0 ? c.size : static_cast<DWORD>(c.buffer.size());
    ApplyDeviceSettingsList(&mgr, size, c.buffer.data());
    EXPECT_EQ(mgr.writes, c.written) << c.name;
  }
  ApplyDeviceSettingsList(nullptr, 4, "A\0x\0");
  FakeManager mgr;
  ApplyDeviceSettingsList(&mgr, 4, nullptr);
  EXPECT_TRUE(mgr.writes.empty());
}

TEST(FeatureTests, ReadTheCurrentSettings) {
  FakeManager mgr;
  EXPECT_FALSE(IsWatermarkSelected(&mgr));
  mgr.values["wmName"] = "";
  EXPECT_FALSE(IsWatermarkSelected(&mgr));
  mgr.values["wmName"] = "Confidential";
  EXPECT_TRUE(IsWatermarkSelected(&mgr));

  EXPECT_FALSE(GetHeaderFooterItems(&mgr));
  mgr.values["HFDateToPrint"] = "Off";
  EXPECT_FALSE(GetHeaderFooterItems(&mgr));
  mgr.values["HFTimeToPrint"] = "On";
  EXPECT_TRUE(GetHeaderFooterItems(&mgr));

  EXPECT_FALSE(IsWarningDisplayShown(&mgr));
  mgr.values["WarningDisplaying"] = "show";
  EXPECT_FALSE(IsWarningDisplayShown(&mgr));
  mgr.values["WarningDisplaying"] = "Show";
  EXPECT_TRUE(IsWarningDisplayShown(&mgr));

  const std::string key = "*CapSupport_PSNEW_DRIVERCOLLATE:";
  EXPECT_FALSE(IsFeatureValueTrue(&mgr, key));
  mgr.globals[key] = "TRUE";
  EXPECT_FALSE(IsFeatureValueTrue(&mgr, key));
  mgr.globals[key] = "True";
  EXPECT_TRUE(IsFeatureValueTrue(&mgr, key));

  EXPECT_FALSE(IsWatermarkSelected(nullptr));
  EXPECT_FALSE(GetHeaderFooterItems(nullptr));
  EXPECT_FALSE(IsFeatureValueTrue(nullptr, key));
}

class DataQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    data.SetDeviceModelMgr(&mgr);
    data.SetCstHandler(&cst);
  }
  // Makes the driver a customised one with the feature locked to `option`.
  void Lock(const std::string& feature, const std::string& option) {
    // All three entries are needed for a lock: the driver-wide switch, the feature's NotChange
    // flag and the default option, which becomes the locked one. The current value is left alone,
    // so a test can place the feature on or off its lock.
    mgr.globals["*CustomizedDriver:"] = "True";
    mgr.featureAttributes[{feature, "*CustomizeFlag:"}] = {"NotChange"};
    mgr.featureAttributes[{feature, "DefaultOption"}] = {option};
  }
  static CWhyCstInfo Conflict(int32_t kind, const std::string& feature, const std::string& option) {
    CWhyCstInfo why;
    why.SetKind(kind);
    why.AddReason(feature, option, kind);
    return why;
  }

  // data is given the addresses of mgr and cst. Members are destroyed in reverse order, so it has
  // to stay declared after both of them.
  FakeManager mgr;
  cstfake::FakeCstHandler cst;
  CDataMgr data;
};

TEST_F(DataQueries, FeatureValueAndBidiKeyword) {
  mgr.values["Duplex"] = "Long";
  EXPECT_TRUE(IsFeatureValue(&data, "Duplex", "Long"));
  EXPECT_FALSE(IsFeatureValue(&data, "Duplex", "None"));
  EXPECT_TRUE(IsFeatureValue(&data, "Missing", ""));  // an unreadable value is empty

  struct Case {
    const char* set;  // null: absent
    HRESULT result;
    const char* feature;
  };
  // The names are matched with their case: "kz" fails just as a missing setting does, and a
  // failure leaves the output alone.
  const Case cases[] = {
      {"KZ", S_OK, "GetTrayInfomation"},
      {"WJQ", S_OK, "GetTrayInfomation"},
      {"RV", S_OK, "BiDirectionalCommunication"},
      {"kz", E_FAIL, "untouched"},
      {nullptr, E_FAIL, "untouched"},
  };
  for (const auto& c : cases) {
    if (c.set != nullptr) mgr.values["pfsst_FeatureSet"] = c.set;
    else mgr.values.erase("pfsst_FeatureSet");
    std::string feature = "untouched";
    EXPECT_EQ(GetBidiFeatureKeyword(&data, &feature), c.result) << (c.set ? c.set : "(absent)");
    EXPECT_EQ(feature, c.feature) << (c.set ? c.set : "(absent)");
  }
  EXPECT_EQ(GetBidiFeatureKeyword(nullptr, nullptr), E_FAIL);
}

// Duplex has the same flag and default option that Lock would give it, but *CustomizedDriver: is
// not set. Long differs from the current and the default option, both None, and is still allowed.
// The empty call list shows that the answer comes without asking the constraint handler.
TEST_F(DataQueries, AnyChangeIsAllowedOnADriverThatIsNotCustomised) {
  mgr.values["Duplex"] = "None";
  mgr.featureAttributes[{"Duplex", "*CustomizeFlag:"}] = {"NotChange"};
  mgr.featureAttributes[{"Duplex", "DefaultOption"}] = {"None"};
  EXPECT_TRUE(CanChangeToOption(&data, "Duplex", "Long"));
  EXPECT_TRUE(cst.Calls().empty());
}

TEST_F(DataQueries, ALockedFeatureTakesOnlyItsLockedOption) {
  Lock("Duplex", "Long");
  mgr.values["Duplex"] = "None";
  EXPECT_FALSE(CanChangeToOption(&data, "Duplex", "Short"));
  EXPECT_TRUE(CanChangeToOption(&data, "Duplex", "Long"));
  // The current option is always allowed, even off the lock.
  EXPECT_TRUE(CanChangeToOption(&data, "Duplex", "None"));
  // A "DefaultOption" flag is no lock.
  mgr.featureAttributes[{"Duplex", "*CustomizeFlag:"}] = {"DefaultOption"};
  EXPECT_TRUE(CanChangeToOption(&data, "Duplex", "Short"));
}

// Here the lock is on the other feature: Duplex itself is free, but setting it to Long would clash
// with MediaType at its locked option Plain.
TEST_F(DataQueries, AConflictWithALockedSettingForbidsTheChange) {
  Lock("MediaType", "Plain");
  mgr.values["Duplex"] = "None";
  for (int32_t kind : {kCstNotAllow, kCstDimout, kCstHide}) {
    cst.SetCheckResult("Duplex", "Long", Conflict(kind, "MediaType", "Plain"));
    EXPECT_FALSE(CanChangeToOption(&data, "Duplex", "Long")) << "kind " << kind;
  }
  // Other kinds name no conflicts to keep.
  cst.SetCheckResult("Duplex", "Long", Conflict(kCstChange, "MediaType", "Plain"));
  EXPECT_TRUE(CanChangeToOption(&data, "Duplex", "Long"));
  // A conflicting setting that is not at its lock can move.
  cst.SetCheckResult("Duplex", "Long", Conflict(kCstNotAllow, "MediaType", "Thick"));
  EXPECT_TRUE(CanChangeToOption(&data, "Duplex", "Long"));
}

// No conflict is set up here, so the answer hangs on the handler's resolution. It lists the
// settings that the change would bring with it, and these are compared with the locks: MediaType
// going to Thick leaves its lock Plain, so Long is refused.
TEST_F(DataQueries, AResolutionThatMovesALockedFeatureForbidsTheChange) {
  Lock("MediaType", "Plain");
  mgr.values["Duplex"] = "None";
  cst.SetResolveResult("Duplex", "Long", true, {{"Duplex", "Long", 0}, {"MediaType", "Thick", 0}});
  EXPECT_FALSE(CanChangeToOption(&data, "Duplex", "Long"));
  // Setting a locked feature to its own locked option breaks no lock.
  cst.SetResolveResult("Duplex", "Long", true, {{"Duplex", "Long", 0}, {"MediaType", "Plain", 0}});
  EXPECT_TRUE(CanChangeToOption(&data, "Duplex", "Long"));
  // Nor does the resolution of a change to the feature's own locked option.
  Lock("Duplex", "Long");
  // The resolution set above still stands. Its Duplex entry now concerns a locked feature too, and
  // passes because Long is its lock.
  EXPECT_TRUE(CanChangeToOption(&data, "Duplex", "Long"));
}

TEST_F(DataQueries, WithoutAConstraintHandlerOnlyTheLocksCount) {
  Lock("Duplex", "Long");
  mgr.values["Duplex"] = "None";
  CDataMgr bare;
  bare.SetDeviceModelMgr(&mgr);
  EXPECT_TRUE(CanChangeToOption(&bare, "Duplex", "Long"));
  EXPECT_FALSE(CanChangeToOption(&bare, "Duplex", "Short"));
  EXPECT_FALSE(IsOptionInConstrainedList(&bare, "Duplex", "Long"));
  EXPECT_FALSE(CanChangeToOption(nullptr, "Duplex", "Long"));
}

TEST_F(DataQueries, ConstrainedAndListedOptions) {
  CCstOptionsInfo options;
  // The kind decides, not mere presence in the list: Long is marked and counts, Short is listed as
  // not allowed and does not.
  options.Add("Long", kCstMarked, "");
  options.Add("Short", kCstNotAllow, "");
  cst.SetConstrainedOptions("Duplex", options);
  EXPECT_TRUE(IsOptionInConstrainedList(&data, "Duplex", "Long"));
  EXPECT_FALSE(IsOptionInConstrainedList(&data, "Duplex", "Short"));
  EXPECT_FALSE(IsOptionInConstrainedList(&data, "Duplex", "None"));
  EXPECT_FALSE(IsOptionInConstrainedList(&data, "Other", "Long"));

  EXPECT_FALSE(IsCurrentOptionConstrained(&data, "Duplex"));  // unreadable
  mgr.values["Duplex"] = "Long";
  EXPECT_TRUE(IsCurrentOptionConstrained(&data, "Duplex"));
  mgr.values["Duplex"] = "Short";
  EXPECT_FALSE(IsCurrentOptionConstrained(&data, "Duplex"));

  EXPECT_FALSE(IsCurrentOptionListed(&data, "Duplex"));  // no list
  // The current value is still Short from above, which this list does not hold. Below, Long is
  // found and "long" is not, so options are compared with their case.
  mgr.optionLists[{"Duplex", 0}] = {"None", "Long"};
  EXPECT_FALSE(IsCurrentOptionListed(&data, "Duplex"));
  mgr.values["Duplex"] = "Long";
  EXPECT_TRUE(IsCurrentOptionListed(&data, "Duplex"));
  mgr.values["Duplex"] = "long";
  EXPECT_FALSE(IsCurrentOptionListed(&data, "Duplex"));
}

// A bin MailBinN is written as two settings, OutputMethod MailBinN and then OutputBin MainBinN.
// The move needs SpecifyMailboxBin at System, a target that is a mailbox, and a present output
// that is another mailbox, TopTray or CenterTray. The refused rows return false with an empty
// write list, so a refusal changes nothing.
TEST(ApplyMailboxOutputBin, MovesAMailboxIntoTheOutputSettings) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> settings;
    const char* bin;
    bool result;
    Pairs written;
  };
  const std::map<std::string, std::string> fromMailbox{
      {"SpecifyMailboxBin", "System"}, {"OutputMethod", "MailBin1"}, {"OutputBin", "MainBin1"}};
  const Case cases[] = {
      {"mailbox to mailbox", fromMailbox, "MailBin2", true, {{"OutputMethod", "MailBin2"}, {"OutputBin", "MainBin2"}}},
      {"from the top tray",
       {{"SpecifyMailboxBin", "System"}, {"OutputMethod", "Stacker"}, {"OutputBin", "TopTray"}},
       "MailBin3", true, {{"OutputMethod", "MailBin3"}, {"OutputBin", "MainBin3"}}},
      {"from the centre tray",
       {{"SpecifyMailboxBin", "System"}, {"OutputMethod", "Stacker"}, {"OutputBin", "CenterTray"}},
       "MailBin1", true, {{"OutputMethod", "MailBin1"}, {"OutputBin", "MainBin1"}}},
      {"from another tray",
       {{"SpecifyMailboxBin", "System"}, {"OutputMethod", "Stacker"}, {"OutputBin", "Tray2"}}, "MailBin1", false, {}},
      {"the same mailbox", fromMailbox, "MailBin1", false, {}},
      {"not a mailbox", fromMailbox, "Stacker", false, {}},
      {"not chosen by the system",
       {{"SpecifyMailboxBin", "User"}, {"OutputMethod", "MailBin1"}, {"OutputBin", "MainBin1"}}, "MailBin2", false, {}},
      {"switch unreadable", {{"OutputMethod", "MailBin1"}}, "MailBin2", false, {}},
  };
  for (const auto& c : cases) {
    FakeManager mgr;
    mgr.values = c.settings;
    EXPECT_EQ(ApplyMailboxOutputBin(&mgr, c.bin), c.result) << c.name;
    EXPECT_EQ(mgr.writes, c.written) << c.name;
  }

  // The fake notes a write even when it is told to fail it. The single entry after the first call
  // therefore shows that OutputMethod was tried first and that OutputBin was not tried once it had
  // failed.
  FakeManager failing;
  failing.values = fromMailbox;
  failing.failingWrites = {"OutputMethod"};
  EXPECT_FALSE(ApplyMailboxOutputBin(&failing, "MailBin2"));
  EXPECT_EQ(failing.writes, (Pairs{{"OutputMethod", "MailBin2"}}));
  failing.failingWrites = {"OutputBin"};
  EXPECT_FALSE(ApplyMailboxOutputBin(&failing, "MailBin2"));
  EXPECT_FALSE(ApplyMailboxOutputBin(nullptr, "MailBin2"));
}

TEST(DocNameWithoutAppName, RemovesAProgramNameOnlyAtTheStart) {
  FakeManager mgr;
  // NoText gets no description and adds nothing to the list, while Empty has an empty one and adds
  // an empty string. Four options thus give three descriptions, in the order of the options.
  mgr.optionLists[{"ExePrefixInfo", 0}] = {"Word", "Empty", "Notepad", "NoText"};
  mgr.SetOptionAttribute("ExePrefixInfo", "Word", "*Description:", {"Microsoft Word - "});
  mgr.SetOptionAttribute("ExePrefixInfo", "Empty", "*Description:", {""});
  // The literal is split because a hex escape takes every hex digit that follows: the b and e of
  // the word would be drawn into \x9C. The bytes C3 9C are UTF-8 for U+00DC, which the
  // descriptions must hold as one UTF-16 unit.
  mgr.SetOptionAttribute("ExePrefixInfo", "Notepad", "*Description:", {"\xC3\x9C" "bersicht - "});

  std::vector<std::u16string> descriptions;
  GetExePrefixDescriptions(&mgr, &descriptions);
  EXPECT_EQ(descriptions, (std::vector<std::u16string>{u"Microsoft Word - ", u"", u"\u00DCbersicht - "}));

  struct Case {
    const char* setting;  // null: unreadable
    std::u16string name;
    std::u16string expected;
  };
  // The empty description stands before the third one and matches the start of every name, yet the
  // second row still loses its prefix, so an empty match must not end the search. The comparison
  // keeps to the case, which is why the "microsoft word" row stays whole.
  const Case cases[] = {
      {"On", u"Microsoft Word - Report.docx", u"Report.docx"},
      {"On", u"\u00DCbersicht - Plan", u"Plan"},
      {"On", u"Report - Microsoft Word - x", u"Report - Microsoft Word - x"},
      {"On", u"microsoft word - Report", u"microsoft word - Report"},
      {"Off", u"Microsoft Word - Report", u"Microsoft Word - Report"},
      {nullptr, u"Microsoft Word - Report", u"Microsoft Word - Report"},
  };
  for (const auto& c : cases) {
    if (c.setting != nullptr) mgr.values["RemoveAppNamefromDocName"] = c.setting;
    else mgr.values.erase("RemoveAppNamefromDocName");
    std::u16string name = c.name;
    GetDocNameWithoutAppName(&mgr, &name);
    EXPECT_EQ(name, c.expected);
  }
  std::u16string name = u"Microsoft Word - Report";
  GetDocNameWithoutAppName(nullptr, &name);
  EXPECT_EQ(name, u"Microsoft Word - Report");
}

// A data manager over a layout tree given as a table.
class LayoutDataMgr : public CDataMgr {
 public:
  // An item missing from the map makes EnumLayout return false; an item with an empty list returns
  // true and adds no names. The reset has to carry on after both.
  std::map<std::string, StringList> children;
  std::map<std::string, StringVector> features;
  bool EnumLayout(const std::string& name, StringList& names, bool) override {
    auto it = children.find(name);
    if (it == children.end()) return false;
    names.insert(names.end(), it->second.begin(), it->second.end());
    return true;
  }
  bool GetLayoutFeatures(const std::string& name, StringVector& out) override {
    auto it = features.find(name);
    if (it == features.end()) return false;
    out.insert(out.end(), it->second.begin(), it->second.end());
    return true;
  }
};

// The walk takes an item's own features first and then its children in order: Tab has none, Group1
// gives Duplex, Combo1 Copies, Combo2 Collate, and only then comes Combo3 with MediaType.
// NoDefault has no DefaultOption and is passed over, and of the two values for Copies the first is
// used.
TEST(ResetGroupToDefaults, SetsTheFeaturesOfEveryItemDepthFirst) {
  FakeManager mgr;
  LayoutDataMgr data;
  data.SetDeviceModelMgr(&mgr);
  data.children = {{"Tab", {"Group1", "Combo3"}}, {"Group1", {"Combo1", "Combo2"}}, {"Combo2", {}}};
  data.features = {{"Group1", {"Duplex"}},
                   {"Combo1", {"Copies", "NoDefault"}},
                   {"Combo2", {"Collate"}},
                   {"Combo3", {"MediaType"}}};
  mgr.featureAttributes[{"Duplex", "DefaultOption"}] = {"None"};
  mgr.featureAttributes[{"Copies", "DefaultOption"}] = {"1", "2"};
  mgr.featureAttributes[{"Collate", "DefaultOption"}] = {"On"};
  mgr.featureAttributes[{"MediaType", "DefaultOption"}] = {"Plain"};
  EXPECT_TRUE(ResetGroupToDefaults(&data, "Tab"));
  EXPECT_EQ(mgr.writes, (Pairs{{"Duplex", "None"}, {"Copies", "1"}, {"Collate", "On"}, {"MediaType", "Plain"}}));
  EXPECT_TRUE(ResetGroupToDefaults(&data, "Unknown"));
  EXPECT_TRUE(ResetGroupToDefaults(nullptr, "Tab"));
}

// The walk goes Tab, Group, Combo, and the last two point back to items already entered. Such an
// item must not be entered again, or the walk would not end or would write Duplex more than once.
TEST(ResetGroupToDefaults, EndsOnLayoutDataThatLoopBack) {
  FakeManager mgr;
  LayoutDataMgr data;
  data.SetDeviceModelMgr(&mgr);
  // The group lists its own tab and itself among its items.
  data.children = {{"Tab", {"Group"}}, {"Group", {"Tab", "Group", "Combo"}}, {"Combo", {"Group"}}};
  data.features = {{"Combo", {"Duplex"}}};
  mgr.featureAttributes[{"Duplex", "DefaultOption"}] = {"None"};
  EXPECT_TRUE(ResetGroupToDefaults(&data, "Tab"));
  EXPECT_EQ(mgr.writes, (Pairs{{"Duplex", "None"}}));
}

}  // namespace
}  // namespace Kzpf
