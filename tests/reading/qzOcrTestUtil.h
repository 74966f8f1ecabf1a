// OCR test helpers: a profile whose one rule group accepts its own settings, and a fake backend 0
// that plays a rectifier and recognizer pair.
#ifndef QZ_TESTS_READING_QZOCRTESTUTIL_H_
#define QZ_TESTS_READING_QZOCRTESTUTIL_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "countries/qzCountryProfile.h"
#include "platform/qzFakeNetBackend.h"

namespace qztest {

// Country `country`, OCR kind `ocrKind`, profile 6 on backend kind 0 at the default settings; one
// rule group accepting exactly those settings, whose OCR block has the kinds word `ocrKind` and
// crop margin 0.125 in word 1.
inline QzCountryProfile ocrProfile(int32_t country, int32_t ocrKind) {
  QzCountryProfile profile;
  profile.ocrKind = ocrKind;
  profile.rules.country = country;
  QzEngineSettings& settings = profile.rules.settings;
  settings.profile = ocrKind == 1 ? 0 : 6;
  QzRuleGroup group;
  group.selectors.emplace_back(
      std::vector<int32_t>{settings.profile}, std::vector<int32_t>{0}, std::vector<int32_t>{0},
      std::vector<int32_t>{0}, std::map<int32_t, std::vector<int32_t>>{{0, {-1, 0}}},
      std::vector<int32_t>{0, 1}, settings.advFeatures, std::vector<int32_t>{0});
  group.params.ocr.kinds = static_cast<uint32_t>(ocrKind);
  group.params.ocr.value[0] = 0.125f;
  profile.rules.ruleGroups.push_back(group);
  return profile;
}

// Registers a scripted fake as backend 0 for its lifetime. Every network declares an f32 input
// and an output of `perCrop` values per crop. Runs alternate: the first run of each pair is the
// rectifier's (its outputs: `rectifierOutputs` tensors of `rectifierValues` values per crop, the
// identity affine divided by 1.3), the second the recognizer's (perCrop + recognizerExtra values
// per crop, crop i taking rows[i % rows.size()], or zeros without rows).
struct OcrScript {
  explicit OcrScript(size_t perCrop)
      : script(std::make_shared<qz::FakeNetScript>()), backend(0, script) {
    script->echoRequestedNames = true;
    script->inputLayouts = {qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW,
                                             qz::TensorSize{1, 3, 32, 64})};
    script->outputLayouts = {qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW,
                                              qz::TensorSize{1, perCrop})};
    script->onRun = [this, perCrop](const std::vector<qz::Tensor>& inputs,
                                    std::vector<qz::Tensor>& outputs) {
      const size_t n = inputs.at(0).layout().size()[0];
      batches.push_back(n);
      const bool rectifier = runs++ % 2 == 0;
      const size_t width =
          rectifier ? static_cast<size_t>(rectifierValues) : perCrop + recognizerExtra;
      outputs.clear();
      for (int t = 0; t < (rectifier ? rectifierOutputs : 1); ++t) {
        qz::Tensor out(qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW,
                                        qz::TensorSize{n, width}));
        float* values = out.data<float>();
        for (size_t i = 0; i < n; ++i) {
          for (size_t k = 0; k < width; ++k) {
            float v = 0.0f;
            if (rectifier) {
              v = (k == 0 || k == 4) ? 1.0f / 1.3f : 0.0f;
            } else if (!rows.empty()) {
              const std::vector<float>& row = rows[i % rows.size()];
              v = k < row.size() ? row[k] : 0.0f;
            }
            values[i * width + k] = v;
          }
        }
        outputs.push_back(out);
      }
    };
  }

  std::shared_ptr<qz::FakeNetScript> script;
  qz::ScopedBackend backend;
  std::vector<std::vector<float>> rows;
  int rectifierOutputs = 1;
  int rectifierValues = 6;
  size_t recognizerExtra = 0;
  size_t runs = 0;
  std::vector<size_t> batches;  // batch size of every run
};

}  // namespace qztest

#endif  // QZ_TESTS_READING_QZOCRTESTUTIL_H_
