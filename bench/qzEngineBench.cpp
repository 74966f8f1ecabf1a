// Engine lifecycle and engine.config parsing.
//   build/bench/qz_engine_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <exception>
#include <memory>
#include <string>

#include "engine/qzEngineConfig.h"
#include "engine/qzLPREngine.h"
#include "onnx_builder.h"
#include "qzGridModel.h"
#include "reading/qzGlyphWeightWriter.h"

namespace {

// A data directory holding every model file a default engine loads (now the tiny grid detector
// for country 0, backend 0, and the glyph classifier weights), removed with its contents.
// Throws when it cannot be made.
std::unique_ptr<qztest::TempDir> modelDir() {
  auto dir = std::make_unique<qztest::TempDir>();
  qztest::writeFile(dir->file("net0_0.qzd"), qzdet::gridModelBytes());
  qztest::writeGlyphWeightFile(dir->path());
  return dir;
}

// One engine created from a data directory with the test models and released again: the rules
// database build and the detector's network load.
void BM_CreateReleaseEngine(benchmark::State& state) {
  std::unique_ptr<qztest::TempDir> dir;
  try {
    dir = modelDir();
  } catch (const std::exception&) {
    state.SkipWithError("no data directory");
    return;
  }
  for (auto _ : state) {
    QzLPREngine* engine = nullptr;
    if (createEngine(&engine, dir->path().c_str()) != 0) {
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
