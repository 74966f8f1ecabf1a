// A frame as a host hands it to the engine: the two planes it owns and the frame record that
// points at them, with the time stamps the frame tests use. Free of the test framework, so the
// benchmarks take it too.
#ifndef QZ_TESTS_ENGINE_QZHOSTFRAMEBUFFER_H_
#define QZ_TESTS_ENGINE_QZHOSTFRAMEBUFFER_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qz_lpr.h"

// A time stamp ms milliseconds after 2024-05-10 12:00:10.000 local time (ms >= -10000).
inline QZ_LPR_TimeStamp stampAt(int64_t ms) {
  const int64_t total = 10000 + ms;
  QZ_LPR_TimeStamp t{};
  t.year = 2024;
  t.month = 4;
  t.day = 10;
  t.hour = 12;
  t.minute = static_cast<uint16_t>(total / 60000);
  t.second = static_cast<uint16_t>(total / 1000 % 60);
  t.milliseconds = static_cast<uint16_t>(total % 1000);
  return t;
}

// A host frame: a luma plane of exactly stride * height bytes and a second plane of half size.
struct QzHostFrame {
  QzHostFrame(int32_t width, int32_t height, int32_t stride, uint8_t fill = 0x80)
      : luma(static_cast<size_t>(stride) * static_cast<size_t>(height), fill),
        plane2(static_cast<size_t>(width) * static_cast<size_t>(std::max(height / 2, 1)), 0x80) {
    frame.pixels = luma.data();
    frame.width = width;
    frame.height = height;
    frame.stride = stride;
    frame.plane2 = plane2.data();
    frame.plane2Width = width;
    frame.plane2Height = std::max(height / 2, 1);
    frame.pixelFormat = 2;
    frame.time = stampAt(0);
  }
  std::vector<uint8_t> luma;
  std::vector<uint8_t> plane2;
  QZ_LPR_Frame frame{};
};

#endif  // QZ_TESTS_ENGINE_QZHOSTFRAMEBUFFER_H_
