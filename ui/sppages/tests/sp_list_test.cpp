// The special-pages list: entries in print order, adding and changing
// covers, inserts and exceptions from the dialogs' settings, undo, moving,
// and the texts of the list view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SPListViewDisplayInfo.h"
#include "sp_fake_dm.h"

namespace {

using namespace Kzpf;

// Drives the special-pages list the way its dialogs do: settings go into the fake data manager's
// tables, then an operation of the list reads them. The helpers write the setting that varies and
// make the matching call, so the remaining settings are whatever SetUp or an earlier step left
// there. Results are mostly checked through Shape(), which turns the entries into short texts in
// list order, and through the result codes. Selection is set directly on the entries, because
// changing, deleting and moving act on the selected ones.
class SPList : public ::testing::Test {
 protected:
  void SetUp() override {
    // The back cover's "2nd" colour and type differ from the front's, so a Shape() of "2:B:Blue"
    // shows that the back cover took its own settings.
    dm_.values = {{"SPPaperSize", "A4"},      {"SPPaperColor", "White"},     {"SPPaperType", "Plain"},
                  {"SPTray8Inserter", "Off"}, {"Units", "Millimeter"},       {"SPCustomPageLength", "0"},
                  {"SPCustomPageWidth", "0"}, {"InsertQuantity", "1"},       {"InsertOptions", "After"},
                  {"ExceptionDuplex", "None"}, {"CoverOptions", "None"},     {"CoverPrintingOptions", "PrintFront"},
                  {"BackCoverPrintingOptions", "PrintFront"}, {"SPPaperSize2nd", "A4"},
                  {"SPPaperColor2nd", "Blue"}, {"SPPaperType2nd", "Thick1"}, {"SPTray8Inserter2nd", "Off"}};
    // The highest page a list may name is read from this attribute, as text.
    dm_.featureAttributes[{"InsertPages", "*MaxValue:"}] = {"9999"};
    dm_.featureAttributes[{"ExceptionPages", "*MaxValue:"}] = {"9999"};
    // Without a declared size the fake would refuse to read or write the record.
    dm_.byteSizes["SpecialPagesSummary"] = kSPRecordSize;
    list_.LoadFromSettings(&dm_);
  }

  // Each entry as "<kind>:<position>:<paper colour>", in list order.
  std::vector<std::string> Shape() {
    std::vector<std::string> shape;
    for (const auto& e : list_.Entries()) {
      // An exception of one page prints a single number and a longer one a range, as in
      // "4:9:White" and "4:1-6:Blue". The leading number is the kind: 1 front cover, 2 back cover,
      // 3 insert, 4 exception.
      std::string position = e->GetKind() == kSPException ? list_.FormatExceptionPages(e.get())
                             : e->GetKind() == kSPInsert   ? std::to_string(e->GetInsertPage())
                                                           : std::string(e->GetKind() == kSPFrontCover ? "F" : "B");
      shape.push_back(std::to_string(e->GetKind()) + ":" + position + ":" + e->GetPaperColor());
    }
    return shape;
  }
  int Inserts(const char* pages) {
    dm_.values["InsertPages"] = pages;
    return list_.AddInserts(&dm_);
  }
  int Exceptions(const char* pages, const char* colour) {
    dm_.values["ExceptionPages"] = pages;
    // The colour stays in the settings after the call, so later inserts and covers use it too
    // until a test sets it back.
    dm_.values["SPPaperColor"] = colour;
    return list_.AddExceptions(&dm_);
  }
  int Covers(const char* option) {
    // The cover calls read CoverOptions themselves, so it must be set to match the call chosen
    // below.
    dm_.values["CoverOptions"] = option;
    if (std::string(option) == "FrontOnly") return list_.SetFrontCover(&dm_);
    if (std::string(option) == "BackOnly") return list_.SetBackCover(&dm_);
    return list_.SetBothCovers(&dm_);
  }
  void Select(std::initializer_list<int> indexes) {
    int i = 0;
    for (auto& e : list_.MutableEntries()) {
      // Clears the old selection as it goes, so the indexes given are the whole new selection. An
      // empty list deselects everything, and an index past the end has no effect.
      e->SetState(0);
      for (int wanted : indexes) {
        if (wanted == i) e->SetState(kSPSelected);
      }
      ++i;
    }
  }

  sptest::FakeSPDataMgr dm_;
  CSP_ListViewDisplayInfo list_;
};

// Fields a kind does not have answer -1 or an empty text, and setting such a field is ignored.
TEST(SPEntry, KindsAnswerOnlyForTheirOwnFieldsAndCompareWithoutTheState) {
  CSP_CoverElement front("FrontOnly", "A4", "White", "Plain", "PrintFront", "Off", "Millimeter", 0, 0, kSPFrontCover,
                         kSPSelected);
  CSP_CoverElement back("FrontOnly", "A4", "White", "Plain", "PrintFront", "Off", "Millimeter", 0, 0, kSPBackCover, 0);
  CSP_InsertElement before("Before", "A4", "White", "Plain", "Off", "Millimeter", 2, 0, 0, 0, 0);
  CSP_ExceptionElement exception("A4", "Blue", "Plain", "Millimeter", 0, 0, "None", 3, 9, 0);
  EXPECT_EQ(front.GetQuantity(), -1);
  EXPECT_EQ(front.GetFirstPage(), -1);
  EXPECT_EQ(front.GetLastPage(), -1);
  EXPECT_EQ(exception.GetTray8Inserter(), "");
  EXPECT_EQ(exception.GetPrintingOption(), "");
  EXPECT_EQ(before.GetFirstPage(), 0);
  // Each setter belongs to the other kind, so the exception keeps first page 3 and the insert
  // keeps 0.
  exception.SetInsertPage(7);
  before.SetFirstPage(7);
  EXPECT_EQ(exception.GetFirstPage(), 3);
  EXPECT_EQ(before.GetFirstPage(), 0);

  // A clone copies the selection state along with the values.
  auto clone = front.Clone();
  EXPECT_EQ(clone->GetState(), kSPSelected);
  clone->SetState(0);
  EXPECT_FALSE(front.IsDifferent(clone.get())) << "the state never counts";
  EXPECT_TRUE(front.IsDifferent(&back)) << "same values, other kind";
  EXPECT_TRUE(front.IsDifferent(nullptr));
  // The custom width counts in the comparison even though the paper is A4 and not a custom size.
  clone->SetCustomWidth(1);
  EXPECT_TRUE(front.IsDifferent(clone.get()));
}

// Page 0 stands for the place before the first page. A front cover takes that place, so an insert
// there is dropped while the call still reports success.
TEST_F(SPList, InsertsGoInPageOrderAndBeforeInsertsNeverStandWithAFrontCover) {
  ASSERT_EQ(Inserts("0-3"), kSPDone);
  EXPECT_EQ(Shape(), (std::vector<std::string>{"3:0:White", "3:1:White", "3:2:White", "3:3:White"}));
  ASSERT_EQ(Exceptions("2", "Blue"), kSPDone);
  // An insert after page 2 follows an exception that starts at page 2.
  EXPECT_EQ(Shape(), (std::vector<std::string>{"3:0:White", "3:1:White", "4:2:Blue", "3:2:White", "3:3:White"}));

  list_.Reset();
  // Exceptions() left Blue in the shared colour setting; without this line the cover and the
  // inserts below would not come out White.
  dm_.values["SPPaperColor"] = "White";
  ASSERT_EQ(Covers("FrontOnly"), kSPDone);
  // Of the two pages asked for, 0 is dropped because of the cover and 1 is added.
  ASSERT_EQ(Inserts("0-1"), kSPDone);
  EXPECT_EQ(Shape(), (std::vector<std::string>{"1:F:White", "3:1:White"}));
  // A front cover set later takes the inserts before the first page away.
  list_.Reset();
  ASSERT_EQ(Inserts("0"), kSPDone);
  ASSERT_EQ(Covers("BackOnly"), kSPDone);
  // The back cover is already there when both are set, and the list still ends with one of each.
  ASSERT_EQ(Covers("Both"), kSPDone);
  EXPECT_EQ(Shape(), (std::vector<std::string>{"1:F:White", "2:B:Blue"}));
}

// The limit of 250 counts the inserts already in the list together with the new ones.
TEST_F(SPList, InsertsAreCappedAndBadPageListsRefusedWithTheListUnchanged) {
  ASSERT_EQ(Inserts("1-250"), kSPDone);
  EXPECT_EQ(list_.Count(kSPInsert), 250u);
  list_.Reset();
  struct Case {
    const char* pages;
    const char* max;
  } refused[] = {
      {"1-251", "9999"},
      {"200-", "9999"},      // the open end runs to the limit: 9,800 sheets
      {"1-", "2147483647"},  // the open end runs to the last page the record can hold
      {"9-3", "9999"},       // reversed
      {"5, 10000", "9999"},  // beyond the limit
      {"1-3", "-1"},         // a negative limit refuses every list
      {"1;3", "9999"},       // stored text with a character no dialog lets through
  };
  // Starts from a list that is not empty, so a refused call that added part of its pages, or
  // cleared the list, would show.
  ASSERT_EQ(Inserts("1-3"), kSPDone);
  const std::vector<std::string> before = Shape();
  for (const Case& c : refused) {
    // One bad number refuses the whole list: in "5, 10000" page 5 is not added either. Malformed
    // lists give the same result code as too many inserts, so the code alone does not tell the
    // reasons apart.
    dm_.featureAttributes[{"InsertPages", "*MaxValue:"}] = {c.max};
    EXPECT_EQ(Inserts(c.pages), kSPTooManyInserts) << c.pages;
    EXPECT_EQ(Shape(), before) << c.pages;
  }
  dm_.featureAttributes[{"InsertPages", "*MaxValue:"}] = {"9999"};
  // 3 inserts are there already and 4-250 adds 247, which makes exactly 250; one more is refused.
  EXPECT_EQ(Inserts("4-250"), kSPDone);
  EXPECT_EQ(Inserts("251"), kSPTooManyInserts);
  // InsertPages still holds "251", so this call repeats the refused add with the other position
  // option.
  dm_.values["InsertOptions"] = "Before";
  EXPECT_EQ(list_.AddInserts(&dm_), kSPTooManyInserts) << "250 inserts already";
}

TEST_F(SPList, ExceptionsOfOnePaperMergeAndCutThoseOfAnother) {
  ASSERT_EQ(Exceptions("1-10", "White"), kSPDone);
  // Blue on 3-5 cuts White 1-10 into 1-2 and 6-10, which makes three ranges.
  ASSERT_EQ(Exceptions("3-5", "Blue"), kSPDone);
  EXPECT_EQ(Shape(), (std::vector<std::string>{"4:1-2:White", "4:3-5:Blue", "4:6-10:White"}));
  // White 11-12 touches 6-10 and joins it as 6-12. Blue on page 6 then extends 3-5 to 3-6 and
  // trims White to 7-12.
  ASSERT_EQ(Exceptions("11-12", "White"), kSPDone);
  ASSERT_EQ(Exceptions("6", "Blue"), kSPDone);
  EXPECT_EQ(Shape(), (std::vector<std::string>{"4:1-2:White", "4:3-6:Blue", "4:7-12:White"}));

  list_.Reset();
  ASSERT_EQ(Exceptions("1-3", "White"), kSPDone);
  // The two ranges do not overlap; being neighbours with the same paper is enough to merge them.
  ASSERT_EQ(Exceptions("4-6", "White"), kSPDone);
  EXPECT_EQ(Shape(), (std::vector<std::string>{"4:1-6:White"}));

  // 250 ranges fit; a change that would split them to 251 is refused.
  list_.Reset();
  std::string pages;
  // The odd pages from 1 to 499 are 250 single pages. The gaps between them keep them from
  // merging, and the trailing comma is accepted.
  for (int p = 1; p <= 499; p += 2) pages += std::to_string(p) + ",";
  ASSERT_EQ(Exceptions(pages.c_str(), "White"), kSPDone);
  ASSERT_EQ(list_.Count(kSPException), 250u);
  list_.Reset();
  ASSERT_EQ(Exceptions("1-1000", "White"), kSPDone);
  pages.clear();
  // The even pages from 2 to 248 make 124 cuts. Each cut adds a Blue page and one more White rest,
  // so 1 + 2 x 124 = 249 ranges.
  for (int p = 2; p <= 248; p += 2) pages += std::to_string(p) + ",";
  EXPECT_EQ(Exceptions(pages.c_str(), "Blue"), kSPDone) << "124 cuts give 249 ranges";
  // Page 400 lies inside the last White range, 249-1000. Cutting it into 249-399, 400 and 401-1000
  // would add two ranges and give 251.
  EXPECT_EQ(Exceptions("400", "Blue"), kSPTooManyExceptions);
  EXPECT_EQ(list_.Count(kSPException), 249u) << "the refused change left the list as it was";
}

TEST_F(SPList, ChangingSeveralExceptionsMergesThemByPaper) {
  ASSERT_EQ(Exceptions("1-2, 5-6, 9", "White"), kSPDone);
  ASSERT_EQ(Exceptions("3-4", "Blue"), kSPDone);
  // The list is now 1-2 White, 3-4 Blue, 5-6 White and 9 White, so this selects 1-2 and 5-6.
  Select({0, 2});
  dm_.values["SPPaperColor"] = "Blue";
  dm_.values["SPPaperColorNoChange"] = "Off";
  // ExceptionPages still holds "3-4" from the last add, but with several entries selected each
  // keeps its own pages. Both turn Blue and join 3-4 as 1-6, while the unselected page 9 stays
  // White.
  ASSERT_EQ(list_.ModifyExceptions(&dm_), kSPDone);
  EXPECT_EQ(Shape(), (std::vector<std::string>{"4:1-6:Blue", "4:9:White"}));
  // One exception changed: its pages come from the page list again.
  Select({1});
  dm_.values["ExceptionPages"] = "8-9";
  dm_.values["SPPaperColor"] = "White";
  ASSERT_EQ(list_.ModifyExceptions(&dm_), kSPDone);
  EXPECT_EQ(Shape(), (std::vector<std::string>{"4:1-6:Blue", "4:8-9:White"}));
  Select({0});
  // Puts a selected insert straight into the list, so the selection mixes an exception with an
  // insert, which cannot be changed together.
  list_.MutableEntries().emplace_back(
      std::make_unique<CSP_InsertElement>("After", "A4", "White", "Plain", "Off", "Millimeter", 1, 9, 0, 0, kSPSelected));
  EXPECT_EQ(list_.ModifyExceptions(&dm_), kSPWrongSelection);
}

TEST_F(SPList, CoversFollowCoverOptionsAndTheSameCoverChangesNothing) {
  ASSERT_EQ(Covers("FrontOnly"), kSPDone);
  // A call that changes nothing must leave the undo copy alone, or the last real change could no
  // longer be undone. The copy was taken before the cover was added, so replacing it would change
  // its size.
  const size_t undo = list_.UndoCopy().size();
  EXPECT_EQ(Covers("FrontOnly"), kSPNothingToDo);
  EXPECT_EQ(list_.UndoCopy().size(), undo) << "undo copy untouched";
  dm_.values["CoverOptions"] = "BackOnly";
  // Called directly because Covers() would pick the call that fits the option, and here the two
  // must disagree.
  EXPECT_EQ(list_.SetFrontCover(&dm_), kSPNothingToDo) << "not this value's cover";
  ASSERT_EQ(Inserts("2"), kSPDone);
  // BackOnly also takes away the front cover set earlier; the insert stays.
  ASSERT_EQ(Covers("BackOnly"), kSPDone);
  EXPECT_EQ(Shape(), (std::vector<std::string>{"3:2:White", "2:B:Blue"}));
  dm_.values["CoverOptions"] = "x";
  list_.DeleteSelected(&dm_);  // nothing selected: only brings CoverOptions back in step
  EXPECT_EQ(dm_.values["CoverOptions"], "BackOnly") << "the back cover's option";
  dm_.values["CoverOptions"] = "None";
  // The option None removes the remaining cover and leaves the insert.
  EXPECT_EQ(list_.UpdateCovers(&dm_), 0);
  EXPECT_EQ(Shape(), (std::vector<std::string>{"3:2:White"}));
}

TEST_F(SPList, UndoBringsBackTheLastStateOnceAndSelectsWhereTheAddWent) {
  ASSERT_EQ(Inserts("1, 5"), kSPDone);
  // The caller tells the list which operation is under way; the list calls themselves are not
  // told.
  list_.SetLastOperation(kSPOpAddInserts);
  ASSERT_EQ(Inserts("3"), kSPDone);
  ASSERT_TRUE(list_.CanUndo(&dm_));
  ASSERT_TRUE(list_.Undo(&dm_));
  EXPECT_EQ(Shape(), (std::vector<std::string>{"3:1:White", "3:5:White"}));
  // The added page 3 stood between pages 1 and 5, so undoing it selects page 1.
  EXPECT_TRUE(list_.Entries().front()->IsSelected()) << "the entry before the added one";
  list_.SetLastOperation(kSPOpUndo);
  EXPECT_FALSE(list_.CanUndo(&dm_));
  EXPECT_FALSE(list_.Undo(&dm_));

  list_.SetLastOperation(kSPOpDeleteAll);
  ASSERT_TRUE(list_.DeleteAll(&dm_));
  EXPECT_FALSE(list_.HasEntries());
  ASSERT_TRUE(list_.Undo(&dm_));
  EXPECT_EQ(list_.Entries().size(), 2u);
  // Undo depends on what it would bring back: the deleted entries are inserts, and their dialog is
  // now constrained.
  dm_.levels["OpenAddInserts"] = 9;
  list_.SetLastOperation(kSPOpDelete);
  ASSERT_TRUE(list_.DeleteAll(&dm_));
  EXPECT_FALSE(list_.CanUndo(&dm_)) << "inserts may not come back while their dialog is forbidden";
}

TEST_F(SPList, SelectionKindsDeletionAndMovesAmongInsertsOfOnePosition) {
  ASSERT_EQ(Covers("Both"), kSPDone);
  // A page named twice gives two inserts. By index the list is 0 front cover, 1 and 2 inserts at
  // page 2, 3 insert at page 4, 4 back cover.
  ASSERT_EQ(Inserts("2, 2, 4"), kSPDone);
  int count = 0;
  Select({0, 1});
  // 5 answers both for a selection of mixed kinds and for an empty one.
  EXPECT_EQ(list_.GetSelectionKind(&count), 5);
  // The two covers count as one kind, reported as the front cover, although two entries are
  // selected.
  Select({0, 4});
  EXPECT_EQ(list_.GetSelectionKind(&count), kSPFrontCover);
  EXPECT_EQ(count, 2);
  Select({});
  EXPECT_EQ(list_.GetSelectionKind(&count), 5);
  Select({4});
  // Selecting one cover of a pair brings in the other: the back cover was selected, and the front
  // one follows.
  list_.PairCoverSelection();
  EXPECT_TRUE(list_.Entries().front()->IsSelected());

  Select({2});
  // Moves swap inserts of the same page only, so the second insert at page 2 can go up past the
  // first.
  EXPECT_TRUE(list_.CanMoveUp(&dm_));
  EXPECT_FALSE(list_.CanMoveDown(&dm_)) << "the next insert has another page";
  Select({1});
  EXPECT_FALSE(list_.CanMoveUp(&dm_)) << "the front cover is before it";
  list_.MutableEntries().front()->SetState(0);
  Select({1});
  EXPECT_TRUE(list_.CanMoveDown(&dm_));

  // Removes both inserts at page 2, after which the insert at page 4 becomes the selected one.
  Select({1, 2});
  ASSERT_TRUE(list_.DeleteSelected(&dm_));
  EXPECT_EQ(Shape(), (std::vector<std::string>{"1:F:White", "3:4:White", "2:B:Blue"}));
  EXPECT_TRUE(std::next(list_.Entries().begin())->get()->IsSelected()) << "the entry after the deleted ones";
}

TEST_F(SPList, TextsOfTheListView) {
  CSP_InsertElement before("Before", "A4", "White", "Plain", "Off", "Millimeter", 2, 0, 0, 0, 0);
  // The constructor takes length before width, while the text below shows width first: 2970 and
  // 2100 become 210,0 x 297,0 mm.
  CSP_InsertElement after("After", "SpecifySize", "CustomBlue", "Tab2", "Off", "Millimeter", 3, 12, 2970, 2100, 0);
  CSP_ExceptionElement single("A4", "White", "Plain", "Millimeter", 0, 0, "DuplexLongEdge", 7, 7, 0);
  CSP_ExceptionElement range("A4", "White", "Plain", "Millimeter", 0, 0, "None", 3, 9, 0);
  CSP_CoverElement tray("FrontOnly", "A4", "White", "Plain", "PrintFront", "On", "Millimeter", 0, 0, kSPFrontCover, 0);
  dm_.values["DecimalComma"] = ",";
  // This number appears in parentheses after the tab paper's name in the expected text.
  dm_.values["NumberInSequence"] = "4";
  // An insert at page 0 has no page to show, so its option name is used instead.
  EXPECT_EQ(before.GetPositionText(&dm_), u"InsertOptions.Before");
  EXPECT_EQ(after.GetPositionText(&dm_), u"12");
  EXPECT_EQ(single.GetPositionText(&dm_), u"7");
  EXPECT_EQ(range.GetPositionText(&dm_), u"3-9");
  // The text runs label, quantity 3, size, colour and type.
  EXPECT_EQ(after.GetPaperText(&dm_),
            u"#54438" u"3; 210,0 x 297,0 mm, #54444SPPaperColor.CustomBlue, SPPaperType.Tab2Parentheses_Left4Parentheses_Right");
  EXPECT_EQ(single.GetPaperText(&dm_),
            u"ExceptionDuplex.DuplexLongEdge; SPPaperSize.A4, SPPaperColor.White, SPPaperType.Plain");
  // With the inserter on, its name stands in place of the paper.
  EXPECT_EQ(tray.GetPaperText(&dm_), u"CoverPrintingOptions.PrintFront; SPTray8Inserter");
  // At level 10 the inserter no longer counts as on, and the text falls back to the paper
  // settings.
  dm_.levels["SPTray8Inserter"] = 10;
  EXPECT_EQ(tray.GetPaperText(&dm_),
            u"CoverPrintingOptions.PrintFront; SPPaperSize.A4, SPPaperColor.White, SPPaperType.Plain");

  // Sizes are in tenths of a millimetre. In inches 2100 / 254 is 8.27, in points 2100 / 254 x 72
  // rounds to 595. Points have no decimals, so the separator does not matter there, and an unknown
  // unit gives an empty text.
  struct Size {
    int width, length;
    const char* units;
    const char* comma;
    std::u16string text;
  } sizes[] = {
      {2100, 2970, "Millimeter", ",", u"210,0 x 297,0 mm"},
      {2100, 2970, "Inches", ".", u"8.27 x 11.69 Inches"},
      {2100, 2970, "Point", ",", u"595 x 842 Points"},
      {5, -1234, "Millimeter", ".", u"0.5 x -123.4 mm"},
      {-2100, 3, "Inches", ".", u"-8.27 x 0.01 Inches"},
      {2100, 2970, "Furlong", ".", u""},
  };
  for (const Size& s : sizes) {
    dm_.values["DecimalComma"] = s.comma;
    EXPECT_EQ(FormatCustomSize(s.width, s.length, s.units, &dm_), s.text) << s.units << " " << s.width;
  }
}

// Each sheet's settings (its data manager) have their own lists: two sheets
// open at once, of one driver or two, never see each other's special pages,
// and the lists of a sheet that ended are gone.
TEST_F(SPList, EverySheetHasListsOfItsOwn) {
  // Has no settings at all; it serves as a second key for the lists.
  sptest::FakeSPDataMgr other;
  CSP_ListViewDisplayInfo& mine = SpecialPagesListOf(dm_);
  CSP_ListViewDisplayInfo& theirs = SpecialPagesListOf(other);
  ASSERT_NE(&mine, &theirs);
  // Also shows that asking without a list kind means the sheet's own list.
  EXPECT_EQ(&mine, GetSPDisplayInfo(GetSPDisplayInfoMap(), &dm_, kSPListOfSheet)) << "one list per sheet";
  EXPECT_NE(&mine, &SpecialPagesListOf(dm_, kSPListOfFavorites)) << "the favorites view keeps its own";
  mine.LoadFromSettings(&dm_);
  // Written out because Inserts() works on the fixture's list_, not on this one.
  dm_.values["InsertPages"] = "3";
  ASSERT_EQ(mine.AddInserts(&dm_), kSPDone);
  EXPECT_EQ(mine.Entries().size(), 1u);
  EXPECT_TRUE(theirs.Entries().empty()) << "the other sheet's list is untouched";
  // Drops the lists kept for this manager. The reference taken above must not be used afterwards,
  // so the next check asks for the list again.
  ReleaseSPDisplayInfo(&dm_);
  EXPECT_TRUE(SpecialPagesListOf(dm_).Entries().empty()) << "a sheet that ended left nothing";
  EXPECT_EQ(&theirs, &SpecialPagesListOf(other)) << "the other sheet's list stays";
  // The check above created a list for this manager once more, so it is released again before the
  // managers go out of scope.
  ReleaseSPDisplayInfo(&dm_);
  ReleaseSPDisplayInfo(&other);
}

}  // namespace
