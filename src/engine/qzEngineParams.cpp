// Application of parameter groups to an engine: the one road by which the live parameter block
// and the components change (the ignore-rectangle calls aside).
#include <cstring>
#include <string>

#include "common/qzUtilities.h"
#include "countries/qzCapabilities.h"
#include "engine/qzIgnoreRects.h"
#include "engine/qzLPREngine.h"

// Works on its own copy of settings, so the caller's object is unchanged. It replaces only what
// comes from the configuration block; backend, speedTradeoff, optLevel and procMode keep the
// values passed in.
QzEngineSettings withConfiguration(QzEngineSettings settings,
                                   const QZ_LPR_Configuration& config) {
  settings.profile = config.Profile;
  settings.finetuneBBox = config.FinetuneLPBBox != 0;
  // The order is country, state, type; any nonzero flag counts as on.
  settings.advFeatures = {config.classifyCountry != 0, config.classifyState != 0,
                          config.classifyType != 0};
  settings.reserved1 = config.Reserved1;
  return settings;
}

// The country and DeviceId are not part of the settings; applyEngineParams hands them to
// resolveCountryProfile separately.
QzEngineSettings buildEngineSettings(const QZ_LPR_Configuration& config,
                                     const QZ_LPR_PerformanceParams& perf) {
  QzEngineSettings settings;
  settings.backend = perf.Backend;
  settings.speedTradeoff = perf.SpeedTradeoff;
  settings.optLevel = perf.OptLevel;
  settings.procMode = perf.ProcMode;
  return withConfiguration(settings, config);
}

void terminateTexts(QZ_LPR_LocationParams& location) {
  for (char* text : location.text) {
    if (std::memchr(text, '\0', QZ_LPR_TEXT_SIZE) != nullptr) continue;
    // The explicit length keeps the string from looking for a terminator this field lacks, and the
    // temporary keeps source and destination from overlapping.
    copyTextField(text, QZ_LPR_TEXT_SIZE, std::string(text, QZ_LPR_TEXT_SIZE));
  }
}

// Appends a slash unless the path is empty or already ends in a separator: "data" becomes "data/",
// while "data/" and "" stay as they are. dest is written only once the result is known to fit.
int32_t normalizeDirectoryPath(const char* text, char (&dest)[QZ_LPR_PATH_SIZE]) {
  std::string path(text);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path.push_back('/');
  // One byte stays reserved for the terminator, so a text of QZ_LPR_PATH_SIZE - 1 characters
  // without a trailing separator is refused after the slash is added.
  if (path.size() >= QZ_LPR_PATH_SIZE) return QZ_LPR_ERR_UNSUPPORTED_CONFIG;
  std::memset(dest, 0, sizeof(dest));
  std::memcpy(dest, path.data(), path.size());
  return QZ_LPR_OK;
}

int32_t QzLPREngine::setDirectories(const char* dataDir, const char* extraPath,
                                    QZ_LPR_EngineParams& block, uint32_t& mask, bool readConfig) {
  try {
    if (dataDir == nullptr || extraPath == nullptr) return QZ_LPR_ERR_INVALID_ARG;
    // strnlen stops at the buffer size, so an unterminated path is refused without reading past
    // it.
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
    // block and mask go in by reference, and mask is applyEngineParams's own variable, so changes
    // made here steer the groups applied after this one but do not alter the caller's mask.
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
    // Half the width, and half the height only for pixel format 1: 1920x1080 gives 960x540 there
    // and 960x1080 otherwise. Odd sizes round down.
    const CvSize aux =
        cvSize(video.width / 2, video.pixelFormat == 1 ? video.height / 2 : video.height);
    // Only a header, with no pixel memory of its own; runFrameDriver takes the video size from it
    // and refuses frames while it is null.
    ctx.frameHeader = cvCreateImageHeader(frame, IPL_DEPTH_8U, 1);
    ctx.auxPlane1 = cvCreateImage(aux, IPL_DEPTH_8U, 1);
    ctx.auxPlane2 = cvCreateImage(aux, IPL_DEPTH_8U, 1);
    if (!ctx.frameHeader || !ctx.auxPlane1 || !ctx.auxPlane2) status = QZ_LPR_ERR_FAILED;
  } catch (...) {
    status = QZ_LPR_ERR_FAILED;
  }
  if (status != QZ_LPR_OK) freeFrameImages(&ctx);
  // The stored rectangles follow the new frame size at once, so that they blank every frame
  // after this call whichever of the two calls the host made first.
  rectsToPixels(live.ignoreRects, ctx);
  return status;
}

int32_t QzLPREngine::applyCommon(const QZ_LPR_EngineParams& block) {
  QZ_LPR_EngineParams& live = *state->params;
  live.processingMode = block.processingMode;
  const QzCountryProfile& first = context().profiles.at(0);
  QzProcessingParams found;
  // The lookup acts as a gate: when profile record 0 has no matching rule group, the call ends
  // before common, roi and the ignore rectangles change.
  if (!findRuleGroupParams(first.rules.ruleGroups, first.rules.settings, found)) {
    return QZ_LPR_ERR_NOT_READY;
  }
  live.common = block.common;
  if (!reader.detectorHolder) return QZ_LPR_ERR_NO_STATE;
  live.roi = block.roi;
  QzLPDHolder& holder = *reader.detectorHolder;
  // The region is held twice, in the live block and in the detector holder, and both must change
  // together.
  holder.roiX = block.roi.rect.x;
  holder.roiY = block.roi.rect.y;
  holder.roiWidth = block.roi.rect.width;
  holder.roiHeight = block.roi.rect.height;
  holder.roiEnabled = block.roi.enabled != 0;
  return setIgnoreRects(block.ignoreRects);
}

// Directories come first because reading engine.config can change block and mask. After that the
// first failure stops the remaining groups, while groups already applied stay applied.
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
    terminateTexts(state->params->location);
  }
  // Built only now, so that it includes values taken from engine.config.
  const QzEngineSettings settings = buildEngineSettings(block.configuration, block.performance);
  const std::map<int32_t, QzCountryRules>& rules = context().rulesDb->byCountry;
  if ((mask & kGroupSupportCheck) && status == QZ_LPR_OK &&
      !settings.isSupported(block.configuration.country, rules)) {
    status = QZ_LPR_ERR_UNSUPPORTED_CONFIG;
  }
  if (status != QZ_LPR_OK) return status;

  // Resolved on a copy, so a failure here leaves the context's profile untouched. This runs for
  // every nonzero mask, even one without the configuration or performance group.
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
