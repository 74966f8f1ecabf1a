// Element-wise and copying operations on host tensors.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/qzException.h"
#include "platform/qzTensor.h"
#include "platform/qzTensorWalk.h"

namespace qz {
namespace {

// Does arithmetic, type conversion, axis permutation and repetition on host tensors. The general
// path reads an element as float with load, applies the operation and writes it with store, while
// common cases take direct loops. tensor_convert, tensor_transpose and tensor_tile fill a new
// tensor and move it into dst last, so src and dst may be one object and an exception leaves dst
// unchanged. tensor_fill_input and qz_tensor_tile write into a dst that already has its final
// size, after checking that the pair fits.
float load(const uint8_t* p, TensorDataType t) {
  switch (t) {
    case TensorDataType::kU8:
      return *p;
    case TensorDataType::kF16: {
      uint16_t h;
      // memcpy works at any byte address, which strided data may need, and avoids reading the
      // bytes through a pointer of another type.
      std::memcpy(&h, p, 2);
      return halfToFloat(h);
    }
    case TensorDataType::kF32: {
      float f;
      std::memcpy(&f, p, 4);
      return f;
    }
    // Float holds integers exactly only up to 2^24, so 16777217 is read as 16777216.
    case TensorDataType::kI32: {
      int32_t i;
      std::memcpy(&i, p, 4);
      return static_cast<float>(i);
    }
    default:
      throw Exception(kStatusUnsupported, "Unsupported tensor element type.");
  }
}

// Integer targets are rounded and clamped before the cast, because casting an out-of-range float
// to an integer is undefined. For u8, 300 becomes 255, -3 becomes 0 and NaN becomes 0; in the
// default rounding mode ties go to even, so 2.5 becomes 2.
void store(uint8_t* p, TensorDataType t, float v) {
  switch (t) {
    case TensorDataType::kU8: {
      const float r = std::nearbyint(v);
      *p = static_cast<uint8_t>(std::isnan(r) ? 0.f : std::min(255.f, std::max(0.f, r)));
      return;
    }
    case TensorDataType::kF16: {
      const uint16_t h = floatToHalf(v);
      std::memcpy(p, &h, 2);
      return;
    }
    case TensorDataType::kF32:
      std::memcpy(p, &v, 4);
      return;
    case TensorDataType::kI32: {
      // Double represents both int32 limits exactly, which float does not, so the comparisons
      // below clamp at the true bounds.
      const double r = std::nearbyint(static_cast<double>(v));
      const int32_t i = std::isnan(r)        ? 0
                        : r >= 2147483647.0  ? INT32_MAX
                        : r <= -2147483648.0 ? INT32_MIN
                                             : static_cast<int32_t>(r);
      std::memcpy(p, &i, 4);
      return;
    }
    default:
      throw Exception(kStatusUnsupported, "Unsupported tensor element type.");
  }
}

void requireHost(const Tensor& t, const char* what) {
  if (!t.initialized()) throw Exception(kStatusBadArgument, std::string(what) + ": empty tensor.");
  if (t.context().type != DeviceType::kCPU)
    throw Exception(kStatusUnsupported, std::string(what) + ": tensor is not on the host.");
}

// Runs op on each element where it lies. The buffer is not made private first, so tensors sharing
// it see the new values too.
template <typename Op>
void inPlace(Tensor& t, const char* what, Op op) {
  requireHost(t, what);
  const TensorDataType type = t.layout().dataType();
  uint8_t* base = t.data();
  // Continuous f32 needs neither conversion nor strides and runs as a plain array loop; everything
  // else takes load, op and store for each offset.
  if (type == TensorDataType::kF32 && t.layout().isContinuous()) {
    float* f = reinterpret_cast<float*>(base);
    const size_t n = t.layout().elementCount();
    for (size_t k = 0; k < n; ++k) f[k] = op(f[k]);
    return;
  }
  forEachOffset(t.layout(),
                [&](size_t off) { store(base + off, type, op(load(base + off, type))); });
}

}  // namespace

// Moves the sign, exponent and mantissa to their float positions and changes the exponent bias
// from 15 to 127. Every half value has an exact float, so nothing is rounded.
float halfToFloat(uint16_t h) {
  const uint32_t sign = static_cast<uint32_t>(h & 0x8000u) << 16;
  uint32_t exp = (h >> 10) & 0x1Fu;
  uint32_t mant = h & 0x3FFu;
  uint32_t bits;
  if (exp == 0) {
    if (mant == 0) {
      bits = sign;
    } else {  // subnormal: normalise
      // Starts at the exponent of the smallest normal half and lowers it for each shift until the
      // leading bit reaches position 10. For h = 1 that takes ten shifts: 113 - 10 = 103, which is
      // 2^-24.
      exp = 127 - 15 + 1;
      while ((mant & 0x400u) == 0) {
        mant <<= 1;
        --exp;
      }
      mant &= 0x3FFu;
      bits = sign | (exp << 23) | (mant << 13);
    }
  } else if (exp == 0x1F) {
    // An all-ones exponent stays all ones: mantissa 0 gives infinity, any other keeps its bits and
    // stays NaN.
    bits = sign | 0x7F800000u | (mant << 13);
  } else {
    bits = sign | ((exp + 127 - 15) << 23) | (mant << 13);
  }
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Sorts by magnitude on the bits without the sign, which order like the values themselves, and
// puts the sign back at the end. The tests run from large to small, so each branch can rely on the
// ones before it.
uint16_t floatToHalf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
  const uint32_t absBits = bits & 0x7FFFFFFFu;
  if (absBits >= 0x7F800000u)  // inf or NaN
    return static_cast<uint16_t>(sign | 0x7C00u | (absBits > 0x7F800000u ? 0x200u : 0u));
  // 0x477FF000 is 65520, halfway between the largest half, 65504, and 65536; from there on
  // rounding gives infinity.
  if (absBits >= 0x477FF000u) return static_cast<uint16_t>(sign | 0x7C00u);  // overflow
  if (absBits < 0x38800000u) {  // subnormal or zero in half precision
    // Below 2^-25, half of the smallest subnormal, the result is a zero that keeps its sign.
    if (absBits < 0x33000000u) return sign;
    const uint32_t exp = absBits >> 23;
    // Restores the implicit leading one, since a subnormal half stores its mantissa without one.
    const uint32_t mant = (absBits & 0x7FFFFFu) | 0x800000u;
    const uint32_t shift = 126 - exp;  // 14..24
    uint32_t half = mant >> shift;
    const uint32_t rem = mant & ((1u << shift) - 1);
    const uint32_t halfway = 1u << (shift - 1);
    // Rounds up above the halfway point, or on a tie when the kept value is odd. Exactly 2^-25 is
    // a tie with half = 0 and stays 0. A carry out of 0x3FF gives 0x400, the smallest normal half.
    if (rem > halfway || (rem == halfway && (half & 1u))) ++half;
    return static_cast<uint16_t>(sign | half);
  }
  // Drops 13 mantissa bits and rebiases the exponent in one subtraction, as both fields stay
  // adjacent.
  uint32_t half = ((absBits >> 13) - ((127 - 15) << 10));
  const uint32_t rem = absBits & 0x1FFFu;
  // A carry may run into the exponent, which is the right result: 0x3FFFFFFF, just below 2, gives
  // 0x3FFF and rounds to 0x4000, which is 2.
  if (rem > 0x1000u || (rem == 0x1000u && (half & 1u))) ++half;
  return static_cast<uint16_t>(sign | half);
}

void tensor_sub(Tensor& tensor, float value) {
  inPlace(tensor, "tensor_sub", [value](float x) { return x - value; });
}

void tensor_mul(Tensor& tensor, float value) {
  inPlace(tensor, "tensor_mul", [value](float x) { return x * value; });
}

void tensor_convert(const Tensor& src, Tensor& dst, TensorDataType type) {
  requireHost(src, "tensor_convert");
  const TensorLayout& sl = src.layout();
  // The output is dense, so its elements are written in sequence while the source is walked
  // through its strides.
  Tensor out(TensorLayout(type, sl.format(), sl.size(), sl.channelOrder()));
  const TensorDataType st = sl.dataType();
  uint8_t* o = out.data();
  const uint8_t* s = src.data();
  const size_t es = elementSize(type);
  size_t k = 0;
  // Every u8 value is exact in f32, so this loop gives what load and store would.
  if (st == TensorDataType::kU8 && type == TensorDataType::kF32 && sl.isContinuous()) {
    float* f = reinterpret_cast<float*>(o);
    const size_t n = sl.elementCount();
    for (size_t i = 0; i < n; ++i) f[i] = s[i];
  } else {
    forEachOffset(sl, [&](size_t off) { store(o + (k++) * es, type, load(s + off, st)); });
  }
  dst = std::move(out);
}

void tensor_fill_input(const Tensor& src, Tensor& dst, float offset) {
  requireHost(src, "tensor_fill_input");
  requireHost(dst, "tensor_fill_input");
  const TensorLayout& sl = src.layout();
  const TensorLayout& dl = dst.layout();
  const bool nhwc = sl.format() == TensorFormat::kNHWC;
  const size_t channelAxis = nhwc ? 3 : 1;
  const bool floatTarget = dl.dataType() == TensorDataType::kF32;
  // The order of the conditions matters: both axis counts are known to be 4 before channelAxis is
  // used as an index.
  bool fits = sl.dataType() == TensorDataType::kU8 && sl.isContinuous() && dl.isContinuous() &&
              sl.size().axisCount() == 4 && dl.size().axisCount() == 4 &&
              dl.format() == sl.format() && sl.size()[channelAxis] == 1 &&
              (dl.size()[channelAxis] == 1 || dl.size()[channelAxis] == 3) &&
              (floatTarget || (dl.dataType() == TensorDataType::kU8 && offset == 0.0f));
  // The channel axis is left out because its length may differ, 1 in src against 1 or 3 in dst.
  for (size_t a = 0; fits && a < 4; ++a) {
    if (a != channelAxis && sl.size()[a] != dl.size()[a]) fits = false;
  }
  if (!fits) throw Exception(kStatusBadArgument, "tensor_fill_input: the tensors do not pair.");
  const size_t batch = sl.size()[0];
  // Elements in one image: 2 x 1 x 4 x 5 gives 40 / 2 = 20. The max avoids dividing by zero for an
  // empty batch, for which the loops below do not run.
  const size_t pixels = sl.elementCount() / std::max<size_t>(batch, 1);
  const size_t channels = dl.size()[channelAxis];
  const uint8_t* s = src.data();
  if (!floatTarget) {
    uint8_t* d = dst.data();
    for (size_t n = 0; n < batch; ++n, s += pixels) {
      // Channel-last data repeats each pixel value side by side; channel-first data repeats the
      // whole plane.
      if (nhwc) {
        for (size_t i = 0; i < pixels; ++i)
          for (size_t c = 0; c < channels; ++c) *d++ = s[i];
      } else {
        for (size_t c = 0; c < channels; ++c, d += pixels) std::memcpy(d, s, pixels);
      }
    }
    return;
  }
  float* d = reinterpret_cast<float*>(dst.data());
  for (size_t n = 0; n < batch; ++n, s += pixels) {
    if (nhwc) {
      for (size_t i = 0; i < pixels; ++i) {
        const float v = static_cast<float>(s[i]) - offset;
        for (size_t c = 0; c < channels; ++c) *d++ = v;
      }
    } else {
      // The offset is subtracted once, for the first plane; the other channels are copies of that
      // plane.
      float* plane = d;
      for (size_t i = 0; i < pixels; ++i) plane[i] = static_cast<float>(s[i]) - offset;
      d += pixels;
      for (size_t c = 1; c < channels; ++c, d += pixels) std::memcpy(d, plane, pixels * sizeof(float));
    }
  }
}

void tensor_transpose(const Tensor& src, Tensor& dst, const std::vector<int>& perm) {
  requireHost(src, "tensor_transpose");
  const TensorLayout& sl = src.layout();
  const size_t rank = sl.size().axisCount();
  if (perm.size() != rank)
    throw Exception(kStatusBadArgument,
                    "tensor_transpose: permutation length differs from the rank.");
  std::vector<bool> seen(rank, false);
  std::vector<size_t> dims(rank);
  for (size_t i = 0; i < rank; ++i) {
    const int p = perm[i];
    // Enough to prove a full permutation: rank distinct values, all within 0 to rank - 1, must
    // cover every axis.
    if (p < 0 || static_cast<size_t>(p) >= rank || seen[p])
      throw Exception(kStatusBadArgument, "tensor_transpose: invalid permutation.");
    seen[p] = true;
    dims[i] = sl.size()[p];
  }
  TensorFormat format = sl.format();
  // The format follows only the two moves that turn one image order into the other; with any other
  // permutation it stays and just the lengths move.
  if (rank == 4 && perm == std::vector<int>{0, 3, 1, 2} && format == TensorFormat::kNHWC)
    format = TensorFormat::kNCHW;
  else if (rank == 4 && perm == std::vector<int>{0, 2, 3, 1} && format == TensorFormat::kNCHW)
    format = TensorFormat::kNHWC;
  Tensor out(TensorLayout(sl.dataType(), format, TensorSize(dims), sl.channelOrder()));
  const size_t es = sl.elementSize();
  // Source byte strides in destination axis order.
  std::vector<size_t> sst(rank);
  // Stepping along destination axis i moves through the source by this stride, so padded sources
  // work too. A u8 NHWC source of 1 x 2 x 2 x 3 has strides {12, 6, 3, 1}; perm {0, 3, 1, 2} makes
  // them {12, 1, 6, 3}.
  for (size_t i = 0; i < rank; ++i) sst[i] = sl.strides()[perm[i]];
  const size_t n = out.layout().elementCount();
  std::vector<size_t> idx(rank, 0);
  const uint8_t* s = src.data();
  uint8_t* o = out.data();
  if (rank > 0 && n > 0) {
    // Copy rows of the innermost destination axis at a time.
    const size_t inner = dims[rank - 1];
    const size_t innerStride = sst[rank - 1];
    for (size_t k = 0; k < n; k += inner) {
      size_t off = 0;
      // idx holds the position on all destination axes but the innermost, and this turns it into
      // the source offset of the row's first element.
      for (size_t a = 0; a + 1 < rank; ++a) off += idx[a] * sst[a];
      uint8_t* row = o + k * es;
      // The separate branches give memcpy a constant size for the one-byte and four-byte types;
      // the result is the same.
      if (es == 1) {
        for (size_t j = 0; j < inner; ++j) row[j] = s[off + j * innerStride];
      } else if (es == 4) {
        for (size_t j = 0; j < inner; ++j) std::memcpy(row + 4 * j, s + off + j * innerStride, 4);
      } else {
        for (size_t j = 0; j < inner; ++j) std::memcpy(row + es * j, s + off + j * innerStride, es);
      }
      // Counts like an odometer: the last outer axis advances first, and one that reaches its
      // length returns to 0 and carries to the axis before it.
      for (size_t a = rank - 1; a-- > 0;) {
        if (++idx[a] < dims[a]) break;
        idx[a] = 0;
      }
    }
  }
  dst = std::move(out);
}

void tensor_tile(const Tensor& src, Tensor& dst, int axis, int repeats) {
  requireHost(src, "tensor_tile");
  const TensorLayout& sl = src.layout();
  if (axis < 0 || static_cast<size_t>(axis) >= sl.size().axisCount())
    throw Exception(kStatusBadArgument, "tensor_tile: axis out of range.");
  if (repeats < 1) throw Exception(kStatusBadArgument, "tensor_tile: repeats must be positive.");
  // The block copies below need memory without gaps. This local tensor also holds a share of the
  // buffer or its own packed copy until they are done.
  const Tensor source =
      sl.isContinuous() ? src : src.clone();  // shares or packs; safe if dst is src
  TensorSize size = sl.size();
  size[axis] *= static_cast<size_t>(repeats);
  Tensor out(TensorLayout(sl.dataType(), sl.format(), size, sl.channelOrder()));
  // A block is everything from axis inwards, and outer counts the blocks. Size {2, 1, 3} in u8,
  // tiled twice on axis 1, has blocks A and B of 3 bytes and is written A A B B.
  const size_t block = source.dimStride(axis);
  size_t outer = 1;
  for (int a = 0; a < axis; ++a) outer *= sl.size()[a];
  const uint8_t* s = source.data();
  uint8_t* o = out.data();
  for (size_t b = 0; b < outer; ++b, s += block)
    for (int r = 0; r < repeats; ++r, o += block) std::memcpy(o, s, block);
  dst = std::move(out);
}

void tensorFp16ToFp32(const Tensor& src, Tensor& dst) {
  requireHost(src, "tensorFp16ToFp32");
  const TensorDataType t = src.layout().dataType();
  // tensor_convert would accept u8 and i32 as well, so the restriction has to be made here.
  if (t != TensorDataType::kF16 && t != TensorDataType::kF32)
    throw Exception(kStatusUnsupported, "tensorFp16ToFp32: source is neither f16 nor f32.");
  tensor_convert(src, dst, TensorDataType::kF32);
}

// The returned tensor shares the buffer, so writing through it changes the argument's data as
// well.
Tensor cpuTensor(const Tensor& tensor) {
  if (tensor.initialized() && tensor.context().type != DeviceType::kCPU)
    throw Exception(kStatusUnsupported, "cpuTensor: unknown device.");
  return tensor;
}

}  // namespace qz

void qz_tensor_tile(const qz::Tensor& src, qz::Tensor& dst, int32_t axis, int32_t count) {
  // A negative count becomes a huge one and fails the size check below.
  const size_t num = static_cast<size_t>(static_cast<int64_t>(count));
  const qz::TensorSize& src_size = src.layout().size();
  const qz::TensorSize& dst_size = dst.layout().size();
  QZ_ASSERT(src.layout().dataType() == dst.layout().dataType());
  QZ_ASSERT(src.layout().format() == dst.layout().format());
  QZ_ASSERT(src.layout().isContinuous());
  QZ_ASSERT(dst.layout().isContinuous());
  QZ_ASSERT(src_size.axisCount() == dst_size.axisCount());
  // A negative axis turns into a huge size_t and fails here, before it is used as an index below.
  QZ_ASSERT(src_size.axisCount() > (size_t)axis);
  QZ_ASSERT(src_size[axis] == 1);
  // Together with the source length of 1 and the equal remaining axes, this makes dst exactly num
  // times the size of src, so the copy loops end at its last byte.
  QZ_ASSERT(dst_size[axis] == num);
  for (size_t i = 0; i < src_size.axisCount(); ++i) {
    if (i == static_cast<size_t>(axis)) continue;
    QZ_ASSERT(src_size[i] == dst_size[i]);
  }
  // Comes after the checks, so an empty source with a mismatched dst still throws.
  if (!src.initialized() || !dst.initialized() || src_size.elementCount() == 0) return;
  // One source slice from the axis on; `outer` such slices, each written num times.
  const size_t len = src.dimStride(axis);
  size_t outer = 1;
  // Product of the axes before axis: for {2, 1, 3} and axis 1 it is 2, each slice being 3 elements
  // long.
  for (int32_t a = 0; a < axis; ++a) outer *= src_size[a];
  const uint8_t* s = src.data();
  uint8_t* d = dst.data();
  if (s == d) {
    // One tensor: only possible with num == 1 (sizes agree), nothing to move.
    return;
  }
  for (size_t b = 0; b < outer; ++b, s += len)
    for (size_t r = 0; r < num; ++r, d += len) std::memmove(d, s, len);
}
