// Tensor sizes, layouts and storage.
#include "platform/qzTensor.h"

#include <cstring>
#include <limits>
#include <string>

#include "platform/qzException.h"
#include "platform/qzTensorWalk.h"

namespace qz {

// Describes how tensor elements lie in memory and manages the buffer behind them. A layout rejects
// a size that overflows and holds either dense byte strides or the caller's own; the tensor
// methods derive addresses, spans and copy lengths from those strides. Allocation happens in
// reuse, which decides whether the present memory can be kept; copyTo builds on it, and clone on
// copyTo. Copies of a tensor share one buffer, whose use count tells reuse whether another tensor
// would see its writes.
size_t elementSize(TensorDataType type) {
  switch (type) {
    case TensorDataType::kU8:
      return 1;
    case TensorDataType::kF16:
      return 2;
    case TensorDataType::kF32:
      return 4;
    case TensorDataType::kI32:
      return 4;
    default:
      // Zero marks a type without a known size, and reuse refuses a layout that reports it.
      return 0;
  }
}

void TensorSize::insert(size_t axis, size_t length) {
  if (axis > dims_.size()) throw Exception(kStatusBadArgument, "Tensor axis out of range.");
  dims_.insert(dims_.begin() + static_cast<std::ptrdiff_t>(axis), length);
}

size_t TensorSize::elementCount() const {
  if (dims_.empty()) return 0;
  size_t n = 1;
  for (size_t d : dims_) {
    // Dividing the limit tests for overflow before the multiplication can wrap; the d != 0 test
    // keeps a zero length from being a divisor.
    if (d != 0 && n > std::numeric_limits<size_t>::max() / d)
      throw Exception(kStatusBadArgument, "Tensor size overflows.");
    n *= d;
  }
  return n;
}

// Works from the last axis outwards, each stride being the byte length of everything inside that
// axis: {2, 3, 4} with 4-byte elements gives {48, 16, 4}.
std::vector<size_t> denseStrides(const TensorSize& size, size_t elemSize) {
  std::vector<size_t> strides(size.axisCount());
  size_t step = elemSize;
  for (size_t i = size.axisCount(); i-- > 0;) {
    strides[i] = step;
    step *= size[i];
  }
  return strides;
}

TensorLayout::TensorLayout(TensorDataType type, TensorFormat format, TensorSize size,
                           ChannelOrder order)
    : type_(type), format_(format), size_(std::move(size)), order_(order) {
  size_t bytes = 0;  // rejects sizes whose bytes overflow
  if (__builtin_mul_overflow(size_.elementCount(), qz::elementSize(type_), &bytes))
    throw Exception(kStatusBadArgument, "Tensor size overflows.");
  strides_ = denseStrides(size_, qz::elementSize(type_));
}

TensorLayout::TensorLayout(TensorDataType type, TensorFormat format, TensorSize size,
                           std::vector<size_t> strides, ChannelOrder order)
    : type_(type),
      format_(format),
      size_(std::move(size)),
      strides_(std::move(strides)),
      order_(order) {
  // The other methods index strides_ and size_ with the same axis number, so both must have the
  // same length.
  if (strides_.size() != size_.axisCount())
    throw Exception(kStatusBadArgument, "Tensor strides do not match its axes.");
  // Called only for its overflow exception; the product itself is not needed here.
  size_.elementCount();
}

// Adds the offset of the last element and one element size, so padding between rows counts but
// padding after the last row does not. A 2 x 3 f32 layout with strides {16, 4} spans 16 + 8 + 4 =
// 28 bytes.
size_t TensorLayout::byteSpan() const {
  // Without this return a zero length would make size_[i] - 1 wrap around.
  if (size_.axisCount() == 0 || size_.elementCount() == 0) return 0;
  size_t last = 0;
  for (size_t i = 0; i < size_.axisCount(); ++i) last += (size_[i] - 1) * strides_[i];
  return last + elementSize();
}

bool TensorLayout::isContinuous() const { return strides_ == denseStrides(size_, elementSize()); }

namespace {
// Index of the axis holding N, C, H, W (0..3) for a four-axis layout.
size_t imageAxis(TensorFormat format, int which) {
  static const size_t kNCHW[4] = {0, 1, 2, 3};
  static const size_t kNHWC[4] = {0, 3, 1, 2};
  return format == TensorFormat::kNHWC ? kNHWC[which] : kNCHW[which];
}
}  // namespace

static size_t imageDim(const TensorLayout& l, int which) {
  const TensorSize& s = l.size();
  // Only four-axis layouts go through the format. A size {8, 10} reports batch 8, depth 10, height
  // 1 and width 1.
  if (s.axisCount() == 4) return s[imageAxis(l.format(), which)];
  // Shorter or longer layouts: the leading axes in order.
  return static_cast<size_t>(which) < s.axisCount() ? s[which] : 1;
}

size_t TensorLayout::batch() const { return imageDim(*this, 0); }
size_t TensorLayout::depth() const { return imageDim(*this, 1); }
size_t TensorLayout::height() const { return imageDim(*this, 2); }
size_t TensorLayout::width() const { return imageDim(*this, 3); }

// Strides take part, so a padded layout differs from a dense one of the same size and type.
bool TensorLayout::operator==(const TensorLayout& o) const {
  return type_ == o.type_ && format_ == o.format_ && size_ == o.size_ && strides_ == o.strides_ &&
         order_ == o.order_;
}

// ---- Tensor ----

Tensor::Tensor(const TensorLayout& layout, const DeviceContext& context) { reuse(layout, context); }

Tensor::Tensor(const TensorLayout& layout, void* data, const DeviceContext& context)
    : layout_(layout),
      context_(context),
      capacity_(layout.byteSpan()),
      wrapped_(true),
      data_(static_cast<uint8_t*>(data)) {
  if (context.type != DeviceType::kCPU)
    throw Exception(kStatusUnsupported, "Only host tensors are supported.");
  // A null pointer is accepted only when the layout covers no bytes; such a tensor still reports
  // itself uninitialised.
  if (data == nullptr && capacity_ != 0)
    throw Exception(kStatusBadArgument, "Tensor memory is null.");
}

void Tensor::reuse(const TensorLayout& layout, const DeviceContext& context) {
  if (context.type != DeviceType::kCPU)
    throw Exception(kStatusUnsupported, "Only host tensors are supported.");
  if (layout.dataType() == TensorDataType::kUnknown || layout.elementSize() == 0)
    throw Exception(kStatusBadArgument, "Tensor element type is unknown.");
  // Built before any member changes, so an overflow exception leaves the tensor as it was, and the
  // argument may be this tensor's own layout().
  const TensorLayout dense(layout.dataType(), layout.format(), layout.size(),
                           layout.channelOrder());
  const size_t bytes = dense.byteSpan();
  // Own memory is kept while no other tensor shares it; caller memory (wrapped)
  // is the caller's choice of target and is kept while it is large enough.
  const bool keep = wrapped_ ? data_ != nullptr : buffer_ && buffer_.use_count() == 1;
  // Capacity is compared, not the current size: a private 64-byte buffer reused for 32 bytes stays
  // at 64 and can grow back without allocating.
  if (!(keep && capacity_ >= bytes)) {
    // Keep at least one byte so that an empty tensor still counts as initialised.
    const size_t alloc = bytes == 0 ? 1 : bytes;
    // The array deleter matches new[], and the trailing () zero-fills the buffer.
    buffer_ = std::shared_ptr<uint8_t>(new uint8_t[alloc](), std::default_delete<uint8_t[]>());
    capacity_ = alloc;
    wrapped_ = false;
  }
  if (!wrapped_) data_ = buffer_.get();
  layout_ = dense;
  context_ = context;
}

void Tensor::reshape(const TensorSize& size) { reshape(size, layout_.format()); }

void Tensor::reshape(const TensorSize& size, TensorFormat format) {
  if (!initialized()) throw Exception(kStatusBadArgument, "Cannot reshape an empty tensor.");
  // The new dense strides describe memory without gaps, so they would address the wrong bytes in a
  // padded tensor.
  if (!layout_.isContinuous())
    throw Exception(kStatusUnsupported, "Cannot reshape a strided tensor.");
  if (size.elementCount() != layout_.elementCount())
    throw Exception(kStatusBadArgument, "Reshape changes the element count.");
  // Only this tensor's description changes; tensors sharing the buffer keep their own size and
  // format.
  layout_ = TensorLayout(layout_.dataType(), format, size, layout_.channelOrder());
}

void Tensor::copyTo(Tensor& dst) const {
  if (!initialized()) {
    dst.release();
    return;
  }
  if (&dst == this) return;
  // The copy is made in a separate tensor, so dst's former memory is not written, even when dst
  // shares this buffer.
  Tensor out;
  out.reuse(layout_, context_);
  const size_t es = layout_.elementSize();
  const size_t n = layout_.elementCount();
  if (layout_.isContinuous()) {
    if (n) std::memcpy(out.data_, data_, n * es);
  } else {
    // Gather every element through the strides into the dense copy.
    size_t k = 0;
    forEachOffset(layout_,
                  [&](size_t off) { std::memcpy(out.data_ + (k++) * es, data_ + off, es); });
  }
  dst = std::move(out);
}

Tensor Tensor::clone() const {
  Tensor t;
  copyTo(t);
  return t;
}

void Tensor::release() { *this = Tensor(); }

// Reports the span of the layout, not the capacity. The result holds a plain pointer and does not
// keep the buffer alive.
DevicePtr Tensor::devicePtr() const { return DevicePtr{data_, layout_.byteSpan(), context_}; }

size_t Tensor::dimSize(size_t axis) const {
  if (axis >= layout_.size().axisCount())
    throw Exception(kStatusBadArgument, "Tensor axis out of range.");
  return layout_.size()[axis];
}

size_t Tensor::dimStride(size_t axis) const {
  if (axis >= layout_.size().axisCount())
    throw Exception(kStatusBadArgument, "Tensor axis out of range.");
  return layout_.size()[axis] * layout_.strides()[axis];
}

// Example: u8 NHWC of size {1, 4, 5, 3} has strides {60, 15, 3, 1}, so data(0, 2, 1, 4) lies at 2
// * 1 + 1 * 15 + 4 * 3 = 29.
uint8_t* Tensor::data(size_t n, size_t c, size_t h, size_t w) const {
  if (data_ == nullptr) return nullptr;
  const std::vector<size_t>& st = layout_.strides();
  const size_t rank = st.size();
  const size_t idx[4] = {n, c, h, w};
  size_t off = 0;
  if (rank == 4) {
    for (int i = 0; i < 4; ++i) off += idx[i] * st[imageAxis(layout_.format(), i)];
  } else {
    for (size_t i = 0; i < rank && i < 4; ++i) off += idx[i] * st[i];
  }
  return data_ + off;
}

}  // namespace qz
