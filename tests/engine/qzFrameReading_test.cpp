// The reading pipeline behind the C interface: the engine's real read stage with scripted
// passes, the tests' tiny grid detector, a glyph weight file and host frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "detection/qzGridModel.h"
#include "engine/qzComponentFactory.h"
#include "engine/qzLPREngine.h"
#include "onnx_builder.h"
#include "qzFrameTestUtil.h"
#include "qz_lpr.h"
#include "reading/qzGlyphWeightWriter.h"
#include "reading/qzReadingTestUtil.h"

namespace {

constexpr int32_t kWidth = 384;
constexpr int32_t kHeight = 288;

// The built-in components with the real read stage over scripted passes.
class QzReadingFactory : public QzComponentFactory {
 public:
  QzReadingFactory() : stage(passes) {}
  QzPlateReadStage& plateReadStage() override { return stage; }

  qzread::ScriptedPasses passes;
  QzReadingStage stage;
};

// A dark frame with bright 96 x 32 blocks at the given corners.
QzHostFrame blocksFrame(const std::vector<cv::Point>& corners) {
  QzHostFrame host(kWidth, kHeight, kWidth, 30);
  cv::Mat luma(kHeight, kWidth, CV_8UC1, host.luma.data());
  for (const cv::Point& p : corners) luma(cv::Rect(p.x, p.y, 96, 32)).setTo(235);
  return host;
}

class FrameReading : public ::testing::Test {
 protected:
  void SetUp() override {
    qztest::writeFile(dir.file("net0_0.qzd"), qzdet::gridModelBytes());
    qztest::writeGlyphWeightFile(dir.path());
    const QZ_LPR_Configuration config{};
    const QZ_LPR_PerformanceParams performance{-1, 0, 0, 0, 0, 1, 0};
    QzLPREngine* created = nullptr;
    ASSERT_EQ(createEngineExt(&created, config, performance, dir.path().c_str(), nullptr, &factory),
              QZ_LPR_OK);
    engine = frameHandle(created);
    const QZ_LPR_VideoParams video{kWidth, kHeight, 2};
    ASSERT_EQ(QZ_LPR_SetVideoParameters(engine, &video), QZ_LPR_OK);
    ASSERT_EQ(QZ_LPR_SetProcessingMode(engine, 0), QZ_LPR_OK);
  }
  void TearDown() override { QZ_LPR_ReleaseEngine(&engine); }

  // Processes the frame; the records and the detector boxes.
  void process(QzHostFrame& host) {
    results = QZ_LPR_LPInfoExSet{};
    ASSERT_EQ(QZ_LPR_ProcessFrameEx(engine, &host.frame, &results, 0), QZ_LPR_OK);
    boxes = QZ_LPR_LPDInfo{};
    ASSERT_EQ(QZ_LPR_GetLPDInfo(engine, &boxes), QZ_LPR_OK);
  }

  qztest::TempDir dir;
  QzReadingFactory factory;
  QZ_LPR_Engine* engine = nullptr;
  QZ_LPR_LPInfoExSet results{};
  QZ_LPR_LPDInfo boxes{};
};

bool sameRect(const QZ_LPR_Rect& a, const QZ_LPR_Rect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST_F(FrameReading, RecordsCarryTheTextsAndBoxesOfTheRoad) {
  // The road reads "CD5678" in the one plate; its record has the detector's box.
  factory.passes.legacy = [](QzLPCandidateVec& c, std::vector<std::string>& texts, auto&, auto&,
                             std::vector<cv::Rect>& textBoxes, auto&) {
    texts.assign(c.size(), "CD5678");
    for (size_t i = 0; i < c.size(); ++i) textBoxes[i] = candidateRect(c[i]);
    return 0;
  };
  QzHostFrame one = blocksFrame({{144, 128}});
  process(one);
  ASSERT_EQ(boxes.count, 1);
  ASSERT_EQ(results.count, 1);
  EXPECT_STREQ(results.records[0].text, "CD5678");
  EXPECT_TRUE(sameRect(results.records[0].box, boxes.items[0].box));
  EXPECT_EQ(results.records[0].detectorLabel, 1);

  // Two plates whose texts the road places one above the other are one two-line plate: the
  // upper text then the lower, over the union of both candidate boxes.
  factory.passes.legacy = [](QzLPCandidateVec& c, std::vector<std::string>& texts, auto&, auto&,
                             std::vector<cv::Rect>& textBoxes, auto&) {
    texts = {"AB", "1234"};
    textBoxes[0] = cv::Rect(100, 100, 120, 30);
    textBoxes[1] = cv::Rect(100, 135, 120, 30);
    return c.size() == 2 ? 0 : -5;
  };
  QzHostFrame two = blocksFrame({{24, 40}, {240, 200}});
  process(two);
  ASSERT_EQ(boxes.count, 2);
  ASSERT_EQ(results.count, 1);
  EXPECT_STREQ(results.records[0].text, "AB1234");
  const QZ_LPR_Rect& a = boxes.items[0].box;
  const QZ_LPR_Rect& b = boxes.items[1].box;
  const int32_t left = std::min(a.x, b.x);
  const int32_t top = std::min(a.y, b.y);
  const QZ_LPR_Rect joined{left, top, std::max(a.x + a.width, b.x + b.width) - left,
                           std::max(a.y + a.height, b.y + b.height) - top};
  EXPECT_TRUE(sameRect(results.records[0].box, joined));
}

TEST_F(FrameReading, DetectorBoxesObeyThePlateWidthBounds) {
  QzHostFrame host = blocksFrame({{144, 128}});
  process(host);
  ASSERT_EQ(boxes.count, 1);
  ASSERT_EQ(boxes.items[0].box.width, 80);  // the grid model's boxes are 80 pixels wide
  // Bounds in pixels: trunc(384 * percent * 0.01f), both ends included.
  struct Row {
    int32_t minPercent, maxPercent, want;
  };
  const Row rows[] = {
      {20, 21, 1},   // 76..80
      {21, 100, 1},  // 80..384
      {22, 100, 0},  // 84..384
      {0, 20, 0},    // 0..76
  };
  for (const Row& r : rows) {
    const QZ_LPR_CommonParams common{r.minPercent, r.maxPercent, 2, 10};
    ASSERT_EQ(QZ_LPR_SetCommonParams(engine, &common), QZ_LPR_OK);
    process(host);
    EXPECT_EQ(boxes.count, r.want) << r.minPercent << ".." << r.maxPercent;
  }
}

TEST_F(FrameReading, RegionOfInterestSurvivesAConfigurationChange) {
  const QZ_LPR_Rect rightHalf{50, 0, 50, 100};
  ASSERT_EQ(QZ_LPR_SetROI(engine, 1, &rightHalf), QZ_LPR_OK);
  QZ_LPR_Configuration config{};
  config.Reserved2 = 1;  // a new configuration, so the components are rebuilt
  ASSERT_EQ(QZ_LPR_SetConfiguration(engine, &config), QZ_LPR_OK);
  QzHostFrame left = blocksFrame({{48, 200}});
  process(left);
  EXPECT_EQ(boxes.count, 0);
  QzHostFrame right = blocksFrame({{240, 200}});
  process(right);
  EXPECT_EQ(boxes.count, 1);
}

}  // namespace
