// The skinned scroll bar's geometry: where its arrows, track parts and thumb
// lie along a bar of a given length, and which part a point hits; the bar
// window that draws itself from a skin bitmap of 9 x 3 tiles (columns: first
// arrow, second arrow, thumb, track of a vertical bar, the same for a
// horizontal one, the corner box; rows: normal, pointer over, pressed) and
// keeps its own scroll state. (The frame that wraps a list in two such bars
// is not built yet.)
#pragma once

#include "akctrl.h"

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

class CSkinScrollBar : public CScrollBar {
  DECLARE_DYNAMIC(CSkinScrollBar)
 public:
  // The skin stays the caller's; the bar takes the tile's thickness. Without
  // a skin the bar draws nothing.
  void SetBitmap(HBITMAP skin);
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  const UXScrollState& State() const { return m_state; }
  int TrackPosition() const { return m_track; }
  bool Vertical() const { return (GetStyle() & SBS_VERT) != 0; }
  UXScrollLayout Layout() const;

 private:
  int Along(LPARAM lp) const { return Vertical() ? static_cast<short>(HIWORD(lp)) : static_cast<short>(LOWORD(lp)); }
  int Across(LPARAM lp) const { return Vertical() ? static_cast<short>(LOWORD(lp)) : static_cast<short>(HIWORD(lp)); }
  UXScrollPart HitAt(int along, int across) const;
  void Send(int code, int position = 0);
  void Paint(HDC dc);
  void Tile(HDC dc, HDC skin, int column, int row, int start, int end, bool stretch) const;
  void OnMouse(int along, int across);

  HBITMAP m_bitmap = nullptr;
  int m_tile = 0;
  int m_tileHeight = 0;
  int m_length = 0;
  UXScrollState m_state;
  int m_track = -1;
  bool m_dragging = false;
  int m_dragAlong = 0, m_dragPos = 0;
  int m_pressed = kPartNone;
  int m_hover = kPartNone;
  bool m_pressedLeft = false;
  bool m_trackingLeave = false;
};

}  // namespace UXStyle
