// Plates followed through the frame exports in video mode (processing mode 1): stable ids,
// voted texts in the last results, and ids restarted by QZ_LPR_ResetLPInfo.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/qzUtilities.h"
#include "qzFrameTestUtil.h"

namespace {

using FrameTracking = QzFrameRoadTest;

TEST_F(FrameTracking, PlateKeepsItsIdAndReportsTheVotedText) {
  ASSERT_EQ(QZ_LPR_SetProcessingMode(handle(), 1), QZ_LPR_OK);
  QzHostFrame host(200, 100, 200);
  QZ_LPR_LPInfoExSet results{};
  struct Step {
    int64_t ms;
    const char* reading;  // empty: no plate in the frame
    int32_t count;
    const char* text;  // of the reported plate
  };
  // Profile 0 votes by look-alike weights: B read twice outweighs 8 read once (8 to 7).
  const Step steps[] = {
      {0, "AB12345", 0, ""},           // first sighting, no plate format: not reported yet
      {200, "AB12345", 1, "AB12345"},  // confirmed: id 0
      {400, "A812345", 1, "AB12345"},  // misread, voted back
      {450, "", 1, "AB12345"},         // nothing read 50 ms later: still reported
  };
  for (const Step& s : steps) {
    const std::string name = std::to_string(s.ms) + " ms";
    stage().readings.clear();
    if (s.reading[0] != '\0') stage().readings = {makeReading(s.reading)};
    host.frame.time = stampAt(s.ms);
    ASSERT_EQ(QZ_LPR_ProcessFrameEx(handle(), &host.frame, &results, 0), QZ_LPR_OK) << name;
    ASSERT_EQ(results.count, s.count) << name;
    if (s.count == 0) continue;
    EXPECT_EQ(results.records[0].id, 0) << name;
    EXPECT_EQ(fieldText(results.records[0].text, 160), s.text) << name;
    QZ_LPR_LPInfoEx info{};
    ASSERT_EQ(QZ_LPR_GetLPInfoEx(handle(), 0, &info), QZ_LPR_OK) << name;
    EXPECT_EQ(fieldText(info.text, 160), s.text) << name;
    const QZ_LPR_TimeStamp start = stampAt(0);
    EXPECT_EQ(std::memcmp(&info.firstTime, &start, sizeof(start)), 0) << name;
  }

  // The reset restarts ids: the next plate confirmed is 0 again.
  ASSERT_EQ(QZ_LPR_ResetLPInfo(handle(), 1), QZ_LPR_OK);
  stage().readings = {makeReading("CD67890", 60, 40)};
  for (const int64_t ms : {600, 800}) {
    host.frame.time = stampAt(ms);
    ASSERT_EQ(QZ_LPR_ProcessFrameEx(handle(), &host.frame, &results, 0), QZ_LPR_OK) << ms;
  }
  ASSERT_EQ(results.count, 1);
  EXPECT_EQ(results.records[0].id, 0);
  EXPECT_EQ(fieldText(results.records[0].text, 160), "CD67890");
}

}  // namespace
