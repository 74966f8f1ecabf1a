// The plate-type pass for Saudi Arabia on a 1920 x 1080 two-plane frame with 4 candidates, over
// scripted networks that answer at once, so the time is the pass's own: the colour conversion of
// the four crops (not of the whole frame), the input tensors, the ranking.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "qzReadingTestUtil.h"
#include "qzRecognizerTestUtil.h"
#include "reading/qzPlateTypePass.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

void BM_PlateTypePassSaudi(benchmark::State& state) {
  const int32_t prefix = 1 + 8 * 55;
  auto backend = std::make_unique<qzrec::PairBackend>(
      6, qzrec::rectifierScript(), qzrec::recognizerScript(prefix + 34, nullptr));
  QzPlateReader reader;
  reader.plateTypeRecognizer = std::make_unique<QzPlateTypeRecognizer>();
  if (reader.plateTypeRecognizer->init("/d", "", qzrec::recognizerProfile(35, 0, 6), 1) != 0) {
    state.SkipWithError("set-up failed");
    return;
  }
  // Format 8 (pixel format 1): full luma, chroma pairs at half width and half height.
  std::vector<uint8_t> luma(static_cast<size_t>(kWidth) * kHeight);
  std::vector<uint8_t> chroma(static_cast<size_t>(kWidth) * kHeight / 2);
  for (size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<uint8_t>(i * 7 % 251);
  for (size_t i = 0; i < chroma.size(); ++i) chroma[i] = static_cast<uint8_t>(100 + i % 50);
  QzImageDesc lumaDesc;
  lumaDesc.width = kWidth;
  lumaDesc.height = kHeight;
  lumaDesc.step = kWidth;
  lumaDesc.data = luma.data();
  QzImageDesc chromaDesc;
  chromaDesc.width = kWidth;
  chromaDesc.height = kHeight / 2;
  chromaDesc.step = kWidth;
  chromaDesc.data = chroma.data();
  const cv::Mat image(kHeight, kWidth, CV_8UC1, luma.data());
  const QzLPCandidateVec plates = {
      qzread::candidate(200, 300, 180, 45), qzread::candidate(700, 500, 160, 40),
      qzread::candidate(1200, 650, 200, 50), qzread::candidate(1600, 900, 150, 38)};

  for (auto _ : state) {
    QzLPCandidateVec candidates = plates;
    std::vector<std::string> labels;
    QzRankedLists lists(candidates.size());
    classifyPlateType(reader, image, lumaDesc, chromaDesc, 1, candidates, labels, lists);
    benchmark::DoNotOptimize(labels.data());
  }
}
BENCHMARK(BM_PlateTypePassSaudi)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
