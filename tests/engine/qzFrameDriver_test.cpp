// The frame driver: frame refusals before any pixel is touched, the character-count and
// box-width filters, coordinate scaling, character entries, detector boxes and reader failures.
#include "engine/qzFrameDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/qzFrameStep.h"
#include "qzFrameTestUtil.h"

namespace {

using FrameDriver = QzFrameRoadTest;

// An ignore rectangle over the whole frame, so that a blanked plane is all zero.
void ignoreEverything(QZ_LPR_Engine* handle) {
  QZ_LPR_IgnoreRects rects{};
  rects.rects[0] = QZ_LPR_RectF{0.0f, 0.0f, 100.0f, 100.0f};
  rects.count = 1;
  // A failed ASSERT in a helper returns from the helper only, so the calling test would carry on
  // without the rectangle.
  ASSERT_EQ(QZ_LPR_SetIgnoreRects(handle, &rects), QZ_LPR_OK);
}

// std::all_of is true for an empty range, so this says something only about a plane that has
// bytes.
bool allEqual(const std::vector<uint8_t>& bytes, uint8_t value) {
  return std::all_of(bytes.begin(), bytes.end(), [value](uint8_t b) { return b == value; });
}

// Two traces would betray a frame refused too late: the ignore rectangle turns pixels from 0xFF to
// 0, and the scripted detector box shows up in QZ_LPR_GetLPDInfo once the reader has run.
TEST_F(FrameDriver, UnsafeFramesAreRefusedBeforeAnyPixelIsWritten) {
  ignoreEverything(handle());
  stage().boxes = {QzDetectionBox{1, 2, 3, 4, 0}};
  struct Row {
    const char* name;
    int32_t width, height, stride;
    // A captureless lambda converts to this plain function pointer; null leaves the frame as the
    // constructor built it.
    void (*spoil)(QzHostFrame&);
    int32_t status;
  };
  // The video is 200 x 100, so the first two rows fall short in one dimension each. The others
  // have a valid first plane and spoil just the second, which shows that a bad size and a null
  // pointer give different statuses.
  const Row rows[] = {
      {"narrower than the video", 100, 100, 100, nullptr, QZ_LPR_ERR_INVALID_ARG},
      {"shorter than the video", 200, 50, 200, nullptr, QZ_LPR_ERR_INVALID_ARG},
      {"second plane width 0", 200, 100, 200, [](QzHostFrame& f) { f.frame.plane2Width = 0; },
       QZ_LPR_ERR_INVALID_ARG},
      {"second plane height 0", 200, 100, 200, [](QzHostFrame& f) { f.frame.plane2Height = 0; },
       QZ_LPR_ERR_INVALID_ARG},
      {"second plane negative width", 200, 100, 200,
       [](QzHostFrame& f) { f.frame.plane2Width = -4; }, QZ_LPR_ERR_INVALID_ARG},
      {"second plane pointer null", 200, 100, 200, [](QzHostFrame& f) { f.frame.plane2 = nullptr; },
       QZ_LPR_ERR_NOT_READY},
      {"second plane of 2^30 bytes", 200, 100, 200,
       [](QzHostFrame& f) {
         // 40000 * 30000 is 1,200,000,000, above 2^30 (1,073,741,824) yet still within int32_t.
         // Only the described size changes; no buffer that large exists, so the refusal has to
         // come from the numbers alone.
         f.frame.plane2Width = 40000;
         f.frame.plane2Height = 30000;
       },
       QZ_LPR_ERR_FAILED},
  };
  for (const Row& r : rows) {
    QzHostFrame host(r.width, r.height, r.stride, 0xFF);
    if (r.spoil) r.spoil(host);
    QZ_LPR_LPInfoExSet results{};
    EXPECT_EQ(QZ_LPR_ProcessFrameEx(handle(), &host.frame, &results, 0), r.status) << r.name;
    EXPECT_TRUE(allEqual(host.luma, 0xFF)) << r.name << ": the host's pixels were written";
    // The call counter is not reset between rows, so 0 here also covers the rows before.
    EXPECT_EQ(stage().calls, 0) << r.name;
  }
  // The scripted box is still waiting in the stage; a count of 0 means that no refused frame
  // published it.
  QZ_LPR_LPDInfo boxes{};
  ASSERT_EQ(QZ_LPR_GetLPDInfo(handle(), &boxes), QZ_LPR_OK);
  EXPECT_EQ(boxes.count, 0);

  // A frame of the video size is read, and its ignore rectangle blanked but for the last column
  // and row, which the mask never covers.
  QzHostFrame host(200, 100, 200, 0xFF);
  QZ_LPR_LPInfoExSet results{};
  ASSERT_EQ(QZ_LPR_ProcessFrameEx(handle(), &host.frame, &results, 0), QZ_LPR_OK);
  EXPECT_EQ(host.luma[0], 0);
  // Row 98, column 198 is the last pixel the mask reaches, and row 99, column 199 is the corner it
  // leaves alone.
  EXPECT_EQ(host.luma[98 * 200 + 198], 0);
  EXPECT_EQ(host.luma[99 * 200 + 199], 0xFF);
  // One call in total: this frame reached the reader and the refused ones did not.
  EXPECT_EQ(stage().calls, 1);
  EXPECT_EQ(stage().luma.width, 200);
  EXPECT_EQ(stage().luma.height, 100);
  EXPECT_EQ(stage().maxReadings, kMaxReadingsPerFrame);
}

// The reader sees a 200 x 100 window of the luma plane. The step must stay the host's 512 bytes,
// because a step of 200 or 400 would make each row start at the wrong pixel.
TEST_F(FrameDriver, LargerFrameIsReadOverTheVideoSizeWithItsStride) {
  QzHostFrame host(400, 300, 512);
  QZ_LPR_LPInfoExSet results{};
  ASSERT_EQ(QZ_LPR_ProcessFrameEx(handle(), &host.frame, &results, 0), QZ_LPR_OK);
  EXPECT_EQ(stage().luma.width, 200);
  EXPECT_EQ(stage().luma.height, 100);
  EXPECT_EQ(stage().luma.step, 512u);
  // The second plane is not cut to the video size: 400 x 150 is the full width and half the height
  // of the host frame.
  EXPECT_EQ(stage().plane2.width, 400);
  EXPECT_EQ(stage().plane2.height, 150);
}

// Only a second plane of no rows or no columns is refused: its size is not compared with the
// frame's, and the reader gets the plane as the host describes it.
TEST_F(FrameDriver, SecondPlaneOfAnyPositiveSizeIsPassedOn) {
  QzHostFrame host(200, 100, 200);
  host.frame.plane2Height = 1;
  host.frame.plane2Width = 3;
  QZ_LPR_LPInfoExSet results{};
  ASSERT_EQ(QZ_LPR_ProcessFrameEx(handle(), &host.frame, &results, 0), QZ_LPR_OK);
  EXPECT_EQ(stage().plane2.width, 3);
  EXPECT_EQ(stage().plane2.height, 1);
}

// The engine is created directly instead of through the fixture, so that no video size has been
// set when the frame arrives.
TEST(FrameDriverSetUp, FramesBeforeTheVideoParametersAreNotReady) {
  QzFrameTestFactory factory;
  QzLPREngine* engine = nullptr;
  ASSERT_EQ(createEngineImpl(&engine, &factory), QZ_LPR_OK);
  QzHostFrame host(200, 100, 200);
  QZ_LPR_LPInfoExSet results{};
  EXPECT_EQ(QZ_LPR_ProcessFrameEx(frameHandle(engine), &host.frame, &results, 0),
            QZ_LPR_ERR_NOT_READY);
  EXPECT_EQ(factory.stage.calls, 0);
  releaseEngineImpl(&engine);
}

// The first frame succeeds and leaves one record and one box behind. The reader then fails in two
// ways, by a non-zero status and by an exception; both must give the same status and leave that
// record and box retrievable.
TEST_F(FrameDriver, ReaderFailuresLeaveTheLastResults) {
  stage().readings = {makeReading("AB12345")};
  stage().boxes = {QzDetectionBox{10, 20, 100, 30, 0}};
  QzHostFrame host(200, 100, 200);
  QZ_LPR_LPInfoExSet results{};
  ASSERT_EQ(QZ_LPR_ProcessFrameEx(handle(), &host.frame, &results, 0), QZ_LPR_OK);
  ASSERT_EQ(results.count, 1);
  const int32_t id = results.records[0].id;

  for (const bool throws : {false, true}) {
    stage().status = throws ? 0 : 1;
    stage().throwError = throws;
    // With the scripted boxes emptied, the count of 1 below can only come from the first frame.
    stage().boxes = {};
    host.frame.time = stampAt(throws ? 2000 : 1000);
    // Filling the set with 0x5A bytes makes an untouched int32_t count read 0x5A5A5A5A, so even a
    // write of zero would be noticed.
    std::memset(&results, 0x5A, sizeof(results));
    EXPECT_EQ(QZ_LPR_ProcessFrameEx(handle(), &host.frame, &results, 0), QZ_LPR_ERR_NOT_READY)
        << (throws ? "throwing" : "failing") << " reader";
    EXPECT_EQ(results.count, 0x5A5A5A5A) << "the caller's set was written";
    QZ_LPR_LPInfoEx info{};
    EXPECT_EQ(QZ_LPR_GetLPInfoEx(handle(), id, &info), QZ_LPR_OK);
    QZ_LPR_LPDInfo boxes{};
    ASSERT_EQ(QZ_LPR_GetLPDInfo(handle(), &boxes), QZ_LPR_OK);
    EXPECT_EQ(boxes.count, 1);
    // The failed frame still counts as processed.
    EXPECT_EQ(engine->context().lastProcessedTime.second, host.frame.time.second);
  }
}

// The bounds 5 and 10 are inclusive: lengths 4 and 11 go, 5 and 10 stay. The last reading has four
// Arabic digits of two bytes each; counted in bytes it would be 8 and pass, so its absence shows
// that characters are counted.
TEST_F(FrameDriver, ReadingsOutsideTheCharacterBoundsAreDroppedAndTheRestMoveDown) {
  setCommon(0, 100, 5, 10);
  stage().readings = {makeReading("ABCD"), makeReading("ABCDE"), makeReading("ABCDEFGHIJK"),
                      makeReading("0123456789"), makeReading("\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4")};
  QzHostFrame host(200, 100, 200);
  QZ_LPR_LPInfoExSet results{};
  ASSERT_EQ(processFrameEx(*engine, host.frame, results, false), QZ_LPR_OK);
  ASSERT_EQ(results.count, 2);
  EXPECT_STREQ(results.records[0].text, "ABCDE");
  EXPECT_STREQ(results.records[1].text, "0123456789");
  // The engine's slots are compacted along with the records: slot 1 now holds the reading that
  // came fourth.
  EXPECT_EQ(engine->context().slots[1].length, 10u);
}

// Both ends are inclusive: widths 0 and 200, the video width itself, are kept, while -1 and 201
// are dropped.
TEST_F(FrameDriver, RecordsOutsideTheVideoWidthNeverReachTheResults) {
  setCommon(0, 100, 1, 20);
  const struct {
    int16_t width;
    bool kept;
  } rows[] = {{-1, false}, {0, true}, {200, true}, {201, false}};
  for (const auto& r : rows) stage().readings.push_back(makeReading("AB123", 0, 0, r.width, 10));
  QzHostFrame host(200, 100, 200);
  QZ_LPR_LPInfoExSet results{};
  ASSERT_EQ(processFrameEx(*engine, host.frame, results, false), QZ_LPR_OK);
  std::vector<int32_t> widths;
  for (int32_t i = 0; i < results.count; ++i) widths.push_back(results.records[i].box.width);
  EXPECT_EQ(widths, (std::vector<int32_t>{0, 200}));
}

TEST_F(FrameDriver, ReadingsAreMatchedAgainstThePlateFormats) {
  // India's formats: LLDDLLDDDD, LLDLLLDDDD, LLDDLLDDD, LLDDLDDDD, LLDDLDDD.
  const QzCountryRules resolved = engine->context().profiles.at(0).rules;
  // Dropping the X from XMH12AB1234 leaves LLDDLLDDDD, format 0. In MH12AB12O4 that format wants a
  // digit where the O stands, so it becomes 0, unless the detector class is 1. With minChars 2 the
  // eleven characters stay uncut and fit no format, as the longest has ten, hence -1.
  const struct {
    const char* name;
    const char* text;
    int32_t minChars, detectorClass;
    const char* stored;
    int32_t formatIndex;
  } rows[] = {
      {"window cut", "XMH12AB1234", 5, 0, "MH12AB1234", 0},
      {"look-alike corrected", "MH12AB12O4", 5, 0, "MH12AB1204", 0},
      {"no correction for class 1", "MH12AB12O4", 5, 1, "MH12AB12O4", 1},
      {"minChars 2: only the correction", "MH12AB12O4", 2, 0, "MH12AB1204", 0},
      {"minChars 2: no window cut", "XMH12AB1234", 2, 0, "XMH12AB1234", -1},
  };
  for (const auto& r : rows) {
    // The order matters: the engine's own rules go back first, so setCommon runs under the same
    // rules in every row, and the entry for country 1 replaces them only afterwards.
    engine->context().profiles.at(0).rules = resolved;
    setCommon(0, 100, r.minChars, 12);
    engine->context().profiles.at(0).rules = engine->context().rulesDb->byCountry.at(1);
    QzPlateReading reading = makeReading(r.text);
    reading.candidateClass = r.detectorClass;
    stage().readings = {reading};
    QzHostFrame host(200, 100, 200);
    QZ_LPR_LPInfoExSet results{};
    ASSERT_EQ(processFrameEx(*engine, host.frame, results, false), QZ_LPR_OK) << r.name;
    ASSERT_EQ(results.count, 1) << r.name;
    EXPECT_STREQ(results.records[0].text, r.stored) << r.name;
    EXPECT_EQ(engine->context().scores[0].formatIndex, r.formatIndex) << r.name;
    // The reported label is the detector class plus one.
    EXPECT_EQ(results.records[0].detectorLabel, r.detectorClass + 1) << r.name;
  }
}

// The reading carries a country and a region in every row, so an empty field in the record comes
// from the switches and not from missing input. Country 20 fills the country text without
// classifyCountry, but only together with sub-mode 7.
TEST_F(FrameDriver, FeatureTextsAreFilledOnlyForFeaturesSwitchedOn) {
  setCommon(0, 100, 1, 20);
  const struct {
    const char* name;
    int32_t country, subMode, classifyCountry, classifyState;
    bool countryFilled, stateFilled;
  } rows[] = {
      {"all off", 0, 0, 0, 0, false, false},
      {"state on", 0, 0, 0, 1, false, true},
      {"country on", 0, 0, 1, 0, true, false},
      {"gulf mode fills the country", 20, 7, 0, 0, true, false},
      {"uae without the gulf mode", 20, 0, 0, 0, false, false},
  };
  for (const auto& r : rows) {
    pretendCountry(r.country, r.subMode);
    live().configuration.classifyCountry = r.classifyCountry;
    live().configuration.classifyState = r.classifyState;
    QzPlateReading reading = makeReading("AB1234");
    std::strcpy(reading.country, "ARE");
    std::strcpy(reading.region, "AE_DU");
    reading.countryConfidence = 15;
    reading.regionConfidence = 25;
    reading.countryList = {QzLabelScore{0.5f, "ARE"}};
    reading.regionList = {QzLabelScore{0.5f, "AE_DU"}};
    stage().readings = {reading};
    QzHostFrame host(200, 100, 200);
    ASSERT_EQ(
        runFrameDriver(*engine, host.frame, engine->context().results, engine->context().scores),
        QZ_LPR_OK)
        << r.name;
    const QZ_LPR_LPInfoEx& rec = engine->context().results.records[0];
    const QzLPScores& score = engine->context().scores[0];
    EXPECT_STREQ(rec.country, r.countryFilled ? "ARE" : "") << r.name;
    // The record's confidence is the status score plus the feature's own: 60 + 15 = 75 for the
    // country and 60 + 25 = 85 for the state. A feature that is off gives 0, not the bare 60.
    EXPECT_EQ(rec.countryConfidence, r.countryFilled ? 75 : 0) << r.name;
    EXPECT_STREQ(rec.countryCandidates[0].label, r.countryFilled ? "ARE" : "") << r.name;
    EXPECT_EQ(score.countryConfidence, r.countryFilled ? 15 : 0) << r.name;
    EXPECT_STREQ(rec.state, r.stateFilled ? "AE_DU" : "") << r.name;
    EXPECT_EQ(rec.stateConfidence, r.stateFilled ? 85 : 0) << r.name;
    EXPECT_STREQ(rec.stateCandidates[0].label, r.stateFilled ? "AE_DU" : "") << r.name;
    // The switches must not disturb the plate's own scores, which are the same in every row.
    EXPECT_EQ(score.statusScore, 60) << r.name;
    EXPECT_EQ(score.plateConfidence, 30) << r.name;
  }
}

TEST(FrameScaling, HalvesRoundToEven) {
  const struct {
    int64_t value;
    int32_t frame, video, scaled;
  } rows[] = {
      {5, 3, 2, 8},          // 7.5
      {3, 3, 2, 4},          // 4.5
      {7, 3, 2, 10},         // 10.5
      {1, 1, 2, 0},          // 0.5
      {-3, 3, 2, -4},        // -4.5
      {100, 400, 200, 200},  // twice as wide
      {123, 777, 777, 123},  // equal sizes
      {199, 100, 200, 100},  // 99.5
  };
  for (const auto& r : rows) {
    // Rounding half up would turn 4.5 into 5 and 10.5 into 11, and truncation would turn 7.5 into
    // 7, so the rows rule out both.
    EXPECT_EQ(scaleToFrame(r.value, r.frame, r.video), r.scaled)
        << r.value << " * " << r.frame << " / " << r.video;
  }
}

TEST_F(FrameDriver, RecordsAndBoxesAreScaledToTheFrame) {
  setCommon(0, 100, 1, 20);
  stage().readings = {makeReading("AB123", 11, 7, 50, 9)};
  // Two boxes against one reading: detector boxes are reported even when no record belongs to
  // them.
  stage().boxes = {QzDetectionBox{11, 7, 50, 9, 1}, QzDetectionBox{0, 0, 3, 3, 0}};
  QzHostFrame host(400, 200, 400);  // twice the video size
  QZ_LPR_LPInfoExSet results{};
  ASSERT_EQ(QZ_LPR_ProcessFrameEx(handle(), &host.frame, &results, 0), QZ_LPR_OK);
  ASSERT_EQ(results.count, 1);
  const QZ_LPR_Rect& box = results.records[0].box;
  EXPECT_EQ(box.x, 22);
  EXPECT_EQ(box.width, 100);
  EXPECT_EQ(box.y, 14);
  EXPECT_EQ(box.height, 18);
  // Character boxes are scaled like the plate box, by 400 / 200 = 2.
  EXPECT_EQ(results.records[0].chars[1].box.x, 42);  // character at 21 pixels
  EXPECT_EQ(results.records[0].chars[1].box.width, 20);

  QZ_LPR_LPDInfo boxes{};
  ASSERT_EQ(QZ_LPR_GetLPDInfo(handle(), &boxes), QZ_LPR_OK);
  ASSERT_EQ(boxes.count, 2);
  EXPECT_EQ(boxes.items[0].box.x, 22);
  EXPECT_EQ(boxes.items[0].box.height, 18);
  EXPECT_EQ(boxes.items[0].detectorLabel, 2);
  EXPECT_EQ(boxes.items[1].box.width, 6);
  EXPECT_EQ(boxes.items[1].detectorLabel, 1);
}

TEST_F(FrameDriver, CharacterEntriesStopAtTheFirstEmptyOneAndConfidencesAreClamped) {
  setCommon(0, 100, 1, 20);
  QzPlateReading gap = makeReading("ABC");
  // The C stays in the reading's third entry, behind the emptied second one, and must not be
  // copied.
  std::memset(gap.chars[1].utf8, 0, sizeof(gap.chars[1].utf8));
  QzPlateReading confident = makeReading("ABCDE");
  // Reader confidences are in tenths of a percent; the record takes whole percents, truncated and
  // limited to 0 to 100. So 999 gives 99 and 5 gives 0. Without the limit, 5000 would be 500,
  // which a uint8_t would wrap to 244.
  const int32_t tenths[] = {1009, 999, 5, -20, 5000};
  for (int k = 0; k < 5; ++k) confident.chars[k].confidence = tenths[k];
  QzPlateReading arabic = makeReading("\xD9\xA1\xD9\xA2");
  stage().readings = {gap, confident, arabic};
  QzHostFrame host(200, 100, 200);
  QZ_LPR_LPInfoExSet results{};
  ASSERT_EQ(processFrameEx(*engine, host.frame, results, false), QZ_LPR_OK);
  ASSERT_EQ(results.count, 3);

  EXPECT_STREQ(results.records[0].chars[0].utf8, "A");
  EXPECT_EQ(results.records[0].chars[1].utf8[0], '\0');
  EXPECT_EQ(results.records[0].chars[2].utf8[0], '\0') << "entries after an empty one";

  const uint8_t percent[] = {100, 99, 0, 0, 100};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(results.records[1].chars[k].confidence, percent[k]) << "tenths " << tenths[k];
  }
  // One entry holds one whole character, here two bytes, so the two digits fill two entries and
  // the third stays empty.
  EXPECT_EQ(std::string(results.records[2].chars[1].utf8, 2), "\xD9\xA2");
  EXPECT_EQ(results.records[2].chars[2].utf8[0], '\0');
}

}  // namespace
