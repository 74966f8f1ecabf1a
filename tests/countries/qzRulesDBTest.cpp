/*
 * Checks the country rules from two sides: the records of a fully built database against expected
 * values, and the sheet and template calls that produce such records against small tables made for
 * the test. The database tests mostly walk the rule groups of a country in order, ask a group's
 * selector whether it accepts an engine configuration, and read the parameter set stored beside
 * it. Tests of the default backend change the process-wide BackendManager, so their fixture resets
 * it afterwards. The rule tests share one database, built once before the first of them, and must
 * leave it unchanged. Table rows count from 1 and groups from 0, so row 4 is ruleGroups[3].
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "countries/qzCountryRulesDB.h"
#include "countries/qzRuleConstants.h"
#include "countries/qzRuleSheet.h"
#include "platform/qzBackend.h"
#include "platform/qzFakeNetBackend.h"

namespace {

// Leaves the process's backends as a test found them.
class BackendsTest : public ::testing::Test {
 protected:
  void TearDown() override { qz::BackendManager::getInstance().resetBackends(); }

  // Makes the given ids the complete list of present backends. The reset drops what an earlier
  // call registered, so a test can call this twice with different lists.
  static void presentOnly(std::initializer_list<int32_t> ids) {
    qz::BackendManager& manager = qz::BackendManager::getInstance();
    manager.resetBackends();
    // The reset leaves backend 0 in place, so it is taken out here; it counts as present only when
    // the caller lists it.
    manager.removeBackend(0);
    for (int32_t id : ids) {
      manager.registerBackend(
          id, std::make_shared<qz::FakeBackendInstance>(id, std::make_shared<qz::FakeNetScript>()));
    }
  }
};

// Passing means the block was really filled in: detector kind 8, OCR kind 1 with an empty slot 0,
// and an extraMap of exactly one entry, -1 to 0. The row text names the failing case, since
// several cases share these checks.
void expectDefaultParams(const QzProcessingParams& p, const std::string& row) {
  EXPECT_EQ(p.detector.kinds, 8u) << row;
  EXPECT_EQ(p.detector.minPlateHeight, 2) << row;
  EXPECT_FLOAT_EQ(p.detector.coverageThreshold, 0.05f) << row;
  EXPECT_FLOAT_EQ(p.detector.groupThreshold, 1.0f) << row;
  EXPECT_FLOAT_EQ(p.detector.groupEps, 0.3f) << row;
  EXPECT_EQ(p.ocr.kinds, 1u) << row;
  EXPECT_EQ(p.ocr.value[0], 0.0f) << row;
  EXPECT_EQ(p.gulfClassifier.kinds, 0u) << row;
  EXPECT_EQ(p.extraMap, (std::map<int32_t, int32_t>{{-1, 0}})) << row;
}

// Expects the lowest usable id to win, whatever the order of registration: {7, 3} gives 3. Ids 1
// and 2 come back as each other's number, so {2} gives 1, and {1, 2} gives 2 because id 1 wins and
// is then swapped. With nothing present, or just 8 and 9, the answer is 0.
TEST_F(BackendsTest, ChooseDefaultBackendPrefersByIdAndSwapsIds1And2) {
  struct Case {
    std::vector<int32_t> present;
    int32_t kind;
  } const cases[] = {
      {{}, 0},     {{2}, 1},       {{1, 2}, 2}, {{1}, 2},    {{0, 1, 2}, 0},
      {{7, 3}, 3}, {{19, 10}, 10}, {{18}, 18},  {{8, 9}, 0}, {{14, 17}, 14},
  };
  for (const Case& c : cases) {
    std::string row = "present";
    qz::BackendManager& manager = qz::BackendManager::getInstance();
    // Without a reset in each round the backends of earlier cases would still count: 0 from {0, 1,
    // 2} would win over 3 in the next case.
    manager.resetBackends();
    manager.removeBackend(0);
    for (int32_t id : c.present) {
      row += " " + std::to_string(id);
      manager.registerBackend(
          id, std::make_shared<qz::FakeBackendInstance>(id, std::make_shared<qz::FakeNetScript>()));
    }
    // Starts from wrong values on purpose. The call must replace them, not merge into them: a
    // leftover {5, 5} entry or any of the 0xff bits beyond 1 would fail the default check.
    QzProcessingParams params;
    params.extraMap = {{5, 5}};
    params.ocr.kinds = 0xff;
    EXPECT_EQ(chooseDefaultBackend(params), c.kind) << row;
    expectDefaultParams(params, row);
  }
}

TEST_F(BackendsTest, InitSetsTheDefaultRecordFromThePresentBackends) {
  // Id 2 is registered but 1 is expected below, because the default record stores the swapped
  // number that chooseDefaultBackend returns.
  presentOnly({2});
  QzCountryRulesDB db;
  db.init();
  EXPECT_EQ(db.defaultRules.settings.backend, 1);
  EXPECT_EQ(db.defaultRules.settings.procMode, -1);
  EXPECT_EQ(db.defaultRules.settings.profile, 0);
  EXPECT_EQ(db.defaultRules.settings.advFeatures, kAdvNone);
  EXPECT_EQ(db.defaultRules.country, 0);
  EXPECT_EQ(db.defaultRules.plateFormatCount, 0u);
  expectDefaultParams(db.defaultParams, "defaultParams");

  // A second init on the same database rebuilds the same records.
  const size_t stored = db.byCountry.size();
  // With no backend left the default must move from 1 to 0, which shows that the second init
  // recomputes the record. The unchanged size shows that countries are replaced and not added
  // again.
  presentOnly({});
  db.init();
  EXPECT_EQ(db.defaultRules.settings.backend, 0);
  EXPECT_EQ(db.byCountry.size(), stored);
}

TEST(RulesDB, BuilderOrderCoversEveryCountryOnceWithGenericLast) {
  const std::vector<int32_t>& order = QzCountryRulesDB::builderOrder();
  // Has to stop the test on failure: the comparison with head, back() and the loop over sorted ids
  // all rely on there being 59 entries.
  ASSERT_EQ(order.size(), 59u);
  // Fixes the exact order of the first 29 builders. For the ids after them only completeness and
  // the final 0 are checked.
  const std::vector<int32_t> head = {1,  11, 2,  8,  6,  3,  4,  7,  9,  10, 12, 5,  13, 14, 15,
                                     16, 17, 18, 19, 20, 26, 28, 21, 22, 23, 24, 25, 27, 29};
  EXPECT_TRUE(std::equal(head.begin(), head.end(), order.begin()));
  EXPECT_EQ(order.back(), 0);
  // With 59 entries, sorted[id] == id for every id proves that each appears once. A duplicate
  // would push out another id and shift the entries between them.
  std::vector<int32_t> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  for (int32_t id = 0; id < 59; ++id) EXPECT_EQ(sorted[id], id);
}

// Builds the database once for the whole suite, as init fills the rules of all countries. The
// tests read the shared object, so one that modified it could change the result of those after it.
class RulesDBTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    db_ = new QzCountryRulesDB();
    db_->init();
  }
  static void TearDownTestSuite() {
    delete db_;
    db_ = nullptr;
  }
  // Looks up with at(), which throws for an unknown country. operator[] would insert an empty
  // record and spoil the key and size checks of other tests.
  static const QzCountryRules& rules(int32_t country) { return db_->byCountry.at(country); }
  static QzCountryRulesDB* db_;
};
QzCountryRulesDB* RulesDBTest::db_ = nullptr;

TEST_F(RulesDBTest, EveryStoredRecordIsKeyedByItsCountryAndHasGroups) {
  for (const auto& [id, record] : db_->byCountry) {
    EXPECT_EQ(record.country, id);
    EXPECT_FALSE(record.ruleGroups.empty()) << id;
    // One selector per group is what allows the tests below to look at selectors[0] alone.
    for (const QzRuleGroup& g : record.ruleGroups) EXPECT_EQ(g.selectors.size(), 1u) << id;
  }
}

TEST_F(RulesDBTest, EveryRegistryCountryHasRules) {
  // Gathers all missing ids into one string, so a single failure lists every country without
  // rules.
  std::string missing;
  for (int32_t id = 0; id < 59; ++id) {
    if (db_->byCountry.count(id) == 0) missing += " " + std::to_string(id);
  }
  EXPECT_TRUE(missing.empty()) << "no rules for:" << missing;
  // A builder that stored a record without add calls would show up as key 59.
  EXPECT_EQ(db_->byCountry.count(59), 0u);
  // Since ids 0 to 58 were looked up above, a size of exactly 59 also rules out any additional
  // key.
  EXPECT_EQ(db_->byCountry.size(), 59u);
}

TEST_F(RulesDBTest, IndiaHoldsItsFormatsAndNonPlateWords) {
  const QzCountryRules& india = rules(1);
  ASSERT_EQ(india.plateFormatCount, 5u);
  const char* const patterns[] = {"LLDDLLDDDD", "LLDLLLDDDD", "LLDDLLDDD", "LLDDLDDDD", "LLDDLDDD"};
  for (int f = 0; f < 5; ++f) {
    const QzPlateFormat& format = india.plateFormats[f];
    const std::string pattern = patterns[f];
    ASSERT_EQ(format.length, pattern.size()) << "format " << f;
    // Runs over all 160 positions, not just the used ones. A letter is stored as 1, a digit as 2
    // and the unused tail as 0, so LLDDLDDD must read 1 1 2 2 1 2 2 2 followed by 152 zeros.
    for (size_t i = 0; i < 160; ++i) {
      const int32_t want = i >= pattern.size() ? 0 : pattern[i] == 'D' ? 2 : 1;
      EXPECT_EQ(format.charClasses[i], want) << "format " << f << " position " << i;
    }
  }
  // The format array has 15 places; those from plateFormatCount on must keep length 0.
  for (int f = 5; f < 15; ++f) EXPECT_EQ(india.plateFormats[f].length, 0u);
  ASSERT_EQ(india.nonPlateWords.size(), 129u);
  EXPECT_EQ(india.nonPlateWords.front(), "ANAND");
  EXPECT_EQ(india.nonPlateWords.back(), "XENON");
  EXPECT_TRUE(std::is_sorted(india.nonPlateWords.begin(), india.nonPlateWords.end()));
  for (const std::string& w : india.nonPlateWords) {
    EXPECT_TRUE(std::all_of(w.begin(), w.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) << w;
  }

  // Which format a text fits (first in index order), as the frame driver tries them.
  auto fits = [&](const std::string& text) {
    // The length is compared first, then each character against its class. MH12A1234 has nine
    // characters, so formats 2 and 3 are tried: format 2 wants a letter at position 5 and finds
    // the digit 1, format 3 fits. Class 1 refuses digits but does not insist on a letter.
    for (uint64_t f = 0; f < india.plateFormatCount; ++f) {
      const QzPlateFormat& format = india.plateFormats[f];
      if (text.size() != format.length) continue;
      bool ok = true;
      for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if ((format.charClasses[i] == 2 && !digit) || (format.charClasses[i] == 1 && digit)) {
          ok = false;
        }
      }
      if (ok) return static_cast<int>(f);
    }
    // Reached when no format fits. MH125B1234 has the length of formats 0 and 1, but format 0
    // wants a letter where the 5 stands and format 1 wants one where the 2 stands.
    return -1;
  };
  struct Case {
    const char* text;
    int format;
  } const cases[] = {
      {"MH12AB1234", 0}, {"DL3CAF1234", 1}, {"KA01AB123", 2},   {"MH12A1234", 3},
      {"MH12A123", 4},   {"MH1231234", -1}, {"MH125B1234", -1}, {"12AB1234", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(fits(c.text), c.format) << c.text;
}

TEST_F(RulesDBTest, OtherCountriesHaveNoFormatsOrWords) {
  for (const auto& [id, record] : db_->byCountry) {
    // Country 1 is India, whose formats and words are checked in the test above. Generic, id 0, is
    // included in the checks here.
    if (id == 1) continue;
    EXPECT_EQ(record.plateFormatCount, 0u) << id;
    EXPECT_TRUE(record.nonPlateWords.empty()) << id;
    EXPECT_EQ(record.deviceId, 0) << id;
    EXPECT_EQ(record.settings.procMode, -1) << id;
  }
}

TEST_F(RulesDBTest, GroupCountsAndFirstSeenBackendOrders) {
  struct Case {
    int32_t country;
    size_t groups;
    std::vector<int32_t> backends;  // empty: not checked
  } const cases[] = {
      {1, 6, {0, 6, 2, 7, 5, 1}},
      {2, 9, {0, 5, 10, 12, 2, 7, 6, 1, 14, 3, 17}},
      {3, 6, {0, 2, 7, 6, 1}},
      {4, 7, {0, 2, 7, 6, 5, 4, 1}},
      {5, 5, {}},
      {6, 6, {0, 6, 2, 7, 5, 10, 1}},
      {7, 5, {}},
      {8, 5, {0, 2, 7, 6, 1}},
      {9, 5, {}},
      {10, 6, {0, 2, 7, 6, 5}},
      {11, 4, {0, 6, 2, 7}},
      {12, 5, {}},
  };
  for (const Case& c : cases) {
    const QzCountryRules& r = rules(c.country);
    EXPECT_EQ(r.ruleGroups.size(), c.groups) << "country " << c.country;
    if (c.backends.empty()) continue;
    // Lists the backends in the order a walk over the groups first meets them, so moving a group
    // or a backend within its list can change the result. A repeated backend keeps its first
    // place: in country 11 both rows 2 and 3 accept backend 6, yet it stands once, second.
    std::vector<int32_t> seen;
    for (const QzRuleGroup& g : r.ruleGroups) {
      for (int32_t b : g.selectors[0].backends) {
        if (std::find(seen.begin(), seen.end(), b) == seen.end()) seen.push_back(b);
      }
    }
    EXPECT_EQ(seen, c.backends) << "country " << c.country;
  }
}

TEST_F(RulesDBTest, SetsHoldTheirFullValues) {
  // India A: detector 4 / 2 / 0.05 / 2.0 / 0.3; ocr 1|4|16; slot 0: 0.1 (7, 15, 3);
  // slot 1: 0.15 (7, 15, 3).
  const QzProcessingParams& a = rules(1).ruleGroups[0].params;
  EXPECT_EQ(a.detector.kinds, 4u);
  EXPECT_EQ(a.detector.minPlateHeight, 2);
  EXPECT_FLOAT_EQ(a.detector.coverageThreshold, 0.05f);
  EXPECT_FLOAT_EQ(a.detector.groupThreshold, 2.0f);
  EXPECT_FLOAT_EQ(a.detector.groupEps, 0.3f);
  // The kinds are bits of one mask; 1, 4 and 16 add up to 21, the form used in the signature table
  // further down.
  EXPECT_EQ(a.ocr.kinds, 1u | 4u | 16u);
  EXPECT_FLOAT_EQ(a.ocr.value[0], 0.1f);
  EXPECT_FLOAT_EQ(a.ocr.value[1], 0.15f);
  for (int s = 0; s < 2; ++s) {
    EXPECT_FLOAT_EQ(a.ocr.triple[s][0], 7.0f);
    EXPECT_FLOAT_EQ(a.ocr.triple[s][1], 15.0f);
    EXPECT_FLOAT_EQ(a.ocr.triple[s][2], 3.0f);
  }
  // Slots the set does not declare must stay zero, so values from another set cannot leak in
  // unnoticed.
  for (int s = 2; s < 6; ++s) EXPECT_EQ(a.ocr.value[s], 0.0f);
  EXPECT_EQ(a.countryRegionClassifier.kinds, 0u);
  EXPECT_EQ(a.extraMap, (std::map<int32_t, int32_t>{{-1, 0}}));

  // USA C (row 6): ocr 1|4 with slot 0 only, countryRegionClassifier 4 slot 0:
  // 0.15 (3, 5, 0), and the classifier values do not land in the OCR block.
  const QzProcessingParams& c = rules(2).ruleGroups[5].params;
  EXPECT_EQ(c.ocr.kinds, 1u | 4u);
  EXPECT_FLOAT_EQ(c.ocr.value[0], 0.15f);
  EXPECT_FLOAT_EQ(c.ocr.triple[0][1], 15.0f);
  EXPECT_EQ(c.ocr.value[1], 0.0f);
  EXPECT_EQ(c.countryRegionClassifier.kinds, 4u);
  EXPECT_FLOAT_EQ(c.countryRegionClassifier.value[0], 0.15f);
  EXPECT_FLOAT_EQ(c.countryRegionClassifier.triple[0][0], 3.0f);
  EXPECT_FLOAT_EQ(c.countryRegionClassifier.triple[0][1], 5.0f);
  EXPECT_EQ(c.countryClassifier.kinds, 0u);

  // SouthAfrica A: slots 0, 1, 3 and 4 of the OCR on detector kind 8.
  const QzProcessingParams& z = rules(7).ruleGroups[0].params;
  EXPECT_EQ(z.detector.kinds, 8u);
  EXPECT_EQ(z.ocr.kinds, 1u | 8u | 32u);
  EXPECT_FLOAT_EQ(z.ocr.value[3], 0.2f);
  EXPECT_FLOAT_EQ(z.ocr.triple[4][1], 20.0f);
  // Slot 2 is empty here although slots 3 and 4 are filled. It is in use in Europe B below, whose
  // mask has the 64 that this one lacks.
  EXPECT_EQ(z.ocr.value[2], 0.0f);

  // Europe B: OCR slot 2 and the country classifier.
  const QzProcessingParams& e = rules(3).ruleGroups[4].params;
  EXPECT_EQ(e.ocr.kinds, 1u | 4u | 64u);
  EXPECT_FLOAT_EQ(e.ocr.value[2], 0.1f);
  EXPECT_EQ(e.ocr.value[1], 0.0f);
  EXPECT_EQ(e.countryClassifier.kinds, 1u);
  EXPECT_FLOAT_EQ(e.countryClassifier.triple[0][1], 5.0f);
}

// Describes one configuration for a selector to judge. The arguments left out stand for the plain
// case: no feature request, no finetuning, and sub-mode 0, which travels in reserved1.
QzEngineSettings probe(int32_t profile, int32_t backend, int32_t speed, int32_t opt,
                       int32_t procMode, const std::vector<bool>& features = kAdvNone,
                       int32_t reserved1 = 0, bool finetune = false) {
  QzEngineSettings s;
  s.profile = profile;
  s.backend = backend;
  s.speedTradeoff = speed;
  s.optLevel = opt;
  s.procMode = procMode;
  s.advFeatures = features;
  s.reserved1 = reserved1;
  s.finetuneBBox = finetune;
  return s;
}

TEST_F(RulesDBTest, ProbeConfigurationsFindTheirRowAndSet) {
  // What tells the lettered sets of a country apart: OCR kinds, OCR slot-1 margin,
  // detector coverage threshold.
  struct Signature {
    int32_t country;
    char letter;
    // Decimal masks: 21 is 1, 4 and 16; 5 is 1 and 4; 85 and 69 are these two with 64 added; 41 is
    // 1, 8 and 32; 9 is 1 and 8. In this table slot 1 is nonzero exactly where the mask contains
    // 16 or 32.
    uint32_t ocrKinds;
    float slot1;
    float coverage;
  } const signatures[] = {
      {1, 'A', 21, 0.15f, 0.05f},  {1, 'B', 5, 0.0f, 0.05f},   {2, 'A', 21, 0.15f, 0.1f},
      {2, 'B', 21, 0.2f, 0.1f},    {2, 'C', 5, 0.0f, 0.1f},    {3, 'A', 85, 0.1f, 0.05f},
      {3, 'B', 69, 0.0f, 0.05f},   {4, 'A', 21, 0.1f, 0.1f},   {4, 'B', 5, 0.0f, 0.1f},
      {5, 'A', 21, 0.15f, 0.035f}, {5, 'B', 5, 0.0f, 0.035f},  {6, 'A', 21, 0.15f, 0.075f},
      {6, 'B', 5, 0.0f, 0.075f},   {7, 'A', 41, 0.2f, 0.03f},  {7, 'B', 9, 0.0f, 0.03f},
      {8, 'A', 21, 0.35f, 0.1f},   {8, 'B', 21, 0.4f, 0.045f}, {8, 'C', 5, 0.0f, 0.1f},
      {9, 'A', 21, 0.15f, 0.1f},   {9, 'B', 5, 0.0f, 0.1f},    {10, 'A', 85, 0.1f, 0.05f},
      {10, 'B', 69, 0.0f, 0.05f},  {11, 'A', 41, 0.25f, 0.1f}, {11, 'B', 9, 0.0f, 0.1f},
      {12, 'A', 21, 0.1f, 0.075f}, {12, 'B', 5, 0.0f, 0.075f},
  };
  // Many cases come as near pairs, so that a refusal points to one setting. In country 2, profile
  // 9 on backend 3 finds row 8, while the same configuration with finetuning on, or with profile
  // 6, finds no row.
  struct Case {
    int32_t country;
    QzEngineSettings s;
    int row;      // 1-based row of the country's table; 0: no group accepts
    char letter;  // its parameter set
  } const cases[] = {
      {1, probe(6, 0, 1, 0, -1), 1, 'A'},
      {1, probe(6, 6, 0, 1, 2), 2, 'B'},
      {1, probe(9, 6, 0, 1, -1), 0, 0},
      {1, probe(9, 2, 3, 0, 1), 4, 'A'},
      {1, probe(6, 1, 0, 0, 2), 0, 0},
      {1, probe(9, 5, 0, 0, 1), 5, 'A'},
      {1, probe(6, 0, 0, 0, -1, kAdvCountry), 0, 0},
      {1, probe(7, 0, 0, 0, -1), 0, 0},
      {2, probe(9, 0, 3, 0, -1), 4, 'B'},
      {2, probe(6, 14, 0, 0, 2), 7, 'C'},
      {2, probe(9, 3, 0, 0, 0, kAdvNone, 0, true), 0, 0},
      {2, probe(9, 3, 0, 0, 0), 8, 'A'},
      {2, probe(6, 3, 0, 0, 0), 0, 0},
      {2, probe(6, 12, 0, 0, 2, kAdvCountryState, 2), 2, 'A'},
      {2, probe(6, 0, 0, 0, -1, kAdvType), 0, 0},
      {2, probe(6, 6, 0, 1, 2), 6, 'C'},
      {2, probe(9, 17, 0, 0, 2, kAdvState), 9, 'A'},
      {3, probe(7, 7, 0, 0, 0, kAdvCountry), 5, 'B'},
      {3, probe(7, 6, 0, 1, 2), 6, 'B'},
      {3, probe(7, 0, 3, 0, -1), 0, 0},
      {3, probe(9, 0, 3, 0, -1, kAdvCountry), 3, 'A'},
      {3, probe(6, 0, 0, 0, -1, kAdvState), 0, 0},
      {3, probe(9, 1, 0, 0, 2), 4, 'A'},
      {4, probe(6, 4, 0, 0, 2), 6, 'A'},
      {4, probe(6, 4, 0, 0, 0), 0, 0},
      {4, probe(9, 1, 0, 0, -1), 7, 'A'},
      {4, probe(6, 6, 0, 1, -1), 4, 'B'},
      {4, probe(6, 5, 0, 0, 1), 5, 'A'},
      {5, probe(6, 0, 0, 0, -1, kAdvState), 1, 'A'},
      {5, probe(6, 0, 0, 0, -1, kAdvCountry), 0, 0},
      {5, probe(6, 5, 0, 0, 0), 0, 0},
      {5, probe(6, 6, 0, 1, 0), 2, 'B'},
      {5, probe(9, 7, 0, 0, -1, kAdvState), 3, 'A'},
      {6, probe(9, 10, 0, 0, 2, kAdvType), 5, 'A'},
      {6, probe(9, 10, 0, 0, 1), 0, 0},
      {6, probe(6, 6, 0, 1, 2, kAdvType), 2, 'B'},
      {6, probe(6, 0, 0, 0, -1, kAdvState), 0, 0},
      {7, probe(6, 2, 0, 0, 1), 3, 'A'},
      {7, probe(6, 6, 0, 1, 0), 2, 'B'},
      {7, probe(9, 0, 3, 0, 0), 4, 'A'},
      {7, probe(6, 1, 0, 0, 2), 0, 0},
      {8, probe(9, 1, 0, 0, 2), 5, 'A'},
      {8, probe(9, 1, 0, 0, 2, kAdvCountry), 0, 0},
      {8, probe(9, 0, 0, 0, -1, kAdvCountryState), 1, 'A'},
      {8, probe(6, 2, 3, 0, -1), 3, 'B'},
      {8, probe(6, 6, 0, 1, 2, kAdvState), 4, 'C'},
      {9, probe(9, 0, 0, 0, -1, kAdvNone, 2), 1, 'A'},
      {9, probe(6, 6, 0, 1, 2, kAdvNone, 2), 2, 'B'},
      {9, probe(9, 0, 0, 0, -1, kAdvNone, 1), 0, 0},
      {9, probe(9, 0, 0, 0, -1, kAdvNone, 3), 0, 0},
      {10, probe(7, 5, 0, 0, 1), 5, 'A'},
      {10, probe(7, 2, 0, 0, 1), 4, 'B'},
      {10, probe(9, 1, 0, 0, 2), 0, 0},
      {10, probe(7, 6, 0, 1, 2), 6, 'B'},
      {11, probe(9, 1, 0, 0, 2), 0, 0},
      {11, probe(9, 6, 0, 0, 0), 3, 'A'},
      {11, probe(6, 6, 0, 1, 2), 2, 'B'},
      {11, probe(9, 5, 0, 0, 0), 0, 0},
      {12, probe(9, 1, 0, 0, -1), 5, 'A'},
      {12, probe(6, 0, 2, 0, 0, kAdvNone, 0, true), 1, 'A'},
      {12, probe(6, 7, 0, 1, -1), 0, 0},
      {12, probe(6, 2, 3, 0, 1), 4, 'A'},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string row =
        "case " + std::to_string(i) + " (country " + std::to_string(c.country) + ")";
    const std::vector<QzRuleGroup>& groups = rules(c.country).ruleGroups;
    int found = 0;
    // Stops at the first group that accepts and keeps its 1-based number; found stays 0 when none
    // does.
    for (size_t g = 0; g < groups.size() && found == 0; ++g) {
      if (groups[g].selectors[0].matches(c.s)) found = static_cast<int>(g) + 1;
    }
    // A wrong row ends the test here, because found is used next as an index and the set of
    // another row would only add misleading failures.
    ASSERT_EQ(found, c.row) << row;
    if (found == 0) continue;
    const QzProcessingParams& p = groups[found - 1].params;
    // The letter is not stored in the built group, so the set is recognised by its values, looked
    // up by country and letter together.
    const auto sig = std::find_if(
        std::begin(signatures), std::end(signatures),
        [&](const Signature& s) { return s.country == c.country && s.letter == c.letter; });
    ASSERT_NE(sig, std::end(signatures)) << row;
    EXPECT_EQ(p.ocr.kinds, sig->ocrKinds) << row;
    EXPECT_FLOAT_EQ(p.ocr.value[1], sig->slot1) << row;
    EXPECT_FLOAT_EQ(p.detector.coverageThreshold, sig->coverage) << row;
  }
}

TEST_F(RulesDBTest, SubModeTwoOnlyForUsaAndAustralia) {
  for (int32_t country = 1; country <= 12; ++country) {
    bool any = false;
    for (const QzRuleGroup& g : rules(country).ruleGroups) {
      // One configuration stands for the sub-mode: profile 9 on backend 0 at level 0, with 2
      // passed as reserved1.
      any = any || g.selectors[0].matches(probe(9, 0, 0, 0, -1, kAdvNone, 2));
    }
    EXPECT_EQ(any, country == 2 || country == 9) << "country " << country;
  }
}

// Same search as in the probe test, for callers that need to know whether a group accepts but not
// which one.
bool accepts(const QzCountryRules& r, const QzEngineSettings& s) {
  for (const QzRuleGroup& g : r.ruleGroups) {
    if (g.selectors[0].matches(s)) return true;
  }
  return false;
}

TEST_F(RulesDBTest, LevelOneSpeedThreeAndProfileSevenAreWhereTheTablesAllowThem) {
  for (int32_t country = 1; country <= 12; ++country) {
    const QzCountryRules& r = rules(country);
    for (int32_t backend = 0; backend < 20; ++backend) {
      for (int32_t procMode = -1; procMode <= 2; ++procMode) {
        const std::string row = "country " + std::to_string(country) + " backend " +
                                std::to_string(backend) + " procMode " + std::to_string(procMode);
        // Optimisation level 1 only on backend 6, there with device kinds -1, 0, 2.
        bool level1 = false;
        for (int32_t profile : {6, 7, 9}) {
          // One accepting profile is enough. India shows why: on backend 6 at level 1 it takes
          // profile 6 but refuses profile 9.
          level1 = level1 || accepts(r, probe(profile, backend, 0, 1, procMode));
        }
        // Compares both ways: every one of the twelve countries must accept level 1 on backend 6
        // with device kinds -1, 0 and 2, and must refuse it everywhere else.
        EXPECT_EQ(level1, backend == 6 && procMode != 1) << row;
        // Speed trade-off 3 only on backends 0 and 2.
        if (backend != 0 && backend != 2) {
          // Checks refusals only. That speed 3 is accepted on backends 0 and 2 is shown by probes
          // above, such as India's row 4 with profile 9 on backend 2.
          EXPECT_FALSE(accepts(r, probe(6, backend, 3, 0, procMode))) << row;
          EXPECT_FALSE(accepts(r, probe(9, backend, 3, 0, procMode))) << row;
        }
        // Profile 7 only in Europe and Srilanka.
        if (country != 3 && country != 10) {
          EXPECT_FALSE(accepts(r, probe(7, backend, 0, 0, procMode))) << row;
          EXPECT_FALSE(accepts(r, probe(7, backend, 0, 1, procMode))) << row;
        }
      }
    }
    // Backend 6 at level 0 keeps the standard device kinds.
    EXPECT_FALSE(accepts(r, probe(6, 6, 0, 0, 2))) << "country " << country;
  }
  // Profile 7 in Europe and Srilanka: backends 0, 2, 7, 6 at level 0, backend 6 at
  // level 1; Srilanka also backend 5.
  for (int32_t country : {3, 10}) {
    for (int32_t backend = 0; backend < 20; ++backend) {
      const bool level0 = backend == 0 || backend == 2 || backend == 7 || backend == 6 ||
                          (country == 10 && backend == 5);
      // Any one of three probes counts as support: device kind -1 without and with a country
      // request, and device kind 1 without one. Comparing with level0 also catches a backend too
      // many, so backend 5 must pass for Srilanka and fail for Europe.
      EXPECT_EQ(accepts(rules(country), probe(7, backend, 0, 0, -1, kAdvNone)) ||
                    accepts(rules(country), probe(7, backend, 0, 0, -1, kAdvCountry)) ||
                    accepts(rules(country), probe(7, backend, 0, 0, 1, kAdvNone)),
                level0)
          << "country " << country << " backend " << backend;
    }
  }
  // No rule group for backend 1 in Srilanka and SouthKorea.
  for (int32_t country : {10, 11}) {
    // Tried with profile 9, which does find a backend 1 row in countries 3, 4, 8 and 12 above.
    EXPECT_FALSE(accepts(rules(country), probe(9, 1, 0, 0, -1))) << country;
    EXPECT_FALSE(accepts(rules(country), probe(9, 1, 0, 0, 2))) << country;
  }
}

TEST_F(RulesDBTest, AdvancedFeaturesEachCountryAccepts) {
  // The order here gives the columns of the accepted lists below. A request added here needs a
  // further value in every country's list, or the loop reads past its end.
  const std::vector<bool>* requests[] = {&kAdvCountry,      &kAdvState,     &kAdvType,
                                         &kAdvCountryState, &kAdvStateType, &kAdvAll};
  struct Case {
    int32_t country;
    std::vector<bool> accepted;  // per request above
  } const cases[] = {
      {1, {false, false, false, false, false, false}},
      {2, {true, true, false, true, false, false}},
      {3, {true, false, false, false, false, false}},
      {4, {false, false, false, false, false, false}},
      {5, {false, true, false, false, false, false}},
      {6, {false, false, true, false, false, false}},
      {7, {false, false, false, false, false, false}},
      {8, {true, true, false, true, false, false}},
      {9, {false, false, false, false, false, false}},
      {10, {false, false, false, false, false, false}},
      {11, {false, false, false, false, false, false}},
      {12, {false, false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    // Profile 6 on backend 0 is in the first row of every table.
    EXPECT_TRUE(accepts(rules(c.country), probe(6, 0, 0, 0, -1))) << "country " << c.country;
    // The check without features comes first so that a refusal in this loop is due to the request
    // and not to the rest of the configuration.
    for (size_t i = 0; i < std::size(requests); ++i) {
      EXPECT_EQ(accepts(rules(c.country), probe(6, 0, 0, 0, -1, *requests[i])), c.accepted[i])
          << "country " << c.country << " request " << i;
    }
  }
}

TEST(RuleSheet, OverlappingRowsThrowWithTheCountryId) {
  QzProcessingParams defaults;
  fillDefaultParams(defaults);
  QzRuleSheet sheet(21, defaults);
  sheet.set('A').detector(4, 2, 0.1f, 2.0f, 0.3f).ocr(1 | 4).slot(0, 0.1f, 7.0f, 15.0f, 3.0f);
  sheet.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  sheet.row({9}, {0, 2}, {2, 3}, {0}, {1}, kStandard, 'A');  // overlaps row 1 on 9/0/2/0/1
  // Without a row range both rows are taken, under one sub-mode and feature mask, which is what
  // lets them collide.
  sheet.add(kSubMode0, kAdvNone);
  try {
    // Only build is inside the try block: entering overlapping rows is accepted, and the conflict
    // is reported when the groups are put together. The exception's code carries the country id
    // given to the sheet.
    sheet.build();
    FAIL() << "no exception";
  } catch (const QzCountryException& e) {
    EXPECT_EQ(e.code, 21);
  }

  // The same rows in separate calls with different masks do not conflict.
  QzRuleSheet split(21, defaults);
  split.set('A').ocr(1);
  split.row({6, 9}, {0}, {0, 1, 2}, {0}, {0, 1}, kStandard, 'A');
  split.row({9}, {0, 2}, {2, 3}, {0}, {1}, kStandard, 'A');
  // Two groups conflict only if they meet in every setting, sub-mode and features included. The
  // first two calls differ in features, the first and third in sub-mode, so row 1 can be used
  // twice and three calls of one row each give three groups.
  split.add(kSubMode0, kAdvNone, rows(1, 1));
  split.add(kSubMode0, kAdvCountry, rows(2, 2));
  split.add(kSubMode1, kAdvNone, rows(1, 1));
  const QzCountryRules built = split.build();
  EXPECT_EQ(built.country, 21);
  EXPECT_EQ(built.ruleGroups.size(), 3u);

  // Split over two calls with the same mask, the rows still conflict.
  split.add(kSubMode0, kAdvNone, rows(2, 2));
  // The sheet can be extended and built again after a successful build. Row 2 now meets row 1 of
  // the first call under the same mask, for example at profile 9, backend 0, speed 2, level 0,
  // device kind 1.
  EXPECT_THROW(split.build(), QzCountryException);
}

TEST(RuleSheet, NotationMistakesAreLogicErrors) {
  QzProcessingParams defaults;
  fillDefaultParams(defaults);
  QzRuleSheet sheet(5, defaults);
  // A slot needs a block to belong to, and here none was named since set. The same slot after an
  // ocr call is accepted next.
  EXPECT_THROW(sheet.set('A').slot(0, 0.1f, 1, 2, 3), std::logic_error);
  sheet.set('A').ocr(1 | 4).slot(0, 0.1f, 7.0f, 15.0f, 3.0f);
  // Slots run from 0 to 5, so 6 is the first index out of range.
  EXPECT_THROW(sheet.set('B').ocr(1).slot(6, 0.1f, 1, 2, 3), std::logic_error);
  sheet.row({6}, {0}, {0}, {0}, {0}, kStandard, 'Z');
  // The row naming the undeclared set Z was accepted when entered; the unknown letter is noticed
  // only when templates are made from the rows.
  EXPECT_THROW(sheet.templates(allRows()), std::logic_error);
  EXPECT_THROW(sheet.templates(tableRows(2)), std::logic_error);
  // The sheet holds a single row, so a range of rows 2 to 3 lies outside it.
  EXPECT_THROW(sheet.templates(rows(2, 3)), std::logic_error);
}

TEST(AddPlateTemplates, RefusedTemplateKeepsEarlierGroupsAndTheCountryUnset) {
  QzProcessingParams p;
  fillDefaultParams(p);
  // The third template shares backend 0 and profile 6 with the first, while the second stays apart
  // on backend 1. The refusal therefore comes after two groups have already been added.
  const std::vector<QzPlateTemplate> templates = {makeTemplateBackend0(p, kProfiles6And9),
                                                  makeTemplateBackend1(p, kProfile9),
                                                  makeTemplateBackend0(p, kProfile6)};
  QzCountryRules record;
  QzSettingsSelector overlap;
  try {
    addPlateTemplates(12, record, overlap, templates, kSubMode0, kAdvNone);
    FAIL() << "no exception";
  } catch (const QzCountryException& e) {
    EXPECT_EQ(e.code, 12);
  }
  EXPECT_EQ(record.ruleGroups.size(), 2u);
  // 59 is the country value of a fresh record, one past the last real id. It is replaced only when
  // the whole call succeeds, so a refused record can be told apart although it holds groups.
  EXPECT_EQ(record.country, 59);
  // The selector passed in receives the part the two groups have in common: profiles 6 and 9
  // against 6 leave 6.
  EXPECT_EQ(overlap.profiles, std::vector<int32_t>({6}));

  QzCountryRules other;
  EXPECT_TRUE(
      addPlateTemplates(12, other, overlap, {templates[0], templates[1]}, kSubMode0, kAdvNone));
  // The same templates are accepted again because the feature mask differs, and their two groups
  // are appended to the two of the first call.
  EXPECT_TRUE(
      addPlateTemplates(12, other, overlap, {templates[0], templates[1]}, kSubMode0, kAdvCountry));
  EXPECT_EQ(other.country, 12);
  EXPECT_EQ(other.ruleGroups.size(), 4u);

  // A later call is checked against the groups of the earlier calls too.
  EXPECT_THROW(addPlateTemplates(12, other, overlap, {templates[2]}, kSubMode0, kAdvNone),
               QzCountryException);
  // The refused template was the only one in its call, so nothing was appended and the four
  // earlier groups remain.
  EXPECT_EQ(other.ruleGroups.size(), 4u);
}

}  // namespace
