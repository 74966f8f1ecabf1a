// The detector's input road for a 1920 x 1080 frame at input index 0 (384 x 288, the frame scaled
// to 384 x 216): the road the detector takes (whole-factor area reduction straight into the
// staging tensor, one pass into the f32 three-channel input) against the general road (OpenCV's
// area resize, a letterbox copy, a conversion into a new tensor, a subtraction and a channel
// tiling), side by side in one program. Then the area reduction alone at fractional ratios
// (detector inputs from 1080p and 720p frames, a plate crop to the recognizers' 64 x 32), the
// engine's own against OpenCV's on one thread.
//
//   build/bench/qz_input_road_bench --benchmark_min_time=2
#include <benchmark/benchmark.h>

#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "platform/qzFrame.h"
#include "platform/qzTensor.h"

namespace {

constexpr int kInputW = 384;
constexpr int kInputH = 288;
constexpr int kScaledH = 216;

cv::Mat frame() {
  cv::Mat image(1080, 1920, CV_8UC1);
  cv::RNG(1).fill(image, cv::RNG::UNIFORM, 0, 256);
  return image;
}

qz::TensorLayout layout(qz::TensorDataType type, size_t channels) {
  return qz::TensorLayout(
      type, qz::TensorFormat::kNCHW,
      {1, channels, static_cast<size_t>(kInputH), static_cast<size_t>(kInputW)});
}

void BM_InputRoadDetector(benchmark::State& state) {
  const cv::Mat image = frame();
  qz::Tensor staging(layout(qz::TensorDataType::kU8, 1));
  qz::Tensor input(layout(qz::TensorDataType::kF32, 3));
  const qz::Frame source = qz::Frame::wrap(qz::FrameFormat::kGray8, qz::Size{1920, 1080},
                                           image.data, image.step[0], image.total());
  for (auto _ : state) {
    uint8_t* slot = staging.data();
    qz::Frame target = qz::Frame::wrap(qz::FrameFormat::kGray8, qz::Size{kInputW, kScaledH}, slot,
                                       kInputW, static_cast<size_t>(kInputW) * kScaledH);
    qz::resizeFrame(source, qz::Size{kInputW, kScaledH}, target, qz::ResizeMethod::kArea);
    std::memset(slot + static_cast<size_t>(kScaledH) * kInputW, 0,
                static_cast<size_t>(kInputH - kScaledH) * kInputW);
    qz::tensor_fill_input(staging, input, 127.0f);
    benchmark::DoNotOptimize(input.data());
  }
}
BENCHMARK(BM_InputRoadDetector)->Unit(benchmark::kMicrosecond);

void BM_InputRoadGeneral(benchmark::State& state) {
  const cv::Mat image = frame();
  qz::Tensor staging(layout(qz::TensorDataType::kU8, 1));
  qz::Tensor input(layout(qz::TensorDataType::kF32, 3));
  cv::Mat scaled;
  for (auto _ : state) {
    cv::resize(image, scaled, cv::Size(kInputW, kScaledH), 0, 0, cv::INTER_AREA);
    cv::Mat slot(kInputH, kInputW, CV_8UC1, staging.data(), static_cast<size_t>(kInputW));
    cv::copyMakeBorder(scaled, slot, 0, kInputH - kScaledH, 0, 0, cv::BORDER_CONSTANT,
                       cv::Scalar(0));
    qz::Tensor converted;
    qz::tensor_convert(staging, converted, qz::TensorDataType::kF32);
    qz::tensor_sub(converted, 127.0f);
    qz_tensor_tile(converted, input, 1, 3);
    benchmark::DoNotOptimize(input.data());
  }
}
BENCHMARK(BM_InputRoadGeneral)->Unit(benchmark::kMicrosecond);

// Source and target sizes of the fractional-ratio reductions.
constexpr int kRatioSizes[][4] = {
    {1920, 1080, 768, 432}, {1280, 720, 384, 216}, {1280, 720, 768, 432}, {333, 97, 64, 32}};

void areaReduceAtRatio(benchmark::State& state, bool own) {
  const int* sizes = kRatioSizes[state.range(0)];
  cv::setNumThreads(1);
  cv::Mat image(sizes[1], sizes[0], CV_8UC1);
  cv::RNG(2).fill(image, cv::RNG::UNIFORM, 0, 256);
  cv::Mat scaled(sizes[3], sizes[2], CV_8UC1);
  const qz::Frame source = qz::Frame::wrap(qz::FrameFormat::kGray8, qz::Size{sizes[0], sizes[1]},
                                           image.data, image.step[0], image.total());
  qz::Frame target = qz::Frame::wrap(qz::FrameFormat::kGray8, qz::Size{sizes[2], sizes[3]},
                                     scaled.data, scaled.step[0], scaled.total());
  for (auto _ : state) {
    if (own)
      qz::resizeFrame(source, qz::Size{sizes[2], sizes[3]}, target, qz::ResizeMethod::kArea);
    else
      cv::resize(image, scaled, scaled.size(), 0, 0, cv::INTER_AREA);
    benchmark::DoNotOptimize(scaled.data);
  }
  state.SetLabel(std::to_string(sizes[0]) + "x" + std::to_string(sizes[1]) + " to " +
                 std::to_string(sizes[2]) + "x" + std::to_string(sizes[3]));
}
void BM_AreaReduceRatioOwn(benchmark::State& state) { areaReduceAtRatio(state, true); }
void BM_AreaReduceRatioOpenCv(benchmark::State& state) { areaReduceAtRatio(state, false); }
BENCHMARK(BM_AreaReduceRatioOwn)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AreaReduceRatioOpenCv)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
