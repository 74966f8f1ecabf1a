// Helpers of the advanced-feature classifier tests: a profile whose rule group accepts its own
// settings, and scripted rectifier and classifier networks over the fake backend.
#ifndef QZ_TESTS_READING_QZCLASSIFIERTESTUTIL_H_
#define QZ_TESTS_READING_QZCLASSIFIERTESTUTIL_H_

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "countries/qzCountryProfile.h"
#include "platform/qzFakeNetBackend.h"

namespace qzclass {

constexpr int32_t kFakeBackend = 6;  // kind 6: backend id 6, one-channel networks

// Builds a profile of `country` whose only rule group accepts its settings, with three classifier
// blocks told apart by their margins and thresholds.
inline QzCountryProfile makeProfile(int32_t country, uint32_t advKind, int32_t subMode = 0) {
  QzCountryProfile profile;
  profile.rules.country = country;
  QzEngineSettings& s = profile.rules.settings;
  s.profile = 6;
  s.backend = kFakeBackend;
  s.reserved1 = subMode;
  profile.rules.deviceId = 3;
  QzRuleGroup group;
  std::vector<bool> mask(s.advFeatures.size(), true);
  group.selectors.emplace_back(std::vector<int32_t>{s.profile}, std::vector<int32_t>{s.backend},
                               std::vector<int32_t>{s.speedTradeoff},
                               std::vector<int32_t>{s.optLevel},
                               std::map<int32_t, std::vector<int32_t>>{{s.backend, {s.procMode}}},
                               std::vector<int32_t>{0}, mask, std::vector<int32_t>{subMode});
  const auto block = [](uint32_t kinds, float margin, float threshold) {
    QzNetParams b;
    b.kinds = kinds;
    b.value[0] = margin;
    b.triple[0][0] = threshold;
    b.triple[0][1] = threshold + 0.5f;
    b.triple[0][2] = threshold + 1.0f;
    return b;
  };
  group.params.countryClassifier = block(1, 0.25f, 0.5f);
  group.params.regionClassifier = block(2, 0.1f, 0.2f);
  group.params.countryRegionClassifier = block(4, 0.3f, 0.7f);
  profile.rules.ruleGroups.push_back(group);
  profile.advClassifierKind = advKind;
  return profile;
}

// One output row per crop, written by a scripted network.
using Rows = std::function<std::vector<float>(size_t crop)>;

// Scripts the rectifier and the classifier of one classifier: both networks come from one fake
// backend, so the runs alternate rectifier, classifier, rectifier, ... and each run writes the
// rows of its network for the crops of its batch (the crop index counts over the whole call).
struct PairScript {
  std::shared_ptr<qz::FakeNetScript> script = std::make_shared<qz::FakeNetScript>();
  Rows rectifier = [](size_t) { return std::vector<float>{1, 0, 0, 0, 1, 0}; };
  Rows classifier;
  size_t runs = 0;
  size_t cropsSeen = 0;

  PairScript(const PairScript&) = delete;
  PairScript& operator=(const PairScript&) = delete;
  explicit PairScript(size_t outputLength) {
    script->inputLayouts = {
        qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW, {1, 1, 32, 64})};
    script->outputLayouts = {
        qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW, {1, outputLength})};
    script->onRun = [this](const std::vector<qz::Tensor>& inputs,
                           std::vector<qz::Tensor>& outputs) {
      const size_t batch = inputs.at(0).dimSize(0);
      const bool first = runs++ % 2 == 0;
      std::vector<float> values;
      for (size_t i = 0; i < batch; ++i) {
        const std::vector<float> row = first ? rectifier(cropsSeen + i) : classifier(cropsSeen + i);
        values.insert(values.end(), row.begin(), row.end());
      }
      if (!first) cropsSeen += batch;
      outputs.resize(1);
      outputs[0].reuse(
          qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW, {1, values.size()}));
      std::copy(values.begin(), values.end(), outputs[0].data<float>());
    };
  }
};

// A classifier output row of a country without a character block (E = 1): the plate score, then
// the class scores.
inline std::vector<float> row(float plateScore, std::vector<float> classScores) {
  classScores.insert(classScores.begin(), plateScore);
  return classScores;
}

}  // namespace qzclass

#endif  // QZ_TESTS_READING_QZCLASSIFIERTESTUTIL_H_
