// The configuration tuple an engine is matched with, and the selectors of the rule
// groups that accept such tuples.
#ifndef QZ_COUNTRIES_QZENGINESETTINGS_H_
#define QZ_COUNTRIES_QZENGINESETTINGS_H_

#include <cstdint>
#include <map>
#include <vector>

struct QzCountryRules;

// What an engine asks for. The country and the device id travel beside it.
struct QzEngineSettings {
  QzEngineSettings();

  int32_t profile;                // 0 glyph OCR; 6, 7, 9 network OCRs
  int32_t backend;                // backend kind 0..19
  int32_t speedTradeoff;          // network input-size index 0..3
  int32_t optLevel;               // model optimisation level 0 or 1
  int32_t procMode;               // processing device kind -1..2
  bool finetuneBBox;              // refine the plate box
  std::vector<bool> advFeatures;  // country of origin, state or region, plate type
  int32_t reserved1;              // sub-mode; selects the multi-country modes

  // The capability questions below are answered in countries/qzCapabilities.cpp.
  // `byCountry` is the rules database's map from country id to rules; none of them
  // changes it, and any thread may ask while nobody writes the database.

  // Whether this configuration is valid for the country: the device kind suits the
  // backend kind, a rule group accepts it, the group's OCR offers the profile
  // (country 0 takes profile 0 only, every other country rejects it), and every
  // requested advanced feature has a classifier (or is read from the plate text).
  bool isSupported(int32_t country, const std::map<int32_t, QzCountryRules>& byCountry) const;

  // The advanced-feature indices (0 country, 1 state, 2 type) that the country's
  // rules accept with this backend, speed trade-off, optimisation level, device kind
  // and fine-tune flag under `subMode`, trying profiles 6, 9, 7 and 0 in turn (this
  // profile, features and sub-mode are not used). 0 with the indices (ascending) in
  // `features` and their number in *featureCount; -2 for a null output, a country
  // without rules, more indices than `maxCount`, or a configuration that no rule
  // group accepts even without features. `features` is written only on success;
  // *featureCount is 0 after any failure but the first two.
  int32_t supportedAdvFeatures(const std::map<int32_t, QzCountryRules>& byCountry, int32_t country,
                               uint32_t maxCount, int32_t subMode, int32_t* features,
                               uint32_t* featureCount) const;

  // `out` becomes this configuration with sub-mode 0 and exactly the features that
  // supportedAdvFeatures reports for the country under sub-mode 0. Returns that
  // status; on failure `out` is the copy with no feature.
  int32_t withSupportedAdvFeatures(int32_t country,
                                   const std::map<int32_t, QzCountryRules>& byCountry,
                                   QzEngineSettings& out) const;

  // Whether the configuration needs the Gulf multi-feature recognizer: a Gulf
  // multi-country mode whatever the features, or a Gulf class country (20, 28) with
  // any advanced feature requested.
  bool hasAdvFeatures(int32_t country) const;
};

// The set of tuples one rule group accepts, field by field. An empty list accepts
// nothing, so the default (empty) selector matches no tuple. Lists are kept as
// given: no sorting, no removal of repeats.
struct QzSettingsSelector {
  QzSettingsSelector() = default;
  QzSettingsSelector(std::vector<int32_t> profiles, std::vector<int32_t> backends,
                     std::vector<int32_t> speedTradeoffs, std::vector<int32_t> optLevels,
                     std::map<int32_t, std::vector<int32_t>> deviceKinds,
                     std::vector<int32_t> finetuneValues, std::vector<bool> advFeatureMask,
                     std::vector<int32_t> subModes);

  // True when every field accepts the tuple: plain membership for the lists;
  // deviceKinds needs a row for the tuple's backend that lists its procMode; the
  // mask needs as many flags as the tuple and every flag the tuple sets.
  bool matches(const QzEngineSettings& settings) const;

  // True when a and b share a tuple: equal masks, non-empty overlaps of the six
  // lists, and some backend key of both device maps whose lists share a value (the
  // key need not be among the backend overlap). On overlap `out` receives the list
  // overlaps with a's whole device map and a's mask; otherwise `out` is untouched.
  // Note the asymmetries: the device map and the mask of the result come from a.
  static bool intersect(const QzSettingsSelector& a, const QzSettingsSelector& b,
                        QzSettingsSelector& out);

  std::vector<int32_t> profiles;
  std::vector<int32_t> backends;
  std::vector<int32_t> speedTradeoffs;
  std::vector<int32_t> optLevels;
  std::map<int32_t, std::vector<int32_t>> deviceKinds;
  std::vector<int32_t> finetuneValues;
  std::vector<bool> advFeatureMask;
  std::vector<int32_t> subModes;
};

// The values common to both lists, ascending; a value present k times in one list
// and m times in the other appears min(k, m) times.
std::vector<int32_t> intersectSortedLists(std::vector<int32_t> a, std::vector<int32_t> b);

#endif  // QZ_COUNTRIES_QZENGINESETTINGS_H_
