// The network OCR over the scripted fake backend: which model files each OCR kind loads under
// which tensor names, the set-up statuses, the decoding of recognizer rows, and the runs of a
// batch of crops by line layout.
#include "reading/qzNewOCR.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "onnx_builder.h"
#include "platform/qzFakeNetBackend.h"
#include "reading/qzGlyphWeightWriter.h"
#include "reading/qzOcrTestUtil.h"

namespace {

using qztest::ocrProfile;
using qztest::OcrScript;

// Load lines of the fake's log with the data directory cut off.
std::vector<std::string> loadedFiles(const qz::FakeNetScript& script, const std::string& dir) {
  // Keeps only the log lines that begin with "load ", in the order of the loads, so a caller can
  // compare the order of the networks as well as their names.
  std::vector<std::string> files;
  for (const std::string& line : script.log) {
    if (line.rfind("load ", 0) != 0) continue;
    // The path runs from behind "load " to the first '|', so "load /tmp/x/net2_0_0.qzr||/extra"
    // gives "/tmp/x/net2_0_0.qzr". Without a '|' the count stays huge and substr takes the rest of
    // the line.
    std::string file = line.substr(5, line.find('|') - 5);
    // The directory is cut only where it leads the path. The slashes left in front go next, so the
    // result does not depend on how the directory and the name were joined.
    if (file.rfind(dir, 0) == 0) file = file.substr(dir.size());
    while (!file.empty() && file.front() == '/') file.erase(0, 1);
    files.push_back(file);
  }
  return files;
}

// Kinds 4, 16 and 64 load one rectifier and recognizer pair, kinds 8, 32 and 128 a second pair for
// layout 1. Kinds 0 and 256 load the one file net2_0.qzr twice, as rectifier and as recognizer.
TEST(NewOcr, EachKindLoadsItsModelFilesUnderItsTensorNames) {
  struct Row {
    int32_t kind;
    // In load order: rectifier and recognizer of layout 0, then those of layout 1 where the kind
    // has them.
    std::vector<std::string> files;
    const char* rectifierOutput;
    int32_t width, height;
  };
  const Row rows[] = {
      {4, {"net2_0_0.qzr", "net2_0_1.qzr"}, "fc0_2", 64, 32},
      {8, {"net2_0_0.qzr", "net2_0_1.qzr", "net2_0_2.qzr", "net2_0_3.qzr"}, "fc0_2", 64, 32},
      {16, {"net2_0_0_adv.qzr", "net2_0_1_adv.qzr"}, "fc0_2_tanh", 64, 32},
      {32,
       {"net2_0_0_adv.qzr", "net2_0_1_adv.qzr", "net2_0_2_adv.qzr", "net2_0_3_adv.qzr"},
       "fc0_2_tanh",
       64,
       32},
      {64, {"net2_0_0_p7.qzr", "net2_0_1_p7.qzr"}, "fc0_2", 128, 64},
      {128,
       {"net2_0_0_p7.qzr", "net2_0_1_p7.qzr", "net2_0_2_p7.qzr", "net2_0_3_p7.qzr"},
       "fc0_2",
       128,
       64},
      {0, {"net2_0.qzr", "net2_0.qzr"}, "fc0_2", 64, 32},
      {256, {"net2_0.qzr", "net2_0.qzr"}, "fc0_2", 64, 32},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("OCR kind " + std::to_string(row.kind));
    // One score and 4 positions of 37 classes make 149 values per crop, from which init must find
    // maxChars = (149 - 1) / 37 = 4.
    OcrScript fake(1 + 4 * 37);
    qztest::TempDir dir;
    QzNewOCR ocr;
    ASSERT_EQ(ocr.init(dir.path().c_str(), "/extra", ocrProfile(2, row.kind)), 0);
    EXPECT_EQ(loadedFiles(*fake.script, dir.path()), row.files);
    EXPECT_EQ(ocr.maxChars, 4);
    EXPECT_EQ(ocr.initialised, 1);
    ASSERT_NE(ocr.rectifierLayout0, nullptr);
    EXPECT_EQ(ocr.rectifierLayout0->getInputNames(), std::vector<std::string>{"data"});
    EXPECT_EQ(ocr.rectifierLayout0->getOutputNames(),
              std::vector<std::string>{row.rectifierOutput});
    EXPECT_EQ(ocr.recognizerLayout0->getOutputNames(), std::vector<std::string>{"fc1_2"});
    // Four files mean a layout 1 pair; with two files the layout 1 pointers must stay null.
    EXPECT_EQ(ocr.rectifierLayout1 != nullptr, row.files.size() == 4);
    for (const std::string& line : fake.script->log) {
      if (line.rfind("load ", 0) == 0) {
        // The second argument of init has to reach the backend with every load; it forms the end
        // of the fake's log line.
        EXPECT_THAT(line, testing::EndsWith("||/extra"));
      }
    }
    // One crop of each layout: every network sees a batch of one crop at the kind's input size.
    std::vector<QzOcrResult> results(2);
    ocr.recognize({cv::Mat(20, 90, CV_8U, cv::Scalar(90)), cv::Mat(30, 60, CV_8U, cv::Scalar(9))},
                  results, {0, 1});
    // lastInputs belongs to the latest run. The fake declares 3 x 32 x 64 for every network, so
    // the 64 x 128 expected for kinds 64 and 128 shows that the input size follows the OCR kind
    // and not the declared layout.
    ASSERT_EQ(fake.script->lastInputs.size(), 1u);
    EXPECT_EQ(
        fake.script->lastInputs[0].layout().size(),
        qz::TensorSize({1, 3, static_cast<size_t>(row.height), static_cast<size_t>(row.width)}));
    // Each loaded network runs once. With two files the layout 1 crop has no network and adds no
    // run; with four files both crops take a rectifier and a recognizer run.
    EXPECT_EQ(fake.runs, row.files.size());
  }
}

// init derives maxChars from the declared output size n: n - 1 must be a multiple of the 37
// classes and must not be negative. The other rows stop the set-up at the rule groups, at the load
// and by an exception.
TEST(NewOcr, InitStatuses) {
  struct Row {
    const char* name;
    std::vector<size_t> recognizerOutput;  // the declared output size of every network
    bool noRuleGroup;
    bool failLoad;
    int32_t kind;
    int32_t status;
    // -1 means that maxChars is not checked for this row.
    int32_t maxChars;
  };
  // The value is chosen to pass the division: -36 - 1 = -37 is a multiple of 37 and would give -1
  // characters. Only a check of the sign or of the full 64-bit count refuses it.
  constexpr size_t kWraps = (size_t{1} << 32) - 36;  // -36 as a 32-bit count
  // 371 is 1 + 10 * 37, hence 10 characters, and 372 leaves a remainder of 1. In the row with
  // several axes the product 1 * 7 * 53 = 371 counts, not the last axis.
  const Row rows[] = {
      {"371 values per crop", {1, 371}, false, false, 4, 0, 10},
      {"1 value per crop: no character", {1, 1}, false, false, 4, 0, 0},
      {"372 values per crop", {1, 372}, false, false, 4, -11, -1},
      {"a count of -36 in 32 bits", {1, kWraps}, false, false, 4, -11, -1},
      {"over several axes", {1, 7, 53}, false, false, 8, 0, 10},
      {"no rule group", {1, 371}, true, false, 4, -6, -1},
      {"a failed load", {1, 371}, false, true, 4, -50020002, -1},
      {"no output layout: an exception", {}, false, false, 4, -15, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OcrScript fake(0);
    // Drops the layout that OcrScript put there, so that the row with an empty size really leaves
    // the networks without a declared output.
    fake.script->outputLayouts.clear();
    if (!row.recognizerOutput.empty()) {
      fake.script->outputLayouts.emplace_back(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW,
                                              qz::TensorSize(row.recognizerOutput));
    }
    if (row.failLoad) fake.script->failLoad = "no such model";
    QzCountryProfile profile = ocrProfile(2, row.kind);
    if (row.noRuleGroup) profile.rules.ruleGroups.clear();
    QzNewOCR ocr;
    qztest::TempDir dir;
    EXPECT_EQ(ocr.init(dir.path().c_str(), "", profile), row.status);
    EXPECT_EQ(ocr.initialised, row.status == 0 ? 1 : 0);
    // Country and alphabet size are set in every row, the failed ones included.
    EXPECT_EQ(ocr.country, 2);
    EXPECT_EQ(ocr.alphabetSize, 37);
    if (row.maxChars >= 0) {
      EXPECT_EQ(ocr.maxChars, row.maxChars);
    }
    if (row.status != 0) {
      // The recognizer's size can be refused after networks were created, so a failing init has to
      // let go of those it already holds.
      EXPECT_EQ(fake.script->liveNetworks, 0) << "a failed set-up leaves no network";
      EXPECT_EQ(ocr.rectifierLayout0, nullptr);
      EXPECT_EQ(ocr.recognizerLayout0, nullptr);
    }
    // The profile is copied once the parameters were found, whatever the network steps gave,
    // unless an exception ended the set-up.
    EXPECT_EQ(ocr.profile.rules.country, row.noRuleGroup || row.status == -15 ? 59 : 2);
    // The parameters come from the matching rule group. They stay in place even when the network
    // steps fail afterwards, so 0.125 is expected for the failed rows too, except where no group
    // exists.
    if (!row.noRuleGroup) {
      EXPECT_EQ(ocr.ocrParams.value[0], 0.125f);
    }
  }
}

// The second init asks for fewer networks than the first. Replacing only the pair it needs would
// leave the layout 1 pair of kind 8 alive, and recognize would go on using it for layout 1 crops.
TEST(NewOcr, SecondInitKeepsOnlyItsOwnNetworks) {
  OcrScript fake(1 + 10 * 37);
  qztest::TempDir dir;
  QzNewOCR ocr;
  ASSERT_EQ(ocr.init(dir.path().c_str(), "", ocrProfile(2, 8)), 0);
  EXPECT_EQ(fake.script->liveNetworks, 4);
  ASSERT_EQ(ocr.init(dir.path().c_str(), "", ocrProfile(2, 4)), 0);
  EXPECT_EQ(fake.script->liveNetworks, 2);
  EXPECT_EQ(ocr.rectifierLayout1, nullptr);
  EXPECT_EQ(ocr.recognizerLayout1, nullptr);
  // release drops the networks and resets the flag, so the object counts as not set up again.
  ocr.release();
  EXPECT_EQ(fake.script->liveNetworks, 0);
  EXPECT_EQ(ocr.initialised, 0);
}

// Kind 1 reads its weights from net0_0.qzr and creates no network, although a fake backend is
// registered. Both failures give -14 and differ only in the text on stderr.
TEST(NewOcr, GlyphKindLoadsTheWeightFile) {
  struct Row {
    const char* name;
    bool write;
    std::string bytes;
    int32_t status;
    std::string message;  // after "Model file '<dir>/net0_0.qzr' "; "" for none
  };
  // The valid file has 64,096 bytes; one byte more must already be refused, so the length has to
  // match exactly.
  const std::string valid = qztest::validGlyphWeightFile();
  const Row rows[] = {
      {"valid file", true, valid, 0, ""},
      {"missing file", false, "", -14, "not found.\n"},
      {"64,097 bytes", true, valid + 'x', -14,
       "is not in the glyph weight format.\nError in input file format\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OcrScript fake(1 + 10 * 37);
    qztest::TempDir dir;
    const std::string message =
        row.message.empty() ? "" : "Model file '" + dir.file("net0_0.qzr") + "' " + row.message;
    if (row.write) qztest::writeGlyphWeightFile(dir.path(), row.bytes);
    QzNewOCR ocr;
    // The capture must start before init and ends with GetCapturedStderr, which hands back the
    // text. The comparison is exact, so a valid file must print nothing.
    testing::internal::CaptureStderr();
    EXPECT_EQ(ocr.init(dir.path().c_str(), "", ocrProfile(0, 1)), row.status);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), message);
    EXPECT_EQ(fake.script->liveNetworks, 0);
    EXPECT_EQ(ocr.initialised, row.status == 0 ? 1 : 0);
    EXPECT_EQ(ocr.layerCount, row.status == 0 ? 1 : 0);
    // The profile is copied only after a successful load.
    EXPECT_EQ(ocr.profile.rules.country, row.status == 0 ? 0 : 59);
    // -1 lies outside both accepted ranges, so an output that classifyGlyph leaves unwritten fails
    // the checks below.
    int32_t label = -1, confidence = -1;
    const cv::Mat glyph = cv::Mat(30, 20, CV_8U, cv::Scalar(0));
    // The rectangle is a view that shares the pixels of glyph, so setTo draws a white box 9 wide
    // and 24 high into the black 20 x 30 image, although glyph itself is const.
    glyph(cv::Rect(4, 3, 9, 24)).setTo(255);
    if (row.status == 0) {
      ocr.classifyGlyph(glyph, label, confidence);
      EXPECT_GE(label, 0);
      EXPECT_LT(label, 37);
      EXPECT_GE(confidence, 0);
      EXPECT_LE(confidence, 1000);
    } else {
      // Without loaded weights the classifier throws instead of giving a label.
      EXPECT_THROW(ocr.classifyGlyph(glyph, label, confidence), std::runtime_error);
    }
  }
}

// One recognizer row of the default alphabet: score, then per position a one-hot class.
std::vector<float> oneHotRow(float score, const std::vector<int>& classes, int alphabet = 37) {
  // Position j starts at index 1 + j * alphabet. For classes {1, 2} and 37 classes the row has 75
  // values, with ones at index 2 and index 1 + 37 + 2 = 40.
  std::vector<float> row(1 + classes.size() * alphabet, 0.0f);
  row[0] = score;
  for (size_t j = 0; j < classes.size(); ++j) row[1 + j * alphabet + classes[j]] = 1.0f;
  return row;
}

// decodeText takes the best class of each position and copies the score from value 0. A text that
// contains NEWLP loses both text and score: the classes 1, 14, 5, 23, 12, 16, 2 spell ANEWLPB and
// give "" with score 0.
TEST(NewOcr, DecodeText) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> tie = oneHotRow(0.5f, {1, 2});
  tie[1 + 37 + 5] = 1.0f;  // position 1: classes 2 and 5 tie
  // A comparison with NaN is false, so no class beats the starting choice and each position falls
  // to class 0, which reads "!".
  std::vector<float> nanRow(1 + 2 * 37, kNaN);
  std::vector<float> infClass = oneHotRow(0.6f, {1, 2});
  // Class 5 would read E; the expected A shows that the finite 1.0 of class 1 is kept.
  infClass[1 + 5] = std::numeric_limits<float>::infinity();  // position 0: class 5 infinite
  // This alphabet has 24 classes, so the row has 1 + 2 * 24 = 49 values and its second position
  // starts at index 25.
  std::vector<float> qatar = oneHotRow(0.7f, {14, 1}, 24);
  struct Row {
    const char* name;
    int32_t country;
    std::vector<float> values;
    int32_t maxChars;
    float score;
    std::string text;
  };
  // Default alphabet: 1..26 A..Z, 27..36 0..9. N = 14, E = 5, W = 23, L = 12, P = 16.
  const Row rows[] = {
      {"one-hot rows", 2, oneHotRow(0.9f, {1, 2, 28, 29}), 4, 0.9f, "AB12"},
      {"a tie goes to the lower class", 2, tie, 2, 0.5f, "AB"},
      {"class 0 reads !", 2, oneHotRow(0.4f, {0, 1}), 2, 0.4f, "!A"},
      {"NEWLP anywhere empties the text", 2, oneHotRow(0.8f, {1, 14, 5, 23, 12, 16, 2}), 7, 0.0f,
       ""},
      {"NEWL stays", 2, oneHotRow(0.8f, {14, 5, 23, 12}), 4, 0.8f, "NEWL"},
      {"a NaN row reads !", 2, nanRow, 2, 0.0f, "!!"},
      {"an infinite class score never wins", 2, infClass, 2, 0.6f, "AB"},
      {"Qatar class 14 is U+0660", 32, qatar, 2, 0.7f, "\xD9\xA0Q"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QzNewOCR ocr;
    // No init is needed here: decoding works from these three fields. They must agree with the
    // row, whose length is 1 + maxChars * alphabetSize.
    ocr.country = row.country;
    ocr.alphabetSize = row.country == 32 ? 24 : 37;
    ocr.maxChars = row.maxChars;
    std::vector<QzOcrResult> results(1);
    ocr.decodeText(row.values.data(), results, 1, static_cast<int64_t>(row.values.size()));
    EXPECT_EQ(results[0].text, row.text);
    // NaN never compares equal, not even to itself, so the score needs its own check; the score
    // listed for that row is not used.
    if (std::isnan(row.values[0])) {
      EXPECT_TRUE(std::isnan(results[0].score));
    } else {
      EXPECT_EQ(results[0].score, row.score);
    }
  }
}

TEST(NewOcr, RecognizeReadsEachLayoutInOneBatchAndKeepsTheRest) {
  // Kind 4 has no layout 1 networks: the layout 1 crop keeps what the caller put there.
  OcrScript fake(1 + 2 * 37);
  // The fake hands out rows by the place in the batch, not by the caller's index. Crops 0 and 2
  // form the batch, so the second row has to come back as results[2], which proves the mapping.
  fake.rows = {oneHotRow(0.9f, {1, 2}), oneHotRow(0.8f, {3, 4})};
  qztest::TempDir dir;
  QzNewOCR ocr;
  ASSERT_EQ(ocr.init(dir.path().c_str(), "", ocrProfile(2, 4)), 0);
  const cv::Mat crop(24, 80, CV_8U, cv::Scalar(100));
  std::vector<QzOcrResult> results(3);
  results[1] = {0.25f, "kept"};
  ocr.recognize({crop, crop, crop}, results, {0, 1, 0});
  EXPECT_EQ(results[0].text, "AB");
  EXPECT_EQ(results[0].score, 0.9f);
  EXPECT_EQ(results[1].text, "kept");
  EXPECT_EQ(results[2].text, "CD");
  // One rectifier and one recognizer run serve both layout 0 crops; running crop by crop would
  // take four.
  EXPECT_EQ(fake.runs, 2u);
  // The recognizer saw the crops rectified by the rectifier's identity (scaled by 1.3).
  EXPECT_EQ(fake.batches, (std::vector<size_t>{2, 2}));
}

TEST(NewOcr, RecognizeFailures) {
  struct Row {
    const char* name;
    // The rectifier must give one tensor of 6 values per crop, the 2 x 3 affine.
    int rectifierOutputs;  // output tensors of the rectifier
    int rectifierValues;   // values per crop of the rectifier output
    int recognizerExtra;   // extra values per crop of the recognizer output
    const char* message;
    // 1 means that the rectifier's output was refused before the recognizer ran, 2 that the
    // recognizer's own output was refused.
    size_t runs;  // network runs before the failure
  };
  const Row rows[] = {
      {"a rectifier with two outputs", 2, 6, 0, "The number of CNN output tensors is invalid.", 1},
      {"a rectifier output of 5 values per crop", 1, 5, 0, "CNN output is invalid.", 1},
      {"a recognizer row one value long", 1, 6, 1, "CNN output is invalid.", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OcrScript fake(1 + 2 * 37);
    fake.rectifierOutputs = row.rectifierOutputs;
    fake.rectifierValues = row.rectifierValues;
    fake.recognizerExtra = row.recognizerExtra;
    qztest::TempDir dir;
    QzNewOCR ocr;
    ASSERT_EQ(ocr.init(dir.path().c_str(), "", ocrProfile(2, 4)), 0);
    std::vector<QzOcrResult> results(1);
    // The exception is caught by hand because its text is compared as well, which EXPECT_THROW
    // cannot do.
    try {
      ocr.recognize({cv::Mat(24, 80, CV_8U, cv::Scalar(100))}, results, {0});
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), row.message);
    }
    EXPECT_EQ(fake.runs, row.runs);
    // A failed run must not leave a partly read text in the caller's results.
    EXPECT_EQ(results[0].text, "");
  }
  QzNewOCR ocr;
  std::vector<QzOcrResult> results(1);
  // Two crops and two layouts meet a single result; even an object without networks answers this
  // with invalid_argument.
  EXPECT_THROW(ocr.recognize({cv::Mat(), cv::Mat()}, results, {0, 0}), std::invalid_argument);
}

}  // namespace
