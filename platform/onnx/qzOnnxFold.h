// Constants as OpenCV 4.6's importer folds them. Internal to the layer check (qzOnnxLayers.h).
//
// The importer computes a node whose inputs are all constants at import (an Unsqueeze of an
// initializer, a Transpose of MatMul weights, a Concat of Resize scales, arithmetic of shapes) and
// hands its value on as a constant; `Shape` it folds at the declared input shapes. The layer check
// computes the same values, so that a rule that needs a constant reads what OpenCV reads.
#pragma once

#include <onnx/onnx_pb.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/onnx/qzOnnxOperators.h"

namespace qz {

// The values of a tensor (which passed the model check: its data holds what its dims give), as
// integers or as floating-point numbers; false for another kind of element or more than 2^16
// values (shapes, axes, pads and scales are short). A float read as an integer saturates.
bool tensorInts(const onnx::TensorProto& t, std::vector<int64_t>& values);
bool tensorFloats(const onnx::TensorProto& t, std::vector<double>& values);

// The operators whose nodes OpenCV's importer computes when every input is a constant.
bool foldedAtImport(const std::string& opType);

// Bytes of one element of an ONNX element type in raw data; 0 for a type the fold does not take
// (strings, complex numbers, unknown types).
uint64_t foldElementBytes(int32_t type);

// The value of `node` (of an operator foldedAtImport other than Shape) from the values of its
// inputs (null for an input left out), into `out` as raw data of the output's `dims` and element
// type `type`, which inference computed. False when the fold does not take an input's element
// type or an attribute (the value then stays unknown); the inputs passed the operator's rules and
// inference, so their shapes agree with `dims`.
bool foldNode(const onnx::NodeProto& node, int64_t opset,
              const std::vector<const onnx::TensorProto*>& inputs, const Dims& dims, int32_t type,
              onnx::TensorProto& out);

// The value OpenCV gives `Shape` of a tensor of `dims`: 64-bit integers.
void shapeValue(const Dims& dims, onnx::TensorProto& out);

}  // namespace qz

namespace qz {

// Where OpenCV 4.6's importer computes `node` (of an operator foldedAtImport other than Shape,
// every input a constant, `inputs` their values as for foldNode, `dims` its output's shape)
// otherwise than the operator defines it, so that the value foldNode gives is not the one OpenCV
// holds: why, naming the inputs or attributes. Empty when the two agree (or when OpenCV's
// importer throws, which the trial of the model sees). OpenCV reads integer constants as 32-bit
// integers and unsigned 8-bit ones shifted by -128, reverses a constant with a negative step only
// whole along the first of two axes, expands a constant along one axis, divides integers
// rounding to the nearest, and casts to integers rounding to the nearest.
std::string importFoldDefect(const onnx::NodeProto& node, int64_t opset,
                             const std::vector<const onnx::TensorProto*>& inputs, const Dims& dims);

// The chains OpenCV's importer replaces before it imports anything: an Expand whose target is
// Where(Equal(s, Mul(ConstantOfShape, k)), ConstantOfShape, v), with s, k and v Constant nodes,
// reads s instead, and the other four nodes go. Into `replaced` the positions of the nodes that
// go, into `targets` each chain's Where output with its s.
void findExpandChains(const onnx::GraphProto& g, std::unordered_set<int>& replaced,
                      std::unordered_map<std::string, std::string>& targets);

}  // namespace qz
