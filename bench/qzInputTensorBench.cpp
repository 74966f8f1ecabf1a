// Speed of building the warped network input of one batch: 15 plate crops resized to the
// 128 x 64 source image, warped by their affines into 64 x 32 or 128 x 64 slices, for 8-bit and
// f32 network inputs, grey crops into a three-channel network.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

#include "reading/qzInputTensor.h"

namespace {

constexpr size_t kCrops = 15;

void BM_BuildWarpedInputTensor(benchmark::State& state) {
  const int32_t width = static_cast<int32_t>(state.range(0));
  const int32_t height = width / 2;
  const auto type = state.range(1) != 0 ? qz::TensorDataType::kF32 : qz::TensorDataType::kU8;
  std::vector<cv::Mat> crops;
  std::vector<float> affines;
  cv::RNG rng(18);
  for (size_t i = 0; i < kCrops; ++i) {
    cv::Mat crop(30 + static_cast<int>(i) * 3, 100 + static_cast<int>(i) * 7, CV_8UC1);
    rng.fill(crop, cv::RNG::UNIFORM, 0, 256);
    crops.push_back(crop);
    // A slight rotation and shift, as a rectifier predicts for a tilted plate.
    affines.insert(affines.end(), {0.95f, 0.05f, 0.02f, -0.04f, 0.9f, -0.03f});
  }
  std::vector<qz::Tensor> inputs(1);
  for (auto _ : state) {
    inputs[0].reuse(
        qz::TensorLayout(type, qz::TensorFormat::kNCHW,
                         {kCrops, 3, static_cast<size_t>(height), static_cast<size_t>(width)}));
    buildWarpedInputTensor(crops, 3, affines, inputs, 0, width, height, false);
    benchmark::DoNotOptimize(inputs[0].data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kCrops));
}
BENCHMARK(BM_BuildWarpedInputTensor)
    ->ArgNames({"width", "f32"})
    ->Args({64, 0})
    ->Args({64, 1})
    ->Args({128, 0})
    ->Args({128, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
