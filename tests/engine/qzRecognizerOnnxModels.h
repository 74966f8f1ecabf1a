// Tiny ONNX networks of the engine's classifier and recognizer pairs for the frame tests: a
// rectifier that predicts the identity affine and a recognizer whose class scores follow the mean
// colour of the crop. Both take an f32 input "data" of N x 3 x 32 x 64 (backend 0's names).
#ifndef QZ_TESTS_ENGINE_QZRECOGNIZERONNXMODELS_H_
#define QZ_TESTS_ENGINE_QZRECOGNIZERONNXMODELS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "onnx_builder.h"

namespace qztest {

constexpr int64_t kRecognizerNetWidth = 64;
constexpr int64_t kRecognizerNetHeight = 32;

// data (N x 3 x 32 x 64) -> fc0_2 (N x 6 x 1 x 1): the identity affine divided by 1.3.
inline std::string rectifierModel() {
  OnnxBuilder b;
  b.input("data", onnx::TensorProto::FLOAT, {-1, 3, kRecognizerNetHeight, kRecognizerNetWidth});
  b.node("GlobalAveragePool", {"data"}, {"pooled"});
  b.initializer("w", {6, 3, 1, 1}, std::vector<float>(18, 0.0f));
  const float k = 1.0f / 1.3f;
  b.initializer("b", {6}, {k, 0, 0, 0, k, 0});
  auto* conv = b.node("Conv", {"pooled", "w", "b"}, {"fc0_2"});
  OnnxBuilder::attr(conv, "kernel_shape", std::vector<int64_t>{1, 1});
  b.output("fc0_2");
  return b.bytes();
}

// The score of one class from the crop's mean channel values (0..1, in the network's channel
// order B, G, R): blue x b + green x g + red x r + constant.
struct ClassWeights {
  float blue = 0.0f;
  float green = 0.0f;
  float red = 0.0f;
  float constant = 0.0f;
};

// data (N x 3 x 32 x 64) -> fc1_2 (N x (1 + blockLength + classes)) through a Gemm over the mean
// of each channel. Output 0, the plate score, is 10; the text block holds 50 everywhere (so a
// misplaced class offset would rank it); class i scores by classes[i].
inline std::string classifierModel(int64_t blockLength, const std::vector<ClassWeights>& classes) {
  const int64_t length = 1 + blockLength + static_cast<int64_t>(classes.size());
  std::vector<float> weights(static_cast<size_t>(3 * length), 0.0f);
  std::vector<float> bias(static_cast<size_t>(length), 50.0f);
  bias[0] = 10.0f;
  for (size_t i = 0; i < classes.size(); ++i) {
    const size_t row = static_cast<size_t>(1 + blockLength) + i;
    weights[3 * row] = classes[i].blue;
    weights[3 * row + 1] = classes[i].green;
    weights[3 * row + 2] = classes[i].red;
    bias[row] = classes[i].constant;
  }
  OnnxBuilder b;
  b.input("data", onnx::TensorProto::FLOAT, {-1, 3, kRecognizerNetHeight, kRecognizerNetWidth});
  b.node("GlobalAveragePool", {"data"}, {"pooled"});
  auto* flat = b.node("Flatten", {"pooled"}, {"flat"});
  OnnxBuilder::attr(flat, "axis", int64_t{1});
  b.initializer("w", {length, 3}, weights);  // output x channel, as a fully connected layer
  b.initializer("c", {length}, bias);
  auto* gemm = b.node("Gemm", {"flat", "w", "c"}, {"fc1_2"});
  OnnxBuilder::attr(gemm, "transB", int64_t{1});
  b.output("fc1_2");
  return b.bytes();
}

// As above for grey crops: class i scores brightness[i] x m + constant[i], m the crop's mean
// brightness (0..1; the weight sits on channel 0, which a grey crop shares with the others).
inline std::string classifierModel(int64_t blockLength, const std::vector<float>& brightness,
                                   const std::vector<float>& constant) {
  std::vector<ClassWeights> classes(brightness.size());
  for (size_t i = 0; i < classes.size(); ++i) {
    classes[i].blue = brightness[i];
    classes[i].constant = constant[i];
  }
  return classifierModel(blockLength, classes);
}

}  // namespace qztest

#endif  // QZ_TESTS_ENGINE_QZRECOGNIZERONNXMODELS_H_
