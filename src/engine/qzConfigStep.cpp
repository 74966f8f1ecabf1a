// Application of a configuration: the detector through its facade, one OCR instance per profile
// record, and the classifiers and recognizers that the configuration asks for.
#include "engine/qzConfigStep.h"

#include <algorithm>
#include <map>
#include <new>

#include "countries/qzCapabilities.h"
#include "countries/qzCountryRegistry.h"
#include "common/qzException.h"
#include "engine/qzLPREngine.h"

namespace {

using F = QzMemberFlag;

// Turns a slot's flag rule into a number. Only kAsSet looks at the configured value, and it passes
// it through unchanged, not reduced to 0 or 1.
int32_t flagValue(QzMemberFlag flag, int32_t asSet) {
  switch (flag) {
    case F::kClear:
      return 0;
    case F::kSet:
      return 1;
    case F::kAsSet:
      return asSet;
  }
  return 0;
}

// Decides whether setConfiguration may skip work, so a new field that affects any loaded part has
// to be added here, or changing it would rebuild nothing.
bool sameConfiguration(const QZ_LPR_Configuration& a, const QZ_LPR_Configuration& b) {
  // Reserved3 is not compared: changing it alone rebuilds nothing.
  return a.country == b.country && a.Reserved1 == b.Reserved1 && a.Reserved2 == b.Reserved2 &&
         a.Profile == b.Profile && a.FinetuneLPBBox == b.FinetuneLPBBox &&
         a.classifyCountry == b.classifyCountry && a.classifyState == b.classifyState &&
         a.classifyType == b.classifyType;
}

// Computed status of a detector set-up failure, from the facade's failure code: 3 the detector,
// 4 its box fine-tune network, anything else -5.
int32_t detectorStatus(int32_t code, int32_t country, int32_t backend) {
  // Country 6 on backend 2 gives base 60200, so code 3 returns -50060200 and code 4 returns
  // -50060210. The sum is formed in 64 bits and narrowed at the end.
  const int64_t base = 10000LL * country + 100LL * backend;
  if (code == 3) return static_cast<int32_t>(-(50000000LL + base));
  if (code == 4) return static_cast<int32_t>(-(50000010LL + base));
  return QZ_LPR_ERR_NOT_READY;
}

// First half of the mode condition. setConfiguration and createAdvClassifier both use it, so the
// classifiers chosen and the flags they start with follow the same rule.
bool isModeSubMode(int32_t subMode) { return subMode == 1 || subMode == 3 || subMode == 7; }

// Whether the country's rules offer the country-of-origin feature under the sub-mode.
bool offersCountryFeature(const QzEngineSettings& settings,
                          const std::map<int32_t, QzCountryRules>& byCountry, int32_t country,
                          int32_t subMode) {
  // The fill of -1 cannot be mistaken for feature 0, the one searched for below.
  int32_t features[3] = {-1, -1, -1};
  uint32_t count = 0;
  // A failed query counts as a feature that is not offered; the error itself is not passed on.
  if (settings.supportedAdvFeatures(byCountry, country, 3, subMode, features, &count) != 0) {
    return false;
  }
  // Clamping to 3 keeps the search inside the array even if a larger count is reported.
  int32_t* const end = features + std::min<uint32_t>(count, 3);
  return std::find(features, end, 0) != end;
}

}  // namespace

// Maps country and sub-mode to the set of OCR instances. In each branch the records 0 to instances
// - 1 are covered exactly once: record 0 by the configured country, unless record0IsMember is set,
// and the others by one member each. A record number indexes both reader.ocrs and the profile
// records, so the count and the list must change together.
QzOcrLayout ocrLayout(int32_t country, int32_t subMode) {
  QzOcrLayout layout;
  if (isEuropeanMultiMode(subMode, country)) {
    // Here record 0 reads country 3 and the configured country moves to record 1. createOcrs
    // therefore skips its usual set-up of record 0 and leaves it to the member list.
    layout.instances = 2;
    layout.record0IsMember = true;
    layout.members = {{0, 3, F::kSet, F::kClear, F::kClear},
                      {1, kConfiguredCountry, F::kClear, F::kAsSet, F::kAsSet}};
  } else if (subMode == 3 && (country == 5 || country == 53 || country == 54)) {
    layout.instances = 3;
    layout.members = {{1, 5, F::kClear, F::kAsSet, F::kClear},
                      {2, 54, F::kClear, F::kClear, F::kClear}};
  } else if (subMode == 3 && country == 33) {
    layout.instances = 2;
    layout.members = {{1, 18, F::kClear, F::kClear, F::kClear}};
  } else if (subMode == 7 && country == 20) {
    // This layout and those for 32 and 35 cover the same five countries, 20, 28, 32, 35 and 36;
    // the configured one takes record 0 and the other four are members.
    layout.instances = 5;
    layout.members = {{1, 35, F::kClear, F::kClear, F::kClear},
                      {2, 28, F::kAsSet, F::kAsSet, F::kClear},
                      {3, 32, F::kClear, F::kClear, F::kAsSet},
                      {4, 36, F::kClear, F::kClear, F::kClear}};
  } else if (subMode == 3 && country == 32) {
    layout.instances = 5;
    layout.members = {{1, 20, F::kAsSet, F::kAsSet, F::kAsSet},
                      {2, 28, F::kAsSet, F::kAsSet, F::kClear},
                      {3, 35, F::kClear, F::kClear, F::kClear},
                      {4, 36, F::kClear, F::kClear, F::kClear}};
  } else if (subMode == 7 && country == 35) {
    layout.instances = 5;
    layout.members = {{1, 20, F::kAsSet, F::kAsSet, F::kAsSet},
                      {2, 28, F::kAsSet, F::kAsSet, F::kClear},
                      {3, 32, F::kClear, F::kClear, F::kAsSet},
                      {4, 36, F::kClear, F::kClear, F::kClear}};
  } else if (subMode == 1 && country == 52) {
    // Country 52 is itself none of the five, so all of them are members. The list order is only
    // the set-up order: 28 is prepared before 35 but lives in record 3, after it.
    layout.instances = 6;
    layout.members = {{1, 20, F::kAsSet, F::kAsSet, F::kAsSet},
                      {3, 28, F::kAsSet, F::kAsSet, F::kClear},
                      {2, 35, F::kClear, F::kClear, F::kClear},
                      {4, 32, F::kClear, F::kClear, F::kClear},
                      {5, 36, F::kClear, F::kClear, F::kClear}};
  }
  return layout;
}

QZ_LPR_Configuration memberConfiguration(const QZ_LPR_Configuration& applied,
                                         const QzMemberSlot& slot) {
  // Starting from a copy carries Reserved2, Reserved3, Profile and FinetuneLPBBox over to the
  // member unchanged.
  QZ_LPR_Configuration member = applied;
  member.country = slot.country == kConfiguredCountry ? applied.country : slot.country;
  // A member stands for one country, so the sub-mode goes. In sub-mode 7 of country 20, the slot
  // for 35 becomes country 35, sub-mode 0, with all three classify flags 0.
  member.Reserved1 = 0;
  member.classifyCountry = flagValue(slot.classifyCountry, applied.classifyCountry);
  member.classifyState = flagValue(slot.classifyState, applied.classifyState);
  member.classifyType = flagValue(slot.classifyType, applied.classifyType);
  return member;
}

// Picks the classifier kinds from the request alone, without touching the engine: 1 country, 2
// region, 4 both combined. Empty kinds without an error status mean that no classifier is created.
QzClassifierChoice chooseClassifiers(const QzClassifierRequest& r) {
  QzClassifierChoice choice;
  const auto modeSet = [&r]() {
    if (r.state && r.textRegion) return std::vector<int32_t>{1};
    const uint32_t kinds = r.record0AdvKinds | 1u;
    // The kinds are created in the order listed. Record 0 kinds of 6 give 4, 1, 2; record 0 kinds
    // of 0 with bit 2 in the European member give 1, 2.
    std::vector<int32_t> set;
    if (kinds & 4u) set.push_back(4);
    set.push_back(1);
    if ((kinds & 2u) || (r.europeanMemberAdvKinds & 2u)) set.push_back(2);
    return set;
  };
  if (r.modeCondition) {  // whatever the request
    choice.kinds = modeSet();
    return choice;
  }
  // For a text-region country the state flag alone needs no classifier, so it ends here like an
  // empty request.
  if (!r.country && (!r.state || r.textRegion)) return choice;  // nothing to classify
  if (r.country && !r.state) {
    // A country block wins over a combined one, so rules that have both load kind 1 here.
    if (r.countryBlock) {
      choice.kinds = {1};
    } else if (r.combinedBlock) {
      choice.kinds = {4};
    } else {
      choice.status = QZ_LPR_ERR_INVALID_ARG;
    }
  } else if (!r.country) {  // the state flag alone, for a country with a region classifier
    if (r.regionBlock) {
      choice.kinds = {2};
    } else if (r.combinedBlock) {
      choice.kinds = {4};
    } else {
      choice.status = QZ_LPR_ERR_INVALID_ARG;
    }
  } else if (r.combinedBlock) {
    // With both flags set the order of preference turns round: one combined classifier serves both
    // answers, even if separate blocks exist too.
    choice.kinds = {4};
  } else if (r.countryBlock && r.regionBlock) {
    choice.kinds = {1, 2};
  } else if (r.countryBlock && r.textRegion) {
    choice.kinds = {1};
  } else {
    choice.status = QZ_LPR_ERR_INVALID_ARG;
  }
  return choice;
}

// Applies a configuration in a fixed order: record 0, detector, OCR instances, classifiers. Each
// stage reads record 0, and the classifier choice also reads the member records that the OCR stage
// fills, so the stages cannot be swapped. An unchanged configuration does nothing while a detector
// exists, and rebuilds just the detector when only that is gone.
int32_t QzLPREngine::setConfiguration(const QzCountryProfile& resolved,
                                      const QZ_LPR_Configuration& config,
                                      const QzEngineSettings& settings) {
  QZ_LPR_EngineParams& live = *state->params;
  QzFrameContext& ctx = context();
  const bool unchanged = sameConfiguration(config, live.configuration);
  if (unchanged && reader.detectorHolder) return QZ_LPR_OK;
  try {
    // recreateDetector works from record 0, so the new profile has to be in place first. Without
    // any record, at() throws and the handler below releases everything.
    ctx.profiles.at(0) = resolved;
    const int32_t detector = recreateDetector(true);
    if (detector != QZ_LPR_OK) {
      // Emptying the OCR list also switches off the detector-only shortcut below, so the next
      // attempt builds in full.
      releaseDetector();
      reader.ocrs.clear();
      releaseAdvClassifiers();
      return detector;
    }
    // Only the detector was missing, and it is back. Storing the configuration takes over a
    // changed Reserved3, which the comparison ignores.
    if (unchanged && !reader.ocrs.empty()) {
      live.configuration = config;
      return QZ_LPR_OK;
    }
    // Any other Profile value leaves the OCR mode of the previous configuration in force.
    if (config.Profile == 0 || config.Profile == 6 || config.Profile == 7 || config.Profile == 9) {
      reader.ocrMode = config.Profile;
    }
    QzProcessingParams group;
    if (!findRuleGroupParams(ctx.profiles[0].rules.ruleGroups, settings, group)) {
      releaseRecognizers();
      return QZ_LPR_ERR_INVALID_ARG;
    }
    // createOcrs appends to this list. One leftover instance with a layout of two would make
    // three, and its size check would return QZ_LPR_ERR_NO_STATE.
    reader.ocrs.clear();
    // Must precede createOcrs, which initialises the first OCR with this record; members get
    // Reserved3 through their own configuration.
    ctx.profiles[0].thresholdLevel = config.Reserved3;

    int32_t status = createOcrs(config, true);
    if (status != QZ_LPR_OK) {
      releaseRecognizers();
      return status;
    }
    // The code below creates only what this configuration needs, so classifiers of the previous
    // one have to go first or they would stay in use.
    releaseClassifiers();

    const int32_t country = config.country;
    const int32_t subMode = config.Reserved1;
    // Countries with these features finish inside this block and never reach the classifier choice
    // by kind.
    if (settings.hasAdvFeatures(country)) {
      // The Gulf plate classes: one recognizer gives country, region and type together.
      const bool gulfMode = isGulfMultiMode(subMode, country);
      const QzCountryProfile record0 = ctx.profiles[0];
      reader.multiFeatureRecognizer = factory->createMultiFeatureRecognizer();
      if (!reader.multiFeatureRecognizer) throw std::bad_alloc();
      // The Gulf mode asks for all three answers, whatever the caller's flags say.
      status = reader.multiFeatureRecognizer->init(
          live.dataDir, live.extraPath, record0, gulfMode ? 1 : config.classifyCountry,
          gulfMode ? 1 : config.classifyState, gulfMode ? 1 : config.classifyType);
      if (status != QZ_LPR_OK) {
        releaseRecognizers();
        return status;
      }
      const bool typeAlongside = (country == 32 && subMode == 3) ||
                                 (country == 35 && subMode == 7) || (country == 52 && subMode == 1);
      // This tests the caller's own flag, not the 1 that the Gulf mode may have passed above.
      if (typeAlongside && config.classifyType != 0) {
        reader.plateTypeRecognizer = factory->createPlateTypeRecognizer();
        if (!reader.plateTypeRecognizer) throw std::bad_alloc();
        status = reader.plateTypeRecognizer->init(live.dataDir, live.extraPath, record0,
                                                  config.classifyType);
        if (status != QZ_LPR_OK) {
          releaseRecognizers();
          return status;
        }
      }
      live.configuration = config;
      return QZ_LPR_OK;
    }

    QzClassifierRequest request;
    request.country = config.classifyCountry != 0;
    request.state = config.classifyState != 0;
    request.textRegion = isTextStateCountry(country, subMode);
    request.modeCondition =
        isModeSubMode(subMode) &&
        offersCountryFeature(settings, ctx.rulesDb->byCountry, country, subMode);
    request.record0AdvKinds = ctx.profiles[0].advClassifierKind;
    // Record 1 belongs to the configured country in this mode and was filled by createOcrs; the
    // size check keeps the index valid.
    if (isEuropeanMultiMode(subMode, country) && ctx.profiles.size() > 1)
      request.europeanMemberAdvKinds = ctx.profiles[1].advClassifierKind;
    request.countryBlock = group.countryClassifier.kinds != 0;
    request.regionBlock = group.regionClassifier.kinds != 0;
    request.combinedBlock = group.countryRegionClassifier.kinds != 0;
    const QzClassifierChoice choice = chooseClassifiers(request);
    if (choice.status != QZ_LPR_OK) {
      live.configuration = config;
      return choice.status;
    }
    for (const int32_t kind : choice.kinds) {
      std::unique_ptr<QzAdvFeatureClassifier>& slot = advClassifierSlot(kind);
      // The slot is filled before createAdvClassifier runs, because that method finds the
      // classifier through the same slot and returns OK for an empty one.
      slot = factory->createAdvClassifier();
      if (!slot) throw std::bad_alloc();
      status = createAdvClassifier(config, kind);
      if (status != QZ_LPR_OK) {
        releaseRecognizers();
        // The configuration is stored although set-up failed, but with detector and OCR instances
        // gone neither shortcut applies, so repeating it rebuilds in full.
        live.configuration = config;
        return status;
      }
    }

    if (config.classifyType != 0 && country != 6) {
      reader.plateTypeRecognizer = factory->createPlateTypeRecognizer();
      if (!reader.plateTypeRecognizer) throw std::bad_alloc();
      status = reader.plateTypeRecognizer->init(live.dataDir, live.extraPath, ctx.profiles[0],
                                                config.classifyType);
      if (status != QZ_LPR_OK) {
        releaseRecognizers();
        return status;
      }
    }
    live.configuration = config;
    return QZ_LPR_OK;
  } catch (...) {
    // Covers failed allocations as well as exceptions from the parts. No half-built set stays
    // behind, and the stored configuration is still the previous one.
    releaseRecognizers();
    return QZ_LPR_ERR_INVALID_ARG;
  }
}

// Returns the owning pointer by reference so that callers can fill it. Every kind other than 1 and
// 2 maps to the combined slot, so the caller must check the kind.
std::unique_ptr<QzAdvFeatureClassifier>& QzLPREngine::advClassifierSlot(int32_t kind) {
  if (kind == 1) return reader.countryClassifier;
  if (kind == 2) return reader.regionClassifier;
  return reader.combinedClassifier;
}

// With create set it adds fresh instances; otherwise it initialises the existing ones again, which
// works only if their number fits the layout.
int32_t QzLPREngine::createOcrs(const QZ_LPR_Configuration& config, bool create) {
  QzFrameContext& ctx = context();
  const QZ_LPR_EngineParams& live = *state->params;
  // Done before any member is set up, since setupRecognizerSlot stores its profile with at(),
  // which throws for a record that does not exist.
  resizeProfileRecords(ctx, config);
  const QzOcrLayout layout = ocrLayout(config.country, config.Reserved1);
  if (create) {
    for (size_t i = 0; i < layout.instances; ++i) {
      std::shared_ptr<QzNewOCR> ocr = factory->createOcr();
      if (!ocr) throw std::bad_alloc();
      reader.ocrs.push_back(std::move(ocr));
    }
  }
  // A set of another size cannot serve this layout: every record needs its own instance.
  if (reader.ocrs.size() != layout.instances) return QZ_LPR_ERR_NO_STATE;

  if (!layout.record0IsMember) {
    const int32_t status = reader.ocrs[0]->init(live.dataDir, live.extraPath, ctx.profiles[0]);
    if (status != QZ_LPR_OK) {
      // Only a layout without members cleans up here; with members the status goes back and the
      // release is left to the caller, as setConfiguration does.
      if (layout.members.empty()) releaseRecognizers();
      return status;
    }
  }
  for (const QzMemberSlot& slot : layout.members) {
    const int32_t status = setupRecognizerSlot(memberConfiguration(config, slot), slot.record);
    if (status != QZ_LPR_OK) return status;
  }
  return QZ_LPR_OK;
}

int32_t QzLPREngine::setupRecognizerSlot(const QZ_LPR_Configuration& member, size_t index) {
  QzFrameContext& ctx = context();
  const QZ_LPR_EngineParams& live = *state->params;
  // In the European mode slot 0 has already replaced record 0 when slot 1 is prepared, so slot 1
  // builds on the settings of the country 3 member.
  const QzEngineSettings& base = ctx.profiles.at(0).rules.settings;
  // The member's own configuration on the performance fields of record 0.
  const QzEngineSettings settings = withConfiguration(base, member);

  // Every record carries the engine's trailing values: the last applied NumCores and frame
  // interval, and the member configuration's Reserved3.
  QzCountryProfile profile;
  profile.numCores = ctx.profiles[0].numCores;
  profile.minFrameIntervalMs = ctx.profiles[0].minFrameIntervalMs;
  profile.thresholdLevel = member.Reserved3;
  // The device id of record 0, like its backend: while a performance block is applied the live
  // block still holds the previous one, and the members must load on the new device.
  const int32_t resolved = resolveCountryProfile(settings, member.country, ctx.rulesDb->byCountry,
                                                 ctx.profiles[0].rules.deviceId, profile);
  if (resolved != QZ_LPR_OK) return resolved;
  const int32_t status = reader.ocrs.at(index)->init(live.dataDir, live.extraPath, profile);
  if (status != QZ_LPR_OK) {
    releaseRecognizers();
    return status;
  }
  // Stored only after the OCR accepted it, so a failed member never overwrites its record.
  ctx.profiles.at(index) = profile;
  return QZ_LPR_OK;
}

int32_t QzLPREngine::createAdvClassifier(const QZ_LPR_Configuration& config, int32_t kind) {
  // Needed before the slot lookup, which would take an unknown kind for the combined classifier.
  if (kind != 1 && kind != 2 && kind != 4) return QZ_LPR_ERR_NOT_FOUND;
  std::unique_ptr<QzAdvFeatureClassifier>& classifier = advClassifierSlot(kind);
  if (!classifier) return QZ_LPR_OK;

  QzFrameContext& ctx = context();
  const QZ_LPR_EngineParams& live = *state->params;
  int32_t countryFlag = config.classifyCountry;
  const int32_t stateFlag = config.classifyState;
  const QzEngineSettings& settings = ctx.profiles.at(0).rules.settings;
  // The sub-mode comes from the settings of record 0 here, while the European test below uses the
  // configuration passed in.
  const bool modeFlag =
      isModeSubMode(settings.reserved1) &&
      offersCountryFeature(settings, ctx.rulesDb->byCountry, config.country, settings.reserved1);
  const bool europeanFlag = isEuropeanMultiMode(config.Reserved1, config.country);
  const QzCountryProfile* record = &ctx.profiles[0];
  if (modeFlag || europeanFlag) {
    // In these modes the country classifier is needed to tell the countries apart, so it runs with
    // its flag on even if the caller left classifyCountry at 0.
    if (kind == 1) countryFlag = 1;
    // Record 0 holds country 3 in the European mode; the regions are those of the configured
    // country, whose profile is record 1.
    if (kind == 2 && europeanFlag) record = &ctx.profiles.at(1);
  }
  return classifier->init(live.dataDir, live.extraPath, *record, kind, countryFlag, stateFlag);
}

int32_t QzLPREngine::recreateDetector(bool create) {
  // A copy, so the European changes below never reach the stored record. It is declared outside
  // the try block because the handler reads country and backend from it.
  QzCountryProfile profile = context().profiles.at(0);
  try {
    QzCountryRules& rules = profile.rules;
    if (isEuropeanMultiMode(rules.settings.reserved1, rules.country)) {
      // The European mode detects with the Europe detector.
      profile.detectorKind = 4;
      rules.country = 3;
      rules.settings.reserved1 = 0;
      // Only the first feature survives: {true, true, true} becomes {true, false, false}, and an
      // empty list becomes three times false.
      const bool countryFeature =
          !rules.settings.advFeatures.empty() && rules.settings.advFeatures[0];
      rules.settings.advFeatures = {countryFeature, false, false};
      rules.ruleGroups = context().rulesDb->byCountry.at(3).ruleGroups;
    }
    if (create) {
      // The old detector goes before the new one is created, so the reader never holds two sets of
      // models.
      releaseDetector();
      auto holder = std::make_unique<QzLPDHolder>();
      holder->detector = factory->createDetector(state->params->dataDir, state->params->extraPath);
      if (!holder->detector) throw std::bad_alloc();
      reader.detectorHolder = std::move(holder);
    }
    // Can only fail when create is false and no detector was built before.
    if (!reader.detectorHolder || !reader.detectorHolder->detector) return QZ_LPR_ERR_NO_STATE;
    reader.detectorHolder->detector->configure(profile);
    return QZ_LPR_OK;
  } catch (const QzException& e) {
    releaseDetector();
    // The copy may already say country 3: a European set-up failing with code 3 on backend 1
    // returns -50030100, whatever country was configured.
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

// Empty slots are skipped, so calling this twice, or before any classifier exists, does nothing.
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

// Drops every part the configuration built. Without a detector and OCR instances, the next
// setConfiguration cannot take a shortcut, even for the same configuration.
void QzLPREngine::releaseRecognizers() {
  releaseDetector();
  reader.ocrs.clear();
  releaseClassifiers();
}
