// The reading components as the engine holds them, and the detector holder.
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

#include "countries/qzCountryProfile.h"
#include "detection/qzLPD.h"
#include "reading/qzAdvFeatureClassifier.h"
#include "reading/qzMultiFeatureRecognizer.h"
#include "reading/qzNewOCR.h"
#include "reading/qzPlateTypeRecognizer.h"

// The plate detector as the engine and the reader hold it. configure (re)builds the detector for
// profile record 0; it keeps loaded networks when model files and device settings are unchanged.
// Failures are thrown as QzException whose code is the facade's failure code: 3 the detector
// could not be found, created or configured; 4 its box fine-tune network could not be created;
// 0..2 other faults.
class QzDetectorFacade {
 public:
  virtual ~QzDetectorFacade();
  virtual void configure(const QzCountryProfile& profile) = 0;
};

// The detector of a working engine: the detection subsystem's facade behind the engine's
// interface. configure passes the facade's QzLPDException (a QzException) through unchanged; the
// reading pipeline detects through impl().
class QzLPDFacade final : public QzDetectorFacade {
 public:
  QzLPDFacade(std::string dataDir, std::string extraPath)
      : impl_(std::move(dataDir), std::move(extraPath)) {}
  // A facade with a creator table of its own (tests put stub detectors in it).
  QzLPDFacade(std::string dataDir, std::string extraPath, std::vector<QzLPDCreator> creators)
      : impl_(std::move(dataDir), std::move(extraPath), std::move(creators)) {}

  void configure(const QzCountryProfile& profile) override { impl_.configure(profile); }
  QzLPD::Impl& impl() { return impl_; }
  const QzLPD::Impl& impl() const { return impl_; }

 private:
  QzLPD::Impl impl_;
};

// The detector and the region of interest it searches. A new holder has the ROI copy zero and
// disabled; the common parameter group writes it.
struct QzLPDHolder {
  int32_t roiX = 0;  // percent of the frame
  int32_t roiY = 0;
  int32_t roiWidth = 0;
  int32_t roiHeight = 0;
  bool roiEnabled = false;
  std::shared_ptr<QzDetectorFacade> detector;
};

struct QzPlateReader {
  std::vector<std::shared_ptr<QzNewOCR>> ocrs;                 // index i serves profile record i
  std::unique_ptr<QzAdvFeatureClassifier> countryClassifier;   // kind 1
  std::unique_ptr<QzAdvFeatureClassifier> regionClassifier;    // kind 2
  std::unique_ptr<QzAdvFeatureClassifier> combinedClassifier;  // kind 4
  std::unique_ptr<QzPlateTypeRecognizer> plateTypeRecognizer;
  std::unique_ptr<QzMultiFeatureRecognizer> multiFeatureRecognizer;
  std::unique_ptr<QzLPDHolder> detectorHolder;
  int32_t ocrMode = 0;  // 0 glyph OCR; 6, 7, 9 network OCR
};

#endif  // QZ_READING_QZPLATEREADER_H_
