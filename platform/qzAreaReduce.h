// Area reduction of 8-bit images: by whole factors, the common case of the detectors' input road
// (1920 x 1080 to 384 x 216 is a factor of 5 on both axes), and at any other downscale ratio.
#pragma once

#include <opencv2/core/mat.hpp>

namespace qz {

// Writes into `dst` (8-bit, one channel, already of the target size) the area average of `src`
// (8-bit, one channel) when src's sides are whole multiples kx, ky of dst's, bit for bit what
// cv::resize with INTER_AREA gives: each pixel the sum of its kx x ky block times 1/(kx ky) in
// single precision, rounded half to even; blocks of 2 x 2 round (sum + 2) / 4 down. Returns
// false, writing nothing, for any other pair of sizes or types, and for equal sizes.
//
// Example: a 10 x 5 plane to 2 x 1 sums two 5 x 5 blocks; block sums 62 and 63 give
// 62 * 0.04f = 2.48 -> 2 and 63 * 0.04f = 2.52 -> 3.
bool areaReduceWhole(const cv::Mat& src, cv::Mat& dst);

// Writes into `dst` (8-bit, 1 to 4 channels, the type of `src`, already of the target size) the
// area average of `src` for every reduction that OpenCV's area resize does not take by whole
// factors: any ratio of at least 1 on each side, the sides on their own (1920 x 1080 to 768 x 432
// is 2.5 on both; 1280 x 720 to 384 x 216 is 3.33). Bit for bit what cv::resize with INTER_AREA
// gives: the same weight table and, per output element, the same single-precision operations in
// the same order. Returns false, writing nothing, for an upscale on either side, for whole
// factors on both sides (areaReduceWhole's case) and for other types. Uses AVX2 where the
// processor has it; `wideVectors` false keeps to SSE2 (both give the same bytes; for tests).
bool areaReduceRatio(const cv::Mat& src, cv::Mat& dst, bool wideVectors = true);

}  // namespace qz
