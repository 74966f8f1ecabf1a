// Tensor storage and the tensor operations.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "platform/qzException.h"
#include "platform/qzTensor.h"

namespace {

using qz::Tensor;
using qz::TensorDataType;
using qz::TensorFormat;
using qz::TensorLayout;
using qz::TensorSize;

// Copies raw bytes without converting, so T must match the element size of `type` and the values
// must fill the layout exactly. Half-precision input is passed as uint16_t bit patterns.
template <typename T>
Tensor make(TensorDataType type, TensorFormat format, const TensorSize& size,
            const std::vector<T>& values) {
  Tensor t(TensorLayout(type, format, size));
  EXPECT_EQ(values.size() * sizeof(T), t.layout().byteSpan());
  std::memcpy(t.data(), values.data(), values.size() * sizeof(T));
  return t;
}

// Reads the buffer in storage order without consulting the strides, so the tensor must be dense.
template <typename T>
std::vector<T> contents(const Tensor& t) {
  std::vector<T> v(t.layout().elementCount());
  std::memcpy(v.data(), t.data(), v.size() * sizeof(T));
  return v;
}

// 0, 1, 2, ... as a tensor of the type.
Tensor iota(TensorDataType type, TensorFormat format, const TensorSize& size) {
  Tensor t(TensorLayout(type, format, size));
  // U8 values wrap after 255, which the random shapes below can reach with up to 1024 elements.
  // Types other than U8 are written as float, so the other type to pass is F32.
  for (size_t i = 0; i < size.elementCount(); ++i) {
    if (type == TensorDataType::kU8)
      t.data()[i] = static_cast<uint8_t>(i);
    else
      t.data<float>()[i] = static_cast<float>(i);
  }
  return t;
}

TEST(Tensor, ElementAddressFollowsTheFormat) {
  struct Row {
    TensorFormat format;
    TensorSize size;
    size_t n, c, h, w;
    size_t offset;  // in elements
  };
  // For NCHW the offset is 1*60 + 2*20 + 3*5 + 4, and for NHWC it is 1*60 + 3*15 + 4*3 + 2: the
  // same logical element, with the channel moved to the innermost place. The rank-2 row gives 2*7
  // + 3 = 17.
  const Row rows[] = {
      {TensorFormat::kNCHW, {2, 3, 4, 5}, 1, 2, 3, 4, 60 + 40 + 15 + 4},
      {TensorFormat::kNHWC, {2, 4, 5, 3}, 1, 2, 3, 4, 60 + 45 + 12 + 2},
      {TensorFormat::kNCHW, {6, 7}, 2, 3, 0, 0, 17},  // leading axes in order
  };
  for (const Row& r : rows) {
    Tensor t(TensorLayout(TensorDataType::kF32, r.format, r.size));
    EXPECT_EQ(t.data<float>(r.n, r.c, r.h, r.w) - t.data<float>(), static_cast<ptrdiff_t>(r.offset))
        << "format " << static_cast<int>(r.format) << ", rank " << r.size.axisCount();
  }
  const TensorLayout nhwc(TensorDataType::kF32, TensorFormat::kNHWC, {2, 4, 5, 3});
  EXPECT_EQ(nhwc.batch(), 2u);
  EXPECT_EQ(nhwc.depth(), 3u);
  EXPECT_EQ(nhwc.height(), 4u);
  EXPECT_EQ(nhwc.width(), 5u);
  Tensor t(nhwc);
  // dimStride(a) is the byte span of axes a to the last, so axis 1 gives one whole image of 240
  // bytes, not the 60-byte step between its rows.
  EXPECT_EQ(t.dimStride(1), 4u * 5 * 3 * 4);
  EXPECT_EQ(t.dimStride(0), t.layout().byteSpan());
}

TEST(Tensor, CopiesShareUntilReuseGivesPrivateMemory) {
  Tensor a = make<float>(TensorDataType::kF32, TensorFormat::kNCHW, {4}, {1, 2, 3, 4});
  Tensor b = a;  // shares
  EXPECT_EQ(a.data(), b.data());
  b.reuse(a.layout());  // shared buffer: b must not write into a
  EXPECT_NE(a.data(), b.data());
  b.data<float>()[0] = 9;
  EXPECT_EQ(a.data<float>()[0], 1.f);

  // A private buffer large enough is kept.
  uint8_t* before = b.data();
  // Sixteen U8 elements need exactly the 16 bytes that four floats occupied, so a change of type
  // alone does not reallocate.
  b.reuse(TensorLayout(TensorDataType::kU8, TensorFormat::kNCHW, {16}));
  EXPECT_EQ(b.data(), before);
  // Wrapped caller memory is written in place while it is large enough.
  std::vector<float> caller(4, 0.f);
  Tensor w(a.layout(), caller.data());
  // A 2 by 2 float layout still fits the caller's 16 bytes; the eight floats requested next need
  // 32, so the tensor must move to memory of its own.
  w.reuse(TensorLayout(TensorDataType::kF32, TensorFormat::kNHWC, {2, 2}));
  EXPECT_EQ(w.data<float>(), caller.data());
  w.reuse(TensorLayout(TensorDataType::kF32, TensorFormat::kNCHW, {8}));
  EXPECT_NE(w.data<float>(), caller.data());

  Tensor c = a.clone();
  EXPECT_NE(c.data(), a.data());
  EXPECT_EQ(contents<float>(c), contents<float>(a));
  // A reshape must keep the element count: four elements cannot become three.
  EXPECT_THROW(c.reshape({3}), qz::Exception);
  // Sizes whose elements or bytes overflow are refused.
  EXPECT_THROW(TensorLayout(TensorDataType::kF32, TensorFormat::kNCHW, {1ull << 62, 2}),
               qz::Exception);
  // 2^62 elements fit in a 64-bit size, but at four bytes each they need 2^64 bytes, which would
  // wrap to 0.
  EXPECT_THROW(TensorLayout(TensorDataType::kF32, TensorFormat::kNCHW, {1ull << 62}),
               qz::Exception);
  c.reshape({2, 2}, TensorFormat::kNHWC);
  EXPECT_EQ(c.layout().size(), TensorSize({2, 2}));
}

// A deep copy of a strided view gathers its elements in index order into dense memory.
TEST(Tensor, CloneOfAStridedViewIsDense) {
  const std::vector<float> memory = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  // An element sits at the sum of index times byte stride. In the transposed view, index (1, 1) is
  // at 4 + 12 = 16 bytes, the float 4. A stride of 0 reads the same row again.
  const struct {
    const char* name;
    TensorSize size;
    std::vector<size_t> strides;  // bytes
    std::vector<float> want;
  } rows[] = {
      {"rows with padding", {2, 3}, {16, 4}, {0, 1, 2, 4, 5, 6}},
      {"transposed view", {3, 2}, {4, 12}, {0, 3, 1, 4, 2, 5}},
      {"every other element", {2, 2}, {24, 8}, {0, 2, 6, 8}},
      {"repeated row", {2, 3}, {0, 4}, {0, 1, 2, 0, 1, 2}},
  };
  for (const auto& r : rows) {
    // The const_cast only satisfies the wrapping constructor; the view is const and clone() writes
    // to separate memory.
    const Tensor view(TensorLayout(TensorDataType::kF32, TensorFormat::kNCHW, r.size, r.strides),
                      const_cast<float*>(memory.data()));
    const Tensor copy = view.clone();
    EXPECT_TRUE(copy.layout().isContinuous()) << r.name;
    EXPECT_EQ(copy.layout().size(), r.size) << r.name;
    EXPECT_EQ(contents<float>(copy), r.want) << r.name;
  }
}

TEST(Tensor, InPlaceArithmetic) {
  struct Row {
    const char* name;
    TensorDataType type;
    std::vector<float> values;  // stored in the type
    bool multiply;
    float scalar;
    std::vector<float> expected;
  };
  // U8 results clamp instead of wrapping: 100 - 127 gives 0 and 200 * 2 gives 255. Signed and
  // floating types keep negative results.
  const Row rows[] = {
      {"f32 sub", TensorDataType::kF32, {0, 127, 255}, false, 127.f, {-127, 0, 128}},
      {"f32 mul", TensorDataType::kF32, {0, 51, 255}, true, 1.f / 255, {0, 0.2f, 1}},
      {"u8 sub saturates", TensorDataType::kU8, {0, 100, 255}, false, 127.f, {0, 0, 128}},
      {"u8 mul saturates", TensorDataType::kU8, {1, 100, 200}, true, 2.f, {2, 200, 255}},
      {"f16 mul", TensorDataType::kF16, {1, -2, 0.5f}, true, 4.f, {4, -8, 2}},
      {"i32 sub", TensorDataType::kI32, {5, -5, 0}, false, 2.f, {3, -7, -2}},
  };
  for (const Row& r : rows) {
    Tensor t(TensorLayout(r.type, TensorFormat::kNCHW, {r.values.size()}));
    Tensor f = make<float>(TensorDataType::kF32, TensorFormat::kNCHW, {r.values.size()}, r.values);
    // Values enter and leave through F32 conversions, so one float table serves every type, and a
    // row also depends on tensor_convert in both directions.
    qz::tensor_convert(f, t, r.type);
    if (r.multiply)
      qz::tensor_mul(t, r.scalar);
    else
      qz::tensor_sub(t, r.scalar);
    Tensor back;
    qz::tensor_convert(t, back, TensorDataType::kF32);
    const auto got = contents<float>(back);
    for (size_t i = 0; i < r.expected.size(); ++i)
      EXPECT_NEAR(got[i], r.expected[i], 1e-6f) << r.name << " element " << i;
  }
  Tensor empty;
  EXPECT_THROW(qz::tensor_mul(empty, 2.f), qz::Exception);
}

TEST(Tensor, TransposeToChannelFirst) {
  for (TensorDataType type : {TensorDataType::kU8, TensorDataType::kF32}) {
    const Tensor src = iota(type, TensorFormat::kNHWC, {2, 3, 4, 3});  // N H W C
    Tensor dst;
    // Entry i of the permutation names the source axis that becomes axis i, so {2, 3, 4, 3} turns
    // into {2, 3, 3, 4}. The format label has to follow, or the element access below would use the
    // wrong axes.
    qz::tensor_transpose(src, dst, {0, 3, 1, 2});
    EXPECT_EQ(dst.layout().format(), TensorFormat::kNCHW);
    ASSERT_EQ(dst.layout().size(), TensorSize({2, 3, 3, 4}));
    for (size_t n = 0; n < 2; ++n)
      for (size_t c = 0; c < 3; ++c)
        for (size_t h = 0; h < 3; ++h)
          for (size_t w = 0; w < 4; ++w) {
            // data(n, c, h, w) reads through each tensor's own format.
            const float want =
                type == TensorDataType::kU8 ? *src.data(n, c, h, w) : *src.data<float>(n, c, h, w);
            const float got =
                type == TensorDataType::kU8 ? *dst.data(n, c, h, w) : *dst.data<float>(n, c, h, w);
            ASSERT_EQ(got, want) << "type " << static_cast<int>(type) << " at " << n << c << h << w;
          }
    // Back again, in place.
    qz::tensor_transpose(dst, dst, {0, 2, 3, 1});
    // {0, 2, 3, 1} undoes the first permutation. Source and destination are the same tensor here,
    // so the input must survive until it has been read.
    EXPECT_EQ(dst.layout().format(), TensorFormat::kNHWC);
    EXPECT_EQ(contents<uint8_t>(dst), contents<uint8_t>(src));
  }
  Tensor src = iota(TensorDataType::kF32, TensorFormat::kNCHW, {2, 2});
  Tensor dst;
  // In turn: too few axes, a repeated axis, an axis past the end and a negative axis.
  for (const std::vector<int>& bad : {std::vector<int>{0}, {0, 0}, {0, 2}, {-1, 0}})
    EXPECT_THROW(qz::tensor_transpose(src, dst, bad), qz::Exception) << bad.size();
}

// Plain index arithmetic against the row-wise copies of transpose and tile, on
// seeded random shapes, permutations and axes.
TEST(Tensor, TransposeAndTileMatchIndexArithmetic) {
  // The fixed seed lets a failing round be repeated with the same standard library.
  std::mt19937 rng(2024);
  for (int round = 0; round < 200; ++round) {
    // Ranks run from 1 to 5 and sizes from 1 to 4, so axes of length one and identity permutations
    // can occur too.
    const size_t rank = 1 + rng() % 5;
    std::vector<size_t> dims(rank);
    for (size_t& d : dims) d = 1 + rng() % 4;
    const TensorDataType type = round % 2 ? TensorDataType::kU8 : TensorDataType::kF32;
    const Tensor src = iota(type, TensorFormat::kNCHW, TensorSize(dims));
    const size_t es = qz::elementSize(type);
    // Strides are in bytes, so the offsets below are added to byte pointers and compared over one
    // element size.
    const std::vector<size_t> sst = qz::denseStrides(TensorSize(dims), es);

    std::vector<int> perm(rank);
    std::iota(perm.begin(), perm.end(), 0);
    std::shuffle(perm.begin(), perm.end(), rng);
    Tensor t;
    qz::tensor_transpose(src, t, perm);
    const std::vector<size_t> tst = t.layout().strides();
    const int axis = static_cast<int>(rng() % rank);
    const int repeats = 1 + static_cast<int>(rng() % 3);
    Tensor tiled;
    qz::tensor_tile(src, tiled, axis, repeats);
    const std::vector<size_t> ist = tiled.layout().strides();

    // Walk every source index.
    std::vector<size_t> idx(rank, 0);
    for (size_t k = 0; k < src.layout().elementCount(); ++k) {
      size_t so = 0, to = 0;
      for (size_t a = 0; a < rank; ++a) so += idx[a] * sst[a];
      // Target axis a walks source axis perm[a]. For F32 dims {2, 3} and perm {1, 0}, source index
      // (0, 2) at byte 8 lands at index (2, 0), byte 16.
      for (size_t a = 0; a < rank; ++a) to += idx[perm[a]] * tst[a];
      ASSERT_EQ(std::memcmp(src.data() + so, t.data() + to, es), 0)
          << "round " << round << " transpose, element " << k;
      // Copy r begins r * dims[axis] places along the tiled axis; the other coordinates stay the
      // same.
      for (int r = 0; r < repeats; ++r) {
        size_t io = 0;
        for (size_t a = 0; a < rank; ++a)
          io += (a == static_cast<size_t>(axis) ? idx[a] + r * dims[a] : idx[a]) * ist[a];
        ASSERT_EQ(std::memcmp(src.data() + so, tiled.data() + io, es), 0)
            << "round " << round << " tile axis " << axis << " copy " << r << ", element " << k;
      }
      // Advances the index like an odometer, last axis fastest: an axis that reaches its size
      // returns to 0 and carries to the one before. The a-- > 0 form stops the unsigned counter
      // before it wraps.
      for (size_t a = rank; a-- > 0;) {
        if (++idx[a] < dims[a]) break;
        idx[a] = 0;
      }
    }
  }
}

TEST(Tensor, TileInPlaceOneToThreeChannels) {
  struct Row {
    TensorFormat format;
    TensorSize size;
    int axis;
  };
  const Row rows[] = {{TensorFormat::kNCHW, {2, 1, 2, 3}, 1},
                      {TensorFormat::kNHWC, {2, 2, 3, 1}, 3}};
  for (const Row& r : rows) {
    Tensor t = iota(TensorDataType::kU8, r.format, r.size);
    // The tile below overwrites t and grows it from 12 to 36 elements, so the expected values need
    // a deep copy; a plain copy would share the buffer.
    const Tensor original = t.clone();
    qz::tensor_tile(t, t, r.axis, 3);
    TensorSize want = r.size;
    want[r.axis] = 3;
    ASSERT_EQ(t.layout().size(), want) << "axis " << r.axis;
    // Each of the three channels must equal the single original one. Access by n, c, h, w lets one
    // loop check both formats.
    for (size_t n = 0; n < 2; ++n)
      for (size_t h = 0; h < 2; ++h)
        for (size_t w = 0; w < 3; ++w)
          for (size_t c = 0; c < 3; ++c)
            ASSERT_EQ(*t.data(n, c, h, w), *original.data(n, 0, h, w))
                << "axis " << r.axis << " at " << n << c << h << w;
  }
}

TEST(Tensor, HalfPrecisionConversions) {
  struct Row {
    uint16_t half;
    float value;
  };
  // 0x3555 has exponent field 13 and fraction 341, so it is 2^(13 - 15) * (1 + 341/1024), about
  // 0.33325. The rows 0x0001 and 0x03FF are the smallest and largest subnormals, 0x0400 is the
  // smallest normal number and 0x7BFF the largest finite one.
  const Row rows[] = {
      {0x0000, 0.f},
      {0x8000, -0.f},
      {0x3C00, 1.f},
      {0xC000, -2.f},
      {0x3555, 0.333251953f},
      {0x7BFF, 65504.f},
      {0x0001, 5.96046448e-8f},
      {0x03FF, 6.09755516e-5f},
      {0x0400, 6.10351562e-5f},
      {0x7C00, std::numeric_limits<float>::infinity()},
  };
  std::vector<uint16_t> halves;
  for (const Row& r : rows) {
    // 0.f and -0.f compare equal, so this direction cannot see a lost sign; the bit comparison on
    // the next line can.
    EXPECT_EQ(qz::halfToFloat(r.half), r.value) << std::hex << r.half;
    EXPECT_EQ(qz::floatToHalf(r.value), r.half) << r.value;
    halves.push_back(r.half);
  }
  // NaN never compares equal, and its payload bits are left open, so NaN stays out of the table.
  EXPECT_TRUE(std::isnan(qz::halfToFloat(0x7E00)));
  EXPECT_TRUE(std::isnan(qz::halfToFloat(qz::floatToHalf(std::nanf("")))));
  // Rounding to nearest, ties to even; overflow gives infinity.
  EXPECT_EQ(qz::floatToHalf(1.f + 1.f / 2048), 0x3C00);
  // Halves next to 1 are 1/1024 apart. 1 + 3/2048 lies midway between 0x3C01 and 0x3C02 and goes
  // to the even pattern, just as 1 + 1/2048 went down to 0x3C00.
  EXPECT_EQ(qz::floatToHalf(1.f + 3.f / 2048), 0x3C02);
  // 65520 is midway between 65504 and 65536, the first value out of range, so it rounds to
  // infinity.
  EXPECT_EQ(qz::floatToHalf(65520.f), 0x7C00);

  const Tensor src =
      make<uint16_t>(TensorDataType::kF16, TensorFormat::kNHWC, {halves.size()}, halves);
  Tensor dst;
  qz::tensorFp16ToFp32(src, dst);
  EXPECT_EQ(dst.layout().dataType(), TensorDataType::kF32);
  EXPECT_EQ(dst.layout().format(), TensorFormat::kNHWC);
  const auto got = contents<float>(dst);
  for (size_t i = 0; i < halves.size(); ++i) EXPECT_EQ(got[i], rows[i].value) << i;
  const Tensor u8 = iota(TensorDataType::kU8, TensorFormat::kNCHW, {3});
  EXPECT_THROW(qz::tensorFp16ToFp32(u8, dst), qz::Exception);
}

TEST(Tensor, CpuTensorIsTheSameHostData) {
  const Tensor t = iota(TensorDataType::kF32, TensorFormat::kNCHW, {1, 2, 2, 2});
  const Tensor c = qz::cpuTensor(t);
  // Equal pointers prove that no copy was made, so a write through one tensor would be visible in
  // the other.
  EXPECT_EQ(c.data(), t.data());
  EXPECT_EQ(c.layout(), t.layout());
  // An uninitialised tensor passes through without an exception.
  EXPECT_FALSE(qz::cpuTensor(Tensor()).initialized());
}

TEST(TensorTile, RepeatsThePlane) {
  const Tensor src = iota(TensorDataType::kF32, TensorFormat::kNCHW, {1, 1, 4, 4});
  // qz_tensor_tile checks the destination against the source, so its layout must be set up
  // beforehand; tensor_tile above accepts an empty tensor.
  Tensor dst(TensorLayout(TensorDataType::kF32, TensorFormat::kNCHW, {1, 3, 4, 4}));
  qz_tensor_tile(src, dst, 1, 3);
  const auto got = contents<float>(dst);
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], static_cast<float>(i % 16)) << i;

  // Batches of two: each image's plane repeated within its own block.
  const Tensor src2 = iota(TensorDataType::kU8, TensorFormat::kNHWC, {2, 2, 2, 1});
  Tensor dst2(TensorLayout(TensorDataType::kU8, TensorFormat::kNHWC, {2, 2, 2, 3}));
  qz_tensor_tile(src2, dst2, 3, 3);
  // Channels are adjacent in NHWC, so each value appears three times in a row. The second image
  // starts at element 12 with value 4, its own first pixel.
  for (size_t i = 0; i < 24; ++i) ASSERT_EQ(dst2.data()[i], i / 3) << i;
}

TEST(TensorTile, EachCheckNamesItsCondition) {
  const auto layout = [](TensorDataType t, TensorFormat f, TensorSize s) {
    return TensorLayout(t, f, std::move(s));
  };
  const auto F32 = TensorDataType::kF32;
  const auto NCHW = TensorFormat::kNCHW;
  std::vector<uint8_t> memory(4096);
  // A layout whose rows are padded: not continuous.
  const TensorLayout padded(F32, NCHW, {1, 1, 2, 2}, {64, 64, 32, 4});
  const TensorLayout paddedDst(F32, NCHW, {1, 3, 2, 2}, {256, 64, 32, 4});
  struct Row {
    TensorLayout src, dst;
    int axis, num;
    const char* condition;
  };
  // The text is the condition expected to fail first. Axis -1 becomes a huge number when cast to
  // size_t, so it fails the same bound as axis 4, and that bound has to be tested before the sizes
  // are indexed by axis.
  const Row rows[] = {
      {layout(TensorDataType::kU8, NCHW, {1, 1, 2, 2}), layout(F32, NCHW, {1, 3, 2, 2}), 1, 3,
       "src.layout().dataType() == dst.layout().dataType()"},
      {layout(F32, NCHW, {1, 1, 2, 2}), layout(F32, TensorFormat::kNHWC, {1, 3, 2, 2}), 1, 3,
       "src.layout().format() == dst.layout().format()"},
      {padded, layout(F32, NCHW, {1, 3, 2, 2}), 1, 3, "src.layout().isContinuous()"},
      {layout(F32, NCHW, {1, 1, 2, 2}), paddedDst, 1, 3, "dst.layout().isContinuous()"},
      {layout(F32, NCHW, {1, 1, 2, 2}), layout(F32, NCHW, {1, 3, 4}), 1, 3,
       "src_size.axisCount() == dst_size.axisCount()"},
      {layout(F32, NCHW, {1, 1, 2, 2}), layout(F32, NCHW, {1, 3, 2, 2}), 4, 3,
       "src_size.axisCount() > (size_t)axis"},
      {layout(F32, NCHW, {1, 1, 2, 2}), layout(F32, NCHW, {1, 3, 2, 2}), -1, 3,
       "src_size.axisCount() > (size_t)axis"},
      {layout(F32, NCHW, {1, 2, 2, 2}), layout(F32, NCHW, {1, 3, 2, 2}), 1, 3,
       "src_size[axis] == 1"},
      {layout(F32, NCHW, {1, 1, 2, 2}), layout(F32, NCHW, {1, 3, 2, 2}), 1, 2,
       "dst_size[axis] == num"},
      {layout(F32, NCHW, {1, 1, 2, 2}), layout(F32, NCHW, {1, 3, 2, 2}), 1, -3,
       "dst_size[axis] == num"},
      {layout(F32, NCHW, {1, 1, 2, 2}), layout(F32, NCHW, {1, 3, 2, 3}), 1, 3,
       "src_size[i] == dst_size[i]"},
  };
  for (const Row& r : rows) {
    // Source and destination are separate halves of one buffer, refilled for each row so that any
    // byte written to the second half shows in the final count.
    std::fill(memory.begin(), memory.end(), uint8_t{0x5A});
    const Tensor src(r.src, memory.data());
    Tensor dst(r.dst, memory.data() + 2048);
    try {
      qz_tensor_tile(src, dst, r.axis, r.num);
      ADD_FAILURE() << r.condition << ": no exception";
    } catch (const qz::Exception& e) {
      EXPECT_EQ(e.status(), 2) << r.condition;
      // The message carries the condition's source text, so rewording a check in qz_tensor_tile
      // means changing this table too.
      EXPECT_EQ(e.message(), std::string("Assertion failed: ") + r.condition);
      EXPECT_EQ(e.function(), "qz_tensor_tile") << r.condition;
      EXPECT_GT(e.line(), 0) << r.condition;
    }
    // Nothing is written before every check has passed.
    EXPECT_EQ(std::count(memory.begin() + 2048, memory.end(), uint8_t{0x5A}), 2048) << r.condition;
  }
}

}  // namespace
