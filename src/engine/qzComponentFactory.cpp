/*
 * Builds the engine's parts, most by plain default construction; the rules come from the process's
 * shared database and the detector facade takes the two directories. A file-level pointer decides
 * which factory the process hands out: the installed replacement, else one static built-in object
 * that is constructed on first use.
 */
#include "engine/qzComponentFactory.h"

namespace {

// The factory that defaultComponentFactory returns in place of the built-in one; null: none.
QzComponentFactory* replacementFactory = nullptr;

}  // namespace

QzComponentFactory::~QzComponentFactory() = default;

std::shared_ptr<const QzCountryRulesDB> QzComponentFactory::buildRules() {
  return sharedCountryRulesDB();
}

std::unique_ptr<QZ_LPR_TrackerLP> QzComponentFactory::createTracker() {
  return std::make_unique<QZ_LPR_TrackerLP>();
}

std::shared_ptr<QzDetectorFacade> QzComponentFactory::createDetector(const std::string& dataDir,
                                                                     const std::string& extraPath) {
  return std::make_shared<QzLPDFacade>(dataDir, extraPath);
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
  // The pointer is read at each call, so a reference handed out earlier still names the former
  // factory.
  return replacementFactory != nullptr ? *replacementFactory : factory;
}

QzComponentFactory* replaceDefaultComponentFactory(QzComponentFactory* factory) {
  // Returning the old pointer lets replacements nest: after A and then B, the second call gives A,
  // which the caller passes back to restore it.
  QzComponentFactory* previous = replacementFactory;
  replacementFactory = factory;
  return previous;
}
