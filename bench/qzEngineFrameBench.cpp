// A whole frame through the C interface with a detector of realistic size, against a bare OpenCV
// forward of the same network at the same input size, alternated in one loop so that both see the
// same machine state. Frames of 1920 x 1080 and 1280 x 720 at input-size indexes 0 and 3. The
// counters give the engine's own share of a frame (everything but the bare forward: `own_share`
// from the mean times, `own_share_median` from the median of the per-iteration differences, which
// a busy machine disturbs less), the share of the frame spent outside the network's run
// (`outside_run_share` and `outside_run_ms`, measured within the same calls) and the ratio of the
// forward inside the engine to the bare one.
//
//   build/bench/qz_engine_frame_bench --benchmark_min_time=3
//
// The model is the tests' grid detector of realistic size (qzRealisticDetectorModel.h: a
// ResNet-like trunk of 2.6 GFLOPs at 384 x 288 behind the grid detector's contract).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <random>
#include <string>
#include <vector>

#include "detection/qzGridModel.h"
#include "detection/qzRealisticDetectorModel.h"
#include "engine/qzHostFrameBuffer.h"
#include "onnx_builder.h"
#include "platform/qzBackend.h"
#include "platform/trial/qzModelTrial.h"
#include "qzTimedBackend.h"
#include "qz_lpr.h"
#include "reading/qzGlyphWeightWriter.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string& realisticModel() { return qzdet::realisticDetectorBytes(); }

// The detector's input sizes by input-size index.
constexpr int32_t kInputSizes[4][2] = {{384, 288}, {320, 240}, {256, 192}, {768, 576}};

void BM_FrameAgainstBareForward(benchmark::State& state) {
  const int32_t index = static_cast<int32_t>(state.range(0));
  const int32_t frameHeight = static_cast<int32_t>(state.range(1));
  const int32_t frameWidth = frameHeight * 16 / 9;
  cv::setNumThreads(1);
  double engineForwardSeconds = 0.0;
  qz::BackendManager& manager = qz::BackendManager::getInstance();
  manager.resetBackends();
  qz::Tensor engineInput;  // the detector's input of the first frame, for the bare forward
  manager.registerBackend(0, std::make_shared<qzbench::TimedInstance>(
                                 manager.getBackend(0), &engineForwardSeconds, &engineInput));
  qztest::TempDir dir;
  qztest::writeFile(dir.file("net0_0.qzd"), realisticModel());
  qztest::writeGlyphWeightFile(dir.path());

  cv::dnn::Net bare;
  try {
    bare = cv::dnn::readNetFromONNX(realisticModel().data(), realisticModel().size());
  } catch (const cv::Exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  QZ_LPR_Engine* engine = nullptr;
  QZ_LPR_EngineParams defaults{};
  QZ_LPR_GetDefaultParams(&defaults);
  defaults.performance.SpeedTradeoff = index;
  const int32_t status = QZ_LPR_CreateEngineExt(&engine, &defaults.configuration,
                                                &defaults.performance, dir.path().c_str(), nullptr);
  if (status != QZ_LPR_OK) {
    state.SkipWithError(("create failed: " + std::to_string(status)).c_str());
    return;
  }
  const QZ_LPR_VideoParams video{frameWidth, frameHeight, 2};
  QZ_LPR_SetVideoParameters(engine, &video);
  QZ_LPR_SetProcessingMode(engine, 0);

  // A textured dark frame: the detector finds nothing, so the frame is the detection road.
  QzHostFrame host(frameWidth, frameHeight, frameWidth);
  std::mt19937 random(3);
  for (uint8_t& p : host.luma) p = static_cast<uint8_t>(40 + random() % 40);
  QZ_LPR_Frame& frame = host.frame;
  frame.time = QZ_LPR_TimeStamp{2026, 0, 4, 1, 12, 0, 0, 0};

  bare.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  bare.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  const std::vector<cv::String> names = {"coverage", "bboxes"};
  std::vector<cv::Mat> outputs;

  QZ_LPR_LPInfoSet results{};
  QZ_LPR_ProcessFrame(engine, &frame, &results);  // warm-up of both roads
  // The bare forward gets the very input the engine gave its network.
  const int sizes[4] = {1, 3, kInputSizes[index][1], kInputSizes[index][0]};
  if (!engineInput.initialized() ||
      engineInput.layout().byteSpan() != 3u * sizes[2] * sizes[3] * sizeof(float)) {
    state.SkipWithError("the engine's input was not seen");
    QZ_LPR_ReleaseEngine(&engine);
    return;
  }
  const cv::Mat blob(4, sizes, CV_32F, engineInput.data());
  bare.setInput(blob, "data");
  bare.forward(outputs, names);

  double frameSeconds = 0.0;
  double bareSeconds = 0.0;
  std::vector<double> frameTimes;
  std::vector<double> ownTimes;  // frame minus the bare forward that follows it
  engineForwardSeconds = 0.0;
  for (auto _ : state) {
    auto start = Clock::now();
    if (QZ_LPR_ProcessFrame(engine, &frame, &results) != QZ_LPR_OK) {
      state.SkipWithError("frame failed");
      break;
    }
    const double frameTime = std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    bare.setInput(blob, "data");
    bare.forward(outputs, names);
    const double bareTime = std::chrono::duration<double>(Clock::now() - start).count();
    frameSeconds += frameTime;
    bareSeconds += bareTime;
    frameTimes.push_back(frameTime);
    ownTimes.push_back(frameTime - bareTime);
  }
  const auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  const double medianFrame = median(frameTimes);
  const double n = static_cast<double>(state.iterations());
  state.counters["frame_ms"] = 1000.0 * frameSeconds / n;
  state.counters["bare_forward_ms"] = 1000.0 * bareSeconds / n;
  state.counters["engine_forward_ms"] = 1000.0 * engineForwardSeconds / n;
  state.counters["own_share"] = frameSeconds > 0 ? (frameSeconds - bareSeconds) / frameSeconds : 0;
  state.counters["forward_ratio"] = bareSeconds > 0 ? engineForwardSeconds / bareSeconds : 0;
  state.counters["own_share_median"] = medianFrame > 0 ? median(ownTimes) / medianFrame : 0;
  state.counters["outside_run_ms"] = 1000.0 * (frameSeconds - engineForwardSeconds) / n;
  state.counters["outside_run_share"] =
      frameSeconds > 0 ? (frameSeconds - engineForwardSeconds) / frameSeconds : 0;
  state.SetLabel(std::to_string(frameWidth) + "x" + std::to_string(frameHeight) + ", index " +
                 std::to_string(index));
  QZ_LPR_ReleaseEngine(&engine);
  manager.resetBackends();
}
// Input-size index 0 (384 x 288) and 3 (768 x 576), frames of 1080 and 720 rows.
BENCHMARK(BM_FrameAgainstBareForward)
    ->ArgsProduct({{0, 3}, {1080, 720}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Engine creation (country 0, profile 0, with the glyph weights) on the realistic detector
// (second arg 1) or the tests' tiny grid detector, the sample's kind (0): first arg 0 without the
// model trial, 1 with a first trial every time (the verdict cache emptied), 2 with the verdict
// cached.
void BM_CreateEngine(benchmark::State& state) {
  const int64_t mode = state.range(0);
  qz::BackendManager::getInstance().resetBackends();
  qztest::TempDir dir;
  qztest::writeFile(dir.file("net0_0.qzd"),
                    state.range(1) ? realisticModel() : qzdet::gridModelBytes(384, 288, 2));
  qztest::writeGlyphWeightFile(dir.path());
  QZ_LPR_EngineParams defaults{};
  QZ_LPR_GetDefaultParams(&defaults);
  qz::setTrialEnabledForTests(mode != 0);
  const auto create = [&] {
    QZ_LPR_Engine* engine = nullptr;
    const int32_t status = QZ_LPR_CreateEngineExt(
        &engine, &defaults.configuration, &defaults.performance, dir.path().c_str(), nullptr);
    if (status == QZ_LPR_OK) QZ_LPR_ReleaseEngine(&engine);
    return status;
  };
  if (create() != QZ_LPR_OK) state.SkipWithError("create failed");
  for (auto _ : state) {
    if (mode == 1) qz::clearTrialCacheForTests();
    benchmark::DoNotOptimize(create());
  }
  qz::setTrialEnabledForTests(true);
}
BENCHMARK(BM_CreateEngine)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
