/*
 * Runs the whole reading pipeline on one 8-bit luma image. Candidates are detected and merged,
 * then classified by country and region, read by one of two text roads, given a plate type, rated,
 * and finally written out as readings. The passes share a QzReadingState whose lists are matched
 * by candidate index, so a pass that works on a subset has to map its results back. Later passes
 * depend on earlier results: the region pass can need country labels, and the type pass needs the
 * text road's types. Any exception ends in return value 1 and a count of zero.
 */
#include "reading/qzPlateReader.h"

#include <algorithm>
#include <string>
#include <utility>

#include "countries/qzCountryRegistry.h"
#include "reading/qzPlateOutput.h"
#include "reading/qzPlateReading.h"
#include "reading/qzPlateStatus.h"
#include "reading/qzReadingPasses.h"
#include "reading/qzReadingState.h"

QzDetectorFacade::~QzDetectorFacade() = default;

namespace {

// The country whose code the network text road and the plate-type adoption use: the configured
// country in the multi-country modes, 32 otherwise.
int32_t codeCountryOf(int32_t c, int32_t r) {
  const bool multiMode = isGulfMultiMode(r, c) || isChinaRegionMultiMode(r, c) ||
                         (c == 33 && r == 3) || isEuropeanMultiMode(r, c);
  return multiMode ? c : 32;
}

// getCountryStrings delivers code and name together; the name is dropped.
std::string codeOf(int32_t country) {
  std::string code;
  std::string name;
  getCountryStrings(country, code, name);
  return code;
}

// An index past the end is ignored, so a list that was never filled stays that way. T is deduced
// from both the list and the value, so a string literal has to be wrapped in std::string by the
// caller.
template <typename T>
void setIfPresent(std::vector<T>& list, size_t i, T value) {
  if (i < list.size()) list[i] = std::move(value);
}

// The advanced-feature passes (classifier 0, 1, 2 in order, each when it exists).
void runAdvFeaturePasses(QzPlateReader& reader, QzReadingPasses& passes, const cv::Mat& image,
                         QzReadingState& s, int32_t c, int32_t r) {
  const bool european = isEuropeanMultiMode(r, c);
  QzAdvFeatureClassifier* classifiers[3] = {reader.countryClassifier.get(),
                                            reader.regionClassifier.get(),
                                            reader.combinedClassifier.get()};
  const size_t n = s.candidates.size();
  for (int32_t i = 0; i < 3; ++i) {
    if (classifiers[i] == nullptr) continue;
    std::vector<std::string> raw;
    std::vector<std::string> mapped;
    if (european && i == 2) continue;
    // This relies on pass 0 having filled countryLabels; without them the subset is empty and no
    // region is classified.
    if (european && i == 1) {
      // Regions only for the candidates classified as the configured country.
      const std::string code = codeOf(c);
      QzLPCandidateVec subset;
      std::vector<size_t> positions;
      for (size_t p = 0; p < n && p < s.countryLabels.size(); ++p) {
        if (s.countryLabels[p] != code) continue;
        subset.push_back(s.candidates[p]);
        positions.push_back(p);
      }
      // Done before the empty test so that regionLabels has one entry per candidate even when none
      // matches.
      s.regionLabels.resize(n);
      if (subset.empty()) continue;
      QzRankedLists mappedLists(subset.size());
      QzRankedLists rawLists(subset.size());
      passes.classifyAdvFeature(reader, image, subset, 1, raw, mapped, mappedLists, rawLists);
      // Maps subset results back to candidates: if candidates 1 and 3 matched, positions is {1, 3}
      // and raw[1] goes to regionLabels[3].
      for (size_t k = 0; k < positions.size(); ++k) {
        const size_t p = positions[k];
        if (k < raw.size()) s.regionLabels[p] = std::move(raw[k]);
        if (k < rawLists.size()) setIfPresent(s.regionLists, p, std::move(rawLists[k]));
      }
      continue;
    }
    QzRankedLists mappedLists(n);
    QzRankedLists rawLists(n);
    passes.classifyAdvFeature(reader, image, s.candidates, i, raw, mapped, mappedLists, rawLists);
    // Countries take the mapped labels and regions the raw ones. When the combined classifier
    // runs, its results replace those of the two separate passes.
    if (i == 0 || i == 2) {
      s.countryLabels = std::move(mapped);
      s.countryLists = std::move(mappedLists);
    }
    if (i == 1 || i == 2) {
      s.regionLabels = std::move(raw);
      s.regionLists = std::move(rawLists);
    }
  }
}

// The plate-type pass. In the Qatar, Saudi and Kuwait modes it runs on the candidates the text
// road gave no type, and a new type is adopted only when the candidate's country ranking agrees
// with the code country: first entry the code, or second entry the code less than 2 below the
// first.
void runPlateTypePass(QzPlateReader& reader, QzReadingPasses& passes, const cv::Mat& image,
                      const QzImageDesc& luma, const QzImageDesc& plane2, int32_t pixelFormat,
                      QzReadingState& s, const std::vector<std::string>& roadTypes, int32_t c,
                      int32_t r) {
  const bool adoptionMode =
      isQatarMultiMode(r, c) || isSaudiMultiMode(r, c) || isKuwaitMultiMode(r, c);
  if (!adoptionMode) {
    passes.classifyPlateType(reader, image, luma, plane2, pixelFormat, s.candidates, s.typeLabels,
                             s.typeLists);
    return;
  }
  // The classifier works on copies, so a candidate whose new type is not adopted keeps its old
  // values.
  QzLPCandidateVec copies;
  std::vector<size_t> positions;
  const size_t limit = std::min(s.candidates.size(), s.countryLabels.size());
  for (size_t p = 0; p < limit; ++p) {
    if (p < roadTypes.size() && !roadTypes[p].empty()) continue;
    copies.push_back(s.candidates[p]);
    positions.push_back(p);
  }
  if (copies.empty()) return;
  std::vector<std::string> labels;
  QzRankedLists lists(copies.size());
  passes.classifyPlateType(reader, image, luma, plane2, pixelFormat, copies, labels, lists);
  for (size_t j = 0; j < positions.size() && j < labels.size() && j < copies.size(); ++j) {
    const size_t p = positions[j];
    // "NA" carries no type, so it must not overwrite an existing label.
    if (labels[j] == "NA") continue;
    if (p >= s.countryLists.size()) continue;
    const std::vector<QzLabelScore>& ranks = s.countryLists[p];
    // For example, scores of 7.5 for another country and 6.0 for the code differ by 1.5 and agree;
    // a difference of exactly 2 does not.
    const bool agrees =
        (!ranks.empty() && ranks[0].label == s.code) ||
        (ranks.size() >= 2 && ranks[1].label == s.code && ranks[0].score - ranks[1].score < 2.0f);
    if (!agrees) continue;
    setIfPresent(s.typeLabels, p, std::move(labels[j]));
    if (j < lists.size()) setIfPresent(s.typeLists, p, std::move(lists[j]));
    // Adoption replaces the whole candidate, sets the country to the code even if it ranked
    // second, and resets the region to "NA".
    s.candidates[p] = copies[j];
    s.countryLabels[p] = s.code;
    setIfPresent(s.regionLabels, p, std::string("NA"));
  }
}

}  // namespace

// Returns 0 with the number of readings in count, 1 for unusable arguments or a failure, or the
// nonzero status of the text road. On each failure after the first check count is 0; if that first
// check fails, count is left untouched.
int32_t QzPlateReader::readPlates(QzReadingPasses& passes, const QZ_LPR_EngineParams* params,
                                  const QzCountryProfile* profile, const QzImageDesc* luma,
                                  const QzImageDesc* plane2, QzPlateReading* readings,
                                  uint64_t* count, uint64_t maxReadings, uint64_t minChars,
                                  uint64_t maxChars, std::vector<QzDetectionBox>& boxes) {
  if (luma == nullptr || luma->width <= 0 || luma->height <= 0 || luma->data == nullptr ||
      count == nullptr) {
    return 1;
  }
  *count = 0;
  if (params == nullptr || profile == nullptr || ocrs.empty() || !ocrs[0]) return 1;
  // A null array is accepted when no readings are requested.
  if (maxReadings > 0 && readings == nullptr) return 1;
  try {
    // The Mat is only a header over the caller's pixels, so the buffer must outlive the call. The
    // const_cast is there because this constructor takes a non-const pointer.
    const cv::Mat image(luma->height, luma->width, CV_8UC1, const_cast<void*>(luma->data),
                        static_cast<size_t>(luma->step));
    // An empty descriptor stands in for an absent second plane, so the passes can take a
    // reference.
    const QzImageDesc noPlane;
    const QzImageDesc& second = plane2 != nullptr ? *plane2 : noPlane;
    const QzNewOCR& ocr = *ocrs[0];
    const QZ_LPR_Configuration& config = params->configuration;
    const int32_t c = config.country;
    const int32_t r = config.Reserved1;

    QzLPCandidateVec candidates;
    // The separate error codes of the detection all become 1 here. Boxes already collected remain
    // with the caller.
    if (detectCandidates(*params, image, candidates, boxes, *profile) != 0) return 1;
    // The choice to merge across classes follows the country of the loaded OCR, not the configured
    // one.
    mergeOverlappingCandidates(candidates,
                               ocr.country == 20 || ocr.country == 28 || ocr.country == 35);
    QzReadingState s;
    s.start(std::move(candidates));
    // The count is taken from the state because the local vector has been moved from.
    const size_t n = s.candidates.size();

    runAdvFeaturePasses(*this, passes, image, s, c, r);

    // Must be set before the text road and the type pass, which both use the code.
    s.codeCountry = codeCountryOf(c, r);
    s.code = codeOf(s.codeCountry);

    if (multiFeatureRecognizer) {
      passes.classifyMultiFeature(*this, image, s.candidates, s.regionLabels, s.countryLabels,
                                  s.typeLabels, s.countryLists, s.regionLists, s.typeLists);
    }

    std::vector<std::string> roadTypes;
    // These modes read with the network road, which may also yield types and country rankings. In
    // the other modes roadTypes stays empty, so the type pass skips no candidate on its account.
    if (ocrMode == 6 || ocrMode == 7 || ocrMode == 9) {
      QzRankedLists roadTypeLists;
      const int32_t status =
          passes.readTextCnn(*this, *params, s.candidates, s.texts, s.regionLabels, s.countryLabels,
                             s.code, s.codeCountry, image, *luma, second, s.textBoxes,
                             s.countryLists, roadTypes, roadTypeLists);
      if (status != 0) return status;
      // The road's types where it gave one; the list keeps its length (the plate-type pass
      // appends behind it).
      for (size_t j = 0; j < n && j < roadTypes.size(); ++j) {
        if (roadTypes[j].empty()) continue;
        // The label is copied, not moved, because runPlateTypePass later tests roadTypes for empty
        // entries to find the candidates still without a type.
        setIfPresent(s.typeLabels, j, roadTypes[j]);
        if (j < roadTypeLists.size()) setIfPresent(s.typeLists, j, std::move(roadTypeLists[j]));
      }
    } else {
      const int32_t status =
          passes.readTextLegacy(*this, s.candidates, s.texts, image, *luma, s.charBoxes,
                                s.textRoadFlags, s.textBoxes, s.statuses);
      if (status != 0) return status;
    }

    if (plateTypeRecognizer) {
      runPlateTypePass(*this, passes, image, *luma, second, params->video.pixelFormat, s, roadTypes,
                       c, r);
    }

    QzReadingRules rules;
    rules.country = c;
    rules.subMode = r;
    rules.profile = ocrMode;
    rules.indiaProfile6 = ocr.country == 1 && config.Profile == 6;
    rules.typeFlag = config.classifyType != 0;
    // A field is reported when at least one existing classifier that can supply it has its flag
    // set; the multi-feature recognizer below can add to this but not switch it off.
    for (const QzAdvFeatureClassifier* k : {countryClassifier.get(), combinedClassifier.get()}) {
      if (k != nullptr && k->countryFlag != 0) rules.reportCountry = true;
    }
    for (const QzAdvFeatureClassifier* k : {regionClassifier.get(), combinedClassifier.get()}) {
      if (k != nullptr && k->stateFlag != 0) rules.reportRegion = true;
    }
    if (plateTypeRecognizer && plateTypeRecognizer->typeFlag != 0) rules.reportType = true;
    if (const QzMultiFeatureRecognizer* m = multiFeatureRecognizer.get()) {
      rules.reportCountry = rules.reportCountry || m->countryFlag != 0;
      rules.reportRegion = rules.reportRegion || m->regionFlag != 0;
      rules.reportType = rules.reportType || m->typeFlag != 0;
    }
    rules.qatarTypeThreshold =
        ocr.ocrParams.minScore(ocrMode == 9 ? 1 : 0, ocr.profile.thresholdLevel);
    rules.minChars = minChars;
    rules.maxChars = maxChars;
    rules.imageWidth = luma->width;
    rules.imageHeight = luma->height;

    // Statuses have to be settled before emitReadings, which changes only accepted ones and uses
    // them to decide what is filled.
    resolvePlateStatuses(s, rules);
    nameHongKongAndMacau(s, rules);
    *count = emitReadings(s, rules, readings, maxReadings);
    return 0;
  } catch (...) {
    *count = 0;
    // The slots may already hold readings when emitReadings throws midway; the zero count tells
    // the caller to ignore them.
    return 1;
  }
}
