/*
 * Reads plate text glyph by glyph for the accepted candidates of an image.
 * readTextLegacyCandidates widens each detector box through recognizeCandidatesLegacy,
 * segmentPlateLegacy classifies the glyphs of both polarities and keeps the better set, and
 * layGlyphText orders them into text and a box. Coordinates start in the normalised plate, are
 * scaled to the region and finally shifted into the image. Errors travel as exceptions and become
 * return codes only in the outermost function.
 */
#include "reading/qzGlyphTextRoad.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <utility>

#include "common/qzNumeric.h"
#include "detection/qzDetectorNet.h"
#include "platform/qzFrame.h"
#include "reading/qzLegacyBinarize.h"
#include "reading/qzReadingState.h"

namespace {

constexpr int32_t kIntLimit = 2147483647;

// Whether `next` stands off `prev` by more than 1.05 H sideways or 0.2 H up or down.
bool standsOff(const QzCharBox& prev, const QzCharBox& next) {
  // The sum of both heights, not their mean: two glyphs 40 high give h = 80, so the limits are 84
  // sideways and 16 up or down.
  const float h = static_cast<float>(prev.height + next.height);
  return static_cast<float>(std::abs(next.x - prev.x)) > 1.05f * h ||
         static_cast<float>(std::abs(next.y - prev.y)) > 0.2f * h;
}

// Whether the neighbours of the sorted glyphs lie on one line (see segmentPlateLegacy).
bool onOneLine(const std::vector<QzCharBox>& glyphs) {
  int rises = 0;
  int falls = 0;
  int gaps = 0;
  for (size_t i = 1; i < glyphs.size(); ++i) {
    const QzCharBox& prev = glyphs[i - 1];
    const QzCharBox& cur = glyphs[i];
    const float h = static_cast<float>(prev.height + cur.height);
    const float dy = static_cast<float>(cur.y - prev.y);
    const float dx = static_cast<float>(cur.x - prev.x);
    if (dy > 0.2f * h) ++rises;
    if (dy < -0.2f * h) ++falls;
    if (dx > 1.05f * h) ++gaps;
  }
  // A lone rise or a lone fall refuses the line, as do two of each (product 4). Two rises without
  // a fall give product 0 and pass. One wide gap is tolerated, two are not.
  return !(rises == 1 || falls == 1 || rises * falls > 1 || gaps > 1);
}

bool isOutOfMemory(const cv::Exception& e) { return e.code == cv::Error::StsNoMem; }

}  // namespace

bool normalisePlateRegion(const cv::Mat& region, cv::Mat& plate, float& scale) {
  if (region.rows < 1) throw std::invalid_argument("The plate region has no rows.");
  // The factor is 1/96, so s is the number of region pixels per normalised pixel: 48 rows give s =
  // 0.5, and 100 columns become 200.
  const float s = static_cast<float>(region.rows) * 0.010416667f;
  const float wide = static_cast<float>(region.cols) / s;
  // Tested as floats before the cast. The upper bound is the maximum plus 1, exclusive, because
  // the cast truncates: a fraction above the maximum width still fits.
  if (!(wide >= static_cast<float>(kLegacyMinPlateWidth)) ||
      !(wide < static_cast<float>(kLegacyMaxPlateWidth + 1))) {
    return false;
  }
  const int32_t width = static_cast<int32_t>(wide);
  cv::Mat resized(kLegacyPlateHeight, width, CV_8U);
  qz::Frame target = detectorGrayFrame(resized);
  qz::resizeFrame(detectorGrayFrame(region), qz::Size{width, kLegacyPlateHeight}, target,
                  qz::ResizeMethod::kArea);
  plate = resized;
  scale = s;
  return true;
}

void segmentPlateLegacy(const QzGlyphClassifierFn& classify, const cv::Mat& region,
                        std::string& text, cv::Rect& box, std::vector<QzCharBox>& charBoxes,
                        int32_t& darkFlag) {
  // Set before the early return, so a region of unusable width reports dark, an empty box and no
  // new text.
  darkFlag = 1;
  box = cv::Rect();
  cv::Mat plate;
  float s = 0.0f;
  if (!normalisePlateRegion(region, plate, s)) return;

  std::vector<cv::Mat> darkBilevels, lightBilevels;
  binarizePlate(plate, darkBilevels, lightBilevels);
  std::vector<QzCharBox> normal;
  int64_t normalScore = 0;
  classifyGlyphs(darkBilevels, normal, normalScore, classify);
  std::vector<QzCharBox> lighter;
  int64_t invertedScore = 0;
  classifyGlyphs(lightBilevels, lighter, invertedScore, classify);

  std::vector<QzCharBox> glyphs;
  // A tie goes to the dark bilevels, including the case where neither polarity scores anything.
  if (invertedScore <= normalScore) {
    glyphs.swap(normal);
  } else {
    glyphs.swap(lighter);
    darkFlag = 0;
  }
  layGlyphText(std::move(glyphs), s, text, box, charBoxes);
}

void layGlyphText(std::vector<QzCharBox> glyphs, float scale, std::string& text, cv::Rect& box,
                  std::vector<QzCharBox>& charBoxes) {
  box = cv::Rect();
  // Stable, so glyphs with equal x keep the order in which they were found and the text is
  // reproducible.
  std::stable_sort(glyphs.begin(), glyphs.end(),
                   [](const QzCharBox& a, const QzCharBox& b) { return a.x < b.x; });
  if (glyphs.size() < 2) return;
  if (standsOff(glyphs[0], glyphs[1])) glyphs.erase(glyphs.begin());
  // The size is checked again because the line above may have left a single glyph. Only the two
  // outermost glyphs are tested, once each, so a second stray one further in stays.
  if (glyphs.size() >= 2 && standsOff(glyphs[glyphs.size() - 2], glyphs.back())) glyphs.pop_back();

  std::string read;
  for (const QzCharBox& g : glyphs) {
    // The search ends at the array's end, so a character that fills utf8 without a terminator is
    // still read correctly.
    const size_t bytes = std::find(g.utf8, g.utf8 + sizeof g.utf8, '\0') - g.utf8;
    // A character that does not fit is skipped whole, which avoids cutting a UTF-8 sequence; its
    // box is still recorded.
    if (read.size() + bytes <= kLegacyTextBytes) read.append(g.utf8, bytes);
    charBoxes.push_back(g);
  }
  // The character boxes are already handed out at this point; only the text and the plate box are
  // withheld.
  if (!onOneLine(glyphs)) return;

  int32_t left = glyphs.front().x, top = glyphs.front().y;
  int32_t right = left + glyphs.front().width, bottom = top + glyphs.front().height;
  for (const QzCharBox& g : glyphs) {
    left = std::min(left, g.x);
    top = std::min(top, g.y);
    right = std::max(right, g.x + g.width);
    bottom = std::max(bottom, g.y + g.height);
  }
  // Position and size are scaled and truncated separately. With left 10, right 31 and scale 0.5
  // the box starts at 5 and is 10 wide (10.5 truncated).
  box = cv::Rect(qzTruncClamp(static_cast<float>(left) * scale, 0, kIntLimit),
                 qzTruncClamp(static_cast<float>(top) * scale, 0, kIntLimit),
                 qzTruncClamp(static_cast<float>(right - left) * scale, 0, kIntLimit),
                 qzTruncClamp(static_cast<float>(bottom - top) * scale, 0, kIntLimit));
  text += read;
}

cv::Rect legacyReadRegion(const QzLPCandidate& candidate, int32_t cols, int32_t rows) {
  const float x = static_cast<float>(candidate.x);
  const float y = static_cast<float>(candidate.y);
  const float w = static_cast<float>(candidate.w);
  const float h = static_cast<float>(candidate.h);
  const int32_t lo = -kIntLimit;
  // Widens by a fifth of the width on each side and a tenth of the height above and below.
  // Example: x 100, y 50, w 100, h 40 gives left 80, top 46, right 220, bottom 94.
  const int32_t left = qzTruncClamp(x - 0.2f * w, lo, kIntLimit);
  const int32_t top = qzTruncClamp(y - 0.1f * h, lo, kIntLimit);
  // Uses the unclamped left, so the image edge shortens the region instead of shifting it: x 5, w
  // 100 gives left -15 and right 125, hence a width of 125 from column 0.
  const int32_t right = qzTruncClamp(1.4f * w + static_cast<float>(left), lo, kIntLimit);
  const int32_t bottom = qzTruncClamp(1.2f * h + static_cast<float>(top), lo, kIntLimit);
  const int32_t clampedLeft = std::max(left, 0);
  const int32_t clampedTop = std::max(top, 0);
  return cv::Rect(clampedLeft, clampedTop,
                  static_cast<int32_t>(static_cast<int64_t>(std::min(right, cols)) - clampedLeft),
                  static_cast<int32_t>(static_cast<int64_t>(std::min(bottom, rows)) - clampedTop));
}

cv::Rect recognizeCandidatesLegacy(QzLPCandidateVec& candidates, size_t i, const cv::Mat& image,
                                   const QzGlyphClassifierFn& classify, std::string& text,
                                   std::vector<QzCharBox>& charBoxes, int32_t& darkFlag) {
  QzLPCandidate& candidate = candidates.at(i);
  const cv::Rect region = legacyReadRegion(candidate, image.cols, image.rows);
  // The candidate takes over the widened region, so a second call on it would widen it again.
  candidate.x = region.x;
  candidate.y = region.y;
  candidate.w = region.width;
  candidate.h = region.height;
  // Negative when the region starts beyond the right or lower edge. A region with zero rows passes
  // here and is refused by normalisePlateRegion.
  if (region.width < 0 || region.height < 0) {
    throw std::invalid_argument("The candidate's region lies outside the image.");
  }
  cv::Rect box;
  segmentPlateLegacy(classify, image(region), text, box, charBoxes, darkFlag);
  // The box is relative to the region; an empty one becomes a zero-sized box at the region's
  // corner.
  return box + region.tl();
}

int32_t readTextLegacyCandidates(const QzGlyphClassifierFn& classify, QzLPCandidateVec& candidates,
                                 std::vector<std::string>& texts, const cv::Mat& image,
                                 std::vector<std::vector<QzCharBox>>& charBoxes,
                                 std::vector<bool>& textRoadFlags, std::vector<cv::Rect>& textBoxes,
                                 const std::vector<int32_t>& statuses) {
  try {
    const size_t n = candidates.size();
    // Checked before the loop, so a mismatch changes no candidate. texts is not checked because it
    // is appended to.
    if (charBoxes.size() < n || textRoadFlags.size() < n || textBoxes.size() < n ||
        statuses.size() < n) {
      throw std::invalid_argument("The glyph text road needs an entry per candidate.");
    }
    for (size_t i = 0; i < n; ++i) {
      std::string text;
      int32_t darkFlag = 1;
      if (statuses[i] == kPlateAccepted) {
        textBoxes[i] =
            recognizeCandidatesLegacy(candidates, i, image, classify, text, charBoxes[i], darkFlag);
      } else {
        // A plate that was not accepted keeps its detector box, an empty text and a true flag, so
        // the outputs stay aligned by candidate.
        textBoxes[i] = candidateRect(candidates[i]);
      }
      textRoadFlags[i] = darkFlag != 0;
      texts.push_back(std::move(text));
    }
    return 0;
  } catch (const std::bad_alloc&) {
    return -1;
  } catch (const cv::Exception& e) {
    // OpenCV reports its own failed allocations as cv::Exception, so they are sorted out here to
    // give the same -1 as bad_alloc. Results of earlier candidates remain in the outputs.
    return isOutOfMemory(e) ? -1 : -5;
  } catch (...) {
    return -5;
  }
}
