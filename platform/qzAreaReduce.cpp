#include "platform/qzAreaReduce.h"

#include <emmintrin.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

namespace qz {
namespace {

// The whole factor of a side as OpenCV's area resize decides it: the ratio taken through its
// reciprocal in double precision must lie within DBL_EPSILON of an integer.
int wholeFactor(int source, int target) {
  const double inverse = static_cast<double>(target) / source;
  const double scale = 1.0 / inverse;
  const long factor = std::lround(scale);
  if (std::abs(scale - static_cast<double>(factor)) >= DBL_EPSILON) return 0;
  if (static_cast<long>(target) * factor != source) return 0;
  return static_cast<int>(factor);
}

// Rounds to the nearest integer, halves to even (the processor's default mode), as OpenCV's
// float-to-integer saturation does.
inline int roundEven(float v) { return _mm_cvtss_si32(_mm_set_ss(v)); }

inline uint8_t saturate(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

bool areaReduceWhole(const cv::Mat& src, cv::Mat& dst) {
  if (src.type() != CV_8UC1 || dst.type() != CV_8UC1 || src.dims != 2 || dst.dims != 2)
    return false;
  if (dst.cols <= 0 || dst.rows <= 0 || src.cols <= 0 || src.rows <= 0) return false;
  const int kx = wholeFactor(src.cols, dst.cols);
  const int ky = wholeFactor(src.rows, dst.rows);
  if (kx == 0 || ky == 0 || (kx == 1 && ky == 1)) return false;
  // Column sums of ky rows fit 16 bits up to 257 rows; beyond, leave it to OpenCV.
  if (ky > 257) return false;

  const int width = src.cols;
  std::vector<uint16_t> columns(static_cast<size_t>(width));
  const float scale = 1.0f / static_cast<float>(kx * ky);
  const bool twoByTwo = kx == 2 && ky == 2;
  for (int dy = 0; dy < dst.rows; ++dy) {
    uint16_t* acc = columns.data();
    const uint8_t* first = src.ptr<uint8_t>(dy * ky);
    for (int x = 0; x < width; ++x) acc[x] = first[x];
    for (int r = 1; r < ky; ++r) {
      const uint8_t* row = src.ptr<uint8_t>(dy * ky + r);
      for (int x = 0; x < width; ++x) acc[x] = static_cast<uint16_t>(acc[x] + row[x]);
    }
    uint8_t* out = dst.ptr<uint8_t>(dy);
    if (twoByTwo) {
      for (int dx = 0; dx < dst.cols; ++dx) {
        out[dx] = static_cast<uint8_t>((acc[2 * dx] + acc[2 * dx + 1] + 2) >> 2);
      }
      continue;
    }
    for (int dx = 0; dx < dst.cols; ++dx) {
      const uint16_t* block = acc + static_cast<size_t>(dx) * static_cast<size_t>(kx);
      int sum = 0;
      for (int k = 0; k < kx; ++k) sum += block[k];
      out[dx] = saturate(roundEven(static_cast<float>(sum) * scale));
    }
  }
  return true;
}

}  // namespace qz
