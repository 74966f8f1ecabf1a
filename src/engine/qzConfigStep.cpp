// Applying a configuration: profile record 0, the detector and the release of the reading
// components. The OCR instances, classifiers and recognizers that a configuration asks for are
// not built here yet.
#include "countries/qzCapabilities.h"
#include "engine/qzException.h"
#include "engine/qzLPREngine.h"

namespace {

bool sameConfiguration(const QZ_LPR_Configuration& a, const QZ_LPR_Configuration& b) {
  // Reserved3 is not compared: changing it alone rebuilds nothing.
  return a.country == b.country && a.Reserved1 == b.Reserved1 && a.Reserved2 == b.Reserved2 &&
         a.Profile == b.Profile && a.FinetuneLPBBox == b.FinetuneLPBBox &&
         a.classifyCountry == b.classifyCountry && a.classifyState == b.classifyState &&
         a.classifyType == b.classifyType;
}

// Computed status of a detector set-up failure, from the facade's failure code.
int32_t detectorStatus(int32_t code, int32_t country, int32_t backend) {
  const int64_t base = 10000LL * country + 100LL * backend;
  if (code == 3) return static_cast<int32_t>(-(50000000LL + base));
  if (code == 4) return static_cast<int32_t>(-(50000010LL + base));
  return QZ_LPR_ERR_NOT_READY;
}

}  // namespace

// Makes the configuration live: profile record 0 becomes the resolved profile, the profile list
// is sized for the configuration, and the detector holder is built. The OCR instances,
// classifiers and recognizers that the configuration asks for are not built yet.
int32_t QzLPREngine::setConfiguration(const QzCountryProfile& resolved,
                                      const QZ_LPR_Configuration& config,
                                      const QzEngineSettings& settings) {
  try {
    QZ_LPR_EngineParams& live = *state->params;
    QzFrameContext& ctx = context();
    const bool unchanged = sameConfiguration(config, live.configuration);
    if (unchanged && reader.detectorHolder) return QZ_LPR_OK;

    ctx.profiles.at(0) = resolved;
    const int32_t detector = recreateDetector(true);
    if (detector != QZ_LPR_OK) {
      releaseDetector();
      reader.ocrs.clear();
      releaseAdvClassifiers();
      return detector;
    }
    if (config.Profile == 0 || config.Profile == 6 || config.Profile == 7 || config.Profile == 9) {
      reader.ocrMode = config.Profile;
    }
    QzProcessingParams found;
    if (!findRuleGroupParams(ctx.profiles[0].rules.ruleGroups, settings, found)) {
      releaseRecognizers();
      return QZ_LPR_ERR_INVALID_ARG;
    }
    reader.ocrs.clear();
    ctx.profiles[0].thresholdLevel = config.Reserved3;
    resizeProfileRecords(ctx, config);
    live.configuration = config;
    return QZ_LPR_OK;
  } catch (...) {
    releaseRecognizers();
    return QZ_LPR_ERR_INVALID_ARG;
  }
}

int32_t QzLPREngine::recreateDetector(bool create) {
  const QzCountryProfile profile = context().profiles.at(0);
  try {
    if (create) {
      releaseDetector();
      auto holder = std::make_unique<QzLPDHolder>();
      holder->detector = factory->createDetector(state->params->dataDir, state->params->extraPath);
      if (!holder->detector) throw std::bad_alloc();
      reader.detectorHolder = std::move(holder);
    }
    if (!reader.detectorHolder || !reader.detectorHolder->detector) {
      return QZ_LPR_ERR_NO_STATE;
    }
    reader.detectorHolder->detector->configure(profile);
    return QZ_LPR_OK;
  } catch (const QzException& e) {
    releaseDetector();
    return detectorStatus(e.code, profile.rules.country, profile.rules.settings.backend);
  } catch (...) {
    releaseDetector();
    return QZ_LPR_ERR_NOT_READY;
  }
}

void QzLPREngine::releaseDetector() {
  if (reader.detectorHolder) reader.detectorHolder->detector.reset();
  reader.detectorHolder.reset();
}

void QzLPREngine::releaseAdvClassifiers() {
  for (auto* classifier :
       {&reader.countryClassifier, &reader.regionClassifier, &reader.combinedClassifier}) {
    if (*classifier) (*classifier)->release();
    classifier->reset();
  }
}

void QzLPREngine::releaseClassifiers() {
  releaseAdvClassifiers();
  if (reader.plateTypeRecognizer) reader.plateTypeRecognizer->release();
  reader.plateTypeRecognizer.reset();
  if (reader.multiFeatureRecognizer) reader.multiFeatureRecognizer->release();
  reader.multiFeatureRecognizer.reset();
}

void QzLPREngine::releaseRecognizers() {
  releaseDetector();
  reader.ocrs.clear();
  releaseClassifiers();
}
