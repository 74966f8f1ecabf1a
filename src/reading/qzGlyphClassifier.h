// Glyph classifier of the legacy text road: the weight file "/net0_0.qzr", the features of one
// glyph image, and the small fully connected network that turns them into one of 37 glyph classes
// (class 0 is the reject class; the caller's character table names the others).
//
// Weight file (little-endian, no padding), N layers, layer i with rows_i outputs and cols_i
// inputs:
//   int32 N
//   N pairs int32 rows_i, int32 cols_i
//   per layer in order: rows_i x cols_i float32 weights (row r = the weights of output r),
//                       then rows_i float32 biases
// The file is exactly 4 + 8N + sum of 4 * rows_i * (cols_i + 1) bytes. One layer of 37 x 432 is
// 4 + 8 + 4 * 37 * 433 = 64,096 bytes.
//
// In memory the layers are 2N matrices of CV_32F, per layer the transposed weights
// (cols_i x rows_i) and the bias row (1 x rows_i), so that one layer is x * W + b for a row x.
#ifndef QZ_READING_QZGLYPHCLASSIFIER_H_
#define QZ_READING_QZGLYPHCLASSIFIER_H_

#include <cstddef>
#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

// File name of the weights inside the data directory.
inline constexpr char kGlyphWeightFileName[] = "/net0_0.qzr";
// Length of the feature row of one glyph (the input count of the first layer).
inline constexpr int32_t kGlyphFeatureLength = 432;
// Output count of the last layer.
inline constexpr int32_t kGlyphClassCount = 37;
// Bounds a weight file must keep: layer count, each per-layer size, the file length.
inline constexpr int32_t kGlyphMaxLayers = 16;
inline constexpr int32_t kGlyphMaxLayerSize = 65536;
inline constexpr uint64_t kGlyphWeightFileMaxBytes = uint64_t{64} << 20;
// Side of the normalised glyph image the features are computed on.
inline constexpr int32_t kGlyphImageSize = 32;

// Parses the bytes of a weight file. Accepts only a file whose layout and length are exact, with
// N in 1..16, every size in 1..65,536, at most 64 MiB, cols_0 = 432, cols_(i+1) = rows_i and
// rows_(N-1) = 37; then replaces `layers` by the 2N matrices and returns true. Otherwise returns
// false and leaves `layers` unchanged. Reads nothing outside [data, data + size). May throw
// std::bad_alloc.
bool parseGlyphWeights(const uint8_t* data, size_t size, std::vector<cv::Mat>& layers);

// Loads dataDir + "/net0_0.qzr" into `layers` (see parseGlyphWeights). Returns 0 when loaded;
// else QZ_LPR_ERR_MODEL_FILE (-14) after writing one line to stderr that names the file and says
// why, as the network model files' lines do: "Model file '<path>' not found." (also "cannot be
// read: <reason>." and "is not a regular file.": a directory or FIFO of that name counts as
// missing); for a malformed file "Model file '<path>' is not in the glyph weight format." (or
// "is larger than 67108864 bytes.", "grew while it was read.") followed by the line
// "Error in input file format". `layers` is changed only on success. May throw std::bad_alloc.
int32_t loadGlyphWeights(const std::string& dataDir, std::vector<cv::Mat>& layers);

// The largest 8-connected component of `glyph` (8-bit single channel, foreground non-zero; ties go
// to the component found first in raster order), as a 0/255 mask of its bounding box, warped to a
// 32 x 32 CV_8U image: the box centre (w / 2, h / 2 in integers) lands on (16, 16), and half the
// box's larger side A spans 15 pixels horizontally and 13 vertically. Example: a 10 x 20 blob has
// centre (5, 10) and A = 10; its left edge x = 0 lands on x = 16 - 5 * 1.5 = 8.5 and its bottom
// y = 20 on y = 16 + 10 * 1.3 = 29. An image without foreground warps its whole area (the
// background component). Returns an empty matrix for an empty image. OpenCV errors pass
// (cv::Exception), e.g. for a glyph that is not 8-bit single channel.
cv::Mat normaliseGlyph(const cv::Mat& glyph);

// The features of one glyph: the HOG descriptor of normaliseGlyph(glyph) (window 24 x 32, blocks
// 16 x 16 at stride 8, cells 8 x 8, 9 unsigned bins, L2-Hys 0.2, no gamma correction) over its two
// windows x = 0 and x = 8, as a 1 x 432 CV_32F row. Returns false (features untouched) for an
// empty image. The classifier and anything trained for it use this one function.
bool glyphFeatures(const cv::Mat& glyph, cv::Mat& features);

// Classifies one glyph with `layers` (2N matrices as above): the features go through N - 1 hidden
// layers, each clipped at 0, then the output layer z. The label is the first class of the largest
// exp(z_k); the confidence is trunc(1000 / S * exp(z_label)) with S the sum of all exp(z_k), 1 for
// label 0. When the exponentials overflow or all vanish (S or exp(z_label) not finite, or S = 0)
// the same is computed with the largest z subtracted, and the label is the first class of the
// largest finite z (NaN and infinite values never win, and count as 0). Example: z = (0, 2, 0)
// gives S = 9.389056, label 1 and confidence 786. An empty glyph gives label 0 and confidence 1.
// Throws std::runtime_error when `layers` holds no layer; sizes that do not chain throw
// cv::Exception. Keeps no state between calls.
void classifyGlyph(const std::vector<cv::Mat>& layers, const cv::Mat& glyph, int32_t& label,
                   int32_t& confidence);

#endif  // QZ_READING_QZGLYPHCLASSIFIER_H_
