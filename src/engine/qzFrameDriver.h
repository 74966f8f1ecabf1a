// The frame driver: one checked frame in, the engine's own result set out.
//
// runFrameDriver refuses a frame it cannot read safely before it touches a pixel, blanks the
// ignore rectangles in the host's luma plane, has the plate read stage read at most 15 plates,
// keeps the readings whose length fits the character bounds, matches them against the plate
// formats of profile record 0, lists the detector boxes of the frame in the last-results buffer
// and fills up to 32 records of the frame context with one QzLPScores each for the tracker.
// Readings and boxes arrive in pixels of the video size; records and box items leave in pixels
// of the frame (see scaleToFrame).
#ifndef QZ_ENGINE_QZFRAMEDRIVER_H_
#define QZ_ENGINE_QZFRAMEDRIVER_H_

#include <cstdint>

#include "common/qzLPScores.h"
#include "qz_lpr.h"

class QzLPREngine;

// Most readings the driver asks for per frame.
constexpr uint32_t kMaxReadingsPerFrame = 15;

// Runs the driver on a frame that passed checkFrame, writing the context's results and scores
// (pass engine.context().results and .scores) and the detector part of the last-results buffer.
//   -2: no engine state; a frame smaller than the video size or with a stride below the video
//       width; a plane of width or height 0 or below, or a row step of 0 or below its width.
//   -1: a plane whose rows times its step exceed 2^30 bytes.
//   -5: no frame context or no video parameters yet; a null luma or second-plane pointer; the
//       read stage failed or threw (its partial readings stay in the slots; results, scores and
//       the last-results buffer are unchanged).
// Every refusal comes before any pixel is written. On 0 the ignore rectangles are 0 in the
// host's luma plane, results.count readings are recorded and the box list is replaced.
int32_t runFrameDriver(QzLPREngine& engine, const QZ_LPR_Frame& frame, QZ_LPR_LPInfoExSet& results,
                       QzLPScores* scores);

// A coordinate in pixels of the video size as pixels of the frame: value * frameSize taken as an
// integer, times 1 / videoSize in single precision, rounded to the nearest integer with halves
// going to the even one. Equal sizes leave every value unchanged. 5 * 3 / 2 = 7.5 gives 8,
// 3 * 3 / 2 = 4.5 gives 4.
int32_t scaleToFrame(int64_t value, int32_t frameSize, int32_t videoSize);

#endif  // QZ_ENGINE_QZFRAMEDRIVER_H_
