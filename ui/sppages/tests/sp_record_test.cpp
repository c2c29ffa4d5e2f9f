// The stored record of the special-pages list ("SpecialPagesSummary"): the
// bytes written, lists that come back as they went, and damaged records
// that leave the list empty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <cstdio>

#include "DeviceModelMgr.h"
#include "Ktif.h"
#include "SPListViewDisplayInfo.h"
#include "xmllint.h"
#include "sp_fake_dm.h"

namespace {

using namespace Kzpf;
using Bytes = std::vector<BYTE>;

// Checks the stored record from both ends: entries go through the settings into bytes and back,
// and hand-built bytes go through the loader and the parser. SetUp gives the options their codes,
// because a record holds numbers and the option lists are needed to turn them back into names.
// Small builders put together items, which Record() frames with a four-byte count and an end byte.
// The last test carries one saved record on into a job ticket, so the ticket writer has to read
// the layout as the list wrote it.
class SPRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    dm_.Options("CoverOptions", {{"None", "0"}, {"FrontOnly", "1"}, {"BackOnly", "2"}, {"Both", "3"}});
    dm_.Options("SPPaperSize", {{"A4", "9"}, {"Letter", "1"}, {"SpecifySize", "256"}});
    // The back cover's lists offer A3 here and Red below, which the front's lack, so decoding a
    // back cover with the front's lists would not find them.
    dm_.Options("SPPaperSize2nd", {{"A4", "9"}, {"A3", "8"}, {"SpecifySize", "256"}});
    dm_.Options("SPPaperColor", {{"White", "1"}, {"Blue", "2"}});
    dm_.Options("SPPaperColor2nd", {{"White", "1"}, {"Blue", "2"}, {"Red", "3"}});
    dm_.Options("SPPaperType", {{"Plain", "1"}, {"Thick1", "2"}});
    dm_.Options("SPPaperType2nd", {{"Plain", "1"}, {"Thick1", "2"}});
    dm_.Options("CoverPrintingOptions", {{"PrintFront", "1"}, {"NoPrint", "0"}});
    dm_.Options("BackCoverPrintingOptions", {{"PrintFront", "1"}, {"PrintBack", "4"}});
    dm_.Options("InsertOptions", {{"After", "0"}, {"Before", "1"}});
    dm_.Options("ExceptionDuplex", {{"None", "0"}, {"DuplexLongEdge", "1"}});
    dm_.Options("SPTray8Inserter", {{"Off", "0"}, {"On", "1"}});
    dm_.Options("SPTray8Inserter2nd", {{"Off", "0"}, {"On", "1"}});
    dm_.Options("Units", {{"Millimeter", "0"}, {"Inches", "1"}, {"Point", "2"}});
    // The back cover's settings differ from the front's in size, colour, type, printing option and
    // inserter, so a mix-up between the covers shows in the comparisons.
    dm_.values = {{"SPPaperSize", "A4"},     {"SPPaperColor", "White"}, {"SPPaperType", "Plain"},
                  {"SPTray8Inserter", "Off"}, {"Units", "Millimeter"},  {"SPCustomPageLength", "0"},
                  {"SPCustomPageWidth", "0"}, {"InsertQuantity", "2"},  {"InsertOptions", "After"},
                  {"ExceptionDuplex", "DuplexLongEdge"}, {"CoverPrintingOptions", "PrintFront"},
                  {"BackCoverPrintingOptions", "PrintBack"}, {"SPPaperSize2nd", "A3"}, {"SPPaperColor2nd", "Red"},
                  {"SPPaperType2nd", "Thick1"}, {"SPTray8Inserter2nd", "On"}, {"SPCustomPageLength2nd", "0"},
                  {"SPCustomPageWidth2nd", "0"}};
    dm_.featureAttributes[{"InsertPages", "*MaxValue:"}] = {"9999"};
    dm_.featureAttributes[{"ExceptionPages", "*MaxValue:"}] = {"9999"};
    // Reads of the stored value give exactly this many bytes, padded with zeros.
    dm_.byteSizes["SpecialPagesSummary"] = kSPRecordSize;
  }

  // The list read back from the stored value by a list of its own.
  size_t Stored(const Bytes& record) {
    // Goes into the table directly, past SetValue's size check, so a record shorter than the
    // declared size can be stored.
    dm_.bytes["SpecialPagesSummary"] = record;
    CSP_ListViewDisplayInfo list;
    list.LoadFromSettings(&dm_);
    return list.Entries().size();
  }

  sptest::FakeSPDataMgr dm_;
};

Bytes Record(std::initializer_list<Bytes> items, bool end = true) {
  // The count stays 0 whatever the items are. The cases below still expect entries from such
  // records, so reading goes by the items and not by the count.
  Bytes b = {0, 0, 0, 0};
  for (const Bytes& i : items) b.insert(b.end(), i.begin(), i.end());
  if (end) b.push_back(0);
  return b;
}
Bytes InsertItem(BYTE length = 17, BYTE page = 3) {
  Bytes b = {3, length, 0, 9, 0, 1, 1, 0, 0, 2, 0, page, 0, 0, 0, 0, 0};
  // A length above 17 gets filler bytes to match it. A length below 17 still leaves 17 bytes in
  // place, so just the length byte is wrong.
  b.resize(length < 17 ? 17 : length, 0xEE);
  return b;
}
// First and last page take two bytes each, low byte first, and these builders reach page 255 at
// most.
Bytes ExceptionItem(BYTE first, BYTE last) { return {4, 16, 9, 0, 1, 1, 0, 0, first, 0, last, 0, 0, 0, 0, 0}; }
Bytes CoverItem(BYTE kind) { return {kind, 14, 1, 9, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0}; }

TEST_F(SPRecord, ListsComeBackAsTheyWereStored) {
  struct Case {
    const char* name;
    const char* covers;  // CoverOptions, or null
    const char* inserts;
    std::string exceptions;
  };
  std::string manyExceptions;
  // 250 single pages with gaps between them, so none of them merge.
  for (int p = 1; p <= 499; p += 2) manyExceptions += std::to_string(p) + ",";
  // The largest case needs 4 + 250 x 17 + 250 x 16 + 2 x 14 + 1 = 8283 bytes, and the record size
  // must be able to hold it.
  const Case cases[] = {
      {"empty", nullptr, "", ""},
      {"both covers with the back cover's own papers", "BothDifferent", "", ""},
      {"inserts before and after", nullptr, "0, 4, 4", ""},
      {"exceptions", nullptr, "", "2-3, 7"},
      {"250 inserts, 250 exceptions and two covers", "Both", "1-250", manyExceptions},
  };
  // Adds to the codes from SetUp. Without a code this option could not be looked up by number.
  dm_.Options("CoverOptions", {{"BothDifferent", "4"}});
  for (const Case& c : cases) {
    // Removes the record of the case before, so the list starts from zeros, which read as empty.
    dm_.bytes.erase("SpecialPagesSummary");
    CSP_ListViewDisplayInfo list;
    list.LoadFromSettings(&dm_);
    if (c.covers != nullptr) {
      dm_.values["CoverOptions"] = c.covers;
      ASSERT_EQ(list.SetBothCovers(&dm_), kSPDone) << c.name;
    }
    dm_.values["InsertPages"] = c.inserts;
    if (*c.inserts != 0) {
      ASSERT_EQ(list.AddInserts(&dm_), kSPDone) << c.name;
    }
    dm_.values["ExceptionPages"] = c.exceptions;
    if (!c.exceptions.empty()) {
      ASSERT_EQ(list.AddExceptions(&dm_), kSPDone) << c.name;
    }
    ASSERT_TRUE(list.Save(&dm_)) << c.name;
    // The value is stored at its full declared size, however few entries there are.
    ASSERT_EQ(dm_.bytes["SpecialPagesSummary"].size(), kSPRecordSize);

    CSP_ListViewDisplayInfo back;
    back.LoadFromSettings(&dm_);
    // Stops the case on a mismatch, because the loop below walks both lists in step and relies on
    // equal lengths.
    ASSERT_EQ(back.Entries().size(), list.Entries().size()) << c.name;
    auto it = back.Entries().begin();
    for (const auto& e : list.Entries()) {
      // Compares pairwise, so the order must survive as well. The selection is ignored by
      // IsDifferent.
      EXPECT_FALSE(e->IsDifferent(it->get())) << c.name << ": kind " << e->GetKind() << " page " << e->GetFirstPage();
      ++it;
    }
  }
}

TEST_F(SPRecord, TheBytesAreTheFixedLayout) {
  CSP_ListViewDisplayInfo list;
  list.LoadFromSettings(&dm_);
  DWORD size = 0;
  const BYTE* empty = list.Serialize(&size);
  ASSERT_EQ(size, kSPRecordSize);
  EXPECT_EQ(Bytes(empty, empty + 8), Bytes(8, 0)) << "a count of 0, the end byte, zeros";

  // Each field gets a value that can be told apart from its neighbours by place or size, including
  // a custom size whose code 256 needs two bytes.
  list.MutableEntries().push_back(std::make_unique<CSP_ExceptionElement>("SpecifySize", "Blue", "Thick1", "Inches",
                                                                         2970, 2100, "DuplexLongEdge", 3, 9, 0));
  const BYTE* bytes = list.Serialize(&size);
  // Four count bytes, 16 item bytes and the end byte make 21. Numbers of two bytes have the low
  // byte first: 256 is 00 01, 2970 is 9A 0B and 2100 is 34 08.
  EXPECT_EQ(Bytes(bytes, bytes + 21),
            (Bytes{1, 0, 0, 0, 4, 16, 0x00, 0x01, 2, 2, 1, 1, 3, 0, 9, 0, 0x9A, 0x0B, 0x34, 0x08, 0}));
}

TEST_F(SPRecord, TheSameRecordTwiceKeepsTheListAndItsSelection) {
  const Bytes record = Record({InsertItem(), ExceptionItem(5, 6)});
  dm_.bytes["SpecialPagesSummary"] = record;
  CSP_ListViewDisplayInfo list;
  list.LoadFromSettings(&dm_);
  ASSERT_EQ(list.Entries().size(), 2u);
  EXPECT_TRUE(list.Entries().front()->IsSelected());
  // Moves the selection away from the first entry, where loading puts it, so that a reload would
  // show.
  list.Entries().front()->SetState(0);
  list.Entries().back()->SetState(kSPSelected);
  // The loader saw the value padded to its declared size, so the comparison needs the same
  // padding.
  Bytes full = record;
  full.resize(kSPRecordSize, 0);
  // False means the record was the one already loaded and nothing was rebuilt.
  EXPECT_FALSE(list.SetRecord(&dm_, full));
  EXPECT_TRUE(list.Entries().back()->IsSelected());
}

TEST_F(SPRecord, DamagedRecordsLeaveTheListEmpty) {
  // With 4 + 17 bytes and no end byte, the items end exactly where the value does.
  Bytes endAtSize = Record({InsertItem()}, false);
  struct Case {
    const char* name;
    Bytes record;
    bool declaredSize;  // the value padded to the declared size
    size_t entries;
  };
  Bytes manyInserts = {0, 0, 0, 0};
  // One insert more than the 250 a list may hold.
  for (int i = 0; i < 251; ++i) {
    const Bytes item = InsertItem();
    manyInserts.insert(manyInserts.end(), item.begin(), item.end());
  }
  manyInserts.push_back(0);
  // One bad item empties the whole list: two front covers give 0 entries, not 1. Extra length is
  // no damage, since the item of 20 bytes is stepped over and the next one is still found.
  const Case cases[] = {
      {"four bytes", {1, 0, 0, 0}, false, 0},
      {"the end byte just past the size", endAtSize, false, 0},
      {"a longer item is stepped over by its length", Record({InsertItem(20), InsertItem()}), true, 2},
      {"a length of 0", Record({InsertItem(0)}), true, 0},
      {"a length below the kind's", Record({InsertItem(16)}), true, 0},
      {"an unknown kind", Record({{9, 2}}), true, 0},
      {"an item running past the end", Bytes{0, 0, 0, 0, 3, 17, 0, 9}, false, 0},
      {"two front covers", Record({CoverItem(1), CoverItem(1)}), true, 0},
      {"251 inserts", manyInserts, true, 0},
      {"reversed exception pages", Record({ExceptionItem(7, 3)}), true, 0},
      {"an exception from page 0", Record({ExceptionItem(0, 3)}), true, 0},
      {"a front and a back cover", Record({CoverItem(1), CoverItem(2)}), true, 2},
  };
  for (const Case& c : cases) {
    // Declares the record's own length, so that reading adds no zeros; a padded zero would pass
    // for the missing end byte.
    if (!c.declaredSize) dm_.byteSizes["SpecialPagesSummary"] = static_cast<DWORD>(c.record.size());
    EXPECT_EQ(Stored(c.record), c.entries) << c.name;
    // Put back so that the next case starts from the usual size.
    dm_.byteSizes["SpecialPagesSummary"] = kSPRecordSize;
    // The parser gets the bytes without padding and must agree with the loader on whether anything
    // is left.
    EXPECT_EQ(ParseSpecialPagesRecord(c.record.data(), c.record.size()).empty(), c.entries == 0) << c.name;
  }
}

TEST_F(SPRecord, TheRecordIsTheStoredValuesOwnSize) {
  // A size far below the usual one, so that the limit is reached with a few inserts.
  dm_.byteSizes["SpecialPagesSummary"] = 64;
  CSP_ListViewDisplayInfo list;
  list.LoadFromSettings(&dm_);
  dm_.values["InsertPages"] = "1-3";
  ASSERT_EQ(list.AddInserts(&dm_), kSPDone);
  ASSERT_TRUE(list.Save(&dm_)) << "4 + 3 x 17 + 1 bytes fit in 64";
  // 56 bytes are used and the rest of the 64 is padding.
  EXPECT_EQ(dm_.bytes["SpecialPagesSummary"].size(), 64u);
  dm_.values["InsertPages"] = "4";
  ASSERT_EQ(list.AddInserts(&dm_), kSPDone);
  // Four inserts need 4 + 4 x 17 + 1 = 73 bytes.
  EXPECT_FALSE(list.Save(&dm_)) << "a fourth insert does not fit: nothing is stored";
  // The record from the earlier save is still the stored one.
  EXPECT_EQ(Stored(dm_.bytes["SpecialPagesSummary"]), 3u);
}

// The ticket writer reads the description through the device-model
// manager; this one answers from the same tables.
class TablesAsModel : public CDeviceModelMgr {
 public:
  explicit TablesAsModel(sptest::FakeSPDataMgr* dm) : dm_(dm) {}
  using CDeviceModelMgr::GetOptionAttribute;
  using CDeviceModelMgr::GetOptionList;
  // Passes the flags on, though the fake takes no notice of them.
  HRESULT GetOptionList(const std::string& feature, std::vector<std::string>& options, int flags) override {
    return dm_->GetOptionList(feature, options, flags);
  }
  HRESULT GetOptionAttribute(const std::string& feature, const std::string& option, const std::string& key,
                             std::vector<std::string>& out) override {
    return dm_->GetOptionAttribute(feature, option, key, out);
  }

 private:
  // Not owned; the data manager must outlive this object.
  sptest::FakeSPDataMgr* dm_;
};

using sptest::XmllintStatus;

TEST_F(SPRecord, WhatTheDialogsStoreReachesTheJobTicketAsEntered) {
  // Gives an option its ticket syntax and ticket value, both of which the writer looks up by
  // feature and option.
  auto ktif = [this](const char* feature, const char* option, const char* value) {
    dm_.optionAttributes[{feature, option, "*KTIFSyntax:"}] = {"keyword"};
    dm_.optionAttributes[{feature, option, "*KTIFValue:"}] = {value};
  };
  // Types and colours are registered under the job's own features, while the sizes further down
  // are under the special-pages features of the front and back cover.
  ktif("PaperType", "Plain", "stationery");
  ktif("PaperType", "Thick1", "cardstock");
  ktif("PaperColor", "White", "white");
  ktif("PaperColor", "Red", "red");
  ktif("Duplex", "DuplexLongEdge", "two-sided-long-edge");
  ktif("CoverPrintingOptions", "PrintFront", "print-front");
  ktif("BackCoverPrintingOptions", "PrintBack", "print-back");
  // A long-edge exception is stored as 1. Read with these numbers, 1 matches no option, so the
  // check on the sides below would fail.
  dm_.Options("Duplex", {{"None", "7"}, {"DuplexLongEdge", "2"}});  // the job's own numbers: not the exceptions'
  dm_.optionAttributes[{"SPPaperSize", "A4", "*KTIFSyntax:"}] = {"integer"};
  dm_.optionAttributes[{"SPPaperSize", "A4", "*KTIFValue:"}] = {"(21000,29700)"};
  dm_.optionAttributes[{"SPPaperSize2nd", "A3", "*KTIFSyntax:"}] = {"integer"};
  dm_.optionAttributes[{"SPPaperSize2nd", "A3", "*KTIFValue:"}] = {"(29700,42000)"};
  dm_.values["SPTray8Inserter2nd"] = "Off";

  CSP_ListViewDisplayInfo list;
  list.LoadFromSettings(&dm_);
  dm_.values["CoverOptions"] = "Both";
  ASSERT_EQ(list.SetBothCovers(&dm_), kSPDone);
  dm_.values["InsertPages"] = "4";
  ASSERT_EQ(list.AddInserts(&dm_), kSPDone);
  dm_.values["ExceptionPages"] = "2-3";
  ASSERT_EQ(list.AddExceptions(&dm_), kSPDone);
  ASSERT_TRUE(list.Save(&dm_));

  TablesAsModel model(&dm_);
  const Bytes& stored = dm_.bytes["SpecialPagesSummary"];
  std::string ticket;
  // Built from the stored bytes alone; the list object takes no part in it.
  ASSERT_TRUE(KtifTicketBuilder::Build(&model, stored.data(), stored.size(), false, &ticket));
  EXPECT_EQ(XmllintStatus(ticket), 0) << ticket;
  // Returns the text from the first opening tag to its closing tag. If either is missing the
  // result is empty, so the searches below fail instead of matching elsewhere in the ticket.
  auto group = [&ticket](const char* name) {
    const size_t from = ticket.find(std::string("<") + name);
    const size_t to = ticket.find(std::string("</") + name + ">", from);
    return from == std::string::npos || to == std::string::npos ? std::string() : ticket.substr(from, to - from);
  };
  const std::string back = group("cover-back");
  EXPECT_NE(back.find(">print-back</cover-type>"), std::string::npos) << "the back cover's own printing option";
  EXPECT_NE(back.find(">red</media-color>"), std::string::npos) << "a colour only the back cover offers";
  EXPECT_NE(back.find(">29700</x-dimension>"), std::string::npos) << "a size only the back cover offers";
  EXPECT_NE(back.find(">42000</y-dimension>"), std::string::npos);
  EXPECT_NE(group("cover-front").find(">print-front</cover-type>"), std::string::npos);
  const std::string insert = group("insert-sheet");
  EXPECT_NE(insert.find(">4</insert-after-page-number>"), std::string::npos);
  // The quantity 2 comes from InsertQuantity in SetUp.
  EXPECT_NE(insert.find(">2</insert-count>"), std::string::npos);
  const std::string pages = group("page-overrides");
  // The page range 2-3 arrives as two separate bounds.
  EXPECT_NE(pages.find("<lower-bound syntax=\"integer\">2</lower-bound>"), std::string::npos);
  EXPECT_NE(pages.find("<upper-bound syntax=\"integer\">3</upper-bound>"), std::string::npos);
  EXPECT_NE(pages.find(">two-sided-long-edge</sides>"), std::string::npos) << "decoded by the exceptions' numbers";
  // In print order: the exception of pages 2-3 before the insert after page 4.
  EXPECT_LT(ticket.find("page-overrides"), ticket.find("insert-sheet"));
}

}  // namespace
