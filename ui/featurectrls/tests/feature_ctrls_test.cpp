// The per-feature pieces that need no dialog: the byte limit of ANSI texts
// on a double-byte code page, the names the job-owner helper may be loaded
// by, the poster geometry, and the password hash the CAC dialog compares
// against.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <windows.h>

#include "FinishingPreview.h"
#include "FormFileControls.h"
#include "JobOwnerHelper.h"
#include "PosterChecker.h"
#include "Secrets.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"

namespace {

class OnCodePage932 : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    qvplat::SetMachineSetting("acp", "932");
  }
};

// Two characters of code page 932, two bytes each.
const std::string kNihon = "\x93\xfa\x96\x7b";

TEST_F(OnCodePage932, AnAnsiTextIsCutToWholeCharactersAndTheCountStopsAtItsEnd) {
  struct Case {
    const char* what;
    std::string text;
    int limit;
    std::string kept;
  } cases[] = {
      {"single bytes", "abc", 2, "ab"},
      {"within the limit", "abc", 10, "abc"},
      {"limit 0", "abc", 0, ""},
      {"a double-byte character across the limit goes whole", "a" + kNihon, 2, "a"},
      {"double-byte characters that fit", kNihon + "z", 4, kNihon},
      // A lead byte right before the terminator is one byte: the walk must
      // not step over the end of the text.
      {"a lone lead byte at the end", std::string("ab\x93"), 5, std::string("ab\x93")},
  };
  for (const Case& c : cases) {
    // The text sits in a buffer that ends at its terminator, so that a walk
    // past it is seen by the address checker.
    std::vector<char> buffer(c.text.begin(), c.text.end());
    buffer.push_back(0);
    EXPECT_EQ(Kzpf::CountAnsiBytes(c.limit, buffer.data()), 1) << c.what;
    EXPECT_EQ(std::string(buffer.data()), c.kept) << c.what;
  }
  EXPECT_EQ(Kzpf::CountAnsiBytes(4, nullptr), 0);
}

TEST(JobOwnerHelperName, OnlyABareFileNameIsLoaded) {
  struct Case {
    const char16_t* name;
    bool bare;
  } cases[] = {
      {u"kzjobowner.dll", true},      {u"", false},
      {u"..\\other\\helper.dll", false}, {u"C:\\Windows\\evil.dll", false},
      {u"\\\\server\\share\\x.dll", false}, {u"sub/helper.dll", false},
      {u"helper.dll:stream", false},  {u"..", false},
      {u".", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Kzpf::IsBareLibraryName(c.name), c.bare) << qvplat::ToUtf8(c.name);
  }
}

// Unloaded: a binding without a manager reports false and loads nothing.
TEST(JobOwnerHelperName, ABindingWithoutItsManagerLoadsNothing) {
  Kzpf::JobOwnerHelperBinding binding;
  char out[16] = "unchanged";
  EXPECT_FALSE(Kzpf::LoadJobOwnerHelper(binding));
  EXPECT_FALSE(Kzpf::GetJobOwnerFromHelper(binding, out, sizeof out));
  EXPECT_STREQ(out, "unchanged");
  EXPECT_EQ(binding.library, nullptr);
  Kzpf::FreeJobOwnerHelper(binding);
}

// A form folder from a setting or a dialog is taken only as a local folder
// of a drive, written canonically; a form name only as a bare file name.
TEST(FormFolders, OnlyCanonicalLocalFoldersAndBareNamesAreTaken) {
  struct Case {
    const char16_t* folder;
    const char16_t* canonical;  // null: refused
  } cases[] = {
      {u"C:\\Forms", u"C:\\Forms\\"},
      {u"c:/Users/Public/Forms/", u"c:\\Users\\Public\\Forms\\"},
      {u"C:\\Forms\\.\\Letters\\\\", u"C:\\Forms\\Letters\\"},
      {u"C:\\", u"C:\\"},
      {u"C:\\Forms\\..\\Windows", nullptr},
      {u"\\\\server\\share\\Forms", nullptr},
      {u"\\\\?\\C:\\Forms", nullptr},
      {u"\\\\.\\COM1", nullptr},
      {u"Forms\\Letters", nullptr},
      {u"C:Forms", nullptr},
      {u"\\Forms", nullptr},
      {u"C:\\Forms\\CON", nullptr},
      {u"C:\\Forms\\lpt1.txt", nullptr},
      {u"C:\\Forms\\a:b", nullptr},
      {u"", nullptr},
  };
  for (const Case& c : cases) {
    std::u16string canonical;
    EXPECT_EQ(Kzpf::CanonicalFormFolder(c.folder, canonical), c.canonical != nullptr) << qvplat::ToUtf8(c.folder);
    if (c.canonical != nullptr) {
      EXPECT_EQ(canonical, c.canonical) << qvplat::ToUtf8(c.folder);
    }
  }
  EXPECT_TRUE(Kzpf::IsPlainFormName(u"letterhead"));
  EXPECT_TRUE(Kzpf::IsPlainFormName(u"letter.head"));
  for (const char16_t* bad : {u"", u"..", u"..\\x", u"a/b", u"C:x", u"NUL", u"com3"}) {
    EXPECT_FALSE(Kzpf::IsPlainFormName(bad)) << qvplat::ToUtf8(bad);
  }
}

TEST(PosterGeometry, ZoomedPagesFitOverflowOrLeaveSheetsBlank) {
  const SIZE a4{200000, 287000};
  const SIZE a3{287000, 410000};
  struct Case {
    const char* what;
    uint32_t code;
    SIZE in, out;
    int32_t zoom;
    int result;
  } cases[] = {
      {"2x2 at 200 % fits exactly", 0x0202, a4, a4, 200, Kzpf::kPosterFits},
      {"2x2 at 100 % leaves a column and a row blank", 0x0202, a4, a4, 100, Kzpf::kPosterSheetsBlank},
      {"2x2 at 201 % is too large", 0x0202, a4, a4, 201, Kzpf::kPosterTooLarge},
      {"3x3 at 250 % fits", 0x0303, a4, a4, 250, Kzpf::kPosterFits},
      {"1x2 turned at 141 % on A3 out", 0x0102, a4, a3, 141, Kzpf::kPosterFits},
      {"1x2 turned with more than a row to spare", 0x0102, a4, a3, 40, Kzpf::kPosterSheetsBlank},
      // 255 columns of a 2 m wide sheet at 10000 % are beyond 32 bits; in
      // 64 the poster is seen to leave most of its sheets blank.
      {"products beyond 32 bits", 0xFFFF, SIZE{2000000, 2000000}, SIZE{2000000, 2000000}, 10000,
       Kzpf::kPosterSheetsBlank},
      {"a zoom whose product overflows 32 bits is too large", 0x0101, SIZE{2000000, 2000000},
       SIZE{2000000, 2000000}, 2000000, Kzpf::kPosterTooLarge},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Kzpf::EvaluatePosterGeometry(c.code, c.in, c.out, c.zoom), c.result) << c.what;
  }
}

TEST(PasswordHash, AMadeHashMatchesOnlyItsPasswordAndReadsBack) {
  Kzpf::CPasswordHash made;
  ASSERT_TRUE(made.Make(u"cac-1234", 1000));
  const std::string stored = made.Format();
  EXPECT_EQ(stored.find("cac-1234"), std::string::npos) << "the password is not in what is kept";
  Kzpf::CPasswordHash read;
  ASSERT_TRUE(read.Parse(stored));
  EXPECT_TRUE(read.Matches(u"cac-1234"));
  EXPECT_FALSE(read.Matches(u"cac-1235"));
  EXPECT_FALSE(read.Matches(u""));
  Kzpf::CPasswordHash again;
  ASSERT_TRUE(again.Make(u"cac-1234", 1000));
  EXPECT_NE(again.Format(), stored) << "each hash has a salt of its own";

  for (const char* bad : {"", "cac-1234", "pbkdf2-sha256$0$00$00", "pbkdf2-sha256$99999999$0011$0011",
                          "pbkdf2-sha256$1000$zz$00", "md5$1$00$00"}) {
    EXPECT_FALSE(Kzpf::CPasswordHash().Parse(bad)) << bad;
  }
  // Older settings hold the password itself: compared the same way.
  EXPECT_TRUE(Kzpf::PasswordMatchesStored(u"secret", u"secret"));
  EXPECT_FALSE(Kzpf::PasswordMatchesStored(u"Secret", u"secret"));
  EXPECT_TRUE(Kzpf::PasswordMatchesStored(u"cac-1234", qvplat::FromUtf8(stored)));
  // A hash of too few rounds is no hash of ours.
  EXPECT_FALSE(Kzpf::CPasswordHash().Parse("pbkdf2-sha256$1$00112233$" + std::string(64, '0')));

  // What is kept in the clear, or hashed with fewer rounds than a new hash
  // gets, is replaced by a full hash once the right password was typed; a
  // wrong one replaces nothing, a full hash stays.
  Kzpf::CPasswordHash full, tooCheap;
  ASSERT_TRUE(full.Make(u"cac-1234"));
  ASSERT_TRUE(tooCheap.Make(u"cac-1234", Kzpf::CPasswordHash::kLeastRounds - 1));
  const std::u16string tooCheapText = qvplat::FromUtf8(tooCheap.Format());
  struct Case {
    const char* what;
    std::u16string typed, stored;
    bool matches, replaced;
  } cases[] = {{"clear, right", u"secret", u"secret", true, true},
               {"clear, wrong", u"Secret", u"secret", false, false},
               {"cheap hash, right", u"cac-1234", qvplat::FromUtf8(stored), true, true},
               {"full hash, right", u"cac-1234", qvplat::FromUtf8(full.Format()), true, false},
               // Below the least rounds it is no hash of ours, nor a password
               // kept as it is: typing the stored text must not open it.
               {"hash under the least rounds, its own text", tooCheapText, tooCheapText, false, false},
               {"hash under the least rounds, its password", u"cac-1234", tooCheapText, false, false},
               {"damaged hash, its own text", u"pbkdf2-sha256$1000$zz$00", u"pbkdf2-sha256$1000$zz$00", false,
                false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string replacement = "untouched";
    EXPECT_EQ(Kzpf::PasswordMatchesStored(c.typed, c.stored, &replacement), c.matches);
    EXPECT_EQ(!replacement.empty(), c.replaced);
    if (!c.replaced) continue;
    Kzpf::CPasswordHash now;
    ASSERT_TRUE(now.Parse(replacement));
    EXPECT_EQ(now.Rounds(), Kzpf::CPasswordHash::kRounds);
    EXPECT_TRUE(now.Matches(c.typed));
    EXPECT_EQ(replacement.find(qvplat::ToUtf8(c.typed)), std::string::npos);
  }
}

// ---- Finishing preview --------------------------------------------------------------

// A portrait, simplex, one-up colour job: the state the cases below change.
Kzpf::FinishingState PlainPortrait() {
  Kzpf::FinishingState s;
  s.orientation = 1;
  s.sheetOrientation = 1;
  s.nupOrientation = 0;
  s.duplex = 1;
  s.nup = 1;
  s.imageOrder = 3;
  s.banner = 2;
  return s;
}

std::vector<int32_t> Ids(const std::vector<Kzpf::FinishingLayer>& layers) {
  std::vector<int32_t> ids;
  for (const auto& layer : layers) ids.push_back(layer.id);
  return ids;
}

TEST(FinishingPreview, TheStateChoosesTheLayers) {
  struct Case {
    const char* what;
    std::function<void(Kzpf::FinishingState&)> change;
    bool kova;
    std::vector<int32_t> ids;  // the whole picture, in drawing order
  } cases[] = {
      {"a plain page: sheet, page, colour, rotation and collate icons", [](auto&) {}, false,
       {23301, 23303, 23427, 24157, 24165}},
      {"perfect binding whatever the page layout", [](auto& s) {
         s.perfectBinding = 1;
         s.bindingPosition = 1;
         s.pageLayout = 2;
       }, false, {28417, 24157, 24165}},
      {"a monochrome long-edge duplex two-up, stapled: back page and binding edge", [](auto& s) {
         s.monochrome = 1;
         s.duplex = 2;
         s.nup = 2;
         s.imageOrder = 1;
         s.sheetOrientation = 2;
         s.stapleCode = 2;
       }, false, {23302, 23307, 23511, 23798, 23806, 24157, 24165}},
      {"a two-up of no two-up order has no pages but the rest of the picture", [](auto& s) {
         s.nup = 2;
         s.imageOrder = 0;
         s.stapleCode = 1;
       }, false, {23301, 23431, 23804, 24157, 24165}},
      {"poster 1x3: the page picture and the strip, no crop marks", [](auto& s) {
         s.pageLayout = 1;
         s.posterMode = 0x0103;
         s.cropMarks = 1;
       }, false, {23301, 23303, 23427, 24022, 24157, 24165}},
      {"poster 2x2 with crop marks", [](auto& s) {
         s.pageLayout = 1;
         s.posterMode = 0x0202;
         s.cropMarks = 1;
       }, false, {24008, 24027, 24157, 24165}},
      {"a poster of an unknown size draws nothing more", [](auto& s) {
         s.pageLayout = 1;
         s.posterMode = 0x0505;
       }, false, {}},
      {"a two-up booklet elsewhere than KOVA: no booklet N-up, subsets only as the staple mark", [](auto& s) {
         s.pageLayout = 2;
         s.nup = 2;
         s.imageOrder = 1;
         s.subsets = 1;
         s.bookletFoldStaple = 1;
       }, false, {23840, 23844, 23962, 23840, 24157, 24165}},
      {"a KOVA two-up booklet in subsets: sheet, image and colour twice, once shifted", [](auto& s) {
         s.pageLayout = 2;
         s.nup = 2;
         s.imageOrder = 1;
         s.subsets = 1;
       }, true, {23848, 23854, 23966, 23848, 23854, 23966, 23878, 24157, 24165}},
      {"covers, separators and a start banner make the covers icon", [](auto& s) {
         s.transparencies = 1;
         s.separators = 1;
         s.frontCover = 1;
         s.frontCoverPrinted = 1;
         s.banner = 1;
       }, false, {23301, 23303, 23427, 24157, 24165, 24174 + 38}},
      {"a watermark and a form overlay make the watermark icon", [](auto& s) {
         s.watermark = 1;
         s.formOverlay = 1;
       }, false, {23301, 23303, 23427, 24157, 24165, 24169}},
      {"the bi-fold of several sheets is the last folding icon", [](auto& s) { s.foldCode = 5; }, false,
       {23301, 23303, 23427, 24157, 24165, 24255}},
      {"mixed sizes stapled show the mixed-size icon", [](auto& s) {
         s.mixedSizes = 1;
         s.stapleCode = 9;
       }, false, {23301, 23303, 23427, 23806, 24157, 24165, 24245}},
  };
  for (const Case& c : cases) {
    Kzpf::FinishingState state = PlainPortrait();
    c.change(state);
    EXPECT_EQ(Ids(Kzpf::ComposeFinishingLayers(state, c.kova, false, false)), c.ids) << c.what;
  }
}

TEST(FinishingPreview, LayersArePlacedByTheirTablesAndShiftedForSubsets) {
  Kzpf::FinishingState s = PlainPortrait();
  s.pageLayout = 2;
  s.nup = 2;
  s.imageOrder = 1;
  s.subsets = 1;
  const auto layers = Kzpf::ComposeFinishingLayers(s, true, false, false);
  ASSERT_GE(layers.size(), 4u);
  // The second subset lies 35 right and 29 down of the first.
  EXPECT_EQ(layers[0].x - layers[3].x, 29) << "sheet bit 1, no bind edge: shifted 29 right";
  EXPECT_EQ(layers[0].y - layers[3].y, 35);
  const auto plain = Kzpf::ComposeFinishingLayers(PlainPortrait(), false, false, false);
  EXPECT_EQ(plain[0], (Kzpf::FinishingLayer{23301, 95, 15, 1}));
  EXPECT_EQ(plain[1], (Kzpf::FinishingLayer{23303, 104, 24, 2}));
  // The tips' grid is the icons': four down the first column, two in the second.
  const RECT control{10, 20, 213, 152};
  const RECT third = Kzpf::CFinishingBitmapTT::TipRect(3, control);
  const RECT fifth = Kzpf::CFinishingBitmapTT::TipRect(5, control);
  EXPECT_EQ(third.left, 12);
  EXPECT_EQ(third.top, 116);
  EXPECT_EQ(fifth.left, 46);
  EXPECT_EQ(fifth.top, 52);
  EXPECT_EQ(fifth.right - fifth.left, 32);
}

}  // namespace
