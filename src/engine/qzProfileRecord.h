// The engine's profile record and the capability questions the engine asks of the country rules.
//
// A profile record is a resolved recognition profile: the detector, OCR and classifier kinds that
// a configuration gives for one country, with a copy of that country's rules carrying the
// resolved settings and device id. The engine keeps one record per recognition slot (record 0 for
// the configured country, records 1..5 for the members of a multi-country mode) and builds every
// reading component from one record. Records are plain values.
//
// The functions in namespace qzcaps answer what the engine needs to know of the rules database:
// whether a configuration is valid for a country, which rule group serves it, and its resolved
// profile. They cover the single-country and the Gulf multi-country roads; the European
// multi-country mode is resolved like a single country here. They are the engine's only entry to
// capability resolution, so that the countries subsystem's own resolution can take their place
// behind the same calls.
//
// Nothing here keeps state; every function reads only its arguments and the backend registry.
#ifndef QZ_ENGINE_QZPROFILERECORD_H_
#define QZ_ENGINE_QZPROFILERECORD_H_

#include <cstdint>
#include <map>
#include <vector>

#include "countries/qzCountryRulesDB.h"
#include "countries/qzEngineSettings.h"
#include "countries/qzProcessingParams.h"

struct QzProfileRecord {
  int32_t detectorKind = 0;                // 4, 8 grid; 16 YOLO-FastestV2; 32 FCOS; 0 none
  int32_t ocrKind = 0;                     // 1 glyph OCR; 4/8, 64/128, 16/32 network OCRs
  int32_t plateTypeClassifierKind = 0;     // 4: build the plate-type recognizer
  int32_t multiCountryClassifierKind = 0;  // 4: build the multi-feature recognizer
  uint32_t advClassifierKind = 0;          // bits 1 country, 2 region, 4 combined classifier
  QzCountryRules rules;                    // country 59 (no country) until resolved
  // Owned by the engine, carried over by resolution: the last applied NumCores and
  // minFrameIntervalMs, and the configuration's Reserved3 (the threshold level).
  int32_t numCores = 0;
  int32_t minFrameIntervalMs = 0;
  int32_t thresholdLevel = 0;
};

using QzRulesByCountry = std::map<int32_t, QzCountryRules>;

namespace qzcaps {

// The sibling library's backend id of an engine backend kind: 1 and 2 are swapped; 0, 8, 9, 11,
// 13, 15, 16 give 0; the others up to 19 keep their number. Throws std::runtime_error
// ("This device isn't available.") for a kind above 19 or negative.
int32_t toBackendId(int32_t backendKind);

// True when the backend kind maps to a backend id that is present on this machine; false for a
// kind that has no id.
bool isBackendKindPresent(int32_t backendKind);

// The parameters of the first rule group (in stored order; within it, the first selector) that
// accepts the settings; false (params untouched) when none does.
bool findRuleGroupParams(const std::vector<QzRuleGroup>& groups, const QzEngineSettings& settings,
                         QzProcessingParams& params);

// True for the Gulf multi-country modes, whatever the features, and for countries 20 and 28 when
// any advanced feature is requested: the configuration needs the multi-feature recognizer.
bool hasAdvFeatures(const QzEngineSettings& settings, int32_t country);

// Whether the configuration is valid for the country: device kind suited to the backend kind, a
// matching rule group, a profile the group's OCR offers (country 0: profile 0 only), and a
// classifier for every requested feature.
bool isSupported(const QzEngineSettings& settings, int32_t country, const QzRulesByCountry& rules);

// Resolves the profile of the country for the settings and device id. 0 with the kinds and rules
// written (the three engine-owned ints keep their values); -12 when the country has no rules, -2
// when no rule group accepts the settings or a required kind is missing, -6 when the backend is
// absent. On failure the profile is unchanged.
int32_t resolveCountryProfile(const QzEngineSettings& settings, int32_t country,
                              const QzRulesByCountry& rules, int32_t deviceId,
                              QzProfileRecord& profile);

}  // namespace qzcaps

#endif  // QZ_ENGINE_QZPROFILERECORD_H_
