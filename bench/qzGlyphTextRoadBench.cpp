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

// The per-frame lists of one candidate on the fixture's plate, made anew for every iteration (the
// road rewrites the candidate's box and appends to the lists).
struct Frame {
  QzLPCandidateVec candidates = QzLPCandidateVec(1);
  std::vector<std::string> texts;
  std::vector<std::vector<QzCharBox>> boxes = std::vector<std::vector<QzCharBox>>(1);
  std::vector<bool> flags = std::vector<bool>(1);
  std::vector<cv::Rect> textBoxes = std::vector<cv::Rect>(1);
  explicit Frame(const cv::Rect& plate) {
    candidates[0].x = plate.x;
    candidates[0].y = plate.y;
    candidates[0].w = plate.width;
    candidates[0].h = plate.height;
  }
};

void BM_ReadTextLegacy(benchmark::State& state) {
  Fixture& f = fixture();
  QzPlateReader reader;
  reader.ocrs.push_back(f.ocr);
  const QzImageDesc luma{};
  std::vector<int32_t> statuses(1, kPlateAccepted);  // readTextLegacy leaves them as they are
  for (auto _ : state) {
    Frame frame(f.plate.plate);
    const int32_t result = readTextLegacy(reader, frame.candidates, frame.texts, f.frame, luma,
                                          frame.boxes, frame.flags, frame.textBoxes, statuses);
    if (result != 0 || frame.texts[0] != "ABC1234") state.SkipWithError("the plate was not read");
    benchmark::DoNotOptimize(frame.texts);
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
  const std::vector<int32_t> statuses(1, kPlateAccepted);
  for (auto _ : state) {
    Frame frame(f.plate.plate);
    const Clock::time_point start = Clock::now();
    readTextLegacyCandidates(timed, frame.candidates, frame.texts, f.frame, frame.boxes,
                             frame.flags, frame.textBoxes, statuses);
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
