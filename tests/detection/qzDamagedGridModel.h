// Damaged copies of the tests' grid detector (qzGridModel.h), as a bad copy or a half-written
// update leaves them: the smallest damage that made OpenCV's importer crash or read past its
// data before models were checked.
#pragma once

#include <string>

#include "qzGridModel.h"

namespace qzdet {

inline onnx::ModelProto gridModelProto() {
  onnx::ModelProto model;
  model.ParseFromString(gridModelBytes());
  return model;
}

inline std::string serialized(const onnx::ModelProto& model) {
  std::string bytes;
  model.SerializeToString(&bytes);
  return bytes;
}

// The coverage Conv reads weights "missing", which nothing defines, and its bias initializer
// "bc" has become a last node without an op type that outputs "bc" (OpenCV's importer followed
// a null pointer on it).
inline std::string unresolvedGridModelBytes() {
  onnx::ModelProto model = gridModelProto();
  onnx::GraphProto* graph = model.mutable_graph();
  graph->mutable_node(0)->set_input(1, "missing");
  graph->mutable_initializer()->DeleteSubrange(1, 1);  // "bc"
  graph->add_node()->add_output("bc");
  return serialized(model);
}

// The coverage weights "wc" (dims 2 x 3 x 8 x 8, 1536 bytes of float) hold 24 raw bytes.
inline std::string shortInitializerGridModelBytes() {
  onnx::ModelProto model = gridModelProto();
  onnx::TensorProto* weights = model.mutable_graph()->mutable_initializer(0);
  weights->clear_float_data();
  weights->set_raw_data(std::string(24, '\0'));
  return serialized(model);
}

}  // namespace qzdet
