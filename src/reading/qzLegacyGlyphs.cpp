/*
 * Turns bilevel plate images into one list of character boxes with a score. classifyGlyphs drives
 * the work: components that pass isGlyphComponent are drawn alone into a shared mask and
 * classified, and placeGlyph settles overlaps between hits, also those from different images, into
 * a kept and an aside list. Once the last image is done, dominantHeightGlyphs filters the kept
 * list by height, and set-aside boxes may then fill the gaps.
 */
#include "reading/qzLegacyGlyphs.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

namespace {

int64_t boxArea(const QzCharBox& g) { return static_cast<int64_t>(g.width) * g.height; }

// Boxes that only touch give 0. Both extents are tested because two negative ones would multiply
// to a positive area.
int64_t intersectionArea(const QzCharBox& a, const QzCharBox& b) {
  const int64_t w = std::min<int64_t>(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const int64_t h = std::min<int64_t>(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// Adds a new glyph to the kept list, or sets one of the two aside (see classifyGlyphs).
void placeGlyph(const QzCharBox& glyph, std::vector<QzCharBox>& kept,
                std::vector<QzCharBox>& aside) {
  for (QzCharBox& g : kept) {
    if (intersectionArea(g, glyph) > std::min(boxArea(g), boxArea(glyph)) / 4) {
      if (g.confidence < glyph.confidence) {
        // g refers to the list's own element, so the old glyph is saved before it is overwritten.
        aside.push_back(g);
        g = glyph;
      } else {
        aside.push_back(glyph);
      }
      return;
    }
  }
  kept.push_back(glyph);
}

}  // namespace

bool isGlyphComponent(const cv::Rect& box, int32_t area, int32_t rows, int32_t cols) {
  const int32_t w = box.width;
  const int32_t h = box.height;
  const float ratio = static_cast<float>(h) / static_cast<float>(std::max(w, 1));
  // With 96 rows and 100 columns a component needs an area of at least 93 (0.01 x 96 x 96 = 92.16)
  // and a width of 5 to 33.
  const bool shape =
      w <= cols / 3 && ratio >= 0.5f && ratio <= 8.0f &&
      static_cast<float>(area) >= 0.01f * static_cast<float>(rows) * static_cast<float>(rows) &&
      h > 9 && w > 4;
  // A component touching a side is cut off by the region's edge.
  return shape && box.x != 0 && box.x + w != cols;
}

QzGlyphClassifierFn readerGlyphClassifier(const QzPlateReader& reader) {
  // The lambda holds its own shared pointer, so the OCR stays alive even if the reader goes first.
  std::shared_ptr<QzNewOCR> ocr = reader.ocrs.empty() ? nullptr : reader.ocrs.front();
  return [ocr](const cv::Mat& glyph, int32_t& label, int32_t& confidence) {
    if (!ocr) throw std::runtime_error("The glyph text road has no OCR.");
    ocr->classifyGlyph(glyph, label, confidence);
  };
}

bool classifyGlyphs(const std::vector<cv::Mat>& bilevels, std::vector<QzCharBox>& glyphs,
                    int64_t& score, const QzGlyphClassifierFn& classify) {
  glyphs.clear();
  score = 0;
  if (bilevels.empty()) return false;
  const int32_t rows = bilevels.front().rows;
  const int32_t cols = bilevels.front().cols;
  cv::Mat mask(rows, cols, CV_8U, cv::Scalar(0));
  std::vector<QzCharBox> found;
  std::vector<QzCharBox> aside;
  cv::Mat labels, stats, centroids;
  for (const cv::Mat& bilevel : bilevels) {
    CV_Assert(bilevel.rows == rows && bilevel.cols == cols && bilevel.type() == CV_8UC1);
    const int count =
        cv::connectedComponentsWithStats(bilevel, labels, stats, centroids, 8, CV_32S);
    for (int l = 0; l < count; ++l) {
      const int32_t* s = stats.ptr<int32_t>(l);
      const cv::Rect box(s[cv::CC_STAT_LEFT], s[cv::CC_STAT_TOP], s[cv::CC_STAT_WIDTH],
                         s[cv::CC_STAT_HEIGHT]);
      const int32_t area = s[cv::CC_STAT_AREA];
      if (!isGlyphComponent(box, area, rows, cols)) continue;

      // A view into the mask, not a copy: its pixels are cleared right after the call, so a
      // classifier must not keep the Mat for later.
      cv::Mat glyph = mask(box);
      const cv::Mat boxLabels = labels(box);
      for (int y = 0; y < box.height; ++y) {
        const int32_t* in = boxLabels.ptr<int32_t>(y);
        uint8_t* out = glyph.ptr<uint8_t>(y);
        for (int x = 0; x < box.width; ++x) out[x] = in[x] == l ? 255 : 0;
      }
      int32_t label = 0;
      int32_t confidence = 0;
      classify(glyph, label, confidence);
      glyph.setTo(0);  // the mask is all background again for the next component
      // The range test also guards the index into kGlyphCharacters below.
      if (confidence < kGlyphMinConfidence || label < 1 || label >= kGlyphCharacterCount) continue;

      QzCharBox g;
      g.x = box.x;
      g.y = box.y;
      g.width = box.width;
      g.height = box.height;
      g.area = area;
      g.confidence = confidence;
      g.utf8[0] = kGlyphCharacters[label];
      placeGlyph(g, found, aside);
    }
  }

  float height = 0.0f;
  // No set-aside glyph is lost here: one is set aside only against a kept one, so an empty kept
  // list means an empty aside list.
  if (dominantHeightGlyphs(found, glyphs, height)) return false;
  for (const QzCharBox& e : aside) {
    if (!(std::fabs(height - static_cast<float>(e.height)) <= 0.14f * height)) continue;
    // glyphs grows in this loop, so a box added back also blocks later ones. A box that lost an
    // overlap returns only when its winner has left the list, because the quarter that set it
    // aside exceeds this sixteenth.
    const bool overlaps = std::any_of(glyphs.begin(), glyphs.end(), [&](const QzCharBox& k) {
      return intersectionArea(k, e) > std::min(boxArea(k), boxArea(e)) / 16;
    });
    if (!overlaps) glyphs.push_back(e);
  }
  for (const QzCharBox& g : glyphs) score += static_cast<int64_t>(g.height) * g.confidence;
  return true;
}

bool dominantHeightGlyphs(const std::vector<QzCharBox>& glyphs, std::vector<QzCharBox>& kept,
                          float& height) {
  kept.clear();
  height = 0.0f;
  if (glyphs.empty()) return true;
  std::vector<int> counts(glyphs.size(), 0);
  int best = 0;
  for (size_t j = 0; j < glyphs.size(); ++j) {
    const float hj = static_cast<float>(glyphs[j].height);
    for (const QzCharBox& k : glyphs) {
      // The tolerance follows h_j, so counting is one-sided: 46 counts 40 (6 < 6.44), but 40 does
      // not count 46 (6 > 5.6).
      if (std::fabs(hj - static_cast<float>(k.height)) < 0.14f * hj) ++counts[j];
    }
    best = std::max(best, counts[j]);
  }
  float sum = 0.0f;
  int reaching = 0;
  for (size_t j = 0; j < glyphs.size(); ++j) {
    // At least one count equals best, so the divisor of the mean is never 0.
    if (counts[j] != best) continue;
    sum += static_cast<float>(glyphs[j].height);
    ++reaching;
  }
  height = sum / static_cast<float>(reaching);
  for (const QzCharBox& k : glyphs) {
    if (std::fabs(height - static_cast<float>(k.height)) < 0.14f * height) kept.push_back(k);
  }
  return false;
}
