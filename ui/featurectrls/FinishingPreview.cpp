/*
 * Draws a picture of the finished print job from stacked bitmaps. ReadFinishingState turns the
 * current settings into small codes, Composer packs those codes into table rows that give a bitmap
 * and its place, and CFinishingBitmap paints the resulting layers in order. The control keeps its
 * last state and invalidates the picture when a fresh one differs; the layers themselves are
 * rebuilt on each paint. CFinishingBitmapTT makes the icons' tip texts from the same settings. Row
 * arithmetic in Composer and the order of a table depend on each other and must change together.
 */
#include "FinishingPreview.h"

#include <algorithm>
#include <initializer_list>

#include "DataMgr.h"
#include "FinisherPictures.h"
#include "FinishingCodes.h"
#include "KzText.h"
#include "ToolTip.h"

namespace Kzpf {
namespace {

// Marks see-through pixels twice over: where a layer leaves the canvas untouched, and where the
// finished canvas lets the background pattern show. A layer pixel of exactly this colour is
// therefore not drawn.
constexpr COLORREF kKeyColour = RGB(0xFF, 0x00, 0xFF);
constexpr int32_t kBackgroundPattern = 24257;

// ---- Layer tables ------------------------------------------------------------------
//
// A table answers its row; a row outside it is a failed step, a row of id
// 0 draws nothing. Tables of consecutive ids are written as their first id.

struct Row {
  int32_t id;
  int32_t x;
  int32_t y;
  int32_t group;
};
using RowOf = Row (*)(int row);

struct Table {
  int rows;
  // A plain function pointer, so a row function may not capture anything and works from its row
  // number and constants alone.
  RowOf row;
};

struct Point {
  int32_t x;
  int32_t y;
};

// Where the back page lies: by duplex edge, upright sheet and binding side.
Point BackPagePlace(int shortEdge, bool upright, int bindingSide) {
  // The middle index is 0 for a lying sheet and 1 for an upright one: short edge, upright, side 0
  // gives {87, 88}.
  static constexpr Point places[2][2][2] = {{{{79, 72}, {79, 39}}, {{140, 7}, {107, 7}}},
                                            {{{160, 19}, {95, 19}}, {{87, 88}, {87, 23}}}};
  return places[shortEdge][upright ? 1 : 0][bindingSide];
}

Row At(int32_t id, Point p, int32_t group) { return {id, p.x, p.y, group}; }

constexpr Point kUpright{104, 24};
constexpr Point kLying{96, 36};

const Table kPaper{2, [](int r) { return r == 0 ? Row{23301, 95, 15, 1} : Row{23302, 87, 27, 1}; }};
// Row = orientation bit x 2 + rotation bit. Row 3, landscape and rotated, is bitmap 23306 at the
// lying place.
const Table kOneUp{4, [](int r) { return At(23303 + r, r / 2 == 0 ? kUpright : kLying, 2); }};
// Eight rows for each page orientation. Two pages side by side turn the sheet, so a portrait page
// takes the lying place here, the opposite of 1-up.
const Table kTwoUp{16, [](int r) { return At(23307 + r, r / 8 == 0 ? kLying : kUpright, 2); }};
// Rows of k 0 (4-up), 1 (8-up, laid the other way) and 2 (16-up).
const Table kFourEightSixteenUp{96, [](int r) {
                                  // Each k has 32 rows and the orientation bit is worth 16 of
                                  // them. Row 32, 8-up with a portrait page, has bit 0 but is
                                  // 8-up, so it lies: bitmap 23355 at {96, 36}.
                                  const bool bit = (r / 16) % 2 != 0;
                                  const bool eight = r / 32 == 1;
                                  return At(23323 + r, (bit != eight) ? kLying : kUpright, 2);
                                }};
const Table kNineUp{32, [](int r) { return At(26181 + r, r / 16 == 0 ? kUpright : kLying, 2); }};
const Table kOtherUp{8, [](int r) { return At(23419 + r, r / 4 == 0 ? kLying : kUpright, 2); }};
const Table kOneUpColour{4, [](int r) {
                           static constexpr Point places[4] = {{104, 24}, {104, 101}, {96, 36}, {96, 89}};
                           return At(23427 + r, places[r], 1);
                         }};
const Table kNupColour{48, [](int r) {
                         // The place depends on the last three bits (orientation, N-up
                         // orientation, rotation) and is the same for each N-up.
                         static constexpr Point places[8] = {{96, 36},  {96, 90},  {130, 36}, {96, 36},
                                                             {104, 24}, {104, 58}, {104, 24}, {158, 24}};
                         // The 9-up rows come last and have their own run of ids: row 43 is 26213
                         // + 3 = 26216 at places[3].
                         return At(r < 40 ? 23431 + r : 26213 + (r - 40), places[r % 8], 1);
                       }};
const Table kOtherUpExtra{32, [](int r) { return At(23471 + r, r / 16 == 0 ? kLying : kUpright, 2); }};

// Back pages: row = (k x 2 + orientation bit) x 2 + binding side, then the
// N-up orientation bit (not for 1-up), then the rotation bit.
Point OneUpBackPlace(int r) { return BackPagePlace(r >> 3, ((r >> 2) & 1) == 0, (r >> 1) & 1); }
// Takes the row apart again: bit 2 is the binding side, bit 3 the orientation and the rest k,
// which is 5 x short edge + N-up index. Row 89 has k 5, so short edge and 2-up, bit 1 and side 0;
// 2-up with bit 1 is upright, giving {87, 88}.
Point NupBackPlace(int r) {
  const int k = r >> 4;
  const int nupIndex = k % 5;  // 2-, 4-, 8-, 9/16-, other-up
  const int bit = (r >> 3) & 1;
  const bool upright = (nupIndex == 0 || nupIndex == 2 || nupIndex == 4) ? bit == 1 : bit == 0;
  return BackPagePlace(k / 5, upright, (r >> 2) & 1);
}
// Rows 0 to 7 are long-edge and 8 to 15 short-edge, from two separate runs of ids: row 9 is 23592
// at {87, 88}.
const Table kOneUpBack{16, [](int r) { return At(r < 8 ? 23503 + r : 23591 + (r - 8), OneUpBackPlace(r), 1); }};
const Table kNupBack{160, [](int r) { return At(r < 80 ? 23511 + r : 23599 + (r - 80), NupBackPlace(r), 1); }};
// 9-up shares N-up index 3 with 16-up in BackPageRow, so the rows that occur are k 3 (48 to 63)
// and k 8 (128 to 143). The others exist only to keep the numbering the same as in kNupBack.
const Table kNineUpBack{144, [](int r) {
                          int32_t id = 0;
                          if (r >= 48 && r < 64) id = 26221 + (r - 48);
                          if (r >= 128) id = 26237 + (r - 128);
                          return At(id, NupBackPlace(r), 1);
                        }};
const Table kOneUpBackColour{16, [](int r) {
                               static constexpr Point first[4] = {{145, 16}, {145, 93}, {110, 16}, {110, 93}};
                               // These combinations have no colour mark. An id of 0 lets the step
                               // succeed without a layer, where a row outside the table would
                               // fail.
                               if (r == 5 || r == 6 || r == 9 || r == 10) return Row{0, 0, 0, 1};
                               // Borrows the bitmap of row 2 of kOneUpColour, 23427 + 2, instead
                               // of one from this table's own run.
                               if (r == 4) return Row{23429, 88, 78, 1};
                               return At(23679 + r, r < 4 ? first[r] : OneUpBackPlace(r), 1);
                             }};
const Table kNupBackColour{160, [](int r) { return At(23636 + r, NupBackPlace(r), 1); }};
// Same rows as kNineUpBack, but the last four of each group (60 to 63 and 140 to 143, landscape
// with binding side 1) draw nothing.
const Table kNineUpBackColour{144, [](int r) {
                                int32_t id = 0;
                                if (r >= 48 && r < 60) id = 26253 + (r - 48);
                                if (r >= 128 && r < 140) id = 26265 + (r - 128);
                                return At(id, NupBackPlace(r), 1);
                              }};
// Row = (short edge x 2 + sheet bit) x 2 + binding side: short edge, portrait sheet, side 1 is row
// 5, bitmap 23801 at {87, 15}.
const Table kBindingEdge{8, [](int r) {
                           static constexpr Point places[8] = {{156, 7}, {95, 7},  {79, 88},  {79, 27},
                                                               {87, 104}, {87, 15}, {176, 19}, {87, 19}};
                           return At(23796 + r, places[r], 2);
                         }};
// Staples: row = position x 2 + sheet bit; one bitmap often serves both
// sheet orientations.
const Table kStaple{26, [](int r) {
                      // The zeros at rows 19, 20, 23 and 24 are positions without a staple bitmap
                      // for that sheet orientation; Staples still counts them as done.
                      static constexpr int32_t ids[26] = {23804, 23805, 23806, 23806, 23807, 23808, 23809,
                                                          23810, 23811, 23812, 23813, 23814, 23815, 23816,
                                                          23817, 23818, 23819, 23820, 23821, 0,     0,
                                                          23819, 23820, 0,     0,     23821};
                      static constexpr Point first[4] = {{97, 35}, {89, 43}, {97, 17}, {89, 29}};
                      // The four places repeat with the sheet bit and the lowest bit of the
                      // position. Row 21 is position 10 on a lying sheet, so it takes first[1],
                      // {89, 43}.
                      const Point place = r < 4 ? first[r] : first[r % 2 + ((r / 2) % 2) * 2];
                      return At(ids[r], place, 3);
                    }};
// Punch holes: rows 12-23 are the same bitmaps on the far edge.
const Table kPunch{24, [](int r) {
                     // Row 5 is bitmap 23827 at x 90 + 15 = 105; row 17 has the same remainder 5
                     // and puts the same bitmap at x 163.
                     const int i = r % 12;
                     return r < 12 ? At(23822 + i, {90 + 3 * (i % 12), 50}, 3) : At(23822 + i, {163, 50}, 3);
                   }};
const Table kSubsetSheet{4, [](int r) {
                           static constexpr Point places[4] = {{135, 42}, {79, 42}, {114, 64}, {114, 3}};
                           return At(23834 + r, places[r], 2);
                         }};
const Table kSubsetStaple{4, [](int r) {
                            static constexpr Point places[4] = {{133, 65}, {132, 65}, {138, 62}, {137, 56}};
                            return At(23838 + r, places[r], 1);
                          }};
// By (sheet bit, bind-edge bit).
constexpr Point kBookletSheetPlaces[4] = {{100, 13}, {114, 13}, {85, 29}, {85, 38}};
constexpr Point kBookletImagePlaces[4] = {{104, 22}, {118, 22}, {89, 38}, {89, 47}};
// Rows 4 to 7 are a second set of bitmaps at the same four places.
const Table kBookletSheet{8, [](int r) { return At(23842 + r, kBookletSheetPlaces[r % 4], 2); }};
// Rows ((j x 2 + image bit) x 2 + bind edge) x 2 + rotation; rows 0, 2, 4
// and 6 (j 0 without rotation) are empty.
const Table kBookletImage{32, [](int r) {
                            if (r < 8 && r % 2 == 0) return Row{0, 0, 0, 1};
                            // Below row 8 only odd rows have a bitmap, so the row is halved: row 5
                            // gives 23852. From row 8 on the ids run one by one, starting at
                            // 23854.
                            const int32_t id = r < 8 ? 23850 + r / 2 : 23854 + (r - 8);
                            return At(id, kBookletImagePlaces[(r / 2) % 4], 1);
                          }};
constexpr Point kBookletNupPlaces[4] = {{85, 29}, {85, 58}, {100, 13}, {135, 13}};
// The divisor is the number of rows for one place: two image orders x two rotations make 4 here,
// while four orders make 8 in the next two tables. It has to match the radix in BookletSequence.
const Table kBookletTwoUp{16, [](int r) { return At(23878 + r, kBookletNupPlaces[r / 4], 1); }};
const Table kBookletFourUp{32, [](int r) { return At(23894 + r, kBookletNupPlaces[r / 8], 2); }};
const Table kBookletEightUp{32, [](int r) { return At(23926 + r, kBookletNupPlaces[r / 8], 2); }};
const Table kBookletColour{32, [](int r) {
                             const Point image = kBookletImagePlaces[(r / 2) % 4];
                             // The mark of a rotated image sits 34 pixels lower: row 1 is at {104,
                             // 56} where row 0 is at {104, 22}.
                             return At(23958 + r, r % 2 == 0 ? image : Point{image.x, image.y + 34}, 1);
                           }};
// Uses the same four bitmaps as kSubsetStaple, at the places of the front booklet.
const Table kBookletStaple{4, [](int r) {
                             static constexpr Point places[4] = {{98, 36}, {167, 36}, {108, 27}, {108, 91}};
                             return At(23838 + r, places[r], 3);
                           }};
// Row = ((colour x 2 + orientation) x 4 + poster digit) x 2 + rotation, so (r / 8) % 2 picks out
// the orientation bit.
const Table kPoster{32, [](int r) { return At(23990 + r, (r / 8) % 2 == 0 ? Point{93, 14} : Point{86, 28}, 2); }};
const Table kStrip{4, [](int r) { return At(24022 + r, r / 2 == 0 ? Point{93, 14} : Point{86, 28}, 2); }};
const Table kCropMark{8, [](int r) { return At(24026 + r, r / 4 == 0 ? Point{94, 15} : Point{87, 29}, 2); }};
// From here to kFoldingIcon the icons stand in a grid with 32 pixels between rows and 34 between
// columns (x 2, then 36). CFinishingBitmapTT::TipRect works out the same grid, so moving an icon
// means changing both.
const Table kRotationIcon{8, [](int r) { return Row{24157 + r, 2, 0, 2}; }};
const Table kCollateIcon{2, [](int r) { return Row{24165 + r, 2, 32, 2}; }};
const Table kCoversIcon{72, [](int r) { return Row{r == 0 ? 0 : 24174 + (r - 1), 2, 64, 1}; }};
const Table kWatermarkIcon{8, [](int r) { return Row{r == 0 ? 0 : 24167 + (r - 1), 2, 96, 2}; }};
const Table kMixedSizeIcon{2, [](int r) { return Row{24245 + r, 36, 0, 2}; }};
const Table kFoldingIcon{9, [](int r) { return Row{24247 + r, 36, 32, 2}; }};
// Rows follow bindingPosition as ReadFinishingState sets it: 1 for "TopBind", 2 for "RightBind", 0
// otherwise. The ids are not in that order.
const Table kPerfectBinding{3, [](int r) {
                              static constexpr int32_t ids[3] = {28415, 28417, 28416};
                              return Row{ids[r], 96, 36, 1};
                            }};

// ---- Composition -------------------------------------------------------------------

class Composer {
 public:
  Composer(const FinishingState& s, bool kova, bool postscript, bool morvane)
      : s_(s), kova_(kova), postscript_(postscript), morvane_(morvane) {}

  // Perfect binding takes precedence over the page layout. When the main sequence reports failure
  // the icons are left out, but layers it has already added are still returned. The layers are
  // moved out, so a composer is good for one run.
  std::vector<FinishingLayer> Run() {
    bool main = false;
    if (s_.perfectBinding != 0) {
      main = Look(kPerfectBinding, s_.bindingPosition);
    } else if (s_.pageLayout == 0) {
      main = PageSequence();
    } else if (s_.pageLayout == 1) {
      main = PosterSequence();
    } else {
      main = BookletSequence();
    }
    if (main) Icons();
    return std::move(layers_);
  }

 private:
  // Fails only for a row outside the table, which lets callers pass -1 for a combination without a
  // picture. A row of id 0 succeeds and adds no layer, so success does not mean that layers_ grew.
  bool Look(const Table& table, int row) {
    if (row < 0 || row >= table.rows) return false;
    const Row found = table.row(row);
    if (found.id != 0) layers_.push_back({found.id, found.x, found.y, found.group});
    return true;
  }

  int OrientationBit() const { return s_.orientation == 1 ? 0 : 1; }
  int SheetBit() const { return s_.sheetOrientation == 1 ? 0 : 1; }
  // 1 when an N-up orientation is set and is the opposite of the page's; "Auto" (0) gives 0. A
  // landscape page with N-up orientation 1 gives 1.
  int NupOrientationBit() const {
    const bool portrait = s_.orientation == 1;
    return (s_.nupOrientation == 1 && !portrait) || (s_.nupOrientation == 2 && portrait) ? 1 : 0;
  }
  int RotationBit() const {
    const bool portrait = s_.orientation == 1;
    const bool multi = s_.nup != 1;
    // Settings 1 and 2 ask for one direction, so the answer depends on how the images lie now: by
    // the N-up orientation if one is set, else by the page. With setting 1, a 4-up portrait page
    // whose N-up orientation is 2 is rotated, while the same page with "Auto" is not.
    switch (s_.imageRotation) {
      case 0:
        return 0;
      case 1:
        if (multi && s_.nupOrientation == 2) return 1;
        if (multi && s_.nupOrientation == 1) return 0;
        return portrait ? 0 : 1;
      case 2:
        if (multi && s_.nupOrientation == 1) return 1;
        if (multi && s_.nupOrientation == 2) return 0;
        return portrait ? 1 : 0;
      default:
        return 1;
    }
  }
  // -1 when the image order does not fit the N-up.
  int OrderDigit() const {
    // Moves the codes to a digit from 0: 2-up uses orders 1 and 2, other N-ups 3 to 6. Order 5
    // with 4-up gives 2; order 5 with 2-up gives -1.
    if (s_.nup == 2) return s_.imageOrder == 1 ? 0 : s_.imageOrder == 2 ? 1 : -1;
    return s_.imageOrder >= 3 && s_.imageOrder <= 6 ? s_.imageOrder - 3 : -1;
  }
  int ShortEdgeBit() const { return s_.duplex == 3 ? 1 : 0; }
  // Tells which of two opposite sides the staples or holes bind. Which codes mean the second side
  // depends on the duplex edge together with the sheet orientation. Long edge on a portrait sheet
  // with staple code 5 gives 1; the same code on a landscape sheet is looked up in the other set
  // and gives 0. One-sided jobs have no back page to place, so they give 0.
  int BindingSideBit() const {
    if (s_.duplex == 1) return 0;
    const bool longEdge = s_.duplex == 2;
    const int sheet = SheetBit();
    const auto in = [](uint16_t code, std::initializer_list<uint16_t> set) {
      return std::find(set.begin(), set.end(), code) != set.end();
    };
    if ((longEdge && sheet == 0) || (!longEdge && sheet == 1)) {
      return in(s_.stapleCode, {4, 5, 6, 14}) || s_.punchCode == 3 ? 1 : 0;
    }
    return in(s_.stapleCode, {6, 7, 8, 15}) || s_.punchCode == 4 ? 1 : 0;
  }
  int BookletSheetBit() const {
    const bool portrait = s_.orientation == 1;
    // The deciding orientation is the N-up orientation, or the page's while that is "Auto".
    // Portrait gives 0 in the default case but 1 for 2-, 8- and 32-up, whose images turn the sheet
    // the other way. 1-up ignores the N-up orientation.
    switch (s_.nup) {
      case 1:
        return portrait ? 0 : 1;
      case 2:
      case 8:
      case 32:
        return portrait ? (s_.nupOrientation == 2 ? 0 : 1) : (s_.nupOrientation == 1 ? 1 : 0);
      default:
        return portrait ? (s_.nupOrientation == 2 ? 1 : 0) : (s_.nupOrientation == 1 ? 0 : 1);
    }
  }
  int BookletImageBit() const {
    const int bit = BookletSheetBit();
    // For the kova_ case a 2-up or 8-up image lies across its sheet, so its bit is the opposite of
    // the sheet's.
    return kova_ && (s_.nup == 2 || s_.nup == 8) ? 1 - bit : bit;
  }
  bool Monochrome() const { return s_.monochrome != 0; }
  bool Simplex() const { return s_.duplex == 1; }
  bool NupTwoFourEight() const { return s_.nup == 2 || s_.nup == 4 || s_.nup == 8; }

  bool PageImages() {
    const int ob = OrientationBit(), nob = NupOrientationBit(), rot = RotationBit(), order = OrderDigit();
    switch (s_.nup) {
      case 1:
        return Look(kOneUp, ob * 2 + rot);
      case 2:
        return order >= 0 && Look(kTwoUp, ((ob * 2 + order) * 2 + nob) * 2 + rot);
      case 4:
      case 8:
      case 16: {
        const int k = s_.nup == 4 ? 0 : s_.nup == 8 ? 1 : 2;
        // Digits are packed from the most significant down. 4-up, landscape, order digit 2, no
        // N-up turn, rotated: ((0 + 1) * 4 + 2) = 6, then 12, then 25, which is bitmap 23348. An
        // order digit of -1 must be stopped first, since it could land on a valid row of another
        // combination.
        return order >= 0 && Look(kFourEightSixteenUp, (((k * 2 + ob) * 4 + order) * 2 + nob) * 2 + rot);
      }
      case 9:
        return order >= 0 && Look(kNineUp, ((ob * 4 + order) * 2 + nob) * 2 + rot);
      case 32:
        // The image order has no part in this row; PageSequence adds it as a separate layer from
        // kOtherUpExtra.
        return Look(kOtherUp, (ob * 2 + nob) * 2 + rot);
      default:
        return false;
    }
  }
  bool ColourMarks() {
    // Nothing to draw counts as done, not as a failure.
    if (Monochrome()) return true;
    const int ob = OrientationBit(), nob = NupOrientationBit(), rot = RotationBit();
    if (s_.nup == 1) return Look(kOneUpColour, ob * 2 + rot);
    int k = -1;
    switch (s_.nup) {
      case 2: k = 0; break;
      case 4: k = 1; break;
      case 8: k = 2; break;
      case 16: k = 3; break;
      case 32: k = 4; break;
      case 9: k = 5; break;
      default: return false;
    }
    // Eight rows for each k: 9-up, landscape, no N-up turn, rotated is ((5 * 2 + 1) * 2 + 0) * 2 +
    // 1 = 45.
    return Look(kNupColour, ((k * 2 + ob) * 2 + nob) * 2 + rot);
  }
  // The back page's row, -1 for an N-up without one.
  int BackPageRow() const {
    int k = ShortEdgeBit();
    if (s_.nup != 1) {
      int index = -1;
      switch (s_.nup) {
        case 2: index = 0; break;
        case 4: index = 1; break;
        case 8: index = 2; break;
        // 9-up and 16-up share this index and are told apart by the table BackPage picks. 9-up,
        // long edge, portrait, binding side 1 and no turns gives k 3, then 13, 26 and 52, which
        // kNineUpBack answers with 26225.
        case 9:
        case 16: index = 3; break;
        case 32: index = 4; break;
        default: return -1;
      }
      k = k * 5 + index;
    }
    int row = (k * 2 + OrientationBit()) * 2 + BindingSideBit();
    if (s_.nup != 1) row = row * 2 + NupOrientationBit();
    return row * 2 + RotationBit();
  }
  bool BackPage(bool colour) {
    // A one-sided job has no back page, and a monochrome one no colour marks on it; both count as
    // done.
    if (Simplex() || (colour && Monochrome())) return true;
    const Table& table = s_.nup == 1 ? (colour ? kOneUpBackColour : kOneUpBack)
                         : s_.nup == 9 ? (colour ? kNineUpBackColour : kNineUpBack)
                                       : (colour ? kNupBackColour : kNupBack);
    return Look(table, BackPageRow());
  }
  bool Staples() {
    const uint16_t code = s_.stapleCode;
    if (code == 0) return true;
    int k = -1;
    // Several codes share a position: 1 with 10, and 2 with 9. Codes 3 to 8 become 2 to 7 and
    // codes 11 to 15 become 8 to 12, which fills the 13 positions of kStaple. Code 12 on a
    // portrait sheet is position 9, row 18, bitmap 23821. An unknown code leaves k at -1 and
    // fails.
    if (code == 1 || code == 10) k = 0;
    else if (code == 2 || code == 9) k = 1;
    else if (code >= 3 && code <= 8) k = code - 1;
    else if (code >= 11 && code <= 15) k = code - 3;
    return k >= 0 && Look(kStaple, k * 2 + SheetBit());
  }
  bool PunchHoles() {
    const uint16_t code = s_.punchCode;
    if (code == 0) return true;
    int k = -1;
    if (code == 1 || code == 5) k = 0;
    else if (code >= 2 && code <= 4) k = code - 1;
    // Code 3 with punchHoles 2 on a portrait sheet gives (2 * 3 + 2) * 2 = row 16, bitmap 23826 on
    // the far edge.
    return k >= 0 && Look(kPunch, (k * 3 + s_.punchHoles) * 2 + SheetBit());
  }

  bool PageSequence() {
    // The order of the calls is the order of painting, from the paper up to the holes. Results
    // before the last are dropped: a step without a picture leaves a gap and the rest is still
    // drawn. Only PunchHoles decides whether the icons follow.
    Look(kPaper, SheetBit());
    PageImages();
    ColourMarks();
    if (s_.nup == 32) {
      const int order = OrderDigit();
      if (order >= 0) {
        Look(kOtherUpExtra, ((OrientationBit() * 4 + order) * 2 + NupOrientationBit()) * 2 + RotationBit());
      }
    }
    BackPage(false);
    BackPage(true);
    if (!Simplex()) Look(kBindingEdge, (ShortEdgeBit() * 2 + SheetBit()) * 2 + BindingSideBit());
    Staples();
    return PunchHoles();
  }

  bool PosterSequence() {
    // These two modes are drawn as an ordinary page with a strip laid over it. The other modes
    // have a digit and a poster bitmap of their own.
    const bool strips = s_.posterMode == 0x0103 || s_.posterMode == 0x0104;
    bool ok = true;
    int digit = -1;
    switch (s_.posterMode) {
      case 0x0102: digit = 0; break;
      case 0x0202: digit = 1; break;
      case 0x0303: digit = 2; break;
      case 0x0404: digit = 3; break;
      default: break;
    }
    if (strips) {
      ok = PageSequence() && ok;
    } else {
      const int colour = Monochrome() ? 0 : 1;
      // A 2x2 poster in colour on a landscape page without rotation gives ((1 * 2 + 1) * 4 + 1) *
      // 2 = row 26, bitmap 24016 at {86, 28}. A mode without a digit fails before the lookup.
      ok = digit >= 0 && Look(kPoster, ((colour * 2 + OrientationBit()) * 4 + digit) * 2 + RotationBit()) && ok;
    }
    if (!strips && s_.cropMarks != 0) ok = digit >= 0 && Look(kCropMark, OrientationBit() * 4 + digit) && ok;
    if (strips) ok = Look(kStrip, OrientationBit() * 2 + (s_.posterMode == 0x0104 ? 1 : 0)) && ok;
    return ok;
  }

  void ShiftLast(size_t before, int k) {
    static constexpr int32_t dx[4] = {35, -35, 29, 29};
    static constexpr int32_t dy[4] = {29, 29, 35, -35};
    // Moves a layer only if the step before added one. Without this test a step of id 0 would push
    // an earlier, unrelated layer out of place.
    if (layers_.size() > before) {
      layers_.back().x += dx[k];
      layers_.back().y += dy[k];
    }
  }
  bool BookletSheet() {
    // Picks the second set of four sheets in kBookletSheet for a 2-, 4- or 8-up job in the kova_
    // case.
    const int j = kova_ && NupTwoFourEight() ? 1 : 0;
    return Look(kBookletSheet, (j * 2 + BookletSheetBit()) * 2 + s_.bindEdge);
  }
  int BookletImageRow() const {
    int j = 0;
    if (kova_) j = s_.nup == 2 ? 1 : s_.nup == 4 ? 2 : s_.nup == 8 ? 3 : 0;
    // One row serves both the image and its colour mark, so the two tables must keep the same
    // order. j selects a group of eight rows: 0 for plain images, and 1, 2 and 3 for 2-, 4- and
    // 8-up in the kova_ case.
    return ((j * 2 + BookletImageBit()) * 2 + s_.bindEdge) * 2 + RotationBit();
  }
  bool BookletImage() { return Look(kBookletImage, BookletImageRow()); }
  bool BookletColour() { return Monochrome() || Look(kBookletColour, BookletImageRow()); }

  bool BookletSequence() {
    const bool subsets = s_.subsets != 0;
    const int k = BookletSheetBit() * 2 + s_.bindEdge;
    // In the lines below the step stands before ok in the condition, so a failure is remembered
    // but the later steps still run and draw.
    bool ok = true;
    // Runs a step and moves the layer it added, which lets the same step draw the booklet behind
    // and, unshifted, the one in front.
    const auto shifted = [&](bool (Composer::*step)()) {
      const size_t before = layers_.size();
      const bool done = (this->*step)();
      ShiftLast(before, k);
      return done;
    };
    // The booklet behind has to be added before the front one, since later layers cover earlier
    // ones.
    if (subsets && kova_) {
      ok = (NupTwoFourEight() ? shifted(&Composer::BookletSheet) : Look(kSubsetSheet, k)) && ok;
      if (NupTwoFourEight()) {
        ok = shifted(&Composer::BookletImage) && ok;
        if (!Monochrome()) ok = shifted(&Composer::BookletColour) && ok;
      }
    }
    if (subsets && s_.bookletFoldStaple != 0) ok = Look(kSubsetStaple, k) && ok;
    ok = BookletSheet() && ok;
    ok = BookletImage() && ok;
    ok = BookletColour() && ok;
    if (kova_ && NupTwoFourEight()) {
      const int order = OrderDigit();
      // The number of image orders, which must agree with the table chosen in the next line:
      // kBookletTwoUp has 4 rows for each place, the other two have 8.
      const int radix = s_.nup == 2 ? 2 : 4;
      const Table& table = s_.nup == 2 ? kBookletTwoUp : s_.nup == 4 ? kBookletFourUp : kBookletEightUp;
      ok = order >= 0 &&
           Look(table, ((BookletImageBit() * 2 + s_.bindEdge) * radix + order) * 2 + RotationBit()) && ok;
    }
    if (s_.bookletFoldStaple != 0) ok = Look(kBookletStaple, BookletSheetBit() * 2 + s_.bindEdge) && ok;
    return ok;
  }

  void Icons() {
    // Icon results are ignored, so an icon without a row does not keep the others from being
    // drawn.
    Look(kRotationIcon, OrientationBit() * 4 + s_.imageRotation);
    Look(kCollateIcon, static_cast<int>(s_.collate));
    const int transparencies = s_.transparencies == 0 ? 0 : s_.transparenciesPrinted != 0 ? 2 : 1;
    // Must use the same condition as ReadFinishingState, which fills either frontCoverPrinted or
    // frontCoverSides depending on device and language.
    const bool printed = (!morvane_ || postscript_) ? s_.frontCoverPrinted == 1 : s_.frontCoverSides != 0;
    const int front = s_.frontCover == 0 ? 0 : printed ? 1 : 2;
    // Mixed digits of base 3, 2, 2, 3 and 2 make the 72 rows. A back cover with a printed front
    // cover and nothing else is ((0 + 1) * 3 + 1) * 2 = row 8, icon 24181. Row 0, with nothing
    // inserted, draws no icon.
    Look(kCoversIcon, (((transparencies * 2 + (s_.separators != 0)) * 2 + (s_.backCover != 0)) * 3 + front) * 2 +
                          (s_.banner == 1 ? 1 : 0));
    // Three flags worth 4, 2 and 1: a header with a form overlay is row 5, icon 24171.
    Look(kWatermarkIcon, (s_.headerFooter != 0) * 4 + (s_.watermark != 0) * 2 + (s_.formOverlay != 0));
    if (s_.mixedSizes != 0 &&
        (s_.stapleCode == 9 || s_.stapleCode == 10 || s_.punchCode == 5 || s_.foldCode == 6)) {
      Look(kMixedSizeIcon, OrientationBit());
    }
    // Codes 1 and 6 share rows 0 and 1, codes 2 to 4 take two rows each and code 5 takes row 8.
    // Code 3 folded outside is (3 - 1) * 2 + 1 = row 5, icon 24252.
    switch (s_.foldCode) {
      case 0: break;
      case 1:
      case 6: Look(kFoldingIcon, s_.zFoldOrientation != 0 ? 1 : 0); break;
      case 2:
      case 3:
      case 4: Look(kFoldingIcon, (s_.foldCode - 1) * 2 + (s_.foldOutside != 0 ? 1 : 0)); break;
      case 5: Look(kFoldingIcon, 8); break;
      default: break;
    }
  }

  // A reference, so the state must outlive the composer; ComposeFinishingLayers uses one within a
  // single expression.
  const FinishingState& s_;
  const bool kova_;
  const bool postscript_;
  const bool morvane_;
  std::vector<FinishingLayer> layers_;
};

bool Is(IDataMgr& data, const char* feature, const char* option) {
  return IsFeatureOptionEqual(data, feature, option);
}

std::string Narrow(IDataMgr& data, const char* feature) {
  std::string value;
  // A value that cannot be read becomes empty, so comparing it with an option name simply fails.
  if (FAILED(data.GetValue(std::string(feature), value))) value.clear();
  return value;
}

}  // namespace

std::vector<FinishingLayer> ComposeFinishingLayers(const FinishingState& state, bool kova, bool postscript,
                                                   bool morvane) {
  return Composer(state, kova, postscript, morvane).Run();
}

bool IsColourOutput(IDataMgr& data) {
  // "Gray" output makes a "Color" job monochrome. Otherwise only the mode "Mono" does, so a mode
  // with another name counts as colour.
  if (Is(data, "OutputColor", "Gray") && Is(data, "ColorMode", "Color")) return false;
  return !Is(data, "ColorMode", "Mono");
}

FinishingState ReadFinishingState(IDataMgr& data, const std::string& pdl) {
  FinishingState s;
  IDeviceModelMgr* manager = data.GetDeviceModelMgr();
  // As in most lines below, the last branch takes whatever the tests before it did not match, so
  // an unlisted option still gets a code that the tables know.
  s.nupOrientation = Is(data, "NupOrientation", "Auto") ? 0 : Is(data, "NupOrientation", "Portrait") ? 1 : 2;
  s.orientation = Is(data, "Orientation", "Portrait") ? 1 : 2;
  s.sheetOrientation = GetFinishingPositionBase(manager) == kFinishingPortrait ? 1 : 2;
  s.collate = Is(data, "Collate", "On") ? 1 : 0;
  s.duplex = Is(data, "Duplex", "None") ? 1 : Is(data, "Duplex", "DuplexLongEdge") ? 2 : 3;
  s.monochrome = IsColourOutput(data) ? 0 : 1;
  s.transparencies = Is(data, "OHPInsertEnabled", "Off") ? 0 : 1;
  static constexpr std::pair<const char*, uint16_t> nups[] = {{"None", 1}, {"2Up", 2}, {"4Up", 4}, {"8Up", 8},
                                                              {"9Up", 9},  {"16Up", 16}};
  // Stands for options missing from the list above; the loop overwrites it on a match.
  s.nup = 32;
  for (const auto& [option, code] : nups) {
    if (Is(data, "MultipleUp", option)) s.nup = code;
  }
  if (Is(data, "MultipleUp", "2Up")) {
    // 2-up has its own numbers, 1 and 2, and gets 0 for another order, which OrderDigit turns into
    // -1.
    s.imageOrder = Is(data, "ImageOrder", "Regular_Horz") ? 1 : Is(data, "ImageOrder", "Converse_Horz") ? 2 : 0;
  } else {
    s.imageOrder = Is(data, "ImageOrder", "Regular_Horz")    ? 3
                   : Is(data, "ImageOrder", "Regular_Vert")  ? 4
                   : Is(data, "ImageOrder", "Converse_Horz") ? 5
                                                             : 6;
  }
  s.pageLayout = Is(data, "PageLayout", "None") ? 0 : Is(data, "PageLayout", "Poster") ? 1 : 2;
  static constexpr std::pair<const char*, uint16_t> posters[] = {
      {"1x2", 0x0102}, {"1x3", 0x0103}, {"1x4", 0x0104}, {"2x2", 0x0202}, {"3x3", 0x0303}};
  // The high byte is the first number of the option and the low byte the second, so "1x3" is
  // 0x0103. An option missing from the list keeps this value.
  s.posterMode = 0x0404;
  for (const auto& [option, code] : posters) {
    if (Is(data, "PosterMode", option)) s.posterMode = code;
  }
  s.cropMarks = Is(data, "PosterCropMarks", "Off") ? 0 : 1;
  std::u16string watermark;
  s.watermark = SUCCEEDED(data.GetValue(std::string("wmName"), watermark)) && !watermark.empty() ? 1 : 0;
  s.stapleCode = GetStaplePositionCode(manager);
  s.punchCode = GetPunchPositionCode(manager);
  s.bindEdge = Is(data, "BindEdge", "LeftTop") ? 0 : 1;
  s.subsets = Is(data, "Divide", "NoSubsets") ? 0 : Is(data, "Divide", "AutoSubsets") ? 1 : 2;
  s.imageRotation = Is(data, "ImageRotation", "Off")         ? 0
                    : Is(data, "ImageRotation", "Landscape") ? 1
                    : Is(data, "ImageRotation", "Portrait")  ? 2
                                                             : 3;
  s.transparenciesPrinted = Is(data, "OHPInsertPrint", "Blank") ? 0 : 1;
  // These numbers are the hole digit in the row of kPunch, not a count of holes.
  s.punchHoles = Is(data, "PunchHoleInMenu", "3Hole") ? 2 : Is(data, "PunchHoleInMenu", "4Hole") ? 1 : 0;
  s.bookletFoldStaple = Is(data, "BookletFinishing", "FoldAndStaple") ? 1 : 0;
  s.banner = Is(data, "BannerSheet", "None") ? 2 : Is(data, "BannerSheet", "StartPage") ? 1 : 0;
  s.frontCover = Is(data, "AddFrontCover", "On") ? 1 : 0;
  // Just one of the two cover fields is set and the other keeps its initial value. Composer::Icons
  // chooses between them by the same test.
  if (Narrow(data, "pfsst_DevicePF") != "Morvane" || pdl == "PS") {
    s.frontCoverPrinted = Is(data, "PrintOnFrontCover", "On") ? 1 : 0;
  } else {
    s.frontCoverSides = Is(data, "PrintOnFrontCover", "1Sided") ? 3 : Is(data, "PrintOnFrontCover", "2Sided") ? 1 : 0;
  }
  s.backCover = Is(data, "AddBackCover", "On") ? 1 : 0;
  s.separators = Is(data, "InsertSeparators", "Off") ? 0 : 1;
  s.formOverlay = Is(data, "FormOverlay", "On") ? 1 : 0;
  s.mixedSizes = Is(data, "EnableMixSizePrint", "False") ? 0 : 1;
  s.foldCode = static_cast<uint8_t>(GetFoldingCode(manager));
  s.zFoldOrientation = Is(data, "ZFoldHalfSheetOrientation", "LeftBind") ? 0 : 1;
  s.foldOutside = Is(data, "FoldingType", "CTriFoldSingleOutside") || Is(data, "FoldingType", "ZTriFoldSingleOutside") ||
                          Is(data, "FoldingType", "BiFoldSingleOutside")
                      ? 1
                      : 0;
  for (const char* item : {"HFUserNameToPrint", "HFUserIDToPrint", "HFDocNameToPrint", "HFPageNumberToPrint",
                           "HFDateToPrint", "HFTimeToPrint"}) {
    // One item that is on is enough for the icon, so the loop stops there.
    if (Is(data, item, "On")) {
      s.headerFooter = 1;
      break;
    }
  }
  s.perfectBinding = Is(data, "EnablePerfectBinding", "True") ? 1 : 0;
  // Read only with perfect binding on, so otherwise a changed binding position does not make the
  // state differ and cause a redraw.
  if (s.perfectBinding != 0) {
    s.bindingPosition = Is(data, "BindingPosition", "TopBind") ? 1 : Is(data, "BindingPosition", "RightBind") ? 2 : 0;
  }
  return s;
}

// ---- Tips --------------------------------------------------------------------------

namespace {

constexpr UINT kTextNameValue = 26300;
constexpr UINT kTextBetweenItems = 26301;
constexpr UINT kTextNoOptionName = 26302;
constexpr UINT kTextHeaderFooter = 20510;

}  // namespace

RECT CFinishingBitmapTT::TipRect(int index, const RECT& control) {
  // Tips fill a column of four before the next starts. Index 5 gives column 1, row 1, so left + 36
  // and top + 32, where kFoldingIcon places its icon. The result is in the coordinates of
  // `control`.
  const LONG left = control.left + (index / 4) * 34 + 2;
  const LONG top = control.top + (index % 4) * 32;
  return {left, top, left + 32, top + 32};
}

bool CFinishingBitmapTT::RegisterTips() {
  if (toolTip_ == nullptr) return false;
  // Adds the tools with empty rectangles and texts, because UpdateTips can only change tools that
  // are already there. It refuses to work until registered_ is set.
  for (int i = 0; i < kFinishingTipCount; ++i) {
    tips_[i] = Tip{};
    toolTip_->AddToolRect(kFinishingTipFirstId + i, RECT{0, 0, 0, 0}, std::u16string());
  }
  registered_ = true;
  return true;
}

void CFinishingBitmapTT::AppendText(std::u16string& work, const std::u16string& text) {
  const std::u16string plain = RemoveMnemonics(text);
  // Tested before the subtraction below, which is unsigned and would wrap round if the text were
  // already longer than the limit.
  if (work.size() >= kFinishingTipChars) return;
  work.append(plain, 0, kFinishingTipChars - work.size());
}

bool CFinishingBitmapTT::AppendStringId(std::u16string& work, UINT id) {
  std::u16string text;
  if (!data_.LoadString(id, text)) return false;
  AppendText(work, text);
  return true;
}

// Appends the feature's name, the text between name and value, and the name of the current option.
// On failure `work` may already hold the first pieces, so callers must drop it rather than show
// it.
bool CFinishingBitmapTT::AppendFeatureOption(std::u16string& work, const std::string& feature) {
  std::string option;
  std::u16string name;
  std::u16string value;
  if (!data_.GetFeatureDisplayName(feature, name)) return false;
  AppendText(work, name);
  if (!AppendStringId(work, kTextNameValue)) return false;
  if (FAILED(data_.GetValue(feature, option)) || !data_.GetOptionDisplayName(feature, option, value)) return false;
  AppendText(work, value);
  return true;
}

// kTipShown with the tip in `work`, kTipEmpty when it has nothing to show,
// kTipFailed when a piece could not be made.
int CFinishingBitmapTT::BuildTip(int index, std::u16string& work) {
  // `any` decides whether a separating text is needed; `failed` stops the helpers below, so the
  // cases can call them in a row and leave the check to result().
  bool any = false;
  bool failed = false;
  // An item, after the text between items when one is there already.
  const auto item = [&](const char* feature) {
    if (failed) return;
    if (any && !AppendStringId(work, kTextBetweenItems)) {
      failed = true;
      return;
    }
    any = true;
    failed = !AppendFeatureOption(work, feature);
  };
  const auto text = [&](UINT id) {
    if (!failed && !AppendStringId(work, id)) failed = true;
  };
  const auto is = [&](const char* feature, const char* option) { return Is(data_, feature, option); };
  const auto result = [&](bool shown) { return failed ? kTipFailed : shown ? kTipShown : kTipEmpty; };
  // The indexes follow the icon grid from TipRect: 0 to 3 down the first column, 4 and 5 in the
  // second.
  switch (index) {
    case 0:
      item("Orientation");
      if (!is("ImageRotation", "Off")) item("ImageRotation");
      return result(true);
    case 1:
      item("Collate");
      return result(true);
    case 2:
      if (is("OHPInsertEnabled", "On")) item("OHPInsertEnabled");
      if (is("AddFrontCover", "On")) item("AddFrontCover");
      if (is("AddBackCover", "On")) item("AddBackCover");
      if (is("InsertSeparators", "On")) item("InsertSeparators");
      if (is("BannerSheet", "StartPage")) item("BannerSheet");
      return result(any);
    case 3: {
      std::u16string watermark;
      if (SUCCEEDED(data_.GetValue(std::string("wmName"), watermark)) && !watermark.empty()) {
        std::u16string name;
        // The watermark's value is free text and not an option with a display name, so the pieces
        // are put together here instead of by item().
        if (!data_.GetFeatureDisplayName("Watermark", name)) return kTipFailed;
        AppendText(work, name);
        text(kTextNameValue);
        AppendText(work, watermark);
        any = true;
      }
      StringVector items;
      if (SUCCEEDED(data_.GetOptionList(std::string("HFPrintedItems"), items, 0))) {
        for (const std::string& x : items) {
          // An entry "UserName" is looked up as the feature "HFUserNameToPrint". The first one
          // that is on adds a single line for headers and footers as a whole, and the loop ends.
          if (!is(("HF" + x + "ToPrint").c_str(), "On")) continue;
          if (any) text(kTextBetweenItems);
          text(kTextHeaderFooter);
          text(kTextNameValue);
          text(kTextNoOptionName);
          any = true;
          break;
        }
      }
      if (is("FormOverlay", "On")) item("FormOverlay");
      return result(any);
    }
    case 4: {
      if (!is("StapleInMenu", "Off")) item("StapleInMenu");
      if (!is("PunchHoleInMenu", "None")) item("PunchHoleInMenu");
      if (!is("EnableMixSizePrint", "True")) return failed ? kTipFailed : kTipEmpty;
      if (any) text(kTextBetweenItems);
      std::u16string name;
      if (!failed && !data_.GetFeatureDisplayName("EnableMixSizePrint", name)) failed = true;
      AppendText(work, name);
      text(kTextNameValue);
      text(kTextNoOptionName);
      return result(true);
    }
    case 5:
      if (!is("FoldingType", "Off")) {
        // The half-sheet Z-fold is looked at only while the folding type is "Off", so the tip
        // names one fold at most.
        item("FoldingType");
      } else if (is("ZFoldHalfSheet", "On")) {
        item("ZFoldHalfSheet");
      }
      return result(any);
    default:
      return kTipEmpty;
  }
}

void CFinishingBitmapTT::BuildTipTexts() {
  for (int i = 0; i < kFinishingTipCount; ++i) {
    // Cleared before building, so a tip that fails is left empty instead of keeping its old text.
    tips_[i] = Tip{};
    std::u16string work;
    const int built = BuildTip(i, work);
    // A piece that could not be made leaves the later tips as they were.
    if (built == kTipFailed) break;
    if (built == kTipShown) tips_[i] = Tip{true, work};
  }
}

bool CFinishingBitmapTT::UpdateTips(HWND dialog, int controlId) {
  if (dialog == nullptr || !registered_) return false;
  BuildTipTexts();
  RECT control{};
  if (const HWND window = GetDlgItem(dialog, controlId)) {
    GetWindowRect(window, &control);
    // Passes the rectangle as two points, which turns its corners from screen into dialog
    // coordinates, as the tool rectangles are relative to the dialog.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&control), 2);
  }
  for (int i = 0; i < kFinishingTipCount; ++i) {
    // A tip with nothing to show gets an empty rectangle, so the mouse cannot hit it.
    const RECT rect = tips_[i].shown ? TipRect(i, control) : RECT{0, 0, 0, 0};
    toolTip_->SetToolRect(kFinishingTipFirstId + i, rect);
    toolTip_->UpdateRectToolText(kFinishingTipFirstId + i, tips_[i].text);
  }
  return true;
}

// ---- The control -------------------------------------------------------------------

CFinishingBitmap::CFinishingBitmap(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name)
    : CBitmapCtrl(ui, data, dialog, name) {
  // Read once here; the control uses this value for its whole life, both to read the state and to
  // choose the "KOVA" and "PS" variants.
  language_ = Narrow(data, "PDLKind");
}

CFinishingBitmap::~CFinishingBitmap() = default;

bool CFinishingBitmap::Init(CToolTip* toolTip) {
  // A control that already has its binding is set up, so a second call changes nothing.
  if (HasDspInfo()) return true;
  std::string feature;
  if (!GetDataMgr().GetLayoutFeature(GetName(), feature)) feature.clear();
  if (std::unique_ptr<CDspInfo> binding = CreateDspInfo(GetDataMgr(), feature)) SetDspInfo(std::move(binding));
  // The tips are the icons', not the window's.
  if (toolTip != nullptr) tips_ = std::make_unique<CFinishingBitmapTT>(toolTip, GetDataMgr());
  // Comes after the binding and the tips exist; an unavailable control is refreshed once and
  // reported as not ready.
  if (!IsAvailable()) {
    Refresh();
    return false;
  }
  return true;
}

LRESULT CFinishingBitmap::InitControl(CMsgInfo& msg) {
  // Must come before Update, whose call to UpdateTips does nothing for tips that are not
  // registered.
  if (tips_ != nullptr) tips_->RegisterTips();
  PrepareWindow();
  return Update(msg);
}

void CFinishingBitmap::PrepareWindow() {
  const HWND window = GetControlWindow();
  if (window == nullptr) return;
  SetWindowLongPtrW(window, GWL_EXSTYLE, GetWindowLongPtrW(window, GWL_EXSTYLE) | WS_EX_CLIENTEDGE);
  // Windows keeps the old frame after a style change until SWP_FRAMECHANGED makes it work out the
  // border again; size and position stay as they are.
  SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_FRAMECHANGED);
  UpdateWindow(window);
}

LRESULT CFinishingBitmap::Update(CMsgInfo&) {
  GetChangeFlags();
  // The first call stores a state that the fresh one below will normally equal, so it does not
  // invalidate the picture. Later calls compare with the state last stored.
  if (state_ == nullptr) state_ = std::make_unique<FinishingState>(ReadFinishingState(GetDataMgr(), language_));
  Subclass();
  Refresh();
  const FinishingState fresh = ReadFinishingState(GetDataMgr(), language_);
  if (!(fresh == *state_)) {
    *state_ = fresh;
    InvalidatePicture();
  }
  // Runs even when the picture is unchanged, because the texts can differ while the state does
  // not: the state notes that there is a watermark, the tip shows its words.
  if (tips_ != nullptr) tips_->UpdateTips(GetDialogWindow(), GetControlID());
  return 1;
}

void CFinishingBitmap::InvalidatePicture() {
  ++redraws_;
  if (GetControlWindow() != nullptr) {
    RedrawWindow(GetControlWindow(), nullptr, nullptr, RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_ERASE | RDW_FRAME);
  }
}

void CFinishingBitmap::BuildLayers() {
  if (state_ == nullptr) return;
  const bool morvane = Narrow(GetDataMgr(), "pfsst_DevicePF") == "Morvane";
  for (const FinishingLayer& layer : ComposeFinishingLayers(*state_, language_ == "KOVA", language_ == "PS", morvane)) {
    AddLayer(layer.id, layer.x, layer.y);
  }
}

// Works with two bitmaps: the canvas collects the layers over the key colour, then goes on top of
// the pattern in `shown`. The window gets one finished copy, so the steps in between are not seen
// on screen.
void CFinishingBitmap::PaintCanvas(HDC dc, int width, int height) {
  HDC canvas = CreateCompatibleDC(dc);
  HBITMAP canvasBitmap = CreateCompatibleBitmap(dc, width, height);
  HDC shown = CreateCompatibleDC(dc);
  HBITMAP shownBitmap = CreateCompatibleBitmap(dc, width, height);
  // If one of the four could not be created, those that were are released and nothing is painted.
  if (canvas == nullptr || canvasBitmap == nullptr || shown == nullptr || shownBitmap == nullptr) {
    if (canvasBitmap != nullptr) DeleteObject(canvasBitmap);
    if (shownBitmap != nullptr) DeleteObject(shownBitmap);
    if (canvas != nullptr) DeleteDC(canvas);
    if (shown != nullptr) DeleteDC(shown);
    return;
  }
  const HGDIOBJ oldCanvas = SelectObject(canvas, canvasBitmap);
  const HGDIOBJ oldShown = SelectObject(shown, shownBitmap);
  const RECT all{0, 0, width, height};
  // The fill must come before the layers, because what still has this colour afterwards is where
  // the pattern shows through.
  if (HBRUSH key = CreateSolidBrush(kKeyColour)) {
    FillRect(canvas, &all, key);
    DeleteObject(key);
  }
  // Each layer in its own size at its place, later ones over earlier ones.
  for (const Layer& layer : Layers()) {
    HMODULE module = GetBitmapModule(layer.id);
    HBITMAP bitmap = module != nullptr ? LoadBitmapResource(module, layer.id) : nullptr;
    // A layer whose bitmap cannot be loaded is left out and the others are still drawn.
    if (bitmap == nullptr) continue;
    BITMAP info{};
    GetObjectW(bitmap, sizeof info, &info);
    HDC source = CreateCompatibleDC(dc);
    const HGDIOBJ old = SelectObject(source, bitmap);
    TransparentBlt(canvas, layer.x, layer.y, info.bmWidth, info.bmHeight, source, 0, 0, info.bmWidth, info.bmHeight,
                   kKeyColour);
    // The bitmap has to leave the context before it can be deleted.
    SelectObject(source, old);
    DeleteDC(source);
    DeleteObject(bitmap);
  }
  // The background pattern wherever no layer drew.
  if (HMODULE module = GetBitmapModule(kBackgroundPattern)) {
    if (HBITMAP pattern = LoadBitmapResource(module, kBackgroundPattern)) {
      if (HBRUSH brush = CreatePatternBrush(pattern)) {
        FillRect(shown, &all, brush);
        DeleteObject(brush);
      }
      DeleteObject(pattern);
    }
  }
  // Copies the canvas over the pattern except for key-coloured pixels. Without a pattern bitmap
  // the layers are still copied.
  TransparentBlt(shown, 0, 0, width, height, canvas, 0, 0, width, height, kKeyColour);
  BitBlt(dc, 0, 0, width, height, shown, 0, 0, SRCCOPY);
  SelectObject(canvas, oldCanvas);
  SelectObject(shown, oldShown);
  DeleteObject(canvasBitmap);
  DeleteObject(shownBitmap);
  DeleteDC(canvas);
  DeleteDC(shown);
}

LRESULT CFinishingBitmap::OnPaint() {
  const HWND window = GetControlWindow();
  // Clearing first keeps the layers of the last paint from piling up under the new ones.
  ClearLayers();
  BuildLayers();
  PAINTSTRUCT paint{};
  if (HDC dc = BeginPaint(window, &paint)) {
    RECT client{};
    GetClientRect(window, &client);
    PaintCanvas(dc, client.right - client.left, client.bottom - client.top);
  }
  // Called even when BeginPaint gave no context, so the two calls stay paired.
  EndPaint(window, &paint);
  return 1;
}

}  // namespace Kzpf
