// A grid detector of the tests' contract (qzGridModel.h) built from many of the operators the
// model check accepts, so that edits of it reach their rules: the seed of the model-file fuzz
// target for everything beyond the two convolutions of the tiny detector.
//
// Input "data" (f32, 1 x 3 x H x W, H and W multiples of 16); outputs "coverage" (1 x 1 x H/8 x
// W/8) and "bboxes" (1 x 4 x H/8 x W/8), fully convolutional in H and W. The path, with shapes
// at 384 x 288 (h x w = 36 x 48 at stride 8):
//   data -> Mul, Sub (constants) -> Pad 1 -> Conv 3x3 (8) -> BatchNormalization -> PRelu
//        -> MaxPool 2 -> Conv 3x3 stride 2 pads 1 (16) -> Relu -> Identity -> AveragePool 2: p
//   p -> MaxPool 2 -> Conv 1x1 (8) -> LeakyRelu -> Resize x2 (nearest): r      (multi-scale)
//   p -> MaxPool 2 -> ConvTranspose 2x2 stride 2 (8): t
//   Concat(p, r, t) (32 channels) -> Slice channels 0..24 -> Transpose there and back
//        -> Conv 3x3 pads 1 (8): f
//   coverage: f -> Conv 1x1 (2) -> Softmax over the channels -> Slice channel 1
//   gate:     f -> GlobalAveragePool -> Flatten -> Dropout -> Gemm (4) -> Sigmoid -> Unsqueeze
//             -> Reshape [0, -1, 1, 1] -> Mul by ones of shape [batch, 4, 1, 1] (ConstantOfShape
//             of Shape -> Gather -> Concat: the library's inference propagates such shape values
//             to ConstantOfShape, not to Reshape)
//   bboxes:   f -> Split 4 + 4 -> Max, Sum -> Tanh -> Conv 1x1 (4) -> Mul by the gate
//             -> Div, Add (constants)
// The weights are small fixed values: the outputs are finite and mean nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "onnx_builder.h"

namespace qzdet {

// `count` weights in [-scale, scale], the same in every build (a small linear congruence).
inline std::vector<float> richWeights(size_t count, uint32_t seed, float scale) {
  std::vector<float> values(count);
  uint32_t x = seed;
  for (float& v : values) {
    x = x * 1664525u + 1013904223u;
    v = (static_cast<float>(x >> 8) / 16777216.0f * 2.0f - 1.0f) * scale;
  }
  return values;
}

inline std::string richGridModelBytes(int64_t width = 384, int64_t height = 288) {
  using qztest::OnnxBuilder;
  OnnxBuilder b;
  const auto conv = [&b](const std::string& in, const std::string& out, int64_t outChannels,
                         int64_t inChannels, int64_t side, uint32_t seed) {
    const std::string w = out + "_w", bias = out + "_b";
    b.initializer(
        w, {outChannels, inChannels, side, side},
        richWeights(static_cast<size_t>(outChannels * inChannels * side * side), seed, 0.5f));
    b.initializer(bias, {outChannels},
                  richWeights(static_cast<size_t>(outChannels), seed + 1, 0.1f));
    onnx::NodeProto* n = b.node("Conv", {in, w, bias}, {out});
    OnnxBuilder::attr(n, "kernel_shape", std::vector<int64_t>{side, side});
    return n;
  };
  const auto pool = [&b](const char* op, const std::string& in, const std::string& out) {
    onnx::NodeProto* n = b.node(op, {in}, {out});
    OnnxBuilder::attr(n, "kernel_shape", std::vector<int64_t>{2, 2});
    OnnxBuilder::attr(n, "strides", std::vector<int64_t>{2, 2});
  };
  const auto floatAttr = [](onnx::NodeProto* n, const char* name, float value) {
    onnx::AttributeProto* a = n->add_attribute();
    a->set_name(name);
    a->set_type(onnx::AttributeProto::FLOAT);
    a->set_f(value);
  };

  b.input("data", onnx::TensorProto::FLOAT, {1, 3, height, width});
  // Input scaling and padding.
  b.initializer("scale", {1}, {1.0f / 128.0f});
  b.initializer("mean", {1, 3, 1, 1}, {0.1f, 0.0f, -0.1f});
  b.node("Mul", {"data", "scale"}, {"scaled"});
  b.node("Sub", {"scaled", "mean"}, {"centred"});
  b.initializerInt64("pads", {8}, {0, 0, 1, 1, 0, 0, 1, 1});
  b.initializer("pad_value", {}, {0.0f});
  b.node("Pad", {"centred", "pads", "pad_value"}, {"padded"});
  // Stem: 3x3 convolution, normalisation, per-channel slopes, pooling.
  conv("padded", "stem", 8, 3, 3, 11);
  b.initializer("bn_scale", {8}, richWeights(8, 21, 0.2f));
  b.initializer("bn_shift", {8}, richWeights(8, 22, 0.2f));
  b.initializer("bn_mean", {8}, richWeights(8, 23, 0.2f));
  b.initializer("bn_var", {8}, std::vector<float>(8, 1.0f));
  floatAttr(b.node("BatchNormalization", {"stem", "bn_scale", "bn_shift", "bn_mean", "bn_var"},
                   {"normed"}),
            "epsilon", 1e-5f);
  b.initializer("slopes", {8, 1, 1}, richWeights(8, 24, 0.3f));
  b.node("PRelu", {"normed", "slopes"}, {"stem_act"});
  pool("MaxPool", "stem_act", "half");
  onnx::NodeProto* down = conv("half", "down", 16, 8, 3, 31);
  OnnxBuilder::attr(down, "strides", std::vector<int64_t>{2, 2});
  OnnxBuilder::attr(down, "pads", std::vector<int64_t>{1, 1, 1, 1});
  b.node("Relu", {"down"}, {"down_act"});
  b.node("Identity", {"down_act"}, {"down_id"});
  pool("AveragePool", "down_id", "p");
  // Multi-scale branches: a coarser grid brought back by Resize and by ConvTranspose.
  pool("MaxPool", "p", "coarse");
  conv("coarse", "coarse_conv", 8, 16, 1, 41);
  floatAttr(b.node("LeakyRelu", {"coarse_conv"}, {"coarse_act"}), "alpha", 0.1f);
  b.initializer("roi", {0}, {});
  b.initializer("scales", {4}, {1.0f, 1.0f, 2.0f, 2.0f});
  onnx::NodeProto* resize = b.node("Resize", {"coarse_act", "roi", "scales"}, {"r"});
  onnx::AttributeProto* mode = resize->add_attribute();
  mode->set_name("mode");
  mode->set_type(onnx::AttributeProto::STRING);
  mode->set_s("nearest");
  b.initializer("up_w", {16, 8, 2, 2}, richWeights(16 * 8 * 4, 51, 0.3f));
  onnx::NodeProto* up = b.node("ConvTranspose", {"coarse", "up_w"}, {"t"});
  OnnxBuilder::attr(up, "kernel_shape", std::vector<int64_t>{2, 2});
  OnnxBuilder::attr(up, "strides", std::vector<int64_t>{2, 2});
  OnnxBuilder::attr(b.node("Concat", {"p", "r", "t"}, {"joined"}), "axis", 1);
  b.initializerInt64("slice_starts", {1}, {0});
  b.initializerInt64("slice_ends", {1}, {24});
  b.initializerInt64("slice_axes", {1}, {1});
  b.node("Slice", {"joined", "slice_starts", "slice_ends", "slice_axes"}, {"kept"});
  OnnxBuilder::attr(b.node("Transpose", {"kept"}, {"nhwc"}), "perm",
                    std::vector<int64_t>{0, 2, 3, 1});
  OnnxBuilder::attr(b.node("Transpose", {"nhwc"}, {"nchw"}), "perm",
                    std::vector<int64_t>{0, 3, 1, 2});
  OnnxBuilder::attr(conv("nchw", "f", 8, 24, 3, 61), "pads", std::vector<int64_t>{1, 1, 1, 1});
  // Coverage: the second of two softmax channels.
  conv("f", "classes", 2, 8, 1, 71);
  OnnxBuilder::attr(b.node("Softmax", {"classes"}, {"probabilities"}), "axis", 1);
  b.initializerInt64("plate_start", {1}, {1});
  b.initializerInt64("plate_end", {1}, {2});
  b.node("Slice", {"probabilities", "plate_start", "plate_end", "slice_axes"}, {"coverage"});
  // Gate: one factor per box channel from the whole image, shaped [batch, 4, 1, 1].
  b.node("GlobalAveragePool", {"f"}, {"mean_pooled"});
  b.node("GlobalMaxPool", {"f"}, {"max_pooled"});
  b.node("Add", {"mean_pooled", "max_pooled"}, {"pooled"});
  OnnxBuilder::attr(b.node("Flatten", {"pooled"}, {"flat"}), "axis", 1);
  b.node("Dropout", {"flat"}, {"kept_flat"});
  b.initializer("gate_w", {4, 8}, richWeights(32, 81, 0.5f));
  b.initializer("gate_b", {4}, {1.0f, 1.0f, 1.0f, 1.0f});
  OnnxBuilder::attr(b.node("Gemm", {"kept_flat", "gate_w", "gate_b"}, {"gate_raw"}), "transB", 1);
  b.node("Sigmoid", {"gate_raw"}, {"gate_sig"});
  // One axis: OpenCV's Unsqueeze adds no more (and its Squeeze takes no axes input, which
  // operator set 13 gives it).
  b.initializerInt64("unsqueeze_axes", {1}, {2});
  b.node("Unsqueeze", {"gate_sig", "unsqueeze_axes"}, {"gate_3d"});
  b.initializerInt64("gate_dims", {4}, {0, -1, 1, 1});
  b.node("Reshape", {"gate_3d", "gate_dims"}, {"gate_4d"});
  // Ones of the gate's shape, [batch, 4, 1, 1], the batch taken from the pooled features.
  b.node("Shape", {"pooled"}, {"pooled_shape"});
  b.initializerInt64("batch_axis", {1}, {0});
  b.node("Gather", {"pooled_shape", "batch_axis"}, {"batch"});
  b.initializerInt64("gate_tail", {3}, {4, 1, 1});
  OnnxBuilder::attr(b.node("Concat", {"batch", "gate_tail"}, {"gate_shape"}), "axis", 0);
  onnx::NodeProto* ones = b.node("ConstantOfShape", {"gate_shape"}, {"ones"});
  onnx::AttributeProto* one = ones->add_attribute();
  one->set_name("value");
  one->set_type(onnx::AttributeProto::TENSOR);
  one->mutable_t()->set_data_type(onnx::TensorProto::FLOAT);
  one->mutable_t()->add_dims(1);
  one->mutable_t()->add_float_data(1.0f);
  b.node("Mul", {"gate_4d", "ones"}, {"gate"});
  // Boxes: halves of f merged, then a 1x1 convolution scaled by the gate.
  b.initializerInt64("halves", {2}, {4, 4});
  OnnxBuilder::attr(b.node("Split", {"f", "halves"}, {"f_left", "f_right"}), "axis", 1);
  b.node("Max", {"f_left", "f_right"}, {"f_max"});
  b.node("Sum", {"f_max", "f_left", "f_right"}, {"f_sum"});
  b.node("Tanh", {"f_sum"}, {"f_tanh"});
  OnnxBuilder::attr(b.node("Cast", {"f_tanh"}, {"f_cast"}), "to",
                    int64_t{onnx::TensorProto::FLOAT});
  conv("f_cast", "box_raw", 4, 4, 1, 91);
  b.node("Mul", {"box_raw", "gate"}, {"box_gated"});
  onnx::NodeProto* half = b.node("Constant", {}, {"box_div"});
  onnx::AttributeProto* value = half->add_attribute();
  value->set_name("value");
  value->set_type(onnx::AttributeProto::TENSOR);
  value->mutable_t()->set_data_type(onnx::TensorProto::FLOAT);
  value->mutable_t()->add_dims(1);
  value->mutable_t()->add_float_data(0.5f);
  b.node("Div", {"box_gated", "box_div"}, {"box_scaled"});
  b.initializer("box_offset", {1, 4, 1, 1}, {-36.0f, -16.0f, 44.0f, 24.0f});
  b.node("Add", {"box_scaled", "box_offset"}, {"bboxes"});
  b.output("coverage");
  b.output("bboxes");
  return b.bytes();
}

}  // namespace qzdet
