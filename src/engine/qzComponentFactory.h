// The seam through which an engine obtains its parts: the rules database build, the tracker, the
// detector and the reading components. The engine never constructs these itself, so tests can
// hand it recording fakes, and the subsystems that build the real parts change only the default
// factory.
//
// Every create method returns a new object that the caller owns; a null result counts as an
// allocation failure. Methods may throw; the engine turns exceptions into statuses.
#ifndef QZ_ENGINE_QZCOMPONENTFACTORY_H_
#define QZ_ENGINE_QZCOMPONENTFACTORY_H_

#include <memory>
#include <string>

#include "countries/qzCountryRulesDB.h"
#include "reading/qzPlateReader.h"
#include "reading/qzPlateReading.h"
#include "tracking/qzTrackerLP.h"

class QzComponentFactory {
 public:
  virtual ~QzComponentFactory();

  // The rules database of all countries the engine reads: the process's shared one
  // (sharedCountryRulesDB); may throw QzCountryException when two rule groups of a country
  // conflict.
  virtual std::shared_ptr<const QzCountryRulesDB> buildRules();
  virtual std::unique_ptr<QZ_LPR_TrackerLP> createTracker();
  // A detector facade that loads its models from the two directories.
  virtual std::shared_ptr<QzDetectorFacade> createDetector(const std::string& dataDir,
                                                           const std::string& extraPath);
  virtual std::shared_ptr<QzNewOCR> createOcr();
  virtual std::unique_ptr<QzAdvFeatureClassifier> createAdvClassifier();
  virtual std::unique_ptr<QzPlateTypeRecognizer> createPlateTypeRecognizer();
  virtual std::unique_ptr<QzMultiFeatureRecognizer> createMultiFeatureRecognizer();
  // The stage that reads the plates of a frame; the factory keeps it and the engine borrows it
  // for each frame (tests return a scripted stage).
  virtual QzPlateReadStage& plateReadStage() { return defaultPlateReadStage(); }
};

// The process-wide factory of the real parts; engines created without a factory use it.
QzComponentFactory& defaultComponentFactory();

// Makes defaultComponentFactory return `factory` (null: the built-in factory again) and returns
// the factory it replaced. A seam for test programs that drive the exports without model files;
// call it while no engine is being created. The factory must outlive the engines made with it.
QzComponentFactory* replaceDefaultComponentFactory(QzComponentFactory* factory);

#endif  // QZ_ENGINE_QZCOMPONENTFACTORY_H_
