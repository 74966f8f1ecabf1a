// Constants as OpenCV 4.6's importer folds them (see qzOnnxFold.h).
//
// Values are moved as raw little-endian bytes of their element type, so that a Transpose of float
// weights or a Gather of 64-bit shape values copies elements unchanged; arithmetic and Cast read
// each element as a 64-bit integer or a double and write it back in the output's type.
#include "platform/onnx/qzOnnxFold.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace qz {
namespace {

using T = onnx::TensorProto;

// Half floats belong neither here nor to isInteger, so arithmetic and cast refuse them, while
// operators that only move bytes can still carry them by the width foldElementBytes gives.
bool isFloat(int32_t type) { return type == T::FLOAT || type == T::DOUBLE; }
// BOOL counts as an integer: intAt reads it as one unsigned byte, and intsOf and cast accept it.
bool isInteger(int32_t type) {
  return type == T::INT8 || type == T::UINT8 || type == T::INT16 || type == T::UINT16 ||
         type == T::INT32 || type == T::UINT32 || type == T::INT64 || type == T::UINT64 ||
         type == T::BOOL;
}

// The tensor's elements as raw bytes (the model check made sure its data holds its dims).
bool rawOf(const T& t, std::string& bytes) {
  // A width of 0 marks an element type that cannot be moved as fixed-size bytes, so the tensor is
  // refused before any field is read.
  const uint64_t size = foldElementBytes(t.data_type());
  if (size == 0) return false;
  // Raw data already has the packed layout the other functions expect, so it is taken whole; the
  // typed fields are read only in its absence.
  if (t.has_raw_data()) {
    bytes = t.raw_data();
    return true;
  }
  bytes.clear();
  const auto append = [&](auto v) {
    // Eight bytes hold the widest field type. An INT8 of -2 sits in a 32-bit field as FE FF FF FF,
    // and appending only `size` bytes keeps the FE.
    char b[8];
    std::memcpy(b, &v, sizeof(v));
    bytes.append(b, size);  // little endian: the low bytes hold the narrower types
  };
  switch (t.data_type()) {
    case T::FLOAT:
      for (const float v : t.float_data()) append(v);
      return true;
    case T::DOUBLE:
      for (const double v : t.double_data()) append(v);
      return true;
    case T::INT64:
      for (const int64_t v : t.int64_data()) append(v);
      return true;
    // ONNX stores both unsigned types in uint64_data; for UINT32 the append drops the upper four
    // bytes of each value.
    case T::UINT32:
    case T::UINT64:
      for (const uint64_t v : t.uint64_data()) append(v);
      return true;
    default:  // the types held in int32_data
      for (const int32_t v : t.int32_data()) append(v);
      return true;
  }
}

// Reads element k of a buffer packed as rawOf leaves it. The caller keeps k inside the buffer and
// passes an integer type, since any type not listed is read as eight bytes.
int64_t intAt(const std::string& bytes, int32_t type, uint64_t k) {
  const char* p = bytes.data() + k * foldElementBytes(type);
  // The argument only selects the type to read; its value is overwritten. memcpy is used because
  // an element's address in the string need not be aligned for that type.
  const auto read = [p](auto v) {
    std::memcpy(&v, p, sizeof(v));
    return v;
  };
  switch (type) {
    case T::INT8:
      return read(int8_t{});
    case T::UINT8:
    case T::BOOL:
      return read(uint8_t{});
    case T::INT16:
      return read(int16_t{});
    case T::UINT16:
      return read(uint16_t{});
    case T::INT32:
      return read(int32_t{});
    case T::UINT32:
      return read(uint32_t{});
    case T::UINT64: {
      const uint64_t v = read(uint64_t{});
      // Values above INT64_MAX have no signed counterpart, so they are clamped instead of turning
      // negative.
      return v > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(v);
    }
    default:
      return read(int64_t{});
  }
}

// Integers come through intAt and are then converted, so a 64-bit value beyond 2^53 may be rounded
// here. Code that needs exact integers calls intAt directly.
double doubleAt(const std::string& bytes, int32_t type, uint64_t k) {
  if (type == T::FLOAT) {
    float v;
    std::memcpy(&v, bytes.data() + k * 4, 4);
    return v;
  }
  if (type == T::DOUBLE) {
    double v;
    std::memcpy(&v, bytes.data() + k * 8, 8);
    return v;
  }
  return static_cast<double>(intAt(bytes, type, k));
}

// `v` into an integer range, saturating (NaN gives 0): the conversion never overflows.
template <typename I>
I saturated(double v) {
  // NaN compares false with both limits, so without this test it would reach the cast, whose
  // result would be undefined.
  if (std::isnan(v)) return 0;
  // For int64_t the maximum becomes 2^63 as a double, one more than the type holds. Testing with
  // >= catches exactly that value, which a plain > would let through to the cast.
  if (v >= static_cast<double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
  if (v <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  return static_cast<I>(v);
}

// Appends one element of `type` holding `f` (a float type) or `i` (an integer type).
void put(std::string& bytes, int32_t type, bool fromFloat, double f, int64_t i) {
  const auto append = [&](auto v) {
    char b[8];
    std::memcpy(b, &v, sizeof(v));
    bytes.append(b, sizeof(v));
  };
  // `d` serves the FLOAT, DOUBLE and BOOL outputs, and integer outputs of a floating source. An
  // integer written to an integer type uses `i` itself, so INT64 values stay exact beyond 2^53.
  const double d = fromFloat ? f : static_cast<double>(i);
  const auto asInt = [&](auto sample) {
    using I = decltype(sample);
    if (fromFloat) return saturated<I>(d);
    // The limits are widened to 64 bits before comparing, so the test itself cannot wrap: 300
    // written as UINT8 gives 255, and -1 gives 0.
    if (i > static_cast<int64_t>(std::numeric_limits<I>::max()))
      return std::numeric_limits<I>::max();
    if (i < static_cast<int64_t>(std::numeric_limits<I>::min()))
      return std::numeric_limits<I>::min();
    return static_cast<I>(i);
  };
  switch (type) {
    case T::FLOAT:
      append(static_cast<float>(d));
      break;
    case T::DOUBLE:
      append(d);
      break;
    case T::BOOL:
      // Anything that is not zero becomes 1: 0.5 does, where a conversion to an integer would give
      // 0, and so does NaN, which compares unequal to 0.
      append(static_cast<uint8_t>(d != 0));
      break;
    case T::INT8:
      append(asInt(int8_t{}));
      break;
    case T::UINT8:
      append(asInt(uint8_t{}));
      break;
    case T::INT16:
      append(asInt(int16_t{}));
      break;
    case T::UINT16:
      append(asInt(uint16_t{}));
      break;
    case T::INT32:
      append(asInt(int32_t{}));
      break;
    case T::UINT32:
      append(asInt(uint32_t{}));
      break;
    case T::UINT64:
      // UINT64 is written through the signed 64-bit range: negative values become 0 and the
      // largest value written is INT64_MAX, the same ceiling intAt applies when reading.
      append(static_cast<uint64_t>(asInt(int64_t{}) < 0 ? 0 : asInt(int64_t{})));
      break;
    default:
      append(asInt(int64_t{}));
      break;
  }
}

Dims dimsOf(const T& t) { return Dims(t.dims().begin(), t.dims().end()); }

// Row-major strides of `dims`, in elements.
Dims stridesOf(const Dims& dims) {
  // The last axis has stride 1 and each earlier one the product of the lengths after it: dims 2 x
  // 3 x 4 give strides 12, 4, 1. A scalar gives an empty list.
  Dims s(dims.size(), 1);
  for (size_t a = dims.size(); a-- > 1;) s[a - 1] = s[a] * dims[a];
  return s;
}

// Copies, for every index of `out` in row-major order, the element of `src` at
// base + sum(index[a] * strides[a]).
void copyStrided(const std::string& src, uint64_t size, const Dims& out, const Dims& strides,
                 int64_t base, std::string& dst) {
  // A length of 0 on an axis leaves dst empty and src unread. Otherwise the caller answers for
  // `base` and `strides` keeping each offset within src, as the copy takes them as given.
  const uint64_t count = elementCount(out);
  dst.resize(count * size);
  Dims index(out.size(), 0);
  int64_t offset = base;
  for (uint64_t k = 0; k < count; ++k) {
    std::memcpy(&dst[k * size], &src[static_cast<size_t>(offset) * size], size);
    // The index advances like an odometer, last axis first, and `offset` follows it by additions
    // instead of being summed anew for each element.
    for (size_t a = out.size(); a-- > 0;) {
      offset += strides[a];
      if (++index[a] < out[a]) break;
      // The axis has run through its whole length, so index[a] equals out[a] here; taking back
      // that many strides returns the offset to the axis's start before the next outer axis steps.
      // This holds for zero and negative strides too.
      offset -= strides[a] * index[a];
      index[a] = 0;
    }
  }
}

// The integer values of an input (shapes, axes, indices).
bool intsOf(const T* t, std::vector<int64_t>& values) {
  std::string bytes;
  // A null pointer stands for an input that is absent or not constant to the caller, and it fails
  // like a non-integer type; `values` is then left as it was.
  if (t == nullptr || !isInteger(t->data_type()) || !rawOf(*t, bytes)) return false;
  values.clear();
  const uint64_t count = elementCount(dimsOf(*t));
  for (uint64_t k = 0; k < count; ++k) values.push_back(intAt(bytes, t->data_type(), k));
  return true;
}

// Returns a pointer into the node, valid only while the node lives unchanged, or null when no
// attribute has the name.
const onnx::AttributeProto* attributeOf(const onnx::NodeProto& n, const char* name) {
  for (const onnx::AttributeProto& a : n.attribute())
    if (a.name() == name) return &a;
  return nullptr;
}

int64_t intAttribute(const onnx::NodeProto& n, const char* name, int64_t fallback) {
  const onnx::AttributeProto* a = attributeOf(n, name);
  // The fallback also applies when the attribute exists but holds no integer.
  return a != nullptr && a->has_i() ? a->i() : fallback;
}

// False means the attribute is absent and leaves `values` untouched; an attribute that is present
// but empty gives true and an empty list.
bool intsAttribute(const onnx::NodeProto& n, const char* name, std::vector<int64_t>& values) {
  const onnx::AttributeProto* a = attributeOf(n, name);
  if (a == nullptr) return false;
  values.assign(a->ints().begin(), a->ints().end());
  return true;
}

bool transpose(const onnx::NodeProto& n, const T& x, const std::string& src, const Dims& dims,
               std::string& out) {
  const Dims in = dimsOf(x);
  std::vector<int64_t> perm;
  // Without a perm the axes are reversed, the operator's default: rank 3 gives 2, 1, 0.
  if (!intsAttribute(n, "perm", perm))
    for (size_t a = in.size(); a-- > 0;) perm.push_back(static_cast<int64_t>(a));
  if (perm.size() != in.size() || dims.size() != in.size()) return false;
  const Dims inStrides = stridesOf(in);
  Dims strides;
  for (const int64_t p : perm) {
    if (p < 0 || p >= static_cast<int64_t>(in.size())) return false;
    // Output axis a walks input axis perm[a], so it takes that axis's stride. An input of 2 x 3 x
    // 4 with perm 2, 0, 1 has output dims 4 x 2 x 3 and strides 1, 12, 4. `dims` must already be
    // the permuted shape.
    strides.push_back(inStrides[static_cast<size_t>(p)]);
  }
  copyStrided(src, foldElementBytes(x.data_type()), dims, strides, 0, out);
  return true;
}

bool concat(const onnx::NodeProto& n, const std::vector<const T*>& inputs, const Dims& dims,
            std::string& out) {
  const int64_t rank = static_cast<int64_t>(dims.size());
  int64_t axis = intAttribute(n, "axis", 0);
  if (axis < 0) axis += rank;
  if (axis < 0 || axis >= rank) return false;
  // The axes before the concatenation axis. For axis 0 this list is empty and has to count as 1,
  // so that each input is appended once and whole.
  const uint64_t outer = elementCount(Dims(dims.begin(), dims.begin() + axis));
  std::vector<std::string> parts;
  std::vector<uint64_t> chunk;  // bytes of one input per outer index
  for (const T* t : inputs) {
    // The null test comes first because the type test reads inputs[0], which is this same pointer
    // on the first pass.
    if (t == nullptr || t->data_type() != inputs[0]->data_type() ||
        dimsOf(*t).size() != dims.size())
      return false;
    parts.emplace_back();
    if (!rawOf(*t, parts.back())) return false;
    const Dims d = dimsOf(*t);
    chunk.push_back(elementCount(Dims(d.begin() + axis, d.end())) *
                    foldElementBytes(t->data_type()));
  }
  out.clear();
  // Takes one chunk of each input in turn per outer index. Floats of 2 x 3 and 2 x 1 joined on
  // axis 1 have chunks of 12 and 4 bytes, so each of the two output rows is 12 bytes of the first
  // and 4 of the second.
  for (uint64_t o = 0; o < outer; ++o)
    for (size_t k = 0; k < parts.size(); ++k) out.append(parts[k], o * chunk[k], chunk[k]);
  return true;
}

bool gather(const onnx::NodeProto& n, const T& x, const std::string& src, const T* indices,
            std::string& out) {
  const Dims in = dimsOf(x);
  const int64_t rank = static_cast<int64_t>(in.size());
  int64_t axis = intAttribute(n, "axis", 0);
  if (axis < 0) axis += rank;
  std::vector<int64_t> picks;
  if (axis < 0 || axis >= rank || !intsOf(indices, picks)) return false;
  const int64_t side = in[static_cast<size_t>(axis)];
  const uint64_t size = foldElementBytes(x.data_type());
  const uint64_t outer = elementCount(Dims(in.begin(), in.begin() + axis));
  // Bytes of the block one index selects, covering the axes after the gathered one.
  const uint64_t inner = elementCount(Dims(in.begin() + axis + 1, in.end())) * size;
  out.clear();
  for (uint64_t o = 0; o < outer; ++o)
    for (int64_t p : picks) {
      // One index outside [-side, side - 1] gives up the whole fold. A negative index counts from
      // the end; `p` is a copy, so the adjustment does not carry over to the next outer index.
      if (p < -side || p >= side) return false;
      if (p < 0) p += side;
      // With floats of 2 x 3 x 4 on axis 1, inner is 16 bytes; outer index 1 and index -1, now 2,
      // read at (1 * 3 + 2) * 16 = 80. The shape of the indices is not needed, because the blocks
      // come out in the output's row-major order.
      out.append(src, (o * static_cast<uint64_t>(side) + static_cast<uint64_t>(p)) * inner, inner);
    }
  return true;
}

bool slice(const onnx::NodeProto& n, int64_t opset, const std::vector<const T*>& inputs,
           const std::string& src, const Dims& dims, std::string& out) {
  const Dims in = dimsOf(*inputs[0]);
  const int64_t rank = static_cast<int64_t>(in.size());
  std::vector<int64_t> starts, ends, axes, steps;
  // Before opset 10 the operator carries its bounds as attributes and has no steps; from 10 on
  // they are inputs.
  if (opset < 10) {
    if (!intsAttribute(n, "starts", starts) || !intsAttribute(n, "ends", ends)) return false;
    // The result is ignored on purpose: axes are optional, and an empty list gets its default
    // below.
    intsAttribute(n, "axes", axes);
  } else {
    if (!intsOf(inputs[1], starts) || !intsOf(inputs.size() > 2 ? inputs[2] : nullptr, ends))
      return false;
    // An optional input may be missing from the list or be null in it; both leave the list empty
    // for the defaults below. One that is given but cannot be read as integers fails the fold.
    if (inputs.size() > 3 && inputs[3] != nullptr && !intsOf(inputs[3], axes)) return false;
    if (inputs.size() > 4 && inputs[4] != nullptr && !intsOf(inputs[4], steps)) return false;
  }
  if (axes.empty())
    for (size_t i = 0; i < starts.size(); ++i) axes.push_back(static_cast<int64_t>(i));
  // Must follow the reading of starts, whose length sets the number of steps, and precede the size
  // comparison.
  if (steps.empty()) steps.assign(starts.size(), 1);
  if (ends.size() != starts.size() || axes.size() != starts.size() ||
      steps.size() != starts.size() || dims.size() != in.size())
    return false;
  Dims first(in.size(), 0), step(in.size(), 1);
  for (size_t i = 0; i < starts.size(); ++i) {
    const int64_t a = axes[i] < 0 ? axes[i] + rank : axes[i];
    // A step of 0 would divide by zero in the count, and INT64_MIN cannot be negated into the
    // stride.
    if (a < 0 || a >= rank || steps[i] == 0 || steps[i] == INT64_MIN) return false;
    const int64_t side = in[static_cast<size_t>(a)];
    // A negative step walks from the start down to just past the end: the start is clamped to
    // [0, side - 1] and the end to [-1, side - 1].
    const bool down = steps[i] < 0;
    const auto clamp = [side, down](int64_t v) {
      if (v < 0) v = v < -side ? (down ? -1 : 0) : v + side;
      return v > side - (down ? 1 : 0) ? side - (down ? 1 : 0) : v;
    };
    // Clamping also absorbs the huge ends that mean "to the end": on a side of 5 with step 1, an
    // end of INT64_MAX becomes 5.
    const int64_t start = clamp(starts[i]), end = clamp(ends[i]);
    const int64_t stride = down ? -steps[i] : steps[i];
    const int64_t length = down ? start - end : end - start;
    // Rounds up so that a last partial step counts. On a side of 5, start -1, end -100 and step -2
    // become 4, -1 and a stride of 2: the length is 5 and the count 3, for elements 4, 2 and 0.
    const int64_t count = length <= 0 ? 0 : (length - 1) / stride + 1;
    // The shape the caller worked out has to agree with the bounds, since copyStrided walks `dims`
    // and not the count.
    if (count != dims[static_cast<size_t>(a)]) return false;
    // An empty slice may start at `side`, one past the last element, so its start is set to 0.
    first[static_cast<size_t>(a)] = count == 0 ? 0 : start;
    step[static_cast<size_t>(a)] = steps[i];
  }
  const Dims inStrides = stridesOf(in);
  Dims strides;
  int64_t base = 0;
  for (size_t a = 0; a < in.size(); ++a) {
    // The step scales the stride and the start moves the base. For an input of 4 x 5 whose axis 1
    // starts at 4 with step -2, the strides are 5, -2 and the base is 4.
    strides.push_back(inStrides[a] * step[a]);
    base += first[a] * inStrides[a];
  }
  copyStrided(src, foldElementBytes(inputs[0]->data_type()), dims, strides, base, out);
  return true;
}

// Strides that read `in` broadcast to `dims` (numpy rules: aligned at the last axis).
Dims broadcastStrides(const Dims& in, const Dims& dims) {
  const Dims s = stridesOf(in);
  Dims strides(dims.size(), 0);
  // The input's rank must not exceed the output's, or this unsigned difference wraps; arithmetic
  // and expand both test that before calling.
  const size_t shift = dims.size() - in.size();
  // A stride of 0 reads the same element again along a repeated axis. An input of 3 x 1 read as 2
  // x 3 x 4 gets strides 0, 1, 0: the added leading axis and the axis of length 1 both repeat.
  for (size_t a = 0; a < in.size(); ++a) strides[a + shift] = in[a] == 1 ? 0 : s[a];
  return strides;
}

bool arithmetic(const std::string& op, const std::vector<const T*>& inputs, const Dims& dims,
                int32_t type, std::string& out) {
  if (inputs.size() != 2 || inputs[0] == nullptr || inputs[1] == nullptr) return false;
  const bool floating = isFloat(type);
  // Other types end the fold here, so below, an integer type is INT32 or INT64.
  if (!floating && type != T::INT32 && type != T::INT64) return false;
  std::vector<std::string> values(2);
  for (int k = 0; k < 2; ++k) {
    const Dims in = dimsOf(*inputs[k]);
    if (inputs[k]->data_type() != type || in.size() > dims.size() || !rawOf(*inputs[k], values[k]))
      return false;
    // Each operand broadcast into the output's shape, as doubles or 64-bit integers.
    std::string spread;
    // After this both operands have the output's layout, and one index k reads matching elements
    // of each.
    copyStrided(values[k], foldElementBytes(type), dims, broadcastStrides(in, dims), 0, spread);
    values[k] = std::move(spread);
  }
  const uint64_t count = elementCount(dims);
  out.clear();
  for (uint64_t k = 0; k < count; ++k) {
    if (floating) {
      const double a = doubleAt(values[0], type, k), b = doubleAt(values[1], type, k);
      const double r = op == "Add" || op == "Sum" ? a + b
                       : op == "Sub"                ? a - b
                       : op == "Mul"                ? a * b
                                                    : a / b;
      put(out, type, true, r, 0);
      continue;
    }
    const int64_t a = intAt(values[0], type, k), b = intAt(values[1], type, k);
    int64_t r = 0;
    if (op == "Div") {
      // Both cases are undefined for C++ integer division. The fold fails on them, so the node
      // gets no constant value.
      if (b == 0 || (a == INT64_MIN && b == -1)) return false;
      // Integer division truncates toward zero: -7 / 2 gives -3.
      r = a / b;
    } else if (op == "Add" || op == "Sum" ? __builtin_add_overflow(a, b, &r)
               : op == "Sub" ? __builtin_sub_overflow(a, b, &r)
                             : __builtin_mul_overflow(a, b, &r)) {
      return false;
    }
    // The result was computed in 64 bits, where an overflow ended the fold; put clamps an INT32
    // result that lies outside its range.
    put(out, type, false, 0, r);
  }
  return true;
}

// Expand: every input element repeated along the axes the target broadcasts (numpy rules).
bool expand(const T& x, const std::string& src, const Dims& dims, std::string& out) {
  const Dims in = dimsOf(x);
  if (in.size() > dims.size()) return false;
  for (size_t a = 0; a < in.size(); ++a) {
    const int64_t d = in[a], o = dims[a + dims.size() - in.size()];
    // An axis may only keep its length or grow from 1, which keeps the strided reads within the
    // input.
    if (d != o && d != 1) return false;
  }
  copyStrided(src, foldElementBytes(x.data_type()), dims, broadcastStrides(in, dims), 0, out);
  return true;
}

bool cast(const T& x, const std::string& src, int32_t type, std::string& out) {
  const int32_t from = x.data_type();
  if ((!isFloat(from) && !isInteger(from)) || (!isFloat(type) && !isInteger(type))) return false;
  const uint64_t count = elementCount(dimsOf(x));
  out.clear();
  for (uint64_t k = 0; k < count; ++k) {
    // The source's kind picks the path: integers never pass through a double on their way to
    // another integer type. A float 3.9 cast to INT32 truncates to 3.
    if (isFloat(from))
      put(out, type, true, doubleAt(src, from, k), 0);
    else
      put(out, type, false, 0, intAt(src, from, k));
  }
  return true;
}

bool constantOfShape(const onnx::NodeProto& n, const Dims& dims, int32_t type, std::string& out) {
  std::string one;
  const onnx::AttributeProto* a = attributeOf(n, "value");
  // Without a value attribute the fill is zero in the output's type. With one, it must be a tensor
  // of that type holding exactly one element, which the byte size checks.
  if (a == nullptr) {
    put(one, type, true, 0, 0);
  } else if (!a->has_t() || a->t().data_type() != type || !rawOf(a->t(), one) ||
             one.size() != foldElementBytes(type)) {
    return false;
  }
  const uint64_t count = elementCount(dims);
  out.clear();
  out.reserve(count * one.size());
  for (uint64_t k = 0; k < count; ++k) out += one;
  return true;
}

// The most values read from one constant: shapes, axes, pads and scales are short.
constexpr uint64_t kMaxConstantValues = uint64_t{1} << 16;

// `v` as Out. A floating-point value read as an integer saturates (NaN reads 0): it stands where
// the operator takes integers, which the type check of inference refuses after the rules.
template <typename Out, typename V>
Out valueAs(V v) {
  if constexpr (std::is_integral_v<Out> && std::is_floating_point_v<V>) {
    // The same order as in saturated: NaN first, then >= against a maximum that may round up to
    // 2^63, so that the final cast sees only values it can hold.
    if (std::isnan(v)) return 0;
    if (v >= static_cast<V>(std::numeric_limits<Out>::max()))
      return std::numeric_limits<Out>::max();
    if (v <= static_cast<V>(std::numeric_limits<Out>::min()))
      return std::numeric_limits<Out>::min();
  }
  // Reached by integer sources, by floating-point outputs, and by floating-point values inside the
  // integer range, whose fraction is dropped: 2.7 gives 2.
  return static_cast<Out>(v);
}

// The values of a tensor (which passed the model check: its data holds what its dims give), as
// integers or as floating-point numbers; false for another kind of element or too many values.
template <typename Out>
bool tensorValues(const onnx::TensorProto& t, std::vector<Out>& out) {
  using T = onnx::TensorProto;
  // Starts at 1 so that a tensor without dims, a scalar, counts one value.
  uint64_t count = 1;
  for (const int64_t d : t.dims()) count *= static_cast<uint64_t>(d);
  // Tested before anything is copied, so a large weight tensor costs nothing; `out` keeps its old
  // content in this case.
  if (count > kMaxConstantValues) return false;
  out.clear();
  const bool raw = t.has_raw_data();
  const auto fromRaw = [&](auto sample) {
    using V = decltype(sample);
    const std::string& bytes = t.raw_data();
    for (size_t i = 0; i < count; ++i) {
      V v;
      std::memcpy(&v, bytes.data() + i * sizeof(V), sizeof(V));
      out.push_back(valueAs<Out>(v));
    }
    return true;
  };
  switch (t.data_type()) {
    case T::INT64:
      if (raw) return fromRaw(int64_t{});
      for (const int64_t v : t.int64_data()) out.push_back(valueAs<Out>(v));
      return true;
    case T::INT32:
      if (raw) return fromRaw(int32_t{});
      for (const int32_t v : t.int32_data()) out.push_back(valueAs<Out>(v));
      return true;
    case T::INT8:  // typed data: one value a 32-bit field
      if (raw) return fromRaw(int8_t{});
      // The field is 32 bits wide, so the value is narrowed first to match what one raw byte would
      // give.
      for (const int32_t v : t.int32_data()) out.push_back(valueAs<Out>(static_cast<int8_t>(v)));
      return true;
    case T::FLOAT:
      if (raw) return fromRaw(float{});
      for (const float v : t.float_data()) out.push_back(valueAs<Out>(v));
      return true;
    case T::DOUBLE:
      if (raw) return fromRaw(double{});
      for (const double v : t.double_data()) out.push_back(valueAs<Out>(v));
      return true;
    // Types other than these five are refused, and `out` has been emptied by then.
    default:
      return false;
  }
}

}  // namespace

// The element type of `values` selects the conversion in tensorValues. Floating-point tensors are
// accepted too and their values truncated and saturated to integers.
bool tensorInts(const onnx::TensorProto& t, std::vector<int64_t>& values) {
  return tensorValues(t, values);
}

// Integer tensors are accepted as well; 64-bit values beyond 2^53 may be rounded.
bool tensorFloats(const onnx::TensorProto& t, std::vector<double>& values) {
  return tensorValues(t, values);
}

// Holds the same operators foldNode has branches for. A name added only here would be reported as
// folded while foldNode returns false for it.
bool foldedAtImport(const std::string& opType) {
  static const std::unordered_set<std::string> ops = {
      "Identity", "Cast", "Concat", "Gather", "Reshape", "Squeeze",         "Unsqueeze", "Flatten",
      "Slice",    "Add",  "Sub",    "Mul",    "Div",     "ConstantOfShape", "Transpose", "Expand",
      "Sum"};
  return ops.count(opType) != 0;
}

// A result of 0 tells callers the type cannot be folded. A width alone does not admit a type to
// arithmetic or cast, which test isFloat and isInteger as well.
uint64_t foldElementBytes(int32_t type) {
  switch (type) {
    case T::INT8:
    case T::UINT8:
    case T::BOOL:
      return 1;
    case T::INT16:
    case T::UINT16:
    case T::FLOAT16:
    case T::BFLOAT16:
      return 2;
    case T::FLOAT:
    case T::INT32:
    case T::UINT32:
      return 4;
    case T::DOUBLE:
    case T::INT64:
    case T::UINT64:
      return 8;
    default:
      return 0;
  }
}

// Computes a node's output as a constant. `dims` and `type` describe the output and must be worked
// out beforehand; the helpers fill `result` with packed bytes to match them. `opset` matters only
// to Slice. On false `out` is unchanged.
bool foldNode(const onnx::NodeProto& node, int64_t opset,
              const std::vector<const onnx::TensorProto*>& inputs, const Dims& dims, int32_t type,
              onnx::TensorProto& out) {
  const std::string& op = node.op_type();
  if (foldElementBytes(type) == 0) return false;
  std::string result, src;
  const T* x = inputs.empty() ? nullptr : inputs[0];
  // Handled before the first input is read: its value is the output shape, which `dims` already
  // holds.
  if (op == "ConstantOfShape") {
    if (!constantOfShape(node, dims, type, result)) return false;
  } else if (x == nullptr || !rawOf(*x, src)) {
    return false;
  } else if (op == "Identity" || op == "Reshape" || op == "Flatten" || op == "Squeeze" ||
             op == "Unsqueeze") {
    // These operators change only the shape. The row-major bytes stay as they are, provided the
    // type and the number of elements agree.
    if (x->data_type() != type || elementCount(dimsOf(*x)) != elementCount(dims)) return false;
    result = std::move(src);
  } else if (op == "Transpose") {
    if (!transpose(node, *x, src, dims, result)) return false;
  } else if (op == "Concat") {
    if (!concat(node, inputs, dims, result)) return false;
  } else if (op == "Gather") {
    if (!gather(node, *x, src, inputs.size() > 1 ? inputs[1] : nullptr, result)) return false;
  } else if (op == "Slice") {
    if (!slice(node, opset, inputs, src, dims, result)) return false;
  } else if (op == "Cast") {
    if (!cast(*x, src, type, result)) return false;
  } else if (op == "Add" || op == "Sub" || op == "Mul" || op == "Div" || op == "Sum") {
    if (!arithmetic(op, inputs, dims, type, result)) return false;
  } else if (op == "Expand") {
    if (!expand(*x, src, dims, result)) return false;
  } else {
    return false;
  }
  // The last check over every branch: the bytes must fill the declared shape exactly, because
  // later readers such as rawOf and intAt rely on the dims matching the data.
  if (result.size() != elementCount(dims) * foldElementBytes(type)) return false;
  out.Clear();
  out.set_data_type(type);
  for (const int64_t d : dims) out.add_dims(d);
  out.set_raw_data(std::move(result));
  return true;
}

// Writes a shape as a one-dimensional INT64 tensor, as the Shape operator gives it: dims 1 x 3 x 8
// x 8 become four values with dims [4], and a scalar's shape becomes an empty tensor with dims
// [0].
void shapeValue(const Dims& dims, onnx::TensorProto& out) {
  out.Clear();
  out.set_data_type(T::INT64);
  out.add_dims(static_cast<int64_t>(dims.size()));
  for (const int64_t d : dims) out.add_int64_data(d);
}

}  // namespace qz
