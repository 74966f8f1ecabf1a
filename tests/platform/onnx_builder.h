// Builds tiny ONNX models in memory for the platform tests.
#pragma once

#include <onnx/onnx_pb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qztest {

class OnnxBuilder {
 public:
  explicit OnnxBuilder(int64_t opset = 13);

  // A graph input of the given ONNX element type (onnx::TensorProto::FLOAT, ...).
  // A dimension of -1 is written as the symbolic dimension "N".
  void input(const std::string& name, int32_t elemType, const std::vector<int64_t>& dims);
  // withShape false leaves out the shape entry (as some exporters do).
  void output(const std::string& name, bool withShape = true);
  void initializer(const std::string& name, const std::vector<int64_t>& dims,
                   const std::vector<float>& values);
  // An initializer of 64-bit integers (shapes, axes, pads, indices).
  void initializerInt64(const std::string& name, const std::vector<int64_t>& dims,
                        const std::vector<int64_t>& values);
  // An initializer as it is given (any element type).
  void tensor(const onnx::TensorProto& t);
  onnx::NodeProto* node(const std::string& op, const std::vector<std::string>& inputs,
                        const std::vector<std::string>& outputs);
  static void attr(onnx::NodeProto* node, const std::string& name,
                   const std::vector<int64_t>& ints);
  static void attr(onnx::NodeProto* node, const std::string& name, int64_t value);
  void metadata(const std::string& key, const std::string& value);
  // The producer_name (the builder's own unless set).
  void producer(const std::string& name);

  // The model built so far, for forms the calls above do not make.
  onnx::ModelProto& model() { return model_; }

  std::string bytes() const;
  // Writes bytes() to a file; returns the path.
  std::string save(const std::string& path) const;

 private:
  onnx::ModelProto model_;
};

// A fresh empty directory under the system's temporary directory, removed with
// its contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void writeFile(const std::string& path, const std::string& bytes);

// The serialised model `bytes` with the height and width of its first graph input (axes 2 and 3)
// made symbolic ("H" and "W"), as a detector exported for every image size declares them.
std::string withSymbolicSides(const std::string& bytes);

}  // namespace qztest
