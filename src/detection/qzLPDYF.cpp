/*
 * Finds plates with a network whose six output maps are decoded against a set of anchors, and
 * reports them as rectangles in image pixels. Configuring loads the network and scales the anchors
 * to its declared input height; the constructor then sizes the tensor lists. Each detection call
 * shapes the input from the configured input-size index, fills it with resized grey images, runs
 * the network and decodes the result. Several images may share a run, but the single list produced
 * belongs to the first, whose size is stored for the scaling. Calls on one object share these
 * tensors and must not overlap.
 */
#include "detection/qzLPDYF.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "common/qzNumeric.h"
#include "detection/qzDetectorNet.h"
#include "platform/qzDetectionDecode.h"
#include "platform/qzException.h"
#include "platform/qzFrame.h"

namespace {

// The shared helpers receive this function, so their failures carry this detector's exception
// type.
[[noreturn]] void raise(int32_t code, const std::string& message) {
  throw QzLPDYFException(code, message);
}

void raiseFineTune(int32_t code, const std::string& message) {
  throw QzFTYFException(code, message);
}

constexpr QzFineTuneTraits kYoloFineTune = {fineTuneTensorNames, raiseFineTune, true};

// Passed to the suppression and tested again on each detection read back.
constexpr float kMinScore = 0.2f;

}  // namespace

QzLPDYF::QzLPDYF(std::string dataDir, std::string extraPath, const QzLPDConfig& config,
                 int32_t typeBit)
    : fineTune_(kYoloFineTune) {
  if ((config.kinds & static_cast<uint32_t>(typeBit)) == 0) raise(1, "LPD type must be CNN.");
  dataDir_ = std::move(dataDir);
  extraPath_ = std::move(extraPath);
  inputChannels_ = 0;
  fineTune_.channels = 0;
  configure(config);
  // The tensor lists are sized once, from the first network's names.
  if (inputs_.empty()) inputs_.resize(inputNames_.size());
  // Done here and not in configure, so a later reload leaves the list lengths alone; detectBatch
  // therefore compares them with the names of the current network.
  if (outputs_.empty()) outputs_.resize(outputNames_.size());
}

QzLPDYF::~QzLPDYF() = default;

void QzLPDYF::configure(const QzLPDConfig& config) {
  // A new input-size index alone keeps the network and its anchors.
  if (loaded_ && sameDetectorNetworks(config, config_)) {
    // inputSizeIndex_ alone decides the tensor shapes of the next call, so a new size needs no
    // further work here.
    config_ = config;
    inputSizeIndex_ = config.speedTradeoff;
    return;
  }
  // Checked before any member changes, so an empty name leaves the current networks in use.
  if (config.detectorModelFile.empty()) raise(3, "LPD model file is empty.");
  fineTune_.channels = fineTuneChannelCount(config.backend);
  inputChannels_ = 3;
  // From here until the end of the set-up net_ may no longer match config_. A throw leaves the
  // flag false, and the next configure loads in full.
  loaded_ = false;
  runNetworkSetUp<QzLPDYFException>(raise, [&] {
    const std::shared_ptr<qz::BackendInstance> instance = loadDetectorNetwork(
        config, dataDir_, extraPath_, std::to_string(config.speedTradeoff),
        detectorFeed(&kHeadInputSizes, inputChannels_, {0.0f, 1.0f, false}), net_, raise);
    inputNames_ = net_->getInputNames();
    outputNames_ = net_->getOutputNames();
    // The anchors are fractions of the declared input height: a height that is not
    // given (or symbolic, read as 1) makes them meaningless.
    const size_t height = net_->getInputLayout(0).height();
    if (height < 2) raise(4, "Can't load CNN model.");
    const auto& table = yoloAnchorsBySize();
    const auto row = table.find(config.speedTradeoff);
    if (row == table.end()) raise(4, "Can't load CNN model.");
    // A copy is scaled, never the shared table, which would otherwise shrink again with every
    // reload.
    anchors_.assign(row->second.begin(), row->second.end());
    // All values, widths as well as heights, are divided by the input height: with a height of
    // 288, an anchor value of 72 becomes 0.25.
    const float scale = 1.0f / static_cast<float>(height);
    for (float& value : anchors_) value *= scale;
    setUpFineTune(fineTune_, config, *instance, dataDir_, extraPath_);
  });
  config_ = config;
  inputSizeIndex_ = config.speedTradeoff;
  loaded_ = true;
}

void QzLPDYF::detect(const cv::Mat& image, QzLPCandidateVec& candidates) {
  detectSingle(*this, image, candidates, raise, "CNN output size is invalid.");
}

void QzLPDYF::detectBatch(const std::vector<cv::Mat>& images,
                          std::vector<QzLPCandidateVec>& results) {
  // Any number of images is taken (the one list is for the first).
  const int32_t format = startHeadDetection(net_.get(), images.size(), images.size(),
                                            inputSizeIndex_, !inputs_.empty(), results, raise);
  imageSize_ = qz::Size{images[0].cols, images[0].rows};
  // The index must already have passed through startHeadDetection above, since it is used here to
  // address the size table directly.
  const size_t inputW = static_cast<size_t>(kHeadInputSizes[inputSizeIndex_][0]);
  const size_t inputH = static_cast<size_t>(kHeadInputSizes[inputSizeIndex_][1]);
  qz::TensorSize inputShape{images.size(), inputH, inputW};
  // The channel axis goes last for format 1 and directly after the batch axis otherwise: one image
  // of 320 x 240 gives {1, 240, 320, 3} or {1, 3, 240, 320}.
  inputShape.insert(format == 1 ? 3 : 1, static_cast<size_t>(inputChannels_));
  // The shape must be set before preprocess, which writes into this tensor and chooses its
  // conversion by the element type.
  inputs_[0].reuse(qz::TensorLayout(net_->getInputLayout(0).dataType(),
                                    format == 1 ? qz::TensorFormat::kNHWC : qz::TensorFormat::kNCHW,
                                    inputShape));

  preprocess(images, format);

  // Guards the loop below, which asks the network for one layout per list entry; the lengths can
  // differ after a reload with another number of outputs.
  if (outputs_.size() != outputNames_.size()) raise(5, "CNN output size is invalid");
  for (size_t i = 0; i < outputs_.size(); ++i) outputs_[i].reuse(net_->getOutputLayout(i));
  net_->run(inputs_, outputs_);
  if (outputs_.size() != outputNames_.size()) raise(5, "CNN output size is invalid.");
  decodeOutputs(results);
  if (fineTune_.active()) fineTune_.refine(images, results);
}

void QzLPDYF::preprocess(const std::vector<cv::Mat>& images, int32_t format) {
  const int32_t inputW = kHeadInputSizes[inputSizeIndex_][0];
  const int32_t inputH = kHeadInputSizes[inputSizeIndex_][1];
  const qz::TensorFormat tensorFormat =
      format == 1 ? qz::TensorFormat::kNHWC : qz::TensorFormat::kNCHW;
  // Every image is read as grey, so the staging tensor has one channel.
  qz::TensorSize stagingShape{images.size(), static_cast<size_t>(inputH),
                              static_cast<size_t>(inputW)};
  stagingShape.insert(format == 1 ? 3 : 1, 1);
  // The tensor is kept while image count, size and format stay the same. Its old content does not
  // matter, as each image overwrites its own batch position.
  if (!stagingTensor_.initialized() || stagingTensor_.layout().size() != stagingShape ||
      stagingTensor_.layout().format() != tensorFormat) {
    stagingTensor_.reuse(qz::TensorLayout(qz::TensorDataType::kU8, tensorFormat, stagingShape));
  }
  const qz::Size size{inputW, inputH};
  // With a single channel both tensor formats store the same bytes, rows of inputW and planes of
  // inputW x inputH, so one grey frame fits either.
  const size_t plane = static_cast<size_t>(inputW) * static_cast<size_t>(inputH);
  for (size_t i = 0; i < images.size(); ++i) {
    const cv::Mat gray = detectorGrayImage(images[i]);
    if (gray.empty()) raise(5, "Incorrect input image.");
    // Resized straight into its batch position; the aspect ratio is not kept.
    qz::Frame slot = qz::Frame::wrap(qz::FrameFormat::kGray8, size, stagingTensor_.data(i),
                                     static_cast<size_t>(inputW), plane);
    qz::resizeFrame(detectorGrayFrame(gray), size, slot, qz::ResizeMethod::kArea);
  }

  // The grey bytes go straight into every channel of the network's input, as floats of 0..1
  // for a single-precision input; another element type is refused by the tiling.
  const qz::TensorDataType inputType = inputs_[0].layout().dataType();
  if (inputType == qz::TensorDataType::kF32 || inputType == qz::TensorDataType::kU8) {
    qz::tensor_fill_input(stagingTensor_, inputs_[0], 0.0f);
    // Scaled after the copy, so a grey value of 255 becomes 1 and 51 becomes 0.2. An 8-bit input
    // keeps the values 0..255.
    if (inputType == qz::TensorDataType::kF32) qz::tensor_mul(inputs_[0], 1.0f / 255.0f);
    return;
  }
  qz_tensor_tile(stagingTensor_, inputs_[0], format == 1 ? 3 : 1, inputChannels_);
}

void QzLPDYF::decodeOutputs(std::vector<QzLPCandidateVec>& results) {
  // One list, for the first image, scaled by its own size.
  results.emplace_back();
  QzLPCandidateVec& list = results.back();
  // The count is checked before the decoder is given the maps.
  if (outputs_.size() != 6) raise(5, "Incorrect number of CNN outputs.");
  // The decoding reads half-precision maps itself.
  qz::yoloFastestV2ProcessPredictions(outputs_, predictions_, anchors_);
  qz::yoloFastestV2NmsPostProcess(predictions_, nmsResult_, kMinScore, 0.2f, 100);

  constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
  const float inputW = static_cast<float>(kHeadInputSizes[inputSizeIndex_][0]);
  const float inputH = static_cast<float>(kHeadInputSizes[inputSizeIndex_][1]);
  const int32_t width = imageSize_.width;
  const int32_t height = imageSize_.height;
  // Image pixels per input pixel, separately for each axis because the resize does not keep the
  // aspect ratio. An image 1920 wide on an input 384 wide gives 5, and a left edge at 0.25 becomes
  // 0.25 x 5 x 384 = 480.
  const float sx = static_cast<float>(width) / inputW;
  const float sy = static_cast<float>(height) / inputH;
  for (const QzRawDetection& d : readDetections(nmsResult_, raise)) {
    // A detection that is not a number never reaches the integer conversions.
    if (!d.finite() || !(d.score >= kMinScore)) continue;
    const QzRawDetection c = d.clamped();
    const float wf = c.x2 - c.x1;
    const float hf = c.y2 - c.y1;
    // The minimum height is compared in network input pixels, not image pixels: with an input 288
    // high, a box of height 0.05 counts as 14.4 and fails a minimum of 15, although it covers 54
    // rows of an image 1080 high.
    if (inputH * hf < static_cast<float>(config_.minPlateHeight)) continue;
    QzLPCandidate candidate;
    candidate.x = qzRoundClamp(c.x1 * sx * inputW, kIntMin, kIntMax);
    candidate.y = qzRoundClamp(c.y1 * sy * inputH, kIntMin, kIntMax);
    candidate.w = qzRoundClamp(wf * sx * inputW, kIntMin, kIntMax);
    candidate.h = qzRoundClamp(hf * sy * inputH, kIntMin, kIntMax);
    // The right and bottom edges are limited before the validity check. A box starting at x = 1920
    // in an image 1920 wide gets w = 0 here and is dropped below. The sum is formed in 64 bits
    // because the clamped values may reach the 32-bit limits.
    if (int64_t{candidate.x} + candidate.w >= width) candidate.w = width - candidate.x;
    if (int64_t{candidate.y} + candidate.h >= height) candidate.h = height - candidate.y;
    if (candidate.x < 0 || candidate.y < 0 || candidate.x >= width || candidate.y >= height ||
        candidate.w <= 0 || candidate.h <= 0) {
      continue;
    }
    candidate.confidence = d.confidence();
    candidate.confidence2 = candidate.confidence;
    // No merging follows, so nested boxes that the suppression left stay in the list, in the order
    // they were read.
    list.push_back(candidate);
  }
}

std::shared_ptr<QzILPD> createLPDYF(const std::string& dataDir, const std::string& extraPath,
                                    const QzLPDConfig& config, int32_t typeBit) {
  return std::make_shared<QzLPDYF>(dataDir, extraPath, config, typeBit);
}
