// A grid detector of realistic size for tests and benchmarks: the grid detector's contract (input
// "data" 3 x H x W, pixel - 127; outputs "coverage", two classes, and "bboxes" on the stride-8
// grid) behind a ResNet-like trunk of 1.3 G multiply-adds (2.6 GFLOPs) at 384 x 288: two stride-2
// stems, a residual block at 64 channels, a stride-2 step and a residual block at 128 channels.
// The trunk feeds the heads through zero weights, so the boxes follow the input's brightness as
// with the tests' tiny model (qzGridModel.h) while the whole trunk runs.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "onnx_builder.h"

namespace qzdet {

class RealisticDetectorWriter {
 public:
  RealisticDetectorWriter() { b_.input("data", onnx::TensorProto::FLOAT, {1, 3, 288, 384}); }

  // A convolution of k x k with the given stride, random weights scaled to keep activations in
  // range, followed by a ReLU unless `relu` is false. Returns the output's name.
  std::string conv(const std::string& in, int64_t cin, int64_t cout, int64_t k, int64_t stride,
                   bool relu = true, float scale = 1.0f) {
    const std::string id = std::to_string(count_++);
    std::normal_distribution<float> weight(0.0f,
                                           scale / std::sqrt(static_cast<float>(cin * k * k)));
    std::vector<float> w(static_cast<size_t>(cout * cin * k * k));
    for (float& v : w) v = weight(random_);
    b_.initializer("w" + id, {cout, cin, k, k}, w);
    b_.initializer("b" + id, {cout}, std::vector<float>(static_cast<size_t>(cout), 0.0f));
    auto* node = b_.node("Conv", {in, "w" + id, "b" + id}, {"c" + id});
    qztest::OnnxBuilder::attr(node, "kernel_shape", std::vector<int64_t>{k, k});
    qztest::OnnxBuilder::attr(node, "strides", std::vector<int64_t>{stride, stride});
    const int64_t pad = k / 2;
    qztest::OnnxBuilder::attr(node, "pads", std::vector<int64_t>{pad, pad, pad, pad});
    if (!relu) return "c" + id;
    b_.node("Relu", {"c" + id}, {"r" + id});
    return "r" + id;
  }

  std::string residual(const std::string& in, int64_t channels) {
    const std::string a = conv(in, channels, channels, 3, 1);
    const std::string b = conv(a, channels, channels, 3, 1, false, 0.5f);
    const std::string id = std::to_string(count_++);
    b_.node("Add", {in, b}, {"s" + id});
    b_.node("Relu", {"s" + id}, {"r" + id});
    return "r" + id;
  }

  // A head: the tiny model's 8 x 8 stride-8 convolution of the input plus a zero-weighted 1 x 1
  // convolution of the trunk.
  void head(const std::string& name, const std::string& trunk, int64_t trunkChannels,
            int64_t outputs, const std::vector<float>& inputWeights,
            const std::vector<float>& bias) {
    b_.initializer(name + "_wi", {outputs, 3, 8, 8}, inputWeights);
    b_.initializer(name + "_bi", {outputs}, bias);
    auto* direct = b_.node("Conv", {"data", name + "_wi", name + "_bi"}, {name + "_direct"});
    qztest::OnnxBuilder::attr(direct, "kernel_shape", std::vector<int64_t>{8, 8});
    qztest::OnnxBuilder::attr(direct, "strides", std::vector<int64_t>{8, 8});
    b_.initializer(name + "_wt", {outputs, trunkChannels, 1, 1},
                   std::vector<float>(static_cast<size_t>(outputs * trunkChannels), 0.0f));
    b_.initializer(name + "_bt", {outputs}, std::vector<float>(static_cast<size_t>(outputs), 0.0f));
    auto* lateral = b_.node("Conv", {trunk, name + "_wt", name + "_bt"}, {name + "_trunk"});
    qztest::OnnxBuilder::attr(lateral, "kernel_shape", std::vector<int64_t>{1, 1});
    b_.node("Add", {name + "_direct", name + "_trunk"}, {name});
    b_.output(name);
  }

  // `classes` coverage planes: the first follows the input's brightness, the others stay at -1.
  std::string bytes(int64_t classes) {
    std::string x = conv("data", 3, 32, 3, 2);
    x = conv(x, 32, 64, 3, 2);
    x = residual(x, 64);
    x = conv(x, 64, 128, 3, 2);
    x = residual(x, 128);
    std::vector<float> coverage(static_cast<size_t>(classes * 3 * 64), 0.0f);
    std::fill_n(coverage.begin(), 3 * 64, 1.0f / 192.0f);
    std::vector<float> bias(static_cast<size_t>(classes), -1.0f);
    bias[0] = 0.0f;
    head("coverage", x, 128, classes, coverage, bias);
    head("bboxes", x, 128, 4, std::vector<float>(4 * 3 * 64, 0.0f), {-36.0f, -16.0f, 44.0f, 24.0f});
    return b_.bytes();
  }

 private:
  qztest::OnnxBuilder b_;
  std::mt19937 random_{7};
  int count_ = 0;
};

// The model's bytes with two coverage classes (or one), built once.
inline const std::string& realisticDetectorBytes(int64_t classes = 2) {
  static const std::string two = RealisticDetectorWriter().bytes(2);
  static const std::string one = RealisticDetectorWriter().bytes(1);
  return classes == 1 ? one : two;
}

}  // namespace qzdet
