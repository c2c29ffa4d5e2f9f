// The devmode-emulation section of the customisation file and its queries.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include "DevmodeEmulation.h"
#include "DriverInfo.h"
#include "KzFile.h"
#include "fresh_machine.h"
#include "installed_p7410.h"
#include "qvplat/machine.h"

namespace {

using Kzpf::DevmodeEmulationItem;
using Kzpf::DevmodeEmulationTable;
using Kzpf::DmeBinMapping;
using Kzpf::DmeVariant;

// A loaded table, freed when the test ends.
class Table {
 public:
  // Takes ownership of the loaded table, null included, so a test must not free it a second time.
  explicit Table(DevmodeEmulationTable* table) : table_(table) {}
  // Passes the address of the pointer, the form the free function takes; the item references
  // handed out by item() are dead after this.
  ~Table() { Kzpf::FreeDmeSection(&table_); }
  // A copy would hold the same pointer, and both destructors would free one table.
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  DevmodeEmulationTable* get() const { return table_; }
  DevmodeEmulationTable** address() { return &table_; }
  // Dereferences the table unchecked, so it needs a successful load and an index below itemCount.
  const DevmodeEmulationItem& item(WORD index) const { return table_->items[index]; }

  DWORD Map(WORD index, DWORD source) const {
    // A start value that no test expects, so a mapping that reports success without writing its
    // result shows up in the comparison.
    DWORD out = 0xDEADBEEF;
    EXPECT_EQ(DevmodeEmulationTable::MapValue(&table_->items[index], source, &out), Kzpf::kDmeOk);
    return out;
  }

 private:
  DevmodeEmulationTable* table_;
};

// The differing bin entries as {target, source} pairs.
std::vector<std::pair<DWORD, DWORD>> BinPairs(Table& table) {
  // Both outputs start with values that are wrong on purpose: the query has to write a count and a
  // pointer even when no entry differs.
  WORD count = 0xFFFF;
  DmeBinMapping* pairs = reinterpret_cast<DmeBinMapping*>(1);
  EXPECT_EQ(Kzpf::GetDmeBinMappings(table.address(), 3, &count, &pairs), Kzpf::kDmeOk);
  std::vector<std::pair<DWORD, DWORD>> out;
  for (WORD i = 0; i < count; ++i) out.emplace_back(pairs[i].target, pairs[i].source);
  // The query hands the array over to its caller, to be released with GlobalFree; with no
  // differing entries the pointer may be null.
  if (pairs != nullptr) GlobalFree(pairs);
  return out;
}

// The tests go the whole way through a real file: WriteCfg puts the lines into a customisation
// file, Load reads it into a table, and the queries then run on that table.
class DmeSectionTest : public qvtest::FreshMachine {
 protected:
  // Writes a customisation file with these lines in "[DME,1]" (no section
  // at all for a null text) and returns its path.
  std::u16string WriteCfg(const char* dmeLines, const char* otherSections = "[Log]\r\nLog=0\r\n") {
    std::string text = otherSections;
    if (dmeLines != nullptr) text += std::string("[DME,1]\r\n") + dmeLines;
    // The path is the same on every call, so a test that loads two tables reuses the file; the
    // first table has to stay valid after that.
    const std::u16string path = qvplat::TempDir() + u"\\P7410.cfg";
    Kzpf::CKzFile file;
    EXPECT_TRUE(file.Open(path.c_str(), Kzpf::CKzFile::kWrite));
    EXPECT_EQ(file.Write(text.data(), static_cast<DWORD>(text.size())), text.size());
    return path;
  }

  // A failed load is reported but does not stop the test, so the null pointer still reaches the
  // caller.
  DevmodeEmulationTable* Load(const char* dmeLines, DmeVariant variant = DmeVariant::kUiPlugIn) {
    DevmodeEmulationTable* table = Kzpf::LoadDmeSectionFor(WriteCfg(dmeLines).c_str(), variant);
    EXPECT_NE(table, nullptr);
    return table;
  }

  // Runs the given field mask and the application's collate value through the table and returns
  // the resulting mask.
  static DWORD Fields(Table& table, DWORD fields, SHORT collate) {
    DWORD out = 0;
    EXPECT_EQ(DevmodeEmulationTable::ComputeFields(table.address(), fields, collate, &out), Kzpf::kDmeOk);
    return out;
  }

};

TEST_F(DmeSectionTest, NoPathOrNoFileGivesNoTable) {
  EXPECT_EQ(Kzpf::LoadDmeSection(nullptr, 1), nullptr);
  EXPECT_EQ(Kzpf::LoadDmeSection(u"C:\\nowhere\\P7410.cfg", 1), nullptr);
}

TEST_F(DmeSectionTest, FileWithoutSectionGivesTheInitialTable) {
  Table table(Kzpf::LoadDmeSection(WriteCfg(nullptr).c_str(), 1));
  ASSERT_NE(table.get(), nullptr);
  EXPECT_EQ(table.get()->sectionPresent, 0u);
  EXPECT_EQ(table.get()->itemCount, 6);
  EXPECT_EQ(table.get()->formDbMode, 0);
  // The arrays are in item index order. A merge of 1 sets the item's field bits, 0 clears them,
  // and -1 marks an item that has no merge setting.
  const WORD ids[] = {6, 18, 14, 13, 24, 15};
  const SHORT merges[] = {-1, 1, 1, 1, 0, -1};
  const WORD counts[] = {18, 2, 0, 20, 9, 0};
  for (WORD i = 0; i < 6; ++i) {
    EXPECT_EQ(table.item(i).id, ids[i]) << i;
    EXPECT_EQ(table.item(i).merge, merges[i]) << i;
    EXPECT_EQ(table.item(i).mappingCount, counts[i]) << i;
    EXPECT_EQ(table.item(i).changed, 0u) << i;
  }
  // Collation, resolution and source are taken from the application's
  // DEVMODE, the media type is not.
  EXPECT_EQ(Fields(table, DM_MEDIATYPE, 1), DWORD{DM_COLLATE | DM_PRINTQUALITY | DM_YRESOLUTION | DM_DEFAULTSOURCE});
  // The initial bin entries each map a source to itself, so none of them counts as differing.
  EXPECT_TRUE(BinPairs(table).empty());
}

TEST_F(DmeSectionTest, BinLinesMapEverySourceTheyName) {
  // The key names the target and the number after "=" is the source, so "bin.TRAY1=14" turns
  // source 14 into 1. A repeated key adds an entry instead of replacing the earlier one: 20
  // initial entries and two lines make 22.
  Table table(Load("bin.TRAY1=14\r\nbin.TRAY1=8\r\n"));
  EXPECT_EQ(table.get()->sectionPresent, 1u);
  EXPECT_EQ(table.item(Kzpf::kDmeItemBin).mappingCount, 22);
  EXPECT_EQ(table.item(Kzpf::kDmeItemBin).changed, 1u);
  EXPECT_EQ(table.Map(Kzpf::kDmeItemBin, 14), 1u);
  EXPECT_EQ(table.Map(Kzpf::kDmeItemBin, 8), 1u);
  EXPECT_EQ(table.Map(Kzpf::kDmeItemBin, 3), 3u);
  EXPECT_EQ(BinPairs(table), (std::vector<std::pair<DWORD, DWORD>>{{1, 14}, {1, 8}}));
}

TEST_F(DmeSectionTest, WindowsValueStartsFromTheBuiltInList) {
  // This setting gives a list of 26 entries, of which seven change their source. The first entry
  // with a matching source decides, so the order of the list matters.
  Table table(Load("bin.WindowsValue=1\r\n"));
  EXPECT_EQ(table.item(Kzpf::kDmeItemBin).mappingCount, 26);
  EXPECT_EQ(table.Map(Kzpf::kDmeItemBin, 11), 4u);  // "4 from 11" stands before "11 from 11"
  EXPECT_EQ(table.Map(Kzpf::kDmeItemBin, 14), 1u);
  EXPECT_EQ(BinPairs(table),
            (std::vector<std::pair<DWORD, DWORD>>{{1, 14}, {1, 8}, {1, 9}, {4, 5}, {4, 6}, {4, 11}, {4, 10}}));
}

TEST_F(DmeSectionTest, KeysAreComparedIgnoringCase) {
  Table table(Load("BIN.tray1=14\r\nFormDB.MODE=1\r\n"));
  EXPECT_EQ(table.Map(Kzpf::kDmeItemBin, 14), 1u);
  EXPECT_EQ(table.get()->formDbMode, 1);
}

TEST_F(DmeSectionTest, DefaultAppliesToSourcesNoEntryNames) {
  Table without(Load(""));
  EXPECT_EQ(without.get()->sectionPresent, 1u);  // an empty section still counts as present
  // With neither an entry nor a default, a source passes through unchanged.
  EXPECT_EQ(without.Map(Kzpf::kDmeItemBin, 999), 999u);
  Table with(Load("bin.default=7\r\n"));
  EXPECT_EQ(with.Map(Kzpf::kDmeItemBin, 999), 7u);
  // The default does not override an entry: source 3 has one that maps it to itself, so it stays 3
  // and does not become 7.
  EXPECT_EQ(with.Map(Kzpf::kDmeItemBin, 3), 3u);
}

TEST_F(DmeSectionTest, SettingsAnItemDoesNotAllowAreNotRead) {
  Table table(Load("color.merge=1\r\ncollate.mode=1\r\nfields.merge=1\r\n"));
  EXPECT_EQ(table.item(Kzpf::kDmeItemColor).merge, -1);
  EXPECT_EQ(table.item(Kzpf::kDmeItemCollate).mode, -1);
  EXPECT_EQ(table.item(Kzpf::kDmeItemFields).merge, -1);
  // A line that is not read must not mark its item as changed either.
  for (WORD i = 0; i < 6; ++i) EXPECT_EQ(table.item(i).changed, 0u) << i;
}

TEST_F(DmeSectionTest, TheLastLineCountsEvenWhenItIsNoNumber) {
  Table table(Load("bin.merge=0\r\nbin.merge=zz\r\nmedia.merge=0\r\nmedia.merge=1\r\nformdb.mode=0x101\r\n"
                   "resolution.mode=\r\n"));
  // The unreadable second line still displaces the first, so the result is the initial 1 and not
  // the 0 of "bin.merge=0".
  EXPECT_EQ(table.item(Kzpf::kDmeItemBin).merge, 1);  // unchanged initial value
  EXPECT_EQ(table.item(Kzpf::kDmeItemMedia).merge, 1);
  EXPECT_EQ(table.item(Kzpf::kDmeItemResolution).mode, 0);  // no character after "="
  EXPECT_EQ(table.get()->formDbMode, 1);                     // the low byte
}

TEST_F(DmeSectionTest, FieldLinesClearAndSetMaskBits) {
  // A value of 1 clears the field's bit and 2 sets it. The merges run after these lines, which is
  // why PAPERSIZE stays cleared while COLLATE comes back.
  Table table(Load("fields.COLLATE=1\r\nfields.PAPERSIZE=1\r\nfields.DUPLEX=2\r\n"));
  // COLLATE is cleared by its line and set again by the collate merge 1.
  EXPECT_EQ(Fields(table, DM_PAPERSIZE | DM_COLLATE, 1),
            DWORD{DM_DUPLEX | DM_COLLATE | DM_PRINTQUALITY | DM_YRESOLUTION | DM_DEFAULTSOURCE});
}

TEST_F(DmeSectionTest, CollateMergeTwoFollowsTheMappedValue) {
  // The collate names swap the two values.
  Table table(Load("collate.merge=2\r\ncollate.COLLATE_TRUE=0\r\ncollate.COLLATE_FALSE=1\r\n"));
  EXPECT_EQ(table.Map(Kzpf::kDmeItemCollate, 0), 1u);
  EXPECT_EQ(table.Map(Kzpf::kDmeItemCollate, 1), 0u);
  EXPECT_EQ(Fields(table, 0, 1) & DM_COLLATE, DWORD{DM_COLLATE});  // maps to 0: set
  EXPECT_EQ(Fields(table, DM_COLLATE, 0) & DM_COLLATE, 0u);        // maps to 1: cleared
}

TEST_F(DmeSectionTest, DevmodeValuesAreMappedInPlace) {
  // Each member goes through its own item's mapping: collate 5 becomes 1, source 14 becomes 1 and
  // media type 3 becomes 514.
  Table table(Load("bin.WindowsValue=1\r\nmedia.WindowsValue=1\r\ncollate.COLLATE_TRUE=5\r\n"));
  DEVMODEW devmode{};
  devmode.dmSize = sizeof(DEVMODEW);
  devmode.dmCollate = 5;
  devmode.dmDefaultSource = 14;
  devmode.dmMediaType = 3;
  EXPECT_EQ(DevmodeEmulationTable::MapDevmodeValues(table.address(), &devmode), Kzpf::kDmeOk);
  EXPECT_EQ(devmode.dmCollate, 1);
  EXPECT_EQ(devmode.dmDefaultSource, 1);
  EXPECT_EQ(devmode.dmMediaType, 514u);
  // A null DEVMODE gives the same result code as a missing table.
  EXPECT_EQ(DevmodeEmulationTable::MapDevmodeValues(table.address(), nullptr), Kzpf::kDmeNoTable);
  DevmodeEmulationTable* none = nullptr;
  EXPECT_EQ(DevmodeEmulationTable::MapDevmodeValues(&none, &devmode), Kzpf::kDmeNoTable);
}

TEST_F(DmeSectionTest, FieldsBeyondAShortDevmodeAreLeftAlone) {
  Table table(Load("media.WindowsValue=1\r\nbin.WindowsValue=1\r\n"));
  // An older application's DEVMODE ends before dmMediaType; what follows its
  // public part belongs to the driver and must not change.
  DEVMODEW devmode{};
  // The size ends before dmICMMethod, which lies ahead of dmMediaType. The variable itself is full
  // length, so a write past dmSize would show as 514 in place of 3.
  devmode.dmSize = offsetof(DEVMODEW, dmICMMethod);
  devmode.dmDefaultSource = 14;
  devmode.dmMediaType = 3;
  EXPECT_EQ(DevmodeEmulationTable::MapDevmodeValues(table.address(), &devmode), Kzpf::kDmeOk);
  EXPECT_EQ(devmode.dmDefaultSource, 1);
  EXPECT_EQ(devmode.dmMediaType, 3u);
}

TEST_F(DmeSectionTest, ItemModeAnswersOnlyTheMergedItems) {
  Table table(Load("resolution.merge=0\r\n"));
  SHORT merge = 99;
  EXPECT_EQ(DevmodeEmulationTable::GetItemMode(table.get(), 2, &merge), Kzpf::kDmeOk);
  EXPECT_EQ(merge, 0);
  // Items 0 and 5 have no merge setting, and 6 is one past the last item.
  for (WORD index : {WORD{0}, WORD{5}, WORD{6}}) {
    EXPECT_EQ(DevmodeEmulationTable::GetItemMode(table.get(), index, &merge), Kzpf::kDmeBadIndex) << index;
  }
  EXPECT_EQ(DevmodeEmulationTable::GetItemMode(nullptr, 1, &merge), Kzpf::kDmeNoTable);
  DWORD out = 0;
  // The resolution item has no mapping entries, which is reported like a missing table and not as
  // a value passed through.
  EXPECT_EQ(DevmodeEmulationTable::MapValue(&table.item(Kzpf::kDmeItemResolution), 600, &out), Kzpf::kDmeNoTable);
  WORD count = 0;
  DmeBinMapping* pairs = nullptr;
  EXPECT_EQ(Kzpf::GetDmeBinMappings(nullptr, 3, &count, &pairs), Kzpf::kDmeNoTable);
}

TEST_F(DmeSectionTest, MediaNamesDifferInTheRenderingBuild) {
  // Both tables come from the same lines, so the differences below stem from the variant alone:
  // PAPER_THICK is 514 in one and 1 in the other.
  Table ui(Load("media.PAPER_THICK=7\r\nmedia.WindowsValue=1\r\n", DmeVariant::kUiPlugIn));
  Table render(Load("media.PAPER_THICK=7\r\nmedia.WindowsValue=1\r\n", DmeVariant::kRenderPlugIn));
  EXPECT_EQ(ui.Map(Kzpf::kDmeItemMedia, 7), 514u);
  EXPECT_EQ(render.Map(Kzpf::kDmeItemMedia, 7), 1u);
  EXPECT_EQ(ui.Map(Kzpf::kDmeItemMedia, 13), 526u);
  // The rendering variant has no entry for source 13, so the value comes back as it went in.
  EXPECT_EQ(render.Map(Kzpf::kDmeItemMedia, 13), 13u);
}

TEST(DmeNumberTest, AcceptsHexAfterPrefixOrPlainDecimal) {
  // Decimal input wraps at 32 bits instead of being refused: 4294967297 is 2^32 + 1 and gives 1.
  const std::pair<const char16_t*, DWORD> good[] = {
      {u"0", 0}, {u"12", 12}, {u"0x1F", 31}, {u"0X1f", 31}, {u"0x101", 257}, {u"4294967297", 1}};
  for (const auto& [text, value] : good) {
    DWORD out = 0;
    EXPECT_TRUE(Kzpf::ParseDmeNumber(text, &out)) << qvplat::ToUtf8(text);
    EXPECT_EQ(out, value) << qvplat::ToUtf8(text);
  }
  // The whole text must be digits, so signs, blanks, trailing characters and a prefix without
  // digits are all refused.
  for (const char16_t* text : {u"", u"0x", u"-1", u"+1", u" 1", u"1 ", u"0x1g", u"x1", u"1x"}) {
    // On failure the output keeps its old value, which lets a caller set its initial value
    // beforehand.
    DWORD out = 77;
    EXPECT_FALSE(Kzpf::ParseDmeNumber(text, &out)) << qvplat::ToUtf8(text);
    EXPECT_EQ(out, 77u);
  }
  EXPECT_FALSE(Kzpf::ParseDmeNumber(nullptr, nullptr));
}

class ShippedDmeSectionTest : public kzfwtest::InstalledP7410 {};

TEST_F(ShippedDmeSectionTest, TheShippedCustomisationFileEmulatesBins) {
  const std::u16string cfg = Kzpf::FindDependentFile(printer(), u".cfg");
  // Stops here when no file is found, since the load below needs a real path.
  ASSERT_FALSE(cfg.empty());
  Table table(Kzpf::LoadDmeSection(cfg.c_str(), 1));
  ASSERT_NE(table.get(), nullptr);
  EXPECT_EQ(table.get()->sectionPresent, 1u);
  EXPECT_EQ(table.get()->formDbMode, 0);
  EXPECT_EQ(table.item(Kzpf::kDmeItemBin).windowsValue, 1);
  EXPECT_EQ(table.Map(Kzpf::kDmeItemBin, 9), 1u);    // a Windows source the printer lacks
  EXPECT_EQ(table.Map(Kzpf::kDmeItemBin, 999), 7u);  // the default: automatic selection
  // The same number of differing entries as the built-in Windows list gives in the tests above.
  EXPECT_EQ(BinPairs(table).size(), 7u);
}

}  // namespace
