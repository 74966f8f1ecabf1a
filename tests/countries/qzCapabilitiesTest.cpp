// Capability resolution over the engine's real rules database, and over small
// hand-made databases for the branches the real rules never reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "countries/qzCapabilities.h"
#include "countries/qzCountryProfile.h"
#include "countries/qzCountryRulesDB.h"
#include "countries/qzRuleConstants.h"
#include "platform/qzBackend.h"
#include "platform/qzFakeNetBackend.h"

namespace {

using RulesMap = std::map<int32_t, QzCountryRules>;

// Builds the rules database on the first call and hands out the same map afterwards, so the tests
// share one const copy. The database object is never deleted, which keeps the returned reference
// valid until the process ends.
const RulesMap& realRules() {
  static const RulesMap* rules = [] {
    auto* db = new QzCountryRulesDB();
    db->init();
    return &db->byCountry;
  }();
  return *rules;
}

// Sets just the profile, backend, features and sub-mode; speed, level, device kind and fine-tune
// keep the defaults of QzEngineSettings. Tests that vary those assign them on the returned value.
// The sub-mode travels in the field named reserved1.
QzEngineSettings config(int32_t profile, int32_t backend, const QzFeatureMask& features = kAdvNone,
                        int32_t subMode = 0) {
  QzEngineSettings s;
  s.profile = profile;
  s.backend = backend;
  s.advFeatures = features;
  s.reserved1 = subMode;
  return s;
}

// Writes one digit per entry in index order, so {true, false, true} reads "101" and an empty mask
// gives an empty string. It is used in failure messages.
std::string maskText(const std::vector<bool>& mask) {
  std::string text;
  for (const bool bit : mask) text += bit ? '1' : '0';
  return text;
}

// Leaves the process's backends as a test found them (only id 0 present).
class CapabilitiesTest : public ::testing::Test {
 protected:
  // The backend manager is one object for the whole process, so anything a test registers would
  // otherwise still be there for the next one. GoogleTest runs this even when an ASSERT has ended
  // the test body early.
  void TearDown() override { qz::BackendManager::getInstance().resetBackends(); }

  // Makes exactly the listed backend ids present; an empty list leaves none. Being static, it can
  // be handed to checkResolutions as a plain function pointer. The numbers are backend ids, not
  // the backend kinds found in settings, and the two differ for 1 and 2.
  static void presentOnly(const std::vector<int32_t>& ids) {
    qz::BackendManager& manager = qz::BackendManager::getInstance();
    manager.resetBackends();
    // The reset brings id 0 back, so the removal has to come after it. Without this step a list
    // such as {7} would leave both 0 and 7 present, and the rows that expect an absent backend
    // could not be told apart.
    manager.removeBackend(0);
    for (const int32_t id : ids) {
      manager.registerBackend(
          id, std::make_shared<qz::FakeBackendInstance>(id, std::make_shared<qz::FakeNetScript>()));
    }
  }
};

// A hand-made parameter set: detector and OCR kinds, then the classifier kinds.
QzProcessingParams params(uint32_t detector, uint32_t ocr, uint32_t country = 0,
                          uint32_t region = 0, uint32_t combined = 0, uint32_t plateType = 0,
                          uint32_t gulf = 0) {
  // Each argument is a set of bits, so a detector value of 4 | 8 offers two kinds at once. Omitted
  // classifiers stay 0, meaning none is offered. Count the positions with care: params(4, 4, 0, 0,
  // 4) offers a combined classifier, while the same 4 two places later would be a Gulf one.
  QzProcessingParams p;
  p.detector.kinds = detector;
  p.ocr.kinds = ocr;
  p.countryClassifier.kinds = country;
  p.regionClassifier.kinds = region;
  p.countryRegionClassifier.kinds = combined;
  p.plateTypeClassifier.kinds = plateType;
  p.gulfClassifier.kinds = gulf;
  return p;
}

// A hand-made rule group: speed 0, level 0, any fine-tune, every device kind on
// every listed backend.
QzRuleGroup group(const QzProcessingParams& p, QzValueList profiles, QzValueList backends,
                  QzValueList subModes, const QzFeatureMask& mask) {
  // The device map has to be filled before the selector is built, because the backend list is
  // moved into the selector and can't be relied on afterwards.
  QzDeviceKindMap devices;
  // These are the device kinds that the group itself lets through. A test that sees one of them
  // refused has therefore met a check made outside the group's selector.
  for (const int32_t b : backends) devices[b] = {-1, 0, 1, 2};
  QzRuleGroup g;
  g.selectors.emplace_back(std::move(profiles), std::move(backends), QzValueList{0}, QzValueList{0},
                           std::move(devices), QzValueList{0, 1}, mask, std::move(subModes));
  g.params = p;
  return g;
}

// The order of the groups is kept, and it matters: when several groups accept the same settings,
// the lookup answers with the first.
QzCountryRules countryRules(int32_t country, std::vector<QzRuleGroup> groups) {
  QzCountryRules rules;
  rules.country = country;
  rules.ruleGroups = std::move(groups);
  return rules;
}

// Expected kinds of a successful resolution. In adv, 1 is the country classifier, 2 the region
// classifier, 4 the combined one, and 3 is 1 and 2 together. So {4, 4, 0, 0, 3} means detector 4,
// OCR 4 and separate country and region classifiers.
struct Kinds {
  int32_t detector, ocr, plateType, multiCountry;
  uint32_t adv;
};

// One row of a resolution table. Rows that expect a failure leave kinds as {}, since it is not
// read then. In the tables, -2 stands for no fitting rule group or classifier, -6 for an absent
// backend and -12 for a country without rules.
struct ResolveCase {
  const char* name;
  int32_t country;
  int32_t profile;
  int32_t backend;
  QzFeatureMask features;
  int32_t subMode;
  std::vector<int32_t> presentIds;
  int32_t status;
  Kinds kinds;  // on success
};

// Runs a table of resolutions against `rules`: on success the kinds, the rules copy
// with the resolved settings and device id, and the trailing ints kept; on failure
// the profile exactly as it was.
void checkResolutions(const std::vector<ResolveCase>& cases, const RulesMap& rules,
                      void (*present)(const std::vector<int32_t>&)) {
  for (const ResolveCase& c : cases) {
    // The backends are set afresh for every row, so no row depends on what an earlier one
    // registered.
    present(c.presentIds);
    QzCountryProfile profile;
    // 77 is a kind that no row expects. If it is still there after a failure, the resolver has not
    // written to the field; if it is there after a success, the resolver forgot to.
    profile.detectorKind = 77;
    profile.advClassifierKind = 77;
    // These three values belong to the caller and must come through both success and failure, so
    // they are checked before the two paths part.
    profile.numCores = 11;
    profile.minFrameIntervalMs = 22;
    profile.thresholdLevel = 33;
    const QzEngineSettings s = config(c.profile, c.backend, c.features, c.subMode);
    const int32_t status = resolveCountryProfile(s, c.country, rules, 5, profile);
    // A wrong status ends this helper, because the later checks would compare the wrong path. Only
    // the remaining rows of this call are skipped; the calling test itself goes on.
    ASSERT_EQ(status, c.status) << c.name;
    EXPECT_EQ(profile.numCores, 11) << c.name;
    EXPECT_EQ(profile.minFrameIntervalMs, 22) << c.name;
    EXPECT_EQ(profile.thresholdLevel, 33) << c.name;
    if (status != 0) {
      EXPECT_EQ(profile.detectorKind, 77) << c.name;
      EXPECT_EQ(profile.advClassifierKind, 77u) << c.name;
      // 59 is the country of a freshly made rules object, so seeing it here together with an empty
      // group list shows that no rules were copied before the failure.
      EXPECT_EQ(profile.rules.country, 59) << c.name;
      EXPECT_TRUE(profile.rules.ruleGroups.empty()) << c.name;
      continue;
    }
    EXPECT_EQ(profile.detectorKind, c.kinds.detector) << c.name;
    EXPECT_EQ(profile.ocrKind, c.kinds.ocr) << c.name;
    EXPECT_EQ(profile.plateTypeClassifierKind, c.kinds.plateType) << c.name;
    EXPECT_EQ(profile.multiCountryClassifierKind, c.kinds.multiCountry) << c.name;
    EXPECT_EQ(profile.advClassifierKind, c.kinds.adv) << c.name;
    // The copied rules are those of the requested country even when another country's rules
    // supplied a classifier, as the Middle East's (28) do for Saudi Arabia (35) in sub-mode 7.
    EXPECT_EQ(profile.rules.country, c.country) << c.name;
    EXPECT_EQ(profile.rules.ruleGroups.size(), rules.at(c.country).ruleGroups.size()) << c.name;
    EXPECT_EQ(profile.rules.deviceId, 5) << c.name;
    EXPECT_EQ(profile.rules.settings.profile, c.profile) << c.name;
    EXPECT_EQ(profile.rules.settings.backend, c.backend) << c.name;
    // The sub-mode is recorded as requested. In the Gulf and European modes the resolver also
    // consults rules under sub-mode 0, and that must not show in the stored settings.
    EXPECT_EQ(profile.rules.settings.reserved1, c.subMode) << c.name;
    EXPECT_EQ(profile.rules.settings.advFeatures, c.features) << c.name;
  }
}

TEST_F(CapabilitiesTest, ResolvesProfilesOfTheRealRules) {
  // The columns are country, profile, backend kind, features, sub-mode, present backend ids,
  // status and expected kinds. For example, the USA row with backend kind 1 succeeds with only id
  // 2 present and gives detector 4 and OCR 16, while the same request with only id 1 present ends
  // in -6.
  const std::vector<ResolveCase> cases = {
      // Detector and OCR kinds.
      {"India profile 6", 1, 6, 0, kAdvNone, 0, {0}, 0, {4, 4, 0, 0, 0}},
      {"India profile 9", 1, 9, 0, kAdvNone, 0, {0}, 0, {4, 16, 0, 0, 0}},
      {"South Africa profile 6, second OCR bit", 7, 6, 0, kAdvNone, 0, {0}, 0, {8, 8, 0, 0, 0}},
      {"South Africa profile 9, second OCR bit", 7, 9, 0, kAdvNone, 0, {0}, 0, {8, 32, 0, 0, 0}},
      {"Europe profile 7", 3, 7, 0, kAdvNone, 0, {0}, 0, {4, 64, 0, 0, 0}},
      {"Generic profile 0, glyph OCR", 0, 0, 0, kAdvNone, 0, {0}, 0, {8, 1, 0, 0, 0}},
      {"India has no profile-0 group", 1, 0, 0, kAdvNone, 0, {0}, -2, {}},
      {"India has no backend-8 group", 1, 6, 8, kAdvNone, 0, {0}, -2, {}},
      {"Hong Kong YOLO detector on backend 7", 53, 6, 7, kAdvNone, 0, {7}, 0, {16, 4, 0, 0, 0}},
      // Backend presence, after the rule group was found; kinds 1 and 2 swap ids.
      {"Hong Kong backend 7 absent", 53, 6, 7, kAdvNone, 0, {0}, -6, {}},
      {"India backend 5 absent", 1, 6, 5, kAdvNone, 0, {0}, -6, {}},
      {"USA backend kind 1 is id 2", 2, 9, 1, kAdvNone, 0, {2}, 0, {4, 16, 0, 0, 0}},
      {"USA backend kind 1 with only id 1", 2, 9, 1, kAdvNone, 0, {1}, -6, {}},
      {"Hong Kong backend kind 2 is id 1", 53, 9, 2, kAdvNone, 0, {1}, 0, {16, 16, 0, 0, 0}},
      // Country and state classifiers.
      {"USA country and state: combined", 2, 6, 0, kAdvCountryState, 0, {0}, 0, {4, 4, 0, 0, 4}},
      {"USA state: combined", 2, 6, 0, kAdvState, 0, {0}, 0, {4, 4, 0, 0, 4}},
      {"Europe country: country classifier", 3, 6, 0, kAdvCountry, 0, {0}, 0, {4, 4, 0, 0, 1}},
      {"Europe has no state group", 3, 6, 0, kAdvState, 0, {0}, -2, {}},
      {"Germany state: region classifier", 14, 6, 0, kAdvState, 0, {0}, 0, {4, 4, 0, 0, 2}},
      {"China state read from the text", 5, 6, 0, kAdvState, 0, {0}, 0, {4, 4, 0, 0, 0}},
      {"Thailand mode 3, both", 33, 6, 0, kAdvCountryState, 3, {0}, 0, {4, 4, 0, 0, 1}},
      {"Hong Kong mode 3, both", 53, 6, 7, kAdvCountryState, 3, {7}, 0, {16, 4, 0, 0, 1}},
      // Multi-country sub-modes classify the country unasked when supported there.
      {"Thailand sub-mode 3, nothing requested", 33, 6, 0, kAdvNone, 3, {0}, 0, {4, 4, 0, 0, 1}},
      {"Great Britain mode 3, none", 13, 6, 0, kAdvNone, 3, {0}, 0, {8, 8, 0, 0, 0}},
      // A requested feature chooses anew: the unasked country bit does not stay.
      {"Thailand mode 3, state from the text", 33, 6, 0, kAdvState, 3, {0}, 0, {4, 4, 0, 0, 0}},
      // The European mode: Europe's country classifier, the country's own region one.
      {"France European mode, nothing requested", 17, 6, 0, kAdvNone, 1, {0}, 0, {4, 4, 0, 0, 1}},
      {"France European mode, country", 17, 6, 0, kAdvCountry, 1, {0}, 0, {4, 4, 0, 0, 1}},
      {"France European mode has no state group", 17, 6, 0, kAdvCountryState, 1, {0}, -2, {}},
      {"Germany European, both", 14, 6, 0, kAdvCountryState, 1, {0}, 0, {4, 4, 0, 0, 3}},
      // Plate type.
      {"Taiwan type without a classifier", 6, 6, 0, kAdvType, 0, {0}, 0, {4, 4, 0, 0, 0}},
      {"Iraq state from the text and type", 51, 6, 0, kAdvStateType, 0, {0}, 0, {4, 4, 4, 0, 0}},
      {"Qatar single country, type", 32, 6, 0, kAdvType, 0, {0}, 0, {4, 4, 4, 0, 0}},
      {"Qatar single country has no country group", 32, 6, 0, kAdvCountry, 0, {0}, -2, {}},
      // The Gulf path.
      {"UAE without features", 20, 6, 0, kAdvNone, 0, {0}, 0, {4, 4, 0, 0, 0}},
      {"UAE type: multi-feature recognizer only", 20, 6, 0, kAdvType, 0, {0}, 0, {4, 4, 0, 4, 0}},
      {"UaeMultiMode type", 20, 6, 0, kAdvType, 7, {0}, 0, {4, 4, 0, 4, 0}},
      {"SaudiMultiMode type from its own rules", 35, 6, 0, kAdvType, 7, {0}, 0, {4, 4, 4, 4, 0}},
      {"QatarMultiMode without features", 32, 6, 0, kAdvNone, 3, {0}, 0, {4, 4, 0, 4, 0}},
      {"KuwaitMultiMode type", 52, 6, 0, kAdvType, 1, {0}, 0, {4, 4, 4, 4, 0}},
      {"Middle East country feature", 28, 9, 0, kAdvCountry, 0, {0}, 0, {4, 16, 0, 4, 0}},
      // Countries without rules.
      {"no country (59)", 59, 6, 0, kAdvNone, 0, {0}, -12, {}},
      {"negative country", -1, 6, 0, kAdvNone, 0, {0}, -12, {}},
  };
  checkResolutions(cases, realRules(), &CapabilitiesTest::presentOnly);
}

// Shows which kind wins when a group offers several. For detectors the order is 16, 32, 8, 4, and
// bits 2 and 64 alone are no usable detector. For OCR the larger bit of the profile's pair wins: 8
// over 4 for profile 6, 128 over 64 for profile 7, 32 over 16 for profile 9. Profile 0 gives OCR
// kind 1 even with no OCR bits.
TEST_F(CapabilitiesTest, ResolvesDetectorAndOcrKindsByPriority) {
  struct Case {
    uint32_t detectorBits, ocrBits;
    int32_t profile;
    int32_t status, detector, ocr;
  } const cases[] = {
      {4 | 8, 4, 6, 0, 8, 4},    {16 | 32, 4, 6, 0, 16, 4},   {32 | 8, 4, 6, 0, 32, 4},
      {4 | 32, 4, 6, 0, 32, 4},  {4, 4 | 8, 6, 0, 4, 8},      {0, 4, 6, -2, 0, 0},
      {2 | 64, 4, 6, -2, 0, 0},  {4, 64 | 128, 7, 0, 4, 128}, {4, 64, 7, 0, 4, 64},
      {4, 16 | 32, 9, 0, 4, 32}, {4, 16, 9, 0, 4, 16},        {4, 0, 0, 0, 4, 1},
      {4, 4 | 16, 7, -2, 0, 0},  {4, 64, 9, -2, 0, 0},        {4, 0xff, 5, -2, 0, 0},
  };
  for (const Case& c : cases) {
    const std::string row = "detector bits " + std::to_string(c.detectorBits) + ", OCR bits " +
                            std::to_string(c.ocrBits) + ", profile " + std::to_string(c.profile);
    RulesMap rules;
    // The group accepts all the profiles in the table, so a -2 comes from the choice of kinds and
    // not from a missing group. Profile 5 shows this: its group is found and offers many OCR bits,
    // yet there is no OCR kind for that profile.
    rules[40] = countryRules(
        40, {group(params(c.detectorBits, c.ocrBits), {0, 5, 6, 7, 9}, {0}, {0}, kAdvNone)});
    QzCountryProfile profile;
    // No backend is registered here, as the test relies on id 0 being present from the start.
    // Failing rows expect 0 for both kinds because a fresh profile holds 0 and a failure leaves it
    // alone.
    ASSERT_EQ(resolveCountryProfile(config(c.profile, 0), 40, rules, 0, profile), c.status) << row;
    EXPECT_EQ(profile.detectorKind, c.detector) << row;
    EXPECT_EQ(profile.ocrKind, c.ocr) << row;
  }
}

// Each database below breaks one thing that a special mode depends on, and the copies keep the
// rest equal. A row's outcome can then be put down to the one missing piece.
TEST_F(CapabilitiesTest, ResolvesBranchesTheRealRulesNeverReach) {
  const QzProcessingParams gulf = params(4, 4, 0, 0, 0, 0, 4);
  const QzProcessingParams gulfAndType = params(4, 4, 0, 0, 0, 4, 4);
  const QzProcessingParams plain = params(4, 4);
  // Each database is named for what it lacks.
  RulesMap noMe;  // Saudi Arabia without the Middle East
  // Saudi Arabia is complete in itself here: it offers type and Gulf classifiers in sub-modes 0
  // and 7. Sub-mode 7 still fails without country 28, so having its own Gulf classifier is not
  // enough.
  noMe[35] = countryRules(35, {group(gulfAndType, {6}, {0}, {0, 7}, kAdvAll)});
  RulesMap meBackend5 = noMe;  // the Middle East only on backend 5
  // The rows ask for backend 0, so the Middle East has rules here but none of its groups accepts
  // the request.
  meBackend5[28] = countryRules(28, {group(gulf, {6}, {5}, {0}, kAdvAll)});
  RulesMap meNoGulf = noMe;  // the Middle East without Gulf classifier
  meNoGulf[28] = countryRules(28, {group(plain, {6}, {0}, {0}, kAdvAll)});
  RulesMap saudiNoMode0 = noMe;  // Saudi Arabia only in its multi-country sub-mode
  saudiNoMode0[28] = countryRules(28, {group(gulf, {6}, {0}, {0}, kAdvAll)});
  // Replaces the entry copied from noMe with one that knows sub-mode 7 only. Without a type
  // request this resolves to {4, 4, 0, 4, 0}; with one it fails, because the plate type classifier
  // is looked up under sub-mode 0.
  saudiNoMode0[35] = countryRules(35, {group(gulfAndType, {6}, {0}, {7}, kAdvAll)});
  RulesMap saudiNoType = saudiNoMode0;  // Saudi sub-mode 0 without type classifier
  saudiNoType[35] = countryRules(
      35, {group(gulfAndType, {6}, {0}, {7}, kAdvAll), group(gulf, {6}, {0}, {0}, kAdvType)});
  RulesMap noClassifier;  // UAE, India and Taiwan without any classifier
  // The same plain group is given to three countries to show that the answer to a missing
  // classifier depends on the country. A type request fails for India but succeeds for Taiwan with
  // plate type kind 0.
  noClassifier[20] = countryRules(20, {group(plain, {6}, {0}, {0}, kAdvAll)});
  noClassifier[1] = countryRules(1, {group(plain, {6}, {0}, {0}, kAdvAll)});
  noClassifier[6] = countryRules(6, {group(plain, {6}, {0}, {0}, kAdvAll)});
  RulesMap noEurope;  // France with its own classifiers, without Europe
  // France offers both classifiers in sub-mode 1 itself, yet the country request fails, since in
  // the European mode the country classifier has to come from country 3.
  noEurope[17] = countryRules(17, {group(params(4, 4, 1, 2), {6}, {0}, {1}, kAdvAll)});
  RulesMap europeNoC = noEurope;  // Europe with a combined classifier only
  // Kind 4 is a combined classifier and does not stand in for the country classifier in this mode.
  // The request still succeeds, but with kind 0: France's region classifier is not used alone
  // either, or the result would be 2.
  europeNoC[3] = countryRules(3, {group(params(4, 4, 0, 0, 4), {6}, {0}, {0}, kAdvCountry)});
  RulesMap europeBackend5 = noEurope;  // Europe only on backend 5
  europeBackend5[3] = countryRules(3, {group(params(4, 4, 1), {6}, {5}, {0}, kAdvCountry)});

  struct Case {
    const char* name;
    const RulesMap* rules;
    int32_t country;
    QzFeatureMask features;
    int32_t subMode;
    int32_t status;
    Kinds kinds;
  } const cases[] = {
      {"Gulf mode without Middle East rules", &noMe, 35, kAdvNone, 7, -2, {}},
      {"Gulf mode, Middle East rejects it", &meBackend5, 35, kAdvNone, 7, -2, {}},
      {"Gulf mode, Middle East lacks Gulf", &meNoGulf, 35, kAdvNone, 7, -2, {}},
      {"Saudi mode type, no sub-mode 0", &saudiNoMode0, 35, kAdvType, 7, -2, {}},
      {"Saudi mode, no type asked", &saudiNoMode0, 35, kAdvNone, 7, 0, {4, 4, 0, 4, 0}},
      {"Saudi mode type, no classifier", &saudiNoType, 35, kAdvType, 7, -2, {}},
      {"UAE country without Gulf", &noClassifier, 20, kAdvCountry, 0, -2, {}},
      {"type without classifier", &noClassifier, 1, kAdvType, 0, -2, {}},
      {"Taiwan type without classifier", &noClassifier, 6, kAdvType, 0, 0, {4, 4, 0, 0, 0}},
      {"European mode without Europe", &noEurope, 17, kAdvCountry, 1, -2, {}},
      {"European mode, Europe lacks C", &europeNoC, 17, kAdvCountryState, 1, 0, {4, 4, 0, 0, 0}},
      {"European mode, Europe rejects it", &europeBackend5, 17, kAdvCountry, 1, -2, {}},
  };
  // Each row runs as a table of its own, because checkResolutions takes one database per call. As
  // a side effect, a wrong status in one row does not stop the rows after it.
  for (const Case& c : cases) {
    checkResolutions({{c.name, c.country, 6, 0, c.features, c.subMode, {0}, c.status, c.kinds}},
                     *c.rules, &CapabilitiesTest::presentOnly);
  }
}

// Tests the choice on its own, without any rule lookup. A country request prefers the country
// classifier over the combined one, and a state request the region classifier over the combined
// one. A request for both turns this round: combined first, then country and region together.
TEST(ChooseAdvClassifierKind, FollowsTheAvailableClassifiers) {
  // The members c, r and d hold the country, region and combined classifier bits that the
  // parameters offer. Countries 5, 33 and 51 need no classifier for the state in sub-mode 0, nor
  // does 53 in sub-mode 3. A mask shorter than three entries, such as {true}, counts as false for
  // what is left out.
  struct Case {
    const char* name;
    int32_t country, subMode;
    QzFeatureMask features;
    uint32_t c, r, d;
    int32_t status;
    uint32_t kind;
  } const cases[] = {
      {"nothing requested", 1, 0, kAdvNone, 1, 2, 4, 0, 0},
      {"type alone is not its business", 1, 0, kAdvType, 0, 0, 0, 0, 0},
      {"country: country classifier first", 1, 0, kAdvCountry, 1, 0, 4, 0, 1},
      {"country: combined", 1, 0, kAdvCountry, 0, 2, 4, 0, 4},
      {"country: none", 1, 0, kAdvCountry, 0, 2, 0, -2, 0},
      {"state: region classifier first", 1, 0, kAdvState, 1, 2, 4, 0, 2},
      {"state: combined", 1, 0, kAdvState, 1, 0, 4, 0, 4},
      {"state: none", 1, 0, kAdvState, 1, 0, 0, -2, 0},
      {"state: China reads the text", 5, 0, kAdvState, 0, 2, 4, 0, 0},
      {"state: Thailand reads the text", 33, 0, kAdvState, 0, 0, 0, 0, 0},
      {"state: Iraq reads the text", 51, 0, kAdvState, 0, 0, 0, 0, 0},
      {"state: Hong Kong reads the text in sub-mode 3", 53, 3, kAdvState, 0, 0, 0, 0, 0},
      {"state: Macau needs a classifier in sub-mode 0", 54, 0, kAdvState, 0, 0, 0, -2, 0},
      {"both: combined first", 1, 0, kAdvCountryState, 1, 2, 4, 0, 4},
      {"both: country and region", 1, 0, kAdvCountryState, 1, 2, 0, 0, 3},
      {"both: no country classifier", 5, 0, kAdvCountryState, 0, 2, 0, -2, 0},
      {"both: country, state from the text", 33, 0, kAdvCountryState, 1, 0, 0, 0, 1},
      {"both: country only elsewhere", 1, 0, kAdvCountryState, 1, 0, 0, -2, 0},
      {"short feature vector", 1, 0, {true}, 1, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    const QzProcessingParams p = params(4, 4, c.c, c.r, c.d);
    // 99 is no valid kind. The failing rows expect 0 rather than 99, so the function must write
    // its result even when it returns -2.
    uint32_t kind = 99;
    EXPECT_EQ(chooseAdvClassifierKind(c.country, c.subMode, c.features, p, kind), c.status)
        << c.name;
    EXPECT_EQ(kind, c.kind) << c.name;
  }
}

TEST(ResolveEuropeanAdvClassifier, CountryFromEuropeRegionFromTheCountry) {
  RulesMap rules;
  // Europe: a country classifier on backend 0; on backend 3 only for profile 5, which
  // none of the feature trials uses, so Europe's features stay unknown there.
  rules[3] = countryRules(3, {group(params(4, 4, 1), {6}, {0}, {0}, kAdvCountry),
                              group(params(4, 4, 1), {5}, {3}, {0}, kAdvNone),
                              group(params(4, 4), {6}, {4}, {0}, kAdvCountry)});
  // France has a region classifier and no country classifier, so a result of 3 can only be
  // Europe's 1 joined with France's 2.
  rules[17] = countryRules(17, {group(params(4, 4, 0, 2), {5, 6}, {0, 3}, {0}, kAdvState)});
  // Great Britain offers only a combined classifier. It is not taken as a region classifier, so a
  // request for country and state ends with 1 and still succeeds.
  rules[13] = countryRules(13, {group(params(4, 4, 0, 0, 4), {6}, {0}, {0}, kAdvState)});
  struct Case {
    const char* name;
    int32_t country, profile, backend;
    QzFeatureMask features;
    int32_t status;
    uint32_t kind;
  } const cases[] = {
      {"country and state", 17, 6, 0, kAdvCountryState, 0, 3},
      {"country only", 17, 6, 0, kAdvCountry, 0, 1},
      {"state without a region classifier", 13, 6, 0, kAdvCountryState, 0, 1},
      {"state for a country without rules", 44, 6, 0, kAdvCountryState, -2, 1},
      {"Europe's features unknown: no region", 17, 5, 3, kAdvCountryState, 0, 1},
      {"Europe without country classifier", 17, 6, 4, kAdvCountryState, 0, 0},
      {"Europe rejects the backend", 17, 6, 5, kAdvCountry, -2, 0},
  };
  for (const Case& c : cases) {
    uint32_t kind = 99;
    // The settings ask for sub-mode 1 while all the groups above list only sub-mode 0, so the rows
    // that succeed show that the lookups are made under sub-mode 0. The row for country 44 returns
    // -2 with kind 1: the country part is written before the region lookup fails, and callers must
    // go by the status.
    EXPECT_EQ(resolveEuropeanAdvClassifier(config(c.profile, c.backend, c.features, 1), c.country,
                                           rules, kind),
              c.status)
        << c.name;
    EXPECT_EQ(kind, c.kind) << c.name;
  }
  uint32_t kind = 99;
  // With an empty database the call fails at once, and the kind has still been set to 0.
  EXPECT_EQ(resolveEuropeanAdvClassifier(config(6, 0, kAdvCountry, 1), 17, RulesMap(), kind), -2);
  EXPECT_EQ(kind, 0u);
}

// Validation looks at the rules alone. No backend is registered here, and Hong Kong on backend
// kind 7 is accepted although only id 0 is present; presence is first checked on resolving, where
// it gives -6.
TEST_F(CapabilitiesTest, ValidatesConfigurationsOfTheRealRules) {
  struct Case {
    const char* name;
    int32_t country, profile, backend;
    QzFeatureMask features;
    int32_t subMode, optLevel, procMode;
    bool supported;
  } const cases[] = {
      {"India profile 6", 1, 6, 0, kAdvNone, 0, 0, -1, true},
      {"India rejects profile 0", 1, 0, 0, kAdvNone, 0, 0, -1, false},
      {"India has no profile 7", 1, 7, 0, kAdvNone, 0, 0, -1, false},
      {"Europe profile 7", 3, 7, 0, kAdvNone, 0, 0, -1, true},
      {"Generic profile 0", 0, 0, 0, kAdvNone, 0, 0, -1, true},
      {"Generic rejects profile 6", 0, 6, 0, kAdvNone, 0, 0, -1, false},
      {"no rules for 59", 59, 6, 0, kAdvNone, 0, 0, -1, false},
      {"backend 6 level 1 on device kind 2", 1, 6, 6, kAdvNone, 0, 1, 2, true},
      {"backend 6 level 0: the selector refuses kind 2", 1, 6, 6, kAdvNone, 0, 0, 2, false},
      {"backend 5 on device kind 1", 1, 6, 5, kAdvNone, 0, 0, 1, true},
      {"backend 5 on device kind 2: the selector refuses", 1, 6, 5, kAdvNone, 0, 0, 2, false},
      {"backend 0 on device kind 1", 1, 6, 0, kAdvNone, 0, 0, 1, false},
      {"absent backends are not asked", 53, 6, 7, kAdvNone, 0, 0, -1, true},
      {"USA country and state: combined", 2, 6, 0, kAdvCountryState, 0, 0, -1, true},
      {"Europe country", 3, 6, 0, kAdvCountry, 0, 0, -1, true},
      {"Germany state", 14, 6, 0, kAdvState, 0, 0, -1, true},
      {"Germany European mode, both", 14, 6, 0, kAdvCountryState, 1, 0, -1, true},
      {"France European mode, country", 17, 6, 0, kAdvCountry, 1, 0, -1, true},
      {"China state from the text", 5, 6, 0, kAdvState, 0, 0, -1, true},
      {"Thailand sub-mode 3, both", 33, 6, 0, kAdvCountryState, 3, 0, -1, true},
      {"Hong Kong sub-mode 3, state from the text", 53, 6, 7, kAdvState, 3, 0, -1, true},
      {"Taiwan type without classifier", 6, 6, 0, kAdvType, 0, 0, -1, true},
      {"Iraq state and type", 51, 6, 0, kAdvStateType, 0, 0, -1, true},
      {"UAE type", 20, 6, 0, kAdvType, 0, 0, -1, true},
      {"QatarMultiMode", 32, 6, 0, kAdvNone, 3, 0, -1, true},
      {"SaudiMultiMode with everything", 35, 9, 0, kAdvAll, 7, 0, -1, true},
      {"Qatar sub-mode 0 has no country group", 32, 6, 0, kAdvCountry, 0, 0, -1, false},
  };
  for (const Case& c : cases) {
    QzEngineSettings s = config(c.profile, c.backend, c.features, c.subMode);
    // config() has no arguments for level and device kind, so they are set here. Both matter on
    // backend 6, where the real rules accept device kind 2 at level 1 but not at level 0.
    s.optLevel = c.optLevel;
    s.procMode = c.procMode;
    EXPECT_EQ(s.isSupported(c.country, realRules()), c.supported) << c.name;
  }
}

// What the engine validates it must be able to resolve: a configuration that passes
// isSupported resolves for its country once the backend is present. Every country
// of the registry accepts some configuration.
TEST_F(CapabilitiesTest, EveryAcceptedConfigurationResolves) {
  // These are all the ids that toBackendId can return. With every one present a resolution can't
  // fail for lack of a backend, so any failure below means that validation and resolution
  // disagree.
  presentOnly({0, 1, 2, 3, 4, 5, 6, 7, 10, 12, 14, 17, 18, 19});
  for (int32_t country = 0; country <= 59; ++country) {
    int accepted = 0;
    // The loops try 20480 configurations for each country: 4 profiles, 20 backend kinds, 2 speeds,
    // 2 levels, 2 device kinds, 8 feature sets and 4 sub-modes. A new setting that both functions
    // read needs a loop of its own to be covered.
    for (const int32_t profile : {0, 6, 7, 9}) {
      for (int32_t backend = 0; backend <= 19; ++backend) {
        for (const int32_t speed : {0, 3}) {
          for (const int32_t optLevel : {0, 1}) {
            for (const int32_t procMode : {-1, 2}) {
              // Counts through all the feature sets, with bit 0 for country, bit 1 for state and
              // bit 2 for type. The value 5, for example, becomes {true, false, true}.
              for (int features = 0; features < 8; ++features) {
                for (const int32_t subMode : {0, 1, 3, 7}) {
                  QzEngineSettings s = config(
                      profile, backend,
                      {(features & 1) != 0, (features & 2) != 0, (features & 4) != 0}, subMode);
                  s.speedTradeoff = speed;
                  s.optLevel = optLevel;
                  s.procMode = procMode;
                  // The check runs in one direction only: refused configurations are skipped, and
                  // nothing is said about whether they would resolve.
                  if (!s.isSupported(country, realRules())) continue;
                  ++accepted;
                  QzCountryProfile profileRecord;
                  EXPECT_EQ(resolveCountryProfile(s, country, realRules(), 0, profileRecord), 0)
                      << "country " << country << ", profile " << profile << ", backend " << backend
                      << ", speed " << speed << ", level " << optLevel << ", device kind "
                      << procMode << ", features " << maskText(s.advFeatures) << ", sub-mode "
                      << subMode;
                }
              }
            }
          }
        }
      }
    }
    // Keeps the test from passing without checking anything. If isSupported refused everything,
    // the loop would never reach a resolution; here that shows up as a failure for every country
    // but 59, which has no rules and must accept nothing.
    EXPECT_EQ(accepted > 0, country != 59) << "country " << country;
  }
}

TEST(IsSupported, AppliesItsOwnDeviceKindTable) {
  // One group that accepts every backend 0..19 on every device kind: only the table
  // of backend kinds and device kinds decides.
  QzValueList backends;
  for (int32_t b = 0; b <= 19; ++b) backends.push_back(b);
  RulesMap rules;
  rules[1] = countryRules(1, {group(params(4, 4), {6}, backends, {0}, kAdvNone)});
  // Backend kinds that are not listed, such as 8 or 13, are expected to be refused for every
  // device kind although the group accepts them. Kind 6 is listed with device kind 2, so its
  // refusal at level 0 under the real rules comes from their selector and not from this table.
  const std::map<int32_t, std::vector<int32_t>> allowed = {
      {0, {-1, 0}},  {3, {-1, 0}},  {7, {-1, 0}},       {1, {-1, 2}},       {4, {-1, 2}},
      {10, {-1, 2}}, {12, {-1, 2}}, {14, {-1, 2}},      {17, {-1, 2}},      {18, {-1, 2}},
      {19, {-1, 2}}, {2, {-1, 1}},  {5, {-1, 0, 1, 2}}, {6, {-1, 0, 1, 2}},
  };
  // Both ranges go one step past the known values on each side, so the ends are tested as well.
  // Backend 2 with device kind 1 is expected to pass, while backend 2 with device kind 2 and
  // backend 20 with anything are not.
  for (int32_t backend = -1; backend <= 20; ++backend) {
    for (int32_t procMode = -2; procMode <= 3; ++procMode) {
      QzEngineSettings s = config(6, backend);
      s.procMode = procMode;
      const auto row = allowed.find(backend);
      const bool expected =
          row != allowed.end() &&
          std::find(row->second.begin(), row->second.end(), procMode) != row->second.end();
      EXPECT_EQ(s.isSupported(1, rules), expected)
          << "backend " << backend << ", device kind " << procMode;
    }
  }
}

TEST(IsSupported, HandMadeRulesReachTheRemainingBranches) {
  RulesMap rules;
  // The group accepts profile 6 and offers its OCR kind, so the refusal of that profile for
  // country 0 can't come from the group.
  rules[0] = countryRules(0, {group(params(4, 4), {0, 6}, {0}, {0}, kAdvNone)});
  // India's group accepts profiles 0, 5, 6 and 9 and all the features but offers only OCR bit 4
  // and no classifier. The refusals in the table therefore come from the checks that follow the
  // group lookup.
  rules[1] = countryRules(1, {group(params(4, 4), {0, 5, 6, 9}, {0}, {0}, kAdvAll)});
  // Judged by its own Gulf classifier even in the Gulf mode (the Middle East has one).
  rules[35] = countryRules(35, {group(params(4, 4, 0, 0, 0, 4), {6}, {0}, {7}, kAdvAll)});
  rules[28] = countryRules(28, {group(params(4, 4, 0, 0, 0, 0, 4), {6}, {0}, {0}, kAdvAll)});
  // France carries all three classifiers in sub-modes 0 and 1, and the database has no country 3.
  // The same classifiers are enough in sub-mode 0 but not in sub-mode 1, where Europe's rules are
  // needed.
  rules[17] = countryRules(17, {group(params(4, 4, 1, 2, 4), {6}, {0}, {0, 1}, kAdvAll)});
  struct Case {
    const char* name;
    int32_t country, profile;
    QzFeatureMask features;
    int32_t subMode;
    bool supported;
  } const cases[] = {
      {"Generic takes profile 0", 0, 0, kAdvNone, 0, true},
      {"Generic rejects profile 6 even with its OCR", 0, 6, kAdvNone, 0, false},
      {"others reject profile 0", 1, 0, kAdvNone, 0, false},
      {"profile 5 is no profile", 1, 5, kAdvNone, 0, false},
      {"profile 9 needs OCR bit 16 or 32", 1, 9, kAdvNone, 0, false},
      {"country without classifier", 1, 6, kAdvCountry, 0, false},
      {"state without classifier", 1, 6, kAdvState, 0, false},
      {"type without classifier", 1, 6, kAdvType, 0, false},
      {"Gulf mode judged by its own parameters", 35, 6, kAdvNone, 7, false},
      {"European mode without Europe's rules", 17, 6, kAdvCountry, 1, false},
      {"own classifiers outside the European mode", 17, 6, kAdvCountryState, 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(config(c.profile, 0, c.features, c.subMode).isSupported(c.country, rules),
              c.supported)
        << c.name;
  }
}

TEST_F(CapabilitiesTest, ListsSupportedAdvancedFeatures) {
  // maxCount is the room in the caller's array. A list that does not fit is not cut short: the USA
  // has two features, and with room for one the call returns -2, writes 0 as the count and leaves
  // the array alone. For a country without rules even the count is left as it was.
  struct Case {
    const char* name;
    int32_t country, backend, speed, subMode;
    uint32_t maxCount;
    int32_t status;
    std::vector<int32_t> features;
    uint32_t count;  // written count; 99 means untouched
  } const cases[] = {
      {"USA country and state", 2, 0, 0, 0, 3, 0, {0, 1}, 2},
      {"USA with room for one", 2, 0, 0, 0, 1, -2, {}, 0},
      {"UAE all three", 20, 0, 0, 0, 3, 0, {0, 1, 2}, 3},
      {"UAE in its multi-country sub-mode", 20, 0, 0, 7, 3, 0, {0, 1, 2}, 3},
      {"India none", 1, 0, 0, 0, 3, 0, {}, 0},
      {"India with room for none", 1, 0, 0, 0, 0, 0, {}, 0},
      {"India in a sub-mode it lacks", 1, 0, 0, 5, 3, -2, {}, 0},
      {"Great Britain sub-mode 1: country", 13, 0, 0, 1, 3, 0, {0}, 1},
      {"Great Britain sub-mode 3: none", 13, 0, 0, 3, 3, 0, {}, 0},
      {"Europe on backend 1 via profile 9", 3, 1, 0, 0, 3, 0, {0}, 1},
      {"Europe speed 3 on backend 0", 3, 0, 3, 0, 3, 0, {0}, 1},
      {"Europe speed 3 on backend 5", 3, 5, 3, 0, 3, -2, {}, 0},
      {"Generic through profile 0", 0, 0, 0, 0, 3, 0, {}, 0},
      {"KUBR on backend 19 through profile 7", 30, 19, 0, 0, 3, 0, {0}, 1},
      {"Iraq state and type", 51, 0, 0, 0, 3, 0, {1, 2}, 2},
      {"no rules for 59", 59, 0, 0, 0, 3, -2, {}, 99},
  };
  for (const Case& c : cases) {
    // The settings' own profile, features and sub-mode play no part.
    QzEngineSettings s = config(6, c.backend, kAdvAll, 7);
    s.speedTradeoff = c.speed;
    // -7 is no feature index, so it marks entries that were never written.
    int32_t features[3] = {-7, -7, -7};
    uint32_t count = 99;
    ASSERT_EQ(
        s.supportedAdvFeatures(realRules(), c.country, c.maxCount, c.subMode, features, &count),
        c.status)
        << c.name;
    EXPECT_EQ(count, c.count) << c.name;
    // All three entries are compared, not just the first count ones, to catch writes past the end
    // of the list. For {0} the array must read 0, -7, -7.
    for (size_t i = 0; i < 3; ++i) {
      const int32_t expected = i < c.features.size() ? c.features[i] : -7;
      EXPECT_EQ(features[i], expected) << c.name << ", entry " << i;
    }
  }
  const QzEngineSettings s = config(6, 0);
  int32_t features[3] = {};
  uint32_t count = 99;
  // The same call with both pointers given would succeed for the USA, so the null pointer is the
  // reason for -2. The count stays 99, which shows that the pointers are checked before anything
  // is written.
  EXPECT_EQ(s.supportedAdvFeatures(realRules(), 2, 3, 0, nullptr, &count), -2);
  EXPECT_EQ(count, 99u);
  EXPECT_EQ(s.supportedAdvFeatures(realRules(), 2, 3, 0, features, nullptr), -2);
}

TEST(SupportedAdvFeatures, TriesProfilesSixNineSevenZero) {
  // Features only a profile-0 group accepts are still found.
  RulesMap rules;
  // The first group accepts profile 6 but offers no feature, so a search that stopped at the first
  // accepted profile would report none. Feature 2, the type, is found only if profile 0 is tried
  // as well.
  rules[1] = countryRules(1, {group(params(4, 4), {6}, {0}, {0}, kAdvNone),
                              group(params(4, 4), {0}, {0}, {0}, kAdvType)});
  int32_t features[3] = {};
  uint32_t count = 0;
  // No group accepts profile 9, the one in these settings, so the result does not depend on it.
  ASSERT_EQ(config(9, 0).supportedAdvFeatures(rules, 1, 3, 0, features, &count), 0);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(features[0], 2);
}

TEST(WithSupportedAdvFeatures, KeepsTheConfigurationWithTheSupportedFeatures) {
  struct Case {
    const char* name;
    int32_t country, backend;
    int32_t status;
    QzFeatureMask features;
  } const cases[] = {
      {"USA", 2, 0, 0, kAdvCountryState}, {"Iraq", 51, 0, 0, kAdvStateType},
      {"India", 1, 0, 0, kAdvNone},       {"backend kind 8 has no group", 2, 8, -2, kAdvNone},
      {"no rules", 59, 0, -2, kAdvNone},
  };
  for (const Case& c : cases) {
    // The type feature and sub-mode 3 set here must both be gone from the result, replaced by the
    // supported features and sub-mode 0. The other settings have to be carried over.
    QzEngineSettings s = config(9, c.backend, kAdvType, 3);
    s.speedTradeoff = 1;
    s.finetuneBBox = true;
    // The output starts with values that differ from the source in every field checked below, so a
    // field that was not written shows up. This holds for failing rows too: they return -2 but
    // still hand back the configuration, with no features and sub-mode 0.
    QzEngineSettings out = config(0, 17, kAdvAll, 5);
    EXPECT_EQ(s.withSupportedAdvFeatures(c.country, realRules(), out), c.status) << c.name;
    EXPECT_EQ(out.advFeatures, c.features) << c.name << ": " << maskText(out.advFeatures);
    EXPECT_EQ(out.reserved1, 0) << c.name;
    EXPECT_EQ(out.profile, 9) << c.name;
    EXPECT_EQ(out.backend, c.backend) << c.name;
    EXPECT_EQ(out.speedTradeoff, 1) << c.name;
    EXPECT_TRUE(out.finetuneBBox) << c.name;
  }
}

// Two rules are at work. A country in its own Gulf mode answers true even with no feature asked:
// sub-mode 7 for 20 and 35, 3 for 32, 1 for 52. In sub-mode 0, countries 20 and 28 answer true
// once a feature is asked, while 32, 35 and 52 do not. An empty mask counts as no feature.
TEST(HasAdvFeatures, GulfModesAndGulfClassCountries) {
  struct Case {
    int32_t country, subMode;
    QzFeatureMask features;
    bool expected;
  } const cases[] = {
      {20, 0, kAdvNone, false}, {20, 0, kAdvType, true},     {28, 0, kAdvCountry, true},
      {28, 0, kAdvState, true}, {20, 7, kAdvNone, true},     {35, 7, kAdvNone, true},
      {32, 3, kAdvNone, true},  {32, 0, kAdvCountry, false}, {52, 1, kAdvNone, true},
      {52, 0, kAdvNone, false}, {35, 0, kAdvType, false},    {32, 7, kAdvNone, false},
      {1, 0, kAdvAll, false},   {28, 0, {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(config(6, 0, c.features, c.subMode).hasAdvFeatures(c.country), c.expected)
        << "country " << c.country << ", sub-mode " << c.subMode << ", features "
        << maskText(c.features);
  }
}

TEST_F(CapabilitiesTest, CollectsPresentBackendsInOrderOfFirstAppearance) {
  // The USA names kinds 0; 5, 10, 12; 2, 7, 6; 0, 2; 1; 6; 14; 3; 17 in that order.
  struct Case {
    // The first list holds backend ids and the second backend kinds, which is why id 1 alone gives
    // kind 2. With ids 0, 1, 2, 3, 6 and 17 the kinds come out as 0, 2, 6, 1, 3, 17, in the order
    // of the rules and not by number. Kinds that are named more than once appear once.
    std::vector<int32_t> presentIds;
    std::vector<int32_t> kinds;
  } const cases[] = {
      {{0}, {0}},
      {{}, {}},
      {{1}, {2}},
      {{2}, {1}},
      {{0, 1, 2, 3, 6, 17}, {0, 2, 6, 1, 3, 17}},
      {{0, 1, 2, 3, 4, 5, 6, 7, 10, 12, 14, 17, 18, 19}, {0, 5, 10, 12, 2, 7, 6, 1, 14, 3, 17}},
  };
  const std::vector<QzRuleGroup>& usa = realRules().at(2).ruleGroups;
  for (const Case& c : cases) {
    presentOnly(c.presentIds);
    std::string row = "present ids";
    for (const int32_t id : c.presentIds) row += " " + std::to_string(id);
    // The list starts with leftovers that no row expects, so the comparison fails if the function
    // appends instead of starting anew.
    std::vector<int32_t> kinds = {42, 43};
    collectSupportedBackends(usa, kinds);
    EXPECT_EQ(kinds, c.kinds) << row;
  }
}

TEST_F(CapabilitiesTest, CollectsKindsWithoutOwnIdAndSkipsKindsWithoutAny) {
  // Kinds 9 and 13 map to id 0 and count as present with it. 25 and -1 map to no backend and are
  // passed over without ending the collection. Kind 2 needs id 1, which is absent, and the second
  // 9 is a duplicate; what remains is 9, 0, 13.
  std::vector<QzRuleGroup> groups = {group(params(4, 4), {6}, {9, 25, 0, 13}, {0}, kAdvNone),
                                     group(params(4, 4), {9}, {-1, 9, 2}, {0}, kAdvNone)};
  presentOnly({0});
  std::vector<int32_t> kinds;
  collectSupportedBackends(groups, kinds);
  EXPECT_EQ(kinds, (std::vector<int32_t>{9, 0, 13}));
  // With no groups at all, the result of the call before must still be cleared.
  collectSupportedBackends({}, kinds);
  EXPECT_TRUE(kinds.empty());
}

// Kinds 1 and 2 swap ids, and the kinds 8, 9, 11, 13, 15 and 16 share id 0. The remaining ones up
// to 19 keep their own number.
TEST(ToBackendId, MapsEveryKindAndRefusesTheRest) {
  struct Case {
    uint32_t kind;
    qz::BackendId id;
  } const cases[] = {
      {0, 0},   {1, 2},  {2, 1},  {3, 3},   {4, 4},   {5, 5},   {6, 6},
      {7, 7},   {8, 0},  {9, 0},  {10, 10}, {11, 0},  {12, 12}, {13, 0},
      {14, 14}, {15, 0}, {16, 0}, {17, 17}, {18, 18}, {19, 19},
  };
  for (const Case& c : cases) EXPECT_EQ(toBackendId(c.kind), c.id) << "kind " << c.kind;
  // The last two values would be negative if read as signed numbers, so a signed comparison
  // against the upper limit alone would let them through.
  for (const uint32_t kind : {20u, 21u, static_cast<uint32_t>(-1), 0x80000000u}) {
    try {
      toBackendId(kind);
      // Reached only when the call returns normally, so a missing exception is reported rather
      // than passed over.
      ADD_FAILURE() << "kind " << kind << " did not throw";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "This device isn't available.") << "kind " << kind;
    }
  }
}

TEST(FindRuleGroupParams, FirstAcceptingGroupWins) {
  // The USA's speed-3 group carries its own second OCR slot.
  const std::vector<QzRuleGroup>& usa = realRules().at(2).ruleGroups;
  QzProcessingParams found;
  QzEngineSettings s = config(9, 0);
  ASSERT_TRUE(findRuleGroupParams(usa, s, found));
  EXPECT_FLOAT_EQ(found.ocr.value[1], 0.15f);
  // Only the speed changes between the two lookups, so the different score shows that another
  // group answered: 0.2 in place of 0.15 in the second OCR slot.
  s.speedTradeoff = 3;
  ASSERT_TRUE(findRuleGroupParams(usa, s, found));
  EXPECT_FLOAT_EQ(found.ocr.value[1], 0.2f);
  EXPECT_FLOAT_EQ(found.ocr.triple[1][1], 22.0f);

  // Overlapping groups (which the database never stores) answer with the first; a
  // later selector of a group counts like its first.
  QzRuleGroup second = group(params(8, 4), {9}, {0}, {0}, kAdvNone);
  // Puts a selector for profile 7 in front, so that profile 9 matches this group through its
  // second selector. Only the selector of the temporary group is used; its empty parameters are
  // dropped.
  second.selectors.insert(second.selectors.begin(),
                          group(params(0, 0), {7}, {0}, {0}, kAdvNone).selectors[0]);
  // Profile 9 is accepted by both the second and the third group, and the expected detector 8
  // rather than 32 shows that the earlier one wins.
  const std::vector<QzRuleGroup> groups = {group(params(16, 4), {6}, {0}, {0}, kAdvNone), second,
                                           group(params(32, 4), {6, 9}, {0}, {0}, kAdvNone)};
  ASSERT_TRUE(findRuleGroupParams(groups, config(6, 0), found));
  EXPECT_EQ(found.detector.kinds, 16u);
  ASSERT_TRUE(findRuleGroupParams(groups, config(9, 0), found));
  EXPECT_EQ(found.detector.kinds, 8u);

  // A failed lookup must leave the caller's parameters as they are. The request below asks for
  // profile 7 on backend 5: the second group knows the profile, but only on backend 0.
  found.detector.kinds = 123;
  EXPECT_FALSE(findRuleGroupParams(groups, config(7, 5), found));
  EXPECT_EQ(found.detector.kinds, 123u);
  EXPECT_FALSE(findRuleGroupParams({}, config(6, 0), found));
  EXPECT_EQ(found.detector.kinds, 123u);
}

TEST(NetParamsMinScore, TreatsLevelsOutsideZeroToTwoAsZero) {
  QzNetParams p;
  for (int slot = 0; slot < 6; ++slot) {
    // Gives every cell its own value, so a mix-up of slot and level can't go unnoticed: slot 3,
    // level 1 holds 32 and slot 2, level 0 holds 21.
    for (int level = 0; level < 3; ++level) p.triple[slot][level] = 10.0f * slot + level + 1;
  }
  // A bad level falls back to level 0 of the same slot, so slot 2 with level -1 or 3 gives 21. A
  // slot outside 0 to 5 has nothing to fall back on and gives 0. The scores are small whole
  // numbers, which a float holds exactly, so plain equality is enough.
  struct Case {
    int32_t slot, level;
    float score;
  } const cases[] = {
      {0, 0, 1.0f},  {0, 2, 3.0f},        {3, 1, 32.0f},       {5, 2, 53.0f}, {2, -1, 21.0f},
      {2, 3, 21.0f}, {4, INT_MAX, 41.0f}, {4, INT_MIN, 41.0f}, {-1, 0, 0.0f}, {6, 0, 0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(p.minScore(c.slot, c.level), c.score) << "slot " << c.slot << ", level " << c.level;
  }
}

}  // namespace
