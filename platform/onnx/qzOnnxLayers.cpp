// The layer check (see qzOnnxLayers.h): shape inference at each fed size, the operator rules of
// qzOnnxOperators.cpp on every node, and the budgets.
#include "platform/onnx/qzOnnxLayers.h"

#include <onnx/defs/schema.h>
#include <onnx/shape_inference/implementation.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/onnx/qzOnnxCheck.h"
#include "platform/onnx/qzOnnxFold.h"
#include "platform/onnx/qzOnnxFusion.h"
#include "platform/onnx/qzOnnxOperators.h"
#include "platform/onnx/qzOnnxRules.h"

namespace qz {
namespace {

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Bytes a tensor of this element type takes in a run: OpenCV keeps every blob in 32-bit floats,
// 64-bit types as they are.
uint64_t runBytesPerElement(int32_t type) {
  using T = onnx::TensorProto;
  return (type == T::INT64 || type == T::UINT64 || type == T::DOUBLE || type == T::COMPLEX64) ? 8
         : type == T::COMPLEX128                                                              ? 16
                                                                                              : 4;
}

struct TensorInfo {
  int32_t type = 0;
  Dims dims;
  bool known = false;  // every dimension has a value
};

class LayerCheck;

// One node at one feed, for the operator rules.
class CheckedNode : public NodeView {
 public:
  CheckedNode(const LayerCheck& check, const onnx::NodeProto& node) : check_(check), node_(node) {}
  const onnx::NodeProto& node() const override { return node_; }
  int64_t opset() const override;
  const Dims& in(int i) const override;
  const Dims& declaredIn(int i) const override;
  int32_t inType(int i) const override;
  const Dims& out(int i) const override;
  bool weight(int i) const override;
  bool constant(int i) const override;
  bool computedAtImport() const override;
  bool ints(int i, std::vector<int64_t>& values) const override;
  bool floats(int i, std::vector<double>& values) const override;
  bool used(int i) const override;
  bool readOnlyBy(int i, const std::vector<std::string>& ops) const override;
  bool readOnlyByEightBitLayers(int i) const override;
  int readerCount(int i) const override;
  const onnx::NodeProto* producer(int i) const override;
  const std::string& producerName() const override;

 private:
  const LayerCheck& check_;
  const onnx::NodeProto& node_;
};

class LayerCheck {
 public:
  explicit LayerCheck(onnx::ModelProto& model) : model_(model) {}

  ModelDefectKind kind() const { return kind_; }

  std::string run(const std::vector<ModelFeed>& feeds) {
    if (!prepare()) return defect_;
    // Some layers OpenCV merges are right only at the first input shape the network runs at
    // (qzOnnxFusion.h): a model of them fed more than one shape is refused at the second. Read
    // once the first feed has folded the constants; a merge wrong at every shape is refused at the
    // first.
    std::string merged;
    bool everyShape = false;
    for (size_t f = 0; f < feeds.size(); ++f) {
      if (!checkFeed(feeds[f])) return defect_;
      if (!declaredDone_) {
        declared_ = infos_;
        merged = firstShapeOnlyDefect(graph(), weights_, everyShape);
      }
      declaredDone_ = true;
      if ((f > 0 || everyShape) && !merged.empty()) return "at input " + feeds[f].label + ", " + merged;
    }
    return "";
  }

 private:
  friend class CheckedNode;

  onnx::GraphProto& graph() { return *model_.mutable_graph(); }

  // A reason a rule marked (rules::damage) makes the model damaged, whatever `kind` says.
  bool fail(std::string what, ModelDefectKind kind = ModelDefectKind::kNotSupported) {
    const size_t mark = what.find(rules::kDamageMark);
    if (mark != std::string::npos) {
      what.erase(mark, 1);
      kind = ModelDefectKind::kDamaged;
    }
    defect_ = std::move(what);
    kind_ = kind;
    return false;
  }

  static std::string nodeName(int i, const onnx::NodeProto& n) {
    return "node " + std::to_string(i) + " (" + n.op_type() + ") ";
  }

  // Checks that need no shapes, and the names: weights, constants, fed inputs, readers.
  bool prepare() {
    const onnx::GraphProto& g = graph();
    bool declared = false;
    for (const onnx::OperatorSetIdProto& o : model_.opset_import())
      if (o.domain().empty() || o.domain() == "ai.onnx") {
        opset_ = o.version();
        declared = true;
      }
    if (!declared)
      return fail("it declares no operator set for the default domain", ModelDefectKind::kDamaged);
    bool microsoftDeclared = false;
    for (const onnx::OperatorSetIdProto& o : model_.opset_import())
      microsoftDeclared = microsoftDeclared || o.domain() == rules::kMicrosoftDomain;
    const auto& versions = onnx::OpSchemaRegistry::DomainToVersionRange::Instance().Map();
    const int64_t newest = versions.count("") != 0 ? versions.at("").second : 0;
    if (opset_ < 1 || opset_ > newest)
      return fail("it declares operator set " + std::to_string(opset_) +
                  " of the default domain; the check knows 1 to " + std::to_string(newest));

    std::unordered_set<std::string> defined;
    for (const onnx::TensorProto& t : g.initializer()) {
      weights_[t.name()] = &t;
      defined.insert(t.name());
    }
    for (const onnx::ValueInfoProto& v : g.input()) {
      if (!defined.insert(v.name()).second) continue;  // an initializer listed as an input
      if (!v.type().has_tensor_type()) return fail("input " + quoted(v.name()) + " is no tensor");
      fed_.push_back(v.name());
      // OpenCV's importer takes a symbolic batch as 1, but any other symbolic axis as 0, and then
      // folds Shape from zeros: the check then keeps Shape's value at each fed size instead.
      const auto& dims = v.type().tensor_type().shape().dim();
      for (int a = 0; a < dims.size(); ++a)
        if (!dims[a].has_dim_value() && (a > 0 || dims.size() < 3)) foldShapes_ = false;
    }
    for (const auto& w : weights_) constants_.insert(w.first);
    findExpandChains(graph(), replaced_, expandTargets_);
    for (int i = 0; i < g.node_size(); ++i) {
      const onnx::NodeProto& n = g.node(i);
      const std::string at = nodeName(i, n);
      if (rules::microsoftNode(n)) {
        if (!microsoftDeclared)
          return fail(at + "is of the domain " + quoted(n.domain()) +
                          ", which the model does not declare; OpenCV's importer then has no layer "
                          "for it",
                      ModelDefectKind::kDamaged);
        if (nodeRule(n) == nullptr)
          return fail(at + "is an operator of the domain " + quoted(n.domain()) +
                      " that is not supported");
      } else if (!n.domain().empty() && n.domain() != "ai.onnx") {
        return fail(at + "is of the domain " + quoted(n.domain()) + ", which is not supported");
      }
      if (replaced_.count(i) != 0) {
        // OpenCV's importer drops the node (see findExpandChains); its Expand reads the target.
        for (const std::string& name : n.output()) {
          if (name.empty()) continue;
          if (!defined.insert(name).second)
            return fail(at + "gives " + quoted(name) + ", which is already defined",
                        ModelDefectKind::kDamaged);
          producers_[name] = &n;
        }
        const auto target = expandTargets_.find(n.output_size() > 0 ? n.output(0) : "");
        if (target != expandTargets_.end()) {
          constants_.insert(target->first);
          const auto w = weights_.find(target->second);
          if (w != weights_.end()) weights_[target->first] = w->second;
        }
        continue;
      }
      if (nodeRule(n) == nullptr) return fail(at + "is of an operator that is not supported");
      const std::string eightBit = eightBitNameDefect(n);
      if (!eightBit.empty()) return fail(at + eightBit);
      if (n.input_size() > kMaxNodeInputs)
        return fail(at + "has " + std::to_string(n.input_size()) + " inputs, more than " +
                        std::to_string(kMaxNodeInputs),
                    ModelDefectKind::kOverBudget);
      if ((n.op_type() == "MatMul" || n.op_type() == "Gemm") && n.input_size() > 1)
        ++copies_[n.input(1)];
      bool allConstant = true;
      for (const std::string& name : n.input()) {
        if (name.empty()) continue;
        readers_.insert(name);
        readerOps_[name].insert(n.op_type());
        readerNodes_[name].push_back(&n);
        ++readerCounts_[name];
        allConstant = allConstant && constants_.count(name) != 0;
      }
      if (n.op_type() == "Constant")
        for (const onnx::AttributeProto& a : n.attribute())
          if (a.name() == "value" && a.has_t() && n.output_size() > 0)
            weights_[n.output(0)] = &a.t();
      const bool constant = n.op_type() == "Constant" || n.op_type() == "Shape" ||
                            (allConstant && foldedAtImport(n.op_type()));
      for (const std::string& name : n.output()) {
        if (name.empty()) continue;
        if (!defined.insert(name).second)
          return fail(at + "gives " + quoted(name) + ", which is already defined",
                      ModelDefectKind::kDamaged);
        producers_[name] = &n;
        if (constant) constants_.insert(name);
      }
    }
    for (const onnx::ValueInfoProto& v : g.output()) {
      readers_.insert(v.name());
      readerOps_[v.name()].insert("");  // read by the caller
      readerNodes_[v.name()].push_back(nullptr);
      ++readerCounts_[v.name()];
    }
    for (const auto& [name, tensor] : weights_)
      if (expandTargets_.count(name) == 0 &&
          !addWeight(name,
                     elementCount(Dims(tensor->dims().begin(), tensor->dims().end())) *
                         std::max<uint64_t>(foldElementBytes(tensor->data_type()), 1),
                     ""))
        return false;
    return emptyWeights();
  }

  // The Where of an Expand target chain (findExpandChains), at the declared input shapes: its
  // value, which the operator gives the Expand, is the Equal's constant s, which OpenCV's Expand
  // reads instead; then its output stands for s.
  bool checkExpandTarget(const onnx::NodeProto& where, const std::string& at) {
    const std::string& out = where.output(0);
    const std::string& s = expandTargets_.at(out);
    if (!declaredDone_) {
      const auto node = [&](const std::string& name) -> const onnx::NodeProto& {
        return *producers_.at(name);
      };
      const onnx::NodeProto& equal = node(where.input(0));
      const onnx::NodeProto& mul = node(equal.input(1));
      const onnx::NodeProto& ones = node(where.input(1));
      const onnx::NodeProto& mulOnes = node(mul.input(0));
      std::vector<int64_t> target, k, v, count, mulCount;
      const auto value = [&](const std::string& name, std::vector<int64_t>& values) {
        const auto w = weights_.find(name);
        return w != weights_.end() && tensorInts(*w->second, values);
      };
      // The ConstantOfShape's value, and its shape (a constant OpenCV computes, or known shapes).
      const auto fill = [&](const onnx::NodeProto& c, std::vector<int64_t>& shape, int64_t& one) {
        const CheckedNode view(*this, c);
        std::vector<int64_t> filled;
        one = 0;
        for (const onnx::AttributeProto& a : c.attribute())
          if (a.name() == "value" && a.has_t()) {
            if (!tensorInts(a.t(), filled) || filled.size() != 1) return false;
            one = filled[0];
          }
        return view.ints(0, shape);
      };
      int64_t one = 0, mulOne = 0;
      bool known = value(s, target) && value(mul.input(1), k) && value(where.input(2), v) &&
                   fill(ones, count, one) && fill(mulOnes, mulCount, mulOne);
      const uint64_t n = target.size();
      known = known && count == std::vector<int64_t>{static_cast<int64_t>(n)} &&
              mulCount == count && k.size() == 1 && (v.size() == 1 || v.size() == n);
      if (!known)
        return fail(at + "takes part in the chain OpenCV's importer replaces by the Expand's "
                         "target " + quoted(s) + ", of values the check does not compute");
      std::vector<int64_t> given(n);
      for (uint64_t i = 0; i < n; ++i)
        given[i] = target[i] == mulOne * k[0] ? one : v[v.size() == 1 ? 0 : i];
      if (given != target)
        return fail(at + "gives the Expand the target " + rules::text(given) +
                    "; OpenCV's importer replaces it by " + quoted(s) + ", " +
                    rules::text(target));
    }
    types_[out] = types_[s];
    typePointers_[out] = &types_[out];
    infos_[out] = infos_[s];
    return true;
  }

  // Adds the bytes of a constant to the weights OpenCV holds: once, or once for each MatMul or
  // Gemm that reads it (each makes its own copy of its weights).
  bool addWeight(const std::string& name, uint64_t bytes, const std::string& at) {
    const auto c = copies_.find(name);
    const uint64_t times = c == copies_.end() ? 1 : static_cast<uint64_t>(std::max(c->second, 1));
    const uint64_t total = bytes > kMaxModelWeightBytes ? UINT64_MAX : bytes * times;
    weightBytes_ = total > UINT64_MAX - weightBytes_ ? UINT64_MAX : weightBytes_ + total;
    if (weightBytes_ <= kMaxModelWeightBytes) return true;
    return fail(at + "takes the model's weights above " + std::to_string(kMaxModelWeightBytes) +
                    " bytes, with the constants OpenCV folds and the copies its MatMul and Gemm "
                    "layers make",
                ModelDefectKind::kOverBudget);
  }

  // The value of a node's output that OpenCV's importer computes at import, computed at the
  // declared input shapes (the first feed) as OpenCV does, and from then on read as a weight.
  bool fold(const onnx::NodeProto& n, const std::string& at) {
    if (n.output_size() == 0 || n.output(0).empty()) return true;
    const std::string& name = n.output(0);
    if (constants_.count(name) == 0 || weights_.count(name) != 0) return true;
    const TensorInfo& info = infos_[name];
    onnx::TensorProto value;
    if (n.op_type() == "Shape") {
      if (!foldShapes_) return true;
      shapeValue(infos_[n.input(0)].dims, value);
    } else {
      if (!foldedAtImport(n.op_type())) return true;
      std::vector<const onnx::TensorProto*> inputs;
      for (const std::string& in : n.input()) {
        const auto w = weights_.find(in);
        if (!in.empty() && w == weights_.end()) return true;
        inputs.push_back(in.empty() ? nullptr : w->second);
      }
      if (!addWeight(name,
                     elementCount(info.dims) * std::max<uint64_t>(foldElementBytes(info.type), 1),
                     at))
        return false;
      const std::string inexact = importFoldDefect(n, opset_, inputs, info.dims);
      if (!inexact.empty()) return fail(at + inexact);
      if (!foldNode(n, opset_, inputs, info.dims, info.type, value)) return true;
    }
    // What an Identity passes on is no weight to OpenCV's layers (its importer refuses weights
    // read through an Identity), though its value is known.
    if (n.op_type() == "Identity") throughIdentity_.insert(name);
    folded_[name] = std::move(value);
    weights_[name] = &folded_[name];
    return true;
  }

  // Weights hold at least one element on every axis; an empty tensor is an input left out only
  // where Resize takes one (its roi, and its scales when sizes are given).
  bool emptyWeights() {
    std::unordered_set<std::string> emptyAllowed, usedElsewhere;
    for (const onnx::NodeProto& n : graph().node())
      for (int k = 0; k < n.input_size(); ++k)
        ((n.op_type() == "Resize" && (k == 1 || k == 2)) ? emptyAllowed : usedElsewhere)
            .insert(n.input(k));
    for (const auto& [name, tensor] : weights_) {
      const bool empty = std::any_of(tensor->dims().begin(), tensor->dims().end(),
                                     [](int64_t d) { return d < 1; });
      if (empty && (emptyAllowed.count(name) == 0 || usedElsewhere.count(name) != 0))
        return fail("tensor " + quoted(name) + " has a dimension of 0", ModelDefectKind::kDamaged);
      if (empty) emptyInputs_.insert(name);
    }
    return true;
  }

  // The types of the graph inputs at the feed, and of every weight.
  bool startFeed(const ModelFeed& feed, const std::string& at) {
    if (feed.inputs.size() != fed_.size())
      return fail(at + "the model takes " + std::to_string(fed_.size()) + " inputs, " +
                  std::to_string(feed.inputs.size()) + " are fed");
    types_.clear();
    typePointers_.clear();
    infos_.clear();
    shapeData_.clear();
    size_t next = 0;
    for (const onnx::ValueInfoProto& v : graph().input()) {
      if (next == fed_.size() || v.name() != fed_[next]) continue;
      onnx::TypeProto& type = types_[v.name()];
      type.mutable_tensor_type()->set_elem_type(v.type().tensor_type().elem_type());
      onnx::TensorShapeProto* shape = type.mutable_tensor_type()->mutable_shape();
      for (const int64_t d : feed.inputs[next]) shape->add_dim()->set_dim_value(d);
      ++next;
    }
    for (const auto& [name, tensor] : weights_) {
      onnx::TypeProto& type = types_[name];
      type.mutable_tensor_type()->set_elem_type(tensor->data_type());
      onnx::TensorShapeProto* shape = type.mutable_tensor_type()->mutable_shape();
      for (const int64_t d : tensor->dims()) shape->add_dim()->set_dim_value(d);
    }
    for (auto& [name, type] : types_) {
      typePointers_[name] = &type;
      infos_[name] = infoOf(type);
    }
    return true;
  }

  static TensorInfo infoOf(const onnx::TypeProto& type) {
    TensorInfo info;
    if (!type.has_tensor_type()) return info;
    info.type = type.tensor_type().elem_type();
    info.known = type.tensor_type().has_shape();
    for (const auto& d : type.tensor_type().shape().dim()) {
      info.known = info.known && d.has_dim_value();
      info.dims.push_back(d.has_dim_value() ? d.dim_value() : 0);
    }
    return info;
  }

  // The ONNX library's type and shape inference of one node (and the propagation of the shape
  // values it computes), on inputs that passed every check: the outputs' types land in types_.
  bool inferNode(onnx::NodeProto& n, const std::string& at) {
    const onnx::OpSchema* schema = onnx::OpSchemaRegistry::Schema(n.op_type(), opset_, "");
    if (schema == nullptr || schema->Deprecated())
      return fail(
          at + "is of an operator that operator set " + std::to_string(opset_) + " does not hold",
          ModelDefectKind::kDamaged);
    // OpenCV takes a ConstantOfShape value of rank 0 as its one element; the library's inference
    // wants one axis, so it infers a copy with one.
    onnx::NodeProto oneAxis;
    onnx::NodeProto& inferred = rankZeroValue(n) ? oneAxis : n;
    if (&inferred == &oneAxis) {
      oneAxis = n;
      for (onnx::AttributeProto& a : *oneAxis.mutable_attribute())
        if (a.name() == "value") a.mutable_t()->add_dims(1);
    }
    try {
      onnx::shape_inference::InferenceContextImpl context(inferred, typePointers_, weights_, {},
                                                          &shapeData_);
      if (schema->has_type_and_shape_inference_function()) {
        schema->CheckInputOutputType(context);
        schema->GetTypeAndShapeInferenceFunction()(context);
      }
      if (schema->has_data_propagation_function()) {
        onnx::shape_inference::DataPropagationContextImpl propagation(n, typePointers_, weights_,
                                                                      shapeData_);
        schema->GetDataPropagationFunction()(propagation);
      }
      for (int k = 0; k < n.output_size(); ++k) {
        if (n.output(k).empty()) continue;
        onnx::TypeProto& type = types_[n.output(k)];
        type = *context.getOutputType(static_cast<size_t>(k));
        if (k == 0) completeShape(n, type);
        typePointers_[n.output(k)] = &type;
        infos_[n.output(k)] = infoOf(type);
      }
    } catch (const std::exception& e) {
      // The library's text spans lines; one line of at most 300 characters is kept.
      std::string why = e.what();
      std::replace(why.begin(), why.end(), '\n', ' ');
      while (!why.empty() && (why.back() == ' ' || why.back() == '.')) why.pop_back();
      if (why.size() > 300) why = why.substr(0, 300) + "...";
      return fail(at + "has shapes that cannot be computed: " + why, ModelDefectKind::kDamaged);
    }
    return true;
  }

  // The 8-bit operators of 'com.microsoft', which the ONNX library does not hold, inferred as the
  // default-domain operator each computes in floats, on float inputs of the shapes of its 8-bit
  // inputs; the output takes the element type of its zero point.
  bool inferMicrosoft(const onnx::NodeProto& n, const std::string& at) {
    const std::string& op = n.op_type();
    onnx::NodeProto standIn;
    std::vector<int> parts;
    int zeroAt = 4;
    if (op == "QLinearAdd" || op == "QLinearMul") {
      standIn.set_op_type(op == "QLinearAdd" ? "Add" : "Mul");
      parts = {0, 3};
      zeroAt = 7;
    } else if (op == "QLinearConcat") {
      standIn.set_op_type("Concat");
      for (int i = 2; i < n.input_size(); i += 3) parts.push_back(i);
      zeroAt = 1;
    } else {
      standIn.set_op_type(op == "QLinearGlobalAveragePool" ? "GlobalAveragePool"
                          : op == "QLinearAveragePool"     ? "AveragePool"
                          : op == "QLinearSigmoid"         ? "Sigmoid"
                                                           : "LeakyRelu");
      parts = {0};
    }
    for (const onnx::AttributeProto& a : n.attribute())
      if (a.name() != "channels_last") *standIn.add_attribute() = a;
    std::unordered_map<std::string, onnx::TypeProto> standInTypes;
    std::unordered_map<std::string, onnx::TypeProto*> pointers;
    for (const int i : parts) {
      const std::string name = "part" + std::to_string(i);
      standIn.add_input(name);
      onnx::TypeProto& type = standInTypes[name];
      type = *typePointers_.at(n.input(i));
      type.mutable_tensor_type()->set_elem_type(onnx::TensorProto::FLOAT);
      pointers[name] = &type;
    }
    standIn.add_output("out");
    const onnx::OpSchema* schema =
        onnx::OpSchemaRegistry::Schema(standIn.op_type(), std::max<int64_t>(opset_, 7), "");
    try {
      onnx::shape_inference::InferenceContextImpl context(standIn, pointers, {}, {});
      schema->GetTypeAndShapeInferenceFunction()(context);
      onnx::TypeProto& type = types_[n.output(0)];
      type = *context.getOutputType(0);
      type.mutable_tensor_type()->set_elem_type(infos_[n.input(zeroAt)].type);
      typePointers_[n.output(0)] = &type;
      infos_[n.output(0)] = infoOf(type);
    } catch (const std::exception& e) {
      std::string why = e.what();
      std::replace(why.begin(), why.end(), '\n', ' ');
      if (why.size() > 300) why = why.substr(0, 300) + "...";
      return fail(at + "has shapes that cannot be computed: " + why, ModelDefectKind::kDamaged);
    }
    return true;
  }

  // The output of a Slice as the operator defines it (the library's inference of Slice-1 does
  // not take negative axes); false when its parameters are not known.
  static bool sliceShape(const CheckedNode& n, Dims& dims) {
    std::vector<int64_t> starts, ends, axes, steps;
    if (n.opset() < 10) {
      if (!n.intsAttribute("starts", starts) || !n.intsAttribute("ends", ends)) return false;
      n.intsAttribute("axes", axes);
    } else if (!n.ints(1, starts) || !n.ints(2, ends) || (n.has(3) && !n.ints(3, axes)) ||
               (n.has(4) && !n.ints(4, steps))) {
      return false;
    }
    dims = n.in(0);
    const int64_t rank = static_cast<int64_t>(dims.size());
    for (size_t i = 0; i < starts.size(); ++i) {
      int64_t a = i < axes.size() ? axes[i] : static_cast<int64_t>(i);
      a = a < 0 ? a + rank : a;
      const int64_t step = i < steps.size() ? steps[i] : 1;
      if (a < 0 || a >= rank || i >= ends.size() || step < 1) return false;
      const int64_t side = dims[static_cast<size_t>(a)];
      const auto clamp = [side](int64_t v) {
        if (v < 0) v = v < -side ? 0 : v + side;
        return v > side ? side : v;
      };
      const int64_t length = clamp(ends[i]) - clamp(starts[i]);
      dims[static_cast<size_t>(a)] = length <= 0 ? 0 : (length - 1) / step + 1;
    }
    return true;
  }

  static bool rankZeroValue(const onnx::NodeProto& n) {
    if (n.op_type() != "ConstantOfShape") return false;
    for (const onnx::AttributeProto& a : n.attribute())
      if (a.name() == "value" && a.has_t() && a.t().dims_size() == 0) return true;
    return false;
  }

  // The library's inference of Reshape and Resize reads a target shape only from an initializer;
  // one computed from shapes (Shape, Gather, Concat, ...), whose values data propagation gave,
  // is applied here as the operator defines it. OpenCV's importer computes such shapes itself.
  void completeShape(const onnx::NodeProto& n, onnx::TypeProto& type) const {
    if (!type.has_tensor_type()) return;
    const CheckedNode view(*this, n);
    std::vector<int64_t> target;
    Dims dims;
    const auto& given = type.tensor_type().shape().dim();
    if (type.tensor_type().has_shape() &&
        std::all_of(given.begin(), given.end(), [](const auto& d) { return d.has_dim_value(); })) {
      // OpenCV's Resize takes only the image sides of its sizes, which may hold the batch of the
      // declared input (folded from Shape): the batch and channels are its input's.
      onnx::TensorShapeProto* shape = type.mutable_tensor_type()->mutable_shape();
      if (n.op_type() == "Resize" && view.has(3) && shape->dim_size() == 4 &&
          view.in(0).size() == 4)
        for (int a = 0; a < 2; ++a) shape->mutable_dim(a)->set_dim_value(view.in(0)[a]);
      return;
    }
    if (n.op_type() == "Reshape" && view.ints(1, target)) {
      // 0 copies the input's axis, -1 takes what the other axes leave.
      const Dims& in = view.in(0);
      const uint64_t total = elementCount(in);
      uint64_t known = 1;
      int64_t inferred = -1;
      for (size_t a = 0; a < target.size(); ++a) {
        const int64_t d = target[a] == 0 && a < in.size() ? in[a] : target[a];
        if (d == -1 && inferred < 0) {
          inferred = static_cast<int64_t>(a);
          dims.push_back(1);
          continue;
        }
        if (d < 1 || static_cast<uint64_t>(d) > total) return;
        dims.push_back(d);
        known *= static_cast<uint64_t>(d);
        if (known > total) return;
      }
      if (inferred >= 0) {
        if (total % known != 0) return;
        dims[static_cast<size_t>(inferred)] = static_cast<int64_t>(total / known);
      }
      if (elementCount(dims) != total) return;
    } else if (n.op_type() == "Resize" && n.input_size() > 3 && view.ints(3, target)) {
      dims = target;
    } else if (n.op_type() == "Slice" && sliceShape(view, dims)) {
    } else {
      return;
    }
    onnx::TensorShapeProto* shape = type.mutable_tensor_type()->mutable_shape();
    shape->clear_dim();
    for (const int64_t d : dims) shape->add_dim()->set_dim_value(d);
  }

  // Adds one tensor of a run to the budgets.
  bool account(const std::string& name, const TensorInfo& info, const std::string& at) {
    const uint64_t elements = elementCount(info.dims);
    if (elements > kMaxModelBlobElements)
      return fail(at + "gives " + quoted(name) + " of " + std::to_string(elements) +
                      " elements, more than " + std::to_string(kMaxModelBlobElements),
                  ModelDefectKind::kOverBudget);
    runBytes_ += elements * runBytesPerElement(info.type);
    if (runBytes_ > kMaxModelRunBytes)
      return fail(
          at + "takes the tensors of one run above " + std::to_string(kMaxModelRunBytes) + " bytes",
          ModelDefectKind::kOverBudget);
    return true;
  }

  // A tensor a node gives or a graph input: fully known, every axis of at least 1.
  bool shapeOf(const std::string& name, const std::string& at, const char* how) {
    const auto it = infos_.find(name);
    if (it == infos_.end() || !it->second.known)
      return fail(at + how + " " + quoted(name) + ", whose shape depends on the input data");
    const Dims& dims = it->second.dims;
    if (dims.size() > static_cast<size_t>(kMaxTensorRank))
      return fail(at + how + " " + quoted(name) + " of " + std::to_string(dims.size()) +
                  " axes, more than " + std::to_string(kMaxTensorRank));
    for (const int64_t d : dims)
      if (d < 1 && emptyInputs_.count(name) == 0)
        return fail(at + how + " " + quoted(name) + " with an axis of length " + std::to_string(d),
                    ModelDefectKind::kDamaged);
    return true;
  }

  // Node by node: the operator's rules on the node's inputs, which passed every check before,
  // then inference of its outputs, which must pass before a later node reads them (the library's
  // inference functions trust their inputs and attributes, as OpenCV does).
  bool checkFeed(const ModelFeed& feed) {
    const std::string at = "at input " + feed.label + ", ";
    if (!startFeed(feed, at)) return false;
    runBytes_ = 0;
    uint64_t work = 0;
    for (const std::string& name : fed_)
      if (!shapeOf(name, at, "input") || !account(name, infos_[name], at + "input ")) return false;
    onnx::GraphProto& g = graph();
    for (int i = 0; i < g.node_size(); ++i) {
      onnx::NodeProto& n = *g.mutable_node(i);
      const std::string where = at + nodeName(i, n);
      if (replaced_.count(i) != 0) {
        if (expandTargets_.count(n.output(0)) != 0 && !checkExpandTarget(n, where)) return false;
        continue;
      }
      for (const std::string& name : n.input()) {
        const auto it = infos_.find(name);
        if (!name.empty() && (it == infos_.end() || !it->second.known ||
                              it->second.dims.size() > static_cast<size_t>(kMaxTensorRank)))
          return fail(where + "reads " + quoted(name) + " of a shape that is not checked",
                      ModelDefectKind::kDamaged);
      }
      const OperatorRule* rule = nodeRule(n);
      const CheckedNode view(*this, n);
      if (rule->check != nullptr) {
        const std::string broken = rule->check(view);
        if (!broken.empty()) return fail(where + broken);
      }
      const std::string eightBit = rules::eightBitFormRule(view);
      if (!eightBit.empty()) return fail(where + eightBit);
      if (!(rules::microsoftNode(n) ? inferMicrosoft(n, where) : inferNode(n, where))) return false;
      for (const std::string& name : n.output())
        if (!name.empty() &&
            (!shapeOf(name, where, "gives") || !account(name, infos_[name], where)))
          return false;
      const uint64_t scratch = scratchElements(view);
      if (scratch > kMaxModelBlobElements)
        return fail(where + "takes a working buffer of " + std::to_string(scratch) +
                        " elements, more than " + std::to_string(kMaxModelBlobElements),
                    ModelDefectKind::kOverBudget);
      runBytes_ += scratch * 4;
      if (runBytes_ > kMaxModelRunBytes)
        return fail(where + "takes the tensors of one run above " +
                        std::to_string(kMaxModelRunBytes) + " bytes",
                    ModelDefectKind::kOverBudget);
      if (!declaredDone_ && !fold(n, where)) return false;
      const uint64_t w = rule->work != nullptr ? rule->work(view)
                         : n.output_size() > 0 && !n.output(0).empty()
                             ? elementCount(infos_[n.output(0)].dims)
                             : 0;
      work = work > UINT64_MAX - w ? UINT64_MAX : work + w;
      if (work > kMaxModelMultiplyAdds)
        return fail(where + "takes one run above " + std::to_string(kMaxModelMultiplyAdds) +
                        " multiply-adds",
                    ModelDefectKind::kOverBudget);
    }
    return true;
  }

  onnx::ModelProto& model_;
  std::string defect_;
  ModelDefectKind kind_ = ModelDefectKind::kNotSupported;
  int64_t opset_ = 0;
  std::vector<std::string> fed_;  // graph inputs fed
  // Initializers and the values of Constant nodes: the rules read them, and inference takes them
  // as the values of those inputs.
  std::unordered_map<std::string, const onnx::TensorProto*> weights_;
  std::unordered_set<std::string> constants_;  // what OpenCV holds as constants at import
  std::unordered_set<std::string> readers_;    // names a node reads, and graph outputs
  // By name: the operators of the nodes that read it ("" for a graph output), and the node that
  // gives it.
  std::unordered_map<std::string, std::unordered_set<std::string>> readerOps_;
  std::unordered_map<std::string, int> readerCounts_;  // how often each name is read
  // By name: the nodes that read it (null for a graph output).
  std::unordered_map<std::string, std::vector<const onnx::NodeProto*>> readerNodes_;
  std::unordered_map<std::string, const onnx::NodeProto*> producers_;
  // Per feed: types (and their shapes) by name, as the ONNX library's inference takes them, the
  // same as TensorInfo, and the shape values data propagation computed.
  std::unordered_map<std::string, onnx::TypeProto> types_;
  std::unordered_map<std::string, onnx::TypeProto*> typePointers_;
  std::unordered_map<std::string, TensorInfo> infos_;
  // The shapes at the first feed, the declared input shapes, once it passed.
  std::unordered_map<std::string, TensorInfo> declared_;
  bool declaredDone_ = false;
  std::unordered_map<std::string, onnx::TensorShapeProto> shapeData_;
  uint64_t runBytes_ = 0;
  // The values OpenCV's importer folds (weights_ points at them), those of them an Identity gave,
  // and whether Shape is folded (no symbolic axis but the batch).
  std::unordered_map<std::string, onnx::TensorProto> folded_;
  std::unordered_set<std::string> throughIdentity_;
  bool foldShapes_ = true;
  // Readers of each weight among MatMul and Gemm nodes, and the bytes of all weights with them.
  std::unordered_map<std::string, int> copies_;
  uint64_t weightBytes_ = 0;
  // The nodes OpenCV's importer drops from Expand targets, and each such target's Where output
  // with the constant OpenCV's Expand reads instead (findExpandChains).
  std::unordered_set<int> replaced_;
  std::unordered_map<std::string, std::string> expandTargets_;
  // Empty weights an operator takes for an input left out (Resize's roi and scales).
  std::unordered_set<std::string> emptyInputs_;
};

int64_t CheckedNode::opset() const { return check_.opset_; }

// Shapes of a name the check has not seen (never asked for by a rule that ran its checks first).
const TensorInfo& infoIn(const std::unordered_map<std::string, TensorInfo>& infos,
                         const std::string& name) {
  static const TensorInfo none;
  const auto it = infos.find(name);
  return it == infos.end() ? none : it->second;
}

const Dims& CheckedNode::in(int i) const {
  return infoIn(check_.infos_, i < inputCount() ? node_.input(i) : "").dims;
}

const Dims& CheckedNode::declaredIn(int i) const {
  if (!check_.declaredDone_) return in(i);
  return infoIn(check_.declared_, i < inputCount() ? node_.input(i) : "").dims;
}

int32_t CheckedNode::inType(int i) const {
  return infoIn(check_.infos_, i < inputCount() ? node_.input(i) : "").type;
}

const Dims& CheckedNode::out(int i) const {
  return infoIn(check_.infos_, i < outputCount() ? node_.output(i) : "").dims;
}

bool CheckedNode::weight(int i) const {
  return has(i) && check_.weights_.count(node_.input(i)) != 0 &&
         check_.throughIdentity_.count(node_.input(i)) == 0;
}

bool CheckedNode::constant(int i) const {
  return has(i) && check_.constants_.count(node_.input(i)) != 0;
}

bool CheckedNode::computedAtImport() const {
  const std::string& op = node_.op_type();
  if (op == "Shape" || !foldedAtImport(op) || node_.output_size() == 0 ||
      check_.constants_.count(node_.output(0)) == 0)
    return false;
  for (const std::string& name : node_.input())
    if (!name.empty() && check_.weights_.count(name) == 0) return false;
  return true;
}

bool CheckedNode::ints(int i, std::vector<int64_t>& values) const {
  if (!has(i)) return false;
  const std::string& name = node_.input(i);
  const auto w = check_.weights_.find(name);
  if (w != check_.weights_.end()) return tensorInts(*w->second, values);
  const auto d = check_.shapeData_.find(name);
  if (d == check_.shapeData_.end()) return false;
  values.clear();
  for (const auto& dim : d->second.dim()) {
    if (!dim.has_dim_value()) return false;
    values.push_back(dim.dim_value());
  }
  return true;
}

bool CheckedNode::floats(int i, std::vector<double>& values) const {
  if (!has(i)) return false;
  const auto w = check_.weights_.find(node_.input(i));
  return w != check_.weights_.end() && tensorFloats(*w->second, values);
}

bool CheckedNode::used(int i) const {
  return i < node_.output_size() && !node_.output(i).empty() &&
         check_.readers_.count(node_.output(i)) != 0;
}

bool CheckedNode::readOnlyBy(int i, const std::vector<std::string>& ops) const {
  if (i >= node_.output_size() || node_.output(i).empty()) return false;
  const auto it = check_.readerOps_.find(node_.output(i));
  if (it == check_.readerOps_.end()) return false;
  for (const std::string& op : it->second)
    if (std::find(ops.begin(), ops.end(), op) == ops.end()) return false;
  return true;
}

bool CheckedNode::readOnlyByEightBitLayers(int i) const {
  if (i >= node_.output_size() || node_.output(i).empty()) return false;
  const auto it = check_.readerNodes_.find(node_.output(i));
  if (it == check_.readerNodes_.end()) return false;
  for (const onnx::NodeProto* reader : it->second)
    if (reader == nullptr || !rules::eightBitLayer(*reader, true)) return false;
  return true;
}

int CheckedNode::readerCount(int i) const {
  if (!has(i)) return 0;
  const auto it = check_.readerCounts_.find(node_.input(i));
  return it == check_.readerCounts_.end() ? 0 : it->second;
}

const std::string& CheckedNode::producerName() const { return check_.model_.producer_name(); }

const onnx::NodeProto* CheckedNode::producer(int i) const {
  if (!has(i)) return nullptr;
  const auto it = check_.producers_.find(node_.input(i));
  return it == check_.producers_.end() ? nullptr : it->second;
}

}  // namespace

std::string onnxLayerDefect(onnx::ModelProto& model, const std::vector<ModelFeed>& feeds) {
  return LayerCheck(model).run(feeds);
}

std::string onnxLayerDefect(onnx::ModelProto& model, const std::vector<ModelFeed>& feeds,
                            ModelDefectKind& kind) {
  LayerCheck check(model);
  std::string defect = check.run(feeds);
  kind = check.kind();
  return defect;
}

}  // namespace qz
