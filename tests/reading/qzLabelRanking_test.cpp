// Ranking class scores and rescaling them against the plate score (ties, NaN scores, short score
// vectors), and the label mappings to country codes, emirate regions and "NA".
#include "reading/qzLabelRanking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Stands in for a real label mapping. The text holds both arguments, so a test sees which class an
// entry came from and that the country was handed through.
std::string labelOf(int32_t classIndex, int32_t country) {
  return "L" + std::to_string(classIndex) + "/" + std::to_string(country);
}

// The 7 must match the country that the tests pass to topLabels.
std::string label(int32_t classIndex) { return labelOf(classIndex, 7); }

struct Ranked {
  const char* label;
  float score;
};

// Scores compare as equal when both are NaN or both the same infinity.
bool sameScore(float a, float b) {
  // The equality test covers matching infinities, whose difference is NaN and would fail the last
  // test. The tolerance is 1e-6 up to a magnitude of 1 and relative above it, so 4e-6 at 4.
  return a == b || (std::isnan(a) && std::isnan(b)) ||
         std::fabs(a - b) <= 1e-6f * std::max(1.0f, std::fabs(b));
}

TEST(TopLabels, RanksAndRescalesAgainstThePlateScore) {
  struct Row {
    const char* name;
    std::vector<float> scores;  // plate score at 0
    size_t offset;
    size_t classes;
    std::vector<std::pair<int32_t, float>> ranked;  // class, rescored score
    std::vector<int32_t> fullOrder;                 // classes in ranked order
  };
  // A rescored value is plate - |plate| * (top - score) / range, with the range taken over all
  // finite class scores. In the first row, score 3 gives 0.9 - 0.9 * 1 / 4 = 0.675. With plate
  // score -0.5, score 2 of 3, 1, 2 gives -0.5 - 0.5 * 1 / 2 = -0.75; the absolute value keeps
  // lower classes below the top one. At most five entries are listed.
  const Row rows[] = {
      {"4 3 2 0 with plate score 0.9",
       {0.9f, 4, 3, 2, 0},
       1,
       4,
       {{0, 0.9f}, {1, 0.675f}, {2, 0.45f}, {3, 0.0f}},
       {0, 1, 2, 3}},
      {"six classes: the range comes from the unlisted sixth",
       {1, 5, 4, 3, 2, 1, -5},
       1,
       6,
       {{0, 1}, {1, 0.9f}, {2, 0.8f}, {3, 0.7f}, {4, 0.6f}},
       {0, 1, 2, 3, 4, 5}},
      {"one class, plate score 0 counts as 0.001", {0, 7}, 1, 1, {{0, 0.001f}}, {0}},
      {"negative plate score: the others fall below it",
       {-0.5f, 3, 1, 2},
       1,
       3,
       {{0, -0.5f}, {2, -0.75f}, {1, -1.0f}},
       {0, 2, 1}},
      {"all scores equal: range 0.0001, every entry the plate score",
       {0.8f, 2, 2, 2},
       1,
       3,
       {{0, 0.8f}, {1, 0.8f}, {2, 0.8f}},
       {0, 1, 2}},
      {"class scores behind a prefix", {0.6f, 99, 99, 1, 3}, 3, 2, {{1, 0.6f}, {0, 0.0f}}, {1, 0}},
      {"twelve classes with ties keep class order",
       {1, 1, 5, 3, 5, 0, 2, 5, 1, 4, 0, 3, 2},
       1,
       12,
       {{1, 1}, {3, 1}, {6, 1}, {8, 0.8f}, {2, 0.6f}},
       {1, 3, 6, 8, 2, 10, 5, 11, 0, 7, 4, 9}},
      {"NaN scores rank last and count as the lowest number",
       {0.9f, kNaN, 2, kNaN, 4, 0},
       1,
       5,
       {{3, 0.9f}, {1, 0.45f}, {4, 0}, {0, 0}, {2, 0}},
       {3, 1, 4, 0, 2}},
      {"only NaN scores: every entry the plate score",
       {0.5f, kNaN, kNaN},
       1,
       2,
       {{0, 0.5f}, {1, 0.5f}},
       {0, 1}},
      {"NaN plate score", {kNaN, 1, 2}, 1, 2, {{1, kNaN}, {0, kNaN}}, {1, 0}},
      {"infinite plate score: a failed read, every entry NaN",
       {kInf, 1, 2},
       1,
       2,
       {{1, kNaN}, {0, kNaN}},
       {1, 0}},
      {"infinite class scores rank last like NaN",
       {0.9f, kInf, 2, -kInf, 4, 0},
       1,
       5,
       {{3, 0.9f}, {1, 0.45f}, {4, 0}, {0, 0}, {2, 0}},
       {3, 1, 4, 0, 2}},
      {"no class", {0.7f}, 1, 0, {}, {}},
  };
  for (const Row& row : rows) {
    std::vector<QzLabelScore> ranked;
    float plateScore = -123.0f;
    QzLabelRanking full;
    topLabels(row.scores.data(), row.scores.size(), row.offset, row.classes, 7, labelOf, ranked,
              plateScore, &full);
    // The plate score comes back as it was read, so the 0.001 that replaces 0 affects only the
    // ranked entries.
    EXPECT_TRUE(sameScore(plateScore, row.scores[0])) << row.name;
    ASSERT_EQ(ranked.size(), row.ranked.size()) << row.name;
    for (size_t i = 0; i < ranked.size(); ++i) {
      EXPECT_EQ(ranked[i].label, label(row.ranked[i].first)) << row.name << " entry " << i;
      EXPECT_TRUE(sameScore(ranked[i].score, row.ranked[i].second))
          << row.name << " entry " << i << ": " << ranked[i].score << ", not "
          << row.ranked[i].second;
    }
    ASSERT_EQ(full.size(), row.fullOrder.size()) << row.name;
    for (size_t i = 0; i < full.size(); ++i) {
      // The full ranking covers all classes, not just five, and keeps their raw scores. A class
      // index counts from the offset, so class 1 at offset 3 is value 4.
      const int32_t c = row.fullOrder[i];
      EXPECT_EQ(full[i].first, label(c)) << row.name << " rank " << i;
      EXPECT_TRUE(sameScore(full[i].second, row.scores[row.offset + c]))
          << row.name << " rank " << i;
    }
  }
}

// Larger rankings: equal scores keep class order whatever the class count, checked against an
// order built by a different rule (sort by score, then by class index).
TEST(TopLabels, TiesKeepClassOrderInLongRankings) {
  // A sort that is not stable can still keep ties in order on short inputs, so lengths well above
  // a dozen are included.
  for (const size_t classes : {12u, 33u, 40u, 202u}) {
    std::vector<float> scores = {0.7f};
    // The scores cycle through 0, 2, 4, 1, 3, so ties are spread over the whole vector. With 12
    // classes the order starts 2, 7 (score 4), then 4, 9 (score 3).
    for (size_t i = 0; i < classes; ++i) scores.push_back(static_cast<float>((i * 7) % 5));
    std::vector<size_t> expected(classes);
    std::iota(expected.begin(), expected.end(), 0);
    // Breaking ties by index leaves no two classes equal, so std::sort has just one possible
    // result although it is not stable.
    std::sort(expected.begin(), expected.end(), [&](size_t a, size_t b) {
      return scores[1 + a] != scores[1 + b] ? scores[1 + a] > scores[1 + b] : a < b;
    });
    std::vector<QzLabelScore> ranked;
    float plateScore = 0;
    QzLabelRanking full;
    topLabels(scores.data(), scores.size(), 1, classes, 7, labelOf, ranked, plateScore, &full);
    ASSERT_EQ(full.size(), classes);
    for (size_t i = 0; i < classes; ++i)
      EXPECT_EQ(full[i].first, label(static_cast<int32_t>(expected[i])))
          << classes << " classes, rank " << i;
    ASSERT_EQ(ranked.size(), 5u) << classes;
  }
}

TEST(TopLabels, ShortScoreVectorsAreRefused) {
  struct Row {
    const char* name;
    size_t count;
    size_t offset;
    size_t classes;
  };
  // Value 0 must exist and offset + classes must not exceed the count. In the last row 2 +
  // (SIZE_MAX - 1) wraps to 0, which would pass a check that simply adds the two.
  const Row rows[] = {
      {"no values", 0, 1, 0},
      {"one class too many", 6, 1, 6},
      {"offset beyond the values", 4, 5, 0},
      {"class count that wraps around", 6, 2, SIZE_MAX - 1},
  };
  // topLabels is told row.count, not the real length, so a row can claim fewer values than the
  // vector holds.
  const std::vector<float> scores = {0.5f, 1, 2, 3, 4, 5};
  for (const Row& row : rows) {
    // All three outputs start with contents, which shows that the refusal comes before anything is
    // cleared or written.
    std::vector<QzLabelScore> ranked = {QzLabelScore{0.25f, "kept"}};
    float plateScore = -9;
    QzLabelRanking full = {{"kept", 1.0f}};
    try {
      topLabels(scores.data(), row.count, row.offset, row.classes, 7, labelOf, ranked, plateScore,
                &full);
      ADD_FAILURE() << row.name << ": no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "CNN output is invalid.") << row.name;
    }
    EXPECT_EQ(ranked.size(), 1u) << row.name;
    EXPECT_EQ(plateScore, -9) << row.name;
    EXPECT_EQ(full.size(), 1u) << row.name;
  }
}

TEST(RescoreTopLabels, AppendsAtMostTheRankingsEntries) {
  const QzLabelRanking ranking = {{"a", 4}, {"b", 3}, {"c", 0}};
  struct Row {
    const char* name;
    QzLabelRanking ranking;
    size_t count;
    std::vector<Ranked> appended;
  };
  // With plate score 0.5 and range 4 - 0, "b" gets 0.5 * 3 / 4 = 0.375. It keeps that value at
  // count 2; a range over just the two listed entries would have put it at 0.
  const Row rows[] = {
      {"count above the ranking", ranking, 9, {{"a", 0.5f}, {"b", 0.375f}, {"c", 0}}},
      {"count 2: the range still spans the whole ranking",
       ranking,
       2,
       {{"a", 0.5f}, {"b", 0.375f}}},
      {"count 0", ranking, 0, {}},
      {"empty ranking", {}, 5, {}},
  };
  for (const Row& row : rows) {
    // The existing entry must survive at the front, since the function appends and leaves clearing
    // to its caller.
    std::vector<QzLabelScore> ranked = {QzLabelScore{9, "before"}};
    rescoreTopLabels(row.ranking, row.count, 0.5f, ranked);
    ASSERT_EQ(ranked.size(), 1 + row.appended.size()) << row.name;
    EXPECT_EQ(ranked[0].label, "before") << row.name;
    for (size_t i = 0; i < row.appended.size(); ++i) {
      EXPECT_EQ(ranked[1 + i].label, row.appended[i].label) << row.name << " entry " << i;
      EXPECT_FLOAT_EQ(ranked[1 + i].score, row.appended[i].score) << row.name << " entry " << i;
    }
  }
}

TEST(MapCountryLabel, FirstKeyInTableOrderGivesTheRegistryCode) {
  struct Row {
    const char* label;
    const char* code;
  };
  // A key may match anywhere in the label, and the earliest key in the table wins. "US_AE_X" gives
  // ARE although US stands first in the text. Matching is case-sensitive, so "us_ca" finds no key.
  const Row rows[] = {
      // One label per key, with the code the registry holds for the key's country.
      {"AE_DU", "ARE"},
      {"AUT", "AUT"},
      {"BEL", "BEL"},
      {"BLR_NA", "BLR"},
      {"CA_ON", "CAN"},
      {"CHE", "CHE"},
      {"CHN", "CHN"},
      {"CZE", "CZE"},
      {"DEU_NA", "DEU"},
      {"EGY_NA", "EGY"},
      {"ESP", "ESP"},
      {"FIN", "FIN"},
      {"FRA", "FRA"},
      {"GBR", "GBR"},
      {"HKG", "HKG"},
      {"ITA", "ITA"},
      {"KAZ_NA", "KAZ"},
      {"LUX", "LUX"},
      {"MAC", "MAC"},
      {"MCO", "MCO"},
      {"MX_AGU", "MEX"},
      {"NLD", "NLD"},
      {"POL", "POL"},
      {"PRT", "PRT"},
      {"QAT_NA", "QAT"},
      {"RUS_NA", "RUS"},
      {"SAU_NA", "SAU"},
      {"SVN", "SVN"},
      {"SWE", "SWE"},
      {"THA_NA", "THA"},
      {"UKR_NA", "UKR"},
      {"US_CA", "USA"},
      // The sub-country keys.
      {"BHR_NA", "BHR"},
      {"IRQ_PRIVATE_1", "IRQ"},
      {"JOR_NA", "JOR"},
      {"KWT_PRIVATE_0", "KWT"},
      {"LBN_NA", "LBN"},
      {"MYS_NA", "MYS"},
      {"OMN_NA", "OMN"},
      {"SGP", "SGP"},
      {"SYR_NA", "SYR"},
      {"YEM_NA", "YEM"},
      // Order, not position or length, decides; no key gives "NA".
      {"US_AE_X", "ARE"},
      {"RUS_MOW", "RUS"},
      {"X_THA_KWT_", "THA"},
      {"NOT_PLATE", "NA"},
      {"NA", "NA"},
      {"2", "NA"},
      {"", "NA"},
      {"us_ca", "NA"},
  };
  for (const Row& row : rows) EXPECT_EQ(mapCountryLabel(row.label), row.code) << row.label;
}

TEST(FormatRegionLabel, EmirateOfGulfLabels) {
  struct Row {
    const char* label;
    int32_t country;
    const char* region;
  };
  // For countries 14 and 0 the answer is "NA" whatever the label. For the others, a known
  // two-letter code must be followed directly by an underscore: "DU_PRV_0" gives AE_DU, while "DU"
  // and "DUBAI_X" give AE_NA. A label containing "NA", even inside a word as in "DUNA_X", comes
  // back unchanged.
  const Row rows[] = {
      {"DU_PRV_0", 20, "AE_DU"},   {"AZ_COM_1", 20, "AE_AZ"}, {"SH_PRV_2", 28, "AE_SH"},
      {"RK_Other_0", 52, "AE_RK"}, {"UQ_TAX_0", 35, "AE_UQ"}, {"FU_MOTO_1", 32, "AE_FU"},
      {"AJ_PRV_4", 20, "AE_AJ"},   {"SH_PRV_2", 14, "NA"},    {"DU_PRV_0", 0, "NA"},
      {"QAT_NA", 32, "QAT_NA"},    {"NA", 20, "NA"},          {"DUNA_X", 20, "DUNA_X"},
      {"NOT_PLATE", 35, "AE_NA"},  {"QAT", 32, "AE_NA"},      {"DU", 20, "AE_NA"},
      {"ARMY_0", 20, "AE_NA"},     {"DUBAI_X", 20, "AE_NA"},  {"du_PRV_0", 20, "AE_NA"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(formatRegionLabel(row.label, row.country), row.region)
        << row.label << " country " << row.country;
}

TEST(ClearNaLabel, LabelsCarryingNoAnswerBecomeNA) {
  struct Row {
    const char* label;
    const char* cleared;
  };
  // The text that counts is "_NA" at any position, so "X_NAB" is cleared while "NATO" stays. An
  // empty label stays empty and does not turn into "NA".
  const Row rows[] = {
      {"QAT_NA", "NA"},
      {"US_NA", "NA"},
      {"X_NAB", "NA"},
      {"NA", "NA"},
      {"KWT_PRIVATE_0", "KWT_PRIVATE_0"},
      {"NATO", "NATO"},
      {"", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(clearNaLabel(row.label), row.cleared) << row.label;
}

}  // namespace
