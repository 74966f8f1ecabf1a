/*
 * Turns engine settings and per-country rule tables into the recognizer kinds of a country
 * profile, and judges whether a configuration is supported. The central step is a lookup: the
 * first rule group with a selector that accepts the settings supplies the processing parameters,
 * whose kind bits are then tested. resolveCountryProfile picks the detector and OCR kinds, then
 * branches on hasAdvFeatures into the Gulf path or the general classifier path; isSupported takes
 * the same branch but answers only yes or no. Several steps repeat the lookup with an altered copy
 * of the settings, so the caller's object stays as it was.
 */
#include "countries/qzCapabilities.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "countries/qzBackendPresence.h"
#include "countries/qzCountryRegistry.h"
#include "qz_lpr.h"

namespace {

// Feature bits of QzEngineSettings::advFeatures, by index.
constexpr size_t kCountryFeature = 0;
constexpr size_t kStateFeature = 1;
constexpr size_t kTypeFeature = 2;

constexpr int32_t kTaiwan = 6;

// An index beyond the end counts as not requested, so an empty or short feature vector is valid
// input.
bool wants(const std::vector<bool>& features, size_t index) {
  return index < features.size() && features[index];
}

bool wantsAny(const std::vector<bool>& features) {
  return wants(features, kCountryFeature) || wants(features, kStateFeature) ||
         wants(features, kTypeFeature);
}

// The pointer refers into the map itself, so it is good only while the map entry lives; null means
// the country has no rules.
const QzCountryRules* findRules(const QzRulesByCountry& byCountry, int32_t country) {
  const auto found = byCountry.find(country);
  return found == byCountry.end() ? nullptr : &found->second;
}

// The processing device kinds each backend kind can run on; kinds 8, 9, 11, 13, 15,
// 16 and those outside 0..19 run on none.
bool deviceKindSuitsBackend(int32_t backend, int32_t procMode) {
  // Device kind -1 is accepted by every backend kind that can run at all; kinds 5 and 6 also take
  // 0, 1 and 2.
  switch (backend) {
    case 0:
    case 3:
    case 7:
      return procMode == -1 || procMode == 0;
    case 1:
    case 4:
    case 10:
    case 12:
    case 14:
    case 17:
    case 18:
    case 19:
      return procMode == -1 || procMode == 2;
    case 2:
      return procMode == -1 || procMode == 1;
    case 5:
    case 6:
      return procMode >= -1 && procMode <= 2;
    default:
      return false;
  }
}

// A kind that has no backend id can never be present.
bool isBackendKindPresent(int32_t backendKind) {
  // The range test must come before the cast: -1 would become a huge unsigned value, and
  // toBackendId throws for anything above 19.
  if (backendKind < 0 || backendKind > 19) return false;
  return isBackendPresent(toBackendId(static_cast<uint32_t>(backendKind)));
}

int32_t chooseDetectorKind(uint32_t kinds) {
  // The list is an order of preference, not of size: kinds 48 (16 and 32) gives 16, while kinds 44
  // (4, 8 and 32) gives 32.
  for (const uint32_t bit : {16u, 32u, 8u, 4u}) {
    if (kinds & bit) return static_cast<int32_t>(bit);
  }
  return 0;
}

// The OCR variant of a profile from the OCR block's kinds; 0 when the profile has
// none. Profile 0 is the glyph OCR, which every parameter set offers.
int32_t chooseOcrKind(int32_t profile, uint32_t kinds) {
  uint32_t low = 0;
  uint32_t high = 0;
  switch (profile) {
    case 0:
      return 1;
    case 6:
      low = 4, high = 8;
      break;
    case 7:
      low = 64, high = 128;
      break;
    case 9:
      low = 16, high = 32;
      break;
    default:
      return 0;
  }
  // The higher bit wins when both variants are offered: profile 6 with kinds 12 gives 8, with
  // kinds 4 it gives 4.
  if (kinds & high) return static_cast<int32_t>(high);
  if (kinds & low) return static_cast<int32_t>(low);
  return 0;
}

// Whether the OCR block offers the profile; country 0 takes profile 0 only.
bool profileOffered(int32_t country, int32_t profile, uint32_t ocrKinds) {
  // For any other country profile 0 falls to the default case and is refused.
  if (country == 0) return profile == 0;
  switch (profile) {
    case 6:
      return (ocrKinds & (4u | 8u)) != 0;
    case 7:
      return (ocrKinds & (64u | 128u)) != 0;
    case 9:
      return (ocrKinds & (16u | 32u)) != 0;
    default:
      return false;
  }
}

// The Gulf path of resolveCountryProfile: the multi-feature recognizer and, in the
// Saudi, Qatar and Kuwait modes, the plate-type recognizer. 0 or -2.
int32_t resolveGulfKinds(const QzEngineSettings& settings, int32_t country,
                         const QzRulesByCountry& byCountry, const QzCountryRules& own,
                         const QzProcessingParams& params, QzCountryProfile& work) {
  // A failure is remembered rather than returned at once in places; no later step sets it back to
  // OK, and the caller drops the half-filled work profile.
  int32_t status = QZ_LPR_OK;
  const int32_t subMode = settings.reserved1;
  uint32_t gulfKinds = params.gulfClassifier.kinds;
  if (isGulfMultiMode(subMode, country)) {
    // The modes read every Gulf plate with the Middle East classifier.
    const QzCountryRules* middleEast = findRules(byCountry, kMiddleEastCountry);
    if (middleEast == nullptr) return QZ_LPR_ERR_INVALID_ARG;
    // The Middle East groups are searched with sub-mode 0 but otherwise the caller's settings, and
    // the kinds found replace those of the country's own group.
    QzEngineSettings single = settings;
    single.reserved1 = 0;
    QzProcessingParams found;
    if (!findRuleGroupParams(middleEast->ruleGroups, single, found)) return QZ_LPR_ERR_INVALID_ARG;
    gulfKinds = found.gulfClassifier.kinds;
  }
  if (gulfKinds & 4u) {
    work.multiCountryClassifierKind = 4;
  } else {
    status = QZ_LPR_ERR_INVALID_ARG;
  }
  // Outside these three modes a plate-type request adds no recognizer on the Gulf path.
  const bool typeFromOwnRules = isSaudiMultiMode(subMode, country) ||
                                isQatarMultiMode(subMode, country) ||
                                isKuwaitMultiMode(subMode, country);
  if (typeFromOwnRules && wants(settings.advFeatures, kTypeFeature)) {
    // The type recognizer is looked up as if the type were the sole feature requested and the
    // sub-mode 0, so the group found may differ from the one the caller matched.
    QzEngineSettings typeOnly = settings;
    typeOnly.reserved1 = 0;
    typeOnly.advFeatures.assign(3, false);
    typeOnly.advFeatures[kTypeFeature] = true;
    QzProcessingParams found;
    if (!findRuleGroupParams(own.ruleGroups, typeOnly, found)) return QZ_LPR_ERR_INVALID_ARG;
    if (found.plateTypeClassifier.kinds & 4u) {
      work.plateTypeClassifierKind = 4;
    } else {
      status = QZ_LPR_ERR_INVALID_ARG;
    }
  }
  return status;
}

// The classifier kinds outside the Gulf path. `status` is the status so far; the
// result is the status after these steps.
int32_t resolveAdvKinds(const QzEngineSettings& settings, int32_t country,
                        const QzRulesByCountry& byCountry, const QzProcessingParams& params, int32_t status,
                        QzCountryProfile& work) {
  const int32_t subMode = settings.reserved1;
  if (subMode == 1 || subMode == 3 || subMode == 7) {
    // Multi-country sub-modes classify the country of origin whenever the rules
    // support it there, requested or not.
    int32_t features[3] = {};
    uint32_t count = 0;
    // Room for three is enough, as supportedAdvFeatures reports at most indexes 0, 1 and 2. The
    // search for 0 looks for the country feature.
    if (settings.supportedAdvFeatures(byCountry, country, 3, subMode, features, &count) ==
            QZ_LPR_OK &&
        std::find(features, features + count, 0) != features + count) {
      // This bit stands when neither country nor state is requested; otherwise the chooser below
      // starts again from 0 and its answer replaces it.
      work.advClassifierKind |= 1u;
    }
  }
  const bool countryOrState =
      wants(settings.advFeatures, kCountryFeature) || wants(settings.advFeatures, kStateFeature);
  if (countryOrState && status == QZ_LPR_OK) {
    const int32_t chosen =
        isEuropeanMultiMode(subMode, country)
            ? resolveEuropeanAdvClassifier(settings, country, byCountry, work.advClassifierKind)
            : chooseAdvClassifierKind(country, subMode, settings.advFeatures, params,
                                      work.advClassifierKind);
    if (chosen != QZ_LPR_OK) status = QZ_LPR_ERR_INVALID_ARG;
  }
  if (wants(settings.advFeatures, kTypeFeature)) {
    if (params.plateTypeClassifier.kinds & 4u) {
      work.plateTypeClassifierKind = 4;
    } else if (country != kTaiwan) {
      // Taiwan reads its plate type without the recognizer.
      return QZ_LPR_ERR_INVALID_ARG;
    }
  }
  return status;
}

}  // namespace

// Order of the groups is priority: the first match wins even if a later group fits too, and one
// accepting selector is enough. The pointer refers into the caller's vector.
const QzRuleGroup* firstAcceptingGroup(const std::vector<QzRuleGroup>& groups,
                                       const QzEngineSettings& settings) {
  for (const QzRuleGroup& group : groups) {
    for (const QzSettingsSelector& selector : group.selectors) {
      if (selector.matches(settings)) return &group;
    }
  }
  return nullptr;
}

// Copies the matched group's parameters out; when no group accepts the settings, params is left
// untouched.
bool findRuleGroupParams(const std::vector<QzRuleGroup>& groups, const QzEngineSettings& settings,
                         QzProcessingParams& params) {
  const QzRuleGroup* group = firstAcceptingGroup(groups, settings);
  if (group == nullptr) return false;
  params = group->params;
  return true;
}

// The checks run in a fixed order, which decides the error reported: no rules for the country,
// then no accepting group, then a backend that is not present. The profile is written only after
// every step has succeeded, so a failed call leaves the old one intact.
int32_t resolveCountryProfile(const QzEngineSettings& settings, int32_t country,
                              const QzRulesByCountry& byCountry, int32_t deviceId,
                              QzCountryProfile& profile) {
  const QzCountryRules* own = findRules(byCountry, country);
  if (own == nullptr) return QZ_LPR_ERR_UNSUPPORTED_CONFIG;
  QzProcessingParams params;
  if (!findRuleGroupParams(own->ruleGroups, settings, params)) return QZ_LPR_ERR_INVALID_ARG;
  if (!isBackendKindPresent(settings.backend)) return QZ_LPR_ERR_NOT_FOUND;

  // Only the kinds and the rules change; the trailing engine-owned fields are kept.
  QzCountryProfile work;
  int32_t status = QZ_LPR_OK;
  work.detectorKind = chooseDetectorKind(params.detector.kinds);
  if (work.detectorKind == 0) status = QZ_LPR_ERR_INVALID_ARG;
  work.ocrKind = chooseOcrKind(settings.profile, params.ocr.kinds);
  if (work.ocrKind == 0) status = QZ_LPR_ERR_INVALID_ARG;

  if (settings.hasAdvFeatures(country)) {
    const int32_t gulf = resolveGulfKinds(settings, country, byCountry, *own, params, work);
    // Only a failure is taken over; assigning the result outright would let a Gulf success erase
    // an earlier detector or OCR failure.
    if (gulf != QZ_LPR_OK) status = gulf;
  } else {
    status = resolveAdvKinds(settings, country, byCountry, params, status, work);
  }
  if (status != QZ_LPR_OK) return status;

  profile.detectorKind = work.detectorKind;
  profile.ocrKind = work.ocrKind;
  profile.plateTypeClassifierKind = work.plateTypeClassifierKind;
  profile.multiCountryClassifierKind = work.multiCountryClassifierKind;
  profile.advClassifierKind = work.advClassifierKind;
  // The whole rules copy must come first, because it would overwrite the settings and device id
  // stored by the next two lines.
  profile.rules = *own;
  profile.rules.settings = settings;
  profile.rules.deviceId = deviceId;
  return QZ_LPR_OK;
}

// Replaces the list with the backend kinds named by any selector and present now, without
// duplicates, in order of first appearance.
void collectSupportedBackends(const std::vector<QzRuleGroup>& groups,
                              std::vector<int32_t>& backends) {
  backends.clear();
  for (const QzRuleGroup& group : groups) {
    for (const QzSettingsSelector& selector : group.selectors) {
      for (const int32_t kind : selector.backends) {
        if (std::find(backends.begin(), backends.end(), kind) != backends.end()) continue;
        if (isBackendKindPresent(kind)) backends.push_back(kind);
      }
    }
  }
}

// The result is a bit set: 1 for the country classifier, 2 for the region classifier, 4 for the
// combined one, so 3 means the first two together. It is zeroed first and stays 0 on failure.
int32_t chooseAdvClassifierKind(int32_t country, int32_t subMode, const std::vector<bool>& features,
                                const QzProcessingParams& params, uint32_t& kind) {
  kind = 0;
  const bool c = params.countryClassifier.kinds != 0;
  const bool r = params.regionClassifier.kinds != 0;
  const bool d = params.countryRegionClassifier.kinds != 0;
  const bool textState = isTextStateCountry(country, subMode);
  const bool wantCountry = wants(features, kCountryFeature);
  const bool wantState = wants(features, kStateFeature);
  uint32_t chosen = 0;
  if (wantCountry && wantState) {
    // The combined classifier serves both; else the country classifier with the
    // region classifier or the plate text.
    if (d) {
      chosen = 4;
    } else if (!c) {
      return QZ_LPR_ERR_INVALID_ARG;
    } else if (r) {
      chosen = 3;
    } else if (textState) {
      chosen = 1;
    } else {
      return QZ_LPR_ERR_INVALID_ARG;
    }
  } else if (wantCountry) {
    // For the country alone the dedicated classifier is preferred: with both on offer this gives
    // 1, whereas a request for country and state gives 4.
    if (c) {
      chosen = 1;
    } else if (d) {
      chosen = 4;
    } else {
      return QZ_LPR_ERR_INVALID_ARG;
    }
  } else if (wantState && !textState) {
    if (r) {
      chosen = 2;
    } else if (d) {
      chosen = 4;
    } else {
      return QZ_LPR_ERR_INVALID_ARG;
    }
  }
  kind = chosen;
  return QZ_LPR_OK;
}

// Takes the country classifier from Europe's rules and the region classifier from the country's
// own, so the result is 0, 1 or 3. Success with 0 is possible, when Europe's group lacks country
// bit 1; callers must look at the kind as well as the status.
int32_t resolveEuropeanAdvClassifier(const QzEngineSettings& settings, int32_t country,
                                     const QzRulesByCountry& byCountry, uint32_t& kind) {
  kind = 0;
  QzEngineSettings europeSettings;
  // europeSettings is filled even when this fails, then with no features set, so the group lookup
  // below can still run; only the region step is skipped.
  const bool europeFeaturesKnown =
      settings.withSupportedAdvFeatures(kEuropeCountry, byCountry, europeSettings) == QZ_LPR_OK;
  const QzCountryRules* europe = findRules(byCountry, kEuropeCountry);
  if (europe == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  QzProcessingParams europeParams;
  if (!findRuleGroupParams(europe->ruleGroups, europeSettings, europeParams)) {
    return QZ_LPR_ERR_INVALID_ARG;
  }
  if ((europeParams.countryClassifier.kinds & 1u) == 0) return QZ_LPR_OK;
  kind |= 1u;
  if (europeFeaturesKnown && wants(settings.advFeatures, kStateFeature)) {
    QzEngineSettings ownSettings;
    if (settings.withSupportedAdvFeatures(country, byCountry, ownSettings) != QZ_LPR_OK) {
      return QZ_LPR_ERR_INVALID_ARG;
    }
    const QzCountryRules* own = findRules(byCountry, country);
    QzProcessingParams ownParams;
    // A missing region classifier is not an error here: the kind stays 1, and isSupported decides
    // whether the state request can still be met.
    if (own != nullptr && findRuleGroupParams(own->ruleGroups, ownSettings, ownParams) &&
        (ownParams.regionClassifier.kinds & 2u) != 0) {
      kind |= 2u;
    }
  }
  return QZ_LPR_OK;
}

// Kinds 1 and 2 swap numbers, and 8, 9, 11, 13, 15 and 16 share id 0 with kind 0. The remaining
// kinds up to 19 keep their number, so 5 gives 5.
qz::BackendId toBackendId(uint32_t backendKind) {
  switch (backendKind) {
    case 0:
    case 8:
    case 9:
    case 11:
    case 13:
    case 15:
    case 16:
      return 0;
    case 1:
      return 2;
    case 2:
      return 1;
    default:
      if (backendKind > 19) throw std::runtime_error("This device isn't available.");
      return static_cast<qz::BackendId>(backendKind);
  }
}

// Judges the rules and the device kind alone; whether the backend is present is not asked here,
// but in resolveCountryProfile.
bool QzEngineSettings::isSupported(int32_t country, const QzRulesByCountry& byCountry) const {
  if (!deviceKindSuitsBackend(backend, procMode)) return false;
  const QzCountryRules* own = findRules(byCountry, country);
  QzProcessingParams params;
  if (own == nullptr || !findRuleGroupParams(own->ruleGroups, *this, params)) return false;
  // From here on the later tests can only turn the answer to false, never back to true.
  bool supported = profileOffered(country, profile, params.ocr.kinds);

  // The Gulf configurations are judged by the country's own Gulf classifier.
  if (hasAdvFeatures(country)) return supported && (params.gulfClassifier.kinds & 4u) != 0;

  const bool wantCountry = wants(advFeatures, kCountryFeature);
  const bool wantState = wants(advFeatures, kStateFeature);
  if (wantCountry || wantState) {
    bool c = false;
    bool r = false;
    bool d = false;
    if (isEuropeanMultiMode(reserved1, country)) {
      uint32_t kind = 0;
      if (resolveEuropeanAdvClassifier(*this, country, byCountry, kind) == QZ_LPR_OK) {
        c = (kind & 1u) != 0;
        r = (kind & 2u) != 0;
        d = (kind & 4u) != 0;
      } else {
        supported = false;
      }
    } else {
      c = params.countryClassifier.kinds != 0;
      r = params.regionClassifier.kinds != 0;
      d = params.countryRegionClassifier.kinds != 0;
    }
    if (wantCountry && !c && !d) {
      supported = false;
    } else if (wantState && !r && !d && !isTextStateCountry(country, reserved1)) {
      supported = false;
    }
  }
  if (wants(advFeatures, kTypeFeature) && (params.plateTypeClassifier.kinds & 4u) == 0 &&
      country != kTaiwan) {
    supported = false;
  }
  return supported;
}

// Without rules for the country *featureCount is not written; on the later failures it is 0 and
// features is untouched. Indexes are returned in ascending order.
int32_t QzEngineSettings::supportedAdvFeatures(const QzRulesByCountry& byCountry, int32_t country,
                                               uint32_t maxCount, int32_t subMode,
                                               int32_t* features, uint32_t* featureCount) const {
  if (features == nullptr || featureCount == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  const QzCountryRules* own = findRules(byCountry, country);
  if (own == nullptr) return QZ_LPR_ERR_INVALID_ARG;
  *featureCount = 0;

  // Trials 0, 1 and 2 ask for one feature each, trial 3 for none; a trial succeeds
  // when some selector accepts it with one of the OCR profiles.
  int32_t found[3] = {};
  uint32_t count = 0;
  bool anyAccepted = false;
  for (int32_t trial = 0; trial <= 3; ++trial) {
    QzEngineSettings x = *this;
    x.reserved1 = subMode;
    x.advFeatures.assign(3, false);
    if (trial < 3) x.advFeatures[static_cast<size_t>(trial)] = true;
    bool accepted = false;
    for (const int32_t p : {6, 9, 7, 0}) {
      x.profile = p;
      if (firstAcceptingGroup(own->ruleGroups, x) != nullptr) {
        accepted = true;
        break;
      }
    }
    if (!accepted) continue;
    anyAccepted = true;
    if (trial < 3) found[count++] = trial;
  }
  // Too small a buffer fails instead of truncating: three features with maxCount 2 is an error. If
  // only the trial without features was accepted, the call succeeds with count 0.
  if (count > maxCount || !anyAccepted) return QZ_LPR_ERR_INVALID_ARG;
  std::copy(found, found + count, features);
  *featureCount = count;
  return QZ_LPR_OK;
}

// Replaces the requested features with all those the country supports in sub-mode 0. The output is
// written even on failure, then with every feature off.
int32_t QzEngineSettings::withSupportedAdvFeatures(int32_t country, const QzRulesByCountry& byCountry,
                                                   QzEngineSettings& out) const {
  QzEngineSettings copy = *this;
  copy.reserved1 = 0;
  copy.advFeatures.assign(3, false);
  int32_t features[3] = {};
  uint32_t count = 0;
  const int32_t status = copy.supportedAdvFeatures(byCountry, country, 3, 0, features, &count);
  if (status == QZ_LPR_OK) {
    for (uint32_t i = 0; i < count; ++i) copy.advFeatures[static_cast<size_t>(features[i])] = true;
  }
  out = std::move(copy);
  return status;
}

// Selects the Gulf path rather than reporting whether features were requested: a Gulf multi mode
// gives true with none requested, countries 20 and 28 need at least one, and any other case gives
// false whatever is requested.
bool QzEngineSettings::hasAdvFeatures(int32_t country) const {
  if (isGulfMultiMode(reserved1, country)) return true;
  return (country == 20 || country == 28) && wantsAny(advFeatures);
}
