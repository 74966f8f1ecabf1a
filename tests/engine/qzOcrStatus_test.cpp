// OCR set-up statuses as the engine reports them through the C interface: profile 0 (country 0)
// needs the glyph weight file, and a multi-country mode reports the first OCR that cannot load.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "countries/qzCountrySizeTables.h"
#include "detection/qzGridModel.h"
#include "onnx_builder.h"
#include "qzApplyTestUtil.h"
#include "qzEngineTestUtil.h"
#include "qz_lpr.h"
#include "reading/qzGlyphWeightWriter.h"
#include "reading/qzOcrOnnxModels.h"

namespace {

TEST(OcrStatus, CreateEngineNeedsAValidGlyphWeightFile) {
  struct Row {
    const char* name;
    bool write;
    std::string bytes;
    int32_t status;
    std::string message;  // after "Model file '<dir>/net0_0.qzr' "; "" for none
  };
  const std::string valid = qztest::validGlyphWeightFile();
  const Row rows[] = {
      {"no glyph file", false, "", -14, "not found.\n"},
      {"64,097 bytes", true, valid + '\0', -14,
       "is not in the glyph weight format.\nError in input file format\n"},
      {"valid file", true, valid, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qztest::TempDir dir;
    const std::string message =
        row.message.empty() ? "" : "Model file '" + dir.file("net0_0.qzr") + "' " + row.message;
    qztest::writeFile(dir.file("net0_0.qzd"), qzdet::gridModelBytes());
    if (row.write) qztest::writeGlyphWeightFile(dir.path(), row.bytes);
    QZ_LPR_Engine* handle = reinterpret_cast<QZ_LPR_Engine*>(0x1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(QZ_LPR_CreateEngine(&handle, dir.path().c_str()), row.status);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), message);
    EXPECT_EQ(handle != nullptr, row.status == 0);
    if (handle != nullptr) {
      EXPECT_EQ(QZ_LPR_ReleaseEngine(&handle), QZ_LPR_OK);
    }
  }
}

// The logging detector and classifiers, with the library's own OCR.
class RealOcrFactory : public QzLoggingFactory {
 public:
  std::shared_ptr<QzNewOCR> createOcr() override { return std::make_shared<QzNewOCR>(); }
};

// The OCR networks of a country for OCR kinds 4 and 8 on backend kind 0, reading ten positions.
void writeOcrModels(const qztest::TempDir& dir, int32_t country) {
  const auto size = kOcrAlphabetSizes.find(country);
  const size_t classes = size == kOcrAlphabetSizes.end() ? 37 : size->second;
  const std::string prefix = "net" + std::to_string(country) + "_0_";
  for (const char* rectifier : {"0", "2"}) {
    qztest::writeFile(dir.file(prefix + rectifier + ".qzr"), qztest::ocrRectifierModel(64, 32));
  }
  for (const char* recognizer : {"1", "3"}) {
    qztest::writeFile(
        dir.file(prefix + recognizer + ".qzr"),
        qztest::ocrRecognizerModel(64, 32, std::vector<float>(1 + 10 * classes, 0.0f)));
  }
}

TEST(OcrStatus, MiddleEastModeReportsTheFirstOcrThatCannotLoad) {
  qztest::TempDir dir;
  qztest::writeGlyphWeightFile(dir.path());
  for (const int32_t country : {32, 20, 28, 35}) writeOcrModels(dir, country);
  RealOcrFactory factory;
  QzLPREngine* engine = nullptr;
  ASSERT_EQ(createEngineExt(&engine, makeConfiguration(0, 0, 0), defaultPerformance(),
                            dir.path().c_str(), nullptr, &factory),
            QZ_LPR_OK);
  const QZ_LPR_Configuration middleEast = makeConfiguration(32, 3, 6);
  // Egypt (36), backend kind 0, its first model (type 2): -(2 + 100 * (500,000 + 100 * 36)).
  EXPECT_EQ(QZ_LPR_SetConfiguration(asHandle(engine), &middleEast), -50360002);
  writeOcrModels(dir, 36);
  EXPECT_EQ(QZ_LPR_SetConfiguration(asHandle(engine), &middleEast), QZ_LPR_OK);
  releaseEngineImpl(&engine);
}

}  // namespace
