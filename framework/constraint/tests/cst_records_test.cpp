// The answer records of the constraint engine: which entry wins, where it
// stays, what a merge of the forced rules' levels may lower, and that each
// record owns its entries.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CstRecords.h"

namespace Kzpf {
namespace {

// Checks how the constraint records treat a second entry for something they already hold, which
// differs by record. A reason keeps the first entry of its feature, a final solution is replaced
// in place, an option keeps its highest level, and a merge follows a rule of its own for high
// levels. The tests also fix the order of entries, what Clear leaves behind and that copies are
// independent. This helper reduces a list to its option names so that order can be compared in one
// step.
template <typename List>
std::vector<std::string> Options(const List& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.option);
  return out;
}

TEST(CstRecords, WhyKeepsTheFirstReasonOfAFeatureAndEveryOtherEntry) {
  CWhyCstInfo why;
  why.AddReason("PaperSize", "A5", 2);
  // Dropped although its kind is higher: reasons go by feature and the first one stays, so
  // PaperSize keeps A5 with kind 2.
  why.AddReason("PaperSize", "A4", 6);
  why.AddReason("Duplex", "None", 1);
  why.AddSolution("Collate", "Off", 1);
  why.AddSolution("Collate", "Off", 1);  // duplicates kept, in order
  why.AddSwitch("InputBin", "Tray1", 3);

  ASSERT_EQ(why.GetReasons().size(), 2u);
  EXPECT_EQ(why.GetReasons().front().option, "A5");
  EXPECT_EQ(why.GetReasons().front().kind, 2);
  EXPECT_EQ(why.GetSolutions().size(), 2u);
  EXPECT_EQ(why.GetSwitches().size(), 1u);
}

TEST(CstRecords, WhyClearEmptiesEverythingAndAcceptsReasonsAgain) {
  CWhyCstInfo why;
  why.SetKind(6);
  why.SetMessageId("WARNING_113");
  why.AddReason("PaperSize", "A5", 6);
  why.AddSolution("Collate", "Off", 6);
  why.AddSwitch("InputBin", "Tray1", 6);

  why.Clear();
  EXPECT_EQ(why.GetKind(), 0);
  EXPECT_TRUE(why.GetMessageId().empty());
  EXPECT_TRUE(why.GetReasons().empty());
  EXPECT_TRUE(why.GetSolutions().empty());
  EXPECT_TRUE(why.GetSwitches().empty());

  // PaperSize had a reason before Clear. That it is accepted again shows that Clear also forgets
  // which features were already explained.
  why.AddReason("PaperSize", "A4", 1);
  ASSERT_EQ(why.GetReasons().size(), 1u);
  EXPECT_EQ(why.GetReasons().front().option, "A4");
}

TEST(CstRecords, RecordsOwnTheirEntries) {
  // A copy holds entries of its own: changing or destroying the original
  // leaves it intact (the sanitizer build checks nothing dangles).
  auto original = std::make_unique<CFinalSolutionsInfo>();
  original->SetSolution("Duplex", "DuplexLongEdge");
  CFinalSolutionsInfo copy = *original;
  original->SetSolution("Duplex", "None");
  // The original is destroyed before the copy is read, so a copy that shared its entries would be
  // caught here.
  original.reset();
  ASSERT_EQ(copy.GetSolutions().size(), 1u);
  EXPECT_EQ(copy.GetSolutions().front().option, "DuplexLongEdge");

  CWhyCstInfo why;
  {
    CWhyCstInfo source;
    source.AddReason("PaperSize", "A5", 2);
    // Assignment is tested as well as copy construction; the source is gone by the time why is
    // read.
    why = source;
  }
  EXPECT_EQ(why.GetReasons().front().feature, "PaperSize");
}

TEST(CstRecords, FinalSolutionsReplaceInPlaceAndClearKeepsTheFlags) {
  CFinalSolutionsInfo solutions;
  solutions.SetSolution("PaperSize", "A4");
  solutions.SetSolution("Duplex", "None");
  // The feature is already held, so A5 takes the place of A4 at the front and the list stays at
  // two entries.
  solutions.SetSolution("PaperSize", "A5");
  ASSERT_EQ(solutions.GetSolutions().size(), 2u);
  EXPECT_EQ(solutions.GetSolutions().front().feature, "PaperSize");
  EXPECT_EQ(solutions.GetSolutions().front().option, "A5");
  EXPECT_EQ(solutions.GetSolutions().front().kind, 0);
  EXPECT_TRUE(solutions.HasSolution("PaperSize", "A5"));
  EXPECT_FALSE(solutions.HasSolution("PaperSize", "A4"));
  EXPECT_FALSE(solutions.HasSolution("paperSize", "A5"));  // case matters

  solutions.SetLockedFeatureFlag(true);
  solutions.SetInstallableOptionFlag(true);
  solutions.alternativePaperSize = 1;
  solutions.Clear();
  EXPECT_TRUE(solutions.GetSolutions().empty());
  EXPECT_TRUE(solutions.GetLockedFeatureFlag());
  EXPECT_TRUE(solutions.GetInstallableOptionFlag());
  EXPECT_EQ(solutions.alternativePaperSize, 1);
}

TEST(CstRecords, OptionsAddKeepsTheHighestLevelWithItsMessage) {
  CCstOptionsInfo options;
  options.Add("A5", 2, "first");
  options.Add("A5", 6, "strong");
  // Levels 2, 6 and 3 arrive in turn. 6 replaces 2 and 3 is ignored, and the message name always
  // moves together with the level that wins.
  options.Add("A5", 3, "weaker");
  ASSERT_EQ(options.GetList().size(), 1u);
  EXPECT_EQ(options.GetList().front().level, 6);
  EXPECT_EQ(options.GetList().front().messageName, "strong");
}

// Merging the forced rules' answer into the normal one: a held level of 6 or
// more is never lowered by a weaker one; otherwise the incoming one wins,
// also when it is lower.
struct MergeCase {
  int held;
  int incoming;
  int merged;
};

class CstLevelMerge : public ::testing::TestWithParam<MergeCase> {};

TEST_P(CstLevelMerge, OptionsAndFeaturesMergeAlike) {
  const MergeCase& c = GetParam();
  CCstOptionsInfo options;
  options.Add("A5", c.held, "held");
  CCstOptionsInfo forced;
  forced.Add("A5", c.incoming, "incoming");
  options.Merge(forced);
  ASSERT_EQ(options.GetList().size(), 1u);
  EXPECT_EQ(options.GetList().front().level, c.merged);
  // The message name must come from the side whose level won. Equal levels would count as a win
  // for the incoming side, though no listed case has them.
  EXPECT_EQ(options.GetList().front().messageName, c.merged == c.held && c.held != c.incoming ? "held" : "incoming");

  // Features carry a level but no message name, so only the level is compared.
  CCstFeaturesInfo features;
  features.Add("PaperSize", c.held);
  CCstFeaturesInfo forcedFeatures;
  forcedFeatures.Add("PaperSize", c.incoming);
  features.Merge(forcedFeatures);
  ASSERT_EQ(features.GetList().size(), 1u);
  EXPECT_EQ(features.GetList().front().level, c.merged);
}

// A held 6 or 9 stays when 3 comes in. A held 9 still gives way to 6, and 10 to 9, so a high level
// can be lowered by another level of 6 or more. Below 6 the incoming level simply wins, as 2 does
// over 4.
INSTANTIATE_TEST_SUITE_P(Levels, CstLevelMerge,
                         ::testing::Values(MergeCase{6, 3, 6}, MergeCase{3, 6, 6}, MergeCase{4, 2, 2},
                                           MergeCase{9, 3, 9}, MergeCase{9, 6, 6}, MergeCase{10, 9, 9}));

TEST(CstRecords, MergeAppendsNewEntriesAfterTheHeldOnes) {
  CCstOptionsInfo options;
  options.Add("A4", 2, "");
  CCstOptionsInfo forced;
  forced.Add("B5", 1, "");
  forced.Add("A4", 3, "");
  forced.Add("C3", 7, "");
  // A4 keeps its first place and rises from 2 to 3, although B5 comes before it in the incoming
  // list. B5 and C3 are then appended in their incoming order.
  options.Merge(forced);
  EXPECT_EQ(Options(options.GetList()), (std::vector<std::string>{"A4", "B5", "C3"}));
  EXPECT_EQ(options.GetList().front().level, 3);

  CCstFeaturesInfo features;
  features.Add("Duplex", 1);
  CCstFeaturesInfo forcedFeatures;
  forcedFeatures.Add("Staple", 9);
  forcedFeatures.Add("Duplex", 2);
  // Staple comes first in the incoming list but is new, so it ends up behind the held Duplex.
  features.Merge(forcedFeatures);
  ASSERT_EQ(features.GetList().size(), 2u);
  EXPECT_EQ(features.GetList().front().feature, "Duplex");
  EXPECT_EQ(features.GetList().back().feature, "Staple");
}

}  // namespace
}  // namespace Kzpf
