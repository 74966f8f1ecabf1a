// Helpers shared by the tests that run engine configurations against the rules
// database: the settings a configuration stands for, the group capability
// resolution picks for them, a grid walker, a failure collector that keeps the
// first few failures of a sweep, and field-by-field comparison of parameter sets.
#ifndef QZ_TESTS_COUNTRIES_QZRULESWEEP_H
#define QZ_TESTS_COUNTRIES_QZRULESWEEP_H

#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "countries/qzCountryRulesDB.h"
#include "countries/qzEngineSettings.h"
#include "countries/qzProcessingParams.h"
#include "countries/qzRuleChecks.h"

namespace qz_rule_sweep {

// One engine configuration as the rules see it (country aside).
using Config = qz_rule_checks::ProbeSettings;

// The advanced-feature flags (country, state, type) of FeatureBits.
inline std::vector<bool> maskOf(int features) {
  return {(features & qz_rule_checks::kFeatCountry) != 0,
          (features & qz_rule_checks::kFeatState) != 0,
          (features & qz_rule_checks::kFeatType) != 0};
}

// The engine settings of a configuration.
inline QzEngineSettings settingsOf(const Config& c) {
  QzEngineSettings s;
  s.profile = c.profile;
  s.backend = c.backend;
  s.speedTradeoff = c.speedTradeoff;
  s.optLevel = c.optLevel;
  s.procMode = c.procMode;
  s.finetuneBBox = c.finetune;
  s.advFeatures = maskOf(c.features);
  s.reserved1 = c.subMode;
  return s;
}

// "country 13 profile 6 backend 0 ..." for failure messages.
inline std::string settingsText(int country, const Config& c) {
  std::ostringstream out;
  out << "country " << country << " profile " << c.profile << " backend " << c.backend
      << " speed " << c.speedTradeoff << " opt " << c.optLevel << " procMode " << c.procMode
      << " finetune " << c.finetune << " features " << c.features << " sub-mode " << c.subMode;
  return out.str();
}

// Index of the first group whose selectors accept the settings, as capability
// resolution picks it; -1 when none does.
inline int firstAcceptingGroup(const QzCountryRules& rules, const QzEngineSettings& settings) {
  for (size_t g = 0; g < rules.ruleGroups.size(); ++g) {
    for (const QzSettingsSelector& selector : rules.ruleGroups[g].selectors) {
      if (selector.matches(settings)) return static_cast<int>(g);
    }
  }
  return -1;
}

// Calls f for every configuration of the grid with this sub-mode: every profile,
// backend kind 0..19, speed trade-off, optimisation level and device kind, crossed
// with the given fine-tune values and feature requests.
inline void forEachConfig(int subMode, std::initializer_list<bool> finetunes,
                          std::initializer_list<int> features,
                          const std::function<void(const Config&)>& f) {
  for (int profile : {0, 6, 7, 9}) {
    for (int backend = 0; backend <= 19; ++backend) {
      for (int speed = 0; speed <= 3; ++speed) {
        for (int opt = 0; opt <= 1; ++opt) {
          for (int procMode = -1; procMode <= 2; ++procMode) {
            for (bool finetune : finetunes) {
              for (int feature : features) {
                f(Config{profile, backend, speed, opt, procMode, finetune, feature, subMode});
              }
            }
          }
        }
      }
    }
  }
}

// The database QzCountryRulesDB::init builds, once per program.
inline const QzCountryRulesDB& database() {
  static const QzCountryRulesDB db = [] {
    QzCountryRulesDB built;
    built.init();
    return built;
  }();
  return db;
}

inline const QzCountryRules& rulesOf(int country) { return database().byCountry.at(country); }

// Counts failures of one sweep and keeps the first few for the message.
class Failures {
 public:
  void add(const std::string& what) {
    if (count_++ < 8) text_ += "\n  " + what;
  }
  int count() const { return count_; }
  const std::string& text() const { return text_; }

 private:
  int count_ = 0;
  std::string text_;
};

// The 1-based groups, inclusive, that answer the configurations of a sub-mode.
struct Series {
  int country;
  int subMode;
  int first;
  int last;
};

inline bool sameBlock(const QzNetParams& a, const QzNetParams& b) {
  if (a.kinds != b.kinds) return false;
  for (int i = 0; i < 6; ++i) {
    if (a.value[i] != b.value[i]) return false;
    for (int k = 0; k < 3; ++k) {
      if (a.triple[i][k] != b.triple[i][k]) return false;
    }
  }
  return true;
}

inline bool sameDetector(const QzDetectorParams& a, const QzDetectorParams& b) {
  return a.kinds == b.kinds && a.minPlateHeight == b.minPlateHeight &&
         a.coverageThreshold == b.coverageThreshold && a.groupThreshold == b.groupThreshold &&
         a.groupEps == b.groupEps;
}

inline bool sameParams(const QzProcessingParams& a, const QzProcessingParams& b) {
  return sameDetector(a.detector, b.detector) && sameBlock(a.ocr, b.ocr) &&
         sameBlock(a.countryClassifier, b.countryClassifier) &&
         sameBlock(a.regionClassifier, b.regionClassifier) &&
         sameBlock(a.countryRegionClassifier, b.countryRegionClassifier) &&
         sameBlock(a.plateTypeClassifier, b.plateTypeClassifier) &&
         sameBlock(a.gulfClassifier, b.gulfClassifier) && a.extraMap == b.extraMap;
}

}  // namespace qz_rule_sweep

#endif  // QZ_TESTS_COUNTRIES_QZRULESWEEP_H
