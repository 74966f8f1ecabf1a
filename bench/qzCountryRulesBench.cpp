// The rules database is built once per engine creation; these measure that build
// and the first-match lookup that configuration and capability queries repeat.
#include <benchmark/benchmark.h>

#include "countries/qzCountryRegistry.h"
#include "countries/qzCountryRulesDB.h"
#include "countries/qzRuleConstants.h"

namespace {

void BM_RulesDatabaseInit(benchmark::State& state) {
  for (auto _ : state) {
    QzCountryRulesDB db;
    db.init();
    benchmark::DoNotOptimize(db.byCountry.size());
  }
}
BENCHMARK(BM_RulesDatabaseInit)->Unit(benchmark::kMicrosecond);

void BM_FirstMatchingGroup(benchmark::State& state) {
  QzCountryRulesDB db;
  db.init();
  const QzCountryRules& usa = db.byCountry.at(2);
  QzEngineSettings s;
  s.profile = 9;
  s.backend = 17;
  s.procMode = 2;
  s.advFeatures = kAdvState;
  for (auto _ : state) {
    int found = -1;
    for (size_t g = 0; g < usa.ruleGroups.size(); ++g) {
      if (usa.ruleGroups[g].selectors[0].matches(s)) {
        found = static_cast<int>(g);
        break;
      }
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_FirstMatchingGroup);

void BM_FindCountryIdByName(benchmark::State& state) {
  int32_t id = 0;
  for (auto _ : state) benchmark::DoNotOptimize(findCountryId("Hungary", 0, &id));
}
BENCHMARK(BM_FindCountryIdByName);

}  // namespace

BENCHMARK_MAIN();
