/*
 * Finds plates in one image and reports them as rectangles in image pixels. An image is read as
 * grey, resized to the input size the loaded network declares, run through the network, and the
 * detections that survive suppression are filtered, scaled and merged. A successful configure must
 * come first, because it sizes the tensor lists and the work frame that preprocessing and decoding
 * rely on. The size of the current image is kept in the object between those steps, so calls on
 * one object must not overlap.
 */
#include "detection/qzLPDFCOS.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "common/qzNumeric.h"
#include "detection/qzDetectorNet.h"
#include "platform/qzDetectionDecode.h"
#include "platform/qzException.h"

namespace {

// Handed to the shared helpers as a function, so that a failure found there is thrown as this
// detector's own exception type.
[[noreturn]] void raise(int32_t code, const std::string& message) {
  throw QzLPDFCosException(code, message);
}

void raiseFineTune(int32_t code, const std::string& message) {
  throw QzFTFCosException(code, message);
}

constexpr QzFineTuneTraits kFcosFineTune = {fineTuneTensorNames, raiseFineTune, false};

constexpr int32_t kPlateClass = 1;
constexpr float kMinScore = 0.4f;

// A frame over batch position n of a four-axis tensor, in the frame format that views
// it (planar for NCHW, interleaved for NHWC).
qz::Frame tensorFrame(const qz::Tensor& tensor, size_t n, qz::FrameFormat format) {
  const qz::TensorLayout& layout = tensor.layout();
  const size_t w = layout.width();
  const size_t h = layout.height();
  const size_t element = layout.elementSize();
  if (layout.format() == qz::TensorFormat::kNHWC) {
    // Interleaved pixels form a single plane, with three elements per pixel in each row: a row 320
    // wide in 4-byte floats takes 320 x 3 x 4 = 3840 bytes.
    return qz::Frame(format, qz::Size{static_cast<int32_t>(w), static_cast<int32_t>(h)},
                     {qz::FramePlane{tensor.data(n), w * 3 * element, w * h * 3 * element}});
  }
  // Planar data needs one plane per channel, each with rows of w elements: 320 floats take 1280
  // bytes. The fixed count of three holds because configure refuses an input of any other depth.
  std::vector<qz::FramePlane> planes;
  for (size_t c = 0; c < 3; ++c) {
    planes.push_back(qz::FramePlane{tensor.data(n, c), w * element, w * h * element});
  }
  return qz::Frame(format, qz::Size{static_cast<int32_t>(w), static_cast<int32_t>(h)}, planes);
}

}  // namespace

QzLPCandidateVec mergeNestedCandidates(const QzLPCandidateVec& candidates) {
  QzLPCandidateVec accepted;
  for (const QzLPCandidate& p : candidates) {
    bool placed = false;
    for (QzLPCandidate& q : accepted) {
      // The edges are added in 64 bits, since x + w of two large 32-bit values could overflow. A
      // negative result is the gap between boxes that do not meet.
      const int64_t iw =
          std::min<int64_t>(int64_t{p.x} + p.w, int64_t{q.x} + q.w) - std::max<int64_t>(p.x, q.x);
      const int64_t ih =
          std::min<int64_t>(int64_t{p.y} + p.h, int64_t{q.y} + q.h) - std::max<int64_t>(p.y, q.y);
      // Both signs are tested before multiplying: boxes apart on both axes, say iw = -10 and ih =
      // -20, would otherwise give an intersection of 200.
      const float inter =
          (iw > 0 && ih > 0) ? static_cast<float>(iw) * static_cast<float>(ih) : 0.0f;
      // The intersection is measured against each box separately, so a small box inside a large
      // one counts as nested: 3000 shared pixels are only 0.19 of a 240 x 67 box but all of a 100
      // x 30 one. Both areas must be above zero, which decodeOutputs ensures by dropping empty
      // boxes.
      const float ofQ = inter / (static_cast<float>(q.w) * static_cast<float>(q.h));
      const float ofP = inter / (static_cast<float>(p.w) * static_cast<float>(p.h));
      if (std::max(ofQ, ofP) > 0.5f) {
        // On equal confidence the earlier candidate stays. The search ends at the first match, so
        // the result depends on the order of the input.
        if (q.confidence < p.confidence) q = p;
        placed = true;
        break;
      }
    }
    if (!placed) accepted.push_back(p);
  }
  return accepted;
}

QzLPDFCOS::QzLPDFCOS(std::string dataDir, std::string extraPath, const QzLPDConfig& config,
                     int32_t typeBit)
    : fineTune_(kFcosFineTune) {
  if ((config.kinds & static_cast<uint32_t>(typeBit)) == 0) raise(1, "LPD type must be CNN.");
  dataDir_ = std::move(dataDir);
  extraPath_ = std::move(extraPath);
  fineTune_.channels = 0;
  configure(config);
}

QzLPDFCOS::~QzLPDFCOS() = default;

void QzLPDFCOS::configure(const QzLPDConfig& config) {
  if (loaded_ && sameDetectorNetworks(config, config_)) {
    // The whole configuration is taken over, so a changed minPlateHeight applies from the next
    // image without a reload.
    config_ = config;
    inputSizeIndex_ = config.speedTradeoff;
    return;
  }
  // Thrown before loaded_ is cleared, so an empty name leaves the loaded networks and their
  // shortcut as they were.
  if (config.detectorModelFile.empty()) raise(3, "LPD model file is empty.");
  fineTune_.channels = fineTuneChannelCount(config.backend);
  // Cleared before net_ can be replaced and set again only after the last step. If anything
  // between throws, config_ still names the old networks, and this flag stops the shortcut from
  // trusting it.
  loaded_ = false;
  runNetworkSetUp<QzLPDFCosException>(raise, [&] {
    const std::shared_ptr<qz::BackendInstance> instance =
        loadDetectorNetwork(config, dataDir_, extraPath_, "",
                            detectorFeed(nullptr, 3, {0.0f, 255.0f, true}), net_, raise);
    inputs_.resize(net_->getInputNames().size());
    outputs_.resize(net_->getOutputNames().size());
    inputLayout_ = net_->getInputLayout(0);
    // The images are resized to the declared input size and written as three channels:
    // a network that declares no such input cannot be fed.
    const qz::TensorSize& declared = inputLayout_.size();
    // The axis count is tested first, so the named dimensions are read only from a four-axis
    // layout. The upper limit of 65536 keeps the later casts to int32_t within range.
    const bool image = declared.axisCount() == 4 && inputLayout_.depth() == 3 &&
                       inputLayout_.height() >= 2 && inputLayout_.width() >= 2 &&
                       inputLayout_.height() <= 1u << 16 && inputLayout_.width() <= 1u << 16;
    if (!image) raise(4, "Can't load CNN model.");
    // Besides holding the grey image, this frame records the network input size: preprocess and
    // decodeOutputs both read it from here.
    workFrame_.reshape(qz::FrameFormat::kGray8,
                       qz::Size{static_cast<int32_t>(inputLayout_.width()),
                                static_cast<int32_t>(inputLayout_.height())});
    setUpFineTune(fineTune_, config, *instance, dataDir_, extraPath_);
  });
  config_ = config;
  inputSizeIndex_ = config.speedTradeoff;
  loaded_ = true;
}

void QzLPDFCOS::detect(const cv::Mat& image, QzLPCandidateVec& candidates) {
  detectSingle(*this, image, candidates, raise, "QzLPCandidateVec size is invalid.");
}

void QzLPDFCOS::detectBatch(const std::vector<cv::Mat>& images,
                            std::vector<QzLPCandidateVec>& results) {
  // Only the count of input-size indices matters: the network takes its declared input.
  startHeadDetection(net_.get(), images.size(), 1, inputSizeIndex_, !inputs_.empty(), results,
                     raise);
  // Reading images[0] relies on the count check in the call above. decodeOutputs needs this size
  // to turn fractions into pixels.
  imageSize_ = qz::Size{images[0].cols, images[0].rows};
  preprocess(images);
  net_->run(inputs_, outputs_);
  decodeOutputs(results);
  if (fineTune_.active()) fineTune_.refine(images, results);
}

void QzLPDFCOS::preprocess(const std::vector<cv::Mat>& images) {
  // The network takes its declared input, whatever the configured input-size index.
  const qz::FrameFormat frameFormat = qz::formatTensorToFrame(
      inputLayout_.format(), inputLayout_.dataType(), static_cast<int>(qz::ChannelOrder::kRGB));
  if (frameFormat == qz::FrameFormat::kUnknown) {
    throw qz::Exception(qz::kStatusUnsupported, "The network input is neither u8 nor f32.");
  }
  qz::TensorSize shape = inputLayout_.size();
  // Only the batch axis of the declared shape is replaced, by the number of images.
  shape[0] = images.size();
  inputs_[0].reuse(qz::TensorLayout(inputLayout_.dataType(), inputLayout_.format(), shape));
  const qz::Size workSize = workFrame_.size();
  for (size_t i = 0; i < images.size(); ++i) {
    const cv::Mat gray = detectorGrayImage(images[i]);
    if (gray.empty()) raise(5, "Incorrect input image.");
    // The image fills the whole input without a border, so a fraction of the input width or height
    // is the same fraction of the image and decoding needs no offset.
    qz::resizeFrame(detectorGrayFrame(gray), workSize, workFrame_, qz::ResizeMethod::kArea);
    // The grey plane goes to all three channels, in the tensor's element type; the
    // network does any normalisation itself.
    qz::Frame target = tensorFrame(inputs_[0], i, frameFormat);
    qz::colorConvert(workFrame_, frameFormat, target);
  }
}

void QzLPDFCOS::decodeOutputs(std::vector<QzLPCandidateVec>& results) {
  if (outputs_.empty() || !outputs_[0].initialized() ||
      outputs_[0].layout().size().axisCount() == 0) {
    raise(5, "CNN output size is invalid.");
  }
  if (outputs_[0].dimSize(0) != 1) raise(6, "Batched NMS postprocessing is not supported.");
  results.emplace_back();
  const qz::Size workSize = workFrame_.size();
  qz::processPredictions(outputs_, predictions_, workSize.width, workSize.height, false, false,
                         false);
  qz::nmsPostProcess(predictions_, nmsResult_, 1, kMinScore, 0.2f, 100, true);

  constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
  const float width = static_cast<float>(imageSize_.width);
  const float height = static_cast<float>(imageSize_.height);
  QzLPCandidateVec kept;
  for (const QzRawDetection& d : readDetections(nmsResult_, raise)) {
    if (!d.finite() || !(d.score >= kMinScore) || d.classId != kPlateClass) continue;
    // Positions come from the clamped copy c, while score and class are read from d. Boxes of zero
    // or reversed extent are dropped next, before the minimum of one pixel could make them look
    // real.
    const QzRawDetection c = d.clamped();
    if (!(c.x2 - c.x1 > 0.0f) || !(c.y2 - c.y1 > 0.0f)) continue;
    // Width comes from the difference of the fractions, not from truncated edges: on an image 100
    // wide, 0.125 to 0.25 gives x = 12 and w = 12, not 13. The height compared with minPlateHeight
    // below is in image pixels, after cropping.
    const qz::Rect box =
        qz::Rect{qzTruncClamp(width * c.x1, 0, kIntMax), qzTruncClamp(height * c.y1, 0, kIntMax),
                 std::max(1, qzTruncClamp(width * (c.x2 - c.x1), 0, kIntMax)),
                 std::max(1, qzTruncClamp(height * (c.y2 - c.y1), 0, kIntMax))}
            .crop(imageSize_);
    // A box clipped to nothing (it began at the image's last edge) is no plate.
    if (box.empty() || box.height < config_.minPlateHeight) continue;
    QzLPCandidate candidate;
    candidate.x = box.x;
    candidate.y = box.y;
    candidate.w = box.width;
    candidate.h = box.height;
    candidate.confidence = d.confidence();
    candidate.confidence2 = candidate.confidence;
    kept.push_back(candidate);
  }
  // Merging comes after the filters, so a box that is too low cannot take the place of a valid
  // one.
  results.back() = mergeNestedCandidates(kept);
}

std::shared_ptr<QzILPD> createLPDFCOS(const std::string& dataDir, const std::string& extraPath,
                                      const QzLPDConfig& config, int32_t typeBit) {
  return std::make_shared<QzLPDFCOS>(dataDir, extraPath, config, typeBit);
}
