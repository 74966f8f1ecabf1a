/*
 * Creates the reader's networks and pushes batches of plate crops through them. Both ways of
 * running a network end in runBatch, which differs only in whether affines are given. A pair runs
 * rectifier first and recognizer second, and the two runs share the same input and output vectors,
 * so the affines are copied out in between. Creation reports failure as a negative code, while
 * running reports it by exception.
 */
#include "reading/qzNetRunner.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "common/qzUtilities.h"
#include "countries/qzCapabilities.h"
#include "reading/qzInputTensor.h"

const char kCnnOutputInvalid[] = "CNN output is invalid.";

namespace {

// -(modelType + 100 * (500000 + 100 * countryId + backendKind)) without overflow; a value that
// would not read as a failure (0 or positive, possible only for absurd arguments) becomes -1.
int32_t cnnFailureCode(int32_t modelType, int32_t countryId, int32_t backendKind) {
  // The operands are widened before the multiplication, so a large countryId cannot overflow.
  // Model type 7, country 0 and kind 14 give -(7 + 100 * 500014) = -50001407.
  const int64_t code =
      -(static_cast<int64_t>(modelType) +
        100 * (500000 + 100 * static_cast<int64_t>(countryId) + static_cast<int64_t>(backendKind)));
  // Country -5000 with model type 0 and kind 0 would compute 0, which callers take for success, so
  // it becomes -1. Country 210000 would pass 2.15 billion and stops at INT32_MIN.
  return static_cast<int32_t>(
      std::clamp<int64_t>(code, std::numeric_limits<int32_t>::min(), int64_t{-1}));
}

qz::DeviceType deviceTypeOf(int32_t procMode) {
  return (procMode >= 0 && procMode <= 2) ? static_cast<qz::DeviceType>(procMode)
                                          : qz::DeviceType::kAny;
}

QzNetOutput runBatch(qz::INetBackend& net, const QzNetRunParams& params,
                     const std::vector<cv::Mat>& crops, const std::vector<float>* affines,
                     std::vector<qz::Tensor>& inputs, std::vector<qz::Tensor>& outputs) {
  // Emptied first, so that tensors left by an earlier run cannot satisfy the output count check
  // below.
  outputs.clear();
  const int32_t format = net.query(qz::kQueryInputFormat);
  // The value is later cast to a TensorFormat and picks the channel axis, so anything but 0 or 1
  // has to stop here.
  if (format != 0 && format != 1) throw std::runtime_error("Unsupported input tensor data format.");
  // Refuse a batch the builders would refuse before any tensor is sized from it.
  if (crops.empty() || params.width <= 0 || params.height <= 0)
    throw std::runtime_error("Incorrect input image.");
  qz::TensorSize size{crops.size(), static_cast<size_t>(params.height),
                      static_cast<size_t>(params.width)};
  // Format 0 puts the channels after the batch axis, format 1 puts them last: four 64x32 crops
  // with 3 channels give (4, 3, 32, 64) or (4, 32, 64, 3). The lower bound of 1 keeps a negative
  // channel count from turning into a huge size_t.
  size.insert(format == 0 ? 1 : 3, static_cast<size_t>(std::max(params.channels, 1)));
  if (inputs.empty()) inputs.resize(1);
  inputs.front().reuse(qz::TensorLayout(net.getInputLayout(0).dataType(),
                                        static_cast<qz::TensorFormat>(format), size),
                       qz::DeviceContext::cpuContext());
  if (affines == nullptr) {
    buildInputTensor(crops, params.channels, inputs, format, params.width, params.height,
                     params.colour);
  } else {
    buildWarpedInputTensor(crops, params.channels, *affines, inputs, format, params.width,
                           params.height, params.colour);
  }
  net.run(inputs, outputs);
  if (outputs.size() != 1) throw std::runtime_error(params.outputCountError);

  const qz::Tensor host = qz::cpuTensor(outputs.front());
  QzNetOutput result;
  switch (host.layout().dataType()) {
    case qz::TensorDataType::kF32:
      // values() is read as one dense array, so a tensor with gaps between its rows is cloned
      // first.
      result.tensor = host.layout().isContinuous() ? host : host.clone();
      break;
    case qz::TensorDataType::kF16:
      qz::tensorFp16ToFp32(host, result.tensor);
      break;
    default:
      throw std::runtime_error(kCnnOutputInvalid);
  }
  // An output with a zero-length axis counts as -1, not 0, so holds() refuses it even when zero
  // values are expected.
  result.elementCount = checkedElementCount(result.tensor.layout().size());
  return result;
}

}  // namespace

int32_t cnnChannelCount(int32_t backendKind) {
  return (backendKind == 2 || backendKind == 6 || backendKind == 7 || backendKind == 19) ? 1 : 3;
}

// extraPath is taken by value, so its copy is made in the caller, outside this function's
// noexcept, and can still throw std::bad_alloc there.
int32_t createCnnBackend(const std::string& modelPath, std::unique_ptr<qz::INetBackend>& slot,
                         const std::vector<std::string>& inputNames,
                         const std::vector<std::string>& outputNames, int32_t backendKind,
                         int32_t modelType, int32_t deviceId, int32_t optLevel, int32_t procMode,
                         int32_t countryId, std::string extraPath,
                         const qz::NetInputFeed& feed) noexcept {
  try {
    const std::shared_ptr<qz::BackendInstance> instance =
        qz::BackendManager::getInstance().getBackend(
            toBackendId(static_cast<uint32_t>(backendKind)));
    slot = instance->createNetBackend(deviceTypeOf(procMode), deviceId);
    if (!slot) throw std::runtime_error("Failed to create CNN backend.");
    if (backendKind == 2) slot->setOption(qz::kOptionPrecision, 4);
    if (backendKind != 17) slot->setOption(qz::kOptionThreads, 0);
    slot->setInputFeed(feed);
    slot->load(modelPath, inputNames, outputNames, optModelSuffix(backendKind, 0, optLevel),
               extraPath);
    return 0;
  } catch (...) {
    // Every exception ends in the same code, so it tells which model, country and kind failed but
    // not which step.
    return cnnFailureCode(modelType, countryId, backendKind);
  }
}

// channelCount matters only for kind 7 and optLevel only for kind 6; the other kinds ignore both.
void netTensorNames(int32_t backendKind, int32_t channelCount, int32_t optLevel,
                    int32_t firstNetwork, int32_t netKind, std::vector<std::string>& inputNames,
                    std::vector<std::string>& outputNames) {
  const bool first = firstNetwork != 0;
  const bool ocrKind9 = netKind == 9;
  std::string input;
  std::string output;
  switch (backendKind) {
    case 2:
    case 17:
    case 18:
    case 19:
      break;
    case 6:
      if (optLevel == 1 || !ocrKind9) {
        input = "serving_default_input_1:0";
        output = "StatefulPartitionedCall:0";
      } else {
        input = "input_1";
        output = "Identity";
      }
      break;
    case 7:
      if (channelCount == 1) {
        input = "input_1";
        output = "Identity";
      } else {
        input = "serving_default_input_1:0";
        output = "StatefulPartitionedCall:0";
      }
      break;
    case 14:
      input = "model/input_layer1";
      output = (first && ocrKind9) ? "fc0_2_tanh" : "model/fc2";
      break;
    default:
      input = "data";
      output = first ? (ocrKind9 ? "fc0_2_tanh" : "fc0_2") : "fc1_2";
      break;
  }
  // Clearing first lets createCnnPair pass the same two vectors for both of its networks.
  inputNames.clear();
  outputNames.clear();
  if (!input.empty()) inputNames.push_back(input);
  if (!output.empty()) outputNames.push_back(output);
}

int64_t checkedElementCount(const qz::TensorSize& size, size_t firstAxis) {
  if (firstAxis >= size.axisCount()) return -1;
  int64_t count = 1;
  for (size_t axis = firstAxis; axis < size.axisCount(); ++axis) {
    const size_t length = size[axis];
    // The limit is tested by division before multiplying, so the product itself never overflows.
    // count starts at 1 and zero lengths are refused, so the divisor is never 0. Size (4, 6) from
    // axis 1 gives 6.
    if (length == 0 || length > static_cast<size_t>(std::numeric_limits<int64_t>::max() / count))
      return -1;
    count *= static_cast<int64_t>(length);
  }
  return count;
}

QzNetOutput runCnn(qz::INetBackend& net, const QzNetRunParams& params,
                   const std::vector<cv::Mat>& crops, std::vector<qz::Tensor>& inputs,
                   std::vector<qz::Tensor>& outputs) {
  return runBatch(net, params, crops, nullptr, inputs, outputs);
}

QzNetOutput runWarpedCnn(qz::INetBackend& net, const QzNetRunParams& params,
                         const std::vector<cv::Mat>& crops, const std::vector<float>& affines,
                         std::vector<qz::Tensor>& inputs, std::vector<qz::Tensor>& outputs) {
  return runBatch(net, params, crops, &affines, inputs, outputs);
}

// Nothing is rolled back: when the recognizer fails to load, the rectifier stays loaded in its
// slot, and when the rectifier fails, the recognizer slot is not touched.
int32_t createCnnPair(const QzCnnPairFiles& files, int32_t netKind, int32_t channelCount,
                      int32_t backendKind, int32_t deviceId, int32_t optLevel, int32_t procMode,
                      int32_t countryId, const std::string& extraPath,
                      std::unique_ptr<qz::INetBackend>& rectifier,
                      std::unique_ptr<qz::INetBackend>& recognizer) {
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  qz::NetInputFeed feed;
  if (files.inputWidth > 0 && files.inputHeight > 0)
    feed.sizes.push_back(qz::NetInputSize{files.inputWidth, files.inputHeight});
  feed.channels = channelCount;
  feed.maxBatch = qz::kMaxNetBatch;
  feed.floatValues = {0.0f, 1.0f, false};  // pixel / 255 (buildInputTensor)
  netTensorNames(backendKind, channelCount, optLevel, 1, netKind, inputs, outputs);
  const int32_t status = createCnnBackend(files.rectifierPath, rectifier, inputs, outputs,
                                          backendKind, files.rectifierType, deviceId, optLevel,
                                          procMode, countryId, extraPath, feed);
  if (status != 0) return status;
  netTensorNames(backendKind, channelCount, optLevel, 0, netKind, inputs, outputs);
  return createCnnBackend(files.recognizerPath, recognizer, inputs, outputs, backendKind,
                          files.recognizerType, deviceId, optLevel, procMode, countryId, extraPath,
                          feed);
}

QzNetOutput runRectifiedPair(qz::INetBackend& rectifier, qz::INetBackend& recognizer,
                             const QzNetRunParams& params, const std::vector<cv::Mat>& crops,
                             std::vector<qz::Tensor>& inputs, std::vector<qz::Tensor>& outputs) {
  const int64_t n = static_cast<int64_t>(crops.size());
  const QzNetOutput rectified = runCnn(rectifier, params, crops, inputs, outputs);
  // The copy below reads 6 * n floats through a raw pointer, so the length must be proven first: 4
  // crops need exactly 24 values.
  if (!rectified.holds(6 * n)) throw std::runtime_error(kCnnOutputInvalid);
  // The affines need their own storage because the warped run clears outputs and refills inputs.
  std::vector<float> affines(rectified.values(), rectified.values() + 6 * n);
  for (float& v : affines) v *= kRectifierAffineScale;
  return runWarpedCnn(recognizer, params, crops, affines, inputs, outputs);
}

// count must not exceed the length of crops or tags, since neither is checked. The batch holds
// cv::Mat headers that share pixels with the originals. Tags {0, 1, 0} with tag 0 give positions
// {0, 2}, which the caller uses to put results back in place.
void cropsTagged(const std::vector<cv::Mat>& crops, const std::vector<int32_t>& tags, size_t count,
                 int32_t tag, std::vector<cv::Mat>& batch, std::vector<size_t>& positions) {
  batch.clear();
  positions.clear();
  for (size_t i = 0; i < count; ++i) {
    if (tags[i] != tag) continue;
    batch.push_back(crops[i]);
    positions.push_back(i);
  }
}
