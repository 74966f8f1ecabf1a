// Helpers of the detection tests: a resolved profile of a grid-detector country, a
// base detector configuration, a fake grid network whose coverage and box planes a
// test programs cell by cell, the processor backend under id 7, readers of a fake network's
// log and input, and a check of QzLPDException-style failures.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "countries/qzCapabilities.h"
#include "countries/qzCountryProfile.h"
#include "countries/qzCountryRulesDB.h"
#include "detection/qzILPD.h"
#include "platform/qzBackend.h"
#include "platform/qzFakeNetBackend.h"
#include "platform/qzTensor.h"

namespace qzdet {

// The profile of Generic (country 0) resolved for profile 0 on backend kind 0.
inline QzCountryProfile genericProfile() {
  static const QzCountryProfile profile = [] {
    QzCountryRulesDB db;
    db.init();
    QzEngineSettings settings;
    QzCountryProfile resolved;
    const int32_t status = resolveCountryProfile(settings, 0, db.byCountry, 0, resolved);
    EXPECT_EQ(status, 0);
    return resolved;
  }();
  return profile;
}

// A grid configuration of country 0, kind 4, backend kind 0, input-size index 0.
inline QzLPDConfig gridConfig() {
  QzLPDConfig config;
  config.country = 0;
  config.kinds = 4;
  config.minPlateHeight = 2;
  config.coverageThreshold = 0.5f;
  config.groupThreshold = 0.0f;
  config.groupEps = 0.2f;
  config.procMode = -1;
  config.backend = 0;
  config.deviceId = 0;
  config.optLevel = 0;
  config.speedTradeoff = 0;
  config.finetuneBBox = 0;
  config.detectorModelFile = "net0_0.qzd";
  config.boxModelFile = "netBOX30_0.qzcd";
  return config;
}

// Coverage and box planes of a grid network, programmed cell by cell.
struct GridPlanes {
  int32_t gw = 48;
  int32_t gh = 36;
  int32_t classes = 1;
  std::vector<float> coverage;  // classes planes of gh x gw
  std::vector<float> boxes;     // 4 planes of gh x gw

  GridPlanes(int32_t width, int32_t height, int32_t classCount)
      : gw(width / 8),
        gh(height / 8),
        classes(classCount),
        coverage(static_cast<size_t>(gw * gh * classCount), 0.0f),
        boxes(static_cast<size_t>(gw * gh * 4), 0.0f) {}

  // Marks the cell covered for the class and points its box at `target` (pixels of
  // the network input).
  void cover(int32_t cls, int32_t col, int32_t row, const cv::Rect& target) {
    const size_t cells = static_cast<size_t>(gw * gh);
    const size_t j = static_cast<size_t>(row * gw + col);
    coverage[cls * cells + j] = 1.0f;
    boxes[j] = static_cast<float>(target.x - 8 * col);
    boxes[cells + j] = static_cast<float>(target.y - 8 * row);
    boxes[2 * cells + j] = static_cast<float>(target.x + target.width - 8 * col);
    boxes[3 * cells + j] = static_cast<float>(target.y + target.height - 8 * row);
  }
  // Covers every cell of the block [col0, col0 + cols) x [row0, row0 + rows) with the
  // same target: one cluster of cols x rows rectangles.
  void coverBlock(int32_t cls, int32_t col0, int32_t row0, int32_t cols, int32_t rows,
                  const cv::Rect& target) {
    for (int32_t r = row0; r < row0 + rows; ++r)
      for (int32_t c = col0; c < col0 + cols; ++c) cover(cls, c, r, target);
  }
};

// A script of a grid network: input "data" of the element type and format, outputs
// "coverage" and "bboxes" written from the planes in the format's axis order.
inline std::shared_ptr<qz::FakeNetScript> gridScript(const std::shared_ptr<GridPlanes>& planes,
                                                     qz::TensorDataType inputType, int32_t format,
                                                     int32_t width = 384, int32_t height = 288,
                                                     int32_t channels = 3) {
  auto script = std::make_shared<qz::FakeNetScript>();
  const auto tensorFormat = format == 1 ? qz::TensorFormat::kNHWC : qz::TensorFormat::kNCHW;
  const size_t gw = static_cast<size_t>(planes->gw);
  const size_t gh = static_cast<size_t>(planes->gh);
  const size_t cls = static_cast<size_t>(planes->classes);
  script->inputFormat = format;
  script->inputNames = {"data"};
  script->outputNames = {"coverage", "bboxes"};
  if (format == 1) {
    script->inputLayouts = {
        qz::TensorLayout(inputType, tensorFormat,
                         {1, static_cast<size_t>(height), static_cast<size_t>(width),
                          static_cast<size_t>(channels)})};
    script->outputLayouts = {
        qz::TensorLayout(qz::TensorDataType::kF32, tensorFormat, {1, gh, gw, cls}),
        qz::TensorLayout(qz::TensorDataType::kF32, tensorFormat, {1, gh, gw, 4})};
  } else {
    script->inputLayouts = {
        qz::TensorLayout(inputType, tensorFormat,
                         {1, static_cast<size_t>(channels), static_cast<size_t>(height),
                          static_cast<size_t>(width)})};
    script->outputLayouts = {
        qz::TensorLayout(qz::TensorDataType::kF32, tensorFormat, {1, cls, gh, gw}),
        qz::TensorLayout(qz::TensorDataType::kF32, tensorFormat, {1, 4, gh, gw})};
  }
  std::weak_ptr<qz::FakeNetScript> weak = script;
  script->onRun = [planes, weak, format](const std::vector<qz::Tensor>&,
                                         std::vector<qz::Tensor>& outputs) {
    auto self = weak.lock();
    const size_t cells = static_cast<size_t>(planes->gw * planes->gh);
    const std::vector<float>* sources[2] = {&planes->coverage, &planes->boxes};
    for (size_t o = 0; o < 2 && o < outputs.size(); ++o) {
      outputs[o].reuse(self->outputLayouts[o]);
      const size_t depth = sources[o]->size() / cells;
      float* out = outputs[o].data<float>();
      for (size_t c = 0; c < depth; ++c)
        for (size_t j = 0; j < cells; ++j) {
          const float v = (*sources[o])[c * cells + j];
          if (format == 1) {
            out[j * depth + c] = v;
          } else {
            out[c * cells + j] = v;
          }
        }
    }
  };
  return script;
}

// While the object lives the processor backend also answers to id 7 (backend kind 7, the
// kind Hong Kong's rules ask for).
class ProcessorAsSeven {
 public:
  ProcessorAsSeven() {
    qz::BackendManager& manager = qz::BackendManager::getInstance();
    manager.registerBackend(7, manager.getBackend(0));
  }
  ~ProcessorAsSeven() { qz::BackendManager::getInstance().removeBackend(7); }
  ProcessorAsSeven(const ProcessorAsSeven&) = delete;
  ProcessorAsSeven& operator=(const ProcessorAsSeven&) = delete;
};

// How many lines of a fake network's log begin with `prefix`.
inline size_t countOf(const std::vector<std::string>& log, const std::string& prefix) {
  return static_cast<size_t>(std::count_if(
      log.begin(), log.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
}

// Float value of input element (c, y, x) of the first image, in either format.
inline float inputAt(const qz::Tensor& t, size_t c, size_t y, size_t x) {
  const uint8_t* p = t.data(0, c, y, x);
  return t.layout().dataType() == qz::TensorDataType::kF32 ? *reinterpret_cast<const float*>(p)
                                                           : static_cast<float>(*p);
}

// Runs `body` and checks that it throws an exception of class E with the code and
// message; `row` names the case in the failure.
template <typename E>
void expectThrows(const std::function<void()>& body, int32_t code, const std::string& message,
                  const std::string& row) {
  try {
    body();
    ADD_FAILURE() << row << ": nothing thrown";
  } catch (const E& e) {
    EXPECT_EQ(e.code, code) << row;
    EXPECT_EQ(std::string(e.what()), message) << row;
  } catch (const std::exception& e) {
    ADD_FAILURE() << row << ": other exception: " << e.what();
  }
}

}  // namespace qzdet
