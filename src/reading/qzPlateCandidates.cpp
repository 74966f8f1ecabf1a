// Candidate detection and merging of the reading pipeline.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "countries/qzCapabilities.h"
#include "reading/qzPlateReader.h"
#include "reading/qzPlateReading.h"
#include "reading/qzPlateStatus.h"

namespace {

// The product is formed in 64 bits before the division, which drops the fraction: 33 percent of
// 1001 is 33033 / 100 = 330.
int16_t percentOf(int32_t percent, int32_t size) {
  return low16(static_cast<int64_t>(percent) * size / 100);
}

}  // namespace

QzWidthBounds plateWidthBounds(int32_t imageWidth, int32_t minPercent, int32_t maxPercent) {
  // The limit is cut to whole pixels: 15 percent of a width of 1270 is 190.5, which becomes 190.
  const auto bound = [imageWidth](int32_t percent) {
    const float product = static_cast<float>(static_cast<int64_t>(imageWidth) * percent);
    return static_cast<int32_t>(product * 0.01f);
  };
  return QzWidthBounds{bound(minPercent), bound(maxPercent)};
}

// Widens the region horizontally to multiples of 4 while the vertical edges stay exact. With width
// 1000, x 13 and width 50 percent, px is 130 and pw 500; left drops to 128, right rises from 630
// to 632, and the area is 504 wide. Capping at the image width may leave the right edge unaligned.
// The result can be empty or negative in size, so the caller has to test it.
cv::Rect roiSearchRect(const QZ_LPR_Rect& roi, int32_t width, int32_t height) {
  const int32_t px = percentOf(roi.x, width);
  const int32_t py = percentOf(roi.y, height);
  const int32_t pw = percentOf(roi.width, width);
  const int32_t ph = percentOf(roi.height, height);
  const int32_t left = px & ~3;
  int32_t right = px + pw;
  if (right % 4 != 0) right = (right & ~3) + 4;
  right = std::min(right, width);
  const int32_t bottom = std::min(py + ph, height);
  return cv::Rect(left, py, right - left, bottom - py);
}

// Returns 0 on success, also when nothing is found, -6 without rule group parameters, -4 without a
// detector and -5 after an exception. Boxes are appended to what the caller passes in, and they
// describe the candidates before overlapping ones are merged.
int32_t QzPlateReader::detectCandidates(const QZ_LPR_EngineParams& params, const cv::Mat& image,
                                        QzLPCandidateVec& candidates,
                                        std::vector<QzDetectionBox>& boxes,
                                        const QzCountryProfile& profile) {
  QzProcessingParams found;
  if (!findRuleGroupParams(profile.rules.ruleGroups, profile.rules.settings, found)) return -6;
  if (!detectorHolder || !detectorHolder->detector) return -4;
  // The limits are percentages of the full image width, even when only a region is searched.
  const QzWidthBounds bounds =
      plateWidthBounds(image.cols, params.common.minPlateWidth, params.common.maxPlateWidth);
  try {
    candidates.clear();
    if (params.roi.enabled == 0) {
      detectorHolder->detector->detect(image, candidates);
    } else {
      const cv::Rect area = roiSearchRect(params.roi.rect, image.cols, image.rows);
      const bool inside = area.x >= 0 && area.y >= 0 && area.width > 0 && area.height > 0 &&
                          area.x + area.width <= image.cols && area.y + area.height <= image.rows;
      if (!inside) return 0;  // a region without pixels holds no plate
      detectorHolder->detector->detect(image(area), candidates);
      // The detector saw the region as its own image, so its coordinates are shifted back to the
      // full frame before the boxes are recorded.
      for (QzLPCandidate& c : candidates) {
        c.x += area.x;
        c.y += area.y;
      }
    }
    // Compacts in place and keeps the order; kept never passes i, so no unread candidate is
    // overwritten. Widths equal to a limit are accepted.
    size_t kept = 0;
    for (size_t i = 0; i < candidates.size(); ++i) {
      const QzLPCandidate& c = candidates[i];
      if (c.w < bounds.min || c.w > bounds.max || c.w <= 0 || c.h <= 0) continue;
      boxes.push_back(
          QzDetectionBox{low16(c.x), low16(c.y), low16(c.w), low16(c.h), low16(c.classIndex)});
      candidates[kept++] = c;
    }
    candidates.resize(kept);
  } catch (...) {
    // Drops a half-processed list; boxes already appended stay.
    candidates.clear();
    return -5;
  }
  return 0;
}

// Each candidate absorbs matching earlier ones. The later entry survives with the enclosing
// rectangle and its own class and other fields. Because it grows during the inner loop, the
// following comparisons use the enlarged box, and earlier ones it already passed are not tried
// again.
void QzPlateReader::mergeOverlappingCandidates(QzLPCandidateVec& candidates, bool ignoreClass) {
  const size_t n = candidates.size();
  std::vector<bool> merged(n, false);
  const double factor = static_cast<double>(0.05f);
  for (size_t i = 0; i < n; ++i) {
    QzLPCandidate& a = candidates[i];
    for (size_t j = 0; j < i; ++j) {
      if (merged[j]) continue;
      const QzLPCandidate& b = candidates[j];
      if (!ignoreClass && a.classIndex != b.classIndex) continue;
      // Heights and top edges must each differ by less than 5 percent of the summed heights: for
      // heights 40 and 42 the limit is about 4.1 pixels.
      const double t = factor * (static_cast<double>(a.h) + b.h);
      if (!(std::abs(static_cast<double>(a.h) - b.h) < t &&
            std::abs(static_cast<double>(a.y) - b.y) < t)) {
        continue;
      }
      const cv::Rect ra = candidateRect(a);
      const cv::Rect rb = candidateRect(b);
      // The overlap must exceed one eighth of the summed areas. Two boxes of 4000 pixels need more
      // than 1000 in common; exactly 1000 does not merge them.
      if (rectArea(ra & rb) * 8 <= rectArea(ra) + rectArea(rb)) continue;
      merged[j] = true;
      // All four edges are computed before a is changed, since the right and bottom edges need its
      // old position; the sums are 64-bit so that they cannot overflow.
      const int64_t left = std::min(a.x, b.x);
      const int64_t top = std::min(a.y, b.y);
      const int64_t right = std::max(int64_t{a.x} + a.w, int64_t{b.x} + b.w);
      const int64_t bottom = std::max(int64_t{a.y} + a.h, int64_t{b.y} + b.h);
      a.x = static_cast<int32_t>(left);
      a.y = static_cast<int32_t>(top);
      a.w = static_cast<int32_t>(right - left);
      a.h = static_cast<int32_t>(bottom - top);
    }
  }
  size_t out = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!merged[i]) candidates[out++] = candidates[i];
  }
  candidates.resize(out);
}
