// Frames over caller memory, and their geometry.
#include "platform/qzFrame.h"

#include <algorithm>
#include <cstdint>
#include <opencv2/core.hpp>

#include "platform/qzCv.h"
#include "platform/qzException.h"

namespace qz {
namespace {

// Extent of one plane, in bytes for memory checks and in matrix elements for OpenCV: a kBGRF32 row
// 10 pixels wide has rowBytes 120 but cols 10.
struct PlaneGeometry {
  size_t rowBytes;
  int rows;
  int cvType;
  int cols;
};

bool isTwoPlane(FrameFormat f) {
  return f == FrameFormat::kYUV2Plane8 || f == FrameFormat::kYUV2Plane13 ||
         f == FrameFormat::kYUV2Plane14;
}

// Nominal geometry of plane `index` of a format at a size.
PlaneGeometry geometry(FrameFormat format, Size size, int index) {
  // Negative sizes become 0 before the cast, which would otherwise turn them into huge widths.
  const size_t w = static_cast<size_t>(std::max(size.width, 0));
  const int h = std::max(size.height, 0);
  switch (format) {
    case FrameFormat::kGray8:
    // The planes of a planar format are all full size, so index plays no part for them.
    case FrameFormat::kPlanarBGR8:
    case FrameFormat::kPlanarRGB8:
      return {w, h, CV_8UC1, static_cast<int>(w)};
    case FrameFormat::kBGR8:
    case FrameFormat::kRGB8:
      return {3 * w, h, CV_8UC3, static_cast<int>(w)};
    case FrameFormat::kBGRF32:
    case FrameFormat::kRGBF32:
      return {12 * w, h, CV_32FC3, static_cast<int>(w)};
    case FrameFormat::kPlanarBGRF32:
    case FrameFormat::kPlanarRGBF32:
      return {4 * w, h, CV_32FC1, static_cast<int>(w)};
    case FrameFormat::kYUV2Plane8:
      if (index == 0) return {w, h, CV_8UC1, static_cast<int>(w)};
      // The second plane differs between the two-plane formats. For 640 x 480 it is 320 x 240
      // here, 320 x 480 for kYUV2Plane13 and 640 x 240 for kYUV2Plane14. Odd sizes round down: 5 x
      // 5 gives 2 x 2 here.
      return {w / 2, h / 2, CV_8UC1, static_cast<int>(w / 2)};
    case FrameFormat::kYUV2Plane13:
      if (index == 0) return {w, h, CV_8UC1, static_cast<int>(w)};
      return {w / 2, h, CV_8UC1, static_cast<int>(w / 2)};
    case FrameFormat::kYUV2Plane14:
      if (index == 0) return {w, h, CV_8UC1, static_cast<int>(w)};
      return {w, h / 2, CV_8UC1, static_cast<int>(w)};
    default:
      throw Exception(kStatusUnsupported, "Unknown frame format.");
  }
}

// Bytes a plane must hold for `rows` rows of `rowBytes` at `stride`; SIZE_MAX
// when that does not fit in size_t (no plane holds that much).
size_t neededBytes(size_t rowBytes, int rows, size_t stride) {
  // The last row needs no padding after it: 3 rows of 10 bytes at stride 16 need 2 * 16 + 10 = 42
  // bytes, not 48.
  if (rows <= 0) return 0;
  const size_t steps = static_cast<size_t>(rows - 1);
  // Tested by division so that the check itself cannot overflow; with a single row the stride does
  // not matter and steps is 0.
  if (steps != 0 && stride > (SIZE_MAX - rowBytes) / steps) return SIZE_MAX;
  return steps * stride + rowBytes;
}

}  // namespace

// Intersects in 64 bits, because x + width may exceed the 32-bit range. A rectangle at (-5, 0) of
// 20 x 10 cropped to (0, 0) of 10 x 10 spans x from 0 to min(15, 10), giving 10 x 10 at the
// origin. Rectangles that merely touch have no common area and give Rect{}.
Rect Rect::crop(const Rect& bounds) const {
  const int64_t x0 = std::max<int64_t>(x, bounds.x);
  const int64_t y0 = std::max<int64_t>(y, bounds.y);
  const int64_t x1 = std::min<int64_t>(int64_t{x} + width, int64_t{bounds.x} + bounds.width);
  const int64_t y1 = std::min<int64_t>(int64_t{y} + height, int64_t{bounds.y} + bounds.height);
  if (width <= 0 || height <= 0 || x1 <= x0 || y1 <= y0) return Rect{};
  return Rect{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
              static_cast<int32_t>(y1 - y0)};
}

// Zero marks an unknown format, which the constructor and reshape turn into an exception. A format
// added here also needs its case in geometry(), or that function throws for it.
int planeCount(FrameFormat format) {
  switch (format) {
    case FrameFormat::kGray8:
    case FrameFormat::kBGR8:
    case FrameFormat::kRGB8:
    case FrameFormat::kBGRF32:
    case FrameFormat::kRGBF32:
      return 1;
    case FrameFormat::kYUV2Plane8:
    case FrameFormat::kYUV2Plane13:
    case FrameFormat::kYUV2Plane14:
      return 2;
    case FrameFormat::kPlanarBGR8:
    case FrameFormat::kPlanarRGB8:
    case FrameFormat::kPlanarBGRF32:
    case FrameFormat::kPlanarRGBF32:
      return 3;
    default:
      return 0;
  }
}

Frame::Frame(FrameFormat format, Size size, std::initializer_list<FramePlane> planes)
    : Frame(format, size, std::vector<FramePlane>(planes)) {}

// Keeps the plane pointers without copying pixels, so the caller's memory must outlive the use of
// the frame. A frame with zero width or height skips the plane checks and may carry null pointers,
// but still needs the right number of planes.
Frame::Frame(FrameFormat format, Size size, const std::vector<FramePlane>& planes) {
  const int count = qz::planeCount(format);
  if (count == 0) throw Exception(kStatusUnsupported, "Unknown frame format.");
  if (size.width < 0 || size.height < 0)
    throw Exception(kStatusBadArgument, "Frame size is negative.");
  if (static_cast<int>(planes.size()) != count)
    throw Exception(kStatusBadArgument, "Frame has the wrong number of planes.");
  const bool hasPixels = size.width > 0 && size.height > 0;
  for (int i = 0; i < count && hasPixels; ++i) {
    const FramePlane& p = planes[i];
    if (p.data == nullptr) throw Exception(kStatusBadArgument, "Frame plane is null.");
    // The chroma plane of a two-plane format may be shorter than nominal:
    // conversions clamp to what it holds.
    if (i == 1 && isTwoPlane(format)) continue;
    const PlaneGeometry g = geometry(format, size, i);
    // The stride is tested on its own because neededBytes ignores it for a single row, and a
    // stride below rowBytes would make rows overlap.
    if (p.stride < g.rowBytes || p.bytes < neededBytes(g.rowBytes, g.rows, p.stride))
      throw Exception(kStatusBadArgument, "Frame plane is smaller than its size.");
  }
  layout_ = FrameLayout{format, size};
  planes_ = planes;
}

// Supplies one plane, so a format with two or three planes throws in the constructor.
Frame Frame::wrap(FrameFormat format, Size size, void* data, size_t stride, size_t bytes) {
  return Frame(format, size, {FramePlane{static_cast<uint8_t*>(data), stride, bytes}});
}

// Allocates one zeroed block for all planes, laid out one after another. Plane pointers taken
// before the call should not be used after it, as the frame lets go of its previous storage.
void Frame::reshape(FrameFormat format, Size size, const DeviceContext& context, int align) {
  if (context.type != DeviceType::kCPU && context.type != DeviceType::kAny)
    throw Exception(kStatusUnsupported, "Only host frames are supported.");
  const int count = qz::planeCount(format);
  if (count == 0) throw Exception(kStatusUnsupported, "Unknown frame format.");
  if (size.width < 0 || size.height < 0)
    throw Exception(kStatusBadArgument, "Frame size is negative.");
  // An align below 1 counts as 1, which also avoids dividing by zero. It pads the strides; the
  // start address of the block is not adjusted.
  const size_t a = static_cast<size_t>(std::max(align, 1));
  std::vector<size_t> strides, offsets;
  size_t total = 0;
  for (int i = 0; i < count; ++i) {
    const PlaneGeometry g = geometry(format, size, i);
    size_t stride = 0, planeBytes = 0;
    // Rounds the row up to a multiple of a, which need not be a power of two: 30 bytes at 16 give
    // 45 / 16 = 2, so stride 32. Each step is overflow-checked, since a wrapped total would
    // allocate less than the planes claim.
    if (__builtin_add_overflow(g.rowBytes, a - 1, &stride) ||
        __builtin_mul_overflow(stride / a, a, &stride) ||
        __builtin_mul_overflow(stride, static_cast<size_t>(g.rows), &planeBytes) ||
        __builtin_add_overflow(total, planeBytes, &total))
      throw Exception(kStatusBadArgument, "Frame size is too large.");
    strides.push_back(stride);
    // The total already includes this plane, so subtracting its bytes gives its start.
    offsets.push_back(total - planeBytes);
  }
  // At least one byte is allocated, so the planes of a zero-size frame still get a non-null
  // pointer.
  auto storage = std::make_shared<std::vector<uint8_t>>(std::max<size_t>(total, 1), 0);
  std::vector<FramePlane> planes;
  for (int i = 0; i < count; ++i) {
    const PlaneGeometry g = geometry(format, size, i);
    planes.push_back(FramePlane{storage->data() + offsets[i], strides[i],
                                strides[i] * static_cast<size_t>(g.rows)});
  }
  // Members change after everything that can throw, so a failed reshape leaves the frame as it
  // was.
  layout_ = FrameLayout{format, size};
  planes_ = std::move(planes);
  storage_ = std::move(storage);
}

bool Frame::empty() const {
  return planes_.empty() || layout_.size.width <= 0 || layout_.size.height <= 0;
}

// An order other than kRGB is treated as BGR. Layouts besides NCHW and NHWC, and types besides u8
// and f32, give kUnknown, so callers must check the result.
FrameFormat formatTensorToFrame(TensorFormat format, TensorDataType type, ChannelOrder order) {
  const bool rgb = order == ChannelOrder::kRGB;
  const bool nhwc = format == TensorFormat::kNHWC;
  if (format != TensorFormat::kNCHW && !nhwc) return FrameFormat::kUnknown;
  if (type == TensorDataType::kU8)
    return nhwc ? (rgb ? FrameFormat::kRGB8 : FrameFormat::kBGR8)
                : (rgb ? FrameFormat::kPlanarRGB8 : FrameFormat::kPlanarBGR8);
  if (type == TensorDataType::kF32)
    return nhwc ? (rgb ? FrameFormat::kRGBF32 : FrameFormat::kBGRF32)
                : (rgb ? FrameFormat::kPlanarRGBF32 : FrameFormat::kPlanarBGRF32);
  return FrameFormat::kUnknown;
}

FrameFormat formatTensorToFrame(TensorFormat format, TensorDataType type, int order) {
  return formatTensorToFrame(format, type, static_cast<ChannelOrder>(order));
}

// Returns a matrix header over the frame's own memory: writes reach the frame, and the matrix does
// not keep that memory alive.
cv::Mat planeAsMat(const Frame& frame, int index) {
  if (index < 0 || index >= frame.planeCount())
    throw Exception(kStatusBadArgument, "Frame plane index out of range.");
  const PlaneGeometry g = geometry(frame.format(), frame.size(), index);
  const FramePlane& p = frame.plane(index);
  // Can happen with a non-empty frame too: the second plane of a 1 x 1 kYUV2Plane8 frame is 0 x 0.
  if (g.rows == 0 || g.cols == 0) return cv::Mat(g.rows, g.cols, g.cvType);
  // Repeated here because the constructor lets a short chroma plane through; such a plane throws
  // when asked for as a matrix.
  if (p.data == nullptr || p.stride < g.rowBytes ||
      p.bytes < neededBytes(g.rowBytes, g.rows, p.stride))
    throw Exception(kStatusBadArgument, "Frame plane is smaller than its size.");
  return cv::Mat(g.rows, g.cols, g.cvType, p.data, p.stride);
}

// Shares the matrix's pixels without holding a reference to them, so the matrix data must outlive
// the frame. Three-channel matrices are taken as BGR.
Frame frameFromMat(const cv::Mat& mat) {
  FrameFormat f;
  switch (mat.type()) {
    case CV_8UC1:
      f = FrameFormat::kGray8;
      break;
    case CV_8UC3:
      f = FrameFormat::kBGR8;
      break;
    case CV_32FC3:
      f = FrameFormat::kBGRF32;
      break;
    default:
      throw Exception(kStatusUnsupported, "No frame format for this matrix type.");
  }
  // Checked before rows, cols and the row step are used, as OpenCV sets rows and cols to -1 above
  // two dimensions. A default-constructed matrix has 0 dimensions and throws as well.
  if (mat.dims != 2) throw Exception(kStatusUnsupported, "Only two-dimensional matrices.");
  const size_t stride = mat.step[0];
  // Counts the last row without padding, so a view into a larger matrix claims no bytes past its
  // own end: 4 rows of 10 CV_8UC3 pixels at step 100 give 3 * 100 + 30 = 330.
  const size_t bytes = mat.rows > 0 ? (mat.rows - 1) * stride + mat.cols * mat.elemSize() : 0;
  return Frame::wrap(f, Size{mat.cols, mat.rows}, mat.data, stride, bytes);
}

}  // namespace qz
