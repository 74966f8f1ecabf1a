// Helpers of the FCOS and YOLO-FastestV2 detector tests: raw head maps programmed location
// by location, a fake network that returns them, base configurations, the candidates as
// comparable boxes, and the configuration failures both detectors share.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "detection/qzILPD.h"
#include "platform/qzFakeNetBackend.h"
#include "platform/qzTensor.h"

namespace qzdet {

// A candidate's box and confidence.
struct Box {
  int32_t x, y, w, h, confidence;
  bool operator==(const Box& o) const {
    return std::tie(x, y, w, h, confidence) == std::tie(o.x, o.y, o.w, o.h, o.confidence);
  }
};

inline std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << "(" << b.x << "," << b.y << "," << b.w << "," << b.h << " conf " << b.confidence
            << ")";
}

// The candidates as boxes, in order; every candidate must be of class 0 with equal
// confidences.
inline std::vector<Box> boxesOf(const QzLPCandidateVec& list) {
  std::vector<Box> boxes;
  for (const QzLPCandidate& c : list) {
    EXPECT_EQ(c.classIndex, 0);
    EXPECT_EQ(c.confidence, c.confidence2);
    boxes.push_back({c.x, c.y, c.w, c.h, c.confidence});
  }
  return boxes;
}

// A 1 x c x h x w f32 map (NCHW) filled with `value`.
inline qz::Tensor headMap(size_t c, size_t h, size_t w, float value) {
  qz::Tensor t(qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW, {1, c, h, w}));
  float* p = t.data<float>();
  for (size_t k = 0; k < c * h * w; ++k) p[k] = value;
  return t;
}

inline void setHead(qz::Tensor& t, size_t c, size_t i, size_t j, float value) {
  *t.data<float>(0, c, i, j) = value;
}

// The logit whose sigmoid is p.
inline float logit(double p) { return static_cast<float>(std::log(p / (1.0 - p))); }

// FCOS heads of a square input (levels of strides 8 to 128): `classes` class maps at
// -20, box maps 0, centre-ness 30 (sigmoid 1 in single precision, so that a score is
// sqrt(sigmoid(class logit))).
struct FcosHeads {
  int32_t size;
  std::vector<qz::Tensor> maps;
  FcosHeads(int32_t inputSize = 352, size_t classes = 2) : size(inputSize) {
    std::vector<size_t> grids;
    for (int32_t s = 8; s <= 128; s *= 2) grids.push_back(static_cast<size_t>((size + s - 1) / s));
    for (size_t g : grids) maps.push_back(headMap(classes, g, g, -20.0f));
    for (size_t g : grids) maps.push_back(headMap(4, g, g, 0.0f));
    for (size_t g : grids) maps.push_back(headMap(1, g, g, 30.0f));
  }
  // A detection at location (j, i) of `level` (stride 8 << level) with the edges x1, y1,
  // x2, y2 in input pixels (around the location's centre) and the class logit.
  void add(size_t level, size_t j, size_t i, float x1, float y1, float x2, float y2,
           float classLogit, size_t cls = 1) {
    const float s = static_cast<float>(8 << level);
    const float cx = (static_cast<float>(j) + 0.5f) * s;
    const float cy = (static_cast<float>(i) + 0.5f) * s;
    setHead(maps[level], cls, i, j, classLogit);
    qz::Tensor& box = maps[5 + level];
    setHead(box, 0, i, j, cx - x1);
    setHead(box, 1, i, j, cy - y1);
    setHead(box, 2, i, j, x2 - cx);
    setHead(box, 3, i, j, y2 - cy);
  }
};

// YOLO-FastestV2 heads of a square input: grids size / 16 and size / 32, box values 0,
// objectness -20, `classes` class maps at 0.
struct YoloHeads {
  std::vector<qz::Tensor> maps;
  YoloHeads(int32_t inputSize = 352, size_t classes = 1) {
    const size_t g16 = static_cast<size_t>((inputSize + 15) / 16);
    for (size_t g : {g16, (g16 + 1) / 2}) {
      maps.push_back(headMap(12, g, g, 0.0f));
      maps.push_back(headMap(3, g, g, -20.0f));
      maps.push_back(headMap(classes, g, g, 0.0f));
    }
  }
  // Raw values of anchor `a` at location (j, i) of `level` (0: stride 16, 1: stride 32).
  void add(size_t level, size_t j, size_t i, size_t a, float x, float y, float w, float h,
           float objectness) {
    qz::Tensor& box = maps[3 * level];
    const float v[4] = {x, y, w, h};
    for (size_t k = 0; k < 4; ++k) setHead(box, 4 * a + k, i, j, v[k]);
    setHead(maps[3 * level + 1], a, i, j, objectness);
  }
};

// A fake network with one input of the layout whose run returns copies of `*heads`
// (the test may change them between runs).
inline std::shared_ptr<qz::FakeNetScript> headScript(
    const std::shared_ptr<std::vector<qz::Tensor>>& heads, const qz::TensorLayout& input,
    int32_t format = 0) {
  auto script = std::make_shared<qz::FakeNetScript>();
  script->inputFormat = format;
  script->inputNames = {"images"};
  script->inputLayouts = {input};
  for (size_t k = 0; k < heads->size(); ++k) {
    script->outputNames.push_back("head" + std::to_string(k));
    script->outputLayouts.push_back((*heads)[k].layout());
  }
  script->onRun = [heads](const std::vector<qz::Tensor>&, std::vector<qz::Tensor>& outputs) {
    outputs.resize(heads->size());
    for (size_t k = 0; k < heads->size(); ++k) outputs[k] = (*heads)[k].clone();
  };
  return script;
}

inline qz::TensorLayout squareInput(size_t size, qz::TensorDataType type = qz::TensorDataType::kF32,
                                    int32_t format = 0) {
  return format == 1 ? qz::TensorLayout(type, qz::TensorFormat::kNHWC, {1, size, size, 3})
                     : qz::TensorLayout(type, qz::TensorFormat::kNCHW, {1, 3, size, size});
}

// A configuration of country `country`, kind `kind`, backend kind 0, input-size index 0.
inline QzLPDConfig headConfig(uint32_t kind, const std::string& model) {
  QzLPDConfig config;
  config.country = 53;
  config.kinds = kind;
  config.minPlateHeight = 0;
  config.procMode = -1;
  config.backend = 0;
  config.speedTradeoff = 0;
  config.detectorModelFile = model;
  config.boxModelFile = "netBOX53_0.qzcd";
  return config;
}

// Makes the script answer a fine-tune run (an input that is not three channels) with the
// box `values` for every image of the batch; a three-channel input still gets the heads.
inline void answerFineTune(qz::FakeNetScript& script, const std::array<float, 4>& values) {
  const auto headRun = script.onRun;
  script.onRun = [headRun, values](const std::vector<qz::Tensor>& inputs,
                                   std::vector<qz::Tensor>& outputs) {
    if (inputs[0].dimSize(1) == 3) return headRun(inputs, outputs);
    outputs.assign(1, qz::Tensor(qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW,
                                                  {inputs[0].dimSize(0), 4})));
    float* p = outputs[0].data<float>();
    for (size_t n = 0; n < 4 * inputs[0].dimSize(0); ++n) p[n] = values[n % 4];
  };
}

// A configuration that a detector refuses: `change` spoils the configuration or the
// network; the detector must throw code and message, as its fine-tune exception exactly
// when fineTune is set.
struct ConfigFailureRow {
  const char* name;
  std::function<void(QzLPDConfig&, qz::FakeNetScript&)> change;
  bool fineTune;
  int32_t code;
  const char* message;
};

// The refusals every head detector shares; otherKind is a kind bit that is not its own.
inline std::vector<ConfigFailureRow> sharedConfigFailureRows(uint32_t otherKind) {
  return {
      {"kinds without the type bit",
       [otherKind](QzLPDConfig& c, qz::FakeNetScript&) { c.kinds = otherKind; }, false, 1,
       "LPD type must be CNN."},
      {"two kinds, no model file",
       [](QzLPDConfig& c, qz::FakeNetScript&) {
         c.kinds = 16 | 32;
         c.detectorModelFile.clear();
       },
       false, 3, "LPD model file is empty."},
      {"no network created", [](QzLPDConfig&, qz::FakeNetScript& s) { s.failCreate = true; }, false,
       2, "CNN not available."},
      {"model fails to load", [](QzLPDConfig&, qz::FakeNetScript& s) { s.failLoad = "bad file"; },
       false, 4, "bad file"},
  };
}

// Constructs a Detector of type bit `typeBit` from `config` changed by each row, over a
// fake network (backend kinds 0 and 3) returning `heads`, and checks the row's failure.
template <class Detector, class Error, class FineTuneError>
void expectConfigurationFailures(const std::vector<qz::Tensor>& heads, const QzLPDConfig& base,
                                 int32_t typeBit, const std::vector<ConfigFailureRow>& rows) {
  for (const ConfigFailureRow& row : rows) {
    auto script = headScript(std::make_shared<std::vector<qz::Tensor>>(heads),
                             squareInput(352));
    QzLPDConfig config = base;
    row.change(config, *script);
    qz::ScopedBackend backend0(0, script);
    qz::ScopedBackend backend3(3, script);
    try {
      Detector detector("/models", "", config, typeBit);
      ADD_FAILURE() << row.name << ": nothing thrown";
    } catch (const Error& e) {
      EXPECT_EQ(e.code, row.code) << row.name;
      EXPECT_STREQ(e.what(), row.message) << row.name;
      EXPECT_EQ(dynamic_cast<const FineTuneError*>(&e) != nullptr, row.fineTune) << row.name;
    }
  }
}

}  // namespace qzdet
