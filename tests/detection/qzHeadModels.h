// Tiny ONNX FCOS and YOLO-FastestV2 detectors for tests and benchmarks: each finds the
// 32 x 32-pixel cells of its 352 x 352 input that are (nearly) all bright.
//
// FCOS: input "images" (f32, 1 x 3 x 352 x 352, values 0..255), one level of stride 32
// (11 x 11): class map "cls" (channel 0 at -10, channel 1 = (cell mean - 240) / 2, so
// +7.5 for a white cell and below -5 for a cell less than 90 % white), box map "box" (24
// input pixels to every side of the cell centre), centre-ness "ctr" 0.
//
// YOLO-FastestV2: input "images" (f32, 1 x 3 x 352 x 352, values 0..1), six outputs; on the
// stride-32 grid the objectness of anchor 0 is (cell mean - 0.94) x 125 (+7.5 for white),
// every other objectness -20, box values 0 (a box of the anchor's size at the cell
// centre), one class.
//
// allPass: every location scores high (FCOS class logit 7.5 everywhere; YOLO objectness
// 7.5 for every anchor of both grids), the heaviest decoding.
//
// headProfile(kind) is a profile that makes the facade load them (net0_0.qzd).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "countries/qzCountryProfile.h"
#include "onnx_builder.h"

namespace qzdet {

// A profile of country 0 on backend kind 0 whose one rule group gives the detector kind
// (minimum plate height 2).
inline QzCountryProfile headProfile(int32_t kind) {
  QzCountryProfile profile;
  profile.detectorKind = kind;
  profile.rules.country = 0;
  QzRuleGroup group;
  group.selectors.emplace_back(
      std::vector<int32_t>{0}, std::vector<int32_t>{0}, std::vector<int32_t>{0},
      std::vector<int32_t>{0}, std::map<int32_t, std::vector<int32_t>>{{0, {-1, 0}}},
      std::vector<int32_t>{0, 1}, std::vector<bool>{true, true, true}, std::vector<int32_t>{0});
  group.params.detector.kinds = static_cast<uint32_t>(kind);
  group.params.detector.minPlateHeight = 2;
  profile.rules.ruleGroups.push_back(group);
  return profile;
}

// A Conv of kernel and stride `cell` from "images" with `channels` outputs: every weight
// of output channel k is weights[k], its bias biases[k].
inline void cellConv(qztest::OnnxBuilder& b, const std::string& name, int64_t cell,
                     const std::vector<float>& weights, const std::vector<float>& biases) {
  const int64_t channels = static_cast<int64_t>(biases.size());
  std::vector<float> w;
  for (int64_t k = 0; k < channels; ++k) w.insert(w.end(), 3 * cell * cell, weights[k]);
  b.initializer(name + "_w", {channels, 3, cell, cell}, w);
  b.initializer(name + "_b", {channels}, biases);
  auto* conv = b.node("Conv", {"images", name + "_w", name + "_b"}, {name});
  qztest::OnnxBuilder::attr(conv, "kernel_shape", std::vector<int64_t>{cell, cell});
  qztest::OnnxBuilder::attr(conv, "strides", std::vector<int64_t>{cell, cell});
  b.output(name);
}

inline std::string fcosModelBytes(bool allPass = false) {
  qztest::OnnxBuilder b;
  b.input("images", onnx::TensorProto::FLOAT, {1, 3, 352, 352});
  const float mean = 1.0f / (3 * 32 * 32);
  if (allPass) {
    cellConv(b, "cls", 32, {0, 0}, {-10, 7.5f});
  } else {
    cellConv(b, "cls", 32, {0, mean / 2}, {-10, -120});
  }
  cellConv(b, "box", 32, {0, 0, 0, 0}, {24, 24, 24, 24});
  cellConv(b, "ctr", 32, {0}, {0});
  return b.bytes();
}

inline std::string yoloModelBytes(bool allPass = false) {
  qztest::OnnxBuilder b;
  b.input("images", onnx::TensorProto::FLOAT, {1, 3, 352, 352});
  const float mean = 1.0f / (3 * 32 * 32);
  const std::vector<float> zeros12(12, 0.0f);
  const float other = allPass ? 7.5f : -20.0f;
  cellConv(b, "box16", 16, zeros12, zeros12);
  cellConv(b, "obj16", 16, {0, 0, 0}, {other, other, other});
  cellConv(b, "cls16", 16, {0}, {0});
  cellConv(b, "box32", 32, zeros12, zeros12);
  if (allPass) {
    cellConv(b, "obj32", 32, {0, 0, 0}, {other, other, other});
  } else {
    cellConv(b, "obj32", 32, {125 * mean, 0, 0}, {-117.5f, other, other});
  }
  cellConv(b, "cls32", 32, {0}, {0});
  return b.bytes();
}

}  // namespace qzdet
