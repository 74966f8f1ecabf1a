// The rules of convolutions, matrix products and pooling (qzOnnxRules.h).
#include <algorithm>
#include <string>
#include <vector>

#include "platform/onnx/qzOnnxRules.h"

namespace qz {
namespace rules {

namespace {

// The largest pad, stride, dilation or kernel side. OpenCV's convolution and pooling compute
// offsets into their buffers in 32-bit integers: a pad or stride of 2^30 overflows them at the
// image sizes the engine feeds (and crashes), 2^29 does not.
constexpr int64_t kMaxWindowAttribute = int64_t{1} << 29;

// OpenCV multiplies two computed inputs on one thread, while its convolutions and constant-weight
// products use every thread: 1x3x2048x2048 by itself (2.6 x 10^10 multiply-adds) took 40 s, about
// 16 times the time of as many multiply-adds in a convolution. Each counts that many times.
constexpr uint64_t kSingleThreadCost = 16;

std::string windowBound(const char* name, const Values& v) {
  for (const int64_t x : v)
    if (x > kMaxWindowAttribute)
      return std::string("has ") + name + " " + text(v) + ", above " +
             std::to_string(kMaxWindowAttribute) + " (OpenCV's 32-bit offsets overflow)";
  return "";
}

// The window attributes of a convolution or pooling over `spatial` axes: a kernel of `kernel`
// (checked by the caller), strides and dilations of at least 1, pads of at least 0, each list as
// long as the axes need. An auto_pad OpenCV does not know it takes as NOTSET, as the operator's
// shapes then are.
std::string windowRule(const NodeView& n, size_t spatial) {
  Values v;
  for (const char* name : {"strides", "dilations"})
    if (n.intsAttribute(name, v)) {
      if (v.size() != spatial)
        return damage(std::string("has ") + std::to_string(v.size()) + " " + name + " for " +
                      std::to_string(spatial) + " axes");
      for (const int64_t s : v)
        if (s < 1) return damage(std::string("has ") + name + " " + text(v) + ", below 1");
      const std::string e = windowBound(name, v);
      if (!e.empty()) return e;
    }
  if (n.intsAttribute("pads", v)) {
    if (v.size() != 2 * spatial)
      return damage("has " + std::to_string(v.size()) + " pads for " + std::to_string(spatial) +
                    " axes");
    for (const int64_t p : v)
      if (p < 0) return damage("has pads " + text(v) + ", below 0");
    const std::string e = windowBound("pads", v);
    if (!e.empty()) return e;
  }
  return "";
}

// kernel_shape given and equal to `expected` (the weights' spatial sides, or for a pooling any
// positive sides).
std::string kernelRule(const NodeView& n, size_t spatial, const Values* expected) {
  Values k;
  if (!n.intsAttribute("kernel_shape", k)) return "has no kernel_shape";
  if (k.size() != spatial)
    return damage("has kernel_shape " + text(k) + " for " + std::to_string(spatial) + " axes");
  if (expected != nullptr && k != *expected)
    return damage("has kernel_shape " + text(k) + ", its weights are " + text(*expected));
  for (const int64_t s : k)
    if (s < 1) return damage("has kernel_shape " + text(k) + ", below 1");
  return windowBound("kernel_shape", k);
}

std::string convRule(const NodeView& n) {
  std::string e;
  if (!(e = rankRule(n, 0, 3, 5)).empty() || !(e = weightRule(n, 1, "weights")).empty()) return e;
  const Dims& x = n.in(0);
  const Dims& w = n.in(1);
  if (w.size() != x.size())
    return damage("has weights of " + std::to_string(w.size()) + " axes for an input of " +
                  std::to_string(x.size()));
  const int64_t group = n.intAttribute("group", 1);
  if (group < 1) return damage("has group " + std::to_string(group) + ", below 1");
  if (x[1] != w[1] * group)
    return damage("reads " + std::to_string(x[1]) + " channels, its weights take " +
                  std::to_string(w[1]) + " x group " + std::to_string(group));
  if (w[0] % group != 0)
    return damage("gives " + std::to_string(w[0]) + " channels, not a multiple of group " +
                  std::to_string(group));
  if (n.has(2)) {
    if (!(e = weightRule(n, 2, "bias")).empty() ||
        !(e = countRule(n, 2, "bias", static_cast<uint64_t>(w[0]))).empty())
      return e;
  }
  const Values sides(w.begin() + 2, w.end());
  if (!(e = kernelRule(n, sides.size(), &sides)).empty()) return e;
  return windowRule(n, sides.size());
}

uint64_t convWork(const NodeView& n) {
  return times(elementCount(n.out(0)), elementCount(Dims(n.in(1).begin() + 1, n.in(1).end())));
}

std::string convTransposeRule(const NodeView& n) {
  std::string e;
  if (!(e = rankRule(n, 0, 4, 4)).empty() || !(e = weightRule(n, 1, "weights")).empty()) return e;
  const Dims& x = n.in(0);
  const Dims& w = n.in(1);
  if (w.size() != 4) return "has weights of " + std::to_string(w.size()) + " axes, not 4";
  const int64_t group = n.intAttribute("group", 1);
  if (group < 1) return damage("has group " + std::to_string(group) + ", below 1");
  if (x[1] != w[0] || w[0] % group != 0)
    return damage("reads " + std::to_string(x[1]) + " channels, its weights take " +
                  std::to_string(w[0]) + " in group " + std::to_string(group));
  if (n.has(2)) {
    if (!(e = weightRule(n, 2, "bias")).empty() ||
        !(e = countRule(n, 2, "bias", static_cast<uint64_t>(w[1] * group))).empty())
      return e;
  }
  const Values sides(w.begin() + 2, w.end());
  if (!(e = kernelRule(n, 2, &sides)).empty() || !(e = windowRule(n, 2)).empty()) return e;
  // OpenCV's layer sizes its output from the strides, pads and output_padding alone.
  Values dilations;
  if (n.attribute("output_shape") != nullptr)
    return "has an output_shape, which its layer does not follow";
  if (n.intsAttribute("dilations", dilations) && dilations != Values{1, 1})
    return "has dilations " + text(dilations) + ", which its layer does not follow";
  const std::string autoPad = n.stringAttribute("auto_pad", "NOTSET");
  if (autoPad != "NOTSET" && autoPad != "VALID")
    return "has auto_pad '" + autoPad + "', which its layer does not follow";
  Values padding, strides{1, 1};
  n.intsAttribute("strides", strides);
  if (n.intsAttribute("output_padding", padding)) {
    if (padding.size() != 2)
      return damage("has " + std::to_string(padding.size()) + " output_padding values for 2 axes");
    for (size_t a = 0; a < 2; ++a)
      if (padding[a] < 0 || padding[a] >= strides[a])
        return damage("has output_padding " + text(padding) + ", outside 0 to its strides");
  }
  return "";
}

uint64_t convTransposeWork(const NodeView& n) {
  const Dims& w = n.in(1);
  return times(elementCount(n.in(0)), elementCount(Dims(w.begin() + 1, w.end())));
}

std::string poolRule(const NodeView& n) {
  std::string e;
  if (!(e = rankRule(n, 0, 3, 5)).empty()) return e;
  const size_t spatial = n.in(0).size() - 2;
  if (!(e = kernelRule(n, spatial, nullptr)).empty()) return e;
  // OpenCV's pooling gives indices within each image plane, the operator over the whole tensor:
  // only its MaxUnpool, which reads them so, may take them.
  if (n.outputCount() > 1 && n.used(1) && !n.readOnlyBy(1, {"MaxUnpool"}))
    return "gives its indices, which its layer does not give over the whole tensor, to other "
           "than MaxUnpool";
  if (!(e = windowRule(n, spatial)).empty()) return e;
  // OpenCV's pooling has no dilation: its output would not be the operator's.
  Values dilations;
  if (n.intsAttribute("dilations", dilations))
    for (const int64_t d : dilations)
      if (d != 1) return "has dilations " + text(dilations) + ", which its layer does not follow";
  // OpenCV's importer does not read count_include_pad: its average counts the padding into each
  // window's area for a model whose producer is "pytorch", and leaves it out for any other. The
  // two differ only in windows over the padding.
  Values pads;
  bool padded = false;
  if (n.node().op_type() == "AveragePool" && n.intsAttribute("pads", pads))
    for (const int64_t p : pads) padded = padded || p > 0;
  const bool counted = n.intAttribute("count_include_pad", 0) != 0;
  if (padded && counted != (n.producerName() == "pytorch"))
    return counted ? "counts its padding into the average (count_include_pad 1), which its layer "
                     "does only for a model of producer 'pytorch'"
                   : "leaves its padding out of the average (count_include_pad 0), which its "
                     "layer does not for a model of producer 'pytorch'";
  return "";
}

uint64_t poolWork(const NodeView& n) {
  Values k;
  n.intsAttribute("kernel_shape", k);
  return times(elementCount(n.out(0)), elementCount(k));
}

// MaxUnpool: OpenCV's layer puts each value where its index says within its image plane. The
// indices are those of a MaxPool of the same window, which point into such a plane; an
// output_shape input would be read for its own shape, not its values.
std::string maxUnpoolRule(const NodeView& n) {
  std::string e;
  if (!(e = rankRule(n, 0, 4, 4)).empty()) return e;
  if (n.has(2)) return "has an output_shape, which its layer does not follow";
  const onnx::NodeProto* pool = n.producer(1);
  if (pool == nullptr || pool->op_type() != "MaxPool" || pool->output_size() < 2 ||
      pool->output(1) != n.node().input(1))
    return "takes its indices " + inputName(n, 1) + " from other than a MaxPool's indices";
  for (const onnx::AttributeProto& a : pool->attribute())
    if (a.name() != "kernel_shape" && a.name() != "strides" && a.name() != "pads")
      return "undoes a MaxPool of " + a.name() + ", which its layer does not follow";
  for (const char* name : {"kernel_shape", "strides", "pads"}) {
    Values mine, theirs;
    const bool have = n.intsAttribute(name, mine);
    bool poolHas = false;
    for (const onnx::AttributeProto& a : pool->attribute())
      if (a.name() == name) {
        poolHas = true;
        theirs.assign(a.ints().begin(), a.ints().end());
      }
    if (have != poolHas || mine != theirs)
      return std::string("has ") + name + " other than the MaxPool that gives its indices";
  }
  return windowRule(n, 2);
}

// QLinearConv: OpenCV's ConvolutionInt8 layer over 8-bit input (qzOnnxRules.h), of 8-bit
// weights as Conv's, a weight scale per output channel or one, a bias of 32-bit integers read
// for every output channel; it does not read the weight zero point, which must be 0.
std::string qLinearConvRule(const NodeView& n) {
  std::string e;
  if (!(e = quantisedInputRule(n, 0)).empty() ||
      !(e = quantisedOutputRule(n, 6, 7)).empty() || !(e = rankRule(n, 0, 4, 4)).empty())
    return e;
  if (!n.weight(3) || n.inType(3) != onnx::TensorProto::INT8)
    return "takes weights " + inputName(n, 3) + " other than a constant of 8-bit integers";
  const Dims& x = n.in(0);
  const Dims& w = n.in(3);
  if (w.size() != 4) return "has weights of " + std::to_string(w.size()) + " axes, not 4";
  const int64_t group = n.intAttribute("group", 1);
  if (group < 1) return damage("has group " + std::to_string(group) + ", below 1");
  if (x[1] != w[1] * group || w[0] % group != 0)
    return damage("reads " + std::to_string(x[1]) + " channels, its weights take " +
                  std::to_string(w[1]) + " x group " + std::to_string(group));
  const uint64_t outputs = static_cast<uint64_t>(w[0]);
  if (!(e = quantisationRule(n, 1, 2, 1, false, true)).empty() ||
      !(e = quantisationRule(n, 4, 5, outputs, true)).empty() ||
      !(e = quantisationRule(n, 6, 7, 1, false, true)).empty())
    return e;
  if (n.has(8) &&
      (!n.weight(8) || n.inType(8) != onnx::TensorProto::INT32 || elementCount(n.in(8)) != outputs))
    return "has a bias other than a constant of " + std::to_string(outputs) + " 32-bit integers";
  const Values sides(w.begin() + 2, w.end());
  if (!(e = kernelRule(n, 2, &sides)).empty()) return e;
  return windowRule(n, 2);
}

uint64_t qLinearConvWork(const NodeView& n) {
  return times(elementCount(n.out(0)), elementCount(Dims(n.in(3).begin() + 1, n.in(3).end())));
}

// QLinearMatMul: OpenCV's InnerProductInt8 layer over the last axis of 8-bit input, of constant
// 8-bit weights of 2 axes, a weight scale per column or one; it does not read the weight zero
// point, which must be 0.
std::string qLinearMatMulRule(const NodeView& n) {
  std::string e;
  if (!(e = quantisedInputRule(n, 0)).empty() ||
      !(e = quantisedOutputRule(n, 6, 7)).empty() || !(e = rankRule(n, 0, 2, 4)).empty())
    return e;
  if (!n.weight(3) || n.inType(3) != onnx::TensorProto::INT8 || n.in(3).size() != 2)
    return "takes weights " + inputName(n, 3) +
           " other than a constant of 8-bit integers of 2 axes";
  const Dims& a = n.in(0);
  const Dims& b = n.in(3);
  if (a.back() != b[0])
    return damage("multiplies " + std::to_string(a.back()) + " columns by " + std::to_string(b[0]) +
                  " rows");
  if (!(e = quantisationRule(n, 1, 2, 1, false, true)).empty() ||
      !(e = quantisationRule(n, 4, 5, static_cast<uint64_t>(b[1]), true)).empty())
    return e;
  return quantisationRule(n, 6, 7, 1, false, true);
}

uint64_t qLinearMatMulWork(const NodeView& n) {
  return times(elementCount(n.out(0)), static_cast<uint64_t>(n.in(0).back()));
}

std::string globalPoolRule(const NodeView& n) { return rankRule(n, 0, 3, 4); }

std::string gemmRule(const NodeView& n) {
  std::string e;
  if (!(e = rankRule(n, 0, 2, 2)).empty() || !(e = weightRule(n, 1, "weights")).empty()) return e;
  const Dims& a = n.in(0);
  const Dims& b = n.in(1);
  if (b.size() != 2) return "has weights of " + std::to_string(b.size()) + " axes, not 2";
  const bool ta = n.intAttribute("transA", 0) != 0;
  const bool tb = n.intAttribute("transB", 0) != 0;
  const int64_t inner = ta ? a[0] : a[1];
  const int64_t weightInner = tb ? b[1] : b[0];
  if (inner != weightInner)
    return damage("multiplies " + std::to_string(inner) + " columns by weights of " +
                  std::to_string(weightInner) + " rows");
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
  return times(elementCount(n.out(0)), static_cast<uint64_t>(ta ? a[0] : a[1]));
}

std::string matMulRule(const NodeView& n) {
  std::string e;
  // OpenCV multiplies an input of 5 axes by constant weights right; computed inputs up to 4.
  if (!(e = rankRule(n, 0, 2, n.constant(1) ? 5 : 4)).empty()) return e;
  const Dims& a = n.in(0);
  const Dims& b = n.in(1);
  if (n.constant(1)) {
    if (!(e = weightRule(n, 1, "weights")).empty()) return e;
    if (b.size() != 2) return "has weights of " + std::to_string(b.size()) + " axes, not 2";
  } else if (b.size() != a.size() || !std::equal(a.begin(), a.end() - 2, b.begin())) {
    return "multiplies computed inputs of other leading axes";
  }
  if (a.back() != b[b.size() - 2])
    return damage("multiplies " + std::to_string(a.back()) + " columns by " +
                  std::to_string(b[b.size() - 2]) + " rows");
  return "";
}

uint64_t matMulWork(const NodeView& n) {
  const uint64_t work = times(elementCount(n.out(0)), static_cast<uint64_t>(n.in(0).back()));
  return n.constant(1) ? work : times(work, kSingleThreadCost);
}

}  // namespace

uint64_t convTransposeColumns(const NodeView& n) {
  const Dims& x = n.in(0);
  const Dims& w = n.in(1);
  if (x.size() != 4 || w.size() != 4) return 0;
  const int64_t group = std::max<int64_t>(n.intAttribute("group", 1), 1);
  return times(
      times(static_cast<uint64_t>(w[1] * group), elementCount(Dims(w.begin() + 2, w.end()))),
      static_cast<uint64_t>(x[2] * x[3]));
}

std::vector<OperatorRule> convPoolRules() {
  return {
      {"Conv", convRule, convWork},
      {"ConvTranspose", convTransposeRule, convTransposeWork},
      {"MaxPool", poolRule, poolWork},
      {"MaxUnpool", maxUnpoolRule, nullptr},
      {"AveragePool", poolRule, poolWork},
      {"GlobalAveragePool", globalPoolRule, inputWork},
      {"GlobalMaxPool", globalPoolRule, inputWork},
      {"Gemm", gemmRule, gemmWork},
      {"MatMul", matMulRule, matMulWork},
      {"QLinearConv", qLinearConvRule, qLinearConvWork},
      {"QLinearMatMul", qLinearMatMulRule, qLinearMatMulWork},
  };
}

}  // namespace rules
}  // namespace qz
