// Steps the detectors share: loading the detection network (and the fine-tune network) and
// translating its failures, the checks before a detection, the grey view of an input image, and
// reading the result list of a suppression.
#ifndef QZ_DETECTION_QZDETECTORNET_H_
#define QZ_DETECTION_QZDETECTORNET_H_

#include <array>
#include <cstdint>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "detection/qzBoxFineTune.h"
#include "detection/qzILPD.h"
#include "platform/qzBackend.h"
#include "platform/qzException.h"
#include "platform/qzFrame.h"
#include "platform/qzTensor.h"

// Throws the detector's own exception with the code and message.
using QzDetectorRaise = void (*)(int32_t code, const std::string& message);

// True when two configurations name the same networks on the same device: model files,
// device kind, device id and optimisation level. Nothing else decides a reload.
bool sameDetectorNetworks(const QzLPDConfig& a, const QzLPDConfig& b);

// The device type handed to the backend: procMode 0, 1 and 2 as they are, else -1.
int32_t detectorDeviceType(int32_t procMode);

// Creates `net` on the backend of config.backend for the device of config.procMode and
// config.deviceId (the previous network is released first): backend kind 2 gets option
// (1, 1), every kind but 17 gets (2, 0). Returns the backend instance, for the fine-tune
// network. Throws code 2 "CNN not available." through `raise` when no network is
// created; failures of the library and of toBackendId pass through (the caller's
// configure translates them).
std::shared_ptr<qz::BackendInstance> createDetectorNetwork(const QzLPDConfig& config,
                                                           std::unique_ptr<qz::INetBackend>& net,
                                                           QzDetectorRaise raise);

// createDetectorNetwork, then loads the detector model of the configuration (below
// dataDir) with empty name lists and the model variant, checked at the sizes of `feed`.
std::shared_ptr<qz::BackendInstance> loadDetectorNetwork(
    const QzLPDConfig& config, const std::string& dataDir, const std::string& extraPath,
    const std::string& variant, const qz::NetInputFeed& feed, std::unique_ptr<qz::INetBackend>& net,
    QzDetectorRaise raise);

// What a detector feeds its network: one image of `channels` channels at each input size its
// input-size index can select (none: the declared size), of the values `floatValues` when the
// network takes floats (8-bit pixels otherwise). The index changes without a reload, so the network
// is checked at all of them when it loads.
qz::NetInputFeed detectorFeed(const std::array<std::array<int32_t, 2>, 4>* sizes, int32_t channels,
                              const qz::NetInputValues& floatValues);

// Sets up the box fine-tune network of a detector when config.finetuneBBox is 1 (on the
// detector's backend instance and device, models below dataDir), else releases it.
void setUpFineTune(QzBoxFineTune& fineTune, const QzLPDConfig& config,
                   qz::BackendInstance& instance, const std::string& dataDir,
                   const std::string& extraPath);

// Runs the network set-up of a detector's configure. The detector's own exception (Own) passes
// unchanged; a failure of the platform library becomes code 4 with the library's message, and
// anything else code 4 "Can't load CNN model.", both thrown through `raise`.
template <class Own, class SetUp>
void runNetworkSetUp(QzDetectorRaise raise, SetUp&& setUp) {
  try {
    setUp();
  } catch (const Own&) {
    throw;
  } catch (const qz::Exception& e) {
    raise(4, e.message());
  } catch (...) {
    raise(4, "Can't load CNN model.");
  }
}

// The 8-bit one-channel image the detectors read: the image itself, or its grey
// conversion for three channels. Empty for an image without rows or columns, of another
// depth or of another channel count.
cv::Mat detectorGrayImage(const cv::Mat& image);

// A one-plane 8-bit frame over an 8-bit one-channel image (no copy).
qz::Frame detectorGrayFrame(const cv::Mat& gray);

// One detection of a suppression result.
struct QzRawDetection {
  float x1, y1, x2, y2;  // fractions of the network input
  int32_t classId;
  float score;
  // True when the score and the four corners are finite numbers.
  bool finite() const;
  // The detection with its four corners clamped to 0..1.
  QzRawDetection clamped() const;
  // The score in thousandths, truncated (0 and up).
  int32_t confidence() const;
};

// Network input sizes (width, height) of the FCOS and YOLO-FastestV2 detectors by input-size
// index; FCOS feeds its network's declared size and reads only the count of indices.
constexpr std::array<std::array<int32_t, 2>, 4> kHeadInputSizes = {
    {{{352, 352}}, {{320, 320}}, {{352, 352}}, {{512, 512}}}};

// The checks the FCOS and YOLO-FastestV2 detectors make before a detection, in this order: a
// network (else code 2 "CNN not available."), an image (else code 5 "Empty input image
// array."), at most maxImages (else code 6 "Batched CNN detection is not supported."); then
// `results` is emptied; an input format 0 or 1 (else std::runtime_error), an input-size index
// of kHeadInputSizes (else code 5 "Invalid input size index.") and input tensors (else code 5
// "CNN input size is invalid."). Returns the input format.
int32_t startHeadDetection(const qz::INetBackend* net, size_t imageCount, size_t maxImages,
                           int32_t inputSizeIndex, bool hasInputs,
                           std::vector<QzLPCandidateVec>& results, QzDetectorRaise raise);

// Runs detector.detectBatch on the one image; a result of other than one list throws
// code 5 `message` through `raise`.
void detectSingle(QzILPD& detector, const cv::Mat& image, QzLPCandidateVec& candidates,
                  QzDetectorRaise raise, const char* message);

// The detections of a result list {boxes K x 4, class ids K x 1 x 1 x 1, scores K}, in
// order; none for an empty list. K comes from the scores; a list without three tensors,
// or with fewer than 4K box values or K class ids, throws code 5 through `raise`.
std::vector<QzRawDetection> readDetections(const std::vector<qz::Tensor>& result,
                                           QzDetectorRaise raise);

#endif  // QZ_DETECTION_QZDETECTORNET_H_
