// The grid detector's input road against a plain reference: the image scaled into the input's top
// left corner with OpenCV's area resize, black elsewhere, then converted (pixel - 127 for f32
// inputs) and repeated over the input's channels. Random frames of several sizes at every input
// index, in both layouts, both element types and both channel counts, must give the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "detection/qzLPDCNN.h"
#include "qzDetectionTestUtil.h"

namespace {

// The reference input of one image: a dense tensor of the network's shape.
std::vector<uint8_t> referenceInput(const cv::Mat& image, int32_t inputW, int32_t inputH, bool nhwc,
                                    bool f32, int32_t channels) {
  // This only shares the pixels of a one-channel image; nothing below writes to them, so the
  // caller's frame stays as it was.
  cv::Mat gray = image;
  if (image.channels() == 3) cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY);
  // The fit tries the full input width first and falls back to the full height when the rows don't
  // fit. At 384 x 288, a 1920 x 1080 frame gives 0.5625 * 384 = 216 rows and stays; a 300 x 900
  // frame would give 1152 rows, so it becomes 96 x 288. The single-precision division before the
  // multiplication and the truncation both matter: another order could end one row or column away.
  int32_t scaledW = inputW;
  int32_t scaledH = static_cast<int32_t>(
      static_cast<float>(image.rows) / static_cast<float>(image.cols) * static_cast<float>(inputW));
  if (scaledH > inputH) {
    scaledW = static_cast<int32_t>(static_cast<float>(image.cols) / static_cast<float>(image.rows) *
                                   static_cast<float>(inputH));
    scaledH = inputH;
  }
  scaledW = std::max(scaledW, 1);
  scaledH = std::max(scaledH, 1);
  cv::Mat scaled;
  cv::resize(gray, scaled, cv::Size(scaledW, scaledH), 0, 0, cv::INTER_AREA);
  cv::Mat boxed;
  // Padding goes below and to the right only, so image coordinates and input coordinates share
  // their origin.
  cv::copyMakeBorder(scaled, boxed, 0, inputH - scaledH, 0, inputW - scaledW, cv::BORDER_CONSTANT,
                     cv::Scalar(0));
  const size_t pixels = static_cast<size_t>(inputW) * static_cast<size_t>(inputH);
  const size_t element = f32 ? sizeof(float) : 1;
  std::vector<uint8_t> out(pixels * static_cast<size_t>(channels) * element);
  for (size_t i = 0; i < pixels; ++i) {
    // The flat index runs across row ends, which works because the bordered image is one
    // continuous block of inputW bytes per row.
    const uint8_t v = boxed.data[i];
    for (int32_t c = 0; c < channels; ++c) {
      // For pixel 5, channel 2 of a three-channel 384 x 288 input this is 5 * 3 + 2 = 17 in NHWC
      // and 2 * 110592 + 5 = 221189 in NCHW.
      const size_t index = nhwc ? i * static_cast<size_t>(channels) + static_cast<size_t>(c)
                                : static_cast<size_t>(c) * pixels + i;
      if (f32) {
        const float f = static_cast<float>(v) - 127.0f;
        // The float is copied bytewise because the output is a byte vector, which must not be
        // written through a float pointer.
        std::memcpy(&out[index * sizeof(float)], &f, sizeof(float));
      } else {
        out[index] = v;
      }
    }
  }
  return out;
}

TEST(LPDCNNInput, SameBytesAsTheAreaResizeReferenceAtEveryIndex) {
  struct Layout {
    const char* name;
    int32_t format;
    qz::TensorDataType type;
    int32_t backend;  // kind 0 feeds three channels, kind 6 one
    int32_t channels;
  };
  const Layout layouts[] = {
      {"NCHW f32 x3", 0, qz::TensorDataType::kF32, 0, 3},
      {"NHWC f32 x3", 1, qz::TensorDataType::kF32, 0, 3},
      {"NCHW u8 x3", 0, qz::TensorDataType::kU8, 0, 3},
      {"NCHW f32 x1", 0, qz::TensorDataType::kF32, 6, 1},
      {"NHWC u8 x1", 1, qz::TensorDataType::kU8, 6, 1},
  };
  const cv::Size frames[] = {{1920, 1080}, {1280, 720}, {640, 480}, {1000, 700}, {300, 900}};
  cv::RNG random(11);
  for (int32_t index = 0; index < 4; ++index) {
    const int32_t inputW = kCnnInputSizes[static_cast<size_t>(index)][0];
    const int32_t inputH = kCnnInputSizes[static_cast<size_t>(index)][1];
    for (const Layout& layout : layouts) {
      // The planes must follow the input size of the index, since detection refuses outputs of
      // another size.
      auto planes = std::make_shared<qzdet::GridPlanes>(inputW, inputH, 1);
      auto script =
          qzdet::gridScript(planes, layout.type, layout.format, inputW, inputH, layout.channels);
      // The cast works for kinds 0 and 6 because their backend id equals the kind, which isn't so
      // for every kind.
      qz::ScopedBackend backend(static_cast<qz::BackendId>(layout.backend), script);
      QzLPDConfig config = qzdet::gridConfig();
      config.backend = layout.backend;
      config.speedTradeoff = index;
      // One detector takes all five frames in turn, so pixels left over from an earlier frame
      // would show up in the border of a later one.
      QzLPDCNN detector("/d", "", config, 4);
      for (const cv::Size& size : frames) {
        const std::string name = std::string(layout.name) + " index " + std::to_string(index) +
                                 " frame " + std::to_string(size.width) + "x" +
                                 std::to_string(size.height);
        cv::Mat frame(size, CV_8UC1);
        // The upper bound is exclusive, so the pixels cover 0 to 255.
        random.fill(frame, cv::RNG::UNIFORM, 0, 256);
        QzLPCandidateVec list;
        detector.detect(frame, list);
        ASSERT_EQ(script->lastInputs.size(), 1u) << name;
        const qz::Tensor& input = script->lastInputs[0];
        const std::vector<uint8_t> want =
            referenceInput(frame, inputW, inputH, layout.format == 1,
                           layout.type == qz::TensorDataType::kF32, layout.channels);
        // Equal sizes are required first, or the comparison below could read past the end of one
        // buffer.
        ASSERT_EQ(input.layout().byteSpan(), want.size()) << name;
        EXPECT_EQ(std::memcmp(input.data(), want.data(), want.size()), 0) << name;
      }
    }
  }
}

}  // namespace
