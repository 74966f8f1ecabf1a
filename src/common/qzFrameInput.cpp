#include "common/qzFrameInput.h"

#include "common/qzUtilities.h"

namespace {

constexpr uint32_t kMaxFrameSize = QZ_LPR_MAX_FRAME_SIZE;
// The largest image the reader accepts: 32,767 rows of 32,767 bytes.
constexpr uint64_t kMaxImageBytes = 0x3FFF0001u;
constexpr int kMaxParentDepth = 16;

int32_t validateAt(const QzImageDesc* desc, int depth) {
  if (desc == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  if (desc->data == nullptr) return QZ_LPR_ERR_NOT_READY;
  if (desc->width <= 0 || desc->height <= 0 || desc->planeCount == 0 ||
      desc->bytesPerChannel < 1 || desc->bytesPerChannel > 16 || desc->channels < 1 ||
      desc->channels > 4 || desc->step == 0) {
    return QZ_LPR_ERR_INVALID_ARG;
  }
  const uint64_t rowBytes = static_cast<uint64_t>(desc->width) * desc->channels *
                            desc->bytesPerChannel;
  if (desc->step < rowBytes) return QZ_LPR_ERR_INVALID_ARG;
  if (static_cast<uint64_t>(desc->height) > kMaxImageBytes / desc->step) {
    return QZ_LPR_ERR_INVALID_ARG;
  }
  const QzImageDesc* parent = desc->parent;
  if (parent == nullptr || parent == desc) return QZ_LPR_OK;

  if (desc->planeCount != 1) return QZ_LPR_ERR_INVALID_ARG;
  if (depth >= kMaxParentDepth) return QZ_LPR_ERR_INVALID_ARG;
  const int32_t parentStatus = validateAt(parent, depth + 1);
  if (parentStatus != QZ_LPR_OK) return parentStatus;
  if (parent->step != desc->step) return QZ_LPR_ERR_INVALID_ARG;
  // Both extents are below 2^30 here (the size check above), so 64-bit sums cannot wrap; the
  // offset is the full pointer difference, so a view far outside its parent is never mistaken
  // for one inside it.
  const auto base = reinterpret_cast<uintptr_t>(parent->data);
  const auto first = reinterpret_cast<uintptr_t>(desc->data);
  if (first < base) return QZ_LPR_ERR_INVALID_ARG;
  const uint64_t offset = first - base;
  const uint64_t parentBytes = static_cast<uint64_t>(parent->height) * parent->step;
  const uint64_t viewBytes = static_cast<uint64_t>(desc->height) * desc->step;
  if (offset > parentBytes || viewBytes > parentBytes - offset) return QZ_LPR_ERR_INVALID_ARG;
  return QZ_LPR_OK;
}

}  // namespace

bool isValidTimeStamp(const QZ_LPR_TimeStamp& stamp) {
  int64_t ticks = 0;
  return timeStampToTicks(stamp, &ticks) == 0;
}

int32_t checkFrame(const QZ_LPR_Frame& frame, int32_t videoPixelFormat) {
  if (frame.width == 0 || frame.height == 0) return QZ_LPR_ERR_INVALID_ARG;
  const auto width = static_cast<uint32_t>(frame.width);
  const auto height = static_cast<uint32_t>(frame.height);
  if (static_cast<uint32_t>(frame.stride) < width) return QZ_LPR_ERR_INVALID_ARG;
  if (width > kMaxFrameSize || height > kMaxFrameSize) return QZ_LPR_ERR_UNSUPPORTED;
  // A negative stride passes the unsigned comparison above but would walk the frame backwards
  // out of the host's buffer.
  if (frame.stride < 0) return QZ_LPR_ERR_INVALID_ARG;
  if (!isValidTimeStamp(frame.time)) return QZ_LPR_ERR_INVALID_ARG;
  if (frame.pixelFormat != videoPixelFormat) return QZ_LPR_ERR_INVALID_ARG;
  return QZ_LPR_OK;
}

int32_t validateImageDesc(const QzImageDesc* desc) { return validateAt(desc, 0); }
