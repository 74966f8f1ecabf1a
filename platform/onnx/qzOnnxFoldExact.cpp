// Where OpenCV 4.6's importer computes a node of constants otherwise than the operator defines
// it (importFoldDefect in qzOnnxFold.h; each branch follows the constant branch of the importer's
// parser of that operator), and the Expand target chains its graph simplifier replaces
// (findExpandChains).
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/onnx/qzOnnxFold.h"
#include "platform/onnx/qzOnnxRules.h"

namespace qz {
namespace {

using T = onnx::TensorProto;
using rules::text;
using rules::Values;

Dims dimsOf(const T& t) { return Dims(t.dims().begin(), t.dims().end()); }

bool isIntegerType(int32_t type) {
  return type == T::INT8 || type == T::INT16 || type == T::INT32 || type == T::INT64;
}

bool inInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// OpenCV's importer reads 64-bit integers saturated to 32 bits.
int64_t asInt32(int64_t v) { return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v; }

const onnx::AttributeProto* attributeOf(const onnx::NodeProto& n, const char* name) {
  for (const onnx::AttributeProto& a : n.attribute())
    if (a.name() == name) return &a;
  return nullptr;
}

bool intsAttribute(const onnx::NodeProto& n, const char* name, Values& values) {
  const onnx::AttributeProto* a = attributeOf(n, name);
  if (a == nullptr) return false;
  values.assign(a->ints().begin(), a->ints().end());
  return true;
}

bool intsAt(const std::vector<const T*>& inputs, size_t i, Values& values) {
  return i < inputs.size() && inputs[i] != nullptr && tensorInts(*inputs[i], values);
}

// A constant Slice: the importer reverses (a step below 1) only by flipping a constant of two
// axes along the first, whole: start -1, end at most the least 32-bit integer, step -1; its
// Slice layer, which computes the other slices, takes no step below 1.
std::string sliceDefect(const onnx::NodeProto& n, int64_t opset,
                        const std::vector<const T*>& inputs) {
  Values starts, ends, axes, steps;
  if (opset < 10) {
    intsAttribute(n, "starts", starts);
    intsAttribute(n, "ends", ends);
    intsAttribute(n, "axes", axes);
  } else {
    if (!intsAt(inputs, 1, starts) || !intsAt(inputs, 2, ends)) return "";
    if (inputs.size() > 3 && inputs[3] != nullptr && !intsAt(inputs, 3, axes)) return "";
    if (inputs.size() > 4 && inputs[4] != nullptr && !intsAt(inputs, 4, steps)) return "";
  }
  const int64_t rank = inputs[0]->dims_size();
  bool reverses = false;
  for (const int64_t s : steps) reverses = reverses || s < 1;
  if (!reverses) return "";
  const bool flips = rank == 2 && steps.size() == 1 && starts.size() == 1 && axes.size() == 1 &&
                     axes[0] == 0 && starts[0] == -1 && steps[0] == -1 && ends[0] <= INT32_MIN;
  if (flips) return "";
  return "has steps " + text(steps) +
         " on a constant; OpenCV's importer reverses a constant only whole along the first of "
         "two axes (start -1, end at most " +
         std::to_string(INT32_MIN) + ", step -1)";
}

// A constant Expand: the importer takes the constant's own shape (one axis of n is n x 1, a
// scalar one axis of 1), puts a 1 before it when the target has one axis more (and there reads
// a target side of 1 or -1 as the constant's), and repeats the constant along the one axis where
// its side is 1 and the target's is not; it throws on more such axes or on a side it cannot
// broadcast. Its value is the operator's when its shape is the operator's.
std::string expandDefect(const std::vector<const T*>& inputs, const Dims& dims) {
  Values target;
  if (!intsAt(inputs, 1, target)) return "";
  Dims in = dimsOf(*inputs[0]);
  if (in.empty()) in = {1};
  if (in.size() == 1) in.push_back(1);
  for (int64_t& t : target) t = asInt32(t);
  const Values asked = target;
  if (target.size() == in.size() + 1) {
    in.insert(in.begin(), 1);
    for (size_t a = 0; a < target.size(); ++a)
      if (target[a] == 1 || target[a] == -1) target[a] = in[a];
  }
  const std::string what = "expands a constant of shape " + text(dimsOf(*inputs[0])) + " to " +
                           text(asked) + "; OpenCV's importer ";
  if (target.size() != in.size())
    return what + "expands a constant only to as many axes or one more";
  Values broadcast;
  for (size_t a = 0; a < in.size(); ++a) {
    if (target[a] == in[a]) continue;
    if (in[a] != 1 && target[a] != 1)
      return what + "cannot broadcast its axis " + std::to_string(a);
    if (in[a] == 1) broadcast.push_back(static_cast<int64_t>(a));
  }
  if (broadcast.size() > 1) return what + "repeats a constant along one axis only";
  const Dims& got = broadcast.empty() ? in : target;
  if (broadcast.empty() ? elementCount(got) == elementCount(dims) : got == dims) return "";
  return what + "gives it the shape " + text(got) + ", the operator " + text(dims);
}

// Constant arithmetic: the importer combines constants of one shape element by element (two of
// one element whatever their shapes), integers as 32-bit ones, saturating, and rounds integer
// quotients to the nearest.
std::string arithmeticDefect(const onnx::NodeProto& n, const std::vector<const T*>& inputs) {
  if (inputs.size() != 2) {
    if (n.op_type() == "Sum")
      return "sums " + std::to_string(inputs.size()) +
             " constants; OpenCV's importer computes a Sum of two";
    return "";
  }
  const Dims a = dimsOf(*inputs[0]), b = dimsOf(*inputs[1]);
  if (a != b && (elementCount(a) != 1 || elementCount(b) != 1))
    return "combines constants of shapes " + text(a) + " and " + text(b) +
           "; OpenCV's importer combines constants of one shape only";
  if (!isIntegerType(inputs[0]->data_type())) return "";
  Values x, y;
  if (!tensorInts(*inputs[0], x) || !tensorInts(*inputs[1], y) || x.size() != y.size()) return "";
  const std::string& op = n.op_type();
  for (size_t k = 0; k < x.size(); ++k) {
    if (!inInt32(x[k]) || !inInt32(y[k]))
      return "computes with " + std::to_string(inInt32(x[k]) ? y[k] : x[k]) +
             ", which OpenCV's importer reads as a 32-bit integer";
    int64_t r = 0;
    if (op == "Div") {
      if (y[k] == 0 || x[k] % y[k] != 0)
        return "divides the integer " + std::to_string(x[k]) + " by " + std::to_string(y[k]) +
               "; OpenCV's importer rounds such a quotient to the nearest integer";
      r = x[k] / y[k];
    } else {
      r = op == "Mul" ? x[k] * y[k] : op == "Sub" ? x[k] - y[k] : x[k] + y[k];
    }
    if (!inInt32(r))
      return "computes " + std::to_string(r) +
             ", beyond the 32-bit integers OpenCV's importer computes with";
  }
  return "";
}

// A constant Cast: the importer converts to 32-bit floats, or to 32-bit integers for every
// signed integer type, rounding to the nearest; other target types it leaves as they are.
std::string castDefect(const onnx::NodeProto& n, const std::vector<const T*>& inputs) {
  const onnx::AttributeProto* to = attributeOf(n, "to");
  if (to == nullptr) return "";
  const int64_t type = to->i();
  const int32_t from = inputs[0]->data_type();
  if (type == T::FLOAT || type == from) return "";
  if (!isIntegerType(static_cast<int32_t>(type)))
    return "casts a constant to element type " + std::to_string(type) +
           ", which OpenCV's importer leaves as it is";
  const int64_t lo = type == T::INT8 ? INT8_MIN : type == T::INT16 ? INT16_MIN : INT32_MIN;
  const int64_t hi = type == T::INT8 ? INT8_MAX : type == T::INT16 ? INT16_MAX : INT32_MAX;
  std::vector<double> values;
  if (!tensorFloats(*inputs[0], values))
    return "casts a constant OpenCV's importer rounds, of values the check does not read";
  for (const double v : values) {
    if (!std::isfinite(v)) return "casts a value that is not a finite number to an integer";
    if (std::trunc(v) != v)
      return "casts " + std::to_string(v) +
             " to an integer; OpenCV's importer rounds it where the operator truncates";
    if (v < static_cast<double>(lo) || v > static_cast<double>(hi))
      return "casts " + std::to_string(static_cast<int64_t>(v)) + " to integers of element type " +
             std::to_string(type) + ", which OpenCV's importer computes as 32-bit integers";
  }
  return "";
}

}  // namespace

// OpenCV's importer rewrites, before it imports anything, the chain an exporter gives an Expand
// whose target may hold -1 (keep that side): Expand(x, Where(Equal(s, Mul(c, k)), c, v)) with c
// a ConstantOfShape and s, k, v Constant nodes becomes Expand(x, s), and the other four nodes
// go. It matches the operators and where their inputs come from, never the values: the Expand
// then reads s as it is.
void findExpandChains(const onnx::GraphProto& g, std::unordered_set<int>& replaced,
                      std::unordered_map<std::string, std::string>& targets) {
  std::unordered_map<std::string, int> producer;
  for (int i = 0; i < g.node_size(); ++i)
    for (const std::string& name : g.node(i).output())
      if (!name.empty() && producer.count(name) == 0) producer[name] = i;
  // The node giving input k of node i, when it is of `op` and has `inputs` inputs; -1 otherwise.
  const auto from = [&](int i, int k, const char* op, int inputs) {
    const onnx::NodeProto& n = g.node(i);
    if (k >= n.input_size()) return -1;
    const auto it = producer.find(n.input(k));
    if (it == producer.end() || it->second >= i) return -1;
    const onnx::NodeProto& p = g.node(it->second);
    return p.op_type() == op && (inputs < 0 || p.input_size() == inputs) ? it->second : -1;
  };
  // The importer walks the nodes by position while it removes them: after a chain, as many
  // nodes as it removed (all before the Expand) are passed over.
  int passOver = 0;
  for (int e = 0; e < g.node_size(); ++e) {
    if (passOver > 0) {
      --passOver;
      continue;
    }
    if (g.node(e).op_type() != "Expand" || g.node(e).input_size() != 2) continue;
    const int where = from(e, 1, "Where", 3);
    if (where < 0) continue;
    const int equal = from(where, 0, "Equal", 2), ones = from(where, 1, "ConstantOfShape", 1);
    if (equal < 0 || ones < 0 || from(where, 2, "Constant", -1) < 0) continue;
    const int mul = from(equal, 1, "Mul", 2);
    if (from(equal, 0, "Constant", -1) < 0 || mul < 0) continue;
    const int mulOnes = from(mul, 0, "ConstantOfShape", 1);
    if (mulOnes < 0 || from(mul, 1, "Constant", -1) < 0) continue;
    const std::unordered_set<int> chain = {where, equal, mul, ones, mulOnes};
    replaced.insert(chain.begin(), chain.end());
    passOver = static_cast<int>(chain.size());
    targets[g.node(where).output(0)] = g.node(equal).input(0);
  }
}

std::string importFoldDefect(const onnx::NodeProto& node, int64_t opset,
                             const std::vector<const onnx::TensorProto*>& inputs,
                             const Dims& dims) {
  for (size_t i = 0; i < inputs.size(); ++i)
    if (inputs[i] != nullptr && inputs[i]->data_type() == T::UINT8)
      return "computes with the unsigned 8-bit constant '" + node.input(static_cast<int>(i)) +
             "', which OpenCV's importer reads shifted by -128";
  const std::string& op = node.op_type();
  if (inputs.empty() || inputs[0] == nullptr) return "";
  if (op == "Slice") return sliceDefect(node, opset, inputs);
  if (op == "Expand") return expandDefect(inputs, dims);
  if (op == "Add" || op == "Sub" || op == "Mul" || op == "Div" || op == "Sum")
    return arithmeticDefect(node, inputs);
  if (op == "Cast") return castDefect(node, inputs);
  if (op == "Concat" && attributeOf(node, "axis") != nullptr &&
      attributeOf(node, "axis")->i() < 0 && inputs[0]->dims_size() == 1)
    return "joins constants of one axis along axis " +
           std::to_string(attributeOf(node, "axis")->i()) +
           "; OpenCV's importer holds some such constants as columns and joins them side by side";
  return "";
}

}  // namespace qz
