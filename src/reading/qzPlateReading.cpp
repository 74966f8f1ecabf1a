#include "reading/qzPlateReading.h"

#include <algorithm>
#include <limits>
#include <opencv2/core.hpp>

namespace {

int16_t toInt16(int64_t v) {
  return static_cast<int16_t>(std::clamp<int64_t>(v, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

// The part of the luma plane the detector searches: the region of interest (whole percent of
// the plane) when one is enabled, else the whole plane.
cv::Rect searchArea(const QzLPDHolder& holder, int32_t width, int32_t height) {
  const cv::Rect whole(0, 0, width, height);
  if (!holder.roiEnabled) return whole;
  const auto scale = [](int64_t percent, int32_t size) {
    return static_cast<int32_t>(std::clamp<int64_t>(percent, 0, 100) * size / 100);
  };
  const cv::Rect roi(scale(holder.roiX, width), scale(holder.roiY, height),
                     scale(holder.roiWidth, width), scale(holder.roiHeight, height));
  return roi & whole;
}

// Until the reading pipeline is built: the detector's boxes, no reading.
class QzDetectionOnlyReadStage final : public QzPlateReadStage {
 public:
  int32_t readPlates(const QzPlateReadRequest& request, QzPlateSlot*, uint32_t, uint32_t* count,
                     std::vector<QzDetectionBox>& boxes) override {
    boxes.clear();
    if (count != nullptr) *count = 0;
    const QzImageDesc* luma = request.luma;
    if (luma == nullptr || luma->width <= 0 || luma->height <= 0 || luma->data == nullptr) {
      return 1;
    }
    if (request.reader == nullptr || !request.reader->detectorHolder) return 0;
    const QzLPDHolder& holder = *request.reader->detectorHolder;
    auto* facade = dynamic_cast<QzLPDFacade*>(holder.detector.get());
    if (facade == nullptr || !facade->impl().hasDetector()) return 0;

    const cv::Mat plane(luma->height, luma->width, CV_8UC1, const_cast<void*>(luma->data),
                        static_cast<size_t>(luma->step));
    const cv::Rect area = searchArea(holder, luma->width, luma->height);
    if (area.width <= 0 || area.height <= 0) return 0;
    QzLPCandidateVec candidates;
    try {
      facade->impl().detect(plane(area), candidates);
    } catch (...) {
      return 1;  // a failed detection fails the frame
    }
    for (const QzLPCandidate& c : candidates) {
      if (c.w <= 0 || c.h <= 0) continue;
      boxes.push_back(QzDetectionBox{toInt16(int64_t{c.x} + area.x), toInt16(int64_t{c.y} + area.y),
                                     toInt16(c.w), toInt16(c.h), toInt16(c.classIndex)});
    }
    return 0;
  }
};

}  // namespace

QzPlateReadStage::~QzPlateReadStage() = default;

QzPlateReadStage& defaultPlateReadStage() {
  static QzDetectionOnlyReadStage stage;
  return stage;
}
