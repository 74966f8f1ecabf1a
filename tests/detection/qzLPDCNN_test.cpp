// The grid detector over a fake network whose coverage and box planes the tests
// program: boxes and confidences computed by hand, letterboxing, the size checks,
// configuration and reloading, and the box fine-tune step at the end of detection.
#include "detection/qzLPDCNN.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "qzDetectionTestUtil.h"

namespace {

using qzdet::countOf;
using qzdet::expectThrows;
using qzdet::gridConfig;
using qzdet::GridPlanes;
using qzdet::gridScript;
using qzdet::inputAt;

// A candidate reduced to the values that the tests work out by hand, with a printer below so that
// a failed comparison shows numbers.
struct Box {
  int32_t x, y, w, h, classIndex, confidence;
  bool operator==(const Box& o) const {
    return std::tie(x, y, w, h, classIndex, confidence) ==
           std::tie(o.x, o.y, o.w, o.h, o.classIndex, o.confidence);
  }
  // The confidence takes no part in the order, only in equality, so a wrong confidence shows up as
  // a differing box and not as a shuffled list.
  bool operator<(const Box& o) const {
    return std::tie(classIndex, x, y, w, h) < std::tie(o.classIndex, o.x, o.y, o.w, o.h);
  }
};

std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << "(" << b.x << "," << b.y << "," << b.w << "," << b.h << " class " << b.classIndex
            << " conf " << b.confidence << ")";
}

// The candidates as boxes, sorted within each class (cluster order is OpenCV's).
std::vector<Box> boxesOf(const QzLPCandidateVec& list) {
  std::vector<Box> boxes;
  for (const QzLPCandidate& c : list) {
    EXPECT_EQ(c.confidence, c.confidence2);
    // The grid detector fills in none of these scores, so they have to reach the caller as zero.
    for (int32_t r : {c.unused, c.textScore, c.regionScore, c.countryScore, c.typeScore}) {
      EXPECT_EQ(r, 0);
    }
    boxes.push_back({c.x, c.y, c.w, c.h, c.classIndex, c.confidence});
  }
  // Sorting hides the order in which the detector returned the candidates; a test about that order
  // has to read the list directly.
  std::sort(boxes.begin(), boxes.end());
  return boxes;
}

// 1920 x 1080 at input-size index 0: the image becomes 384 x 216 with 72 zero rows,
// one input pixel is 5 x 5 image pixels. Programmed clusters, threshold 1:
//   20 cells -> (76, 162, 40, 16): weight 20, trunc(1000 ln 20) = 2995, (380, 810, 200, 80)
//    2 cells -> (10, 20, 50, 30): weight 2, trunc(1000 ln 2) = 693, (50, 100, 250, 150)
//    3 cells -> (200, 40, 60, 15): 15 < minPlateHeight 16, dropped (75 image pixels)
//    1 cell  -> (300, 100, 30, 20): a cluster of one is not above the threshold
TEST(LPDCNN, HandComputedBoxesInEveryLayoutAndElementType) {
  struct Row {
    const char* name;
    int32_t format;
    qz::TensorDataType type;
  };
  const Row rows[] = {{"NCHW f32", 0, qz::TensorDataType::kF32},
                      {"NCHW u8", 0, qz::TensorDataType::kU8},
                      {"NHWC f32", 1, qz::TensorDataType::kF32},
                      {"NHWC u8", 1, qz::TensorDataType::kU8}};
  // One set of planes serves all four rows, because the boxes must not depend on the layout or
  // element type of the input.
  auto planes = std::make_shared<GridPlanes>(384, 288, 1);
  planes->coverBlock(0, 10, 20, 5, 4, {76, 162, 40, 16});
  planes->coverBlock(0, 2, 2, 2, 1, {10, 20, 50, 30});
  planes->coverBlock(0, 30, 5, 3, 1, {200, 40, 60, 15});
  planes->cover(0, 40, 10, {300, 100, 30, 20});
  // Listed in sorted order, x = 50 before x = 380, to match what boxesOf returns.
  const std::vector<Box> expected = {{50, 100, 250, 150, 0, 693}, {380, 810, 200, 80, 0, 2995}};

  cv::Mat image(1080, 1920, CV_8UC1, cv::Scalar(200));
  for (const Row& row : rows) {
    // Each row gets a new script, so the inputs recorded for it can't come from the row before.
    auto script = gridScript(planes, row.type, row.format);
    qz::ScopedBackend backend(0, script);
    QzLPDConfig config = gridConfig();
    // The limit is compared in input pixels and is inclusive: the box of height 16 stays although
    // the limit is 16 too.
    config.minPlateHeight = 16;
    // Rounding to 2 instead would lose the cluster of two cells, since a cluster's weight has to
    // be above the threshold.
    config.groupThreshold = 1.9f;  // truncated to 1
    QzLPDCNN detector("/models", "", config, 4);
    QzLPCandidateVec list;
    detector.detect(image, list);
    EXPECT_EQ(boxesOf(list), expected) << row.name;

    ASSERT_EQ(script->lastInputs.size(), 1u) << row.name;
    const qz::Tensor& input = script->lastInputs[0];
    const bool f32 = row.type == qz::TensorDataType::kF32;
    EXPECT_EQ(input.layout().format(),
              row.format == 1 ? qz::TensorFormat::kNHWC : qz::TensorFormat::kNCHW)
        << row.name;
    EXPECT_EQ(input.layout().size().elementCount(), 3u * 288 * 384) << row.name;
    for (size_t c = 0; c < 3; ++c) {
      // An f32 input holds 200 - 127 = 73, a u8 input the raw 200. Row 215 is the last of the 216
      // image rows and row 216 the first border row, where black is -127 or 0.
      EXPECT_EQ(inputAt(input, c, 0, 0), f32 ? 73.0f : 200.0f) << row.name << " channel " << c;
      EXPECT_EQ(inputAt(input, c, 215, 383), f32 ? 73.0f : 200.0f) << row.name;
      EXPECT_EQ(inputAt(input, c, 216, 0), f32 ? -127.0f : 0.0f) << row.name << " border row";
    }
  }
}

TEST(LPDCNN, TwoClassNetworkGivesClassZeroFirstThenClassOne) {
  auto planes = std::make_shared<GridPlanes>(384, 288, 2);
  // Class 1 is programmed first and sits at the top left of the grid, so neither the programming
  // order nor the scan position can explain class 0 coming out first.
  planes->coverBlock(1, 0, 0, 2, 2, {8, 8, 40, 16});        // class 1, weight 4
  planes->coverBlock(0, 20, 20, 3, 1, {160, 160, 80, 20});  // class 0, weight 3
  auto script = gridScript(planes, qz::TensorDataType::kF32, 0);
  qz::ScopedBackend backend(0, script);
  QzLPDConfig config = gridConfig();
  // The type bit 8, given in both the configuration and the constructor, selects the detector with
  // two classes; bit 4 is the one-class detector of the other tests.
  config.kinds = 8;
  config.groupThreshold = 1.0f;
  QzLPDCNN detector("/models", "", config, 8);
  EXPECT_EQ(detector.classCount(), 2);
  QzLPCandidateVec list;
  detector.detect(cv::Mat(576, 768, CV_8UC1, cv::Scalar(9)), list);  // scale exactly 2
  ASSERT_EQ(list.size(), 2u);
  // The list is read by index because boxesOf would sort it and hide a wrong class order. The
  // values are the programmed ones doubled, with confidences trunc(1000 ln 3) = 1098 here and
  // trunc(1000 ln 4) = 1386 below.
  EXPECT_EQ(
      (Box{list[0].x, list[0].y, list[0].w, list[0].h, list[0].classIndex, list[0].confidence}),
      (Box{320, 320, 160, 40, 0, 1098}));
  EXPECT_EQ(
      (Box{list[1].x, list[1].y, list[1].w, list[1].h, list[1].classIndex, list[1].confidence}),
      (Box{16, 16, 80, 32, 1, 1386}));
}

// A portrait image of 600 x 1000 is scaled to 172 x 288 with 212 zero columns on the
// right; scaleX = 600 / 172, scaleY = 1000 / 288. Threshold 0 keeps every rectangle
// with weight 1 (confidence 0).
TEST(LPDCNN, PortraitImageTrimsAtTheRightEdgeAndDropsBoxesInTheBorder) {
  auto planes = std::make_shared<GridPlanes>(384, 288, 1);
  planes->cover(0, 1, 1, {150, 50, 40, 20});  // (523, 174, 140 -> 77, 69)
  planes->cover(0, 2, 1, {180, 50, 30, 20});  // x = 628 >= 600: dropped
  planes->cover(0, 3, 1, {10, 270, 20, 18});  // y = 937, h = 63 -> trimmed to 63
  auto script = gridScript(planes, qz::TensorDataType::kU8, 0);
  qz::ScopedBackend backend(0, script);
  QzLPDCNN detector("/models", "", gridConfig(), 4);
  QzLPCandidateVec list;
  detector.detect(cv::Mat(1000, 600, CV_8UC1, cv::Scalar(50)), list);
  // Scaled values are rounded: 10 * 600 / 172 = 34.9 gives x = 35, and 270 * 1000 / 288 = 937.5
  // gives y = 938, which leaves 1000 - 938 = 62 rows for the height. In the other box 523 + 140
  // would pass the right edge, so its width is cut to 600 - 523 = 77.
  EXPECT_EQ(boxesOf(list), (std::vector<Box>{{35, 938, 70, 62, 0, 0}, {523, 174, 77, 69, 0, 0}}));
  const qz::Tensor& input = script->lastInputs.at(0);
  // Row 287 and column 171 are the last image pixel of the 172 x 288 scaled image, so the two
  // checks meet exactly at the edge of the border.
  EXPECT_EQ(inputAt(input, 0, 287, 171), 50.0f);
  EXPECT_EQ(inputAt(input, 0, 0, 172), 0.0f) << "first border column";
}

// Box values far outside the input are clamped before they become integers; a coverage or box
// value that is not finite comes from a broken network and gives no rectangle at all (clamped, it
// would stretch to an edge of the image).
TEST(LPDCNN, ExtremeOutputsAreClampedAndNonFiniteOnesDropped) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto planes = std::make_shared<GridPlanes>(384, 288, 1);
  // The grid has one cell per 8 x 8 input pixels: 384 / 8 = 48 columns and 288 / 8 = 36 rows.
  const size_t cells = 48 * 36;
  const auto setBox = [&](size_t cell, float coverage, std::array<float, 4> box) {
    planes->coverage[cell] = coverage;
    // The four box values of a cell lie in four consecutive planes, a whole grid of 1728 values
    // apart, and not next to each other.
    for (size_t p = 0; p < 4; ++p) planes->boxes[p * cells + cell] = box[p];
  };
  // Converting 3e9 to a 32-bit integer would be undefined, hence the clamp before the conversion.
  // The clamped box then scales by 5 to 1920 x 1440 and is trimmed to the 1080 rows of the image.
  setBox(1, 1.0f, {-1e30f, -1e30f, 3e9f, 3e9f});  // the whole input
  // Each of the following cells has exactly one kind of bad value, coverage or corner, and is
  // otherwise acceptable, so each has to be dropped for that value alone. Infinite coverage needs
  // its own check because it would pass a plain comparison with the threshold.
  setBox(0, nan, {0, 0, 40, 16});                 // NaN coverage
  setBox(200, inf, {0, 0, 40, 16});               // infinite coverage
  setBox(100, 1.0f, {0, 0, inf, 16});             // an infinite corner
  setBox(300, 1.0f, {-inf, 0, 40, 16});
  setBox(400, 1.0f, {0, nan, 40, 16});
  auto script = gridScript(planes, qz::TensorDataType::kF32, 0);
  qz::ScopedBackend backend(0, script);
  QzLPDConfig config = gridConfig();
  // Without grouping, a bad cell that got through would appear as an extra box in the result
  // instead of vanishing as a cluster of one.
  config.groupThreshold = nan;  // no grouping: every selected cell stays a rectangle
  QzLPDCNN detector("/models", "", config, 4);
  QzLPCandidateVec list;
  detector.detect(cv::Mat(1080, 1920, CV_8UC1), list);
  EXPECT_EQ(boxesOf(list), (std::vector<Box>{{0, 0, 1920, 1080, 0, 0}}));
}

// A very wide, thin image would scale to 0 rows: both sides stay at least 1.
TEST(LPDCNN, ThinImageScalesToAtLeastOnePixel) {
  auto planes = std::make_shared<GridPlanes>(384, 288, 1);
  planes->cover(0, 12, 0, {100, 0, 50, 8});
  auto script = gridScript(planes, qz::TensorDataType::kU8, 0);
  qz::ScopedBackend backend(0, script);
  QzLPDCNN detector("/models", "", gridConfig(), 4);
  // The wide image gives 3 / 4000 * 384 = 0.288 rows and the tall one 3 / 4000 * 288 = 0.216
  // columns; both truncate to 0 and are raised to 1. Only the wide one has its box checked, since
  // x = 100 in the tall one would scale to 300, far outside its 3 columns.
  for (const cv::Size size : {cv::Size(4000, 3), cv::Size(3, 4000)}) {
    QzLPCandidateVec list;
    ASSERT_NO_THROW(detector.detect(cv::Mat(size, CV_8UC1, cv::Scalar(1)), list)) << size;
    if (size.width == 4000) {
      // scaleX = 4000 / 384, scaleY = 3 / 1: (1042, 0, 521, 24 -> 3)
      EXPECT_EQ(boxesOf(list), (std::vector<Box>{{1042, 0, 521, 3, 0, 0}}));
    }
  }
}

TEST(LPDCNN, DetectionFailures) {
  struct Row {
    const char* name;
    std::function<void(qz::FakeNetScript&)> spoil;
    cv::Mat image;
    int32_t code;
    const char* message;
  };
  const cv::Mat gray(1080, 1920, CV_8UC1, cv::Scalar(3));
  using L = qz::TensorLayout;
  const auto f32 = qz::TensorDataType::kF32;
  const auto nchw = qz::TensorFormat::kNCHW;
  const std::vector<Row> rows = {
      {"coverage one value more",
       [&](qz::FakeNetScript& s) {
         // The number of values has to match exactly: 1729 are offered where 36 * 48 = 1728 are
         // expected, so a surplus is refused just like a shortage.
         s.outputLayouts[0] = L(f32, nchw, {1, 1, 1, 36 * 48 + 1});
       },
       gray, 5, "Invalid CVG blob size."},
      {"coverage of two classes for a one-class detector",
       [&](qz::FakeNetScript& s) {
         // Twice the expected number of values, as a two-class model loaded into a one-class
         // detector would deliver.
         s.outputLayouts[0] = L(f32, nchw, {1, 2, 36, 48});
       },
       gray, 5, "Invalid CVG blob size."},
      {"boxes one value more",
       [&](qz::FakeNetScript& s) {
         s.outputLayouts[1] = L(f32, nchw, {1, 4 * 36 * 48 + 1});
       },
       gray, 5, "Invalid BBoxes blob size."},
      {"one output only",
       [&](qz::FakeNetScript& s) {
         // Names and layouts describe the same outputs by index, so both lists have to shrink
         // together.
         s.outputNames.resize(1);
         s.outputLayouts.resize(1);
       },
       gray, 5, "CNN output size is invalid."},
      {"empty image", [](qz::FakeNetScript&) {}, cv::Mat(), 5, "Incorrect input image."},
      {"16-bit image", [](qz::FakeNetScript&) {}, cv::Mat(20, 20, CV_16UC1), 5,
       "Incorrect input image."},
      {"two-channel image", [](qz::FakeNetScript&) {}, cv::Mat(20, 20, CV_8UC2), 5,
       "Incorrect input image."},
  };
  for (const Row& row : rows) {
    auto script = std::make_shared<qz::FakeNetScript>(
        *gridScript(std::make_shared<GridPlanes>(384, 288, 1), f32, 0));
    script->onRun = nullptr;  // zero-filled outputs shaped like the layouts
    row.spoil(*script);
    qz::ScopedBackend backend(0, script);
    // Construction stands outside the expected failure: a mismatch of output sizes isn't noticed
    // when the model loads, only when detect looks at the outputs.
    QzLPDCNN detector("/models", "", gridConfig(), 4);
    QzLPCandidateVec list;
    expectThrows<QzLPDCNNException>([&] { detector.detect(row.image, list); }, row.code,
                                    row.message, row.name);
  }
}

TEST(LPDCNN, UnknownInputFormatIsARuntimeError) {
  auto script = gridScript(std::make_shared<GridPlanes>(384, 288, 1), qz::TensorDataType::kF32, 0);
  // Formats 0 and 1 stand for NCHW and NHWC. Another value passes construction and fails at the
  // first detect, with a standard exception and not with the detector's own one.
  script->inputFormat = 2;
  qz::ScopedBackend backend(0, script);
  QzLPDCNN detector("/models", "", gridConfig(), 4);
  QzLPCandidateVec list;
  EXPECT_THROW(detector.detect(cv::Mat(10, 10, CV_8UC1), list), std::runtime_error);
}

TEST(LPDCNN, ConfigurationFailures) {
  struct Row {
    const char* name;
    std::function<void(QzLPDConfig&, qz::FakeNetScript&)> change;
    // The type bit is a constructor argument besides the configured kinds, and both are checked:
    // the kinds have to contain the bit, and the bit has to be one that the grid detector
    // implements. Both refusals carry code 1 and differ only in their message.
    int32_t typeBit;
    bool fineTune;  // a QzFTCNNException is expected
    int32_t code;
    const char* message;
  };
  const std::vector<Row> rows = {
      {"kinds without the type bit", [](QzLPDConfig& c, qz::FakeNetScript&) { c.kinds = 16; }, 4,
       false, 1, "LPD type must be CNN."},
      {"type bit of another detector", [](QzLPDConfig& c, qz::FakeNetScript&) { c.kinds = 16 | 4; },
       16, false, 1, "LPD model type is invalid."},
      {"empty model file name",
       [](QzLPDConfig& c, qz::FakeNetScript&) { c.detectorModelFile.clear(); }, 4, false, 3,
       "LPD model file is empty."},
      {"empty file names and default device settings",
       [](QzLPDConfig& c, qz::FakeNetScript&) {
         c.detectorModelFile.clear();
         c.boxModelFile.clear();
       },
       4, false, 3, "LPD model file is empty."},
      {"no network created", [](QzLPDConfig&, qz::FakeNetScript& s) { s.failCreate = true; }, 4,
       false, 2, "CNN not available."},
      {"model fails to load",
       [](QzLPDConfig&, qz::FakeNetScript& s) { s.failLoad = "Model file not found."; }, 4, false,
       4, "Model file not found."},
      {"backend not present", [](QzLPDConfig& c, qz::FakeNetScript&) { c.backend = 5; }, 4, false,
       4, "This device isn't available."},
      {"backend kind without an id", [](QzLPDConfig& c, qz::FakeNetScript&) { c.backend = 25; }, 4,
       false, 4, "Can't load CNN model."},
      {"fine-tune for no country",
       [](QzLPDConfig& c, qz::FakeNetScript&) {
         // This failure shares code 2 with a network that can't be created, so only the message
         // and the exception type tell a caller that the fine-tune step was at fault.
         c.finetuneBBox = 1;
         c.country = 59;
       },
       4, true, 2, "Bbox finetuning is not available for this backend."},
  };
  for (const Row& row : rows) {
    auto script =
        gridScript(std::make_shared<GridPlanes>(384, 288, 1), qz::TensorDataType::kF32, 0);
    QzLPDConfig config = gridConfig();
    row.change(config, *script);
    // The fake stands in for backend 0 alone, which is why the row that asks for backend 5 finds
    // no device.
    qz::ScopedBackend backend(0, script);
    try {
      QzLPDCNN detector("/models", "", config, row.typeBit);
      ADD_FAILURE() << row.name << ": nothing thrown";
    } catch (const QzLPDCNNException& e) {
      EXPECT_EQ(e.code, row.code) << row.name;
      EXPECT_STREQ(e.what(), row.message) << row.name;
      // The fine-tune exception derives from the detector's exception, so the handler above
      // catches both and the cast separates them.
      EXPECT_EQ(dynamic_cast<const QzFTCNNException*>(&e) != nullptr, row.fineTune) << row.name;
    }
  }
}

TEST(LPDCNN, ReloadsOnlyWhenFilesVariantOrDeviceChange) {
  auto script = gridScript(std::make_shared<GridPlanes>(384, 288, 1), qz::TensorDataType::kF32, 0);
  qz::ScopedBackend backend(0, script);
  QzLPDConfig config = gridConfig();
  QzLPDCNN detector("/data", "/second", config, 4);
  ASSERT_EQ(countOf(script->log, "create"), 1u);
  // The logged line holds the model path, the model variant and the second directory, separated by
  // bars. The variant is empty here because backend kind 0 has only one.
  EXPECT_EQ(countOf(script->log, "load /data/net0_0.qzd||/second"), 1u);
  EXPECT_EQ(countOf(script->log, "setOption 2 0"), 1u);

  struct Step {
    const char* name;
    std::function<void(QzLPDConfig&)> change;
    bool reload;
  };
  // The steps build on each other: the configuration is carried along, so each step differs from
  // the one before it only by its own change. The input-size index set to 2 therefore still holds
  // after the loop.
  const std::vector<Step> steps = {
      {"unchanged", [](QzLPDConfig&) {}, false},
      {"input-size index (backend 0 has one model variant)",
       [](QzLPDConfig& c) { c.speedTradeoff = 2; }, false},
      {"tuning values and the fine-tune flag's absence",
       [](QzLPDConfig& c) {
         c.coverageThreshold = 0.9f;
         c.minPlateHeight = 30;
       },
       false},
      {"optimisation level", [](QzLPDConfig& c) { c.optLevel = 1; }, true},
      {"device id", [](QzLPDConfig& c) { c.deviceId = 1; }, true},
      {"device kind", [](QzLPDConfig& c) { c.procMode = 0; }, true},
      {"detector file", [](QzLPDConfig& c) { c.detectorModelFile = "net1_0.qzd"; }, true},
  };
  for (const Step& step : steps) {
    const size_t before = countOf(script->log, "create");
    step.change(config);
    detector.configure(config);
    // Network creations are counted as a difference, because the log keeps growing over all steps.
    EXPECT_EQ(countOf(script->log, "create") - before, step.reload ? 1u : 0u) << step.name;
  }
  EXPECT_EQ(detector.config().minPlateHeight, 30) << "the configuration is taken over";
  // Loading is the last thing a reload logs, after the creation and the options; the search at
  // position 0 tests for a prefix.
  EXPECT_EQ(script->log.back().rfind("load /data/net1_0.qzd", 0), 0u);

  // The input-size index in force decides the input shape: index 2 is 256 x 192.
  QzLPCandidateVec list;
  // Input 256 x 192 asks for 32 * 24 = 768 coverage values, but the planes still deliver 1728. The
  // exception comes after the network has run, so the input it was fed can still be examined
  // below.
  EXPECT_THROW(detector.detect(cv::Mat(10, 10, CV_8UC1), list), QzLPDCNNException)
      << "the programmed planes are sized for index 0";
  EXPECT_EQ(script->lastInputs.at(0).layout().size(), (qz::TensorSize{1, 3, 192, 256}));
}

// Backends other than kind 0 keep one model variant per input-size index and
// optimisation level: a new index loads the matching variant.
TEST(LPDCNN, NewInputSizeIndexLoadsItsModelVariant) {
  auto script = gridScript(std::make_shared<GridPlanes>(384, 288, 1), qz::TensorDataType::kF32, 0);
  qz::ScopedBackend backend(4, script);
  QzLPDConfig config = gridConfig();
  config.backend = 4;
  config.optLevel = 1;
  QzLPDCNN detector("/data", "", config, 4);
  // Only the index changes, so the second load can have no other cause. No detection follows,
  // which is why planes sized for index 0 are enough here.
  config.speedTradeoff = 1;
  detector.configure(config);
  EXPECT_EQ(countOf(script->log, "load /data/net0_0.qzd|st0_opt1|"), 1u);
  EXPECT_EQ(countOf(script->log, "load /data/net0_0.qzd|st1_opt1|"), 1u);
  EXPECT_EQ(detector.config().speedTradeoff, 1);
}

TEST(LPDCNN, FailedConfigurationIsTriedInFullAgain) {
  auto script = gridScript(std::make_shared<GridPlanes>(384, 288, 1), qz::TensorDataType::kF32, 0);
  qz::ScopedBackend backend(0, script);
  QzLPDConfig good = gridConfig();
  QzLPDCNN detector("/data", "", good, 4);
  QzLPDConfig next = good;
  // A changed optimisation level forces a new network, so that configure reaches the load that is
  // about to fail.
  next.optLevel = 1;
  script->failLoad = "bad model";
  EXPECT_THROW(detector.configure(next), QzLPDCNNException);
  // The configuration is taken over only after everything has succeeded; until then the last good
  // one remains in force.
  EXPECT_EQ(detector.config().optLevel, 0);
  EXPECT_TRUE(detector.hasNetwork()) << "the network made by the failed attempt stays";
  script->failLoad.clear();
  const size_t before = countOf(script->log, "create");
  // The same configuration again must not count as unchanged. If the failed attempt had been
  // remembered as done, the detector would keep a network whose model never loaded.
  detector.configure(next);
  EXPECT_EQ(countOf(script->log, "create") - before, 1u);

  // Here the creation itself fails, which leaves the detector without a network, unlike the failed
  // load above. Detection then reports the same code 2 and does not run on an older network.
  script->failCreate = true;
  next.deviceId = 1;
  expectThrows<QzLPDCNNException>([&] { detector.configure(next); }, 2, "CNN not available.",
                                  "no network");
  QzLPCandidateVec list;
  expectThrows<QzLPDCNNException>([&] { detector.detect(cv::Mat(8, 8, CV_8UC1), list); }, 2,
                                  "CNN not available.", "detect without a network");

  // The last good configuration again: its network is gone, so it is loaded anew.
  script->failCreate = false;
  next.deviceId = 0;
  const size_t again = countOf(script->log, "create");
  // Comparing configurations alone would find nothing to do, since this one equals the
  // configuration in force; the missing network has to trigger the reload as well.
  detector.configure(next);
  EXPECT_EQ(countOf(script->log, "create") - again, 1u);
  EXPECT_NO_THROW(detector.detect(cv::Mat(8, 8, CV_8UC1), list));
}

// Device type, options and input channels by backend kind.
TEST(LPDCNN, BackendKindDecidesDeviceOptionsAndChannels) {
  struct Row {
    int32_t backend;
    int32_t procMode;
    // The backend id is not always the kind: kind 1 maps to id 2 and kind 2 to id 1. The fake is
    // therefore registered under the id, while the configuration carries the kind.
    qz::BackendId id;
    std::vector<std::string> options;
    int32_t inputChannels;
    int32_t fineTuneChannels;
  };
  const std::vector<Row> rows = {
      {0, -1, 0, {"setOption 2 0"}, 3, 1}, {2, 1, 1, {"setOption 1 1", "setOption 2 0"}, 1, 1},
      {1, 2, 2, {"setOption 2 0"}, 3, 1},  {17, 7, 17, {}, 3, 3},
      {6, 0, 6, {"setOption 2 0"}, 1, 1},  {4, -1, 4, {"setOption 2 0"}, 3, 3},
  };
  for (const Row& row : rows) {
    const std::string name = "backend kind " + std::to_string(row.backend);
    auto script =
        gridScript(std::make_shared<GridPlanes>(384, 288, 1), qz::TensorDataType::kF32, 0);
    qz::ScopedBackend backend(row.id, script);
    QzLPDConfig config = gridConfig();
    config.backend = row.backend;
    config.procMode = row.procMode;
    QzLPDCNN detector("/d", "", config, 4);
    // Device types 0 to 2 are passed on and others become -1, so the 7 in the row of kind 17
    // reaches the backend as -1.
    const int32_t deviceType = row.procMode >= 0 && row.procMode <= 2 ? row.procMode : -1;
    ASSERT_FALSE(script->log.empty()) << name;
    // The creation has to be the first entry in the log, as options can only be set on a network
    // that exists.
    EXPECT_EQ(script->log[0], "create " + std::to_string(deviceType) + " 0") << name;
    std::vector<std::string> options;
    for (const std::string& line : script->log)
      if (line.rfind("setOption", 0) == 0) options.push_back(line);
    // The comparison includes the order, so the extra option of kind 2 has to come before the one
    // that the other kinds share.
    EXPECT_EQ(options, row.options) << name;
    EXPECT_EQ(detector.inputChannels(), row.inputChannels) << name;
    EXPECT_EQ(detector.fineTuneChannels(), row.fineTuneChannels) << name;
  }
}

// With the fine-tune flag the candidates go through the fine-tune network, which
// here shares the fake backend: its input has one channel (backend kind 0).
// Candidate (380, 810, 200, 40): S = 200, half = 100, crop (280, 710, 400, 240);
// outputs (0.25, 0.25, 0.75, 0.5) give (380, 770, 200, 60).
TEST(LPDCNN, FineTuneRefinesTheDetectedBoxes) {
  auto planes = std::make_shared<GridPlanes>(384, 288, 1);
  planes->coverBlock(0, 10, 20, 5, 4, {76, 162, 40, 8});
  auto script = gridScript(planes, qz::TensorDataType::kF32, 0);
  // The original run is kept by value before it is replaced, so that the new function can hand the
  // detector's own inputs on to it.
  const auto gridRun = script->onRun;
  std::vector<qz::TensorSize> fineTuneInputs;
  script->onRun = [&](const std::vector<qz::Tensor>& inputs, std::vector<qz::Tensor>& outputs) {
    // The channel count tells the two networks apart: 3 for the detector, 1 for the fine-tune
    // step. This works for backend kind 0 but not for a kind such as 4, where both have three
    // channels.
    if (inputs[0].dimSize(1) == 3) return gridRun(inputs, outputs);
    fineTuneInputs.push_back(inputs[0].layout().size());
    outputs[0].reuse(qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW,
                                      {inputs[0].dimSize(0), 4}));
    float* p = outputs[0].data<float>();
    for (size_t n = 0; n < inputs[0].dimSize(0); ++n) {
      // The values are the left, top, right and bottom edges as fractions of the crop: 280 + 0.25
      // * 400 = 380, 710 + 0.25 * 240 = 770, 280 + 0.75 * 400 = 580 and 710 + 0.5 * 240 = 830,
      // hence a box of 200 x 60.
      p[4 * n] = 0.25f;
      p[4 * n + 1] = 0.25f;
      p[4 * n + 2] = 0.75f;
      p[4 * n + 3] = 0.5f;
    }
  };
  qz::ScopedBackend backend(0, script);
  QzLPDConfig config = gridConfig();
  config.groupThreshold = 1.0f;
  config.finetuneBBox = 1;
  // The constructor loads both networks, so the fine-tune model is already in the log before
  // anything is detected.
  QzLPDCNN detector("/data", "", config, 4);
  EXPECT_TRUE(detector.hasFineTune());
  EXPECT_EQ(countOf(script->log, "load /data/netBOX30_0.qzcd||"), 1u);
  QzLPCandidateVec list;
  detector.detect(cv::Mat(1080, 1920, CV_8UC1, cv::Scalar(51)), list);
  // Fine-tuning replaces the box only; the confidence is still trunc(1000 ln 20) = 2995 from the
  // cluster of 20 cells.
  EXPECT_EQ(boxesOf(list), (std::vector<Box>{{380, 770, 200, 60, 0, 2995}}));
  ASSERT_EQ(fineTuneInputs.size(), 1u);
  // One candidate makes a batch of one, with one channel, 288 rows and 384 columns.
  EXPECT_EQ(fineTuneInputs[0], (qz::TensorSize{1, 1, 288, 384}));
  // The fine-tune run came last, so the recorded input is its own. Its pixels are scaled to 0..1,
  // unlike the detector's pixel - 127.
  EXPECT_FLOAT_EQ(*script->lastInputs.at(0).data<float>(), 0.2f) << "51 / 255";

  // Turning the flag off with another model file drops the fine-tune network.
  config.finetuneBBox = 0;
  config.detectorModelFile = "net0_0b.qzd";
  detector.configure(config);
  EXPECT_FALSE(detector.hasFineTune());
}

}  // namespace
