// Helpers of the recognizer tests: a fake backend whose networks alternate between a rectifier
// script and a recognizer script, recognizer profiles, and recognizer output rows.
#ifndef QZ_TESTS_READING_QZRECOGNIZERTESTUTIL_H_
#define QZ_TESTS_READING_QZRECOGNIZERTESTUTIL_H_

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "countries/qzCountryProfile.h"
#include "platform/qzFakeNetBackend.h"
#include "qzReadingTestUtil.h"

namespace qzrec {

// The identity affine as a rectifier predicts it (before the owner's factor 1.3).
inline std::vector<float> identityAffine() {
  const float k = 1.0f / 1.3f;
  return {k, 0, 0, 0, k, 0};
}

// A rectifier giving the identity affine for every crop of a batch.
inline std::shared_ptr<qz::FakeNetScript> rectifierScript() {
  auto script = std::make_shared<qz::FakeNetScript>();
  script->inputLayouts = {
      qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW, {1, 1, 32, 64})};
  script->outputLayouts = {
      qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW, {1, 6})};
  script->onRun = [](const std::vector<qz::Tensor>& in, std::vector<qz::Tensor>& out) {
    const size_t n = in.at(0).layout().size()[0];
    out.resize(1);
    out[0].reuse(qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW, {n, 6}));
    const std::vector<float> a = identityAffine();
    for (size_t i = 0; i < 6 * n; ++i) out[0].data<float>()[i] = a[i % 6];
  };
  return script;
}

// What a scripted recognizer answers: run r gives crop k of its batch batches[r][k], zeros where
// nothing is scripted.
struct RecognizerRows {
  std::vector<std::vector<std::vector<float>>> batches;  // per run: one row per crop
  size_t runs = 0;
};

// A recognizer of `rowLength` values per plate (its output layout, which a test may change after
// the recognizer was set up) answering from `rows`.
inline std::shared_ptr<qz::FakeNetScript> recognizerScript(int64_t rowLength,
                                                           std::shared_ptr<RecognizerRows> rows) {
  auto script = std::make_shared<qz::FakeNetScript>();
  script->inputLayouts = {
      qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW, {1, 1, 32, 64})};
  script->outputLayouts = {qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW,
                                            {1, static_cast<size_t>(rowLength)})};
  std::weak_ptr<qz::FakeNetScript> weak = script;
  script->onRun = [weak, rows](const std::vector<qz::Tensor>& in, std::vector<qz::Tensor>& out) {
    const auto self = weak.lock();
    const size_t n = in.at(0).layout().size()[0];
    const size_t m = self->outputLayouts.at(0).size()[1];
    out.resize(1);
    out[0].reuse(qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW, {n, m}));
    float* values = out[0].data<float>();
    std::fill(values, values + n * m, 0.0f);
    const size_t run = rows ? rows->runs++ : 0;
    if (!rows || run >= rows->batches.size()) return;
    const auto& batch = rows->batches[run];
    for (size_t k = 0; k < n && k < batch.size(); ++k) {
      for (size_t j = 0; j < m && j < batch[k].size(); ++j) values[k * m + j] = batch[k][j];
    }
  };
  return script;
}

// Makes networks for one backend id: the first, third, ... from `rectifier`, the second, fourth,
// ... from `recognizer` (a recognizer creates its rectifier first). Registered for its lifetime;
// the manager is reset to its initial backends afterwards.
class PairBackend {
 public:
  PairBackend(qz::BackendId id, std::shared_ptr<qz::FakeNetScript> rectifier,
              std::shared_ptr<qz::FakeNetScript> recognizer)
      : instance_(std::make_shared<Instance>(id, std::move(rectifier), std::move(recognizer))) {
    qz::BackendManager::getInstance().registerBackend(id, instance_);
  }
  ~PairBackend() { qz::BackendManager::getInstance().resetBackends(); }
  PairBackend(const PairBackend&) = delete;
  PairBackend& operator=(const PairBackend&) = delete;

 private:
  class Instance : public qz::BackendInstance {
   public:
    Instance(qz::BackendId id, std::shared_ptr<qz::FakeNetScript> a,
             std::shared_ptr<qz::FakeNetScript> b)
        : id_(id), scripts_{std::move(a), std::move(b)} {}
    qz::BackendId id() const override { return id_; }
    using qz::BackendInstance::createNetBackend;
    std::unique_ptr<qz::INetBackend> createNetBackend(qz::DeviceType, int32_t) override {
      const auto& script = scripts_[created_++ % 2];
      if (script->failCreate) return nullptr;
      return std::make_unique<qz::FakeNetBackend>(script);
    }

   private:
    qz::BackendId id_;
    std::shared_ptr<qz::FakeNetScript> scripts_[2];
    size_t created_ = 0;
  };
  std::shared_ptr<Instance> instance_;
};

// A profile of `country` under `subMode` and `backendKind` whose one rule group accepts its own
// settings; both recognizer blocks carry kinds 4, the margin and the threshold at every level;
// both recognizer kinds of the profile are `kind`.
inline QzCountryProfile recognizerProfile(int32_t country, int32_t subMode, int32_t backendKind,
                                          int32_t kind = 4, float margin = 0.1f,
                                          float threshold = 0.5f) {
  QzCountryProfile profile;
  profile.rules.country = country;
  profile.plateTypeClassifierKind = kind;
  profile.multiCountryClassifierKind = kind;
  QzEngineSettings& s = profile.rules.settings;
  s.backend = backendKind;
  s.reserved1 = subMode;
  QzRuleGroup group = qzread::acceptingGroup(s);
  for (QzNetParams* block : {&group.params.plateTypeClassifier, &group.params.gulfClassifier}) {
    block->kinds = 4;
    block->value[0] = margin;
    for (float& t : block->triple[0]) t = threshold;
  }
  profile.rules.ruleGroups.push_back(group);
  return profile;
}

// A recognizer row: plate score, `prefix - 1` zeros, then the class scores (all `base` but the
// given ones).
inline std::vector<float> row(int32_t prefix, int32_t classes, float plateScore,
                              const std::map<int32_t, float>& scores, float base = 0.0f) {
  std::vector<float> values(static_cast<size_t>(prefix + classes), 0.0f);
  values[0] = plateScore;
  for (int32_t i = 0; i < classes; ++i) values[static_cast<size_t>(prefix + i)] = base;
  for (const auto& [index, score] : scores) values[static_cast<size_t>(prefix + index)] = score;
  return values;
}

}  // namespace qzrec

#endif  // QZ_TESTS_READING_QZRECOGNIZERTESTUTIL_H_
