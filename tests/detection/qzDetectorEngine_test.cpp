// Through the C interface: an engine whose data directory holds the detector of its country is
// created and reports the detector's boxes; without the model file, or with a damaged one, the
// creation reports the computed detector status and leaves the handle null.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "engine/qzAcceptingOcr.h"
#include "engine/qzComponentFactory.h"
#include "engine/qzHostFrameBuffer.h"
#include "onnx_builder.h"
#include "qzDamagedGridModel.h"
#include "qzDetectionTestUtil.h"
#include "qzGridModel.h"
#include "qzHeadModels.h"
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

// A damaged or giant detector file is refused like a missing one: the computed status, a null
// handle, the reason on standard error in one line naming the file, and never a crash or a read
// past the file's data.
TEST(DetectorEngine, DamagedDetectorModelGivesTheComputedStatus) {
  struct Row {
    const char* name;
    std::string bytes;  // empty: a sparse file of 3 GiB
  };
  const Row rows[] = {
      {"unresolved input and a node without op type", qzdet::unresolvedGridModelBytes()},
      {"initializer shorter than its dims", qzdet::shortInitializerGridModelBytes()},
      {"file above the size limit", ""},
  };
  for (const Row& row : rows) {
    qztest::TempDir dir;
    const std::string model = dir.file("net0_0.qzd");
    if (row.bytes.empty()) {
      qztest::writeFile(model, "");
      ASSERT_EQ(::truncate(model.c_str(), off_t{3} << 30), 0) << row.name;
    } else {
      qztest::writeFile(model, row.bytes);
    }
    qztest::writeGlyphWeightFile(dir.path());
    QZ_LPR_Engine* engine = reinterpret_cast<QZ_LPR_Engine*>(0x1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(QZ_LPR_CreateEngine(&engine, dir.path().c_str()), -50000000) << row.name;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.rfind("Model file '" + model + "' ", 0), 0u) << row.name << ": " << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << row.name << ": " << said;
    EXPECT_EQ(engine, nullptr) << row.name;
  }
}

// The real detector with an OCR that loads nothing (the OCR's own models are not the
// subject here); the processor backend also answers to id 7 (backend kind 7).
class HongKongSetUp {
 public:
  HongKongSetUp() : previous_(replaceDefaultComponentFactory(&factory_)) {}
  ~HongKongSetUp() { replaceDefaultComponentFactory(previous_); }

 private:
  class Factory : public QzComponentFactory {
   public:
    std::shared_ptr<QzNewOCR> createOcr() override { return std::make_shared<QzAcceptingOcr>(); }
  };
  qzdet::ProcessorAsSeven seven_;
  Factory factory_;
  QzComponentFactory* previous_;
};

int32_t createHongKong(QZ_LPR_Engine** engine, const std::string& dataDir) {
  QZ_LPR_Configuration config{};
  config.country = 53;
  config.Profile = 6;
  const QZ_LPR_PerformanceParams performance{-1, 7, 0, 0, 0, 1, 0};
  return QZ_LPR_CreateEngineExt(engine, &config, &performance, dataDir.c_str(), "");
}

TEST(DetectorEngine, HongKongEngineReportsTheYoloFastestBox) {
  HongKongSetUp setUp;
  qztest::TempDir dir;
  qztest::writeFile(dir.file("net53_7.qzd"), qzdet::yoloModelBytes());
  QZ_LPR_Engine* engine = nullptr;
  ASSERT_EQ(createHongKong(&engine, dir.path()), QZ_LPR_OK);
  const QZ_LPR_VideoParams video{1920, 1080, 2};
  ASSERT_EQ(QZ_LPR_SetVideoParameters(engine, &video), QZ_LPR_OK);
  ASSERT_EQ(QZ_LPR_SetProcessingMode(engine, 0), QZ_LPR_OK);

  // A dark frame with a white 240 x 160 rectangle at (840, 460).
  QzHostFrame host(1920, 1080, 1920, 0);
  for (int y = 460; y < 620; ++y)
    for (int x = 840; x < 1080; ++x) host.luma[static_cast<size_t>(y * 1920 + x)] = 255;
  QZ_LPR_Frame& frame = host.frame;
  frame.time = QZ_LPR_TimeStamp{};
  frame.time.year = 2026;
  frame.time.day = 1;
  QZ_LPR_LPInfoExSet results{};
  ASSERT_EQ(QZ_LPR_ProcessFrameEx(engine, &frame, &results, 0), QZ_LPR_OK);
  QZ_LPR_LPDInfo boxes{};
  ASSERT_EQ(QZ_LPR_GetLPDInfo(engine, &boxes), QZ_LPR_OK);
  ASSERT_EQ(boxes.count, 1);
  const QZ_LPR_Rect& box = boxes.items[0].box;
  EXPECT_EQ(box.x, 842);
  EXPECT_EQ(box.y, 488);
  EXPECT_EQ(box.width, 237);
  EXPECT_EQ(box.height, 104);
  EXPECT_EQ(boxes.items[0].detectorLabel, 1);
  EXPECT_EQ(QZ_LPR_ReleaseEngine(&engine), QZ_LPR_OK);
}

TEST(DetectorEngine, HongKongWithoutItsDetectorModel) {
  HongKongSetUp setUp;
  qztest::TempDir dir;
  QZ_LPR_Engine* engine = nullptr;
  // Country 53, backend kind 7: -(50,000,000 + 530,000 + 700).
  EXPECT_EQ(createHongKong(&engine, dir.path()), -50530700);
  EXPECT_EQ(engine, nullptr);
}

}  // namespace
