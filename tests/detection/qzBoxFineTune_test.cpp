// The box fine-tune step shared by the detectors: crop regions, the batch handed to
// the network, the read-back of refined boxes, and the configuration failures.
#include "detection/qzBoxFineTune.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/qzFakeNetBackend.h"
#include "platform/qzFrame.h"
#include "qzDetectionTestUtil.h"

namespace {

using qzdet::gridConfig;

// Serves as the error callback in the traits, so failures inside the fine-tune step surface as
// QzFTYFException with a code the tests can check.
void raiseTest(int32_t code, const std::string& message) { throw QzFTYFException(code, message); }

// The two sets of traits differ in the function that supplies tensor names and in the last flag,
// which makes candidates close to another one keep their detected box.
constexpr QzFineTuneTraits kGridTraits = {cnnFineTuneTensorNames, raiseTest, false};
constexpr QzFineTuneTraits kNearTraits = {fineTuneTensorNames, raiseTest, true};

// The class and the confidences get recognisable values, so a refinement that rebuilt a candidate
// instead of changing just its box would be caught.
QzLPCandidate candidate(int32_t x, int32_t y, int32_t w, int32_t h) {
  QzLPCandidate c;
  c.x = x;
  c.y = y;
  c.w = w;
  c.h = h;
  c.classIndex = 1;
  c.confidence = c.confidence2 = 1234;
  c.typeScore = 0;
  return c;
}

cv::Rect boxOf(const QzLPCandidate& c) { return candidateRect(c); }

// A fine-tune network of Hf x Wf input whose run answers, per batch position, the
// four fractions of `answers` (cycled), and keeps the input it was given.
struct FineTuneFixture {
  // Shared with the fake network, so a test can change the script or read its log and last inputs
  // after make() has returned.
  std::shared_ptr<qz::FakeNetScript> script = std::make_shared<qz::FakeNetScript>();
  // Must be filled before a run that has candidates, because the batch position is taken modulo
  // its size.
  std::vector<std::vector<float>> answers;
  qz::TensorDataType outputType = qz::TensorDataType::kF32;
  size_t outputValuesPerCandidate = 4;

  // Format 1 puts the channel last and any other value puts it second. Both layouts start with one
  // channel, so a test with more channels has to replace the input layout before calling make().
  FineTuneFixture(qz::TensorDataType inputType, int32_t format, size_t hf = 16, size_t wf = 32) {
    script->inputFormat = format;
    script->inputNames = {"input_1"};
    script->outputNames = {"out-box"};
    script->inputLayouts = {
        format == 1 ? qz::TensorLayout(inputType, qz::TensorFormat::kNHWC, {1, hf, wf, 1})
                    : qz::TensorLayout(inputType, qz::TensorFormat::kNCHW, {1, 1, hf, wf})};
    script->outputLayouts = {
        qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW, {1, 4})};
    // The callback captures this and reads the fixture's fields at run time. Changes between runs
    // therefore take effect, but the fixture must stay at its address and outlive each run.
    script->onRun = [this](const std::vector<qz::Tensor>& inputs, std::vector<qz::Tensor>& outs) {
      const size_t n = inputs[0].dimSize(0);
      std::vector<float> values;
      // The value count per candidate can differ from four to imitate a malformed output; k % 4
      // keeps the index inside the answer if it is larger.
      for (size_t i = 0; i < n; ++i)
        for (size_t k = 0; k < outputValuesPerCandidate; ++k)
          values.push_back(answers[i % answers.size()][k % 4]);
      qz::Tensor f32(qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW,
                                      {n, outputValuesPerCandidate}));
      std::copy(values.begin(), values.end(), f32.data<float>());
      outs.resize(1);
      if (outputType == qz::TensorDataType::kF16) {
        qz::tensor_convert(f32, outs[0], qz::TensorDataType::kF16);
      } else {
        outs[0] = f32;
      }
    };
  }

  QzBoxFineTune make(const QzFineTuneTraits& traits, int32_t channels = 1) {
    QzBoxFineTune fineTune(traits);
    // Set before configure(), so the step is configured with the channel count the test asks for.
    fineTune.channels = channels;
    // The instance lives only until make() returns; later runs rely on what configure() set up and
    // on the shared script.
    qz::FakeBackendInstance instance(0, script);
    fineTune.configure(gridConfig(), instance, -1, "/data", "/extra");
    return fineTune;
  }
};

TEST(BoxFineTune, CropRegions) {
  struct Row {
    const char* name;
    QzLPCandidate box;
    cv::Rect crop;
  };
  // The box grows in both directions by its longer side, split into halves with the odd pixel
  // after the box. For 80 x 20 that is 40 on each side, so (100, 50) becomes (60, 10) with size
  // 160 x 100. The far edges are limited to 639 and 479, one less than the image size: in the
  // fourth row the right edge would be 645 and becomes 639, leaving a width of 54. This is also
  // why a 1 x 1 box in the last column or row gets an empty crop.
  const Row rows[] = {
      {"inside", candidate(100, 50, 80, 20), {60, 10, 160, 100}},
      {"cut at the left and top", candidate(10, 5, 80, 20), {0, 0, 130, 65}},
      {"odd side: 10 before, 11 after", candidate(100, 100, 21, 10), {90, 90, 42, 31}},
      {"cut at the right and bottom", candidate(600, 460, 30, 10), {585, 445, 54, 34}},
      {"1 x 1 in the last column", candidate(639, 100, 1, 1), {639, 100, 0, 2}},
      {"1 x 1 in the last row", candidate(5, 479, 1, 1), {5, 479, 2, 0}},
  };
  for (const Row& row : rows) {
    // Width comes before height here, whereas the cv::Mat constructors below take rows first.
    EXPECT_EQ(fineTuneCrop(row.box, 640, 480), row.crop) << row.name;
  }
}

// Candidates (100, 50, 80, 20) and (10, 5, 80, 20) in a 640 x 480 image, crops
// (60, 10, 160, 100) and (0, 0, 130, 65):
//   (0.25, 0.4, 0.75, 0.6) -> (100, 50, 80, 20) again
//   (0.5, 0.2, 0.5, 1.0)  -> x1 = x2 = 65: width 0, kept in the list
// A 1 x 1 box in the last column has an empty crop: zeroed slot, box unchanged.
TEST(BoxFineTune, ReadsBackRefinedBoxesAndKeepsOtherFields) {
  FineTuneFixture fixture(qz::TensorDataType::kF32, 0);
  // Each answer is x1, y1, x2, y2 as fractions of the crop, not of the image. The third would move
  // its box if it were used, so an unchanged box proves that it is ignored.
  fixture.answers = {
      {0.25f, 0.4f, 0.75f, 0.6f}, {0.5f, 0.2f, 0.5f, 1.0f}, {0.1f, 0.1f, 0.9f, 0.9f}};
  QzBoxFineTune fineTune = fixture.make(kGridTraits);
  cv::Mat image(480, 640, CV_8UC1, cv::Scalar(102));
  std::vector<QzLPCandidateVec> results = {
      {candidate(100, 50, 80, 20), candidate(10, 5, 80, 20), candidate(639, 100, 1, 1)}};
  // The candidates are updated in place, and the outer index of the results pairs each list with
  // its image.
  fineTune.refine({image}, results);
  ASSERT_EQ(results.size(), 1u);
  ASSERT_EQ(results[0].size(), 3u);
  EXPECT_EQ(boxOf(results[0][0]), cv::Rect(100, 50, 80, 20));
  EXPECT_EQ(boxOf(results[0][1]), cv::Rect(65, 13, 0, 52));
  EXPECT_EQ(boxOf(results[0][2]), cv::Rect(639, 100, 1, 1));
  for (const QzLPCandidate& c : results[0]) {
    EXPECT_EQ(c.classIndex, 1);
    EXPECT_EQ(c.confidence, 1234);
    EXPECT_EQ(c.confidence2, 1234);
  }
  const qz::Tensor& input = fixture.script->lastInputs.at(0);
  // The empty crop still takes a batch slot, which keeps answer i lined up with candidate i.
  EXPECT_EQ(input.layout().size(), (qz::TensorSize{3, 1, 16, 32}));
  EXPECT_FLOAT_EQ(*input.data<float>(0, 0, 7, 9), 0.4f) << "102 / 255";
  EXPECT_FLOAT_EQ(*input.data<float>(2, 0, 7, 9), 0.0f) << "empty crop is zero-filled";
}

// An answer with a value that is not finite is a failed refinement: the detected box stays
// (clamped, it would reach an image edge). Finite answers beside it still refine their boxes.
TEST(BoxFineTune, NonFiniteAnswerKeepsTheDetectedBox) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  FineTuneFixture fixture(qz::TensorDataType::kF32, 0);
  // On the crop (60, 10, 160, 100) the finite answer gives x1 = x2 = 60 + 80 = 140, y1 = 10 + 20 =
  // 30 and y2 = 110, hence a box of width 0 and height 80. The others put the non-finite value in
  // different positions, as one bad value is enough to reject an answer.
  fixture.answers = {{0.5f, 0.2f, 0.5f, 1.0f},
                     {0.0f, 0.0f, inf, 1.0f},
                     {nan, 0.0f, 1.0f, 1.0f},
                     {-inf, -inf, -inf, -inf}};
  QzBoxFineTune fineTune = fixture.make(kGridTraits);
  cv::Mat image(480, 640, CV_8UC1, cv::Scalar(102));
  const QzLPCandidate box = candidate(100, 50, 80, 20);
  // Four equal boxes share one crop, so differences in the result can come only from the answers.
  // The grid traits matter here, as they refine candidates even when others are close.
  std::vector<QzLPCandidateVec> results = {{box, box, box, box}};
  fineTune.refine({image}, results);
  ASSERT_EQ(results[0].size(), 4u);
  EXPECT_EQ(boxOf(results[0][0]), cv::Rect(140, 30, 0, 80)) << "finite answer";
  for (size_t k = 1; k < 4; ++k) EXPECT_EQ(boxOf(results[0][k]), boxOf(box)) << "answer " << k;
}

TEST(BoxFineTune, BatchSpansImagesAndChannelsAreTiled) {
  FineTuneFixture fixture(qz::TensorDataType::kU8, 1, 8, 24);
  fixture.answers = {{0.0f, 0.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 1.0f, 1.0f}};
  // Replaces the single-channel layout from the constructor; it has to agree with the three
  // channels passed to make().
  fixture.script->inputLayouts[0] =
      qz::TensorLayout(qz::TensorDataType::kU8, qz::TensorFormat::kNHWC, {1, 8, 24, 3});
  QzBoxFineTune fineTune = fixture.make(kGridTraits, 3);
  const cv::Mat first(100, 200, CV_8UC1, cv::Scalar(7));
  const cv::Mat second(100, 200, CV_8UC3, cv::Scalar(30, 30, 30));  // read as gray
  // The middle image has no candidates and adds nothing to the batch. The candidate of the third
  // image thus sits at batch position 1 and receives the second answer.
  std::vector<QzLPCandidateVec> results = {
      {candidate(50, 40, 20, 10)}, {}, {candidate(50, 40, 20, 10)}};
  fineTune.refine({first, cv::Mat(5, 5, CV_8UC1), second}, results);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_TRUE(results[1].empty());
  // Crop (40, 30, 40, 30): the whole crop, then its lower-right quarter.
  EXPECT_EQ(boxOf(results[0][0]), cv::Rect(40, 30, 40, 30));
  // The crop starts at (40, 30) and measures 40 x 30, so the fractions 0.5 and 1.0 give x from 60
  // to 80 and y from 45 to 60.
  EXPECT_EQ(boxOf(results[2][0]), cv::Rect(60, 45, 20, 15));
  const qz::Tensor& input = fixture.script->lastInputs.at(0);
  EXPECT_EQ(input.layout().size(), (qz::TensorSize{2, 8, 24, 3}));
  for (size_t c = 0; c < 3; ++c) {
    // With 8-bit input the gray value arrives as it is, without the division by 255 seen for float
    // input, and it is repeated in all three channels.
    EXPECT_EQ(*input.data(0, c, 3, 3), 7u) << "channel " << c;
    EXPECT_EQ(*input.data(1, c, 3, 3), 30u) << "channel " << c;
  }
}

TEST(BoxFineTune, NoCandidatesRunsNothing) {
  FineTuneFixture fixture(qz::TensorDataType::kF32, 0);
  fixture.answers = {{0, 0, 1, 1}};
  QzBoxFineTune fineTune = fixture.make(kGridTraits);
  std::vector<QzLPCandidateVec> results = {{}, {}};
  fineTune.refine({cv::Mat(10, 10, CV_8UC1), cv::Mat(10, 10, CV_8UC1)}, results);
  EXPECT_EQ(results.size(), 2u);
  // rfind with position 0 tests for a prefix, so no log line may begin with "run". Lines from
  // creating and loading the network are allowed.
  for (const std::string& line : fixture.script->log) EXPECT_NE(line.rfind("run", 0), 0u) << line;
}

TEST(BoxFineTune, HalfPrecisionOutputIsReadAndShortOutputRefused) {
  FineTuneFixture fixture(qz::TensorDataType::kF32, 0);
  // Exact in half precision; crop (60, 10, 160, 100).
  fixture.answers = {{0.25f, 0.5f, 0.75f, 0.625f}};
  // The half-precision answer must be converted before use. The bottom edge is 10 + 0.625 * 100 =
  // 72.5 and ends up as 72, so from y = 60 the height is 12.
  fixture.outputType = qz::TensorDataType::kF16;
  QzBoxFineTune fineTune = fixture.make(kGridTraits);
  const cv::Mat image(480, 640, CV_8UC1);
  std::vector<QzLPCandidateVec> results = {{candidate(100, 50, 80, 20)}};
  fineTune.refine({image}, results);
  EXPECT_EQ(boxOf(results[0][0]), cv::Rect(100, 60, 80, 12));

  fixture.outputType = qz::TensorDataType::kF32;
  fixture.outputValuesPerCandidate = 3;
  // Two candidates with three values each give 6 values where 8 are needed. That would be enough
  // for the first box, but the whole output is refused.
  results = {{candidate(100, 50, 80, 20), candidate(10, 5, 80, 20)}};
  qzdet::expectThrows<QzFTYFException>([&] { fineTune.refine({image}, results); }, 5,
                                       "CNN FT output size is invalid.", "three values each");
}

TEST(BoxFineTune, InputChecks) {
  FineTuneFixture fixture(qz::TensorDataType::kF32, 0);
  fixture.answers = {{0, 0, 1, 1}};
  QzBoxFineTune fineTune = fixture.make(kGridTraits);
  std::vector<QzLPCandidateVec> results = {{candidate(1, 1, 4, 4)}};
  qzdet::expectThrows<QzFTYFException>(
      [&] { fineTune.refine({cv::Mat(10, 10, CV_8UC2)}, results); }, 5,
      "Incorrect input image channels count: 2", "two channels");
  // The format is changed after configuration, and the next refine() call is still expected to
  // fail on it.
  fixture.script->inputFormat = 2;
  // Set again so that the second check does not depend on what the failed call left behind.
  results = {{candidate(1, 1, 4, 4)}};
  EXPECT_THROW(fineTune.refine({cv::Mat(10, 10, CV_8UC1)}, results), std::runtime_error);
}

// Candidates near another one keep their detected box where the detector asks for
// it; a distant one is refined.
TEST(BoxFineTune, NearCandidatesKeepTheirBoxWhenAsked) {
  FineTuneFixture fixture(qz::TensorDataType::kF32, 0);
  // This answer selects the whole crop, so a refined box equals its crop: (100, 100, 40, 10) grows
  // by 20 on each side to (80, 80, 80, 50). Refined and kept boxes are then easy to tell apart.
  fixture.answers = {{0.0f, 0.0f, 1.0f, 1.0f}};
  const std::vector<QzLPCandidate> input = {candidate(100, 100, 40, 10),
                                            candidate(130, 120, 30, 10),  // near the first
                                            candidate(400, 300, 40, 10)};
  for (const bool keepNear : {true, false}) {
    QzBoxFineTune fineTune = fixture.make(keepNear ? kNearTraits : kGridTraits);
    // Each pass works on a fresh copy, because refine() overwrites the boxes.
    std::vector<QzLPCandidateVec> results = {input};
    fineTune.refine({cv::Mat(480, 640, CV_8UC1)}, results);
    const std::string row = keepNear ? "keep near boxes" : "refine all";
    EXPECT_EQ(boxOf(results[0][0]),
              keepNear ? cv::Rect(100, 100, 40, 10) : cv::Rect(80, 80, 80, 50))
        << row;
    EXPECT_EQ(boxOf(results[0][1]),
              keepNear ? cv::Rect(130, 120, 30, 10) : cv::Rect(115, 105, 60, 40))
        << row;
    EXPECT_EQ(boxOf(results[0][2]), cv::Rect(380, 280, 80, 50)) << row;
  }
}

TEST(BoxFineTune, ConfigurationFailuresAndModelVariant) {
  // The code column decides the path: 0 expects success and an exact log, while other values
  // expect an exception with that code and message. An empty failLoad lets the load succeed.
  struct Row {
    const char* name;
    int32_t backend;
    int32_t country;
    bool failCreate;
    const char* failLoad;
    int32_t code;  // 0: succeeds
    const char* message;
  };
  const std::vector<Row> rows = {
      {"backend kind 3", 3, 0, false, "", 2, "Bbox finetuning is not available for this backend."},
      {"backend kind 8", 8, 0, false, "", 2, "Bbox finetuning is not available for this backend."},
      {"backend kind 16", 16, 0, false, "", 2,
       "Bbox finetuning is not available for this backend."},
      {"no country", 0, 59, false, "", 2, "Bbox finetuning is not available for this backend."},
      {"no network", 0, 0, true, "", 2, "CNN not available."},
      {"load fails", 0, 0, false, "Model file not found.", 4, "Model file not found."},
      {"backend kind 4", 4, 3, false, "", 0, ""},
  };
  for (const Row& row : rows) {
    // A new script for each row keeps the log free of entries from earlier rows.
    auto script = std::make_shared<qz::FakeNetScript>();
    script->failCreate = row.failCreate;
    script->failLoad = row.failLoad;
    qz::FakeBackendInstance instance(0, script);
    QzLPDConfig config = gridConfig();
    config.backend = row.backend;
    config.country = row.country;
    // The level appears in the loaded variant as opt1. The speed is set to 3 so that the st0
    // beside it clearly does not come from that field.
    config.optLevel = 1;
    config.speedTradeoff = 3;
    config.boxModelFile = "netBOX3_4.qzcd";
    QzBoxFineTune fineTune(kGridTraits);
    if (row.code == 0) {
      // The argument 2 comes back as the first number of the "create 2 0" log entry, which shows
      // that it reaches the network's creation.
      fineTune.configure(config, instance, 2, "/data", "/extra");
      EXPECT_TRUE(fineTune.active()) << row.name;
      EXPECT_EQ(script->log, (std::vector<std::string>{
                                 "create 2 0", "load /data/netBOX3_4.qzcd|st0_opt1|/extra"}))
          << row.name << ": the input-size index enters the variant as 0";
      continue;
    }
    qzdet::expectThrows<QzFTYFException>(
        [&] { fineTune.configure(config, instance, -1, "/data", ""); }, row.code, row.message,
        row.name);
  }
}

TEST(BoxFineTune, TensorNamesDifferOnlyForKindFour) {
  std::vector<std::string> in, out, in2, out2;
  cnnFineTuneTensorNames(4, 0, in, out);
  fineTuneTensorNames(4, 0, in2, out2);
  EXPECT_EQ(in, std::vector<std::string>{"data"});
  EXPECT_EQ(in2, std::vector<std::string>{"input_1"});
  EXPECT_EQ(out, out2);
  // The name vectors still hold the differing results for kind 4 when the loop starts. Equal
  // results therefore also require that both functions replace old contents instead of appending
  // to them.
  for (int32_t backend = 0; backend < 20; ++backend) {
    if (backend == 4) continue;
    for (int32_t level = 0; level < 2; ++level) {
      cnnFineTuneTensorNames(backend, level, in, out);
      fineTuneTensorNames(backend, level, in2, out2);
      EXPECT_EQ(in, in2) << backend << " " << level;
      EXPECT_EQ(out, out2) << backend << " " << level;
    }
  }
}

}  // namespace
