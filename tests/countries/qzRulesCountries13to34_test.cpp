// Sweeps of every engine configuration over the rules of countries 13 to 34
// (GreatBritain to Indonesia). The rule tables of these countries make statements
// about whole ranges of configurations (which sub-mode reaches which series of
// groups, which speed trade-offs go with which backends, what a multi-country
// series adds to the plain one); these tests try every configuration of a grid
// instead of rereading the tables. Group-by-group data and single probes are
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

const std::vector<int> kCountries = {13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
                                     24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34};

using namespace qz_rule_sweep;

// Calls f(config, group) for every configuration of the grid with this sub-mode
// that some group of the country accepts. The grid spans every profile, backend
// kind 0..19, speed trade-off, optimisation level, device kind and feature request,
// with the fine-tune flag off (AcceptedConfigurationsKeepTheBackendLimits checks
// that turning it on changes no answer).
void forEachAccepted(int country, int subMode, const std::function<void(const Config&, int)>& f) {
  const QzCountryRules& rules = rulesOf(country);
  forEachConfig(subMode, {false}, {0, 1, 2, 3, 4, 5, 6, 7}, [&](const Config& c) {
    const int g = firstAcceptingGroup(rules, settingsOf(c));
    if (g >= 0) f(c, g);
  });
}

// clang-format off
const Series kSeries[] = {
    {13, 0, 1, 6}, {13, 3, 1, 6}, {13, 1, 7, 12},  // the European series follows the plain one
    {14, 0, 1, 6}, {14, 1, 7, 12},
    {15, 0, 1, 4},
    {16, 0, 1, 7},
    {17, 0, 1, 6}, {17, 1, 7, 12},
    {18, 0, 1, 7},
    {19, 0, 1, 4},
    {20, 0, 1, 6}, {20, 7, 1, 6},                  // one series for both sub-modes
    {21, 0, 1, 7},
    {22, 0, 1, 4},
    {23, 0, 1, 7},
    {24, 0, 1, 4},
    {25, 0, 1, 6},
    {26, 0, 1, 3},
    {27, 0, 1, 7}, {27, 1, 8, 14},
    {28, 0, 1, 6},
    {29, 0, 1, 4},
    {30, 0, 1, 8},
    {31, 0, 1, 5}, {31, 1, 6, 10},
    {32, 0, 1, 6}, {32, 3, 7, 12},                 // Qatar's own multi-country series
    {33, 0, 1, 7}, {33, 3, 8, 14},                 // Thailand's own multi-country series
    {34, 0, 1, 5},
};
// clang-format on

// Every configuration of a sub-mode lands in that sub-mode's series, and every
// group of a country is the answer to some configuration (no group is dead data
// shadowed by earlier ones).
TEST(RulesCountries13to34, EachSubModeReachesExactlyItsSeriesOfGroups) {
  for (int country : kCountries) {
    const size_t groups = rulesOf(country).ruleGroups.size();
    std::set<int> reached;
    for (const Series& s : kSeries) {
      if (s.country != country) continue;
      Failures outside;
      std::set<int> hit;
      forEachAccepted(country, s.subMode, [&](const Config& c, int g) {
        hit.insert(g + 1);
        if (g + 1 < s.first || g + 1 > s.last) {
          outside.add(settingsText(country, c) + " -> group " + std::to_string(g + 1));
        }
      });
      EXPECT_EQ(outside.count(), 0)
          << "country " << country << " sub-mode " << s.subMode << ": answered outside groups "
          << s.first << ".." << s.last << outside.text();
      for (int g = s.first; g <= s.last; ++g) {
        EXPECT_TRUE(hit.count(g)) << "country " << country << " sub-mode " << s.subMode
                                  << ": group " << g << " answers no configuration";
      }
      reached.insert(hit.begin(), hit.end());
    }
    EXPECT_EQ(reached.size(), groups) << "country " << country << ": groups reached by no sub-mode";
  }
}

// Statements that hold for every accepted configuration of these countries.
TEST(RulesCountries13to34, AcceptedConfigurationsKeepTheBackendLimits) {
  for (int country : kCountries) {
    const QzCountryRules& rules = rulesOf(country);
    Failures failures;
    for (int subMode : {0, 1, 3, 7}) {
      forEachAccepted(country, subMode, [&](const Config& c, int g) {
        const std::string at = settingsText(country, c) + ": ";
        if (c.profile == 0) failures.add(at + "profile 0 accepted");
        if ((c.speedTradeoff == 1 || c.speedTradeoff == 2) && c.backend != 0) {
          failures.add(at + "speed 1 or 2 off backend 0");
        }
        if (c.speedTradeoff == 3 && c.backend != 0 && c.backend != 2) {
          failures.add(at + "speed 3 off backends 0 and 2");
        }
        if (c.optLevel == 1 && (c.backend != 6 || c.procMode == 1)) {
          failures.add(at + "level 1 off backend 6 or with device kind 1");
        }
        if (c.backend == 6 && c.procMode == 2 && c.optLevel != 1) {
          failures.add(at + "device kind 2 on backend 6 at level 0");
        }
        if (c.profile == 7 && c.speedTradeoff != 0) failures.add(at + "profile 7 at speed > 0");
        // Backend 1 serves profile 9 only, except in Turkey which adds profile 7.
        if (c.backend == 1 && c.profile != 9 && !(country == 23 && c.profile == 7)) {
          failures.add(at + "backend 1 with a profile other than 9");
        }
        // Every template allows both fine-tune values.
        Config finetuned = c;
        finetuned.finetune = true;
        if (firstAcceptingGroup(rules, settingsOf(finetuned)) != g) {
          failures.add(at + "fine-tune on changes the group");
        }
        // The group must provide a network OCR for the profile it accepts.
        const uint32_t ocr = rules.ruleGroups[g].params.ocr.kinds;
        const uint32_t need = c.profile == 6   ? (4u | 8u)
                              : c.profile == 9 ? (16u | 32u)
                                               : (64u | 128u);
        if ((ocr & need) == 0) failures.add(at + "no OCR kind for the profile");
      });
    }
    EXPECT_EQ(failures.count(), 0) << failures.text();
  }
}

// Which parts of a parameter set two groups may differ in.
enum Part : int {
  kNoPart = 0,
  kDetector = 1,
  kOcr = 2,
  kCountryClassifier = 4,
  kPlateTypeClassifier = 8,
  kGulfClassifier = 16,
  kOtherBlocks = 32,  // region and country-region classifiers, extraMap
};

// The parts in which two parameter sets differ.
int differingParts(const QzProcessingParams& a, const QzProcessingParams& b) {
  int parts = kNoPart;
  if (!sameDetector(a.detector, b.detector)) parts |= kDetector;
  if (!sameBlock(a.ocr, b.ocr)) parts |= kOcr;
  if (!sameBlock(a.countryClassifier, b.countryClassifier)) parts |= kCountryClassifier;
  if (!sameBlock(a.plateTypeClassifier, b.plateTypeClassifier)) parts |= kPlateTypeClassifier;
  if (!sameBlock(a.gulfClassifier, b.gulfClassifier)) parts |= kGulfClassifier;
  if (!sameBlock(a.regionClassifier, b.regionClassifier) ||
      !sameBlock(a.countryRegionClassifier, b.countryRegionClassifier) ||
      a.extraMap != b.extraMap) {
    parts |= kOtherBlocks;
  }
  return parts;
}

bool sameListsApartFromSubModeAndMask(const QzSettingsSelector& a, const QzSettingsSelector& b) {
  return a.profiles == b.profiles && a.backends == b.backends &&
         a.speedTradeoffs == b.speedTradeoffs && a.optLevels == b.optLevels &&
         a.deviceKinds == b.deviceKinds && a.finetuneValues == b.finetuneValues;
}

// A multi-country series repeats the plain one: group later + i has the lists of
// group earlier + i (for count groups), and their parameters differ exactly in
// `parts`.
struct Repeat {
  int country;
  int earlier;  // 1-based first group of the plain series
  int later;    // 1-based first group of the repeating series
  int count;
  int parts;
};

// clang-format off
const Repeat kRepeats[] = {
    {13, 1, 7, 6, kNoPart},          // European series: the same templates again
    {14, 1, 7, 6, kNoPart},
    {17, 1, 7, 6, kNoPart},
    {27, 1, 8, 7, kNoPart},
    {31, 1, 6, 5, kNoPart},
    {32, 1, 7, 6, kGulfClassifier},  // sets C and D are A and B plus the Gulf classifier
    {33, 1, 8, 7, kCountryClassifier},  // ... plus the country classifier
};
// clang-format on

TEST(RulesCountries13to34, MultiCountrySeriesRepeatTheirPlainSeries) {
  for (const Repeat& r : kRepeats) {
    const QzCountryRules& rules = rulesOf(r.country);
    ASSERT_GE(rules.ruleGroups.size(), static_cast<size_t>(r.later - 1 + r.count))
        << "country " << r.country;
    for (int i = 0; i < r.count; ++i) {
      const QzRuleGroup& a = rules.ruleGroups[r.earlier - 1 + i];
      const QzRuleGroup& b = rules.ruleGroups[r.later - 1 + i];
      const std::string at = "country " + std::to_string(r.country) + " groups " +
                             std::to_string(r.earlier + i) + " and " + std::to_string(r.later + i);
      ASSERT_EQ(a.selectors.size(), 1u) << at;
      ASSERT_EQ(b.selectors.size(), 1u) << at;
      EXPECT_TRUE(sameListsApartFromSubModeAndMask(a.selectors[0], b.selectors[0])) << at;
      EXPECT_NE(a.selectors[0].subModes, b.selectors[0].subModes) << at;
      EXPECT_EQ(differingParts(a.params, b.params), r.parts) << at;
    }
    // The added classifier block is one and the same over the whole series.
    for (int i = 1; i < r.count; ++i) {
      EXPECT_EQ(differingParts(rules.ruleGroups[r.later - 1].params,
                               rules.ruleGroups[r.later - 1 + i].params) &
                    r.parts,
                kNoPart)
          << "country " << r.country << " group " << r.later + i;
    }
  }
}

// Each of these countries derives its second set from the first by adding one
// network OCR kind and its slots; KUBR's speed-3 set differs from its common set
// in the detector values only.
struct Derived {
  int country;
  int full;     // 1-based group carrying the set with the added kind
  int reduced;  // 1-based group carrying the base set
  int parts;
};

// clang-format off
const Derived kDerived[] = {
    {13, 1, 2, kOcr}, {14, 1, 6, kOcr}, {15, 1, 4, kOcr}, {16, 1, 6, kOcr}, {17, 1, 5, kOcr},
    {18, 1, 2, kOcr}, {19, 1, 2, kOcr}, {20, 1, 4, kOcr}, {28, 1, 4, kOcr},
    {30, 3, 1, kDetector},
};
// clang-format on

TEST(RulesCountries13to34, SecondSetsDeriveFromTheBaseSet) {
  for (const Derived& d : kDerived) {
    const QzRuleGroup& full = rulesOf(d.country).ruleGroups.at(d.full - 1);
    const QzRuleGroup& base = rulesOf(d.country).ruleGroups.at(d.reduced - 1);
    const std::string at = "country " + std::to_string(d.country) + " groups " +
                           std::to_string(d.full) + " and " + std::to_string(d.reduced);
    EXPECT_EQ(differingParts(full.params, base.params), d.parts) << at;
    if (d.parts != kOcr) continue;
    const QzNetParams& a = full.params.ocr;
    const QzNetParams& b = base.params.ocr;
    const uint32_t added = a.kinds & ~b.kinds;
    EXPECT_EQ(b.kinds & ~a.kinds, 0u) << at << ": the base set has a kind the full one lacks";
    EXPECT_TRUE(added == 16u || added == 32u) << at << ": added kinds " << added;
    for (int i = 0; i < 6; ++i) {
      if (b.value[i] == 0.0f) continue;
      EXPECT_EQ(a.value[i], b.value[i]) << at << ": slot " << i;
      for (int k = 0; k < 3; ++k) EXPECT_EQ(a.triple[i][k], b.triple[i][k]) << at << ": slot " << i;
    }
    // The profile-9 slot (1, and 4 beside a two-class detector) is filled in the
    // full set only.
    EXPECT_NE(a.value[1], 0.0f) << at;
    EXPECT_EQ(b.value[1], 0.0f) << at;
    EXPECT_EQ(a.value[4] != 0.0f, added == 32u) << at;
  }
}

// What a whole range of configurations resolves to.
struct Resolution {
  int country;
  const char* what;
  std::function<bool(const Config&)> applies;
  std::function<bool(const QzProcessingParams&)> holds;
};

const std::vector<Resolution>& resolutions() {
  static const std::vector<Resolution> kResolutions = {
      {30, "speed 3 has its own detector values (0.1, eps 0.4)",
       [](const Config& c) { return c.speedTradeoff == 3; },
       [](const QzProcessingParams& p) {
         return p.detector.coverageThreshold == 0.1f && p.detector.groupEps == 0.4f;
       }},
      {30, "every other speed keeps 0.05, eps 0.3",
       [](const Config& c) { return c.speedTradeoff != 3; },
       [](const QzProcessingParams& p) {
         return p.detector.coverageThreshold == 0.05f && p.detector.groupEps == 0.3f;
       }},
      {32, "sub-mode 0: plate type without the Gulf classifier",
       [](const Config& c) { return c.subMode == 0; },
       [](const QzProcessingParams& p) {
         return p.plateTypeClassifier.kinds == 4 && p.gulfClassifier.kinds == 0;
       }},
      {32, "sub-mode 3: plate type and the Gulf classifier",
       [](const Config& c) { return c.subMode == 3; },
       [](const QzProcessingParams& p) {
         return p.plateTypeClassifier.kinds == 4 && p.gulfClassifier.kinds == 4;
       }},
      {33, "sub-mode 0: no country classifier", [](const Config& c) { return c.subMode == 0; },
       [](const QzProcessingParams& p) { return p.countryClassifier.kinds == 0; }},
      {33, "sub-mode 3: the country classifier", [](const Config& c) { return c.subMode == 3; },
       [](const QzProcessingParams& p) { return p.countryClassifier.kinds == 1; }},
      {16, "profile 7 always takes the set without OCR kind 16",
       [](const Config& c) { return c.profile == 7; },
       [](const QzProcessingParams& p) { return p.ocr.kinds == (1u | 4u | 64u); }},
      {17, "profile 7 always takes the set without OCR kind 16",
       [](const Config& c) { return c.profile == 7; },
       [](const QzProcessingParams& p) { return p.ocr.kinds == (1u | 4u | 64u); }},
      {18, "profile 7 always takes the set without OCR kind 16",
       [](const Config& c) { return c.profile == 7; },
       [](const QzProcessingParams& p) { return p.ocr.kinds == (1u | 4u | 64u); }},
      {21, "profile 7 on backend 10 takes the set with OCR kind 16",
       [](const Config& c) { return c.profile == 7 && c.backend == 10; },
       [](const QzProcessingParams& p) { return p.ocr.kinds == (1u | 4u | 16u | 64u); }},
      {21, "profile 7 elsewhere takes the set without OCR kind 16",
       [](const Config& c) { return c.profile == 7 && c.backend != 10; },
       [](const QzProcessingParams& p) { return p.ocr.kinds == (1u | 4u | 64u); }},
  };
  return kResolutions;
}

TEST(RulesCountries13to34, ConfigurationRangesResolveAsStated) {
  for (const Resolution& r : resolutions()) {
    const QzCountryRules& rules = rulesOf(r.country);
    Failures failures;
    int applied = 0;
    for (int subMode : {0, 1, 3, 7}) {
      forEachAccepted(r.country, subMode, [&](const Config& c, int g) {
        if (!r.applies(c)) return;
        ++applied;
        if (!r.holds(rules.ruleGroups[g].params)) failures.add(settingsText(r.country, c));
      });
    }
    EXPECT_GT(applied, 0) << "country " << r.country << ": " << r.what << ": no configuration";
    EXPECT_EQ(failures.count(), 0) << "country " << r.country << ": " << r.what << failures.text();
  }
}

}  // namespace
