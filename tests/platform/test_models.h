// Tiny ONNX models with plain reference implementations, shared by the backend
// tests and the benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "onnx_builder.h"

namespace qztest {

// data (f32 N×3×H×W) -> coverage = Relu(1×1 conv to 2 channels, bias),
//                       bboxes   = MaxPool 8×8 stride 8.
struct DetectorModel {
  int64_t batchDim = 1;  // -1: a symbolic batch dimension
  int height = 288;
  int width = 384;
  std::vector<float> weights = {0.5f, -0.25f, 1.0f, -1.0f, 0.5f, 0.25f};  // [2][3]
  std::vector<float> bias = {0.1f, -0.2f};
  std::string bytes() const;
  // References for an NCHW input of `batch` images.
  std::vector<float> coverage(const std::vector<float>& input, int batch) const;
  std::vector<float> bboxes(const std::vector<float>& input, int batch) const;
};

// image (u8 N×1×H×W) -> Cast -> out = 1×1 conv to 2 channels with bias.
struct U8Model {
  int height = 32;
  int width = 64;
  std::vector<float> weights = {0.5f, -2.0f};
  std::vector<float> bias = {1.0f, 3.0f};
  std::string bytes() const;
  std::vector<float> reference(const std::vector<uint8_t>& input, int batch) const;
};

// input_1 (f32 N×H×W×3, marked channel-last) -> Transpose -> 1×1 conv to 4
// channels -> Transpose -> Identity (N×H×W×4).
struct NhwcModel {
  int height = 16;
  int width = 32;
  std::vector<float> weights = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5f, 0.25f, -1};  // [4][3]
  std::vector<float> bias = {0, 0, 0, 2};
  std::string bytes() const;
  std::vector<float> reference(const std::vector<float>& input, int batch) const;
};

std::vector<float> randomFloats(size_t n, uint32_t seed);

}  // namespace qztest
