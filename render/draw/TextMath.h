// The renderer's own 32-bit float arithmetic for text transforms: square
// root by Newton's iteration, sine by its Taylor series, arc tangent by a
// continued fraction. The printer sees the values these give, so they are
// computed the same way on every host.
#pragma once

#include <cstdint>

namespace kzr {

float TextVectorLength(float a, float b);
float TextSqrt(float v);
float TextSin(float x);
float TextAtan(float x);
// The angle of the vector (a, b) in degrees, 0 up to 360.
float TextVectorAngle(float a, float b);
// The integer length of a vector.
int32_t IntVectorLength(int32_t x, int32_t y);

struct FontTransformParts {
  int16_t angle;
  float xScale, yScale, xShear;
};
// The char angle, scales and shear of a font transform.
FontTransformParts DecomposeFontTransform(float m11, float m12, float m21, float m22);

}  // namespace kzr
