/*
 * Loads a rectifier and recognizer pair for a country, runs plate crops through it and turns the
 * best scores into labels. setUp must succeed first, as it fixes the row layout that runBatches
 * checks before it passes rows to the caller's sink. The crop helpers produce the input, either as
 * views of the reading image or as colour images converted from the frame's planes. Crops,
 * classes, lists and candidates are matched by position alone, so a candidate without pixels still
 * takes up an entry.
 */
#include "reading/qzRecognizerBase.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "common/qzNumeric.h"
#include "countries/qzCapabilities.h"
#include "platform/qzException.h"
#include "platform/qzPaths.h"
#include "qz_lpr.h"
#include "reading/qzNetRunner.h"

namespace {

constexpr int32_t kStatusNoRuleGroup = -6;
constexpr int32_t kStatusBadRowLength = -11;
constexpr int32_t kStatusException = -15;
constexpr int32_t kRecognizerNetKind = 6;

// Bytes of `rows` rows `step` apart, as the host's buffer holds them; throws when the product
// does not fit in size_t.
size_t planeBytes(uint64_t step, int32_t rows) {
  // A negative row count is taken as zero, which also skips the division below.
  const uint64_t r = rows > 0 ? static_cast<uint64_t>(rows) : 0;
  // Dividing the limit finds the overflow before the product is formed, as a wrapped product would
  // understate the plane's size.
  if (r != 0 && step > std::numeric_limits<size_t>::max() / r)
    throw qz::Exception(qz::kStatusBadArgument, "The frame plane is too large.");
  return static_cast<size_t>(step * r);
}

}  // namespace

QzRecognizerBase::~QzRecognizerBase() = default;

// The layout numbers and settings stay, but hasNetworks turns false, so runBatches skips its
// batches until the next set-up.
void QzRecognizerBase::release() {
  rectifierBackend.reset();
  recognizerBackend.reset();
  inputTensors.clear();
  outputTensors.clear();
  initialised = 0;
}

// Relies on the caller having released first: the -6 return neither releases nor clears
// `initialised`, though country, classCount and textClasses have already changed by then.
int32_t QzRecognizerBase::setUp(const char* dataDir, const char* extraPath,
                                const QzCountryProfile& source, const QzRecognizerModel& model) {
  try {
    country = source.rules.country;
    classCount = model.classCount;
    textClasses = model.textClasses;
    QzProcessingParams params;
    if (!findRuleGroupParams(source.rules.ruleGroups, source.rules.settings, params) ||
        model.block == nullptr) {
      return kStatusNoRuleGroup;
    }
    const QzEngineSettings& settings = source.rules.settings;
    classifierParams = params.*model.block;
    procMode = settings.procMode;
    backend = settings.backend;
    optLevel = settings.optLevel;
    deviceId = source.rules.deviceId;
    channels = model.channels;
    colourInput = model.colour;
    // The run needs at least one tensor on each side; existing ones are kept, and release empties
    // both vectors.
    if (inputTensors.empty()) inputTensors.emplace_back();
    if (outputTensors.empty()) outputTensors.emplace_back();

    int32_t status = QZ_LPR_OK;
    if (model.withNetworks) {
      const std::string dir = dataDir != nullptr ? dataDir : "";
      QzCnnPairFiles files;
      files.rectifierPath =
          qz::joinPaths(dir, model.fileName(country, backend, model.rectifierFile), "", "", "");
      files.rectifierType = model.rectifierType;
      files.recognizerPath =
          qz::joinPaths(dir, model.fileName(country, backend, model.recognizerFile), "", "", "");
      files.recognizerType = model.recognizerType;
      files.inputWidth = inputWidth;
      files.inputHeight = inputHeight;
      status = createCnnPair(files, kRecognizerNetKind, channels, backend, deviceId, optLevel,
                             procMode, country, extraPath != nullptr ? extraPath : "",
                             rectifierBackend, recognizerBackend);
      if (status == QZ_LPR_OK) {
        // The values per plate; D = M - X - 1 must be a whole number of text positions.
        const int64_t m = checkedElementCount(recognizerBackend->getOutputLayout(0).size(), 1);
        // For example, M = 400 with 39 classes leaves D = 360; with 36 text classes that is 10
        // positions, so the prefix becomes 361 and 361 + 39 gives back 400. D = 0 is accepted too
        // and gives a prefix of 1.
        const int64_t d = m - static_cast<int64_t>(classCount) - 1;
        const int64_t b = textClasses;
        // The order matters: b <= 0 is tested before d % b, which would otherwise divide by zero.
        if (m < 0 || m > std::numeric_limits<int32_t>::max() || d < 0 || b <= 0 || d % b != 0) {
          status = kStatusBadRowLength;
        } else {
          scorePrefixLength = static_cast<int32_t>(1 + d);
        }
      }
      // Drops a pair that loaded but has an unusable row length, so hasNetworks cannot report it
      // as ready.
      if (status != QZ_LPR_OK) release();
    }
    // acceptThreshold takes its threshold level from this copy, not from the argument.
    profile = source;
    if (status == QZ_LPR_OK) initialised = 1;
    return status;
  } catch (...) {
    // Turns any exception into a status and leaves no half-loaded pair behind.
    release();
    return kStatusException;
  }
}

void QzRecognizerBase::runBatches(const std::vector<cv::Mat>& crops,
                                  const std::vector<int32_t>& classes, const BatchSink& sink) {
  // Only positions that have both a crop and a class are run; the surplus of the longer vector is
  // ignored.
  const size_t count = std::min(crops.size(), classes.size());
  const int64_t rowLength = static_cast<int64_t>(scorePrefixLength) + classCount;
  QzNetRunParams run;
  run.channels = channels;
  run.width = inputWidth;
  run.height = inputHeight;
  run.colour = colourInput;
  std::vector<cv::Mat> batch;
  std::vector<size_t> positions;
  // cropsTagged gathers the crops of class g together with their original positions, which the
  // sink needs to put results back in candidate order.
  for (int32_t g = 0; g <= 1; ++g) {
    cropsTagged(crops, classes, count, g, batch, positions);
    if (!hasNetworks() || batch.empty()) continue;
    const QzNetOutput recognized = runRectifiedPair(*rectifierBackend, *recognizerBackend, run,
                                                    batch, inputTensors, outputTensors);
    // The sink walks the rows without a bounds check of its own, so the length is verified first:
    // 3 crops with rows of 400 values need 1200.
    if (!recognized.holds(static_cast<int64_t>(batch.size()) * rowLength)) return;
    sink(recognized.values(), positions);
  }
}

void acceptBestLabels(QzLPCandidateVec& candidates,
                      const std::vector<std::vector<QzLabelScore>>& lists, float threshold,
                      int32_t QzLPCandidate::*score, std::vector<std::string>& labels) {
  // Each pass appends one label, so labels line up with the candidates only if the vector was
  // empty on entry.
  for (size_t i = 0; i < candidates.size(); ++i) {
    const std::vector<QzLabelScore>* list = i < lists.size() ? &lists[i] : nullptr;
    // The unrounded score is compared: with a threshold of 60, a score of 59.7 is refused although
    // it would round to 60, while 87.6 passes and is stored as 88.
    if (list != nullptr && !list->empty() && std::isfinite(list->front().score) &&
        threshold <= list->front().score) {
      candidates[i].*score = qzRoundClamp(list->front().score, std::numeric_limits<int32_t>::min(),
                                          std::numeric_limits<int32_t>::max());
      labels.push_back(list->front().label);
    } else {
      labels.push_back("NA");
    }
  }
}

qz::FrameFormat imageFormatToFrameFormat(int32_t pixelFormat) {
  switch (pixelFormat) {
    case 0:
      return qz::FrameFormat::kGray8;
    case 1:
      return qz::FrameFormat::kYUV2Plane8;
    case 2:
      return qz::FrameFormat::kYUV2Plane13;
    case 3:
      return qz::FrameFormat::kYUV2Plane14;
    // Nothing is refused here; the unknown format makes the later conversion throw.
    default:
      return qz::FrameFormat::kUnknown;
  }
}

cv::Rect recognizerCropRect(const QzLPCandidate& candidate, float margin, cv::Size bounds) {
  // With x = 100, w = 200 and margin 0.25 the span runs from 50 to 350. With x = 10 it runs from
  // -40 to 260, and clipping leaves a width of 260.
  const QzSpan xs = cropSpanWithMargin(candidate.x, candidate.w, margin);
  const QzSpan ys = cropSpanWithMargin(candidate.y, candidate.h, margin);
  const int64_t left = std::max<int64_t>(xs.begin, 0);
  const int64_t top = std::max<int64_t>(ys.begin, 0);
  const int64_t right = std::min<int64_t>(xs.end, bounds.width);
  const int64_t bottom = std::min<int64_t>(ys.end, bounds.height);
  // Also catches a box wholly outside the bounds, where the subtraction would give a negative
  // size.
  if (right <= left || bottom <= top) return cv::Rect();
  return cv::Rect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                  static_cast<int>(bottom - top));
}

cv::Mat cropView(const cv::Mat& source, const cv::Rect& rect) {
  // OpenCV raises an error for a region outside the Mat, and the bounds used for the rectangle
  // need not be the source's size, so it is clipped again here.
  const cv::Rect inside = rect & cv::Rect(0, 0, source.cols, source.rows);
  if (inside.empty()) return cv::Mat();
  // The view shares the source's pixels, so writing to the crop would change the image.
  return source(inside);
}

void candidateCrops(const cv::Mat& source, cv::Size bounds, const QzLPCandidateVec& candidates,
                    float margin, std::vector<cv::Mat>& crops, std::vector<int32_t>& classes) {
  crops.clear();
  classes.clear();
  crops.reserve(candidates.size());
  classes.reserve(candidates.size());
  for (const QzLPCandidate& candidate : candidates) {
    // An empty crop is still pushed, which keeps crops[i] and classes[i] on candidate i.
    crops.push_back(cropView(source, recognizerCropRect(candidate, margin, bounds)));
    classes.push_back(candidate.classIndex);
  }
}

namespace {

// The host's two planes as a frame of the video pixel format, each plane read over step x rows
// bytes.
qz::Frame hostFrame(const QzImageDesc& luma, const QzImageDesc& plane2, int32_t pixelFormat) {
  // The const_cast only satisfies the plane's pointer type; the frame serves purely as a
  // conversion source.
  return qz::Frame(
      imageFormatToFrameFormat(pixelFormat), qz::Size{luma.width, luma.height},
      {qz::FramePlane{static_cast<uint8_t*>(const_cast<void*>(luma.data)),
                      static_cast<size_t>(luma.step), planeBytes(luma.step, luma.height)},
       qz::FramePlane{static_cast<uint8_t*>(const_cast<void*>(plane2.data)),
                      static_cast<size_t>(plane2.step), planeBytes(plane2.step, plane2.height)}});
}

}  // namespace

std::vector<cv::Mat> colourFrameRegions(const QzImageDesc& luma, const QzImageDesc& plane2,
                                        int32_t pixelFormat, const std::vector<cv::Rect>& regions) {
  // Built before any region is looked at, so a plane too large for size_t throws even for an empty
  // region list.
  const qz::Frame frame = hostFrame(luma, plane2, pixelFormat);
  // Negative dimensions become an empty frame, in which no region has a pixel.
  const cv::Rect bounds(0, 0, std::max<int>(luma.width, 0), std::max<int>(luma.height, 0));
  std::vector<cv::Mat> images;
  images.reserve(regions.size());
  bool converted = false;
  for (const cv::Rect& region : regions) {
    const cv::Rect inside = region & bounds;
    if (inside.empty()) {
      // Holds the region's place, so images[i] still answers regions[i].
      images.emplace_back();
      continue;
    }
    cv::Mat bgr(inside.size(), CV_8UC3);
    // The target lies over bgr's own memory and uses its row step, so the converted pixels land in
    // the Mat that is returned.
    qz::Frame target =
        qz::Frame::wrap(qz::FrameFormat::kBGR8, qz::Size{bgr.cols, bgr.rows}, bgr.data,
                        bgr.step[0], bgr.step[0] * static_cast<size_t>(bgr.rows));
    qz::colorConvert(frame, qz::Rect{inside.x, inside.y, inside.width, inside.height},
                     qz::FrameFormat::kBGR8, target);
    images.push_back(bgr);
    converted = true;
  }
  if (!converted) {
    // No pixel to convert: the frame is still refused where its whole conversion would be.
    qz::Frame unused;
    qz::colorConvert(frame, qz::Rect{}, qz::FrameFormat::kBGR8, unused);
  }
  return images;
}

cv::Mat colourFrameImage(const QzImageDesc& luma, const QzImageDesc& plane2, int32_t pixelFormat) {
  const cv::Rect whole(0, 0, std::max<int>(luma.width, 0), std::max<int>(luma.height, 0));
  // front() has an element because one region always yields one image, even if that image is
  // empty.
  return colourFrameRegions(luma, plane2, pixelFormat, {whole}).front();
}
