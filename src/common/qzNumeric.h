// Float-to-integer conversions for network outputs. A network may give NaN,
// infinities or values far outside any image; converting such a float straight to
// an integer is undefined, so the value is clamped in floating point first.
#ifndef QZ_COMMON_QZNUMERIC_H_
#define QZ_COMMON_QZNUMERIC_H_

#include <cmath>
#include <cstdint>

// trunc(value) clamped into [lo, hi]; NaN gives lo.
inline int32_t qzTruncClamp(float value, int32_t lo, int32_t hi) {
  if (!(value > static_cast<float>(lo))) return lo;  // NaN included
  if (!(value < static_cast<float>(hi))) return hi;
  const int32_t t = static_cast<int32_t>(value);
  return t < lo ? lo : (t > hi ? hi : t);
}

// The nearest integer (ties to even) clamped into [lo, hi]; NaN gives lo.
inline int32_t qzRoundClamp(float value, int32_t lo, int32_t hi) {
  if (!(value > static_cast<float>(lo))) return lo;
  if (!(value < static_cast<float>(hi))) return hi;
  const int32_t r = static_cast<int32_t>(std::nearbyint(value));
  return r < lo ? lo : (r > hi ? hi : r);
}

#endif  // QZ_COMMON_QZNUMERIC_H_
