// Checks what an ONNX model means before OpenCV's importer sees it: every layer sound and
// affordable at the input sizes the engine feeds it.
//
// The model check (qzOnnxCheck.h) refuses damage to a model's form. OpenCV 4.6's importer and
// layers also trust what a well-formed model says: a convolution weight with a zero dimension is
// divided by, an axis is used as an index unchecked, a per-channel vector is read for as many
// channels as the input has, and a layer allocates whatever its shapes come to. So the shape of
// every tensor is computed first, with the ONNX library's shape inference (strict, with type
// checks and data propagation), at each size the engine will feed, and every node is checked
// against those shapes and its constant values by the rules of its operator (qzOnnxOperators.h).
// Operators outside the list the engine's networks need are refused by name.
#pragma once

#include <onnx/onnx_pb.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/onnx/qzOnnxCheck.h"

namespace qz {

// Budgets of one run of a network at one fed size, far above any plate network (the benchmarks'
// detector, a ResNet-like trunk, makes 1.3 G multiply-adds, 2.6 GFLOPs, at 384 x 288 and holds
// about 30 MB of tensors; 5.2 G and 110 MB at 768 x 576):
//   - the elements of the largest tensor (kMaxModelBlobElements in qzOnnxCheck.h);
//   - the bytes of all tensors of one run together (graph inputs and every node output, at least
//     4 bytes an element as OpenCV keeps them): a bound on the run's peak memory;
//   - the multiply-adds of one run: about 40 times the benchmarks' detector at 384 x 288;
//   - the inputs of one node.
// The weights are limited by kMaxModelWeightBytes (qzOnnxCheck.h).
inline constexpr uint64_t kMaxModelRunBytes = uint64_t{1} << 30;
inline constexpr uint64_t kMaxModelMultiplyAdds = uint64_t{50} * 1000 * 1000 * 1000;
inline constexpr int kMaxNodeInputs = 256;
// The most axes of any tensor.
inline constexpr int kMaxTensorRank = 6;

// The shapes of a model's graph inputs (those that are not initializers, in graph order) at one
// size the engine feeds; `label` names the size in messages ("1x3x288x384").
struct ModelFeed {
  std::vector<std::vector<int64_t>> inputs;
  std::string label;
};

// The first defect found in `model` (which passed onnxModelDefect) at any of `feeds`, as a short
// text ("at input 1x3x288x384, node 2 (Conv) reads 3 channels, its weights take 6"); empty when
// every layer is sound and within the budgets at every feed. Checked, before any feed:
//   - the model's operator set for the default domain is one the ONNX library knows;
//   - every node is of an operator of the list, in the default domain, with at most
//     kMaxNodeInputs inputs, and gives names nothing else defines;
//   - every initializer has dimensions of at least 1 (an empty tensor only where an operator
//     takes it for an input left out: Resize's roi and scales);
// then, at each feed, node by node in graph order, with the graph inputs of the feed's shapes:
//   - the operator's rules hold on the node's inputs and attributes;
//   - the ONNX library's shape inference (with type checks and the propagation of shape values)
//     computes every output fully (one that depends on the input data is refused), with every
//     dimension at least 1 and at most kMaxTensorRank axes;
//   - the budgets above hold;
// and at every feed after the first, no layer OpenCV merges right only at the first input shape
// it runs (qzOnnxFusion.h).
// Inference runs node by node, each node only after its inputs passed, and its rules before it:
// the library's inference functions trust their inputs too (a stride of 0 divides by zero).
// `model` is not changed; it is taken as mutable only because the library's inference context
// takes its nodes so.
std::string onnxLayerDefect(onnx::ModelProto& model, const std::vector<ModelFeed>& feeds);

// The defect and what it says of the model (ModelDefectKind, qzOnnxCheck.h).
std::string onnxLayerDefect(onnx::ModelProto& model, const std::vector<ModelFeed>& feeds,
                            ModelDefectKind& kind);

}  // namespace qz
