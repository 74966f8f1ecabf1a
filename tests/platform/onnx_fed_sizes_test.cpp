// Detectors that leave their height and width symbolic, fed at the engine's four input sizes: each
// loads and reads right at every fed size. Such a model is checked and tried only at the sizes it
// is fed; a symbolic side counted as 1 made their down-sampling give empty tensors, and the layer
// shapes of a network that had not run yet refused the context branches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "onnx_builder.h"
#include "platform/qzBackend.h"
#include "platform/qzException.h"
#include "platform/qzOnnxBackend.h"
#include "test_models.h"

namespace {

using qztest::OnnxBuilder;
using qztest::withSymbolicSides;

// An N x C x H x W blob of floats.
struct Image {
  int64_t c = 0, h = 0, w = 0;
  std::vector<float> v;
  float at(int64_t ch, int64_t y, int64_t x) const {
    return v[static_cast<size_t>((ch * h + y) * w + x)];
  }
};

Image blank(int64_t c, int64_t h, int64_t w) {
  return Image{c, h, w, std::vector<float>(static_cast<size_t>(c * h * w), 0.0f)};
}

float& cell(Image& i, int64_t ch, int64_t y, int64_t x) {
  return i.v[static_cast<size_t>((ch * i.h + y) * i.w + x)];
}

// Channels of `b` after those of `a`.
Image concat(const Image& a, const Image& b) {
  Image y{a.c + b.c, a.h, a.w, a.v};
  y.v.insert(y.v.end(), b.v.begin(), b.v.end());
  return y;
}

// The model's graph input "x" is 1 x 3 x H x W with H and W symbolic; its output is "y".
void imageInput(OnnxBuilder& b) { b.input("x", onnx::TensorProto::FLOAT, {1, 3, -1, -1}); }

constexpr int64_t kUpChannels = 2;
const std::vector<float>& upWeights() {  // 3 x 2 x 2 x 2
  static const std::vector<float> w = qztest::randomFloats(3 * kUpChannels * 4, 41);
  return w;
}
const std::vector<float> kUpBias = {0.25f, -0.5f};

const std::vector<float>& downWeights() {  // 3 x 3 x 2 x 2
  static const std::vector<float> w = qztest::randomFloats(3 * 3 * 4, 43);
  return w;
}

// U-Net-like: a 2 x 2 convolution of stride 2 down, a transposed convolution of kernel 2, stride 2
// back up, and the skip concatenation of the input with it.
void unetModel(OnnxBuilder& b) {
  imageInput(b);
  b.initializer("down_w", {3, 3, 2, 2}, downWeights());
  auto* down = b.node("Conv", {"x", "down_w"}, {"down"});
  OnnxBuilder::attr(down, "kernel_shape", std::vector<int64_t>{2, 2});
  OnnxBuilder::attr(down, "strides", std::vector<int64_t>{2, 2});
  b.initializer("up_w", {3, kUpChannels, 2, 2}, upWeights());
  b.initializer("up_b", {kUpChannels}, kUpBias);
  auto* up = b.node("ConvTranspose", {"down", "up_w", "up_b"}, {"up"});
  OnnxBuilder::attr(up, "kernel_shape", std::vector<int64_t>{2, 2});
  OnnxBuilder::attr(up, "strides", std::vector<int64_t>{2, 2});
  OnnxBuilder::attr(b.node("Concat", {"x", "up"}, {"y"}), "axis", int64_t{1});
}

Image unetReference(const Image& x) {
  Image down = blank(3, x.h / 2, x.w / 2);
  for (int64_t o = 0; o < 3; ++o)
    for (int64_t i = 0; i < down.h; ++i)
      for (int64_t j = 0; j < down.w; ++j) {
        double acc = 0;
        for (int64_t c = 0; c < x.c; ++c)
          for (int64_t dy = 0; dy < 2; ++dy)
            for (int64_t dx = 0; dx < 2; ++dx)
              acc += x.at(c, 2 * i + dy, 2 * j + dx) *
                     downWeights()[static_cast<size_t>(((o * 3 + c) * 2 + dy) * 2 + dx)];
        cell(down, o, i, j) = static_cast<float>(acc);
      }
  Image up = blank(kUpChannels, x.h, x.w);
  for (int64_t o = 0; o < kUpChannels; ++o)
    for (int64_t y = 0; y < x.h; ++y)
      for (int64_t xx = 0; xx < x.w; ++xx) {
        double acc = kUpBias[static_cast<size_t>(o)];
        for (int64_t c = 0; c < down.c; ++c)
          acc += down.at(c, y / 2, xx / 2) *
                 upWeights()[static_cast<size_t>(((c * kUpChannels + o) * 2 + y % 2) * 2 + xx % 2)];
        cell(up, o, y, xx) = static_cast<float>(acc);
      }
  return concat(x, up);
}

// A Focus stem: the four stride-2 samplings of the image (rows and columns from 0 or 1), each by
// Slice with steps of 2, concatenated along the channels.
void focusModel(OnnxBuilder& b) {
  imageInput(b);
  b.initializerInt64("ends", {2}, {int64_t{1} << 40, int64_t{1} << 40});
  b.initializerInt64("axes", {2}, {2, 3});
  b.initializerInt64("steps", {2}, {2, 2});
  std::vector<std::string> parts;
  for (const int64_t row : {0, 1})
    for (const int64_t col : {0, 1}) {
      const std::string name = "s" + std::to_string(row) + std::to_string(col);
      b.initializerInt64(name + "_starts", {2}, {row, col});
      b.node("Slice", {"x", name + "_starts", "ends", "axes", "steps"}, {name});
      parts.push_back(name);
    }
  OnnxBuilder::attr(b.node("Concat", parts, {"y"}), "axis", int64_t{1});
}

Image focusReference(const Image& x) {
  Image y = blank(0, (x.h + 1) / 2, (x.w + 1) / 2);
  for (const int64_t row : {0, 1})
    for (const int64_t col : {0, 1}) {
      Image part = blank(x.c, (x.h - row + 1) / 2, (x.w - col + 1) / 2);
      for (int64_t c = 0; c < x.c; ++c)
        for (int64_t i = 0; i < part.h; ++i)
          for (int64_t j = 0; j < part.w; ++j)
            cell(part, c, i, j) = x.at(c, 2 * i + row, 2 * j + col);
      y = concat(y, part);
    }
  return y;
}

// 2 x 2 windows of stride 2, their largest value.
Image maxPool2(const Image& x) {
  Image y = blank(x.c, x.h / 2, x.w / 2);
  for (int64_t c = 0; c < x.c; ++c)
    for (int64_t i = 0; i < y.h; ++i)
      for (int64_t j = 0; j < y.w; ++j)
        cell(y, c, i, j) =
            std::max(std::max(x.at(c, 2 * i, 2 * j), x.at(c, 2 * i, 2 * j + 1)),
                     std::max(x.at(c, 2 * i + 1, 2 * j), x.at(c, 2 * i + 1, 2 * j + 1)));
  return y;
}

// Twice the height and width: the nearest sample, or linear between the corners' samples.
Image upsample2(const Image& x, bool linear) {
  Image y = blank(x.c, 2 * x.h, 2 * x.w);
  // The source position of output o of 2n along an axis of n.
  const auto source = [linear](int64_t o, int64_t n) {
    return linear ? static_cast<double>(o) * static_cast<double>(n - 1) /
                        static_cast<double>(2 * n - 1)
                  : static_cast<double>(o / 2);
  };
  for (int64_t c = 0; c < x.c; ++c)
    for (int64_t i = 0; i < y.h; ++i)
      for (int64_t j = 0; j < y.w; ++j) {
        const double sy = source(i, x.h), sx = source(j, x.w);
        const int64_t y0 = static_cast<int64_t>(sy), x0 = static_cast<int64_t>(sx);
        const int64_t y1 = std::min(y0 + 1, x.h - 1), x1 = std::min(x0 + 1, x.w - 1);
        const double fy = sy - static_cast<double>(y0), fx = sx - static_cast<double>(x0);
        const double top = x.at(c, y0, x0) * (1 - fx) + x.at(c, y0, x1) * fx;
        const double bottom = x.at(c, y1, x0) * (1 - fx) + x.at(c, y1, x1) * fx;
        cell(y, c, i, j) = static_cast<float>(top * (1 - fy) + bottom * fy);
      }
  return y;
}

// A context branch: a max pool of kernel 2, a x2 Resize back up (`mode`, corner-aligned when
// linear), then summed with or joined to the pool's input (hourglass and pyramid-pooling blocks).
void contextModel(OnnxBuilder& b, const std::string& mode, const std::string& join) {
  imageInput(b);
  auto* pool = b.node("MaxPool", {"x"}, {"pooled"});
  OnnxBuilder::attr(pool, "kernel_shape", std::vector<int64_t>{2, 2});
  OnnxBuilder::attr(pool, "strides", std::vector<int64_t>{2, 2});
  b.initializer("scales", {4}, {1, 1, 2, 2});
  auto* resize = b.node("Resize", {"pooled", "", "scales"}, {"up"});
  onnx::AttributeProto* m = resize->add_attribute();
  m->set_name("mode");
  m->set_type(onnx::AttributeProto::STRING);
  m->set_s(mode);
  if (mode == "linear") {
    onnx::AttributeProto* t = resize->add_attribute();
    t->set_name("coordinate_transformation_mode");
    t->set_type(onnx::AttributeProto::STRING);
    t->set_s("align_corners");
  }
  if (join == "Concat")
    OnnxBuilder::attr(b.node("Concat", {"x", "up"}, {"y"}), "axis", int64_t{1});
  else
    b.node(join, {"x", "up"}, {"y"});
}

Image sum(const Image& a, const Image& b) {
  Image y = a;
  for (size_t i = 0; i < y.v.size(); ++i) y.v[i] += b.v[i];
  return y;
}

TEST(OnnxFedSizes, DynamicSizeDetectorsReadRightAtEveryFedSize) {
  struct Row {
    const char* name;
    std::function<void(OnnxBuilder&)> build;
    std::function<Image(const Image&)> reference;
  };
  const Row rows[] = {
      {"transposed convolution and skip concatenation", unetModel, unetReference},
      {"Focus stem", focusModel, focusReference},
      // On a network that has not run yet, OpenCV sizes the upsampled branch of these at twice
      // its size in the layer shapes, and fails there; every forward is right.
      {"hourglass: pool, nearest x2, sum with the pool's input",
       [](OnnxBuilder& b) { contextModel(b, "nearest", "Add"); },
       [](const Image& x) { return sum(x, upsample2(maxPool2(x), false)); }},
      {"pyramid pooling: pool, corner-aligned linear x2, joined to the pool's input",
       [](OnnxBuilder& b) { contextModel(b, "linear", "Concat"); },
       [](const Image& x) { return concat(x, upsample2(maxPool2(x), true)); }},
  };
  // The grid detector's four input sizes (width, height).
  const std::vector<qz::NetInputSize> sizes = {{384, 288}, {320, 240}, {256, 192}, {768, 576}};
  qztest::TempDir dir;
  for (const Row& r : rows) {
    OnnxBuilder b(13);
    r.build(b);
    b.output("y");
    const std::string path = dir.file("m.qzd");
    qztest::writeFile(path, withSymbolicSides(b.bytes()));
    auto net =
        qz::BackendManager::getInstance().getBackend(0)->createNetBackend(qz::DeviceType::kCPU, 0);
    qz::NetInputFeed feed;
    feed.sizes = sizes;
    feed.channels = 3;
    net->setInputFeed(feed);
    try {
      net->load(path, {}, {}, "", "");
    } catch (const qz::Exception& e) {
      ADD_FAILURE() << r.name << ": " << e.message();
      continue;
    }
    for (const qz::NetInputSize& s : sizes) {
      const std::string at =
          std::string(r.name) + " at " + std::to_string(s.width) + "x" + std::to_string(s.height);
      Image x{3, s.height, s.width,
              qztest::randomFloats(static_cast<size_t>(3 * s.height * s.width), 7)};
      qz::Tensor in(
          qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW,
                           {1, 3, static_cast<size_t>(s.height), static_cast<size_t>(s.width)}));
      std::copy(x.v.begin(), x.v.end(), in.data<float>());
      std::vector<qz::Tensor> out;
      net->run({in}, out);
      const Image want = r.reference(x);
      ASSERT_EQ(out.size(), 1u) << at;
      EXPECT_EQ(out[0].layout().size(),
                qz::TensorSize({1, static_cast<size_t>(want.c), static_cast<size_t>(want.h),
                                static_cast<size_t>(want.w)}))
          << at;
      ASSERT_EQ(out[0].layout().elementCount(), want.v.size()) << at;
      const float* got = out[0].data<float>();
      for (size_t i = 0; i < want.v.size(); ++i)
        ASSERT_NEAR(got[i], want.v[i], 1e-4f) << at << ", element " << i;
    }
  }
}

// At odd sides the pool drops the last row and column, and the upsampled branch is a row and a
// column short of the pool's input: OpenCV fails in the sum's forward as in its layer shapes. Fed
// that size alone, the network has run no forward when its layer shapes fail: the forward shows
// the failure, and the refusal names it. (The layer check, which sees it first, is off.)
TEST(OnnxFedSizes, ContextBranchIsRefusedWhereItsForwardFails) {
  struct RulesOff {
    RulesOff() { qz::setOnnxLayerRulesForTests(false); }
    ~RulesOff() { qz::setOnnxLayerRulesForTests(true); }
  } rulesOff;
  OnnxBuilder b(13);
  contextModel(b, "nearest", "Add");
  b.output("y");
  qztest::TempDir dir;
  const std::string path = dir.file("m.qzd");
  qztest::writeFile(path, withSymbolicSides(b.bytes()));
  auto net =
      qz::BackendManager::getInstance().getBackend(0)->createNetBackend(qz::DeviceType::kCPU, 0);
  qz::NetInputFeed feed;
  feed.sizes = {{255, 191}};
  feed.channels = 3;
  net->setInputFeed(feed);
  testing::internal::CaptureStderr();
  try {
    net->load(path, {}, {}, "", "");
    ADD_FAILURE() << "accepted";
  } catch (const qz::Exception& e) {
    EXPECT_THAT(e.message(), testing::HasSubstr("' is refused: OpenCV fails in its forward at "
                                                "1x3x191x255: OpenCV(4.6.0) "));
  }
  testing::internal::GetCapturedStderr();
}

}  // namespace
