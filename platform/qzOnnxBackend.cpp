// The processor backend: ONNX models through OpenCV's dnn module.
//
// OpenCV 4.6 does not report a model's declared inputs, so the model is also
// parsed with the ONNX library: graph inputs that are not initializers give the
// input names, element types and shapes (a symbolic dimension is reported as 1),
// graph outputs give the output names in graph order, and the metadata entry
// "qz.input_format" = "NHWC" marks a channel-last model (default channel-first).
// Output shapes come from Net::getLayersShapes at the first shapes checked (after one forward
// there, for a tried model whose fresh network fails them). A model with an input the caller does
// not feed is refused.
//
// Before OpenCV's importer sees a model, the model check (qzOnnxCheck.h) and the layer check
// (qzOnnxLayers.h) must pass, the latter at every size the caller said it feeds (NetInputFeed),
// and at the declared input shapes of a model that declares every axis but the batch. A run then
// takes only those sizes, and a batch above the checked one runs in parts. The file's bytes are
// read once; the checks parse them, and the same bytes go to the importer unless the backend had to
// add a shape entry. Then the model is tried in a separate process at the same shapes
// (trial/qzModelTrial.h) before this process imports it, from the sealed memory file the trial
// gave its helper where it could (one copy of the model while the helper imports it); a model
// that fails only at the largest batch is run one image at a time. A model that is refused, for any reason, has its message
// written to standard error once, so that the user sees why; so has a run that OpenCV fails, once per
// model and reason. MaxUnpool is imported guarded (qzOnnxGuardedLayers.h): OpenCV's own layer
// prints to std::cerr before it fails.
#include "platform/qzOnnxBackend.h"

#include <pthread.h>

#include <onnx/onnx_pb.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/dnn.hpp>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/qzContainer.h"
#include "platform/qzException.h"
#include "platform/onnx/qzOnnxCheck.h"
#include "platform/onnx/qzOnnxGuardedLayers.h"
#include "platform/onnx/qzOnnxLayers.h"
#include "platform/qzPaths.h"
#include "platform/trial/qzModelTrial.h"

namespace qz {
namespace {

struct ModelTensor {
  std::string name;
  TensorDataType type = TensorDataType::kF32;
  std::vector<int> shape;   // declared shape; a symbolic dimension counts 1
  std::vector<bool> fixed;  // per axis: declared with a number
  // Inputs: every shape the model was checked at, batch axis left out; a run takes only these.
  std::vector<std::vector<int>> checked;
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
std::mutex& quietMutex() {
  static std::mutex m;
  return m;
}
class QuietOpenCv {
 public:
  QuietOpenCv() {
    std::lock_guard<std::mutex> lock(quietMutex());
    if (depth()++ == 0)
      saved() = cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  }
  ~QuietOpenCv() {
    std::lock_guard<std::mutex> lock(quietMutex());
    if (--depth() == 0) cv::utils::logging::setLogLevel(saved());
  }
  QuietOpenCv(const QuietOpenCv&) = delete;
  QuietOpenCv& operator=(const QuietOpenCv&) = delete;

 private:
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

std::atomic<bool> layerRulesOn{true};

// A network that fails in a run fails the frame with a status that names neither the model nor the
// cause, and fails the same way on the next frames: its message is written to standard error, as a
// failed load's is, the first time the process sees it (the model and OpenCV's reason; at most
// kMaxToldFailures different ones, so that a model failing in ever new ways cannot grow the set).
constexpr size_t kMaxToldFailures = 1024;
std::mutex& toldMutex() {
  static std::mutex m;
  return m;
}
void tellOnce(const std::string& message) {
  static std::set<std::string> told;
  {
    std::lock_guard<std::mutex> lock(toldMutex());
    if (told.size() >= kMaxToldFailures || !told.insert(message).second) return;
  }
  std::fputs((message + "\n").c_str(), stderr);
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
  void setInputFeed(const NetInputFeed& feed) override { feed_ = feed; }

 private:
  void loadModel(const std::string& path, const std::vector<std::string>& inputNames,
                 const std::vector<std::string>& outputNames, const std::string& variant,
                 const std::string& extraPath);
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
  // The input as OpenCV takes it: continuous f32 or u8 (converted into converted_[i] otherwise),
  // after its shape is found among those the model was checked at.
  const Tensor& checkedInput(const std::vector<Tensor>& inputs, size_t i);
  // One forward of images [first, first + count) of every input; results in results_.
  void forward(const std::vector<const Tensor*>& sources, size_t first, size_t count);

  bool loaded_ = false;
  std::string modelName_;
  TensorFormat format_ = TensorFormat::kNCHW;
  NetInputFeed feed_;
  size_t maxBatch_ = 1;               // the most images of one forward
  std::vector<ModelTensor> inputs_;   // bound inputs, in binding order
  std::vector<ModelTensor> outputs_;  // bound outputs, in binding order
  std::vector<cv::String> outputNames_;
  cv::dnn::Net net_;
  std::vector<Tensor> converted_;  // f32 copies of inputs that cannot be handed over as they are
  std::vector<cv::Mat> results_;   // forward results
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

std::string shapeText(const std::vector<int64_t>& dims) {
  std::string s;
  for (size_t a = 0; a < dims.size(); ++a) s += (a ? "x" : "") + std::to_string(dims[a]);
  return s;
}

// The input shapes the model is checked at: for each fed size (or the declared size when none is
// given) and each batch of 1 and feed.maxBatch images, the image input `image` (a graph input of
// four axes; -1 for none) at that size and every input at that batch; and first the declared
// shapes (a symbolic batch counts 1, a batch every model takes) when every other axis of every
// input is declared with a number (OpenCV's importer computes its constants at them). A symbolic
// axis other than the batch is only ever checked at the sizes fed, never counted as 1. Each input's
// `checked` receives its shapes without the batch. `steps` receives the trial's steps: a forward at
// every fed shape (single images first, then the largest batches, compared with single images), the
// layer shapes alone at declared ones that are not fed.
std::vector<ModelFeed> feedsOf(std::vector<ModelTensor>& inputs, int image, TensorFormat format,
                               const NetInputFeed& feed, std::vector<trial::Step>& steps) {
  std::vector<ModelFeed> feeds;
  const auto add = [&](std::vector<std::vector<int64_t>> shapes, bool fed, bool largest) {
    trial::Step step;
    for (const auto& s : shapes) step.shapes.emplace_back(s.begin(), s.end());
    const auto same = std::find_if(steps.begin(), steps.end(),
                                   [&](const trial::Step& t) { return t.shapes == step.shapes; });
    if (same == steps.end()) {
      step.forward = fed;
      step.batchCheck = largest;
      steps.push_back(std::move(step));
    } else {
      same->forward = same->forward || fed;
    }
    ModelFeed f;
    for (size_t k = 0; k < shapes.size(); ++k) {
      const std::string text = shapeText(shapes[k]);
      f.label += (k == 0 ? "" : " and ") + text;
      std::vector<int> rest(shapes[k].begin() + (shapes[k].empty() ? 0 : 1), shapes[k].end());
      if (std::find(inputs[k].checked.begin(), inputs[k].checked.end(), rest) ==
          inputs[k].checked.end())
        inputs[k].checked.push_back(rest);
    }
    f.inputs = std::move(shapes);
    for (const ModelFeed& seen : feeds)
      if (seen.inputs == f.inputs) return;
    feeds.push_back(std::move(f));
  };
  std::vector<std::vector<int64_t>> declared;
  bool fixed = true;
  for (const ModelTensor& t : inputs) {
    declared.emplace_back(t.shape.begin(), t.shape.end());
    fixed = fixed && std::all_of(t.fixed.begin() + (t.fixed.empty() ? 0 : 1), t.fixed.end(),
                                 [](bool f) { return f; });
  }
  if (fixed) add(declared, false, false);
  std::vector<NetInputSize> sizes = feed.sizes;
  if (sizes.empty()) sizes.push_back(NetInputSize{});  // the declared sides
  const int64_t channels = std::max(feed.channels, 1);
  for (const NetInputSize& size : sizes)
    for (const int64_t batch : {int64_t{1}, int64_t{std::max(feed.maxBatch, 1)}}) {
      std::vector<std::vector<int64_t>> shapes = declared;
      for (auto& s : shapes)
        if (!s.empty()) s[0] = batch;
      if (image >= 0) {
        std::vector<int64_t>& s = shapes[static_cast<size_t>(image)];
        const bool last = format == TensorFormat::kNHWC;
        const size_t c = last ? 3 : 1, h = last ? 1 : 2, w = last ? 2 : 3;
        if (!inputs[static_cast<size_t>(image)].fixed[c]) s[c] = channels;
        if (size.width > 0 && size.height > 0) {
          s[h] = size.height;
          s[w] = size.width;
        }
      }
      add(std::move(shapes), true, batch > 1);
    }
  std::stable_partition(steps.begin(), steps.end(),
                        [](const trial::Step& t) { return !t.batchCheck; });
  return feeds;
}

// A model the checks refuse, in the words of what the defect says of it (ModelDefectKind):
// "damaged" only for a file that breaks the ONNX format or what an operator defines.
[[noreturn]] void refuse(const std::string& path, const std::string& defect,
                         ModelDefectKind kind = ModelDefectKind::kDamaged) {
  const char* says = kind == ModelDefectKind::kDamaged        ? " is damaged: "
                     : kind == ModelDefectKind::kNotSupported ? " is not supported: "
                                                              : " is refused: ";
  throw Exception(kStatusBadModel, "Model file " + quoted(path) + says + defect + ".");
}

void OnnxNetBackend::load(const std::string& path, const std::vector<std::string>& inputNames,
                          const std::vector<std::string>& outputNames, const std::string& variant,
                          const std::string& extraPath) {
  try {
    loadModel(path, inputNames, outputNames, variant, extraPath);
  } catch (const Exception& e) {
    // The callers give a status per model file, the same for every cause; the reason is told here.
    std::fputs((e.message() + "\n").c_str(), stderr);
    throw;
  }
}

// What the checks and the trial found for one model's bytes and one request: all that the import
// needs. Kept per process (checkedModels) for bytes the helper tried, so that a second load of the
// same bytes, fed the same way, imports at once.
struct CheckedModel {
  TensorFormat format = TensorFormat::kNCHW;
  std::vector<ModelTensor> boundIn;           // the bound inputs
  std::vector<ModelTensor> boundOut;          // the bound outputs (shapes come from the import)
  std::vector<std::vector<int>> firstShapes;  // the first shapes checked, one per input
  std::vector<std::string> inputOrder;        // the inputs of firstShapes, in graph order
  std::vector<trial::ValueRange> values;      // the values the trial fed each of them
  bool tried = false;                         // the helper ran it at every fed shape
  bool singleImages = false;                  // fed one image at a time
  bool guarded = false;  // imported with the guarded layers (qzOnnxGuardedLayers.h)
};

std::atomic<int64_t> modelChecks{0};

// The checked models of the process by a keyed hash of the bytes and of everything the checks
// depend on (the feed, the names asked, the layer rules switched on), each with the trial
// cache's generation it was found in: a model the trial has to see again is checked again.
struct CheckedModels {
  std::mutex mutex;
  std::map<ModelKey, std::pair<uint64_t, std::shared_ptr<const CheckedModel>>> entries;
};
CheckedModels& checkedModels() {
  static CheckedModels c;
  return c;
}

// A child forked while another thread imports a network, or holds one of the locks above for a
// moment, would find that lock taken forever, and its next load would wait for it. So fork()
// waits for them first (the network lock is held for one import at a time), and both sides
// release them after. No thread takes one of them while it holds another.
void lockForFork() {
  networkLoadMutex().lock();
  checkedModels().mutex.lock();
  quietMutex().lock();
  toldMutex().lock();
}
void unlockAfterFork() {
  toldMutex().unlock();
  quietMutex().unlock();
  checkedModels().mutex.unlock();
  networkLoadMutex().unlock();
}

std::string checkKeyHead(const NetInputFeed& feed, const std::vector<std::string>& inputNames,
                         const std::vector<std::string>& outputNames, bool layerRules) {
  std::string head = "QZCK";
  trial::putU32(head, layerRules ? 1 : 0);
  trial::putU32(head, static_cast<uint32_t>(feed.channels));
  trial::putU32(head, static_cast<uint32_t>(feed.maxBatch));
  trial::putU32(head, feed.imageOnly ? 1 : 0);
  trial::putU32(head, static_cast<uint32_t>(feed.sizes.size()));
  for (const NetInputSize& size : feed.sizes) {
    trial::putU32(head, static_cast<uint32_t>(size.width));
    trial::putU32(head, static_cast<uint32_t>(size.height));
  }
  // The values fed: the trial tried the model on them.
  for (const float v : {feed.floatValues.lowest, feed.floatValues.highest}) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    trial::putU32(head, bits);
  }
  trial::putU32(head, feed.floatValues.integral ? 1 : 0);
  for (const auto* names : {&inputNames, &outputNames}) {
    trial::putU32(head, static_cast<uint32_t>(names->size()));
    for (const std::string& name : *names) trial::putName(head, name);
  }
  return head;
}

// Parses, checks and tries the model `bytes` (patched in place when OpenCV needs a shape entry);
// `cacheable` is false when the bytes were patched or the helper did not try them. Where the trial
// gave its helper the model in a sealed memory file, `bytes` is empty and `sealed` holds the model.
CheckedModel checkModel(const std::string& path, std::string& bytes,
                        const std::vector<std::string>& inputNames,
                        const std::vector<std::string>& outputNames, const NetInputFeed& feed,
                        bool& cacheable, SealedModel& sealed) {
  ++modelChecks;
  auto model = std::make_unique<onnx::ModelProto>();
  if (!model->ParseFromArray(bytes.data(), static_cast<int>(bytes.size())) || !model->has_graph())
    throw Exception(kStatusBadModel, "Model file " + quoted(path) + " is not an ONNX model.");
  // OpenCV's importer trusts what it reads: a damaged model is refused before it gets there.
  ModelDefectKind formKind = ModelDefectKind::kDamaged;
  const std::string defect = onnxModelDefect(*model, formKind);
  if (!defect.empty()) refuse(path, defect, formKind);

  TensorFormat format = TensorFormat::kNCHW;
  for (const auto& prop : model->metadata_props())
    if (prop.key() == "qz.input_format" && prop.value() == "NHWC") format = TensorFormat::kNHWC;

  const onnx::GraphProto& graph = model->graph();
  // Exporters for IR < 4 list every initializer as a graph input too: a set keeps the lookup
  // linear in the model's size.
  std::unordered_set<std::string> initializers;
  for (const auto& init : graph.initializer()) initializers.insert(init.name());
  std::vector<ModelTensor> modelInputs, modelOutputs;
  for (const auto& in : graph.input()) {
    if (initializers.count(in.name()) != 0) continue;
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
  for (const ModelTensor& t : modelInputs)
    if (t.shape.empty())
      throw Exception(kStatusBadModel, "Input " + quoted(t.name) + " of model " + quoted(path) +
                                           " has no declared shape.");
  // Bound by name first, so that a model without the names asked fails as before.
  bindTensors(modelInputs, inputNames, "input", path);
  std::vector<ModelTensor> boundOut = bindTensors(modelOutputs, outputNames, "output", path);

  // OpenCV's importer insists on a shape entry for every graph input and output,
  // also an empty one; models that leave it out are given one (a new copy of the bytes).
  bool addedShapes = false;
  for (auto* list :
       {model->mutable_graph()->mutable_input(), model->mutable_graph()->mutable_output()})
    for (auto& info : *list)
      if (info.type().has_tensor_type() && !info.type().tensor_type().has_shape()) {
        info.mutable_type()->mutable_tensor_type()->mutable_shape();
        addedShapes = true;
      }
  if (addedShapes) {
    std::string patched;
    if (!model->SerializeToString(&patched))
      throw Exception(kStatusBadModel, "Model file " + quoted(path) + " cannot be prepared.");
    bytes.swap(patched);
  }

  // Every layer at every size it will be fed, before OpenCV builds any of them.
  const std::string imageName = inputNames.empty() ? modelInputs[0].name : inputNames[0];
  // The inputs the caller feeds: the image input alone (every role of the engine), or every bound
  // input. OpenCV runs no network with an input left unset, so a model with any other input (one
  // that is not also an initializer) is refused here instead of failing on every frame; the trial
  // then feeds exactly the inputs a run will.
  std::unordered_set<std::string> fed;
  if (feed.imageOnly)
    fed.insert(imageName);
  else
    for (const ModelTensor& t : bindTensors(modelInputs, inputNames, "input", path))
      fed.insert(t.name);
  for (const ModelTensor& t : modelInputs)
    if (fed.count(t.name) == 0)
      throw Exception(kStatusBadModel, "Model file " + quoted(path) + " is refused: its input " +
                                           quoted(t.name) + " is not fed by the engine.");
  int image = -1;
  for (size_t k = 0; k < modelInputs.size(); ++k)
    if (modelInputs[k].name == imageName && modelInputs[k].shape.size() == 4)
      image = static_cast<int>(k);
  trial::Request request;
  const std::vector<ModelFeed> feeds = feedsOf(modelInputs, image, format, feed, request.steps);
  bool singleImages = false;
  if (layerRulesOn) {
    ModelDefectKind kind = ModelDefectKind::kNotSupported;
    std::string layerDefect = onnxLayerDefect(*model, feeds, kind);
    if (!layerDefect.empty() && feed.maxBatch > 1) {
      // A model that is sound one image at a time but not at the largest batch (a view-style
      // flatten whose target OpenCV folds at one image, say) is fed one image at a time, as the
      // trial's batch fallback does; it is refused only when single images fail too.
      std::vector<ModelFeed> single;
      for (const ModelFeed& f : feeds)
        if (f.inputs.empty() || f.inputs[0].empty() || f.inputs[0][0] <= 1) single.push_back(f);
      if (onnxLayerDefect(*model, single).empty()) {
        singleImages = true;
        layerDefect.clear();
        request.steps.erase(std::remove_if(request.steps.begin(), request.steps.end(),
                                           [](const trial::Step& s) { return s.batchCheck; }),
                            request.steps.end());
      }
    }
    if (!layerDefect.empty()) refuse(path, layerDefect, kind);
  }
  // The trial tries the model's own bytes; this process imports them with its guarded layers.
  const bool guarded = hasGuardedLayers(*model);
  model.reset();
  std::vector<ModelTensor> boundIn = bindTensors(modelInputs, inputNames, "input", path);

  // OpenCV itself, at every shape the model will be fed, in a process of its own.
  // The trial feeds each input the values the engine will: the image input what the caller said
  // its preprocessing gives (8-bit pixels unless the model takes floats), any other the ramp.
  for (const ModelTensor& t : modelInputs) {
    request.inputs.push_back(t.name);
    trial::ValueRange range;
    if (t.name == imageName) {
      const bool floats = t.type == TensorDataType::kF32;
      range.lowest = floats ? feed.floatValues.lowest : 0.0f;
      range.highest = floats ? feed.floatValues.highest : 255.0f;
      range.integral = floats ? feed.floatValues.integral : true;
    }
    request.ranges.push_back(range);
  }
  for (const ModelTensor& t : boundOut) request.outputs.push_back(t.name);
  const TrialVerdict verdict = tryModel(path, bytes, request, sealed);

  CheckedModel checked;
  checked.format = format;
  checked.boundIn = std::move(boundIn);
  checked.boundOut = std::move(boundOut);
  for (const std::vector<int64_t>& shape : feeds.front().inputs)
    checked.firstShapes.emplace_back(shape.begin(), shape.end());
  checked.inputOrder = request.inputs;
  checked.values = request.ranges;
  checked.tried = verdict.tried;
  checked.singleImages = singleImages || verdict.singleImages;
  checked.guarded = guarded;
  cacheable = verdict.tried && !addedShapes;
  return checked;
}

// One forward of `net` at the first shapes checked, on the values the trial fed them.
void firstForward(cv::dnn::Net& net, const CheckedModel& checked,
                  const std::vector<ModelTensor>& outputs) {
  for (size_t i = 0; i < checked.firstShapes.size() && i < checked.inputOrder.size(); ++i) {
    const std::vector<int>& shape = checked.firstShapes[i];
    cv::Mat input(static_cast<int>(shape.size()), shape.data(), CV_32F);
    const trial::ValueRange range =
        i < checked.values.size() ? checked.values[i] : trial::ValueRange();
    float* p = input.ptr<float>();
    for (size_t e = 0; e < input.total(); ++e) p[e] = trial::trialInputValue(e, 0, range);
    net.setInput(input, checked.inputOrder[i]);
  }
  std::vector<cv::String> names;
  for (const ModelTensor& t : outputs) names.push_back(t.name);
  std::vector<cv::Mat> results;
  net.forward(results, names);
}

void OnnxNetBackend::loadModel(const std::string& path, const std::vector<std::string>& inputNames,
                               const std::vector<std::string>& outputNames,
                               const std::string& variant, const std::string& extraPath) {
  loaded_ = false;
  std::string file = path;
  if (!exists(file) && !extraPath.empty() && !path.empty() && path[0] != '/')
    if (exists(joinPaths(extraPath, path))) file = joinPaths(extraPath, path);
  if (!exists(file)) throw Exception(kStatusNotFound, "Model file " + quoted(path) + " not found.");
  // Only the chosen model's bytes are kept; the checks parse them and the importer reads them.
  std::string bytes = loadNetModel(file, variant, kMaxModelBytes);

  static const int forkHandled = pthread_atfork(lockForFork, unlockAfterFork, unlockAfterFork);
  (void)forkHandled;
  // The same bytes, fed the same way, checked and tried before in this process: imported at once.
  const ModelKey key =
      modelKeyOf(checkKeyHead(feed_, inputNames, outputNames, layerRulesOn), bytes);
  const uint64_t generation = trialCacheGeneration();
  std::shared_ptr<const CheckedModel> checked;
  {
    std::lock_guard<std::mutex> lock(checkedModels().mutex);
    const auto it = checkedModels().entries.find(key);
    if (it != checkedModels().entries.end() && it->second.first == generation)
      checked = it->second.second;
  }
  // The model imported: `sealed` where the trial handed the bytes over to a sealed file (the one
  // copy of the model in this process while the helper imports it), else `bytes`.
  SealedModel sealed;
  if (checked == nullptr) {
    bool cacheable = false;
    auto found = std::make_shared<const CheckedModel>(
        checkModel(path, bytes, inputNames, outputNames, feed_, cacheable, sealed));
    if (cacheable) {
      std::lock_guard<std::mutex> lock(checkedModels().mutex);
      checkedModels().entries[key] = {generation, found};
    }
    checked = std::move(found);
  }
  std::vector<ModelTensor> boundOut = checked->boundOut;
  // A model with a layer that prints before it fails is imported with the guarded one instead.
  const char* modelData = sealed.empty() ? bytes.data() : sealed.data();
  const size_t modelSize = sealed.empty() ? bytes.size() : sealed.size();
  std::string guarded;
  if (checked->guarded) {
    onnx::ModelProto model;
    if (model.ParseFromArray(modelData, static_cast<int>(modelSize)))
      guarded = guardedModelBytes(model);
  }

  cv::dnn::Net net;
  std::vector<cv::dnn::MatShape> inShapes;
  std::vector<int> layerIds;
  std::vector<std::vector<cv::dnn::MatShape>> inLayerShapes, outLayerShapes;
  QuietOpenCv quiet;
  std::lock_guard<std::mutex> loading(networkLoadMutex());
  try {
    net = guarded.empty() ? cv::dnn::readNetFromONNX(modelData, modelSize)
                          : cv::dnn::readNetFromONNX(guarded.data(), guarded.size());
    std::string().swap(bytes);
    sealed = SealedModel();
    std::string().swap(guarded);
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    // Shapes in the order of the network's own inputs (the model's graph order), at the first
    // shapes checked: the declared ones of a model that declares every axis, else the first fed.
    inShapes.assign(checked->firstShapes.begin(), checked->firstShapes.end());
    try {
      net.getLayersShapes(inShapes, layerIds, inLayerShapes, outLayerShapes);
    } catch (const cv::Exception&) {
      // On a network that has not run a forward yet, OpenCV can size a layer otherwise than its
      // first forward does (an upsampled branch of a symbolic-sized input at twice its size) and
      // fail in the layer shapes where the forward runs right. The helper ran that forward at
      // these shapes: here it runs once more, as the first frame would, and the shapes follow it.
      if (!checked->tried) throw;
      firstForward(net, *checked, boundOut);
      net.getLayersShapes(inShapes, layerIds, inLayerShapes, outLayerShapes);
    }
    // Tensors are allocated by these shapes: a damaged model must not ask for absurd ones.
    for (size_t l = 0; l < outLayerShapes.size(); ++l)
      for (const cv::dnn::MatShape& shape : outLayerShapes[l])
        if (!shapeWithinLimit(shape))
          refuse(path,
                 "layer " + quoted(net.getLayer(layerIds[l])->name) + " gives more than " +
                     std::to_string(kMaxModelBlobElements) + " elements",
                 ModelDefectKind::kOverBudget);
  } catch (const cv::Exception& e) {
    throw Exception(kStatusBadModel, "Cannot load model " + quoted(path) + ": " + e.what());
  }
  std::unordered_map<int, size_t> layerAt;
  for (size_t l = 0; l < layerIds.size(); ++l) layerAt.emplace(layerIds[l], l);
  for (ModelTensor& t : boundOut) {
    const auto it = layerAt.find(net.getLayerId(t.name));
    if (it == layerAt.end() || outLayerShapes[it->second].empty())
      throw Exception(kStatusBadModel, "Cannot compute the shape of output " + quoted(t.name) +
                                           " of model " + quoted(path) + ".");
    t.shape = outLayerShapes[it->second][0];
  }

  net_ = net;
  format_ = checked->format;
  maxBatch_ = checked->singleImages ? 1 : static_cast<size_t>(std::max(feed_.maxBatch, 1));
  inputs_ = checked->boundIn;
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

const Tensor& OnnxNetBackend::checkedInput(const std::vector<Tensor>& inputs, size_t i) {
  const Tensor& t = inputs[i];
  const ModelTensor& model = inputs_[i];
  if (!t.initialized() || t.context().type != DeviceType::kCPU)
    throw Exception(kStatusBadArgument, "Input " + quoted(model.name) + " is empty.");
  const TensorLayout& l = t.layout();
  if (l.size().axisCount() != model.shape.size())
    throw Exception(kStatusBadArgument,
                    "Input " + quoted(model.name) + " has the wrong number of axes.");
  std::vector<int64_t> dims;
  for (size_t d : l.size().dims()) {
    if (d == 0 || d > static_cast<size_t>(INT32_MAX))
      throw Exception(kStatusBadArgument,
                      "Input " + quoted(model.name) + " has an empty or huge axis.");
    dims.push_back(static_cast<int64_t>(d));
  }
  // Every axis but the batch must be of a shape the model was checked at, so that OpenCV never
  // sees another (a fully convolutional model takes each image size it was told of).
  const std::vector<int> rest(dims.begin() + 1, dims.end());
  if (std::find(model.checked.begin(), model.checked.end(), rest) == model.checked.end()) {
    std::string sizes;
    for (const std::vector<int>& c : model.checked)
      sizes += (sizes.empty() ? "" : ", ") + shapeText(std::vector<int64_t>(c.begin(), c.end()));
    throw Exception(kStatusBadArgument, "Input " + quoted(model.name) + " of shape " +
                                            shapeText(dims) + " is not of a size model " +
                                            quoted(modelName_) + " was checked at (N x " + sizes +
                                            ").");
  }
  // OpenCV's input layer keeps its own copy of every input (setInput copies) and turns 8-bit
  // data into floats itself, exactly as a conversion would. So a continuous f32 or u8 tensor is
  // handed over as it is, with no copy of ours; any other layout or element type is converted
  // once into a buffer kept between runs, and that buffer handed over.
  const bool direct = l.isContinuous() &&
                      (l.dataType() == TensorDataType::kF32 || l.dataType() == TensorDataType::kU8);
  if (direct) return t;
  tensor_convert(t, converted_[i], TensorDataType::kF32);
  return converted_[i];
}

void OnnxNetBackend::forward(const std::vector<const Tensor*>& sources, size_t first,
                             size_t count) {
  for (size_t i = 0; i < sources.size(); ++i) {
    const Tensor& source = *sources[i];
    std::vector<int> dims;
    for (size_t d : source.layout().size().dims()) dims.push_back(static_cast<int>(d));
    const bool u8 = source.layout().dataType() == TensorDataType::kU8;
    size_t imageBytes = u8 ? 1 : sizeof(float);
    for (size_t a = 1; a < dims.size(); ++a) imageBytes *= static_cast<size_t>(dims[a]);
    dims[0] = static_cast<int>(count);
    net_.setInput(cv::Mat(static_cast<int>(dims.size()), dims.data(), u8 ? CV_8U : CV_32F,
                          const_cast<uint8_t*>(source.data<uint8_t>()) + first * imageBytes),
                  inputs_[i].name);
  }
  net_.forward(results_, outputNames_);
  if (results_.size() != outputs_.size())
    throw Exception(kStatusError, "Model " + quoted(modelName_) + " gave too few outputs.");
  for (cv::Mat& r : results_) {
    if (r.depth() != CV_32F) r.convertTo(r, CV_32F);
    if (!r.isContinuous()) r = r.clone();
  }
}

void OnnxNetBackend::run(const std::vector<Tensor>& inputs, std::vector<Tensor>& outputs) {
  requireLoaded();
  QuietOpenCv quiet;
  if (inputs.size() != inputs_.size())
    throw Exception(kStatusBadArgument, "Model " + quoted(modelName_) + " takes " +
                                            std::to_string(inputs_.size()) + " inputs, got " +
                                            std::to_string(inputs.size()) + ".");
  try {
    std::vector<const Tensor*> sources;
    for (size_t i = 0; i < inputs.size(); ++i) sources.push_back(&checkedInput(inputs, i));
    // The model was checked with every input at one batch length, so a run takes only that.
    const size_t batch = sources[0]->layout().size()[0];
    for (const Tensor* s : sources)
      if (s->layout().size()[0] != batch)
        throw Exception(kStatusBadArgument, "The inputs of model " + quoted(modelName_) +
                                                " hold batches of different lengths.");
    outputs.resize(outputs_.size());
    // A batch within the checked one runs at once; a longer one in parts of that length, whose
    // outputs, one row of images each, are laid end to end.
    for (size_t first = 0; first < batch; first += maxBatch_) {
      const size_t count = std::min(maxBatch_, batch - first);
      forward(sources, first, count);
      for (size_t i = 0; i < results_.size(); ++i) {
        const cv::Mat& r = results_[i];
        std::vector<size_t> dims;
        for (int d = 0; d < r.dims; ++d) dims.push_back(static_cast<size_t>(r.size[d]));
        if (count != batch) {
          if (dims.empty() || dims[0] != count)
            throw Exception(kStatusError, "Model " + quoted(modelName_) +
                                              " gives outputs that do not follow its batch; it " +
                                              "takes at most " + std::to_string(maxBatch_) +
                                              " images at once.");
          dims[0] = batch;
        }
        if (first == 0) {
          outputs[i].reuse(TensorLayout(TensorDataType::kF32, format_, TensorSize(dims)));
        } else if (outputs[i].layout().size() != TensorSize(dims)) {
          throw Exception(kStatusError, "Model " + quoted(modelName_) +
                                            " gives outputs of another shape for another part.");
        }
        if (r.total())
          std::memcpy(outputs[i].data<float>() + first * (r.total() / count), r.data,
                      r.total() * sizeof(float));
      }
    }
  } catch (const cv::Exception& e) {
    std::string reason = e.what();
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    for (char& c : reason)
      if (c == '\n' || c == '\r') c = ' ';
    const std::string message = "Running model " + quoted(modelName_) + " failed: " + reason;
    tellOnce(message);
    throw Exception(kStatusError, message);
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

void setOnnxLayerRulesForTests(bool on) { layerRulesOn = on; }

int64_t onnxModelChecksRun() { return modelChecks.load(); }

std::shared_ptr<BackendInstance> makeOnnxBackendInstance() {
  return std::make_shared<OnnxBackendInstance>();
}

}  // namespace qz
