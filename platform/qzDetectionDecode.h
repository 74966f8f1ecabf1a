// Decoding and suppression of the raw outputs of the FCOS and YOLO-FastestV2 detection
// networks, as a common trainer exports them (one map per head and level).
//
// Each detector calls two functions: one turns the raw maps into per-location boxes and
// scores (the predictions), the other keeps the best of them. Both suppressions give the
// same result list, empty when nothing is kept, else three tensors:
//   [0] boxes      K x 4 f32: x1, y1, x2, y2 as fractions of the network input
//   [1] class ids  K x 1 x 1 x 1 i32
//   [2] scores     K f32
// in the order the detections were kept (best score first).
//
// FCOS (processPredictions + nmsPostProcess). The outputs are L class maps, then L box
// maps, then L centre-ness maps (L >= 1, graph order, batch first, NCHW or NHWC as each
// tensor's layout says, f32 or f16):
// - class map: C logits per location; the class id is the channel;
// - box map: distances l, t, r, b from the location to the box edges, in network-input
//   pixels (a negative distance is read as 0);
// - centre-ness map: one logit per location.
// The stride s of a level is the smallest power of two with ceil(W / s) = w and
// ceil(H / s) = h for its grid of w x h locations; location (j, i) sits at
// ((j + 0.5) s, (i + 0.5) s) of the input; the score of class c is
// sqrt(sigmoid(cls_c) * sigmoid(ctr)).
// Worked example, input 352 x 352 (grids 44, 22, 11, 6, 3): on the 22 x 22 grid, s = 16;
// location (j = 5, i = 2) sits at (88, 40); distances (8, 4, 24, 12) give the box
// (80, 36)-(112, 52), that is (0.2273, 0.1023, 0.3182, 0.1477) of the input; logits
// cls_1 = 2 and ctr = 0 give the score sqrt(0.8808 * 0.5) = 0.6636.
//
// YOLO-FastestV2 (yoloFastestV2ProcessPredictions + yoloFastestV2NmsPostProcess). The
// outputs are six maps: box (12 channels), objectness (3) and classes (C) of the
// stride-16 grid, then the same three of the stride-32 grid (w32 = ceil(w16 / 2),
// h32 = ceil(h16 / 2)). Box channels go anchor by anchor (x, y, w, h); anchor pairs 0 to 2
// serve the stride-16 grid, 3 to 5 the stride-32 grid, as fractions of the (square)
// input. For location (j, i) of a w x h grid and its anchor (a_w, a_h):
//   cx = (j + 2 sigmoid(x) - 0.5) / w,  cy = (i + 2 sigmoid(y) - 0.5) / h,
//   bw = (2 sigmoid(w))^2 a_w,          bh = (2 sigmoid(h))^2 a_h,
// the class is the argmax of the softmax over the class logits (the first of equal ones),
// and the score is sigmoid(obj)^0.6 * p_class^0.4.
// Worked example: on a 22 x 22 grid, location (10, 4) with x = y = w = h = 0 and anchor
// (0.1, 0.05) gives cx = 10.5 / 22, cy = 4.5 / 22, bw = 0.1, bh = 0.05; obj = 0 and a
// single class give the score 0.5^0.6 = 0.6598.
//
// A location any of whose values (or whose decoded box) is not finite never becomes a
// detection. Outputs that fit nowhere (their count, channels, grid sizes or batch)
// throw qz::Exception (kStatusBadArgument).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/qzTensor.h"

namespace qz {

// FCOS maps -> predictions: [0] boxes N x M x 4 f32 (fractions of the input), [1] scores
// N x M x C f32, M the locations of all levels (level by level, row by row). A location
// with a non-finite value has NaN scores. inputWidth and inputHeight are the network
// input size in pixels (both >= 1). The three options name other head conventions,
// none of which is served: each must be false (true throws kStatusUnsupported).
void processPredictions(const std::vector<Tensor>& outputs, std::vector<Tensor>& predictions,
                        int32_t inputWidth, int32_t inputHeight, bool option0, bool option1,
                        bool option2);

// Suppression of FCOS predictions. `batchSize` must be the predictions' batch, and 1 (the
// result has no batch axis). Every (location, class) whose score is at least
// `scoreThreshold` is a candidate; candidates are walked by descending score (ties: the
// lower location, then the lower class) and one is kept unless its IoU with a kept one
// of its class (of any class when `perClass` is false) exceeds `iouThreshold`. At most
// `maxDetections` are kept of each class (of all classes together when `perClass` is
// false), so one class never crowds out another: 120 separate class-0 locations at 0.995
// and one class-1 location at 0.949 keep 100 of class 0 and the class-1 one.
void nmsPostProcess(const std::vector<Tensor>& predictions, std::vector<Tensor>& result,
                    int32_t batchSize, float scoreThreshold, float iouThreshold,
                    size_t maxDetections, bool perClass);

// YOLO-FastestV2 maps -> predictions: [0] boxes N x M x 4 f32, [1] scores N x M x 1 f32
// (NaN for a non-finite location), [2] class ids N x M x 1 i32; M = 3 (w16 h16 + w32 h32),
// prediction m of a level is ((i w + j) 3 + a). `anchors` holds the 12 anchor values.
void yoloFastestV2ProcessPredictions(const std::vector<Tensor>& outputs,
                                     std::vector<Tensor>& predictions,
                                     const std::vector<float>& anchors);

// Suppression of the predictions of batch position 0, across classes, as nmsPostProcess
// with perClass false (ties: the lower prediction index).
void yoloFastestV2NmsPostProcess(const std::vector<Tensor>& predictions,
                                 std::vector<Tensor>& result, float scoreThreshold,
                                 float iouThreshold, size_t maxDetections);

}  // namespace qz
