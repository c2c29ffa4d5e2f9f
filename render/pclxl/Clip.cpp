/*
 * Turns a clip object into PCL XL clip operators and codes path points as compact runs. ApplyClip
 * compares the request with context->clip, settles on the page, a rectangle or a path, and records
 * the new kind once the writes have succeeded. For a path, WriteClipPath sends start points to
 * WriteSetCursor and the rest to Run, which has BuildPointArray fill one array per operator and
 * shifts the page origin when coordinates are too large. Success is 1 from ApplyClip and
 * WriteClipPath, but 0 from the point and run writers below them.
 */
#include "Clip.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "PclXl.h"

namespace kzr {
namespace {

// Shared edges count as inside, so a drawing exactly as large as the clip rectangle is not cut by
// it.
bool Inside(const RECTL& inner, const RECTL& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// Swaps crossed edges, so (50, 0, 10, 20) becomes (10, 0, 50, 20); Inside relies on this order.
RECTL Normalised(RECTL r) {
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return r;
}

bool Fits16(int64_t v) { return v >= -32768 && v <= 32767; }

// On failure the kind stays as it was, so a later call tries the page clip again.
int ResetToPage(RendererContext* context) {
  if (context->clip.kind != kClipNone && SetClipToPage(context) != 0) return -1;
  context->clip.kind = kClipNone;
  return 0;
}

int BytesPerPoint(uint8_t type) { return type == pxl::kPointUByte || type == pxl::kPointSByte ? 2 : 4; }

// At equal size the signed type wins. The values 200 and 5 give 13 & 15 = 13, which lacks the
// signed byte bit, so unsigned bytes are used; 200 and -5 give 13 & 10 = 8, signed 16-bit.
uint8_t TypeOf(uint32_t mask) {
  if (mask & 2) return pxl::kPointSByte;
  if (mask & 1) return pxl::kPointUByte;
  if (mask & 8) return pxl::kPointSInt16;
  if (mask & 4) return pxl::kPointUInt16;
  return pxl::kNoPoint;
}

// Advances the caller's pointer by one or two bytes, low byte first.
void PutCoordinate(uint8_t*& at, uint8_t type, int32_t v) {
  if (BytesPerPoint(type) == 2) {
    *at++ = static_cast<uint8_t>(v);
  } else {
    *at++ = static_cast<uint8_t>(v);
    *at++ = static_cast<uint8_t>(v >> 8);
  }
}

// A run's points as data of a path operator, the frame around it.
int WritePointRun(RendererContext* context, const CoordinateFrame& frame, uint32_t count, uint8_t type,
                  uint8_t op, const uint8_t* data) {
  if (ApplyCoordinateFrame(context, frame) != 0) return -1;
  // The points are the operator's data and so follow it. Their count is a 16-bit value, which
  // holds because BuildPointArray takes at most 65535.
  if (PxlWriteUInt16(context, static_cast<uint16_t>(count)) != 0 ||
      PxlWriteAttrId(context, pxl::kNumberOfPoints) != 0 || PxlWriteUByte(context, type) != 0 ||
      PxlWriteAttrId(context, pxl::kPointType) != 0 || PxlWriteByte(context, op) != 0 ||
      PxlWriteData(context, count * BytesPerPoint(type), data) != 0)
    return -1;
  return UndoCoordinateFrame(context, frame);
}

// Splits the points into operators of one point type and one frame each. A pass that can take no
// point picks a new frame and tries again; that frame then stays for later passes until it fails
// in turn. The points and *current remain in unframed coordinates throughout.
int Run(RendererContext* context, uint32_t count, const POINTL* points, POINTL* current, bool bezier) {
  CoordinateFrame frame = kIdentityFrame;
  uint32_t done = 0;
  bool reframed = false;
  while (done < count) {
    uint8_t type = pxl::kNoPoint;
    int32_t taken = 0;
    int relative = 0;
    // A copy, because BuildPointArray moves its reference past points that the Bezier trim below
    // may give back.
    POINTL reference = *current;
    uint8_t* data =
        BuildPointArray(count - done, points + done, frame, &type, &taken, &reference, &relative, bezier);
    if (taken < 0) {
      std::free(data);
      return -1;
    }
    // An operator needs whole curves: of 7 points taken 6 are written, and the seventh starts the
    // next pass.
    if (bezier) taken -= taken % 3;
    if (taken == 0) {
      std::free(data);
      if (reframed) return -1;  // not even one point (or curve) fits a frame of its own
      reframed = true;
      if (bezier) {
        if (count - done < 3) return -1;
        // MakeCoordinateFrame changes its points in place, while BuildPointArray applies the frame
        // itself and needs them as given.
        POINTL copy[3] = {points[done], points[done + 1], points[done + 2]};
        MakeCoordinateFrame(context, 3, copy, &frame);
      } else {
        // With the origin on the next point, its absolute coordinates are (0, 0) and fit a byte. A
        // line from (0, 0) to (70000, 0) needs this, as its absolute and its relative x are both
        // 70000.
        frame = CoordinateFrame{points[done].x, points[done].y, 0, 1.0f, 1.0f};
      }
      continue;
    }
    reframed = false;
    const uint8_t op = bezier ? (relative ? pxl::kBezierRelPath : pxl::kBezierPath)
                              : (relative ? pxl::kLineRelPath : pxl::kLinePath);
    const int written = WritePointRun(context, frame, static_cast<uint32_t>(taken), type, op, data);
    std::free(data);
    if (written != 0) return -1;
    done += static_cast<uint32_t>(taken);
    *current = points[done - 1];
  }
  return 0;
}

}  // namespace

// Callers combine the masks of successive values with AND, so a bit that is still set names a type
// that holds them all.
uint32_t PointTypeMask(int64_t v) {
  if (v < -32768) return 0;
  if (v <= -129) return 8;
  if (v <= -1) return 10;
  if (v <= 127) return 15;
  if (v <= 255) return 13;
  if (v <= 32767) return 12;
  if (v <= 65535) return 4;
  return 0;
}

int MakeCoordinateFrame(RendererContext*, uint32_t count, POINTL* points, CoordinateFrame* frame) {
  *frame = kIdentityFrame;
  if (count == 0 || points == nullptr) return 0;
  bool fits = true;
  // Kept in 64 bits, since the width between two LONG values can exceed 32 bits.
  int64_t minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
  for (uint32_t i = 0; i < count; ++i) {
    if (!Fits16(points[i].x) || !Fits16(points[i].y)) fits = false;
    minX = std::min<int64_t>(minX, points[i].x);
    maxX = std::max<int64_t>(maxX, points[i].x);
    minY = std::min<int64_t>(minY, points[i].y);
    maxY = std::max<int64_t>(maxY, points[i].y);
  }
  if (fits) return 0;
  // For x from -40000 to 0 the centre is -20000, and the points become -20000 to 20000 with no
  // scaling.
  const int64_t cx = minX + (maxX - minX) / 2, cy = minY + (maxY - minY) / 2;
  const int64_t width = maxX - minX, height = maxY - minY;
  int64_t factor = 1;
  // One factor serves both axes. A width of 200000 gives 200000 / 65536 + 1 = 4, which brings the
  // half-width of 100000 down to 25000.
  if (width > 65535 || height > 65535) factor = std::max(width / 65536 + 1, height / 65536 + 1);
  for (uint32_t i = 0; i < count; ++i) {
    points[i].x = static_cast<LONG>((points[i].x - cx) / factor);
    points[i].y = static_cast<LONG>((points[i].y - cy) / factor);
  }
  *frame = CoordinateFrame{static_cast<int32_t>(cx), static_cast<int32_t>(cy), 0, static_cast<float>(factor),
                           static_cast<float>(factor)};
  return 0;
}

// Origin first, then scale, in the order ApplyCoordinateFrame writes them. A scale of 1 skips the
// float step, which would round values above 2^24.
POINTL FrameAbsolutePoint(const CoordinateFrame& f, POINTL p) {
  int64_t x = static_cast<int64_t>(p.x) - f.originX, y = static_cast<int64_t>(p.y) - f.originY;
  if (f.scaleX != 1.0f) x = static_cast<int64_t>(static_cast<float>(x) / f.scaleX);
  if (f.scaleY != 1.0f) y = static_cast<int64_t>(static_cast<float>(y) / f.scaleY);
  return POINTL{static_cast<LONG>(x), static_cast<LONG>(y)};
}

// The frame's origin cancels out in a difference, so the scale alone matters here.
POINTL FrameRelativePoint(const CoordinateFrame& f, POINTL p, POINTL reference) {
  int64_t x = static_cast<int64_t>(p.x) - reference.x, y = static_cast<int64_t>(p.y) - reference.y;
  if (f.scaleX != 1.0f) x = static_cast<int64_t>(static_cast<float>(x) / f.scaleX);
  if (f.scaleY != 1.0f) y = static_cast<int64_t>(static_cast<float>(y) / f.scaleY);
  return POINTL{static_cast<LONG>(x), static_cast<LONG>(y)};
}

// The first loop narrows a mask for absolute and one for relative coordinates until both would be
// empty; the second codes the points before that. Both loops must move their reference by the same
// rule, or the differences written would not be the ones whose types were checked.
uint8_t* BuildPointArray(uint32_t count, const POINTL* points, const CoordinateFrame& frame, uint8_t* type,
                         int32_t* taken, POINTL* reference, int* relative, bool bezier) {
  *type = pxl::kNoPoint;
  *taken = 0;
  if (relative) *relative = 0;
  const bool relAllowed = reference != nullptr && relative != nullptr;
  // 65535 fits the 16-bit point count and is a multiple of 3, so the cap does not cut a curve.
  if (count > 65535) count = 65535;
  uint32_t absMask = 15, relMask = relAllowed ? 15 : 0;
  POINTL ref = relAllowed ? *reference : POINTL{0, 0};
  uint32_t n = 0;
  for (; n < count; ++n) {
    const POINTL a = FrameAbsolutePoint(frame, points[n]);
    const uint32_t nextAbs = absMask & PointTypeMask(a.x) & PointTypeMask(a.y);
    uint32_t nextRel = 0;
    if (relAllowed) {
      const POINTL r = FrameRelativePoint(frame, points[n], ref);
      nextRel = relMask & PointTypeMask(r.x) & PointTypeMask(r.y);
    }
    if (nextAbs == 0 && nextRel == 0) break;
    absMask = nextAbs;
    relMask = nextRel;
    // The three points of a curve are measured from its start, the end of the curve before.
    if (!bezier || n % 3 == 2) ref = points[n];
  }
  if (n == 0) return nullptr;
  const uint8_t absType = TypeOf(absMask), relType = TypeOf(relMask);
  bool useRelative = false;
  uint8_t chosen = absType;
  if (relAllowed && relType != pxl::kNoPoint) {
    // From (1000, 0) to (1010, 0) an absolute point takes 4 bytes and a relative one 2.
    useRelative = !(absType != pxl::kNoPoint && BytesPerPoint(absType) < BytesPerPoint(relType));
    if (useRelative) chosen = relType;
  }
  if (chosen == pxl::kNoPoint) {
    *taken = -1;
    return nullptr;
  }
  auto* data = static_cast<uint8_t*>(std::calloc(n, BytesPerPoint(chosen)));
  if (data == nullptr) {
    *taken = -1;
    return nullptr;
  }
  uint8_t* at = data;
  POINTL walk = relAllowed ? *reference : POINTL{0, 0};
  for (uint32_t i = 0; i < n; ++i) {
    const POINTL v = useRelative ? FrameRelativePoint(frame, points[i], walk) : FrameAbsolutePoint(frame, points[i]);
    PutCoordinate(at, chosen, v.x);
    PutCoordinate(at, chosen, v.y);
    if (!bezier || i % 3 == 2) walk = points[i];
  }
  if (relAllowed) {
    *reference = walk;
    *relative = useRelative ? 1 : 0;
  }
  *type = chosen;
  *taken = static_cast<int32_t>(n);
  return data;
}

// A single point beyond 16 bits is its own centre: for (40000, 10) the page origin moves there,
// the point is written as (0, 0), and the origin moves back.
int WritePointOperator(RendererContext* context, POINTL point, uint8_t attribute, uint8_t op) {
  CoordinateFrame frame{};
  MakeCoordinateFrame(context, 1, &point, &frame);
  if (ApplyCoordinateFrame(context, frame) != 0) return -1;
  int r = 0;
  if (point.x >= 0 && point.x <= 255 && point.y >= 0 && point.y <= 255)
    r = PxlWriteUByteXY(context, static_cast<uint8_t>(point.x), static_cast<uint8_t>(point.y));
  else
    r = PxlWriteSInt16XY(context, static_cast<int16_t>(point.x), static_cast<int16_t>(point.y));
  if (r != 0 || PxlWriteAttrId(context, attribute) != 0 || PxlWriteByte(context, op) != 0) return -1;
  return UndoCoordinateFrame(context, frame);
}

int WriteSetCursor(RendererContext* context, POINTL point) {
  return WritePointOperator(context, point, pxl::kPoint, pxl::kSetCursor);
}

int WriteLineRun(RendererContext* context, uint32_t count, const POINTL* points, POINTL* current) {
  return Run(context, count, points, current, false);
}

int WriteBezierRun(RendererContext* context, uint32_t count, const POINTL* points, POINTL* current) {
  return Run(context, count, points, current, true);
}

int WriteClipPath(RendererContext* context, PATHOBJ* path, const PATHDATA* records, uint32_t count) {
  if (PxlWriteByte(context, pxl::kNewPath) != 0) return 0;
  if (path != nullptr) PATHOBJ_vEnumStart(path);
  else if (records == nullptr || count == 0) return 0;
  std::vector<POINTL> points;
  // Kept across records: one that does not begin a subpath continues from the last point of the
  // one before.
  POINTL current{0, 0};
  uint32_t index = 0;
  for (;;) {
    PATHDATA data{};
    bool more = false;
    if (path != nullptr) {
      // The last record arrives together with FALSE and still has to be written, so the result is
      // tested at the end of the loop.
      more = PATHOBJ_bEnum(path, &data) != FALSE;
      if (data.count == 0 && data.flags == 0) break;
    } else {
      if (index == count) break;
      data = records[index++];
      more = index < count;
    }
    points.resize(data.count);
    // The shift rounds down: 24 (1.5) gives 1 and -8 (-0.5) gives -1.
    for (ULONG i = 0; i < data.count; ++i) points[i] = POINTL{data.pptfx[i].x >> 4, data.pptfx[i].y >> 4};
    size_t first = 0;
    if ((data.flags & PD_BEGINSUBPATH) && !points.empty()) {
      if (WriteSetCursor(context, points[0]) != 0) return 0;
      current = points[0];
      first = 1;
    }
    const uint32_t rest = static_cast<uint32_t>(points.size() - first);
    // The start point is already taken off, so 4 points that begin a subpath make one curve.
    if ((data.flags & PD_BEZIERS) && rest % 3 != 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if (rest != 0) {
      const int r = (data.flags & PD_BEZIERS) ? WriteBezierRun(context, rest, points.data() + first, &current)
                                              : WriteLineRun(context, rest, points.data() + first, &current);
      if (r != 0) return 0;
    }
    if ((data.flags & PD_ENDSUBPATH) && (data.flags & PD_CLOSEFIGURE) &&
        PxlWriteByte(context, pxl::kCloseSubPath) != 0)
      return 0;
    if (!more) break;
  }
  return 1;
}

int ApplyClip(RendererContext* context, CLIPOBJ* clip, RECTL* bounds, const SavedClipPath* saved) {
  ClipState& state = context->clip;
  if (state.kind == kClipUnknown) {
    if (SetClipToPage(context) != 0) return 0;
    state.kind = kClipNone;
  }
  if (bounds != nullptr) *bounds = Normalised(*bounds);
  if (clip == nullptr || clip->iDComplexity == DC_TRIVIAL) return ResetToPage(context) == 0 ? 1 : 0;
  if (clip->iDComplexity == DC_RECT) {
    const RECTL b = Normalised(clip->rclBounds);
    // A clip of (0, 0, 100, 100) does not cut a drawing of (10, 10, 50, 50), so the page clip
    // serves.
    if (bounds != nullptr && Inside(*bounds, b)) return ResetToPage(context) == 0 ? 1 : 0;
    if (state.kind == kClipRectangle && std::memcmp(&b, &state.rect, sizeof(b)) == 0) return 1;
    // A rectangle is written directly over the page clip or over a rectangle that contains it;
    // from any other state the clip goes back to the page first.
    if (!((state.kind == kClipRectangle && Inside(b, state.rect)) || state.kind == kClipNone)) {
      if (SetClipToPage(context) != 0) return 0;
      state.kind = kClipNone;
    }
    if (SetClipRect(context, b.left, b.top, b.right, b.bottom) != 0) return 0;
    state.kind = kClipRectangle;
    state.rect = b;
    return 1;
  }
  if (clip->iDComplexity != DC_COMPLEX) return 0;
  PATHOBJ* owned = saved == nullptr ? CLIPOBJ_ppoGetPath(clip) : nullptr;
  // This must come before ResetToPage, because the comparison accepts the cached path only while
  // the clip kind still says path.
  const int compared = saved != nullptr ? ClipPathCacheCompare(context, nullptr, saved->flat, saved->bytes,
                                                               saved->segments)
                                        : ClipPathCacheCompare(context, owned, nullptr, 0, 0);
  int result = 0;
  if (compared == 1) {
    result = 1;
  } else if (compared == 2 || compared == 3) {
    int written = 0;
    if (ResetToPage(context) == 0) {
      // After 2 the path lies in state.path and is written from there; after 3 no copy was kept,
      // so the source itself is written.
      if (compared == 2)
        written = WriteClipPath(context, nullptr, reinterpret_cast<const PATHDATA*>(state.path), state.pathSegments);
      else if (saved != nullptr)
        written = WriteClipPath(context, nullptr, reinterpret_cast<const PATHDATA*>(saved->flat), saved->segments);
      else
        written = WriteClipPath(context, owned, nullptr, 0);
    }
    // A failure here leaves the kind at kClipNone from the reset, so the cached path is not taken
    // for the clip in force next time.
    if (written && SetClipModeEvenOdd(context) == 0 && SetClipReplacePath(context) == 0) {
      state.kind = kClipPath;
      result = 1;
    }
  }
  // The path from CLIPOBJ_ppoGetPath belongs to the caller, so the branches above fall through to
  // here instead of returning.
  if (owned != nullptr) EngDeletePath(owned);
  return result;
}

}  // namespace kzr
