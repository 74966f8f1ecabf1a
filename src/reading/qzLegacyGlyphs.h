// Glyph collection of the glyph text road: the glyph-shaped connected components of a set of
// bilevel plate images, classified one by one, and the glyphs of the dominant height.
#ifndef QZ_READING_QZLEGACYGLYPHS_H_
#define QZ_READING_QZLEGACYGLYPHS_H_

#include <cstdint>
#include <functional>
#include <opencv2/core.hpp>
#include <vector>

#include "reading/qzPlateReader.h"
#include "reading/qzPlateReading.h"

// Character of each glyph class: class 0 the reject class "!", 1..10 the digits, 11..36 the
// capitals. The same for every country.
inline constexpr char kGlyphCharacters[] = "!0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr int32_t kGlyphCharacterCount = static_cast<int32_t>(sizeof kGlyphCharacters) - 1;

// Smallest classifier confidence of a kept glyph.
inline constexpr int32_t kGlyphMinConfidence = 200;

// Classifies one glyph image (the bounding-box crop of a 0/255 component mask): label 0..36
// (0 reject) and confidence 0..1000. The road uses the reader's first OCR; tests script it.
using QzGlyphClassifierFn =
    std::function<void(const cv::Mat& glyph, int32_t& label, int32_t& confidence)>;

// Whether a connected component with box (x, y, w, h) and area a of an R x C bilevel image may
// be a glyph: w <= C / 3, 0.5 <= h / max(w, 1) <= 8, a >= 0.01 R^2, h > 9, w > 4, and it
// touches neither side (x != 0, x + w != C). The glyph trainer picks its samples with it too.
bool isGlyphComponent(const cv::Rect& box, int32_t area, int32_t rows, int32_t cols);

// The classifier of the reader's first OCR. Calling it throws std::runtime_error when the reader
// has no OCR or the OCR holds no glyph weights; the glyph network is never run empty.
QzGlyphClassifierFn readerGlyphClassifier(const QzPlateReader& reader);

// Collects the glyphs of `bilevels` (8-bit, all of one size R x C) into `glyphs` and returns true
// when there is one; score = sum of height x confidence over them (0 with none).
// Per image in order, per 8-connected component (the background label included) with box
// (x, y, w, h) and area a:
//  - shape: w <= C / 3, 0.5 <= h / max(w, 1) <= 8, a >= 0.01 R^2, h > 9, w > 4;
//  - it touches neither side (x != 0, x + w != C);
//  - the classifier, given the component alone in its box, says a class 1..36 with confidence
//    >= 200 (a class beyond the character table is a reject);
//  - the first kept glyph whose box overlaps the new one by more than a quarter of the smaller
//    box keeps its place when its confidence is not lower, else the new one takes it; the loser
//    is set aside. Without such an overlap the glyph is appended.
// Then the glyphs of the dominant height H stay (dominantHeightGlyphs), and each set-aside glyph
// whose height is within 0.14 H of H is added back when it overlaps no kept glyph by more than a
// sixteenth of the smaller box.
bool classifyGlyphs(const std::vector<cv::Mat>& bilevels, std::vector<QzCharBox>& glyphs,
                    int64_t& score, const QzGlyphClassifierFn& classify);

// The glyphs of the dominant height. Each glyph j counts the glyphs k (itself included) with
// |h_j - h_k| < 0.14 h_j; H is the mean height of the glyphs with the largest count; `kept`
// receives, in order, the glyphs k with |H - h_k| < 0.14 H. Returns true (kept empty, height 0)
// when `glyphs` is empty, else false.
// Example: heights 40, 41, 42, 20 count 3, 3, 3, 1; H = 41; the 20-pixel glyph goes.
bool dominantHeightGlyphs(const std::vector<QzCharBox>& glyphs, std::vector<QzCharBox>& kept,
                          float& height);

#endif  // QZ_READING_QZLEGACYGLYPHS_H_
