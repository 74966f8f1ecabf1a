// The glyph weight file loader, the glyph features and the glyph classifier.
#include "reading/qzGlyphClassifier.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "onnx_builder.h"
#include "reading/qzGlyphWeightWriter.h"

namespace {

using qztest::GlyphLayer;
using qztest::glyphWeightFileBytes;

// These two feed the logit rows of the classifier test, where a value that is not finite must
// neither be chosen as the label nor add to the softmax sum.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A chain of layers from the 432 features: one layer per entry of `rows` (the last one is the
// output layer), zero weights and biases.
std::vector<GlyphLayer> chain(const std::vector<int32_t>& rows, int32_t firstCols = 432) {
  // The weight and bias vectors stay empty here. chain({5, 37}) gives a 5 x 432 layer followed by
  // a 37 x 5 one.
  std::vector<GlyphLayer> layers;
  int32_t cols = firstCols;
  for (const int32_t r : rows) {
    layers.push_back({r, cols, {}, {}});
    // A layer takes as many inputs as the layer before it has outputs. The loader rejects a file
    // that breaks this rule, as the "broken chain" row shows with 5 outputs feeding 6 inputs.
    cols = r;
  }
  return layers;
}

// Writes the words as consecutive int32 values with no weights after them, so a row can state
// sizes whose data would be missing or far too large to build in a test.
std::string headerOnly(const std::vector<int32_t>& words) {
  std::string out;
  for (const int32_t w : words) qztest::appendInt32(out, w);
  return out;
}

// The capture spans just the load, so err holds exactly what the loader printed. GoogleTest allows
// one stderr capture at a time, so the start and the fetch must stay paired, with no early return
// between them.
int32_t loadCapturing(const std::string& dir, std::vector<cv::Mat>& layers, std::string& err) {
  testing::internal::CaptureStderr();
  const int32_t status = loadGlyphWeights(dir, layers);
  err = testing::internal::GetCapturedStderr();
  return status;
}

// The rows sit on both sides of each limit: 16 layers pass and 17 fail, and the last layer must
// have 37 rows, not 36 or 38. The wrapping header claims 65536 * (65535 + 1) floats, which is 2^34
// bytes and 0 modulo 2^32. Adding its own 12 bytes gives 12, the true file length, so a 32-bit
// length check would accept it.
TEST(GlyphWeightFile, AcceptsOnlyExactChainedFilesAndReportsTheRest) {
  const std::string valid = qztest::validGlyphWeightFile();
  // Sixteen 1-row layers plus the 37 x 1 output layer chain correctly and have the exact length,
  // which leaves the count of 17 as the one reason to reject the file.
  std::vector<GlyphLayer> seventeen = chain(std::vector<int32_t>(16, 1));
  seventeen.push_back({37, 1, {}, {}});
  std::vector<int32_t> sixteen(15, 2);
  sixteen.push_back(37);
  struct Row {
    const char* name;
    std::string bytes;
    uint64_t sparseSize;  // when non-zero, a file of this many zero bytes
    int32_t status;
  };
  const Row rows[] = {
      {"one 37 x 432 layer", valid, 0, 0},
      {"two chained layers", glyphWeightFileBytes(chain({5, 37})), 0, 0},
      {"sixteen layers", glyphWeightFileBytes(chain(sixteen)), 0, 0},
      {"one byte more", valid + '\0', 0, -14},
      {"one byte less", valid.substr(0, valid.size() - 1), 0, -14},
      {"two bytes", valid.substr(0, 2), 0, -14},
      {"empty file", "", 0, -14},
      {"N = 0", headerOnly({0}), 0, -14},
      {"N = -1", headerOnly({-1, 37, 432}), 0, -14},
      {"N = 17, chained, exact length", glyphWeightFileBytes(seventeen), 0, -14},
      {"N = 2 but one pair", headerOnly({2, 37, 432}), 0, -14},
      {"a size of 0", glyphWeightFileBytes(chain({0, 37})), 0, -14},
      {"a size of 70,000", headerOnly({1, 37, 70000}), 0, -14},
      {"header whose int32 length wraps to 12", headerOnly({1, 65536, 65535}), 0, -14},
      {"cols_0 = 431", glyphWeightFileBytes(chain({37}, 431)), 0, -14},
      {"last layer of 38", glyphWeightFileBytes(chain({38})), 0, -14},
      {"last layer of 36", glyphWeightFileBytes(chain({36})), 0, -14},
      {"broken chain", glyphWeightFileBytes({{5, 432, {}, {}}, {37, 6, {}, {}}}), 0, -14},
      {"above 64 MiB", "", (uint64_t{64} << 20) + 1, -14},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qztest::TempDir dir;
    if (row.sparseSize != 0) {
      qztest::writeFile(dir.file("net0_0.qzr"), "");
      // truncate() extends the empty file to 67108865 bytes, one above the limit, without writing
      // them. The added range reads as zeros.
      ASSERT_EQ(::truncate(dir.file("net0_0.qzr").c_str(), static_cast<off_t>(row.sparseSize)), 0);
    } else {
      qztest::writeGlyphWeightFile(dir.path(), row.bytes);
    }
    // A 1 x 1 marker goes in first. It shows that a successful load replaces the old content and
    // that a rejected one does not touch it.
    std::vector<cv::Mat> layers(1, cv::Mat::ones(1, 1, CV_32F));
    std::string err;
    EXPECT_EQ(loadCapturing(dir.path(), layers, err), row.status);
    if (row.status == 0) {
      EXPECT_EQ(err, "");
      // Each network layer yields two matrices, the transposed weights and then the bias row. The
      // first therefore has 432 rows and the last has 37 columns.
      EXPECT_EQ(layers.size() % 2, 0u);
      EXPECT_EQ(layers.front().rows, 432);
      EXPECT_EQ(layers.back().cols, 37);
    } else {
      // A line naming the file and what is wrong, then the format error line.
      const std::string defect = row.sparseSize != 0 ? "is larger than 67108864 bytes."
                                                     : "is not in the glyph weight format.";
      EXPECT_EQ(err, "Model file '" + dir.file("net0_0.qzr") + "' " + defect +
                         "\nError in input file format\n");
      ASSERT_EQ(layers.size(), 1u) << "a rejected file must leave the layers as they were";
    }
  }
  // 12 header bytes (the count and one rows/cols pair) plus 37 * (432 + 1) floats of 4 bytes: 12 +
  // 64084 = 64096.
  EXPECT_EQ(valid.size(), 64096u);
}

// No regular file to read: one line names the file and says why.
TEST(GlyphWeightFile, NoRegularFileIsNamedWithItsReason) {
  // The status is the same -14 as for a malformed file, but here the message is a single line,
  // without the format error line that follows a file whose content was rejected.
  struct Row {
    const char* name;
    int kind;  // 0 nothing, 1 directory, 2 FIFO, 3 a link to itself, 4 no read permission
    const char* reason;
  };
  for (const Row& row :
       {Row{"missing", 0, "not found."}, Row{"directory", 1, "is not a regular file."},
        Row{"FIFO", 2, "is not a regular file."},
        Row{"looping link", 3, "cannot be read: Too many levels of symbolic links."},
        Row{"no read permission", 4, "cannot be read: Permission denied."}}) {
    SCOPED_TRACE(row.name);
    // Permission bits do not stop root from reading, so the valid file written for this row would
    // load and the expected error would not appear.
    if (row.kind == 4 && ::geteuid() == 0) continue;  // root reads it all the same
    qztest::TempDir dir;
    const std::string path = dir.file("net0_0.qzr");
    if (row.kind == 1) {
      ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    } else if (row.kind == 2) {
      // Nothing writes to this FIFO, so an ordinary blocking open for reading would wait forever.
      // The loader has to recognise the file type without getting stuck there.
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else if (row.kind == 3) {
      // A relative link target is resolved from the link's own directory, so the link leads back
      // to itself and opening it fails with ELOOP.
      ASSERT_EQ(::symlink("net0_0.qzr", path.c_str()), 0);
    } else if (row.kind == 4) {
      // The content is valid, so the missing permission is the one thing that can make this load
      // fail.
      qztest::writeGlyphWeightFile(dir.path());
      ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    }
    std::vector<cv::Mat> layers;
    std::string err;
    EXPECT_EQ(loadCapturing(dir.path(), layers, err), -14);
    EXPECT_EQ(err, "Model file '" + path + "' " + row.reason + "\n");
    EXPECT_TRUE(layers.empty());
  }
}

TEST(GlyphWeightFile, LayersHoldTheTransposedWeightsAndTheBiasRow) {
  // Each weight encodes its own position as row * 1000 + column, so a swapped or shifted index
  // shows up in the value. The file stores rows first and the loaded matrix is transposed: file
  // row 2, column 431 is read at (431, 2) as 2431. Floats hold such integers exactly.
  GlyphLayer hidden{3, 432, {}, {1.5f, -2.5f, 3.5f}};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 432; ++c) hidden.weights.push_back(static_cast<float>(r * 1000 + c));
  }
  GlyphLayer out{37, 3, std::vector<float>(37 * 3, 0.25f), std::vector<float>(37, -1.0f)};
  const std::string bytes = glyphWeightFileBytes({hidden, out});
  std::vector<cv::Mat> layers;
  ASSERT_TRUE(
      parseGlyphWeights(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), layers));
  ASSERT_EQ(layers.size(), 4u);
  // cv::Size is width first, so this means 432 rows by 3 columns: one row per input and one column
  // per output.
  ASSERT_EQ(layers[0].size(), cv::Size(3, 432));
  EXPECT_EQ(layers[0].type(), CV_32F);
  EXPECT_EQ(layers[0].at<float>(431, 2), 2431.0f);
  EXPECT_EQ(layers[0].at<float>(7, 1), 1007.0f);
  ASSERT_EQ(layers[1].size(), cv::Size(3, 1));
  EXPECT_EQ(layers[1].at<float>(0, 1), -2.5f);
  EXPECT_EQ(layers[2].size(), cv::Size(37, 3));
  EXPECT_EQ(layers[3].size(), cv::Size(37, 1));
  EXPECT_EQ(layers[3].at<float>(0, 36), -1.0f);
}

// A black image with filled white rectangles.
cv::Mat blobs(cv::Size size, const std::vector<cv::Rect>& rects) {
  // Rectangles that touch or overlap merge into one connected component, which matters because
  // normalisation keeps just the largest. Each rectangle must lie inside the image, or taking the
  // sub-matrix throws.
  cv::Mat image = cv::Mat::zeros(size, CV_8U);
  for (const cv::Rect& r : rects) image(r).setTo(255);
  return image;
}

TEST(GlyphFeatures, LargestBlobIsCentredAndScaledOntoTheGrid) {
  // A 10 x 20 blob beside a smaller one: centre (5, 10), A = 10, so x scales by 1.5 and y by 1.3;
  // its left edge (x = 0) lands on 8.5, its top on 3 and its bottom (y = 20) on 29.
  const cv::Mat image = blobs({40, 30}, {{2, 2, 4, 4}, {20, 6, 10, 20}});
  const cv::Mat out = normaliseGlyph(image);
  ASSERT_EQ(out.size(), cv::Size(32, 32));
  ASSERT_EQ(out.type(), CV_8U);
  const int midRow = 16, midCol = 16;
  // Mapping a grid column back gives x = (column - 16) / 1.5 + 5 inside the blob. Column 7 gives
  // -1, outside the blob; column 8 gives -0.33, partly ink; column 9 gives 0.33, fully inside. The
  // wide bounds on column 8 leave room for interpolation rounding.
  EXPECT_EQ(out.at<uint8_t>(midRow, 7), 0);
  EXPECT_GT(out.at<uint8_t>(midRow, 8), 100);  // the edge at 8.5 covers part of column 8
  EXPECT_LT(out.at<uint8_t>(midRow, 8), 230);
  EXPECT_EQ(out.at<uint8_t>(midRow, 9), 255);
  // The right edge, x = 10, lands on 23.5. Column 22 maps back to 9, the last ink column, and
  // column 24 to 10.33, past the blob.
  EXPECT_EQ(out.at<uint8_t>(midRow, 22), 255);
  EXPECT_EQ(out.at<uint8_t>(midRow, 24), 0);
  EXPECT_EQ(out.at<uint8_t>(1, midCol), 0);
  EXPECT_EQ(out.at<uint8_t>(3, midCol), 255);
  // Row 28 maps back to y = 12 / 1.3 + 10 = 19.23, still partly on the last ink row 19, while row
  // 29 maps to 20, the first row below the blob.
  EXPECT_GT(out.at<uint8_t>(28, midCol), 100);
  EXPECT_EQ(out.at<uint8_t>(29, midCol), 0);
  // The input image is left as it was.
  EXPECT_EQ(cv::countNonZero(image), 4 * 4 + 10 * 20);
}

TEST(GlyphFeatures, ComponentChoice) {
  struct Row {
    const char* name;
    cv::Mat image;
    cv::Mat same;  // an image that must normalise identically
  };
  // Both cover 48 pixels, but flat starts at row 2 and tall at row 10, so a raster scan meets flat
  // first. The 5 x 12 blob of the second case has 60 pixels and wins although it comes later.
  const cv::Rect flat{20, 2, 12, 4}, tall{3, 10, 4, 12};
  const Row rows[] = {
      {"equal areas: the first in raster order", blobs({40, 30}, {flat, tall}),
       blobs({40, 30}, {flat})},
      {"a strictly larger later blob wins", blobs({40, 30}, {flat, {3, 10, 5, 12}}),
       blobs({40, 30}, {{3, 10, 5, 12}})},
      {"non-zero values other than 255 count as foreground", blobs({40, 30}, {tall}) / 255 * 7,
       blobs({40, 30}, {tall})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A maximum norm of 0 means the two grids agree in every pixel.
    EXPECT_EQ(cv::norm(normaliseGlyph(row.image), normaliseGlyph(row.same), cv::NORM_INF), 0.0);
  }
}

// A descriptor over the 24 x 32 window built from the default one, whose gamma correction is on.
cv::HOGDescriptor hogOf(bool gammaCorrection) {
  // One window holds 2 x 3 blocks of 4 cells with 9 bins, which is 216 values. compute() steps the
  // window by the cell size when no stride is given, so the 32 x 32 grid holds two windows side by
  // side, hence 432 features.
  cv::HOGDescriptor hog;
  hog.winSize = {24, 32};
  hog.blockSize = {16, 16};
  hog.blockStride = {8, 8};
  hog.cellSize = {8, 8};
  hog.nbins = 9;
  hog.gammaCorrection = gammaCorrection;
  return hog;
}

TEST(GlyphFeatures, AreTheGammaFreeHogOfTheNormalisedGlyph) {
  // The three rectangles share edges and form a single component, so the whole shape survives
  // normalisation.
  const cv::Mat image = blobs({30, 40}, {{5, 4, 6, 28}, {11, 4, 10, 5}, {11, 16, 7, 4}});
  cv::Mat features;
  ASSERT_TRUE(glyphFeatures(image, features));
  ASSERT_EQ(features.size(), cv::Size(432, 1));
  ASSERT_EQ(features.type(), CV_32F);

  const cv::Mat grid = normaliseGlyph(image);
  std::vector<float> expected, gamma;
  hogOf(false).compute(grid, expected);
  ASSERT_EQ(expected.size(), 432u);
  EXPECT_EQ(cv::norm(features, cv::Mat(1, 432, CV_32F, expected.data()), cv::NORM_INF), 0.0);
  // The same grid with gamma correction must give clearly different features; otherwise the exact
  // match above could not tell the two settings apart.
  hogOf(true).compute(grid, gamma);
  EXPECT_GT(cv::norm(features, cv::Mat(1, 432, CV_32F, gamma.data()), cv::NORM_INF), 1e-3);

  cv::Mat untouched = cv::Mat::ones(1, 1, CV_32F);
  // An empty image yields false and leaves the output matrix as it was.
  EXPECT_FALSE(glyphFeatures(cv::Mat(), untouched));
  EXPECT_EQ(untouched.total(), 1u);
}

// Layers of zero weights, so that the output layer gives exactly its biases.
std::vector<cv::Mat> biasOnly(const std::vector<float>& z) {
  // The bias matrix first wraps the memory of z, so it is cloned to outlive the temporary vector
  // that callers pass in.
  return {cv::Mat::zeros(432, static_cast<int>(z.size()), CV_32F),
          cv::Mat(1, static_cast<int>(z.size()), CV_32F, const_cast<float*>(z.data())).clone()};
}

TEST(GlyphClassifier, LabelAndConfidenceFromTheOutputLayer) {
  struct Row {
    const char* name;
    std::vector<float> z;
    int32_t label;
    int32_t confidence;
  };
  // Confidence is the softmax share in thousandths, cut and not rounded: (0, 2, 0) gives e^2 /
  // (e^2 + 2) = 0.78699, so 786. The rows near 500 and -200 need the largest logit subtracted
  // before exp. Then 500 and 499 become 0 and -1, giving 1 / (1 + e^-1) = 0.731. Logits that are
  // not finite are left out of the sum too.
  const Row rows[] = {
      {"(0, 2, 0)", {0, 2, 0}, 1, 786},
      {"a tie goes to the lower class", {1, 3, 3}, 1, 468},
      {"class 0 always has confidence 1", {5, 1, 1}, 0, 1},
      {"negative logits are not clipped", {-5, -3, -4}, 1, 665},
      {"exp overflows", {0, 500, 499}, 1, 731},
      {"+/-500", {-500, 500, -500}, 1, 1000},
      {"every exp vanishes", {-500, -200, -201}, 1, 731},
      {"an infinite logit never wins", {0, kInf, 1}, 2, 731},
      {"only one finite logit", {-kInf, 1, kInf}, 1, 1000},
      {"NaN never wins", {kNaN, 1, 2}, 2, 731},
      {"all NaN", {kNaN, kNaN, kNaN}, 0, 1},
      {"all -inf", {-kInf, -kInf, -kInf}, 0, 1},
  };
  const cv::Mat glyph = blobs({20, 30}, {{4, 4, 8, 20}});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Neither start value is a valid result, so a row fails if the classifier leaves an output
    // unset.
    int32_t label = -1, confidence = -1;
    classifyGlyph(biasOnly(row.z), glyph, label, confidence);
    EXPECT_EQ(label, row.label);
    EXPECT_EQ(confidence, row.confidence);
  }
}

// The hidden weights are zero, so the hidden value is its bias of -3 whatever the glyph's features
// are.
TEST(GlyphClassifier, HiddenLayersClipAtZero) {
  // One hidden unit whose value is -3, then z = b + w * hidden with w = (0, -1, 0), b = (0, 0, 1).
  // Clipped: z = (0, 0, 1), label 2. Unclipped it would be (0, 3, 1), label 1.
  const std::vector<cv::Mat> layers = {
      cv::Mat::zeros(432, 1, CV_32F), cv::Mat(1, 1, CV_32F, cv::Scalar(-3.0f)),
      (cv::Mat_<float>(1, 3) << 0, -1, 0), (cv::Mat_<float>(1, 3) << 0, 0, 1)};
  int32_t label = -1, confidence = -1;
  classifyGlyph(layers, blobs({20, 30}, {{4, 4, 8, 20}}), label, confidence);
  EXPECT_EQ(label, 2);
  EXPECT_EQ(confidence, 576);  // e / (1 + 1 + e)
}

TEST(GlyphClassifier, EmptyGlyphRejectsAndNoLayersThrows) {
  int32_t label = -1, confidence = -1;
  // The bias of 9 would make class 1 win clearly, so label 0 here comes from the empty glyph and
  // not from the network.
  classifyGlyph(biasOnly({0, 9, 0}), cv::Mat(), label, confidence);
  EXPECT_EQ(label, 0);
  EXPECT_EQ(confidence, 1);
  EXPECT_THROW(classifyGlyph({}, blobs({8, 8}, {{1, 1, 3, 3}}), label, confidence),
               std::runtime_error);
}

// A plain reference: the file's row-major weights, ReLU hidden layers and a softmax in double.
void referenceClassify(const std::vector<GlyphLayer>& net, const cv::Mat& features, int32_t& label,
                       double& probability) {
  std::vector<double> x(features.ptr<float>(), features.ptr<float>() + features.total());
  for (size_t i = 0; i < net.size(); ++i) {
    std::vector<double> y(net[i].rows);
    for (int r = 0; r < net[i].rows; ++r) {
      double s = net[i].biases[r];
      // Weights are indexed as the file stores them, row by row, so this also checks the loader's
      // transposition independently.
      for (int c = 0; c < net[i].cols; ++c) s += net[i].weights[r * net[i].cols + c] * x[c];
      // Hidden layers are clipped at zero; the output layer keeps its negative values, as the
      // classifier does.
      y[r] = (i + 1 < net.size() && s < 0) ? 0 : s;
    }
    x = y;
  }
  label = 0;
  for (size_t k = 1; k < x.size(); ++k) {
    // The strict comparison keeps the lower class on a tie.
    if (x[k] > x[label]) label = static_cast<int32_t>(k);
  }
  double sum = 0;
  // Measured from the largest logit, each term is at most 1 and the winner's is exactly 1, so the
  // sum cannot overflow and its inverse is the winner's probability.
  for (const double v : x) sum += std::exp(v - x[label]);
  probability = 1.0 / sum;
}

TEST(GlyphClassifier, MatchesAPlainReferenceOnSeededRandomNetworksAndGlyphs) {
  // The fixed seed makes the rounds repeatable on a given standard library.
  std::mt19937 rng(4711);
  std::normal_distribution<float> weight(0.0f, 0.4f);
  std::uniform_int_distribution<int> coord(0, 20);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    std::vector<GlyphLayer> net = {{9, 432, {}, {}}, {37, 9, {}, {}}};
    for (GlyphLayer& l : net) {
      for (int i = 0; i < l.rows * l.cols; ++i) l.weights.push_back(weight(rng));
      for (int i = 0; i < l.rows; ++i) l.biases.push_back(weight(rng));
    }
    // The network passes through the file format, so the parser and the classifier are checked
    // together against the untransposed weights.
    const std::string bytes = glyphWeightFileBytes(net);
    std::vector<cv::Mat> layers;
    ASSERT_TRUE(
        parseGlyphWeights(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), layers));
    const cv::Mat glyph = blobs({32, 40}, {{coord(rng), coord(rng), 3 + coord(rng) / 2, 12},
                                           {coord(rng), coord(rng), 8, 3 + coord(rng) / 2}});
    cv::Mat features;
    // Reference and classifier share this feature step, so a mistake in the features would not
    // show up here; the HOG test above covers them.
    ASSERT_TRUE(glyphFeatures(glyph, features));
    int32_t expectedLabel = 0;
    double probability = 0;
    referenceClassify(net, features, expectedLabel, probability);
    int32_t label = -1, confidence = -1;
    classifyGlyph(layers, glyph, label, confidence);
    EXPECT_EQ(label, expectedLabel);
    // Class 0 reports a fixed confidence of 1 in place of its probability, so there is nothing to
    // compare.
    if (label != 0) {
      // Cutting to whole thousandths can lower the value by almost 1, which the tolerance allows
      // for.
      EXPECT_NEAR(confidence, 1000.0 * probability, 1.0);
    }
  }
}

}  // namespace
