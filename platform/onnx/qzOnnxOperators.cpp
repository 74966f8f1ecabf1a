// The operator list of the layer check and the pieces its rules share (see qzOnnxOperators.h);
// each family's rules live in a file of their own (qzOnnxRules.h).
//
// Every rule states an assumption OpenCV 4.6's importer or layer makes without checking it. The
// shapes are those shape inference gave at the fed size, so the rules need not repeat what
// inference already refuses (mismatched broadcasts, Gather axes out of range); where an
// assumption is OpenCV's own (weights held as constants, vectors of exactly the channel count,
// no element-wise constant of a higher rank) the rule says it here.
#include "platform/onnx/qzOnnxOperators.h"

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "platform/onnx/qzOnnxRules.h"

namespace qz {

const onnx::AttributeProto* NodeView::attribute(const char* name) const {
  for (const onnx::AttributeProto& a : node().attribute())
    if (a.name() == name) return &a;
  return nullptr;
}

int64_t NodeView::intAttribute(const char* name, int64_t fallback) const {
  const onnx::AttributeProto* a = attribute(name);
  return a != nullptr && a->has_i() ? a->i() : fallback;
}

float NodeView::floatAttribute(const char* name, float fallback) const {
  const onnx::AttributeProto* a = attribute(name);
  return a != nullptr && a->has_f() ? a->f() : fallback;
}

std::string NodeView::stringAttribute(const char* name, const std::string& fallback) const {
  const onnx::AttributeProto* a = attribute(name);
  return a != nullptr && a->has_s() ? a->s() : fallback;
}

bool NodeView::intsAttribute(const char* name, std::vector<int64_t>& values) const {
  const onnx::AttributeProto* a = attribute(name);
  if (a == nullptr) return false;
  values.assign(a->ints().begin(), a->ints().end());
  return true;
}

bool NodeView::floatsAttribute(const char* name, std::vector<float>& values) const {
  const onnx::AttributeProto* a = attribute(name);
  if (a == nullptr) return false;
  values.assign(a->floats().begin(), a->floats().end());
  return true;
}

uint64_t elementCount(const Dims& dims) {
  uint64_t n = 1;
  for (const int64_t d : dims) {
    const uint64_t u = d > 0 ? static_cast<uint64_t>(d) : 0;
    if (u != 0 && n > std::numeric_limits<uint64_t>::max() / u) return UINT64_MAX;
    n *= u;
  }
  return n;
}

namespace rules {

// a * b, saturating.
uint64_t times(uint64_t a, uint64_t b) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return UINT64_MAX;
  return a * b;
}

std::string text(const Values& v) {
  std::string s = "[";
  for (size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + std::to_string(v[i]);
  return s + "]";
}

std::string inputName(const NodeView& n, int i) { return "'" + n.node().input(i) + "'"; }

// `axis` of a tensor of `rank` axes, normalised into [0, rank) (or [0, rank] when `end` is
// allowed, as for Flatten); -1 when out of range.
int64_t normalised(int64_t axis, int64_t rank, bool end) {
  const int64_t limit = end ? rank + 1 : rank;
  if (axis < -rank || axis >= limit) return -1;
  return axis < 0 ? axis + rank : axis;
}

std::string axisRule(const char* what, int64_t axis, int64_t rank, bool end) {
  if (normalised(axis, rank, end) >= 0) return "";
  return damage(std::string("has ") + what + " " + std::to_string(axis) + " on a tensor of " +
                std::to_string(rank) + " axes");
}

// Axes each in range and none twice.
std::string axesRule(const Values& axes, int64_t rank) {
  std::set<int64_t> seen;
  for (const int64_t a : axes) {
    const int64_t n = normalised(a, rank);
    if (n < 0)
      return damage("has axis " + std::to_string(a) + " on a tensor of " + std::to_string(rank) +
                    " axes");
    if (!seen.insert(n).second) return damage("names axis " + std::to_string(a) + " twice");
  }
  return "";
}

std::string rankRule(const NodeView& n, int i, int64_t lo, int64_t hi) {
  const int64_t r = static_cast<int64_t>(n.in(i).size());
  if (r >= lo && r <= hi) return "";
  return "takes " + inputName(n, i) + " of " + std::to_string(r) + " axes, its layer handles " +
         std::to_string(lo) + (lo == hi ? "" : " to " + std::to_string(hi));
}

// Input i holds weights: an initializer or a Constant's value, of 32-bit floats, as OpenCV's
// layer reads it.
std::string weightRule(const NodeView& n, int i, const char* what) {
  if (!n.weight(i))
    return std::string("takes its ") + what + " " + inputName(n, i) +
           " from another node; they must be a constant";
  if (n.inType(i) != onnx::TensorProto::FLOAT)
    return std::string("has ") + what + " " + inputName(n, i) + " of element type " +
           std::to_string(n.inType(i)) + ", not 32-bit floats";
  return "";
}

// Input i holds exactly `count` elements (a per-channel vector or a scalar).
std::string countRule(const NodeView& n, int i, const char* what, uint64_t count) {
  const uint64_t have = elementCount(n.in(i));
  if (have == count) return "";
  return damage(std::string("has ") + what + " " + inputName(n, i) + " of " + std::to_string(have) +
                " elements where " + std::to_string(count) + " belong");
}

// Input i, which OpenCV's importer needs as a constant, is computed ("they" or "it" `must`).
std::string fromInputData(const NodeView& n, int i, const char* what, const char* must) {
  return std::string("takes its ") + what + " " + inputName(n, i) + " from the input data; " +
         must + " be a constant";
}

std::string finiteAttributes(const NodeView& n) {
  for (const onnx::AttributeProto& a : n.node().attribute())
    if (a.has_f() && !std::isfinite(a.f()))
      return "has " + a.name() + " that is not a finite number";
  return "";
}

// OpenCV's importer connects the data input of such layers to the layer that gives it without
// looking for one: a constant there (which no layer gives) is followed into a null pointer.
std::string computedDataRule(const NodeView& n) {
  if (!n.constant(0)) return "";
  return "takes its data " + inputName(n, 0) + " from a constant; its layer reads it from a layer";
}

uint64_t inputWork(const NodeView& n) { return elementCount(n.in(0)); }

// Axes of Squeeze, Unsqueeze and the reductions: an attribute before operator set `inputFrom`,
// input 1 from it on. False in `given` when there are none.
std::string axesOf(const NodeView& n, int64_t inputFrom, Values& axes, bool& given) {
  given = true;
  if (n.opset() < inputFrom) {
    given = n.intsAttribute("axes", axes);
    return "";
  }
  if (!n.has(1)) {
    given = false;
    return "";
  }
  return valuesRule(n, 1, "axes", axes);
}

// A constant scalar: exactly one element.
std::string scalarRule(const NodeView& n, int i, const char* what) {
  if (!n.constant(i)) return fromInputData(n, i, what, "it must");
  return countRule(n, i, what, 1);
}

}  // namespace rules

namespace {

// The list: every family's rules, in one order.
const std::vector<OperatorRule>& operatorList() {
  static const std::vector<OperatorRule> list = [] {
    std::vector<OperatorRule> all;
    for (auto family : {rules::convPoolRules, rules::elementwiseRules, rules::shapeRules,
                        rules::reductionRules, rules::recurrentRules, rules::quantisedRules}) {
      const std::vector<OperatorRule> some = family();
      all.insert(all.end(), some.begin(), some.end());
    }
    return all;
  }();
  return list;
}

}  // namespace

uint64_t scratchElements(const NodeView& node) {
  if (node.node().op_type() == "ConvTranspose") return rules::convTransposeColumns(node);
  return 0;
}

const OperatorRule* operatorRule(const std::string& opType) {
  for (const OperatorRule& rule : operatorList())
    if (opType == rule.name) return &rule;
  return nullptr;
}

const OperatorRule* nodeRule(const onnx::NodeProto& node) {
  if (node.domain().empty() || node.domain() == "ai.onnx") return operatorRule(node.op_type());
  if (!rules::microsoftNode(node)) return nullptr;
  static const std::vector<OperatorRule> list = rules::microsoftRules();
  for (const OperatorRule& rule : list)
    if (node.op_type() == rule.name) return &rule;
  return nullptr;
}

std::vector<std::string> supportedOperators() {
  std::vector<std::string> names;
  for (const OperatorRule& rule : operatorList()) names.emplace_back(rule.name);
  return names;
}

}  // namespace qz
