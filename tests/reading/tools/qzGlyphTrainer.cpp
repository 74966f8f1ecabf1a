// Trains the glyph classifier fixture of the tests and the sample data, deterministically, from
// OpenCV's Hershey faces (cv::putText), and writes it as a glyph weight file ("/net0_0.qzr": a
// 432 -> 64 -> 37 network).
//
//   qz_glyph_trainer <output file>
//
// Samples come the way the glyph text road sees them: synthetic plates (random texts in one
// Hershey face, stroke weights, sizes, tilts, shears, blur, noise, borders, both polarities) are
// brought to the road's plate image and binarised seven ways per polarity with the road's own
// functions; every component the road would classify becomes a sample, labelled with the
// character whose box it matches, or class 0 (reject) for noise, bars, border pieces, broken and
// touching glyphs. Features come from the production glyphFeatures. Training: plain SGD with
// momentum, fixed seed, its own random numbers, one thread; two runs write identical bytes. The
// tests read plates in the DejaVu faces, which the network never saw.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "../qzGlyphWeightWriter.h"
#include "reading/qzGlyphClassifier.h"
#include "reading/qzGlyphTextRoad.h"
#include "reading/qzLegacyBinarize.h"
#include "reading/qzLegacyGlyphs.h"

namespace {

constexpr int kHidden = 64;
constexpr int kPlates = 360;
constexpr int kEpochs = 12;

// splitmix64: the trainer's only source of randomness.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
  double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  double gaussian() {
    const double u1 = std::max(uniform(), 1e-300);
    const double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }

 private:
  uint64_t state_;
};

const int kFaces[] = {cv::FONT_HERSHEY_SIMPLEX, cv::FONT_HERSHEY_PLAIN,
                      cv::FONT_HERSHEY_DUPLEX,  cv::FONT_HERSHEY_COMPLEX,
                      cv::FONT_HERSHEY_TRIPLEX, cv::FONT_HERSHEY_COMPLEX_SMALL};
constexpr int kFaceCount = 6;

struct Sample {
  cv::Mat features;  // 1 x 432
  int label;
};

float intersectionOverUnion(const cv::Rect& a, const cv::Rect& b) {
  const float inter = static_cast<float>((a & b).area());
  const float uni = static_cast<float>(a.area() + b.area()) - inter;
  return uni > 0.0f ? inter / uni : 0.0f;
}

// One synthetic plate region, brought to the road's plate image, with the boxes of its glyphs.
bool makePlate(Random& rng, const std::string& text, cv::Mat& plate, std::vector<cv::Rect>& boxes) {
  int face = kFaces[rng.below(kFaceCount)];
  if (rng.uniform() < 0.15) face |= cv::FONT_ITALIC;
  int baseline = 0;
  const double capHeight = cv::getTextSize("H", face, 1.0, 1, &baseline).height;
  const double scale = rng.uniform(40.0, 64.0) / capHeight;
  const int thickness = std::max(1, static_cast<int>(scale * rng.uniform(1.2, 3.6)));
  const double spacing = rng.uniform(0.05, 0.35) * scale * capHeight;
  const double stretch = rng.uniform(0.7, 1.3);

  // The text line, one character per layer.
  const int textHeight = static_cast<int>(scale * capHeight) + thickness;
  const double plateHeight = textHeight / rng.uniform(0.52, 0.68);
  const int margin = static_cast<int>(plateHeight * rng.uniform(0.12, 0.4));
  std::vector<int> pens, advances;
  int pen = margin;
  for (char c : text) {
    pens.push_back(pen);
    const int advance = cv::getTextSize(std::string(1, c), face, scale, thickness, &baseline).width;
    pen += static_cast<int>(advance + spacing);
  }
  const int lineWidth = static_cast<int>((pen - spacing + margin) * stretch);
  const int plateWidth = lineWidth;
  const int plateRows = static_cast<int>(plateHeight);
  const int regionCols = static_cast<int>(1.4 * plateWidth);
  const int regionRows = static_cast<int>(1.2 * plateRows);
  const int plateX = static_cast<int>(0.2 * plateWidth);
  const int plateY = static_cast<int>(0.1 * plateRows);
  const int base = plateY + (plateRows + textHeight) / 2 - thickness / 2;

  std::vector<cv::Mat> layers;
  cv::Mat all = cv::Mat::zeros(regionRows, regionCols, CV_8U);
  for (size_t i = 0; i < text.size(); ++i) {
    cv::Mat line = cv::Mat::zeros(regionRows, static_cast<int>(regionCols / stretch) + 1, CV_8U);
    cv::putText(line, std::string(1, text[i]),
                cv::Point(static_cast<int>(plateX / stretch) + pens[i], base), face, scale,
                cv::Scalar(255), thickness, cv::LINE_AA);
    cv::Mat layer;
    cv::resize(line, layer, cv::Size(regionCols, regionRows), 0, 0, cv::INTER_LINEAR);
    all = cv::max(all, layer);
    layers.push_back(layer);
  }

  const bool dark = rng.uniform() < 0.6;
  const double paper = dark ? rng.uniform(140, 235) : rng.uniform(10, 90);
  const double ink = dark ? rng.uniform(5, paper - 80) : rng.uniform(paper + 80, 250);
  const double outside = rng.uniform(20, 235);
  cv::Mat image(regionRows, regionCols, CV_32F, cv::Scalar(outside));
  const cv::Rect plateBox(plateX, plateY, plateWidth, plateRows);
  image(plateBox).setTo(paper);
  if (rng.uniform() < 0.4) {
    cv::rectangle(image, plateBox, cv::Scalar(ink), 2 + rng.below(5));
  }
  for (int y = 0; y < regionRows; ++y) {
    float* p = image.ptr<float>(y);
    const uint8_t* c = all.ptr<uint8_t>(y);
    for (int x = 0; x < regionCols; ++x) {
      const float a = c[x] / 255.0f;
      p[x] = static_cast<float>(p[x] * (1.0f - a) + ink * a);
    }
  }

  // Tilt and shear about the centre, then blur.
  const double angle = rng.uniform(-4.0, 4.0);
  cv::Mat warp =
      cv::getRotationMatrix2D(cv::Point2f(regionCols / 2.0f, regionRows / 2.0f), angle, 1.0);
  warp.at<double>(0, 1) += rng.uniform(-0.12, 0.12);
  cv::warpAffine(image, image, warp, image.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  cv::GaussianBlur(image, image, cv::Size(0, 0), rng.uniform(0.4, 1.6));
  cv::Mat region;
  image.convertTo(region, CV_8U);

  float plateScale = 0.0f;
  if (!normalisePlateRegion(region, plate, plateScale)) return false;
  cv::Mat noise(plate.size(), CV_32F);
  const double sigma = rng.uniform(0.0, 11.0);
  for (int y = 0; y < noise.rows; ++y) {
    for (int x = 0; x < noise.cols; ++x)
      noise.at<float>(y, x) = static_cast<float>(sigma * rng.gaussian());
  }
  cv::Mat noisy;
  plate.convertTo(noisy, CV_32F);
  noisy += noise;
  noisy.convertTo(plate, CV_8U);

  boxes.clear();
  for (cv::Mat& layer : layers) {
    cv::warpAffine(layer, layer, warp, layer.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    cv::Mat small;
    cv::resize(layer, small, plate.size(), 0, 0, cv::INTER_AREA);
    boxes.push_back(cv::boundingRect(small > 127));
  }
  return true;
}

// The components the road would classify on both polarities of the plate, as samples.
void collectSamples(const cv::Mat& plate, const std::string& text,
                    const std::vector<cv::Rect>& boxes, Random& rng, std::vector<Sample>& out) {
  std::vector<cv::Mat> bilevels, inverted;
  binarizePlate(plate, bilevels, inverted);
  bilevels.insert(bilevels.end(), inverted.begin(), inverted.end());
  cv::Mat labels, stats, centroids;
  for (const cv::Mat& b : bilevels) {
    const int count = cv::connectedComponentsWithStats(b, labels, stats, centroids, 8, CV_32S);
    for (int l = 0; l < count; ++l) {
      const cv::Rect box(stats.at<int>(l, cv::CC_STAT_LEFT), stats.at<int>(l, cv::CC_STAT_TOP),
                         stats.at<int>(l, cv::CC_STAT_WIDTH), stats.at<int>(l, cv::CC_STAT_HEIGHT));
      if (!isGlyphComponent(box, stats.at<int>(l, cv::CC_STAT_AREA), b.rows, b.cols)) continue;
      int label = 0;
      float best = 0.0f;
      for (size_t i = 0; i < boxes.size(); ++i) {
        const float iou = intersectionOverUnion(box, boxes[i]);
        if (iou > best) {
          best = iou;
          label = static_cast<int>(std::string(kGlyphCharacters).find(text[i]));
        }
      }
      if (best < 0.6f) label = 0;
      // Rejects are plentiful; a share of them is enough.
      if (label == 0 && rng.uniform() > 0.35) continue;
      const cv::Mat glyph = (labels(box) == l);
      Sample s;
      if (!glyphFeatures(glyph, s.features)) continue;
      s.features = s.features.clone();
      s.label = label;
      out.push_back(s);
    }
  }
}

struct Network {
  // w1: 432 x kHidden (input-major, so that the inner loops run over the hidden units),
  // w2: kHidden x 37.
  std::vector<float> w1, b1, w2, b2;
};

void train(const std::vector<Sample>& samples, Random& rng, Network& net) {
  const int in = kGlyphFeatureLength;
  const int out = kGlyphClassCount;
  net.w1.resize(static_cast<size_t>(in) * kHidden);
  net.b1.assign(kHidden, 0.0f);
  net.w2.resize(static_cast<size_t>(kHidden) * out);
  net.b2.assign(out, 0.0f);
  for (float& w : net.w1) w = static_cast<float>(rng.gaussian() * std::sqrt(2.0 / in));
  for (float& w : net.w2) w = static_cast<float>(rng.gaussian() * std::sqrt(2.0 / kHidden));
  std::vector<float> m1(net.w1.size(), 0.0f), mb1(kHidden, 0.0f), m2(net.w2.size(), 0.0f),
      mb2(out, 0.0f);
  std::vector<size_t> order(samples.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::vector<float> hidden(kHidden), z(out), dz(out), dh(kHidden);
  const float momentum = 0.9f;
  const float decay = 1e-5f;
  for (int epoch = 0; epoch < kEpochs; ++epoch) {
    for (size_t i = order.size(); i > 1; --i) {
      std::swap(order[i - 1], order[rng.below(static_cast<int>(i))]);
    }
    const float rate = 0.01f * (epoch < kEpochs / 2 ? 1.0f : epoch < kEpochs * 3 / 4 ? 0.3f : 0.1f);
    size_t correct = 0;
    for (const size_t index : order) {
      const Sample& s = samples[index];
      const float* x = s.features.ptr<float>();
      std::copy(net.b1.begin(), net.b1.end(), hidden.begin());
      for (int k = 0; k < in; ++k) {
        const float* w = &net.w1[static_cast<size_t>(k) * kHidden];
        for (int h = 0; h < kHidden; ++h) hidden[h] += w[h] * x[k];
      }
      for (int h = 0; h < kHidden; ++h) hidden[h] = hidden[h] > 0.0f ? hidden[h] : 0.0f;
      std::copy(net.b2.begin(), net.b2.end(), z.begin());
      for (int h = 0; h < kHidden; ++h) {
        const float* w = &net.w2[static_cast<size_t>(h) * out];
        for (int c = 0; c < out; ++c) z[c] += w[c] * hidden[h];
      }
      const int best = static_cast<int>(std::max_element(z.begin(), z.end()) - z.begin());
      if (best == s.label) ++correct;
      const float top = z[best];
      float sum = 0.0f;
      for (int c = 0; c < out; ++c) sum += (dz[c] = std::exp(z[c] - top));
      for (int c = 0; c < out; ++c) dz[c] = dz[c] / sum - (c == s.label ? 1.0f : 0.0f);
      for (int h = 0; h < kHidden; ++h) {
        float* w = &net.w2[static_cast<size_t>(h) * out];
        float* m = &m2[static_cast<size_t>(h) * out];
        float back = 0.0f;
        for (int c = 0; c < out; ++c) {
          back += dz[c] * w[c];
          m[c] = momentum * m[c] - rate * (dz[c] * hidden[h] + decay * w[c]);
          w[c] += m[c];
        }
        dh[h] = hidden[h] > 0.0f ? back : 0.0f;
      }
      for (int c = 0; c < out; ++c) {
        mb2[c] = momentum * mb2[c] - rate * dz[c];
        net.b2[c] += mb2[c];
      }
      for (int k = 0; k < in; ++k) {
        float* w = &net.w1[static_cast<size_t>(k) * kHidden];
        float* m = &m1[static_cast<size_t>(k) * kHidden];
        for (int h = 0; h < kHidden; ++h) {
          m[h] = momentum * m[h] - rate * (dh[h] * x[k] + decay * w[h]);
          w[h] += m[h];
        }
      }
      for (int h = 0; h < kHidden; ++h) {
        mb1[h] = momentum * mb1[h] - rate * dh[h];
        net.b1[h] += mb1[h];
      }
    }
    if (epoch + 1 == kEpochs) {
      std::printf("glyph trainer: %zu samples, %.1f %% right in the last epoch\n", samples.size(),
                  100.0 * static_cast<double>(correct) / static_cast<double>(samples.size()));
    }
  }
}

// The layers in the file's order: row r of a layer holds the weights of output r.
std::vector<float> transposed(const std::vector<float>& m, int rows, int cols) {
  std::vector<float> t(m.size());
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c)
      t[static_cast<size_t>(c) * rows + r] = m[static_cast<size_t>(r) * cols + c];
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
    return 2;
  }
  try {
    cv::setNumThreads(1);
    Random rng(1);
    std::vector<Sample> samples;
    // Texts cycle through all 36 characters so that every class gets as many plates.
    std::string pool;
    for (int p = 0; p < kPlates; ++p) {
      const int length = 4 + rng.below(5);
      std::string text;
      for (int i = 0; i < length; ++i) {
        if (pool.empty()) {
          pool = std::string(kGlyphCharacters + 1);
          for (size_t k = pool.size(); k > 1; --k)
            std::swap(pool[k - 1], pool[rng.below(static_cast<int>(k))]);
        }
        text.push_back(pool.back());
        pool.pop_back();
      }
      cv::Mat plate;
      std::vector<cv::Rect> boxes;
      if (!makePlate(rng, text, plate, boxes)) continue;
      collectSamples(plate, text, boxes, rng, samples);
    }
    Network net;
    train(samples, rng, net);

    const std::string bytes = qztest::glyphWeightFileBytes(
        {{kHidden, kGlyphFeatureLength, transposed(net.w1, kGlyphFeatureLength, kHidden), net.b1},
         {kGlyphClassCount, kHidden, transposed(net.w2, kHidden, kGlyphClassCount), net.b2}});
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error(std::string("cannot write ") + argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "glyph trainer: %s\n", e.what());
    return 1;
  }
  return 0;
}
