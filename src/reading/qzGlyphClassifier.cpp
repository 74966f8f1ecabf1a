/*
 * Loads the weights of a small fully connected network and uses them to give a glyph image a label
 * and a confidence. loadGlyphWeights fetches the bytes and parseGlyphWeights checks and unpacks
 * them into matrices that the caller keeps. classifyGlyph takes those matrices, gets its input row
 * from glyphFeatures, which works on the image from normaliseGlyph, and lets decideGlyph judge the
 * last layer.
 */
#include "reading/qzGlyphClassifier.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <stdexcept>

#include "common/qzNumeric.h"
#include "platform/qzPaths.h"
#include "qz_lpr.h"

namespace {

// Built from single bytes, so neither the host's byte order nor the alignment of p matters: 25 00
// 00 00 (hex) gives 37.
int32_t readInt32(const uint8_t* p) {
  const uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                     (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  int32_t out;
  std::memcpy(&out, &v, sizeof out);
  return out;
}

// rows x cols little-endian float32 values starting at p.
cv::Mat readFloats(const uint8_t* p, int rows, int cols) {
  // A newly allocated matrix is continuous, so one pointer can fill all its rows.
  cv::Mat m(rows, cols, CV_32F);
  float* out = m.ptr<float>();
  const size_t count = static_cast<size_t>(rows) * static_cast<size_t>(cols);
  for (size_t i = 0; i < count; ++i, p += 4) {
    const uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    std::memcpy(&out[i], &v, sizeof v);
  }
  return m;
}

bool sizeInRange(int32_t v) { return v >= 1 && v <= kGlyphMaxLayerSize; }

// Label and confidence from the output layer z (see classifyGlyph in the header).
void decideGlyph(const float* z, int count, int32_t& label, int32_t& confidence) {
  std::vector<float> e(static_cast<size_t>(count));
  float sum = 0.0f;
  int best = 0;
  // Below any exponential, so class 0 is taken first even when its exponential is 0. The strict
  // comparison keeps the first of equal values, and a NaN fails it.
  float bestValue = -1.0f;
  for (int k = 0; k < count; ++k) {
    e[k] = std::exp(z[k]);
    sum += e[k];
    if (e[k] > bestValue) {
      bestValue = e[k];
      best = k;
    }
  }
  if (std::isfinite(sum) && std::isfinite(e[best]) && sum > 0.0f) {
    label = best;
    // Dividing before multiplying keeps the product near 1000 at most, where 1000 * e[best] could
    // overflow. Example: z = (0, 1) gives 1000 / 3.718 * 2.718, confidence 731. The clamp catches
    // rounding above 1000.
    confidence = best == 0 ? 1 : qzTruncClamp((1000.0f / sum) * e[best], 0, 1000);
    return;
  }
  // Overflow, or every exponential vanished: the same with the largest z subtracted. Only finite
  // values take part: an infinite or NaN output is a broken network value, never the best class.
  best = 0;
  float top = std::numeric_limits<float>::lowest();
  for (int k = 0; k < count; ++k) {
    if (std::isfinite(z[k]) && z[k] > top) {
      top = z[k];
      best = k;
    }
  }
  // Without a finite value above the starting one, best is still 0 and the glyph is rejected with
  // confidence 1.
  label = best;
  if (best == 0) {
    confidence = 1;
    return;
  }
  float shiftedSum = 0.0f;
  for (int k = 0; k < count; ++k) {
    if (!std::isfinite(z[k])) continue;
    // The best class adds exactly 1, so the sum cannot be 0 and 1000 / shiftedSum is its share.
    // Example: z = (0, 100, 99) overflows above; here the sum is about 1.368 and the confidence
    // 731.
    shiftedSum += z[k] == top ? 1.0f : std::exp(z[k] - top);
  }
  confidence = qzTruncClamp(1000.0f / shiftedSum, 0, 1000);
}

}  // namespace

bool parseGlyphWeights(const uint8_t* data, size_t size, std::vector<cv::Mat>& layers) {
  if (size < 4 || size > kGlyphWeightFileMaxBytes) return false;
  const int32_t n = readInt32(data);
  if (n < 1 || n > kGlyphMaxLayers) return false;
  // Computed in 64 bits and compared with size before the pairs are read, so the loop below stays
  // inside the buffer.
  const uint64_t tableEnd = 4 + 8 * static_cast<uint64_t>(n);
  if (size < tableEnd) return false;
  std::vector<int32_t> rows(n), cols(n);
  uint64_t expected = tableEnd;
  for (int32_t i = 0; i < n; ++i) {
    rows[i] = readInt32(data + 4 + 8 * i);
    cols[i] = readInt32(data + 8 + 8 * i);
    if (!sizeInRange(rows[i]) || !sizeInRange(cols[i])) return false;
    // The + 1 is the layer's bias. Sizes are range-checked first, so the sum cannot overflow 64
    // bits, and the exact match with size below keeps the later weight reads in bounds.
    expected += 4 * static_cast<uint64_t>(rows[i]) * (static_cast<uint64_t>(cols[i]) + 1);
  }
  if (expected != size) return false;
  // The layers must chain from the 432 features to the 37 classes.
  if (cols[0] != kGlyphFeatureLength || rows[n - 1] != kGlyphClassCount) return false;
  for (int32_t i = 0; i + 1 < n; ++i) {
    if (cols[i + 1] != rows[i]) return false;
  }

  // Filled separately and swapped in at the end, so an allocation failure midway leaves the
  // caller's layers intact.
  std::vector<cv::Mat> parsed;
  parsed.reserve(2 * static_cast<size_t>(n));
  const uint8_t* p = data + tableEnd;
  for (int32_t i = 0; i < n; ++i) {
    // The file holds one row per output; the transpose turns it into the form that a feature row
    // can be multiplied with.
    parsed.push_back(readFloats(p, rows[i], cols[i]).t());
    p += 4 * static_cast<size_t>(rows[i]) * static_cast<size_t>(cols[i]);
    parsed.push_back(readFloats(p, 1, rows[i]));
    p += 4 * static_cast<size_t>(rows[i]);
  }
  layers.swap(parsed);
  return true;
}

int32_t loadGlyphWeights(const std::string& dataDir, std::vector<cv::Mat>& layers) {
  // A file above the size limit, or one that grows while it is read, is malformed.
  const std::string path = qz::joinPaths(dataDir, kGlyphWeightFileName, "", "", "");
  std::string bytes;
  const qz::FileRead read = qz::readRegularFile(path, kGlyphWeightFileMaxBytes, bytes);
  // One line per failure, of the form the network model files' lines take.
  const std::string named = "Model file '" + path + "' ";
  if (read == qz::FileRead::kMissing) {
    std::fputs((named + qz::missingFileReason(path) + "\n").c_str(), stderr);
    return QZ_LPR_ERR_MODEL_FILE;
  }
  // The parser runs only after a complete read; otherwise the read status alone picks the message.
  if (read != qz::FileRead::kOk ||
      !parseGlyphWeights(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), layers)) {
    const std::string defect =
        read == qz::FileRead::kTooLarge
            ? "is larger than " + std::to_string(kGlyphWeightFileMaxBytes) + " bytes."
        : read == qz::FileRead::kGrew ? std::string("grew while it was read.")
                                      : std::string("is not in the glyph weight format.");
    // The named line, then the format error line that the weight reader has always written.
    std::fputs((named + defect + "\nError in input file format\n").c_str(), stderr);
    return QZ_LPR_ERR_MODEL_FILE;
  }
  return QZ_LPR_OK;
}

cv::Mat normaliseGlyph(const cv::Mat& glyph) {
  if (glyph.empty()) return cv::Mat();
  cv::Mat labels, stats, centroids;
  const int count = cv::connectedComponentsWithStats(glyph, labels, stats, centroids, 8, CV_32S);
  if (count <= 0) return cv::Mat();
  int chosen = 0;
  int chosenArea = 0;
  for (int l = 1; l < count; ++l) {
    const int area = stats.at<int>(l, cv::CC_STAT_AREA);
    if (area > chosenArea) {
      chosenArea = area;
      chosen = l;
    }
  }
  const cv::Rect box(
      stats.at<int>(chosen, cv::CC_STAT_LEFT), stats.at<int>(chosen, cv::CC_STAT_TOP),
      stats.at<int>(chosen, cv::CC_STAT_WIDTH), stats.at<int>(chosen, cv::CC_STAT_HEIGHT));
  cv::Mat mask;
  // Comparing labels rather than cropping the glyph removes parts of other components that reach
  // into the box.
  cv::compare(labels(box), chosen, mask, cv::CMP_EQ);  // 255 on the component, else 0

  const float cx = static_cast<float>(box.width / 2);
  const float cy = static_cast<float>(box.height / 2);
  // At least 0.5 even for a single pixel, so the three source points never fall on one line and
  // the transform can be solved. Using the larger side keeps a narrow glyph narrow instead of
  // stretching it to the full width.
  const float a = 0.5f * static_cast<float>(std::max(box.width, box.height));
  const cv::Point2f from[3] = {{cx, cy}, {cx - a, cy}, {cx, cy + a}};
  const cv::Point2f to[3] = {{16.0f, 16.0f}, {1.0f, 16.0f}, {16.0f, 29.0f}};
  const cv::Mat transform = cv::getAffineTransform(from, to);
  cv::Mat out(kGlyphImageSize, kGlyphImageSize, CV_8U);
  cv::warpAffine(mask, out, transform, out.size(), cv::INTER_AREA, cv::BORDER_CONSTANT,
                 cv::Scalar(0));
  return out;
}

bool glyphFeatures(const cv::Mat& glyph, cv::Mat& features) {
  const cv::Mat image = normaliseGlyph(glyph);
  if (image.empty()) return false;
  // These sizes fix the feature length: 2 x 3 blocks of 4 cells with 9 bins are 216 values per
  // window, and two windows give 432. Changing one breaks the match with the first layer.
  cv::HOGDescriptor hog(cv::Size(24, 32), cv::Size(16, 16), cv::Size(8, 8), cv::Size(8, 8), 9, 1,
                        -1.0, cv::HOGDescriptor::L2Hys, 0.2, false, 64, false);
  std::vector<float> values;
  hog.compute(image, values, cv::Size(8, 8), cv::Size(0, 0));
  // The temporary matrix only borrows the vector's memory; copyTo gives features its own before
  // the vector goes away.
  cv::Mat(1, static_cast<int>(values.size()), CV_32F, values.data()).copyTo(features);
  return true;
}

void classifyGlyph(const std::vector<cv::Mat>& layers, const cv::Mat& glyph, int32_t& label,
                   int32_t& confidence) {
  label = 0;
  confidence = 0;
  if (layers.size() < 2) throw std::runtime_error("The glyph classifier has no layers.");
  cv::Mat x;
  if (!glyphFeatures(glyph, x)) {
    confidence = 1;
    return;
  }
  const size_t layerCount = layers.size() / 2;
  for (size_t i = 0; i < layerCount; ++i) {
    cv::Mat y;
    cv::gemm(x, layers[2 * i], 1.0, layers[2 * i + 1], 1.0, y);
    // The output layer is not clipped, so negative scores still count in decideGlyph.
    if (i + 1 < layerCount) y = cv::max(y, 0.0f);
    x = y;
  }
  decideGlyph(x.ptr<float>(), static_cast<int>(x.total()), label, confidence);
}
