// The page-layout preview's picture ids: the telling keys of each rule, the
// settings that build them, and the keys that name no picture.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "NupBookletPictures.h"

namespace Kzpf {
namespace {

using Settings = std::map<std::string, std::string>;

// The returned reader keeps a reference to the map, not a copy, so the settings must outlive it. A
// feature absent from the map reads as an empty string, which lets a case below leave out the
// settings it does not care about.
CNupBookletPictures::Reader ReaderOf(const Settings& settings) {
  return [&settings](const char* feature) {
    const auto found = settings.find(feature);
    return found != settings.end() ? found->second : std::string();
  };
}

// The counts and the sampled ids check each other. The booklet keys span 40028 to 40283, which is
// 256 ids, and the others 40300 to 40723, which is 424, together the 680 expected; the poster ids
// 21000 to 21079 make 80. Adding or removing a key therefore means changing the count as well as
// the ids at the ends.
TEST(NupBookletPictures, TheMapsHoldEachKeyOnceAtItsId) {
  const CNupBookletPictures pictures;
  EXPECT_EQ(pictures.LayoutCount(), 680u);
  EXPECT_EQ(pictures.PosterCount(), 80u);
  const struct {
    const char* key;
    uint32_t id;
  } layout[] = {{"CBPLCNN", 40028}, {"CBPLCNNB", 40029}, {"CBPLCNR", 40030}, {"CBPRCNN", 40044},
                {"CHPLCNN", 40060}, {"CBLLCNN", 40092}, {"MBPLCNN", 40156}, {"MHLRSHRB", 40283},
                {"C1PNNN", 40300},  {"C1PNNR", 40301},  {"C1LNNN", 40302},  {"C2PNNN", 40304},
                {"C2PRBR", 40311},  {"C4PNNN", 40320},  {"C4PQBR", 40335},  {"M1PNNN", 40512},
                {"MCLQBR", 40723},  {"C2PCNN", 0},      {"C1PRNN", 0}},
    poster[] = {{"CPP2NN", 21000}, {"CPP12CR", 21015}, {"CPP14NR", 21019}, {"MBP2NN", 21040},
                {"MBL14NR", 21079}, {"CPP14CN", 0}};
  // A key the map does not hold must give 0, as C2PCNN and C1PRNN do, not the id of a neighbour.
  for (const auto& c : layout) EXPECT_EQ(pictures.LayoutPicture(c.key), c.id) << c.key;
  for (const auto& c : poster) EXPECT_EQ(pictures.PosterPicture(c.key), c.id) << c.key;
}

// Each row gives the settings, the key they build and the picture that follows. In the first,
// Auto, 4Up, Portrait, Converse_Vert, outlines on and rotation off build C4PQBN. With one page a
// sheet the order and outlines drop out, so the second row gives C1LNNR although both are set.
TEST(NupBookletPictures, TheSettingsChooseTheRuleAndTheKey) {
  const CNupBookletPictures pictures;
  const struct {
    Settings settings;
    const char* key;  // of the rule that applies; null: none is built
    uint32_t id;
  } cases[] = {
      {{{"PageLayout", "None"}, {"OutputColor", "Auto"}, {"MultipleUp", "4Up"}, {"Orientation", "Portrait"},
        {"ImageOrder", "Converse_Vert"}, {"DrawOutlines", "On"}, {"ImageRotation", "Off"}},
       "C4PQBN", 40334},
      {{{"PageLayout", "None"}, {"OutputColor", "Auto"}, {"MultipleUp", "None"}, {"Orientation", "Landscape"},
        {"ImageRotation", "All"}, {"ImageOrder", "Converse_Vert"}, {"DrawOutlines", "On"}},
       "C1LNNR", 40303},
      {{{"PageLayout", "None"}, {"OutputColor", "Mono"}, {"MultipleUp", "None"}, {"Orientation", "Landscape"},
        {"ImageRotation", "All"}},
       "M1LNNR", 40515},
      // With 2 pages a sheet only the converse horizontal order has a letter.
      {{{"PageLayout", "None"}, {"OutputColor", "Auto"}, {"MultipleUp", "2Up"}, {"Orientation", "Portrait"},
        {"ImageOrder", "Regular_Vert"}, {"ImageRotation", "Portrait"}},
       "C2PNNR", 40305},
      // A pages-per-sheet value outside the list: five letters, no picture.
      {{{"PageLayout", "None"}, {"OutputColor", "Auto"}, {"MultipleUp", "12Up"}, {"Orientation", "Portrait"}},
       "CPNNN", 0},
      {{{"PageLayout", "Booklet"}, {"OutputColor", "Auto"}, {"MultipleUp", "None"}, {"Orientation", "Portrait"},
        {"BookletFinishing", "Fold"}, {"BindEdge", "RightTop"}, {"Divide", "Subsets"}, {"DrawOutlines", "Off"}},
       "CHPRSNN", 40084},
      // A booklet of several pages a sheet takes its picture elsewhere.
      {{{"PageLayout", "Booklet"}, {"MultipleUp", "2Up"}}, nullptr, 0},
      // The booklet dialog's preview before a booklet is laid out.
      {{{"PageLayout", "None"}, {"IsOpenBookletCreationDialog", "True"}, {"BookletLayout", "Off"},
        {"BookletFinishing", "FoldAndStaple"}},
       nullptr, 40285},
      {{{"PageLayout", "Poster"}, {"OutputColor", "Auto"}, {"Orientation", "Portrait"}, {"PosterMode", "1x2"},
        {"PosterCropMarks", "On"}, {"ImageRotation", "Portrait"}},
       "CPP12CR", 21015},
      {{{"PageLayout", "Poster"}, {"OutputColor", "Auto"}, {"Orientation", "Portrait"}, {"PosterMode", "1x4"},
        {"PosterCropMarks", "On"}},
       "CPP14CN", 0},
  };
  for (const auto& c : cases) {
    const auto read = ReaderOf(c.settings);
    const std::string layout = read("PageLayout");
    // Rows with a null key check the picture alone, since no key is built for them.
    if (c.key != nullptr) {
      // Any layout other than None or Booklet falls through to the poster rule, so a row with a
      // new PageLayout value needs its own branch here.
      const std::string key = layout == "None"      ? CNupBookletPictures::LayoutKey(read)
                              : layout == "Booklet" ? CNupBookletPictures::BookletKey(read)
                                                    : CNupBookletPictures::PosterKey(read);
      // Checking the key apart from the picture tells a wrongly built key from a rightly built one
      // that has no picture, such as CPNNN with id 0.
      EXPECT_EQ(key, c.key);
    }
    // PictureFor chooses the rule itself from the same reader, so this also checks its choice,
    // including the dialog preview that gives 40285 while PageLayout is None.
    EXPECT_EQ(pictures.PictureFor(read), c.id) << (c.key != nullptr ? c.key : "");
  }
}

}  // namespace
}  // namespace Kzpf
