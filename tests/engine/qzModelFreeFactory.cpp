// Linked into engine test programs that create engines through the exports in data directories
// without model files: the default component factory then builds a detector and OCRs that accept
// every profile, and advanced-feature classifiers, plate-type and multi-feature recognizers that
// accept every set-up, without loading networks, so creation depends on no detector model, OCR
// model or glyph weight file. Tests of the real detector facade, OCR, classifiers and recognizers
// live in programs that do not link this file.
#include "engine/qzComponentFactory.h"
#include "qzAcceptingClassifier.h"
#include "qzAcceptingOcr.h"

namespace {

class QzAcceptingDetector final : public QzDetectorFacade {
 public:
  void configure(const QzCountryProfile&) override {}
  // Finds no plate.
  void detect(const cv::Mat&, QzLPCandidateVec& candidates) override { candidates.clear(); }
};

// Store the flags as the real recognizers do and load nothing: they hold no networks.
class QzAcceptingTypeRecognizer final : public QzPlateTypeRecognizer {
 public:
  int32_t init(const char*, const char*, const QzCountryProfile&, int32_t typeFlag) override {
    release();
    this->typeFlag = typeFlag;
    return 0;
  }
};

class QzAcceptingMultiRecognizer final : public QzMultiFeatureRecognizer {
 public:
  int32_t init(const char*, const char*, const QzCountryProfile&, int32_t countryFlag,
               int32_t regionFlag, int32_t typeFlag) override {
    release();
    this->countryFlag = countryFlag;
    this->regionFlag = regionFlag;
    this->typeFlag = typeFlag;
    return 0;
  }
};

class QzModelFreeFactory final : public QzComponentFactory {
 public:
  std::unique_ptr<QzPlateTypeRecognizer> createPlateTypeRecognizer() override {
    return std::make_unique<QzAcceptingTypeRecognizer>();
  }
  std::unique_ptr<QzMultiFeatureRecognizer> createMultiFeatureRecognizer() override {
    return std::make_unique<QzAcceptingMultiRecognizer>();
  }
  std::unique_ptr<QzAdvFeatureClassifier> createAdvClassifier() override {
    return std::make_unique<QzAcceptingClassifier>();
  }
  std::shared_ptr<QzDetectorFacade> createDetector(const std::string&,
                                                   const std::string&) override {
    return std::make_shared<QzAcceptingDetector>();
  }
  std::shared_ptr<QzNewOCR> createOcr() override { return std::make_shared<QzAcceptingOcr>(); }
};

QzModelFreeFactory modelFreeFactory;
const bool installed = (replaceDefaultComponentFactory(&modelFreeFactory), true);

}  // namespace
