// Ignore rectangles: regions of the frame, given in percent, whose luma pixels the engine sets
// to 0 before it looks for plates.
//
// The rectangles are validated at a resolution of hundredths of a percent (each float times 100
// in single precision, truncated toward zero; 10,000 hundredths span the frame) and turned into
// pixel rectangles of a W x H image like this, in 64-bit integer arithmetic:
//   x = W * x_h / 10000, width = W * width_h / 10000;
//   x >= W - 1 pulls x back to W - 2 (never below 0);
//   x + width > W - 1 cuts width to W - x - 1;   and the same for y and height with H.
// So the last column and row are never covered. Example: {10, 10, 20, 20} percent on 1000 x 500
// gives hundredths {1000, 1000, 2000, 2000} and pixels {100, 50, 200, 100}; the full frame
// {0, 0, 100, 100} gives {0, 0, 999, 499}.
#ifndef QZ_ENGINE_QZIGNORERECTS_H_
#define QZ_ENGINE_QZIGNORERECTS_H_

#include <cstdint>
#include <opencv2/core.hpp>

#include "qz_lpr.h"

struct QzFrameContext;

// One rectangle in hundredths; false when a value is NaN, infinite or beyond the int32 range
// once scaled (nothing written then).
bool rectToHundredths(const QZ_LPR_RectF& rect, QZ_LPR_Rect& hundredths);

// True when the rectangle in hundredths lies within the frame: x and y in 0..9999, width and
// height above 0, x + width and y + height at most 10000.
bool isValidHundredthsRect(const QZ_LPR_Rect& hundredths);

// The pixel rectangle of a rectangle in hundredths on a width x height image (see above).
QZ_LPR_Rect hundredthsToPixels(const QZ_LPR_Rect& hundredths, int32_t width, int32_t height);

// Fills the part of rect that lies inside image with value when rect's width and height are both
// above 0. image is 8-bit, one channel.
void fillMaskRect(cv::Mat& image, const QZ_LPR_Rect& rect, uint8_t value);

// Rebuilds the context's ignore mask from rectangles that passed the checks above: each in
// hundredths and in pixels of the frame header image. Without a frame header of a non-zero size
// (no video parameters yet) the mask stays cleared, not ready.
void rectsToPixels(const QZ_LPR_IgnoreRects& rects, QzFrameContext& ctx);

#endif  // QZ_ENGINE_QZIGNORERECTS_H_
