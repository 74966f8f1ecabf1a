/*
 * Turns engine settings plus a country's rules into a yes/no answer or a filled profile record.
 * Both isSupported and resolveCountryProfile first find the rule group whose selector accepts the
 * settings, then read the classifier bits of that group's parameters. hasAdvFeatures splits them
 * into two roads: the multi-feature recognizer, or separate country, state and type classifiers.
 * The two functions repeat the same conditions in different forms, so a change to one usually
 * needs its counterpart in the other.
 */
#include "engine/qzProfileRecord.h"

#include <stdexcept>

#include "countries/qzBackendPresence.h"
#include "countries/qzCountryRegistry.h"
#include "qz_lpr.h"

namespace qzcaps {
namespace {

// The flags sit at fixed positions, 0 country, 1 state, 2 type; a list too short to hold a
// position counts as not requested.
bool wantsCountry(const QzEngineSettings& s) { return s.advFeatures.size() > 0 && s.advFeatures[0]; }
bool wantsState(const QzEngineSettings& s) { return s.advFeatures.size() > 1 && s.advFeatures[1]; }
bool wantsType(const QzEngineSettings& s) { return s.advFeatures.size() > 2 && s.advFeatures[2]; }

// Countries whose state is read from the plate text, without a classifier.
bool isTextStateCountry(int32_t country, int32_t subMode) {
  // Countries 53 and 54 qualify in sub-mode 3 only; in any other sub-mode their state needs a
  // classifier.
  return country == 5 || country == 33 || country == 51 ||
         ((country == 53 || country == 54) && subMode == 3);
}

// Every listed kind accepts procMode -1. Kinds such as 8 or 9 fall to the default and suit no
// mode, even though toBackendId maps them to id 0.
bool deviceKindSuitsBackend(int32_t backend, int32_t procMode) {
  switch (backend) {
    case 0: case 3: case 7:
      return procMode == -1 || procMode == 0;
    case 1: case 4: case 10: case 12: case 14: case 17: case 18: case 19:
      return procMode == -1 || procMode == 2;
    case 2:
      return procMode == -1 || procMode == 1;
    case 5: case 6:
      return procMode >= -1 && procMode <= 2;
    default:
      return false;
  }
}

// Whether the country's rules accept feature index `feature` in the sub-mode with any OCR profile.
bool featureSupported(const QzEngineSettings& settings, const QzCountryRules& rules,
                      int32_t subMode, int feature) {
  // Each trial keeps the caller's other settings but requests this one feature alone. A selector
  // match is the whole answer; the parameters found are discarded.
  for (const int32_t profile : {6, 9, 7, 0}) {
    QzEngineSettings trial = settings;
    trial.profile = profile;
    trial.reserved1 = subMode;
    trial.advFeatures.assign(3, false);
    trial.advFeatures[static_cast<size_t>(feature)] = true;
    QzProcessingParams unused;
    if (findRuleGroupParams(rules.ruleGroups, trial, unused)) return true;
  }
  return false;
}

// The classifiers that serve the requested country and state features from one parameter set:
// 0 with the kind, or -2 when a requested feature has none.
int32_t chooseAdvClassifierKind(int32_t country, int32_t subMode, const QzEngineSettings& s,
                                const QzProcessingParams& p, uint32_t& kind) {
  // Cleared before any return, so whatever the caller had stored is replaced even when the choice
  // fails.
  kind = 0;
  const bool c = p.countryClassifier.kinds != 0;
  const bool r = p.regionClassifier.kinds != 0;
  const bool d = p.countryRegionClassifier.kinds != 0;
  const bool textState = isTextStateCountry(country, subMode);
  if (wantsCountry(s) && wantsState(s)) {
    // The combined classifier covers both features alone. Without it a country classifier is
    // required, and the state comes from a region classifier (1 + 2 = 3) or from the text: country
    // 33 with just a country classifier gives 1, country 2 gives an error.
    if (d) kind = 4;
    else if (!c) return QZ_LPR_ERR_INVALID_ARG;
    else if (r) kind = 3;
    else if (textState) kind = 1;
    else return QZ_LPR_ERR_INVALID_ARG;
  } else if (wantsCountry(s)) {
    if (c) kind = 1;
    else if (d) kind = 4;
    else return QZ_LPR_ERR_INVALID_ARG;
  } else if (wantsState(s)) {
    // Text comes first here, so such a country gets kind 0 even when its rules also offer a region
    // classifier.
    if (textState) kind = 0;
    else if (r) kind = 2;
    else if (d) kind = 4;
    else return QZ_LPR_ERR_INVALID_ARG;
  }
  return QZ_LPR_OK;
}

// Picks one OCR kind, the higher bit of the profile's pair first: profile 6 with bits 12 gives 8,
// with bits 4 gives 4. Profile 0 gives 1 without consulting the bits; 0 means no usable OCR.
int32_t profileOcrKind(int32_t profile, uint32_t ocrBits) {
  switch (profile) {
    case 0: return 1;
    case 6: return (ocrBits & 8u) ? 8 : (ocrBits & 4u) ? 4 : 0;
    case 7: return (ocrBits & 128u) ? 128 : (ocrBits & 64u) ? 64 : 0;
    case 9: return (ocrBits & 32u) ? 32 : (ocrBits & 16u) ? 16 : 0;
    default: return 0;
  }
}

}  // namespace

int32_t toBackendId(int32_t backendKind) {
  switch (backendKind) {
    case 0: case 8: case 9: case 11: case 13: case 15: case 16:
      return 0;
    case 1:
      return 2;
    case 2:
      return 1;
    default:
      if (backendKind >= 3 && backendKind <= 19) return backendKind;
      throw std::runtime_error("This device isn't available.");
  }
}

bool isBackendKindPresent(int32_t backendKind) {
  // This range test must come first, because toBackendId throws for the kinds it rejects.
  if (backendKind < 0 || backendKind > 19) return false;
  return isBackendPresent(toBackendId(backendKind));
}

bool findRuleGroupParams(const std::vector<QzRuleGroup>& groups, const QzEngineSettings& settings,
                         QzProcessingParams& params) {
  for (const QzRuleGroup& group : groups) {
    for (const QzSettingsSelector& selector : group.selectors) {
      if (selector.matches(settings)) {
        params = group.params;
        return true;
      }
    }
  }
  return false;
}

bool hasAdvFeatures(const QzEngineSettings& settings, int32_t country) {
  // A Gulf sub-mode decides before the feature flags are read, so it holds with no feature
  // requested.
  if (isGulfMultiMode(settings.reserved1, country)) return true;
  const bool any = wantsCountry(settings) || wantsState(settings) || wantsType(settings);
  return any && (country == 20 || country == 28);
}

bool isSupported(const QzEngineSettings& settings, int32_t country, const QzRulesByCountry& rules) {
  if (!deviceKindSuitsBackend(settings.backend, settings.procMode)) return false;
  const auto found = rules.find(country);
  if (found == rules.end()) return false;
  QzProcessingParams p;
  if (!findRuleGroupParams(found->second.ruleGroups, settings, p)) return false;

  const uint32_t ocr = p.ocr.kinds;
  bool ok;
  if (country == 0) {
    ok = settings.profile == 0;
  } else {
    // The masks are the same bit pairs profileOcrKind chooses from (12 = 8 + 4, 192 = 128 + 64, 48
    // = 32 + 16), so a profile accepted here also gets a nonzero OCR kind there.
    switch (settings.profile) {
      case 6: ok = (ocr & 12u) != 0; break;
      case 7: ok = (ocr & 192u) != 0; break;
      case 9: ok = (ocr & 48u) != 0; break;
      default: ok = false; break;
    }
  }
  // On this road the multi-feature recognizer answers for the features, so the separate
  // classifiers below are not asked for.
  if (hasAdvFeatures(settings, country)) return ok && (p.gulfClassifier.kinds & 4u) != 0;

  const bool c = p.countryClassifier.kinds != 0;
  const bool r = p.regionClassifier.kinds != 0;
  const bool d = p.countryRegionClassifier.kinds != 0;
  // From here on ok is only ever lowered, so an OCR mismatch found above stays a refusal.
  if (wantsCountry(settings) && !c && !d) {
    ok = false;
  } else if (wantsState(settings) && !r && !d && !isTextStateCountry(country, settings.reserved1)) {
    ok = false;
  }
  if (wantsType(settings) && (p.plateTypeClassifier.kinds & 4u) == 0 && country != 6) ok = false;
  return ok;
}

int32_t resolveCountryProfile(const QzEngineSettings& settings, int32_t country,
                              const QzRulesByCountry& rules, int32_t deviceId,
                              QzProfileRecord& profile) {
  const auto found = rules.find(country);
  if (found == rules.end()) return QZ_LPR_ERR_UNSUPPORTED_CONFIG;
  QzProcessingParams p;
  if (!findRuleGroupParams(found->second.ruleGroups, settings, p)) return QZ_LPR_ERR_INVALID_ARG;

  // All work goes into a copy, which is what lets each early return leave the caller's profile
  // unchanged.
  QzProfileRecord w = profile;
  w.rules = found->second;
  w.rules.settings = settings;
  w.rules.deviceId = deviceId;
  if (!isBackendKindPresent(settings.backend)) return QZ_LPR_ERR_NOT_FOUND;

  int32_t status = QZ_LPR_OK;
  const uint32_t det = p.detector.kinds;
  // The first bit present in the order 16, 32, 8, 4 wins: bits 48 give 16, bits 12 give 8.
  w.detectorKind = (det & 16u) ? 16 : (det & 32u) ? 32 : (det & 8u) ? 8 : (det & 4u) ? 4 : 0;
  if (w.detectorKind == 0) status = QZ_LPR_ERR_INVALID_ARG;
  w.ocrKind = profileOcrKind(settings.profile, p.ocr.kinds);
  if (w.ocrKind == 0) status = QZ_LPR_ERR_INVALID_ARG;
  // The copy still carries the kinds of an earlier resolution; without these resets they would
  // survive where no branch below sets them.
  w.plateTypeClassifierKind = 0;
  w.multiCountryClassifierKind = 0;
  w.advClassifierKind = 0;

  const int32_t subMode = settings.reserved1;
  if (hasAdvFeatures(settings, country)) {
    uint32_t gulf = p.gulfClassifier.kinds;
    const bool gulfMode = isGulfMultiMode(subMode, country);
    if (gulfMode) {
      // In a Gulf mode the recognizer bits come from the rules of country 28, searched with
      // sub-mode 0, and replace those of the country's own group.
      const auto middleEast = rules.find(28);
      if (middleEast == rules.end()) return QZ_LPR_ERR_INVALID_ARG;
      QzEngineSettings single = settings;
      single.reserved1 = 0;
      QzProcessingParams g;
      if (!findRuleGroupParams(middleEast->second.ruleGroups, single, g)) {
        return QZ_LPR_ERR_INVALID_ARG;
      }
      gulf = g.gulfClassifier.kinds;
    }
    if (gulf & 4u) w.multiCountryClassifierKind = 4;
    else status = QZ_LPR_ERR_INVALID_ARG;
    // The plate-type recognizer is looked up separately, in the country's own groups, with type as
    // the sole feature and sub-mode 0. Country 20 gets none here.
    if (gulfMode && country != 20 && wantsType(settings)) {
      QzEngineSettings typeOnly = settings;
      typeOnly.reserved1 = 0;
      typeOnly.advFeatures = {false, false, true};
      QzProcessingParams t;
      if (!findRuleGroupParams(found->second.ruleGroups, typeOnly, t)) {
        return QZ_LPR_ERR_INVALID_ARG;
      }
      if (t.plateTypeClassifier.kinds & 4u) w.plateTypeClassifierKind = 4;
      else status = QZ_LPR_ERR_INVALID_ARG;
    }
  } else {
    // These sub-modes turn on the country classifier without a request, provided some OCR
    // profile's rules accept the country feature.
    if ((subMode == 1 || subMode == 3 || subMode == 7) &&
        featureSupported(settings, found->second, subMode, 0)) {
      w.advClassifierKind = 1;
    }
    // The chooser overwrites the kind set just above: sub-mode 1 with only state requested and a
    // region classifier ends as 2, not 1.
    if ((wantsCountry(settings) || wantsState(settings)) && status == QZ_LPR_OK) {
      if (chooseAdvClassifierKind(country, subMode, settings, p, w.advClassifierKind) != 0) {
        status = QZ_LPR_ERR_INVALID_ARG;
      }
    }
    if (wantsType(settings)) {
      if (p.plateTypeClassifier.kinds & 4u) w.plateTypeClassifierKind = 4;
      else if (country != 6) return QZ_LPR_ERR_INVALID_ARG;
    }
  }
  if (status != QZ_LPR_OK) return status;
  const int32_t numCores = profile.numCores;
  const int32_t interval = profile.minFrameIntervalMs;
  const int32_t threshold = profile.thresholdLevel;
  profile = w;
  profile.numCores = numCores;
  profile.minFrameIntervalMs = interval;
  profile.thresholdLevel = threshold;
  return QZ_LPR_OK;
}

}  // namespace qzcaps
