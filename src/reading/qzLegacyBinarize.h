// The binarisations of the glyph text road. Each works on the normalised plate image P (8-bit, one
// channel, 96 rows and 48 to 1,536 columns on the road, any size in the functions themselves) and
// gives bilevel images: 8-bit, one channel, the size of P, 255 for foreground, 0 for background.
//
// Per polarity the road builds seven images in the order of kBinarizationRecipe: four local-mean
// thresholds (factors kLocalMeanFactors), two Wolf thresholds (kWolfFactors) and one Otsu
// threshold, each passed through removeThinNecks. All functions run on the caller's thread and
// keep nothing between calls; OpenCV errors pass as cv::Exception.
#ifndef QZ_READING_QZLEGACYBINARIZE_H_
#define QZ_READING_QZLEGACYBINARIZE_H_

#include <array>
#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

// The seven binarisations of one polarity: 3 the next local-mean threshold, 2 the next Wolf
// threshold, 4 the Otsu threshold.
inline constexpr std::array<int32_t, 7> kBinarizationRecipe = {3, 2, 3, 2, 3, 3, 4};
// Factors k of the four local-mean thresholds and of the two Wolf thresholds, in order.
inline constexpr std::array<float, 4> kLocalMeanFactors = {-0.01f, -0.1f, -0.2f, -0.3f};
inline constexpr std::array<float, 2> kWolfFactors = {0.05f, 0.2f};

// Side of the window of localMeanStd, and the offset of its centre.
inline constexpr int32_t kWolfWindow = 48;
inline constexpr int32_t kWolfHalf = 24;

// Mean and deviation of every 48 x 48 window that lies inside `image` (8-bit, R x C): windows
// with top row 0..R-49 and left column 0..C-48; both values are written at the window centre
// (top + 24, left + 24) into CV_32F maps of the image size that are 0 elsewhere. The window sums
// are exact (integer sums; the squares in 64-bit), the variance is clamped at 0, so no map holds
// NaN. Returns the largest deviation, 0 when no window fits (R < 49 or C < 48).
// Example: a 96 x 100 image has centres on rows 24..71 and columns 24..76.
double localMeanStd(const cv::Mat& image, cv::Mat& mean, cv::Mat& deviation);

// Wolf threshold of `image` (8-bit, R' x C', R' >= 49 and C' >= 48) from the maps of
// localMeanStd, the largest deviation r and the smallest grey value m: at the centres (rows 24 to
// R'-25, columns 24 to C'-24) T = mean + k * (mean - m) * (dev / r - 1) in floats, with dev / r
// taken as 0 when r is 0. The edges copy the nearest centre threshold: rows 0..23 that of row 24,
// rows R'-24..R'-1 that of row R'-25, columns 0..23 that of column 24 and columns C'-25..C'-1
// that of column C'-24 (column C'-25 gives up its own value). `bilevel` is 255 where
// image < T. Throws std::invalid_argument for a smaller image.
void wolfThreshold(const cv::Mat& image, const cv::Mat& mean, const cv::Mat& deviation,
                   cv::Mat& bilevel, float r, float m, float k);

// The threshold map of wolfThreshold (CV_32F, the image size R' x C'); the same preconditions.
cv::Mat wolfThresholdMap(const cv::Mat& mean, const cv::Mat& deviation, float r, float m, float k);

// Local-mean thresholds of an 8-bit image: with X the image as doubles, A = boxMean(X, 15, 15)
// and D the square root of boxMean(X * X, 15, 15), appends per factor k in order the image 255
// where X < A + k * D.
void localMeanThresholds(const cv::Mat& image, std::vector<cv::Mat>& bilevels,
                         const std::vector<float>& factors);

// Mean of the width x height window around each pixel of `image` (one channel, any depth),
// edges replicated: the image is padded by floor((h + 1) / 2) rows above, ceil((h - 1) / 2)
// below, floor((w + 1) / 2) columns left and floor((w - 1) / 2) right, and output pixel (y, x)
// is the sum of the padded rows y..y+h-1 and columns x..x+w-1 over max(w * h, 1). For 15 x 15 the
// window of (y, x) covers the input rows y-8..y+6 and columns x-8..x+6, so a single bright pixel
// at (y0, x0) shows in the 15 x 15 block of rows y0-6..y0+8 and columns x0-6..x0+8. The output
// has the input's size and type (CV_64F is exact for 8-bit sums).
void boxMean(const cv::Mat& image, cv::Mat& mean, int32_t width, int32_t height);

// Otsu binarisation of an 8-bit image: the first threshold t with the largest between-class
// variance, skipping t where a class holds less than 0.00001 of the pixels; 0 when every t is
// skipped (a flat image). `bilevel` is 255 where image <= t.
void otsuBinarize(const cv::Mat& image, cv::Mat& bilevel);

// Cuts thin vertical necks between strokes. For every foreground pixel of rows 2..R-3 with L and
// Rt its position in its horizontal run counted from the left and from the right (1, 2, ...,
// capped at 255) and the same values of the four pixels two above to two below in its column:
// when its L is the smallest of the five and smaller than the larger of the two above and than
// the larger of the two below, the same holds for Rt, and 10 x its run width (L + Rt - 1) is
// below 3 x the largest run width of the five (background counts as -1), the pixel becomes
// background. The decisions are taken on the image as it came in. Example: a bridge 2 pixels
// wide between bars 12 wide cut at its middle row (20 < 36); a bridge 4 wide stays (40).
void removeThinNecks(cv::Mat& bilevel);

// The seven bilevel images of one polarity of P, in recipe order, appended to `bilevels`:
// localMeanThresholds of P, wolfThreshold with the polarity's maps, r and minimum m, and
// otsuBinarize, each passed through removeThinNecks.
void binarizePolarity(const cv::Mat& plate, const cv::Mat& mean, const cv::Mat& deviation, float r,
                      float m, std::vector<cv::Mat>& bilevels);

// Both polarities of P as the road reads them, each appended in recipe order: `dark` gets those
// of P (dark glyphs on a light plate) with the maps of localMeanStd and P's smallest grey value,
// `light` those of 255 - P with the mean map 255 - mean, the same deviation map and largest
// deviation r, and 255 minus P's largest grey value.
void binarizePlate(const cv::Mat& plate, std::vector<cv::Mat>& dark, std::vector<cv::Mat>& light);

#endif  // QZ_READING_QZLEGACYBINARIZE_H_
