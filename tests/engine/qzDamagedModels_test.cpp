// Model files that are well formed but mean what OpenCV's importer or layers cannot take are
// refused when the engine is created, each for its own defect, without a crash; the sound models
// they were made from, and a detector of realistic size, load and read the plate as before.
#include "detection/qzDamagedModels.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "detection/qzDetectorNet.h"
#include "detection/qzLPDCNN.h"
#include "detection/qzRealisticDetectorModel.h"
#include "onnx_builder.h"
#include "platform/qzBackend.h"
#include "platform/qzException.h"
#include "qzHostFrameBuffer.h"
#include "qz_lpr.h"

namespace {

using qzdamaged::Slot;
using testing::HasSubstr;

constexpr int32_t kWidth = 96;  // the frame; the detector scales it by 4 into its input
constexpr int32_t kHeight = 72;

// A data directory of the USA on backend kind 0 with the sound detector, rectifier and recognizer.
class DamagedModelsTest : public testing::Test {
 protected:
  void SetUp() override {
    write(qzdamaged::kDetector, qzdet::gridModelBytes(384, 288, 1));
    write(qzdamaged::kRectifier, qzdamaged::soundRectifier());
    write(qzdamaged::kRecognizer, qzdamaged::soundRecognizer());
  }
  void write(Slot slot, const std::string& bytes) {
    qztest::writeFile(dir.file(qzdamaged::fileOf(slot)), bytes);
  }

  // Creates an engine (profile 6) on the directory; when that succeeds, reads one frame with a
  // plate-sized bright block into `plates` (-1 when the frame fails).
  int32_t createAndRead(int32_t& plates, std::string* text = nullptr) {
    QZ_LPR_Configuration config{};
    config.country = qzdamaged::kCountry;
    config.Profile = 6;
    QZ_LPR_PerformanceParams performance{-1, 0, 0, 0, 0, 1, 0};
    QZ_LPR_Engine* engine = nullptr;
    const int32_t status =
        QZ_LPR_CreateEngineExt(&engine, &config, &performance, dir.path().c_str(), "");
    plates = -1;
    if (status != 0) return status;
    const QZ_LPR_VideoParams video{kWidth, kHeight, 2};
    if (QZ_LPR_SetVideoParameters(engine, &video) == 0 &&
        QZ_LPR_SetProcessingMode(engine, 0) == 0) {
      QzHostFrame host(kWidth, kHeight, kWidth, 30);
      for (int32_t r = 32; r < 40; ++r)
        std::fill_n(host.luma.begin() + r * kWidth + 36, 24, uint8_t{235});
      QZ_LPR_LPInfoExSet results{};
      if (QZ_LPR_ProcessFrameEx(engine, &host.frame, &results, 0) == 0) {
        plates = results.count;
        if (text != nullptr && results.count > 0) *text = results.records[0].text;
      }
    }
    QZ_LPR_ReleaseEngine(&engine);
    return status;
  }

  // The backend's message for the model of `slot`, loaded with the tensor names and the sizes the
  // engine gives that slot; empty when it loads.
  std::string loadMessage(Slot slot) {
    std::unique_ptr<qz::INetBackend> net =
        qz::BackendManager::getInstance().getBackend(0)->createNetBackend(-1, 0);
    qz::NetInputFeed feed;
    std::vector<std::string> inputs = {"data"}, outputs;
    if (slot == qzdamaged::kDetector) {
      feed = detectorFeed(&kCnnInputSizes, 3, {-127.0f, 128.0f, true});
      outputs = {"coverage", "bboxes"};
    } else {
      feed.sizes = {qz::NetInputSize{64, 32}};
      feed.channels = 3;
      feed.maxBatch = qz::kMaxNetBatch;
      feed.floatValues = {0.0f, 1.0f, false};
      outputs = {slot == qzdamaged::kRectifier ? "fc0_2" : "fc1_2"};
    }
    net->setInputFeed(feed);
    try {
      net->load(dir.file(qzdamaged::fileOf(slot)), inputs, outputs, "", "");
    } catch (const qz::Exception& e) {
      return e.message();
    }
    return "";
  }

  qztest::TempDir dir;
};

TEST_F(DamagedModelsTest, EachIsRefusedAtCreationForItsDefect) {
  for (const qzdamaged::DamagedModel& model : qzdamaged::damagedModels()) {
    SCOPED_TRACE(model.name);
    write(model.slot, model.bytes());
    int32_t plates = 0;
    EXPECT_EQ(createAndRead(plates), qzdamaged::refusedStatus(model.slot));
    const std::string message = loadMessage(model.slot);
    EXPECT_THAT(message,
                HasSubstr(std::string(qzdamaged::fileOf(model.slot)) + "' " + model.says + ": "));
    EXPECT_THAT(message, HasSubstr(model.defect));
    SetUp();  // the sound files back
  }
}

TEST_F(DamagedModelsTest, SoundModelsLoadAndReadThePlate) {
  struct Row {
    std::string name;
    Slot slot;
    std::string bytes;
    std::string refusal;  // empty: it loads and reads the plate
  };
  std::vector<Row> rows = {
      {"the plain grid detector", qzdamaged::kDetector, qzdet::gridModelBytes(384, 288, 1)},
      {"the realistic detector", qzdamaged::kDetector, qzdet::realisticDetectorBytes(1)},
      {"the recognizer with MatMul", qzdamaged::kRecognizer, qzdamaged::matMulRecognizer()},
      {"the recognizer with ReduceMean", qzdamaged::kRecognizer, qzdamaged::reduceRecognizer()},
      {"the recognizer with MatMul of transposed weights", qzdamaged::kRecognizer,
       qzdamaged::transposedMatMulRecognizer()},
  };
  // A second input: the engine feeds the image alone, and OpenCV runs no network with an input
  // left unset, so it is refused at creation unless it is also a constant.
  const std::string unfed = "is refused: its input 'scale_factor' is not fed by the engine.";
  for (const bool constant : {false, true}) {
    const std::string which = constant ? " with a constant second input" : " with a second input";
    rows.push_back({"the detector" + which, qzdamaged::kDetector,
                    qzdamaged::withSecondInput(qzdet::gridModelBytes(384, 288, 1), constant),
                    constant ? "" : unfed});
    rows.push_back({"the recognizer" + which, qzdamaged::kRecognizer,
                    qzdamaged::withSecondInput(qzdamaged::soundRecognizer(), constant),
                    constant ? "" : unfed});
  }
  // OpenCV's importer folds the shapes of the gather and squeeze stages at the declared input,
  // and its layers then cannot take the engine's other input sizes: the model trial refuses them,
  // where the engine would have failed at input-size index 1.
  for (const qzdamaged::Stage stage : qzdamaged::allStages())
    rows.push_back({"the detector behind a " + qzdamaged::stageName(stage) + " stage",
                    qzdamaged::kDetector, qzdamaged::stagedDetector(stage),
                    stage == qzdamaged::Stage::kGather || stage == qzdamaged::Stage::kSqueeze
                        ? "is refused: OpenCV fails in its layer shapes at 1x3x240x320"
                        : ""});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write(row.slot, row.bytes);
    int32_t plates = 0;
    std::string text;
    if (!row.refusal.empty()) {
      EXPECT_EQ(createAndRead(plates), qzdamaged::refusedStatus(row.slot));
      EXPECT_THAT(loadMessage(row.slot), HasSubstr(row.refusal));
      SetUp();
      continue;
    }
    EXPECT_EQ(createAndRead(plates, &text), 0);
    EXPECT_EQ(plates, 1);
    EXPECT_EQ(text, "AB123");
    EXPECT_EQ(loadMessage(row.slot), "");
    SetUp();
  }
}

}  // namespace
