// Speed of the per-record label work of a frame: naming a class, converting a plate-type label
// to its category, and the UAE colour and code.
#include <benchmark/benchmark.h>

#include <string>

#include "labels/qzLabelConverters.h"
#include "labels/qzLabelTables.h"

namespace {

void BM_FindClassLabel(benchmark::State& state) {
  std::size_t classIndex = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(findClassLabel(kGulfClassLabelsByCountry, 52, classIndex));
    classIndex = (classIndex + 1) % 202;
  }
}
BENCHMARK(BM_FindClassLabel);

// Qatar has the largest keyword table; "QAT_UNO_2" matches only its last keyword.
void BM_QatarCategoryWorstCase(benchmark::State& state) {
  const QzLabelConverter& convert = kPlateCategoryConverters.at(32);
  const std::string label = "QAT_UNO_2";
  for (auto _ : state) benchmark::DoNotOptimize(convert(label));
}
BENCHMARK(BM_QatarCategoryWorstCase);

// "DU_TAX_5" is the last label of the last colour list.
void BM_UaeColorWorstCase(benchmark::State& state) {
  const QzLabelConverter& convert = kPlateColorConverters.at(20);
  const std::string label = "DU_TAX_5";
  for (auto _ : state) benchmark::DoNotOptimize(convert(label));
}
BENCHMARK(BM_UaeColorWorstCase);

// "AZ_PRV_2" is the last rule tried and looks its candidate up in the code list.
void BM_UaeCodeWorstCase(benchmark::State& state) {
  const QzPlateCodeConverter& convert = kPlateCodeConverters.at(20);
  const std::string label = "AZ_PRV_2";
  const std::string text = "5012345";
  for (auto _ : state) benchmark::DoNotOptimize(convert(label, text));
}
BENCHMARK(BM_UaeCodeWorstCase);

}  // namespace

BENCHMARK_MAIN();
