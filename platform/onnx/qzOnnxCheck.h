// Checks an ONNX model before OpenCV's importer sees it.
//
// OpenCV's importer trusts the model: it reads an initializer's data for the element count its
// dims give, follows node inputs by name and reads node inputs by position. A damaged file (a
// half-written update, a bad copy) then makes it read past its buffers or follow null pointers.
// Every model the processor backend imports passes this check first; one that fails is refused
// like any other model that cannot be loaded.
#pragma once

#include <onnx/onnx_pb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qz {

// Limits on a model, far above any plate network: nodes over all graphs (nested ones included),
// bytes of weights (tensor data of initializers and tensor attributes, as their dims and element
// types give them), the depth of nested graphs, and the elements of one blob: a graph input as
// declared, or a layer output as computed for the declared inputs (the callers allocate both).
// The layer check (qzOnnxLayers.h) holds every tensor to the same element limit at the fed sizes.
inline constexpr int64_t kMaxModelNodes = 100000;
inline constexpr uint64_t kMaxModelWeightBytes = uint64_t{1} << 28;
inline constexpr int kMaxModelGraphDepth = 8;
inline constexpr uint64_t kMaxModelBlobElements = uint64_t{1} << 26;
// The largest serialised model parsed (a plain file or a container entry): the weights and room
// for the graph around them. A larger one is refused by its size, before it is parsed.
inline constexpr uint64_t kMaxModelBytes = kMaxModelWeightBytes + (uint64_t{64} << 20);

// The first defect found in `model`, as a short text ("node 3 (Conv) reads 'w', which nothing
// before it defines"); empty when the model passes. Checked, in every graph and nested graph:
//   - the model declares an operator set; a node of an operator the ONNX library knows (in the
//     operator set declared for its domain) has an input and output count its schema allows; a
//     convolution's group is at least 1;
//   - every node has an op type; every name a node reads is empty (an optional input left out),
//     a graph input, an initializer or the output of an earlier node of this graph or of an
//     enclosing one; every graph output is defined that way;
//   - every tensor (initializers, tensor attributes) has a known element type, dims that are not
//     negative, and data, inline and in the field its type uses (raw or typed), holding exactly
//     the element count its dims give; sparse tensors and external data are refused;
//   - the limits above (for blobs: the graph inputs' declared shapes).
// What a defect of the model checks says of the model:
//   - kDamaged: it breaks the ONNX format or what an operator defines (shape inference refuses
//     it, a name is defined twice, an axis is out of range, a vector or weights contradict the
//     shapes the operator gives them), which OpenCV's importer would trust and read out of bounds
//     by;
//   - kNotSupported: a well-formed model OpenCV cannot run, or runs wrong, at a fed size (an
//     operator, a domain or a form of an operator OpenCV lacks or gets wrong);
//   - kOverBudget: a well-formed model above the budgets of one run.
enum class ModelDefectKind { kDamaged, kNotSupported, kOverBudget };

std::string onnxModelDefect(const onnx::ModelProto& model);
// The same, and what it says of the model: a defect of the limits is kOverBudget, external data
// and sparse tensors kNotSupported, any other kDamaged.
std::string onnxModelDefect(const onnx::ModelProto& model, ModelDefectKind& kind);

// True when a computed shape has no negative axis and at most kMaxModelBlobElements elements.
bool shapeWithinLimit(const std::vector<int>& shape);

}  // namespace qz
