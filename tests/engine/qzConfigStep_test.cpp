// Configuration application: the OCR layouts of the multi-country modes, the member
// configurations, the classifier choice, and what an engine builds, keeps and stores when a
// configuration is applied or fails, seen through logging fakes of the reading components.
#include "engine/qzConfigStep.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "countries/qzCapabilities.h"
#include "countries/qzCountryRegistry.h"
#include "engine/qzLPREngine.h"
#include "platform/qzFakeNetBackend.h"
#include "qzApplyTestUtil.h"
#include "qzEngineTestUtil.h"

namespace {

using F = QzMemberFlag;
// Short aliases keep the slot tables below on one line per mode. A copies the flag of the applied
// configuration into the member, while C and S force it to 0 or 1 whatever was applied.
constexpr F C = F::kClear;
constexpr F S = F::kSet;
constexpr F A = F::kAsSet;

// Renders a slot as "record:country:flags" so that whole member lists can be compared and printed
// by gtest. The slot {1, 5, C, A, C} becomes "1:5:0a0"; a flag that is neither C nor S prints as
// 'a'.
std::string describe(const QzMemberSlot& s) {
  const auto f = [](F flag) { return flag == C ? '0' : flag == S ? '1' : 'a'; };
  return std::to_string(s.record) + ":" + std::to_string(s.country) + ":" + f(s.classifyCountry) +
         f(s.classifyState) + f(s.classifyType);
}

// Checks one layout from three sides: the layout itself, the number of profile records the engine
// allocates for it, and the slot lookup used when a plate is read. The three have to agree,
// because a record index is used across all of them.
TEST(OcrLayout, InstancesAndMembersOfEveryMode) {
  struct Row {
    int32_t country;
    int32_t subMode;
    // Counts record 0 as well. Where record 0 is a member this equals the member count (2 for
    // country 13), otherwise it is one more (5 for the four members of country 20, sub-mode 7).
    size_t instances;
    bool record0IsMember;
    std::vector<QzMemberSlot> members;
  };
  // Stands for the applied country itself in a member slot. In the European rows it sits on record
  // 1, because record 0 is taken by country 3.
  const int32_t self = kConfiguredCountry;
  // Members are listed in set-up order, which need not be record order: for country 52, country 28
  // on record 3 comes before country 35 on record 2. The comparison is sensitive to both.
  const Row rows[] = {
      {13, 1, 2, true, {{0, 3, S, C, C}, {1, self, C, A, A}}},
      {57, 1, 2, true, {{0, 3, S, C, C}, {1, self, C, A, A}}},
      {5, 3, 3, false, {{1, 5, C, A, C}, {2, 54, C, C, C}}},
      {53, 3, 3, false, {{1, 5, C, A, C}, {2, 54, C, C, C}}},
      {54, 3, 3, false, {{1, 5, C, A, C}, {2, 54, C, C, C}}},
      {33, 3, 2, false, {{1, 18, C, C, C}}},
      {20, 7, 5, false, {{1, 35, C, C, C}, {2, 28, A, A, C}, {3, 32, C, C, A}, {4, 36, C, C, C}}},
      {32, 3, 5, false, {{1, 20, A, A, A}, {2, 28, A, A, C}, {3, 35, C, C, C}, {4, 36, C, C, C}}},
      {35, 7, 5, false, {{1, 20, A, A, A}, {2, 28, A, A, C}, {3, 32, C, C, A}, {4, 36, C, C, C}}},
      {52,
       1,
       6,
       false,
       {{1, 20, A, A, A}, {3, 28, A, A, C}, {2, 35, C, C, C}, {4, 32, C, C, C}, {5, 36, C, C, C}}},
      // Single-country configurations: the sub-mode of another mode, Hungary and Europe.
      {13, 3, 1, false, {}},
      {52, 7, 1, false, {}},
      {58, 1, 1, false, {}},
      {3, 1, 1, false, {}},
      {0, 0, 1, false, {}},
  };
  for (const Row& row : rows) {
    const std::string name =
        "country " + std::to_string(row.country) + " sub-mode " + std::to_string(row.subMode);
    const QzOcrLayout layout = ocrLayout(row.country, row.subMode);
    EXPECT_EQ(layout.instances, row.instances) << name;
    EXPECT_EQ(layout.record0IsMember, row.record0IsMember) << name;
    // Both lists go through describe(), so a wrong order, record, country or flag shows up as a
    // readable string difference.
    std::vector<std::string> got, want;
    for (const QzMemberSlot& s : layout.members) got.push_back(describe(s));
    for (const QzMemberSlot& s : row.members) want.push_back(describe(s));
    EXPECT_EQ(got, want) << name;

    // The engine sizes its profile records the same way.
    QzFrameContext context;
    // Only country and sub-mode vary here; the profile is fixed at 6 for all rows, including those
    // of countries that have no members.
    resizeProfileRecords(context, makeConfiguration(row.country, row.subMode, 6));
    EXPECT_EQ(context.profiles.size(), row.instances) << name;

    // The reading pipeline finds a plate's member country at the record that serves it.
    if (row.record0IsMember) continue;
    for (const QzMemberSlot& s : layout.members) {
      // Starting at -1 makes a lookup that reports success without writing a slot fail below,
      // since -1 converted to size_t matches no record.
      int32_t slot = -1;
      ASSERT_EQ(getMultiCountrySlot(row.country, row.subMode, s.country, &slot), 0) << name;
      EXPECT_EQ(static_cast<size_t>(slot), s.record) << name << " member " << s.country;
    }
  }
}

// The applied flags are country 1, state 0, type 1, and the slot is {A, S, C}. The member
// therefore copies country as 1, is forced to state 1 although 0 was applied, and is forced to
// type 0 although 1 was applied.
TEST(OcrLayout, MemberConfigurationTakesFlagsAndKeepsTheRest) {
  QZ_LPR_Configuration applied = makeConfiguration(52, 1, 9, 1, 0, 1);
  applied.Reserved2 = 77;
  applied.Reserved3 = 2;
  applied.FinetuneLPBBox = 1;
  const QZ_LPR_Configuration member = memberConfiguration(applied, {3, 28, A, S, C});
  EXPECT_EQ(member.country, 28);
  // The sub-mode is cleared for the member, so its recognizer is set up as a plain single-country
  // one. Passing the mode's own sub-mode on would ask for a multi-country set-up inside a member.
  EXPECT_EQ(member.Reserved1, 0);
  EXPECT_EQ(member.classifyCountry, 1);
  EXPECT_EQ(member.classifyState, 1);
  EXPECT_EQ(member.classifyType, 0);
  // Profile and the remaining fields come from the applied configuration unchanged; only country,
  // sub-mode and the three flags belong to the slot.
  EXPECT_EQ(member.Profile, 9);
  EXPECT_EQ(member.Reserved2, 77);
  EXPECT_EQ(member.Reserved3, 2);
  EXPECT_EQ(member.FinetuneLPBBox, 1);

  // With kConfiguredCountry the country is taken from the applied configuration, here 52, instead
  // of the placeholder. The type flag is copied as 1 and the country flag forced to 0.
  const QZ_LPR_Configuration self = memberConfiguration(applied, {1, kConfiguredCountry, C, A, A});
  EXPECT_EQ(self.country, 52);
  EXPECT_EQ(self.classifyCountry, 0);
  EXPECT_EQ(self.classifyType, 1);
}

// Without the mode, a country request prefers the country block and a state request the region
// block, each falling back to the combined block. Asking for both reverses this: the combined
// block comes first, then the country and region pair. With the mode, kind 1 is chosen regardless
// of the blocks, and the kind masks may add 4 and 2.
TEST(ClassifierChoice, EveryRequestAndBlockCombination) {
  struct Row {
    const char* name;
    QzClassifierRequest request;
    // A request that none of the available blocks can serve gives -2 and no kinds. Asking for
    // nothing, or only for a state that is read from the text, is a success with an empty list.
    int32_t status;
    // Kinds are 1 for country, 2 for region and 4 for combined, and the vector comparison fixes
    // their order. The masks in the request use the same values as bits, so a record mask of 6
    // offers kinds 2 and 4 and yields {4, 1, 2} for a country request in the mode.
    std::vector<int32_t> kinds;
  };
  // request fields: country, state, textRegion, modeCondition, record0AdvKinds, country block,
  // region block, combined block, European member kinds
  const Row rows[] = {
      {"nothing asked", {false, false, false, false, 0, true, true, true}, 0, {}},
      {"nothing asked, mode", {false, false, false, true, 0, false, false, false}, 0, {1}},
      {"state of a text-region country", {false, true, true, false, 2, true, true, true}, 0, {}},
      {"state of a text-region country, mode",
       {false, true, true, true, 6, false, false, false},
       0,
       {1}},
      {"country, mode, record kinds 2 and 4",
       {true, false, false, true, 6, true, true, true},
       0,
       {4, 1, 2}},
      {"state, mode, record kind 2", {false, true, false, true, 2, false, false, false}, 0, {1, 2}},
      {"both, mode, record kind 4", {true, true, false, true, 4, false, false, false}, 0, {4, 1}},
      {"country, country block", {true, false, false, false, 0, true, true, true}, 0, {1}},
      {"country, combined block", {true, false, false, false, 0, false, true, true}, 0, {4}},
      {"country, region block only", {true, false, false, false, 0, false, true, false}, -2, {}},
      {"state, region block", {false, true, false, false, 0, true, true, true}, 0, {2}},
      {"state, combined block", {false, true, false, false, 0, true, false, true}, 0, {4}},
      {"state, country block only", {false, true, false, false, 0, true, false, false}, -2, {}},
      {"both, combined block", {true, true, false, false, 0, true, true, true}, 0, {4}},
      {"both, country and region blocks",
       {true, true, false, false, 0, true, true, false},
       0,
       {1, 2}},
      {"both, country block, text region",
       {true, true, true, false, 0, true, false, false},
       0,
       {1}},
      {"both, country block only", {true, true, false, false, 0, true, false, false}, -2, {}},
      {"both, region block only", {true, true, true, false, 0, false, true, false}, -2, {}},
      {"European mode, member kind 2",
       {true, true, false, true, 1, true, false, false, 2},
       0,
       {1, 2}},
      {"European mode, member kinds 2 and 4, record kind 2",
       {false, true, false, true, 2, true, false, false, 6},
       0,
       {1, 2}},
      {"European mode, member kind 1", {true, true, false, true, 1, true, false, false, 1}, 0, {1}},
      {"member kind 2 without the mode",
       {true, false, false, false, 0, true, false, false, 2},
       0,
       {1}},
  };
  // Rows that leave out the ninth request field take its default. The member kinds count only
  // together with the mode: a member mask of 2 adds kind 2 there and is ignored without it.
  for (const Row& row : rows) {
    const QzClassifierChoice choice = chooseClassifiers(row.request);
    EXPECT_EQ(choice.status, row.status) << row.name;
    EXPECT_EQ(choice.kinds, row.kinds) << row.name;
  }
}

// An engine built through the logging factory.
class ConfigStepTest : public testing::Test {
 protected:
  // The table tests release their engine inside the loop, so this release also runs on a pointer
  // that has been through release already. The backend manager is shared by the whole process;
  // resetting it keeps backends registered by one test out of the next.
  void TearDown() override {
    releaseEngineImpl(&engine_);
    qz::BackendManager::getInstance().resetBackends();
  }
  // Creates through the logging factory, so the detector, OCR, classifier and recognizer set-ups
  // leave text entries in factory_.log. The default backend is 0; a caller that passes another one
  // has to register it first.
  int32_t create(const QZ_LPR_Configuration& config, int32_t backend = 0) {
    return createEngineExt(&engine_, config, defaultPerformance(backend), dir_.path().c_str(),
                           nullptr, &factory_);
  }
  // Goes through the exported function, which resolves the configuration before the engine step
  // runs. Tests that need a particular resolved profile or settings call engine_->setConfiguration
  // directly instead.
  int32_t apply(const QZ_LPR_Configuration& config) {
    return QZ_LPR_SetConfiguration(asHandle(engine_), &config);
  }
  std::vector<std::string>& log() { return factory_.log.entries; }
  // The entries of the configuration step of a create call: those before the performance step
  // reconfigures the detector.
  std::vector<std::string> configurationPart() const {
    // A create call logs a detector entry first and another one when the performance step
    // reconfigures it. The first is kept because of the i > 0 test, and the second ends the part.
    const std::vector<std::string>& all = factory_.log.entries;
    std::vector<std::string> part;
    for (size_t i = 0; i < all.size(); ++i) {
      if (i > 0 && all[i].rfind("detector ", 0) == 0) break;
      part.push_back(all[i]);
    }
    return part;
  }

  // The engine receives the address of factory_ and the path of dir_. TearDown releases the engine
  // before these members are destroyed, so both outlive it.
  QzTempDir dir_;
  QzLoggingFactory factory_;
  QzLPREngine* engine_ = nullptr;
};

// The order in which the OCR instances are initialised, each with its member's country,
// features and sub-mode, and the record that each member lands in.
TEST_F(ConfigStepTest, MultiCountryModesInitialiseTheirInstancesInOrder) {
  struct Row {
    QZ_LPR_Configuration config;
    int32_t backend;
    // An entry reads "ocr c<country> f<country, state, type flags> m<sub-mode>". "ocr c28 f110 m0"
    // is the member for country 28 with country and state classification on and type off.
    std::vector<std::string> ocrInits;
    // Listed by record index, not by initialisation order. For country 52 the instances are
    // initialised as 20, 28, 35, 32, 36, while records 1 to 5 hold 20, 35, 28, 32, 36.
    std::vector<int32_t> recordCountries;
  };
  // The flags follow from the member slots. Country 13 asks for nothing, yet its first instance
  // logs f100 because that slot forces the country flag. Country 20 asks for all three, and its
  // member 32 logs f001 because only type is copied there.
  const Row rows[] = {
      {makeConfiguration(13, 1, 6), 0, {"ocr c3 f100 m0", "ocr c13 f000 m0"}, {3, 13}},
      {makeConfiguration(53, 3, 6, 0, 1, 0),
       7,
       {"ocr c53 f010 m3", "ocr c5 f010 m0", "ocr c54 f000 m0"},
       {53, 5, 54}},
      {makeConfiguration(33, 3, 6), 0, {"ocr c33 f000 m3", "ocr c18 f000 m0"}, {33, 18}},
      {makeConfiguration(20, 7, 6, 1, 1, 1),
       0,
       {"ocr c20 f111 m7", "ocr c35 f000 m0", "ocr c28 f110 m0", "ocr c32 f001 m0",
        "ocr c36 f000 m0"},
       {20, 35, 28, 32, 36}},
      {makeConfiguration(32, 3, 6, 1, 1, 1),
       0,
       {"ocr c32 f111 m3", "ocr c20 f111 m0", "ocr c28 f110 m0", "ocr c35 f000 m0",
        "ocr c36 f000 m0"},
       {32, 20, 28, 35, 36}},
      {makeConfiguration(35, 7, 9, 1, 1, 1),
       0,
       {"ocr c35 f111 m7", "ocr c20 f111 m0", "ocr c28 f110 m0", "ocr c32 f001 m0",
        "ocr c36 f000 m0"},
       {35, 20, 28, 32, 36}},
      {makeConfiguration(52, 1, 6, 1, 1, 1),
       0,
       {"ocr c52 f111 m1", "ocr c20 f111 m0", "ocr c28 f110 m0", "ocr c35 f000 m0",
        "ocr c32 f000 m0", "ocr c36 f000 m0"},
       {52, 20, 35, 28, 32, 36}},
      {makeConfiguration(2, 0, 6), 0, {"ocr c2 f000 m0"}, {2}},
  };
  for (const Row& row : rows) {
    const std::string name = "country " + std::to_string(row.config.country) + " sub-mode " +
                             std::to_string(row.config.Reserved1);
    // Registered anew for each row and declared before the engine is created. The engine is
    // released at the end of the loop body, before this object goes out of scope and takes the
    // backend away.
    qz::ScopedBackend backend7(7, std::make_shared<qz::FakeNetScript>());
    // Starts each row with an empty log, so the entries compared below come from this create call
    // alone.
    factory_.log = QzApplyLog();
    ASSERT_EQ(create(row.config, row.backend), QZ_LPR_OK) << name;
    std::vector<std::string> ocrInits;
    for (const std::string& entry : configurationPart()) {
      if (entry.rfind("ocr ", 0) == 0) ocrInits.push_back(entry);
    }
    EXPECT_EQ(ocrInits, row.ocrInits) << name;
    // The sizes are asserted, not just expected, because the loop below indexes both vectors by
    // record.
    ASSERT_EQ(engine_->reader.ocrs.size(), row.recordCountries.size()) << name;
    ASSERT_EQ(engine_->context().profiles.size(), row.recordCountries.size()) << name;
    for (size_t i = 0; i < row.recordCountries.size(); ++i) {
      EXPECT_EQ(engine_->context().profiles[i].rules.country, row.recordCountries[i])
          << name << " record " << i;
      // Record i and instance i belong together.
      ASSERT_NE(loggingOcr(*engine_, i), nullptr) << name;
      // The last profile handed to instance i must be the one stored in record i. A mismatch would
      // mean that the text of a plate is read with one country's model and judged by another
      // country's rules.
      EXPECT_EQ(loggingOcr(*engine_, i)->profiles.back().rules.country, row.recordCountries[i])
          << name << " instance " << i;
    }
    // The stored configuration keeps the applied country even where record 0 serves another one:
    // for country 13 it stays 13 although record 0 holds country 3.
    EXPECT_EQ(engine_->liveParams().configuration.country, row.config.country) << name;
    releaseEngineImpl(&engine_);
  }
}

// The configuration names country 13, but the detector entry names country 3. It is also the first
// entry, so the detector is built before the OCR set.
TEST_F(ConfigStepTest, EuropeanModeDetectsWithTheEuropeDetector) {
  ASSERT_EQ(create(makeConfiguration(13, 1, 6)), QZ_LPR_OK);
  // Calling front() on an empty vector is undefined, so an empty log has to stop the test here.
  ASSERT_FALSE(log().empty());
  EXPECT_EQ(log().front(), "detector c3 k4");
}

// Which classifiers and recognizers a configuration builds, and the log of their set-up.
TEST_F(ConfigStepTest, ComponentsFollowTheRequest) {
  struct Row {
    QZ_LPR_Configuration config;
    // "adv k<kind>" is a classifier, "multi" the multi-feature recognizer and "type" the
    // plate-type recognizer; the digits after f are the requested features. An empty list means
    // that the OCR set and the detector are enough.
    std::vector<std::string> setups;  // log entries after the OCR set-up
  };
  // The multi-country modes ask the multi-feature recognizer for all features whatever the flags
  // say: country 20 logs f100 for a country request in sub-mode 0, but f111 in sub-mode 7 with no
  // flag set.
  const Row rows[] = {
      {makeConfiguration(5, 0, 6, 0, 1, 0), {}},  // the state is read from the text
      {makeConfiguration(20, 0, 6, 1, 0, 0), {"multi c20 f100"}},
      {makeConfiguration(20, 7, 6, 0, 0, 0), {"multi c20 f111"}},
      {makeConfiguration(32, 3, 6, 0, 0, 1), {"multi c32 f111", "type c32 t1"}},
      {makeConfiguration(20, 7, 6, 0, 0, 1), {"multi c20 f111"}},  // no type recognizer here
      {makeConfiguration(6, 0, 6, 0, 0, 1), {}},                   // none for country 6
      {makeConfiguration(2, 0, 6, 1, 1, 0), {"adv k4 c2 f11"}},
      {makeConfiguration(3, 0, 6, 1, 0, 0), {"adv k1 c3 f10"}},
      {makeConfiguration(33, 3, 6, 0, 0, 0), {"adv k1 c33 f10"}},  // the mode's own classifier
      // The European mode: Europe's country classifier on record 0 and, with the state flag,
      // Germany's region classifier on record 1 (without it record 1 offers no region kind).
      {makeConfiguration(14, 1, 6, 1, 1, 0), {"adv k1 c3 f11", "adv k2 c14 f11"}},
      {makeConfiguration(14, 1, 6, 1, 0, 0), {"adv k1 c3 f10"}},
  };
  for (const Row& row : rows) {
    const std::string name = "country " + std::to_string(row.config.country) + " sub-mode " +
                             std::to_string(row.config.Reserved1) + " flags " +
                             std::to_string(row.config.classifyCountry) +
                             std::to_string(row.config.classifyState) +
                             std::to_string(row.config.classifyType);
    factory_.log = QzApplyLog();
    ASSERT_EQ(create(row.config), QZ_LPR_OK) << name;
    std::vector<std::string> setups;
    for (const std::string& entry : configurationPart()) {
      // The detector entry that opens the part is dropped together with the OCR entries, which
      // leaves just the classifier and recognizer set-ups in their logged order.
      if (entry.rfind("ocr ", 0) != 0 && entry.rfind("detector ", 0) != 0) setups.push_back(entry);
    }
    EXPECT_EQ(setups, row.setups) << name;
    releaseEngineImpl(&engine_);
  }
}

TEST_F(ConfigStepTest, UnchangedConfigurationBuildsNothing) {
  QZ_LPR_Configuration config = makeConfiguration(32, 3, 6, 1, 1, 1);
  config.Reserved3 = 1;
  ASSERT_EQ(create(config), QZ_LPR_OK);
  // The addresses are kept to show that the objects survive. A rebuilt object could land on the
  // same address, so the empty log is checked as well.
  const QzNewOCR* ocr = engine_->reader.ocrs[0].get();
  const QzMultiFeatureRecognizer* multi = engine_->reader.multiFeatureRecognizer.get();
  factory_.log = QzApplyLog();

  EXPECT_EQ(apply(config), QZ_LPR_OK);
  // Reserved3 alone is no change: nothing rebuilt and the new value not stored.
  QZ_LPR_Configuration reserved3 = config;
  reserved3.Reserved3 = 2;
  EXPECT_EQ(apply(reserved3), QZ_LPR_OK);
  // Covers both calls above, the identical configuration and the one that differs in Reserved3
  // alone.
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(engine_->reader.ocrs[0].get(), ocr);
  EXPECT_EQ(engine_->reader.multiFeatureRecognizer.get(), multi);
  EXPECT_EQ(engine_->liveParams().configuration.Reserved3, 1);
  // The record's threshold level also stays at the value created with Reserved3 = 1, so skipping
  // the store leaves configuration and records consistent with each other.
  EXPECT_EQ(engine_->context().profiles[0].thresholdLevel, 1);

  // Reserved2 is compared.
  QZ_LPR_Configuration reserved2 = config;
  reserved2.Reserved2 = 5;
  EXPECT_EQ(apply(reserved2), QZ_LPR_OK);
  EXPECT_FALSE(log().empty());
  EXPECT_EQ(engine_->liveParams().configuration.Reserved2, 5);
}

TEST_F(ConfigStepTest, MissingDetectorAloneIsRebuiltWithoutTheOcrSet) {
  const QZ_LPR_Configuration config = makeConfiguration(2, 0, 6, 1, 1, 0);
  ASSERT_EQ(create(config), QZ_LPR_OK);
  // The configuration stays equal to the stored one, so only the missing detector can trigger work
  // in the next call.
  engine_->releaseDetector();
  const QzNewOCR* ocr = engine_->reader.ocrs[0].get();
  factory_.log = QzApplyLog();
  EXPECT_EQ(apply(config), QZ_LPR_OK);
  // One single entry: neither the OCR instance nor the combined classifier is set up again.
  EXPECT_EQ(log(), std::vector<std::string>{"detector c2 k4"});
  EXPECT_NE(engine_->reader.detectorHolder, nullptr);
  EXPECT_EQ(engine_->reader.ocrs[0].get(), ocr);
  EXPECT_NE(engine_->reader.combinedClassifier, nullptr);
}

// Failures while applying a configuration over a working Gulf configuration (detector, five
// OCR instances, multi-feature and plate-type recognizers): the status, what remains and
// whether the new configuration is stored.
TEST_F(ConfigStepTest, FailuresReleaseAndStoreAsTheirStepSays) {
  struct Row {
    const char* name;
    QZ_LPR_Configuration config;
    // Matched against the full text of a log entry, so a row has to name the exact country, flags
    // and sub-mode of the step that shall fail. The member row uses "ocr c28 f000 m0" because
    // country 28 copies flags that are all 0 in that configuration.
    std::string failingEntry;  // empty: the OCR factory throws
    int32_t failure;
    // Detector codes are translated: 1 becomes -5 and 3 becomes -50020000 for country 2. The codes
    // of the OCR, classifier and recognizer steps come back unchanged, and an exception becomes
    // -2.
    int32_t status;
    bool detector;
    size_t ocrs;
    // True just for the detector rows: a detector failure ends the call before the previous
    // recognizers are touched, while a failure in a later step releases them too.
    bool recognizersKept;  // the previous plate-type and multi-feature recognizers
    // Only the combined-classifier row stores the new configuration although the call fails. In
    // the other rows country 32 remains in the live block.
    bool stored;
  };
  const Row rows[] = {
      {"detector code 3", makeConfiguration(2, 0, 6, 1, 1, 0), "detector c2 k4", 3, -50020000,
       false, 0, true, false},
      {"detector code 4", makeConfiguration(14, 0, 6), "detector c14 k4", 4, -50140010, false, 0,
       true, false},
      {"detector code 1", makeConfiguration(2, 0, 6), "detector c2 k4", 1, -5, false, 0, true,
       false},
      {"OCR of record 0", makeConfiguration(2, 0, 6), "ocr c2 f000 m0", -15, -15, false, 0, false,
       false},
      {"OCR of a member", makeConfiguration(20, 7, 6), "ocr c28 f000 m0", -14, -14, false, 0, false,
       false},
      {"combined classifier", makeConfiguration(2, 0, 6, 1, 1, 0), "adv k4 c2 f11", -11, -11, false,
       0, false, true},
      {"plate-type recognizer", makeConfiguration(51, 0, 6, 0, 0, 1), "type c51 t1", -6, -6, false,
       0, false, false},
      {"multi-feature recognizer", makeConfiguration(28, 0, 6, 0, 1, 0), "multi c28 f010", -15, -15,
       false, 0, false, false},
      {"exception", makeConfiguration(2, 0, 6), "", 0, -2, false, 0, false, false},
  };
  for (const Row& row : rows) {
    // The injected failures live in the log object, so replacing it also removes those of the
    // previous row. Together with clearing throwOnOcr this lets the Gulf configuration below build
    // without errors.
    factory_.log = QzApplyLog();
    factory_.throwOnOcr = false;
    ASSERT_EQ(create(makeConfiguration(32, 3, 6, 1, 1, 1)), QZ_LPR_OK) << row.name;
    // The baseline must really own a plate-type recognizer, otherwise the check of what was kept
    // would say nothing.
    ASSERT_NE(engine_->reader.plateTypeRecognizer, nullptr) << row.name;
    if (row.failingEntry.empty()) {
      factory_.throwOnOcr = true;
    } else {
      // Set after the baseline has been created, so that the failure can hit the second
      // configuration only.
      factory_.log.failures[row.failingEntry] = row.failure;
    }
    EXPECT_EQ(apply(row.config), row.status) << row.name;
    const QzPlateReader& reader = engine_->reader;
    EXPECT_EQ(reader.detectorHolder != nullptr, row.detector) << row.name;
    EXPECT_EQ(reader.ocrs.size(), row.ocrs) << row.name;
    // The Gulf baseline builds none of these three, so a non-null pointer could come only from the
    // failed call, for instance a combined classifier left behind after its set-up returned -11.
    EXPECT_EQ(reader.countryClassifier, nullptr) << row.name;
    EXPECT_EQ(reader.regionClassifier, nullptr) << row.name;
    EXPECT_EQ(reader.combinedClassifier, nullptr) << row.name;
    EXPECT_EQ(reader.plateTypeRecognizer != nullptr, row.recognizersKept) << row.name;
    EXPECT_EQ(reader.multiFeatureRecognizer != nullptr, row.recognizersKept) << row.name;
    EXPECT_EQ(engine_->liveParams().configuration.country, row.stored ? row.config.country : 32)
        << row.name;
    releaseEngineImpl(&engine_);
  }
}

// A classification that no classifier block serves keeps the detector and the OCR set and
// stores the configuration.
TEST_F(ConfigStepTest, UnservedClassificationKeepsDetectorAndOcrs) {
  ASSERT_EQ(create(makeConfiguration(6, 0, 6)), QZ_LPR_OK);
  const QZ_LPR_Configuration wanted = makeConfiguration(6, 0, 6, 1, 0, 0);
  // A copy, not a reference: setConfiguration works on the engine's own records, and its input
  // must not change under it.
  const QzCountryProfile resolved = engine_->context().profiles[0];
  const QzEngineSettings settings =
      buildEngineSettings(makeConfiguration(6, 0, 6), defaultPerformance());
  EXPECT_EQ(engine_->setConfiguration(resolved, wanted, settings), QZ_LPR_ERR_INVALID_ARG);
  EXPECT_NE(engine_->reader.detectorHolder, nullptr);
  EXPECT_EQ(engine_->reader.ocrs.size(), 1u);
  EXPECT_EQ(engine_->reader.countryClassifier, nullptr);
  EXPECT_EQ(engine_->reader.combinedClassifier, nullptr);
  // The request is stored although the status is an error, and detector and OCR set stay. This
  // differs from a classifier that is chosen but fails in set-up, where both are released.
  EXPECT_EQ(engine_->liveParams().configuration.classifyCountry, 1);
}

// Without a rule group for the settings everything is released and nothing stored.
TEST_F(ConfigStepTest, NoRuleGroupReleasesEverything) {
  ASSERT_EQ(create(makeConfiguration(2, 0, 6)), QZ_LPR_OK);
  const QzCountryProfile resolved = engine_->context().profiles[0];
  QzEngineSettings settings = buildEngineSettings(makeConfiguration(2, 0, 6), defaultPerformance());
  // No rule group has this speed value, so the step finds nothing to build from even though the
  // country and the profile are valid.
  settings.speedTradeoff = 99;
  EXPECT_EQ(engine_->setConfiguration(resolved, makeConfiguration(2, 0, 9), settings),
            QZ_LPR_ERR_INVALID_ARG);
  EXPECT_EQ(engine_->reader.detectorHolder, nullptr);
  EXPECT_TRUE(engine_->reader.ocrs.empty());
  // Still the profile of the first configuration, not the requested 9, although the components
  // built for it are gone.
  EXPECT_EQ(engine_->liveParams().configuration.Profile, 6);
}

TEST_F(ConfigStepTest, AdvClassifierKindsAndMissingObjects) {
  ASSERT_EQ(create(makeConfiguration(2, 0, 6, 1, 1, 0)), QZ_LPR_OK);
  const QZ_LPR_Configuration config = engine_->liveParams().configuration;
  factory_.log = QzApplyLog();
  // Kinds are matched as single values: 3 is not taken as 1 and 2 together, and 0, 8 and -1 are
  // unknown as well.
  for (const int32_t kind : {0, 3, 8, -1}) {
    EXPECT_EQ(engine_->createAdvClassifier(config, kind), QZ_LPR_ERR_NOT_FOUND) << kind;
  }
  // No object of kinds 1 and 2: nothing to initialise.
  EXPECT_EQ(engine_->createAdvClassifier(config, 1), QZ_LPR_OK);
  EXPECT_EQ(engine_->createAdvClassifier(config, 2), QZ_LPR_OK);
  EXPECT_TRUE(log().empty());
  // The combined classifier exists from the create call, so this kind does initialise and leaves
  // the one log entry checked below.
  EXPECT_EQ(engine_->createAdvClassifier(config, 4), QZ_LPR_OK);
  EXPECT_EQ(log(), std::vector<std::string>{"adv k4 c2 f11"});
}

TEST_F(ConfigStepTest, OcrSetOfTheWrongSizeIsRefused) {
  ASSERT_EQ(create(makeConfiguration(20, 7, 6)), QZ_LPR_OK);
  // Four instances remain while the configuration needs five. The call must refuse before it
  // initialises the first one, which the empty log shows.
  engine_->reader.ocrs.pop_back();
  factory_.log = QzApplyLog();
  EXPECT_EQ(engine_->createOcrs(engine_->liveParams().configuration, false), QZ_LPR_ERR_NO_STATE);
  EXPECT_TRUE(log().empty());
}

// A member whose profile cannot be resolved leaves its record and instance alone.
TEST_F(ConfigStepTest, MemberResolutionStatusIsReturned) {
  ASSERT_EQ(create(makeConfiguration(20, 7, 6)), QZ_LPR_OK);
  factory_.log = QzApplyLog();
  // Record 1 belongs to country 35 in this mode. Both calls below aim at that record and fail
  // while resolving, one for country 59 and one for profile 0 of country 28, so the country must
  // read the same afterwards.
  const int32_t before = engine_->context().profiles[1].rules.country;
  EXPECT_EQ(engine_->setupRecognizerSlot(makeConfiguration(59, 0, 6), 1),
            QZ_LPR_ERR_UNSUPPORTED_CONFIG);
  EXPECT_EQ(engine_->setupRecognizerSlot(makeConfiguration(28, 0, 0), 1), QZ_LPR_ERR_INVALID_ARG);
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(engine_->context().profiles[1].rules.country, before);
  EXPECT_EQ(engine_->reader.ocrs.size(), 5u);
}

}  // namespace
