// Checks an ONNX model before OpenCV's importer sees it (see qzOnnxCheck.h).
//
// The ONNX library's own checker (onnx::checker) is not used: it accepts raw data shorter than
// the dims give, and it refuses models OpenCV imports well (an attribute its schema does not
// list, a graph output without a shape entry, an IR version newer than the library). Its
// operator schemas are used for what OpenCV's layers rely on: the input and output counts.
#include "platform/onnx/qzOnnxCheck.h"

#include <onnx/defs/schema.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qz {
namespace {

// Where a tensor type keeps its values when they are not raw bytes.
enum class Field { kFloat, kInt32, kInt64, kUint64, kDouble, kString };

struct ElementType {
  uint64_t bytes;  // bytes per element in raw data (0: raw data not allowed)
  Field field;     // typed field
  int perElement;  // typed values per element
};

bool elementType(int32_t type, ElementType& out) {
  using T = onnx::TensorProto;
  switch (type) {
    case T::FLOAT:
      out = {4, Field::kFloat, 1};
      return true;
    case T::UINT8:
    case T::INT8:
    case T::BOOL:
      out = {1, Field::kInt32, 1};
      return true;
    case T::UINT16:
    case T::INT16:
    case T::FLOAT16:
    case T::BFLOAT16:
      out = {2, Field::kInt32, 1};
      return true;
    case T::INT32:
      out = {4, Field::kInt32, 1};
      return true;
    case T::INT64:
      out = {8, Field::kInt64, 1};
      return true;
    case T::UINT32:
      out = {4, Field::kUint64, 1};
      return true;
    case T::UINT64:
      out = {8, Field::kUint64, 1};
      return true;
    case T::DOUBLE:
      out = {8, Field::kDouble, 1};
      return true;
    case T::COMPLEX64:
      out = {8, Field::kFloat, 2};
      return true;
    case T::COMPLEX128:
      out = {16, Field::kDouble, 2};
      return true;
    case T::STRING:
      out = {0, Field::kString, 1};
      return true;
    default:
      return false;
  }
}

int64_t fieldSize(const onnx::TensorProto& t, Field f) {
  switch (f) {
    case Field::kFloat:
      return t.float_data_size();
    case Field::kInt32:
      return t.int32_data_size();
    case Field::kInt64:
      return t.int64_data_size();
    case Field::kUint64:
      return t.uint64_data_size();
    case Field::kDouble:
      return t.double_data_size();
    case Field::kString:
      return t.string_data_size();
  }
  return 0;
}

constexpr Field kFields[] = {Field::kFloat,  Field::kInt32,  Field::kInt64,
                             Field::kUint64, Field::kDouble, Field::kString};

// The element count of `dims` into `count`; false when it would exceed `limit`, so that neither
// the count nor a byte size computed from it can overflow. A zero dimension gives 0 elements,
// however large the others. The dims are taken as not negative (the callers check).
template <typename Dims>
bool countWithin(const Dims& dims, uint64_t limit, uint64_t& count) {
  count = 1;
  for (const auto d : dims)
    if (d == 0) count = 0;
  if (count == 0) return true;
  for (const auto d : dims) {
    if (static_cast<uint64_t>(d) > limit / count) return false;
    count *= static_cast<uint64_t>(d);
  }
  return true;
}

// Names visible in a graph: its own and those of the graphs around it.
struct Scope {
  const Scope* outer = nullptr;
  std::unordered_set<std::string> names;
  bool has(const std::string& name) const {
    for (const Scope* s = this; s != nullptr; s = s->outer)
      if (s->names.count(name) != 0) return true;
    return false;
  }
};

std::string quoted(const std::string& s) { return "'" + s + "'"; }

class ModelCheck {
 public:
  ModelDefectKind kind() const { return kind_; }

  std::string run(const onnx::ModelProto& model) {
    if (model.opset_import_size() == 0) return "it declares no operator set";
    for (const onnx::OperatorSetIdProto& o : model.opset_import()) {
      const std::string domain = o.domain() == "ai.onnx" ? "" : o.domain();
      opsets_[domain] =
          static_cast<int>(std::min<int64_t>(std::max<int64_t>(o.version(), 0), INT32_MAX));
    }
    if (graph(model.graph(), nullptr, 0, "")) inputSizes(model.graph());
    return defect_;
  }

 private:
  bool fail(const std::string& where, const std::string& what,
            ModelDefectKind kind = ModelDefectKind::kDamaged) {
    defect_ = where + what;
    kind_ = kind;
    return false;
  }

  bool tensor(const onnx::TensorProto& t, const std::string& where) {
    const std::string name = where + "tensor " + quoted(t.name()) + " ";
    if (t.data_location() == onnx::TensorProto::EXTERNAL || t.external_data_size() != 0)
      return fail(name, "keeps its data in another file", ModelDefectKind::kNotSupported);
    ElementType type;
    if (!elementType(t.data_type(), type))
      return fail(name, "has the unknown element type " + std::to_string(t.data_type()));
    if (std::any_of(t.dims().begin(), t.dims().end(), [](int64_t d) { return d < 0; }))
      return fail(name, "has a negative dimension");
    uint64_t count = 0;
    if (!countWithin(t.dims(), kMaxModelWeightBytes / std::max<uint64_t>(type.bytes, 1), count))
      return fail(name, "is too large", ModelDefectKind::kOverBudget);
    // Counted as declared, before the data is compared with it.
    if (!addTensorBytes(count * type.bytes, name)) return false;
    const bool raw = t.has_raw_data();
    for (const Field f : kFields) {
      const int64_t values = fieldSize(t, f);
      const bool own = !raw && f == type.field;
      const uint64_t want = own ? count * static_cast<uint64_t>(type.perElement) : 0;
      if (static_cast<uint64_t>(values) != want)
        return fail(name, "holds " + std::to_string(values) + " values in a field where " +
                              std::to_string(want) + " belong");
    }
    if (raw && (type.bytes == 0 || t.raw_data().size() != count * type.bytes))
      return fail(name, "holds " + std::to_string(t.raw_data().size()) + " bytes of data, its " +
                            "dims give " + std::to_string(count * type.bytes));
    if (type.field == Field::kString)
      for (const std::string& text : t.string_data())
        if (!addTensorBytes(text.size(), name)) return false;
    return true;
  }

  // Adds to the model's tensor data, refused above kMaxModelWeightBytes.
  bool addTensorBytes(uint64_t bytes, const std::string& name) {
    tensorBytes_ += bytes;
    if (tensorBytes_ <= kMaxModelWeightBytes) return true;
    return fail(
        name, "takes the model's weights above " + std::to_string(kMaxModelWeightBytes) + " bytes",
        ModelDefectKind::kOverBudget);
  }

  // The callers size their input tensors by the declared shapes (a symbolic dimension counts 1);
  // inputs that name initializers (as older exporters list them) are weights, limited above.
  bool inputSizes(const onnx::GraphProto& g) {
    std::unordered_set<std::string> weights;
    for (const onnx::TensorProto& t : g.initializer()) weights.insert(t.name());
    for (const onnx::ValueInfoProto& v : g.input()) {
      if (weights.count(v.name()) != 0) continue;
      std::vector<int64_t> dims;
      for (const auto& d : v.type().tensor_type().shape().dim())
        dims.push_back(d.has_dim_value() && d.dim_value() > 0 ? d.dim_value() : 1);
      uint64_t count = 0;
      if (!countWithin(dims, kMaxModelBlobElements, count))
        return fail("input " + quoted(v.name()),
                    " declares more than " + std::to_string(kMaxModelBlobElements) + " elements",
                    ModelDefectKind::kOverBudget);
    }
    return true;
  }

  // Input and output counts against the operator's schema in the ONNX library, for the operator
  // set the model declares for the node's domain: OpenCV's layers read node inputs by position.
  // Operators the library does not know are left to OpenCV, which refuses those it lacks too.
  bool arity(const onnx::NodeProto& node, const std::string& at) {
    const std::string domain = node.domain() == "ai.onnx" ? "" : node.domain();
    const auto opset = opsets_.find(domain);
    if (opset == opsets_.end()) return true;
    const onnx::OpSchema* schema =
        onnx::OpSchemaRegistry::Schema(node.op_type(), opset->second, domain);
    if (schema == nullptr) return true;
    const auto outside = [](int n, int lo, int hi) { return n < lo || n > hi; };
    if (outside(node.input_size(), schema->min_input(), schema->max_input()))
      return fail(at, "has " + std::to_string(node.input_size()) + " inputs, its operator takes " +
                          std::to_string(schema->min_input()) + " to " +
                          std::to_string(schema->max_input()));
    if (outside(node.output_size(), schema->min_output(), schema->max_output()))
      return fail(at, "has " + std::to_string(node.output_size()) +
                          " outputs, its operator gives " + std::to_string(schema->min_output()) +
                          " to " + std::to_string(schema->max_output()));
    return true;
  }

  // Attribute values OpenCV divides by unchecked: a convolution's group (0 stopped the process).
  bool divisors(const onnx::NodeProto& node, const std::string& at) {
    if (node.op_type() != "Conv" && node.op_type() != "ConvTranspose") return true;
    for (const onnx::AttributeProto& a : node.attribute())
      if (a.name() == "group" && a.i() < 1)
        return fail(at, "has group " + std::to_string(a.i()) + ", less than 1");
    return true;
  }

  bool attributes(const onnx::NodeProto& node, Scope& scope, int depth, const std::string& where) {
    for (const onnx::AttributeProto& a : node.attribute()) {
      const std::string at = where + "attribute " + quoted(a.name()) + ": ";
      if (a.has_sparse_tensor() || a.sparse_tensors_size() != 0)
        return fail(at, "sparse tensors are not supported", ModelDefectKind::kNotSupported);
      if (a.has_t() && !tensor(a.t(), at)) return false;
      for (const onnx::TensorProto& t : a.tensors())
        if (!tensor(t, at)) return false;
      if (a.has_g() && !graph(a.g(), &scope, depth + 1, at)) return false;
      for (const onnx::GraphProto& g : a.graphs())
        if (!graph(g, &scope, depth + 1, at)) return false;
    }
    return true;
  }

  bool graph(const onnx::GraphProto& g, const Scope* outer, int depth, const std::string& where) {
    const std::string in = where + (depth == 0 ? "" : "graph " + quoted(g.name()) + ", ");
    if (depth > kMaxModelGraphDepth)
      return fail(in,
                  "graphs are nested more than " + std::to_string(kMaxModelGraphDepth) + " deep",
                  ModelDefectKind::kOverBudget);
    if (g.sparse_initializer_size() != 0)
      return fail(in, "sparse tensors are not supported", ModelDefectKind::kNotSupported);
    Scope scope;
    scope.outer = outer;
    for (const onnx::ValueInfoProto& v : g.input()) scope.names.insert(v.name());
    for (const onnx::TensorProto& t : g.initializer()) {
      if (!tensor(t, in + "initializer: ")) return false;
      scope.names.insert(t.name());
    }
    for (int i = 0; i < g.node_size(); ++i) {
      const onnx::NodeProto& node = g.node(i);
      const std::string at = in + "node " + std::to_string(i) + " (" + node.op_type() + ") ";
      if (++nodes_ > kMaxModelNodes)
        return fail(in, "more than " + std::to_string(kMaxModelNodes) + " nodes",
                    ModelDefectKind::kOverBudget);
      if (node.op_type().empty()) return fail(at, "has no op type");
      if (!arity(node, at) || !divisors(node, at)) return false;
      for (const std::string& name : node.input())
        if (!name.empty() && !scope.has(name))
          return fail(at, "reads " + quoted(name) + ", which nothing before it defines");
      if (!attributes(node, scope, depth, at)) return false;
      for (const std::string& name : node.output()) scope.names.insert(name);
    }
    for (const onnx::ValueInfoProto& v : g.output())
      if (!scope.has(v.name())) return fail(in, "output " + quoted(v.name()) + " is not defined");
    return true;
  }

  std::unordered_map<std::string, int> opsets_;  // operator set version by domain
  std::string defect_;
  ModelDefectKind kind_ = ModelDefectKind::kDamaged;
  int64_t nodes_ = 0;
  uint64_t tensorBytes_ = 0;
};

}  // namespace

std::string onnxModelDefect(const onnx::ModelProto& model) { return ModelCheck().run(model); }

std::string onnxModelDefect(const onnx::ModelProto& model, ModelDefectKind& kind) {
  ModelCheck check;
  std::string defect = check.run(model);
  kind = check.kind();
  return defect;
}

bool shapeWithinLimit(const std::vector<int>& shape) {
  if (std::any_of(shape.begin(), shape.end(), [](int d) { return d < 0; })) return false;
  uint64_t count = 0;
  return countWithin(shape, kMaxModelBlobElements, count);
}

}  // namespace qz
