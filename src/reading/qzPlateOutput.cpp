/*
 * Applies the last country-specific corrections to the reading state and copies the accepted
 * candidates into the caller's array. emitReadings walks the parallel lists of the state by one
 * shared index; the text and label helpers edit the entries in place, so the later length,
 * duplicate and copy steps see the corrected values. Changed statuses and scores are written back
 * to the state as well. Skipped candidates leave no gap, because the output index advances only
 * after a reading is complete.
 */
#include "reading/qzPlateOutput.h"

#include <algorithm>
#include <cstring>

#include "common/qzUtilities.h"
#include "countries/qzCountryRegistry.h"
#include "reading/qzPlateStatus.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char letterToDigit(char c) {
  if (c == 'B') return '8';
  if (c == 'G') return '6';
  return c;
}

char digitToLetter(char c) {
  if (c == '8') return 'B';
  if (c == '6') return 'G';
  return c;
}

// The ranked list with every score made a feature confidence.
std::vector<QzLabelScore> asConfidences(std::vector<QzLabelScore> list) {
  // The list came in by value, so the state keeps its raw scores.
  for (QzLabelScore& entry : list) entry.score = static_cast<float>(featureConfidence(entry.score));
  return list;
}

// Converted boxes are copied as they stand; the others are first mapped to pixels with the
// candidate's geometry. Boxes beyond kMaxChars are dropped.
void fillChars(const std::vector<QzCharBox>& boxes, bool converted, const QzLPCandidate& c,
               QzPlateReading& reading) {
  const size_t n = std::min(boxes.size(), QzPlateReading::kMaxChars);
  for (size_t k = 0; k < n; ++k) {
    const QzCharBox& box = boxes[k];
    QzReadingChar& out = reading.chars[k];
    // Copies the whole fixed-size array, so the source field must be at least as large as the one
    // in the reading.
    std::memcpy(out.utf8, box.utf8, sizeof(out.utf8));
    out.confidence = box.confidence;
    if (converted) {
      out.x = static_cast<float>(box.x);
      out.y = static_cast<float>(box.y);
      out.width = static_cast<float>(box.width);
      out.height = static_cast<float>(box.height);
    } else {
      const cv::Rect2f pixels = glyphBoxInPixels(box, c);
      out.x = pixels.x;
      out.y = pixels.y;
      out.width = pixels.width;
      out.height = pixels.height;
    }
  }
}

}  // namespace

void germanRegionCode(const std::string& text, std::string& label) {
  // all_of is true for an empty range, so the empty label needs its own test. A label already
  // rewritten to "DE_..." is not all digits, which makes a second call harmless.
  if (label.empty() || !std::all_of(label.begin(), label.end(), isDigit)) return;
  const int64_t characters = utf8Length(text);
  int64_t n = 0;
  for (char c : label) {
    n = n * 10 + (c - '0');
    if (n > characters) break;  // too many already; stops the value from growing without bound
  }
  if (n > characters) {
    label = "NA";
    return;
  }
  if (n == 0) {
    label = "DE_Other";
    return;
  }
  // The byte length of the first n code points.
  size_t end = 0;
  int64_t seen = 0;
  for (; end < text.size(); ++end) {
    // Counting lead bytes keeps a multi-byte character whole. For "MÜL1234" and n 3 the loop stops
    // at the byte of '1', so end is 4. When n equals the character count it runs to the end of the
    // text.
    if (isContinuationByte(text[end])) continue;
    if (seen == n) break;
    ++seen;
  }
  label = "DE_" + text.substr(0, end);
}

void lettersToDigits(std::string& text) {
  if (text.size() != 8) return;
  const bool taxi = text[0] == 'T';
  // A leading 'T' is kept and all later positions become digits where possible: "T8G12345" gives
  // "T8612345".
  for (size_t k = taxi ? 1 : 0; k < 8; ++k) {
    text[k] = (!taxi && k == 2) ? digitToLetter(text[k]) : letterToDigit(text[k]);
  }
}

bool isVietnamPlateText(const std::string& text) {
  // This also rejects the empty text, which keeps the read of text[0] at the end valid.
  if (std::none_of(text.begin(), text.end(), isDigit)) return false;
  bool seenLetter = false;
  size_t trailingDigits = 0;
  for (size_t k = 0; k < text.size(); ++k) {
    if (isDigit(text[k])) {
      ++trailingDigits;
      continue;
    }
    // Allows one group of non-digits after leading digits, but no second group: in "51G1A234" the
    // 'A' follows a digit when 'G' has already been seen, so the text fails. In "51G12345" the
    // count restarts at 'G' and ends at 5.
    if (k > 0 && isDigit(text[k - 1]) && seenLetter) return false;
    seenLetter = true;
    trailingDigits = 0;
  }
  return trailingDigits <= (text[0] == 'T' ? 7u : 6u);
}

uint64_t emitReadings(QzReadingState& s, const QzReadingRules& rules, QzPlateReading* readings,
                      uint64_t maxReadings) {
  uint64_t filled = 0;
  const size_t texts = s.texts.size();
  // Bounded by the shortest of the three lists that are indexed without a further check.
  const size_t n = std::min({texts, s.candidates.size(), s.statuses.size()});
  // A label list is used by the rules below only when it is exactly as long as the texts, which
  // makes index i valid in it.
  const bool allCountries = s.countryLabels.size() == texts;
  const bool allRegions = s.regionLabels.size() == texts;
  const bool allTypes = s.typeLabels.size() == texts;
  const bool qatarMode = isQatarMultiMode(rules.subMode, rules.country);
  for (size_t i = 0; i < n && filled < maxReadings; ++i) {
    std::string& text = s.texts[i];
    QzLPCandidate& candidate = s.candidates[i];
    if (allTypes && s.typeLabels[i] == "NOT_PLATE") continue;
    if (rules.country == 25 && allRegions && s.regionLabels[i] == "NOT_PLATE") {
      s.regionLabels[i] = "NA";
    }
    if (rules.country == 14 && allRegions) {
      germanRegionCode(text, s.regionLabels[i]);
      // The ranked labels get the same rewrite as the main label so that both report the same
      // form.
      if (i < s.regionLists.size()) {
        for (QzLabelScore& entry : s.regionLists[i]) germanRegionCode(text, entry.label);
      }
    }
    // The correction comes before the format test, and both come before the length and duplicate
    // checks, so those judge the corrected text.
    if (rules.country == 16) {
      lettersToDigits(text);
      if (!isVietnamPlateText(text)) continue;
    }
    if (qatarMode && allCountries && allTypes && s.countryLabels[i] == "QAT" &&
        static_cast<float>(candidate.textScore) < rules.qatarTypeThreshold) {
      s.typeLabels[i] = "NA";
    }
    const uint64_t cq = static_cast<uint64_t>(utf8Length(text));
    int32_t& status = s.statuses[i];
    if (status == kPlateJoined) continue;
    if (status == kPlateAccepted) {
      // Every filled text field is NUL-terminated.
      const bool duplicate = std::any_of(readings, readings + filled,
                                         [&](const QzPlateReading& r) { return text == r.text; });
      // Duplicates are looked for among the filled readings only, and this test wins over the
      // length test. The new status stays in the state even though the candidate is then skipped.
      if (duplicate) {
        status = kPlateDuplicate;
      } else if (cq < rules.minChars || cq > rules.maxChars) {
        status = kPlateLength;
      }
    }
    const int32_t score = plateStatusScore(status);
    if (score < 50) continue;
    // The cut must precede the copy below, because the plate confidence is computed from the
    // reduced score.
    if (touchesFrameBorder(candidate, rules.imageWidth, rules.imageHeight)) {
      candidate.textScore = saturatingInt(static_cast<float>(candidate.textScore) * 0.9f, false);
    }

    QzPlateReading& r = readings[filled];
    // Saved around reset() so that the value already in the caller's slot survives.
    const int32_t formatIndex = r.formatIndex;  // the engine's field
    r.reset();
    r.formatIndex = formatIndex;
    copyTextField(r.text, sizeof(r.text), text);
    // Counted from the stored field and not from text, since the copy may have been cut.
    r.length = static_cast<uint64_t>(utf8Length(fieldText(r.text, sizeof(r.text))));
    r.valid = 1;
    // Mode 0 reports a fixed text score of 3. The type score below may reuse this value, so it has
    // to be set first.
    r.textScore = rules.profile != 0 ? candidate.textScore : 3;
    r.countryScore = candidate.countryScore;
    r.regionScore = candidate.regionScore;
    r.typeScore = rules.typeFlag && rules.country == 6 ? r.textScore : candidate.typeScore;
    r.detectorConfidence = candidate.confidence2;
    r.statusScore = score;
    r.candidateClass = candidate.classIndex;
    // A shared empty list lets chars be a reference in both cases, without copying the boxes.
    static const std::vector<QzCharBox> kNoChars;
    const std::vector<QzCharBox>& chars = i < s.charBoxes.size() ? s.charBoxes[i] : kNoChars;
    r.plateConfidence = plateConfidence(chars, rules.profile, static_cast<float>(r.textScore));
    r.countryConfidence = featureConfidence(static_cast<float>(r.countryScore));
    r.regionConfidence = featureConfidence(static_cast<float>(r.regionScore));
    r.typeConfidence = featureConfidence(static_cast<float>(r.typeScore));
    if (rules.reportCountry) {
      if (i < s.countryLabels.size()) {
        copyTextField(r.country, sizeof(r.country), s.countryLabels[i]);
      }
      if (i < s.countryLists.size()) r.countryList = asConfidences(s.countryLists[i]);
    }
    if (rules.reportRegion) {
      if (i < s.regionLabels.size()) copyTextField(r.region, sizeof(r.region), s.regionLabels[i]);
      if (i < s.regionLists.size()) r.regionList = asConfidences(s.regionLists[i]);
    }
    if (rules.reportType) {
      if (i < s.typeLabels.size()) copyTextField(r.type, sizeof(r.type), s.typeLabels[i]);
      if (i < s.typeLists.size()) r.typeList = asConfidences(s.typeLists[i]);
    }
    fillChars(chars, i < s.converted.size() && s.converted[i], candidate, r);
    r.x = low16(candidate.x);
    r.y = low16(candidate.y);
    r.width = low16(candidate.w);
    r.height = low16(candidate.h);
    ++filled;
  }
  return filled;
}
