#include "platform/onnx/qzOnnxFusion.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/onnx/qzOnnxFold.h"

namespace qz {
namespace {

using Constants = std::unordered_map<std::string, const onnx::TensorProto*>;

bool valuesOf(const Constants& constants, const std::string& name, std::vector<double>& v) {
  const auto it = constants.find(name);
  return it != constants.end() && tensorFloats(*it->second, v);
}

float floatAttribute(const onnx::NodeProto& n, const char* name, float fallback) {
  for (const onnx::AttributeProto& a : n.attribute())
    if (a.name() == name && a.type() == onnx::AttributeProto::FLOAT) return a.f();
  return fallback;
}

// A value per channel of `channels`: one value counts for all.
double at(const std::vector<double>& v, size_t c) { return v.size() == 1 ? v[0] : v[c]; }

// The scale and shift per channel of node `n`, which reads `in`, as OpenCV's layer hands them to
// the merge; false when OpenCV does not merge the node into the layer before it.
bool scaleShiftOf(const onnx::NodeProto& n, const std::string& in, const Constants& constants,
                  size_t channels, std::vector<double>& w, std::vector<double>& s) {
  const std::string& op = n.op_type();
  w.assign(channels, 1.0);
  s.assign(channels, 0.0);
  if (op == "Neg") {
    w.assign(channels, -1.0);
    return true;
  }
  if (op == "BatchNormalization") {
    std::vector<double> scale, bias, mean, var;
    if (n.input_size() < 5 || n.input(0) != in || !valuesOf(constants, n.input(1), scale) ||
        !valuesOf(constants, n.input(2), bias) || !valuesOf(constants, n.input(3), mean) ||
        !valuesOf(constants, n.input(4), var))
      return false;
    const double eps = floatAttribute(n, "epsilon", 1e-5f);
    for (size_t c = 0; c < channels; ++c) {
      if (scale.size() != channels || bias.size() != channels || mean.size() != channels ||
          var.size() != channels)
        return false;
      w[c] = scale[c] / std::sqrt(var[c] + eps);
      s[c] = bias[c] - w[c] * mean[c];
    }
    return true;
  }
  const bool mul = op == "Mul" || op == "Div";
  if (!mul && op != "Add" && op != "Sub" && op != "Sum") return false;
  if (n.input_size() != 2) return false;
  const int k = n.input(0) == in ? 1 : 0;
  if (n.input(1 - k) != in) return false;
  std::vector<double> v;
  // A constant of one value or one per channel; OpenCV merges no other (it makes an element-wise
  // layer of a constant of the input's whole shape, and fails at the merge otherwise).
  if (!valuesOf(constants, n.input(k), v) || (v.size() != 1 && v.size() != channels)) return false;
  // A scalar divided by the data is a power of -1, which OpenCV does not merge.
  if (op == "Div" && k == 0 && v.size() == 1) return false;
  // OpenCV merges a constant of one value per channel as such whatever axis the operator lays it
  // along; laid along another axis its values are unknown here (NaN: the merge counts as wrong).
  if (v.size() > 1) {
    const onnx::TensorProto& t = *constants.at(n.input(k));
    const int rank = t.dims_size();
    bool alongChannels = rank >= 3 && t.dims(rank - 1) == 1 && t.dims(rank - 2) == 1;
    for (int a = 0; a + 3 < rank; ++a) alongChannels = alongChannels && t.dims(a) == 1;
    if (!alongChannels) v.assign(channels, std::nan(""));
  }
  for (size_t c = 0; c < channels; ++c) {
    const double value = at(v, c);
    if (op == "Mul") w[c] = value;
    if (op == "Div") w[c] = 1.0 / value;  // OpenCV scales by 1 / constant, either way round
    if (op == "Add" || op == "Sum") s[c] = value;
    if (op == "Sub") {
      if (k == 0) {  // constant - x: a negation, then the constant added
        w[c] = -1.0;
        s[c] = value;
      } else {
        s[c] = -value;
      }
    }
  }
  return true;
}

}  // namespace

std::string firstShapeOnlyDefect(const onnx::GraphProto& graph, const Constants& constants,
                                 bool& everyShape) {
  everyShape = false;
  // The nodes reading each name (graph outputs count as readers too: a kept output stops the
  // merge only when it is asked for, which the check cannot know, so they are not counted).
  std::unordered_map<std::string, std::vector<int>> readers;
  for (int i = 0; i < graph.node_size(); ++i)
    for (const std::string& name : graph.node(i).input())
      if (!name.empty()) readers[name].push_back(i);
  const auto onlyReader = [&](const std::string& name) {
    const auto it = readers.find(name);
    return it != readers.end() && it->second.size() == 1 ? it->second[0] : -1;
  };
  const auto nodeText = [&](int i) {
    return "node " + std::to_string(i) + " (" + graph.node(i).op_type() + ")";
  };

  for (int i = 0; i < graph.node_size(); ++i) {
    const onnx::NodeProto& up = graph.node(i);
    if (up.op_type() == "InstanceNormalization" && up.input_size() == 3) {
      std::vector<double> scale, bias;
      bool identity =
          valuesOf(constants, up.input(1), scale) && valuesOf(constants, up.input(2), bias);
      for (const double v : scale) identity = identity && v == 1.0;
      for (const double v : bias) identity = identity && v == 0.0;
      if (!identity)
        return nodeText(i) +
               " runs in OpenCV as a normalisation with its scale and bias merged in, and applies "
               "them once more at each new input shape (wrong values at every input shape after "
               "the first one run)";
      continue;
    }
    if (up.op_type() != "ConvTranspose" || up.output_size() < 1 || up.input_size() < 2) continue;
    const auto weights = constants.find(up.input(1));
    if (weights == constants.end() || weights->second->dims_size() != 4) continue;
    int64_t groups = 1;
    for (const onnx::AttributeProto& a : up.attribute())
      if (a.name() == "group") groups = a.i();
    const size_t channels = static_cast<size_t>(weights->second->dims(1) * groups);
    std::vector<double> bias(channels, 0.0);
    if (up.input_size() > 2 && !up.input(2).empty() &&
        (!valuesOf(constants, up.input(2), bias) || bias.size() != channels))
      continue;

    // The scale and shift of the merged chain, composed, and its last node.
    std::vector<double> w(channels, 1.0), s(channels, 0.0);
    int last = -1;
    std::string in = up.output(0);
    for (int next = onlyReader(in); next >= 0; next = onlyReader(in)) {
      const onnx::NodeProto& n = graph.node(next);
      if (n.output_size() < 1) break;
      if (n.op_type() != "Identity" && n.op_type() != "Dropout") {
        std::vector<double> nw, ns;
        if (!scaleShiftOf(n, in, constants, channels, nw, ns)) break;
        for (size_t c = 0; c < channels; ++c) {
          w[c] *= nw[c];
          s[c] = s[c] * nw[c] + ns[c];
        }
        last = next;
      }
      in = n.output(0);
    }
    if (last < 0) continue;
    if (groups > 1)
      for (size_t c = 1; c < channels; ++c)
        if (!(w[c] == w[0])) {
          everyShape = true;
          return nodeText(i) + " and " + nodeText(last) +
                 " run as one layer in OpenCV, which scales the weights of a convolution of " +
                 std::to_string(groups) +
                 " groups channel by channel as if of one group (wrong values at every input "
                 "shape)";
        }
    // The bias after the first merge, and what the next merge moves it by.
    for (size_t c = 0; c < channels; ++c) {
      const double first = bias[c] * w[c] + s[c];
      const double drift = (first - bias[c]) * w[c];
      if (!(std::fabs(drift) <= 1e-6 * (1 + std::fabs(first))))
        return nodeText(i) + " and " + nodeText(last) +
               " run as one layer in OpenCV, which merges their scale and shift into its bias "
               "again at each new input shape (wrong values at every input shape after the "
               "first one run)";
    }
  }
  return "";
}

}  // namespace qz
