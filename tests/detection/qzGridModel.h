// A tiny ONNX grid detector for tests and benchmarks, written to a data directory.
//
// Input "data" (f32, 1 x 3 x H x W, pixel - 127). Output "coverage": one plane per
// class, plane 0 the 8 x 8 average of the input over the three channels (so bright
// cells cover, dark cells do not), every further plane -1. Output "bboxes": the
// constant box (cell centre - (40, 20)) to (cell centre + (40, 20)), an 80 x 40
// rectangle around every cell, so that the covered cells of one bright region cluster
// into one box centred on the region.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "onnx_builder.h"

namespace qzdet {

inline std::string gridModelBytes(int64_t width = 384, int64_t height = 288, int64_t classes = 2) {
  qztest::OnnxBuilder b;
  b.input("data", onnx::TensorProto::FLOAT, {1, 3, height, width});
  std::vector<float> coverageWeights(static_cast<size_t>(classes * 3 * 64), 0.0f);
  std::fill_n(coverageWeights.begin(), 3 * 64, 1.0f / 192.0f);
  std::vector<float> coverageBias(static_cast<size_t>(classes), -1.0f);
  coverageBias[0] = 0.0f;
  b.initializer("wc", {classes, 3, 8, 8}, coverageWeights);
  b.initializer("bc", {classes}, coverageBias);
  b.initializer("wb", {4, 3, 8, 8}, std::vector<float>(4 * 3 * 64, 0.0f));
  b.initializer("bb", {4}, {-36.0f, -16.0f, 44.0f, 24.0f});
  auto* coverage = b.node("Conv", {"data", "wc", "bc"}, {"coverage"});
  qztest::OnnxBuilder::attr(coverage, "kernel_shape", std::vector<int64_t>{8, 8});
  qztest::OnnxBuilder::attr(coverage, "strides", std::vector<int64_t>{8, 8});
  auto* boxes = b.node("Conv", {"data", "wb", "bb"}, {"bboxes"});
  qztest::OnnxBuilder::attr(boxes, "kernel_shape", std::vector<int64_t>{8, 8});
  qztest::OnnxBuilder::attr(boxes, "strides", std::vector<int64_t>{8, 8});
  b.output("coverage");
  b.output("bboxes");
  return b.bytes();
}

}  // namespace qzdet
