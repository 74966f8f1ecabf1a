// The operator list of the layer check and each operator's rules (see qzOnnxOperators.h).
//
// Every rule states an assumption OpenCV 4.6's importer or layer makes without checking it. The
// shapes are those shape inference gave at the fed size, so the rules need not repeat what
// inference already refuses (mismatched broadcasts, Gather axes out of range); where an
// assumption is OpenCV's own (weights held as constants, vectors of exactly the channel count,
// no element-wise constant of a higher rank) the rule says it here.
#include "platform/qzOnnxOperators.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace qz {

// The pointer goes into the node's own attribute list, so it lives only as long as the node does
// and must not be kept beyond it. The first attribute of that name wins; null means the node has
// none. The typed readers below all go through this search.
const onnx::AttributeProto* NodeView::attribute(const char* name) const {
  for (const onnx::AttributeProto& a : node().attribute())
    if (a.name() == name) return &a;
  return nullptr;
}

// An attribute that exists but carries no integer gives the fallback, just as a missing one does.
// A rule that must tell the two apart has to ask attribute() itself, as castRule and constantRule
// do.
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

// The return value says whether the attribute exists, not whether it holds integers: one of
// another kind gives true and an empty list. When it is missing, `values` stays as it was, which
// convTransposeRule uses to keep its default strides of {1, 1}.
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

// An empty shape is a scalar and counts as 1 element, which scalarRule relies on. A length of 0 or
// below counts as 0, and a product beyond 64 bits gives UINT64_MAX instead of wrapping to a small
// number. For example, {2, 3, 4} gives 24 and {2, 0, 4} gives 0.
uint64_t elementCount(const Dims& dims) {
  uint64_t n = 1;
  for (const int64_t d : dims) {
    const uint64_t u = d > 0 ? static_cast<uint64_t>(d) : 0;
    // The division tests the product before it is made; `u` is known not to be 0 here, so it
    // cannot divide by zero.
    if (u != 0 && n > std::numeric_limits<uint64_t>::max() / u) return UINT64_MAX;
    n *= u;
  }
  return n;
}

namespace {

using Values = std::vector<int64_t>;

// The largest resize scale.
constexpr int64_t kMaxScale = 1 << 16;

// a * b, saturating.
uint64_t times(uint64_t a, uint64_t b) {
  // Work estimates are built from this product, so a wrapped result would make a huge layer look
  // cheap. UINT64_MAX keeps it at the top of the range instead.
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
int64_t normalised(int64_t axis, int64_t rank, bool end = false) {
  // For rank 4, axis -1 gives 3, axis -5 gives -1 (refused), and axis 4 gives -1 unless `end` is
  // set, when it stays 4. With `end` the result may equal the rank and so must not be used to
  // index a shape.
  const int64_t limit = end ? rank + 1 : rank;
  if (axis < -rank || axis >= limit) return -1;
  return axis < 0 ? axis + rank : axis;
}

// As in the other rules here, an empty string means the node passes; anything else is a sentence
// without its subject ("has axis 5 on a tensor of 4 axes"), so a new message should start with a
// verb.
std::string axisRule(const char* what, int64_t axis, int64_t rank, bool end = false) {
  if (normalised(axis, rank, end) >= 0) return "";
  return std::string("has ") + what + " " + std::to_string(axis) + " on a tensor of " +
         std::to_string(rank) + " axes";
}

// Axes each in range and none twice.
std::string axesRule(const Values& axes, int64_t rank) {
  std::set<int64_t> seen;
  for (const int64_t a : axes) {
    // Duplicates are looked for after normalising, so that two spellings of one axis are caught:
    // on 4 axes, {1, -3} names axis 1 twice.
    const int64_t n = normalised(a, rank);
    if (n < 0)
      return "has axis " + std::to_string(a) + " on a tensor of " + std::to_string(rank) + " axes";
    if (!seen.insert(n).second) return "names axis " + std::to_string(a) + " twice";
  }
  return "";
}

// The bounds are inclusive. The operator rules call this first where they go on to index the
// shape, since reading x[1] or the last two axes needs that many axes to exist.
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
  // Being constant is not enough: weights of another element type, such as 64-bit floats or
  // integers, are refused as well.
  if (n.inType(i) != onnx::TensorProto::FLOAT)
    return std::string("has ") + what + " " + inputName(n, i) + " of element type " +
           std::to_string(n.inType(i)) + ", not 32-bit floats";
  return "";
}

// Input i holds exactly `count` elements (a per-channel vector or a scalar).
std::string countRule(const NodeView& n, int i, const char* what, uint64_t count) {
  // Only the number of elements counts, not their arrangement: a bias shaped {64} and one shaped
  // {1, 64, 1, 1} both hold 64.
  const uint64_t have = elementCount(n.in(i));
  if (have == count) return "";
  return std::string("has ") + what + " " + inputName(n, i) + " of " + std::to_string(have) +
         " elements where " + std::to_string(count) + " belong";
}

// Input i, which OpenCV's importer needs as a constant, is computed ("they" or "it" `must`).
std::string fromInputData(const NodeView& n, int i, const char* what, const char* must) {
  return std::string("takes its ") + what + " " + inputName(n, i) + " from the input data; " +
         must + " be a constant";
}

// The two overloads let valuesRule pick the integer or the floating-point reader from the type of
// vector its caller passes.
bool valuesOf(const NodeView& n, int i, Values& values) { return n.ints(i, values); }
bool valuesOf(const NodeView& n, int i, std::vector<double>& values) { return n.floats(i, values); }

// Input i is a constant whose values are known, as integers or as floating-point numbers.
template <typename T>
std::string valuesRule(const NodeView& n, int i, const char* what, std::vector<T>& values) {
  // Both halves are needed: the input must be a constant, and its values must be readable as the
  // wanted type. `values` may be used only after this returns an empty string.
  if (n.constant(i) && valuesOf(n, i, values)) return "";
  return fromInputData(n, i, what, "they must");
}

// A constant scalar: exactly one element.
std::string scalarRule(const NodeView& n, int i, const char* what) {
  // Constness comes first, so a computed input is reported as such whatever its size. Shapes {}
  // and {1} both pass the count of 1.
  if (!n.constant(i)) return fromInputData(n, i, what, "it must");
  return countRule(n, i, what, 1);
}

// The window attributes of a convolution or pooling over `spatial` axes: a kernel of `kernel`
// (checked by the caller), strides and dilations of at least 1, pads of at least 0, each list as
// long as the axes need.
std::string windowRule(const NodeView& n, size_t spatial) {
  Values v;
  // A list that is absent is left to the operator's default and passes. One that is given must
  // have a value per spatial axis, so for a 2D convolution strides {2, 2} pass, while {2} and {2,
  // 0} are refused.
  for (const char* name : {"strides", "dilations"})
    if (n.intsAttribute(name, v)) {
      if (v.size() != spatial)
        return std::string("has ") + std::to_string(v.size()) + " " + name + " for " +
               std::to_string(spatial) + " axes";
      for (const int64_t s : v)
        if (s < 1) return std::string("has ") + name + " " + text(v) + ", below 1";
    }
  if (n.intsAttribute("pads", v)) {
    // Pads come as the begin values of the spatial axes followed by their end values, hence twice
    // the axis count: 4 for an image, 2 for a sequence.
    if (v.size() != 2 * spatial)
      return "has " + std::to_string(v.size()) + " pads for " + std::to_string(spatial) + " axes";
    for (const int64_t p : v)
      if (p < 0) return "has pads " + text(v) + ", below 0";
  }
  // A missing auto_pad reads as NOTSET, which leaves the explicit pads in force.
  const std::string autoPad = n.stringAttribute("auto_pad", "NOTSET");
  if (autoPad != "NOTSET" && autoPad != "VALID" && autoPad != "SAME_UPPER" &&
      autoPad != "SAME_LOWER")
    return "has the unknown auto_pad '" + autoPad + "'";
  return "";
}

// kernel_shape given and equal to `expected` (the weights' spatial sides, or for a pooling any
// positive sides).
std::string kernelRule(const NodeView& n, size_t spatial, const Values* expected) {
  Values k;
  if (!n.intsAttribute("kernel_shape", k)) return "has no kernel_shape";
  if (k.size() != spatial)
    return "has kernel_shape " + text(k) + " for " + std::to_string(spatial) + " axes";
  // The comparison with the weights comes before the check for positive sides, which still runs
  // for a convolution: weights with a side of 0 match their own kernel_shape but are refused
  // below.
  if (expected != nullptr && k != *expected)
    return "has kernel_shape " + text(k) + ", its weights are " + text(*expected);
  for (const int64_t s : k)
    if (s < 1) return "has kernel_shape " + text(k) + ", below 1";
  return "";
}

// ---- the rules, one function per operator or family ----

std::string convRule(const NodeView& n) {
  std::string e;
  // Each step in such a chain stores its result in `e`, and the first failure stops the chain, so
  // `e` still holds that message when it is returned. The rank check must come first because x[1]
  // is read further down.
  if (!(e = rankRule(n, 0, 3, 4)).empty() || !(e = weightRule(n, 1, "weights")).empty()) return e;
  const Dims& x = n.in(0);
  const Dims& w = n.in(1);
  if (w.size() != x.size())
    return "has weights of " + std::to_string(w.size()) + " axes for an input of " +
           std::to_string(x.size());
  // A group below 1 has to be refused before the remainder by `group` is taken; a group of 0 would
  // divide by zero there.
  const int64_t group = n.intAttribute("group", 1);
  if (group < 1) return "has group " + std::to_string(group) + ", below 1";
  // Convolution weights are laid out as {outputs, inputs per group, sides...}. With group 2, an
  // input of 32 channels fits weights {64, 16, 3, 3}: 16 x 2 = 32 channels are read, and 64
  // outputs divide evenly between the groups.
  if (x[1] != w[1] * group)
    return "reads " + std::to_string(x[1]) + " channels, its weights take " + std::to_string(w[1]) +
           " x group " + std::to_string(group);
  if (w[0] % group != 0)
    return "gives " + std::to_string(w[0]) + " channels, not a multiple of group " +
           std::to_string(group);
  if (n.has(2)) {
    if (!(e = weightRule(n, 2, "bias")).empty() ||
        !(e = countRule(n, 2, "bias", static_cast<uint64_t>(w[0]))).empty())
      return e;
  }
  // The weights have as many axes as the input, so at least 3, and skipping the first two leaves
  // one or two sides. Their count is also the number of spatial axes the window attributes are
  // held to.
  const Values sides(w.begin() + 2, w.end());
  if (!(e = kernelRule(n, sides.size(), &sides)).empty()) return e;
  return windowRule(n, sides.size());
}

// One multiplication per output element and per weight that feeds it. An output of {1, 64, 56, 56}
// with weights {64, 16, 3, 3} gives 200704 x (16 x 3 x 3) = 28901376. The shapes are read without
// checks, so convRule has to have passed first.
uint64_t convWork(const NodeView& n) {
  return times(elementCount(n.out(0)), elementCount(Dims(n.in(1).begin() + 1, n.in(1).end())));
}

std::string convTransposeRule(const NodeView& n) {
  std::string e;
  // Unlike convRule this takes images only: exactly 4 axes, which also fixes the two-element lists
  // used below.
  if (!(e = rankRule(n, 0, 4, 4)).empty() || !(e = weightRule(n, 1, "weights")).empty()) return e;
  const Dims& x = n.in(0);
  const Dims& w = n.in(1);
  if (w.size() != 4) return "has weights of " + std::to_string(w.size()) + " axes, not 4";
  const int64_t group = n.intAttribute("group", 1);
  if (group < 1) return "has group " + std::to_string(group) + ", below 1";
  // The first two weight axes swap roles compared with a convolution: w[0] is the input channels
  // and w[1] the outputs per group. Weights {32, 8, 2, 2} in group 2 read 32 channels and give 16,
  // so the bias must hold 16 values.
  if (x[1] != w[0] || w[0] % group != 0)
    return "reads " + std::to_string(x[1]) + " channels, its weights take " + std::to_string(w[0]) +
           " in group " + std::to_string(group);
  if (n.has(2)) {
    if (!(e = weightRule(n, 2, "bias")).empty() ||
        !(e = countRule(n, 2, "bias", static_cast<uint64_t>(w[1] * group))).empty())
      return e;
  }
  const Values sides(w.begin() + 2, w.end());
  // This has to run before the output_padding loop: once windowRule passes, strides that are given
  // are known to be two values of at least 1, so indexing them by axis stays in range.
  if (!(e = kernelRule(n, 2, &sides)).empty() || !(e = windowRule(n, 2)).empty()) return e;
  // OpenCV's layer sizes its output from the strides, pads and output_padding alone.
  Values dilations;
  if (n.attribute("output_shape") != nullptr)
    return "has an output_shape, which its layer does not follow";
  if (n.intsAttribute("dilations", dilations) && dilations != Values{1, 1})
    return "has dilations " + text(dilations) + ", which its layer does not follow";
  // The SAME modes pass windowRule but are refused here, because they derive the padding from the
  // wanted output size.
  const std::string autoPad = n.stringAttribute("auto_pad", "NOTSET");
  if (autoPad != "NOTSET" && autoPad != "VALID")
    return "has auto_pad '" + autoPad + "', which its layer does not follow";
  // intsAttribute leaves this default in place when the node has no strides, and then the only
  // output_padding accepted is {0, 0}. With strides {2, 2} each value may be 0 or 1.
  Values padding, strides{1, 1};
  n.intsAttribute("strides", strides);
  if (n.intsAttribute("output_padding", padding)) {
    if (padding.size() != 2)
      return "has " + std::to_string(padding.size()) + " output_padding values for 2 axes";
    for (size_t a = 0; a < 2; ++a)
      if (padding[a] < 0 || padding[a] >= strides[a])
        return "has output_padding " + text(padding) + ", outside 0 to its strides";
  }
  return "";
}

// Here the input drives the cost, since each of its elements is spread over the weights of its
// channel: an input of {1, 32, 10, 10} with weights {32, 16, 2, 2} gives 3200 x 64 = 204800.
uint64_t convTransposeWork(const NodeView& n) {
  const Dims& w = n.in(1);
  return times(elementCount(n.in(0)), elementCount(Dims(w.begin() + 1, w.end())));
}

// OpenCV's importer connects the data input of an ArgMax or a BatchNormalization to the layer
// that gives it without looking for one: a constant there (which no layer gives) is followed into
// a null pointer.
std::string computedDataRule(const NodeView& n) {
  if (!n.constant(0)) return "";
  return "takes its data " + inputName(n, 0) + " from a constant; its layer reads it from a layer";
}

// Inputs 1 to 4 are the scale, bias, mean and variance, and each must hold one value per channel.
// The channel count is axis 1 of the data, which the rank check before it guarantees to exist.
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

std::string preluRule(const NodeView& n) {
  std::string e;
  if (!(e = rankRule(n, 0, 2, 4)).empty() || !(e = weightRule(n, 1, "slopes")).empty()) return e;
  if (n.in(1).size() > n.in(0).size()) return "has slopes of more axes than its input";
  const uint64_t have = elementCount(n.in(1));
  // One slope shared by the whole input or one per channel is accepted. For an input of {1, 32,
  // 56, 56}, slopes of {1} and {32, 1, 1} pass, while {32, 56, 56} has 100352 elements and is
  // refused.
  if (have != 1 && have != static_cast<uint64_t>(n.in(0)[1]))
    return "has slopes " + inputName(n, 1) + " of " + std::to_string(have) + " elements for " +
           std::to_string(n.in(0)[1]) + " channels";
  return "";
}

// One function serves LeakyRelu, HardSigmoid, Clip and Gemm, so it looks for the names they use
// between them. An attribute the node lacks is skipped, and both infinities are refused along with
// NaN.
std::string finiteAttributes(const NodeView& n) {
  for (const char* name : {"alpha", "beta", "min", "max"}) {
    const onnx::AttributeProto* a = n.attribute(name);
    if (a != nullptr && a->has_f() && !std::isfinite(a->f()))
      return std::string("has ") + name + " that is not a finite number";
  }
  return "";
}

std::string clipRule(const NodeView& n) {
  std::string e;
  // Either bound may be left out. Models of older operator sets give the bounds as the attributes
  // min and max instead, which finiteAttributes covers.
  for (int i = 1; i <= 2; ++i)
    if (n.has(i) && !(e = scalarRule(n, i, i == 1 ? "minimum" : "maximum")).empty()) return e;
  return finiteAttributes(n);
}

// A pooling has no weights to compare its kernel with, so kernelRule gets null and asks only for
// positive sides. The rank check comes first because the subtraction of 2 below is unsigned and
// would wrap for a scalar or a one-axis input.
std::string poolRule(const NodeView& n) {
  std::string e;
  if (!(e = rankRule(n, 0, 3, 4)).empty()) return e;
  const size_t spatial = n.in(0).size() - 2;
  if (!(e = kernelRule(n, spatial, nullptr)).empty()) return e;
  // A second output that is declared but read by nothing does no harm, so only a used one is
  // refused.
  if (n.outputCount() > 1 && n.used(1)) return "gives its indices, which its layer does not";
  if (!(e = windowRule(n, spatial)).empty()) return e;
  // OpenCV's pooling has no dilation: its output would not be the operator's.
  Values dilations;
  if (n.intsAttribute("dilations", dilations))
    for (const int64_t d : dilations)
      if (d != 1) return "has dilations " + text(dilations) + ", which its layer does not follow";
  return "";
}

// Each output element looks at the whole window: an output of {1, 64, 28, 28} with kernel {3, 3}
// gives 50176 x 9 = 451584. kernel_shape is known to be there because poolRule has passed.
uint64_t poolWork(const NodeView& n) {
  Values k;
  n.intsAttribute("kernel_shape", k);
  return times(elementCount(n.out(0)), elementCount(k));
}

std::string globalPoolRule(const NodeView& n) { return rankRule(n, 0, 3, 4); }

uint64_t inputWork(const NodeView& n) { return elementCount(n.in(0)); }

// Element-wise operators: a constant never raises the rank of the other side (OpenCV scales or
// shifts the other input by it, channel by channel), and two computed inputs have one rank.
std::string elementwiseRule(const NodeView& n) {
  size_t computedRank = 0;
  bool anyComputed = false;
  // The inputs are walked twice because a constant may come before the computed input it is
  // measured against. After this first pass `computedRank` is the one rank the computed inputs
  // share.
  for (int i = 0; i < n.inputCount(); ++i) {
    if (!n.has(i) || n.constant(i)) continue;
    if (anyComputed && n.in(i).size() != computedRank)
      return "adds inputs of " + std::to_string(computedRank) + " and " +
             std::to_string(n.in(i).size()) + " axes";
    computedRank = n.in(i).size();
    anyComputed = true;
  }
  // With constants alone there is no computed rank to compare with, so the node passes.
  if (!anyComputed) return "";
  // Constants of the same or a lower rank pass: on an input of {1, 64, 56, 56}, a constant of {64,
  // 1, 1} is accepted and one of {1, 1, 64, 1, 1} is refused.
  for (int i = 0; i < n.inputCount(); ++i)
    if (n.has(i) && n.constant(i) && n.in(i).size() > computedRank)
      return "broadcasts the constant " + inputName(n, i) + " of " +
             std::to_string(n.in(i).size()) + " axes onto an input of " +
             std::to_string(computedRank);
  return "";
}

// A node of n inputs combines them in n - 1 steps per output element, so a Sum of three counts
// twice. A single input still counts once.
uint64_t elementwiseWork(const NodeView& n) {
  const uint64_t terms = n.inputCount() > 1 ? static_cast<uint64_t>(n.inputCount() - 1) : 1;
  return times(elementCount(n.out(0)), terms);
}

std::string concatRule(const NodeView& n) {
  return axisRule("axis", n.intAttribute("axis", 0), static_cast<int64_t>(n.in(0).size()));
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
    // On an input of {2, 512, 1, 1}, the target {0, -1} passes, {-1, -1} is refused for two
    // inferred axes, and {2, 512, 1, 1, 0} is refused because there is no fifth input axis to
    // copy.
    if (d < -1 || inferred > 1 || (d == 0 && (allowZero || a >= n.in(0).size())))
      return "has the target shape " + text(shape) + ", which is not one";
  }
  return "";
}

// The axis may equal the rank: Flatten splits the axes into those before it and those from it on,
// and the second group may be empty.
std::string flattenRule(const NodeView& n) {
  return axisRule("axis", n.intAttribute("axis", 1), static_cast<int64_t>(n.in(0).size()), true);
}

std::string transposeRule(const NodeView& n) {
  Values perm;
  // Without perm the operator reverses the axes, which is valid for any rank.
  if (!n.intsAttribute("perm", perm)) return "";
  Values sorted = perm;
  std::sort(sorted.begin(), sorted.end());
  // In a permutation the sorted entries equal their positions. {0, 2, 3, 1} sorts to {0, 1, 2, 3}
  // and passes; {0, 1, 1, 3} has a 1 at position 2 and is refused.
  for (size_t i = 0; i < sorted.size(); ++i)
    if (sorted[i] != static_cast<int64_t>(i) || sorted.size() != n.in(0).size())
      return "has perm " + text(perm) + ", not a permutation of its " +
             std::to_string(n.in(0).size()) + " axes";
  return "";
}

// Axes of Squeeze, Unsqueeze and the reductions: an attribute before operator set `inputFrom`,
// input 1 from it on. False in `given` when there are none.
std::string axesOf(const NodeView& n, int64_t inputFrom, Values& axes, bool& given) {
  given = true;
  // Callers must test the returned message before `given`, since a computed axes input leaves
  // `given` true while `axes` cannot be used.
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

std::string squeezeRule(const NodeView& n) {
  Values axes;
  bool given = false;
  std::string e = axesOf(n, 13, axes, given);
  // Without axes the operator drops whichever axes have length 1, so there is nothing to check.
  if (!e.empty() || !given) return e;
  const Dims& x = n.in(0);
  if (!(e = axesRule(axes, static_cast<int64_t>(x.size()))).empty()) return e;
  // axesRule has just shown that the axes are in range, so normalised() cannot give -1 here and
  // the index into the shape is valid.
  for (const int64_t a : axes)
    if (x[static_cast<size_t>(normalised(a, static_cast<int64_t>(x.size())))] != 1)
      return "squeezes axis " + std::to_string(a) + ", which is not of length 1";
  return "";
}

std::string unsqueezeRule(const NodeView& n) {
  Values axes;
  bool given = false;
  std::string e = axesOf(n, 13, axes, given);
  if (!e.empty()) return e;
  if (!given || axes.empty()) return "has no axes";
  // The axes refer to the output, which has one more axis for each one inserted. On an input of 3
  // axes, {0, -1} is checked against rank 5 and means axes 0 and 4.
  return axesRule(axes, static_cast<int64_t>(n.in(0).size() + axes.size()));
}

// OpenCV's importer gives its Reduce layer the lengths of the reduced axes as it computed them at
// the declared input shapes, and the layer walks that many elements for each output at any size:
// at another length it reads past its input (or leaves elements out). So every reduced axis has
// its declared length at every feed.
std::string reduceRule(const NodeView& n) {
  Values axes;
  bool given = false;
  // ReduceSum took its axes as an input from operator set 13, the other reductions only from 18.
  // Reading the wrong place would make given axes look absent, and the rule would then check the
  // whole shape.
  const int64_t inputFrom = n.node().op_type() == "ReduceSum" ? 13 : 18;
  std::string e = axesOf(n, inputFrom, axes, given);
  if (!e.empty()) return e;
  const Dims& x = n.in(0);
  const int64_t rank = static_cast<int64_t>(x.size());
  if (given && !(e = axesRule(axes, rank)).empty()) return e;
  // No list, or an empty one, is treated as reducing the whole tensor, so the length check below
  // then covers the full shape.
  if (!given || axes.empty())
    for (int64_t a = 0; a < rank; ++a) axes.push_back(a);
  const Dims& declared = n.declaredIn(0);
  for (const int64_t a : axes) {
    const size_t axis = static_cast<size_t>(normalised(a, rank));
    // The ranks are compared first so that `declared[axis]` stays in range. With {1, 512, 7, 7}
    // declared and {1, 512, 10, 10} at the fed size, reducing axis 1 passes, while reducing axis 2
    // is refused because 10 is not 7.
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

std::string gemmRule(const NodeView& n) {
  std::string e;
  if (!(e = rankRule(n, 0, 2, 2)).empty() || !(e = weightRule(n, 1, "weights")).empty()) return e;
  const Dims& a = n.in(0);
  const Dims& b = n.in(1);
  if (b.size() != 2) return "has weights of " + std::to_string(b.size()) + " axes, not 2";
  const bool ta = n.intAttribute("transA", 0) != 0;
  const bool tb = n.intAttribute("transB", 0) != 0;
  // transA and transB swap which axis of each matrix is summed over. An input of {1, 512} with
  // weights {1000, 512} and transB set meets at 512, gives 1000 columns and so needs a bias of
  // 1000 values.
  const int64_t inner = ta ? a[0] : a[1];
  const int64_t weightInner = tb ? b[1] : b[0];
  if (inner != weightInner)
    return "multiplies " + std::to_string(inner) + " columns by weights of " +
           std::to_string(weightInner) + " rows";
  if (n.has(2)) {
    const uint64_t columns = static_cast<uint64_t>(tb ? b[0] : b[1]);
    if (!(e = weightRule(n, 2, "bias")).empty() || !(e = countRule(n, 2, "bias", columns)).empty())
      return e;
  }
  return finiteAttributes(n);
}

uint64_t gemmWork(const NodeView& n) {
  const Dims& a = n.in(0);
  const bool ta = n.intAttribute("transA", 0) != 0;
  // Each output element is a sum over the inner axis, so {1, 1000} from an input of {1, 512} costs
  // 1000 x 512 = 512000.
  return times(elementCount(n.out(0)), static_cast<uint64_t>(ta ? a[0] : a[1]));
}

std::string matMulRule(const NodeView& n) {
  std::string e;
  if (!(e = rankRule(n, 0, 2, 4)).empty()) return e;
  const Dims& a = n.in(0);
  const Dims& b = n.in(1);
  // Constant and computed right sides follow different rules: a constant must be a plain matrix,
  // while a computed one must match the left side's rank and its axes before the last two. {8, 16,
  // 32} times a computed {8, 32, 4} passes; times {1, 32, 4} it is refused.
  if (n.constant(1)) {
    if (!(e = weightRule(n, 1, "weights")).empty()) return e;
    if (b.size() != 2) return "has weights of " + std::to_string(b.size()) + " axes, not 2";
  } else if (b.size() != a.size() || !std::equal(a.begin(), a.end() - 2, b.begin())) {
    return "multiplies computed inputs of other leading axes";
  }
  if (a.back() != b[b.size() - 2])
    return "multiplies " + std::to_string(a.back()) + " columns by " +
           std::to_string(b[b.size() - 2]) + " rows";
  return "";
}

uint64_t matMulWork(const NodeView& n) {
  return times(elementCount(n.out(0)), static_cast<uint64_t>(n.in(0).back()));
}

std::string softmaxRule(const NodeView& n) {
  // The default axis changed from 1 to the last one with operator set 13, so a node without the
  // attribute has to be read by its set.
  return axisRule("axis", n.intAttribute("axis", n.opset() < 13 ? 1 : -1),
                  static_cast<int64_t>(n.in(0).size()));
}

uint64_t softmaxWork(const NodeView& n) { return times(elementCount(n.in(0)), 3); }

// Scales of a resize: four, finite and above 0, and 1 on the batch and channel axes (OpenCV's
// layer scales the image sides only). Inference turns side x scale into an integer before any
// budget applies, so a scale beyond kMaxScale, which no network needs, is refused with them.
std::string scalesRule(const std::vector<double>& scales) {
  // The length is checked first because the first two scales are read by index at the end. {1, 1,
  // 2, 2} passes; {1, 2, 2, 2} would change the channel count and is refused.
  if (scales.size() != 4) return "has " + std::to_string(scales.size()) + " scales for 4 axes";
  for (const double s : scales)
    if (!std::isfinite(s) || s <= 0 || s > static_cast<double>(kMaxScale))
      return "has a scale that is not a finite number above 0 and at most " +
             std::to_string(kMaxScale);
  if (scales[0] != 1 || scales[1] != 1) return "scales the batch or channel axis";
  return "";
}

std::string resizeRule(const NodeView& n) {
  std::string e;
  if (!(e = rankRule(n, 0, 4, 4)).empty()) return e;
  // Operator set 11 put the region of interest at input 1 and moved the scales to input 2.
  const int scalesAt = n.opset() < 11 ? 1 : 2;
  const Dims& x = n.in(0);
  // From operator set 11 a model that resizes by sizes may still pass an empty scales tensor. It
  // counts as not given, so that the sizes at input 3 are looked at.
  if (n.has(scalesAt) && elementCount(n.in(scalesAt)) != 0) {
    std::vector<double> scales;
    if (!(e = valuesRule(n, scalesAt, "scales", scales)).empty()) return e;
    return scalesRule(scales);
  }
  if (n.has(3)) {
    Values sizes;
    if (!(e = valuesRule(n, 3, "sizes", sizes)).empty()) return e;
    if (sizes.size() != 4) return "has " + std::to_string(sizes.size()) + " sizes for 4 axes";
    // Fixing the first two sizes to the input's own does for sizes what scalesRule does for
    // scales.
    if (sizes[0] != x[0] || sizes[1] != x[1]) return "resizes the batch or channel axis";
    return "";
  }
  return "has neither scales nor sizes";
}

uint64_t resizeWork(const NodeView& n) { return times(elementCount(n.out(0)), 4); }

std::string upsampleRule(const NodeView& n) {
  std::string e;
  if (!(e = rankRule(n, 0, 4, 4)).empty()) return e;
  std::vector<double> scales;
  // Scales may come as an input or, in older operator sets, as an attribute. Both end up as
  // doubles, so that one scalesRule serves them and resizeRule alike.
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
  // The axis must be valid before it indexes the shape; axisRule is called again only to word the
  // message.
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
  // Without sizes the operator splits into equal parts.
  if (!given) return "";
  // From operator set 13 the sizes are an input, which OpenCV's importer does not read: it
  // splits into equal parts.
  if (n.opset() >= 13 &&
      std::adjacent_find(split.begin(), split.end(), std::not_equal_to<>()) != split.end())
    return "has split " + text(split) +
           " of unequal parts as an input, which its layer does "
           "not follow";
  if (split.size() != static_cast<size_t>(n.outputCount()))
    return "has " + std::to_string(split.size()) + " parts for " + std::to_string(n.outputCount()) +
           " outputs";
  int64_t total = 0;
  for (const int64_t s : split) {
    if (s < 1) return "has split " + text(split) + ", a part below 1";
    // The cap on each part keeps the sum far from the limit of a signed 64-bit integer, whose
    // overflow would be undefined; two parts close to INT64_MAX would reach it uncapped.
    total += std::min<int64_t>(s, INT32_MAX);
  }
  if (total != x[static_cast<size_t>(axis)])
    return "has split " + text(split) + " of an axis of " +
           std::to_string(x[static_cast<size_t>(axis)]);
  return "";
}

std::string sliceRule(const NodeView& n) {
  std::string e;
  Values starts, ends, axes, steps;
  // Before operator set 10 the ranges are attributes and there are no steps; from it on they are
  // inputs 1 to 4. Where axes are missing, in either form, the ranges apply to the leading axes in
  // order: two starts mean axes 0 and 1.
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
  // The four lists are read side by side, entry by entry, so their lengths must agree. An empty
  // `steps` means none were given and stands for a step of 1.
  if (ends.size() != starts.size() || axes.size() != starts.size() ||
      (!steps.empty() && steps.size() != starts.size()))
    return "has starts, ends, axes and steps of different lengths";
  // Negative steps, which walk an axis backwards, are refused along with 0.
  for (const int64_t s : steps)
    if (s < 1) return "has steps " + text(steps) + ", below 1";
  return axesRule(axes, static_cast<int64_t>(n.in(0).size()));
}

std::string padRule(const NodeView& n) {
  std::string e;
  Values pads;
  // Operator set 11 turned the pads and the fill value from attributes into inputs.
  if (n.opset() < 11) {
    if (!n.intsAttribute("pads", pads)) return "has no pads";
  } else {
    if (!(e = valuesRule(n, 1, "pads", pads)).empty()) return e;
    if (n.has(2) && !(e = scalarRule(n, 2, "constant value")).empty()) return e;
  }
  // Unlike the pads of a convolution, these cover the batch and channel axes too: an input of 4
  // axes needs 8 values.
  if (pads.size() != 2 * n.in(0).size())
    return "has " + std::to_string(pads.size()) + " pads for " + std::to_string(n.in(0).size()) +
           " axes";
  for (const int64_t p : pads)
    if (p < 0) return "has pads " + text(pads) + ", below 0";
  const std::string mode = n.stringAttribute("mode", "constant");
  if (mode != "constant" && mode != "reflect" && mode != "edge")
    return "has the unknown mode '" + mode + "'";
  return "";
}

// A declared mask that no node reads is accepted, as poolRule accepts unused indices.
std::string dropoutRule(const NodeView& n) {
  if (n.outputCount() > 1 && n.used(1)) return "gives its mask, which its layer does not";
  return "";
}

std::string constantRule(const NodeView& n) {
  const onnx::AttributeProto* a = n.attribute("value");
  // Other spellings of a constant, such as a single float or a list of integers, are refused, and
  // so is a second attribute beside `value`.
  if (n.node().attribute_size() != 1 || a == nullptr || !a->has_t())
    return "gives its value other than as one tensor 'value'";
  return "";
}

std::string shapeRule(const NodeView& n) {
  const int64_t rank = static_cast<int64_t>(n.in(0).size());
  // The defaults stand for the whole shape: start 0 and end at the rank. An end beyond the rank
  // still covers it and passes, whereas a negative end is refused, as it leaves out at least the
  // last axis.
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
      return "gathers index " + std::to_string(i) + " of an axis of " + std::to_string(side);
  return "";
}

std::string constantOfShapeRule(const NodeView& n) {
  Values shape;
  std::string e = valuesRule(n, 0, "shape", shape);
  if (!e.empty()) return e;
  const onnx::AttributeProto* a = n.attribute("value");
  if (a != nullptr) {
    if (!a->has_t()) return "has a value that is not a tensor";
    // A value of shape {} or {1} passes. Without the attribute the operator fills with zeros.
    for (const int64_t d : a->t().dims())
      if (d != 1) return "has a value of other than one element";
  }
  return "";
}

std::string castRule(const NodeView& n) {
  if (n.attribute("to") == nullptr) return "has no target type";
  return "";
}

// Each row holds the operator's name as ONNX spells it, its rule and its work estimate. Null marks
// an operator with no function of that kind here, so code that reads a row must test before it
// calls. The estimates read shapes and attributes that the rule in the same row has checked, so
// the rule has to run first.
const OperatorRule kRules[] = {
    {"Conv", convRule, convWork},
    {"ConvTranspose", convTransposeRule, convTransposeWork},
    {"BatchNormalization", batchNormRule, nullptr},
    {"Relu", nullptr, nullptr},
    {"LeakyRelu", finiteAttributes, nullptr},
    {"PRelu", preluRule, nullptr},
    {"Sigmoid", nullptr, nullptr},
    {"Tanh", nullptr, nullptr},
    {"Clip", clipRule, nullptr},
    {"HardSigmoid", finiteAttributes, nullptr},
    {"HardSwish", nullptr, nullptr},
    {"Exp", nullptr, nullptr},
    {"MaxPool", poolRule, poolWork},
    {"AveragePool", poolRule, poolWork},
    {"GlobalAveragePool", globalPoolRule, inputWork},
    {"GlobalMaxPool", globalPoolRule, inputWork},
    {"Add", elementwiseRule, elementwiseWork},
    {"Sub", elementwiseRule, elementwiseWork},
    {"Mul", elementwiseRule, elementwiseWork},
    {"Div", elementwiseRule, elementwiseWork},
    {"Sum", elementwiseRule, elementwiseWork},
    {"Max", elementwiseRule, elementwiseWork},
    {"Concat", concatRule, nullptr},
    {"Reshape", reshapeRule, nullptr},
    {"Flatten", flattenRule, nullptr},
    {"Transpose", transposeRule, nullptr},
    {"Squeeze", squeezeRule, nullptr},
    {"Unsqueeze", unsqueezeRule, nullptr},
    {"Gemm", gemmRule, gemmWork},
    {"MatMul", matMulRule, matMulWork},
    {"Softmax", softmaxRule, softmaxWork},
    {"Resize", resizeRule, resizeWork},
    {"Upsample", upsampleRule, resizeWork},
    {"Split", splitRule, nullptr},
    {"Slice", sliceRule, nullptr},
    {"Pad", padRule, nullptr},
    {"Identity", nullptr, nullptr},
    {"Dropout", dropoutRule, nullptr},
    {"Constant", constantRule, nullptr},
    {"Shape", shapeRule, nullptr},
    {"Gather", gatherRule, nullptr},
    {"ConstantOfShape", constantOfShapeRule, nullptr},
    {"Cast", castRule, nullptr},
    {"ReduceMean", reduceRule, inputWork},
    {"ReduceMax", reduceRule, inputWork},
    {"ReduceSum", reduceRule, inputWork},
    {"ArgMax", argMaxRule, inputWork},
};

}  // namespace

// The match is exact and case-sensitive, and null means the operator is not in the list. The
// pointer goes into a static table, so it stays valid and needs no release.
const OperatorRule* operatorRule(const std::string& opType) {
  for (const OperatorRule& rule : kRules)
    if (opType == rule.name) return &rule;
  return nullptr;
}

// The names come from the same table as the lookup, in its order, so an operator added there shows
// up here by itself.
std::vector<std::string> supportedOperators() {
  std::vector<std::string> names;
  for (const OperatorRule& rule : kRules) names.emplace_back(rule.name);
  return names;
}

}  // namespace qz
