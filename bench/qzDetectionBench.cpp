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

namespace {

using Clock = std::chrono::steady_clock;

// Forwards to a real network and adds the duration of every run to `runSeconds`.
class TimedNet : public qz::INetBackend {
 public:
  TimedNet(std::unique_ptr<qz::INetBackend> inner, double* runSeconds)
      : inner_(std::move(inner)), runSeconds_(runSeconds) {}
  void load(const std::string& path, const std::vector<std::string>& in,
            const std::vector<std::string>& out, const std::string& variant,
            const std::string& extraPath) override {
    inner_->load(path, in, out, variant, extraPath);
  }
  std::vector<std::string> getInputNames() const override { return inner_->getInputNames(); }
  std::vector<std::string> getOutputNames() const override { return inner_->getOutputNames(); }
  qz::TensorLayout getInputLayout(size_t i) const override { return inner_->getInputLayout(i); }
  qz::TensorLayout getOutputLayout(size_t i) const override { return inner_->getOutputLayout(i); }
  void run(const std::vector<qz::Tensor>& in, std::vector<qz::Tensor>& out) override {
    const auto start = Clock::now();
    inner_->run(in, out);
    *runSeconds_ += std::chrono::duration<double>(Clock::now() - start).count();
  }
  void setOption(int32_t option, int32_t value) override { inner_->setOption(option, value); }
  int32_t query(int32_t what) const override { return inner_->query(what); }

 private:
  std::unique_ptr<qz::INetBackend> inner_;
  double* runSeconds_;
};

class TimedInstance : public qz::BackendInstance {
 public:
  TimedInstance(std::shared_ptr<qz::BackendInstance> inner, double* runSeconds)
      : inner_(std::move(inner)), runSeconds_(runSeconds) {}
  qz::BackendId id() const override { return inner_->id(); }
  using qz::BackendInstance::createNetBackend;
  std::unique_ptr<qz::INetBackend> createNetBackend(qz::DeviceType type, int32_t device) override {
    auto net = inner_->createNetBackend(type, device);
    return net ? std::make_unique<TimedNet>(std::move(net), runSeconds_) : nullptr;
  }

 private:
  std::shared_ptr<qz::BackendInstance> inner_;
  double* runSeconds_;
};

std::string tempDataDir() {
  char pattern[] = "/tmp/qz_detection_bench_XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? dir : "/tmp";
}

void BM_DetectFullHdFrame(benchmark::State& state) {
  double runSeconds = 0.0;
  qz::BackendManager& manager = qz::BackendManager::getInstance();
  manager.resetBackends();
  manager.registerBackend(0, std::make_shared<TimedInstance>(manager.getBackend(0), &runSeconds));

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
