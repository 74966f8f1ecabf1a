/*
 * Assembles an ONNX protobuf model in memory and turns it into bytes or a file. The building calls
 * write into one shared model_ message and append, so graph entries keep the order of the calls,
 * and a node belongs after the nodes whose outputs it reads. Names, dims and value counts are not
 * compared, so a damaged model can be built as easily as a sound one. bytes() serialises the
 * current state and save() hands that to writeFile(), while withSymbolicSides() parses serialised
 * bytes into a message of its own.
 */
#include "onnx_builder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace qztest {

OnnxBuilder::OnnxBuilder(int64_t opset) {
  model_.set_ir_version(7);
  model_.set_producer_name("qz-platform-tests");
  auto* op = model_.add_opset_import();
  op->set_domain("");
  op->set_version(opset);
  model_.mutable_graph()->set_name("test");
}

void OnnxBuilder::input(const std::string& name, int32_t elemType,
                        const std::vector<int64_t>& dims) {
  auto* in = model_.mutable_graph()->add_input();
  in->set_name(name);
  auto* tt = in->mutable_type()->mutable_tensor_type();
  tt->set_elem_type(elemType);
  auto* shape = tt->mutable_shape();
  for (int64_t d : dims) {
    auto* dim = shape->add_dim();
    // Every negative size gets the same name, so {1, 3, -1, -1} declares height and width as one
    // shared symbol until withSymbolicSides() renames them.
    if (d < 0)
      dim->set_dim_param("N");
    else
      dim->set_dim_value(d);
  }
}

void OnnxBuilder::output(const std::string& name, bool withShape) {
  auto* out = model_.mutable_graph()->add_output();
  out->set_name(name);
  auto* tt = out->mutable_type()->mutable_tensor_type();
  tt->set_elem_type(onnx::TensorProto::FLOAT);
  if (withShape) tt->mutable_shape();  // present but unknown
}

void OnnxBuilder::initializer(const std::string& name, const std::vector<int64_t>& dims,
                              const std::vector<float>& values) {
  auto* t = model_.mutable_graph()->add_initializer();
  t->set_name(name);
  t->set_data_type(onnx::TensorProto::FLOAT);
  for (int64_t d : dims) t->add_dims(d);
  for (float v : values) t->add_float_data(v);
}

void OnnxBuilder::initializerInt64(const std::string& name, const std::vector<int64_t>& dims,
                                   const std::vector<int64_t>& values) {
  auto* t = model_.mutable_graph()->add_initializer();
  t->set_name(name);
  t->set_data_type(onnx::TensorProto::INT64);
  for (int64_t d : dims) t->add_dims(d);
  for (int64_t v : values) t->add_int64_data(v);
}

void OnnxBuilder::tensor(const onnx::TensorProto& t) {
  *model_.mutable_graph()->add_initializer() = t;
}

// The returned pointer belongs to model_ and stays valid while more nodes are added, so attr() can
// use it later. An empty string among the inputs marks an optional input left out.
onnx::NodeProto* OnnxBuilder::node(const std::string& op, const std::vector<std::string>& inputs,
                                   const std::vector<std::string>& outputs) {
  auto* n = model_.mutable_graph()->add_node();
  n->set_op_type(op);
  for (const auto& i : inputs) n->add_input(i);
  for (const auto& o : outputs) n->add_output(o);
  return n;
}

void OnnxBuilder::attr(onnx::NodeProto* node, const std::string& name,
                       const std::vector<int64_t>& ints) {
  auto* a = node->add_attribute();
  a->set_name(name);
  a->set_type(onnx::AttributeProto::INTS);
  for (int64_t v : ints) a->add_ints(v);
}

// A braced single number such as {2} picks this overload, so a one-element list must be spelled
// std::vector<int64_t>{2}.
void OnnxBuilder::attr(onnx::NodeProto* node, const std::string& name, int64_t value) {
  auto* a = node->add_attribute();
  a->set_name(name);
  a->set_type(onnx::AttributeProto::INT);
  a->set_i(value);
}

void OnnxBuilder::metadata(const std::string& key, const std::string& value) {
  auto* p = model_.add_metadata_props();
  p->set_key(key);
  p->set_value(value);
}

void OnnxBuilder::producer(const std::string& name) { model_.set_producer_name(name); }

std::string OnnxBuilder::bytes() const {
  std::string out;
  if (!model_.SerializeToString(&out)) throw std::runtime_error("cannot serialise model");
  return out;
}

std::string OnnxBuilder::save(const std::string& path) const {
  writeFile(path, bytes());
  return path;
}

void writeFile(const std::string& path, const std::string& bytes) {
  // A failed open leaves the stream in a failed state, so the one check after the write covers
  // both.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

TempDir::TempDir() {
  // mkdtemp replaces the X characters in place, so the string must be writable and path_ is set
  // only afterwards.
  std::string tmpl = (std::filesystem::temp_directory_path() / "qzplat-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string withSymbolicSides(const std::string& bytes) {
  onnx::ModelProto m;
  if (!m.ParseFromString(bytes)) throw std::runtime_error("cannot parse model");
  // The first input must exist and have at least four dims, as the indices below are not checked.
  // Setting a name drops a fixed size, because the two share a oneof.
  auto* dims = m.mutable_graph()
                   ->mutable_input(0)
                   ->mutable_type()
                   ->mutable_tensor_type()
                   ->mutable_shape()
                   ->mutable_dim();
  dims->Mutable(2)->set_dim_param("H");
  dims->Mutable(3)->set_dim_param("W");
  return m.SerializeAsString();
}

}  // namespace qztest
