// The rules of reductions and normalisations (qzOnnxRules.h).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/onnx/qzOnnxRules.h"

namespace qz {
namespace rules {

namespace {

std::string batchNormRule(const NodeView& n) {
  std::string e;
  if (!(e = computedDataRule(n)).empty() || !(e = rankRule(n, 0, 2, 5)).empty()) return e;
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

// Softmax and LogSoftmax: before operator set 13 the function runs over every axis from `axis`
// on, OpenCV's layer along `axis` alone; the two agree only where the later axes are of length 1.
std::string softmaxRule(const NodeView& n) {
  const Dims& x = n.in(0);
  const int64_t rank = static_cast<int64_t>(x.size());
  const int64_t given = n.intAttribute("axis", n.opset() < 13 ? 1 : -1);
  const int64_t axis = normalised(given, rank);
  if (axis < 0) return axisRule("axis", given, rank);
  if (n.opset() < 13)
    for (int64_t a = axis + 1; a < rank; ++a)
      if (x[static_cast<size_t>(a)] != 1)
        return "runs over axes " + std::to_string(axis) + " to " + std::to_string(rank - 1) +
               " together (before operator set 13), its layer along axis " + std::to_string(axis) +
               " alone";
  return "";
}

// CumSum: the axis a constant of one element in range; OpenCV's importer reads it at import.
// OpenCV's layer sums right only along an axis with nothing after it: where the axes after it
// hold more than one element, it steps its read position once per element of each step, and so
// gives other sums and reads past its input.
std::string cumSumRule(const NodeView& n) {
  std::string e;
  Values axis;
  if (!(e = scalarRule(n, 1, "axis")).empty() || !(e = valuesRule(n, 1, "axis", axis)).empty())
    return e;
  const Dims& x = n.in(0);
  const int64_t rank = static_cast<int64_t>(x.size());
  if (!(e = axisRule("axis", axis[0], rank)).empty()) return e;
  const int64_t a = normalised(axis[0], rank);
  const uint64_t after = elementCount(Dims(x.begin() + a + 1, x.end()));
  if (after != 1)
    return "sums along axis " + std::to_string(axis[0]) + " with " + std::to_string(after) +
           " elements after it per step; its layer sums right only along an axis with none after it";
  return "";
}

// LRN across the channels of an input of 4 axes: an odd size of at least 1 (OpenCV's layer
// refuses others), finite alpha, beta and bias.
std::string lrnRule(const NodeView& n) {
  std::string e;
  if (!(e = rankRule(n, 0, 4, 4)).empty()) return e;
  const int64_t size = n.intAttribute("size", 0);
  if (size < 1 || size % 2 == 0 || size > INT32_MAX)
    return "has size " + std::to_string(size) + ", not odd and at least 1";
  return finiteAttributes(n);
}

uint64_t lrnWork(const NodeView& n) {
  return times(elementCount(n.in(0)), static_cast<uint64_t>(n.intAttribute("size", 1)));
}

// InstanceNormalization: OpenCV normalises each channel (an MVN layer) and then scales and shifts
// it by per-channel weights, read for as many channels as the input has; its importer needs
// epsilon (of any value: OpenCV computes with it as the operator does).
std::string instanceNormRule(const NodeView& n) {
  std::string e;
  if (!(e = computedDataRule(n)).empty() || !(e = rankRule(n, 0, 3, 4)).empty()) return e;
  const uint64_t channels = static_cast<uint64_t>(n.in(0)[1]);
  for (int i = 1; i <= 2; ++i)
    if (!(e = weightRule(n, i, "parameters")).empty() ||
        !(e = countRule(n, i, "parameters", channels)).empty())
      return e;
  const onnx::AttributeProto* eps = n.attribute("epsilon");
  if (eps == nullptr || !eps->has_f()) return "has no epsilon, which its importer reads";
  return "";
}

uint64_t normWork(const NodeView& n) { return times(elementCount(n.in(0)), 4); }

uint64_t softmaxWork(const NodeView& n) { return times(elementCount(n.in(0)), 3); }

}  // namespace

std::vector<OperatorRule> reductionRules() {
  return {
      {"BatchNormalization", batchNormRule, nullptr},
      {"ReduceMean", reduceRule, inputWork},
      {"ReduceMax", reduceRule, inputWork},
      {"ReduceSum", reduceRule, inputWork},
      {"ReduceMin", reduceRule, inputWork},
      {"ReduceProd", reduceRule, inputWork},
      {"ReduceL1", reduceRule, inputWork},
      {"ReduceL2", reduceRule, inputWork},
      {"ReduceSumSquare", reduceRule, inputWork},
      {"ReduceLogSum", reduceRule, inputWork},
      {"ReduceLogSumExp", reduceRule, inputWork},
      {"ArgMax", argMaxRule, inputWork},
      {"ArgMin", argMaxRule, inputWork},
      {"Softmax", softmaxRule, softmaxWork},
      {"LogSoftmax", softmaxRule, softmaxWork},
      {"CumSum", cumSumRule, inputWork},
      {"LRN", lrnRule, lrnWork},
      {"InstanceNormalization", instanceNormRule, normWork},
  };
}

}  // namespace rules
}  // namespace qz
