// Statuses after the text road: rejected texts, overlaps, two-line joins and the Hong Kong and
// Macau names, as functions over a hand-built working state; and the conversions they share.
#include "reading/qzPlateStatus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qzReadingTestUtil.h"

namespace {

using qzread::candidate;
using qzread::rulesFor;
using qzread::stateOf;

// These helpers turn floats into integers for a reading. Converting a NaN or an out-of-range float
// with a plain cast is undefined in C++, so NaN becomes 0 and large values stop at the int32_t
// limits.
TEST(PlateStatus, Conversions) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Row {
    float x;
    int32_t want;
  };
  // featureConfidence divides by 0.7 and raises negatives to 0. For 3e9 the quotient is about
  // 4.3e9, beyond int32_t, so the result is the maximum.
  const Row confidences[] = {{0.7f, 1}, {7.0f, 10},        {-3.0f, 0},
                             {nan, 0},  {inf, 2147483647}, {3e9f, 2147483647}};
  for (const Row& r : confidences) EXPECT_EQ(featureConfidence(r.x), r.want) << r.x;

  // With true the value is rounded, halves to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  // With false the fraction is dropped towards zero.
  EXPECT_EQ(saturatingInt(2.5f, true), 2);
  EXPECT_EQ(saturatingInt(3.5f, true), 4);
  EXPECT_EQ(saturatingInt(-2.7f, false), -2);
  EXPECT_EQ(saturatingInt(nan, true), 0);
  EXPECT_EQ(saturatingInt(-inf, false), std::numeric_limits<int32_t>::min());

  const int32_t statuses[][2] = {{0, 0}, {1, 45}, {2, 46}, {3, 43}, {4, 49}, {5, 50}, {7, 40}};
  for (const auto& s : statuses) EXPECT_EQ(plateStatusScore(s[0]), s[1]) << s[0];

  std::vector<QzCharBox> chars(5);
  for (QzCharBox& c : chars) c.confidence = 900;
  chars.push_back(QzCharBox{});  // confidence 0 does not count
  // Profile 0 works from the glyphs, 5 * 901 * 30 / 5000 = 27.03, and ignores the score 99.
  // Profile 6 works from the score, 14 / 0.7 = 20, and ignores the glyphs.
  EXPECT_EQ(plateConfidence(chars, 0, 99.0f), 27);
  EXPECT_EQ(plateConfidence(chars, 6, 14.0f), 20);
  EXPECT_EQ(plateConfidence({}, 0, 99.0f), 0);

  EXPECT_TRUE(touchesFrameBorder(candidate(3, 100, 100, 30), 640, 480));
  // The border zone is 5 pixels wide. Here the right edge is 5 + 629 = 634, just inside 640 - 5;
  // one pixel more, in the next check, reaches 635 and counts as touching.
  EXPECT_FALSE(touchesFrameBorder(candidate(5, 5, 629, 469), 640, 480));
  EXPECT_TRUE(touchesFrameBorder(candidate(5, 5, 630, 469), 640, 480));
}

TEST(PlateStatus, TextChecks) {
  struct Row {
    const char* name;
    int32_t country;
    std::string text;
    int32_t want;
  };
  const Row rows[] = {
      {"11I1 in Germany", 14, "11I1", kPlateOnlyOnes},
      {"11I1 in the UAE is not checked", 20, "11I1", kPlateAccepted},
      {"empty text", 14, "", kPlateOnlyOnes},
      {"one character", 14, "A", kPlateLength},
      {"one character in a Gulf country", 35, "A", kPlateAccepted},
      {"eleven characters", 14, "ABCDE123456", kPlateLength},
      {"ten characters", 14, "ABCDE12345", kPlateAccepted},
      {"two code points of three bytes", 14, "\xE6\xB8\xAF\xE6\xB8\xAF", kPlateAccepted},
  };
  for (const Row& r : rows) {
    // With one candidate there is no neighbour, so no overlap or join can change the status.
    QzReadingState s = stateOf({{r.text, cv::Rect(100, 100, 120, 30)}});
    resolvePlateStatuses(s, rulesFor(r.country));
    EXPECT_EQ(s.statuses[0], r.want) << r.name;
  }
}

// Overlap is the shared area relative to the smaller text box and must exceed one half: 50 of 100
// pixels of width is not enough, 60 of 60 is. If both candidate boxes cover the union of the text
// boxes, the larger candidate loses; otherwise the smaller text box does. On a tie the earlier one
// loses.
TEST(PlateStatus, OverlapResolution) {
  // Candidate A reads at (100, 100, 100, 30) in every row. An empty candidate box is the
  // candidate's own text box.
  const cv::Rect textA(100, 100, 100, 30);
  const cv::Rect own;
  const cv::Rect wide(90, 90, 130, 50);  // covers both text boxes
  const std::vector<std::string> noLabels;
  const std::vector<std::string> twoLabels = {"CHN", "HKG"};
  const std::vector<std::string> oneLabel = {"CHN", "CHN"};
  struct Row {
    const char* name;
    cv::Rect candA, textB, candB;
    int32_t country, subMode;
    bool indiaProfile6;
    // A reference, so the label vectors above must outlive the table.
    const std::vector<std::string>& labels;
    int32_t wantA, wantB;
  };
  const Row rows[] = {
      // Both candidate boxes cover the union of the text boxes: the larger candidate loses.
      {"covering, larger candidate loses", wide, cv::Rect(110, 100, 100, 30),
       cv::Rect(95, 95, 120, 40), 14, 0, false, noLabels, kPlateOverlap, kPlateAccepted},
      {"covering, equal candidates: the earlier loses", wide, cv::Rect(110, 100, 100, 30), wide, 14,
       0, false, noLabels, kPlateOverlap, kPlateAccepted},
      // The candidates do not cover the union: the smaller text box loses.
      {"not covering, smaller text box loses", own, cv::Rect(120, 100, 60, 30), own, 14, 0, false,
       noLabels, kPlateAccepted, kPlateOverlap},
      {"overlap of half the smaller box is no overlap", own, cv::Rect(150, 100, 100, 30), own, 14,
       0, false, noLabels, kPlateAccepted, kPlateAccepted},
      // In the China-region mode two different labels need 80 %: 70 % is not enough.
      {"China mode, different labels, 70 %", own, cv::Rect(130, 100, 100, 30), own, 5, 3, false,
       twoLabels, kPlateAccepted, kPlateAccepted},
      {"China mode, equal labels, 70 %", own, cv::Rect(130, 100, 100, 30), own, 5, 3, false,
       oneLabel, kPlateOverlap, kPlateAccepted},
      {"China mode, different labels, 90 %: near neighbours count as covering", own,
       cv::Rect(110, 100, 100, 30), own, 5, 3, false, twoLabels, kPlateOverlap, kPlateAccepted},
      {"India with profile 6 resolves no overlap", own, textA, own, 1, 0, true, noLabels,
       kPlateAccepted, kPlateAccepted},
  };
  for (const Row& r : rows) {
    QzReadingState s = stateOf({{"AB1234", textA}, {"AB1235", r.textB}});
    // The empty box is a marker and must not be written to the candidate; stateOf has already set
    // the text box there.
    if (!r.candA.empty()) setCandidateRect(r.candA, s.candidates[0]);
    if (!r.candB.empty()) setCandidateRect(r.candB, s.candidates[1]);
    s.countryLabels = r.labels;
    QzReadingRules rules = rulesFor(r.country, r.subMode);
    rules.indiaProfile6 = r.indiaProfile6;
    resolvePlateStatuses(s, rules);
    EXPECT_EQ(s.statuses[0], r.wantA) << r.name;
    EXPECT_EQ(s.statuses[1], r.wantB) << r.name;
  }
}

TEST(PlateStatus, TwoLinePlateIsJoinedToTheUpperLine) {
  // Upper line height 30, lower line 35 pixels further down: 21 < 35 < 48.
  QzReadingState s =
      stateOf({{"AB", cv::Rect(100, 100, 120, 30)}, {"1234", cv::Rect(100, 135, 120, 30)}});
  // Glyph boxes are given in a space 96 high, relative to their own line. The join has to move
  // both lines into frame pixels before they can share one list.
  s.charBoxes[0] = {QzCharBox{0, 0, 48, 96, 0, 900, "A"}, QzCharBox{96, 0, 48, 96, 0, 900, "B"}};
  s.charBoxes[1] = {QzCharBox{192, 0, 48, 96, 0, 800, "1"}};
  resolvePlateStatuses(s, rulesFor(14));
  EXPECT_EQ(s.statuses[0], kPlateAccepted);
  EXPECT_EQ(s.statuses[1], kPlateJoined);
  EXPECT_EQ(s.texts[0], "AB1234");
  EXPECT_EQ(candidateRect(s.candidates[0]), cv::Rect(100, 100, 120, 65));
  EXPECT_EQ(s.textBoxes[0], cv::Rect(100, 100, 120, 65));
  // Marks the glyph boxes as already in frame pixels. Scaling them a second time would shrink and
  // shift them again.
  EXPECT_TRUE(s.converted[0]);
  // s = 30 / 96 = 0.3125: x = 96 * s + 100 = 130, width = 48 * s * 1.1f = 16.5 -> 16 (half to
  // even), height = 96 * s * 1.05f = 31.4999981 -> 31 (1.05f lies below 1.05); the lower
  // line's glyph at 135 + 0.
  ASSERT_EQ(s.charBoxes[0].size(), 3u);
  const QzCharBox& b = s.charBoxes[0][1];
  EXPECT_EQ(b.x, 130);
  EXPECT_EQ(b.y, 100);
  EXPECT_EQ(b.width, 16);
  EXPECT_EQ(b.height, 31);
  const QzCharBox& lower = s.charBoxes[0][2];
  // 192 * 0.3125 + 100 = 160: the lower glyph is scaled with its own line and keeps its place
  // there, although it now belongs to the upper candidate.
  EXPECT_EQ(lower.x, 160);
  EXPECT_EQ(lower.y, 135);
  EXPECT_STREQ(lower.utf8, "1");

  struct Row {
    const char* name;
    cv::Rect lower;
    std::string lowerText;
    bool flagsDiffer;
  };
  // Each row breaks one condition of the join. In the first, the lines share 10 of 30 rows, which
  // is under half, so the overlap rule does not interfere and the lower line stays accepted.
  const Row misses[] = {
      {"too close: 20 < 21", cv::Rect(100, 120, 120, 30), "1234", false},
      {"too far: 50 > 48", cv::Rect(100, 150, 120, 30), "1234", false},
      {"shifted sideways by 40 >= 36", cv::Rect(140, 135, 120, 30), "1234", false},
      {"eight characters", cv::Rect(100, 135, 120, 30), "12345678", false},
      {"different text-road flags", cv::Rect(100, 135, 120, 30), "1234", true},
  };
  for (const Row& r : misses) {
    QzReadingState m = stateOf({{"AB", cv::Rect(100, 100, 120, 30)}, {r.lowerText, r.lower}});
    m.textRoadFlags[1] = r.flagsDiffer;
    resolvePlateStatuses(m, rulesFor(20));
    EXPECT_EQ(m.statuses[1], kPlateAccepted) << r.name;
    EXPECT_EQ(m.texts[0], "AB") << r.name;
  }
}

// In mode (5, 3) a CHN plate near an HKG or MAC plate has its last character replaced by the sign
// for that region: AB1234 keeps AB123 and gains one three-byte character. The neighbour's own text
// is unchanged.
TEST(PlateStatus, HongKongAndMacauNames) {
  struct Row {
    const char* name;
    std::string neighbour;
    int32_t country, subMode;
    std::string want;
  };
  const Row rows[] = {
      {"Hong Kong", "HKG", 5, 3, "AB123\xE6\xB8\xAF"},  // U+6E2F
      {"Macau", "MAC", 5, 3, "AB123\xE6\xBE\xB3"},      // U+6FB3
      {"another country", "THA", 5, 3, "AB1234"},
      {"outside the China-region mode", "HKG", 5, 0, "AB1234"},
  };
  for (const Row& r : rows) {
    // Side by side: near each other, no overlap.
    QzReadingState s =
        stateOf({{"AB1234", cv::Rect(100, 100, 100, 30)}, {"XY9876", cv::Rect(150, 160, 100, 30)}});
    s.countryLabels = {"CHN", r.neighbour};
    const QzReadingRules rules = rulesFor(r.country, r.subMode);
    resolvePlateStatuses(s, rules);
    nameHongKongAndMacau(s, rules);
    EXPECT_EQ(s.texts[0], r.want) << r.name;
    EXPECT_EQ(s.texts[1], "XY9876") << r.name;
  }
}

}  // namespace
