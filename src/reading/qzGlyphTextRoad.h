// The glyph text road (profile 0): reads a plate text from the grey values of a candidate's
// region with the glyph classifier, without OCR networks.
//
// Per candidate the region around its box is cut out (20 % of the width added left and right,
// 10 % of the height above and below, clamped to the image), brought to 96 rows, binarised seven
// ways per polarity (reading/qzLegacyBinarize.h), and the glyphs of each polarity collected
// (reading/qzLegacyGlyphs.h). The polarity with the larger score wins, the unchanged image on a
// tie; its glyphs, read left to right, form the text, which stays only when they lie on one line.
//
// Example: a candidate (100, 200, 400, 100) in a 1280 x 720 image reads the region
// (20, 190, 560, 120); s = 120 / 96 = 1.25, the plate image is 96 x 448. Glyphs at x = 40, 80,
// ..., each 48 high at y = 24, give the text and the text box (x * 1.25 + 20, 24 * 1.25 + 190,
// ...) in image pixels.
#ifndef QZ_READING_QZGLYPHTEXTROAD_H_
#define QZ_READING_QZGLYPHTEXTROAD_H_

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "detection/qzILPD.h"
#include "reading/qzLegacyGlyphs.h"

// Height of the normalised plate image, and the accepted range of its width: a narrower region
// (less than half as wide as high) or a wider one (16 plate heights, no plate shape) has no text.
inline constexpr int32_t kLegacyPlateHeight = 96;
inline constexpr int32_t kLegacyMinPlateWidth = 48;
inline constexpr int32_t kLegacyMaxPlateWidth = 16 * kLegacyPlateHeight;
// Bytes of text a candidate can hold (the rest of a 1024-byte buffer is its NUL).
inline constexpr size_t kLegacyTextBytes = 1023;

// Brings a region (8-bit, r x c, r >= 1) to the plate image: with s = r x 0.010416667f and
// W' = trunc(c / s) in floats, `plate` becomes the region resized to 96 x W' (area averaging)
// and `scale` s. Returns false (plate untouched) when W' is below 48 or above 1,536. Throws
// std::invalid_argument for a region without rows.
bool normalisePlateRegion(const cv::Mat& region, cv::Mat& plate, float& scale);

// Reads one region (8-bit, r x c) of the reading image. With s = r x 0.010416667f (floats) and
// W' = trunc(c / s): W' below 48 or above 1,536 gives no text and nothing else. Otherwise the
// region, resized to 96 x W' (area averaging), is read in both polarities; `darkFlag` is 1 when
// the unchanged image won (also on a tie and when there is no text), 0 when the inverted one did.
// The winning glyphs, sorted by x, lose a first (last) glyph that stands off its neighbour by
// more than 1.05 H horizontally or 0.2 H vertically (H their summed heights); the rest are
// appended to `charBoxes` and their characters to `text` (up to kLegacyTextBytes). With at
// least two glyphs, the text is emptied when the neighbours rise exactly once, fall exactly once,
// rise and fall more than once together, or leave more than one gap above 1.05 H; otherwise
// `box` is the union of the glyph boxes times s (region pixels, truncated). A text of one glyph
// (the other removed) keeps that glyph's box. `box` stays zero when there is no text. Throws
// std::invalid_argument for a region without rows; the classifier's and OpenCV's exceptions pass.
// Example: 96 x 47 gives W' = 47, no text; 96 x 48 is read; 100 x 50 gives 47.999996 -> 47.
void segmentPlateLegacy(const QzGlyphClassifierFn& classify, const cv::Mat& region,
                        std::string& text, cv::Rect& box, std::vector<QzCharBox>& charBoxes,
                        int32_t& darkFlag);

// Steps after the polarity choice of segmentPlateLegacy: sorts the glyphs by x (stable), drops
// a first and a last glyph that stand off, appends the rest to `charBoxes` and, when they lie on
// one line, their characters to `text` and their union times `scale` to `box` (zero otherwise).
// Example: glyphs 40 high at x = 10, 60, 110 and y = 20, 20, 30 (dy = 10 = 0.125 H) read as one
// line; with the third at y = 40 (dy = 20 = 0.25 H, one rise) the text is empty.
void layGlyphText(std::vector<QzCharBox> glyphs, float scale, std::string& text, cv::Rect& box,
                  std::vector<QzCharBox>& charBoxes);

// The rectangle read for candidate box (x, y, w, h) in an image of C x R: left = trunc(x - 0.2w),
// top = trunc(y - 0.1h), right = trunc(1.4w + left), bottom = trunc(1.2h + top) in floats; left
// and top clamped at 0, right and bottom at C and R. The width or height may come out 0 or
// negative for a box outside the image.
cv::Rect legacyReadRegion(const QzLPCandidate& candidate, int32_t cols, int32_t rows);

// Reads candidate i: replaces its box by legacyReadRegion, reads that part of `image` with
// segmentPlateLegacy, and returns the text box shifted by the region's corner (the corner and a
// zero size when there is no text). A region of negative size throws std::invalid_argument.
cv::Rect recognizeCandidatesLegacy(QzLPCandidateVec& candidates, size_t i, const cv::Mat& image,
                                   const QzGlyphClassifierFn& classify, std::string& text,
                                   std::vector<QzCharBox>& charBoxes, int32_t& darkFlag);

// Reads every candidate in order. A candidate of status 5 is read (recognizeCandidatesLegacy);
// any other keeps its box as its text box and gets no text. Per candidate: its text is appended
// to `texts`, its text box and text-road flag (1 unchanged image, 0 inverted) are set, its glyphs
// appended to its character boxes. The per-candidate lists must hold an entry per candidate.
// Returns 0; -1 when memory ran out (std::bad_alloc, cv::Exception with StsNoMem); -5 on any
// other exception (an empty region, a reader without glyph weights, lists too short). What was
// appended before a failure stays.
int32_t readTextLegacyCandidates(const QzGlyphClassifierFn& classify, QzLPCandidateVec& candidates,
                                 std::vector<std::string>& texts, const cv::Mat& image,
                                 std::vector<std::vector<QzCharBox>>& charBoxes,
                                 std::vector<bool>& textRoadFlags, std::vector<cv::Rect>& textBoxes,
                                 const std::vector<int32_t>& statuses);

#endif  // QZ_READING_QZGLYPHTEXTROAD_H_
