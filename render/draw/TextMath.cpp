/*
 * Turns the 2x2 matrix of a font transform into a whole-degree angle, two scales and a shear.
 * DecomposeFontTransform measures both matrix rows with TextVectorLength and TextVectorAngle; the
 * angle in turn goes through Asin, TextAtan and TextSqrt. IntVectorLength stands apart and works
 * in integers alone.
 */
#include "TextMath.h"

#include <cstdlib>

namespace kzr {
namespace {

constexpr float kPi = 3.141592f;
constexpr float kHalfPi = 1.570796f;
constexpr float kDegree = 0.017453289f;  // radians per degree
constexpr float kTiny = 1.0f / 8388608.0f;  // 2^-23

float Abs(float v) { return v < 0 ? -v : v; }

float Asin(float y) {
  if (y >= 1.0f) return kHalfPi;
  if (y <= -1.0f) return -kHalfPi;
  return TextAtan(y / TextSqrt(1.0f - y * y));
}

}  // namespace

float TextSqrt(float v) {
  if (v <= 0) return 0;
  // Starting at or above the root makes the steps fall, so the first one that does not ends the
  // loop: 2 goes 2, 1.5, 1.4167.
  float x = v > 1.0f ? v : 1.0f;
  for (int i = 0; i < 200; ++i) {
    const float next = (v / x + x) / 2.0f;
    if (!(next < x)) break;
    x = next;
  }
  return x;
}

float TextVectorLength(float a, float b) {
  if (a == 0) return Abs(b);
  if (b == 0) return Abs(a);
  const float s = a * a + b * b;
  return s == 1.0f ? 1.0f : TextSqrt(s);
}

float TextSin(float x) {
  if (x > kPi) return -TextSin(x - kPi);
  float term = x, sum = x;
  for (int k = 1; k < 10; ++k) {
    term = -term * x * x / static_cast<float>((2 * k) * (2 * k + 1));
    sum += term;
  }
  return sum;
}

float TextAtan(float x) {
  if (Abs(x) > 1.0f) {
    const float r = kHalfPi - TextAtan(1.0f / Abs(x));
    return x < 0 ? -r : r;
  }
  // The fraction is worked from its innermost term outwards.
  float t = 21.0f;
  for (int k = 10; k >= 1; --k) t = static_cast<float>(2 * k - 1) + static_cast<float>(k * k) * x * x / t;
  return x / t;
}

float TextVectorAngle(float a, float b) {
  if (a != 0 && b != 0) {
    if (Abs(a) < kTiny) a = 0;
    if (Abs(b) < kTiny) b = 0;
  }
  if (b == 0) return a < 0 ? 180.0f : 0.0f;
  if (a == 0) return b > 0 ? 90.0f : 270.0f;
  const float length = TextVectorLength(a, b);
  const float e = Asin(b / length) / kDegree;
  // (-1, -1) gives e of about -45 and, a being negative, 225; (1, -1) gives -45, lifted to 315.
  float angle = a / length < 0 ? 180.0f - e : e;
  if (angle < 0) angle += 360.0f;
  return angle;
}

int32_t IntVectorLength(int32_t x, int32_t y) {
  const int64_t ax = std::llabs(x), ay = std::llabs(y);
  if (x == 0) return static_cast<int32_t>(ay);
  if (y == 0) return static_cast<int32_t>(ax);
  const int64_t m = ax < ay ? ax : ay;
  // s is r squared less the longer side squared, so the length is rounded up: 3, 4 gives 5 and 1,
  // 1 gives 2.
  int64_t r = ax < ay ? ay : ax, s = 0;
  while (s < m * m) {
    s += 2 * r + 1;
    ++r;
  }
  return static_cast<int32_t>(r);
}

FontTransformParts DecomposeFontTransform(float m11, float m12, float m21, float m22) {
  FontTransformParts p{};
  const float xLength = TextVectorLength(m11, m12), yLength = TextVectorLength(m21, m22);
  const int gx = static_cast<int>(TextVectorAngle(m11, -m12));
  const int gy = static_cast<int>(TextVectorAngle(m21, -m22));
  p.angle = static_cast<int16_t>(gx);
  p.xScale = xLength;
  int d = (gx - gy) % 360;
  if (d < 0) d += 360;
  if (d == 0 || d == 180) {
    p.yScale = 0;
  } else if (d == 90) {
    p.yScale = yLength;
  } else if (d == 270) {
    p.yScale = -yLength;
  } else {
    const float o = static_cast<float>(d) * kDegree;
    p.yScale = yLength * TextSin(o);
    // Mirroring keeps the cosine: 300 degrees becomes 60, and the sine of 60 + 90 is 0.5.
    const float oo = o > kPi ? 2 * kPi - o : o;
    p.xShear = xLength != 0 ? -(yLength / xLength) * TextSin(oo + kHalfPi) : 0;
  }
  return p;
}

}  // namespace kzr
