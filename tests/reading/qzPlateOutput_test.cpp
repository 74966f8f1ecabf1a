// The output step: per-country rules and the readings, over a hand-built working state.
#include "reading/qzPlateOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "common/qzUtilities.h"
#include "qzReadingTestUtil.h"

namespace {

using qzread::candidate;
using qzread::rulesFor;

// Accepted candidates side by side, text boxes equal to the candidate boxes.
QzReadingState acceptedState(const std::vector<std::string>& texts) {
  // Boxes 25 wide start 30 pixels apart, so neighbours keep a gap of 5 pixels and do not overlap.
  // The first starts at x = 20, clear of the border zone that costs text score.
  std::vector<std::pair<std::string, cv::Rect>> plates;
  for (size_t i = 0; i < texts.size(); ++i) {
    plates.emplace_back(texts[i], cv::Rect(20 + 30 * static_cast<int32_t>(i), 100, 25, 20));
  }
  return qzread::stateOf(plates);
}

// A label that is a number n is replaced by "DE_" and the first n code points of the text: "2" on
// BAB1234 gives DE_BA. "0" gives DE_Other, and a number beyond the text's length, however many
// digits it has, gives NA. An empty label, or one with a non-digit such as "1a", stays as it is.
TEST(PlateOutput, GermanRegionCodes) {
  struct Row {
    std::string text, label, want;
  };
  const Row rows[] = {
      {"BAB1234", "2", "DE_BA"},
      {"BAB1234", "0", "DE_Other"},
      {"BAB1234", "9", "NA"},
      {"BAB1234", "7", "DE_BAB1234"},
      {"BAB1234", "99999999999999999999", "NA"},
      {"M\xC3\x9CL1234", "3", "DE_M\xC3\x9CL"},  // MÜL: three code points, four bytes
      {"\xC3\x9C\xC3\x9C\xC3\x9C", "4", "NA"},   // six bytes but three code points
      {"BAB1234", "DE_BA", "DE_BA"},
      {"BAB1234", "", ""},
      {"BAB1234", "1a", "1a"},
  };
  for (const Row& r : rows) {
    // germanRegionCode rewrites its second argument in place, so the row works on a copy and the
    // message can still show the original label.
    std::string label = r.label;
    germanRegionCode(r.text, label);
    EXPECT_EQ(label, r.want) << r.text << " / " << r.label;
  }
}

// lettersToDigits corrects misread characters by position, in place. In 5B812345 the letter at
// position 1 becomes a digit (B to 8) and the digit at position 2 becomes a letter (8 to B), which
// gives 58B12345.
TEST(PlateOutput, VietnameseTexts) {
  struct Row {
    std::string text, converted;
    bool plate;
  };
  const Row rows[] = {
      {"51G12345", "51G12345", true},
      {"5B812345", "58B12345", true},
      {"12345678", "12345678", false},
      {"T5B12345", "T5812345", true},   // 'T' first: positions 1 to 7 letter to digit, 7 digits
      {"5B8123", "5B8123", true},       // not 8 bytes: unchanged
      {"AB12C345", "A812C345", false},  // a letter after a digit after a letter
      {"ABCDEFGH", "A8CDEF6H", false},
      {"", "", false},
  };
  for (const Row& r : rows) {
    std::string text = r.text;
    lettersToDigits(text);
    EXPECT_EQ(text, r.converted) << r.text;
    // The check sees the converted text, not the row's input: AB12C345 is judged as A812C345.
    EXPECT_EQ(isVietnamPlateText(text), r.plate) << r.text;
  }
}

// The plate, country, region and type confidences are the scores divided by 0.7, with negatives
// raised to 0: 7 gives 10, 14 gives 20, -3 gives 0. Labels and ranked lists belong to the
// candidate with the same index.
TEST(PlateOutput, ReadingFields) {
  QzReadingState s = acceptedState({"AB1234"});
  QzLPCandidate& c = s.candidates[0];
  c.textScore = 70;
  c.countryScore = 7;
  c.regionScore = 14;
  c.typeScore = -3;
  c.confidence2 = 1234;
  c.classIndex = 1;
  s.countryLabels = {"QAT"};
  s.regionLabels = {"R"};
  s.typeLabels = {"T"};
  // Ranked scores go through the same division, 0.7 to 1, and a NaN has to come out as 0 rather
  // than reach the caller.
  s.countryLists[0] = {QzLabelScore{0.7f, "QAT"}, QzLabelScore{std::nanf(""), "SAU"}};
  QzReadingRules rules = rulesFor(32);
  rules.reportCountry = true;
  rules.reportType = true;
  QzPlateReading reading;
  // Set beforehand to check that emitReadings leaves this member alone while it fills the others.
  reading.formatIndex = 9;
  ASSERT_EQ(emitReadings(s, rules, &reading, 15), 1u);
  EXPECT_STREQ(reading.text, "AB1234");
  EXPECT_EQ(reading.length, 6u);
  EXPECT_EQ(reading.valid, 1);
  EXPECT_EQ(reading.formatIndex, 9);  // the engine's field
  EXPECT_EQ(reading.textScore, 70);
  EXPECT_EQ(reading.plateConfidence, 100);  // 70 / 0.7
  EXPECT_EQ(reading.countryScore, 7);
  EXPECT_EQ(reading.countryConfidence, 10);
  // The region score is converted even though the region label itself is withheld below.
  EXPECT_EQ(reading.regionConfidence, 20);
  EXPECT_EQ(reading.typeConfidence, 0);
  EXPECT_EQ(reading.detectorConfidence, 1234);
  EXPECT_EQ(reading.candidateClass, 1);
  EXPECT_EQ(reading.statusScore, 50);
  EXPECT_EQ(reading.x, 20);
  EXPECT_EQ(reading.width, 25);
  EXPECT_STREQ(reading.country, "QAT");
  EXPECT_STREQ(reading.region, "");  // no component supplies the region
  EXPECT_STREQ(reading.type, "T");
  ASSERT_EQ(reading.countryList.size(), 2u);
  EXPECT_EQ(reading.countryList[0].score, 1.0f);
  EXPECT_EQ(reading.countryList[1].score, 0.0f);  // NaN
  EXPECT_TRUE(reading.regionList.empty());

  // Taiwan with type classification reports the text score as the type score.
  QzReadingState t = acceptedState({"AB1234"});
  t.candidates[0].textScore = 70;
  QzReadingRules taiwan = rulesFor(6);
  taiwan.typeFlag = true;
  ASSERT_EQ(emitReadings(t, taiwan, &reading, 15), 1u);
  EXPECT_EQ(reading.typeScore, 70);
}

TEST(PlateOutput, GlyphReadingsTakeTheirCharactersAndScoreThree) {
  QzReadingState s = acceptedState({"AB123"});
  for (int k = 0; k < 5; ++k) {
    QzCharBox box{k * 20, 10, 16, 60, 0, 900, "A"};
    s.charBoxes[0].push_back(box);
  }
  // Replacing the candidate leaves the text box at (20, 100, 25, 20). The glyph positions expected
  // below are measured from the candidate box instead: y = 10 * 0.5 + 50 = 55.
  s.candidates[0] = candidate(100, 50, 200, 48);
  s.candidates[0].textScore = 95;
  QzReadingRules glyphOcr = rulesFor(14);
  // With profile 0 the reading gets the fixed text score 3, so the 95 set above must not show up.
  glyphOcr.profile = 0;
  QzPlateReading reading;
  ASSERT_EQ(emitReadings(s, glyphOcr, &reading, 15), 1u);
  EXPECT_EQ(reading.textScore, 3);
  EXPECT_EQ(reading.plateConfidence, 27);  // 5 * 901 * 30 / 5000
  // s = 48 / 96 = 0.5: x = 20 * 0.5 + 100, width = 16 * 0.5 * 1.1f, height = 60 * 0.5 * 1.05f.
  EXPECT_FLOAT_EQ(reading.chars[1].x, 110.0f);
  EXPECT_FLOAT_EQ(reading.chars[1].y, 55.0f);
  EXPECT_FLOAT_EQ(reading.chars[1].width, 8.8f);
  EXPECT_FLOAT_EQ(reading.chars[1].height, 31.5f);
  EXPECT_EQ(reading.chars[1].confidence, 900);
  EXPECT_STREQ(reading.chars[4].utf8, "A");
  EXPECT_EQ(reading.chars[5].utf8[0], '\0');
}

TEST(PlateOutput, WhichCandidatesAreEmitted) {
  struct Row {
    const char* name;
    std::vector<std::string> texts;
    int32_t country;
    uint64_t maxReadings;
    std::vector<std::string> want;
  };
  const Row rows[] = {
      {"a duplicate text is not emitted",
       {"AB1234", "AB1234", "CD5678"},
       14,
       15,
       {"AB1234", "CD5678"}},
      {"too short for the minimum", {"A", "AB"}, 20, 15, {"AB"}},
      {"Vietnam", {"51G12345", "5B812345", "12345678"}, 16, 15, {"51G12345", "58B12345"}},
  };
  for (const Row& r : rows) {
    QzReadingState s = acceptedState(r.texts);
    // emitReadings writes through a bare pointer, so the array needs room for the smaller of the
    // candidate count and maxReadings.
    std::vector<QzPlateReading> readings(r.texts.size());
    const uint64_t n = emitReadings(s, rulesFor(r.country), readings.data(), r.maxReadings);
    ASSERT_EQ(n, r.want.size()) << r.name;
    for (size_t i = 0; i < n; ++i) EXPECT_STREQ(readings[i].text, r.want[i].c_str()) << r.name;
  }

  // Twenty accepted candidates and a maximum of 15: the first 15.
  std::vector<std::string> texts;
  // The texts differ from one another, so the duplicate rule drops none of them and the maximum
  // alone sets the count.
  for (int i = 0; i < 20; ++i) texts.push_back("AB" + std::to_string(1000 + i));
  QzReadingState s = acceptedState(texts);
  std::vector<QzPlateReading> readings(20);
  ASSERT_EQ(emitReadings(s, rulesFor(14), readings.data(), 15), 15u);
  EXPECT_STREQ(readings[14].text, "AB1014");
  EXPECT_EQ(s.statuses[1], kPlateAccepted);
}

TEST(PlateOutput, LabelRules) {
  QzReadingState s = acceptedState({"AB1234", "CD5678", "EF9012"});
  // The first candidate is dropped for its type label NOT_PLATE. The second carries NOT_PLATE as
  // its region label and stays, with the region reported as NA, so CD5678 becomes the first
  // reading.
  s.typeLabels = {"NOT_PLATE", "T", "T"};
  s.regionLabels = {"NOT_PLATE", "NOT_PLATE", "R"};
  QzReadingRules rules = rulesFor(25);
  rules.reportRegion = true;
  std::vector<QzPlateReading> readings(3);
  ASSERT_EQ(emitReadings(s, rules, readings.data(), 15), 2u);
  EXPECT_STREQ(readings[0].text, "CD5678");
  EXPECT_STREQ(readings[0].region, "NA");

  // Germany rewrites the label and the ranked labels.
  QzReadingState g = acceptedState({"BAB1234"});
  g.regionLabels = {"2"};
  g.regionLists[0] = {QzLabelScore{1.0f, "2"}, QzLabelScore{0.5f, "0"}};
  QzReadingRules german = rulesFor(14);
  german.reportRegion = true;
  ASSERT_EQ(emitReadings(g, german, readings.data(), 15), 1u);
  EXPECT_STREQ(readings[0].region, "DE_BA");
  EXPECT_EQ(readings[0].regionList[1].label, "DE_Other");

  // Qatar mode: a "QAT" candidate below the OCR threshold loses its type.
  for (const int32_t score : {39, 40}) {
    QzReadingState q = acceptedState({"AB1234"});
    q.candidates[0].textScore = score;
    q.countryLabels = {"QAT"};
    q.typeLabels = {"QAT_PRIVATE"};
    QzReadingRules qatar = rulesFor(32);
    qatar.subMode = 3;
    qatar.qatarTypeThreshold = 40.0f;
    qatar.reportType = true;
    ASSERT_EQ(emitReadings(q, qatar, readings.data(), 15), 1u);
    EXPECT_STREQ(readings[0].type, score < 40 ? "NA" : "QAT_PRIVATE") << score;
  }
}

TEST(PlateOutput, BorderCandidatesLoseATenthOfTheirTextScore) {
  QzReadingState s = acceptedState({"AB1234", "CD5678"});
  // x = 3 puts the first candidate at the left border. The second, at x = 50, is the control with
  // the same score.
  s.candidates[0].x = 3;
  s.candidates[0].textScore = 49;
  s.candidates[1].textScore = 49;
  std::vector<QzPlateReading> readings(2);
  ASSERT_EQ(emitReadings(s, rulesFor(14), readings.data(), 15), 2u);
  EXPECT_EQ(readings[0].textScore, 44);  // trunc(49 * 0.9f)
  // The confidence follows the reduced score: 44 / 0.7 = 62.86, cut to 62. The full 49 would give
  // 70.
  EXPECT_EQ(readings[0].plateConfidence, 62);
  EXPECT_EQ(readings[1].textScore, 49);
}

TEST(PlateOutput, LongTextsAreCutAtACharacter) {
  std::string text = "A";
  for (int i = 0; i < 50; ++i) text += "\xE6\xB8\xAF";
  QzReadingState s = acceptedState({text});
  QzReadingRules rules = rulesFor(14);
  // A limit of 60 leaves room for the 51 characters, so the cut below comes from the size of the
  // text field and not from the character limit.
  rules.maxChars = 60;
  QzPlateReading reading;
  ASSERT_EQ(emitReadings(s, rules, &reading, 15), 1u);
  // The input has 1 + 50 * 3 = 151 bytes. The reading keeps 1 + 44 * 3 = 133 of them, which is 45
  // whole characters; one more would need 136 bytes.
  EXPECT_EQ(std::strlen(reading.text), 133u);
  EXPECT_EQ(reading.length, 45u);
}

}  // namespace
