// Network text reading behind the C interface: the tests' grid detector and tiny ONNX OCR models
// in a temporary data directory, read for profiles 6, 7 and 9.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "detection/qzGridModel.h"
#include "engine/qzComponentFactory.h"
#include "engine/qzLPREngine.h"
#include "onnx_builder.h"
#include "qzFrameTestUtil.h"
#include "qz_lpr.h"
#include "reading/qzOcrOnnxModels.h"
#include "reading/qzReadingPasses.h"

namespace {

constexpr int32_t kWidth = 384;
constexpr int32_t kHeight = 288;
constexpr int32_t kMaxChars = 8;

// The built-in reading stage; keeps a copy of the readings of the last frame.
class RecordingStage : public QzPlateReadStage {
 public:
  int32_t readPlates(const QzPlateReadRequest& request, QzPlateSlot* slots, uint32_t slotCount,
                     uint32_t* count, std::vector<QzDetectionBox>& boxes) override {
    const int32_t status = inner.readPlates(request, slots, slotCount, count, boxes);
    readings.assign(slots, slots + (status == 0 ? *count : 0));
    return status;
  }
  QzReadingStage inner{builtInReadingPasses()};
  std::vector<QzPlateReading> readings;
};

class RecordingFactory : public QzComponentFactory {
 public:
  QzPlateReadStage& plateReadStage() override { return stage; }
  RecordingStage stage;
};

// A dark frame with one bright 96 x 32 plate at (144, 128).
QzHostFrame plateFrame() {
  QzHostFrame host(kWidth, kHeight, kWidth, 30);
  for (int32_t r = 128; r < 160; ++r) {
    for (int32_t c = 144; c < 240; ++c) host.luma[static_cast<size_t>(r * kWidth + c)] = 235;
  }
  return host;
}

struct Case {
  const char* name;
  int32_t country;
  int32_t profile;
  const char* rectifierFile;
  const char* recognizerFile;
  int64_t inputWidth, inputHeight;
  const char* rectifierOutput;
  const char* text;
  float score;
  int32_t confidence;  // of the record; -1: not checked
};

// What one frame through an engine on the case's networks gave.
struct FrameRun {
  QZ_LPR_LPInfoExSet results{};
  QZ_LPR_LPDInfo boxes{};
  std::vector<QzPlateReading> readings;
};

// Writes the case's data directory (grid detector, OCR pair answering `text` with `score`), reads
// the plate frame through the C interface and fills `run`.
void readPlateFrame(const Case& c, float score, FrameRun& run) {
  qztest::TempDir dir;
  // The USA and Europe rules ask for the one-class grid detector.
  qztest::writeFile(dir.file("net" + std::to_string(c.country) + "_0.qzd"),
                    qzdet::gridModelBytes(384, 288, 1));
  qztest::writeFile(dir.file(c.rectifierFile),
                    qztest::ocrRectifierModel(c.inputWidth, c.inputHeight, c.rectifierOutput));
  qztest::writeFile(
      dir.file(c.recognizerFile),
      qztest::ocrRecognizerModel(c.inputWidth, c.inputHeight,
                                 qztest::ocrTextRow(c.country, c.text, score, kMaxChars)));

  RecordingFactory factory;
  QZ_LPR_Configuration config{};
  config.country = c.country;
  config.Profile = c.profile;
  const QZ_LPR_PerformanceParams performance{-1, 0, 0, 0, 0, 1, 0};
  QzLPREngine* created = nullptr;
  ASSERT_EQ(createEngineExt(&created, config, performance, dir.path().c_str(), nullptr, &factory),
            QZ_LPR_OK);
  QZ_LPR_Engine* engine = frameHandle(created);
  const QZ_LPR_VideoParams video{kWidth, kHeight, 2};
  ASSERT_EQ(QZ_LPR_SetVideoParameters(engine, &video), QZ_LPR_OK);
  ASSERT_EQ(QZ_LPR_SetProcessingMode(engine, 0), QZ_LPR_OK);

  QzHostFrame host = plateFrame();
  ASSERT_EQ(QZ_LPR_ProcessFrameEx(engine, &host.frame, &run.results, 0), QZ_LPR_OK);
  ASSERT_EQ(QZ_LPR_GetLPDInfo(engine, &run.boxes), QZ_LPR_OK);
  run.readings = factory.stage.readings;
  QZ_LPR_ReleaseEngine(&engine);
}

// A plate score of 21 gives the record confidence 80: the status score 50 and the plate
// confidence 30.
class FrameNetText : public ::testing::TestWithParam<Case> {};

TEST_P(FrameNetText, RecordCarriesTheOcrText) {
  const Case& c = GetParam();
  FrameRun run;
  ASSERT_NO_FATAL_FAILURE(readPlateFrame(c, c.score, run));

  ASSERT_EQ(run.boxes.count, 1);
  ASSERT_EQ(run.results.count, 1);
  const QZ_LPR_LPInfoEx& record = run.results.records[0];
  EXPECT_STREQ(record.text, c.text);
  EXPECT_EQ(record.box.x, run.boxes.items[0].box.x);
  EXPECT_EQ(record.box.y, run.boxes.items[0].box.y);
  EXPECT_EQ(record.box.width, run.boxes.items[0].box.width);
  EXPECT_EQ(record.box.height, run.boxes.items[0].box.height);
  ASSERT_EQ(run.readings.size(), 1u);
  EXPECT_EQ(run.readings[0].textScore, static_cast<int32_t>(c.score));
  if (c.confidence >= 0) {
    EXPECT_EQ(record.confidence, c.confidence);
  }
}

// A recognizer whose plate score is not a finite number has read nothing: the plate is still
// detected, but no record (and no reading with the best possible confidence) comes out.
TEST_P(FrameNetText, NonFiniteScoreIsAFailedRead) {
  const Case& c = GetParam();
  for (const float score :
       {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(testing::Message() << "score " << score);
    FrameRun run;
    ASSERT_NO_FATAL_FAILURE(readPlateFrame(c, score, run));
    EXPECT_EQ(run.boxes.count, 1);
    EXPECT_EQ(run.results.count, 0);
    EXPECT_TRUE(run.readings.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, FrameNetText,
    testing::Values(Case{"Usa6", 2, 6, "net2_0_0.qzr", "net2_0_1.qzr", 64, 32, "fc0_2", "ABC123",
                         21.0f, 80},
                    Case{"Usa9", 2, 9, "net2_0_0_adv.qzr", "net2_0_1_adv.qzr", 64, 32, "fc0_2_tanh",
                         "XYZ789", 21.0f, 80},
                    // Profile 7 accepts with slot 0 (5.0 in Europe's rules), below slot 2's 7.0.
                    Case{"Europe7", 3, 7, "net3_0_0_p7.qzr", "net3_0_1_p7.qzr", 128, 64, "fc0_2",
                         "KL4567", 6.0f, -1},
                    Case{"Europe7Score21", 3, 7, "net3_0_0_p7.qzr", "net3_0_1_p7.qzr", 128, 64,
                         "fc0_2", "KL4567", 21.0f, 80}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
