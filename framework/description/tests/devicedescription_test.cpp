/*
 * Checks lookups on a compiled description: by key and value, by position, by exact key or prefix,
 * and by walking down from an entry. The fixture writes a small text, parses it and compiles it to
 * an image for each test, so tests share no state. Besides found values, the tests pin down the
 * error codes, the handling of handles that name no entry, and whether returned lists are the same
 * cached object.
 */
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "DeviceDescription.h"
#include "DxdImage.h"
#include "DxdTree.h"
#include "desc_test_util.h"

using namespace Kzpf;

namespace {

// The shapes are deliberate: A4 has a filled block, Letter an empty one and Legal none.
// "*CapSupportX:" shares the prefix "*CapSupport" with two other keys but not "*CapSupport_", so
// the two prefixes match 3 and 2 entries. The last key holds a byte above 0x7F.
const char kText[] =
    "*ModelID: 0x7B1\n"
    "*Feature: PaperSize\n{\n"
    "  *Option: A4\n  {\n    *Name: A4 paper\n  }\n"
    "  *Option: Letter\n  {\n  }\n"
    "  *Option: Legal\n"
    "  *CapSupport_Duplex: yes\n  *CapSupport_Staple: no\n  *CapSupportX: other\n"
    "  *Feature: Nested\n"
    "}\n"
    "*Feature: Duplex\n{\n  *Option: None\n}\n"
    "*List: one\n*Menu: m1\n*Menu: m2\n"
    "*K\xE9y: high\n";

class DeviceDescriptionTest : public desctest::DescriptionTest {
 protected:
  void SetUp() override {
    desctest::DescriptionTest::SetUp();
    // The tree is gone when SetUp returns, so the tests read from the compiled image alone.
    CDxdTree tree(Write(u"model.dxd", kText));
    desc_ = std::make_unique<CDeviceDescription_PlugIn_bin>(DxdBinaryImage::Compile(tree));
  }

  DxdNodeKey Feature(const char* name) {
    DxdNodeKey key;
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns one.
    EXPECT_EQ(desc_->FindEntry(nullptr, &key, "*Feature:", name), S_OK) << name;
    return key;
  }

  std::vector<std::string> Values(const DxdNodeKey* parent, const char* key, bool prefix) {
    const char* const* values = nullptr;
    DWORD count = 0;
    EXPECT_EQ(desc_->GetValueList(parent, &values, &count, key, prefix), S_OK);
    std::vector<std::string> out;
    for (DWORD i = 0; i < count; ++i) out.emplace_back(values[i]);
    // The array has one slot more than count, and that slot is null. The strings are copied out,
    // so the result does not depend on the description's storage.
    EXPECT_EQ(values[count], nullptr);
    return out;
  }

  std::unique_ptr<CDeviceDescription_PlugIn_bin> desc_;
};

}  // namespace

TEST_F(DeviceDescriptionTest, FeaturesAreFoundByNameWhateverTheParent) {
  DxdNodeKey paper = Feature("PaperSize");
  DxdNodeKey viaChild;
  // A "*Feature:" lookup ignores the parent and searches the top level, so Duplex is found even
  // from PaperSize. Other keys, such as "*Option:" below, are searched among the parent's
  // children.
  ASSERT_EQ(desc_->FindEntry(&paper, &viaChild, "*Feature:", "Duplex"), S_OK);
  EXPECT_EQ(viaChild.index, Feature("Duplex").index);
  // "Nested" is a "*Feature:" entry only inside a block.
  EXPECT_EQ(desc_->FindEntry(&paper, &viaChild, "*Feature:", "Nested"), E_FAIL);
  EXPECT_EQ(desc_->FindEntry(nullptr, &viaChild, "*Feature:", "Missing"), E_FAIL);

  DxdNodeKey option;
  ASSERT_EQ(desc_->FindEntry(&paper, &option, "*Option:", "Letter"), S_OK);
  EXPECT_STREQ(desc_->GetText(&option), "Letter");
  // The codes differ by case: a missing feature gives E_FAIL, another missing entry or an empty
  // key E_INVALIDARG, and a null argument E_FAIL.
  EXPECT_EQ(desc_->FindEntry(&paper, &option, "*Option:", "B5"), E_INVALIDARG);
  EXPECT_EQ(desc_->FindEntry(nullptr, &option, "", "x"), E_INVALIDARG);
  EXPECT_EQ(desc_->FindEntry(nullptr, nullptr, "*Option:", "x"), E_FAIL);
  EXPECT_EQ(desc_->FindEntry(nullptr, &option, nullptr, "x"), E_FAIL);
  EXPECT_EQ(desc_->FindEntry(nullptr, &option, "*Option:", nullptr), E_FAIL);
}

TEST_F(DeviceDescriptionTest, FirstTopLevelFeatureOfANameWins) {
  // The list is built by hand because loading a text merges equal siblings, so two features named
  // "A" would not survive it.
  desctest::NodeList top;
  top.Add("*Feature:", "A");
  top.Add("*Name:", "between");
  top.Add("*Feature:", "A");
  CDeviceDescription_PlugIn_bin desc(DxdBinaryImage::Compile(top.head()));
  DxdNodeKey key;
  ASSERT_EQ(desc.FindEntry(nullptr, &key, "*Feature:", "A"), S_OK);
  // Index 1 is the first top-level entry, so the earlier "A" was chosen and not the one after
  // "*Name:".
  EXPECT_EQ(key.index, 1u);
}

TEST_F(DeviceDescriptionTest, ChildrenByKeyAndPosition) {
  DxdNodeKey paper = Feature("PaperSize");
  DxdNodeKey node;
  // The position counts from 0 among the children with this key only: A4 is 0, Letter 1 and Legal
  // 2, so 3 is past the end.
  ASSERT_EQ(desc_->FindChild(&paper, &node, "*Option:", 2), S_OK);
  EXPECT_STREQ(desc_->GetText(&node), "Legal");
  EXPECT_EQ(desc_->FindChild(&paper, &node, "*Option:", 3), E_INVALIDARG);
  EXPECT_EQ(desc_->FindChild(&paper, &node, "", 0), E_INVALIDARG);
  EXPECT_EQ(desc_->FindChild(&paper, nullptr, "*Option:", 0), E_FAIL);
  EXPECT_EQ(desc_->FindChild(&paper, &node, nullptr, 0), E_FAIL);

  std::vector<DxdNodeKey> menus;
  ASSERT_EQ(desc_->FindChildByKey(nullptr, "*Menu:", &menus), S_OK);
  ASSERT_EQ(menus.size(), 2u);
  // Neighbouring siblings have consecutive indexes in the image.
  EXPECT_EQ(menus[1].index, menus[0].index + 1);

  const char* text = nullptr;
  DWORD size = 0;
  ASSERT_EQ(desc_->GetValue(nullptr, &text, &size, "*ModelID:", 0), S_OK);
  EXPECT_STREQ(text, "0x7B1");
  // The size counts the terminating NUL: five characters and one more.
  EXPECT_EQ(size, 6u);
  ASSERT_EQ(desc_->GetValue(nullptr, &text, &size, "*K\xE9y:", 0), S_OK);  // bytes above 0x7F hash as signed
  EXPECT_STREQ(text, "high");
  EXPECT_EQ(desc_->GetValue(nullptr, nullptr, &size, "*ModelID:", 0), E_INVALIDARG);
  EXPECT_EQ(desc_->GetValue(nullptr, &text, &size, "", 0), E_INVALIDARG);
  EXPECT_EQ(desc_->GetValue(nullptr, &text, &size, nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(desc_->GetValue(nullptr, &text, &size, "*ModelID:", 1), E_INVALIDARG);
}

TEST_F(DeviceDescriptionTest, ValueListsAreCachedPerKeyAndMode) {
  DxdNodeKey paper = Feature("PaperSize");
  EXPECT_EQ(Values(&paper, "*Option:", false), (std::vector<std::string>{"A4", "Letter", "Legal"}));
  EXPECT_EQ(Values(&paper, "*CapSupport_", true), (std::vector<std::string>{"yes", "no"}));
  // Without prefix mode the whole key must match, and no entry has exactly this key.
  EXPECT_TRUE(Values(&paper, "*CapSupport_", false).empty());

  const char* const* first = nullptr;
  const char* const* again = nullptr;
  const char* const* prefixed = nullptr;
  DWORD count = 0;
  desc_->GetValueList(&paper, &first, &count, "*Option:", false);
  desc_->GetValueList(&paper, &again, &count, "*Option:", false);
  desc_->GetValueList(&paper, &prefixed, &count, "*Option:", true);
  // Pointers are compared, not contents: the same request returns the same array. The prefix
  // request matches the same three options but has an array of its own, since the mode is part of
  // what identifies a cached list.
  EXPECT_EQ(first, again);
  EXPECT_NE(first, prefixed);

  // An entry without children, and a key nobody has, give the shared empty list.
  DxdNodeKey legal;
  ASSERT_EQ(desc_->FindEntry(&paper, &legal, "*Option:", "Legal"), S_OK);
  const char* const* none = nullptr;
  desc_->GetValueList(&legal, &none, &count, "*Name:", false);
  EXPECT_EQ(count, 0u);
  const char* const* nobody = nullptr;
  desc_->GetValueList(nullptr, &nobody, &count, "*Nobody:", false);
  // Both empty results point to one array, though they differ in parent and key.
  EXPECT_EQ(none, nobody);
  EXPECT_EQ(desc_->GetValueList(nullptr, &nobody, &count, nullptr, false), E_FAIL);
}

TEST_F(DeviceDescriptionTest, CountingAndCopyingChildren) {
  DxdNodeKey paper = Feature("PaperSize");
  // An empty prefix counts nothing here, while GetChildValues below takes the same arguments to
  // mean every child.
  EXPECT_EQ(desc_->CountChildren(&paper, nullptr, "", true), 0u);
  std::unique_ptr<const char*[]> values;
  EXPECT_EQ(desc_->CountChildren(&paper, &values, "*CapSupport", true), 3u);
  ASSERT_TRUE(values);
  EXPECT_STREQ(values[2], "other");
  EXPECT_EQ(values[3], nullptr);

  std::vector<std::string> all;
  ASSERT_EQ(desc_->GetChildValues(&paper, &all, "", true), S_OK);
  // Three options, three "*CapSupport" entries and the nested feature make 7. The "*Name:" inside
  // A4 is not counted, as only direct children are.
  EXPECT_EQ(all.size(), 7u);  // every child
  std::vector<std::string> none;
  ASSERT_EQ(desc_->GetChildValues(&paper, &none, "", false), S_OK);
  EXPECT_TRUE(none.empty());
}

TEST_F(DeviceDescriptionTest, WalkingDownAndInvalidHandles) {
  DxdNodeKey root;
  ASSERT_TRUE(desc_->GetRoot(&root));
  // Index 0 names no entry, so the first real one is 1. A null parent stands for the top level in
  // the calls that follow.
  EXPECT_EQ(root.index, 1u);
  DxdNodeKey first;
  ASSERT_TRUE(desc_->MoveToFirstChild(nullptr, &first));
  EXPECT_EQ(first.index, 1u);
  EXPECT_EQ(desc_->GetFirstChild(nullptr), 1u);

  DxdNodeKey paper = Feature("PaperSize");
  DxdNodeKey a4;
  ASSERT_TRUE(desc_->MoveToFirstChild(&paper, &a4));
  EXPECT_STREQ(desc_->GetText(&a4), "A4");
  EXPECT_EQ(desc_->GetFirstChild(&paper), a4.index);

  DxdNodeKey letter, legal, out;
  ASSERT_EQ(desc_->FindEntry(&paper, &letter, "*Option:", "Letter"), S_OK);
  ASSERT_EQ(desc_->FindEntry(&paper, &legal, "*Option:", "Legal"), S_OK);
  EXPECT_FALSE(desc_->MoveToFirstChild(&letter, &out));  // an empty block
  // An empty block still has a nonzero child index, although there is no entry to move to. A
  // nonzero GetFirstChild therefore does not prove that a child exists.
  EXPECT_NE(desc_->GetFirstChild(&letter), 0u);
  EXPECT_FALSE(desc_->MoveToFirstChild(&legal, &out));  // no block
  DxdNodeKey zero{nullptr, 0};
  EXPECT_FALSE(desc_->MoveToFirstChild(&zero, &out));
  EXPECT_EQ(desc_->GetFirstChild(&zero), 0u);

  // Handles that name no entry (index 0, a terminator, beyond the table)
  // give no text and no children, and touch nothing outside the image.
  const DWORD n = desc_->Image().EntryCount();
  // These marker values show that the failing calls in the loop leave their outputs alone.
  const char* text = "untouched";
  DWORD size = 99;
  // The last entry, n - 1, is a terminator, and n is the first index past the table. With
  // 0xFFFFFFFF, adding one in 32 bits would wrap to 0, so a bounds check written that way would
  // let it through.
  for (DWORD index : {0u, n - 1, n, n + 1000, 0xFFFFFFFFu}) {
    DxdNodeKey bad{nullptr, index};
    EXPECT_EQ(desc_->GetTextByIndex(index), nullptr) << index;
    EXPECT_EQ(desc_->GetText(&bad), nullptr) << index;
    EXPECT_EQ(desc_->GetNodeText(&bad, &text, &size), E_INVALIDARG) << index;
    EXPECT_EQ(desc_->FindChild(&bad, &out, "*Option:", 0), E_INVALIDARG) << index;
  }
  EXPECT_STREQ(text, "untouched");
  EXPECT_EQ(size, 99u);
  EXPECT_EQ(desc_->GetNodeText(nullptr, &text, &size), E_INVALIDARG);
  ASSERT_EQ(desc_->GetNodeText(&a4, &text, &size), S_OK);
  EXPECT_STREQ(text, "A4");
  EXPECT_EQ(size, 3u);
}

TEST_F(DeviceDescriptionTest, SplitList) {
  struct Case {
    const char* text;
    std::vector<std::string> items;
  };
  // Commas and parentheses separate items, and blanks and newlines around an item are dropped
  // while inner ones stay, as in "B c". A text that opens with a parenthesis, after any blanks,
  // first gives the whole group and then its parts: "(A,B)" yields three items. A doubled comma
  // yields "," as an item, but a blank tail yields none.
  for (const Case& c : std::vector<Case>{{"A, B (C)", {"A", "B", "C"}},
                                         {"(A,B)", {"(A,B)", "A", "B"}},
                                         {"  (A)", {"(A)", "A"}},
                                         {"A,,B", {"A", ",", "B"}},
                                         {"A, ", {"A"}},
                                         {" A \n,\nB c ", {"A", "B c"}},
                                         {"", {}},
                                         {"one", {"one"}}}) {
    std::vector<std::string> items;
    EXPECT_TRUE(desc_->SplitList(c.text, &items)) << c.text;
    EXPECT_EQ(items, c.items) << c.text;
  }
  std::vector<std::string> items;
  // Null text is a failure, unlike the empty text above, which succeeds with no items.
  EXPECT_FALSE(desc_->SplitList(nullptr, &items));
}

TEST_F(DeviceDescriptionTest, SourceFolderAndOption) {
  EXPECT_EQ(desc_->GetSourcePath(), u"");
  EXPECT_EQ(desc_->GetOption(), 0u);
  desc_->SetSourcePath(u"C:\\drivers\\P7410\\model.dxd");
  EXPECT_EQ(desc_->GetSourcePath(), u"C:\\drivers\\P7410\\");
  // Only the part up to the last backslash is kept, backslash included. A path without one has no
  // folder, so the earlier folder stays.
  desc_->SetSourcePath(u"nofolder.dxd");
  EXPECT_EQ(desc_->GetSourcePath(), u"C:\\drivers\\P7410\\");
  desc_->SetOption(0xCAFE);
  EXPECT_EQ(desc_->GetOption(), 0xCAFEu);
}

TEST_F(DeviceDescriptionTest, LookupsFromManyThreads) {
  DxdNodeKey paper = Feature("PaperSize");
  // Threads only count mismatches; the one check runs after all of them have joined.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const char* const* values = nullptr;
        DWORD count = 0;
        std::string key = i % 2 ? "*Option:" : "*CapSupport";
        // Mixing i and t makes the threads ask for different keys and modes at the same time, so
        // cached lists are created and read concurrently.
        desc_->GetValueList(&paper, &values, &count, key.c_str(), (i + t) % 3 == 0);
        DxdNodeKey found;
        if (desc_->FindEntry(nullptr, &found, "*Feature:", "Duplex") != S_OK) ++wrong;
        // Only odd rounds are checked: "*Option:" gives the same three values in both modes,
        // whereas "*CapSupport" gives 3 with prefix matching and 0 without.
        if (i % 2 && (count != 3 || std::strcmp(values[0], "A4") != 0)) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}
