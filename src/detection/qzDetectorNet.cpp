/*
 * Steps shared by the detectors around one network: create and load it, check a batch call before
 * it runs, bring images to 8-bit gray and read the boxes that come back. Failures found here
 * mostly go through the raise function each caller passes in. It must throw, because the code
 * after it goes on to use the value just rejected.
 */
#include "detection/qzDetectorNet.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <utility>

#include "common/qzNumeric.h"
#include "countries/qzCapabilities.h"
#include "platform/qzPaths.h"

// Equality covers the two model files, processing mode, device and optimisation level; other
// configuration fields may differ.
bool sameDetectorNetworks(const QzLPDConfig& a, const QzLPDConfig& b) {
  return a.detectorModelFile == b.detectorModelFile && a.boxModelFile == b.boxModelFile &&
         a.procMode == b.procMode && a.deviceId == b.deviceId && a.optLevel == b.optLevel;
}

// Modes 0 to 2 are device types already; any other mode, such as 3 or -2, becomes -1.
int32_t detectorDeviceType(int32_t procMode) {
  return (procMode >= 0 && procMode <= 2) ? procMode : -1;
}

// Returns the instance with a network that has its options but no model yet, so the caller can
// still set a feed before loading. The old network is dropped before the new one is created, so a
// failed creation leaves net empty.
std::shared_ptr<qz::BackendInstance> createDetectorNetwork(const QzLPDConfig& config,
                                                           std::unique_ptr<qz::INetBackend>& net,
                                                           QzDetectorRaise raise) {
  std::shared_ptr<qz::BackendInstance> instance = qz::BackendManager::getInstance().getBackend(
      toBackendId(static_cast<uint32_t>(config.backend)));
  net.reset();
  net = instance->createNetBackend(detectorDeviceType(config.procMode), config.deviceId);
  if (!net) raise(2, "CNN not available.");
  if (config.backend == 2) net->setOption(qz::kOptionPrecision, 1);
  if (config.backend != 17) net->setOption(qz::kOptionThreads, 0);
  return instance;
}

std::shared_ptr<qz::BackendInstance> loadDetectorNetwork(
    const QzLPDConfig& config, const std::string& dataDir, const std::string& extraPath,
    const std::string& variant, const qz::NetInputFeed& feed, std::unique_ptr<qz::INetBackend>& net,
    QzDetectorRaise raise) {
  const std::string path = qz::joinPaths(dataDir, config.detectorModelFile, "", "", "");
  std::shared_ptr<qz::BackendInstance> instance = createDetectorNetwork(config, net, raise);
  net->setInputFeed(feed);
  net->load(path, {}, {}, variant, extraPath);
  return instance;
}

// The batch limit is 1, unlike the fine-tune feed, which takes many crops at once. A null sizes
// pointer adds no input sizes.
qz::NetInputFeed detectorFeed(const std::array<std::array<int32_t, 2>, 4>* sizes, int32_t channels,
                              const qz::NetInputValues& floatValues) {
  qz::NetInputFeed feed;
  feed.channels = channels;
  feed.floatValues = floatValues;
  feed.maxBatch = 1;
  if (sizes != nullptr)
    for (const auto& size : *sizes) feed.sizes.push_back(qz::NetInputSize{size[0], size[1]});
  return feed;
}

// Only the value 1 turns fine-tuning on. Any other value releases a network left from an earlier
// configuration, so refine then passes boxes through. fineTune.channels must be set before this
// call.
void setUpFineTune(QzBoxFineTune& fineTune, const QzLPDConfig& config,
                   qz::BackendInstance& instance, const std::string& dataDir,
                   const std::string& extraPath) {
  if (config.finetuneBBox == 1) {
    fineTune.configure(config, instance, detectorDeviceType(config.procMode), dataDir, extraPath);
  } else {
    fineTune.release();
  }
}

int32_t startHeadDetection(const qz::INetBackend* net, size_t imageCount, size_t maxImages,
                           int32_t inputSizeIndex, bool hasInputs,
                           std::vector<QzLPCandidateVec>& results, QzDetectorRaise raise) {
  if (net == nullptr) raise(2, "CNN not available.");
  if (imageCount == 0) raise(5, "Empty input image array.");
  if (imageCount > maxImages) raise(6, "Batched CNN detection is not supported.");
  // The first three checks leave the caller's lists untouched; a failure after this line leaves
  // them empty. On success the lists are still empty, with room for one per image.
  results.clear();
  results.reserve(imageCount);
  const int32_t format = net->query(qz::kQueryInputFormat);
  if (format != 0 && format != 1) throw std::runtime_error("Unsupported input tensor data format.");
  if (inputSizeIndex < 0 || inputSizeIndex >= static_cast<int32_t>(kHeadInputSizes.size())) {
    raise(5, "Invalid input size index.");
  }
  if (!hasInputs) raise(5, "CNN input size is invalid.");
  return format;
}

void detectSingle(QzILPD& detector, const cv::Mat& image, QzLPCandidateVec& candidates,
                  QzDetectorRaise raise, const char* message) {
  // Copying a cv::Mat copies its header only, so the one-image batch shares the pixels. candidates
  // is replaced only once detection has succeeded.
  const std::vector<cv::Mat> images{image};
  std::vector<QzLPCandidateVec> lists;
  detector.detectBatch(images, lists);
  if (lists.size() != 1) raise(5, message);
  candidates = std::move(lists[0]);
}

// An image that cannot be used gives an empty Mat instead of an error: no pixels, a depth other
// than 8-bit, more than two dimensions, or a channel count other than 1 and 3. Test for that
// before detectorGrayFrame, which needs at least one row.
cv::Mat detectorGrayImage(const cv::Mat& image) {
  if (image.rows < 1 || image.cols < 1 || image.depth() != CV_8U || image.dims != 2) {
    return cv::Mat();
  }
  if (image.channels() == 1) return image;
  if (image.channels() != 3) return cv::Mat();
  cv::Mat gray;
  cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY);
  return gray;
}

// The size ends at the last pixel of the last row, so a view into a larger image does not claim
// bytes past its end: 100 x 50 pixels at stride 640 give 640 * 49 + 100 = 31460.
qz::Frame detectorGrayFrame(const cv::Mat& gray) {
  const size_t stride = gray.step[0];
  return qz::Frame::wrap(
      qz::FrameFormat::kGray8, qz::Size{gray.cols, gray.rows},
      const_cast<uint8_t*>(gray.ptr<uint8_t>(0)), stride,
      stride * static_cast<size_t>(gray.rows - 1) + static_cast<size_t>(gray.cols));
}

// Test this before clamped(), whose comparisons let NaN through unchanged and turn an infinity
// into 0 or 1.
bool QzRawDetection::finite() const {
  return std::isfinite(x1) && std::isfinite(y1) && std::isfinite(x2) && std::isfinite(y2) &&
         std::isfinite(score);
}

// Limits the corners only: (-0.1, 0.2, 1.3, 0.9) becomes (0, 0.2, 1, 0.9). Class and score are
// copied.
QzRawDetection QzRawDetection::clamped() const {
  const auto unit = [](float v) { return std::min(std::max(v, 0.0f), 1.0f); };
  return {unit(x1), unit(y1), unit(x2), unit(y2), classId, score};
}

// Score in thousandths: 0.875 gives 875, and a negative score gives 0.
int32_t QzRawDetection::confidence() const {
  return qzTruncClamp(1000.0f * score, 0, std::numeric_limits<int32_t>::max());
}

std::vector<QzRawDetection> readDetections(const std::vector<qz::Tensor>& result,
                                           QzDetectorRaise raise) {
  std::vector<QzRawDetection> detections;
  // No tensors at all means nothing was found; one or two tensors are an error.
  if (result.empty()) return detections;
  if (result.size() < 3) raise(5, "Invalid NMS result size.");
  const qz::Tensor& boxes = result[0];
  const qz::Tensor& classes = result[1];
  const qz::Tensor& scores = result[2];
  // The values are read through plain pointers with a running index, so each tensor must have the
  // exact type and no gaps between elements.
  const auto dense = [](const qz::Tensor& t, qz::TensorDataType type) {
    return t.initialized() && t.layout().dataType() == type && t.layout().isContinuous();
  };
  if (!dense(boxes, qz::TensorDataType::kF32) || !dense(classes, qz::TensorDataType::kI32) ||
      !dense(scores, qz::TensorDataType::kF32)) {
    raise(5, "Invalid NMS result size.");
  }
  // The score tensor sets the number of detections. Boxes and classes may be longer, and the
  // surplus is ignored. Detection 2 takes box values 8 to 11, class 2 and score 2.
  const size_t count = scores.layout().elementCount();
  if (boxes.layout().elementCount() < 4 * count || classes.layout().elementCount() < count) {
    raise(5, "Invalid NMS result size.");
  }
  const float* b = boxes.data<float>();
  const int32_t* k = classes.data<int32_t>();
  const float* s = scores.data<float>();
  detections.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    detections.push_back({b[4 * i], b[4 * i + 1], b[4 * i + 2], b[4 * i + 3], k[i], s[i]});
  }
  return detections;
}
