// The operators the engine's networks may use, and what OpenCV 4.6's layer for each assumes.
// Internal to the layer check (qzOnnxLayers.h).
#pragma once

#include <onnx/onnx_pb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qz {

using Dims = std::vector<int64_t>;

// One node at one fed size, as the rules see it: the inferred shapes of its inputs and outputs,
// which inputs OpenCV holds as constants at import, their values, and the node's attributes.
class NodeView {
 public:
  virtual ~NodeView() = default;
  virtual const onnx::NodeProto& node() const = 0;
  // The model's operator set version for the default domain.
  virtual int64_t opset() const = 0;

  int inputCount() const { return node().input_size(); }
  int outputCount() const { return node().output_size(); }
  // Input i is given (present and not an empty name left for an optional input).
  bool has(int i) const { return i < inputCount() && !node().input(i).empty(); }
  // Shapes and element types of a given input / output (the layer check knows them all).
  virtual const Dims& in(int i) const = 0;
  // The shape of input i at the first feed checked, the declared input shapes: those OpenCV's
  // importer computes its layers' fixed parameters from.
  virtual const Dims& declaredIn(int i) const = 0;
  virtual int32_t inType(int i) const = 0;
  virtual const Dims& out(int i) const = 0;
  // Input i is an initializer or the value of a Constant node: what OpenCV takes as weights.
  virtual bool weight(int i) const = 0;
  // Input i is a constant OpenCV computes at import (weights, shapes, and what its importer folds
  // from them).
  virtual bool constant(int i) const = 0;
  // Every input is a constant whose value the check knows, and OpenCV's importer computes the
  // node's value at import (qzOnnxFold.h): no layer of it runs.
  virtual bool computedAtImport() const = 0;
  // The values of a constant input, when known (weights, and the shape values inference
  // propagated); false otherwise.
  virtual bool ints(int i, std::vector<int64_t>& values) const = 0;
  virtual bool floats(int i, std::vector<double>& values) const = 0;
  // Output i is read by a node or is a graph output.
  virtual bool used(int i) const = 0;
  // Output i is read by nodes of the operators `ops` only (and is no graph output).
  virtual bool readOnlyBy(int i, const std::vector<std::string>& ops) const = 0;
  // Output i is read by 8-bit layers only (rules::eightBitLayer), and is no graph output.
  virtual bool readOnlyByEightBitLayers(int i) const = 0;
  // How often input i's name is read: by the nodes of the graph, once per input that names it,
  // and once more when it is a graph output.
  virtual int readerCount(int i) const = 0;
  // The node of the graph that gives input i; null for a graph input, an initializer or an input
  // left out.
  virtual const onnx::NodeProto* producer(int i) const = 0;
  // The model's producer_name, which OpenCV's importer reads some layers by.
  virtual const std::string& producerName() const = 0;

  const onnx::AttributeProto* attribute(const char* name) const;
  int64_t intAttribute(const char* name, int64_t fallback) const;
  float floatAttribute(const char* name, float fallback) const;
  std::string stringAttribute(const char* name, const std::string& fallback) const;
  // False when absent; true and the values otherwise.
  bool intsAttribute(const char* name, std::vector<int64_t>& values) const;
  bool floatsAttribute(const char* name, std::vector<float>& values) const;
};

// What one operator's rules say of a node: the first broken assumption (empty when none), and
// the multiply-adds of the node's run.
struct OperatorRule {
  const char* name;
  std::string (*check)(const NodeView& node);  // null: nothing beyond the common checks
  uint64_t (*work)(const NodeView& node);      // null: one per output element
};

// Elements of the working buffers a node's layer allocates beyond its outputs (ConvTranspose's
// column buffer), at 32-bit floats; 0 for most operators.
uint64_t scratchElements(const NodeView& node);

// The rule of a default-domain operator; null for an operator not on the list.
const OperatorRule* operatorRule(const std::string& opType);
// The rule of a node's operator in its domain (the default one, or the 8-bit operators of
// 'com.microsoft'); null for an operator not on the lists.
const OperatorRule* nodeRule(const onnx::NodeProto& node);
// The names on the list, in its order (for documentation and tests).
std::vector<std::string> supportedOperators();
// OpenCV's importer turns a node whose first output is named "<p>quantized" into an 8-bit layer,
// which a float layer after it reads past: only the 8-bit layers, whose rules check what they
// give and to whom, may give such a name. The defect of another node giving one; empty otherwise.
std::string eightBitNameDefect(const onnx::NodeProto& node);

// The elements of `dims`, saturating at UINT64_MAX.
uint64_t elementCount(const Dims& dims);

}  // namespace qz
