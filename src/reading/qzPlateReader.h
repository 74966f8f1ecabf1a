// The reading components as the engine holds them, the detector holder, and the reading
// pipeline that runs them over one frame (QzPlateReader::readPlates).
//
// The engine embeds one QzPlateReader and owns everything in it: one OCR instance per profile
// record (shared pointers, so that a component may keep an instance alive while the set is
// rebuilt), up to three advanced-feature classifiers, the plate-type and multi-feature
// recognizers, the detector holder, and the OCR mode (the configured Profile). The frame road
// reads these fields for every frame.
#ifndef QZ_READING_QZPLATEREADER_H_
#define QZ_READING_QZPLATEREADER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/qzFrameInput.h"
#include "countries/qzCountryProfile.h"
#include "detection/qzILPD.h"
#include "detection/qzLPD.h"
#include "qz_lpr.h"
#include "reading/qzAdvFeatureClassifier.h"
#include "reading/qzMultiFeatureRecognizer.h"
#include "reading/qzNewOCR.h"
#include "reading/qzPlateTypeRecognizer.h"

// The plate detector as the engine and the reader hold it. configure (re)builds the detector for
// profile record 0; it keeps loaded networks when model files and device settings are unchanged.
// Failures are thrown as QzException whose code is the facade's failure code: 3 the detector
// could not be found, created or configured; 4 its box fine-tune network could not be created;
// 0..2 other faults. detect replaces `candidates` by the candidates of the 8-bit image, in
// pixels of that image; it throws when no detector is configured or the detector fails.
class QzDetectorFacade {
 public:
  virtual ~QzDetectorFacade();
  virtual void configure(const QzCountryProfile& profile) = 0;
  virtual void detect(const cv::Mat& image, QzLPCandidateVec& candidates) = 0;
};

// The detector of a working engine: the detection subsystem's facade behind the engine's
// interface. configure and detect pass the facade's QzLPDException (a QzException) through
// unchanged.
class QzLPDFacade final : public QzDetectorFacade {
 public:
  QzLPDFacade(std::string dataDir, std::string extraPath)
      : impl_(std::move(dataDir), std::move(extraPath)) {}
  // A facade with a creator table of its own (tests put stub detectors in it).
  QzLPDFacade(std::string dataDir, std::string extraPath, std::vector<QzLPDCreator> creators)
      : impl_(std::move(dataDir), std::move(extraPath), std::move(creators)) {}

  void configure(const QzCountryProfile& profile) override { impl_.configure(profile); }
  void detect(const cv::Mat& image, QzLPCandidateVec& candidates) override {
    impl_.detect(image, candidates);
  }
  QzLPD::Impl& impl() { return impl_; }
  const QzLPD::Impl& impl() const { return impl_; }

 private:
  QzLPD::Impl impl_;
};

// The detector and a copy of the region of interest. A new holder has the ROI copy zero and
// disabled; the common parameter group writes it. The reading pipeline takes the region of
// interest from the engine's parameter block, which a new holder does not reset.
struct QzLPDHolder {
  int32_t roiX = 0;  // percent of the frame
  int32_t roiY = 0;
  int32_t roiWidth = 0;
  int32_t roiHeight = 0;
  bool roiEnabled = false;
  std::shared_ptr<QzDetectorFacade> detector;
};

struct QzDetectionBox;
struct QzPlateReading;
class QzReadingPasses;

struct QzPlateReader {
  std::vector<std::shared_ptr<QzNewOCR>> ocrs;                 // index i serves profile record i
  std::unique_ptr<QzAdvFeatureClassifier> countryClassifier;   // kind 1
  std::unique_ptr<QzAdvFeatureClassifier> regionClassifier;    // kind 2
  std::unique_ptr<QzAdvFeatureClassifier> combinedClassifier;  // kind 4
  std::unique_ptr<QzPlateTypeRecognizer> plateTypeRecognizer;
  std::unique_ptr<QzMultiFeatureRecognizer> multiFeatureRecognizer;
  std::unique_ptr<QzLPDHolder> detectorHolder;
  int32_t ocrMode = 0;  // 0 glyph OCR; 6, 7, 9 network OCR

  // Reads the plates of one frame: detects and merges the candidates, runs the passes (the
  // advanced-feature classifiers, the multi-feature recognizer, one text road, the plate-type
  // recognizer; each only when its component exists), resolves the candidates' statuses, joins
  // two-line plates and fills at most maxReadings readings in candidate order.
  //   luma: the 8-bit plane the frame is read in (the reading image, wrapped, not copied);
  //   plane2: the frame's second plane, handed to the passes that read colour;
  //   boxes: receives the detector boxes that pass the plate-width bounds.
  // Returns 0 with *count readings filled (0 is possible); 1 for a null luma descriptor or one
  // without pixels (*count untouched), no OCR object, no parameter block or profile, a failed
  // candidate detection, or any exception; otherwise the non-zero result of the text road,
  // unchanged. On a result other than 0 the readings carry no meaning.
  int32_t readPlates(QzReadingPasses& passes, const QZ_LPR_EngineParams* params,
                     const QzCountryProfile* profile, const QzImageDesc* luma,
                     const QzImageDesc* plane2, QzPlateReading* readings, uint64_t* count,
                     uint64_t maxReadings, uint64_t minChars, uint64_t maxChars,
                     std::vector<QzDetectionBox>& boxes);

  // Runs the detector on the reading image, or on the region of interest of the parameter
  // block (left edge aligned down and right edge up to a multiple of 4 pixels, see
  // roiSearchRect), and keeps, in order, the candidates whose width lies within the plate-width
  // bounds (plateWidthBounds) and whose width and height are positive, in pixels of the image.
  // Each kept candidate is appended to `boxes`. 0; -4 no detector; -5 the detection threw;
  // -6 no rule group of the profile matches its settings. An ROI without pixels gives no
  // candidates and 0.
  int32_t detectCandidates(const QZ_LPR_EngineParams& params, const cv::Mat& image,
                           QzLPCandidateVec& candidates, std::vector<QzDetectionBox>& boxes,
                           const QzCountryProfile& profile);

  // Merges candidates that are two detections of one plate. Each candidate i, in order, absorbs
  // every earlier unmerged candidate j of its class (any class when ignoreClass) whose height and
  // top both differ from i's by less than t = 0.05f * (h_i + h_j) (the float 0.05 widened, so
  // heights 50 and 50 with tops 100 and 105 merge: 5 < 5.0000000745) and whose intersection with
  // i exceeds an eighth of their summed areas; i grows to the bounding box of both and j goes.
  // Example: same-class boxes (0, 100, 100, 40) and (10, 101, 100, 41) become one candidate
  // (0, 100, 110, 42) at the second's place.
  static void mergeOverlappingCandidates(QzLPCandidateVec& candidates, bool ignoreClass);
};

// The plate-width bounds in pixels of an image width: trunc(float(width * percent) * 0.01f) for
// each bound (the product an integer, the factor the float 0.01). 640 pixels with 10 % and 50 %
// give 64 and 320.
struct QzWidthBounds {
  int32_t min;
  int32_t max;
};
QzWidthBounds plateWidthBounds(int32_t imageWidth, int32_t minPercent, int32_t maxPercent);

// The rectangle the detector searches for a region of interest in percent of a width x height
// image. Each percentage becomes pixels as int16((percent * size) / 100); the left edge is
// aligned down to a multiple of 4, the right edge up to one and then limited to the width; the
// bottom is limited to the height. x 7 %, width 31 % of 640 pixels give columns 44 to 243
// (left 44, right 242 raised to 244). The result may hold no pixels (the caller checks).
cv::Rect roiSearchRect(const QZ_LPR_Rect& roi, int32_t width, int32_t height);

#endif  // QZ_READING_QZPLATEREADER_H_
