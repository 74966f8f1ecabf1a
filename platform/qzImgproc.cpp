// Resizing and colour conversion of frames.
#include <algorithm>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/qzCv.h"
#include "platform/qzAreaReduce.h"
#include "platform/qzException.h"
#include "platform/qzFrame.h"

namespace qz {
namespace {

// Turns one frame into another through OpenCV, either at a new size or in a new pixel format. Both
// public entry points validate their arguments first and only then call prepareTarget, so a
// refused call does not give an empty target memory. A resize works plane by plane. A conversion
// brings the source region to interleaved 8-bit B, G, R, then swaps the channel order, splits
// planes and widens to float as the target needs; gray targets leave this path early. Results must
// land in the target's existing memory, so matrix headers have to match it exactly.
int interpolation(ResizeMethod method) {
  switch (method) {
    case ResizeMethod::kNearest:
      return cv::INTER_NEAREST;
    case ResizeMethod::kLinear:
      return cv::INTER_LINEAR;
    case ResizeMethod::kArea:
      return cv::INTER_AREA;
  }
  throw Exception(kStatusBadArgument, "Unknown resize method.");
}

// Includes kYUV2Plane14, which has no conversion, so that resizing and the target format check
// refuse all three formats alike.
bool isTwoPlane(FrameFormat f) {
  return f == FrameFormat::kYUV2Plane8 || f == FrameFormat::kYUV2Plane13 ||
         f == FrameFormat::kYUV2Plane14;
}

bool isRgbOrder(FrameFormat f) {
  return f == FrameFormat::kRGB8 || f == FrameFormat::kPlanarRGB8 || f == FrameFormat::kRGBF32 ||
         f == FrameFormat::kPlanarRGBF32;
}

bool isFloat(FrameFormat f) {
  return f == FrameFormat::kBGRF32 || f == FrameFormat::kRGBF32 ||
         f == FrameFormat::kPlanarBGRF32 || f == FrameFormat::kPlanarRGBF32;
}

bool isPlanar(FrameFormat f) {
  return f == FrameFormat::kPlanarBGR8 || f == FrameFormat::kPlanarRGB8 ||
         f == FrameFormat::kPlanarBGRF32 || f == FrameFormat::kPlanarRGBF32;
}

// Gives an empty target memory of its own, or checks that it fits.
void prepareTarget(Frame& dst, FrameFormat format, Size size, const char* what) {
  // Only a target without planes is allocated. One that has planes may wrap caller memory, so a
  // mismatch throws instead of replacing that memory.
  if (dst.planeCount() == 0) {
    dst.reshape(format, size);
    return;
  }
  if (dst.format() != format || dst.size() != size)
    throw Exception(kStatusBadArgument,
                    std::string(what) + ": the target frame's format or size does not match.");
}

inline uint8_t clamp8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// How many chroma pairs per row and rows the chroma plane of a two-plane frame holds, as its
// conversion reads them; throws when there is not one whole pair.
struct ChromaExtent {
  size_t pairs;
  size_t rows;
};

ChromaExtent chromaExtent(const Frame& src) {
  const FramePlane& c = src.plane(1);
  if (c.data == nullptr || c.stride == 0)
    throw Exception(kStatusBadArgument, "colorConvert: the chroma plane is missing.");
  // Rounded down to whole pairs: a width of 10 gives 5 bytes, hence 4 bytes and 2 pairs. Pixels 8
  // and 9 would want pair 2 and are later clamped to pair 1.
  const size_t rowBytes = std::min(c.stride, static_cast<size_t>(src.size().width / 2)) / 2 * 2;
  const size_t pairs = rowBytes / 2;
  // The last row needs only its used bytes, not a full stride: with 42 bytes, a stride of 16 and
  // 10 used bytes, (42 - 10) / 16 + 1 gives 3 rows. Testing bytes >= rowBytes first keeps the
  // unsigned subtraction from wrapping.
  const size_t rows = c.bytes >= rowBytes && rowBytes > 0 ? (c.bytes - rowBytes) / c.stride + 1 : 0;
  if (pairs == 0 || rows == 0)
    throw Exception(kStatusBadArgument, "colorConvert: the chroma plane holds no chroma pair.");
  return {pairs, rows};
}

// The part `roi` of a two-plane luma + interleaved chroma frame to B, G, R (layout in
// qzFrame.h). Each pixel depends only on its own luma and chroma pair, so a region gives the same
// pixels as the whole frame.
void yuvToBgr(const Frame& src, const Rect& roi, cv::Mat& bgr) {
  const cv::Mat luma = planeAsMat(src, 0);
  const FramePlane& c = src.plane(1);
  const ChromaExtent extent = chromaExtent(src);
  // Format 8 shares a chroma row between two luma rows (rows 6 and 7 both use row 3); format 13
  // has one for each luma row.
  const int rowShift = src.format() == FrameFormat::kYUV2Plane8 ? 1 : 0;
  const int right = roi.x + roi.width;
  bgr.create(roi.height, roi.width, CV_8UC3);
  for (int y = roi.y; y < roi.y + roi.height; ++y) {
    // chromaExtent guarantees at least one row and one pair, so subtracting 1 here and for the
    // pair below cannot wrap.
    const size_t cr = std::min(static_cast<size_t>(y >> rowShift), extent.rows - 1);
    const uint8_t* chroma = c.data + cr * c.stride;
    const uint8_t* l = luma.ptr<uint8_t>(y);
    uint8_t* out = bgr.ptr<uint8_t>(y - roi.y);
    // Starts at the four-pixel block that holds roi.x, not at roi.x itself, so that pairs stay
    // aligned with the whole frame. For roi.x = 6 the first block starts at 4, uses pair 1 and
    // writes only pixels 6 and 7.
    for (int x0 = roi.x / 4 * 4; x0 < right; x0 += 4) {
      const size_t pair = std::min(static_cast<size_t>(x0 / 4), extent.pairs - 1);
      // A chroma byte of 128 means no colour. A V byte of 255 gives v = 127 and a red offset of
      // 178, so luma 200 reaches 378 and clamp8 stores 255.
      const float u = static_cast<float>(chroma[2 * pair]) - 128.f;
      const float v = static_cast<float>(chroma[2 * pair + 1]) - 128.f;
      // Full-range BT.601: R = Y + 1.402 V, G = Y - 0.344136 U - 0.714136 V, B = Y + 1.772 U.
      const int dr = static_cast<int>(std::lround(1.402f * v));
      const int dg = static_cast<int>(std::lround(-0.344136f * u - 0.714136f * v));
      const int db = static_cast<int>(std::lround(1.772f * u));
      const int x1 = std::min(x0 + 4, right);
      for (int x = std::max(x0, roi.x); x < x1; ++x) {
        const int yy = l[x];
        // Luma is indexed by frame coordinates, the output by region coordinates.
        uint8_t* px = out + 3 * (x - roi.x);
        px[0] = clamp8(yy + db);
        px[1] = clamp8(yy + dg);
        px[2] = clamp8(yy + dr);
      }
    }
  }
}

// The part `roi` of any 8-bit source as interleaved B, G, R (a view when it already is).
cv::Mat toBgr(const Frame& src, const Rect& roi) {
  const cv::Rect r(roi.x, roi.y, roi.width, roi.height);
  cv::Mat bgr;
  switch (src.format()) {
    case FrameFormat::kGray8:
      cv::cvtColor(planeAsMat(src, 0)(r), bgr, cv::COLOR_GRAY2BGR);
      break;
    case FrameFormat::kBGR8:
      bgr = planeAsMat(src, 0)(r);
      break;
    case FrameFormat::kRGB8:
      cv::cvtColor(planeAsMat(src, 0)(r), bgr, cv::COLOR_RGB2BGR);
      break;
    case FrameFormat::kPlanarBGR8:
    case FrameFormat::kPlanarRGB8: {
      std::vector<cv::Mat> planes = {planeAsMat(src, 0)(r), planeAsMat(src, 1)(r),
                                     planeAsMat(src, 2)(r)};
      // Exchanges only the matrix headers, so the merge sees B, G, R without moving source pixels.
      if (src.format() == FrameFormat::kPlanarRGB8) std::swap(planes[0], planes[2]);
      cv::merge(planes, bgr);
      break;
    }
    case FrameFormat::kYUV2Plane8:
    case FrameFormat::kYUV2Plane13:
      yuvToBgr(src, roi, bgr);
      break;
    default:
      throw Exception(kStatusUnsupported, "colorConvert: unsupported source format " +
                                              std::to_string(static_cast<int>(src.format())) + ".");
  }
  return bgr;
}

}  // namespace

void resizeFrame(const Frame& src, Size size, Frame& dst, ResizeMethod method) {
  if (src.empty()) throw Exception(kStatusBadArgument, "resizeFrame: the source frame is empty.");
  if (size.width <= 0 || size.height <= 0)
    throw Exception(kStatusBadArgument, "resizeFrame: the target size is empty.");
  if (isTwoPlane(src.format()))
    throw Exception(kStatusUnsupported, "resizeFrame: two-plane frames cannot be resized.");
  const int interp = interpolation(method);
  prepareTarget(dst, src.format(), size, "resizeFrame");
  for (int i = 0; i < src.planeCount(); ++i) {
    const cv::Mat s = planeAsMat(src, i);
    cv::Mat d = planeAsMat(dst, i);
    // cv::resize allocates new memory for d when its size or type does not fit. The result would
    // then miss dst unnoticed, so the address is kept for comparison.
    const uchar* target = d.data;
    if (method == ResizeMethod::kArea && (areaReduceWhole(s, d) || areaReduceRatio(s, d))) continue;
    cv::resize(s, d, d.size(), 0, 0, interp);
    if (d.data != target)  // OpenCV reallocated: the header did not fit.
      throw Exception(kStatusError, "resizeFrame: could not write into the target frame.");
  }
}

void colorConvert(const Frame& src, FrameFormat format, Frame& dst) {
  colorConvert(src, Rect{0, 0, src.size().width, src.size().height}, format, dst);
}

void colorConvert(const Frame& src, const Rect& region, FrameFormat format, Frame& dst) {
  if (src.empty()) throw Exception(kStatusBadArgument, "colorConvert: the source frame is empty.");
  if (isFloat(src.format()) || src.format() == FrameFormat::kYUV2Plane14)
    throw Exception(kStatusUnsupported, "colorConvert: unsupported source format " +
                                            std::to_string(static_cast<int>(src.format())) + ".");
  if (format == FrameFormat::kUnknown || isTwoPlane(format))
    throw Exception(kStatusUnsupported, "colorConvert: unsupported target format " +
                                            std::to_string(static_cast<int>(format)) + ".");
  // A region that sticks out changes when cropped: x = 8 with width 4 in a frame 10 wide comes
  // back with width 2. Empty regions skip this test and are handled next.
  if (!region.empty() && !(region.crop(src.size()) == region))
    throw Exception(kStatusBadArgument, "colorConvert: the region is not inside the frame.");
  if (region.empty()) {
    // Nothing to convert, but the source is refused as the whole frame would be.
    if (format != FrameFormat::kGray8 && isTwoPlane(src.format())) chromaExtent(src);
    return;
  }
  const Size size{region.width, region.height};
  const cv::Rect r(region.x, region.y, region.width, region.height);
  prepareTarget(dst, format, size, "colorConvert");

  if (format == FrameFormat::kGray8) {
    cv::Mat d = planeAsMat(dst, 0);
    // Gray from a two-plane frame copies luma alone, so the chroma plane is not examined; the
    // empty-region branch above makes the same exception.
    if (src.format() == FrameFormat::kGray8 || isTwoPlane(src.format()))
      planeAsMat(src, 0)(r).copyTo(d);
    else
      cv::cvtColor(toBgr(src, region), d, cv::COLOR_BGR2GRAY);
    return;
  }
  cv::Mat bgr = toBgr(src, region);
  if (isRgbOrder(format)) {
    // Into a new matrix: bgr may be a view of the caller's source.
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    bgr = rgb;
  }
  if (isPlanar(format)) {
    std::vector<cv::Mat> planes;
    cv::split(bgr, planes);
    for (int i = 0; i < 3; ++i) {
      cv::Mat d = planeAsMat(dst, i);
      // Passing d's own type keeps the output in dst's memory. Widening to float applies no scale,
      // so 200 becomes 200.0.
      planes[i].convertTo(d, d.type());
    }
  } else {
    cv::Mat d = planeAsMat(dst, 0);
    bgr.convertTo(d, d.type());
  }
}

}  // namespace qz
