// Sound models of the tests' data directory (the USA, country 2, on backend kind 0: grid detector
// net2_0.qzd, OCR rectifier net2_0_0.qzr and recognizer net2_0_1.qzr) and damaged copies of them
// that are well formed but mean something OpenCV's importer or layers cannot take: a weight with an
// empty axis, an axis out of range, a per-channel vector of the wrong length, a layer far too large
// for the sizes the engine feeds.
//
// The sound detectors are the tests' grid detector (qzGridModel.h) with a stage between its input
// and its convolutions that gives the input back unchanged (a 1 x 1 convolution of identity
// weights, a batch normalisation of unit parameters, a pad that a slice takes off again, ...), so
// that each still reads the plate the grid detector reads. Each damaged model is one of them, or
// the recognizer, with one edit.
#pragma once

#include <onnx/onnx_pb.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "onnx_builder.h"
#include "qzGridModel.h"
#include "reading/qzOcrOnnxModels.h"

namespace qzdamaged {

using Dims = std::vector<int64_t>;
using Edit = std::function<void(onnx::ModelProto&)>;

// The file names in fileOf spell this number out, while refusedStatus and soundRecognizer compute
// with it, so another country needs a change in both places.
constexpr int32_t kCountry = 2;  // the USA: one-class grid detector, network OCR with profile 6

// The files of the data directory, by slot.
enum Slot { kDetector, kRectifier, kRecognizer };
// A slot that is neither the detector nor the rectifier falls through to the recognizer's file, so
// a fourth slot needs a branch of its own here and in refusedStatus.
inline const char* fileOf(Slot slot) {
  return slot == kDetector ? "net2_0.qzd" : slot == kRectifier ? "net2_0_0.qzr" : "net2_0_1.qzr";
}
// The status QZ_LPR_CreateEngine gives for a model of the slot that cannot be loaded.
inline int32_t refusedStatus(Slot slot) {
  // For country 2 this gives -(50000000 + 20000) = -50020000.
  if (slot == kDetector) return -(50000000 + 10000 * kCountry);
  // For country 2 the rectifier gives -(2 + 100 * 500200) = -50020002 and the recognizer
  // -50020003, so the three slots differ in the last digit and a test can tell which model was
  // refused.
  return -((slot == kRectifier ? 2 : 3) + 100 * (500000 + 100 * kCountry));
}

// ---- editing a model ----

inline onnx::ModelProto parsed(const std::string& bytes) {
  // Each call gives a message of its own, so an edit changes that message and leaves the bytes it
  // came from as they were. The result of the parse is not looked at: callers pass bytes of a
  // model that was just serialized.
  onnx::ModelProto m;
  m.ParseFromString(bytes);
  return m;
}

inline std::string serialized(const onnx::ModelProto& m) {
  std::string bytes;
  m.SerializeToString(&bytes);
  return bytes;
}

// The first node of `op`, and the initializer `name` (both must exist).
inline onnx::NodeProto& nodeOf(onnx::ModelProto& m, const std::string& op, int skip = 0) {
  // `skip` goes down only on a node whose type matches, because the && stops before it otherwise;
  // skip = 1 therefore gives the second node of `op` in graph order. The reference points into `m`
  // and stays usable when nodes are appended, as protobuf keeps the messages of a repeated field
  // in place.
  for (onnx::NodeProto& n : *m.mutable_graph()->mutable_node())
    if (n.op_type() == op && skip-- == 0) return n;
  // An edit that names an operator the model lacks ends the test with an exception, where going on
  // would test a model without its damage.
  throw std::runtime_error("no node " + op);
}
// Edits reach weights by the names that addStage and the OCR builders give them, so a renamed
// initializer ends in the exception below.
inline onnx::TensorProto& tensorOf(onnx::ModelProto& m, const std::string& name) {
  for (onnx::TensorProto& t : *m.mutable_graph()->mutable_initializer())
    if (t.name() == name) return t;
  throw std::runtime_error("no initializer " + name);
}
// Gives the attribute `name` of the node and adds it when the node has none. A new attribute has a
// name but no type yet, which is why setInts, setInt and setTensorValue each set the type.
inline onnx::AttributeProto& attributeOf(onnx::NodeProto& n, const std::string& name) {
  for (onnx::AttributeProto& a : *n.mutable_attribute())
    if (a.name() == name) return a;
  onnx::AttributeProto* a = n.add_attribute();
  a->set_name(name);
  return *a;
}
// Replaces the whole list. Without the clear, setting kernel_shape {7, 7} over an existing {1, 1}
// would give the four values 1, 1, 7, 7.
inline void setInts(onnx::NodeProto& n, const std::string& name, const Dims& values) {
  onnx::AttributeProto& a = attributeOf(n, name);
  a.set_type(onnx::AttributeProto::INTS);
  a.clear_ints();
  for (const int64_t v : values) a.add_ints(v);
}
// Also serves to add an attribute the stage left at its default, such as "group" of a Conv.
inline void setInt(onnx::NodeProto& n, const std::string& name, int64_t value) {
  onnx::AttributeProto& a = attributeOf(n, name);
  a.set_type(onnx::AttributeProto::INT);
  a.set_i(value);
}
// Gives a tensor other dims and `values` (floats, or 64-bit integers for an integer tensor).
inline void reshapeTensor(onnx::TensorProto& t, const Dims& dims,
                          const std::vector<double>& values) {
  // The element type stays as it is and decides below where the values go. The three stores are
  // emptied first, so that no old data is left beside the new dims. Nothing compares the number of
  // values with the dims: empty dims make a rank-0 tensor, and a caller may pass no values and
  // fill raw_data itself.
  t.clear_dims();
  for (const int64_t d : dims) t.add_dims(d);
  t.clear_float_data();
  t.clear_int64_data();
  t.clear_raw_data();
  for (const double v : values) {
    // Integer tensors other than INT64 have no branch here and would land in float_data; the int8
    // edit in damagedModels therefore fills int32_data by hand.
    if (t.data_type() == onnx::TensorProto::INT64)
      t.add_int64_data(static_cast<int64_t>(v));
    else
      t.add_float_data(static_cast<float>(v));
  }
}
inline std::vector<double> filled(size_t n, double value) { return std::vector<double>(n, value); }

// A float tensor attribute `value` (ConstantOfShape, Constant) of dims and values.
inline void setTensorValue(onnx::NodeProto& n, const Dims& dims, const std::vector<float>& values) {
  // The node may already hold a value, so the tensor is cleared before it is filled. Empty dims
  // with one value give a rank-0 tensor, and dims {0} without values give a tensor of no element.
  onnx::AttributeProto& a = attributeOf(n, "value");
  a.set_type(onnx::AttributeProto::TENSOR);
  onnx::TensorProto* t = a.mutable_t();
  t->Clear();
  t->set_data_type(onnx::TensorProto::FLOAT);
  for (const int64_t d : dims) t->add_dims(d);
  for (const float v : values) t->add_float_data(v);
}

// Moves the last `count` nodes of the graph to position `at`, keeping their order.
inline void moveLastNodes(onnx::ModelProto& m, int count, int at) {
  // Each node is carried forward by swaps of neighbours, which leaves the order of the nodes it
  // passes alone. With nodes a b c d e, count 2 and at 1, d moves from 3 to 1 (a d b c e), then e
  // from 4 to 2 (a d e b c). ONNX wants a node after those whose outputs it reads, so edits append
  // nodes and then bring them into place with this.
  auto* nodes = m.mutable_graph()->mutable_node();
  for (int k = 0; k < count; ++k)
    for (int i = nodes->size() - count + k; i > at + k; --i) nodes->SwapElements(i, i - 1);
}

// ---- the sound models ----

// The stages between the detector's input "data" and "x": each gives the input back (within
// float rounding), so that the detector reads what the plain grid detector reads.
enum class Stage {
  kConv,             // 1 x 1 convolution of identity weights "ws" and zero bias "bs"
  kBatchNorm,        // batch normalisation of unit scale "bn_s", zero bias, mean, unit variance
  kPRelu,            // PRelu of slopes "pr" of 1, (3, 1, 1)
  kPadSlice,         // Pad of one pixel ("pads", value "pv") taken off by Slice
  kResizePool,       // Resize x2 (scales "scales", empty roi "roi"), MaxPool 2 x 2 back
  kGather,           // Gather of each channel (scalar "idx0" = 0, ...) on axis 1, Concat of them
  kSqueeze,          // Unsqueeze on axis 4, Squeeze of it
  kReshape,          // Flatten from axis 1, Reshape back to Shape(data)
  kTranspose,        // Transpose (0, 1, 3, 2) twice
  kAddConstant,      // Add of zeros "c" (1, 3, 1, 1)
  kSplitConcat,      // Split of the channels into [1, 1, 1] ("parts"), Concat on axis 1
  kConstantOfShape,  // Add of ConstantOfShape(shape "cs" = [1, 3, 1, 1], value 0)
  kConvTranspose,  // ConvTranspose 2 x 2 stride 2 of per-channel ones "wt", AveragePool 2 x 2 back
  kSoftmaxBranch,  // data + 0 x Softmax(data) on axis 1
  kDropout,        // Dropout (inference: identity)
  // Constants OpenCV folds at import.
  kPReluUnsqueeze,  // PRelu of slopes (3) "pr3" unsqueezed to (3, 1, 1)
  kResizeConcat,    // Resize x2 of scales concatenated from (1, 1) and (2, 2), MaxPool back
  kResizeRoiNode,   // Resize x2 whose empty roi a Constant node gives (operator set 11)
  kResizeShape,     // Resize to sizes computed from Shape(data) by Slice, Mul and Concat
  kConstantOfSub,   // ConstantOfShape of (2, 4, 2, 2) - (1, 1, 1, 1), of a rank-0 value, added
  kSliceOpset1,     // Slice-1 (operator set 1) of the whole image on axes -2 and -1
};

inline std::string stageName(Stage s) {
  // Indexed by the enumerator's value, so the names must stand in the order of Stage; a stage
  // inserted in the middle needs its name at the same position.
  static const char* names[] = {"conv",
                                "batch norm",
                                "prelu",
                                "pad and slice",
                                "resize",
                                "gather",
                                "squeeze",
                                "reshape",
                                "transpose",
                                "add constant",
                                "split and concat",
                                "constant of shape",
                                "conv transpose",
                                "softmax branch",
                                "dropout",
                                "prelu of unsqueezed slopes",
                                "resize of concatenated scales",
                                "resize of a Constant roi",
                                "resize to sizes from Shape",
                                "constant of a subtracted shape",
                                "slice-1 of negative axes"};
  return names[static_cast<int>(s)];
}

inline const std::vector<Stage>& allStages() {
  // Written out by hand: a new stage joins the tests that walk this list only when it is added
  // here, besides its name in stageName, its nodes in addStage and, where 13 does not fit, its
  // operator set in stageOpset.
  static const std::vector<Stage> stages = {
      Stage::kConv,          Stage::kBatchNorm,     Stage::kPRelu,       Stage::kPadSlice,
      Stage::kResizePool,    Stage::kGather,        Stage::kSqueeze,     Stage::kReshape,
      Stage::kTranspose,     Stage::kAddConstant,   Stage::kSplitConcat, Stage::kConstantOfShape,
      Stage::kConvTranspose, Stage::kSoftmaxBranch, Stage::kDropout,     Stage::kPReluUnsqueeze,
      Stage::kResizeConcat,  Stage::kResizeRoiNode, Stage::kResizeShape, Stage::kConstantOfSub,
      Stage::kSliceOpset1};
  return stages;
}

// Each case reads "data" and ends in a node that outputs "x", the name addGridHeads reads. The
// names of the tensors in between are used as well: the edits in damagedModels look them up and
// the expected messages quote them. The switch has no default, so a stage without a case would
// leave "x" undefined.
inline void addStage(qztest::OnnxBuilder& b, Stage stage) {
  using B = qztest::OnnxBuilder;
  switch (stage) {
    case Stage::kConv: {
      // The weights are laid out as output channel, input channel, height, width, so the nine
      // numbers form a 3 x 3 identity matrix: output channel c takes input channel c once and
      // nothing of the other two.
      b.initializer("ws", {3, 3, 1, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1});
      b.initializer("bs", {3}, {0, 0, 0});
      B::attr(b.node("Conv", {"data", "ws", "bs"}, {"x"}), "kernel_shape", Dims{1, 1});
      break;
    }
    case Stage::kBatchNorm:
      // With these vectors the operator computes 1 * (x - 0) / sqrt(1 + epsilon) + 0, which is x
      // but for its small epsilon.
      b.initializer("bn_s", {3}, {1, 1, 1});
      b.initializer("bn_b", {3}, {0, 0, 0});
      b.initializer("bn_m", {3}, {0, 0, 0});
      b.initializer("bn_v", {3}, {1, 1, 1});
      b.node("BatchNormalization", {"data", "bn_s", "bn_b", "bn_m", "bn_v"}, {"x"});
      break;
    case Stage::kPRelu:
      // PRelu multiplies values below zero by the slope, so a slope of 1 leaves them alone. The
      // shape (3, 1, 1) lines up with channels, height and width when it is broadcast from the
      // right.
      b.initializer("pr", {3, 1, 1}, {1, 1, 1});
      b.node("PRelu", {"data", "pr"}, {"x"});
      break;
    case Stage::kPadSlice:
      // ONNX lists the padding before each axis first, then the padding after each axis: here one
      // pixel at the top and left, then one at the bottom and right. An image of 288 x 384 becomes
      // 290 x 386.
      b.initializerInt64("pads", {8}, {0, 0, 1, 1, 0, 0, 1, 1});
      // Empty dims make the pad value a single number of rank 0, the form the two edits of "pv"
      // replace with tensors of 0 and of 2 elements.
      b.initializer("pv", {}, {0});
      b.node("Pad", {"data", "pads", "pv"}, {"padded"});
      b.initializerInt64("starts", {2}, {1, 1});
      // Negative ends count from the end of the axis: on 290 rows, 1 to -1 is rows 1 to 288, the
      // 288 rows the image had before the Pad. This holds at whatever size is fed.
      b.initializerInt64("ends", {2}, {-1, -1});
      b.initializerInt64("axes", {2}, {2, 3});
      b.node("Slice", {"padded", "starts", "ends", "axes"}, {"x"});
      break;
    case Stage::kGather:  // operator set 11: Unsqueeze takes its axes as an attribute
      // A rank-0 index makes Gather drop the channel axis, (1, 3, H, W) to (1, H, W). Unsqueeze
      // puts an axis of length 1 back at that place, so that Concat can join the three channels in
      // their old order.
      for (int c = 0; c < 3; ++c) {
        const std::string k = std::to_string(c);
        b.initializerInt64("idx" + k, {}, {c});
        B::attr(b.node("Gather", {"data", "idx" + k}, {"g" + k}), "axis", int64_t{1});
        B::attr(b.node("Unsqueeze", {"g" + k}, {"u" + k}), "axes", Dims{1});
      }
      B::attr(b.node("Concat", {"u0", "u1", "u2"}, {"x"}), "axis", int64_t{1});
      break;
    case Stage::kSqueeze:  // operator set 11: the axes are attributes
      // The input (1, 3, 288, 384) becomes (1, 3, 288, 384, 1). Axis 4 exists only in this tensor
      // of five axes, so a Squeeze pointed at "data" names an axis out of range.
      B::attr(b.node("Unsqueeze", {"data"}, {"five"}), "axes", Dims{4});
      B::attr(b.node("Squeeze", {"five"}, {"x"}), "axes", Dims{4});
      break;
    case Stage::kReshape:  // to the batch and channels of Shape(data), then 0 (copied) and -1
      // At 288 x 384 the shape is [1, 3, 288, 384], its slice from 0 to 2 is [1, 3] and the target
      // is [1, 3, 0, -1]. The 0 copies the height and the -1 works out the width, so no image side
      // is written into the model and it reshapes correctly at other sizes too.
      b.node("Shape", {"data"}, {"shape"});
      b.initializerInt64("from", {1}, {0});
      b.initializerInt64("to", {1}, {2});
      b.node("Slice", {"shape", "from", "to"}, {"lead"});
      b.initializerInt64("rest", {2}, {0, -1});
      B::attr(b.node("Concat", {"lead", "rest"}, {"target"}), "axis", int64_t{0});
      b.node("Reshape", {"data", "target"}, {"x"});
      break;
    case Stage::kTranspose:
      // The perm swaps height and width, and the same swap a second time puts them back.
      B::attr(b.node("Transpose", {"data"}, {"t"}), "perm", Dims{0, 1, 3, 2});
      B::attr(b.node("Transpose", {"t"}, {"x"}), "perm", Dims{0, 1, 3, 2});
      break;
    case Stage::kAddConstant:
      // One zero for each channel, which broadcasting spreads over both image sides.
      b.initializer("c", {1, 3, 1, 1}, {0, 0, 0});
      b.node("Add", {"data", "c"}, {"x"});
      break;
    case Stage::kSplitConcat:
      // From operator set 13 on Split takes its part lengths as an input, so they can be edited as
      // a tensor. Three parts of 1 make up the 3 channels.
      b.initializerInt64("parts", {3}, {1, 1, 1});
      B::attr(b.node("Split", {"data", "parts"}, {"s0", "s1", "s2"}), "axis", int64_t{1});
      B::attr(b.node("Concat", {"s0", "s1", "s2"}, {"x"}), "axis", int64_t{1});
      break;
    case Stage::kConstantOfShape: {
      b.initializerInt64("cs", {4}, {1, 3, 1, 1});
      // The value must be a tensor of exactly one element, which ConstantOfShape repeats over the
      // shape [1, 3, 1, 1]; the zeros are then broadcast onto the image.
      setTensorValue(*b.node("ConstantOfShape", {"cs"}, {"zeros"}), {1}, {0});
      b.node("Add", {"data", "zeros"}, {"x"});
      break;
    }
    case Stage::kConvTranspose: {
      // Weights of 3 x 3 kernels of 2 x 2, zero except where input and output channel agree. For c
      // = 1 the index (1 * 3 + 1) * 4 + k covers 16 to 19, the four weights of the kernel from
      // channel 1 to channel 1.
      std::vector<float> w(3 * 3 * 4, 0.0f);
      for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 4; ++k) w[static_cast<size_t>((c * 3 + c) * 4 + k)] = 1.0f;
      b.initializer("wt", {3, 3, 2, 2}, w);
      // With stride and kernel both 2 the blocks do not overlap, so a pixel v becomes a 2 x 2
      // block of v and 288 x 384 becomes 576 x 768. The pooling then gives 4v / 4 = v at the old
      // size.
      auto* up = b.node("ConvTranspose", {"data", "wt"}, {"up"});
      B::attr(up, "kernel_shape", Dims{2, 2});
      B::attr(up, "strides", Dims{2, 2});
      auto* pool = b.node("AveragePool", {"up"}, {"x"});
      B::attr(pool, "kernel_shape", Dims{2, 2});
      B::attr(pool, "strides", Dims{2, 2});
      break;
    }
    case Stage::kSoftmaxBranch: {
      // Softmax gives finite values between 0 and 1, so the product with 0 is 0 and the sum gives
      // the input back, while the Softmax still has to be loaded and checked as part of the graph.
      B::attr(b.node("Softmax", {"data"}, {"soft"}), "axis", int64_t{1});
      b.initializer("zero", {1}, {0});
      b.node("Mul", {"soft", "zero"}, {"nothing"});
      b.node("Add", {"data", "nothing"}, {"x"});
      break;
    }
    case Stage::kDropout:
      b.node("Dropout", {"data"}, {"x"});
      break;
    case Stage::kPReluUnsqueeze:
      // At operator set 13 Unsqueeze takes its axes as an input. Axes 1 and 2 turn the shape (3)
      // into (3, 1, 1), the slopes of the kPRelu stage, here worked out from two constants.
      b.initializer("pr3", {3}, {1, 1, 1});
      b.initializerInt64("pr_axes", {2}, {1, 2});
      b.node("Unsqueeze", {"pr3", "pr_axes"}, {"slopes"});
      b.node("PRelu", {"data", "slopes"}, {"x"});
      break;
    case Stage::kResizePool:
    case Stage::kResizeConcat:
    case Stage::kResizeRoiNode:
    case Stage::kResizeShape: {
      // Twice the sides, nearest, then a 2 x 2 max pool back; the scales or sizes as each stage
      // gives them.
      std::vector<std::string> inputs = {"data", "roi", "scales"};
      // The branches differ in how "roi", "scales" or "sizes" come about; the Resize and the
      // MaxPool after them are shared. The factors are in the order batch, channels, height,
      // width, so the first two stay 1.
      if (stage == Stage::kResizePool) {
        b.initializer("roi", {0}, {});
        b.initializer("scales", {4}, {1, 1, 2, 2});
      } else if (stage == Stage::kResizeConcat) {
        b.initializer("roi", {0}, {});
        // Concat joins (1, 1) and (2, 2) into the factors (1, 1, 2, 2).
        b.initializer("keep", {2}, {1, 1});
        b.initializer("twice", {2}, {2, 2});
        B::attr(b.node("Concat", {"keep", "twice"}, {"scales"}), "axis", int64_t{0});
      } else if (stage == Stage::kResizeRoiNode) {
        // The same empty roi, given as the output of a node without inputs instead of as an
        // initializer.
        setTensorValue(*b.node("Constant", {}, {"roi"}), {0}, {});
        b.initializer("scales", {4}, {1, 1, 2, 2});
      } else {
        // At 288 x 384 the shape [1, 3, 288, 384] is cut into [1, 3] and [288, 384]; the sides are
        // doubled to [576, 768] and joined again as sizes [1, 3, 576, 768].
        b.node("Shape", {"data"}, {"shape"});
        b.initializerInt64("s0", {1}, {0});
        b.initializerInt64("s2", {1}, {2});
        b.initializerInt64("s4", {1}, {4});
        b.node("Slice", {"shape", "s0", "s2"}, {"lead"});
        b.node("Slice", {"shape", "s2", "s4"}, {"sides"});
        b.initializerInt64("two", {2}, {2, 2});
        b.node("Mul", {"sides", "two"}, {"bigger"});
        B::attr(b.node("Concat", {"lead", "bigger"}, {"sizes"}), "axis", int64_t{0});
        // Resize takes its sizes as the fourth input, after the data, the roi and the scales, so
        // the list keeps two places in front of "sizes".
        inputs = {"data", "", "", "sizes"};
      }
      // Nearest with a factor of 2 repeats each pixel as a 2 x 2 block. The largest of four equal
      // values is that value, so the pooling below restores the image; a mode that blends
      // neighbours would not survive it.
      onnx::AttributeProto* mode = b.node("Resize", inputs, {"big"})->add_attribute();
      mode->set_name("mode");
      mode->set_type(onnx::AttributeProto::STRING);
      mode->set_s("nearest");
      auto* pool = b.node("MaxPool", {"big"}, {"x"});
      B::attr(pool, "kernel_shape", Dims{2, 2});
      B::attr(pool, "strides", Dims{2, 2});
      break;
    }
    case Stage::kConstantOfSub: {
      // The subtraction gives (1, 3, 1, 1), the shape the kConstantOfShape stage states outright.
      b.initializerInt64("cs_a", {4}, {2, 4, 2, 2});
      b.initializerInt64("cs_b", {4}, {1, 1, 1, 1});
      b.node("Sub", {"cs_a", "cs_b"}, {"cs"});
      setTensorValue(*b.node("ConstantOfShape", {"cs"}, {"zeros"}), {}, {0});
      b.node("Add", {"data", "zeros"}, {"x"});
      break;
    }
    case Stage::kSliceOpset1: {
      // At operator set 1 Slice takes starts, ends and axes as attributes. Axes -2 and -1 are the
      // height and width of a four-axis image.
      auto* slice = b.node("Slice", {"data"}, {"x"});
      B::attr(slice, "starts", Dims{0, 0});
      // Slice cuts an end beyond the axis back to its length, so 2^20 = 1048576 stands for the
      // whole side at any size up to it.
      B::attr(slice, "ends", Dims{int64_t{1} << 20, int64_t{1} << 20});
      B::attr(slice, "axes", Dims{-2, -1});
      break;
    }
  }
}

// The operator set a stage is written for.
inline int64_t stageOpset(Stage stage) {
  // The same operator takes an argument as an attribute in one operator set and as an input in a
  // later one, so the number given here has to match how addStage writes the nodes.
  switch (stage) {
    case Stage::kSqueeze:  // Unsqueeze and Squeeze take their axes as attributes
    case Stage::kGather:
    case Stage::kResizeRoiNode:  // what exports at operator sets 11 and 12 write
      return 11;
    case Stage::kSliceOpset1:
      return 1;
    // Operator set 13 covers the stages that give Split its parts and Unsqueeze its axes as
    // inputs.
    default:
      return 13;
  }
}

// The grid detector's heads (one class) on "x", as the graph's outputs "coverage" and "bboxes".
inline void addGridHeads(qztest::OnnxBuilder& b) {
  // The 3 * 64 = 192 weights of 1/192 make each coverage value the mean of one 8 x 8 block over
  // the three channels. A stage that changed the pixels would therefore change the coverage.
  b.initializer("wc", {1, 3, 8, 8}, std::vector<float>(3 * 64, 1.0f / 192.0f));
  b.initializer("bc", {1}, {0.0f});
  // With weights of zero the box output does not depend on the image: each cell gives the four
  // biases.
  b.initializer("wb", {4, 3, 8, 8}, std::vector<float>(4 * 3 * 64, 0.0f));
  b.initializer("bb", {4}, {-36.0f, -16.0f, 44.0f, 24.0f});
  // Both heads read "x" with a kernel and stride of 8, so their cells cover the same pixels: 288 x
  // 384 gives 36 x 48 cells for each. The coverage head is added first, which makes it the first
  // Conv that nodeOf finds in stages without a Conv of their own.
  for (const char* head : {"coverage", "bboxes"}) {
    const bool c = std::string(head) == "coverage";
    auto* conv = b.node("Conv", {"x", c ? "wc" : "wb", c ? "bc" : "bb"}, {head});
    qztest::OnnxBuilder::attr(conv, "kernel_shape", Dims{8, 8});
    qztest::OnnxBuilder::attr(conv, "strides", Dims{8, 8});
    b.output(head);
  }
}

// The grid detector (one class, 384 x 288 declared) behind `stage`.
inline std::string stagedDetector(Stage stage, const Dims& input = {1, 3, 288, 384}) {
  // The steps below follow graph order: the input "data", the stage that turns it into "x", then
  // the heads that read "x". The dims of `input` are batch, channels, height and width; the budget
  // cases pass a small or an open size while the engine still feeds its own.
  qztest::OnnxBuilder b(stageOpset(stage));
  b.input("data", onnx::TensorProto::FLOAT, input);
  addStage(b, stage);
  addGridHeads(b);
  return b.bytes();
}

// The recognizer of the data directory: "AB123" read with score 21 for every crop.
inline std::string soundRecognizer() {
  return qztest::ocrRecognizerModel(64, 32, qztest::ocrTextRow(kCountry, "AB123", 21));
}
inline std::string soundRectifier() { return qztest::ocrRectifierModel(64, 32); }

// The recognizer with ReduceMean over the image sides in place of its AveragePool.
inline std::string reduceRecognizer() {
  // The pooling's attributes do not belong to ReduceMean and are dropped before its axes are set.
  // ReduceMean keeps reduced axes as length 1 unless told otherwise, so the Flatten behind it
  // still gets four axes.
  onnx::ModelProto m = parsed(soundRecognizer());
  onnx::NodeProto& pool = nodeOf(m, "AveragePool");
  pool.set_op_type("ReduceMean");
  pool.clear_attribute();
  setInts(pool, "axes", {2, 3});
  return serialized(m);
}

// Replaces the model's Gemm of weights "w" (used transposed) and bias "b" by a MatMul of the
// transposed weights and an Add of the bias.
inline void gemmAsMatMulAdd(onnx::ModelProto& m) {
  // The Gemm node is turned into the MatMul in place, which keeps its position and its data input.
  // The weights are read from float_data, so they must be stored there and not as raw bytes.
  onnx::NodeProto& gemm = nodeOf(m, "Gemm");
  // Kept as a copy, because the node's output is renamed below and the Add has to give the name
  // the rest of the model expects.
  const std::string out = gemm.output(0);
  onnx::TensorProto& w = tensorOf(m, "w");  // n x features, used transposed
  const int64_t n = w.dims(0), features = w.dims(1);
  std::vector<float> t(static_cast<size_t>(n * features));
  // Element (r, c) of the n x features matrix moves to (c, r) of the features x n one. With n =
  // 371 and features = 3, element (2, 1) goes from index 2 * 3 + 1 = 7 to index 1 * 371 + 2 = 373.
  for (int64_t r = 0; r < n; ++r)
    for (int64_t c = 0; c < features; ++c)
      t[static_cast<size_t>(c * n + r)] = w.float_data(static_cast<int>(r * features + c));
  w.clear_dims();
  w.add_dims(features);
  w.add_dims(n);
  w.clear_float_data();
  for (const float v : t) w.add_float_data(v);
  // MatMul has no transpose attribute, which is why the weights were turned round above, and it
  // takes two inputs, so the bias leaves the node. The tensor "b" stays in the model for the Add.
  gemm.set_op_type("MatMul");
  gemm.clear_attribute();
  gemm.mutable_input()->RemoveLast();  // the bias
  gemm.set_output(0, "product");
  // The Add goes to the end of the graph, which keeps graph order as long as no other node reads
  // `out`.
  onnx::NodeProto* add = m.mutable_graph()->add_node();
  add->set_op_type("Add");
  add->add_input("product");
  add->add_input("b");
  add->add_output(out);
}

// The recognizer with MatMul and Add in place of its Gemm.
inline std::string matMulRecognizer() {
  onnx::ModelProto m = parsed(soundRecognizer());
  gemmAsMatMulAdd(m);
  return serialized(m);
}

// The recognizer with MatMul of a Transpose of its weights (n x features) and Add in place of its
// Gemm: the transposed weights OpenCV's importer folds.
inline std::string transposedMatMulRecognizer() {
  onnx::ModelProto m = parsed(soundRecognizer());
  onnx::NodeProto& gemm = nodeOf(m, "Gemm");
  const std::string out = gemm.output(0);
  // As in gemmAsMatMulAdd, but "w" keeps its n x features layout and the MatMul reads "w_t", which
  // the Transpose added below gives.
  gemm.set_op_type("MatMul");
  gemm.clear_attribute();
  gemm.mutable_input()->RemoveLast();  // the bias
  gemm.set_input(1, "w_t");
  gemm.set_output(0, "product");
  onnx::NodeProto* add = m.mutable_graph()->add_node();
  add->set_op_type("Add");
  add->add_input("product");
  add->add_input("b");
  add->add_output(out);
  onnx::NodeProto* transpose = m.mutable_graph()->add_node();
  transpose->set_op_type("Transpose");
  transpose->add_input("w");
  transpose->add_output("w_t");
  // The perm is written out although it equals the operator's default for two axes; the damaged
  // case without a perm takes it away again.
  setInts(*transpose, "perm", {1, 0});
  auto* nodes = m.mutable_graph()->mutable_node();
  // Carries the last node, the Transpose, to the front and moves the others back by one, so that
  // "w_t" is defined before the MatMul reads it.
  for (int i = nodes->size() - 1; i > 0; --i) nodes->SwapElements(i, i - 1);
  return serialized(m);
}

// `bytes` with a second graph input "scale_factor" of one element, as detection toolkits export
// one, that scales the first input into a name nothing reads; `constant` also gives it as an
// initializer of 1.
inline std::string withSecondInput(const std::string& bytes, bool constant) {
  onnx::ModelProto m = parsed(bytes);
  onnx::GraphProto& g = *m.mutable_graph();
  // The name is taken from the first input, so this works for a detector as well as for an OCR
  // model.
  const std::string image = g.input(0).name();
  onnx::ValueInfoProto* in = g.add_input();
  in->set_name("scale_factor");
  in->mutable_type()->mutable_tensor_type()->set_elem_type(onnx::TensorProto::FLOAT);
  in->mutable_type()->mutable_tensor_type()->mutable_shape()->add_dim()->set_dim_value(1);
  // In ONNX an initializer with the name of a graph input is that input's default value. With
  // `constant` the model can therefore run when the image alone is fed; without it "scale_factor"
  // has to come from the caller.
  if (constant) {
    onnx::TensorProto* t = g.add_initializer();
    t->set_name("scale_factor");
    t->set_data_type(onnx::TensorProto::FLOAT);
    t->add_dims(1);
    t->add_float_data(1.0f);
  }
  // The Mul makes the second input a used one. Its result goes to a name of its own and is not
  // made a graph output, so what the model reads does not change.
  onnx::NodeProto* scale = g.add_node();
  scale->set_op_type("Mul");
  scale->add_input(image);
  scale->add_input("scale_factor");
  scale->add_output("scaled_input");
  return serialized(m);
}

// ---- the damaged models ----

struct DamagedModel {
  // Names the case by its damage.
  const char* name;
  // Says which file of the data directory the model takes the place of, and with refusedStatus the
  // status to expect.
  Slot slot;
  // A function and not a string, so that a model is built when its case runs; some of them hold
  // 100 to 256 MiB of weights.
  std::function<std::string()> bytes;
  const char* defect;  // a part of the backend's message
  // What the message says of the model: "is damaged" for a file that breaks the ONNX format or
  // what an operator defines, "is not supported" for a well-formed one OpenCV cannot run, "is
  // refused" for one above the budgets.
  const char* says = "is damaged";
};

// `base` with `edit`.
inline std::function<std::string()> edited(std::function<std::string()> base, Edit edit) {
  // Base and edit are captured by value, so the function can outlive the temporaries it is made
  // from. Each call builds the base anew and edits that copy, so calling it twice applies the edit
  // once to each result.
  return [base, edit] {
    onnx::ModelProto m = parsed(base());
    edit(m);
    return serialized(m);
  };
}
inline std::function<std::string()> staged(Stage stage, Edit edit) {
  return edited([stage] { return stagedDetector(stage); }, std::move(edit));
}

// A detector of `count` convolutions 3 -> `channels` (k x k, padded to keep the sides) in a
// chain behind the input, all sharing one weight, before the grid convolutions read the input.
inline std::string convChainDetector(int count, int64_t channels, int64_t k) {
  // The chain exists to cost memory and work. Nothing reads its last output, and the grid heads
  // read the input through an Identity, so the shape of the detector's result stays that of the
  // grid detector.
  qztest::OnnxBuilder b;
  b.input("data", onnx::TensorProto::FLOAT, {1, 3, 288, 384});
  // A 1 x 1 convolution takes the 3 input channels to `channels`, because the shared weight has as
  // many input as output channels.
  b.initializer("first", {channels, 3, 1, 1},
                std::vector<float>(static_cast<size_t>(3 * channels), 0));
  qztest::OnnxBuilder::attr(b.node("Conv", {"data", "first"}, {"h0"}), "kernel_shape", Dims{1, 1});
  // Sharing one weight keeps the file small while the work grows with `count`. With 256 channels
  // and k = 9 it has 256 * 256 * 81 = 5308416 floats, and one convolution over 288 x 384
  // multiplies them 110592 times, about 5.9 * 10^11 multiply-adds.
  b.initializer("shared", {channels, channels, k, k},
                std::vector<float>(static_cast<size_t>(channels * channels * k * k), 0.0f));
  for (int i = 0; i < count; ++i) {
    auto* conv = b.node("Conv", {"h" + std::to_string(i), "shared"}, {"h" + std::to_string(i + 1)});
    qztest::OnnxBuilder::attr(conv, "kernel_shape", Dims{k, k});
    // `k` must be odd for the sides to stay as they are: for k = 9 the padding is 4 and 288 + 8 -
    // 9 + 1 = 288.
    qztest::OnnxBuilder::attr(conv, "pads", Dims{k / 2, k / 2, k / 2, k / 2});
  }
  b.node("Identity", {"data"}, {"x"});
  onnx::ModelProto m = parsed(b.bytes());
  // The dropout stage is used because it brings neither an initializer nor a Conv. What is copied
  // from it is thus just the four tensors of the heads, their two Conv nodes and the two outputs,
  // and its Dropout node stays behind.
  onnx::ModelProto grid = parsed(stagedDetector(Stage::kDropout));
  for (const onnx::TensorProto& t : grid.graph().initializer())
    *m.mutable_graph()->add_initializer() = t;
  for (const onnx::NodeProto& n : grid.graph().node())
    if (n.op_type() == "Conv") *m.mutable_graph()->add_node() = n;
  for (const onnx::ValueInfoProto& o : grid.graph().output()) *m.mutable_graph()->add_output() = o;
  return serialized(m);
}

inline const std::vector<DamagedModel>& damagedModels() {
  using M = onnx::ModelProto;
  // Built once, on the first call. Edits find nodes by operator type, tensors by name and
  // sometimes nodes by position, and several messages quote a node's index, so adding or
  // reordering nodes in a stage can break entries here.
  static const std::vector<DamagedModel> models = {
      // Weights and tensors with an empty axis.
      {"conv weight with a zero dimension", kDetector,
       staged(Stage::kConv,
              [](M& m) {
                // No values go with the empty axis, so data and dims agree on 0 elements and the
                // dimension itself is the one defect.
                reshapeTensor(tensorOf(m, "ws"), {3, 0, 1, 1}, {});
              }),
       "tensor 'ws' has a dimension of 0"},
      {"gemm weight of 371 x 0", kRecognizer,
       edited(soundRecognizer,
              [](M& m) {
                // The 371 rows stay and the columns go, so the tensor is empty although its first
                // axis looks right.
                reshapeTensor(tensorOf(m, "w"), {371, 0}, {});
              }),
       "tensor 'w' has a dimension of 0"},
      {"pad constant value of no element", kDetector,
       staged(Stage::kPadSlice, [](M& m) { reshapeTensor(tensorOf(m, "pv"), {0}, {}); }),
       "tensor 'pv' has a dimension of 0"},
      {"slice to an empty axis", kDetector,
       staged(Stage::kPadSlice,
              [](M& m) {
                // The starts are 1 as well, so both ranges run from 1 to 1 and hold nothing.
                reshapeTensor(tensorOf(m, "ends"), {2}, {1, 1});
              }),
       "with an axis of length 0"},
      {"resize scale 0", kDetector,
       staged(Stage::kResizePool,
              [](M& m) {
                // One factor is 0 and the other stays 2, so a check that looks at a single side
                // would miss it.
                reshapeTensor(tensorOf(m, "scales"), {4}, {1, 1, 0, 2});
              }),
       "has a scale that is not a finite number above 0"},
      {"resize scale NaN", kDetector,
       staged(Stage::kResizePool,
              [](M& m) {
                // NaN compares false with every number, so a test for scale <= 0 alone would let
                // it pass. It survives the conversion from double to float in reshapeTensor.
                reshapeTensor(tensorOf(m, "scales"), {4},
                              {1, 1, std::numeric_limits<double>::quiet_NaN(), 2});
              }),
       "has a scale that is not a finite number above 0"},
      {"resize of the channel axis", kDetector,
       staged(Stage::kResizePool,
              [](M& m) {
                // Doubling axis 1 would give 6 channels. ONNX allows that, so the model counts as
                // not supported and not as damaged.
                reshapeTensor(tensorOf(m, "scales"), {4}, {1, 2, 2, 2});
              }),
       "scales the batch or channel axis", "is not supported"},
      // Ranks.
      {"a tensor of 7 axes", kDetector,
       staged(Stage::kSqueeze,
              [](M& m) {
                // The input goes from 4 axes to 7, (1, 3, 288, 384, 1, 1, 1), and the Squeeze
                // takes the same three off again. The model is sound by the format, and the tensor
                // in between is what goes over the limit.
                setInts(nodeOf(m, "Unsqueeze"), "axes", {4, 5, 6});
                setInts(nodeOf(m, "Squeeze"), "axes", {4, 5, 6});
              }),
       "of 7 axes, more than 6", "is not supported"},
      {"gemm of a 4-axis input", kRecognizer,
       edited(soundRecognizer, [](M& m) { nodeOf(m, "Gemm").set_input(0, "pooled"); }),
       "its layer handles 2", "is not supported"},
      // Axes.
      {"gather on axis 4 of the 4-axis input", kDetector,
       staged(Stage::kGather, [](M& m) { setInt(nodeOf(m, "Gather"), "axis", 4); }),
       "has axis 4 on a tensor of 4 axes"},
      {"gather of an index beyond the channels", kDetector,
       staged(Stage::kGather, [](M& m) { reshapeTensor(tensorOf(m, "idx2"), {}, {3}); }),
       "gathers index 3 of an axis of 3"},
      {"gather from computed data by a 1-axis index", kDetector,
       staged(Stage::kGather, [](M& m) { reshapeTensor(tensorOf(m, "idx2"), {1}, {2}); }),
       "gathers from computed data by indices of 1 axes; its layer takes one index",
       "is not supported"},
      {"squeeze of the 4-axis input on axis 4", kDetector,
       staged(Stage::kSqueeze, [](M& m) { nodeOf(m, "Squeeze").set_input(0, "data"); }),
       "has axis 4 on a tensor of 4 axes"},
      {"squeeze of an axis longer than 1", kDetector,
       staged(Stage::kSqueeze, [](M& m) { setInts(nodeOf(m, "Squeeze"), "axes", {1}); }),
       "squeezes axis 1, which is not of length 1"},
      {"unsqueeze on axis 9", kDetector,
       staged(Stage::kSqueeze, [](M& m) { setInts(nodeOf(m, "Unsqueeze"), "axes", {9}); }),
       "has axis 9 on a tensor of 5 axes"},
      {"slice on axis 2^29", kDetector,
       staged(Stage::kPadSlice,
              [](M& m) {
                // One of the two axes stays valid; 2^29 is the 536870912 of the message.
                reshapeTensor(tensorOf(m, "axes"), {2}, {2, int64_t{1} << 29});
              }),
       "has axis 536870912 on a tensor of 4 axes"},
      {"slice step 0", kDetector,
       staged(Stage::kPadSlice,
              [](M& m) {
                // Slice takes its steps as a fifth input and the stage gives four, so the new name
                // lands in the right place. The first step is 1 and only the second is 0.
                onnx::NodeProto& slice = nodeOf(m, "Slice");
                slice.add_input("steps");
                onnx::TensorProto* t = m.mutable_graph()->add_initializer();
                t->set_name("steps");
                t->set_data_type(onnx::TensorProto::INT64);
                t->add_dims(2);
                t->add_int64_data(1);
                t->add_int64_data(0);
              }),
       "has steps [1, 0], below 1"},
      {"concat on axis 4", kDetector,
       staged(Stage::kSplitConcat, [](M& m) { setInt(nodeOf(m, "Concat"), "axis", 4); }),
       "has axis 4 on a tensor of 4 axes"},
      {"split on axis -5", kDetector,
       staged(Stage::kSplitConcat, [](M& m) { setInt(nodeOf(m, "Split"), "axis", -5); }),
       "has axis -5 on a tensor of 4 axes"},
      {"split into parts that do not add up", kDetector,
       staged(Stage::kSplitConcat,
              [](M& m) {
                // The parts add up to 6 where the axis has 3.
                reshapeTensor(tensorOf(m, "parts"), {3}, {2, 2, 2});
              }),
       "has split [2, 2, 2] of an axis of 3"},
      {"split into unequal parts by an input", kDetector,
       staged(Stage::kSplitConcat,
              [](M& m) {
                // 1 + 2 + 0 = 3, so the sum is right and the unequal lengths are what is refused.
                reshapeTensor(tensorOf(m, "parts"), {3}, {1, 2, 0});
              }),
       "has split [1, 2, 0] of unequal parts as an input, which its layer does not follow",
       "is not supported"},
      {"softmax on axis 4", kDetector,
       staged(Stage::kSoftmaxBranch, [](M& m) { setInt(nodeOf(m, "Softmax"), "axis", 4); }),
       "has axis 4 on a tensor of 4 axes"},
      {"reduce on axis 2 twice", kRecognizer,
       edited(reduceRecognizer,
              [](M& m) {
                // On four axes -2 means 4 - 2 = 2, which the list already names; the repeat shows
                // only after negative axes are resolved.
                setInts(nodeOf(m, "ReduceMean"), "axes", {2, 3, -2});
              }),
       "names axis -2 twice"},
      {"flatten on axis 5", kRecognizer,
       edited(soundRecognizer, [](M& m) { setInt(nodeOf(m, "Flatten"), "axis", 5); }),
       "has axis 5 on a tensor of 4 axes"},
      {"transpose by a perm that is no permutation", kDetector,
       staged(Stage::kTranspose,
              [](M& m) {
                // Axis 3 appears twice and axis 2 not at all. The edit changes the first of the
                // two Transpose nodes.
                setInts(nodeOf(m, "Transpose"), "perm", {0, 1, 3, 3});
              }),
       "not a permutation of its 4 axes"},
      // Constants where OpenCV needs them.
      {"conv weights computed by a node", kDetector,
       staged(Stage::kConv,
              [](M& m) {
                // Relu leaves the identity weights of 0 and 1 as they are, so the numbers are
                // right and only their origin, a node instead of an initializer, is at issue.
                onnx::NodeProto* relu = m.mutable_graph()->add_node();
                relu->set_op_type("Relu");
                relu->add_input("ws");
                relu->add_output("wr");
                auto* nodes = m.mutable_graph()->mutable_node();
                // Brings the Relu to the front, since "wr" has to be defined before the Conv reads
                // it.
                for (int i = nodes->size() - 1; i > 0; --i) nodes->SwapElements(i, i - 1);
                nodeOf(m, "Conv").set_input(1, "wr");
              }),
       "takes its weights 'wr' from another node", "is not supported"},
      {"gemm weights computed by a node", kRecognizer,
       edited(soundRecognizer,
              [](M& m) {
                // An Identity changes no value either; it is moved to the front for the same
                // reason as the Relu above.
                onnx::NodeProto* id = m.mutable_graph()->add_node();
                id->set_op_type("Identity");
                id->add_input("w");
                id->add_output("wi");
                auto* nodes = m.mutable_graph()->mutable_node();
                for (int i = nodes->size() - 1; i > 0; --i) nodes->SwapElements(i, i - 1);
                nodeOf(m, "Gemm").set_input(1, "wi");
              }),
       "takes its weights 'wi' from another node", "is not supported"},
      {"int64 conv weights", kDetector,
       staged(Stage::kConv,
              [](M& m) {
                // The type is set before reshapeTensor, which picks the field for the values by
                // it. The nine values are those of the sound weights.
                onnx::TensorProto& w = tensorOf(m, "ws");
                w.set_data_type(onnx::TensorProto::INT64);
                reshapeTensor(w, {3, 3, 1, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1});
              }),
       "of element type 7, not 32-bit floats", "is not supported"},
      {"reshape to a shape from the input data", kDetector,
       staged(Stage::kReshape,
              [](M& m) {
                // The stage's nodes are Shape, Slice, Concat, Reshape and the two heads. The Shape
                // becomes an ArgMax over the pixels, so the target would depend on what the image
                // shows and not on its size.
                onnx::NodeProto& shape = nodeOf(m, "Shape");
                shape.set_op_type("ArgMax");
                shape.set_output(0, "picked");
                // The target's old path goes: positions 1 and 2 hold the Slice and the Concat, and
                // the Reshape moves up to position 1.
                m.mutable_graph()->mutable_node()->DeleteSubrange(1, 2);  // Slice, Concat
                nodeOf(m, "Reshape").set_input(1, "shape");
                onnx::NodeProto* cast = m.mutable_graph()->add_node();
                cast->set_op_type("Cast");
                cast->add_input("picked");
                cast->add_output("shape");
                setInt(*cast, "to", onnx::TensorProto::INT64);
                // The Cast goes from the end to position 1, giving ArgMax, Cast, Reshape, so that
                // "shape" is defined before it is read.
                moveLastNodes(m, 1, 1);
              }),
       "takes its shape 'shape' from the input data", "is not supported"},
      // Per-channel vectors and scalars.
      {"batch norm vectors of 1 element on 3 channels", kDetector,
       staged(Stage::kBatchNorm,
              [](M& m) {
                // The four vectors are shortened together, so they agree with each other and
                // disagree only with the 3 channels. The message names the first of them.
                for (const char* name : {"bn_s", "bn_b", "bn_m", "bn_v"})
                  reshapeTensor(tensorOf(m, name), {1}, {1});
              }),
       "has parameters 'bn_s' of 1 elements where 3 belong"},
      {"prelu slopes of 2 on 3 channels", kDetector,
       staged(Stage::kPRelu,
              [](M& m) {
                reshapeTensor(tensorOf(m, "pr"), {2}, {1, 1});
              }),
       "has slopes 'pr' of 2 elements for 3 channels"},
      {"conv bias of 2 on 3 channels", kDetector,
       staged(Stage::kConv,
              [](M& m) {
                reshapeTensor(tensorOf(m, "bs"), {2}, {0, 0});
              }),
       "has bias 'bs' of 2 elements where 3 belong"},
      {"gemm bias of the wrong length", kRecognizer,
       edited(soundRecognizer,
              [](M& m) {
                // One element fewer than the sound bias. Both arguments are worked out before
                // reshapeTensor clears the dims they are read from.
                onnx::TensorProto& b = tensorOf(m, "b");
                reshapeTensor(b, {b.dims(0) - 1}, filled(static_cast<size_t>(b.dims(0) - 1), 0));
              }),
       "has bias 'b' of"},
      {"constant of shape whose value has no element", kDetector,
       staged(Stage::kConstantOfShape,
              [](M& m) { setTensorValue(nodeOf(m, "ConstantOfShape"), {0}, {}); }),
       "has a value of other than one element"},
      {"pad constant value of 2 elements", kDetector,
       staged(Stage::kPadSlice,
              [](M& m) {
                reshapeTensor(tensorOf(m, "pv"), {2}, {0, 0});
              }),
       "has constant value 'pv' of 2 elements where 1 belong"},
      {"clip minimum of 2 elements", kDetector,
       staged(Stage::kAddConstant,
              [](M& m) {
                onnx::NodeProto& add = nodeOf(m, "Add");
                // Clip takes its minimum as the second input, the place "c" already has in the
                // Add.
                add.set_op_type("Clip");
                reshapeTensor(tensorOf(m, "c"), {2}, {-1000, -1000});
              }),
       "has minimum 'c' of 2 elements where 1 belong"},
      // Broadcasts.
      {"add of a constant of 5 axes to the 4-axis input", kDetector,
       staged(Stage::kAddConstant,
              [](M& m) {
                // Lined up from the right, (1, 1, 3, 1, 1) still puts its 3 on the channels. ONNX
                // allows this broadcast, but the result has five axes.
                reshapeTensor(tensorOf(m, "c"), {1, 1, 3, 1, 1}, {0, 0, 0});
              }),
       "broadcasts the constant 'c' of 5 axes onto an input of 4", "is not supported"},
      // Convolutions and products.
      {"kernel_shape 7 x 7 over 1 x 1 weights", kDetector,
       staged(Stage::kConv,
              [](M& m) {
                setInts(nodeOf(m, "Conv"), "kernel_shape", {7, 7});
              }),
       "has kernel_shape [7, 7], its weights are [1, 1]"},
      {"conv of group 3 over weights of 3 input channels", kDetector,
       staged(Stage::kConv, [](M& m) { setInt(nodeOf(m, "Conv"), "group", 3); }),
       "reads 3 channels, its weights take 3 x group 3"},
      {"conv stride 0", kDetector,
       staged(Stage::kConv,
              [](M& m) {
                setInts(nodeOf(m, "Conv"), "strides", {0, 0});
              }),
       "has strides [0, 0], below 1"},
      {"pooling stride 0", kDetector,
       staged(Stage::kResizePool,
              [](M& m) {
                setInts(nodeOf(m, "MaxPool"), "strides", {2, 0});
              }),
       "has strides [2, 0], below 1"},
      {"conv dilation 0", kDetector,
       staged(Stage::kConv,
              [](M& m) {
                setInts(nodeOf(m, "Conv"), "dilations", {0, 1});
              }),
       "has dilations [0, 1], below 1"},
      {"conv pads -1", kDetector,
       staged(Stage::kConv,
              [](M& m) {
                // The order is top, left, bottom, right, so the left padding is the negative one.
                setInts(nodeOf(m, "Conv"), "pads", {0, -1, 0, 0});
              }),
       "has pads [0, -1, 0, 0], below 0"},
      {"pooling of a kernel larger than its input", kDetector,
       staged(Stage::kConvTranspose,
              [](M& m) {
                onnx::NodeProto& pool = nodeOf(m, "AveragePool");
                // The pooling reads "up" of 576 x 768 at the declared input, and a kernel 1000
                // high does not fit into 576 rows even once.
                setInts(pool, "kernel_shape", {1000, 2});
              }),
       "with an axis of length"},
      {"conv transpose of an output_shape", kDetector,
       staged(Stage::kConvTranspose,
              [](M& m) {
                // One more on each side than the 576 x 768 the stage gives. A stride of 2 can
                // reach that in ONNX, so the model is well formed.
                setInts(nodeOf(m, "ConvTranspose"), "output_shape", {577, 769});
              }),
       "has an output_shape, which its layer does not follow", "is not supported"},
      {"conv transpose with a batch normalisation after it, fed four sizes", kDetector,
       staged(Stage::kConvTranspose,
              [](M& m) {
                // up -> BatchNormalization (scale 2, bias 0.5) -> the pooling.
                auto* g = m.mutable_graph();
                // The letter after "bnt_", at index 4 of the name, picks the value below: scale 2,
                // bias 0.5, mean 0 and otherwise variance 1.
                for (const char* name : {"bnt_s", "bnt_b", "bnt_m", "bnt_v"}) {
                  onnx::TensorProto* t = g->add_initializer();
                  t->set_name(name);
                  t->set_data_type(onnx::TensorProto::FLOAT);
                  t->add_dims(3);
                  const float v = name[4] == 's'   ? 2.0f
                                  : name[4] == 'b' ? 0.5f
                                  : name[4] == 'm' ? 0.0f
                                                   : 1.0f;
                  for (int c = 0; c < 3; ++c) t->add_float_data(v);
                }
                // Done while the normalisation is still missing from the graph; the loops below
                // put it between the transposed convolution and this pooling.
                nodeOf(m, "AveragePool").set_input(0, "up_bn");
                onnx::NodeProto* bn = g->add_node();
                bn->set_op_type("BatchNormalization");
                for (const char* in : {"up", "bnt_s", "bnt_b", "bnt_m", "bnt_v"}) bn->add_input(in);
                bn->add_output("up_bn");
                // Into graph order: right after the transposed convolution.
                int at = 0;
                while (g->node(at).op_type() != "ConvTranspose") ++at;
                // Stops at the place right after the transposed convolution. The last node moves
                // there and the pooling and the heads each go one further back.
                for (int i = g->node_size() - 1; i > at + 1; --i)
                  g->mutable_node()->SwapElements(i, i - 1);
              }),
       "(ConvTranspose) and node", "is not supported"},
      {"conv transpose of dilation 2", kDetector,
       staged(Stage::kConvTranspose,
              [](M& m) {
                setInts(nodeOf(m, "ConvTranspose"), "dilations", {2, 2});
              }),
       "has dilations [2, 2], which its layer does not follow", "is not supported"},
      {"max pooling of dilation 2", kDetector,
       staged(Stage::kResizePool,
              [](M& m) {
                setInts(nodeOf(m, "MaxPool"), "dilations", {2, 2});
              }),
       "has dilations [2, 2], which its layer does not follow", "is not supported"},
      {"conv transpose output padding beyond its stride", kDetector,
       staged(Stage::kConvTranspose,
              [](M& m) {
                // The extra rows must be fewer than the stride, so with a stride of 2 the value 2
                // is the first one outside.
                setInts(nodeOf(m, "ConvTranspose"), "output_padding", {2, 0});
              }),
       "has output_padding [2, 0], outside 0 to its strides"},
      {"gemm weights one row short", kRecognizer,
       edited(soundRecognizer,
              [](M& m) {
                // The Gemm uses "w" transposed, so the second axis of the tensor holds the rows of
                // the product: n x 2 in place of n x 3 is one row short.
                onnx::TensorProto& w = tensorOf(m, "w");
                const int64_t n = w.dims(0);
                reshapeTensor(w, {n, 2}, filled(static_cast<size_t>(2 * n), 0));
              }),
       "multiplies 3 columns by weights of 2 rows"},
      {"matmul weights one row short", kRecognizer,
       edited(matMulRecognizer,
              [](M& m) {
                // gemmAsMatMulAdd has turned the weights round to features x n, so here n is the
                // second axis and the missing row comes off the first.
                onnx::TensorProto& w = tensorOf(m, "w");
                const int64_t n = w.dims(1);
                reshapeTensor(w, {2, n}, filled(static_cast<size_t>(2 * n), 0));
              }),
       "multiplies 3 columns by 2 rows"},
      // What OpenCV's layers do not give.
      {"reduction over the image sides of a detector", kDetector,
       staged(Stage::kSoftmaxBranch,
              [](M& m) {
                // The Softmax becomes a mean over height and width, of shape (1, 3, 1, 1).
                // Multiplied by zero and added to the image it still broadcasts, so ONNX has no
                // objection to the model. The old axis attribute is dropped, as ReduceMean names
                // its axes in a list.
                onnx::NodeProto& soft = nodeOf(m, "Softmax");
                soft.set_op_type("ReduceMean");
                soft.clear_attribute();
                setInts(soft, "axes", {2, 3});
              }),
       "at input 1x3x240x320, node 0 (ReduceMean) reduces axis 2 of length 240, its layer keeps "
       "the length it has at the declared input",
       "is not supported"},
      {"batch normalisation of a constant", kDetector,
       staged(Stage::kBatchNorm,
              [](M& m) { nodeOf(m, "BatchNormalization").set_input(0, "bn_s"); }),
       "takes its data 'bn_s' from a constant; its layer reads it from a layer",
       "is not supported"},
      {"dropout whose mask is read", kDetector,
       staged(Stage::kDropout,
              [](M& m) {
                // The mask is the second output of Dropout. It is refused because something reads
                // it, so the first head is pointed at it.
                nodeOf(m, "Dropout").add_output("mask");
                nodeOf(m, "Conv").set_input(0, "mask");
              }),
       "gives its mask, which its layer does not", "is not supported"},
      {"max pooling whose indices are read", kDetector,
       staged(Stage::kResizePool,
              [](M& m) {
                // The indices are the second output of MaxPool. The Cast is there to read them;
                // its own output goes nowhere.
                nodeOf(m, "MaxPool").add_output("indices");
                onnx::NodeProto* cast = m.mutable_graph()->add_node();
                cast->set_op_type("Cast");
                cast->add_input("indices");
                cast->add_output("unused");
                setInt(*cast, "to", onnx::TensorProto::FLOAT);
              }),
       "gives its indices, which its layer does not", "is not supported"},
      {"an operator outside the list", kDetector,
       staged(Stage::kTranspose, [](M& m) { nodeOf(m, "Transpose").set_op_type("NonZero"); }),
       "(NonZero) is of an operator that is not supported", "is not supported"},
      {"operator set 18", kDetector,
       staged(Stage::kConv, [](M& m) { m.mutable_opset_import(0)->set_version(18); }),
       "it declares operator set 18 of the default domain; the check knows 1 to 17",
       "is not supported"},
      {"a node giving a name already defined", kDetector,
       staged(Stage::kTranspose,
              [](M& m) {
                // Its input is sound and only its output name repeats one the first Transpose
                // already gives. The loop below stops at position 1, so this second definition
                // comes right after the first.
                onnx::NodeProto* again = m.mutable_graph()->add_node();
                again->set_op_type("Identity");
                again->add_input("data");
                again->add_output("t");
                auto* nodes = m.mutable_graph()->mutable_node();
                for (int i = nodes->size() - 1; i > 1; --i) nodes->SwapElements(i, i - 1);
              }),
       "gives 't', which is already defined"},
      // Budgets at the sizes the engine feeds.
      {"conv transpose 48 x 48 stride 48 behind an input declared 8 x 8", kDetector,
       edited(
           [] {
             // At the declared 8 x 8 the output would be 3 x 384 x 384 = 442368 elements, far
             // below the limit. At 288 x 384 it is 3 x 13824 x 18432 = 764411904, so the budget
             // has to be reckoned at the sizes the engine feeds.
             return stagedDetector(Stage::kConvTranspose, {1, 3, 8, 8});
           },
           [](M& m) {
             onnx::NodeProto& up = nodeOf(m, "ConvTranspose");
             setInts(up, "kernel_shape", {48, 48});
             setInts(up, "strides", {48, 48});
             reshapeTensor(tensorOf(m, "wt"), {3, 3, 48, 48}, filled(3 * 3 * 48 * 48, 0));
           }),
       "at input 1x3x288x384, node 0 (ConvTranspose) gives 'up' of 764411904 elements, more than "
       "67108864",
       "is refused"},
      {"resize x64 behind a symbolic input", kDetector,
       edited(
           [] {
             // With height and width given as -1 there is no declared size to reckon with. At 288
             // x 384 the factor of 64 gives 3 x 18432 x 24576 = 1358954496 elements.
             return stagedDetector(Stage::kResizePool, {1, 3, -1, -1});
           },
           [](M& m) {
             reshapeTensor(tensorOf(m, "scales"), {4}, {1, 1, 64, 64});
           }),
       "at input 1x3x288x384, node 0 (Resize) gives 'big' of 1358954496 elements", "is refused"},
      {"constant of shape 16384 x 32768", kDetector,
       staged(Stage::kConstantOfShape,
              [](M& m) {
                // Two numbers in the file ask for 2^14 * 2^15 = 2^29 = 536870912 elements, so the
                // size of the file says nothing about the memory it needs.
                reshapeTensor(tensorOf(m, "cs"), {2}, {16384, 32768});
              }),
       "gives 'zeros' of 536870912 elements, more than 67108864", "is refused"},
      {"tensors of one run above 1 GiB", kDetector, [] { return convChainDetector(10, 64, 1); },
       "takes the tensors of one run above 1073741824 bytes", "is refused"},
      {"8 conv 256 -> 256 9 x 9 sharing one weight", kDetector,
       [] { return convChainDetector(8, 256, 9); }, "multiply-adds", "is refused"},
      {"sum of 10^6 inputs", kDetector,
       staged(Stage::kAddConstant,
              [](M& m) {
                onnx::NodeProto& add = nodeOf(m, "Add");
                add.set_op_type("Sum");
                // The node already has two inputs, "data" and "c", so 999998 more make 1000000.
                // They share one tensor of three floats, and the length of the input list is the
                // one thing that grows.
                for (int i = 0; i < 1000000 - 2; ++i) add.add_input("c");
              }),
       "has 1000000 inputs, more than 256", "is refused"},
      // What OpenCV folds at the declared input, and its narrow arithmetic.
      {"reshape by Shape folded at the declared size before a reduction", kDetector,
       staged(Stage::kReshape,
              [](M& m) {
                // target: the batch and channels, then the image area of Shape(data)
                onnx::GraphProto& g = *m.mutable_graph();
                // The target becomes [1, 3, height * width] in place of [1, 3, 0, -1]. Computed at
                // the fed size it would be right; folded at the declared 288 x 384 it stays [1, 3,
                // 110592], while 240 x 320 has 3 * 76800 = 230400 elements.
                nodeOf(m, "Concat").set_input(1, "area");
                nodeOf(m, "Reshape").set_output(0, "flat");
                // Appends a node and returns it, so that an attribute can be set on it in the same
                // statement. The nodes reach their places through moveLastNodes afterwards.
                const auto add = [&g](const char* op, std::vector<std::string> in,
                                      const std::string& out) {
                  onnx::NodeProto* n = g.add_node();
                  n->set_op_type(op);
                  for (const std::string& i : in) n->add_input(i);
                  n->add_output(out);
                  return n;
                };
                // The stage's tensor "to" holds [2], the end of its Slice, and serves here as the
                // index of the height.
                add("Gather", {"shape", "to"}, "h");
                add("Gather", {"shape", "three"}, "w");
                add("Mul", {"h", "w"}, "area");
                // The nodes are now Shape, Slice, the two Gathers, Mul, Concat, Reshape and the
                // heads, which makes the Reshape the node 6 of the message.
                moveLastNodes(m, 3, 2);  // before the Concat
                onnx::TensorProto* three = g.add_initializer();
                three->set_name("three");
                three->set_data_type(onnx::TensorProto::INT64);
                // One axis and not rank 0, so that the gathered sides, and with them "area", are
                // lists Concat can join. The tensor is used twice: as the index of the width and
                // as the axis of the Unsqueeze.
                three->add_dims(1);
                three->add_int64_data(3);
                // The mean over the flattened pixels is (1, 3, 1) and the Unsqueeze makes it (1,
                // 3, 1, 1), which broadcasts onto the image. The Add gives "x" in place of the
                // Reshape, so the heads still find their input.
                setInts(*add("ReduceMean", {"flat"}, "mean"), "axes", {2});
                add("Unsqueeze", {"mean", "three"}, "mean4");
                add("Add", {"data", "mean4"}, "x");
                // Position 7 is right behind the Reshape at 6 and in front of the heads, which
                // read "x".
                moveLastNodes(m, 3, 7);  // after the Reshape
              }),
       "at input 1x3x240x320, node 6 (Reshape) has the target shape [1, 3, 110592], which does "
       "not hold its input's 230400 elements",
       "is not supported"},
      {"an int8 constant in a Mul after a Cast", kDetector,
       staged(Stage::kAddConstant,
              [](M& m) {
                // The stage's Add becomes a Mul between two Casts: "data" to int8, times an int8
                // constant of ones, then back to float as "x".
                onnx::NodeProto& add = nodeOf(m, "Add");
                add.set_op_type("Mul");
                add.set_input(0, "data8");
                add.set_output(0, "product");
                onnx::TensorProto& c = tensorOf(m, "c");
                c.set_data_type(onnx::TensorProto::INT8);
                c.clear_float_data();
                // ONNX keeps int8 values in int32_data. reshapeTensor would put them into
                // float_data, so they are added here by hand.
                for (int k = 0; k < 3; ++k) c.add_int32_data(1);
                onnx::GraphProto& g = *m.mutable_graph();
                onnx::NodeProto* in = g.add_node();
                in->set_op_type("Cast");
                in->add_input("data");
                in->add_output("data8");
                setInt(*in, "to", onnx::TensorProto::INT8);
                auto* nodes = g.mutable_node();
                // Brings the first Cast to the front, ahead of the Mul that reads "data8".
                for (int i = nodes->size() - 1; i > 0; --i) nodes->SwapElements(i, i - 1);
                onnx::NodeProto* out = g.add_node();
                out->set_op_type("Cast");
                out->add_input("product");
                out->add_output("x");
                setInt(*out, "to", onnx::TensorProto::FLOAT);
                // Brings the second Cast to position 2, giving Cast, Mul, Cast and then the heads
                // that read "x".
                for (int i = nodes->size() - 1; i > 2; --i) nodes->SwapElements(i, i - 1);
              }),
       "combines its input with the constant 'c' of element type 3, which its layer reads as "
       "32-bit floats",
       "is not supported"},
      {"transpose of constant weights without a perm", kRecognizer,
       edited(transposedMatMulRecognizer, [](M& m) { nodeOf(m, "Transpose").clear_attribute(); }),
       "has no perm; folded, it keeps the axes of its constant in place, where the operator "
       "reverses them",
       "is not supported"},
      {"conv pads of 2^30", kDetector,
       staged(Stage::kConv,
              [](M& m) {
                // Only the top padding is large. 2^30 = 1073741824 still fits a 32-bit integer but
                // is twice the 2^29 = 536870912 the message gives as the limit.
                setInts(nodeOf(m, "Conv"), "pads", {int64_t{1} << 30, 0, 0, 0});
              }),
       "has pads [1073741824, 0, 0, 0], above 536870912 (OpenCV's 32-bit offsets overflow)",
       "is not supported"},
      {"conv strides of 2^30", kDetector,
       staged(Stage::kConv,
              [](M& m) {
                setInts(nodeOf(m, "Conv"), "strides", {1, int64_t{1} << 30});
              }),
       "has strides [1, 1073741824], above 536870912", "is not supported"},
      {"conv transpose 64 x 64 of stride 1: its column buffer", kDetector,
       staged(Stage::kConvTranspose,
              [](M& m) {
                onnx::NodeProto& up = nodeOf(m, "ConvTranspose");
                setInts(up, "kernel_shape", {64, 64});
                setInts(up, "strides", {1, 1});
                // The padding keeps the output small: (288 - 1) * 1 + 64 - 31 - 32 = 288 rows.
                // What is too large is the working buffer, 3 * 64 * 64 values for each of the 288
                // * 384 positions, 1358954496 in all.
                setInts(up, "pads", {31, 31, 32, 32});
                reshapeTensor(tensorOf(m, "wt"), {3, 3, 64, 64}, filled(3 * 3 * 64 * 64, 0));
              }),
       "node 0 (ConvTranspose) takes a working buffer of 1358954496 elements, more than 67108864",
       "is refused"},
      {"weights above 256 MiB with the copies of 3 MatMul nodes", kRecognizer,
       edited(matMulRecognizer,
              [](M& m) {
                // About 100 MiB of weights, within the budget once, read by three MatMul nodes.
                onnx::TensorProto& w = tensorOf(m, "w");
                // After gemmAsMatMulAdd the weights are rows x n. The division rounds down, so
                // rows * n floats of 4 bytes come to 100 MiB or just under.
                const int64_t n = w.dims(1), rows = (int64_t{100} << 20) / (4 * n);
                // Sets the dims without values; the zeros follow as raw bytes, which spares a
                // vector of some 26 million doubles.
                reshapeTensor(w, {rows, n}, {});
                w.set_raw_data(std::string(static_cast<size_t>(rows * n * 4), '\0'));
                // Two more MatMul nodes read the same "w", each with an output name of its own.
                // The file holds the weights once, but three copies of about 100 MiB pass the
                // limit of 256 MiB.
                for (int k = 0; k < 2; ++k) {
                  onnx::NodeProto product = nodeOf(m, "MatMul");
                  product.set_output(0, "copy" + std::to_string(k));
                  *m.mutable_graph()->add_node() = product;
                }
              }),
       "takes the model's weights above 268435456 bytes, with the constants OpenCV folds and the "
       "copies its MatMul and Gemm layers make",
       "is refused"},
      {"weights above 256 MiB, unused", kDetector,
       staged(Stage::kConv,
              [](M& m) {
                onnx::TensorProto* t = m.mutable_graph()->add_initializer();
                t->set_name("unused");
                t->set_data_type(onnx::TensorProto::FLOAT);
                // 2^26 floats of 4 bytes are 2^28 = 268435456 bytes, the limit exactly; the small
                // weights of the stage and the heads take the sum above it. No node reads this
                // tensor, and it counts all the same.
                t->add_dims(int64_t{1} << 26);
                t->set_raw_data(std::string(size_t{1} << 28, '\0'));
              }),
       "takes the model's weights above 268435456 bytes", "is refused"},
  };
  return models;
}

}  // namespace qzdamaged
