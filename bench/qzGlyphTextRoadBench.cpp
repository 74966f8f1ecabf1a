// The glyph text road on one 520 x 110 plate (DejaVu face, tilted, noisy) with the trained glyph
// classifier fixture, and the share of the time spent in the glyph classifier.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "qzDejaVuPlate.h"
#include "reading/qzGlyphClassifier.h"
#include "reading/qzGlyphTextRoad.h"
#include "reading/qzPlateReader.h"
#include "reading/qzReadingState.h"
#include "reading/qzTextLegacyRoad.h"

namespace {

struct Fixture {
  cv::Mat frame;
  qztest::DejaVuPlate plate;
  std::shared_ptr<QzNewOCR> ocr = std::make_shared<QzNewOCR>();
  Fixture() {
    plate.lines = {"ABC1234"};
    plate.angle = 2.0;
    frame = qztest::drawDejaVuPlate(plate);
    if (loadGlyphWeights(QZ_GLYPH_FIXTURE_DIR, ocr->mlpLayers) != 0) std::abort();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ReadTextLegacy(benchmark::State& state) {
  Fixture& f = fixture();
  QzPlateReader reader;
  reader.ocrs.push_back(f.ocr);
  const QzImageDesc luma{};
  for (auto _ : state) {
    QzLPCandidateVec candidates(1);
    candidates[0].x = f.plate.plate.x;
    candidates[0].y = f.plate.plate.y;
    candidates[0].w = f.plate.plate.width;
    candidates[0].h = f.plate.plate.height;
    std::vector<std::string> texts;
    std::vector<std::vector<QzCharBox>> boxes(1);
    std::vector<bool> flags(1);
    std::vector<cv::Rect> textBoxes(1);
    std::vector<int32_t> statuses(1, kPlateAccepted);
    const int32_t result =
        readTextLegacy(reader, candidates, texts, f.frame, luma, boxes, flags, textBoxes, statuses);
    if (result != 0 || texts[0] != "ABC1234") state.SkipWithError("the plate was not read");
    benchmark::DoNotOptimize(texts);
  }
}
BENCHMARK(BM_ReadTextLegacy)->Unit(benchmark::kMillisecond);

// The same road with a clock around each glyph classification.
void BM_ReadTextLegacyClassifierShare(benchmark::State& state) {
  Fixture& f = fixture();
  using Clock = std::chrono::steady_clock;
  Clock::duration inClassifier{};
  Clock::duration total{};
  int64_t glyphs = 0;
  const QzGlyphClassifierFn timed = [&](const cv::Mat& glyph, int32_t& l, int32_t& c) {
    const Clock::time_point start = Clock::now();
    f.ocr->classifyGlyph(glyph, l, c);
    inClassifier += Clock::now() - start;
    ++glyphs;
  };
  for (auto _ : state) {
    QzLPCandidateVec candidates(1);
    candidates[0].x = f.plate.plate.x;
    candidates[0].y = f.plate.plate.y;
    candidates[0].w = f.plate.plate.width;
    candidates[0].h = f.plate.plate.height;
    std::vector<std::string> texts;
    std::vector<std::vector<QzCharBox>> boxes(1);
    std::vector<bool> flags(1);
    std::vector<cv::Rect> textBoxes(1);
    const Clock::time_point start = Clock::now();
    readTextLegacyCandidates(timed, candidates, texts, f.frame, boxes, flags, textBoxes,
                             {kPlateAccepted});
    total += Clock::now() - start;
  }
  state.counters["classifier_share"] =
      total.count() > 0 ? static_cast<double>(inClassifier.count()) / total.count() : 0.0;
  state.counters["glyphs_per_plate"] =
      static_cast<double>(glyphs) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReadTextLegacyClassifierShare)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
