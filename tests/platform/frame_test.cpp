// Frames, resizing and colour conversion.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "platform/qzCv.h"
#include "platform/qzException.h"
#include "platform/qzFrame.h"

namespace {

using qz::Frame;
using qz::FrameFormat;
using qz::FramePlane;
using qz::Size;

// Compares resizeFrame byte for byte with cv::resize for each method, so a change in rounding or
// in the choice of interpolation fails here.
TEST(Frame, ResizeReadsAStridedRegionAndWritesIntoTheTarget) {
  // A 20 × 16 image; the region is its bottom-right 8 × 6 corner, so that the
  // region's last byte is the buffer's last byte and any read past it is
  // outside the allocation.
  const int W = 20, H = 16, rx = 12, ry = 10, rw = 8, rh = 6;
  std::vector<uint8_t> image(static_cast<size_t>(W) * H);
  // 37 and 251 share no factor, so the pattern repeats only after 251 pixels, and a wrong stride
  // or offset meets different values.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>((i * 37) % 251);
  uint8_t* origin = image.data() + ry * W + rx;
  // The last row counts only its 8 pixels, not a full stride: 5 * 20 + 8 = 108 bytes. The region
  // starts at 10 * 20 + 12 = 212, and 212 + 108 = 320 is exactly the size of the image.
  const size_t regionBytes = static_cast<size_t>(rh - 1) * W + rw;
  const Frame region(FrameFormat::kGray8, {rw, rh},
                     {FramePlane{origin, static_cast<size_t>(W), regionBytes}});
  // The clone packs the region into memory of its own, so the reference result cannot depend on
  // the surrounding pixels or on the stride.
  const cv::Mat reference = cv::Mat(H, W, CV_8UC1, image.data())(cv::Rect(rx, ry, rw, rh)).clone();

  struct Row {
    qz::ResizeMethod method;
    int interpolation;
    Size size;
  };
  // From 8 x 6 the sizes cover exact halving, doubling, an uneven enlargement with the area method
  // (13 x 7), and an unchanged size.
  const Row rows[] = {
      {qz::ResizeMethod::kNearest, cv::INTER_NEAREST, {4, 3}},
      {qz::ResizeMethod::kLinear, cv::INTER_LINEAR, {4, 3}},
      {qz::ResizeMethod::kLinear, cv::INTER_LINEAR, {16, 12}},
      {qz::ResizeMethod::kArea, cv::INTER_AREA, {4, 3}},
      {qz::ResizeMethod::kArea, cv::INTER_AREA, {13, 7}},
      {qz::ResizeMethod::kArea, cv::INTER_AREA, {8, 6}},
  };
  for (const Row& r : rows) {
    const std::string name = "method " + std::to_string(static_cast<int>(r.method)) + " to " +
                             std::to_string(r.size.width) + "x" + std::to_string(r.size.height);
    // The target has a padded stride; the padding must stay untouched.
    const size_t stride = static_cast<size_t>(r.size.width) + 3;
    std::vector<uint8_t> target(stride * r.size.height, 0xEE);
    Frame dst(FrameFormat::kGray8, r.size, {FramePlane{target.data(), stride, target.size()}});
    // The target already has the requested size and format, so the pixels must land in its memory.
    // The checks read the vector directly; had the frame been given a new buffer, they would still
    // find 0xEE.
    qz::resizeFrame(region, r.size, dst, r.method);
    cv::Mat want;
    cv::resize(reference, want, cv::Size(r.size.width, r.size.height), 0, 0, r.interpolation);
    for (int y = 0; y < r.size.height; ++y) {
      for (int x = 0; x < r.size.width; ++x)
        ASSERT_EQ(target[y * stride + x], want.at<uint8_t>(y, x))
            << name << " at " << x << "," << y;
      for (size_t x = r.size.width; x < stride; ++x)
        ASSERT_EQ(target[y * stride + x], 0xEE) << name << " padding of row " << y;
    }
  }
}

// Refusals are exceptions, and they must come from resizeFrame itself: the frames are built before
// EXPECT_THROW, so the Frame constructor has to accept them, including the zero-sized one.
TEST(Frame, ResizeRefusesWhatItCannotDo) {
  std::vector<uint8_t> pixels(64, 1);
  const Frame src(FrameFormat::kGray8, {8, 8}, {FramePlane{pixels.data(), 8, 64}});
  std::vector<uint8_t> out(16);
  struct Row {
    const char* what;
    Frame src;
    Size size;
    Frame dst;
  };
  // The 2 x 8 target holds 16 bytes, as many as the requested 4 x 4, so comparing byte counts
  // would not be enough; the dimensions themselves must match.
  Row rows[] = {
      {"empty source", Frame(), {4, 4}, Frame()},
      {"zero-sized source",
       Frame(FrameFormat::kGray8, {0, 8}, {FramePlane{pixels.data(), 8, 64}}),
       {4, 4},
       Frame()},
      {"empty target size", src, {0, 4}, Frame()},
      {"target of another size",
       src,
       {4, 4},
       Frame(FrameFormat::kGray8, {2, 8}, {FramePlane{out.data(), 2, 16}})},
      {"target of another format",
       src,
       {4, 4},
       Frame(FrameFormat::kBGR8, {1, 4}, {FramePlane{out.data(), 3, 12}})},
  };
  // The rows are not const because resizeFrame takes its target by a reference it may write
  // through.
  for (Row& r : rows)
    EXPECT_THROW(qz::resizeFrame(r.src, r.size, r.dst, qz::ResizeMethod::kArea), qz::Exception)
        << r.what;

  // An empty target receives memory of its own.
  Frame own;
  qz::resizeFrame(src, {3, 2}, own, qz::ResizeMethod::kLinear);
  // The parentheses around Size are required: the macro would otherwise split its argument at the
  // comma inside the braces.
  EXPECT_EQ(own.size(), (Size{3, 2}));
  // The source is filled with ones, so any correct interpolation gives 1 as well.
  EXPECT_EQ(own.data()[0], 1);
}

TEST(Frame, OpenCvMatricesAsFrames) {
  // A region of a colour matrix (rows not continuous) viewed as a frame, and
  // a frame of its own with aligned rows viewed as matrices.
  cv::Mat image(10, 12, CV_8UC3);
  cv::randu(image, 0, 255);
  const cv::Mat region = image(cv::Rect(3, 2, 6, 5));
  const Frame view = qz::frameFromMat(region);
  EXPECT_EQ(view.format(), FrameFormat::kBGR8);
  // The view keeps the step of the whole image, 12 * 3 = 36 bytes, although a row of the region
  // has only 18; a packed stride would read the wrong pixels from the second row on.
  EXPECT_EQ(view.stride(), image.step[0]);
  Frame own;
  // The last argument aligns the rows: 18 bytes of pixels are padded until the stride is a
  // multiple of 64.
  own.reshape(FrameFormat::kBGR8, {6, 5}, qz::DeviceContext{}, 64);
  EXPECT_EQ(own.stride() % 64, 0u);
  // With equal formats the conversion is a plain copy, but it must go row by row because the two
  // strides differ.
  qz::colorConvert(view, FrameFormat::kBGR8, own);
  // The infinity norm is the largest single difference, so zero means that all channels of all
  // pixels agree.
  EXPECT_EQ(cv::norm(qz::planeAsMat(own), region, cv::NORM_INF), 0.0);
  EXPECT_THROW(qz::frameFromMat(cv::Mat(2, 2, CV_16UC1)), qz::Exception);
}

TEST(Frame, ResizePlanarFramePlaneByPlane) {
  Frame src;
  src.reshape(FrameFormat::kPlanarBGR8, {4, 4});
  // The planes get 10, 20 and 30, so a plane that is skipped, repeated or swapped shows up in the
  // result.
  for (int p = 0; p < 3; ++p) std::fill_n(src.data(p), 16, static_cast<uint8_t>(10 * (p + 1)));
  Frame dst;
  qz::resizeFrame(src, {2, 2}, dst, qz::ResizeMethod::kArea);
  ASSERT_EQ(dst.planeCount(), 3);
  // Index 3 is the bottom-right pixel of a 2 x 2 plane whose rows are packed.
  for (int p = 0; p < 3; ++p) EXPECT_EQ(dst.data(p)[3], 10 * (p + 1)) << "plane " << p;
}

// One luma value per pixel and one (U, V) pair per chroma cell.
struct YuvCase {
  int y, u, v;
  int b, g, r;
};
// The expected colours follow full-range BT.601 with 128 as neutral chroma, rounded and clamped to
// 0..255. In the second case blue is 100 + 1.772 * 100 = 277, clamped to 255, and green is 100 -
// 0.344 * 100 = 65.6, rounded to 66. The third case clamps red at the lower end.
const YuvCase kYuv[] = {
    {100, 128, 128, 100, 100, 100},
    {100, 228, 128, 255, 66, 100},
    {50, 128, 28, 50, 121, 0},
    {200, 64, 192, 87, 176, 255},
};

TEST(Frame, TwoPlaneFormatsConvertWithTheDocumentedChromaLayout) {
  const int W = 8, H = 4;
  struct Row {
    FrameFormat format;
    int chromaRows;  // rows of the second plane
    int rowDivisor;  // luma rows per chroma row
  };
  // Both formats have the same chroma width; they differ in whether a chroma row serves two luma
  // rows or one.
  for (const Row& r :
       {Row{FrameFormat::kYUV2Plane8, H / 2, 2}, Row{FrameFormat::kYUV2Plane13, H, 1}}) {
    const std::string name = "format " + std::to_string(static_cast<int>(r.format));
    // Chroma rows of W/2 bytes: two pairs each, cycling through the cases.
    std::vector<uint8_t> chroma(static_cast<size_t>(W / 2) * r.chromaRows);
    for (int cr = 0; cr < r.chromaRows; ++cr)
      for (int pair = 0; pair < 2; ++pair) {
        // Numbers the pairs row by row: row 1, pair 1 takes case 3, and with four chroma rows the
        // cases start again at row 2.
        const YuvCase& c = kYuv[(cr * 2 + pair) % 4];
        chroma[cr * (W / 2) + 2 * pair] = static_cast<uint8_t>(c.u);
        chroma[cr * (W / 2) + 2 * pair + 1] = static_cast<uint8_t>(c.v);
      }
    std::vector<uint8_t> luma(W * H);
    // Luma must come from the same case as the chroma that covers it. A pair spans four pixels
    // across, hence x / 4. With two luma rows per chroma row, pixel (5, 3) takes case (3 / 2) * 2
    // + 5 / 4 = 3. The check of the colours below uses the same formula.
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        luma[y * W + x] = static_cast<uint8_t>(kYuv[((y / r.rowDivisor) * 2 + x / 4) % 4].y);
    const Frame src(
        r.format, {W, H},
        {FramePlane{luma.data(), W, luma.size()}, FramePlane{chroma.data(), W / 2, chroma.size()}});
    Frame bgr;
    qz::colorConvert(src, FrameFormat::kBGR8, bgr);
    ASSERT_EQ(bgr.format(), FrameFormat::kBGR8);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const YuvCase& c = kYuv[((y / r.rowDivisor) * 2 + x / 4) % 4];
        // Goes through the stride because the frame allocated its own rows and may have padded
        // them.
        const uint8_t* px = bgr.data() + y * bgr.stride() + 3 * x;
        ASSERT_EQ(px[0], c.b) << name << " blue at " << x << "," << y;
        ASSERT_EQ(px[1], c.g) << name << " green at " << x << "," << y;
        ASSERT_EQ(px[2], c.r) << name << " red at " << x << "," << y;
      }
    Frame grey;
    qz::colorConvert(src, FrameFormat::kGray8, grey);
    // Grey is the luma plane unchanged, with no detour through BGR. The flat index relies on a
    // grey stride of W.
    for (int i = 0; i < W * H; ++i) ASSERT_EQ(grey.data()[i], luma[i]) << name << " luma " << i;
  }
}

TEST(Frame, ShortChromaPlaneIsNeverReadPast) {
  // A second plane of one row and one pair where two rows of two pairs are
  // nominal: every pixel uses that pair. The vector is exactly that long.
  const int W = 8, H = 4;
  std::vector<uint8_t> luma(W * H, 100);
  std::vector<uint8_t> chroma = {228, 128};
  const Frame src(
      FrameFormat::kYUV2Plane8, {W, H},
      {FramePlane{luma.data(), W, luma.size()}, FramePlane{chroma.data(), 2, chroma.size()}});
  Frame bgr;
  qz::colorConvert(src, FrameFormat::kBGR8, bgr);
  // Blue reaches 255 only through U = 228; neutral chroma would leave it at 100, so a pixel that
  // missed the pair is noticed.
  for (int i = 0; i < W * H; ++i) ASSERT_EQ(bgr.data()[3 * i], 255) << i;

  std::vector<uint8_t> one = {1};
  // None of these planes can supply even one two-byte pair. The frame is built outside
  // EXPECT_THROW, so the constructor must let them pass and colorConvert must refuse them.
  for (const FramePlane& bad :
       {FramePlane{one.data(), 4, 1}, FramePlane{one.data(), 0, 1}, FramePlane{one.data(), 1, 1}}) {
    const Frame f(FrameFormat::kYUV2Plane8, {W, H}, {FramePlane{luma.data(), W, luma.size()}, bad});
    EXPECT_THROW(qz::colorConvert(f, FrameFormat::kBGR8, bgr), qz::Exception)
        << "stride " << bad.stride;
  }
}

TEST(Frame, ThreeChannelTargets) {
  // One pixel B=10, G=20, R=30 through every three-channel target.
  std::vector<uint8_t> px = {10, 20, 30};
  const Frame src(FrameFormat::kBGR8, {1, 1}, {FramePlane{px.data(), 3, 3}});
  struct Row {
    FrameFormat format;
    std::vector<float> channels;  // values in plane / memory order
  };
  // The RGB rows swap the first and third value. Float targets keep the 0..255 scale; nothing is
  // divided by 255.
  const Row rows[] = {
      {FrameFormat::kBGR8, {10, 20, 30}},         {FrameFormat::kRGB8, {30, 20, 10}},
      {FrameFormat::kPlanarBGR8, {10, 20, 30}},   {FrameFormat::kPlanarRGB8, {30, 20, 10}},
      {FrameFormat::kBGRF32, {10, 20, 30}},       {FrameFormat::kRGBF32, {30, 20, 10}},
      {FrameFormat::kPlanarBGRF32, {10, 20, 30}}, {FrameFormat::kPlanarRGBF32, {30, 20, 10}},
  };
  for (const Row& r : rows) {
    Frame dst;
    qz::colorConvert(src, r.format, dst);
    const bool isF32 = r.format == FrameFormat::kBGRF32 || r.format == FrameFormat::kRGBF32 ||
                       r.format == FrameFormat::kPlanarBGRF32 ||
                       r.format == FrameFormat::kPlanarRGBF32;
    for (int c = 0; c < 3; ++c) {
      // A planar frame has one plane per channel. In an interleaved one the channels lie next to
      // each other, 4 bytes apart for floats and 1 byte apart otherwise.
      const uint8_t* base = dst.planeCount() == 3 ? dst.data(c) : dst.data(0) + (isF32 ? 4 : 1) * c;
      const float got = isF32 ? *reinterpret_cast<const float*>(base) : *base;
      EXPECT_EQ(got, r.channels[c]) << "format " << static_cast<int>(r.format) << " channel " << c;
    }
  }
  // Grey spreads into all channels; the source of an RGB conversion is not touched.
  std::vector<uint8_t> grey = {77};
  Frame planar;
  qz::colorConvert(Frame(FrameFormat::kGray8, {1, 1}, {FramePlane{grey.data(), 1, 1}}),
                   FrameFormat::kPlanarRGB8, planar);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(planar.data(p)[0], 77) << p;
  EXPECT_EQ(px, (std::vector<uint8_t>{10, 20, 30}));

  Frame dst;
  std::vector<uint8_t> two(64, 0);
  // This frame can be built, yet it has no conversion to BGR. Its planes may share one buffer
  // because the pixel values do not matter here.
  const Frame fourteen(FrameFormat::kYUV2Plane14, {2, 2},
                       {FramePlane{two.data(), 2, 4}, FramePlane{two.data(), 2, 2}});
  EXPECT_THROW(qz::colorConvert(fourteen, FrameFormat::kBGR8, dst), qz::Exception);
  // Two-plane formats are accepted as a source but not as a target.
  EXPECT_THROW(qz::colorConvert(src, FrameFormat::kYUV2Plane8, dst), qz::Exception);
  EXPECT_THROW(qz::colorConvert(Frame(), FrameFormat::kBGR8, dst), qz::Exception);
}

TEST(Frame, TensorFormatsMapToFrameFormats) {
  struct Row {
    qz::TensorFormat format;
    qz::TensorDataType type;
    int order;
    FrameFormat want;
  };
  using F = qz::TensorFormat;
  using T = qz::TensorDataType;
  // Order 0 means BGR and 1 means RGB; NHWC gives interleaved frames and NCHW planar ones. A type
  // without a matching frame format yields kUnknown instead of an exception.
  const Row rows[] = {
      {F::kNHWC, T::kU8, 0, FrameFormat::kBGR8},
      {F::kNHWC, T::kU8, 1, FrameFormat::kRGB8},
      {F::kNCHW, T::kU8, 0, FrameFormat::kPlanarBGR8},
      {F::kNCHW, T::kU8, 1, FrameFormat::kPlanarRGB8},
      {F::kNHWC, T::kF32, 1, FrameFormat::kRGBF32},
      {F::kNCHW, T::kF32, 1, FrameFormat::kPlanarRGBF32},
      {F::kNCHW, T::kF16, 1, FrameFormat::kUnknown},
  };
  for (const Row& r : rows)
    EXPECT_EQ(qz::formatTensorToFrame(r.format, r.type, r.order), r.want)
        << static_cast<int>(r.format) << "/" << static_cast<int>(r.type) << "/" << r.order;
}

TEST(Frame, PlanesMustHoldTheirRows) {
  std::vector<uint8_t> m(100);
  struct Row {
    const char* what;
    FrameFormat format;
    std::vector<FramePlane> planes;
  };
  // A 10 x 10 grey plane needs a stride of at least 10 and 9 strides plus 10 bytes. Where size_t
  // has 64 bits, 9 times the huge stride is 2^64 + 2, which wraps to 2; the need would then look
  // like 12 bytes and fit into 100, so the multiplication itself must be checked.
  const Row rows[] = {
      {"stride below the row", FrameFormat::kGray8, {FramePlane{m.data(), 9, 100}}},
      {"bytes below the rows", FrameFormat::kGray8, {FramePlane{m.data(), 10, 99}}},
      {"null plane", FrameFormat::kGray8, {FramePlane{nullptr, 10, 100}}},
      {"stride so large the rows overflow",
       FrameFormat::kGray8,
       {FramePlane{m.data(), 2049638230412172402u, 100}}},  // 9 strides wrap to 2
      {"missing plane", FrameFormat::kYUV2Plane8, {FramePlane{m.data(), 10, 100}}},
      {"unknown format", FrameFormat::kUnknown, {FramePlane{m.data(), 10, 100}}},
  };
  for (const Row& r : rows)
    EXPECT_THROW(Frame(r.format, {10, 10}, r.planes), qz::Exception) << r.what;
  // Exactly 9 * 10 + 10 = 100 bytes are enough, which fixes the limit from the accepting side.
  EXPECT_NO_THROW(Frame(FrameFormat::kGray8, {10, 10}, {FramePlane{m.data(), 10, 100}}));
  // Memory of its own: a size whose bytes do not fit is refused, not wrapped.
  Frame own;
  // A row has 4 * (2^31 - 1) bytes, which the alignment rounds up to 2^33. One plane then takes
  // 2^64 - 2^33 bytes and still fits into 64 bits, but three do not, so the sum over the planes
  // needs a check as well as each product.
  EXPECT_THROW(
      own.reshape(FrameFormat::kPlanarBGRF32, {INT32_MAX, INT32_MAX}, qz::DeviceContext{}, 1 << 30),
      qz::Exception);
}

TEST(Rect, CropKeepsThePartInside) {
  struct Row {
    qz::Rect r, bounds, want;
  };
  // Cutting at the left or top also shrinks the size: x = -2 with width 4 ends at 2, leaving 0..2.
  // With no overlap the result is all zeros, not an empty rectangle at the old position. In the
  // last row x + width exceeds the int range, so the edge must be computed in a wider type or by
  // subtraction: 2147483647 - 2147483600 = 47.
  const Row rows[] = {
      {{2, 3, 4, 5}, {0, 0, 10, 10}, {2, 3, 4, 5}},
      {{-2, -3, 4, 5}, {0, 0, 10, 10}, {0, 0, 2, 2}},
      {{8, 8, 4, 4}, {0, 0, 10, 10}, {8, 8, 2, 2}},
      {{12, 0, 4, 4}, {0, 0, 10, 10}, {0, 0, 0, 0}},
      {{0, 0, 0, 4}, {0, 0, 10, 10}, {0, 0, 0, 0}},
      {{2147483600, 0, 100, 4}, {0, 0, 2147483647, 10}, {2147483600, 0, 47, 4}},
  };
  for (const Row& r : rows) {
    const qz::Rect got = r.r.crop(r.bounds);
    EXPECT_TRUE(got == r.want) << r.r.x << "," << r.r.y << " " << r.r.width << "x" << r.r.height
                               << " gave " << got.x << "," << got.y << " " << got.width << "x"
                               << got.height;
  }
}

}  // namespace
