// The configuration tuple an engine is matched with, and the selectors of the rule
// groups that accept such tuples.
#ifndef QZ_COUNTRIES_QZENGINESETTINGS_H_
#define QZ_COUNTRIES_QZENGINESETTINGS_H_

#include <cstdint>
#include <map>
#include <vector>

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
