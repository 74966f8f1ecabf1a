/*
 * Both builders run the same three stages: validate the batch, fill an 8-bit staging tensor one
 * slice per crop, then convert that tensor to the network's element type and axis order and store
 * it in inputs[0]. OpenCV views laid over the staging memory let resizing and warping write
 * straight into it. Colour pixels therefore sit interleaved in staging whichever format is asked
 * for, and the last stage reorders them for format 0. The warped path differs only in the middle
 * stage, where a finite affine is needed before a slice is written.
 */
#include "reading/qzInputTensor.h"

#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "platform/qzFrame.h"

namespace {

[[noreturn]] void refuse() { throw std::runtime_error("Incorrect input image."); }

// Checks the whole batch before anything is written; returns the crops' channel count.
int checkBatch(const std::vector<cv::Mat>& crops, const std::vector<qz::Tensor>& inputs,
               int32_t format, int32_t width, int32_t height, bool colour) {
  if (inputs.empty() || crops.empty() || (format != 0 && format != 1)) refuse();
  if (width <= 0 || height <= 0) refuse();
  const int channels = crops.front().channels();
  if (channels != (colour ? 3 : 1)) refuse();
  for (const cv::Mat& crop : crops) {
    if (crop.empty() || crop.dims != 2 || crop.depth() != CV_8U || crop.channels() != channels)
      refuse();
  }
  return channels;
}

// A zero-filled u8 tensor (N, H, W) with the channel axis inserted where the format puts it.
qz::Tensor makeStaging(size_t count, int channels, int32_t format, int32_t width, int32_t height) {
  qz::TensorSize size{count, static_cast<size_t>(height), static_cast<size_t>(width)};
  // With 2 colour crops at 64 x 32, {2, 32, 64} becomes {2, 3, 32, 64} for format 0 and {2, 32,
  // 64, 3} for format 1.
  size.insert(format == 0 ? 1 : 3, static_cast<size_t>(channels));
  return qz::Tensor(
      qz::TensorLayout(qz::TensorDataType::kU8, static_cast<qz::TensorFormat>(format), size));
}

// Slice i of the staging tensor seen as an H x W image with interleaved channels.
cv::Mat sliceView(const qz::Tensor& staging, size_t i, int channels, int32_t width,
                  int32_t height) {
  // The view owns no memory, so staging must stay alive and unmoved while it is in use. Slice i
  // starts at the same byte in either format, because a slice takes channels * height * width
  // bytes both ways.
  return cv::Mat(height, width, CV_8UC(channels), staging.data(i, 0, 0, 0),
                 static_cast<size_t>(width) * channels);
}

qz::Frame frameOver(const cv::Mat& image, bool colour) {
  const size_t stride = image.step[0];
  // The last row counts without its padding, since a crop may be a window into a larger image
  // whose buffer ends there. A 100 x 30 BGR crop with stride 5760 spans 29 * 5760 + 300 = 167340
  // bytes. At least one row is required.
  const size_t bytes = (image.rows - 1) * stride + image.cols * image.elemSize();
  return qz::Frame::wrap(colour ? qz::FrameFormat::kBGR8 : qz::FrameFormat::kGray8,
                         qz::Size{image.cols, image.rows}, image.data, stride, bytes);
}

void resizeInto(const cv::Mat& crop, cv::Mat& target, bool colour) {
  qz::Frame dst = frameOver(target, colour);
  qz::resizeFrame(frameOver(crop, colour), qz::Size{target.cols, target.rows}, dst,
                  qz::ResizeMethod::kArea);
}

// Converts the filled staging tensor to the input's element type and moves it into inputs[0]:
// colour batches are transposed (format 0) or handed over (format 1); grey batches are tiled
// along the channel axis, once for a one-channel network and three times otherwise.
void finishBatch(qz::Tensor& staging, int channels, int32_t netChannels,
                 std::vector<qz::Tensor>& inputs, int32_t format) {
  qz::Tensor& input = inputs.front();
  // Conversion comes before the layout step so that the tensor handed on already has the input's
  // element type.
  if (input.layout().dataType() == qz::TensorDataType::kF32) {
    qz::Tensor scaled;
    qz::tensor_convert(staging, scaled, qz::TensorDataType::kF32);
    qz::tensor_mul(scaled, 1.0f / 255.0f);
    staging = std::move(scaled);
  }
  if (channels == 3) {
    if (format == 0) {
      const qz::TensorSize& s = staging.layout().size();
      // Only the label changes here: the bytes are already interleaved, so {2, 3, 32, 64} is
      // renamed {2, 32, 64, 3} before the transpose really moves them to channel-first order.
      staging.reshape(qz::TensorSize{s[0], s[2], s[3], s[1]}, qz::TensorFormat::kNHWC);
      qz::tensor_transpose(staging, input, {0, 3, 1, 2});
    } else {
      input = std::move(staging);
    }
    return;
  }
  qz_tensor_tile(staging, input, format == 0 ? 1 : 3, netChannels == 1 ? 1 : 3);
}

}  // namespace

int32_t buildInputTensor(const std::vector<cv::Mat>& crops, int32_t netChannels,
                         std::vector<qz::Tensor>& inputs, int32_t format, int32_t width,
                         int32_t height, bool colour) {
  const int channels = checkBatch(crops, inputs, format, width, height, colour);
  qz::Tensor staging = makeStaging(crops.size(), channels, format, width, height);
  for (size_t i = 0; i < crops.size(); ++i) {
    cv::Mat view = sliceView(staging, i, channels, width, height);
    resizeInto(crops[i], view, colour);
  }
  finishBatch(staging, channels, netChannels, inputs, format);
  return 0;
}

int32_t buildWarpedInputTensor(const std::vector<cv::Mat>& crops, int32_t netChannels,
                               const std::vector<float>& affines, std::vector<qz::Tensor>& inputs,
                               int32_t format, int32_t width, int32_t height, bool colour) {
  const int channels = checkBatch(crops, inputs, format, width, height, colour);
  // Dividing counts complete affines and cannot overflow: 17 floats hold 2, so 3 crops are
  // refused.
  if (affines.size() / 6 < crops.size()) refuse();
  qz::Tensor staging = makeStaging(crops.size(), channels, format, width, height);
  cv::Mat source(kWarpSourceHeight, kWarpSourceWidth, CV_8UC(channels));
  cv::Mat scaled(2, 3, CV_32F);
  cv::Mat inverse;
  for (size_t i = 0; i < crops.size(); ++i) {
    // Wraps the six floats without copying; the const_cast is needed by the cv::Mat constructor,
    // and the matrix is only read.
    const cv::Mat affine(2, 3, CV_32F, const_cast<float*>(affines.data() + 6 * i));
    if (!cv::checkRange(affine)) continue;  // the slice stays 0
    scaleAffineToInput(affine, scaled, width, height);
    cv::invertAffineTransform(scaled, inverse);
    // Finite input can still overflow in the scaling, as 3e38 * 128 does in float, so the results
    // are checked again before any pixel is written.
    if (!cv::checkRange(scaled) || !cv::checkRange(inverse)) continue;
    resizeInto(crops[i], source, colour);
    cv::Mat view = sliceView(staging, i, channels, width, height);
    // Without WARP_INVERSE_MAP, warpAffine inverts the matrix it gets, so passing the inverse
    // makes it sample at the scaled affine itself. The view already has the right size and type,
    // so OpenCV keeps its buffer and the pixels land in staging.
    cv::warpAffine(source, view, inverse, view.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                   cv::Scalar::all(0));
  }
  finishBatch(staging, channels, netChannels, inputs, format);
  return 0;
}

int32_t scaleAffineToInput(const cv::Mat& source, cv::Mat& target, int32_t width, int32_t height) {
  const auto is2x3 = [](const cv::Mat& m) {
    return m.dims == 2 && m.rows == 2 && m.cols == 3 && m.type() == CV_32FC1;
  };
  if (!is2x3(source) || !is2x3(target)) return 1;
  // All six values are read before the first write, so source and target may share memory.
  const float s00 = source.at<float>(0, 0), s01 = source.at<float>(0, 1);
  const float s02 = source.at<float>(0, 2), s10 = source.at<float>(1, 0);
  const float s11 = source.at<float>(1, 1), s12 = source.at<float>(1, 2);
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  const float sw = static_cast<float>(kWarpSourceWidth);
  const float sh = static_cast<float>(kWarpSourceHeight);
  target.at<float>(0, 0) = s00 * sw / w;
  target.at<float>(0, 1) = s01 * sw / h;
  // Output pixel x has normalised coordinate 2x / W - 1, and the -1 terms collect in this offset.
  // With s00 = 0.5, s01 = s02 = 0 and W = 64, the offset is 32 and the x factor 1, so x = 0..64
  // covers source columns 32..96, the middle half.
  target.at<float>(0, 2) = (s02 + 1.0f - s00 - s01) * (sw / 2.0f);
  target.at<float>(1, 0) = s10 * sh / w;
  target.at<float>(1, 1) = s11 * sh / h;
  target.at<float>(1, 2) = (s12 + 1.0f - s10 - s11) * (sh / 2.0f);
  return 0;
}
