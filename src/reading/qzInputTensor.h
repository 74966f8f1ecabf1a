// Network input tensors from batches of plate crops.
//
// buildInputTensor resizes each crop to W x H; buildWarpedInputTensor first resizes it to the
// 128 x 64 source image of the rectified path and then warps it with the inverse of the affine a
// rectifier predicted for it. Both write the batch into inputs[0]:
// - element type: inputs[0]'s own; f32 receives the pixel values divided by 255, any other type
//   the raw 8-bit values;
// - grey crops fill channel 0 and, for a three-channel network, channels 1 and 2 with the same
//   values; colour crops fill their three channels in B, G, R order whatever the network channel
//   count;
// - format 0 is (N, C, H, W), format 1 (N, H, W, C).
// inputs[0] must already have the network's layout for the batch: the element type of the
// network's input, the format, and the size (N, channels, H, W) in that format's axis order (the
// run protocol in qzNetRunner.h prepares it). A colour batch replaces inputs[0] with a tensor of
// its own layout.
//
// Both refuse, with std::runtime_error("Incorrect input image.") and before writing anything: an
// empty input vector, no crop, a format other than 0 or 1, a crop that is empty or not 8-bit, a
// crop whose channel count differs from the first crop's, and a first crop with other than 3
// channels when `colour` is set or other than 1 when it is not. A grey batch whose element type or
// layout does not match inputs[0] fails in qz_tensor_tile with its qz::Exception.
#ifndef QZ_READING_QZINPUTTENSOR_H_
#define QZ_READING_QZINPUTTENSOR_H_

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

#include "platform/qzTensor.h"

// Width and height of the source image of the rectified path.
constexpr int32_t kWarpSourceWidth = 128;
constexpr int32_t kWarpSourceHeight = 64;

// Fills inputs[0] with the crops resized to width x height (pixel-area resizing). Returns 0.
int32_t buildInputTensor(const std::vector<cv::Mat>& crops, int32_t netChannels,
                         std::vector<qz::Tensor>& inputs, int32_t format, int32_t width,
                         int32_t height, bool colour);

// As buildInputTensor, each crop rectified: `affines` holds six floats per crop, row-major, in
// crop order (the rectifier's output already multiplied by 1.3). For crop i with affine A:
// A' = scaleAffineToInput(A, width, height), M = the inverse of A'; the crop is resized to
// 128 x 64 and warped with M into its width x height slice (bilinear, border 0), so output pixel
// (x, y) takes the 128 x 64 image at A' (x, y). A crop whose affine (or its inverse) holds a value
// that is not finite leaves its slice 0. Fewer than 6 * N affine values also give "Incorrect input
// image."; values beyond 6 * N are ignored. Returns 0.
int32_t buildWarpedInputTensor(const std::vector<cv::Mat>& crops, int32_t netChannels,
                               const std::vector<float>& affines, std::vector<qz::Tensor>& inputs,
                               int32_t format, int32_t width, int32_t height, bool colour);

// Brings a rectifier affine s (normalised output coordinates -1..1 to normalised source
// coordinates) to pixels: output pixels of a W x H image to source pixels of the 128 x 64 image:
//   row 0: s00 * 128 / W, s01 * 128 / H, (s02 + 1 - s00 - s01) * 64
//   row 1: s10 * 64 / W,  s11 * 64 / H,  (s12 + 1 - s10 - s11) * 32
// The identity (1, 0, 0; 0, 1, 0) at 64 x 32 gives (2, 0, 0; 0, 2, 0): the warp halves the
// 128 x 64 image without shifting it. Returns 0 when both matrices are 2 x 3 single-channel
// CV_32F and the target was written; 1, target untouched, otherwise.
int32_t scaleAffineToInput(const cv::Mat& source, cv::Mat& target, int32_t width, int32_t height);

#endif  // QZ_READING_QZINPUTTENSOR_H_
