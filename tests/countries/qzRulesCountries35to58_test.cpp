// Sweeps of engine configurations over the rules of countries 35 to 58 and Generic
// (0), and the relations between their parameter sets. The rule tables of these
// countries make statements about whole ranges of configurations (no configuration
// is answered by two groups; each sub-mode reaches one series of groups; a
// multi-country series repeats the plain one) and about how every set derives from
// one base set; these tests check those statements over a grid instead of rereading
// the tables. Group-by-group data, counts, backend orders and single probes are
// checked in qzRuleChecks_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "countries/qzCountryRulesDB.h"
#include "countries/qzEngineSettings.h"
#include "countries/qzProcessingParams.h"
#include "countries/qzRuleSweep.h"

namespace {

const std::vector<int> kCountries = {35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
                                     48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 0};

using namespace qz_rule_sweep;

// The 1-based groups of the country that accept the configuration, in order.
std::vector<int> acceptingGroups(const QzCountryRules& rules, const Config& c) {
  const QzEngineSettings s = settingsOf(c);
  std::vector<int> groups;
  for (size_t g = 0; g < rules.ruleGroups.size(); ++g) {
    for (const QzSettingsSelector& selector : rules.ruleGroups[g].selectors) {
      if (selector.matches(s)) {
        groups.push_back(static_cast<int>(g) + 1);
        break;
      }
    }
  }
  return groups;
}

// clang-format off
const Series kSeries[] = {
    {35, 0, 1, 6}, {35, 7, 7, 12},                 // SaudiArabia's own multi-country series
    {36, 0, 1, 6},
    {37, 0, 1, 4}, {37, 1, 5, 8},                  // European series: the table again
    {38, 0, 1, 4},
    {39, 0, 1, 6}, {39, 1, 7, 12},
    {40, 0, 1, 4},
    {41, 0, 1, 4},
    {42, 0, 1, 4}, {42, 1, 5, 8},
    {43, 0, 1, 4}, {43, 1, 5, 8},
    {44, 0, 1, 4}, {44, 1, 5, 8},
    {45, 0, 1, 4},
    {46, 0, 1, 6}, {46, 1, 7, 12},
    {47, 0, 1, 4},
    {48, 0, 1, 5}, {48, 1, 6, 10},
    {49, 0, 1, 5}, {49, 1, 6, 10},
    {50, 0, 1, 5}, {50, 1, 6, 10},
    {51, 0, 1, 4},
    {52, 0, 1, 5}, {52, 1, 6, 9},                  // Kuwait's own multi-country series
    {53, 0, 1, 1}, {53, 3, 2, 2},                  // the China-region group
    {54, 0, 1, 1},
    {55, 0, 1, 5}, {55, 1, 6, 10},
    {56, 0, 1, 5}, {56, 1, 6, 10},
    {57, 0, 1, 5}, {57, 1, 6, 10},
    {58, 0, 1, 6},
    { 0, 0, 1, 3},
};
// clang-format on

// No configuration of these countries is accepted by two of its groups, so the order
// of the groups decides only the order of what the capability queries list. Every
// configuration of a sub-mode lands in that sub-mode's series, sub-modes without a
// series reach nothing, and every group answers some configuration.
TEST(RulesCountries35to58, EachConfigurationFindsAtMostOneGroupOfItsSeries) {
  for (int country : kCountries) {
    const QzCountryRules& rules = rulesOf(country);
    std::set<int> reached;
    for (int subMode = -1; subMode <= 8; ++subMode) {
      const Series* series = nullptr;
      for (const Series& s : kSeries) {
        if (s.country == country && s.subMode == subMode) series = &s;
      }
      Failures failures;
      std::set<int> hit;
      // Without a feature request: a request only narrows what a group accepts, so the
      // groups that accept a configuration with features are among those that accept it
      // without.
      forEachConfig(subMode, {false, true}, {qz_rule_checks::kFeatNone}, [&](const Config& c) {
        const std::vector<int> groups = acceptingGroups(rules, c);
        if (groups.size() > 1) {
          failures.add(settingsText(country, c) + ": groups " + std::to_string(groups[0]) +
                       " and " + std::to_string(groups[1]));
        }
        for (int g : groups) {
          hit.insert(g);
          if (series == nullptr || g < series->first || g > series->last) {
            failures.add(settingsText(country, c) + ": answered by group " + std::to_string(g));
          }
        }
      });
      EXPECT_EQ(failures.count(), 0)
          << "country " << country << " sub-mode " << subMode << failures.text();
      if (series == nullptr) continue;
      for (int g = series->first; g <= series->last; ++g) {
        EXPECT_TRUE(hit.count(g)) << "country " << country << " sub-mode " << subMode << ": group "
                                  << g << " answers no configuration";
      }
      reached.insert(hit.begin(), hit.end());
    }
    EXPECT_EQ(reached.size(), rules.ruleGroups.size())
        << "country " << country << ": groups reached by no sub-mode";
  }
}

// A second series that repeats the rows of the first: group later + i has the
// lists of group earlier + i, for count groups, under other sub-modes.
struct Repeat {
  int country;
  int earlier;
  int later;
  int count;
};

// clang-format off
const Repeat kRepeats[] = {
    {35, 1, 7, 6},
    {37, 1, 5, 4}, {39, 1, 7, 6}, {42, 1, 5, 4}, {43, 1, 5, 4}, {44, 1, 5, 4}, {46, 1, 7, 6},
    {48, 1, 6, 5}, {49, 1, 6, 5}, {50, 1, 6, 5}, {55, 1, 6, 5}, {56, 1, 6, 5}, {57, 1, 6, 5},
    {52, 1, 6, 3},  // Kuwait's fourth multi-country row drops profile 7 from row 5
};
// clang-format on

TEST(RulesCountries35to58, MultiCountrySeriesRepeatThePlainRows) {
  for (const Repeat& r : kRepeats) {
    const QzCountryRules& rules = rulesOf(r.country);
    ASSERT_GE(rules.ruleGroups.size(), static_cast<size_t>(r.later - 1 + r.count))
        << "country " << r.country;
    for (int i = 0; i < r.count; ++i) {
      const QzSettingsSelector& a = rules.ruleGroups[r.earlier - 1 + i].selectors.at(0);
      const QzSettingsSelector& b = rules.ruleGroups[r.later - 1 + i].selectors.at(0);
      const std::string at = "country " + std::to_string(r.country) + " groups " +
                             std::to_string(r.earlier + i) + " and " + std::to_string(r.later + i);
      EXPECT_EQ(a.profiles, b.profiles) << at;
      EXPECT_EQ(a.backends, b.backends) << at;
      EXPECT_EQ(a.speedTradeoffs, b.speedTradeoffs) << at;
      EXPECT_EQ(a.optLevels, b.optLevels) << at;
      EXPECT_EQ(a.deviceKinds, b.deviceKinds) << at;
      EXPECT_EQ(a.finetuneValues, b.finetuneValues) << at;
      EXPECT_NE(a.subModes, b.subModes) << at;
    }
  }
}

bool blockIsZero(const QzNetParams& block) { return sameBlock(block, QzNetParams()); }

// A set with the profile-9 OCR kind (16, or 32 beside 8) and its slots (1, and 4)
// removed, and the Gulf and country classifier blocks cleared: what remains is the
// base set every set of a country is copied from.
QzProcessingParams baseOf(const QzProcessingParams& p) {
  QzProcessingParams base = p;
  base.ocr.kinds &= ~(16u | 32u);
  for (int slot : {1, 4}) {
    base.ocr.value[slot] = 0.0f;
    for (float& t : base.ocr.triple[slot]) t = 0.0f;
  }
  base.gulfClassifier = QzNetParams();
  base.countryClassifier = QzNetParams();
  return base;
}

bool lists(const std::vector<int32_t>& values, int32_t value) {
  for (int32_t v : values) {
    if (v == value) return true;
  }
  return false;
}

// The series whose sets carry a classifier block the plain sets lack.
struct ExtraBlock {
  int country;
  int subMode;
  bool gulf;  // else the country classifier
};

const ExtraBlock kExtraBlocks[] = {
    {35, 7, true},   // SaudiArabia's Gulf multi-country series
    {52, 1, true},   // Kuwait's Gulf multi-country series
    {53, 3, false},  // HongKong's China-region group
};

// Every set of a country is its base set, plus the profile-9 OCR kind with its
// slots exactly in the groups that list profile 9, plus the Gulf or country
// classifier exactly in the series that need it.
TEST(RulesCountries35to58, EverySetDerivesFromOneBaseSet) {
  for (int country : kCountries) {
    const QzCountryRules& rules = rulesOf(country);
    ASSERT_FALSE(rules.ruleGroups.empty()) << "country " << country;
    const QzProcessingParams base = baseOf(rules.ruleGroups[0].params);
    for (size_t g = 0; g < rules.ruleGroups.size(); ++g) {
      const QzRuleGroup& group = rules.ruleGroups[g];
      const QzSettingsSelector& selector = group.selectors.at(0);
      const QzNetParams& ocr = group.params.ocr;
      const std::string at =
          "country " + std::to_string(country) + " group " + std::to_string(g + 1);
      EXPECT_TRUE(sameParams(baseOf(group.params), base)) << at << ": base set differs";

      const bool profile9 = lists(selector.profiles, 9);
      const uint32_t added = ocr.kinds & (16u | 32u);
      EXPECT_EQ(added != 0, profile9) << at << ": profile-9 OCR kind";
      EXPECT_NE(added, 16u | 32u) << at;
      EXPECT_EQ(ocr.value[1] != 0.0f, profile9) << at << ": OCR slot 1";
      // Beside the two-class kind 8 the profile-9 kind is 32, with slot 4 next to 3.
      EXPECT_EQ(added == 32u, profile9 && (ocr.kinds & 8u) != 0) << at;
      EXPECT_EQ(ocr.value[4] != 0.0f, added == 32u) << at << ": OCR slot 4";

      bool gulf = false;
      bool countryClassifier = false;
      for (const ExtraBlock& extra : kExtraBlocks) {
        if (extra.country != country || !lists(selector.subModes, extra.subMode)) continue;
        gulf = extra.gulf;
        countryClassifier = !extra.gulf;
      }
      EXPECT_EQ(!blockIsZero(group.params.gulfClassifier), gulf) << at << ": Gulf classifier";
      EXPECT_EQ(!blockIsZero(group.params.countryClassifier), countryClassifier)
          << at << ": country classifier";
    }
  }
}

// Where an extra classifier block is present, it is one block, the same in every
// group of its series.
TEST(RulesCountries35to58, ExtraClassifierBlockIsOneBlockPerSeries) {
  for (const ExtraBlock& extra : kExtraBlocks) {
    const QzNetParams* first = nullptr;
    for (const QzRuleGroup& group : rulesOf(extra.country).ruleGroups) {
      if (!lists(group.selectors.at(0).subModes, extra.subMode)) continue;
      const QzNetParams& block =
          extra.gulf ? group.params.gulfClassifier : group.params.countryClassifier;
      if (first == nullptr) first = &block;
      EXPECT_TRUE(sameBlock(block, *first)) << "country " << extra.country;
      EXPECT_NE(block.value[0], 0.0f) << "country " << extra.country;
      for (int slot = 1; slot < 6; ++slot) {
        EXPECT_EQ(block.value[slot], 0.0f) << "country " << extra.country << " slot " << slot;
      }
    }
    EXPECT_NE(first, nullptr) << "country " << extra.country << ": no group of sub-mode "
                              << extra.subMode;
  }
}

}  // namespace
