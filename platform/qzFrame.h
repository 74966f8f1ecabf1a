// Frames: images of up to four planes over caller memory or memory of their own,
// with resizing and colour conversion.
//
// Contract:
// - A Frame made from planes only points at the caller's memory; it must not
//   outlive it. `reshape` gives a frame memory of its own (zero-filled).
// - Each plane has a pointer, a row stride and a byte count; functions here read
//   no byte outside [data, data + bytes) of a plane and honour the stride, so a
//   frame over a region of a larger image (a view) works.
// - Failures throw qz::Exception.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/qzTensor.h"

namespace qz {

struct Size {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const Size& o) const { return width == o.width && height == o.height; }
  bool operator!=(const Size& o) const { return !(*this == o); }
};

struct Rect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  // The part of this rectangle inside `bounds` (empty, at (0,0), when none).
  Rect crop(const Rect& bounds) const;
  // The part of this rectangle inside (0, 0, size.width, size.height).
  Rect crop(const Size& size) const { return crop(Rect{0, 0, size.width, size.height}); }
  bool empty() const { return width <= 0 || height <= 0; }
  bool operator==(const Rect& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
};

// Pixel formats. Values 1 to 14 are those the engine names; 100 and up are ours.
enum class FrameFormat : int32_t {
  kUnknown = 0,
  kGray8 = 1,       // one 8-bit plane
  kBGR8 = 4,        // one plane, 3 interleaved 8-bit channels B, G, R
  kPlanarBGR8 = 5,  // three 8-bit planes B, G, R
  // Two-plane luma + chroma formats of the host's frames. Plane 0 is the 8-bit
  // luma (width × height). Plane 1 holds interleaved chroma pairs U, V (Cb, Cr),
  // 8 bits each, its rows `stride` bytes apart:
  //   kYUV2Plane8:  (width/2) bytes × (height/2) rows: one pair per 4 × 2 pixels;
  //   kYUV2Plane13: (width/2) bytes × height rows:     one pair per 4 × 1 pixels.
  // Pixel (x, y) takes pair x/4 of chroma row y/2 (format 8) or y (format 13),
  // each clamped to what the plane holds: pairs = min(stride, width/2)/2 per row,
  // rows = bytes/stride. A second plane smaller than nominal is never read past;
  // one without a whole pair is refused. Conversion is full-range BT.601 (JPEG).
  kYUV2Plane8 = 8,
  kYUV2Plane13 = 13,
  kYUV2Plane14 = 14,  // pixel format 3: named, not convertible (kStatusUnsupported)
  kRGB8 = 100,        // one plane, 3 interleaved 8-bit channels R, G, B
  kPlanarRGB8 = 101,  // three 8-bit planes R, G, B
  kBGRF32 = 102,      // one plane, 3 interleaved f32 channels B, G, R
  kPlanarBGRF32 = 103,
  kRGBF32 = 104,
  kPlanarRGBF32 = 105,
};

// Resize interpolation: 0 nearest neighbour, 1 bilinear (used for fine-tune
// crops), 2 pixel-area averaging (used for network inputs: cv::INTER_AREA, which
// averages when shrinking and is bilinear when enlarging).
enum class ResizeMethod : int32_t { kNearest = 0, kLinear = 1, kArea = 2 };

struct FramePlane {
  uint8_t* data = nullptr;
  size_t stride = 0;  // bytes from one row to the next
  size_t bytes = 0;   // bytes readable from data
};

struct FrameLayout {
  FrameFormat format = FrameFormat::kUnknown;
  Size size;
};

// Number of planes of a format (0 for kUnknown).
int planeCount(FrameFormat format);

class Frame {
 public:
  Frame() = default;
  // Wraps caller memory: one FramePlane per plane of the format.
  Frame(FrameFormat format, Size size, std::initializer_list<FramePlane> planes);
  Frame(FrameFormat format, Size size, const std::vector<FramePlane>& planes);
  // A one-plane frame over `bytes` bytes at data with the given stride.
  static Frame wrap(FrameFormat format, Size size, void* data, size_t stride, size_t bytes);

  // Gives the frame memory of its own for the format and size (zero-filled,
  // rows packed, each plane's stride rounded up to `align` bytes).
  void reshape(FrameFormat format, Size size,
               const DeviceContext& context = DeviceContext::cpuContext(), int align = 1);

  FrameFormat format() const { return layout_.format; }
  Size size() const { return layout_.size; }
  FrameLayout layout() const { return layout_; }
  int planeCount() const { return static_cast<int>(planes_.size()); }
  const FramePlane& plane(int index) const { return planes_.at(index); }
  uint8_t* data(int index = 0) const { return plane(index).data; }
  size_t stride(int index = 0) const { return plane(index).stride; }
  bool empty() const;

 private:
  FrameLayout layout_;
  std::vector<FramePlane> planes_;
  std::shared_ptr<std::vector<uint8_t>> storage_;
};

// Resizes src to `size` into dst's memory. dst must have src's format and the
// target size, or be empty (it then gets memory of its own). Formats: gray, the
// interleaved and the planar three-channel formats. An empty source throws.
void resizeFrame(const Frame& src, Size size, Frame& dst, ResizeMethod method);
// Converts src into dst, whose format must be `format` (an empty dst gets memory
// of its own). Any of gray, the two-plane formats 8 and 13, and the 8-bit
// three-channel formats converts into any three-channel format (8-bit or f32;
// f32 values stay 0..255) or into gray; gray from a two-plane format is its luma.
void colorConvert(const Frame& src, FrameFormat format, Frame& dst);
// The same for the part `region` of src only (dst then has the region's size): every pixel
// converts as in the whole frame, so a region of the whole conversion and the conversion of the
// region are equal. A region not inside src throws; an empty region checks src as the whole
// conversion would and leaves dst untouched.
void colorConvert(const Frame& src, const Rect& region, FrameFormat format, Frame& dst);
// The frame format that views one batch position of a tensor of this format,
// element type and channel order: NHWC gives an interleaved, NCHW a planar
// three-channel format; u8 and f32 only (else kUnknown).
FrameFormat formatTensorToFrame(TensorFormat format, TensorDataType type, ChannelOrder order);
FrameFormat formatTensorToFrame(TensorFormat format, TensorDataType type, int order);

}  // namespace qz
