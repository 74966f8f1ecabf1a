/*
 * Builds the parameter block an engine starts from: getDefaultParams looks up the executable's
 * directory and hands it to fillDefaultParams, which overwrites the caller's block and stores that
 * directory last, as the data directory.
 */
#include "engine/qzDefaultParams.h"

#include <cstring>

#include "platform/qzException.h"
#include "platform/qzPaths.h"

std::string getExeDirectory() {
  try {
    return qz::dirName(qz::processExePath());
  } catch (const qz::Exception&) {
    // Only the platform's own exception is replaced by the current directory; others, such as a
    // failed allocation, pass through.
    return ".";
  }
}

int32_t fillDefaultParams(QZ_LPR_EngineParams* params, const std::string& exeDirectory) {
  params->video = QZ_LPR_VideoParams{0, 0, 2};
  params->roi = QZ_LPR_ROI{0, QZ_LPR_Rect{0, 0, 100, 100}};
  params->processingMode = 1;
  params->common = QZ_LPR_CommonParams{0, 100, 5, 10};
  std::memset(&params->ignoreRects, 0, sizeof(params->ignoreRects));
  std::memset(&params->location, 0, sizeof(params->location));
  // Three bytes: the two letters and their terminator.
  std::memcpy(params->location.text[0], "NA", 3);
  std::memset(&params->configuration, 0, sizeof(params->configuration));
  params->performance = QZ_LPR_PerformanceParams{-1, 0, 0, 0, 0, 1, 0};
  std::memset(params->extraPath, 0, sizeof(params->extraPath));

  // Cleared before the length check, so a refused path leaves an empty directory, not the previous
  // one.
  std::memset(params->dataDir, 0, sizeof(params->dataDir));
  // The length is checked before anything is copied, so an over-long path is refused instead of
  // being cut into a directory that does not exist.
  if (exeDirectory.empty() || exeDirectory.size() >= sizeof(params->dataDir)) {
    return QZ_LPR_ERR_INIT_FAILED;
  }
  std::memcpy(params->dataDir, exeDirectory.c_str(), exeDirectory.size() + 1);
  return QZ_LPR_OK;
}

int32_t getDefaultParams(QZ_LPR_EngineParams* params) {
  if (params == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  return fillDefaultParams(params, getExeDirectory());
}
