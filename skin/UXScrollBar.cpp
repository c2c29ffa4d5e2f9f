#include "UXScrollBar.h"

#include <algorithm>

namespace UXStyle {

UXScrollLayout UXScrollGeometry(int length, int tile, const UXScrollState& state, int position) {
  UXScrollLayout out;
  out.length = length;
  const long long range = static_cast<long long>(state.max) - state.min + 1;
  const long long free = range - static_cast<long long>(state.page);
  const int track = std::max(length - 2 * tile, 0);
  int thumb = 0;
  if (track > 5 && free > 0 && range > 0) {
    thumb = static_cast<int>(static_cast<unsigned long long>(state.page) * static_cast<unsigned long long>(track) /
                             static_cast<unsigned long long>(range));
    thumb = std::max(thumb, 6);
    thumb = std::min(thumb, track);
  }
  const int arrow = track == 0 ? length / 2 : tile;
  long long offset = 0;
  if (free > 0 && range > 0) {
    const long long p = std::clamp<long long>(static_cast<long long>(position) - state.min, 0, free);
    offset = p * (track - thumb) / free;
  } else {
    offset = (track - thumb) / 2;
  }
  out.firstArrowEnd = arrow;
  out.thumbStart = arrow + static_cast<int>(offset);
  out.thumbEnd = out.thumbStart + thumb;
  out.secondArrowStart = length - arrow;
  return out;
}

UXScrollPart UXScrollHitTest(const UXScrollLayout& l, int along) {
  if (along < 0 || along >= l.length) return kPartNone;
  if (along < l.firstArrowEnd) return kPartFirstArrow;
  if (along >= l.secondArrowStart) return kPartSecondArrow;
  if (l.thumbEnd > l.thumbStart) {
    if (along < l.thumbStart) return kPartTrackBefore;
    if (along < l.thumbEnd) return kPartThumb;
    return kPartTrackAfter;
  }
  return along < l.thumbStart ? kPartTrackBefore : kPartTrackAfter;
}

}  // namespace UXStyle
