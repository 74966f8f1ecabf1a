// What OpenCV 4.6 makes of each ONNX operator its importer turns into a layer, measured on a
// tiny model of the operator: whether the import fails, and whether a run of one image and a run
// of 16 (the readers' batch) give the values a plain reference computes here. The operator list
// of the model check follows this table: an operator right at one image is listed (a batch that
// fails or differs runs image by image), one that fails or is wrong at one image is refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "onnx_builder.h"
#include "platform/qzBackend.h"
#include "platform/qzException.h"
#include "platform/qzOnnxBackend.h"
#include "test_models.h"

namespace {

using Dims = std::vector<int64_t>;
using qztest::OnnxBuilder;
using qztest::randomFloats;

// A tensor of floats in row-major order.
struct Blob {
  // Outermost axis first. An empty list stands for a scalar, which countOf counts as one value.
  // The code relies on v holding exactly countOf(dims) values and nothing checks it, so a change
  // of dims alone, as reshaped makes, has to keep the product.
  Dims dims;
  std::vector<float> v;
  // Row-major position of `index`, built axis by axis: of dims {2, 3, 4} and index {1, 2, 3}, k
  // becomes 1, then 1 * 3 + 2 = 5, then 5 * 4 + 3 = 23, the last of 24 values. The index needs an
  // entry per axis, and no entry is checked against its axis: one column too far reads the first
  // value of the next row.
  size_t at(const Dims& index) const {
    size_t k = 0;
    for (size_t a = 0; a < dims.size(); ++a) k = k * static_cast<size_t>(dims[a]) + index[a];
    return k;
  }
};

// Starts from 1, so empty dims count one value, and an axis of 0 gives 0. It wants concrete
// lengths: the -1 that modelOf writes for the symbolic batch would wrap round in size_t.
size_t countOf(const Dims& dims) {
  size_t n = 1;
  for (const int64_t d : dims) n *= static_cast<size_t>(d);
  return n;
}

Blob zeros(const Dims& dims) { return Blob{dims, std::vector<float>(countOf(dims), 0.0f)}; }

// What OpenCV does with the operator's model.
enum class Runs {
  // The position of an enumerator doubles as an exit status: the test of the rows that touch
  // outside a buffer ends its child with the outcome cast to int and compares that with the
  // expected one, so the values have to stay within the 0 to 255 a process can return.
  kImportFails,  // readNetFromONNX throws
  kRunFails,     // a run of one image throws
  kWrongAt1,     // a run of one image differs from the reference
  kRightAt1,     // right at one image; a run of 16 throws or differs
  kRightAt16,    // right at one image and at 16
  kCrashes,      // the import or a run kills the process
  kCorruptsHeap,  // a run writes past a buffer: glibc finds the heap corrupted at a later free
};

// The tests compare these texts rather than the enumerators, so a mismatch prints in words. Two
// outcomes with one text would count as equal: the default belongs to kRightAt16, and an
// enumerator added without a case of its own would pass for it.
const char* textOf(Runs r) {
  switch (r) {
    case Runs::kImportFails:
      return "import fails";
    case Runs::kRunFails:
      return "a run fails";
    case Runs::kWrongAt1:
      return "wrong at batch 1";
    case Runs::kRightAt1:
      return "right at batch 1 only";
    case Runs::kCrashes:
      return "crashes";
    case Runs::kCorruptsHeap:
      return "corrupts the heap";
    default:
      return "right at batch 1 and 16";
  }
}

using Build = std::function<void(OnnxBuilder&)>;
using Reference = std::function<Blob(const Blob&)>;

// One operator's model: graph input "x" of a symbolic batch and `shape` after it, output "y".
struct Case {
  // More than a label: two tests look rows up by this text, and touchesOutsideABuffer,
  // fixesItsSides (by prefix), shapesFailBeforeAForward and kOtherSizeRuns compare it. A renamed
  // row has to be renamed there too, or it moves silently into another group of tests.
  const char* name;
  // Decides the form a builder has to write. Squeeze and Unsqueeze, for instance, take their axes
  // as an attribute up to operator set 12 and as an input from 13 on, so a row's number and its
  // helper belong together.
  int64_t opset;
  // The outcome measured on OpenCV alone. It steers the backend test as well: rows that fail, are
  // wrong at one image or kill the process have to be refused there, and the batch of 16 is
  // compared only for kRightAt16.
  Runs expected;
  // Lengths after the batch. Where there are three, the tests at other sizes take them as
  // channels, height and width and replace the last two.
  Dims shape;
  // Kept inside the operator's domain where it has one, such as 0.5 to 2 for Sqrt and Log, 1.1 to
  // 3 for Acosh and -0.9 to 0.9 for Asin, so that the reference stays finite.
  float lo, hi;  // the input's values are drawn from [lo, hi]
  // Runs after the input "x" is declared and before "y" is declared as the output, so it adds the
  // nodes between the two. Its initializers and helper tensors share one name space with them.
  Build build;
  // Called with one image first and with 16 only if that run was right, so the reference of a row
  // that is wrong at one image may count on a batch of one. It has to accept its input even where
  // OpenCV then throws, because runDiffers computes it before the run.
  Reference reference;
  // For an operator OpenCV runs wrong at one image: a part of the model check's reason.
  const char* refusal = nullptr;
  // Ill-formed for the operator: the ONNX library's inference refuses it (with `refusal`),
  // whatever OpenCV makes of it.
  bool illFormed = false;
  // The difference allowed beyond rounding: one output quantum for the 8-bit operators whose
  // requantisation OpenCV rounds its own way.
  float quantum = 0;
};

// ---- references ----

Reference unary(std::function<double(double)> f) {
  // Computes in double and narrows at the end, so the reference's own rounding stays small beside
  // the tolerance of close. `f` is captured by copy because the returned function outlives this
  // call.
  return [f](const Blob& x) {
    Blob y = x;
    for (float& v : y.v) v = static_cast<float>(f(v));
    return y;
  };
}

double sigmoid(double v) { return 1 / (1 + std::exp(-v)); }

// A reduction of axes 2 and 3 of an N x C x H x W blob, keeping them as axes of 1.
Reference reduceHW(std::function<double(const std::vector<double>&)> f) {
  return [f](const Blob& x) {
    // Batch and channel are walked as one count of planes, each of hw consecutive values: with 2 x
    // 3 x 4 images, plane 3 is channel 1 of image 1 and covers values 36 to 47.
    const int64_t n = x.dims[0], c = x.dims[1], hw = x.dims[2] * x.dims[3];
    Blob y = zeros({n, c, 1, 1});
    for (int64_t i = 0; i < n * c; ++i) {
      // `f` gets a whole plane as doubles in row-major order. Its result goes to the plane's
      // single place in the N x C x 1 x 1 output, whose flat index is the same count i.
      std::vector<double> values(x.v.begin() + i * hw, x.v.begin() + (i + 1) * hw);
      y.v[static_cast<size_t>(i)] = static_cast<float>(f(values));
    }
    return y;
  };
}

// Values along axis 1 of an N x C x H x W blob, for each (n, h, w), mapped by `f` in place.
Reference alongChannels(std::function<void(std::vector<double>&)> f) {
  return [f](const Blob& x) {
    Blob y = x;
    const int64_t n = x.dims[0], c = x.dims[1], h = x.dims[2], w = x.dims[3];
    // Values along the channels lie h * w apart, so they are gathered into a vector, mapped, and
    // scattered back to the places they came from. `f` may change the values but has to leave
    // their number, since c of them are read afterwards.
    for (int64_t i = 0; i < n; ++i)
      for (int64_t r = 0; r < h; ++r)
        for (int64_t s = 0; s < w; ++s) {
          std::vector<double> values;
          for (int64_t k = 0; k < c; ++k) values.push_back(x.v[x.at({i, k, r, s})]);
          f(values);
          for (int64_t k = 0; k < c; ++k) y.v[y.at({i, k, r, s})] = static_cast<float>(values[k]);
        }
    return y;
  };
}

// Adds in double, from the first value to the last; an empty vector gives 0.
double sum(const std::vector<double>& v) {
  double s = 0;
  for (const double a : v) s += a;
  return s;
}

// Deterministic weights of a small layer, within +-0.5.
std::vector<float> weightsOf(size_t n, uint32_t seed) {
  // The same count and seed give the same weights, and that links many models to their references:
  // both sides call weightsOf again, as coordConvModel and coordConvReference do with (9, 21),
  // (180, 22) and (4, 23). A seed or count changed on one side alone makes the reference compute
  // another network.
  std::vector<float> v = randomFloats(n, seed);
  for (float& w : v) w *= 0.5f;
  return v;
}

// ---- models ----

Build single(const char* op, std::function<void(onnx::NodeProto*)> attrs = nullptr) {
  // Keeps the pointer `op` and not a copy of the text, so it has to be a literal or otherwise
  // outlive the row. `attrs` is captured by value, and an empty one leaves the node to the
  // operator's defaults.
  return [op, attrs](OnnxBuilder& b) {
    onnx::NodeProto* n = b.node(op, {"x"}, {"y"});
    if (attrs) attrs(n);
  };
}

// Appends without looking for an attribute of the same name, so it suits a name the node does not
// carry yet. ONNX stores the kind of an attribute in a field beside the value, hence the type set
// together with it.
void floatAttr(onnx::NodeProto* n, const std::string& name, float value) {
  auto* a = n->add_attribute();
  a->set_name(name);
  a->set_type(onnx::AttributeProto::FLOAT);
  a->set_f(value);
}

void stringAttr(onnx::NodeProto* n, const std::string& name, const std::string& value) {
  auto* a = n->add_attribute();
  a->set_name(name);
  a->set_type(onnx::AttributeProto::STRING);
  a->set_s(value);
}

// A scalar float initializer.
void scalar(OnnxBuilder& b, const std::string& name, float value) {
  // Empty dims with one value make a tensor of no axes, the form a scale or a scalar operand
  // takes.
  b.initializer(name, {}, {value});
}

// The recurrent layers read a sequence N x T x I as T x N x I: a Transpose puts the batch second,
// as a recognizer does before its recurrent head. Their output Y is T x 1 x N x H.
constexpr int64_t kSteps = 3, kFeatures = 4, kHidden = 5;

// `gates` gate blocks of weights W (gates*H x I), R (gates*H x H) and biases (2*gates*H).
struct Recurrent {
  // 4 for an LSTM (input, output, forget, cell) and 3 for a GRU (update, reset, hidden), the order
  // in which ONNX stacks the blocks. It also places the recurrent biases, which begin at gates *
  // kHidden.
  int gates;
  // Row-major, the gate blocks one after another, each of kHidden rows. `bias` holds the input
  // biases of all gates first and then the recurrent ones, as ONNX lays out its B.
  std::vector<float> w, r, bias;
  // The seeds 11, 12 and 13 are set here so that a Recurrent(4) built in a model and another built
  // in its reference hold equal numbers; neither side passes its weights to the other.
  explicit Recurrent(int g)
      : gates(g),
        w(weightsOf(static_cast<size_t>(g * kHidden * kFeatures), 11)),
        r(weightsOf(static_cast<size_t>(g * kHidden * kHidden), 12)),
        bias(weightsOf(static_cast<size_t>(2 * g * kHidden), 13)) {}
  // Gate block g of W x + Wb + (with `recurrent`) R h + Rb, for one step of one sequence.
  std::vector<double> gate(int g, const float* x, const std::vector<double>& h, bool withR = true,
                           bool withInput = true) const {
    // Each flag drops a product together with its bias: withR false leaves W x + Wb, withInput
    // false leaves R h + Rb. The GRU needs the halves apart, because its reset gate may scale the
    // recurrent half alone.
    std::vector<double> out(kHidden);
    for (int64_t k = 0; k < kHidden; ++k) {
      // Row of the stacked matrices for unit k of gate g. For g = 2 and k = 1 it is 11, so the
      // input weights are w[44] to w[47] and the input bias is bias[11]; with 4 gates the
      // recurrent bias is bias[20 + 11] = bias[31].
      const int64_t row = g * kHidden + k;
      double s = 0;
      if (withInput) {
        s += bias[static_cast<size_t>(row)];
        for (int64_t i = 0; i < kFeatures; ++i)
          s += w[static_cast<size_t>(row * kFeatures + i)] * x[i];
      }
      if (withR) {
        s += bias[static_cast<size_t>(gates * kHidden + row)];
        // Reads the whole of h, so a caller has to finish the gates of a step before it writes
        // that step's new state into the same vector.
        for (int64_t j = 0; j < kHidden; ++j) s += r[static_cast<size_t>(row * kHidden + j)] * h[j];
      }
      out[static_cast<size_t>(k)] = s;
    }
    return out;
  }
  // The leading 1 is the number of directions, which ONNX puts before the gate blocks. The
  // recurrent nodes below read the tensors by the names W, R and B; an edit that wants another
  // tensor adds it and points the node there.
  void add(OnnxBuilder& b) const {
    b.initializer("W", {1, gates * kHidden, kFeatures}, w);
    b.initializer("R", {1, gates * kHidden, kHidden}, r);
    b.initializer("B", {1, 2 * gates * kHidden}, bias);
  }
};

void sequenceInput(OnnxBuilder& b) {
  OnnxBuilder::attr(b.node("Transpose", {"x"}, {"seq"}), "perm", Dims{1, 0, 2});
}

Blob lstmReference(const Blob& x) {
  const Recurrent l(4);
  const int64_t n = x.dims[0];
  // The operator's Y has the direction axis second: steps, directions, batch, hidden.
  Blob y = zeros({kSteps, 1, n, kHidden});
  for (int64_t s = 0; s < n; ++s) {
    // Each sequence starts from zero states of its own, which is what the operator takes when no
    // initial state is given, and it does not see the other sequences of the batch.
    std::vector<double> h(kHidden, 0.0), c(kHidden, 0.0);
    for (int64_t t = 0; t < kSteps; ++t) {
      // The features are the last axis, so kFeatures values follow one another from this address
      // and gate can walk them as an array.
      const float* xt = &x.v[x.at({s, t, 0})];
      // Blocks 0 to 3 in ONNX's order for an LSTM: input, output, forget, cell. All four are
      // computed from the previous h before the loop below starts to overwrite it.
      const auto i = l.gate(0, xt, h), o = l.gate(1, xt, h), f = l.gate(2, xt, h),
                 g = l.gate(3, xt, h);
      for (int64_t k = 0; k < kHidden; ++k) {
        // New cell = forget * old cell + input * candidate. The state is the output gate times
        // tanh of that new cell, so the two lines cannot be swapped. There are no peephole terms,
        // as the model passes no weights for them.
        c[k] = sigmoid(f[k]) * c[k] + sigmoid(i[k]) * std::tanh(g[k]);
        h[k] = sigmoid(o[k]) * std::tanh(c[k]);
        y.v[y.at({t, 0, s, k})] = static_cast<float>(h[k]);
      }
    }
  }
  return y;
}

void lstmModel(OnnxBuilder& b) {
  sequenceInput(b);
  Recurrent(4).add(b);
  // Four inputs only, without sequence lengths or initial states, so the operator runs all steps
  // from zeros, as lstmReference does.
  OnnxBuilder::attr(b.node("LSTM", {"seq", "W", "R", "B"}, {"y"}), "hidden_size", kHidden);
}

// GRU with the reset gate applied after the recurrent product (linear_before_reset 1, as
// OpenCV's layer computes it) or before it.
Blob gruReference(const Blob& x, bool linearBeforeReset) {
  const Recurrent l(3);
  const int64_t n = x.dims[0];
  Blob y = zeros({kSteps, 1, n, kHidden});
  for (int64_t s = 0; s < n; ++s) {
    std::vector<double> h(kHidden, 0.0);
    for (int64_t t = 0; t < kSteps; ++t) {
      const float* xt = &x.v[x.at({s, t, 0})];
      // A GRU's blocks are stacked update, reset, hidden. The first two use input and state
      // together; the third is taken apart below.
      const auto z = l.gate(0, xt, h), r = l.gate(1, xt, h);
      // The reset applied to the state itself, before the recurrent product: linear_before_reset
      // 0. It is computed in both forms but read only when linearBeforeReset is false.
      std::vector<double> reset(kHidden);
      for (int64_t k = 0; k < kHidden; ++k) reset[k] = sigmoid(r[k]) * h[k];
      // hx is W x + Wb of the hidden block and hr is R h + Rb. With linearBeforeReset the gate
      // scales hr including its bias Rb; otherwise the state is scaled first and Rb enters whole.
      // The two forms differ in value because of that.
      const auto hx = l.gate(2, xt, h, false),
                 hr = l.gate(2, xt, linearBeforeReset ? h : reset, true, false);
      for (int64_t k = 0; k < kHidden; ++k) {
        const double nk =
            linearBeforeReset ? std::tanh(hx[k] + sigmoid(r[k]) * hr[k]) : std::tanh(hx[k] + hr[k]);
        // The update gate weighs the old state: with z near 1 the state stays as it is, with z
        // near 0 it becomes nk. The new value replaces h[k] at once, which is fine because no gate
        // of this step is computed after it.
        h[k] = (1 - sigmoid(z[k])) * nk + sigmoid(z[k]) * h[k];
        y.v[y.at({t, 0, s, k})] = static_cast<float>(h[k]);
      }
    }
  }
  return y;
}

// One builder for both forms of the attribute, so the table can set 1 against gruReference(x,
// true) and 0 against gruReference(x, false) on the same weights.
void gruModel(OnnxBuilder& b, int64_t linearBeforeReset) {
  sequenceInput(b);
  Recurrent(3).add(b);
  // Zeros for one batch entry, written out although they equal the operator's default: the row
  // "GRU without an initial state" measures that the import fails when this input is left off.
  b.initializer("h0", {1, 1, kHidden}, std::vector<float>(kHidden, 0.0f));
  // The empty name stands for the optional sequence lengths and keeps h0 in the sixth place, where
  // the operator looks for its initial state.
  onnx::NodeProto* n = b.node("GRU", {"seq", "W", "R", "B", "", "h0"}, {"y"});
  OnnxBuilder::attr(n, "hidden_size", kHidden);
  OnnxBuilder::attr(n, "linear_before_reset", linearBeforeReset);
}

// y = op(x, constant) as floats, for the comparisons (whose outputs are booleans).
Build compare(const char* op, float value, const char* before = nullptr) {
  // Captures by value, which copies the two pointers and not their texts, so `op` and `before`
  // have to outlive the table; the callers pass literals.
  return [=](OnnxBuilder& b) {
    b.initializer("k", {}, {value});
    std::string in = "x";
    // An operator put in front lets a comparison meet equal values: the Equal row rounds first, so
    // that inputs from -2 to 2 do hit 1.0, which raw random values hardly would.
    if (before != nullptr) {
      b.node(before, {"x"}, {"pre"});
      in = "pre";
    }
    b.node(op, {in, "k"}, {"bool"});
    // Comparisons give booleans, and runDiffers accepts an output of 32-bit floats only.
    OnnxBuilder::attr(b.node("Cast", {"bool"}, {"y"}), "to", onnx::TensorProto::FLOAT);
  };
}

Build reduce(const char* op) {
  // Leaves keepdims at its default of 1, so the output is N x C x 1 x 1, the shape reduceHW gives.
  // The axes are an attribute, the form the reductions of this table take at operator set 13.
  return [op](OnnxBuilder& b) { OnnxBuilder::attr(b.node(op, {"x"}, {"y"}), "axes", Dims{2, 3}); };
}

// DepthToSpace (mode DCR or CRD) and SpaceToDepth of blocks of 2.
Blob depthToSpace(const Blob& x, bool dcr) {
  // Four channels, one per place of the 2 x 2 block, merge into one, so x needs a multiple of 4
  // channels.
  const int64_t n = x.dims[0], c = x.dims[1] / 4, h = x.dims[2], w = x.dims[3];
  Blob y = zeros({n, c, 2 * h, 2 * w});
  for (int64_t s = 0; s < n; ++s)
    for (int64_t k = 0; k < c; ++k)
      for (int64_t r = 0; r < 2 * h; ++r)
        for (int64_t q = 0; q < 2 * w; ++q) {
          // Place within the 2 x 2 block, row first: (0,0), (0,1), (1,0) and (1,1) are 0 to 3. DCR
          // keeps the block as the outer part of the channel axis, CRD as the inner. With 8
          // channels (c = 2), k = 1 and block 2, DCR reads channel 2 * 2 + 1 = 5 and CRD reads
          // channel 1 * 4 + 2 = 6.
          const int64_t block = (r % 2) * 2 + q % 2;
          const int64_t from = dcr ? block * c + k : k * 4 + block;
          y.v[y.at({s, k, r, q})] = x.v[x.at({s, from, r / 2, q / 2})];
        }
  return y;
}

Blob spaceToDepth(const Blob& x) {
  // h and w are the sides of the output; the loops below walk the input's 2h x 2w, so both input
  // sides have to be even.
  const int64_t n = x.dims[0], c = x.dims[1], h = x.dims[2] / 2, w = x.dims[3] / 2;
  Blob y = zeros({n, 4 * c, h, w});
  // Each input value goes to channel block * c + k, the DCR order, so depthToSpace with dcr undoes
  // this. Of 2 channels, the value of channel 1 at row 1, column 0 is in block 2 and goes to
  // channel 2 * 2 + 1 = 5 at row 0, column 0.
  for (int64_t s = 0; s < n; ++s)
    for (int64_t k = 0; k < c; ++k)
      for (int64_t r = 0; r < 2 * h; ++r)
        for (int64_t q = 0; q < 2 * w; ++q)
          y.v[y.at({s, ((r % 2) * 2 + q % 2) * c + k, r / 2, q / 2})] = x.v[x.at({s, k, r, q})];
  return y;
}

// MaxPool 2 x 2 stride 2 with its indices, undone by MaxUnpool: each window's largest value in
// its place, zeros elsewhere.
Blob maxUnpool(const Blob& x) {
  // Zeros first, so that the places no window chooses read 0. The dims are those of x, which lets
  // `best` serve as a position in both blobs.
  Blob y = zeros(x.dims);
  const int64_t n = x.dims[0], c = x.dims[1], h = x.dims[2], w = x.dims[3];
  // The steps of 2 also read r + 1 and q + 1, so both sides have to be even, as the 4 x 6 of the
  // table is.
  for (int64_t s = 0; s < n; ++s)
    for (int64_t k = 0; k < c; ++k)
      for (int64_t r = 0; r < h; r += 2)
        for (int64_t q = 0; q < w; q += 2) {
          // Starts from the window's first element and moves on a strictly larger one only, so
          // among equal values the first in row-major order keeps the place.
          size_t best = x.at({s, k, r, q});
          for (int64_t i = 0; i < 2; ++i)
            for (int64_t j = 0; j < 2; ++j)
              if (x.v[x.at({s, k, r + i, q + j})] > x.v[best]) best = x.at({s, k, r + i, q + j});
          y.v[best] = x.v[best];
        }
  return y;
}

// The same of a MaxPool whose indices run down the columns of each plane (storage_order 1),
// each value put where its index says in the row-major output.
Blob maxUnpoolByColumns(const Blob& x) {
  const Blob placed = maxUnpool(x);
  Blob y = zeros(x.dims);
  const int64_t h = x.dims[2], w = x.dims[3], plane = h * w;
  for (size_t i = 0; i < placed.v.size(); ++i) {
    // A 0 is either a place that no window chose or a chosen value of 0. Moving it would leave a 0
    // in both cases.
    if (placed.v[i] == 0.0f) continue;
    // Splits the flat position into the plane's start and a row and column. The value then goes to
    // q * h + r, its column-major index read as a row-major one: in a 4 x 6 plane the value of row
    // 1, column 2 (place 8) moves to 2 * 4 + 1 = 9.
    const int64_t at = static_cast<int64_t>(i) % plane, r = at / w, q = at % w;
    y.v[static_cast<size_t>(static_cast<int64_t>(i) - at + q * h + r)] = placed.v[i];
  }
  return y;
}

// AveragePool 3 x 3, stride 2, pads 1 on every side, of a model by `producer`; `counted` sets
// count_include_pad.
Build averagePool(const char* producer, bool counted) {
  return [=](OnnxBuilder& b) {
    // OpenCV's treatment of the padding follows the producer name, so it is part of what is
    // measured: the rows cross two producers with two settings of count_include_pad, and two of
    // the four come out wrong.
    b.producer(producer);
    onnx::NodeProto* n = b.node("AveragePool", {"x"}, {"y"});
    OnnxBuilder::attr(n, "kernel_shape", Dims{3, 3});
    OnnxBuilder::attr(n, "strides", Dims{2, 2});
    OnnxBuilder::attr(n, "pads", Dims{1, 1, 1, 1});
    // Written out even when it is 0, the operator's default, so a model that leaves the padding
    // out says so explicitly.
    OnnxBuilder::attr(n, "count_include_pad", int64_t{counted ? 1 : 0});
  };
}

Reference averagePoolOf(bool counted) {
  return [=](const Blob& x) {
    const int64_t n = x.dims[0], c = x.dims[1], h = x.dims[2], w = x.dims[3];
    // Sides by (side + pads - kernel) / stride + 1, rounded down: 3 x 4 gives (3 + 2 - 3) / 2 + 1
    // = 2 rows and (4 + 2 - 3) / 2 + 1 = 2 columns.
    const int64_t oh = (h + 2 - 3) / 2 + 1, ow = (w + 2 - 3) / 2 + 1;
    Blob y = zeros({n, c, oh, ow});
    for (int64_t i = 0; i < n * c; ++i)
      for (int64_t r = 0; r < oh; ++r)
        for (int64_t q = 0; q < ow; ++q) {
          double s = 0;
          // Counts the elements of the window that lie inside the image. The corner window at r =
          // q = 0 covers rows and columns -1 to 1 and finds 4 of 9 there; the sum is divided by 4
          // without count_include_pad and by 9 with it.
          int real = 0;
          for (int64_t a = r * 2 - 1; a < r * 2 + 2; ++a)
            for (int64_t b = q * 2 - 1; b < q * 2 + 2; ++b)
              if (a >= 0 && a < h && b >= 0 && b < w) {
                s += x.v[static_cast<size_t>((i * h + a) * w + b)];
                ++real;
              }
          y.v[static_cast<size_t>((i * oh + r) * ow + q)] =
              static_cast<float>(s / (counted ? 9 : real));
        }
    return y;
  };
}

Blob lrn(const Blob& x) {  // size 3, alpha 0.3, beta 0.75, bias 2
  Blob y = x;
  const int64_t n = x.dims[0], c = x.dims[1], h = x.dims[2], w = x.dims[3];
  for (int64_t s = 0; s < n; ++s)
    for (int64_t k = 0; k < c; ++k)
      for (int64_t r = 0; r < h; ++r)
        for (int64_t q = 0; q < w; ++q) {
          double sq = 0;
          // The window of 3 channels is cut at the first and the last one: for k = 0 it covers
          // channels 0 and 1. The operator divides alpha by the window's size and not by the
          // channels found, hence 0.3 / 3 below even at the ends.
          for (int64_t j = std::max<int64_t>(0, k - 1); j <= std::min(c - 1, k + 1); ++j)
            sq += std::pow(x.v[x.at({s, j, r, q})], 2);
          y.v[y.at({s, k, r, q})] =
              static_cast<float>(x.v[x.at({s, k, r, q})] / std::pow(2 + 0.3 / 3 * sq, 0.75));
        }
  return y;
}


Blob cumSum(const Blob& x) {  // along axis 3
  Blob y = x;
  // Runs in place from front to back, so y.v[i - 1] already holds the sum up to there. The
  // condition starts a new sum at the first element of each row.
  for (size_t i = 0; i < y.v.size(); ++i)
    if (i % static_cast<size_t>(x.dims[3]) != 0) y.v[i] += y.v[i - 1];
  return y;
}

Blob cumSumOfRows(const Blob& x) {  // along axis 2
  Blob y = x;
  const size_t w = static_cast<size_t>(x.dims[3]), plane = w * static_cast<size_t>(x.dims[2]);
  // i % plane below w marks the first row of a plane, which stays as it is. From the second row
  // on, the value one row up is already a running sum; in a 3 x 4 plane the adding starts at
  // element 4.
  for (size_t i = 0; i < y.v.size(); ++i)
    if (i % plane >= w) y.v[i] += y.v[i - w];
  return y;
}

// x broadcast to N x 2 x 3 x 4 (x holds the sides from axis `from` as 1).
Blob expand(const Blob& x, int from) {
  // `from` names the first axis of length 1. With 1 the single channel is repeated over both;
  // otherwise the one value of each channel fills its 3 x 4 plane. The target sides are fixed here
  // and in the rows that use it.
  Blob y = zeros({x.dims[0], 2, 3, 4});
  for (int64_t s = 0; s < x.dims[0]; ++s)
    for (int64_t k = 0; k < 2; ++k)
      for (int64_t r = 0; r < 3; ++r)
        for (int64_t q = 0; q < 4; ++q)
          y.v[y.at({s, k, r, q})] = from == 1 ? x.v[x.at({s, 0, r, q})] : x.v[x.at({s, k, 0, 0})];
  return y;
}

// QuantizeLinear then DequantizeLinear of scale 0.05, zero point 0 (int8).
Blob fakeQuantize(const Blob& x) {
  Blob y = x;
  // std::nearbyint rounds halves to even in the default mode, then the value is saturated to int8:
  // 0.12 / 0.05 = 2.4 becomes 2 and reads back as 0.1. Beyond -6.4 and 6.35 the result sticks at
  // those ends, which inputs within 2 do not reach.
  for (float& v : y.v)
    v = static_cast<float>(std::clamp(std::nearbyint(v / 0.05), -128.0, 127.0) * 0.05);
  return y;
}

// A tensor without dims is a scalar, and its one value is one raw byte. The cast to char keeps the
// bit pattern of a negative number.
void int8Scalar(OnnxBuilder& b, const std::string& name, int8_t value) {
  onnx::TensorProto t;
  t.set_name(name);
  t.set_data_type(onnx::TensorProto::INT8);
  t.set_raw_data(std::string(1, static_cast<char>(value)));
  b.tensor(t);
}

// Differs from int8Scalar in the declared type alone; 128 is stored as the byte 0x80 and is read
// as unsigned because of that type.
void uint8Scalar(OnnxBuilder& b, const std::string& name, uint8_t value) {
  onnx::TensorProto t;
  t.set_name(name);
  t.set_data_type(onnx::TensorProto::UINT8);
  t.set_raw_data(std::string(1, static_cast<char>(value)));
  b.tensor(t);
}

// A QLinearConv of 1 x 1 weights `w` (2 outputs x 2 channels, or 1 channel), quantised from
// "x" by scale 0.05 and zero point 0 and read back by DequantizeLinear, its output of scale
// 0.02 and zero point 3 (int8). `edit` changes the node and adds the tensors it then reads.
Build qLinearConv(const std::vector<int8_t>& w,
                  std::function<void(OnnxBuilder&, onnx::NodeProto*)> edit) {
  return [w, edit](OnnxBuilder& b) {
    // The common stem of x_scale, x_zero_point and x_quantized is part of the model: a
    // QuantizeLinear and DequantizeLinear whose tensors are called qs, qz and q are measured
    // wrong, the same two nodes under these names right.
    scalar(b, "x_scale", 0.05f);
    int8Scalar(b, "x_zero_point", 0);
    b.node("QuantizeLinear", {"x", "x_scale", "x_zero_point"}, {"x_quantized"});
    onnx::TensorProto t;
    t.set_name("w_quantized");
    t.set_data_type(onnx::TensorProto::INT8);
    // Output channels, input channels, then a 1 x 1 kernel. Four weights give 2 input channels;
    // two give 1, the form of the row with one weight channel for two input channels.
    for (const int64_t d : {int64_t{2}, static_cast<int64_t>(w.size() / 2), int64_t{1}, int64_t{1}})
      t.add_dims(d);
    t.set_raw_data(std::string(w.begin(), w.end()));
    b.tensor(t);
    scalar(b, "w_scale", 0.01f);
    int8Scalar(b, "w_zero_point", 0);
    scalar(b, "c_scale", 0.02f);
    int8Scalar(b, "c_zero_point", 3);
    // Inputs come as tensor, scale and zero point: 0 to 2 for the data, 3 to 5 for the weights,
    // then 6 and 7 for the output's scale and zero point. The edits address them by these
    // positions, and a bias is appended as input 8.
    onnx::NodeProto* n = b.node("QLinearConv",
                                {"x_quantized", "x_scale", "x_zero_point", "w_quantized", "w_scale",
                                 "w_zero_point", "c_scale", "c_zero_point"},
                                {"c_quantized"});
    // Added before `edit` runs, so it is attribute 0; the row of 3-axis weights shortens it by
    // that index.
    OnnxBuilder::attr(n, "kernel_shape", Dims{1, 1});
    // Runs before the DequantizeLinear is added. An edit that changes the output's name, scale or
    // zero point is therefore followed by the node below, which takes all three from n.
    edit(b, n);
    b.node("DequantizeLinear", {n->output(0), n->input(6), n->input(7)}, {"y"});
  };
}

// What QLinearConv gives of an N x 2 x H x W input quantised as above: weights `w` (output-major,
// 1 or 2 input channels; one channel weighs both), less their zero point `wz`, plus `bias`, read
// with the input scale and zero point `xs`, `xz` into an output of scale `cs` and zero point
// `cz`, saturated to 8 bits (unsigned with `wide`), rounded as OpenCV rounds (a float
// multiplier, halves away from zero).
Blob qLinearConvOf(const Blob& x, const std::vector<double>& w, double wz = 0,
                   const std::vector<double>& bias = {0, 0}, float xs = 0.05f, double xz = 0,
                   float cs = 0.02f, double cz = 3, bool wide = false, float ws = 0.01f) {
  // x as the layer sees it after quantisation. Dividing by 0.05 again in the loop recovers the
  // integers, from which the zero point `xz` is taken off.
  const Blob q = fakeQuantize(x);
  const size_t plane = static_cast<size_t>(x.dims[2] * x.dims[3]), channels = w.size() / 2;
  Blob y = q;
  // One float multiplier for the whole layer, input scale times weight scale over output scale:
  // 0.05 * 0.01 / 0.02 = 0.025 by default.
  const float mult = xs * ws / cs;
  // Two output channels take the places of the two input channels, so one formula addresses both
  // tensors. With the defaults and weights 10 and -20, inputs of 20 and -10 give 200 + 200 = 400,
  // times 0.025 is 10, plus the zero point 3 is 13, and that reads back as (13 - 3) * 0.02 = 0.2.
  for (size_t n = 0; n < q.v.size() / (2 * plane); ++n)
    for (size_t o = 0; o < 2; ++o)
      for (size_t k = 0; k < plane; ++k) {
        double acc = bias[o];
        for (size_t i = 0; i < 2; ++i)
          acc += (std::nearbyint(q.v[(n * 2 + i) * plane + k] / 0.05) - xz) *
                 (w[o * channels + (channels == 1 ? 0 : i)] - wz);
        // std::round takes halves away from zero, where std::nearbyint would take them to even.
        // The zero point is added before the clamp, so the output saturates at the ends of its
        // 8-bit type.
        const double c = std::clamp(
            static_cast<double>(std::round(static_cast<float>(acc) * mult)) + cz,
            wide ? 0.0 : -128.0, wide ? 255.0 : 127.0);
        y.v[(n * 2 + o) * plane + k] = static_cast<float>((c - cz) * cs);
      }
  return y;
}

// A float tensor of dims 2 x 25,000,000 holding only `raw` bytes or `values`.
onnx::TensorProto floatsClaiming(const std::string& name, const std::string& raw,
                                 const std::vector<float>& values) {
  onnx::TensorProto t;
  t.set_name(name);
  t.set_data_type(onnx::TensorProto::FLOAT);
  // 2 * 25,000,000 floats of 4 bytes make 200 MB, whatever is stored. With both arguments empty
  // the tensor has dims and no data at all, which is how the row of a weight in another file
  // starts.
  t.add_dims(2);
  t.add_dims(25000000);
  // An empty `raw` leaves the raw field unset, so the typed values below are the tensor's data.
  if (!raw.empty()) t.set_raw_data(raw);
  for (const float v : values) t.add_float_data(v);
  return t;
}

// ---- constants as an exporter writes them: Constant nodes, folded by OpenCV's importer ----

// A Constant node giving `name`: 64-bit integers, or 32-bit floats, held as raw bytes.
void constantOf(OnnxBuilder& b, const std::string& name, const Dims& dims,
                const std::vector<int64_t>& ints, const std::vector<float>& floats = {}) {
  // The tensor hangs on a node as its attribute 'value', so `name` is a node's output and not an
  // initializer, and tensorOf would not find it.
  onnx::AttributeProto* a = b.node("Constant", {}, {name})->add_attribute();
  a->set_name("value");
  a->set_type(onnx::AttributeProto::TENSOR);
  onnx::TensorProto* t = a->mutable_t();
  for (const int64_t d : dims) t->add_dims(d);
  // An empty `floats` selects integers, so a float constant needs at least one value, and `ints`
  // is ignored when floats are given.
  if (floats.empty()) {
    t->set_data_type(onnx::TensorProto::INT64);
    // Copies the numbers as they lie in memory, 8 bytes each, which is ONNX's raw layout on a
    // little-endian machine.
    t->set_raw_data(std::string(reinterpret_cast<const char*>(ints.data()), ints.size() * 8));
  } else {
    t->set_data_type(onnx::TensorProto::FLOAT);
    t->set_raw_data(std::string(reinterpret_cast<const char*>(floats.data()), floats.size() * 4));
  }
}

// A ConstantOfShape of `shape` filled with the 64-bit integer `value`.
void filledOf(OnnxBuilder& b, const std::string& shape, const std::string& name, int64_t value) {
  // `shape` is the name of a tensor holding the lengths. The fill value is a tensor of one
  // element, and its 64-bit integer type becomes the type of the output.
  onnx::AttributeProto* a = b.node("ConstantOfShape", {shape}, {name})->add_attribute();
  a->set_name("value");
  a->set_type(onnx::AttributeProto::TENSOR);
  a->mutable_t()->set_data_type(onnx::TensorProto::INT64);
  a->mutable_t()->add_dims(1);
  a->mutable_t()->add_int64_data(value);
}

// The image sides' pads of a 2-D pad as a common exporter gives them from operator set 11 on:
// (left, right, top, bottom) as constants, completed with zeros for the batch and channels,
// taken two by two, reversed by a Slice of step -1, transposed and flattened into ONNX's order.
// `folded` as the exporter writes it with constant folding; otherwise with the arithmetic of
// the pads' count it then leaves in (Shape, Gather, Mul, Sub of constants).
struct PadChain {
  // Goes to the Pad node as it is. padReference tests for 'constant' and 'edge' and computes any
  // other text as reflect.
  const char* mode;
  int64_t left, right, top, bottom;
  bool folded;
  // Where the exporter's values are replaced: the end of the reversing Slice, and a builder of
  // the constant "given" (the four pads) in place of the plain one.
  int64_t end = -INT64_MAX;
  // When set, it has to give "given": four 64-bit integers in the order left, right, top, bottom.
  // The four fields above then serve padReference alone.
  Build given = nullptr;
};

// Traced for left 0, right 1, top 0, bottom 1: listed is [0, 1, 0, 1, 0, 0, 0, 0], paired [[0, 1],
// [0, 1], [0, 0], [0, 0]], reversed [[0, 0], [0, 0], [0, 1], [0, 1]], ordered [[0, 0, 0, 0], [0,
// 0, 1, 1]] and flattened [0, 0, 0, 0, 0, 0, 1, 1]: the begins of batch, channels, rows and
// columns, then their ends.
Build padChain(PadChain p) {
  return [p](OnnxBuilder& b) {
    if (p.given) {
      p.given(b);
      // Number of zeros to append: four given pads and four zeros make the eight entries a Pad of
      // 4 axes takes.
      constantOf(b, "count", {1}, {4});
    } else if (p.folded) {
      constantOf(b, "count", {1}, {4});
      constantOf(b, "given", {4}, {p.left, p.right, p.top, p.bottom});
    } else {
      constantOf(b, "given", {4}, {p.left, p.right, p.top, p.bottom});
      constantOf(b, "first", {1}, {0});
      // Arrives at the same 4 through nodes: Shape and Gather take the length of "given", and 4
      // axes * 2 - 4 is what remains. Each operand is a constant, so the result is known without
      // any input.
      b.node("Shape", {"given"}, {"givenShape"});
      OnnxBuilder::attr(b.node("Gather", {"givenShape", "first"}, {"givenCount"}), "axis", 0);
      constantOf(b, "rank", {}, {4});
      constantOf(b, "two", {}, {2});
      b.node("Mul", {"rank", "two"}, {"all"});
      b.node("Sub", {"all", "givenCount"}, {"count"});
    }
    filledOf(b, "count", "zeros", 0);
    OnnxBuilder::attr(b.node("Concat", {"given", "zeros"}, {"listed"}), "axis", 0);
    // -1 lets Reshape work out the number of rows, here four pairs from eight values.
    constantOf(b, "pairs", {2}, {-1, 2});
    b.node("Reshape", {"listed", "pairs"}, {"paired"});
    constantOf(b, "axes", {1}, {0});
    constantOf(b, "starts", {1}, {-1});
    // With step -1 from the last row, the end has to lie before row 0 for row 0 to be taken. The
    // default is far below any index, and to the operator -5 on an axis of 4 means the same.
    constantOf(b, "ends", {1}, {p.end});
    constantOf(b, "steps", {1}, {-1});
    b.node("Slice", {"paired", "starts", "ends", "axes", "steps"}, {"reversed"});
    OnnxBuilder::attr(b.node("Transpose", {"reversed"}, {"ordered"}), "perm", Dims{1, 0});
    constantOf(b, "flat", {1}, {-1});
    b.node("Reshape", {"ordered", "flat"}, {"flattened"});
    OnnxBuilder::attr(b.node("Cast", {"flattened"}, {"pads"}), "to", onnx::TensorProto::INT64);
    std::vector<std::string> in = {"x", "pads"};
    // Only the constant mode gets a third input, the value 0 with which the border is filled.
    if (std::string(p.mode) == "constant") {
      constantOf(b, "value", {}, {}, {0.0f});
      in.push_back("value");
    }
    stringAttr(b.node("Pad", in, {"y"}), "mode", p.mode);
  };
}

Reference padReference(PadChain p) {
  return [p](const Blob& x) {
    const int64_t n = x.dims[0], c = x.dims[1], h = x.dims[2], w = x.dims[3];
    const int64_t oh = h + p.top + p.bottom, ow = w + p.left + p.right;
    Blob y = zeros({n, c, oh, ow});
    const std::string mode = p.mode;
    // The source index of output index i along a side of `side`, -1 for the constant.
    const auto source = [&](int64_t i, int64_t side) -> int64_t {
      // i counts from the image's first row or column, so the border has i below 0 or from `side`
      // on. Reflection mirrors about the edge element without repeating it: with a side of 4, -1
      // reads 1 and 4 reads 2 * 3 - 4 = 2. It holds for a border shorter than the side.
      if (i >= 0 && i < side) return i;
      if (mode == "constant") return -1;
      if (mode == "edge") return i < 0 ? 0 : side - 1;
      return i < 0 ? -i : 2 * (side - 1) - i;  // reflect
    };
    for (int64_t s = 0; s < n * c; ++s)
      for (int64_t r = 0; r < oh; ++r)
        for (int64_t q = 0; q < ow; ++q) {
          // Subtracting the leading pad turns an output position into an input one. A -1 on either
          // axis makes the element the constant 0.
          const int64_t sr = source(r - p.top, h), sq = source(q - p.left, w);
          y.v[static_cast<size_t>((s * oh + r) * ow + q)] =
              sr < 0 || sq < 0 ? 0.0f : x.v[static_cast<size_t>((s * h + sr) * w + sq)];
        }
    return y;
  };
}

// ---- forms the model check refuses, and forms it accepts since OpenCV runs them right ----

// Any reference, for a model OpenCV fails to import or run.
Blob noReference(const Blob& x) { return x; }

// A convolution 2 -> 4 channels of 3 x 3 weights and a bias, with `edit` applied to its node and
// `weights`, `bias` the names it reads (initializers "W" 4x2x3x3 and "B" of 4 are always there).
Build conv3x3(std::function<void(onnx::NodeProto*)> edit = nullptr, const char* weights = "W",
              const char* bias = "B") {
  return [=](OnnxBuilder& b) {
    // 4 * 2 * 3 * 3 = 72 values. A row that passes another name still gets these two tensors, and
    // one of them, with a Relu over W, needs that.
    b.initializer("W", {4, 2, 3, 3}, weightsOf(72, 21));
    b.initializer("B", {4}, weightsOf(4, 22));
    onnx::NodeProto* n = b.node("Conv", {"x", weights, bias}, {"y"});
    // Attribute 0 of the node when `edit` runs; the edits that shorten, alter or clear
    // kernel_shape count on that place.
    OnnxBuilder::attr(n, "kernel_shape", Dims{3, 3});
    if (edit) edit(n);
  };
}

// One channel in, one out, every weight 1: a transposed convolution of `kernel` sides.
Build onesTransposed(int64_t kernel, std::function<void(onnx::NodeProto*)> edit) {
  return [=](OnnxBuilder& b) {
    // One input and one output channel with weights of 1, so each input value spreads unchanged
    // over its window and transposedOnes needs no weights.
    b.initializer("W", {1, 1, kernel, kernel},
                  std::vector<float>(static_cast<size_t>(kernel * kernel), 1.0f));
    onnx::NodeProto* n = b.node("ConvTranspose", {"x", "W"}, {"y"});
    OnnxBuilder::attr(n, "kernel_shape", Dims{kernel, kernel});
    // Called without a test for an empty function, so a caller without changes passes one that
    // does nothing. kernel_shape is attribute 0 by then.
    edit(n);
  };
}

// The operator's transposed convolution of one channel by a kernel of ones (`kernel` sides,
// `stride`, `dilation`), its full output grown (zeros) or cut by `extraRows`, `extraCols` at the
// end, then cropped from (`top`, `left`).
Reference transposedOnes(int64_t kernel, int64_t stride, int64_t dilation, int64_t top,
                         int64_t left, int64_t extraRows, int64_t extraCols) {
  return [=](const Blob& x) {
    const int64_t n = x.dims[0], h = x.dims[2], w = x.dims[3];
    // Rows of the uncropped output: the last input row lands at (h - 1) * stride and its kernel
    // reaches (kernel - 1) * dilation further. For 4 rows, kernel 3 and stride 2 that is 6 + 2 + 1
    // = 9; SAME_UPPER wants 4 * 2 = 8, hence the extra of -1 in its row.
    const int64_t fh = (h - 1) * stride + (kernel - 1) * dilation + 1;
    const int64_t fw = (w - 1) * stride + (kernel - 1) * dilation + 1;
    // Grown where an extra is positive but not shrunk where it is negative: the spreading below
    // writes up to row fh - 1, and the smaller `rows` and `cols` do the cutting afterwards.
    Blob full = zeros({n, 1, fh + std::max<int64_t>(extraRows, 0),
                       fw + std::max<int64_t>(extraCols, 0)});
    // Adds instead of assigning, because the windows of neighbouring inputs overlap when the
    // kernel reaches past the stride.
    for (int64_t s = 0; s < n; ++s)
      for (int64_t r = 0; r < h; ++r)
        for (int64_t q = 0; q < w; ++q)
          for (int64_t i = 0; i < kernel; ++i)
            for (int64_t j = 0; j < kernel; ++j)
              full.v[full.at({s, 0, r * stride + i * dilation, q * stride + j * dilation})] +=
                  x.v[x.at({s, 0, r, q})];
    const int64_t rows = fh + extraRows - top, cols = fw + extraCols - left;
    Blob y = zeros({n, 1, rows, cols});
    for (int64_t s = 0; s < n; ++s)
      for (int64_t r = 0; r < rows; ++r)
        for (int64_t q = 0; q < cols; ++q)
          y.v[y.at({s, 0, r, q})] = full.v[full.at({s, 0, r + top, q + left})];
    return y;
  };
}

// A recurrent reader exported with a static batch: its initial state is an Expand of constant
// zeros to (directions, batch, hidden), the batch taken from the sequence's Shape.
void zeroStateOf(OnnxBuilder& b, int64_t opset, const std::string& name) {
  // The state for one direction and a batch of 1, which the Expand at the end repeats over the
  // batch.
  constantOf(b, name + "Zeros", {1, 1, kHidden}, {}, std::vector<float>(kHidden, 0.0f));
  // Reads the transposed sequence, so sequenceInput has to come first. Its shape is [T, N, I]; the
  // scalar index 1 picks N, and a Gather by a scalar drops the axis.
  b.node("Shape", {"seq"}, {name + "Shape"});
  constantOf(b, name + "Axis", {}, {1});
  b.node("Gather", {name + "Shape", name + "Axis"}, {name + "Batch"});
  // Turns the scalar back into a list of one element so that it can be joined with others. From
  // operator set 13 on, Unsqueeze takes its axes as an input instead of an attribute.
  if (opset < 13) {
    OnnxBuilder::attr(b.node("Unsqueeze", {name + "Batch"}, {name + "Batch1"}), "axes", Dims{0});
  } else {
    constantOf(b, name + "At", {1}, {0});
    b.node("Unsqueeze", {name + "Batch", name + "At"}, {name + "Batch1"});
  }
  constantOf(b, name + "Directions", {1}, {1});
  constantOf(b, name + "Hidden", {1}, {kHidden});
  // [1, N, kHidden], the shape ONNX asks of an initial state of one direction.
  OnnxBuilder::attr(b.node("Concat", {name + "Directions", name + "Batch1", name + "Hidden"},
                           {name + "Target"}),
                    "axis", 0);
  // The output carries `name` itself, which the recurrent node reads, while the helper tensors
  // have it as a prefix, so the chains of h0 and c0 do not collide.
  b.node("Expand", {name + "Zeros", name + "Target"}, {name});
}

Build staticBatchRecurrent(const char* op, int64_t opset) {
  return [op, opset](OnnxBuilder& b) {
    sequenceInput(b);
    const bool lstm = std::string(op) == "LSTM";
    Recurrent(lstm ? 4 : 3).add(b);
    zeroStateOf(b, opset, "h0");
    // The empty fifth name leaves out the sequence lengths. An LSTM takes a second state, that of
    // its cell, in the seventh place; a GRU has none.
    std::vector<std::string> in = {"seq", "W", "R", "B", "", "h0"};
    if (lstm) {
      zeroStateOf(b, opset, "c0");
      in.push_back("c0");
    }
    onnx::NodeProto* n = b.node(op, in, {"y"});
    OnnxBuilder::attr(n, "hidden_size", kHidden);
    // The form that gruReference(x, true) computes; with 0 the GRU row of the table is measured
    // wrong.
    if (!lstm) OnnxBuilder::attr(n, "linear_before_reset", int64_t{1});
  };
}

// A CoordConv layer: two channels of coordinates from -1 to 1 (across the width, down the
// height) joined to a computed map before a convolution. The coordinates are constants an
// exporter expands over the batch, its target written with the chain that keeps a side of -1:
// Where(Equal(target, ConstantOfShape(4) * -1), ConstantOfShape(4), target).
constexpr int64_t kCoordH = 6, kCoordW = 8;

std::vector<float> coordinates(int64_t n) {
  std::vector<float> v(static_cast<size_t>(n));
  // From -1 at i = 0 to 1 at i = n - 1 in equal steps, 2 / 7 for the 8 columns. n has to be at
  // least 2, or the division is by 0.
  for (int64_t i = 0; i < n; ++i) v[static_cast<size_t>(i)] = -1.0f + 2.0f * i / (n - 1);
  return v;
}

// `compared`, when given, is the target the Equal compares in place of the Where's; `expand`
// false leaves the Expand to the caller.
void expandedCoordinates(OnnxBuilder& b, const std::string& name, const Dims& dims,
                         const Dims& compared = {}, bool expand = true) {
  const Dims full{1, 1, kCoordH, kCoordW};
  // A height of 1 marks the coordinates across the width, 8 values in one row; otherwise they run
  // down the 6 rows in one column.
  constantOf(b, name + "Values", dims, {}, coordinates(dims[2] == 1 ? kCoordW : kCoordH));
  constantOf(b, name + "Target", {4}, full);
  if (!compared.empty()) constantOf(b, name + "Compared", {4}, compared);
  constantOf(b, name + "Rank", {1}, {4});
  // Four ones, from which the chain also makes four times -1. The target holds no -1, so Equal is
  // false in all four places and Where hands the target through unchanged.
  filledOf(b, name + "Rank", name + "Ones", 1);
  constantOf(b, name + "Minus", {}, {-1});
  b.node("Mul", {name + "Ones", name + "Minus"}, {name + "Kept"});
  // `compared` replaces the Equal's operand and not the Where's. The list the table passes has no
  // -1 either, so the operators still give [1, 1, 6, 8], and the reference is the same as without
  // it.
  b.node("Equal", {name + (compared.empty() ? "Target" : "Compared"), name + "Kept"},
         {name + "Keeps"});
  b.node("Where", {name + "Keeps", name + "Ones", name + "Target"}, {name + "Shape"});
  if (expand) b.node("Expand", {name + "Values", name + "Shape"}, {name});
}

// `adjacent`: both Expands after both chains, next to each other.
void coordConvModel(OnnxBuilder& b, const Dims& compared = {}, bool adjacent = false) {
  // A 1 x 1 convolution over 3 channels and a Relu come first, so the coordinates are joined to a
  // computed map and not to the graph input.
  b.initializer("w0", {3, 3, 1, 1}, weightsOf(9, 21));
  OnnxBuilder::attr(b.node("Conv", {"x", "w0"}, {"c0"}), "kernel_shape", Dims{1, 1});
  b.node("Relu", {"c0"}, {"r0"});
  // `compared` goes to the chain of the columns alone; the chain of the rows keeps its own target.
  // With `adjacent` both calls stop short of the Expand.
  expandedCoordinates(b, "across", {1, 1, 1, kCoordW}, compared, !adjacent);
  expandedCoordinates(b, "down", {1, 1, kCoordH, 1}, {}, !adjacent);
  // The two Expands left out above, now as neighbours. Their inputs carry the names that
  // expandedCoordinates gave to the values and the computed shapes.
  if (adjacent) {
    b.node("Expand", {"acrossValues", "acrossShape"}, {"across"});
    b.node("Expand", {"downValues", "downShape"}, {"down"});
  }
  OnnxBuilder::attr(b.node("Concat", {"r0", "across", "down"}, {"joined"}), "axis", 1);
  // 5 input channels in the order of the Concat: 3 of the map, then across, then down. 4 outputs *
  // 5 * 3 * 3 make 180 weights.
  b.initializer("w1", {4, 5, 3, 3}, weightsOf(180, 22));
  b.initializer("b1", {4}, weightsOf(4, 23));
  onnx::NodeProto* n = b.node("Conv", {"joined", "w1", "b1"}, {"y"});
  OnnxBuilder::attr(n, "kernel_shape", Dims{3, 3});
  OnnxBuilder::attr(n, "pads", Dims{1, 1, 1, 1});
}

Blob coordConvReference(const Blob& x) {
  const int64_t n = x.dims[0], h = kCoordH, w = kCoordW, plane = h * w;
  // Counts and seeds repeat those of coordConvModel and have to change with them. There is no bias
  // for w0, as the first convolution of the model has none.
  const std::vector<float> w0 = weightsOf(9, 21), w1 = weightsOf(180, 22), b1 = weightsOf(4, 23);
  const std::vector<float> across = coordinates(w), down = coordinates(h);
  Blob y = zeros({n, 4, h, w});
  for (int64_t s = 0; s < n; ++s) {
    // The Concat's result for one image, planes one after another: 0 to 2 hold the Relu of the
    // mixed input, 3 the column coordinates, 4 the row coordinates.
    std::vector<double> joined(static_cast<size_t>(5 * plane));
    for (int64_t k = 0; k < plane; ++k) {
      for (int64_t o = 0; o < 3; ++o) {
        double acc = 0;
        for (int64_t i = 0; i < 3; ++i) acc += w0[o * 3 + i] * x.v[(s * 3 + i) * plane + k];
        joined[o * plane + k] = std::max(acc, 0.0);
      }
      // k % w is the column and k / w the row of plane position k, so `across` repeats in each row
      // and `down` is constant along one.
      joined[3 * plane + k] = across[k % w];
      joined[4 * plane + k] = down[k / w];
    }
    for (int64_t o = 0; o < 4; ++o)
      for (int64_t r = 0; r < h; ++r)
        for (int64_t q = 0; q < w; ++q) {
          double acc = b1[o];
          for (int64_t i = 0; i < 5; ++i)
            for (int64_t dr = -1; dr <= 1; ++dr)
              for (int64_t dq = -1; dq <= 1; ++dq) {
                // The pads of 1 are zeros and add nothing to the sum, so positions outside the map
                // are skipped.
                if (r + dr < 0 || r + dr >= h || q + dq < 0 || q + dq >= w) continue;
                // The weight at [o][i][dr + 1][dq + 1] of 4 x 5 x 3 x 3, times the value of plane
                // i at the shifted position.
                acc += w1[((o * 5 + i) * 3 + dr + 1) * 3 + dq + 1] *
                       joined[i * plane + (r + dr) * w + q + dq];
              }
          y.v[y.at({s, o, r, q})] = static_cast<float>(acc);
        }
  }
  return y;
}

// Pads (1, 1, 1, 1) computed from constants in ways OpenCV's importer computes otherwise.
PadChain padsFrom(Build given) {
  // The operators turn each `given` of this kind into ones, so one function serves both sides of a
  // row: the model takes the builder, padReference reads the four ones, and a null builder is
  // enough for the latter.
  PadChain p{"constant", 1, 1, 1, 1, true};
  p.given = std::move(given);
  return p;
}

// Pads of 3 / 2 = 1 (OpenCV: 2), of floats 1.6 cast to integers (OpenCV: 2), of 65536 * 65536 -
// 4294967295 = 1 (OpenCV: 0, in 32 bits), of 2 through booleans (OpenCV: 2), of unsigned 8-bit
// ones (OpenCV: 1 - 128).
void padsDivided(OnnxBuilder& b) {
  // Four elements, one per pad, because the quotient takes the place of "given" in padChain.
  constantOf(b, "three", {4}, {3, 3, 3, 3});
  constantOf(b, "halves", {4}, {2, 2, 2, 2});
  b.node("Div", {"three", "halves"}, {"given"});
}

void padsCast(OnnxBuilder& b) {
  constantOf(b, "real", {4}, {}, {1.6f, 1.6f, 1.6f, 1.6f});
  OnnxBuilder::attr(b.node("Cast", {"real"}, {"given"}), "to", onnx::TensorProto::INT64);
}

void padsBeyond32Bits(OnnxBuilder& b) {
  constantOf(b, "big", {4}, {65536, 65536, 65536, 65536});
  // 65536 * 65536 = 4294967296 needs 33 bits; less 4294967295 it leaves 1, which 64-bit arithmetic
  // gives exactly.
  b.node("Mul", {"big", "big"}, {"square"});
  constantOf(b, "less", {4}, {4294967295, 4294967295, 4294967295, 4294967295});
  b.node("Sub", {"square", "less"}, {"given"});
}

void padsThroughBooleans(OnnxBuilder& b) {
  constantOf(b, "two", {4}, {2, 2, 2, 2});
  OnnxBuilder::attr(b.node("Cast", {"two"}, {"truth"}), "to", onnx::TensorProto::BOOL);
  // A non-zero integer casts to true, and true casts back to 1, so the 2 does not come through.
  OnnxBuilder::attr(b.node("Cast", {"truth"}, {"given"}), "to", onnx::TensorProto::INT64);
}

void padsOfBytes(OnnxBuilder& b) {
  // Written out here because constantOf makes 64-bit integers and floats but no bytes.
  onnx::AttributeProto* a = b.node("Constant", {}, {"bytes"})->add_attribute();
  a->set_name("value");
  a->set_type(onnx::AttributeProto::TENSOR);
  a->mutable_t()->set_data_type(onnx::TensorProto::UINT8);
  a->mutable_t()->add_dims(4);
  a->mutable_t()->set_raw_data(std::string(4, '\1'));
  OnnxBuilder::attr(b.node("Cast", {"bytes"}, {"given"}), "to", onnx::TensorProto::INT64);
}

// Pads of 4294967297 - 4294967296 = 1 (OpenCV reads both as 2^31 - 1: 0), of 0 + 1 with the 1
// a scalar (OpenCV adds constants of one shape only), of 0 + 0 + 1 (OpenCV sums two), of 257
// cast to 8-bit integers, 1 (OpenCV: 257).
void padsOfBigValues(OnnxBuilder& b) {
  // Neither operand fits a 32-bit integer, while their difference is 1.
  constantOf(b, "above", {4}, {4294967297, 4294967297, 4294967297, 4294967297});
  constantOf(b, "base", {4}, {4294967296, 4294967296, 4294967296, 4294967296});
  b.node("Sub", {"above", "base"}, {"given"});
}

void padsBroadcast(OnnxBuilder& b) {
  constantOf(b, "none", {4}, {0, 0, 0, 0});
  constantOf(b, "one", {}, {1});
  // By ONNX broadcasting the scalar is added to each of the four zeros, which gives four ones.
  b.node("Add", {"none", "one"}, {"given"});
}

void padsOfThreeTerms(OnnxBuilder& b) {
  constantOf(b, "none", {4}, {}, {0.0f, 0.0f, 0.0f, 0.0f});
  constantOf(b, "ones", {4}, {}, {1.0f, 1.0f, 1.0f, 1.0f});
  // Summed as floats, since the operator Sum is defined for floating-point tensors, and cast to
  // integers for the rest of the chain.
  b.node("Sum", {"none", "none", "ones"}, {"sum"});
  OnnxBuilder::attr(b.node("Cast", {"sum"}, {"given"}), "to", onnx::TensorProto::INT64);
}

void padsThroughBytes(OnnxBuilder& b) {
  constantOf(b, "wide", {4}, {257, 257, 257, 257});
  // 257 is 256 + 1, so the low byte that an 8-bit integer keeps is 1.
  OnnxBuilder::attr(b.node("Cast", {"wide"}, {"narrow"}), "to", onnx::TensorProto::INT8);
  OnnxBuilder::attr(b.node("Cast", {"narrow"}, {"given"}), "to", onnx::TensorProto::INT64);
}

// x reshaped to (N, 2, 3, 4) by a target joined from [0, 2] and [3, 4] along axis -1, then
// transposed to (N, 3, 2, 4): OpenCV joins the two side by side, [0, 3, 2, 4].
void joinedTarget(OnnxBuilder& b) {
  // A 0 in a Reshape target keeps the input's length at that place, here the batch. Both [0, 2, 3,
  // 4] and [0, 3, 2, 4] hold 24 values per image, so a wrong join shows in the order of the values
  // and not in their number.
  constantOf(b, "front", {2}, {0, 2});
  constantOf(b, "back", {2}, {3, 4});
  OnnxBuilder::attr(b.node("Concat", {"front", "back"}, {"target"}), "axis", -1);
  b.node("Reshape", {"x", "target"}, {"shaped"});
  OnnxBuilder::attr(b.node("Transpose", {"shaped"}, {"y"}), "perm", Dims{0, 2, 1, 3});
}

Blob swapAxes12(const Blob& x) {  // N x A x B x C -> N x B x A x C
  const int64_t n = x.dims[0], a = x.dims[1], bb = x.dims[2], c = x.dims[3];
  Blob y = zeros({n, bb, a, c});
  for (int64_t s = 0; s < n; ++s)
    for (int64_t i = 0; i < a; ++i)
      for (int64_t j = 0; j < bb; ++j)
        for (int64_t k = 0; k < c; ++k) y.v[y.at({s, j, i, k})] = x.v[x.at({s, i, j, k})];
  return y;
}

// x reshaped to (N, 2, 3, 4) by the first half of [[0, 2, 3, 4, 0, 3, 2, 4]], sliced along axis
// -1 (the second).
void slicedTarget(OnnxBuilder& b) {
  // Two targets side by side in one row. The slice from 0 to 4 along the last axis takes [0, 2, 3,
  // 4], the shape x already has, so the reference is the identity.
  constantOf(b, "targets", {1, 8}, {0, 2, 3, 4, 0, 3, 2, 4});
  constantOf(b, "from", {1}, {0});
  constantOf(b, "to", {1}, {4});
  constantOf(b, "last", {1}, {-1});
  b.node("Slice", {"targets", "from", "to", "last"}, {"half"});
  // "last", [-1], is the axis of the Slice above and serves again as a target of one inferred
  // axis, which flattens 1 x 4 to 4.
  b.node("Reshape", {"half", "last"}, {"target"});
  b.node("Reshape", {"x", "target"}, {"y"});
}

// x + a constant of ones expanded from (1, 1, 1, 1) to (1, 2, 3, 4): along three axes; or from
// (1, 1, 1, 4) to (4), fewer axes.
void expandedOnes(OnnxBuilder& b, const Dims& from, const Dims& to) {
  constantOf(b, "one", from, {}, std::vector<float>(countOf(from), 1.0f));
  // The target names as many axes as `to` has entries. With {4} that is fewer than the constant
  // has, and ONNX's broadcasting then keeps the constant's own shape of (1, 1, 1, 4).
  constantOf(b, "sides", {static_cast<int64_t>(to.size())}, to);
  b.node("Expand", {"one", "sides"}, {"ones"});
  b.node("Add", {"x", "ones"}, {"y"});
}

// The CoordConv model with the Where's third input other than the Equal's target: the
// operator's target is [1, 1, 6, 8], OpenCV's Expand reads [1, 1, 1, 8] and leaves the
// coordinates one row high.
void coordConvOtherTarget(OnnxBuilder& b) { coordConvModel(b, {1, 1, 1, kCoordW}); }

// y = W x + b over the channels of an N x 2 x ... blob (a 1 x 1 convolution).
const float kMix[2][2] = {{1.5f, -0.5f}, {0.25f, 1.0f}};
const float kMixBias[2] = {0.1f, -0.2f};
Blob channelMix(const Blob& x) {
  Blob y = x;
  // All axes after the channels count as one plane, so the reference serves inputs of 4 and of 5
  // axes alike.
  const size_t plane = countOf(Dims(x.dims.begin() + 2, x.dims.end()));
  for (size_t s = 0; s < static_cast<size_t>(x.dims[0]); ++s)
    for (size_t o = 0; o < 2; ++o)
      for (size_t k = 0; k < plane; ++k)
        y.v[(s * 2 + o) * plane + k] = kMix[o][0] * x.v[(s * 2) * plane + k] +
                                       kMix[o][1] * x.v[(s * 2 + 1) * plane + k] + kMixBias[o];
  return y;
}

Build mixConv(Dims kernel, std::function<void(onnx::NodeProto*)> edit = nullptr) {
  return [kernel, edit](OnnxBuilder& b) {
    // Two outputs, two inputs, then the kernel's sides. The four mixing weights fill this shape
    // only when each kernel side is 1.
    Dims w{2, 2};
    w.insert(w.end(), kernel.begin(), kernel.end());
    b.initializer("W", w, {kMix[0][0], kMix[0][1], kMix[1][0], kMix[1][1]});
    b.initializer("B", {2}, {kMixBias[0], kMixBias[1]});
    onnx::NodeProto* n = b.node("Conv", {"x", "W", "B"}, {"y"});
    OnnxBuilder::attr(n, "kernel_shape", kernel);
    if (edit) edit(n);
  };
}

// The largest of each 2 x 2 x 2 block of an N x C x D x H x W blob.
Blob maxPool3d(const Blob& x) {
  // The halves round down, so an odd side would lose its last slice; the row feeds 4 x 4 x 6.
  const int64_t n = x.dims[0], c = x.dims[1], d = x.dims[2] / 2, h = x.dims[3] / 2,
                w = x.dims[4] / 2;
  Blob y = zeros({n, c, d, h, w});
  for (int64_t s = 0; s < n; ++s)
    for (int64_t k = 0; k < c; ++k)
      for (int64_t p = 0; p < d; ++p)
        for (int64_t r = 0; r < h; ++r)
          for (int64_t q = 0; q < w; ++q) {
            float m = -INFINITY;
            // i counts the block's 8 elements in binary: i / 4 is the depth, i / 2 % 2 the row, i
            // % 2 the column. i = 5 reads (2p + 1, 2r, 2q + 1).
            for (int64_t i = 0; i < 8; ++i)
              m = std::max(m, x.v[x.at({s, k, 2 * p + i / 4, 2 * r + i / 2 % 2, 2 * q + i % 2})]);
            y.v[y.at({s, k, p, r, q})] = m;
          }
  return y;
}

// x with negative values scaled by slopes along axis `axis` of x.
Reference preluAlong(size_t axis, std::vector<float> slopes) {
  return [=](const Blob& x) {
    Blob y = x;
    // Elements that share one position on `axis`. For axis 1 of N x 2 x 3 x 4 it is 12, so element
    // 14 has 14 / 12 = 1 and takes the second slope. The modulo by slopes.size() steps over the
    // outer axes, so that size has to equal the length of the axis.
    size_t inner = 1;
    for (size_t a = axis + 1; a < x.dims.size(); ++a) inner *= static_cast<size_t>(x.dims[a]);
    for (size_t i = 0; i < y.v.size(); ++i)
      if (y.v[i] < 0) y.v[i] *= slopes[(i / inner) % slopes.size()];
    return y;
  };
}

Build prelu(Dims slopeDims, std::vector<float> slopes) {
  return [=](OnnxBuilder& b) {
    // The slope's dims align with the input's last axes: {2, 1, 1, 1} puts two slopes on the
    // channels of a 5-axis input, {4} puts four on the width.
    b.initializer("slope", slopeDims, slopes);
    b.node("PRelu", {"x", "slope"}, {"y"});
  };
}

// A computed input of fewer axes: the mean over the first `axes` axes, dropped.
Build addMeanOf(Dims axes) {
  return [axes](OnnxBuilder& b) {
    // keepdims 0 drops the averaged axes. For axes 0 and 1 the mean is H x W, and the Add has to
    // broadcast 2 axes onto 4, which ONNX allows by aligning the last axes.
    onnx::NodeProto* mean = b.node("ReduceMean", {"x"}, {"m"});
    OnnxBuilder::attr(mean, "axes", axes);
    OnnxBuilder::attr(mean, "keepdims", int64_t{0});
    b.node("Add", {"x", "m"}, {"y"});
  };
}

// For operators that a NaN attribute turns into NaN in each element; close counts NaN against NaN
// as a match.
Reference nanEverywhere() { return unary([](double) { return NAN; }); }

// The sum of each 3 x 3 window of an N x 1 x H x W blob.
Blob windowSums(const Blob& x) {
  // Without padding a 3 x 3 window fits h - 2 rows and w - 2 columns.
  const int64_t h = x.dims[2] - 2, w = x.dims[3] - 2;
  Blob y = zeros({x.dims[0], 1, h, w});
  // i / 3 and i % 3 walk the nine elements of a window. The sum builds up in y itself, which zeros
  // has set to 0.
  for (int64_t s = 0; s < x.dims[0]; ++s)
    for (int64_t r = 0; r < h; ++r)
      for (int64_t q = 0; q < w; ++q)
        for (int64_t i = 0; i < 9; ++i) y.v[y.at({s, 0, r, q})] += x.v[x.at({s, 0, r + i / 3, q + i % 3})];
  return y;
}

// Gemm of the input (N x 3) by weights W (4 x 3, transposed) and a bias b of 4, with `edit`.
Build gemm(std::function<void(OnnxBuilder&, onnx::NodeProto*)> edit = nullptr) {
  return [edit](OnnxBuilder& b) {
    // 4 x 3 with transB 1: N x 3 times the 3 x 4 transpose gives 4 columns, one per element of the
    // bias.
    b.initializer("W", {4, 3}, weightsOf(12, 36));
    b.initializer("b", {4}, weightsOf(4, 37));
    onnx::NodeProto* n = b.node("Gemm", {"x", "W", "b"}, {"y"});
    OnnxBuilder::attr(n, "transB", int64_t{1});
    // The edits get the builder too, so they can add a tensor and point input 1 (weights) or input
    // 2 (bias) at it.
    if (edit) edit(b, n);
  };
}

Build reshapeTo(Dims shape) {
  return [shape](OnnxBuilder& b) {
    // The target goes into the model as given, including ones that Reshape rules out, such as two
    // entries of -1.
    b.initializerInt64("s", {static_cast<int64_t>(shape.size())}, shape);
    b.node("Reshape", {"x", "s"}, {"y"});
  };
}

// Squeeze or Unsqueeze of operator set 13 by constant axes.
Build withAxes(const char* op, Dims axes) {
  return [op, axes](OnnxBuilder& b) {
    b.initializerInt64("a", {static_cast<int64_t>(axes.size())}, axes);
    b.node(op, {"x", "a"}, {"y"});
  };
}

// Gather along `axis` by constant indices of `dims` (a scalar when empty).
Build gatherAt(int64_t axis, Dims dims, Dims indices) {
  return [=](OnnxBuilder& b) {
    // Empty dims with one index make a scalar, and a Gather by a scalar drops the axis; dims {2}
    // with two indices keep it at length 2. The number of indices has to match the dims.
    b.initializerInt64("i", dims, indices);
    OnnxBuilder::attr(b.node("Gather", {"x", "i"}, {"y"}), "axis", axis);
  };
}

// Split of operator set 11 along `axis` into two outputs (the second unused), by `parts`.
Build splitOf(int64_t axis, Dims parts) {
  return [=](OnnxBuilder& b) {
    onnx::NodeProto* n = b.node("Split", {"x"}, {"y", "z"});
    OnnxBuilder::attr(n, "axis", axis);
    // Without the attribute the operator splits into equal parts.
    if (!parts.empty()) OnnxBuilder::attr(n, "split", parts);
  };
}

Build sliceOf(Dims starts, Dims ends, Dims axes, Dims steps) {
  return [=](OnnxBuilder& b) {
    // Each list becomes a tensor of its own length, so the lists may differ in length, as they do
    // in the row of two starts and one end.
    const auto add = [&b](const char* name, const Dims& v) {
      b.initializerInt64(name, {static_cast<int64_t>(v.size())}, v);
    };
    add("starts", starts);
    add("ends", ends);
    add("axes", axes);
    std::vector<std::string> in{"x", "starts", "ends", "axes"};
    // Without this input the operator steps by 1 on each axis.
    if (!steps.empty()) {
      add("steps", steps);
      in.push_back("steps");
    }
    b.node("Slice", in, {"y"});
  };
}

// Resize (nearest) by constant scales.
Build resizeBy(std::vector<float> scales) {
  return [scales](OnnxBuilder& b) {
    b.initializer("scales", {static_cast<int64_t>(scales.size())}, scales);
    // The operator's inputs are x, roi and scales; the empty name passes over roi.
    stringAttr(b.node("Resize", {"x", "", "scales"}, {"y"}), "mode", "nearest");
  };
}

// BatchNormalization of 2 channels: scale s, bias b, mean m, variance v.
const float kBnScale[2] = {1.5f, -0.5f}, kBnBias[2] = {0.25f, 1.0f}, kBnMean[2] = {0.1f, -0.3f},
            kBnVar[2] = {0.8f, 1.7f};
// Inputs in the operator's order: data, scale, bias, mean, variance. The edits replace them by
// index, 0 for the data, 1 for the scale and 3 for the mean. epsilon stays at its default of 1e-5,
// the number batchNormReference adds.
Build batchNorm(std::function<void(onnx::NodeProto*)> edit = nullptr) {
  return [edit](OnnxBuilder& b) {
    b.initializer("s", {2}, {kBnScale[0], kBnScale[1]});
    b.initializer("b", {2}, {kBnBias[0], kBnBias[1]});
    b.initializer("m", {2}, {kBnMean[0], kBnMean[1]});
    b.initializer("v", {2}, {kBnVar[0], kBnVar[1]});
    onnx::NodeProto* n = b.node("BatchNormalization", {"x", "s", "b", "m", "v"}, {"y"});
    if (edit) edit(n);
  };
}

Blob batchNormReference(const Blob& x) {
  Blob y = x;
  const size_t plane = countOf(Dims(x.dims.begin() + 2, x.dims.end()));
  for (size_t i = 0; i < y.v.size(); ++i) {
    // Planes alternate between the two channels over the whole batch, so the parity of the plane's
    // number is the channel.
    const size_t k = (i / plane) % 2;
    y.v[i] = static_cast<float>(kBnScale[k] * (x.v[i] - kBnMean[k]) / std::sqrt(kBnVar[k] + 1e-5) +
                                kBnBias[k]);
  }
  return y;
}

// InstanceNormalization of `data` into "n": scale (1.5, -0.5), bias (0.25, 1), epsilon 1e-5.
Build instanceNormOf(const char* data, std::function<void(onnx::NodeProto*)> edit = nullptr) {
  return [data, edit](OnnxBuilder& b) {
    b.initializer("scale", {2}, {1.5f, -0.5f});
    b.initializer("bias", {2}, {0.25f, 1.0f});
    // Gives "n" and not "y", so the caller closes the graph with a node of its own, an Identity or
    // an Add.
    onnx::NodeProto* n = b.node("InstanceNormalization", {data, "scale", "bias"}, {"n"});
    // The node's one attribute when `edit` runs; the edits change it at index 0 or clear the list.
    floatAttr(n, "epsilon", 1e-5f);
    if (edit) edit(n);
  };
}

Blob instanceNormWith(const Blob& x, double epsilon) {
  const double scale[] = {1.5, -0.5}, bias[] = {0.25, 1};
  Blob y = x;
  // Mean and variance are taken over one image's plane of one channel, and the variance is divided
  // by hw, not by hw - 1.
  const int64_t hw = x.dims[2] * x.dims[3];
  for (int64_t i = 0; i < x.dims[0] * x.dims[1]; ++i) {
    double mean = 0, var = 0;
    for (int64_t k = 0; k < hw; ++k) mean += x.v[i * hw + k];
    mean /= hw;
    for (int64_t k = 0; k < hw; ++k) var += std::pow(x.v[i * hw + k] - mean, 2);
    var /= hw;
    const int64_t c = i % x.dims[1];
    // var + epsilon has to be positive for a finite result. The row with an epsilon of -0.5 rests
    // on inputs spread evenly over -2 to 2, whose variance is near 16 / 12 = 1.33.
    for (int64_t k = 0; k < hw; ++k)
      y.v[i * hw + k] = static_cast<float>(scale[c] * (x.v[i * hw + k] - mean) /
                                               std::sqrt(var + epsilon) +
                                           bias[c]);
  }
  return y;
}

Blob instanceNorm(const Blob& x) { return instanceNormWith(x, 1e-5); }

// LSTM of the operator's other forms: gate inputs clipped to +-`clip` (0: none), the gates' sigmoid
// replaced by Relu, the sequences run for `steps` of their steps (zeros after).
Blob lstmVariant(const Blob& x, double clip, bool reluGates, int64_t steps) {
  const Recurrent l(4);
  const int64_t n = x.dims[0];
  // Clips the input of a gate before its activation, as the operator does; a clip of 0 switches
  // that off. It serves the input, forget and output gates, and `cell` serves the candidate, which
  // keeps its tanh in all forms.
  const auto gate = [&](double v) {
    if (clip > 0) v = std::clamp(v, -clip, clip);
    return reluGates ? std::max(v, 0.0) : sigmoid(v);
  };
  const auto cell = [&](double v) { return std::tanh(clip > 0 ? std::clamp(v, -clip, clip) : v); };
  Blob y = zeros({kSteps, 1, n, kHidden});
  for (int64_t s = 0; s < n; ++s) {
    std::vector<double> h(kHidden, 0.0), c(kHidden, 0.0);
    // Later steps are not computed and keep the zeros of y, the operator's output past a
    // sequence's length. `steps` may be at most kSteps.
    for (int64_t t = 0; t < steps; ++t) {
      const float* xt = &x.v[x.at({s, t, 0})];
      const auto i = l.gate(0, xt, h), o = l.gate(1, xt, h), f = l.gate(2, xt, h),
                 g = l.gate(3, xt, h);
      for (int64_t k = 0; k < kHidden; ++k) {
        c[k] = gate(f[k]) * c[k] + gate(i[k]) * cell(g[k]);
        // The tanh of the cell takes no clip: the bound is for what enters the gates and the
        // candidate.
        h[k] = gate(o[k]) * std::tanh(c[k]);
        y.v[y.at({t, 0, s, k})] = static_cast<float>(h[k]);
      }
    }
  }
  return y;
}

// GRU (linear_before_reset 1) run over each sequence from its last step to its first.
Blob gruReverse(const Blob& x) {
  const Recurrent l(3);
  const int64_t n = x.dims[0];
  Blob y = zeros({kSteps, 1, n, kHidden});
  for (int64_t s = 0; s < n; ++s) {
    std::vector<double> h(kHidden, 0.0);
    // Walks backwards but stores each state at its own t, so the output keeps the order of the
    // input and the first state computed stands at step kSteps - 1.
    for (int64_t t = kSteps - 1; t >= 0; --t) {
      const float* xt = &x.v[x.at({s, t, 0})];
      const auto z = l.gate(0, xt, h), r = l.gate(1, xt, h);
      const auto hx = l.gate(2, xt, h, false), hr = l.gate(2, xt, h, true, false);
      for (int64_t k = 0; k < kHidden; ++k) {
        const double nk = std::tanh(hx[k] + sigmoid(r[k]) * hr[k]);
        h[k] = (1 - sigmoid(z[k])) * nk + sigmoid(z[k]) * h[k];
        y.v[y.at({t, 0, s, k})] = static_cast<float>(h[k]);
      }
    }
  }
  return y;
}

// The LSTM and GRU models of the table with `edit` on their recurrent node.
using NodeEdit = std::function<void(OnnxBuilder&, onnx::NodeProto*)>;
Build lstmWith(NodeEdit edit) {
  return [edit](OnnxBuilder& b) {
    sequenceInput(b);
    Recurrent(4).add(b);
    // When `edit` runs, hidden_size is attribute 0 and B is input 3; edits address both by index.
    // An input they append becomes the fifth, the sequence lengths. `edit` has to be given, as it
    // is called untested.
    onnx::NodeProto* n = b.node("LSTM", {"seq", "W", "R", "B"}, {"y"});
    OnnxBuilder::attr(n, "hidden_size", kHidden);
    edit(b, n);
  };
}
Build gruWith(NodeEdit edit) {
  return [edit](OnnxBuilder& b) {
    sequenceInput(b);
    Recurrent(3).add(b);
    b.initializer("h0", {1, 1, kHidden}, std::vector<float>(kHidden, 0.0f));
    // h0 is the last input, so an edit that removes the last one leaves the GRU without an initial
    // state.
    onnx::NodeProto* n = b.node("GRU", {"seq", "W", "R", "B", "", "h0"}, {"y"});
    OnnxBuilder::attr(n, "hidden_size", kHidden);
    OnnxBuilder::attr(n, "linear_before_reset", int64_t{1});
    edit(b, n);
  };
}

// The input quantised (scale 0.05, zero point 0), multiplied by the 8-bit weights `w` of `dims`
// (scale 0.0123, zero point 0) into an output of scale 0.02 and zero point 3, dequantised: the
// names a quantising tool gives.
Build qLinearMatMulBy(const Dims& dims, const std::vector<int8_t>& w) {
  return [=](OnnxBuilder& b) {
    scalar(b, "x_scale", 0.05f);
    int8Scalar(b, "x_zero_point", 0);
    b.node("QuantizeLinear", {"x", "x_scale", "x_zero_point"}, {"x_quantized"});
    onnx::TensorProto weights;
    weights.set_name("w_quantized");
    weights.set_data_type(onnx::TensorProto::INT8);
    for (const int64_t d : dims) weights.add_dims(d);
    weights.set_raw_data(std::string(w.begin(), w.end()));
    b.tensor(weights);
    // Makes the multiplier 0.05 * 0.0123 / 0.02 = 0.03075. The reference of the row repeats these
    // numbers and has to change with them.
    scalar(b, "w_scale", 0.0123f);
    int8Scalar(b, "w_zero_point", 0);
    scalar(b, "c_scale", 0.02f);
    int8Scalar(b, "c_zero_point", 3);
    b.node("QLinearMatMul",
           {"x_quantized", "x_scale", "x_zero_point", "w_quantized", "w_scale", "w_zero_point",
            "c_scale", "c_zero_point"},
           {"c_quantized"});
    b.node("DequantizeLinear", {"c_quantized", "c_scale", "c_zero_point"}, {"y"});
  };
}

// ---- 8-bit layers as quantising tools write them ----

// The input quantised as such a tool names it: "x_quantized" of scale 0.05 and zero point 3
// (int8), as QuantizeLinear computes it (float division, halves to even, saturated).
constexpr float kQs = 0.05f;
// Not 0, so a layer that pads with 0 or reads its integers without taking the zero point off gives
// other values than the reference.
constexpr double kQz = 3;

// Rounds, then adds the zero point, then saturates. 0.12 at scale 0.05 is 2.4, rounds to 2 and
// becomes 5 with the zero point 3. The result is an integer held in a double.
double quantise(float v, float scale, double zero) {
  return std::clamp(static_cast<double>(std::nearbyint(v / scale)) + zero, -128.0, 127.0);
}

// The integers stay in floats, which hold each 8-bit value exactly, so helpers that move floats
// serve them too.
Blob quantisedOf(const Blob& x, float scale = kQs, double zero = kQz) {
  Blob q = x;
  for (float& v : q.v) v = static_cast<float>(quantise(v, scale, zero));
  return q;
}

// `layers` between "x_quantized" and a DequantizeLinear of "p_quantized" by the input's scale and
// zero point into "y".
Build eightBit(std::function<void(OnnxBuilder&)> layers) {
  return [layers](OnnxBuilder& b) {
    scalar(b, "x_scale", kQs);
    int8Scalar(b, "x_zero_point", static_cast<int8_t>(kQz));
    b.node("QuantizeLinear", {"x", "x_scale", "x_zero_point"}, {"x_quantized"});
    // Reads "x_quantized" and has to end in "p_quantized". The result is read back by the scale
    // and zero point of the input, which is right for layers that move or pick values and do not
    // compute new ones.
    layers(b);
    b.node("DequantizeLinear", {"p_quantized", "x_scale", "x_zero_point"}, {"y"});
  };
}

// One node of `op` from "x_quantized" to "p_quantized" on 8-bit values, `edit` applied.
Build eightBitNode(const char* op,
                   std::function<void(OnnxBuilder&, onnx::NodeProto*)> edit = nullptr) {
  return eightBit([op, edit](OnnxBuilder& b) {
    // Holds the data as input 0 and no attributes; edits append the operator's further inputs
    // after it.
    onnx::NodeProto* n = b.node(op, {"x_quantized"}, {"p_quantized"});
    if (edit) edit(b, n);
  });
}

// The exact result of moving 8-bit values: `move` of the quantised input, read back.
Reference eightBitMove(std::function<Blob(const Blob&)> move) {
  return [move](const Blob& x) {
    // `move` works on the integers, so real 0 is 3 to it and a Pad has to fill with 3. The loop
    // below then turns the integers into real values by (v - 3) * 0.05.
    Blob y = move(quantisedOf(x));
    for (float& v : y.v) v = static_cast<float>((v - kQz) * kQs);
    return y;
  };
}

// N x C x H x W -> N x C x H/2 x W/2 by `pick` of each 2 x 2 window's four values.
Blob pool2(const Blob& q, std::function<double(const std::vector<double>&)> pick) {
  const int64_t n = q.dims[0], c = q.dims[1], h = q.dims[2] / 2, w = q.dims[3] / 2;
  Blob y = zeros({n, c, h, w});
  // i counts planes over batch and channels together; i / c and i % c split it again for Blob::at.
  for (int64_t i = 0; i < n * c; ++i)
    for (int64_t r = 0; r < h; ++r)
      for (int64_t s = 0; s < w; ++s) {
        // The window's four values in row-major order, k / 2 being the row and k % 2 the column.
        // `pick` is free to take the largest or the mean.
        std::vector<double> window;
        for (int64_t k = 0; k < 4; ++k)
          window.push_back(q.v[q.at({i / c, i % c, 2 * r + k / 2, 2 * s + k % 2})]);
        y.v[y.at({i / c, i % c, r, s})] = static_cast<float>(pick(window));
      }
  return y;
}

Blob reshaped(Blob q, Dims dims) {
  // Replaces the dims without touching the values, which is all that a row-major reshape does. The
  // products of the old and the new dims have to agree.
  q.dims = std::move(dims);
  return q;
}

Blob toChannelsLast(const Blob& q) {
  const int64_t n = q.dims[0], c = q.dims[1], h = q.dims[2], w = q.dims[3];
  Blob y = zeros({n, h, w, c});
  for (int64_t i = 0; i < n; ++i)
    for (int64_t k = 0; k < c; ++k)
      for (int64_t r = 0; r < h; ++r)
        for (int64_t s = 0; s < w; ++s) y.v[y.at({i, r, s, k})] = q.v[q.at({i, k, r, s})];
  return y;
}

// Parts of N x C x H x W blobs joined along axis `axis` (1 or 3).
Blob joined(const std::vector<Blob>& parts, size_t axis) {
  Dims dims = parts[0].dims;
  // The joined axis starts at 0 and adds up the parts. The other axes are taken from the first
  // part, and the parts have to agree on them.
  dims[axis] = 0;
  for (const Blob& p : parts) dims[axis] += p.dims[axis];
  Blob y = zeros(dims);
  int64_t offset = 0;
  for (const Blob& p : parts) {
    for (size_t i = 0; i < p.v.size(); ++i) {
      Dims at(4);
      size_t k = i;
      // Undoes Blob::at for 4 axes: peeling the flat index from the last axis upwards gives the
      // position on each. In 2 x 3 x 4 images, element 17 is channel 1, row 1, column 1, since 17
      // = 12 + 4 + 1.
      for (size_t a = 4; a-- > 0;) {
        at[a] = static_cast<int64_t>(k % static_cast<size_t>(p.dims[a]));
        k /= static_cast<size_t>(p.dims[a]);
      }
      // Shifted by the parts already placed: joined on axis 1, channel 0 of a second part of 2
      // channels lands at channel 2.
      at[axis] += offset;
      y.v[y.at(at)] = p.v[i];
    }
    offset += p.dims[axis];
  }
  return y;
}

Blob nearestTwice(const Blob& q) {
  const int64_t n = q.dims[0], c = q.dims[1], h = q.dims[2], w = q.dims[3];
  Blob y = zeros({n, c, 2 * h, 2 * w});
  // Halving the output position rounds down, so each input value fills a block of 2 x 2.
  for (int64_t i = 0; i < n * c; ++i)
    for (int64_t r = 0; r < 2 * h; ++r)
      for (int64_t s = 0; s < 2 * w; ++s)
        y.v[y.at({i / c, i % c, r, s})] = q.v[q.at({i / c, i % c, r / 2, s / 2})];
  return y;
}

// One row above and below, two columns on the left, of `value`.
Blob padded(const Blob& q, float value) {
  const int64_t n = q.dims[0], c = q.dims[1], h = q.dims[2], w = q.dims[3];
  // Matches the pads [0, 0, 1, 2, 0, 0, 1, 0] of the Pad rows: one row at the top and two columns
  // on the left, then one row at the bottom and nothing on the right.
  Blob y = zeros({n, c, h + 2, w + 2});
  std::fill(y.v.begin(), y.v.end(), value);
  for (int64_t i = 0; i < n * c; ++i)
    for (int64_t r = 0; r < h; ++r)
      for (int64_t s = 0; s < w; ++s)
        y.v[y.at({i / c, i % c, r + 1, s + 2})] = q.v[q.at({i / c, i % c, r, s})];
  return y;
}

// Channel `k` of an N x C x H x W blob, as N x 1 x H x W.
Blob channel(const Blob& q, int64_t k) {
  const int64_t n = q.dims[0], c = q.dims[1], plane = q.dims[2] * q.dims[3];
  Blob y = zeros({n, 1, q.dims[2], q.dims[3]});
  // The planes of an image lie side by side, so channel k of image i starts at plane i * c + k of
  // the source and at plane i of the result.
  for (int64_t i = 0; i < n; ++i)
    std::copy_n(q.v.begin() + (i * c + k) * plane, plane, y.v.begin() + i * plane);
  return y;
}

// The 8-bit operators of the domain 'com.microsoft', whose output "p_quantized" (scale 0.04, zero
// point -2) is read back. A second 8-bit tensor "x2_quantized" quantises the input by 0.03 and 5.
constexpr float kCs = 0.04f, kS2 = 0.03f;
constexpr double kCz = -2, kZ2 = 5;

onnx::NodeProto* microsoftNode(OnnxBuilder& b, const char* op, std::vector<std::string> inputs,
                               const std::string& output = "p_quantized") {
  onnx::NodeProto* n = b.node(op, inputs, {output});
  // Without the domain the name would be looked up among ONNX's standard operators, which have no
  // QLinearAdd or QLinearSigmoid.
  n->set_domain("com.microsoft");
  return n;
}

void declareMicrosoft(OnnxBuilder& b) {
  // ONNX wants each domain that a model uses declared with a version; this adds the entry for the
  // second one.
  onnx::OperatorSetIdProto* o = b.model().add_opset_import();
  o->set_domain("com.microsoft");
  o->set_version(1);
}

Build microsoft(std::function<void(OnnxBuilder&)> layers, bool declared = true,
                const char* read = "p_quantized") {
  return [layers, declared, read](OnnxBuilder& b) {
    // `declared` false leaves the entry out while the nodes still use the domain, the form of the
    // row of an undeclared domain.
    if (declared) declareMicrosoft(b);
    scalar(b, "x_scale", kQs);
    int8Scalar(b, "x_zero_point", static_cast<int8_t>(kQz));
    scalar(b, "x2_scale", kS2);
    int8Scalar(b, "x2_zero_point", static_cast<int8_t>(kZ2));
    scalar(b, "p_scale", kCs);
    int8Scalar(b, "p_zero_point", static_cast<int8_t>(kCz));
    b.node("QuantizeLinear", {"x", "x_scale", "x_zero_point"}, {"x_quantized"});
    // Both tensors come from the same x by different scales, so an element-wise layer combines
    // each value with another rounding of itself.
    b.node("QuantizeLinear", {"x", "x2_scale", "x2_zero_point"}, {"x2_quantized"});
    layers(b);
    // `read` names the tensor that `layers` gives. Whatever its name, it is read by p_scale and
    // p_zero_point, so a row can give the output a stem that does not match its scale.
    b.node("DequantizeLinear", {read, "p_scale", "p_zero_point"}, {"y"});
  };
}

// The exact result: `real` of the input's values as quantised (and of the second tensor's),
// quantised into the output's scale and read back.
Reference microsoftOf(std::function<Blob(const Blob&, const Blob&)> real) {
  return [real](const Blob& x) {
    // Rounds the inputs, applies the real function, rounds again. For a sum with x = 0.5: the
    // first scale keeps 10 steps, 0.5; the second rounds 16.67 to 17 steps, 0.51; 1.01 / 0.04 =
    // 25.25 becomes 25 steps and reads back as 1.0. The zero points cancel out unless a value
    // saturates.
    Blob a = quantisedOf(x), b = quantisedOf(x, kS2, kZ2);
    for (float& v : a.v) v = static_cast<float>((v - kQz) * kQs);
    for (float& v : b.v) v = static_cast<float>((v - kZ2) * kS2);
    Blob y = real(a, b);
    for (float& v : y.v) v = static_cast<float>((quantise(v, kCs, kCz) - kCz) * kCs);
    return y;
  };
}

// Element by element of the two real tensors.
Reference microsoftEach(std::function<double(double, double)> f) {
  return microsoftOf([f](const Blob& a, const Blob& b) {
    Blob y = a;
    for (size_t i = 0; i < y.v.size(); ++i) y.v[i] = static_cast<float>(f(a.v[i], b.v[i]));
    return y;
  });
}

// First operand, second operand, then the output's scale and zero point. Rows that want another
// second operand replace entries 3 to 5.
const std::vector<std::string> kAddInputs = {"x_quantized",  "x_scale",     "x_zero_point",
                                             "x2_quantized", "x2_scale",    "x2_zero_point",
                                             "p_scale",      "p_zero_point"};
// The same layout with a single operand, for the poolings and the functions of one element.
const std::vector<std::string> kOneInput = {"x_quantized", "x_scale", "x_zero_point", "p_scale",
                                            "p_zero_point"};

// Averages of the 3 x 3 windows around each element (padding 1), over the elements inside, or
// over 9 with `counted`.
Blob average3(const Blob& a, bool counted) {
  Blob y = a;
  const int64_t c = a.dims[1], h = a.dims[2], w = a.dims[3];
  for (int64_t i = 0; i < a.dims[0] * c; ++i)
    for (int64_t r = 0; r < h; ++r)
      for (int64_t s = 0; s < w; ++s) {
        // With `counted` the divisor is 9 even at the border. Without it, it is the number of
        // elements inside: 4 at a corner, 6 along an edge, 9 in the middle.
        double sum = 0;
        int inside = 0;
        for (int64_t dr = -1; dr <= 1; ++dr)
          for (int64_t ds = -1; ds <= 1; ++ds)
            if (r + dr >= 0 && r + dr < h && s + ds >= 0 && s + ds < w) {
              sum += a.v[a.at({i / c, i % c, r + dr, s + ds})];
              ++inside;
            }
        y.v[y.at({i / c, i % c, r, s})] = static_cast<float>(sum / (counted ? 9 : inside));
      }
  return y;
}

// Built on the first call and kept, so each call returns the same vector; the lookups that compare
// an iterator from one cases() call with the end from another depend on that. A row lists name,
// operator set, outcome, shape, range, model and reference, then as far as needed the refusal, the
// ill-formed mark and the quantum.
const std::vector<Case>& cases() {
  using R = Runs;
  // Two channels of 3 x 4: 24 values per image and 12 per plane, the numbers that the inline
  // references below divide by.
  const Dims image{2, 3, 4};
  static const std::vector<Case> rows = {
      // Activations and other functions of one element.
      {"Relu", 13, R::kRightAt16, image, -2, 2, single("Relu"),
       unary([](double v) { return std::max(v, 0.0); })},
      {"Sigmoid", 13, R::kRightAt16, image, -2, 2, single("Sigmoid"), unary(sigmoid)},
      {"Tanh", 13, R::kRightAt16, image, -2, 2, single("Tanh"),
       unary([](double v) { return std::tanh(v); })},
      {"Exp", 13, R::kRightAt16, image, -2, 2, single("Exp"),
       unary([](double v) { return std::exp(v); })},
      {"Identity", 13, R::kRightAt16, image, -2, 2, single("Identity"),
       unary([](double v) { return v; })},
      {"LeakyRelu", 13, R::kRightAt16, image, -2, 2,
       single("LeakyRelu", [](onnx::NodeProto* n) { floatAttr(n, "alpha", 0.2f); }),
       unary([](double v) { return v < 0 ? 0.2 * v : v; })},
      {"HardSigmoid", 13, R::kRightAt16, image, -4, 4,
       single("HardSigmoid", [](onnx::NodeProto* n) { floatAttr(n, "alpha", 0.25f); }),
       unary([](double v) { return std::clamp(0.25 * v + 0.5, 0.0, 1.0); })},
      {"HardSwish", 14, R::kRightAt16, image, -4, 4, single("HardSwish"),
       unary([](double v) { return v * std::clamp(v / 6 + 0.5, 0.0, 1.0); })},
      {"Elu", 13, R::kRightAt16, image, -2, 2,
       single("Elu", [](onnx::NodeProto* n) { floatAttr(n, "alpha", 0.5f); }),
       unary([](double v) { return v < 0 ? 0.5 * (std::exp(v) - 1) : v; })},
      {"Selu", 13, R::kRightAt16, image, -2, 2, single("Selu"), unary([](double v) {
         // The operator's default gamma (1.0507...) and alpha (1.6732...), since the node sets
         // neither.
         return 1.0507009873554805 * (v <= 0 ? 1.6732632423543772 * (std::exp(v) - 1) : v);
       })},
      {"Celu", 13, R::kRightAt16, image, -2, 2,
       single("Celu", [](onnx::NodeProto* n) { floatAttr(n, "alpha", 0.8f); }),
       unary([](double v) { return std::max(0.0, v) + std::min(0.0, 0.8 * (std::exp(v / 0.8) - 1)); })},
      {"ThresholdedRelu", 13, R::kRightAt16, image, -2, 2,
       single("ThresholdedRelu", [](onnx::NodeProto* n) { floatAttr(n, "alpha", 0.3f); }),
       unary([](double v) { return v > 0.3 ? v : 0.0; })},
      {"Shrink", 13, R::kRightAt16, image, -2, 2,
       single("Shrink",
              [](onnx::NodeProto* n) {
                // Values within 0.5 of zero become 0 and the others move 0.1 towards zero: 0.7
                // gives 0.6, -0.7 gives -0.6, 0.3 gives 0.
                floatAttr(n, "bias", 0.1f);
                floatAttr(n, "lambd", 0.5f);
              }),
       unary([](double v) { return v < -0.5 ? v + 0.1 : v > 0.5 ? v - 0.1 : 0.0; })},
      {"Softplus", 13, R::kRightAt16, image, -2, 2, single("Softplus"),
       unary([](double v) { return std::log1p(std::exp(v)); })},
      {"Softsign", 13, R::kRightAt16, image, -2, 2, single("Softsign"),
       unary([](double v) { return v / (1 + std::fabs(v)); })},
      {"Erf", 13, R::kRightAt16, image, -2, 2, single("Erf"),
       unary([](double v) { return std::erf(v); })},
      {"Abs", 13, R::kRightAt16, image, -2, 2, single("Abs"),
       unary([](double v) { return std::fabs(v); })},
      {"Neg", 13, R::kRightAt16, image, -2, 2, single("Neg"), unary([](double v) { return -v; })},
      {"Sign", 13, R::kRightAt16, image, -2, 2, single("Sign"),
       unary([](double v) { return v > 0 ? 1.0 : v < 0 ? -1.0 : 0.0; })},
      {"Ceil", 13, R::kRightAt16, image, -2, 2, single("Ceil"),
       unary([](double v) { return std::ceil(v); })},
      {"Floor", 13, R::kRightAt16, image, -2, 2, single("Floor"),
       unary([](double v) { return std::floor(v); })},
      {"Round", 13, R::kRightAt16, image, -2, 2, single("Round"),
       unary([](double v) { return std::nearbyint(v); })},
      {"Sqrt", 13, R::kRightAt16, image, 0.5f, 2, single("Sqrt"),
       unary([](double v) { return std::sqrt(v); })},
      {"Log", 13, R::kRightAt16, image, 0.5f, 2, single("Log"),
       unary([](double v) { return std::log(v); })},
      {"Reciprocal", 13, R::kRightAt16, image, 0.5f, 2, single("Reciprocal"),
       unary([](double v) { return 1 / v; })},
      {"Sqrt of a constant", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) {
         // The Sqrt reads an initializer and nothing else, so its result is the constant 2, which
         // the reference adds to x.
         b.initializer("c", {1}, {4.0f});
         b.node("Sqrt", {"c"}, {"k"});
         b.node("Add", {"x", "k"}, {"y"});
       },
       unary([](double v) { return v + 2; })},
      {"Sin", 13, R::kRightAt16, image, -2, 2, single("Sin"),
       unary([](double v) { return std::sin(v); })},
      {"Cos", 13, R::kRightAt16, image, -2, 2, single("Cos"),
       unary([](double v) { return std::cos(v); })},
      {"Tan", 13, R::kRightAt16, image, -1, 1, single("Tan"),
       unary([](double v) { return std::tan(v); })},
      {"Asin", 13, R::kRightAt16, image, -0.9f, 0.9f, single("Asin"),
       unary([](double v) { return std::asin(v); })},
      {"Acos", 13, R::kRightAt16, image, -0.9f, 0.9f, single("Acos"),
       unary([](double v) { return std::acos(v); })},
      {"Atan", 13, R::kRightAt16, image, -2, 2, single("Atan"),
       unary([](double v) { return std::atan(v); })},
      {"Sinh", 13, R::kRightAt16, image, -2, 2, single("Sinh"),
       unary([](double v) { return std::sinh(v); })},
      {"Cosh", 13, R::kRightAt16, image, -2, 2, single("Cosh"),
       unary([](double v) { return std::cosh(v); })},
      {"Asinh", 13, R::kRightAt16, image, -2, 2, single("Asinh"),
       unary([](double v) { return std::asinh(v); })},
      {"Acosh", 13, R::kRightAt16, image, 1.1f, 3, single("Acosh"),
       unary([](double v) { return std::acosh(v); })},
      {"Atanh", 13, R::kRightAt16, image, -0.9f, 0.9f, single("Atanh"),
       unary([](double v) { return std::atanh(v); })},
      {"Pow", 13, R::kRightAt16, image, 0.5f, 2,
       [](OnnxBuilder& b) {
         b.initializer("p", {}, {1.5f});
         b.node("Pow", {"x", "p"}, {"y"});
       },
       unary([](double v) { return std::pow(v, 1.5); })},
      {"PRelu", 13, R::kRightAt16, image, -2, 2,
       [](OnnxBuilder& b) {
         // Aligned with the last three axes, so the two slopes belong to the two channels.
         b.initializer("slope", {2, 1, 1}, {0.25f, -0.5f});
         b.node("PRelu", {"x", "slope"}, {"y"});
       },
       [](const Blob& x) {
         Blob y = x;
         const size_t plane = static_cast<size_t>(x.dims[2] * x.dims[3]);
         for (size_t i = 0; i < y.v.size(); ++i)
           if (y.v[i] < 0) y.v[i] *= (i / plane) % 2 == 0 ? 0.25f : -0.5f;
         return y;
       }},
      // Element-wise operators of two inputs.
      {"Min", 13, R::kRightAt16, image, -2, 2,
       [](OnnxBuilder& b) {
         // The second operand is computed from x, so this is a layer of two inputs and not one
         // with a constant.
         b.node("Sigmoid", {"x"}, {"s"});
         b.node("Min", {"x", "s"}, {"y"});
       },
       unary([](double v) { return std::min(v, sigmoid(v)); })},
      {"Greater", 13, R::kRightAt1, image, -2, 2, compare("Greater", 0.5f),
       unary([](double v) { return v > 0.5 ? 1.0 : 0.0; })},
      {"Less", 13, R::kRightAt1, image, -2, 2, compare("Less", 0.5f),
       unary([](double v) { return v < 0.5 ? 1.0 : 0.0; })},
      {"Greater of two layers", 13, R::kRightAt16, image, -2, 2,
       [](OnnxBuilder& b) {
         // Both operands carry the batch here, unlike the two rows above with a constant operand,
         // which are right at one image alone.
         b.node("Sigmoid", {"x"}, {"s"});
         b.node("Greater", {"x", "s"}, {"bool"});
         OnnxBuilder::attr(b.node("Cast", {"bool"}, {"y"}), "to", onnx::TensorProto::FLOAT);
       },
       unary([](double v) { return v > sigmoid(v) ? 1.0 : 0.0; })},
      {"Equal", 13, R::kRightAt1, image, -2, 2, compare("Equal", 1.0f, "Round"),
       unary([](double v) { return std::nearbyint(v) == 1.0 ? 1.0 : 0.0; })},
      // Softmax over the channels.
      {"Softmax", 13, R::kRightAt16, image, -2, 2,
       single("Softmax", [](onnx::NodeProto* n) { OnnxBuilder::attr(n, "axis", 1); }),
       alongChannels([](std::vector<double>& v) {
         double s = 0;
         // Replaces each value by its exponential while adding it up, so the next loop divides the
         // exponentials by their sum.
         for (double& a : v) s += (a = std::exp(a));
         for (double& a : v) a /= s;
       })},
      {"LogSoftmax", 13, R::kRightAt16, image, -2, 2,
       single("LogSoftmax", [](onnx::NodeProto* n) { OnnxBuilder::attr(n, "axis", 1); }),
       alongChannels([](std::vector<double>& v) {
         double s = 0;
         for (const double a : v) s += std::exp(a);
         for (double& a : v) a -= std::log(s);
       })},
      // Before operator set 13 the axis splits the shape in two and the function runs over all
      // that follows it; OpenCV's layer runs along the axis alone, which is the same only where
      // every later axis is of length 1.
      {"Softmax at operator set 11", 11, R::kWrongAt1, image, -2, 2,
       single("Softmax", [](onnx::NodeProto* n) { OnnxBuilder::attr(n, "axis", 1); }),
       [](const Blob& x) {
         Blob y = x;
         // Values per image, 24: the sum runs over channels, rows and columns together, where a
         // Softmax along the channels would sum 2 values at each position.
         const size_t chw = y.v.size() / static_cast<size_t>(x.dims[0]);
         for (size_t i = 0; i < y.v.size(); i += chw) {
           double s = 0;
           for (size_t k = 0; k < chw; ++k) s += std::exp(x.v[i + k]);
           for (size_t k = 0; k < chw; ++k) y.v[i + k] = static_cast<float>(std::exp(x.v[i + k]) / s);
         }
         return y;
       },
       "runs over axes 1 to 3 together"},
      {"LogSoftmax at operator set 11, last axis", 11, R::kRightAt16, {3, 4, 2}, -2, 2,
       single("LogSoftmax", [](onnx::NodeProto* n) { OnnxBuilder::attr(n, "axis", 3); }),
       [](const Blob& x) {
         Blob y = x;
         // Nothing follows the last axis, so the older and the newer definition normalise the same
         // runs of 2 values.
         const size_t last = static_cast<size_t>(x.dims[3]);
         for (size_t i = 0; i < y.v.size(); i += last) {
           double s = 0;
           for (size_t k = 0; k < last; ++k) s += std::exp(x.v[i + k]);
           for (size_t k = 0; k < last; ++k) y.v[i + k] = static_cast<float>(x.v[i + k] - std::log(s));
         }
         return y;
       }},
      // Reductions over the image sides.
      {"ReduceMin", 13, R::kRightAt16, image, -2, 2, reduce("ReduceMin"),
       reduceHW([](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })},
      {"ReduceProd", 13, R::kRightAt16, image, 0.5f, 1.5f, reduce("ReduceProd"),
       reduceHW([](const std::vector<double>& v) {
         double p = 1;
         for (const double a : v) p *= a;
         return p;
       })},
      {"ReduceL1", 13, R::kRightAt16, image, -2, 2, reduce("ReduceL1"),
       reduceHW([](const std::vector<double>& v) {
         double s = 0;
         for (const double a : v) s += std::fabs(a);
         return s;
       })},
      {"ReduceL2", 13, R::kRightAt16, image, -2, 2, reduce("ReduceL2"),
       reduceHW([](const std::vector<double>& v) {
         double s = 0;
         for (const double a : v) s += a * a;
         return std::sqrt(s);
       })},
      {"ReduceSumSquare", 13, R::kRightAt16, image, -2, 2, reduce("ReduceSumSquare"),
       reduceHW([](const std::vector<double>& v) {
         double s = 0;
         for (const double a : v) s += a * a;
         return s;
       })},
      {"ReduceLogSum", 13, R::kRightAt16, image, 0.5f, 2, reduce("ReduceLogSum"),
       reduceHW([](const std::vector<double>& v) { return std::log(sum(v)); })},
      {"ReduceLogSumExp", 13, R::kRightAt16, image, -2, 2, reduce("ReduceLogSumExp"),
       reduceHW([](const std::vector<double>& v) {
         double s = 0;
         for (const double a : v) s += std::exp(a);
         return std::log(s);
       })},
      {"ArgMin", 13, R::kRightAt16, image, -2, 2,
       [](OnnxBuilder& b) {
         // keepdims defaults to 1, so the index keeps its axis at length 1. It is an integer,
         // hence the Cast.
         OnnxBuilder::attr(b.node("ArgMin", {"x"}, {"i"}), "axis", 1);
         OnnxBuilder::attr(b.node("Cast", {"i"}, {"y"}), "to", onnx::TensorProto::FLOAT);
       },
       [](const Blob& x) {
         Blob y = zeros({x.dims[0], 1, x.dims[2], x.dims[3]});
         // With two channels the index is 1 exactly when channel 1 is strictly smaller; on a tie
         // the first channel stands.
         for (int64_t s = 0; s < x.dims[0]; ++s)
           for (int64_t r = 0; r < x.dims[2]; ++r)
             for (int64_t q = 0; q < x.dims[3]; ++q)
               y.v[y.at({s, 0, r, q})] = x.v[x.at({s, 1, r, q})] < x.v[x.at({s, 0, r, q})] ? 1 : 0;
         return y;
       }},
      {"CumSum", 13, R::kRightAt16, image, -2, 2,
       [](OnnxBuilder& b) {
         // The axis is an input of the operator. The test of crafted attributes finds this tensor
         // by its name and changes its value.
         b.initializerInt64("axis", {}, {3});
         b.node("CumSum", {"x", "axis"}, {"y"});
       },
       cumSum},
      // Normalisations.
      // Averages over windows that reach into the padding: OpenCV counts the padding in or not
      // by the model's producer, whatever count_include_pad says.
      {"AveragePool with pads", 13, R::kRightAt16, image, -2, 2,
       averagePool("qz-platform-tests", false), averagePoolOf(false)},
      {"AveragePool with pads counted", 13, R::kWrongAt1, image, -2, 2,
       averagePool("qz-platform-tests", true), averagePoolOf(true), "count_include_pad 1"},
      {"AveragePool with pads, of a PyTorch export", 13, R::kWrongAt1, image, -2, 2,
       averagePool("pytorch", false), averagePoolOf(false), "count_include_pad 0"},
      {"AveragePool with pads counted, of a PyTorch export", 13, R::kRightAt16, image, -2, 2,
       averagePool("pytorch", true), averagePoolOf(true)},
      {"LRN", 13, R::kRightAt16, image, -2, 2,
       single("LRN",
              [](onnx::NodeProto* n) {
                // lrn has these four numbers written into its formula and has to change with them.
                OnnxBuilder::attr(n, "size", 3);
                floatAttr(n, "alpha", 0.3f);
                floatAttr(n, "beta", 0.75f);
                floatAttr(n, "bias", 2.0f);
              }),
       lrn},
      {"InstanceNormalization", 13, R::kRightAt1, image, -2, 2,
       [](OnnxBuilder& b) {
         // The test of crafted attributes looks "scale" up by name and shortens it to one element.
         b.initializer("scale", {2}, {1.5f, -0.5f});
         b.initializer("bias", {2}, {0.25f, 1.0f});
         floatAttr(b.node("InstanceNormalization", {"x", "scale", "bias"}, {"y"}), "epsilon", 1e-5f);
       },
       instanceNorm},
      // Rearrangements.
      {"Expand of the channels", 13, R::kRightAt16, {1, 3, 4}, -2, 2,
       [](OnnxBuilder& b) {
         // The leading 1 broadcasts against the batch, so N x 1 x 3 x 4 becomes N x 2 x 3 x 4 for
         // any N.
         b.initializerInt64("shape", {4}, {1, 2, 3, 4});
         b.node("Expand", {"x", "shape"}, {"y"});
       },
       [](const Blob& x) { return expand(x, 1); }},
      {"Expand of the image sides", 13, R::kRightAt1, {2, 1, 1}, -2, 2,
       [](OnnxBuilder& b) {
         b.initializerInt64("shape", {4}, {1, 2, 3, 4});
         b.node("Expand", {"x", "shape"}, {"y"});
       },
       [](const Blob& x) { return expand(x, 2); }},
      {"Expand of one image side", 13, R::kImportFails, {2, 1, 4}, -2, 2,
       [](OnnxBuilder& b) {
         b.initializerInt64("shape", {4}, {1, 2, 3, 4});
         b.node("Expand", {"x", "shape"}, {"y"});
       },
       [](const Blob& x) { return expand(x, 2); }},
      {"DepthToSpace", 13, R::kRightAt1, {8, 2, 3}, -2, 2,
       single("DepthToSpace", [](onnx::NodeProto* n) { OnnxBuilder::attr(n, "blocksize", 2); }),
       [](const Blob& x) { return depthToSpace(x, true); }},
      {"DepthToSpace CRD", 13, R::kRightAt1, {8, 2, 3}, -2, 2,
       single("DepthToSpace",
              [](onnx::NodeProto* n) {
                OnnxBuilder::attr(n, "blocksize", 2);
                stringAttr(n, "mode", "CRD");
              }),
       [](const Blob& x) { return depthToSpace(x, false); }},
      {"SpaceToDepth", 13, R::kRightAt1, {2, 4, 6}, -2, 2,
       single("SpaceToDepth", [](onnx::NodeProto* n) { OnnxBuilder::attr(n, "blocksize", 2); }),
       spaceToDepth},
      {"MaxUnpool", 13, R::kRightAt1, {2, 4, 6}, -2, 2,
       [](OnnxBuilder& b) {
         // Both outputs are used, the values and their positions. Kernel and strides are equal, so
         // the windows tile the plane without overlap, as maxUnpool assumes. The test of crafted
         // attributes refers to "indices" by name.
         onnx::NodeProto* pool = b.node("MaxPool", {"x"}, {"pooled", "indices"});
         OnnxBuilder::attr(pool, "kernel_shape", Dims{2, 2});
         OnnxBuilder::attr(pool, "strides", Dims{2, 2});
         onnx::NodeProto* unpool = b.node("MaxUnpool", {"pooled", "indices"}, {"y"});
         OnnxBuilder::attr(unpool, "kernel_shape", Dims{2, 2});
         OnnxBuilder::attr(unpool, "strides", Dims{2, 2});
       },
       maxUnpool},
      // Recurrent layers.
      {"LSTM", 11, R::kRightAt1, {kSteps, kFeatures}, -2, 2, lstmModel, lstmReference},
      {"LSTM at operator set 14", 14, R::kRightAt1, {kSteps, kFeatures}, -2, 2, lstmModel,
       lstmReference},
      {"GRU", 11, R::kRightAt1, {kSteps, kFeatures}, -2, 2,
       [](OnnxBuilder& b) { gruModel(b, 1); },
       [](const Blob& x) { return gruReference(x, true); }},
      {"GRU at operator set 14", 14, R::kRightAt1, {kSteps, kFeatures}, -2, 2,
       [](OnnxBuilder& b) { gruModel(b, 1); },
       [](const Blob& x) { return gruReference(x, true); }},
      {"GRU with the reset gate before the product", 14, R::kWrongAt1, {kSteps, kFeatures}, -2, 2,
       [](OnnxBuilder& b) { gruModel(b, 0); },
       [](const Blob& x) { return gruReference(x, false); }, "linear_before_reset 0"},
      // Quantisation.
      {"QuantizeLinear and DequantizeLinear", 13, R::kWrongAt1, image, -2, 2,
       [](OnnxBuilder& b) {
         // The nodes are those of the next row; only the names differ, as these lack the endings
         // _scale, _zero_point and _quantized.
         scalar(b, "qs", 0.05f);
         int8Scalar(b, "qz", 0);
         b.node("QuantizeLinear", {"x", "qs", "qz"}, {"q"});
         b.node("DequantizeLinear", {"q", "qs", "qz"}, {"y"});
       },
       fakeQuantize, "takes its scale and zero point from"},
      {"QuantizeLinear and DequantizeLinear, names of a quantising tool", 13, R::kRightAt16, image,
       -2, 2,
       [](OnnxBuilder& b) {
         scalar(b, "x_scale", 0.05f);
         int8Scalar(b, "x_zero_point", 0);
         b.node("QuantizeLinear", {"x", "x_scale", "x_zero_point"}, {"x_quantized"});
         b.node("DequantizeLinear", {"x_quantized", "x_scale", "x_zero_point"}, {"y"});
       },
       fakeQuantize},
      {"QLinearConv, names of a quantising tool", 13, R::kRightAt16, image, -2, 2,
       [](OnnxBuilder& b) {
         scalar(b, "x_scale", 0.05f);
         int8Scalar(b, "x_zero_point", 0);
         b.node("QuantizeLinear", {"x", "x_scale", "x_zero_point"}, {"x_quantized"});
         onnx::TensorProto w;
         w.set_name("w_quantized");
         w.set_data_type(onnx::TensorProto::INT8);
         for (const int64_t d : {2, 2, 1, 1}) w.add_dims(d);
         // Output-major: 10 and -20 weigh the two inputs of output 0, 30 and 5 those of output 1,
         // in the order of the reference's w.
         w.set_raw_data(std::string{char(10), char(-20), char(30), char(5)});
         b.tensor(w);
         scalar(b, "w_scale", 0.01f);
         int8Scalar(b, "w_zero_point", 0);
         scalar(b, "c_scale", 0.02f);
         int8Scalar(b, "c_zero_point", 3);
         OnnxBuilder::attr(b.node("QLinearConv",
                                  {"x_quantized", "x_scale", "x_zero_point", "w_quantized",
                                   "w_scale", "w_zero_point", "c_scale", "c_zero_point"},
                                  {"c_quantized"}),
                           "kernel_shape", Dims{1, 1});
         b.node("DequantizeLinear", {"c_quantized", "c_scale", "c_zero_point"}, {"y"});
       },
       [](const Blob& x) {
         const Blob q = fakeQuantize(x);
         const double w[2][2] = {{10, -20}, {30, 5}};
         Blob y = q;
         const size_t plane = static_cast<size_t>(x.dims[2] * x.dims[3]);
         for (size_t n = 0; n < q.v.size() / (2 * plane); ++n)
           for (size_t o = 0; o < 2; ++o)
             for (size_t k = 0; k < plane; ++k) {
               double acc = 0;
               for (size_t i = 0; i < 2; ++i)
                 acc += std::nearbyint(q.v[(n * 2 + i) * plane + k] / 0.05) * w[o][i];
               // OpenCV's rounding: a float multiplier, halves away from zero.
               const float mult = 0.05f * 0.01f / 0.02f;
               const double c = std::clamp(
                   static_cast<double>(std::round(static_cast<float>(acc) * mult)) + 3, -128.0, 127.0);
               y.v[(n * 2 + o) * plane + k] = static_cast<float>((c - 3) * 0.02);
             }
         return y;
       }},
      {"QLinearMatMul, names of a quantising tool", 13, R::kRightAt16, image, -2, 2,
       qLinearMatMulBy({4, 2}, {10, -20, 30, 5, -7, 12, 1, 40}),
       [](const Blob& x) {
         const Blob q = fakeQuantize(x);
         const double w[4][2] = {{10, -20}, {30, 5}, {-7, 12}, {1, 40}};
         // The product runs over the last axis: each row of 4 values meets the 4 x 2 weights and
         // gives 2, so N x 2 x 3 x 4 becomes N x 2 x 3 x 2.
         Blob y = zeros({x.dims[0], 2, 3, 2});
         const float mult = 0.05f * 0.0123f / 0.02f;
         for (size_t row = 0; row < q.v.size() / 4; ++row)
           for (size_t o = 0; o < 2; ++o) {
             double acc = 0;
             for (size_t i = 0; i < 4; ++i) acc += std::nearbyint(q.v[row * 4 + i] / 0.05) * w[i][o];
             const double c = std::clamp(
                 static_cast<double>(std::round(static_cast<float>(acc) * mult)) + 3, -128.0, 127.0);
             y.v[row * 2 + o] = static_cast<float>((c - 3) * 0.02);
           }
         return y;
       }},
      {"DequantizeLinear of a weight", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) {
         scalar(b, "ws", 0.5f);
         int8Scalar(b, "wz", 0);
         int8Scalar(b, "w", 3);
         // The integer 3 at scale 0.5 and zero point 0 reads 1.5, so the model multiplies x by
         // 1.5.
         b.node("DequantizeLinear", {"w", "ws", "wz"}, {"k"});
         b.node("Mul", {"x", "k"}, {"y"});
       },
       unary([](double v) { return 1.5 * v; }), "takes 'w' from other than an 8-bit layer"},
      // Constants OpenCV's importer computes: pads reversed by a Slice of step -1, an initial
      // state expanded from the Shape of the sequence, coordinates expanded through a Where.
      {"Pad chain, reflect, operator set 11", 11, R::kRightAt16, {2, 4, 5}, -2, 2,
       padChain({"reflect", 1, 1, 1, 1, true}), padReference({"reflect", 1, 1, 1, 1, true})},
      {"Pad chain, edge, asymmetric, operator set 11", 11, R::kRightAt16, {2, 4, 5}, -2, 2,
       padChain({"edge", 0, 2, 1, 0, false}), padReference({"edge", 0, 2, 1, 0, false})},
      {"Pad chain, zeros, asymmetric, operator set 11", 11, R::kRightAt16, {2, 4, 5}, -2, 2,
       padChain({"constant", 0, 1, 0, 1, true}), padReference({"constant", 0, 1, 0, 1, true})},
      {"Pad chain, reflect, asymmetric, operator set 13", 13, R::kRightAt16, {2, 4, 5}, -2, 2,
       padChain({"reflect", 2, 1, 0, 1, false}), padReference({"reflect", 2, 1, 0, 1, false})},
      {"Pad chain, edge, operator set 13", 13, R::kRightAt16, {2, 4, 5}, -2, 2,
       padChain({"edge", 1, 1, 1, 1, true}), padReference({"edge", 1, 1, 1, 1, true})},
      {"Pad chain, zeros, asymmetric, operator set 13", 13, R::kRightAt16, {2, 4, 5}, -2, 2,
       padChain({"constant", 1, 0, 2, 0, false}), padReference({"constant", 1, 0, 2, 0, false})},
      {"LSTM with a static batch's initial state", 11, R::kRightAt1, {kSteps, kFeatures}, -2, 2,
       staticBatchRecurrent("LSTM", 11), lstmReference},
      {"GRU with a static batch's initial state", 13, R::kRightAt1, {kSteps, kFeatures}, -2, 2,
       staticBatchRecurrent("GRU", 13), [](const Blob& x) { return gruReference(x, true); }},
      {"CoordConv", 13, R::kRightAt1, {3, kCoordH, kCoordW}, -2, 2,
       [](OnnxBuilder& b) { coordConvModel(b); }, coordConvReference},
      {"Reshape target sliced along axis -1", 13, R::kRightAt16, {2, 3, 4}, -2, 2, slicedTarget,
       unary([](double v) { return v; })},
      // Constants OpenCV's importer computes otherwise than the operators define them.
      {"Pad chain reversed to an end of -5", 11, R::kImportFails, {2, 4, 5}, -2, 2,
       [] {
         PadChain p{"reflect", 1, 1, 1, 1, true};
         // By the operator's rules -5 on an axis of 4 lies before the first row, so all rows are
         // taken and the reference is that of the plain reflect pads.
         p.end = -5;
         return padChain(p);
       }(),
       padReference({"reflect", 1, 1, 1, 1, true}), "reverses a constant only whole"},
      {"Pads divided as integers", 11, R::kWrongAt1, {2, 4, 5}, -2, 2,
       padChain(padsFrom(padsDivided)), padReference(padsFrom(nullptr)),
       "rounds such a quotient to the nearest"},
      {"Pads cast from floats", 11, R::kWrongAt1, {2, 4, 5}, -2, 2, padChain(padsFrom(padsCast)),
       padReference(padsFrom(nullptr)), "rounds it where the operator truncates"},
      {"Pads computed beyond 32 bits", 11, R::kImportFails, {2, 4, 5}, -2, 2,
       padChain(padsFrom(padsBeyond32Bits)), padReference(padsFrom(nullptr)),
       "beyond the 32-bit integers"},
      {"Pads cast through booleans", 11, R::kWrongAt1, {2, 4, 5}, -2, 2,
       padChain(padsFrom(padsThroughBooleans)), padReference(padsFrom(nullptr)),
       "which OpenCV's importer leaves as it is"},
      {"Pads of unsigned bytes", 11, R::kImportFails, {2, 4, 5}, -2, 2,
       padChain(padsFrom(padsOfBytes)), padReference(padsFrom(nullptr)), "shifted by -128"},
      {"Reshape target joined along axis -1", 13, R::kWrongAt1, {2, 3, 4}, -2, 2, joinedTarget,
       swapAxes12, "joins them side by side"},
      {"Expand of a constant along three axes", 13, R::kImportFails, {2, 3, 4}, -2, 2,
       [](OnnxBuilder& b) { expandedOnes(b, {1, 1, 1, 1}, {1, 2, 3, 4}); },
       unary([](double v) { return v + 1; }), "along one axis only"},
      {"Expand of a constant to fewer axes", 13, R::kImportFails, {2, 3, 4}, -2, 2,
       [](OnnxBuilder& b) { expandedOnes(b, {1, 1, 1, 4}, {4}); },
       unary([](double v) { return v + 1; }), "only to as many axes or one more"},
      {"Pads of values beyond 32 bits", 11, R::kWrongAt1, {2, 4, 5}, -2, 2,
       padChain(padsFrom(padsOfBigValues)), padReference(padsFrom(nullptr)),
       "which OpenCV's importer reads as a 32-bit integer"},
      {"Pads added to a scalar", 11, R::kImportFails, {2, 4, 5}, -2, 2,
       padChain(padsFrom(padsBroadcast)), padReference(padsFrom(nullptr)),
       "combines constants of one shape only"},
      {"Pads summed from three constants", 11, R::kImportFails, {2, 4, 5}, -2, 2,
       padChain(padsFrom(padsOfThreeTerms)), padReference(padsFrom(nullptr)),
       "computes a Sum of two"},
      {"Pads cast to 8-bit integers", 11, R::kWrongAt1, {2, 4, 5}, -2, 2,
       padChain(padsFrom(padsThroughBytes)), padReference(padsFrom(nullptr)),
       "which OpenCV's importer computes as 32-bit integers"},
      // OpenCV's importer passes over the four nodes after a chain it replaced: the second
      // Expand keeps its Where, which it has no layer for.
      {"CoordConv with its two Expands next to each other", 13, R::kImportFails,
       {3, kCoordH, kCoordW}, -2, 2, [](OnnxBuilder& b) { coordConvModel(b, {}, true); },
       coordConvReference, "(Where) is of an operator that is not supported"},
      {"CoordConv with a target other than its Where's", 13, R::kImportFails,
       {3, kCoordH, kCoordW}, -2, 2, coordConvOtherTarget, coordConvReference,
       "OpenCV's importer replaces it by"},
      // Each form the model check refuses, with what OpenCV alone does with it; and forms it
      // accepts because OpenCV runs them right.
      // Convolutions.
      {"Conv of a 5-axis input", 13, R::kRightAt16, {2, 2, 3, 4}, -2, 2, mixConv({1, 1, 1}),
       channelMix},
      {"Conv of a 6-axis input", 13, R::kImportFails, {2, 2, 2, 2, 2}, -2, 2,
       mixConv({1, 1, 1, 1}), noReference, "its layer handles 3 to 5"},
      {"Conv with an auto_pad it does not know", 13, R::kRightAt16, {1, 4, 5}, -2, 2,
       [](OnnxBuilder& b) {
         // Nine weights of 1 make each output a window sum. The reference reads the unknown
         // auto_pad as no padding.
         b.initializer("W", {1, 1, 3, 3}, std::vector<float>(9, 1.0f));
         onnx::NodeProto* n = b.node("Conv", {"x", "W"}, {"y"});
         OnnxBuilder::attr(n, "kernel_shape", Dims{3, 3});
         stringAttr(n, "auto_pad", "SAME_MIDDLE");
       },
       windowSums},
      {"Conv of weights a Relu gives", 13, R::kImportFails, {2, 6, 7}, -2, 2,
       [](OnnxBuilder& b) {
         // Names W before conv3x3 adds it. Initializers form a list apart from the nodes, so the
         // order of the two calls does not matter.
         b.node("Relu", {"W"}, {"Wr"});
         conv3x3(nullptr, "Wr")(b);
       },
       noReference, "takes its weights 'Wr' from another node; they must be a constant"},
      {"Conv of 16-bit float weights", 13, R::kImportFails, {2, 6, 7}, -2, 2,
       [](OnnxBuilder& b) {
         onnx::TensorProto w;
         w.set_name("W16");
         w.set_data_type(onnx::TensorProto::FLOAT16);
         for (const int64_t d : {4, 2, 3, 3}) w.add_dims(d);
         // 2 bytes for each of the 72 elements: the data fit the dims, and the element type is
         // what sets this tensor apart.
         w.set_raw_data(std::string(72 * 2, '\0'));
         b.tensor(w);
         conv3x3(nullptr, "W16")(b);
       },
       noReference, "has weights 'W16' of element type 10, not 32-bit floats"},
      {"Conv of 3-axis weights on a 4-axis input", 13, R::kRunFails, {2, 6, 7}, -2, 2,
       [](OnnxBuilder& b) {
         // kernel_shape is cut to one side, so it agrees with the single kernel axis of the 4 x 2
         // x 3 weights, and only the number of axes clashes with the input.
         b.initializer("W3", {4, 2, 3}, weightsOf(24, 23));
         conv3x3([](onnx::NodeProto* n) { n->mutable_attribute(0)->mutable_ints()->Truncate(1); },
                 "W3")(b);
       },
       noReference, "has weights of 3 axes for an input of 4"},
      {"Conv of 3 channels, its weights take 2", 13, R::kImportFails, {3, 6, 7}, -2, 2, conv3x3(),
       noReference, "reads 3 channels, its weights take 2 x group 1"},
      {"Conv of 4 outputs in group 3", 13, R::kImportFails, {3, 6, 7}, -2, 2,
       [](OnnxBuilder& b) {
         // One weight channel per group suits 3 input channels in 3 groups, but 4 outputs cannot
         // be shared among 3 groups.
         b.initializer("Wg", {4, 1, 3, 3}, weightsOf(36, 24));
         conv3x3([](onnx::NodeProto* n) { OnnxBuilder::attr(n, "group", int64_t{3}); }, "Wg")(b);
       },
       noReference, "gives 4 channels, not a multiple of group 3"},
      {"Conv of a bias of 3 for 4 outputs", 13, R::kImportFails, {2, 6, 7}, -2, 2,
       [](OnnxBuilder& b) {
         b.initializer("B3", {3}, weightsOf(3, 25));
         conv3x3(nullptr, "W", "B3")(b);
       },
       noReference, "has bias 'B3' of 3 elements where 4 belong"},
      {"Conv of kernel_shape 1 x 1 over 3 x 3 weights", 13, R::kRunFails, {2, 6, 7}, -2, 2,
       conv3x3([](onnx::NodeProto* n) { n->mutable_attribute(0)->set_ints(0, 1); }), noReference,
       "has kernel_shape [1, 3], its weights are [3, 3]"},
      {"Conv without kernel_shape", 13, R::kImportFails, {2, 6, 7}, -2, 2,
       conv3x3([](onnx::NodeProto* n) { n->clear_attribute(); }), noReference,
       "has no kernel_shape"},
      {"Conv of stride 0", 13, R::kImportFails, {2, 6, 7}, -2, 2,
       conv3x3([](onnx::NodeProto* n) { OnnxBuilder::attr(n, "strides", Dims{0, 1}); }),
       noReference, "has strides [0, 1], below 1"},
      {"Conv of dilation 0", 13, R::kImportFails, {2, 6, 7}, -2, 2,
       conv3x3([](onnx::NodeProto* n) { OnnxBuilder::attr(n, "dilations", Dims{1, 0}); }),
       noReference, "has dilations [1, 0], below 1"},
      {"Conv of a pad of -1", 13, R::kImportFails, {2, 6, 7}, -2, 2,
       conv3x3([](onnx::NodeProto* n) { OnnxBuilder::attr(n, "pads", Dims{0, -1, 0, 0}); }),
       noReference, "has pads [0, -1, 0, 0], below 0"},
      {"Conv of 3 strides over 2 axes", 13, R::kWrongAt1, {2, 5, 4}, -2, 2,
       mixConv({1, 1}, [](onnx::NodeProto* n) { OnnxBuilder::attr(n, "strides", Dims{2, 1, 3}); }),
       [](const Blob& x) {  // the operator's strides of the two axes: every second row
         // The convolution at stride 1 first; the wanted rows are then picked from its 5 x 4
         // planes of 20 values.
         const Blob all = channelMix(x);
         Blob y = zeros({x.dims[0], 2, 3, 4});
         for (size_t i = 0; i < y.v.size(); ++i) {
           // Splits the output index for planes of 3 x 4. For i = 17, q = 1, r = 1 and rest = 1
           // (channel 1), so the source is 1 * 20 + 2 * 1 * 4 + 1 = 29.
           const size_t q = i % 4, r = i / 4 % 3, rest = i / 12;
           y.v[i] = all.v[rest * 20 + 2 * r * 4 + q];
         }
         return y;
       },
       "has 3 strides for 2 axes"},
      // Transposed convolutions.
      {"ConvTranspose of a 3-axis input", 13, R::kRunFails, {1, 5}, -2, 2,
       [](OnnxBuilder& b) {
         b.initializer("W", {1, 1, 3}, {1.0f, 1.0f, 1.0f});
         OnnxBuilder::attr(b.node("ConvTranspose", {"x", "W"}, {"y"}), "kernel_shape", Dims{3});
       },
       noReference, "its layer handles 4"},
      {"ConvTranspose of an output_shape", 13, R::kWrongAt1, {1, 4, 5}, -2, 2,
       onesTransposed(1,
                      [](onnx::NodeProto* n) {
                        // At stride 2 a 4 x 5 input gives 7 x 9 with a 1 x 1 kernel. The 8 x 10
                        // asked for below is one more on each axis, the two extras of 1 in the
                        // reference.
                        OnnxBuilder::attr(n, "strides", Dims{2, 2});
                        OnnxBuilder::attr(n, "output_shape", Dims{8, 10});
                      }),
       transposedOnes(1, 2, 1, 0, 0, 1, 1), "has an output_shape, which its layer does not follow"},
      {"ConvTranspose of dilation 2", 13, R::kWrongAt1, {1, 4, 5}, -2, 2,
       onesTransposed(2, [](onnx::NodeProto* n) { OnnxBuilder::attr(n, "dilations", Dims{2, 2}); }),
       transposedOnes(2, 1, 2, 0, 0, 0, 0), "has dilations [2, 2], which its layer does not follow"},
      {"ConvTranspose of auto_pad SAME_UPPER", 13, R::kWrongAt1, {1, 4, 5}, -2, 2,
       onesTransposed(3,
                      [](onnx::NodeProto* n) {
                        OnnxBuilder::attr(n, "strides", Dims{2, 2});
                        stringAttr(n, "auto_pad", "SAME_UPPER");
                      }),
       transposedOnes(3, 2, 1, 0, 0, -1, -1),
       "has auto_pad 'SAME_UPPER', which its layer does not follow"},
      {"ConvTranspose of output_padding 2 at stride 2", 13, R::kImportFails, {1, 4, 5}, -2, 2,
       onesTransposed(1,
                      [](onnx::NodeProto* n) {
                        // At stride 2 an output padding has to stay below 2, or a row would belong
                        // to no input.
                        OnnxBuilder::attr(n, "strides", Dims{2, 2});
                        OnnxBuilder::attr(n, "output_padding", Dims{2, 0});
                      }),
       noReference, "has output_padding [2, 0], outside 0 to its strides"},
      {"ConvTranspose of 2 channels, its weights take 1", 13, R::kImportFails, {2, 4, 5}, -2, 2,
       onesTransposed(1, [](onnx::NodeProto*) {}), noReference,
       "reads 2 channels, its weights take 1 in group 1"},
      {"ConvTranspose of kernel_shape 2 x 2 over 3 x 3 weights", 13, R::kRunFails, {1, 4, 5}, -2, 2,
       onesTransposed(3,
                      [](onnx::NodeProto* n) {
                        // Changes the attribute alone; the weights stay 3 x 3.
                        n->mutable_attribute(0)->set_ints(0, 2);
                        n->mutable_attribute(0)->set_ints(1, 2);
                      }),
       noReference, "has kernel_shape [2, 2], its weights are [3, 3]"},
      // Pooling.
      {"MaxPool of a 5-axis input", 13, R::kRightAt16, {2, 4, 4, 6}, -2, 2,
       single("MaxPool",
              [](onnx::NodeProto* n) {
                OnnxBuilder::attr(n, "kernel_shape", Dims{2, 2, 2});
                OnnxBuilder::attr(n, "strides", Dims{2, 2, 2});
              }),
       maxPool3d},
      {"GlobalAveragePool of a 5-axis input", 13, R::kImportFails, {2, 2, 3, 4}, -2, 2,
       single("GlobalAveragePool"), noReference, "its layer handles 3 to 4"},
      {"MaxPool of dilation 2", 13, R::kWrongAt1, {1, 5, 6}, -2, 2,
       single("MaxPool",
              [](onnx::NodeProto* n) {
                OnnxBuilder::attr(n, "kernel_shape", Dims{2, 2});
                OnnxBuilder::attr(n, "dilations", Dims{2, 2});
              }),
       [](const Blob& x) {
         // A kernel of 2 at dilation 2 covers 3 elements, so each side loses 2. The four values of
         // a window are the corners of a 3 x 3 square.
         const int64_t h = x.dims[2] - 2, w = x.dims[3] - 2;
         Blob y = zeros({x.dims[0], 1, h, w});
         for (int64_t s = 0; s < x.dims[0]; ++s)
           for (int64_t r = 0; r < h; ++r)
             for (int64_t q = 0; q < w; ++q)
               y.v[y.at({s, 0, r, q})] = std::max(
                   std::max(x.v[x.at({s, 0, r, q})], x.v[x.at({s, 0, r, q + 2})]),
                   std::max(x.v[x.at({s, 0, r + 2, q})], x.v[x.at({s, 0, r + 2, q + 2})]));
         return y;
       },
       "has dilations [2, 2], which its layer does not follow"},
      {"MaxPool of kernel side 0", 13, R::kImportFails, {2, 4, 6}, -2, 2,
       single("MaxPool", [](onnx::NodeProto* n) { OnnxBuilder::attr(n, "kernel_shape", Dims{0, 2}); }),
       noReference, "has kernel_shape [0, 2], below 1"},
      {"MaxPool of stride 0", 13, R::kImportFails, {2, 4, 6}, -2, 2,
       single("MaxPool",
              [](onnx::NodeProto* n) {
                OnnxBuilder::attr(n, "kernel_shape", Dims{2, 2});
                OnnxBuilder::attr(n, "strides", Dims{0, 1});
              }),
       noReference, "has strides [0, 1], below 1"},
      {"MaxPool whose indices a Cast reads", 13, R::kRunFails, {2, 4, 6}, -2, 2,
       [](OnnxBuilder& b) {
         onnx::NodeProto* pool = b.node("MaxPool", {"x"}, {"pooled", "indices"});
         OnnxBuilder::attr(pool, "kernel_shape", Dims{2, 2});
         OnnxBuilder::attr(pool, "strides", Dims{2, 2});
         // The indices leave the graph as values here, instead of feeding a MaxUnpool.
         OnnxBuilder::attr(b.node("Cast", {"indices"}, {"y"}), "to", onnx::TensorProto::FLOAT);
       },
       noReference, "gives its indices, which its layer does not give over the whole tensor"},
      // Element-wise operators and activations.
      {"PRelu of a 5-axis input", 13, R::kRightAt16, {2, 3, 4, 2}, -2, 2,
       prelu({2, 1, 1, 1}, {0.25f, -0.5f}), preluAlong(1, {0.25f, -0.5f})},
      {"PRelu of slopes of more axes than its input", 13, R::kRightAt16, {2, 3, 4}, -2, 2,
       prelu({1, 1, 2, 1, 1}, {0.25f, -0.5f}), preluAlong(1, {0.25f, -0.5f})},
      {"PRelu of slopes along the width", 13, R::kWrongAt1, {2, 3, 4}, -2, 2,
       prelu({4}, {0.1f, 0.2f, 0.3f, 0.4f}), preluAlong(3, {0.1f, 0.2f, 0.3f, 0.4f}),
       "has slopes 'slope' of 4 elements for 2 channels"},
      {"PRelu of slopes a Sigmoid gives", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) {
         b.node("Sigmoid", {"x"}, {"s"});
         b.node("PRelu", {"x", "s"}, {"y"});
       },
       noReference, "takes its slopes 's' from another node"},
      {"LeakyRelu of an infinite alpha", 13, R::kRightAt16, image, -2, 2,
       single("LeakyRelu", [](onnx::NodeProto* n) { floatAttr(n, "alpha", INFINITY); }),
       unary([](double v) { return v < 0 ? -INFINITY : v; })},
      {"Elu of alpha NaN", 13, R::kRightAt16, image, -2, 2,
       single("Elu", [](onnx::NodeProto* n) { floatAttr(n, "alpha", NAN); }),
       unary([](double v) { return v < 0 ? NAN : v; })},
      {"ThresholdedRelu of an infinite alpha", 13, R::kRightAt16, image, -2, 2,
       single("ThresholdedRelu", [](onnx::NodeProto* n) { floatAttr(n, "alpha", INFINITY); }),
       unary([](double) { return 0.0; })},
      {"QuantizeLinear of scale -0.05", 13, R::kRightAt16, image, -2, 2,
       [](OnnxBuilder& b) {
         // Dividing and multiplying by -0.05 mirrors the integers and mirrors them back. Rounding
         // halves to even is symmetric and x within 2 reaches 40 steps at most, far from
         // saturation, so fakeQuantize still gives the right values.
         scalar(b, "x_scale", -0.05f);
         int8Scalar(b, "x_zero_point", 0);
         b.node("QuantizeLinear", {"x", "x_scale", "x_zero_point"}, {"x_quantized"});
         b.node("DequantizeLinear", {"x_quantized", "x_scale", "x_zero_point"}, {"y"});
       },
       fakeQuantize},
      {"Shrink of lambd NaN", 13, R::kRightAt16, image, -2, 2,
       single("Shrink", [](onnx::NodeProto* n) { floatAttr(n, "lambd", NAN); }),
       unary([](double) { return 0.0; })},
      {"HardSigmoid of alpha NaN", 13, R::kWrongAt1, image, -2, 2,
       single("HardSigmoid", [](onnx::NodeProto* n) { floatAttr(n, "alpha", NAN); }),
       nanEverywhere(), "has alpha that is not a finite number"},
      {"Celu of alpha NaN", 13, R::kWrongAt1, image, -2, 2,
       single("Celu", [](onnx::NodeProto* n) { floatAttr(n, "alpha", NAN); }), nanEverywhere(),
       "has alpha that is not a finite number"},
      {"Clip of operator set 6, max NaN", 6, R::kImportFails, image, -2, 2,
       single("Clip", [](onnx::NodeProto* n) { floatAttr(n, "max", NAN); }), noReference,
       "has max that is not a finite number"},
      {"Clip of a minimum of 2 elements", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) {
         // One minimum per channel, where Clip takes a single value.
         b.initializer("lo", {2, 1, 1}, {-1.0f, -0.5f});
         b.node("Clip", {"x", "lo"}, {"y"});
       },
       noReference, "has minimum 'lo' of 2 elements where 1 belong"},
      {"Clip of a minimum a layer gives", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) {
         // No axes means all of them, and keepdims 0 leaves a scalar: the shape Clip wants, but
         // computed from x and so unknown at import.
         OnnxBuilder::attr(b.node("ReduceMin", {"x"}, {"lo"}), "keepdims", int64_t{0});
         b.node("Clip", {"x", "lo"}, {"y"});
       },
       noReference, "takes its minimum 'lo' from the input data; it must be a constant"},
      {"Pow of an infinite exponent", 13, R::kRightAt16, image, 0.5f, 2,
       [](OnnxBuilder& b) {
         // With x from 0.5 to 2 the power is 0 below 1 and infinite above. The first comparison in
         // close settles equal infinities.
         b.initializer("p", {}, {INFINITY});
         b.node("Pow", {"x", "p"}, {"y"});
       },
       unary([](double v) { return std::pow(v, INFINITY); })},
      {"Pow of an exponent per channel", 13, R::kImportFails, image, 0.5f, 2,
       [](OnnxBuilder& b) {
         b.initializer("p", {2, 1, 1}, {2.0f, 3.0f});
         b.node("Pow", {"x", "p"}, {"y"});
       },
       noReference, "has exponent 'p' of 2 elements where 1 belong"},
      {"Pow of an exponent a layer gives", 13, R::kImportFails, image, 0.5f, 2,
       [](OnnxBuilder& b) {
         b.node("Sigmoid", {"x"}, {"s"});
         b.node("Pow", {"x", "s"}, {"y"});
       },
       noReference, "takes its exponent 's' from the input data"},
      // Its layer writes past its output: the heap is found corrupted at a later free.
      {"Add of a constant of 5 axes", 13, R::kCorruptsHeap, {2, 3, 4}, -2, 2,
       [](OnnxBuilder& b) {
         // Five axes against four: by ONNX's broadcasting x would gain a leading axis, and the two
         // values fall on its channels.
         b.initializer("c", {1, 1, 2, 1, 1}, {1.0f, 2.0f});
         b.node("Add", {"x", "c"}, {"y"});
       },
       noReference, "broadcasts the constant 'c' of 5 axes onto an input of 4"},
      {"Add of computed inputs of 4 and 2 axes", 13, R::kRunFails, image, -2, 2,
       addMeanOf({0, 1}), noReference, "adds inputs of 4 and 2 axes"},
      {"Mul by an 8-bit constant", 14, R::kWrongAt1, image, -50, 50,
       [](OnnxBuilder& b) {
         // Inputs within 50, doubled at most, stay within 100 and so inside int8. The Cast drops
         // the fraction, which the reference follows with std::trunc.
         OnnxBuilder::attr(b.node("Cast", {"x"}, {"x8"}), "to", onnx::TensorProto::INT8);
         onnx::TensorProto c;
         c.set_name("c");
         c.set_data_type(onnx::TensorProto::INT8);
         for (const int64_t d : {2, 1, 1}) c.add_dims(d);
         c.set_raw_data(std::string{char(1), char(2)});
         b.tensor(c);
         b.node("Mul", {"x8", "c"}, {"p"});
         OnnxBuilder::attr(b.node("Cast", {"p"}, {"y"}), "to", onnx::TensorProto::FLOAT);
       },
       [](const Blob& x) {
         Blob y = x;
         for (size_t i = 0; i < y.v.size(); ++i)
           y.v[i] = std::trunc(x.v[i]) * static_cast<float>((i / 12) % 2 + 1);
         return y;
       },
       "combines its input with the constant 'c' of element type 3"},
      {"Greater of the constant first", 13, R::kWrongAt1, image, -2, 2,
       [](OnnxBuilder& b) {
         b.initializer("k", {}, {0.5f});
         // k > x and not x > k: the reference keeps this order of the operands.
         b.node("Greater", {"k", "x"}, {"bool"});
         OnnxBuilder::attr(b.node("Cast", {"bool"}, {"y"}), "to", onnx::TensorProto::FLOAT);
       },
       unary([](double v) { return 0.5 > v ? 1.0 : 0.0; }), "takes the constant second"},
      {"Greater than a constant along the width", 13, R::kRunFails, image, -2, 2,
       [](OnnxBuilder& b) {
         b.initializer("k", {4}, {0.5f, -0.5f, 0.0f, 1.0f});
         b.node("Greater", {"x", "k"}, {"bool"});
         OnnxBuilder::attr(b.node("Cast", {"bool"}, {"y"}), "to", onnx::TensorProto::FLOAT);
       },
       noReference, "has operand 'k' of 4 elements where 1 belong"},
      {"Greater than a layer of another shape", 13, R::kRunFails, image, -2, 2,
       [](OnnxBuilder& b) {
         onnx::NodeProto* mean = b.node("ReduceMean", {"x"}, {"m"});
         // keepdims stays at 1, so m is N x 1 x 3 x 4 and the comparison has to broadcast it over
         // the two channels.
         OnnxBuilder::attr(mean, "axes", Dims{1});
         b.node("Greater", {"x", "m"}, {"bool"});
         OnnxBuilder::attr(b.node("Cast", {"bool"}, {"y"}), "to", onnx::TensorProto::FLOAT);
       },
       noReference, "compares inputs of other shapes"},
      {"Dropout whose mask is read", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) {
         // The second output is the boolean mask. It alone goes on to "y", and "d" is not read.
         b.node("Dropout", {"x"}, {"d", "mask"});
         OnnxBuilder::attr(b.node("Cast", {"mask"}, {"y"}), "to", onnx::TensorProto::FLOAT);
       },
       noReference, "gives its mask, which its layer does not"},
      // Matrix products.
      {"Gemm of a 3-axis input", 13, R::kRunFails, {2, 3}, -2, 2, gemm(), noReference,
       "its layer handles 2"},
      {"Gemm of weights a Relu gives", 13, R::kImportFails, {3}, -2, 2,
       [](OnnxBuilder& b) {
         b.initializer("W0", {4, 3}, weightsOf(12, 38));
         b.node("Relu", {"W0"}, {"Wr"});
         // Builds the usual Gemm with input 1 pointed at the Relu's output; the helper's own W is
         // added but not read.
         gemm([](OnnxBuilder&, onnx::NodeProto* n) { n->set_input(1, "Wr"); })(b);
       },
       noReference, "takes its weights 'Wr' from another node"},
      {"Gemm of 3-axis weights", 13, R::kImportFails, {3}, -2, 2,
       gemm([](OnnxBuilder& b, onnx::NodeProto* n) {
         b.initializer("W3", {1, 4, 3}, weightsOf(12, 31));
         n->set_input(1, "W3");
       }),
       noReference, "has weights of 3 axes, not 2"},
      {"Gemm of weights one column short", 13, R::kRunFails, {3}, -2, 2,
       gemm([](OnnxBuilder& b, onnx::NodeProto* n) {
         // 4 x 2 transposed has 2 rows, which the 3 columns of x cannot multiply.
         b.initializer("W2", {4, 2}, weightsOf(8, 32));
         n->set_input(1, "W2");
       }),
       noReference, "multiplies 3 columns by weights of 2 rows"},
      {"Gemm of a bias of 3 for 4 columns", 13, R::kImportFails, {3}, -2, 2,
       gemm([](OnnxBuilder& b, onnx::NodeProto* n) {
         b.initializer("b3", {3}, weightsOf(3, 33));
         n->set_input(2, "b3");
       }),
       noReference, "has bias 'b3' of 3 elements where 4 belong"},
      {"Gemm of alpha NaN", 13, R::kWrongAt1, {3}, -2, 2,
       gemm([](OnnxBuilder&, onnx::NodeProto* n) { floatAttr(n, "alpha", NAN); }),
       nanEverywhere(), "has alpha that is not a finite number"},
      {"MatMul of 3-axis constant weights", 13, R::kImportFails, {2, 3}, -2, 2,
       [](OnnxBuilder& b) {
         b.initializer("W", {2, 3, 4}, weightsOf(24, 34));
         b.node("MatMul", {"x", "W"}, {"y"});
       },
       noReference, "has weights of 3 axes, not 2"},
      {"MatMul of computed inputs of other leading axes", 13, R::kImportFails, {2, 3}, -2, 2,
       [](OnnxBuilder& b) {
         // t is N x 3 x 2 and its mean over the batch 3 x 2. The product of x (N x 2 x 3) with m
         // is thus one that ONNX allows, a single matrix broadcast over the batch.
         OnnxBuilder::attr(b.node("Transpose", {"x"}, {"t"}), "perm", Dims{0, 2, 1});
         onnx::NodeProto* mean = b.node("ReduceMean", {"t"}, {"m"});
         OnnxBuilder::attr(mean, "axes", Dims{0});
         OnnxBuilder::attr(mean, "keepdims", int64_t{0});
         b.node("MatMul", {"x", "m"}, {"y"});
       },
       noReference, "multiplies computed inputs of other leading axes"},
      {"MatMul of weights one row short", 13, R::kRunFails, {3}, -2, 2,
       [](OnnxBuilder& b) {
         b.initializer("W", {2, 4}, weightsOf(8, 35));
         b.node("MatMul", {"x", "W"}, {"y"});
       },
       noReference, "multiplies 3 columns by 2 rows"},
      // Shapes, indexing and resizing.
      // A sum of two layers of other shapes: the first row of a 1 x 4 x 4 input added to every row
      // (as an attention reader adds its query to its keys). OpenCV's Scale layer lays the row's
      // four values along the rows instead.
      {"Add of a row to every row of an input as long as wide", 13, R::kWrongAt1, {4, 4}, -2, 2,
       [](OnnxBuilder& b) {
         b.initializerInt64("starts", {1}, {0});
         b.initializerInt64("ends", {1}, {1});
         b.initializerInt64("axes", {1}, {1});
         // The Relu makes both operands of the Add computed ones: r of N x 4 x 4 and its own first
         // row of N x 1 x 4.
         b.node("Relu", {"x"}, {"r"});
         b.node("Slice", {"r", "starts", "ends", "axes"}, {"row"});
         b.node("Add", {"r", "row"}, {"y"});
       },
       [](const Blob& x) {
         Blob y = x;
         const size_t rows = 4, cols = 4, image = rows * cols;
         for (size_t i = 0; i < y.v.size(); ++i) {
           // n * image + c is column c of row 0 in the same image, the value added to each row of
           // it.
           const size_t n = i / image, c = i % cols;
           y.v[i] = std::max(x.v[i], 0.0f) + std::max(x.v[n * image + c], 0.0f);
         }
         return y;
       },
       "which OpenCV's layer lays along axes 1 to 1 of the latter"},
      {"Concat of the input with a constant", 13, R::kWrongAt1, image, -2, 2,
       [](OnnxBuilder& b) {
         // The constant has a batch of 1, so the join fits a run of one image. The reference fills
         // one image accordingly: 24 values of x, then 24 of k.
         b.initializer("k", {1, 2, 3, 4}, weightsOf(24, 51));
         OnnxBuilder::attr(b.node("Concat", {"x", "k"}, {"y"}), "axis", 1);
       },
       [](const Blob& x) {
         const std::vector<float> k = weightsOf(24, 51);
         Blob y = zeros({x.dims[0], 4, 3, 4});
         for (size_t i = 0; i < 24; ++i) {
           y.v[i] = x.v[i];
           y.v[24 + i] = k[i];
         }
         return y;
       },
       "joins the graph input 'x', which only it reads, with a constant"},
      {"Concat of the input, read by another node too, with a constant", 13, R::kRightAt1, image,
       -2, 2,
       [](OnnxBuilder& b) {
         b.initializer("k", {1, 2, 3, 4}, weightsOf(24, 51));
         OnnxBuilder::attr(b.node("Concat", {"x", "k"}, {"c"}), "axis", 1);
         // A second reader of x. With it the join with the constant is right at one image, where
         // the row above, whose Concat alone reads x, is wrong.
         b.node("Relu", {"x"}, {"r"});
         OnnxBuilder::attr(b.node("Concat", {"c", "r"}, {"y"}), "axis", 1);
       },
       [](const Blob& x) {
         const std::vector<float> k = weightsOf(24, 51);
         Blob y = zeros({x.dims[0], 6, 3, 4});
         for (size_t i = 0; i < 24; ++i) {
           y.v[i] = x.v[i];
           y.v[24 + i] = k[i];
           y.v[48 + i] = std::max(x.v[i], 0.0f);
         }
         return y;
       }},
      {"Concat on axis 4", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) { OnnxBuilder::attr(b.node("Concat", {"x", "x"}, {"y"}), "axis", 4); },
       noReference, "has axis 4 on a tensor of 4 axes"},
      {"Reshape to -1 twice", 13, R::kImportFails, image, -2, 2, reshapeTo({1, -1, -1}),
       noReference, "has the target shape [1, -1, -1], which is not one"},
      {"Reshape to a shape that does not hold its input", 13, R::kImportFails, image, -2, 2,
       reshapeTo({1, 2, 3, 5}), noReference, "which does not hold its input's 24 elements"},
      {"Flatten on axis 5", 13, R::kImportFails, image, -2, 2,
       single("Flatten", [](onnx::NodeProto* n) { OnnxBuilder::attr(n, "axis", 5); }), noReference,
       "has axis 5 on a tensor of 4 axes"},
      {"Transpose by a perm of 3 axes", 13, R::kImportFails, image, -2, 2,
       single("Transpose", [](onnx::NodeProto* n) { OnnxBuilder::attr(n, "perm", Dims{0, 2, 1}); }),
       noReference, "has perm [0, 2, 1], not a permutation of its 4 axes"},
      {"Squeeze of an axis of 2", 13, R::kImportFails, image, -2, 2, withAxes("Squeeze", {1}),
       noReference, "squeezes axis 1, which is not of length 1"},
      {"Squeeze of axis 4", 13, R::kImportFails, image, -2, 2, withAxes("Squeeze", {4}),
       noReference, "has axis 4 on a tensor of 4 axes"},
      {"Squeeze of axis 0 twice", 13, R::kImportFails, image, -2, 2, withAxes("Squeeze", {0, 0}),
       noReference, "names axis 0 twice"},
      {"Unsqueeze on axis 9", 13, R::kImportFails, image, -2, 2, withAxes("Unsqueeze", {9}),
       noReference, "has axis 9 on a tensor of 5 axes"},
      {"Unsqueeze without axes", 11, R::kImportFails, image, -2, 2, single("Unsqueeze"),
       noReference, "has no axes"},
      // OpenCV follows the axis past the input's shape.
      {"Gather on axis 4", 13, R::kCrashes, image, -2, 2, gatherAt(4, {}, {0}), noReference,
       "has axis 4 on a tensor of 4 axes"},
      {"Gather of index -3 of an axis of 2", 13, R::kImportFails, image, -2, 2,
       gatherAt(1, {}, {-3}), noReference, "gathers index -3 of an axis of 2"},
      {"Gather of two indices from a layer's output", 13, R::kImportFails, image, -2, 2,
       gatherAt(3, {2}, {3, 0}), noReference,
       "gathers from computed data by indices of 1 axes; its layer takes one index"},
      {"Gather by indices from the input data", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) {
         // keepdims 0 drops the channel axis. The indices are computed from x, so nothing is known
         // of them at import.
         onnx::NodeProto* arg = b.node("ArgMax", {"x"}, {"i"});
         OnnxBuilder::attr(arg, "axis", 1);
         OnnxBuilder::attr(arg, "keepdims", int64_t{0});
         OnnxBuilder::attr(b.node("Gather", {"x", "i"}, {"y"}), "axis", 1);
       },
       noReference, "takes its indices 'i' from the input data"},
      {"Shape from axis 1", 15, R::kRunFails, image, -2, 2,
       [](OnnxBuilder& b) {
         // The attribute exists from operator set 15 on, hence the row's number. From axis 1 the
         // shape is [2, 3, 4], which does not depend on the batch.
         OnnxBuilder::attr(b.node("Shape", {"x"}, {"s"}), "start", 1);
         OnnxBuilder::attr(b.node("Cast", {"s"}, {"y"}), "to", onnx::TensorProto::FLOAT);
       },
       [](const Blob&) { return Blob{{3}, {2, 3, 4}}; },
       "gives part of a shape, which its layer does not"},
      {"Split on axis 4", 11, R::kImportFails, image, -2, 2, splitOf(4, {}), noReference,
       "has axis 4 on a tensor of 4 axes"},
      {"Split into parts 1 and 3 by an input", 13, R::kWrongAt1, image, -2, 2,
       [](OnnxBuilder& b) {
         // From operator set 13 on the parts are an input. "y" is the first part, one column wide,
         // so the reference takes the first of each 4 values.
         b.initializerInt64("parts", {2}, {1, 3});
         OnnxBuilder::attr(b.node("Split", {"x", "parts"}, {"y", "z"}), "axis", 3);
       },
       [](const Blob& x) {
         Blob y = zeros({x.dims[0], 2, 3, 1});
         for (size_t i = 0; i < y.v.size(); ++i) y.v[i] = x.v[i * 4];
         return y;
       },
       "has split [1, 3] of unequal parts as an input, which its layer does not follow"},
      {"Split into a part of 0", 11, R::kRunFails, image, -2, 2, splitOf(3, {0, 4}), noReference,
       "has split [0, 4], a part below 1"},
      {"Slice of starts and ends of different lengths", 13, R::kImportFails, image, -2, 2,
       sliceOf({0, 0}, {2}, {3, 2}, {}), noReference,
       "has starts, ends, axes and steps of different lengths"},
      {"Slice on axis 3 twice", 13, R::kImportFails, image, -2, 2, sliceOf({0, 1}, {2, 3}, {3, 3}, {}),
       noReference, "names axis 3 twice"},
      {"Slice of step 0", 13, R::kImportFails, image, -2, 2, sliceOf({0}, {2}, {3}, {0}),
       noReference, "has steps [0], below 1"},
      {"Slice of step -1 of a layer's output", 13, R::kImportFails, image, -2, 2,
       sliceOf({-1}, {-100}, {3}, {-1}), noReference, "has steps [-1], below 1"},
      {"Pad of an unknown mode", 13, R::kRunFails, image, -2, 2,
       [](OnnxBuilder& b) {
         b.initializerInt64("p", {8}, {0, 0, 1, 1, 0, 0, 1, 1});
         stringAttr(b.node("Pad", {"x", "p"}, {"y"}), "mode", "foo");
       },
       noReference, "has the unknown mode 'foo'"},
      {"Pad of -1", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) {
         // The entries are the begins of the four axes, then their ends. The fourth is the begin
         // of the width, where ONNX takes -1 as cutting a column off.
         b.initializerInt64("p", {8}, {0, 0, 0, -1, 0, 0, 0, 0});
         b.node("Pad", {"x", "p"}, {"y"});
       },
       noReference, "has pads [0, 0, 0, -1, 0, 0, 0, 0], below 0"},
      {"DepthToSpace of an unknown mode", 13, R::kImportFails, {8, 2, 3}, -2, 2,
       single("DepthToSpace",
              [](onnx::NodeProto* n) {
                OnnxBuilder::attr(n, "blocksize", 2);
                stringAttr(n, "mode", "FOO");
              }),
       noReference, "has the unknown mode 'FOO'"},
      {"DepthToSpace of a 3-axis input", 13, R::kImportFails, {8, 3}, -2, 2,
       single("DepthToSpace", [](onnx::NodeProto* n) { OnnxBuilder::attr(n, "blocksize", 2); }),
       noReference, "its layer handles 4"},
      {"Expand to a shape from the input data", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) {
         onnx::NodeProto* arg = b.node("ArgMax", {"x"}, {"i"});
         OnnxBuilder::attr(arg, "axis", 1);
         OnnxBuilder::attr(b.node("Cast", {"i"}, {"s"}), "to", onnx::TensorProto::INT64);
         b.initializerInt64("shape", {4}, {1, 2, 3, 4});
         b.node("Expand", {"x", "shape"}, {"e"});
         b.node("Reshape", {"e", "s"}, {"y"});
       },
       noReference, "takes its shape 's' from the input data"},
      {"Resize of the channels", 13, R::kWrongAt1, image, -2, 2, resizeBy({1, 2, 1, 1}),
       [](const Blob& x) {
         // For i = 30 the output channel is 30 / 12 = 2, which halves to input channel 1, and the
         // place in the plane is 6, so the value is x.v[12 + 6].
         Blob y = zeros({x.dims[0], 4, 3, 4});
         // Image i / 48 of four channels of 12, each from channel c / 2 of the input's two.
         for (size_t i = 0; i < y.v.size(); ++i)
           y.v[i] = x.v[(i / 48) * 24 + (i / 12 % 4) / 2 * 12 + i % 12];
         return y;
       },
       "scales the batch or channel axis"},
      {"Resize of scale 0", 13, R::kRunFails, image, -2, 2, resizeBy({1, 1, 0, 2}), noReference,
       "has a scale that is not a finite number above 0"},
      {"Resize of 3 scales", 13, R::kImportFails, image, -2, 2, resizeBy({1, 1, 2}), noReference,
       "has 3 scales for 4 axes"},
      {"Resize of a 3-axis input", 13, R::kImportFails, {2, 3}, -2, 2, resizeBy({1, 1, 2}),
       noReference, "its layer handles 4"},
      {"MatMul of a 5-axis input", 13, R::kRightAt16, {2, 2, 2, 3}, -2, 2,
       [](OnnxBuilder& b) {
         b.initializer("W", {3, 4}, weightsOf(12, 39));
         b.node("MatMul", {"x", "W"}, {"y"});
       },
       [](const Blob& x) {
         const std::vector<float> w = weightsOf(12, 39);
         // The leading axes fold into a count of rows of 3 values. The dims given here are rows x
         // 4 and not the operator's five axes, which is enough because runDiffers compares the
         // number of values and their order.
         const size_t rows = x.v.size() / 3;
         Blob y = zeros({static_cast<int64_t>(rows), 4});
         for (size_t r = 0; r < rows; ++r)
           for (size_t o = 0; o < 4; ++o)
             for (size_t i = 0; i < 3; ++i) y.v[r * 4 + o] += x.v[r * 3 + i] * w[i * 4 + o];
         return y;
       }},
      // Reductions and normalisations.
      {"BatchNormalization of a 5-axis input", 13, R::kRightAt16, {2, 3, 4, 2}, -2, 2,
       batchNorm(), batchNormReference},
      // OpenCV's importer follows the constant into a null pointer.
      {"BatchNormalization of a constant", 13, R::kCrashes, image, -2, 2,
       batchNorm([](onnx::NodeProto* n) { n->set_input(0, "s"); }),
       noReference, "takes its data 's' from a constant; its layer reads it from a layer"},
      {"BatchNormalization in training mode", 14, R::kWrongAt1, image, -2, 2,
       batchNorm([](onnx::NodeProto* n) {
         // The two outputs added below are the updated mean and variance, which the operator gives
         // in training mode.
         OnnxBuilder::attr(n, "training_mode", int64_t{1});
         n->add_output("running_mean");
         n->add_output("running_var");
       }),
       [](const Blob& x) {  // normalised by the batch's own mean and variance
         Blob y = x;
         const size_t plane = 12, c = 2, n = static_cast<size_t>(x.dims[0]);
         for (size_t k = 0; k < c; ++k) {
           double mean = 0, var = 0;
           // Statistics of channel k over the whole batch and plane, n * 12 values. The mean and
           // variance stored in the model take no part in "y".
           for (size_t s = 0; s < n; ++s)
             for (size_t i = 0; i < plane; ++i) mean += x.v[(s * c + k) * plane + i];
           mean /= static_cast<double>(n * plane);
           for (size_t s = 0; s < n; ++s)
             for (size_t i = 0; i < plane; ++i) var += std::pow(x.v[(s * c + k) * plane + i] - mean, 2);
           var /= static_cast<double>(n * plane);
           for (size_t s = 0; s < n; ++s)
             for (size_t i = 0; i < plane; ++i) {
               // Starts as the copy of the input value. Mean and variance are final by now and
               // were read from x, so it can be overwritten.
               float& v = y.v[(s * c + k) * plane + i];
               v = static_cast<float>(kBnScale[k] * (v - mean) / std::sqrt(var + 1e-5) + kBnBias[k]);
             }
         }
         return y;
       },
       "gives training outputs"},
      {"BatchNormalization of parameters of 1 element for 2 channels", 13, R::kImportFails, image, -2,
       2,
       [](OnnxBuilder& b) {
         b.initializer("one", {1}, {0.5f});
         batchNorm([](onnx::NodeProto* n) { n->set_input(1, "one"); })(b);
       },
       [](const Blob& x) {
         Blob y = batchNormReference(x);
         for (size_t i = 0; i < y.v.size(); ++i) {
           // Takes the channel's own scale off the normal result and applies 0.5 in its place, as
           // if the one element were stretched over both channels.
           const size_t k = (i / 12) % 2;
           y.v[i] = (y.v[i] - kBnBias[k]) / kBnScale[k] * 0.5f + kBnBias[k];
         }
         return y;
       },
       "has parameters 'one' of 1 elements where 2 belong"},
      {"BatchNormalization of a mean a layer gives", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) {
         // Averaging over batch, rows and columns leaves one value per channel: the shape of a
         // mean, but computed from x.
         onnx::NodeProto* mean = b.node("ReduceMean", {"x"}, {"mean"});
         OnnxBuilder::attr(mean, "axes", Dims{0, 2, 3});
         OnnxBuilder::attr(mean, "keepdims", int64_t{0});
         batchNorm([](onnx::NodeProto* n) { n->set_input(3, "mean"); })(b);
       },
       noReference, "takes its parameters 'mean' from another node"},
      // OpenCV's importer follows the constant into a null pointer.
      {"ArgMax of a constant", 13, R::kCrashes, image, -2, 2,
       [](OnnxBuilder& b) {
         b.initializer("c", {3}, {1.0f, 3.0f, 2.0f});
         // Without an axis it runs along axis 0 of the three values; the largest, 3, stands at
         // index 1.
         b.node("ArgMax", {"c"}, {"i"});
         OnnxBuilder::attr(b.node("Cast", {"i"}, {"k"}), "to", onnx::TensorProto::FLOAT);
         b.node("Add", {"x", "k"}, {"y"});
       },
       noReference, "takes its data 'c' from a constant; its layer reads it from a layer"},
      {"ArgMax on axis 4", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) {
         OnnxBuilder::attr(b.node("ArgMax", {"x"}, {"i"}), "axis", 4);
         OnnxBuilder::attr(b.node("Cast", {"i"}, {"y"}), "to", onnx::TensorProto::FLOAT);
       },
       noReference, "has axis 4 on a tensor of 4 axes"},
      {"ReduceMax on axis 5", 13, R::kImportFails, image, -2, 2,
       single("ReduceMax", [](onnx::NodeProto* n) { OnnxBuilder::attr(n, "axes", Dims{5}); }),
       noReference, "has axis 5 on a tensor of 4 axes"},
      {"Softmax on axis 4", 13, R::kImportFails, image, -2, 2,
       single("Softmax", [](onnx::NodeProto* n) { OnnxBuilder::attr(n, "axis", 4); }), noReference,
       "has axis 4 on a tensor of 4 axes"},
      {"CumSum on axis 4", 13, R::kRunFails, image, -2, 2,
       [](OnnxBuilder& b) {
         b.initializerInt64("axis", {}, {4});
         b.node("CumSum", {"x", "axis"}, {"y"});
       },
       noReference, "has axis 4 on a tensor of 4 axes"},
      {"CumSum of an axis of 2 elements", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) {
         b.initializerInt64("axis", {2}, {3, 2});
         b.node("CumSum", {"x", "axis"}, {"y"});
       },
       noReference, "has axis 'axis' of 2 elements where 1 belong"},
      {"LRN of size 2", 13, R::kImportFails, image, -2, 2,
       single("LRN", [](onnx::NodeProto* n) { OnnxBuilder::attr(n, "size", 2); }), noReference,
       "has size 2, not odd and at least 1"},
      {"LRN of a 3-axis input", 13, R::kRunFails, {2, 3}, -2, 2,
       single("LRN", [](onnx::NodeProto* n) { OnnxBuilder::attr(n, "size", 3); }), noReference,
       "its layer handles 4"},
      {"LRN of alpha NaN", 13, R::kWrongAt1, image, -2, 2,
       single("LRN",
              [](onnx::NodeProto* n) {
                OnnxBuilder::attr(n, "size", 3);
                floatAttr(n, "alpha", NAN);
              }),
       nanEverywhere(), "has alpha that is not a finite number"},
      {"InstanceNormalization of a constant", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) {
         b.initializer("c", {1, 2, 3, 4}, weightsOf(24, 40));
         // Normalises the constant into "n"; the Add below brings in x, which would otherwise go
         // unread.
         instanceNormOf("c")(b);
         b.node("Add", {"x", "n"}, {"y"});
       },
       noReference, "takes its data 'c' from a constant; its layer reads it from a layer"},
      {"InstanceNormalization without epsilon", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) {
         // epsilon is the node's one attribute, so clearing the list takes it away.
         instanceNormOf("x", [](onnx::NodeProto* n) { n->clear_attribute(); })(b);
         b.node("Identity", {"n"}, {"y"});
       },
       noReference, "has no epsilon, which its importer reads"},
      {"InstanceNormalization of epsilon 0.5 below 0", 13, R::kRightAt1, image, -2, 2,
       [](OnnxBuilder& b) {
         instanceNormOf("x", [](onnx::NodeProto* n) { n->mutable_attribute(0)->set_f(-0.5f); })(b);
         b.node("Identity", {"n"}, {"y"});
       },
       [](const Blob& x) { return instanceNormWith(x, -0.5); }},
      {"InstanceNormalization of a scale of 1 for 2 channels", 13, R::kWrongAt1, image, -2, 2,
       [](OnnxBuilder& b) {
         b.initializer("one", {1}, {1.5f});
         instanceNormOf("x", [](onnx::NodeProto* n) { n->set_input(1, "one"); })(b);
         b.node("Identity", {"n"}, {"y"});
       },
       [](const Blob& x) {  // the one scale for both channels
         Blob y = instanceNormWith(x, 1e-5);
         // Channel 1 came out with scale -0.5 and bias 1. Taking those off and applying 1.5 with
         // the same bias gives its value by the one shared scale; channel 0 has 1.5 already.
         for (size_t i = 0; i < y.v.size(); ++i)
           if ((i / 12) % 2 == 1) y.v[i] = (y.v[i] - 1.0f) / -0.5f * 1.5f + 1.0f;
         return y;
       },
       "has parameters 'one' of 1 elements where 2 belong"},
      {"MaxUnpool of a 3-axis input", 13, R::kImportFails, {2, 6}, -2, 2,
       [](OnnxBuilder& b) {
         onnx::NodeProto* pool = b.node("MaxPool", {"x"}, {"pooled", "indices"});
         OnnxBuilder::attr(pool, "kernel_shape", Dims{2});
         OnnxBuilder::attr(pool, "strides", Dims{2});
         onnx::NodeProto* unpool = b.node("MaxUnpool", {"pooled", "indices"}, {"y"});
         OnnxBuilder::attr(unpool, "kernel_shape", Dims{2});
         OnnxBuilder::attr(unpool, "strides", Dims{2});
       },
       noReference, "its layer handles 4"},
      {"MaxUnpool of indices an ArgMax gives", 13, R::kImportFails, {2, 4, 6}, -2, 2,
       [](OnnxBuilder& b) {
         onnx::NodeProto* pool = b.node("MaxPool", {"x"}, {"pooled"});
         OnnxBuilder::attr(pool, "kernel_shape", Dims{2, 2});
         OnnxBuilder::attr(pool, "strides", Dims{2, 2});
         // Integers of the type MaxUnpool expects, but channel numbers and not positions that a
         // pooling recorded.
         OnnxBuilder::attr(b.node("ArgMax", {"pooled"}, {"indices"}), "axis", 1);
         onnx::NodeProto* unpool = b.node("MaxUnpool", {"pooled", "indices"}, {"y"});
         OnnxBuilder::attr(unpool, "kernel_shape", Dims{2, 2});
         OnnxBuilder::attr(unpool, "strides", Dims{2, 2});
       },
       noReference, "from other than a MaxPool's indices"},
      // Recurrent layers.
      {"LSTM of a constant sequence", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) {
         Recurrent(4).add(b);
         b.initializer("c", {kSteps, 1, kFeatures}, weightsOf(kSteps * kFeatures, 43));
         OnnxBuilder::attr(b.node("LSTM", {"c", "W", "R", "B"}, {"h"}), "hidden_size", kHidden);
         b.initializerInt64("shape", {4}, {1, 2, 3, 4});
         b.node("Reshape", {"h", "shape"}, {"k"});
         b.node("Add", {"x", "k"}, {"y"});
       },
       noReference, "takes its data 'c' from a constant; its layer reads it from a layer"},
      {"LSTM of a clip", 14, R::kWrongAt1, {kSteps, kFeatures}, -2, 2,
       lstmWith([](OnnxBuilder&, onnx::NodeProto* n) { floatAttr(n, "clip", 0.1f); }),
       [](const Blob& x) { return lstmVariant(x, 0.1, false, kSteps); },
       "has clip, which its layer does not follow"},
      {"LSTM of activations Relu, Tanh, Tanh", 14, R::kImportFails, {kSteps, kFeatures}, -2, 2,
       lstmWith([](OnnxBuilder&, onnx::NodeProto* n) {
         // One name each for the gates, the candidate and the output, the operator's f, g and h.
         // Relu for the gates is what lstmVariant computes with reluGates.
         onnx::AttributeProto* a = n->add_attribute();
         a->set_name("activations");
         a->set_type(onnx::AttributeProto::STRINGS);
         for (const char* f : {"Relu", "Tanh", "Tanh"}) a->add_strings(f);
       }),
       [](const Blob& x) { return lstmVariant(x, 0, true, kSteps); },
       "has activations, which its layer does not follow"},
      {"LSTM of sequence lengths 2 of 3 steps", 14, R::kImportFails, {kSteps, kFeatures}, -2, 2,
       lstmWith([](OnnxBuilder& b, onnx::NodeProto* n) {
         // One length per sequence, so a single entry serves the run of one image. The third step
         // then gives zeros, as lstmVariant leaves it with 2 steps.
         onnx::TensorProto t;
         t.set_name("lengths");
         t.set_data_type(onnx::TensorProto::INT32);
         t.add_dims(1);
         t.add_int32_data(2);
         b.tensor(t);
         n->add_input("lengths");
       }),
       [](const Blob& x) { return lstmVariant(x, 0, false, 2); },
       "has sequence lengths other than its 3 steps"},
      {"LSTM of an initial state a Slice gives", 14, R::kImportFails, {kSteps, kFeatures}, -2, 2,
       [](OnnxBuilder& b) {
         b.initializer("h0from", {1, 1, kHidden}, weightsOf(kHidden, 44));
         // The initial state is the output of a node over a constant and not an initializer.
         b.node("Relu", {"h0from"}, {"h0"});
         sequenceInput(b);
         Recurrent(4).add(b);
         OnnxBuilder::attr(b.node("LSTM", {"seq", "W", "R", "B", "", "h0"}, {"y"}), "hidden_size",
                           kHidden);
       },
       noReference, "takes its initial state 'h0' from another node"},
      {"LSTM of bias of 16-bit floats", 14, R::kImportFails, {kSteps, kFeatures}, -2, 2,
       lstmWith([](OnnxBuilder& b, onnx::NodeProto* n) {
         onnx::TensorProto t;
         t.set_name("B16");
         t.set_data_type(onnx::TensorProto::FLOAT16);
         t.add_dims(1);
         t.add_dims(8 * kHidden);
         // 4 gates with input and recurrent biases make 8 * kHidden elements, 2 bytes each.
         t.set_raw_data(std::string(16 * kHidden, '\0'));
         b.tensor(t);
         n->set_input(3, "B16");
       }),
       noReference, "has bias 'B16' of element type 10, not 32-bit floats"},
      {"LSTM of hidden_size 0", 14, R::kImportFails, {kSteps, kFeatures}, -2, 2,
       lstmWith([](OnnxBuilder&, onnx::NodeProto* n) {
         // Attribute 0 is hidden_size, the one attribute lstmWith sets before the edit.
         n->mutable_attribute(0)->set_i(0);
       }),
       noReference, "has no hidden_size of at least 1"},
      {"GRU without an initial state", 14, R::kImportFails, {kSteps, kFeatures}, -2, 2,
       gruWith([](OnnxBuilder&, onnx::NodeProto* n) { n->mutable_input()->RemoveLast(); }),
       noReference, "has no bias or no initial state; its layer reads both"},
      {"GRU in reverse", 14, R::kWrongAt1, {kSteps, kFeatures}, -2, 2,
       gruWith([](OnnxBuilder&, onnx::NodeProto* n) { stringAttr(n, "direction", "reverse"); }),
       gruReverse, "has direction 'reverse', which its layer does not follow"},
      {"GRU whose last state is read", 14, R::kRunFails, {kSteps, kFeatures}, -2, 2,
       gruWith([](OnnxBuilder&, onnx::NodeProto* n) {
         // The output over all steps is renamed and left unread; "y" becomes the second output,
         // the state after the last step.
         n->set_output(0, "all");
         n->add_output("y");
       }),
       noReference, "gives its last state, which its layer does not"},
      // Quantisation.
      {"QuantizeLinear whose 8-bit values a Relu reads", 14, R::kRunFails, image, -2, 2,
       [](OnnxBuilder& b) {
         scalar(b, "x_scale", 0.05f);
         int8Scalar(b, "x_zero_point", 0);
         b.node("QuantizeLinear", {"x", "x_scale", "x_zero_point"}, {"x_quantized"});
         // The Relu runs on the integers. With a zero point of 0 they have the sign of the real
         // values, so the reference is the rounded value held between 0 and 127, not scaled back.
         b.node("Relu", {"x_quantized"}, {"r"});
         OnnxBuilder::attr(b.node("Cast", {"r"}, {"y"}), "to", onnx::TensorProto::FLOAT);
       },
       [](const Blob& x) {
         Blob y = x;
         for (float& v : y.v) v = static_cast<float>(std::clamp(std::nearbyint(v / 0.05), 0.0, 127.0));
         return y;
       },
       "gives its 8-bit values to other than DequantizeLinear, QLinearConv, QLinearMatMul or another "
       "8-bit layer"},
      {"DequantizeLinear by a scale other than its input's", 13, R::kRightAt16, image, -2, 2,
       [](OnnxBuilder& b) {
         scalar(b, "x_scale", 0.05f);
         int8Scalar(b, "x_zero_point", 0);
         scalar(b, "other_scale", 0.1f);
         b.node("QuantizeLinear", {"x", "x_scale", "x_zero_point"}, {"x_quantized"});
         // Integers made by a scale of 0.05 and read by 0.1, so each value is twice that of
         // fakeQuantize.
         b.node("DequantizeLinear", {"x_quantized", "other_scale", "x_zero_point"}, {"y"});
       },
       [](const Blob& x) {
         Blob y = fakeQuantize(x);
         for (float& v : y.v) v *= 2;
         return y;
       },
      },
      {"QuantizeLinear of an unsigned zero point", 13, R::kRightAt16, image, -2, 2,
       [](OnnxBuilder& b) {
         scalar(b, "x_scale", 0.05f);
         onnx::TensorProto z;
         z.set_name("x_zero_point");
         z.set_data_type(onnx::TensorProto::UINT8);
         // With zero point 100 the unsigned integers cover real values from -100 * 0.05 = -5 to
         // 155 * 0.05 = 7.75, which inputs within 2 do not leave.
         z.set_raw_data(std::string(1, char(100)));
         b.tensor(z);
         b.node("QuantizeLinear", {"x", "x_scale", "x_zero_point"}, {"x_quantized"});
         b.node("DequantizeLinear", {"x_quantized", "x_scale", "x_zero_point"}, {"y"});
       },
       [](const Blob& x) {
         Blob y = x;
         for (float& v : y.v)
           v = static_cast<float>((std::clamp(std::nearbyint(v / 0.05) + 100, 0.0, 255.0) - 100) * 0.05);
         return y;
       },
      },
      {"QuantizeLinear of scale 0", 13, R::kRightAt16, image, -2, 2,
       [](OnnxBuilder& b) {
         scalar(b, "x_scale", 0.0f);
         int8Scalar(b, "x_zero_point", 0);
         b.node("QuantizeLinear", {"x", "x_scale", "x_zero_point"}, {"x_quantized"});
         // Whatever integer the division by 0 leaves, this node multiplies it by the scale 0, so
         // the reference is 0 throughout.
         b.node("DequantizeLinear", {"x_quantized", "x_scale", "x_zero_point"}, {"y"});
       },
       unary([](double) { return 0.0; })},
      {"Relu whose output is named as an 8-bit layer's", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) {
         // The ending _quantized on the output of a float layer is what the row measures; the
         // Identity gives the graph its usual "y".
         b.node("Relu", {"x"}, {"r_quantized"});
         b.node("Identity", {"r_quantized"}, {"y"});
       },
       unary([](double v) { return std::max(v, 0.0); }),
       "a name OpenCV's importer takes for an 8-bit layer's"},
      // What every node is checked for.
      {"A node of an operator outside the list", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) {
         b.node("NonZero", {"x"}, {"nz"});
         OnnxBuilder::attr(b.node("Cast", {"nz"}, {"y"}), "to", onnx::TensorProto::FLOAT);
       },
       noReference, "(NonZero) is of an operator that is not supported"},
      {"A node of another domain", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) { b.node("Relu", {"x"}, {"y"})->set_domain("com.example"); },
       noReference, "is of the domain 'com.example', which is not supported"},
      {"A node giving a name already defined", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) {
         // Two nodes give "y". The reference follows the first, but the import fails before
         // anything is compared with it.
         b.node("Relu", {"x"}, {"y"});
         b.node("Neg", {"x"}, {"y"});
       },
       unary([](double v) { return std::max(v, 0.0); }), "gives 'y', which is already defined"},
      {"A weight with an axis of 0", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) {
         // An axis of 0 leaves no elements, so no values go with it.
         b.initializer("c", {2, 0, 1}, {});
         b.node("Add", {"x", "c"}, {"y"});
       },
       noReference, "tensor 'c' has a dimension of 0"},
      {"A slice to an empty axis", 13, R::kImportFails, image, -2, 2, sliceOf({2}, {2}, {3}, {}),
       noReference, "with an axis of length 0"},
      {"A tensor of 7 axes", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) {
         // Three axes on top of four make seven. The Squeeze takes the same three off again, so x
         // would come through unchanged.
         b.initializerInt64("a", {3}, {4, 5, 6});
         b.node("Unsqueeze", {"x", "a"}, {"u"});
         b.node("Squeeze", {"u", "a"}, {"y"});
       },
       unary([](double v) { return v; }), "of 7 axes, more than 6"},
      // More forms of the window operators, resizing and recurrent weights.
      {"MaxUnpool of strides other than its MaxPool's", 13, R::kRunFails, {2, 4, 6}, -2, 2,
       [](OnnxBuilder& b) {
         onnx::NodeProto* pool = b.node("MaxPool", {"x"}, {"pooled", "indices"});
         OnnxBuilder::attr(pool, "kernel_shape", Dims{2, 2});
         OnnxBuilder::attr(pool, "strides", Dims{2, 2});
         onnx::NodeProto* unpool = b.node("MaxUnpool", {"pooled", "indices"}, {"y"});
         OnnxBuilder::attr(unpool, "kernel_shape", Dims{2, 2});
         OnnxBuilder::attr(unpool, "strides", Dims{1, 1});
       },
       noReference, "has strides other than the MaxPool that gives its indices"},
      // OpenCV divides by the group.
      {"Conv of group 0", 13, R::kCrashes, {2, 6, 7}, -2, 2,
       conv3x3([](onnx::NodeProto* n) { OnnxBuilder::attr(n, "group", int64_t{0}); }), noReference,
       "has group 0, less than 1"},
      {"ConvTranspose of 5-axis weights on a 4-axis input", 13, R::kRunFails, {1, 4, 5}, -2, 2,
       [](OnnxBuilder& b) {
         b.initializer("W", {1, 1, 1, 1, 1}, {1.0f});
         OnnxBuilder::attr(b.node("ConvTranspose", {"x", "W"}, {"y"}), "kernel_shape", Dims{1, 1});
       },
       noReference, "has weights of 5 axes, not 4"},
      {"Resize to sizes of other channels", 13, R::kWrongAt1, image, -2, 2,
       [](OnnxBuilder& b) {
         b.initializerInt64("sizes", {4}, {1, 4, 3, 4});
         // The two empty names pass over roi and scales, which leaves the sizes as the fourth
         // input.
         stringAttr(b.node("Resize", {"x", "", "", "sizes"}, {"y"}), "mode", "nearest");
       },
       [](const Blob& x) {
         Blob y = zeros({x.dims[0], 4, 3, 4});
         // Image i / 48 of four channels of 12, each from channel c / 2 of the input's two.
         for (size_t i = 0; i < y.v.size(); ++i)
           y.v[i] = x.v[(i / 48) * 24 + (i / 12 % 4) / 2 * 12 + i % 12];
         return y;
       },
       "resizes the batch or channel axis"},
      {"Upsample without scales", 7, R::kImportFails, image, -2, 2, single("Upsample"), noReference,
       "has no scales"},
      {"LSTM of weights for another hidden size", 14, R::kImportFails, {kSteps, kFeatures}, -2, 2,
       lstmWith([](OnnxBuilder&, onnx::NodeProto* n) { n->mutable_attribute(0)->set_i(6); }),
       noReference, "its layer reads [1, 24, 4]"},
      {"MatMul by constant weights transposed without a perm", 13, R::kRunFails, {2}, -2, 2,
       [](OnnxBuilder& b) {
         b.initializer("W", {3, 2}, weightsOf(6, 45));
         // Without a perm the operator reverses the axes: 3 x 2 becomes 2 x 3, which fits the 2
         // columns of x.
         b.node("Transpose", {"W"}, {"Wt"});
         b.node("MatMul", {"x", "Wt"}, {"y"});
       },
       noReference,
       "has no perm; folded, it keeps the axes of its constant in place, where the operator "
       "reverses them"},
      {"Pad of operator set 2 without pads", 2, R::kImportFails, image, -2, 2, single("Pad"),
       noReference, "has no pads"},
      {"DepthToSpace of block size 0", 13, R::kImportFails, {8, 2, 3}, -2, 2,
       single("DepthToSpace", [](onnx::NodeProto* n) { OnnxBuilder::attr(n, "blocksize", 0); }),
       noReference, "has no blocksize of at least 1"},
      {"Resize of neither scales nor sizes", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) { b.node("Resize", {"x", "", ""}, {"y"}); }, noReference,
       "has neither scales nor sizes"},
      {"Constant of a value_float", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) {
         floatAttr(b.node("Constant", {}, {"c"}), "value_float", 2.0f);
         b.node("Add", {"x", "c"}, {"y"});
       },
       unary([](double v) { return v + 2; }), "gives its value other than as one tensor 'value'"},
      {"MaxUnpool to an output_shape", 13, R::kWrongAt1, {2, 4, 6}, -2, 2,
       [](OnnxBuilder& b) {
         onnx::NodeProto* pool = b.node("MaxPool", {"x"}, {"pooled", "indices"});
         OnnxBuilder::attr(pool, "kernel_shape", Dims{2, 2});
         OnnxBuilder::attr(pool, "strides", Dims{2, 2});
         b.initializerInt64("shape", {4}, {1, 2, 5, 7});
         onnx::NodeProto* unpool = b.node("MaxUnpool", {"pooled", "indices", "shape"}, {"y"});
         OnnxBuilder::attr(unpool, "kernel_shape", Dims{2, 2});
         OnnxBuilder::attr(unpool, "strides", Dims{2, 2});
       },
       [](const Blob& x) {  // each largest value at its index into the larger output
         const Blob placed = maxUnpool(x);
         Blob y = zeros({x.dims[0], 2, 5, 7});
         // The indices count over the tensor that was pooled, 1 x 2 x 4 x 6, and serve as flat
         // positions in the larger output. Each value therefore keeps its flat place, among the
         // first 48 of 70.
         std::copy(placed.v.begin(), placed.v.end(), y.v.begin());
         return y;
       },
       "has an output_shape, which its layer does not follow"},
      // OpenCV's layer steps its read position once per element after the axis.
      {"CumSum along axis 2", 13, R::kWrongAt1, image, -2, 2,
       [](OnnxBuilder& b) {
         b.initializerInt64("axis", {}, {2});
         b.node("CumSum", {"x", "axis"}, {"y"});
       },
       cumSumOfRows, "sums along axis 2 with 4 elements after it per step"},
      {"CumSum along an axis Shape and Gather give", 13, R::kWrongAt1, image, -2, 2,
       [](OnnxBuilder& b) {
         // The shape is [N, 2, 3, 4] and its element 1 is the number of channels, so the axis
         // comes out as 2.
         b.node("Shape", {"x"}, {"s"});
         b.initializerInt64("one", {}, {1});
         OnnxBuilder::attr(b.node("Gather", {"s", "one"}, {"axis"}), "axis", int64_t{0});
         b.node("CumSum", {"x", "axis"}, {"y"});
       },
       cumSumOfRows, "sums along axis 2 with 4 elements after it per step"},
      // The model's form. A weight whose dims claim far more than its data is read past the
      // data's end, across unmapped memory.
      {"A weight of 8 bytes whose dims give 200 MB", 13, R::kCrashes, image, -2, 2,
       [](OnnxBuilder& b) {
         b.tensor(floatsClaiming("c", std::string(8, '\0'), {}));
         b.node("Add", {"x", "c"}, {"y"});
       },
       noReference, "holds 8 bytes of data, its dims give 200000000"},
      {"A weight of 2 typed values whose dims give 50 million", 13, R::kCrashes, image, -2, 2,
       [](OnnxBuilder& b) {
         b.tensor(floatsClaiming("c", "", {1.0f, 2.0f}));
         b.node("Add", {"x", "c"}, {"y"});
       },
       noReference, "holds 2 values in a field where 50000000 belong"},
      {"A weight of an unknown element type", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) {
         onnx::TensorProto t;
         t.set_name("c");
         t.set_data_type(99);
         t.add_dims(1);
         t.set_raw_data(std::string(4, '\0'));
         b.tensor(t);
         b.node("Add", {"x", "c"}, {"y"});
       },
       noReference, "has the unknown element type 99"},
      {"A weight of a negative dimension", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) {
         onnx::TensorProto t;
         t.set_name("c");
         t.set_data_type(onnx::TensorProto::FLOAT);
         t.add_dims(-1);
         t.add_dims(4);
         b.tensor(t);
         b.node("Add", {"x", "c"}, {"y"});
       },
       noReference, "has a negative dimension"},
      {"A weight kept in another file", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) {
         onnx::TensorProto t = floatsClaiming("c", "", {});
         // EXTERNAL says that the bytes lie in the file named by the entry 'location', so the
         // tensor carries dims and no data.
         t.set_data_location(onnx::TensorProto::EXTERNAL);
         onnx::StringStringEntryProto* where = t.add_external_data();
         where->set_key("location");
         where->set_value("weights.bin");
         b.tensor(t);
         b.node("Add", {"x", "c"}, {"y"});
       },
       noReference, "keeps its data in another file"},
      {"A Constant of a sparse value", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) {
         onnx::AttributeProto* a = b.node("Constant", {}, {"c"})->add_attribute();
         a->set_name("sparse_value");
         a->set_type(onnx::AttributeProto::SPARSE_TENSOR);
         onnx::SparseTensorProto* sparse = a->mutable_sparse_tensor();
         // A vector of 4 with a single stored value, 1.0 at index 0, and 0 elsewhere.
         sparse->add_dims(4);
         sparse->mutable_values()->set_data_type(onnx::TensorProto::FLOAT);
         sparse->mutable_values()->add_dims(1);
         sparse->mutable_values()->add_float_data(1.0f);
         sparse->mutable_indices()->set_data_type(onnx::TensorProto::INT64);
         sparse->mutable_indices()->add_dims(1);
         sparse->mutable_indices()->add_int64_data(0);
         b.node("Add", {"x", "c"}, {"y"});
       },
       noReference, "sparse tensors are not supported"},
      {"A node without an op type", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) {
         b.node("", {"x"}, {"r"});
         b.node("Relu", {"r"}, {"y"});
       },
       noReference, "has no op type"},
      {"A node reading a name nothing defines", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) {
         b.node("Relu", {"nothing"}, {"r"});
         b.node("Add", {"x", "r"}, {"y"});
       },
       noReference, "reads 'nothing', which nothing before it defines"},
      {"A graph output nothing defines", 13, R::kRunFails, image, -2, 2,
       [](OnnxBuilder& b) { b.node("Relu", {"x"}, {"r"}); }, noReference,
       "output 'y' is not defined"},
      {"A Conv without weights", 13, R::kImportFails, image, -2, 2, single("Conv"), noReference,
       "has 1 inputs, its operator takes 2 to 3"},
      {"A node without outputs", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) {
         b.node("Relu", {"x"}, {});
         // Defines "y" independently of the Relu, whose empty list of outputs is the one irregular
         // thing in the graph.
         b.node("Identity", {"x"}, {"y"});
       },
       noReference, "has 0 outputs, its operator gives 1 to 1"},
      {"A model without an operator set", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) {
         // Empties the list of operator sets that the model declares, so nothing says by which
         // version its operators are to be read.
         b.model().clear_opset_import();
         b.node("Relu", {"x"}, {"y"});
       },
       noReference, "it declares no operator set"},
      // Lists of the wrong length, ill-formed for the operator: OpenCV fails or computes
      // something else.
      {"Conv of 3 pads for 2 axes", 13, R::kImportFails, image, -2, 2,
       conv3x3([](onnx::NodeProto* n) { OnnxBuilder::attr(n, "pads", Dims{1, 1, 1}); }),
       noReference, "has 3 pads for 2 axes"},
      {"MaxPool of a kernel_shape of 3 sides over 2 axes", 13, R::kImportFails, image, -2, 2,
       single("MaxPool",
              [](onnx::NodeProto* n) { OnnxBuilder::attr(n, "kernel_shape", Dims{2, 2, 2}); }),
       noReference, "has kernel_shape [2, 2, 2] for 2 axes"},
      // OpenCV's layer splits the whole axis: the last part takes what the parts leave.
      {"Split into parts short of the axis", 11, R::kWrongAt1, image, -2, 2,
       [](OnnxBuilder& b) {
         onnx::NodeProto* split = b.node("Split", {"x"}, {"a", "b"});
         OnnxBuilder::attr(split, "axis", int64_t{3});
         // 1 + 2 leaves one of the four columns in no part. Joined again, the parts are the first
         // three columns: output 7 is row 2, column 1 and comes from input 2 * 4 + 1 = 9.
         OnnxBuilder::attr(split, "split", Dims{1, 2});
         OnnxBuilder::attr(b.node("Concat", {"a", "b"}, {"y"}), "axis", int64_t{3});
       },
       [](const Blob& x) {  // the first three columns
         Blob y = zeros({x.dims[0], 2, 3, 3});
         for (size_t i = 0; i < y.v.size(); ++i) y.v[i] = x.v[i / 3 * 4 + i % 3];
         return y;
       },
       "has split [1, 2] of an axis of 4"},
      // More parts than outputs: OpenCV gives the first parts, the library's inference refuses.
      {"Split into more parts than outputs", 11, R::kRightAt16, image, -2, 2,
       [](OnnxBuilder& b) {
         onnx::NodeProto* split = b.node("Split", {"x"}, {"a", "b"});
         OnnxBuilder::attr(split, "axis", int64_t{3});
         // Three parts for two outputs. Joined, the first two parts are columns 0 and 1, the first
         // 2 of each 4 values.
         OnnxBuilder::attr(split, "split", Dims{1, 1, 2});
         OnnxBuilder::attr(b.node("Concat", {"a", "b"}, {"y"}), "axis", int64_t{3});
       },
       [](const Blob& x) {  // the first two columns
         Blob y = zeros({x.dims[0], 2, 3, 2});
         for (size_t i = 0; i < y.v.size(); ++i) y.v[i] = x.v[i / 2 * 4 + i % 2];
         return y;
       },
       "Mismatch between number of splits (3) and outputs (2)", true},
      // OpenCV's layer pads the first axes, turning one image into two.
      {"Pad of 4 pads for 4 axes", 13, R::kWrongAt1, image, -2, 2,
       [](OnnxBuilder& b) {
         b.initializerInt64("pads", {4}, {0, 0, 1, 1});
         b.node("Pad", {"x", "pads"}, {"y"});
       },
       [](const Blob& x) {  // the two sides padded at their ends
         Blob y = zeros({x.dims[0], 2, 4, 5});
         for (int64_t s = 0; s < x.dims[0]; ++s)
           for (int64_t k = 0; k < 2; ++k)
             for (int64_t r = 0; r < 3; ++r)
               for (int64_t q = 0; q < 4; ++q) y.v[y.at({s, k, r, q})] = x.v[x.at({s, k, r, q})];
         return y;
       },
       "has 4 pads for 4 axes"},
      {"ConstantOfShape of a value of 2 elements", 13, R::kRunFails, image, -2, 2,
       [](OnnxBuilder& b) {
         b.initializerInt64("shape", {1}, {4});
         onnx::AttributeProto* a = b.node("ConstantOfShape", {"shape"}, {"c"})->add_attribute();
         a->set_name("value");
         a->set_type(onnx::AttributeProto::TENSOR);
         a->mutable_t()->set_data_type(onnx::TensorProto::FLOAT);
         // Two elements, where the operator fills its output with one.
         a->mutable_t()->add_dims(2);
         a->mutable_t()->add_float_data(1.0f);
         a->mutable_t()->add_float_data(2.0f);
         b.node("Add", {"x", "c"}, {"y"});
       },
       noReference, "has a value of other than one element"},
      {"Unsqueeze naming an axis twice", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) {
         b.initializerInt64("axes", {2}, {4, 4});
         b.node("Unsqueeze", {"x", "axes"}, {"y"});
       },
       noReference, "names axis 4 twice"},
      // OpenCV's pooling gives row-major indices whatever the storage order.
      {"MaxUnpool of a MaxPool of storage_order 1", 13, R::kWrongAt1, {2, 4, 6}, -2, 2,
       [](OnnxBuilder& b) {
         onnx::NodeProto* pool = b.node("MaxPool", {"x"}, {"pooled", "indices"});
         OnnxBuilder::attr(pool, "kernel_shape", Dims{2, 2});
         OnnxBuilder::attr(pool, "strides", Dims{2, 2});
         // The pooled values stay the same, but the indices count down the columns. The MaxUnpool
         // then reads them as row-major positions, which is what maxUnpoolByColumns works out.
         OnnxBuilder::attr(pool, "storage_order", int64_t{1});
         onnx::NodeProto* unpool = b.node("MaxUnpool", {"pooled", "indices"}, {"y"});
         OnnxBuilder::attr(unpool, "kernel_shape", Dims{2, 2});
         OnnxBuilder::attr(unpool, "strides", Dims{2, 2});
       },
       maxUnpoolByColumns, "undoes a MaxPool of storage_order, which its layer does not follow"},
      // OpenCV's layer keeps its forget gate.
      {"LSTM coupling its input and forget gates", 14, R::kWrongAt1, {kSteps, kFeatures}, -2, 2,
       lstmWith([](OnnxBuilder&, onnx::NodeProto* n) {
         OnnxBuilder::attr(n, "input_forget", int64_t{1});
       }),
       [](const Blob& x) {  // the forget gate 1 - the input gate
         const Recurrent l(4);
         Blob y = zeros({kSteps, 1, x.dims[0], kHidden});
         for (int64_t s = 0; s < x.dims[0]; ++s) {
           std::vector<double> h(kHidden, 0.0), c(kHidden, 0.0);
           for (int64_t t = 0; t < kSteps; ++t) {
             const float* xt = &x.v[x.at({s, t, 0})];
             // Gate 2, the forget gate, is not computed, though its block is still part of W, R
             // and B.
             const auto i = l.gate(0, xt, h), o = l.gate(1, xt, h), g = l.gate(3, xt, h);
             for (int64_t k = 0; k < kHidden; ++k) {
               // The old cell keeps what the input gate leaves, so the two weights add up to 1.
               c[k] = (1 - sigmoid(i[k])) * c[k] + sigmoid(i[k]) * std::tanh(g[k]);
               h[k] = sigmoid(o[k]) * std::tanh(c[k]);
               y.v[y.at({t, 0, s, k})] = static_cast<float>(h[k]);
             }
           }
         }
         return y;
       },
       "couples its input and forget gates, which its layer does not follow"},
      // The forms of QLinearConv and QLinearMatMul. OpenCV's layer reads its input by the
      // node's own scale and zero point, as the operator does.
      {"QLinearConv of its own input scale and zero point", 13, R::kRightAt16, image, -2, 2,
       qLinearConv({10, -20, 30, 5},
                   [](OnnxBuilder& b, onnx::NodeProto* n) {
                     // x was quantised by 0.05 and 0, and the node reads the same integers by 0.1
                     // and 5. The reference gets these as `xs` and `xz`.
                     scalar(b, "own_scale", 0.1f);
                     int8Scalar(b, "own_zero_point", 5);
                     n->set_input(1, "own_scale");
                     n->set_input(2, "own_zero_point");
                   }),
       [](const Blob& x) { return qLinearConvOf(x, {10, -20, 30, 5}, 0, {0, 0}, 0.1f, 5); }},
      // Weight scales of 0 and below 0 scale as the operator does.
      {"QLinearConv of a weight scale below 0", 13, R::kRightAt16, image, -2, 2,
       qLinearConv({10, -20, 30, 5},
                   [](OnnxBuilder& b, onnx::NodeProto* n) {
                     // The multiplier becomes 0.05 * -0.01 / 0.02 = -0.025, so the output is
                     // mirrored about its zero point.
                     scalar(b, "negative", -0.01f);
                     n->set_input(4, "negative");
                   }),
       [](const Blob& x) {
         return qLinearConvOf(x, {10, -20, 30, 5}, 0, {0, 0}, 0.05f, 0, 0.02f, 3, false, -0.01f);
       }},
      {"QLinearConv of a weight scale of 0", 13, R::kRightAt16, image, -2, 2,
       qLinearConv({10, -20, 30, 5},
                   [](OnnxBuilder& b, onnx::NodeProto* n) {
                     // The multiplier is 0, so each output is the zero point 3 and reads back as
                     // 0.
                     scalar(b, "nought", 0.0f);
                     n->set_input(4, "nought");
                   }),
       [](const Blob& x) {
         return qLinearConvOf(x, {10, -20, 30, 5}, 0, {0, 0}, 0.05f, 0, 0.02f, 3, false, 0.0f);
       }},
      // OpenCV's importer does not read the weight zero point.
      {"QLinearConv of a weight zero point of 1", 13, R::kWrongAt1, image, -2, 2,
       qLinearConv({10, -20, 30, 5},
                   [](OnnxBuilder& b, onnx::NodeProto* n) {
                     int8Scalar(b, "one", 1);
                     n->set_input(5, "one");
                   }),
       [](const Blob& x) { return qLinearConvOf(x, {10, -20, 30, 5}, 1); },
       "has a weight zero point other than 0"},
      // It reads a bias for every output channel.
      {"QLinearConv of a bias of one integer for two channels", 13, R::kWrongAt1, image, -2, 2,
       qLinearConv({10, -20, 30, 5},
                   [](OnnxBuilder& b, onnx::NodeProto* n) {
                     onnx::TensorProto t;
                     t.set_name("bias");
                     t.set_data_type(onnx::TensorProto::INT32);
                     t.add_dims(1);
                     // One integer for two output channels; the reference adds it to both.
                     t.add_int32_data(7);
                     b.tensor(t);
                     n->add_input("bias");
                   }),
       [](const Blob& x) { return qLinearConvOf(x, {10, -20, 30, 5}, 0, {7, 7}); },
       "has a bias other than a constant of 2 32-bit integers"},
      // It reads unsigned weights as signed.
      {"QLinearConv of unsigned 8-bit weights", 13, R::kWrongAt1, image, -2, 2,
       qLinearConv({10, -20, 30, 5},
                   [](OnnxBuilder& b, onnx::NodeProto* n) {
                     onnx::TensorProto t;
                     t.set_name("w_unsigned");
                     t.set_data_type(onnx::TensorProto::UINT8);
                     for (const int64_t d : {2, 2, 1, 1}) t.add_dims(d);
                     // The same four bytes as the signed weights. Read as unsigned, -20 is 256 -
                     // 20 = 236, the second weight of the reference.
                     t.set_raw_data(std::string{char(10), char(-20), char(30), char(5)});
                     b.tensor(t);
                     n->set_input(3, "w_unsigned");
                   }),
       [](const Blob& x) { return qLinearConvOf(x, {10, 236, 30, 5}); },
       "takes weights 'w_unsigned' other than a constant of 8-bit integers"},
      {"QLinearConv of weights of 3 axes", 13, R::kRunFails, image, -2, 2,
       qLinearConv({10, -20, 30, 5},
                   [](OnnxBuilder& b, onnx::NodeProto* n) {
                     onnx::TensorProto t;
                     t.set_name("w3");
                     t.set_data_type(onnx::TensorProto::INT8);
                     for (const int64_t d : {2, 2, 1}) t.add_dims(d);
                     t.set_raw_data(std::string{char(10), char(-20), char(30), char(5)});
                     b.tensor(t);
                     n->set_input(3, "w3");
                     // kernel_shape loses its second side, to go with the one kernel axis that the
                     // 2 x 2 x 1 weights have left.
                     n->mutable_attribute(0)->mutable_ints()->RemoveLast();
                   }),
       noReference, "has weights of 3 axes, not 4"},
      {"QLinearConv of 1 weight channel for 2 input channels", 13, R::kWrongAt1, image, -2, 2,
       qLinearConv({10, 30}, [](OnnxBuilder&, onnx::NodeProto*) {}),
       [](const Blob& x) { return qLinearConvOf(x, {10, 30}); },
       "reads 2 channels, its weights take 1 x group 1"},
      {"QLinearConv of 3 weight scales for 2 channels", 13, R::kImportFails, image, -2, 2,
       qLinearConv({10, -20, 30, 5},
                   [](OnnxBuilder& b, onnx::NodeProto* n) {
                     b.initializer("three", {3}, {0.01f, 0.01f, 0.01f});
                     n->set_input(4, "three");
                   }),
       noReference, "has 3 scales where 1 or 2 belong"},
      // OpenCV's importer reads unsigned 8-bit constants shifted by -128, zero points included,
      // so an unsigned output saturates where the operator's does.
      {"QLinearConv of an unsigned output zero point", 13, R::kRightAt16, image, -2, 2,
       qLinearConv({10, -20, 30, 5},
                   [](OnnxBuilder& b, onnx::NodeProto* n) {
                     scalar(b, "u_scale", 0.005f);
                     onnx::TensorProto z;
                     z.set_name("u_zero_point");
                     z.set_data_type(onnx::TensorProto::UINT8);
                     z.set_raw_data(std::string(1, char(200)));
                     b.tensor(z);
                     n->set_input(6, "u_scale");
                     n->set_input(7, "u_zero_point");
                     // Scale, zero point and output change together, so the three names keep a
                     // common stem. The unsigned range reads back as (0 - 200) * 0.005 = -1 to
                     // (255 - 200) * 0.005 = 0.275, so larger results saturate, which the
                     // reference follows with `wide`.
                     n->set_output(0, "u_quantized");
                   }),
       [](const Blob& x) {
         return qLinearConvOf(x, {10, -20, 30, 5}, 0, {0, 0}, 0.05f, 0, 0.005f, 200, true);
       }},
      {"QuantizeLinear of a zero point through an Identity", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) {
         scalar(b, "x_scale", 0.05f);
         int8Scalar(b, "zero", 0);
         // The zero point reaches the QuantizeLinear under the usual name, but as the output of a
         // node and not as an initializer.
         b.node("Identity", {"zero"}, {"x_zero_point"});
         b.node("QuantizeLinear", {"x", "x_scale", "x_zero_point"}, {"x_quantized"});
         b.node("DequantizeLinear", {"x_quantized", "x_scale", "x_zero_point"}, {"y"});
       },
       fakeQuantize, "has no zero point of 8-bit signed integers"},
      {"QuantizeLinear of 2 zero points", 13, R::kImportFails, image, -2, 2,
       [](OnnxBuilder& b) {
         scalar(b, "x_scale", 0.05f);
         onnx::TensorProto z;
         z.set_name("x_zero_point");
         z.set_data_type(onnx::TensorProto::INT8);
         z.add_dims(2);
         z.set_raw_data(std::string(2, '\0'));
         b.tensor(z);
         b.node("QuantizeLinear", {"x", "x_scale", "x_zero_point"}, {"x_quantized"});
         b.node("DequantizeLinear", {"x_quantized", "x_scale", "x_zero_point"}, {"y"});
       },
       fakeQuantize, "has 2 zero points where 1 or 1 belong"},
      {"QLinearMatMul of weights of 3 axes", 13, R::kImportFails, image, -2, 2,
       qLinearMatMulBy({1, 4, 2}, std::vector<int8_t>(8, 3)),
       noReference, "other than a constant of 8-bit integers of 2 axes"},
      // 8-bit layers as quantising tools write them: the operators that move 8-bit values run on
      // them, named "<p>quantized" (OpenCV gives the exact values), and the 8-bit operators of
      // the domain 'com.microsoft', whose requantisation OpenCV rounds its own way: a value may be
      // one output quantum (0.04) off the exact one.
      {"8-bit MaxPool", 13, R::kRightAt16, {2, 4, 6}, -4, 4,
       eightBitNode("MaxPool",
                    [](OnnxBuilder&, onnx::NodeProto* n) {
                      OnnxBuilder::attr(n, "kernel_shape", Dims{2, 2});
                      OnnxBuilder::attr(n, "strides", Dims{2, 2});
                    }),
       eightBitMove([](const Blob& q) {
         return pool2(q, [](const std::vector<double>& w) { return *std::max_element(w.begin(), w.end()); });
       })},
      {"8-bit Reshape", 13, R::kRightAt16, {2, 4, 6}, -4, 4,
       eightBitNode("Reshape",
                    [](OnnxBuilder& b, onnx::NodeProto* n) {
                      // -1 stands for the batch, and 24 merges the 4 rows and 6 columns.
                      b.initializerInt64("shape", {3}, {-1, 2, 24});
                      n->add_input("shape");
                    }),
       eightBitMove([](const Blob& q) { return reshaped(q, {q.dims[0], 2, 24}); })},
      {"8-bit Flatten", 13, R::kRightAt16, {2, 4, 6}, -4, 4, eightBitNode("Flatten"),
       eightBitMove([](const Blob& q) { return reshaped(q, {q.dims[0], 48}); })},
      {"8-bit Transpose to channels last", 13, R::kRightAt16, {2, 4, 6}, -4, 4,
       eightBitNode("Transpose",
                    [](OnnxBuilder&, onnx::NodeProto* n) {
                      OnnxBuilder::attr(n, "perm", Dims{0, 2, 3, 1});
                    }),
       eightBitMove(toChannelsLast)},
      {"8-bit Unsqueeze", 13, R::kRightAt16, {2, 4, 6}, -4, 4,
       eightBitNode("Unsqueeze",
                    [](OnnxBuilder& b, onnx::NodeProto* n) {
                      b.initializerInt64("axes", {1}, {2});
                      n->add_input("axes");
                    }),
       eightBitMove([](const Blob& q) { return reshaped(q, {q.dims[0], 2, 1, 4, 6}); })},
      {"8-bit Squeeze", 11, R::kRightAt16, {2, 1, 6}, -4, 4,
       eightBitNode("Squeeze",
                    [](OnnxBuilder&, onnx::NodeProto* n) { OnnxBuilder::attr(n, "axes", Dims{2}); }),
       eightBitMove([](const Blob& q) { return reshaped(q, {q.dims[0], 2, 6}); })},
      {"8-bit Concat", 13, R::kRightAt16, {2, 4, 6}, -4, 4,
       eightBitNode("Concat",
                    [](OnnxBuilder&, onnx::NodeProto* n) {
                      // The tensor is joined to itself, so both parts have the one scale and zero
                      // point by which the result is read.
                      n->add_input("x_quantized");
                      OnnxBuilder::attr(n, "axis", int64_t{1});
                    }),
       eightBitMove([](const Blob& q) { return joined({q, q}, 1); })},
      {"8-bit Resize, nearest", 13, R::kRightAt16, {2, 4, 6}, -4, 4,
       eightBitNode("Resize",
                    [](OnnxBuilder& b, onnx::NodeProto* n) {
                      b.initializer("scales", {4}, {1, 1, 2, 2});
                      // The empty name passes over roi; the scales follow as the third input.
                      n->add_input("");
                      n->add_input("scales");
                      stringAttr(n, "mode", "nearest");
                    }),
       eightBitMove(nearestTwice)},
      {"8-bit Pad by the zero point", 13, R::kRightAt16, {2, 4, 6}, -4, 4,
       eightBitNode("Pad",
                    [](OnnxBuilder& b, onnx::NodeProto* n) {
                      b.initializerInt64("pads", {8}, {0, 0, 1, 2, 0, 0, 1, 0});
                      n->add_input("pads");
                      // The fill value is the zero point itself, so the border reads back as real
                      // 0.
                      n->add_input("x_zero_point");
                    }),
       eightBitMove([](const Blob& q) { return padded(q, static_cast<float>(kQz)); })},
      {"8-bit Split", 13, R::kRightAt16, {2, 4, 6}, -4, 4,
       [](OnnxBuilder& b) {
         scalar(b, "x_scale", kQs);
         int8Scalar(b, "x_zero_point", static_cast<int8_t>(kQz));
         b.initializerInt64("parts", {2}, {1, 1});
         b.node("QuantizeLinear", {"x", "x_scale", "x_zero_point"}, {"x_quantized"});
         OnnxBuilder::attr(b.node("Split", {"x_quantized", "parts"}, {"a_quantized", "b_quantized"}),
                           "axis", int64_t{1});
         b.node("DequantizeLinear", {"a_quantized", "x_scale", "x_zero_point"}, {"a"});
         b.node("DequantizeLinear", {"b_quantized", "x_scale", "x_zero_point"}, {"b"});
         // Reads the two parts separately and subtracts them, so parts given in the wrong order
         // would show as a change of sign.
         b.node("Sub", {"a", "b"}, {"y"});
       },
       [](const Blob& x) {
         const Blob q = quantisedOf(x);
         Blob y = channel(q, 0);
         const Blob second = channel(q, 1);
         // (a - 3) * 0.05 - (b - 3) * 0.05: the zero points cancel, which leaves the difference of
         // the integers times the scale.
         for (size_t i = 0; i < y.v.size(); ++i) y.v[i] = static_cast<float>((y.v[i] - second.v[i]) * kQs);
         return y;
       }},
      // Unsigned 8-bit values, as quantising tools write activations by default: OpenCV's
      // importer reads the unsigned zero points shifted by -128, as its 8-bit values.
      {"8-bit Pad of unsigned values by the zero point", 13, R::kRightAt16, {2, 4, 6}, -4, 4,
       [](OnnxBuilder& b) {
         scalar(b, "x_scale", kQs);
         // With 128, the middle of the unsigned range, real 0 is the integer 128, and padding by
         // the zero point adds real zeros.
         uint8Scalar(b, "x_zero_point", 128);
         b.initializerInt64("pads", {8}, {0, 0, 1, 2, 0, 0, 1, 0});
         b.node("QuantizeLinear", {"x", "x_scale", "x_zero_point"}, {"x_quantized"});
         b.node("Pad", {"x_quantized", "pads", "x_zero_point"}, {"p_quantized"});
         b.node("DequantizeLinear", {"p_quantized", "x_scale", "x_zero_point"}, {"y"});
       },
       [](const Blob& x) {
         Blob q = x;
         for (float& v : q.v) v = static_cast<float>(std::clamp(std::nearbyint(v / kQs) + 128, 0.0f, 255.0f));
         Blob y = padded(q, 128);
         for (float& v : y.v) v = (v - 128) * kQs;
         return y;
       }},
      {"QLinearAdd of unsigned values", 13, R::kRightAt16, {2, 4, 6}, -4, 4,
       [](OnnxBuilder& b) {
         declareMicrosoft(b);
         scalar(b, "x_scale", kQs);
         uint8Scalar(b, "x_zero_point", 128);
         scalar(b, "x2_scale", kS2);
         uint8Scalar(b, "x2_zero_point", 100);
         scalar(b, "p_scale", kCs);
         uint8Scalar(b, "p_zero_point", 120);
         b.node("QuantizeLinear", {"x", "x_scale", "x_zero_point"}, {"x_quantized"});
         b.node("QuantizeLinear", {"x", "x2_scale", "x2_zero_point"}, {"x2_quantized"});
         microsoftNode(b, "QLinearAdd", kAddInputs);
         b.node("DequantizeLinear", {"p_quantized", "p_scale", "p_zero_point"}, {"y"});
       },
       [](const Blob& x) {
         Blob y = x;
         // Quantises and reads back in one step. The sum is formed from the two values so rounded
         // and passes through it once more, with the output's scale and zero point.
         const auto q = [](float v, float s, float z) {
           return (std::clamp(std::nearbyint(v / s) + z, 0.0f, 255.0f) - z) * s;
         };
         for (float& v : y.v) v = q(q(v, kQs, 128) + q(v, kS2, 100), kCs, 120);
         return y;
       },
       nullptr, false, kCs},
      {"8-bit AveragePool", 13, R::kRunFails, {2, 4, 6}, -4, 4,
       eightBitNode("AveragePool",
                    [](OnnxBuilder&, onnx::NodeProto* n) {
                      OnnxBuilder::attr(n, "kernel_shape", Dims{2, 2});
                      OnnxBuilder::attr(n, "strides", Dims{2, 2});
                    }),
       noReference, "averages 8-bit values"},
      {"8-bit Gather of one index", 13, R::kWrongAt1, {3, 4, 6}, -4, 4,
       eightBitNode("Gather",
                    [](OnnxBuilder& b, onnx::NodeProto* n) {
                      // A scalar index drops the width, leaving N x 3 x 4. The reference takes
                      // element 4 of each row of 6.
                      b.initializerInt64("index", {}, {4});
                      n->add_input("index");
                      OnnxBuilder::attr(n, "axis", int64_t{3});
                    }),
       eightBitMove([](const Blob& q) {
         Blob y = zeros({q.dims[0], 3, 4});
         for (size_t i = 0; i < y.v.size(); ++i) y.v[i] = q.v[i * 6 + 4];
         return y;
       }),
       "picks 8-bit values"},
      {"8-bit Gather of two indices", 13, R::kImportFails, {3, 4, 6}, -4, 4,
       eightBitNode("Gather",
                    [](OnnxBuilder& b, onnx::NodeProto* n) {
                      b.initializerInt64("indices", {2}, {2, 0});
                      n->add_input("indices");
                      OnnxBuilder::attr(n, "axis", int64_t{1});
                    }),
       noReference, "picks 8-bit values"},
      {"8-bit Resize, linear", 13, R::kImportFails, {2, 4, 6}, -4, 4,
       eightBitNode("Resize",
                    [](OnnxBuilder& b, onnx::NodeProto* n) {
                      b.initializer("scales", {4}, {1, 1, 2, 2});
                      n->add_input("");
                      n->add_input("scales");
                      // Linear blends neighbouring values, where nearest only repeats them.
                      stringAttr(n, "mode", "linear");
                    }),
       noReference, "resizes 8-bit values by mode 'linear'"},
      {"MaxPool of float values named as an 8-bit layer", 13, R::kImportFails, {2, 4, 6}, -4, 4,
       [](OnnxBuilder& b) {
         // x is a tensor of floats; it is the output's name that ends like an 8-bit layer's.
         onnx::NodeProto* n = b.node("MaxPool", {"x"}, {"p_quantized"});
         OnnxBuilder::attr(n, "kernel_shape", Dims{2, 2});
         OnnxBuilder::attr(n, "strides", Dims{2, 2});
         b.node("Identity", {"p_quantized"}, {"y"});
       },
       noReference, "takes 'x' from other than an 8-bit layer"},
      {"QLinearAdd", 13, R::kRightAt16, {2, 4, 6}, -4, 4,
       microsoft([](OnnxBuilder& b) { microsoftNode(b, "QLinearAdd", kAddInputs); }),
       microsoftEach([](double a, double b) { return a + b; }), nullptr, false, kCs},
      {"QLinearMul", 13, R::kRightAt16, {2, 4, 6}, -2, 2,
       microsoft([](OnnxBuilder& b) { microsoftNode(b, "QLinearMul", kAddInputs); }),
       microsoftEach([](double a, double b) { return a * b; }), nullptr, false, kCs},
      {"QLinearAdd of a constant per channel", 13, R::kRightAt1, {2, 4, 6}, -4, 4,
       microsoft([](OnnxBuilder& b) {
         onnx::TensorProto k;
         k.set_name("k_quantized");
         k.set_data_type(onnx::TensorProto::INT8);
         for (const int64_t d : {1, 2, 1, 1}) k.add_dims(d);
         // By zero point 1 and scale 0.02 these read (7 - 1) * 0.02 = 0.12 for channel 0 and (-9 -
         // 1) * 0.02 = -0.2 for channel 1, the 6 and -10 of the reference.
         k.set_raw_data(std::string{char(7), char(-9)});
         b.tensor(k);
         scalar(b, "k_scale", 0.02f);
         int8Scalar(b, "k_zero_point", 1);
         std::vector<std::string> in = kAddInputs;
         // Entries 3 to 5 are the second operand with its scale and zero point. The x2 tensor of
         // the helper stays in the graph without a reader.
         in[3] = "k_quantized";
         in[4] = "k_scale";
         in[5] = "k_zero_point";
         microsoftNode(b, "QLinearAdd", in);
       }),
       microsoftOf([](const Blob& a, const Blob&) {
         Blob y = a;
         const size_t plane = static_cast<size_t>(a.dims[2] * a.dims[3]);
         for (size_t i = 0; i < y.v.size(); ++i)
           y.v[i] += static_cast<float>(0.02 * ((i / plane) % 2 == 0 ? 6 : -10));
         return y;
       }),
       nullptr, false, kCs},
      {"QLinearAdd of two shapes", 13, R::kRunFails, {2, 4, 6}, -4, 4,
       microsoft([](OnnxBuilder& b) {
         // keepdims leaves N x 1 x 4 x 6, so the sum has to broadcast its second operand over the
         // channels.
         OnnxBuilder::attr(b.node("ReduceMax", {"x"}, {"m"}), "axes", Dims{1});
         scalar(b, "m_scale", kS2);
         int8Scalar(b, "m_zero_point", static_cast<int8_t>(kZ2));
         b.node("QuantizeLinear", {"m", "m_scale", "m_zero_point"}, {"m_quantized"});
         std::vector<std::string> in = kAddInputs;
         in[3] = "m_quantized";
         in[4] = "m_scale";
         in[5] = "m_zero_point";
         microsoftNode(b, "QLinearAdd", in);
       }),
       noReference, "which its layer does not broadcast"},
      {"QLinearGlobalAveragePool", 13, R::kRightAt16, {2, 4, 6}, -4, 4,
       microsoft([](OnnxBuilder& b) { microsoftNode(b, "QLinearGlobalAveragePool", kOneInput); }),
       microsoftOf([](const Blob& a, const Blob&) {
         return reduceHW([](const std::vector<double>& v) { return sum(v) / v.size(); })(a);
       }),
       nullptr, false, kCs},
      {"QLinearGlobalAveragePool, channels last", 13, R::kWrongAt1, {4, 6, 2}, -4, 4,
       microsoft([](OnnxBuilder& b) {
         OnnxBuilder::attr(microsoftNode(b, "QLinearGlobalAveragePool", kOneInput), "channels_last",
                           int64_t{1});
       }),
       microsoftOf([](const Blob& a, const Blob&) {
         Blob y = zeros({a.dims[0], 1, 1, 2});
         // The channel is the last axis, i % 2, and an image holds 24 values of each. y starts at
         // 0 and collects shares already divided by 24.
         for (size_t i = 0; i < a.v.size(); ++i) y.v[(i / 48) * 2 + i % 2] += a.v[i] / 24;
         return y;
       }),
       "has channels_last 1"},
      {"QLinearGlobalAveragePool into a scale named otherwise", 13, R::kWrongAt1, {2, 4, 6}, -4, 4,
       microsoft([](OnnxBuilder& b) {
         microsoftNode(b, "QLinearGlobalAveragePool", kOneInput, "g_quantized");
       }, true, "g_quantized"),
       microsoftOf([](const Blob& a, const Blob&) {
         return reduceHW([](const std::vector<double>& v) { return sum(v) / v.size(); })(a);
       }),
       "takes its scale and zero point from tensors named after its output", false, kCs},
      {"QLinearAveragePool", 13, R::kRightAt16, {2, 4, 6}, -4, 4,
       microsoft([](OnnxBuilder& b) {
         onnx::NodeProto* n = microsoftNode(b, "QLinearAveragePool", kOneInput);
         OnnxBuilder::attr(n, "kernel_shape", Dims{2, 2});
         OnnxBuilder::attr(n, "strides", Dims{2, 2});
       }),
       microsoftOf([](const Blob& a, const Blob&) {
         return pool2(a, [](const std::vector<double>& w) { return sum(w) / 4; });
       }),
       nullptr, false, kCs},
      {"QLinearAveragePool with pads counted", 13, R::kRightAt16, {2, 4, 6}, -4, 4,
       microsoft([](OnnxBuilder& b) {
         onnx::NodeProto* n = microsoftNode(b, "QLinearAveragePool", kOneInput);
         OnnxBuilder::attr(n, "kernel_shape", Dims{3, 3});
         OnnxBuilder::attr(n, "pads", Dims{1, 1, 1, 1});
         // Padded places count as zeros under a divisor of 9, as average3 computes with `counted`.
         // The row after this one leaves the attribute out and is measured wrong.
         OnnxBuilder::attr(n, "count_include_pad", int64_t{1});
       }),
       microsoftOf([](const Blob& a, const Blob&) { return average3(a, true); }), nullptr, false,
       kCs},
      {"QLinearAveragePool with pads", 13, R::kWrongAt1, {2, 4, 6}, -4, 4,
       microsoft([](OnnxBuilder& b) {
         onnx::NodeProto* n = microsoftNode(b, "QLinearAveragePool", kOneInput);
         OnnxBuilder::attr(n, "kernel_shape", Dims{3, 3});
         OnnxBuilder::attr(n, "pads", Dims{1, 1, 1, 1});
       }),
       microsoftOf([](const Blob& a, const Blob&) { return average3(a, false); }),
       "leaves its padding out of the average", false, kCs},
      {"QLinearSigmoid", 13, R::kRightAt16, {2, 4, 6}, -4, 4,
       microsoft([](OnnxBuilder& b) { microsoftNode(b, "QLinearSigmoid", kOneInput); }),
       microsoftEach([](double a, double) { return sigmoid(a); }), nullptr, false, kCs},
      {"QLinearSigmoid of an undeclared domain", 13, R::kImportFails, {2, 4, 6}, -4, 4,
       microsoft([](OnnxBuilder& b) { microsoftNode(b, "QLinearSigmoid", kOneInput); }, false),
       noReference, "which the model does not declare"},
      {"QLinearLeakyRelu", 13, R::kRightAt16, {2, 4, 6}, -4, 4,
       microsoft([](OnnxBuilder& b) {
         floatAttr(microsoftNode(b, "QLinearLeakyRelu", kOneInput), "alpha", 0.1f);
       }),
       microsoftEach([](double a, double) { return a < 0 ? 0.1 * a : a; }), nullptr, false, kCs},
      {"QLinearConcat", 13, R::kRightAt16, {2, 4, 6}, -4, 4,
       microsoft([](OnnxBuilder& b) {
         // This operator takes the output's scale and zero point first, then tensor, scale and
         // zero point of each part.
         OnnxBuilder::attr(microsoftNode(b, "QLinearConcat",
                                         {"p_scale", "p_zero_point", "x_quantized", "x_scale",
                                          "x_zero_point", "x2_quantized", "x2_scale",
                                          "x2_zero_point"}),
                           "axis", int64_t{1});
       }),
       microsoftOf([](const Blob& a, const Blob& b) { return joined({a, b}, 1); }), nullptr, false,
       kCs},
      {"QLinearSoftmax", 13, R::kImportFails, {2, 4, 6}, -4, 4,
       microsoft([](OnnxBuilder& b) {
         onnx::NodeProto* n = microsoftNode(b, "QLinearSoftmax", kOneInput);
         OnnxBuilder::attr(n, "axis", int64_t{1});
         OnnxBuilder::attr(n, "opset", int64_t{13});
       }),
       noReference, "is an operator of the domain 'com.microsoft' that is not supported"},
      {"LSTM of layout 1", 14, R::kWrongAt1, {kSteps, kFeatures}, -2, 2,
       lstmWith([](OnnxBuilder&, onnx::NodeProto* n) { OnnxBuilder::attr(n, "layout", int64_t{1}); }),
       [](const Blob& x) {
         // Batch first: of one image, the transposed sequence is kSteps sequences of one step,
         // each from a zero state; Y is batch x steps x directions x hidden.
         Blob steps = zeros({kSteps, kSteps, kFeatures});
         for (int64_t t = 0; t < kSteps; ++t)
           for (int64_t i = 0; i < kFeatures; ++i)
             steps.v[steps.at({t, 0, i})] = x.v[x.at({0, t, i})];
         // kSteps sequences of which one step is run; entry {0, 0, t, k} of the result is the
         // state of the sequence made from step t.
         const Blob one = lstmVariant(steps, 0, false, 1);
         Blob y = zeros({kSteps, 1, 1, kHidden});
         for (int64_t t = 0; t < kSteps; ++t)
           for (int64_t k = 0; k < kHidden; ++k) y.v[t * kHidden + k] = one.v[one.at({0, 0, t, k})];
         return y;
       },
       "has layout 1, which its layer does not follow"},
  };
  return rows;
}

// Random input of `batch` images of the case's shape.
Blob inputOf(const Case& c, int64_t batch) {
  Dims dims{batch};
  dims.insert(dims.end(), c.shape.begin(), c.shape.end());
  // A fixed seed, so each call with the same row and batch gives the same values, in the tests of
  // OpenCV and of the backend alike, and the batch of 16 begins with the very image of the
  // one-image run.
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> dist(c.lo, c.hi);
  Blob x = zeros(dims);
  for (float& v : x.v) v = dist(gen);
  return x;
}

std::string modelOf(const Case& c) {
  OnnxBuilder b(c.opset);
  // -1 leaves the batch open, so one model serves the runs of 1 and of 16 images; the other
  // lengths are declared as they are.
  Dims dims{-1};
  dims.insert(dims.end(), c.shape.begin(), c.shape.end());
  b.input("x", onnx::TensorProto::FLOAT, dims);
  c.build(b);
  b.output("y");
  return b.bytes();
}

// A value as the reference gives it: within 1e-4 (relative or absolute), or the same infinity or
// NaN.
bool close(float got, float want, float quantum = 0) {
  // Without a quantum the allowance at 2.0 is 1e-4 + 2e-4. With one of 0.04 a whole output step is
  // let through on top, and the factor 1.001 keeps a difference of one step inside it despite
  // rounding. The first comparison settles equal infinities, whose difference would be NaN.
  return got == want || (std::isnan(got) && std::isnan(want)) ||
         std::fabs(got - want) <= 1.001f * quantum + 1e-4f + 1e-4f * std::fabs(want);
}

// "" when OpenCV's output of the batch matches the reference; what differs otherwise.
std::string runDiffers(cv::dnn::Net& net, const Case& c, int64_t batch) {
  const Blob x = inputOf(c, batch);
  const Blob want = c.reference(x);
  std::vector<int> dims(x.dims.begin(), x.dims.end());
  // Wraps the memory of x without copying it, which is why x lives to the end of the function. The
  // cast drops a const that this constructor of cv::Mat does not take.
  cv::Mat in(static_cast<int>(dims.size()), dims.data(), CV_32F, const_cast<float*>(x.v.data()));
  cv::Mat out;
  try {
    net.setInput(in, "x");
    out = net.forward("y");
  } catch (const cv::Exception& e) {
    // measure tells a run that throws from one with wrong values by this first word, so it has to
    // stay at the front of the text.
    return std::string("throws ") + e.what();
  }
  // Compares the number of values and not the shape, so a reference may return other dims of the
  // same count, as the one of the 5-axis MatMul does.
  if (out.total() != want.v.size())
    return "gives " + std::to_string(out.total()) + " values, not " + std::to_string(want.v.size());
  // Has to come before the values are read as floats. A layer that gives integers counts as wrong
  // and not as failed.
  if (out.type() != CV_32F) return "gives values of type " + std::to_string(out.type());
  const float* got = out.ptr<float>();
  for (size_t i = 0; i < want.v.size(); ++i)
    if (!close(got[i], want.v[i], c.quantum))
      return "gives " + std::to_string(got[i]) + " at " + std::to_string(i) + ", not " +
             std::to_string(want.v[i]);
  return "";
}

// Goes from the worst outcome to the best: import, one image, sixteen images, the last two through
// one network. The first step that goes wrong decides, and `why` keeps its message. A process that
// dies returns nothing, so kCrashes and kCorruptsHeap occur as expectations and not as results.
Runs measure(const Case& c, std::string& why) {
  const std::string bytes = modelOf(c);
  cv::dnn::Net net;
  try {
    net = cv::dnn::readNetFromONNX(bytes.data(), bytes.size());
  } catch (const cv::Exception& e) {
    why = e.what();
    return Runs::kImportFails;
  }
  // Assigns and tests in one go. A text that begins with "throws" means the run failed; any other
  // text means that count, type or values differ.
  if (!(why = runDiffers(net, c, 1)).empty())
    return why.rfind("throws", 0) == 0 ? Runs::kRunFails : Runs::kWrongAt1;
  // Whether the 16 images throw or differ, the model is still right at one image, and `why` tells
  // which it was.
  if (!(why = runDiffers(net, c, 16)).empty()) return Runs::kRightAt1;
  return Runs::kRightAt16;
}

// A row whose model kills the process that runs it.
bool killing(const Case& c) {
  // A test that lets OpenCV run the table in its own process has to leave these rows out, or the
  // rows after them would not be reached. The backend test may load them, since it expects the
  // check to refuse them first.
  return c.expected == Runs::kCrashes || c.expected == Runs::kCorruptsHeap;
}

// OpenCV's dnn module logs what it refuses; the table says it.
struct QuietOpenCv {
  // setLogLevel returns the level it replaces, so this one initialiser both silences the module
  // and remembers what the destructor restores.
  cv::utils::logging::LogLevel saved =
      cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  ~QuietOpenCv() { cv::utils::logging::setLogLevel(saved); }
};

// Rows whose measurement reads or writes outside a buffer of OpenCV's (found by valgrind): the
// import writes 4 bytes just before one for the joined Reshape target and just after one for the
// CumSum axis that Shape and Gather give, the run of CumSum along axis 2 writes 4 bytes past its
// output, and the import and run of the 3-axis ConvTranspose read 4 bytes past a shape of 3 values.
// The check refuses all four.
bool touchesOutsideABuffer(const Case& c) {
  const std::string n = c.name;
  return n == "CumSum along an axis Shape and Gather give" ||
         n == "Reshape target joined along axis -1" || n == "CumSum along axis 2" ||
         n == "ConvTranspose of a 3-axis input";
}

TEST(OnnxOperators, OpenCvRunsEachAsMeasured) {
  const QuietOpenCv quiet;
  for (const Case& c : cases()) {
    // Measured in a process of their own, below.
    if (killing(c) || touchesOutsideABuffer(c)) continue;
    std::string why;
    const Runs got = measure(c, why);
    // The std::string on one side makes this a comparison of texts and not of pointers.
    EXPECT_EQ(textOf(got), std::string(textOf(c.expected))) << c.name << ": " << why;
  }
}

// The rows that touch outside a buffer give the measured outcome, each measured in a child process
// which leaves with it, so that the damage cannot abort the rows after them. The child starts anew
// (it runs this test's body, which measures nothing else in process) and runs OpenCV on one thread,
// so that the heap around the damage is laid out alike on every run: measured after hundreds of
// rows and parallel runs, the damage now and then met glibc's checks before the child could leave.
TEST(OnnxOperators, OpenCvRunsAsMeasuredTheRowsThatTouchOutsideABuffer) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const QuietOpenCv quiet;
  for (const Case& c : cases()) {
    if (!touchesOutsideABuffer(c)) continue;
    // The child hands its outcome over as the exit status. std::_Exit leaves without destructors
    // or exit handlers, so no cleanup walks the heap that the row has written into. The empty
    // pattern accepts whatever the child prints.
    EXPECT_EXIT(
        {
          cv::setNumThreads(1);
          std::string why;
          std::_Exit(static_cast<int>(measure(c, why)));
        },
        testing::ExitedWithCode(static_cast<int>(c.expected)), "")
        << c.name;
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces its sanitizers by these macros, Clang through __has_feature. The test of the
// features sits in an #if of its own, because a preprocessor without __has_feature could not parse
// the call.
#define QZ_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QZ_TEST_SANITIZED 1
#endif
#endif

// A form whose import or run kills the process, or writes past a buffer (glibc then finds the
// heap corrupted at a later free, which a trial's helper may never reach): OpenCV alone runs it
// in a child process, which dies.
TEST(OnnxOperators, OpenCvDiesOfTheCrashingForms) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case& c : cases()) {
    if (!killing(c)) continue;
#ifdef QZ_TEST_SANITIZED
    // The sanitizers' allocator does not look for writes past a buffer by OpenCV, which is not
    // instrumented: there only a crash kills.
    if (c.expected == Runs::kCorruptsHeap) continue;
#endif
    // The pattern is empty, so any way of dying counts, a signal as well as glibc's abort. A child
    // that lives to the end of the block fails the row.
    EXPECT_DEATH(
        {
          // The form, then the other rows: their allocations meet the damage.
          const QuietOpenCv quiet;
          std::string why;
          measure(c, why);
          for (const Case& other : cases()) {
            // The other deadly rows are left out, so that a death is owed to the form under test.
            if (killing(other)) continue;
            try {
              measure(other, why);
            } catch (const std::exception&) {  // a damaged heap may throw before it kills
            }
          }
        },
        "")
        << c.name;
  }
}

// Through the network backend, fed batches of up to 16 as the readers are: a model OpenCV runs
// right at one image loads and gives the reference at one image (and at 16 where OpenCV is
// right there); one it runs wrong is refused by the model check with its reason.
TEST(OnnxOperators, BackendLoadsWhatOpenCvRunsRightAndRefusesTheRest) {
  qztest::TempDir dir;
  for (const Case& c : cases()) {
    // One file name serves all rows: each iteration overwrites the file and loads it into a
    // network backend of its own.
    const std::string path = dir.file("m.onnx");
    qztest::writeFile(path, modelOf(c));
    auto net =
        qz::BackendManager::getInstance().getBackend(0)->createNetBackend(qz::DeviceType::kCPU, 0);
    qz::NetInputFeed feed;
    // Set before load, which is where the model check answers. A feed of up to 16 does not rule
    // out the models that are right at one image alone; these have to load all the same.
    feed.maxBatch = 16;
    net->setInputFeed(feed);
    // The rows that have to be refused. An ill-formed one is among them even where OpenCV runs it
    // right, as it does the split into more parts than outputs.
    if (c.expected == Runs::kImportFails || c.expected == Runs::kRunFails ||
        c.expected == Runs::kWrongAt1 || killing(c) || c.illFormed) {
      try {
        net->load(path, {}, {}, "", "");
        ADD_FAILURE() << c.name << ": loads";
      } catch (const qz::Exception& e) {
        // A row without a refusal text, such as the Sqrt of a constant, only has to be refused;
        // which reason is given is left open.
        if (c.refusal != nullptr) {
          EXPECT_THAT(e.message(), testing::HasSubstr(c.refusal)) << c.name;
        }
      }
      continue;
    }
    try {
      net->load(path, {}, {}, "", "");
    } catch (const qz::Exception& e) {
      ADD_FAILURE() << c.name << ": " << e.message();
      continue;
    }
    for (const int64_t batch : {int64_t{1}, int64_t{16}}) {
      // A model right at one image alone is run with one image here, though the feed allows 16.
      if (batch > 1 && c.expected != Runs::kRightAt16) continue;
      const Blob x = inputOf(c, batch);
      const Blob want = c.reference(x);
      std::vector<size_t> dims(x.dims.begin(), x.dims.end());
      qz::Tensor in(qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW,
                                     qz::TensorSize(dims)));
      std::copy(x.v.begin(), x.v.end(), in.data<float>());
      std::vector<qz::Tensor> out;
      net->run({in}, out);
      // ASSERT leaves the test at once, so a mismatch here also ends the check of the rows after
      // it. The number of values is compared before any is read.
      ASSERT_EQ(out.size(), 1u) << c.name;
      ASSERT_EQ(out[0].layout().elementCount(), want.v.size()) << c.name << " at batch " << batch;
      const float* got = out[0].data<float>();
      for (size_t i = 0; i < want.v.size(); ++i)
        ASSERT_TRUE(close(got[i], want.v[i], c.quantum))
            << c.name << " at batch " << batch << ", element " << i << ": " << got[i] << ", not "
            << want.v[i];
    }
  }
}

// The words of a refusal say what the check found: "damaged" only for a file that breaks the
// ONNX format or what its operator defines (values OpenCV would trust and read out of bounds by),
// "not supported" for a well-formed model OpenCV cannot run or runs wrong.
TEST(OnnxOperators, RefusalsSayWhetherTheModelIsDamagedOrNotSupported) {
  struct Row {
    const char* model;  // a case of the table
    const char* says;
  };
  const Row rows[] = {
      {"A weight of 8 bytes whose dims give 200 MB", "is damaged"},
      {"Gather on axis 4", "is damaged"},
      {"BatchNormalization of parameters of 1 element for 2 channels", "is damaged"},
      {"Reshape to a shape that does not hold its input", "is damaged"},
      {"QLinearConv of 1 weight channel for 2 input channels", "is damaged"},
      // A domain the model does not declare breaks the format.
      {"QLinearSigmoid of an undeclared domain", "is damaged"},
      // Broadcasts the operator allows and OpenCV's layer does not follow.
      {"PRelu of slopes along the width", "is not supported"},
      {"Pow of an exponent per channel", "is not supported"},
      {"Add of a constant of 5 axes", "is not supported"},
      {"QLinearSoftmax", "is not supported"},
      {"8-bit AveragePool", "is not supported"},
      {"8-bit Resize, linear", "is not supported"},
      {"Relu whose output is named as an 8-bit layer's", "is not supported"},
      {"A node of an operator outside the list", "is not supported"},
  };
  qztest::TempDir dir;
  for (const Row& row : rows) {
    // Found by its full name. Both ends of the search come from separate calls of cases(), which
    // return the same vector, and a name that matches no row stops the test instead of passing
    // unnoticed.
    const auto c = std::find_if(cases().begin(), cases().end(),
                                [&](const Case& k) { return std::string(k.name) == row.model; });
    ASSERT_NE(c, cases().end()) << row.model;
    const std::string path = dir.file("m.onnx");
    qztest::writeFile(path, modelOf(*c));
    auto net =
        qz::BackendManager::getInstance().getBackend(0)->createNetBackend(qz::DeviceType::kCPU, 0);
    try {
      net->load(path, {}, {}, "", "");
      ADD_FAILURE() << row.model << ": loads";
    } catch (const qz::Exception& e) {
      // The message quotes the file name and goes on with "is damaged: " or "is not supported: ",
      // so the wording up to the colon is part of what is tested.
      EXPECT_THAT(e.message(), testing::HasSubstr("m.onnx' " + std::string(row.says) + ": "))
          << row.model;
    }
  }
}

// ---- crafted attributes and inputs ----

onnx::NodeProto& nodeOf(onnx::ModelProto& m, const std::string& op) {
  // The first node of that operator, as a reference into the model, so an edit made through it
  // changes the model. Throwing when there is none keeps a row from testing an unaltered model.
  for (onnx::NodeProto& n : *m.mutable_graph()->mutable_node())
    if (n.op_type() == op) return n;
  throw std::runtime_error("no node " + op);
}

onnx::TensorProto& tensorOf(onnx::ModelProto& m, const std::string& name) {
  // Searches the initializers only; a tensor that a Constant node gives is not found.
  for (onnx::TensorProto& t : *m.mutable_graph()->mutable_initializer())
    if (t.name() == name) return t;
  throw std::runtime_error("no initializer " + name);
}

onnx::AttributeProto& attributeOf(onnx::NodeProto& n, const std::string& name) {
  // When the node has no such attribute, one of that name is added without a type, so a caller
  // that may meet this case has to set the type along with the value.
  for (onnx::AttributeProto& a : *n.mutable_attribute())
    if (a.name() == name) return a;
  onnx::AttributeProto* a = n.add_attribute();
  a->set_name(name);
  return *a;
}

void setInt(onnx::NodeProto& n, const std::string& name, int64_t value) {
  // Overwrites the attribute where it exists and adds it where it does not, while floatAttr and
  // stringAttr append in both cases.
  onnx::AttributeProto& a = attributeOf(n, name);
  a.set_type(onnx::AttributeProto::INT);
  a.set_i(value);
}

// Each operator's model of the table above with one crafted attribute or input that OpenCV's
// importer or layer would trust (a size it reads by, an axis it indexes with, a form it does not
// follow): the model check refuses it with its reason, at batch 1 or 16, before OpenCV sees it.
TEST(OnnxOperators, CraftedAttributesAreRefusedWithTheirReason) {
  struct Row {
    const char* model;  // a case of the table
    const char* what;
    // Runs on the parsed model after the row's builder is done, so it can change what the builder
    // has fixed.
    std::function<void(onnx::ModelProto&)> edit;
    const char* reason;
  };
  const Row rows[] = {
      {"LSTM", "hidden_size above the weights'",
       [](onnx::ModelProto& m) { setInt(nodeOf(m, "LSTM"), "hidden_size", 6); },
       "its layer reads [1, 24, 4]"},
      {"LSTM", "layout 1", [](onnx::ModelProto& m) { setInt(nodeOf(m, "LSTM"), "layout", 1); },
       "layout 1"},
      {"LSTM", "activations named",
       [](onnx::ModelProto& m) {
         onnx::AttributeProto& a = attributeOf(nodeOf(m, "LSTM"), "activations");
         a.set_type(onnx::AttributeProto::STRINGS);
         for (const char* f : {"Relu", "Tanh", "Tanh"}) a.add_strings(f);
       },
       "has activations"},
      {"LSTM", "sequence lengths short of the steps",
       [](onnx::ModelProto& m) {
         onnx::TensorProto* t = m.mutable_graph()->add_initializer();
         t->set_name("lengths");
         t->set_data_type(onnx::TensorProto::INT32);
         t->add_dims(1);
         t->add_int32_data(2);
         // The LSTM of the table has four inputs, so this becomes the fifth, where the operator
         // reads the sequence lengths.
         nodeOf(m, "LSTM").add_input("lengths");
       },
       "sequence lengths other than its 3 steps"},
      {"GRU", "an initial state of another hidden size",
       [](onnx::ModelProto& m) {
         // Dims and data shrink together from 5 values to 4, so the tensor agrees with itself and
         // only its size against the layer's is off.
         onnx::TensorProto& t = tensorOf(m, "h0");
         t.set_dims(2, 4);
         t.mutable_float_data()->Truncate(4);
       },
       "initial state 'h0' of shape [1, 1, 4], its layer reads [1, 1, 5]"},
      {"InstanceNormalization", "a scale of one element for two channels",
       [](onnx::ModelProto& m) {
         onnx::TensorProto& t = tensorOf(m, "scale");
         t.set_dims(0, 1);
         t.mutable_float_data()->Truncate(1);
       },
       "of 1 elements where 2 belong"},
      {"CumSum", "an axis out of range",
       [](onnx::ModelProto& m) { tensorOf(m, "axis").set_int64_data(0, 4); }, "has axis 4"},
      {"LRN", "an even size", [](onnx::ModelProto& m) { setInt(nodeOf(m, "LRN"), "size", 2); },
       "has size 2"},
      {"DepthToSpace", "a block size of 0",
       [](onnx::ModelProto& m) { setInt(nodeOf(m, "DepthToSpace"), "blocksize", 0); }, "blocksize"},
      {"MaxUnpool", "strides other than its MaxPool's",
       [](onnx::ModelProto& m) {
         // Changes the first stride from 2 to 1 and leaves the second, which is enough to differ
         // from the pooling.
         onnx::AttributeProto& a = attributeOf(nodeOf(m, "MaxUnpool"), "strides");
         a.set_ints(0, 1);
       },
       "strides other than the MaxPool"},
      {"MaxUnpool", "the indices also a graph output",
       [](onnx::ModelProto& m) { m.mutable_graph()->add_output()->set_name("indices"); },
       "to other than MaxUnpool"},
      {"Pow", "an exponent of two elements",
       [](onnx::ModelProto& m) {
         // The scalar 1.5 becomes a list of two: one axis of length 2 is added, and one more
         // value.
         onnx::TensorProto& t = tensorOf(m, "p");
         t.add_dims(2);
         t.add_float_data(2.0f);
       },
       "exponent 'p' of 2 elements"},
      {"Greater", "the constant first",
       [](onnx::ModelProto& m) {
         // Exchanges the operands of the row's model; "k" is the name that `compare` gives the
         // constant.
         onnx::NodeProto& n = nodeOf(m, "Greater");
         n.set_input(0, "k");
         n.set_input(1, "x");
       },
       "takes the constant second"},
      {"Celu", "an alpha that is not a number",
       [](onnx::ModelProto& m) { attributeOf(nodeOf(m, "Celu"), "alpha").set_f(NAN); },
       "alpha that is not a finite number"},
      {"ReduceL2", "an axis out of range",
       [](onnx::ModelProto& m) { attributeOf(nodeOf(m, "ReduceL2"), "axes").set_ints(1, 5); },
       "has axis 5"},
      {"QLinearConv, names of a quantising tool", "a bias of one integer for two channels",
       [](onnx::ModelProto& m) {
         onnx::TensorProto* t = m.mutable_graph()->add_initializer();
         t->set_name("bias");
         t->set_data_type(onnx::TensorProto::INT32);
         t->add_dims(1);
         t->add_int32_data(7);
         // The ninth input, where QLinearConv takes its optional bias.
         nodeOf(m, "QLinearConv").add_input("bias");
       },
       "a bias other than a constant of 2 32-bit integers"},
      {"QLinearConv, names of a quantising tool", "a weight zero point of 1",
       [](onnx::ModelProto& m) { tensorOf(m, "w_zero_point").set_raw_data(std::string(1, '\1')); },
       "weight zero point other than 0"},
      {"QuantizeLinear and DequantizeLinear, names of a quantising tool",
       "its 8-bit values read by a float layer",
       [](onnx::ModelProto& m) {
         // Appended last and so behind the node that gives x_quantized. Nothing reads "r"; a float
         // layer among the readers of the 8-bit tensor is the whole change.
         onnx::NodeProto* n = m.mutable_graph()->add_node();
         n->set_op_type("Relu");
         n->add_input("x_quantized");
         n->add_output("r");
       },
       "gives its 8-bit values to other than"},
      {"Relu", "an output named as an 8-bit layer's",
       [](onnx::ModelProto& m) {
         // Node and graph output are renamed together, so the graph stays consistent and the
         // ending of the name is all that is new.
         nodeOf(m, "Relu").set_output(0, "y_quantized");
         m.mutable_graph()->mutable_output(0)->set_name("y_quantized");
       },
       "a name OpenCV's importer takes for an 8-bit layer's"},
  };
  qztest::TempDir dir;
  for (const Row& row : rows) {
    const auto c = std::find_if(cases().begin(), cases().end(),
                                [&](const Case& k) { return std::string(k.name) == row.model; });
    ASSERT_NE(c, cases().end()) << row.model;
    onnx::ModelProto model;
    // The builder hands out serialised bytes, while the edits work on the message, hence the way
    // through ParseFromString and back.
    ASSERT_TRUE(model.ParseFromString(modelOf(*c)));
    row.edit(model);
    std::string bytes;
    model.SerializeToString(&bytes);
    const std::string path = dir.file("m.onnx");
    qztest::writeFile(path, bytes);
    auto net =
        qz::BackendManager::getInstance().getBackend(0)->createNetBackend(qz::DeviceType::kCPU, 0);
    qz::NetInputFeed feed;
    feed.maxBatch = 16;
    net->setInputFeed(feed);
    try {
      net->load(path, {}, {}, "", "");
      ADD_FAILURE() << row.model << ", " << row.what << ": loads";
    } catch (const qz::Exception& e) {
      EXPECT_THAT(e.message(), testing::HasSubstr(row.reason)) << row.model << ", " << row.what;
    }
  }
}

// ---- fused pairs, fed at several sizes ----

// OpenCV merges some layers into the one before them when it allocates a network (a
// normalisation, scale or bias into a convolution or transposed convolution, an activation into
// a convolution, one scalar affine layer into another), and allocates again whenever the input
// shape changes. Each pair below is run through one network at the sizes a detector exported at
// 18 x 24 is fed, in turn, and again at the first.

constexpr int64_t kPairChannels = 2;

// A transposed convolution of weights C x O x k x k and bias O (or none), stride s, pads p.
Blob convTranspose(const Blob& x, const std::vector<float>& w, const std::vector<float>& bias,
                   int64_t out, int64_t k, int64_t s, int64_t p) {
  const int64_t n = x.dims[0], c = x.dims[1], h = x.dims[2], wd = x.dims[3];
  // Output sides by (h - 1) * s - 2p + k: 18 rows at stride 2 with a kernel of 2 and no pads give
  // 34 + 2 = 36.
  const int64_t oh = (h - 1) * s - 2 * p + k, ow = (wd - 1) * s - 2 * p + k;
  Blob y = zeros({n, out, oh, ow});
  for (int64_t i = 0; i < n; ++i)
    for (int64_t o = 0; o < out; ++o) {
      // The bias goes in first, once per output element, and an empty list stands for none. Added
      // in the loops below it would count once per contribution.
      for (int64_t r = 0; r < oh; ++r)
        for (int64_t q = 0; q < ow; ++q)
          y.v[y.at({i, o, r, q})] = bias.empty() ? 0.0f : bias[static_cast<size_t>(o)];
      for (int64_t ch = 0; ch < c; ++ch)
        for (int64_t r = 0; r < h; ++r)
          for (int64_t q = 0; q < wd; ++q)
            for (int64_t a = 0; a < k; ++a)
              for (int64_t b = 0; b < k; ++b) {
                // Input (r, q) spreads over k x k outputs from (r * s - p, q * s - p), and what
                // the pads cut off is skipped. The weights are stored by input channel, output
                // channel, row and column.
                const int64_t yr = r * s - p + a, yq = q * s - p + b;
                if (yr < 0 || yr >= oh || yq < 0 || yq >= ow) continue;
                y.v[y.at({i, o, yr, yq})] +=
                    x.v[x.at({i, ch, r, q})] *
                    w[static_cast<size_t>(((ch * out + o) * k + a) * k + b)];
              }
    }
  return y;
}

// A convolution of weights O x C x k x k and bias O, stride 1, pads p.
Blob convolution(const Blob& x, const std::vector<float>& w, const std::vector<float>& bias,
                 int64_t out, int64_t k, int64_t p) {
  const int64_t n = x.dims[0], c = x.dims[1], h = x.dims[2], wd = x.dims[3];
  // h + 2p - k + 1 rows at stride 1, so a 3 x 3 kernel with pads of 1 keeps the sides.
  const int64_t oh = h + 2 * p - k + 1, ow = wd + 2 * p - k + 1;
  Blob y = zeros({n, out, oh, ow});
  for (int64_t i = 0; i < n; ++i)
    for (int64_t o = 0; o < out; ++o)
      for (int64_t r = 0; r < oh; ++r)
        for (int64_t q = 0; q < ow; ++q) {
          // Starts from the channel's bias, so `bias` needs a value per output channel; unlike
          // convTranspose this has no case for an empty list.
          double acc = bias[static_cast<size_t>(o)];
          for (int64_t ch = 0; ch < c; ++ch)
            for (int64_t a = 0; a < k; ++a)
              for (int64_t b = 0; b < k; ++b) {
                const int64_t xr = r - p + a, xq = q - p + b;
                // The padding is zeros, which add nothing. The weights are stored by output
                // channel first, the reverse of the transposed convolution.
                if (xr < 0 || xr >= h || xq < 0 || xq >= wd) continue;
                acc += x.v[x.at({i, ch, xr, xq})] *
                       w[static_cast<size_t>(((o * c + ch) * k + a) * k + b)];
              }
          y.v[y.at({i, o, r, q})] = static_cast<float>(acc);
        }
  return y;
}

// y = x * scale[c] + shift[c] along the channels (one value: every channel).
Blob affine(Blob x, const std::vector<float>& scale, const std::vector<float>& shift) {
  const size_t plane = static_cast<size_t>(x.dims[2] * x.dims[3]);
  const size_t channels = static_cast<size_t>(x.dims[1]);
  for (size_t i = 0; i < x.v.size(); ++i) {
    // Scale and shift choose separately between one value for all channels and one per channel, so
    // a scalar and a per-channel list can be combined.
    const size_t c = (i / plane) % channels;
    x.v[i] = x.v[i] * scale[scale.size() == 1 ? 0 : c] + shift[shift.size() == 1 ? 0 : c];
  }
  return x;
}

Blob relu(Blob x) {
  for (float& v : x.v) v = std::max(v, 0.0f);
  return x;
}

// The layers of a pair, each added to the model after the last ("x" first) and applied to the
// reference in the same order.
struct Layer {
  // Writes the layer's nodes from the tensor `in` to the tensor `out`, while `apply` computes the
  // same function on a Blob. Where a layer has weights, both closures capture the same ones, so
  // model and reference see equal numbers.
  std::function<void(OnnxBuilder&, const std::string& in, const std::string& out)> add;
  std::function<Blob(const Blob&)> apply;
};

// Output channels of the up-sampling and of the 3 x 3 convolution, one more than the 2 they read,
// so a layer after them has to be sized by the channels that leave and not by those that enter.
constexpr int64_t kUpChannels = 3;

Layer upsampling(bool withBias) {
  // 2 input channels, 3 output channels and a 2 x 2 kernel: 24 weights, stored in that order.
  const std::vector<float> w = weightsOf(kPairChannels * kUpChannels * 4, 21);
  const std::vector<float> b = withBias ? weightsOf(kUpChannels, 22) : std::vector<float>{};
  return {[=](OnnxBuilder& m, const std::string& in, const std::string& out) {
            // The tensor names are fixed, so a pair can hold this layer once; a second one would
            // define up_w again.
            m.initializer("up_w", {kPairChannels, kUpChannels, 2, 2}, w);
            std::vector<std::string> inputs{in, "up_w"};
            if (withBias) {
              m.initializer("up_b", {kUpChannels}, b);
              inputs.push_back("up_b");
            }
            onnx::NodeProto* n = m.node("ConvTranspose", inputs, {out});
            OnnxBuilder::attr(n, "kernel_shape", Dims{2, 2});
            OnnxBuilder::attr(n, "strides", Dims{2, 2});
          },
          [=](const Blob& x) { return convTranspose(x, w, b, kUpChannels, 2, 2, 0); }};
}

// A transposed convolution of one group per channel (kPairChannels in and out), with a bias.
Layer depthwiseUpsampling() {
  // One 2 x 2 kernel per channel, 8 weights in all, four after four.
  const std::vector<float> w = weightsOf(kPairChannels * 4, 25);
  const std::vector<float> b = weightsOf(kPairChannels, 26);
  return {[=](OnnxBuilder& m, const std::string& in, const std::string& out) {
            m.initializer("dw_w", {kPairChannels, 1, 2, 2}, w);
            m.initializer("dw_b", {kPairChannels}, b);
            onnx::NodeProto* n = m.node("ConvTranspose", {in, "dw_w", "dw_b"}, {out});
            OnnxBuilder::attr(n, "kernel_shape", Dims{2, 2});
            OnnxBuilder::attr(n, "strides", Dims{2, 2});
            // As many groups as channels: each output channel reads its own input channel alone,
            // hence the 1 in the second axis of the weights.
            OnnxBuilder::attr(n, "group", kPairChannels);
          },
          [=](const Blob& x) {
            // Each channel up-sampled by its own 2 x 2 weights: a one-channel transposed
            // convolution per channel.
            Blob y = zeros({x.dims[0], x.dims[1], 2 * x.dims[2], 2 * x.dims[3]});
            // Cuts channel c out as a blob of one channel, up-samples it with the four weights
            // from 4 * c on and its own bias, and puts the result back in its place.
            for (int64_t c = 0; c < x.dims[1]; ++c) {
              Blob one = zeros({x.dims[0], 1, x.dims[2], x.dims[3]});
              for (int64_t i = 0; i < x.dims[0]; ++i)
                for (int64_t r = 0; r < x.dims[2]; ++r)
                  for (int64_t q = 0; q < x.dims[3]; ++q)
                    one.v[one.at({i, 0, r, q})] = x.v[x.at({i, c, r, q})];
              const size_t u = static_cast<size_t>(c);
              const Blob up = convTranspose(one, {w.begin() + 4 * u, w.begin() + 4 * u + 4},
                                            {b[u]}, 1, 2, 2, 0);
              for (int64_t i = 0; i < y.dims[0]; ++i)
                for (int64_t r = 0; r < y.dims[2]; ++r)
                  for (int64_t q = 0; q < y.dims[3]; ++q)
                    y.v[y.at({i, c, r, q})] = up.v[up.at({i, 0, r, q})];
            }
            return y;
          }};
}

Layer convolution3x3() {
  const std::vector<float> w = weightsOf(kUpChannels * kPairChannels * 9, 23);
  const std::vector<float> b = weightsOf(kUpChannels, 24);
  return {[=](OnnxBuilder& m, const std::string& in, const std::string& out) {
            m.initializer("conv_w", {kUpChannels, kPairChannels, 3, 3}, w);
            m.initializer("conv_b", {kUpChannels}, b);
            onnx::NodeProto* n = m.node("Conv", {in, "conv_w", "conv_b"}, {out});
            OnnxBuilder::attr(n, "kernel_shape", Dims{3, 3});
            OnnxBuilder::attr(n, "pads", Dims{1, 1, 1, 1});
          },
          [=](const Blob& x) { return convolution(x, w, b, kUpChannels, 3, 1); }};
}

// Batch normalisation of `channels`, with weights far from the identity.
Layer batchNorm(int64_t channels) {
  std::vector<float> scale = weightsOf(channels, 31), bias = weightsOf(channels, 32),
                     mean = weightsOf(channels, 33), var = weightsOf(channels, 34);
  // Brings the scales to between 1 and 2 and, with the line below, the variances to between 0.2
  // and 0.45, so the square root is far from 0 and the factor far from 1.
  for (float& s : scale) s += 1.5f;
  for (float& v : var) v = v * v + 0.2f;
  // The normalisation written as one affine map: scale * (x - mean) / sqrt(var + 1e-5) + bias
  // equals a * x + b with a = scale / sqrt(var + 1e-5) and b = bias - a * mean. 1e-5 is the
  // operator's default epsilon, which the node leaves as it is.
  std::vector<float> a(static_cast<size_t>(channels)), b(static_cast<size_t>(channels));
  for (size_t c = 0; c < a.size(); ++c) {
    a[c] = static_cast<float>(scale[c] / std::sqrt(var[c] + 1e-5));
    b[c] = bias[c] - a[c] * mean[c];
  }
  return {[=](OnnxBuilder& m, const std::string& in, const std::string& out) {
            m.initializer("bn_s", {channels}, scale);
            m.initializer("bn_b", {channels}, bias);
            m.initializer("bn_m", {channels}, mean);
            m.initializer("bn_v", {channels}, var);
            m.node("BatchNormalization", {in, "bn_s", "bn_b", "bn_m", "bn_v"}, {out});
          },
          [=](const Blob& x) { return affine(x, a, b); }};
}

// x op k for a constant k of `dims` (per channel: {C, 1, 1}; scalar: {}).
Layer withConstant(const char* op, const Dims& dims, std::vector<float> k) {
  // Starts from the identity with one entry per constant, and each of the four operators changes
  // one of the lists: a Div by 0.25 becomes a scale of 4, a Sub of 0.75 a shift of -0.75. An
  // operator other than these would leave the reference equal to x.
  std::vector<float> scale(k.size(), 1.0f), shift(k.size(), 0.0f);
  const std::string o = op;
  for (size_t i = 0; i < k.size(); ++i) {
    if (o == "Mul") scale[i] = k[i];
    if (o == "Div") scale[i] = 1.0f / k[i];
    if (o == "Add") shift[i] = k[i];
    if (o == "Sub") shift[i] = -k[i];
  }
  return {[=](OnnxBuilder& m, const std::string& in, const std::string& out) {
            // Named after the input tensor, so two constants in one pair get different names, as
            // the pair with a Mul and an Add needs.
            const std::string name = in + "_k";
            m.initializer(name, dims, k);
            m.node(o, {in, name}, {out});
          },
          [=](const Blob& x) { return affine(x, scale, shift); }};
}

Layer activation(const char* op) {
  const std::string o = op;
  return {[=](OnnxBuilder& m, const std::string& in, const std::string& out) {
            m.node(o, {in}, {out});
          },
          [=](const Blob& x) {
            // Relu, Neg and Identity are told apart by name, and whatever else is passed is
            // computed as a sigmoid, so another activation needs a branch of its own here.
            if (o == "Relu") return relu(x);
            if (o == "Neg") return affine(x, {-1.0f}, {0.0f});
            if (o == "Identity") return x;
            Blob y = x;
            for (float& v : y.v) v = static_cast<float>(sigmoid(v));
            return y;
          }};
}

// PRelu of one slope per channel, LeakyRelu of 0.1.
Layer slopes(int64_t channels) {
  std::vector<float> a = weightsOf(channels, 35);
  return {[=](OnnxBuilder& m, const std::string& in, const std::string& out) {
            m.initializer("slopes", {channels, 1, 1}, a);
            m.node("PRelu", {in, "slopes"}, {out});
          },
          [=](Blob x) {
            const size_t plane = static_cast<size_t>(x.dims[2] * x.dims[3]);
            for (size_t i = 0; i < x.v.size(); ++i)
              if (x.v[i] < 0) x.v[i] *= a[(i / plane) % static_cast<size_t>(channels)];
            return x;
          }};
}

Layer leaky() {
  return {[](OnnxBuilder& m, const std::string& in, const std::string& out) {
            floatAttr(m.node("LeakyRelu", {in}, {out}), "alpha", 0.1f);
          },
          [](Blob x) {
            for (float& v : x.v) v = v < 0 ? 0.1f * v : v;
            return x;
          }};
}

// x + Relu(x): a sum of two computed tensors.
Layer residual() {
  return {[](OnnxBuilder& m, const std::string& in, const std::string& out) {
            m.node("Relu", {in}, {in + "_r"});
            m.node("Add", {in, in + "_r"}, {out});
          },
          [](Blob x) {
            // v + max(v, 0): a positive value doubles and a negative one stays.
            for (float& v : x.v) v += std::max(v, 0.0f);
            return x;
          }};
}

// Relu(x) and Sigmoid(x) side by side along the channels.
Layer branches() {
  return {[](OnnxBuilder& m, const std::string& in, const std::string& out) {
            m.node("Relu", {in}, {in + "_a"});
            m.node("Sigmoid", {in}, {in + "_b"});
            OnnxBuilder::attr(m.node("Concat", {in + "_a", in + "_b"}, {out}), "axis", 1);
          },
          [](const Blob& x) {
            Blob y = zeros({x.dims[0], 2 * x.dims[1], x.dims[2], x.dims[3]});
            // Values per image of the input and half those of an image of the output. Output image
            // n starts at 2 * n * half with the Relu's channels, and the sigmoid's follow `half`
            // values later.
            const size_t half = x.v.size() / static_cast<size_t>(x.dims[0]);
            for (size_t i = 0; i < x.v.size(); ++i) {
              const size_t n = i / half, k = i % half;
              y.v[2 * n * half + k] = std::max(x.v[i], 0.0f);
              y.v[(2 * n + 1) * half + k] = static_cast<float>(sigmoid(x.v[i]));
            }
            return y;
          }};
}

struct Pair {
  const char* name;
  // In the order of the data: pairModel chains the nodes along this list and pairReference applies
  // the functions along it.
  std::vector<Layer> layers;
  // Per run, in the feeding order below: 'r' right, 'w' wrong, 'f' fails.
  const char* runs;
};

// The sizes a model exported at 18 x 24 is fed in turn: the export's size, a smaller and a
// larger one, then the first again.
const std::vector<std::pair<int64_t, int64_t>> kFedInTurn = {
    {18, 24}, {15, 20}, {36, 48}, {18, 24}};

std::string pairModel(const Pair& p) {
  OnnxBuilder b(13);
  // Batch and sides are left open; the number of channels is fixed, since the weights are made for
  // it.
  b.input("x", onnx::TensorProto::FLOAT, {-1, kPairChannels, -1, -1});
  std::string in = "x";
  for (size_t i = 0; i < p.layers.size(); ++i) {
    // The layers are chained by tensor names: t0, t1 and so on between them, and "y" for the last
    // one, whatever the length of the list.
    const std::string out = i + 1 == p.layers.size() ? "y" : "t" + std::to_string(i);
    p.layers[i].add(b, in, out);
    in = out;
  }
  b.output("y");
  return qztest::withSymbolicSides(b.bytes());
}

Blob pairInput(int64_t h, int64_t w) {
  // The size is the seed, so 18 x 24 (1824) gets the same values at the first and at the last
  // feed: a difference between these two runs comes from the network and not from the input.
  std::mt19937 gen(static_cast<uint32_t>(h * 100 + w));
  std::uniform_real_distribution<float> dist(-1, 1);
  Blob x = zeros({1, kPairChannels, h, w});
  for (float& v : x.v) v = dist(gen);
  return x;
}

Blob pairReference(const Pair& p, Blob x) {
  for (const Layer& l : p.layers) x = l.apply(x);
  return x;
}

std::string pairRuns(const Pair& p, std::string& why) {
  const std::string bytes = pairModel(p);
  // One network for all four feeds, because what it carries from one size to the next is what the
  // letters record. The import stands outside the try, so a pair that cannot be imported ends the
  // test with its exception.
  cv::dnn::Net net = cv::dnn::readNetFromONNX(bytes.data(), bytes.size());
  std::string runs;
  for (const auto& [h, w] : kFedInTurn) {
    const Blob x = pairInput(h, w);
    const Blob want = pairReference(p, x);
    std::vector<int> dims(x.dims.begin(), x.dims.end());
    cv::Mat out;
    try {
      net.setInput(cv::Mat(4, dims.data(), CV_32F, const_cast<float*>(x.v.data())), "x");
      out = net.forward("y");
    } catch (const cv::Exception& e) {
      // A run that throws takes its letter and the loop goes on, so there is one letter per size
      // and the later ones still tell how the network does.
      runs += 'f';
      why += e.what();
      continue;
    }
    // The largest absolute difference over the output, or 1e9 when the number of values is
    // another. Up to 1e-4 the run counts as right.
    double worst = 0;
    if (out.total() == want.v.size())
      for (size_t i = 0; i < want.v.size(); ++i)
        worst = std::max(worst, static_cast<double>(std::fabs(out.ptr<float>()[i] - want.v[i])));
    else
      worst = 1e9;
    runs += worst <= 1e-4 ? 'r' : 'w';
    why += " " + std::to_string(worst);
  }
  return runs;
}

const std::vector<Pair>& pairs() {
  static const std::vector<Pair> rows = {
      {"ConvTranspose", {upsampling(true)}, "rrrr"},
      {"ConvTranspose, Relu", {upsampling(true), activation("Relu")}, "rrrr"},
      {"ConvTranspose, Sigmoid", {upsampling(true), activation("Sigmoid")}, "rrrr"},
      {"ConvTranspose, BatchNormalization", {upsampling(true), batchNorm(kUpChannels)}, "rwww"},
      {"ConvTranspose without bias, BatchNormalization",
       {upsampling(false), batchNorm(kUpChannels)},
       "rwww"},
      {"ConvTranspose, BatchNormalization, Relu",
       {upsampling(false), batchNorm(kUpChannels), activation("Relu")},
       "rwww"},
      {"ConvTranspose, Identity, BatchNormalization",
       {upsampling(false), activation("Identity"), batchNorm(kUpChannels)},
       "rwww"},
      {"ConvTranspose, Mul per channel",
       {upsampling(true), withConstant("Mul", {kUpChannels, 1, 1}, {0.5f, 2.0f, -1.5f})},
       "rwww"},
      {"ConvTranspose without bias, Mul per channel",
       {upsampling(false), withConstant("Mul", {kUpChannels, 1, 1}, {0.5f, 2.0f, -1.5f})},
       "rrrr"},
      {"ConvTranspose, Add per channel",
       {upsampling(false), withConstant("Add", {kUpChannels, 1, 1}, {0.5f, 2.0f, -1.5f})},
       "rwww"},
      {"ConvTranspose, Mul scalar", {upsampling(true), withConstant("Mul", {}, {1.5f})}, "rwww"},
      {"ConvTranspose, Sub scalar", {upsampling(false), withConstant("Sub", {}, {0.75f})}, "rwww"},
      {"ConvTranspose, Neg", {upsampling(true), activation("Neg")}, "rwrw"},
      {"ConvTranspose of a group per channel", {depthwiseUpsampling()}, "rrrr"},
      {"ConvTranspose of a group per channel, BatchNormalization",
       {depthwiseUpsampling(), batchNorm(kPairChannels)},
       "wwww"},
      {"ConvTranspose of a group per channel, Mul scalar",
       {depthwiseUpsampling(), withConstant("Mul", {}, {1.5f})},
       "rwww"},
      {"Conv", {convolution3x3()}, "rrrr"},
      {"Conv, BatchNormalization", {convolution3x3(), batchNorm(kUpChannels)}, "rrrr"},
      {"Conv, BatchNormalization, Relu",
       {convolution3x3(), batchNorm(kUpChannels), activation("Relu")},
       "rrrr"},
      {"Conv, Mul per channel, Add scalar",
       {convolution3x3(), withConstant("Mul", {kUpChannels, 1, 1}, {0.5f, 2.0f, -1.5f}),
        withConstant("Add", {}, {0.25f})},
       "rrrr"},
      {"Conv, Sigmoid", {convolution3x3(), activation("Sigmoid")}, "rrrr"},
      {"Conv, PRelu", {convolution3x3(), slopes(kUpChannels)}, "rrrr"},
      {"Conv, BatchNormalization, LeakyRelu",
       {convolution3x3(), batchNorm(kUpChannels), leaky()},
       "rrrr"},
      {"Sum of two layers, Relu", {residual(), activation("Relu")}, "rrrr"},
      {"Concat of two layers, BatchNormalization",
       {branches(), batchNorm(2 * kPairChannels)},
       "rrrr"},
      {"ConvTranspose, Concat of two layers", {upsampling(true), branches()}, "rrrr"},
      {"BatchNormalization, Mul per channel",
       {batchNorm(kPairChannels), withConstant("Mul", {kPairChannels, 1, 1}, {0.5f, -2.0f})},
       "rrrr"},
      {"Sub scalar, Div scalar",
       {withConstant("Sub", {}, {0.5f}), withConstant("Div", {}, {0.25f})},
       "rrrr"},
      {"Mul scalar, Add scalar",
       {withConstant("Mul", {}, {1.5f}), withConstant("Add", {}, {0.5f})},
       "rrrr"},
  };
  return rows;
}

TEST(OnnxOperators, FusedPairsAtEachFedSizeInTurn) {
  const QuietOpenCv quiet;
  for (const Pair& p : pairs()) {
    std::string why;
    EXPECT_EQ(pairRuns(p, why), p.runs) << p.name << ":" << why;
  }
}

// Runs `x` through the backend and compares with the pair's reference.
void expectReference(qz::INetBackend& net, const Pair& p, const Blob& x, const std::string& at) {
  const Blob want = pairReference(p, x);
  std::vector<size_t> dims(x.dims.begin(), x.dims.end());
  qz::Tensor in(
      qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW, qz::TensorSize(dims)));
  std::copy(x.v.begin(), x.v.end(), in.data<float>());
  std::vector<qz::Tensor> out;
  net.run({in}, out);
  ASSERT_EQ(out.size(), 1u) << p.name << at;
  ASSERT_EQ(out[0].layout().elementCount(), want.v.size()) << p.name << at;
  for (size_t i = 0; i < want.v.size(); ++i)
    ASSERT_NEAR(out[0].data<float>()[i], want.v[i], 1e-4f) << p.name << at << ", element " << i;
}

std::unique_ptr<qz::INetBackend> pairBackend(const qz::NetInputFeed& feed) {
  auto net =
      qz::BackendManager::getInstance().getBackend(0)->createNetBackend(qz::DeviceType::kCPU, 0);
  net->setInputFeed(feed);
  return net;
}

// Fed as a detector is, at each size in turn: a pair OpenCV gets wrong after the first size is
// refused, naming its nodes; the others load and read right at every size.
TEST(OnnxOperators, BackendRefusesFusedPairsWrongAfterTheFirstSize) {
  qztest::TempDir dir;
  qz::NetInputFeed feed;
  for (const auto& [h, w] : kFedInTurn)
    feed.sizes.push_back(qz::NetInputSize{static_cast<int32_t>(w), static_cast<int32_t>(h)});
  for (const Pair& p : pairs()) {
    const std::string path = dir.file("pair.onnx");
    qztest::writeFile(path, pairModel(p));
    auto net = pairBackend(feed);
    const bool right = std::string(p.runs).find_first_not_of('r') == std::string::npos;
    try {
      net->load(path, {}, {}, "", "");
      EXPECT_TRUE(right) << p.name << ": loads";
    } catch (const qz::Exception& e) {
      EXPECT_FALSE(right) << p.name << ": " << e.message();
      EXPECT_THAT(e.message(), testing::HasSubstr("node 0 (ConvTranspose) and node ")) << p.name;
      EXPECT_THAT(e.message(), testing::HasSubstr("run as one layer")) << p.name;
      continue;
    }
    for (const auto& [h, w] : kFedInTurn)
      expectReference(*net, p, pairInput(h, w),
                      " at " + std::to_string(h) + "x" + std::to_string(w));
  }
}

// Fed one size only, as a reader is: a pair OpenCV gets wrong at the first size too is refused;
// the pairs right at the first size load and read right there.
TEST(OnnxOperators, BackendAtOneSizeRefusesFusedPairsWrongThere) {
  qztest::TempDir dir;
  const auto [h, w] = kFedInTurn[0];
  qz::NetInputFeed feed;
  feed.sizes.push_back(qz::NetInputSize{static_cast<int32_t>(w), static_cast<int32_t>(h)});
  for (const Pair& p : pairs()) {
    const std::string path = dir.file("pair.onnx");
    qztest::writeFile(path, pairModel(p));
    auto net = pairBackend(feed);
    const bool right = p.runs[0] == 'r';
    try {
      net->load(path, {}, {}, "", "");
      EXPECT_TRUE(right) << p.name << ": loads";
    } catch (const qz::Exception& e) {
      EXPECT_FALSE(right) << p.name << ": " << e.message();
      EXPECT_THAT(e.message(), testing::HasSubstr("as if of one group")) << p.name;
      continue;
    }
    expectReference(*net, p, pairInput(h, w), " at the one size");
  }
}

// ---- each operator at other fed sizes ----

// The operator's model with the image sides symbolic (a case of three axes after the batch).
std::string resizableModelOf(const Case& c) { return qztest::withSymbolicSides(modelOf(c)); }

// One image of the case's channels at `h` x `w`.
Blob inputAt(const Case& c, int64_t h, int64_t w) {
  std::mt19937 gen(static_cast<uint32_t>(h * 100 + w));
  std::uniform_real_distribution<float> dist(c.lo, c.hi);
  Blob x = zeros({1, c.shape[0], h, w});
  for (float& v : x.v) v = dist(gen);
  return x;
}

// Per run through one network, at the case's sides, at twice them, then at its sides again:
// 'r' right, 'w' wrong, 'f' fails; "i" when the import fails.
std::string runsAtOtherSizes(const Case& c, std::string& why) {
  const std::string bytes = resizableModelOf(c);
  cv::dnn::Net net;
  try {
    net = cv::dnn::readNetFromONNX(bytes.data(), bytes.size());
  } catch (const cv::Exception& e) {
    why = e.what();
    return "i";
  }
  std::string runs;
  const int64_t h = c.shape[1], w = c.shape[2];
  for (const auto& [rh, rw] : {std::pair{h, w}, std::pair{2 * h, 2 * w}, std::pair{h, w}}) {
    const Blob x = inputAt(c, rh, rw);
    const Blob want = c.reference(x);
    std::vector<int> dims(x.dims.begin(), x.dims.end());
    cv::Mat out;
    try {
      net.setInput(cv::Mat(4, dims.data(), CV_32F, const_cast<float*>(x.v.data())), "x");
      out = net.forward("y");
    } catch (const cv::Exception& e) {
      runs += 'f';
      why += std::string(" ") + e.what();
      continue;
    }
    bool right = out.total() == want.v.size();
    for (size_t i = 0; right && i < want.v.size(); ++i)
      right = close(out.ptr<float>()[i], want.v[i], c.quantum);
    runs += right ? 'r' : 'w';
  }
  return runs;
}

// What OpenCV gives at other sizes where it is not right at each ('i': the import fails when the
// sides are symbolic). Every other operator of three axes after the batch that the check accepts
// is right at each ("rrr"), but for those whose model fixes the sides: the reductions, refused
// at any size but the declared one (OpenCV's layer keeps the lengths its importer computed and
// reads past its input elsewhere), the expansions (their target is a constant), the 8-bit
// matrix product (its weights fix the last side) and the 8-bit Squeeze (of a side of 1).
const std::vector<std::pair<const char*, const char*>> kOtherSizeRuns = {
    // Run as a mean-and-variance layer with the scale and bias merged in as its activation; at
    // the next allocation the scale and bias run again as a layer of their own.
    {"InstanceNormalization", "rww"},
    {"InstanceNormalization of epsilon 0.5 below 0", "rww"},
    {"DepthToSpace", "i"},
    {"DepthToSpace CRD", "i"},
    {"SpaceToDepth", "i"},
    // Constant chains built for the declared sides: with the sides symbolic, OpenCV's importer
    // computes them otherwise and fails.
    {"Pad chain, reflect, operator set 11", "i"},
    {"Pad chain, edge, asymmetric, operator set 11", "i"},
    {"Pad chain, zeros, asymmetric, operator set 11", "i"},
    {"Pad chain, reflect, asymmetric, operator set 13", "i"},
    {"Pad chain, edge, operator set 13", "i"},
    {"Pad chain, zeros, asymmetric, operator set 13", "i"},
    {"CoordConv", "i"},
    {"Reshape target sliced along axis -1", "i"},
    // A constant of the declared sides joined to the input.
    {"Concat of the input, read by another node too, with a constant", "i"},
};

bool fixesItsSides(const Case& c) {
  const std::string n = c.name;
  return n.rfind("Reduce", 0) == 0 || n.rfind("Expand", 0) == 0 ||
         n.rfind("QLinearMatMul", 0) == 0 || n == "8-bit Squeeze";
}

// Right at each size in OpenCV's forward, but the layer shapes of a fresh import fail at symbolic
// sides (OpenCV's 8-bit Reshape and Unsqueeze give a shape of no elements there): refused while
// those shapes are asked before any forward, right where they are not.
bool shapesFailBeforeAForward(const Case& c) {
  const std::string n = c.name;
  return n == "8-bit Reshape" || n == "8-bit Unsqueeze";
}

// The cases of three axes after the batch that OpenCV runs right and the check accepts at their
// declared size.
bool resizable(const Case& c) {
  return c.shape.size() == 3 && c.refusal == nullptr &&
         (c.expected == Runs::kRightAt1 || c.expected == Runs::kRightAt16);
}

std::string expectedAtOtherSizes(const Case& c) {
  for (const auto& [name, runs] : kOtherSizeRuns)
    if (std::string(name) == c.name) return runs;
  return "rrr";
}

TEST(OnnxOperators, OpenCvRunsEachAtOtherSizesAsMeasured) {
  const QuietOpenCv quiet;
  for (const Case& c : cases()) {
    if (!resizable(c) || fixesItsSides(c)) continue;
    std::string why;
    EXPECT_EQ(runsAtOtherSizes(c, why), expectedAtOtherSizes(c)) << c.name << ":" << why;
  }
}

// Fed as a detector is, at its declared sides and at twice them: an operator OpenCV runs right
// at each loads and reads right at each, in turn; the others are refused.
TEST(OnnxOperators, BackendAtOtherSizesLoadsWhatOpenCvRunsRight) {
  qztest::TempDir dir;
  for (const Case& c : cases()) {
    if (!resizable(c)) continue;
    const int64_t h = c.shape[1], w = c.shape[2];
    qz::NetInputFeed feed;
    feed.sizes = {qz::NetInputSize{static_cast<int32_t>(w), static_cast<int32_t>(h)},
                  qz::NetInputSize{static_cast<int32_t>(2 * w), static_cast<int32_t>(2 * h)}};
    auto net =
        qz::BackendManager::getInstance().getBackend(0)->createNetBackend(qz::DeviceType::kCPU, 0);
    net->setInputFeed(feed);
    const std::string path = dir.file("m.onnx");
    qztest::writeFile(path, resizableModelOf(c));
    const bool right = !fixesItsSides(c) && expectedAtOtherSizes(c) == "rrr";
    try {
      net->load(path, {}, {}, "", "");
      EXPECT_TRUE(right) << c.name << ": loads";
    } catch (const qz::Exception& e) {
      if (shapesFailBeforeAForward(c))
        EXPECT_THAT(e.message(), testing::HasSubstr("in its layer shapes")) << c.name;
      else
        EXPECT_FALSE(right) << c.name << ": " << e.message();
      continue;
    }
    if (!right) continue;
    for (const int64_t k : {int64_t{1}, int64_t{2}, int64_t{1}}) {
      const Blob x = inputAt(c, k * h, k * w);
      const Blob want = c.reference(x);
      std::vector<size_t> dims(x.dims.begin(), x.dims.end());
      qz::Tensor in(qz::TensorLayout(qz::TensorDataType::kF32, qz::TensorFormat::kNCHW,
                                     qz::TensorSize(dims)));
      std::copy(x.v.begin(), x.v.end(), in.data<float>());
      std::vector<qz::Tensor> out;
      net->run({in}, out);
      ASSERT_EQ(out.size(), 1u) << c.name;
      ASSERT_EQ(out[0].layout().elementCount(), want.v.size()) << c.name << " at x" << k;
      for (size_t i = 0; i < want.v.size(); ++i)
        ASSERT_TRUE(close(out[0].data<float>()[i], want.v[i], c.quantum))
            << c.name << " at x" << k << ", element " << i << ": " << out[0].data<float>()[i]
            << " for " << want.v[i];
    }
  }
}

// A squeeze-excite block (the mean of each channel, two 1 x 1 convolutions, a sigmoid scaling the
// input) declared at 44 x 44: OpenCV's ReduceMean keeps the length of the declared input, and at
// the other sides it is fed the block's output drifts from the reference; the backend refuses it
// there. At the declared sides OpenCV is exact.
TEST(OnnxOperators, AReductionFedOtherSidesThanDeclaredIsRefused) {
  constexpr int64_t kC = 8, kHidden = 2;
  const std::vector<float> w1 = weightsOf(kC * kHidden, 41), w2 = weightsOf(kC * kHidden, 42);
  OnnxBuilder b(13);
  b.input("x", onnx::TensorProto::FLOAT, {1, kC, 44, 44});
  OnnxBuilder::attr(b.node("ReduceMean", {"x"}, {"mean"}), "axes", Dims{2, 3});
  b.initializer("w1", {kHidden, kC, 1, 1}, w1);
  b.initializer("w2", {kC, kHidden, 1, 1}, w2);
  OnnxBuilder::attr(b.node("Conv", {"mean", "w1"}, {"h"}), "kernel_shape", Dims{1, 1});
  b.node("Relu", {"h"}, {"r"});
  OnnxBuilder::attr(b.node("Conv", {"r", "w2"}, {"g"}), "kernel_shape", Dims{1, 1});
  b.node("Sigmoid", {"g"}, {"s"});
  b.node("Mul", {"x", "s"}, {"y"});
  b.output("y");
  const std::string bytes = b.bytes();
  const auto reference = [&](const Blob& x) {
    const int64_t hw = x.dims[2] * x.dims[3];
    Blob y = x;
    std::vector<double> mean(kC, 0.0), hidden(kHidden, 0.0);
    for (int64_t c = 0; c < kC; ++c) {
      for (int64_t k = 0; k < hw; ++k) mean[c] += x.v[c * hw + k];
      mean[c] /= static_cast<double>(hw);
    }
    for (int64_t j = 0; j < kHidden; ++j) {
      for (int64_t c = 0; c < kC; ++c) hidden[j] += w1[j * kC + c] * mean[c];
      hidden[j] = std::max(hidden[j], 0.0);
    }
    for (int64_t c = 0; c < kC; ++c) {
      double g = 0;
      for (int64_t j = 0; j < kHidden; ++j) g += w2[c * kHidden + j] * hidden[j];
      for (int64_t k = 0; k < hw; ++k) y.v[c * hw + k] = static_cast<float>(x.v[c * hw + k] * sigmoid(g));
    }
    return y;
  };
  const QuietOpenCv quiet;
  cv::dnn::Net net = cv::dnn::readNetFromONNX(bytes.data(), bytes.size());
  for (const int64_t side : {int64_t{44}, int64_t{40}, int64_t{64}}) {
    Blob x = zeros({1, kC, side, side});
    std::mt19937 gen(9);
    std::uniform_real_distribution<float> dist(0.0f, 4.0f);
    for (float& v : x.v) v = dist(gen);
    const Blob want = reference(x);
    std::vector<int> dims(x.dims.begin(), x.dims.end());
    net.setInput(cv::Mat(4, dims.data(), CV_32F, x.v.data()), "x");
    const cv::Mat out = net.forward("y");
    ASSERT_EQ(out.total(), want.v.size()) << side;
    double worst = 0;
    for (size_t i = 0; i < want.v.size(); ++i)
      worst = std::max(worst, static_cast<double>(std::fabs(out.ptr<float>()[i] - want.v[i])));
    if (side == 44)
      EXPECT_LT(worst, 1e-5) << "at the declared sides";
    else
      EXPECT_GT(worst, 1e-4) << "at " << side << " x " << side;
  }

  qztest::TempDir dir;
  const std::string path = dir.file("m.onnx");
  qztest::writeFile(path, bytes);
  auto backend =
      qz::BackendManager::getInstance().getBackend(0)->createNetBackend(qz::DeviceType::kCPU, 0);
  qz::NetInputFeed feed;
  feed.sizes = {qz::NetInputSize{44, 44}, qz::NetInputSize{40, 40}, qz::NetInputSize{64, 64}};
  backend->setInputFeed(feed);
  try {
    backend->load(path, {}, {}, "", "");
    ADD_FAILURE() << "loads";
  } catch (const qz::Exception& e) {
    EXPECT_THAT(e.message(), testing::HasSubstr("its layer keeps the length it has at the declared input"));
  }
}

}  // namespace
