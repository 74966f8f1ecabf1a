// Tensors of the platform layer: element types, layouts, sizes, device contexts
// and the reference-counted tensor that networks read and write.
//
// Contract:
// - A Tensor owns (or shares) one host buffer, or wraps caller memory. Copying a
//   Tensor shares the buffer, like cv::Mat; `reuse` gives the tensor a private
//   buffer whenever its own buffer is shared or too small, so writing after
//   `reuse` never changes another tensor's own buffer. Wrapped caller memory is
//   kept by `reuse` while it is large enough (writes go to the caller's memory).
//   `clone` and `copyTo` copy the data.
// - Layouts are dense by default: strides are in bytes, the last axis is the
//   fastest. A tensor made by `reshape` or by the layer is always continuous.
// - Only host memory exists (DeviceContext::cpuContext); device type 0 is the CPU.
// - Nothing here is thread-safe for one tensor; distinct tensors are independent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace qz {

// Element types. The numbers are fixed: the engine compares them.
enum class TensorDataType : int32_t {
  kUnknown = 0,
  kU8 = 1,   // 8-bit unsigned
  kF16 = 3,  // IEEE 754 half precision
  kF32 = 5,  // IEEE 754 single precision
  kI32 = 6,  // 32-bit signed
};

// Bytes per element; 0 for kUnknown.
size_t elementSize(TensorDataType type);

// Axis order of four-axis image tensors.
enum class TensorFormat : int32_t {
  kNCHW = 0,  // channel-first
  kNHWC = 1,  // channel-last
};

// Colour order of three-channel data: 0 = B, G, R; 1 = R, G, B.
enum class ChannelOrder : int32_t { kBGR = 0, kRGB = 1 };

// Axis lengths, outermost first.
class TensorSize {
 public:
  TensorSize() = default;
  TensorSize(std::initializer_list<size_t> dims) : dims_(dims) {}
  explicit TensorSize(std::vector<size_t> dims) : dims_(std::move(dims)) {}

  size_t axisCount() const { return dims_.size(); }
  size_t operator[](size_t axis) const { return dims_.at(axis); }
  size_t& operator[](size_t axis) { return dims_.at(axis); }
  // Inserts an axis of the given length before position `axis` (axisCount() appends).
  void insert(size_t axis, size_t length);
  // Product of all lengths; 0 for a size without axes.
  size_t elementCount() const;
  const std::vector<size_t>& dims() const { return dims_; }

  bool operator==(const TensorSize& o) const { return dims_ == o.dims_; }
  bool operator!=(const TensorSize& o) const { return dims_ != o.dims_; }

 private:
  std::vector<size_t> dims_;
};

// Element type, axis format, size, byte strides and channel order of a tensor.
class TensorLayout {
 public:
  TensorLayout() = default;
  // Dense strides.
  TensorLayout(TensorDataType type, TensorFormat format, TensorSize size,
               ChannelOrder order = ChannelOrder::kBGR);
  // Explicit byte strides, one per axis.
  TensorLayout(TensorDataType type, TensorFormat format, TensorSize size,
               std::vector<size_t> strides, ChannelOrder order = ChannelOrder::kBGR);

  TensorDataType dataType() const { return type_; }
  TensorFormat format() const { return format_; }
  const TensorSize& size() const { return size_; }
  const std::vector<size_t>& strides() const { return strides_; }
  ChannelOrder channelOrder() const { return order_; }

  size_t elementSize() const { return qz::elementSize(type_); }
  size_t elementCount() const { return size_.elementCount(); }
  // Bytes from the first to one past the last element.
  size_t byteSpan() const;
  // True when the strides are the dense strides of the size.
  bool isContinuous() const;

  // Image view of a four-axis layout, read through the format: batch (N),
  // depth (C), height (H), width (W). Axes missing from a shorter layout count 1;
  // a longer layout is not an image and reports its leading four axes.
  size_t batch() const;
  size_t depth() const;
  size_t height() const;
  size_t width() const;

  bool operator==(const TensorLayout& o) const;
  bool operator!=(const TensorLayout& o) const { return !(*this == o); }

 private:
  TensorDataType type_ = TensorDataType::kUnknown;
  TensorFormat format_ = TensorFormat::kNCHW;
  TensorSize size_;
  std::vector<size_t> strides_;
  ChannelOrder order_ = ChannelOrder::kBGR;
};

// Dense byte strides of a size with the given element size.
std::vector<size_t> denseStrides(const TensorSize& size, size_t elementSize);

// Device kinds: -1 lets the backend choose, 0 is the processor.
enum class DeviceType : int32_t { kAny = -1, kCPU = 0, kGPU = 1, kAccelerator = 2 };

// Where a tensor lives. Only the processor exists in this layer.
struct DeviceContext {
  DeviceType type = DeviceType::kCPU;
  int32_t deviceId = 0;
  static DeviceContext cpuContext() { return DeviceContext{}; }
  bool operator==(const DeviceContext& o) const { return type == o.type && deviceId == o.deviceId; }
};

// A raw pointer with the bytes it covers and the device it belongs to.
struct DevicePtr {
  void* ptr = nullptr;
  size_t bytes = 0;
  DeviceContext context;
  void* get() const { return ptr; }
};

class Tensor {
 public:
  Tensor() = default;
  // A zero-filled tensor of the layout on the processor.
  explicit Tensor(const TensorLayout& layout,
                  const DeviceContext& context = DeviceContext::cpuContext());
  // Wraps caller memory (not owned; must outlive every tensor sharing it).
  Tensor(const TensorLayout& layout, void* data,
         const DeviceContext& context = DeviceContext::cpuContext());

  // Gives the tensor the layout (dense strides); keeps the memory when it is a
  // private buffer or wrapped caller memory large enough, else allocates a new
  // zero-filled buffer (kept memory is not cleared). Throws qz::Exception for a
  // layout of unknown element type or non-processor context.
  void reuse(const TensorLayout& layout,
             const DeviceContext& context = DeviceContext::cpuContext());
  // Same data under a new size (same element count, continuous tensor);
  // throws qz::Exception otherwise. Strides become dense.
  void reshape(const TensorSize& size);
  void reshape(const TensorSize& size, TensorFormat format);
  // Deep copy into dst (dst gets this layout with dense strides).
  void copyTo(Tensor& dst) const;
  Tensor clone() const;
  // Drops the buffer; the tensor becomes uninitialised.
  void release();

  bool initialized() const { return data_ != nullptr; }
  const TensorLayout& layout() const { return layout_; }
  const DeviceContext& context() const { return context_; }
  DevicePtr devicePtr() const;
  // Length of an axis; throws qz::Exception for an axis out of range.
  size_t dimSize(size_t axis) const;
  // Bytes from one step of the axis before `axis` to the next: the byte length
  // of one slice that starts at `axis` (axis 0: the whole tensor).
  size_t dimStride(size_t axis) const;

  // Address of element (n, c, h, w), read through the format for four-axis
  // tensors (NHWC puts c last); for other ranks the indexes apply to the
  // leading axes in order. No bounds check beyond the rank.
  uint8_t* data(size_t n = 0, size_t c = 0, size_t h = 0, size_t w = 0) const;
  template <typename T>
  T* data(size_t n = 0, size_t c = 0, size_t h = 0, size_t w = 0) const {
    return reinterpret_cast<T*>(data(n, c, h, w));
  }

 private:
  TensorLayout layout_;
  DeviceContext context_;
  std::shared_ptr<uint8_t> buffer_;  // owning buffer (null for wrapped memory)
  size_t capacity_ = 0;              // bytes available at data_
  bool wrapped_ = false;             // data_ is caller memory
  uint8_t* data_ = nullptr;
};

// ---- operations on host tensors ----

// In place: every element minus / times the scalar. u8 results saturate.
void tensor_sub(Tensor& tensor, float value);
void tensor_mul(Tensor& tensor, float value);
// Converts every element of src to `type` into dst (dst reused with src's size
// and format); u8 results are rounded and saturated.
void tensor_convert(const Tensor& src, Tensor& dst, TensorDataType type);
// dst := src with axes permuted: dst axis i is src axis perm[i]. A four-axis
// tensor moved by (0,3,1,2) from NHWC becomes NCHW and by (0,2,3,1) from NCHW
// becomes NHWC; otherwise the format is kept. src and dst may be one tensor.
void tensor_transpose(const Tensor& src, Tensor& dst, const std::vector<int>& perm);
// dst := src repeated `repeats` times along `axis` (dst axis length becomes
// src length × repeats). src and dst may be one tensor.
void tensor_tile(const Tensor& src, Tensor& dst, int axis, int repeats);
// Writes a one-channel u8 image batch into a network input in one pass: src is continuous u8,
// N x 1 x H x W (NCHW) or N x H x W x 1 (NHWC); dst, of the same format, batch, height and width
// and 1 or 3 channels, must already have its size. An f32 dst takes (value - offset) in every
// channel, exactly what a conversion to f32, a subtraction of offset and a channel tiling give;
// a u8 dst takes the values themselves (offset must be 0). Throws qz::Exception for any other
// pairing, before writing.
void tensor_fill_input(const Tensor& src, Tensor& dst, float offset);
// Converts an f16 tensor to f32 into dst (an f32 tensor is copied).
void tensorFp16ToFp32(const Tensor& src, Tensor& dst);
// A host tensor with the data of `tensor` (here the same buffer).
Tensor cpuTensor(const Tensor& tensor);

// Half-precision helpers (round to nearest even).
float halfToFloat(uint16_t h);
uint16_t floatToHalf(float f);

}  // namespace qz

// Repeats the single slice of src at `axis` `num` times into dst, which must
// already have the final size. Both tensors must be continuous with the same
// element type and format; every other axis must agree. Each failed check throws
// qz::Exception with status 2 and the message "Assertion failed: <condition>";
// nothing is written before all checks pass.
void qz_tensor_tile(const qz::Tensor& src, qz::Tensor& dst, int32_t axis, int32_t num);
