// The per-country text rules on the frame road: scripted readings through QZ_LPR_ProcessFrameEx
// come out refined or dropped, and a rule that fails ends the frame without touching the results.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "common/qzUtilities.h"
#include "countries/qzCountryRulesDB.h"
#include "qzFrameTestUtil.h"

namespace {

using FrameTextRules = QzFrameRoadTest;

// A reading of detector class 1, which the format correction leaves as it is.
QzPlateReading classOneReading(const std::string& text, int16_t x = 10) {
  QzPlateReading r = makeReading(text, x);
  r.detectorClass = 1;
  return r;
}

std::set<std::string> textsOf(const QZ_LPR_LPInfoExSet& results) {
  std::set<std::string> texts;
  for (int32_t i = 0; i < results.count; ++i) {
    texts.insert(fieldText(results.records[i].text, sizeof(results.records[i].text)));
  }
  return texts;
}

TEST_F(FrameTextRules, IndiaDropsWordsAndShapesAndKeepsPlates) {
  setCommon(0, 100, 1, 20);
  engine->context().profiles.at(0).rules = engine->context().rulesDb->byCountry.at(1);
  pretendCountry(1, 0);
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

TEST_F(FrameTextRules, ARuleThatThrowsEndsTheFrameAndLeavesTheResults) {
  setCommon(0, 100, 1, 20);
  pretendCountry(35, 0);
  stage().readings = {classOneReading("12AB")};
  QzHostFrame host(200, 100, 200);
  auto results = std::make_unique<QZ_LPR_LPInfoExSet>();
  ASSERT_EQ(QZ_LPR_ProcessFrameEx(handle(), &host.frame, results.get(), 0), QZ_LPR_OK);
  ASSERT_EQ(results->count, 1);
  const int32_t id = results->records[0].id;
  const auto last = std::make_unique<QZ_LPR_LPInfoExSet>(engine->state->lastResults->plates);

  stage().readings = {classOneReading("12A\xD9")};
  host.frame.time = stampAt(1000);
  std::memset(results.get(), 0x5A, sizeof(QZ_LPR_LPInfoExSet));
  const auto before = std::make_unique<QZ_LPR_LPInfoExSet>(*results);
  EXPECT_EQ(QZ_LPR_ProcessFrameEx(handle(), &host.frame, results.get(), 0), QZ_LPR_ERR_NOT_READY);
  EXPECT_EQ(std::memcmp(results.get(), before.get(), sizeof(QZ_LPR_LPInfoExSet)), 0);
  EXPECT_EQ(
      std::memcmp(&engine->state->lastResults->plates, last.get(), sizeof(QZ_LPR_LPInfoExSet)), 0);
  QZ_LPR_LPInfoEx info{};
  EXPECT_EQ(QZ_LPR_GetLPInfoEx(handle(), id, &info), QZ_LPR_OK);
  EXPECT_STREQ(info.text, "12AB");
}

}  // namespace
