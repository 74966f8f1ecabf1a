// Area reduction of 8-bit images at any downscale ratio, with the bytes of OpenCV's area resize.
//
// Every output element is a fixed sequence of single-precision operations: for each source row
// of its vertical cell, the horizontal sum of that row's pixels times their weights (products
// added one after the other, starting from the first product), then the sum over the rows of
// each horizontal sum times the row's weight, rounded half to even and saturated. Lanes of a
// vector hold different elements at the same step of their sequences, so no element's sum
// changes order; multiplies and adds stay separate (this file is built without contraction).
//
// The horizontal sums take four source rows at a time, one per lane: the rows are interleaved
// into a float buffer (element s of rows 0..3 side by side), so that each weight of an output
// element multiplies one aligned vector, with no gather. The sums of a source row are computed
// once and kept in a small ring of rows while the output rows that share that source row use it.
//
// Example: 5 source pixels to 2 (ratio 2.5) give the weight rows
//   output 0: pixel 0 x 0.4, pixel 1 x 0.4, pixel 2 x 0.2
//   output 1: pixel 2 x 0.2, pixel 3 x 0.4, pixel 4 x 0.4
// and the same on the vertical axis; pixel 2 (and row 2) belongs to both outputs.
#include <emmintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/qzAreaReduce.h"

namespace qz {
namespace {

// One term of a cell: source index, destination index and weight.
struct CellTerm {
  int dst;
  int src;
  float weight;
};

// The terms of every destination index along one axis, in order (destination first, then
// source), with OpenCV's double arithmetic: the cell of destination d spans [d s, d s + s) of
// the source for the scale s; whole source pixels weigh 1 / cell, the partial ones at both ends
// the part they cover. Each weight is converted to float once.
std::vector<CellTerm> cellTerms(int sourceLength, int targetLength, double scale) {
  std::vector<CellTerm> terms;
  terms.reserve(static_cast<size_t>(sourceLength) * 2);
  for (int d = 0; d < targetLength; ++d) {
    const double f1 = d * scale;
    const double f2 = f1 + scale;
    const double cell = std::min(scale, sourceLength - f1);
    int s1 = static_cast<int>(std::ceil(f1));
    int s2 = static_cast<int>(std::floor(f2));
    s2 = std::min(s2, sourceLength - 1);
    s1 = std::min(s1, s2);
    if (s1 - f1 > 1e-3) terms.push_back({d, s1 - 1, static_cast<float>((s1 - f1) / cell)});
    for (int s = s1; s < s2; ++s) terms.push_back({d, s, static_cast<float>(1.0 / cell)});
    if (f2 - s2 > 1e-3) {
      terms.push_back(
          {d, s2, static_cast<float>(std::min(std::min(f2 - s2, 1.0), cell) / cell)});
    }
  }
  return terms;
}

// True when OpenCV would reduce this side by a whole factor (its integer block road).
bool wholeScale(double scale) {
  return std::abs(scale - static_cast<double>(std::lround(scale))) < DBL_EPSILON;
}

// The horizontal terms laid out per output element: `width` entries per element, padded with
// weight 0 (adding a zero product leaves a non-negative sum as it is). Elements are padded up to
// a multiple of 16 so that the vector loops need no tail.
struct RowTable {
  int elements = 0;        // output elements of a row (width x channels)
  int paddedElements = 0;  // rounded up to 16
  int width = 0;           // terms per element
  std::vector<int> source;  // element index in the source row, times 4 (an interleaved offset)
  std::vector<float> weight;
};

RowTable rowTable(const std::vector<CellTerm>& terms, int targetLength, int channels) {
  RowTable t;
  t.elements = targetLength * channels;
  t.paddedElements = (t.elements + 15) / 16 * 16;
  std::vector<int> count(static_cast<size_t>(targetLength), 0);
  for (const CellTerm& c : terms) ++count[static_cast<size_t>(c.dst)];
  t.width = std::max(1, *std::max_element(count.begin(), count.end()));
  const size_t size = static_cast<size_t>(t.paddedElements) * static_cast<size_t>(t.width);
  t.source.assign(size, 0);
  t.weight.assign(size, 0.0f);
  std::fill(count.begin(), count.end(), 0);
  for (const CellTerm& c : terms) {
    const int k = count[static_cast<size_t>(c.dst)]++;
    for (int ch = 0; ch < channels; ++ch) {
      const size_t at = static_cast<size_t>(c.dst * channels + ch) * t.width + k;
      t.source[at] = 4 * (c.src * channels + ch);
      t.weight[at] = c.weight;
    }
  }
  return t;
}

// Interleaves four source rows as floats: out[4 s + r] = rows[r][s] for s < length.
void interleaveRows(const uint8_t* const rows[4], int length, float* out) {
  const __m128i zero = _mm_setzero_si128();
  int s = 0;
  for (; s + 16 <= length; s += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[0] + s));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[1] + s));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2] + s));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[3] + s));
    const __m128i abLow = _mm_unpacklo_epi8(a, b);
    const __m128i abHigh = _mm_unpackhi_epi8(a, b);
    const __m128i cdLow = _mm_unpacklo_epi8(c, d);
    const __m128i cdHigh = _mm_unpackhi_epi8(c, d);
    const __m128i quads[4] = {_mm_unpacklo_epi16(abLow, cdLow), _mm_unpackhi_epi16(abLow, cdLow),
                              _mm_unpacklo_epi16(abHigh, cdHigh),
                              _mm_unpackhi_epi16(abHigh, cdHigh)};
    float* o = out + 4 * s;
    for (const __m128i& q : quads) {
      const __m128i low = _mm_unpacklo_epi8(q, zero);
      const __m128i high = _mm_unpackhi_epi8(q, zero);
      _mm_storeu_ps(o, _mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero)));
      _mm_storeu_ps(o + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero)));
      _mm_storeu_ps(o + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero)));
      _mm_storeu_ps(o + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero)));
      o += 16;
    }
  }
  for (; s < length; ++s)
    for (int r = 0; r < 4; ++r) out[4 * s + r] = static_cast<float>(rows[r][s]);
}

// The horizontal sums of four interleaved rows, written to the rows' own buffers (null: not
// kept).
void horizontalSums(const RowTable& t, const float* interleaved, float* const out[4]) {
  const int width = t.width;
  for (int e = 0; e < t.paddedElements; e += 4) {
    __m128 sums[4];
    for (int j = 0; j < 4; ++j) {
      const size_t base = static_cast<size_t>(e + j) * width;
      const int* source = t.source.data() + base;
      const float* weight = t.weight.data() + base;
      __m128 sum = _mm_mul_ps(_mm_load_ps(interleaved + source[0]), _mm_set1_ps(weight[0]));
      for (int k = 1; k < width; ++k) {
        sum = _mm_add_ps(
            sum, _mm_mul_ps(_mm_load_ps(interleaved + source[k]), _mm_set1_ps(weight[k])));
      }
      sums[j] = sum;
    }
    // Lanes are rows: turn the four element vectors into four row vectors.
    _MM_TRANSPOSE4_PS(sums[0], sums[1], sums[2], sums[3]);
    for (int r = 0; r < 4; ++r)
      if (out[r] != nullptr) _mm_storeu_ps(out[r] + e, sums[r]);
  }
}

// One output row from the horizontal sums of its source rows and their weights.
void writeRow(const float* const* rows, const float* weights, int count, int elements,
              int paddedElements, uint8_t* out) {
  alignas(16) uint8_t tail[16];
  for (int e = 0; e < paddedElements; e += 16) {
    __m128i quads[4];
    for (int q = 0; q < 4; ++q) {
      const int at = e + 4 * q;
      __m128 sum = _mm_mul_ps(_mm_set1_ps(weights[0]), _mm_loadu_ps(rows[0] + at));
      for (int k = 1; k < count; ++k)
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(weights[k]), _mm_loadu_ps(rows[k] + at)));
      quads[q] = _mm_cvtps_epi32(sum);  // nearest, halves to even
    }
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(quads[0], quads[1]),
                                           _mm_packs_epi32(quads[2], quads[3]));
    if (e + 16 <= elements) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + e), bytes);
    } else {
      _mm_store_si128(reinterpret_cast<__m128i*>(tail), bytes);
      std::memcpy(out + e, tail, static_cast<size_t>(elements - e));
    }
  }
}

}  // namespace

bool areaReduceRatio(const cv::Mat& src, cv::Mat& dst) {
  if (src.depth() != CV_8U || src.type() != dst.type() || src.dims != 2 || dst.dims != 2)
    return false;
  const int channels = src.channels();
  if (channels > 4 || dst.cols <= 0 || dst.rows <= 0 || src.cols <= 0 || src.rows <= 0)
    return false;
  const double scaleX = 1.0 / (static_cast<double>(dst.cols) / src.cols);
  const double scaleY = 1.0 / (static_cast<double>(dst.rows) / src.rows);
  // Upscaling on either side is not an area reduction; whole factors on both sides take
  // OpenCV's block road, which rounds otherwise.
  if (scaleX < 1.0 || scaleY < 1.0 || (wholeScale(scaleX) && wholeScale(scaleY))) return false;

  const RowTable table = rowTable(cellTerms(src.cols, dst.cols, scaleX), dst.cols, channels);
  const std::vector<CellTerm> vertical = cellTerms(src.rows, dst.rows, scaleY);
  // Where each output row's terms start; the source rows of one output row are consecutive.
  std::vector<size_t> firstTerm(static_cast<size_t>(dst.rows) + 1, vertical.size());
  int rowsPerOutput = 1;
  for (size_t k = 0, run = 0; k < vertical.size(); ++k) {
    const bool starts = k == 0 || vertical[k].dst != vertical[k - 1].dst;
    if (starts) {
      firstTerm[static_cast<size_t>(vertical[k].dst)] = k;
      run = 0;
    } else if (vertical[k].src != vertical[k - 1].src + 1) {
      return false;
    }
    rowsPerOutput = std::max(rowsPerOutput, static_cast<int>(++run));
  }
  for (int dy = dst.rows - 1; dy >= 0; --dy)
    firstTerm[static_cast<size_t>(dy)] =
        std::min(firstTerm[static_cast<size_t>(dy)], firstTerm[static_cast<size_t>(dy) + 1]);

  const int sourceElements = src.cols * channels;
  std::vector<float> interleaved(static_cast<size_t>(sourceElements) * 4);
  // Rows of horizontal sums, by source row modulo the ring size: large enough for the rows of
  // one output row plus a block of four computed ahead.
  const int ringRows = rowsPerOutput + 4;
  std::vector<float> ring(static_cast<size_t>(ringRows) * static_cast<size_t>(table.paddedElements));
  const auto ringRow = [&](int sy) {
    return ring.data() + static_cast<size_t>(sy % ringRows) * table.paddedElements;
  };

  std::vector<const float*> rows(static_cast<size_t>(rowsPerOutput));
  std::vector<float> weights(static_cast<size_t>(rowsPerOutput));
  int computed = 0;  // source rows below this have their sums in the ring
  for (int dy = 0; dy < dst.rows; ++dy) {
    const size_t begin = firstTerm[static_cast<size_t>(dy)];
    const size_t end = firstTerm[static_cast<size_t>(dy) + 1];
    if (begin == end) continue;
    computed = std::max(computed, vertical[begin].src);
    while (computed <= vertical[end - 1].src) {
      const uint8_t* sources[4];
      float* sums[4];
      for (int r = 0; r < 4; ++r) {
        const int sy = computed + r;
        sources[r] = src.ptr<uint8_t>(std::min(sy, src.rows - 1));
        sums[r] = sy < src.rows ? ringRow(sy) : nullptr;
      }
      interleaveRows(sources, sourceElements, interleaved.data());
      horizontalSums(table, interleaved.data(), sums);
      computed += 4;
    }
    const int count = static_cast<int>(end - begin);
    for (int k = 0; k < count; ++k) {
      rows[static_cast<size_t>(k)] = ringRow(vertical[begin + k].src);
      weights[static_cast<size_t>(k)] = vertical[begin + k].weight;
    }
    writeRow(rows.data(), weights.data(), count, table.elements, table.paddedElements,
             dst.ptr<uint8_t>(dy));
  }
  return true;
}

}  // namespace qz
