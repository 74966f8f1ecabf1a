#include "platform/onnx/qzOnnxGuardedLayers.h"

#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/dnn/all_layers.hpp>
#include <vector>

namespace qz {
namespace {

// The type the importer gives the renamed nodes. No ONNX operator is called so, and the layer
// check admits only ONNX operators, so a model cannot name it itself.
constexpr char kGuardedMaxUnpool[] = "QzGuardedMaxUnpool";

// MaxUnpool with the check of its indices. The importer hands a node of an unknown type its ONNX
// attributes as they are (kernel_size, stride, pad); they are read as OpenCV's own MaxUnpool
// parser reads them, and OpenCV's layer is made from them.
class GuardedMaxUnpool : public cv::dnn::Layer {
 public:
  explicit GuardedMaxUnpool(const cv::dnn::LayerParams& given) {
    setParamsFrom(given);
    cv::dnn::LayerParams params = given;
    const cv::dnn::DictValue kernel = params.get("kernel_size");
    CV_Assert(kernel.size() == 2);
    params.set("pool_k_w", kernel.get<int>(0));
    params.set("pool_k_h", kernel.get<int>(1));
    int padW = 0, padH = 0, strideW = 1, strideH = 1;
    if (params.has("pad")) {
      const cv::dnn::DictValue pads = params.get("pad");
      CV_CheckEQ(pads.size(), 2, "");
      padW = pads.get<int>(0);
      padH = pads.get<int>(1);
    }
    if (params.has("stride")) {
      const cv::dnn::DictValue strides = params.get("stride");
      CV_CheckEQ(strides.size(), 2, "");
      strideW = strides.get<int>(0);
      strideH = strides.get<int>(1);
    }
    params.set("pool_pad_w", padW);
    params.set("pool_pad_h", padH);
    params.set("pool_stride_w", strideW);
    params.set("pool_stride_h", strideH);
    params.type = "MaxUnpool";
    inner_ = cv::dnn::MaxUnpoolLayer::create(params);
  }

  static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) {
    return cv::makePtr<GuardedMaxUnpool>(params);
  }

  bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, const int requiredOutputs,
                       std::vector<cv::dnn::MatShape>& outputs,
                       std::vector<cv::dnn::MatShape>& internals) const override {
    return inner_->getMemoryShapes(inputs, requiredOutputs, outputs, internals);
  }

  void forward(cv::InputArrayOfArrays inputsArr, cv::OutputArrayOfArrays outputsArr,
               cv::OutputArrayOfArrays internalsArr) override {
    std::vector<cv::Mat> inputs, outputs;
    inputsArr.getMatVector(inputs);
    outputsArr.getMatVector(outputs);
    // OpenCV's layer reads each index as a position in the output plane of its channel.
    if (inputs.size() >= 2 && !outputs.empty() && outputs[0].dims == 4 &&
        inputs[1].depth() == CV_32F && inputs[1].isContinuous()) {
      const double plane = static_cast<double>(outputs[0].size[2]) * outputs[0].size[3];
      const float* index = inputs[1].ptr<float>();
      for (size_t i = 0, n = inputs[1].total(); i < n; ++i)
        if (!(index[i] >= 0.0f && static_cast<double>(index[i]) < plane))
          // Named by the file's place in the project, not the path it was built at.
          cv::error(cv::Error::StsOutOfRange,
                    "MaxUnpool '" + name +
                        "' is given an index outside its output plane (a pooling window that " +
                        "began with or held no number, or a plane larger than its output)",
                    "forward", "platform/onnx/qzOnnxGuardedLayers.cpp", __LINE__);
    }
    inner_->forward(inputsArr, outputsArr, internalsArr);
  }

 private:
  cv::Ptr<cv::dnn::MaxUnpoolLayer> inner_;
};

bool guardedNode(const onnx::NodeProto& node) {
  return node.op_type() == "MaxUnpool" && (node.domain().empty() || node.domain() == "ai.onnx");
}

}  // namespace

bool hasGuardedLayers(const onnx::ModelProto& model) {
  for (const onnx::NodeProto& node : model.graph().node())
    if (guardedNode(node)) return true;
  return false;
}

std::string guardedModelBytes(onnx::ModelProto& model) {
  if (!hasGuardedLayers(model)) return "";
  for (onnx::NodeProto& node : *model.mutable_graph()->mutable_node())
    if (guardedNode(node)) {
      node.set_op_type(kGuardedMaxUnpool);
      node.clear_domain();
    }
  static std::once_flag registered;
  std::call_once(registered, [] {
    cv::dnn::LayerFactory::registerLayer(kGuardedMaxUnpool, GuardedMaxUnpool::create);
  });
  std::string bytes;
  model.SerializeToString(&bytes);
  return bytes;
}

}  // namespace qz
