// Real inference of the FCOS and YOLO-FastestV2 detectors: the facade runs tiny ONNX head
// models from a temporary data directory on the processor backend, for a test profile of
// kind 32 and for Hong Kong's resolved profile (kind 16, backend kind 7, served here by the
// processor backend registered under id 7).
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "countries/qzCapabilities.h"
#include "countries/qzCountryRulesDB.h"
#include "detection/qzLPD.h"
#include "detection/qzLPDFCOS.h"
#include "detection/qzLPDYF.h"
#include "onnx_builder.h"
#include "qzDetectionTestUtil.h"
#include "qzHeadModels.h"

namespace {

// Hong Kong, profile 6, backend kind 7.
QzCountryProfile hongKongProfile() {
  QzCountryRulesDB db;
  db.init();
  QzEngineSettings settings;
  settings.profile = 6;
  settings.backend = 7;
  QzCountryProfile profile;
  EXPECT_EQ(resolveCountryProfile(settings, 53, db.byCountry, 0, profile), 0);
  return profile;
}

// A dark 1920 x 1080 frame with a white 240 x 160 rectangle at (840, 460): input cell
// (5, 5) of the 11 x 11 grid lies wholly inside it, its neighbours mostly outside.
cv::Mat brightRectangleFrame() {
  cv::Mat frame(1080, 1920, CV_8UC1, cv::Scalar(0));
  cv::rectangle(frame, cv::Rect(840, 460, 240, 160), cv::Scalar(255), cv::FILLED);
  return frame;
}

TEST(LPDHeadsOnnx, BothDetectorsFindTheBrightRectangle) {
  qzdet::ProcessorAsSeven seven;  // backend kind 7 must be present for the profile to resolve
  const QzCountryProfile hongKong = hongKongProfile();
  ASSERT_EQ(hongKong.detectorKind, 16);
  qztest::TempDir dir;
  qztest::writeFile(dir.file("net0_0.qzd"), qzdet::fcosModelBytes());
  qztest::writeFile(dir.file("net53_7.qzd"), qzdet::yoloModelBytes());
  const cv::Mat frame = brightRectangleFrame();

  QzLPD::Impl facade(dir.path(), "");
  facade.configure(qzdet::headProfile(32));
  ASSERT_NE(dynamic_cast<QzLPDFCOS*>(facade.detector().get()), nullptr);
  QzLPCandidateVec list;
  facade.detect(frame, list);
  // The cell's box reaches 24 input pixels around its centre (176, 176): input
  // (152, 152)-(200, 200), floor(1920 x 152 / 352) = 829, floor(1080 x 152 / 352) = 466,
  // floor(1920 x 48 / 352) = 261, floor(1080 x 48 / 352) = 147; score
  // sqrt(sigmoid(7.5) x 0.5) = 0.7069.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(candidateRect(list[0]), cv::Rect(829, 466, 261, 147));
  EXPECT_EQ(list[0].confidence, 706);

  // 32 -> 16 on one facade replaces the detector.
  facade.configure(hongKong);
  ASSERT_NE(dynamic_cast<QzLPDYF*>(facade.detector().get()), nullptr);
  EXPECT_EQ(facade.currentTypeBit(), 16);
  facade.detect(frame, list);
  // Anchor pair 4 (43.43 x 33.82 input pixels) at the cell centre (0.5, 0.5):
  // x = rint(1920 (0.5 - 43.43 / 704)) = 842, y = rint(1080 (0.5 - 33.82 / 704)) = 488,
  // w = rint(1920 x 43.43 / 352) = 237, h = rint(1080 x 33.82 / 352) = 104.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(candidateRect(list[0]), cv::Rect(842, 488, 237, 104));
  EXPECT_EQ(list[0].confidence, 999);

  // A dark frame has no plate.
  facade.detect(cv::Mat(1080, 1920, CV_8UC1, cv::Scalar(0)), list);
  EXPECT_TRUE(list.empty());
}

TEST(LPDHeadsOnnx, MissingHongKongModelFailsCreationWithCodeThree) {
  qzdet::ProcessorAsSeven seven;
  qztest::TempDir dir;
  QzLPD::Impl facade(dir.path(), "");
  try {
    facade.configure(hongKongProfile());
    ADD_FAILURE() << "nothing thrown";
  } catch (const QzLPDException& e) {
    EXPECT_EQ(e.code, 3);
    EXPECT_STREQ(e.what(), "Can't create CNN LPD.");
  }
  EXPECT_FALSE(facade.hasDetector());
}

}  // namespace
