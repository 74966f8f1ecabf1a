// Test frames holding one licence plate drawn in a DejaVu face (fonts-dejavu-core, rendered with
// FreeType; a font family the glyph classifier fixture was not trained on): the plate rectangle,
// its text at about 60 % of its height, a tilt about the plate's centre and Gaussian noise.
// Header-only, so that the tests, the benchmark and the sample maker draw the same plates; the
// program links FreeType.
#ifndef QZ_TESTS_READING_QZDEJAVUPLATE_H_
#define QZ_TESTS_READING_QZDEJAVUPLATE_H_

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace qztest {

// Directory of the DejaVu faces on Debian.
inline constexpr char kDejaVuDir[] = "/usr/share/fonts/truetype/dejavu";

struct DejaVuPlate {
  std::vector<std::string> lines;  // one or two lines of text
  bool darkText = true;            // dark characters on a light plate, or the reverse
  double angle = 0.0;              // tilt in degrees, counter-clockwise
  double noiseSigma = 8.0;
  std::string face = "DejaVuSans.ttf";
  cv::Size frame{800, 300};
  cv::Rect plate{140, 95, 520, 110};
  uint64_t seed = 1;
};

// Coverage (0..255) of a text line in a face, `pixels` high in FreeType's pixel size, cut to the
// ink.
inline cv::Mat renderDejaVuLine(const std::string& faceFile, int pixels, const std::string& text) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library)) throw std::runtime_error("FreeType does not start");
  FT_Face face = nullptr;
  const std::string path = std::string(kDejaVuDir) + "/" + faceFile;
  if (FT_New_Face(library, path.c_str(), 0, &face)) {
    FT_Done_FreeType(library);
    throw std::runtime_error("cannot open " + path + " (install fonts-dejavu-core)");
  }
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));
  const int ascent = pixels * 2;
  cv::Mat line = cv::Mat::zeros(pixels * 3, pixels * static_cast<int>(text.size() + 2), CV_8U);
  int pen = pixels / 2;
  for (char c : text) {
    if (FT_Load_Char(face, static_cast<FT_ULong>(static_cast<unsigned char>(c)), FT_LOAD_RENDER)) {
      continue;
    }
    const FT_Bitmap& b = face->glyph->bitmap;
    const int x0 = pen + face->glyph->bitmap_left;
    const int y0 = ascent - face->glyph->bitmap_top;
    for (unsigned y = 0; y < b.rows; ++y) {
      for (unsigned x = 0; x < b.width; ++x) {
        uint8_t& out = line.at<uint8_t>(y0 + static_cast<int>(y), x0 + static_cast<int>(x));
        out = std::max(out, b.buffer[y * b.pitch + x]);
      }
    }
    pen += static_cast<int>(face->glyph->advance.x >> 6);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  const cv::Rect ink = cv::boundingRect(line);
  return line(ink).clone();
}

// The 8-bit frame of the plate. Text height: 60 % of the plate for one line (less when the text
// would be wider than 88 % of the plate), 30 % per line for two.
inline cv::Mat drawDejaVuPlate(const DejaVuPlate& p) {
  const double paper = p.darkText ? 200.0 : 45.0;
  const double ink = p.darkText ? 35.0 : 215.0;
  const double outside = p.darkText ? 95.0 : 150.0;
  cv::Mat image(p.frame, CV_32F, cv::Scalar(outside));
  image(p.plate).setTo(paper);
  const double lineShare = p.lines.size() > 1 ? 0.3 : 0.6;
  const double slot = static_cast<double>(p.plate.height) / std::max<size_t>(p.lines.size(), 1);
  for (size_t i = 0; i < p.lines.size(); ++i) {
    const cv::Mat big = renderDejaVuLine(p.face, 200, p.lines[i]);
    double scale = lineShare * p.plate.height / big.rows;
    scale = std::min(scale, 0.88 * p.plate.width / big.cols);
    cv::Mat coverage;
    cv::resize(big, coverage, cv::Size(), scale, scale, cv::INTER_AREA);
    const int x = p.plate.x + (p.plate.width - coverage.cols) / 2;
    const int y = p.plate.y + static_cast<int>(slot * i + (slot - coverage.rows) / 2);
    cv::Mat target = image(cv::Rect(x, y, coverage.cols, coverage.rows));
    for (int r = 0; r < coverage.rows; ++r) {
      for (int c = 0; c < coverage.cols; ++c) {
        const float a = coverage.at<uint8_t>(r, c) / 255.0f;
        float& v = target.at<float>(r, c);
        v = static_cast<float>(v * (1.0f - a) + ink * a);
      }
    }
  }
  if (p.angle != 0.0) {
    const cv::Point2f centre(p.plate.x + p.plate.width / 2.0f, p.plate.y + p.plate.height / 2.0f);
    const cv::Mat turn = cv::getRotationMatrix2D(centre, p.angle, 1.0);
    cv::warpAffine(image, image, turn, image.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  }
  if (p.noiseSigma > 0.0) {
    cv::Mat noise(image.size(), CV_32F);
    cv::RNG rng(p.seed);
    rng.fill(noise, cv::RNG::NORMAL, 0.0, p.noiseSigma);
    image += noise;
  }
  cv::Mat frame;
  image.convertTo(frame, CV_8U);
  return frame;
}

}  // namespace qztest

#endif  // QZ_TESTS_READING_QZDEJAVUPLATE_H_
