// The edits of network files of the model-file fuzz target (see qzModelEdits.h).
//
// Edits of the meaning keep the model well formed where they can (data resized to new dims,
// inserted nodes before their readers), so that it gets past the form check to the layer check
// and, when that passes too, to OpenCV's importer and layers.
#include "qzModelEdits.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/qzContainer.h"
#include "platform/qzException.h"
#include "platform/onnx/qzOnnxOperators.h"

namespace qztest {
namespace {

using onnx::AttributeProto;
using onnx::NodeProto;
using onnx::TensorProto;

constexpr int64_t kI32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t k2e20 = int64_t{1} << 20;
constexpr int64_t k2e31 = int64_t{1} << 31;
constexpr int64_t k2e40 = int64_t{1} << 40;

// Integers where a model names an axis, a side, a count or a position: around the ranks of its
// tensors (at most 6), their negatives, the sides of small maps and the limits of the types.
constexpr int64_t kOddInts[] = {0,       1,        -1,    2,     -2,      3,      4,   5,
                                -4,      -5,       6,     7,     -7,      255,    256, 65536,
                                kI32Max, -kI32Max, k2e31, k2e40, kI64Max, kI64Min};
// Dimensions: empty, one, and beyond every budget.
constexpr int64_t kOddDims[] = {0, 1, 2, k2e20, k2e31, k2e40, kI64Max};
const float kOddFloats[] = {0.0f,   -0.0f, -1.0f,    0.5f,     1.0f,      2.0f,
                            1e-30f, 1e30f, 65536.0f, INFINITY, -INFINITY, NAN};
const char* const kOddStrings[] = {"",
                                   "nearest",
                                   "linear",
                                   "cubic",
                                   "bilinear",
                                   "constant",
                                   "reflect",
                                   "edge",
                                   "wrap",
                                   "NOTSET",
                                   "VALID",
                                   "SAME_UPPER",
                                   "SAME_LOWER",
                                   "align_corners",
                                   "asymmetric",
                                   "half_pixel",
                                   "tf_crop_and_resize",
                                   "round_prefer_floor",
                                   "floor",
                                   "ceil",
                                   "\xff\xfe"};
// Attribute names the listed operators read, by the type their schemas give them.
const char* const kIntNames[] = {"axis",
                                 "group",
                                 "keepdims",
                                 "to",
                                 "transA",
                                 "transB",
                                 "ceil_mode",
                                 "count_include_pad",
                                 "start",
                                 "end",
                                 "allowzero",
                                 "select_last_index",
                                 "noop_with_empty_axes",
                                 "storage_order",
                                 "hidden_size",
                                 "layout",
                                 "linear_before_reset",
                                 "input_forget",
                                 "blocksize",
                                 "size",
                                 "exclusive",
                                 "reverse"};
const char* const kIntsNames[] = {"axes",      "strides",        "pads",        "kernel_shape",
                                  "dilations", "perm",           "split",       "starts",
                                  "ends",      "output_padding", "output_shape"};
const char* const kFloatNames[] = {"alpha",    "beta",  "epsilon", "min",   "max",
                                   "momentum", "gamma", "bias",    "lambd", "clip"};
const char* const kStringNames[] = {"mode", "auto_pad", "coordinate_transformation_mode",
                                    "nearest_mode", "direction"};
// Operators outside the list: some the ONNX library knows, one it does not.
const char* const kOtherOps[] = {
    "Loop",    "If",        "NonMaxSuppression", "TopK",   "Where",      "Range",    "Tile",
    "NonZero", "ScatterND", "MatMulInteger",     "Einsum", "GridSample", "QzUnknown"};
// The most elements an edit writes into a tensor's data.
constexpr uint64_t kMaxWrittenElements = uint64_t{1} << 16;

template <typename T, size_t N>
const T& oneOf(std::mt19937& rng, const T (&values)[N]) {
  return values[rng() % N];
}

// The elements of a tensor by its dims, saturating.
uint64_t elementsOf(const TensorProto& t) {
  uint64_t n = 1;
  for (const int64_t d : t.dims()) {
    if (d <= 0) return 0;
    const uint64_t u = static_cast<uint64_t>(d);
    if (n > std::numeric_limits<uint64_t>::max() / u) return std::numeric_limits<uint64_t>::max();
    n *= u;
  }
  return n;
}

size_t elementBytes(int32_t type) {
  switch (type) {
    case TensorProto::UINT8:
    case TensorProto::INT8:
    case TensorProto::BOOL:
      return 1;
    case TensorProto::UINT16:
    case TensorProto::INT16:
    case TensorProto::FLOAT16:
    case TensorProto::BFLOAT16:
      return 2;
    case TensorProto::FLOAT:
    case TensorProto::INT32:
    case TensorProto::UINT32:
      return 4;
    case TensorProto::INT64:
    case TensorProto::UINT64:
    case TensorProto::DOUBLE:
    case TensorProto::COMPLEX64:
      return 8;
    case TensorProto::COMPLEX128:
      return 16;
    default:
      return 0;
  }
}

// A repeated field cut or grown to n values, repeating the values it holds.
template <typename Field>
void resizeField(Field& field, size_t n) {
  const size_t have = static_cast<size_t>(field.size());
  if (n <= have) {
    field.Truncate(static_cast<int>(n));
    return;
  }
  for (size_t i = have; i < n; ++i) {
    const auto value = have > 0 ? field.Get(static_cast<int>(i % have)) : 0;
    field.Add(value);
  }
}

// The data of `t` made `count` elements of its type, in the field it uses; left alone above
// kMaxWrittenElements (the form check then finds it short).
void refill(TensorProto& t, uint64_t count) {
  if (count > kMaxWrittenElements) return;
  const size_t n = static_cast<size_t>(count);
  if (t.has_raw_data()) {
    std::string& raw = *t.mutable_raw_data();
    const size_t want = n * elementBytes(t.data_type());
    const size_t have = raw.size();
    raw.resize(want);
    for (size_t i = have; i < want; ++i) raw[i] = have > 0 ? raw[i % have] : '\0';
    return;
  }
  switch (t.data_type()) {
    case TensorProto::FLOAT:
      return resizeField(*t.mutable_float_data(), n);
    case TensorProto::COMPLEX64:
      return resizeField(*t.mutable_float_data(), 2 * n);
    case TensorProto::INT64:
      return resizeField(*t.mutable_int64_data(), n);
    case TensorProto::DOUBLE:
      return resizeField(*t.mutable_double_data(), n);
    case TensorProto::COMPLEX128:
      return resizeField(*t.mutable_double_data(), 2 * n);
    case TensorProto::UINT32:
    case TensorProto::UINT64:
      return resizeField(*t.mutable_uint64_data(), n);
    default:
      return resizeField(*t.mutable_int32_data(), n);
  }
}

// Sets element i of `t` (within its data) to v, converted to its type.
void setElement(TensorProto& t, size_t i, int64_t v, float f) {
  if (t.has_raw_data()) {
    const size_t size = elementBytes(t.data_type());
    std::string& raw = *t.mutable_raw_data();
    if (size == 0 || (i + 1) * size > raw.size()) return;
    if (t.data_type() == TensorProto::FLOAT) {
      std::memcpy(&raw[i * size], &f, sizeof(f));
    } else if (t.data_type() == TensorProto::DOUBLE) {
      const double d = f;
      std::memcpy(&raw[i * size], &d, sizeof(d));
    } else {
      std::memcpy(&raw[i * size], &v, std::min(size, sizeof(v)));  // little-endian low bytes
    }
    return;
  }
  const int k = static_cast<int>(i);
  if (k < t.float_data_size()) t.set_float_data(k, f);
  if (k < t.int64_data_size()) t.set_int64_data(k, v);
  if (k < t.int32_data_size()) t.set_int32_data(k, static_cast<int32_t>(v));
  if (k < t.double_data_size()) t.set_double_data(k, f);
  if (k < t.uint64_data_size()) t.set_uint64_data(k, static_cast<uint64_t>(v));
}

class Editor {
 public:
  Editor(onnx::ModelProto& model, std::mt19937& rng) : g_(*model.mutable_graph()), rng_(rng) {}

  void edit() {
    switch (rng_() % 18) {
      case 0:
        return shortData();
      case 1:
        return renameInput();
      case 2:
        return loseOpType();
      case 3:
        return changeDim();
      case 4:
        return changeElementType();
      case 5:
        if (g_.node_size() > 0) g_.mutable_node()->DeleteSubrange(pick(g_.node_size()), 1);
        return;
      case 6:
        if (g_.initializer_size() > 0)
          g_.mutable_initializer()->DeleteSubrange(pick(g_.initializer_size()), 1);
        return;
      case 7:
        return dropOrAddInput();
      case 8:
        return oddConvAttribute();
      case 9:
        return weightDims();
      case 10:
        return oddAttribute();
      case 11:
        return reshapeWeight();
      case 12:
        return repeatInputs();
      case 13:
        return replaceOperator();
      case 14:
        return rewireInput();
      case 15:
        return insertConstant();
      case 16:
        return changeGraphInput();
      default:
        return weightValue();
    }
  }

 private:
  int pick(int n) { return n <= 0 ? 0 : static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  int pick(size_t n) { return pick(static_cast<int>(n)); }

  NodeProto* anyNode() {
    return g_.node_size() > 0 ? g_.mutable_node(pick(g_.node_size())) : nullptr;
  }

  // The weights: initializers and the values of Constant nodes.
  std::vector<TensorProto*> weights() {
    std::vector<TensorProto*> all;
    for (TensorProto& t : *g_.mutable_initializer()) all.push_back(&t);
    for (NodeProto& n : *g_.mutable_node())
      if (n.op_type() == "Constant")
        for (AttributeProto& a : *n.mutable_attribute())
          if (a.has_t()) all.push_back(a.mutable_t());
    return all;
  }

  TensorProto* anyWeight(bool preferIntegers = false) {
    std::vector<TensorProto*> all = weights();
    if (preferIntegers && rng_() % 2 == 0) {
      std::vector<TensorProto*> ints;
      for (TensorProto* t : all)
        if (t->data_type() == TensorProto::INT64 || t->data_type() == TensorProto::INT32)
          ints.push_back(t);
      if (!ints.empty()) all.swap(ints);
    }
    return all.empty() ? nullptr : all[static_cast<size_t>(pick(all.size()))];
  }

  // Names a node at `before` may read: graph inputs, initializers and earlier nodes' outputs.
  std::vector<std::string> namesBefore(int before, bool nodeOutputsOnly) {
    std::vector<std::string> names;
    if (!nodeOutputsOnly) {
      for (const auto& v : g_.input()) names.push_back(v.name());
      for (const auto& t : g_.initializer()) names.push_back(t.name());
    }
    for (int i = 0; i < before && i < g_.node_size(); ++i)
      for (const std::string& o : g_.node(i).output())
        if (!o.empty()) names.push_back(o);
    return names;
  }

  // A new node at position `at`, before the node that was there.
  NodeProto* insertNode(int at) {
    g_.mutable_node()->Add();
    for (int i = g_.node_size() - 1; i > at; --i) g_.mutable_node()->SwapElements(i, i - 1);
    return g_.mutable_node(at);
  }

  std::string freshName(const char* stem) { return stem + std::to_string(rng_() % 1000000); }

  // ---- damage to the form ----

  // An initializer's data cut short or made raw of another size.
  void shortData() {
    if (g_.initializer_size() == 0) return;
    TensorProto& t = *g_.mutable_initializer(pick(g_.initializer_size()));
    t.mutable_float_data()->Truncate(pick(t.float_data_size() + 1));
    if (rng_() % 2) t.set_raw_data(std::string(static_cast<size_t>(pick(64)) * 4, '\0'));
  }

  // An input renamed to something undefined, or to an output of a later node; now and then a
  // node's output renamed, with its readers, to a name OpenCV takes for an 8-bit layer's.
  void renameInput() {
    NodeProto* n = anyNode();
    if (n == nullptr) return;
    if (rng_() % 4 == 0 && n->output_size() > 0) {
      const std::string old = n->output(0);
      const std::string renamed = old + "_quantized";
      for (NodeProto& reader : *g_.mutable_node())
        for (std::string& in : *reader.mutable_input())
          if (in == old) in = renamed;
      for (onnx::ValueInfoProto& out : *g_.mutable_output())
        if (out.name() == old) out.set_name(renamed);
      n->set_output(0, renamed);
      return;
    }
    if (n->input_size() > 0) n->set_input(pick(n->input_size()), rng_() % 2 ? "missing" : "bboxes");
  }

  // A node loses its op type, or an initializer becomes such a node.
  void loseOpType() {
    if (rng_() % 2 && g_.node_size() > 0) {
      g_.mutable_node(pick(g_.node_size()))->clear_op_type();
    } else if (g_.initializer_size() > 0) {
      const int i = pick(g_.initializer_size());
      g_.add_node()->add_output(g_.initializer(i).name());
      g_.mutable_initializer()->DeleteSubrange(i, 1);
    }
  }

  // A dimension of an initializer (its data left as it was) or of the first input changed.
  void changeDim() {
    const int64_t values[] = {0, -1, 1, 7, int64_t{1} << 31, int64_t{1} << 62};
    const int64_t v = oneOf(rng_, values);
    if (rng_() % 2 && g_.initializer_size() > 0) {
      TensorProto& t = *g_.mutable_initializer(pick(g_.initializer_size()));
      if (t.dims_size() > 0) t.set_dims(pick(t.dims_size()), v);
    } else if (g_.input_size() > 0) {
      auto* shape = g_.mutable_input(0)->mutable_type()->mutable_tensor_type()->mutable_shape();
      if (shape->dim_size() > 0) shape->mutable_dim(pick(shape->dim_size()))->set_dim_value(v);
    }
  }

  void changeElementType() {
    if (g_.initializer_size() > 0)
      g_.mutable_initializer(pick(g_.initializer_size()))->set_data_type(pick(18));
  }

  // Inputs of a node dropped or added.
  void dropOrAddInput() {
    NodeProto* n = anyNode();
    if (n == nullptr) return;
    if (rng_() % 2 && n->input_size() > 0)
      n->mutable_input()->RemoveLast();
    else
      n->add_input(n->input_size() > 0 ? n->input(0) : "data");
  }

  // A convolution's attribute set to an odd value.
  void oddConvAttribute() {
    NodeProto* n = anyNode();
    if (n == nullptr) return;
    const char* names[] = {"group", "axis", "transB", "kernel_shape", "strides", "pads"};
    const int64_t values[] = {0, -1, 1, 3, int64_t{1} << 20};
    const std::string name = oneOf(rng_, names);
    AttributeProto* a = nullptr;
    for (AttributeProto& existing : *n->mutable_attribute())
      if (existing.name() == name) a = &existing;
    if (a == nullptr) {
      a = n->add_attribute();
      a->set_name(name);
      a->set_type(pick(3) == 0 ? AttributeProto::INT : AttributeProto::INTS);
    }
    if (a->type() == AttributeProto::INT) {
      a->set_i(oneOf(rng_, values));
    } else {
      a->clear_ints();
      for (int i = pick(5); i > 0; --i) a->add_ints(oneOf(rng_, values));
    }
  }

  // ---- damage to the meaning ----

  // A weight's axis made 0, 1 or huge; mostly its data follows (as far as it can be written).
  void weightDims() {
    TensorProto* t = anyWeight();
    if (t == nullptr) return;
    if (t->dims_size() == 0) {
      t->add_dims(oneOf(rng_, kOddDims));
    } else {
      t->set_dims(pick(t->dims_size()), oneOf(rng_, kOddDims));
    }
    if (rng_() % 3 != 0) refill(*t, elementsOf(*t));
  }

  // Odd integers for an INTS attribute: one value changed, one added or removed, or a list of
  // one odd value repeated, or a permutation with a value twice.
  void oddInts(google::protobuf::RepeatedField<int64_t>& ints) {
    switch (rng_() % 5) {
      case 0:
        if (!ints.empty()) {
          ints.Set(pick(ints.size()), oneOf(rng_, kOddInts));
          return;
        }
        [[fallthrough]];
      case 1:
        ints.Add(oneOf(rng_, kOddInts));
        return;
      case 2:
        if (!ints.empty()) ints.RemoveLast();
        return;
      case 3: {
        ints.Clear();
        const int64_t v = oneOf(rng_, kOddInts);
        for (int i = pick(8); i > 0; --i) ints.Add(v);
        return;
      }
      default: {
        ints.Clear();
        const int count = 1 + pick(6);
        for (int i = 0; i < count; ++i) ints.Add(i);
        ints.Set(pick(count), pick(count + 1));
        return;
      }
    }
  }

  // An attribute of a node, its own or one of the names the listed operators read, set to an odd
  // value of its type (now and then of the other integer type).
  void oddAttribute() {
    NodeProto* n = anyNode();
    if (n == nullptr) return;
    AttributeProto* a = nullptr;
    if (n->attribute_size() > 0 && rng_() % 3 != 0) {
      a = n->mutable_attribute(pick(n->attribute_size()));
    } else {
      std::string name;
      AttributeProto::AttributeType type = AttributeProto::INT;
      switch (rng_() % 4) {
        case 0:
          name = oneOf(rng_, kIntNames);
          break;
        case 1:
          name = oneOf(rng_, kIntsNames);
          type = AttributeProto::INTS;
          break;
        case 2:
          name = oneOf(rng_, kFloatNames);
          type = AttributeProto::FLOAT;
          break;
        default:
          name = oneOf(rng_, kStringNames);
          type = AttributeProto::STRING;
          break;
      }
      for (AttributeProto& existing : *n->mutable_attribute())
        if (existing.name() == name) a = &existing;
      if (a == nullptr) {
        a = n->add_attribute();
        a->set_name(name);
        a->set_type(type);
      }
    }
    switch (a->type()) {
      case AttributeProto::INT:
        a->set_i(oneOf(rng_, kOddInts));
        break;
      case AttributeProto::INTS:
        oddInts(*a->mutable_ints());
        break;
      case AttributeProto::FLOAT:
        a->set_f(oneOf(rng_, kOddFloats));
        break;
      case AttributeProto::FLOATS:
        if (a->floats_size() > 0 && rng_() % 2)
          a->set_floats(pick(a->floats_size()), oneOf(rng_, kOddFloats));
        else
          a->add_floats(oneOf(rng_, kOddFloats));
        break;
      case AttributeProto::STRING:
        a->set_s(oneOf(rng_, kOddStrings));
        break;
      case AttributeProto::TENSOR:
        oddValues(*a->mutable_t());
        break;
      default:
        a->set_type(AttributeProto::INT);
        a->set_i(oneOf(rng_, kOddInts));
        break;
    }
    if (rng_() % 8 == 0) {
      if (a->type() == AttributeProto::INT) {
        a->set_type(AttributeProto::INTS);
        a->add_ints(a->i());
      } else if (a->type() == AttributeProto::INTS) {
        a->set_type(AttributeProto::INT);
        a->set_i(a->ints_size() > 0 ? a->ints(0) : 0);
      }
    }
  }

  // A weight emptied (an axis of 0, no data) or given another rank with its elements kept: one
  // axis, an axis of 1 added, or an axis of 1 removed (a scalar when one element is left).
  void reshapeWeight() {
    TensorProto* t = anyWeight();
    if (t == nullptr) return;
    std::vector<int64_t> dims(t->dims().begin(), t->dims().end());
    switch (rng_() % 4) {
      case 0:
        if (dims.empty() || rng_() % 2)
          dims.assign(1, 0);
        else
          dims[static_cast<size_t>(pick(dims.size()))] = 0;
        refill(*t, 0);
        break;
      case 1:
        dims.assign(1, static_cast<int64_t>(elementsOf(*t)));
        break;
      case 2:
        dims.insert(dims.begin() + pick(dims.size() + 1), 1);
        break;
      default: {
        const auto one = std::find(dims.begin(), dims.end(), 1);
        if (one != dims.end())
          dims.erase(one);
        else if (!dims.empty())
          dims.erase(dims.begin() + pick(dims.size()));  // elements lost: refused by its data
        break;
      }
    }
    t->clear_dims();
    for (const int64_t d : dims) t->add_dims(d);
  }

  // A node's inputs: one repeated (up to hundreds of times, around the limit of inputs a node
  // may have), the list cut short, an input left out ("") or one read twice.
  void repeatInputs() {
    NodeProto* n = nullptr;
    if (rng_() % 2) {
      std::vector<NodeProto*> variadic;
      for (NodeProto& m : *g_.mutable_node())
        if (m.op_type() == "Sum" || m.op_type() == "Max" || m.op_type() == "Concat")
          variadic.push_back(&m);
      if (!variadic.empty()) n = variadic[static_cast<size_t>(pick(variadic.size()))];
    }
    if (n == nullptr) n = anyNode();
    if (n == nullptr || n->input_size() == 0) return;
    const int i = pick(n->input_size());
    switch (rng_() % 4) {
      case 0: {
        const int counts[] = {1, 2, 7, 100, 254, 255, 256, 300, 600};
        for (int k = oneOf(rng_, counts); k > 0; --k) n->add_input(n->input(i));
        break;
      }
      case 1:
        n->mutable_input()->DeleteSubrange(i, n->input_size() - i);
        break;
      case 2:
        n->set_input(i, "");
        break;
      default:
        n->set_input(i, n->input(pick(n->input_size())));
        break;
    }
  }

  // A node's operator replaced by another of the list (mostly) or by one outside it; now and
  // then its attributes go with the old operator.
  void replaceOperator() {
    NodeProto* n = anyNode();
    if (n == nullptr) return;
    if (rng_() % 4 != 0) {
      static const std::vector<std::string> listed = qz::supportedOperators();
      n->set_op_type(listed[static_cast<size_t>(pick(listed.size()))]);
    } else {
      n->set_op_type(oneOf(rng_, kOtherOps));
    }
    if (rng_() % 4 == 0) n->clear_attribute();
  }

  // A node's input taken from another tensor defined before it: weights from another node's
  // output, an image from a constant; now and then from a later node (a cycle).
  void rewireInput() {
    if (g_.node_size() == 0) return;
    const int at = pick(g_.node_size());
    NodeProto& n = *g_.mutable_node(at);
    if (n.input_size() == 0) return;
    const int k = pick(n.input_size());
    const bool later = rng_() % 8 == 0;
    const std::vector<std::string> names =
        later ? namesBefore(g_.node_size(), true) : namesBefore(at, k > 0 && rng_() % 2 == 0);
    if (!names.empty()) n.set_input(k, names[static_cast<size_t>(pick(names.size()))]);
  }

  // Odd values for a tensor: its type, dims and data chosen together, mostly consistent.
  void oddValues(TensorProto& t) {
    static const int32_t types[] = {TensorProto::FLOAT,  TensorProto::INT64, TensorProto::INT32,
                                    TensorProto::DOUBLE, TensorProto::UINT8, TensorProto::BOOL};
    static const std::vector<int64_t> shapes[] = {{},
                                                  {0},
                                                  {1},
                                                  {2},
                                                  {4},
                                                  {8},
                                                  {1, 1, 1, 1},
                                                  {1, 4, 1, 1},
                                                  {2, 3},
                                                  {1, 0, 2},
                                                  {1, 1, 1, 1, 1, 1, 1},
                                                  {4, 8, 3, 3}};
    t.clear_dims();
    t.clear_float_data();
    t.clear_int64_data();
    t.clear_int32_data();
    t.clear_double_data();
    t.clear_uint64_data();
    t.clear_raw_data();
    t.set_data_type(oneOf(rng_, types));
    for (const int64_t d : oneOf(rng_, shapes)) t.add_dims(d);
    const uint64_t count = elementsOf(t) + (rng_() % 16 == 0 ? 1 : 0);
    for (uint64_t i = 0; i < count; ++i) {
      const int64_t v = oneOf(rng_, kOddInts);
      const float f = oneOf(rng_, kOddFloats);
      switch (t.data_type()) {
        case TensorProto::FLOAT:
          t.add_float_data(f);
          break;
        case TensorProto::INT64:
          t.add_int64_data(v);
          break;
        case TensorProto::DOUBLE:
          t.add_double_data(f);
          break;
        case TensorProto::INT32:
          t.add_int32_data(static_cast<int32_t>(v));
          break;
        case TensorProto::UINT8:
          t.add_int32_data(static_cast<int32_t>(v & 0xff));
          break;
        default:
          t.add_int32_data(static_cast<int32_t>(v & 1));
          break;
      }
    }
  }

  // A Constant of odd values, or a ConstantOfShape of an odd shape, inserted before a node and
  // read by it in place of one of its inputs.
  void insertConstant() {
    if (g_.node_size() == 0) return;
    int reader = pick(g_.node_size());
    const std::string name = freshName("qz_const_");
    if (rng_() % 3 == 0) {
      NodeProto& shape = *insertNode(reader++);
      shape.set_op_type("Constant");
      shape.add_output(name + "_shape");
      AttributeProto& value = *shape.add_attribute();
      value.set_name("value");
      value.set_type(AttributeProto::TENSOR);
      TensorProto& dims = *value.mutable_t();
      dims.set_data_type(TensorProto::INT64);
      const int rank = pick(6);
      dims.add_dims(rank);
      for (int i = 0; i < rank; ++i)
        dims.add_int64_data(rng_() % 2 ? 1 + pick(8) : oneOf(rng_, kOddDims));
      NodeProto& filled = *insertNode(reader++);
      filled.set_op_type("ConstantOfShape");
      filled.add_input(name + "_shape");
      filled.add_output(name);
      if (rng_() % 2) {
        AttributeProto& fill = *filled.add_attribute();
        fill.set_name("value");
        fill.set_type(AttributeProto::TENSOR);
        oddValues(*fill.mutable_t());
      }
    } else {
      NodeProto& c = *insertNode(reader++);
      c.set_op_type("Constant");
      c.add_output(name);
      AttributeProto& value = *c.add_attribute();
      value.set_name("value");
      value.set_type(AttributeProto::TENSOR);
      oddValues(*value.mutable_t());
    }
    NodeProto& n = *g_.mutable_node(reader);
    if (n.input_size() == 0)
      n.add_input(name);
    else
      n.set_input(pick(n.input_size()), name);
  }

  // The shape or type of a graph input changed: an axis odd or symbolic, one more or one less,
  // another element type, no shape at all.
  void changeGraphInput() {
    if (g_.input_size() == 0) return;
    onnx::TypeProto& type = *g_.mutable_input(pick(g_.input_size()))->mutable_type();
    onnx::TypeProto::Tensor& tensor = *type.mutable_tensor_type();
    onnx::TensorShapeProto& shape = *tensor.mutable_shape();
    switch (rng_() % 6) {
      case 0:
        if (shape.dim_size() > 0)
          shape.mutable_dim(pick(shape.dim_size()))->set_dim_value(oneOf(rng_, kOddInts));
        break;
      case 1:
        if (shape.dim_size() > 0) {
          onnx::TensorShapeProto::Dimension& d = *shape.mutable_dim(pick(shape.dim_size()));
          if (rng_() % 2)
            d.set_dim_param("N");
          else
            d.Clear();
        }
        break;
      case 2:
        shape.add_dim()->set_dim_value(rng_() % 2 ? 1 : 3);
        break;
      case 3:
        if (shape.dim_size() > 0) shape.mutable_dim()->RemoveLast();
        break;
      case 4: {
        static const int32_t types[] = {
            TensorProto::UINT8, TensorProto::INT64, TensorProto::FLOAT16, TensorProto::DOUBLE,
            TensorProto::INT32, TensorProto::BOOL,  TensorProto::STRING,  TensorProto::UNDEFINED};
        tensor.set_elem_type(oneOf(rng_, types));
        break;
      }
      default:
        if (rng_() % 2)
          tensor.clear_shape();
        else
          type.mutable_sequence_type()->mutable_elem_type()->mutable_tensor_type()->set_elem_type(
              TensorProto::FLOAT);
        break;
    }
  }

  // One value of a weight (mostly of an integer one: shapes, axes, pads, indices) made odd.
  void weightValue() {
    TensorProto* t = anyWeight(true);
    if (t == nullptr) return;
    const uint64_t count = elementsOf(*t);
    if (count == 0) return;
    const size_t i = static_cast<size_t>(rng_() % std::min<uint64_t>(count, kMaxWrittenElements));
    setElement(*t, i, oneOf(rng_, kOddInts), oneOf(rng_, kOddFloats));
  }

  onnx::GraphProto& g_;
  std::mt19937& rng_;
};

}  // namespace

void editModel(onnx::ModelProto& model, std::mt19937& rng) { Editor(model, rng).edit(); }

void editBytes(std::string& s, std::mt19937& rng) {
  if (s.empty()) s = "x";
  const size_t at = rng() % s.size();
  switch (rng() % 4) {
    case 0:
      s[at] = static_cast<char>(rng());
      break;
    case 1:
      s.resize(at);
      break;
    case 2:
      s.insert(at, 1, static_cast<char>(rng()));
      break;
    case 3:
      s.replace(at, 4, 4, '\xff');
      break;
  }
}

bool editModelFile(std::string& file, int edits, std::mt19937& rng) {
  qz::Container container;
  try {
    container = qz::parseNetContainer(file);
  } catch (const qz::Exception&) {
    return false;
  }
  if (!container.hasKey("")) return false;
  onnx::ModelProto model;
  const std::string& entry = container.get("");
  if (!model.ParseFromArray(entry.data(), static_cast<int>(entry.size())) || !model.has_graph())
    return false;
  for (int e = 0; e < edits; ++e) editModel(model, rng);
  std::string edited;
  if (!model.SerializeToString(&edited)) return false;
  if (container.size() == 1 && file.compare(0, 4, "QZNC") != 0) {
    file.swap(edited);
    return true;
  }
  qz::Container rebuilt;
  for (const std::string& key : container.getKeys())
    rebuilt.add(key, key.empty() ? edited : container.get(key));
  file = qz::serializeNetContainer(rebuilt);
  return true;
}

}  // namespace qztest
