#include "reading/qzLegacyBinarize.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

double localMeanStd(const cv::Mat& image, cv::Mat& mean, cv::Mat& deviation) {
  CV_Assert(image.type() == CV_8UC1);
  const int rows = image.rows;
  const int cols = image.cols;
  mean = cv::Mat(rows, cols, CV_32F, cv::Scalar(0));
  deviation = cv::Mat(rows, cols, CV_32F, cv::Scalar(0));
  if (rows < kWolfWindow + 1 || cols < kWolfWindow) return 0.0;

  // Integer sums and 64-bit square sums are exact at any plate size; float sums are not once
  // the running total passes 2^24.
  cv::Mat sum, sqsum;
  cv::integral(image, sum, sqsum, CV_32S, CV_64F);
  const double area = static_cast<double>(kWolfWindow) * kWolfWindow;
  double largest = 0.0;
  for (int i = 0; i + kWolfWindow + 1 <= rows; ++i) {
    const int32_t* s0 = sum.ptr<int32_t>(i);
    const int32_t* s1 = sum.ptr<int32_t>(i + kWolfWindow);
    const double* q0 = sqsum.ptr<double>(i);
    const double* q1 = sqsum.ptr<double>(i + kWolfWindow);
    float* meanRow = mean.ptr<float>(i + kWolfHalf);
    float* devRow = deviation.ptr<float>(i + kWolfHalf);
    for (int j = 0; j + kWolfWindow <= cols; ++j) {
      const int jr = j + kWolfWindow;
      const float s = static_cast<float>(s1[jr] - s1[j] - s0[jr] + s0[j]);
      const double q = q1[jr] - q1[j] - q0[jr] + q0[j];
      const float m = s / static_cast<float>(area);
      const double variance = std::max(0.0, (q - static_cast<double>(m * s)) / area);
      const double d = std::sqrt(variance);
      meanRow[j + kWolfHalf] = m;
      devRow[j + kWolfHalf] = static_cast<float>(d);
      largest = std::max(largest, d);
    }
  }
  return largest;
}

cv::Mat wolfThresholdMap(const cv::Mat& mean, const cv::Mat& deviation, float r, float m, float k) {
  const int rows = mean.rows;
  const int cols = mean.cols;
  if (rows < kWolfWindow + 1 || cols < kWolfWindow || deviation.size() != mean.size() ||
      mean.type() != CV_32F || deviation.type() != CV_32F) {
    throw std::invalid_argument("A Wolf threshold needs maps of 49 x 48 or more");
  }
  const int firstRow = kWolfHalf;
  const int lastRow = rows - kWolfHalf - 1;
  const int firstCol = kWolfHalf;
  const int lastCol = cols - kWolfHalf;
  cv::Mat threshold(rows, cols, CV_32F);
  for (int y = firstRow; y <= lastRow; ++y) {
    const float* mr = mean.ptr<float>(y);
    const float* dr = deviation.ptr<float>(y);
    float* t = threshold.ptr<float>(y);
    for (int x = firstCol; x <= lastCol; ++x) {
      // A flat plate has r = 0; its ratio counts as 0 instead of 0 / 0.
      const float ratio = r == 0.0f ? 0.0f : dr[x] / r;
      t[x] = mr[x] + k * (mr[x] - m) * (ratio - 1.0f);
    }
    // Left and right edges; the right copy starts at column C'-25.
    std::fill(t, t + firstCol, t[firstCol]);
    std::fill(t + cols - kWolfHalf - 1, t + cols, t[lastCol]);
  }
  for (int y = 0; y < firstRow; ++y) threshold.row(firstRow).copyTo(threshold.row(y));
  for (int y = lastRow + 1; y < rows; ++y) threshold.row(lastRow).copyTo(threshold.row(y));
  return threshold;
}

void wolfThreshold(const cv::Mat& image, const cv::Mat& mean, const cv::Mat& deviation,
                   cv::Mat& bilevel, float r, float m, float k) {
  if (image.type() != CV_8UC1 || mean.size() != image.size()) {
    throw std::invalid_argument("A Wolf threshold needs an 8-bit image the size of its maps");
  }
  const cv::Mat threshold = wolfThresholdMap(mean, deviation, r, m, k);
  bilevel.create(image.rows, image.cols, CV_8U);
  for (int y = 0; y < image.rows; ++y) {
    const uint8_t* p = image.ptr<uint8_t>(y);
    const float* t = threshold.ptr<float>(y);
    uint8_t* out = bilevel.ptr<uint8_t>(y);
    for (int x = 0; x < image.cols; ++x) out[x] = static_cast<float>(p[x]) < t[x] ? 255 : 0;
  }
}

namespace {

// The padding of a width x height window (see boxMean).
struct QzBoxPadding {
  int top, bottom, left, right;
};

QzBoxPadding boxPadding(int32_t width, int32_t height) {
  // bottom: ceil((h - 1) / 2).
  return {(height + 1) / 2, height / 2, (width + 1) / 2, (width - 1) / 2};
}

// out(y, x) = the sum of rows y..y+height-1 and columns x..x+width-1 of the padded image whose
// integral is `sum` (CV_64F), over `area`, for every pixel of `out` (CV_64F, allocated).
void windowMeans(const cv::Mat& sum, int32_t width, int32_t height, double area, cv::Mat& out) {
  for (int y = 0; y < out.rows; ++y) {
    const double* s0 = sum.ptr<double>(y);
    const double* s1 = sum.ptr<double>(y + height);
    double* o = out.ptr<double>(y);
    for (int x = 0; x < out.cols; ++x) {
      o[x] = (s1[x + width] - s1[x] - s0[x + width] + s0[x]) / area;
    }
  }
}

}  // namespace

void boxMean(const cv::Mat& image, cv::Mat& mean, int32_t width, int32_t height) {
  CV_Assert(image.channels() == 1 && width >= 1 && height >= 1);
  const QzBoxPadding pad = boxPadding(width, height);
  cv::Mat padded;
  cv::copyMakeBorder(image, padded, pad.top, pad.bottom, pad.left, pad.right,
                     cv::BORDER_REPLICATE);
  cv::Mat sum;
  cv::integral(padded, sum, CV_64F);
  const double area = std::max(static_cast<double>(width) * height, 1.0);
  // A double image gets its means written straight into `mean` (the sums hold all the input it
  // needs, so `mean` may even be `image`); other depths convert at the end.
  const bool exact = image.depth() == CV_64F;
  cv::Mat out;
  if (exact) {
    mean.create(image.rows, image.cols, CV_64F);
    out = mean;
  } else {
    out.create(image.rows, image.cols, CV_64F);
  }
  windowMeans(sum, width, height, area, out);
  if (!exact) out.convertTo(mean, image.type());
}

void localMeanThresholds(const cv::Mat& image, std::vector<cv::Mat>& bilevels,
                         const std::vector<float>& factors) {
  CV_Assert(image.type() == CV_8UC1);
  // A and the mean of squares from one padded copy and one pass of integrals: the sums of 8-bit
  // values and of their squares are whole numbers far below 2^53, so these double sums are exact
  // and the means equal those of boxMean over X and X * X bit for bit.
  constexpr int32_t kSide = 15;
  const QzBoxPadding pad = boxPadding(kSide, kSide);
  cv::Mat padded;
  cv::copyMakeBorder(image, padded, pad.top, pad.bottom, pad.left, pad.right,
                     cv::BORDER_REPLICATE);
  cv::Mat sum, squareSum;
  cv::integral(padded, sum, squareSum, CV_64F, CV_64F);
  const double area = static_cast<double>(kSide) * kSide;
  cv::Mat a(image.rows, image.cols, CV_64F);
  cv::Mat d(image.rows, image.cols, CV_64F);
  windowMeans(sum, kSide, kSide, area, a);
  windowMeans(squareSum, kSide, kSide, area, d);
  cv::sqrt(d, d);
  for (const float k : factors) {
    cv::Mat bilevel(image.rows, image.cols, CV_8U);
    for (int y = 0; y < image.rows; ++y) {
      const uint8_t* xr = image.ptr<uint8_t>(y);
      const double* ar = a.ptr<double>(y);
      const double* dr = d.ptr<double>(y);
      uint8_t* out = bilevel.ptr<uint8_t>(y);
      for (int c = 0; c < image.cols; ++c) {
        out[c] = static_cast<double>(xr[c]) < ar[c] + static_cast<double>(k) * dr[c] ? 255 : 0;
      }
    }
    bilevels.push_back(bilevel);
  }
}

void otsuBinarize(const cv::Mat& image, cv::Mat& bilevel) {
  CV_Assert(image.type() == CV_8UC1);
  double histogram[256] = {};
  for (int y = 0; y < image.rows; ++y) {
    const uint8_t* p = image.ptr<uint8_t>(y);
    for (int x = 0; x < image.cols; ++x) histogram[p[x]] += 1.0;
  }
  const double pixels = std::max(static_cast<double>(image.total()), 1.0);
  double mu = 0.0;
  for (int v = 0; v < 256; ++v) {
    histogram[v] /= pixels;
    mu += v * histogram[v];
  }
  int threshold = 0;
  double best = 0.0;
  bool found = false;
  double omega0 = 0.0;
  double mass0 = 0.0;  // sum of v * p_v of class 0
  for (int t = 0; t < 256; ++t) {
    omega0 += histogram[t];
    mass0 += t * histogram[t];
    const double omega1 = 1.0 - omega0;
    if (std::min(omega0, omega1) < 0.00001 || std::max(omega0, omega1) > 0.99999) continue;
    const double mu0 = mass0 / omega0;
    const double mu1 = (mu - omega0 * mu0) / omega1;
    const double sigma = omega0 * omega1 * (mu0 - mu1) * (mu0 - mu1);
    if (!found || sigma > best) {
      best = sigma;
      threshold = t;
      found = true;
    }
  }
  bilevel.create(image.rows, image.cols, CV_8U);
  for (int y = 0; y < image.rows; ++y) {
    const uint8_t* p = image.ptr<uint8_t>(y);
    uint8_t* out = bilevel.ptr<uint8_t>(y);
    for (int x = 0; x < image.cols; ++x) out[x] = p[x] <= threshold ? 255 : 0;
  }
}

void removeThinNecks(cv::Mat& bilevel) {
  CV_Assert(bilevel.type() == CV_8UC1);
  const int rows = bilevel.rows;
  const int cols = bilevel.cols;
  if (rows <= 4) return;
  // Every pixel of both run maps is written below.
  cv::Mat left(rows, cols, CV_8U);
  cv::Mat right(rows, cols, CV_8U);
  for (int y = 0; y < rows; ++y) {
    const uint8_t* b = bilevel.ptr<uint8_t>(y);
    uint8_t* l = left.ptr<uint8_t>(y);
    uint8_t* r = right.ptr<uint8_t>(y);
    int run = 0;
    for (int x = 0; x < cols; ++x) {
      run = b[x] ? std::min(run + 1, 255) : 0;
      l[x] = static_cast<uint8_t>(run);
    }
    run = 0;
    for (int x = cols - 1; x >= 0; --x) {
      run = b[x] ? std::min(run + 1, 255) : 0;
      r[x] = static_cast<uint8_t>(run);
    }
  }

  // A pixel is a neck when its run is the narrowest of the five rows in its column, narrower
  // than a run above and one below, and under 3/10 of the widest of them. The side tests come
  // first: inside a stroke they fail at once.
  auto isNeckSide = [](const uint8_t* const v[5], int x) {
    const int c = v[2][x];
    const int a0 = v[0][x], a1 = v[1][x], b0 = v[3][x], b1 = v[4][x];
    return c <= a0 && c <= a1 && c <= b0 && c <= b1 && c < std::max(a0, a1) &&
           c < std::max(b0, b1);
  };
  // The decisions read the run maps and, of the image, only the pixel about to change, so the
  // image is changed in place.
  for (int y = 2; y < rows - 2; ++y) {
    const uint8_t* lRows[5];
    const uint8_t* rRows[5];
    for (int i = 0; i < 5; ++i) {
      lRows[i] = left.ptr<uint8_t>(y - 2 + i);
      rRows[i] = right.ptr<uint8_t>(y - 2 + i);
    }
    uint8_t* out = bilevel.ptr<uint8_t>(y);
    for (int x = 0; x < cols; ++x) {
      if (!out[x] || !isNeckSide(lRows, x) || !isNeckSide(rRows, x)) continue;
      int widest = -1;
      for (int i = 0; i < 5; ++i) widest = std::max(widest, lRows[i][x] + rRows[i][x] - 1);
      const int width = lRows[2][x] + rRows[2][x] - 1;
      if (10 * width < 3 * widest) out[x] = 0;
    }
  }
}

void binarizePolarity(const cv::Mat& plate, const cv::Mat& mean, const cv::Mat& deviation, float r,
                      float m, std::vector<cv::Mat>& bilevels) {
  std::vector<cv::Mat> localMean;
  localMeanThresholds(plate, localMean,
                      std::vector<float>(kLocalMeanFactors.begin(), kLocalMeanFactors.end()));
  size_t nextLocal = 0;
  size_t nextWolf = 0;
  for (const int32_t step : kBinarizationRecipe) {
    cv::Mat bilevel;
    if (step == 3) {
      bilevel = localMean[nextLocal++];
    } else if (step == 2) {
      wolfThreshold(plate, mean, deviation, bilevel, r, m, kWolfFactors[nextWolf++]);
    } else {
      otsuBinarize(plate, bilevel);
    }
    removeThinNecks(bilevel);
    bilevels.push_back(bilevel);
  }
}

void binarizePlate(const cv::Mat& plate, std::vector<cv::Mat>& dark, std::vector<cv::Mat>& light) {
  cv::Mat mean, deviation;
  const float r = static_cast<float>(localMeanStd(plate, mean, deviation));
  double lowest = 0.0, highest = 0.0;
  cv::minMaxLoc(plate, &lowest, &highest);
  binarizePolarity(plate, mean, deviation, r, static_cast<float>(lowest), dark);
  const cv::Mat inverted = 255 - plate;
  const cv::Mat invertedMean = 255.0f - mean;
  binarizePolarity(inverted, invertedMean, deviation, r, static_cast<float>(255.0 - highest),
                   light);
}
