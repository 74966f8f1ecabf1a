// The area reduction at any ratio against OpenCV's own area resize, byte for byte: the detectors'
// input sizes from common camera frames, crops to the recognizers' sizes, odd and extreme shapes,
// strided views, colour images and seeded random sizes. Every pair here that is not a whole factor
// on both sides makes cv::resize take its general area road, the one reproduced.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <string>

#include "platform/qzAreaReduce.h"
#include "platform/qzFrame.h"

namespace {

std::string describe(const cv::Size& from, const cv::Size& to, int channels) {
  return std::to_string(from.width) + "x" + std::to_string(from.height) + " to " +
         std::to_string(to.width) + "x" + std::to_string(to.height) + " (" +
         std::to_string(channels) + " channels)";
}

// A random image inside a larger one, so that its rows are strided and it does not start at
// the larger one's first byte. Its first row is white and its first column alternates 0 and 255,
// the extremes of the rounding.
cv::Mat stridedRandom(const cv::Size& size, int channels, cv::RNG& random) {
  cv::Mat outer(size.height + 3, size.width + 7, CV_8UC(channels));
  random.fill(outer, cv::RNG::UNIFORM, 0, 256);
  cv::Mat image = outer(cv::Rect(5, 2, size.width, size.height));
  image.row(0).setTo(cv::Scalar::all(255));
  for (int y = 0; y < size.height; y += 2) image.col(0).row(y).setTo(cv::Scalar::all(0));
  return image;
}

// Reduces `source` to `to` with the ratio road into a strided target, with the widest vectors
// the processor has and with SSE2 alone, and compares both with OpenCV.
void expectSameAsOpenCv(const cv::Mat& source, const cv::Size& to, const std::string& name) {
  cv::Mat want;
  cv::resize(source, want, to, 0, 0, cv::INTER_AREA);
  for (const bool wide : {true, false}) {
    const std::string road = name + (wide ? "" : ", SSE2");
    cv::Mat outer(to.height + 2, to.width + 9, source.type(), cv::Scalar::all(7));
    cv::Mat got = outer(cv::Rect(4, 1, to.width, to.height));
    ASSERT_TRUE(qz::areaReduceRatio(source, got, wide)) << road;
    const cv::Mat diff = want.reshape(1) != got.reshape(1);
    EXPECT_EQ(cv::countNonZero(diff), 0) << road;
    // Nothing written around the target.
    got.setTo(cv::Scalar::all(7));
    EXPECT_EQ(cv::countNonZero(outer.reshape(1) != 7), 0) << road << ": outside the target";
  }
}

TEST(AreaReduceRatio, BitIdenticalToOpenCvForCameraFramesAndCrops) {
  struct Row {
    cv::Size from, to;
    int channels;
  };
  const Row rows[] = {
      // Detector inputs from 1080p, 720p and VGA frames (2.5, 3.33, 1.67 and 1.67).
      {{1920, 1080}, {768, 432}, 1},
      {{1280, 720}, {384, 216}, 1},
      {{1280, 720}, {768, 432}, 1},
      {{640, 480}, {384, 288}, 1},
      // Plate crops to the recognizers' sizes, gray and colour.
      {{333, 97}, {64, 32}, 1},
      {{210, 61}, {64, 32}, 3},
      {{517, 211}, {96, 40}, 1},
      {{150, 40}, {96, 28}, 3},
      // Odd sizes, one side whole, one side unchanged.
      {{1001, 777}, {123, 45}, 1},
      {{300, 200}, {120, 100}, 1},
      {{300, 200}, {300, 80}, 1},
      {{200, 300}, {80, 300}, 4},
      // One column, one row.
      {{37, 50}, {1, 20}, 1},
      {{1000, 3}, {7, 1}, 1},
      {{13, 7}, {2, 1}, 3},
      {{1, 9}, {1, 4}, 1},
      // Ratios just above 1.
      {{100, 50}, {99, 49}, 1},
      {{1921, 1081}, {1920, 1080}, 1},
      {{65, 33}, {64, 32}, 2},
  };
  cv::RNG random(35);
  for (const Row& r : rows) {
    const cv::Mat source = stridedRandom(r.from, r.channels, random);
    expectSameAsOpenCv(source, r.to, describe(r.from, r.to, r.channels));
  }
}

TEST(AreaReduceRatio, BitIdenticalToOpenCvForRandomSizes) {
  cv::RNG random(3501);
  for (int i = 0; i < 60; ++i) {
    const cv::Size from(random.uniform(1, 700), random.uniform(1, 400));
    const cv::Size to(random.uniform(1, from.width + 1), random.uniform(1, from.height + 1));
    const int channels = i % 4 == 3 ? 3 : 1;
    const std::string name = describe(from, to, channels);
    const cv::Mat source = stridedRandom(from, channels, random);
    cv::Mat probe(to, source.type());
    if (!qz::areaReduceRatio(source, probe)) {
      // Only equal sizes and whole factors on both sides are refused.
      EXPECT_EQ(from.width % to.width, 0) << name;
      EXPECT_EQ(from.height % to.height, 0) << name;
      continue;
    }
    expectSameAsOpenCv(source, to, name);
  }
}

TEST(AreaReduceRatio, UpscalesWholeFactorsAndOtherTypesAreLeftAlone) {
  struct Row {
    const char* name;
    cv::Size from, to;
    int type;
  };
  const Row rows[] = {
      {"same size", {40, 30}, {40, 30}, CV_8UC1},
      {"whole factors", {1920, 1080}, {384, 216}, CV_8UC1},
      {"wider", {10, 10}, {15, 8}, CV_8UC1},
      {"taller", {10, 10}, {8, 15}, CV_8UC1},
      {"16-bit", {50, 50}, {20, 20}, CV_16UC1},
      {"float", {50, 50}, {20, 20}, CV_32FC1},
  };
  for (const Row& r : rows) {
    const cv::Mat source(r.from, r.type, cv::Scalar::all(9));
    cv::Mat target(r.to, r.type, cv::Scalar::all(1));
    EXPECT_FALSE(qz::areaReduceRatio(source, target)) << r.name;
    EXPECT_EQ(cv::countNonZero(target.reshape(1) != 1), 0) << r.name << ": nothing written";
  }
  // Source and target of different types.
  const cv::Mat gray(50, 50, CV_8UC1, cv::Scalar(9));
  cv::Mat colour(20, 20, CV_8UC3, cv::Scalar::all(1));
  EXPECT_FALSE(qz::areaReduceRatio(gray, colour));
}

TEST(AreaReduceRatio, ResizeFrameReducesFramesAsOpenCvAtAnyRatio) {
  // A 720p camera frame to the detector's input width: gray, interleaved colour and planar
  // colour, each plane against OpenCV.
  cv::RNG random(36);
  cv::Mat planes[3];
  for (cv::Mat& p : planes) {
    p.create(720, 1280, CV_8UC1);
    random.fill(p, cv::RNG::UNIFORM, 0, 256);
  }
  cv::Mat interleaved;
  cv::merge(planes, 3, interleaved);
  struct Row {
    qz::FrameFormat format;
    std::vector<cv::Mat> sources;
  };
  const Row rows[] = {
      {qz::FrameFormat::kGray8, {planes[0]}},
      {qz::FrameFormat::kBGR8, {interleaved}},
      {qz::FrameFormat::kPlanarBGR8, {planes[0], planes[1], planes[2]}},
  };
  for (const Row& r : rows) {
    std::vector<qz::FramePlane> framePlanes;
    for (const cv::Mat& m : r.sources)
      framePlanes.push_back({m.data, m.step[0], m.total() * m.elemSize()});
    const qz::Frame source(r.format, qz::Size{1280, 720}, framePlanes);
    qz::Frame target;
    qz::resizeFrame(source, qz::Size{384, 216}, target, qz::ResizeMethod::kArea);
    for (size_t p = 0; p < r.sources.size(); ++p) {
      cv::Mat want;
      cv::resize(r.sources[p], want, cv::Size(384, 216), 0, 0, cv::INTER_AREA);
      const cv::Mat got(216, 384, want.type(), target.data(static_cast<int>(p)),
                        target.stride(static_cast<int>(p)));
      EXPECT_EQ(cv::norm(want, got, cv::NORM_INF), 0.0)
          << "format " << static_cast<int>(r.format) << ", plane " << p;
    }
  }
}

}  // namespace
