#include "engine/qzFrameDriver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <opencv2/core.hpp>

#include "common/qzFrameInput.h"
#include "common/qzUtilities.h"
#include "countries/qzCountryRegistry.h"
#include "engine/qzIgnoreRects.h"
#include "engine/qzLPREngine.h"
#include "engine/qzPlateFormatMatch.h"
#include "reading/qzPlateReading.h"
#include "reading/qzPlateStatus.h"

namespace {

int16_t clampToInt16(int32_t v) {
  return static_cast<int16_t>(std::clamp<int32_t>(v, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

int32_t clampToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// The plane descriptors as the reader receives them. Sizes beyond int16 stop at its ends; a step
// taken from a negative width becomes a huge unsigned value that the checks below refuse.
QzImageDesc planeDesc(int32_t width, int32_t height, int64_t step, const void* data) {
  QzImageDesc desc;
  desc.width = clampToInt16(width);
  desc.height = clampToInt16(height);
  desc.step = static_cast<uint64_t>(step);
  desc.data = data;
  desc.channels = 1;
  desc.bytesPerChannel = 1;
  desc.planeCount = 1;
  return desc;
}

// The size checks of one plane, before the general descriptor validation.
int32_t checkPlane(const QzImageDesc& desc) {
  if (desc.width <= 0 || desc.height <= 0 || desc.step == 0) return QZ_LPR_ERR_INVALID_ARG;
  if (static_cast<uint64_t>(desc.height) > 0x3FFF0001ull / desc.step) return QZ_LPR_ERR_FAILED;
  if (desc.step < static_cast<uint64_t>(desc.width)) return QZ_LPR_ERR_INVALID_ARG;
  return QZ_LPR_OK;
}

QZ_LPR_Rect scaleRect(int64_t x, int64_t y, int64_t w, int64_t h, const QZ_LPR_Frame& frame,
                      int32_t videoWidth, int32_t videoHeight) {
  return QZ_LPR_Rect{
      scaleToFrame(x, frame.width, videoWidth), scaleToFrame(y, frame.height, videoHeight),
      scaleToFrame(w, frame.width, videoWidth), scaleToFrame(h, frame.height, videoHeight)};
}

int32_t clampedSum(int32_t a, int32_t b) {
  return clampToInt32(static_cast<int64_t>(a) + static_cast<int64_t>(b));
}

// A character confidence in tenths of a percent as a percent: 1,010 and above give 100, the rest
// are divided by 10 and kept within 0..100 (1,009 -> 100, 999 -> 99, 5 -> 0, -20 -> 0).
uint8_t charConfidencePercent(int32_t tenths) {
  if (tenths >= 1010) return 100;
  return static_cast<uint8_t>(std::clamp(tenths / 10, 0, 100));
}

// Matches a kept reading against the country's plate formats: unless minChars is 2 the best
// format template is searched (this may shorten the text), then a reading of detector class 0 has
// one look-alike character corrected when that makes it fit a format. Sets formatIndex.
void matchPlateFormats(QzPlateSlot& slot, const QzCountryRules& rules, uint32_t minChars) {
  if (minChars != 2) slot.formatIndex = findBestFormatTemplate(slot, rules);
  if (slot.candidateClass == 0) applyPlateFormat(rules, slot);
}

// Copies one record from one kept reading (see runFrameDriver, step "fill").
void fillRecord(const QzPlateSlot& reading, const QZ_LPR_Frame& frame, int32_t videoWidth,
                int32_t videoHeight, const bool featureOn[3], QZ_LPR_LPInfoEx& record,
                QzLPScores& score) {
  std::memset(&record, 0, sizeof(record));
  std::memset(&score, 0, sizeof(score));
  record.confidence = std::max(0, clampedSum(reading.statusScore, reading.plateConfidence));
  record.id = 0;
  copyTextField(record.text, sizeof(record.text), fieldText(reading.text, sizeof(reading.text)));
  record.firstTime = frame.time;
  record.lastTime = frame.time;
  record.box = scaleRect(reading.x, reading.y, reading.width, reading.height, frame, videoWidth,
                         videoHeight);

  const int32_t featureConfidence[3] = {reading.countryConfidence, reading.regionConfidence,
                                        reading.typeConfidence};
  int32_t* recordConfidence[3] = {&record.countryConfidence, &record.stateConfidence,
                                  &record.typeConfidence};
  const char* labels[3] = {reading.country, reading.region, reading.type};
  char* recordLabels[3] = {record.country, record.state, record.type};
  const std::vector<QzLabelScore>* ranks[3] = {&reading.countryList, &reading.regionList,
                                               &reading.typeList};
  QZ_LPR_AdvFeatureCandidate* candidates[3] = {record.countryCandidates, record.stateCandidates,
                                               record.typeCandidates};
  int32_t* scoreConfidence[3] = {&score.countryConfidence, &score.stateConfidence,
                                 &score.typeConfidence};
  for (int k = 0; k < 3; ++k) {
    if (!featureOn[k]) continue;
    *recordConfidence[k] = std::max(0, clampedSum(reading.statusScore, featureConfidence[k]));
    copyTextField(recordLabels[k], QZ_LPR_TEXT_SIZE,
                  fieldText(labels[k], QzPlateReading::kLabelSize));
    *scoreConfidence[k] = featureConfidence[k];
    const size_t n = std::min<size_t>(ranks[k]->size(), QZ_LPR_MAX_RANKS);
    for (size_t r = 0; r < n; ++r) {
      candidates[k][r].score = (*ranks[k])[r].score;
      copyTextField(candidates[k][r].label, QZ_LPR_TEXT_SIZE, (*ranks[k])[r].label);
    }
  }

  score.formatIndex = reading.formatIndex;
  score.textScore = reading.textScore;
  score.countryScore = reading.countryScore;
  score.stateScore = reading.regionScore;
  score.typeScore = reading.typeScore;
  score.statusScore = reading.statusScore;
  score.plateConfidence = reading.plateConfidence;

  record.detectorLabel = clampedSum(reading.candidateClass, 1);

  // One character entry per code point of the text, up to the first empty one.
  size_t codePoints = 0;
  for (const char* p = record.text; *p != '\0'; ++p) {
    if (!isContinuationByte(*p)) ++codePoints;
  }
  const size_t m = std::min(codePoints, QzPlateReading::kMaxChars);
  for (size_t k = 0; k < m; ++k) {
    const QzReadingChar& c = reading.chars[k];
    if (c.utf8[0] == '\0') break;
    QZ_LPR_CharInfo& out = record.chars[k];
    std::memcpy(out.utf8, c.utf8, sizeof(out.utf8));
    out.confidence = charConfidencePercent(c.confidence);
    // Coordinates truncated toward zero; NaN counts as 0, values beyond int32 stop at its ends.
    out.box = scaleRect(saturatingInt(c.x, false), saturatingInt(c.y, false),
                        saturatingInt(c.width, false), saturatingInt(c.height, false), frame,
                        videoWidth, videoHeight);
  }
}

}  // namespace

int32_t scaleToFrame(int64_t value, int32_t frameSize, int32_t videoSize) {
  if (videoSize == 0) return 0;
  const float reciprocal = 1.0f / static_cast<float>(videoSize);
  const float scaled = static_cast<float>(value * frameSize) * reciprocal;
  const float rounded = std::nearbyint(scaled);  // the default mode sends halves to even
  if (!(rounded > -2147483648.0f)) return std::numeric_limits<int32_t>::min();
  if (!(rounded < 2147483647.0f)) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(rounded);
}

int32_t runFrameDriver(QzLPREngine& engine, const QZ_LPR_Frame& frame, QZ_LPR_LPInfoExSet& results,
                       QzLPScores* scores) {
  if (!engine.state || !engine.state->params || !engine.state->lastResults || scores == nullptr) {
    return QZ_LPR_ERR_INVALID_ARG;
  }
  if (!engine.state->context || engine.state->context->frameHeader == nullptr) {
    return QZ_LPR_ERR_NOT_READY;
  }
  QzFrameContext& ctx = *engine.state->context;
  const QZ_LPR_EngineParams& params = *engine.state->params;
  const int32_t videoWidth = ctx.frameHeader->width;
  const int32_t videoHeight = ctx.frameHeader->height;

  // The luma plane is read and written over the video size with the frame's stride: a smaller
  // frame would be read beyond the host's buffer.
  if (frame.width < videoWidth || frame.height < videoHeight || frame.stride < videoWidth) {
    return QZ_LPR_ERR_INVALID_ARG;
  }
  QzImageDesc luma = planeDesc(videoWidth, videoHeight, frame.stride, frame.pixels);
  luma.parent = &luma;
  QzImageDesc plane2 =
      planeDesc(frame.plane2Width, frame.plane2Height, frame.plane2Width, frame.plane2);
  plane2.parent = &plane2;
  for (const QzImageDesc* desc : {&luma, &plane2}) {
    const int32_t status = checkPlane(*desc);
    if (status != QZ_LPR_OK) return status;
  }
  for (const QzImageDesc* desc : {&luma, &plane2}) {
    const int32_t status = validateImageDesc(desc);
    if (status != QZ_LPR_OK) return status;
  }

  // Blank the ignore rectangles in the host's plane.
  cv::Mat lumaMat(videoHeight, videoWidth, CV_8UC1, frame.pixels,
                  static_cast<size_t>(frame.stride));
  if (ctx.ignoreMask.ready) {
    const uint64_t count = std::min<uint64_t>(ctx.ignoreMask.count, QZ_LPR_MAX_IGNORE_RECTS);
    for (uint64_t i = 0; i < count; ++i) fillMaskRect(lumaMat, ctx.ignoreMask.pixelRects[i], 0);
  }

  // Read the plates.
  const QzCountryProfile& profile = ctx.profiles.at(0);
  const uint32_t minChars = static_cast<uint32_t>(params.common.minChars);
  const uint32_t maxChars = static_cast<uint32_t>(params.common.maxChars);
  for (uint32_t i = 0; i < kMaxReadingsPerFrame; ++i) ctx.slots[i].reset();
  QzPlateReadRequest request;
  request.reader = &engine.reader;
  request.params = &params;
  request.profile = &profile;
  request.luma = &luma;
  request.plane2 = &plane2;
  request.maxReadings = kMaxReadingsPerFrame;
  request.minChars = minChars;
  request.maxChars = maxChars;
  uint32_t readCount = 0;
  try {
    const int32_t status = engine.factory->plateReadStage().readPlates(
        request, ctx.slots.data(), static_cast<uint32_t>(ctx.slots.size()), &readCount,
        ctx.detections);
    if (status != 0) return QZ_LPR_ERR_NOT_READY;
  } catch (...) {
    return QZ_LPR_ERR_NOT_READY;
  }
  readCount = std::min(readCount, kMaxReadingsPerFrame);

  // Keep the readings within the character bounds, match them, and move them together.
  uint32_t kept = 0;
  for (uint32_t i = 0; i < readCount; ++i) {
    QzPlateSlot& slot = ctx.slots[i];
    slot.formatIndex = -1;
    if (slot.length < minChars || slot.length > maxChars) continue;
    matchPlateFormats(slot, profile.rules, minChars);
    if (kept != i) ctx.slots[kept] = slot;
    ++kept;
  }

  // The detector boxes of the frame.
  QZ_LPR_LPDInfo& boxes = engine.state->lastResults->detections;
  std::memset(&boxes, 0, sizeof(boxes));
  const size_t boxCount = std::min<size_t>(ctx.detections.size(), QZ_LPR_MAX_DETECTIONS);
  for (size_t i = 0; i < boxCount; ++i) {
    const QzDetectionBox& d = ctx.detections[i];
    boxes.items[i].box = scaleRect(d.x, d.y, d.width, d.height, frame, videoWidth, videoHeight);
    boxes.items[i].detectorLabel = d.classIndex + 1;
  }
  boxes.count = static_cast<int32_t>(boxCount);

  // The records.
  std::memset(&results, 0, sizeof(results));
  const uint32_t n = std::min<uint32_t>(kept, QZ_LPR_MAX_PLATES);
  const QZ_LPR_Configuration& config = params.configuration;
  const bool gulf = isGulfMultiMode(config.Reserved1, config.country);
  const bool featureOn[3] = {config.classifyCountry != 0 || gulf, config.classifyState != 0,
                             config.classifyType != 0};
  for (uint32_t i = 0; i < n; ++i) {
    fillRecord(ctx.slots[i], frame, videoWidth, videoHeight, featureOn, results.records[i],
               scores[i]);
  }
  results.count = static_cast<int32_t>(n);
  return QZ_LPR_OK;
}
