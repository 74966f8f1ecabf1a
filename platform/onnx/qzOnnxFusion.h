// Layers OpenCV 4.6 merges into a transposed convolution, and the results that merge spoils.
// Internal to the layer check.
#pragma once

#include <onnx/onnx_pb.h>

#include <string>
#include <unordered_map>

namespace qz {

// When OpenCV allocates a network it merges into a transposed convolution the layers after it
// that scale and shift each channel (BatchNormalization, Mul, Div, Add, Sub or Sum with a
// constant of one element or one per channel, Neg; through Identity and Dropout), when the
// convolution's output is read by that one node. On every later allocation (any new input shape,
// batch included) the layer keeps the bias it merged before and merges the scale and shift into
// it again: b <- b * w + s once more. Its results stay right only where that leaves the bias as
// it was (w = 0, or b0 * (w - 1) + s = 0 on every channel, b0 the convolution's own bias).
//
// The first such merge in `graph` that changes the bias, as "node 3 (ConvTranspose) and node 4
// (BatchNormalization) ..." (the reason's subject); empty when there is none. `constants` holds
// the values of initializers, Constant nodes and folded nodes by name.
std::string mergedTransposedConvolution(
    const onnx::GraphProto& graph,
    const std::unordered_map<std::string, const onnx::TensorProto*>& constants);

}  // namespace qz
