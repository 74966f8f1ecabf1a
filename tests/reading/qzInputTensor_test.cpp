// Input tensors from plate crops: every element over grey and colour crops, both formats, both
// element types and both network channel counts, on the plain and the warped path; the affine
// scaling and the direction of the warp; the refusals, which write nothing.
#include "reading/qzInputTensor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using T = qz::TensorDataType;

// inputs[0] as the run protocol prepares it: (n, channels, h, w) in the format's axis order.
std::vector<qz::Tensor> preparedInput(size_t n, int32_t channels, int32_t format, T type,
                                      int32_t width, int32_t height) {
  // The size starts as (n, h, w), and the channel axis goes in at index 1 for format 0 or index 3
  // for format 1. Two crops with 3 channels at 12 x 6 give (2, 3, 6, 12) or (2, 6, 12, 3).
  qz::TensorSize size{n, size_t(height), size_t(width)};
  size.insert(format == 0 ? 1 : 3, size_t(channels));
  std::vector<qz::Tensor> inputs(1);
  inputs[0].reuse(qz::TensorLayout(type, static_cast<qz::TensorFormat>(format), size));
  return inputs;
}

// Coordinates are passed in n, c, h, w order whatever the tensor's format, so one loop can check
// both formats. Any type other than kF32 is read as bytes, which fits as long as the tests prepare
// only kU8 and kF32.
float elementAt(const qz::Tensor& t, size_t n, size_t c, size_t h, size_t w) {
  return t.layout().dataType() == T::kF32 ? *t.data<float>(n, c, h, w)
                                          : static_cast<float>(*t.data<uint8_t>(n, c, h, w));
}

// Each crop has one constant colour, so resizing cannot change its level and every output element
// has a single known value. Mixed-up crops or colour channels then show as the wrong constant.
TEST(InputTensor, EveryElementOverCropKindFormatTypeAndChannels) {
  constexpr int32_t kW = 12;
  constexpr int32_t kH = 6;
  // Two crops of distinct constants and sizes: grey 10 and 200; colour (B, G, R).
  const std::vector<cv::Mat> grey = {cv::Mat(20, 50, CV_8UC1, cv::Scalar(10)),
                                     cv::Mat(33, 71, CV_8UC1, cv::Scalar(200))};
  const std::vector<cv::Mat> colour = {cv::Mat(20, 50, CV_8UC3, cv::Scalar(10, 20, 30)),
                                       cv::Mat(33, 71, CV_8UC3, cv::Scalar(200, 150, 100))};
  // Six values for each of the two crops. At 12 x 6 the identity steps 128 / 12 = 10.67 pixels, so
  // the last column reads x = 117.3 and the last row y = 53.3. Both lie inside the 128 x 64 image,
  // so no zero border mixes into the expected levels.
  const std::vector<float> identity = {1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0};
  for (const bool warped : {false, true}) {
    for (const bool isColour : {false, true}) {
      for (const int32_t format : {0, 1}) {
        for (const T type : {T::kU8, T::kF32}) {
          for (const int32_t netChannels : {1, 3}) {
            const std::string name = std::string(warped ? "warped " : "plain ") +
                                     (isColour ? "colour" : "grey") + " format " +
                                     std::to_string(format) + (type == T::kF32 ? " f32" : " u8") +
                                     " channels " + std::to_string(netChannels);
            const std::vector<cv::Mat>& crops = isColour ? colour : grey;
            std::vector<qz::Tensor> inputs = preparedInput(2, netChannels, format, type, kW, kH);
            const int32_t status =
                warped ? buildWarpedInputTensor(crops, netChannels, identity, inputs, format, kW,
                                                kH, isColour)
                       : buildInputTensor(crops, netChannels, inputs, format, kW, kH, isColour);
            ASSERT_EQ(status, 0) << name;
            const qz::Tensor& t = inputs[0];
            // Colour crops give three channels even when the caller asks for one. The tensor was
            // prepared with netChannels, so in that case the builder has to give it a new layout,
            // which the size check below confirms.
            const size_t channels = isColour ? 3 : size_t(netChannels);
            const qz::TensorSize want = format == 0 ? qz::TensorSize{2, channels, kH, kW}
                                                    : qz::TensorSize{2, kH, kW, channels};
            ASSERT_EQ(t.layout().size(), want) << name;
            ASSERT_EQ(t.layout().dataType(), type) << name;
            ASSERT_EQ(static_cast<int32_t>(t.layout().format()), format) << name;
            // Counts wrong elements per combination, so that a broken layout prints three failures
            // instead of one for each element.
            int wrong = 0;
            for (size_t n = 0; n < 2; ++n) {
              // Multiplying by Scalar::all(1) only turns the grey level into a cv::Scalar, so both
              // branches below have the same type. For colour crops this value is not used.
              const cv::Scalar pixel = crops[n].at<uint8_t>(0, 0) * cv::Scalar::all(1);
              const cv::Scalar value = isColour ? cv::mean(crops[n]) : pixel;
              for (size_t c = 0; c < channels; ++c) {
                // A grey level is expected in every network channel, a colour crop keeps its B, G,
                // R order, and only f32 tensors are scaled to 0..1. Grey 200 is thus 200 in a u8
                // tensor and 200 / 255 = 0.784 in an f32 one.
                const float expected = static_cast<float>(isColour ? value[c] : value[0]) /
                                       (type == T::kF32 ? 255.0f : 1.0f);
                for (size_t y = 0; y < size_t(kH); ++y)
                  for (size_t x = 0; x < size_t(kW); ++x)
                    if (std::fabs(elementAt(t, n, c, y, x) - expected) > 1e-6f && wrong++ < 3)
                      ADD_FAILURE() << name << ": (" << n << ", " << c << ", " << y << ", " << x
                                    << ") is " << elementAt(t, n, c, y, x) << ", not " << expected;
              }
            }
          }
        }
      }
    }
  }
}

TEST(ScaleAffineToInput, BringsNormalisedAffinesToPixels) {
  struct Row {
    const char* name;
    float source[6];
    int32_t width, height;
    float target[6];
  };
  // The expected values follow from mapping both images to -1..1. At 64 x 32 the first row becomes
  // 2a, 4b, 64(1 + t - a - b), so 0.5, 0.25, 0.5 gives 1, 1, 64 * 0.75 = 48. The second becomes c,
  // 2d, 32(1 + t - c - d), so 0.5, 1, -0.25 gives 0.5, 2, 32 * -0.75 = -24.
  const Row rows[] = {
      {"identity at 64 x 32", {1, 0, 0, 0, 1, 0}, 64, 32, {2, 0, 0, 0, 2, 0}},
      {"identity at 128 x 64", {1, 0, 0, 0, 1, 0}, 128, 64, {1, 0, 0, 0, 1, 0}},
      {"shift and shear", {0.5f, 0.25f, 0.5f, 0.5f, 1, -0.25f}, 64, 32, {1, 1, 48, 0.5f, 2, -24}},
  };
  for (const Row& row : rows) {
    // This header wraps the row's array without copying it, hence the const_cast; the matrix is
    // only read.
    const cv::Mat source(2, 3, CV_32F, const_cast<float*>(row.source));
    // No expected element is -7, so one that the function leaves unwritten fails the comparison.
    cv::Mat target(2, 3, CV_32F, cv::Scalar(-7));
    ASSERT_EQ(scaleAffineToInput(source, target, row.width, row.height), 0) << row.name;
    for (int i = 0; i < 6; ++i)
      EXPECT_FLOAT_EQ(target.at<float>(i / 3, i % 3), row.target[i])
          << row.name << " element " << i;
  }
}

// A refusal here is the return value 1, not an exception, and the target must keep its size and
// contents.
TEST(ScaleAffineToInput, OtherMatricesAreLeftAlone) {
  const cv::Mat good(2, 3, CV_32F, cv::Scalar(1));
  struct Row {
    const char* name;
    cv::Mat source;
    cv::Mat target;
  };
  const Row rows[] = {
      {"3 x 3 source", cv::Mat(3, 3, CV_32F, cv::Scalar(1)), cv::Mat(2, 3, CV_32F, cv::Scalar(9))},
      {"double source", cv::Mat(2, 3, CV_64F, cv::Scalar(1)), cv::Mat(2, 3, CV_32F, cv::Scalar(9))},
      {"empty target", good, cv::Mat()},
      {"2 x 2 target", good, cv::Mat(2, 2, CV_32F, cv::Scalar(9))},
      {"two-channel target", good, cv::Mat(2, 3, CV_32FC2, cv::Scalar(9, 9))},
  };
  for (const Row& row : rows) {
    // The clone is needed because copies of a cv::Mat share their pixels. With a plain copy, a
    // stray write would change row.target as well and the comparison below would still find them
    // equal.
    cv::Mat target = row.target.clone();
    EXPECT_EQ(scaleAffineToInput(row.source, target, 64, 32), 1) << row.name;
    EXPECT_EQ(cv::norm(target, row.target, cv::NORM_INF), 0.0) << row.name;
  }
}

// A 128 x 64 crop whose pixel (x, y) of channel c is (x + 2y + 50c) mod 251.
cv::Mat gradientCrop(int channels) {
  // The modulus keeps values within a byte: the largest sum is 127 + 126 + 100 = 353, stored as
  // 102. Neighbours differ by 1 along x, 2 along y and 50 between channels before wrapping, so
  // swapped axes or channels are noticed.
  cv::Mat crop(64, 128, CV_8UC(channels));
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x)
      for (int c = 0; c < channels; ++c)
        crop.ptr<uint8_t>(y)[x * channels + c] = static_cast<uint8_t>((x + 2 * y + 50 * c) % 251);
  return crop;
}

// Output pixel (x, y) takes the 128 x 64 image at A'(x, y); integer positions only, 0 outside.
TEST(WarpedInputTensor, OutputPixelsTakeTheSourceAtTheScaledAffine) {
  struct Row {
    const char* name;
    float affine[6];
    int a00, a01, a02, a10, a11, a12;  // A' at 64 x 32, integers for exact bilinear samples
  };
  // The integers come from the same scaling as in the ScaleAffineToInput test: a shift of 0.5 adds
  // 0.5 * 64 = 32 source pixels. Mirroring gives 128 - 2x, so column 0 reads x = 128, just outside
  // the image, and is expected to be 0.
  const Row rows[] = {
      {"identity: (2x, 2y)", {1, 0, 0, 0, 1, 0}, 2, 0, 0, 0, 2, 0},
      {"shifted right by half the width", {1, 0, 0.5f, 0, 1, 0}, 2, 0, 32, 0, 2, 0},
      {"half scale centred", {0.5f, 0, 0, 0, 0.5f, 0}, 1, 0, 32, 0, 1, 16},
      {"mirrored", {-1, 0, 0, 0, 1, 0}, -2, 0, 128, 0, 2, 0},
  };
  for (const int channels : {1, 3}) {
    const bool colour = channels == 3;
    const cv::Mat crop = gradientCrop(channels);
    for (const int32_t format : {0, 1}) {
      for (const Row& row : rows) {
        const std::string name = std::string(row.name) + (colour ? " colour" : " grey") +
                                 " format " + std::to_string(format);
        // The network takes three channels even for the grey crop, so the grey pass also checks
        // that its single channel is repeated.
        std::vector<qz::Tensor> inputs = preparedInput(1, 3, format, T::kU8, 64, 32);
        const std::vector<float> affine(row.affine, row.affine + 6);
        ASSERT_EQ(buildWarpedInputTensor({crop}, 3, affine, inputs, format, 64, 32, colour), 0)
            << name;
        int wrong = 0;
        for (int y = 0; y < 32; ++y) {
          for (int x = 0; x < 64; ++x) {
            const int sx = row.a00 * x + row.a01 * y + row.a02;
            const int sy = row.a10 * x + row.a11 * y + row.a12;
            // In the shifted row, output column 47 reads source column 126, while column 48 reads
            // 128 and must be 0. The border is therefore black, not a repeat of the edge pixel.
            const bool inside = sx >= 0 && sx < 128 && sy >= 0 && sy < 64;
            for (int c = 0; c < 3; ++c) {
              const int source = colour ? c : 0;
              const float expected =
                  inside ? static_cast<float>(crop.ptr<uint8_t>(sy)[sx * channels + source]) : 0;
              const float got = elementAt(inputs[0], 0, c, y, x);
              // Exact comparison is possible because the crop already measures 128 x 64 and every
              // sample falls on a whole pixel, so nothing is interpolated.
              if (got != expected && wrong++ < 3)
                ADD_FAILURE() << name << ": (" << x << ", " << y << ") channel " << c << " is "
                              << got << ", not " << expected;
            }
          }
        }
      }
    }
  }
}

// An unusable affine is not a refusal: the call still returns 0, and only the slice of that crop
// is zeroed, so the rest of the batch stays usable.
TEST(WarpedInputTensor, NonFiniteAffineLeavesItsSliceZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Row {
    const char* name;
    float second[6];  // the affine of the second of three crops
  };
  // The last row is finite as given, but at width 16 the scale is multiplied by 128 / 16 = 8, and
  // 2.4e39 exceeds the float range. Testing only the incoming values would miss it.
  const Row rows[] = {
      {"NaN translation", {1, 0, nan, 0, 1, 0}},
      {"infinite scale", {inf, 0, 0, 0, 1, 0}},
      {"negative infinity", {1, 0, 0, 0, 1, -inf}},
      {"overflows once in pixels", {3e38f, 0, 0, 0, 1, 0}},
  };
  const std::vector<cv::Mat> crops(3, cv::Mat(20, 60, CV_8UC1, cv::Scalar(90)));
  for (const Row& row : rows) {
    for (const T type : {T::kU8, T::kF32}) {
      // The bad affine sits between two identities, which shows that neither the slice before it
      // nor the one after it is disturbed.
      std::vector<float> affines = {1, 0, 0, 0, 1, 0};
      affines.insert(affines.end(), row.second, row.second + 6);
      affines.insert(affines.end(), {1, 0, 0, 0, 1, 0});
      std::vector<qz::Tensor> inputs = preparedInput(3, 1, 0, type, 16, 8);
      ASSERT_EQ(buildWarpedInputTensor(crops, 1, affines, inputs, 0, 16, 8, false), 0) << row.name;
      const float level = type == T::kF32 ? 90.0f / 255.0f : 90.0f;
      for (size_t n = 0; n < 3; ++n) {
        for (size_t y = 0; y < 8; ++y) {
          for (size_t x = 0; x < 16; ++x) {
            ASSERT_FLOAT_EQ(elementAt(inputs[0], n, 0, y, x), n == 1 ? 0.0f : level)
                << row.name << " crop " << n << " (" << x << ", " << y << ")";
          }
        }
      }
    }
  }
}

// Both builders must check all their arguments before touching the tensor. Each row is run through
// the warped builder, and through the plain one where it applies.
TEST(InputTensor, RefusalsWriteNothing) {
  const cv::Mat grey(16, 40, CV_8UC1, cv::Scalar(5));
  const cv::Mat colour(16, 40, CV_8UC3, cv::Scalar(5, 6, 7));
  const cv::Mat fourChannels(16, 40, CV_8UC4, cv::Scalar::all(5));
  const cv::Mat wide(16, 40, CV_16UC1, cv::Scalar(5));
  // Affines for one and for two crops. Rows about crops or format, apart from the one without
  // crops, pass a matching count, so the affine count cannot be what causes their refusal.
  const std::vector<float> six = {1, 0, 0, 0, 1, 0};
  const std::vector<float> twelve = {1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0};
  struct Row {
    const char* name;
    std::vector<cv::Mat> crops;
    int32_t format;
    bool colour;
    std::vector<float> affines;
    bool plainToo;  // the plain builder refuses the row as well
    bool noInputTensor;
  };
  const Row rows[] = {
      {"no crop", {}, 0, false, twelve, true, false},
      {"format 2", {grey, grey}, 2, false, twelve, true, false},
      {"format -1", {grey, grey}, -1, false, twelve, true, false},
      {"first crop with 4 channels", {fourChannels, fourChannels}, 0, false, twelve, true, false},
      {"4 channels with the colour flag", {fourChannels}, 1, true, six, true, false},
      {"colour flag over grey crops", {grey, grey}, 0, true, twelve, true, false},
      {"colour crops without the flag", {colour, colour}, 1, false, twelve, true, false},
      {"second crop of another channel count", {grey, colour}, 0, false, twelve, true, false},
      {"empty second crop", {grey, cv::Mat()}, 0, false, twelve, true, false},
      {"16-bit second crop", {grey, wide}, 1, false, twelve, true, false},
      {"no input tensor", {grey}, 0, false, six, true, true},
      {"11 affine values for 2 crops",
       {grey, grey},
       0,
       false,
       std::vector<float>(twelve.begin(), twelve.end() - 1),
       false,
       false},
      {"no affine values", {grey}, 0, false, {}, false, false},
  };
  for (const Row& row : rows) {
    for (const bool warped : {false, true}) {
      if (!warped && !row.plainToo) continue;
      const std::string name = std::string(row.name) + (warped ? " (warped)" : " (plain)");
      std::vector<qz::Tensor> inputs;
      if (!row.noInputTensor) {
        // The tensor is prepared in format 0 whatever the row says; the row's format goes only to
        // the builder. The 0xAB fill makes any later write visible.
        inputs = preparedInput(2, 1, 0, T::kU8, 8, 4);
        std::fill_n(inputs[0].data(), inputs[0].layout().byteSpan(), uint8_t{0xAB});
      }
      // The layout is compared too, since a builder that reshaped the tensor before refusing could
      // leave the bytes intact.
      const qz::TensorLayout before = inputs.empty() ? qz::TensorLayout() : inputs[0].layout();
      try {
        if (warped)
          buildWarpedInputTensor(row.crops, 1, row.affines, inputs, row.format, 8, 4, row.colour);
        else
          buildInputTensor(row.crops, 1, inputs, row.format, 8, 4, row.colour);
        ADD_FAILURE() << name << ": no exception";
      } catch (const std::runtime_error& e) {
        // Every refusal carries the same message, so the row name is what tells the cases apart.
        EXPECT_STREQ(e.what(), "Incorrect input image.") << name;
      }
      if (row.noInputTensor) {
        EXPECT_TRUE(inputs.empty()) << name;
        continue;
      }
      // This must be fatal, because the lines below index inputs[0].
      ASSERT_EQ(inputs.size(), 1u) << name;
      EXPECT_EQ(inputs[0].layout(), before) << name;
      const uint8_t* data = inputs[0].data();
      for (size_t i = 0; i < before.byteSpan(); ++i)
        ASSERT_EQ(data[i], 0xAB) << name << " byte " << i;
    }
  }
}

}  // namespace
