// The rules of the operators that shape, index and resize tensors (qzOnnxRules.h).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/onnx/qzOnnxRules.h"

namespace qz {
namespace rules {

namespace {

// The largest resize scale.
constexpr int64_t kMaxScale = 1 << 16;

std::string concatRule(const NodeView& n) {
  const int64_t rank = static_cast<int64_t>(n.in(0).size());
  std::string e = axisRule("axis", n.intAttribute("axis", 0), rank);
  if (!e.empty() || n.computedAtImport()) return e;
  // At a run where the axes before the joined one are all 1 (one image, joined along the
  // channels), OpenCV drops the layer and has the layers before it write into the parts of its
  // output, when each part is read by the join alone. Where those parts are a graph input and a
  // constant, the input's part is never written and holds unset values (measured); a graph input
  // read by another node too, a constant read elsewhere, or a layer between them is joined right.
  int64_t axis = n.intAttribute("axis", 0);
  if (axis < 0) axis += rank;
  uint64_t before = 1;
  for (int64_t a = 0; a < axis; ++a) before *= static_cast<uint64_t>(n.in(0)[a]);
  if (before != 1) return "";
  int input = -1;
  bool constant = false;
  for (int i = 0; i < n.inputCount(); ++i) {
    if (!n.has(i) || n.readerCount(i) != 1) continue;
    if (n.constant(i))
      constant = true;
    else if (n.producer(i) == nullptr)
      input = i;
  }
  if (input >= 0 && constant)
    return "joins the graph input '" + n.node().input(input) +
           "', which only it reads, with a constant that only it reads: OpenCV leaves the input's "
           "part of its output unset";
  return "";
}

// A target shape as the operator defines it: -1 (inferred) at most once, 0 (copied) only where
// the input has that axis and allowzero is 0, no other value below 1.
std::string reshapeRule(const NodeView& n) {
  Values shape;
  std::string e = valuesRule(n, 1, "shape", shape);
  if (!e.empty()) return e;
  const bool allowZero = n.intAttribute("allowzero", 0) != 0;
  size_t inferred = 0;
  for (size_t a = 0; a < shape.size(); ++a) {
    const int64_t d = shape[a];
    if (d == -1) ++inferred;
    if (d < -1 || inferred > 1 || (d == 0 && (allowZero || a >= n.in(0).size())))
      return damage("has the target shape " + text(shape) + ", which is not one");
  }
  // OpenCV computes a target from Shape at the declared input sizes: at another size it may no
  // longer hold the input's elements. A target the file holds that does not is the model's own
  // contradiction.
  const uint64_t total = elementCount(n.in(0));
  uint64_t known = 1;
  for (size_t a = 0; a < shape.size(); ++a)
    if (shape[a] != -1)
      known = times(known, static_cast<uint64_t>(shape[a] == 0 ? n.in(0)[a] : shape[a]));
  if (inferred == 0 ? known != total : (known == 0 || total % known != 0)) {
    const std::string why = "has the target shape " + text(shape) +
                            ", which does not hold its input's " + std::to_string(total) +
                            " elements";
    const onnx::NodeProto* from = n.producer(1);
    return from == nullptr || from->op_type() == "Constant" ? damage(why) : why;
  }
  return "";
}

std::string flattenRule(const NodeView& n) {
  return axisRule("axis", n.intAttribute("axis", 1), static_cast<int64_t>(n.in(0).size()), true);
}

std::string transposeRule(const NodeView& n) {
  Values perm;
  // OpenCV folds a Transpose of a constant without perm by leaving the axes in place (MatMul
  // weights then fail at their first run); of a computed input it reverses them, as it should.
  if (!n.intsAttribute("perm", perm))
    return !n.constant(0) || n.in(0).size() < 2
               ? ""
               : "has no perm; folded, it keeps the axes of its constant in place, where the "
                 "operator reverses them";
  Values sorted = perm;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 0; i < sorted.size(); ++i)
    if (sorted[i] != static_cast<int64_t>(i) || sorted.size() != n.in(0).size())
      return damage("has perm " + text(perm) + ", not a permutation of its " +
                    std::to_string(n.in(0).size()) + " axes");
  return "";
}

std::string squeezeRule(const NodeView& n) {
  Values axes;
  bool given = false;
  std::string e = axesOf(n, 13, axes, given);
  if (!e.empty() || !given) return e;
  const Dims& x = n.in(0);
  if (!(e = axesRule(axes, static_cast<int64_t>(x.size()))).empty()) return e;
  for (const int64_t a : axes)
    if (x[static_cast<size_t>(normalised(a, static_cast<int64_t>(x.size())))] != 1)
      return damage("squeezes axis " + std::to_string(a) + ", which is not of length 1");
  return "";
}

std::string unsqueezeRule(const NodeView& n) {
  Values axes;
  bool given = false;
  std::string e = axesOf(n, 13, axes, given);
  if (!e.empty()) return e;
  if (!given || axes.empty()) return "has no axes";
  return axesRule(axes, static_cast<int64_t>(n.in(0).size() + axes.size()));
}

// Scales of a resize: four, finite and above 0, and 1 on the batch and channel axes (OpenCV's
// layer scales the image sides only). Inference turns side x scale into an integer before any
// budget applies, so a scale beyond kMaxScale, which no network needs, is refused with them.
std::string scalesRule(const std::vector<double>& scales) {
  if (scales.size() != 4)
    return damage("has " + std::to_string(scales.size()) + " scales for 4 axes");
  for (const double s : scales)
    if (!std::isfinite(s) || s <= 0 || s > static_cast<double>(kMaxScale)) {
      const std::string why = "has a scale that is not a finite number above 0 and at most " +
                              std::to_string(kMaxScale);
      return s > static_cast<double>(kMaxScale) ? why : damage(why);
    }
  if (scales[0] != 1 || scales[1] != 1) return "scales the batch or channel axis";
  return "";
}

std::string resizeRule(const NodeView& n) {
  std::string e;
  if (!(e = rankRule(n, 0, 4, 4)).empty()) return e;
  const int scalesAt = n.opset() < 11 ? 1 : 2;
  const Dims& x = n.in(0);
  if (n.has(scalesAt) && elementCount(n.in(scalesAt)) != 0) {
    std::vector<double> scales;
    if (!(e = valuesRule(n, scalesAt, "scales", scales)).empty()) return e;
    return scalesRule(scales);
  }
  if (n.has(3)) {
    Values sizes;
    if (!(e = valuesRule(n, 3, "sizes", sizes)).empty()) return e;
    if (sizes.size() != 4)
      return damage("has " + std::to_string(sizes.size()) + " sizes for 4 axes");
    // The batch may be the declared input's (a size folded from Shape); OpenCV keeps its input's.
    if ((sizes[0] != x[0] && sizes[0] != n.declaredIn(0)[0]) || sizes[1] != x[1])
      return "resizes the batch or channel axis";
    return "";
  }
  return "has neither scales nor sizes";
}

uint64_t resizeWork(const NodeView& n) { return times(elementCount(n.out(0)), 4); }

std::string upsampleRule(const NodeView& n) {
  std::string e;
  if (!(e = rankRule(n, 0, 4, 4)).empty()) return e;
  std::vector<double> scales;
  if (n.has(1)) {
    if (!(e = valuesRule(n, 1, "scales", scales)).empty()) return e;
  } else {
    std::vector<float> attr;
    if (!n.floatsAttribute("scales", attr)) return "has no scales";
    scales.assign(attr.begin(), attr.end());
  }
  return scalesRule(scales);
}

std::string splitRule(const NodeView& n) {
  const Dims& x = n.in(0);
  const int64_t rank = static_cast<int64_t>(x.size());
  const int64_t axis = normalised(n.intAttribute("axis", 0), rank);
  if (axis < 0) return axisRule("axis", n.intAttribute("axis", 0), rank);
  Values split;
  bool given = false;
  if (n.opset() < 13) {
    given = n.intsAttribute("split", split);
  } else if (n.has(1)) {
    std::string e = valuesRule(n, 1, "split", split);
    if (!e.empty()) return e;
    given = true;
  }
  if (!given) return "";
  // From operator set 13 the sizes are an input, which OpenCV's importer does not read: it
  // splits into equal parts.
  if (n.opset() >= 13 &&
      std::adjacent_find(split.begin(), split.end(), std::not_equal_to<>()) != split.end())
    return "has split " + text(split) +
           " of unequal parts as an input, which its layer does not "
           "follow";
  // A count of parts other than the outputs is left to the library's inference, which refuses it.
  int64_t total = 0;
  for (const int64_t s : split) {
    if (s < 1) return damage("has split " + text(split) + ", a part below 1");
    total += std::min<int64_t>(s, INT32_MAX);
  }
  if (total != x[static_cast<size_t>(axis)])
    return damage("has split " + text(split) + " of an axis of " +
                  std::to_string(x[static_cast<size_t>(axis)]));
  return "";
}

std::string sliceRule(const NodeView& n) {
  std::string e;
  Values starts, ends, axes, steps;
  if (n.opset() < 10) {
    n.intsAttribute("starts", starts);
    n.intsAttribute("ends", ends);
    if (!n.intsAttribute("axes", axes))
      for (size_t i = 0; i < starts.size(); ++i) axes.push_back(static_cast<int64_t>(i));
  } else {
    if (!(e = valuesRule(n, 1, "starts", starts)).empty() ||
        !(e = valuesRule(n, 2, "ends", ends)).empty())
      return e;
    if (n.has(3)) {
      if (!(e = valuesRule(n, 3, "axes", axes)).empty()) return e;
    } else {
      for (size_t i = 0; i < starts.size(); ++i) axes.push_back(static_cast<int64_t>(i));
    }
    if (n.has(4) && !(e = valuesRule(n, 4, "steps", steps)).empty()) return e;
  }
  if (ends.size() != starts.size() || axes.size() != starts.size() ||
      (!steps.empty() && steps.size() != starts.size()))
    return damage("has starts, ends, axes and steps of different lengths");
  // Of a constant, OpenCV's importer computes the slice itself (the fold judges its steps).
  for (const int64_t s : steps)
    if (s < 1 && !n.computedAtImport())
      return s == 0 ? damage("has steps " + text(steps) + ", below 1")
                    : "has steps " + text(steps) + ", below 1";
  return axesRule(axes, static_cast<int64_t>(n.in(0).size()));
}

std::string padRule(const NodeView& n) {
  std::string e;
  Values pads;
  if (n.opset() < 11) {
    if (!n.intsAttribute("pads", pads)) return "has no pads";
  } else {
    if (!(e = valuesRule(n, 1, "pads", pads)).empty()) return e;
    if (n.has(2) && !(e = scalarRule(n, 2, "constant value")).empty()) return e;
  }
  if (pads.size() != 2 * n.in(0).size())
    return damage("has " + std::to_string(pads.size()) + " pads for " +
                  std::to_string(n.in(0).size()) + " axes");
  for (const int64_t p : pads)
    if (p < 0) return "has pads " + text(pads) + ", below 0";
  const std::string mode = n.stringAttribute("mode", "constant");
  if (mode != "constant" && mode != "reflect" && mode != "edge")
    return damage("has the unknown mode '" + mode + "'");
  return "";
}

std::string constantRule(const NodeView& n) {
  const onnx::AttributeProto* a = n.attribute("value");
  if (n.node().attribute_size() != 1 || a == nullptr || !a->has_t())
    return "gives its value other than as one tensor 'value'";
  return "";
}

std::string shapeRule(const NodeView& n) {
  const int64_t rank = static_cast<int64_t>(n.in(0).size());
  if (n.intAttribute("start", 0) != 0 || n.intAttribute("end", rank) < rank)
    return "gives part of a shape, which its layer does not";
  return "";
}

std::string gatherRule(const NodeView& n) {
  std::string e;
  const Dims& x = n.in(0);
  const int64_t rank = static_cast<int64_t>(x.size());
  const int64_t axis = normalised(n.intAttribute("axis", 0), rank);
  if (axis < 0) return axisRule("axis", n.intAttribute("axis", 0), rank);
  Values indices;
  if (!(e = valuesRule(n, 1, "indices", indices)).empty()) return e;
  // OpenCV's layer takes one index and drops the axis, as the operator does for a scalar index
  // only; constants it gathers itself at import.
  if (!n.constant(0) && !n.in(1).empty())
    return "gathers from computed data by indices of " + std::to_string(n.in(1).size()) +
           " axes; its layer takes one index";
  const int64_t side = x[static_cast<size_t>(axis)];
  for (const int64_t i : indices)
    if (i < -side || i >= side)
      return damage("gathers index " + std::to_string(i) + " of an axis of " +
                    std::to_string(side));
  return "";
}

std::string constantOfShapeRule(const NodeView& n) {
  Values shape;
  std::string e = valuesRule(n, 0, "shape", shape);
  if (!e.empty()) return e;
  const onnx::AttributeProto* a = n.attribute("value");
  if (a != nullptr) {
    if (!a->has_t()) return "has a value that is not a tensor";
    for (const int64_t d : a->t().dims())
      if (d != 1) return damage("has a value of other than one element");
  }
  return "";
}

// Expand: the target shape a constant of known values; OpenCV's importer reads it at import.
std::string expandRule(const NodeView& n) {
  Values shape;
  return valuesRule(n, 1, "shape", shape);
}

// DepthToSpace and SpaceToDepth: OpenCV's importer reshapes an input of 4 axes by the block
// size (inference divides by it), in mode DCR or CRD.
std::string depthToSpaceRule(const NodeView& n) {
  std::string e;
  if (!(e = rankRule(n, 0, 4, 4)).empty()) return e;
  const int64_t block = n.intAttribute("blocksize", 0);
  if (block < 1 || block > INT32_MAX) return damage("has no blocksize of at least 1");
  const std::string mode = n.stringAttribute("mode", "DCR");
  if (mode != "DCR" && mode != "CRD") return damage("has the unknown mode '" + mode + "'");
  return "";
}

}  // namespace

std::vector<OperatorRule> shapeRules() {
  return {
      {"Concat", concatRule, nullptr},
      {"Reshape", reshapeRule, nullptr},
      {"Flatten", flattenRule, nullptr},
      {"Transpose", transposeRule, nullptr},
      {"Squeeze", squeezeRule, nullptr},
      {"Unsqueeze", unsqueezeRule, nullptr},
      {"Resize", resizeRule, resizeWork},
      {"Upsample", upsampleRule, resizeWork},
      {"Split", splitRule, nullptr},
      {"Slice", sliceRule, nullptr},
      {"Pad", padRule, nullptr},
      {"Constant", constantRule, nullptr},
      {"Shape", shapeRule, nullptr},
      {"Gather", gatherRule, nullptr},
      {"ConstantOfShape", constantOfShapeRule, nullptr},
      {"Expand", expandRule, nullptr},
      {"DepthToSpace", depthToSpaceRule, nullptr},
      {"SpaceToDepth", depthToSpaceRule, nullptr},
  };
}

}  // namespace rules
}  // namespace qz
