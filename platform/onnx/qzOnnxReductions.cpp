// The rules of reductions and normalisations (qzOnnxRules.h).
#include <string>
#include <vector>

#include "platform/onnx/qzOnnxRules.h"

namespace qz {
namespace rules {

namespace {

// OpenCV's importer connects the data input of an ArgMax or a BatchNormalization to the layer
// that gives it without looking for one: a constant there (which no layer gives) is followed into
// a null pointer.
std::string computedDataRule(const NodeView& n) {
  if (!n.constant(0)) return "";
  return "takes its data " + inputName(n, 0) + " from a constant; its layer reads it from a layer";
}

std::string batchNormRule(const NodeView& n) {
  std::string e;
  if (!(e = computedDataRule(n)).empty() || !(e = rankRule(n, 0, 2, 4)).empty()) return e;
  if (n.outputCount() != 1) return "gives training outputs";
  const uint64_t channels = static_cast<uint64_t>(n.in(0)[1]);
  for (int i = 1; i <= 4; ++i)
    if (!(e = weightRule(n, i, "parameters")).empty() ||
        !(e = countRule(n, i, "parameters", channels)).empty())
      return e;
  return "";
}

// OpenCV's importer gives its Reduce layer the lengths of the reduced axes as it computed them at
// the declared input shapes, and the layer walks that many elements for each output at any size:
// at another length it reads past its input (or leaves elements out). So every reduced axis has
// its declared length at every feed.
std::string reduceRule(const NodeView& n) {
  Values axes;
  bool given = false;
  const int64_t inputFrom = n.node().op_type() == "ReduceSum" ? 13 : 18;
  std::string e = axesOf(n, inputFrom, axes, given);
  if (!e.empty()) return e;
  const Dims& x = n.in(0);
  const int64_t rank = static_cast<int64_t>(x.size());
  if (given && !(e = axesRule(axes, rank)).empty()) return e;
  if (!given || axes.empty())
    for (int64_t a = 0; a < rank; ++a) axes.push_back(a);
  const Dims& declared = n.declaredIn(0);
  for (const int64_t a : axes) {
    const size_t axis = static_cast<size_t>(normalised(a, rank));
    if (declared.size() != x.size() || declared[axis] != x[axis])
      return "reduces axis " + std::to_string(a) + " of length " + std::to_string(x[axis]) +
             ", its layer keeps the length it has at the declared input";
  }
  return "";
}

std::string argMaxRule(const NodeView& n) {
  const std::string e = computedDataRule(n);
  if (!e.empty()) return e;
  return axisRule("axis", n.intAttribute("axis", 0), static_cast<int64_t>(n.in(0).size()));
}

std::string softmaxRule(const NodeView& n) {
  return axisRule("axis", n.intAttribute("axis", n.opset() < 13 ? 1 : -1),
                  static_cast<int64_t>(n.in(0).size()));
}

uint64_t softmaxWork(const NodeView& n) { return times(elementCount(n.in(0)), 3); }

}  // namespace

std::vector<OperatorRule> reductionRules() {
  return {
      {"BatchNormalization", batchNormRule, nullptr},
      {"ReduceMean", reduceRule, inputWork},
      {"ReduceMax", reduceRule, inputWork},
      {"ReduceSum", reduceRule, inputWork},
      {"ArgMax", argMaxRule, inputWork},
      {"Softmax", softmaxRule, softmaxWork},
  };
}

}  // namespace rules
}  // namespace qz
