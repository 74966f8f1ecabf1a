// The statuses of a frame's candidates after the text road: rejected texts, overlaps between
// candidates, two-line plates, and the Hong Kong and Macau name characters; and the small
// conversions the output shares.
#ifndef QZ_READING_QZPLATESTATUS_H_
#define QZ_READING_QZPLATESTATUS_H_

#include <cstdint>
#include <vector>

#include "detection/qzILPD.h"
#include "reading/qzPlateReading.h"
#include "reading/qzReadingState.h"

// A float as an int32, truncated toward zero (round false) or to the nearest integer with
// halves to even (round true). Values from networks may be anything: NaN gives 0 and values
// beyond the int32 range stop at its ends.
int32_t saturatingInt(float value, bool round);

// The score of a status: 0 -> 0, 1 -> 45, 2 -> 46, 3 -> 43, 4 -> 49, 5 -> 50, others 40.
// Only 50 is emitted.
int32_t plateStatusScore(int32_t status);

// trunc(max(x, 0) * 1.4285715) in single precision (x / 0.7); NaN gives 0, huge values stop at
// the int32 maximum.
int32_t featureConfidence(float x);

// The plate confidence. Profile other than 0: featureConfidence(x). Profile 0: over the glyphs
// of confidence above 200, (sum of (min(confidence, 999) + 1)) * 30 / (their count * 1000) in
// integer division (0 without such glyphs). Five glyphs of 900 give 5 * 901 * 30 / 5000 = 27.
int32_t plateConfidence(const std::vector<QzCharBox>& chars, int32_t profile, float x);

// True unless the candidate lies at least 5 pixels inside every edge of the image:
// x >= 5, y >= 5, x + width + 5 < imageWidth and y + height + 5 < imageHeight.
bool touchesFrameBorder(const QzLPCandidate& candidate, int32_t imageWidth, int32_t imageHeight);

// The Gulf countries 20, 28, 32, 35, 36 and 52.
bool isGulfCountry(int32_t country);

// The area of a rectangle in 64 bits; 0 for one without pixels (width or height 0 or below).
int64_t rectArea(const cv::Rect& r);

// The low 16 bits of a value, as the readings and detector boxes carry coordinates.
int16_t low16(int64_t v);

// A glyph box in units of 1/96 of the candidate's height, relative to its corner, in pixels:
// with s = height * (1/96), x = x * s + cx, y = cy + y * s, width = width * s * 1.1,
// height = height * s * 1.05, in single precision.
cv::Rect2f glyphBoxInPixels(const QzCharBox& box, const QzLPCandidate& candidate);

// Every glyph box made pixels in place (glyphBoxInPixels), rounded half to even.
void convertCharBoxes(std::vector<QzCharBox>& chars, const QzLPCandidate& candidate);

// Step 1: the statuses of the candidates that have a text, in candidate order.
//  - near lists (only with as many country labels as texts): the other candidates whose text box
//    is near (boxesNear) and whose country label differs;
//  - outside the Gulf countries: a text of only '1' and 'I' (or empty) -> 1; fewer than 2 or more
//    than maxChars code points -> 2; such a candidate skips the two checks below;
//  - overlap (not for India with profile 6): with the first earlier accepted candidate whose
//    text box overlaps by more than f of the smaller text box (f 0.8 in the China-region mode
//    between two different country labels, else 0.5): when both candidate boxes cover 99 % of the
//    union of the text boxes (or, in the China-region mode, the candidate has near neighbours)
//    the one with the larger candidate box loses (the earlier on a tie), otherwise the one with
//    the smaller text box (the earlier on a tie); the loser gets 3;
//  - two-line join (not for India with profile 6, not in the China-region mode, texts under 8
//    code points): an accepted candidate centred under an earlier accepted one (|dx| < 0.3 mean
//    width, 0.7 < dy / mean height < 1.6, width ratio above 0.2, height ratio above 0.4, same
//    text-road flag) is appended to it: texts, glyphs (converted to pixels), candidate and text
//    boxes joined; the lower line gets 0. Example: text boxes (100, 100, 120, 30) "AB" and
//    (100, 135, 120, 30) "1234" (dy 35 between 21 and 48) give "AB1234" on the upper one.
void resolvePlateStatuses(QzReadingState& state, const QzReadingRules& rules);

// Step 2, in the China-region mode with as many country labels as texts: a "CHN" text whose near
// list holds exactly one candidate, labelled "HKG" or "MAC", has its last character replaced by
// U+6E2F or U+6FB3. Throws std::out_of_range for a text that is not UTF-8.
void nameHongKongAndMacau(QzReadingState& state, const QzReadingRules& rules);

#endif  // QZ_READING_QZPLATESTATUS_H_
