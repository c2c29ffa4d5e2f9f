/*
 * Checks how CDXDAccess reads a compiled description: lookup by key and position or by key and
 * value, reading node text, and collecting values or handles. The fixture parses one small text
 * into a tree, compiles it to an image and wraps that in a description, which most tests query
 * through a reader of their own. Handles found by one call serve as the parent of the next, and a
 * null parent stands for the top level. Two tests compile other input, for repeated values and for
 * the registry path.
 */
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "DeviceDescription.h"
#include "DxdAccess.h"
#include "DxdImage.h"
#include "DxdTree.h"
#include "desc_test_util.h"

using namespace Kzpf;

namespace {

// PaperSize holds the near misses: *CapSupportX: differs from the prefix *CapSupport_ in its last
// character, and of its two *Feature: lines one names a top-level feature and the other does not.
const char kAccessText[] =
    "*DefaultStringDLL: STR_EN\n"
    "*Feature: RESDLL\n{\n"
    "  *Option: STR_EN\n  {\n    *Name: kzres_en.dll\n  }\n"
    "}\n"
    "*Feature: Duplex\n{\n  *Option: None\n  *Option: Long\n}\n"
    "*Feature: PaperSize\n{\n"
    "  *Option: A4\n  *Option: Letter\n"
    "  *CapSupport_Duplex: yes\n  *CapSupport_Staple: no\n  *CapSupportX: other\n"
    "  *Feature: Duplex\n  *Feature: Missing\n"
    "}\n";

class DxdAccessTest : public desctest::DescriptionTest {
 protected:
  void SetUp() override {
    desctest::DescriptionTest::SetUp();
    // The tree ends with SetUp, so the description has to work from the compiled image alone.
    CDxdTree tree(Write(u"model.dxd", kAccessText));
    desc_ = std::make_unique<CDeviceDescription_PlugIn_bin>(DxdBinaryImage::Compile(tree));
  }

  DxdNodeKey Feature(const char* name) {
    DxdNodeKey key;
    // EXPECT rather than ASSERT, because a fatal assertion cannot stand in a function that returns
    // a value. A failed lookup is recorded and the test goes on.
    EXPECT_TRUE(CDXDAccess(desc_.get()).FindEntry(nullptr, "*Feature:", name, &key)) << name;
    return key;
  }

  std::unique_ptr<CDeviceDescription_PlugIn_bin> desc_;
};

}  // namespace

TEST_F(DxdAccessTest, ResourceLibraryChainReadsTheLibraryName) {
  CDXDAccess access(desc_.get());
  DxdNodeKey node;
  std::string option;
  ASSERT_TRUE(access.FindChild(nullptr, "*DefaultStringDLL:", 0, &node));
  ASSERT_TRUE(access.GetNodeText(&node, &option));
  EXPECT_EQ(option, "STR_EN");
  DxdNodeKey feature, entry, name;
  ASSERT_TRUE(access.FindEntry(nullptr, "*Feature:", "RESDLL", &feature));
  // The text read above selects the block: STR_EN names the option whose *Name: is the library
  // file.
  ASSERT_TRUE(access.FindEntry(&feature, "*Option:", option.c_str(), &entry));
  ASSERT_TRUE(access.FindChild(&entry, "*Name:", 0, &name));
  std::string file = "kept";
  ASSERT_TRUE(access.GetNodeText(&name, &file));
  EXPECT_EQ(file, "kzres_en.dll");
  std::string direct;
  EXPECT_TRUE(access.GetValue(&entry, "*Name:", 0, &direct));
  EXPECT_EQ(direct, "kzres_en.dll");
}

TEST_F(DxdAccessTest, FailuresLeaveTheOutputsAsTheyWere) {
  CDXDAccess access(desc_.get());
  DxdNodeKey paper = Feature("PaperSize");
  std::string text = "kept";
  EXPECT_FALSE(access.GetValue(&paper, "", 0, &text));
  // A4 is at position 0 and Letter at 1, so 2 is the first position out of range.
  EXPECT_FALSE(access.GetValue(&paper, "*Option:", 2, &text));
  EXPECT_FALSE(access.GetValue(&paper, nullptr, 0, &text));
  EXPECT_EQ(text, "kept");

  DxdNodeKey node{nullptr, 77};
  EXPECT_FALSE(access.FindEntry(&paper, "*Option:", "B5", &node));
  EXPECT_FALSE(access.FindChild(&paper, "*Option:", 2, &node));
  EXPECT_EQ(node.index, 77u);
  // Index 0 stands for no node, since entry 0 of an image holds the entry count.
  DxdNodeKey nowhere{nullptr, 0};
  EXPECT_FALSE(access.GetNodeText(&nowhere, &text));
  EXPECT_EQ(text, "kept");

  std::vector<std::string> values{"old"};
  EXPECT_FALSE(access.GetValuesVector(&paper, nullptr, &values, false));
  EXPECT_EQ(values, std::vector<std::string>{"old"});

  // A reader without a description answers nothing.
  CDXDAccess none(nullptr);
  EXPECT_FALSE(none.GetValuesVector(nullptr, "*Feature:", &values, false));
  EXPECT_EQ(none.GetEntriesVector(nullptr, "*Feature:", nullptr), 0u);
  std::vector<DxdNodeKey> entries;
  EXPECT_EQ(none.GetEntriesVector(nullptr, "*Feature:", &entries), 0u);
  EXPECT_FALSE(none.GetValue(nullptr, "*DefaultStringDLL:", 0, &text));
  EXPECT_TRUE(entries.empty());
}

TEST_F(DxdAccessTest, PrefixModeMatchesEveryKeyThatBeginsWithTheText) {
  CDXDAccess access(desc_.get());
  DxdNodeKey paper = Feature("PaperSize");
  std::vector<std::string> values{"old"};
  EXPECT_TRUE(access.GetValuesVector(&paper, "*CapSupport_", &values, true));
  EXPECT_EQ(values, (std::vector<std::string>{"old", "yes", "no"}));  // appended, never cleared
  std::list<std::string> exact;
  // A search without a match still returns true and adds nothing; the false results above come
  // from a null key or a reader without a description.
  EXPECT_TRUE(access.GetValuesList(&paper, "*CapSupport_", &exact, false));
  EXPECT_TRUE(exact.empty());
  EXPECT_TRUE(access.GetValuesList(&paper, "*Option:", &exact, false));
  EXPECT_EQ(exact, (std::list<std::string>{"A4", "Letter"}));
}

TEST_F(DxdAccessTest, FeatureEntriesBelowTheTopLevelNameTopLevelFeatures) {
  CDXDAccess access(desc_.get());
  DxdNodeKey paper = Feature("PaperSize");
  std::vector<DxdNodeKey> entries(1, DxdNodeKey{nullptr, 5});
  // The result counts what this call added, not the three entries now in the vector. The
  // unresolved name counts too and keeps its place with index 0, so a caller must test the index
  // before using a handle.
  EXPECT_EQ(access.GetEntriesVector(&paper, "*Feature:", &entries), 2u);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].index, 5u);
  EXPECT_EQ(entries[1].index, Feature("Duplex").index);
  EXPECT_EQ(entries[2].index, 0u);  // "Missing" has no top-level feature

  std::list<DxdNodeKey> options;
  EXPECT_EQ(access.GetEntriesList(&paper, "*Option:", &options), 2u);
  ASSERT_EQ(options.size(), 2u);
  DxdNodeKey letter;
  ASSERT_TRUE(access.FindEntry(&paper, "*Option:", "Letter", &letter));
  EXPECT_EQ(options.back().index, letter.index);
  EXPECT_NE(options.front().index, 0u);
}

TEST_F(DxdAccessTest, ChildrenSharingAValueGiveTheFirstHandleTwice) {
  // The text form merges such entries, so the list is built by hand.
  desctest::NodeList root;
  root.Add("*Menu:", "m1");
  root.Add("*Menu:", "m1");
  root.Add("*Menu:", "m2");
  CDeviceDescription_PlugIn_bin desc(DxdBinaryImage::Compile(root.head()));
  CDXDAccess access(&desc);
  std::vector<DxdNodeKey> entries;
  // Each handle is the first entry with that value, so m1, m1, m2 give three handles but two
  // distinct ones.
  EXPECT_EQ(access.GetEntriesVector(nullptr, "*Menu:", &entries), 3u);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].index, entries[1].index);
  EXPECT_NE(entries[2].index, entries[0].index);
  std::string second;
  // Lookup by position does count the repeat, which puts m2 at 2 and not at 1.
  ASSERT_TRUE(access.GetValue(nullptr, "*Menu:", 2, &second));
  EXPECT_EQ(second, "m2");
}

TEST_F(DxdAccessTest, DriverKeyOfThePerUserStoreComesFromRegSubKey) {
  struct Case {
    const char* text;
    std::u16string expected;
  } cases[] = {{"*RegSubKey: \"Vendor\\Sub Key\"\n", u"Software\\Vendor\\Sub Key"},
               {"*ModelName: X\n", u"Software\\Undefined\\Print Driver Data"},
               {"*RegSubKey: \"\"\n", u"Software\\Undefined\\Print Driver Data"}};
  for (const Case& c : cases) {
    CDxdTree tree(Write(u"keyed.dxd", c.text));
    CDeviceDescription_PlugIn_bin description(DxdBinaryImage::Compile(tree));
    EXPECT_EQ(DriverRegKeyPathOf(&description), c.expected) << c.text;
  }
  // No description gives an empty path, whereas a description with a missing or empty *RegSubKey:
  // gives the Undefined path.
  EXPECT_EQ(DriverRegKeyPathOf(nullptr), u"");
}
