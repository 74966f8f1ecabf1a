// The rules of quantisation (qzOnnxRules.h).
//
// OpenCV 4.6's importer runs a model's 8-bit part by names, as quantising tools write it: a node
// whose output is named "<p>quantized" becomes an 8-bit layer, and its output's scale and zero
// point are those of the tensors "<p>scale" and "<p>zero_point". A QuantizeLinear named
// otherwise quantises by a scale of 1 (wrong values); a float layer reading an 8-bit tensor reads
// past it. So the 8-bit part is accepted where the names say what the node's inputs say, and its
// tensors go to 8-bit layers only. Those are QuantizeLinear and DequantizeLinear, QLinearConv and
// QLinearMatMul, the operators of the domain 'com.microsoft' OpenCV implements (measured right to
// one output quantum, its requantisation's rounding; QLinearSoftmax fails), and the operators that
// move 8-bit values without computing new ones, which quantising tools leave on the 8-bit data
// with their output named "<p>quantized" (measured exact; OpenCV's 8-bit AveragePool fails, its
// 8-bit Gather fails or picks wrong values, its 8-bit Resize runs only nearest). Its scales and zero points are single values (OpenCV's layers
// read one, or one per output channel for the weights), the zero points 8-bit integers, unsigned
// ones too except for weights (the importer reads every unsigned 8-bit constant shifted by -128,
// so a zero point and the values it quantises stay consistent).
#include <algorithm>
#include <string>
#include <vector>

#include "platform/onnx/qzOnnxRules.h"

namespace qz {
namespace rules {

namespace {

// Inputs `scaleAt` and `zeroAt` are named "<prefix>scale" and "<prefix>zero_point".
bool namedAfter(const NodeView& n, const std::string& prefix, int scaleAt, int zeroAt) {
  return n.has(scaleAt) && n.has(zeroAt) && n.node().input(scaleAt) == prefix + "scale" &&
         n.node().input(zeroAt) == prefix + "zero_point";
}

// QuantizeLinear and DequantizeLinear read an unsigned zero point right too.
std::string quantizeRule(const NodeView& n) {
  std::string e;
  if (!(e = quantisedOutputRule(n, 1, 2)).empty()) return e;
  return quantisationRule(n, 1, 2, 1, false, true);
}

// DequantizeLinear takes its own scale and zero point, whatever they are named.
std::string dequantizeRule(const NodeView& n) {
  std::string e;
  if (!(e = quantisedInputRule(n, 0)).empty()) return e;
  return quantisationRule(n, 1, 2, 1, false, true);
}

}  // namespace

constexpr char kSuffix[] = "quantized";
constexpr size_t kSuffixLength = sizeof(kSuffix) - 1;

// The <p> of a name "<p>quantized" (<p> not empty); false for another name.
bool quantisedPrefix(const std::string& name, std::string& prefix) {
  if (name.size() <= kSuffixLength ||
      name.compare(name.size() - kSuffixLength, kSuffixLength, kSuffix) != 0)
    return false;
  prefix = name.substr(0, name.size() - kSuffixLength);
  return true;
}

// The operators that move or pick 8-bit values unchanged, which OpenCV's importer turns into
// 8-bit layers by their output's name.
bool eightBitForm(const onnx::NodeProto& node) {
  static const std::vector<std::string> ops = {"MaxPool", "Reshape",   "Flatten", "Transpose",
                                               "Squeeze", "Unsqueeze", "Concat",  "Resize",
                                               "Pad",     "Split"};
  std::string prefix;
  return (node.domain().empty() || node.domain() == "ai.onnx") && node.output_size() > 0 &&
         std::find(ops.begin(), ops.end(), node.op_type()) != ops.end() &&
         quantisedPrefix(node.output(0), prefix);
}

const std::vector<std::string>& microsoftQuantisedOperators() {
  static const std::vector<std::string> ops = {
      "QLinearAdd",         "QLinearMul",     "QLinearGlobalAveragePool",
      "QLinearAveragePool", "QLinearSigmoid", "QLinearLeakyRelu",
      "QLinearConcat"};
  return ops;
}

bool microsoftNode(const onnx::NodeProto& node) { return node.domain() == kMicrosoftDomain; }

bool eightBitLayer(const onnx::NodeProto& node, bool reader) {
  const std::string& op = node.op_type();
  if (microsoftNode(node))
    return std::find(microsoftQuantisedOperators().begin(), microsoftQuantisedOperators().end(),
                     op) != microsoftQuantisedOperators().end();
  if (!node.domain().empty() && node.domain() != "ai.onnx") return false;
  if (op == "QLinearConv" || op == "QLinearMatMul") return true;
  if (op == (reader ? "DequantizeLinear" : "QuantizeLinear")) return true;
  return eightBitForm(node);
}

std::string quantisedOutputRule(const NodeView& n, int scaleAt, int zeroAt) {
  std::string prefix;
  if (!quantisedPrefix(n.node().output(0), prefix) ||
      (scaleAt >= 0 && !namedAfter(n, prefix, scaleAt, zeroAt)))
    return "takes its scale and zero point from tensors named after its output ('<p>quantized' "
           "reads '<p>scale' and '<p>zero_point'), and its names are other";
  for (int k = 0; k < n.outputCount(); ++k)
    if (n.used(k) && !n.readOnlyByEightBitLayers(k))
      return "gives its 8-bit values to other than DequantizeLinear, QLinearConv, QLinearMatMul "
             "or another 8-bit layer";
  return "";
}

std::string quantisedInputRule(const NodeView& n, int dataAt) {
  std::string prefix;
  const onnx::NodeProto* from = n.producer(dataAt);
  if (from == nullptr || !quantisedPrefix(n.node().input(dataAt), prefix) ||
      !eightBitLayer(*from, false))
    return "takes " + inputName(n, dataAt) + " from other than an 8-bit layer";
  return "";
}

std::string quantisationRule(const NodeView& n, int scaleAt, int zeroAt, uint64_t channels,
                             bool zero, bool unsignedZero) {
  std::string e;
  if (!(e = weightRule(n, scaleAt, "scale")).empty()) return e;
  const uint64_t count = elementCount(n.in(scaleAt));
  if (count != 1 && count != channels)
    return "has " + std::to_string(count) + " scales where 1 or " + std::to_string(channels) +
           " belong";
  std::vector<double> scales;
  if (!(e = valuesRule(n, scaleAt, "scale", scales)).empty()) return e;
  Values zeros;
  const bool unsignedOne = unsignedZero && n.inType(zeroAt) == onnx::TensorProto::UINT8;
  if (!n.weight(zeroAt) || (n.inType(zeroAt) != onnx::TensorProto::INT8 && !unsignedOne) ||
      (!unsignedOne && !n.ints(zeroAt, zeros)))
    return "has no zero point of 8-bit signed integers, the only kind its layer reads";
  const uint64_t zeroCount = unsignedOne ? elementCount(n.in(zeroAt)) : zeros.size();
  if (zeroCount != 1 && zeroCount != channels)
    return "has " + std::to_string(zeroCount) + " zero points where 1 or " +
           std::to_string(channels) + " belong";
  if (zero)
    for (const int64_t z : zeros)
      if (z != 0) return "has a weight zero point other than 0, which its layer does not read";
  return "";
}

namespace {

// Input `at` is 8-bit: the output of an 8-bit layer, or (with `constantAllowed`) a constant of
// 8-bit integers; inputs `at` + 1 and `at` + 2 its single scale and zero point.
std::string operandRule(const NodeView& n, int at, bool constantAllowed) {
  std::string e;
  if (constantAllowed && n.weight(at)) {
    if (n.inType(at) != onnx::TensorProto::INT8 && n.inType(at) != onnx::TensorProto::UINT8)
      return "takes " + inputName(n, at) + " other than a constant of 8-bit integers";
  } else if (!(e = quantisedInputRule(n, at)).empty()) {
    return e;
  }
  return quantisationRule(n, at + 1, at + 2, 1, false, true);
}

std::string countRule(const NodeView& n, int inputs) {
  if (n.inputCount() == inputs && n.outputCount() == 1) return "";
  return "has " + std::to_string(n.inputCount()) + " inputs and " +
         std::to_string(n.outputCount()) + " outputs, its operator takes " +
         std::to_string(inputs) + " and gives 1";
}

// The channels come last with channels_last 1, which OpenCV's 8-bit pooling does not follow.
std::string channelsFirstRule(const NodeView& n) {
  if (n.intAttribute("channels_last", 0) == 0) return "";
  return "has channels_last 1, which its layer does not follow (it pools as channels first)";
}

// QLinearAdd and QLinearMul: two 8-bit operands, one of which may be a constant, into an output
// of their own scale. Two computed operands have the same shape: OpenCV's layer does not
// broadcast them (a run fails).
std::string eltwiseRule(const NodeView& n) {
  std::string e;
  if (!(e = countRule(n, 8)).empty() || !(e = operandRule(n, 0, true)).empty() ||
      !(e = operandRule(n, 3, true)).empty() ||
      !(e = quantisationRule(n, 6, 7, 1, false, true)).empty() ||
      !(e = quantisedOutputRule(n, -1, -1)).empty())
    return e;
  if (n.weight(0) && n.weight(3)) return "takes two constants; one operand must be computed";
  if (!n.weight(0) && !n.weight(3) && n.in(0) != n.in(3))
    return "takes operands of the shapes " + text(n.in(0)) + " and " + text(n.in(3)) +
           ", which its layer does not broadcast";
  return "";
}

// One 8-bit operand into an output of its own scale (QLinearSigmoid, QLinearLeakyRelu).
std::string unaryRule(const NodeView& n) {
  std::string e;
  if (!(e = countRule(n, 5)).empty() || !(e = operandRule(n, 0, false)).empty() ||
      !(e = quantisationRule(n, 3, 4, 1, false, true)).empty())
    return e;
  return quantisedOutputRule(n, -1, -1);
}

// QLinearGlobalAveragePool and QLinearAveragePool read their output's scale by its name (other
// names give other values); the average pool leaves padding out of the average, which its layer
// counts in (23 quanta off where the window holds padding).
std::string poolRule(const NodeView& n) {
  std::string e;
  if (!(e = countRule(n, 5)).empty() || !(e = operandRule(n, 0, false)).empty() ||
      !(e = quantisationRule(n, 3, 4, 1, false, true)).empty() ||
      !(e = quantisedOutputRule(n, 3, 4)).empty() || !(e = rankRule(n, 0, 4, 4)).empty() ||
      !(e = channelsFirstRule(n)).empty())
    return e;
  Values pads;
  if (n.node().op_type() == "QLinearAveragePool" && n.intAttribute("count_include_pad", 0) == 0 &&
      n.intsAttribute("pads", pads))
    for (const int64_t p : pads)
      if (p != 0)
        return "leaves its padding out of the average (count_include_pad 0), which its layer "
               "counts in";
  return "";
}

// QLinearConcat: the output's scale and zero point first, then a triple of 8-bit tensor, scale
// and zero point for each part; it reads its output's scale by its name.
std::string concatRule(const NodeView& n) {
  std::string e;
  if (n.inputCount() < 5 || (n.inputCount() - 2) % 3 != 0 || n.outputCount() != 1)
    return "has " + std::to_string(n.inputCount()) +
           " inputs, its operator takes a scale, a zero point and three for each part";
  if (!(e = quantisationRule(n, 0, 1, 1, false, true)).empty() ||
      !(e = quantisedOutputRule(n, 0, 1)).empty())
    return e;
  for (int i = 2; i < n.inputCount(); i += 3)
    if (!(e = operandRule(n, i, false)).empty()) return e;
  return axisRule("axis", n.intAttribute("axis", 0), static_cast<int64_t>(n.in(2).size()));
}

// The operators that move or pick 8-bit values: their parts from 8-bit layers, every output
// named as an 8-bit layer's and read by 8-bit layers only, a Resize only nearest.
std::string formRule(const NodeView& n) {
  std::string e;
  const bool join = n.node().op_type() == "Concat";
  for (int i = 0; i < (join ? n.inputCount() : 1); ++i)
    if (!(e = quantisedInputRule(n, i)).empty()) return e;
  std::string prefix;
  for (const std::string& out : n.node().output())
    if (!quantisedPrefix(out, prefix))
      return "gives '" + out + "' of its 8-bit values, a name other than '<p>quantized'";
  if (n.node().op_type() == "Resize" && n.stringAttribute("mode", "nearest") != "nearest")
    return "resizes 8-bit values by mode '" + n.stringAttribute("mode", "nearest") +
           "', which OpenCV's importer refuses (its 8-bit Resize is nearest only)";
  return quantisedOutputRule(n, -1, -1);
}

}  // namespace

std::string eightBitFormRule(const NodeView& n) {
  if (!eightBitForm(n.node())) return "";
  return formRule(n);
}

std::vector<OperatorRule> microsoftRules() {
  return {
      {"QLinearAdd", eltwiseRule, nullptr},
      {"QLinearMul", eltwiseRule, nullptr},
      {"QLinearGlobalAveragePool", poolRule, inputWork},
      {"QLinearAveragePool", poolRule, inputWork},
      {"QLinearSigmoid", unaryRule, nullptr},
      {"QLinearLeakyRelu", unaryRule, nullptr},
      {"QLinearConcat", concatRule, nullptr},
  };
}

std::vector<OperatorRule> quantisedRules() {
  return {
      {"QuantizeLinear", quantizeRule, nullptr},
      {"DequantizeLinear", dequantizeRule, nullptr},
  };
}

}  // namespace rules

std::string eightBitNameDefect(const onnx::NodeProto& node) {
  std::string prefix;
  const std::string& op = node.op_type();
  if (rules::eightBitLayer(node, false) || rules::microsoftNode(node) || node.output_size() == 0 ||
      !rules::quantisedPrefix(node.output(0), prefix))
    return "";
  const std::string name = "'" + node.output(0) + "'";
  if (op == "AveragePool")
    return "averages 8-bit values (it gives " + name +
           ", an 8-bit layer's name), which OpenCV's 8-bit pooling fails to run";
  if (op == "Gather")
    return "picks 8-bit values (it gives " + name +
           ", an 8-bit layer's name), which OpenCV's 8-bit Gather refuses or picks wrong";
  return "gives " + name + ", a name OpenCV's importer takes for an 8-bit layer's, and has no " +
         "8-bit layer";
}

}  // namespace qz
