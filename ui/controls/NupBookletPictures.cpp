/*
 * Numbers the preview bitmaps once, in the constructor, by walking letter combinations in a fixed
 * order, and later rebuilds the same letters from the current settings to look an id up. The key
 * builders and the constructor's loops must therefore agree letter for letter; a key that differs
 * in one place finds nothing and gives 0. Settings are reached through a reader function, so the
 * key rules don't depend on the data manager.
 */
#include "NupBookletPictures.h"

#include <initializer_list>

#include "DataMgr.h"

namespace Kzpf {
namespace {

// The pages-per-sheet letter; 0 for a value outside the list.
char PagesLetter(const std::string& multipleUp) {
  // Sixteen and thirty-two pages get the letters A and C so that the count stays one character
  // wide in the key.
  static const std::pair<const char*, char> letters[] = {{"None", '1'}, {"2Up", '2'},  {"4Up", '4'},
                                                         {"6Up", '6'},  {"8Up", '8'},  {"9Up", '9'},
                                                         {"16Up", 'A'}, {"32Up", 'C'}};
  for (const auto& [value, letter] : letters) {
    if (multipleUp == value) return letter;
  }
  return 0;
}

using Reader = CNupBookletPictures::Reader;

char ColourLetter(const Reader& read) { return read("OutputColor") == "Auto" ? 'C' : 'M'; }
char OrientationLetter(const Reader& read) { return read("Orientation") == "Portrait" ? 'P' : 'L'; }
char RotationLetter(const Reader& read) {
  const std::string rotation = read("ImageRotation");
  return rotation == "All" || rotation == read("Orientation") ? 'R' : 'N';
}

}  // namespace

// The loop order fixes the ids, so a letter added or moved shifts all that follow. "C1PNNN" is
// 40300, "C1LNNR" 40303 and "C2PNNN" 40304; each colour takes 212 ids, so the 'M' keys start at
// 40512.
CNupBookletPictures::CNupBookletPictures() {
  // Ids follow the nesting of the letters, the last varying fastest.
  uint32_t id = 40300;
  for (char colour : {'C', 'M'}) {
    for (char pages : {'1', '2', '4', '6', '8', '9', 'A', 'C'}) {
      for (char orientation : {'P', 'L'}) {
        const std::string orders = pages == '1' ? "N" : pages == '2' ? "NR" : "NCRQ";
        for (char order : orders) {
          for (char outline : pages == '1' ? std::string("N") : std::string("NB")) {
            for (char rotation : {'N', 'R'}) {
              layout_[{colour, pages, orientation, order, outline, rotation}] = id++;
            }
          }
        }
      }
    }
  }
  // Booklet keys share the map with the layout keys without clashing, as their second letter is B
  // or H, which is no pages letter. Finishing comes before orientation in the key but varies
  // inside it in the loops. The 256 ids run from 40028 to 40283.
  id = 40028;
  for (char colour : {'C', 'M'}) {
    for (char orientation : {'P', 'L'}) {
      for (char finishing : {'B', 'H'}) {
        for (char edge : {'L', 'R'}) {
          for (char divide : {'C', 'S'}) {
            for (char staple : {'N', 'H'}) {
              for (char rotation : {'N', 'R'}) {
                const std::string key{colour, finishing, orientation, edge, divide, staple, rotation};
                layout_[key] = id++;
                layout_[key + 'B'] = id++;
              }
            }
          }
        }
      }
    }
  }
  id = 21000;
  for (const char* colour : {"CP", "MB"}) {
    for (char orientation : {'P', 'L'}) {
      for (const char* mode : {"2", "3", "4", "12", "13", "14"}) {
        // Modes 13 and 14 have pictures without crop marks only, so each orientation takes 20 ids
        // and the poster map ends at 21079.
        const bool cropMarks = std::string(mode) != "13" && std::string(mode) != "14";
        for (char crop : cropMarks ? std::string("NC") : std::string("N")) {
          for (char rotation : {'N', 'R'}) {
            poster_[std::string(colour) + orientation + mode + crop + rotation] = id++;
          }
        }
      }
    }
  }
}

// Colour "Auto", "4Up", "Portrait", "Regular_Vert", outlines "On" and no matching rotation give
// "C4PCBN", picture 40326. A page count outside the list adds no letter, and the shorter key
// matches no entry.
std::string CNupBookletPictures::LayoutKey(const Reader& read) {
  std::string key(1, ColourLetter(read));
  const char pages = PagesLetter(read("MultipleUp"));
  if (pages != 0) key += pages;
  key += OrientationLetter(read);
  if (pages == '1') {
    key += "NN";
  } else {
    const std::string order = read("ImageOrder");
    char letter = 'N';
    if (order == "Converse_Horz") letter = 'R';
    else if (pages != '2' && order == "Regular_Vert") letter = 'C';
    else if (pages != '2' && order == "Converse_Vert") letter = 'Q';
    key += letter;
    key += read("DrawOutlines") == "On" ? 'B' : 'N';
  }
  key += RotationLetter(read);
  return key;
}

std::string CNupBookletPictures::BookletKey(const Reader& read) {
  const std::string finishing = read("BookletFinishing");
  std::string key(1, ColourLetter(read));
  // "Fold" and "FoldAndStaple" both give H here; the staple letter further on tells them apart. A
  // colour, portrait, "Fold" booklet bound "LeftTop" with "NoSubsets" and no rotation is
  // "CHPLCNN", picture 40060, or 40061 with outlines.
  key += finishing == "Off" ? 'B' : 'H';
  key += OrientationLetter(read);
  key += read("BindEdge") == "LeftTop" ? 'L' : 'R';
  key += read("Divide") == "NoSubsets" ? 'C' : 'S';
  key += finishing == "FoldAndStaple" ? 'H' : 'N';
  key += RotationLetter(read);
  if (read("DrawOutlines") == "On") key += 'B';
  return key;
}

std::string CNupBookletPictures::PosterKey(const Reader& read) {
  const std::string mode = read("PosterMode");
  std::string key = read("OutputColor") == "Auto" ? "CP" : "MB";
  key += OrientationLetter(read);
  key += mode == "1x2" ? "12" : mode == "1x3" ? "13" : mode == "1x4" ? "14" : mode == "2x2" ? "2" : mode == "3x3" ? "3" : "4";
  key += read("PosterCropMarks") == "On" ? 'C' : 'N';
  key += RotationLetter(read);
  return key;
}

uint32_t CNupBookletPictures::LayoutPicture(const std::string& key) const {
  const auto found = layout_.find(key);
  return found != layout_.end() ? found->second : 0;
}

uint32_t CNupBookletPictures::PosterPicture(const std::string& key) const {
  const auto found = poster_.find(key);
  return found != poster_.end() ? found->second : 0;
}

uint32_t CNupBookletPictures::PictureFor(const Reader& read) const {
  const std::string layout = read("PageLayout");
  if (layout == "None") {
    // These two fixed ids follow directly on the booklet range. Any other finishing value falls
    // through to the normal layout picture.
    if (read("IsOpenBookletCreationDialog") == "True" && read("BookletLayout") == "Off") {
      const std::string finishing = read("BookletFinishing");
      if (finishing == "Fold") return 40284;
      if (finishing == "FoldAndStaple") return 40285;
    }
    return LayoutPicture(LayoutKey(read));
  }
  if (layout == "Booklet") {
    const std::string pages = read("MultipleUp");
    if (pages == "2Up" || pages == "4Up" || pages == "6Up" || pages == "8Up") return 0;
    return LayoutPicture(BookletKey(read));
  }
  // Every value other than "None" and "Booklet", an empty one included, is looked up as a poster.
  return PosterPicture(PosterKey(read));
}

uint32_t CNupBookletPictures::PictureFor(IDataMgr& data) const {
  return PictureFor([&data](const char* feature) {
    std::string value;
    // An unreadable setting reads as empty and so takes the last branch of each comparison, for
    // instance 'M' for the colour.
    if (FAILED(data.GetValue(std::string(feature), value))) value.clear();
    return value;
  });
}

}  // namespace Kzpf
