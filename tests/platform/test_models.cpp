/*
 * Builds three small ONNX graphs as serialized bytes and recomputes their outputs with plain
 * loops, so a backend's result can be compared with a second implementation. Each bytes() copies
 * the weights and bias of its struct into initializers, and the matching loops read the same
 * vectors, so a changed coefficient moves both sides together. Channel counts, kernel sizes and
 * strides are literals on both sides, so a change to one of them has to be made in the graph and
 * in the loops alike.
 */
#include "test_models.h"

#include <algorithm>
#include <random>

namespace qztest {

std::string DetectorModel::bytes() const {
  OnnxBuilder b;
  b.input("data", onnx::TensorProto::FLOAT, {batchDim, 3, height, width});
  b.initializer("w", {2, 3, 1, 1}, weights);
  b.initializer("b", {2}, bias);
  auto* conv = b.node("Conv", {"data", "w", "b"}, {"conv"});
  OnnxBuilder::attr(conv, "kernel_shape", std::vector<int64_t>{1, 1});
  b.node("Relu", {"conv"}, {"coverage"});
  auto* pool = b.node("MaxPool", {"data"}, {"bboxes"});
  OnnxBuilder::attr(pool, "kernel_shape", std::vector<int64_t>{8, 8});
  OnnxBuilder::attr(pool, "strides", std::vector<int64_t>{8, 8});
  b.output("coverage");
  b.output("bboxes");
  return b.bytes();
}

std::vector<float> DetectorModel::coverage(const std::vector<float>& in, int batch) const {
  const size_t plane = static_cast<size_t>(height) * width;
  std::vector<float> out(static_cast<size_t>(batch) * 2 * plane);
  for (int n = 0; n < batch; ++n)
    for (int k = 0; k < 2; ++k)
      for (size_t p = 0; p < plane; ++p) {
        float s = bias[k];
        // Weights lie row by row per output channel: k = 1, c = 2 reads weights[5], which is 0.25
        // by default. Input planes are indexed the same way, image first and then channel.
        for (int c = 0; c < 3; ++c) s += weights[k * 3 + c] * in[(n * 3 + c) * plane + p];
        // The clamp stands for the Relu node. An all-zero pixel gives 0.1 in channel 0, but -0.2
        // becomes 0 in channel 1.
        out[(n * 2 + k) * plane + p] = std::max(s, 0.f);
      }
  return out;
}

std::vector<float> DetectorModel::bboxes(const std::vector<float>& in, int batch) const {
  // The division rounds down like a MaxPool without padding: 288 x 384 gives a 36 x 48 grid, and a
  // remainder below 8 is dropped.
  const int gh = height / 8, gw = width / 8;
  std::vector<float> out(static_cast<size_t>(batch) * 3 * gh * gw);
  for (int n = 0; n < batch; ++n)
    for (int c = 0; c < 3; ++c)
      for (int gy = 0; gy < gh; ++gy)
        for (int gx = 0; gx < gw; ++gx) {
          // Starting far below the input range lets a window of negative values yield its own
          // maximum; starting at 0 would hide it.
          float m = -1e30f;
          for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
              m = std::max(m, in[((static_cast<size_t>(n) * 3 + c) * height + gy * 8 + y) * width +
                                 gx * 8 + x]);
          out[((static_cast<size_t>(n) * 3 + c) * gh + gy) * gw + gx] = m;
        }
  return out;
}

std::string U8Model::bytes() const {
  OnnxBuilder b;
  b.input("image", onnx::TensorProto::UINT8, {1, 1, height, width});
  // ONNX Conv accepts only floating-point tensors, so the bytes are converted first, without
  // scaling.
  auto* cast = b.node("Cast", {"image"}, {"image_f"});
  OnnxBuilder::attr(cast, "to", int64_t{onnx::TensorProto::FLOAT});
  b.initializer("w", {2, 1, 1, 1}, weights);
  b.initializer("b", {2}, bias);
  auto* conv = b.node("Conv", {"image_f", "w", "b"}, {"out"});
  OnnxBuilder::attr(conv, "kernel_shape", std::vector<int64_t>{1, 1});
  b.output("out");
  return b.bytes();
}

std::vector<float> U8Model::reference(const std::vector<uint8_t>& in, int batch) const {
  const size_t plane = static_cast<size_t>(height) * width;
  std::vector<float> out(static_cast<size_t>(batch) * 2 * plane);
  for (int n = 0; n < batch; ++n)
    for (int k = 0; k < 2; ++k)
      for (size_t p = 0; p < plane; ++p)
        out[(n * 2 + k) * plane + p] = weights[k] * in[n * plane + p] + bias[k];
  return out;
}

std::string NhwcModel::bytes() const {
  OnnxBuilder b;
  b.input("input_1", onnx::TensorProto::FLOAT, {1, height, width, 3});
  b.metadata("qz.input_format", "NHWC");
  auto* t1 = b.node("Transpose", {"input_1"}, {"nchw"});
  // Output axis i takes input axis perm[i], so {1, 16, 32, 3} becomes {1, 3, 16, 32} for the Conv.
  // The second Transpose undoes this with {0, 2, 3, 1}.
  OnnxBuilder::attr(t1, "perm", std::vector<int64_t>{0, 3, 1, 2});
  b.initializer("w", {4, 3, 1, 1}, weights);
  b.initializer("b", {4}, bias);
  auto* conv = b.node("Conv", {"nchw", "w", "b"}, {"conv"});
  OnnxBuilder::attr(conv, "kernel_shape", std::vector<int64_t>{1, 1});
  auto* t2 = b.node("Transpose", {"conv"}, {"Identity"});
  OnnxBuilder::attr(t2, "perm", std::vector<int64_t>{0, 2, 3, 1});
  b.output("Identity");
  return b.bytes();
}

std::vector<float> NhwcModel::reference(const std::vector<float>& in, int batch) const {
  // With channels last, image, row and column collapse into one running pixel index.
  const size_t pixels = static_cast<size_t>(batch) * height * width;
  std::vector<float> out(pixels * 4);
  for (size_t p = 0; p < pixels; ++p)
    for (int k = 0; k < 4; ++k) {
      float s = bias[k];
      for (int c = 0; c < 3; ++c) s += weights[k * 3 + c] * in[p * 3 + c];
      out[p * 4 + k] = s;
    }
  return out;
}

std::vector<float> randomFloats(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1.f, 1.f);
  std::vector<float> v(n);
  for (float& x : v) x = d(rng);
  return v;
}

}  // namespace qztest
