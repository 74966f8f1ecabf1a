// Application of a performance block: validation, backend presence, the optional lease of the
// least-used physical core, and the re-initialisation of every reading component for the new
// backend and device.
#include "countries/qzCapabilities.h"
#include "countries/qzCountryRegistry.h"
#include "engine/qzLPREngine.h"
#include "engine/qzLoadMngr.h"
#include "platform/os/qzThreadAffinity.h"
#include "platform/qzBackend.h"

namespace {

bool validPerformance(const QZ_LPR_PerformanceParams& perf, const QZ_LPR_PerformanceParams& live) {
  if (perf.minFrameIntervalMs < 0 || perf.minFrameIntervalMs > 999) return false;
  if (perf.SpeedTradeoff < 0 || perf.SpeedTradeoff > 3) return false;
  if (perf.ProcMode < -1 || perf.ProcMode > 2) return false;
  if (perf.DeviceId < 0) return false;
  if (perf.DeviceId > 0 && perf.Backend != 2 && perf.Backend != 14) return false;
  if (perf.Backend < 0 || perf.Backend > 19) return false;
  if (perf.OptLevel != 0 && perf.OptLevel != 1) return false;
  if (perf.NumCores < -1) return false;
  // Processing device kind 1 is kept once chosen.
  return live.ProcMode != 1 || perf.ProcMode == 1;
}

// A kind without a backend id (outside 0..19) is never present; toBackendId would throw for it.
bool backendPresent(int32_t backendKind) {
  if (backendKind < 0 || backendKind > 19) return false;
  return qz::BackendManager::getInstance().hasBackend(
      toBackendId(static_cast<uint32_t>(backendKind)));
}

// The engine's own pinning of the calling thread: the mask it pinned the thread to, and the
// thread's affinity before that (the CPUs its host gave it).
struct EnginePinning {
  uint64_t pinned = 0;
  uint64_t hostCpus = 0;
};
thread_local EnginePinning tEnginePinning;

// The CPUs the calling thread may run on as its host set them (taskset, a cpuset, its own
// pinning): its affinity, unless that is still the engine's earlier pinning of this thread, which
// must not keep a later lease on the same core.
uint64_t hostCpus() {
  const uint64_t now = qz::os::currentThreadAffinity();
  return tEnginePinning.pinned != 0 && now == tEnginePinning.pinned ? tEnginePinning.hostCpus : now;
}

}  // namespace

int32_t QzLPREngine::leaseLeastUsedCore() {
  QzLoadMngr* manager = nullptr;
  uint64_t mask = 0;
  const uint64_t allowed = hostCpus();
  try {
    manager = QzLoadMngr::instance();
    // Chosen and leased under the table's mutex, so that two engines never take the same
    // minimum without seeing each other's lease. Only cores wholly inside the CPUs this thread
    // may use can be pinned to, so only those are chosen from.
    mask = manager->leaseLeastUsedCore(allowed);
  } catch (const QzLoadMngrException& e) {
    return e.code == kQzLoadMngrNoCpuInfo ? QZ_LPR_ERR_UNSUPPORTED : QZ_LPR_ERR_FAILED;
  } catch (...) {
    return QZ_LPR_ERR_FAILED;
  }
  // The provisional lease keeps the chosen core counted until the engine holds its own.
  CoreLeaseGuard provisional(manager, mask);
  try {
    manager->leaseCore(mask);
  } catch (...) {
    return QZ_LPR_ERR_FAILED;
  }
  // A thread that cannot be pinned to the core leases nothing, as on a machine without cores:
  // the previous lease and pinning stay.
  if (!qz::os::pinCurrentThread(mask)) {
    QzLoadMngr::releaseLease(manager, mask);
    return QZ_LPR_ERR_UNSUPPORTED;
  }
  tEnginePinning = EnginePinning{mask, allowed};
  if (loadManager != nullptr) QzLoadMngr::releaseLease(loadManager, leasedCoreMask);
  loadManager = manager;
  leasedCoreMask = mask;
  return QZ_LPR_OK;
}

int32_t QzLPREngine::setPerformance(const QzCountryProfile& resolved,
                                    const QZ_LPR_PerformanceParams& perf,
                                    const QzEngineSettings& settings) {
  QZ_LPR_EngineParams& live = *state->params;
  if (!validPerformance(perf, live.performance)) return QZ_LPR_ERR_INVALID_ARG;
  if (!backendPresent(perf.Backend)) return QZ_LPR_ERR_UNSUPPORTED;
  // A leased core is never given up by a later block.
  if (live.performance.NumCores == -1 && perf.NumCores != -1) return QZ_LPR_ERR_INVALID_ARG;
  if (perf.NumCores == -1) {
    const int32_t status = leaseLeastUsedCore();
    if (status != QZ_LPR_OK) return status;
  }

  QzProcessingParams group;
  if (!findRuleGroupParams(resolved.rules.ruleGroups, settings, group)) {
    return QZ_LPR_ERR_UNSUPPORTED;
  }
  QzFrameContext& ctx = context();
  QzCountryProfile record = resolved;
  record.rules.settings = settings;
  record.rules.deviceId = perf.DeviceId;
  record.numCores = perf.NumCores;
  record.minFrameIntervalMs = perf.minFrameIntervalMs;
  record.thresholdLevel = ctx.profiles.at(0).thresholdLevel;
  ctx.profiles[0] = std::move(record);

  // Every component that exists loads its networks again for the backend and device now in
  // record 0. The first failure ends the step; what was re-initialised before it stays so.
  const QZ_LPR_Configuration& config = live.configuration;
  int32_t status = QZ_LPR_OK;
  if (reader.detectorHolder) {
    status = recreateDetector(false);
    if (status != QZ_LPR_OK) return status;
  }
  if (!reader.ocrs.empty()) {
    status = createOcrs(config, false);
    if (status != QZ_LPR_OK) return status;
  }
  // The country classifier, then the region classifier; each is skipped when absent.
  for (const int32_t kind : {1, 2}) {
    status = createAdvClassifier(config, kind);
    if (status != QZ_LPR_OK) return status;
  }
  if (reader.combinedClassifier) {
    status = reader.combinedClassifier->init(live.dataDir, live.extraPath, ctx.profiles[0], 4,
                                             config.classifyCountry, config.classifyState);
    if (status != QZ_LPR_OK) return status;
  }
  if (reader.plateTypeRecognizer) {
    status = reader.plateTypeRecognizer->init(live.dataDir, live.extraPath, ctx.profiles[0],
                                              config.classifyType);
    if (status != QZ_LPR_OK) return status;
  }
  if (reader.multiFeatureRecognizer) {
    const bool gulfMode = isGulfMultiMode(config.Reserved1, config.country);
    const QzCountryProfile record0 = ctx.profiles[0];
    status = reader.multiFeatureRecognizer->init(
        live.dataDir, live.extraPath, record0, gulfMode ? 1 : config.classifyCountry,
        gulfMode ? 1 : config.classifyState, gulfMode ? 1 : config.classifyType);
    if (status != QZ_LPR_OK) return status;
  }
  live.performance = perf;
  return QZ_LPR_OK;
}
