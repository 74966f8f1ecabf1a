// Plate types, regions and countries of the recognizer networks behind the C interface: tiny ONNX
// rectifier and recognizer models beside the tests' grid detector, the real read stage with the
// real plate-type and multi-feature passes, and a scripted network text road.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "detection/qzGridModel.h"
#include "detection/qzILPD.h"
#include "engine/qzComponentFactory.h"
#include "engine/qzLPREngine.h"
#include "onnx_builder.h"
#include "qzAcceptingOcr.h"
#include "qzApplyTestUtil.h"
#include "qzDataDirEngineTest.h"
#include "qzFrameTestUtil.h"
#include "qzRecognizerOnnxModels.h"
#include "qz_lpr.h"
#include "reading/qzPlateReading.h"
#include "reading/qzReadingPasses.h"

namespace {

using qztest::ClassWeights;

constexpr int32_t kWidth = 384;
constexpr int32_t kHeight = 288;

// The built-in passes, but the network text road is scripted: a plate left of the frame's middle
// reads `leftText`, one right of it `rightText`.
class ScriptedTextPasses : public QzReadingPasses {
 public:
  int32_t readTextCnn(QzPlateReader&, const QZ_LPR_EngineParams&, QzLPCandidateVec& candidates,
                      std::vector<std::string>& texts, std::vector<std::string>&,
                      std::vector<std::string>&, const std::string&, int32_t, const cv::Mat&,
                      const QzImageDesc&, const QzImageDesc&, std::vector<cv::Rect>& textBoxes,
                      const QzRankedLists&, std::vector<std::string>& types,
                      QzRankedLists& typeLists) override {
    texts.clear();
    for (size_t i = 0; i < candidates.size(); ++i) {
      texts.push_back(candidates[i].x < kWidth / 2 ? leftText : rightText);
      textBoxes[i] = candidateRect(candidates[i]);
    }
    types.assign(candidates.size(), "");
    typeLists.assign(candidates.size(), {});
    return 0;
  }
  std::string leftText;
  std::string rightText;
};

// The built-in components with the real read stage over the scripted text road; the OCRs load no
// model file.
class TextScriptedFactory : public QzComponentFactory {
 public:
  QzPlateReadStage& plateReadStage() override { return stage; }
  std::shared_ptr<QzNewOCR> createOcr() override { return std::make_shared<QzAcceptingOcr>(); }

  ScriptedTextPasses passes;
  QzReadingStage stage{passes};
};

// A plate colour as full-range BT.601 luma and chroma.
struct Yuv {
  uint8_t y, u, v;
};
constexpr Yuv kWhite{235, 128, 128};
constexpr Yuv kYellow{235, 30, 150};  // about B 62, G 253, R 255

// A dark grey frame of pixel format 2 with 96 x 32 plates of the given colours at the given
// corners. The second plane is laid out as pixel format 2 carries it: kWidth / 2 bytes per row,
// one row per frame row, one U, V pair per four pixels of a row.
QzHostFrame colourFrame(const std::vector<std::pair<cv::Point, Yuv>>& plates) {
  QzHostFrame host(kWidth, kHeight, kWidth, 30);
  host.frame.plane2Width = kWidth / 2;
  host.frame.plane2Height = kHeight;
  for (const auto& [p, colour] : plates) {
    for (int32_t r = p.y; r < p.y + 32; ++r) {
      for (int32_t c = p.x; c < p.x + 96; ++c) {
        host.luma[static_cast<size_t>(r * kWidth + c)] = colour.y;
        const size_t pair = static_cast<size_t>(r * (kWidth / 2) + 2 * (c / 4));
        host.plane2[pair] = colour.u;
        host.plane2[pair + 1] = colour.v;
      }
    }
  }
  return host;
}

class FrameRecognizer : public QzDataDirEngineTest {
 protected:
  void create(const QZ_LPR_Configuration& config) {
    QzDataDirEngineTest::create(factory, config, kWidth, kHeight);
  }
  const QZ_LPR_LPInfoEx* recordWithText(const std::string& text) const {
    for (int32_t i = 0; i < results.count; ++i) {
      if (text == results.records[i].text) return &results.records[i];
    }
    return nullptr;
  }

  TextScriptedFactory factory;
};

// Saudi plate types are read from colour crops converted from both planes: two plates of one
// brightness, one white and one yellow, differ only in the chroma the second plane carries.
TEST_F(FrameRecognizer, SaudiPlateTypeFollowsThePlateColour) {
  // 34 classes, an alphabet of 55 and one text position; "1_PRIVATE" (class 1) scores a constant
  // 5, "27_TAXI" (class 20) 20 x (red - blue).
  std::vector<ClassWeights> classes(34);
  classes[1].constant = 5.0f;
  classes[20].red = 20.0f;
  classes[20].blue = -20.0f;
  qztest::writeFile(dir.file("net35_0.qzd"), qzdet::gridModelBytes(kWidth, kHeight, 1));
  qztest::writeFile(dir.file("net35_0_0.qzt"), qztest::rectifierModel());
  qztest::writeFile(dir.file("net35_0_1.qzt"), qztest::classifierModel(55, classes));
  factory.passes.leftText = "1234ABD";
  factory.passes.rightText = "5678HJK";
  create(makeConfiguration(35, 0, 6, 0, 0, 1));
  QzHostFrame host = colourFrame({{{48, 128}, kWhite}, {{240, 128}, kYellow}});
  process(host);
  ASSERT_EQ(results.count, 2);
  const struct {
    const char* text;
    const char* type;
  } expected[] = {{"1234ABD", "1_PRIVATE"}, {"5678HJK", "27_TAXI"}};
  for (const auto& e : expected) {
    const QZ_LPR_LPInfoEx* r = recordWithText(e.text);
    ASSERT_NE(r, nullptr) << e.text;
    EXPECT_STREQ(r->type, e.type) << e.text;
    EXPECT_STREQ(r->typeCandidates[0].label, e.type) << e.text;
    // The plate score 10 as a confidence, trunc(10 / 0.7), and with the status score 50 the
    // record's type confidence.
    EXPECT_FLOAT_EQ(r->typeCandidates[0].score, 14.0f) << e.text;
    EXPECT_EQ(r->typeConfidence, 64) << e.text;
    EXPECT_STREQ(r->country, "NA") << e.text;
  }
}

// The UAE's Gulf mode: one multi-feature network answers country, region and type. Its class
// "DU_PRV_0" (48) gives country "ARE", region "AE_DU" and type "DU_PRV_0".
TEST_F(FrameRecognizer, GulfModeTakesCountryRegionAndTypeFromOneNetwork) {
  // 202 classes, 71 character classes and one text position. "DU_PRV_0" scores 20 x the crop's
  // brightness, "AZ_PRV_0" (2) a constant 8: a crop on the bright plate is "DU_PRV_0", one beside
  // it on the dark frame would be "AZ_PRV_0".
  std::vector<ClassWeights> classes(202);
  classes[48].blue = 20.0f;
  classes[2].constant = 8.0f;
  qztest::writeFile(dir.file("net20_0.qzd"), qzdet::gridModelBytes(kWidth, kHeight, 1));
  qztest::writeFile(dir.file("net20_0_0.qztc"), qztest::rectifierModel());
  qztest::writeFile(dir.file("net20_0_1.qztc"), qztest::classifierModel(71, classes));
  factory.passes.leftText = "12345";
  create(makeConfiguration(20, 7, 6, 1, 1, 1));
  QzHostFrame host = colourFrame({{{48, 128}, kWhite}});
  process(host);
  ASSERT_EQ(results.count, 1);
  const QZ_LPR_LPInfoEx& r = results.records[0];
  EXPECT_STREQ(r.text, "12345");
  const struct {
    const char* what;
    const char* label;
    const QZ_LPR_AdvFeatureCandidate* candidates;
    int32_t confidence;
    const char* answer;
  } features[] = {{"country", r.country, r.countryCandidates, r.countryConfidence, "ARE"},
                  {"region", r.state, r.stateCandidates, r.stateConfidence, "AE_DU"},
                  {"type", r.type, r.typeCandidates, r.typeConfidence, "DU_PRV_0"}};
  for (const auto& f : features) {
    EXPECT_STREQ(f.label, f.answer) << f.what;
    EXPECT_STREQ(f.candidates[0].label, f.answer) << f.what;
    EXPECT_FLOAT_EQ(f.candidates[0].score, 14.0f) << f.what;
    EXPECT_EQ(f.confidence, 64) << f.what;
  }
}

}  // namespace
