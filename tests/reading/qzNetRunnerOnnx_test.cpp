// A rectifier and a recognizer pair run for real through the processor backend: tiny ONNX models
// loaded by createCnnBackend under the names netTensorNames gives, the rectifier's affines fed to
// the warped run, for a recognizer with an f32 and one with an 8-bit input.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "onnx_builder.h"
#include "reading/qzNetRunner.h"

namespace {

constexpr int64_t kW = 64;
constexpr int64_t kH = 32;
constexpr float kRectifierScale = 1.3f;

// data (N x 3 x 32 x 64, f32) -> fc0_2 (N x 6 x 1 x 1): the identity affine divided by 1.3 for
// every crop (a 1 x 1 convolution with zero weights over the pooled input, and that bias).
std::string rectifierModel() {
  qztest::OnnxBuilder b;
  b.input("data", onnx::TensorProto::FLOAT, {-1, 3, kH, kW});
  b.node("GlobalAveragePool", {"data"}, {"pooled"});
  b.initializer("w", {6, 3, 1, 1}, std::vector<float>(18, 0.0f));
  const float k = 1.0f / kRectifierScale;
  b.initializer("b", {6}, {k, 0, 0, 0, k, 0});
  auto* conv = b.node("Conv", {"pooled", "w", "b"}, {"fc0_2"});
  qztest::OnnxBuilder::attr(conv, "kernel_shape", std::vector<int64_t>{1, 1});
  b.output("fc0_2");
  return b.bytes();
}

// data (N x 3 x 32 x 64, f32 or u8) -> fc1_2 (N x 3 x 1 x 1): each crop's mean per channel.
std::string meanModel(bool u8Input) {
  qztest::OnnxBuilder b;
  std::string pooledInput = "data";
  if (u8Input) {
    b.input("data", onnx::TensorProto::UINT8, {-1, 3, kH, kW});
    auto* cast = b.node("Cast", {"data"}, {"data_f"});
    qztest::OnnxBuilder::attr(cast, "to", int64_t{onnx::TensorProto::FLOAT});
    pooledInput = "data_f";
  } else {
    b.input("data", onnx::TensorProto::FLOAT, {-1, 3, kH, kW});
  }
  b.node("GlobalAveragePool", {pooledInput}, {"fc1_2"});
  b.output("fc1_2");
  return b.bytes();
}

TEST(NetRunnerOnnx, RectifiedCropsOfThreeGreyLevelsComeBackAsTheirLevels) {
  qztest::TempDir dir;
  qztest::writeFile(dir.file("net2_0_0.qzc"), rectifierModel());
  const int32_t kind = 0;
  const int32_t channels = cnnChannelCount(kind);
  // Crops of distinct sizes and grey levels; none is 128 x 64 or 64 x 32.
  const std::vector<cv::Mat> crops = {cv::Mat(20, 90, CV_8UC1, cv::Scalar(30)),
                                      cv::Mat(48, 150, CV_8UC1, cv::Scalar(120)),
                                      cv::Mat(11, 37, CV_8UC1, cv::Scalar(240))};
  const float levels[] = {30, 120, 240};
  for (const bool u8Input : {false, true}) {
    const std::string name = u8Input ? "8-bit recognizer" : "f32 recognizer";
    const std::string recognizerPath = dir.file(u8Input ? "u8_1.qzc" : "f32_1.qzc");
    qztest::writeFile(recognizerPath, meanModel(u8Input));

    std::vector<std::string> inputNames, outputNames;
    netTensorNames(kind, channels, 0, 1, 6, inputNames, outputNames);
    std::unique_ptr<qz::INetBackend> rectifier;
    ASSERT_EQ(createCnnBackend(dir.file("net2_0_0.qzc"), rectifier, inputNames, outputNames, kind,
                               11, 0, 0, 0, 2, ""),
              0)
        << name;
    netTensorNames(kind, channels, 0, 0, 6, inputNames, outputNames);
    ASSERT_EQ(outputNames, std::vector<std::string>{"fc1_2"});
    std::unique_ptr<qz::INetBackend> recognizer;
    ASSERT_EQ(createCnnBackend(recognizerPath, recognizer, inputNames, outputNames, kind, 12, 0, 0,
                               0, 2, ""),
              0)
        << name;

    QzNetRunParams params;
    params.channels = channels;
    std::vector<qz::Tensor> inputs;
    std::vector<qz::Tensor> outputs;
    const QzNetOutput rectified = runCnn(*rectifier, params, crops, inputs, outputs);
    ASSERT_TRUE(rectified.holds(6 * 3)) << name << ": " << rectified.elementCount;
    std::vector<float> affines(rectified.values(), rectified.values() + 18);
    for (float& v : affines) v *= kRectifierScale;
    const float identity[] = {1, 0, 0, 0, 1, 0};
    for (size_t i = 0; i < affines.size(); ++i)
      EXPECT_NEAR(affines[i], identity[i % 6], 1e-6) << name << " affine value " << i;

    const QzNetOutput means = runWarpedCnn(*recognizer, params, crops, affines, inputs, outputs);
    ASSERT_TRUE(means.holds(3 * 3)) << name << ": " << means.elementCount;
    // The f32 mean sums 2,048 values in single precision: a relative error of a few 1e-5.
    for (size_t crop = 0; crop < 3; ++crop) {
      const float expected = u8Input ? levels[crop] : levels[crop] / 255.0f;
      for (size_t c = 0; c < 3; ++c)
        EXPECT_NEAR(means.values()[crop * 3 + c], expected, 1e-4f * std::max(1.0f, expected))
            << name << " crop " << crop << " channel " << c;
    }
  }
}

}  // namespace
