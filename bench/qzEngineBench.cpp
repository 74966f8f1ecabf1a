// Engine lifecycle and engine.config parsing.
//   build/bench/qz_engine_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/qzEngineConfig.h"
#include "engine/qzLPREngine.h"
#include "qzGridModel.h"

namespace {

// A data directory holding every model file a default engine loads (now the tiny grid detector
// for country 0, backend 0), removed with its contents.
class ModelDir {
 public:
  ModelDir() {
    char pattern[] = "/tmp/qzbenchXXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    path_ = pattern;
    const std::string bytes = qzdet::gridModelBytes();
    std::FILE* file = std::fopen((path_ + "/net0_0.qzd").c_str(), "wb");
    const bool written =
        file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file != nullptr) std::fclose(file);
    if (!written) path_.clear();
  }
  ~ModelDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// One engine created from a data directory with the test models and released again: the rules
// database build and the detector's network load.
void BM_CreateReleaseEngine(benchmark::State& state) {
  const ModelDir dir;
  if (dir.path().empty()) {
    state.SkipWithError("no data directory");
    return;
  }
  for (auto _ : state) {
    QzLPREngine* engine = nullptr;
    if (createEngine(&engine, dir.path().c_str()) != 0) {
      state.SkipWithError("create failed");
      break;
    }
    releaseEngineImpl(&engine);
  }
}
BENCHMARK(BM_CreateReleaseEngine)->Unit(benchmark::kMillisecond);

void BM_ParseEngineConfig(benchmark::State& state) {
  const std::string text =
      R"({"SpeedTradeoff":"1","NumCores":"-1","Country":"ME","Profile":"6","ProcMode":"0",)"
      R"("DeviceId":"0","Reserved1":"7","Backend":"14","OptLevel":"1","FinetuneLPBBox":"1",)"
      R"("Classify":["Country","State","Type"]})";
  for (auto _ : state) {
    QZ_LPR_Configuration config{};
    QZ_LPR_PerformanceParams perf{-1, 0, 0, 0, 0, 1, 0};
    uint32_t presence = 0;
    benchmark::DoNotOptimize(
        parseEngineConfigText(text.data(), text.size(), config, perf, presence));
  }
}
BENCHMARK(BM_ParseEngineConfig);

}  // namespace

BENCHMARK_MAIN();
