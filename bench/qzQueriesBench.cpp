// Plate format matching of one reading (as the frame driver runs it for every kept reading) and
// the capability queries that run per result record (maximum rank) or per host request.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "countries/qzCountryRulesDB.h"
#include "engine/qzCountryQueries.h"
#include "engine/qzLPREngine.h"
#include "engine/qzPlateFormatMatch.h"
#include "reading/qzPlateReading.h"

namespace {

QzPlateReading readingOf(const std::string& text, uint64_t length) {
  QzPlateReading reading;
  std::memcpy(reading.text, text.c_str(), text.size() + 1);
  reading.length = length;
  return reading;
}

// India's rules: the only country with plate formats.
const QzCountryRules& indiaRules() {
  static const QzCountryRules rules = [] {
    QzCountryRulesDB db;
    db.init();
    return db.byCountry.at(1);
  }();
  return rules;
}

// Arguments: 0 a text that fits, 1 one with a surplus character (window cut), 2 one needing a
// correction, 3 a Thai text that fits no format.
void BM_FormatMatch(benchmark::State& state) {
  static const std::pair<std::string, uint64_t> kTexts[] = {
      {"MH12AB1234", 10}, {"XMH12AB1234", 11}, {"MH12AB12O4", 10}, {"กข1234กข12", 10}};
  const auto& [text, length] = kTexts[state.range(0)];
  const QzCountryRules& rules = indiaRules();
  const QzPlateReading original = readingOf(text, length);
  QzPlateReading reading;
  for (auto _ : state) {
    std::memcpy(reading.text, original.text, sizeof(reading.text));
    reading.length = original.length;
    reading.formatIndex = findBestFormatTemplate(reading, rules);
    applyPlateFormat(rules, reading);
    benchmark::DoNotOptimize(reading.formatIndex);
  }
}
BENCHMARK(BM_FormatMatch)->DenseRange(0, 3);

class EngineFixture : public benchmark::Fixture {
 public:
  void SetUp(const benchmark::State&) override { createEngineImpl(&engine); }
  void TearDown(const benchmark::State&) override { releaseEngineImpl(&engine); }
  QzLPREngine* engine = nullptr;
};

// The frame step asks for the maximum rank of every enabled feature of every record.
BENCHMARK_F(EngineFixture, MaxRankForAdvFeature)(benchmark::State& state) {
  int32_t rank = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(queryMaxRankForAdvFeature(*engine, 20, 0, 0, 2, &rank));
  }
}

BENCHMARK_F(EngineFixture, SupportedProfiles)(benchmark::State& state) {
  int32_t profiles[3];
  uint32_t count = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(querySupportedProfiles(*engine, 27, 0, 3, profiles, &count));
  }
}

}  // namespace

BENCHMARK_MAIN();
