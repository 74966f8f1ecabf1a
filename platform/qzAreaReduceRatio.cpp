// Area reduction of 8-bit images at any downscale ratio, with the bytes of OpenCV's area resize.
//
// Every output element is a fixed sequence of single-precision operations: for each source row
// of its vertical cell, the horizontal sum of that row's pixels times their weights (products
// added one after the other, starting from the first product), then the sum over the rows of
// each horizontal sum times the row's weight, rounded half to even and saturated. Lanes of a
// vector hold different elements at the same step of their sequences, so no element's sum
// changes order; multiplies and adds stay separate (this file is built without contraction,
// and no fused instruction is used).
//
// The horizontal sums take several source rows at a time, one per lane (four with SSE2, eight
// with AVX2 where the processor has it): the rows are interleaved into a float buffer (element
// s of every row side by side), so that each weight of an output element multiplies one aligned
// vector, with no gather. The sums of a source row are computed once and kept in a small ring
// of rows while the output rows that share that source row use them.
//
// Example: 5 source pixels to 2 (ratio 2.5) give the weight rows
//   output 0: pixel 0 x 0.4, pixel 1 x 0.4, pixel 2 x 0.2
//   output 1: pixel 2 x 0.2, pixel 3 x 0.4, pixel 4 x 0.4
// and the same on the vertical axis; pixel 2 (and row 2) belongs to both outputs.
#include <immintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/qzAreaReduce.h"

namespace qz {
namespace {

// One term of a cell: destination index, source index and weight.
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
      terms.push_back({d, s2, static_cast<float>(std::min(std::min(f2 - s2, 1.0), cell) / cell)});
    }
  }
  return terms;
}

// True when OpenCV would reduce this side by a whole factor (its integer block road).
bool wholeScale(double scale) {
  return std::abs(scale - static_cast<double>(std::lround(scale))) < DBL_EPSILON;
}

// The horizontal terms laid out per output element. The terms of one element are consecutive
// source pixels of its channel, so an element keeps its first source element and `width`
// weights, padded with weight 0 (adding a zero product leaves a non-negative sum as it is).
// Elements are padded up to a multiple of 16 so that the vector loops need no tail.
struct RowTable {
  int elements = 0;        // output elements of a row (width x channels)
  int paddedElements = 0;  // rounded up to 16
  int width = 0;           // terms per element
  int step = 0;            // source elements from one term to the next (the channel count)
  std::vector<int> first;  // first source element of each output element
  std::vector<float> weight;
};

// Fills `t`; false when the terms of some element are not consecutive source pixels.
bool rowTable(const std::vector<CellTerm>& terms, int targetLength, int channels, RowTable& t) {
  t.elements = targetLength * channels;
  t.paddedElements = (t.elements + 15) / 16 * 16;
  t.step = channels;
  std::vector<int> count(static_cast<size_t>(targetLength), 0);
  for (const CellTerm& c : terms) ++count[static_cast<size_t>(c.dst)];
  t.width = std::max(1, *std::max_element(count.begin(), count.end()));
  t.first.assign(static_cast<size_t>(t.paddedElements), 0);
  t.weight.assign(static_cast<size_t>(t.paddedElements) * static_cast<size_t>(t.width), 0.0f);
  std::fill(count.begin(), count.end(), 0);
  for (size_t i = 0; i < terms.size(); ++i) {
    const CellTerm& c = terms[i];
    const int k = count[static_cast<size_t>(c.dst)]++;
    if (k > 0 && c.src != terms[i - 1].src + 1) return false;
    for (int ch = 0; ch < channels; ++ch) {
      const size_t e = static_cast<size_t>(c.dst * channels + ch);
      if (k == 0) t.first[e] = c.src * channels + ch;
      t.weight[e * static_cast<size_t>(t.width) + static_cast<size_t>(k)] = c.weight;
    }
  }
  return true;
}

// ---- four source rows at a time (SSE2, every x86-64 processor) ----

// Interleaves four source rows as floats: out[4 s + r] = rows[r][s] for s < length.
void interleaveRows4(const uint8_t* const* rows, int length, float* out) {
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
      _mm_store_ps(o, _mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero)));
      _mm_store_ps(o + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero)));
      _mm_store_ps(o + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero)));
      _mm_store_ps(o + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero)));
      o += 16;
    }
  }
  for (; s < length; ++s)
    for (int r = 0; r < 4; ++r) out[4 * s + r] = static_cast<float>(rows[r][s]);
}

// The horizontal sums of four interleaved rows into the rows' own buffers (null: not kept).
// kWidth is the table's width, or 0 to read it at run time.
template <int kWidth>
void horizontalSums4(const RowTable& t, const float* interleaved, float* const* out) {
  const int width = kWidth > 0 ? kWidth : t.width;
  const size_t step = 4 * static_cast<size_t>(t.step);
  for (int e = 0; e < t.paddedElements; e += 4) {
    __m128 sums[4];
    for (int j = 0; j < 4; ++j) {
      const float* source = interleaved + 4 * static_cast<size_t>(t.first[e + j]);
      const float* weight = t.weight.data() + static_cast<size_t>(e + j) * width;
      __m128 sum = _mm_mul_ps(_mm_load_ps(source), _mm_set1_ps(weight[0]));
      for (int k = 1; k < width; ++k)
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_load_ps(source + k * step), _mm_set1_ps(weight[k])));
      sums[j] = sum;
    }
    // Lanes are rows: turn the four element vectors into four row vectors.
    _MM_TRANSPOSE4_PS(sums[0], sums[1], sums[2], sums[3]);
    for (int r = 0; r < 4; ++r)
      if (out[r] != nullptr) _mm_storeu_ps(out[r] + e, sums[r]);
  }
}

void sumRows4(const RowTable& t, const uint8_t* const* rows, int length, float* interleaved,
              float* const* out) {
  interleaveRows4(rows, length, interleaved);
  switch (t.width) {
    case 2:
      return horizontalSums4<2>(t, interleaved, out);
    case 3:
      return horizontalSums4<3>(t, interleaved, out);
    case 4:
      return horizontalSums4<4>(t, interleaved, out);
    case 5:
      return horizontalSums4<5>(t, interleaved, out);
    default:
      return horizontalSums4<0>(t, interleaved, out);
  }
}

// ---- eight source rows at a time (AVX2) ----

// Interleaves eight source rows as floats: out[8 s + r] = rows[r][s] for s < length.
__attribute__((target("avx2"))) void interleaveRows8(const uint8_t* const* rows, int length,
                                                     float* out) {
  int s = 0;
  for (; s + 16 <= length; s += 16) {
    __m128i r[8];
    for (int i = 0; i < 8; ++i)
      r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[i] + s));
    // Bytes of rows (0,1), (2,3), (4,5), (6,7) in pairs, then pairs in quads: quads[h][j] holds
    // elements 4j..4j+3 of rows 4h..4h+3.
    __m128i quads[2][4];
    for (int h = 0; h < 2; ++h) {
      const __m128i* q = r + 4 * h;
      const __m128i pLow0 = _mm_unpacklo_epi8(q[0], q[1]);
      const __m128i pHigh0 = _mm_unpackhi_epi8(q[0], q[1]);
      const __m128i pLow1 = _mm_unpacklo_epi8(q[2], q[3]);
      const __m128i pHigh1 = _mm_unpackhi_epi8(q[2], q[3]);
      quads[h][0] = _mm_unpacklo_epi16(pLow0, pLow1);
      quads[h][1] = _mm_unpackhi_epi16(pLow0, pLow1);
      quads[h][2] = _mm_unpacklo_epi16(pHigh0, pHigh1);
      quads[h][3] = _mm_unpackhi_epi16(pHigh0, pHigh1);
    }
    float* o = out + 8 * s;
    for (int j = 0; j < 4; ++j) {
      // Two elements of all eight rows per register.
      const __m128i pair[2] = {_mm_unpacklo_epi32(quads[0][j], quads[1][j]),
                               _mm_unpackhi_epi32(quads[0][j], quads[1][j])};
      for (const __m128i& p : pair) {
        _mm256_store_ps(o, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(p)));
        _mm256_store_ps(o + 8, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(p, 8))));
        o += 16;
      }
    }
  }
  for (; s < length; ++s)
    for (int r = 0; r < 8; ++r) out[8 * s + r] = static_cast<float>(rows[r][s]);
}

template <int kWidth>
__attribute__((target("avx2"))) void horizontalSums8(const RowTable& t, const float* interleaved,
                                                     float* const* out) {
  const int width = kWidth > 0 ? kWidth : t.width;
  const size_t step = 8 * static_cast<size_t>(t.step);
  for (int e = 0; e < t.paddedElements; e += 4) {
    __m256 sums[4];
    for (int j = 0; j < 4; ++j) {
      const float* source = interleaved + 8 * static_cast<size_t>(t.first[e + j]);
      const float* weight = t.weight.data() + static_cast<size_t>(e + j) * width;
      __m256 sum = _mm256_mul_ps(_mm256_load_ps(source), _mm256_broadcast_ss(weight));
      for (int k = 1; k < width; ++k) {
        sum = _mm256_add_ps(
            sum, _mm256_mul_ps(_mm256_load_ps(source + k * step), _mm256_broadcast_ss(weight + k)));
      }
      sums[j] = sum;
    }
    // Lanes are rows: each result holds four elements of row r (low half) and of row r + 4.
    const __m256 t0 = _mm256_unpacklo_ps(sums[0], sums[1]);
    const __m256 t1 = _mm256_unpackhi_ps(sums[0], sums[1]);
    const __m256 t2 = _mm256_unpacklo_ps(sums[2], sums[3]);
    const __m256 t3 = _mm256_unpackhi_ps(sums[2], sums[3]);
    const __m256 rowPairs[4] = {_mm256_shuffle_ps(t0, t2, 0x44), _mm256_shuffle_ps(t0, t2, 0xEE),
                                _mm256_shuffle_ps(t1, t3, 0x44), _mm256_shuffle_ps(t1, t3, 0xEE)};
    for (int r = 0; r < 4; ++r) {
      if (out[r] != nullptr) _mm_storeu_ps(out[r] + e, _mm256_castps256_ps128(rowPairs[r]));
      if (out[r + 4] != nullptr)
        _mm_storeu_ps(out[r + 4] + e, _mm256_extractf128_ps(rowPairs[r], 1));
    }
  }
}

__attribute__((target("avx2"))) void sumRows8(const RowTable& t, const uint8_t* const* rows,
                                              int length, float* interleaved, float* const* out) {
  interleaveRows8(rows, length, interleaved);
  switch (t.width) {
    case 2:
      return horizontalSums8<2>(t, interleaved, out);
    case 3:
      return horizontalSums8<3>(t, interleaved, out);
    case 4:
      return horizontalSums8<4>(t, interleaved, out);
    case 5:
      return horizontalSums8<5>(t, interleaved, out);
    default:
      return horizontalSums8<0>(t, interleaved, out);
  }
}

// One output row from the horizontal sums of its source rows and their weights, sixteen
// elements at a time. kCount is the number of source rows, or 0 to read it at run time.
template <int kCount>
__attribute__((target("avx2"))) void writeRow8(const float* const* rows, const float* weights,
                                               int count, int elements, int paddedElements,
                                               uint8_t* out) {
  const int n = kCount > 0 ? kCount : count;
  __m256 hoisted[kCount > 0 ? kCount : 1];
  for (int k = 0; k < (kCount > 0 ? kCount : 0); ++k) hoisted[k] = _mm256_set1_ps(weights[k]);
  alignas(16) uint8_t tail[16];
  for (int e = 0; e < paddedElements; e += 16) {
    __m256i halves[2];
    for (int h = 0; h < 2; ++h) {
      const int at = e + 8 * h;
      __m256 sum = _mm256_mul_ps(kCount > 0 ? hoisted[0] : _mm256_broadcast_ss(weights),
                                 _mm256_loadu_ps(rows[0] + at));
      for (int k = 1; k < n; ++k) {
        const __m256 w = kCount > 0 ? hoisted[k] : _mm256_broadcast_ss(weights + k);
        sum = _mm256_add_ps(sum, _mm256_mul_ps(w, _mm256_loadu_ps(rows[k] + at)));
      }
      halves[h] = _mm256_cvtps_epi32(sum);  // nearest, halves to even
    }
    // Packing works within 128-bit lanes: put the four quads back in order before the bytes.
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(halves[0], halves[1]), 0xD8);
    const __m128i bytes =
        _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    if (e + 16 <= elements) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + e), bytes);
    } else {
      _mm_store_si128(reinterpret_cast<__m128i*>(tail), bytes);
      std::memcpy(out + e, tail, static_cast<size_t>(elements - e));
    }
  }
}

__attribute__((target("avx2"))) void writeRowAvx2(const float* const* rows, const float* weights,
                                                  int count, int elements, int paddedElements,
                                                  uint8_t* out) {
  switch (count) {
    case 2:
      return writeRow8<2>(rows, weights, count, elements, paddedElements, out);
    case 3:
      return writeRow8<3>(rows, weights, count, elements, paddedElements, out);
    case 4:
      return writeRow8<4>(rows, weights, count, elements, paddedElements, out);
    default:
      return writeRow8<0>(rows, weights, count, elements, paddedElements, out);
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
    const __m128i bytes =
        _mm_packus_epi16(_mm_packs_epi32(quads[0], quads[1]), _mm_packs_epi32(quads[2], quads[3]));
    if (e + 16 <= elements) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + e), bytes);
    } else {
      _mm_store_si128(reinterpret_cast<__m128i*>(tail), bytes);
      std::memcpy(out + e, tail, static_cast<size_t>(elements - e));
    }
  }
}

}  // namespace

bool areaReduceRatio(const cv::Mat& src, cv::Mat& dst, bool wideVectors) {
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

  RowTable table;
  if (!rowTable(cellTerms(src.cols, dst.cols, scaleX), dst.cols, channels, table)) return false;
  const std::vector<CellTerm> vertical = cellTerms(src.rows, dst.rows, scaleY);
  // Where each output row's terms start; the source rows of one output row are consecutive.
  std::vector<size_t> firstTerm(static_cast<size_t>(dst.rows) + 1, vertical.size());
  int rowsPerOutput = 1;
  int outputRows = 0;
  for (size_t k = 0, run = 0; k < vertical.size(); ++k) {
    if (k == 0 || vertical[k].dst != vertical[k - 1].dst) {
      if (vertical[k].dst != outputRows++) return false;  // every output row, in order
      firstTerm[static_cast<size_t>(vertical[k].dst)] = k;
      run = 0;
    } else if (vertical[k].src != vertical[k - 1].src + 1) {
      return false;
    }
    rowsPerOutput = std::max(rowsPerOutput, static_cast<int>(++run));
  }
  if (outputRows != dst.rows) return false;

  static const bool kHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  const bool eightLanes = wideVectors && kHasAvx2;
  const int lanes = eightLanes ? 8 : 4;
  const int sourceElements = src.cols * channels;
  // The interleaved rows, zero past the last element: the zero-weight padding terms of the
  // last output elements read there. 32-byte aligned for the vector loads.
  const size_t interleavedFloats =
      static_cast<size_t>(lanes) * (sourceElements + table.width * channels);
  std::vector<float> interleavedStore(interleavedFloats + 8, 0.0f);
  float* interleaved = interleavedStore.data();
  while (reinterpret_cast<uintptr_t>(interleaved) % 32 != 0) ++interleaved;
  // Rows of horizontal sums, by source row modulo the ring size: large enough for the rows of
  // one output row plus a block computed ahead.
  const int ringRows = rowsPerOutput + lanes;
  std::vector<float> ring(static_cast<size_t>(ringRows) *
                          static_cast<size_t>(table.paddedElements));
  const auto ringRow = [&](int sy) {
    return ring.data() + static_cast<size_t>(sy % ringRows) * table.paddedElements;
  };

  std::vector<const float*> rows(static_cast<size_t>(rowsPerOutput));
  std::vector<float> weights(static_cast<size_t>(rowsPerOutput));
  int computed = 0;  // source rows below this have their sums in the ring
  for (int dy = 0; dy < dst.rows; ++dy) {
    const size_t begin = firstTerm[static_cast<size_t>(dy)];
    const size_t end = firstTerm[static_cast<size_t>(dy) + 1];
    computed = std::max(computed, vertical[begin].src);
    while (computed <= vertical[end - 1].src) {
      const uint8_t* sources[8];
      float* sums[8];
      for (int r = 0; r < lanes; ++r) {
        const int sy = computed + r;
        sources[r] = src.ptr<uint8_t>(std::min(sy, src.rows - 1));
        sums[r] = sy < src.rows ? ringRow(sy) : nullptr;
      }
      if (eightLanes)
        sumRows8(table, sources, sourceElements, interleaved, sums);
      else
        sumRows4(table, sources, sourceElements, interleaved, sums);
      computed += lanes;
    }
    const int count = static_cast<int>(end - begin);
    for (int k = 0; k < count; ++k) {
      rows[static_cast<size_t>(k)] = ringRow(vertical[begin + k].src);
      weights[static_cast<size_t>(k)] = vertical[begin + k].weight;
    }
    if (eightLanes) {
      writeRowAvx2(rows.data(), weights.data(), count, table.elements, table.paddedElements,
                   dst.ptr<uint8_t>(dy));
    } else {
      writeRow(rows.data(), weights.data(), count, table.elements, table.paddedElements,
               dst.ptr<uint8_t>(dy));
    }
  }
  return true;
}

}  // namespace qz
