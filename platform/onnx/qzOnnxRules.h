// The shared pieces of the operator rules (qzOnnxOperators.h), and the rules of each family of
// operators, one source file per family. Internal to the layer check.
#pragma once

#include <string>
#include <vector>

#include "platform/onnx/qzOnnxOperators.h"

namespace qz {
namespace rules {

using Values = std::vector<int64_t>;

// A rule's reason for a model that breaks what its operator defines (an axis out of range, a
// vector of another length than the operator gives it, weights that contradict the attributes):
// the values OpenCV's importer and layers would trust and read out of bounds by. The layer check
// reports such a model as damaged (ModelDefectKind), and one a rule refuses otherwise as a
// well-formed model OpenCV cannot run. The reason carries kDamageMark first.
inline constexpr char kDamageMark = '\x01';
inline std::string damage(const std::string& why) { return kDamageMark + why; }
// The reason of a shared rule (countRule, scalarRule) where the operator allows what OpenCV's
// layer does not (a broadcast operand in place of one value): no damage.
inline std::string unsupported(std::string why) {
  if (!why.empty() && why[0] == kDamageMark) why.erase(0, 1);
  return why;
}

// a * b, saturating.
uint64_t times(uint64_t a, uint64_t b);

std::string text(const Values& v);

std::string inputName(const NodeView& n, int i);

// `axis` of a tensor of `rank` axes, normalised into [0, rank) (or [0, rank] when `end` is
// allowed, as for Flatten); -1 when out of range.
int64_t normalised(int64_t axis, int64_t rank, bool end = false);

std::string axisRule(const char* what, int64_t axis, int64_t rank, bool end = false);

// Axes each in range and none twice.
std::string axesRule(const Values& axes, int64_t rank);

std::string rankRule(const NodeView& n, int i, int64_t lo, int64_t hi);

// Input i holds weights: an initializer or a Constant's value, of 32-bit floats, as OpenCV's
// layer reads it.
std::string weightRule(const NodeView& n, int i, const char* what);

// Input i holds exactly `count` elements (a per-channel vector or a scalar).
std::string countRule(const NodeView& n, int i, const char* what, uint64_t count);

// Input i, which OpenCV's importer needs as a constant, is computed ("they" or "it" `must`).
std::string fromInputData(const NodeView& n, int i, const char* what, const char* must);

// Every float attribute of the node is finite.
std::string finiteAttributes(const NodeView& n);

// The data input (input 0) is computed by a layer, not a constant.
std::string computedDataRule(const NodeView& n);

uint64_t inputWork(const NodeView& n);

// Axes of Squeeze, Unsqueeze and the reductions: an attribute before operator set `inputFrom`,
// input 1 from it on. False in `given` when there are none.
std::string axesOf(const NodeView& n, int64_t inputFrom, Values& axes, bool& given);

// A constant scalar: exactly one element.
std::string scalarRule(const NodeView& n, int i, const char* what);

inline bool valuesOf(const NodeView& n, int i, Values& values) { return n.ints(i, values); }
inline bool valuesOf(const NodeView& n, int i, std::vector<double>& values) {
  return n.floats(i, values);
}

// Input i is a constant whose values are known, as integers or as floating-point numbers.
template <typename T>
std::string valuesRule(const NodeView& n, int i, const char* what, std::vector<T>& values) {
  if (n.constant(i) && valuesOf(n, i, values)) return "";
  return fromInputData(n, i, what, "they must");
}

// Elements of ConvTranspose's column buffer: output channels x kernel area x input area.
uint64_t convTransposeColumns(const NodeView& n);

// The rules of each family, in the order of the operator list.
// Convolutions, matrix products and pooling (qzOnnxConvPool.cpp).
std::vector<OperatorRule> convPoolRules();
// Element-wise operators and activations (qzOnnxElementwise.cpp).
std::vector<OperatorRule> elementwiseRules();
// Shapes, indexing and resizing (qzOnnxShapes.cpp).
std::vector<OperatorRule> shapeRules();
// Reductions and normalisations (qzOnnxReductions.cpp).
std::vector<OperatorRule> reductionRules();
// Recurrent layers (qzOnnxRecurrent.cpp).
std::vector<OperatorRule> recurrentRules();
// Quantisation (qzOnnxQuantised.cpp; QLinearConv and QLinearMatMul are with the convolutions).
std::vector<OperatorRule> quantisedRules();
// The 8-bit operators of kMicrosoftDomain OpenCV implements and runs right (qzOnnxQuantised.cpp).
std::vector<OperatorRule> microsoftRules();

// The 8-bit tensors of OpenCV's importer (qzOnnxQuantised.cpp). It makes a node 8-bit when its
// output is named "<p>quantized", and takes that output's scale and zero point from the tensors
// "<p>scale" and "<p>zero_point", whatever the node's inputs say.
// The <p> of a name "<p>quantized" (<p> not empty); false for another name.
bool quantisedPrefix(const std::string& name, std::string& prefix);
// The domain of the 8-bit operators OpenCV's importer takes beyond the default domain.
constexpr char kMicrosoftDomain[] = "com.microsoft";
bool microsoftNode(const onnx::NodeProto& node);
// A node OpenCV runs as an 8-bit layer: one that gives 8-bit values (QuantizeLinear), or with
// `reader` one that reads them (DequantizeLinear); QLinearConv, QLinearMatMul, the listed
// operators of kMicrosoftDomain, and the operators that move 8-bit values (eightBitForm) both.
bool eightBitLayer(const onnx::NodeProto& node, bool reader);
// A MaxPool, Reshape, Flatten, Transpose, Squeeze, Unsqueeze, Concat, Resize, Pad or Split of
// the default domain whose first output is named "<p>quantized": OpenCV's importer runs it on
// 8-bit values.
bool eightBitForm(const onnx::NodeProto& node);
// The rule of such a node, beyond its operator's own; empty for any other node.
std::string eightBitFormRule(const NodeView& n);
// Output 0 is named "<p>quantized", inputs `scaleAt` and `zeroAt` are "<p>scale" and
// "<p>zero_point" (so that OpenCV reads the node's own; not asked with -1), and only 8-bit layers
// read its outputs.
std::string quantisedOutputRule(const NodeView& n, int scaleAt, int zeroAt);
// Input `dataAt` is the 8-bit output of such a node (the reader takes its input's scale and
// zero point from its own inputs, as the operator does).
std::string quantisedInputRule(const NodeView& n, int dataAt);
// Input `scaleAt` is a constant of 1 or `channels` 32-bit floats; input `zeroAt` a constant of as
// many 8-bit signed integers (or unsigned ones, with `unsignedZero`), all 0 when `zero` (OpenCV
// does not read it there).
std::string quantisationRule(const NodeView& n, int scaleAt, int zeroAt, uint64_t channels,
                             bool zero, bool unsignedZero = false);

}  // namespace rules
}  // namespace qz
