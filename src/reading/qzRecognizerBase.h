// What the plate-type recognizer, the multi-feature recognizer and the advanced-feature
// classifiers share: a rectifier network that predicts an affine per plate crop and a recognizer
// network that reads the rectified crops, their set-up from a country profile, and the batch loop
// that runs them.
//
// The recognizer's output row for one plate holds 1 + L x b + X floats: the plate score, a text
// part of L positions over b character classes (not read here), then X class scores in class
// order. L is not configured: init derives it from the loaded network. Example: Qatar's plate-type
// recognizer has b = 27 and X = 52; a row of 323 values gives L = 10 and a score prefix of 271
// values; a row of 324 values fits no L and init fails with -11.
//
// Ownership and threads: the recognizer owns its two networks and tensors; one thread at a time.
#ifndef QZ_READING_QZRECOGNIZERBASE_H_
#define QZ_READING_QZRECOGNIZERBASE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "common/qzFrameInput.h"
#include "countries/qzCountryProfile.h"
#include "countries/qzProcessingParams.h"
#include "detection/qzILPD.h"
#include "platform/qzBackend.h"
#include "platform/qzFrame.h"
#include "platform/qzTensor.h"
#include "reading/qzLabelRanking.h"

// How one recognizer kind is set up for a profile.
struct QzRecognizerModel {
  int32_t textClasses = 0;  // b, character classes per text position
  int32_t classCount = 1;   // X
  int32_t channels = 3;     // network channel count
  bool colour = false;      // crops are three-channel BGR images
  // The parameter block of the matched rule group the recognizer copies; none (-6) when null.
  QzNetParams QzProcessingParams::*block = nullptr;
  // Whether the profile asks for the networks; without them the recognizer is ready and idle.
  bool withNetworks = false;
  // Bare model file name of (country, backend kind, file type), and the file types of the two
  // networks.
  std::string (*fileName)(int32_t, int32_t, int32_t) = nullptr;
  int32_t rectifierFile = 2;
  int32_t recognizerFile = 3;
  int32_t rectifierType = 0;  // model type codes of the failure code
  int32_t recognizerType = 0;
};

class QzRecognizerBase {
 public:
  QzRecognizerBase() = default;
  virtual ~QzRecognizerBase();
  QzRecognizerBase(const QzRecognizerBase&) = delete;
  QzRecognizerBase& operator=(const QzRecognizerBase&) = delete;

  // Frees both networks and every tensor, clears `initialised`. The profile and the parameters
  // stay. The recognizers extend it to clear their flags.
  virtual void release();

  // Crop margin and acceptance threshold of the copied parameter block (slot 0; the threshold at
  // the profile's threshold level).
  float marginRatio() const { return classifierParams.value[0]; }
  float acceptThreshold() const { return classifierParams.minScore(0, profile.thresholdLevel); }
  // Whether both networks are loaded.
  bool hasNetworks() const { return rectifierBackend && recognizerBackend; }

  QzCountryProfile profile;      // copy of the profile given to init
  QzNetParams classifierParams;  // the recognizer's block of the matched parameters
  int32_t procMode = -1;         // processing device kind, from the settings
  int32_t backend = 0;           // engine backend kind, from the settings
  int32_t deviceId = 0;          // from the profile's rules
  int32_t optLevel = 0;          // from the settings
  int32_t country = 0;           // country of the profile's rules
  std::unique_ptr<qz::INetBackend> rectifierBackend;
  std::unique_ptr<qz::INetBackend> recognizerBackend;
  std::vector<qz::Tensor> inputTensors;
  std::vector<qz::Tensor> outputTensors;
  int32_t classCount = 0;         // X
  int32_t textClasses = 0;        // b
  int32_t scorePrefixLength = 0;  // 1 + L x b
  int32_t initialised = 0;        // 1 after a successful init
  int32_t channels = 0;
  int32_t inputWidth = 64;
  int32_t inputHeight = 32;
  bool colourInput = false;

 protected:
  // The common init after the caller's release and flags. country := the profile's; X, b,
  // channels and colour from `model`; then:
  // - no rule group of the profile accepts its settings, or the model names no block: -6
  //   (profile not copied);
  // - the block and the settings are copied; when the model asks for networks the rectifier
  //   (model.rectifierFile) and then the recognizer (model.recognizerFile) are created, and the
  //   recognizer's per-plate output length M (an int64 product of output 0's axes from 1 on)
  //   must be 1 + D + X with D a non-negative multiple of b, else -11 (also for an M that does
  //   not fit in int32);
  // - a network failure is the code of createCnnBackend; any failure releases;
  // - the profile is copied (also after a network failure); 0 sets `initialised`.
  // Any exception: release, -15.
  int32_t setUp(const char* dataDir, const char* extraPath, const QzCountryProfile& profile,
                const QzRecognizerModel& model);

  // Receives the recognizer output of one batch: n rows of scorePrefixLength + X floats, the
  // positions of the batch's crops in the caller's vectors.
  using BatchSink = std::function<void(const float* rows, const std::vector<size_t>& positions)>;

  // Runs the crops of detector class 0, then of class 1, each class as one batch (crops of any
  // other class are never run): the rectifier on the plain crops, whose output must hold exactly
  // 6 values per crop (else std::runtime_error "CNN output is invalid."), multiplied by 1.3, then
  // the recognizer on the crops rectified by those affines. A recognizer output of any other
  // length than n x (scorePrefixLength + X) ends the loop at once, silently: that batch and every
  // later one give nothing. A batch is skipped when it is empty or a network is missing. The run
  // protocol's and the input builders' exceptions pass through; batches finished before stay.
  void runBatches(const std::vector<cv::Mat>& crops, const std::vector<int32_t>& classes,
                  const BatchSink& sink);
};

// One answer per candidate, appended to `labels`: the first entry of the candidate's list when the
// list exists, is not empty and its score is finite and reaches `threshold` (equal passes; NaN and
// +/-inf never: a broken network output is no best label);
// the candidate's `score` field then takes that score rounded to the nearest integer (ties to
// even, clamped to int32). Otherwise "NA", and the field stays.
void acceptBestLabels(QzLPCandidateVec& candidates,
                      const std::vector<std::vector<QzLabelScore>>& lists, float threshold,
                      int32_t QzLPCandidate::*score, std::vector<std::string>& labels);

// The frame format of the engine's video pixel format: 0 -> 1 (grey), 1 -> 8, 2 -> 13, 3 -> 14,
// any other value -> 0 (unknown).
qz::FrameFormat imageFormatToFrameFormat(int32_t pixelFormat);

// The crop of a candidate widened by `margin` times its size on each side, clipped to `bounds`:
// x0 = trunc(x - m w), x1 = trunc((2m + 1) w + x0) (32-bit float), the same for y; left =
// max(x0, 0), width = min(x1, bounds width) - left. A candidate on the left edge so gets a narrower
// crop whose right end still comes from the unclipped x0. Empty when nothing is left.
cv::Rect recognizerCropRect(const QzLPCandidate& candidate, float margin, cv::Size bounds);

// The crop of `rect` of `source` as a view (an empty Mat for an empty rectangle; the input
// builders refuse it when it is classified).
cv::Mat cropView(const cv::Mat& source, const cv::Rect& rect);

// The crops (views of `source`) and detector classes of the candidates, in candidate order: the
// recognizerCropRect of each candidate within `bounds` (the reading image's size).
void candidateCrops(const cv::Mat& source, cv::Size bounds, const QzLPCandidateVec& candidates,
                    float margin, std::vector<cv::Mat>& crops, std::vector<int32_t>& classes);

// The whole frame as an 8-bit BGR image, converted from its two planes in the video pixel format.
// Each plane is read over step x rows bytes of the host's buffer, as the descriptors give them, so
// nothing past the host's buffers is read: a luma plane shorter than the frame is refused and a
// short second plane is clamped to the chroma rows it holds. Throws qz::Exception for a format
// that does not convert (3, or one that maps to 0 or 1) and for planes that cannot be read.
cv::Mat colourFrameImage(const QzImageDesc& luma, const QzImageDesc& plane2, int32_t pixelFormat);

// The parts `regions` of that frame, each clipped to it, as 8-bit BGR images of their own (an
// empty Mat for a region with nothing inside): pixel for pixel the crops of colourFrameImage, at
// the cost of the regions alone. Throws as colourFrameImage, also when no region holds a pixel.
std::vector<cv::Mat> colourFrameRegions(const QzImageDesc& luma, const QzImageDesc& plane2,
                                        int32_t pixelFormat, const std::vector<cv::Rect>& regions);

#endif  // QZ_READING_QZRECOGNIZERBASE_H_
