/*
 * Connects the engine's per-frame request to the plate reader, bounding the number of readings by
 * the slots available.
 */
#include "reading/qzPlateReading.h"

#include <algorithm>

#include "reading/qzReadingPasses.h"

QzPlateReadStage::~QzPlateReadStage() = default;

int32_t QzReadingStage::readPlates(const QzPlateReadRequest& request, QzPlateSlot* slots,
                                   uint32_t slotCount, uint32_t* count,
                                   std::vector<QzDetectionBox>& boxes) {
  boxes.clear();
  if (request.reader == nullptr) return 1;
  // The caller's count is the starting value, because the reader leaves it untouched when the luma
  // plane is missing; the clamp below then still applies to it.
  uint64_t read = count != nullptr ? *count : 0;
  const uint64_t maxReadings = std::min(request.maxReadings, slotCount);
  const int32_t status = request.reader->readPlates(
      passes_, request.params, request.profile, request.luma, request.plane2, slots, &read,
      maxReadings, request.minChars, request.maxChars, boxes);
  if (count != nullptr) *count = static_cast<uint32_t>(std::min<uint64_t>(read, slotCount));
  return status;
}

QzPlateReadStage& defaultPlateReadStage() {
  static QzReadingStage stage(builtInReadingPasses());
  return stage;
}
