// The FCOS detector over a fake network whose head maps the tests program: the boxes
// and confidences of its detections, the merge of nested boxes, its failures, the
// network input it prepares and its configuration.
#include "detection/qzLPDFCOS.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "detection/qzDetectorNet.h"
#include "platform/qzException.h"
#include "qzDetectionTestUtil.h"
#include "qzHeadTestUtil.h"

namespace {

using qzdet::boxesOf;
using qzdet::Box;
using qzdet::countOf;
using qzdet::expectThrows;
using qzdet::FcosHeads;
using qzdet::headConfig;
using qzdet::headScript;
using qzdet::squareInput;

// Baseline configuration for the tests below. It is returned by value, so a test can change single
// fields, such as minPlateHeight or finetuneBBox, without touching the other tests.
QzLPDConfig fcosConfig() { return headConfig(32, "net53_0.qzd"); }

// A 704 x 704 image on a 352 x 352 network: one input pixel is 2 x 2 image pixels. Edges
// at quarter and half pixels keep every floor away from a rounding step. Scores are
// sqrt(sigmoid(class logit)) (centre-ness 1).
TEST(LPDFCOS, DetectionCases) {
  // One case: program writes detections into otherwise unprogrammed heads, and expected lists x,
  // y, width, height in image pixels and the confidence in thousandths, cut off rather than
  // rounded. Position and size are floored separately: x from 40.25 to 140.5 gives 80.5, so 80,
  // and a width of 100.25 * 2 = 200.5, so 200, not 281 - 80 = 201.
  struct Row {
    const char* name;
    std::function<void(FcosHeads&)> program;
    // Counted in image pixels after scaling, and inclusive: a box of height 60 passes a limit of
    // 60 and fails one of 61.
    int32_t minPlateHeight;
    std::vector<Box> expected;
  };
  const float kHigh = 2.0f;  // score sqrt(0.8808) = 0.9385
  // The clamping case fixes the right and bottom limit at 352, not 351: (352 - 299.25) * 2 = 105.5
  // gives width 105. In the thin-box cases the height is 0.2 * 2 = 0.4, which floors to 0 and is
  // raised to 1 before minPlateHeight is compared, so a limit of 1 keeps the box and a limit of 2
  // drops it.
  const std::vector<Row> rows = {
      {"plate class",
       [&](FcosHeads& h) { h.add(1, 5, 7, 40.25f, 100.25f, 140.5f, 130.5f, kHigh); },
       0,
       {{80, 200, 200, 60, 938}}},
      {"class 0 is no plate",
       [&](FcosHeads& h) { h.add(1, 5, 7, 40.25f, 100.25f, 140.5f, 130.5f, 5.0f, 0); },
       0,
       {}},
      {"score 0.427 stays",
       [&](FcosHeads& h) { h.add(1, 5, 7, 40.25f, 100.25f, 140.5f, 130.5f, -1.5f); },
       0,
       {{80, 200, 200, 60, 427}}},
      {"score 0.345 goes",
       [&](FcosHeads& h) { h.add(1, 5, 7, 40.25f, 100.25f, 140.5f, 130.5f, -2.0f); },
       0,
       {}},
      {"score 0.9999 gives 999, not 1000",
       [&](FcosHeads& h) { h.add(1, 5, 7, 40.25f, 100.25f, 140.5f, 130.5f, 8.5f); },
       0,
       {{80, 200, 200, 60, 999}}},
      {"corners beyond the input are clamped",
       [&](FcosHeads& h) { h.add(4, 2, 2, 299.25f, 280.25f, 420.0f, 400.0f, kHigh); },
       0,
       {{598, 560, 105, 143, 938}}},
      {"no width after clamping",
       [&](FcosHeads& h) { h.add(2, 3, 3, 112, 100, 112, 130, kHigh); },
       0,
       {}},
      {"a thin box is one pixel high",
       [&](FcosHeads& h) { h.add(2, 3, 3, 100.25f, 111.9f, 120.5f, 112.1f, kHigh); },
       1,
       {{200, 223, 40, 1, 938}}},
      {"a thin box below minPlateHeight 2",
       [&](FcosHeads& h) { h.add(2, 3, 3, 100.25f, 111.9f, 120.5f, 112.1f, kHigh); },
       2,
       {}},
      {"60 image pixels high with minPlateHeight 60",
       [&](FcosHeads& h) { h.add(1, 5, 7, 40.25f, 100.25f, 140.5f, 130.5f, kHigh); },
       60,
       {{80, 200, 200, 60, 938}}},
      {"60 image pixels high with minPlateHeight 61",
       [&](FcosHeads& h) { h.add(1, 5, 7, 40.25f, 100.25f, 140.5f, 130.5f, kHigh); },
       61,
       {}},
      {"a nested box of a lower score merges into the outer one",
       [&](FcosHeads& h) {
         // The inner box covers only 80 * 40 of the outer 400 * 200 image pixels, 4 percent, so
         // suppression by intersection over union has little to act on. It is the merge of nested
         // boxes that has to remove it.
         h.add(2, 3, 3, 20.25f, 80.25f, 220.5f, 180.5f, kHigh);
         h.add(0, 10, 15, 60.25f, 110.25f, 100.5f, 130.5f, 1.0f);
       },
       0,
       {{40, 160, 400, 200, 938}}},
      {"a nested box of a higher score is the one that stays",
       [&](FcosHeads& h) {
         // Same geometry with the logits swapped: sqrt(sigmoid(1)) = 0.855 for the outer box
         // against 0.938 for the inner one. Confidence decides which box survives, not size, so
         // the small box is expected.
         h.add(2, 3, 3, 20.25f, 80.25f, 220.5f, 180.5f, 1.0f);
         h.add(0, 10, 15, 60.25f, 110.25f, 100.5f, 130.5f, kHigh);
       },
       0,
       {{120, 220, 80, 40, 938}}},
      {"boxes apart both stay, best first",
       [&](FcosHeads& h) {
         // The weaker box is added first and sits on an earlier level, so the expected order can
         // only come from sorting by score, not from the order of programming or of the levels.
         h.add(0, 10, 15, 60.25f, 110.25f, 100.5f, 130.5f, 1.0f);
         h.add(3, 4, 4, 270.25f, 270.25f, 300.5f, 300.5f, kHigh);
       },
       0,
       {{540, 540, 60, 60, 938}, {120, 220, 80, 40, 855}}},
      {"120 detections of class 0 leave the plate its place",
       [&](FcosHeads& h) {
         // Fills three rows of 40 neighbouring cells on the level with a cell size of 8. The boxes
         // are 4 wide and 8 apart, so they do not overlap and none suppresses another. Their logit
         // of 5 scores 0.997, above the plate's 0.938, so a limit on the number of detections
         // applied before class 0 is removed would push the plate out.
         for (size_t k = 0; k < 120; ++k) {
           // Centre of the cell in input pixels: k = 41 is column 1, row 1, centre (12, 12), box
           // (10, 10)-(14, 14).
           const float cx = (static_cast<float>(k % 40) + 0.5f) * 8.0f;
           const float cy = (static_cast<float>(k / 40) + 0.5f) * 8.0f;
           h.add(0, k % 40, k / 40, cx - 2, cy - 2, cx + 2, cy + 2, 5.0f, 0);
         }
         h.add(1, 5, 7, 40.25f, 100.25f, 140.5f, 130.5f, kHigh);
       },
       0,
       {{80, 200, 200, 60, 938}}},
      {"NaN and infinite heads give nothing",
       [&](FcosHeads& h) {
         h.add(1, 5, 7, 40.25f, 100.25f, 140.5f, 130.5f, kHigh);
         // Must follow the add above, which programs the same cell: the NaN replaces one of its
         // values while the class score stays high, so the detection has to fall because of the
         // NaN and not through the score threshold.
         qzdet::setHead(h.maps[6], 2, 7, 5, std::numeric_limits<float>::quiet_NaN());
         // Here the class logit itself is infinite. Its sigmoid would be a perfect score of 1, yet
         // the detection has to be dropped.
         h.add(3, 4, 4, 270.25f, 270.25f, 300.5f, 300.5f, std::numeric_limits<float>::infinity());
       },
       0,
       {}},
  };
  for (const Row& row : rows) {
    // Heads, backend and detector are built anew for each row, so nothing programmed in one case
    // reaches the next.
    auto heads = std::make_shared<std::vector<qz::Tensor>>();
    FcosHeads programmed;
    row.program(programmed);
    *heads = programmed.maps;
    // Has to stand before the detector is constructed, because construction already loads the
    // network through the backend, and has to outlive the detect call.
    qz::ScopedBackend backend(0, headScript(heads, squareInput(352)));
    QzLPDConfig config = fcosConfig();
    config.minPlateHeight = row.minPlateHeight;
    QzLPDFCOS detector("/models", "", config, 32);
    QzLPCandidateVec list;
    // The image content does not matter, as the heads are fixed by the script. Only its size
    // counts, since it sets the scale of 704 / 352 = 2.
    detector.detect(cv::Mat(704, 704, CV_8UC1, cv::Scalar(7)), list);
    EXPECT_EQ(boxesOf(list), row.expected) << row.name;
  }
}

TEST(LPDFCOS, MergeOfNestedCandidates) {
  // Both confidences get the same value, so a row's result does not depend on which of the two the
  // merge compares or boxesOf reports.
  const auto candidate = [](int32_t x, int32_t y, int32_t w, int32_t h, int32_t confidence) {
    QzLPCandidate c;
    c.x = x;
    c.y = y;
    c.w = w;
    c.h = h;
    c.confidence = c.confidence2 = confidence;
    return c;
  };
  struct Row {
    const char* name;
    QzLPCandidateVec in;
    std::vector<Box> out;
  };
  // The overlap is measured against the smaller box and has to exceed one half. In the first row
  // the second box has 40 * 20 = 800 of its 1200 pixels inside, two thirds, and merges; in the
  // "exactly half" row it is 10 * 50 = 500 of 1000, and both stay. In the last row the third box
  // has 600 of its 900 pixels inside each of the other two, but it is merged with the first alone,
  // so the second stays although it overlaps the result.
  const std::vector<Row> rows = {
      {"smaller more than half inside, lower confidence: dropped",
       {candidate(0, 0, 100, 50, 900), candidate(60, 10, 60, 20, 800)},
       {{0, 0, 100, 50, 900}}},
      {"higher confidence replaces in the first's place",
       {candidate(0, 0, 100, 50, 700), candidate(200, 0, 20, 20, 500),
        candidate(60, 10, 60, 20, 800)},
       {{60, 10, 60, 20, 800}, {200, 0, 20, 20, 500}}},
      {"equal confidence: the first stays",
       {candidate(0, 0, 100, 50, 700), candidate(10, 10, 20, 20, 700)},
       {{0, 0, 100, 50, 700}}},
      {"exactly half inside is no overlap",
       {candidate(0, 0, 100, 50, 700), candidate(90, 0, 20, 50, 900)},
       {{0, 0, 100, 50, 700}, {90, 0, 20, 50, 900}}},
      {"touching edges do not overlap",
       {candidate(0, 0, 10, 10, 700), candidate(10, 0, 10, 10, 900)},
       {{0, 0, 10, 10, 700}, {10, 0, 10, 10, 900}}},
      {"compared with the first it overlaps only",
       {candidate(0, 0, 40, 40, 500), candidate(30, 0, 40, 40, 600), candidate(20, 5, 30, 30, 900)},
       {{20, 5, 30, 30, 900}, {30, 0, 40, 40, 600}}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(boxesOf(mergeNestedCandidates(row.in)), row.out) << row.name;
  }
}

// The count of detections comes from the scores: a result list whose boxes or class ids
// are too short for it is refused before anything is read.
TEST(LPDFCOS, SuppressionResultsThatDoNotHoldTheirDetections) {
  // Only element type and size matter here, so the tensors are left without programmed values.
  const auto tensor = [](qz::TensorDataType type, qz::TensorSize size) {
    return qz::Tensor(qz::TensorLayout(type, qz::TensorFormat::kNCHW, size));
  };
  const auto f32 = qz::TensorDataType::kF32;
  const auto i32 = qz::TensorDataType::kI32;
  struct Row {
    const char* name;
    std::vector<qz::Tensor> result;
    bool refused;
    size_t count;
  };
  // The order is boxes, class ids, scores. Two scores call for 2 * 4 = 8 box values and 2 integer
  // class ids, so a box tensor of 7 values is refused. An entirely empty list is a valid result
  // without detections, whereas a list that has boxes but no scores is an error.
  const std::vector<Row> rows = {
      {"empty list: no detection", {}, false, 0},
      {"two detections",
       {tensor(f32, {2, 4}), tensor(i32, {2, 1, 1, 1}), tensor(f32, {2})},
       false,
       2},
      {"boxes one value short",
       {tensor(f32, {7}), tensor(i32, {2, 1, 1, 1}), tensor(f32, {2})},
       true,
       0},
      {"one class id short",
       {tensor(f32, {2, 4}), tensor(i32, {1, 1, 1, 1}), tensor(f32, {2})},
       true,
       0},
      {"class ids as floats",
       {tensor(f32, {2, 4}), tensor(f32, {2, 1, 1, 1}), tensor(f32, {2})},
       true,
       0},
      {"no scores", {tensor(f32, {2, 4}), tensor(i32, {2, 1, 1, 1})}, true, 0},
      {"uninitialised scores",
       {tensor(f32, {2, 4}), tensor(i32, {2, 1, 1, 1}), qz::Tensor()},
       true,
       0},
  };
  // readDetections reports a bad list through this callback, so the caller picks the exception
  // type. The callback must not return normally, as the reading relies on it to stop.
  const auto raise = [](int32_t code, const std::string& message) {
    throw QzLPDFCosException(code, message);
  };
  for (const Row& row : rows) {
    if (row.refused) {
      expectThrows<QzLPDFCosException>([&] { readDetections(row.result, raise); }, 5,
                                       "Invalid NMS result size.", row.name);
    } else {
      EXPECT_EQ(readDetections(row.result, raise).size(), row.count) << row.name;
    }
  }
}

TEST(LPDFCOS, DetectionFailures) {
  struct Row {
    const char* name;
    // Changes the script or the heads after the detector has been built, so the failure shows up
    // in detection and not in construction.
    std::function<void(qz::FakeNetScript&, std::vector<qz::Tensor>&)> spoil;
    std::vector<cv::Mat> images;
    // Code 5 stands for unusable images or outputs in these rows, code 6 for a batch of more than
    // one.
    int32_t code;
    const char* message;
  };
  const cv::Mat gray(100, 100, CV_8UC1, cv::Scalar(1));
  const auto none = [](qz::FakeNetScript&, std::vector<qz::Tensor>&) {};
  const std::vector<Row> rows = {
      {"no image", none, {}, 5, "Empty input image array."},
      {"two images", none, {gray, gray}, 6, "Batched CNN detection is not supported."},
      {"empty image", none, {cv::Mat()}, 5, "Incorrect input image."},
      {"two-channel image", none, {cv::Mat(9, 9, CV_8UC2)}, 5, "Incorrect input image."},
      {"16-bit image", none, {cv::Mat(9, 9, CV_16UC1)}, 5, "Incorrect input image."},
      {"no output",
       [](qz::FakeNetScript&, std::vector<qz::Tensor>& h) { h.clear(); },
       {gray},
       5,
       "CNN output size is invalid."},
      {"output of batch 2",
       [](qz::FakeNetScript&, std::vector<qz::Tensor>& h) {
         // Only the first head gets batch 2. Its 44 x 44 cells are still right for a 352 input
         // with cells of 8, so the batch is the one thing wrong with it.
         h[0] = qz::Tensor(
             qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW, {2, 2, 44, 44}));
       },
       {gray},
       6,
       "Batched NMS postprocessing is not supported."},
  };
  for (const Row& row : rows) {
    // The script and this test share the vector, which is why a change made by spoil below is seen
    // by the next detection.
    auto heads = std::make_shared<std::vector<qz::Tensor>>(FcosHeads().maps);
    auto script = headScript(heads, squareInput(352));
    qz::ScopedBackend backend(0, script);
    QzLPDFCOS detector("/models", "", fcosConfig(), 32);
    // The detector is constructed above with intact heads; spoiling them earlier would let the
    // failure come from the constructor, outside expectThrows.
    row.spoil(*script, *heads);
    std::vector<QzLPCandidateVec> results;
    expectThrows<QzLPDFCosException>([&] { detector.detectBatch(row.images, results); }, row.code,
                                     row.message, row.name);
  }

  // Heads that fit no decoding, and an unknown input format, are not the detector's own
  // failures.
  auto heads = std::make_shared<std::vector<qz::Tensor>>(FcosHeads().maps);
  auto script = headScript(heads, squareInput(352));
  qz::ScopedBackend backend(0, script);
  QzLPDFCOS detector("/models", "", fcosConfig(), 32);
  QzLPCandidateVec list;
  heads->pop_back();
  EXPECT_THROW(detector.detect(cv::Mat(8, 8, CV_8UC1), list), qz::Exception);
  // The head list is still one map short here. The unknown input format is expected to surface as
  // a std::runtime_error all the same.
  script->inputFormat = 2;
  EXPECT_THROW(detector.detect(cv::Mat(8, 8, CV_8UC1), list), std::runtime_error);
}

// The grey image reaches all three channels of the declared input, 0..255, in either
// layout and element type, also when the declared size differs from the index's size.
TEST(LPDFCOS, NetworkInputIsTheGreyImageAtTheDeclaredSize) {
  struct Row {
    const char* name;
    qz::TensorDataType type;
    int32_t format;
    size_t size;
  };
  // In the last row the network declares 320 while the configured index stands for 352; the
  // declared size has to win, both in workSize and in the tensor handed to the network.
  const Row rows[] = {{"NCHW f32 352", qz::TensorDataType::kF32, 0, 352},
                      {"NHWC u8 352", qz::TensorDataType::kU8, 1, 352},
                      {"NCHW u8 320 declared, index 0", qz::TensorDataType::kU8, 0, 320}};
  // 0.114 * 30 + 0.587 * 60 + 0.299 * 90 = 65.55, rounded to 66. The image is uniform, so resizing
  // 800 x 400 to a square leaves the value unchanged at every position.
  cv::Mat image(400, 800, CV_8UC3, cv::Scalar(30, 60, 90));  // grey 66 (B, G, R weights)
  for (const Row& row : rows) {
    auto heads =
        std::make_shared<std::vector<qz::Tensor>>(FcosHeads(static_cast<int32_t>(row.size)).maps);
    auto script = headScript(heads, squareInput(row.size, row.type, row.format), row.format);
    qz::ScopedBackend backend(0, script);
    QzLPDFCOS detector("/models", "", fcosConfig(), 32);
    EXPECT_EQ(detector.workSize(),
              (qz::Size{static_cast<int32_t>(row.size), static_cast<int32_t>(row.size)}))
        << row.name;
    QzLPCandidateVec list;
    detector.detect(image, list);
    const qz::Tensor& input = script->lastInputs.at(0);
    EXPECT_EQ(input.layout().size(), squareInput(row.size, row.type, row.format).size())
        << row.name;
    for (size_t c = 0; c < 3; ++c) {
      // The probe lies on the last index of one axis, so an image that filled only part of the
      // square input would be noticed. The tolerance of 1 allows for rounding in the grey
      // conversion and the resize.
      EXPECT_NEAR(qzdet::inputAt(input, c, row.size - 1, row.size / 2), 66.0f, 1.0f)
          << row.name << " channel " << c;
    }
  }
}

TEST(LPDFCOS, ConfigurationFailures) {
  using L = qz::TensorLayout;
  // The shared rows run first; the rows inserted behind them are the cases particular to this
  // detector.
  std::vector<qzdet::ConfigFailureRow> rows = qzdet::sharedConfigFailureRows(16);
  rows.insert(
      rows.end(),
      {
          {"backend kind without an id", [](QzLPDConfig& c, qz::FakeNetScript&) { c.backend = 25; },
           false, 4, "Can't load CNN model."},
          {"declared input of height 1",
           [](QzLPDConfig&, qz::FakeNetScript& s) {
             s.inputLayouts[0] =
                 L(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW, {1, 3, 1, 352});
           },
           false, 4, "Can't load CNN model."},
          {"declared input of one channel",
           [](QzLPDConfig&, qz::FakeNetScript& s) {
             s.inputLayouts[0] =
                 L(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW, {1, 1, 352, 352});
           },
           false, 4, "Can't load CNN model."},
          {"fine-tune on backend kind 3",
           [](QzLPDConfig& c, qz::FakeNetScript&) {
             // Both settings are needed for this failure: the flag asks for fine-tuning and the
             // backend kind is one that does not offer it.
             c.finetuneBBox = 1;
             c.backend = 3;
           },
           true, 2, "Bbox finetuning is not available for this backend."},
      });
  qzdet::expectConfigurationFailures<QzLPDFCOS, QzLPDFCosException, QzFTFCosException>(
      FcosHeads().maps, fcosConfig(), 32, rows);
}

// Only model files and device settings reload; a failed load is tried in full again,
// also with the configuration that was in force before it.
TEST(LPDFCOS, ReloadsOnlyWhenFilesOrDeviceChange) {
  auto heads = std::make_shared<std::vector<qz::Tensor>>(FcosHeads().maps);
  auto script = headScript(heads, squareInput(352));
  qz::ScopedBackend backend(0, script);
  QzLPDConfig config = fcosConfig();
  QzLPDFCOS detector("/data", "/second", config, 32);
  // Construction alone loads the network, exactly once, with the file name joined to the first
  // directory and the second directory passed along.
  EXPECT_EQ(countOf(script->log, "load /data/net53_0.qzd||/second"), 1u);
  struct Step {
    const char* name;
    std::function<void(QzLPDConfig&)> change;
    bool reload;
  };
  // The steps build on each other, since config keeps the changes of earlier steps. Each therefore
  // differs from the configuration in force only by its own change, and a step that reloads must
  // create exactly one network.
  const std::vector<Step> steps = {
      {"input-size index and thresholds",
       [](QzLPDConfig& c) {
         c.speedTradeoff = 3;
         c.minPlateHeight = 9;
       },
       false},
      {"device id", [](QzLPDConfig& c) { c.deviceId = 1; }, true},
      {"optimisation level", [](QzLPDConfig& c) { c.optLevel = 1; }, true},
      {"box model file", [](QzLPDConfig& c) { c.boxModelFile = "netBOX1_0.qzcd"; }, true},
  };
  for (const Step& step : steps) {
    const size_t before = countOf(script->log, "create");
    step.change(config);
    detector.configure(config);
    EXPECT_EQ(countOf(script->log, "create") - before, step.reload ? 1u : 0u) << step.name;
  }
  // Skipping the reload must not skip the new values: the threshold from the first step is in
  // force.
  EXPECT_EQ(detector.config().minPlateHeight, 9);

  // A failed load leaves the old configuration, whose network is gone: configuring it
  // again loads it anew instead of taking the shortcut.
  const QzLPDConfig good = config;
  QzLPDConfig other = config;
  other.detectorModelFile = "net53_1.qzd";
  // A non-empty text makes the fake network's load fail until it is cleared again below.
  script->failLoad = "bad model";
  EXPECT_THROW(detector.configure(other), QzLPDFCosException);
  EXPECT_EQ(detector.config().detectorModelFile, "net53_0.qzd");
  script->failLoad.clear();
  // Counted after the failed attempt, so the one creation expected below belongs to
  // configure(good) alone.
  const size_t before = countOf(script->log, "create");
  detector.configure(good);
  EXPECT_EQ(countOf(script->log, "create") - before, 1u);
  // rfind from position 0 compares the beginning only, so the rest of the log entry may differ.
  EXPECT_EQ(script->log.back().rfind("load /data/net53_0.qzd", 0), 0u);

  // An input-size index outside the table is refused at detection.
  config.speedTradeoff = 4;
  // configure accepts the index without an error; the refusal comes with the first detection.
  detector.configure(config);
  QzLPCandidateVec list;
  expectThrows<QzLPDFCosException>([&] { detector.detect(cv::Mat(8, 8, CV_8UC1), list); }, 5,
                                   "Invalid input size index.", "index 4");
}

// With the fine-tune flag the candidates are refined, also two near each other.
TEST(LPDFCOS, FineTuneRefinesEveryCandidate) {
  FcosHeads programmed;
  // The two plates overlap in x from 260 to 280, 20 of 200 pixels, well under the half that would
  // merge them, so both reach the fine-tuning.
  programmed.add(1, 5, 7, 40.25f, 100.25f, 140.5f, 130.5f, 2.0f);    // (80, 200, 200, 60)
  programmed.add(1, 10, 7, 130.25f, 100.25f, 230.5f, 130.5f, 1.0f);  // (260, 200, 200, 60)
  auto heads = std::make_shared<std::vector<qz::Tensor>>(programmed.maps);
  auto script = headScript(heads, squareInput(352));
  // The same answer serves both crops, as corners relative to the crop. For the first, x runs from
  // 0.25 * 380 = 95 to 0.75 * 380 = 285, and y from 100 + 0.25 * 260 = 165 to 100 + 0.5 * 260 =
  // 230.
  qzdet::answerFineTune(*script, {0.25f, 0.25f, 0.75f, 0.5f});
  qz::ScopedBackend backend(0, script);
  QzLPDConfig config = fcosConfig();
  config.finetuneBBox = 1;
  QzLPDFCOS detector("/models", "", config, 32);
  // Stops the test here if no fine-tuning was loaded, since the refined boxes expected below would
  // then mean nothing.
  ASSERT_TRUE(detector.hasFineTune());
  EXPECT_EQ(detector.fineTuneChannels(), 1);
  QzLPCandidateVec list;
  detector.detect(cv::Mat(704, 704, CV_8UC1, cv::Scalar(9)), list);
  // (80, 200, 200, 60): S = 200, crop (0, 100, 380, 260) -> (95, 165)-(285, 230).
  // (260, 200, 200, 60): crop (160, 100, 400, 260) -> (260, 165)-(460, 230).
  EXPECT_EQ(boxesOf(list), (std::vector<Box>{{95, 165, 190, 65, 938}, {260, 165, 200, 65, 855}}));
}

}  // namespace
