#include "reading/qzAdvFeatureClassifier.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "countries/qzCapabilities.h"
#include "countries/qzCountrySizeTables.h"
#include "countries/qzModelFiles.h"
#include "labels/qzLabelTables.h"
#include "platform/qzPaths.h"
#include "qz_lpr.h"
#include "reading/qzNetRunner.h"

namespace {

constexpr int32_t kInitFailed = -15;
constexpr int32_t kOutputMismatch = -11;
constexpr int32_t kNoParams = -6;
constexpr int32_t kClassifierNetKind = 6;
// The rectifier's affines are scaled by this before the warp.
constexpr float kRectifierScale = 1.3f;

int32_t sizeOr(const QzCountrySizeMap& map, int32_t country, int32_t fallback) {
  const auto it = map.find(country);
  return it == map.end() ? fallback : it->second;
}

// Alphabet size C of the character block in the classifier's output.
int32_t alphabetSizeOf(int32_t country, int32_t subMode) {
  if (subMode == 3 && (country == 5 || country == 53 || country == 54)) return 136;
  if (subMode == 3 && country == 33) return 154;
  return sizeOr(kOcrAlphabetSizes, country, 37);
}

// The model type codes of the rectifier and the classifier for the profile's classifier bits.
QzClassifierModelTypes modelTypesOf(uint32_t advClassifierKind) {
  if (advClassifierKind & 1u) return {11, 12};
  if (advClassifierKind & 2u) return {13, 14};
  if (advClassifierKind & 4u) return {15, 16};
  return {25, 25};
}

const QzNetParams* blockOf(const QzProcessingParams& params, int32_t kind) {
  switch (kind) {
    case 1:
      return &params.countryClassifier;
    case 2:
      return &params.regionClassifier;
    case 4:
      return &params.countryRegionClassifier;
    default:
      return nullptr;
  }
}

}  // namespace

QzAdvFeatureClassifier::QzAdvFeatureClassifier() = default;

QzAdvFeatureClassifier::~QzAdvFeatureClassifier() = default;

int32_t QzAdvFeatureClassifier::init(const char* dataDir, const char* extraPath,
                                     const QzCountryProfile& profile, int32_t kind,
                                     int32_t countryFlag, int32_t stateFlag) {
  try {
    release();
    this->countryFlag = countryFlag;
    this->stateFlag = stateFlag;
    const QzEngineSettings& settings = profile.rules.settings;
    country_ = profile.rules.country;
    alphabetSize_ = alphabetSizeOf(country_, settings.reserved1);
    classCount_ = sizeOr(kRegionLabelCounts, country_, 1);

    QzProcessingParams params;
    if (!findRuleGroupParams(profile.rules.ruleGroups, settings, params)) return kNoParams;
    const QzNetParams* block = blockOf(params, kind);
    if (block == nullptr) return kNoParams;

    kind_ = kind;
    block_ = *block;
    procMode_ = settings.procMode;
    backend_ = settings.backend;
    deviceId_ = profile.rules.deviceId;
    optLevel_ = settings.optLevel;
    channels_ = cnnChannelCount(backend_);
    inputs_.resize(1);
    outputs_.resize(1);

    int32_t status = QZ_LPR_OK;
    if (profile.advClassifierKind != 0) {
      status =
          loadNetworks(dataDir != nullptr ? dataDir : "", extraPath != nullptr ? extraPath : "",
                       modelTypesOf(profile.advClassifierKind));
      if (status == QZ_LPR_OK) status = readOutputGeometry();
      if (status != QZ_LPR_OK) release();
    }
    profile_ = profile;
    ready_ = status == QZ_LPR_OK;
    return status;
  } catch (...) {
    release();
    return kInitFailed;
  }
}

int32_t QzAdvFeatureClassifier::loadNetworks(const std::string& dataDir,
                                             const std::string& extraPath,
                                             const QzClassifierModelTypes& types) {
  std::vector<std::string> inputNames;
  std::vector<std::string> outputNames;
  netTensorNames(backend_, channels_, optLevel_, 1, kClassifierNetKind, inputNames, outputNames);
  int32_t status = createCnnBackend(
      qz::joinPaths(dataDir, classifierModelFileName(country_, backend_, types.rectifier)),
      rectifier_, inputNames, outputNames, backend_, types.rectifier, deviceId_, optLevel_,
      procMode_, country_, extraPath);
  if (status != QZ_LPR_OK) return status;
  netTensorNames(backend_, channels_, optLevel_, 0, kClassifierNetKind, inputNames, outputNames);
  status = createCnnBackend(
      qz::joinPaths(dataDir, classifierModelFileName(country_, backend_, types.classifier)),
      classifier_, inputNames, outputNames, backend_, types.classifier, deviceId_, optLevel_,
      procMode_, country_, extraPath);
  return status;
}

// l := the classifier's output length per plate (all axes but the batch). It must be
// 1 + L x C + F for some L >= 0: l >= F + 1 and (l - F - 1) a multiple of C. The check is done
// on l - F - 1 itself, so a length below F + 1 cannot pass as a negative multiple of C.
int32_t QzAdvFeatureClassifier::readOutputGeometry() {
  const int64_t length = checkedElementCount(classifier_->getOutputLayout(0).size(), 1);
  const int64_t blockLength = length - classCount_ - 1;
  if (length < 0 || length > INT32_MAX || blockLength < 0 || alphabetSize_ <= 0 ||
      blockLength % alphabetSize_ != 0) {
    return kOutputMismatch;
  }
  scorePrefixLength_ = static_cast<int32_t>(length - classCount_);
  return QZ_LPR_OK;
}

void QzAdvFeatureClassifier::release() {
  rectifier_.reset();
  classifier_.reset();
  inputs_.clear();
  outputs_.clear();
  ready_ = false;
  countryFlag = 0;
  stateFlag = 0;
}

void QzAdvFeatureClassifier::classify(const std::vector<cv::Mat>& crops,
                                      std::vector<std::vector<QzLabelScore>>& mappedLists,
                                      std::vector<std::vector<QzLabelScore>>& rawLists,
                                      const std::vector<int32_t>& classes) {
  const size_t count =
      std::min({crops.size(), classes.size(), mappedLists.size(), rawLists.size()});
  for (const int32_t group : {0, 1}) {
    std::vector<cv::Mat> groupCrops;
    std::vector<size_t> positions;
    for (size_t i = 0; i < count; ++i) {
      if (classes[i] != group) continue;
      groupCrops.push_back(crops[i]);
      positions.push_back(i);
    }
    if (groupCrops.empty() || !hasNetworks()) continue;

    std::vector<std::vector<QzLabelScore>> mapped(groupCrops.size());
    std::vector<std::vector<QzLabelScore>> raw(groupCrops.size());
    if (!classifyGroup(groupCrops, mapped, raw)) return;
    for (size_t j = 0; j < positions.size(); ++j) {
      mappedLists[positions[j]] = std::move(mapped[j]);
      rawLists[positions[j]] = std::move(raw[j]);
    }
  }
}

bool QzAdvFeatureClassifier::classifyGroup(const std::vector<cv::Mat>& crops,
                                           std::vector<std::vector<QzLabelScore>>& mappedLists,
                                           std::vector<std::vector<QzLabelScore>>& rawLists) {
  const int64_t n = static_cast<int64_t>(crops.size());
  QzNetRunParams run;
  run.channels = channels_;
  run.width = inputWidth_;
  run.height = inputHeight_;
  run.colour = false;

  const QzNetOutput rectified = runCnn(*rectifier_, run, crops, inputs_, outputs_);
  if (!rectified.holds(6 * n)) throw std::runtime_error(kCnnOutputInvalid);
  std::vector<float> affines(rectified.values(), rectified.values() + 6 * n);
  for (float& value : affines) value *= kRectifierScale;

  const int64_t perPlate = static_cast<int64_t>(scorePrefixLength_) + classCount_;
  const QzNetOutput scores = runWarpedCnn(*classifier_, run, crops, affines, inputs_, outputs_);
  if (!scores.holds(n * perPlate)) return false;
  decodeLabels(scores.values(), mappedLists, rawLists, crops.size(), static_cast<size_t>(perPlate));
  return true;
}

void QzAdvFeatureClassifier::decodeLabels(const float* values,
                                          std::vector<std::vector<QzLabelScore>>& mappedLists,
                                          std::vector<std::vector<QzLabelScore>>& rawLists,
                                          size_t plateCount, size_t valuesPerPlate) const {
  const size_t classCount = static_cast<size_t>(std::max(classCount_, 0));
  const size_t offset = static_cast<size_t>(std::max(scorePrefixLength_, 0));
  const size_t mappedCount = std::min(classCount, kMaxRankedLabels);
  for (size_t p = 0; p < plateCount; ++p) {
    float plateScore = 0.0f;
    QzLabelRanking ranking;
    topLabels(values + p * valuesPerPlate, valuesPerPlate, offset, classCount, country_,
              &QzAdvFeatureClassifier::labelName, rawLists[p], plateScore, &ranking);

    std::vector<QzLabelScore> rescored;
    rescoreTopLabels(ranking, ranking.size(), plateScore, rescored);
    std::vector<QzLabelScore>& mapped = mappedLists[p];
    for (const QzLabelScore& entry : rescored) {
      if (mapped.size() >= mappedCount) break;
      std::string country = mapCountryLabel(entry.label);
      const bool known = std::any_of(mapped.begin(), mapped.end(),
                                     [&](const QzLabelScore& m) { return m.label == country; });
      if (!known) mapped.push_back({entry.score, std::move(country)});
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
  if (countryId == 14) return name;
  if (name.find('_') == std::string::npos) name += "_NA";
  return name;
}
