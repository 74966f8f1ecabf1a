/*
 * Settles the candidates of one frame by editing the shared reading state in place. One pass in
 * candidate order rejects unusable texts, then lets each candidate compete with an earlier
 * accepted one or join it as a lower line, so the outcome depends on the order and later
 * candidates meet boxes already enlarged by joins. The pass also builds the near lists, which the
 * overlap step consults and prunes, and from which nameHongKongAndMacau picks its texts; that
 * function must therefore run second. The remaining helpers are conversions that keep no state.
 */
#include "reading/qzPlateStatus.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "common/qzUtilities.h"
#include "countries/qzCountryRegistry.h"

namespace {

// The parallel lists of the state may be shorter than the candidate list, so an index past the end
// gives null instead of an invalid read.
template <typename T>
const T* entry(const std::vector<T>& list, size_t i) {
  return i < list.size() ? &list[i] : nullptr;
}

// An empty text passes as well, since all_of holds for an empty range; it is therefore rejected
// here and not by the length check.
bool onlyOnes(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == '1' || c == 'I'; });
}

// The middle of the covered pixel indices: position 100 and size 120 span 100 to 219 and give
// 159.5.
float centre(int32_t position, int32_t size) {
  return static_cast<float>(size - 1) * 0.5f + static_cast<float>(position);
}

// a lies under b as the lower line of a two-line plate.
bool isLowerLine(const cv::Rect& a, const cv::Rect& b) {
  const float dx = centre(a.x, a.width) - centre(b.x, b.width);
  const float dy = centre(a.y, a.height) - centre(b.y, b.height);
  const float meanWidth = static_cast<float>(a.width + b.width) * 0.5f;
  const float meanHeight = static_cast<float>(a.height + b.height) * 0.5f;
  const int32_t maxWidth = std::max(a.width, b.width);
  const int32_t maxHeight = std::max(a.height, b.height);
  // Keeps the two ratio divisions below from dividing by zero.
  if (maxWidth <= 0 || maxHeight <= 0) return false;
  const bool centred = std::fabs(static_cast<double>(dx)) < 0.3 * meanWidth;
  // dy is signed, so a box above b fails here; only the later candidate of a pair can become the
  // lower line.
  const bool oneLineDown = 0.7 * meanHeight < dy && dy < 1.6 * meanHeight;
  const double widthRatio = static_cast<double>(std::min(a.width, b.width)) / maxWidth;
  const double heightRatio = static_cast<double>(std::min(a.height, b.height)) / maxHeight;
  return centred && oneLineDown && widthRatio > 0.2 && heightRatio > 0.4;
}

// The earlier accepted candidate that a's text box overlaps first, resolved (see
// resolvePlateStatuses).
void resolveOverlap(QzReadingState& s, size_t a, bool chinaMode) {
  const cv::Rect boxA = s.textBoxes.size() > a ? s.textBoxes[a] : cv::Rect();
  for (size_t j = 0; j < a; ++j) {
    if (s.statuses[j] != kPlateAccepted) continue;
    const cv::Rect boxJ = j < s.textBoxes.size() ? s.textBoxes[j] : cv::Rect();
    const std::string* labelA = entry(s.countryLabels, a);
    const std::string* labelJ = entry(s.countryLabels, j);
    const float f =
        chinaMode && labelA != nullptr && labelJ != nullptr && *labelA != *labelJ ? 0.8f : 0.5f;
    const float overlap = static_cast<float>(rectArea(boxJ & boxA));
    // The comparison is strict, so a missing or empty text box (0 > 0) never counts as an overlap.
    // Two 100 x 40 boxes shifted by 30 columns share 2800 pixels: enough for f = 0.5 (2000), too
    // little for f = 0.8 (3200).
    if (!(overlap > f * static_cast<float>(std::min(rectArea(boxA), rectArea(boxJ))))) continue;

    const cv::Rect joined = boxJ | boxA;
    const float t = static_cast<float>(rectArea(joined)) * 0.99f;
    const cv::Rect candA = candidateRect(s.candidates[a]);
    const cv::Rect candJ = candidateRect(s.candidates[j]);
    const auto nearA = s.nearLists.find(static_cast<int32_t>(a));
    const bool aHasNear = nearA != s.nearLists.end() && !nearA->second.empty();
    const bool covering = (static_cast<float>(rectArea(joined & candA)) > t &&
                           static_cast<float>(rectArea(joined & candJ)) > t) ||
                          (chinaMode && aHasNear);
    if (covering) {
      const size_t loser = rectArea(candA) > rectArea(candJ) ? a : j;
      s.statuses[loser] = kPlateOverlap;
      // The loser leaves the near lists because the renaming step requires exactly one neighbour,
      // and a rejected detection would distort that count. Erasing may invalidate nearA, which
      // must not be used from here on.
      if (aHasNear && s.texts.size() == s.countryLabels.size()) {
        const int32_t h = static_cast<int32_t>(loser);
        s.nearLists.erase(h);
        for (auto& near : s.nearLists) {
          near.second.erase(std::remove(near.second.begin(), near.second.end(), h),
                            near.second.end());
        }
      }
    } else {
      s.statuses[rectArea(boxA) < rectArea(boxJ) ? a : j] = kPlateOverlap;
    }
    return;
  }
}

// Joins a to the first earlier accepted candidate it lies under.
void joinLowerLine(QzReadingState& s, size_t a) {
  if (a >= s.textBoxes.size()) return;
  const cv::Rect boxA = s.textBoxes[a];
  const auto flag = [&](size_t k) { return k < s.textRoadFlags.size() && s.textRoadFlags[k]; };
  for (size_t j = 0; j < a; ++j) {
    if (s.statuses[j] != kPlateAccepted || j >= s.textBoxes.size()) continue;
    const cv::Rect boxJ = s.textBoxes[j];
    // A missing text-road flag counts as false, so two candidates without flags can still join.
    if (!isLowerLine(boxA, boxJ) || flag(a) != flag(j)) continue;

    if (j < s.charBoxes.size()) {
      std::vector<QzCharBox>& upper = s.charBoxes[j];
      // The glyphs of the upper line are converted once only: a second join onto the same line
      // would otherwise scale pixel values again. This must happen before the candidate rectangle
      // grows below, since the conversion uses its original corner and height.
      const bool done = j < s.converted.size() && s.converted[j];
      if (!done) convertCharBoxes(upper, s.candidates[j]);
      if (j < s.converted.size()) s.converted[j] = true;
      if (a < s.charBoxes.size()) {
        // A copy is converted, so the lower candidate keeps its own glyphs in their relative
        // units.
        std::vector<QzCharBox> lower = s.charBoxes[a];
        convertCharBoxes(lower, s.candidates[a]);
        upper.insert(upper.end(), lower.begin(), lower.end());
      }
    }
    s.texts[j] += s.texts[a];
    setCandidateRect(candidateRect(s.candidates[j]) | candidateRect(s.candidates[a]),
                     s.candidates[j]);
    // The grown box is what later candidates are compared with: (100, 100, 120, 30) and (100, 135,
    // 120, 30) become (100, 100, 120, 65).
    s.textBoxes[j] = boxJ | boxA;
    s.statuses[a] = kPlateJoined;
    return;
  }
}

}  // namespace

int32_t saturatingInt(float value, bool round) {
  // NaN fails both range comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  const float v = round ? std::nearbyint(value) : std::trunc(value);
  // The int32 maximum has no exact float, so the limit is 2^31 itself, compared with >=.
  if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (v < -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

int32_t plateStatusScore(int32_t status) {
  switch (status) {
    case kPlateJoined:
      return 0;
    case kPlateOnlyOnes:
      return 45;
    case kPlateLength:
      return 46;
    case kPlateOverlap:
      return 43;
    case kPlateDuplicate:
      return 49;
    case kPlateAccepted:
      return 50;
    default:
      return 40;
  }
}

// The argument order matters little for the result: std::max hands a NaN x through, and
// saturatingInt turns it into 0. An x of 70 gives 100.
int32_t featureConfidence(float x) { return saturatingInt(std::max(x, 0.0f) * 1.4285715f, false); }

int32_t plateConfidence(const std::vector<QzCharBox>& chars, int32_t profile, float x) {
  if (profile != 0) return featureConfidence(x);
  int64_t sum = 0;
  int64_t count = 0;
  for (const QzCharBox& c : chars) {
    if (c.confidence <= 200) continue;
    ++count;
    // Each glyph adds at most 1000, so the result cannot exceed 30; a single glyph of 201 gives
    // 202 * 30 / 1000 = 6.
    sum += std::min(c.confidence, 999) + 1;
  }
  return static_cast<int32_t>(sum * 30 / (std::max<int64_t>(count, 1) * 1000));
}

bool touchesFrameBorder(const QzLPCandidate& c, int32_t imageWidth, int32_t imageHeight) {
  // The sums are made in 64 bits so that extreme coordinates cannot overflow. In an image 640
  // wide, x + width may be at most 634.
  const bool inside = c.x >= 5 && c.y >= 5 && int64_t{c.x} + c.w + 5 < imageWidth &&
                      int64_t{c.y} + c.h + 5 < imageHeight;
  return !inside;
}

bool isGulfCountry(int32_t country) {
  return country == 20 || country == 28 || country == 32 || country == 35 || country == 36 ||
         country == 52;
}

int64_t rectArea(const cv::Rect& r) {
  if (r.width <= 0 || r.height <= 0) return 0;
  return static_cast<int64_t>(r.width) * r.height;
}

// Values outside the int16 range wrap and are not clamped: 70000 becomes 4464.
int16_t low16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

cv::Rect2f glyphBoxInPixels(const QzCharBox& box, const QzLPCandidate& candidate) {
  // The height sets the scale of both axes. For a candidate 48 high at x = 100, s is 0.5 and a
  // glyph at x = 20 lands at 110. The factors 1.1 and 1.05 extend the box to the right and
  // downwards only.
  const float s = static_cast<float>(candidate.h) * (1.0f / 96.0f);
  return cv::Rect2f(static_cast<float>(box.x) * s + static_cast<float>(candidate.x),
                    static_cast<float>(candidate.y) + static_cast<float>(box.y) * s,
                    static_cast<float>(box.width) * s * 1.1f,
                    static_cast<float>(box.height) * s * 1.05f);
}

// The results overwrite the relative units, so a list must pass through here only once.
void convertCharBoxes(std::vector<QzCharBox>& chars, const QzLPCandidate& candidate) {
  for (QzCharBox& c : chars) {
    const cv::Rect2f pixels = glyphBoxInPixels(c, candidate);
    c.x = saturatingInt(pixels.x, true);
    c.y = saturatingInt(pixels.y, true);
    c.width = saturatingInt(pixels.width, true);
    c.height = saturatingInt(pixels.height, true);
  }
}

void resolvePlateStatuses(QzReadingState& s, const QzReadingRules& rules) {
  // No step of this pass sets kPlateAccepted; candidates must arrive with that status to be
  // compared with later ones or joined.
  const size_t n = std::min({s.texts.size(), s.candidates.size(), s.statuses.size()});
  const bool labelled = s.countryLabels.size() == s.texts.size();
  const bool chinaMode = isChinaRegionMultiMode(rules.subMode, rules.country);
  for (size_t a = 0; a < n; ++a) {
    const cv::Rect boxA = a < s.textBoxes.size() ? s.textBoxes[a] : cv::Rect();
    if (labelled) {
      // Neighbours are appended, later candidates included, so the lists must start empty: a
      // repeated entry would break the test for exactly one neighbour.
      std::vector<int32_t>& near = s.nearLists[static_cast<int32_t>(a)];
      for (size_t j = 0; j < n; ++j) {
        if (j == a || j >= s.textBoxes.size()) continue;
        if (boxesNear(boxA, s.textBoxes[j]) && s.countryLabels[j] != s.countryLabels[a]) {
          near.push_back(static_cast<int32_t>(j));
        }
      }
    }

    const int32_t cp = utf8Length(s.texts[a]);
    if (!isGulfCountry(rules.country)) {
      if (onlyOnes(s.texts[a])) {
        s.statuses[a] = kPlateOnlyOnes;
        continue;
      }
      if (cp < 2 || static_cast<uint64_t>(cp) > rules.maxChars) {
        s.statuses[a] = kPlateLength;
        continue;
      }
    }
    if (rules.indiaProfile6) continue;
    // Overlap comes before the join, so a candidate that has just lost is no longer accepted and
    // cannot add its text to another plate.
    resolveOverlap(s, a, chinaMode);
    if (cp < 8 && s.statuses[a] == kPlateAccepted && !chinaMode) joinLowerLine(s, a);
  }
}

void nameHongKongAndMacau(QzReadingState& s, const QzReadingRules& rules) {
  if (!isChinaRegionMultiMode(rules.subMode, rules.country)) return;
  if (s.countryLabels.size() != s.texts.size()) return;
  for (const auto& [k, near] : s.nearLists) {
    const size_t i = static_cast<size_t>(k);
    if (i >= s.texts.size() || s.countryLabels[i] != "CHN" || s.texts[i].empty()) continue;
    if (near.size() != 1 || static_cast<size_t>(near[0]) >= s.countryLabels.size()) continue;
    const std::string& neighbour = s.countryLabels[static_cast<size_t>(near[0])];
    char32_t name = 0;
    if (neighbour == "HKG") name = U'\u6E2F';
    if (neighbour == "MAC") name = U'\u6FB3';
    if (name == 0) continue;
    // The text is decoded first because its last character may take several bytes; replacing a
    // whole code point keeps the UTF-8 valid and the character count unchanged.
    std::u32string codePoints = utf8ToUtf32(s.texts[i]);
    if (codePoints.empty()) continue;
    codePoints.back() = name;
    s.texts[i] = utf32ToUtf8(codePoints);
  }
}
