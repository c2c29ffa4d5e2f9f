// Regions as y-x banded rectangles, combined band by band.
#include <algorithm>
#include <cmath>
#include <limits>

#include "raster/raster.h"

namespace qvplat::raster {

Rect Rect::Intersect(const Rect& o) const {
  Rect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
  if (r.Empty()) return {};
  return r;
}

Region::Region(const Rect& r) {
  if (!r.Empty()) rects_.push_back(r);
}

namespace {

using Spans = std::vector<std::pair<int, int>>;

// The x runs of `rects` that cover the band [top, bottom), merged and sorted.
Spans BandSpans(const std::vector<Rect>& rects, int top, int bottom) {
  Spans spans;
  for (const Rect& r : rects)
    if (r.top <= top && r.bottom >= bottom && r.left < r.right) spans.emplace_back(r.left, r.right);
  std::sort(spans.begin(), spans.end());
  Spans merged;
  for (auto& s : spans) {
    if (!merged.empty() && s.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, s.second);
    else
      merged.push_back(s);
  }
  return merged;
}

Spans CombineSpans(const Spans& a, const Spans& b, Region::Op op) {
  std::vector<int> xs;
  for (auto& s : a) xs.insert(xs.end(), {s.first, s.second});
  for (auto& s : b) xs.insert(xs.end(), {s.first, s.second});
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  auto inside = [](const Spans& spans, int x) {
    for (auto& s : spans)
      if (x >= s.first && x < s.second) return true;
    return false;
  };
  Spans out;
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    bool ia = inside(a, xs[i]), ib = inside(b, xs[i]);
    bool in = false;
    switch (op) {
      case Region::Op::And: in = ia && ib; break;
      case Region::Op::Or: in = ia || ib; break;
      case Region::Op::Xor: in = ia != ib; break;
      case Region::Op::Diff: in = ia && !ib; break;
    }
    if (!in) continue;
    if (!out.empty() && out.back().second == xs[i])
      out.back().second = xs[i + 1];
    else
      out.emplace_back(xs[i], xs[i + 1]);
  }
  return out;
}

// Builds banded rectangles from bands of spans, joining equal neighbours.
std::vector<Rect> FromBands(const std::vector<std::pair<std::pair<int, int>, Spans>>& bands) {
  std::vector<Rect> rects;
  size_t lastStart = 0, lastCount = 0;
  bool haveLast = false;
  int lastBottom = 0;
  for (auto& [range, spans] : bands) {
    if (spans.empty()) {
      haveLast = false;
      continue;
    }
    bool same = haveLast && lastBottom == range.first && lastCount == spans.size();
    if (same)
      for (size_t i = 0; i < spans.size(); ++i)
        if (rects[lastStart + i].left != spans[i].first || rects[lastStart + i].right != spans[i].second) same = false;
    if (same) {
      for (size_t i = 0; i < spans.size(); ++i) rects[lastStart + i].bottom = range.second;
    } else {
      lastStart = rects.size();
      lastCount = spans.size();
      for (auto& s : spans) rects.push_back({s.first, range.first, s.second, range.second});
    }
    haveLast = true;
    lastBottom = range.second;
  }
  return rects;
}

std::vector<int> Edges(const std::vector<Rect>& a, const std::vector<Rect>& b) {
  std::vector<int> ys;
  for (auto& r : a) ys.insert(ys.end(), {r.top, r.bottom});
  for (auto& r : b) ys.insert(ys.end(), {r.top, r.bottom});
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  return ys;
}

}  // namespace

Region Region::FromRects(const std::vector<Rect>& rects) {
  std::vector<Rect> valid;
  for (auto& r : rects)
    if (!r.Empty()) valid.push_back(r);
  std::vector<int> ys = Edges(valid, {});
  std::vector<std::pair<std::pair<int, int>, Spans>> bands;
  for (size_t i = 0; i + 1 < ys.size(); ++i) bands.push_back({{ys[i], ys[i + 1]}, BandSpans(valid, ys[i], ys[i + 1])});
  Region out;
  out.rects_ = FromBands(bands);
  return out;
}

Region Region::Combine(const Region& a, const Region& b, Op op) {
  // Quick answers for the common cases of clipping.
  if (op == Op::And && (a.Empty() || b.Empty())) return {};
  if ((op == Op::Or || op == Op::Xor) && b.Empty()) return a;
  if ((op == Op::Or || op == Op::Xor) && a.Empty()) return b;
  if (op == Op::Diff && (a.Empty() || b.Empty())) return a;
  std::vector<int> ys = Edges(a.rects_, b.rects_);
  std::vector<std::pair<std::pair<int, int>, Spans>> bands;
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    Spans sa = BandSpans(a.rects_, ys[i], ys[i + 1]);
    Spans sb = BandSpans(b.rects_, ys[i], ys[i + 1]);
    bands.push_back({{ys[i], ys[i + 1]}, CombineSpans(sa, sb, op)});
  }
  Region out;
  out.rects_ = FromBands(bands);
  return out;
}

Rect Region::Bounds() const {
  if (rects_.empty()) return {};
  Rect b = rects_.front();
  for (auto& r : rects_) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

bool Region::Contains(int x, int y) const {
  for (auto& r : rects_)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  return false;
}

bool Region::Intersects(const Rect& q) const {
  for (auto& r : rects_)
    if (!r.Intersect(q).Empty()) return true;
  return false;
}

void Region::Offset(int dx, int dy) {
  for (auto& r : rects_) r = r.Offset(dx, dy);
}

// Scan conversion at pixel centres: a pixel (x, y) is inside when its centre
// (x + 0.5, y + 0.5) is, which leaves the right and bottom edges out as GDI does.
Region PolygonRegion(const std::vector<Point>& pts, FillRule rule) {
  if (pts.size() < 3) return {};
  int minY = std::numeric_limits<int>::max(), maxY = std::numeric_limits<int>::min();
  for (auto& p : pts) {
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  std::vector<Rect> rects;
  std::vector<std::pair<double, int>> crossings;
  for (int y = minY; y < maxY; ++y) {
    const double cy = y + 0.5;
    crossings.clear();
    for (size_t i = 0; i < pts.size(); ++i) {
      Point a = pts[i], b = pts[(i + 1) % pts.size()];
      if (a.y == b.y) continue;
      int dir = b.y > a.y ? 1 : -1;
      if (dir < 0) std::swap(a, b);
      if (cy < a.y || cy >= b.y) continue;
      double x = a.x + (cy - a.y) * (b.x - a.x) / static_cast<double>(b.y - a.y);
      crossings.emplace_back(x, dir);
    }
    std::sort(crossings.begin(), crossings.end());
    int winding = 0;
    for (size_t i = 0; i + 1 < crossings.size(); ++i) {
      winding += crossings[i].second;
      bool in = rule == FillRule::EvenOdd ? (i % 2 == 0) : winding != 0;
      if (!in) continue;
      int x0 = static_cast<int>(std::ceil(crossings[i].first - 0.5));
      int x1 = static_cast<int>(std::ceil(crossings[i + 1].first - 0.5));
      if (x0 < x1) rects.push_back({x0, y, x1, y + 1});
    }
  }
  return Region::FromRects(rects);
}

Region RoundRectRegion(const Rect& b, int ew, int eh) {
  if (b.Empty()) return {};
  ew = std::min(std::abs(ew), b.Width());
  eh = std::min(std::abs(eh), b.Height());
  if (ew < 2 || eh < 2) return Region(b);
  const double rx = ew / 2.0, ry = eh / 2.0;
  std::vector<Rect> rects;
  for (int y = b.top; y < b.bottom; ++y) {
    const double cy = y + 0.5;
    double inset = 0;
    double dy = 0;
    if (cy < b.top + ry)
      dy = b.top + ry - cy;
    else if (cy > b.bottom - ry)
      dy = cy - (b.bottom - ry);
    if (dy > 0) {
      double t = 1.0 - (dy * dy) / (ry * ry);
      inset = rx - (t > 0 ? rx * std::sqrt(t) : 0);
    }
    int x0 = static_cast<int>(std::lround(b.left + inset));
    int x1 = static_cast<int>(std::lround(b.right - inset));
    if (x0 < x1) rects.push_back({x0, y, x1, y + 1});
  }
  return Region::FromRects(rects);
}

Region EllipseRegion(const Rect& b) { return RoundRectRegion(b, b.Width(), b.Height()); }

}  // namespace qvplat::raster
