// Through the C interface: an engine whose data directory holds the grid detector of
// its default country is created; without the model file the creation reports the
// computed detector status and leaves the handle null.
#include <gtest/gtest.h>

#include "onnx_builder.h"
#include "qzGridModel.h"
#include "qz_lpr.h"
#include "reading/qzGlyphWeightWriter.h"

namespace {

TEST(DetectorEngine, CreateEngineLoadsTheGridDetectorOfItsDataDirectory) {
  qztest::TempDir dir;
  qztest::writeFile(dir.file("net0_0.qzd"), qzdet::gridModelBytes());
  qztest::writeGlyphWeightFile(dir.path());
  QZ_LPR_Engine* engine = nullptr;
  ASSERT_EQ(QZ_LPR_CreateEngine(&engine, dir.path().c_str()), QZ_LPR_OK);
  EXPECT_NE(engine, nullptr);
  EXPECT_EQ(QZ_LPR_ReleaseEngine(&engine), QZ_LPR_OK);
}

TEST(DetectorEngine, MissingDetectorModelGivesTheComputedStatus) {
  qztest::TempDir dir;
  QZ_LPR_Engine* engine = nullptr;
  // Country 0, backend kind 0, facade code 3: -(50,000,000 + 0 + 0).
  EXPECT_EQ(QZ_LPR_CreateEngine(&engine, dir.path().c_str()), -50000000);
  EXPECT_EQ(engine, nullptr);
}

}  // namespace
