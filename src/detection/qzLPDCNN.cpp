/*
 * Finds plates by running a network over a grid of 8 x 8 pixel cells, each giving a coverage score
 * per class and one box, and merging overlapping boxes into candidates. Configuration picks tensor
 * names and channel count, loads the network and sets up the optional box fine-tune. A detection
 * scales the images to grey in a staging tensor, fills the network input, runs the network,
 * decodes the outputs and lets the fine-tune refine the lists. Preprocessing must run before
 * decoding, because it records the size and padding of each image, from which boxes are mapped
 * back to image pixels.
 */
#include "detection/qzLPDCNN.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <opencv2/objdetect.hpp>
#include <stdexcept>
#include <utility>

#include "common/qzNumeric.h"
#include "common/qzUtilities.h"
#include "countries/qzCapabilities.h"
#include "detection/qzDetectorNet.h"
#include "platform/qzException.h"
#include "platform/qzFrame.h"
#include "platform/qzPaths.h"

namespace {

[[noreturn]] void raise(int32_t code, const std::string& message) {
  throw QzLPDCNNException(code, message);
}

// The thrown class derives from QzLPDCNNException, so runNetworkSetUp lets it through unchanged,
// while the facade can still tell it apart and report a fine-tune failure during creation.
void raiseFineTune(int32_t code, const std::string& message) {
  throw QzFTCNNException(code, message);
}

constexpr QzFineTuneTraits kGridFineTune = {cnnFineTuneTensorNames, raiseFineTune, false};

// Channel count of the detection network input for a backend kind.
int32_t detectorChannelCount(int32_t backend) {
  // The staging image is grey in both cases; with 3 channels its single plane is repeated when the
  // network input is filled.
  return (backend == 2 || backend == 6 || backend == 7 || backend == 19) ? 1 : 3;
}

// A dense single-precision host tensor with the values of `tensor`: the tensor itself
// when it already is one, else a converted copy in `scratch`.
const qz::Tensor& asFloat(const qz::Tensor& tensor, qz::Tensor& scratch) {
  // The decoder indexes the values through a raw pointer, hence the demand for a continuous
  // layout. The result may refer to `scratch`, so the caller has to keep that tensor alive as long
  // as it uses the data.
  const qz::TensorLayout& layout = tensor.layout();
  if (layout.dataType() == qz::TensorDataType::kF32 && layout.isContinuous()) return tensor;
  if (layout.dataType() == qz::TensorDataType::kF16) {
    qz::tensorFp16ToFp32(qz::cpuTensor(tensor), scratch);
  } else {
    qz::tensor_convert(qz::cpuTensor(tensor), scratch, qz::TensorDataType::kF32);
  }
  return scratch;
}

// Element count as the decoder counts it: batch x depth x height x width.
size_t imageElementCount(const qz::TensorLayout& layout) {
  return layout.batch() * layout.depth() * layout.height() * layout.width();
}

}  // namespace

// The order of the outputs matters: detectBatch decodes the first as coverage and the second as
// boxes. Lists left empty here are filled after loading, when configure takes the names from the
// network.
void lpdTensorNames(int32_t backend, int32_t optLevel, std::vector<std::string>& inputs,
                    std::vector<std::string>& outputs) {
  if (backend == 2 || backend == 18 || backend == 19) {
    inputs.clear();
    outputs.clear();
  } else if (backend == 6 && optLevel == 1) {
    inputs = {"serving_default_data:0"};
    outputs = {"StatefulPartitionedCall:0", "StatefulPartitionedCall:1"};
  } else if (backend == 14) {
    inputs = {"model/input_layer1"};
    outputs = {"model/conv43", "model/conv42"};
  } else {
    inputs = {"data"};
    outputs = {"coverage", "bboxes"};
  }
}

QzLPDCNN::QzLPDCNN(std::string dataDir, std::string extraPath, const QzLPDConfig& config,
                   int32_t typeBit)
    : fineTune_(kGridFineTune) {
  // `kinds` is a bit mask: kinds 12 admits type bits 4 and 8, and a type bit of 0 is refused for
  // every mask.
  if ((config.kinds & static_cast<uint32_t>(typeBit)) == 0) raise(1, "LPD type must be CNN.");
  dataDir_ = std::move(dataDir);
  extraPath_ = std::move(extraPath);
  typeBit_ = typeBit;
  inputChannels_ = 0;
  fineTune_.channels = 0;
  lpdTensorNames(config.backend, config.optLevel, inputNames_, outputNames_);
  // typeBit_ and the two paths must be set before this call, which derives the class count and the
  // model location from them.
  configure(config);
  // The tensor slots are sized after configure, because loading replaces the name lists with those
  // the network reports.
  if (inputs_.empty()) inputs_.resize(inputNames_.size());
  if (outputs_.empty()) outputs_.resize(outputNames_.size());
}

QzLPDCNN::~QzLPDCNN() = default;

// Takes one of two paths: when nothing that selects a model or device differs, only the settings
// are taken over; otherwise the network and the fine-tune are set up again.
void QzLPDCNN::configure(const QzLPDConfig& config) {
  if (loaded_ && config.detectorModelFile == config_.detectorModelFile &&
      config.boxModelFile == config_.boxModelFile && config.procMode == config_.procMode &&
      config.deviceId == config_.deviceId && config.optLevel == config_.optLevel &&
      optModelSuffix(config.backend, config.speedTradeoff, config.optLevel) ==
          optModelSuffix(config_.backend, config_.speedTradeoff, config_.optLevel)) {
    config_ = config;
    // speedTradeoff is also the index into kCnnInputSizes. It may change without a reload because
    // the network was checked at all the selectable sizes when it loaded. Its range is tested only
    // in detectBatch.
    inputSizeIndex_ = config.speedTradeoff;
    return;
  }
  if (typeBit_ == 4) {
    classCount_ = 1;
  } else if (typeBit_ == 8) {
    classCount_ = 2;
  } else {
    raise(1, "LPD model type is invalid.");
  }
  // Thrown before loaded_ is cleared, so a configuration without a model name leaves the previous
  // network and settings in place.
  if (config.detectorModelFile.empty()) raise(3, "LPD model file is empty.");
  fineTune_.channels = fineTuneChannelCount(config.backend);
  inputChannels_ = detectorChannelCount(config.backend);
  // Stays false until the whole set-up has succeeded. After a failure part way, the next configure
  // therefore loads again, even when its configuration equals the one in config_.
  loaded_ = false;
  runNetworkSetUp<QzLPDCNNException>(raise, [&] {
    const std::string path = qz::joinPaths(dataDir_, config.detectorModelFile, "", "", "");
    const std::shared_ptr<qz::BackendInstance> instance =
        createDetectorNetwork(config, net_, raise);
    // Needed on each reload, since the lists still hold the names reported by the previous
    // network.
    lpdTensorNames(config.backend, config.optLevel, inputNames_, outputNames_);
    // A float input takes pixel - 127 (see preprocess), an 8-bit one the pixels.
    net_->setInputFeed(detectorFeed(&kCnnInputSizes, inputChannels_, {-127.0f, 128.0f, true}));
    net_->load(path, inputNames_, outputNames_,
               optModelSuffix(config.backend, config.speedTradeoff, config.optLevel), extraPath_);
    inputNames_ = net_->getInputNames();
    outputNames_ = net_->getOutputNames();
    setUpFineTune(fineTune_, config, *instance, dataDir_, extraPath_);
  });
  // Stored only after success, so the comparison at the top is made against the last configuration
  // that really loaded.
  config_ = config;
  inputSizeIndex_ = config.speedTradeoff;
  loaded_ = true;
}

void QzLPDCNN::detect(const cv::Mat& image, QzLPCandidateVec& candidates) {
  detectSingle(*this, image, candidates, raise, "CNN output size is invalid.");
}

// Both checks at the start throw before `results` is touched; a later failure leaves it without
// the caller's old lists.
void QzLPDCNN::detectBatch(const std::vector<cv::Mat>& images,
                           std::vector<QzLPCandidateVec>& results) {
  if (!net_) raise(2, "CNN not available.");
  if (images.empty()) raise(5, "Empty input image array.");
  results.clear();
  results.reserve(images.size());
  const int32_t format = net_->query(qz::kQueryInputFormat);
  if (format > 1) throw std::runtime_error("Unsupported input tensor data format.");
  if (inputSizeIndex_ < 0 || inputSizeIndex_ >= static_cast<int32_t>(kCnnInputSizes.size())) {
    raise(5, "Invalid input size index.");
  }
  if (inputs_.empty()) raise(5, "CNN input size is invalid.");
  const size_t inputW = kCnnInputSizes[inputSizeIndex_][0];
  const size_t inputH = kCnnInputSizes[inputSizeIndex_][1];
  // The input takes the declared element type when it is single precision, else the
  // 8-bit staging bytes (the backend converts them).
  const qz::TensorDataType inputType =
      net_->getInputLayout(0).dataType() == qz::TensorDataType::kF32 ? qz::TensorDataType::kF32
                                                                     : qz::TensorDataType::kU8;
  qz::TensorSize inputShape{images.size(), inputH, inputW};
  inputShape.insert(format == 1 ? 3 : 1, static_cast<size_t>(inputChannels_));
  // The input gets its type and shape before preprocess runs, because preprocess reads the type
  // from it to decide whether to subtract the mean.
  inputs_[0].reuse(qz::TensorLayout(
      inputType, format == 1 ? qz::TensorFormat::kNHWC : qz::TensorFormat::kNCHW, inputShape));

  preprocess(images, format);

  if (outputs_.size() != outputNames_.size()) raise(5, "CNN output size is invalid");
  // The decoder reads a coverage and a box output: a network with fewer is refused
  // before it runs.
  if (outputs_.size() < 2) raise(5, "CNN output size is invalid.");
  for (size_t i = 0; i < outputs_.size(); ++i) {
    const qz::TensorLayout declared = net_->getOutputLayout(i);
    // Output tensors are kept from call to call and set up again only when the declared layout
    // changed or they hold no storage yet.
    if (outputs_[i].layout() != declared || !outputs_[i].initialized()) outputs_[i].reuse(declared);
  }
  net_->run(inputs_, outputs_);
  if (outputs_.size() != outputNames_.size() || outputs_.size() < 2) {
    raise(5, "CNN output size is invalid.");
  }
  if (transposedOutputs_.size() < 2)
    transposedOutputs_.resize(std::max<size_t>(2, outputNames_.size()));
  // The decoder expects whole planes, one after another. Channel-last outputs are therefore
  // reordered from batch, height, width, channel to batch, channel, height, width.
  if (format == 1) {
    qz::tensor_transpose(outputs_[0], transposedOutputs_[0], {0, 3, 1, 2});
    qz::tensor_transpose(outputs_[1], transposedOutputs_[1], {0, 3, 1, 2});
    decodeOutputs(transposedOutputs_[0], transposedOutputs_[1], results);
  } else {
    decodeOutputs(outputs_[0], outputs_[1], results);
  }
  // Runs last, as it works on the decoded candidates together with the original images, not the
  // scaled ones.
  if (fineTune_.active()) fineTune_.refine(images, results);
}

void QzLPDCNN::preprocess(const std::vector<cv::Mat>& images, int32_t format) {
  imageRecords_.clear();
  const int32_t inputW = kCnnInputSizes[inputSizeIndex_][0];
  const int32_t inputH = kCnnInputSizes[inputSizeIndex_][1];
  const cv::Mat& first = images[0];
  if (first.rows < 1 || first.cols < 1 || (first.channels() != 1 && first.channels() != 3) ||
      first.depth() != CV_8U || (format != 0 && format != 1)) {
    raise(5, "Incorrect input image.");
  }
  // Every image of the call is scaled to the size that fits the first one into the
  // input; both sides are at least one pixel, however thin the image.
  int32_t scaledW = inputW;
  // Width is tried first, then height if the result is too tall. For an input of 320 x 240, a 640
  // x 360 image becomes 320 x 180; a 640 x 640 image would be 320 high, so it becomes 240 x 240
  // with 80 columns of padding on the right.
  int32_t scaledH = qzTruncClamp(
      static_cast<float>(first.rows) / static_cast<float>(first.cols) * static_cast<float>(inputW),
      1, std::numeric_limits<int32_t>::max());
  if (scaledH > inputH) {
    scaledW = qzTruncClamp(static_cast<float>(first.cols) / static_cast<float>(first.rows) *
                               static_cast<float>(inputH),
                           1, inputW);
    scaledH = inputH;
  }

  // Three-channel images are read as gray, so the staging tensor has one channel.
  const qz::TensorFormat tensorFormat =
      format == 1 ? qz::TensorFormat::kNHWC : qz::TensorFormat::kNCHW;
  qz::TensorSize stagingShape{images.size(), static_cast<size_t>(inputH),
                              static_cast<size_t>(inputW)};
  stagingShape.insert(format == 1 ? 3 : 1, 1);
  if (!stagingTensor_.initialized() || stagingTensor_.layout().size() != stagingShape ||
      stagingTensor_.layout().format() != tensorFormat) {
    stagingTensor_.reuse(qz::TensorLayout(qz::TensorDataType::kU8, tensorFormat, stagingShape));
  }

  for (size_t i = 0; i < images.size(); ++i) {
    const cv::Mat& image = images[i];
    const cv::Mat gray = detectorGrayImage(image);
    if (gray.empty()) raise(5, "Incorrect input image.");
    // The scaled image goes straight into the top left of its slot of the staging tensor; the
    // rest of the slot is black.
    uint8_t* slot = stagingTensor_.data(i);
    // Rows of the slot are a full input width apart, though the image may be narrower. The last
    // row needs only its own pixels: 240 x 240 in a 320 wide slot spans 320 * 239 + 240 = 76720
    // bytes.
    const size_t stride = static_cast<size_t>(inputW);
    qz::Frame target =
        qz::Frame::wrap(qz::FrameFormat::kGray8, qz::Size{scaledW, scaledH}, slot, stride,
                        stride * static_cast<size_t>(scaledH - 1) + static_cast<size_t>(scaledW));
    qz::resizeFrame(detectorGrayFrame(gray), qz::Size{scaledW, scaledH}, target,
                    qz::ResizeMethod::kArea);
    const int32_t padRight = inputW - scaledW;
    const int32_t padBottom = inputH - scaledH;
    // The staging tensor is reused, so without this clearing the padding would still show pixels
    // of an earlier call.
    if (padRight > 0) {
      for (int32_t r = 0; r < scaledH; ++r) {
        std::memset(slot + static_cast<size_t>(r) * stride + static_cast<size_t>(scaledW), 0,
                    static_cast<size_t>(padRight));
      }
    }
    std::memset(slot + static_cast<size_t>(scaledH) * stride, 0,
                static_cast<size_t>(padBottom) * stride);
    // decodeImage clamps box corners to these two sizes.
    netInputHeight_ = inputH;
    netInputWidth_ = inputW;
    // Each record keeps the image's own size. Images of another shape than the first are stretched
    // to the common scaled size, and decodeOutputs undoes that with separate factors for x and y.
    imageRecords_.push_back({image.cols, image.rows, padRight, padBottom});
  }

  // Conversion, mean subtraction (f32 inputs take pixel - 127) and channel tiling in one pass
  // into the network's input tensor, which lives as long as the detector.
  const bool floatInput = inputs_[0].layout().dataType() == qz::TensorDataType::kF32;
  qz::tensor_fill_input(stagingTensor_, inputs_[0], floatInput ? 127.0f : 0.0f);
}

// Checks that both outputs have exactly the size the grid implies, then decodes image by image. A
// 320 x 240 input gives 40 x 30 = 1200 cells, so per image 1200 coverage values for each class and
// 4800 box values.
void QzLPDCNN::decodeOutputs(const qz::Tensor& coverage, const qz::Tensor& boxes,
                             std::vector<QzLPCandidateVec>& results) {
  const int32_t inputW = kCnnInputSizes[inputSizeIndex_][0];
  const int32_t inputH = kCnnInputSizes[inputSizeIndex_][1];
  const int32_t gw = inputW / 8;
  const int32_t gh = inputH / 8;
  const size_t cells = static_cast<size_t>(gw) * static_cast<size_t>(gh);
  if (imageElementCount(coverage.layout()) !=
      cells * static_cast<size_t>(classCount_) * static_cast<size_t>(decodeCount_)) {
    raise(5, "Invalid CVG blob size.");
  }
  if (imageElementCount(boxes.layout()) != 4 * cells * static_cast<size_t>(decodeCount_)) {
    raise(5, "Invalid BBoxes blob size.");
  }
  // Declared outside the conversion calls because the two data pointers below may point into them
  // until the loop ends.
  qz::Tensor coverageScratch;
  qz::Tensor boxScratch;
  const float* coverageData = asFloat(coverage, coverageScratch).data<float>();
  const float* boxData = asFloat(boxes, boxScratch).data<float>();
  for (int32_t i = 0; i < decodeCount_ && static_cast<size_t>(i) < imageRecords_.size(); ++i) {
    const ImageRecord& record = imageRecords_[i];
    // Only the part of the input covered by the image counts: 640 pixels shown in 320 - 80 = 240
    // columns give a factor of about 2.67.
    const float scaleX =
        static_cast<float>(record.width) / static_cast<float>(inputW - record.padRight);
    const float scaleY =
        static_cast<float>(record.height) / static_cast<float>(inputH - record.padBottom);
    // Added even when no plate is found, so the position of a list matches that of its image.
    results.emplace_back();
    decodeImage(gw, gh, scaleX, scaleY, record.width, record.height,
                coverageData + static_cast<size_t>(i) * cells * classCount_,
                boxData + static_cast<size_t>(i) * cells * 4, results.back());
  }
}

// Coverage holds one plane per class. Boxes hold four planes (left, top, right, bottom) that the
// classes share, as pixel offsets from the top left corner of the cell.
void QzLPDCNN::decodeImage(int32_t gw, int32_t gh, float scaleX, float scaleY, int32_t width,
                           int32_t height, const float* coverage, const float* boxes,
                           QzLPCandidateVec& list) const {
  const size_t cells = static_cast<size_t>(gw) * static_cast<size_t>(gh);
  const float threshold = config_.coverageThreshold;
  // One bit per cell and class: set when the coverage is finite and not below the threshold. A
  // coverage that is NaN or infinite comes from a broken network and selects nothing.
  std::vector<bool> selected(cells * static_cast<size_t>(classCount_));
  for (size_t k = 0; k < selected.size(); ++k) {
    selected[k] = std::isfinite(coverage[k]) && !(coverage[k] < threshold);
  }

  const int32_t groupThreshold =
      qzTruncClamp(config_.groupThreshold, std::numeric_limits<int32_t>::min(),
                   std::numeric_limits<int32_t>::max());
  constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
  std::vector<cv::Rect> rects;
  std::vector<int> weights;
  for (int32_t c = 0; c < classCount_; ++c) {
    rects.clear();
    weights.clear();
    const size_t plane = static_cast<size_t>(c) * cells;
    for (size_t j = 0; j < cells; ++j) {
      if (!selected[plane + j]) continue;
      // A box value that is not finite would clamp to an image edge: the cell gives no rectangle.
      if (!std::isfinite(boxes[j]) || !std::isfinite(boxes[cells + j]) ||
          !std::isfinite(boxes[2 * cells + j]) || !std::isfinite(boxes[3 * cells + j])) {
        continue;
      }
      // With 40 cells per row, cell 85 lies in column 5 of row 2, so its corner is (40, 16). A
      // left offset of -10.5 then gives 29.5, truncated to 29.
      const float left = 8.0f * static_cast<float>(j % static_cast<size_t>(gw));
      const float top = 8.0f * static_cast<float>(j / static_cast<size_t>(gw));
      const int32_t x1 = qzTruncClamp(left + boxes[j], 0, netInputWidth_);
      const int32_t y1 = qzTruncClamp(top + boxes[cells + j], 0, netInputHeight_);
      const int32_t x2 = qzTruncClamp(left + boxes[2 * cells + j], 0, netInputWidth_);
      const int32_t y2 = qzTruncClamp(top + boxes[3 * cells + j], 0, netInputHeight_);
      // Taking the minimum and the absolute difference keeps width and height from being negative
      // when the network returns swapped corners.
      rects.emplace_back(std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1), std::abs(y2 - y1));
    }
    // Groups one class at a time, so boxes of different classes never merge. With a positive
    // threshold OpenCV keeps only clusters of more than that many rectangles, and `weights`
    // receives the cluster sizes; with 0 or less the rectangles stay ungrouped with weight 1.
    cv::groupRectangles(rects, weights, groupThreshold, static_cast<double>(config_.groupEps));
    for (size_t k = 0; k < rects.size(); ++k) {
      const cv::Rect& rect = rects[k];
      // Compared before scaling, so minPlateHeight is in pixels of the network input, not of the
      // image.
      if (rect.height < config_.minPlateHeight) continue;
      QzLPCandidate candidate;
      candidate.classIndex = c == 0 ? 0 : 1;
      const int weight = k < weights.size() ? weights[k] : 1;
      // The confidence grows with the number of merged cells: weight 1 gives 0, weight 5 gives
      // 1609 and weight 20 gives 2995. The lower bound of 1 keeps the logarithm from going below
      // 0.
      candidate.confidence = static_cast<int32_t>(
          std::trunc(std::log(static_cast<double>(std::max(weight, 1))) * 1000.0));
      candidate.confidence2 = candidate.confidence;
      candidate.x = qzRoundClamp(static_cast<float>(rect.x) * scaleX, kIntMin, kIntMax);
      candidate.y = qzRoundClamp(static_cast<float>(rect.y) * scaleY, kIntMin, kIntMax);
      candidate.w = qzRoundClamp(static_cast<float>(rect.width) * scaleX, kIntMin, kIntMax);
      candidate.h = qzRoundClamp(static_cast<float>(rect.height) * scaleY, kIntMin, kIntMax);
      // Cuts the box at the right image edge: x 600 and width 50 in a 640 wide image leave width
      // 40. The sum is formed in 64 bits because the rounded values may reach the 32-bit limits.
      if (candidate.x + static_cast<int64_t>(candidate.w) >= width)
        candidate.w = width - candidate.x;
      if (candidate.y + static_cast<int64_t>(candidate.h) >= height) {
        candidate.h = height - candidate.y;
      }
      // Drops boxes that start outside the image or have no area left after the cut, including
      // those whose size rounded to 0.
      if (candidate.x >= 0 && candidate.y >= 0 && candidate.x < width && candidate.y < height &&
          candidate.w > 0 && candidate.h > 0) {
        list.push_back(candidate);
      }
    }
  }
}

// The constructor configures the detector, so a returned pointer has its networks loaded; failures
// leave as exceptions, not as a null pointer.
std::shared_ptr<QzILPD> createLPDCNN(const std::string& dataDir, const std::string& extraPath,
                                     const QzLPDConfig& config, int32_t typeBit) {
  return std::make_shared<QzLPDCNN>(dataDir, extraPath, config, typeBit);
}
