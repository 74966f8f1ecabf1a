/*
 * Names the country, region and type of plate crops from rows of class scores. init describes this
 * recognizer in a QzRecognizerModel and hands it to setUp, which has to happen before recognize.
 * There runBatches delivers the score rows, decodeLabels turns each row into three ranked lists,
 * and these move to the slots of their crops. Types are the class labels themselves, while
 * countries and regions are derived from the same ranking after rescoring.
 */
#include "reading/qzMultiFeatureRecognizer.h"

#include <algorithm>
#include <cstring>

#include "countries/qzCountrySizeTables.h"
#include "countries/qzModelFiles.h"
#include "labels/qzLabelTables.h"
#include "reading/qzNetRunner.h"

namespace {

// Character classes per text position: the Gulf text part (71) for the UAE, the Middle East and
// the three Gulf multi-country modes, else the country's alphabet.
int32_t textClassesOf(int32_t country, int32_t subMode) {
  // A sub mode counts only together with its own country: 35 with 7 gives 71, while 35 with 3
  // falls through to the alphabet size.
  const bool gulfMode = (country == 32 && subMode == 3) || (country == 35 && subMode == 7) ||
                        (country == 52 && subMode == 1);
  if (country == 20 || country == 28 || gulfMode) return 71;
  return ocrAlphabetSize(country);
}

bool holdsLabel(const std::vector<QzLabelScore>& list, const std::string& label) {
  return std::any_of(list.begin(), list.end(),
                     [&](const QzLabelScore& entry) { return entry.label == label; });
}

}  // namespace

QzMultiFeatureRecognizer::~QzMultiFeatureRecognizer() = default;

int32_t QzMultiFeatureRecognizer::init(const char* dataDir, const char* extraPath,
                                       const QzCountryProfile& profile, int32_t countryFlag,
                                       int32_t regionFlag, int32_t typeFlag) {
  // This comes first because release() zeroes the three flags, which are set right after it.
  release();
  this->countryFlag = countryFlag;
  this->regionFlag = regionFlag;
  this->typeFlag = typeFlag;
  const int32_t id = profile.rules.country;
  QzRecognizerModel model;
  model.textClasses = textClassesOf(id, profile.rules.settings.reserved1);
  model.classCount = countrySizeOr(kGulfLabelCounts, id, 1);
  model.colour = false;
  model.channels = cnnChannelCount(profile.rules.settings.backend);
  model.block = &QzProcessingParams::gulfClassifier;
  model.withNetworks = profile.multiCountryClassifierKind == 4;
  model.fileName = &textClassModelFileName;
  model.rectifierType = 19;
  model.recognizerType = 20;
  return setUp(dataDir, extraPath, profile, model);
}

void QzMultiFeatureRecognizer::release() {
  QzRecognizerBase::release();
  countryFlag = 0;
  regionFlag = 0;
  typeFlag = 0;
}

void QzMultiFeatureRecognizer::recognize(const std::vector<cv::Mat>& crops, Lists& countryLists,
                                         Lists& regionLists, Lists& typeLists,
                                         const std::vector<int32_t>& classes) {
  const size_t rowLength = static_cast<size_t>(scorePrefixLength) + classCount;
  runBatches(crops, classes, [&](const float* rows, const std::vector<size_t>& positions) {
    const size_t n = positions.size();
    // One slot per row has to exist beforehand, since decodeLabels reaches the lists through at(),
    // which throws when they are shorter.
    Lists countries(n), regions(n), types(n);
    decodeLabels(rows, countries, regions, types, n, rowLength);
    for (size_t k = 0; k < n; ++k) {
      // Row k of the batch belongs to slot positions[k]: with positions {0, 3}, row 1 goes to slot
      // 3. A list too short for that slot is skipped without an error, so the caller sizes the
      // lists it wants filled.
      const size_t p = positions[k];
      if (p < countryLists.size()) countryLists[p] = std::move(countries[k]);
      if (p < regionLists.size()) regionLists[p] = std::move(regions[k]);
      if (p < typeLists.size()) typeLists[p] = std::move(types[k]);
    }
  });
}

void QzMultiFeatureRecognizer::decodeLabels(const float* rows, Lists& countryLists,
                                            Lists& regionLists, Lists& typeLists, size_t plateCount,
                                            size_t rowLength) const {
  const size_t classes = static_cast<size_t>(std::max(classCount, 0));
  // With no classes g is 0, and the loop over the rescored entries stops at once, leaving
  // countries and regions empty.
  const size_t g = std::min(kMaxRankedLabels, classes);
  for (size_t k = 0; k < plateCount; ++k) {
    std::vector<QzLabelScore>& types = typeLists.at(k);
    std::vector<QzLabelScore>& countries = countryLists.at(k);
    std::vector<QzLabelScore>& regions = regionLists.at(k);
    float plateScore = 0.0f;
    QzLabelRanking ranking;
    topLabels(rows + k * rowLength, rowLength, static_cast<size_t>(scorePrefixLength), classes,
              country, &QzMultiFeatureRecognizer::labelName, types, plateScore, &ranking);
    std::vector<QzLabelScore> rescored;
    // The whole ranking is rescored, not just g entries, because duplicates are dropped below and
    // the walk may need more entries to fill a list.
    rescoreTopLabels(ranking, ranking.size(), plateScore, rescored);
    for (const QzLabelScore& entry : rescored) {
      if (countries.size() >= g && regions.size() >= g) break;
      const std::string region = formatRegionLabel(entry.label, country);
      const std::string code = mapCountryLabel(region);
      const std::string cleared = clearNaLabel(region);
      // The first entry with a given label sets its score and later ones are skipped. Two regions
      // of one country thus give one country entry and two region entries, and a list may end up
      // shorter than g.
      if (countries.size() < g && !holdsLabel(countries, code))
        countries.push_back({entry.score, code});
      if (regions.size() < g && !holdsLabel(regions, cleared))
        regions.push_back({entry.score, cleared});
    }
    for (QzLabelScore& entry : types) entry.label = clearNaLabel(entry.label);
  }
}

std::string QzMultiFeatureRecognizer::labelName(int32_t classIndex, int32_t countryId) {
  // A negative index has to be caught before the cast to size_t below, which would turn -1 into a
  // huge index.
  if (classIndex < 0) return "NA";
  const char* label =
      findClassLabel(kGulfClassLabelsByCountry, countryId, static_cast<size_t>(classIndex));
  // The null test must precede strcmp, which cannot take a null pointer.
  if (label == nullptr || std::strcmp(label, "!") == 0) return "NA";
  std::string name = label;
  // A label without an underscore gets an empty second part, so "X" becomes "X_NA" and "X_Y"
  // stays. The plain "NA" answers above carry no suffix.
  if (name.find('_') == std::string::npos) name += "_NA";
  return name;
}
