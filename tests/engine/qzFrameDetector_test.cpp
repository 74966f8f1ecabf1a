// The built-in read stage with the real detector facade and the tests' tiny grid detector: the
// detector boxes of a frame, searched within the region of interest and reported in pixels of
// the whole frame.
#include <gtest/gtest.h>

#include <cstdlib>

#include "detection/qzGridModel.h"
#include "onnx_builder.h"
#include "qzFrameTestUtil.h"
#include "qz_lpr.h"
#include "reading/qzGlyphWeightWriter.h"

namespace {

constexpr int32_t kWidth = 384;
constexpr int32_t kHeight = 288;

// A dark frame with a bright 96 x 32 block at (x, y).
QzHostFrame blockFrame(int32_t x, int32_t y) {
  QzHostFrame host(kWidth, kHeight, kWidth, 30);
  for (int32_t r = y; r < y + 32; ++r) {
    for (int32_t c = x; c < x + 96; ++c) host.luma[static_cast<size_t>(r * kWidth + c)] = 235;
  }
  return host;
}

TEST(FrameDetector, BoxesOfTheRegionOfInterestAreReportedInFramePixels) {
  qztest::TempDir dir;
  qztest::writeFile(dir.file("net0_0.qzd"), qzdet::gridModelBytes());
  qztest::writeGlyphWeightFile(dir.path());
  QZ_LPR_Engine* engine = nullptr;
  ASSERT_EQ(QZ_LPR_CreateEngine(&engine, dir.path().c_str()), QZ_LPR_OK);
  const QZ_LPR_VideoParams video{kWidth, kHeight, 2};
  ASSERT_EQ(QZ_LPR_SetVideoParameters(engine, &video), QZ_LPR_OK);
  ASSERT_EQ(QZ_LPR_SetProcessingMode(engine, 0), QZ_LPR_OK);

  struct Row {
    const char* name;
    int32_t roiEnabled;
    QZ_LPR_Rect roi;  // percent
    int32_t blockX, blockY;
    int32_t boxes;
  };
  const Row rows[] = {
      {"whole frame, block on the left", 0, {0, 0, 100, 100}, 48, 200, 1},
      {"right half, block on the left", 1, {50, 0, 50, 100}, 48, 200, 0},
      {"right half, block on the right", 1, {50, 0, 50, 100}, 240, 200, 1},
      {"lower half, block below", 1, {0, 50, 100, 50}, 240, 200, 1},
  };
  int32_t wholeFrameX = 0;
  int32_t wholeFrameY = 0;
  for (const Row& r : rows) {
    ASSERT_EQ(QZ_LPR_SetROI(engine, r.roiEnabled, &r.roi), QZ_LPR_OK) << r.name;
    QzHostFrame host = blockFrame(r.blockX, r.blockY);
    QZ_LPR_LPInfoExSet results{};
    ASSERT_EQ(QZ_LPR_ProcessFrameEx(engine, &host.frame, &results, 0), QZ_LPR_OK) << r.name;
    QZ_LPR_LPDInfo boxes{};
    ASSERT_EQ(QZ_LPR_GetLPDInfo(engine, &boxes), QZ_LPR_OK) << r.name;
    ASSERT_EQ(boxes.count, r.boxes) << r.name;
    if (r.boxes == 0) continue;
    const QZ_LPR_Rect& box = boxes.items[0].box;
    EXPECT_EQ(boxes.items[0].detectorLabel, 1) << r.name;
    if (!r.roiEnabled) {
      wholeFrameX = box.x - r.blockX;
      wholeFrameY = box.y - r.blockY;
      EXPECT_LT(std::abs(wholeFrameX), 24) << r.name << ": the box lies on the block";
      EXPECT_LT(std::abs(wholeFrameY), 24) << r.name << ": the box lies on the block";
    } else {
      // The same block found through a region of interest lies at the same place of the frame.
      EXPECT_EQ(box.x - r.blockX, wholeFrameX) << r.name;
      EXPECT_EQ(box.y - r.blockY, wholeFrameY) << r.name;
    }
  }
  EXPECT_EQ(QZ_LPR_ReleaseEngine(&engine), QZ_LPR_OK);
}

}  // namespace
