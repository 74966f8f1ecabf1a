// The networks of the plate reader: how a component (the OCR, the classifiers, the recognizers)
// creates and loads one, which tensor names it binds, and how it runs one batch of plate crops.
//
// Every reading network is created by createCnnBackend with the names netTensorNames gives, and
// run by runCnn (plain crops) or runWarpedCnn (crops rectified by affines a rectifier predicted).
// A component typically holds a pair: a rectifier run on the plain crops, whose output (six values
// per crop, multiplied by 1.3 by the owner) feeds the warped run of the second network.
//
// Ownership: the component owns its networks (std::unique_ptr slots) and one input and one output
// tensor vector per network pair; a run re-shapes the input tensor every time.
// Threads: all calls of one component run on one thread at a time; distinct components are
// independent.
#ifndef QZ_READING_QZNETRUNNER_H_
#define QZ_READING_QZNETRUNNER_H_

#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "platform/qzBackend.h"
#include "platform/qzTensor.h"

// Message of the runtime errors thrown for an unusable network output.
extern const char kCnnOutputInvalid[];  // "CNN output is invalid."

// Channel count of the reading networks of a backend kind: 1 for kinds 2, 6, 7 and 19, else 3.
int32_t cnnChannelCount(int32_t backendKind);

// Creates, configures and loads one network into `slot`. Never throws.
// 1. The backend of toBackendId(backendKind) creates a network for the device kind (procMode 0, 1,
//    2 as they are, any other value -1) and deviceId. The result is stored in `slot` at once, so a
//    network the slot held is deleted as soon as the new one is created (also when creation gave
//    null or the load below fails).
// 2. Options: kind 2 gets (kOptionPrecision, 4) then (kOptionThreads, 0); kind 17 none; every
//    other kind (kOptionThreads, 0).
// 3. setInputFeed(feed): the sizes the owner feeds (the network is checked at them and runs only
//    them); then load(modelPath, inputNames, outputNames, optModelSuffix(backendKind, 0, optLevel),
//    extraPath): the variant is "" for kind 0 or level 0, else "st0_opt<level>".
// Returns 0, or on any failure (an unmapped kind, an absent backend, no network created, a failed
// option or load) the code
//   -(modelType + 100 * (500000 + 100 * countryId + backendKind)),
// computed in 64 bits and clamped to INT32_MIN..-1. Example: model type 11, country 2, kind 6
// gives -50,020,611. The slot then holds whatever step 1 stored (null or the new network) or, when
// step 1 was not reached, its old network; the owner releases it.
int32_t createCnnBackend(const std::string& modelPath, std::unique_ptr<qz::INetBackend>& slot,
                         const std::vector<std::string>& inputNames,
                         const std::vector<std::string>& outputNames, int32_t backendKind,
                         int32_t modelType, int32_t deviceId, int32_t optLevel, int32_t procMode,
                         int32_t countryId, std::string extraPath,
                         const qz::NetInputFeed& feed = qz::NetInputFeed()) noexcept;

// Creates the two networks of a pair with createCnnBackend: the rectifier (netTensorNames with
// firstNetwork 1) from `rectifierPath` into `rectifier`, then, when that succeeded, the second
// network (firstNetwork 0) from `recognizerPath` into `recognizer`; both with netKind, the
// channel count and the device settings given. Returns 0, or the createCnnBackend code of the
// first network that failed (model type rectifierType or recognizerType). Never throws but
// std::bad_alloc.
struct QzCnnPairFiles {
  std::string rectifierPath;
  int32_t rectifierType = 0;
  std::string recognizerPath;
  int32_t recognizerType = 0;
  // The crop size both networks are fed at (0: their declared size), told to the backend with
  // the channel count and batches of up to qz::kMaxNetBatch crops.
  int32_t inputWidth = 0;
  int32_t inputHeight = 0;
};
int32_t createCnnPair(const QzCnnPairFiles& files, int32_t netKind, int32_t channelCount,
                      int32_t backendKind, int32_t deviceId, int32_t optLevel, int32_t procMode,
                      int32_t countryId, const std::string& extraPath,
                      std::unique_ptr<qz::INetBackend>& rectifier,
                      std::unique_ptr<qz::INetBackend>& recognizer);

// The input and output name a network binds; replaces both lists (each then holds zero or one
// name). firstNetwork is 1 for the rectifier of a pair, 0 for the second network; netKind is 6
// for the classifiers and recognizers, the OCR's own kind for its networks.
//   kinds 2, 17, 18, 19: no names
//   kind 6: level 1 or netKind != 9: "serving_default_input_1:0" -> "StatefulPartitionedCall:0",
//           else "input_1" -> "Identity" (both networks)
//   kind 7: 1 channel: "input_1" -> "Identity", else the "serving_default" pair (both networks)
//   kind 14: first "model/input_layer1" -> "fc0_2_tanh" (netKind 9) or "model/fc2";
//            second "model/input_layer1" -> "model/fc2"
//   others: first "data" -> "fc0_2_tanh" (netKind 9) or "fc0_2"; second "data" -> "fc1_2"
void netTensorNames(int32_t backendKind, int32_t channelCount, int32_t optLevel,
                    int32_t firstNetwork, int32_t netKind, std::vector<std::string>& inputNames,
                    std::vector<std::string>& outputNames);

// Number of elements of a size from axis `firstAxis` on, as a 64-bit product; -1 when there is no
// such axis, an axis is 0 or the product overflows. A size without axes gives -1.
int64_t checkedElementCount(const qz::TensorSize& size, size_t firstAxis = 0);

// What a network takes per batch.
struct QzNetRunParams {
  int32_t channels = 3;  // network channel count (cnnChannelCount)
  int32_t width = 64;    // input width and height per crop
  int32_t height = 32;
  bool colour = false;  // the crops are three-channel BGR images (else one-channel grey)
  // Message of the runtime error for an output count other than one.
  const char* outputCountError = kCnnOutputInvalid;
};

// The single output of one run, as dense 32-bit floats on the host.
struct QzNetOutput {
  qz::Tensor tensor;
  int64_t elementCount = -1;  // checkedElementCount of its size
  const float* values() const { return tensor.data<float>(); }
  // True when the output holds exactly `expected` values (never for an elementCount of -1).
  bool holds(int64_t expected) const { return elementCount >= 0 && elementCount == expected; }
};

// Runs one batch of crops through `net`:
// 1. outputs is cleared; the input format is net.query(kQueryInputFormat), 0 or 1, else
//    std::runtime_error("Unsupported input tensor data format.").
// 2. inputs[0] (created when the vector is empty) is re-allocated on the host with the element
//    type of net.getInputLayout(0), that format and the size (N, channels, H, W) in the format's
//    axis order, then filled by buildInputTensor (runWarpedCnn: buildWarpedInputTensor with the
//    affines).
// 3. net.run(inputs, outputs); other than exactly one output: std::runtime_error with
//    params.outputCountError. The output is returned as f32 (an f16 output is converted); any
//    other element type throws std::runtime_error(kCnnOutputInvalid).
// The input builders' errors and the network's own exceptions pass through. The owner compares
// elementCount with the count it expects, computed in 64 bits as well.
QzNetOutput runCnn(qz::INetBackend& net, const QzNetRunParams& params,
                   const std::vector<cv::Mat>& crops, std::vector<qz::Tensor>& inputs,
                   std::vector<qz::Tensor>& outputs);
QzNetOutput runWarpedCnn(qz::INetBackend& net, const QzNetRunParams& params,
                         const std::vector<cv::Mat>& crops, const std::vector<float>& affines,
                         std::vector<qz::Tensor>& inputs, std::vector<qz::Tensor>& outputs);

// The factor the owners apply to a rectifier's affines before the warped run.
constexpr float kRectifierAffineScale = 1.3f;

// One batch through a network pair: runCnn of `rectifier` on the plain crops, whose output must
// hold exactly 6 values per crop (else std::runtime_error(kCnnOutputInvalid)), those affines
// multiplied by kRectifierAffineScale, then runWarpedCnn of `recognizer` on the crops. Returns
// the second network's output; the owner checks its length. Both runs' exceptions pass through.
QzNetOutput runRectifiedPair(qz::INetBackend& rectifier, qz::INetBackend& recognizer,
                             const QzNetRunParams& params, const std::vector<cv::Mat>& crops,
                             std::vector<qz::Tensor>& inputs, std::vector<qz::Tensor>& outputs);

// The crops among the first `count` whose tag (detector class, line layout) is `tag`, in order,
// with their positions; both lists are replaced.
void cropsTagged(const std::vector<cv::Mat>& crops, const std::vector<int32_t>& tags, size_t count,
                 int32_t tag, std::vector<cv::Mat>& batch, std::vector<size_t>& positions);

#endif  // QZ_READING_QZNETRUNNER_H_
