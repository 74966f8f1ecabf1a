// The network OCR run for real through the processor backend: OCR kind 64 loads a tiny rectifier
// and recognizer pair from the data directory and reads the recognizer's scripted text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "onnx_builder.h"
#include "reading/qzNewOCR.h"
#include "reading/qzOcrOnnxModels.h"
#include "reading/qzOcrTestUtil.h"

namespace {

TEST(NewOcrOnnx, KindSixtyFourReadsTheScriptedText) {
  // Default alphabet, L = 4: "Q7" then two reject positions, score 0.75.
  std::vector<float> row(1 + 4 * 37, 0.0f);
  row[0] = 0.75f;
  const int classes[] = {17, 34, 0, 0};  // Q, 7, !, !
  for (int j = 0; j < 4; ++j) row[1 + j * 37 + classes[j]] = 2.0f;
  qztest::TempDir dir;
  qztest::writeFile(dir.file("net2_0_0_p7.qzr"), qztest::ocrRectifierModel(128, 64));
  qztest::writeFile(dir.file("net2_0_1_p7.qzr"), qztest::ocrRecognizerModel(128, 64, row));

  QzNewOCR ocr;
  ASSERT_EQ(ocr.init(dir.path().c_str(), "", qztest::ocrProfile(2, 64)), 0);
  EXPECT_EQ(ocr.maxChars, 4);
  EXPECT_EQ(ocr.inputWidth, 128);
  EXPECT_EQ(ocr.inputHeight, 64);
  std::vector<QzOcrResult> results(3);
  ocr.recognize({cv::Mat(30, 100, CV_8U, cv::Scalar(200)), cv::Mat(18, 61, CV_8U, cv::Scalar(20)),
                 cv::Mat(40, 150, CV_8U, cv::Scalar(120))},
                results, {0, 0, 0});
  for (const QzOcrResult& r : results) {
    EXPECT_EQ(r.text, "Q7!!");
    EXPECT_NEAR(r.score, 0.75f, 1e-6);
  }
}

TEST(NewOcrOnnx, LayoutOneRecognizerOfAnotherLengthFailsTheSetUp) {
  // OCR kind 8: layout 0 reads L = 4 positions; a layout 1 recognizer of L = 5 is refused.
  qztest::TempDir dir;
  qztest::writeFile(dir.file("net2_0_0.qzr"), qztest::ocrRectifierModel(64, 32));
  qztest::writeFile(dir.file("net2_0_1.qzr"),
                    qztest::ocrRecognizerModel(64, 32, std::vector<float>(1 + 4 * 37, 0.0f)));
  qztest::writeFile(dir.file("net2_0_2.qzr"), qztest::ocrRectifierModel(64, 32));
  struct Row {
    const char* name;
    int positions;
    int32_t status;
  };
  for (const Row& row : {Row{"same length", 4, 0}, Row{"one position more", 5, -11}}) {
    SCOPED_TRACE(row.name);
    qztest::writeFile(
        dir.file("net2_0_3.qzr"),
        qztest::ocrRecognizerModel(64, 32, std::vector<float>(1 + row.positions * 37, 0.0f)));
    QzNewOCR ocr;
    EXPECT_EQ(ocr.init(dir.path().c_str(), "", qztest::ocrProfile(2, 8)), row.status);
    EXPECT_EQ(ocr.recognizerLayout1 != nullptr, row.status == 0);
    EXPECT_EQ(ocr.rectifierLayout0 != nullptr, row.status == 0);
  }
}

}  // namespace
