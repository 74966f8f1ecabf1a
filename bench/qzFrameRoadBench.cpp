// The frame road around the plate reader: one 1920 x 1080 frame with 15 scripted readings (and
// 20 detector boxes) through the frame driver, the frame step and record completion; the same
// with the legacy short records; and a frame skipped by the interval rule.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/qzAcceptingOcr.h"
#include "engine/qzComponentFactory.h"
#include "engine/qzFrameStep.h"
#include "engine/qzHostFrameBuffer.h"
#include "engine/qzLPREngine.h"
#include "qz_lpr.h"

namespace {

// Replaces the plate reader with canned data: each call copies prepared readings and boxes and
// looks at no image, so the benchmarks time the code around the reading.
class QzFixedReadStage : public QzPlateReadStage {
 public:
  // Writes at most the smallest of the prepared readings, request.maxReadings and slotCount, and
  // reports that number in count; readings beyond it are dropped while the call still returns 0.
  // The boxes are copied whole, whatever the limits.
  int32_t readPlates(const QzPlateReadRequest& request, QzPlateSlot* slots, uint32_t slotCount,
                     uint32_t* count, std::vector<QzDetectionBox>& outBoxes) override {
    outBoxes = boxes;
    uint32_t n = 0;
    for (; n < readings.size() && n < request.maxReadings && n < slotCount; ++n) {
      slots[n] = readings[n];
    }
    *count = n;
    return 0;
  }
  std::vector<QzPlateReading> readings;
  std::vector<QzDetectionBox> boxes;
};

class QzIdleDetector : public QzDetectorFacade {
 public:
  void configure(const QzCountryProfile&) override {}
  // Finds no plate.
  void detect(const cv::Mat&, QzLPCandidateVec& candidates) override { candidates.clear(); }
};

// Hands the engine a stage the benchmark can still reach: plateReadStage returns the member
// itself, so readings added after engine creation are seen by later frames.
class QzBenchFactory : public QzComponentFactory {
 public:
  std::shared_ptr<QzDetectorFacade> createDetector(const std::string&,
                                                   const std::string&) override {
    return std::make_shared<QzIdleDetector>();
  }
  std::shared_ptr<QzNewOCR> createOcr() override { return std::make_shared<QzAcceptingOcr>(); }
  QzPlateReadStage& plateReadStage() override { return stage; }
  QzFixedReadStage stage;
};

// An engine with its scripted stage and one reusable frame. Callers must check status before using
// engine, because the constructor stops early when creation fails.
struct QzBenchEngine {
  explicit QzBenchEngine(int32_t mode) : host(1920, 1080, 1920, 90) {
    QZ_LPR_Configuration config{};
    config.country = 52;  // Kuwait: codes in the extra field, legacy text forms
    config.Profile = 6;
    const QZ_LPR_PerformanceParams perf{-1, 0, 0, 0, 0, 1, 0};
    status = createEngineExt(&engine, config, perf, nullptr, nullptr, &factory);
    if (status != QZ_LPR_OK) return;
    const QZ_LPR_VideoParams video{1920, 1080, 2};
    status = QZ_LPR_SetVideoParameters(reinterpret_cast<QZ_LPR_Engine*>(engine), &video);
    engine->state->params->processingMode = mode;
    // Matters together with the fixed frame time below: two frames are 0 ms apart, less than 500,
    // so mode 1 skips the repeat, while the mode 0 benchmarks still expect 15 records from each
    // frame.
    engine->state->params->performance.minFrameIntervalMs = 500;
    for (int i = 0; i < 15; ++i) {
      QzPlateReading r;
      std::strcpy(r.text, "1234567");
      r.length = 7;
      // Boxes start 100 pixels apart but are 120 wide, so neighbours overlap by 20; the last spans
      // 1400 to 1520, inside the 1920-pixel frame.
      r.x = static_cast<int16_t>(100 * i);
      r.y = 500;
      r.width = 120;
      r.height = 40;
      r.statusScore = 60;
      r.plateConfidence = 30;
      for (int k = 0; k < 7; ++k) {
        r.chars[k].utf8[0] = r.text[k];
        // A step of 15 with width 14 leaves a one-pixel gap; the seventh character ends at 90 + 14
        // = 104, within the 120-pixel plate.
        r.chars[k].x = static_cast<float>(r.x + 15 * k);
        r.chars[k].width = 14;
        r.chars[k].height = 30;
        r.chars[k].confidence = 950;
      }
      factory.stage.readings.push_back(r);
    }
    factory.stage.boxes.assign(20, QzDetectionBox{100, 500, 120, 40, 0});
    frame.time = QZ_LPR_TimeStamp{2024, 4, 0, 10, 12, 0, 0, 0};
  }
  // The destructor body runs before members are destroyed, so the factory and its stage still
  // exist while the engine is released.
  ~QzBenchEngine() { releaseEngineImpl(&engine); }

  QzBenchFactory factory;
  QzLPREngine* engine = nullptr;
  int32_t status = QZ_LPR_OK;
  QzHostFrame host;
  QZ_LPR_Frame& frame = host.frame;
};

void BM_FrameRoadFullRecords(benchmark::State& state) {
  QzBenchEngine bench(0);
  if (bench.status != QZ_LPR_OK) return state.SkipWithError("engine set-up failed");
  auto results = std::make_unique<QZ_LPR_LPInfoExSet>();
  for (auto _ : state) {
    const int32_t status = processFrameEx(*bench.engine, bench.frame, *results, false);
    // Requiring all 15 records proves no reading was lost on the way and makes index 14 below
    // valid.
    if (status != QZ_LPR_OK || results->count != 15) return state.SkipWithError("frame failed");
    benchmark::DoNotOptimize(results->records[14].box);
  }
}
BENCHMARK(BM_FrameRoadFullRecords);

void BM_FrameRoadShortLegacyRecords(benchmark::State& state) {
  QzBenchEngine bench(0);
  if (bench.status != QZ_LPR_OK) return state.SkipWithError("engine set-up failed");
  auto results = std::make_unique<QZ_LPR_LPInfoSet>();
  for (auto _ : state) {
    const int32_t status = processFrameLegacy(*bench.engine, bench.frame, *results, true);
    if (status != QZ_LPR_OK || results->count != 15) return state.SkipWithError("frame failed");
    benchmark::DoNotOptimize(results->records[14].box);
  }
}
BENCHMARK(BM_FrameRoadShortLegacyRecords);

void BM_FrameSkippedByTheIntervalRule(benchmark::State& state) {
  QzBenchEngine bench(1);
  if (bench.status != QZ_LPR_OK) return state.SkipWithError("engine set-up failed");
  auto results = std::make_unique<QZ_LPR_LPInfoExSet>();
  // Without this untimed call the first timed iteration would have no earlier frame to be measured
  // against, and would fail the check for zero records.
  processFrameEx(*bench.engine, bench.frame, *results, false);  // the reference frame
  for (auto _ : state) {
    const int32_t status = processFrameEx(*bench.engine, bench.frame, *results, false);
    // A skipped frame counts as success with an empty result, so both are checked.
    if (status != QZ_LPR_OK || results->count != 0) return state.SkipWithError("not skipped");
  }
}
BENCHMARK(BM_FrameSkippedByTheIntervalRule);

}  // namespace

BENCHMARK_MAIN();
