// The per-country text rules on the frame road: scripted readings through QZ_LPR_ProcessFrameEx
// come out refined or dropped, and a rule that fails ends the frame without touching the results.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "common/qzUtilities.h"
#include "countries/qzCountryRulesDB.h"
#include "engine/qzFrameStep.h"
#include "qzFrameTestUtil.h"

namespace {

using FrameTextRules = QzFrameRoadTest;

// A reading of detector class 1, which the format correction leaves as it is.
QzPlateReading classOneReading(const std::string& text, int16_t x = 10) {
  // Places the reading at x, 10 unless the caller says otherwise, so one script can hold several
  // plates side by side.
  QzPlateReading r = makeReading(text, x);
  r.candidateClass = 1;
  return r;
}

// Collects the reported texts as a set, so a comparison does not depend on the order of the
// records; a text reported twice would show up once. Reading stops at the size of the text field.
std::set<std::string> textsOf(const QZ_LPR_LPInfoExSet& results) {
  std::set<std::string> texts;
  for (int32_t i = 0; i < results.count; ++i) {
    texts.insert(fieldText(results.records[i].text, sizeof(results.records[i].text)));
  }
  return texts;
}

// Four readings go in and one text must come out: the word "POLICE", the same word with a zero for
// the O, and the all-digit "1234567" are dropped, while "MH12AB1234" passes.
TEST_F(FrameTextRules, IndiaDropsWordsAndShapesAndKeepsPlates) {
  setCommon(0, 100, 1, 20);
  // Profile 0 takes a copy of the rules the database holds for country 1, the same country that
  // the next line pretends. The map's at() throws if that country has no entry.
  engine->context().profiles.at(0).rules = engine->context().rulesDb->byCountry.at(1);
  pretendCountry(1, 0);
  // Without this guard an empty word list would go unnoticed here and surface only as a wrong set
  // of texts at the end.
  ASSERT_FALSE(engine->context().profiles.at(0).rules.nonPlateWords.empty());
  stage().readings = {classOneReading("POLICE", 0), classOneReading("P0LICE", 40),
                      classOneReading("1234567", 80), classOneReading("MH12AB1234", 120)};
  QzHostFrame host(200, 100, 200);
  auto results = std::make_unique<QZ_LPR_LPInfoExSet>();
  ASSERT_EQ(QZ_LPR_ProcessFrameEx(handle(), &host.frame, results.get(), 0), QZ_LPR_OK);
  EXPECT_EQ(textsOf(*results), std::set<std::string>{"MH12AB1234"});
}

TEST_F(FrameTextRules, GreatBritainSubModeThreeWritesDigits) {
  setCommon(0, 100, 1, 20);
  pretendCountry(13, 3);
  stage().readings = {classOneReading("IO12ABC")};
  QzHostFrame host(200, 100, 200);
  auto results = std::make_unique<QZ_LPR_LPInfoExSet>();
  ASSERT_EQ(QZ_LPR_ProcessFrameEx(handle(), &host.frame, results.get(), 0), QZ_LPR_OK);
  ASSERT_EQ(results->count, 1);
  EXPECT_STREQ(results->records[0].text, "1012ABC");
}

TEST_F(FrameTextRules, IraqStateComesFromTheText) {
  setCommon(0, 100, 1, 20);
  pretendCountry(51, 0);
  live().configuration.classifyState = 1;
  QzPlateReading reading = classOneReading("12A3456");
  // The reading brings a region of its own that differs from the expected "12". If the state were
  // taken from the reading instead of the first two digits of "12A3456", "XX" would show up below.
  std::strcpy(reading.region, "XX");
  stage().readings = {reading};
  QzHostFrame host(200, 100, 200);
  auto results = std::make_unique<QZ_LPR_LPInfoExSet>();
  ASSERT_EQ(QZ_LPR_ProcessFrameEx(handle(), &host.frame, results.get(), 0), QZ_LPR_OK);
  ASSERT_EQ(results->count, 1);
  EXPECT_STREQ(results->records[0].text, "12A3456");
  EXPECT_STREQ(results->records[0].state, "12");
  EXPECT_STREQ(results->records[0].extra, "{\"Code\":\"12\"}");
}

// Runs a good frame first, so that there are last results and a known id to lose, then a frame
// whose text makes the rule fail. Neither the caller's set nor the engine's last results may
// differ afterwards.
TEST_F(FrameTextRules, ARuleThatThrowsEndsTheFrameAndLeavesTheResults) {
  setCommon(0, 100, 1, 20);
  pretendCountry(35, 0);
  stage().readings = {classOneReading("12AB")};
  QzHostFrame host(200, 100, 200);
  auto results = std::make_unique<QZ_LPR_LPInfoExSet>();
  ASSERT_EQ(QZ_LPR_ProcessFrameEx(handle(), &host.frame, results.get(), 0), QZ_LPR_OK);
  ASSERT_EQ(results->count, 1);
  const int32_t id = results->records[0].id;
  // A copy, not a reference: the comparison after the failed frame needs the state as it was
  // before it.
  const auto last = std::make_unique<QZ_LPR_LPInfoExSet>(engine->state->lastResults->plates);

  // 0xD9 opens a two-byte UTF-8 sequence, but the text ends there, so the last character is
  // incomplete.
  stage().readings = {classOneReading("12A\xD9")};
  host.frame.time = stampAt(1000);
  // The pattern makes every kind of write visible, including a mere clearing of the count or the
  // records, which a zeroed set would hide.
  std::memset(results.get(), 0x5A, sizeof(QZ_LPR_LPInfoExSet));
  const auto before = std::make_unique<QZ_LPR_LPInfoExSet>(*results);
  EXPECT_EQ(QZ_LPR_ProcessFrameEx(handle(), &host.frame, results.get(), 0), QZ_LPR_ERR_NOT_READY);
  EXPECT_EQ(std::memcmp(results.get(), before.get(), sizeof(QZ_LPR_LPInfoExSet)), 0);
  EXPECT_EQ(
      std::memcmp(&engine->state->lastResults->plates, last.get(), sizeof(QZ_LPR_LPInfoExSet)), 0);
  QZ_LPR_LPInfoEx info{};
  // The plate of the first frame can still be looked up by its id, with its text unchanged.
  EXPECT_EQ(QZ_LPR_GetLPInfoEx(handle(), id, &info), QZ_LPR_OK);
  EXPECT_STREQ(info.text, "12AB");
}

// The Thai province as the frame road reports it: in the text and as the state, with the
// plate's confidence; the legacy form takes the state out of the text again. The country code
// reaches the caller where the country feature can be on (sub-mode 3); otherwise it is "NA".
TEST_F(FrameTextRules, ThaiProvinceTokenBecomesTextAndState) {
  setCommon(0, 100, 1, 20);
  const std::string plate = "1\u0E01\u0E02234";
  const std::string bangkok =
      "\u0E01\u0E23\u0E38\u0E07\u0E40\u0E17\u0E1E\u0E21\u0E2B\u0E32\u0E19\u0E04\u0E23";
  // Each pair of rows differs only in the legacy flag, and the two pairs differ in the sub-mode
  // and the country feature that goes with it.
  const struct {
    int32_t subMode, classifyCountry;
    bool legacy;
    const char* country;
  } rows[] = {{0, 0, false, "NA"}, {0, 0, true, "NA"}, {3, 1, false, "THA"}, {3, 1, true, "THA"}};
  int64_t ms = 0;
  for (const auto& r : rows) {
    const std::string where =
        "sub-mode " + std::to_string(r.subMode) + ", legacy " + std::to_string(r.legacy);
    pretendCountry(33, r.subMode);
    live().configuration.classifyCountry = r.classifyCountry;
    live().configuration.classifyState = 1;
    // The province arrives as a single token, the Cyrillic letter U+0410, behind the plate; the
    // rule replaces it with the full Thai name.
    stage().readings = {classOneReading(plate + "\u0410")};
    QzHostFrame host(200, 100, 200);
    // One engine serves all four rows, so the time moves on with each: 1000, 2000, 3000 and 4000
    // ms.
    host.frame.time = stampAt(ms += 1000);
    auto results = std::make_unique<QZ_LPR_LPInfoExSet>();
    ASSERT_EQ(QZ_LPR_ProcessFrameEx(handle(), &host.frame, results.get(), r.legacy ? 1 : 0),
              QZ_LPR_OK)
        << where;
    ASSERT_EQ(results->count, 1) << where;
    const QZ_LPR_LPInfoEx& rec = results->records[0];
    EXPECT_EQ(std::string(rec.text), r.legacy ? plate : plate + bangkok) << where;
    EXPECT_EQ(std::string(rec.state), bangkok) << where;
    EXPECT_STREQ(rec.country, r.country) << where;
    EXPECT_EQ(rec.stateConfidence, rec.confidence) << where;
  }
}

// Bangladesh offers no classifier feature, so the caller's record carries the Bengali text with
// country and state "NA"; the frame step's own records hold what the rule wrote.
TEST_F(FrameTextRules, BangladeshRegionTokenBecomesBengaliTextAndLatinState) {
  setCommon(0, 100, 1, 20);
  pretendCountry(47, 0);
  const std::string tail = "\u0997\u09E7\u09E7\u09E8\u09E8\u09E8\u09E8";
  const std::string dhaka = "\u09A2\u09BE\u0995\u09BE";
  // Here the region token is the Latin "A" in front of the plate, and the Bengali name takes its
  // place at the front of the text.
  stage().readings = {classOneReading("A" + tail)};
  QzHostFrame host(200, 100, 200);
  auto step = std::make_unique<QZ_LPR_LPInfoExSet>();
  // Calls the frame step below the C interface, where state and country are still as the rule
  // wrote them; the exported call further down shows what is left for the caller.
  ASSERT_EQ(processFrameStep(*engine, host.frame, *step, 0), QZ_LPR_OK);
  ASSERT_EQ(step->count, 1);
  EXPECT_EQ(std::string(step->records[0].text), dhaka + tail);
  EXPECT_STREQ(step->records[0].state, "Dhaka");
  EXPECT_STREQ(step->records[0].country, "BGD");

  // The scripted reading is still in the stage, so the second frame reads the same plate, one
  // second later.
  host.frame.time = stampAt(1000);
  auto results = std::make_unique<QZ_LPR_LPInfoExSet>();
  ASSERT_EQ(QZ_LPR_ProcessFrameEx(handle(), &host.frame, results.get(), 0), QZ_LPR_OK);
  ASSERT_EQ(results->count, 1);
  EXPECT_EQ(std::string(results->records[0].text), dhaka + tail);
  EXPECT_STREQ(results->records[0].state, "NA");
  EXPECT_STREQ(results->records[0].country, "NA");
}

// Both countries whose rules expand a token get a text that starts with U+0410 and ends in an
// incomplete UTF-8 sequence. The second round also shows that the engine still takes a frame after
// the first one failed.
TEST_F(FrameTextRules, InvalidTokenTextEndsTheFrame) {
  setCommon(0, 100, 1, 20);
  for (const int32_t country : {33, 47}) {
    pretendCountry(country, 0);
    stage().readings = {classOneReading("\u0410B\xD9")};
    QzHostFrame host(200, 100, 200);
    // Stamps of 33000 and 47000 ms keep the time rising from one country to the next.
    host.frame.time = stampAt(country * 1000);
    auto results = std::make_unique<QZ_LPR_LPInfoExSet>();
    EXPECT_EQ(QZ_LPR_ProcessFrameEx(handle(), &host.frame, results.get(), 0), QZ_LPR_ERR_NOT_READY)
        << country;
  }
}

}  // namespace
