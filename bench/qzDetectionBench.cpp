// Plate detection on a 1920 x 1080 frame through the facade with a tiny ONNX grid
// model on the processor backend. The network's run is timed separately (a wrapper
// around the processor backend), so the counters show how much of a detection is the
// engine's own work: letterboxing, input conversion, decoding and clustering.
//
//   build/bench/qz_detection_bench --benchmark_min_time=2
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "countries/qzCapabilities.h"
#include "countries/qzCountryRulesDB.h"
#include "detection/qzLPD.h"
#include "platform/qzBackend.h"
#include "qzGridModel.h"
#include "qzTimedBackend.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string tempDataDir() {
  char pattern[] = "/tmp/qz_detection_bench_XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? dir : "/tmp";
}

void BM_DetectFullHdFrame(benchmark::State& state) {
  double runSeconds = 0.0;
  qz::BackendManager& manager = qz::BackendManager::getInstance();
  manager.resetBackends();
  manager.registerBackend(0, std::make_shared<qzbench::TimedInstance>(manager.getBackend(0), &runSeconds));

  const std::string dir = tempDataDir();
  const std::string model = dir + "/net0_0.qzd";
  {
    FILE* f = std::fopen(model.c_str(), "wb");
    const std::string bytes = qzdet::gridModelBytes();
    if (f) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }
  QzCountryRulesDB db;
  db.init();
  QzEngineSettings settings;
  settings.speedTradeoff = static_cast<int32_t>(state.range(0));
  QzCountryProfile profile;
  if (resolveCountryProfile(settings, 0, db.byCountry, 0, profile) != 0) {
    state.SkipWithError("no profile for Generic");
    return;
  }
  QzLPD::Impl facade(dir, "");
  facade.configure(profile);

  cv::Mat frame(1080, 1920, CV_8UC1, cv::Scalar(20));
  cv::rectangle(frame, cv::Rect(800, 500, 320, 160), cv::Scalar(240), cv::FILLED);
  QzLPCandidateVec list;
  facade.detect(frame, list);  // warm-up
  runSeconds = 0.0;
  const auto start = Clock::now();
  for (auto _ : state) {
    facade.detect(frame, list);
    benchmark::DoNotOptimize(list.data());
  }
  const double total = std::chrono::duration<double>(Clock::now() - start).count();
  const double n = static_cast<double>(state.iterations());
  state.counters["run_ms"] = 1000.0 * runSeconds / n;
  state.counters["outside_run_ms"] = 1000.0 * (total - runSeconds) / n;
  state.counters["outside_run_share"] = total > 0 ? (total - runSeconds) / total : 0.0;
  state.counters["boxes"] = static_cast<double>(list.size());
  std::remove(model.c_str());
  std::remove(dir.c_str());
  manager.resetBackends();
}
// Input-size index 0 (384 x 288) and 3 (768 x 576).
BENCHMARK(BM_DetectFullHdFrame)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
