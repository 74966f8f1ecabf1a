/*
 * Reads the text of a frame's plate candidates, either with one OCR or with the OCRs of several
 * country groups in turn. readNetTextRoad picks the way: without groups the OCR at slot 0 reads
 * everything, otherwise readMultiCountry lets each group read copies, keeps readings whose format
 * fits, retries leftovers with the code country's OCR and merges the backup readings last. Each
 * reading goes through recognizeTextCnn, which empties rejected texts and stores a whole-number
 * score in the candidate. Candidates, texts and labels are parallel lists matched by index.
 */
#include "reading/qzNetTextRoad.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "common/qzNumeric.h"
#include "common/qzUtilities.h"
#include "countries/qzCountryRegistry.h"
#include "reading/qzNetTextRoadTables.h"
#include "reading/qzNewOCR.h"
#include "reading/qzReadingPasses.h"
#include "reading/qzRecognizerBase.h"

namespace {

constexpr char kInappropriateProfile[] = "Detector: inappropriate profile was provided";
constexpr char kNoLabel[] = "NA";

bool contains(std::initializer_list<int32_t> list, int32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Plate-type modes: Qatar, Saudi and Kuwait.
bool isTypeMode(int32_t country, int32_t reserved1) {
  return (country == 32 && reserved1 == 3) || (country == 35 && reserved1 == 7) ||
         (country == 52 && reserved1 == 1);
}

std::string countryCode(int32_t country) {
  std::string code;
  std::string name;
  getCountryStrings(country, code, name);
  return code;
}

// Saturating trunc of a network score; NaN gives 0.
int32_t textScoreOf(float score) {
  if (std::isnan(score)) return 0;
  // The fraction is dropped, so 87.9 is stored as 87 and readings less than one apart can tie in
  // the later integer comparisons.
  return qzTruncClamp(score, std::numeric_limits<int32_t>::min(),
                      std::numeric_limits<int32_t>::max());
}

const std::string& labelAt(const std::vector<std::string>& labels, size_t i) {
  // The fallback is static because the function returns a reference, and a local string would be
  // gone before the caller reads it.
  static const std::string kNa = kNoLabel;
  return i < labels.size() ? labels[i] : kNa;
}

// The ranked list of candidate i; an empty one past the end of the lists.
const std::vector<QzLabelScore>& listAt(const QzRankedLists& lists, size_t i) {
  static const std::vector<QzLabelScore> kNoList;
  return i < lists.size() ? lists[i] : kNoList;
}

// A position past the end is ignored and the list does not grow, so callers may pass label lists
// shorter than the candidate list.
void setLabelAt(std::vector<std::string>& labels, size_t i, const std::string& value) {
  if (i < labels.size()) labels[i] = value;
}

// True when the text holds a code point other than the ASCII digits and capitals.
bool holdsNonLatin(const std::string& text) {
  // Lower-case letters, spaces and punctuation count as other code points too: "AB12" gives false,
  // "AB-12" gives true, and an empty text gives false.
  for (const char32_t c : utf8ToUtf32(text)) {
    if (!((c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z'))) return true;
  }
  return false;
}

// The OCR at a slot when it exists and is initialised, else null.
QzNewOCR* readyOcr(const QzPlateReader& reader, int32_t slot) {
  // The -1 that slotOf returns for an unknown slot ends here as null, so callers need a single
  // test for a missing slot and a missing OCR.
  if (slot < 0 || static_cast<size_t>(slot) >= reader.ocrs.size()) return nullptr;
  QzNewOCR* ocr = reader.ocrs[static_cast<size_t>(slot)].get();
  return ocr != nullptr && ocr->initialised != 0 ? ocr : nullptr;
}

int32_t slotOf(int32_t country, int32_t reserved1, int32_t group) {
  int32_t slot = -1;
  if (getMultiCountrySlot(country, reserved1, group, &slot) != 0) return -1;
  return slot;
}

bool boxesOverlapByHalf(const QzLPCandidate& a, const QzLPCandidate& b) {
  const cv::Rect inter = candidateRect(a) & candidateRect(b);
  const double areaA = static_cast<double>(a.w) * static_cast<double>(a.h);
  const double areaB = static_cast<double>(b.w) * static_cast<double>(b.h);
  const double interArea = static_cast<double>(inter.width) * static_cast<double>(inter.height);
  // The overlap is measured against the smaller box, so a small box inside a large one counts.
  // Boxes of 100x20 and 40x20 sharing 25x20 overlap, as 500 exceeds half of 800. Disjoint boxes
  // have area 0 and never pass.
  return interArea > 0.5 * std::min(areaA, areaB);
}

// What the road reads the whole frame with.
struct QzRoadContext {
  // The reference members point at the arguments of readNetTextRoad, so a context must not outlive
  // that call.
  QzReadingPasses& passes;
  QzPlateReader& reader;
  const QZ_LPR_EngineParams& params;
  const std::string& code;
  int32_t codeCountry;
  const cv::Mat& image;
  const QzImageDesc& luma;
  const QzImageDesc& plane2;
  const QzRankedLists& countryLists;  // may hold fewer lists than candidates (listAt)
  int32_t country;
  int32_t reserved1;
  // Set when a plate-type recognizer exists and the code country is 32; matchPlateFormat then also
  // looks at the type of a QAT reading.
  bool qatarTypeFlag;
};

// Reads copies of the candidates at `indices` with the OCR at `slot` (ready): `read` receives the
// copies as the OCR left them (text scores set) and `readTexts` their texts, in the order of
// `indices`.
void readSubset(const QzRoadContext& ctx, int32_t slot, const std::vector<size_t>& indices,
                const QzLPCandidateVec& candidates, QzLPCandidateVec& read,
                std::vector<std::string>& readTexts) {
  read.clear();
  read.reserve(indices.size());
  // The OCR works on copies, so a rejected reading leaves the original candidate and its score
  // unchanged. It also means that overlap suppression compares only the members of this subset.
  for (const size_t i : indices) read.push_back(candidates[i]);
  recognizeTextCnn(ctx.reader, static_cast<size_t>(slot), ctx.image, ctx.reserved1, read,
                   readTexts);
}

// Step 6.4: the plate types of a group's readings in the Qatar, Saudi and Kuwait modes.
void classifyGroupTypes(const QzRoadContext& ctx, bool codeGroup, const std::vector<size_t>& taken,
                        const QzLPCandidateVec& groupCandidates,
                        const std::vector<std::string>& groupTexts,
                        const std::vector<std::string>& countryLabels,
                        std::vector<std::string>& typeLabels, QzRankedLists& typeLists) {
  if (!isTypeMode(ctx.country, ctx.reserved1) || !ctx.reader.plateTypeRecognizer) return;
  // For QAT only the code country's own group gets plate types.
  if (!codeGroup && ctx.code == "QAT") return;
  QzLPCandidateVec copies;
  std::vector<size_t> positions;
  for (size_t k = 0; k < taken.size(); ++k) {
    const size_t i = taken[k];
    // i indexes the full lists and k the group's lists. typeLabels is read without a bounds check,
    // so readNetTextRoad must have grown it to the candidate count. A candidate that already has a
    // type is not classified again.
    if (labelAt(countryLabels, i) != ctx.code || !typeLabels[i].empty() || groupTexts[k].empty()) {
      continue;
    }
    copies.push_back(groupCandidates[k]);
    positions.push_back(i);
  }
  if (copies.empty()) return;
  std::vector<std::string> labels;
  QzRankedLists lists(copies.size());
  ctx.passes.classifyPlateType(ctx.reader, ctx.image, ctx.luma, ctx.plane2,
                               ctx.params.video.pixelFormat, copies, labels, lists);
  // The bounds tests let the classifier return fewer labels or lists than it was given; those
  // candidates keep their old values.
  for (size_t k = 0; k < positions.size(); ++k) {
    if (k < labels.size()) typeLabels[positions[k]] = labels[k];
    if (k < lists.size()) typeLists[positions[k]] = lists[k];
  }
}

void readMultiCountry(const QzRoadContext& ctx, const std::vector<int32_t>& groups,
                      QzLPCandidateVec& candidates, std::vector<std::string>& texts,
                      std::vector<std::string>& regionLabels,
                      std::vector<std::string>& countryLabels, std::vector<std::string>& typeLabels,
                      QzRankedLists& typeLists) {
  const size_t n = candidates.size();
  const std::string& code = ctx.code;
  std::vector<bool> done(n, false);
  // Backups hold what the code country's OCR read on candidates labelled as another country. They
  // wait here until mergeGroupResults compares them with the other groups' readings.
  QzLPCandidateVec backupCandidates = candidates;
  std::vector<std::string> backupTexts(n);
  // The group that claimed each candidate, -1 for none; the code group overrides an earlier claim,
  // which step 7 relies on.
  std::vector<int32_t> firstGroup(n, -1);

  std::vector<int32_t> codeRank(n, -1);
  // In the European mode the ranks all stay -1, so the code group takes only candidates labelled
  // with the code, and the final merge changes nothing.
  if (!isEuropeanMultiMode(ctx.reserved1, ctx.country)) {
    assignCountryGroups(candidates, code, countryLabels, ctx.countryLists, codeRank);
  }
  // Growing keeps the entries already there, so a candidate for which no reading is accepted keeps
  // the text it came in with.
  if (texts.size() < n) texts.resize(n);

  // The region group of each label, and of the second-ranked country where the list ranks the
  // code first (a second target). A label changes only when its candidate is finished, so these
  // hold for every group that may still take the candidate.
  std::vector<std::string> labelGroup(n);
  std::vector<std::string> secondGroup(n);
  std::vector<bool> hasSecond(n, false);
  for (size_t i = 0; i < n; ++i) {
    labelGroup[i] = regionGroupCode(labelAt(countryLabels, i), code, ctx.reserved1);
    const std::vector<QzLabelScore>& list = listAt(ctx.countryLists, i);
    if (list.size() >= 2 && list[0].label == code) {
      hasSecond[i] = true;
      secondGroup[i] = regionGroupCode(list[1].label, code, ctx.reserved1);
    }
  }

  // Candidate i takes a reading: its text and the candidate as the OCR left it.
  auto adopt = [&](size_t i, const QzLPCandidate& read, const std::string& text) {
    texts[i] = text;
    candidates[i] = read;
  };

  // These four lists run in parallel: position k in each belongs to candidate taken[k].
  std::vector<size_t> taken;
  std::vector<bool> secondTarget;
  QzLPCandidateVec groupCandidates;
  std::vector<std::string> groupTexts;
  // The order of groups is a priority: once a group finishes a candidate, later groups no longer
  // see it.
  for (const int32_t g : groups) {
    const std::string groupCode = countryCode(g);
    const int32_t slot = slotOf(ctx.country, ctx.reserved1, g);
    // Candidates of a group without a ready OCR are not lost: another matching group or step 7 may
    // still read them.
    if (readyOcr(ctx.reader, slot) == nullptr) continue;
    const bool codeGroup = g == ctx.codeCountry;

    taken.clear();
    secondTarget.clear();
    for (size_t i = 0; i < n; ++i) {
      if (done[i]) continue;
      if (codeGroup) {
        if (codeRank[i] == -1 && labelAt(countryLabels, i) != code) continue;
        // Set even when another group came first, so that step 7 does not run the code country's
        // OCR on this candidate a second time.
        firstGroup[i] = g;
        taken.push_back(i);
        secondTarget.push_back(false);
      } else {
        const bool second = hasSecond[i] && secondGroup[i] == groupCode;
        if (labelGroup[i] != groupCode && !second) continue;
        if (firstGroup[i] == -1) firstGroup[i] = g;
        taken.push_back(i);
        secondTarget.push_back(second);
      }
    }
    if (taken.empty()) continue;

    readSubset(ctx, slot, taken, candidates, groupCandidates, groupTexts);
    // Types come before the format check because matchPlateFormat may need the type list to accept
    // a QAT reading.
    classifyGroupTypes(ctx, codeGroup, taken, groupCandidates, groupTexts, countryLabels,
                       typeLabels, typeLists);

    for (size_t k = 0; k < taken.size(); ++k) {
      const size_t i = taken[k];
      if (!matchPlateFormat(groupCode, groupTexts[k], typeLists[i], 1, ctx.qatarTypeFlag)) {
        // The type was derived from a reading that is now refused. Clearing it also lets a later
        // group classify the candidate, since non-empty type labels are skipped.
        typeLabels[i].clear();
        typeLists[i].clear();
        continue;
      }
      if (codeGroup) {
        // With the code as its label the candidate is finished at once. Otherwise the reading is
        // only a backup and the candidate stays open for the other groups.
        if (labelAt(countryLabels, i) == code) {
          adopt(i, groupCandidates[k], groupTexts[k]);
          done[i] = true;
        } else {
          backupCandidates[i] = groupCandidates[k];
          backupTexts[i] = groupTexts[k];
        }
        continue;
      }
      if (labelGroup[i] == groupCode || secondTarget[k]) {
        adopt(i, groupCandidates[k], groupTexts[k]);
        done[i] = true;
      }
      if (secondTarget[k]) {
        // Index 1 exists because a second target needs at least two ranked countries. The region
        // is reset along with it, as it was found under the previous country label.
        setLabelAt(countryLabels, i, listAt(ctx.countryLists, i)[1].label);
        setLabelAt(regionLabels, i, kNoLabel);
      }
    }
  }

  // Step 7: what no group finished, read with the code country's OCR (when it is there).
  const int32_t codeSlot = slotOf(ctx.country, ctx.reserved1, ctx.codeCountry);
  if (readyOcr(ctx.reader, codeSlot) != nullptr) {
    std::vector<size_t> rest;
    for (size_t i = 0; i < n; ++i) {
      // Candidates the code group took are left out even if their reading was refused, since the
      // same OCR has already seen them.
      if (!done[i] && firstGroup[i] != ctx.codeCountry) rest.push_back(i);
    }
    if (!rest.empty()) {
      QzLPCandidateVec restCandidates;
      std::vector<std::string> restTexts;
      readSubset(ctx, codeSlot, rest, candidates, restCandidates, restTexts);
      for (size_t k = 0; k < rest.size(); ++k) {
        // No type list is passed, so with qatarTypeFlag set a QAT text is accepted only if it
        // holds a character beyond ASCII digits and capitals.
        if (!matchPlateFormat(code, restTexts[k], {}, 0, ctx.qatarTypeFlag)) continue;
        const size_t i = rest[k];
        adopt(i, restCandidates[k], restTexts[k]);
        setLabelAt(countryLabels, i, code);
        if (code == "QAT" || code == "SAU") setLabelAt(regionLabels, i, kNoLabel);
      }
    }
  }

  // The merge has to come last because it weighs each backup against the score the candidate ends
  // up with after all groups and step 7.
  mergeGroupResults(code, ctx.qatarTypeFlag, codeRank, backupCandidates, backupTexts, candidates,
                    texts, countryLabels, regionLabels);
}

}  // namespace

// Table rows take precedence over the European rule. An empty result is not an error: it tells
// readNetTextRoad to read everything with the single OCR at slot 0.
std::vector<int32_t> textRoadGroups(int32_t country, int32_t reserved1) {
  for (const QzTextGroupRow& row : kTextGroupRows) {
    if (row.country == country && row.reserved1 == reserved1) return *row.groups;
  }
  if (isEuropeanMultiMode(reserved1, country)) return {country, kEuropeTextGroup};
  return {};
}

// The pair gives the indices into ocrParams.value for the crop margins of layouts 0 and 1: in mode
// 9, layout 0 uses value[1] and layout 1 uses value[4]. An unknown mode returns false and leaves
// slots as it was.
bool ocrMarginSlots(int32_t ocrMode, QzOcrSlotPair& slots) {
  switch (ocrMode) {
    case 6:
      slots = {0, 3};
      return true;
    case 9:
      slots = {1, 4};
      return true;
    case 7:
      slots = {2, 5};
      return true;
    default:
      return false;
  }
}

bool ocrAcceptanceSlots(int32_t ocrMode, QzOcrSlotPair& slots) {
  if (!ocrMarginSlots(ocrMode, slots)) return false;
  // Only mode 7 keeps its acceptance thresholds at other positions than its margins; modes 6 and 9
  // use one pair for both.
  if (ocrMode == 7) slots = kMode7AcceptanceSlots;
  return true;
}

// Crops each candidate with the margin of its layout, reads all crops in one batch per pass,
// applies the score threshold and then drops the weaker of overlapping readings. A missing OCR or
// an unknown mode throws, which readNetTextRoad turns into -5.
void recognizeTextCnn(QzPlateReader& reader, size_t slot, const cv::Mat& image, int32_t reserved1,
                      QzLPCandidateVec& candidates, std::vector<std::string>& texts) {
  QzNewOCR* ocrPtr = slot < reader.ocrs.size() ? reader.ocrs[slot].get() : nullptr;
  if (ocrPtr == nullptr) throw std::out_of_range("No OCR at the reading slot.");
  QzNewOCR& ocr = *ocrPtr;
  const int32_t mode = reader.ocrMode;
  const int32_t level = ocr.profile.thresholdLevel;
  const size_t n = candidates.size();
  texts.assign(n, std::string());
  QzOcrSlotPair margins{};
  QzOcrSlotPair thresholds{};
  if (!ocrMarginSlots(mode, margins) || !ocrAcceptanceSlots(mode, thresholds)) {
    throw std::runtime_error(kInappropriateProfile);
  }

  const bool european = isEuropeanMultiMode(reserved1, ocr.country);
  // With two passes each candidate is read once as layout 0 and once as layout 1. With one pass
  // its class index decides the layout.
  const int32_t passCount = ((ocr.country == 13 && (reserved1 == 1 || reserved1 == 3)) ||
                             (reserved1 == 1 && contains({31, 37, 39, 42, 43}, ocr.country)))
                                ? 2
                                : 1;
  const bool betterPass = (ocr.country == 13 && reserved1 == 3) || european;
  const bool gulfOcr = contains({20, 28, 32, 35, 36, 52}, ocr.country);
  const QzNewOCR* first = reader.ocrs.empty() ? nullptr : reader.ocrs[0].get();
  // qatarMode looks at the OCR in slot 0 and qatarOcr at the one reading now, so they differ when
  // another country's OCR reads a group in Qatar mode.
  const bool qatarMode = first != nullptr && first->country == 32 && reserved1 == 3;
  const bool qatarOcr = ocr.country == 32 && reserved1 == 3;

  // Keeps the unrounded scores for the pass comparison and the overlap suppression, where the
  // truncated textScore would create false ties.
  std::vector<QzOcrResult> best;
  std::vector<std::string> bestTexts;
  for (int32_t pass = 0; pass < passCount; ++pass) {
    std::vector<int32_t> layouts(n);
    std::vector<cv::Mat> crops(n);
    for (size_t i = 0; i < n; ++i) {
      layouts[i] = passCount == 1 ? (candidates[i].classIndex == 1 ? 1 : 0) : pass;
      // The margin depends on the layout, so a second pass cuts new crops instead of reusing those
      // of the first.
      const float u = ocr.ocrParams.value[layouts[i] == 0 ? margins.layout0 : margins.layout1];
      // A box wholly outside the image gives an empty crop, which the OCR refuses.
      crops[i] = cropView(image, recognizerCropRect(candidates[i], u, image.size()));
    }

    std::vector<QzOcrResult> results(n);
    ocr.recognize(crops, results, layouts);

    for (size_t i = 0; i < n; ++i) {
      QzOcrResult& r = results[i];
      // A score that is no finite number (a broken or overflowing network) is a failed read, as a
      // row the OCR discards: no text and score 0, so it can neither pass a threshold nor win a
      // comparison with another reading.
      if (!std::isfinite(r.score)) {
        r.text.clear();
        r.score = 0.0f;
      }
      const float theta =
          ocr.ocrParams.minScore(layouts[i] == 0 ? thresholds.layout0 : thresholds.layout1, level);
      // A text made only of 0 and ! characters, such as "0!0", is lifted to the threshold and so
      // accepted, except in Qatar mode.
      if (gulfOcr && !qatarMode && r.text.find_first_not_of("0!") == std::string::npos) {
        r.score = std::max(r.score, theta);
      }
      // The Qatar OCR accepts any positive score, even below the threshold. The ! characters are
      // then stripped, so "12!4" becomes "124".
      if (r.score >= theta || (qatarOcr && r.score > 0.0f)) {
        std::string t = r.text;
        t.erase(std::remove(t.begin(), t.end(), '!'), t.end());
        texts[i] = std::move(t);
      } else {
        texts[i].clear();
      }
      // The score is stored even when the text was refused, so a positive textScore does not prove
      // that there is a text.
      candidates[i].textScore = textScoreOf(r.score);
    }

    if (pass == 0) {
      best = std::move(results);
      // The first pass's texts are only looked back at by a second pass.
      if (passCount > 1) bestTexts = texts;
      continue;
    }
    for (size_t i = 0; i < n; ++i) {
      // Suppose pass one read "AB12" at 60 and pass two "AB123" at 75. With betterPass the second
      // reading wins. Without it, a class 1 candidate keeps the second text, and any other class
      // gets "AB12" and 60 back.
      if (betterPass && results[i].score > best[i].score && !texts[i].empty()) {
        best[i] = results[i];
        bestTexts[i] = texts[i];
        candidates[i].textScore = textScoreOf(results[i].score);
      } else if (candidates[i].classIndex == 1) {
        if (!texts[i].empty()) best[i] = results[i];
      } else if (!bestTexts[i].empty()) {
        texts[i] = bestTexts[i];
        candidates[i].textScore = textScoreOf(best[i].score);
      }
    }
  }

  // Overlap suppression: of two overlapping readings the weaker (on a tie the earlier) goes.
  if (reserved1 == 3 && contains({5, 53, 54}, ocr.country)) return;
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      if (j == i || !boxesOverlapByHalf(candidates[i], candidates[j])) continue;
      // A text that is empty or already cleared cannot suppress another one, so a chain of
      // overlaps does not wipe out every reading.
      if (texts[i].empty() || texts[j].empty()) continue;
      if (best[i].score > best[j].score) {
        texts[j].clear();
      } else {
        texts[i].clear();
      }
      // Candidate i settles at most one pair per turn, and it must stop here in case its own text
      // was just cleared.
      break;
    }
  }
}

// Maps a country label to the code of the group that reads it; readMultiCountry compares the
// result with each group's own code. A code that is not found becomes kNoCountry, and then only
// the general rules at the end can apply.
std::string regionGroupCode(const std::string& label, const std::string& code, int32_t reserved1) {
  int32_t country = kNoCountry;
  if (findCountryId(code.c_str(), 1, &country) != 0) country = kNoCountry;
  if (isGulfMultiMode(reserved1, country)) {
    for (const char* own : kGulfOwnGroupLabels) {
      if (label == own) return label;
    }
    if (reserved1 == 1 && label == kKuwaitOwnGroupLabel) return label;
    return kGulfRegionGroup;
  }
  if (reserved1 == 3 && (country == 5 || country == 53 || country == 54)) return label;
  if (reserved1 == 3 && country == 33) {
    for (const char* member : kMalsinLabels) {
      if (label == member) return kMalsinRegionGroup;
    }
    return label;
  }
  // Everything but the code itself falls into the one European group, including the "NA" label.
  if (reserved1 == 1) return label == code ? code : kEuropeRegionGroup;
  return kNoLabel;
}

void assignCountryGroups(const QzLPCandidateVec& candidates, const std::string& code,
                         const std::vector<std::string>& countryLabels,
                         const QzRankedLists& countryLists, std::vector<int32_t>& codeRank) {
  const size_t n = candidates.size();
  codeRank.assign(n, -1);
  for (size_t i = 0; i < n; ++i) {
    const bool noLabel = labelAt(countryLabels, i) == kNoLabel;
    const std::vector<QzLabelScore>& list = listAt(countryLists, i);
    bool close = false;
    if (list.size() >= 2) {
      // The gap is cut to a whole number, so 4.9 counts as close and 5.0 does not. The 64-bit type
      // keeps std::abs defined even for INT32_MIN.
      const int64_t gap = textScoreOf(list[0].score - list[1].score);
      close = std::abs(gap) < 5;
    }
    const size_t k = (noLabel || close) ? 3 : 1;
    for (size_t j = 0; j < std::min(k, list.size()); ++j) {
      // A labelled candidate skips the top entry, so it gets a rank only when the scores are
      // close. With code SAU, label KWT and a list of KWT 52, SAU 49, the gap is 3 and the rank
      // becomes 1. An unlabelled candidate may also get rank 0.
      if (j == 0 && !noLabel) continue;
      if (list[j].label == code) {
        codeRank[i] = static_cast<int32_t>(j);
        break;
      }
    }
  }
}

bool matchPlateFormat(const std::string& countryCode, const std::string& text,
                      const std::vector<QzLabelScore>& typeList, int32_t count, bool flag) {
  if (countryCode == "QAT") {
    bool usable = true;
    // With the flag set, a usable type label is enough for any non-empty text; without one the
    // text itself must show a non-Latin character.
    if (flag) usable = count == 1 && !typeList.empty() && isUsableLabel(typeList[0].label);
    return usable ? !text.empty() : holdsNonLatin(text);
  }
  // Saudi readings need at least one character outside ASCII digits and capitals, so "1234ABC" is
  // refused.
  if (countryCode == "SAU") return holdsNonLatin(text);
  return !text.empty();
}

bool isUsableLabel(const std::string& label) {
  // Both tests look for a substring, so a label with NA anywhere inside is refused, while an empty
  // label passes.
  return label.find('!') == std::string::npos && label.find(kNoLabel) == std::string::npos;
}

void mergeGroupResults(const std::string& code, bool qatarTypeFlag,
                       const std::vector<int32_t>& codeRank,
                       const QzLPCandidateVec& backupCandidates,
                       const std::vector<std::string>& backupTexts, QzLPCandidateVec& candidates,
                       std::vector<std::string>& texts, std::vector<std::string>& countryLabels,
                       std::vector<std::string>& regionLabels) {
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (codeRank[i] == -1) continue;
    // A candidate the code group never read has an empty backup text, which no country's format
    // accepts, so it is left alone here.
    if (!matchPlateFormat(code, backupTexts[i], {}, 0, qatarTypeFlag)) continue;
    const QzLPCandidate& backup = backupCandidates[i];
    // On equal scores the backup wins: 70 replaces 70 or 65 but not 71. A backup score of 0 or
    // less never replaces anything.
    if (backup.textScore < candidates[i].textScore || backup.textScore <= 0) continue;
    // The box is saved before the overwrite and put back after it, so only the reading changes and
    // not the plate's position.
    const cv::Rect box = candidateRect(candidates[i]);
    candidates[i] = backup;
    setCandidateRect(box, candidates[i]);
    setLabelAt(countryLabels, i, code);
    if (code == "QAT") setLabelAt(regionLabels, i, kNoLabel);
    texts[i] = backupTexts[i];
  }
}

int32_t readNetTextRoad(QzReadingPasses& passes, QzPlateReader& reader,
                        const QZ_LPR_EngineParams& params, QzLPCandidateVec& candidates,
                        std::vector<std::string>& texts, std::vector<std::string>& regionLabels,
                        std::vector<std::string>& countryLabels, const std::string& code,
                        int32_t codeCountry, const cv::Mat& image, const QzImageDesc& luma,
                        const QzImageDesc& plane2, std::vector<cv::Rect>& textBoxes,
                        const QzRankedLists& countryLists, std::vector<std::string>& typeLabels,
                        QzRankedLists& typeLists) {
  try {
    const size_t n = candidates.size();
    const int32_t country = params.configuration.country;
    const int32_t reserved1 = params.configuration.Reserved1;
    // Both type lists are indexed without checks further down, so they must cover all candidates
    // before any reading starts.
    if (typeLabels.size() < n) typeLabels.resize(n);
    if (typeLists.size() < n) typeLists.resize(n);

    const std::vector<int32_t> groups = textRoadGroups(country, reserved1);
    if (groups.empty()) {
      recognizeTextCnn(reader, 0, image, reserved1, candidates, texts);
    } else {
      const QzRoadContext ctx{
          passes,  reader,      params,
          code,    codeCountry, image,
          luma,    plane2,      countryLists,
          country, reserved1,   reader.plateTypeRecognizer != nullptr && codeCountry == 32};
      readMultiCountry(ctx, groups, candidates, texts, regionLabels, countryLabels, typeLabels,
                       typeLists);
    }
    // Boxes are written last, so a failed read leaves them as they were, although candidates,
    // texts and labels may already be partly updated. A shorter textBoxes list is filled only to
    // its own length.
    for (size_t i = 0; i < n && i < textBoxes.size(); ++i)
      textBoxes[i] = candidateRect(candidates[i]);
    return 0;
  } catch (const std::bad_alloc&) {
    // Running out of memory has its own code; every other exception, including a missing OCR or a
    // bad network output, gives -5.
    return -1;
  } catch (...) {
    return -5;
  }
}
