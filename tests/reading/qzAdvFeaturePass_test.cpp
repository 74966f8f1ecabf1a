// The advanced-feature pass over scripted networks: which labels and scores the thresholds let
// through, and the German region codes made from the classifier's labels. Its crop rectangles
// are the recognizers' (recognizerCropRect, tested with the recognizer passes).
#include "reading/qzAdvFeaturePass.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "qzClassifierTestUtil.h"
#include "qzReadingTestUtil.h"
#include "reading/qzPlateOutput.h"

namespace {

using qzclass::kFakeBackend;
using qzclass::makeProfile;
using qzclass::PairScript;
using qzclass::row;

QzLPCandidate candidateAt(int32_t x, int32_t y, int32_t w, int32_t h, int32_t cls = 0) {
  QzLPCandidate c = qzread::candidate(x, y, w, h, cls);
  c.regionScore = -7;  // sentinels: a rejected candidate keeps them
  c.countryScore = -7;
  return c;
}

// One candidate through a region classifier (kind 2: threshold 0.2 at level 0) of the country.
TEST(AdvFeaturePass, ThresholdsScoresAndLabels) {
  struct Row {
    const char* name;
    int32_t country;
    std::vector<float> output;  // the classifier's row: E = 1
    std::string raw;
    std::string mapped;
    int32_t regionScore;
    int32_t countryScore;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> german = {0, 0.5f, 1, 3, 2};  // best class 3: "2"
  std::vector<float> europe(18, 0.0f);
  europe[7] = 1;  // FRA
  const Row rows[] = {
      {"equal to the threshold: accepted", 14, row(0.2f, german), "2", "NA", 0, 0},
      {"plate score 0 becomes 0.001: rejected", 14, row(0.0f, german), "NA", "NA", -7, -7},
      {"just below the threshold", 14, row(0.19999f, german), "NA", "NA", -7, -7},
      {"2.5 rounds to 2", 14, row(2.5f, german), "2", "NA", 2, 2},
      {"3.5 rounds to 4", 14, row(3.5f, german), "2", "NA", 4, 4},
      {"0.5 rounds to 0", 14, row(0.5f, german), "2", "NA", 0, 0},
      {"+inf plate score: rejected", 14, row(inf, german), "NA", "NA", -7, -7},
      {"NaN plate score: rejected", 14, row(nan, german), "NA", "NA", -7, -7},
      {"no label table: NA, scores still set", 32, row(7.0f, {1}), "NA", "NA", 7, 7},
      {"a whole country", 3, row(1.0f, europe), "FRA_NA", "FRA", 1, 1},
  };
  for (const Row& r : rows) {
    PairScript pair(r.output.size());
    pair.classifier = [&r](size_t) { return r.output; };
    qz::ScopedBackend backend(kFakeBackend, pair.script);
    QzPlateReader reader;
    reader.regionClassifier = std::make_unique<QzAdvFeatureClassifier>();
    ASSERT_EQ(reader.regionClassifier->init("/d", "", makeProfile(r.country, 2), 2, 0, 1), 0)
        << r.name;
    const cv::Mat image(120, 200, CV_8UC1, cv::Scalar(90));
    QzLPCandidateVec candidates = {candidateAt(20, 30, 100, 30)};
    std::vector<std::string> raw, mapped;
    QzRankedLists mappedLists(1), rawLists(1);
    classifyAdvFeature(reader, image, candidates, 1, raw, mapped, mappedLists, rawLists);
    EXPECT_EQ(raw, std::vector<std::string>{r.raw}) << r.name;
    EXPECT_EQ(mapped, std::vector<std::string>{r.mapped}) << r.name;
    EXPECT_EQ(candidates[0].regionScore, r.regionScore) << r.name;
    EXPECT_EQ(candidates[0].countryScore, r.countryScore) << r.name;
    EXPECT_FALSE(rawLists[0].empty()) << r.name << ": the lists are filled whatever the threshold";
  }
}

// A German region classifier over a frame of several candidates.
class AdvFeaturePassFrame : public testing::Test {
 protected:
  AdvFeaturePassFrame() : pair_(6), backend_(kFakeBackend, pair_.script) {}
  void SetUp() override {
    // Script crop k: best class k % 4 + 1, so labels "0", "1", "2", "3", "0", ...
    pair_.classifier = [](size_t k) {
      std::vector<float> scores(5, 0.0f);
      scores[k % 4 + 1] = 1.0f;
      return row(5.0f, scores);
    };
    reader_.regionClassifier = std::make_unique<QzAdvFeatureClassifier>();
    ASSERT_EQ(reader_.regionClassifier->init("/d", "", makeProfile(14, 2), 2, 0, 1), 0);
  }
  size_t runs() const {
    size_t n = 0;
    for (const std::string& line : pair_.script->log) n += line.rfind("run ", 0) == 0;
    return n;
  }
  void pass(QzLPCandidateVec& candidates, int32_t index = 1) {
    raw_.clear();
    mapped_.clear();
    mappedLists_.assign(candidates.size(), {});
    rawLists_.assign(candidates.size(), {});
    classifyAdvFeature(reader_, image_, candidates, index, raw_, mapped_, mappedLists_, rawLists_);
  }

  PairScript pair_;
  qz::ScopedBackend backend_;
  QzPlateReader reader_;
  cv::Mat image_ = cv::Mat(240, 320, CV_8UC1, cv::Scalar(100));
  std::vector<std::string> raw_, mapped_;
  QzRankedLists mappedLists_, rawLists_;
};

TEST_F(AdvFeaturePassFrame, LabelsFollowTheCandidatesWhateverTheirClassOrCrop) {
  // Class 0: candidates 1 and 3 (script crops 0 and 1); class 1: candidate 0 (script crop 2);
  // class 2 and a candidate outside the image are not classified.
  QzLPCandidateVec candidates = {candidateAt(10, 10, 60, 20, 1), candidateAt(100, 10, 60, 20, 0),
                                 candidateAt(10, 100, 60, 20, 2), candidateAt(100, 100, 60, 20, 0),
                                 candidateAt(400, 10, 60, 20, 0)};
  pass(candidates);
  EXPECT_EQ(raw_, (std::vector<std::string>{"2", "0", "NA", "1", "NA"}));
  EXPECT_EQ(mapped_, (std::vector<std::string>{"NA", "NA", "NA", "NA", "NA"}));
  EXPECT_EQ(candidates[1].regionScore, 5);
  EXPECT_EQ(candidates[2].regionScore, -7);
  EXPECT_EQ(candidates[4].regionScore, -7);
  EXPECT_EQ(runs(), 4u);
}

TEST_F(AdvFeaturePassFrame, NoCandidatesOrNoClassifierAppendNothing) {
  QzLPCandidateVec none;
  pass(none);
  EXPECT_TRUE(raw_.empty());
  EXPECT_TRUE(mapped_.empty());
  QzLPCandidateVec one = {candidateAt(10, 10, 60, 20)};
  pass(one, 0);  // no country classifier
  pass(one, 7);
  EXPECT_TRUE(raw_.empty());
  EXPECT_EQ(runs(), 0u);
}

TEST_F(AdvFeaturePassFrame, NetworkErrorsEndThePass) {
  pair_.rectifier = [](size_t) { return std::vector<float>(7, 0.0f); };
  QzLPCandidateVec one = {candidateAt(10, 10, 60, 20)};
  EXPECT_THROW(pass(one), std::runtime_error);
}

// The German classifier's digit labels give the district code of the plate text.
TEST(AdvFeaturePass, GermanRegionCodesFromTheClassifierLabels) {
  struct Row {
    const char* text;
    std::string label;
    const char* code;
  };
  const auto german = [](int32_t classIndex) {
    return QzAdvFeatureClassifier::labelName(classIndex, 14);
  };
  const Row rows[] = {
      {"BAB1234", german(3), "DE_BA"},     // label "2"
      {"BAB1234", german(1), "DE_Other"},  // label "0"
      {"BAB1234", "9", "NA"},              // longer than the text
      {"\xC3\x84"
       "B1234",
       german(3),
       "DE_\xC3\x84"
       "B"},                                  // code points, not bytes
      {"\xC3\x84\xC3\x96", german(4), "NA"},  // "3" of two code points (four bytes)
      {"BAB1234", german(0), "NA"},           // the no-answer class stays
  };
  for (const Row& r : rows) {
    std::string label = r.label;
    germanRegionCode(r.text, label);
    EXPECT_EQ(label, r.code) << r.text << " with " << r.label;
  }
}

}  // namespace
