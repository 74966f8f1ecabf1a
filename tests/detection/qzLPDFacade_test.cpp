// The detector facade over stub detectors: the exception conversion of creation,
// reconfiguration and detection, the creator table and the facade's states.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "detection/qzLPD.h"
#include "platform/qzException.h"
#include "qzDetectionTestUtil.h"

namespace {

using qzdet::expectThrows;
using qzdet::genericProfile;

// What a stub detector throws and where, and what it was asked.
struct StubScript {
  std::function<void()> onCreate;     // runs in the constructor
  std::function<void()> onConfigure;  // runs in configure
  std::function<void()> onDetect;     // runs in detect, after writing `leave`
  QzLPCandidateVec leave;             // what detect writes to the caller's list
  bool writeList = true;              // false: detect leaves the caller's list alone
  std::vector<QzLPDConfig> configs;   // every configuration received, creation first
  // Goes up only when a constructor completes, and adds up over all detectors built on the same
  // script.
  int created = 0;
};

// Keeps no state of its own beyond the shared script, so a test can change the hooks after the
// facade has built the detector and can read back what the detector was given.
class StubDetector : public QzILPD {
 public:
  StubDetector(std::shared_ptr<StubScript> script, const QzLPDConfig& config)
      : script_(std::move(script)) {
    // The hook runs first: if it throws, neither the configuration nor the count is recorded, and
    // created stays 0 for a failed creation.
    if (script_->onCreate) script_->onCreate();
    script_->configs.push_back(config);
    ++script_->created;
  }
  void configure(const QzLPDConfig& config) override {
    // As in the constructor, a throwing hook leaves no entry in configs, so the list holds
    // accepted configurations only.
    if (script_->onConfigure) script_->onConfigure();
    script_->configs.push_back(config);
  }
  void detectBatch(const std::vector<cv::Mat>&, std::vector<QzLPCandidateVec>& results) override {
    // Gives one list whatever the number of images, and fills it before the hook can throw.
    results.assign(1, script_->leave);
    if (script_->onDetect) script_->onDetect();
  }
  void detect(const cv::Mat&, QzLPCandidateVec& candidates) override {
    // Writing before the hook imitates a detector that fails with boxes already handed over. With
    // writeList false the caller's list keeps whatever the facade passed in.
    if (script_->writeList) candidates = script_->leave;
    if (script_->onDetect) script_->onDetect();
  }

 private:
  std::shared_ptr<StubScript> script_;
};

// The creator ignores the two directories and the last integer. It holds the script by value, so
// the script lives as long as the table row, and each call builds a new stub that reports to the
// same script.
QzLPDCreator stubCreator(int32_t typeBit, std::shared_ptr<StubScript> script) {
  return {typeBit, [script](const std::string&, const std::string&, const QzLPDConfig& config,
                            int32_t) { return std::make_shared<StubDetector>(script, config); }};
}

// Changes the kind alone; the rule group remains Generic's. The stubs do not check the group's
// kinds, so with a stub table this profile works for kinds that the real detectors would refuse.
QzCountryProfile profileOfKind(int32_t kind) {
  QzCountryProfile profile = genericProfile();
  profile.detectorKind = kind;
  return profile;
}

// The exception classes a detector may throw.
enum class Family { kCNN, kFTCNN, kYF, kFTYF, kFCos, kFTFCos };

std::function<void()> thrower(Family family, int32_t code) {
  // Captures by value because the returned function runs long after thrower has returned.
  return [family, code] {
    // Differs from the texts the facade is expected to report, so a detector's message passed
    // through unchanged would fail the comparison.
    const std::string message = "detector message";
    switch (family) {
      case Family::kCNN:
        throw QzLPDCNNException(code, message);
      case Family::kFTCNN:
        throw QzFTCNNException(code, message);
      case Family::kYF:
        throw QzLPDYFException(code, message);
      case Family::kFTYF:
        throw QzFTYFException(code, message);
      case Family::kFCos:
        throw QzLPDFCosException(code, message);
      case Family::kFTFCos:
        throw QzFTFCosException(code, message);
    }
  };
}

enum class Stage { kCreate, kReconfigure, kDetect };

// One cell of the conversion table: the codes 0..6 of `family` at `stage` that become
// the QzLPDException (code, message); every other code is swallowed.
struct ConversionRow {
  const char* name;
  Family family;
  Stage stage;
  std::vector<int32_t> reported;
  int32_t code;
  const char* message;
};

// The same code can fare differently by stage. Code 1 of the FT CNN family becomes code 4 at
// creation but is swallowed at reconfiguration and detection. Code 6 is reported only for the two
// CNN families at reconfiguration. At creation the fine-tune families give 4 and the others 3; at
// the later stages the result is 3 for both. With codes 0 to 6 the 18 rows make 126 cases, 78 of
// them reported.
const std::vector<ConversionRow> kConversionRows = {
    {"CNN creation", Family::kCNN, Stage::kCreate, {0, 1, 2, 3, 4}, 3, "Can't create CNN LPD."},
    {"FT CNN creation", Family::kFTCNN, Stage::kCreate, {0, 1, 2, 3, 4}, 4, "Can't create CNN FT."},
    {"YF creation", Family::kYF, Stage::kCreate, {0, 1, 2, 3, 4}, 3, "Can't create CNN LPD."},
    {"FT YF creation", Family::kFTYF, Stage::kCreate, {0, 1, 2, 3, 4}, 4, "Can't create CNN FT."},
    {"FCOS creation", Family::kFCos, Stage::kCreate, {0, 1, 2, 3, 4}, 3, "Can't create CNN LPD."},
    {"FT FCOS creation",
     Family::kFTFCos,
     Stage::kCreate,
     {0, 1, 2, 3, 4},
     4,
     "Can't create CNN FT."},
    {"CNN reconfiguration",
     Family::kCNN,
     Stage::kReconfigure,
     {0, 2, 3, 4, 6},
     3,
     "Can't configure CNN LPD."},
    {"FT CNN reconfiguration",
     Family::kFTCNN,
     Stage::kReconfigure,
     {0, 2, 3, 4, 6},
     3,
     "Can't configure CNN LPD."},
    {"YF reconfiguration",
     Family::kYF,
     Stage::kReconfigure,
     {0, 1, 2, 3, 4},
     3,
     "Can't configure CNN LPD."},
    {"FT YF reconfiguration",
     Family::kFTYF,
     Stage::kReconfigure,
     {0, 1, 2, 3, 4},
     3,
     "Can't configure CNN LPD."},
    {"FCOS reconfiguration",
     Family::kFCos,
     Stage::kReconfigure,
     {0, 1, 2, 3, 4},
     3,
     "Can't configure CNN LPD."},
    {"FT FCOS reconfiguration",
     Family::kFTFCos,
     Stage::kReconfigure,
     {0, 1, 2, 3, 4},
     3,
     "Can't configure CNN LPD."},
    {"CNN detection", Family::kCNN, Stage::kDetect, {0, 2, 5}, 3, "CNN LPD can't detect LPs."},
    {"FT CNN detection", Family::kFTCNN, Stage::kDetect, {0, 2, 5}, 3, "CNN LPD can't detect LPs."},
    {"YF detection", Family::kYF, Stage::kDetect, {0, 2, 5}, 3, "CNN LPD can't detect LPs."},
    {"FT YF detection", Family::kFTYF, Stage::kDetect, {0, 2, 5}, 3, "CNN LPD can't detect LPs."},
    {"FCOS detection", Family::kFCos, Stage::kDetect, {0, 2, 5}, 3, "CNN LPD can't detect LPs."},
    {"FT FCOS detection",
     Family::kFTFCos,
     Stage::kDetect,
     {0, 2, 5},
     3,
     "CNN LPD can't detect LPs."},
};

// Drives one stage with the stub throwing `fail`. Creation uses a table of two rows
// for kind 4, the failing stub first and a good one second, so that a swallowed
// failure shows as the second row's detector. Returns the facade for state checks.
std::unique_ptr<QzLPD::Impl> runStage(Stage stage, const std::function<void()>& fail,
                                      std::shared_ptr<StubScript>& failing,
                                      std::shared_ptr<StubScript>& spare, QzLPCandidateVec& list) {
  // Both scripts are replaced on each call, so counts start at 0 and the caller can read them even
  // when this function throws.
  failing = std::make_shared<StubScript>();
  spare = std::make_shared<StubScript>();
  auto facade = std::make_unique<QzLPD::Impl>(
      "/models", "/extra",
      std::vector<QzLPDCreator>{stubCreator(4, failing), stubCreator(4, spare)});
  const QzCountryProfile profile = profileOfKind(4);
  // Hooks must be in place before configure, since creation happens inside that first call.
  if (stage == Stage::kCreate) failing->onCreate = fail;
  // Without a failure at creation both rows build a detector; the second one stays.
  if (stage == Stage::kReconfigure) spare->onConfigure = fail;
  if (stage == Stage::kDetect) spare->onDetect = fail;
  facade->configure(profile);
  // The same kind and country again, which makes this second call a reconfiguration instead of a
  // creation.
  if (stage == Stage::kReconfigure) facade->configure(profile);
  if (stage == Stage::kDetect) facade->detect(cv::Mat(4, 4, CV_8UC1), list);
  // Reached only when nothing was thrown. Otherwise the facade is destroyed on the way out and the
  // caller's pointer stays null.
  return facade;
}

TEST(LPDFacade, ExceptionConversionTable) {
  for (const ConversionRow& row : kConversionRows) {
    for (int32_t code = 0; code <= 6; ++code) {
      const std::string name = std::string(row.name) + " code " + std::to_string(code);
      const bool reported =
          std::find(row.reported.begin(), row.reported.end(), code) != row.reported.end();
      std::shared_ptr<StubScript> failing;
      std::shared_ptr<StubScript> spare;
      QzLPCandidateVec list{QzLPCandidate{}};
      std::unique_ptr<QzLPD::Impl> facade;
      // Captures by reference, so the facade and both scripts remain available for the checks
      // after the call.
      const auto body = [&] {
        facade = runStage(row.stage, thrower(row.family, code), failing, spare, list);
      };
      if (reported) {
        expectThrows<QzLPDException>(body, row.code, row.message, name);
        // The facade went away with the exception, so there is no state left to check for a
        // reported code.
        continue;
      }
      // Swallowed: the operation ends normally.
      EXPECT_NO_THROW(body()) << name;
      // EXPECT_NO_THROW does not end the test. If it fails, the facade is still null, and the
      // checks below would dereference it.
      if (!facade) continue;
      EXPECT_TRUE(facade->hasDetector()) << name;
      if (row.stage == Stage::kCreate) {
        // The stub threw before counting itself, so 0 here and 1 for the spare show that the
        // creator loop went on past the swallowed failure.
        EXPECT_EQ(failing->created, 0) << name;
        EXPECT_EQ(spare->created, 1) << name << ": the next row builds the detector";
      }
    }
  }
}

// Exceptions from outside the detector families, and the facade's own.
TEST(LPDFacade, ForeignExceptionsBecomeCodeZeroAndOwnOnesPass) {
  struct Row {
    const char* name;
    std::function<void()> fail;
    Stage stage;
    int32_t code;
    const char* message;
  };
  // Only the facade's own type keeps its code and text. QzException also carries a code, 3, yet
  // comes out as 0; note that it takes the message first and the code second. At creation a
  // foreign exception ends configure although the table's second row could still have built a
  // detector.
  const std::vector<Row> rows = {
      {"runtime_error at creation", [] { throw std::runtime_error("x"); }, Stage::kCreate, 0,
       "Unknown error during creation."},
      {"library error at creation", [] { throw qz::Exception(qz::kStatusError, "lib"); },
       Stage::kCreate, 0, "Unknown error during creation."},
      {"bad_alloc at reconfiguration", [] { throw std::bad_alloc(); }, Stage::kReconfigure, 0,
       "Unknown error during configuration."},
      {"runtime_error at detection",
       [] { throw std::runtime_error("Unsupported input tensor data format."); }, Stage::kDetect, 0,
       "Unknown error during detection."},
      {"cv::Exception at detection", [] { CV_Error(cv::Error::StsError, "cv"); }, Stage::kDetect, 0,
       "Unknown error during detection."},
      {"facade exception at creation", [] { throw QzLPDException(3, "own"); }, Stage::kCreate, 3,
       "own"},
      {"facade exception at reconfiguration", [] { throw QzLPDException(4, "own"); },
       Stage::kReconfigure, 4, "own"},
      {"countries exception at reconfiguration", [] { throw QzException("other", 3); },
       Stage::kReconfigure, 0, "Unknown error during configuration."},
  };
  for (const Row& row : rows) {
    std::shared_ptr<StubScript> failing;
    std::shared_ptr<StubScript> spare;
    QzLPCandidateVec list;
    expectThrows<QzLPDException>([&] { runStage(row.stage, row.fail, failing, spare, list); },
                                 row.code, row.message, row.name);
  }
}

TEST(LPDFacade, FailedReconfigurationKeepsTheDetectorAndFailedCreationLeavesNone) {
  auto script = std::make_shared<StubScript>();
  // A table with a single row: a failed creation has no next row to fall back on.
  QzLPD::Impl facade("/models", "", {stubCreator(4, script)});
  facade.configure(profileOfKind(4));
  // This copy keeps the detector alive, so a replacement could not reuse its address and pass the
  // comparison below by chance.
  const std::shared_ptr<QzILPD> first = facade.detector();
  // Code 4 is one that the conversion table reports at reconfiguration; code 1 would be swallowed
  // and configure would return normally.
  script->onConfigure = thrower(Family::kCNN, 4);
  EXPECT_THROW(facade.configure(profileOfKind(4)), QzLPDException);
  EXPECT_EQ(facade.detector(), first);

  // Another country: a creation, which fails and drops the detector.
  script->onCreate = thrower(Family::kCNN, 4);
  QzCountryProfile other = profileOfKind(4);
  // The kind stays 4, so the country alone forces the creation.
  other.rules.country = 7;
  expectThrows<QzLPDException>([&] { facade.configure(other); }, 3, "Can't create CNN LPD.",
                               "creation for another country");
  // Unlike a failed reconfiguration, the earlier detector is not kept, although it had been
  // working for the previous country.
  EXPECT_FALSE(facade.hasDetector());
  expectThrows<QzLPDException>(
      [&] {
        QzLPCandidateVec list;
        facade.detect(cv::Mat(2, 2, CV_8UC1), list);
      },
      2, "LPD is uninitialized.", "detect after a failed creation");
}

TEST(LPDFacade, CreatesForNewKindOrCountryAndReconfiguresOtherwise) {
  auto grid4 = std::make_shared<StubScript>();
  auto grid8 = std::make_shared<StubScript>();
  // Each kind has its own script, so the counts tell which row built a detector.
  QzLPD::Impl facade("/models", "/extra", {stubCreator(4, grid4), stubCreator(8, grid8)});
  // Country 0 is also the country of the profiles used below, so the initial country value cannot
  // serve as a sign that nothing is configured yet.
  EXPECT_EQ(facade.currentTypeBit(), 0);
  EXPECT_EQ(facade.currentCountry(), 0);

  facade.configure(profileOfKind(4));
  facade.configure(profileOfKind(4));
  EXPECT_EQ(grid4->created, 1);
  // An ASSERT, because the next lines index configs[1]. Entry 0 came from the creation and entry 1
  // from the reconfiguration.
  ASSERT_EQ(grid4->configs.size(), 2u) << "the second call reconfigures";
  EXPECT_EQ(grid4->configs[1].detectorModelFile, "net0_0.qzd");
  EXPECT_EQ(grid4->configs[1].country, 0);

  facade.configure(profileOfKind(8));
  EXPECT_EQ(grid8->created, 1) << "another kind of the same country builds a new detector";
  EXPECT_EQ(facade.currentTypeBit(), 8);

  QzCountryProfile otherCountry = profileOfKind(8);
  otherCountry.rules.country = 12;
  facade.configure(otherCountry);
  // The script counts both detectors of kind 8: one for country 0 and one for country 12.
  EXPECT_EQ(grid8->created, 2);
  EXPECT_EQ(facade.currentCountry(), 12);
}

TEST(LPDFacade, KindWithoutCreatorIsUnsupportedEveryTime) {
  // Kind 0 with country 0 equals the state of a new facade but must not pass as already
  // configured. In two's complement -4 has the bits 4, 8, 16 and 32 set, so a lookup by bit test
  // would find a row; the lookup has to compare whole values.
  for (int32_t kind : {64, 0, 1, -4}) {
    QzLPD::Impl facade("/models", "");
    const std::string row = "kind " + std::to_string(kind);
    // The second attempt shows that the first failure left nothing behind that would turn the same
    // profile into a reconfiguration without a detector.
    for (int attempt = 0; attempt < 2; ++attempt) {
      expectThrows<QzLPDException>([&] { facade.configure(profileOfKind(kind)); }, 1,
                                   "Unsupported LPD type.", row);
      EXPECT_FALSE(facade.hasDetector()) << row;
    }
  }
}

// Kinds 16 and 32 reach the YOLO-FastestV2 and FCOS detectors, which refuse a rule group
// whose kinds lack their bit (Generic's gives the grid detector).
TEST(LPDFacade, KindsSixteenAndThirtyTwoReachTheirDetectors) {
  for (int32_t kind : {16, 32}) {
    QzLPD::Impl facade("/models", "");
    // Code 3 instead of the 1 for an unsupported kind shows that the default table has a row for
    // the kind and that the failure came from its creation.
    expectThrows<QzLPDException>([&] { facade.configure(profileOfKind(kind)); }, 3,
                                 "Can't create CNN LPD.", "kind " + std::to_string(kind));
    EXPECT_FALSE(facade.hasDetector());
  }
}

TEST(LPDFacade, NoMatchingRuleGroupFailsBothRoads) {
  auto script = std::make_shared<StubScript>();
  QzLPD::Impl facade("/models", "", {stubCreator(4, script)});
  QzCountryProfile unmatched = profileOfKind(4);
  // No rule group accepts this backend kind, so the profile yields no detector configuration on
  // either road.
  unmatched.rules.settings.backend = 99;
  expectThrows<QzLPDException>([&] { facade.configure(unmatched); }, 3,
                               "Can't find suitable CNN LPD backend.", "creation");
  // The group is chosen before a creator is called, so the stub's constructor has not run.
  EXPECT_EQ(script->created, 0);
  facade.configure(profileOfKind(4));
  expectThrows<QzLPDException>([&] { facade.configure(unmatched); }, 3,
                               "Can't find suitable CNN LPD backend.", "reconfiguration");
  // The detector from the successful configure in between survives the failed one.
  EXPECT_TRUE(facade.hasDetector());
}

TEST(LPDFacade, DetectStartsFromAnEmptyList) {
  auto script = std::make_shared<StubScript>();
  QzLPD::Impl facade("/models", "", {stubCreator(4, script)});
  QzLPCandidate stale;
  stale.x = 99;
  stale.w = stale.h = 5;
  QzLPCandidateVec list{stale, stale};
  expectThrows<QzLPDException>([&] { facade.detect(cv::Mat(2, 2, CV_8UC1), list); }, 2,
                               "LPD is uninitialized.", "new facade");
  // The list is emptied even though the call ends in an exception, so clearing has to come before
  // the check for a detector.
  EXPECT_TRUE(list.empty()) << "a failed detect reports no boxes of an earlier frame";

  facade.configure(profileOfKind(4));
  // A swallowed failure (code 1) of a detector that does not touch the list.
  list = {stale};
  // Needed for the check to mean something: the stub would otherwise overwrite the list with its
  // empty leave, and the list would end up empty even if the facade had not cleared it.
  script->writeList = false;
  script->onDetect = thrower(Family::kCNN, 1);
  EXPECT_NO_THROW(facade.detect(cv::Mat(2, 2, CV_8UC1), list));
  EXPECT_TRUE(list.empty());

  // A detection that succeeds hands over what the detector found.
  script->writeList = true;
  // Without this reset the hook would go on throwing code 1 after the list is written.
  script->onDetect = nullptr;
  script->leave = {stale};
  facade.detect(cv::Mat(2, 2, CV_8UC1), list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].x, 99);
}

TEST(LPDFacade, CandidateRectTakesOnlyTheBox) {
  // Each number differs from the others within the box, so swapped coordinates or sizes would
  // show. The class, confidences and region score are set to prove they play no part.
  QzLPCandidate candidate;
  candidate.x = 12;
  candidate.y = 34;
  candidate.w = 56;
  candidate.h = 78;
  candidate.classIndex = 1;
  candidate.confidence = candidate.confidence2 = 2995;
  candidate.regionScore = 5;
  EXPECT_EQ(candidateRect(candidate), cv::Rect(12, 34, 56, 78));
}

TEST(LPDFacade, DefaultTableServesTheFourDetectorKinds) {
  const std::vector<QzLPDCreator> table = defaultLPDCreators();
  std::vector<int32_t> bits;
  for (const QzLPDCreator& row : table) bits.push_back(row.typeBit);
  // Comparing whole vectors fixes the order as well as the number of rows, so an added, missing or
  // moved kind fails here.
  EXPECT_EQ(bits, (std::vector<int32_t>{4, 8, 16, 32}));
}

}  // namespace
