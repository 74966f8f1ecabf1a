// The reader of a fuzz input that the fuzz targets share: the input bytes read front to back as
// little-endian values; past the end every value is 0, so any input is a complete program.
#ifndef QZ_TESTS_QZFUZZINPUT_H_
#define QZ_TESTS_QZFUZZINPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

class QzInput {
 public:
  QzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t u16() {
    const uint8_t low = byte();
    return static_cast<uint16_t>(low | (byte() << 8));
  }
  int16_t i16() { return static_cast<int16_t>(u16()); }
  int32_t i32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
    return static_cast<int32_t>(v);
  }
  float f32() {
    const int32_t bits = i32();
    float v;
    std::memcpy(&v, &bits, sizeof(v));
    return v;
  }
  bool done() const { return pos_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// A frame size difference: 0 to 3 more, now and then up to 4 less.
inline int32_t qzFuzzSizeOffset(QzInput& in) {
  const uint8_t b = in.byte();
  return b % 8 == 0 ? -static_cast<int32_t>(b % 5) : b % 4;
}

#endif  // QZ_TESTS_QZFUZZINPUT_H_
