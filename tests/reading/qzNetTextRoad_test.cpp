// The network text road over fake OCR slots: acceptance thresholds and crop margins, the Gulf and
// Qatar rules, plate types, the two-pass reading, overlaps, the code-rank merge, missing data,
// errors and batching.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "qzNetTextRoadTestUtil.h"

namespace {

using qzroad::FakeReading;
using qzroad::RoadFixture;
using qzroad::slotOfText;

const char kArabic[] = "12\xD9\xA3";  // "12" and an Arabic-Indic three
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Every OCR of the fixture accepts from `threshold` in all slots and levels.
void setThresholds(RoadFixture& f, float threshold) {
  for (auto& ocr : f.reader.ocrs) {
    if (!ocr) continue;
    for (auto& slot : ocr->ocrParams.triple) {
      for (float& level : slot) level = threshold;
    }
  }
}

TEST(NetTextRoad, ModeReadsItsMarginAndThresholdSlots) {
  struct Row {
    int32_t mode;
    int32_t cls;  // the layout in a single reading
    int32_t marginSlot;
    int32_t thresholdSlot;
  };
  const Row rows[] = {{6, 0, 0, 0}, {6, 1, 3, 3}, {9, 0, 1, 1},
                      {9, 1, 4, 4}, {7, 0, 2, 0}, {7, 1, 5, 3}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << row.mode << " layout " << row.cls);
    RoadFixture f(2, 0, row.mode);
    QzNewOCR& ocr = f.addOcr(0, 2, true);
    for (int32_t s = 0; s < 6; ++s) {
      ocr.ocrParams.value[s] = s == row.marginSlot ? 0.25f : 0.0f;
      for (float& t : ocr.ocrParams.triple[s]) t = s == row.thresholdSlot ? 10.0f : 100.0f;
    }
    f.addCandidate(200, 200, 120, 40, row.cls, "", {}, 200);
    f.script = [](int32_t, int32_t, int32_t) { return FakeReading{20.0f, "AB12"}; };
    ASSERT_EQ(f.read(), 0);
    ASSERT_EQ(f.runs.size(), 1u);
    EXPECT_EQ(f.runs[0].layout, row.cls);
    // The crop is widened by a quarter of the box on each side: 180 x 60 around 120 x 40 of 200.
    EXPECT_NEAR(f.runs[0].means[0], 200.0 * (120 * 40) / (180 * 60), 3.0);
    EXPECT_EQ(f.texts[0], "AB12");
    EXPECT_EQ(f.candidates[0].textScore, 20);
  }
}

TEST(NetTextRoad, ThresholdLevels) {
  struct Row {
    int32_t mode;
    int32_t level;
    float slot0[3];  // minimum scores of slots 0 and 2 at levels 0..2
    float slot2[3];
    float score;
    bool accepted;
  };
  const Row rows[] = {
      // Europe's rules: slot 0 at 5.0, slot 2 at 7.0; mode 7 accepts with slot 0.
      {7, 0, {5, 5, 5}, {7, 7, 7}, 6.0f, true},
      {7, 0, {5, 5, 5}, {7, 7, 7}, 4.9f, false},
      {6, 0, {5, 5, 5}, {7, 7, 7}, 6.0f, true},
      // The level picks one of three minimum scores; a level outside 0..2 reads level 0.
      {6, 0, {10, 90, 90}, {0, 0, 0}, 20.0f, true},
      {6, 1, {10, 90, 90}, {0, 0, 0}, 20.0f, false},
      {6, 2, {10, 10, 90}, {0, 0, 0}, 20.0f, false},
      {6, 9, {10, 90, 90}, {0, 0, 0}, 20.0f, true},
      {6, -1, {10, 90, 90}, {0, 0, 0}, 20.0f, true},
      // A score equal to the threshold is accepted.
      {6, 0, {20, 20, 20}, {0, 0, 0}, 20.0f, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message()
                 << "mode " << row.mode << " level " << row.level << " score " << row.score);
    RoadFixture f(3, 0, row.mode);
    QzNewOCR& ocr = f.addOcr(0, 3);
    ocr.profile.thresholdLevel = row.level;
    for (int32_t l = 0; l < 3; ++l) {
      ocr.ocrParams.triple[0][l] = row.slot0[l];
      ocr.ocrParams.triple[2][l] = row.slot2[l];
    }
    f.addPlate();
    f.script = [&](int32_t, int32_t, int32_t) { return FakeReading{row.score, "AB!12"}; };
    ASSERT_EQ(f.read(), 0);
    EXPECT_EQ(f.texts[0], row.accepted ? "AB12" : "");
    EXPECT_EQ(f.candidates[0].textScore, static_cast<int32_t>(row.score));
  }
}

// Finite scores saturate; a score that is not finite is a failed read (no text, score 0), never
// the best possible one.
TEST(NetTextRoad, TextScoreSaturates) {
  struct Row {
    float score;
    const char* text;
    int32_t textScore;
  };
  const Row rows[] = {{37.9f, "AB12", 37},     {-3.7f, "", -3}, {1e20f, "AB12", INT32_MAX},
                      {-1e20f, "", INT32_MIN}, {kNaN, "", 0},   {kInf, "", 0},
                      {-kInf, "", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "score " << row.score);
    RoadFixture f(2, 0);
    f.addOcr(0, 2);
    f.addPlate();
    f.script = [&](int32_t, int32_t, int32_t) { return FakeReading{row.score, "AB12"}; };
    ASSERT_EQ(f.read(), 0);
    EXPECT_EQ(f.texts[0], row.text);
    EXPECT_EQ(f.candidates[0].textScore, row.textScore);
  }
}

// In the Qatar mode the Qatar OCR keeps any positive score; others need their threshold.
TEST(NetTextRoad, QatarGroupKeepsPositiveScoresBelowItsThreshold) {
  struct Row {
    const char* label;
    float qatarScore;
    float areScore;
    std::vector<int32_t> readBy;
    int32_t textSlot;  // -1: no text
    const char* finalLabel;
  };
  const Row rows[] = {
      {"QAT", 10.0f, 0.0f, {0}, 0, "QAT"},
      {"QAT", 0.0f, 0.0f, {0}, -1, "QAT"},
      {"QAT", -1.0f, 0.0f, {0}, -1, "QAT"},
      // The UAE group refuses 10; the Qatar OCR then reads it last and keeps it.
      {"ARE", 10.0f, 10.0f, {1, 0}, 0, "QAT"},
      {"ARE", 10.0f, 40.0f, {1}, 1, "ARE"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.label << " " << row.qatarScore << " " << row.areScore);
    RoadFixture f(32, 3);
    f.addGroupOcrs();
    setThresholds(f, 30.0f);
    f.addPlate(row.label);
    f.script = [&](int32_t slot, int32_t k, int32_t) {
      return FakeReading{slot == 0 ? row.qatarScore : row.areScore, qzroad::tagText(slot, k)};
    };
    ASSERT_EQ(f.read(), 0);
    EXPECT_EQ(f.readersOf(0), row.readBy);
    EXPECT_EQ(slotOfText(f.texts[0]), row.textSlot) << f.texts[0];
    EXPECT_EQ(f.countryLabels[0], row.finalLabel);
  }
}

// With a plate-type recognizer, a Qatar text of Latin capitals and digits needs a usable type
// label.
TEST(NetTextRoad, QatarLatinTextNeedsAUsablePlateType) {
  struct Row {
    const char* typeLabel;
    const char* text;
    bool accepted;
  };
  const Row rows[] = {{"QAT_ARM_1", "123456", true},
                      {"NA", "123456", false},
                      {"QAT_!", "123456", false},
                      {"NA", kArabic, true},
                      {"QAT_PRIVATE", kArabic, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.typeLabel << " / " << row.text);
    RoadFixture f(32, 3);
    f.addGroupOcrs();
    f.reader.plateTypeRecognizer = std::make_unique<QzPlateTypeRecognizer>();
    f.addPlate("QAT");
    f.script = [&](int32_t, int32_t, int32_t) { return FakeReading{50.0f, row.text}; };
    f.passes.plateType = [&](QzLPCandidateVec& c, std::vector<std::string>& labels,
                             QzRankedLists& lists) {
      for (size_t i = 0; i < c.size(); ++i) {
        labels.push_back(row.typeLabel);
        lists[i] = {{40.0f, row.typeLabel}, {10.0f, "QAT_OTHER"}};
      }
    };
    ASSERT_EQ(f.read(), 0);
    EXPECT_EQ(f.passes.typeCalls, 1);
    EXPECT_EQ(f.texts[0], row.accepted ? std::string(row.text) : "");
    // A refused reading drops the plate type it got.
    EXPECT_EQ(f.typeLabels[0], row.accepted ? std::string(row.typeLabel) : "");
    EXPECT_EQ(f.typeLists[0].size(), row.accepted ? 2u : 0u);
    EXPECT_EQ(f.countryLabels[0], "QAT");
  }
}

// The plate types run per group on the code-labelled candidates with a reading and no type yet;
// in the Qatar mode only the Qatar group asks.
TEST(NetTextRoad, PlateTypesPerGroup) {
  struct Row {
    int32_t country;
    int32_t reserved1;
    std::string label;
    std::vector<QzLabelScore> list;
    std::vector<size_t> typeBatches;
    const char* finalLabel;
    const char* typeLabel;
  };
  const Row rows[] = {
      // Refused by the Qatar group (Latin, type "NA"), then read as a second target by SAU.
      {32, 3, "QAT", {{60, "QAT"}, {40, "SAU"}}, {1}, "SAU", ""},
      // Refused by the Saudi group (Latin), then read by EGY: both groups ask.
      {35, 7, "SAU", {{60, "SAU"}, {40, "EGY"}}, {1, 1}, "EGY", "T"},
      {52, 1, "KWT", {}, {1}, "KWT", "T"},
      // Not a plate-type mode.
      {20, 7, "ARE", {}, {}, "ARE", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.country << "/" << row.reserved1);
    RoadFixture f(row.country, row.reserved1);
    f.addGroupOcrs();
    f.reader.plateTypeRecognizer = std::make_unique<QzPlateTypeRecognizer>();
    f.addPlate(row.label, row.list);
    // Latin for the code group, Arabic for the others.
    f.script = [&](int32_t slot, int32_t, int32_t) {
      return FakeReading{50.0f, slot == 0 ? "123456" : kArabic};
    };
    const bool qatar = row.country == 32;
    f.passes.plateType = [&](QzLPCandidateVec& c, std::vector<std::string>& labels,
                             QzRankedLists& lists) {
      for (size_t i = 0; i < c.size(); ++i) {
        labels.push_back(qatar ? "NA" : "T");
        lists[i] = {{40.0f, labels.back()}};
      }
    };
    ASSERT_EQ(f.read(), 0);
    EXPECT_EQ(f.passes.typeBatchSizes, row.typeBatches);
    EXPECT_EQ(f.countryLabels[0], row.finalLabel);
    EXPECT_EQ(f.typeLabels[0], row.typeLabel);
  }
}

TEST(NetTextRoad, SaudiLastReadingNeedsANonLatinCharacter) {
  struct Row {
    const char* text;
    const char* expected;
    const char* label;
    const char* region;
  };
  const Row rows[] = {{"AB12", "", "ARE", "R0"},
                      {"AB\xD8\xA8"
                       "1",
                       "AB\xD8\xA8"
                       "1",
                       "SAU", "NA"},
                      {kArabic, kArabic, "SAU", "NA"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    RoadFixture f(35, 7);
    f.addGroupOcrs();
    setThresholds(f, 30.0f);
    f.addPlate("ARE");
    // The UAE group reads nothing usable; the Saudi OCR reads the row's text.
    f.script = [&](int32_t slot, int32_t, int32_t) {
      return slot == 0 ? FakeReading{50.0f, row.text} : FakeReading{10.0f, "AB12"};
    };
    ASSERT_EQ(f.read(), 0);
    EXPECT_EQ(f.readersOf(0), (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(f.texts[0], row.expected);
    EXPECT_EQ(f.countryLabels[0], row.label);
    EXPECT_EQ(f.regionLabels[0], row.region);
  }
}

TEST(NetTextRoad, GulfReadingOfZerosReachesTheThreshold) {
  struct Row {
    int32_t country;
    int32_t reserved1;
    const char* text;
    float score;
    const char* expected;
    int32_t textScore;
  };
  const Row rows[] = {
      {35, 7, "0!0", 5.0f, "00", 30},
      {35, 7, "000", 40.0f, "000", 40},
      // A refused group reading leaves the candidate as it was (text score 0).
      {35, 7, "010", 5.0f, "", 0},
      // In the Qatar mode zeros get no help.
      {32, 3, "0!0", 5.0f, "", 0},
      // An infinite score is a failed read, not a reading the zeros rule lets through.
      {35, 7, "000", kInf, "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.country << " " << row.text << " " << row.score);
    RoadFixture f(row.country, row.reserved1);
    f.addGroupOcrs();
    setThresholds(f, 30.0f);
    f.reader.ocrs[0]->initialised = 0;  // no code-country reading
    f.addPlate("ARE");
    f.script = [&](int32_t, int32_t, int32_t) { return FakeReading{row.score, row.text}; };
    ASSERT_EQ(f.read(), 0);
    EXPECT_EQ(f.texts[0], row.expected);
    EXPECT_EQ(f.candidates[0].textScore, row.textScore);
  }
}

TEST(NetTextRoad, OverlappingReadingsKeepTheStronger) {
  struct Row {
    const char* name;
    int32_t country;
    int32_t reserved1;
    cv::Rect a, b;
    float scoreA, scoreB;
    const char* textA;
    bool keepA, keepB;
  };
  const cv::Rect box(100, 100, 100, 40);
  const Row rows[] = {
      {"A stronger", 2, 0, box, {110, 100, 100, 40}, 60, 50, "AB12", true, false},
      {"B stronger", 2, 0, box, {110, 100, 100, 40}, 50, 60, "AB12", false, true},
      {"tie: the earlier loses", 2, 0, box, {110, 100, 100, 40}, 50, 50, "AB12", false, true},
      {"exactly half: no overlap", 2, 0, box, {150, 100, 100, 40}, 50, 60, "AB12", true, true},
      {"small box inside",
       2,
       0,
       {100, 100, 200, 80},
       {120, 110, 50, 20},
       50,
       60,
       "AB12",
       false,
       true},
      {"A has no text", 2, 0, box, {110, 100, 100, 40}, 60, 50, "", false, true},
      {"B infinite: a failed read", 2, 0, box, {110, 100, 100, 40}, 60, kInf, "AB12", true, false},
      {"China mode keeps both", 5, 3, box, {110, 100, 100, 40}, 60, 50, "AB12", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RoadFixture f(row.country, row.reserved1);
    if (row.country == 2) {
      f.addOcr(0, 2);
    } else {
      f.addGroupOcrs();
    }
    f.addCandidate(row.a.x, row.a.y, row.a.width, row.a.height, 0, "CHN", {}, 200);
    f.addCandidate(row.b.x, row.b.y, row.b.width, row.b.height, 0, "CHN", {}, 40);
    f.script = [&](int32_t, int32_t k, int32_t) {
      return k == 0 ? FakeReading{row.scoreA, row.textA} : FakeReading{row.scoreB, "CD34"};
    };
    ASSERT_EQ(f.read(), 0);
    EXPECT_EQ(f.texts[0], row.keepA ? row.textA : "");
    EXPECT_EQ(f.texts[1], row.keepB ? "CD34" : "");
  }
}

// Great Britain with Reserved1 3 reads everything in both layouts and keeps the better reading.
TEST(NetTextRoad, TwoPassReadingKeepsTheBetter) {
  struct Row {
    int32_t cls;
    FakeReading pass0, pass1;
    const char* text;
    int32_t textScore;
  };
  const Row rows[] = {
      {0, {40, "AAA"}, {50, "BBB"}, "BBB", 50},  // higher second reading
      {0, {50, "AAA"}, {40, "BBB"}, "AAA", 50},  // class 0 goes back to the first
      {1, {50, "AAA"}, {40, "BBB"}, "BBB", 40},  // class 1 keeps the second
      {0, {50, "AAA"}, {60, ""}, "AAA", 50},     // an empty second reading never wins
      {0, {50, "AAA"}, {50, "BBB"}, "AAA", 50},  // a tie is no improvement
      {0, {10, "AAA"}, {20, "BBB"}, "", 20},     // both refused
      {0, {10, "AAA"}, {40, "BBB"}, "BBB", 40},  // first refused
      {1, {50, "AAA"}, {10, "BBB"}, "", 10},     // class 1 keeps even a refused second
      // A score that is not finite is a failed reading: it neither wins nor blocks the other.
      {0, {kInf, "AAA"}, {40, "BBB"}, "BBB", 40},
      {0, {50, "AAA"}, {kInf, "BBB"}, "AAA", 50},
      {1, {50, "AAA"}, {kNaN, "BBB"}, "", 0},
  };
  RoadFixture f(13, 3);
  f.addOcr(0, 13, true);
  setThresholds(f, 30.0f);
  for (const Row& row : rows) f.addPlate("", {}, row.cls);
  f.script = [&](int32_t, int32_t k, int32_t layout) {
    const Row& row = rows[k];
    return layout == 0 ? row.pass0 : row.pass1;
  };
  ASSERT_EQ(f.read(), 0);
  // One batch per pass: every candidate in layout 0, then every candidate in layout 1.
  ASSERT_EQ(f.runs.size(), 2u);
  EXPECT_EQ(f.rectifierRuns.size(), 2u);
  for (size_t p = 0; p < 2; ++p) {
    EXPECT_EQ(f.runs[p].layout, static_cast<int32_t>(p));
    std::vector<int32_t> all(std::size(rows));
    for (size_t k = 0; k < all.size(); ++k) all[k] = static_cast<int32_t>(k);
    EXPECT_EQ(f.runs[p].candidates, all);
  }
  for (size_t k = 0; k < std::size(rows); ++k) {
    SCOPED_TRACE(testing::Message() << "row " << k);
    EXPECT_EQ(f.texts[k], rows[k].text);
    EXPECT_EQ(f.candidates[k].textScore, rows[k].textScore);
  }
}

// A candidate whose ranked list puts the code second within 5 is read by the code group too; that
// reading replaces the final one when it passes the code's format and scores at least as high.
TEST(NetTextRoad, CodeRankReadingReplacesAWeakerOne) {
  struct Row {
    const char* label;
    float areScore;
    float sauScore;
    bool sauArabic;  // else Latin, which the Saudi format refuses
    int32_t textSlot;
    const char* finalLabel;
  };
  const Row rows[] = {
      {"ARE", 40, 60, true, 0, "SAU"}, {"ARE", 60, 40, true, 1, "ARE"},
      {"ARE", 50, 50, true, 0, "SAU"}, {"ARE", 40, 60, false, 1, "ARE"},
      {"ARE", 40, 0, true, 1, "ARE"},  // a backup score of 0 never wins
      {"NA", 40, 60, true, 0, "SAU"},  // only the Saudi group reads it
  };
  RoadFixture f(35, 7);
  f.addGroupOcrs();
  for (const Row& row : rows) f.addPlate(row.label, {{50, "ARE"}, {47, "SAU"}});
  // The Saudi OCR reads "S<k>" and an Arabic or a Latin digit; the UAE OCR its tag text.
  f.script = [&](int32_t slot, int32_t k, int32_t) {
    const Row& row = rows[k];
    if (slot == 0) {
      return FakeReading{row.sauScore,
                         "S" + std::to_string(k) + (row.sauArabic ? "\xD9\xA3" : "3")};
    }
    return FakeReading{row.areScore, qzroad::tagText(slot, k)};
  };
  ASSERT_EQ(f.read(), 0);
  for (size_t k = 0; k < std::size(rows); ++k) {
    SCOPED_TRACE(testing::Message() << "row " << k);
    EXPECT_EQ(f.readersOf(static_cast<int32_t>(k)).front(), 0);
    const int32_t slot = f.texts[k].rfind('S', 0) == 0 ? 0 : slotOfText(f.texts[k]);
    EXPECT_EQ(slot, rows[k].textSlot) << f.texts[k];
    EXPECT_EQ(f.countryLabels[k], rows[k].finalLabel);
    EXPECT_EQ(f.regionLabels[k], "R" + std::to_string(k));  // "NA" only for Qatar
  }
}

// Modes with no country labels, one-entry ranked lists, or OCRs missing at a group or the code
// slot read without touching anything past the lists' ends; the label lists never grow.
TEST(NetTextRoad, MissingDataIsHarmless) {
  struct Mode {
    int32_t country;
    int32_t reserved1;
    int32_t codeSlot;
    int32_t groupSlot;  // a slot of another group
  };
  const Mode modes[] = {{14, 1, 1, 0}, {5, 3, 1, 0}, {33, 3, 0, 1}};
  enum Variant { kNoLabels, kOneEntryLists, kNoGroupOcr, kNoCodeOcr };
  for (const Mode& m : modes) {
    for (const Variant v : {kNoLabels, kOneEntryLists, kNoGroupOcr, kNoCodeOcr}) {
      SCOPED_TRACE(testing::Message() << m.country << "/" << m.reserved1 << " variant " << v);
      RoadFixture f(m.country, m.reserved1);
      f.addGroupOcrs();
      for (int32_t k = 0; k < 4; ++k) f.addPlate(k % 2 ? "NA" : f.code, {{50, f.code}});
      if (v == kNoLabels) {
        f.countryLabels.clear();
        f.regionLabels.clear();
        f.countryLists.clear();
      }
      if (v == kNoGroupOcr) f.reader.ocrs[m.groupSlot]->initialised = 0;
      if (v == kNoCodeOcr) f.reader.ocrs[m.codeSlot].reset();
      const size_t labels = f.countryLabels.size();
      const size_t regions = f.regionLabels.size();
      ASSERT_EQ(f.read(), 0);
      EXPECT_EQ(f.countryLabels.size(), labels);
      EXPECT_EQ(f.regionLabels.size(), regions);
      EXPECT_EQ(f.texts.size(), 4u);
      EXPECT_EQ(f.typeLabels.size(), 4u);
      EXPECT_EQ(f.typeLists.size(), 4u);
      for (const qzroad::FakeRun& run : f.runs) {
        if (v == kNoGroupOcr) {
          EXPECT_NE(run.slot, m.groupSlot);
        }
        if (v == kNoCodeOcr) {
          EXPECT_NE(run.slot, m.codeSlot);
        }
      }
      if (v == kNoCodeOcr) continue;
      // Every candidate names the code somewhere, so every one is read by some OCR.
      for (int32_t k = 0; k < 4; ++k) EXPECT_FALSE(f.readersOf(k).empty()) << "candidate " << k;
    }
  }
}

TEST(NetTextRoad, Failures) {
  struct Row {
    const char* name;
    int32_t country;
    int32_t reserved1;
    int32_t mode;
    int32_t failure;  // 0 none, 1 bad_alloc, 2 runtime_error
    int32_t status;
  };
  const Row rows[] = {
      {"OCR mode 0", 2, 0, 0, 0, -5},
      {"OCR mode 8 in a multi-country mode", 32, 3, 8, 0, -5},
      {"allocation failure", 2, 0, 6, 1, -1},
      {"network failure", 32, 3, 9, 2, -5},
      {"mode 7", 2, 0, 7, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RoadFixture f(row.country, row.reserved1, row.mode);
    if (row.country == 2) {
      f.addOcr(0, 2);
    } else {
      f.addGroupOcrs();
    }
    f.addPlate("QAT");
    if (row.failure == 1) f.failRun = [] { throw std::bad_alloc(); };
    if (row.failure == 2) f.failRun = [] { throw std::runtime_error("CNN output is invalid."); };
    EXPECT_EQ(f.read(), row.status);
  }
}

// Each group reads its candidates in one batch per layout; a single reading splits by class.
TEST(NetTextRoad, OneBatchPerGroupAndLayout) {
  RoadFixture f(32, 3);
  f.addGroupOcrs();
  for (const char* label : {"QAT", "BHR", "QAT", "ARE", "OMN", "QAT"}) f.addPlate(label);
  ASSERT_EQ(f.read(), 0);
  ASSERT_EQ(f.runs.size(), 3u);
  EXPECT_EQ(f.runs[0].slot, 0);
  EXPECT_EQ(f.runs[0].candidates, (std::vector<int32_t>{0, 2, 5}));
  EXPECT_EQ(f.runs[1].slot, 1);
  EXPECT_EQ(f.runs[1].candidates, (std::vector<int32_t>{3}));
  EXPECT_EQ(f.runs[2].slot, 2);
  EXPECT_EQ(f.runs[2].candidates, (std::vector<int32_t>{1, 4}));
  EXPECT_EQ(f.rectifierRuns, (std::vector<int32_t>{0, 1, 2}));

  RoadFixture single(2, 0);
  single.addOcr(0, 2, true);
  for (int32_t cls : {0, 1, 1, 0}) single.addPlate("", {}, cls);
  ASSERT_EQ(single.read(), 0);
  ASSERT_EQ(single.runs.size(), 2u);
  EXPECT_EQ(single.runs[0].layout, 0);
  EXPECT_EQ(single.runs[0].candidates, (std::vector<int32_t>{0, 3}));
  EXPECT_EQ(single.runs[1].layout, 1);
  EXPECT_EQ(single.runs[1].candidates, (std::vector<int32_t>{1, 2}));
}

}  // namespace
