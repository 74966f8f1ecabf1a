// The frame step and the frame exports: the interval rule, detection-only records, record
// completion, defaults, short records, and the queries of the last frame's results.
#include "engine/qzFrameStep.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/qzUtilities.h"
#include "engine/qzFrameDriver.h"
#include "labels/qzLabelConverters.h"
#include "qzFrameTestUtil.h"

namespace {

using FrameStep = QzFrameRoadTest;

TEST_F(FrameStep, IntervalRuleSkipsFramesTooCloseToTheLastProcessedOne) {
  struct Row {
    int32_t mode, minIntervalMs;
    int64_t offsetMs;  // of the second frame from the first
    bool skipped;
  };
  const Row rows[] = {
      {1, 0, 0, false},   {1, 0, -1, true},    {1, 0, -1000, true}, {1, 0, -1001, false},
      {1, 40, 0, true},   {1, 40, 39, true},   {1, 40, 40, false},  {1, 40, 5000, false},
      {0, 40, 10, false}, {0, 0, -500, false}, {1, 999, 998, true}, {1, 999, -1001, false},
  };
  stage().readings = {makeReading("AB12345")};
  stage().boxes = {QzDetectionBox{1, 2, 30, 4, 0}};
  for (const Row& r : rows) {
    const std::string name = "mode " + std::to_string(r.mode) + ", interval " +
                             std::to_string(r.minIntervalMs) + ", offset " +
                             std::to_string(r.offsetMs);
    live().performance.minFrameIntervalMs = r.minIntervalMs;
    ASSERT_EQ(QZ_LPR_ResetLPInfo(handle(), 1), QZ_LPR_OK);
    live().processingMode = 0;  // never skips: the first frame becomes the reference
    QzHostFrame host(200, 100, 200);
    host.frame.time = stampAt(0);
    QZ_LPR_LPInfoExSet results{};
    ASSERT_EQ(QZ_LPR_ProcessFrameEx(handle(), &host.frame, &results, 0), QZ_LPR_OK) << name;
    const int callsBefore = stage().calls;
    live().processingMode = r.mode;

    host.frame.time = stampAt(r.offsetMs);
    std::memset(&results, 0x5A, sizeof(results));
    ASSERT_EQ(QZ_LPR_ProcessFrameEx(handle(), &host.frame, &results, 0), QZ_LPR_OK) << name;
    EXPECT_EQ(stage().calls - callsBefore, r.skipped ? 0 : 1) << name;
    // Mode 1 follows plates: one without a plate format is reported from its second sighting.
    EXPECT_EQ(results.count, r.skipped || r.mode == 1 ? 0 : 1) << name;
    if (r.skipped) {
      EXPECT_EQ(results.records[31].id, 0) << name << ": a skipped frame's set is all zero";
    }
    const QZ_LPR_TimeStamp reference = engine->context().lastProcessedTime;
    const QZ_LPR_TimeStamp expected = stampAt(r.skipped ? 0 : r.offsetMs);
    EXPECT_EQ(std::memcmp(&reference, &expected, sizeof(reference)), 0)
        << name << ": reference time";
  }
}

TEST_F(FrameStep, SkippedFrameMeasuresTheNextAgainstTheSameReferenceAndKeepsTheBoxes) {
  live().performance.minFrameIntervalMs = 40;
  live().processingMode = 1;
  stage().readings = {makeReading("AB12345")};
  stage().boxes = {QzDetectionBox{1, 2, 30, 4, 0}, QzDetectionBox{5, 6, 70, 8, 1}};
  QzHostFrame host(200, 100, 200);
  QZ_LPR_LPInfoExSet results{};
  // A plate without a plate format is reported from its second sighting on.
  host.frame.time = stampAt(-200);
  ASSERT_EQ(QZ_LPR_ProcessFrameEx(handle(), &host.frame, &results, 0), QZ_LPR_OK);
  host.frame.time = stampAt(0);
  ASSERT_EQ(QZ_LPR_ProcessFrameEx(handle(), &host.frame, &results, 0), QZ_LPR_OK);
  ASSERT_EQ(results.count, 1);
  const int32_t id = results.records[0].id;

  stage().boxes.clear();
  host.frame.time = stampAt(30);
  ASSERT_EQ(QZ_LPR_ProcessFrameEx(handle(), &host.frame, &results, 0), QZ_LPR_OK);
  EXPECT_EQ(results.count, 0);
  QZ_LPR_LPInfoEx info{};
  EXPECT_EQ(QZ_LPR_GetLPInfoEx(handle(), id, &info), QZ_LPR_ERR_NOT_FOUND);
  QZ_LPR_LPDInfo boxes{};
  ASSERT_EQ(QZ_LPR_GetLPDInfo(handle(), &boxes), QZ_LPR_OK);
  EXPECT_EQ(boxes.count, 2) << "the boxes of the last processed frame stay";

  host.frame.time = stampAt(45);  // 15 ms after the skipped frame, 45 after the reference
  ASSERT_EQ(QZ_LPR_ProcessFrameEx(handle(), &host.frame, &results, 0), QZ_LPR_OK);
  EXPECT_EQ(results.count, 1);
}

TEST_F(FrameStep, DetectionOnlyRecordsOfSubMode2FollowThePlateWidthBounds) {
  setVideo(1000, 100);
  stage().boxes = {QzDetectionBox{10, 20, 90, 30, 0}, QzDetectionBox{300, 20, 300, 30, 1}};
  const struct {
    int32_t minWidth, maxWidth;
    std::vector<int32_t> widths;
  } rows[] = {{10, 25, {}}, {5, 25, {90}}, {5, 30, {90, 300}}, {9, 9, {90}}, {0, 0, {}}};
  for (const auto& r : rows) {
    const std::string name =
        "bounds " + std::to_string(r.minWidth) + "% to " + std::to_string(r.maxWidth) + "%";
    live().configuration.Reserved1 = 0;
    setCommon(r.minWidth, r.maxWidth, 5, 10);
    live().configuration.Reserved1 = 2;
    QzHostFrame host(1000, 100, 1000);
    host.frame.time = stampAt(stage().calls * 1000);
    QZ_LPR_LPInfoExSet results{};
    ASSERT_EQ(QZ_LPR_ProcessFrameEx(handle(), &host.frame, &results, 0), QZ_LPR_OK) << name;
    ASSERT_EQ(results.count, static_cast<int32_t>(r.widths.size())) << name;
    for (int32_t i = 0; i < results.count; ++i) {
      const QZ_LPR_LPInfoEx& rec = results.records[i];
      EXPECT_EQ(rec.box.width, r.widths[i]) << name;
      EXPECT_EQ(rec.id, -1) << name;
      EXPECT_EQ(rec.confidence, 30) << name;
      EXPECT_EQ(rec.detectorLabel, 0) << name;
      EXPECT_STREQ(rec.text, "") << name;
      EXPECT_EQ(rec.chars[0].utf8[0], '\0') << name;
      EXPECT_STREQ(rec.country, "NA") << name;
      EXPECT_STREQ(rec.location[0], "NA") << name;
      EXPECT_EQ(std::memcmp(&rec.firstTime, &host.frame.time, sizeof(rec.firstTime)), 0) << name;
      EXPECT_EQ(std::memcmp(&rec.lastTime, &host.frame.time, sizeof(rec.lastTime)), 0) << name;
    }
    if (results.count > 0) {
      QZ_LPR_LPInfoEx info{};
      ASSERT_EQ(QZ_LPR_GetLPInfoEx(handle(), -1, &info), QZ_LPR_OK) << name;
      EXPECT_EQ(info.box.width, r.widths[0]) << name << ": id -1 finds the first";
    }
  }

  // With a plate read, no detection-only record is added.
  live().configuration.Reserved1 = 0;
  setCommon(0, 100, 5, 10);
  live().configuration.Reserved1 = 2;
  stage().readings = {makeReading("AB12345")};
  QzHostFrame host(1000, 100, 1000);
  host.frame.time = stampAt(60000);
  QZ_LPR_LPInfoExSet results{};
  ASSERT_EQ(QZ_LPR_ProcessFrameEx(handle(), &host.frame, &results, 0), QZ_LPR_OK);
  ASSERT_EQ(results.count, 1);
  EXPECT_NE(results.records[0].id, -1);
}

// A record as the frame step leaves it, for completion.
QZ_LPR_LPInfoEx recordOf(const std::string& text, const std::string& type, const std::string& state,
                         const std::string& country) {
  QZ_LPR_LPInfoEx r{};
  copyTextField(r.text, sizeof(r.text), text);
  copyTextField(r.type, sizeof(r.type), type);
  copyTextField(r.state, sizeof(r.state), state);
  copyTextField(r.country, sizeof(r.country), country);
  r.confidence = 77;
  r.stateConfidence = 11;
  r.typeConfidence = 22;
  return r;
}

std::string categoryOf(int32_t country, const std::string& type) {
  return kPlateCategoryConverters.at(country)(type);
}

TEST_F(FrameStep, RecordCompletionByCountry) {
  const std::string ar1 = "\xD9\xA1", ar2 = "\xD9\xA2", ar3 = "\xD9\xA3", ar5 = "\xD9\xA5";
  struct Row {
    const char* name;
    int32_t country, subMode;
    bool legacy;
    std::string text, type, state, recordCountry;
    std::string wantText, wantType, wantExtra;
    int32_t wantState, wantTypeConf;
  };
  const Row rows[] = {
      {"iraq, state NA", 51, 0, true, "12A3456", "IRQ_PRIVATE", "NA", "IRQ", "12A3456",
       categoryOf(51, "IRQ_PRIVATE"), "{\"Code\":\"NA\"}", 77, 22},
      {"iraq legacy", 51, 0, true, "12 a3456", "T", "12", "IRQ", "12-3456", categoryOf(51, "T"),
       "{\"Code\":\"12\"}", 77, 22},
      {"iraq not legacy", 51, 0, false, "12A3456", "T", "12", "IRQ", "12A3456", "T",
       "{\"Code\":\"12\"}", 77, 22},
      {"iraq arabic-indic digits", 51, 0, true, ar1 + ar2 + ar3 + ar5, "T", "12", "IRQ", "12-35",
       categoryOf(51, "T"), "{\"Code\":\"" + ar1 + ar2 + "\"}", 77, 22},
      {"kuwait legacy", 52, 0, true, "12345", "KWT_PRIVATE_0", "NA", "KWT", "1-2345",
       categoryOf(52, "KWT_PRIVATE_0"), "{\"Code\":\"1\"}", 11, 22},
      {"kuwait not legacy", 52, 0, false, "12345", "KWT_PRIVATE_0", "NA", "KWT", "12345",
       "KWT_PRIVATE_0", "{\"Code\":\"1\"}", 11, 22},
      {"kuwait arabic-indic", 52, 0, true, ar5 + ar1 + ar2, "KWT_PRIVATE_0", "NA", "KWT",
       ar5 + "-" + ar1 + ar2, categoryOf(52, "KWT_PRIVATE_0"), "{\"Code\":\"" + ar5 + "\"}", 11,
       22},
      {"kuwait one character", 52, 0, true, "7", "KWT_PUBLIC_1", "NA", "KWT", "7",
       categoryOf(52, "KWT_PUBLIC_1"), "{\"Code\":\"7\"}", 11, 22},
      {"kuwait code escaped", 52, 0, false, "\"\\12", "KWT_PUBLIC_1", "NA", "KWT", "\"\\12",
       "KWT_PUBLIC_1", "{\"Code\":\"\\\"\\\\\"}", 11, 22},
      {"kuwait control character", 52, 0, false,
       "\x01"
       "2",
       "KWT_PRIVATE_0", "NA", "KWT",
       "\x01"
       "2",
       "KWT_PRIVATE_0", "{\"Code\":\"\\u0001\"}", 11, 22},
      {"kuwait other type", 52, 0, true, "12345", "KWT_OTHER", "NA", "KWT", "12345",
       categoryOf(52, "KWT_OTHER"), "{\"Code\":\"NA\"}", 11, 22},
      {"uae colour and code", 20, 0, false, "AB1234", "DU_PRV_1", "NA", "ARE", "AB1234", "DU_PRV_1",
       "{\"Color\":\"WHITE\",\"Code\":\"AB\"}", 11, 22},
      {"uae without code", 20, 0, false, "1234", "XX", "NA", "ARE", "1234", "XX",
       "{\"Color\":\"NA\",\"Code\":\"NA\"}", 11, 22},
      {"gulf mode: kuwaiti plate", 20, 7, false, "12345", "KWT_PRIVATE_0", "NA", "KWT", "12345",
       "KWT_PRIVATE_0", "{\"Code\":\"1\"}", 11, 22},
      {"gulf mode: uae plate", 20, 7, false, "AB1234", "DU_PRV_1", "NA", "ARE", "AB1234",
       "DU_PRV_1", "{\"Color\":\"WHITE\",\"Code\":\"AB\"}", 11, 22},
      {"gulf mode: unknown code is no country", 52, 1, true, "12345", "KWT_PRIVATE_0", "NA", "XYZ",
       "12345", "KWT_PRIVATE_0", "", 11, 22},
      {"taiwan type confidence", 6, 0, false, "AB1234", "T", "S", "TWN", "AB1234", "T", "", 11, 77},
      {"thailand legacy drops the province", 33, 0, true, "AB1234BKK", "T", "BKK", "THA", "AB1234",
       "T", "", 77, 22},
      {"hong kong sub-mode 3", 53, 3, false, "AB1234", "T", "S", "HK", "AB1234", "T", "", 77, 22},
      {"hong kong sub-mode 0", 53, 0, false, "AB1234", "T", "S", "HK", "AB1234", "T", "", 11, 22},
      {"china", 5, 0, false, "AB1234", "T", "S", "CN", "AB1234", "T", "", 77, 22},
      {"no category converter keeps the type", 2, 0, true, "AB1234", "USA_TYPE", "S", "USA",
       "AB1234", "USA_TYPE", "", 11, 22},
  };
  for (const Row& r : rows) {
    pretendCountry(r.country, r.subMode);
    QZ_LPR_LPInfoEx record = recordOf(r.text, r.type, r.state, r.recordCountry);
    completeRecord(*engine, record, r.legacy);
    EXPECT_EQ(fieldText(record.text, sizeof(record.text)), r.wantText) << r.name;
    EXPECT_EQ(fieldText(record.type, sizeof(record.type)), r.wantType) << r.name;
    EXPECT_EQ(fieldText(record.extra, sizeof(record.extra)), r.wantExtra) << r.name;
    EXPECT_EQ(record.stateConfidence, r.wantState) << r.name;
    EXPECT_EQ(record.typeConfidence, r.wantTypeConf) << r.name;
  }
}

TEST(FrameJson, EscapingLeavesOrdinaryTextsAloneAndNeverHalfACharacter) {
  const struct {
    const char* name;
    std::string text, literal;
  } rows[] = {
      {"ascii", "AB", "\"AB\""},
      {"empty", "", "\"\""},
      {"two-byte character", "\xD9\xA1", "\"\xD9\xA1\""},
      {"four-byte character", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      {"quote", "a\"b", "\"a\\\"b\""},
      {"backslash", "a\\b", "\"a\\\\b\""},
      {"control characters", "\n\t\x1f", "\"\\n\\t\\u001f\""},
      {"more control characters", "\b\f\r\x0b", "\"\\b\\f\\r\\u000b\""},
      {"lead byte without its tail",
       "\xD9"
       "1",
       "\"1\""},
      {"stray continuation byte",
       "\xA1"
       "A",
       "\"A\""},
      {"character cut at the end", "A\xF0\x9F\x98", "\"A\""},
      {"overlong NUL", "A\xC0\x80", "\"A\""},
      {"overlong three-byte form",
       "\xE0\x80\xAF"
       "B",
       "\"B\""},
      {"surrogate",
       "\xED\xA0\x80"
       "B",
       "\"B\""},
      {"above U+10FFFF",
       "\xF4\x90\x80\x80"
       "B",
       "\"B\""},
      {"largest code point", "\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\""},
  };
  for (const auto& r : rows) EXPECT_EQ(jsonStringLiteral(r.text), r.literal) << r.name;
}

TEST_F(FrameStep, SwitchedOffFeaturesBecomeNAWithoutConfidenceOrRank) {
  setCommon(0, 100, 1, 20);
  QzPlateReading reading = makeReading("AB1234");
  std::strcpy(reading.country, "XX");
  std::strcpy(reading.region, "R1");
  std::strcpy(reading.type, "T1");
  reading.countryConfidence = reading.regionConfidence = reading.typeConfidence = 40;
  reading.typeList = {QzLabelScore{0.9f, "T1"}};
  stage().readings = {reading};
  QzHostFrame host(200, 100, 200);
  QZ_LPR_LPInfoExSet results{};
  ASSERT_EQ(QZ_LPR_ProcessFrameEx(handle(), &host.frame, &results, 0), QZ_LPR_OK);
  ASSERT_EQ(results.count, 1);
  const QZ_LPR_LPInfoEx& r = results.records[0];
  EXPECT_EQ(r.confidence, 90);
  EXPECT_STREQ(r.country, "NA");
  EXPECT_STREQ(r.state, "NA");
  EXPECT_STREQ(r.type, "NA");
  EXPECT_EQ(r.countryConfidence, 0);
  EXPECT_EQ(r.stateConfidence, 0);
  EXPECT_EQ(r.typeConfidence, 0);
  EXPECT_EQ(r.typeCandidates[0].label[0], '\0');
  EXPECT_EQ(r.countryMaxRank, 0);
  EXPECT_EQ(r.stateMaxRank, 0);
  EXPECT_EQ(r.typeMaxRank, 0);
  EXPECT_STREQ(r.location[0], "NA");
}

// Location texts that fill their arrays (no NUL) reach the records, full and short, and the
// parameter block cut to 127 bytes or fewer before a character the cut would split, and ended
// with NUL; a text that holds its NUL comes as it was given.
TEST_F(FrameStep, LocationTextsEndInNulWhereverTheyAreCopied) {
  const std::string a127(127, 'a');
  struct Row {
    const char* name;
    std::string given;  // fills the 128 bytes, or less with a NUL after it
    std::string stored;
  } rows[] = {
      {"128 bytes of one-byte characters", a127 + "b", a127},
      {"a two-byte character across the end", std::string(126, 'a') + "\xC3\xA9",
       std::string(126, 'a')},
      {"a three-byte character across the end", std::string(125, 'a') + "\xE2\x82\xAC",
       std::string(125, 'a')},
      {"127 bytes and the NUL", a127, a127},
  };
  QZ_LPR_LocationParams location{};
  for (size_t k = 0; k < QZ_LPR_LOCATION_COUNT; ++k) {
    ASSERT_LE(rows[k].given.size(), sizeof(location.text[k]));
    std::memcpy(location.text[k], rows[k].given.data(), rows[k].given.size());
  }
  ASSERT_EQ(QZ_LPR_SetLocationParams(handle(), &location), QZ_LPR_OK);
  stage().readings = {makeReading("AB12345")};
  QzHostFrame host(200, 100, 200);
  QZ_LPR_LPInfoExSet full{};
  ASSERT_EQ(QZ_LPR_ProcessFrameEx(handle(), &host.frame, &full, 0), QZ_LPR_OK);
  ASSERT_EQ(full.count, 1);
  host.frame.time = stampAt(1000);
  QZ_LPR_LPInfoSet brief{};
  ASSERT_EQ(QZ_LPR_ProcessFrame_Ext(handle(), &host.frame, &brief), QZ_LPR_OK);
  ASSERT_EQ(brief.count, 1);
  QZ_LPR_EngineParams params{};
  ASSERT_EQ(QZ_LPR_GetEngineParams(handle(), &params), QZ_LPR_OK);
  const std::pair<const char*, const char(*)[QZ_LPR_TEXT_SIZE]> copies[] = {
      {"full record", full.records[0].location},
      {"short record", brief.records[0].location},
      {"parameter block", params.location.text}};
  for (size_t k = 0; k < QZ_LPR_LOCATION_COUNT; ++k) {
    for (const auto& [where, texts] : copies) {
      SCOPED_TRACE(std::string(rows[k].name) + ", " + where);
      const char* text = texts[k];
      ASSERT_NE(std::memchr(text, '\0', QZ_LPR_TEXT_SIZE), nullptr);
      EXPECT_EQ(std::string(text), rows[k].stored);
    }
  }
}

// A stamp whose fields lie beyond their range is accepted, and the records keep it field by field.
TEST_F(FrameStep, StampFieldsBeyondTheirRangeStayInTheRecords) {
  struct Row {
    const char* name;
    uint16_t month, day, hour, milliseconds;
  } rows[] = {
      {"month 12", 12, 10, 12, 0},
      {"day 0", 4, 0, 12, 0},
      {"hour 24", 4, 10, 24, 0},
      {"5000 milliseconds", 4, 10, 12, 5000},
  };
  stage().readings = {makeReading("AB12345")};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QzHostFrame host(200, 100, 200);
    host.frame.time = stampAt(0);
    host.frame.time.month = row.month;
    host.frame.time.day = row.day;
    host.frame.time.hour = row.hour;
    host.frame.time.milliseconds = row.milliseconds;
    ASSERT_EQ(QZ_LPR_ResetLPInfo(handle(), 1), QZ_LPR_OK);
    QZ_LPR_LPInfoExSet results{};
    ASSERT_EQ(QZ_LPR_ProcessFrameEx(handle(), &host.frame, &results, 0), QZ_LPR_OK);
    ASSERT_EQ(results.count, 1);
    EXPECT_EQ(std::memcmp(&results.records[0].firstTime, &host.frame.time, 16), 0);
    EXPECT_EQ(std::memcmp(&results.records[0].lastTime, &host.frame.time, 16), 0);
  }
}

TEST_F(FrameStep, ShortRecordsEqualTheFullOnesFieldByField) {
  QZ_LPR_LocationParams location{};
  std::strcpy(location.text[0], "Gate 4");
  std::strcpy(location.text[3], "North");
  ASSERT_EQ(QZ_LPR_SetLocationParams(handle(), &location), QZ_LPR_OK);
  setCommon(0, 100, 1, 20);
  pretendCountry(51, 0);
  live().configuration.classifyState = 1;  // Iraq reads its state from the text: no ranks
  QzPlateReading first = makeReading("12A3456", 5, 6, 70, 20);
  std::strcpy(first.region, "12");
  first.regionConfidence = 5;
  stage().readings = {first, makeReading("77ABC", 50, 60, 40, 10)};
  for (const bool legacy : {true, false}) {
    QzHostFrame host(200, 100, 200);
    host.frame.time = stampAt(legacy ? 0 : 1000);
    QZ_LPR_LPInfoSet shortSet{};
    ASSERT_EQ(legacy ? QZ_LPR_ProcessFrame(handle(), &host.frame, &shortSet)
                     : QZ_LPR_ProcessFrame_Ext(handle(), &host.frame, &shortSet),
              QZ_LPR_OK);
    ASSERT_EQ(shortSet.count, 2);
    for (int32_t i = 0; i < shortSet.count; ++i) {
      const QZ_LPR_LPInfo& s = shortSet.records[i];
      QZ_LPR_LPInfoEx full{};
      ASSERT_EQ(QZ_LPR_GetLPInfoEx(handle(), s.id, &full), QZ_LPR_OK);
      QZ_LPR_LPInfo fromQuery{};
      ASSERT_EQ(QZ_LPR_GetLPInfo(handle(), s.id, &fromQuery), QZ_LPR_OK);
      EXPECT_EQ(std::memcmp(&fromQuery, &s, sizeof(s)), 0) << "record " << i;
      EXPECT_EQ(std::memcmp(&s.box, &full.box, sizeof(s.box)), 0);
      EXPECT_EQ(std::memcmp(s.text, full.text, sizeof(s.text)), 0);
      EXPECT_EQ(std::memcmp(&s.firstTime, &full.firstTime, sizeof(s.firstTime)), 0);
      EXPECT_EQ(std::memcmp(&s.lastTime, &full.lastTime, sizeof(s.lastTime)), 0);
      EXPECT_EQ(std::memcmp(s.location, full.location, sizeof(s.location)), 0);
      EXPECT_EQ(s.confidence, full.confidence);
      EXPECT_EQ(s.countryConfidence, full.countryConfidence);
      EXPECT_EQ(s.stateConfidence, full.stateConfidence);
      EXPECT_EQ(s.typeConfidence, full.typeConfidence);
      EXPECT_EQ(std::memcmp(s.country, full.country, sizeof(s.country)), 0);
      EXPECT_EQ(std::memcmp(s.state, full.state, sizeof(s.state)), 0);
      EXPECT_EQ(std::memcmp(s.type, full.type, sizeof(s.type)), 0);
      EXPECT_EQ(std::memcmp(s.extra, full.extra, sizeof(s.extra)), 0);
      EXPECT_STREQ(s.location[0], "Gate 4");
      EXPECT_STREQ(s.location[3], "North");
    }
    EXPECT_STREQ(shortSet.records[0].text, legacy ? "12-A3456" : "12A3456");
    EXPECT_STREQ(shortSet.records[0].extra, "{\"Code\":\"12\"}");
    EXPECT_EQ(shortSet.records[0].stateConfidence, shortSet.records[0].confidence);
    EXPECT_STREQ(shortSet.records[1].extra, "{\"Code\":\"NA\"}");
  }
}

TEST_F(FrameStep, ShortRecordExportsRefuseABadTimeStampAndLeaveTheBuffer) {
  QzHostFrame host(200, 100, 200);
  host.frame.time.year = 1960;
  QZ_LPR_LPInfoSet set;
  std::memset(&set, 0x33, sizeof(set));
  EXPECT_EQ(QZ_LPR_ProcessFrame(handle(), &host.frame, &set), QZ_LPR_ERR_INVALID_ARG);
  QzHostFrame small(100, 100, 100);  // smaller than the video size
  EXPECT_EQ(QZ_LPR_ProcessFrame_Ext(handle(), &small.frame, &set), QZ_LPR_ERR_INVALID_ARG);
  EXPECT_EQ(set.count, 0x33333333);
  EXPECT_EQ(QZ_LPR_ProcessFrame(handle(), nullptr, &set), QZ_LPR_ERR_INVALID_ARG);
  EXPECT_EQ(QZ_LPR_ProcessFrameEx(nullptr, &host.frame, nullptr, 0), QZ_LPR_ERR_INVALID_ARG);
}

// A reading with five ranked candidates of every feature, labelled "<feature><rank>".
QzPlateReading rankedReading() {
  QzPlateReading r = makeReading("AB1234");
  std::strcpy(r.country, "C0");
  std::strcpy(r.region, "S0");
  std::strcpy(r.type, "T0");
  for (int k = 0; k < 5; ++k) {
    const float score = 0.9f - 0.1f * static_cast<float>(k);
    r.countryList.push_back(QzLabelScore{score, "C" + std::to_string(k)});
    r.regionList.push_back(QzLabelScore{score, "S" + std::to_string(k)});
    r.typeList.push_back(QzLabelScore{score, "T" + std::to_string(k)});
  }
  return r;
}

TEST_F(FrameStep, MaximumRanksBoundTheRankedValueQueries) {
  // Countries whose rules offer the country and state classifiers with profile 6 and backend 0.
  // In the European sub-mode (Germany, 14, with sub-mode 1) the country of origin is ranked by
  // the European classifier and the state by Germany's.
  const struct {
    int32_t country, subMode;
    int32_t countryRanks, stateRanks;
  } configs[] = {{14, 1, 5, 4}, {25, 0, 3, 5}, {2, 0, 1, 5}};
  for (const auto& c : configs) {
    const std::string name =
        "country " + std::to_string(c.country) + ", sub-mode " + std::to_string(c.subMode);
    QZ_LPR_Configuration config{};
    config.country = c.country;
    config.Reserved1 = c.subMode;
    config.Profile = 6;
    config.classifyCountry = 1;
    config.classifyState = 1;
    ASSERT_EQ(QZ_LPR_SetConfiguration(handle(), &config), QZ_LPR_OK) << name;
    setCommon(0, 100, 1, 20);
    stage().readings = {rankedReading()};
    QzHostFrame host(200, 100, 200);
    host.frame.time = stampAt(stage().calls * 1000);
    QZ_LPR_LPInfoExSet results{};
    ASSERT_EQ(QZ_LPR_ProcessFrameEx(handle(), &host.frame, &results, 0), QZ_LPR_OK) << name;
    ASSERT_EQ(results.count, 1) << name;
    const QZ_LPR_LPInfoEx& record = results.records[0];
    EXPECT_EQ(record.countryMaxRank, c.countryRanks) << name;
    EXPECT_EQ(record.stateMaxRank, c.stateRanks) << name;
    EXPECT_EQ(record.typeMaxRank, 0) << name;
    EXPECT_STREQ(record.state, "S0") << name;
    EXPECT_STREQ(record.type, "NA") << name;

    const struct {
      int32_t feature;
      uint32_t n;
      int32_t status;
    } queries[] = {
        {0, static_cast<uint32_t>(c.countryRanks), QZ_LPR_OK},
        {0, static_cast<uint32_t>(c.countryRanks) + 1, QZ_LPR_ERR_INVALID_ARG},
        {1, static_cast<uint32_t>(c.stateRanks), QZ_LPR_OK},
        {1, static_cast<uint32_t>(c.stateRanks) + 1, QZ_LPR_ERR_INVALID_ARG},
        {1, 0, QZ_LPR_ERR_INVALID_ARG},
        {3, 1, QZ_LPR_ERR_INVALID_ARG},
    };
    for (const auto& q : queries) {
      const std::string row =
          name + ", feature " + std::to_string(q.feature) + ", n " + std::to_string(q.n);
      QZ_LPR_AdvFeatureValue values[6];
      std::memset(values, 0x11, sizeof(values));
      EXPECT_EQ(QZ_LPR_GetRankNAdvFeatureValues(handle(), record.id, 0, q.feature, q.n, values),
                q.status)
          << row;
      if (q.status != QZ_LPR_OK) {
        EXPECT_EQ(values[0].label[0], 0x11) << row << ": output written on failure";
        continue;
      }
      const char prefix = q.feature == 0 ? 'C' : 'S';
      for (uint32_t k = 0; k < q.n; ++k) {
        EXPECT_EQ(std::string(values[k].label), prefix + std::to_string(k)) << row;
        EXPECT_FLOAT_EQ(values[k].score, 0.9f - 0.1f * static_cast<float>(k)) << row;
      }
      EXPECT_EQ(values[q.n].label[0], 0x11) << row << ": written beyond n";
    }
    QZ_LPR_AdvFeatureValue value;
    EXPECT_EQ(QZ_LPR_GetRankNAdvFeatureValues(handle(), record.id + 100, 0, 0, 1, &value),
              QZ_LPR_ERR_NOT_FOUND)
        << name;
  }
}

TEST_F(FrameStep, EuropeanStateRanksFollowTheMemberCountryWhateverRecordZeroHolds) {
  QZ_LPR_Configuration config{};
  config.country = 14;
  config.Reserved1 = 1;
  config.Profile = 6;
  config.classifyState = 1;
  ASSERT_EQ(QZ_LPR_SetConfiguration(handle(), &config), QZ_LPR_OK);
  setCommon(0, 100, 1, 20);
  // Record 0 may carry the European rule set (country 3), which has no state classifier.
  for (const int32_t recordCountry : {14, 3}) {
    engine->context().profiles.at(0).rules.country = recordCountry;
    stage().readings = {rankedReading()};
    QzHostFrame host(200, 100, 200);
    host.frame.time = stampAt(stage().calls * 1000);
    QZ_LPR_LPInfoExSet results{};
    ASSERT_EQ(QZ_LPR_ProcessFrameEx(handle(), &host.frame, &results, 0), QZ_LPR_OK)
        << "record 0 of country " << recordCountry;
    ASSERT_EQ(results.count, 1);
    EXPECT_EQ(results.records[0].stateMaxRank, 4) << "record 0 of country " << recordCountry;
    QZ_LPR_AdvFeatureValue values[4];
    EXPECT_EQ(QZ_LPR_GetRankNAdvFeatureValues(handle(), results.records[0].id, 0, 1, 4, values),
              QZ_LPR_OK)
        << "record 0 of country " << recordCountry;
    EXPECT_STREQ(values[3].label, "S3");
  }
}

TEST_F(FrameStep, QueriesBeforeTheFirstFrameFindNothing) {
  for (const int32_t id : {-1, 0, 1, 7}) {
    QZ_LPR_LPInfoEx full{};
    QZ_LPR_LPInfo brief{};
    EXPECT_EQ(QZ_LPR_GetLPInfoEx(handle(), id, &full), QZ_LPR_ERR_NOT_FOUND) << id;
    EXPECT_EQ(QZ_LPR_GetLPInfo(handle(), id, &brief), QZ_LPR_ERR_NOT_FOUND) << id;
  }
  QZ_LPR_LPDInfo boxes;
  std::memset(&boxes, 0x77, sizeof(boxes));
  ASSERT_EQ(QZ_LPR_GetLPDInfo(handle(), &boxes), QZ_LPR_OK);
  EXPECT_EQ(boxes.count, 0);
  EXPECT_EQ(boxes.items[0].detectorLabel, 0x77777777);
  EXPECT_EQ(QZ_LPR_GetLPDInfo(handle(), nullptr), QZ_LPR_ERR_INVALID_ARG);
  EXPECT_EQ(QZ_LPR_GetLPInfoEx(nullptr, 0, nullptr), QZ_LPR_ERR_INVALID_ARG);
}

TEST_F(FrameStep, DetectorListWritesExactlyItsCountOfItems) {
  for (const size_t count : {0u, 3u, 64u, 70u}) {
    stage().boxes.assign(count, QzDetectionBox{1, 2, 3, 4, 5});
    QzHostFrame host(200, 100, 200);
    host.frame.time = stampAt(static_cast<int64_t>(count) * 1000);
    QZ_LPR_LPInfoExSet results{};
    ASSERT_EQ(QZ_LPR_ProcessFrameEx(handle(), &host.frame, &results, 0), QZ_LPR_OK);
    std::vector<uint8_t> bytes(sizeof(QZ_LPR_LPDInfo), 0xAB);
    ASSERT_EQ(QZ_LPR_GetLPDInfo(handle(), reinterpret_cast<QZ_LPR_LPDInfo*>(bytes.data())),
              QZ_LPR_OK);
    const size_t listed = std::min<size_t>(count, 64);
    const size_t written = 4 + 20 * listed;
    EXPECT_EQ(std::count(bytes.begin() + static_cast<long>(written), bytes.end(), 0xAB),
              static_cast<long>(bytes.size() - written))
        << count << " boxes";
    QZ_LPR_LPDInfo info{};
    std::memcpy(&info, bytes.data(), sizeof(info));
    EXPECT_EQ(info.count, static_cast<int32_t>(listed)) << count << " boxes";
    if (listed > 0) {
      EXPECT_EQ(info.items[listed - 1].detectorLabel, 6) << count << " boxes";
    }
  }
}

}  // namespace
