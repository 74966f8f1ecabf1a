// The exported C functions: a thin shim over the engine. Each export checks its arguments, calls
// one core function and returns its status, inside qzExportBarrier so that no exception leaves
// the library. An engine handle is the engine object's address: unwrap it with
// reinterpret_cast<QzLPREngine*>(handle).
#include <cstring>
#include <memory>

#include "engine/qzCountryQueries.h"
#include "engine/qzDefaultParams.h"
#include "engine/qzExportBarrier.h"
#include "engine/qzFrameStep.h"
#include "engine/qzLPREngine.h"
#include "qz_lpr.h"

namespace {
// The text has 15 characters, so with its NUL it takes 16 bytes. A text that does not fit the
// array with its NUL does not compile, and a shorter one is padded with zeros, so the array always
// ends in a NUL.
constexpr char kVersion[QZ_LPR_VERSION_SIZE] = "LPR_v2026.06.11";
static_assert(sizeof(kVersion) == QZ_LPR_VERSION_SIZE, "version text and its NUL");
}  // namespace

int32_t QZ_LPR_GetDefaultParams(QZ_LPR_EngineParams* params) {
  // Null tests like this one stand before the barrier because they cannot throw; the barrier wraps
  // only the call into the core.
  if (params == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  return qzExportBarrier([&] { return getDefaultParams(params); });
}

// The copy has a fixed length and the caller passes no size, so version must point to at least
// QZ_LPR_VERSION_SIZE bytes. Nothing here can throw, hence no barrier.
int32_t QZ_LPR_GetVersion(char* version) {
  if (version == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  std::memcpy(version, kVersion, sizeof(kVersion));
  return QZ_LPR_OK;
}

// ---- Lifecycle, setters and ignore rectangles ------------------------------------------------

namespace {

// The cast checks nothing. The handle must come from a create call and must not have been released
// yet; a null handle stays null, so the exports test for it before they use the result.
QzLPREngine* unwrap(QZ_LPR_Engine* handle) { return reinterpret_cast<QzLPREngine*>(handle); }

// Applies one patched copy of the engine's live block: the setter pattern.
template <typename Patch>
int32_t applyPatched(QzLPREngine* engine, uint32_t groups, Patch&& patch) {
  // The copy is the whole block, not just the patched group, because applyEngineParams also
  // resolves profile record 0 from the block it is given and may write to that block. Patching the
  // live block directly would change it before any step had accepted the new values. The
  // unique_ptr frees the copy on an exception too. The engine's state and parameter block must
  // exist, since liveParams dereferences both.
  auto candidate = std::make_unique<QZ_LPR_EngineParams>(engine->liveParams());
  patch(*candidate);
  // The true asks for engine.config to be read, which matters only together with
  // kGroupDirectories. No setter in this file passes that group, so a setter does not reread the
  // file.
  return engine->applyEngineParams(*candidate, groups, true);
}

// Accepts plate widths with 0 <= min <= max <= 100 and character counts with 1 <= min <= max <=
// 159. Equal limits pass, and so does a width of 0, but a minimum of 0 characters does not.
bool validCommon(const QZ_LPR_CommonParams& c) {
  // Going through unsigned makes a negative value huge, so the upper bounds refuse it without a
  // separate test. A minPlateWidth of -1 becomes 4294967295; even if maxPlateWidth is -1 as well
  // and the first comparison holds, the comparison with 100 then fails.
  const auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
  return u(c.minPlateWidth) <= u(c.maxPlateWidth) && u(c.maxPlateWidth) <= 100u &&
         u(c.minChars) >= 1u && u(c.minChars) <= u(c.maxChars) && u(c.maxChars) <= 159u;
}

}  // namespace

int32_t QZ_LPR_CreateEngine(QZ_LPR_Engine** engine, const char* dataDir) {
  if (engine == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  return qzExportBarrier([&] {
    // The cast treats the caller's handle variable itself as an engine pointer, so createEngine
    // writes the object's address, or null after a late failure, straight into it. dataDir is
    // passed on untested; setDirectories is the step that refuses a null text.
    return createEngine(reinterpret_cast<QzLPREngine**>(engine), dataDir);
  });
}

int32_t QZ_LPR_CreateEngineExt(QZ_LPR_Engine** engine, const QZ_LPR_Configuration* configuration,
                               const QZ_LPR_PerformanceParams* performance, const char* dataDir,
                               const char* extraPath) {
  // Both blocks are dereferenced into references for the call below, so a null must be stopped
  // here. The two directory texts stay pointers and are passed on as they are.
  if (engine == nullptr || configuration == nullptr || performance == nullptr) {
    return QZ_LPR_ERR_INVALID_ARG;
  }
  return qzExportBarrier([&] {
    return createEngineExt(reinterpret_cast<QzLPREngine**>(engine), *configuration, *performance,
                           dataDir, extraPath);
  });
}

// There is no null test because releaseEngineImpl accepts both a null pointer and a null engine.
// It also nulls the caller's variable, so a second call with the same variable does nothing and
// returns 0. Other copies of the handle are not reset and must not be used afterwards.
int32_t QZ_LPR_ReleaseEngine(QZ_LPR_Engine** engine) {
  return qzExportBarrier(
      [&] { return releaseEngineImpl(reinterpret_cast<QzLPREngine**>(engine)); });
}

int32_t QZ_LPR_SetVideoParameters(QZ_LPR_Engine* engine, const QZ_LPR_VideoParams* video) {
  // The pointer test on video comes first so that the size tests never read through null. A size
  // of zero or less counts as a bad argument, unlike a size that is merely too large.
  if (video == nullptr || video->width <= 0 || video->height <= 0 || engine == nullptr) {
    return QZ_LPR_ERR_INVALID_ARG;
  }
  // These values are well formed but not handled, hence the different status. The order of the two
  // tests decides which one is reported: width 0 with pixelFormat 3 gives QZ_LPR_ERR_INVALID_ARG,
  // while width 640, height 480 and pixelFormat 3 give QZ_LPR_ERR_UNSUPPORTED.
  if (video->width > QZ_LPR_MAX_FRAME_SIZE || video->height > QZ_LPR_MAX_FRAME_SIZE ||
      (video->pixelFormat != 1 && video->pixelFormat != 2)) {
    return QZ_LPR_ERR_UNSUPPORTED;
  }
  return qzExportBarrier([&] {
    return applyPatched(unwrap(engine), kGroupVideo,
                        [&](QZ_LPR_EngineParams& p) { p.video = *video; });
  });
}

int32_t QZ_LPR_SetLocationParams(QZ_LPR_Engine* engine, const QZ_LPR_LocationParams* location) {
  if (engine == nullptr || location == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  return qzExportBarrier([&] {
    // The assignment copies the fixed-size text arrays whole and does not look for a NUL, so a
    // text that fills its array is not read past its end here.
    return applyPatched(unwrap(engine), kGroupLocation,
                        [&](QZ_LPR_EngineParams& p) { p.location = *location; });
  });
}

int32_t QZ_LPR_SetConfiguration(QZ_LPR_Engine* engine, const QZ_LPR_Configuration* configuration) {
  // validateConfiguration looks at the profile and the box fine-tune only, and runs last because
  // it needs a non-null block. Other refusals come back as the status of the configuration step.
  if (engine == nullptr || configuration == nullptr ||
      validateConfiguration(*configuration) != QZ_LPR_OK) {
    return QZ_LPR_ERR_INVALID_ARG;
  }
  return qzExportBarrier([&] {
    // A changed configuration makes setConfiguration rebuild the components from scratch, so this
    // is a costly call, and a failure can leave the engine without a detector. Setting the same
    // configuration again returns early when a detector exists.
    return applyPatched(unwrap(engine), kGroupConfiguration,
                        [&](QZ_LPR_EngineParams& p) { p.configuration = *configuration; });
  });
}

int32_t QZ_LPR_SetPerformanceParams(QZ_LPR_Engine* engine,
                                    const QZ_LPR_PerformanceParams* performance) {
  // Only a negative device is refused here; setPerformance checks the rest of the block.
  if (engine == nullptr || performance == nullptr || performance->DeviceId < 0) {
    return QZ_LPR_ERR_INVALID_ARG;
  }
  return qzExportBarrier([&] {
    // With NumCores at -1 this step leases a core and pins the calling thread to it, so the setter
    // can change the affinity of the thread that calls it.
    return applyPatched(unwrap(engine), kGroupPerformance,
                        [&](QZ_LPR_EngineParams& p) { p.performance = *performance; });
  });
}

int32_t QZ_LPR_SetConfAndPerfParams(QZ_LPR_Engine* engine,
                                    const QZ_LPR_Configuration* configuration,
                                    const QZ_LPR_PerformanceParams* performance) {
  if (engine == nullptr || configuration == nullptr || performance == nullptr ||
      validateConfiguration(*configuration) != QZ_LPR_OK || performance->DeviceId < 0) {
    return QZ_LPR_ERR_INVALID_ARG;
  }
  return qzExportBarrier([&] {
    // The mask is 0x08 | 0x10 = 0x18. applyEngineParams fixes the order, configuration before
    // performance, whatever the order of the flags. If the performance step fails, the new
    // configuration stays applied, so an error status does not mean that nothing changed.
    return applyPatched(unwrap(engine), kGroupConfiguration | kGroupPerformance,
                        [&](QZ_LPR_EngineParams& p) {
                          p.configuration = *configuration;
                          p.performance = *performance;
                        });
  });
}

int32_t QZ_LPR_SetROI(QZ_LPR_Engine* engine, int32_t enabled, const QZ_LPR_Rect* rect) {
  // The rectangle must have a positive size and lie within 0 to 100 on both axes: x 60 with width
  // 40 reaches 100 and passes, x 61 with width 40 does not. The sum is taken in 64 bits because x
  // and width near the int32_t limit would overflow before the comparison. The rectangle is
  // checked even when enabled is 0, so switching the ROI off still needs a valid one.
  if (engine == nullptr || rect == nullptr || rect->x < 0 || rect->y < 0 || rect->width <= 0 ||
      rect->height <= 0 || static_cast<int64_t>(rect->x) + rect->width > 100 ||
      static_cast<int64_t>(rect->y) + rect->height > 100) {
    return QZ_LPR_ERR_INVALID_ARG;
  }
  return qzExportBarrier([&] {
    // The common group also carries the processing mode, the common parameters and the ignore
    // rectangles. They are applied again with the values copied from the live block, which is why
    // they survive this call.
    return applyPatched(unwrap(engine), kGroupCommon, [&](QZ_LPR_EngineParams& p) {
      p.roi.enabled = enabled;
      p.roi.rect = *rect;
    });
  });
}

int32_t QZ_LPR_SetCommonParams(QZ_LPR_Engine* engine, const QZ_LPR_CommonParams* common) {
  if (common == nullptr || engine == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  QzLPREngine* e = unwrap(engine);
  // The state is tested before the values, so an engine without a parameter block reports
  // QZ_LPR_ERR_NO_STATE even when the limits are bad too.
  if (!e->state || !e->state->params) return QZ_LPR_ERR_NO_STATE;
  if (!validCommon(*common)) return QZ_LPR_ERR_INVALID_ARG;
  return qzExportBarrier([&] {
    return applyPatched(e, kGroupCommon, [&](QZ_LPR_EngineParams& p) { p.common = *common; });
  });
}

int32_t QZ_LPR_SetProcessingMode(QZ_LPR_Engine* engine, int32_t mode) {
  // The unsigned cast tests both ends at once: only 0 and 1 pass, and -1 becomes 4294967295 and is
  // refused.
  if (engine == nullptr || static_cast<uint32_t>(mode) > 1u) return QZ_LPR_ERR_INVALID_ARG;
  return qzExportBarrier([&] {
    return applyPatched(unwrap(engine), kGroupCommon,
                        [&](QZ_LPR_EngineParams& p) { p.processingMode = mode; });
  });
}

int32_t QZ_LPR_GetEngineParams(QZ_LPR_Engine* engine, QZ_LPR_EngineParams* params) {
  if (engine == nullptr || params == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  return qzExportBarrier([&] {
    // The caller gets a snapshot of the block as the engine holds it, directories in their
    // normalised form included. Later setter calls do not show in it.
    std::memcpy(params, &unwrap(engine)->liveParams(), sizeof(QZ_LPR_EngineParams));
    return QZ_LPR_OK;
  });
}

int32_t QZ_LPR_ResetLPInfo(QZ_LPR_Engine* engine, int32_t resetIds) {
  if (engine == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  return qzExportBarrier([&] {
    // Tracks are cleared in either case; any non-zero resetIds also restarts the plate ids at 0.
    unwrap(engine)->resetTracks(resetIds != 0);
    return QZ_LPR_OK;
  });
}

int32_t QZ_LPR_SetIgnoreRects(QZ_LPR_Engine* engine, const QZ_LPR_IgnoreRects* rects) {
  // The count is checked against the array size before anything walks the entries; setIgnoreRects
  // validates the rectangles themselves.
  if (engine == nullptr || rects == nullptr || rects->count > QZ_LPR_MAX_IGNORE_RECTS) {
    return QZ_LPR_ERR_INVALID_ARG;
  }
  // This bypasses applyPatched: setIgnoreRects validates before it stores, so a refused set leaves
  // the old rectangles and mask in place without a patched copy.
  return qzExportBarrier([&] { return unwrap(engine)->setIgnoreRects(*rects); });
}

int32_t QZ_LPR_GetIgnoreRects(QZ_LPR_Engine* engine, QZ_LPR_IgnoreRects* rects) {
  if (engine == nullptr || rects == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  return qzExportBarrier([&] {
    // These are the stored rectangles in hundredths of a percent of the frame, not the pixel
    // rectangles of the mask.
    std::memcpy(rects, &unwrap(engine)->liveParams().ignoreRects, sizeof(QZ_LPR_IgnoreRects));
    return QZ_LPR_OK;
  });
}

int32_t QZ_LPR_ResetIgnoreRects(QZ_LPR_Engine* engine) {
  if (engine == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  return qzExportBarrier([&] {
    unwrap(engine)->resetIgnoreRects();
    return QZ_LPR_OK;
  });
}

int32_t QZ_LPR_DrawIgnoreMask(QZ_LPR_Engine* engine, const QZ_LPR_Frame* image, uint8_t value,
                              int32_t clearFirst) {
  // drawIgnoreMask has no status to report a problem with, so a missing pixel buffer has to be
  // refused here.
  if (engine == nullptr || image == nullptr || image->pixels == nullptr) {
    return QZ_LPR_ERR_INVALID_ARG;
  }
  return qzExportBarrier([&] {
    // The image record is const, but the pixels it points to are written. With clearFirst at 0 the
    // pixels outside the rectangles keep their values, so the mask can be drawn over an existing
    // picture.
    unwrap(engine)->drawIgnoreMask(*image, value, clearFirst != 0);
    return QZ_LPR_OK;
  });
}

// ---- Country and capability queries ----------------------------------------------------------

int32_t QZ_LPR_GetCountryCodeByStr(const char* text, int32_t byCode, int32_t* country) {
  if (text == nullptr || country == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  return qzExportBarrier([&] { return queryCountryId(text, byCode, country); });
}

int32_t QZ_LPR_GetCountryStrByCode(int32_t country, char* code, char* name) {
  // Either output may be null when the caller wants just the other; only a call that asks for
  // neither is refused. queryCountryStrings therefore has to cope with one null pointer.
  if (code == nullptr && name == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  return qzExportBarrier([&] { return queryCountryStrings(country, code, name); });
}

int32_t QZ_LPR_GetDefaultMinMaxCharsForCountry(int32_t country, int32_t subMode,
                                               int32_t* minChars, int32_t* maxChars) {
  if (minChars == nullptr || maxChars == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  return qzExportBarrier(
      [&] { return queryDefaultMinMaxChars(country, subMode, minChars, maxChars); });
}

int32_t QZ_LPR_GetAvailableCountries(QZ_LPR_Engine* engine, uint32_t maxCount,
                                     int32_t* countries, uint32_t* count) {
  if (engine == nullptr || countries == nullptr || count == nullptr) {
    return QZ_LPR_ERR_INVALID_ARG;
  }
  return qzExportBarrier(
      [&] { return queryAvailableCountries(*unwrap(engine), maxCount, countries, count); });
}

// This and the next two queries store a compile-time limit, so they need neither an engine nor the
// barrier.
int32_t QZ_LPR_GetMaxSupportedProfilesCount(int32_t* count) {
  if (count == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  *count = kMaxSupportedProfiles;
  return QZ_LPR_OK;
}

int32_t QZ_LPR_GetMaxSupportedBackendsCount(int32_t* count) {
  if (count == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  *count = kMaxSupportedBackends;
  return QZ_LPR_OK;
}

int32_t QZ_LPR_GetMaxSupportedAdvFeaturesCount(int32_t* count) {
  if (count == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  *count = kMaxSupportedAdvFeatures;
  return QZ_LPR_OK;
}

int32_t QZ_LPR_GetSupportedProfiles(QZ_LPR_Engine* engine, int32_t country, int32_t backend,
                                    uint32_t maxCount, int32_t* profiles, uint32_t* count) {
  if (engine == nullptr || profiles == nullptr || count == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  return qzExportBarrier([&] {
    return querySupportedProfiles(*unwrap(engine), country, backend, maxCount, profiles, count);
  });
}

int32_t QZ_LPR_GetSupportedBackendsForCountry(QZ_LPR_Engine* engine, int32_t country,
                                              uint32_t maxCount, int32_t* backends,
                                              uint32_t* count) {
  if (engine == nullptr || backends == nullptr || count == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  return qzExportBarrier(
      [&] { return querySupportedBackends(*unwrap(engine), country, maxCount, backends, count); });
}

int32_t QZ_LPR_GetProcessingInfoPerBackendForCountry(QZ_LPR_Engine* engine, int32_t country,
                                                     int32_t backend,
                                                     QZ_LPR_ProcessingInfo* info) {
  if (engine == nullptr || info == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  return qzExportBarrier(
      [&] { return queryProcessingInfo(*unwrap(engine), country, backend, info); });
}

int32_t QZ_LPR_GetSupportedAdvFeaturesForCountry(QZ_LPR_Engine* engine, int32_t country,
                                                 int32_t backend, uint32_t maxCount,
                                                 int32_t subMode, int32_t* features,
                                                 uint32_t* count) {
  if (engine == nullptr || features == nullptr || count == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  return qzExportBarrier([&] {
    return querySupportedAdvFeatures(*unwrap(engine), country, backend, maxCount, subMode,
                                     features, count);
  });
}

// queryFinetuneAvailable returns the answer itself rather than a status. QZ_LPR_OK therefore says
// only that the arguments were usable; the caller must read *available.
int32_t QZ_LPR_IsFinetuneAvailablePerBackendForCountry(QZ_LPR_Engine* engine, int32_t country,
                                                       int32_t backend, int32_t* available) {
  if (engine == nullptr || available == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  *available = queryFinetuneAvailable(country, backend);
  return QZ_LPR_OK;
}

int32_t QZ_LPR_GetMaxRankForAdvFeature(QZ_LPR_Engine* engine, int32_t country, int32_t backend,
                                       int32_t subMode, int32_t feature, int32_t* maxRank) {
  if (engine == nullptr || maxRank == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  return qzExportBarrier([&] {
    return queryMaxRankForAdvFeature(*unwrap(engine), country, backend, subMode, feature,
                                     maxRank);
  });
}

// ---- Frames and the results of the last frame ---------------------------------------------------

int32_t QZ_LPR_ProcessFrameEx(QZ_LPR_Engine* engine, const QZ_LPR_Frame* frame,
                              QZ_LPR_LPInfoExSet* results, int32_t legacyFormat) {
  // The fields of the frame are not examined here, only the three pointers. The per-plate queries
  // further down read the last frame's results kept in the engine, so their answers change with
  // each processed frame.
  if (engine == nullptr || frame == nullptr || results == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  return qzExportBarrier(
      [&] { return processFrameEx(*unwrap(engine), *frame, *results, legacyFormat != 0); });
}

int32_t QZ_LPR_ProcessFrame(QZ_LPR_Engine* engine, const QZ_LPR_Frame* frame,
                            QZ_LPR_LPInfoSet* results) {
  if (engine == nullptr || frame == nullptr || results == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  // The final true is the only difference from QZ_LPR_ProcessFrame_Ext, which passes false to the
  // same function; a change to processFrameLegacy affects both exports.
  return qzExportBarrier(
      [&] { return processFrameLegacy(*unwrap(engine), *frame, *results, true); });
}

int32_t QZ_LPR_ProcessFrame_Ext(QZ_LPR_Engine* engine, const QZ_LPR_Frame* frame,
                                QZ_LPR_LPInfoSet* results) {
  if (engine == nullptr || frame == nullptr || results == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  return qzExportBarrier(
      [&] { return processFrameLegacy(*unwrap(engine), *frame, *results, false); });
}

int32_t QZ_LPR_GetLPInfo(QZ_LPR_Engine* engine, int32_t id, QZ_LPR_LPInfo* info) {
  if (engine == nullptr || info == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  return qzExportBarrier([&] { return getLPInfo(*unwrap(engine), id, *info); });
}

int32_t QZ_LPR_GetLPInfoEx(QZ_LPR_Engine* engine, int32_t id, QZ_LPR_LPInfoEx* info) {
  if (engine == nullptr || info == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  return qzExportBarrier([&] { return getLPInfoEx(*unwrap(engine), id, *info); });
}

// Unlike the two queries above it takes no plate id, because the detections are kept as a single
// record for the whole frame.
int32_t QZ_LPR_GetLPDInfo(QZ_LPR_Engine* engine, QZ_LPR_LPDInfo* info) {
  if (engine == nullptr || info == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  return qzExportBarrier([&] { return getLPDInfo(*unwrap(engine), *info); });
}

int32_t QZ_LPR_GetRankNAdvFeatureValues(QZ_LPR_Engine* engine, int32_t id, int32_t backend,
                                        int32_t feature, uint32_t n,
                                        QZ_LPR_AdvFeatureValue* values) {
  // n is unsigned, so 0 is the only value refused at the low end; a caller's -1 would arrive as
  // 4294967295 and pass this test.
  if (engine == nullptr || values == nullptr || n == 0) return QZ_LPR_ERR_INVALID_ARG;
  return qzExportBarrier([&] {
    return getRankNAdvFeatureValues(*unwrap(engine), id, backend, feature, n, values);
  });
}
