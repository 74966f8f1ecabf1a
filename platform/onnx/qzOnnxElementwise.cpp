// The rules of element-wise operators and activations (qzOnnxRules.h).
#include <string>
#include <vector>

#include "platform/onnx/qzOnnxRules.h"

namespace qz {
namespace rules {

namespace {

std::string preluRule(const NodeView& n) {
  std::string e;
  if (!(e = rankRule(n, 0, 2, 5)).empty() || !(e = weightRule(n, 1, "slopes")).empty()) return e;
  const uint64_t have = elementCount(n.in(1));
  if (have != 1 && have != static_cast<uint64_t>(n.in(0)[1])) {
    // Slopes that do not broadcast to the input contradict the operator; others are a form of
    // it OpenCV's layer does not follow.
    const Dims& x = n.in(0);
    const Dims& k = n.in(1);
    bool broadcast = k.size() <= x.size();
    for (size_t a = 0; broadcast && a < k.size(); ++a) {
      const int64_t side = x[x.size() - k.size() + a];
      broadcast = k[a] == 1 || k[a] == side;
    }
    const std::string why = "has slopes " + inputName(n, 1) + " of " + std::to_string(have) +
                            " elements for " + std::to_string(x[1]) + " channels";
    return broadcast ? why : damage(why);
  }
  return "";
}

std::string clipRule(const NodeView& n) {
  std::string e;
  for (int i = 1; i <= 2; ++i)
    if (n.has(i) && !(e = scalarRule(n, i, i == 1 ? "minimum" : "maximum")).empty()) return e;
  return finiteAttributes(n);
}

// Two computed inputs of one rank and other shapes: OpenCV's importer makes a Scale layer of them
// (Add, Sub and Sum: the second input as the bias; Mul and Div: the input of fewer elements as
// the weights). The layer lays that input's K elements along the axes 1 to e - 1 of the other,
// e the first axis where their lengths multiply to K, and repeats it over the rest and over the
// batch. The operator broadcasts by shape instead: the two agree only where the smaller input is
// 1 on the batch, the other's lengths on the axes 1 to e - 1 and 1 after them. Elsewhere the layer
// gives other values (a sum of 1 x T x C and 1 x 1 x C with T = C adds along T), or fails to run
// where no e exists (left to the trial). For Add, Sub and Sum a first input of fewer elements
// gives the layer's output its shape, which is not the operator's.
std::string scaleLayoutDefect(const NodeView& n) {
  const std::string& op = n.node().op_type();
  if (op != "Add" && op != "Sub" && op != "Sum" && op != "Mul" && op != "Div") return "";
  if (n.inputCount() != 2 || !n.has(0) || !n.has(1) || n.constant(0) || n.constant(1)) return "";
  if (n.in(0) == n.in(1)) return "";
  const bool product = op == "Mul" || op == "Div";
  int big = 0;
  if (elementCount(n.in(1)) > elementCount(n.in(0))) {
    if (!product)
      return "takes its shape from its first input " + inputName(n, 0) + " " + text(n.in(0)) +
             " in OpenCV's layer, smaller than the second " + text(n.in(1));
    big = 1;
  }
  const Dims& a = n.in(big);
  const Dims& b = n.in(1 - big);
  const uint64_t k = elementCount(b);
  size_t e = 0;
  uint64_t run = 1;
  for (size_t axis = 1; axis < a.size(); ++axis) {
    run *= static_cast<uint64_t>(a[axis]);
    if (run == k) {
      e = axis + 1;
      break;
    }
  }
  if (e == 0) return "";
  bool same = !b.empty() && b[0] == 1;
  for (size_t axis = 1; same && axis < b.size(); ++axis)
    same = b[axis] == (axis < e ? a[axis] : 1);
  if (same) return "";
  return "combines " + inputName(n, 1 - big) + " " + text(b) + " with " + inputName(n, big) + " " +
         text(a) + ", which OpenCV's layer lays along axes 1 to " + std::to_string(e - 1) +
         " of the latter, not as the operator broadcasts";
}

// Element-wise operators: a constant never raises the rank of the other side (OpenCV scales or
// shifts the other input by it, channel by channel), and two computed inputs have one rank.
std::string elementwiseRule(const NodeView& n) {
  size_t computedRank = 0;
  bool anyComputed = false;
  for (int i = 0; i < n.inputCount(); ++i) {
    if (!n.has(i) || n.constant(i)) continue;
    if (anyComputed && n.in(i).size() != computedRank)
      return "adds inputs of " + std::to_string(computedRank) + " and " +
             std::to_string(n.in(i).size()) + " axes";
    computedRank = n.in(i).size();
    anyComputed = true;
  }
  if (!anyComputed) return "";
  const std::string layout = scaleLayoutDefect(n);
  if (!layout.empty()) return layout;
  for (int i = 0; i < n.inputCount(); ++i) {
    if (!n.has(i) || !n.constant(i)) continue;
    if (n.in(i).size() > computedRank)
      return "broadcasts the constant " + inputName(n, i) + " of " +
             std::to_string(n.in(i).size()) + " axes onto an input of " +
             std::to_string(computedRank);
    // OpenCV's layer reads the constant as 32-bit floats whatever its type: its importer turns
    // only doubles and half floats into them, and keeps 8-bit values in one byte each.
    const int32_t type = n.inType(i);
    if (type != onnx::TensorProto::FLOAT && type != onnx::TensorProto::DOUBLE &&
        type != onnx::TensorProto::FLOAT16)
      return "combines its input with the constant " + inputName(n, i) + " of element type " +
             std::to_string(type) + ", which its layer reads as 32-bit floats";
  }
  return "";
}

uint64_t elementwiseWork(const NodeView& n) {
  const uint64_t terms = n.inputCount() > 1 ? static_cast<uint64_t>(n.inputCount() - 1) : 1;
  return times(elementCount(n.out(0)), terms);
}

std::string dropoutRule(const NodeView& n) {
  if (n.outputCount() > 1 && n.used(1)) return "gives its mask, which its layer does not";
  return "";
}

// Pow: OpenCV's Power layer takes one exponent, which its importer reads at import.
std::string powRule(const NodeView& n) {
  std::string e;
  std::vector<double> exponent;
  if (!(e = scalarRule(n, 1, "exponent")).empty()) return unsupported(e);
  return valuesRule(n, 1, "exponent", exponent);
}

// Equal, Greater, Less: OpenCV's Compare layer compares its computed first input with a constant
// of one element, or with a second computed input of the same shape. A constant first operand
// would be compared the other way round; a constant of several elements would be laid along the
// channels, not broadcast as the operator does.
std::string compareRule(const NodeView& n) {
  if (n.constant(0))
    return "compares the constant " + inputName(n, 0) +
           " with a layer; its layer takes the "
           "constant second";
  if (n.constant(1)) return unsupported(countRule(n, 1, "operand", 1));
  if (n.in(0) != n.in(1)) return "compares inputs of other shapes";
  return "";
}

}  // namespace

std::vector<OperatorRule> elementwiseRules() {
  return {
      {"Relu", nullptr, nullptr},
      {"LeakyRelu", nullptr, nullptr},
      {"PRelu", preluRule, nullptr},
      {"Sigmoid", nullptr, nullptr},
      {"Tanh", nullptr, nullptr},
      {"Clip", clipRule, nullptr},
      {"HardSigmoid", finiteAttributes, nullptr},
      {"HardSwish", nullptr, nullptr},
      {"Exp", nullptr, nullptr},
      {"Elu", nullptr, nullptr},
      {"Selu", nullptr, nullptr},
      {"Celu", finiteAttributes, nullptr},
      {"ThresholdedRelu", nullptr, nullptr},
      {"Shrink", nullptr, nullptr},
      {"Abs", nullptr, nullptr},
      {"Neg", nullptr, nullptr},
      {"Sign", nullptr, nullptr},
      {"Ceil", nullptr, nullptr},
      {"Floor", nullptr, nullptr},
      {"Round", nullptr, nullptr},
      {"Sqrt", nullptr, nullptr},
      {"Log", nullptr, nullptr},
      {"Reciprocal", nullptr, nullptr},
      {"Erf", nullptr, nullptr},
      {"Softplus", nullptr, nullptr},
      {"Softsign", nullptr, nullptr},
      {"Sin", nullptr, nullptr},
      {"Cos", nullptr, nullptr},
      {"Tan", nullptr, nullptr},
      {"Asin", nullptr, nullptr},
      {"Acos", nullptr, nullptr},
      {"Atan", nullptr, nullptr},
      {"Sinh", nullptr, nullptr},
      {"Cosh", nullptr, nullptr},
      {"Asinh", nullptr, nullptr},
      {"Acosh", nullptr, nullptr},
      {"Atanh", nullptr, nullptr},
      {"Pow", powRule, nullptr},
      {"Add", elementwiseRule, elementwiseWork},
      {"Sub", elementwiseRule, elementwiseWork},
      {"Mul", elementwiseRule, elementwiseWork},
      {"Div", elementwiseRule, elementwiseWork},
      {"Sum", elementwiseRule, elementwiseWork},
      {"Max", elementwiseRule, elementwiseWork},
      {"Min", elementwiseRule, elementwiseWork},
      {"Equal", compareRule, nullptr},
      {"Greater", compareRule, nullptr},
      {"Less", compareRule, nullptr},
      {"Identity", nullptr, nullptr},
      {"Dropout", dropoutRule, nullptr},
      {"Cast", nullptr, nullptr},
  };
}

}  // namespace rules
}  // namespace qz
