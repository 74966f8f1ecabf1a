// Capability resolution: from an engine configuration and a country to the profile the
// engine builds its components from, and the answers to what a country supports. The
// QzEngineSettings predicates (isSupported, supportedAdvFeatures,
// withSupportedAdvFeatures, hasAdvFeatures) are declared with the settings and defined
// beside these functions.
//
// Everything here runs on the calling thread, keeps no state and only reads the
// rules database (built when the engine is created, never changed afterwards). The
// backend presence is asked anew on every call.
#ifndef QZ_COUNTRIES_QZCAPABILITIES_H_
#define QZ_COUNTRIES_QZCAPABILITIES_H_

#include <cstdint>
#include <map>
#include <vector>

#include "countries/qzCountryProfile.h"
#include "countries/qzCountryRulesDB.h"
#include "countries/qzEngineSettings.h"
#include "countries/qzProcessingParams.h"
#include "platform/qzBackend.h"

// Resolves the profile of `country` for the settings and device id. The rule groups
// of the country are tried in order; the first that accepts the settings gives the
// parameters P, from which the detector kind (priority 16, 32, 8, 4), the OCR kind
// (by profile) and the classifier kinds are chosen.
// Returns 0 with the five kinds and the rules written into `profile` (its trailing
// numCores, minFrameIntervalMs and thresholdLevel are kept); -12 when the country has
// no rules; -6 when a group accepts the settings but their backend is not present;
// -2 when no group accepts them or a needed kind is missing. On failure `profile`
// is unchanged.
int32_t resolveCountryProfile(const QzEngineSettings& settings, int32_t country,
                              const std::map<int32_t, QzCountryRules>& byCountry, int32_t deviceId,
                              QzCountryProfile& profile);

// The first rule group, in stored order, with a selector that accepts the settings; null
// when none does.
const QzRuleGroup* firstAcceptingGroup(const std::vector<QzRuleGroup>& groups,
                                       const QzEngineSettings& settings);

// Copies the parameters of the first rule group (in stored order, and within it the
// first selector) that accepts the settings into `params` and returns true; false
// with `params` untouched when no group does. Earlier groups win; parameters of two
// groups are never mixed.
bool findRuleGroupParams(const std::vector<QzRuleGroup>& groups, const QzEngineSettings& settings,
                         QzProcessingParams& params);

// Replaces `backends` by the distinct backend kinds that the selectors of `groups`
// name (groups, selectors and each backend list in order; the first occurrence
// decides the position) and that are present on this machine. A kind without a
// backend id (outside 0..19) counts as absent.
void collectSupportedBackends(const std::vector<QzRuleGroup>& groups,
                              std::vector<int32_t>& backends);

// Picks the advanced-feature classifiers for the requested country and state
// features (only feature bits 0 and 1 of `features` are read) from one parameter
// set. Writes 0 to `kind` first; 0 with the kind, or -2 (kind 0) when a requested
// feature has no classifier. The text-state countries (5, 33, 51; 53 and 54 under
// sub-mode 3) read the state from the plate text and need no region classifier.
int32_t chooseAdvClassifierKind(int32_t country, int32_t subMode, const std::vector<bool>& features,
                                const QzProcessingParams& params, uint32_t& kind);

// The classifiers of the European multi-country mode: the country of origin from
// Europe's (country 3) rules, the region from the configured country's own. Writes
// 0 to `kind` first; 0 with kind 0, 1 or 3; -2 when Europe has no rules or no group
// of it accepts the settings reduced to Europe's supported features, or when the
// region is asked and the country supports no feature with these settings.
int32_t resolveEuropeanAdvClassifier(const QzEngineSettings& settings, int32_t country,
                                     const std::map<int32_t, QzCountryRules>& byCountry,
                                     uint32_t& kind);

// The sibling library's backend id of an engine backend kind: kinds 1 and 2 are
// swapped; 0, 8, 9, 11, 13, 15 and 16 give 0; every other kind up to 19 keeps its
// number. Throws std::runtime_error("This device isn't available.") for a kind above
// 19 (a negative kind, taken as unsigned, included).
qz::BackendId toBackendId(uint32_t backendKind);

#endif  // QZ_COUNTRIES_QZCAPABILITIES_H_
