// The skinned scroll bar's geometry: where its arrows, track parts and thumb
// lie along a bar of a given length, and which part a point hits. (The bar
// windows and the frame that wraps a list are not built yet.)
#pragma once

namespace UXStyle {

// Part codes, which double as the scroll request sent to the owner.
enum UXScrollPart : int {
  kPartNone = -1,
  kPartFirstArrow = 0,
  kPartSecondArrow = 1,
  kPartTrackBefore = 2,
  kPartTrackAfter = 3,
  kPartThumb = 5,
};

struct UXScrollState {
  int min = 0, max = 0;
  unsigned page = 0;
  int pos = 0;
};

// The parts along the bar, each [start, end).
struct UXScrollLayout {
  int firstArrowEnd = 0;
  int thumbStart = 0;
  int thumbEnd = 0;
  int secondArrowStart = 0;
  int length = 0;
};

// The layout of a bar `length` long with tiles of `tile` pixels, at
// `position` (the track position while dragging). A range without room for
// a page (max below min, or a page that covers it all) has no thumb, and the
// track is then left whole rather than divided by the empty range.
UXScrollLayout UXScrollGeometry(int length, int tile, const UXScrollState& state, int position);
UXScrollPart UXScrollHitTest(const UXScrollLayout& layout, int along);

}  // namespace UXStyle
