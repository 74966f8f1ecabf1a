// Area reduction of an 8-bit plane by whole factors, the common case of the detectors' input road
// (1920 x 1080 to 384 x 216 is a factor of 5 on both axes).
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

}  // namespace qz
