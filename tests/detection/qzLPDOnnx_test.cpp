// Real inference: the facade, configured from the resolved profile of Generic (a
// two-class grid detector country), runs a tiny ONNX grid model from a temporary data
// directory through the processor backend.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <string>

#include "detection/qzLPD.h"
#include "detection/qzLPDCNN.h"
#include "qzDetectionTestUtil.h"
#include "qzGridModel.h"

namespace {

TEST(LPDOnnx, FindsTheBrightRectangleOfAFullHdFrame) {
  const QzCountryProfile profile = qzdet::genericProfile();
  ASSERT_EQ(profile.detectorKind, 8);
  qztest::TempDir dir;
  qztest::writeFile(dir.file("net0_0.qzd"), qzdet::gridModelBytes());

  QzLPD::Impl facade(dir.path(), "");
  facade.configure(profile);
  ASSERT_TRUE(facade.hasDetector());

  // A 320 x 160 bright rectangle at (800, 500): input cells 20..27 x 12..16 cover,
  // their 80 x 40 input-pixel boxes average to one centred on the rectangle.
  cv::Mat frame(1080, 1920, CV_8UC1, cv::Scalar(0));
  cv::rectangle(frame, cv::Rect(800, 500, 320, 160), cv::Scalar(255), cv::FILLED);
  QzLPCandidateVec list;
  facade.detect(frame, list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(candidateRect(list[0]), cv::Rect(760, 480, 400, 200));
  EXPECT_EQ(list[0].classIndex, 0);
  EXPECT_EQ(list[0].confidence, 3688) << "40 cells: trunc(1000 ln 40)";

  // Reconfiguring with the same profile keeps the detector and its network.
  const auto detector = facade.detector();
  facade.configure(profile);
  EXPECT_EQ(facade.detector(), detector);

  // An empty frame has no plate.
  facade.detect(cv::Mat(1080, 1920, CV_8UC1, cv::Scalar(0)), list);
  EXPECT_TRUE(list.empty());
}

TEST(LPDOnnx, MissingModelFileFailsCreationWithCodeThree) {
  qztest::TempDir dir;
  QzLPD::Impl facade(dir.path(), "");
  try {
    facade.configure(qzdet::genericProfile());
    ADD_FAILURE() << "nothing thrown";
  } catch (const QzLPDException& e) {
    EXPECT_EQ(e.code, 3);
    EXPECT_STREQ(e.what(), "Can't create CNN LPD.");
  }
  EXPECT_FALSE(facade.hasDetector());
}

}  // namespace
