/*
 * Runs a second network over boxes a detector has already found and moves each box to the corners
 * that network predicts. configure creates and loads the network; refine cuts one region per
 * candidate, stretches it to the input size, runs the batch and turns the output fractions back
 * into pixels. The feed uses the channels field, so it must be set before configure. In refine a
 * running index n ties candidate, batch position, crop and output values together, so its two
 * loops must visit the candidates in the same order.
 */
#include "detection/qzBoxFineTune.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "common/qzNumeric.h"
#include "common/qzUtilities.h"
#include "platform/qzException.h"
#include "platform/qzFrame.h"
#include "platform/qzPaths.h"

namespace {

// A float input of the fine-tune network takes each 8-bit pixel times this (about 1/255).
constexpr float kFloatPixelScale = 0.003921569f;

// Both lists are overwritten or cleared, so their earlier content does not matter. The input name
// of kind 4 is the one point where the two public wrappers differ.
void fineTuneNames(int32_t backend, int32_t optLevel, const char* kind4Input,
                   std::vector<std::string>& inputs, std::vector<std::string>& outputs) {
  switch (backend) {
    case 2:
    case 17:
    case 18:
    case 19:
      inputs.clear();
      outputs.clear();
      return;
    case 4:
      inputs = {kind4Input};
      outputs = {"out-box"};
      return;
    case 14:
      inputs = {"model/input_layer1"};
      outputs = {"model/fc2"};
      return;
    // Kind 6 has its own names at optimisation level 1 only; at other levels it breaks out to the
    // shared names below.
    case 6:
      if (optLevel == 1) {
        inputs = {"serving_default_input_1:0"};
        outputs = {"StatefulPartitionedCall:0"};
        return;
      }
      break;
    default:
      break;
  }
  inputs = {"input_1"};
  outputs = {"out-box"};
}

// Gray view of an image: the image itself when it has one channel.
cv::Mat grayOf(const cv::Mat& image) {
  // An image that does not have three channels comes back as it is and shares its pixels, even
  // with two or four channels. refine therefore checks the result again before cutting regions.
  if (image.channels() != 3) return image;
  cv::Mat gray;
  cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY);
  return gray;
}

}  // namespace

void cnnFineTuneTensorNames(int32_t backend, int32_t optLevel, std::vector<std::string>& inputs,
                            std::vector<std::string>& outputs) {
  fineTuneNames(backend, optLevel, "data", inputs, outputs);
}

void fineTuneTensorNames(int32_t backend, int32_t optLevel, std::vector<std::string>& inputs,
                         std::vector<std::string>& outputs) {
  fineTuneNames(backend, optLevel, "input_1", inputs, outputs);
}

// This test is what rejects a kind: fineTuneNames gives default names to kinds it does not know,
// so a filled name list does not mean support.
bool fineTuneBackendSupported(int32_t backend) {
  switch (backend) {
    case 0:
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
    case 7:
    case 10:
    case 12:
    case 14:
    case 17:
    case 18:
    case 19:
      return true;
    default:
      return false;
  }
}

int32_t fineTuneChannelCount(int32_t backend) {
  switch (backend) {
    case 0:
    case 1:
    case 2:
    case 5:
    case 6:
    case 7:
    case 19:
      return 1;
    default:
      return 3;
  }
}

cv::Rect fineTuneCrop(const QzLPCandidate& candidate, int32_t cols, int32_t rows) {
  // The sums run in 64 bits so that large coordinates cannot overflow. An odd side puts the extra
  // pixel on the right and bottom: x = 100, w = 5, h = 3 gives side 5, half 2, left 98 and right
  // 108, which is 2 pixels before the box and 3 after it.
  const int64_t side = std::max(candidate.w, candidate.h);
  const int64_t half = side / 2;
  int64_t left = static_cast<int64_t>(candidate.x) - half;
  int64_t top = static_cast<int64_t>(candidate.y) - half;
  int64_t right = left + candidate.w + side;
  int64_t bottom = top + candidate.h + side;
  // Near an edge the region shrinks instead of shifting. In a 640 pixel wide image, x = 560, w =
  // 80, h = 20 gives left 520 and right 680, cut to 639, so the width is 119.
  right = std::min<int64_t>(right, cols - 1);
  bottom = std::min<int64_t>(bottom, rows - 1);
  left = std::max<int64_t>(left, 0);
  top = std::max<int64_t>(top, 0);
  // Limiting can leave right below left when the box starts beyond the image. Left 700 and right
  // 639 give x = 639 and w = 61, which ends at 700 and fails the test below in a 640 wide image.
  const int64_t x = std::min(left, right);
  const int64_t y = std::min(top, bottom);
  const int64_t w = std::llabs(right - left);
  const int64_t h = std::llabs(bottom - top);
  // A box outside the image (never produced by a detector) gives an empty region
  // rather than one that reaches beyond the pixels.
  if (x < 0 || y < 0 || x + w > cols || y + h > rows) return cv::Rect(0, 0, 0, 0);
  return cv::Rect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
                  static_cast<int>(h));
}

void QzBoxFineTune::fail(int32_t code, const std::string& message) const {
  traits_.raise(code, message);
  throw QzDetectionError(code, message);  // traits_.raise always throws
}

void QzBoxFineTune::configure(const QzLPDConfig& config, qz::BackendInstance& instance,
                              int32_t deviceType, const std::string& dataDir,
                              const std::string& extraPath) {
  std::vector<std::string> inputNames;
  std::vector<std::string> outputNames;
  traits_.tensorNames(config.backend, config.optLevel, inputNames, outputNames);
  if (!fineTuneBackendSupported(config.backend) || config.country == 59) {
    fail(2, "Bbox finetuning is not available for this backend.");
  }
  // The old network is released before the new one is created. If creation then fails, active() is
  // false and refine returns its lists unchanged.
  net_.reset();
  std::unique_ptr<qz::INetBackend> created;
  try {
    created = instance.createNetBackend(deviceType, config.deviceId);
  } catch (const qz::Exception& e) {
    fail(4, e.message());
  } catch (...) {
    fail(4, "Can't load CNN FT model.");
  }
  // This check stands outside the try block, since the catch-all there would turn its code 2 into
  // code 4.
  if (!created) fail(2, "CNN not available.");
  net_ = std::move(created);
  try {
    if (config.backend == 2) net_->setOption(qz::kOptionPrecision, 1);
    // The crops are resized to the declared input; all candidates of a frame form one batch.
    qz::NetInputFeed feed;
    feed.channels = channels;
    feed.maxBatch = qz::kMaxNetBatch;
    // Built from the constant refine multiplies by, so a changed pixel scale reaches the feed and
    // the batch together.
    feed.floatValues = {0.0f, 255.0f * kFloatPixelScale, false};
    net_->setInputFeed(feed);
    net_->load(qz::joinPaths(dataDir, config.boxModelFile, "", "", ""), inputNames, outputNames,
               optModelSuffix(config.backend, 0, config.optLevel), extraPath);
  } catch (const qz::Exception& e) {
    fail(4, e.message());
  } catch (...) {
    fail(4, "Can't load CNN FT model.");
  }
}

void QzBoxFineTune::refine(const std::vector<cv::Mat>& images,
                           std::vector<QzLPCandidateVec>& results) {
  // The lists are copied first because results is cleared at once. The early returns move the copy
  // back; an exception before the final loop leaves results empty.
  std::vector<QzLPCandidateVec> detected = results;
  results.clear();
  if (!net_) {
    results = std::move(detected);
    return;
  }
  const int32_t format = net_->query(qz::kQueryInputFormat);
  if (format != 0 && format != 1) {
    throw std::runtime_error("Unsupported input tensor data format.");
  }
  if (detected.size() > images.size()) fail(6, "More candidate lists than images.");
  // Only the first image is checked here. Later ones are checked in the crop loop, and only if
  // they have candidates.
  if (!images.empty()) {
    const int32_t c = images[0].channels();
    if (c != 1 && c != 3) fail(5, "Incorrect input image channels count: " + std::to_string(c));
  }
  const qz::TensorLayout layout = net_->getInputLayout(0);
  const qz::TensorSize& declared = layout.size();
  if (declared.axisCount() != 4) fail(5, "Incorrect fine-tune input size.");
  // Format 0 keeps height and width on axes 2 and 3, format 1 on axes 1 and 2: {1, 1, 32, 64} and
  // {1, 32, 64, 1} both give hf 32 and wf 64.
  const size_t wf = format == 0 ? declared[3] : declared[2];
  const size_t hf = format == 0 ? declared[2] : declared[1];
  if (wf == 0 || hf == 0) fail(5, "Incorrect fine-tune input size.");

  size_t count = 0;
  for (const QzLPCandidateVec& list : detected) count += list.size();
  if (count == 0) {
    results = std::move(detected);
    return;
  }

  // Every crop is resized as one 8-bit plane into its batch position; the channel
  // axis is tiled afterwards when the network takes three channels.
  const qz::TensorFormat tensorFormat =
      format == 0 ? qz::TensorFormat::kNCHW : qz::TensorFormat::kNHWC;
  // The single channel axis goes in at the place the format wants: five crops of 32 rows and 64
  // columns become {5, 1, 32, 64} or {5, 32, 64, 1}.
  qz::TensorSize shape{count, hf, wf};
  shape.insert(format == 0 ? 1 : 3, 1);
  if (!batch_.initialized() || batch_.layout().size() != shape ||
      batch_.layout().format() != tensorFormat ||
      batch_.layout().dataType() != qz::TensorDataType::kU8) {
    batch_.reuse(qz::TensorLayout(qz::TensorDataType::kU8, tensorFormat, shape));
  }

  std::vector<cv::Rect> crops;
  crops.reserve(count);
  size_t n = 0;
  for (size_t k = 0; k < detected.size(); ++k) {
    if (detected[k].empty()) continue;
    const cv::Mat gray = grayOf(images[k]);
    if (gray.depth() != CV_8U || gray.channels() != 1) {
      fail(5, "Incorrect input image channels count: " + std::to_string(images[k].channels()));
    }
    for (const QzLPCandidate& candidate : detected[k]) {
      const cv::Rect crop = fineTuneCrop(candidate, gray.cols, gray.rows);
      uint8_t* slot = batch_.data(n);
      // An empty region still takes a batch position, filled with zeros, so that later candidates
      // keep their index. Its output is ignored below.
      if (crop.width <= 0 || crop.height <= 0) {
        std::memset(slot, 0, wf * hf);
      } else {
        // The region is a window into the whole image, so rows are a full image stride apart and
        // the last row counts only its own pixels. With stride 640, a 160 x 100 crop spans 640 *
        // 99 + 160 = 63520 bytes.
        const size_t stride = gray.step[0];
        const qz::Frame source = qz::Frame::wrap(
            qz::FrameFormat::kGray8, qz::Size{crop.width, crop.height},
            const_cast<uint8_t*>(gray.ptr<uint8_t>(crop.y) + crop.x), stride,
            stride * static_cast<size_t>(crop.height - 1) + static_cast<size_t>(crop.width));
        qz::Frame target = qz::Frame::wrap(
            qz::FrameFormat::kGray8, qz::Size{static_cast<int32_t>(wf), static_cast<int32_t>(hf)},
            slot, wf, wf * hf);
        // The aspect ratio is not kept. That does no harm because the outputs are fractions of the
        // crop's own width and height.
        qz::resizeFrame(source, qz::Size{static_cast<int32_t>(wf), static_cast<int32_t>(hf)},
                        target, qz::ResizeMethod::kLinear);
      }
      crops.push_back(crop);
      ++n;
    }
  }

  qz::Tensor input = batch_;
  // A network with 8-bit input gets the raw pixels. Scaling comes before tiling, so one plane per
  // crop is converted rather than three.
  if (layout.dataType() == qz::TensorDataType::kF32) {
    qz::tensor_convert(batch_, floatBatch_, qz::TensorDataType::kF32);
    qz::tensor_mul(floatBatch_, kFloatPixelScale);
    input = floatBatch_;
  }
  if (channels == 3) qz::tensor_tile(input, input, format == 0 ? 1 : 3, 3);

  // Starting from an empty tensor lets the check below catch a run that wrote nothing, instead of
  // reading the previous call's values.
  outputs_.assign(1, qz::Tensor());
  net_->run({input}, outputs_);
  if (outputs_.empty() || !outputs_[0].initialized()) fail(5, "CNN FT output size is invalid.");
  qz::Tensor values;
  if (outputs_[0].layout().dataType() == qz::TensorDataType::kF16) {
    qz::tensorFp16ToFp32(qz::cpuTensor(outputs_[0]), values);
  } else if (outputs_[0].layout().dataType() != qz::TensorDataType::kF32 ||
             !outputs_[0].layout().isContinuous()) {
    qz::tensor_convert(qz::cpuTensor(outputs_[0]), values, qz::TensorDataType::kF32);
  } else {
    values = qz::cpuTensor(outputs_[0]);
  }
  // The loop below reads four floats per candidate through a raw pointer, so the count must match
  // exactly.
  if (values.layout().elementCount() != 4 * count) fail(5, "CNN FT output size is invalid.");
  const float* p = values.data<float>();

  n = 0;
  for (size_t k = 0; k < detected.size(); ++k) {
    const QzLPCandidateVec& list = detected[k];
    QzLPCandidateVec refined;
    refined.reserve(list.size());
    const int32_t cols = images[k].cols;
    const int32_t rows = images[k].rows;
    for (size_t i = 0; i < list.size(); ++i, ++n) {
      QzLPCandidate candidate = list[i];
      const cv::Rect& crop = crops[n];
      bool keep = crop.width <= 0 || crop.height <= 0;
      if (!keep && traits_.keepNearBoxes) {
        // Compares the boxes as detected, not as refined, so the outcome does not depend on the
        // order of the list.
        for (size_t j = 0; j < list.size() && !keep; ++j) {
          keep = j != i && boxesNear(candidateRect(list[i]), candidateRect(list[j]));
        }
      }
      // A refinement with a value that is not finite would clamp to an image edge: the detector's
      // box stays.
      const float* q = p + 4 * n;
      keep = keep || !std::isfinite(q[0]) || !std::isfinite(q[1]) || !std::isfinite(q[2]) ||
             !std::isfinite(q[3]);
      if (!keep) {
        // Offsets are limited to one image size before they are added, so that no
        // network value can overflow; the corners then clamp into the image.
        const auto corner = [](int32_t origin, int32_t extent, float fraction, int32_t limit) {
          const int32_t offset = qzTruncClamp(static_cast<float>(extent) * fraction, -limit, limit);
          return std::min(std::max(origin + offset, 0), limit - 1);
        };
        const int32_t x1 = corner(crop.x, crop.width, q[0], cols);
        const int32_t y1 = corner(crop.y, crop.height, q[1], rows);
        const int32_t x2 = corner(crop.x, crop.width, q[2], cols);
        const int32_t y2 = corner(crop.y, crop.height, q[3], rows);
        // The network may give the two corners in either order: x1 = 180 and x2 = 100 still give x
        // = 100 and w = 80. Equal corners give a size of 0.
        candidate.x = std::min(x1, x2);
        candidate.y = std::min(y1, y2);
        candidate.w = std::max(x1, x2) - candidate.x;
        candidate.h = std::max(y1, y2) - candidate.y;
      }
      refined.push_back(candidate);
    }
    // Empty lists are added too, so list k still belongs to image k.
    results.push_back(std::move(refined));
  }
}
