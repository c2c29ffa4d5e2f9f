// Points, sizes and rectangles as the framework's value classes, each the
// Windows record it derives from, so that it passes wherever one is asked.
#pragma once

#include <utility>

#include "windows.h"

class CSize : public SIZE {
 public:
  CSize() : SIZE{0, 0} {}
  CSize(int x, int y) : SIZE{x, y} {}
  CSize(SIZE s) : SIZE(s) {}  // NOLINT
  bool operator==(const SIZE& o) const { return cx == o.cx && cy == o.cy; }
  CSize operator+(SIZE o) const { return {cx + o.cx, cy + o.cy}; }
  CSize operator-(SIZE o) const { return {cx - o.cx, cy - o.cy}; }
};

class CPoint : public POINT {
 public:
  CPoint() : POINT{0, 0} {}
  CPoint(int x0, int y0) : POINT{x0, y0} {}
  CPoint(POINT p) : POINT(p) {}  // NOLINT
  // From a mouse message's lParam: x in the low word, y in the high, signed.
  explicit CPoint(LPARAM lp) : POINT{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))} {}
  void Offset(int dx, int dy) { x += dx, y += dy; }
  void Offset(SIZE s) { x += s.cx, y += s.cy; }
  bool operator==(const POINT& o) const { return x == o.x && y == o.y; }
  CPoint operator+(SIZE s) const { return {x + s.cx, y + s.cy}; }
  CPoint operator-(SIZE s) const { return {x - s.cx, y - s.cy}; }
  CSize operator-(POINT p) const { return {x - p.x, y - p.y}; }
  CPoint& operator+=(SIZE s) { Offset(s); return *this; }
};

class CRect : public RECT {
 public:
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
  CRect(const RECT& r) : RECT(r) {}  // NOLINT
  CRect(const RECT* r) : RECT(*r) {}  // NOLINT
  CRect(POINT p, SIZE s) : RECT{p.x, p.y, p.x + s.cx, p.y + s.cy} {}
  CRect(POINT a, POINT b) : RECT{a.x, a.y, b.x, b.y} {}

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  CSize Size() const { return {Width(), Height()}; }
  CPoint TopLeft() const { return {left, top}; }
  CPoint BottomRight() const { return {right, bottom}; }
  CPoint CenterPoint() const { return {(left + right) / 2, (top + bottom) / 2}; }
  BOOL IsRectEmpty() const { return ::IsRectEmpty(this); }
  BOOL IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  BOOL PtInRect(POINT p) const { return ::PtInRect(this, p); }
  void SetRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
  void SetRectEmpty() { SetRect(0, 0, 0, 0); }
  void CopyRect(const RECT* r) { *static_cast<RECT*>(this) = *r; }
  void InflateRect(int dx, int dy) { ::InflateRect(this, dx, dy); }
  void InflateRect(int l, int t, int r, int b) { left -= l, top -= t, right += r, bottom += b; }
  void DeflateRect(int dx, int dy) { ::InflateRect(this, -dx, -dy); }
  void DeflateRect(int l, int t, int r, int b) { left += l, top += t, right -= r, bottom -= b; }
  void OffsetRect(int dx, int dy) { ::OffsetRect(this, dx, dy); }
  void OffsetRect(POINT p) { ::OffsetRect(this, p.x, p.y); }
  void OffsetRect(SIZE s) { ::OffsetRect(this, s.cx, s.cy); }
  void MoveToXY(int x, int y) { OffsetRect(x - left, y - top); }
  void MoveToX(int x) { OffsetRect(x - left, 0); }
  void MoveToY(int y) { OffsetRect(0, y - top); }
  void NormalizeRect() {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
  }
  BOOL IntersectRect(const RECT* a, const RECT* b) { return ::IntersectRect(this, a, b); }
  BOOL UnionRect(const RECT* a, const RECT* b) { return ::UnionRect(this, a, b); }
  bool operator==(const RECT& o) const { return ::EqualRect(this, &o) != 0; }
  // Two CRects compare by this one, not by either side turned into a RECT.
  bool operator==(const CRect& o) const { return ::EqualRect(this, &o) != 0; }
  operator LPRECT() { return this; }        // NOLINT
  operator LPCRECT() const { return this; }  // NOLINT
};
