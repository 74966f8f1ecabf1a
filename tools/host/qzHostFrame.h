// Frames as the engine takes them: a luma plane and a second plane in the engine's pixel format,
// built from decoded pictures; and the local time stamps of frames.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "qz_lpr.h"

namespace qzhost {

// The two planes of one frame, owned by the host. The luma plane is width bytes per row; the
// second plane holds interleaved chroma pairs Cb, Cr (full-range BT.601, as JPEG): with pixel
// format 2 it is width/2 bytes by height rows, one pair per 4 x 1 pixels; with pixel format 1
// width/2 bytes by height/2 rows, one pair per 4 x 2 pixels. Bytes that no whole pair fills, and
// every byte of a picture without colour or of a frame given as luma only, are 128 (no colour).
//
// Example, pixel format 2, a 8 x 1 picture whose left half is pure red and right half pure
// blue: luma 76 76 76 76 29 29 29 29; second plane (4 bytes) Cb Cr Cb Cr = 85 255 255 107.
struct Planes {
  int32_t width = 0;
  int32_t height = 0;
  int32_t pixelFormat = 2;
  std::vector<uint8_t> luma;
  int32_t plane2Width = 0;
  int32_t plane2Height = 0;
  std::vector<uint8_t> plane2;
};

// Fills planes from an 8-bit picture of 1 (grey), 3 (BGR) or 4 (BGRA) channels. pixelFormat is
// 1 or 2; with colour false the second plane is left without colour (luma only), which saves
// the chroma work when nothing reads it. Buffers are reused when planes already has their size.
void toPlanes(const cv::Mat& picture, int32_t pixelFormat, bool colour, Planes& planes);

// The frame record of planes (time stamp left to the caller). The engine writes into the luma
// plane (ignore rectangles), so planes must outlive the call and must not be shared.
QZ_LPR_Frame frameRecord(Planes& planes);

// The engine refuses stamps before 1970-01-01 00:00 UTC and after 3000-12-31 23:59:59 UTC: the
// last second it takes, in seconds since 1970-01-01 UTC.
constexpr int64_t kLastStampSecond = 32535215999;

// Local calendar time of a moment given in milliseconds since 1970-01-01 UTC.
QZ_LPR_TimeStamp localTimeStamp(int64_t epochMs);

// The present time in milliseconds since 1970-01-01 UTC.
int64_t nowMs();

// Parses a local time "YYYY-MM-DD HH:MM:SS[.mmm]" (a 'T' may stand for the blank) into
// milliseconds since 1970-01-01 UTC; false when the text is not such a time, or names a time
// the engine refuses in a frame's stamp: before 1970-01-01 00:00 UTC or after
// 3000-12-31 23:59:59 UTC.
bool parseLocalTime(const std::string& text, int64_t& epochMs);

}  // namespace qzhost
