// The whole-factor area reduction against OpenCV's area resize: random planes, every factor pair
// the fast road takes (2 x 2 rounds differently from the rest), strided sources, and the sizes it
// must leave to OpenCV.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <string>

#include "platform/qzAreaReduce.h"
#include "platform/qzFrame.h"

namespace {

TEST(AreaReduce, BitIdenticalToOpenCvForWholeFactors) {
  struct Row {
    int kx, ky, width, height;  // target size
  };
  const Row rows[] = {
      {2, 2, 37, 11}, {3, 3, 20, 9}, {5, 5, 384, 216}, {2, 3, 17, 5}, {1, 4, 13, 7},
      {4, 1, 9, 13},  {7, 2, 6, 6},  {2, 2, 960, 540}, {8, 8, 3, 2},  {16, 16, 1, 1},
  };
  cv::RNG random(5);
  for (const Row& r : rows) {
    const std::string name = std::to_string(r.kx) + "x" + std::to_string(r.ky) + " to " +
                             std::to_string(r.width) + "x" + std::to_string(r.height);
    // A source wider than it is used, so that rows are strided.
    cv::Mat wide(r.height * r.ky, r.width * r.kx + 13, CV_8UC1);
    random.fill(wide, cv::RNG::UNIFORM, 0, 256);
    const cv::Mat source = wide.colRange(0, r.width * r.kx);
    // Every sum that ends in a half: blocks of 255 and 254 mixed in.
    source.row(0).setTo(255);
    cv::Mat want;
    cv::resize(source, want, cv::Size(r.width, r.height), 0, 0, cv::INTER_AREA);
    cv::Mat got(r.height, r.width, CV_8UC1, cv::Scalar(7));
    ASSERT_TRUE(qz::areaReduceWhole(source, got)) << name;
    EXPECT_EQ(cv::norm(want, got, cv::NORM_INF), 0.0) << name;
  }
}

TEST(AreaReduce, EveryPossibleBlockSumRoundsAsOpenCv) {
  // One 5 x 5 block per sum 0..6375 and one 2 x 2 block per sum 0..1020.
  for (const int k : {2, 5}) {
    const int maxSum = 255 * k * k;
    cv::Mat source(k, (maxSum + 1) * k, CV_8UC1, cv::Scalar(0));
    for (int s = 0; s <= maxSum; ++s) {
      int left = s;
      for (int y = 0; y < k && left > 0; ++y)
        for (int x = 0; x < k && left > 0; ++x) {
          const int v = std::min(left, 255);
          source.at<uint8_t>(y, s * k + x) = static_cast<uint8_t>(v);
          left -= v;
        }
    }
    cv::Mat want;
    cv::resize(source, want, cv::Size(maxSum + 1, 1), 0, 0, cv::INTER_AREA);
    cv::Mat got(1, maxSum + 1, CV_8UC1);
    ASSERT_TRUE(qz::areaReduceWhole(source, got)) << "factor " << k;
    EXPECT_EQ(cv::norm(want, got, cv::NORM_INF), 0.0) << "factor " << k;
  }
}

TEST(AreaReduce, OtherSizesAndTypesAreLeftToOpenCv) {
  struct Row {
    const char* name;
    cv::Size source, target;
    int type;
  };
  const Row rows[] = {
      {"same size", {40, 30}, {40, 30}, CV_8UC1},
      {"2.5 times", {1920, 1080}, {768, 432}, CV_8UC1},
      {"upscale", {10, 10}, {20, 20}, CV_8UC1},
      {"three channels", {20, 20}, {10, 10}, CV_8UC3},
      {"not a whole row count", {20, 21}, {10, 10}, CV_8UC1},
  };
  for (const Row& r : rows) {
    const cv::Mat source(r.source, r.type, cv::Scalar::all(9));
    cv::Mat target(r.target, r.type, cv::Scalar::all(1));
    EXPECT_FALSE(qz::areaReduceWhole(source, target)) << r.name;
    EXPECT_EQ(cv::countNonZero(target.reshape(1) != 1), 0) << r.name << ": nothing written";
  }
}

TEST(AreaReduce, ResizeFrameTakesTheWholeFactorRoadWithTheSameResult) {
  cv::Mat plane(1080, 1920, CV_8UC1);
  cv::RNG(9).fill(plane, cv::RNG::UNIFORM, 0, 256);
  const qz::Frame source = qz::Frame::wrap(qz::FrameFormat::kGray8, qz::Size{1920, 1080},
                                           plane.data, plane.step[0], plane.total());
  qz::Frame target;
  qz::resizeFrame(source, qz::Size{384, 216}, target, qz::ResizeMethod::kArea);
  cv::Mat want;
  cv::resize(plane, want, cv::Size(384, 216), 0, 0, cv::INTER_AREA);
  const cv::Mat got(216, 384, CV_8UC1, target.data(0), target.stride(0));
  EXPECT_EQ(cv::norm(want, got, cv::NORM_INF), 0.0);
}

}  // namespace
