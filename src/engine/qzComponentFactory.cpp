#include "engine/qzComponentFactory.h"

namespace {

// Stands in for the detector facade until the detectors are built: accepts every profile.
class QzDetectorPlaceholder final : public QzDetectorFacade {
 public:
  void configure(const QzCountryProfile&) override {}
};

}  // namespace

QzComponentFactory::~QzComponentFactory() = default;

void QzComponentFactory::buildRules(QzCountryRulesDB& db) { db.init(); }

std::unique_ptr<QZ_LPR_TrackerLP> QzComponentFactory::createTracker() {
  return std::make_unique<QZ_LPR_TrackerLP>();
}

std::shared_ptr<QzDetectorFacade> QzComponentFactory::createDetector(const std::string&,
                                                                     const std::string&) {
  return std::make_shared<QzDetectorPlaceholder>();
}

std::shared_ptr<QzNewOCR> QzComponentFactory::createOcr() { return std::make_shared<QzNewOCR>(); }

std::unique_ptr<QzAdvFeatureClassifier> QzComponentFactory::createAdvClassifier() {
  return std::make_unique<QzAdvFeatureClassifier>();
}

std::unique_ptr<QzPlateTypeRecognizer> QzComponentFactory::createPlateTypeRecognizer() {
  return std::make_unique<QzPlateTypeRecognizer>();
}

std::unique_ptr<QzMultiFeatureRecognizer> QzComponentFactory::createMultiFeatureRecognizer() {
  return std::make_unique<QzMultiFeatureRecognizer>();
}

QzComponentFactory& defaultComponentFactory() {
  static QzComponentFactory factory;
  return factory;
}
