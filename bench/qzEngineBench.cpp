// Engine lifecycle and engine.config parsing.
//   build/bench/qz_engine_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "engine/qzEngineConfig.h"
#include "engine/qzLPREngine.h"

namespace {

// One engine created from a data directory without engine.config and released again: the rules
// database build dominates.
void BM_CreateReleaseEngine(benchmark::State& state) {
  char dir[] = "/tmp/qzbenchXXXXXX";
  if (mkdtemp(dir) == nullptr) {
    state.SkipWithError("no temporary directory");
    return;
  }
  for (auto _ : state) {
    QzLPREngine* engine = nullptr;
    if (createEngine(&engine, dir) != 0) state.SkipWithError("create failed");
    releaseEngineImpl(&engine);
  }
  rmdir(dir);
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
    benchmark::DoNotOptimize(parseEngineConfigText(text.data(), text.size(), config, perf,
                                                   presence));
  }
}
BENCHMARK(BM_ParseEngineConfig);

}  // namespace

BENCHMARK_MAIN();
