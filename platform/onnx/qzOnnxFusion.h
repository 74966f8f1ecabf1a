// Layers OpenCV 4.6 merges into others right only at the first input shape it runs them at.
// Internal to the layer check.
#pragma once

#include <onnx/onnx_pb.h>

#include <string>
#include <unordered_map>

namespace qz {

// OpenCV allocates a network again at each new input shape (batch included), and some layers it
// merges at one allocation are merged wrongly at the next; their results are right only at the
// first input shape the network runs at:
//   - into a transposed convolution it merges the layers after it that scale and shift each
//     channel (BatchNormalization, Mul, Div, Add, Sub or Sum with a constant of one element or one
//     per channel, Neg; through Identity and Dropout), when the convolution's output is read by
//     that one node. On every later allocation the layer keeps the bias it merged before and
//     merges the scale and shift into it again: b <- b * w + s once more. That leaves the bias as
//     it was only where w = 0 or b0 * (w - 1) + s = 0 on every channel (b0 the convolution's own
//     bias).
//   - InstanceNormalization runs as a mean-and-variance layer with its scale and bias merged in;
//     on every later allocation the layer keeps them and they also run as a layer of their own,
//     so they apply twice (harmless only for a scale of 1 and a bias of 0).
// A transposed convolution of more than one group takes a per-channel scale that is not the same
// on every channel into the wrong channels' weights (its merge lays the weights out as if of one
// group): wrong at every input shape, the first included.
//
// The first such node (or pair) in `graph`, as the subject and reason ("node 3 (ConvTranspose)
// and node 4 (BatchNormalization) run as one layer ..."); empty when there is none. `everyShape`
// is set when the pair is wrong at the first input shape too. `constants` holds the values of
// initializers, Constant nodes and folded nodes by name.
std::string firstShapeOnlyDefect(
    const onnx::GraphProto& graph,
    const std::unordered_map<std::string, const onnx::TensorProto*>& constants, bool& everyShape);

}  // namespace qz
