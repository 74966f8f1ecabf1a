/*
 * Turns a country profile into a two-network setup, runs it over plate crops and decodes each
 * plate's row of floats into a raw and a mapped label list. init fills a QzRecognizerModel and
 * leaves the loading to the base class's setUp; classify leaves batching to runBatches and passes
 * each finished batch to decodeLabels. The inherited scorePrefixLength and classCount describe the
 * row layout for both, so classify depends on an init that succeeded.
 */
#include "reading/qzAdvFeatureClassifier.h"

#include <algorithm>

#include "countries/qzCountrySizeTables.h"
#include "countries/qzModelFiles.h"
#include "labels/qzLabelTables.h"
#include "reading/qzNetRunner.h"

namespace {

// Alphabet size C of the character block in the classifier's output.
int32_t alphabetSizeOf(int32_t country, int32_t subMode) {
  // Applies in sub-mode 3 alone. The result becomes textClasses, from which the start of the class
  // scores is derived, so it must match the alphabet the network was trained with.
  if (subMode == 3 && (country == 5 || country == 53 || country == 54)) return 136;
  if (subMode == 3 && country == 33) return 154;
  return ocrAlphabetSize(country);
}

// The model type codes of the rectifier and the classifier for the profile's classifier bits; they
// also name the model files.
struct QzClassifierModelTypes {
  int32_t rectifier;
  int32_t classifier;
};

QzClassifierModelTypes modelTypesOf(uint32_t advClassifierKind) {
  // Bits are tested from the lowest up, so a profile with several set takes the lowest: 6 (2 and
  // 4) gives {13, 14}.
  if (advClassifierKind & 1u) return {11, 12};
  if (advClassifierKind & 2u) return {13, 14};
  if (advClassifierKind & 4u) return {15, 16};
  return {25, 25};
}

// The parameter block of a classifier kind; none for a kind other than 1, 2, 4.
QzNetParams QzProcessingParams::*blockOf(int32_t kind) {
  // The kind is compared as a whole value here, not bit by bit: 3 yields null although
  // modelTypesOf would accept it.
  switch (kind) {
    case 1:
      return &QzProcessingParams::countryClassifier;
    case 2:
      return &QzProcessingParams::regionClassifier;
    case 4:
      return &QzProcessingParams::countryRegionClassifier;
    default:
      return nullptr;
  }
}

}  // namespace

QzAdvFeatureClassifier::~QzAdvFeatureClassifier() = default;

int32_t QzAdvFeatureClassifier::init(const char* dataDir, const char* extraPath,
                                     const QzCountryProfile& profile, int32_t kind,
                                     int32_t countryFlag, int32_t stateFlag) {
  // Must come before the flags are stored, because release sets both to 0.
  release();
  this->countryFlag = countryFlag;
  this->stateFlag = stateFlag;
  const int32_t id = profile.rules.country;
  const QzEngineSettings& settings = profile.rules.settings;
  QzRecognizerModel model;
  model.textClasses = alphabetSizeOf(id, settings.reserved1);
  model.classCount = countrySizeOr(kRegionLabelCounts, id, 1);
  model.channels = cnnChannelCount(settings.backend);
  model.block = blockOf(kind);
  model.withNetworks = profile.advClassifierKind != 0;
  model.fileName = &classifierModelFileName;
  // Files follow the profile's bits while the parameter block follows `kind`: profile bits 4 with
  // kind 1 load types 15 and 16 but use the countryClassifier block.
  const QzClassifierModelTypes types = modelTypesOf(profile.advClassifierKind);
  model.rectifierType = model.rectifierFile = types.rectifier;
  model.recognizerType = model.recognizerFile = types.classifier;
  return setUp(dataDir, extraPath, profile, model);
}

void QzAdvFeatureClassifier::release() {
  // The qualified name matters: a plain release() would dispatch back to this override and recurse
  // without end.
  QzRecognizerBase::release();
  countryFlag = 0;
  stateFlag = 0;
}

void QzAdvFeatureClassifier::classify(const std::vector<cv::Mat>& crops,
                                      std::vector<std::vector<QzLabelScore>>& mappedLists,
                                      std::vector<std::vector<QzLabelScore>>& rawLists,
                                      const std::vector<int32_t>& classes) {
  const size_t rowLength = static_cast<size_t>(scorePrefixLength) + classCount;
  runBatches(crops, classes, [&](const float* rows, const std::vector<size_t>& positions) {
    const size_t n = positions.size();
    // Fresh lists for each batch, because decodeLabels appends; moving them out then replaces a
    // crop's old entries.
    std::vector<std::vector<QzLabelScore>> mapped(n), raw(n);
    decodeLabels(rows, mapped, raw, n, rowLength);
    for (size_t k = 0; k < n; ++k) {
      // Row k of a batch is not crop k, since detector classes run separately. With classes {1, 0,
      // 1} the first batch has positions {1}, the second {0, 2}. A position beyond a list's end is
      // dropped.
      const size_t p = positions[k];
      if (p < mappedLists.size()) mappedLists[p] = std::move(mapped[k]);
      if (p < rawLists.size()) rawLists[p] = std::move(raw[k]);
    }
  });
}

void QzAdvFeatureClassifier::decodeLabels(const float* values,
                                          std::vector<std::vector<QzLabelScore>>& mappedLists,
                                          std::vector<std::vector<QzLabelScore>>& rawLists,
                                          size_t plateCount, size_t valuesPerPlate) const {
  // Clamped before the cast, since a negative count would wrap to a huge size_t.
  const size_t classes = static_cast<size_t>(std::max(classCount, 0));
  const size_t offset = static_cast<size_t>(std::max(scorePrefixLength, 0));
  const size_t mappedCount = std::min(classes, kMaxRankedLabels);
  for (size_t p = 0; p < plateCount; ++p) {
    float plateScore = 0.0f;
    QzLabelRanking ranking;
    topLabels(values + p * valuesPerPlate, valuesPerPlate, offset, classes, country,
              &QzAdvFeatureClassifier::labelName, rawLists[p], plateScore, &ranking);

    std::vector<QzLabelScore> rescored;
    // Needs both the ranking and the plate score that topLabels has just filled in, so the two
    // calls cannot be swapped.
    rescoreTopLabels(ranking, ranking.size(), plateScore, rescored);
    std::vector<QzLabelScore>& mapped = mappedLists[p];
    for (const QzLabelScore& entry : rescored) {
      if (mapped.size() >= mappedCount) break;
      std::string code = mapCountryLabel(entry.label);
      // Several regions can map to one country. The first, best-ranked one keeps its score; later
      // ones are dropped, not added to it, and do not count towards the limit.
      const bool known = std::any_of(mapped.begin(), mapped.end(),
                                     [&](const QzLabelScore& m) { return m.label == code; });
      if (!known) mapped.push_back({entry.score, std::move(code)});
    }
  }
}

std::string QzAdvFeatureClassifier::labelName(int32_t classIndex, int32_t countryId) {
  if (classIndex < 0) return "NA";
  const char* label =
      findClassLabel(kRegionLabelsByCountry, countryId, static_cast<size_t>(classIndex));
  if (label == nullptr) return "NA";
  std::string name = label;
  if (name == "!") return "NA";
  // Returns before the suffix is added: "2" stays "2" here but would become "2_NA" for another
  // country. The "!" test above still applies to this country.
  if (countryId == 14) return name;
  if (name.find('_') == std::string::npos) name += "_NA";
  return name;
}
