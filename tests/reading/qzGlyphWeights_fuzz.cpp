// Fuzz target of the glyph weight file parser (outside input: a file of the data directory).
//
// Built with Clang it is a libFuzzer program:
//   build/tests/reading/qz_glyph_weights_fuzz -max_total_time=60
// With another compiler it is the replay driver of qzFuzzReplay.h, whose fixed series is a run of
// mutations of valid files. Every accepted file must describe 1 to 16 layers chained from the 432
// glyph features to the 37 classes, and classifying a glyph with it must give a class below 37
// and a confidence in 0..1000.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "qzFuzzReplay.h"
#include "reading/qzGlyphClassifier.h"
#include "reading/qzGlyphWeightWriter.h"

namespace {

const cv::Mat& sampleGlyph() {
  static const cv::Mat glyph = [] {
    cv::Mat g = cv::Mat::zeros(30, 20, CV_8U);
    g(cv::Rect(3, 2, 4, 26)).setTo(255);
    g(cv::Rect(7, 2, 9, 4)).setTo(255);
    g(cv::Rect(7, 13, 6, 4)).setTo(255);
    return g;
  }();
  return glyph;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<cv::Mat> layers;
  if (!parseGlyphWeights(data, size, layers)) {
    if (!layers.empty()) __builtin_trap();
    return 0;
  }
  const size_t n = layers.size() / 2;
  if (layers.size() % 2 != 0 || n < 1 || n > 16) __builtin_trap();
  int inputs = kGlyphFeatureLength;
  for (size_t i = 0; i < n; ++i) {
    const cv::Mat& w = layers[2 * i];
    const cv::Mat& b = layers[2 * i + 1];
    if (w.type() != CV_32F || b.type() != CV_32F || w.rows != inputs || b.rows != 1 ||
        b.cols != w.cols || w.cols < 1 || w.cols > 65536) {
      __builtin_trap();
    }
    inputs = w.cols;
  }
  if (inputs != kGlyphClassCount) __builtin_trap();
  int32_t label = -1, confidence = -1;
  classifyGlyph(layers, sampleGlyph(), label, confidence);
  if (label < 0 || label >= kGlyphClassCount || confidence < 0 || confidence > 1000) {
    __builtin_trap();
  }
  if (label == 0 && confidence != 1) __builtin_trap();
  return 0;
}

QzFuzzReplayPlan qzFuzzReplayPlan() {
  // Mutations of a valid one-layer file and of a valid three-layer file: header words, special
  // float values in the weights, flipped and inserted bytes, truncation.
  return {
      10000, 20260619,
      [](std::mt19937& rng) {
        static const std::string one = qztest::validGlyphWeightFile();
        static const std::string three = qztest::glyphWeightFileBytes(
            {{3, 432, std::vector<float>(3 * 432, 0.01f), {1, -1, 2}},
             {2, 3, {1, -2, 3, 4, 5, -6}, {0, 1}},
             {37, 2, std::vector<float>(74, 0.5f), std::vector<float>(37, 0.1f)}});
        static const float specials[] = {0.0f,
                                         -0.0f,
                                         1e30f,
                                         -1e30f,
                                         700.0f,
                                         -700.0f,
                                         std::numeric_limits<float>::infinity(),
                                         -std::numeric_limits<float>::infinity(),
                                         std::numeric_limits<float>::quiet_NaN()};
        static const int32_t words[] = {0,  1,   2,   3,     16,    17,    -1,        36,       37,
                                        38, 431, 432, 65535, 65536, 65537, INT32_MAX, INT32_MIN};
        std::string s = (rng() % 2) ? one : three;
        const int edits = 1 + static_cast<int>(rng() % 3);
        for (int e = 0; e < edits && !s.empty(); ++e) {
          switch (rng() % 5) {
            case 0: {  // a header word (count or a size)
              const size_t at = 4 * (rng() % 7);
              if (at + 4 <= s.size()) {
                std::string w;
                qztest::appendInt32(w, words[rng() % (sizeof(words) / sizeof(words[0]))]);
                s.replace(at, 4, w);
              }
              break;
            }
            case 1: {  // a special value in the weights or biases
              if (s.size() < 4) break;
              const size_t at = 4 * (rng() % (s.size() / 4));
              std::string f;
              qztest::appendFloat(f, specials[rng() % (sizeof(specials) / sizeof(specials[0]))]);
              s.replace(at, 4, f);
              break;
            }
            case 2:  // flip a byte
              s[rng() % s.size()] = static_cast<char>(rng());
              break;
            case 3:  // truncate
              s.resize(rng() % (s.size() + 1));
              break;
            case 4:  // insert a byte
              s.insert(rng() % (s.size() + 1), 1, static_cast<char>(rng()));
              break;
          }
        }
        return s;
      },
      "mutated glyph weight files checked without fault"};
}
