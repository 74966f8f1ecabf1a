// The model check in front of OpenCV's importer: damaged models are refused with their defect,
// sound ones (optional inputs left out, nested graphs reading outer names) pass.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "detection/qzDamagedGridModel.h"
#include "onnx_builder.h"
#include "platform/onnx/qzOnnxCheck.h"
#include "platform/onnx/qzOnnxLayers.h"

namespace {

using testing::HasSubstr;
using Edit = std::function<void(onnx::ModelProto&)>;

onnx::GraphProto& graphOf(onnx::ModelProto& m) { return *m.mutable_graph(); }
// The edits below rely on this tensor being 'wc' with 384 floats, which is 1536 bytes as raw data.
onnx::TensorProto& weights(onnx::ModelProto& m) { return *graphOf(m).mutable_initializer(0); }

// Puts `node` at the front of the graph.
void prepend(onnx::ModelProto& m, const onnx::NodeProto& node) {
  auto* nodes = graphOf(m).mutable_node();
  *nodes->Add() = node;
  // Protobuf can only append, so the new node is swapped down one place at a time, which keeps the
  // others in order: A, B, N becomes A, N, B and then N, A, B. Each older node's index grows by
  // one.
  for (int i = nodes->size() - 1; i > 0; --i) nodes->SwapElements(i, i - 1);
}

// A Constant node giving `name` from a float tensor of `dims` holding `values`.
onnx::NodeProto constant(const std::string& name, const std::vector<int64_t>& dims,
                         const std::vector<float>& values) {
  onnx::NodeProto node;
  node.set_op_type("Constant");
  node.add_output(name);
  auto* a = node.add_attribute();
  a->set_name("value");
  a->set_type(onnx::AttributeProto::TENSOR);
  // The tensor gets no name, which is why its defect is reported for tensor ''. Dims and values
  // are not compared, so a caller can make it too short.
  auto* t = a->mutable_t();
  t->set_data_type(onnx::TensorProto::FLOAT);
  for (int64_t d : dims) t->add_dims(d);
  for (float v : values) t->add_float_data(v);
  return node;
}

// An If node whose branches are one Identity of `thenReads` / `elseReads` into "branch", and
// whose output "chosen" nothing reads. Its condition is the initializer "cond".
onnx::NodeProto ifNode(const std::string& thenReads, const std::string& elseReads) {
  onnx::NodeProto node;
  node.set_op_type("If");
  // The graph needs addCondition() as well, or this input is itself an undefined name.
  node.add_input("cond");
  node.add_output("chosen");
  // The order matters to the nesting test below, which reaches the then branch as attribute 0.
  // Neither branch declares inputs, so the name it reads must come from a graph around it.
  for (const auto& [attribute, reads] :
       {std::make_pair("then_branch", thenReads), std::make_pair("else_branch", elseReads)}) {
    auto* a = node.add_attribute();
    a->set_name(attribute);
    a->set_type(onnx::AttributeProto::GRAPH);
    onnx::GraphProto* g = a->mutable_g();
    g->set_name(attribute);
    auto* identity = g->add_node();
    identity->set_op_type("Identity");
    identity->add_input(reads);
    identity->add_output("branch");
    g->add_output()->set_name("branch");
  }
  return node;
}

void addCondition(onnx::ModelProto& m) {
  auto* c = graphOf(m).add_initializer();
  c->set_name("cond");
  c->set_data_type(onnx::TensorProto::BOOL);
  // ONNX keeps BOOL values in the int32 field. With no dims the tensor is a scalar, so exactly one
  // value belongs here.
  c->add_int32_data(1);
}

TEST(OnnxCheck, DamagedModelsAreRefusedWithTheirDefect) {
  struct Row {
    const char* name;
    Edit edit;
    const char* defect;  // a part of the defect text
  };
  const Row rows[] = {
      {"node without an op type", [](onnx::ModelProto& m) { prepend(m, onnx::NodeProto()); },
       "node 0 () has no op type"},
      {"input nothing defines",
       [](onnx::ModelProto& m) { graphOf(m).mutable_node(0)->set_input(1, "missing"); },
       "node 0 (Conv) reads 'missing', which nothing before it defines"},
      {"input a later node defines",
       [](onnx::ModelProto& m) { graphOf(m).mutable_node(0)->set_input(0, "bboxes"); },
       "reads 'bboxes'"},
      {"raw data shorter than the dims",
       [](onnx::ModelProto& m) {
         // The typed values must go first, or the tensor would be refused for holding both kinds
         // of data instead.
         weights(m).clear_float_data();
         weights(m).clear_dims();
         // 2 x 3 x 8 x 1 is 48 floats, or 192 bytes, against the 24 supplied.
         for (int64_t d : {2, 3, 8, 1}) weights(m).add_dims(d);
         weights(m).set_raw_data(std::string(24, '\0'));
       },
       "tensor 'wc' holds 24 bytes of data, its dims give 192"},
      {"raw data longer than the dims",
       [](onnx::ModelProto& m) {
         weights(m).clear_float_data();
         // One float too many: 384 x 4 + 4 = 1540.
         weights(m).set_raw_data(std::string(1540, '\0'));
       },
       "holds 1540 bytes"},
      {"typed data shorter than the dims",
       [](onnx::ModelProto& m) { weights(m).mutable_float_data()->Truncate(5); },
       "holds 5 values in a field where 384 belong"},
      {"values in the field of another type",
       [](onnx::ModelProto& m) {
         // The count of 384 is right but sits in the int32 field. A FLOAT tensor is counted by its
         // float field, now empty, hence the 0 in the defect.
         weights(m).clear_float_data();
         for (int i = 0; i < 384; ++i) weights(m).add_int32_data(0);
       },
       "holds 0 values in a field where 384 belong"},
      {"raw and typed data together",
       [](onnx::ModelProto& m) { weights(m).set_raw_data(std::string(1536, '\0')); },
       "holds 384 values in a field where 0 belong"},
      {"negative dimension", [](onnx::ModelProto& m) { weights(m).set_dims(3, -8); },
       "negative dimension"},
      {"dimensions whose product overflows",
       [](onnx::ModelProto& m) {
         // The two sides alone multiply to 2^80. Wrapped to 64 bits that would be 0, which would
         // pass for an empty tensor.
         weights(m).set_dims(0, int64_t{1} << 40);
         weights(m).set_dims(1, int64_t{1} << 40);
       },
       "tensor 'wc' is too large"},
      {"unknown element type", [](onnx::ModelProto& m) { weights(m).set_data_type(99); },
       "unknown element type 99"},
      {"data in another file",
       [](onnx::ModelProto& m) {
         weights(m).clear_float_data();
         weights(m).set_data_location(onnx::TensorProto::EXTERNAL);
         auto* e = weights(m).add_external_data();
         e->set_key("location");
         e->set_value("/etc/passwd");
       },
       "keeps its data in another file"},
      {"sparse initializer",
       [](onnx::ModelProto& m) { graphOf(m).add_sparse_initializer()->mutable_values(); },
       "sparse tensors"},
      {"short tensor of a Constant node",
       [](onnx::ModelProto& m) {
         // 4 x 4 asks for 16 values and gets 3. Nothing reads "k", so the tensor's own data is the
         // defect found.
         prepend(m, constant("k", {4, 4}, {1, 2, 3}));
       },
       "node 0 (Constant) attribute 'value': tensor '' holds 3 values in a field where 16"},
      {"Conv with one input",
       [](onnx::ModelProto& m) {
         // Removes two inputs starting at index 1, leaving only the image input.
         graphOf(m).mutable_node(0)->mutable_input()->DeleteSubrange(1, 2);
       },
       "node 0 (Conv) has 1 inputs, its operator takes 2 to 3"},
      {"convolution in group 0",
       [](onnx::ModelProto& m) {
         // An absent group means 1 in ONNX, so a 0 has to be written out as an attribute.
         auto* group = graphOf(m).mutable_node(1)->add_attribute();
         group->set_name("group");
         group->set_type(onnx::AttributeProto::INT);
         group->set_i(0);
       },
       "node 1 (Conv) has group 0, less than 1"},
      {"node with no output",
       [](onnx::ModelProto& m) { graphOf(m).mutable_node(1)->clear_output(); },
       "node 1 (Conv) has 0 outputs"},
      {"graph output nothing defines",
       [](onnx::ModelProto& m) { graphOf(m).mutable_output(1)->set_name("boxes"); },
       "output 'boxes' is not defined"},
      {"nested graph reading an undefined name",
       [](onnx::ModelProto& m) {
         // The condition and the name read by the then branch are both defined, which leaves the
         // else branch as the only defect. The If is appended after the base model's two nodes, so
         // it is node 2.
         addCondition(m);
         *graphOf(m).add_node() = ifNode("coverage", "nowhere");
       },
       "node 2 (If) attribute 'else_branch': graph 'else_branch', node 0 (Identity) reads "
       "'nowhere'"},
      {"graphs nested too deep",
       [](onnx::ModelProto& m) {
         addCondition(m);
         onnx::NodeProto node = ifNode("coverage", "coverage");
         // Starts from one If and wraps it once per permitted level, so with a limit of 8 there
         // are 9 nested Ifs, one too many. Only the then branch is filled, so the model grows by
         // one If per turn instead of doubling.
         for (int depth = 0; depth < qz::kMaxModelGraphDepth; ++depth) {
           onnx::NodeProto outer = ifNode("coverage", "coverage");
           *outer.mutable_attribute(0)->mutable_g()->add_node() = node;
           node = outer;
         }
         *graphOf(m).add_node() = node;
       },
       "nested more than 8 deep"},
      {"too many nodes",
       [](onnx::ModelProto& m) {
         // Adds as many nodes as the limit allows on top of the base model's own, which takes the
         // total over it. Each copy reads a defined name and writes a unique one, so the count is
         // the only defect.
         for (int64_t i = 0; i < qz::kMaxModelNodes; ++i) {
           auto* n = graphOf(m).add_node();
           n->set_op_type("Identity");
           n->add_input("coverage");
           n->add_output("copy" + std::to_string(i));
         }
       },
       "more than 100000 nodes"},
      {"one tensor just above the data limit",
       [](onnx::ModelProto& m) {
         // The 384 stored values no longer match the dims either, but the expected text shows that
         // the size limit is reported before the count.
         weights(m).clear_dims();
         weights(m).add_dims((int64_t{1} << 28) + 1);  // floats: 4 bytes more than 1 GiB
       },
       "tensor 'wc' is too large"},
      {"graph input of an absurd size",
       [](onnx::ModelProto& m) {
         auto* shape = graphOf(m).mutable_input(0)->mutable_type()->mutable_tensor_type();
         // The limit is 2^26 elements, so 2^20 columns exceed it once the other sides multiply to
         // more than 64.
         shape->mutable_shape()->mutable_dim(3)->set_dim_value(int64_t{1} << 20);
       },
       "input 'data' declares more than 67108864 elements"},
      {"no operator set", [](onnx::ModelProto& m) { m.clear_opset_import(); },
       "declares no operator set"},
  };
  for (const Row& row : rows) {
    onnx::ModelProto model = qzdet::gridModelProto();
    // The base model must pass first, or a defect found after the edit might not come from the
    // edit. ASSERT ends the whole test here, since every row starts from this same model.
    ASSERT_EQ(qz::onnxModelDefect(model), "") << row.name << ": the base model";
    row.edit(model);
    EXPECT_THAT(qz::onnxModelDefect(model), HasSubstr(row.defect)) << row.name;
  }
}

TEST(OnnxCheck, SoundModelsPass) {
  struct Row {
    const char* name;
    Edit edit;
  };
  const Row rows[] = {
      {"the grid detector", [](onnx::ModelProto&) {}},
      {"an optional input left out",
       [](onnx::ModelProto& m) { graphOf(m).mutable_node(0)->set_input(2, ""); }},
      {"raw data of the exact size",
       [](onnx::ModelProto& m) {
         weights(m).clear_float_data();
         weights(m).set_raw_data(std::string(1536, '\0'));
       }},
      {"an empty tensor without data",
       [](onnx::ModelProto& m) {
         auto* t = graphOf(m).add_initializer();
         t->set_name("empty");
         t->set_data_type(onnx::TensorProto::INT64);
         // The zero makes the element count 0, so no data is due, although 2^62 values of 8 bytes
         // would by themselves overflow 64 bits. The size check has to let the zero win.
         t->add_dims(0);
         t->add_dims(int64_t{1} << 62);
       }},
      {"a Constant node read by a later node",
       [](onnx::ModelProto& m) {
         // Prepending moves the first Conv to index 1, so the next line edits node 1. It replaces
         // the Conv's third input with the two values of "k".
         prepend(m, constant("k", {2}, {1, 2}));
         graphOf(m).mutable_node(1)->set_input(2, "k");
       }},
      {"nested graphs reading names of the graph around them",
       [](onnx::ModelProto& m) {
         addCondition(m);
         *graphOf(m).add_node() = ifNode("coverage", "wb");
       }},
      {"an operator of a domain the model declares but the library does not know",
       [](onnx::ModelProto& m) {
         auto* o = m.add_opset_import();
         o->set_domain("org.example");
         o->set_version(1);
         // This node has no output and still passes, whereas a Conv without one is refused above:
         // the operator's rules cannot be applied to an operator that is not known.
         auto* n = graphOf(m).add_node();
         n->set_op_type("Custom");
         n->set_domain("org.example");
         n->add_input("coverage");
       }},
  };
  // There is no separate check of the base model here, because the first row passes it through
  // unedited.
  for (const Row& row : rows) {
    onnx::ModelProto model = qzdet::gridModelProto();
    row.edit(model);
    EXPECT_EQ(qz::onnxModelDefect(model), "") << row.name;
  }
}

// A product of two computed 2048 x 2048 matrices (8.6 x 10^9 multiply-adds) runs on one thread in
// OpenCV: it counts above the run budget, while the same product with constant weights does not.
TEST(OnnxLayers, ProductOfComputedInputsCountsAtOneThread) {
  // The plain count is 2048^3, about 8.6 x 10^9, well under the budget of 5 x 10^10. The computed
  // case is refused only because one-threaded work weighs more, by a factor of at least 5.9 here.
  for (const bool computed : {true, false}) {
    qztest::OnnxBuilder b;
    b.input("data", onnx::TensorProto::FLOAT, {1, 2048, 2048});
    b.initializer("w", {2048, 2048}, std::vector<float>(size_t{2048} * 2048, 0.0f));
    // Feeding "data" to both sides makes both operands computed, while "w" makes the right one a
    // constant of the same size. The two cases thus differ only in where the operand comes from.
    b.node("MatMul", {"data", computed ? "data" : "w"}, {"out"});
    b.output("out");
    onnx::ModelProto m;
    ASSERT_TRUE(m.ParseFromString(b.bytes()));
    const std::string defect = qz::onnxLayerDefect(m, {{{{1, 2048, 2048}}, "1x2048x2048"}});
    if (computed)
      EXPECT_THAT(defect, HasSubstr("takes one run above 50000000000 multiply-adds"));
    else
      EXPECT_EQ(defect, "");
  }
}

}  // namespace
