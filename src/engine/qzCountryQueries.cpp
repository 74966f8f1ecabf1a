/*
 * Answers what a country can do with an engine: which profiles, backends, device kinds and
 * advanced features its rules accept, how many ranked candidates a feature has, and which
 * countries have model files on disk. The capability queries check their arguments, then reach the
 * rules or the live parameter block through rulesOf and paramsOf. Where a combination is in
 * question, they fill a QzEngineSettings and let the rule groups decide. queryMaxRankForAdvFeature
 * builds on querySupportedAdvFeatures, while queryAvailableCountries goes by files instead of
 * rules. The plain country lookups need no engine and pass on to the registry.
 */
#include "engine/qzCountryQueries.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "countries/qzBackendPresence.h"
#include "countries/qzCapabilities.h"
#include "countries/qzCountryRegistry.h"
#include "countries/qzCountryRulesDB.h"
#include "countries/qzCountrySizeTables.h"
#include "countries/qzEngineSettings.h"
#include "countries/qzModelFiles.h"
#include "detection/qzBoxFineTune.h"
#include "engine/qzLPREngine.h"
#include "common/qzUtilities.h"
#include "platform/qzContainer.h"
#include "platform/qzPaths.h"

namespace {

// Both bounds are inclusive and are compared as unsigned, so one test covers both ends: -1 becomes
// 4294967295 and fails just as 59 does.
constexpr int32_t kHighestCountry = 58;
constexpr int32_t kHighestBackend = 19;

// The device kinds of QZ_LPR_ProcessingInfo::procModeSupport, tried in this order, and the entry
// each one is written to.
struct QzDeviceSlot {
  int32_t procMode;
  // Index into procModeSupport. Device kind -1 cannot index an array, so it takes entry 3; the
  // others use their own number.
  size_t entry;
};
constexpr QzDeviceSlot kDeviceSlots[] = {{-1, 3}, {0, 0}, {1, 1}, {2, 2}};

// The engine's rules and live block, or null when the engine lacks them.
const QzRulesByCountry* rulesOf(const QzLPREngine& engine) {
  // Each pointer is tested before the next one is followed. The result points into the engine's
  // own database, so it must not outlive the engine's context.
  if (!engine.state || !engine.state->context || !engine.state->context->rulesDb) return nullptr;
  return &engine.state->context->rulesDb->byCountry;
}

const QZ_LPR_EngineParams* paramsOf(const QzLPREngine& engine) {
  // The engine keeps ownership; callers only borrow the block and see its live values.
  if (!engine.state || !engine.state->params) return nullptr;
  return engine.state->params.get();
}

const QzCountryRules* findRules(const QzRulesByCountry& byCountry, int32_t country) {
  // Returns the map's own entry rather than a copy, and null for a country without rules, which
  // the callers turn into QZ_LPR_ERR_INVALID_ARG.
  const auto found = byCountry.find(country);
  return found == byCountry.end() ? nullptr : &found->second;
}

// Whether the backend id behind an engine backend kind is installed; a kind without an id
// (outside 0..19, negative ones included) is not.
bool backendKindPresent(int32_t backend) {
  // The range test comes first, so toBackendId is only asked about kinds 0 to 19.
  if (static_cast<uint32_t>(backend) > static_cast<uint32_t>(kHighestBackend)) return false;
  return isBackendPresent(toBackendId(static_cast<uint32_t>(backend)));
}

// The live data directory (stored with a trailing "/"), read within its array.
std::string dataDirOf(const QZ_LPR_EngineParams& params) {
  // memchr stops at the end of the array, so a directory that fills dataDir without a terminator
  // comes back at its full length instead of being read beyond it.
  const void* end = std::memchr(params.dataDir, 0, sizeof(params.dataDir));
  const size_t length = end ? static_cast<size_t>(static_cast<const char*>(end) - params.dataDir)
                            : sizeof(params.dataDir);
  return std::string(params.dataDir, length);
}

// Features whose value is read from the plate text: their records carry no ranked candidates.
bool featureReadFromText(int32_t feature, int32_t country, int32_t subMode) {
  // The plate type is read from text for country 6 alone, the state depends on country and
  // sub-mode, and the country of origin falls through to false.
  if (feature == QZ_LPR_FEATURE_TYPE) return country == 6;
  if (feature == QZ_LPR_FEATURE_STATE) return isTextStateCountry(country, subMode);
  return false;
}

// Whether some key of the detector container names the variant of input-size index i: for
// optimisation level 0 or 1 the suffix is empty (backend 0, or index and level both 0) or occurs
// in a key.
bool speedTradeoffAvailable(int32_t backend, int32_t inputSizeIndex,
                            const std::vector<std::string>& keys) {
  for (const int32_t optLevel : {0, 1}) {
    const std::string suffix = optModelSuffix(backend, inputSizeIndex, optLevel);
    // An empty suffix must be settled before the key search: it has to count as available even
    // when the key list is empty, as it is for backend 0, for which queryProcessingInfo loads no
    // container.
    if (suffix.empty()) return true;
    for (const std::string& key : keys) {
      // The suffix may stand anywhere in the key, so one matching key out of the whole container
      // is enough.
      if (key.find(suffix) != std::string::npos) return true;
    }
  }
  return false;
}

}  // namespace

int32_t queryCountryId(const char* text, int32_t byCode, int32_t* country) {
  if (text == nullptr || country == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  return findCountryId(text, byCode, country);
}

int32_t queryCountryStrings(int32_t country, char* code, char* name) {
  if (code == nullptr && name == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  std::string codeText;
  std::string nameText;
  // Both texts are fetched into locals before any copying, so a failed lookup leaves the host's
  // buffers as they were.
  const int32_t status = getCountryStrings(country, codeText, nameText);
  if (status != QZ_LPR_OK) return status;
  // The extra byte is the terminator. No capacity is passed in, so the host must provide the room:
  // 7 bytes for a code of 6 characters and 18 for a name of 17.
  if (code != nullptr) std::memcpy(code, codeText.c_str(), codeText.size() + 1);
  if (name != nullptr) std::memcpy(name, nameText.c_str(), nameText.size() + 1);
  return QZ_LPR_OK;
}

int32_t queryDefaultMinMaxChars(int32_t country, int32_t subMode, int32_t* minChars,
                                int32_t* maxChars) {
  if (minChars == nullptr || maxChars == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  return getDefaultMinMaxChars(country, subMode, minChars, maxChars);
}

int32_t querySupportedProfiles(const QzLPREngine& engine, int32_t country, int32_t backend,
                               uint32_t maxCount, int32_t* profiles, uint32_t* count) {
  if (profiles == nullptr || count == nullptr || maxCount == 0 ||
      static_cast<uint32_t>(country) > static_cast<uint32_t>(kHighestCountry) ||
      static_cast<uint32_t>(backend) > static_cast<uint32_t>(kHighestBackend)) {
    return QZ_LPR_ERR_INVALID_ARG;
  }
  const QzRulesByCountry* byCountry = rulesOf(engine);
  // Returning before the count is reset means that *count keeps its old value on this error.
  if (byCountry == nullptr) return QZ_LPR_ERR_NO_STATE;
  *count = 0;
  for (const int32_t profile : kProfileIds) {
    QzEngineSettings settings;  // speed 0, level 0, any device, no fine-tune, no feature
    settings.profile = profile;
    settings.backend = backend;
    // A full array does not end the query with an error: with profiles 0 and 9 supported and
    // maxCount 1, the host gets {0}, a count of 1 and QZ_LPR_OK.
    if (settings.isSupported(country, *byCountry) && *count < maxCount) {
      profiles[(*count)++] = profile;
    }
  }
  return QZ_LPR_OK;
}

int32_t querySupportedBackends(const QzLPREngine& engine, int32_t country, uint32_t maxCount,
                               int32_t* backends, uint32_t* count) {
  if (backends == nullptr || count == nullptr || maxCount == 0) return QZ_LPR_ERR_INVALID_ARG;
  const QzRulesByCountry* byCountry = rulesOf(engine);
  if (byCountry == nullptr) return QZ_LPR_ERR_NO_STATE;
  const QzCountryRules* rules = findRules(*byCountry, country);
  if (rules == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  std::vector<int32_t> present;
  // The list is gathered locally because several rule groups may name the same backend; the loop
  // below removes repeats and applies the capacity.
  collectSupportedBackends(rules->ruleGroups, present);
  *count = 0;
  for (const int32_t kind : present) {
    if (*count >= maxCount) break;
    // Searches only the entries written so far. A gathered list of 1, 0, 1, 4 gives {1, 0, 4} with
    // maxCount 3, and {1, 0} with maxCount 2.
    if (std::find(backends, backends + *count, kind) != backends + *count) continue;
    backends[(*count)++] = kind;
  }
  return QZ_LPR_OK;
}

int32_t queryProcessingInfo(const QzLPREngine& engine, int32_t country, int32_t backend,
                            QZ_LPR_ProcessingInfo* info) {
  if (info == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  const QzRulesByCountry* byCountry = rulesOf(engine);
  const QZ_LPR_EngineParams* params = paramsOf(engine);
  if (byCountry == nullptr || params == nullptr) return QZ_LPR_ERR_NO_STATE;
  const QzCountryRules* rules = findRules(*byCountry, country);
  if (rules == nullptr || !backendKindPresent(backend)) return QZ_LPR_ERR_INVALID_ARG;

  // One settings object serves the whole call: these fields stay fixed, while the loops below
  // change only the profile and the device kind.
  QzEngineSettings settings;
  settings.backend = backend;
  settings.speedTradeoff = rules->settings.speedTradeoff;
  settings.optLevel = rules->settings.optLevel;
  settings.finetuneBBox = rules->settings.finetuneBBox;
  settings.reserved1 = rules->settings.reserved1;

  // The key list of the detector container loaded last during this call. The profiles usually
  // name the same file: it is read once.
  std::vector<std::string> keys;
  std::string loadedPath;
  for (const int32_t profile : kProfileIds) {
    QZ_LPR_ProcessingInfo& record = info[profile];
    settings.profile = profile;
    uint32_t detectorKinds = 0;
    for (const QzDeviceSlot& slot : kDeviceSlots) {
      settings.procMode = slot.procMode;
      const QzRuleGroup* group = firstAcceptingGroup(rules->ruleGroups, settings);
      record.procModeSupport[slot.entry].procMode = slot.procMode;
      record.procModeSupport[slot.entry].supported = group != nullptr ? 1 : 0;
      // A later slot overwrites an earlier one, so when both -1 and 2 are accepted, the group for
      // device kind 2 names the detector file. The value stays 0 when no device kind is accepted.
      if (group != nullptr) detectorKinds = group->params.detector.kinds;
    }
    record.profile = profile;

    // Backend 0 needs no key list, since its variant suffix is empty and speedTradeoffAvailable
    // answers at once.
    if (backend != 0 && detectorKinds != 0) {
      const std::string path = qz::joinPaths(
          dataDirOf(*params), detectorModelFileName(country, backend, detectorKinds), "", "", "");
      if (path != loadedPath) {
        try {
          keys = qz::loadNetContainer(path).getKeys();
        } catch (...) {
          // Whatever the load throws ends the query here. Earlier profiles are complete by then,
          // and this record already has its device entries and profile id but not its speed
          // trade-offs.
          return QZ_LPR_ERR_NOT_READY;
        }
        // Set only after a successful load, so the path and the keys always belong together.
        loadedPath = path;
      }
    }
    for (int32_t i = 0; i < 4; ++i) {
      record.speedTradeoffAvailable[i] = speedTradeoffAvailable(backend, i, keys) ? 1 : 0;
    }
  }
  return QZ_LPR_OK;
}

int32_t querySupportedAdvFeatures(const QzLPREngine& engine, int32_t country, int32_t backend,
                                  uint32_t maxCount, int32_t subMode, int32_t* features,
                                  uint32_t* count) {
  if (features == nullptr || count == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  const QzRulesByCountry* byCountry = rulesOf(engine);
  const QZ_LPR_EngineParams* params = paramsOf(engine);
  if (byCountry == nullptr || params == nullptr) return QZ_LPR_ERR_NO_STATE;
  // Backend and sub-mode come from the caller, but level, device kind and fine-tune flag come from
  // the live block, so the same question can get another answer after the engine is reconfigured.
  QzEngineSettings settings;
  settings.backend = backend;
  settings.speedTradeoff = 0;
  settings.optLevel = params->performance.OptLevel;
  settings.procMode = params->performance.ProcMode;
  settings.finetuneBBox = params->configuration.FinetuneLPBBox != 0;
  settings.reserved1 = subMode;
  return settings.supportedAdvFeatures(*byCountry, country, maxCount, subMode, features, count);
}

// The conditional covers the whole && expression, so failing either test gives 0.
int32_t queryFinetuneAvailable(int32_t country, int32_t backend) {
  // The same backend list the detector checks before it loads its fine-tune network.
  return country != kNoCountry && fineTuneBackendSupported(backend) ? 1 : 0;
}

int32_t queryMaxRankForAdvFeature(const QzLPREngine& engine, int32_t country, int32_t backend,
                                  int32_t subMode, int32_t feature, int32_t* maxRank) {
  // The feature is later used as an array index, so this test must stay ahead of it; as unsigned,
  // -1 is refused along with 3.
  if (maxRank == nullptr || static_cast<uint32_t>(feature) > 2u ||
      static_cast<uint32_t>(country) > static_cast<uint32_t>(kHighestCountry)) {
    return QZ_LPR_ERR_INVALID_ARG;
  }
  // Decided from the caller's own country and sub-mode, before the engine is consulted, so these
  // features get their 0 even when the engine has no parameter block.
  if (featureReadFromText(feature, country, subMode)) {
    *maxRank = 0;
    return QZ_LPR_OK;
  }
  const QZ_LPR_EngineParams* params = paramsOf(engine);
  if (params == nullptr) return QZ_LPR_ERR_NO_STATE;
  const QZ_LPR_Configuration& live = params->configuration;

  // A Gulf multi-country engine reads every Gulf plate with the Middle East classifier.
  if (isGulfMultiMode(live.Reserved1, live.country)) {
    // Both parameters are by-value copies; overwriting them redirects the support query and the
    // class count lookup below without touching the caller. The engine's live mode decides this,
    // not the subMode argument.
    country = kMiddleEastCountry;
    subMode = 0;
  } else if (country == kEuropeCountry) {
    subMode = 0;
  }
  int32_t supported[kMaxSupportedAdvFeatures] = {};
  uint32_t supportedCount = 0;
  // A failed query and a missing feature end alike, so a country without rules gives
  // QZ_LPR_ERR_NOT_FOUND here, not the -2 of the inner query. The count is used only after
  // success.
  if (querySupportedAdvFeatures(engine, country, backend, kMaxSupportedAdvFeatures, subMode,
                                supported, &supportedCount) != QZ_LPR_OK ||
      std::find(supported, supported + supportedCount, feature) == supported + supportedCount) {
    return QZ_LPR_ERR_NOT_FOUND;
  }
  // The European multi-country mode classifies the country of origin with Europe's classifier.
  if (feature == QZ_LPR_FEATURE_COUNTRY && isEuropeanMultiMode(live.Reserved1, country)) {
    // The swap has to follow the support check: support is asked for the configured country, and
    // only the class count is taken from Europe.
    country = kEuropeCountry;
  }
  // The number of classes limits the ranks: a classifier with 12 classes gives 5, one with 3
  // classes gives 3.
  const QzCountrySizeMap& classCounts = kAdvFeatureMaxRanks[static_cast<size_t>(feature)];
  const auto found = classCounts.find(country);
  if (found == classCounts.end()) return QZ_LPR_ERR_NOT_FOUND;
  *maxRank = std::min(found->second, static_cast<int32_t>(QZ_LPR_MAX_RANKS));
  return QZ_LPR_OK;
}

int32_t queryAvailableCountries(const QzLPREngine& engine, uint32_t maxCount, int32_t* countries,
                                uint32_t* count) {
  if (countries == nullptr || count == nullptr || maxCount == 0) return QZ_LPR_ERR_INVALID_ARG;
  const QZ_LPR_EngineParams* params = paramsOf(engine);
  if (params == nullptr) return QZ_LPR_ERR_NO_STATE;
  const std::string dataDir = dataDirOf(*params);

  std::vector<int32_t> presentKinds;
  // The backends are probed once here, not again for each country.
  for (int32_t kind = 0; kind <= kHighestBackend; ++kind) {
    if (backendKindPresent(kind)) presentKinds.push_back(kind);
  }
  const auto fileExists = [&](const std::string& name) {
    return qz::exists(qz::joinPaths(dataDir, name, "", "", ""));
  };

  *count = 0;
  for (int32_t country = 0; country < kCountryCount; ++country) {
    bool found = false;
    for (const int32_t kind : presentKinds) {
      // The generic country has one OCR network; the others a plain and an advanced variant.
      found = country == 0 ? fileExists(ocrModelFileName(0, kind, 0))
                           : fileExists(ocrModelFileName(country, kind, 2)) ||
                                 fileExists(ocrModelFileName(country, kind, 6));
      // One present backend with a model file is enough, so the remaining kinds cost no further
      // file checks.
      if (found) break;
    }
    if (!found) continue;
    // Tested only once a further country is found, so an exact fit succeeds: two available
    // countries with maxCount 2 give QZ_LPR_OK, while a third gives the error with *count at 2.
    if (*count >= maxCount) return QZ_LPR_ERR_INVALID_ARG;
    countries[(*count)++] = country;
  }
  return QZ_LPR_OK;
}
