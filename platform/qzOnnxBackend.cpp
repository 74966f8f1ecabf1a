// The processor backend: ONNX models through OpenCV's dnn module.
//
// OpenCV 4.6 does not report a model's declared inputs, so the model is also
// parsed with the ONNX library: graph inputs that are not initializers give the
// input names, element types and shapes (a symbolic dimension counts 1), graph
// outputs give the output names in graph order, and the metadata entry
// "qz.input_format" = "NHWC" marks a channel-last model (default channel-first).
// Output shapes come from Net::getLayersShapes for the declared input shapes.
#include "platform/qzOnnxBackend.h"

#include <onnx/onnx_pb.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>
#include <string>
#include <vector>

#include "platform/qzContainer.h"
#include "platform/qzException.h"
#include "platform/qzOnnxCheck.h"
#include "platform/qzPaths.h"

namespace qz {
namespace {

struct ModelTensor {
  std::string name;
  TensorDataType type = TensorDataType::kF32;
  std::vector<int> shape;   // declared shape; a symbolic dimension counts 1
  std::vector<bool> fixed;  // per axis: declared with a number
};

TensorDataType fromOnnxType(int32_t t) {
  switch (t) {
    case onnx::TensorProto::UINT8:
      return TensorDataType::kU8;
    case onnx::TensorProto::FLOAT16:
      return TensorDataType::kF16;
    case onnx::TensorProto::INT32:
      return TensorDataType::kI32;
    default:
      return TensorDataType::kF32;
  }
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// OpenCV's dnn module reports import and shape failures on the error stream as
// well as by exception. The library never prints, so OpenCV's log level is
// lowered while any network loads or runs and restored when the last one is done.
// (Messages the host's own OpenCV calls would log meanwhile are dropped too.)
class QuietOpenCv {
 public:
  QuietOpenCv() {
    std::lock_guard<std::mutex> lock(mutex());
    if (depth()++ == 0)
      saved() = cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  }
  ~QuietOpenCv() {
    std::lock_guard<std::mutex> lock(mutex());
    if (--depth() == 0) cv::utils::logging::setLogLevel(saved());
  }
  QuietOpenCv(const QuietOpenCv&) = delete;
  QuietOpenCv& operator=(const QuietOpenCv&) = delete;

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static int& depth() {
    static int d = 0;
    return d;
  }
  static cv::utils::logging::LogLevel& saved() {
    static cv::utils::logging::LogLevel level = cv::utils::logging::LOG_LEVEL_WARNING;
    return level;
  }
};

// OpenCV's dnn module builds its layer registry lazily and creates layers through it without
// guarding every step against other threads, so engines created at the same time on several
// threads raced inside it. Every network of the process is therefore imported under this one
// lock; loads are rare, and running loaded networks stays parallel.
std::mutex& networkLoadMutex() {
  static std::mutex m;
  return m;
}

class OnnxNetBackend : public INetBackend {
 public:
  void load(const std::string& path, const std::vector<std::string>& inputNames,
            const std::vector<std::string>& outputNames, const std::string& variant,
            const std::string& extraPath) override;
  std::vector<std::string> getInputNames() const override { return namesOf(inputs_); }
  std::vector<std::string> getOutputNames() const override { return namesOf(outputs_); }
  TensorLayout getInputLayout(size_t index) const override;
  TensorLayout getOutputLayout(size_t index) const override;
  void run(const std::vector<Tensor>& inputs, std::vector<Tensor>& outputs) override;
  void setOption(int32_t option, int32_t value) override;
  int32_t query(int32_t what) const override;

 private:
  static std::vector<std::string> namesOf(const std::vector<ModelTensor>& v) {
    std::vector<std::string> names;
    for (const ModelTensor& t : v) names.push_back(t.name);
    return names;
  }
  void requireLoaded() const {
    if (!loaded_) throw Exception(kStatusError, "No model is loaded.");
  }
  TensorSize sizeOf(const std::vector<int>& shape) const {
    std::vector<size_t> dims;
    for (int d : shape) dims.push_back(static_cast<size_t>(std::max(d, 0)));
    return TensorSize(dims);
  }

  bool loaded_ = false;
  std::string modelName_;
  TensorFormat format_ = TensorFormat::kNCHW;
  std::vector<ModelTensor> inputs_;   // bound inputs, in binding order
  std::vector<ModelTensor> outputs_;  // bound outputs, in binding order
  std::vector<cv::String> outputNames_;
  cv::dnn::Net net_;
  std::vector<Tensor> converted_;  // f32 copies of inputs that cannot be handed over as they are
  std::vector<cv::Mat> results_;  // forward results
};

// Picks the requested names out of the model's tensors (all when none asked).
std::vector<ModelTensor> bindTensors(const std::vector<ModelTensor>& all,
                                     const std::vector<std::string>& wanted, const char* what,
                                     const std::string& model) {
  if (wanted.empty()) return all;
  std::vector<ModelTensor> out;
  for (const std::string& name : wanted) {
    auto it =
        std::find_if(all.begin(), all.end(), [&](const ModelTensor& t) { return t.name == name; });
    if (it == all.end())
      throw Exception(kStatusNotFound, std::string("Unknown ") + what + " name " + quoted(name) +
                                           " in model " + quoted(model) + ".");
    out.push_back(*it);
  }
  return out;
}

void OnnxNetBackend::load(const std::string& path, const std::vector<std::string>& inputNames,
                          const std::vector<std::string>& outputNames, const std::string& variant,
                          const std::string& extraPath) {
  loaded_ = false;
  std::string file = path;
  if (!exists(file) && !extraPath.empty() && !path.empty() && path[0] != '/')
    if (exists(joinPaths(extraPath, path))) file = joinPaths(extraPath, path);
  if (!exists(file)) throw Exception(kStatusNotFound, "Model file " + quoted(path) + " not found.");
  const Container container = loadNetContainer(file);
  const std::string& bytes = container.select(variant);

  onnx::ModelProto model;
  if (bytes.size() > static_cast<size_t>(INT32_MAX) ||
      !model.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())) || !model.has_graph())
    throw Exception(kStatusBadModel, "Model file " + quoted(path) + " is not an ONNX model.");
  // OpenCV's importer trusts what it reads: a damaged model is refused before it gets there.
  const std::string defect = onnxModelDefect(model);
  if (!defect.empty())
    throw Exception(kStatusBadModel, "Model file " + quoted(path) + " is damaged: " + defect + ".");

  TensorFormat format = TensorFormat::kNCHW;
  for (const auto& prop : model.metadata_props())
    if (prop.key() == "qz.input_format" && prop.value() == "NHWC") format = TensorFormat::kNHWC;

  const onnx::GraphProto& graph = model.graph();
  std::vector<std::string> initializers;
  for (const auto& init : graph.initializer()) initializers.push_back(init.name());
  std::vector<ModelTensor> modelInputs, modelOutputs;
  for (const auto& in : graph.input()) {
    if (std::find(initializers.begin(), initializers.end(), in.name()) != initializers.end())
      continue;
    ModelTensor t;
    t.name = in.name();
    if (in.type().has_tensor_type()) {
      const auto& tt = in.type().tensor_type();
      t.type = fromOnnxType(tt.elem_type());
      for (const auto& d : tt.shape().dim()) {
        const bool fixed = d.has_dim_value() && d.dim_value() > 0 && d.dim_value() <= INT32_MAX;
        t.shape.push_back(fixed ? static_cast<int>(d.dim_value()) : 1);
        t.fixed.push_back(fixed);
      }
    }
    modelInputs.push_back(t);
  }
  for (const auto& out : graph.output()) {
    ModelTensor t;
    t.name = out.name();
    modelOutputs.push_back(t);
  }
  if (modelInputs.empty() || modelOutputs.empty())
    throw Exception(kStatusBadModel, "Model " + quoted(path) + " has no inputs or no outputs.");
  std::vector<ModelTensor> boundIn = bindTensors(modelInputs, inputNames, "input", path);
  std::vector<ModelTensor> boundOut = bindTensors(modelOutputs, outputNames, "output", path);

  // OpenCV's importer insists on a shape entry for every graph input and output,
  // also an empty one; models that leave it out are given one.
  const std::string* importBytes = &bytes;
  std::string patched;
  bool addedShapes = false;
  for (auto* list :
       {model.mutable_graph()->mutable_input(), model.mutable_graph()->mutable_output()})
    for (auto& info : *list)
      if (info.type().has_tensor_type() && !info.type().tensor_type().has_shape()) {
        info.mutable_type()->mutable_tensor_type()->mutable_shape();
        addedShapes = true;
      }
  if (addedShapes) {
    if (!model.SerializeToString(&patched))
      throw Exception(kStatusBadModel, "Model file " + quoted(path) + " cannot be prepared.");
    importBytes = &patched;
  }

  cv::dnn::Net net;
  std::vector<cv::dnn::MatShape> inShapes;
  std::vector<int> layerIds;
  std::vector<std::vector<cv::dnn::MatShape>> inLayerShapes, outLayerShapes;
  QuietOpenCv quiet;
  std::lock_guard<std::mutex> loading(networkLoadMutex());
  try {
    net = cv::dnn::readNetFromONNX(importBytes->data(), importBytes->size());
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    // Shapes in the order of the network's own inputs (the model's graph order).
    for (const ModelTensor& t : modelInputs) {
      if (t.shape.empty())
        throw Exception(kStatusBadModel, "Input " + quoted(t.name) + " of model " + quoted(path) +
                                             " has no declared shape.");
      inShapes.push_back(t.shape);
    }
    net.getLayersShapes(inShapes, layerIds, inLayerShapes, outLayerShapes);
    // Tensors are allocated by these shapes: a damaged model must not ask for absurd ones.
    for (size_t l = 0; l < outLayerShapes.size(); ++l)
      for (const cv::dnn::MatShape& shape : outLayerShapes[l])
        if (!shapeWithinLimit(shape))
          throw Exception(kStatusBadModel,
                          "Model file " + quoted(path) + " is damaged: layer " +
                              quoted(net.getLayer(layerIds[l])->name) + " gives more than " +
                              std::to_string(kMaxModelBlobElements) + " elements.");
  } catch (const cv::Exception& e) {
    throw Exception(kStatusBadModel, "Cannot load model " + quoted(path) + ": " + e.what());
  }
  for (ModelTensor& t : boundOut) {
    const int id = net.getLayerId(t.name);
    const auto it = std::find(layerIds.begin(), layerIds.end(), id);
    if (id < 0 || it == layerIds.end() || outLayerShapes[it - layerIds.begin()].empty())
      throw Exception(kStatusBadModel, "Cannot compute the shape of output " + quoted(t.name) +
                                           " of model " + quoted(path) + ".");
    t.shape = outLayerShapes[it - layerIds.begin()][0];
  }

  net_ = net;
  format_ = format;
  inputs_ = std::move(boundIn);
  outputs_ = std::move(boundOut);
  outputNames_.assign(outputs_.size(), cv::String());
  for (size_t i = 0; i < outputs_.size(); ++i) outputNames_[i] = outputs_[i].name;
  converted_.assign(inputs_.size(), Tensor());
  modelName_ = path;
  loaded_ = true;
}

TensorLayout OnnxNetBackend::getInputLayout(size_t index) const {
  requireLoaded();
  if (index >= inputs_.size()) throw Exception(kStatusBadArgument, "Input index out of range.");
  return TensorLayout(inputs_[index].type, format_, sizeOf(inputs_[index].shape));
}

TensorLayout OnnxNetBackend::getOutputLayout(size_t index) const {
  requireLoaded();
  if (index >= outputs_.size()) throw Exception(kStatusBadArgument, "Output index out of range.");
  return TensorLayout(TensorDataType::kF32, format_, sizeOf(outputs_[index].shape));
}

void OnnxNetBackend::run(const std::vector<Tensor>& inputs, std::vector<Tensor>& outputs) {
  requireLoaded();
  QuietOpenCv quiet;
  if (inputs.size() != inputs_.size())
    throw Exception(kStatusBadArgument, "Model " + quoted(modelName_) + " takes " +
                                            std::to_string(inputs_.size()) + " inputs, got " +
                                            std::to_string(inputs.size()) + ".");
  try {
    for (size_t i = 0; i < inputs.size(); ++i) {
      const Tensor& t = inputs[i];
      if (!t.initialized() || t.context().type != DeviceType::kCPU)
        throw Exception(kStatusBadArgument, "Input " + quoted(inputs_[i].name) + " is empty.");
      const TensorLayout& l = t.layout();
      if (l.size().axisCount() != inputs_[i].shape.size())
        throw Exception(kStatusBadArgument,
                        "Input " + quoted(inputs_[i].name) + " has the wrong number of axes.");
      // The batch and, for images, the height and width may differ from the
      // declared shape (fully convolutional models); channels and every axis of
      // other ranks must match. Checked here so that OpenCV never sees them.
      const ModelTensor& declared = inputs_[i];
      for (size_t a = 1; a < declared.shape.size(); ++a) {
        const bool spatial = declared.shape.size() == 4 &&
                             (format_ == TensorFormat::kNHWC ? (a == 1 || a == 2) : a >= 2);
        if (!spatial && declared.fixed[a] && l.size()[a] != static_cast<size_t>(declared.shape[a]))
          throw Exception(kStatusBadArgument, "Input " + quoted(declared.name) + " has length " +
                                                  std::to_string(l.size()[a]) + " on axis " +
                                                  std::to_string(a) + ", the model declares " +
                                                  std::to_string(declared.shape[a]) + ".");
      }
      std::vector<int> dims;
      for (size_t d : l.size().dims()) {
        if (d == 0 || d > static_cast<size_t>(INT32_MAX))
          throw Exception(kStatusBadArgument,
                          "Input " + quoted(inputs_[i].name) + " has an empty or huge axis.");
        dims.push_back(static_cast<int>(d));
      }
      // OpenCV's input layer keeps its own copy of every input (setInput copies) and turns
      // 8-bit data into floats itself, exactly as a conversion would. So a continuous f32 or
      // u8 tensor is handed over as it is, with no copy of ours; any other layout or element
      // type is converted once into a buffer kept between runs, and that buffer handed over.
      const bool direct = l.isContinuous() && (l.dataType() == TensorDataType::kF32 ||
                                               l.dataType() == TensorDataType::kU8);
      const Tensor& source = direct ? t : converted_[i];
      if (!direct) tensor_convert(t, converted_[i], TensorDataType::kF32);
      net_.setInput(cv::Mat(static_cast<int>(dims.size()), dims.data(),
                            source.layout().dataType() == TensorDataType::kU8 ? CV_8U : CV_32F,
                            source.data()),
                    inputs_[i].name);
    }
    net_.forward(results_, outputNames_);
  } catch (const cv::Exception& e) {
    throw Exception(kStatusError, "Running model " + quoted(modelName_) + " failed: " + e.what());
  }
  if (results_.size() != outputs_.size())
    throw Exception(kStatusError, "Model " + quoted(modelName_) + " gave too few outputs.");
  outputs.resize(outputs_.size());
  for (size_t i = 0; i < results_.size(); ++i) {
    cv::Mat r = results_[i];
    if (r.depth() != CV_32F) r.convertTo(r, CV_32F);
    if (!r.isContinuous()) r = r.clone();
    std::vector<size_t> dims;
    for (int d = 0; d < r.dims; ++d) dims.push_back(static_cast<size_t>(r.size[d]));
    outputs[i].reuse(TensorLayout(TensorDataType::kF32, format_, TensorSize(dims)));
    if (r.total()) std::memcpy(outputs[i].data(), r.data, r.total() * sizeof(float));
  }
}

void OnnxNetBackend::setOption(int32_t, int32_t) {
  // Precision and thread options have no effect on the processor backend:
  // OpenCV's own thread pool serves every network of the process.
}

int32_t OnnxNetBackend::query(int32_t what) const {
  switch (what) {
    case kQueryInputCount:
      return static_cast<int32_t>(inputs_.size());
    case kQueryOutputCount:
      return static_cast<int32_t>(outputs_.size());
    case kQueryInputFormat:
      return static_cast<int32_t>(format_);
    default:
      return -1;
  }
}

class OnnxBackendInstance : public BackendInstance {
 public:
  BackendId id() const override { return 0; }
  using BackendInstance::createNetBackend;
  std::unique_ptr<INetBackend> createNetBackend(DeviceType type, int32_t deviceId) override {
    if ((type != DeviceType::kAny && type != DeviceType::kCPU) || deviceId != 0) return nullptr;
    return std::make_unique<OnnxNetBackend>();
  }
};

}  // namespace

std::shared_ptr<BackendInstance> makeOnnxBackendInstance() {
  return std::make_shared<OnnxBackendInstance>();
}

}  // namespace qz
