// The YOLO-FastestV2 detector over a fake network whose head maps the tests program:
// boxes and confidences of its detections, its failures, the network input, its
// anchors, configuration and reloading, and the fine-tune step that spares near boxes.
#include "detection/qzLPDYF.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/qzException.h"
#include "qzDetectionTestUtil.h"
#include "qzHeadTestUtil.h"

namespace {

using qzdet::boxesOf;
using qzdet::Box;
using qzdet::countOf;
using qzdet::expectThrows;
using qzdet::headConfig;
using qzdet::headScript;
using qzdet::logit;
using qzdet::squareInput;
using qzdet::YoloHeads;

QzLPDConfig yoloConfig() { return headConfig(16, "net53_0.qzd"); }

// The objectness logit that gives `score` with a single class: sigmoid(obj)^0.6.
float objFor(double score) { return logit(std::pow(score, 1.0 / 0.6)); }

// A 1920 x 1080 image at input-size index 0 (352 x 352): sx = 1920 / 352, sy = 1080 / 352.
// Box raw values 0 put a box of the anchor's size at the cell centre, e.g. stride-16
// cell (10, 11) with anchor pair 0 (6.02 x 4.46 input pixels): x1 = 10.5 / 22 - 3.01 / 352,
// so x = rint(899.95) = 900, w = rint(32.84) = 33, y = rint(557.70) = 558, h = rint(13.68) = 14.
// Objectness 7.5 scores 0.99967, confidence 999.
TEST(LPDYF, DetectionCases) {
  struct Row {
    const char* name;
    size_t classes;
    std::function<void(YoloHeads&)> program;
    int32_t minPlateHeight;
    std::vector<Box> expected;
  };
  const float kHigh = 7.5f;
  // The raw h that makes anchor pair 0 exactly 0.05 of the input high (17.6 input pixels).
  const float h05 = logit(std::sqrt(0.05 / (4.46 / 352.0)) / 2.0);
  const std::vector<Row> rows = {
      {"one plate",
       1,
       [&](YoloHeads& h) { h.add(0, 10, 11, 0, 0, 0, 0, 0, kHigh); },
       0,
       {{900, 558, 33, 14, 999}}},
      {"score 0.2505 stays",
       1,
       [&](YoloHeads& h) { h.add(0, 10, 11, 0, 0, 0, 0, 0, objFor(0.2505)); },
       0,
       {{900, 558, 33, 14, 250}}},
      {"score 0.1995 goes",
       1,
       [&](YoloHeads& h) { h.add(0, 10, 11, 0, 0, 0, 0, 0, objFor(0.1995)); },
       0,
       {}},
      {"every class id is a plate",
       3,
       [&](YoloHeads& h) {
         h.add(0, 10, 11, 0, 0, 0, 0, 0, kHigh);
         qzdet::setHead(h.maps[2], 2, 11, 10, 5.0f);  // p = e^5 / (e^5 + 2)
       },
       0,
       {{900, 558, 33, 14, 994}}},
      {"17.6 input pixels high, minPlateHeight 17",
       1,
       [&](YoloHeads& h) { h.add(0, 10, 11, 0, 0, 0, 0, h05, kHigh); },
       17,
       {{900, 538, 33, 54, 999}}},
      {"17.6 input pixels high, minPlateHeight 18",
       1,
       [&](YoloHeads& h) { h.add(0, 10, 11, 0, 0, 0, 0, h05, kHigh); },
       18,
       {}},
      {"reaching the right border: x + w is the image width",
       1,
       [&](YoloHeads& h) { h.add(0, 21, 5, 2, 0, 0, 0, 0, kHigh); },
       0,
       {{1789, 240, 131, 59, 999}}},
      {"x at the image width: no candidate",
       1,
       [&](YoloHeads& h) { h.add(0, 21, 5, 0, 10, 0, -10, 0, kHigh); },
       0,
       {}},
      {"overlapping detections both stay, best first",
       1,
       [&](YoloHeads& h) {
         h.add(0, 10, 10, 0, 0, 0, 0, 0, 3.0f);  // small, inside the big one
         h.add(1, 5, 5, 2, 0, 0, 0, 0, kHigh);   // pair 6: 174.2 x 91.17
       },
       0,
       {{485, 400, 950, 280, 999}, {900, 509, 33, 14, 971}}},
      {"NaN objectness and infinite box values give nothing",
       1,
       [&](YoloHeads& h) {
         h.add(0, 10, 11, 0, 0, 0, 0, 0, std::numeric_limits<float>::quiet_NaN());
         h.add(1, 5, 5, 2, 0, std::numeric_limits<float>::infinity(), 0, 0, kHigh);
       },
       0,
       {}},
  };
  for (const Row& row : rows) {
    YoloHeads programmed(352, row.classes);
    row.program(programmed);
    auto heads = std::make_shared<std::vector<qz::Tensor>>(programmed.maps);
    qz::ScopedBackend backend(0, headScript(heads, squareInput(352)));
    QzLPDConfig config = yoloConfig();
    config.minPlateHeight = row.minPlateHeight;
    QzLPDYF detector("/models", "", config, 16);
    QzLPCandidateVec list;
    detector.detect(cv::Mat(1080, 1920, CV_8UC1, cv::Scalar(7)), list);
    EXPECT_EQ(boxesOf(list), row.expected) << row.name;
  }
}

// Two images give one list, for the first image (scaled by its own size).
TEST(LPDYF, BatchOfTwoGivesTheFirstImagesList) {
  YoloHeads programmed;
  programmed.add(0, 10, 11, 0, 0, 0, 0, 0, 7.5f);
  auto heads = std::make_shared<std::vector<qz::Tensor>>(programmed.maps);
  auto script = headScript(heads, squareInput(352));
  qz::ScopedBackend backend(0, script);
  QzLPDYF detector("/models", "", yoloConfig(), 16);
  std::vector<QzLPCandidateVec> results;
  detector.detectBatch({cv::Mat(1080, 1920, CV_8UC1), cv::Mat(480, 640, CV_8UC1)}, results);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(boxesOf(results[0]), (std::vector<Box>{{900, 558, 33, 14, 999}}));
  EXPECT_EQ(script->lastInputs.at(0).layout().size(), (qz::TensorSize{2, 3, 352, 352}));
}

TEST(LPDYF, DetectionFailures) {
  struct Row {
    const char* name;
    size_t outputs;  // the network's outputs: names and tensors
    std::function<void(QzLPDYF&, qz::FakeNetScript&)> spoil;
    std::vector<cv::Mat> images;
    int32_t code;
    const char* message;
  };
  const cv::Mat gray(100, 100, CV_8UC1, cv::Scalar(1));
  const auto none = [](QzLPDYF&, qz::FakeNetScript&) {};
  const std::vector<Row> rows = {
      {"no image", 6, none, {}, 5, "Empty input image array."},
      {"empty image", 6, none, {cv::Mat()}, 5, "Incorrect input image."},
      {"two-channel image", 6, none, {cv::Mat(9, 9, CV_8UC2)}, 5, "Incorrect input image."},
      {"four-channel image", 6, none, {cv::Mat(9, 9, CV_8UC4)}, 5, "Incorrect input image."},
      {"empty second image", 6, none, {gray, cv::Mat()}, 5, "Incorrect input image."},
      {"five outputs", 5, none, {gray}, 5, "Incorrect number of CNN outputs."},
      {"seven outputs", 7, none, {gray}, 5, "Incorrect number of CNN outputs."},
      {"a later network names another number of outputs",
       6,
       [](QzLPDYF& d, qz::FakeNetScript& s) {
         s.outputNames.push_back("extra");
         QzLPDConfig config = yoloConfig();
         config.detectorModelFile = "net53_1.qzd";
         d.configure(config);
       },
       {gray},
       5,
       "CNN output size is invalid"},
      {"outputs differ from the names after the run",
       6,
       [](QzLPDYF&, qz::FakeNetScript& s) {
         const auto run = s.onRun;
         s.onRun = [run](const std::vector<qz::Tensor>& in, std::vector<qz::Tensor>& out) {
           run(in, out);
           out.pop_back();
         };
       },
       {gray},
       5,
       "CNN output size is invalid."},
  };
  for (const Row& row : rows) {
    auto heads = std::make_shared<std::vector<qz::Tensor>>(YoloHeads().maps);
    heads->resize(row.outputs, (*heads)[0]);
    auto script = headScript(heads, squareInput(352));
    qz::ScopedBackend backend(0, script);
    QzLPDYF detector("/models", "", yoloConfig(), 16);
    row.spoil(detector, *script);
    std::vector<QzLPCandidateVec> results;
    expectThrows<QzLPDYFException>([&] { detector.detectBatch(row.images, results); }, row.code,
                                   row.message, row.name);
  }

  auto heads = std::make_shared<std::vector<qz::Tensor>>(YoloHeads().maps);
  auto script = headScript(heads, squareInput(352));
  qz::ScopedBackend backend(0, script);
  QzLPDYF detector("/models", "", yoloConfig(), 16);
  QzLPCandidateVec list;
  (*heads)[4] = qzdet::headMap(2, 11, 11, 0.0f);  // objectness of two channels
  EXPECT_THROW(detector.detect(gray, list), qz::Exception);
  script->inputFormat = 2;
  EXPECT_THROW(detector.detect(gray, list), std::runtime_error);
}

// The grey image, as 0..1 for a single-precision input and as bytes for an 8-bit one,
// fills all three channels of an input of the index's size.
TEST(LPDYF, NetworkInputIsTheGreyImage) {
  struct Row {
    const char* name;
    qz::TensorDataType type;
    int32_t format;
    float expected;
  };
  const Row rows[] = {{"NCHW f32", qz::TensorDataType::kF32, 0, 66.0f / 255.0f},
                      {"NHWC f32", qz::TensorDataType::kF32, 1, 66.0f / 255.0f},
                      {"NCHW u8", qz::TensorDataType::kU8, 0, 66.0f}};
  const cv::Mat image(400, 800, CV_8UC3, cv::Scalar(30, 60, 90));  // grey 66
  for (const Row& row : rows) {
    auto heads = std::make_shared<std::vector<qz::Tensor>>(YoloHeads().maps);
    auto script = headScript(heads, squareInput(352, row.type, row.format), row.format);
    qz::ScopedBackend backend(0, script);
    QzLPDYF detector("/models", "", yoloConfig(), 16);
    QzLPCandidateVec list;
    detector.detect(image, list);
    const qz::Tensor& input = script->lastInputs.at(0);
    EXPECT_EQ(input.layout().size(), squareInput(352, row.type, row.format).size()) << row.name;
    for (size_t c = 0; c < 3; ++c) {
      EXPECT_FLOAT_EQ(qzdet::inputAt(input, c, 300, 100), row.expected)
          << row.name << " channel " << c;
    }
  }
}

TEST(LPDYF, ConfigurationFailures) {
  std::vector<qzdet::ConfigFailureRow> rows = qzdet::sharedConfigFailureRows(32);
  rows.insert(rows.end(),
              {
                  {"input-size index 2 has no anchors",
                   [](QzLPDConfig& c, qz::FakeNetScript&) { c.speedTradeoff = 2; }, false, 4,
                   "Can't load CNN model."},
                  {"input-size index 7 has no anchors",
                   [](QzLPDConfig& c, qz::FakeNetScript&) { c.speedTradeoff = 7; }, false, 4,
                   "Can't load CNN model."},
                  {"declared input height 1",
                   [](QzLPDConfig&, qz::FakeNetScript& s) {
                     s.inputLayouts[0] = qz::TensorLayout(qz::TensorDataType::kF32,
                                                          qz::TensorFormat::kNCHW, {1, 3, 1, 1});
                   },
                   false, 4, "Can't load CNN model."},
                  {"fine-tune for no country",
                   [](QzLPDConfig& c, qz::FakeNetScript&) {
                     c.finetuneBBox = 1;
                     c.country = 59;
                   },
                   true, 2, "Bbox finetuning is not available for this backend."},
              });
  qzdet::expectConfigurationFailures<QzLPDYF, QzLPDYFException, QzFTYFException>(
      YoloHeads().maps, yoloConfig(), 16, rows);
}

// The anchors of the loaded variant, scaled by the declared input height; a new input-size
// index alone keeps the network and the anchors but feeds the index's input size.
TEST(LPDYF, AnchorsVariantsAndReloading) {
  auto heads = std::make_shared<std::vector<qz::Tensor>>(YoloHeads().maps);
  auto script = headScript(heads, squareInput(352));
  qz::ScopedBackend backend(0, script);
  QzLPDConfig config = yoloConfig();
  QzLPDYF detector("/data", "/second", config, 16);
  EXPECT_EQ(countOf(script->log, "load /data/net53_0.qzd|0|/second"), 1u);
  ASSERT_EQ(detector.anchors().size(), 12u);
  EXPECT_EQ(detector.anchors()[0], 6.02f * (1.0f / 352.0f));
  EXPECT_EQ(detector.anchors()[1], 4.46f * (1.0f / 352.0f));
  EXPECT_EQ(detector.anchors()[11], 91.17f * (1.0f / 352.0f));

  config.speedTradeoff = 1;
  detector.configure(config);
  EXPECT_EQ(countOf(script->log, "create"), 1u) << "index alone: no reload";
  EXPECT_EQ(detector.anchors()[0], 6.02f * (1.0f / 352.0f));
  QzLPCandidateVec list;
  detector.detect(cv::Mat(8, 8, CV_8UC1), list);  // the heads stay those of 352
  EXPECT_EQ(script->lastInputs.at(0).layout().size(), (qz::TensorSize{1, 3, 320, 320}));

  // Index 2 alone takes the shortcut too; with new device settings it fails to load.
  config.speedTradeoff = 2;
  EXPECT_NO_THROW(detector.configure(config));
  config.deviceId = 1;
  expectThrows<QzLPDYFException>([&] { detector.configure(config); }, 4, "Can't load CNN model.",
                                 "index 2 with another device");

  // The failed attempt replaced the network: the files and device settings in force
  // load in full again instead of taking the shortcut.
  config.deviceId = 0;
  config.speedTradeoff = 0;
  const size_t before = countOf(script->log, "create");
  detector.configure(config);
  EXPECT_EQ(countOf(script->log, "create") - before, 1u);
  EXPECT_EQ(script->log.back(), "load /data/net53_0.qzd|0|/second");
  config.speedTradeoff = 1;
  config.optLevel = 1;
  detector.configure(config);
  EXPECT_EQ(script->log.back(), "load /data/net53_0.qzd|1|/second");
  EXPECT_EQ(detector.anchors()[0], 10.19f * (1.0f / 352.0f));

  config.speedTradeoff = -1;
  detector.configure(config);
  expectThrows<QzLPDYFException>([&] { detector.detect(cv::Mat(8, 8, CV_8UC1), list); }, 5,
                                 "Invalid input size index.", "index -1");
}

// With the fine-tune flag a candidate near another keeps its detected box; a distant one
// is refined.
TEST(LPDYF, FineTuneSparesNearCandidates) {
  YoloHeads programmed;
  programmed.add(0, 10, 10, 2, 0, 0, 0, 0, 7.5f);  // near the next: one row apart
  programmed.add(0, 10, 11, 2, 0, 0, 0, 0, 6.0f);
  programmed.add(0, 2, 2, 0, 0, 0, 0, 0, 5.0f);  // far from both
  auto heads = std::make_shared<std::vector<qz::Tensor>>(programmed.maps);
  auto script = headScript(heads, squareInput(352));
  qzdet::answerFineTune(*script, {0.25f, 0.5f, 0.25f, 0.5f});
  qz::ScopedBackend backend(0, script);
  const cv::Mat image(1080, 1920, CV_8UC1, cv::Scalar(9));
  QzLPCandidateVec detected;
  QzLPDYF plain("/models", "", yoloConfig(), 16);
  plain.detect(image, detected);
  ASSERT_EQ(detected.size(), 3u);

  QzLPDConfig config = yoloConfig();
  config.finetuneBBox = 1;
  QzLPDYF detector("/models", "", config, 16);
  QzLPCandidateVec list;
  detector.detect(image, list);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(boxesOf({list[0], list[1]}), boxesOf({detected[0], detected[1]}));
  EXPECT_NE(boxesOf({list[2]}), boxesOf({detected[2]}));
}

}  // namespace
