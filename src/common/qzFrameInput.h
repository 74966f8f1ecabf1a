// Checks on what the host hands in with a frame: the frame record itself, its capture time, and
// the image descriptors through which the frame driver passes the planes to the plate reader.
#ifndef QZ_COMMON_QZFRAMEINPUT_H_
#define QZ_COMMON_QZFRAMEINPUT_H_

#include <cstdint>

#include "qz_lpr.h"

// True when the stamp, read as a local calendar time (month zero-based, out-of-range fields
// normalised, dayOfWeek and milliseconds ignored), lies from 1970 to the end of year 3000.
bool isValidTimeStamp(const QZ_LPR_TimeStamp& stamp);

// The checks a frame must pass before any work, in this order (the first failure decides):
// width 0 (-2); height 0 (-2); stride below width, both unsigned (-2); width or height above
// 5,760, both unsigned so a negative size counts as too large (-3); a negative stride (-2); an
// invalid time stamp (-2);
// a pixel format other than videoPixelFormat (-2). Returns 0 when all pass. Reads nothing but the
// record: the planes are checked later, by the frame driver.
int32_t checkFrame(const QZ_LPR_Frame& frame, int32_t videoPixelFormat);

// One plane of an image as the plate reader receives it. A view into a larger image names that
// image as its parent; a whole image has a null parent or itself.
struct QzImageDesc {
  int16_t width = 0;            // pixels per row
  int16_t height = 0;           // rows
  uint64_t step = 0;            // bytes from one row to the next
  const void* data = nullptr;   // first pixel
  uint8_t channels = 0;         // 1..4
  uint8_t bytesPerChannel = 0;  // 1..16
  uint16_t planeCount = 0;      // at least 1
  const QzImageDesc* parent = nullptr;
};

// 0 when the descriptor is usable; -2 for a null descriptor or a bad size, step or layout; -5
// when data is null. A view must be one plane with its parent's step lying wholly inside its
// parent, and its parent must be valid in turn (a chain of more than 16 parents, which also
// catches a cycle, is refused with -2).
int32_t validateImageDesc(const QzImageDesc* desc);

#endif  // QZ_COMMON_QZFRAMEINPUT_H_
