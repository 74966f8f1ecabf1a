// Layers whose OpenCV implementation prints to the process's error stream before it fails are
// imported as a guarded layer of our own: it checks what would make OpenCV's layer print, fails
// there with a cv::Exception that says why (and prints nothing), and otherwise runs OpenCV's own
// layer unchanged.
//
// OpenCV 4.6's MaxUnpool writes nine lines to std::cerr, then throws, when an index lies outside
// its output plane: OpenCV's MaxPool leaves the index of a window at -1 when no value beats
// -FLT_MAX (every value NaN or -inf, as a logarithm of values at or below 0 gives) and, in its
// vectorised rows, when the window's first value is NaN. The guard is the only narrow way to keep
// that printing from the application: std::cerr is shared with the host's threads.
#pragma once

#include <onnx/onnx_pb.h>

#include <string>

namespace qz {

// The model's bytes as the in-process import reads them: every MaxUnpool node renamed to the
// guarded layer's type (registered with OpenCV's layer factory on the first call). Empty when the
// model has no such node: the bytes are imported as they are.
std::string guardedModelBytes(onnx::ModelProto& model);
// The model has a node that guardedModelBytes renames.
bool hasGuardedLayers(const onnx::ModelProto& model);

}  // namespace qz
