// Runs the independent check data of countries 13 to 58 and Generic against the
// rules database that QzCountryRulesDB::init builds.
//
// Countries whose builders have not stored a record yet are skipped by name, so
// the checks stay green while the rules land country by country; once a record
// exists every check of it runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "countries/qzCapabilities.h"
#include "countries/qzCountryProfile.h"
#include "countries/qzCountryRulesDB.h"
#include "countries/qzEngineSettings.h"
#include "countries/qzProcessingParams.h"
#include "countries/qzRuleChecks.h"
#include "countries/qzRuleChecksGroups.h"
#include "countries/qzRuleSweep.h"
#include "platform/qzFakeNetBackend.h"

namespace {

using namespace qz_rule_checks;
using qz_rule_sweep::firstAcceptingGroup;
using qz_rule_sweep::maskOf;
using qz_rule_sweep::sameParams;
using qz_rule_sweep::settingsOf;
using qz_rule_sweep::settingsText;

// One database for the whole program; a failing init is reported by every test.
struct BuiltDatabase {
  // Filled by one init call. When init throws, it keeps whatever was stored up to that point, so
  // tests check error before reading it.
  QzCountryRulesDB db;
  std::string error;
};

// Turns an exception from init into stored text. If it escaped, the static in built() would stay
// uninitialised and each later call would run init again.
BuiltDatabase build() {
  BuiltDatabase b;
  try {
    b.db.init();
  } catch (const std::exception& e) {
    b.error = e.what();
  }
  return b;
}

// The function-local static delays init until the first test asks for the database and runs it
// once. The const reference keeps one test from changing what the next one reads.
const BuiltDatabase& built() {
  static const BuiltDatabase instance = build();
  return instance;
}

// A macro and not a function, because ASSERT_TRUE returns from the function it is expanded in.
// Inside a helper it would leave just the helper, and the test would go on with a half-built
// database.
#define REQUIRE_DATABASE()                                                   \
  do {                                                                       \
    ASSERT_TRUE(built().error.empty()) << "init threw: " << built().error; \
  } while (0)

// A country without a record and a record without rule groups both give nullptr, so callers treat
// them alike. The pointer stays valid between tests because the database is a static that is not
// modified after build.
const QzCountryRules* rulesOf(int country) {
  const auto& byCountry = built().db.byCountry;
  auto it = byCountry.find(country);
  if (it == byCountry.end() || it->second.ruleGroups.empty()) return nullptr;
  return &it->second;
}

// Collects the countries a table test had to pass over, and skips at the end.
class MissingCountries {
 public:
  // Repeats are kept, so a caller whose table names a country in several rows has to filter them
  // if the message should list it once.
  void add(int country) { missing_.push_back(country); }
  // The rules of `country`, or nullptr after noting the country as missing.
  const QzCountryRules* find(int country) {
    const QzCountryRules* rules = rulesOf(country);
    if (!rules) add(country);
    return rules;
  }
  bool empty() const { return missing_.empty(); }
  // With 13 and 20 noted, the text reads "no rules yet for countries 13 20".
  std::string text() const {
    std::ostringstream out;
    out << "no rules yet for countries";
    for (int c : missing_) out << ' ' << c;
    return out.str();
  }

 private:
  std::vector<int> missing_;
};

// GTEST_SKIP returns from the enclosing function, so this belongs in the test body, after the
// checks that work country by country. Failures recorded before it still make the test fail;
// checks placed after it run only when no country is missing.
#define SKIP_IF_MISSING(missing) \
  do {                           \
    if (!(missing).empty()) GTEST_SKIP() << (missing).text(); \
  } while (0)

// Formats {1, 2, 6} for failure messages; an empty list gives {}.
std::string listText(const std::vector<int32_t>& values) {
  std::ostringstream out;
  out << '{';
  for (size_t i = 0; i < values.size(); ++i) out << (i ? ", " : "") << values[i];
  out << '}';
  return out.str();
}

// Whether any configuration of a coarse grid with this sub-mode and feature request
// (and, when given, this profile or backend) finds a group. Speed trade-offs 0 and
// 3 stand for all: every group accepts one of them.
bool anyConfigurationAccepted(const QzCountryRules& rules, int subMode, int features,
                              int onlyProfile = -1, int onlyBackend = -1) {
  static const int kProfiles[] = {0, 6, 7, 9};
  // A value of onlyBackend that is not in this list matches no iteration, so the result is then
  // false whatever the rules say.
  static const int kBackends[] = {0, 1, 2, 3, 4, 5, 6, 7, 10, 12, 14, 17, 18, 19};
  // Profile, backend, speed trade-off and optimisation level are overwritten in the loops. The
  // processing mode of -1, fine-tuning off, the features and the sub-mode stay the same for the
  // whole search.
  QzEngineSettings s = settingsOf(ProbeSettings{0, 0, 0, 0, -1, false, features, subMode});
  for (int profile : kProfiles) {
    // The "no restriction" marker has to be negative because 0 is a real profile, and likewise a
    // real backend below.
    if (onlyProfile >= 0 && profile != onlyProfile) continue;
    s.profile = profile;
    for (int backend : kBackends) {
      if (onlyBackend >= 0 && backend != onlyBackend) continue;
      s.backend = backend;
      for (int speed : {0, 3}) {
        s.speedTradeoff = speed;
        for (int opt : {0, 1}) {
          s.optLevel = opt;
          // Group index 0 is a valid hit, so the test is >= 0. Returning at once matters for the
          // callers' nested loops: a full miss costs 4 * 14 * 2 * 2 = 224 lookups.
          if (firstAcceptingGroup(rules, s) >= 0) return true;
        }
      }
    }
  }
  return false;
}

// Gives nullptr for a country without a transcription; the caller asserts on that before it
// dereferences.
const ExpectedCountryRules* expectedOf(int country) {
  for (const auto& e : expectedCountryRules()) {
    if (e.country == country) return &e;
  }
  return nullptr;
}

// Set letters are looked up within one country's record, so the same letter in two countries may
// mean different parameters.
const ExpectedSet* setOf(const ExpectedCountryRules& expected, char letter) {
  for (const auto& s : expected.sets) {
    if (s.letter == letter) return &s;
  }
  return nullptr;
}

// A block counts as present when its kinds are non-zero. Which kinds they are is lost here;
// expectBlock compares those exactly.
int classifierBits(const QzProcessingParams& p) {
  return (p.countryClassifier.kinds ? kClsCountry : 0) |
         (p.regionClassifier.kinds ? kClsRegion : 0) |
         (p.countryRegionClassifier.kinds ? kClsCountryRegion : 0) |
         (p.plateTypeClassifier.kinds ? kClsPlateType : 0) |
         (p.gulfClassifier.kinds ? kClsGulf : 0);
}

// The expected block lists just the slots it fills, while the actual one has six fixed slots. The
// expected side is expanded to the same six before comparing, and EXPECT checks are used so that
// one run reports each differing slot.
void expectBlock(const QzNetParams& actual, const ExpectedBlock& expected,
                 const std::string& where) {
  EXPECT_EQ(actual.kinds, expected.kinds) << where << ": kinds";
  // Zero is the expectation for a slot the table does not list, so a stray number in an unlisted
  // slot of the actual block fails as well.
  float value[6] = {};
  float triple[6][3] = {};
  for (const auto& slot : expected.slots) {
    // The index is used unchecked and must lie in 0 to 5. If two slots carry the same index, the
    // later one wins.
    value[slot.index] = slot.value;
    for (int k = 0; k < 3; ++k) triple[slot.index][k] = slot.triple[k];
  }
  for (int i = 0; i < 6; ++i) {
    // FLOAT_EQ allows a few units in the last place, which absorbs rounding between two ways of
    // writing the same decimal number.
    EXPECT_FLOAT_EQ(actual.value[i], value[i]) << where << ": value[" << i << "]";
    for (int k = 0; k < 3; ++k) {
      EXPECT_FLOAT_EQ(actual.triple[i][k], triple[i][k])
          << where << ": triple[" << i << "][" << k << "]";
    }
  }
}

// Compares one group's whole parameter set with a lettered set. The detector fields are compared
// here, and the OCR block and the five classifier blocks go through expectBlock.
void expectParams(const QzProcessingParams& actual, const ExpectedSet& expected,
                  const std::string& where) {
  const std::string at = where + " set " + expected.letter;
  EXPECT_EQ(actual.detector.kinds, expected.detector.kinds) << at << ": detector kinds";
  EXPECT_EQ(actual.detector.minPlateHeight, expected.detector.minPlateHeight)
      << at << ": minPlateHeight";
  EXPECT_FLOAT_EQ(actual.detector.coverageThreshold, expected.detector.coverageThreshold)
      << at << ": coverageThreshold";
  EXPECT_FLOAT_EQ(actual.detector.groupThreshold, expected.detector.groupThreshold)
      << at << ": groupThreshold";
  EXPECT_FLOAT_EQ(actual.detector.groupEps, expected.detector.groupEps) << at << ": groupEps";
  expectBlock(actual.ocr, expected.ocr, at + " ocr");
  expectBlock(actual.countryClassifier, expected.countryClassifier, at + " countryClassifier");
  expectBlock(actual.regionClassifier, expected.regionClassifier, at + " regionClassifier");
  expectBlock(actual.countryRegionClassifier, expected.countryRegionClassifier,
              at + " countryRegionClassifier");
  expectBlock(actual.plateTypeClassifier, expected.plateTypeClassifier,
              at + " plateTypeClassifier");
  expectBlock(actual.gulfClassifier, expected.gulfClassifier, at + " gulfClassifier");
  // The expected map is fixed here and not taken from the table: each set must hold exactly the
  // one entry -1 to 0. The extra parentheses keep the commas inside the braces from being read as
  // macro argument separators.
  EXPECT_EQ(actual.extraMap, (std::map<int32_t, int32_t>{{-1, 0}})) << at << ": extraMap";
}

// Equality field by field. A field added to QzSettingsSelector must be added here too, or two
// records could differ in it and still count as copies.
bool sameSelector(const QzSettingsSelector& a, const QzSettingsSelector& b) {
  return a.profiles == b.profiles && a.backends == b.backends &&
         a.speedTradeoffs == b.speedTradeoffs && a.optLevels == b.optLevels &&
         a.deviceKinds == b.deviceKinds && a.finetuneValues == b.finetuneValues &&
         a.advFeatureMask == b.advFeatureMask && a.subModes == b.subModes;
}

// Every backend id the rules name is present for the scope of the object.
class AllBackendsPresent {
 public:
  AllBackendsPresent() {
    // One script object is shared by all the fake backends created below.
    auto script = std::make_shared<qz::FakeNetScript>();
    for (qz::BackendId id : {1, 2, 3, 4, 5, 6, 7, 10, 12, 14, 17, 18, 19}) {
      // Held through unique_ptr so that growth of the vector moves pointers and leaves the
      // ScopedBackend objects themselves in place.
      backends_.push_back(std::make_unique<qz::ScopedBackend>(id, script));
    }
  }

 private:
  // Owns the registrations; destroying the object destroys them, so its scope decides how long the
  // backends are present.
  std::vector<std::unique_ptr<qz::ScopedBackend>> backends_;
};

TEST(RuleChecks, DatabaseHoldsEveryCountryWithItsOwnId) {
  REQUIRE_DATABASE();
  MissingCountries missing;
  // Sum over the countries found. It can equal the fixed total only if none was passed over, which
  // is why it is compared after the skip.
  size_t total = 0;
  for (int country = 0; country <= 58; ++country) {
    const QzCountryRules* rules = missing.find(country);
    if (!rules) continue;
    // The map key and the id inside the record are stored separately, so a record copied from
    // another country could keep the source's id.
    EXPECT_EQ(rules->country, country) << "record stored under " << country;
    total += rules->ruleGroups.size();
  }
  // Walks the map itself, since the loop above looks up ids 0 to 58 and would not notice a record
  // stored under another key.
  for (const auto& entry : built().db.byCountry) {
    EXPECT_TRUE(entry.first >= 0 && entry.first <= 58) << "unexpected key " << entry.first;
  }
  SKIP_IF_MISSING(missing);
  EXPECT_EQ(total, static_cast<size_t>(kTotalRuleGroups));
}

// Group by group against the second transcription: lists in order, device map,
// mask, sub-modes and every number of the parameter set.
TEST(RuleChecks, GroupsEqualTheSecondTranscription) {
  REQUIRE_DATABASE();
  MissingCountries missing;
  for (const auto& expected : expectedCountryRules()) {
    const QzCountryRules* rules = missing.find(expected.country);
    if (!rules) continue;
    const std::string name = "country " + std::to_string(expected.country) + " (" +
                             expected.name + ")";
    // Must be an ASSERT: the loop below uses the expected index on the actual groups, and a
    // shorter actual list would be read past its end. A mismatch therefore also ends the
    // comparison for the countries that follow.
    ASSERT_EQ(rules->ruleGroups.size(), expected.groups.size()) << name << ": rule groups";
    for (size_t g = 0; g < expected.groups.size(); ++g) {
      const ExpectedGroup& want = expected.groups[g];
      const QzRuleGroup& group = rules->ruleGroups[g];
      // Messages count groups from 1 while the loop index starts at 0.
      const std::string at = name + " group " + std::to_string(g + 1);
      // The comparison reads selectors[0] alone, so a second selector would otherwise go
      // unchecked, and an empty list would be read out of range.
      ASSERT_EQ(group.selectors.size(), 1u) << at;
      const QzSettingsSelector& s = group.selectors[0];
      EXPECT_EQ(s.profiles, want.profiles) << at << ": profiles";
      EXPECT_EQ(s.backends, want.backends) << at << ": backends";
      EXPECT_EQ(s.speedTradeoffs, want.speedTradeoffs) << at << ": speed trade-offs";
      EXPECT_EQ(s.optLevels, want.optLevels) << at << ": optimisation levels";
      EXPECT_EQ(s.finetuneValues, want.finetuneValues) << at << ": fine-tune values";
      // Any marker other than kDevicesBackend6 selects the standard device table.
      const auto& devices =
          want.devices == kDevicesBackend6 ? kBackend6DeviceKinds : kStandardDeviceKinds;
      // The table is turned into a map first, so the order of its rows does not matter, while the
      // order of the device kinds within one row does.
      EXPECT_EQ(s.deviceKinds, (std::map<int32_t, std::vector<int32_t>>(devices.begin(),
                                                                        devices.end())))
          << at << ": device kinds";
      // The table stores a feature request, and the selector stores a mask; maskOf converts the
      // first into the form of the second.
      EXPECT_EQ(s.advFeatureMask, maskOf(want.features)) << at << ": feature mask";
      EXPECT_EQ(s.subModes, want.subModes) << at << ": sub-modes";
      const ExpectedSet* set = setOf(expected, want.set);
      ASSERT_NE(set, nullptr) << at << ": no set " << want.set;
      expectParams(group.params, *set, at);
    }
  }
  SKIP_IF_MISSING(missing);
}

// Counts, and the backends the supported-backends query reports with every
// backend present, in first-seen order.
TEST(RuleChecks, CountsAndFirstSeenBackendOrders) {
  REQUIRE_DATABASE();
  MissingCountries missing;
  for (const auto& facts : kCountryFacts) {
    const QzCountryRules* rules = missing.find(facts.country);
    if (!rules) continue;
    EXPECT_EQ(rules->ruleGroups.size(), static_cast<size_t>(facts.ruleGroups))
        << "country " << facts.country;
    std::vector<int32_t> order;
    {
      // The inner block ends the fakes' lifetime before the comparison, so each country starts
      // with a fresh registration.
      AllBackendsPresent present;
      collectSupportedBackends(rules->ruleGroups, order);
    }
    // Compares order as well as content: {6, 2} does not equal {2, 6}.
    EXPECT_EQ(order, facts.backendOrder) << "country " << facts.country << ": got "
                                         << listText(order);
  }
  SKIP_IF_MISSING(missing);
}

// Per sub-mode -1..8 and every feature request: a group is found exactly when the
// sub-mode is listed and the request lies within its widest accepted features.
TEST(RuleChecks, SubModesAndFeaturesAccepted) {
  REQUIRE_DATABASE();
  MissingCountries missing;
  for (const auto& facts : kCountryFacts) {
    const QzCountryRules* rules = missing.find(facts.country);
    if (!rules) continue;
    for (int subMode = -1; subMode <= 8; ++subMode) {
      // -1 marks a sub-mode the table does not list. 0 is different: the sub-mode is listed, but
      // it accepts just the request without features.
      int widest = -1;
      for (const auto& sm : facts.subModes) {
        if (sm.subMode == subMode) widest = sm.widest;
      }
      for (int features = 0; features <= kFeatAll; ++features) {
        // The request must have no bit outside widest. With widest 3, request 1 gives 1 & ~3 = 0
        // and is expected to match; request 4 gives 4 and is not. The test for >= 0 is needed
        // because ~(-1) is 0, which would let each request pass for an unlisted sub-mode.
        const bool expected = widest >= 0 && (features & ~widest) == 0;
        EXPECT_EQ(anyConfigurationAccepted(*rules, subMode, features), expected)
            << "country " << facts.country << " sub-mode " << subMode << " features "
            << features;
      }
    }
  }
  SKIP_IF_MISSING(missing);
}

// A profile counts as accepted when at least one of the country's listed sub-modes finds a group
// for it without any feature. Both directions are checked, so a profile the table omits must be
// refused.
TEST(RuleChecks, ProfilesAccepted) {
  REQUIRE_DATABASE();
  MissingCountries missing;
  for (const auto& facts : kCountryFacts) {
    const QzCountryRules* rules = missing.find(facts.country);
    if (!rules) continue;
    for (int profile : {0, 6, 7, 9}) {
      bool expected = false;
      for (int p : facts.profiles) expected = expected || p == profile;
      bool accepted = false;
      for (const auto& sm : facts.subModes) {
        // The short circuit skips the remaining sweeps once one sub-mode has accepted the profile.
        accepted = accepted || anyConfigurationAccepted(*rules, sm.subMode, kFeatNone, profile);
      }
      EXPECT_EQ(accepted, expected) << "country " << facts.country << " profile " << profile;
    }
  }
  SKIP_IF_MISSING(missing);
}

// Compares the two records in full except for the id, where the copy must carry its own and not
// the source's.
TEST(RuleChecks, CopiedRecordsEqualApartFromCountry) {
  REQUIRE_DATABASE();
  MissingCountries missing;
  for (const auto& pair : kEqualRecords) {
    const QzCountryRules* a = rulesOf(pair.country);
    const QzCountryRules* b = rulesOf(pair.sameAs);
    if (!a || !b) {
      // Notes one country per pair: the source if the copy exists, otherwise the copy, even when
      // both are missing.
      missing.add(a ? pair.sameAs : pair.country);
      continue;
    }
    const std::string at =
        "country " + std::to_string(pair.country) + " vs " + std::to_string(pair.sameAs);
    EXPECT_EQ(a->country, pair.country) << at;
    EXPECT_EQ(a->plateFormatCount, b->plateFormatCount) << at;
    EXPECT_EQ(a->nonPlateWords, b->nonPlateWords) << at;
    EXPECT_EQ(a->deviceId, b->deviceId) << at;
    // The sizes are asserted before the loop because both lists are read with the same index; the
    // selector counts below follow the same rule.
    ASSERT_EQ(a->ruleGroups.size(), b->ruleGroups.size()) << at;
    for (size_t g = 0; g < a->ruleGroups.size(); ++g) {
      const auto& ga = a->ruleGroups[g];
      const auto& gb = b->ruleGroups[g];
      ASSERT_EQ(ga.selectors.size(), gb.selectors.size()) << at << " group " << g + 1;
      for (size_t s = 0; s < ga.selectors.size(); ++s) {
        EXPECT_TRUE(sameSelector(ga.selectors[s], gb.selectors[s]))
            << at << " group " << g + 1 << " selector " << s;
      }
      EXPECT_TRUE(sameParams(ga.params, gb.params)) << at << " group " << g + 1 << " params";
    }
  }
  SKIP_IF_MISSING(missing);
}

// Each Generic group must carry the database's own defaultParams, so changing the defaults without
// rebuilding these groups from them fails here.
TEST(RuleChecks, GenericHoldsTheDefaultParameters) {
  REQUIRE_DATABASE();
  const QzCountryRules* rules = rulesOf(0);
  if (!rules) GTEST_SKIP() << "no rules yet for country 0";
  for (size_t g = 0; g < rules->ruleGroups.size(); ++g) {
    EXPECT_TRUE(sameParams(rules->ruleGroups[g].params, built().db.defaultParams))
        << "Generic group " << g + 1;
  }
}

// The probe table: the first accepting group carries the expected set, whose
// detector and OCR kinds and classifier blocks the row repeats; or nothing accepts.
TEST(RuleChecks, ProbesResolveToTheExpectedSet) {
  REQUIRE_DATABASE();
  MissingCountries missing;
  // Drops repeats when consecutive rows name the same missing country. Rows of one country must
  // stay together for that to work; -1 is not a country id, so the first missing one is noted.
  int lastMissing = -1;
  for (const auto& probe : kProbes) {
    const QzCountryRules* rules = rulesOf(probe.country);
    if (!rules) {
      if (probe.country != lastMissing) missing.add(probe.country);
      lastMissing = probe.country;
      continue;
    }
    const std::string at = settingsText(probe.country, probe.settings);
    const int g = firstAcceptingGroup(*rules, settingsOf(probe.settings));
    // For such a row a hit is the failure, and its remaining columns are not read.
    if (probe.set == kNoMatch) {
      EXPECT_EQ(g, -1) << at << ": expected no group, got group " << g + 1;
      continue;
    }
    // g is used as an index right after this, so a miss has to stop the test.
    ASSERT_GE(g, 0) << at << ": expected set " << probe.set << ", no group accepts";
    const QzProcessingParams& params = rules->ruleGroups[g].params;
    // The row's own columns are checked apart from the lettered set, so a wrong letter in the row
    // and a wrong number in the set show up as different failures.
    EXPECT_EQ(params.detector.kinds, probe.detectorKinds) << at << ": detector kinds";
    EXPECT_EQ(params.ocr.kinds, probe.ocrKinds) << at << ": OCR kinds";
    EXPECT_EQ(classifierBits(params), probe.classifiers) << at << ": classifier blocks";
    const ExpectedCountryRules* expected = expectedOf(probe.country);
    ASSERT_NE(expected, nullptr) << at;
    const ExpectedSet* set = setOf(*expected, probe.set);
    ASSERT_NE(set, nullptr) << at << ": no set " << probe.set;
    expectParams(params, *set, at + " group " + std::to_string(g + 1));
  }
  SKIP_IF_MISSING(missing);
}

// Shapes every country of these tables shares, checked over a grid of
// configurations: whatever group accepts a configuration must agree with them.
struct Invariant {
  const char* name;
  // A plain function pointer, so the lambdas in the table must not capture anything. It is called
  // just for configurations that found a group, with that group's parameters.
  bool (*holds)(int country, const ProbeSettings& s, const QzProcessingParams& p);
};

// Most rules have the form "premise does not apply, or conclusion holds", so a configuration
// outside the premise passes.
const Invariant kInvariants[] = {
    {"optimisation level 1 only on backend 6, never with profile 9",
     [](int, const ProbeSettings& s, const QzProcessingParams&) {
       // Level 1 on backend 6 with profile 7 holds; the same with profile 9, or on backend 2, does
       // not.
       return s.optLevel == 0 || (s.backend == 6 && s.profile != 9);
     }},
    {"the level-1 set lacks the profile-9 OCR kinds",
     [](int, const ProbeSettings& s, const QzProcessingParams& p) {
       // These two bits are the ones the last rule demands for profile 9, so a set matched at
       // level 1 cannot serve that profile.
       return s.optLevel == 0 || (p.ocr.kinds & (16u | 32u)) == 0;
     }},
    {"speed trade-offs 1 and 2 only on backend 0",
     [](int, const ProbeSettings& s, const QzProcessingParams&) {
       return (s.speedTradeoff != 1 && s.speedTradeoff != 2) || s.backend == 0;
     }},
    {"speed trade-off 3 only on backends 0 and 2",
     [](int, const ProbeSettings& s, const QzProcessingParams&) {
       return s.speedTradeoff != 3 || s.backend == 0 || s.backend == 2;
     }},
    {"device kind 2 on backend 6 only at optimisation level 1",
     [](int, const ProbeSettings& s, const QzProcessingParams&) {
       // The device kind of the configuration is carried in procMode.
       return !(s.backend == 6 && s.procMode == 2) || s.optLevel == 1;
     }},
    {"backend 1 only with profile 9 (Turkey also 7)",
     [](int country, const ProbeSettings& s, const QzProcessingParams&) {
       return s.backend != 1 || s.profile == 9 || (country == 23 && s.profile == 7);
     }},
    {"profile 0 only for Generic, and Generic only profile 0",
     [](int country, const ProbeSettings& s, const QzProcessingParams&) {
       // Comparing the two truth values checks both directions: profile 0 with country 13 fails,
       // and so does profile 6 with country 0.
       return (s.profile == 0) == (country == 0);
     }},
    {"the matched set has an OCR kind for the profile",
     [](int, const ProbeSettings& s, const QzProcessingParams& p) {
       // Each profile has its own bits and one of them is enough. A profile added to the grid
       // needs a case here, since the default reports a failure.
       switch (s.profile) {
         case 0: return (p.ocr.kinds & 1u) != 0;
         case 6: return (p.ocr.kinds & (4u | 8u)) != 0;
         case 7: return (p.ocr.kinds & (64u | 128u)) != 0;
         case 9: return (p.ocr.kinds & (16u | 32u)) != 0;
         default: return false;
       }
     }},
};

TEST(RuleChecks, SharedShapesHoldForEveryAcceptedConfiguration) {
  REQUIRE_DATABASE();
  MissingCountries missing;
  // The same ids as in anyConfigurationAccepted; keep the two lists in step so that both sweeps
  // cover the same backends.
  static const int kBackends[] = {0, 1, 2, 3, 4, 5, 6, 7, 10, 12, 14, 17, 18, 19};
  for (const auto& facts : kCountryFacts) {
    const QzCountryRules* rules = missing.find(facts.country);
    if (!rules) continue;
    for (const auto& sm : facts.subModes) {
      for (int profile : {0, 6, 7, 9}) {
        for (int backend : kBackends) {
          for (int speed = 0; speed <= 3; ++speed) {
            for (int opt = 0; opt <= 1; ++opt) {
              // With this loop each sub-mode is tried in 4 * 14 * 4 * 2 * 4 = 1792 configurations,
              // each looked up twice.
              for (int procMode = -1; procMode <= 2; ++procMode) {
                ProbeSettings p{profile, backend, speed, opt, procMode, false, kFeatNone,
                                sm.subMode};
                const int g = firstAcceptingGroup(*rules, settingsOf(p));
                // The same object is reused, so the messages and rules below see fine-tuning
                // switched on. No rule reads that field, and the group is expected to be the same
                // either way.
                p.finetune = true;
                const int gFine = firstAcceptingGroup(*rules, settingsOf(p));
                // Also compares misses: if both are -1, fine-tuning has not opened a configuration
                // that is otherwise refused.
                EXPECT_EQ(g, gFine) << settingsText(facts.country, p)
                                    << ": fine-tune changes the group";
                if (g < 0) continue;
                for (const Invariant& rule : kInvariants) {
                  EXPECT_TRUE(rule.holds(facts.country, p, rules->ruleGroups[g].params))
                      << rule.name << ": " << settingsText(facts.country, p) << " group "
                      << g + 1;
                }
              }
            }
          }
        }
      }
    }
  }
  SKIP_IF_MISSING(missing);
}

TEST(RuleChecks, ResolvedProfilesOfTheSingledOutConfigurations) {
  REQUIRE_DATABASE();
  // Lives until the end of the test, so the fakes are present for both the support query and the
  // resolution of each probe.
  AllBackendsPresent present;
  const auto& byCountry = built().db.byCountry;
  MissingCountries missing;
  for (const auto& probe : kResolvedProbes) {
    if (!missing.find(probe.country)) continue;
    const std::string at = settingsText(probe.country, probe.settings);
    const QzEngineSettings settings = settingsOf(probe.settings);
    EXPECT_EQ(settings.isSupported(probe.country, byCountry), probe.supported) << at;
    // A new object per probe, so a value left by the previous resolution cannot satisfy a check.
    QzCountryProfile profile;
    const int32_t status = resolveCountryProfile(settings, probe.country, byCountry, 0, profile);
    EXPECT_EQ(status, probe.status) << at;
    // The fields are compared only when success was both expected and reached. A wrong status has
    // already been recorded above, and reading the profile then would just add follow-up failures.
    if (status != 0 || probe.status != 0) continue;
    EXPECT_EQ(profile.detectorKind, probe.detectorKind) << at << ": detector kind";
    EXPECT_EQ(profile.ocrKind, probe.ocrKind) << at << ": OCR kind";
    EXPECT_EQ(profile.plateTypeClassifierKind, probe.plateTypeKind) << at << ": plate type";
    EXPECT_EQ(profile.multiCountryClassifierKind, probe.multiCountryKind)
        << at << ": multi-country";
    EXPECT_EQ(profile.advClassifierKind, probe.advClassifierKind) << at << ": adv classifiers";
    EXPECT_EQ(profile.rules.country, probe.country) << at;
  }
  SKIP_IF_MISSING(missing);
}

// In the European mode, Europe's rules (country 3) read every plate beside the
// country's own. The country's sub-mode-1 groups on backends Europe lacks exist but
// can never be used; the table lists exactly those pairs.
TEST(RuleChecks, EuropeanModeGroupsOnBackendsEuropeLacksStayUnreachable) {
  // Looked up apart from the loop because each comparison needs Europe's rules; without them there
  // is nothing to test.
  REQUIRE_DATABASE();
  const QzCountryRules* europe = rulesOf(kEurope);
  if (!europe) GTEST_SKIP() << "no rules yet for country " << kEurope;
  MissingCountries missing;
  std::vector<std::pair<int, int>> found;
  for (int country : kEuropeanModeCountries) {
    const QzCountryRules* rules = missing.find(country);
    if (!rules) continue;
    // Backends of the country's sub-mode-1 selectors, each once and in first-seen order. A sorted
    // container would change the order of the pairs collected in found.
    std::vector<int32_t> backends;
    for (const auto& group : rules->ruleGroups) {
      for (const auto& selector : group.selectors) {
        bool subModeOne = false;
        for (int32_t s : selector.subModes) subModeOne = subModeOne || s == 1;
        if (!subModeOne) continue;
        for (int32_t b : selector.backends) {
          bool seen = false;
          for (int32_t x : backends) seen = seen || x == b;
          if (!seen) backends.push_back(b);
        }
      }
    }
    for (int32_t backend : backends) {
      // The country's own sub-mode-1 group takes the country feature here...
      EXPECT_TRUE(anyConfigurationAccepted(*rules, 1, kFeatCountry, -1, backend))
          << "country " << country << " backend " << backend;
      // ...but the Europe slot (sub-mode 0, country feature) must resolve too.
      const bool europeAccepts =
          anyConfigurationAccepted(*europe, 0, kFeatCountry, -1, backend) ||
          anyConfigurationAccepted(*europe, 0, kFeatNone, -1, backend);
      if (!europeAccepts) found.emplace_back(country, backend);
    }
  }
  // Must come before the comparison, because a missing country would leave its pairs out of found.
  SKIP_IF_MISSING(missing);
  std::vector<std::pair<int, int>> expected;
  for (const auto& c : kEuropeanUnreachable) expected.emplace_back(c.country, c.backend);
  // The comparison is ordered: kEuropeanUnreachable has to follow the order of
  // kEuropeanModeCountries and, within a country, the order in which its groups first name the
  // backends.
  EXPECT_EQ(found, expected);
  // Europe itself has no group at all on these backends, and the validity check
  // refuses the country feature there.
  for (const auto& c : kEuropeanUnreachable) {
    for (int profile : {6, 9}) {
      const ProbeSettings p{profile, c.backend, 0, 0, -1, false, kFeatCountry, 1};
      EXPECT_FALSE(settingsOf(p).isSupported(c.country, built().db.byCountry))
          << settingsText(c.country, p);
    }
    // Sweeps sub-modes beyond the ones used above, to show that Europe lacks the backend
    // altogether and not just for one request.
    for (int subMode = -1; subMode <= 8; ++subMode) {
      for (int features = 0; features <= kFeatAll; ++features) {
        EXPECT_FALSE(anyConfigurationAccepted(*europe, subMode, features, -1, c.backend))
            << "Europe accepts backend " << c.backend << " sub-mode " << subMode
            << " features " << features;
      }
    }
  }
}

// Sub-mode 3 with country 5, 53 or 54 is the China-region mode; only HongKong's own
// rules hold a group for it, so configuring it with 5 or 54 finds nothing.
TEST(RuleChecks, ChinaRegionModeReachableOnlyThroughHongKong) {
  REQUIRE_DATABASE();
  MissingCountries missing;
  for (const auto& reach : kChinaRegionReach) {
    const QzCountryRules* rules = missing.find(reach.country);
    if (!rules) continue;
    bool accepted = false;
    for (int features = 0; features <= kFeatAll; ++features) {
      // A single accepted feature request makes the mode reachable; an unreachable row requires
      // that each combination from 0 to kFeatAll is refused.
      accepted = accepted || anyConfigurationAccepted(*rules, reach.subMode, features);
    }
    EXPECT_EQ(accepted, reach.reachable)
        << "country " << reach.country << " sub-mode " << reach.subMode;
  }
  SKIP_IF_MISSING(missing);
}

}  // namespace
