#include "reading/qzPlateReading.h"

namespace {

class QzPlaceholderReadStage final : public QzPlateReadStage {
 public:
  int32_t readPlates(const QzPlateReadRequest& request, QzPlateSlot*, uint32_t, uint32_t* count,
                     std::vector<QzDetectionBox>& boxes) override {
    boxes.clear();
    if (count != nullptr) *count = 0;
    if (request.luma == nullptr || request.luma->width == 0) return 1;
    return 0;
  }
};

}  // namespace

QzPlateReadStage::~QzPlateReadStage() = default;

QzPlateReadStage& defaultPlateReadStage() {
  static QzPlaceholderReadStage stage;
  return stage;
}
