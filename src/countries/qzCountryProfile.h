// The resolved recognition profile of one recognition slot: which detector, OCR and
// classifiers the engine builds for a configuration and a country, with the rules
// they came from. Every component that loads a network is created from one profile
// and looks its parameters up again with findRuleGroupParams(profile.rules.ruleGroups,
// profile.rules.settings, ...) (countries/qzCapabilities.h).
//
// A profile is a plain value: it is copied into the engine's profile records and into
// each component, and nothing in it is shared.
#ifndef QZ_COUNTRIES_QZCOUNTRYPROFILE_H_
#define QZ_COUNTRIES_QZCOUNTRYPROFILE_H_

#include <cstdint>

#include "countries/qzCountryRulesDB.h"

struct QzCountryProfile {
  // The one detector kind bit the detector is built for: 4 or 8 grid detector (one
  // or two plate classes), 16 YOLO-FastestV2, 32 FCOS; 0 when none was resolved.
  int32_t detectorKind = 0;
  // The OCR variant: 1 (profile 0), 4 or 8 (profile 6), 64 or 128 (profile 7), 16 or
  // 32 (profile 9); 0 when none was resolved.
  int32_t ocrKind = 0;
  // 4 when the plate-type recognizer is to be built, else 0.
  int32_t plateTypeClassifierKind = 0;
  // 4 when the Gulf multi-feature recognizer is to be built, else 0.
  int32_t multiCountryClassifierKind = 0;
  // Bits of the advanced-feature classifiers to build: 1 country, 2 region, 4 the
  // combined country and region classifier. Produced values: 0, 1, 2, 3 and 4.
  uint32_t advClassifierKind = 0;
  // A copy of the country's rules whose `settings` are the resolved configuration
  // (sub-mode and features included) and whose `deviceId` is the engine's device id.
  // Country 59 and no rule groups until resolved.
  QzCountryRules rules;
  // Owned by the engine and carried over unchanged by resolution. Record 0 of an
  // engine holds the applied NumCores and minimum frame interval, and the threshold
  // level (0, 1 or 2) that picks one of the three minimum scores of a network slot;
  // read it through QzNetParams::minScore, which treats other levels as 0.
  int32_t numCores = 0;
  int32_t minFrameIntervalMs = 0;
  int32_t thresholdLevel = 0;
};

#endif  // QZ_COUNTRIES_QZCOUNTRYPROFILE_H_
