/*
 * Turns ignore rectangles given in percent into a mask and paints it onto 8-bit images. Setting
 * rectangles checks the whole set, stores it in the engine parameters and rebuilds the context's
 * mask, which holds hundredths and frame pixels. Drawing reads that mask and rescales the
 * hundredths to the image it is given. Because the mask depends on the frame header's size, it
 * becomes ready only when that header exists.
 */
#include "engine/qzIgnoreRects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/qzLPREngine.h"

namespace {

bool toHundredths(float value, int32_t& out) {
  const float scaled = value * 100.0f;
  // Refuse before converting: a NaN, an infinity or a value beyond int32 has no integer form.
  if (!std::isfinite(scaled) || scaled <= -2147483648.0f || scaled >= 2147483648.0f) {
    return false;
  }
  // The cast drops the fraction: 12.349 becomes 1234, and a width of 0.009 becomes 0, which the
  // range check then refuses.
  out = static_cast<int32_t>(scaled);
  return true;
}

// One axis of hundredthsToPixels: position and size in pixels of an extent of `size` pixels.
void axisToPixels(int32_t pos, int32_t len, int32_t size, int32_t& outPos, int32_t& outLen) {
  const int64_t extent = size;
  int64_t p = extent * pos / 10000;
  int64_t l = extent * len / 10000;
  // With extent 1000 and pos 9990, p is 999 and moves back to 998. An extent of 1 gives -1 here,
  // so the next line restores 0 and the length ends as 0.
  if (p >= extent - 1) p = extent - 2;
  if (p < 0) p = 0;
  if (p + l > extent - 1) l = extent - p - 1;
  outPos = static_cast<int32_t>(p);
  outLen = static_cast<int32_t>(l);
}

}  // namespace

bool rectToHundredths(const QZ_LPR_RectF& rect, QZ_LPR_Rect& hundredths) {
  QZ_LPR_Rect out{};
  if (!toHundredths(rect.x, out.x) || !toHundredths(rect.y, out.y) ||
      !toHundredths(rect.width, out.width) || !toHundredths(rect.height, out.height)) {
    return false;
  }
  hundredths = out;
  return true;
}

bool isValidHundredthsRect(const QZ_LPR_Rect& r) {
  // The sums are widened because a width near the int32 maximum would overflow when x is added.
  return r.x >= 0 && r.x <= 9999 && r.y >= 0 && r.y <= 9999 && r.width > 0 && r.height > 0 &&
         static_cast<int64_t>(r.x) + r.width <= 10000 &&
         static_cast<int64_t>(r.y) + r.height <= 10000;
}

QZ_LPR_Rect hundredthsToPixels(const QZ_LPR_Rect& h, int32_t width, int32_t height) {
  QZ_LPR_Rect pixels{};
  axisToPixels(h.x, h.width, width, pixels.x, pixels.width);
  axisToPixels(h.y, h.height, height, pixels.y, pixels.height);
  return pixels;
}

void fillMaskRect(cv::Mat& image, const QZ_LPR_Rect& rect, uint8_t value) {
  if (rect.width <= 0 || rect.height <= 0) return;
  const cv::Rect inside =
      cv::Rect(rect.x, rect.y, rect.width, rect.height) & cv::Rect(0, 0, image.cols, image.rows);
  if (inside.empty()) return;
  image(inside).setTo(cv::Scalar(value));
}

void rectsToPixels(const QZ_LPR_IgnoreRects& rects, QzFrameContext& ctx) {
  QzIgnoreMask& mask = ctx.ignoreMask;
  mask.clear();
  const IplImage* header = ctx.frameHeader;
  if (header == nullptr || header->width == 0 || header->height == 0) return;
  const uint32_t count = std::min<uint32_t>(rects.count, QZ_LPR_MAX_IGNORE_RECTS);
  for (uint32_t i = 0; i < count; ++i) {
    QZ_LPR_Rect hundredths{};
    // The stored rectangles passed setIgnoreRects' checks, so each converts.
    if (!rectToHundredths(rects.rects[i], hundredths)) {
      mask.clear();
      return;
    }
    mask.scaledRects[i] = hundredths;
    mask.pixelRects[i] = hundredthsToPixels(hundredths, header->width, header->height);
  }
  mask.count = count;
  mask.ready = true;
}

int32_t QzLPREngine::setIgnoreRects(const QZ_LPR_IgnoreRects& rects) {
  if (rects.count > QZ_LPR_MAX_IGNORE_RECTS) return QZ_LPR_ERR_INVALID_ARG;
  // The whole set is checked before anything is stored, so one bad rectangle leaves the previous
  // set and mask in force.
  for (uint32_t i = 0; i < rects.count; ++i) {
    QZ_LPR_Rect hundredths{};
    if (!rectToHundredths(rects.rects[i], hundredths) || !isValidHundredthsRect(hundredths)) {
      return QZ_LPR_ERR_INVALID_ARG;
    }
  }
  state->params->ignoreRects = rects;
  rectsToPixels(rects, context());
  return QZ_LPR_OK;
}

void QzLPREngine::resetIgnoreRects() {
  std::memset(&state->params->ignoreRects, 0, sizeof(QZ_LPR_IgnoreRects));
  context().ignoreMask.clear();
}

void QzLPREngine::drawIgnoreMask(const QZ_LPR_Frame& image, uint8_t value, bool clearFirst) const {
  if (image.pixels == nullptr || image.width <= 0 || image.height <= 0) return;
  // The matrix wraps the caller's pixels without copying, with rows exactly width bytes apart, so
  // drawing changes the caller's buffer.
  cv::Mat target(image.height, image.width, CV_8UC1, image.pixels);
  // Clearing comes before the ready test, so the image is zeroed even when there is no mask to
  // draw.
  if (clearFirst) target.setTo(cv::Scalar(0));
  const QzIgnoreMask& mask = state->context->ignoreMask;
  if (!mask.ready) return;
  const uint64_t count = std::min<uint64_t>(mask.count, QZ_LPR_MAX_IGNORE_RECTS);
  for (uint64_t i = 0; i < count; ++i) {
    fillMaskRect(target, hundredthsToPixels(mask.scaledRects[i], image.width, image.height), value);
  }
}
