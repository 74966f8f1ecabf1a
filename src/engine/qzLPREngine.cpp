#include "engine/qzLPREngine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/qzDefaultParams.h"
#include "engine/qzLoadMngr.h"
#include "platform/os/qzNoCancellation.h"

namespace {

constexpr int32_t kEuropeanMultiCountries[] = {13, 14, 17, 27, 31, 37, 39, 42, 43,
                                               44, 46, 48, 49, 50, 55, 56, 57};

bool isEuropeanMultiCountry(int32_t country) {
  return std::find(std::begin(kEuropeanMultiCountries), std::end(kEuropeanMultiCountries),
                   country) != std::end(kEuropeanMultiCountries);
}

size_t profileRecordCount(int32_t country, int32_t subMode) {
  if (subMode == 1 && isEuropeanMultiCountry(country)) return 2;
  if (subMode == 3 && (country == 5 || country == 53 || country == 54)) return 3;
  if (subMode == 3 && country == 33) return 2;
  if (subMode == 7 && (country == 20 || country == 35)) return 5;
  if (subMode == 3 && country == 32) return 5;
  if (subMode == 1 && country == 52) return 6;
  return 1;
}

// Length of a host text, looking at no more than limit bytes.
size_t boundedLength(const char* text, size_t limit) {
  const void* end = std::memchr(text, 0, limit);
  return end ? static_cast<size_t>(static_cast<const char*>(end) - text) : limit;
}

// Resolves the data directory of a create call into the candidate block: the caller's text, or
// the default directory when it is null. -2 when the text is too long, or when it is null and
// there is no default directory. An empty text from the caller names the working directory.
int32_t putDataDir(QZ_LPR_EngineParams& candidate, const char* dataDir) {
  const char* text = dataDir ? dataDir : candidate.dataDir;
  const size_t length = boundedLength(text, QZ_LPR_PATH_SIZE);
  if ((dataDir == nullptr && length == 0) || length >= QZ_LPR_PATH_SIZE) {
    return QZ_LPR_ERR_INVALID_ARG;
  }
  char copy[QZ_LPR_PATH_SIZE] = {};
  std::memcpy(copy, text, length);
  std::memcpy(candidate.dataDir, copy, sizeof(copy));
  return QZ_LPR_OK;
}

// Releases a half-made engine and reports the status that ended its creation.
int32_t abandon(QzLPREngine** handle, QzLPREngine*& engine, int32_t status) {
  releaseEngineImpl(&engine);
  *handle = nullptr;
  return status;
}

}  // namespace

void QzIgnoreMask::init() {
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
  clear();
}

void QzIgnoreMask::clear() {
  std::memset(pixelRects, 0, sizeof(pixelRects));
  std::memset(scaledRects, 0, sizeof(scaledRects));
  count = 0;
  ready = false;
}

QzFrameContext::QzFrameContext() {
  ignoreMask.init();
  reset(false);
  resizeProfileRecords(*this, QZ_LPR_Configuration{});
}

QzFrameContext::~QzFrameContext() {
  freeFrameImages(this);
  reset(true);
}

void QzFrameContext::reset(bool dropRules) {
  auxPlane1 = nullptr;
  auxPlane2 = nullptr;
  frameHeader = nullptr;
  std::memset(&results, 0, sizeof(results));
  std::memset(scores, 0, sizeof(scores));
  std::memset(&configuration, 0, sizeof(configuration));
  lastProcessedTime = QZ_LPR_TimeStamp{2000, 0, 0, 1, 0, 0, 0, 0};
  if (dropRules) rulesDb.reset();
  profiles.clear();
}

void freeFrameImages(QzFrameContext* context) {
  if (context == nullptr) return;
  if (context->frameHeader != nullptr) cvReleaseImageHeader(&context->frameHeader);
  for (IplImage** image : {&context->auxPlane1, &context->auxPlane2}) {
    if (*image != nullptr && (*image)->nSize == static_cast<int>(sizeof(IplImage))) {
      cvReleaseImage(image);
    }
    *image = nullptr;
  }
}

void resizeProfileRecords(QzFrameContext& context, const QZ_LPR_Configuration& config) {
  const size_t count = profileRecordCount(config.country, config.Reserved1);
  if (context.profiles.size() != count) context.profiles.resize(count);
  context.configuration = config;
}

QzLPREngine::~QzLPREngine() {
  freeEngineState(this);
  tracker.reset();
  releaseRecognizers();
  if (loadManager != nullptr) {
    QzLoadMngr::releaseLease(loadManager, leasedCoreMask);
    loadManager = nullptr;
  }
}

int32_t allocEngineState(QzLPREngine* engine) {
  if (engine == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  try {
    auto state = std::make_unique<QzEngineState>();
    state->params = std::make_unique<QZ_LPR_EngineParams>();
    state->context = std::make_unique<QzFrameContext>();
    state->lastResults = std::make_unique<QzLastResults>();
    std::memset(state->params.get(), 0, sizeof(QZ_LPR_EngineParams));
    std::memset(state->lastResults.get(), 0, sizeof(QzLastResults));
    // An unusable executable directory leaves dataDir empty; the create calls then need one
    // from the host.
    getDefaultParams(state->params.get());

    QzFrameContext& context = *state->context;
    try {
      context.rulesDb = engine->factory->buildRules();
      if (!context.rulesDb) return QZ_LPR_ERR_INIT_FAILED;
    } catch (const QzCountryException& e) {
      std::printf("For a country with code %d the following error occured %s", e.code, e.what());
      std::fflush(stdout);
      return QZ_LPR_ERR_INIT_FAILED;
    } catch (...) {
      return QZ_LPR_ERR_INIT_FAILED;
    }

    resizeProfileRecords(context, state->params->configuration);
    QzCountryProfile& first = context.profiles[0];
    first = QzCountryProfile{};
    first.detectorKind = 8;
    first.ocrKind = 1;
    first.rules = context.rulesDb->defaultRules;
    first.numCores = 1;
    engine->state = std::move(state);
    return QZ_LPR_OK;
  } catch (...) {
    return QZ_LPR_ERR_FAILED;
  }
}

void freeEngineState(QzLPREngine* engine) {
  if (engine == nullptr || !engine->state) return;
  engine->state.reset();  // the context's destructor frees its images and rules
}

int32_t createEngineImpl(QzLPREngine** handle, QzComponentFactory* factory) {
  if (handle == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  QzLPREngine* engine = nullptr;
  try {
    engine = new QzLPREngine(factory != nullptr ? *factory : defaultComponentFactory());
    const int32_t status = allocEngineState(engine);
    if (status != QZ_LPR_OK) {
      releaseEngineImpl(&engine);
      return status;
    }
    engine->tracker = engine->factory->createTracker();
    if (!engine->tracker) {
      releaseEngineImpl(&engine);
      return QZ_LPR_ERR_FAILED;
    }
  } catch (...) {
    releaseEngineImpl(&engine);
    return QZ_LPR_ERR_FAILED;
  }
  *handle = engine;
  return QZ_LPR_OK;
}

int32_t releaseEngineImpl(QzLPREngine** handle) {
  if (handle == nullptr || *handle == nullptr) return QZ_LPR_OK;
  delete *handle;
  *handle = nullptr;
  return QZ_LPR_OK;
}

namespace {

// The sequence both create calls share: creates an engine into *handle, resolves the data
// directory into a copy of its live block, lets `fill` complete the copy (a status other than 0
// ends the creation with that status) and applies `groups` from it. Any failure after the engine
// exists releases it and clears *handle; an exception ends the creation with -1.
template <typename Fill>
int32_t createAndApply(QzLPREngine** handle, const char* dataDir, QzComponentFactory* factory,
                       uint32_t groups, bool readConfig, Fill fill) {
  // Creation is no cancellation point: its handlers turn every exception into a status and the
  // export barrier lets none pass, so the unwinding of a cancellation inside it would end the
  // process. A thread cancelled while it creates an engine is cancelled after the call.
  const qz::NoCancellation noCancellation;
  QzLPREngine* engine = nullptr;
  const int32_t created = createEngineImpl(&engine, factory);
  if (created != QZ_LPR_OK) return created;
  *handle = engine;
  try {
    auto candidate = std::make_unique<QZ_LPR_EngineParams>(engine->liveParams());
    if (putDataDir(*candidate, dataDir) != QZ_LPR_OK) {
      return abandon(handle, engine, QZ_LPR_ERR_INVALID_ARG);
    }
    const int32_t filled = fill(*candidate);
    if (filled != QZ_LPR_OK) return abandon(handle, engine, filled);
    const int32_t status = engine->applyEngineParams(*candidate, groups, readConfig);
    if (status != QZ_LPR_OK) return abandon(handle, engine, status);
  } catch (...) {
    return abandon(handle, engine, QZ_LPR_ERR_FAILED);
  }
  return QZ_LPR_OK;
}

}  // namespace

int32_t createEngine(QzLPREngine** handle, const char* dataDir, QzComponentFactory* factory) {
  return createAndApply(handle, dataDir, factory, kGroupDirectories, true,
                        [](QZ_LPR_EngineParams&) { return QZ_LPR_OK; });
}

int32_t createEngineExt(QzLPREngine** handle, const QZ_LPR_Configuration& config,
                        const QZ_LPR_PerformanceParams& perf, const char* dataDir,
                        const char* extraPath, QzComponentFactory* factory) {
  const auto fill = [&](QZ_LPR_EngineParams& candidate) -> int32_t {
    std::memset(candidate.extraPath, 0, sizeof(candidate.extraPath));
    if (extraPath != nullptr) {
      const size_t length = boundedLength(extraPath, QZ_LPR_PATH_SIZE);
      if (length >= QZ_LPR_PATH_SIZE) return QZ_LPR_ERR_INVALID_ARG;
      std::memcpy(candidate.extraPath, extraPath, length);
    }
    if (validateConfiguration(config) != QZ_LPR_OK || perf.DeviceId < 0) {
      return QZ_LPR_ERR_INVALID_ARG;
    }
    candidate.configuration = config;
    candidate.performance = perf;
    return QZ_LPR_OK;
  };
  return createAndApply(handle, dataDir, factory,
                        kGroupDirectories | kGroupConfiguration | kGroupPerformance, false, fill);
}

int32_t validateConfiguration(const QZ_LPR_Configuration& config) {
  const bool profileOk =
      config.Profile == 0 || config.Profile == 6 || config.Profile == 7 || config.Profile == 9;
  const bool finetuneOk = static_cast<uint32_t>(config.FinetuneLPBBox) <= 1u;
  return profileOk && finetuneOk ? QZ_LPR_OK : QZ_LPR_ERR_INVALID_ARG;
}

void QzLPREngine::resetTracks(bool restartIds) {
  if (tracker) tracker->reset(restartIds);
}
