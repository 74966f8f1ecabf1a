// What the host reads from a picture file's bytes before decoding it: the size its header states,
// in every format whose header it reads, and whether a JPEG or PNG file is whole.
#include "host/qzHostPictureFile.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "tools/qzHostFixtures.h"

namespace {

std::string encoded(const std::string& extension, const cv::Mat& picture,
                    const std::vector<int>& params = {}) {
  std::vector<uchar> bytes;
  EXPECT_TRUE(cv::imencode(extension, picture, bytes, params)) << extension;
  return std::string(bytes.begin(), bytes.end());
}

// An odd size, so that a width read as the height, or a size off by one, shows.
TEST(HostPictureFile, HeaderSizeOfEachFormat) {
  const cv::Mat colour = qzhosttest::roadPicture(48, 200)(cv::Rect(0, 0, 77, 53)).clone();
  cv::Mat grey, unit;
  cv::extractChannel(colour, grey, 1);
  colour.convertTo(unit, CV_32F, 1.0 / 255);
  const struct {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"JPEG", encoded(".jpg", colour)},
      {"progressive JPEG", encoded(".jpg", colour, {cv::IMWRITE_JPEG_PROGRESSIVE, 1})},
      {"PNG", encoded(".png", grey)},
      {"BMP", encoded(".bmp", colour)},
      {"lossy WebP", encoded(".webp", colour, {cv::IMWRITE_WEBP_QUALITY, 80})},
      {"lossless WebP", encoded(".webp", colour, {cv::IMWRITE_WEBP_QUALITY, 101})},
      {"PGM", encoded(".pgm", grey)},
      {"PPM", encoded(".ppm", colour)},
      {"PFM", encoded(".pfm", unit)},
      {"PGM with a comment", "P5\n# made by hand\n77 53\n255\n" + std::string(77 * 53, 'x')},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    int64_t width = 0, height = 0;
    ASSERT_TRUE(qzhost::headerSize(row.bytes, width, height));
    EXPECT_EQ(width, 77);
    EXPECT_EQ(height, 53);
  }
  int64_t width = 0, height = 0;
  for (const std::string& other :
       {encoded(".tif", colour), std::string("\x89PNG"), std::string("P5\n77"), std::string()}) {
    EXPECT_FALSE(qzhost::headerSize(other, width, height)) << other.size();
  }
}

// Every cut of a JPEG (baseline and progressive) or PNG file is found, wherever it falls; the
// whole file, and the whole file with bytes after its end, pass.
TEST(HostPictureFile, EveryCutOfAJpegOrPngIsFound) {
  const cv::Mat colour = qzhosttest::roadPicture(48, 200);
  const std::string files[] = {encoded(".jpg", colour),
                               encoded(".jpg", colour, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}),
                               encoded(".png", colour)};
  for (const std::string& file : files) {
    SCOPED_TRACE(file.substr(1, 3));
    EXPECT_EQ(qzhost::cutShortProblem(file), "");
    EXPECT_EQ(qzhost::cutShortProblem(file + std::string(100, '\0')), "");
    // From the first bytes that tell the format on.
    for (size_t size = 8; size < file.size(); size += 1 + size / 16) {
      EXPECT_NE(qzhost::cutShortProblem(file.substr(0, size)), "") << size;
    }
    EXPECT_NE(qzhost::cutShortProblem(file.substr(0, file.size() - 1)), "");
  }
  // Other formats are not judged.
  EXPECT_EQ(qzhost::cutShortProblem(encoded(".bmp", colour).substr(0, 100)), "");
}

TEST(HostPictureFile, SizeProblemNamesTheSizeAndTheLimit) {
  EXPECT_EQ(qzhost::sizeProblem(5760, 5760), "");
  EXPECT_EQ(qzhost::sizeProblem(5761, 1),
            "too large: 5761 x 1 pixels, more than the 5,760 pixels wide or high the engine "
            "takes");
  EXPECT_NE(qzhost::sizeProblem(1, 5761), "");
}

}  // namespace
