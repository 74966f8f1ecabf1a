// Plate detection on a 1920 x 1080 frame through the facade with a tiny ONNX grid
// model on the processor backend. The network's run is timed separately (a wrapper
// around the processor backend), so the counters show how much of a detection is the
// engine's own work: letterboxing, input conversion, decoding and clustering.
//
//   build/bench/qz_detection_bench --benchmark_min_time=2
#include <benchmark/benchmark.h>

#include <memory>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "countries/qzCapabilities.h"
#include "countries/qzCountryRulesDB.h"
#include "detection/qzLPD.h"
#include "onnx_builder.h"
#include "qzDetectionTiming.h"
#include "qzGridModel.h"

namespace {

void BM_DetectFullHdFrame(benchmark::State& state) {
  double runSeconds = 0.0;
  const qzbench::TimedProcessorBackend timed(runSeconds);

  qztest::TempDir dir;
  qztest::writeFile(dir.file("net0_0.qzd"), qzdet::gridModelBytes());
  QzCountryRulesDB db;
  db.init();
  QzEngineSettings settings;
  settings.speedTradeoff = static_cast<int32_t>(state.range(0));
  QzCountryProfile profile;
  if (resolveCountryProfile(settings, 0, db.byCountry, 0, profile) != 0) {
    state.SkipWithError("no profile for Generic");
    return;
  }
  QzLPD::Impl facade(dir.path(), "");
  facade.configure(profile);

  cv::Mat frame(1080, 1920, CV_8UC1, cv::Scalar(20));
  cv::rectangle(frame, cv::Rect(800, 500, 320, 160), cv::Scalar(240), cv::FILLED);
  qzbench::timeDetections(state, facade, frame, runSeconds);
}
// Input-size index 0 (384 x 288) and 3 (768 x 576).
BENCHMARK(BM_DetectFullHdFrame)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
