// The rules of quantisation (qzOnnxRules.h).
//
// OpenCV 4.6's importer runs a model's 8-bit part by names, as quantising tools write it: a node
// whose output is named "<p>quantized" becomes an 8-bit layer, and its output's scale and zero
// point are those of the tensors "<p>scale" and "<p>zero_point". A QuantizeLinear named
// otherwise quantises by a scale of 1 (wrong values); a float layer reading an 8-bit tensor reads
// past it. So the 8-bit part is accepted where the names say what the node's inputs say, and its
// tensors go to 8-bit readers only. Its scales and zero points are single values (OpenCV's layers
// read one, or one per output channel for the weights), the zero points 8-bit integers, unsigned
// ones too except for weights (the importer reads every unsigned 8-bit constant shifted by -128,
// so a zero point and the values it quantises stay consistent).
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

const std::vector<std::string>& eightBitReaders() {
  static const std::vector<std::string> ops = {"DequantizeLinear", "QLinearConv", "QLinearMatMul"};
  return ops;
}

std::string quantisedOutputRule(const NodeView& n, int scaleAt, int zeroAt) {
  std::string prefix;
  if (!quantisedPrefix(n.node().output(0), prefix) || !namedAfter(n, prefix, scaleAt, zeroAt))
    return "takes its scale and zero point from tensors named after its output ('<p>quantized' "
           "reads '<p>scale' and '<p>zero_point'), and its names are other";
  if (!n.readOnlyBy(0, eightBitReaders()))
    return "gives its 8-bit values to other than DequantizeLinear, QLinearConv or QLinearMatMul";
  return "";
}

std::string quantisedInputRule(const NodeView& n, int dataAt) {
  std::string prefix;
  const onnx::NodeProto* from = n.producer(dataAt);
  if (from == nullptr || !quantisedPrefix(n.node().input(dataAt), prefix) ||
      (from->op_type() != "QuantizeLinear" && from->op_type() != "QLinearConv" &&
       from->op_type() != "QLinearMatMul"))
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
  if (op == "QuantizeLinear" || op == "QLinearConv" || op == "QLinearMatMul" ||
      node.output_size() == 0 || !rules::quantisedPrefix(node.output(0), prefix))
    return "";
  return "gives '" + node.output(0) + "', a name OpenCV's importer takes for an 8-bit layer's";
}

}  // namespace qz
