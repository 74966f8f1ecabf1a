// The advanced-feature classifier over scripted networks: init's statuses, model files, parameter
// blocks and output geometry; classify's class groups and output checks; the label names and the
// decoding of the raw and mapped rankings.
#include "reading/qzAdvFeatureClassifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/qzFakeNetBackend.h"
#include "qzClassifierTestUtil.h"

namespace {

using qzclass::kFakeBackend;
using qzclass::makeProfile;
using qzclass::PairScript;
using qzclass::row;
using Lists = std::vector<std::vector<QzLabelScore>>;

// Keeps the order of the list, so comparing the result with an expected vector checks the ranking
// as well as the names.
std::vector<std::string> labelsOf(const std::vector<QzLabelScore>& list) {
  std::vector<std::string> labels;
  for (const QzLabelScore& e : list) labels.push_back(e.label);
  return labels;
}

std::vector<float> scoresOf(const std::vector<QzLabelScore>& list) {
  std::vector<float> scores;
  for (const QzLabelScore& e : list) scores.push_back(e.score);
  return scores;
}

// Crop i is 20 + 3 * i rows high, 60 wide and filled with grey 40 * (i + 1), so the crops differ
// in size and brightness. From the seventh crop on the grey would saturate at 255 and the crops
// would differ in height alone.
std::vector<cv::Mat> greyCrops(size_t count) {
  std::vector<cv::Mat> crops;
  for (size_t i = 0; i < count; ++i)
    crops.emplace_back(20 + 3 * static_cast<int>(i), 60, CV_8UC1, cv::Scalar(40 * (i + 1)));
  return crops;
}

// rfind with start position 0 can match just at the beginning of the line, which makes this a
// starts-with test.
bool logHas(const qz::FakeNetScript& script, const std::string& prefix) {
  return std::any_of(script.log.begin(), script.log.end(),
                     [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

// Each row runs init against a fresh scripted pair of networks. The expected status shows how far
// init came: -6 before anything is loaded, the load's own status after the first file, -11 when
// the output length does not fit the country's classes, -15 when an exception is caught, and 0
// when the classifier is ready.
TEST(AdvFeatureClassifierInit, StatusesFilesBlocksAndGeometry) {
  struct Row {
    const char* name;
    QzCountryProfile profile;
    // Passed to init beside the profile, which carries a kind of its own. The two may differ: the
    // row with profile kind 4 on a kind-1 classifier loads .qzcs files and still gets the margin
    // and threshold of the other kind-1 rows.
    int32_t kind;
    // For country 2 this is 1 plate score, 8 * 37 character scores and 53 class scores, 350 in
    // all. Without the character block it is 1 + 53 = 54.
    size_t outputLength;  // per plate, of the scripted classifier
    std::string failLoad;
    bool noOutputLayout;
    int32_t status;
    std::vector<std::string> loads;  // the model paths loaded, in order
    // What precedes the class scores in a plate's output: 350 - 53 = 297 with the character block,
    // 54 - 53 = 1 without it.
    int32_t prefixLength;            // E after a successful load
    float margin;
    float threshold;
  };
  QzCountryProfile noGroup = makeProfile(2, 1);
  noGroup.rules.ruleGroups.clear();
  QzCountryProfile level2 = makeProfile(2, 2);
  // Selects another threshold for the same classifier kind: 1.2 in the row that uses this profile,
  // against 0.2 in the kind-2 row without it.
  level2.thresholdLevel = 2;
  const Row rows[] = {
      {"no rule group", noGroup, 1, 350, "", false, -6, {}, 0, 0, 0},
      {"kind 5", makeProfile(2, 1), 5, 350, "", false, -6, {}, 0, 0, 0},
      {"profile kind 0: ready, no networks",
       makeProfile(2, 0),
       2,
       350,
       "",
       false,
       0,
       {},
       0,
       0.1f,
       0.2f},
      {"profile kind 4 on a kind-1 classifier",
       makeProfile(2, 4),
       1,
       350,
       "",
       false,
       0,
       {"/d/net2_6_0.qzcs", "/d/net2_6_1.qzcs"},
       297,
       0.25f,
       0.5f},
      {"profile kind 3: the country files, region block at level 2",
       level2,
       2,
       350,
       "",
       false,
       0,
       {"/d/net2_6_0.qzs", "/d/net2_6_1.qzs"},
       297,
       0.1f,
       1.2f},
      {"profile kind 8: the bare name twice",
       makeProfile(2, 8),
       4,
       54,
       "",
       false,
       0,
       {"/d/net2_6", "/d/net2_6"},
       1,
       0.3f,
       0.7f},
      {"failed load of the rectifier",
       makeProfile(2, 1),
       1,
       350,
       "no model",
       false,
       -50020611,
       {"/d/net2_6_0.qzc"},
       0,
       0.25f,
       0.5f},
      {"output length 1 + 8 * 37 + 53",
       makeProfile(2, 1),
       1,
       350,
       "",
       false,
       0,
       {"/d/net2_6_0.qzc", "/d/net2_6_1.qzc"},
       297,
       0.25f,
       0.5f},
      {"output length 351",
       makeProfile(2, 1),
       1,
       351,
       "",
       false,
       -11,
       {"/d/net2_6_0.qzc", "/d/net2_6_1.qzc"},
       0,
       0.25f,
       0.5f},
      // 17 - 53 - 1 = -37, a multiple of 37: the length must still reach F + 1.
      {"output length 17",
       makeProfile(2, 1),
       1,
       17,
       "",
       false,
       -11,
       {"/d/net2_6_0.qzc", "/d/net2_6_1.qzc"},
       0,
       0.25f,
       0.5f},
      {"exception: no output layout",
       makeProfile(2, 1),
       1,
       350,
       "",
       true,
       -15,
       {"/d/net2_6_0.qzc", "/d/net2_6_1.qzc"},
       0,
       0.25f,
       0.5f},
  };
  for (const Row& row : rows) {
    // Declared before the backend and the classifier, so it is destroyed after them: the
    // classifier lets go of its networks while the script and the backend still exist.
    PairScript pair(row.outputLength);
    pair.script->failLoad = row.failLoad;
    if (row.noOutputLayout) pair.script->outputLayouts.clear();
    qz::ScopedBackend backend(kFakeBackend, pair.script);
    QzAdvFeatureClassifier classifier;
    EXPECT_EQ(classifier.init("/d", "/x", row.profile, row.kind, 1, 1), row.status) << row.name;
    std::vector<std::string> loads;
    for (const std::string& line : pair.script->log) {
      // Cuts the path out of a log line: "load /d/net2_6_0.qzc|..." gives "/d/net2_6_0.qzc". The 5
      // is the length of "load ".
      if (line.rfind("load ", 0) == 0) loads.push_back(line.substr(5, line.find('|') - 5));
    }
    EXPECT_EQ(loads, row.loads) << row.name;
    EXPECT_EQ(classifier.initialised, row.status == 0 ? 1 : 0) << row.name;
    if (row.status != 0) {
      // In the -11 and -15 rows both networks were already loaded when init failed, so init has to
      // release them itself.
      EXPECT_EQ(pair.script->liveNetworks, 0) << row.name;
      EXPECT_FALSE(classifier.hasNetworks()) << row.name;
      // The -6 rows have no parameter values to compare; their zeros in the table are just filler.
      if (row.status == -6) continue;
    } else {
      // Being initialised does not imply having networks: profile kind 0 gives status 0 and loads
      // nothing.
      EXPECT_EQ(classifier.hasNetworks(), !row.loads.empty()) << row.name;
      EXPECT_EQ(classifier.scorePrefixLength, row.prefixLength) << row.name;
    }
    // Also checked for the rows that fail later than -6, so margin and threshold must be set
    // before the networks are loaded.
    EXPECT_FLOAT_EQ(classifier.marginRatio(), row.margin) << row.name;
    EXPECT_FLOAT_EQ(classifier.acceptThreshold(), row.threshold) << row.name;
    if (!row.loads.empty()) {
      EXPECT_TRUE(logHas(*pair.script, "create -1 3")) << row.name << ": device id of the rules";
    }
  }
}

// Profile kind 0 loads no networks, so init works here without a directory or a scripted backend.
// Sub-mode 3 changes the alphabet of countries 53 and 54 to 136, while country 33 has 154 in both
// modes; the class count is the same in both modes of these three. The 37 and 53 of country 2 are
// the numbers behind the output length 350 above.
TEST(AdvFeatureClassifierInit, AlphabetAndClassCountsPerCountryAndMode) {
  struct Row {
    int32_t country;
    int32_t subMode;
    int32_t alphabet;
    int32_t classes;
  };
  const Row rows[] = {
      {53, 3, 136, 4}, {53, 0, 34, 4},  {5, 3, 136, 1}, {54, 3, 136, 4}, {54, 0, 37, 4},
      {33, 3, 154, 4}, {33, 0, 154, 4}, {2, 0, 37, 53}, {14, 0, 40, 5},  {32, 3, 24, 1},
  };
  for (const Row& row : rows) {
    QzAdvFeatureClassifier classifier;
    ASSERT_EQ(classifier.init("", "", makeProfile(row.country, 0, row.subMode), 2, 0, 1), 0);
    EXPECT_EQ(classifier.textClasses, row.alphabet)
        << "country " << row.country << " mode " << row.subMode;
    EXPECT_EQ(classifier.classCount, row.classes)
        << "country " << row.country << " mode " << row.subMode;
  }
}

TEST(AdvFeatureClassifierInit, ReinitReleasesFirstAndReleaseClearsTheFlags) {
  PairScript pair(350);
  qz::ScopedBackend backend(kFakeBackend, pair.script);
  QzAdvFeatureClassifier classifier;
  ASSERT_EQ(classifier.init("/d", "", makeProfile(2, 1), 1, 1, 0), 0);
  ASSERT_EQ(classifier.init("/d", "", makeProfile(2, 1), 1, 0, 1), 0);
  // Two and not four: the second init released the first pair before loading its own.
  EXPECT_EQ(pair.script->liveNetworks, 2);
  EXPECT_EQ(classifier.countryFlag, 0);
  EXPECT_EQ(classifier.stateFlag, 1);
  classifier.release();
  // A second release has to be harmless, with nothing left to free.
  classifier.release();
  EXPECT_EQ(pair.script->liveNetworks, 0);
  EXPECT_EQ(classifier.initialised, 0);
  EXPECT_EQ(classifier.stateFlag, 0);
  // A failed init after a good one leaves nothing loaded.
  pair.script->failLoad = "gone";
  // The classifier is loaded again here after its release, and the load is made to fail; neither
  // the failed init nor the earlier ones may leave a network alive.
  EXPECT_NE(classifier.init("/d", "", makeProfile(2, 1), 1, 1, 1), 0);
  EXPECT_EQ(pair.script->liveNetworks, 0);
}

// A German classifier (F = 5, no character block: E = 1) over scripted networks.
class AdvFeatureClassify : public testing::Test {
 protected:
  // Six output values per plate: the plate score and the five German class scores.
  AdvFeatureClassify() : pair_(6), backend_(kFakeBackend, pair_.script) {}
  // A failed ASSERT in SetUp keeps the test body from running, so the tests can rely on a loaded
  // classifier.
  void SetUp() override { ASSERT_EQ(classifier_.init("/d", "", makeProfile(14, 2), 2, 0, 1), 0); }
  // Leaves out the load and create lines that init has logged. The last number of a run line is
  // the batch size, as the expected lists below show.
  std::vector<std::string> runLog() const {
    std::vector<std::string> runs;
    for (const std::string& line : pair_.script->log)
      if (line.rfind("run ", 0) == 0) runs.push_back(line);
    return runs;
  }

  // The order of these three members matters: backend_ is constructed from pair_.script, and
  // classifier_, declared last, is destroyed first, while its backend still exists.
  PairScript pair_;
  qz::ScopedBackend backend_;
  QzAdvFeatureClassifier classifier_;
};

// The crops are grouped by class, and each group goes through the rectifier and then the
// classifier as one batch. With classes {1, 0, 2, 0} the two class-0 crops run first, then the
// single class-1 crop, which gives batches of 2, 2, 1 and 1. Results must return to the position
// of the crop in the input, not to its place in the batch.
TEST_F(AdvFeatureClassify, ClassZeroThenClassOneOneBatchPerNetworkOtherClassesSkipped) {
  // Crop k's best class is k + 1 ("0", "1", "2", "3"), with the plate score 0.1 * (k + 1).
  pair_.classifier = [](size_t k) {
    std::vector<float> scores(5, 0.0f);
    scores[k + 1] = 1.0f;
    return row(0.1f * static_cast<float>(k + 1), scores);
  };
  const std::vector<int32_t> classes = {1, 0, 2, 0};
  Lists mapped(4), raw(4);
  // Filled in advance to show that the slot of a skipped class is left alone and not cleared.
  raw[2] = {{9.0f, "kept"}};
  classifier_.classify(greyCrops(4), mapped, raw, classes);
  EXPECT_EQ(runLog(), (std::vector<std::string>{"run 1 2", "run 1 2", "run 1 1", "run 1 1"}));
  // The class-0 batch holds crops 1 and 3 (script crops 0, 1), the class-1 batch crop 0.
  struct Expect {
    size_t position;
    std::string best;
    float score;
  };
  for (const Expect& e : {Expect{1, "0", 0.1f}, Expect{3, "1", 0.2f}, Expect{0, "2", 0.3f}}) {
    ASSERT_FALSE(raw[e.position].empty()) << "position " << e.position;
    EXPECT_EQ(raw[e.position].front().label, e.best) << "position " << e.position;
    EXPECT_FLOAT_EQ(raw[e.position].front().score, e.score) << "position " << e.position;
    // The German classes are bare digits without a country, so their mapped list shrinks to a
    // single "NA".
    EXPECT_EQ(labelsOf(mapped[e.position]), std::vector<std::string>{"NA"})
        << "position " << e.position;
  }
  EXPECT_EQ(labelsOf(raw[2]), std::vector<std::string>{"kept"});
  EXPECT_TRUE(mapped[2].empty());
}

TEST_F(AdvFeatureClassify, NoCropOfClassZeroOrOneRunsNoNetwork) {
  Lists mapped(2), raw(2);
  // Classes other than 0 and 1, negative ones included, are skipped without an error.
  classifier_.classify(greyCrops(2), mapped, raw, {2, -1});
  classifier_.classify({}, mapped, raw, {});
  EXPECT_TRUE(runLog().empty());
}

// The two networks' outputs are checked with different outcomes. A rectifier output that is not
// six values per crop throws, while a classifier row of the wrong length makes classify return
// without an exception.
TEST_F(AdvFeatureClassify, OutputChecks) {
  struct Row {
    const char* name;
    // The first group holds two crops, so the rectifier should give 12 values; 1 and -1 make that
    // 13 and 11.
    int rectifierExtra;  // values added to the first crop's six
    size_t classifierValues;
    bool throws;
  };
  const Row rows[] = {
      {"rectifier 6n + 1 values", 1, 6, true},
      {"rectifier 6n - 1 values", -1, 6, true},
      {"classifier row one short", 0, 5, false},
      {"classifier row one long", 0, 7, false},
  };
  for (const Row& r : rows) {
    pair_.runs = 0;
    // Cleared so that the two runs counted below belong to this row alone.
    pair_.script->log.clear();
    pair_.rectifier = [&r](size_t k) {
      return std::vector<float>(k == 0 ? 6 + r.rectifierExtra : 6, 0.5f);
    };
    pair_.classifier = [&r](size_t) { return std::vector<float>(r.classifierValues, 0.5f); };
    Lists mapped(3), raw(3);
    // Position 2 is the class-1 crop, so this entry shows whether the second group was still
    // processed after the first one failed.
    mapped[2] = {{1.0f, "before"}};
    const auto call = [&] { classifier_.classify(greyCrops(3), mapped, raw, {0, 0, 1}); };
    if (r.throws) {
      // Caught by hand instead of with EXPECT_THROW because the message is compared too.
      try {
        call();
        ADD_FAILURE() << r.name << ": no exception";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "CNN output is invalid.") << r.name;
      }
    } else {
      EXPECT_NO_THROW(call()) << r.name;
      // The wrong size ends classify silently after the first group's two runs: neither group's
      // lists change.
      EXPECT_EQ(runLog().size(), 2u) << r.name;
      EXPECT_TRUE(raw[0].empty() && raw[1].empty() && raw[2].empty()) << r.name;
      EXPECT_EQ(labelsOf(mapped[2]), std::vector<std::string>{"before"}) << r.name;
    }
  }
}

TEST_F(AdvFeatureClassify, WithoutNetworksNothingIsClassified) {
  QzAdvFeatureClassifier idle;
  // Profile kind 0 again: init succeeds without networks, and classify must then return with the
  // lists untouched.
  ASSERT_EQ(idle.init("/d", "", makeProfile(14, 0), 2, 0, 1), 0);
  Lists mapped(1), raw(1);
  idle.classify(greyCrops(1), mapped, raw, {0});
  EXPECT_TRUE(raw[0].empty());
  EXPECT_TRUE(runLog().empty());
}

// Label rules by example: "!" and an index outside the table, negative or too large, give "NA"; a
// whole country gets "_NA" in place of a region, as in "DEU_NA"; a region such as "US_CA" and the
// German digits stay as they are.
TEST(AdvFeatureClassifierLabels, LabelNames) {
  struct Row {
    int32_t country;
    int32_t classIndex;
    const char* label;
  };
  const Row rows[] = {
      {14, 0, "NA"},      // "!"
      {14, 1, "0"},       // German digits stay
      {14, 4, "3"},       // the last German class
      {14, 5, "NA"},      // past the table
      {3, 1, "DEU_NA"},   // a whole country
      {3, 7, "FRA_NA"},   //
      {2, 5, "US_CA"},    // already a region
      {2, 0, "NA"},       // "!"
      {30, 2, "UKR_NA"},  //
      {32, 0, "NA"},      // no table
      {2, -1, "NA"},      //
  };
  for (const Row& row : rows) {
    // The class index comes first in the call, the reverse of the order in Row.
    EXPECT_EQ(QzAdvFeatureClassifier::labelName(row.classIndex, row.country), row.label)
        << "country " << row.country << " class " << row.classIndex;
  }
}

// decodeLabels of a classifier whose network has no character block: E = 1, F + 1 values per
// plate.
TEST(AdvFeatureClassifierLabels, RawAndMappedRankings) {
  struct Row {
    const char* name;
    int32_t country;
    std::vector<float> values;  // one plate: plate score, then F class scores
    std::vector<std::string> raw;
    std::vector<float> rawScores;
    std::vector<std::string> mapped;
    std::vector<float> mappedScores;
  };
  std::vector<float> europe(18, 0.0f);
  europe[1] = 9;  // DEU
  europe[7] = 8;  // FRA
  europe[0] = 7;  // "!"
  europe[2] = 6;  // AUT
  europe[3] = 5;  // CHE
  // Sixth by score, so it must be missing from both lists.
  europe[4] = 4;  // FIN
  // The filler -1 is the lowest score and sets the range, though it is not among the five listed:
  // 3 - (-1) = 4. US_TX gets 1 - 1 / 4 = 0.75 and US_AK 1 - 3.5 / 4 = 0.125.
  std::vector<float> usa(53, -1.0f);
  usa[1] = -0.5f;  // US_AK
  usa[5] = 3;      // US_CA
  usa[44] = 2;     // US_TX
  usa[0] = 1;      // "!"
  usa[34] = 0;     // US_NY
  // Scores below: (1 - |top - s| / range) * plate score, range = top - last raw score.
  const Row rows[] = {
      {"Germany: digits stay raw and map to NA",
       14,
       row(0.8f, {0, 0.5f, 1, 3, 2}),
       {"2", "3", "1", "0", "NA"},
       {0.8f, 0.5333333f, 0.2666667f, 0.1333333f, 0},
       {"NA"},
       {0.8f}},
      {"Europe: five distinct countries, the first with the plate score",
       3,
       row(0.9f, europe),
       {"DEU_NA", "FRA_NA", "NA", "AUT_NA", "CHE_NA"},
       {0.9f, 0.8f, 0.7f, 0.6f, 0.5f},
       {"DEU", "FRA", "NA", "AUT", "CHE"},
       {0.9f, 0.8f, 0.7f, 0.6f, 0.5f}},
      {"USA: states map to one country",
       2,
       row(1.0f, usa),
       {"US_CA", "US_TX", "NA", "US_NY", "US_AK"},
       {1.0f, 0.75f, 0.5f, 0.25f, 0.125f},
       {"USA", "NA"},
       {1.0f, 0.5f}},
      {"no table: one class NA with the plate score",
       32,
       row(0.6f, {4}),
       {"NA"},
       {0.6f},
       {"NA"},
       {0.6f}},
      {"plate score 0 counts as 0.001", 32, row(0.0f, {4}), {"NA"}, {0.001f}, {"NA"}, {0.001f}},
  };
  for (const Row& r : rows) {
    // The scripted networks serve init alone, which checks their output length: F + 1 values give
    // a prefix length of 1. The scores go straight to decodeLabels below.
    PairScript pair(r.values.size());
    qz::ScopedBackend backend(kFakeBackend, pair.script);
    QzAdvFeatureClassifier classifier;
    ASSERT_EQ(classifier.init("/d", "", makeProfile(r.country, 1), 1, 1, 0), 0) << r.name;
    ASSERT_EQ(classifier.scorePrefixLength, 1) << r.name;
    Lists mapped(1), raw(1);
    const size_t perPlate = r.values.size();
    classifier.decodeLabels(r.values.data(), mapped, raw, 1, perPlate);
    EXPECT_EQ(labelsOf(raw[0]), r.raw) << r.name;
    EXPECT_EQ(labelsOf(mapped[0]), r.mapped) << r.name;
    const auto near = [&](const std::vector<float>& got, const std::vector<float>& want,
                          const char* side) {
      // Guards the indexing in the loop. A failed ASSERT leaves just this lambda, so the mapped
      // list is still compared when the raw one has the wrong size.
      ASSERT_EQ(got.size(), want.size()) << r.name << " " << side;
      for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-5f) << r.name << " " << side << " entry " << i;
    };
    near(scoresOf(raw[0]), r.rawScores, "raw");
    near(scoresOf(mapped[0]), r.mappedScores, "mapped");
  }
}

}  // namespace
