// The plate-type and multi-feature recognizers over the fake backend: set-up per country,
// sub-mode and backend kind, the batch loop, class names and the three Gulf lists.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "labels/qzLabelTables.h"
#include "qzRecognizerTestUtil.h"
#include "reading/qzMultiFeatureRecognizer.h"
#include "reading/qzPlateTypeRecognizer.h"

namespace {

using qzrec::PairBackend;
using qzrec::recognizerProfile;
using Lists = std::vector<std::vector<QzLabelScore>>;

// The class index of a Gulf label.
int32_t gulfClass(const char* label) {
  // The bound 202 is the class count the multi rows below expect for the Gulf countries, so the
  // search runs over class indices 0 to 201. The match is on the whole label: "QAT" does not stop
  // at a longer label that starts with it.
  for (int32_t i = 0; i < 202; ++i) {
    if (std::strcmp(kGulfPlateClassLabels[i], label) == 0) return i;
  }
  // ADD_FAILURE does not leave the function, so the test is marked failed and the caller goes on
  // with class 0.
  ADD_FAILURE() << "no Gulf class " << label;
  return 0;
}

// Drops the scores but keeps order and length, so comparing the result checks ranking, count and
// repeated labels at once.
std::vector<std::string> labelsOf(const std::vector<QzLabelScore>& list) {
  std::vector<std::string> labels;
  for (const QzLabelScore& entry : list) labels.push_back(entry.label);
  return labels;
}

TEST(RecognizerInit, TablesPerCountrySubModeAndBackendKind) {
  struct Row {
    const char* name;
    bool multi;
    int32_t country;
    int32_t subMode;
    int32_t kind;
    int32_t b;  // text classes: the row is 1 + 10 b + X values
    int32_t x;
    int32_t channels;
    bool colour;
    const char* file0;
  };
  // The first row, worked: 1 plate score + 10 x 36 text scores + 168 classes = 529 values. With
  // `extra` 1 the row has 530, which leaves 361 text values, and 361 is not a multiple of 36.
  const Row rows[] = {
      {"type UAE kind 6", false, 20, 0, 6, 36, 168, 1, false, "/d/net20_6_0.qzt"},
      {"type Qatar kind 0", false, 32, 0, 0, 27, 52, 3, false, "/d/net32_0_0.qzt"},
      {"type Saudi kind 6", false, 35, 0, 6, 55, 34, 3, true, "/d/net35_6_0.qzt"},
      {"type Iraq kind 0", false, 51, 0, 0, 64, 41, 3, true, "/d/net51_0_0.qzt"},
      {"type Kuwait kind 6", false, 52, 0, 6, 21, 48, 1, false, "/d/net52_6_0.qzt"},
      {"type Germany kind 0", false, 14, 0, 0, 40, 1, 3, false, "/d/net14_0_0.qzt"},
      {"type Switzerland (no alphabet) kind 6", false, 49, 0, 6, 37, 1, 1, false,
       "/d/net49_6_0.qzt"},
      {"multi UAE kind 6", true, 20, 0, 6, 71, 202, 1, false, "/d/net20_6_0.qztc"},
      {"multi Qatar mode 3 kind 0", true, 32, 3, 0, 71, 202, 3, false, "/d/net32_0_0.qztc"},
      {"multi Qatar sub-mode 0", true, 32, 0, 6, 24, 202, 1, false, "/d/net32_6_0.qztc"},
      {"multi Saudi mode 7", true, 35, 7, 6, 71, 202, 1, false, "/d/net35_6_0.qztc"},
      {"multi Saudi sub-mode 0", true, 35, 0, 0, 55, 202, 3, false, "/d/net35_0_0.qztc"},
      {"multi Kuwait mode 1", true, 52, 1, 6, 71, 202, 1, false, "/d/net52_6_0.qztc"},
      {"multi Middle East sub-mode 0", true, 28, 0, 6, 71, 202, 1, false, "/d/net28_6_0.qztc"},
      {"multi Middle East sub-mode 3", true, 28, 3, 6, 71, 202, 1, false, "/d/net28_6_0.qztc"},
      {"multi Middle East sub-mode 7", true, 28, 7, 0, 71, 202, 3, false, "/d/net28_0_0.qztc"},
      {"multi Germany", true, 14, 0, 6, 40, 1, 1, false, "/d/net14_6_0.qztc"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    for (const int32_t extra : {0, 1}) {  // a row one value too long fits no text length
      const int64_t m = 1 + 10 * r.b + r.x + extra;
      // Scripts and backend are made anew in each pass, because PairBackend hands out networks by
      // turns: a fresh one starts with the rectifier, and the logs hold the entries of this pass
      // alone. `backend` is declared before the recognizers, so they are destroyed before its
      // destructor resets the manager.
      auto rectifier = qzrec::rectifierScript();
      auto recognizer = qzrec::recognizerScript(m, nullptr);
      PairBackend backend(r.kind, rectifier, recognizer);
      const QzCountryProfile profile = recognizerProfile(r.country, r.subMode, r.kind);
      QzPlateTypeRecognizer type;
      QzMultiFeatureRecognizer multi;
      // Casting one arm to the base lets the other convert to it as well, so the conditional
      // yields a reference to the real object and not a copy. Both recognizers exist in each pass,
      // but one is set up.
      QzRecognizerBase& base = r.multi ? static_cast<QzRecognizerBase&>(multi) : type;
      const int32_t status =
          r.multi ? multi.init("/d", "/x", profile, 1, 1, 1) : type.init("/d", "/x", profile, 1);
      if (extra == 1) {
        // A length that fits no text part is refused after the networks have loaded, so the
        // recognizer must also drop the backend it already had. The flags went in as 1, hence a 0
        // shows that the refused set-up did not keep them.
        EXPECT_EQ(status, -11);
        EXPECT_EQ(base.initialised, 0);
        EXPECT_FALSE(base.recognizerBackend);
        EXPECT_EQ(r.multi ? multi.typeFlag : type.typeFlag, 0);
        continue;
      }
      // Fatal on purpose: the checks below read fields that have a meaning only after a successful
      // set-up. A failure here ends the whole test, including the rows still to come.
      ASSERT_EQ(status, 0);
      EXPECT_EQ(base.initialised, 1);
      // The prefix is what precedes the class scores: the plate score and ten text positions of b
      // values, 361 for the first row.
      EXPECT_EQ(base.scorePrefixLength, 1 + 10 * r.b);
      EXPECT_EQ(base.classCount, r.x);
      EXPECT_EQ(base.channels, r.channels);
      EXPECT_EQ(base.colourInput, r.colour);
      // The load being the last log entry also shows that set-up runs no network. The second
      // argument of init, "/x", appears at the end of the entry.
      EXPECT_EQ(rectifier->log.back(), std::string("load ") + r.file0 + "||/x");
      std::string file1 = r.file0;
      // Six characters are replaced, so the trailing "c" of the multi files survives:
      // "/d/net20_6_0.qztc" becomes "/d/net20_6_1.qztc". In "/d/net32_0_0.qzt" the first "_0" is
      // passed over because no dot follows it.
      file1.replace(file1.find("_0.qzt"), 6, "_1.qzt");
      EXPECT_EQ(recognizer->log.back(), "load " + file1 + "||/x");
    }
  }
}

TEST(RecognizerInit, QatarRowLengthsOfTheSpecialTextPart) {
  // With b = 27 and X = 52, 323 is 1 + 10 x 27 + 52 and gives prefix 271. 53 is 1 + 0 + 52, a row
  // without text, and is accepted with prefix 1. 52 cannot hold the plate score beside the
  // classes, and 324 leaves 271 text values, no multiple of 27.
  const std::pair<int64_t, int32_t> rows[] = {{323, 271}, {324, -11}, {52, -11}, {53, 1}};
  for (const auto& [m, expected] : rows) {
    auto recognizer = qzrec::recognizerScript(m, nullptr);
    PairBackend backend(6, qzrec::rectifierScript(), recognizer);
    QzPlateTypeRecognizer type;
    const int32_t status = type.init("/d", "", recognizerProfile(32, 0, 6), 1);
    // `expected` has two uses: a negative value is the status of init, a positive one the prefix
    // length after a status of 0.
    if (expected < 0) {
      EXPECT_EQ(status, expected) << m;
    } else {
      EXPECT_EQ(status, 0) << m;
      EXPECT_EQ(type.scorePrefixLength, expected) << m;
    }
  }
}

TEST(RecognizerInit, RowLengthBeyondInt32IsRefused) {
  // 3 x 1431655765 = 4294967295 per plate: as an int64 product it is seen as too long.
  auto recognizer = qzrec::recognizerScript(1, nullptr);
  // recognizerScript builds two dimensions, so the layout is replaced before the backend is used.
  // The row length is the product of the dimensions after the first; cut to a signed 32-bit value
  // it would read -1.
  recognizer->outputLayouts = {
      qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW, {1, 3, 1431655765})};
  PairBackend backend(6, qzrec::rectifierScript(), recognizer);
  QzPlateTypeRecognizer type;
  EXPECT_EQ(type.init("/d", "", recognizerProfile(20, 0, 6), 1), -11);
}

TEST(RecognizerInit, FailuresLeaveTheRecognizerReleased) {
  struct Row {
    const char* name;
    bool multi;
    int32_t country;
    int32_t kind;
    bool failRectifier;  // else the recognizer fails to load
    int32_t expected;
  };
  // In these rows the digits after -50 are the country, the backend kind in two digits, and the
  // step: 17 and 18 for the rectifier and recognizer of the plate-type class, 19 and 20 for those
  // of the multi-feature class. UAE, kind 6, rectifier thus gives 50 20 06 19.
  const Row rows[] = {
      {"Saudi rectifier", false, 35, 0, true, -50350017},
      {"Saudi recognizer", false, 35, 0, false, -50350018},
      {"UAE multi rectifier kind 6", true, 20, 6, true, -50200619},
      {"UAE multi recognizer kind 6", true, 20, 6, false, -50200620},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto rectifier = qzrec::rectifierScript();
    // 913 values suit the UAE multi rows but not the Saudi plate-type row, which needs 1 + 550 +
    // 34 = 585. The Saudi rows still expect a load code and not -11, so a failed load is reported
    // before the length is judged.
    auto recognizer = qzrec::recognizerScript(1 + 10 * 71 + 202, nullptr);
    (r.failRectifier ? rectifier : recognizer)->failLoad = "no such model";
    PairBackend backend(r.kind, rectifier, recognizer);
    QzPlateTypeRecognizer type;
    QzMultiFeatureRecognizer multi;
    const QzCountryProfile profile = recognizerProfile(r.country, 0, r.kind);
    const int32_t status =
        r.multi ? multi.init("/d", "", profile, 1, 1, 1) : type.init("/d", "", profile, 1);
    EXPECT_EQ(status, r.expected);
    const QzRecognizerBase& base = r.multi ? static_cast<QzRecognizerBase&>(multi) : type;
    EXPECT_FALSE(base.rectifierBackend);
    EXPECT_FALSE(base.recognizerBackend);
    EXPECT_TRUE(base.inputTensors.empty());
    EXPECT_EQ(base.initialised, 0);
    // Both recognizers are still in scope here, so the networks must have been released by init
    // itself and not by a destructor.
    EXPECT_EQ(rectifier->liveNetworks + recognizer->liveNetworks, 0);
    // The profile is copied also after a network failure.
    EXPECT_EQ(base.profile.rules.country, r.country);
  }
}

TEST(RecognizerInit, NoRuleGroupAndKindZero) {
  QzPlateTypeRecognizer type;
  // A profile without a rule group is turned down before it is stored, unlike the network failures
  // above, which leave the new profile in place.
  QzCountryProfile noGroup = recognizerProfile(35, 0, 6);
  noGroup.rules.ruleGroups.clear();
  EXPECT_EQ(type.init("/d", "", noGroup, 1), -6);
  EXPECT_EQ(type.initialised, 0);
  EXPECT_EQ(type.profile.rules.country, 59);  // not copied

  // Kind 0: ready without networks (no backend 6 is registered: nothing is created).
  QzMultiFeatureRecognizer multi;
  // The last argument of recognizerProfile sets both classifier kinds to 0. The flags 1, 0, 1
  // differ so that a mix-up of country and region would show.
  EXPECT_EQ(multi.init("/d", "", recognizerProfile(20, 0, 6, 0), 1, 0, 1), 0);
  EXPECT_EQ(multi.initialised, 1);
  EXPECT_FALSE(multi.rectifierBackend);
  EXPECT_EQ(multi.countryFlag, 1);
  EXPECT_EQ(multi.regionFlag, 0);
  multi.release();
  EXPECT_EQ(multi.initialised, 0);
  EXPECT_EQ(multi.countryFlag + multi.regionFlag + multi.typeFlag, 0);
}

// A Kuwait plate-type recognizer (X = 48, b = 21, L = 2) ready over `rows`.
struct TypeFixture {
  // Passing no rows gives an empty script, for which the recognizer answers zeros. A test that
  // passes `rows` may keep its own pointer, since the script shares the object.
  explicit TypeFixture(
      std::shared_ptr<qzrec::RecognizerRows> rows = std::make_shared<qzrec::RecognizerRows>())
      : rows(rows),
        rectifier(qzrec::rectifierScript()),
        recognizer(qzrec::recognizerScript(kPrefix + 48, rows)),
        backend(6, rectifier, recognizer) {
    // Not fatal, so a failed set-up is reported and the test body still runs.
    EXPECT_EQ(type.init("/d", "", recognizerProfile(52, 0, 6), 1), 0);
  }
  // 1 plate score + 2 text positions x 21 = 43, which makes a row of 91 values with the 48
  // classes.
  static constexpr int32_t kPrefix = 1 + 2 * 21;
  std::shared_ptr<qzrec::RecognizerRows> rows;
  std::shared_ptr<qz::FakeNetScript> rectifier;
  std::shared_ptr<qz::FakeNetScript> recognizer;
  // Members are built in declaration order and destroyed in reverse: the backend must be
  // registered before `type` is set up, and `type` must go before the backend is reset. Keep it
  // between the scripts and `type`.
  PairBackend backend;
  QzPlateTypeRecognizer type;
};

// One-channel crops, as the Kuwait kind 6 set-up expects, in grey levels 40, 80, 120 and so on.
// Levels stay distinct up to six crops (240); a seventh would saturate at 255.
std::vector<cv::Mat> greyCrops(size_t n) {
  std::vector<cv::Mat> crops;
  for (size_t i = 0; i < n; ++i) crops.emplace_back(20, 60, CV_8UC1, cv::Scalar(40 * (i + 1)));
  return crops;
}

TEST(RecognizerRecognize, ClassZeroFirstAndOtherClassesUntouched) {
  auto rows = std::make_shared<qzrec::RecognizerRows>();
  const int32_t p = TypeFixture::kPrefix;
  // Batches follow the class and not the crop order: run 0 holds crop 1 (class 0), run 1 holds
  // crops 0 and 3 (class 1). Crop 2 has class 2 and joins no batch.
  rows->batches = {{qzrec::row(p, 48, 0.9f, {{5, 3.0f}})},  // class 0
                   {qzrec::row(p, 48, 0.8f, {{6, 3.0f}}), qzrec::row(p, 48, 0.0f, {{7, 1.0f}})}};
  TypeFixture f(rows);
  const std::vector<int32_t> classes = {1, 0, 2, 1};
  // The old entry tells the outcomes apart: a processed crop has its list replaced, an untouched
  // one still shows "OLD".
  Lists lists(4, {QzLabelScore{1.0f, "OLD"}});
  f.type.recognize(greyCrops(4), lists, classes);
  EXPECT_EQ(f.rectifier->log.back(), "run 1 2");
  const std::vector<std::string> runs(f.rectifier->log.end() - 2, f.rectifier->log.end());
  EXPECT_EQ(runs, (std::vector<std::string>{"run 1 1", "run 1 2"}));
  // One class was given a score, yet the list has five entries: classes scoring 0 fill the
  // remaining places.
  ASSERT_EQ(lists[1].size(), 5u);
  EXPECT_EQ(lists[1][0].label, QzPlateTypeRecognizer::labelName(5, 52));
  // The best class carries the plate score, 0.9, and not its own value of 3.0.
  EXPECT_FLOAT_EQ(lists[1][0].score, 0.9f);
  EXPECT_EQ(lists[0][0].label, QzPlateTypeRecognizer::labelName(6, 52));
  EXPECT_EQ(lists[3][0].label, QzPlateTypeRecognizer::labelName(7, 52));
  EXPECT_FLOAT_EQ(lists[3][0].score, 0.001f);  // a plate score of 0 counts as 0.001
  EXPECT_EQ(labelsOf(lists[2]), std::vector<std::string>{"OLD"});
}

TEST(RecognizerRecognize, RectifierOutputOfOtherThanSixPerCropThrows) {
  TypeFixture f;
  // Changed after the fixture has set up the recognizer, so the wrong length is first met in
  // recognize.
  f.rectifier->outputLayouts = {
      qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW, {1, 7})};
  f.rectifier->onRun = nullptr;  // zeros shaped 1 x 7 = 6n + 1 for one crop
  Lists lists(1);
  // A try block instead of EXPECT_THROW, because the message is compared too.
  try {
    f.type.recognize(greyCrops(1), lists, {0});
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "CNN output is invalid.");
  }
}

TEST(RecognizerRecognize, WrongOrChangedRecognizerOutputLengthLeavesTheListsSilently) {
  // The set-up accepted 91 values; 92 is one too many and 10 is shorter than the prefix. The
  // scripted network reads its layout at each run, so the change below takes effect without a new
  // set-up.
  for (const size_t length : {size_t{1 + 2 * 21 + 48 + 1}, size_t{10}}) {
    TypeFixture f;
    f.recognizer->outputLayouts = {
        qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW, {1, length})};
    Lists lists(2, {QzLabelScore{1.0f, "OLD"}});
    // Unlike a wrong rectifier output, a wrong recognizer output raises nothing; the caller sees
    // it just by its unchanged lists.
    EXPECT_NO_THROW(f.type.recognize(greyCrops(2), lists, {0, 1})) << length;
    EXPECT_EQ(labelsOf(lists[0]), std::vector<std::string>{"OLD"}) << length;
    EXPECT_EQ(labelsOf(lists[1]), std::vector<std::string>{"OLD"}) << length;
    // The class-0 batch ended the loop: the class-1 batch never ran.
    EXPECT_EQ(f.recognizer->log.back(), "run 1 1") << length;
  }
}

TEST(RecognizerLabels, PlateTypeNames) {
  struct Row {
    int32_t index;
    int32_t country;
    const char* expected;
  };
  // Index 0 is a real class for the UAE (20) but "NA" for the other countries here. Saudi Arabia
  // has 34 classes, so 34 is the first index past the end, and it gives "NA" just as -1 does.
  const Row rows[] = {{0, 32, "NA"}, {0, 35, "NA"},       {0, 51, "NA"},
                      {0, 52, "NA"}, {0, 20, "AZ_PRV_0"}, {1, 35, "1_PRIVATE"},
                      {0, 14, "NA"}, {34, 35, "NA"},      {-1, 35, "NA"}};
  for (const Row& r : rows) {
    EXPECT_EQ(QzPlateTypeRecognizer::labelName(r.index, r.country), r.expected)
        << r.index << " of " << r.country;
  }
}

TEST(RecognizerLabels, GulfNames) {
  EXPECT_EQ(QzMultiFeatureRecognizer::labelName(0, 20), "NA");
  // A class that names a country alone gets "_NA" appended in the combined name, while the
  // separate lists below split it into "QAT" and "NA".
  EXPECT_EQ(QzMultiFeatureRecognizer::labelName(gulfClass("QAT"), 35), "QAT_NA");
  EXPECT_EQ(QzMultiFeatureRecognizer::labelName(gulfClass("DU_PRV_0"), 28), "DU_PRV_0");
  // The same index has a name under country 28 but not under 51, so the name depends on the
  // country as well as on the index.
  EXPECT_EQ(QzMultiFeatureRecognizer::labelName(gulfClass("DU_PRV_0"), 51), "NA");
  EXPECT_EQ(QzMultiFeatureRecognizer::labelName(202, 20), "NA");
}

// decodeLabels of one UAE plate whose classes score `scores` (all others 0) under plate score 1.
struct Decoded {
  std::vector<QzLabelScore> country, region, type;
};
Decoded decodeUae(const std::map<int32_t, float>& scores, int32_t country = 20,
                  int32_t classes = 202) {
  // No init and no backend: decodeLabels works from the three fields set here. Prefix 3 means the
  // plate score and two zeros, so a UAE row has 205 values.
  QzMultiFeatureRecognizer multi;
  multi.country = country;
  multi.classCount = classes;
  multi.scorePrefixLength = 3;
  const std::vector<float> values = qzrec::row(3, classes, 1.0f, scores);
  Lists countries(1), regions(1), types(1);
  multi.decodeLabels(values.data(), countries, regions, types, 1, values.size());
  return {countries[0], regions[0], types[0]};
}

TEST(RecognizerLabels, GulfListsOfTheBestClass) {
  struct Row {
    const char* best;
    const char* country;
    const char* region;
    const char* type;
  };
  // A class splits into country, region and type. An emirate class fills all three, a bare country
  // leaves region and type "NA", and "NOT_PLATE" and "ARMY_0" count as UAE without a region.
  const Row rows[] = {{"DU_PRV_0", "ARE", "AE_DU", "DU_PRV_0"},
                      {"QAT", "QAT", "NA", "NA"},
                      {"NOT_PLATE", "ARE", "NA", "NOT_PLATE"},
                      {"!", "NA", "NA", "NA"},
                      {"KWT", "KWT", "NA", "NA"},
                      {"ARMY_0", "ARE", "NA", "ARMY_0"}};
  for (const Row& r : rows) {
    const Decoded d = decodeUae({{gulfClass(r.best), 9.0f}});
    ASSERT_FALSE(d.type.empty()) << r.best;
    EXPECT_EQ(d.country.at(0).label, r.country) << r.best;
    EXPECT_EQ(d.region.at(0).label, r.region) << r.best;
    EXPECT_EQ(d.type.at(0).label, r.type) << r.best;
    // The score is the plate score of 1, not the class score of 9.
    EXPECT_FLOAT_EQ(d.country[0].score, 1.0f) << r.best;
  }
}

TEST(RecognizerLabels, GulfListsHoldDistinctValuesAtMostFive) {
  // Two Dubai classes give one region entry, with the better score; the walk goes on through
  // the ranking until both lists hold five distinct values.
  const Decoded d = decodeUae({{gulfClass("DU_PRV_0"), 9.0f},
                               {gulfClass("DU_TAX_1"), 8.0f},
                               {gulfClass("QAT"), 7.0f},
                               {gulfClass("AZ_PRV_0"), 6.0f},
                               {gulfClass("SAU"), 5.0f},
                               {gulfClass("SH_PRV_0"), 4.0f},
                               {gulfClass("KWT"), 3.0f},
                               {gulfClass("RK_PRV_0"), 2.0f},
                               {gulfClass("OMN"), 1.0f}});
  // The type list takes the five best classes as they come, so QAT and SAU each add an "NA";
  // unlike the other two lists, it does not merge equal values.
  EXPECT_EQ(labelsOf(d.type),
            (std::vector<std::string>{"DU_PRV_0", "DU_TAX_1", "NA", "AZ_PRV_0", "NA"}));
  // DU_TAX_1 adds nothing, QAT brings "NA", and SAU and KWT repeat it, so the fifth region comes
  // from the eighth class, RK_PRV_0. The fifth country needs the ninth, OMN.
  EXPECT_EQ(labelsOf(d.region),
            (std::vector<std::string>{"AE_DU", "NA", "AE_AZ", "AE_SH", "AE_RK"}));
  EXPECT_EQ(labelsOf(d.country), (std::vector<std::string>{"ARE", "QAT", "SAU", "KWT", "OMN"}));
  EXPECT_FLOAT_EQ(d.region[0].score, 1.0f);
  EXPECT_GT(d.region[0].score, d.region[1].score);

  // A country without the Gulf table: one class, named "NA" in all three lists.
  const Decoded other = decodeUae({{0, 1.0f}}, 14, 1);
  // With a single class the lists have one entry and are not padded to five.
  EXPECT_EQ(labelsOf(other.type), std::vector<std::string>{"NA"});
  EXPECT_EQ(labelsOf(other.region), std::vector<std::string>{"NA"});
  EXPECT_EQ(labelsOf(other.country), std::vector<std::string>{"NA"});
}

}  // namespace
