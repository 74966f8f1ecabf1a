// Element walk of a tensor layout, shared by the tensor's copy and the tensor operations.
// Internal to the platform layer.
#ifndef QZ_PLATFORM_QZTENSORWALK_H_
#define QZ_PLATFORM_QZTENSORWALK_H_

#include <cstddef>
#include <vector>

#include "platform/qzTensor.h"

namespace qz {

// Calls fn(byteOffset) for every element in row-major index order. For a size {2, 3} with
// byte strides {16, 4} the offsets are 0, 4, 8, 16, 20, 24: the last index runs fastest and
// each index contributes index * stride.
template <typename Fn>
void forEachOffset(const TensorLayout& layout, Fn fn) {
  const TensorSize& s = layout.size();
  const size_t n = layout.elementCount();
  if (layout.isContinuous()) {
    const size_t es = layout.elementSize();
    for (size_t k = 0; k < n; ++k) fn(k * es);
    return;
  }
  const size_t rank = s.axisCount();
  std::vector<size_t> idx(rank, 0);
  for (size_t k = 0; k < n; ++k) {
    size_t off = 0;
    for (size_t a = 0; a < rank; ++a) off += idx[a] * layout.strides()[a];
    fn(off);
    for (size_t a = rank; a-- > 0;) {
      if (++idx[a] < s[a]) break;
      idx[a] = 0;
    }
  }
}

}  // namespace qz

#endif  // QZ_PLATFORM_QZTENSORWALK_H_
