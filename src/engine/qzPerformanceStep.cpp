// Applying a performance block: validation and storage. The core lease and the
// re-initialisation of the reading components are not built here yet.
#include "countries/qzCapabilities.h"
#include "engine/qzLPREngine.h"
#include "platform/qzBackend.h"

namespace {

// Whether the backend kind names a backend that is present on this machine; a kind without a
// backend id counts as absent.
bool isBackendKindPresent(int32_t backendKind) {
  if (backendKind < 0 || backendKind > 19) return false;
  return qz::BackendManager::getInstance().hasBackend(
      toBackendId(static_cast<uint32_t>(backendKind)));
}

}  // namespace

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
