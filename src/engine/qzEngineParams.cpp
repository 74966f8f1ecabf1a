// Application of parameter groups to an engine: the one road by which the live parameter block
// and the components change (the ignore-rectangle calls aside).
#include <cstring>
#include <string>

#include "countries/qzCapabilities.h"
#include "engine/qzException.h"
#include "engine/qzLPREngine.h"
#include "platform/qzBackend.h"

namespace {

bool sameConfiguration(const QZ_LPR_Configuration& a, const QZ_LPR_Configuration& b) {
  // Reserved3 is not compared: changing it alone rebuilds nothing.
  return a.country == b.country && a.Reserved1 == b.Reserved1 && a.Reserved2 == b.Reserved2 &&
         a.Profile == b.Profile && a.FinetuneLPBBox == b.FinetuneLPBBox &&
         a.classifyCountry == b.classifyCountry && a.classifyState == b.classifyState &&
         a.classifyType == b.classifyType;
}

// Whether the backend kind names a backend that is present on this machine; a kind without a
// backend id counts as absent.
bool isBackendKindPresent(int32_t backendKind) {
  if (backendKind < 0 || backendKind > 19) return false;
  return qz::BackendManager::getInstance().hasBackend(
      toBackendId(static_cast<uint32_t>(backendKind)));
}

// Computed status of a detector set-up failure, from the facade's failure code.
int32_t detectorStatus(int32_t code, int32_t country, int32_t backend) {
  const int64_t base = 10000LL * country + 100LL * backend;
  if (code == 3) return static_cast<int32_t>(-(50000000LL + base));
  if (code == 4) return static_cast<int32_t>(-(50000010LL + base));
  return QZ_LPR_ERR_NOT_READY;
}

}  // namespace

QzEngineSettings buildEngineSettings(const QZ_LPR_Configuration& config,
                                     const QZ_LPR_PerformanceParams& perf) {
  QzEngineSettings settings;
  settings.profile = config.Profile;
  settings.backend = perf.Backend;
  settings.speedTradeoff = perf.SpeedTradeoff;
  settings.optLevel = perf.OptLevel;
  settings.procMode = perf.ProcMode;
  settings.finetuneBBox = config.FinetuneLPBBox != 0;
  settings.advFeatures = {config.classifyCountry != 0, config.classifyState != 0,
                          config.classifyType != 0};
  settings.reserved1 = config.Reserved1;
  return settings;
}

int32_t normalizeDirectoryPath(const char* text, char (&dest)[QZ_LPR_PATH_SIZE]) {
  std::string path(text);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path.push_back('/');
  if (path.size() >= QZ_LPR_PATH_SIZE) return QZ_LPR_ERR_UNSUPPORTED_CONFIG;
  std::memset(dest, 0, sizeof(dest));
  std::memcpy(dest, path.data(), path.size());
  return QZ_LPR_OK;
}

int32_t QzLPREngine::setDirectories(const char* dataDir, const char* extraPath,
                                    QZ_LPR_EngineParams& block, uint32_t& mask, bool readConfig) {
  try {
    if (dataDir == nullptr || extraPath == nullptr) return QZ_LPR_ERR_INVALID_ARG;
    if (strnlen(dataDir, QZ_LPR_PATH_SIZE) >= QZ_LPR_PATH_SIZE ||
        strnlen(extraPath, QZ_LPR_PATH_SIZE) >= QZ_LPR_PATH_SIZE) {
      return QZ_LPR_ERR_INVALID_ARG;
    }
    // Copies first: dataDir and extraPath may point into the live block itself.
    const std::string data(dataDir);
    const std::string extra(extraPath);
    QZ_LPR_EngineParams& live = *state->params;
    int32_t status = normalizeDirectoryPath(data.c_str(), live.dataDir);
    if (status != QZ_LPR_OK) return status;
    status = normalizeDirectoryPath(extra.c_str(), live.extraPath);
    if (status != QZ_LPR_OK) return status;
    if (readConfig) return loadEngineConfig(live.dataDir, block, mask);
    return QZ_LPR_OK;
  } catch (...) {
    return QZ_LPR_ERR_INVALID_ARG;
  }
}

int32_t QzLPREngine::applyVideo(const QZ_LPR_VideoParams& video) {
  QZ_LPR_EngineParams& live = *state->params;
  QzFrameContext& ctx = context();
  live.video.width = video.width;
  live.video.height = video.height;
  live.video.pixelFormat = video.pixelFormat;
  freeFrameImages(&ctx);
  int32_t status = QZ_LPR_OK;
  try {
    const CvSize frame = cvSize(video.width, video.height);
    const CvSize aux =
        cvSize(video.width / 2, video.pixelFormat == 1 ? video.height / 2 : video.height);
    ctx.frameHeader = cvCreateImageHeader(frame, IPL_DEPTH_8U, 1);
    ctx.auxPlane1 = cvCreateImage(aux, IPL_DEPTH_8U, 1);
    ctx.auxPlane2 = cvCreateImage(aux, IPL_DEPTH_8U, 1);
    if (!ctx.frameHeader || !ctx.auxPlane1 || !ctx.auxPlane2) status = QZ_LPR_ERR_FAILED;
  } catch (...) {
    status = QZ_LPR_ERR_FAILED;
  }
  if (status != QZ_LPR_OK) freeFrameImages(&ctx);
  // The mask is rebuilt for the new size the next time the rectangles are applied.
  ctx.ignoreMask.clear();
  return status;
}

int32_t QzLPREngine::applyCommon(const QZ_LPR_EngineParams& block) {
  QZ_LPR_EngineParams& live = *state->params;
  live.processingMode = block.processingMode;
  const QzCountryProfile& first = context().profiles.at(0);
  QzProcessingParams found;
  if (!findRuleGroupParams(first.rules.ruleGroups, first.rules.settings, found)) {
    return QZ_LPR_ERR_NOT_READY;
  }
  live.common = block.common;
  if (!reader.detectorHolder) return QZ_LPR_ERR_NO_STATE;
  live.roi = block.roi;
  QzLPDHolder& holder = *reader.detectorHolder;
  holder.roiX = block.roi.rect.x;
  holder.roiY = block.roi.rect.y;
  holder.roiWidth = block.roi.rect.width;
  holder.roiHeight = block.roi.rect.height;
  holder.roiEnabled = block.roi.enabled != 0;
  return setIgnoreRects(block.ignoreRects);
}

int32_t QzLPREngine::applyEngineParams(QZ_LPR_EngineParams& block, uint32_t mask, bool readConfig) {
  if (mask == 0) return QZ_LPR_OK;
  if (mask & kGroupDirectories) {
    const int32_t status = setDirectories(block.dataDir, block.extraPath, block, mask, readConfig);
    if (status != QZ_LPR_OK) return status;
  }
  int32_t status = QZ_LPR_OK;
  if (mask & kGroupVideo) status = applyVideo(block.video);
  if ((mask & kGroupCommon) && status == QZ_LPR_OK) status = applyCommon(block);
  if ((mask & kGroupLocation) && status == QZ_LPR_OK) {
    state->params->location = block.location;
  }
  const QzEngineSettings settings = buildEngineSettings(block.configuration, block.performance);
  const std::map<int32_t, QzCountryRules>& rules = context().rulesDb->byCountry;
  if ((mask & kGroupSupportCheck) && status == QZ_LPR_OK &&
      !settings.isSupported(block.configuration.country, rules)) {
    status = QZ_LPR_ERR_UNSUPPORTED_CONFIG;
  }
  if (status != QZ_LPR_OK) return status;

  QzCountryProfile resolved = context().profiles.at(0);
  status = resolveCountryProfile(settings, block.configuration.country, rules,
                                 block.performance.DeviceId, resolved);
  if (status != QZ_LPR_OK) return status;
  if (mask & kGroupConfiguration) {
    status = setConfiguration(resolved, block.configuration, settings);
    if (status != QZ_LPR_OK) return status;
  }
  if (mask & kGroupPerformance) return setPerformance(resolved, block.performance, settings);
  return QZ_LPR_OK;
}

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

// Validates the performance block and makes it live with profile record 0. The core lease and
// the re-initialisation of the components are not built yet: NumCores -1 is only stored.
int32_t QzLPREngine::setPerformance(const QzCountryProfile& resolved,
                                    const QZ_LPR_PerformanceParams& perf,
                                    const QzEngineSettings& settings) {
  const QZ_LPR_PerformanceParams& current = state->params->performance;
  const bool valid =
      perf.minFrameIntervalMs >= 0 && perf.minFrameIntervalMs <= 999 && perf.SpeedTradeoff >= 0 &&
      perf.SpeedTradeoff <= 3 && perf.ProcMode >= -1 && perf.ProcMode <= 2 && perf.DeviceId >= 0 &&
      (perf.DeviceId == 0 || perf.Backend == 2 || perf.Backend == 14) && perf.Backend >= 0 &&
      perf.Backend <= 19 && (perf.OptLevel == 0 || perf.OptLevel == 1) && perf.NumCores >= -1 &&
      (current.ProcMode != 1 || perf.ProcMode == 1);
  if (!valid) return QZ_LPR_ERR_INVALID_ARG;
  if (!isBackendKindPresent(perf.Backend)) return QZ_LPR_ERR_UNSUPPORTED;
  // A leased core is never given up by a later block.
  if (current.NumCores == -1 && perf.NumCores != -1) return QZ_LPR_ERR_INVALID_ARG;

  QzProcessingParams found;
  if (!findRuleGroupParams(resolved.rules.ruleGroups, settings, found)) {
    return QZ_LPR_ERR_UNSUPPORTED;
  }
  QzCountryProfile record = resolved;
  record.rules.settings = settings;
  record.rules.deviceId = perf.DeviceId;
  record.numCores = perf.NumCores;
  record.minFrameIntervalMs = perf.minFrameIntervalMs;
  record.thresholdLevel = context().profiles.at(0).thresholdLevel;
  context().profiles[0] = std::move(record);
  state->params->performance = perf;
  return QZ_LPR_OK;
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
